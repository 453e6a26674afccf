// The plugin and interface status display of the application edge: the
// server's reports become the plugin and interface models, the Extensions,
// Interfaces and Help menus, the rows of plugin devices and triggers, and the
// one-line interface summary.

#include "client/AppEdge.h"

#include "client/AppCore.h"
#include "client/DatabaseClient.h"
#include "client/PluginStatus.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <memory>

namespace {

const CCString kContextPluginStatus("UpdatePluginStatusUI");
const CCString kContextInterfaceStatus("UpdateInterfaceStatusUI");
const CCString kEmailLogItem("Email Log...");

} // namespace

void CAppEdge::UpdatePluginStatusUI(const CXmlVector* list, bool resetAll)
{
    IAppShell& shell = _Shell();
    if (list == nullptr || resetAll) {
        mPluginList.resetList();
        shell.ResetExtensionsMenu();
    }
    if (list == nullptr) {
        CAppCore* core = CAppCore::GetInstance();
        if (core == nullptr)
            ThrowError(kUnexpectedNullError);
        core->GetPluginStatusList(mFetchedPluginList);
        list = &mFetchedPluginList;
    }
    CAppCore::GetDatabaseClient();
    if (list->IsEmpty())
        return;

    // The entries are read from a copy: applying one may run code that
    // replaces the list the caller handed over.
    const CXmlVector entries(*list);
    const std::size_t count = entries.GetSize();
    for (std::size_t index = 0; index < count; ++index) {
        CCString pluginId;
        try {
            const CPlugin plugin(entries[static_cast<std::int64_t>(index)]);
            pluginId = plugin.GetPluginId();
            std::shared_ptr<OrvanePlugin> model = mPluginList.pluginForId(pluginId);
            if (model) {
                shell.RemoveExtensionsMenuItemNamed(model->pluginName());
                if (pluginId == CCString(kPluginIdActionCollection))
                    shell.RemoveItemFromHelpMenuNamed(kEmailLogItem);
            } else {
                model = std::make_shared<OrvanePlugin>(pluginId);
            }

            model->setAvailable(plugin.IsAvailable());
            model->setEnabled(plugin.IsEnabled());
            model->setIsDebuggingAllowed(plugin.IsDebuggingAllowed());
            model->setIsRunning(plugin.IsRunning());
            model->setIsInterface(plugin.IsInterface());
            model->setIsInterfaceConnected(plugin.IsInterfaceConnected());

            if (model->available()) {
                model->setPluginName(plugin.GetPluginName());
                model->setPluginShortName(plugin.GetPluginShortName());
                model->setPluginVersion(plugin.GetPluginVers());
                model->setApiVersion(plugin.GetPluginServerApiVers());
                model->setSupportURL(plugin.GetPluginSupportUrl());
                model->setProvidesDevices(plugin.ProvidesDevices());
                model->setDeviceFactoryExists(plugin.ProvidesDeviceFactory());
                model->setProvidesEvents(plugin.ProvidesEvents());
                model->setProvidesActions(plugin.ProvidesActions());
                if (plugin.IsEnabled()) {
                    for (const CXmlContainer& file : plugin.GetMenuItemsFileList()) {
                        if (file.IsDict())
                            model->addScriptToMenu(file.GetDict().GetValue(CCString("FileUIName")),
                                file.GetDict().GetValue(CCString("FileAlias")));
                    }
                    if (plugin.HostSidePropsValid()) {
                        model->setConfigUiExists(plugin.PluginConfigExists());
                        model->setMenuItemsXmlList(plugin.GetMenuItemsList());
                        model->setDevicesXmlDict(plugin.GetDevicesDict());
                        model->setEventsXmlDict(plugin.GetEventsDict());
                        model->setActionsXmlDict(plugin.GetActionsDict());
                        shell.PostPluginListsUpdated(pluginId);
                    }
                }
                if (model->isInterface()) {
                    shell.AddMenuToInterfacesMenu(model->pluginMenu(), pluginId);
                } else if (pluginId == CCString(kPluginIdActionCollection)) {
                    CMenuItemModel item;
                    if (model->pluginMenu().TakeItem(kEmailLogItem, item))
                        shell.AddItemToHelpMenu(item);
                } else {
                    shell.AddMenuToExtensionsMenu(model->pluginMenu(), model->pluginName());
                }
                mPluginList.addPlugin(model);
                if (model->isInterface())
                    UpdateInterfaceNameUI();
            } else {
                mPluginList.removePlugin(model);
            }
        } catch (...) {
            LogCurrentException(kContextPluginStatus);
        }
        _RefreshPluginElems(pluginId, resetAll && index + 1 == count);
    }
}

