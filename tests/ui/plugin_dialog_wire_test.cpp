// The plugin dialog runners against the test server, with the whole
// application around them and a scripted window: the bytes of the requests a
// preferences dialog sends, a long validation that does not hold up the main
// thread's requests, a shutdown while a request is outstanding, the window
// that opened a dialog going during its run, the devices a menu action
// offers, and a Configure… the server turns down told to the user.

#include "database/client/DatabaseClient.h"
#include "model/events/EventTrigger.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/devices/PreferencesDialog.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/plugins/ConfigDialog.h"
#include "ui/plugins/PluginDialogs.h"
#include "ui/shell/MainMenu.h"

#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

using namespace ui_test;
using fakeserver::CFakeReply;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

const char kWeather[] = "com.example.weather";
const CKvxFixedMetrics kMetrics;

class ScriptedWindow : public IKvxDialogView
{
public:
    void runModal() override
    {
        running = true;
        script();
    }
    void endModal() override { running = false; }
    void commitEditing() override { }
    void showAlertSheet(const CCString& text) override { alerts.push_back(text.GetStdString()); }

    bool running = false;
    std::vector<std::string> alerts;
    std::function<void()> script;
};

std::string Request(const char* name, const std::string& data)
{
    return std::string("<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">")
        + kWeather + "</Target><Name type=\"string\">" + name + "</Name>" + data + "</Packet>";
}

CXmlContainer Values(const char* name)
{
    CXmlDict data(CCString("Data"));
    CXmlDict values(CCString("UiValuesDict"));
    values["name"].SetString(CCString(name));
    data.Add(values);
    data.Add(CXmlDict(CCString("UiErrorMsgDict")));
    return CXmlContainer(data);
}

CXmlContainer Accepted()
{
    CXmlDict data(CCString("Data"));
    data["UiValidationResult"].SetBool(true);
    data.Add(CXmlDict(CCString("UiValuesDict")));
    data.Add(CXmlDict(CCString("UiErrorMsgDict")));
    return CXmlContainer(data);
}

class PluginDialogWireTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        app_test::WriteRemoteSettings(StartServer());
        CXmlVector devices(CCString("Data"));
        for (const auto& [id, name, pluginId, type] : {
                 std::tuple { 11, "front lawn", kWeather, "sprinkler" },
                 std::tuple { 12, "Back lawn", kWeather, "sprinkler" },
                 std::tuple { 13, "Rain gauge", kWeather, "gauge" },
                 std::tuple { 14, "Roses", "com.example.other", "sprinkler" },
                 std::tuple { 15, "Hall lamp", "", "" },
             }) {
            CXmlDict device(CCString("Device"));
            device["Class"].SetLong(0);
            device["ID"].SetLong(id);
            device["Name"].SetString(CCString(name));
            device["Protocol"].SetLong(*pluginId ? 999 : 1);
            device["PluginID"].SetString(CCString(pluginId));
            device["TypeIdPlugin"].SetString(CCString(type));
            devices.Append(device);
        }
        server->SetList("Device", devices);
        Launch();
        ASSERT_TRUE(WaitForSync());
        plugin = std::make_shared<OrvanePlugin>(CCString(kWeather));
        plugin->setPluginName(CCString("Weather"));
        plugin->setConfigUiExists(true);
        server->ScriptReply("UiGetValues1", CFakeReply::Data(Values("Porch")));
        server->ScriptReply("CallPluginFunc",
            CFakeReply::String("<ConfigUI><Field id=\"name\" type=\"textfield\"><Label>Name:</Label></Field>"
                               "<Field id=\"on\" type=\"checkbox\" defaultValue=\"true\"/></ConfigUI>"));
        server->ScriptReply("UiClosed1", CFakeReply::Empty());
    }

    // Runs the preferences dialog; the script runs as its modal run.
    bool RunPrefs(std::function<void(KVXDialogController&, ScriptedWindow&)> script)
    {
        CPluginDialogRunner runner(
            [&](KVXDialogController& dialog, QWidget*) -> std::unique_ptr<IKvxDialogView> {
                auto window = std::make_unique<ScriptedWindow>();
                ScriptedWindow* raw = window.get();
                window->script = [&dialog, raw, script] { script(dialog, *raw); };
                return window;
            },
            kMetrics);
        return runner.runConfigDialog(*plugin);
    }

    // The plugin's "rain" event, whose dialog the server answers and accepts.
    void ScriptRainEvent()
    {
        CXmlDict events(CCString("EventsDict"));
        CXmlDict rain(CCString("rain"));
        rain["Name"].SetString(CCString("Rain"));
        events.Add(rain);
        plugin->setEventsXmlDict(events);
        server->ScriptReply("UiGetValues2", CFakeReply::Data(Values("Porch")));
        server->ScriptReply("UiClosed2", CFakeReply::Empty());
        server->ScriptReply("UiValidate", CFakeReply::Data(Accepted()));
    }

    void TearDown() override
    {
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    std::shared_ptr<OrvanePlugin> plugin;
};

