// The plugin's own menu: enable, reload and debug items, its preferences and
// help, the plugin's menu items and its scripts.

#include "plugins/PluginModel.h"
#include "plugins/PluginSupport.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/Keys.h"
#include "client/PluginStatus.h"
#include "client/PrefClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "platform/Desktop.h"

#include <algorithm>

namespace {

// Ties each item built by pluginMenu to its case in pluginMenuHandler, so a new tag needs both.
// The plugin's own items share kTagMenuItem and are told apart by their options; script items
// carry none of these tags.
enum : std::int32_t {
    kTagEnable = 0,
    kTagEnableInDebugger = 1,
    kTagEnableInShell = 2,
    kTagReload = 3,
    kTagReloadInDebugger = 4,
    kTagReloadInShell = 5,
    kTagConfigure = 6,
    kTagHelp = 10,
    kTagMenuItem = 11,
    kTagMenuSeparator = 12,
};

// Sent by the two Interactive Shell items in place of the "PluginDebugMode" preference.
constexpr std::uint16_t kShellDebugMode = 200;

// A missing key and an empty text look the same to the caller. The result refers into the
// dictionary or to the static empty string, so it must not outlive the dictionary or a change of
// that entry.
const CCString& _Entry(const TPluginStringDict& item, const char* key)
{
    static const CCString kEmpty;
    const auto it = item.find(CCString(key));
    return it == item.end() ? kEmpty : it->second;
}

// Keeps the low 16 bits because the command carries the mode as an unsigned short: 65537 becomes
// 1. It is read when the item is chosen, so a changed preference counts without a new menu.
std::uint16_t _PluginDebugMode()
{
    return static_cast<std::uint16_t>(
        CAppCore::GetPrefClient()->GetPrefInteger(CCString("PluginDebugMode")) & 0xFFFF);
}

} // namespace

// The raw text is kept beside the escaped title because the handler passes the text, not the
// title, to the dialog runner.
CMenuItemModel OrvanePlugin::_MenuItem(const CCString& text, std::int32_t tag)
{
    CMenuItemModel item;
    item.text = text;
    item.title = EscapeMenuTitle(text);
    item.tag = tag;
    item.enabled = true;
    // The item holds no ownership, so an open menu does not keep a removed plugin alive; choosing
    // an item after that does nothing. A model not owned by a shared_ptr gives an empty reference
    // here, and its items would do nothing either.
    std::weak_ptr<OrvanePlugin> self = weak_from_this();
    item.perform = [self](const CMenuItemModel& chosen) {
        if (const std::shared_ptr<OrvanePlugin> plugin = self.lock())
            plugin->pluginMenuHandler(chosen);
    };
    return item;
}

