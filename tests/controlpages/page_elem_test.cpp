// The page element: its "PageElem" dictionary in the full and the list form,
// lossless round trips of every element kind, the keys only the server
// writes, loading once, copies and their shared snapshots, and the sizes an
// element keeps in step with its content.

#include "controlpages/PageElem.h"
#include "model/actions/ActionWrapper.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/VariableElem.h"
#include "tests/controlpages/support/PageTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace pagetest;
using elemtest::CLogRecorder;
using elemtest::ReadInto;
using elemtest::Streamed;

namespace {

// Wraps ready-made keys in the element's own tag. The keys are passed through untouched, so text
// meant to be compared with written output must already list them in byte order, while text that
// is only loaded may list them in another order.
std::string Elem(const std::string& inner)
{
    return "<PageElem type=\"dict\">" + inner + "</PageElem>";
}

// Kept apart because the version key sorts into the middle of an element's keys, after the
// "Link..." keys and before "Position", so each expected text has to splice it in at that place.
const std::string kObjVers9 = Int("ObjVers", 9);

// One action step exactly as the writer puts it: a new action whose only change is the spoken text
// "Hello". The test of SetServerActionStep builds the same step through setters and expects this
// text back.
const std::string kSpeakStep
    = "<Action type=\"dict\"><Class type=\"integer\">0</Class><ObjVers "
      "type=\"integer\">14</ObjVers><SpeakText type=\"string\">Hello</SpeakText></Action>";
// A step without any content of its own. Placed after the speaking step, it shows that an empty
// step survives the round trip and that the order of steps is kept.
const std::string kNoneStep = "<Action type=\"dict\"><Class type=\"integer\">0</Class><ObjVers "
                              "type=\"integer\">14</ObjVers></Action>";

// Builds the "ActionGroup" value from steps that are already text. An empty string gives a group
// whose step vector is empty, which still has to be written.
std::string Actions(const std::string& steps)
{
    return "<ActionGroup type=\"dict\"><ActionSteps type=\"vector\">" + steps
        + "</ActionSteps><ObjVers type=\"integer\">2</ObjVers></ActionGroup>";
}

// Loads a new element through SED(), bypassing the XML reader. A new element is needed for each
// text because one with a nonzero control type, or with a snapshot, refuses a second load. An
// error from SED() passes through to the caller.
CPageElem Loaded(const std::string& text)
{
    CPageElem elem;
    elem.SED(Dict(text));
    return elem;
}

// The text of the server form, the yardstick for comparing two elements. Fields the writer leaves
// out, such as snapshots and raw values, don't take part, so tests that care about those ask the
// getters.
std::string Written(const CPageElem& elem, bool listForm = false)
{
    return Text(elem.WriteElemDict(kElemDictForm_Server, listForm));
}

// Every kind of element, each as the writer puts it (keys in byte order).
const std::vector<std::pair<const char*, std::string>>& ElementKinds()
{
    // Other tests take entries 0 and 1 by index: 0 for its caption, page link, target and two
    // action steps, 1 as an element that differs from it. Add new kinds at the end. Each text is
    // both the input and the expected output, so a key out of byte order fails the comparison even
    // when it is read correctly.
    static const std::vector<std::pair<const char*, std::string>> kinds = {
        { "device state with caption, fonts, page link and properties",
            Elem(Actions(kSpeakStep + kNoneStep) + Int("CaptionCurHeight", 16) + Int("CaptionCurWidth", 60)
                + Str("CaptionFontColor", "FF 00 00") + Int("CaptionFontType", 2)
                + Str("CaptionName", "Porch") + Int("CaptionPlacement", 0) + Int("CaptionPointSize", 14)
                + Bool("CaptionWraps", false) + Int("ClientActionType", 1015) + Int("ControlType", 1)
                + Str("ImageFileName", "lamp+on.png") + Bool("LinkOpensInNewWindow", true)
                + Int("LinkTargetID", 12) + kObjVers9 + Str("Position", "10 20")
                + "<Properties type=\"dict\"><Note type=\"string\">front</Note></Properties>"
                + Bool("ShowStateImage", true) + Bool("ShowStateText", false) + Str("Size", "48 48")
                + Int("StateTextAlignment", 0) + Str("StateTextFontColor", "00 00 FF")
                + Int("StateTextFontType", 100) + Int("StateTextPointSize", 18) + Int("TargetElemID", 1234)
                + Str("TargetElemSubKey", "brightnessLevel")) },
        { "variable value as text, rotated, with a URL",
            Elem(Actions("") + Int("Alpha", 50) + Int("ClientActionType", 1016) + Int("ControlType", 2)
                + Bool("LinkOpensInNewWindow", false) + Str("LinkTarget", "http://example.com/a?b=1&amp;c=2")
                + kObjVers9 + Str("Position", "-5 300") + Int("Rotation", -90) + Bool("ShowStateImage", false)
                + Bool("ShowStateText", true) + Str("Size", "120 20") + Int("StateTextAlignment", 1)
                + Int("TargetElemID", 77)) },
        { "refreshing image going to another page",
            Elem(Actions("") + Int("ClientActionType", 1017) + Int("ControlType", 101)
                + Str("ImageFileURL", "forcebasic:http://cam/snap.jpg") + Int("ImageRefreshDuration", 1500)
                + Bool("LinkOpensInNewWindow", false) + Int("LinkTargetID", 3) + kObjVers9
                + Str("Position", "0 0") + Bool("ShowStateImage", true) + Bool("ShowStateText", false)
                + Str("Size", "320 240")) },
        { "server status with a wrapping caption on its right",
            Elem(Actions("") + Int("CaptionCurHeight", 16) + Int("CaptionCurWidth", 36)
                + Str("CaptionName", "Server") + Int("CaptionPlacement", 5) + Bool("CaptionWraps", true)
                + Int("ControlType", 200) + kObjVers9 + Str("Position", "400 10")
                + Bool("ShowStateImage", false) + Bool("ShowStateText", true) + Str("Size", "380 16")
                + Int("StateTextFontType", 24)) },
        { "server icon with properties",
            Elem(Actions("") + Int("ControlType", 201) + kObjVers9 + Str("Position", "600 10")
                + "<Properties type=\"dict\"><Theme type=\"string\">dark</Theme></Properties>"
                + Bool("ShowStateImage", true) + Bool("ShowStateText", false) + Str("Size", "18 18")) },
        { "static image running a server action",
            Elem(Actions(kSpeakStep) + Int("ControlType", 100) + Str("ImageFileName", "logo.png") + kObjVers9
                + Str("Position", "30 40") + Bool("ShowStateImage", true) + Bool("ShowStateText", false)
                + Str("Size", "200 80")) },
    };
    return kinds;
}

} // namespace