TEST_F(PluginDialogWireTest, SavingPreferencesSendsTheValidationAndTheClosingRequest)
{
    server->ScriptReply("UiValidate", CFakeReply::Data(Accepted()));
    const std::size_t mark = server->GetPacketCount();
    const bool saved = RunPrefs([](KVXDialogController& dialog, ScriptedWindow& window) {
        EXPECT_EQ(dialog.field(CCString("name"))->valueString(), CCString("Porch"));
        dialog.save();
        dialog.save();
        EXPECT_TRUE(RunUntil([&] { return !window.running; }, 5s));
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(server->CountPackets("UiValidate"), 1u);
    EXPECT_EQ(server->WaitForPacket("CallPluginFunc", 1s, mark)->bytes,
        Request("CallPluginFunc",
            "<Data type=\"dict\"><FuncName type=\"string\">getPrefsConfigUiXml</FuncName></Data>"));
    EXPECT_EQ(server->WaitForPacket("UiGetValues1", 1s, mark)->bytes,
        Request("UiGetValues1",
            "<Data type=\"dict\"><UiFuncName type=\"string\">getPrefsConfigUiValues</UiFuncName>"
            "<UiIsFactoryMode type=\"bool\">false</UiIsFactoryMode></Data>"));
    EXPECT_EQ(server->WaitForPacket("UiValidate", 1s, mark)->bytes,
        Request("UiValidate",
            "<Data type=\"dict\"><UiFuncName type=\"string\">validatePrefsConfigUi</UiFuncName>"
            "<UiIsFactoryMode type=\"bool\">false</UiIsFactoryMode><UiPrefsKey "
            "type=\"string\">_root_</UiPrefsKey>"
            "<UiValuesDict type=\"dict\"><name type=\"string\">Porch</name><on type=\"bool\">true</on>"
            "</UiValuesDict></Data>"));
    EXPECT_EQ(server->WaitForPacket("UiClosed1", 1s, mark)->bytes,
        Request("UiClosed1",
            "<Data type=\"dict\"><UiFuncName type=\"string\">closedPrefsConfigUi</UiFuncName>"
            "<UiIsFactoryMode type=\"bool\">false</UiIsFactoryMode><UiUserCancelled type=\"bool\">false"
            "</UiUserCancelled><UiValuesDict type=\"dict\"><name type=\"string\">Porch</name>"
            "<on type=\"bool\">true</on></UiValuesDict></Data>"));
}

TEST_F(PluginDialogWireTest, TheDialogXmlIsAskedForWithTheElementsWholeId)
{
    // IDs past 32 bits reach the plugin as they are, not cut to another element's.
    CPluginDialogCallbacks callbacks(plugin);
    for (const std::uint64_t id :
        { std::uint64_t(42), std::uint64_t(0x80000001), std::uint64_t(5000000000) }) {
        SCOPED_TRACE(id);
        const std::size_t mark = server->GetPacketCount();
        EXPECT_NE(
            callbacks.getXmlDocForType(CCString("sprinkler"), id, CCString("getDeviceConfigUiXml")), nullptr);
        const auto sent = server->WaitForPacket("CallPluginFunc", 1s, mark);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->bytes,
            Request("CallPluginFunc",
                "<Data type=\"dict\"><Arg1 type=\"string\">sprinkler</Arg1><Arg2 type=\"integer\">"
                    + std::to_string(id)
                    + "</Arg2><FuncName type=\"string\">getDeviceConfigUiXml</FuncName></Data>"));
    }
}

TEST_F(PluginDialogWireTest, MainThreadRequestsDoNotWaitBehindALongValidation)
{
    server->ScriptReply("UiValidate", CFakeReply::Data(Accepted()).After(3s));
    std::chrono::milliseconds blocked { 0 };
    const bool saved = RunPrefs([&](KVXDialogController& dialog, ScriptedWindow& window) {
        dialog.save();
        ASSERT_TRUE(server->WaitForPacket("UiValidate", 2s));
        const auto start = std::chrono::steady_clock::now();
        CAppCore::SendRequest("GetDatabaseName", CXmlContainer(CXmlDict(CCString("Data"))), 10);
        blocked
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(window.running);
        EXPECT_TRUE(RunUntil([&] { return !window.running; }, 8s));
    });
    EXPECT_TRUE(saved);
    EXPECT_LT(blocked, 1500ms);
}

TEST_F(PluginDialogWireTest, QuittingWithARequestOutstandingEndsItsThread)
{
    server->ScriptReply("UiValidate", CFakeReply::None());
    const bool saved = RunPrefs([&](KVXDialogController& dialog, ScriptedWindow&) {
        dialog.save();
        ASSERT_TRUE(server->WaitForPacket("UiValidate", 2s));
        dialog.cancel();
    });
    EXPECT_FALSE(saved);
    EXPECT_EQ(KVXRequestHandler::sharedRequestHandler().activeCount(), 1u);
    const auto start = std::chrono::steady_clock::now();
    Quit();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(KVXRequestHandler::sharedRequestHandler().activeCount(), 0u);
    KVXRequestHandler::sharedRequestHandler().reopen();
}

TEST_F(PluginDialogWireTest, EventDialogChangesTheTriggerOnlyWhenSaved)
{
    ScriptRainEvent();
    for (const bool save : { false, true }) {
        SCOPED_TRACE(save);
        CEventPluginTrigger trigger(CCString(kWeather), CCString("rain"), CCString("Rainy"));
        CXmlDict props(CCString("Props"));
        props["name"].SetString(CCString("Garden"));
        props["other"].SetString(CCString("kept"));
        trigger.SetMetaProps(CCString(kWeather), props);
        const std::size_t mark = server->GetPacketCount();
        CPluginDialogRunner runner(
            [&](KVXDialogController& dialog, QWidget*) -> std::unique_ptr<IKvxDialogView> {
                auto window = std::make_unique<ScriptedWindow>();
                ScriptedWindow* raw = window.get();
                window->script = [&dialog, raw, save] {
                    EXPECT_EQ(dialog.windowTitle(), CCString("Configure Rain"));
                    dialog.field(CCString("name"))->userEndEdit(CCString("Shed"));
                    if (save)
                        dialog.save();
                    else
                        dialog.cancel();
                    EXPECT_TRUE(RunUntil([&] { return !raw->running; }, 5s));
                };
                return window;
            },
            kMetrics);
        EXPECT_EQ(runner.runDialogForEvent(*plugin, &trigger), save);
        const CXmlDict& stored = trigger.GetMetaProps(CCString(kWeather));
        EXPECT_EQ(stored.GetValue(CCString("name")), CCString(save ? "Shed" : "Garden"));
        EXPECT_EQ(stored.GetValue(CCString("other")), CCString("kept"));
        const auto closed = server->WaitForPacket("UiClosed2", 2s, mark);
        ASSERT_TRUE(closed);
        EXPECT_NE(
            closed->bytes.find(std::string("<UiUserCancelled type=\"bool\">") + (save ? "false" : "true")),
            std::string::npos);
        // A cancel reports what the plugin sent at the start.
        EXPECT_NE(closed->bytes.find(
                      save ? "<name type=\"string\">Shed</name>" : "<name type=\"string\">Porch</name>"),
            std::string::npos);
    }
}

// An editor window holding the private copy its plugin dialog edits.
class EditorWindow : public QWidget
{
public:
    CEventPluginTrigger trigger { CCString(kWeather), CCString("rain"), CCString("Rainy") };
};

TEST_F(PluginDialogWireTest, TheOpeningWindowGoingEndsTheRunAndNothingIsWrittenIntoItsCopy)
{
    ScriptRainEvent();
    CScriptedAlertService alerts;
    // A disconnect cancels the editors: during the run, or after the plugin
    // accepted the values but before the run returned.
    for (const bool accepted : { false, true }) {
        SCOPED_TRACE(accepted);
        auto* editor = new EditorWindow;
        editor->show();
        KVXDialogController* running = nullptr;
        CPluginDialogRunner runner(
            [&](KVXDialogController& dialog, QWidget* owner) -> std::unique_ptr<IKvxDialogView> {
                EXPECT_EQ(owner, editor);
                running = &dialog;
                return std::make_unique<CConfigDialogQt>(dialog, owner);
            },
            kMetrics);
        alerts.dialogHandler = [&](QDialog& shown) {
            shown.show();
            running->field(CCString("name"))->userEndEdit(CCString("Shed"));
            if (accepted) {
                running->save();
                EXPECT_TRUE(RunUntil([&] { return running->dialogSaved(); }, 5s));
            }
            delete editor;
            EXPECT_FALSE(running->running());
            return shown.result();
        };
        const std::size_t mark = server->GetPacketCount();
        EXPECT_FALSE(runner.runDialogForEvent(*plugin, &editor->trigger, editor));
        const auto closed = server->WaitForPacket("UiClosed2", 2s, mark);
        ASSERT_TRUE(closed);
        EXPECT_NE(closed->bytes.find("<UiUserCancelled type=\"bool\">true"), std::string::npos);
    }
}

TEST_F(PluginDialogWireTest, MenuActionOffersTheDevicesItsFilterNamesAndSendsTheChosenOne)
{
    CXmlDict actions(CCString("ActionsDict"));
    CXmlDict water(CCString("water"));
    water["Name"].SetString(CCString("Water"));
    water["DeviceFilter"].SetString(CCString("self.sprinkler"));
    actions.Add(water);
    plugin->setActionsXmlDict(actions);
    server->ScriptReply("CallPluginFunc", CFakeReply::String("<ConfigUI actionId=\"water\"/>"));
    server->ScriptReply("UiValidate", CFakeReply::Data(Accepted()));
    std::vector<std::string> offered;
    CPluginDialogRunner runner(
        [&](KVXDialogController& dialog, QWidget*) -> std::unique_ptr<IKvxDialogView> {
            auto window = std::make_unique<ScriptedWindow>();
            ScriptedWindow* raw = window.get();
            window->script = [&dialog, raw, &offered] {
                for (const SimpleMenuItemRep& device : dialog.deviceList())
                    offered.push_back(device.name.GetStdString() + " " + std::to_string(device.identifier));
                EXPECT_EQ(dialog.selectedDeviceId(), 12);
                dialog.setSelectedDevice(dialog.deviceList().at(1));
                dialog.save();
                EXPECT_TRUE(RunUntil([&] { return !raw->running; }, 5s));
            };
            return window;
        },
        kMetrics);
    const std::size_t mark = server->GetPacketCount();
    EXPECT_TRUE(runner.runDialogForMenuAction(*plugin, CCString("waterNow"), CCString("Water Now"),
        { { CCString("MenuId"), CCString("waterNow") }, { CCString("MethodName"), CCString("runNow") } }));
    EXPECT_EQ(offered, (std::vector<std::string> { "Back lawn 12", "front lawn 11" }));
    const auto executed = server->WaitForPacket("ExecuteRawAction", 2s, mark);
    ASSERT_TRUE(executed);
    EXPECT_NE(executed->bytes.find("<DeviceID type=\"integer\">11</DeviceID>"), std::string::npos)
        << executed->bytes;
}

CXmlVector Ids(std::initializer_list<const char*> ids)
{
    CXmlVector list(CCString("UiElemIdList"));
    for (const char* id : ids)
        list.Append(CXmlContainer(kXmlInteger, CCString("Id"), CCString(id)));
    return list;
}

std::vector<std::string> Texts(const CXmlVector& list)
{
    std::vector<std::string> texts;
    for (const CXmlContainer& item : list)
        texts.push_back(item.GetValue().GetStdString());
    return texts;
}

TEST_F(PluginDialogWireTest, DeviceFactoryKeepsTheCallersGroupUnlessThePluginNamesANewOne)
{
    CXmlDict group(CCString("Data"));
    CXmlVector idList = Ids({ "5", "6" });
    idList.SetName(CCString("IdList"));
    group.Add(idList);
    group["GroupId"].SetULong(9);
    server->ScriptReply("GetDeviceGroupIds", CFakeReply::Data(CXmlContainer(group)));
    server->ScriptReply("CallPluginFunc",
        CFakeReply::String("<Factory><Name>New Sensor</Name><ButtonTitle>Create</ButtonTitle><ConfigUI>"
                           "<Field id=\"name\" type=\"textfield\"/></ConfigUI></Factory>"));
    server->ScriptReply("UiValidate", CFakeReply::Data(Accepted()));
    struct Case
    {
        std::uint64_t device;
        bool factory;
        bool save;
        bool closeFails;
        bool result;
        std::vector<std::string> ids;
    };
    CXmlDict closed(CCString("Data"));
    closed.Add(Ids({ "5", "6", "7" }));
    const Case cases[] = {
        { 0, true, true, false, false, { "1" } }, // no device: nothing asked, nothing changed
        { 5, false, true, false, false, { "5", "6" } }, // no factory: the group
        { 5, true, false, true, false, { "5", "6" } }, // a failed close keeps the group
        { 5, true, true, false, true, { "5", "6", "7" } }, // the plugin's final list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids.size());
        plugin->setDeviceFactoryExists(c.factory);
        server->ScriptReply("UiClosed3",
            c.closeFails ? CFakeReply::Error("PluginError", "boom")
                         : CFakeReply::Data(CXmlContainer(closed)));
        CXmlVector list = Ids({ "1" });
        CPluginDialogRunner runner(
            [&](KVXDialogController& dialog, QWidget*) -> std::unique_ptr<IKvxDialogView> {
                auto window = std::make_unique<ScriptedWindow>();
                ScriptedWindow* raw = window.get();
                window->script = [&dialog, raw, c] {
                    EXPECT_EQ(dialog.windowTitle(), CCString("New Sensor"));
                    EXPECT_EQ(dialog.okButtonTitle(), CCString("Create"));
                    if (c.save)
                        dialog.save();
                    else
                        dialog.cancel();
                    EXPECT_TRUE(RunUntil([&] { return !raw->running; }, 5s));
                };
                return window;
            },
            kMetrics);
        EXPECT_EQ(runner.runDeviceFactoryForDevice(*plugin, c.device, list), c.result);
        EXPECT_EQ(Texts(list), c.ids);
    }
    EXPECT_EQ(server->CountPackets("GetDeviceGroupIds"), 3u);
}

// ---- against the demo house's plugins ----------------------------------------------------------

// The demo house's Z-Wave and Sonos plugins show as running, but the server
// answers their dialog requests that they are not: each Configure… tells the
// user so, with the plugin's name, and opens no dialog.
class PluginConfigureRefusedTest : public step_test::DemoHouseTest
{
protected:
    void TearDown() override
    {
        if (PrefsDialogController* open = PrefsDialogController::openController())
            open->releaseAll();
        FlushReleasedControllers();
        DemoHouseTest::TearDown();
    }

    // Selects the row naming the plugin and presses the panel's Configure….
    static void ConfigureInPreferences(
        const char* panel, const char* table, const char* button, const char* name)
    {
        PrefsDialogController::openDialogFor(CCString(panel));
        PrefsDialogController* prefs = PrefsDialogController::openController();
        ASSERT_NE(prefs, nullptr);
        auto* rows = prefs->window()->findChild<QTableWidget*>(QString::fromLatin1(table));
        ASSERT_NE(rows, nullptr);
        const QList<QTableWidgetItem*> found = rows->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        rows->selectRow(found[0]->row());
        auto* configure = prefs->window()->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(configure, nullptr);
        ASSERT_TRUE(configure->isEnabled());
        configure->click();
    }
};

TEST_F(PluginConfigureRefusedTest, EachConfigureTellsThePluginsNameAndTheServersReason)
{
    const struct
    {
        const char* road;
        std::function<void()> configure;
        const char* pluginId;
        const char* name;
    } cases[] = {
        { "Preferences, Interfaces",
            [] { ConfigureInPreferences("interface", "interfacesTable", "configureInterface", "Z-Wave"); },
            "com.halvernsystems.orvaneplugin.zwave", "Z-Wave" },
        { "Preferences, Plugins",
            [] { ConfigureInPreferences("plugin", "pluginsTable", "configurePlugin", "Sonos"); },
            "com.example.sonos", "Sonos" },
        { "Extensions menu",
            [&] {
                CMainMenu& menu = Shell().GetMainMenu();
                const TMenuItemPtr plugin = menu.GetMenu("extensions")->FindTitle(QStringLiteral("Sonos"));
                ASSERT_TRUE(plugin && plugin->submenu);
                const TMenuItemPtr configure = plugin->submenu->FindTitle(QStringLiteral("Configure..."));
                ASSERT_NE(configure, nullptr);
                menu.Choose(*configure);
            },
            "com.example.sonos", "Sonos" },
    };
    int dialogs = 0;
    alerts.dialogHandler = [&](QDialog&) {
        ++dialogs;
        return 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        alerts.Clear();
        const std::size_t mark = server->GetPacketCount();
        c.configure();
        // The server was asked, and refused.
        const auto asked = server->WaitForPacket("CallPluginFunc", 1s, mark);
        ASSERT_TRUE(asked);
        EXPECT_NE(asked->bytes.find(std::string("<Target type=\"string\">") + c.pluginId + "</Target>"),
            std::string::npos);
        RunUntil([&] { return !alerts.Alerts().empty(); }, 2s);
        RunFor(100ms);
        std::vector<std::string> told;
        for (const auto& alert : alerts.Alerts())
            told.push_back(alert.message + " | " + alert.information);
        EXPECT_EQ(told,
            std::vector<std::string> { std::string("The settings of \u201c") + c.name
                + "\u201d could not be opened. | plugin not running: " + c.pluginId });
        EXPECT_EQ(dialogs, 0);
        if (PrefsDialogController* open = PrefsDialogController::openController())
            open->releaseAll();
        FlushReleasedControllers();
    }
}

} // namespace
