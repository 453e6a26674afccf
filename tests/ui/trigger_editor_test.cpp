// The trigger editor against the test server serving the demo house: a new
// trigger added with its condition and actions, the name check, a change of
// kind that keeps the common parts, a refusal that keeps every edit, opening
// and OK that send nothing for every demo trigger, and references the lists
// lack (a device, a variable, a plugin) kept as they are stored.

#include "database/client/DatabaseClient.h"
#include "foundation/Log.h"
#include "foundation/XmlText.h"
#include "model/actions/ActionGroup.h"
#include "model/elements/X10Codes.h"
#include "model/events/ConditionElem.h"
#include "model/events/EventTrigger.h"
#include "platform/StringBridge.h"
#include "tests/fakeserver/FakeActionGroups.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/ProposedNameTestSupport.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/editors/ActionTypeMenu.h"
#include "ui/editors/ConditionEditor.h"
#include "plugins/PluginLists.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/editors/TriggerDialogController.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/WindowOpeners.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kit_test::TabWalk;
using step_test::DemoHouseTest;
using ui_test::RunUntil;

// GoogleTest takes ownership of the environment and runs its SetUp before the first test, so one
// application object serves them all. Registering it in a static initialiser puts it in place
// before the tests are run.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

constexpr int kTriggerType = 3;
// Cut to 32 bits this would become 705032711, so a pop-up tag or a stored field that is too narrow
// shows up as a different ID.
constexpr std::uint64_t kGone = 5000000007ull; // beyond 32 bits, in no list

// Whole triggers are compared through this text, so a difference in any written field fails the
// check and both versions can be read in the failure message.
std::string Text(const CXmlDict& dict)
{
    return CXmlWriter::ToText(CXmlContainer(dict)).GetStdString();
}

// Opens trigger editors on the demo house and watches both ends: the client's cached trigger and
// the packets the server received. The checks on packets work with a mark, the packet count taken
// just before the action, so traffic from earlier steps is not mistaken for the result.
class TriggerEditorTest : public DemoHouseTest
{
protected:
    void TearDown() override
    {
        // An editor closed by OK or Cancel may be deleted by now, which leaves its QPointer null.
        // The remaining ones are released, and the flush carries that out, before the base fixture
        // takes its turn.
        for (TriggerDialogController* editor : mOpened)
            if (editor)
                editor->releaseAll();
        FlushReleasedControllers();
        DemoHouseTest::TearDown();
    }

    // An ID of 0 makes a new trigger, whose name is still being asked for when this returns. The
    // editor owns itself, so a test must not delete it. The tab is the one it opens on: 0 for the
    // trigger, 1 for the conditions, 2 for the actions.
    TriggerDialogController* Open(std::uint64_t id, int tab = 0)
    {
        auto* editor = new TriggerDialogController(id, CCString("Edit Trigger"), tab);
        editor->SetSelfOwned();
        mOpened.push_back(editor);
        return editor;
    }
    TriggerDialogController* OpenNew()
    {
        TriggerDialogController* editor = Open(0);
        // Until the server's answer is in, the name field is not settled. This is an EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(RunUntil([&] { return !editor->isNaming(); }, 5s));
        return editor;
    }
    static std::uint64_t TriggerId(const char* name) { return IdOf(kTriggerType, name); }
    CDatabaseClient& Database() { return *CDatabaseClient::GetCurrent(); }
    // The client's own copy, not the server's: after a save it changes only when the server's
    // broadcast has arrived.
    std::string Cached(std::uint64_t id) { return Text(Database().GetTriggerByID(id).WriteElemDict(kElemDictForm_Server)); }

    // Nothing of the name arrives while a marker makes its round.
    std::vector<std::uint64_t> TriggerIds()
    {
        // The IDs are copied out first, so a test can open and save triggers in its loop without
        // holding an enumerator over a list that changes meanwhile.
        std::vector<std::uint64_t> ids;
        auto walk = Database().GetTriggerEnumerator();
        while (const CEventWrapper* trigger = walk.Next())
            ids.push_back(trigger->GID());
        return ids;
    }
    bool NothingSent(const std::string& name, std::size_t from)
    {
        // The marker follows whatever was sent before it, so once it has arrived, an earlier
        // packet would be there too. Without it the check could pass merely because the packet was
        // still under way. The marker is a TriggerSetName itself, so this function cannot be used
        // to look for that name.
        CEventTrigger::SendSetName(CElemID(std::uint64_t(1)), CCString("marker"), false);
        server->WaitForPacket("TriggerSetName", 5s, from);
        for (const auto& packet : server->GetPackets())
            if (packet.index >= from && packet.name == name)
                return false;
        return true;
    }
    static bool Closed(TriggerDialogController* editor)
    {
        // The editor may be deleted while the loop runs, so it is watched through a QPointer; both
        // a deleted and a released editor count as closed.
        QPointer<TriggerDialogController> watched(editor);
        return RunUntil([&] { return !watched || watched->IsReleased(); }, 5s);
    }
    // The trigger of the first packet of the name from the mark on.
    CXmlDict SentTrigger(const std::string& name, std::size_t from)
    {
        // If nothing arrives within five seconds, a dictionary named "nothing" is returned, so the
        // caller's comparison fails with readable text instead of reading an empty result.
        const auto packet = server->WaitForPacket(name, 5s, from);
        if (!packet)
            return CXmlDict(CCString("nothing"));
        return packet->data.GetDict().Get("Trigger").GetDict();
    }
    // The server's trigger with a change of its own.
    void ChangeOnServer(const char* name, const std::function<void(CEventWrapper&)>& change)
    {
        // The change is made on a copy of the cached trigger and given to the server. The wait at
        // the end matters because editors open on the client's copy: an editor opened too early
        // would show the trigger as it was before the change.
        const std::uint64_t id = TriggerId(name);
        CEventWrapper trigger(Database().GetTriggerByID(id));
        change(trigger);
        const std::string expected = Text(trigger.WriteElemDict(kElemDictForm_Server));
        server->ReplaceElement("Trigger", trigger.WriteElemDict(kElemDictForm_Server));
        ASSERT_TRUE(RunUntil([&] { return Cached(id) == expected; }, 5s));
    }

    // Guarded pointers, since most editors are closed and gone before TearDown walks the list.
    std::vector<QPointer<TriggerDialogController>> mOpened;
};

