// The action wrapper: the class table, the class choice for "Action"
// dictionaries of every version, type identifiers, class changes in place,
// copying (deep and shared), typed access and reading through the wrapper.

#include "client/PluginStatus.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// Plugin id used with the native "orvane." identifiers below. GetPluginID is expected to return it
// for each class of the table except the plugin class.
const CCString kCollection(kPluginIdActionCollection);

// Every class of the table with its name; the typed accessor, where the
// class has one, must accept an action of that class.
struct ClassRow
{
    // The number that GetClass returns and that SetClass and the constructor take. The numbers
    // have gaps (0 to 9, 100 to 102, 200 to 202, 300, 301 and 999), so a row's position says
    // nothing about its id.
    int id;
    const char* name;
    // A reference is enough because type_info objects live until the program ends. Ids 0, 5 and 6
    // share CActionBase, so the type alone does not identify a class; the tests check it along
    // with the number.
    const std::type_info& type;
    // Empty for ids 0, 5, 6, 8 and 301. Calling an empty std::function throws, so test it before
    // the call.
    std::function<void(const CActionWrapper&)> access;
};

// T is deduced from the member function pointer, which lets accessors with different return types
// share the one signature stored in ClassRow.
template <class T> std::function<void(const CActionWrapper&)> Accessor(T* (CActionWrapper::*fn)() const)
{
    return [fn](const CActionWrapper& w) {
        // The cast to the base makes the two pointers comparable and requires T to derive from
        // CActionBase. The check is on identity: the accessor must return the held object itself,
        // not a copy of it.
        EXPECT_EQ(static_cast<CActionBase*>((w.*fn)()), w.GetAction().get());
    };
}

const std::vector<ClassRow>& ClassTable()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for every caller.
    static const std::vector<ClassRow> rows = {
        { 0, "Action", typeid(CActionBase), nullptr },
        { 1, "DeviceAction", typeid(CActionControlDevice), Accessor(&CActionWrapper::AsControlDevice) },
        { 2, "SprinklerAction", typeid(CActionControlSprinkler),
            Accessor(&CActionWrapper::AsControlSprinkler) },
        { 3, "ThermostatAction", typeid(CActionControlThermostat),
            Accessor(&CActionWrapper::AsControlThermostat) },
        { 4, "IOAction", typeid(CActionControlIO), Accessor(&CActionWrapper::AsControlIO) },
        { 5, "IRAction", typeid(CActionBase), nullptr },
        { 6, "VideoAction", typeid(CActionBase), nullptr },
        { 7, "SpeedControlAction", typeid(CActionControlSpeedControl),
            Accessor(&CActionWrapper::AsControlSpeedControl) },
        { 8, "SensorAction", typeid(CActionControlSensor), nullptr },
        { 9, "UniversalAction", typeid(CActionControlGeneral), Accessor(&CActionWrapper::AsControlGeneral) },
        { 100, "ExecuteGroupAction", typeid(CActionExecuteGroup), Accessor(&CActionWrapper::AsExecuteGroup) },
        { 101, "ExecuteScriptAction", typeid(CActionExecuteScript),
            Accessor(&CActionWrapper::AsExecuteScript) },
        { 102, "ExecuteSceneAction", typeid(CActionExecuteScene), Accessor(&CActionWrapper::AsExecuteScene) },
        { 200, "EnableDisableAction", typeid(CActionEnableDisable),
            Accessor(&CActionWrapper::AsEnableDisable) },
        { 201, "ModifyVariableAction", typeid(CActionModifyVariable),
            Accessor(&CActionWrapper::AsModifyVariable) },
        { 202, "RemoveDelayedAction", typeid(CActionRemoveDelayedActions),
            Accessor(&CActionWrapper::AsRemoveDelayedActions) },
        { 300, "SendEmailAction", typeid(CActionSendEmail), Accessor(&CActionWrapper::AsSendEmail) },
        { 301, "ResetInterfaceAction", typeid(CActionResetInterfaceConn), nullptr },
        { 999, "PluginAction", typeid(CActionPlugin), Accessor(&CActionWrapper::AsPlugin) },
    };
    return rows;
}

