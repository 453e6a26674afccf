// The plugin model with its descriptors, and the plugin and interface lists.

#include "plugins/PluginLists.h"
#include "plugins/PluginModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The key becomes the dictionary's own name, which the models later report as typeId, eventId or
// actionId. A negative sortOrder, the default, leaves the SortOrder entry out, so "no order" and
// "order 0" are different inputs.
CXmlDict Described(
    const char* key, std::initializer_list<std::pair<const char*, const char*>> values, int sortOrder = -1)
{
    // The extra parentheses are needed: without them the line would declare a function named dict
    // that takes a CCString called key.
    CXmlDict dict((CCString(key)));
    for (const auto& [name, value] : values)
        dict[name].SetString(CCString(value));
    if (sortOrder >= 0)
        dict["SortOrder"].SetShort(static_cast<std::int16_t>(sortOrder));
    return dict;
}

// Returns its argument unchanged. It gives a braced list a type, and the parentheses of the call
// keep the list's commas from splitting the arguments of EXPECT_EQ.
std::vector<std::string> Keys(const std::vector<std::string>& keys)
{
    return keys;
}

// Projects a list of shared models onto one text each and keeps the list's order, so a comparison
// checks order and count together. Each pointer is dereferenced, so the list must hold no null
// entries.
template <typename T, typename F>
std::vector<std::string> Ids(const std::vector<std::shared_ptr<T>>& list, F id)
{
    std::vector<std::string> ids;
    for (const auto& one : list)
        ids.push_back(id(*one).GetStdString());
    return ids;
}

TEST(OrvanePluginModel, ShortNameFallsBackAndEnabledTellsItsDependents)
{
    auto plugin = std::make_shared<OrvanePlugin>(CCString("com.example.weather"));
    plugin->setPluginName(CCString("Weather"));
    // With no short name set, the getter answers with the full name. Setting an empty short name
    // later brings that fallback back, so empty counts as not set.
    EXPECT_EQ(plugin->pluginShortName(), CCString("Weather"));
    plugin->setPluginShortName(CCString("Wx"));
    EXPECT_EQ(plugin->pluginShortName(), CCString("Wx"));
    plugin->setPluginShortName(CCString());
    EXPECT_EQ(plugin->pluginShortName(), CCString("Weather"));

    // Declared before watch, so it is destroyed after it, and the reference captured by the
    // callback stays valid as long as the observation lives.
    std::vector<std::string> told;
    CObservation watch
        = plugin->Observe(CObservable::kAnyKey, [&](const std::string& key) { told.push_back(key); });
    plugin->setEnabled(true);
    // The whole list is compared, so order and count matter: first the changed property, then the
    // values that depend on it, one notice for each. A new property derived from enabled has to be
    // added here.
    EXPECT_EQ(told, Keys({ "enabled", "canEditPrefs", "canConfigureEventsAndActions", "enabledController" }));
    EXPECT_TRUE(plugin->canConfigureEventsAndActions());
    // Being enabled is not enough to edit preferences; the plugin must also have a configuration
    // UI, which it gets in the next step.
    EXPECT_FALSE(plugin->canEditPrefs());
    plugin->setConfigUiExists(true);
    EXPECT_TRUE(plugin->canEditPrefs());
    EXPECT_FALSE(plugin->isInternal());
    EXPECT_TRUE(OrvanePlugin(CCString("com.halvernsystems.orvaneplugin.zwave")).isInternal());
    // The prefix comparison is case-sensitive: the same identifier with a capital H and S does not
    // count as internal.
    EXPECT_FALSE(OrvanePlugin(CCString("com.HalvernSystems.orvaneplugin.zwave")).isInternal());
}

