// The step panels of the action group editor against the test server serving
// the demo house: the set of devices of the whole-house commands in place of
// one device, the script's language, the script source's command that opens
// the editor of the element whose ID is selected, and a zone pop-up of a
// controller with more zone names than its flag word has bits.

#include "foundation/XmlText.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/X10Codes.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/editors/ActionTypeMenu.h"
#include "ui/editors/ScriptStepEditing.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace ui_test;

// The initializer registers the environment before main runs. GoogleTest takes ownership of the
// object and deletes it, so nothing here may delete it; the variable only gives the call a place
// to run.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The tests share one course: build a group of one step, open an editor on it, drive the panel's
// widgets, read the outcome from the group or the server, and call releaseAll before the group
// goes out of scope. GoogleTest makes a new fixture for each test, so mTab isn't shared between
// them.
class ActionStepPanelsTest : public step_test::DemoHouseTest
{
protected:
    // The editor on the group, embedded as the trigger editor holds it.
    std::unique_ptr<ActionGroupController> Open(CActionGroup& group)
    {
        // The editor works on the caller's group, where the tests read the choices back, so the
        // group has to outlive the editor.
        return std::make_unique<ActionGroupController>(group, &mTab, true);
    }
    // Searches the current panel alone and gives null if it has no child of that type and name.
    // After a change of step kind or a reopening, look the widget up again instead of keeping the
    // old pointer.
    template <class T> static T* Find(const ActionGroupController& editor, const char* name)
    {
        return editor.stepPanels()->currentPanel()->findChild<T*>(QString::fromLatin1(name));
    }
    // A failed assertion here leaves only this helper; the calling test goes on with the pop-up
    // unchanged.
    static void Choose(QComboBox* popUp, const QString& title)
    {
        const int index = popUp->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        popUp->setCurrentIndex(index);
        // Qt sends activated only when a user picks an item, not for setCurrentIndex, so it's
        // emitted by hand to stand in for the user's choice.
        emit popUp->activated(index);
    }

    QWidget mTab;
};

CActionGroup OneStep(const CActionWrapper& step)
{
    CActionGroup group(CCString("Steps"), CCString());
    group.AddLast(step);
    return group;
}

TEST_F(ActionStepPanelsTest, WholeHouseCommandsChooseTheirDevicesInPlaceOfOneDevice)
{
    CActionWrapper allOff(CActionBase::kClass_Device);
    allOff.AsControlDevice()->SetDeviceAction(CActionControlDevice::kDevAction_AllOff);
    allOff.AsControlDevice()->SetHouseCode(CActionControlDevice::kHouseCode_AllInsteon);
    CActionGroup group = OneStep(allOff);
    auto editor = Open(group);
    QComboBox* sets = Find<QComboBox>(*editor, "targetDimmerRelayAllTag");
    QComboBox* device = Find<QComboBox>(*editor, "targetDimmerRelayElem");
    ASSERT_TRUE(sets && device);
    EXPECT_FALSE(sets->isHidden());
    EXPECT_TRUE(device->isHidden());
    EXPECT_EQ(sets->currentText(), QStringLiteral("All INSTEON devices"));

    // The index counts from zero: A is 0, B is 1, C is 2, which is why the title below says house
    // code C.
    const std::uint8_t houseC = X10HouseCodeFromIndex(2);
    // The pop-up starts on the INSTEON set, so the first choice is already a change, and each
    // later one differs from the one before it. A stored code left over from the previous round
    // would therefore fail.
    const std::pair<const char*, int> choices[] = { { "All X10 devices", CActionControlDevice::kHouseCode_AllX10 },
        { "X10 house code C", houseC }, { "All INSTEON and X10 devices", 1000 }, { "All INSTEON devices", 1001 } };
    for (const auto& [title, code] : choices) {
        SCOPED_TRACE(title);
        Choose(sets, QString::fromLatin1(title));
        EXPECT_EQ(group.ItemAt(0).AsControlDevice()->GetHouseCode(), code);
    }
    // Leaves a value other than the one the step was built with, so the reopened editor can show
    // it only if the choice reached the group.
    Choose(sets, QStringLiteral("X10 house code C"));
    // The assignment below builds the new editor before it destroys the old one, so the old one is
    // released first.
    editor->releaseAll();

    // Opened again, the stored house code shows.
    editor = Open(group);
    // The earlier pointer belonged to the previous editor's panel.
    sets = Find<QComboBox>(*editor, "targetDimmerRelayAllTag");
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->currentText(), QStringLiteral("X10 house code C"));

    // A command for one device shows the device again.
    CActionStepPanels& panels = *editor->stepPanels();
    panels.typeMenuChangedByUser(panels.typeMenu().FindItem(kTag_DeviceTurnOn, CCString(), CCString()));
    EXPECT_TRUE(Find<QComboBox>(*editor, "targetDimmerRelayAllTag")->isHidden());
    EXPECT_FALSE(Find<QComboBox>(*editor, "targetDimmerRelayElem")->isHidden());
    editor->releaseAll();
}

