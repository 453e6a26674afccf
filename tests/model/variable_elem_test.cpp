// The variable element: its "Variable" dictionary in both write forms, the
// name rules, loading (the name checked before anything changes), the value
// node's type, copying and sharing.

#include "model/elements/ListElem.h"
#include "model/elements/VariableElem.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// The result serves both as input to Parse and as expected output. For output the inner keys must
// stand in the order the writer uses, since whole texts are compared.
std::string Variable(const std::string& inner)
{
    return "<Variable type=\"dict\">" + inner + "</Variable>";
}

// The value goes in unescaped, so a caller whose text holds markup characters must write the
// entities, as in "a &lt; b &amp; c".
std::string Str(const char* key, const std::string& value)
{
    return std::string("<") + key + " type=\"string\">" + value + "</" + key + ">";
}

// Taking the number as text lets a case state exactly the digits expected, even for an ID wider
// than 32 bits.
std::string Int(const char* key, const char* value)
{
    return std::string("<") + key + " type=\"integer\">" + value + "</" + key + ">";
}

// This is the plain true/false form without a subtype. The yes/no case below spells out its
// element by hand.
std::string Bool(const char* key, bool value)
{
    return std::string("<") + key + " type=\"bool\">" + (value ? "true" : "false") + "</" + key + ">";
}

// The element writes this version itself: the inputs that lack ObjVers still come back with it.
const std::string kObjVers = Int("ObjVers", "3");

// A variable as the list client makes one before loading it.
CVariableElem Blank()
{
    // The empty name matters. An element constructed with a name counts as loaded already, and SED
    // refuses it, as LoadsOnlyOnce shows.
    return CVariableElem("", "", false);
}

} // namespace

// ---- XML form --------------------------------------------------------------------------

