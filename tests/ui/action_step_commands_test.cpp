// The step commands of the action group editor against the test server: a
// plugin step's devices and its settings dialog (run from the panel's button
// and by itself 0.1 s after a plugin action that still needs its settings is
// chosen or shown), and the speech test, which speaks here and sends nothing.

#include "database/client/DatabaseClient.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/GroupPluginActions.h"
#include "plugins/PluginLists.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionStepPanelModelKeys.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/editors/ActionTypeMenu.h"
#include "ui/kit/PopUps.h"
#include "ui/plugins/PluginDialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

namespace {

using namespace ui_test;
using fakeserver::CFakeReply;
namespace keys = action_step_keys;

// gtest owns the environment once it is registered and sets it up before the first test. It has to
// be known when the run starts, which a static initialiser takes care of.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

const char kSonos[] = "com.example.sonos";
// Cut to 32 bits this ID would read 705032805, so a lost upper half shows up in the comparisons
// below.
constexpr std::uint64_t kKitchen = 5000000101ull; // a zone of the plugin, beyond 32 bits
constexpr std::uint64_t kDen = 1102; // another zone
constexpr std::uint64_t kOtherPlugins = 1103; // a device of another plugin
constexpr std::uint64_t kRadio = 4242; // a group of two plugin steps
const CKvxFixedMetrics kMetrics;

// A window without a screen: runModal() runs the script on the caller's stack and returns when the
// script does. The running flag is the only link back, raised here and dropped when the dialog
// calls endModal().
class ScriptedWindow : public IKvxDialogView
{
public:
    void runModal() override
    {
        // Raised before the script, whose last step waits for the flag to drop. If it were still
        // false by then, that wait would pass without the dialog having ended.
        running = true;
        script();
    }
    void endModal() override { running = false; }
    void commitEditing() override { }
    void showAlertSheet(const CCString&) override { }

    bool running = false;
    std::function<void()> script;
};

// The PluginID decides whether the "self" filter of an action offers the device; the other fields
// are the same for all three devices added in SetUp().
CXmlDict Device(std::uint64_t id, const char* name, const char* pluginId)
{
    CXmlDict device(CCString("Device"));
    device["Class"].SetLong(0);
    device["ID"].SetULong(id);
    device["Name"].SetString(CCString(name));
    device["Protocol"].SetLong(999);
    device["PluginID"].SetString(CCString(pluginId));
    device["TypeIdPlugin"].SetString(CCString("zone"));
    return device;
}

// The start values of the dialog, with an empty dictionary of field errors. The script types over
// the favourite, so this text turning up in a step would mean that the typed one was lost.
CXmlContainer Values(const char* favourite)
{
    CXmlDict data(CCString("Data"));
    CXmlDict values(CCString("UiValuesDict"));
    values["favourite"].SetString(CCString(favourite));
    data.Add(values);
    data.Add(CXmlDict(CCString("UiErrorMsgDict")));
    return CXmlContainer(data);
}

// A validation that passes and returns no values of its own. The typed favourite must therefore
// reach the step although UiValuesDict is empty.
CXmlContainer Accepted()
{
    CXmlDict data(CCString("Data"));
    data["UiValidationResult"].SetBool(true);
    data.Add(CXmlDict(CCString("UiValuesDict")));
    data.Add(CXmlDict(CCString("UiErrorMsgDict")));
    return CXmlContainer(data);
}

class ActionStepCommandsTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        const std::uint16_t port = StartServer(config);
        server->AddElement("Device", CXmlContainer(Device(kKitchen, "Kitchen Zone", kSonos)));
        server->AddElement("Device", CXmlContainer(Device(kDen, "Den Zone", kSonos)));
        server->AddElement("Device", CXmlContainer(Device(kOtherPlugins, "Porch Camera", "com.example.cameras")));
        CActionGroup radio(CCString("Radio"), CCString());
        radio.SetID(kRadio);
        // The order matters: step 0 lacks its settings and step 1 has them, and the test on shown
        // steps picks them by these indices.
        for (const bool configured : { false, true }) {
            CActionWrapper step;
            step.SetClassFromTypeId(CCString(kSonos), CCString("playFavorite"));
            step.SetDeviceID(kDen, false);
            step.SetConfigured(configured);
            radio.AddLast(step);
        }
        // The devices and this group are on the server before the app is launched, so that the
        // wait for the sync below covers them.
        server->AddElement("ActionGroup", CXmlContainer(radio.WriteElemDict(0)));
        app_test::WriteRemoteSettings(port);
        Launch();
        // The speaker is shared by all editors and this one captures the fixture, so the former
        // one is kept and put back in TearDown().
        mPreviousSpeaker = ActionGroupController::SetSpeaker(
            [this](const CCString& text, bool dropQueued) { spoken.push_back({ text.GetStdString(), dropQueued }); });
        // A failure here leaves SetUp() at once and gtest skips the test body, but TearDown()
        // still runs.
        ASSERT_TRUE(WaitForSync());

