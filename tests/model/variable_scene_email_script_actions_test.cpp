// The variable, scene, e-mail and script actions: their XML, descriptions,
// class changes and copies, what the server sends kept as it came (e-mail
// header fields, script links, out-of-table sub-actions) and the setters'
// guards on what the user types.

#include "model/actions/ActionWrapper.h"
#include "model/actions/VariableSceneEmailScriptActions.h"

#include "client/ElemTypes.h"
#include "foundation/FileRef.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/model/support/FakeDatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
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
using elemtest::Text;

namespace {

using TMake = std::function<std::shared_ptr<CActionBase>()>;

// The same form is used for input and for expected output. As whole texts are compared, the inner
// keys of an expected action must be in the byte order of the writer.
std::string Action(const std::string& inner)
{
    return "<Action type=\"dict\">" + inner + "</Action>";
}

template <typename T> std::shared_ptr<T> Make()
{
    // The action is built through the constructor that takes another action as its source. The
    // plain source has no class and nothing set, so the new object holds the defaults of T.
    return std::make_shared<T>(CActionBase(CActionBase::kClass_None));
}

template <typename T> std::shared_ptr<T> Loaded(const std::string& text)
{
    // Loading starts from an object with default values, so a key that the load leaves alone shows
    // the default afterwards. The text must carry the "Class" number of T, or LoadXml throws.
    auto action = Make<T>();
    action->LoadXml(Parse(text));
    return action;
}

std::vector<std::string> ErrorLines(const CLogRecorder& log)
{
    // The type recorded with each line is dropped and the order is kept, so a whole vector can be
    // compared with the expected messages.
    std::vector<std::string> lines;
    for (const auto& line : log.lines)
        lines.push_back(line.second);
    return lines;
}

// Common fields that differ from every default.
void SetCommonFields(CActionBase& action)
{
    // WithCommon repeats these values in the expected text, so a change to one of them must be
    // made there too.
    action.SetSpeakText("Hello");
    action.SetConfigured(false);
    action.SetDelayAction(true);
    // False is the value that differs from the default here, as it is for SetConfigured above; for
    // the other two flags it is true.
    action.SetReplaceExistingDelayedAction(false);
    action.SetDelayAmount(60);
    action.SetAutoComplement(true);
    action.SetComplementCountdown(90);
}

// What SaveXml writes for the common fields of SetCommonFields around the
// class's own keys, which fall between them in byte order.
std::string WithCommon(const std::string& classId, const std::string& beforeObjVers,
    const std::string& beforeSpeak, const std::string& afterSpeak)
{
    // The class's own keys fall into three gaps. E-mail keys go between DelayAmount and ObjVers,
    // the scene's SendGroup keys and the script keys just before SpeakText, and the variable's Var
    // keys at the end. A key passed in the wrong gap makes the whole comparison fail.
    return Action(Bool("AutoComplement", true) + Int("Class", classId) + Int("ComplementCountdown", "90")
        + Bool("Configured", false) + Bool("DelayAction", true) + Int("DelayAmount", "60") + beforeObjVers
        + Int("ObjVers", "14") + Bool("ReplaceExistingDelayedAction", false) + beforeSpeak
        + Str("SpeakText", "Hello") + afterSpeak);
}

// A file in the private test home.
std::string MakeFile(const std::string& name)
{
    // HOME must be set before this runs, because a std::string cannot be built from a null
    // pointer.
    const std::string path = std::string(std::getenv("HOME")) + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete on disk by the time the path is returned.
    std::ofstream(path) << "print('hi')\n";
    return path;
}

// Every test leaves the process-wide scene names empty.
class SceneNamesClean : public elemtest::FakeDatabaseTest
{
protected:
    void TearDown() override
    {
        // The names are static state of the class and outlive the fixture. Without this call,
        // scene 12 would still be "Porch lights" in whichever test ran next in the process.
        CActionExecuteScene::ForgetSceneNames();
        // Overriding TearDown replaces the base version, so it has to be called here for the core
        // to be torn down.
        FakeDatabaseTest::TearDown();
    }
};

} // namespace

// ---- XML -------------------------------------------------------------------------------------------

