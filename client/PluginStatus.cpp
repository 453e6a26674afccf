#include "client/PluginStatus.h"

#include "client/AppCore.h"
#include "client/PrefClient.h"
#include "foundation/CCError.h"

#include <algorithm>

namespace {

const CXmlDict& _RecordDict(const CXmlContainer& record)
{
    if (!record.IsDict())
        ThrowError(kLowLevelBadParameterError, CCString("status record is no dictionary"));
    return record.GetDict();
}

bool _IsInterfaceId(const CCString& id)
{
    static const char* const kIds[] = { kPluginIdZwave, kPluginIdZigbee, kPluginIdUpb,
        kPluginIdInsteonCommands, kPluginIdDeviceCollection };
    return std::any_of(
        std::begin(kIds), std::end(kIds), [&](const char* one) { return id == CCString(one); });
}

} // namespace

// ---- CPlugin ------------------------------------------------------------------------

CPlugin::CPlugin(const CXmlContainer& pluginDict)
{
    const CXmlDict& dict = _RecordDict(pluginDict);
    mPluginId = dict.GetValue(CCString("PluginId"));
    mPluginName = dict.GetValue(CCString("PluginName"));
    mPluginShortName = dict.GetValue(CCString("PluginShortName"));
    mPluginVers = dict.GetValue(CCString("PluginVers"));
    mPluginServerApiVers = dict.GetValue(CCString("PluginServerApiVers"));
    mPluginSupportUrl = dict.GetValue(CCString("PluginSupportUrl"));
    const CXmlContainer& files = dict.Get("MenuItemsFileList");
    if (files.IsVector())
        mMenuItemsFileList = files.GetVector();
    mAvailable = dict.GetBool(CCString("Available"));
    mEnabled = dict.GetBool(CCString("Enabled"));
    mRunning = dict.GetBool(CCString("IsRunning"));
    mDebuggingAllowed = dict.GetBool(CCString("IsDebuggingAllowed"));
    mHostSidePropsValid = dict.GetBool(CCString("HostSidePropsValid"));
    mConfigExists = dict.GetBool(CCString("PluginConfigExists"));
    mFirstLaunch = dict.GetBool(CCString("PluginFirstLaunch"));
    mInterfaceConnected = dict.GetBool(CCString("IsInterfaceConnected"));
    mProvidesDeviceFactory = dict.GetBool(CCString("ProvidesDeviceFactory"));
    mProvidesDevices = dict.GetBool(CCString("ProvidesDevices"));
    mProvidesEvents = dict.GetBool(CCString("ProvidesEvents"));
    mProvidesActions = dict.GetBool(CCString("ProvidesActions"));
    if (dict.Get("MenuItemsList").IsVector())
        mMenuItemsList = dict.Get("MenuItemsList").GetVector();
    if (dict.Get("DevicesDict").IsDict())
        mDevicesDict = dict.Get("DevicesDict").GetDict();
    if (dict.Get("EventsDict").IsDict())
        mEventsDict = dict.Get("EventsDict").GetDict();
    if (dict.Get("ActionsDict").IsDict())
        mActionsDict = dict.Get("ActionsDict").GetDict();
    mIsInterface = _IsInterfaceId(mPluginId);
}

CPlugin::~CPlugin() = default;

void CPlugin::_CheckHostSide() const
{
    if (!mHostSidePropsValid)
        ThrowError(kInternalError, CCString("plugin host side property not yet valid"));
}

bool CPlugin::PluginConfigExists() const
{
    _CheckHostSide();
    return mConfigExists;
}

bool CPlugin::IsPluginFirstLaunch() const
{
    _CheckHostSide();
    return mFirstLaunch;
}

const CXmlVector& CPlugin::GetMenuItemsList() const
{
    _CheckHostSide();
    return mMenuItemsList;
}

const CXmlDict& CPlugin::GetDevicesDict() const
{
    _CheckHostSide();
    return mDevicesDict;
}

const CXmlDict& CPlugin::GetEventsDict() const
{
    _CheckHostSide();
    return mEventsDict;
}

const CXmlDict& CPlugin::GetActionsDict() const
{
    _CheckHostSide();
    return mActionsDict;
}

bool CPlugin::_Capability(const char* key, bool value) const
{
    if (mHostSidePropsValid)
        return value;
    if (mPluginId.IsEmpty())
        return false;
    const CXmlContainer info = CAppCore::GetPrefClient()->GetPref(CCString("PluginInfo"));
    if (!info.IsDict())
        return false;
    const CXmlContainer& entry = info.GetDict().Get(mPluginId);
    return entry.IsDict() && entry.GetDict().GetBool(CCString(key));
}

bool CPlugin::ProvidesDeviceFactory() const
{
    return _Capability("ProvidesDeviceFactory", mProvidesDeviceFactory);
}

