/*
 * Keeps long-lived model objects up to date from plugin records and interface statuses, and
 * answers questions about names, states and menus from them. A record with an unknown id makes a
 * model that waits in mPending; SetPluginListed then moves it into mPluginList or drops it, so
 * that call has to follow ApplyPluginRecord, with BuildPluginMenu possible in between. _Model
 * hides the difference by searching both places. Built-in interfaces are held in a separate list,
 * and one of them also drives the enabled state of a plugin.
 */
#include "plugins/PluginModels.h"

#include "client/PluginStatus.h"
#include "foundation/CCError.h"

CPluginModels::CPluginModels() = default;
CPluginModels::~CPluginModels() = default;

void CPluginModels::ResetPluginList()
{
    // Only the list is reset; models still waiting in mPending stay there and are reused by the
    // next record with their id.
    mPluginList.resetList();
}

PluginList::TPlugin CPluginModels::_Model(const CCString& pluginId) const
{
    // The list is asked first, so a listed model wins over a waiting one with the same id. Null
    // means neither place knows the id.
    if (PluginList::TPlugin model = mPluginList.pluginForId(pluginId))
        return model;
    const auto it = mPending.find(pluginId);
    return it == mPending.end() ? nullptr : it->second;
}

bool CPluginModels::FindPluginName(const CCString& pluginId, CCString& name) const
{
    // Asks the list alone, not _Model, so a plugin still waiting in mPending counts as not found.
    // On false, name is left as the caller passed it.
    const PluginList::TPlugin model = mPluginList.pluginForId(pluginId);
    if (!model)
        return false;
    name = model->pluginName();
    return true;
}

IPluginStatusSink::SApplied CPluginModels::ApplyPluginRecord(const CPlugin& record, CPluginStatusPrefs& prefs)
{
    const CCString& pluginId = record.GetPluginId();
    // An existing model is updated in place, so those who share the pointer see the new values.
    PluginList::TPlugin model = _Model(pluginId);
    if (!model) {
        model = std::make_shared<OrvanePlugin>(pluginId);
        mPending[pluginId] = model;
    }
    SApplied applied;
    model->setAvailable(record.IsAvailable());
    model->setEnabled(record.IsEnabled());
    model->setIsDebuggingAllowed(record.IsDebuggingAllowed());
    model->setIsRunning(record.IsRunning());
    model->setIsInterface(record.IsInterface());
    model->setIsInterfaceConnected(record.IsInterfaceConnected());

    // A record of an unavailable plugin changes just the flags above; the name, versions and other
    // details from an earlier record stay.
    if (model->available()) {
        model->setPluginName(record.GetPluginName());
        model->setPluginShortName(record.GetPluginShortName());
        model->setPluginVersion(record.GetPluginVers());
        model->setApiVersion(record.GetPluginServerApiVers());
        model->setSupportURL(record.GetPluginSupportUrl());
        model->setProvidesDevices(record.ProvidesDevices(&prefs));
        model->setDeviceFactoryExists(record.ProvidesDeviceFactory(&prefs));
        model->setProvidesEvents(record.ProvidesEvents(&prefs));
        model->setProvidesActions(record.ProvidesActions(&prefs));
        if (record.IsEnabled()) {
            for (const CXmlContainer& file : record.GetMenuItemsFileList()) {
                if (file.IsDict())
                    model->addScriptToMenu(file.GetDict().GetValue(CCString("FileUIName")),
                        file.GetDict().GetValue(CCString("FileAlias")));
            }
            // Reached only for a plugin that is available and enabled, and only here is
            // listsUpdated set to true.
            if (record.HostSidePropsValid()) {
                model->setConfigUiExists(record.PluginConfigExists());
                model->setMenuItemsXmlList(record.GetMenuItemsList());
                model->setDevicesXmlDict(record.GetDevicesDict());
                model->setEventsXmlDict(record.GetEventsDict());
                model->setActionsXmlDict(record.GetActionsDict());
                applied.listsUpdated = true;
            }
        }
    }
    applied.available = model->available();
    applied.isInterface = model->isInterface();
    return applied;
}

CMenuModel CPluginModels::BuildPluginMenu(const CCString& pluginId, CPluginStatusPrefs& prefs)
{
    const PluginList::TPlugin model = _Model(pluginId);
    if (!model)
        ThrowError(kElementNotFoundError, CCString("no plugin ") + pluginId);
    return model->pluginMenu(&prefs);
}

void CPluginModels::SetPluginListed(const CCString& pluginId, bool listed)
{
    const PluginList::TPlugin model = _Model(pluginId);
    // The model was fetched first because this may drop the map's reference; the local shared
    // pointer keeps it alive for the call below.
    mPending.erase(pluginId);
    if (!model)
        return;
    if (listed)
        mPluginList.addPlugin(model);
    else
        mPluginList.removePlugin(model);
}

void CPluginModels::GetPluginStatesForUi(
    const CCString& pluginId, bool& running, bool& enabled, bool& isInterface) const
{
    mPluginList.getPluginStatesForUi(pluginId, &running, &enabled, &isInterface);
}

void CPluginModels::ApplyInterfaceStatus(const CInterfaceStatus& status)
{
    Interface* model = mInterfaceList.interfaceForType(status.GetInterfaceType());
    if (model == nullptr)
        return;
    model->setDisplayName(status.GetDisplayName());
    model->setModelName(status.GetModelName());
    model->setAvailable(status.IsAvailable());
    model->setEnabled(status.IsEnabled());
    model->setConnectionState(status.GetConnStatus());
    model->setControllerType(status.GetSubType());
    model->setSerialPortName(status.GetSerialPort());
    if (model->interfaceType() == 0) {
        // The INSTEON commands plugin follows the power-line interface.
        const PluginList::TPlugin insteon = mPluginList.insteonPlugin();
        // The call flips the state, so it may run only when the two differ: with both already
        // enabled, an unguarded toggle would switch the plugin off.
        if (insteon && insteon->enabled() != model->enabled())
            insteon->toggleEnabledState();
    }
}

std::vector<IPluginStatusSink::SInterfaceShown> CPluginModels::GetEnabledInterfaces() const
{
    std::vector<SInterfaceShown> shown;
    for (const PluginList::TPlugin& plugin : mPluginList.interfaces()) {
        // These two plugins are left out even when enabled; other interface plugins need only be
        // enabled.
        if (plugin->pluginId() == CCString(kPluginIdInsteonCommands)
            || plugin->pluginId() == CCString(kPluginIdDeviceCollection) || !plugin->enabled())
            continue;
        shown.push_back({ plugin->pluginShortName(), plugin->isInterfaceConnected() });
    }
    for (Interface* builtIn : mInterfaceList.availableBuiltInInterfaces()) {
        if (!builtIn->enabled())
            continue;
        // A controller type of -1 selects the display name, any other value the model name.
        // Built-in interfaces follow the plugins in the result.
        shown.push_back({ builtIn->controllerType() == -1 ? builtIn->displayName() : builtIn->modelName(),
            builtIn->connectionState() });
    }
    return shown;
}
