// The action step model driven without a window against the demo house: the
// action type tags both ways, what a class change keeps, the delays, and
// reads and writes that fail without anything escaping.

#include "tests/ui/support/ActionStepTestSupport.h"

#include "client/PrefMgr.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "ui/editors/ActionStepPanelModelKeys.h"
#include "ui/editors/ActionTypeMenu.h"

#include <cmath>
#include <limits>

namespace {

using namespace step_test;
using namespace action_step_keys;

// Registered by a static initialiser because gtest has to know its environments before the run
// starts; gtest deletes this one itself.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Gives these tests a suite name of their own over the demo house and adds no state.
class ActionStepModelTest : public DemoHouseTest
{
};

// The sub-action a tag sets, read back from the step; -1 for classes without one.
long SubAction(const CActionWrapper& step)
{
    // Each typed accessor is called only under its own class, so the class is looked at first.
    switch (step.GetClass()) {
    case CActionBase::kClass_Device:
        return step.AsControlDevice()->GetDeviceAction();
    case CActionBase::kClass_Sprinkler:
        return step.AsControlSprinkler()->GetSprinklerAction();
    case CActionBase::kClass_Thermostat:
        return step.AsControlThermostat()->GetHVACAction();
    case CActionBase::kClass_IO:
        return step.AsControlIO()->GetIOAction();
    case CActionBase::kClass_SpeedControl:
        return step.AsControlSpeedControl()->GetSpeedControlAction();
    case CActionBase::kClass_General:
        return step.AsControlGeneral()->GetGeneralAction();
    case CActionBase::kClass_EnableDisable:
        // Packs two fields into one number: target type 3 with enable gives 31, and with disable
        // 30. The last digit is 0 or 1, so no two combinations collide.
        return step.AsEnableDisable()->GetTargetType() * 10 + (step.AsEnableDisable()->GetDoEnable() ? 1 : 0);
    default:
        return -1;
    }
}

// Drives each tag through the model and back. Tag 5, for example, must make class 200 with target
// type 3 and enable (31), and that step must read as 5 again. The table holds plain numbers, so a
// constant changed in the program fails here.
TEST_F(ActionStepModelTest, EveryTagMakesItsClassAndSubActionAndReadsBackAsItself)
{
    struct SCase
    {
        int tag;
        int classId;
        long subAction; // enable/disable: target type * 10 + enable
    };
    const SCase cases[] = {
        { 2, 100, -1 },
        { 3, 101, -1 },
        { 4, 201, -1 },
        { 5, 200, 31 },
        { 6, 200, 30 },
        { 7, 200, 21 },
        { 8, 200, 20 },
        { 9, 300, -1 },
        { 13, 301, -1 },
        { 14, 5, -1 },
        { 15, 6, -1 },
        { 17, 200, 11 },
        { 18, 200, 10 },
        { 19, 202, -1 },
        { 200, 102, -1 },
        { 300, 9, 11 },
        { 301, 9, 100 },
        { 302, 9, 101 },
        { 303, 9, 30 },
        { 400, 1, 0 },
        { 401, 1, 1 },
        { 402, 1, 2 },
        { 403, 1, 24 },
        { 404, 1, 25 },
        { 405, 1, 4 },
        { 406, 1, 5 },
        { 407, 1, 6 },
        { 408, 1, 7 },
        { 409, 1, 8 },
        { 410, 1, 9 },
        { 500, 2, 0 },
        { 501, 2, 1 },
        { 502, 2, 2 },
        { 503, 2, 3 },
        { 504, 2, 4 },
        { 505, 2, 5 },
        { 506, 2, 6 },
        { 600, 3, 0 },
        { 601, 3, 2 },
        { 602, 3, 4 },
        { 603, 3, 1 },
        { 604, 3, 3 },
        { 605, 3, 5 },
        { 606, 3, 100 },
        { 607, 3, 101 },
        { 608, 3, 7 },
        { 609, 3, 8 },
        { 610, 3, 10 },
        { 611, 3, 11 },
        { 612, 3, 13 },
        { 700, 7, 101 },
        { 701, 7, 102 },
        { 702, 7, 103 },
        { 703, 7, 4 },
        { 704, 7, 5 },
        { 705, 7, 6 },
        { 800, 4, 0 },
        { 801, 4, 1 },
        { 802, 4, 2 },
        { 803, 4, 3 },
        { 804, 4, 5 },
        { 805, 4, 6 },
        { 806, 4, 7 },
        { 807, 4, 8 },
        // Category tags make the class with its own default sub-action.
        { 10, 2, 0 },
        { 11, 4, 0 },
        { 12, 3, 100 },
        { 20, 7, 4 },
        { 16, 999, -1 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.tag);
        // A fresh step for each case, so that no sub-action or target is left over from the tag
        // before.
        CActionWrapper step;
        ActionStepPanelModel model(&step, &host);
        // Cleared after the model is built, so that the calls looked at below come from the change
        // of tag.
        host.calls.clear();
        model.setActionTypeTag(c.tag);
        EXPECT_EQ(step.GetClass(), c.classId);
        EXPECT_EQ(SubAction(step), c.subAction);
        // A category tag does not read back as itself. Tag 10 makes class 2 with sub-action 0, and
        // the tag of that pair is 500; likewise 11 becomes 800, 12 becomes 606 and 20 becomes 703.
        const int expectedTag = c.tag == 10 ? 500
            : c.tag == 11                   ? 800
            : c.tag == 12                   ? 606
            : c.tag == 20                   ? 703
                                            : c.tag;
        EXPECT_EQ(model.actionTypeTag(), expectedTag);
        EXPECT_EQ(model.Value(kActionTypeTag).toInt(), expectedTag);
        // Must stop the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(host.calls.empty());
        // The class passed on is the new one, so this refresher has to come last, after the step
        // has changed.
        EXPECT_EQ(host.calls.back(), "_updateFirstResponderForAction " + std::to_string(c.classId));
    }
}

// Covers the reading direction for states the menu cannot make. Device action 3 has no tag and
// reads as 16, while its neighbour in the table, 24, reads as 403. An enable/disable step with an
// unknown target type reads as 0 instead, as does a step of class 0.
TEST_F(ActionStepModelTest, StepsNoTagStandsForReadAsPluginOrNone)
{
    struct SCase
    {
        int classId;
        std::function<void(CActionWrapper&)> setUp;
        int tag;
    };
    const SCase cases[] = {
        { 1, [](CActionWrapper& s) { s.AsControlDevice()->SetDeviceAction(3); }, 16 },
        { 1, [](CActionWrapper& s) { s.AsControlDevice()->SetDeviceAction(24); }, 403 },
        { 3, [](CActionWrapper& s) { s.AsControlThermostat()->SetHVACAction(9); }, 16 },
        { 4, [](CActionWrapper& s) { s.AsControlIO()->SetIOAction(4); }, 16 },
        { 7, [](CActionWrapper& s) { s.AsControlSpeedControl()->SetSpeedControlAction(11); }, 16 },
        { 9, [](CActionWrapper& s) { s.AsControlGeneral()->SetGeneralAction(7); }, 16 },
        { 200, [](CActionWrapper& s) { s.AsEnableDisable()->SetTargetType(5); }, 0 },
        { 8, [](CActionWrapper&) {}, 16 },
        { 999, [](CActionWrapper&) {}, 16 },
        { 0, [](CActionWrapper&) {}, 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.classId);
        CActionWrapper step(c.classId);
        // The set-up works on a step already made with the class, which its typed accessors depend
        // on.
        c.setUp(step);
        EXPECT_EQ(ActionTypeTagForStep(&step), c.tag);
    }
    EXPECT_EQ(ActionTypeTagForStep(nullptr), 0);
}

// Tags for sub-actions share the panel of their group: 500 shows panel 10, 612 panel 12, 705 panel
// 20 and 807 panel 11. Tags 303 and 410 lead to 21 and 1, while 13, 16 and 200 are their own
// identifiers.
TEST_F(ActionStepModelTest, PanelIdentifiers)
{
    const std::pair<int, const char*> cases[]
        = { { 10, "10" }, { 500, "10" }, { 13, "13" }, { 0, "0" }, { 303, "21" }, { 410, "1" }, { 612, "12" },
              { 705, "20" }, { 807, "11" }, { 16, "16" }, { 200, "200" } };
    for (const auto& [tag, identifier] : cases)
        EXPECT_EQ(ActionTypeIdentifierForTag(tag), CCString(identifier)) << tag;
}

// Checks what survives a new tag in two rounds, first within class 1 and then from class 1 to
// class 3. Device and sub-action belong to the class; the spoken text, the delay and the automatic
// complement belong to the step as a whole.
TEST_F(ActionStepModelTest, ClassChangesKeepTheCommonFieldsAndSameClassChangesKeepEverything)
{
    const std::uint64_t lamp = DeviceId("Living Room Lamp");
    CActionWrapper step(CActionBase::kClass_Device);
    step.SetDeviceID(lamp, false);
    step.GetAction()->SetSpeakText(CCString("lights"));
    step.SetDelayAction(true);
    step.SetDelayAmount(75);
    step.SetAutoComplement(true);
    step.SetComplementCountdown(600);
    ActionStepPanelModel model(&step, &host);
    // A device step starts with sub-action 4, whose tag is 405, so the next tag is a real change
    // within the class.
    ASSERT_EQ(model.actionTypeTag(), 405);

    // Only the sub-action moves, from 4 to 7, and the lamp stays.
    model.setActionTypeTag(408);
    EXPECT_EQ(step.GetDeviceID(), lamp);
    EXPECT_EQ(step.AsControlDevice()->GetDeviceAction(), 7u);

    model.setActionTypeTag(600);
    ASSERT_EQ(step.GetClass(), 3);
    // The lamp is dropped with the old class, as a device ID chosen for one kind of step says
    // nothing about the next.
    EXPECT_EQ(step.GetDeviceID(), 0u);
    EXPECT_EQ(model.speakText(), CCString("lights"));
    EXPECT_TRUE(step.GetDelayAction());
    EXPECT_EQ(step.GetDelayAmount(), 75u);
    EXPECT_TRUE(step.GetAutoComplement());
    EXPECT_EQ(step.GetComplementCountdown(), 600u);
}

// Tags 7 and 8 enable and disable target type 2, tag 18 disables type 1. The target ID is kept
// from 7 to 8 and goes back to 0 with 18, since 4242 would otherwise name an element of the wrong
// kind.
TEST_F(ActionStepModelTest, EnableDisableTagsKeepTheTargetOnlyForTheSameKindOfTarget)
{
    CActionWrapper step(CActionBase::kClass_EnableDisable);
    step.AsEnableDisable()->SetTargetType(2);
    step.AsEnableDisable()->SetDoEnable(true);
    step.AsEnableDisable()->SetTargetID(4242);
    ActionStepPanelModel model(&step, &host);
    ASSERT_EQ(model.actionTypeTag(), 7);

    model.setActionTypeTag(8);
    EXPECT_EQ(step.AsEnableDisable()->GetTargetID(), 4242u);
    EXPECT_FALSE(step.AsEnableDisable()->GetDoEnable());

    model.setActionTypeTag(18);
    EXPECT_EQ(step.AsEnableDisable()->GetTargetID(), 0u);
    EXPECT_EQ(step.AsEnableDisable()->GetTargetType(), 1);
    EXPECT_EQ(model.actionTypeTag(), 18);
}

TEST_F(ActionStepModelTest, ATagOfNoKindClearsThePanelStateAndRefreshesWithClassZero)
{
    CActionWrapper step(CActionBase::kClass_Device);
    ActionStepPanelModel model(&step, &host);
    // The three panel texts are filled first, so that their clearing can be seen.
    model.setScriptCompileRunErrorStr(CCString("line 1"));
    model.setScriptEmbeddedStr(CCString("print(1)"));
    model.setVarActionValueStr(CCString("12"));
    host.calls.clear();

    // No step has tag 21. The step itself is left as it was, yet the panel texts are cleared and
    // the refreshers run, the last of them with class 0.
    model.setActionTypeTag(21);
    EXPECT_EQ(step.GetClass(), 1);
    EXPECT_FALSE(model.scriptCompileRunErrorStr());
    // The error and the variable's value become unset, while the embedded script becomes an empty
    // string.
    EXPECT_EQ(model.scriptEmbeddedStr(), CCString());
    EXPECT_FALSE(model.varActionValueStr());
    const std::vector<std::string> refreshers { "_updateDeviceFilterPredicate",
        "_updateVariableFilterPredicate", "_updateKeypadButtonsPopup", "_updateSprinklerZoneNamesPopup",
        "_updateOutputIndicesPopup", "_updateInsteonRespondersArray", "_updateInsteonRespondersPredicate",
        "_updateFirstResponderForAction 0" };
    // The whole list is compared, so a refresher added, dropped or moved fails here.
    EXPECT_EQ(host.calls, refreshers);

    // The tag the step already has changes nothing.
    host.calls.clear();
    // Still the step's own tag after the unknown one, so the call returns without clearing or
    // refreshing anything.
    model.setActionTypeTag(405);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(ActionStepModelTest, DelaysReadAsTimesOfDayAndMinutesAreClampedNeverWrapped)
{
    CActionWrapper step(CActionBase::kClass_Device);
    ActionStepPanelModel model(&step, &host);

    // 3725 s are 1 h, 2 min and 5 s.
    step.SetDelayAmount(3725);
    EXPECT_EQ(model.Value(kDelayAmount).toTime(), QTime(1, 2, 5));
    // A full day is one second more than a time of day can hold. It is shown as 23:59:59, and the
    // stored 86400 must survive the reading.
    step.SetDelayAmount(86400);
    EXPECT_EQ(model.delayAmount(), QTime(23, 59, 59));
    EXPECT_EQ(step.GetDelayAmount(), 86400u);
    model.SetValue(kDelayAmount, QTime(0, 0, 30));
    EXPECT_EQ(step.GetDelayAmount(), 30u);
    // A null value, as from an emptied field, is stored as no delay.
    model.SetValue(kDelayAmount, QVariant());
    EXPECT_EQ(step.GetDelayAmount(), 0u);

    // The countdown is stored in seconds and shown in minutes, so 90 reads as 1.5.
    step.SetComplementCountdown(90);
    EXPECT_DOUBLE_EQ(model.Value(kAutoToggleValue).toDouble(), 1.5);
    // Out-of-range minutes stop at 0 or at 86399 s, the last second of a day. The fourth row comes
    // to 4294967355 s, which cut to 32 bits would be a harmless looking 59. NaN has no order, so
    // clamping by comparison alone would not catch it; it counts as 0, like a null value.
    const std::pair<QVariant, std::uint64_t> writes[] = {
        { QVariant(2.5), 150 },
        { QVariant(-5.0), 0 },
        { QVariant(1e30), 86399 },
        { QVariant(double(std::numeric_limits<std::uint32_t>::max()) / 60 + 1), 86399 },
        { QVariant(std::nan("")), 0 },
        { QVariant(), 0 },
    };
    for (const auto& [minutes, seconds] : writes) {
        // Starts from a value that no row expects, so a write that did nothing cannot pass for one
        // that stored 0.
        step.SetComplementCountdown(7);
        model.SetValue(kAutoToggleValue, minutes);
        EXPECT_EQ(step.GetComplementCountdown(), seconds) << minutes.toDouble();
    }
    // The second key for the same countdown takes a time of day: ten minutes are 600 s.
    model.SetValue(kAutoToggleDate, QTime(0, 10, 0));
    EXPECT_EQ(step.GetComplementCountdown(), 600u);
}

// The label names the opposite of the step's action: tag 17 enables and so offers to disable
// again, and tag 18 the other way round. Where the controls are hidden, the label is empty.
TEST_F(ActionStepModelTest, ComplementLabels)
{
    struct SCase
    {
        int tag;
        bool shown;
        const char* label;
    };
    const SCase cases[] = { { 405, true, "AutoOffCheckboxText" }, { 406, true, "AutoOnCheckboxText" },
        { 407, false, nullptr }, { 703, true, "AutoOffCheckboxText" }, { 704, true, "AutoOnCheckboxText" },
        { 17, true, "AutoDisableCheckboxText" }, { 18, true, "AutoEnableCheckboxText" },
        { 2, false, nullptr } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.tag);
        CActionWrapper step;
        ActionStepPanelModel model(&step, &host);
        model.setActionTypeTag(c.tag);
        EXPECT_EQ(model.Value(kShowAutoToggleControls).toBool(), c.shown);
        // Compared with the string table, not with fixed words, so that a changed wording does not
        // break the test.
        EXPECT_EQ(model.autoToggleLabelStr(), c.label ? CAppCore::GetString(c.label) : CCString());
    }
}

// A failing read has to end as a null value plus an error kept under the key's "Error" companion,
// with observers of that companion told.
TEST_F(ActionStepModelTest, AReadThatThrowsIsShownOnItsFieldAndNeverEscapes)
{
    CActionWrapper step(CActionBase::kClass_Device);
    ActionStepPanelModel model(&step, &host);
    // Declared before the observation whose callback refers to it, so that it is destroyed after
    // it.
    std::vector<std::string> told;
    CObservation watch = model.Observe(
        std::string("autoToggleLabelStrError"), [&](const std::string& key) { told.push_back(key); });
    // Without a core the string table is gone: the read throws inside the model.
    Quit();
    QVariant value;
    EXPECT_NO_THROW(value = model.Value(kAutoToggleLabelStr));
    EXPECT_TRUE(value.isNull());
    EXPECT_FALSE(model.Value("autoToggleLabelStrError").isNull());
    EXPECT_FALSE(model.FieldError(kAutoToggleLabelStr).IsEmpty());
    // One entry for several reads: looking at the error afterwards does not tell the observers
    // again.
    EXPECT_EQ(told, std::vector<std::string> { "autoToggleLabelStrError" });
    // A key that reads fine has no error.
    EXPECT_TRUE(model.Value("delayAmountError").isNull());
}

// Step and host are both null here. Most reads give null or 0, but the two sub-action keys fall
// back to 4 and 101, which are sub-actions their pop-ups can show. Writes have nothing to go to
// and must return quietly.
TEST_F(ActionStepModelTest, ADetachedModelAnswersDefaultsAndIgnoresWrites)
{
    ActionStepPanelModel model(nullptr, nullptr);
    EXPECT_EQ(model.Value(kActionTypeTag).toInt(), 0);
    EXPECT_EQ(model.Value(kActionTypeIdentifier).toString(), QString("0"));
    EXPECT_TRUE(model.Value(kDescriptionStr).isNull());
    EXPECT_TRUE(model.Value(kDelayAmount).isNull());
    EXPECT_EQ(model.Value(kDimmerRelayActionTag).toInt(), 4);
    EXPECT_EQ(model.Value(kSpeedControlActionTag).toInt(), 101);
    EXPECT_NO_THROW(model.SetValue(kActionTypeTag, 405));
    EXPECT_NO_THROW(model.SetValue(kAutoToggleValue, 3.0));
}

// ---- every kind of step -------------------------------------------------------------------------------

// Every step of every action group in the house, as copies.
std::vector<CActionWrapper> HouseSteps()
{
    std::vector<CActionWrapper> steps;
    // Next() returns null at the end, which ends both loops. The steps are copied out, so the
    // caller can change them without touching the groups in the database.
    for (auto groups = CDatabaseClient::GetCurrent()->GetActionGroupEnumerator();
         const CActionGroup* group = groups.Next();)
        for (TCListEnumConst<CActionWrapper> walk(*group); const CActionWrapper* step = walk.Next();)
            steps.push_back(*step);
    return steps;
}

// The step as it would be saved, in text form. Two equal texts mean that no saved field differs; a
// change in something SaveXml() leaves out would not be noticed.
std::string Bytes(const CActionWrapper& step)
{
    return CXmlWriter::ToText(CXmlContainer(step.SaveXml())).GetStdString();
}

// Reads every key and its companions, as a panel showing the step does.
void ReadEverything(const ActionStepPanelModel& model)
{
    // Goes through all keys, whatever the kind of step, so getters are also run on steps they were
    // not made for. The results are dropped because the callers look for side effects.
    for (const std::string& key : ActionStepPanelModel::KeyNames()) {
        model.Value(key);
        model.Value(key + "Error");
        model.Value(key + "Missing");
    }
}

// Puts each step through three editors: one that offers the house, one that offers nothing and
// none at all. Reading must not fill in a default or drop an unknown reference, or else merely
// opening an editor would alter a group.
TEST_F(ActionStepModelTest, ShowingAnyStepChangesNothingInIt)
{
    std::vector<CActionWrapper> steps = HouseSteps();
    // Guards against an empty or tiny house, with which the loops below would pass without testing
    // much.
    ASSERT_GE(steps.size(), 20u);
    // A controller step without durations shows the device's maxima.
    steps.emplace_back(CActionBase::kClass_Sprinkler);
    steps.back().SetDeviceID(DeviceId("Lawn Sprinklers"), false);
    // A copy, so that hiding devices, variables and groups in it leaves the first host as it is.
    CRecordingStepHost hiding = host;
    for (const auto& [id, device] : host.devices)
        hiding.hiddenDevices.insert(id);
    hiding.variables.clear();
    hiding.groups.clear();
    for (IActionStepHost* editor : { static_cast<IActionStepHost*>(&host),
             static_cast<IActionStepHost*>(&hiding), static_cast<IActionStepHost*>(nullptr) }) {
        for (const CActionWrapper& original : steps) {
            // A new copy for each editor, so that a change made under one cannot hide a change
            // made under the next.
            CActionWrapper step(original);
            const std::string before = Bytes(step);
            SCOPED_TRACE(before);
            ActionStepPanelModel model(&step, editor);
            ReadEverything(model);
            // What the editor does when it shows the step.
            CActionTypeMenu shown(host.plugins);
            // A step with an item in the type menu has it applied, any other goes through
            // SetMissing(). Both ways have to leave the step alone.
            if (const CActionTypeMenuItem* item = shown.FindItemForStep(model))
                shown.ApplyItem(item, model, false);
            else
                shown.SetMissing(model);
            // Read a second time because the menu may have changed what the panel shows, and other
            // branches of the getters may now run.
            ReadEverything(model);
            EXPECT_EQ(Bytes(step), before);
        }
    }
    // Reading calls no refresher either.
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(hiding.calls.empty());
}

// Separates what a step refers to from what the editor offers. The value stays the stored ID in
// each phase, and the "Missing" companion carries the news that the pop-up has no such entry.
TEST_F(ActionStepModelTest, AStepKeepsADeviceTheEditorDoesNotOfferAndSaysItIsMissing)
{
    const std::uint64_t lamp = DeviceId("Living Room Lamp");
    const std::uint64_t coffee = DeviceId("Coffee Maker");
    CActionWrapper step(CActionBase::kClass_Device);
    step.SetDeviceID(lamp, false);
    ActionStepPanelModel model(&step, &host);
    EXPECT_EQ(model.Value(kTargetDimmerRelayElem).toULongLong(), lamp);
    EXPECT_FALSE(model.Value("targetDimmerRelayElemMissing").toBool());
    std::vector<std::string> told;
    CObservation watch = model.Observe(
        std::string("targetDimmerRelayElemMissing"), [&](const std::string& key) { told.push_back(key); });

    // The step is not touched; the flag is worked out from what the host offers at the time of
    // reading.
    host.hiddenDevices.insert(lamp);
    EXPECT_EQ(model.Value(kTargetDimmerRelayElem).toULongLong(), lamp);
    EXPECT_TRUE(model.Value("targetDimmerRelayElemMissing").toBool());

    // A device that does not suit the new kind of step is flagged, and kept.
    host.hiddenDevices.clear();
    step.SetDeviceID(coffee, false);
    // Stays within the device class, so the coffee maker's ID survives although it has no
    // brightness to set.
    model.setActionTypeTag(kTag_DeviceSetBrightness);
    EXPECT_EQ(step.GetDeviceID(), coffee);
    EXPECT_FALSE(DeviceSuitsStep(*host.devices.at(coffee), step));
    EXPECT_TRUE(DeviceSuitsStep(*host.devices.at(lamp), step));
    // The user's choice writes the device and tells its flag.
    model.SetValue(kTargetDimmerRelayElem, qulonglong(lamp));
    EXPECT_EQ(step.GetDeviceID(), lamp);
    EXPECT_FALSE(told.empty());
}

TEST_F(ActionStepModelTest, DeviceStepValues)
{
    CActionWrapper step(CActionBase::kClass_Device);
    ActionStepPanelModel model(&step, &host);
    // Brightness is stored in tenths of what is shown: 455 is 45.5 and is shown rounded as 46.
    step.AsControlDevice()->SetActionValue(455);
    EXPECT_EQ(model.Value(kDimmerRelayActionValue).toInt(), 46);
    // Written values are held between 0 and 100 and then stored times ten, so 150 becomes 1000 and
    // -5 becomes 0. Fractions are cut first: 33.7 becomes 33 and is stored as 330. Null and NaN
    // are stored as 0.
    const std::pair<QVariant, std::int64_t> writes[]
        = { { 150, 1000 }, { -5, 0 }, { 1e20, 1000 }, { 33.7, 330 }, { QVariant(), 0 }, { std::nan(""), 0 } };
    for (const auto& [value, stored] : writes) {
        model.SetValue(kDimmerRelayActionValue, value);
        EXPECT_EQ(step.AsControlDevice()->GetActionValue(), stored) << value.toDouble();
    }
    step.AsControlDevice()->SetTriggerRemoteScene(true);
    // A new sub-action takes back the remote scene flag set just before, and the brightness
    // controls replace that flag's control.
    model.setDimmerRelayActionTag(CActionControlDevice::kDevAction_SetBrightness);
    EXPECT_FALSE(step.AsControlDevice()->GetTriggerRemoteScene());
    EXPECT_TRUE(model.Value(kShowBrightnessControls).toBool());
    EXPECT_FALSE(model.Value(kShowTriggerRemoteSceneControl).toBool());
    // The calls were not cleared in this test, so the exact list also shows that writing
    // brightness values calls no refresher.
    EXPECT_EQ(host.calls,
        (std::vector<std::string> {
            "_updateDeviceFilterPredicate", "_updateVariableFilterPredicate", "_updateKeypadButtonsPopup" }));

    // Forcing the brightness is offered only for X10 modules that are neither
    // appliance nor lamp modules: none in the house.
    const std::pair<const char*, bool> force[]
        = { { "Garden Lamp", false }, { "Porch Light", false }, { "Living Room Lamp", false } };
    for (const auto& [name, shown] : force) {
        step.SetDeviceID(DeviceId(name), false);
        EXPECT_EQ(model.Value(kShowForceBrightnessControl).toBool(), shown) << name;
    }
}

// The label depends on the action and on the chosen device together: tag 303 gives three outcomes
// for three devices, and none without a device.
TEST_F(ActionStepModelTest, InstructionLabels)
{
    const char* const newer = "Only supported by some newer modules.";
    const char* const noBeep = "Beep command is not supported by this module.";
    const char* const noButtons
        = "Directly setting button states not supported by this module. Use PowerLinc scenes instead.";
    // A null device leaves the step without one; a null label means that the key must read as null
    // or empty.
    struct SCase
    {
        int tag;
        const char* device;
        const char* label;
    };
    // The house gives every third INSTEON device the newer module flag.
    const SCase cases[] = { { 303, "Living Room Lamp", newer }, { 303, "Living Room Ceiling", noBeep },
        { 303, "Porch Light", nullptr }, { 303, nullptr, nullptr }, { 403, "Living Room Ceiling", noButtons },
        { 404, "Living Room Lamp", nullptr }, { 405, "Living Room Ceiling", nullptr } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " " + (c.device ? c.device : "none"));
        CActionWrapper step;
        ActionStepPanelModel model(&step, &host);
        model.setActionTypeTag(c.tag);
        // Set after the tag, because a change of class puts the device ID back to 0.
        if (c.device)
            step.SetDeviceID(DeviceId(c.device), false);
        const QVariant label = model.Value(kActionInstructionsLabelStr);
        EXPECT_EQ(label.isNull() ? std::string() : label.toString().toStdString(), c.label ? c.label : "");
    }
}

