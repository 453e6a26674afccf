#include "ui/kit/Menus.h"

#include "foundation/CCError.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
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

struct SMenuItemRun
{
    QPointer<QObject> receiver;
    // The window a menu of no window of its own was opened over.
    QPointer<QWidget> over;
};

struct SMenuItemRuns
{
    // Each running choosing event, outermost first.
    std::vector<SMenuItemRun> runs;
    std::vector<QPointer<QObject>> kept;
};

SMenuItemRuns& Runs()
{
    static SMenuItemRuns runs;
    return runs;
}

bool IsMenuWidget(const QObject* object)
{
    return qobject_cast<const QMenu*>(object) || qobject_cast<const QMenuBar*>(object);
}

// Menus and pop-ups are windows of their own, so the parent chain, not isAncestorOf.
bool IsWithin(const QObject* object, const QObject* holder)
{
    for (const QObject* at = object; at; at = at->parent())
        if (at == holder)
            return true;
    return false;
}

// A combo box's pop-up and its list are the combo box's own.
QComboBox* ComboHolding(QWidget* widget)
{
    for (QWidget* at = widget; at; at = at->parentWidget())
        if (auto* combo = qobject_cast<QComboBox*>(at))
            return combo;
    return nullptr;
}

// A submenu's choice is handled by every menu up to its bar.
QWidget* OutermostMenu(QWidget* menu)
{
    while (menu->parentWidget() && IsMenuWidget(menu->parentWidget()))
        menu = menu->parentWidget();
    return menu;
}

// What Qt's code uses once a choice through the receiver has been handled.
void AddHolders(QObject* receiver, std::vector<QObject*>& holders)
{
    const auto add = [&holders](QObject* holder) {
        if (std::find(holders.begin(), holders.end(), holder) == holders.end())
            holders.push_back(holder);
    };
    if (auto* item = qobject_cast<QAction*>(receiver)) {
        add(item);
        for (QObject* associated : item->associatedObjects())
            if (associated->isWidgetType() && IsMenuWidget(associated))
                add(OutermostMenu(static_cast<QWidget*>(associated)));
        return;
    }
    if (receiver->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(receiver);
        if (IsMenuWidget(widget)) {
            add(OutermostMenu(widget));
            return;
        }
        if (QComboBox* combo = ComboHolding(widget)) {
            add(combo);
            return;
        }
    }
    add(receiver);
}

std::vector<QObject*> RunningHolders()
{
    std::vector<QObject*> holders;
    for (const SMenuItemRun& run : Runs().runs)
        if (run.receiver)
            AddHolders(run.receiver.data(), holders);
    return holders;
}

// A menu made without a parent (a context menu the pane owns for its run)
// lies in no window: it belongs to the one it was opened over, the active one.
QWidget* WindowUnder(QObject* receiver)
{
    if (!receiver->isWidgetType() || !IsMenuWidget(receiver))
        return nullptr;
    return OutermostMenu(static_cast<QWidget*>(receiver))->parentWidget() ? nullptr : QApplication::activeWindow();
}

} // namespace

StMenuItemRunning::StMenuItemRunning(QObject* receiver)
{
    Runs().runs.push_back(SMenuItemRun { receiver, receiver ? WindowUnder(receiver) : nullptr });
}

StMenuItemRunning::~StMenuItemRunning()
{
    SMenuItemRuns& runs = Runs();
    runs.runs.pop_back();
    if (!runs.runs.empty())
        return;
    for (const QPointer<QObject>& object : std::exchange(runs.kept, {}))
        if (object)
            object->deleteLater();
}

bool ChoosesAMenuItem(QObject* receiver, QEvent* event)
{
    if (receiver->isWidgetType()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        // A combo box's open pop-up takes Return here, before its key press.
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::Shortcut:
            break;
        default:
            return false;
        }
        auto* widget = static_cast<QWidget*>(receiver);
        return IsMenuWidget(widget) || ComboHolding(widget);
    }
    // The event is read only for an action or a shortcut: events to plain
    // objects come from other threads, handed over under a lock that
    // ThreadSanitizer cannot see.
    return (qobject_cast<QAction*>(receiver) || qobject_cast<QShortcut*>(receiver))
        && event->type() == QEvent::Shortcut;
}

bool KeepWhileAMenuItemRuns(QObject* object)
{
    if (!object || Runs().runs.empty())
        return false;
    if (std::find(Runs().kept.begin(), Runs().kept.end(), object) == Runs().kept.end())
        Runs().kept.emplace_back(object);
    return true;
}

bool RetireWhileItsMenuItemRuns(QWidget* window)
{
    if (!window || Runs().runs.empty())
        return false;
    std::vector<QObject*> holders;
    for (QObject* holder : RunningHolders())
        if (holder != window && IsWithin(holder, window))
            holders.push_back(holder);
    const bool under = std::any_of(
        Runs().runs.begin(), Runs().runs.end(), [window](const SMenuItemRun& run) { return run.over == window; });
    if (holders.empty() && !under)
        return false;
    window->hide();
    // What took the choice moves to the window itself, which it keeps, unless
    // it lies in another such part (an item in its kept menu).
    for (QObject* holder : holders) {
        if (holder->parent() == window
            || std::any_of(holders.begin(), holders.end(),
                [holder](const QObject* other) { return other != holder && IsWithin(holder, other); }))
            continue;
        if (holder->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(holder);
            widget->setParent(window, widget->windowFlags());
        } else {
            holder->setParent(window);
        }
    }
    // The content goes now, as it would have with the window: nothing in it
    // outlives the controller and the data it shows. The layout keeps the
    // window's own parts in order as they go.
    std::vector<QPointer<QObject>> content;
    for (QObject* child : window->children())
        if (!qobject_cast<QLayout*>(child) && std::find(holders.begin(), holders.end(), child) == holders.end())
            content.emplace_back(child);
    for (const QPointer<QObject>& child : content)
        delete child.data();
    return KeepWhileAMenuItemRuns(window);
}