// ---- writing and reading -------------------------------------------------------------------------

TEST(PageElemXml, DefaultElementWritesOnlyTheAlwaysKeys)
{
    // The defaults a new element carries: type 0, position 100 100, size 0 0, image shown and text
    // hidden. All other fields are left out while they hold their defaults.
    const std::string plain = Elem(kNoActions + Int("ControlType", 0) + kObjVers9 + Str("Position", "100 100")
        + Bool("ShowStateImage", true) + Bool("ShowStateText", false) + Str("Size", "0 0"));
    CPageElem elem;
    EXPECT_EQ(Written(elem), plain);
    EXPECT_EQ(Text(elem.WriteElemDict(kElemDictForm_Stream, false)), plain);
    EXPECT_EQ(Streamed(elem), plain);

    // A refreshing image also writes its URL (empty) and period, and takes
    // its natural size around the centre it had.
    elem.SetControlType(kPageControl_RefreshingImage);
    // The old size was 0 by 0 at 100 100, so the centre is (100, 100). The new size of 160 by 120
    // puts the corner at 100 - 80 = 20 and 100 - 60 = 40.
    EXPECT_EQ(Written(elem),
        Elem(kNoActions + Int("ControlType", 101) + Str("ImageFileURL", "")
            + Int("ImageRefreshDuration", 4000) + kObjVers9 + Str("Position", "20 40")
            + Bool("ShowStateImage", true) + Bool("ShowStateText", false) + Str("Size", "160 120")));
}

// No measurements are registered here. The texts come back unchanged because sizes that were read
// count as current, so writing has no reason to work out the element's or the caption's size
// again.
TEST(PageElemXml, EveryKindRoundTripsLosslessly)
{
    for (const auto& [kind, text] : ElementKinds()) {
        // Const, so that writing is shown to work on an element the caller may not change.
        const CPageElem elem = Loaded(text);
        EXPECT_EQ(Written(elem), text) << kind;
        EXPECT_EQ(Text(elem.WriteElemDict(kElemDictForm_Stream, false)), text) << kind;

        // The same through the XML reader and the element's own streaming.
        CPageElem read;
        // This path goes through the parser and EndElement(), where Loaded() hands over a finished
        // dictionary. Both must end in the same element.
        ReadInto(read, text);
        EXPECT_EQ(Streamed(read), text) << kind;

        // And again from what was written.
        EXPECT_EQ(Written(Loaded(Written(elem))), text) << kind;
    }
}

// Kind 0 fills nearly every optional key, so what is absent below was dropped by the list form and
// not for holding a default: position, size, fonts, caption measures, the image name and the show
// flags. Caption name, action, target, link and properties remain.
TEST(PageElemXml, ListFormLeavesOutTheLayout)
{
    const CPageElem elem = Loaded(ElementKinds()[0].second);
    EXPECT_EQ(Written(elem, true),
        Elem(Actions(kSpeakStep + kNoneStep) + Str("CaptionName", "Porch") + Int("ClientActionType", 1015)
            + Int("ControlType", 1) + Bool("LinkOpensInNewWindow", true) + Int("LinkTargetID", 12) + kObjVers9
            + "<Properties type=\"dict\"><Note type=\"string\">front</Note></Properties>"
            + Int("TargetElemID", 1234) + Str("TargetElemSubKey", "brightnessLevel")));

    // Without caption, target or client action only the always keys stay.
    EXPECT_EQ(Written(CPageElem(), true), Elem(kNoActions + Int("ControlType", 0) + kObjVers9));
}