// A change of sub-action keeps the number where it still makes sense and otherwise starts from a
// value that suits the new kind.
TEST_F(ActionStepModelTest, SpeedAndThermostatActionsStartTheirValuesWhereTheKindNeeds)
{
    struct SSpeed
    {
        int from;
        int to;
        std::int64_t value; // after, from 57
    };
    // From 57, the change from 4 to 101 starts at 3, from 101 to 102 at 1 and from 5 to 100 at
    // 1000, while the other two rows keep 57. As 57 is none of the start values, a kept number can
    // be told from a new one.
    for (const SSpeed& c : { SSpeed { 4, 101, 3 }, SSpeed { 102, 103, 57 }, SSpeed { 101, 102, 1 },
             SSpeed { 5, 100, 1000 }, SSpeed { 101, 4, 57 } }) {
        CActionWrapper step(CActionBase::kClass_SpeedControl);
        step.AsControlSpeedControl()->SetSpeedControlAction(c.from);
        step.AsControlSpeedControl()->SetSpeedControlActionValue(57);
        ActionStepPanelModel model(&step, &host);
        model.SetValue(kSpeedControlActionTag, c.to);
        EXPECT_EQ(step.AsControlSpeedControl()->GetSpeedControlActionValue(), c.value)
            << c.from << " to " << c.to;
    }

    CPrefMgr* prefs = CAppCore::GetPrefMgr();
    // A known default, so that the 68 expected below can only come from this setting.
    prefs->SetPrefReal(CCString("DefaultSetpointHeat"), 68, false);
    CActionWrapper step(CActionBase::kClass_Thermostat);
    step.AsControlThermostat()->SetHVACAction(2);
    step.AsControlThermostat()->SetHVACActionValue(3);
    ActionStepPanelModel model(&step, &host);
    // Between sub-actions 2 and 4 the number stays, because it means the same for both.
    model.SetValue(kHvacActionTag, 4);
    EXPECT_DOUBLE_EQ(step.AsControlThermostat()->GetHVACActionValue(), 3);
    // Coming from 4, the old 3 would be no sensible setpoint, so the stored default for heating
    // takes its place.
    model.SetValue(kHvacActionTag, 0);
    EXPECT_DOUBLE_EQ(step.AsControlThermostat()->GetHVACActionValue(), 68);
    model.SetValue(kHvacActionTag, 1);
    // 120 is held at 99. The held value, not the typed one, also becomes the default for cooling.
    model.SetValue(kHvacSetpointVal, 120);
    EXPECT_DOUBLE_EQ(step.AsControlThermostat()->GetHVACActionValue(), 99);
    EXPECT_DOUBLE_EQ(prefs->GetPrefReal(CCString("DefaultSetpointCool")), 99);
    model.SetValue(kHvacActionTag, 3);
    // A delta has a lower limit instead: 0.1 is raised to 0.5.
    model.SetValue(kHvacSetpointDelta, 0.1);
    EXPECT_DOUBLE_EQ(step.AsControlThermostat()->GetHVACActionValue(), 0.5);
    EXPECT_EQ(model.Value(kHvacViewLabelStr).toString(), QString("specifySetpointDelta"));
}

