// The group, enable/disable, interface-reset, plugin and delayed-action
// actions: their XML, descriptions, class changes and copies, the plugin
// action's identifiers, properties and pruning, and target types outside the
// known element types.

#include "model/actions/ActionWrapper.h"
#include "model/actions/GroupPluginActions.h"

#include "client/ElemTypes.h"
#include "client/PluginStatus.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/model/support/FakeDatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using devtest::Bool;
using devtest::Int;
using devtest::Str;
using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

using TMake = std::function<std::shared_ptr<CActionBase>()>;

// Two plugin names are needed because meta properties are held per plugin: tests put an entry
// under each and check that pruning or replacing one leaves the other as it was.
const char kPlugin[] = "com.example.alerts";
const char kOtherPlugin[] = "com.example.other";

// The inner text is joined as given, with no sorting, so expected texts must list their keys in
// the order the writer emits them. In the cases below that order is alphabetical, for example
// ActionGroupID, Class, ObjVers. Texts that are only read may use another order.
std::string Action(const std::string& inner)
{
    return "<Action type=\"dict\">" + inner + "</Action>";
}

// Nests one dictionary in another: Dict("MetaProps", Dict(kPlugin, Str("address", "12"))) gives a
// MetaProps element holding one element named after the plugin, which holds the address.
std::string Dict(const char* key, const std::string& inner)
{
    return std::string("<") + key + " type=\"dict\">" + inner + "</" + key + ">";
}

// The action is built from a plain base whose class is none. The class number a test then sees,
// such as 100 for execute group, must therefore come from the constructor of T and not from the
// object it was given.
template <typename T> std::shared_ptr<T> Make()
{
    return std::make_shared<T>(CActionBase(CActionBase::kClass_None));
}

// Device 0 stands for no device, so actions made here write no DeviceID key. Plugin actions have
// their own helper because they need a plugin and a type identifier at construction.
std::shared_ptr<CActionPlugin> MakePlugin(const char* pluginId = kPlugin, const char* typeId = "sendAlert")
{
    return std::make_shared<CActionPlugin>(CCString(pluginId), CCString(typeId), 0);
}

// Reading into an object passed by the caller keeps whatever that object held before, which is how
// the tests tell a key that was skipped from one that was reset. An error thrown by LoadXml passes
// through to the caller, and the object stays reachable through the caller's own pointer.
template <typename T> std::shared_ptr<T> Loaded(const std::string& text, std::shared_ptr<T> into = Make<T>())
{
    into->LoadXml(Parse(text));
    return into;
}

// The dictionary gets the neutral name ActionProps on purpose: a plugin action stores it under the
// plugin's name instead, and a test checks that renaming. All values are stored as strings, so
// numbers such as "12" are compared as text.
CXmlDict Settings(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    CXmlDict dict(CCString("ActionProps"));
    for (const auto& entry : entries)
        dict[entry.first].SetString(entry.second);
    return dict;
}

// Keeps only the second half of each recorded pair, the message text, so that a failed check can
// print what was logged.
std::vector<std::string> LogLines(const CLogRecorder& log)
{
    std::vector<std::string> lines;
    for (const auto& line : log.lines)
        lines.push_back(line.second);
    return lines;
}

// Matches a part of a line, so text added before or after the message does not matter. An empty
// log gives false.
bool Logged(const CLogRecorder& log, const std::string& text)
{
    for (const auto& line : log.lines)
        if (line.second.find(text) != std::string::npos)
            return true;
    return false;
}

// Common fields that differ from every default.
void SetCommonFields(CActionBase& action)
{
    action.SetSpeakText("Hello");
    action.SetConfigured(false);
    action.SetDelayAction(true);
    action.SetReplaceExistingDelayedAction(false);
    // A new action has a delay of 900, as checked in PluginClassAlwaysRebuilds, so finding 60
    // later proves that the value was carried over and not defaulted.
    action.SetDelayAmount(60);
    action.SetAutoComplement(true);
    action.SetComplementCountdown(90);
}

// Counterpart of SetCommonFields: the values must match it one by one, and a field added there
// needs its check here, or its loss in a class change goes unnoticed.
void ExpectCommonFields(const CActionBase& action)
{
    EXPECT_EQ(action.SpeakText(), "Hello");
    EXPECT_FALSE(action.GetConfigured());
    EXPECT_TRUE(action.GetDelayAction());
    EXPECT_FALSE(action.GetReplaceExistingDelayedAction());
    EXPECT_EQ(action.GetDelayAmount(), 60u);
    EXPECT_TRUE(action.GetAutoComplement());
    EXPECT_EQ(action.GetComplementCountdown(), 90u);
}

// The action is given as a factory, so it is built inside the trace of its case, and a failure
// while building is reported under that case's name. The text serves twice: as the expected output
// and as the input to read back.
struct XmlCase
{
    const char* what;
    TMake make;
    std::string written;
};

// Each case writes exactly its text, and reading that text through the XML
// reader into a new step (which picks the class) writes it again unchanged.
void CheckRoundTrips(const std::vector<XmlCase>& cases, int classId)
{
    for (const XmlCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<CActionBase> action = c.make();
        EXPECT_EQ(action->GetClass(), classId);
        // Comparing the whole text also catches keys that should have been left out, which checks
        // on single fields would miss.
        EXPECT_EQ(Text(action->SaveXml()), c.written);

        CActionWrapper read;
        ReadInto(read, c.written);
        EXPECT_EQ(read.GetClass(), classId);
        // The class number alone would also match a base object that merely carries it. Comparing
        // the dynamic types shows that the wrapper built the concrete class.
        EXPECT_EQ(typeid(*read.GetAction()), typeid(*action));
        // Writing once more finds a key that is written but not read back: its value would fall to
        // the default, and the second text would differ from the first.
        EXPECT_EQ(Text(read.SaveXml()), c.written);
    }
}

} // namespace

// ---- XML -------------------------------------------------------------------------------------------

TEST(GroupPluginActionsXml, ExecuteGroup)
{
    CheckRoundTrips(
        {
            { "new: no group written", [] { return Make<CActionExecuteGroup>(); },
                Action(Int("Class", "100") + Int("ObjVers", "14")) },
            { "group chosen",
                [] {
                    auto a = Make<CActionExecuteGroup>();
                    // This number is larger than 4294967295, the highest 32-bit value, so a group
                    // ID cut to 32 bits anywhere between setter, XML and reader would change the
                    // text.
                    a->SetActionGroupID(123456789012345ull);
                    return a;
                },
                Action(
                    Int("ActionGroupID", "123456789012345") + Int("Class", "100") + Int("ObjVers", "14")) },
            { "with the common fields",
                [] {
                    auto a = Make<CActionExecuteGroup>();
                    // The group ID is this class's only own key here. It comes first in the text
                    // and the common keys are mixed around Class and ObjVers, so the case also
                    // pins the order of own and common keys together.
                    SetCommonFields(*a);
                    a->SetActionGroupID(7);
                    return a;
                },
                Action(Int("ActionGroupID", "7") + Bool("AutoComplement", true) + Int("Class", "100")
                    + Int("ComplementCountdown", "90") + Bool("Configured", false) + Bool("DelayAction", true)
                    + Int("DelayAmount", "60") + Int("ObjVers", "14")
                    + Bool("ReplaceExistingDelayedAction", false) + Str("SpeakText", "Hello")) },
        },
        CActionBase::kClass_ExecuteGroup);
}

