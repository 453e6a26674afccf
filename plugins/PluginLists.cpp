/*
 * Holds the plugin and interface models and announces changes by key, so that observers can follow
 * them. Plugins go into a name-ordered list and, where they qualify, an interface list, while a
 * map by id keeps removed ones reachable. Interface models are made on first request, and the list
 * that made them watches their available flag to keep its own list of available ones. Switching an
 * interface on or off through its check box goes through one process-wide enabler, and the model
 * takes the new state only once the enabler agrees.
 */
#include "plugins/PluginLists.h"

#include "client/PluginStatus.h"
#include "foundation/CCError.h"

#include <algorithm>
#include <utility>

// ---- PluginList ------------------------------------------------------------------------------

PluginList::PluginList() = default;
PluginList::~PluginList() = default;

PluginList::TPlugin PluginList::pluginForId(const CCString& pluginId) const
{
    const auto it = mPluginDict.find(pluginId);
    return it == mPluginDict.end() ? nullptr : it->second;
}

PluginList::TPlugin PluginList::zwavePlugin() const
{
    return pluginForId(CCString(kPluginIdZwave));
}

PluginList::TPlugin PluginList::insteonPlugin() const
{
    return pluginForId(CCString(kPluginIdInsteonCommands));
}

PluginList::TPlugin PluginList::virtualDevicesPlugin() const
{
    return pluginForId(CCString(kPluginIdDeviceCollection));
}

PluginList::TPlugin PluginList::actionCollectionPlugin() const
{
    return pluginForId(CCString(kPluginIdActionCollection));
}

void PluginList::addPlugin(const TPlugin& plugin)
{
    // Compares pointers, not ids: another model with the same id is listed as well and takes over
    // the map entry.
    if (!plugin
        || std::find(mAvailablePlugins.begin(), mAvailablePlugins.end(), plugin) != mAvailablePlugins.end())
        return;
    // Finds the first listed plugin whose name sorts after the new one, which relies on the list
    // being sorted already. With "Alpha" and "gamma" listed, "Beta" goes before "gamma" and
    // "ALPHA" right after "Alpha". Names are compared only on insertion, so a later rename moves
    // nothing.
    const auto position = std::find_if(mAvailablePlugins.begin(), mAvailablePlugins.end(),
        [&](const TPlugin& listed) { return listed->pluginName().Compare(plugin->pluginName(), false) > 0; });
    mAvailablePlugins.insert(position, plugin);
    mPluginDict[plugin->pluginId()] = plugin;
    setShowPluginInterfaceUI(true);
    // The second search is needed because resetList leaves mInterfaces alone: a plugin added again
    // after a reset may still be in it.
    if (plugin->isInterface()
        && std::find(mInterfaces.begin(), mInterfaces.end(), plugin) == mInterfaces.end()) {
        mInterfaces.push_back(plugin);
        NotifyChanged("interfaces");
    }
}

void PluginList::removePlugin(const TPlugin& plugin)
{
    mAvailablePlugins.erase(
        std::remove(mAvailablePlugins.begin(), mAvailablePlugins.end(), plugin), mAvailablePlugins.end());
    mInterfaces.erase(std::remove(mInterfaces.begin(), mInterfaces.end(), plugin), mInterfaces.end());
    // Announced even when the plugin was not among the interfaces.
    NotifyChanged("interfaces");
}

void PluginList::resetList()
{
    mAvailablePlugins.clear();
    // Stays false until the next successful addPlugin raises it again.
    setShowPluginInterfaceUI(false);
}

void PluginList::setShowPluginInterfaceUI(bool value)
{
    mShowPluginInterfaceUI = value;
    NotifyChanged("showPluginInterfaceUI");
}

// Shared filter for the three lists below: calls the given getter on each available plugin and
// keeps the name order.
std::vector<PluginList::TPlugin> PluginList::_With(bool (OrvanePlugin::*flag)() const) const
{
    std::vector<TPlugin> result;
    for (const TPlugin& plugin : mAvailablePlugins) {
        if (((*plugin).*flag)())
            result.push_back(plugin);
    }
    return result;
}

std::vector<PluginList::TPlugin> PluginList::pluginsWithDevices() const
{
    return _With(&OrvanePlugin::providesDevices);
}

std::vector<PluginList::TPlugin> PluginList::pluginsWithEvents() const
{
    return _With(&OrvanePlugin::providesEvents);
}

