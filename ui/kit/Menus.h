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

// A chosen item's handler may run a modal loop (a panel, a question) in which
// its window goes (the connection ends, the database switches) or its bar is
// rebuilt; once the handler returns, Qt's menu code still uses the menu, the
// bar above it and their window. So whatever holds the menu of a running
// handler is kept, and goes once the outermost handler has returned.
// Every menu item's handler runs inside one of these, with its item.
class StMenuItemRunning
{
public:
    explicit StMenuItemRunning(QAction* item);
    ~StMenuItemRunning();
    StMenuItemRunning(const StMenuItemRunning&) = delete;
    StMenuItemRunning& operator=(const StMenuItemRunning&) = delete;
};

// The object goes (deleteLater) once the outermost handler has returned;
// false, and nothing done, when no handler runs.
bool KeepWhileAMenuItemRuns(QObject* object);

// For a window that goes now: while a handler of one of its menu items runs,
// the window is hidden, its content goes as it would with it, and the window
// with its bars, menus and actions is kept until the outermost handler has
// returned (true). Otherwise nothing is done (false): the caller deletes it.
bool RetireWhileItsMenuItemRuns(QWidget* window);