TEST_F(ActionStepModelTest, SprinklerZonesFollowTheDeviceAndReadingFillsNothingIn)
{
    const std::uint64_t lawn = DeviceId("Lawn Sprinklers");
    CActionWrapper step(CActionBase::kClass_Sprinkler);
    step.SetDeviceID(lawn, false);
    // Two entries for six zones: a good one, one that is not a number, and none for the rest.
    CXmlVector durations(CCString("SprinklerZones"));
    durations.Append(CCString("5"));
    durations.Append(CCString("not a number"));
    step.AsControlSprinkler()->SetZoneDurations(durations);
    ActionStepPanelModel model(&step, &host);
    const std::string before = Bytes(step);

    // The house's controller enables six zones: 30, 30, 15, 15, 15, 15 minutes at most.
    struct SZone
    {
        int zone;
        bool enabled;
        const char* name;
        double shown;
    };
    // Zone 1 shows its stored 5. Zone 2 has unreadable text and shows its maximum of 30, and zones
    // 3 and 6 lie beyond the list and show 15. In the last column -1 stands for null, which is
    // what a zone that is not enabled reads as, even if it has a name like zone 7.
    for (const SZone& z : { SZone { 1, true, "Front Lawn", 5 }, SZone { 2, true, "Back Lawn", 30 },
             SZone { 3, true, "Flower Beds", 15 }, SZone { 6, true, "Drip Line", 15 },
             SZone { 7, false, "zone7", -1 }, SZone { 16, false, nullptr, -1 } }) {
        SCOPED_TRACE(z.zone);
        EXPECT_EQ(model.Value(EnableSprinklerZoneKey(z.zone)).toBool(), z.enabled);
        EXPECT_EQ(model.Value(SprinklerZoneLabelColorKey(z.zone)).value<QColor>(),
            z.enabled ? QColor(Qt::black) : QColor(Qt::lightGray));
        const QVariant name = model.Value(SprinklerZoneNameStrKey(z.zone));
        EXPECT_EQ(name.isNull() ? std::string() : name.toString().toStdString(), z.name ? z.name : "");
        const QVariant shown = model.Value(SprinklerDurationZoneKey(z.zone));
        EXPECT_EQ(shown.isNull() ? -1.0 : shown.toDouble(), z.shown);
    }
    // The maxima shown above must not have been written into the step.
    EXPECT_EQ(Bytes(step), before);

    // A write stores what every enabled zone showed along with it.
    model.SetValue(SprinklerDurationZoneKey(5), 12.5);
    std::vector<std::string> stored;
    for (const CXmlContainer& item : step.AsControlSprinkler()->ZoneDurations())
        stored.push_back(item.GetValue().GetStdString());
    // Zone 1 keeps its text "5" as it was. The others are written with two decimals, which also
    // replaces the unreadable entry of zone 2 with "30.00".
    EXPECT_EQ(stored, (std::vector<std::string> { "5", "30.00", "15.00", "15.00", "12.50", "15.00" }));

    // Another controller starts from its own maxima.
    model.SetValue(kTargetSprinklerElem, qulonglong(DeviceId("Lawn Sprinklers")));
    EXPECT_TRUE(step.AsControlSprinkler()->ZoneDurations().IsEmpty());
    EXPECT_EQ(host.calls.back(), "_updateSprinklerZoneNamesPopup");
}