// Sections come in a fixed order: enabling, debugging, configuration and help, the plugin's items,
// scripts. Each later section adds its own leading separator only when it has something to show.
CMenuModel OrvanePlugin::pluginMenu(CPluginStatusPrefs* prefs)
{
    CMenuModel menu(EscapeMenuTitle(mPluginName));
    menu.AddItem(_MenuItem(CCString(mEnabled ? "Disable" : "Enable"), kTagEnable));
    if (mEnabled)
        menu.AddItem(_MenuItem(CCString("Reload"), kTagReload));

    // Only a plugin that may be debugged needs the server's preference.
    bool debugging = false;
    if (mDebuggingAllowed) {
        if (prefs != nullptr) {
            debugging = prefs->EnableDebuggingUI();
        } else {
            // A failed read is logged and leaves the debug items out; the rest of the menu is
            // still built.
            try {
                debugging = CAppCore::GetPrefClient()->GetPrefBool(CCString("EnableDebuggingUI"));
            } catch (...) {
                LogCurrentException(CCString("_readEnableDebuggingUI"));
            }
        }
    }
    if (debugging) {
        if (mEnabled) {
            menu.AddItem(_MenuItem(CCString("Reload in Debugger"), kTagReloadInDebugger));
            menu.AddItem(_MenuItem(CCString("Reload in Interactive Shell"), kTagReloadInShell));
        } else {
            menu.AddItem(_MenuItem(CCString("Enable in Debugger"), kTagEnableInDebugger));
            menu.AddItem(_MenuItem(CCString("Enable in Interactive Shell"), kTagEnableInShell));
        }
    }

    // Configuring needs a running plugin, not merely an enabled one as in canEditPrefs. Help needs
    // only an address, so it stays available for a disabled plugin, and both share one separator.
    const bool configure = mRunning && mConfigUiExists;
    if (configure || !mSupportURL.IsEmpty())
        menu.AddSeparator();
    if (configure)
        menu.AddItem(_MenuItem(CCString("Configure..."), kTagConfigure));
    if (!mSupportURL.IsEmpty()) {
        CCString title;
        // An interface named Foo gives "Help with Foo..."; any other plugin named Foo at version
        // 1.2 gives "About Foo v1.2...".
        if (mIsInterface)
            title = mPluginId == CCString(kPluginIdZwave)
                ? CCString("Help with Z-Wave networks...")
                : CCString("Help with ") + mPluginName + CCString("...");
        else
            title = CCString("About ") + mPluginName + CCString(" v") + mPluginVersion + CCString("...");
        menu.AddItem(_MenuItem(title, kTagHelp));
    }

    if (mRunning && !mMenuItemsList.empty()) {
        menu.AddSeparator();
        for (const TPluginStringDict& entry : mMenuItemsList) {
            const CCString& name = _Entry(entry, "Name");
            // An entry without a name is the plugin's way to ask for a separator. Entries that
            // setMenuItemsXmlList could not read as dictionaries are empty and end up here too.
            if (name.IsEmpty()) {
                menu.AddSeparator(kTagMenuSeparator);
                continue;
            }
            // Optional keys are stored only when they have text, because pluginMenuHandler picks
            // the dialog by the presence of "ConfigUIRawXml". Storing an empty one would send
            // every item to the dialog runner.
            TPluginStringDict options;
            options[CCString("MenuId")] = _Entry(entry, "Id");
            const CCString& method = _Entry(entry, "CallbackMethod");
            if (!method.IsEmpty())
                options[CCString("MethodName")] = method;
            const CCString& buttonTitle = _Entry(entry, "ButtonTitle");
            if (!buttonTitle.IsEmpty())
                options[CCString("ButtonTitle")] = buttonTitle;
            // Servers send the key empty when an item has no dialog.
            const bool hasDialog = !_Entry(entry, "ConfigUIRawXml").IsEmpty();
            if (hasDialog)
                options[CCString("ConfigUIRawXml")] = _Entry(entry, "ConfigUIRawXml");
            // The exception leaves pluginMenu, so one malformed entry costs the caller the whole
            // menu, not just that item.
            if (method.IsEmpty() && !hasDialog)
                throwExceptionWithName(CCString("MenuItems.xml"),
                    CCString("You must supply a single CallbackMethod element or a ConfigUI element in all "
                             "MenuItem "
                             "elements."));
            CMenuItemModel item = _MenuItem(name, kTagMenuItem);
            item.options = std::move(options);
            menu.AddItem(std::move(item));
        }
    }

    if (mRunning && !mPluginMenuScripts.empty()) {
        menu.AddSeparator();
        std::vector<std::pair<CCString, CCString>> scripts(
            mPluginMenuScripts.begin(), mPluginMenuScripts.end());
        // Sorts for display, apart from the map's own order; titles that compare equal here keep
        // the map's order, so the menu comes out the same each time.
        std::stable_sort(scripts.begin(), scripts.end(),
            [](const auto& a, const auto& b) { return a.first.Compare(b.first, false) < 0; });
        std::weak_ptr<OrvanePlugin> self = weak_from_this();
        for (const auto& [title, alias] : scripts) {
            CMenuItemModel item;
            item.text = title;
            item.title = EscapeMenuTitle(title);
            item.alias = alias;
            // Script items bypass pluginMenuHandler: the alias set above is all that runScript
            // needs.
            item.perform = [self](const CMenuItemModel& chosen) {
                if (const std::shared_ptr<OrvanePlugin> plugin = self.lock())
                    plugin->runScript(chosen);
            };
            menu.AddItem(std::move(item));
        }
    }
    return menu;
}

// Errors from sending, reading the preference or running a dialog end here in the log and do not
// reach the menu code.
void OrvanePlugin::pluginMenuHandler(const CMenuItemModel& item)
{
    try {
        switch (item.tag) {
        case kTagEnable:
            // Takes the opposite of the state held when the item is chosen, not when the menu was
            // built.
            sendEnableStates(!mEnabled, 0, false);
            break;
        case kTagEnableInDebugger:
            sendEnableStates(true, _PluginDebugMode(), false);
            break;
        case kTagEnableInShell:
            sendEnableStates(true, kShellDebugMode, false);
            break;
        case kTagReload:
            // Reload sends "enabled" for a plugin that is already enabled; the last argument is
            // what asks for the restart.
            sendEnableStates(true, 0, true);
            break;
        case kTagReloadInDebugger:
            sendEnableStates(true, _PluginDebugMode(), true);
            break;
        case kTagReloadInShell:
            sendEnableStates(true, kShellDebugMode, true);
            break;
        case kTagConfigure:
            // Tested again because the plugin may have stopped while the menu was open.
            if (mRunning && mConfigUiExists)
                runConfigDialog();
            break;
        case kTagHelp:
            OpenPluginSupportURL(mPluginName, mSupportURL);
            break;
        case kTagMenuItem: {
            const CCString& menuId = _Entry(item.options, "MenuId");
            // A dialog wins when the item has both a dialog and a callback; the options handed
            // over still hold "MethodName" for the runner.
            if (item.options.count(CCString("ConfigUIRawXml")) != 0)
                GetPluginDialogRunner().runDialogForMenuAction(*this, menuId, item.text, item.options);
            else
                CAppCore::SendPluginCommand(
                    mPluginId, "MenuAction", _Entry(item.options, "MethodName"), false, 10);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        LogCurrentException(CCString("pluginMenuHandler"));
    }
}

void OrvanePlugin::runScript(const CMenuItemModel& item)
{
    try {
        CAppCore::SendCommand("ExecuteScriptFile", item.alias, false, 10);
    } catch (...) {
        LogCurrentException(CCString("runScript"));
    }
}

void OpenPluginSupportURL(const CCString& pluginName, const CCString& url)
{
    // The address is the plugin's: only a web page is opened.
    if (IsOpenableWebURL(url)) {
        OpenURL(url);
        return;
    }
    LogMessage(CCString("not opening the support address of ") + pluginName
        + CCString(": not an http or https address"));
    // The user is told as well as the log, since otherwise choosing the item would seem to do
    // nothing.
    PostAlertKeyWith(CCString(kStrErrPluginSupportURLNotWeb), pluginName, url);
}