// Follows a new trigger from the proposed name to the broadcast that puts it in the client's list.
// The values are read from the packet, so an edit that reached only the window would not pass.
TEST_F(TriggerEditorTest, OkOnANewTriggerAddsItWithItsConditionAndActions)
{
    TriggerDialogController* editor = OpenNew();
    // Named by the server, a device state change on the first device that can be watched.
    EXPECT_EQ(editor->nameStr(), QStringLiteral("New Trigger"));
    EXPECT_EQ(editor->elem()->GetClassID(), kEventClass_DevStateChange);
    EXPECT_EQ(editor->shownPanelIdentifier(), QStringLiteral("1"));
    // A new trigger starts with a real device already chosen, and the next line checks that the
    // event object holds the same one as the panel.
    EXPECT_NE(editor->targetDeviceId(), 0u);
    EXPECT_EQ(editor->elem()->GetDevStateChange().GetDeviceID(), editor->targetDeviceId());

    editor->SetValueForKey("nameStr", QStringLiteral("Door Chime"));
    const std::uint64_t frontDoor = DeviceId("Front Door");
    editor->setTargetDeviceId(frontDoor);
    ConditionController* condition = editor->conditionController();
    ASSERT_NE(condition, nullptr);
    // Only the script text is entered. The condition type is not set here, yet the packet must
    // carry the script type.
    condition->scriptEmbeddedTextView()->setPlainText(QStringLiteral("return true"));
    ActionGroupController* actions = editor->actionGroupController();
    ASSERT_NE(actions, nullptr);
    CActionStepPanels& panels = *actions->stepPanels();
    // The menu item is chosen as a user would choose it. It turns the one step a new editor starts
    // with into a device step, which is why exactly one step is expected in the packet and not an
    // empty one followed by it.
    panels.typeMenuChangedByUser(panels.typeMenu().FindItem(kTag_DeviceToggle, CCString(), CCString()));

    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    // okHit only starts the save. The window stays, marked as saving, until the server has
    // answered.
    EXPECT_TRUE(editor->isSaving());
    const CXmlDict sent = SentTrigger("AddTrigger", from);
    EXPECT_EQ(sent.GetValue(CCString("Name")), CCString("Door Chime"));
    EXPECT_EQ(sent.Get("Class").GetLong(), kEventClass_DevStateChange);
    EXPECT_EQ(sent.Get("DeviceID").GetULong(), frontDoor);
    const CXmlDict& cond = sent.Get("Condition").GetDict();
    EXPECT_EQ(cond.Get("Type").GetLong(), CConditionElem::kType_Script);
    EXPECT_NE(Text(cond).find("return true"), std::string::npos) << Text(cond);
    const CXmlVector& steps = sent.Get("ActionGroup").GetDict().Get("ActionSteps").GetVector();
    ASSERT_EQ(steps.GetSize(), 1u);
    EXPECT_EQ(steps[0].GetDict().Get("Class").GetLong(), CActionBase::kClass_Device);
    // The window goes once the server took it; the list follows the broadcast.
    EXPECT_TRUE(Closed(editor));
    EXPECT_TRUE(RunUntil([&] { return Database().TriggerNameExists(CCString("Door Chime")); }, 5s));
    EXPECT_TRUE(alerts.Alerts().empty());
}

// The name is checked in the client: both an empty name and another trigger's name raise the same
// alert, and no packet leaves. The editor must survive with its other edits.
TEST_F(TriggerEditorTest, AnEmptyOrTakenNameShowsTheAlertAndKeepsTheWindow)
{
    const std::uint64_t id = TriggerId("Front Door Opened");
    for (const QString& name : { QString(), QStringLiteral("Power Failure") }) {
        SCOPED_TRACE(name.toStdString());
        TriggerDialogController* editor = Open(id);
        editor->SetValueForKey("descriptionStr", QStringLiteral("edited"));
        editor->SetValueForKey("nameStr", name);
        // Alerts add up over the rounds, so each round compares with the count it started from:
        // the second begins at 1 and expects 2.
        const std::size_t alertsBefore = alerts.Alerts().size();
        const std::size_t from = server->GetPacketCount();
        editor->okHit();
        ASSERT_EQ(alerts.Alerts().size(), alertsBefore + 1);
        EXPECT_EQ(alerts.Alerts().back().message, "Another trigger already has this name.");
        alerts.AnswerSheet(0);
        EXPECT_FALSE(editor->IsReleased());
        EXPECT_EQ(editor->descriptionStr(), QStringLiteral("edited"));
        // The refusal has to come before sending. A ReplaceTrigger here would mean the server, not
        // the editor, had judged the name.
        EXPECT_TRUE(NothingSent("ReplaceTrigger", from));
        editor->cancelHit();
    }
    // Its own unchanged name is no clash.
    TriggerDialogController* editor = Open(id);
    // An unedited trigger sends nothing on OK, so the description is changed to make a packet that
    // shows the name check let the trigger's own name pass.
    editor->SetValueForKey("descriptionStr", QStringLiteral("again"));
    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    EXPECT_EQ(SentTrigger("ReplaceTrigger", from).GetValue(CCString("Description")), CCString("again"));
    EXPECT_TRUE(Closed(editor));
}

// Each change of kind puts a new event object in place of the old one, so the common parts have to
// be carried over. One editor goes through all the kinds in turn, and a part lost at one step
// would stay lost in the later ones.
TEST_F(TriggerEditorTest, ChangingTheKindKeepsNameDescriptionConditionAndActions)
{
    const std::uint64_t id = TriggerId("Front Door Opened");
    TriggerDialogController* editor = Open(id);
    editor->SetValueForKey("descriptionStr", QStringLiteral("kept"));
    const int conditionType = editor->elem()->GetEvent().GetCondition().GetType();
    const std::size_t stepCount = editor->elem()->GetEvent().GetActionGroup().GetCount();
    // With a known count of two steps, a group that was emptied or given only its default single
    // step cannot pass for the one that was kept.
    ASSERT_EQ(stepCount, 2u);

    struct SCase
    {
        int tag;
        int classId;
        const char* panel;
    };
    // The last case leads back to the kind the trigger started with. The checks after the loop
    // depend on that: they read the device from a device state change.
    const SCase cases[] = {
        { kTriggerTag_Variable, kEventClass_VarValChange, "2" },
        { kTriggerTag_X10, kEventClass_X10CmdRcvd, "0" },
        { kTriggerTag_Email, kEventClass_EmailRcvd, "4" },
        { kTriggerTag_PowerFailure, kEventClass_PowerFailure, "6" },
        { kTriggerTag_Insteon, kEventClass_InstnCmdRcvd, "11" },
        { kTriggerTag_DeviceState, kEventClass_DevStateChange, "1" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.panel);
        // As the pop-up does it.
        QComboBox* popUp = editor->triggerTypePopup();
        const int index = IndexOfPopUpItemWithTag(popUp, c.tag);
        ASSERT_GE(index, 0);
        // Setting the index from code does not emit activated, which Qt sends for a user's choice
        // only, so the signal is emitted by hand for the editor to react.
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
        EXPECT_EQ(editor->elem()->GetClassID(), c.classId);
        EXPECT_EQ(editor->triggerTypeTag(), c.tag);
        EXPECT_EQ(editor->shownPanelIdentifier(), QString::fromLatin1(c.panel));
        EXPECT_EQ(editor->nameStr(), QStringLiteral("Front Door Opened"));
        EXPECT_EQ(editor->descriptionStr(), QStringLiteral("kept"));
        EXPECT_EQ(editor->elem()->GetEvent().GetCondition().GetType(), conditionType);
        EXPECT_EQ(editor->elem()->GetEvent().GetActionGroup().GetCount(), stepCount);
        // The embedded editors are made anew on the new object's parts.
        ASSERT_NE(editor->actionGroupController(), nullptr);
        // The addresses are compared, not the contents. A controller left on the previous object's
        // group would show the same steps, but its edits would never reach the trigger that is
        // sent.
        EXPECT_EQ(editor->actionGroupController()->group(), &editor->elem()->GetEvent().GetActionGroup());
        ASSERT_NE(editor->conditionController(), nullptr);
    }
    // Back on a device state change, the device is the one it had.
    EXPECT_EQ(editor->elem()->GetDevStateChange().GetDeviceID(), DeviceId("Front Door"));
    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    const CXmlDict sent = SentTrigger("ReplaceTrigger", from);
    EXPECT_EQ(sent.Get("ActionGroup").GetDict().Get("ActionSteps").GetVector().GetSize(), stepCount);
    EXPECT_TRUE(Closed(editor));
}

