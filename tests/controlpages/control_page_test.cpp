// The control page: its "ControlPage" dictionary (exact keys, lossless round
// trips of graphical and list pages), reading defaults and appending,
// copies, the element operations by index with their refusals, and the
// enumeration guard.

#include "controlpages/ControlPage.h"
#include "tests/controlpages/support/PageTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

using namespace pagetest;
using elemtest::ReadInto;
using elemtest::Streamed;

namespace {

// The tests compare whole strings, so the keys passed in have to stand in the order in which a
// page writes them.
std::string Page(const std::string& inner)
{
    return "<ControlPage type=\"dict\">" + inner + "</ControlPage>";
}

// With no items this is still an empty vector, which a page without elements writes as well.
std::string ElemList(const std::string& items)
{
    return "<PageElemList type=\"vector\">" + items + "</PageElemList>";
}

const std::string kObjVers5 = Int("ObjVers", 5);

// A graphical element with a caption, as written in full.
std::string FullElem(const std::string& caption, int x)
{
    // The x argument becomes the first number of Position: 10 is written as "10 0" and read back
    // as the point 10, 0. It lets tests see whether the layout survived.
    return "<PageElem type=\"dict\">" + kNoActions + Int("CaptionCurHeight", 16) + Int("CaptionCurWidth", 30)
        + Str("CaptionName", caption) + Bool("CaptionWraps", false) + Int("ControlType", 100)
        + Str("ImageFileName", "a.png") + Int("ObjVers", 9) + Str("Position", std::to_string(x) + " 0")
        + Bool("ShowStateImage", true) + Bool("ShowStateText", false) + Str("Size", "20 20") + "</PageElem>";
}

// The same element in the list form.
std::string ListElem(const char* caption)
{
    // Size, position, image and caption layout are left out. This is also what remains of a
    // FullElem with the same caption when a list page writes it.
    return "<PageElem type=\"dict\">" + kNoActions + Str("CaptionName", caption) + Int("ControlType", 100)
        + Int("ObjVers", 9) + "</PageElem>";
}

// A graphical element with a link and a target. CountsElementsOfAType relies on its ControlType 1
// being kPageControl_Device.
const std::string kDeviceElem = "<PageElem type=\"dict\">" + kNoActions + Int("ClientActionType", 1016)
    + Int("ControlType", 1) + Bool("LinkOpensInNewWindow", true) + Str("LinkTarget", "http://x/y")
    + Int("ObjVers", 9) + Str("Position", "5 6") + Bool("ShowStateImage", false) + Bool("ShowStateText", true)
    + Str("Size", "70 16") + Int("StateTextPointSize", 10) + Int("TargetElemID", 900)
    + Str("TargetElemSubKey", "onOffState") + "</PageElem>";

// CountsElementsOfAType relies on this ControlType 200 being kPageControl_ServerStatus.
const std::string kStatusElem = "<PageElem type=\"dict\">" + kNoActions + Int("ControlType", 200)
    + Int("ObjVers", 9) + Str("Position", "0 700") + Bool("ShowStateImage", false)
    + Bool("ShowStateText", true) + Str("Size", "376 16") + "</PageElem>";

// Every page key, the elements in between.
std::string FullPage(std::int32_t category, const std::string& elems)
{
    // Keys that a page leaves out at their default need other values here, or they would vanish
    // when written: the colour is not white and HideTabBarInTavik is false. The keys stand in the
    // writer's order, because the result is compared as one string.
    return Page(Int("Category", category) + Str("Color", "10 20 FF") + Str("Description", "Ground floor")
        + Bool("DisplayInRemoteUI", false) + Bool("FilterOnFolder", true) + Int("FolderID", 7)
        + Bool("HiddenInUI", true) + Bool("HideTabBarInTavik", false) + Int("ID", 42)
        + Str("ImageFileName", "bg.png")
        + "<MetaProps type=\"dict\"><com.example type=\"dict\"><A "
          "type=\"integer\">1</A></com.example></MetaProps>"
        + Str("Name", "Main") + kObjVers5 + ElemList(elems)
        + "<Properties type=\"dict\"><Refresh type=\"integer\">5</Refresh></Properties>"
        + Str("Size", "1024 768"));
}

CControlPage Loaded(const std::string& text)
{
    // It starts from a new page because SED refuses a page that has been loaded or named before.
    CControlPage page;
    page.SED(Dict(text));
    return page;
}

std::string Written(const CControlPage& page, int form = kElemDictForm_Server)
{
    return Text(page.WriteElemDict(form));
}

// The captions of the page's elements in list order.
std::string Order(const CControlPage& page)
{
    std::string out;
    // The walk is an enumeration like any other, so it obeys the same guard: Order can run beside
    // other readers, but not while a TCListEnum holds the page for changing.
    TCListEnumConst<CPageElem> walk(page);
    while (const CPageElem* elem = walk.Next())
        out += elem->GetCaptionName().GetStdString();
    return out;
}

// A page of elements captioned with the letters.
CControlPage PageOf(const std::string& captions)
{
    // PageOf("ABC") gives indexes 0 to 2 in the order of the letters, and an empty string gives a
    // page without elements. The page is named "P", so it cannot be loaded with SED afterwards.
    CControlPage page("P", "", CCPoint { 100, 100 });
    for (char c : captions) {
        CPageElem elem;
        elem.SED(Dict(FullElem(std::string(1, c), 0)));
        page.AddPageElem(elem);
    }
    return page;
}

} // namespace