TEST_F(ActionStepPanelsTest, TheScriptsLanguageIsChosenInThePanelAndCompiledAsSuch)
{
    CActionWrapper script(CActionBase::kClass_ExecuteScript);
    script.AsExecuteScript()->SetScriptSource(CCString("say \"hello\""));
    CActionGroup group = OneStep(script);
    auto editor = Open(group);
    QComboBox* language = Find<QComboBox>(*editor, "embeddedScriptTypeTag");
    ASSERT_NE(language, nullptr);
    // The step was given a source but no language, so this is also the check of the default.
    EXPECT_EQ(language->currentText(), QStringLiteral("Python"));
    Choose(language, QStringLiteral("AppleScript"));
    EXPECT_EQ(group.ItemAt(0).AsExecuteScript()->GetScriptType(), CActionExecuteScript::kScriptType_AppleScript);

    // Compiled as that language, on the user's click only.
    const std::size_t mark = server->GetPacketCount();
    QPushButton* compile = Find<QPushButton>(*editor, "scriptCompile");
    ASSERT_NE(compile, nullptr);
    compile->click();
    // The search starts at the packet count taken before the click, so a compile request sent
    // earlier, on opening or on the change of language, can't satisfy it.
    const auto sent = server->WaitForPacket("CompileScriptSource", 5s, mark);
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->bytes.find("<Type type=\"integer\">1</Type>"), std::string::npos) << sent->bytes;
    // The packet's arrival shows only that the request went out. The editing object stays busy
    // beyond that, and the editor is released once it has finished.
    ASSERT_TRUE(RunLoopUntil([&] { return !editor->stepPanels()->scriptEditing()->IsBusy(); }, 5s));
    editor->releaseAll();

    editor = Open(group);
    EXPECT_EQ(Find<QComboBox>(*editor, "embeddedScriptTypeTag")->currentText(), QStringLiteral("AppleScript"));
    editor->releaseAll();
}