TEST(OrvanePluginModel, DeviceTypesFollowSortOrderAndTheirKind)
{
    OrvanePlugin plugin { CCString("com.example.weather") };
    CXmlDict devices(CCString("DevicesDict"));
    // The type with order 1 goes in first and the one with order 0 second, so the expected "beta",
    // "alpha" can come neither from insertion order nor from sorting by identifier.
    devices.Add(Described("alpha", { { "Name", "Alpha" }, { "Type", "relay" } }, 1));
    devices.Add(Described(
        "beta", { { "Name", "Beta" }, { "Type", "custom" }, { "ConfigUIRawXml", "<ConfigUI/>" } }, 0));
    plugin.setDevicesXmlDict(devices);
    ASSERT_EQ(Ids(plugin.deviceTypes(), [](const auto& t) { return t.typeId; }),
        (std::vector<std::string> { "beta", "alpha" }));
    // The Type text is turned into a number, custom to 0 and relay to 1, and classAsString turns
    // the number back into the text. The configuration flag follows from whether the descriptor
    // carries ConfigUIRawXml.
    EXPECT_EQ(plugin.deviceTypes()[0]->typeClass, 0);
    EXPECT_TRUE(plugin.deviceTypes()[0]->configUiExists);
    EXPECT_EQ(plugin.deviceTypes()[1]->typeClass, 1);
    EXPECT_FALSE(plugin.deviceTypes()[1]->configUiExists);
    EXPECT_EQ(plugin.deviceTypes()[1]->classAsString(), CCString("relay"));
    EXPECT_EQ(plugin.deviceTypes()[1]->description(), CCString("Alpha (alpha)"));
    // The lookup by identifier hands out the same object that the list holds, not an equal copy.
    EXPECT_EQ(plugin.pluginDevTypeForTypeId(CCString("alpha")), plugin.deviceTypes()[1]);

    // An unknown kind fails the update and keeps the types as they were.
    CXmlDict bad(CCString("DevicesDict"));
    // Kinds are matched case-sensitively, so "Relay" is unknown although "relay" was accepted
    // above.
    bad.Add(Described("gamma", { { "Type", "Relay" } }, 0));
    try {
        plugin.setDevicesXmlDict(bad);
        ADD_FAILURE() << "no exception";
    } catch (const CPluginModelError& error) {
        // The name of the error is the plugin's name, then " : " and the descriptor file. This
        // plugin was never given a name, so the text starts with the separator.
        EXPECT_EQ(error.GetName(), CCString(" : Devices.xml"));
        EXPECT_EQ(error.GetReason(),
            CCString("Device elements must contain a type attribute with one of the following values: "
                     "dimmer, relay, "
                     "sensor, thermostat, sprinkler, custom."));
    }
    // The failed update neither added gamma nor dropped alpha and beta. Descriptors therefore have
    // to be checked before the stored list is replaced.
    EXPECT_EQ(plugin.deviceTypes().size(), 2u);
}

// Descriptors without an order come before those with order 1, and ties are broken by identifier.
// Here frost and wind have none, hail and rain share 1, and each pair is added in reverse, so
// insertion order would give another result. Using the order alone as a unique key would lose two
// of the four.
TEST(OrvanePluginModel, EqualOrMissingSortOrdersKeepEveryDescriptorOrderedById)
{
    OrvanePlugin plugin { CCString("com.example.weather") };
    CXmlDict events(CCString("EventsDict"));
    events.Add(Described("rain", { { "Name", "Rain" } }, 1));
    events.Add(Described("hail", { { "Name", "Hail" } }, 1));
    events.Add(Described("wind", { { "Name", "Wind" } }));
    events.Add(Described("frost", { { "Name", "Frost" } }));
    plugin.setEventsXmlDict(events);
    EXPECT_EQ(Ids(plugin.eventsList(), [](const auto& e) { return e.eventId; }),
        (std::vector<std::string> { "frost", "wind", "hail", "rain" }));
}

TEST(OrvanePluginModel, DeviceFiltersNameAPluginsDevicesOrOneOfItsTypes)
{
    // One row describes a filter and the device it is tried on. The plugin that owns the filter is
    // com.example.weather in every row, and that is what "self" stands for.
    struct Case
    {
        const char* filter;
        const char* devicePlugin;
        const char* deviceType;
        bool matches;
    };
    // A filter is a plugin, optionally followed by a dot and one device type. The failing rows
    // guard the edges: "self." with nothing after the dot does not match even an empty type,
    // "com.example.weat" shows that a mere prefix of an identifier is not enough, and "selfish"
    // must not be read as "self".
    const Case cases[] = {
        { "self", "com.example.weather", "station", true },
        { "self", "com.example.other", "station", false },
        { "self.station", "com.example.weather", "station", true },
        { "self.station", "com.example.weather", "gauge", false },
        { "self.", "com.example.weather", "", false },
        { "com.example.weather", "com.example.weather", "gauge", true },
        { "com.example.weather.gauge", "com.example.weather", "gauge", true },
        { "com.example.other.gauge", "com.example.other", "gauge", true },
        { "com.example.other", "com.example.weather", "gauge", false },
        { "com.example.weat", "com.example.weather", "gauge", false },
        { "selfish", "com.example.weather", "station", false },
        { "self", "", "", false },
    };
    // The row's texts are appended to the failure message, because the line number is the same for
    // all rows.
    for (const Case& c : cases)
        EXPECT_EQ(DeviceMatchesActionFilter(CCString(c.filter), CCString("com.example.weather"),
                      CCString(c.devicePlugin), CCString(c.deviceType)),
            c.matches)
            << c.filter << " " << c.devicePlugin << " " << c.deviceType;
}