// ---- XML -----------------------------------------------------------------------------------------

TEST(ControlPageXml, NewPageWritesOnlyWhatItMust)
{
    const CControlPage page("Main", "", CCPoint { 320, 480 });
    // No ID, Color or HideTabBarInTavik appears here, although the getters below still report
    // white and true: values at their default stay out of the text.
    const std::string plain
        = Page(Int("Category", 0) + Str("Name", "Main") + kObjVers5 + ElemList("") + Str("Size", "320 480"));
    EXPECT_EQ(Written(page, kElemDictForm_Stream), plain);
    EXPECT_EQ(Written(page, kElemDictForm_Server), plain);
    EXPECT_EQ(Streamed(page), plain);
    EXPECT_TRUE(page.GetHideTabBarInTavik());
    EXPECT_EQ(page.GetColor(), (CCColor { 255, 255, 255 }));
}

TEST(ControlPageXml, OptionalKeysOnlyWhenTheyDifferFromTheDefaults)
{
    CControlPage page("Main", "", CCPoint { 1, 2 });
    page.SetColor(CCColor { 255, 255, 255 });
    page.SetHideTabBarInTavik(true);
    // Both values were set explicitly just above and are still left out, so the writer goes by the
    // value and not by whether a setter was called.
    EXPECT_FALSE(page.WriteElemDict(kElemDictForm_Server).HasKey("Color"));
    EXPECT_FALSE(page.WriteElemDict(kElemDictForm_Server).HasKey("HideTabBarInTavik"));

    page.SetColor(CCColor { 0, 10, 255 });
    page.SetHideTabBarInTavik(false);
    page.SetImageFileName("bg.png");
    // Colours are written as two-digit upper-case hex: 0, 10, 255 becomes "00 0A FF".
    EXPECT_EQ(Written(page),
        Page(Int("Category", 0) + Str("Color", "00 0A FF") + Bool("HideTabBarInTavik", false)
            + Str("ImageFileName", "bg.png") + Str("Name", "Main") + kObjVers5 + ElemList("")
            + Str("Size", "1 2")));

    // Only the server form may leave the elements out.
    EXPECT_FALSE(page.WriteElemDict(kElemDictForm_Server, true).HasKey("PageElemList"));
    EXPECT_TRUE(page.WriteElemDict(kElemDictForm_Stream, true).HasKey("PageElemList"));
}