// The link keys written depend on the client action type, not on which link fields hold a value.
// Here 1015 and 1017 write the page ID, 1016 writes the URL, and all three write the new-window
// flag.
TEST(PageElemXml, ClientActionsWriteTheirOwnLinkKeys)
{
    const struct
    {
        std::int32_t type;
        bool target, targetID, newWindow;
    } cases[] = {
        { 0, false, false, false },
        { 1015, false, true, true },
        { 1016, true, false, true },
        { 1017, false, true, true },
        { 3000, false, false, false },
    };
    for (const auto& c : cases) {
        CPageElem elem;
        elem.SetClientActionType(c.type);
        // All three link fields are filled for each type, so a key that is absent can only be due
        // to the type.
        elem.SetLinkTarget("http://x");
        elem.SetLinkTargetID(9);
        elem.SetLinkOpensInNewWindow(true);
        const CXmlDict dict = elem.WriteElemDict(kElemDictForm_Server, false);
        EXPECT_EQ(dict.HasKey("ClientActionType"), c.type != 0) << c.type;
        EXPECT_EQ(dict.HasKey("LinkTarget"), c.target) << c.type;
        EXPECT_EQ(dict.HasKey("LinkTargetID"), c.targetID) << c.type;
        EXPECT_EQ(dict.HasKey("LinkOpensInNewWindow"), c.newWindow) << c.type;
    }
}

TEST(PageElemXml, ServerOnlyKeysAreKeptButNeverWritten)
{
    // Keys a server adds for its clients. Reading fills the fields and the two snapshots; writing
    // must leave them out, so that an element sent back doesn't carry state that belongs to the
    // server.
    const CPageElem elem = Loaded(Elem(Int("ControlType", 1) + Int("ServerIndex", 7)
        + "<Device type=\"dict\"><Class type=\"integer\">2</Class><ID type=\"integer\">55</ID><Name "
          "type=\"string\">Lamp</Name></Device>"
        + "<Variable type=\"dict\"><ID type=\"integer\">9</ID><Name type=\"string\">Temp</Name><Value "
          "type=\"string\">21</Value></Variable>"
        + Str("ValueRaw", "1") + Str("ValueLong", "on") + Int("ServerActionClass", 100)
        + Bool("ImageFileNameNeedsResolver", true)));
    EXPECT_EQ(elem.GetServerIndex(), 7);
    ASSERT_NE(elem.GetDeviceSnapshot(), nullptr);
    EXPECT_EQ(elem.GetDeviceSnapshot()->GetClass(), 2);
    EXPECT_EQ(elem.GetDeviceSnapshot()->GetName(), "Lamp");
    ASSERT_NE(elem.GetVariableSnapshot(), nullptr);
    EXPECT_EQ(elem.GetVariableSnapshot()->GetValue(), "21");
    EXPECT_EQ(elem.GetValueRaw(), "1");
    EXPECT_EQ(elem.GetValueLong(), "on");
    EXPECT_EQ(elem.GetServerActionClass(), 100);
    EXPECT_TRUE(elem.HasServerAction());
    EXPECT_TRUE(elem.GetImageFileNameNeedsResolver());

    // The getters above have proved that the values are present, so an absent key here means the
    // writer skipped it and not that reading lost it.
    const CXmlDict written = elem.WriteElemDict(kElemDictForm_Server, false);
    for (const char* key : { "ServerIndex", "Device", "Variable", "ValueRaw", "ValueLong",
             "ServerActionClass", "ServerActionType", "ImageFileNameNeedsResolver" })
        EXPECT_FALSE(written.HasKey(key)) << key;

    // Older elements said only whether a server action exists.
    const struct
    {
        // "ServerActionClass" decides when it is present, even as 0: class 0 together with type 1
        // means no action. Only without it does "ServerActionType" count, and then a 1 gives an
        // action whose class still reads as 0.
        std::string keys;
        std::int32_t actionClass;
        bool hasAction;
    } cases[] = {
        { "", 0, false },
        { Int("ServerActionClass", 0), 0, false },
        { Int("ServerActionType", 1), 0, true },
        { Int("ServerActionType", 0), 0, false },
        { Int("ServerActionClass", 0) + Int("ServerActionType", 1), 0, false },
    };
    for (const auto& c : cases) {
        const CPageElem old = Loaded(Elem(Int("ControlType", 1) + c.keys));
        EXPECT_EQ(old.GetServerActionClass(), c.actionClass) << c.keys;
        EXPECT_EQ(old.HasServerAction(), c.hasAction) << c.keys;
        // An element read without "ServerIndex" reports -1, which keeps it apart from a real index
        // of 0.
        EXPECT_EQ(old.GetServerIndex(), -1) << c.keys;
    }
}