// Every common field away from its default.
void SetAllCommon(CActionWrapper& w)
{
    // ExpectCommonKept repeats these seven values. A field added here needs its check there too,
    // or its loss in a class change would go unnoticed.
    w.GetAction()->SetSpeakText("Hello");
    w.SetConfigured(false);
    w.SetDelayAction(true);
    w.SetReplaceExistingDelayedAction(false);
    w.SetDelayAmount(60);
    w.SetAutoComplement(true);
    w.SetComplementCountdown(30);
}

void ExpectCommonKept(const CActionWrapper& w)
{
    // The checks are EXPECT rather than ASSERT, so one run reports every field that was lost and
    // not just the first.
    EXPECT_EQ(w.GetAction()->SpeakText(), "Hello");
    EXPECT_FALSE(w.GetConfigured());
    EXPECT_TRUE(w.GetDelayAction());
    EXPECT_FALSE(w.GetReplaceExistingDelayedAction());
    EXPECT_EQ(w.GetDelayAmount(), 60u);
    EXPECT_TRUE(w.GetAutoComplement());
    EXPECT_EQ(w.GetComplementCountdown(), 30u);
}

std::string Key(const char* key, const char* value)
{
    // The value is passed as text and goes in unescaped, which allows numbers too large for an
    // int, such as 4294967297 in LegacyTypeTable.
    return std::string("<") + key + " type=\"integer\">" + value + "</" + key + ">";
}

} // namespace

// ---- class table --------------------------------------------------------------------

TEST(ActionWrapperClasses, NamesOfTheTable)
{
    // The recorder has to exist before the first lookup. It spans both loops, so the later count
    // of six holds only if the known ids logged nothing.
    CLogRecorder log;
    for (const ClassRow& row : ClassTable())
        EXPECT_EQ(CActionWrapper::ClassName(row.id), row.name);
    EXPECT_TRUE(log.lines.empty());

    // Values next to the used ranges: -1 lies below 0, 10 follows 9, 99 and 103 enclose 100 to
    // 102, and 1000 follows 999.
    for (int outside : { -1, 10, 99, 103, 1000, 65535 })
        EXPECT_EQ(CActionWrapper::ClassName(outside), "Unknown") << outside;
    // One line per failed lookup, six ids in all. ASSERT stops the test here, because the next
    // checks index into the list.
    ASSERT_EQ(log.lines.size(), 6u);
    EXPECT_EQ(log.lines[0].first, kLogTypeErrorClient);
    EXPECT_NE(
        log.lines[0].second.find("unable to find class name for native action class -1"), std::string::npos);
}

TEST(ActionWrapperClasses, ConstructorBuildsEveryClass)
{
    for (const ClassRow& row : ClassTable()) {
        SCOPED_TRACE(row.name);
        CActionWrapper w(row.id);
        EXPECT_EQ(w.GetClass(), row.id);
        // typeid of the dereferenced pointer gives the dynamic type of the object, so a base
        // action carrying the right number would fail for a row that has its own class.
        EXPECT_EQ(typeid(*w.GetAction()), row.type);
        EXPECT_TRUE(w.GetDeepCopy());
        // Rows without a typed accessor hold an empty function and must be skipped.
        if (row.access)
            row.access(w);
    }
}

// ---- class choice of "Action" dictionaries -----------------------------------------