TEST(ControlPageXml, GraphicalAndListPagesRoundTripLosslessly)
{
    // The texts hold exactly what a page writes, so reading and writing must give them back
    // unchanged. The odd category 7 holds an element with position and size, which shows that such
    // a page writes its elements in the full form, as category 0 does.
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        { "graphical page with every key", FullPage(0, FullElem("A", 10) + kDeviceElem + kStatusElem) },
        { "list page", FullPage(1, ListElem("A") + ListElem("B")) },
        { "odd category", FullPage(7, kDeviceElem) },
        { "plain page",
            Page(Int("Category", 0) + Int("ID", 3) + Str("Name", "P") + kObjVers5 + ElemList("")
                + Str("Size", "0 0")) },
    };
    for (const auto& c : cases) {
        const CControlPage page = Loaded(c.text);
        EXPECT_EQ(Written(page, kElemDictForm_Server), c.text) << c.what;
        EXPECT_EQ(Written(page, kElemDictForm_Stream), c.text) << c.what;
        // A second pass through reading and writing shows that the written text is itself a valid
        // source and does not drift.
        EXPECT_EQ(Written(Loaded(Written(page))), c.text) << c.what;

        // The same text again through ReadInto and Streamed, the other way in and out, which must
        // agree with the dictionary route.
        CControlPage read;
        ReadInto(read, c.text);
        EXPECT_EQ(Streamed(read), c.text) << c.what;
    }

    // Equal text does not show that a value reached the right field, so the first case is also
    // read through the getters. Color "10 20 FF" must be taken as hex, and element 1 is the device
    // element between the captioned one and the status one.
    const CControlPage page = Loaded(cases[0].text);
    EXPECT_EQ(page.GID(), 42u);
    EXPECT_EQ(page.GetFolderID(), 7u);
    EXPECT_TRUE(page.IsHiddenInUI());
    EXPECT_TRUE(page.GetFilterOnFolder());
    EXPECT_FALSE(page.GetHideTabBarInTavik());
    EXPECT_EQ(page.GetColor(), (CCColor { 0x10, 0x20, 0xFF }));
    EXPECT_EQ(page.GetSize(), (CCPoint { 1024, 768 }));
    EXPECT_EQ(page.GetCount(), 3u);
    EXPECT_EQ(page.GetPageElem(1).GetTargetElemSubKey(), "onOffState");
}

TEST(ControlPageXml, ThePageCategoryChoosesTheElementForm)
{
    // Both pages hold the same full element and differ only in Category: 0 writes it back whole, 1
    // reduces it to the list form.
    CControlPage graphical = Loaded(FullPage(0, FullElem("A", 10)));
    CControlPage list = Loaded(FullPage(1, FullElem("A", 10)));
    EXPECT_EQ(
        Text(graphical.WriteElemDict(kElemDictForm_Server).Get("PageElemList")), ElemList(FullElem("A", 10)));
    EXPECT_EQ(Text(list.WriteElemDict(kElemDictForm_Server).Get("PageElemList")), ElemList(ListElem("A")));
    // The layout is kept in the list page's copy all the same.
    EXPECT_EQ(list.GetPageElem(0).GetPosition(), (CCPoint { 10, 0 }));
}

TEST(ControlPageXml, MissingKeysReadAsTheirDefaults)
{
    // Only Name is given. HideTabBarInTavik is the key to watch, as its absence means true while a
    // missing HiddenInUI means false.
    const CControlPage page = Loaded(Page(Str("Name", "Bare")));
    EXPECT_EQ(page.GetSize(), (CCPoint { 0, 0 }));
    EXPECT_EQ(page.GetCategory(), 0);
    EXPECT_TRUE(page.GetHideTabBarInTavik());
    EXPECT_FALSE(page.IsHiddenInUI());
    EXPECT_EQ(page.GetColor(), (CCColor { 255, 255, 255 }));
    EXPECT_EQ(page.GetImageFileName(), "");
    EXPECT_EQ(page.GetCount(), 0u);

    // A list that is no vector holds no element; an item that is no
    // dictionary is a default element, so the indexes stay the server's.
    const CControlPage odd = Loaded(Page(Str("Name", "Odd") + "<PageElemList type=\"vector\">"
        + Str("Item", "x") + FullElem("B", 1) + "</PageElemList>"));
    EXPECT_EQ(odd.GetCount(), 2u);
    // The string item still takes index 0, with control type 0; were it skipped, "B" would move
    // from index 1 to 0 and no longer match the server's numbering.
    EXPECT_EQ(odd.GetPageElem(0).GetControlType(), 0);
    EXPECT_EQ(odd.GetPageElem(1).GetCaptionName(), "B");
    EXPECT_EQ(Loaded(Page(Str("Name", "S") + Str("PageElemList", "x"))).GetCount(), 0u);
}

TEST(ControlPageXml, ReadElementsFollowTheOnesHeld)
{
    CControlPage page = PageOf("XY");
    // The list-element part is named already; load as a page that is not.
    CControlPage target;
    // Adding elements does not count as naming or loading the page, so the SED that follows is
    // accepted and puts A and B after X and Y.
    target.AddPageElem(page.GetPageElem(0));
    target.AddPageElem(page.GetPageElem(1));
    target.SED(Dict(Page(Str("Name", "T") + ElemList(FullElem("A", 1) + FullElem("B", 2)))));
    EXPECT_EQ(Order(target), "XYAB");

    // A page loads once.
    auto again = ErrorOf([&] { target.SED(Dict(Page(Str("Name", "U")))); });
    ASSERT_TRUE(again);
    // The refusal comes from the first load, which gave the target its name; the new name "U"
    // makes no difference.
    EXPECT_EQ(again->GetKind(), kSingletonError);
}

