#include "ui/kit/Menus.h"

#include "foundation/CCError.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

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
    QObject::connect(menu, &QMenu::aboutToShow, menu,
        [menu, validator = std::move(validator)] { ValidateMenuItems(menu, validator); });
}

// ---- a chosen item's handler and what it may end --------------------------------------------

namespace {

struct SMenuItemRuns
{
    // One per running handler, outermost first (null when it had no item).
    std::vector<QPointer<QAction>> items;
    std::vector<QPointer<QObject>> kept;
};

SMenuItemRuns& Runs()
{
    static SMenuItemRuns runs;
    return runs;
}

bool IsMenuWidget(const QWidget* widget)
{
    return qobject_cast<const QMenu*>(widget) || qobject_cast<const QMenuBar*>(widget);
}

// Menus are windows of their own, so the parent chain, not isAncestorOf.
bool IsWithin(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* at = widget; at; at = at->parentWidget())
        if (at == window)
            return true;
    return false;
}

// The outermost menu widget (a bar, or a menu of its own) of each running
// item's menus that lie in the window.
std::vector<QWidget*> RunningMenusIn(QWidget* window)
{
    std::vector<QWidget*> tops;
    for (const QPointer<QAction>& item : Runs().items) {
        if (!item)
            continue;
        for (QObject* holder : item->associatedObjects()) {
            auto* top = qobject_cast<QWidget*>(holder);
            if (!top || !IsMenuWidget(top))
                continue;
            while (top->parentWidget() && IsMenuWidget(top->parentWidget()))
                top = top->parentWidget();
            if (top != window && IsWithin(top, window)
                && std::find(tops.begin(), tops.end(), top) == tops.end())
                tops.push_back(top);
        }
    }
    return tops;
}

} // namespace

StMenuItemRunning::StMenuItemRunning(QAction* item)
{
    Runs().items.emplace_back(item);
}

StMenuItemRunning::~StMenuItemRunning()
{
    SMenuItemRuns& runs = Runs();
    runs.items.pop_back();
    if (!runs.items.empty())
        return;
    for (const QPointer<QObject>& object : std::exchange(runs.kept, {}))
        if (object)
            object->deleteLater();
}

bool KeepWhileAMenuItemRuns(QObject* object)
{
    if (!object || Runs().items.empty())
        return false;
    Runs().kept.emplace_back(object);
    return true;
}

bool RetireWhileItsMenuItemRuns(QWidget* window)
{
    if (!window || Runs().items.empty())
        return false;
    const std::vector<QWidget*> menus = RunningMenusIn(window);
    if (menus.empty())
        return false;
    window->hide();
    // A menu of the content (a context menu) is kept by the window itself.
    for (QWidget* menu : menus)
        if (menu->parentWidget() != window)
            menu->setParent(window, menu->windowFlags());
    // The content goes now, as it would have with the window: nothing in it
    // outlives the controller and the data it shows. The layout keeps the
    // window's own parts in order as they go.
    std::vector<QPointer<QObject>> content;
    for (QObject* child : window->children())
        if (!qobject_cast<QLayout*>(child) && std::find(menus.begin(), menus.end(), child) == menus.end())
            content.emplace_back(child);
    for (const QPointer<QObject>& child : content)
        delete child.data();
    return KeepWhileAMenuItemRuns(window);
}
