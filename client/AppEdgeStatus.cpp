// The plugin and interface status display of the application edge: the
// server's reports become the plugin and interface models, the Extensions,
// Interfaces and Help menus, the rows of plugin devices and triggers, and the
// one-line interface summary.

#include "client/AppEdge.h"

#include "client/AppCore.h"
#include "client/DatabaseClient.h"
#include "client/PluginStatus.h"
#include "client/PluginStatusSink.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <memory>

namespace {

const CCString kContextPluginStatus("UpdatePluginStatusUI");
const CCString kContextInterfaceStatus("UpdateInterfaceStatusUI");
const CCString kEmailLogItem("Email Log...");

} // namespace

// Runs in three stages: an optional reset and fetch, a check that a database client exists, then
// one pass per entry that applies the record through _ApplyPlugin and refreshes the matching rows
// through _RefreshPluginElems. An empty list ends after the reset, so no row is refreshed.
void CAppEdge::UpdatePluginStatusUI(const CXmlVector* list, bool resetAll)
{
    IAppShell& shell = _Shell();
    IPluginStatusSink* sink = GetPluginStatusSink();
    // A null list resets even when resetAll is false. The reset comes before the core is looked
    // up, so if the fetch fails, the plugin list and the Extensions menu are already empty.
    if (list == nullptr || resetAll) {
        if (sink)
            sink->ResetPluginList();
        shell.ResetExtensionsMenu();
    }
    if (list == nullptr) {
        CAppCore* core = CAppCore::GetInstance();
        if (core == nullptr)
            ThrowError(kUnexpectedNullError);
        core->GetPluginStatusList(mFetchedPluginList);
        list = &mFetchedPluginList;
    }
    // The result is dropped on purpose: the call is here to fail when the client is not
    // synchronised, before any entry is applied and even when the list is empty.
    CAppCore::GetDatabaseClient();
    if (list->IsEmpty())
        return;

    // The entries are read from a copy: applying one may run code that
    // replaces the list the caller handed over.
    const CXmlVector entries(*list);
    const std::size_t count = entries.GetSize();
    // "PluginInfo" and "EnableDebuggingUI" are read at most once for the whole list.
    CPluginStatusPrefs prefs;
    for (std::size_t index = 0; index < count; ++index) {
        // Declared outside the try so that a record failing after its id was read still gets its
        // rows refreshed. If the failure came earlier, the id stays empty and matches no row.
        CCString pluginId;
        try {
            const CPlugin plugin(entries[static_cast<std::int64_t>(index)]);
            pluginId = plugin.GetPluginId();
            if (sink)
                _ApplyPlugin(*sink, plugin, prefs);
        } catch (...) {
            LogCurrentException(kContextPluginStatus);
        }
        // On a reset only the last entry widens the refresh to every plugin. With three entries,
        // indexes 0 and 1 refresh their own rows and index 2 refreshes all of them, including rows
        // whose plugin the list does not mention.
        _RefreshPluginElems(pluginId, resetAll && index + 1 == count);
    }
}

void CAppEdge::_ApplyPlugin(IPluginStatusSink& sink, const CPlugin& plugin, CPluginStatusPrefs& prefs)
{
    IAppShell& shell = _Shell();
    const CCString& pluginId = plugin.GetPluginId();
    CCString previousName;
    // Must run before ApplyPluginRecord: the old menu item is found by the name the sink held
    // until now, which the new record may change.
    if (sink.FindPluginName(pluginId, previousName)) {
        shell.RemoveExtensionsMenuItemNamed(EscapeMenuTitle(previousName));
        if (pluginId == CCString(kPluginIdActionCollection))
            shell.RemoveItemFromHelpMenuNamed(kEmailLogItem);
    }
    const IPluginStatusSink::SApplied applied = sink.ApplyPluginRecord(plugin, prefs);
    if (applied.listsUpdated)
        shell.PostPluginListsUpdated(pluginId);
    // The old menu item is already gone by now, so returning here leaves the plugin without one.
    if (!applied.available) {
        sink.SetPluginListed(pluginId, false);
        return;
    }
    CMenuModel menu = sink.BuildPluginMenu(pluginId, prefs);
    if (applied.isInterface) {
        shell.AddMenuToInterfacesMenu(menu, pluginId);
    } else if (pluginId == CCString(kPluginIdActionCollection)) {
        CMenuItemModel item;
        // For this plugin only the one item is taken out of the built menu and put in the Help
        // menu; the rest of the menu is not shown.
        if (menu.TakeItem(kEmailLogItem, item))
            shell.AddItemToHelpMenu(item);
    } else {
        shell.AddMenuToExtensionsMenu(menu, menu.GetTitle());
    }
    sink.SetPluginListed(pluginId, true);
    if (applied.isInterface)
        UpdateInterfaceNameUI();
}