TEST(GroupPluginActionsXml, EnableDisable)
{
    // A target ID of 0 means none and is left out, while the type and the flag are written even at
    // their defaults. A new action therefore shows TargetType 1, the device type, and DoEnable
    // false but no TargetID.
    CheckRoundTrips(
        {
            { "new: type and flag always, no target", [] { return Make<CActionEnableDisable>(); },
                Action(Int("Class", "200") + Bool("DoEnable", false) + Int("ObjVers", "14")
                    + Int("TargetType", "1")) },
            { "enable a trigger",
                [] {
                    auto a = Make<CActionEnableDisable>();
                    a->SetTargetID(42);
                    a->SetTargetType(kElemType_Trigger);
                    a->SetDoEnable(true);
                    return a;
                },
                Action(Int("Class", "200") + Bool("DoEnable", true) + Int("ObjVers", "14")
                    + Int("TargetID", "42") + Int("TargetType", "3")) },
            { "a type outside the known ones travels unchanged",
                [] {
                    auto a = Make<CActionEnableDisable>();
                    // The setter, the writer and the reader must not check the type against the
                    // known ones: 9 goes in and 9 comes out. Only the description treats such a
                    // type differently.
                    a->SetTargetType(9);
                    return a;
                },
                Action(Int("Class", "200") + Bool("DoEnable", false) + Int("ObjVers", "14")
                    + Int("TargetType", "9")) },
        },
        CActionBase::kClass_EnableDisable);
}

TEST(GroupPluginActionsXml, ResetInterface)
{
    // The interface type has to keep "not there" apart from 0: a new action writes no
    // InterfaceType key, but a 0 that was read is written back. Treating 0 as unset would lose the
    // key in the last case.
    CheckRoundTrips(
        {
            { "new: no interface type", [] { return Make<CActionResetInterfaceConn>(); },
                Action(Int("Class", "301") + Int("ObjVers", "14")) },
            { "interface type read from XML is written back",
                [] {
                    // The interface type is brought in through XML here, so this case covers
                    // reading as well as writing before the round trip even starts.
                    return Loaded(Action(Int("Class", "301") + Int("InterfaceType", "2")),
                        Make<CActionResetInterfaceConn>());
                },
                Action(Int("Class", "301") + Int("InterfaceType", "2") + Int("ObjVers", "14")) },
            { "zero is a type like any other",
                [] {
                    return Loaded(Action(Int("Class", "301") + Int("InterfaceType", "0")),
                        Make<CActionResetInterfaceConn>());
                },
                Action(Int("Class", "301") + Int("InterfaceType", "0") + Int("ObjVers", "14")) },
        },
        CActionBase::kClass_ResetInterface);
}

TEST(GroupPluginActionsXml, Plugin)
{
    CheckRoundTrips(
        {
            { "class change: identifiers always, also when empty",
                [] { return std::make_shared<CActionPlugin>(CActionBase(0), CCString(), CCString()); },
                Action(Int("Class", "999") + Int("ObjVers", "14") + Str("PluginID", "")
                    + Str("TypeIdPlugin", "")) },
            { "identifiers only", [] { return MakePlugin(); },
                Action(Int("Class", "999") + Int("ObjVers", "14") + Str("PluginID", kPlugin)
                    + Str("TypeIdPlugin", "sendAlert")) },
            { "label, device and meta properties",
                [] {
                    auto a = std::make_shared<CActionPlugin>(CCString(kPlugin), CCString("sendAlert"), 88);
                    a->SetTypeIdAndLabel("sendAlert", "Send Alert");
                    // The settings go in under the name ActionProps but are expected under the
                    // plugin's name inside MetaProps, since SetProps files them by the action's
                    // current plugin identifier.
                    a->SetProps(Settings({ { "address", "12" } }));
                    return a;
                },
                Action(Int("Class", "999") + Int("DeviceID", "88")
                    + Dict("MetaProps", Dict(kPlugin, Str("address", "12"))) + Int("ObjVers", "14")
                    + Str("PluginID", kPlugin) + Str("TypeIdPlugin", "sendAlert")
                    + Str("TypeLabelPlugin", "Send Alert")) },
            { "meta properties emptied again are not written",
                [] {
                    auto a = MakePlugin();
                    a->SetProps(Settings({ { "address", "12" } }));
                    // Setting an empty dictionary removes the plugin's entry. As that was the only
                    // entry, MetaProps is left empty, and an empty MetaProps is not written at
                    // all.
                    a->SetProps(CXmlDict(CCString("ActionProps")));
                    return a;
                },
                Action(Int("Class", "999") + Int("ObjVers", "14") + Str("PluginID", kPlugin)
                    + Str("TypeIdPlugin", "sendAlert")) },
        },
        CActionBase::kClass_Plugin);
}

TEST(GroupPluginActionsXml, RemoveDelayed)
{
    CheckRoundTrips(
        {
            { "new: only TargetAll true", [] { return Make<CActionRemoveDelayedActions>(); },
                Action(Int("Class", "202") + Int("ObjVers", "14") + Bool("TargetAll", true)) },
            { "one device",
                [] {
                    auto a = Make<CActionRemoveDelayedActions>();
                    // Choosing a device also switches TargetAll off, with no separate call. That
                    // is why the expected text has TargetAll false together with TargetID 12 and
                    // the default type 1.
                    a->SetTargetID(12);
                    return a;
                },
                Action(Int("Class", "202") + Int("ObjVers", "14") + Bool("TargetAll", false)
                    + Int("TargetID", "12") + Int("TargetType", "1")) },
            { "not all: target written also when 0",
                [] {
                    auto a = Make<CActionRemoveDelayedActions>();
                    // Switching TargetAll off without choosing a target leaves the ID at 0, and
                    // here the 0 is written. This differs from enable/disable, which leaves out a
                    // target ID of 0. The schedule type set next appears as 2.
                    a->SetTargetAll(false);
                    a->SetTargetType(kElemType_Schedule);
                    return a;
                },
                Action(Int("Class", "202") + Int("ObjVers", "14") + Bool("TargetAll", false)
                    + Int("TargetID", "0") + Int("TargetType", "2")) },
        },
        CActionBase::kClass_RemoveDelayed);
}