TEST(ActionWrapperClasses, ClassFromXmlMigrations)
{
    struct Case
    {
        std::string keys;
        int classId;
        // Set where the migration must also write DeviceAction 11 into the dictionary. It defaults
        // to false so that the other rows can leave it out.
        bool addsDeviceAction11 = false;
    };
    // Class 7 with SpeedControlAction 11 becomes 9 at version 11 or with no version, but stays 7
    // at version 12. For class 1 the sub-actions 11 and 30 move to 9, while 4 does not. An unknown
    // number such as 77 is returned unchanged, and a "Class" of 0 still wins over ActionType 9,
    // which alone would give 300.
    const Case cases[] = {
        // "Class" present; the sub-action moves only up to version 11.
        { Key("Class", "7") + Key("ObjVers", "14"), 7 },
        { Key("Class", "7") + Key("ObjVers", "12") + Key("SpeedControlAction", "11"), 7 },
        { Key("Class", "7") + Key("ObjVers", "11") + Key("SpeedControlAction", "11"), 9, true },
        { Key("Class", "7") + Key("SpeedControlAction", "11"), 9, true },
        { Key("Class", "7") + Key("ObjVers", "11") + Key("SpeedControlAction", "3"), 7 },
        { Key("Class", "1") + Key("ObjVers", "11") + Key("DeviceAction", "11"), 9 },
        { Key("Class", "1") + Key("ObjVers", "2") + Key("DeviceAction", "30"), 9 },
        { Key("Class", "1") + Key("ObjVers", "11") + Key("DeviceAction", "4"), 1 },
        { Key("Class", "1") + Key("ObjVers", "12") + Key("DeviceAction", "11"), 1 },
        { Key("Class", "2") + Key("ObjVers", "11") + Key("DeviceAction", "11"), 2 },
        { Key("Class", "999") + Key("ObjVers", "14"), 999 },
        { Key("Class", "77") + Key("ObjVers", "14"), 77 },
        { Key("Class", "0") + Key("ActionType", "9") + Key("ObjVers", "14"), 0 },
        // No "Class": "ActionType" above version 5, "Type" up to it.
        { "", 0 },
        { Key("ActionType", "9") + Key("ObjVers", "6"), 300 },
        { Key("ActionType", "9") + Key("ObjVers", "5"), 0 },
        { Key("Type", "9") + Key("ObjVers", "5"), 300 },
        { Key("Type", "9") + Key("ObjVers", "6"), 0 },
        { Key("Type", "9"), 300 },
        // Old IR, video and plugin types were dropped up to version 3.
        { Key("Type", "14") + Key("ObjVers", "3"), 0 },
        { Key("Type", "15") + Key("ObjVers", "3"), 0 },
        { Key("Type", "16"), 0 },
        { Key("Type", "14") + Key("ObjVers", "4"), 5 },
        { Key("Type", "15") + Key("ObjVers", "5"), 6 },
        { Key("Type", "16") + Key("ObjVers", "4"), 999 },
        { Key("Type", "13") + Key("ObjVers", "3"), 301 },
        { Key("ActionType", "14") + Key("ObjVers", "6"), 5 },
        { Key("ActionType", "16") + Key("ObjVers", "6"), 999 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case parses its own dictionary, because ClassFromXml may add a key to the one it is
        // given.
        CXmlDict dict = Parse("<Action type=\"dict\">" + c.keys + "</Action>");
        EXPECT_EQ(CActionWrapper::ClassFromXml(dict), c.classId);
        if (c.addsDeviceAction11) {
            EXPECT_EQ(dict.GetValue("DeviceAction"), "11");
        } else if (c.keys.find("<DeviceAction") == std::string::npos) {
            // Rows that bring their own DeviceAction are left out, since finding the key there
            // would prove nothing. For the others its absence shows that the class choice added
            // nothing.
            EXPECT_FALSE(dict.HasKey("DeviceAction"));
        }
    }
}

TEST(ActionWrapperClasses, LegacyTypeTable)
{
    struct Case
    {
        const char* type;
        // An empty string means that the DeviceAction key is left out of the dictionary
        // altogether.
        const char* deviceAction;
        int classId;
    };
    // Old type numbers are not class ids: 9 gives 300, 10 gives 2 and 200 gives 102, while 100 and
    // 999 are no old types and give 0. Type 1 depends on the sub-action: 4 stays a device action,
    // 11 and 30 go to class 9. 4294967297 is 2 to the power 32 plus 1, so cutting it to 32 bits
    // would turn it into type 1; the expected 0 rules that out.
    const Case cases[] = {
        { "1", "", 1 },
        { "1", "4", 1 },
        { "1", "11", 9 },
        { "1", "30", 9 },
        { "2", "", 100 },
        { "3", "", 101 },
        { "4", "", 201 },
        { "5", "", 200 },
        { "6", "", 200 },
        { "7", "", 200 },
        { "8", "", 200 },
        { "9", "", 300 },
        { "10", "", 2 },
        { "11", "", 4 },
        { "12", "", 3 },
        { "13", "", 301 },
        { "14", "", 5 },
        { "15", "", 6 },
        { "16", "", 999 },
        { "200", "", 102 },
        { "0", "", 0 },
        { "17", "", 0 },
        { "100", "", 0 },
        { "999", "", 0 },
        { "4294967297", "", 0 },
    };
    for (const Case& c : cases) {
        // Version 10 is above 5, so ActionType is the key that counts, and above 3, so types 14,
        // 15 and 16 are not dropped.
        std::string keys = Key("ActionType", c.type) + Key("ObjVers", "10");
        if (*c.deviceAction)
            keys += Key("DeviceAction", c.deviceAction);
        CXmlDict dict = Parse("<Action type=\"dict\">" + keys + "</Action>");
        EXPECT_EQ(CActionWrapper::ClassFromXml(dict), c.classId) << c.type << " " << c.deviceAction;
    }
}

// ---- reading and writing through the wrapper --------------------------------------

TEST(ActionWrapperXml, ReadingChoosesTheClass)
{
    CActionWrapper w;
    // The wrapper starts with a default action, so the sprinkler object checked below can only
    // come from the "Class" key of the dictionary.
    ReadInto(w,
        "<Action type=\"dict\">" + Key("Class", "2") + Key("DeviceID", "42")
            + "<SpeakText type=\"string\">water</SpeakText>" + Key("ObjVers", "14") + "</Action>");
    EXPECT_EQ(w.GetClass(), 2);
    EXPECT_EQ(typeid(*w.GetAction()), typeid(CActionControlSprinkler));
    EXPECT_EQ(w.GetDeviceID(), 42u);
    EXPECT_EQ(w.GetAction()->SpeakText(), "water");
    EXPECT_EQ(elemtest::Streamed(w), Text(w.SaveXml()));
    // The wrapper adds no layer of its own to the XML: its output equals that of the held action.
    EXPECT_EQ(Text(w.SaveXml()), Text(w.GetAction()->SaveXml()));

    // The next read starts from an empty parse dictionary.
    ReadInto(w, "<Action type=\"dict\">" + Key("Class", "0") + "</Action>");
    EXPECT_EQ(w.GetClass(), 0);
    EXPECT_EQ(w.GetAction()->SpeakText(), "");
    EXPECT_EQ(typeid(*w.GetAction()), typeid(CActionBase));
}

TEST(ActionWrapperXml, OldSpeedControlStatusRequestBecomesGeneral)
{
    CActionWrapper w;
    // Runs the migration of ClassFromXmlMigrations through a complete read. Class 7 turns into 9,
    // and the old sub-action 11 must arrive as the general status request, with device id 5 still
    // in place.
    ReadInto(w,
        "<Action type=\"dict\">" + Key("Class", "7") + Key("DeviceID", "5") + Key("SpeedControlAction", "11")
            + Key("ObjVers", "11") + "</Action>");
    EXPECT_EQ(w.GetClass(), 9);
    EXPECT_EQ(w.GetDeviceID(), 5u);
    EXPECT_EQ(w.AsControlGeneral()->GetGeneralAction(), CActionControlGeneral::kGeneral_StatusRequest);
}

TEST(ActionWrapperXml, WrongEndTagIsRefused)
{
    CActionWrapper w(CActionBase::kClass_Device);
    // The wrapper's element is "Action"; closing it under another name must raise an error.
    auto error = ErrorOf([&] { w.EndElement("Trigger"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(), "");
    // A refused end tag must leave the held action as it was.
    EXPECT_EQ(w.GetClass(), CActionBase::kClass_Device);
}

// ---- type identifiers ----------------------------------------------------------------

TEST(ActionWrapperTypeIds, EveryClassReadsBackItsOwnIdentifier)
{
    for (const ClassRow& row : ClassTable()) {
        // A plugin action's type identifier is the one given by its plugin, not "orvane." plus a
        // class name, so it cannot make this round trip.
        if (row.id == CActionBase::kClass_Plugin)
            continue;
        SCOPED_TRACE(row.name);
        CActionWrapper source(row.id);
        const CCString typeId = source.GetTypeID();
        // Only the start is compared, because some classes append a sub-action, as in
        // "orvane.DeviceAction.TurnOff".
        EXPECT_TRUE(typeId.StartsWith(CCString("orvane.") + row.name));
        EXPECT_EQ(source.GetPluginID(), kCollection);

        CActionWrapper back;
        back.SetClassFromTypeId(kCollection, typeId);
        EXPECT_EQ(back.GetClass(), row.id);
        // Comparing the whole identifier covers the sub-action as well as the class.
        EXPECT_EQ(back.GetTypeID(), typeId);
    }
}

TEST(ActionWrapperTypeIds, Parsing)
{
    struct Case
    {
        const char* what;
        CCString pluginId;
        const char* typeId;
        int classId; // after parsing, starting from a sprinkler action
        const char* logged; // "" when nothing is logged
    };
    // Not the action collection, but it begins with the built-in prefix, and that is enough for
    // native identifiers to be accepted.
    const CCString otherBuiltIn = CCString(kPluginIdPrefix) + "zwave";
    // Rows that expect 2 are those where the identifier is ignored or refused and the starting
    // class stays. An empty plugin or type id is ignored silently, while a bad native identifier
    // logs one line. "Orvane." with a capital letter does not count as the native prefix, so it is
    // taken as a plugin type and gives 999 even for the built-in plugin.
    const Case cases[] = {
        { "empty plugin id", CCString(), "orvane.DeviceAction", 2, "" },
        { "empty type id", kCollection, "", 2, "" },
        { "plain class", kCollection, "orvane.IRAction", 5, "" },
        { "any built-in plugin", otherBuiltIn, "orvane.ExecuteGroupAction", 100, "" },
        { "class names compare byte-wise", kCollection, "orvane.iraction", 2,
            "unable to find native action class iraction" },
        { "no such class", kCollection, "orvane.Unknown", 2, "unable to find native action class Unknown" },
        { "nothing after the prefix", kCollection, "orvane.", 2,
            "plugin action ID class/type is incomplete" },
        { "outside plugin with a native id", CCString("com.example.tools"), "orvane.DeviceAction", 2,
            "plugin action ID to class/type matching for internal use only" },
        { "the prefix is case-sensitive", kCollection, "Orvane.DeviceAction", 999, "" },
        { "plugin type", CCString("com.example.tools"), "com.example.tools.Flash", 999, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from class 2 with device id 9 separates "left alone" from "reset": a rebuilt
        // action would show device id 0.
        CActionWrapper w(CActionBase::kClass_Sprinkler);
        w.SetDeviceID(9, false);
        // Created after the set-up, so that the count covers SetClassFromTypeId alone.
        CLogRecorder log;
        w.SetClassFromTypeId(c.pluginId, c.typeId);
        EXPECT_EQ(w.GetClass(), c.classId);
        if (*c.logged) {
            // The list must hold exactly one line before its first entry is read.
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0].first, kLogTypeErrorClient);
            EXPECT_NE(log.lines[0].second.find(c.logged), std::string::npos) << log.lines[0].second;
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
        if (c.classId == 2) {
            EXPECT_EQ(w.GetDeviceID(), 9u); // left as it was
        }
        if (c.classId == 999) {
            // Plugin id and type identifier must come back exactly as they were passed in.
            EXPECT_EQ(w.AsPlugin()->PluginID(), c.pluginId);
            EXPECT_EQ(w.GetTypeID(), c.typeId);
        }
    }
}

TEST(ActionWrapperTypeIds, SubActionsFollowTheClass)
{
    CActionWrapper w;
    w.SetClassFromTypeId(kCollection, "orvane.DeviceAction.TurnOff");
    // ASSERT, because AsControlDevice on the next line raises an error for any other class.
    ASSERT_EQ(w.GetClass(), CActionBase::kClass_Device);
    EXPECT_EQ(w.AsControlDevice()->GetDeviceAction(), CActionControlDevice::kDevAction_TurnOff);
    EXPECT_EQ(w.GetTypeID(), "orvane.DeviceAction.TurnOff");

    // The same class keeps the object: only the sub-action changes.
    w.SetDeviceID(12, false);
    // The space before "Toggle" and everything after the following dot are ignored, so this reads
    // as plain Toggle.
    w.SetClassFromTypeId(kCollection, "orvane.DeviceAction. Toggle.extra");
    EXPECT_EQ(w.AsControlDevice()->GetDeviceAction(), CActionControlDevice::kDevAction_Toggle);
    EXPECT_EQ(w.GetDeviceID(), 12u);
}

// ---- class changes in place -----------------------------------------------------------

TEST(ActionWrapperSetClass, SameClassKeepsTheObject)
{
    CActionWrapper w(CActionBase::kClass_Device);
    SetAllCommon(w);
    w.SetDeviceID(42, false);
    w.AsControlDevice()->SetDeviceAction(CActionControlDevice::kDevAction_Lock);
    // Kept for comparing addresses: equal field values alone would not show whether the object was
    // replaced by a copy.
    const CActionBase* before = w.GetAction().get();

    w.SetClass(CActionBase::kClass_Device);
    EXPECT_EQ(w.GetAction().get(), before);
    EXPECT_EQ(w.GetDeviceID(), 42u);
    EXPECT_EQ(w.AsControlDevice()->GetDeviceAction(), CActionControlDevice::kDevAction_Lock);
}

TEST(ActionWrapperSetClass, EveryClassKeepsTheCommonFieldsOnly)
{
    for (const ClassRow& row : ClassTable()) {
        SCOPED_TRACE(row.name);
        CActionWrapper w(CActionBase::kClass_Device);
        SetAllCommon(w);
        w.SetDeviceID(42, false);
        if (row.id == CActionBase::kClass_Device)
            w.SetClass(CActionBase::kClass_Sensor); // leave the class so the row rebuilds it

        // Each row gets the plugin id and type, though just class 999 takes them up; the built-in
        // classes must accept the extra arguments.
        w.SetClass(row.id, CCString("com.example.tools"), CCString("com.example.tools.Flash"));
        EXPECT_EQ(w.GetClass(), row.id);
        EXPECT_EQ(typeid(*w.GetAction()), row.type);
        ExpectCommonKept(w);
        // The device id is not a common field, so the 42 set above must be gone after the change.
        EXPECT_EQ(w.GetDeviceID(), 0u);
    }
}

TEST(ActionWrapperSetClass, PluginClassAlwaysRebuilds)
{
    const CCString plugin("com.example.tools");
    const CCString type("com.example.tools.Flash");
    CActionWrapper w;
    w.SetClass(CActionBase::kClass_Plugin, plugin, type);
    SetAllCommon(w);
    w.SetDeviceID(42, false);
    // Gives the action a label that the rebuild must lose, which shows that the new object is not
    // a copy of the old one.
    w.AsPlugin()->SetTypeIdAndLabel(type, CCString("Flash"));
    // Used for its address only. It must not be dereferenced after SetClass, which may have
    // released the object.
    const CActionBase* before = w.GetAction().get();

    w.SetClass(CActionBase::kClass_Plugin, plugin, type);
    EXPECT_NE(w.GetAction().get(), before);
    EXPECT_EQ(w.AsPlugin()->PluginID(), plugin);
    EXPECT_EQ(w.GetTypeID(), type);
    EXPECT_EQ(w.AsPlugin()->TypeLabel(), "");
    EXPECT_EQ(w.GetDeviceID(), 0u);
    ExpectCommonKept(w);
}

TEST(ActionWrapperSetClass, PlainAndUnknownClassesAreTheBase)
{
    CActionWrapper w(CActionBase::kClass_Device);
    // Class 5 has no C++ type of its own: the wrapper holds a plain CActionBase that keeps the
    // number, and the type identifier takes its name from the class table.
    w.SetClass(CActionBase::kClass_IR);
    EXPECT_EQ(typeid(*w.GetAction()), typeid(CActionBase));
    EXPECT_EQ(w.GetClass(), 5);
    EXPECT_EQ(w.GetTypeID(), "orvane.IRAction");

    CLogRecorder log;
    // An unknown number is stored rather than replaced by 0. Only its name falls back to
    // "Unknown".
    w.SetClass(77);
    EXPECT_EQ(typeid(*w.GetAction()), typeid(CActionBase));
    EXPECT_EQ(w.GetClass(), 77);
    EXPECT_EQ(w.GetTypeID(), "orvane.Unknown");
    EXPECT_EQ(w.Describe(false), "none");
}

TEST(ActionWrapperSetClass, WrappersThatSharedTheOldActionKeepIt)
{
    CActionWrapper first(CActionBase::kClass_Device);
    first.SetDeviceID(42, false);
    // Has to come before the copy is made, because the copy constructor goes by the source's flag.
    // With the default of true, second would get an action of its own.
    first.SetDeepCopy(false);
    CActionWrapper second(first);
    // The rest of the test means nothing unless both wrappers really hold one object, so it stops
    // here otherwise.
    ASSERT_EQ(second.GetAction(), first.GetAction());

    // SetClass gives this wrapper a new action instead of altering the shared one, so second keeps
    // the device action and its id 42.
    first.SetClass(CActionBase::kClass_Sprinkler);
    EXPECT_EQ(first.GetClass(), CActionBase::kClass_Sprinkler);
    EXPECT_EQ(second.GetClass(), CActionBase::kClass_Device);
    EXPECT_EQ(second.GetDeviceID(), 42u);
}

// ---- copying ----------------------------------------------------------------------------

TEST(ActionWrapperCopy, DeepCopiesAreIndependent)
{
    CActionWrapper source(CActionBase::kClass_Device);
    SetAllCommon(source);
    source.SetDeviceID(42, false);

    CActionWrapper copy(source);
    // Separate objects with the same dynamic type and the same XML: the copy must not be cut down
    // to a CActionBase.
    EXPECT_NE(copy.GetAction(), source.GetAction());
    EXPECT_EQ(typeid(*copy.GetAction()), typeid(CActionControlDevice));
    EXPECT_EQ(Text(copy.SaveXml()), Text(source.SaveXml()));

    // Changes one device field and one common field on the copy; the source must still show 42 and
    // 60.
    copy.SetDeviceID(7, false);
    copy.SetDelayAmount(5);
    EXPECT_EQ(source.GetDeviceID(), 42u);
    EXPECT_EQ(source.GetDelayAmount(), 60u);

    CActionWrapper assigned;
    // Assignment must follow the same rule as construction and replace the default action by a new
    // copy, class included.
    assigned = source;
    EXPECT_NE(assigned.GetAction(), source.GetAction());
    EXPECT_EQ(assigned.GetClass(), CActionBase::kClass_Device);
    EXPECT_EQ(assigned.GetDeviceID(), 42u);
}

TEST(ActionWrapperCopy, SharedCopiesSeeEachOthersChanges)
{
    CActionWrapper source(CActionBase::kClass_ExecuteGroup);
    source.SetDeepCopy(false);

    CActionWrapper copy(source);
    // Starts with another class and with deep copying on, so the checks below show that assignment
    // takes over both the action and the flag.
    CActionWrapper assigned(CActionBase::kClass_Device);
    assigned = source;
    EXPECT_EQ(copy.GetAction(), source.GetAction());
    EXPECT_EQ(assigned.GetAction(), source.GetAction());
    EXPECT_FALSE(assigned.GetDeepCopy());

    // A write through one wrapper must be visible through the other two, since all three hold the
    // same action.
    copy.AsExecuteGroup()->SetActionGroupID(3);
    EXPECT_EQ(source.AsExecuteGroup()->GetActionGroupID(), 3u);
    EXPECT_EQ(assigned.AsExecuteGroup()->GetActionGroupID(), 3u);

    // Keeps the action from before the self-assignment, which must leave the wrapper holding that
    // same object.
    const auto held = assigned.GetAction();
    assigned = assigned;
    EXPECT_EQ(assigned.GetAction(), held);
}

// ---- typed access ---------------------------------------------------------------------

TEST(ActionWrapperTyped, WrongClassNamesBothClasses)
{
    CActionWrapper device(CActionBase::kClass_Device);
    device.SetDeviceID(42, false);
    EXPECT_EQ(device.AsControlDevice(), device.GetAction().get());
    device.AsControlDevice()->SetDeviceAction(CActionControlDevice::kDevAction_Unlock);

    auto error = ErrorOf([&] { device.AsControlSprinkler(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kElementWrongTypeError);
    // The message names the held class first and the requested class second.
    EXPECT_EQ(error->GetMessage(),
        "action class type DeviceAction is not compatible with request for type SprinklerAction");
    // A failed request must not convert or reset the held action.
    EXPECT_EQ(device.GetClass(), CActionBase::kClass_Device);
    EXPECT_EQ(device.GetDeviceID(), 42u);

    CActionWrapper group(CActionBase::kClass_ExecuteGroup);
    auto other = ErrorOf([&] { group.AsPlugin(); });
    ASSERT_TRUE(other);
    EXPECT_EQ(other->GetMessage(),
        "action class type ExecuteGroupAction is not compatible with request for type PluginAction");
    // The action can also build the message by itself, without a failed accessor call.
    EXPECT_EQ(group.GetAction()->ClassMismatchMessage(CActionBase::kClass_Device),
        "action class type ExecuteGroupAction is not compatible with request for type DeviceAction");
}

TEST(ActionWrapperTyped, RenumberedActionIsNotMistakenForAnotherClass)
{
    // The action's own SetClass changes only the number; the accessor must
    // not hand out a device action as a sprinkler action.
    CActionWrapper w(CActionBase::kClass_Device);
    w.GetAction()->SetClass(CActionBase::kClass_Sprinkler);
    auto error = ErrorOf([&] { w.AsControlSprinkler(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kElementWrongTypeError);
    // The device accessor fails as well, although the object still is a device action, because its
    // number now says sprinkler. An accessor needs both the number and the C++ type to match.
    EXPECT_TRUE(ErrorOf([&] { w.AsControlDevice(); }));
}

TEST(ActionWrapper, ForwardersReachTheHeldAction)
{
    CActionWrapper w;
    EXPECT_TRUE(w.IsNoneAction());
    EXPECT_EQ(w.Describe(true), "none");
    w.GetAction()->SetSpeakText("Hi");
    // Speech text is enough for a class 0 action to stop counting as "none", and the description
    // then shows that text.
    EXPECT_FALSE(w.IsNoneAction());
    EXPECT_EQ(w.Describe(true), "speak \"Hi\"");
    EXPECT_EQ(w.GetProps().GetName(), "ActionProps");
    SetAllCommon(w);
    ExpectCommonKept(w);
    // With true as the second argument the id reads back as 0 instead of 5. The other tests pass
    // false to have the number stored.
    w.SetDeviceID(5, true);
    EXPECT_EQ(w.GetDeviceID(), 0u);
}