TEST(OrvanePluginModel, EventDescriptorsSurviveAnUpdateThatKeepsTheirId)
{
    OrvanePlugin plugin { CCString("com.example.weather") };
    CXmlDict events(CCString("EventsDict"));
    events.Add(Described("rain", { { "Name", "Rain" } }, 0));
    events.Add(Described("wind", { { "Name", "Wind" } }, 1));
    plugin.setEventsXmlDict(events);
    // Keeps hold of the descriptor across the update. Code that stores such a pointer must see the
    // new values through it, so an update has to refill the existing object when the identifier
    // stays.
    const auto rain = plugin.pluginEventForTypeId(CCString("rain"));
    events.Remove("wind");
    events.Add(Described("rain", { { "Name", "Heavy rain" }, { "ConfigUIRawXml", "<ConfigUI/>" } }, 0));
    plugin.setEventsXmlDict(events);
    // Compares the pointers, not the contents: this is still the first object, and the next two
    // checks show that its label and configuration flag were refreshed in place.
    EXPECT_EQ(plugin.pluginEventForTypeId(CCString("rain")), rain);
    EXPECT_EQ(rain->eventLabel, CCString("Heavy rain"));
    EXPECT_TRUE(rain->configUiExists);
    EXPECT_FALSE(plugin.pluginEventForTypeId(CCString("wind")));
}

TEST(OrvanePluginModel, ActionsAttachToTheDeviceTypesTheirFilterNames)
{
    OrvanePlugin plugin { CCString("com.example.weather") };
    CXmlDict devices(CCString("DevicesDict"));
    devices.Add(Described("station", { { "Type", "sensor" } }, 0));
    devices.Add(Described("gauge", { { "Type", "custom" } }, 1));
    plugin.setDevicesXmlDict(devices);
    CXmlDict actions(CCString("ActionsDict"));
    // The filters cover each way to attach: all own types, one own type, a type that does not
    // exist, the own identifier written out, another plugin's type, and no filter at all.
    actions.Add(Described("a_all", { { "DeviceFilter", "self" } }, 0));
    actions.Add(Described("b_station", { { "DeviceFilter", "self.station" } }, 1));
    actions.Add(Described("c_nothing", { { "DeviceFilter", "self.unknown" } }, 2));
    actions.Add(Described("d_own", { { "DeviceFilter", "com.example.weather.gauge" } }, 3));
    actions.Add(Described("e_other", { { "DeviceFilter", "com.example.other.gauge" } }, 4));
    actions.Add(Described("f_none", { { "UiPath", "Weather.Tools" }, { "PrivateUiPath", "Secret" } }, 5));
    plugin.setActionsXmlDict(actions);

    // The result of the lookup is dereferenced unchecked, so only device types set above may be
    // passed.
    const auto attached = [&](const char* type) {
        return Ids(
            plugin.pluginDevTypeForTypeId(CCString(type))->actions, [](const auto& a) { return a.actionId; });
    };
    EXPECT_EQ(attached("station"), (std::vector<std::string> { "a_all", "b_station" }));
    EXPECT_EQ(attached("gauge"), (std::vector<std::string> { "a_all", "d_own" }));
    // Having a filter only means that one was given. This one names another plugin and attaches to
    // no type here, yet the answer is yes.
    EXPECT_TRUE(plugin.pluginActionForTypeId(CCString("e_other"))->hasDeviceFilter());
    EXPECT_FALSE(plugin.pluginActionForTypeId(CCString("f_none"))->hasDeviceFilter());
    // A private path counts only for a built-in plugin.
    EXPECT_EQ(plugin.pluginActionForTypeId(CCString("f_none"))->uiPath, CCString("Weather.Tools"));
    EXPECT_FALSE(plugin.pluginActionForTypeId(CCString("f_none"))->pathIsAbsolute);
    // Actions that attach to nothing stay in the list. An unknown type in a filter is not an
    // error, unlike an unknown device kind.
    EXPECT_EQ(plugin.actionsList().size(), 6u);

    OrvanePlugin builtIn { CCString("com.halvernsystems.orvaneplugin.ActionCollection") };
    CXmlDict privateActions(CCString("ActionsDict"));
    // Both paths are given. For a built-in identifier the private one wins and is marked absolute,
    // whereas f_none above kept its public path.
    privateActions.Add(Described("mail", { { "UiPath", "Mail" }, { "PrivateUiPath", "Notifications" } }, 0));
    builtIn.setActionsXmlDict(privateActions);
    EXPECT_EQ(builtIn.pluginActionForTypeId(CCString("mail"))->uiPath, CCString("Notifications"));
    EXPECT_TRUE(builtIn.pluginActionForTypeId(CCString("mail"))->pathIsAbsolute);
}