bool CPlugin::ProvidesDevices() const
{
    return _Capability("ProvidesDevices", mProvidesDevices);
}

bool CPlugin::ProvidesEvents() const
{
    return _Capability("ProvidesEvents", mProvidesEvents);
}

bool CPlugin::ProvidesActions() const
{
    return _Capability("ProvidesActions", mProvidesActions);
}

// ---- CInterfaceStatus ------------------------------------------------------------------

CInterfaceStatus::CInterfaceStatus(const CXmlContainer& statusDict)
{
    const CXmlDict& dict = _RecordDict(statusDict);
    mInterfaceType = dict.Get("InterfaceType").GetShort();
    mSubType = dict.Get("SubType").GetShort();
    mDisplayName = dict.GetValue(CCString("DisplayName"));
    mModelName = dict.GetValue(CCString("ModelName"));
    mSerialPort = dict.GetValue(CCString("SerialPort"));
    mAvailable = dict.GetBool(CCString("Available"));
    mEnabled = dict.GetBool(CCString("Enabled"));
    mConnStatus = dict.GetBool(CCString("ConnStatus"));
}

CInterfaceStatus::~CInterfaceStatus() = default;

// ---- OrvanePlugin ----------------------------------------------------------------------

OrvanePlugin::OrvanePlugin(const CCString& pluginId)
    : mPluginId(pluginId)
{
}

OrvanePlugin::~OrvanePlugin() = default;

void OrvanePlugin::_Changed()
{
    if (mChanged)
        mChanged();
}

CCString OrvanePlugin::displayName() const
{
    return mPluginShortName.IsEmpty() ? mPluginName : mPluginShortName;
}

#define ORVANE_MODEL_SETTER(method, member, type)                                                            \
    void OrvanePlugin::method(type value)                                                                    \
    {                                                                                                        \
        member = value;                                                                                      \
        _Changed();                                                                                          \
    }

ORVANE_MODEL_SETTER(setAvailable, mAvailable, bool)
ORVANE_MODEL_SETTER(setEnabled, mEnabled, bool)
ORVANE_MODEL_SETTER(setIsDebuggingAllowed, mDebuggingAllowed, bool)
ORVANE_MODEL_SETTER(setIsRunning, mRunning, bool)
ORVANE_MODEL_SETTER(setIsInterface, mIsInterface, bool)
ORVANE_MODEL_SETTER(setIsInterfaceConnected, mInterfaceConnected, bool)
ORVANE_MODEL_SETTER(setPluginShortName, mPluginShortName, const CCString&)
ORVANE_MODEL_SETTER(setPluginVersion, mPluginVersion, const CCString&)
ORVANE_MODEL_SETTER(setApiVersion, mApiVersion, const CCString&)
ORVANE_MODEL_SETTER(setSupportURL, mSupportURL, const CCString&)
ORVANE_MODEL_SETTER(setProvidesDevices, mProvidesDevices, bool)
ORVANE_MODEL_SETTER(setDeviceFactoryExists, mDeviceFactoryExists, bool)
ORVANE_MODEL_SETTER(setProvidesEvents, mProvidesEvents, bool)
ORVANE_MODEL_SETTER(setProvidesActions, mProvidesActions, bool)
ORVANE_MODEL_SETTER(setConfigUiExists, mConfigUiExists, bool)
ORVANE_MODEL_SETTER(setDevicesXmlDict, mDevices, const CXmlDict&)
ORVANE_MODEL_SETTER(setEventsXmlDict, mEvents, const CXmlDict&)
ORVANE_MODEL_SETTER(setActionsXmlDict, mActions, const CXmlDict&)

#undef ORVANE_MODEL_SETTER

void OrvanePlugin::setPluginName(const CCString& value)
{
    mPluginName = value;
    mMenu.SetTitle(value);
    _Changed();
}

void OrvanePlugin::setMenuItemsXmlList(const CXmlVector& value)
{
    mMenuItems = value;
    // The plugin's own items come first; scripts keep their place after them.
    std::vector<CMenuItemModel> scripts;
    for (const CMenuItemModel& item : mMenu.GetItems()) {
        if (!item.alias.IsEmpty())
            scripts.push_back(item);
    }
    mMenu.Clear();
    for (const CXmlContainer& item : mMenuItems) {
        if (item.IsDict())
            mMenu.AddItem(item.GetDict().GetValue(XmlStrName()));
    }
    for (const CMenuItemModel& script : scripts)
        mMenu.AddItem(script.title, script.alias);
    _Changed();
}