TEST(PageElemXml, OlderCaptionAlignmentIsThePlacement)
{
    // The newer "CaptionPlacement" wins when both keys are present, as in the last case, where 5
    // beats 4. With neither key the placement is 2.
    const struct
    {
        std::string keys;
        std::int32_t placement;
    } cases[] = {
        { "", 2 },
        { Int("CaptionAlignment", 4), 4 },
        { Int("CaptionPlacement", 1), 1 },
        { Int("CaptionAlignment", 4) + Int("CaptionPlacement", 5), 5 },
    };
    for (const auto& c : cases) {
        const CPageElem elem = Loaded(Elem(Int("ControlType", 100) + c.keys));
        EXPECT_EQ(elem.GetCaptionPlacement(), c.placement) << c.keys;
        // The older key is accepted on reading only. What it said is held as the placement from
        // then on, so one load and save moves an element to the newer key.
        EXPECT_FALSE(elem.WriteElemDict(kElemDictForm_Server, false).HasKey("CaptionAlignment"));
    }
}

TEST(PageElemXml, ValuesAreReadAsTheyAreWithoutTheSettersLimits)
{
    // The setters would store a point size of 200 as 150 and one of 2 as 5. Reading keeps both, so
    // that loading and saving an element doesn't silently alter what was stored, even for types
    // this code doesn't know.
    const CPageElem elem = Loaded(Elem(Int("ControlType", 999) + Int("StateTextPointSize", 200)
        + Int("CaptionPointSize", 2) + Int("StateTextFontType", 77) + Int("ClientActionType", 4242)));
    EXPECT_EQ(elem.GetControlType(), 999);
    EXPECT_EQ(elem.GetStateTextPointSize(), 200);
    EXPECT_EQ(elem.GetCaptionPointSize(), 2);
    const CXmlDict written = elem.WriteElemDict(kElemDictForm_Server, false);
    EXPECT_EQ(written.GetValue("StateTextPointSize"), "200");
    EXPECT_EQ(written.GetValue("CaptionPointSize"), "2");
    EXPECT_EQ(written.GetValue("StateTextFontType"), "77");
    EXPECT_EQ(written.GetValue("ClientActionType"), "4242");
}

// ---- loading once --------------------------------------------------------------------------------