TEST(VariableSceneEmailScriptXml, WrittenKeysAndRoundTrips)
{
    struct Case
    {
        const char* what;
        TMake make;
        std::string written;
    };
    // Common fields at their defaults are left out, so a new action writes Class, ObjVers and its
    // own keys. ObjVers is 14 throughout, and keys are in byte order, which puts the e-mail keys
    // before ObjVers and the others after it.
    const Case cases[] = {
        { "new modify variable", [] { return Make<CActionModifyVariable>(); },
            Action(Int("Class", "201") + Int("ObjVers", "14") + Int("VarAction", "0") + Int("VarID", "0")
                + Str("VarValue", "true")) },
        { "modify variable, empty value is still written",
            [] {
                auto a = Make<CActionModifyVariable>();
                a->SetVarID(42);
                a->SetVarAction(CActionModifyVariable::kVarAction_Decrement);
                // The default value is "true". If an empty value were left out instead of written,
                // the text would no longer state what the user set.
                a->SetVarValue("");
                return a;
            },
            Action(Int("Class", "201") + Int("ObjVers", "14") + Int("VarAction", "2") + Int("VarID", "42")
                + Str("VarValue", "")) },
        { "modify variable, negative action written as unsigned 16-bit",
            [] {
                auto a = Make<CActionModifyVariable>();
                // Just the low 16 bits are written: 65536 - 1 = 65535. Reading that number back
                // and writing it again gives the same text, so the round trip below still holds.
                a->SetVarAction(-1);
                return a;
            },
            Action(Int("Class", "201") + Int("ObjVers", "14") + Int("VarAction", "65535") + Int("VarID", "0")
                + Str("VarValue", "true")) },
        { "new scene", [] { return Make<CActionExecuteScene>(); },
            Action(Int("Class", "102") + Int("ObjVers", "14") + Int("SendGroupAction", "0")
                + Int("SendGroupNum", "1")) },
        { "scene",
            [] {
                auto a = Make<CActionExecuteScene>();
                a->SetSendGroupAction(CActionExecuteScene::kSceneAction_InstantOff);
                a->SetSendGroupNum(255);
                return a;
            },
            Action(Int("Class", "102") + Int("ObjVers", "14") + Int("SendGroupAction", "3")
                + Int("SendGroupNum", "255")) },
        { "new e-mail writes all three, empty", [] { return Make<CActionSendEmail>(); },
            Action(Int("Class", "300") + Str("EmailBody", "") + Str("EmailSubject", "") + Str("EmailTo", "")
                + Int("ObjVers", "14")) },
        { "e-mail, body keeps its lines",
            [] {
                auto a = Make<CActionSendEmail>();
                a->SetEmailTo("a@x.org");
                a->SetEmailSubject("Leak");
                // The line break is written as the character reference &#x0A;, and the read back
                // below must turn it into a line break again for the second text to match.
                a->SetEmailBody("Water\nin the cellar");
                return a;
            },
            Action(Int("Class", "300") + Str("EmailBody", "Water&#x0A;in the cellar")
                + Str("EmailSubject", "Leak") + Str("EmailTo", "a@x.org") + Int("ObjVers", "14")) },
        { "new script: embedded python, empty source", [] { return Make<CActionExecuteScript>(); },
            Action(Int("Class", "101") + Int("ObjVers", "14") + Str("ScriptSource", "")
                + Int("ScriptType", "0")) },
        { "linked script without a link writes only the flag",
            [] {
                // With the link flag set, the source and type are held in the object but not
                // written. As there is no link either, the flag is the one script key left.
                auto a = Make<CActionExecuteScript>();
                a->SetScriptUseLink(true);
                a->SetScriptSource("never written");
                a->SetScriptType(1);
                return a;
            },
            Action(Int("Class", "101") + Int("ObjVers", "14") + Bool("ScriptUseLink", true)) },
        { "linked script with a link",
            [] {
                // The link is brought in by a load, which needs no real file. ScriptLinkUIName is
                // read but not written, so it is absent from the expected text.
                auto a = Loaded<CActionExecuteScript>(
                    Action(Int("Class", "101") + Int("ObjVers", "14") + Str("ScriptLink2", "TWFu")
                        + Str("ScriptLinkUIName", "run.py") + Bool("ScriptUseLink", true)));
                return a;
            },
            Action(Int("Class", "101") + Int("ObjVers", "14") + Str("ScriptLink2", "TWFu")
                + Bool("ScriptUseLink", true)) },
        { "embedded script keeps no link",
            [] {
                // ScriptUseLink is missing, so the script counts as embedded. The link that was
                // read is then dropped on writing, and the source and type are written in its
                // place.
                auto a = Loaded<CActionExecuteScript>(Action(Int("Class", "101") + Int("ObjVers", "14")
                    + Str("ScriptLink2", "TWFu") + Str("ScriptSource", "tell app") + Int("ScriptType", "1")));
                return a;
            },
            Action(Int("Class", "101") + Int("ObjVers", "14") + Str("ScriptSource", "tell app")
                + Int("ScriptType", "1")) },
        { "common keys beside a variable's",
            [] {
                auto a = Make<CActionModifyVariable>();
                // Setting the common fields together with the defaults of the class checks that
                // both sets of keys are merged into one byte order, not written as two blocks.
                SetCommonFields(*a);
                return a;
            },
            WithCommon("201", "", "", Int("VarAction", "0") + Int("VarID", "0") + Str("VarValue", "true")) },
        { "common keys beside an e-mail's",
            [] {
                auto a = Make<CActionSendEmail>();
                SetCommonFields(*a);
                return a;
            },
            WithCommon("300", Str("EmailBody", "") + Str("EmailSubject", "") + Str("EmailTo", ""), "", "") },
    };
    for (const Case& c : cases) {
        const std::shared_ptr<CActionBase> action = c.make();
        EXPECT_EQ(Text(action->SaveXml()), c.written) << c.what;
        // SaveXml builds a dictionary while this path streams the action directly. Both must give
        // the same bytes.
        EXPECT_EQ(elemtest::Streamed(*action), c.written) << c.what;

        // Read back into a new object of the class through a wrapper, as a
        // list reads its steps, and written again unchanged.
        CActionWrapper wrapper;
        // The wrapper has no class yet and must take it from the "Class" key as it reads, so the
        // action it ends up holding is of the right type without help from the test.
        elemtest::ReadInto(wrapper, c.written);
        EXPECT_EQ(wrapper.GetClass(), action->GetClass()) << c.what;
        EXPECT_EQ(Text(wrapper.SaveXml()), c.written) << c.what;
    }
}

