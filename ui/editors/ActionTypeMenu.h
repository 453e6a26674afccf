#pragma once

// The action type menu of an action group editor: the built-in kinds of step
// by category, the actions of the plugins placed by their menu paths, and the
// current choice (a copy of the chosen item at the top, above a separator,
// and a check mark on the item itself). CActionTypeMenu is the tree, without
// widgets; CActionTypeMenuButton shows it as a tool button with its menu.
//
// A fixed item carries the step model's tag (TActionTypeTag); a plugin action
// carries tag 16 and its plugin and action. The tree is built once when an
// editor opens and keeps the plugin list of that moment; a plugin action's
// item is enabled while its plugin is. Main thread only.

#include "foundation/CCString.h"
#include "foundation/Observable.h"

#include <QToolButton>

#include <memory>
#include <vector>

class ActionStepPanelModel;
class CActionWrapper;
class OrvanePlugin;
class OrvanePluginAction;
class QMenu;

class CActionTypeMenuItem
{
public:
    enum class EKind {
        kAction, // a built-in kind of step
        kCategory, // a built-in submenu
        kPluginPath, // a submenu a plugin's path made
        kPluginAction,
        kSeparator,
        kCurrentCopy, // the chosen item's copy at the top
        kMissing, // "Action Not Found" at the top
    };

    EKind kind = EKind::kAction;
    CCString title;
    // TActionTypeTag; 16 for plugin actions and the missing item, 0 for
    // submenus and separators; -1 marks the separator above the plugins'
    // device controls.
    int tag = 0;
    // A submenu's key ("DeviceActions", a path component).
    CCString key;
    std::shared_ptr<OrvanePlugin> plugin;
    std::shared_ptr<OrvanePluginAction> action;
    bool hidden = false;
    bool checked = false;
    // The item a current-choice copy stands for.
    const CActionTypeMenuItem* standsFor = nullptr;
    // Submenus only: the items, in order, and the submenu's title.
    bool hasSubmenu = false;
    CCString submenuTitle;
    std::vector<std::unique_ptr<CActionTypeMenuItem>> items;
    // The submenu that holds the item (null for the top level).
    CActionTypeMenuItem* parent = nullptr;

    bool IsSeparator() const { return kind == EKind::kSeparator; }
    // Plugin actions while their plugin is enabled, copies as their item,
    // never the missing item; every other item always.
    bool IsEnabled() const;
};

class CActionTypeMenu
{
public:
    // The built-in plugins that steer where plugin actions go.
    static const CCString& ZWavePluginId();
    static const CCString& InsteonCommandsPluginId();
    static const CCString& VirtualDevicePluginId();

    // The fixed part with the plugins' actions merged in, in list order.
    explicit CActionTypeMenu(const std::vector<std::shared_ptr<OrvanePlugin>>& plugins);
    ~CActionTypeMenu();
    CActionTypeMenu(const CActionTypeMenu&) = delete;
    CActionTypeMenu& operator=(const CActionTypeMenu&) = delete;

    // The top level (a submenu without a parent).
    const CActionTypeMenuItem& Root() const { return mRoot; }
    // The submenu of a category key, at any depth; null when none.
    const CActionTypeMenuItem* FindSubmenu(const CCString& key) const;

    // Depth first: for tag 16 the plugin action of that plugin and action,
    // otherwise the first leaf with the tag and a title. The current-choice
    // copy and the missing item are never found.
    const CActionTypeMenuItem* FindItem(int tag, const CCString& pluginId, const CCString& actionId) const;
    // The item of the step the model holds (its tag, plugin and action).
    const CActionTypeMenuItem* FindItemForStep(const ActionStepPanelModel& model) const;

    // Makes the item the current choice: its copy titled "Title (Submenu)"
    // on top (none for "No Action"), its check mark set.
    void SetCurrent(const CActionTypeMenuItem* item);
    // "Action Not Found", or "<action> (Plugin <plugin> Not Running)" when the
    // step's plugin is known, disabled at the top; the step is not changed.
    void SetMissing(const ActionStepPanelModel& model);
    // Removes the current-choice marks.
    void Reset();
    // What the button shows: the copy, the missing item or "No Action".
    const CActionTypeMenuItem* Selected() const { return mSelected; }

    // The item as the step's new kind: the current choice, the model's tag
    // and, for a plugin action the user chose, the step's plugin action and
    // its configured flag. True when the plugin action's settings should
    // open now (the editor does so 0.1 s later when its window is visible).
    bool ApplyItem(const CActionTypeMenuItem* item, ActionStepPanelModel& model, bool userChanged);

    // Expires when the tree is destroyed: what holds a pointer to one of its
    // items (a menu action, a plugin watch) checks it first.
    std::weak_ptr<const void> Life() const { return mLife; }

private:
    void _BuildFixedPart();
    void _MergePlugins(const std::vector<std::shared_ptr<OrvanePlugin>>& plugins);
    void _AddAction(const std::shared_ptr<OrvanePluginAction>& action,
        const std::shared_ptr<OrvanePlugin>& plugin, CActionTypeMenuItem& menu, std::vector<CCString>& path);
    // The separator above the plugins' device controls, appended once.
    CActionTypeMenuItem& _PluginDeviceSeparator();

    CActionTypeMenuItem mRoot;
    const CActionTypeMenuItem* mSelected = nullptr;
    bool mFirstDeviceGroup = true;
    std::shared_ptr<const int> mLife = std::make_shared<const int>(0);
};

// The tool button of the menu. The menu is rebuilt from the tree whenever
// Refresh() is called; the button's title is the selected item's. The tree
// may go before the button (its editor released while the menu is open):
// its items are then never reached, and SetMenuTree(nullptr) closes the
// open menu.
class CActionTypeMenuButton : public QToolButton
{
    Q_OBJECT

public:
    explicit CActionTypeMenuButton(QWidget* parent = nullptr);
    ~CActionTypeMenuButton() override;

    // The tree to show (not owned; null shows nothing).
    void SetMenuTree(const CActionTypeMenu* tree);
    void Refresh();
    QMenu* Menu() const { return mMenu; }

signals:
    // The user chose an item of the tree.
    void typeMenuChangedByUser(const CActionTypeMenuItem* item);

private:
    void _Fill(QMenu* menu, const CActionTypeMenuItem& submenu);

    const CActionTypeMenu* mTree = nullptr;
    std::weak_ptr<const void> mTreeLife;
    QMenu* mMenu = nullptr;
    // The context of the items' connections: replaced with each menu, so
    // that an item of an old menu chooses nothing.
    QObject* mItemContext = nullptr;
    std::vector<CObservation> mPluginWatches;
};
