// The plugin and interface status display: the server's reports become the
// plugin and interface models, the menus, the plugin rows and the summary.

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/PluginStatus.h"
#include "client/PluginStatusSink.h"
#include "plugins/PluginModels.h"
#include "tests/client/support/AppFixture.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

namespace {

using namespace app_test;

// Runs a launched client against a test server and checks what the shell is asked to do when
// status reports arrive. The fixture fills the server's device and trigger lists, waits for the
// synchronisation and empties the shell's journal, so that a test starts from a blank record. A
// test then builds reports with the helper functions, broadcasts them, turns the run loop until an
// awaited journal line appears, and compares the recorded lines or the plugin list. The lists must
// be set before the launch, and the journal cleared before a report whose lines are compared
// exactly.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

const char kWeather[] = "com.example.weather";

// Builds one plugin report. IsRunning is true whatever the enabled argument says, so a test that
// needs a stopped plugin overwrites that key in the returned dictionary.
CXmlDict Plugin(const char* id, const char* name, bool available = true, bool enabled = true)
{
    CXmlDict plugin(CCString("Plugin"));
    plugin["PluginId"].SetString(CCString(id));
    plugin["PluginName"].SetString(CCString(name));
    plugin["Available"].SetBool(available);
    plugin["Enabled"].SetBool(enabled);
    plugin["IsRunning"].SetBool(true);
    // The four file lists are present but empty by default; the menu test supplies its own
    // MenuItemsFileList to get script entries.
    for (const char* list :
        { "AttachmentsFileList", "BackgroundItemsFileList", "LaunchItemsFileList", "MenuItemsFileList" })
        plugin[list] = CXmlContainer(kXmlVector, CCString(list));
    return plugin;
}

// Builds one list element. The key argument names the numeric field, because a device carries its
// number under Protocol and a trigger under Class.
CXmlDict Elem(
    const char* tag, uint64_t id, const char* name, const char* key, int64_t value, const char* pluginId)
{
    // The extra parentheses are needed: without them the line would declare a function taking a
    // CCString parameter called tag, not a dictionary.
    CXmlDict elem((CCString(tag)));
    elem["ID"].SetULong(id);
    elem["Name"].SetString(CCString(name));
    elem[key].SetLong(value);
    elem["PluginID"].SetString(CCString(pluginId));
    return elem;
}

// Builds one interface report. Enabled and connected are separate arguments because the summary
// treats them differently: a disabled interface drops out, a disconnected one stays and is marked.
CXmlDict Interface(
    int16_t type, int16_t subType, const char* display, const char* model, bool enabled, bool connected)
{
    CXmlDict status(CCString("InterfaceStatus"));
    status["InterfaceType"].SetShort(type);
    status["SubType"].SetShort(subType);
    status["DisplayName"].SetString(CCString(display));
    status["ModelName"].SetString(CCString(model));
    status["Available"].SetBool(true);
    status["Enabled"].SetBool(enabled);
    status["ConnStatus"].SetBool(connected);
    return status;
}

class AppStatusTest : public AppFixture
{
protected:
    // The lists go to the server before Launch, since the client fetches them while it
    // synchronises. The wait for SetInterfaceName lets the start-up summary arrive before the
    // journal is cleared; otherwise it could land among a test's own lines.
    void SetUp() override
    {
        AppFixture::SetUp();
        const uint16_t port = StartServer();
        CXmlVector devices(CCString("Data"));
        // Of the four devices only the first two name a plugin. Hall Light has another protocol
        // number and Orphan has the plugin number but an empty id, so neither may get a
        // PluginStates row in the expected journals.
        devices.Append(Elem("Device", 1, "Weather Station", "Protocol", 999, kWeather));
        devices.Append(Elem("Device", 2, "Z Lamp", "Protocol", 999, "com.halvernsystems.orvaneplugin.zwave"));
        devices.Append(Elem("Device", 3, "Hall Light", "Protocol", 1, ""));
        devices.Append(Elem("Device", 4, "Orphan", "Protocol", 999, ""));
        server->SetList("Device", devices);
        CXmlVector triggers(CCString("Data"));
        triggers.Append(Elem("Trigger", 10, "Rain Trigger", "Class", 598, kWeather));
        triggers.Append(Elem("Trigger", 11, "Motion", "Class", 501, ""));
        server->SetList("Trigger", triggers);
        WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
        ASSERT_TRUE(RunUntil([&] { return shell.journal.Has("SetInterfaceName"); }));
        shell.journal.Clear();
    }