// The name passes the client's own check and is refused by the server, so the save gets as far as
// a packet and an answer. The editor then has to return to an editable state without having lost
// anything.
TEST_F(TriggerEditorTest, ARefusalKeepsTheWindowOpenWithEveryEdit)
{
    const std::uint64_t id = TriggerId("Any Email");
    TriggerDialogController* editor = Open(id);
    editor->SetValueForKey("emailTriggerOnlyIf", 1);
    editor->SetValueForKey("emailTriggerSubjectStr", QStringLiteral("Leak"));
    // The test server refuses names that begin with this prefix, which makes the failure one of
    // the server's making.
    const QString refused = QString::fromLatin1(fakeserver::kRefusedNamePrefix) + QStringLiteral(" Mail");
    editor->SetValueForKey("nameStr", refused);
    std::size_t from = server->GetPacketCount();
    editor->okHit();
    ASSERT_TRUE(server->WaitForPacket("ReplaceTrigger", 5s, from));
    // The packet's arrival is only half of the exchange. The alert and the end of the saving state
    // come with the server's answer.
    ASSERT_TRUE(RunUntil([&] { return !editor->isSaving(); }, 5s));
    EXPECT_FALSE(editor->IsReleased());
    // The editor must also stay registered under its trigger ID, so that opening the same trigger
    // again finds this window with its edits.
    EXPECT_EQ(FindWindowControllerOf<TriggerDialogController>(
                  TriggerDialogController::WindowName(), CCString(std::to_string(id))),
        editor);
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_TRUE(alerts.Alerts()[0].sheet);
    EXPECT_NE(alerts.Alerts()[0].information.find("the server refuses the name"), std::string::npos);
    alerts.AnswerSheet(0);
    EXPECT_EQ(editor->nameStr(), refused);
    EXPECT_TRUE(editor->emailTriggerOnlyIf());
    EXPECT_EQ(editor->emailTriggerSubjectStr(), QStringLiteral("Leak"));
    // The client's list still has the old name: an edit reaches it through the server and not
    // straight from the window.
    EXPECT_EQ(Database().GetTriggerByID(id).GetName(), CCString("Any Email"));

    // A good name then goes through, edits and all; a new name is still a replace.
    editor->SetValueForKey("nameStr", QStringLiteral("Leak Mail"));
    from = server->GetPacketCount();
    editor->okHit();
    EXPECT_TRUE(Closed(editor));
    // The refused attempt must not make the editor treat its trigger as a new one. An AddTrigger
    // here would leave two triggers.
    EXPECT_TRUE(NothingSent("AddTrigger", from));
    ASSERT_TRUE(RunUntil([&] { return Database().GetTriggerByID(id).GetName() == CCString("Leak Mail"); }, 5s));
    EXPECT_EQ(Database().GetTriggerByID(id).GetEmailRcvd().GetSubject(), CCString("Leak"));
}

// Filling panels and pop-ups can write defaults back into the trigger. For each trigger the edited
// copy is therefore compared with the stored one right after opening, and OK must then find
// nothing to send.
TEST_F(TriggerEditorTest, OpeningAndOkSendNothingForEveryDemoTrigger)
{
    const std::vector<std::uint64_t> ids = TriggerIds();
    // The loop below would pass on an empty list, so a minimum is required first.
    ASSERT_GE(ids.size(), 15u);
    for (const std::uint64_t id : ids) {
        const CEventWrapper& cached = Database().GetTriggerByID(id);
        SCOPED_TRACE(cached.GetName().GetStdString());
        // What the copy must be: the server's, with the one empty step an
        // action group editor gives an empty group.
        CEventWrapper expected(cached);
        if (expected.GetEvent().GetActionGroup().GetCount() == 0)
            expected.GetEvent().GetActionGroup().AddLast(CActionWrapper());
        // Each tab is tried as the opening one, because a tab's controls are made when it is first
        // shown. With 15 triggers that makes 45 editors.
        for (int tab = 0; tab <= 2; ++tab) {
            TriggerDialogController* editor = Open(id, tab);
            EXPECT_EQ(Text(editor->elem()->WriteElemDict(kElemDictForm_Server)),
                Text(expected.WriteElemDict(kElemDictForm_Server)));
            EXPECT_FALSE(editor->HasUnsavedEdits());
            const std::size_t from = server->GetPacketCount();
            editor->okHit();
            EXPECT_TRUE(Closed(editor));
            EXPECT_TRUE(NothingSent("ReplaceTrigger", from));
        }
    }
}

// The same edit is made twice for each trigger, once with only the Conditions tab shown and once
// after visiting them all. Both packets must equal the stored trigger with nothing but the new
// description, plus the empty step for a group without actions.
TEST_F(TriggerEditorTest, AnEditSendsTheSameTriggerWhetherOrNotTheOtherTabsWereShown)
{
    // The Trigger and Actions tabs are made when first shown: one never
    // shown writes back what it was given, and showing one writes nothing.
    const std::vector<std::uint64_t> ids = TriggerIds();
    ASSERT_GE(ids.size(), 15u);
    for (const std::uint64_t id : ids) {
        SCOPED_TRACE(Database().GetTriggerByID(id).GetName().GetStdString());
        for (const bool showTabs : { false, true }) {
            SCOPED_TRACE(showTabs);
            // This may be read before the first round's broadcast has arrived. That makes no
            // difference: the description is overwritten below, and an empty group is given its
            // step either way.
            CEventWrapper expected(Database().GetTriggerByID(id));
            if (expected.GetEvent().GetActionGroup().GetCount() == 0)
                expected.GetEvent().GetActionGroup().AddLast(CActionWrapper());
            // The two rounds need different texts. With the same one, the second round would find
            // its description already stored, and OK would have no change to send.
            const QString description = showTabs ? QStringLiteral("shown") : QStringLiteral("never shown");
            expected.SetDescription(FromQString(description));

            // Tab 1 is the Conditions tab, which leaves the other two unmade until the visit
            // below.
            TriggerDialogController* editor = Open(id, 1);
            if (showTabs) {
                auto* tabs = editor->window()->findChild<QTabWidget*>(QStringLiteral("mainTabs"));
                ASSERT_NE(tabs, nullptr);
                for (const int tab : { 0, 2, 1 })
                    tabs->setCurrentIndex(tab);
            }
            editor->SetValueForKey("descriptionStr", description);
            const std::size_t from = server->GetPacketCount();
            editor->okHit();
            EXPECT_EQ(Text(SentTrigger("ReplaceTrigger", from)), Text(expected.WriteElemDict(kElemDictForm_Server)));
            EXPECT_TRUE(Closed(editor));
        }
    }
}

