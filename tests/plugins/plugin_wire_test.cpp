// The plugin models and menus against the test server: the menus' items, the
// requests they send (compared byte for byte), the enable check box and the
// preference reads of one status pass.

#include "client/PluginStatus.h"
#include "client/PluginStatusSink.h"
#include "foundation/FileChooser.h"
#include "plugins/PluginModels.h"
#include "tests/client/support/AppFixture.h"
#include "tests/client/support/SettingsTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

namespace {

using namespace app_test;
using fakeserver::CFakeReply;

// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the environment, so nothing here may delete it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

const char kWeather[] = "com.example.weather";

// Builds the exact bytes expected on the wire, with Type, Target, Name and Data in this order.
// Nothing is escaped, so the arguments must not contain markup characters, apart from data, which
// is finished XML.
std::string Packet(const char* type, const char* target, const char* name, const std::string& data)
{
    return std::string("<Packet type=\"dict\"><Type type=\"string\">") + type
        + "</Type><Target type=\"string\">" + target + "</Target><Name type=\"string\">" + name + "</Name>"
        + data + "</Packet>";
}

// The payload is a vector with one dictionary per plugin, here just one. Its keys stand in
// alphabetical order, and the text must keep that order to match byte for byte.
std::string EnableStates(const char* id, bool enabled, int debugMode, bool forceReload)
{
    return std::string("<Data type=\"vector\"><Data type=\"dict\"><DebugMode type=\"integer\">")
        + std::to_string(debugMode) + "</DebugMode><Enabled type=\"bool\">" + (enabled ? "true" : "false")
        + "</Enabled><ForceReload type=\"bool\">" + (forceReload ? "true" : "false")
        + "</ForceReload><PluginId type=\"string\">" + id + "</PluginId></Data></Data>";
}

// A plugin as the server reports it, with every state switched on. The four empty file lists are
// required by the record that reads it.
CXmlDict PluginDict(const char* id, const char* name)
{
    CXmlDict plugin(CCString("Plugin"));
    plugin["PluginId"].SetString(CCString(id));
    plugin["PluginName"].SetString(CCString(name));
    plugin["Available"].SetBool(true);
    plugin["Enabled"].SetBool(true);
    plugin["IsRunning"].SetBool(true);
    plugin["IsDebuggingAllowed"].SetBool(true);
    for (const char* list :
        { "AttachmentsFileList", "BackgroundItemsFileList", "LaunchItemsFileList", "MenuItemsFileList" })
        plugin[list] = CXmlContainer(kXmlVector, CCString(list));
    return plugin;
}

// Flattens a menu to its titles, with "-" for a separator, so positions in the result equal
// positions in GetItems.
std::vector<std::string> Titles(const CMenuModel& menu)
{
    std::vector<std::string> titles;
    for (const CMenuItemModel& item : menu.GetItems())
        titles.push_back(item.separator ? "-" : item.title.GetStdString());
    return titles;
}

// Stands in for the real dialogs and always answers yes, so a test can see which dialog was asked
// for without opening a window.
class RecordingDialogs : public IPluginDialogRunner
{
public:
    bool runConfigDialog(OrvanePlugin& plugin) override
    {
        calls.push_back("config " + plugin.pluginId().GetStdString());
        return true;
    }
    bool runDialogForMenuAction(
        OrvanePlugin&, const CCString& menuId, const CCString& menuUiName, const TPluginStringDict&) override
    {
        calls.push_back("menu " + menuId.GetStdString() + " " + menuUiName.GetStdString());
        return true;
    }
    std::vector<std::string> calls;
};

// Records web addresses instead of opening them. Opening a file is answered with false and not
// recorded.
class RecordingLauncher : public IDesktopLauncher
{
public:
    bool OpenFile(const CCString&) override { return false; }
    bool OpenURL(const CCString& url) override
    {
        opened.push_back(url.GetStdString());
        return true;
    }
    std::vector<std::string> opened;
};

class PluginWireTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The server must be running before the launch, because the settings that the application
        // reads at start are written from what StartServer returns.
        WriteRemoteSettings(StartServer());
        Launch();
        ASSERT_TRUE(WaitForSync());
        // Waits for the last request of the start that the tests care about, then lets the loop
        // run a little longer, so that stragglers do not fall into the counts and marks of a test.
        ASSERT_TRUE(RunUntil([&] { return server->CountPackets("GetInterfaceStatusList") == 1; }));
        RunFor(100ms);
    }

    std::shared_ptr<OrvanePlugin> Running(const char* id, const char* name)
    {
        auto plugin = std::make_shared<OrvanePlugin>(CCString(id));
        plugin->setPluginName(CCString(name));
        plugin->setAvailable(true);
        plugin->setEnabled(true);
        plugin->setIsRunning(true);
        return plugin;
    }

    // Waits up to two seconds for a packet of this name sent since the mark. The text "none" makes
    // a missing packet fail the comparison with a readable message instead of dereferencing
    // nothing.
    std::string Sent(const char* name, std::size_t mark)
    {
        const auto packet = server->WaitForPacket(name, 2s, mark);
        return packet ? packet->bytes : std::string("none");
    }

    CPluginModels models;
    // Declared after models on purpose: members are destroyed in reverse order, so the override
    // goes away while the object it points to still exists.
    StPluginStatusSinkOverride registered { &models };
};