TEST(VariableSceneEmailScriptXml, MissingKeysReadAsEmpty)
{
    // Class is the one key given, so each value checked below comes from a missing key.
    const auto variable = Loaded<CActionModifyVariable>(Action(Int("Class", "201")));
    EXPECT_EQ(variable->GetVarID(), 0u);
    EXPECT_EQ(variable->GetVarAction(), 0);
    EXPECT_EQ(variable->VarValue(), ""); // not the default "true"

    auto scene = Make<CActionExecuteScene>();
    // Values other than the defaults are set first. The zeros expected after the load therefore
    // prove that a missing key overwrites the field. The group number becomes 0, although a new
    // scene has 1.
    scene->SetSendGroupAction(2);
    scene->SetSendGroupNum(9);
    scene->LoadXml(Parse(Action(Int("Class", "102"))));
    EXPECT_EQ(scene->GetSendGroupAction(), 0);
    EXPECT_EQ(scene->GetSendGroupNum(), 0u);

    auto email = Make<CActionSendEmail>();
    // The three fields are filled beforehand for the same reason: a load that skipped missing keys
    // would leave them standing.
    email->SetEmailTo("a@x.org");
    email->SetEmailSubject("s");
    email->SetEmailBody("b");
    email->LoadXml(Parse(Action(Int("Class", "300"))));
    EXPECT_EQ(email->EmailTo(), "");
    EXPECT_EQ(email->EmailSubject(), "");
    EXPECT_EQ(email->EmailBody(), "");

    // Values read are stored as they come, without the setter's list form.
    const auto raw = Loaded<CActionSendEmail>(Action(Int("Class", "300") + Str("EmailTo", " a@x;b@y,")));
    // SetEmailTo would have turned this into "a@x, b@y". A load bypasses that, so the server's
    // spacing and separators survive.
    EXPECT_EQ(raw->EmailTo(), " a@x;b@y,");

    const auto wide = Loaded<CActionModifyVariable>(
        Action(Int("Class", "201") + Int("VarAction", "-7") + Int("VarID", "18446744073709551615")));
    // The action is read as a signed number. The ID checked next is the largest unsigned 64-bit
    // value, 2^64 - 1, and would turn up changed if it passed through a narrower or signed type.
    EXPECT_EQ(wide->GetVarAction(), -7);
    EXPECT_EQ(wide->GetVarID(), 18446744073709551615u);
}

TEST(VariableSceneEmailScriptXml, ScriptReadingRules)
{
    struct Case
    {
        const char* what;
        std::string inner;
        bool useLink;
        std::int32_t type;
        const char* source;
        const char* uiName;
    };
    // The object starts linked, AppleScript, with source "old" and display name "old.py".
    const Case cases[] = {
        { "before version 10 always AppleScript", Int("ObjVers", "9") + Int("ScriptType", "0"), true, 1,
            "old", "" },
        { "no version counts as 0", Int("ScriptType", "0"), true, 1, "old", "" },
        { "version 14 reads the type", Int("ObjVers", "14") + Int("ScriptType", "0"), true, 0, "old", "" },
        { "absent type stays", Int("ObjVers", "14"), true, 1, "old", "" },
        { "absent flag and source stay, display name always read",
            Int("ObjVers", "14") + Str("ScriptLinkUIName", "new.py"), true, 1, "old", "new.py" },
        { "present keys are read",
            Int("ObjVers", "14") + Str("ScriptSource", "") + Bool("ScriptUseLink", false)
                + Int("ScriptType", "7"),
            false, 7, "", "" },
    };
    // Scripts differ from the other actions in that an absent flag, source or type leaves the
    // field alone. The display name is the exception: it becomes empty when absent. Below ObjVers
    // 10 the type in the text has no effect, so version 9 with ScriptType 0 still ends as 1.
    for (const Case& c : cases) {
        // This first load brings in the starting state, including the display name.
        auto script = Loaded<CActionExecuteScript>(
            Action(Int("Class", "101") + Int("ObjVers", "14") + Str("ScriptLinkUIName", "old.py")
                + Str("ScriptSource", "old") + Bool("ScriptUseLink", true) + Int("ScriptType", "1")));
        // The second load goes onto the same object, which actions allow. What was there before
        // decides the outcome for the absent keys.
        script->LoadXml(Parse(Action(Int("Class", "101") + c.inner)));
        EXPECT_EQ(script->GetScriptUseLink(), c.useLink) << c.what;
        EXPECT_EQ(script->GetScriptType(), c.type) << c.what;
        EXPECT_EQ(script->ScriptSource(), c.source) << c.what;
        EXPECT_EQ(script->GetScriptLinkUIName(), c.uiName) << c.what;
    }
}

TEST(VariableSceneEmailScriptXml, TypeIdentifiers)
{
    const struct
    {
        int classId;
        const char* typeId;
    } cases[] = {
        { 201, "orvane.ModifyVariableAction" },
        { 102, "orvane.ExecuteSceneAction" },
        { 300, "orvane.SendEmailAction" },
        { 101, "orvane.ExecuteScriptAction" },
    };
    for (const auto& c : cases) {
        // A wrapper made from a class number already holds an action of that class, so the
        // identifiers can be asked for without loading anything.
        CActionWrapper wrapper(c.classId);
        EXPECT_EQ(wrapper.GetTypeID(), c.typeId);
        // The plug-in ID is the same for the four classes, so the type identifier alone tells them
        // apart.
        EXPECT_EQ(wrapper.GetPluginID(), "com.halvernsystems.orvaneplugin.ActionCollection");
        EXPECT_EQ(wrapper.GetDeviceID(), 0u);
        EXPECT_TRUE(wrapper.GetProps().IsEmpty());

        CActionWrapper parsed;
        // This is the way back from identifier to class number. Together with the checks above it
        // shows that the two mappings agree for each pair.
        parsed.SetClassFromTypeId("com.halvernsystems.orvaneplugin.ActionCollection", c.typeId);
        EXPECT_EQ(parsed.GetClass(), c.classId) << c.typeId;
    }
}

// ---- descriptions ------------------------------------------------------------------------------------

