/*
 * Builds the tree of action kinds an editor offers and shows it as a tool button with a QMenu. The
 * constructor lays out the fixed table first and then merges the plugins' actions into it, since
 * the merge looks up built-in submenus by key. Lookups hand out plain pointers into the tree, and
 * ApplyItem turns one of them into the current choice and carries it over to the step model. The
 * tree does not tell the button about changes, so Refresh has to follow them. The button checks
 * the tree's life token before its callbacks follow a pointer into the tree.
 */
#include "ui/editors/ActionTypeMenu.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/actions/ActionWrapper.h"
#include "platform/StringBridge.h"
#include "plugins/PluginModel.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/kit/Menus.h"

#include <QMenu>

#include <algorithm>

namespace {

using EKind = CActionTypeMenuItem::EKind;

// Has to equal the key in the table: _PluginDeviceSeparator dereferences the lookup of this key
// without a null check.
const CCString kDeviceActions("DeviceActions");
const CCString kNotificationActions("NotificationActions");
// Has to equal the table's title for that submenu, because _AddAction recognises Device Actions by
// its title.
const CCString kDeviceActionsTitle("Device Actions");
// A plugin action with exactly this label becomes a separator instead of an item.
const CCString kPluginSeparatorLabel(" - ");

// One row of the fixed part: its depth below the top level, then either a
// category (a key), an action (a tag) or a separator (no title).
struct SFixedRow
{
    // A row may go deeper only directly below a category row, and then by one level;
    // _BuildFixedPart has no menu to put it in otherwise.
    int depth;
    const char* title; // null: a separator
    // Read for action rows only. "No Action" is such a row with tag 0, the value that SetCurrent
    // takes as "show no copy".
    int tag;
    const char* key; // categories
};

// clang-format off
const SFixedRow kFixedPart[] = {
    { 0, "No Action", 0, nullptr },
    { 0, nullptr, 0, nullptr },
    { 0, "Device Actions", 0, "DeviceActions" },
    { 1, "Universal Controls", 0, "UniversalAction" },
    { 2, "Request Full Status Update", 300, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Request Energy Update", 301, nullptr },
    { 2, "Reset Energy Usage", 302, nullptr },
    { 1, "Light/Appliance Controls", 0, "LightApplianceAction" },
    { 2, "All Off", 400, nullptr },
    { 2, "All Lights On", 401, nullptr },
    { 2, "All Lights Off", 402, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Turn On", 405, nullptr },
    { 2, "Turn Off", 406, nullptr },
    { 2, "Toggle On/Off", 407, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Set Brightness", 408, nullptr },
    { 2, "Brighten by %", 409, nullptr },
    { 2, "Dim by %", 410, nullptr },
    { 1, "Lock Controls", 0, "LockUnlockAction" },
    { 1, "Sprinkler Controls", 0, "SprinklerAction" },
    { 2, "Run Schedule", 500, nullptr },
    { 2, "Pause Schedule", 501, nullptr },
    { 2, "Resume Schedule", 502, nullptr },
    { 2, "Stop (all zones off & clear schedule)", 503, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Activate Previous Zone", 504, nullptr },
    { 2, "Activate Next Zone", 505, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Turn On Specific Zone", 506, nullptr },
    { 1, "Thermostat Controls", 0, "ThermostatAction" },
    { 2, "Set Heat Setpoint", 600, nullptr },
    { 2, "Increase Heat Setpoint", 601, nullptr },
    { 2, "Decrease Heat Setpoint", 602, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Set Cool Setpoint", 603, nullptr },
    { 2, "Increase Cool Setpoint", 604, nullptr },
    { 2, "Decrease Cool Setpoint", 605, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Set Main Mode", 606, nullptr },
    { 2, "Set Fan Mode", 607, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Get All Status", 608, nullptr },
    { 2, "Get Current Mode", 609, nullptr },
    { 2, "Get Ambient Temperature", 610, nullptr },
    { 2, "Get Humidity", 611, nullptr },
    { 2, "Get Setpoints", 612, nullptr },
    { 2, nullptr, 0, nullptr },
    { 1, "Fan Speed Controls", 0, "SpeedControlAction" },
    { 2, "Set Fan Speed", 700, nullptr },
    { 2, "Increase Fan Speed", 701, nullptr },
    { 2, "Decrease Fan Speed", 702, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Turn Fan On (resume last speed)", 703, nullptr },
    { 2, "Turn Fan Off", 704, nullptr },
    { 2, "Toggle Fan On/Off", 705, nullptr },
    { 2, nullptr, 0, nullptr },
    { 1, "Input/Output Controls", 0, "IOAction" },
    { 2, "Turn On Output", 800, nullptr },
    { 2, "Turn Off Output", 801, nullptr },
    { 2, "Turn Off All Outputs", 802, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Get All Status", 803, nullptr },
    { 2, "Get Binary Outputs Status", 804, nullptr },
    { 2, "Get Binary Inputs Status", 805, nullptr },
    { 2, "Get Analog Inputs Values", 806, nullptr },
    { 2, "Get Sensor Inputs Values", 807, nullptr },
    { 1, nullptr, 0, nullptr },
    { 1, "Brand Specific Controls", 0, "BrandSpecificActions" },
    { 2, "Insteon", 0, "InsteonDeviceAction" },
    { 3, "Beep Device", 303, nullptr },
    { 3, nullptr, 0, nullptr },
    { 3, "Turn On Single KeypadLinc Button", 403, nullptr },
    { 3, "Turn Off Single KeypadLinc Button", 404, nullptr },
    { 0, "Server Actions", 0, "ServerActions" },
    { 1, "Execute Action Group", 2, nullptr },
    { 1, "Remove Delayed Actions", 19, nullptr },
    { 1, "Reset Interface Connections", 13, nullptr },
    { 1, nullptr, 0, nullptr },
    { 1, "Script and File Actions", 0, "ScriptFileAction" },
    { 2, "Execute Script", 3, nullptr },
    { 1, "Log Actions", 0, "LogAction" },
    { 1, "Enable/Disable/Reload Actions", 0, "EnableDisableAction" },
    { 2, "Enable Device", 17, nullptr },
    { 2, "Enable Trigger", 5, nullptr },
    { 2, "Enable Schedule", 7, nullptr },
    { 2, nullptr, 0, nullptr },
    { 2, "Disable Device", 18, nullptr },
    { 2, "Disable Trigger", 6, nullptr },
    { 2, "Disable Schedule", 8, nullptr },
    { 0, "Variable Actions", 0, "VariableActions" },
    { 1, "Modify Variable", 4, nullptr },
    { 0, "Notification Actions", 0, "NotificationActions" },
    { 1, "Send Email", 9, nullptr },
    { 0, nullptr, 0, nullptr },
    { 0, "Z-Wave Actions", 0, "ZWaveActions" },
    { 0, "INSTEON Actions", 0, "InsteonActions" },
    { 1, "Execute INSTEON Scene", 200, nullptr },
    { 0, nullptr, 0, nullptr },
};
// clang-format on

std::unique_ptr<CActionTypeMenuItem> MakeSeparator()
{
    auto item = std::make_unique<CActionTypeMenuItem>();
    item->kind = EKind::kSeparator;
    return item;
}

std::unique_ptr<CActionTypeMenuItem> MakeSubmenu(EKind kind, const CCString& title, const CCString& key)
{
    auto item = std::make_unique<CActionTypeMenuItem>();
    item->kind = kind;
    item->title = title;
    item->key = key;
    item->hasSubmenu = true;
    item->submenuTitle = title;
    return item;
}

// Items live on the heap behind unique_ptr, so the returned reference stays valid while the vector
// grows or shifts. _BuildFixedPart's level list, mSelected and standsFor all depend on that.
CActionTypeMenuItem& Append(CActionTypeMenuItem& menu, std::unique_ptr<CActionTypeMenuItem> item)
{
    item->parent = &menu;
    menu.items.push_back(std::move(item));
    return *menu.items.back();
}

CActionTypeMenuItem& Insert(
    CActionTypeMenuItem& menu, std::size_t index, std::unique_ptr<CActionTypeMenuItem> item)
{
    item->parent = &menu;
    // An index past the end appends.
    index = std::min(index, menu.items.size());
    return **menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

// Splits at dots: "DeviceActions.Dimmers" gives two parts, an empty path gives none. A leading dot
// gives an empty first part, which _MergePlugins treats like an empty path.
std::vector<CCString> SplitPath(const CCString& path)
{
    std::vector<CCString> parts;
    if (path.IsEmpty())
        return parts;
    const std::string text = path.GetStdString();
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        parts.emplace_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// Looks at direct children only, so a submenu with the same key deeper in the tree is not taken
// for this level's.
CActionTypeMenuItem* FindChildWithKey(CActionTypeMenuItem& menu, const CCString& key)
{
    for (const auto& item : menu.items)
        if (item->hasSubmenu && item->key == key)
            return item.get();
    return nullptr;
}

const CActionTypeMenuItem* FindSubmenuIn(const CActionTypeMenuItem& menu, const CCString& key)
{
    for (const auto& item : menu.items) {
        if (!item->hasSubmenu)
            continue;
        // The submenu itself is compared before its children are searched, so of two equal keys on
        // one branch the outer one wins.
        if (item->key == key)
            return item.get();
        if (const CActionTypeMenuItem* found = FindSubmenuIn(*item, key))
            return found;
    }
    return nullptr;
}

const CActionTypeMenuItem* FindIn(
    const CActionTypeMenuItem& menu, int tag, const CCString& pluginId, const CCString& actionId)
{
    for (const auto& item : menu.items) {
        if (item->hasSubmenu) {
            if (const CActionTypeMenuItem* found = FindIn(*item, tag, pluginId, actionId))
                return found;
            continue;
        }
        // The copy at the top carries the same tag, plugin and action as its item and would be met
        // first. Handing it out would give callers a pointer that the next Reset destroys.
        if (item->kind == EKind::kCurrentCopy || item->kind == EKind::kMissing || item->IsSeparator())
            continue;
        // Plugin actions share one tag, so only the two ids tell them apart. For other kinds the
        // tag is enough; tag 0 yields "No Action", as submenus and separators have been passed
        // over by now.
        if (tag == kTag_Plugin) {
            if (item->tag == kTag_Plugin && item->plugin && item->action
                && item->plugin->pluginId() == pluginId && item->action->actionId == actionId)
                return item.get();
        } else if (item->tag == tag && !item->title.IsEmpty()) {
            return item.get();
        }
    }
    return nullptr;
}

// "<title> (<submenu>)".
CCString CopyTitle(const CActionTypeMenuItem& item)
{
    // "All Off" from the light submenu becomes "All Off (Light/Appliance Controls)", which tells
    // it from equal titles elsewhere, such as the two "Get All Status" items.
    const CCString holder = item.parent ? item.parent->submenuTitle : CCString();
    return CCString((item.title.GetStdString() + " (" + holder.GetStdString() + ")").c_str());
}

} // namespace

bool CActionTypeMenuItem::IsEnabled() const
{
    switch (kind) {
    case EKind::kPluginAction:
        return plugin && plugin->enabled();
    case EKind::kCurrentCopy:
        // Asks the original item, so that both rows show the same state.
        return standsFor && standsFor->IsEnabled();
    case EKind::kMissing:
        return false;
    default:
        return true;
    }
}

// ---- building ----------------------------------------------------------------------------------------

const CCString& CActionTypeMenu::ZWavePluginId()
{
    // Built on the first call and kept from then on, so the returned reference stays valid for
    // callers.
    static const CCString id("com.halvernsystems.orvaneplugin.zwave");
    return id;
}

const CCString& CActionTypeMenu::InsteonCommandsPluginId()
{
    // Only this plugin's actions whose path starts with "InsteonActions" are redirected; its
    // others are placed like any plugin's.
    static const CCString id("com.halvernsystems.orvaneplugin.InsteonCommands");
    return id;
}

const CCString& CActionTypeMenu::VirtualDevicePluginId()
{
    // This plugin's new submenus are inserted behind the input/output controls instead of being
    // appended, and its device group asks for no separator.
    static const CCString id("com.halvernsystems.orvaneplugin.devicecollection");
    return id;
}

CActionTypeMenu::CActionTypeMenu(const std::vector<std::shared_ptr<OrvanePlugin>>& plugins)
{
    mRoot.kind = EKind::kCategory;
    mRoot.hasSubmenu = true;
    _BuildFixedPart();
    _MergePlugins(plugins);
    // The table ends in a top-level separator. If no plugin appended a submenu below it, it would
    // be the last row of the menu, so it is dropped.
    if (!mRoot.items.empty() && mRoot.items.back()->IsSeparator())
        mRoot.items.pop_back();
    mSelected = mRoot.items.front().get();
}

CActionTypeMenu::~CActionTypeMenu() = default;

void CActionTypeMenu::_BuildFixedPart()
{
    // The menus open at each depth: entry 0 is the root, and the last entry receives the next row.
    std::vector<CActionTypeMenuItem*> levels { &mRoot };
    for (const SFixedRow& row : kFixedPart) {
        // Cuts the list back to the row's depth. Below "Insteon" at depth 2 it holds the root,
        // Device Actions, Brand Specific Controls and Insteon, which the depth 3 rows keep;
        // "Server Actions" at depth 0 shrinks it to the root alone.
        levels.resize(static_cast<std::size_t>(row.depth) + 1);
        CActionTypeMenuItem& menu = *levels.back();
        if (!row.title) {
            Append(menu, MakeSeparator());
            continue;
        }
        if (row.key) {
            CActionTypeMenuItem& submenu
                = Append(menu, MakeSubmenu(EKind::kCategory, CCString(row.title), CCString(row.key)));
            // Z-Wave Actions stays hidden until _MergePlugins places an action of the Z-Wave
            // plugin in it.
            submenu.hidden = CCString(row.key) == CCString("ZWaveActions");
            levels.push_back(&submenu);
            continue;
        }
        auto item = std::make_unique<CActionTypeMenuItem>();
        item->title = CCString(row.title);
        item->tag = row.tag;
        Append(menu, std::move(item));
    }
}

CActionTypeMenuItem& CActionTypeMenu::_PluginDeviceSeparator()
{
    // The submenu comes from the fixed table, so this may run only after _BuildFixedPart.
    CActionTypeMenuItem& devices = *FindChildWithKey(mRoot, kDeviceActions);
    for (const auto& item : devices.items)
        if (item->IsSeparator() && item->tag == -1)
            return *item;
    auto separator = MakeSeparator();
    // The mark that the search above looks for. Separators from the table or from plugin labels
    // have tag 0, so they are not mistaken for this one, and repeated calls find it instead of
    // appending another.
    separator->tag = -1;
    mFirstDeviceGroup = false;
    return Append(devices, std::move(separator));
}

void CActionTypeMenu::_MergePlugins(const std::vector<std::shared_ptr<OrvanePlugin>>& plugins)
{
    for (const std::shared_ptr<OrvanePlugin>& plugin : plugins) {
        if (!plugin)
            continue;
        const CCString shortName = plugin->pluginShortName();
        const CCString ownActions((shortName.GetStdString() + " Actions").c_str());
        for (const std::shared_ptr<OrvanePluginAction>& action : plugin->actionsList()) {
            if (!action)
                continue;
            const CCString& uiPath = action->uiPath;
            if (uiPath == CCString("hidden"))
                continue;
            std::vector<CCString> path = SplitPath(uiPath);
            // Keeps the first part as the plugin gave it; the tests below need it after path has
            // had components inserted.
            const CCString first = path.empty() ? CCString() : path.front();
            if (first.IsEmpty()) {
                // Without a usable first part the whole path is dropped. An absolute one gets the
                // plugin's own submenu here, a relative one gets it from the insert below, so both
                // end up in "<short name> Actions".
                path.clear();
                if (action->pathIsAbsolute)
                    path.push_back(ownActions);
            }
            if (!action->pathIsAbsolute) {
                // A relative path normally goes below the plugin's own submenu: "Tools" becomes
                // "<short name> Actions" / "Tools". Excepted are paths that start with
                // "DeviceActions" and the exact path "NotificationActions", whose actions go
                // straight into the built-in submenu.
                if (uiPath != kDeviceActions && uiPath != kNotificationActions && first != kDeviceActions) {
                    path.insert(path.begin(), ownActions);
                } else if (first == kDeviceActions) {
                    const CCString group = plugin->pluginId() == VirtualDevicePluginId()
                        ? CCString("Virtual Device Controls")
                        : CCString((shortName.GetStdString() + " Controls").c_str());
                    // The separator has to be in place before _AddAction appends the first plugin
                    // group, or the group would stand above it.
                    if (plugin->pluginId() != VirtualDevicePluginId() && mFirstDeviceGroup)
                        _PluginDeviceSeparator();
                    // The group goes in as the second component: "DeviceActions.Dimmers" becomes
                    // "DeviceActions" / "<short name> Controls" / "Dimmers".
                    path.insert(path.begin() + 1, group);
                } else if (uiPath == kNotificationActions && action->actionLabel == kPluginSeparatorLabel) {
                    // Plugins share Notification Actions without groups of their own, so their
                    // separators are left out there.
                    continue;
                }
            }
            CActionTypeMenuItem* start = &mRoot;
            if (plugin->isInterface() && plugin->pluginId() == ZWavePluginId()) {
                // The walk starts inside the built-in submenu, so the first component, which would
                // name a top-level submenu, is taken off below. A relative empty path holds just
                // "<short name> Actions" at this point, and its action lands directly in Z-Wave
                // Actions.
                start = FindChildWithKey(mRoot, CCString("ZWaveActions"));
                start->hidden = false;
                if (!path.empty())
                    path.erase(path.begin());
            } else if (plugin->isInterface() && plugin->pluginId() == InsteonCommandsPluginId()
                && first == CCString("InsteonActions")) {
                // An absolute "InsteonActions.Scenes" leaves "Scenes", which is then found or made
                // below the built-in submenu.
                start = FindChildWithKey(mRoot, CCString("InsteonActions"));
                if (!path.empty())
                    path.erase(path.begin());
            }
            _AddAction(action, plugin, *start, path);
        }
    }
}

// Walks down from the given menu one component at a time and makes the submenus that are missing,
// then appends the leaf. Components are matched by key, so an absolute "ServerActions" adds to the
// built-in submenu, and plugins with equal paths share one. The path is used up on return.
void CActionTypeMenu::_AddAction(const std::shared_ptr<OrvanePluginAction>& action,
    const std::shared_ptr<OrvanePlugin>& plugin, CActionTypeMenuItem& menu, std::vector<CCString>& path)
{
    CActionTypeMenuItem* current = &menu;
    while (!path.empty()) {
        // A copy, since the erase below moves the elements of path while still comparing with this
        // value.
        const CCString component = path.front();
        CActionTypeMenuItem* next = FindChildWithKey(*current, component);
        if (!next) {
            auto item = MakeSubmenu(EKind::kPluginPath, component, component);
            if (plugin->pluginId() == VirtualDevicePluginId()) {
                // The place right behind the input/output controls. In Device Actions these have
                // index 6, so the new submenu gets index 7, ahead of the separator and the brand
                // specific controls.
                std::size_t index = 0;
                for (std::size_t i = 0; i < current->items.size(); ++i)
                    if (current->items[i]->hasSubmenu && current->items[i]->key == CCString("IOAction"))
                        index = i + 1;
                next = &Insert(*current, index, std::move(item));
            } else {
                next = &Append(*current, std::move(item));
            }
        }
        // Takes the component off the path, together with any later one equal to it.
        path.erase(std::remove(path.begin(), path.end(), component), path.end());
        current = next;
    }
    std::unique_ptr<CActionTypeMenuItem> leaf;
    if (action->actionLabel == kPluginSeparatorLabel) {
        leaf = MakeSeparator();
    } else {
        leaf = std::make_unique<CActionTypeMenuItem>();
        leaf->kind = EKind::kPluginAction;
        leaf->title = action->actionLabel;
        leaf->tag = kTag_Plugin;
        leaf->plugin = plugin;
        leaf->action = action;
    }
    // Reached by an absolute path of just "DeviceActions"; a relative one has had the plugin's
    // group added and ends one level lower.
    if (current->submenuTitle == kDeviceActionsTitle) {
        // A leaf right in Device Actions goes below the plugins' separator,
        // with the plugins' device controls, never among the built-in kinds.
        _PluginDeviceSeparator();
    }
    Append(*current, std::move(leaf));
}

// ---- looking up ------------------------------------------------------------------------------------

const CActionTypeMenuItem* CActionTypeMenu::FindSubmenu(const CCString& key) const
{
    return FindSubmenuIn(mRoot, key);
}

const CActionTypeMenuItem* CActionTypeMenu::FindItem(
    int tag, const CCString& pluginId, const CCString& actionId) const
{
    return FindIn(mRoot, tag, pluginId, actionId);
}

const CActionTypeMenuItem* CActionTypeMenu::FindItemForStep(const ActionStepPanelModel& model) const
{
    const int tag = model.actionTypeTag();
    if (tag != kTag_Plugin)
        return FindItem(tag, CCString(), CCString());
    // A plugin step whose plugin or action is not known has no item; SetMissing can show that
    // state.
    if (!model.currentPlugin() || !model.currentPluginAction())
        return nullptr;
    return FindItem(tag, model.currentPlugin()->pluginId(), model.currentPluginAction()->actionId);
}

// ---- the current choice ----------------------------------------------------------------------------

void CActionTypeMenu::Reset()
{
    if (mRoot.items.empty())
        return;
    // Covers the case without a copy or missing item, where the first item is already "No Action".
    mSelected = mRoot.items.front().get();
    CActionTypeMenuItem& top = *mRoot.items.front();
    if (top.kind != EKind::kCurrentCopy && top.kind != EKind::kMissing)
        return;
    // The item outlives its copy, so its check mark has to be cleared before the copy, which holds
    // the only link to it here, is destroyed. The missing item stands for nothing. The cast is
    // sound because the items belong to this non-const tree.
    if (top.standsFor)
        const_cast<CActionTypeMenuItem*>(top.standsFor)->checked = false;
    mRoot.items.erase(mRoot.items.begin());
    // SetCurrent and SetMissing insert their item together with a separator, so the two leave
    // together.
    if (!mRoot.items.empty() && mRoot.items.front()->IsSeparator())
        mRoot.items.erase(mRoot.items.begin());
    // Set again because the pointer taken above was to the item just destroyed.
    mSelected = mRoot.items.front().get();
}

// The item must be one that stays in the tree, not the copy or the missing item: Reset destroys
// those before the pointer is read. Null leaves "No Action" selected.
void CActionTypeMenu::SetCurrent(const CActionTypeMenuItem* item)
{
    Reset();
    if (!item)
        return;
    // "No Action" is itself the first item, so a copy above it would only repeat it.
    if (item->tag == 0) {
        mSelected = item;
        return;
    }
    auto copy = std::make_unique<CActionTypeMenuItem>();
    copy->kind = EKind::kCurrentCopy;
    copy->title = CopyTitle(*item);
    copy->tag = item->tag;
    copy->plugin = item->plugin;
    copy->action = item->action;
    copy->standsFor = item;
    const_cast<CActionTypeMenuItem*>(item)->checked = true;
    // Both go in at index 0, the separator first, which gives copy, separator, "No Action".
    Insert(mRoot, 0, MakeSeparator());
    mSelected = &Insert(mRoot, 0, std::move(copy));
}

void CActionTypeMenu::SetMissing(const ActionStepPanelModel& model)
{
    LogErrorF("Action couldn't be found - the plugin supplying the action may be disabled or missing.");
    Reset();
    Insert(mRoot, 0, MakeSeparator());
    auto missing = std::make_unique<CActionTypeMenuItem>();
    missing->kind = EKind::kMissing;
    missing->tag = kTag_Plugin;
    if (model.currentPlugin()) {
        CCString name;
        // If the name can't be had, the exception is logged and the title begins with an empty
        // name, so the missing item still appears.
        try {
            name = model.currentPluginActionName();
        } catch (...) {
            LogCurrentException(CCString("_setMissingPluginActionItem"));
        }
        missing->title = CCString((name.GetStdString() + " (Plugin "
            + model.currentPlugin()->pluginShortName().GetStdString() + " Not Running)")
                                      .c_str());
    } else {
        missing->title = CCString("Action Not Found");
    }
    mSelected = &Insert(mRoot, 0, std::move(missing));
}

// SetCurrent runs first, so the item must not be the copy or the missing item. With userChanged
// false, as when showing an existing step, the step's class and configured flag stay as they are.
bool CActionTypeMenu::ApplyItem(
    const CActionTypeMenuItem* item, ActionStepPanelModel& model, bool userChanged)
{
    if (!item)
        return false;
    SetCurrent(item);
    model.setActionTypeTag(item->tag);
    CActionWrapper* step = model.step();
    // Without a step the menu and the model's tag have still been updated; there is just nothing
    // to configure.
    if (!step)
        return false;
    if (item->tag != kTag_Plugin) {
        // A built-in kind counts as configured as soon as it is chosen.
        if (userChanged)
            step->SetConfigured(true);
        return false;
    }
    if (userChanged && item->plugin && item->action) {
        step->SetClassFromTypeId(item->plugin->pluginId(), item->action->actionId);
        // An action without a settings dialog has nothing left to set, so it is configured at
        // once. One with a dialog starts unconfigured, which is what lets the return below ask for
        // the dialog.
        step->SetConfigured(!item->action->configUiExists);
    }
    model.setCurrentPlugin(item->plugin);
    model.setCurrentPluginAction(item->action);
    // Can also be true without a user's choice, if the step shown was never configured.
    return model.shouldEnablePluginEditButton() && item->action && item->action->configUiExists
        && !step->GetConfigured();
}

// ---- the button ---------------------------------------------------------------------------------------

CActionTypeMenuButton::CActionTypeMenuButton(QWidget* parent)
    : QToolButton(parent)
    , mMenu(new QMenu(this))
{
    // A click opens the menu directly; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMenu(mMenu);
    setAccessibleName(QStringLiteral("Type"));
}

CActionTypeMenuButton::~CActionTypeMenuButton() = default;

void CActionTypeMenuButton::SetMenuTree(const CActionTypeMenu* tree)
{
    mTree = tree;
    // The raw pointer can't show that the tree is gone, so its life token is kept beside it. For
    // null the empty token counts as expired.
    mTreeLife = tree ? tree->Life() : std::weak_ptr<const void>();
    Refresh();
}

void CActionTypeMenuButton::Refresh()
{
    // The watches belong to the old menu's actions; _Fill adds new ones.
    mPluginWatches.clear();
    // Deleting the context object makes Qt drop the connections made with it, so the old menu's
    // actions no longer emit the signal. On the first call it is null and the delete does nothing.
    delete mItemContext;
    mItemContext = new QObject(this);
    // A new menu each time: the old one (and its submenus) may be the one
    // whose item the user just chose. Without a tree an open menu closes.
    QMenu* old = mMenu;
    mMenu = new QMenu(this);
    setMenu(mMenu);
    if (!mTree || mTreeLife.expired()) {
        mTree = nullptr;
        // The search is recursive, so open submenus at any depth are hidden, not just the top one.
        for (QMenu* open : old->findChildren<QMenu*>())
            open->hide();
        old->hide();
    }
    // Deferred to the event loop, because a choice that leads here is still running inside the old
    // menu's triggered signal.
    old->deleteLater();
    if (!mTree) {
        setText(QString());
        return;
    }
    _Fill(mMenu, mTree->Root());
    const CActionTypeMenuItem* selected = mTree->Selected();
    setText(selected ? EscapeMenuTitle(ToQString(selected->title)) : QString());
}

void CActionTypeMenuButton::_Fill(QMenu* menu, const CActionTypeMenuItem& submenu)
{
    menu->setTitle(EscapeMenuTitle(ToQString(submenu.submenuTitle)));
    for (const auto& entry : submenu.items) {
        const CActionTypeMenuItem* item = entry.get();
        if (item->IsSeparator()) {
            menu->addSeparator()->setVisible(!item->hidden);
            continue;
        }
        if (item->hasSubmenu) {
            QMenu* child = menu->addMenu(EscapeMenuTitle(ToQString(item->title)));
            _Fill(child, *item);
            child->setTitle(EscapeMenuTitle(ToQString(item->title)));
            // A submenu is hidden through the action that represents it in its parent menu.
            child->menuAction()->setVisible(!item->hidden);
            continue;
        }
        QAction* action = menu->addAction(EscapeMenuTitle(ToQString(item->title)));
        action->setData(item->tag);
        // Only the chosen item is made checkable, so the others have no check state a click could
        // toggle.
        action->setCheckable(item->checked);
        action->setChecked(item->checked);
        action->setEnabled(item->IsEnabled());
        if (item->kind == CActionTypeMenuItem::EKind::kPluginAction
            || item->kind == CActionTypeMenuItem::EKind::kCurrentCopy) {
            // A copy goes with the next choice; the item it stands for stays.
            const CActionTypeMenuItem* source
                = item->kind == CActionTypeMenuItem::EKind::kCurrentCopy ? item->standsFor : item;
            if (item->plugin && source) {
                // The watch may fire after the action or the tree is gone. The guarded pointer
                // becomes null with the action, and the token covers source, which points into the
                // tree.
                QPointer<QAction> guard(action);
                const std::weak_ptr<const void> life = mTreeLife;
                mPluginWatches.push_back(
                    item->plugin->Observe(std::string("enabled"), [guard, source, life](const std::string&) {
                        if (guard && !life.expired())
                            guard->setEnabled(source->IsEnabled());
                    }));
            }
        }
        // These two already show the current choice, and SetCurrent would destroy them while they
        // were being applied. They get no connection, so clicking them changes nothing.
        if (item->kind == CActionTypeMenuItem::EKind::kCurrentCopy
            || item->kind == CActionTypeMenuItem::EKind::kMissing)
            continue;
        const std::weak_ptr<const void> life = mTreeLife;
        connect(action, &QAction::triggered, mItemContext, [this, item, life] {
            // The item pointer is valid only while the tree lives, and the menu may still be open
            // after that.
            if (!life.expired())
                emit typeMenuChangedByUser(item);
        });
    }
}
