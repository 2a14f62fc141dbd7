#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace ostrivane::workspace {
class MailRuns;
class Workspace;
}

namespace ostrivane::ui {

class FolderClaim;
class MainWindow;
class SplashScreen;

/// The desktop program's life: the start-up steps under the splash window (folders, settings or
/// the first-run dialog, the main window filled and restored, the welcome window), then the main
/// window until its close runs the shutdown.
class DesktopProgram : public QObject
{
    Q_OBJECT
public:
    enum class Timers { Real, Manual };
    /// Manual timers never fire by themselves (tests tick them).
    explicit DesktopProgram(const QString &programFolder, Timers timers = Timers::Real, QObject *parent = nullptr);
    ~DesktopProgram() override;

    /// One desktop program per data folder: false when another one holds this folder, which was
    /// then asked to come to the front (its pid is printed), or, when it does not answer, the
    /// user was told which process holds it. The program then ends without starting.
    [[nodiscard]] bool claimFolder();
    /// The exit code after claimFolder() refused: 0 when the other program answered, else 1.
    int endCode() const { return m_endCode; }
    /// Run the start-up; returns once the main window is up and the welcome window is closed.
    void start();

    workspace::Workspace &workspace() { return *m_workspace; }
    MainWindow *mainWindow() const { return m_mainWindow.get(); }

Q_SIGNALS:
    /// The main window's shutdown ran: the program ends.
    void ended();
    /// The splash window's status line changed to this text.
    void startUpStatusShown(const QString &text);

private:
    void showStatus(const QString &word);
    void comeToFront();
    void welcome();

    QString m_programFolder;
    Timers m_timers;
    std::unique_ptr<workspace::Workspace> m_workspace;
    std::unique_ptr<workspace::MailRuns> m_mailRuns;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<SplashScreen> m_splash;
    std::unique_ptr<FolderClaim> m_claim;
    int m_endCode = 0;
};

} // namespace ostrivane::ui