TEST_F(SceneNamesClean, Descriptions)
{
    // ID 7 is used for a variable and for a device. The description must look it up by element
    // type as well, or it could show the device's name.
    db->Add(kElemType_Variable, 7, "Counter");
    db->Add(kElemType_Device, 7, "Not a variable");
    CActionExecuteScene::RememberSceneName(12, "Porch lights");

    // The outer lambda returns a maker that runs later, in the loop, when these parameters are
    // gone. It therefore captures by value. The captured char pointers stay valid because they
    // point at string literals.
    const auto variable = [](std::int32_t verb, std::uint64_t id, const char* value) {
        return [=] {
            auto a = Make<CActionModifyVariable>();
            a->SetVarAction(verb);
            a->SetVarID(id);
            a->SetVarValue(value);
            return std::static_pointer_cast<CActionBase>(a);
        };
    };
    // The scene number is 16 bits wide here, while the action is signed, so that a negative action
    // such as -1 can be tried.
    const auto scene = [](std::uint16_t num, std::int32_t act) {
        return [=] {
            auto a = Make<CActionExecuteScene>();
            a->SetSendGroupNum(num);
            a->SetSendGroupAction(act);
            return std::static_pointer_cast<CActionBase>(a);
        };
    };
    const auto email = [](const char* to, const char* subject) {
        return [=] {
            auto a = Make<CActionSendEmail>();
            a->SetEmailTo(to);
            a->SetEmailSubject(subject);
            // The body is set so that a description which included it would fail the comparison.
            a->SetEmailBody("not shown");
            return std::static_pointer_cast<CActionBase>(a);
        };
    };
    const auto embedded = [](std::int32_t type, const char* source) {
        return [=] {
            auto a = Make<CActionExecuteScript>();
            a->SetScriptType(type);
            a->SetScriptSource(source);
            return std::static_pointer_cast<CActionBase>(a);
        };
    };
    // The display name is given through a load because no file is chosen here. The embedded source
    // comes along to show that a linked script's description ignores it.
    const auto linked = [](const char* uiName) {
        return [=] {
            return std::static_pointer_cast<CActionBase>(Loaded<CActionExecuteScript>(
                Action(Int("Class", "101") + Int("ObjVers", "14") + Str("ScriptLinkUIName", uiName)
                    + Bool("ScriptUseLink", true) + Str("ScriptSource", "print(1)"))));
        };
    };

    const std::vector<std::string> none;
    // The verb matters just for the detailed description, so the short form of the same action
    // logs nothing.
    const std::vector<std::string> unknownVerb { "unknown modify variable action type" };
    struct Case
    {
        TMake make;
        bool detailed;
        std::string text;
        std::vector<std::string> errors;
    };
    // Verb 0 reads "set ... to", while 1 and 2 use "by". An unknown verb such as 7 gives "-error-"
    // with "by" and logs one line. An unknown scene action logs nothing and leaves a trailing
    // space. A script shows its first line, cut at a line feed or a carriage return, so "import
    // os\nprint(1)" becomes "import os...". The dots are added even when there was a single line,
    // as with "x...".
    const Case cases[] = {
        { [] { return Make<CActionModifyVariable>(); }, false, "modify variable", none },
        { [] { return Make<CActionModifyVariable>(); }, true, "set variable -no variabled selected- to true",
            none },
        { variable(0, 7, "on"), true, "set variable Counter to on", none },
        { variable(1, 7, ""), true, "increment variable Counter by -no value selected-", none },
        { variable(2, 7, "2"), true, "decrement variable Counter by 2", none },
        { variable(7, 7, "5"), true, "-error- Counter by 5", unknownVerb },
        { variable(-1, 0, "5"), true, "-error- -no variabled selected- by 5", unknownVerb },
        { variable(7, 7, "5"), false, "modify variable", none },
        // A variable missing from the cache has an empty name.
        { variable(0, 99, "x"), true, "set variable  to x", none },

        { scene(1, 0), false, "send scene 1 on", none },
        { scene(1, 1), true, "send scene 1 on to 100% (instant)", none },
        { scene(5, 2), true, "send scene 5 off", none },
        { scene(5, 3), true, "send scene 5 off (instant)", none },
        { scene(5, 9), true, "send scene 5 ", none },
        { scene(5, -1), false, "send scene 5 ", none },
        { scene(12, 0), true, "send scene 12 (Porch lights) on", none },
        { scene(12, 99), false, "send scene 12 (Porch lights) ", none },

        { email("a@x.org", "Hi"), false, "send email", none },
        { email("a@x.org;  b@y.org,", "Leak alarm"), true,
            "send email to a@x.org, b@y.org; subject \"Leak alarm\"", none },
        { email("a@x.org", ""), true, "send email to a@x.org; subject \"\"", none },
        { email("", "say \"hi\""), true, "send email to ; subject \"say \"hi\"\"", none },

        { embedded(0, "import os\nprint(1)\nprint(2)"), false, "execute embedded python script", none },
        { embedded(0, "import os\nprint(1)\nprint(2)"), true,
            "execute embedded python script \"import os...\"", none },
        { embedded(1, "tell app \"Mail\"\rend tell"), true,
            "execute embedded AppleScript \"tell app \"Mail\"...\"", none },
        { embedded(1, ""), true, "execute embedded AppleScript", none },
        { embedded(5, "x"), false, "execute embedded ", none },
        { embedded(5, "x"), true, "execute embedded  \"x...\"", none },
        { embedded(-3, ""), true, "execute embedded ", none },
        { linked("run.py"), false, "execute linked script", none },
        { linked("run.py"), true, "execute linked script file \"run.py\"", none },
        { linked(""), true, "execute linked script file \"\"", none },
    };
    for (const Case& c : cases) {
        // The action is made before the recorder exists, so the lines compared below come from
        // Describe and not from the setters or the load.
        const auto action = c.make();
        CLogRecorder log;
        EXPECT_EQ(action->Describe(c.detailed), c.text) << c.text;
        EXPECT_EQ(ErrorLines(log), c.errors) << c.text;
    }
}

