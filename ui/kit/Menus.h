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