        plugin = std::make_shared<OrvanePlugin>(CCString(kSonos));
        plugin->setPluginName(CCString("Sonos"));
        CXmlDict actions(CCString("ActionsDict"));
        // The two actions differ in both respects the tests turn on: playFavorite has a settings
        // dialog and a device filter, pauseAll has empty strings for both and so needs neither a
        // device nor a dialog.
        for (const auto& [id, name, ui, filter] : {
                 std::tuple { "playFavorite", "Play Favorite", "<ConfigUI/>", "self" },
                 std::tuple { "pauseAll", "Pause All", "", "" },
             }) {
            CXmlDict action { CCString(id) };
            action["Name"].SetString(CCString(name));
            action["ConfigUIRawXml"].SetString(CCString(ui));
            action["CallbackMethod"].SetString(CCString(id));
            action["DeviceFilter"].SetString(CCString(filter));
            actions.Add(action);
        }
        plugin->setActionsXmlDict(actions);
        plugin->setProvidesActions(true);
        gTheApp->pluginList().addPlugin(plugin);

        // From here on come the replies a run of the settings dialog draws on. The id "favourite"
        // has to be the same in this layout, in Values() and in the field the runner's script
        // types into.
        server->ScriptReply("CallPluginFunc",
            CFakeReply::String("<ConfigUI><Field id=\"favourite\" type=\"textfield\"><Label>Favourite:</Label>"
                               "</Field></ConfigUI>"));
        server->ScriptReply("UiGetValues2", CFakeReply::Data(Values("Jazz")));
        server->ScriptReply("UiValidate", CFakeReply::Data(Accepted()));
        server->ScriptReply("UiClosed2", CFakeReply::Empty());
        mPrevious = SetPluginDialogRunner(&mRunner);
    }
    void TearDown() override
    {
        // The runner and the speaker both refer to members of this fixture, so they are taken out
        // before anything else is torn down.
        SetPluginDialogRunner(mPrevious);
        ActionGroupController::SetSpeaker(mPreviousSpeaker);
        // The list holds QPointers, which turn null when an editor is deleted, so an editor that
        // has already gone is passed over.
        for (ActionGroupController* editor : mOpened)
            if (editor)
                editor->releaseAll();
        // Released editors are flushed while the app and the server of the base fixture still
        // stand.
        FlushReleasedControllers();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    // A modeless editor on a new group, shown.
    ActionGroupController* OpenNew()
    {
        // Group ID 0 and step index -1 stand for a new group with no step picked; the test on
        // shown steps passes a real ID and index in the same places.
        auto* editor = new ActionGroupController(0, CCString("Create New Action Group"), false, -1);
        editor->SetSelfOwned();
        editor->showWindow();
        mOpened.push_back(editor);
        return editor;
    }
    void ChoosePlugin(ActionGroupController& editor, const char* actionId)
    {
        // Takes the way of a user's choice in the type menu. The ASSERT_NE leaves only this
        // helper, so after a missing item the calling test still runs on.
        CActionStepPanels& panels = *editor.stepPanels();
        const CActionTypeMenuItem* item
            = panels.typeMenu().FindItem(kTag_Plugin, CCString(kSonos), CCString(actionId));
        ASSERT_NE(item, nullptr);
        panels.typeMenuChangedByUser(item);
    }
    // What the speech test spoke, and whether it dropped the waiting texts.
    std::vector<std::pair<std::string, bool>> spoken;
    ActionGroupController::TSpeaker mPreviousSpeaker;
    std::shared_ptr<OrvanePlugin> plugin;
    // Each run of the settings dialog types this favourite and saves, or cancels.
    int dialogRuns = 0;
    bool saveDialog = true;
    // Builds a ScriptedWindow in place of a real one. The script uses a raw pointer to its own
    // window, which is valid because the script is a member of that window and runs from its
    // runModal().
    CPluginDialogRunner mRunner {
        [this](KVXDialogController& dialog, QWidget*) -> std::unique_ptr<IKvxDialogView> {
            auto window = std::make_unique<ScriptedWindow>();
            ScriptedWindow* raw = window.get();
            window->script = [this, &dialog, raw] {
                ++dialogRuns;
                // Typed before a cancel as well, so that a cancelled run shows that typed text
                // does not reach the step.
                dialog.field(CCString("favourite"))->userEndEdit(CCString("Blues"));
                if (saveDialog)
                    dialog.save();
                else
                    dialog.cancel();
                // Validating and closing involve the server, so the event loop has to turn until
                // endModal() is called; after 5 s the run counts as failed.
                EXPECT_TRUE(RunUntil([&] { return !raw->running; }, 5s));
            };
            return window;
        },
        kMetrics
    };
    IPluginDialogRunner* mPrevious = nullptr;
    std::vector<QPointer<ActionGroupController>> mOpened;
};