TEST_F(PluginWireTest, MenuOfAPluginThatIsOffShowsOnlyEnablingItems)
{
    auto plugin = std::make_shared<OrvanePlugin>(CCString(kWeather));
    plugin->setPluginName(CCString("Weather"));
    EXPECT_EQ(Titles(plugin->pluginMenu()), (std::vector<std::string> { "Enable" }));

    // The debugging items need both this preference on the server and the plugin's own permission,
    // which is set in the next line.
    server->SetPref(CXmlContainer(kXmlBool, CCString("EnableDebuggingUI"), CCString("true")));
    plugin->setIsDebuggingAllowed(true);
    EXPECT_EQ(Titles(plugin->pluginMenu()),
        (std::vector<std::string> { "Enable", "Enable in Debugger", "Enable in Interactive Shell" }));
    // Enabled but not running: the menu now offers disabling and the three reload forms in place
    // of the enabling ones.
    plugin->setEnabled(true);
    EXPECT_EQ(Titles(plugin->pluginMenu()),
        (std::vector<std::string> {
            "Disable", "Reload", "Reload in Debugger", "Reload in Interactive Shell" }));
}

TEST_F(PluginWireTest, MenuTitlesAreEscapedAndHelpItemsNamedByKind)
{
    auto plugin = Running(kWeather, "Rain & Shine");
    plugin->setPluginVersion(CCString("2.1"));
    plugin->setSupportURL(CCString("https://example.com/rain"));
    const CMenuModel menu = plugin->pluginMenu();
    // An ampersand marks a shortcut letter in a menu title, so it is doubled to be shown as
    // itself. The same escaping applies to the title of the menu.
    EXPECT_EQ(
        Titles(menu), (std::vector<std::string> { "Disable", "Reload", "-", "About Rain && Shine v2.1..." }));
    EXPECT_EQ(menu.GetTitle(), CCString("Rain && Shine"));
    EXPECT_FALSE(menu.FindTag(6));

    auto zwave = Running(kPluginIdZwave, "Z-Wave");
    zwave->setIsInterface(true);
    zwave->setSupportURL(CCString("https://example.com/zwave"));
    // The wording of the help item depends on the kind of plugin: an ordinary one gets "About"
    // with name and version, Z-Wave a fixed text, and another interface "Help with" and its
    // escaped name.
    EXPECT_EQ(Titles(zwave->pluginMenu()).back(), "Help with Z-Wave networks...");
    auto upb = Running(kPluginIdUpb, "UPB & Co");
    upb->setIsInterface(true);
    upb->setSupportURL(CCString("https://example.com/upb"));
    upb->setConfigUiExists(true);
    EXPECT_EQ(Titles(upb->pluginMenu()),
        (std::vector<std::string> { "Disable", "Reload", "-", "Configure...", "Help with UPB && Co..." }));
}