TEST_F(SceneNamesClean, DescriptionsWithoutDatabase)
{
    // The name is remembered on purpose: it stays in the cache after the database is dropped, yet
    // the description must stop showing it.
    CActionExecuteScene::RememberSceneName(5, "Porch");
    auto variable = Make<CActionModifyVariable>();
    variable->SetVarID(7);
    auto scene = Make<CActionExecuteScene>();
    scene->SetSendGroupNum(5);
    scene->SetSendGroupAction(3);
    // This is the state with a database client. Without it, the shorter text further down could
    // also mean that the name was never found.
    ASSERT_EQ(scene->Describe(true), "send scene 5 (Porch) off (instant)");

    // From here on the core has no database client, so a variable's name cannot be looked up.
    DropDatabase();
    CLogRecorder log;
    // The failed lookup does not reach the caller as an exception. The whole description is
    // replaced by this text, and one line is logged.
    EXPECT_EQ(variable->Describe(true), "error calculating");
    EXPECT_EQ(ErrorLines(log), std::vector<std::string> { "error calculating action description" });
    // Not synchronised: the scene shows no name and needs no lookup.
    EXPECT_EQ(scene->Describe(true), "send scene 5 off (instant)");
    EXPECT_EQ(Make<CActionSendEmail>()->Describe(true), "send email to ; subject \"\"");
    // The count is still 1 from the variable, so describing the scene and the e-mail without a
    // database added nothing to the log.
    EXPECT_EQ(log.lines.size(), 1u);
}

// This database client cannot ask the server for names: a scene shows only
// the names remembered.
TEST_F(SceneNamesClean, SceneNameComesOnlyFromTheCache)
{
    auto scene = Make<CActionExecuteScene>();
    scene->SetSendGroupNum(3);
    CLogRecorder log;
    // Scene 3 has no remembered name yet. The description leaves the name out and logs nothing
    // about it, as the last check confirms.
    EXPECT_EQ(scene->Describe(false), "send scene 3 on");

    CActionExecuteScene::RememberSceneName(3, "Garden");
    EXPECT_EQ(scene->Describe(false), "send scene 3 (Garden) on");
    // Remembering an empty name has the effect of forgetting it: the description shows no empty
    // brackets.
    CActionExecuteScene::RememberSceneName(3, "");
    EXPECT_EQ(scene->Describe(false), "send scene 3 on");

    // The keys are "Name" followed by the scene number. The set mixes good entries with an empty
    // name, a key without a number, a number that is too large and an unrelated key.
    CXmlDict names("ControllerGroupNames");
    names["Name3"].SetString("Terrace");
    names["Name255"].SetString("All");
    names["Name2"].SetString("");
    names["NameX"].SetString("bad key");
    names["Name70000"].SetString("too large");
    names["Other"].SetString("ignored");
    // Scene 9 is remembered first and is not in the set. It must be gone afterwards, because the
    // set replaces the cache and is not merged into it.
    CActionExecuteScene::RememberSceneName(9, "replaced by the set");
    CActionExecuteScene::RememberSceneNames(names);
    EXPECT_EQ(CActionExecuteScene::KnownSceneName(3), "Terrace");
    EXPECT_EQ(CActionExecuteScene::KnownSceneName(255), "All");
    EXPECT_EQ(CActionExecuteScene::KnownSceneName(2), "");
    EXPECT_EQ(CActionExecuteScene::KnownSceneName(9), "");
    // 70000 does not fit in 16 bits and would wrap to 70000 - 65536 = 4464. Scene 4464 must have
    // no name, which shows that the key was skipped and not cut down.
    EXPECT_EQ(CActionExecuteScene::KnownSceneName(70000 & 0xFFFF), "");
    EXPECT_EQ(scene->Describe(true), "send scene 3 (Terrace) on");

    CActionExecuteScene::ForgetSceneNames();
    EXPECT_EQ(scene->Describe(true), "send scene 3 on");
    EXPECT_TRUE(log.lines.empty());
}

// ---- class changes and copies ------------------------------------------------------------------------

TEST(VariableSceneEmailScriptClasses, ClassChangeKeepsOnlyCommonFields)
{
    // A source of another class with fields of its own, and the common fields set.
    auto source = Make<CActionSendEmail>();
    // The common fields are set so that each class made from this source can be checked for having
    // taken them over.
    SetCommonFields(*source);
    source->SetEmailTo("a@x.org");
    // A second source is needed for the change to an e-mail action, since building one from the
    // first would be a copy within the same class.
    auto scriptSource = Make<CActionExecuteScript>();
    scriptSource->SetScriptType(1);
    scriptSource->SetScriptSource("tell");

    struct Case
    {
        std::shared_ptr<CActionBase> changed;
        int classId;
        std::string written;
    };
    // Each action is built from a source of another class. The first three carry the common fields
    // but have their own defaults, such as "true" for the variable's value. The script source has
    // no common fields set, so the e-mail made from it writes just its own three empty keys beside
    // Class and ObjVers.
    const Case cases[] = {
        { std::make_shared<CActionModifyVariable>(*source), 201,
            WithCommon("201", "", "", Int("VarAction", "0") + Int("VarID", "0") + Str("VarValue", "true")) },
        { std::make_shared<CActionExecuteScene>(*source), 102,
            WithCommon("102", "", Int("SendGroupAction", "0") + Int("SendGroupNum", "1"), "") },
        { std::make_shared<CActionExecuteScript>(*source), 101,
            WithCommon("101", "", Str("ScriptSource", "") + Int("ScriptType", "0"), "") },
        { std::make_shared<CActionSendEmail>(*scriptSource), 300,
            Action(Int("Class", "300") + Str("EmailBody", "") + Str("EmailSubject", "") + Str("EmailTo", "")
                + Int("ObjVers", "14")) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.changed->GetClass(), c.classId);
        EXPECT_EQ(Text(c.changed->SaveXml()), c.written) << c.classId;
    }
    EXPECT_EQ(source->EmailTo(), "a@x.org"); // the source is untouched
}