TEST_F(TriggerEditorTest, ATriggerWithoutActionsIsNotSentByOpeningAndOk)
{
    // The embedded action editor shows an empty group as one empty step; that
    // step is no change of the server's trigger.
    ChangeOnServer("Doorbell Pressed", [](CEventWrapper& t) { t.GetEvent().GetActionGroup().Clear(); });
    const std::uint64_t id = TriggerId("Doorbell Pressed");
    const std::string stored = Cached(id);
    for (int tab = 0; tab <= 2; ++tab) {
        SCOPED_TRACE(tab);
        TriggerDialogController* editor = Open(id, tab);
        EXPECT_FALSE(editor->HasUnsavedEdits());
        const std::size_t from = server->GetPacketCount();
        editor->okHit();
        EXPECT_TRUE(Closed(editor));
        EXPECT_TRUE(NothingSent("ReplaceTrigger", from));
    }
    // The stored text is taken before the first round, so this also catches a change that came in
    // from any of the three saves.
    EXPECT_EQ(Cached(id), stored);
}

// The controller's tag, the panel shown and the pop-up's current item are set separately, so all
// of them are checked against one row of the table. A wrong current item would be easy to miss,
// since the panel could still be right.
TEST_F(TriggerEditorTest, EachKindOpensOnItsOwnPanelAndMenuItem)
{
    struct SCase
    {
        const char* trigger;
        int tag;
        const char* panel;
        bool itemEnabled;
    };
    const SCase cases[] = {
        { "Front Door Opened", kTriggerTag_DeviceState, "1", true },
        { "Away Mode Changed", kTriggerTag_Variable, "2", true },
        { "Alarm Email", kTriggerTag_Email, "4", true },
        { "Keypad Button 3", kTriggerTag_Insteon, "11", true },
        { "X10 Remote A5", kTriggerTag_X10, "0", true },
        { "Server Started", kTriggerTag_Startup, "7", true },
        { "Power Failure", kTriggerTag_PowerFailure, "6", true },
        { "Interface Connected", kTriggerTag_InterfaceInited, "12", true },
        { "Interface Failed", kTriggerTag_InterfaceFailed, "9", true },
        // Kinds the menu does not offer: a disabled item of their own, never another kind's.
        { "Server Stopping", kTriggerTag_Shutdown, "8", false },
        { "Guests Arriving", kTriggerTag_UnknownKind, "unknown", false },
    };
    // Each editor is cancelled at the end of its round, so the next kind opens in a fresh window
    // and not as a change of kind.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.trigger);
        TriggerDialogController* editor = Open(TriggerId(c.trigger));
        EXPECT_EQ(editor->triggerTypeTag(), c.tag);
        EXPECT_EQ(editor->shownPanelIdentifier(), QString::fromLatin1(c.panel));
        QComboBox* popUp = editor->triggerTypePopup();
        EXPECT_EQ(PopUpItemTag(popUp, popUp->currentIndex()), c.tag);
        EXPECT_EQ(IsPopUpItemEnabled(popUp, popUp->currentIndex()), c.itemEnabled);
        editor->cancelHit();
    }
    // The X10 raw address shows its house and unit.
    TriggerDialogController* x10 = Open(TriggerId("X10 Remote A5"));
    EXPECT_EQ(x10->deviceSourceChoice(), TriggerDialogController::kSourceRaw);
    EXPECT_EQ(x10->deviceHouseCodeTag(), 6); // A
    EXPECT_TRUE(x10->usesEntireHouseCode()); // all lights on
}

// Each case breaks or hides one reference on the server, then opens the trigger, edits only the
// description and presses OK. The pop-up must show the reference as a disabled current item, and
// the packet must carry it unchanged.
TEST_F(TriggerEditorTest, ReferencesTheListsLackAreKeptBehindDisabledItems)
{
    struct SCase
    {
        const char* trigger;
        std::function<void(CEventWrapper&)> change;
        // A function, because the editor whose pop-up is wanted does not exist when the table is
        // built.
        std::function<QComboBox*(TriggerDialogController&)> popUp;
        // The tag expected on the current item: the missing ID or group number itself, or -1 for a
        // state the device lacks. With -2 the tag is not compared, and only the disabled item is
        // checked.
        qlonglong storedTag;
    };
    const SCase cases[] = {
        { "Front Door Opened", [](CEventWrapper& t) { t.GetDevStateChange().SetDeviceID(kGone); },
            [](TriggerDialogController& e) { return e.deviceListPopup(); }, static_cast<qlonglong>(kGone) },
        { "Keypad Button 3", [](CEventWrapper& t) { t.GetInstnCmdRcvd().SetDeviceID(kGone); },
            [](TriggerDialogController& e) { return e.deviceListPopup(); }, static_cast<qlonglong>(kGone) },
        // A device the kind's filter hides (a lamp has no X10 address).
        { "Porch Light Switched",
            [this](CEventWrapper& t) { t.GetX10CmdRcvd().SetDeviceID(DeviceId("Living Room Lamp")); },
            [](TriggerDialogController& e) { return e.deviceListPopup(); }, -2 },
        { "Too Hot Outside", [](CEventWrapper& t) { t.GetVarValChange().SetVarID(kGone); },
            [](TriggerDialogController& e) { return e.variablePopup(); }, static_cast<qlonglong>(kGone) },
        { "Lamp Dimmed Low", [](CEventWrapper& t) { t.GetDevStateChange().SetStateSelector(CCString("noSuchState")); },
            [](TriggerDialogController& e) { return e.devStateKeyLabelsPopup(); }, -1 },
        { "Keypad Button 3", [](CEventWrapper& t) { t.GetInstnCmdRcvd().SetGroupNum(200); },
            [](TriggerDialogController& e) { return e.insteonGroupsPopup(); }, 200 },
    };
    int round = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.trigger);
        // The number makes each description new. "Keypad Button 3" comes up twice, and its second
        // edit, "touched 6", must differ from the "touched 2" already stored or nothing would be
        // sent.
        const QString touched = QStringLiteral("touched %1").arg(++round);
        // Changes stay on the server for the later cases. When "Keypad Button 3" gets group 200,
        // its device is still the missing one from the second case, so that round has two lost
        // references to keep.
        ChangeOnServer(c.trigger, c.change);
        const std::uint64_t id = TriggerId(c.trigger);
        TriggerDialogController* editor = Open(id);
        QComboBox* popUp = c.popUp(*editor);
        ASSERT_NE(popUp, nullptr);
        ASSERT_GE(popUp->currentIndex(), 0);
        EXPECT_FALSE(IsPopUpItemEnabled(popUp, popUp->currentIndex())) << popUp->currentText().toStdString();
        if (c.storedTag != -2) {
            EXPECT_EQ(PopUpItemTag(popUp, popUp->currentIndex()), c.storedTag);
        }
        // Never the first device of a list: OK writes the stored reference back.
        editor->SetValueForKey("descriptionStr", touched);
        const std::size_t from = server->GetPacketCount();
        editor->okHit();
        // The expected trigger is rebuilt from the cache, which holds the broken reference whether
        // or not the save has come back yet. Only the description and the empty step are put in by
        // hand.
        CEventWrapper expected(Database().GetTriggerByID(id));
        expected.SetDescription(FromQString(touched));
        if (expected.GetEvent().GetActionGroup().GetCount() == 0)
            expected.GetEvent().GetActionGroup().AddLast(CActionWrapper());
        EXPECT_EQ(Text(SentTrigger("ReplaceTrigger", from)), Text(expected.WriteElemDict(kElemDictForm_Server)));
        EXPECT_TRUE(Closed(editor));
        // An alert explains a round that went wrong, so its text is reported as the failure.
        for (const auto& alert : alerts.Alerts())
            ADD_FAILURE() << alert.message << " " << alert.information;
    }
}

