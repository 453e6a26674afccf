#pragma once

// The application object of the client, the gallery and every test that shows
// windows. Qt delivers each choice (an item of a bar, a context menu or a
// pop-up button, a combo box's entry, a shortcut) inside the event handler of
// the menu, combo box or shortcut that took the click or key, and that handler
// still uses its object once the chosen item's handler returns. An item's
// handler may run a modal loop (a question, a panel, a refusal) in which the
// connection ends or the database switches and windows go. So every such
// event is delivered here inside StMenuItemRunning (Menus.h): whatever holds
// its receiver is kept until the outermost handler has returned, for every
// menu and window, without a window doing anything.

#include <QApplication>

class CKitApplication : public QApplication
{
public:
    CKitApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
