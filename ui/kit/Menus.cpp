/*
 * Keeps a number and an optional value on a QAction as dynamic properties, so that an item can be
 * recognised whatever its title says. AddMenuItem writes them and the readers use the same two
 * names. Validation then sets each item's enabled state anew, replacing the one AddMenuItem was
 * given.
 */
#include "ui/kit/Menus.h"

#include "foundation/CCError.h"

#include <QAction>
#include <QMenu>

#include <utility>

namespace {
constexpr char kTagProperty[] = "orvaneTag";
constexpr char kObjectProperty[] = "orvaneRepresentedObject";
} // namespace

QString EscapeMenuTitle(const QString& title)
{
    QString escaped = title;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QAction* AddMenuItem(QMenu* menu, const QString& title, qlonglong tag, const QVariant& object, bool enabled)
{
    QAction* item = menu->addAction(EscapeMenuTitle(title));
    item->setProperty(kTagProperty, tag);
    if (object.isValid())
        item->setProperty(kObjectProperty, object);
    item->setEnabled(enabled);
    return item;
}

qlonglong MenuItemTag(const QAction* item)
{
    return item ? item->property(kTagProperty).toLongLong() : 0;
}

QVariant MenuItemObject(const QAction* item)
{
    return item ? item->property(kObjectProperty) : QVariant();
}

QAction* FindMenuItemWithTag(const QMenu* menu, qlonglong tag)
{
    for (QAction* item : menu->actions()) {
        // An action without the property, such as a separator, would convert to 0; the validity
        // test keeps a search for tag 0 from returning it.
        const QVariant value = item->property(kTagProperty);
        if (value.isValid() && value.toLongLong() == tag)
            return item;
    }
    return nullptr;
}

void ValidateMenuItems(QMenu* menu, const TMenuItemValidator& validator)
{
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        bool enabled = false;
        try {
            enabled = validator(*item);
        } catch (...) {
            LogCurrentException(CCString("validateMenuItem"));
        }
        item->setEnabled(enabled);
    }
}

void ValidateMenuItemsOnShow(QMenu* menu, TMenuItemValidator validator)
{
    // With the menu as context, the connection ends with it, so the captured pointer is not used
    // afterwards.
    QObject::connect(menu, &QMenu::aboutToShow, menu,
        [menu, validator = std::move(validator)] { ValidateMenuItems(menu, validator); });
}