// The device pop-up is filled late: it starts with just the stored device and lists the others
// once it is opened. The test follows one pop-up through that change and then through a choice.
TEST_F(TriggerEditorTest, TheDevicePopUpHoldsTheStoredDeviceUntilTheUserReachesIt)
{
    const std::uint64_t id = TriggerId("Front Door Opened");
    const std::uint64_t stored = Database().GetTriggerByID(id).GetDevStateChange().GetDeviceID();
    TriggerDialogController* editor = Open(id);
    QComboBox* popUp = editor->deviceListPopup();
    ASSERT_NE(popUp, nullptr);
    // A single item here shows that opening the window did not build the whole device list.
    EXPECT_EQ(popUp->count(), 1);
    EXPECT_EQ(PopUpItemTag(popUp, popUp->currentIndex()), static_cast<qlonglong>(stored));
    EXPECT_EQ(popUp->currentText(), ToQString(Database().GetDeviceByID(stored).GetName()));

    // Reached, it offers the devices by name, the stored one still chosen.
    popUp->showPopup();
    popUp->hidePopup();
    ASSERT_GT(popUp->count(), 1);
    EXPECT_EQ(PopUpItemTag(popUp, popUp->currentIndex()), static_cast<qlonglong>(stored));
    // Neighbours are compared, and only a later name standing before an earlier one fails, so two
    // equal names are allowed.
    for (int i = 1; i < popUp->count(); ++i)
        EXPECT_FALSE(NameBefore(popUp->itemText(i), popUp->itemText(i - 1))) << popUp->itemText(i).toStdString();

    // A choice writes the device by its ID; the pop-up then holds that one.
    int other = 0;
    // Looks for the first enabled item that is not the current one. If there is none, the loop
    // stops at the item count and the assertion below reports it.
    while (other < popUp->count() && (other == popUp->currentIndex() || !IsPopUpItemEnabled(popUp, other)))
        ++other;
    ASSERT_LT(other, popUp->count());
    const auto chosen = static_cast<std::uint64_t>(PopUpItemTag(popUp, other));
    popUp->setCurrentIndex(other);
    // Moving the index alone does not count as a user's choice; this signal makes the editor take
    // the device.
    emit popUp->activated(other);
    EXPECT_EQ(editor->elem()->GetDevStateChange().GetDeviceID(), chosen);
    EXPECT_EQ(PopUpItemTag(popUp, popUp->currentIndex()), static_cast<qlonglong>(chosen));
    editor->cancelHit();
}

// A secondary device is made by setting a flag on one of the demo house's devices. It must be
// missing from the pop-up both in an editor that opens on the INSTEON kind and in one that is
// switched to it, since the second has to filter its list anew.
TEST_F(TriggerEditorTest, TheInsteonKindOffersPrimaryInsteonDevicesOnlyAlsoAfterAChangeOfKind)
{
    // A secondary device (a keypad's extra button, say) is no source of commands.
    const std::uint64_t secondary = DeviceId("Kitchen Under Cabinet");
    CXmlDict dict = Database().GetDeviceByID(secondary).WriteElemDict(kElemDictForm_Server);
    // The bit is added to the flags the device already has, so it stays an INSTEON device and only
    // its being secondary can keep it out of the list.
    dict["TypeFlagsInsteon"].SetULong(dict.Get("TypeFlagsInsteon").GetULong() | 0x10);
    const std::string expected = Text(dict);
    server->ReplaceElement("Device", dict);
    // The device is held in two places, the database and the application's device list, and they
    // need not change together. The wait covers both, so that the pop-up is not filled from a list
    // that lacks the flag.
    ASSERT_TRUE(RunUntil([&] {
        return Text(Database().GetDeviceByID(secondary).WriteElemDict(kElemDictForm_Server)) == expected
            && gTheApp->devices().modelForElemId(secondary)
            && (gTheApp->devices().modelForElemId(secondary)->attrs().instnTypeFlags & 0x10) != 0;
    }, 5s));

    // Opens the pop-up to have it filled, then collects what can really be chosen. Disabled items
    // are left out, and so are items with a tag of 0 or less, which stand for no device.
    const auto offered = [](TriggerDialogController& editor) {
        QComboBox* popUp = editor.deviceListPopup();
        popUp->showPopup();
        popUp->hidePopup();
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < popUp->count(); ++i)
            if (IsPopUpItemEnabled(popUp, i) && PopUpItemTag(popUp, i) > 0)
                ids.push_back(static_cast<std::uint64_t>(PopUpItemTag(popUp, i)));
        return ids;
    };
    // The rule the pop-up should follow, worked out from the device list itself. An ID the list
    // does not know counts as a failure.
    const auto primaryInsteon = [](std::uint64_t id) {
        const DeviceElem* device = gTheApp->devices().modelForElemId(id);
        return device && device->attrs().isInsteon && (device->attrs().instnTypeFlags & 0x10) == 0;
    };
    // Both editors stay open together, and the second starts as a device state trigger so that its
    // list has to change with the kind.
    TriggerDialogController* insteon = Open(TriggerId("Keypad Button 3"));
    TriggerDialogController* changed = Open(TriggerId("Front Door Opened"));
    changed->setTriggerTypeTag(kTriggerTag_Insteon);
    for (TriggerDialogController* editor : { insteon, changed }) {
        const std::vector<std::uint64_t> ids = offered(*editor);
        EXPECT_FALSE(ids.empty());
        EXPECT_EQ(std::count(ids.begin(), ids.end(), secondary), 0);
        for (const std::uint64_t id : ids)
            EXPECT_TRUE(primaryInsteon(id)) << id;
        // Shows that the filter does not drop too much: this ordinary INSTEON device must be
        // offered, and once only.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), DeviceId("Coffee Maker")), 1);
    }
    // The device state kind still offers it.
    changed->setTriggerTypeTag(kTriggerTag_DeviceState);
    // Switching back has to widen the list again; otherwise the narrower one would remain after
    // the kind that needed it was left.
    const std::vector<std::uint64_t> all = offered(*changed);
    EXPECT_EQ(std::count(all.begin(), all.end(), secondary), 1);
}