TEST_F(PluginWireTest, HelpItemOpensOnlyWebAddresses)
{
    RecordingLauncher launcher;
    IDesktopLauncher* previous = SetDesktopLauncher(&launcher);
    for (const char* url :
        { "https://example.com/help", "file:///etc/passwd", "javascript:alert(1)", "http://x.org/" }) {
        auto plugin = Running(kWeather, "Weather");
        plugin->setSupportURL(CCString(url));
        // Tag 10 is the help item. The result of FindTag is used unchecked, so the support address
        // has to be set before the menu is built.
        plugin->pluginMenu().FindTag(10)->Perform();
    }
    // The launcher is a local object and must not stay installed after the test, so the previous
    // one is put back before the results are checked.
    SetDesktopLauncher(previous);
    EXPECT_EQ(launcher.opened, (std::vector<std::string> { "https://example.com/help", "http://x.org/" }));
    // What is not opened is told, each time.
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Count("RunAlert") == 2; }));
    EXPECT_EQ(shell.journal.With("RunAlert"),
        (std::vector<std::string> { "RunAlert The support page of \"Weather\" cannot be opened.|Only web addresses "
                                    "(http or https) are opened, and the plugin gives \"file:///etc/passwd\".",
            "RunAlert The support page of \"Weather\" cannot be opened.|Only web addresses (http or https) are "
            "opened, and the plugin gives \"javascript:alert(1)\"." }));
}

TEST_F(PluginWireTest, PluginMenuItemsSendTheirMethodOrOpenTheirDialog)
{
    RecordingDialogs dialogs;
    IPluginDialogRunner* previous = SetPluginDialogRunner(&dialogs);
    auto plugin = Running(kWeather, "Weather");
    CXmlVector items(CCString("MenuItemsList"));
    CXmlDict refresh(CCString("MenuItem"));
    refresh["Id"].SetString(CCString("refresh"));
    refresh["Name"].SetString(CCString("Refresh"));
    refresh["CallbackMethod"].SetString(CCString("refreshNow"));
    refresh["ConfigUIRawXml"].SetString(CCString()); // empty: no dialog
    items.Append(refresh);
    items.Append(CXmlDict(CCString("MenuItem"))); // no name: a separator
    CXmlDict setup(CCString("MenuItem"));
    setup["Id"].SetString(CCString("setup"));
    setup["Name"].SetString(CCString("Set Up"));
    setup["ConfigUIRawXml"].SetString(CCString("<ConfigUI/>"));
    items.Append(setup);
    plugin->setMenuItemsXmlList(items);
    // Added in mixed order, while the menu shows them sorted as A, b, c. The alias keeps the
    // extension and is what the server receives when the item is chosen.
    for (const char* name : { "b.py", "A.py", "c.py" })
        plugin->addScriptToMenu(CCString(name), CCString(std::string("alias-") + name));
    const CMenuModel menu = plugin->pluginMenu();
    EXPECT_EQ(Titles(menu),
        (std::vector<std::string> {
            "Disable", "Reload", "-", "Refresh", "-", "Set Up", "-", "A", "b", "c" }));

    const std::size_t mark = server->GetPacketCount();
    // The indices count separators too: 0 Disable, 1 Reload, 2 separator, 3 Refresh, 4 separator,
    // 5 Set Up, 6 separator, 7 the script A.
    menu.GetItems()[3].Perform();
    EXPECT_EQ(Sent("MenuAction", mark),
        Packet("Command", kWeather, "MenuAction", "<Data type=\"string\">refreshNow</Data>"));
    // This item has a configuration UI, so it goes to the dialog runner with its id and name
    // instead of sending a method.
    menu.GetItems()[5].Perform();
    EXPECT_EQ(dialogs.calls, (std::vector<std::string> { "menu setup Set Up" }));
    menu.GetItems()[7].Perform();
    EXPECT_EQ(Sent("ExecuteScriptFile", mark),
        Packet("Command", "Server", "ExecuteScriptFile", "<Data type=\"string\">alias-A.py</Data>"));
    // Leaves time for an unexpected packet to arrive. The count must still be one, as Set Up may
    // not send a MenuAction of its own.
    RunFor(100ms);
    EXPECT_EQ(server->CountPackets("MenuAction"), 1u);
    SetPluginDialogRunner(previous);

    // A named item with neither a method nor a dialog spoils the menu; without a name it is a separator.
    CXmlDict broken(CCString("MenuItem"));
    // The bad item is accepted when the list is set; the error comes only when the menu is built,
    // which is why only pluginMenu stands inside the try block.
    broken["Name"].SetString(CCString("Broken"));
    items.Append(broken);
    plugin->setMenuItemsXmlList(items);
    try {
        plugin->pluginMenu();
        ADD_FAILURE() << "no exception";
    } catch (const CPluginModelError& error) {
        EXPECT_EQ(error.GetName(), CCString("Weather : MenuItems.xml"));
    }
}