TEST(VariableSceneEmailScriptClasses, ClassChangeInPlace)
{
    // The calls below reach the action through the wrapper, since SetClass may put a different
    // object in its place.
    CActionWrapper wrapper(300);
    wrapper.GetAction()->SetSpeakText("Hello");
    wrapper.SetDelayAction(true);
    wrapper.AsSendEmail()->SetEmailSubject("Leak");

    // Rebuilding the action here would lose the subject, so asking for the present class has to
    // leave the object as it is.
    wrapper.SetClass(300); // the same class changes nothing
    EXPECT_EQ(wrapper.AsSendEmail()->EmailSubject(), "Leak");

    wrapper.SetClass(201);
    // This pointer refers to the action the wrapper holds now. It is not used after the next
    // SetClass, which replaces that action.
    CActionModifyVariable* variable = wrapper.AsModifyVariable();
    EXPECT_EQ(variable->VarValue(), "true");
    EXPECT_EQ(variable->SpeakText(), "Hello");
    EXPECT_TRUE(variable->GetDelayAction());
    // Asking for the wrong class throws instead of returning null, so callers can use the result
    // without a check. The message names both the class held and the class wanted.
    const auto wrongType = ErrorOf([&] { wrapper.AsSendEmail(); });
    ASSERT_TRUE(wrongType);
    EXPECT_EQ(wrongType->GetKind(), kElementWrongTypeError);
    EXPECT_EQ(wrongType->GetMessage(),
        "action class type ModifyVariableAction is not compatible with request for type SendEmailAction");

    // The ID is set to 3 so that its loss can be seen after the wrapper has gone from 201 through
    // 102 and 101 and back to 201. "Hello" has to survive the same three changes.
    variable->SetVarID(3);
    wrapper.SetClass(102);
    EXPECT_EQ(wrapper.AsExecuteScene()->GetSendGroupNum(), 1u);
    wrapper.SetClass(101);
    EXPECT_EQ(wrapper.AsExecuteScript()->GetScriptType(), 0);
    wrapper.SetClass(201);
    EXPECT_EQ(wrapper.AsModifyVariable()->GetVarID(), 0u); // own fields do not come back
    EXPECT_EQ(wrapper.AsModifyVariable()->SpeakText(), "Hello");
}

TEST(VariableSceneEmailScriptClasses, CloneAndCopyFrom)
{
    auto script = Loaded<CActionExecuteScript>(Action(Int("Class", "101") + Int("ObjVers", "14")
        + Str("ScriptLink2", "TWFu") + Str("ScriptLinkUIName", "run.py") + Bool("ScriptUseLink", true)));
    // While the script is linked, the source and type are not part of its XML. Comparing texts
    // would miss their loss, which is why they are checked directly after the loop.
    script->SetScriptSource("kept while linked");
    script->SetScriptType(1);
    SetCommonFields(*script);
    auto email = Make<CActionSendEmail>();
    SetCommonFields(*email);
    email->SetEmailTo("a@x.org");
    email->SetEmailSubject("s");
    email->SetEmailBody("b");
    auto variable = Make<CActionModifyVariable>();
    variable->SetVarID(5);
    variable->SetVarAction(1);
    variable->SetVarValue("2");
    auto scene = Make<CActionExecuteScene>();
    scene->SetSendGroupNum(40);
    scene->SetSendGroupAction(2);

    // One action of each class is held as a base pointer, so the loop goes through the virtual
    // Clone, copyFrom and SaveXml.
    const std::shared_ptr<CActionBase> originals[] = { script, email, variable, scene };
    for (const auto& original : originals) {
        const std::string text = Text(original->SaveXml());
        const std::shared_ptr<CActionBase> clone = original->Clone();
        // If Clone returned the object itself, the comparisons that follow would pass without
        // proving anything.
        ASSERT_NE(clone, original);
        // Dereferencing inside typeid gives the dynamic type, so a clone cut down to a base class
        // would fail here.
        EXPECT_TRUE(typeid(*clone) == typeid(*original));
        EXPECT_EQ(Text(clone->SaveXml()), text);

        // copyFrom onto a fresh object of the class gives the same action.
        const std::shared_ptr<CActionBase> target = CActionWrapper(original->GetClass()).GetAction();
        // The wrapper that made the target is already destroyed. The shared pointer keeps the
        // action alive on its own.
        target->copyFrom(original.get());
        EXPECT_EQ(Text(target->SaveXml()), text);
        // Copying an action onto itself must change nothing. An implementation that cleared the
        // target before reading the source would lose the fields here.
        target->copyFrom(target.get());
        EXPECT_EQ(Text(target->SaveXml()), text);
    }
    // Fields that are not written travel too.
    const auto scriptClone = std::static_pointer_cast<CActionExecuteScript>(script->Clone());
    EXPECT_EQ(scriptClone->GetScriptLinkUIName(), "run.py");
    EXPECT_EQ(scriptClone->ScriptSource(), "kept while linked");
    EXPECT_EQ(scriptClone->GetScriptType(), 1);
    auto scriptCopy = Make<CActionExecuteScript>();
    scriptCopy->copyFrom(script.get());
    EXPECT_EQ(scriptCopy->GetScriptLinkUIName(), "run.py");
    EXPECT_EQ(scriptCopy->ScriptSource(), "kept while linked");
    // Changing the clone afterwards shows that the two scripts do not share their source text.
    scriptClone->SetScriptSource("changed");
    EXPECT_EQ(script->ScriptSource(), "kept while linked");

    // Refused sources leave the target as it was.
    const std::string before = Text(email->SaveXml());
    const auto null = ErrorOf([&] { email->copyFrom(nullptr); });
    ASSERT_TRUE(null);
    EXPECT_EQ(null->GetKind(), kUnexpectedNullError);
    EXPECT_EQ(null->GetMessage(), "copyFrom has NULL source");
    // Both objects are actions, but of different classes. copyFrom does not carry over just the
    // common fields; it refuses. Changing class is the job of the constructors and of SetClass.
    const auto mismatch = ErrorOf([&] { email->copyFrom(variable.get()); });
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(mismatch->GetMessage(),
        "copyFrom source and destination type mismatch (object may have changed classes)");
    // A source without a class is refused too, although the constructors accept one, as Make
    // relies on.
    const CActionBase plain(CActionBase::kClass_None);
    EXPECT_TRUE(ErrorOf([&] { scene->copyFrom(&plain); }));
    EXPECT_EQ(Text(email->SaveXml()), before);
    EXPECT_EQ(scene->GetSendGroupNum(), 40u);
}

