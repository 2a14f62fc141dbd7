#include "ui/shell/main_window.h"
#include "workspace/workspace.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ostrivane::workspace::Workspace workspace;
    ostrivane::ui::MainWindow window(workspace);
    window.show();
    return app.exec();
}