TEST(GroupPluginActionsXml, ReadingMissingKeys)
{
    // The execute-group action always reads its group: missing is none.
    auto group = Make<CActionExecuteGroup>();
    // The 5 is set first so that the reset can be seen: with a new action, a group ID of 0 after
    // reading would prove nothing.
    group->SetActionGroupID(5);
    Loaded(Action(Int("Class", "100")), group);
    EXPECT_EQ(group->GetActionGroupID(), 0u);

    // Enable/disable reads each key only when present.
    auto enable = Make<CActionEnableDisable>();
    // All three fields are moved away from their defaults, so a reader that reset missing keys
    // would show as 0, device or false. Reading the class alone must leave 7, trigger and true in
    // place.
    enable->SetTargetID(7);
    enable->SetTargetType(kElemType_Trigger);
    enable->SetDoEnable(true);
    Loaded(Action(Int("Class", "200")), enable);
    EXPECT_EQ(enable->GetTargetID(), 7u);
    EXPECT_EQ(enable->GetTargetType(), kElemType_Trigger);
    EXPECT_TRUE(enable->GetDoEnable());
    // One present key changes only its own field: the type goes from trigger to schedule, and the
    // flag set before stays true.
    Loaded(Action(Int("Class", "200") + Int("TargetType", "2")), enable);
    EXPECT_EQ(enable->GetTargetType(), kElemType_Schedule);
    EXPECT_TRUE(enable->GetDoEnable());

    // Remove-delayed: a missing TargetAll reads false, and then the target
    // keys are read (missing: 0); TargetAll true leaves them alone.
    auto remove = Make<CActionRemoveDelayedActions>();
    // A new action has TargetAll true, so the false expected after reading comes from the missing
    // key. The type likewise falls from trigger to 0, which is not the constructor's default of 1.
    remove->SetTargetType(kElemType_Trigger);
    Loaded(Action(Int("Class", "202")), remove);
    EXPECT_FALSE(remove->GetTargetAll());
    EXPECT_EQ(remove->GetTargetType(), 0);
    EXPECT_EQ(remove->GetTargetID(), 0u);
    remove->SetTargetType(kElemType_Schedule);
    // Reading with TargetAll true must ignore the 9 in the XML and keep this 33. It also means
    // that reading, unlike SetTargetAll(true), does not clear the ID, so an action can hold both
    // TargetAll true and an ID that is not 0.
    remove->SetTargetID(33);
    Loaded(Action(Int("Class", "202") + Bool("TargetAll", true) + Int("TargetID", "9")), remove);
    EXPECT_TRUE(remove->GetTargetAll());
    EXPECT_EQ(remove->GetTargetType(), kElemType_Schedule);
    EXPECT_EQ(remove->GetTargetID(), 33u);
    Loaded(Action(Int("Class", "202") + Str("TargetAll", "yes") + Int("TargetID", "9")), remove);
    EXPECT_TRUE(remove->GetTargetAll()) << "lenient boolean";
}

TEST(GroupPluginActionsXml, PluginReading)
{
    // Every own field is filled first, so the load below shows which fields a missing key clears
    // and which it leaves alone.
    auto plugin = std::make_shared<CActionPlugin>(CCString(kPlugin), CCString("sendAlert"), 88);
    plugin->SetTypeIdAndLabel("sendAlert", "Send Alert");
    plugin->SetProps(Settings({ { "address", "12" } }));

    // Identifiers always read; label, device and meta properties only when present.
    Loaded(Action(Int("Class", "999")), plugin);
    EXPECT_EQ(plugin->GetPluginID(), "");
    EXPECT_EQ(plugin->GetTypeID(), "");
    EXPECT_EQ(plugin->TypeLabel(), "Send Alert");
    EXPECT_EQ(plugin->GetDeviceID(), 88u);
    // The plugin is named explicitly because the action's own identifier has just been read as
    // empty. GetProps would use that empty identifier as its key and throw.
    EXPECT_EQ(plugin->GetMetaProps(kPlugin).GetValue("address"), "12");

    // Present meta properties replace all that were held.
    Loaded(Action(Int("Class", "999") + Dict("MetaProps", Dict(kOtherPlugin, Str("zone", "3")))
               + Str("PluginID", kOtherPlugin) + Str("TypeLabelPlugin", "") + Int("DeviceID", "0")),
        plugin);
    EXPECT_EQ(plugin->PluginID(), kOtherPlugin);
    // A label that is present but empty replaces the old one, whereas the missing label above kept
    // "Send Alert". The device follows the same rule: a written 0 clears 88.
    EXPECT_EQ(plugin->TypeLabel(), "");
    EXPECT_EQ(plugin->GetDeviceID(), 0u);
    // The new dictionary takes the place of the old one and is not merged into it, so the entry of
    // the first plugin is gone although the XML never mentioned it.
    EXPECT_TRUE(plugin->GetMetaProps(kPlugin).IsEmpty());
    EXPECT_EQ(plugin->GetMetaProps(kOtherPlugin).GetValue("zone"), "3");
    EXPECT_EQ(plugin->GetAllMetaProps().GetName(), "MetaProps");

    // "MetaProps" that is not a dictionary is refused after the other keys.
    auto error = ErrorOf([&] {
        Loaded(Action(Int("Class", "999") + Str("MetaProps", "junk") + Str("PluginID", kPlugin)
                   + Str("TypeIdPlugin", "t2")),
            plugin);
    });
    // Stops the test here when nothing was thrown, because the lines below dereference the error.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(), "");
    // The refusal comes late, so the load is not all or nothing: both identifiers already hold the
    // new values, while the meta properties still hold those of the earlier load. A caller that
    // catches this error has a partly changed action.
    EXPECT_EQ(plugin->PluginID(), kPlugin);
    EXPECT_EQ(plugin->GetTypeID(), "t2");
    EXPECT_EQ(plugin->GetMetaProps(kOtherPlugin).GetValue("zone"), "3") << "meta properties kept";
}