void OrvanePlugin::addScriptToMenu(const CCString& title, const CCString& alias)
{
    for (const CMenuItemModel& item : mMenu.GetItems()) {
        if (!item.alias.IsEmpty() && item.alias == alias && item.title == title)
            return;
    }
    mMenu.AddItem(title, alias);
    _Changed();
}

void OrvanePlugin::runConfigDialog()
{
    if (IAppShell* shell = GetAppShell())
        shell->RunPluginConfigDialog(mPluginId);
}

void OrvanePlugin::toggleEnabledState()
{
    try {
        CXmlDict entry(CCString("Data"));
        entry["PluginId"].SetString(mPluginId);
        entry["Enabled"].SetBool(!mEnabled);
        entry["DebugMode"].SetUShort(0);
        entry["ForceReload"].SetBool(false);
        CXmlVector states(CCString("Data"));
        states.Append(entry);
        CAppCore::SendCommand("UpdatePluginEnableStates", CXmlContainer(states), false, 10);
    } catch (...) {
        LogCurrentException(CCString("toggleEnabledState"));
    }
}

// ---- PluginList --------------------------------------------------------------------------

PluginList::PluginList() = default;
PluginList::~PluginList() = default;

void PluginList::_Changed()
{
    if (mChanged)
        mChanged();
}

void PluginList::resetList()
{
    mPlugins.clear();
    _Changed();
}

std::shared_ptr<OrvanePlugin> PluginList::pluginForId(const CCString& pluginId) const
{
    for (const auto& plugin : mPlugins) {
        if (plugin->pluginId() == pluginId)
            return plugin;
    }
    return nullptr;
}

void PluginList::addPlugin(const std::shared_ptr<OrvanePlugin>& plugin)
{
    if (!plugin || std::find(mPlugins.begin(), mPlugins.end(), plugin) != mPlugins.end())
        return;
    const auto position = std::upper_bound(mPlugins.begin(), mPlugins.end(), plugin,
        [](const std::shared_ptr<OrvanePlugin>& a, const std::shared_ptr<OrvanePlugin>& b) {
            return a->pluginName().Compare(b->pluginName(), false) < 0;
        });
    mPlugins.insert(position, plugin);
    _Changed();
}

void PluginList::removePlugin(const std::shared_ptr<OrvanePlugin>& plugin)
{
    const auto it = std::find(mPlugins.begin(), mPlugins.end(), plugin);
    if (it == mPlugins.end())
        return;
    mPlugins.erase(it);
    _Changed();
}

std::vector<std::shared_ptr<OrvanePlugin>> PluginList::interfaces() const
{
    std::vector<std::shared_ptr<OrvanePlugin>> result;
    for (const auto& plugin : mPlugins) {
        if (plugin->isInterface())
            result.push_back(plugin);
    }
    return result;
}

void PluginList::getPluginStatesForUi(
    const CCString& pluginId, bool& running, bool& enabled, bool& isInterface) const
{
    running = enabled = isInterface = false;
    if (const auto plugin = pluginForId(pluginId)) {
        running = plugin->isRunning();
        enabled = plugin->enabled();
        isInterface = plugin->isInterface();
    }
}

// ---- Interface and InterfaceList --------------------------------------------------------

Interface::Interface(std::int32_t type)
    : mType(type)
{
}

Interface::~Interface() = default;

void Interface::setDisplayName(const CCString& value)
{
    mDisplayName = value;
}

void Interface::setModelName(const CCString& value)
{
    mModelName = value;
}

void Interface::setAvailable(bool value)
{
    const bool changed = value != mAvailable;
    mAvailable = value;
    if (changed && mAvailableChanged)
        mAvailableChanged(*this);
}

void Interface::setEnabled(bool value)
{
    mEnabled = value;
}

void Interface::setConnectionState(bool value)
{
    mConnectionState = value;
}

void Interface::setControllerType(std::int32_t value)
{
    mControllerType = value;
}

void Interface::setSerialPortName(const CCString& value)
{
    mSerialPortName = value;
}

InterfaceList::InterfaceList() = default;
InterfaceList::~InterfaceList() = default;

Interface* InterfaceList::interfaceForType(std::int32_t type)
{
    if (type == -1 || type == -2)
        return nullptr;
    for (const auto& model : mAll) {
        if (model->interfaceType() == type)
            return model.get();
    }
    mAll.push_back(std::make_unique<Interface>(type));
    Interface* model = mAll.back().get();
    model->mAvailableChanged = [this](Interface& changed) { _AvailableChanged(changed); };
    return model;
}

void InterfaceList::_AvailableChanged(Interface& model)
{
    const auto it = std::find(mAvailable.begin(), mAvailable.end(), &model);
    if (model.available()) {
        if (it == mAvailable.end())
            mAvailable.push_back(&model);
    } else if (it != mAvailable.end()) {
        mAvailable.erase(it);
    }
}