TEST_F(ActionStepPanelsTest, TheSourcesContextMenuOpensTheEditorOfTheSelectedID)
{
    const std::uint64_t goodNight = IdOf(0, "Good Night");
    ASSERT_NE(goodNight, 0u);
    const std::uint64_t lawn = DeviceId("Lawn Sprinklers");
    // The source holds two numbers that are IDs and words that aren't, so one text serves both the
    // enabled and the disabled command.
    const std::string source = "group = " + std::to_string(goodNight) + "\nsprinklers = " + std::to_string(lawn);
    CActionWrapper script(CActionBase::kClass_ExecuteScript);
    script.AsExecuteScript()->SetScriptSource(CCString(source.c_str()));
    CActionGroup group = OneStep(script);
    auto editor = Open(group);
    auto* text = Find<QPlainTextEdit>(*editor, "scriptEmbeddedStr");
    ASSERT_NE(text, nullptr);
    // Selects the first occurrence by setting the anchor at its start and moving the position to
    // its end: "group" at 0 gives anchor 0 and position 5. Text that isn't found leaves an empty
    // selection at the start.
    const auto select = [&](const std::string& what) {
        QTextCursor cursor(text->document());
        const int at = text->toPlainText().indexOf(QString::fromStdString(what));
        cursor.setPosition(at < 0 ? 0 : at);
        cursor.setPosition(at < 0 ? 0 : at + static_cast<int>(what.size()), QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
    };
    // Holds copies of the command's state, because the menu and its actions are destroyed when the
    // lambda below returns.
    struct SShown
    {
        QString title;
        bool enabled;
        bool visible;
    };
    const auto shown = [&]() -> SShown {
        std::unique_ptr<QMenu> menu(editor->stepPanels()->makeScriptContextMenu(nullptr));
        QAction* command = menu ? menu->findChild<QAction*>(QStringLiteral("openEditWindow")) : nullptr;
        // A missing command reads as disabled and not visible, under a title that none of the
        // expectations use.
        if (!command)
            return { QStringLiteral("<no command>"), false, false };
        EXPECT_EQ(command->data().toInt(), 1501);
        return { command->text(), command->isEnabled(), command->isVisible() };
    };

    select(std::to_string(lawn));
    SShown command = shown();
    EXPECT_EQ(command.title, QStringLiteral("Edit Device \"Lawn Sprinklers\""));
    EXPECT_TRUE(command.enabled);
    select("group");
    command = shown();
    EXPECT_EQ(command.title, QStringLiteral("No Item ID Selected"));
    EXPECT_FALSE(command.enabled);

    // Chosen, it opens the group's own editor.
    select(std::to_string(goodNight));
    {
        // The menu owns the action, so it has to live until trigger returns; the block then
        // destroys it before the opened window is looked up.
        std::unique_ptr<QMenu> menu(editor->stepPanels()->makeScriptContextMenu(nullptr));
        QAction* item = menu->findChild<QAction*>(QStringLiteral("openEditWindow"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QStringLiteral("Edit Action Group \"Good Night\""));
        item->trigger();
    }
    // The registry is asked by window name and element ID, the ID written in decimal as in the
    // script source.
    auto* opened = FindWindowControllerOf<ActionGroupController>(
        ActionGroupController::WindowName(), CCString(std::to_string(goodNight)));
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->enableNameEditing());
    opened->releaseAll();

    // An AppleScript source has no such command.
    Choose(Find<QComboBox>(*editor, "embeddedScriptTypeTag"), QStringLiteral("AppleScript"));
    EXPECT_FALSE(shown().visible);
    editor->releaseAll();
}

TEST_F(ActionStepPanelsTest, AChangeOfKindFillsTheNewKindsTargetPopUpAtOnce)
{
    // The expected counts come from the application's own lists, so the test doesn't depend on how
    // many elements the demo house has.
    const int groups = static_cast<int>(gTheApp->actionGroups().elemArray().size());
    const int schedules = static_cast<int>(gTheApp->timeDateActions().elemArray().size());
    const int triggers = static_cast<int>(gTheApp->triggerActions().elemArray().size());
    // Each list needs at least one element, since the loop picks row 1, the first after "- none
    // -".
    ASSERT_TRUE(groups > 0 && schedules > 0 && triggers > 0);
    struct SCase
    {
        int tag;
        const char* key;
        int offered; // besides "- none -"
    };
    // The remove-delayed kind appears twice because its panel has two target pop-ups, one for
    // triggers and one for schedules.
    const SCase cases[] = {
        { kTag_ExecuteGroup, "targetActionGroup", groups },
        { kTag_EnableTrigger, "targetTriggerAction", triggers },
        { kTag_DisableTrigger, "targetTriggerAction", triggers },
        { kTag_EnableSchedule, "targetTimeDateAction", schedules },
        { kTag_DisableSchedule, "targetTimeDateAction", schedules },
        { kTag_RemoveDelayed, "targetRemoveDelayedTriggerAction", triggers },
        { kTag_RemoveDelayed, "targetRemoveDelayedTimeDateAction", schedules },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.key);
        // Every case starts from a default step in a new editor, so a filled pop-up can't be left
        // over from the case before.
        CActionGroup group = OneStep(CActionWrapper());
        auto editor = Open(group);
        CActionStepPanels& panels = *editor->stepPanels();
        panels.typeMenuChangedByUser(panels.typeMenu().FindItem(c.tag, CCString(), CCString()));
        QComboBox* popUp = panels.popUpForKey(c.key);
        ASSERT_NE(popUp, nullptr);
        // Shows that the pop-up found by key sits in the panel now on display.
        EXPECT_EQ(popUp->parentWidget(), panels.currentPanel());
        EXPECT_EQ(popUp->count(), 1 + c.offered);
        // The first element chosen is the step's target.
        popUp->setCurrentIndex(1);
        emit popUp->activated(1);
        EXPECT_EQ(static_cast<qlonglong>(panels.model().Value(c.key).toULongLong()), PopUpItemTag(popUp, 1));
        // Without this, the comparison above would also hold if both the tag and the stored value
        // were zero.
        EXPECT_NE(PopUpItemTag(popUp, 1), 0);
        editor->releaseAll();
    }
}