// The menu item must follow the interface while editors are open, not only when one is made. Two
// editors, opened before and after the interface is disabled, are both checked when it is enabled
// again.
TEST_F(TriggerEditorTest, TheInsteonItemFollowsTheInterfacesState)
{
    Interface* interface = gTheApp->interfaceList().insteonX10Interface();
    ASSERT_NE(interface, nullptr);
    TriggerDialogController* editor = Open(TriggerId("Front Door Opened"));
    QComboBox* popUp = editor->triggerTypePopup();
    // The index is looked up on each call, so the check still finds the right item if the menu was
    // rebuilt in between.
    const auto itemEnabled = [&] { return IsPopUpItemEnabled(popUp, IndexOfPopUpItemWithTag(popUp, kTriggerTag_Insteon)); };
    // Sets a known starting state, whatever the demo house had.
    interface->setEnabled(true);
    EXPECT_TRUE(itemEnabled());
    interface->setEnabled(false);
    EXPECT_FALSE(itemEnabled());
    // The editor's menu model is checked besides the combo box. If only the box were updated, the
    // next rebuild from the model would bring back the old state.
    EXPECT_FALSE(editor->typeMenu().FindTag(kTriggerTag_Insteon)->enabled);
    // An editor opened meanwhile starts disabled too.
    TriggerDialogController* later = Open(TriggerId("Away Mode Changed"));
    QComboBox* laterPopUp = later->triggerTypePopup();
    EXPECT_FALSE(IsPopUpItemEnabled(laterPopUp, IndexOfPopUpItemWithTag(laterPopUp, kTriggerTag_Insteon)));
    interface->setEnabled(true);
    EXPECT_TRUE(itemEnabled());
    EXPECT_TRUE(IsPopUpItemEnabled(laterPopUp, IndexOfPopUpItemWithTag(laterPopUp, kTriggerTag_Insteon)));
}

// The object names Tab visits from the focused control until it comes back.
std::ptrdiff_t IndexOf(const std::vector<QString>& names, const char* name)
{
    // A missing name gives -1, which cannot equal a position after the help button, so an absent
    // control fails the order checks below.
    const auto found = std::find(names.begin(), names.end(), QString::fromLatin1(name));
    return found == names.end() ? -1 : found - names.begin();
}

// The keyboard order is walked with real Tab presses. On the first tab the walk starts at the name
// field and goes full circle; on the Conditions tab it starts at the tab bar and is followed until
// it leaves the condition's view.
TEST_F(TriggerEditorTest, TheWindowOpensOnTheNameAndTabFollowsTheReadingOrder)
{
    TriggerDialogController* editor = Open(TriggerId("Front Door Opened"));
    QWidget* window = editor->window();
    window->show();
    window->activateWindow();
    // There is no focus widget until the window is active, so the focus cannot be read before this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("nameField"));
    const std::vector<QString> trigger = TabWalk();
    ASSERT_GE(trigger.size(), 4u);
    EXPECT_EQ(std::vector<QString>(trigger.begin(), trigger.begin() + 4),
        (std::vector<QString> { "nameField", "descriptionField", "stealthCheck", "triggerTypePopup" }));
    // The buttons come after every control of the tab, in their order.
    const std::ptrdiff_t help = IndexOf(trigger, "helpButton");
    // At least four controls come before the buttons. This also rules out -1, on which the next
    // two checks would otherwise build.
    ASSERT_GE(help, 4);
    EXPECT_EQ(IndexOf(trigger, "cancelButton"), help + 1);
    EXPECT_EQ(IndexOf(trigger, "okButton"), help + 2);
    // Index 4 is the place right after the kind pop-up, so the shown panel's first control follows
    // the choice that brought it up.
    EXPECT_EQ(IndexOf(trigger, "deviceListPopup"), 4);

    // The Conditions tab: from the tab bar into the condition's first
    // switch, then its controls, then the buttons.
    editor->SetValueForKey("currentTabIdentifier", QStringLiteral("1"));
    QWidget* tabBar = window->findChild<QTabWidget*>(QStringLiteral("mainTabs"))->tabBar();
    tabBar->setFocus();
    QTest::keyClick(tabBar, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Only the start of the name is checked, so any of the condition's type switches may take the
    // focus.
    EXPECT_TRUE(QApplication::focusWidget()->objectName().startsWith(QLatin1String("condTypeIs")))
        << QApplication::focusWidget()->objectName().toStdString();
    // Every control of the condition before the first button.
    QWidget* conditionView = editor->conditionController()->conditionView();
    int conditionControls = 0;
    // Presses Tab as long as the focus stays inside the condition's view. The limit of 100 ends
    // the loop if the focus should circle within it; the check on the help button would then fail.
    for (int i = 0; i < 100 && QApplication::focusWidget(); ++i) {
        QWidget* at = QApplication::focusWidget();
        if (!conditionView->isAncestorOf(at))
            break;
        ++conditionControls;
        QTest::keyClick(at, Qt::Key_Tab);
    }
    // At least the switch and one further control must have been visited. Without this, a Tab that
    // jumped straight from the first switch to the buttons would go unnoticed.
    EXPECT_GE(conditionControls, 2);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("helpButton"));
    window->hide();
}

// The plugin and its trigger type are unknown to the client, so no menu item exists for them. The
// editor makes a disabled placeholder with a plugin tag, and the stored IDs must come back
// unchanged when something else is edited.
TEST_F(TriggerEditorTest, APluginTriggerOfAnUnknownPluginKeepsItsOwnTag)
{
    // The plugin's fields are changed in the written form and read into a fresh wrapper, so the
    // trigger is built as it would be from data of the server. Assigning it back hands it to
    // ChangeOnServer.
    ChangeOnServer("Doorbell Pressed", [](CEventWrapper& t) {
        CXmlDict dict = t.WriteElemDict(kElemDictForm_Server);
        dict["PluginID"].SetString("com.example.gone");
        dict["TypeIdPlugin"].SetString("ring");
        dict["PluginUiName"].SetString("Gone Bell");
        CEventWrapper reloaded;
        reloaded.LoadXml(dict);
        t = reloaded;
    });
    const std::uint64_t id = TriggerId("Doorbell Pressed");
    TriggerDialogController* editor = Open(id);
    QComboBox* popUp = editor->triggerTypePopup();
    EXPECT_GE(editor->triggerTypeTag(), kTriggerTag_FirstPlugin);
    EXPECT_EQ(editor->shownPanelIdentifier(), QStringLiteral("13"));
    EXPECT_FALSE(IsPopUpItemEnabled(popUp, popUp->currentIndex()));
    EXPECT_TRUE(popUp->currentText().contains(QStringLiteral("Gone Bell"))) << popUp->currentText().toStdString();
    // The placeholder cannot be chosen again, nor read as the X10 kind.
    editor->setTriggerTypeTag(editor->triggerTypeTag());
    EXPECT_EQ(editor->elem()->GetClassID(), kEventClass_PluginTrigger);

    editor->SetValueForKey("descriptionStr", QStringLiteral("still a doorbell"));
    // The description gives OK something to send; the packet then shows what the editor kept of a
    // plugin it knows nothing about.
    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    const CXmlDict sent = SentTrigger("ReplaceTrigger", from);
    EXPECT_EQ(sent.Get("Class").GetLong(), kEventClass_PluginTrigger);
    EXPECT_EQ(sent.GetValue(CCString("PluginID")), CCString("com.example.gone"));
    EXPECT_EQ(sent.GetValue(CCString("TypeIdPlugin")), CCString("ring"));
    EXPECT_TRUE(Closed(editor));
}