// Switching the multiplier on needs a variable that the server has to make first. Until it arrives
// the model remembers the wish: the key reads true while the step's variable ID is still 0.
TEST_F(ActionStepModelTest, TheMultiplierVariableIsAddedWithoutWaitingAndChosenWhenTheServerHasIt)
{
    const std::uint64_t lawn = DeviceId("Lawn Sprinklers");
    CActionWrapper step(CActionBase::kClass_Sprinkler);
    step.SetDeviceID(lawn, false);
    auto model = std::make_unique<ActionStepPanelModel>(&step, &host);
    // Taken before the switch, so that the wait below cannot be met by an older packet.
    const std::size_t mark = server->GetPacketCount();

    model->SetValue(kSprinklerDoMultiplier, true);
    // Back at once: the server's broadcast has not been read yet.
    EXPECT_EQ(step.AsControlSprinkler()->GetVarMultiID(), 0u);
    EXPECT_TRUE(model->Value(kSprinklerDoMultiplier).toBool());
    EXPECT_TRUE(server->WaitForPacket("AddVariable", 5s, mark).has_value());
    // The event loop has to turn for the new variable to reach the client and then the step.
    ASSERT_TRUE(app_test::RunUntil([&] { return step.AsControlSprinkler()->GetVarMultiID() != 0; }, 5s));
    EXPECT_EQ(step.AsControlSprinkler()->GetVarMultiID(), VariableId("sprinklerDurationMultiplier"));
    EXPECT_FALSE(model->Value("sprinklerVarElemMultiplierMissing").toBool());

    // Off and on again: the same variable, nothing added.
    model->SetValue(kSprinklerDoMultiplier, false);
    EXPECT_EQ(step.AsControlSprinkler()->GetVarMultiID(), 0u);
    const std::size_t again = server->GetPacketCount();
    model->SetValue(kSprinklerDoMultiplier, true);
    // The variable is found by its name this time, so the ID is there at once, without a wait.
    EXPECT_EQ(step.AsControlSprinkler()->GetVarMultiID(), VariableId("sprinklerDurationMultiplier"));
    app_test::RunFor(200ms);
    // Counts the packets of the whole test, so a second AddVariable from either switch would show
    // up.
    EXPECT_TRUE(server->GetPackets("AddVariable").size() == 1 && server->GetPacketCount() >= again);
}