std::vector<PluginList::TPlugin> PluginList::pluginsWithActions() const
{
    return _With(&OrvanePlugin::providesActions);
}

std::int32_t PluginList::interfacePluginCount() const
{
    // Starts from the plugins with devices, so an interface plugin that provides none is not
    // counted although interfaces() holds it.
    const std::vector<TPlugin> withDevices = pluginsWithDevices();
    return static_cast<std::int32_t>(std::count_if(
        withDevices.begin(), withDevices.end(), [](const TPlugin& plugin) { return plugin->isInterface(); }));
}

void PluginList::getPluginStatesForUi(
    const CCString& pluginId, bool* running, bool* enabled, bool* isInterface) const
{
    // Looks in the map, so a plugin that was removed still reports its model's own flags.
    const TPlugin plugin = pluginForId(pluginId);
    if (running)
        *running = plugin && plugin->isRunning();
    if (enabled)
        *enabled = plugin && plugin->enabled();
    if (isInterface)
        *isInterface = plugin && plugin->isInterface();
}

bool PluginList::isPluginRunningAndEnabled(const CCString& pluginId) const
{
    const TPlugin plugin = pluginForId(pluginId);
    return plugin && plugin->isRunning();
}

bool PluginList::isPluginInterfaceStyle(const CCString& pluginId) const
{
    const TPlugin plugin = pluginForId(pluginId);
    return plugin && plugin->isInterface();
}

CCString PluginList::description() const
{
    CCString text("Plugin List:\n");
    for (const TPlugin& plugin : mAvailablePlugins)
        text += CCString("\n") + plugin->description();
    return text;
}

// ---- Interface -------------------------------------------------------------------------------

IInterfaceEnabler::~IInterfaceEnabler() = default;

namespace {
// Borrowed and not deleted here. Whoever sets it must replace it, or set null, before destroying
// the object.
IInterfaceEnabler* gEnabler = nullptr;
}

IInterfaceEnabler* SetInterfaceEnabler(IInterfaceEnabler* enabler)
{
    // Handing back the previous enabler lets a caller install one for a while and then restore the
    // old one.
    return std::exchange(gEnabler, enabler);
}

IInterfaceEnabler* GetInterfaceEnabler()
{
    return gEnabler;
}

// The type fixes the starting controller type: 0 gives 6, 1 gives 1, anything else -1. The type
// itself is const, so a model cannot change it later.
Interface::Interface(std::int32_t type)
    : mType(type)
    , mControllerType(type == 0 ? 6
              : type == 1       ? 1
                                : -1)
    , mSerialPortName("- no port selected -")
{
}

Interface::~Interface() = default;

const KeyDependencies& Interface::DependentKeys() const
{
    // Puts getters under the key of the field they depend on: enabledController returns mEnabled,
    // and hideUploadUI is computed from mControllerType. A new getter derived from a stored field
    // belongs here too. Static, because a reference is returned.
    static const KeyDependencies kKeys {
        { "enabled", { "canConfigureEventsAndActions", "enabledController" } },
        { "controllerType", { "hideUploadUI" } },
    };
    return kKeys;
}

// Writes the fields directly, so making the copy announces nothing. The controller type is left as
// constructed: a type 0 model set to 5 gives a copy with 6.
std::unique_ptr<Interface> Interface::copy() const
{
    auto other = std::make_unique<Interface>(mType);
    other->mAvailable = mAvailable;
    other->mEnabled = mEnabled;
    other->mConnectionState = mConnectionState;
    other->mDisplayName = mDisplayName;
    other->mModelName = mModelName;
    other->mSerialPortName = mSerialPortName;
    return other;
}

CCString Interface::description() const
{
    return CCString("----------------Interface----------------\n displayName: ") + mDisplayName
        + CCString("\n   modelName: ") + mModelName + CCString("\n     enabled: ")
        + CCString::FromBoolTrueFalse(mEnabled) + CCString("\ncontrollerType: ")
        + CCString(static_cast<long long>(mControllerType));
}

bool Interface::hideUploadUI() const
{
    // True for the starting values 6, 1 and -1, so a new model hides it until setControllerType
    // brings 1001, 1002 or 5.
    return mControllerType != 1001 && mControllerType != 1002 && mControllerType != 5;
}