TEST(ControlPageXml, AnElementThatFailsToLoadLeavesNoTraceInThePage)
{
    // The page is declared outside the lambda so that its state can be examined after the load has
    // thrown.
    CControlPage page;
    auto error = ErrorOf([&] {
        page.SED(Dict(Page(Str("Name", "P")
            + ElemList(FullElem("A", 1)
                + "<PageElem type=\"dict\"><ActionGroup type=\"dict\"><ActionSteps "
                  "type=\"string\">bad</ActionSteps></ActionGroup></PageElem>"))));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    // Loading is not all or nothing: element A was complete before the second one failed and
    // stays, while the failed one is not added.
    EXPECT_EQ(Order(page), "A");
}

// ---- copies ------------------------------------------------------------------------------------------

TEST(ControlPageCopy, CopiesCloneAndCopyFrom)
{
    const CControlPage source = Loaded(FullPage(0, FullElem("A", 10) + kDeviceElem));
    const std::string text = Written(source);

    CControlPage copy(source);
    EXPECT_EQ(Written(copy), text);
    // GetPageElem on a page that is not const gives the stored element, so this changes the copy
    // itself. The source's text must stay the same, which shows that the elements were copied and
    // not shared.
    copy.GetPageElem(0).SetCaptionName("Z");
    copy.SetColor(CCColor { 1, 2, 3 });
    EXPECT_EQ(Written(source), text);

    // Clone returns the base type; the cast checks that a whole page was made and not just its
    // list-element part.
    std::unique_ptr<CListElem> clone = source.Clone();
    ASSERT_NE(dynamic_cast<CControlPage*>(clone.get()), nullptr);
    EXPECT_EQ(Text(clone->WriteElemDict(kElemDictForm_Server)), text);

    // copyFrom makes the target's elements those of the source, whatever it held.
    for (const char* held : { "", "Q", "QRS" }) {
        // The source has two elements, so the targets with none, one and three make copyFrom grow
        // the list from nothing, grow it by one and shrink it.
        CControlPage target = PageOf(held);
        target.copyFrom(&source);
        EXPECT_EQ(Written(target), text) << held;
    }

    CControlPage target = PageOf("QR");
    const std::string before = Written(target);
    // This object is built with the string "ControlPage" but is a plain CListElem, so copyFrom has
    // to judge by the real type and not by that string.
    CListElem other("ControlPage", true, "X", CCString(), true, true);
    auto mismatch = ErrorOf([&] { target.copyFrom(&other); });
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->GetKind(), kLowLevelBadParameterError);
    auto null = ErrorOf([&] { target.copyFrom(nullptr); });
    ASSERT_TRUE(null);
    EXPECT_EQ(null->GetKind(), kUnexpectedNullError);
    EXPECT_EQ(null->GetMessage(), "copyFrom has NULL source");
    // Both refusals come before the first change, so the target still holds Q and R and its old
    // values.
    EXPECT_EQ(Written(target), before);
}

TEST(ControlPageCopy, UnshareDetachesThePageAndItsElements)
{
    const CControlPage source = Loaded(FullPage(0,
        FullElem("A", 10)
            + "<PageElem type=\"dict\"><Properties type=\"dict\"><K "
              "type=\"string\">v</K></Properties></PageElem>"));
    CControlPage copy(source);
    // A count of 2 means that the source and the copy share one value. The page's properties,
    // those of its element 1 and the meta properties are checked separately, because Unshare has
    // to reach all three.
    EXPECT_EQ(copy.GetProperties().begin()->second.GetUseCount(), 2u);
    EXPECT_EQ(copy.GetPageElem(1).GetProperties().begin()->second.GetUseCount(), 2u);
    EXPECT_EQ(copy.GetAllMetaProps().begin()->second.GetUseCount(), 2u);
    copy.Unshare();
    EXPECT_EQ(copy.GetProperties().begin()->second.GetUseCount(), 1u);
    EXPECT_EQ(copy.GetPageElem(1).GetProperties().begin()->second.GetUseCount(), 1u);
    EXPECT_EQ(copy.GetAllMetaProps().begin()->second.GetUseCount(), 1u);
    // Unsharing changes who holds the values, not what they are, so the written text stays equal.
    EXPECT_EQ(Written(copy), Written(source));
}

// ---- elements by index ---------------------------------------------------------------------------

TEST(ControlPageElems, ZOrderMoves)
{
    // Up means towards the end of the list, down towards index 0. Moving index 0 up with toEnd
    // turns ABC into BCA and returns 2, the new index of A; moving index 2 down by one step gives
    // ACB and returns 1. The first four rows ask for a move past the end: nothing changes and the
    // old index comes back.
    const struct
    {
        bool up;
        std::uint64_t index;
        bool toEnd;
        const char* order;
        std::uint64_t newIndex;
    } cases[] = {
        { true, 2, false, "ABC", 2 },
        { true, 2, true, "ABC", 2 },
        { false, 0, false, "ABC", 0 },
        { false, 0, true, "ABC", 0 },
        { true, 0, true, "BCA", 2 },
        { true, 0, false, "BAC", 1 },
        { true, 1, false, "ACB", 2 },
        { false, 2, false, "ACB", 1 },
        { false, 2, true, "CAB", 0 },
        { false, 1, true, "BAC", 0 },
    };
    for (const auto& c : cases) {
        // The moves change the page, so each case starts from a new ABC.
        CControlPage page = PageOf("ABC");
        const std::uint64_t got
            = c.up ? page.MovePageElemUp(c.index, c.toEnd) : page.MovePageElemDown(c.index, c.toEnd);
        EXPECT_EQ(got, c.newIndex) << c.up << c.index << c.toEnd;
        EXPECT_EQ(Order(page), c.order) << c.up << c.index << c.toEnd;
    }
}

TEST(ControlPageElems, AnIndexOutsideThePageIsRefusedWithTheOperationsCode)
{
    // The pages hold two elements, so 2 is the first index outside. Each operation has its own
    // code at the end of the message, except that both forms of GetPageElem share GPEA1.
    const struct
    {
        const char* code;
        std::function<void(CControlPage&)> op;
    } cases[] = {
        { "GPEA1", [](CControlPage& p) { p.GetPageElem(2); } },
        { "GPEA1", [](CControlPage& p) { std::as_const(p).GetPageElem(3); } },
        { "RMPE1", [](CControlPage& p) { p.RemovePageElem(2); } },
        { "REPE1", [](CControlPage& p) { p.ReplacePageElem(2, CPageElem()); } },
        { "MPEU1", [](CControlPage& p) { p.MovePageElemUp(2, true); } },
        { "MPED1", [](CControlPage& p) { p.MovePageElemDown(2, false); } },
        { "OPE1",
            [](CControlPage& p) {
                // An offset of nothing would otherwise do nothing, so this shows that the index is
                // checked before that shortcut.
                p.OffsetPageElem(2, CCPoint { 0, 0 });
            } },
        { "MPETP1",
            [](CControlPage& p) {
                // The largest 64-bit index: a check that added 1 before comparing would wrap to 0
                // and let it through.
                p.MovePageElemToPosition(~0ull, CCPoint { 1, 1 });
            } },
    };
    for (const auto& c : cases) {
        CControlPage page = PageOf("AB");
        auto error = ErrorOf([&] { c.op(page); });
        ASSERT_TRUE(error) << c.code;
        EXPECT_EQ(error->GetKind(), kElementNotFoundError) << c.code;
        EXPECT_EQ(error->GetMessage(), std::string("requested control index does not exist - ") + c.code);
        EXPECT_EQ(Order(page), "AB") << c.code;
    }
    // An empty page has no element 0.
    CControlPage empty;
    // On a page with elements, moving index 0 down is accepted and returns 0. With no elements the
    // same call must be refused, so the existence check comes before the test for the end of the
    // list.
    EXPECT_TRUE(ErrorOf([&] { empty.MovePageElemUp(0, false); }));
    EXPECT_TRUE(ErrorOf([&] { empty.MovePageElemDown(0, false); }));
}

TEST(ControlPageElems, ElementsAreChangedInPlace)
{
    CControlPage page = PageOf("ABC");
    // The stored element itself.
    page.GetPageElem(1).SetCaptionName("b");
    EXPECT_EQ(Order(page), "AbC");

    CPageElem replacement;
    replacement.SetCaptionName("R");
    // Replacing index 0 gives "RbC", and removing index 2 then leaves "Rb". The same replacement
    // object is added again below, so the page ends up with two separate elements made from it.
    page.ReplacePageElem(0, replacement);
    page.RemovePageElem(2);
    EXPECT_EQ(Order(page), "Rb");
    EXPECT_EQ(page.AddPageElem(replacement).GetCaptionName(), "R");
    EXPECT_EQ(Order(page), "RbR");

    // Moving to a position sets it and an offset adds to it: 300, 400 plus 5, -3 gives 305, 397.
    page.MovePageElemToPosition(1, CCPoint { 300, 400 });
    page.OffsetPageElem(1, CCPoint { 5, -3 });
    EXPECT_EQ(page.GetPageElem(1).GetPosition(), (CCPoint { 305, 397 }));

    // Moving by nothing does nothing, not even bring the size up to date.
    page.GetPageElem(2).SetControlType(kPageControl_ServerIcon);
    // The new control type leaves the stored width out of date, which makes the skipped work
    // visible: the zero offset leaves it invalid, and the offset of 1, 0 below brings it up to
    // date.
    page.OffsetPageElem(2, CCPoint { 0, 0 });
    EXPECT_FALSE(page.GetPageElem(2).IsWidthValid());
    page.OffsetPageElem(2, CCPoint { 1, 0 });
    EXPECT_TRUE(page.GetPageElem(2).IsWidthValid());
    EXPECT_EQ(page.GetPageElem(2).GetPosition(), (CCPoint { 92, 91 }));
}

TEST(ControlPageElems, CountsElementsOfAType)
{
    // One status element stands before two device elements, so the count has to go through the
    // whole list and must not stop at the first match or the first mismatch.
    CControlPage page = Loaded(FullPage(0, kStatusElem + kDeviceElem + kDeviceElem));
    EXPECT_EQ(page.CountElemsOfType(kPageControl_ServerStatus), 1u);
    EXPECT_EQ(page.CountElemsOfType(kPageControl_Device), 2u);
    EXPECT_EQ(page.CountElemsOfType(kPageControl_ServerIcon), 0u);
}

TEST(ControlPageElems, TheEnumerationGuardHoldsForEveryOperation)
{
    CControlPage page = PageOf("ABC");
    {
        // While the elements are read, nothing may pull one out.
        TCListEnumConst<CPageElem> reading(page);
        // The enumerator lives until the end of this block, so these calls all meet an open read.
        // The indexes are ones that would really move or remove something; copying and assigning
        // are refused too, since they replace the elements.
        const std::function<void()> refused[] = {
            [&] { page.MovePageElemUp(0, false); },
            [&] { page.MovePageElemDown(2, true); },
            [&] { page.RemovePageElem(1); },
            [&] {
                const CControlPage source = PageOf("Z");
                page.copyFrom(&source);
            },
            [&] { page = PageOf("Z"); },
        };
        for (const auto& op : refused) {
            auto error = ErrorOf(op);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->GetKind(), kNestedEnumError);
        }
        // Reading by index beside an open read is allowed, and B still stands at index 1 after
        // five refusals.
        EXPECT_EQ(page.GetPageElem(1).GetCaptionName(), "B");
    }
    {
        // While they are changed through an enumerator, nothing may read them.
        TCListEnum<CPageElem> changing(page, true);
        // Lookup, counting, writing, unsharing and replacing are all turned away here, because a
        // changing enumerator wants the elements to itself. This needs a block of its own, after
        // the reader above is gone.
        const std::function<void()> refused[] = {
            [&] { page.GetPageElem(0); },
            [&] { page.CountElemsOfType(0); },
            [&] { page.WriteElemDict(kElemDictForm_Server); },
            [&] { page.Unshare(); },
            [&] { page.ReplacePageElem(0, CPageElem()); },
        };
        for (const auto& op : refused) {
            auto error = ErrorOf(op);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->GetKind(), kNestedEnumError);
        }
    }
    // Both enumerators are gone by now. The order shows that no refused call changed the page, and
    // the zero count and lock show that none left the guard raised, which would block later
    // changes.
    EXPECT_EQ(Order(page), "ABC");
    EXPECT_EQ(page._GetEnumCount(), 0);
    EXPECT_EQ(page._GetModifyLock(), 0);
}
