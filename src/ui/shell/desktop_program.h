#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace ostrivane::workspace {
class MailRuns;
class Workspace;
}

namespace ostrivane::ui {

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

    /// Run the start-up; returns once the main window is up and the welcome window is closed.
    void start();

    workspace::Workspace &workspace() { return *m_workspace; }
    MainWindow *mainWindow() const { return m_mainWindow.get(); }

Q_SIGNALS:
    /// The main window's shutdown ran: the program ends.
    void ended();

private:
    void showStatus(const QString &word);
    void welcome();

    QString m_programFolder;
    Timers m_timers;
    std::unique_ptr<workspace::Workspace> m_workspace;
    std::unique_ptr<workspace::MailRuns> m_mailRuns;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<SplashScreen> m_splash;
};

} // namespace ostrivane::ui