CCString Interface::typeString() const
{
    return CCString(static_cast<int>(mType));
}

void Interface::setControllerType(std::int64_t value)
{
    // Like the other setters, stores first and announces second, so an observer reads the new
    // value; setting an equal value is announced too.
    mControllerType = value;
    NotifyChanged("controllerType");
}

void Interface::setDisplayName(const CCString& value)
{
    mDisplayName = value;
    NotifyChanged("displayName");
}

void Interface::setModelName(const CCString& value)
{
    mModelName = value;
    NotifyChanged("modelName");
}

void Interface::setSerialPortName(const CCString& value)
{
    mSerialPortName = value;
    NotifyChanged("serialPortName");
}

void Interface::setAvailable(bool value)
{
    mAvailable = value;
    // The InterfaceList that made this model observes this key, so the name must match the one in
    // interfaceForType.
    NotifyChanged("available");
}

void Interface::setEnabled(bool value)
{
    mEnabled = value;
    NotifyChanged("enabled");
}

void Interface::setConnectionState(bool value)
{
    mConnectionState = value;
    NotifyChanged("connectionState");
}

void Interface::setEnabledController(bool value)
{
    try {
        IInterfaceEnabler* enabler = GetInterfaceEnabler();
        const bool debugMode = enabler != nullptr && enabler->DebugModifierDown();
        // Nothing to switch: the state is already right, or the type is neither 0 nor 1. Leaves
        // without a notification and without asking the enabler to switch.
        if (value == mEnabled || (mType != 0 && mType != 1))
            return;
        // Without an enabler this counts as a refusal, and mEnabled stays as it was.
        if (enabler != nullptr && enabler->EnableDisableInterface(mType, value, debugMode)) {
            setEnabled(value);
            return;
        }
        // Refused: the box shows the state as it is, the settings show why.
        NotifyChanged("enabledController");
        if (enabler != nullptr)
            enabler->OpenInterfaceSettings(mType);
    } catch (...) {
        // Logged and swallowed, so a failure in the enabler or in an observer does not reach the
        // caller.
        LogCurrentException(CCString("setEnabledController"));
    }
}

// ---- InterfaceList ---------------------------------------------------------------------------

InterfaceList::InterfaceList() = default;

InterfaceList::~InterfaceList()
{
    // The callbacks capture this list and its models, so they are dropped while both are still
    // whole.
    unregisterChangeNotifications();
}

Interface* InterfaceList::interfaceForType(std::int32_t type)
{
    // Other unknown types, negative ones included, do get a model.
    if (type == -1 || type == -2)
        return nullptr;
    for (const auto& model : mAll) {
        if (model->interfaceType() == type)
            return model.get();
    }
    // Held by unique_ptr so that the address stays valid when the vector grows; callers,
    // mAvailable and the callback below keep raw pointers to it.
    mAll.push_back(std::make_unique<Interface>(type));
    Interface* model = mAll.back().get();
    mObservations.push_back(
        model->Observe("available", [this, model](const std::string&) { _AvailableChanged(*model); }));
    return model;
}

std::vector<Interface*> InterfaceList::allInterfaces() const
{
    std::vector<Interface*> all;
    for (const auto& model : mAll)
        all.push_back(model.get());
    return all;
}

void InterfaceList::_AvailableChanged(Interface& model)
{
    // setAvailable announces even an unchanged flag, so the search prevents a second entry, or an
    // erase of one that is not there. An interface that goes and returns moves to the end: 0, 1
    // becomes 1, 0 when type 0 is switched off and on.
    const auto it = std::find(mAvailable.begin(), mAvailable.end(), &model);
    if (model.available()) {
        if (it == mAvailable.end())
            mAvailable.push_back(&model);
    } else if (it != mAvailable.end()) {
        mAvailable.erase(it);
    }
    NotifyChanged("availableBuiltInInterfaces");
    // Computed anew on each change of a flag, overwriting whatever a caller set through the public
    // setter.
    setShowBuiltInInterfacesUI(!mAvailable.empty());
}

void InterfaceList::setShowBuiltInInterfacesUI(bool value)
{
    mShowUI = value;
    NotifyChanged("showBuiltInInterfacesUI");
}

void InterfaceList::unregisterChangeNotifications()
{
    // mAvailable keeps its last content. A model first requested after this call is followed
    // again, since interfaceForType adds a new observation.
    mObservations.clear();
}
