/*
 * Shows a modal progress dialog while a document is read for forms, and runs the reading on a
 * worker thread so windows keep repainting. RunFormImport and RunFormListing each create the
 * window and hand their work to runOffThread(). That helper blocks in a local event loop until the
 * worker finishes, and then the window is closed. During an import the reader reports through a
 * FormImportRelay, whose signals are queued to the window's thread and update the status line and
 * progress bar there.
 */
#include "ui/design/import_window.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace ostrivane::ui {

using namespace foundation;
using namespace htmlforms;

ImportWindow::ImportWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportWindow"));
    setWindowTitle(QStringLiteral("Importing Database"));
    // CustomizeWindowHint with only WindowTitleHint gives a title bar with no system buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);

    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(32, 32));
    m_status = new QLabel(QStringLiteral("Importing HTML Field"), this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText); // field names come from the document
    m_status->setMinimumWidth(320);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_percent = new QLabel(QStringLiteral("%"), this);
    m_percent->setObjectName(QStringLiteral("percent"));
    // Wide enough for "100%" plus a small margin, so the layout does not shift as the figure
    // grows.
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);

    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(m_status, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_bar, 1);
    bottom->addWidget(m_percent);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
    // The window keeps the size its layout first asks for.
    setFixedSize(sizeHint());
}

QString ImportWindow::statusText() const
{
    return m_status->text();
}

int ImportWindow::percent() const
{
    return m_bar->value();
}

void ImportWindow::setStatus(const QString &text)
{
    m_status->setText(text);
}

void ImportWindow::setPercent(int percent, const QString &label)
{
    // Out-of-range values are clamped: 130 shows as 100 and -5 as 0. The label is shown exactly as
    // given.
    m_bar->setValue(std::clamp(percent, 0, 100));
    m_percent->setText(label);
}

namespace {

// Run work on a worker thread; the window thread keeps painting (user input waits meanwhile).
void runOffThread(const std::function<void()> &work)
{
    std::unique_ptr<QThread> worker(QThread::create(work));
    QEventLoop loop;
    // Connected before start(), so even a very quick finish posts its quit to this loop.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // Excluding user input keeps clicks and keys waiting, while paint events and the relay's
    // queued reports are still handled.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop can end as soon as finished is emitted; wait() makes sure the thread has fully
    // stopped before unique_ptr deletes it.
    worker->wait();
}

} // namespace

Status RunFormImport(QWidget *parent, const QString &documentPath, FieldList &list, ImportMode mode, int formIndex)
{
    ImportWindow window(parent);
    FormImportRelay relay;
    // The relay emits on the worker thread, and queued connections make the slots run on the
    // window's thread.
    QObject::connect(&relay, &FormImportRelay::status, &window, &ImportWindow::setStatus, Qt::QueuedConnection);
    QObject::connect(&relay, &FormImportRelay::progress, &window, &ImportWindow::setPercent, Qt::QueuedConnection);
    window.show();

    // The worker has its own copy; the caller's list changes only when it is done.
    FieldList working = list;
    Status result = Status::success();
    // result and working are captured by reference and written on the worker; they are read only
    // after runOffThread() has waited for it.
    runOffThread([&] { result = ImportFormFields(documentPath, working, mode, &relay, formIndex); });
    // The last reports are still queued; the window goes with them.
    window.close();
    list = std::move(working);
    return result;
}

std::vector<DocumentForm> RunFormListing(QWidget *parent, const QString &documentPath)
{
    ImportWindow window(parent);
    window.setStatus(QStringLiteral("Searching HTML Document for Form. . ."));
    window.show();
    std::vector<DocumentForm> forms;
    // No relay is used here, so the window keeps its search message with the bar at 0.
    runOffThread([&] { forms = ListDocumentForms(documentPath); });
    window.close();
    return forms;
}

} // namespace ostrivane::ui