TEST_F(PluginWireTest, EnableItemsSendTheStatesTheyStandFor)
{
    auto plugin = Running(kWeather, "Weather");
    plugin->setIsDebuggingAllowed(true);
    server->SetPref(CXmlContainer(kXmlBool, CCString("EnableDebuggingUI"), CCString("true")));
    // 65636 is 65536 + 100, so keeping the low 16 bits gives 100. That is the mode expected from
    // tag 4, while tag 5 sends 200.
    CXmlContainer debugMode(kXmlInteger, CCString("PluginDebugMode"), CCString("65636")); // low 16 bits: 100
    server->SetPref(debugMode);
    // Built once and used for all five clicks. An item sends the state it was built for, so the
    // second click on Disable asks for disabling again instead of toggling.
    const CMenuModel menu = plugin->pluginMenu();
    const std::size_t mark = server->GetPacketCount();
    // Disable twice before the server answers: both ask for disabling.
    for (int tag : { 0, 0, 3, 4, 5 })
        menu.FindTag(tag)->Perform();
    ASSERT_TRUE(server->WaitForPacketCount("UpdatePluginEnableStates", 5, 2s));
    std::vector<std::string> sent;
    // The index filter leaves out packets that were recorded before the mark.
    for (const auto& packet : server->GetPackets("UpdatePluginEnableStates"))
        if (packet.index >= mark)
            sent.push_back(packet.bytes);
    EXPECT_EQ(sent,
        (std::vector<std::string> {
            Packet("Command", "Server", "UpdatePluginEnableStates", EnableStates(kWeather, false, 0, false)),
            Packet("Command", "Server", "UpdatePluginEnableStates", EnableStates(kWeather, false, 0, false)),
            Packet("Command", "Server", "UpdatePluginEnableStates", EnableStates(kWeather, true, 0, true)),
            Packet("Command", "Server", "UpdatePluginEnableStates", EnableStates(kWeather, true, 100, true)),
            Packet(
                "Command", "Server", "UpdatePluginEnableStates", EnableStates(kWeather, true, 200, true)) }));
    EXPECT_TRUE(plugin->enabled()); // follows the server's report, not the menu
}