TEST(GroupPluginActionsXml, ClassMismatchRefused)
{
    // Class 200 belongs to enable/disable. An action object cannot turn into another class by
    // loading, so it refuses the text. Picking the class from XML is the wrapper's work, as in
    // CheckRoundTrips.
    auto group = Make<CActionExecuteGroup>();
    auto error = ErrorOf([&] { group->LoadXml(Parse(Action(Int("Class", "200")))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(), "class value mismatch when loading instance from XML");
}

// ---- descriptions -------------------------------------------------------------------------------------

class GroupPluginActionsDescribe : public elemtest::FakeDatabaseTest
{
};

TEST_F(GroupPluginActionsDescribe, Texts)
{
    // Each name is filed under its element type and ID, so a description finds a name only when it
    // asks for both correctly. ID 21 exists as a schedule and as a device, and the
    // disable-schedule case must give "Sunrise".
    db->Add(kElemType_ActionGroup, 5, "Evening");
    db->Add(kElemType_Device, 11, "Porch Light");
    db->Add(kElemType_Schedule, 21, "Sunrise");
    db->Add(kElemType_Trigger, 31, "Motion");
    // The same IDs in other lists must not be found.
    db->Add(kElemType_Device, 21, "wrong list");
    // This target does exist in the database, which shows that the unhandled text for variables
    // comes from the type and not from a failed lookup.
    db->Add(kElemType_Variable, 40, "a variable");

    // The returned factory runs after this lambda has finished, so it captures the ID by value. A
    // reference to the parameter would dangle by then. The factories below copy their captures for
    // the same reason.
    auto group = [](std::uint64_t id) -> TMake {
        return [id] {
            auto a = Make<CActionExecuteGroup>();
            a->SetActionGroupID(id);
            return a;
        };
    };
    auto enable = [](int type, std::uint64_t id, bool doEnable) -> TMake {
        return [=] {
            auto a = Make<CActionEnableDisable>();
            a->SetTargetType(type);
            a->SetTargetID(id);
            a->SetDoEnable(doEnable);
            return a;
        };
    };
    auto remove = [](bool all, int type, std::uint64_t id) -> TMake {
        return [=] {
            auto a = Make<CActionRemoveDelayedActions>();
            a->SetTargetType(type);
            a->SetTargetAll(all);
            // The ID is set only for a single target, since a nonzero ID would switch TargetAll
            // off again and undo the line before.
            if (!all)
                a->SetTargetID(id);
            return a;
        };
    };
    auto plugin
        = [](const char* pluginId, const char* typeId, const char* label, const char* description) -> TMake {
        return [=] {
            auto a = std::make_shared<CActionPlugin>(CCString(pluginId), CCString(typeId), 0);
            // The label must be set before the properties: changing it from empty to "Send Alert"
            // drops a stored description, which would leave the description cases without the text
            // they test.
            a->SetTypeIdAndLabel(typeId, label);
            if (*description != '\0')
                a->SetProps(Settings({ { "description", description }, { "address", "1" } }));
            return a;
        };
    };

    struct Case
    {
        const char* what;
        TMake make;
        const char* shortText;
        const char* detailed;
    };
    // A target that no longer exists is worded in two ways: execute group and remove-delayed give
    // empty quotes, while enable/disable gives "error calculating". For plugins the short text
    // uses the label, and the detailed text prefers a description when there is one. Lowering
    // touches ASCII letters only, so in the label with \xC3\x84 those two bytes stay and the LERT
    // after them becomes lert.
    const Case cases[] = {
        { "group: none chosen", group(0), "execute action group",
            "execute action group -no action group selected-" },
        { "group: named", group(5), "execute action group", "execute action group \"Evening\"" },
        { "group: deleted", group(6), "execute action group", "execute action group \"\"" },

        { "enable device, none chosen", enable(kElemType_Device, 0, true), "enable device",
            "enable device -no device selected-" },
        { "disable device", enable(kElemType_Device, 11, false), "disable device",
            "disable device \"Porch Light\"" },
        { "enable schedule, none chosen", enable(kElemType_Schedule, 0, true), "enable schedule",
            "enable schedule -no schedules selected-" },
        { "disable schedule", enable(kElemType_Schedule, 21, false), "disable schedule",
            "disable schedule \"Sunrise\"" },
        { "disable trigger, none chosen", enable(kElemType_Trigger, 0, false), "disable trigger",
            "disable trigger -no trigger selected-" },
        { "enable trigger", enable(kElemType_Trigger, 31, true), "enable trigger",
            "enable trigger \"Motion\"" },
        { "enable: deleted target", enable(kElemType_Trigger, 99, true), "enable trigger",
            "error calculating" },
        { "enable: variable type", enable(kElemType_Variable, 0, true), "enable of unhandled elem type",
            "enable of unhandled elem type" },
        { "disable: variable type with a target", enable(kElemType_Variable, 40, false),
            "disable of unhandled elem type", "disable of unhandled elem type" },

        { "reset", [] { return Make<CActionResetInterfaceConn>(); }, "reset interface connections",
            "reset interface connections" },

        { "plugin: none", plugin("", "", "", ""), "-no plugin type selected-", "-no plugin type selected-" },
        { "plugin: no type", plugin(kPlugin, "", "", ""), "plugin -no action selected-",
            "plugin -no action selected-" },
        { "plugin: no label", plugin(kPlugin, "sendAlert", "", ""), "plugin action", "plugin action" },
        { "plugin: label", plugin(kPlugin, "sendAlert", "Send Alert", ""), "send alert", "send alert" },
        { "plugin: only ASCII lowered", plugin(kPlugin, "sendAlert", "Send \xC3\x84LERT", ""),
            "send \xC3\x84lert", "send \xC3\x84lert" },
        { "plugin: description", plugin(kPlugin, "sendAlert", "Send Alert", "Alert PHONE 2"), "send alert",
            "alert phone 2" },
        { "plugin: description before the missing type", plugin(kPlugin, "", "", "Alert PHONE 2"),
            "plugin -no action selected-", "alert phone 2" },

        { "remove all", remove(true, kElemType_Device, 0), "remove all delayed actions",
            "remove all delayed actions" },
        { "remove for device, none chosen", remove(false, kElemType_Device, 0),
            "remove delayed actions for device", "remove delayed actions for device -no device selected-" },
        { "remove for device", remove(false, kElemType_Device, 11), "remove delayed actions for device",
            "remove delayed actions for device \"Porch Light\"" },
        { "remove for deleted device", remove(false, kElemType_Device, 12),
            "remove delayed actions for device", "remove delayed actions for device \"\"" },
        { "remove for schedule, none chosen", remove(false, kElemType_Schedule, 0),
            "remove delayed actions for schedule",
            "remove delayed actions for schedule -no schedules selected-" },
        { "remove for schedule", remove(false, kElemType_Schedule, 21), "remove delayed actions for schedule",
            "remove delayed actions for schedule \"Sunrise\"" },
        { "remove for trigger, none chosen", remove(false, kElemType_Trigger, 0),
            "remove delayed actions for trigger",
            "remove delayed actions for trigger -no trigger selected-" },
        { "remove for trigger", remove(false, kElemType_Trigger, 31), "remove delayed actions for trigger",
            "remove delayed actions for trigger \"Motion\"" },
        { "remove: variable type", remove(false, kElemType_Variable, 40),
            "remove delayed of unhandled elem type", "remove delayed of unhandled elem type" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto action = c.make();
        EXPECT_EQ(action->Describe(false), c.shortText);
        EXPECT_EQ(action->Describe(true), c.detailed);
        CActionWrapper wrapper;
        // The wrapper gets only the saved XML, so an equal description shows that everything the
        // text depends on was both written and read.
        wrapper.LoadXml(action->SaveXml());
        EXPECT_EQ(wrapper.Describe(true), c.detailed) << "the same after a trip through XML";
    }
}

TEST_F(GroupPluginActionsDescribe, FailuresAreLoggedNotThrown)
{
    auto enable = Make<CActionEnableDisable>();
    // A new action targets the device type, and no device 99 was added, so the name lookup fails.
    // The description must turn that failure into its fixed text.
    enable->SetTargetID(99);
    {
        // The inner block ends this recorder before the next one is created, so the later check
        // cannot be met by a line logged here.
        CLogRecorder log;
        EXPECT_EQ(enable->Describe(true), "error calculating");
        EXPECT_TRUE(Logged(log, "error calculating action description"))
            << ::testing::PrintToString(LogLines(log));
    }

    // From here on any name lookup fails, even for IDs that would otherwise be valid, which
    // separates the texts that need a name from those that do not.
    DropDatabase();
    auto group = Make<CActionExecuteGroup>();
    group->SetActionGroupID(5);
    auto remove = Make<CActionRemoveDelayedActions>();
    // Setting an ID also switches TargetAll off. Without that, the action would describe itself as
    // removing all delayed actions and would need no name.
    remove->SetTargetID(11);
    CLogRecorder log;
    EXPECT_EQ(group->Describe(true), "error calculating");
    EXPECT_EQ(remove->Describe(true), "error calculating");
    EXPECT_TRUE(Logged(log, "error calculating action description"));
    // Texts that need no name do not need the database either.
    EXPECT_EQ(group->Describe(false), "execute action group");
    EXPECT_EQ(remove->Describe(false), "remove delayed actions for device");
}

// A target type read from XML picks its words from a table; a type outside it
// gives the unhandled text, and no name is looked up for it (the database
// refuses element types it does not know).
TEST_F(GroupPluginActionsDescribe, TargetTypesOutsideTheTable)
{
    // With the database gone, a name lookup for these types would show up as the error text and a
    // log line, so getting the plain unhandled text shows that none was tried.
    DropDatabase();
    // The table covers 1 to 3, device, schedule and trigger. The values 0 and 4 lie directly
    // beside it and catch an index that is off by one, while 65535 lies far beyond it.
    for (const char* type : { "0", "4", "6", "65535" }) {
        SCOPED_TRACE(type);
        CActionWrapper enable;
        enable.LoadXml(Parse(Action(
            Int("Class", "200") + Bool("DoEnable", true) + Int("TargetID", "12") + Int("TargetType", type))));
        CActionWrapper remove;
        remove.LoadXml(Parse(Action(Int("Class", "202") + Bool("TargetAll", false) + Int("TargetID", "12")
            + Int("TargetType", type))));
        CLogRecorder log;
        for (bool detailed : { false, true }) {
            EXPECT_EQ(enable.Describe(detailed), "enable of unhandled elem type");
            EXPECT_EQ(remove.Describe(detailed), "remove delayed of unhandled elem type");
        }
        EXPECT_TRUE(log.lines.empty()) << ::testing::PrintToString(LogLines(log));
    }
}

// ---- class changes, copies --------------------------------------------------------------------------

TEST(GroupPluginActionsClass, ChangeKeepsCommonFieldsAndDefaultsOwnFields)
{
    // A source whose own fields are far from every default.
    CActionWrapper wrapper(CActionBase::kClass_Plugin);
    // The wrapper owns the action, and SetClass has to put a new object in place to change its
    // type. This pointer is therefore used only up to the next SetClass, and later steps fetch the
    // action again.
    CActionPlugin* source = wrapper.AsPlugin();
    SetCommonFields(*source);
    // The plugin comes first: changing it clears the device and prunes the old plugin's settings,
    // and SetProps files its values under the identifier held at that moment. The false passed
    // with the device means no pruning.
    source->SetPluginID(kPlugin);
    source->SetTypeIdAndLabel("sendAlert", "Send Alert");
    source->SetDeviceID(9, false);
    source->SetProps(Settings({ { "address", "12" } }));

    wrapper.SetClass(CActionBase::kClass_ExecuteGroup);
    ExpectCommonFields(*wrapper.GetAction());
    EXPECT_EQ(wrapper.AsExecuteGroup()->GetActionGroupID(), 0u);
    // Each class gets values that differ from its defaults before the next change. The 5 set here
    // would show as a target ID of 5 in the enable/disable action if a class's own fields leaked
    // through.
    wrapper.AsExecuteGroup()->SetActionGroupID(5);

    wrapper.SetClass(CActionBase::kClass_EnableDisable);
    ExpectCommonFields(*wrapper.GetAction());
    EXPECT_EQ(wrapper.AsEnableDisable()->GetTargetID(), 0u);
    EXPECT_EQ(wrapper.AsEnableDisable()->GetTargetType(), kElemType_Device);
    EXPECT_FALSE(wrapper.AsEnableDisable()->GetDoEnable());
    wrapper.AsEnableDisable()->SetTargetID(5);
    wrapper.AsEnableDisable()->SetDoEnable(true);

    wrapper.SetClass(CActionBase::kClass_RemoveDelayed);
    ExpectCommonFields(*wrapper.GetAction());
    EXPECT_TRUE(wrapper.AsRemoveDelayedActions()->GetTargetAll());
    EXPECT_EQ(wrapper.AsRemoveDelayedActions()->GetTargetID(), 0u);
    EXPECT_EQ(wrapper.AsRemoveDelayedActions()->GetTargetType(), kElemType_Device);
    wrapper.AsRemoveDelayedActions()->SetTargetID(8);

    wrapper.SetClass(CActionBase::kClass_ResetInterface);
    ExpectCommonFields(*wrapper.GetAction());
    EXPECT_EQ(typeid(*wrapper.GetAction()), typeid(CActionResetInterfaceConn));
    // This class is checked through its XML: a missing InterfaceType key shows that no type was
    // set, which a value of 0 could not show.
    EXPECT_FALSE(wrapper.SaveXml().HasKey("InterfaceType"));

    // The new identifiers differ from those of the first plugin action, so the old ones cannot
    // pass for the new. Label, device and meta properties start empty even though the chain began
    // with a filled plugin action.
    wrapper.SetClass(CActionBase::kClass_Plugin, kOtherPlugin, "other.type");
    ExpectCommonFields(*wrapper.GetAction());
    CActionPlugin* rebuilt = wrapper.AsPlugin();
    EXPECT_EQ(rebuilt->GetPluginID(), kOtherPlugin);
    EXPECT_EQ(rebuilt->GetTypeID(), "other.type");
    EXPECT_EQ(rebuilt->TypeLabel(), "");
    EXPECT_EQ(rebuilt->GetDeviceID(), 0u);
    EXPECT_TRUE(rebuilt->GetAllMetaProps().IsEmpty());
    EXPECT_EQ(rebuilt->GetClass(), CActionBase::kClass_Plugin);
}

TEST(GroupPluginActionsClass, PluginClassAlwaysRebuilds)
{
    CActionWrapper wrapper(CActionBase::kClass_None);
    wrapper.SetClass(CActionBase::kClass_Plugin, kPlugin, "sendAlert");
    wrapper.AsPlugin()->SetTypeIdAndLabel("sendAlert", "Send Alert");
    wrapper.AsPlugin()->SetDeviceID(4, false);
    wrapper.AsPlugin()->SetProps(Settings({ { "address", "12" } }));

    // Class and identifiers are the same as before, and still the label, device and properties are
    // lost. SetPluginID behaves differently: given the same plugin it changes nothing, so a caller
    // that wants to keep the settings must not go through SetClass.
    wrapper.SetClass(CActionBase::kClass_Plugin, kPlugin, "sendAlert");
    EXPECT_EQ(wrapper.AsPlugin()->TypeLabel(), "");
    EXPECT_EQ(wrapper.GetDeviceID(), 0u);
    EXPECT_TRUE(wrapper.AsPlugin()->GetAllMetaProps().IsEmpty());

    // The constructor of the configuration dialogs.
    CActionPlugin direct(CCString(kPlugin), CCString("sendAlert"), 31);
    // The constructor takes no label, so the label stays empty until SetTypeIdAndLabel is called.
    // The common fields start at their defaults, among them configured true and a delay of 900.
    EXPECT_EQ(direct.GetClass(), CActionBase::kClass_Plugin);
    EXPECT_EQ(direct.GetDeviceID(), 31u);
    EXPECT_TRUE(direct.GetConfigured());
    EXPECT_EQ(direct.GetDelayAmount(), 900u);
    EXPECT_EQ(direct.TypeLabel(), "");
}

TEST(GroupPluginActionsClass, CloneAndCopyFromCopyEveryField)
{
    // Each case needs three parts: an action with its own fields set, a second one of the same
    // class with other values to copy over, and a change that alters the saved text, so that
    // shared state between the two would be noticed.
    struct Case
    {
        const char* what;
        TMake configured;
        TMake fresh;
        std::function<void(CActionBase&)> change;
    };
    const Case cases[] = {
        { "execute group",
            [] {
                auto a = Make<CActionExecuteGroup>();
                a->SetActionGroupID(5);
                return a;
            },
            [] { return Make<CActionExecuteGroup>(); },
            [](CActionBase& a) { dynamic_cast<CActionExecuteGroup&>(a).SetActionGroupID(6); } },
        { "enable/disable",
            [] {
                auto a = Make<CActionEnableDisable>();
                a->SetTargetID(5);
                a->SetTargetType(kElemType_Schedule);
                a->SetDoEnable(true);
                return a;
            },
            [] { return Make<CActionEnableDisable>(); },
            [](CActionBase& a) { dynamic_cast<CActionEnableDisable&>(a).SetDoEnable(false); } },
        { "reset",
            [] {
                return Loaded(Action(Int("Class", "301") + Int("InterfaceType", "3")),
                    Make<CActionResetInterfaceConn>());
            },
            [] { return Make<CActionResetInterfaceConn>(); },
            [](CActionBase& a) {
                a.LoadXml(Parse(Action(Int("Class", "301") + Int("InterfaceType", "4"))));
            } },
        { "plugin",
            [] {
                auto a = std::make_shared<CActionPlugin>(CCString(kPlugin), CCString("sendAlert"), 3);
                a->SetTypeIdAndLabel("sendAlert", "Send Alert");
                a->SetProps(Settings({ { "address", "12" } }));
                return a;
            },
            [] { return MakePlugin(kOtherPlugin, "x"); },
            [](CActionBase& a) {
                a.SetProps(Settings({ { "address", "13" } }));
            } },
        { "remove delayed",
            [] {
                auto a = Make<CActionRemoveDelayedActions>();
                a->SetTargetID(5);
                a->SetTargetType(kElemType_Trigger);
                return a;
            },
            [] { return Make<CActionRemoveDelayedActions>(); },
            [](CActionBase& a) { dynamic_cast<CActionRemoveDelayedActions&>(a).SetTargetAll(true); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto original = c.configured();
        SetCommonFields(*original);
        // The saved text is the measure for all later comparisons, so a field that is written to
        // XML but forgotten in Clone or copyFrom makes the texts differ.
        const std::string text = Text(original->SaveXml());

        const auto clone = original->Clone();
        EXPECT_EQ(typeid(*clone), typeid(*original));
        EXPECT_EQ(Text(clone->SaveXml()), text);
        c.change(*clone);
        // Makes sure the change really altered the clone. Otherwise the next check, that the
        // original kept its text, would pass without proving anything.
        EXPECT_NE(Text(clone->SaveXml()), text);
        EXPECT_EQ(Text(original->SaveXml()), text) << "the clone is independent";

        const auto copy = c.fresh();
        copy->copyFrom(original.get());
        EXPECT_EQ(Text(copy->SaveXml()), text);
        c.change(*copy);
        EXPECT_EQ(Text(original->SaveXml()), text) << "the copy is independent";

        // The copy was changed two steps earlier, so its text must still differ from the
        // original's. A copyFrom that cleared its fields before reading the source would lose data
        // here, since both are the same object.
        copy->copyFrom(copy.get());
        EXPECT_NE(Text(copy->SaveXml()), text) << "copying from itself changes nothing";

        auto nullError = ErrorOf([&] { copy->copyFrom(nullptr); });
        ASSERT_TRUE(nullError);
        EXPECT_EQ(nullError->GetKind(), kUnexpectedNullError);
        EXPECT_EQ(nullError->GetMessage(), "copyFrom has NULL source");
    }
}

TEST(GroupPluginActionsClass, CopyFromAnotherClassChangesNothing)
{
    // Five classes paired with each other give 5 times 4, or 20, ordered pairs once a class paired
    // with itself is skipped. Both directions are tested because the check runs in the target's
    // own copyFrom.
    const std::vector<TMake> makers = {
        [] { return Make<CActionExecuteGroup>(); },
        [] { return Make<CActionEnableDisable>(); },
        [] { return Make<CActionResetInterfaceConn>(); },
        [] { return MakePlugin(); },
        [] { return Make<CActionRemoveDelayedActions>(); },
    };
    for (std::size_t i = 0; i < makers.size(); ++i) {
        for (std::size_t j = 0; j < makers.size(); ++j) {
            if (i == j)
                continue;
            SCOPED_TRACE(std::to_string(i) + " from " + std::to_string(j));
            const auto target = makers[i]();
            const auto source = makers[j]();
            // With other common fields in the source, a copy that took over the shared part before
            // checking the type would change the target's text and fail the last check.
            SetCommonFields(*source);
            const std::string before = Text(target->SaveXml());
            auto error = ErrorOf([&] { target->copyFrom(source.get()); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
            EXPECT_EQ(error->GetMessage(),
                "copyFrom source and destination type mismatch (object may have changed classes)");
            EXPECT_EQ(Text(target->SaveXml()), before);
        }
    }
    // The plain base is another class too.
    const auto group = Make<CActionExecuteGroup>();
    // This base object carries the same class number as the group action, 100, and is still
    // refused. The check must therefore look at the object's real type, because a plain base has
    // no group ID to copy.
    CActionBase plain(CActionBase::kClass_ExecuteGroup);
    EXPECT_TRUE(ErrorOf([&] { group->copyFrom(&plain); }));
}

TEST(GroupPluginActionsClass, PluginUnshareMakesMetaPropertiesPrivate)
{
    auto original = MakePlugin();
    original->SetProps(Settings({ { "address", "12" } }));
    const auto clone = std::static_pointer_cast<CActionPlugin>(original->Clone());
    // A clone at first shares the stored entry with the original, which the use count above 1
    // shows. Unshare gives the clone its own, bringing the count to 1, and the values must survive
    // that.
    EXPECT_GT(clone->GetAllMetaProps().Get(kPlugin).GetUseCount(), 1u);
    clone->Unshare();
    EXPECT_EQ(clone->GetAllMetaProps().Get(kPlugin).GetUseCount(), 1u);
    EXPECT_EQ(clone->GetMetaProps(kPlugin).GetValue("address"), "12");
}

// ---- identifiers and properties
// ----------------------------------------------------------------------------

TEST(GroupPluginActionsIds, TypeIdentifiersWrittenAndParsed)
{
    struct Case
    {
        int classId;
        const char* typeId;
        // Holding a reference is fine here, because the type_info objects that typeid refers to
        // live until the program ends.
        const std::type_info& type;
    };
    const Case cases[] = {
        { CActionBase::kClass_ExecuteGroup, "orvane.ExecuteGroupAction", typeid(CActionExecuteGroup) },
        { CActionBase::kClass_EnableDisable, "orvane.EnableDisableAction", typeid(CActionEnableDisable) },
        { CActionBase::kClass_ResetInterface, "orvane.ResetInterfaceAction",
            typeid(CActionResetInterfaceConn) },
        { CActionBase::kClass_RemoveDelayed, "orvane.RemoveDelayedAction",
            typeid(CActionRemoveDelayedActions) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        CActionWrapper built(c.classId);
        // The four built-in classes report the same plugin identifier, so only the type identifier
        // tells them apart. The parser must find the class from that and build the matching type,
        // which the lines below check.
        EXPECT_EQ(built.GetPluginID(), kPluginIdActionCollection);
        EXPECT_EQ(built.GetTypeID(), c.typeId);

        CActionWrapper parsed;
        parsed.SetClassFromTypeId(built.GetPluginID(), built.GetTypeID());
        EXPECT_EQ(parsed.GetClass(), c.classId);
        EXPECT_EQ(typeid(*parsed.GetAction()), c.type);
    }

    // A plugin's own identifiers, also through the parser, which keeps them.
    CActionWrapper plugin;
    // The type identifier starts with the plugin's own name. It is kept whole and not shortened to
    // sendAlert, so callers get back exactly what they passed in.
    plugin.SetClassFromTypeId(kPlugin, "com.example.alerts.sendAlert");
    ASSERT_EQ(plugin.GetClass(), CActionBase::kClass_Plugin);
    EXPECT_EQ(plugin.GetPluginID(), kPlugin);
    EXPECT_EQ(plugin.GetTypeID(), "com.example.alerts.sendAlert");
    EXPECT_EQ(plugin.AsPlugin()->PluginID(), kPlugin);

    // And after a trip through XML.
    CActionWrapper read;
    read.LoadXml(plugin.SaveXml());
    EXPECT_EQ(read.GetPluginID(), kPlugin);
    EXPECT_EQ(read.GetTypeID(), "com.example.alerts.sendAlert");
}

TEST(GroupPluginActionsIds, PluginPropsAreTheMetaPropertiesOfItsPlugin)
{
    CActionWrapper wrapper;
    wrapper.SetClass(CActionBase::kClass_Plugin, kPlugin, "sendAlert");
    CActionPlugin* plugin = wrapper.AsPlugin();
    // An entry for another plugin is present from the start, yet GetProps is expected to be empty:
    // it shows only the entry of the action's own plugin.
    plugin->SetMetaProps(kOtherPlugin, Settings({ { "zone", "3" } }));

    EXPECT_TRUE(wrapper.GetProps().IsEmpty());
    wrapper.SetProps(Settings({ { "address", "12" }, { "level", "4" } }));
    CXmlDict props = wrapper.GetProps();
    EXPECT_EQ(props.GetValue("address"), "12");
    EXPECT_EQ(props.GetValue("level"), "4");
    EXPECT_EQ(plugin->GetMetaProps(kPlugin).GetName(), kPlugin) << "stored under the plugin's name";

    // A copy: changing it does not reach the action.
    props["address"].SetString("99");
    EXPECT_EQ(wrapper.GetProps().GetValue("address"), "12");

    // New props replace, empty props remove; other plugins' entries stay.
    wrapper.SetProps(Settings({ { "level", "5" } }));
    EXPECT_FALSE(wrapper.GetProps().HasKey("address"));
    wrapper.SetProps(CXmlDict(CCString("ActionProps")));
    EXPECT_FALSE(plugin->GetAllMetaProps().HasKey(kPlugin));
    EXPECT_EQ(plugin->GetMetaProps(kOtherPlugin).GetValue("zone"), "3");
    EXPECT_TRUE(plugin->GetMetaProps("com.example.absent").IsEmpty());

    // The other classes have no properties of this kind.
    CActionWrapper group(CActionBase::kClass_ExecuteGroup);
    // The name and the emptiness are both checked, so callers can ask any action for its
    // properties without first testing its class.
    EXPECT_EQ(group.GetProps().GetName(), "ActionProps");
    EXPECT_TRUE(group.GetProps().IsEmpty());
}

TEST(GroupPluginActionsIds, EmptyMetaKeysRefused)
{
    // The type identifier is set but the plugin identifier is empty, so GetProps and SetProps pass
    // an empty key on. That is why their errors carry the messages of GetMetaProps and
    // SetMetaProps.
    CActionPlugin plugin(CActionBase(0), CCString(), CCString("sendAlert"));
    struct Case
    {
        const char* what;
        std::function<void()> fn;
        const char* message;
    };
    const Case cases[] = {
        { "GetMetaProps", [&] { plugin.GetMetaProps(""); }, "null metaKey passed to GetMetaProps" },
        { "SetMetaProps",
            [&] {
                plugin.SetMetaProps("", Settings({ { "a", "b" } }));
            },
            "null metaKey passed to SetMetaProps" },
        { "GetProps without plugin", [&] { plugin.GetProps(); }, "null metaKey passed to GetMetaProps" },
        { "SetProps without plugin",
            [&] {
                plugin.SetProps(Settings({ { "a", "b" } }));
            },
            "null metaKey passed to SetMetaProps" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = ErrorOf(c.fn);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kUnexpectedNullError);
        EXPECT_EQ(error->GetMessage(), c.message);
    }
    // The refused calls must not leave an entry behind under an empty key, so the check for the
    // key has to come before anything is stored.
    EXPECT_TRUE(plugin.GetAllMetaProps().IsEmpty());
}

// ---- plugin action changes -------------------------------------------------------------------------------

TEST(GroupPluginActionsPlugin, TypeOrLabelChangeDropsTheDescription)
{
    auto plugin = MakePlugin();
    plugin->SetTypeIdAndLabel("sendAlert", "Send Alert");
    // The label is already set at this point, so the description stays. The other plugin gets a
    // description too, to show that only the action's own entry is touched.
    plugin->SetProps(Settings({ { "description", "Alert Phone" }, { "address", "12" } }));
    plugin->SetMetaProps(kOtherPlugin, Settings({ { "description", "theirs" } }));

    plugin->SetTypeIdAndLabel("sendAlert", "Send Alert");
    EXPECT_EQ(plugin->GetProps().GetValue("description"), "Alert Phone") << "nothing changed";

    // Only the label differs, and that is enough: a description made for the old label no longer
    // fits. The address next to it is kept.
    plugin->SetTypeIdAndLabel("sendAlert", "Alert");
    EXPECT_FALSE(plugin->GetProps().HasKey("description"));
    EXPECT_EQ(plugin->GetProps().GetValue("address"), "12");
    EXPECT_EQ(plugin->GetMetaProps(kOtherPlugin).GetValue("description"), "theirs");
    EXPECT_EQ(plugin->TypeLabel(), "Alert");

    // Only a description: the plugin's entry goes with it.
    plugin->SetProps(Settings({ { "description", "Alert Phone" } }));
    // This time only the type changes. Removing the description leaves nothing in the plugin's
    // entry, so the entry itself is removed and no empty dictionary reaches the XML.
    plugin->SetTypeIdAndLabel("sendText", "Alert");
    EXPECT_EQ(plugin->GetTypeID(), "sendText");
    EXPECT_FALSE(plugin->GetAllMetaProps().HasKey(kPlugin));
}

TEST(GroupPluginActionsPlugin, PluginChangePrunesAndClearsTheDevice)
{
    auto plugin = std::make_shared<CActionPlugin>(CCString(kPlugin), CCString("sendAlert"), 7);
    plugin->SetProps(Settings({ { "address", "12" } }));
    // A third plugin's entry separates pruning the old plugin from clearing everything: after the
    // change the first plugin's entry must be gone and this one still there.
    plugin->SetMetaProps("com.example.third", Settings({ { "zone", "3" } }));

    plugin->SetPluginID(kPlugin);
    EXPECT_EQ(plugin->GetDeviceID(), 7u) << "the same plugin changes nothing";
    EXPECT_EQ(plugin->GetProps().GetValue("address"), "12");

    // The device belonged to the old plugin, so it is cleared from 7 to 0 together with that
    // plugin's settings.
    plugin->SetPluginID(kOtherPlugin);
    EXPECT_EQ(plugin->PluginID(), kOtherPlugin);
    EXPECT_EQ(plugin->GetDeviceID(), 0u);
    EXPECT_FALSE(plugin->GetAllMetaProps().HasKey(kPlugin));
    EXPECT_EQ(plugin->GetMetaProps("com.example.third").GetValue("zone"), "3");
}

TEST(GroupPluginActionsPlugin, DevicePruning)
{
    auto plugin = std::make_shared<CActionPlugin>(CCString(kPlugin), CCString("sendAlert"), 7);
    plugin->SetProps(Settings({ { "address", "12" } }));

    // Pruning is asked for, but the device is already 7, so the address survives. Writing the same
    // device again must not cost the user the settings.
    plugin->SetDeviceID(7, true);
    EXPECT_EQ(plugin->GetProps().GetValue("address"), "12") << "the same device changes nothing";
    plugin->SetDeviceID(8, false);
    EXPECT_EQ(plugin->GetDeviceID(), 8u);
    EXPECT_EQ(plugin->GetProps().GetValue("address"), "12") << "no pruning asked for";
    // Settings are dropped only when the device really changes and the flag is true. The step from
    // 7 to 8 above changed the device with the flag false and kept them.
    plugin->SetDeviceID(9, true);
    EXPECT_EQ(plugin->GetDeviceID(), 9u);
    EXPECT_TRUE(plugin->GetProps().IsEmpty());
    plugin->SetDeviceID(10, true);
    EXPECT_EQ(plugin->GetDeviceID(), 10u) << "nothing left to prune";
}

// Without a plugin there are no settings of its own to prune: the device
// changes and nothing throws halfway through.
TEST(GroupPluginActionsPlugin, PruningWithoutPluginOnlyChangesTheDevice)
{
    CActionPlugin plugin(CActionBase(0), CCString(), CCString("sendAlert"));
    plugin.SetMetaProps(kOtherPlugin, Settings({ { "zone", "3" } }));

    // GetProps throws for an action without a plugin, so pruning has to skip the lookup when the
    // identifier is empty. The device must still become 5 and the other plugin's entry must stay.
    EXPECT_FALSE(ErrorOf([&] { plugin.SetDeviceID(5, true); }));
    EXPECT_EQ(plugin.GetDeviceID(), 5u);
    EXPECT_EQ(plugin.GetMetaProps(kOtherPlugin).GetValue("zone"), "3");

    CActionWrapper wrapper;
    // The class is chosen without identifiers, so the wrapper holds a plugin action with no plugin
    // yet. Setting a device with pruning has to work in that state too.
    wrapper.SetClass(CActionBase::kClass_Plugin);
    EXPECT_FALSE(ErrorOf([&] { wrapper.SetDeviceID(6, true); }));
    EXPECT_EQ(wrapper.GetDeviceID(), 6u);

    // Leaving a plugin for none prunes the old one and clears the device.
    auto leaving = std::make_shared<CActionPlugin>(CCString(kPlugin), CCString("sendAlert"), 7);
    leaving->SetProps(Settings({ { "address", "12" } }));
    // The entry to prune is found by the old identifier, so it must be used before it is
    // overwritten with the empty one.
    EXPECT_FALSE(ErrorOf([&] { leaving->SetPluginID(""); }));
    EXPECT_EQ(leaving->PluginID(), "");
    EXPECT_EQ(leaving->GetDeviceID(), 0u);
    EXPECT_TRUE(leaving->GetAllMetaProps().IsEmpty());
}

// ---- remove-delayed targets
// ---------------------------------------------------------------------------------

TEST(GroupPluginActionsRemoveDelayed, TargetSettersKeepAllAndIdConsistent)
{
    CActionRemoveDelayedActions remove(CActionBase(0));
    // Passing 0 must not switch TargetAll off, or an action meant for every delayed action would
    // turn into one with no target. The 12 set next does switch it off.
    remove.SetTargetID(0);
    EXPECT_TRUE(remove.GetTargetAll()) << "0 is no target";
    remove.SetTargetID(12);
    EXPECT_FALSE(remove.GetTargetAll());
    EXPECT_EQ(remove.GetTargetID(), 12u);
    // TargetAll is already false, so the ID of 12 must stay. Only switching to true drops it, back
    // to 0.
    remove.SetTargetAll(false);
    EXPECT_EQ(remove.GetTargetID(), 12u);
    remove.SetTargetAll(true);
    EXPECT_EQ(remove.GetTargetID(), 0u);
    // After switching to all, no trace of the earlier target remains: the text is the same as that
    // of a new action, without TargetID and TargetType.
    EXPECT_EQ(
        Text(remove.SaveXml()), Action(Int("Class", "202") + Int("ObjVers", "14") + Bool("TargetAll", true)));
}
