#pragma once

// Menu helpers: items with a tag and a represented object, separators,
// per-item enabling, and the validation of every item just before a menu
// shows. Titles are plain text: "&" is escaped, so no title from the server
// or a plugin becomes a shortcut marker.

#include <QString>
#include <QVariant>

#include <functional>

class QAction;
class QMenu;
class QObject;
class QWidget;

// "&" doubled.
QString EscapeMenuTitle(const QString& title);

QAction* AddMenuItem(QMenu* menu, const QString& title, qlonglong tag = 0,
    const QVariant& object = QVariant(), bool enabled = true);
qlonglong MenuItemTag(const QAction* item);
QVariant MenuItemObject(const QAction* item);
// The first item with that tag, or null.
QAction* FindMenuItemWithTag(const QMenu* menu, qlonglong tag);

// Before the menu shows, each item (not separators) is enabled by what the
// validator answers; a validator that throws disables the item and is
// logged under "validateMenuItem". Sub-menus are validated when they show.
using TMenuItemValidator = std::function<bool(QAction& item)>;
void ValidateMenuItemsOnShow(QMenu* menu, TMenuItemValidator validator);
// Runs the validation now, as showing the menu does.
void ValidateMenuItems(QMenu* menu, const TMenuItemValidator& validator);

// A chosen item's handler may run a modal loop (a panel, a question, a
// refusal) in which its window goes (the connection ends, the database
// switches) or its bar is rebuilt; once the handler returns, Qt's code still
// uses the object that took the click or key: the menu, the bar above it, the
// combo box and its pop-up, the action or shortcut. So whatever holds such an
// object is kept, and goes once the outermost handler has returned.
// The application (CKitApplication, KitApplication.h) delivers every choosing
// event inside one of these, with its receiver: every menu item's, combo box
// entry's and shortcut's handler, in every window, runs under it.
class StMenuItemRunning
{
public:
    explicit StMenuItemRunning(QObject* receiver);
    ~StMenuItemRunning();
    StMenuItemRunning(const StMenuItemRunning&) = delete;
    StMenuItemRunning& operator=(const StMenuItemRunning&) = delete;
};

// The event may choose an item: a click, key (its shortcut override too) or
// wheel turn that a menu, a bar, a combo box (or its pop-up) takes, or a
// shortcut.
bool ChoosesAMenuItem(QObject* receiver, QEvent* event);

// The object goes (deleteLater) once the outermost handler has returned;
// false, and nothing done, when no handler runs.
bool KeepWhileAMenuItemRuns(QObject* object);

// For a window that goes now: while a choice made in it runs (in a menu of
// no window of its own, one opened over it), the window is hidden, its
// content goes as it would with it, and the window with what took the choice
// (its bars, menus and actions, the combo box, the shortcut) is kept until
// the outermost handler has returned (true). Otherwise nothing is done
// (false): the caller deletes it.
bool RetireWhileItsMenuItemRuns(QWidget* window);