void CAppEdge::_RefreshPluginElems(const CCString& pluginId, bool everyPlugin)
{
    CDatabaseClientBase* database = CAppCore::GetDatabaseClient();
    IAppShell& shell = _Shell();
    const auto refresh = [&](EListModel listModel) {
        return [&, listModel](const CCString& elemName, const CCString& elemPluginId) {
            if (elemPluginId.IsEmpty() || (!everyPlugin && elemPluginId != pluginId))
                return;
            bool running = false;
            bool enabled = false;
            bool isInterface = false;
            mPluginList.getPluginStatesForUi(elemPluginId, running, enabled, isInterface);
            shell.PluginStatesChangedForItem(listModel, elemName, running, enabled, isInterface);
        };
    };
    database->VisitPluginDevices(refresh(EListModel::kDevices));
    database->VisitPluginTriggers(refresh(EListModel::kTriggers));
}

void CAppEdge::UpdateInterfaceStatusUI(const CXmlVector* list)
{
    IAppShell& shell = _Shell();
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
            Interface* model = mInterfaceList.interfaceForType(status.GetInterfaceType());
            if (model == nullptr)
                continue;
            model->setDisplayName(status.GetDisplayName());
            model->setModelName(status.GetModelName());
            model->setAvailable(status.IsAvailable());
            model->setEnabled(status.IsEnabled());
            model->setConnectionState(status.GetConnStatus());
            model->setControllerType(status.GetSubType());
            model->setSerialPortName(status.GetSerialPort());
            if (model->interfaceType() == 0) {
                // The INSTEON commands plugin follows the power-line interface.
                const std::shared_ptr<OrvanePlugin> insteon = mPluginList.insteonPlugin();
                if (insteon && insteon->enabled() != model->enabled())
                    insteon->toggleEnabledState();
            }
        } catch (...) {
            LogCurrentException(kContextInterfaceStatus);
        }
    }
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
        if (added > 0)
            text.Append(CCString(", "), ETextStyle::kNormal);
        text.Append(name, connected ? ETextStyle::kConnected : ETextStyle::kDisconnected);
        ++added;
    };
    for (const std::shared_ptr<OrvanePlugin>& plugin : mPluginList.interfaces()) {
        if (plugin->pluginId() == CCString(kPluginIdInsteonCommands)
            || plugin->pluginId() == CCString(kPluginIdDeviceCollection) || !plugin->enabled())
            continue;
        add(plugin->displayName(), plugin->isInterfaceConnected());
    }
    for (Interface* builtIn : mInterfaceList.availableBuiltInInterfaces()) {
        if (!builtIn->enabled())
            continue;
        add(builtIn->controllerType() == -1 ? builtIn->displayName() : builtIn->modelName(),
            builtIn->connectionState());
    }
    if (added == 0)
        text = CStyledText(CCString("All Interfaces Disabled"), ETextStyle::kDarkGrey);
    _Shell().SetInterfaceName(text);
}

void CAppEdge::RunPluginConfigDialog(const CPlugin& plugin)
{
    if (const std::shared_ptr<OrvanePlugin> model = mPluginList.pluginForId(plugin.GetPluginId()))
        model->runConfigDialog();
}
