// The reference of the launch benchmark: a bare Qt Widgets program that
// shows one window of the connection window's size and stamps its first frame
// the same way the client does.

#include "ui/shell/FirstFrameStamp.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    CFirstFrameStamp::InstallIfAsked();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(460, 120);
    window.show();
    return QApplication::exec();
}