TEST(OrvanePluginModel, ScriptsAndMenuItems)
{
    // The menu name is the file name without its extension. Forecast.py and Forecast.scpt thus
    // collide on "Forecast", and the first one added stays. The leading dot of ".hidden" does not
    // start an extension, so that name is kept whole.
    OrvanePlugin plugin { CCString("com.example.weather") };
    plugin.addScriptToMenu(CCString("Forecast.py"), CCString("first"));
    plugin.addScriptToMenu(CCString("Forecast.scpt"), CCString("second"));
    plugin.addScriptToMenu(CCString(".hidden"), CCString("dot"));
    EXPECT_EQ(plugin.pluginMenuScripts(),
        (std::map<CCString, CCString> {
            { CCString("Forecast"), CCString("first") }, { CCString(".hidden"), CCString("dot") } }));

    CXmlVector items(CCString("MenuItemsList"));
    CXmlDict item(CCString("MenuItem"));
    item["Id"].SetString(CCString("refresh"));
    item["ButtonTitle"].SetString(CCString("Refresh Now"));
    items.Append(item);
    plugin.setMenuItemsXmlList(items);
    EXPECT_EQ(plugin.buttonTitleForMenuId(CCString("refresh")), CCString("Refresh Now"));
    // An unknown identifier gives an empty title instead of an exception.
    EXPECT_TRUE(plugin.buttonTitleForMenuId(CCString("other")).IsEmpty());
}

// ---- lists -----------------------------------------------------------------------------------

std::shared_ptr<OrvanePlugin> Named(const char* id, const char* name, bool isInterface = false)
{
    auto plugin = std::make_shared<OrvanePlugin>(CCString(id));
    plugin->setPluginName(CCString(name));
    plugin->setIsInterface(isInterface);
    return plugin;
}

std::vector<std::string> Names(const std::vector<std::shared_ptr<OrvanePlugin>>& plugins)
{
    return Ids(plugins, [](const OrvanePlugin& p) { return p.pluginName(); });
}

TEST(PluginListModel, SortsCaseInsensitivelyKeepingTheOrderOfEqualNames)
{
    PluginList list;
    // Kept in a variable because the test renames this model after it has been listed.
    const auto beta = Named("b", "beta");
    list.addPlugin(beta);
    list.addPlugin(Named("A", "Alpha"));
    list.addPlugin(Named("a", "alpha"));
    EXPECT_EQ(Names(list.availablePlugins()), (std::vector<std::string> { "Alpha", "alpha", "beta" }));
    EXPECT_TRUE(list.showPluginInterfaceUI());

    // The same model again changes nothing, even renamed.
    beta->setPluginName(CCString("Aardvark"));
    list.addPlugin(beta);
    // Sorting again would bring "Aardvark" to the front, but it stays third: adding a listed model
    // neither inserts nor sorts. The new name shows up because the list shares the object with the
    // test.
    EXPECT_EQ(Names(list.availablePlugins()), (std::vector<std::string> { "Alpha", "alpha", "Aardvark" }));
}