TEST_F(ActionStepCommandsTest, APluginStepOffersTheDevicesOfItsFilterAndKeepsOneItLacks)
{
    ActionGroupController* editor = OpenNew();
    // Choosing a device further down can ask for the settings. Should that dialog run, it is
    // cancelled and leaves the step alone.
    saveDialog = false;
    ChoosePlugin(*editor, "playFavorite");
    CActionStepPanels& panels = *editor->stepPanels();
    EXPECT_EQ(panels.currentPanel()->objectName(), QStringLiteral("panel16"));
    auto* devices = panels.currentPanel()->findChild<QComboBox*>(QStringLiteral("pluginActionDevicesPopup"));
    ASSERT_NE(devices, nullptr);
    // The items are compared by their tags, which hold the device IDs; tag 0 is the entry for no
    // device.
    std::vector<qlonglong> offered;
    for (int i = 0; i < devices->count(); ++i)
        offered.push_back(devices->itemData(i, kPopUpTagRole).toLongLong());
    // Sorted by name; the other plugin's device is not offered.
    EXPECT_EQ(offered, (std::vector<qlonglong> { 0, static_cast<qlonglong>(kDen), static_cast<qlonglong>(kKitchen) }));
    auto* edit = panels.currentPanel()->findChild<QPushButton*>(QStringLiteral("editPluginActionSettingsButton"));
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isEnabled()); // no device yet

    // Choosing a device keeps all 64 bits of its ID and enables the button.
    const int kitchen = IndexOfPopUpItemWithTag(devices, static_cast<qlonglong>(kKitchen));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the test
    // emits it itself.
    devices->setCurrentIndex(kitchen);
    emit devices->activated(kitchen);
    EXPECT_EQ(editor->currentStep()->GetDeviceID(), kKitchen);
    EXPECT_TRUE(edit->isEnabled());

    // A device the plugin does not offer stays chosen behind a disabled item.
    editor->currentStep()->SetDeviceID(kOtherPlugins, false);
    // The device was set on the step behind the panel's back; showing the step again makes the
    // pop-up look for it.
    panels.setStep(editor->currentStep());
    const int missing = devices->currentIndex();
    EXPECT_EQ(devices->itemData(missing, kPopUpTagRole).toULongLong(), kOtherPlugins);
    EXPECT_TRUE(devices->itemText(missing).contains(QStringLiteral("missing")));
    EXPECT_EQ(editor->currentStep()->GetDeviceID(), kOtherPlugins);

    // An action without a device filter shows no device pop-up.
    ChoosePlugin(*editor, "pauseAll");
    // isHidden() tells whether the widget itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(devices->isHidden());
}

