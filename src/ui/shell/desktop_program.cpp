#include "ui/shell/desktop_program.h"

#include "intake/mailbox_import.h"
#include "ui/shell/folder_claim.h"
#include "ui/shell/icon_theme.h"
#include "ui/shell/main_window.h"
#include "ui/shell/settings_dialog.h"
#include "ui/shell/splash_screen.h"
#include "ui/shell/welcome_dialog.h"
#include "workspace/mail_runs.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>

namespace ostrivane::ui {

using namespace foundation;
using namespace workspace;

namespace {

void centreOnScreen(QWidget &window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - window.rect().center());
    }
}

} // namespace

DesktopProgram::DesktopProgram(const QString &programFolder, Timers timers, QObject *parent)
    : QObject(parent), m_programFolder(programFolder), m_timers(timers), m_workspace(std::make_unique<Workspace>())
{
    SetUpIconTheme(); // before the first window asks for an icon
}

DesktopProgram::~DesktopProgram()
{
    // The windows go before the mail work and the workspace they stand on.
    m_mainWindow.reset();
    m_mailRuns.reset();
}

bool DesktopProgram::claimFolder()
{
    m_claim = std::make_unique<FolderClaim>(m_programFolder);
    switch (m_claim->claim()) {
    case FolderClaim::Outcome::Ours:
        connect(m_claim.get(), &FolderClaim::raiseRequested, this, &DesktopProgram::comeToFront);
        return true;
    case FolderClaim::Outcome::OtherAnswered:
        std::fprintf(stdout, "%s\n",
                     QStringLiteral("Brumel Ostrivane is already running on %1 (process %2); it was brought to the front.")
                         .arg(QDir::toNativeSeparators(m_programFolder))
                         .arg(m_claim->holderPid())
                         .toLocal8Bit()
                         .constData());
        std::fflush(stdout);
        m_endCode = 0;
        break;
    case FolderClaim::Outcome::OtherSilent: {
        const qint64 pid = m_claim->holderPid();
        const QString holder = pid > 0 ? QStringLiteral("process %1").arg(pid) : QStringLiteral("another process");
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Brumel Ostrivane"),
                        QStringLiteral("The data folder %1 is in use by Brumel Ostrivane in %2, which does not "
                                       "answer.\n\nSwitch to that program, or end %2 and start Brumel Ostrivane "
                                       "again.")
                            .arg(QDir::toNativeSeparators(m_programFolder), holder),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        m_endCode = 1;
        break;
    }
    }
    m_claim.reset();
    return false;
}

void DesktopProgram::comeToFront()
{
    QWidget *window = m_mainWindow ? static_cast<QWidget *>(m_mainWindow.get()) : m_splash.get();
    if (!window)
        return;
    // A window hidden into the tray or minimised comes back as it was left.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
    // A modal window (the welcome window, a question) is what the user must see first.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void DesktopProgram::showStatus(const QString &word)
{
    if (!m_splash)
        return;
    m_splash->setStatusWord(word);
    Q_EMIT startUpStatusShown(m_splash->statusText());
    // The splash is painted now: the steps below run on this thread before the event loop does.
    QApplication::processEvents();
}

void DesktopProgram::start()
{
    m_splash = std::make_unique<SplashScreen>();
    centreOnScreen(*m_splash);
    m_splash->show();
    QApplication::processEvents();

    showStatus(QStringLiteral("Preferences"));
    m_workspace->open(m_programFolder);
    // Another program or ostrivane-cli may write the same files: the views follow them.
    m_workspace->startWatching();
    // A pass over many records would hold the windows still: it reads on a thread of its own.
    m_workspace->scheduler().setThreading(events::Scheduler::Threading::Worker);
    m_mailRuns = std::make_unique<MailRuns>(*m_workspace);
    m_mainWindow = std::make_unique<MainWindow>(*m_workspace, *m_mailRuns);
    connect(m_mainWindow.get(), &MainWindow::shutDown, this, &DesktopProgram::ended);
    if (m_timers == Timers::Manual) {
        m_mainWindow->eventTimer().setManual(true);
        m_mainWindow->mailCheckTimer().setManual(true);
    }
    // What opening met (a folder that cannot be created, a corrupt settings file) is said once;
    // the program goes on with what it has.
    for (const QString &message : m_workspace->openMessages())
        QMessageBox::warning(m_splash.get(), QStringLiteral("Brumel Ostrivane"), message);
    if (!m_workspace->connectionProblems().isEmpty())
        QMessageBox::warning(m_splash.get(), QStringLiteral("Brumel Ostrivane"),
                             QStringLiteral("The connection settings have lines that cannot be used, so no mail "
                                            "server is contacted until they are mended (View, Options..., "
                                            "Security):\n\n%1")
                                 .arg(m_workspace->connectionProblems().join(QLatin1Char('\n'))));
    if (m_workspace->isFirstRun()) {
        if (Status repaired = m_workspace->runFirstRunRepairs(); !repaired)
            QMessageBox::warning(m_splash.get(), QStringLiteral("Brumel Ostrivane"), repaired.message());
        m_splash->hide(); // the dialog is the one thing to look at now
        SettingsDialog dialog(*m_workspace);
        dialog.setFirstRunCaption();
        centreOnScreen(dialog);
        dialog.exec();
        m_splash->show();
    }

    m_mainWindow->restoreFromSettings([this](const QString &word) { showStatus(word); });

    showStatus(QStringLiteral("Interface"));
    m_mainWindow->showAtStartUp();
    m_mainWindow->raise();
    QApplication::processEvents();
    m_splash->close();
    m_splash.reset();

    if (m_workspace->settings().ShowWelcome)
        welcome();
}

void DesktopProgram::welcome()
{
    WelcomeDialog dialog(m_workspace->settings().ShowWelcome, m_mainWindow.get());
    dialog.exec();
    m_workspace->settings().ShowWelcome = dialog.alwaysShowWelcome();
    MainWindow &window = *m_mainWindow;
    switch (dialog.choice()) {
    case WelcomeDialog::Choice::None:
    case WelcomeDialog::Choice::RunOstrivane:
        break;
    case WelcomeDialog::Choice::CreateMessage:
        window.OpenEventComposer();
        break;
    case WelcomeDialog::Choice::CreateDatabase:
        window.RunDatabaseWizard();
        break;
    case WelcomeDialog::Choice::Help: // the welcome window opened the help itself
        break;
    case WelcomeDialog::Choice::MaintainDatabase:
        if (window.currentView() != MainWindow::View::Databases)
            window.ShowView(MainWindow::View::Databases);
        break;
    case WelcomeDialog::Choice::ImportMailbox:
        if (window.currentView() != MainWindow::View::Databases)
            window.ImportForms(intake::ChooseMailboxType); // the importer asks for the kind
        break;
    }
}

} // namespace ostrivane::ui
