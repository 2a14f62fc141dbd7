#include "ui/shell/main_window.h"

#include "workspace/workspace.h"

namespace ostrivane::ui {

MainWindow::MainWindow(workspace::Workspace &workspace, QWidget *parent) : QMainWindow(parent), m_workspace(workspace)
{
    setWindowTitle(QStringLiteral("Brumel Ostrivane"));
}

} // namespace ostrivane::ui
