/*
 * Keeps one plugin's state and turns the server's descriptions of its device types, events,
 * actions and menu items into ordered lists and dictionaries by id. Setters store a value and then
 * tell its key, and a key table passes the change on to the getters derived from it. Device types
 * must be set before actions, because action filters are resolved against the type dictionary.
 * Enable and reload requests go out as commands; only the check box path changes the model before
 * the server reports back. Dialogs go through one replaceable runner shared by the whole program.
 */
#include "plugins/PluginModel.h"

#include "client/AppCore.h"
#include "client/PluginStatus.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

namespace {

// Pairs the "Type" text of a device description with the class code kept in the model.
// setDevicesXmlDict reads it from text to code and classAsString from code to text, so both
// columns must stay free of duplicates.
struct SDeviceKind
{
    const char* text;
    std::int32_t typeClass;
};

// In the order they are tested.
const SDeviceKind kDeviceKinds[] = { { "dimmer", 2 }, { "relay", 1 }, { "speedcontrol", 9 }, { "sensor", 3 },
    { "thermostat", 6 }, { "sprinkler", 5 }, { "custom", 0 } };

bool _ConfigUiExists(const CXmlDict& description)
{
    return !description.GetValue(CCString("ConfigUIRawXml")).IsEmpty();
}

std::int16_t _SortOrder(const CXmlDict& description)
{
    return description.Get("SortOrder").GetShort();
}

// Descriptors in "SortOrder" order. The server numbers them 0 ... n-1; equal
// or missing numbers keep the order of their ids, so no descriptor is lost.
template <typename T>
std::vector<std::shared_ptr<T>> _Ordered(
    std::vector<std::tuple<std::int16_t, CCString, std::shared_ptr<T>>> items)
{
    // Compares the number first and the id second: (1, "b"), (0, "z"), (1, "a") come out as z, a,
    // b. The pointers take no part in the comparison, so the order does not depend on where
    // objects lie in memory.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    std::vector<std::shared_ptr<T>> ordered;
    ordered.reserve(items.size());
    // The sorted tuples are a private copy, so their pointers can be moved out.
    for (auto& item : items)
        ordered.push_back(std::move(std::get<2>(item)));
    return ordered;
}

const char* _Bool(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// what() joins both parts, as in "Foo : Devices.xml: reason", while the getters give them
// separately.
CPluginModelError::CPluginModelError(const CCString& name, const CCString& reason)
    : std::runtime_error((name + CCString(": ") + reason).GetStdString())
    , mName(name)
    , mReason(reason)
{
}

// ---- descriptors -----------------------------------------------------------------------------

CCString OrvanePluginDeviceType::classAsString() const
{
    for (const SDeviceKind& kind : kDeviceKinds) {
        if (kind.typeClass == typeClass)
            return CCString(kind.text);
    }
    // Reached only for a code outside the table; 0 is already found there as "custom".
    return CCString("custom");
}

CCString OrvanePluginDeviceType::description() const
{
    return typeName + CCString(" (") + typeId + CCString(")");
}

int OrvanePluginDeviceType::compareType(const OrvanePluginDeviceType& other) const
{
    return typeName.Compare(other.typeName);
}

// Copies field by field, so a new field of the action must be added here too. The result is a
// separate object: changing its deviceId leaves the plugin's own descriptor alone.
std::shared_ptr<OrvanePluginAction> OrvanePluginAction::copy() const
{
    auto action = std::make_shared<OrvanePluginAction>();
    action->actionId = actionId;
    action->actionLabel = actionLabel;
    action->callbackMethod = callbackMethod;
    action->configUiExists = configUiExists;
    action->deviceFilter = deviceFilter;
    action->uiPath = uiPath;
    action->pathIsAbsolute = pathIsAbsolute;
    action->deviceId = deviceId;
    return action;
}

// ---- OrvanePlugin ----------------------------------------------------------------------------

OrvanePlugin::OrvanePlugin(const CCString& pluginId)
    : mPluginId(pluginId)
{
}

OrvanePlugin::~OrvanePlugin() = default;

// Lists, for a stored key, the derived keys whose getters read it. A getter that combines stored
// values needs an entry under each of them: canEditPrefs reads both the enabled flag and the
// dialog flag, so it appears twice. "pluginShortName" depends on the name because its getter falls
// back to it.
const KeyDependencies& OrvanePlugin::DependentKeys() const
{
    static const KeyDependencies kKeys {
        { "enabled", { "canEditPrefs", "canConfigureEventsAndActions", "enabledController" } },
        { "configUiExists", { "canEditPrefs" } },
        { "pluginName", { "displayName", "pluginShortName" } },
    };
    return kKeys;
}

// Stores first and tells afterwards, so a watcher that reads the getter finds the new value. There
// is no comparison with the old value: setting an equal one still tells the key.
template <typename T> void OrvanePlugin::_Set(T& member, const T& value, const char* key)
{
    member = value;
    NotifyChanged(key);
}

void OrvanePlugin::setPluginName(const CCString& value)
{
    _Set(mPluginName, value, "pluginName");
}
void OrvanePlugin::setPluginShortName(const CCString& value)
{
    _Set(mPluginShortName, value, "pluginShortName");
}
void OrvanePlugin::setPluginVersion(const CCString& value)
{
    _Set(mPluginVersion, value, "pluginVersion");
}
void OrvanePlugin::setApiVersion(const CCString& value)
{
    _Set(mApiVersion, value, "apiVersion");
}
void OrvanePlugin::setSupportURL(const CCString& value)
{
    _Set(mSupportURL, value, "supportURL");
}
void OrvanePlugin::setAvailable(bool value)
{
    _Set(mAvailable, value, "available");
}
void OrvanePlugin::setEnabled(bool value)
{
    _Set(mEnabled, value, "enabled");
}
void OrvanePlugin::setIsDebuggingAllowed(bool value)
{
    _Set(mDebuggingAllowed, value, "isDebuggingAllowed");
}
void OrvanePlugin::setIsRunning(bool value)
{
    _Set(mRunning, value, "isRunning");
}
void OrvanePlugin::setIsInterface(bool value)
{
    _Set(mIsInterface, value, "isInterface");
}
void OrvanePlugin::setIsInterfaceConnected(bool value)
{
    _Set(mInterfaceConnected, value, "isInterfaceConnected");
}
void OrvanePlugin::setConfigUiExists(bool value)
{
    _Set(mConfigUiExists, value, "configUiExists");
}
void OrvanePlugin::setDeviceFactoryExists(bool value)
{
    _Set(mDeviceFactoryExists, value, "deviceFactoryExists");
}
void OrvanePlugin::setProvidesDevices(bool value)
{
    _Set(mProvidesDevices, value, "providesDevices");
}
void OrvanePlugin::setProvidesEvents(bool value)
{
    _Set(mProvidesEvents, value, "providesEvents");
}
void OrvanePlugin::setProvidesActions(bool value)
{
    _Set(mProvidesActions, value, "providesActions");
}

// A new member must be added here by hand. Lists and dictionaries are copied but their descriptors
// are shared, so a later update of an event or action in place shows in both models. Members are
// assigned directly, which tells no keys.
std::shared_ptr<OrvanePlugin> OrvanePlugin::copy() const
{
    auto other = std::make_shared<OrvanePlugin>(mPluginId);
    other->mPluginName = mPluginName;
    other->mPluginShortName = mPluginShortName;
    other->mPluginVersion = mPluginVersion;
    other->mApiVersion = mApiVersion;
    other->mSupportURL = mSupportURL;
    other->mAvailable = mAvailable;
    other->mEnabled = mEnabled;
    other->mDebuggingAllowed = mDebuggingAllowed;
    other->mRunning = mRunning;
    other->mIsInterface = mIsInterface;
    other->mInterfaceConnected = mInterfaceConnected;
    other->mConfigUiExists = mConfigUiExists;
    other->mDeviceFactoryExists = mDeviceFactoryExists;
    other->mProvidesDevices = mProvidesDevices;
    other->mProvidesEvents = mProvidesEvents;
    other->mProvidesActions = mProvidesActions;
    other->mDeviceTypes = mDeviceTypes;
    other->mDeviceTypeDict = mDeviceTypeDict;
    other->mEventsList = mEventsList;
    other->mEventsDict = mEventsDict;
    other->mActionsList = mActionsList;
    other->mActionsDict = mActionsDict;
    other->mMenuItemsList = mMenuItemsList;
    other->mPluginMenuScripts = mPluginMenuScripts;
    return other;
}

CCString OrvanePlugin::description() const
{
    CCString text("----------------Orvane Plugin----------------");
    // The label is right-aligned to 20 characters, and with the line break and ": " makes 23, well
    // within the buffer. The value is appended separately, so its length is not limited by it.
    const auto line = [&](const char* label, const CCString& value) {
        char head[64];
        std::snprintf(head, sizeof head, "\n%20s: ", label);
        text += CCString(head) + value;
    };
    line("pluginId", mPluginId);
    line("pluginName", mPluginName);
    // Uses the getter, so the log shows the plugin name when no short name is set.
    line("pluginShortName", pluginShortName());
    line("pluginVersion", mPluginVersion);
    line("apiVersion", mApiVersion);
    line("providesDevices", CCString(_Bool(mProvidesDevices)));
    line("deviceFactoryExists", CCString(_Bool(mDeviceFactoryExists)));
    line("providesEvents", CCString(_Bool(mProvidesEvents)));
    line("providesActions", CCString(_Bool(mProvidesActions)));
    return text;
}

bool OrvanePlugin::isInternal() const
{
    return mPluginId.StartsWith(CCString(kPluginIdPrefix));
}

// Puts the plugin's name before the given one, so the error tells whose description was malformed:
// "Foo" and "Devices.xml" give "Foo : Devices.xml".
void OrvanePlugin::throwExceptionWithName(const CCString& name, const CCString& reason) const
{
    throw CPluginModelError(mPluginName + CCString(" : ") + name, reason);
}

void OrvanePlugin::setMenuItemsXmlList(const CXmlVector& list)
{
    std::vector<TPluginStringDict> items;
    for (const CXmlContainer& entry : list) {
        TPluginStringDict item;
        // An entry that is not a dictionary is kept as an empty one, so positions match the
        // server's list; the menu shows it as a separator.
        if (entry.IsDict()) {
            for (const auto& [key, value] : entry.GetDict())
                item[key] = value.GetValue();
        }
        items.push_back(std::move(item));
    }
    _Set(mMenuItemsList, items, "menuItemsList");
}

// Builds new descriptors in local containers and stores them only after the last entry was
// accepted, so an unknown kind leaves the previous types untouched. The new types start with empty
// action lists, which is why setActionsXmlDict has to run after this.
void OrvanePlugin::setDevicesXmlDict(const CXmlDict& dict)
{
    std::vector<std::tuple<std::int16_t, CCString, std::shared_ptr<OrvanePluginDeviceType>>> sorted;
    std::map<CCString, std::shared_ptr<OrvanePluginDeviceType>> types;
    for (const auto& [key, value] : dict) {
        const CXmlDict& description = value.GetDict();
        auto type = std::make_shared<OrvanePluginDeviceType>();
        type->typeId = key;
        type->typeName = description.GetValue(CCString("Name"));
        const CCString& kind = description.GetValue(CCString("Type"));
        const auto found = std::find_if(std::begin(kDeviceKinds), std::end(kDeviceKinds),
            [&](const SDeviceKind& one) { return kind == CCString(one.text); });
        if (found == std::end(kDeviceKinds))
            throwExceptionWithName(CCString("Devices.xml"),
                CCString(
                    "Device elements must contain a type attribute with one of the following values: dimmer, "
                    "relay, sensor, thermostat, sprinkler, custom."));
        type->typeClass = found->typeClass;
        type->configUiExists = _ConfigUiExists(description);
        const CXmlContainer& states = description.Get("States");
        // The key is tested first, so the list is asked for only when it exists; an empty list
        // counts as providing no states.
        type->providesStates = description.HasKey("States") && states.GetVector().GetSize() > 0;
        // The dictionary and the sorted list share one object per type, so actions attached
        // through a lookup also show in the ordered list.
        types[key] = type;
        sorted.emplace_back(_SortOrder(description), key, type);
    }
    _Set(mDeviceTypes, _Ordered(std::move(sorted)), "deviceTypes");
    _Set(mDeviceTypeDict, types, "deviceTypeDict");
}

// Rebuilds both containers from the new description. Ids no longer listed drop out of them, though
// others holding such a descriptor keep it alive.
void OrvanePlugin::setEventsXmlDict(const CXmlDict& dict)
{
    std::vector<std::tuple<std::int16_t, CCString, std::shared_ptr<OrvanePluginEvent>>> sorted;
    std::map<CCString, std::shared_ptr<OrvanePluginEvent>> events;
    for (const auto& [key, value] : dict) {
        const CXmlDict& description = value.GetDict();
        // Looks in the old dictionary, which stays in place until the end. Reusing the object
        // keeps its identity for those who hold or watch it; its fields are overwritten without
        // telling their keys.
        std::shared_ptr<OrvanePluginEvent> event = pluginEventForTypeId(key);
        if (!event)
            event = std::make_shared<OrvanePluginEvent>();
        event->eventId = key;
        event->eventLabel = description.GetValue(CCString("Name"));
        event->configUiExists = _ConfigUiExists(description);
        events[key] = event;
        sorted.emplace_back(_SortOrder(description), key, event);
    }
    _Set(mEventsList, _Ordered(std::move(sorted)), "eventsList");
    _Set(mEventsDict, events, "eventsDict");
}

// Expands "self" to the action's plugin id and then compares whole texts, so "self" followed by
// anything but a dot is not expanded.
bool DeviceMatchesActionFilter(const CCString& filter, const CCString& actionPluginId,
    const CCString& devicePluginId, const CCString& deviceTypeId)
{
    // A device without a plugin matches no filter, not even an empty one.
    if (devicePluginId.IsEmpty())
        return false;
    std::string wanted = filter.GetStdString();
    if (wanted == "self" || wanted.rfind("self.", 0) == 0)
        wanted = actionPluginId.GetStdString() + wanted.substr(4);
    const std::string plugin = devicePluginId.GetStdString();
    // A device without a type id can match only a filter that names the whole plugin.
    return wanted == plugin
        || (!deviceTypeId.IsEmpty() && wanted == plugin + "." + deviceTypeId.GetStdString());
}

// Updates known actions in place, creates the others, and attaches those with a filter to this
// plugin's device types.
void OrvanePlugin::setActionsXmlDict(const CXmlDict& dict)
{
    // The list is emptied and told first, so watchers do not show old entries while descriptors
    // are being changed. The dictionary must stay until the end, because the lookup below finds
    // the existing descriptors in it.
    mActionsList.clear();
    NotifyChanged("actionsList");
    std::vector<std::tuple<std::int16_t, CCString, std::shared_ptr<OrvanePluginAction>>> sorted;
    std::map<CCString, std::shared_ptr<OrvanePluginAction>> actions;
    const CCString self("self");
    for (const auto& [key, value] : dict) {
        const CXmlDict& description = value.GetDict();
        std::shared_ptr<OrvanePluginAction> action = pluginActionForTypeId(key);
        if (!action)
            action = std::make_shared<OrvanePluginAction>();
        action->actionId = key;
        action->actionLabel = description.GetValue(CCString("Name"));
        action->callbackMethod = description.GetValue(CCString("CallbackMethod"));
        action->configUiExists = _ConfigUiExists(description);
        const CCString& privatePath = description.GetValue(CCString("PrivateUiPath"));
        // The private path is honoured only for a plugin whose id has the built-in prefix; for
        // others it is ignored and the public path is used.
        if (!privatePath.IsEmpty() && isInternal()) {
            action->uiPath = privatePath;
            action->pathIsAbsolute = true;
        } else {
            action->uiPath = description.GetValue(CCString("UiPath"));
        }

        const CCString& filter = description.GetValue(CCString("DeviceFilter"));
        action->deviceFilter = filter;
        if (!filter.IsEmpty()) {
            // Stays empty when the filter begins with neither "self" nor this plugin's id.
            CCString prefix;
            if (filter.StartsWith(self))
                prefix = self;
            else if (filter.StartsWith(mPluginId))
                prefix = mPluginId;
            // Appends the shared action itself, not a copy, and tells the watchers of that one
            // type.
            const auto attach = [&](OrvanePluginDeviceType& type) {
                type.actions.push_back(action);
                type.NotifyChanged("actions");
            };
            if (prefix.IsEmpty()) {
                // Another plugin's types: nothing to attach to here.
            } else if (filter == prefix) {
                // A bare prefix means the whole plugin, so every type gets the action.
                for (const auto& [typeId, type] : mDeviceTypeDict)
                    attach(*type);
            } else if (filter.GetLength() > prefix.GetLength() + 1) {
                // Skips the prefix and the character after it: "self.lamp" has length 9, more than
                // 4 + 1, and leaves "lamp". "self." has length 5 and names no type, so it attaches
                // nowhere. An id that is not in the dictionary is passed over silently.
                const CCString typeId(filter.GetStdString().substr(prefix.GetLength() + 1));
                if (const auto type = pluginDevTypeForTypeId(typeId))
                    attach(*type);
            }
        }
        NotifyChanged("actionsByDevice");
        actions[key] = action;
        sorted.emplace_back(_SortOrder(description), key, action);
    }
    // The dictionary goes first, so lookups by id are already current when the list's key is told.
    _Set(mActionsDict, actions, "actionsDict");
    _Set(mActionsList, _Ordered(std::move(sorted)), "actionsList");
}

std::shared_ptr<OrvanePluginDeviceType> OrvanePlugin::pluginDevTypeForTypeId(const CCString& typeId) const
{
    const auto it = mDeviceTypeDict.find(typeId);
    return it == mDeviceTypeDict.end() ? nullptr : it->second;
}

std::shared_ptr<OrvanePluginEvent> OrvanePlugin::pluginEventForTypeId(const CCString& eventId) const
{
    const auto it = mEventsDict.find(eventId);
    return it == mEventsDict.end() ? nullptr : it->second;
}

std::shared_ptr<OrvanePluginAction> OrvanePlugin::pluginActionForTypeId(const CCString& actionId) const
{
    const auto it = mActionsDict.find(actionId);
    return it == mActionsDict.end() ? nullptr : it->second;
}

// Stops at the first item with the id even if that item has no title, so a later duplicate is not
// consulted.
CCString OrvanePlugin::buttonTitleForMenuId(const CCString& menuId) const
{
    for (const TPluginStringDict& item : mMenuItemsList) {
        const auto id = item.find(CCString("Id"));
        if (id != item.end() && id->second == menuId) {
            const auto title = item.find(CCString("ButtonTitle"));
            return title == item.end() ? CCString() : title->second;
        }
    }
    return CCString();
}

void OrvanePlugin::addScriptToMenu(const CCString& name, const CCString& alias)
{
    // The name without its extension: the text before the last "." of the
    // last path component, unless that "." begins the component.
    std::string key = name.GetStdString();
    // The folder part stays in the key. "x/Lights.on.py" becomes "x/Lights.on", while "x/.start"
    // and "dir.d/run" stay whole because their last dot is not after the start of the last
    // component.
    const std::size_t slash = key.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = key.rfind('.');
    if (dot != std::string::npos && dot > start)
        key.erase(dot);
    // Names that differ only in extension share a key: after "Foo.py", "Foo.txt" is dropped and no
    // key is told.
    if (mPluginMenuScripts.count(CCString(key)) != 0)
        return;
    mPluginMenuScripts[CCString(key)] = alias;
    NotifyChanged("pluginMenuScripts");
}

// Sends a list with a single entry, since the command takes states as a list. The model itself is
// not changed, and errors pass to the caller, which setEnabledController relies on to put the box
// back.
void OrvanePlugin::sendEnableStates(bool enabled, std::uint16_t debugMode, bool forceReload) const
{
    CXmlDict entry(CCString("Data"));
    entry["PluginId"].SetString(mPluginId);
    entry["Enabled"].SetBool(enabled);
    entry[kPluginDebugMode].SetUShort(debugMode);
    entry[kPluginForceReload].SetBool(forceReload);
    CXmlVector states(CCString("Data"));
    states.Append(entry);
    CAppCore::SendCommand("UpdatePluginEnableStates", CXmlContainer(states), false, 10);
}

// Leaves the enabled flag as it is, so until the server reports back a second call asks for the
// same state again.
void OrvanePlugin::toggleEnabledState()
{
    try {
        sendEnableStates(!mEnabled, 0, false);
    } catch (...) {
        LogCurrentException(CCString("toggleEnabledState"));
    }
}

void OrvanePlugin::setEnabledController(bool value)
{
    // Without this, setting the box to the state it already has would send another command.
    if (value == mEnabled)
        return;
    try {
        // Not waited for: the server's status broadcast that follows sets
        // the box to what the server made of it.
        sendEnableStates(value, 0, false);
    } catch (...) {
        // Nothing went out, so no broadcast will correct the box.
        LogCurrentException(CCString("setEnabledController"));
        // The flag has not changed; telling the key makes the box read it again and drop the
        // user's click.
        NotifyChanged("enabledController");
        return;
    }
    // Tells "enabled" and, through DependentKeys, the check box and the other getters derived from
    // it.
    setEnabled(value);
}

// The answer is the runner's own; with no runner registered it is false.
bool OrvanePlugin::runConfigDialog()
{
    return GetPluginDialogRunner().runConfigDialog(*this);
}

// ---- dialog runners --------------------------------------------------------------------------

IPluginDialogRunner::~IPluginDialogRunner() = default;

namespace {

// Until the configuration dialogs exist: no dialog, said once in the log.
class CNoPluginDialogs final : public IPluginDialogRunner
{
public:
    bool runConfigDialog(OrvanePlugin& plugin) override { return _Refuse(plugin); }
    bool runDialogForMenuAction(
        OrvanePlugin& plugin, const CCString&, const CCString&, const TPluginStringDict&) override
    {
        return _Refuse(plugin);
    }

private:
    // The flag belongs to the one default runner, not to a plugin, so only the first plugin
    // refused is named in the log.
    bool _Refuse(const OrvanePlugin& plugin)
    {
        if (!mLogged) {
            mLogged = true;
            LogMessage(CCString("plugin dialogs are not available (") + plugin.pluginId() + CCString(")"));
        }
        return false;
    }
    bool mLogged = false;
};

// Exists for the life of the program, so the accessor can hand out a reference even when nothing
// is registered.
CNoPluginDialogs gNoDialogs;
// Not owned: whoever registers a runner must keep it alive until it is replaced. Null stands for
// the default.
IPluginDialogRunner* gDialogRunner = nullptr;

} // namespace

// Returns null when the default was in use, and passing that back restores the default, so a
// caller can swap a runner in and later undo it without a special case.
IPluginDialogRunner* SetPluginDialogRunner(IPluginDialogRunner* runner)
{
    return std::exchange(gDialogRunner, runner);
}

// Looked up on each call; a reference kept by the caller would go on naming the old runner after a
// replacement.
IPluginDialogRunner& GetPluginDialogRunner()
{
    return gDialogRunner != nullptr ? *gDialogRunner : gNoDialogs;
}