TEST(PageElemLoad, LoadsOnlyOnce)
{
    // A nonzero control type is what marks an element as loaded. The refused second load must also
    // leave the first type in place.
    CPageElem typed = Loaded(Elem(Int("ControlType", 1)));
    auto again = ErrorOf([&] { typed.SED(Dict(Elem(Int("ControlType", 2)))); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetKind(), kSingletonError);
    EXPECT_EQ(again->GetMessage(), "CPE::SED() can only be called once");
    EXPECT_EQ(typed.GetControlType(), 1);

    // Without "ControlType" the type stays 0, and another load is allowed...
    CPageElem untyped = Loaded(Elem(Str("CaptionName", "A")));
    // The second dictionary has no caption name, and the "A" of the first load stays: a load sets
    // the fields it finds keys for and doesn't reset this one first.
    untyped.SED(Dict(Elem(Int("ControlType", 2))));
    EXPECT_EQ(untyped.GetControlType(), 2);
    EXPECT_EQ(untyped.GetCaptionName(), "A");

    // ...unless it holds a snapshot.
    CPageElem snapshot = Loaded(Elem(
        "<Variable type=\"dict\"><ID type=\"integer\">9</ID><Name type=\"string\">Temp</Name></Variable>"));
    // The type is still 0 here, so the refusal comes from the variable snapshot alone. A second
    // load would otherwise have to replace a snapshot that copies may share.
    auto refused = ErrorOf([&] { snapshot.SED(Dict(Elem(Int("ControlType", 2)))); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetKind(), kSingletonError);
    EXPECT_EQ(snapshot.GetControlType(), 0);
}

// Loading is all or nothing. The action group is bad because its steps are a string where a vector
// is expected, while the type and caption before it are fine and must still not reach the element.
TEST(PageElemLoad, ARefusedDictionaryLeavesTheElementAsItWas)
{
    CPageElem elem;
    auto error = ErrorOf([&] {
        elem.SED(Dict(Elem(Int("ControlType", 1) + Str("CaptionName", "X")
            + "<ActionGroup type=\"dict\"><ActionSteps type=\"string\">bad</ActionSteps></ActionGroup>")));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(Written(elem), Written(CPageElem()));

    // It can still be loaded.
    elem.SED(Dict(ElementKinds()[0].second));
    EXPECT_EQ(Written(elem), ElementKinds()[0].second);
}

TEST(PageElemLoad, TheReaderWantsAPageElemElement)
{
    CPageElem elem;
    // Called directly to see the exact kind and the empty message. For the read through the parser
    // further down, only the fact that it fails is checked.
    auto error = ErrorOf([&] { elem.EndElement("Other"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(error->GetMessage(), "");
    // Through the reader the refusal ends the read.
    EXPECT_TRUE(
        ErrorOf([&] { ReadInto(elem, "<Other type=\"dict\">" + Int("ControlType", 1) + "</Other>"); }));
    // The refused element held "ControlType" 1, so a 0 here shows that none of its content was
    // taken over.
    EXPECT_EQ(elem.GetControlType(), 0);
}

// ---- copies -----------------------------------------------------------------------------------------

TEST(PageElemCopy, CopiesAreIndependentButShareTheSnapshots)
{
    const std::string withDevice = Elem(Int("ControlType", 1) + Str("CaptionName", "Lamp")
        + "<Device type=\"dict\"><Class type=\"integer\">1</Class><ID type=\"integer\">5</ID><Name "
          "type=\"string\">Hall</Name></Device>"
        + "<Properties type=\"dict\"><Note type=\"string\">n</Note></Properties>" + Actions(kSpeakStep));
    // Held by pointer so that the original can be destroyed before its copies, which the end of
    // the test needs.
    auto original = std::make_unique<CPageElem>(Loaded(withDevice));
    // Kept as a bare address: sharing is proved by the copies returning this same pointer, where
    // equal content would prove nothing.
    const CDeviceWrapper* snapshot = original->GetDeviceSnapshot();
    ASSERT_NE(snapshot, nullptr);

    CPageElem copy(*original);
    CPageElem assigned = Loaded(Elem(Int("ControlType", 2)
        + "<Device type=\"dict\"><Class type=\"integer\">0</Class><ID type=\"integer\">6</ID><Name "
          "type=\"string\">Other</Name></Device>"));
    assigned = *original; // its own snapshot is released
    // Self-assignment must not release the shared snapshot or clear the fields before they are
    // copied; the comparisons below would show either.
    assigned = assigned;
    EXPECT_EQ(copy.GetDeviceSnapshot(), snapshot);
    EXPECT_EQ(assigned.GetDeviceSnapshot(), snapshot);
    EXPECT_EQ(Written(copy), Written(*original));
    EXPECT_EQ(Written(assigned), Written(*original));

    // Changing a copy leaves the original alone.
    copy.SetCaptionName("Changed");
    // The action group is copied in depth, unlike the snapshots, so emptying the copy's group
    // leaves the original with its one step.
    copy.GetServerAction().Clear();
    EXPECT_EQ(original->GetCaptionName(), "Lamp");
    EXPECT_EQ(original->GetServerAction().GetCount(), 1u);

    // Unshare gives the copy its own properties.
    EXPECT_EQ(copy.GetProperties().begin()->second.GetUseCount(), 3u);
    copy.Unshare();
    EXPECT_EQ(copy.GetProperties().begin()->second.GetUseCount(), 1u);

    // The snapshot outlives the element it was read with.
    original.reset();
    // The copies hold the snapshot jointly, so destroying the element that read it doesn't end its
    // life.
    EXPECT_EQ(copy.GetDeviceSnapshot()->GetName(), "Hall");
    EXPECT_EQ(assigned.GetDeviceSnapshot(), copy.GetDeviceSnapshot());
}

TEST(PageElemCopy, AssignmentRefusedWhileTheServerActionIsWalkedChangesNothing)
{
    CPageElem target = Loaded(ElementKinds()[1].second);
    const std::string before = Written(target);
    const CPageElem source = Loaded(ElementKinds()[0].second);
    // While this enumerator is open on the target's steps, the list can't be replaced. The
    // assignment has to meet that refusal before it changes other fields, or the target would be
    // left as a mix of both elements. The enumerator must therefore live past the assignment.
    TCListEnumConst<CActionWrapper> walk(target.GetServerAction());
    auto error = ErrorOf([&] { target = source; });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kNestedEnumError);
    EXPECT_EQ(Written(target), before);
}

TEST(PageElemCopy, SetServerActionStepReplacesTheGroup)
{
    // Starts with two steps, so a count of 1 afterwards shows that the group was replaced and not
    // added to.
    CPageElem elem = Loaded(ElementKinds()[0].second);
    CActionWrapper step;
    step.GetAction()->SetSpeakText("Hello");
    elem.SetServerActionStep(step);
    EXPECT_EQ(elem.GetServerAction().GetCount(), 1u);
    EXPECT_EQ(Text(elem.WriteElemDict(kElemDictForm_Server, false).Get("ActionGroup")), Actions(kSpeakStep));
}

// ---- setters ---------------------------------------------------------------------------------------

TEST(PageElemFields, PointSizesStayWithinFiveAndOneHundredFifty)
{
    // Values outside 5 to 150 are moved to the nearer limit, so 200 becomes 150 and -1 becomes 5;
    // both limits themselves are allowed.
    const struct
    {
        std::int32_t given, stored;
    } cases[] = { { 200, 150 }, { 2, 5 }, { -1, 5 }, { 150, 150 }, { 5, 5 }, { 40, 40 } };
    for (const auto& c : cases) {
        CPageElem elem;
        elem.SetStateTextPointSize(c.given);
        elem.SetCaptionPointSize(c.given);
        EXPECT_EQ(elem.GetStateTextPointSize(), c.stored) << c.given;
        EXPECT_EQ(elem.GetCaptionPointSize(), c.stored) << c.given;
        // The marks are read before any size getter runs, since a getter would measure and clear
        // them. A state text point size puts only the height in doubt, which is what lets a width
        // the user chose survive. The caption has a mark of its own.
        EXPECT_FALSE(elem.IsHeightValid()) << c.given;
        EXPECT_TRUE(elem.IsWidthValid()) << c.given;
        EXPECT_FALSE(elem.IsCaptionSizeValid()) << c.given;
    }
    // The stored value again changes nothing.
    CPageElem same;
    // These are the defaults of a new element: 12 points, font 0, no caption, image shown, type 0.
    // Setting an equal value must not mark anything, or needless measuring could move the element.
    same.SetStateTextPointSize(12);
    same.SetCaptionPointSize(12);
    same.SetStateTextFontType(0);
    same.SetCaptionName("");
    same.SetShowStateImage(true);
    same.SetControlType(0);
    EXPECT_TRUE(same.IsHeightValid());
    EXPECT_TRUE(same.IsWidthValid());
    EXPECT_TRUE(same.IsCaptionSizeValid());
}

TEST(PageElemFields, ControlTypeChoosesWhatIsShown)
{
    const struct
    {
        std::int32_t type;
        bool image, text;
    } cases[] = { { 101, true, false }, { 201, true, false }, { 200, false, true }, { 1, false, true },
        { 100, false, true } };
    for (const auto& c : cases) {
        CPageElem elem;
        // The flags start opposite to the defaults. Types 101 and 201 turn them round to image
        // only, while 1 and 100 leave the caller's choice. That 200 forces text only shows in the
        // server status size test, which starts from the defaults.
        elem.SetShowStateImage(false);
        elem.SetShowStateText(true);
        elem.SetControlType(c.type);
        EXPECT_EQ(elem.GetShowStateImage(), c.image) << c.type;
        EXPECT_EQ(elem.GetShowStateText(), c.text) << c.type;
    }
}

TEST(PageElemFields, ImageURLWithoutForceBasic)
{
    const struct
    {
        const char* stored;
        const char* stripped;
    } cases[] = {
        { "forcebasic:http://cam/a.jpg", "http://cam/a.jpg" },
        { "http://cam/forcebasic:a.jpg", "http://cam/a.jpg" },
        { "forcebasic:forcebasic:x", "x" },
        { "forceforcebasic:basic:x", "x" },
        { "http://cam/a.jpg", "http://cam/a.jpg" },
        { "", "" },
    };
    for (const auto& c : cases) {
        CPageElem elem;
        elem.SetImageFileURL(c.stored);
        EXPECT_EQ(elem.GetImageFileURL(true), c.stripped) << c.stored;
        EXPECT_EQ(elem.GetImageFileURL(false), c.stored) << c.stored;
    }
}

TEST(PageElemFields, FontNamesSubfoldersAndPlaceholders)
{
    // The numbers have gaps, so the types can't serve as an index into a list. A number in a gap
    // or outside the range gives an empty name, not a fallback font.
    const std::pair<std::int32_t, const char*> fonts[] = { { 0, "Arial" }, { 1, "Arial Black" },
        { 2, "Verdana" }, { 3, "Impact" }, { 20, "Lato-Light" }, { 21, "Lato-LightItalic" },
        { 22, "Lato-Medium" }, { 23, "Lato-MediumItalic" }, { 24, "Lato-Heavy" }, { 25, "Lato-HeavyItalic" },
        { 100, "Georgia" }, { 101, "Times New Roman" }, { 200, "Courier New" }, { 201, "Monaco" },
        { 300, "Comic Sans MS" }, { 4, "" }, { -1, "" }, { 301, "" } };
    for (const auto& [type, name] : fonts)
        EXPECT_EQ(GetPageFontName(type), name) << type;

    // Only devices and variables have folders of their own; the other types tried share "static".
    // The folder becomes part of the name under which an image is measured, as in
    // "devices/lamp2.png".
    const std::pair<std::int32_t, const char*> folders[]
        = { { 1, "devices" }, { 2, "variables" }, { 0, "static" }, { 100, "static" }, { 201, "static" } };
    for (const auto& [type, folder] : folders)
        EXPECT_EQ(GetControlImageSubfolder(type), folder) << type;

    // These texts stand in for the live value when an element is measured, so changing one changes
    // the default sizes expected further down.
    const std::pair<std::int32_t, const char*> texts[] = { { 1, "<< state >>" }, { 2, "<< value >>" },
        { 200, "<< server update status >>" }, { 0, "" }, { 100, "" }, { 201, "" } };
    for (const auto& [type, text] : texts)
        EXPECT_EQ(GetPageElemDefaultText(type), text) << type;
}

// ---- sizes ------------------------------------------------------------------------------------------

TEST(PageElemSize, ServerStatusTakesTheSizeOfItsPlaceholderAroundItsCentre)
{
    // Must exist before the first size is asked for, because it supplies the measurements. Each
    // text call is recorded as text, font, wrapping width and point size, with -1 for a text that
    // doesn't wrap.
    CFakeMetrics metrics;
    CPageElem elem;
    elem.SetControlType(kPageControl_ServerStatus);
    EXPECT_FALSE(elem.GetShowStateImage());
    EXPECT_TRUE(elem.GetShowStateText());
    // 26 bytes at 6 points each, plus the room of the status picture.
    EXPECT_EQ(elem.GetSize(), (CCPoint { 156 + 220, 16 }));
    // Half of 376 by 16 is 188 by 8, taken from the centre (100, 100) that the empty default
    // element had.
    EXPECT_EQ(elem.GetPosition(), (CCPoint { 100 - 188, 100 - 8 }));
    EXPECT_EQ(metrics.textCalls, std::vector<std::string> { "<< server update status >>|Arial|-1|12" });

    // Up to date now: no second measurement.
    elem.GetSize();
    EXPECT_EQ(metrics.textCalls.size(), 1u);
}

TEST(PageElemSize, AWidthTheUserGaveStaysWhileTheHeightFollowsTheFont)
{
    CFakeMetrics metrics;
    CPageElem elem;
    elem.SetControlType(kPageControl_Variable);
    elem.SetShowStateImage(false);
    elem.SetShowStateText(true);
    // The placeholder "<< value >>" has 11 bytes: 11 * 6 = 66, plus 20 of room for a variable.
    // Centred on (100, 100) this gives 100 - 43 = 57 and 100 - 8 = 92.
    EXPECT_EQ(elem.GetSize(), (CCPoint { 66 + 20, 16 }));
    EXPECT_EQ(elem.GetPosition(), (CCPoint { 57, 92 }));

    elem.SetSize(CCPoint { 200, 16 });
    elem.SetStateTextPointSize(24);
    // The point size marks only the height, so the 200 stays. The height grows from 16 to 28
    // around the vertical centre 92 + 8 = 100, giving 100 - 14 = 86, and the left edge doesn't
    // move.
    EXPECT_EQ(elem.GetSize(), (CCPoint { 200, 28 }));
    EXPECT_EQ(elem.GetPosition(), (CCPoint { 57, 86 }));

    elem.SetStateTextFontType(2);
    elem.GetSize();
    EXPECT_EQ(metrics.textCalls.back(), "<< value >>|Verdana|-1|24");
}

TEST(PageElemSize, ImagesTakeTheSizeOfTheirImage)
{
    CFakeMetrics metrics;
    metrics.images["devices/lamp2.png"] = CCPoint { 64, 32 };
    CPageElem elem = Loaded(Elem(Int("ControlType", 1) + Str("ImageFileName", "lamp.png")
        + Str("Position", "10 10") + Str("Size", "40 40")));
    // Read sizes are taken as current.
    EXPECT_EQ(elem.GetSize(), (CCPoint { 40, 40 }));
    EXPECT_TRUE(metrics.imageCalls.empty());

    // No image: nothing to show, at the same centre.
    elem.SetImageFileName("");
    // The centre of the element as read is 10 + 40 / 2 = 30 on both axes. A size of 0 by 0 puts
    // the position exactly there, so the centre isn't lost while there is no image.
    EXPECT_EQ(elem.GetSize(), (CCPoint { 0, 0 }));
    EXPECT_EQ(elem.GetPosition(), (CCPoint { 30, 30 }));

    elem.SetImageFileName("lamp2.png");
    EXPECT_EQ(elem.GetSize(), (CCPoint { 64, 32 }));
    // Worked from the kept centre: 30 - 64 / 2 = -2 and 30 - 32 / 2 = 14. A negative position is
    // allowed.
    EXPECT_EQ(elem.GetPosition(), (CCPoint { -2, 14 }));
    // One call in all: neither the size that was read nor the empty image name asked the metrics
    // for an image.
    EXPECT_EQ(metrics.imageCalls, std::vector<std::string> { "devices/lamp2.png" });

    // Fixed sizes need no image.
    const std::pair<std::int32_t, CCPoint> fixed[]
        = { { 3, { 160, 120 } }, { 101, { 160, 120 } }, { 201, { 18, 18 } }, { 100, { 0, 0 } } };
    for (const auto& [type, size] : fixed) {
        CPageElem other;
        other.SetControlType(type);
        EXPECT_EQ(other.GetDefaultSize(), size) << type;
    }
}

TEST(PageElemSize, AFailedMeasurementIsLoggedAndTriedAgainLater)
{
    CLogRecorder log;
    CPageElem elem = Loaded(Elem(Int("ControlType", 100) + Str("ImageFileName", "a.png")
        + Str("Position", "10 10") + Str("Size", "40 40") + Str("CaptionName", "Cap")));
    // Two separate marks are set here, one for the element's size through the image and one for
    // the caption through its font, so the two failures can be told apart in the log.
    elem.SetImageFileName("missing.png");
    elem.SetCaptionFontType(1);

    // No measurements registered: nothing changes, the marks stay.
    EXPECT_EQ(elem.GetSize(), (CCPoint { 40, 40 }));
    EXPECT_EQ(elem.GetPosition(), (CCPoint { 10, 10 }));
    EXPECT_FALSE(elem.IsWidthValid());
    EXPECT_EQ(elem.GetCaptionTextSize(), (CCPoint { 0, 0 }));
    EXPECT_FALSE(elem.IsCaptionSizeValid());
    // A lower bound, because a mark that stays makes every later getter try, and log, again.
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_NE(
        log.lines[0].second.find("_CalcElemSizeAndPos() caught exception: UnexpectedNullError -- no page "
                                 "metrics"),
        std::string::npos)
        << log.lines[0].second;
    bool captionLogged = false;
    for (const auto& line : log.lines)
        captionLogged |= line.second.find("_CalcCaptionSize() caught exception") != std::string::npos;
    EXPECT_TRUE(captionLogged);

    // An image the cache cannot give: logged the same way; asked directly it fails.
    CFakeMetrics metrics;
    // Cleared so that the single failed GetSize() can be counted exactly. IsWidthValid() only
    // reports the mark and adds no line.
    log.lines.clear();
    EXPECT_EQ(elem.GetSize(), (CCPoint { 40, 40 }));
    EXPECT_FALSE(elem.IsWidthValid());
    EXPECT_EQ(log.lines.size(), 1u);
    // GetDefaultSize() lets the error out, while GetSize() catches and logs it and goes on with
    // the last known size.
    auto error = ErrorOf([&] { elem.GetDefaultSize(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kImageError);

    // Once the image is there the next reader succeeds.
    metrics.images["static/missing.png"] = CCPoint { 20, 10 };
    EXPECT_EQ(elem.GetSize(), (CCPoint { 20, 10 }));
    // The failed attempts left the centre at (30, 30), so the 20 by 10 image lands at 30 - 10 = 20
    // and 30 - 5 = 25. The caption, still marked as well, is measured now: 3 bytes * 6 = 18.
    EXPECT_EQ(elem.GetPosition(), (CCPoint { 20, 25 }));
    EXPECT_EQ(elem.GetCaptionTextSize(), (CCPoint { 18, 16 }));
}

TEST(PageElemSize, CaptionsAreMeasuredWrappedAndCapped)
{
    CFakeMetrics metrics;
    CPageElem elem;
    elem.SetCaptionName(CCString(std::string(200, 'w')));
    // 200 bytes at 6 each would be 1200 wide; an unwrapped caption is cut off at 1000.
    EXPECT_EQ(elem.GetCaptionTextSize(), (CCPoint { 1000, 16 }));

    // A wrapping caption wraps at the width it has.
    CPageElem wrapping = Loaded(Elem(Int("ControlType", 100) + Str("CaptionName", "Hello world")
        + Int("CaptionCurWidth", 30) + Int("CaptionCurHeight", 16) + Bool("CaptionWraps", true)));
    EXPECT_EQ(wrapping.GetCaptionTextSize(), (CCPoint { 30, 16 }));
    wrapping.SetCaptionFontType(1);
    // The new font forces a measurement: 66 points of text at a width of 30 take three lines of
    // 16, so the height becomes 48 while the width stays as given.
    EXPECT_EQ(wrapping.GetCaptionTextSize(), (CCPoint { 30, 48 }));
    EXPECT_EQ(metrics.textCalls.back(), "Hello world|Arial Black|30|12");
    EXPECT_EQ(Text(wrapping.WriteElemDict(kElemDictForm_Server, false).Get("CaptionCurHeight")),
        Int("CaptionCurHeight", 48));

    CPageElem tall
        = Loaded(Elem(Str("CaptionName", "x") + Int("CaptionCurWidth", 10) + Bool("CaptionWraps", true)));
    tall.SetCaptionName(CCString(std::string(2000, 'x')));
    // 12000 points of text at a width of 10 would need 1200 lines, far beyond the limit of 800 for
    // the height.
    EXPECT_EQ(tall.GetCaptionTextSize(), (CCPoint { 10, 800 }));

    // Without a caption there is nothing to measure.
    tall.SetCaptionName("");
    EXPECT_EQ(tall.GetCaptionTextSize(), (CCPoint { 0, 0 }));
}

TEST(PageElemSize, CaptionRectangleOnEachSide)
{
    CPageElem none;
    // Without a caption the rectangle comes back inverted, left beyond right and top beyond
    // bottom, so it can't be mistaken for a real one at the origin.
    EXPECT_EQ(none.GetCaptionRect(CCRect { 0, 0, 100, 50 }, true), (CCRect { 32000, 32000, -32000, -32000 }));

    const CCRect r { 0, 0, 100, 50 };
    const struct
    {
        std::int32_t placement;
        bool yGrowsUp;
        CCRect expected;
    } cases[] = {
        { 0, true, { 45, 53, 56, 60 } },
        { 0, false, { 45, -10, 56, -3 } },
        { 1, true, { 45, 22, 56, 29 } },
        { 1, false, { 45, 22, 56, 29 } },
        { 2, true, { 45, -10, 56, -3 } },
        { 2, false, { 45, 53, 56, 60 } },
        { 3, false, { 45, -10, 56, -3 } },
        { 4, true, { -14, 22, -3, 29 } },
        { 4, false, { -14, 22, -3, 29 } },
        { 5, true, { 103, 22, 114, 29 } },
        { 5, false, { 103, 22, 114, 29 } },
        { 9, true, { 45, -10, 56, -3 } },
    };
    for (const auto& c : cases) {
        // The caption's size is read and so counts as current, which is why this test needs no
        // measurements and can use 11 by 7, whose odd numbers show how halves are rounded.
        const CPageElem elem = Loaded(Elem(Str("CaptionName", "Cap") + Int("CaptionCurWidth", 11)
            + Int("CaptionCurHeight", 7) + Int("CaptionPlacement", c.placement)));
        const CCRect got = elem.GetCaptionRect(r, c.yGrowsUp);
        EXPECT_EQ(got, c.expected) << c.placement << " " << c.yGrowsUp << ": " << got.left << " " << got.top
                                   << " " << got.right << " " << got.bottom;
    }
}