TEST(PluginListModel, ResetAndRemoveKeepTheModels)
{
    PluginList list;
    const auto zwave = Named("com.halvernsystems.orvaneplugin.zwave", "Z-Wave", true);
    const auto actions = Named("com.halvernsystems.orvaneplugin.ActionCollection", "Actions");
    actions->setProvidesActions(true);
    zwave->setProvidesDevices(true);
    list.addPlugin(zwave);
    list.addPlugin(actions);
    EXPECT_EQ(list.zwavePlugin(), zwave);
    EXPECT_EQ(list.actionCollectionPlugin(), actions);
    EXPECT_FALSE(list.virtualDevicesPlugin());
    EXPECT_EQ(Names(list.pluginsWithDevices()), (std::vector<std::string> { "Z-Wave" }));
    EXPECT_EQ(Names(list.pluginsWithActions()), (std::vector<std::string> { "Actions" }));
    EXPECT_EQ(list.interfacePluginCount(), 1);

    // Empties the list of available plugins and what the UI derives from it, but the lookup by
    // identifier and the list of interfaces keep their entries. A later report can thus find the
    // same model again.
    list.resetList();
    EXPECT_TRUE(list.availablePlugins().empty());
    EXPECT_FALSE(list.showPluginInterfaceUI());
    EXPECT_FALSE(list.enableConfigPluginButton());
    EXPECT_EQ(list.pluginForId(CCString("com.halvernsystems.orvaneplugin.zwave")), zwave);
    EXPECT_EQ(Names(list.interfaces()), (std::vector<std::string> { "Z-Wave" }));

    list.addPlugin(zwave);
    // Removing goes further than a reset, as the plugin also leaves the interfaces. The lookup by
    // identifier still returns the model.
    list.removePlugin(zwave);
    EXPECT_TRUE(list.interfaces().empty());
    EXPECT_EQ(list.pluginForId(CCString("com.halvernsystems.orvaneplugin.zwave")), zwave);

    zwave->setIsRunning(true);
    // Both start with the opposite of the expected answer, so the checks prove that the call wrote
    // to them.
    bool running = false;
    bool enabled = true;
    list.getPluginStatesForUi(CCString("com.halvernsystems.orvaneplugin.zwave"), &running, &enabled, nullptr);
    EXPECT_TRUE(running);
    EXPECT_FALSE(enabled);
    // Each output pointer may be null; a caller passes only those it wants.
    list.getPluginStatesForUi(CCString("com.halvernsystems.orvaneplugin.zwave"), nullptr, nullptr, nullptr);
    // For an unknown identifier the output is written as false, not left alone: running was true
    // before this call.
    list.getPluginStatesForUi(CCString("unknown"), &running, &enabled, nullptr);
    EXPECT_FALSE(running);
    // True although enabled was read as false above, so the running flag is enough for a yes here.
    EXPECT_TRUE(list.isPluginRunningAndEnabled(CCString("com.halvernsystems.orvaneplugin.zwave")));
    EXPECT_TRUE(list.isPluginInterfaceStyle(CCString("com.halvernsystems.orvaneplugin.zwave")));
}

TEST(InterfaceListModel, MakesOneModelPerTypeWithItsDefaults)
{
    InterfaceList list;
    // The first request for a type creates its model and later ones return the same pointer.
    // Negative types give null and create nothing, which is why the count below is still 1.
    Interface* rf = list.interfaceForType(1);
    ASSERT_NE(rf, nullptr);
    EXPECT_EQ(list.interfaceForType(1), rf);
    EXPECT_EQ(list.interfaceForType(-2), nullptr);
    EXPECT_EQ(list.interfaceForType(-1), nullptr);
    EXPECT_EQ(list.allInterfaces().size(), 1u);
    // Type 7 has no controller type of its own, so it starts with -1, and its type text is just
    // the number.
    Interface* seven = list.interfaceForType(7);
    EXPECT_EQ(seven->controllerType(), -1);
    EXPECT_EQ(rf->controllerType(), 1);
    EXPECT_EQ(list.insteonX10Interface()->controllerType(), 6);
    EXPECT_EQ(rf->serialPortName(), CCString("- no port selected -"));
    EXPECT_TRUE(rf->displayName().IsEmpty());
    EXPECT_TRUE(rf->hideUploadUI());
    // Whether the upload controls are hidden follows the current controller type: hidden with 1,
    // shown with 5.
    rf->setControllerType(5);
    EXPECT_FALSE(rf->hideUploadUI());
    EXPECT_EQ(seven->typeString(), CCString("7"));

    rf->setAvailable(true);
    // The repeated call must not list the interface twice.
    rf->setAvailable(true);
    EXPECT_EQ(list.availableBuiltInInterfaces(), std::vector<Interface*> { rf });
    EXPECT_TRUE(list.showBuiltInInterfacesUI());
    rf->setAvailable(false);
    EXPECT_TRUE(list.availableBuiltInInterfaces().empty());
    EXPECT_FALSE(list.showBuiltInInterfacesUI());

    auto copied = rf->copy();
    EXPECT_EQ(copied->controllerType(), 1); // the type's default, not the copied value
}