    // Sends a report and turns the run loop until the awaited line is in the journal. Choose a
    // line that comes late among those the report causes, because whatever follows it may not be
    // recorded yet. A failed wait ends only this helper, not the calling test.
    void Broadcast(const char* name, const CXmlContainer& data, const char* waitFor)
    {
        server->SendBroadcast(name, data);
        ASSERT_TRUE(RunUntil([&] { return shell.journal.Has(waitFor); })) << waitFor;
    }

    PluginList& Plugins() { return models.GetPluginList(); }

    CPluginModels models;
    // Declared after the models it points to, so it is destroyed first and the registration never
    // outlives them. Both exist before SetUp launches the client.
    StPluginStatusSinkOverride registered { &models };
};

// In a PluginStates line the first mark follows running and the second enabled: RE- becomes -E-
// when only IsRunning turns false. The first report has no menu to remove; the second removes the
// old menu before adding the new one.
TEST_F(AppStatusTest, ListedPluginIsUpdatedInPlace)
{
    Broadcast("PluginStatusChanged", CXmlContainer(Plugin(kWeather, "Weather")), "PluginStates");
    EXPECT_EQ(shell.journal.Lines(),
        (std::vector<std::string> { "AddMenuToExtensionsMenu Weather [Disable,Reload]",
            "PluginStates device Weather Station RE-", "PluginStates trigger Rain Trigger RE-" }));

    shell.journal.Clear();
    CXmlDict again = Plugin(kWeather, "Weather");
    again["IsRunning"].SetBool(false);
    Broadcast("PluginStatusChanged", CXmlContainer(again), "PluginStates trigger");
    EXPECT_EQ(shell.journal.Lines(),
        (std::vector<std::string> { "RemoveExtensionsMenuItemNamed Weather",
            "AddMenuToExtensionsMenu Weather [Disable,Reload]", "PluginStates device Weather Station -E-",
            "PluginStates trigger Rain Trigger -E-" }));
    // Still one entry after two reports of the same id: the second changed the existing model
    // instead of adding another.
    ASSERT_EQ(Plugins().availablePlugins().size(), 1u);
    EXPECT_FALSE(Plugins().availablePlugins()[0]->isRunning());
}

// An unavailable plugin loses its menu and gets no new one, while the rows that belong to it are
// still refreshed, to three dashes.
TEST_F(AppStatusTest, PluginThatBecomesUnavailableLeavesTheList)
{
    Broadcast("PluginStatusChanged", CXmlContainer(Plugin(kWeather, "Weather")), "PluginStates trigger");
    shell.journal.Clear();
    // An unavailable plugin is reported neither enabled nor running.
    CXmlDict gone = Plugin(kWeather, "Weather", false, false);
    gone["IsRunning"].SetBool(false);
    Broadcast("PluginStatusChanged", CXmlContainer(gone), "PluginStates trigger");
    EXPECT_EQ(shell.journal.Lines(),
        (std::vector<std::string> { "RemoveExtensionsMenuItemNamed Weather",
            "PluginStates device Weather Station ---", "PluginStates trigger Rain Trigger ---" }));
    EXPECT_TRUE(Plugins().availablePlugins().empty());
    // The model stays known, so a plugin that comes back is the same object.
    const auto model = Plugins().pluginForId(kWeather);
    ASSERT_TRUE(model);
    shell.journal.Clear();
    Broadcast("PluginStatusChanged", CXmlContainer(Plugin(kWeather, "Weather")), "PluginStates trigger");
    ASSERT_EQ(Plugins().availablePlugins().size(), 1u);
    EXPECT_EQ(Plugins().availablePlugins()[0], model);
}

// Covers where a plugin's own menu items go. This plugin gets no Extensions menu, and of its two
// items only Email Log... reaches Help; Send Test shows that the rest stay out.
TEST_F(AppStatusTest, EmailLogItemGoesToTheHelpMenuAndScriptsIntoThePluginMenu)
{
    CXmlDict actions = Plugin("com.halvernsystems.orvaneplugin.ActionCollection", "Action Collection");
    actions["HostSidePropsValid"].SetBool(true);
    CXmlVector items(CCString("MenuItemsList"));
    for (const char* title : { "Email Log...", "Send Test" }) {
        CXmlDict item(CCString("MenuItem"));
        item["Name"].SetString(CCString(title));
        item["CallbackMethod"].SetString(CCString("menuCallback"));
        items.Append(item);
    }
    actions.Add(items);
    Broadcast("PluginStatusChanged", CXmlContainer(actions), "AddItemToHelpMenu");
    EXPECT_TRUE(shell.journal.Has("PostPluginListsUpdated com.halvernsystems.orvaneplugin.ActionCollection"));
    EXPECT_FALSE(shell.journal.Has("AddMenuToExtensionsMenu"));
    EXPECT_EQ(shell.journal.With("AddItemToHelpMenu"),
        (std::vector<std::string> { "AddItemToHelpMenu Email Log..." }));

    // The second report takes the Help item out first.
    shell.journal.Clear();
    Broadcast("PluginStatusChanged", CXmlContainer(actions), "AddItemToHelpMenu");
    // Only the relative order counts here: with the removal after the addition, the new Help item
    // would be lost.
    EXPECT_LT(shell.journal.IndexOf("RemoveItemFromHelpMenuNamed Email Log..."),
        shell.journal.IndexOf("AddItemToHelpMenu Email Log..."));

    // Another plugin's menu goes under Extensions, with its scripts; nothing into Help.
    shell.journal.Clear();
    CXmlDict weather = Plugin(kWeather, "Weather");
    CXmlVector scripts(CCString("MenuItemsFileList"));
    CXmlDict script(CCString("File"));
    script["FileUIName"].SetString(CCString("Forecast.py"));
    script["FileAlias"].SetString(CCString("YWxpYXM="));
    scripts.Append(script);
    weather.Add(scripts);
    Broadcast("PluginStatusChanged", CXmlContainer(weather), "AddMenuToExtensionsMenu");
    // A plugin without scripts shows [Disable,Reload]. One script adds a separator, written as a
    // dash, and the script's name without its ending, so Forecast.py appears as Forecast.
    EXPECT_EQ(shell.journal.With("AddMenuToExtensionsMenu"),
        (std::vector<std::string> { "AddMenuToExtensionsMenu Weather [Disable,Reload,-,Forecast]" }));
    EXPECT_FALSE(shell.journal.Has("AddItemToHelpMenu"));
}

// A full list resets the Extensions menu once instead of removing menus by name. It also refreshes
// rows of plugins missing from the list: Z Lamp's plugin is not reported, so its row shows three
// dashes.
TEST_F(AppStatusTest, FullListRefreshesThePluginRowsOfEveryPlugin)
{
    CXmlVector list(CCString("Data"));
    list.Append(Plugin(kWeather, "Weather"));
    Broadcast("PluginStatusListChanged", CXmlContainer(list), "PluginStates trigger");
    EXPECT_EQ(shell.journal.Lines(),
        (std::vector<std::string> { "ResetExtensionsMenu", "AddMenuToExtensionsMenu Weather [Disable,Reload]",
            "PluginStates device Weather Station RE-", "PluginStates device Z Lamp ---",
            "PluginStates trigger Rain Trigger RE-" }));
}

// Follows the summary through three stages: a plugin interface alone, the plugin with two built-in
// interfaces behind it, and everything disabled.
TEST_F(AppStatusTest, InterfaceSummaryNamesTheActiveInterfaces)
{
    CXmlDict zwave = Plugin("com.halvernsystems.orvaneplugin.zwave", "Z-Wave Interface");
    zwave["PluginShortName"].SetString(CCString("Z-Wave"));
    zwave["IsInterfaceConnected"].SetBool(true);
    Broadcast("PluginStatusChanged", CXmlContainer(zwave), "AddMenuToInterfacesMenu");
    EXPECT_EQ(shell.journal.With("SetInterfaceName"),
        (std::vector<std::string> { "SetInterfaceName Z-Wave[connected]" }));

    shell.journal.Clear();
    CXmlVector interfaces(CCString("Data"));
    // The entry with subtype -1 is expected under its display name, the one with subtype 3 under
    // its model name.
    interfaces.Append(Interface(0, -1, "PowerLinc USB", "2413U", true, true));
    interfaces.Append(Interface(1, 3, "RF receiver", "W800RF32", true, false));
    Broadcast("InterfaceStatusChanged", CXmlContainer(interfaces), "SetInterfaceName");
    EXPECT_EQ(shell.journal.Lines(),
        (std::vector<std::string> { "InterfaceEnabledChanged",
            "SetInterfaceName Z-Wave[connected], [normal]PowerLinc USB[connected], "
            "[normal]W800RF32[disconnected]" }));
    EXPECT_EQ(Core().GetInterfaceStatusList(false).GetSize(), 2u);

    shell.journal.Clear();
    zwave["Enabled"].SetBool(false);
    // Sent without waiting, as the interface report right behind it provides the wait. Both must
    // be in before the summary can say that everything is disabled.
    server->SendBroadcast("PluginStatusChanged", CXmlContainer(zwave));
    CXmlVector disabled(CCString("Data"));
    // Still reported as connected, yet absent from the expected summary: being enabled decides,
    // not being connected.
    disabled.Append(Interface(0, -1, "PowerLinc USB", "2413U", false, true));
    disabled.Append(Interface(1, 3, "RF receiver", "W800RF32", false, false));
    Broadcast("InterfaceStatusChanged", CXmlContainer(disabled), "InterfaceEnabledChanged");
    EXPECT_EQ(
        shell.journal.With("SetInterfaceName").back(), "SetInterfaceName All Interfaces Disabled[darkgrey]");
}

// The plugin is reported disabled and then an enabled power-line interface appears, so the client
// must ask the server, once, to enable the plugin.
TEST_F(AppStatusTest, InsteonPluginFollowsThePowerLineInterface)
{
    Broadcast("PluginStatusChanged",
        CXmlContainer(
            Plugin("com.halvernsystems.orvaneplugin.InsteonCommands", "INSTEON Commands", true, false)),
        "AddMenuToInterfacesMenu");
    const size_t mark = server->GetPacketCount();
    CXmlVector interfaces(CCString("Data"));
    interfaces.Append(Interface(0, 5, "PowerLinc", "2413U", true, true));
    Broadcast("InterfaceStatusChanged", CXmlContainer(interfaces), "SetInterfaceName");
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("UpdatePluginEnableStates") == 1; }));
    EXPECT_EQ(server->WaitForPacket("UpdatePluginEnableStates", 1s, mark)->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">UpdatePluginEnableStates</Name><Data type=\"vector\"><Data type=\"dict\">"
        "<DebugMode type=\"integer\">0</DebugMode><Enabled type=\"bool\">true</Enabled><ForceReload "
        "type=\"bool\">false</ForceReload><PluginId "
        "type=\"string\">com.halvernsystems.orvaneplugin.InsteonCommands</PluginId></Data></Data></Packet>");
    // The INSTEON commands plugin is never named in the summary; the interface is, by model name.
    EXPECT_EQ(shell.journal.With("SetInterfaceName").back(), "SetInterfaceName 2413U[connected]");

    // The same enabled state on both sides sends nothing.
    interfaces.Clear();
    // The server never reported the plugin as enabled, so it still counts as disabled. A disabled
    // interface now matches it, and the request count must stay at one.
    interfaces.Append(Interface(0, 5, "PowerLinc", "2413U", false, true));
    shell.journal.Clear();
    Broadcast("InterfaceStatusChanged", CXmlContainer(interfaces), "SetInterfaceName");
    // Leaves time for a wrongly sent request to reach the server before the count is checked
    // again.
    RunFor(200ms);
    EXPECT_EQ(server->CountPackets("UpdatePluginEnableStates"), 1u);
}

// Calls the update directly, because no broadcast can arrive over the closed connection. The menu
// reset comes before the error, so the journal holds that one line, and the plugin list stays
// empty.
TEST_F(AppStatusTest, PluginStatusWhileNotSynchronisedFailsAfterTheReset)
{
    server->CloseConnection();
    ASSERT_TRUE(RunUntil([&] { return !CAppCore::IsAppEnabled(); }));
    CXmlVector list(CCString("Data"));
    list.Append(Plugin(kWeather, "Weather"));
    shell.journal.Clear();
    EXPECT_THROW(edge->UpdatePluginStatusUI(&list, true), CCError);
    EXPECT_EQ(shell.journal.Lines(), (std::vector<std::string> { "ResetExtensionsMenu" }));
    EXPECT_TRUE(Plugins().availablePlugins().empty());
}

} // namespace