// The server made the multiplier's variable, and the step has had the time to
// hear of it.
bool MultiplierVariableMade()
{
    // Looks at the client's own database, so true means that the broadcast has been read here and
    // not just sent. Callers assert the result, because a variable that was never made would let
    // their checks pass for the wrong reason.
    const bool made = app_test::RunUntil(
        [] { return CDatabaseClient::GetCurrent()->VariableNameExists(CCString("sprinklerDurationMultiplier")); },
        5s);
    // The callers check that nothing happens, which needs some time in which it could have
    // happened.
    app_test::RunFor(400ms);
    return made;
}

TEST_F(ActionStepModelTest, AMultiplierStillOnItsWayIsForgottenWithAChangeOfKind)
{
    CActionWrapper step(CActionBase::kClass_Sprinkler);
    step.SetDeviceID(DeviceId("Lawn Sprinklers"), false);
    ActionStepPanelModel model(&step, &host);
    model.SetValue(kSprinklerDoMultiplier, true);
    // Without a request still under way, the change of kind below would have nothing to forget.
    ASSERT_TRUE(model.Value(kSprinklerDoMultiplier).toBool()); // the server has not answered yet

    // Another kind and back: the new sprinkler step has no multiplier, and none arrives later.
    model.setActionTypeTag(kTag_DeviceToggle);
    model.setActionTypeTag(kTag_SprinklerCategory);
    EXPECT_FALSE(model.Value(kSprinklerDoMultiplier).toBool());
    // The request itself is not called back: the variable is still made, but its arrival must not
    // touch the step.
    ASSERT_TRUE(MultiplierVariableMade());
    EXPECT_EQ(step.AsControlSprinkler()->GetVarMultiID(), 0u);
    EXPECT_FALSE(model.Value(kSprinklerDoMultiplier).toBool());
}