TEST_F(ActionStepPanelsTest, ZonesPastTheFlagWordAreDisabled)
{
    const std::uint64_t lawn = DeviceId("Lawn Sprinklers");
    // The whole element is taken as a dictionary, altered and handed back to the server, so the
    // properties not touched here keep their values.
    CXmlDict device = CDatabaseClient::GetCurrent()->GetDeviceByID(lawn).WriteElemDict(0);
    std::string names;
    for (int zone = 1; zone <= 40; ++zone)
        names += (zone > 1 ? ", zone " : "zone ") + std::to_string(zone);
    // Only a plugin's controller has more zones than eight.
    device["Protocol"].SetLong(999);
    device["Properties"].GetDict()["NumZones"].SetULong(40);
    device["Properties"].GetDict()["ZoneNames"].SetString(CCString(names.c_str()));
    // All 32 bits are set, so a zone shown as disabled can't owe it to a cleared bit.
    device["Properties"].GetDict()["ZoneEnabledFlags"].SetULong(0xFFFFFFFFu);
    server->ReplaceElement("Device", device);
    // The replacement reaches the client through the run loop. An editor opened before the 40
    // names are in would be built from the old zones.
    ASSERT_TRUE(RunLoopUntil(
        [&] {
            const DeviceElem* elem = gTheApp->devices().modelForElemId(lawn);
            return elem && elem->attrs().sprinklerZoneNames.size() == 40;
        },
        5s));

    CActionWrapper zoneOn(CActionBase::kClass_Sprinkler);
    zoneOn.SetDeviceID(lawn, false);
    zoneOn.AsControlSprinkler()->SetSprinklerAction(6);
    CActionGroup group = OneStep(zoneOn);
    auto editor = Open(group);
    QComboBox* zones = Find<QComboBox>(*editor, "sprinklerZoneNamesPopup");
    ASSERT_NE(zones, nullptr);
    ASSERT_EQ(zones->count(), 40);
    // Rows count from zero and zones from one: row 0 is zone 1 on the lowest bit, and row 31 is
    // zone 32 on the highest.
    for (int index : { 0, 31 })
        EXPECT_TRUE(IsPopUpItemEnabled(zones, index)) << index;
    // Row 32 is zone 33, the first without a bit, and row 39 is the last zone; both ends of the
    // range are checked.
    for (int index : { 32, 39 })
        EXPECT_FALSE(IsPopUpItemEnabled(zones, index)) << index;
    editor->releaseAll();
}

} // namespace