TEST_F(ActionStepCommandsTest, TheSettingsDialogMarksTheStepConfiguredOnlyWhenItSaved)
{
    ActionGroupController* editor = OpenNew();
    saveDialog = false;
    ChoosePlugin(*editor, "playFavorite"); // a device filter and no device yet: nothing opens
    CActionWrapper* step = editor->currentStep();
    ASSERT_EQ(step->GetClass(), CActionBase::kClass_Plugin);
    EXPECT_FALSE(step->GetConfigured());
    // Three times the 0.1 s delay, so a dialog scheduled by mistake would have run by now.
    RunFor(300ms);
    EXPECT_EQ(dialogRuns, 0);

    // Choosing the device asks for the settings, later, never from inside the setter.
    editor->stepPanels()->model().SetValue(keys::kCurrentActionDeviceRep, QVariant(qulonglong(kKitchen)));
    EXPECT_EQ(dialogRuns, 0);
    ASSERT_TRUE(RunUntil([&] { return dialogRuns == 1; }, 5s));
    // Cancelled: nothing written, still waiting for its settings.
    EXPECT_FALSE(step->GetConfigured());
    EXPECT_TRUE(step->GetProps().GetValue(CCString("favourite")).IsEmpty());

    saveDialog = true;
    // Taken after the cancelled run, so that the UiClosed2 awaited below belongs to the saved one.
    const std::size_t from = server->GetPacketCount();
    auto* edit = editor->stepPanels()->currentPanel()->findChild<QPushButton*>(
        QStringLiteral("editPluginActionSettingsButton"));
    ASSERT_TRUE(edit && edit->isEnabled());
    // The dialog runs modally inside the click, so its results can be checked without waiting.
    edit->click();
    EXPECT_EQ(dialogRuns, 2);
    EXPECT_TRUE(step->GetConfigured());
    EXPECT_EQ(step->GetProps().GetValue(CCString("favourite")), CCString("Blues"));
    EXPECT_EQ(step->GetDeviceID(), kKitchen);
    // The step reaches the server only with OK.
    ASSERT_TRUE(server->WaitForPacket("UiClosed2", 5s, from));
    // Looked at after UiClosed2 has arrived, since an earlier look could miss a packet still on
    // its way.
    for (const auto& packet : server->GetPackets())
        EXPECT_FALSE(packet.index >= from && packet.name == "AddActionGroup");

    // An action without settings is configured at once and runs no dialog.
    ChoosePlugin(*editor, "pauseAll");
    EXPECT_TRUE(editor->currentStep()->GetConfigured());
    // Even asked directly, an action with an empty ConfigUIRawXml has nothing to open, so the
    // count stays at 2.
    editor->editPluginActionSettings();
    RunFor(300ms);
    EXPECT_EQ(dialogRuns, 2);
}

TEST_F(ActionStepCommandsTest, ShowingAStepStillWaitingForItsSettingsAsksForThemInAVisibleEditorOnly)
{
    // Step 0 waits for its settings, step 1 has them.
    struct SCase
    {
        int index;
        bool shown;
        int runs;
    };
    // The second case differs from the first in the step alone and the third in visibility alone,
    // so each condition is shown to be needed.
    for (const SCase c : { SCase { 0, true, 1 }, SCase { 1, true, 0 }, SCase { 0, false, 0 } }) {
        SCOPED_TRACE(c.index);
        SCOPED_TRACE(c.shown);
        dialogRuns = 0;
        auto* opened = new ActionGroupController(kRadio, CCString("Edit Action Group"), false, c.index);
        opened->SetSelfOwned();
        if (c.shown)
            opened->showWindow();
        mOpened.push_back(opened);
        RunFor(400ms);
        EXPECT_EQ(dialogRuns, c.runs);
        // Released inside the loop, so that a leftover editor cannot add a run to the next case's
        // count.
        opened->releaseAll();
    }
}

TEST_F(ActionStepCommandsTest, TestSpeaksTheStepsTextHereAndSendsNothing)
{
    ActionGroupController* editor = OpenNew();
    auto* field = editor->stepPanels()->currentPanel()->findChild<QLineEdit*>(QString::fromLatin1(keys::kSpeakText));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("Dinner is ready"));
    // setText() does not count as finishing an edit, so the signal that writes the text into the
    // step is emitted by hand.
    emit field->editingFinished();
    EXPECT_EQ(editor->currentStep()->GetAction()->SpeakText(), CCString("Dinner is ready"));
    // Counted after the edit, so that the comparison at the end covers the click alone.
    const std::size_t from = server->GetPacketCount();
    editor->stepPanels()->currentPanel()->findChild<QPushButton*>(QStringLiteral("testSpeakButton"))->click();
    // The true says that texts still waiting to be spoken were dropped in favour of this one.
    EXPECT_EQ(spoken, (std::vector<std::pair<std::string, bool>> { { "Dinner is ready", true } }));
    // Leaves a packet sent by mistake the time to arrive before the count is compared.
    RunFor(200ms);
    EXPECT_EQ(server->GetPacketCount(), from);
}

} // namespace