TEST(VariableSceneEmailScriptClasses, LoadRefusesAnotherClass)
{
    auto email = Make<CActionSendEmail>();
    email->SetEmailTo("a@x.org");
    const auto error = ErrorOf([&] { email->LoadXml(Parse(Action(Int("Class", "201")))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(), "class value mismatch when loading instance from XML");
    // A load of class 300 without EmailTo would have emptied this field. That it is unchanged
    // shows the class is checked before any field is read.
    EXPECT_EQ(email->EmailTo(), "a@x.org");

    // Legacy types choose these classes too.
    const struct
    {
        const char* type;
        int classId;
    } legacy[] = { { "3", 101 }, { "4", 201 }, { "9", 300 }, { "200", 102 } };
    // Old texts have an ActionType and no Class, and the wrapper must translate. For example, type
    // 3 at ObjVers 6 becomes class 101, and type 200 becomes class 102.
    for (const auto& c : legacy) {
        CActionWrapper wrapper;
        wrapper.LoadXml(Parse(Action(Int("ObjVers", "6") + Int("ActionType", c.type))));
        EXPECT_EQ(wrapper.GetClass(), c.classId) << c.type;
    }
}

// ---- e-mail header fields ----------------------------------------------------------------------------

TEST(SendEmailHeaders, SettersRefuseLineBreaks)
{
    auto email = Make<CActionSendEmail>();
    email->SetEmailTo("a@x.org");
    email->SetEmailSubject("Leak");

    // A line break would end the header and let the rest be taken as another one, as the Bcc texts
    // show. The list covers the pair, each character alone, a break at the very end and a text
    // that is nothing else.
    const char* const bad[] = { "b@y.org\r\nBcc: spy@z.org", "b@y.org\nBcc: spy@z.org", "b@y.org\r", "\n" };
    for (const char* text : bad) {
        const auto to = ErrorOf([&] { email->SetEmailTo(text); });
        ASSERT_TRUE(to) << text;
        EXPECT_EQ(to->GetKind(), kInvalidParameterError);
        EXPECT_EQ(to->GetMessage(), "e-mail recipients must not contain line breaks");
        const auto subject = ErrorOf([&] { email->SetEmailSubject(text); });
        ASSERT_TRUE(subject) << text;
        EXPECT_EQ(subject->GetKind(), kInvalidParameterError);
        EXPECT_EQ(subject->GetMessage(), "e-mail subject must not contain line breaks");
    }
    // After eight refused calls the values set at the start are still there, so the check comes
    // before the store.
    EXPECT_EQ(email->EmailTo(), "a@x.org");
    EXPECT_EQ(email->EmailSubject(), "Leak");
    email->SetEmailBody("line one\r\nline two"); // the body is no header
    EXPECT_EQ(email->EmailBody(), "line one\r\nline two");
}

TEST(SendEmailHeaders, RecipientListForm)
{
    const struct
    {
        const char* input;
        const char* stored;
    } cases[] = {
        { "a@x.org;  b@y.org,", "a@x.org, b@y.org" },
        { " a@x.org , ,;b@y.org", "a@x.org , b@y.org" }, // trailing spaces stay
        { "Ann Lee <a@x.org>", "Ann Lee <a@x.org>" },
        { ",;, ", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        auto email = Make<CActionSendEmail>();
        email->SetEmailTo(c.input);
        EXPECT_EQ(email->EmailTo(), c.stored) << c.input;
    }
}

// The server's values are its own: a load keeps them as they came, so that
// writing the action back (a replace) changes nothing the user did not.
TEST(SendEmailHeaders, ValuesFromServerAreWrittenBackAsTheyCame)
{
    // The dictionary is filled directly, so the raw line breaks reach LoadXml without depending on
    // how XML text would carry them.
    CXmlDict dict("Action");
    dict["Class"].SetUShort(300);
    dict["ObjVers"].SetUShort(14);
    dict["EmailTo"].SetString("a@x.org\r\nb@y.org");
    // Breaks stand at the start, in the middle and at the end, with a doubled carriage return, so
    // trimming or normalising of any of them would show.
    dict["EmailSubject"].SetString("\nLeak\r\r\nalarm\n");
    dict["EmailBody"].SetString("line one\r\nline two");

    auto email = Make<CActionSendEmail>();
    CLogRecorder log;
    email->LoadXml(dict);
    EXPECT_EQ(email->EmailTo(), "a@x.org\r\nb@y.org");
    EXPECT_EQ(email->EmailSubject(), "\nLeak\r\r\nalarm\n");
    // Line breaks from the server are not reported either: the load is silent as well as
    // unchanged.
    EXPECT_TRUE(log.lines.empty());

    const CXmlDict written = email->SaveXml();
    EXPECT_EQ(written.GetValue("EmailTo"), "a@x.org\r\nb@y.org");
    EXPECT_EQ(written.GetValue("EmailSubject"), "\nLeak\r\r\nalarm\n");
    EXPECT_EQ(written.GetValue("EmailBody"), "line one\r\nline two");
    // What the user types still may not hold line breaks.
    EXPECT_TRUE(ErrorOf([&] { email->SetEmailSubject("Leak\nBcc: spy@z.org"); }));
    // The refused setter leaves even a value with line breaks in place, though the setter itself
    // would not have accepted that value.
    EXPECT_EQ(email->EmailSubject(), "\nLeak\r\r\nalarm\n");
}

// ---- script links --------------------------------------------------------------------------------------

TEST(ScriptLinks, DecodeIsBoundedAndStrict)
{
    // The limit counts characters of the encoded text. Four characters hold three bytes, so the
    // longest link decodes to max / 4 * 3 bytes. The limit has to be a multiple of four for that
    // case to pass.
    const std::size_t max = CActionExecuteScript::kMaxScriptLinkLength;
    // One "=" leaves two bytes in the last group and two leave one, as "TWE=" and "TQ==" show. The
    // text with a zero byte is given its length, since the literal would otherwise end at that
    // byte. The last case adds four characters, not one, so that its length is still whole groups
    // and just the limit can refuse it.
    const struct
    {
        std::string text;
        bool ok;
        std::string bytes;
    } cases[] = {
        { "", true, "" },
        { "TWFu", true, "Man" },
        { "TWE=", true, "Ma" },
        { "TQ==", true, "M" },
        { "TQ=", false, "" }, // not whole groups
        { "T===", false, "" },
        { "TW=u", false, "" }, // letters after padding
        { "TWFu\n", false, "" },
        { "TW u", false, "" },
        { "TW-u", false, "" },
        { std::string("TW\0u", 4), false, "" },
        { std::string(max, 'A'), true, std::string(max / 4 * 3, '\0') },
        { std::string(max + 4, 'A'), false, "" },
    };
    for (const auto& c : cases) {
        // The vector starts with three bytes in it. The expected result of a refused text is
        // empty, so a failed decode must clear what the caller passed in.
        std::vector<std::uint8_t> bytes { 1, 2, 3 };
        EXPECT_EQ(CActionExecuteScript::DecodeScriptLink(c.text, bytes), c.ok) << c.text.size();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.text.size();
    }
}

// A link from the server is never looked into: whatever text it is, it is
// written back as it came, so that a replace keeps the server's link.
TEST(ScriptLinks, LinksFromServerAreWrittenBackAsTheyCame)
{
    const std::size_t max = CActionExecuteScript::kMaxScriptLinkLength;
    // The links are a good one, one longer than the decoder accepts, one that is not base64, and
    // one whose &#10; becomes a line break when the XML is read.
    const std::string links[] = { "TWFu", std::string(max + 4, 'Q'), "not base64!", "TWFu&#10;rm -rf" };
    for (const std::string& link : links) {
        CLogRecorder log;
        CActionWrapper wrapper;
        elemtest::ReadInto(wrapper,
            Action(Int("Class", "101") + Int("ObjVers", "14") + Str("ScriptLink2", link)
                + Str("ScriptLinkUIName", "run.py") + Bool("ScriptUseLink", true)));
        const CActionExecuteScript* script = wrapper.AsExecuteScript();
        // The expected value goes through the same parser, so the character reference is resolved
        // in it as well. Comparing with the literal would fail for the last link.
        const CCString expected = Parse(Action(Str("ScriptLink2", link))).GetValue("ScriptLink2");
        EXPECT_EQ(script->ScriptLink(), expected) << link.size();
        const CXmlDict written = wrapper.SaveXml();
        // A link that cannot be decoded must not turn the script into an embedded one, because the
        // link would then be left out on writing.
        EXPECT_TRUE(written.Get("ScriptUseLink").GetBool()) << link.size();
        EXPECT_EQ(written.GetValue("ScriptLink2"), expected) << link.size();
        EXPECT_TRUE(log.lines.empty()) << link.size();
        // The display name is the server's; nothing was resolved.
        EXPECT_EQ(script->GetScriptLinkUIName(), "run.py");
    }
}

TEST(ScriptLinks, LinkToAChosenFile)
{
    CActionExecuteScript script { CActionBase(CActionBase::kClass_None) };
    // The flag is set separately from the link. Without it, SaveXml would write the script as
    // embedded and leave out the link checked below.
    script.SetScriptUseLink(true);
    // The file really exists, and the display name is taken from the last part of its path.
    script.SetScriptLink(CFileRef(CCString(MakeFile("lights.py"))));
    EXPECT_EQ(script.GetScriptLinkUIName(), "lights.py");
    ASSERT_FALSE(script.ScriptLink().IsEmpty());
    std::vector<std::uint8_t> bytes;
    // A link made here must pass the strict decoder: whole groups, no stray characters and within
    // the length limit.
    EXPECT_TRUE(CActionExecuteScript::DecodeScriptLink(script.ScriptLink(), bytes));
    EXPECT_EQ(script.SaveXml().GetValue("ScriptLink2"), script.ScriptLink());
    EXPECT_EQ(script.Describe(true), "execute linked script file \"lights.py\"");

    // An empty file reference clears the link but not the link flag. The script then has a
    // placeholder as its display name, and the ScriptLink2 key is left out instead of being
    // written empty.
    script.SetScriptLink(CFileRef());
    EXPECT_EQ(script.ScriptLink(), "");
    EXPECT_EQ(script.GetScriptLinkUIName(), "no file chosen");
    EXPECT_FALSE(script.SaveXml().HasKey("ScriptLink2"));
}