TEST_F(ActionStepModelTest, AMultiplierThatArrivesAfterTheEditorWentChangesNothing)
{
    CActionWrapper step(CActionBase::kClass_Sprinkler);
    step.SetDeviceID(DeviceId("Lawn Sprinklers"), false);
    {
        // The model ends with this block while the answer is under way. The step and the host
        // outlive it, so a late write to either would be seen.
        ActionStepPanelModel model(&step, &host);
        model.SetValue(kSprinklerDoMultiplier, true);
    }
    ASSERT_TRUE(MultiplierVariableMade());
    EXPECT_EQ(step.AsControlSprinkler()->GetVarMultiID(), 0u);
    // The empty() test comes first because back() needs an element. A rebuilt variable list as the
    // last call would mean that the late answer still reached the host.
    EXPECT_TRUE(host.calls.empty() || host.calls.back() != "_rebuildVarArrayAndMap");
}

// A typed scene name waits in SceneNameEdits(): reading the key already gives the new name and the
// host's pop-up is told, but the server hears nothing until Save().
TEST_F(ActionStepModelTest, ASceneNameTypedIsSavedOnlyWhenTheEditorSaysSo)
{
    CActionWrapper step(CActionBase::kClass_ExecuteScene);
    step.AsExecuteScene()->SetSendGroupNum(7);
    ActionStepPanelModel model(&step, &host);
    const std::size_t mark = server->GetPacketCount();
    model.SetValue(kSendGroupNumDescStr, QString("Evening"));
    EXPECT_EQ(model.Value(kSendGroupNumDescStr).toString(), QString("Evening"));
    EXPECT_EQ(host.calls.back(), "_updateInsteonGroupNumPopupItem 7 Evening");
    // Long enough for a packet sent too early to arrive.
    app_test::RunFor(300ms);
    EXPECT_TRUE(server->GetPackets("SaveControllerGroupName").empty());

    // The editor's OK.
    model.SceneNameEdits()->Save();
    const auto packet = server->WaitForPacket("SaveControllerGroupName", 5s, mark);
    ASSERT_TRUE(packet.has_value());
    EXPECT_NE(packet->bytes.find("Evening"), std::string::npos);
    // A saved name leaves the list of edits, which can then tell that nothing is waiting.
    EXPECT_TRUE(model.SceneNameEdits()->Empty());
}

