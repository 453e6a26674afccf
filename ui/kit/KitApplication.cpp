#include "ui/kit/KitApplication.h"

#include "ui/kit/ClosedPopUps.h"
#include "ui/kit/Menus.h"

#include <QThread>

CKitApplication::CKitApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    InstallClosedPopUpRules(*this);
}

bool CKitApplication::notify(QObject* receiver, QEvent* event)
{
    // Other threads' objects have no menus, and the runs are the main thread's.
    if (receiver && QThread::currentThread() == thread() && ChoosesAMenuItem(receiver, event)) {
        StMenuItemRunning running(receiver);
        return QApplication::notify(receiver, event);
    }
    return QApplication::notify(receiver, event);
}