// Takes the place of the application behind the enable check box. It logs the calls in order and
// answers with agree, which is false until a test changes it.
class RecordingEnabler : public IInterfaceEnabler
{
public:
    bool DebugModifierDown() override { return false; }
    bool EnableDisableInterface(std::int32_t type, bool enabled, bool) override
    {
        calls.push_back("enable " + std::to_string(type) + (enabled ? " on" : " off"));
        return agree;
    }
    void OpenInterfaceSettings(std::int32_t type) override
    {
        calls.push_back("settings " + std::to_string(type));
    }

    bool agree = false;
    std::vector<std::string> calls;
};

TEST(InterfaceListModel, EnableCheckBoxTakesTheStateOnlyWhenTheApplicationAgrees)
{
    RecordingEnabler enabler;
    // The enabler is a local object, so the previous one must be put back before the test returns,
    // or the global pointer would dangle.
    IInterfaceEnabler* previous = SetInterfaceEnabler(&enabler);
    Interface powerLine(0);
    std::vector<std::string> told;
    CObservation watch
        = powerLine.Observe("enabledController", [&](const std::string& key) { told.push_back(key); });
    powerLine.setEnabledController(true);
    EXPECT_FALSE(powerLine.enabled());
    // A refusal is followed by opening the settings of that interface. The state stays off, and
    // the single notice makes a bound check box read it again.
    EXPECT_EQ(enabler.calls, (std::vector<std::string> { "enable 0 on", "settings 0" }));
    EXPECT_EQ(told.size(), 1u); // the box goes back

    enabler.agree = true;
    enabler.calls.clear();
    powerLine.setEnabledController(true);
    EXPECT_TRUE(powerLine.enabled());
    powerLine.setEnabledController(true); // already so: nothing asked
    // Once the application agrees, the settings are not opened, and the repeated request adds no
    // call.
    EXPECT_EQ(enabler.calls, (std::vector<std::string> { "enable 0 on" }));
    SetInterfaceEnabler(previous);
}

} // namespace

namespace {

TEST(OrvanePluginModel, CopyAndDescription)
{
    auto plugin = std::make_shared<OrvanePlugin>(CCString("com.example.weather"));
    plugin->setPluginName(CCString("Weather"));
    plugin->setProvidesDevices(true);
    plugin->setEnabled(true);
    plugin->addScriptToMenu(CCString("Forecast.py"), CCString("alias"));
    const auto copied = plugin->copy();
    EXPECT_NE(copied, plugin);
    EXPECT_EQ(copied->pluginId(), plugin->pluginId());
    EXPECT_EQ(copied->pluginName(), CCString("Weather"));
    EXPECT_TRUE(copied->providesDevices());
    EXPECT_TRUE(copied->enabled());
    EXPECT_EQ(copied->pluginMenuScripts(), plugin->pluginMenuScripts());
    const std::string text = plugin->description().GetStdString();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("----------------Orvane Plugin----------------\n", 0), 0u);
    // The labels are padded on the left to 16 characters: eight spaces before pluginId, one before
    // providesDevices and two before providesEvents.
    EXPECT_NE(text.find("        pluginId: com.example.weather"), std::string::npos) << text;
    EXPECT_NE(text.find(" providesDevices: true"), std::string::npos) << text;
    EXPECT_NE(text.find("  providesEvents: false"), std::string::npos) << text;

    PluginList list;
    list.addPlugin(plugin);
    EXPECT_EQ(list.description().GetStdString(), "Plugin List:\n\n" + text);
}

} // namespace