TEST_F(ActionStepModelTest, PluginDevicesKeepTheirSixtyFourBitIDs)
{
    // This is 4294967301, or 5 if cut to 32 bits.
    const std::uint64_t big = 0x100000005ull;
    const auto plugin = MakePlugin("com.example.a", "A", false,
        { { "setup", "Needs Setup", "", false, true, "self" },
            { "plain", "Plain", "", false, false, "self" } });
    host.plugins = { plugin };
    host.actionDevices = { { CCString("Far Away"), big } };
    // Both steps start unconfigured and without a device, so any difference in what opens comes
    // from the action.
    for (const char* actionId : { "setup", "plain" }) {
        SCOPED_TRACE(actionId);
        host.calls.clear();
        CActionWrapper step;
        step.SetClassFromTypeId(CCString("com.example.a"), CCString(actionId));
        step.SetConfigured(false);
        ActionStepPanelModel model(&step, &host);
        ASSERT_EQ(model.currentPlugin(), plugin);
        // Without a device the settings cannot be edited yet; choosing one enables the button for
        // both actions.
        EXPECT_FALSE(model.Value(kShouldEnablePluginEditButton).toBool());
        model.SetValue(kCurrentActionDeviceRep, qulonglong(big));
        EXPECT_EQ(step.GetDeviceID(), big);
        EXPECT_EQ(model.Value(kCurrentActionDeviceRep).toULongLong(), big);
        EXPECT_EQ(model.currentActionDeviceRep()->name, CCString("Far Away"));
        EXPECT_TRUE(model.Value(kShouldEnablePluginEditButton).toBool());
        // The action's settings open a moment later, never inside the setter.
        EXPECT_TRUE(host.calls.empty());
        app_test::RunFor(300ms);
        // For "plain" the list may stay empty, so that is tested before back() is used.
        const bool opened = !host.calls.empty() && host.calls.back() == "editPluginActionSettings";
        EXPECT_EQ(opened, std::string(actionId) == "setup");
    }
}

