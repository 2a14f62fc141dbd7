// An event written in the composer is what the command line lists and sends: the composer's
// file goes through `ostrivane-cli events` and `test-events` to a real SMTP server.

#include "common/cli_runner.h"
#include "common/test_servers.h"
#include "events/event_file.h"
#include "foundation/text_helpers.h"
#include "modal_answerer.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "ui/composer/composer_window.h"
#include "ui/composer/recipient_chooser.h"
#include "ui/composer/send_timing_dialog.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::ui;
using namespace ostrivane::testing;

class ComposerCliTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Goes from the composer's controls to a delivered mail. The event is built by clicks and
    // typing and saved by the Queue action, then listed and sent by the command line run against
    // the same folder. The window and the command line must therefore agree on the event file
    // format.
    void anEventWrittenInTheComposerIsListedAndSentWithTheMergedText()
    {
        SmtpServer smtp(QStringLiteral("plain"));
        QVERIFY(smtp.started());
        QTemporaryDir dir;
        workspace::Workspace workspace;
        workspace.open(dir.path());
        Settings &settings = workspace.settings();
        // With TestEventsOnSend off, saving the event sends nothing from inside this process, so
        // the only sending is the later test-events run.
        settings.ShowWelcome = false;
        settings.TestEventsOnSend = false;
        settings.SenderName = "Shop";
        settings.SenderAddress = "shop@example.com";
        settings.ReplyAddress = "orders@example.com";
        UseSmtpServer(settings, smtp, 10);
        // The command line is given only the folder path, so the sender and SMTP settings must be
        // on disk before it runs.
        QVERIFY(workspace.saveSettings());
        const QString definition =
            store::SaveStructure(settings.databasesFolder(), "Orders", {{"Name", 0}, {"Email", 1}, {"City", 0}}).value();
        for (const auto &[name, city] : {std::pair{"Ann", "Paris"}, std::pair{"Bob", "Rome"}, std::pair{"Cy", "Oslo"}})
            QVERIFY(store::AppendRecord(store::RecordFilePath(definition), 3,
                                        {name, QByteArray(name).toLower() + "@example.org", city}, workspace.appendCache())
                        .ok());

        auto *composer = new ComposerWindow(workspace);
        composer->show();
        composer->subjectBox()->setText(QStringLiteral("Your order"));
        composer->messageBox()->setPlainText(QStringLiteral("Dear "));
        composer->messageBox()->moveCursor(QTextCursor::End);
        // Rows 0 and 2 of the variables list are Name and City, so the message becomes "Dear
        // %Name%,\nwe ship to %City%".
        composer->variablesList()->setCurrentRow(0);
        composer->action("insertVariable")->trigger();
        composer->messageBox()->insertPlainText(QStringLiteral(",\nwe ship to "));
        composer->variablesList()->setCurrentRow(2);
        composer->action("insertVariable")->trigger();
        {
            // Answers the recipient chooser that To choice 1 opens. Row 2 is Cy, the one record
            // added. The block ends this answerer before the timing dialog appears.
            ModalAnswerer choose([](QWidget *modal) {
                auto *chooser = qobject_cast<RecipientChooser *>(modal);
                chooser->databaseList()->selectRow(2);
                chooser->addSelectedButton()->click();
                chooser->accept();
            });
            composer->toChoice()->setCurrentIndex(1);
            // setCurrentIndex alone emits no activated signal, which is the signal a user pick
            // raises, so it is emitted by hand.
            Q_EMIT composer->toChoice()->activated(1);
        }
        // Accepting the timing dialog unchanged keeps its first option.
        ModalAnswerer now([](QWidget *modal) { qobject_cast<SendTimingDialog *>(modal)->accept(); });
        composer->action("queue")->trigger();
        // The first event of an empty events folder is 00000000.evt; QTRY polls until it exists.
        QTRY_COMPARE(QDir(settings.eventsFolder()).entryList({QStringLiteral("*.evt")}), QStringList{QStringLiteral("00000000.evt")});

        const testsupport::CliRun listed = testsupport::runCli(dir.path(), {QStringLiteral("events")});
        QCOMPARE(listed.exitCode, 0);
        // The line is tab-separated: file, timing, database, recipient count and subject. It shows
        // one recipient because only Cy was chosen.
        QVERIFY2(listed.out.contains("00000000.evt\tQueue / Receive\tOrders\t1 recipient(s)\tYour order"), listed.out.constData());

        const testsupport::CliRun sent = testsupport::runCli(dir.path(), {QStringLiteral("test-events")}, {}, 120000);
        // On failure, the command line's output and errors are shown together.
        QVERIFY2(sent.exitCode == 0, (sent.out + sent.err).constData());
        const QList<ReceivedMail> mails = smtp.received();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails.at(0).recipients, QList<QByteArray>{"cy@example.org"});
        // The message's line break is sent as CRLF, with Cy and Oslo merged in for the two
        // variables.
        QVERIFY2(mails.at(0).data.contains("Dear Cy,\r\nwe ship to Oslo"), mails.at(0).data.constData());
        // After the run the event holds "3,", the record that was mailed.
        QCOMPARE(events::ReadEventFile(JoinPath(settings.eventsFolder(), QStringLiteral("00000000.evt")))->value(events::EventKey::EMailList),
                 QByteArray("3,"));
    }
};

QTEST_MAIN(ComposerCliTest)
#include "composer_cli_test.moc"
