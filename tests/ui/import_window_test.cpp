// The mailbox import as a user meets it: the File menu's command, its open dialog, the
// "Importing Forms" window, the closing messages, Stop, and the event timer held meanwhile.

#include "foundation/settings.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "ui/mail/import_window.h"
#include "ui/shell/desktop_program.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/help_window.h"
#include "ui/shell/main_window.h"
#include "workspace/workspace.h"

#include "modal_answerer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <functional>
#include <memory>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::ui;
using namespace ostrivane::testing;

namespace {

QByteArray post(const QByteArray &name, const QByteArray &city)
{
    return "\r\nTo: shop@example.com\r\nFrom: visitor@example.net\r\nSubject: Form posted from Mozilla\r\n\r\nName=" + name
         + "&Email=" + name.toLower() + "%40example.org&City=" + city + "\r\n";
}

QByteArray other(int n)
{
    return "\r\nTo: shop@example.com\r\nFrom: friend@example.com\r\nSubject: Lunch " + QByteArray::number(n)
         + "\r\n\r\nSee you at noon.\r\n";
}

void pick(QWidget *modal, const QString &file)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    QVERIFY(dialog);
    // Typed as a user would: the dialog may not have listed the folder yet.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(file);
    QMetaObject::invokeMethod(dialog, "accept");
}

void press(QWidget *modal, QMessageBox::StandardButton button)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    QVERIFY(box);
    box->button(button)->click();
}

// A data folder with the database "Orders" (Name, Email, City), the desktop program on it.
struct Desk
{
    Desk()
    {
        Settings settings;
        SetDefaultSettings(settings, dir.path());
        CreateDataFolders(settings);
        settings.ShowWelcome = false;
        QVERIFY(SaveSettings(settings, dir.path()).ok());
        const Result<QString> saved = store::SaveStructure(settings.databasesFolder(), "Orders", {{"Name", 0}, {"Email", 1}, {"City", 0}});
        QVERIFY(saved.ok());
        definition = saved.value();
        program = std::make_unique<DesktopProgram>(dir.path(), DesktopProgram::Timers::Manual);
        program->start();
    }
    ~Desk()
    {
        if (program && program->mainWindow())
            program->mainWindow()->close();
    }
    MainWindow &window() const { return *program->mainWindow(); }
    qint64 records() const { return store::RecordReader(store::RecordFilePath(definition), 3).recordCount(); }
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }
    bool importOver() const { return window().findChild<ImportWindow *>() == nullptr; }

    QTemporaryDir dir;
    QString definition;
    std::unique_ptr<DesktopProgram> program;
};

} // namespace

class ImportWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theImportCommand_data()
    {
        QTest::addColumn<QByteArray>("menuEntry");
        QTest::addColumn<QString>("mailbox");  // the file written
        QTest::addColumn<QString>("chosen");   // the file picked in the dialog
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("saveAnswer");  // the save-the-database question's answer
        QTest::addColumn<bool>("timerActive"); // the event timer before the import
        QTest::addColumn<QStringList>("seen"); // the modal windows, in order
        QTest::addColumn<QString>("closingText");
        QTest::addColumn<int>("records");

        const QByteArray twoOfThree = "Received: somewhere" + post("Ann", "Paris") + other(1) + post("Bob", "Rome");
        QTest::newRow("forms found") << QByteArray("importEudora") << "in.mbx" << "in.mbx" << twoOfThree << true << true
                                     << QStringList{QStringLiteral("Import Eudora Lite/Pro Mailbox"), QStringLiteral("Import Complete")}
                                     << QStringLiteral("Done!\r\n\r\nProcessed 3 message(s)\r\nDatabased 2 form(s)") << 2;
        // A Netscape summary stands for the mailbox beside it; a dot in the folder changes nothing.
        QTest::newRow("netscape summary") << QByteArray("importNetscape") << "my.mail/Inbox" << "my.mail/Inbox.snm" << twoOfThree
                                          << true << false
                                          << QStringList{QStringLiteral("Import Netscape Communicator Mailbox"),
                                                         QStringLiteral("Import Complete")}
                                          << QStringLiteral("Done!\r\n\r\nProcessed 3 message(s)\r\nDatabased 2 form(s)") << 2;
        QTest::newRow("none found") << QByteArray("importOutlookExpress") << "oe.mbx" << "oe.mbx"
                                    << QByteArray(other(1) + other(2)) << true << true
                                    << QStringList{QStringLiteral("Import Outlook Express Mailbox"),
                                                   QStringLiteral("No Forms/Messages Found")}
                                    << QStringLiteral("Ostrivane did not find any forms and/or messages. Would you like to view "
                                                      "the Mailbox Importer Questions and Answers document for assistance with "
                                                      "this problem?")
                                    << 0;
        QTest::newRow("save question cancelled") << QByteArray("importEudora") << "in.mbx" << "in.mbx" << twoOfThree << false
                                                 << true << QStringList{QStringLiteral("Import Eudora Lite/Pro Mailbox")} << QString() << 0;
    }

    void theImportCommand()
    {
        QFETCH(QByteArray, menuEntry);
        QFETCH(QString, mailbox);
        QFETCH(QString, chosen);
        QFETCH(QByteArray, content);
        QFETCH(bool, saveAnswer);
        QFETCH(bool, timerActive);
        QFETCH(QStringList, seen);
        QFETCH(QString, closingText);
        QFETCH(int, records);

        Desk desk;
        MainWindow &window = desk.window();
        desk.write(mailbox, content);
        desk.write(mailbox + QStringLiteral(".snm"), "summary, not a mailbox\nTo: nobody\n");
        window.setAskSaveDatabase([saveAnswer] { return saveAnswer; });
        if (!timerActive)
            window.action("timerInactive")->trigger();
        bool timerHeld = false;
        bool helpAsked = false;
        ModalAnswerer answers([&](QWidget *modal) {
            if (qobject_cast<QFileDialog *>(modal))
                return pick(modal, desk.dir.filePath(chosen));
            // Held, while the remembered choice stays the user's.
            timerHeld = !window.eventTimer().isActive()
                        && desk.program->workspace().settings().EventTimerState == (timerActive ? 0 : 1);
            helpAsked = modal->windowTitle() == QStringLiteral("No Forms/Messages Found");
            press(modal, helpAsked ? QMessageBox::Yes : QMessageBox::Ok);
        });
        window.action(menuEntry.constData())->trigger();
        QTRY_VERIFY(desk.importOver());
        QCOMPARE(answers.titles(), seen);
        QCOMPARE(answers.texts().value(0), closingText);
        QCOMPARE(desk.records(), qint64(records));
        if (seen.size() > 1)
            QVERIFY(timerHeld); // no event is sent while the import runs
        QCOMPARE(window.eventTimer().isActive(), timerActive);
        QCOMPARE(window.action("timerActive")->isChecked(), timerActive);
        // Yes to the question opens the importer's page of the help book.
        QCOMPARE(CurrentHelpWindow() != nullptr, helpAsked);
        if (HelpWindow *help = CurrentHelpWindow())
            help->close();
    }

    void stoppedHalfwayFilesWhatItReadSaysWhereToGoOnAndGivesTheTimerBack()
    {
        Desk desk;
        MainWindow &window = desk.window();
        // The mailbox arrives through a pipe, so the test decides how far the import can read.
        const QString pipe = desk.dir.filePath(QStringLiteral("slow.mbx"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        ModalAnswerer answers([&](QWidget *modal) {
            if (qobject_cast<QFileDialog *>(modal))
                return pick(modal, pipe);
            press(modal, modal->windowTitle() == QStringLiteral("Confirm") ? QMessageBox::Yes : QMessageBox::Ok);
        });
        window.action("importEudora")->trigger();
        QTRY_VERIFY(window.findChild<ImportWindow *>());
        ImportWindow *import = window.findChild<ImportWindow *>();
        QVERIFY(!window.eventTimer().isActive());

        QFile writer(pipe);
        QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // Three posts and a fourth message longer than a read, so the import waits inside it.
        QByteArray long4 = "\r\nTo: shop@example.com\r\n\r\n";
        while (long4.size() < 1100 * 1024)
            long4 += "A line of a long ordinary mail.\r\n";
        writer.write(post("Ann", "Paris") + post("Bob", "Rome") + post("Cy", "Oslo") + long4);
        QTRY_COMPARE(import->statusLine()->text(), QStringLiteral("Databased 3 form(s) of 3 message(s). Parsing. . ."));
        QCOMPARE(import->lastRecordNo()->text(), QStringLiteral("3"));
        QCOMPARE(import->lastDatabase()->text(), QStringLiteral("Orders"));

        import->stopButton()->click();
        QCOMPARE(answers.titles().value(1), QStringLiteral("Confirm"));
        QCOMPARE(answers.texts().value(0), QStringLiteral("Do you really want to stop importing?"));
        QVERIFY(!import->isVisible());
        // What comes after the stop is not imported.
        for (const char *name : {"Dan", "Eve", "Fay", "Gus"})
            writer.write(post(name, "Lima"));
        writer.close();
        QTRY_VERIFY(desk.importOver());
        // The summary counts the message under way when Yes came, and says where to go on.
        QCOMPARE(answers.titles(), (QStringList{answers.titles().value(0), QStringLiteral("Confirm"), QStringLiteral("Import Stopped")}));
        QCOMPARE(answers.texts().value(1), QStringLiteral("Stopped before message 5.\n\nProcessed 4 message(s)\nDatabased 3 form(s)\n\n"
                                                          "To go on: ostrivane-cli import %1 --from 5").arg(pipe));
        QCOMPARE(desk.records(), qint64(3));
        QVERIFY(window.eventTimer().isActive());
    }

    // While "Do you really want to stop importing?" is open, the import files nothing more: No
    // lets it go on, Yes ends it there with the summary.
    void theStopQuestionHoldsTheImport()
    {
        ::signal(SIGPIPE, SIG_IGN); // the feeder learns of the end through EPIPE
        Desk desk;
        MainWindow &window = desk.window();
        // A mailbox without end, fed through a pipe: the import is always under way when Stop comes.
        const QString pipe = desk.dir.filePath(QStringLiteral("endless.mbx"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        int heldAt = -1;       // messages parsed when the import waited at the question
        int questions = 0;
        ModalAnswerer answers([&](QWidget *modal) {
            if (qobject_cast<QFileDialog *>(modal))
                return pick(modal, pipe);
            if (modal->windowTitle() != QStringLiteral("Confirm"))
                return press(modal, QMessageBox::Ok);
            auto *import = window.findChild<ImportWindow *>();
            QVERIFY(import);
            QTRY_VERIFY(import->importWaiting());
            const int now = import->messagesSoFar();
            if (++questions == 1) {
                heldAt = now;
                return press(modal, QMessageBox::No);
            }
            QVERIFY(now > heldAt); // No let it go on
            heldAt = now;
            press(modal, QMessageBox::Yes);
        });
        window.action("importEudora")->trigger();
        QTRY_VERIFY(window.findChild<ImportWindow *>());
        ImportWindow *import = window.findChild<ImportWindow *>();

        std::thread feeder([path = QFile::encodeName(pipe)] {
            const int fd = ::open(path.constData(), O_WRONLY);
            QByteArray batch;
            for (int i = 0; i < 200; ++i)
                batch += post("Ann", "Paris");
            for (int n = 0; fd >= 0 && n < 100000; ++n)
                if (::write(fd, batch.constData(), size_t(batch.size())) < 0)
                    break;
            if (fd >= 0)
                ::close(fd);
        });
        QTRY_VERIFY(import->messagesSoFar() > 0);
        import->stopButton()->click();
        QTRY_VERIFY(import->messagesSoFar() > heldAt + 1000);
        import->stopButton()->click();
        QTRY_VERIFY(desk.importOver());
        feeder.join();

        QCOMPARE(questions, 2);
        QCOMPARE(answers.titles().value(3), QStringLiteral("Import Stopped"));
        const QString summary = answers.texts().value(2);
        QVERIFY2(summary.contains(QStringLiteral("Processed %1 message(s)\nDatabased %1 form(s)").arg(heldAt)), qPrintable(summary));
        QVERIFY2(summary.endsWith(QStringLiteral(" --from %1").arg(heldAt + 1)), qPrintable(summary));
        QCOMPARE(desk.records(), qint64(heldAt));
    }
};

QTEST_MAIN(ImportWindowTest)
#include "import_window_test.moc"