// Each row prepares a step, writes some keys in order and then checks step and model. The radio
// keys have no storage of their own: they are worked out from the step's fields, so choosing one
// makes its neighbours read false.
TEST_F(ActionStepModelTest, RadioKeys)
{
    struct SCase
    {
        const char* name;
        int classId;
        std::function<void(CActionWrapper&)> setUp;
        std::vector<std::pair<const char*, QVariant>> writes;
        std::function<void(const CActionWrapper&, const ActionStepPanelModel&)> check;
    };
    const SCase cases[] = {
        { "true is exact", 201,
            [](CActionWrapper& s) { s.AsModifyVariable()->SetVarValue(CCString("TRUE")); }, {},
            [](const CActionWrapper&, const ActionStepPanelModel& m) {
                // The comparison is exact: "TRUE" counts as an ordinary value and keeps its
                // spelling.
                EXPECT_FALSE(m.Value(kVarActionSetTrue).toBool());
                EXPECT_TRUE(m.Value(kVarActionSetToValue).toBool());
                EXPECT_EQ(m.Value(kVarActionValueStr).toString(), QString("TRUE"));
            } },
        { "increment", 201, [](CActionWrapper&) {}, { { kVarActionIncrementBy1, true } },
            [](const CActionWrapper& s, const ActionStepPanelModel& m) {
                // Choosing the increment sets the action to 1 and replaces the value by "1", so
                // the "true" of a fresh step goes.
                EXPECT_EQ(s.AsModifyVariable()->GetVarAction(), 1);
                EXPECT_EQ(s.AsModifyVariable()->VarValue(), CCString("1"));
                EXPECT_FALSE(m.Value(kVarActionSetTrue).toBool());
            } },
        { "a NO changes nothing", 201, [](CActionWrapper&) {}, { { kVarActionIncrementBy1, false } },
            [](const CActionWrapper& s, const ActionStepPanelModel&) {
                // A radio button that goes off also writes its key. That write is ignored, as the
                // button that goes on has the say, and the step keeps action 0 and the value
                // "true".
                EXPECT_EQ(s.AsModifyVariable()->GetVarAction(), 0);
                EXPECT_EQ(s.AsModifyVariable()->VarValue(), CCString("true"));
            } },
        { "a typed value is written whatever the action", 201,
            [](CActionWrapper& s) { s.AsModifyVariable()->SetVarAction(1); },
            { { kVarActionValueStr, QString("12") } },
            [](const CActionWrapper& s, const ActionStepPanelModel&) {
                // The value is replaced and the action stays 1; typing does not turn the step back
                // into a plain assignment.
                EXPECT_EQ(s.AsModifyVariable()->GetVarAction(), 1);
                EXPECT_EQ(s.AsModifyVariable()->VarValue(), CCString("12"));
            } },
        { "triggers instead of all", 202, [](CActionWrapper&) {}, { { kRemoveTriggerDelayedActions, true } },
            [](const CActionWrapper& s, const ActionStepPanelModel& m) {
                // One write changes two fields, the target type and the flag for all targets.
                EXPECT_FALSE(s.AsRemoveDelayedActions()->GetTargetAll());
                EXPECT_EQ(s.AsRemoveDelayedActions()->GetTargetType(), 3);
                EXPECT_FALSE(m.Value(kRemoveAllDelayedActions).toBool());
            } },
        { "a schedule chosen makes the step remove a schedule's", 202, [](CActionWrapper&) {},
            { { kTargetRemoveDelayedTimeDateAction, qulonglong(77) } },
            [](const CActionWrapper& s, const ActionStepPanelModel& m) {
                // Picking the element is enough to switch the target type to 2. The host does not
                // offer ID 77, so it is stored and flagged as missing.
                EXPECT_EQ(s.AsRemoveDelayedActions()->GetTargetType(), 2);
                EXPECT_EQ(s.AsRemoveDelayedActions()->GetTargetID(), 77u);
                EXPECT_TRUE(m.Value(kRemoveScheduleDelayedActions).toBool());
                EXPECT_TRUE(m.Value("targetRemoveDelayedTimeDateActionMissing").toBool());
            } },
        { "an embedded script", 101, [](CActionWrapper& s) { s.AsExecuteScript()->SetScriptUseLink(true); },
            { { kScriptIsEmbedded, true } },
            [](const CActionWrapper& s, const ActionStepPanelModel& m) {
                // Embedded and linked are two readings of one flag, so setting the first clears
                // the second.
                EXPECT_FALSE(s.AsExecuteScript()->GetScriptUseLink());
                EXPECT_FALSE(m.Value(kScriptIsLinked).toBool());
            } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CActionWrapper step(c.classId);
        c.setUp(step);
        ActionStepPanelModel model(&step, &host);
        // Rows without writes check how a prepared step reads.
        for (const auto& [key, value] : c.writes)
            model.SetValue(key, value);
        c.check(step, model);
    }
}

TEST_F(ActionStepModelTest, ScriptKeysAskTheEditorAndCompileNothing)
{
    CActionWrapper step(CActionBase::kClass_ExecuteScript);
    step.AsExecuteScript()->SetScriptSource(CCString("print('hi')"));
    ActionStepPanelModel model(&step, &host);
    EXPECT_EQ(model.Value(kScriptEmbeddedStr).toString(), QString("print('hi')"));
    model.SetValue(kScriptIsLinked, true);
    // The model sets the link flag and leaves choosing the file to the host.
    EXPECT_EQ(host.calls, std::vector<std::string> { "scriptSetLinkHit" });
    EXPECT_TRUE(step.AsExecuteScript()->GetScriptUseLink());

    // An old error and a cleared compile flag are put in place, so that the change of type has
    // something to reset.
    model.setScriptCompileRunErrorStr(CCString("old error"));
    model.setNeedToCompileEmbedded(false);
    const std::size_t mark = server->GetPacketCount();
    // The new type makes the script embedded again, marks it as not compiled, drops the old error
    // and has the host clear its formatting. The compiling itself is left for later.
    model.SetValue(kEmbeddedScriptTypeTag, 1);
    EXPECT_EQ(step.AsExecuteScript()->GetScriptType(), 1);
    EXPECT_FALSE(step.AsExecuteScript()->GetScriptUseLink());
    EXPECT_TRUE(model.needToCompileEmbedded());
    EXPECT_FALSE(model.scriptCompileRunErrorStr());
    EXPECT_EQ(host.calls.back(), "_clearScriptSelectionAndFormatting");
    app_test::RunFor(200ms);
    // Packets before the mark are passed over, as they have nothing to do with the change of type.
    for (const auto& packet : server->GetPackets())
        EXPECT_FALSE(packet.index >= mark && packet.name == "CompileScriptSource");

    model.SetValue(kScriptEmbeddedStr, QString("print('bye')"));
    EXPECT_EQ(step.AsExecuteScript()->ScriptSource(), CCString("print('bye')"));
}

TEST_F(ActionStepModelTest, ARefusedEmailHeaderIsTheFieldsErrorAndTheOldTextStays)
{
    CActionWrapper step(CActionBase::kClass_SendEmail);
    ActionStepPanelModel model(&step, &host);
    model.SetValue(kEmailSubjectStr, QString("Hello"));
    // A line break ends a mail header, and the rest would be read as a header of its own. The
    // write is refused as a whole, not shortened to "Hello".
    model.SetValue(kEmailSubjectStr, QString("Hello\r\nBcc: someone"));
    EXPECT_EQ(step.AsSendEmail()->EmailSubject(), CCString("Hello"));
    EXPECT_FALSE(model.Value("emailSubjectStrError").isNull());
    // A write that is accepted takes the earlier error away.
    model.SetValue(kEmailSubjectStr, QString("Hi"));
    EXPECT_TRUE(model.Value("emailSubjectStrError").isNull());
    // Semicolons are accepted between addresses and stored as commas, and the blank in front is
    // cut off.
    model.SetValue(kEmailToStr, QString(" a@example.com; b@example.com"));
    EXPECT_EQ(model.Value(kEmailToStr).toString(), QString("a@example.com, b@example.com"));
    EXPECT_EQ(model.Value(kEmailBodyStr).toString(), QString());
}

TEST_F(ActionStepModelTest, KeypadButtonItems)
{
    // Turns the items into plain texts, with the disabled state added to the title, so that a
    // whole list can be compared at once.
    auto titles = [](int leds, int modeKeys) {
        std::vector<std::string> out;
        for (const SKeypadButtonItem& item : KeypadButtonItems(leds, modeKeys))
            out.push_back(item.title.GetStdString() + (item.enabled ? "" : " (disabled)"));
        return out;
    };
    // With 8 LEDs and 6 mode keys the first and last pairs belong to Turn On and Turn Off, which
    // leaves buttons 3 to 6 to choose from.
    EXPECT_EQ(titles(8, 6),
        (std::vector<std::string> { "Button 1 (use Turn On action) (disabled)",
            "Button 2 (use Turn On action) (disabled)", "Button 3", "Button 4", "Button 5", "Button 6",
            "Button 7 (use Turn Off action) (disabled)", "Button 8 (use Turn Off action) (disabled)" }));
    // The first number sets the length of the list and the second which buttons are taken: with 3
    // and 8, button 1 alone serves both on and off.
    EXPECT_EQ(titles(3, 8),
        (std::vector<std::string> {
            "Button 1 (use Turn On or Turn Off action) (disabled)", "Button 2", "Button 3" }));
    // Without LEDs there is nothing to list, whatever the number of mode keys.
    EXPECT_TRUE(KeypadButtonItems(0, 6).empty());
}

} // namespace