TEST_F(PluginWireTest, EnableCheckBoxSendsWithoutWaitingAndFollowsTheServersReport)
{
    CXmlDict off = PluginDict(kWeather, "Weather");
    off["Enabled"].SetBool(false);
    CXmlVector report(CCString("Data"));
    report.Append(off);
    server->SendBroadcast("PluginStatusListChanged", CXmlContainer(report));
    // The model comes into being when the broadcast is processed, so the test has to run the loop
    // before it can look it up.
    ASSERT_TRUE(RunUntil([&] { return models.GetPluginList().pluginForId(CCString(kWeather)) != nullptr; }));
    const auto plugin = models.GetPluginList().pluginForId(CCString(kWeather));
    ASSERT_FALSE(plugin->enabled());

    // A server slow to answer does not hold up the window.
    server->ScriptReply("UpdatePluginEnableStates", CFakeReply::Empty().After(3s));
    const std::size_t mark = server->GetPacketCount();
    const auto start = std::chrono::steady_clock::now();
    plugin->setEnabledController(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // The model takes the new state at once, before any answer. This differs from the built-in
    // interfaces, where the state changes only after the application has agreed.
    EXPECT_TRUE(plugin->enabled());
    EXPECT_EQ(Sent("UpdatePluginEnableStates", mark),
        Packet("Command", "Server", "UpdatePluginEnableStates", EnableStates(kWeather, true, 0, false)));

    // The server kept it off: its report sets the box back.
    server->SendBroadcast("PluginStatusListChanged", CXmlContainer(report));
    EXPECT_TRUE(RunUntil([&] { return !plugin->enabled(); }));
    plugin->setEnabledController(false); // already so: nothing sent
    RunFor(100ms);
    // The server's report changed the state without sending a request back, so the only packet is
    // the one from the first click.
    EXPECT_EQ(server->CountPackets("UpdatePluginEnableStates"), 1u);
}

TEST_F(PluginWireTest, AStatusListOfTwentyPluginsCostsAtMostTwoPreferenceReads)
{
    CXmlDict info(CCString("PluginInfo"));
    // PluginInfo is a dictionary with one entry per plugin identifier. Only p07 gets one, so the
    // others must come out without capabilities.
    CXmlDict capabilities(CCString("com.example.p07"));
    capabilities["ProvidesDevices"].SetBool(true);
    info.Add(capabilities);
    server->SetPref(CXmlContainer(info));
    server->SetPref(CXmlContainer(kXmlBool, CCString("EnableDebuggingUI"), CCString("true")));
    CXmlVector list(CCString("Data"));
    for (int index = 0; index < 20; ++index) {
        char id[32];
        // The two-digit format gives identifiers p00 to p19, 15 characters each, which fit the
        // buffer with the terminator.
        std::snprintf(id, sizeof id, "com.example.p%02d", index);
        list.Append(PluginDict(id, id));
    }
    const std::size_t before = server->CountPackets("GetPref");
    shell.journal.Clear();
    server->SendBroadcast("PluginStatusListChanged", CXmlContainer(list));
    // Each plugin adds one menu, so the twentieth entry in the journal marks the end of the pass,
    // and the reads can be counted after it.
    ASSERT_TRUE(RunUntil([&] { return shell.journal.Count("AddMenuToExtensionsMenu") == 20; }));
    // The limit does not grow with the list: the capabilities and the debugging preference are
    // each read at most once per pass. Asking per plugin would cost twenty reads or more.
    EXPECT_LE(server->CountPackets("GetPref") - before, 2u);
    const PluginList& plugins = models.GetPluginList();
    EXPECT_EQ(plugins.availablePlugins().size(), 20u);
    EXPECT_TRUE(plugins.pluginForId(CCString("com.example.p07"))->providesDevices());
    EXPECT_FALSE(plugins.pluginForId(CCString("com.example.p08"))->providesDevices());
    EXPECT_TRUE(shell.journal.Has("AddMenuToExtensionsMenu com.example.p03 [Disable,Reload,Reload in "
                                  "Debugger,Reload in Interactive Shell]"));
}

TEST_F(PluginWireTest, RecordAsksForItsCapabilitiesUntilItsHostDeliveredThem)
{
    CXmlDict info(CCString("PluginInfo"));
    CXmlDict capabilities((CCString(kWeather)));
    capabilities["ProvidesDevices"].SetBool(true);
    info.Add(capabilities);
    server->SetPref(CXmlContainer(info));
    // The dictionary lacks HostSidePropsValid, so the record has no capabilities of its own and
    // has to request PluginInfo from the server.
    const CPlugin plugin { CXmlContainer(PluginDict(kWeather, "Weather")) };
    const std::size_t mark = server->GetPacketCount();
    EXPECT_TRUE(plugin.ProvidesDevices());
    EXPECT_FALSE(plugin.ProvidesEvents());
    EXPECT_EQ(Sent("GetPref", mark),
        Packet("Request", "Server", "GetPref", "<Data type=\"string\">PluginInfo</Data>"));
    // Nothing is cached in the record: two getters, two requests. Code that goes through many
    // plugins should therefore read the preference once and share it.
    EXPECT_EQ(server->CountPackets("GetPref"), 2u); // each call asks
}

TEST_F(PluginWireTest, WithoutDialogsTheRunnersAnswerNoAndLogOnce)
{
    auto plugin = Running(kWeather, "Weather");
    settings_test::StRecordLog log;
    // Without an installed runner the answer is false and nothing is thrown, so callers need no
    // check of their own.
    EXPECT_FALSE(plugin->runConfigDialog());
    EXPECT_FALSE(plugin->runConfigDialog());
    EXPECT_FALSE(GetPluginDialogRunner().runDialogForMenuAction(*plugin, CCString("x"), CCString("X"), {}));
    const std::string all = log.All();
    std::size_t count = 0;
    // Counts the occurrences of the notice in the log, continuing one character after each hit.
    for (std::size_t at = all.find("plugin dialogs are not available"); at != std::string::npos;
         at = all.find("plugin dialogs are not available", at + 1))
        ++count;
    // None is accepted as well as one, which leaves room for a notice already given earlier in the
    // same process.
    EXPECT_LE(count, 1u) << all;
}

} // namespace