TEST(VariableXml, DictionariesInBothFormsAndBack)
{
    struct Case
    {
        const char* what;
        std::function<CVariableElem()> make;
        std::string text;
    };
    // A new variable writes just Name, ObjVers, ReadOnly and Value. The second case moves the
    // other fields off their defaults, so their keys appear too, in byte order.
    const Case cases[] = {
        { "new variable", [] { return CVariableElem("Counter", "5", false); },
            Variable(Str("Name", "Counter") + kObjVers + Bool("ReadOnly", false) + Str("Value", "5")) },
        { "every list-element key",
            [] {
                CVariableElem var("Porch_Temp", "a < b & c", true);
                // The ID does not fit in 32 bits (the limit is 4294967295), so a narrowing
                // anywhere between setter and text would change the digits.
                var.SetID(1234567890123ull);
                var.SetFolderID(17);
                var.SetDescription("outside");
                var.SetDisplayInRemoteUI(false);
                return var;
            },
            Variable(Str("Description", "outside") + Bool("DisplayInRemoteUI", false) + Int("FolderID", "17")
                + Int("ID", "1234567890123") + Str("Name", "Porch_Temp") + kObjVers + Bool("ReadOnly", true)
                + Str("Value", "a &lt; b &amp; c")) },
        { "boolean value",
            [] {
                CVariableElem var("Flag", "x", false);
                var.SetValueBool(true);
                return var;
            },
            Variable(Str("Name", "Flag") + kObjVers + Bool("ReadOnly", false) + Bool("Value", true)) },
        { "value set as text after a boolean",
            [] {
                CVariableElem var("Flag", "x", false);
                var.SetValueBool(false);
                // Setting text replaces the boolean node rather than converting to it, so 7 is
                // written with type string.
                var.SetValue("7");
                return var;
            },
            Variable(Str("Name", "Flag") + kObjVers + Bool("ReadOnly", false) + Str("Value", "7")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CVariableElem var = c.make();
        // A variable has the same text in both dictionary forms and when it streams itself, so one
        // expected string covers the three.
        EXPECT_EQ(Text(var.WriteElemDict(kElemDictForm_Stream)), c.text);
        EXPECT_EQ(Text(var.WriteElemDict(kElemDictForm_Server)), c.text);
        EXPECT_EQ(elemtest::Streamed(var), c.text);

        // The text is loaded along two paths: from a parsed dictionary through SED, and element by
        // element through the XML reader. Each gets a fresh element because an element loads once.
        CVariableElem loaded = Blank();
        loaded.SED(Parse(c.text));
        EXPECT_EQ(Text(loaded.WriteElemDict(kElemDictForm_Stream)), c.text);
        CVariableElem read = Blank();
        ReadInto(read, c.text);
        EXPECT_EQ(Text(read.WriteElemDict(kElemDictForm_Server)), c.text);
    }
}

TEST(VariableXml, ValueKeepsTheTypeItWasReadWith)
{
    struct Case
    {
        const char* what;
        std::string value; // the "Value" element as read
        std::string written; // as written back
        const char* text; // GetValue
    };
    // The value node keeps its XML type and its subtype. A missing Value does not become an empty
    // string: it is written back with type "empty", although GetValue returns "" for it.
    const Case cases[] = {
        { "integer", Int("Value", "42"), Int("Value", "42"), "42" },
        { "real", "<Value type=\"real\">2.5</Value>", "<Value type=\"real\">2.5</Value>", "2.5" },
        { "yes/no bool", "<Value type=\"bool\" subtype=\"yesNo\">yes</Value>",
            "<Value type=\"bool\" subtype=\"yesNo\">yes</Value>", "yes" },
        { "missing", "", "<Value type=\"empty\"></Value>", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVariableElem var = Blank();
        var.SED(Parse(Variable(Str("Name", "V") + c.value)));
        EXPECT_EQ(var.GetValue(), c.text);
        EXPECT_EQ(Text(var.WriteElemDict(kElemDictForm_Server)),
            Variable(Str("Name", "V") + kObjVers + Bool("ReadOnly", false) + c.written));
        // A value set as text is a string whatever was read before. In the first case the integer
        // 42 becomes the string "7", not the integer 7.
        var.SetValue("7");
        EXPECT_EQ(var.GetValueNode().GetType(), kXmlString);
        EXPECT_EQ(var.GetValue(), "7");
    }
}

TEST(VariableXml, BooleanValueReadsAsText)
{
    CVariableElem var("Flag", "", false);
    var.SetValueBool(true);
    // The text is derived from the boolean node on reading; the node itself stays boolean, as the
    // next check shows.
    EXPECT_EQ(var.GetValue(), "true");
    EXPECT_EQ(var.GetValueNode().GetType(), kXmlBool);
    var.SetValueBool(false);
    EXPECT_EQ(var.GetValue(), "false");
}

// ---- names -------------------------------------------------------------------------------------

TEST(VariableNames, RulesOfSetName)
{
    struct Case
    {
        const char* name;
        const char* refusal; // null: accepted
    };
    // Just the space character is refused, wherever it stands, and names are not trimmed first. A
    // tab, punctuation and non-ASCII letters pass.
    const Case cases[] = {
        { "", "variable names must be non-empty" },
        { "my var", "variable names may not contain spaces" },
        { " lead", "variable names may not contain spaces" },
        { "trail ", "variable names may not contain spaces" },
        { "tab\there", nullptr },
        { "under_score", nullptr },
        { "Température", nullptr },
        { "a.b-c!", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The element starts with a valid name, so a setter that stored the new name before
        // checking it would be caught by the GetName check.
        CVariableElem var("Before", "1", false);
        auto error = ErrorOf([&] { var.SetName(c.name); });
        if (c.refusal) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->GetKind(), kInvalidParameterError);
            EXPECT_EQ(error->GetMessage(), c.refusal);
            EXPECT_TRUE(error->ShouldLog());
            EXPECT_EQ(var.GetName(), "Before");
        } else {
            EXPECT_FALSE(error);
            EXPECT_EQ(var.GetName(), c.name);
        }
    }
    // The constructor stores what it is given.
    EXPECT_EQ(CVariableElem("my var", "", false).GetName(), "my var");
}

// ---- loading --------------------------------------------------------------------------------

TEST(VariableLoad, ReadOnlyIsReadLeniently)
{
    struct Case
    {
        std::string readOnly;
        bool expected;
    };
    // Text is accepted as a boolean without regard to case, as "YES" shows. A word that is not
    // recognised gives false instead of an error, the same as a missing key.
    const Case cases[] = {
        { "", false },
        { Bool("ReadOnly", true), true },
        { Str("ReadOnly", "YES"), true },
        { Str("ReadOnly", "on"), true },
        { Str("ReadOnly", "maybe"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readOnly);
        CVariableElem var = Blank();
        var.SED(Parse(Variable(Str("Name", "V") + c.readOnly)));
        EXPECT_EQ(var.GetReadOnly(), c.expected);
    }
}

TEST(VariableLoad, ABadNameChangesNothing)
{
    struct Case
    {
        const char* what;
        std::string name;
        const char* message;
    };
    // A missing name reads as an empty one, which is why the last two cases share a message.
    const Case cases[] = {
        { "space", Str("Name", "my var"), "variable names may not contain spaces" },
        { "empty", Str("Name", ""), "variable names must be non-empty" },
        { "missing", "", "variable names must be non-empty" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty name lets SED get past its once-only check and reach the name check. The value
        // "orig" shows whether the load overwrote anything.
        CVariableElem var("", "orig", false);
        auto error = ErrorOf([&] {
            // The other keys carry values that differ from the element's own, so a field stored
            // before the name was refused would show up in the text compared below.
            var.SED(Parse(
                Variable(Str("Description", "d") + Bool("DisplayInRemoteUI", false) + Int("FolderID", "3")
                    + Int("ID", "9") + c.name + Bool("ReadOnly", true) + Str("Value", "v"))));
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kInvalidParameterError);
        EXPECT_EQ(error->GetMessage(), c.message);
        EXPECT_EQ(Text(var.WriteElemDict(kElemDictForm_Stream)),
            Variable(Str("Name", "") + kObjVers + Bool("ReadOnly", false) + Str("Value", "orig")));

        // Nothing was taken, so the element can still load a good dictionary.
        var.SED(Parse(Variable(Str("Name", "Good") + Int("ID", "4"))));
        EXPECT_EQ(var.GetName(), "Good");
        EXPECT_EQ(var.GID(), 4u);
    }
}

TEST(VariableLoad, LoadsOnlyOnce)
{
    CVariableElem var("Named", "1", false);
    // "bad name" would fail the name check as well, yet the once-only error is expected for it.
    // That fixes the order of the checks: already loaded first, name second.
    for (const char* name : { "Other", "bad name" }) {
        SCOPED_TRACE(name);
        auto error = ErrorOf([&] { var.SED(Parse(Variable(Str("Name", name) + Int("ID", "4")))); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kSingletonError);
        EXPECT_EQ(error->GetMessage(), "CLE::SED() can only be called once");
        EXPECT_EQ(var.GetName(), "Named");
        EXPECT_EQ(var.GID(), 0u);
        EXPECT_EQ(var.GetValue(), "1");
    }
}

TEST(VariableLoad, WrongEndTagIsRefused)
{
    // An end tag for another kind of element must not be taken as the end of a variable.
    CVariableElem var = Blank();
    auto error = ErrorOf([&] { var.EndElement("Trigger"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(var.GetName(), "");
}

// ---- copies ----------------------------------------------------------------------------------

TEST(VariableCopy, CloneAndCopyFromTakeEveryField)
{
    // The value is an integer, so that a copy which went through text would lose the type and
    // differ in the comparison.
    CVariableElem source = Blank();
    source.SED(Parse(Variable(Str("Description", "d") + Int("FolderID", "3") + Int("ID", "9")
        + Str("Name", "Src") + Bool("ReadOnly", true) + Int("Value", "12"))));
    const std::string text = Text(source.WriteElemDict(kElemDictForm_Stream));

    auto clone = source.Clone();
    auto* cloned = dynamic_cast<CVariableElem*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(Text(cloned->WriteElemDict(kElemDictForm_Stream)), text);
    // The source and its clone refer to one value node after cloning, so the count is at least 2.
    EXPECT_GT(cloned->GetValueNode().GetUseCount(), 1u); // shared, not copied

    // The target already has a name. Unlike SED, copyFrom accepts such an element and replaces its
    // fields.
    CVariableElem target("Target", "x", false);
    target.copyFrom(&source);
    EXPECT_EQ(Text(target.WriteElemDict(kElemDictForm_Stream)), text);
    EXPECT_TRUE(target.GetReadOnly());

    // Changing a copy's value leaves the source alone.
    target.SetValue("changed");
    // The two copies part from the source in different ways: target gets a new value, while the
    // clone gives up sharing without changing anything. Neither may alter the source's node.
    cloned->Unshare();
    EXPECT_EQ(source.GetValue(), "12");
    EXPECT_EQ(source.GetValueNode().GetType(), kXmlInteger);
}

TEST(VariableCopy, CopyFromRefusesNullAndOtherClasses)
{
    CVariableElem var("V", "1", false);
    auto null = ErrorOf([&] { var.copyFrom(nullptr); });
    ASSERT_TRUE(null);
    EXPECT_EQ(null->GetKind(), kUnexpectedNullError);

    // This element is also built with the text "Variable", but it is not a CVariableElem. The
    // refusal must therefore rest on the class of the object and not on that text.
    const CListElem plain("Variable", true, "P", "", true, true);
    auto other = ErrorOf([&] { var.copyFrom(&plain); });
    ASSERT_TRUE(other);
    EXPECT_EQ(other->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(var.GetName(), "V");
    EXPECT_EQ(var.GetValue(), "1");
}