TEST_F(TriggerEditorTest, TheNewTriggersNameIsAskedForWithoutBlockingTheWindow)
{
    // The delay of 1.5 seconds is longer than the one second allowed for opening. An editor that
    // waited for the answer in its constructor would therefore miss the limit.
    server->ScriptReplyOnce("FindEventTriggerUniqueName", fakeserver::CFakeReply::String("Late Name").After(1500ms));
    const auto start = std::chrono::steady_clock::now();
    TriggerDialogController* editor = Open(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(editor->isNaming());
    // The user names it first; the late answer does not overwrite that.
    editor->SetValueForKey("nameStr", QStringLiteral("Typed Name"));
    ASSERT_TRUE(RunUntil([&] { return !editor->isNaming(); }, 5s));
    EXPECT_EQ(editor->nameStr(), QStringLiteral("Typed Name"));
    EXPECT_TRUE(editor->HasUnsavedEdits());
    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    EXPECT_EQ(SentTrigger("AddTrigger", from).GetValue(CCString("Name")), CCString("Typed Name"));
    EXPECT_TRUE(Closed(editor));
}

TEST_F(TriggerEditorTest, TypingReplacesTheProposedName)
{
    // Open is passed and not OpenNew, which would wait for the name. The helper needs an editor
    // that is still naming for its second case, where the window shows before the answer arrives.
    ui_test::ExpectTypingReplacesTheProposedName(*server, "FindEventTriggerUniqueName", [&] { return Open(0); });
}

// The name the server proposes is written into the field by the program, so it must not count as
// an edit. Otherwise closing an untouched new trigger would look like a loss of changes.
TEST_F(TriggerEditorTest, ANewTriggerIsNoEditUntilTheUserChangesIt)
{
    TriggerDialogController* editor = OpenNew();
    ASSERT_EQ(editor->nameStr(), QStringLiteral("New Trigger"));
    EXPECT_FALSE(editor->HasUnsavedEdits());
    editor->SetValueForKey("descriptionStr", QStringLiteral("Hall light"));
    EXPECT_TRUE(editor->HasUnsavedEdits());
}

// Opens a new trigger and then each one in the house under a log sink that gathers errors. The
// editors are left open for TearDown to release, so the errors looked for are those of opening
// alone.
TEST_F(TriggerEditorTest, OpeningATriggerEditorOnTheDemoHouseLogsNoError)
{
    // Error lines only: what opening logs otherwise is no fault.
    struct CErrorLines : ILogSink
    {
        void Write(int type, const CCString& line) override
        {
            // Both error types are gathered, each line ended by a break, so that the comparison
            // with an empty string prints all of them on failure.
            if (type == kLogTypeError || type == kLogTypeErrorClient)
                lines += line.GetStdString() + "\n";
        }
        std::string lines;
    } errors;
    {
        // The override lasts to the end of this block. The sink is declared outside it, so it
        // outlives the override and its lines can be read afterwards.
        StLogSinkOverride logging(&errors);
        OpenNew();
        // Every trigger of the house, so every kind of rule is read once.
        for (const std::uint64_t id : TriggerIds())
            Open(id);
        // Gives work that was put off to the event loop time to run, and to log, while the sink is
        // still in place.
        app_test::RunFor(200ms);
    }
    EXPECT_EQ(errors.lines, "");
}

// Covers four kinds of panel, one editor each. In every part a choice is made through the panel
// and the event object is read back, to see that the choice changed what it should and left the
// rest alone.
TEST_F(TriggerEditorTest, PanelsWriteOnlyWhatTheUserChooses)
{
    // Variable: each comparison keeps its own value.
    TriggerDialogController* variable = Open(TriggerId("Too Hot Outside"));
    EXPECT_EQ(variable->varChange(), CEventVarValChange::kChange_Greater);
    EXPECT_EQ(variable->varValueStr(CEventVarValChange::kChange_Greater), QStringLiteral("90"));
    // Entering a value for "equal" also selects that comparison. The 90 entered for "greater" is
    // kept beside it: going back to "greater" brings 90 into the trigger again, not 75. A
    // comparison that needs no value leaves the trigger's value empty.
    variable->SetValueForKey("varValueEqStr", QStringLiteral("75"));
    EXPECT_EQ(variable->varChange(), CEventVarValChange::kChange_Equal);
    EXPECT_EQ(variable->elem()->GetVarValChange().GetVarValue(), CCString("75"));
    variable->SetValueForKey("varChange", CEventVarValChange::kChange_Greater);
    EXPECT_EQ(variable->elem()->GetVarValChange().GetVarValue(), CCString("90"));
    variable->SetValueForKey("varChange", CEventVarValChange::kChange_BecomesTrue);
    EXPECT_EQ(variable->elem()->GetVarValChange().GetVarValue(), CCString());
    variable->cancelHit();

    // X10: a whole-house command forces the address with unit 1; the A/V
    // button keeps its range.
    TriggerDialogController* x10 = Open(TriggerId("Porch Light Switched"));
    x10->setX10CommandTag(CEventX10CmdRcvd::kX10_On);
    x10->SetValueForKey("deviceSourceChoice", TriggerDialogController::kSourceRaw);
    // Sets up a unit the whole-house command has to override: after the switch to all lights on,
    // the tag goes from 14 back to 6, in the panel and in the event alike.
    x10->SetValueForKey("deviceDeviceCodeTag", 14); // unit 2
    x10->setX10CommandTag(CEventX10CmdRcvd::kX10_AllLightsOn);
    EXPECT_EQ(x10->deviceDeviceCodeTag(), 6);
    EXPECT_EQ(x10->elem()->GetX10CmdRcvd().GetUnitCode(), 6);
    x10->setX10CommandTag(CEventX10CmdRcvd::kX10_AvButton);
    EXPECT_EQ(x10->elem()->GetX10CmdRcvd().GetDeviceSource(), CEventTrigger::kSource_None);
    const std::uint32_t before = x10->elem()->GetX10CmdRcvd().GetAvFunction();
    // The tag 35 lies outside what the A/V button accepts, so the function stays as it was. The 12
    // that follows is taken, which shows that the setter works and the first value was turned
    // away.
    x10->setX10AvFuncTag(35);
    EXPECT_EQ(x10->elem()->GetX10CmdRcvd().GetAvFunction(), before);
    x10->setX10AvFuncTag(12);
    EXPECT_EQ(x10->x10AvFuncTag(), 12);
    x10->cancelHit();

    // INSTEON: any device hides the group pop-up; the any-command code has no group.
    TriggerDialogController* insteon = Open(TriggerId("Keypad Button 3"));
    EXPECT_TRUE(insteon->showInsteonGroupPopupUI());
    // The group belongs to a specific device, so its pop-up hides when any device will do.
    // Returning to a specific device shows it again, and the any-command code then puts the n/a
    // item in it.
    insteon->SetValueForKey("deviceSourceChoice", TriggerDialogController::kSourceAny);
    EXPECT_FALSE(insteon->showInsteonGroupPopupUI());
    EXPECT_EQ(insteon->elem()->GetInstnCmdRcvd().GetDeviceSource(), CEventTrigger::kSource_AnyDevice);
    insteon->SetValueForKey("deviceSourceChoice", TriggerDialogController::kSourceSpecific);
    insteon->setInsteonCommandTag(CEventInstnCmdRcvd::kInstn_AnyCommand);
    ASSERT_TRUE(insteon->showInsteonGroupPopupUI());
    EXPECT_EQ(insteon->insteonGroupsPopup()->currentText(), QStringLiteral("- n/a -"));
    insteon->cancelHit();

    // E-mail: turning the subject off empties it.
    TriggerDialogController* email = Open(TriggerId("Alarm Email"));
    EXPECT_TRUE(email->emailTriggerScanSubject());
    email->SetValueForKey("emailTriggerScanSubject", false);
    EXPECT_EQ(email->elem()->GetEmailRcvd().GetSubject(), CCString());
    // This text is not there at once, so it is waited for.
    EXPECT_TRUE(RunUntil([&] { return !email->emailSettingsInfoStr().isEmpty(); }, 5s));
    email->cancelHit();
}

// A command to a whole house code whose stored address is unset shows no
// house, as its summary says; opening and OK send nothing. A house chosen
// then is the one stored, shown and summarised.
TEST_F(TriggerEditorTest, AnUnsetHouseCodeShowsNoHouseUntilOneIsChosen)
{
    // The address as the source, without one.
    ChangeOnServer(
        "X10 Remote A5", [](CEventWrapper& t) { t.GetX10CmdRcvd().SetX10Address(kX10AddressNotSet); });
    struct SCase
    {
        const char* trigger;
        int shownSource;
    };
    const SCase cases[] = {
        { "Porch Light Switched", TriggerDialogController::kSourceSpecific }, // all off, from a device
        { "X10 Remote A5", TriggerDialogController::kSourceRaw }, // all lights on
    };
    // Looks the pop-up up by object name on each call, because every round opens two editors with
    // windows of their own.
    const auto houseOf = [](TriggerDialogController* editor) {
        return editor->window()->findChild<QComboBox*>(QStringLiteral("x10HouseCodePopup"));
    };
    const auto summary
        = [](const CEventWrapper& trigger) { return trigger.GetX10CmdRcvd().Describe(true).GetStdString(); };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.trigger);
        const std::uint64_t id = TriggerId(c.trigger);
        const std::string stored = Cached(id);
        // Checks the starting point: with an address stored, the rest of the round would prove
        // nothing.
        ASSERT_NE(
            summary(Database().GetTriggerByID(id)).find("(-no house code selected-)"), std::string::npos);
        TriggerDialogController* editor = Open(id);
        ASSERT_NE(houseOf(editor), nullptr);
        // An index of -1 means no item is selected. Had the box fallen back to its first house,
        // the window would show an address the trigger does not have.
        EXPECT_EQ(houseOf(editor)->currentIndex(), -1) << houseOf(editor)->currentText().toStdString();
        EXPECT_EQ(editor->deviceSourceChoice(), c.shownSource);
        EXPECT_FALSE(editor->HasUnsavedEdits());
        std::size_t from = server->GetPacketCount();
        editor->okHit();
        EXPECT_TRUE(Closed(editor));
        EXPECT_TRUE(NothingSent("ReplaceTrigger", from));
        EXPECT_EQ(Cached(id), stored);

        // The first editor was closed by OK, so a second one is opened to choose a house in.
        editor = Open(id);
        QComboBox* house = houseOf(editor);
        const int chosen = IndexOfPopUpItemWithTitle(house, QStringLiteral("C"));
        ASSERT_GE(chosen, 0);
        house->setCurrentIndex(chosen);
        emit house->activated(chosen);
        EXPECT_EQ(house->currentText(), QStringLiteral("C"));
        // Choosing a house makes the raw address the source. For "Porch Light Switched" this is a
        // real change, since it opened on a specific device.
        EXPECT_EQ(editor->deviceSourceChoice(), TriggerDialogController::kSourceRaw);
        EXPECT_NE(summary(*editor->elem()).find("(house code C)"), std::string::npos)
            << summary(*editor->elem());
        // The choice is dropped here; the part about saving was covered by the first editor.
        editor->cancelHit();
    }
}

