// The action step model driven without a window against the demo house: the
// action type tags both ways, what a class change keeps, the delays, and
// reads and writes that fail without anything escaping.

#include "tests/ui/support/ActionStepTestSupport.h"

#include "foundation/CCError.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "ui/editors/ActionStepPanelModelKeys.h"

#include <cmath>
#include <limits>

namespace {

using namespace step_test;
using namespace action_step_keys;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

class ActionStepModelTest : public DemoHouseTest
{
};

// The sub-action a tag sets, read back from the step; -1 for classes without one.
long SubAction(const CActionWrapper& step)
{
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
        return step.AsEnableDisable()->GetTargetType() * 10 + (step.AsEnableDisable()->GetDoEnable() ? 1 : 0);
    default:
        return -1;
    }
}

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
        CActionWrapper step;
        ActionStepPanelModel model(&step, &host);
        host.calls.clear();
        model.setActionTypeTag(c.tag);
        EXPECT_EQ(step.GetClass(), c.classId);
        EXPECT_EQ(SubAction(step), c.subAction);
        const int expectedTag = c.tag == 10 ? 500
            : c.tag == 11                   ? 800
            : c.tag == 12                   ? 606
            : c.tag == 20                   ? 703
                                            : c.tag;
        EXPECT_EQ(model.actionTypeTag(), expectedTag);
        EXPECT_EQ(model.Value(kActionTypeTag).toInt(), expectedTag);
        ASSERT_FALSE(host.calls.empty());
        EXPECT_EQ(host.calls.back(), "_updateFirstResponderForAction " + std::to_string(c.classId));
    }
}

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
        c.setUp(step);
        EXPECT_EQ(ActionTypeTagForStep(&step), c.tag);
    }
    EXPECT_EQ(ActionTypeTagForStep(nullptr), 0);
}

TEST_F(ActionStepModelTest, PanelIdentifiers)
{
    const std::pair<int, const char*> cases[]
        = { { 10, "10" }, { 500, "10" }, { 13, "13" }, { 0, "0" }, { 303, "21" }, { 410, "1" }, { 612, "12" },
              { 705, "20" }, { 807, "11" }, { 16, "16" }, { 200, "200" } };
    for (const auto& [tag, identifier] : cases)
        EXPECT_EQ(ActionTypeIdentifierForTag(tag), CCString(identifier)) << tag;
}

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
    ASSERT_EQ(model.actionTypeTag(), 405);

    model.setActionTypeTag(408);
    EXPECT_EQ(step.GetDeviceID(), lamp);
    EXPECT_EQ(step.AsControlDevice()->GetDeviceAction(), 7u);

    model.setActionTypeTag(600);
    ASSERT_EQ(step.GetClass(), 3);
    EXPECT_EQ(step.GetDeviceID(), 0u);
    EXPECT_EQ(model.speakText(), CCString("lights"));
    EXPECT_TRUE(step.GetDelayAction());
    EXPECT_EQ(step.GetDelayAmount(), 75u);
    EXPECT_TRUE(step.GetAutoComplement());
    EXPECT_EQ(step.GetComplementCountdown(), 600u);
}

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
    model.setScriptCompileRunErrorStr(CCString("line 1"));
    model.setScriptEmbeddedStr(CCString("print(1)"));
    model.setVarActionValueStr(CCString("12"));
    host.calls.clear();

    model.setActionTypeTag(21);
    EXPECT_EQ(step.GetClass(), 1);
    EXPECT_FALSE(model.scriptCompileRunErrorStr());
    EXPECT_EQ(model.scriptEmbeddedStr(), CCString());
    EXPECT_FALSE(model.varActionValueStr());
    const std::vector<std::string> refreshers { "_updateDeviceFilterPredicate",
        "_updateVariableFilterPredicate", "_updateKeypadButtonsPopup", "_updateSprinklerZoneNamesPopup",
        "_updateOutputIndicesPopup", "_updateInsteonRespondersArray", "_updateInsteonRespondersPredicate",
        "_updateFirstResponderForAction 0" };
    EXPECT_EQ(host.calls, refreshers);

    // The tag the step already has changes nothing.
    host.calls.clear();
    model.setActionTypeTag(405);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(ActionStepModelTest, DelaysReadAsTimesOfDayAndMinutesAreClampedNeverWrapped)
{
    CActionWrapper step(CActionBase::kClass_Device);
    ActionStepPanelModel model(&step, &host);

    step.SetDelayAmount(3725);
    EXPECT_EQ(model.Value(kDelayAmount).toTime(), QTime(1, 2, 5));
    step.SetDelayAmount(86400);
    EXPECT_EQ(model.delayAmount(), QTime(23, 59, 59));
    EXPECT_EQ(step.GetDelayAmount(), 86400u);
    model.SetValue(kDelayAmount, QTime(0, 0, 30));
    EXPECT_EQ(step.GetDelayAmount(), 30u);
    model.SetValue(kDelayAmount, QVariant());
    EXPECT_EQ(step.GetDelayAmount(), 0u);

    step.SetComplementCountdown(90);
    EXPECT_DOUBLE_EQ(model.Value(kAutoToggleValue).toDouble(), 1.5);
    const std::pair<QVariant, std::uint64_t> writes[] = {
        { QVariant(2.5), 150 },
        { QVariant(-5.0), 0 },
        { QVariant(1e30), 86399 },
        { QVariant(double(std::numeric_limits<std::uint32_t>::max()) / 60 + 1), 86399 },
        { QVariant(std::nan("")), 0 },
        { QVariant(), 0 },
    };
    for (const auto& [minutes, seconds] : writes) {
        step.SetComplementCountdown(7);
        model.SetValue(kAutoToggleValue, minutes);
        EXPECT_EQ(step.GetComplementCountdown(), seconds) << minutes.toDouble();
    }
    model.SetValue(kAutoToggleDate, QTime(0, 10, 0));
    EXPECT_EQ(step.GetComplementCountdown(), 600u);
}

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
        EXPECT_EQ(model.autoToggleLabelStr(), c.label ? CAppCore::GetString(c.label) : CCString());
    }
}

TEST_F(ActionStepModelTest, AReadThatThrowsIsShownOnItsFieldAndNeverEscapes)
{
    CActionWrapper step(CActionBase::kClass_Device);
    ActionStepPanelModel model(&step, &host);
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
    EXPECT_EQ(told, std::vector<std::string> { "autoToggleLabelStrError" });
    // A key that reads fine has no error.
    EXPECT_TRUE(model.Value("delayAmountError").isNull());
}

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

} // namespace