void CAppEdge::_RefreshPluginElems(const CCString& pluginId, bool everyPlugin)
{
    CDatabaseClientBase* database = CAppCore::GetDatabaseClient();
    IAppShell& shell = _Shell();
    const IPluginStatusSink* sink = GetPluginStatusSink();
    // Makes one visitor per list model. listModel is captured by value because it is a parameter
    // of the outer lambda and is gone once that returns; the other captures are references, so a
    // visitor must not outlive this call.
    const auto refresh = [&](EListModel listModel) {
        return [&, listModel](const CCString& elemName, const CCString& elemPluginId) {
            // Elements without a plugin id are skipped even when every plugin is being refreshed.
            if (elemPluginId.IsEmpty() || (!everyPlugin && elemPluginId != pluginId))
                return;
            // Without a sink the three states stay false and are still sent to the row.
            bool running = false;
            bool enabled = false;
            bool isInterface = false;
            if (sink)
                sink->GetPluginStatesForUi(elemPluginId, running, enabled, isInterface);
            shell.PluginStatesChangedForItem(listModel, elemName, running, enabled, isInterface);
        };
    };
    database->VisitPluginDevices(refresh(EListModel::kDevices));
    database->VisitPluginTriggers(refresh(EListModel::kTriggers));
}

void CAppEdge::UpdateInterfaceStatusUI(const CXmlVector* list)
{
    IAppShell& shell = _Shell();
    // Holds its own copy in both cases, so the loop does not depend on the caller's list staying
    // unchanged while entries are applied.
    CXmlVector entries(CCString("Data"));
    if (list == nullptr) {
        CAppCore* core = CAppCore::GetInstance();
        if (core == nullptr)
            ThrowError(kUnexpectedNullError);
        entries = core->GetInterfaceStatusList(true);
    } else {
        entries = *list;
    }
    for (const CXmlContainer& entry : entries) {
        try {
            const CInterfaceStatus status(entry);
            if (IPluginStatusSink* sink = GetPluginStatusSink())
                sink->ApplyInterfaceStatus(status);
        } catch (...) {
            LogCurrentException(kContextInterfaceStatus);
        }
    }
    // Reached for an empty list and after failed entries too, so the shell and the summary follow
    // whatever state the sink now holds.
    shell.InterfaceEnabledChanged();
    UpdateInterfaceNameUI();
}

void CAppEdge::UpdateInterfaceNameUI()
{
    CStyledText text;
    int added = 0;
    const auto add = [&](const CCString& name, bool connected) {
        if (name.IsEmpty())
            return;
        // Tests the names added so far, not the position in the list, so a skipped empty name
        // leaves no stray separator: "A", "" and "B" give "A, B".
        if (added > 0)
            text.Append(CCString(", "), ETextStyle::kNormal);
        text.Append(name, connected ? ETextStyle::kConnected : ETextStyle::kDisconnected);
        ++added;
    };
    if (const IPluginStatusSink* sink = GetPluginStatusSink()) {
        for (const IPluginStatusSink::SInterfaceShown& shown : sink->GetEnabledInterfaces())
            add(shown.name, shown.connected);
    }
    // Also covers a missing sink and a list in which every name is empty.
    if (added == 0)
        text = CStyledText(CCString("All Interfaces Disabled"), ETextStyle::kDarkGrey);
    _Shell().SetInterfaceName(text);
}

void CAppEdge::RunPluginConfigDialog(const CPlugin& plugin)
{
    _Shell().RunPluginConfigDialog(plugin.GetPluginId());
}