TEST_F(TriggerEditorTest, TheOpenersReachTheEditorAndOneWindowServesEachTrigger)
{
    ASSERT_TRUE(WindowExists(EWindow::kTriggerDialog));
    const std::uint64_t id = TriggerId("Alarm Email");
    OpenEditTriggerDialog(id, 1);
    // The opener does not hand back the editor, so it is looked up in the window registry, by
    // window name and the trigger's ID as text.
    auto* editor = FindWindowControllerOf<TriggerDialogController>(
        TriggerDialogController::WindowName(), CCString(std::to_string(id)));
    ASSERT_NE(editor, nullptr);
    // This editor did not come from Open, so it is added by hand for TearDown to release it if the
    // test stops early.
    mOpened.push_back(editor);
    EXPECT_EQ(editor->currentTabIdentifier(), QStringLiteral("1"));
    // Again: the same window, on the tab asked for.
    OpenEditTriggerDialog(id, 2);
    // The same pointer must come back: a second window on one trigger could overwrite the first
    // one's edits.
    EXPECT_EQ(FindWindowControllerOf<TriggerDialogController>(
                  TriggerDialogController::WindowName(), CCString(std::to_string(id))),
        editor);
    EXPECT_EQ(editor->currentTabIdentifier(), QStringLiteral("2"));
    // A lost connection closes it without a word to the server.
    editor->SetValueForKey("descriptionStr", QStringLiteral("lost"));
    const std::size_t from = server->GetPacketCount();
    server->CloseConnection();
    EXPECT_TRUE(Closed(editor));
    // The marker used elsewhere needs a connection, and this one is closed. The packets already
    // received are searched directly instead, after the editor has gone.
    for (const auto& packet : server->GetPackets())
        EXPECT_FALSE(packet.index >= from && packet.name == "ReplaceTrigger");
}

} // namespace
