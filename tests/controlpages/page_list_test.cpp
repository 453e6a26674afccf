// The control-page list without a connection: its words, the full load (and
// that a failed one leaves nothing behind), the server's broadcasts as the
// cache and the views see them, and what the list refuses.

#include "controlpages/ControlPageListClient.h"
#include "tests/controlpages/support/PageTestSupport.h"
#include "tests/database/support/ElemListTestSupport.h"
#include "tests/database/support/ListTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using elemlisttest::Contents;
using listtest::CTestMainThread;
using namespace pagetest;

namespace {

// A page list whose full load is answered from `reply` (or fails with
// `failure`) and whose commands are recorded.
class CScriptedPageList : public CControlPageListClient
{
public:
    // Handed out on each full load, so a test can assign a new reply and call FetchAll again on
    // the same list.
    CXmlContainer reply;
    // Takes precedence over `reply`: while it is set, each full load throws it and the reply is
    // ignored.
    std::optional<CCError> failure;
    std::vector<std::string> commands;

protected:
    CXmlContainer _SendFullLoadRequest(const CClientMgr::TReplyItems&) override
    {
        if (failure)
            throw *failure;
        return reply;
    }
    void _SendCommand(
        const CCString& name, const CXmlDict& payload, bool wait, std::uint32_t timeoutSec) override
    {
        // An entry reads name, payload as XML text, an optional "wait", then the timeout. A
        // command sent without waiting and with timeout 10 ends in " 10", a waiting one in " wait
        // 10".
        commands.push_back(
            name.GetStdString() + " " + Text(payload) + (wait ? " wait " : " ") + std::to_string(timeoutSec));
    }
};

// `key` is the tag around the page: "ControlPage" in full loads and in added or removed
// broadcasts, "NewControlPage" in replaced ones. The name goes into the XML unescaped, so it must
// not contain markup characters.
std::string PageText(std::uint64_t id, const char* name, bool hidden = false, const char* key = "ControlPage")
{
    // HiddenInUI is written only when true, so a visible page lacks the key altogether.
    return std::string("<") + key + " type=\"dict\">" + Int("Category", 0)
        + (hidden ? Bool("HiddenInUI", true) : "") + Int("ID", static_cast<std::int64_t>(id))
        + Str("Name", name) + Int("ObjVers", 5) + "<PageElemList type=\"vector\"></PageElemList>"
        + Str("Size", "0 0") + "</" + key + ">";
}

// The shape of a full-load reply, a vector of pages. Broadcast payloads are dictionaries and use
// Data instead.
std::string Vector(const std::string& items)
{
    return "<Data type=\"vector\">" + items + "</Data>";
}

std::string Data(const std::string& inner)
{
    return "<Data type=\"dict\">" + inner + "</Data>";
}

// Each test starts with pages 1 "Main" and 2 "Lights" already cached; the expected contents below
// build on these two.
class PageListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be set before FetchAll, which takes its answer from `reply` during the call.
        list.reply = CXmlReader::ReadContainer(CCString(Vector(PageText(1, "Main") + PageText(2, "Lights"))));
        list.FetchAll();
    }

    // Members are built in this order and destroyed in reverse, so the main thread and the
    // recording views outlive the list.
    CTestMainThread mainThread;
    // Installs itself as the view sink when constructed, which is why no test passes it to the
    // list.
    CRecordingPageViews views;
    CScriptedPageList list;
};

} // namespace

// The other tests deliver broadcasts and build payloads with these words as literals, so a changed
// word breaks them too. Type 5 is the number seen in the recorded leaf and bindings calls.
TEST(PageList, TheListsWords)
{
    CTestMainThread mainThread;
    CControlPageListClient list;
    EXPECT_EQ(list.GetElemType(), 5);
    EXPECT_EQ(list.GetTag(), "ControlPage");
    EXPECT_EQ(list.GetListWord(), "ControlPage");
    EXPECT_EQ(list.GetReplacedElemKey(), "NewControlPage");
    EXPECT_EQ(list.GetAddCommand(), "AddControlPage");
    EXPECT_EQ(list.GetDupRequest(), "DupControlPage");
    EXPECT_EQ(list.GetRemoveCommand(), "RemoveControlPage");
    EXPECT_EQ(list.GetReplaceCommand(), "ReplaceControlPage");
    EXPECT_EQ(list.GetAddedBroadcast(), "AddedControlPage");
    EXPECT_EQ(list.GetRemovedBroadcast(), "RemovedControlPage");
    EXPECT_EQ(list.GetReplacedBroadcast(), "ReplacedControlPage");
    EXPECT_EQ(list.GetEnumListRequest(), "ControlPageEnumList");
    EXPECT_EQ(CControlPage::kControlPageFolder(), "ControlPageFolder");
}

// SetUp has already loaded once with the views installed, so an empty call list here covers that
// load as well as the second one.
TEST_F(PageListTest, FullLoadFillsTheCacheInOrderAndTellsNoView)
{
    EXPECT_EQ(Contents(list), "1 Main; 2 Lights; ");
    // Compares pointers: both lookups must lead to the same cached object, not to equal copies.
    EXPECT_EQ(list.FindByName("Lights"), list.FindByID(2));
    EXPECT_TRUE(views.calls.empty());

    // Hidden pages are cached like any other; loading again starts afresh.
    list.reply = CXmlReader::ReadContainer(CCString(Vector(PageText(3, "_preview_Main", true))));
    // The new reply holds only page 3. If loading merged instead of starting afresh, pages 1 and 2
    // would still be listed.
    list.FetchAll();
    EXPECT_EQ(Contents(list), "3 _preview_Main; ");
    EXPECT_EQ(list.FindByID(1), nullptr);
    EXPECT_TRUE(list.FindByID(3)->IsHiddenInUI());
    EXPECT_TRUE(views.calls.empty());
}

// A failed load does not bring the previous pages back. The first case begins with Main and Lights
// cached, and they must be gone afterwards too.
TEST_F(PageListTest, AFailedFullLoadLeavesTheCacheEmpty)
{
    // The malformed replies put a good page 5 "A" first, so a list that kept what it had read
    // before the error would be caught. In the first case 5 and 6 are acceptable and only the
    // third page, repeating ID 5, fails the load.
    const struct
    {
        std::string reply;
        std::optional<CCError> failure;
        const char* kind;
    } cases[] = {
        { Vector(PageText(5, "A") + PageText(6, "B") + PageText(5, "C")), std::nullopt, kIDNotUniqueError },
        { Vector(PageText(5, "A") + PageText(6, "A")), std::nullopt, kNameNotUniqueError },
        { Vector(PageText(5, "A") + PageText(0, "B")), std::nullopt, kInternalError },
        { Data(PageText(5, "A")), std::nullopt, kLowLevelBadParameterError },
        { Vector(PageText(5, "A") + Str("Item", "B")), std::nullopt, kLowLevelBadParameterError },
        { Vector(PageText(5, "A")
              + "<ControlPage type=\"dict\"><ID type=\"integer\">6</ID><Name "
                "type=\"string\">B</Name><PageElemList "
                "type=\"vector\"><PageElem type=\"dict\"><ActionGroup type=\"dict\"><ActionSteps "
                "type=\"integer\">1</ActionSteps></ActionGroup></PageElem></PageElemList></ControlPage>"),
            std::nullopt, kLowLevelBadParameterError },
        { Vector(""), CCError(kServerRequestError, "timed out", true), kServerRequestError },
    };
    for (const auto& c : cases) {
        // Reply and failure are both assigned on every pass, so nothing carries over from the case
        // before.
        list.reply = CXmlReader::ReadContainer(CCString(c.reply));
        list.failure = c.failure;
        auto error = ErrorOf([&] { list.FetchAll(); });
        ASSERT_TRUE(error) << c.reply;
        EXPECT_EQ(error->GetKind(), c.kind) << c.reply;
        // Count, ID lookup and name lookup are checked separately, so an entry left behind in just
        // one of them would show.
        EXPECT_EQ(list.GetCount(), 0u) << c.reply;
        EXPECT_EQ(list.FindByID(5), nullptr) << c.reply;
        EXPECT_EQ(list.FindByName("A"), nullptr) << c.reply;
    }
    EXPECT_TRUE(views.calls.empty());
}

// Starting from 1 Main and 2 Lights, pages 3 and 4 are added, 2 is renamed, 4 is replaced, 3
// becomes hidden and 1 is removed. That leaves 2, 3 and 4.
TEST_F(PageListTest, BroadcastsReachTheCacheThenTheViews)
{
    mainThread.Deliver("AddedControlPage", Data(Bool("SelectElem", true) + PageText(3, "Garden")));
    mainThread.Deliver("AddedControlPage", Data(PageText(4, "Hidden", true)));
    mainThread.Deliver("ReplacedControlPage",
        Data(PageText(2, "Lamps", false, "NewControlPage") + Bool("SelectElem", true)));
    // SelectElem is set, yet no leaf select is expected: the views report page 4 as not shown, and
    // selection depends on that answer.
    mainThread.Deliver("ReplacedControlPage",
        Data(PageText(4, "Hidden", true, "NewControlPage") + Bool("SelectElem", true)));
    mainThread.Deliver("ReplacedControlPage", Data(PageText(3, "Garden", true, "NewControlPage")));
    mainThread.Deliver("RemovedControlPage", Data(PageText(1, "Main")));

    EXPECT_EQ(Contents(list), "2 Lamps; 3 Garden; 4 Hidden; ");
    // A rename has to drop the old name from the lookup as well as add the new one.
    EXPECT_EQ(list.FindByName("Lights"), nullptr);
    EXPECT_EQ(list.FindByName("Lamps"), list.FindByID(2));
    EXPECT_TRUE(list.FindByID(3)->IsHiddenInUI());
    // The whole sequence is compared, so order counts: the list model hears of a change before the
    // outline does, and a replacement updates the bindings before it selects.
    EXPECT_EQ(views.calls,
        (std::vector<std::string> {
            "add 3 \"Garden\"",
            "leaf add type 5 3",
            "leaf select type 5 3",
            // A hidden page has no place in the list, so the outline hears nothing.
            "add 4 \"Hidden\"",
            "replace 2 with 2 \"Lamps\"",
            "bindings 5",
            "leaf select type 5 2",
            "replace 4 with 4 \"Hidden\"",
            "bindings 5",
            "replace 3 with 3 \"Garden\"",
            "bindings 5",
            "remove 1",
            "leaf remove 1 type 5",
        }));
}

TEST_F(PageListTest, RefusedBroadcastsLeaveCacheAndViewsAlone)
{
    // IDs 1 and 2 and the names Main and Lights are taken, ID 7 is not. Replacing page 2 with one
    // called "Main" therefore collides with page 1, and the last case fails because its page sits
    // under "ControlPage", the key for additions.
    const struct
    {
        const char* broadcast;
        std::string payload;
        const char* kind;
        const char* message;
    } cases[] = {
        { "RemovedControlPage", Data(PageText(7, "Gone")), kElementNotFoundError,
            "could not find control page with element ID 7" },
        { "ReplacedControlPage", Data(PageText(7, "Gone", false, "NewControlPage")), kElementNotFoundError,
            "could not find control page with element ID 7" },
        { "ReplacedControlPage", Data(PageText(2, "Main", false, "NewControlPage")), kNameNotUniqueError,
            "" },
        { "AddedControlPage", Data(PageText(1, "Fresh")), kIDNotUniqueError, "" },
        { "AddedControlPage", Data(PageText(8, "Lights")), kNameNotUniqueError, "" },
        { "AddedControlPage", Data(Bool("SelectElem", true)), kLowLevelBadParameterError,
            "no \"ControlPage\" dictionary in the payload" },
        { "ReplacedControlPage", Data(PageText(2, "Lights")), kLowLevelBadParameterError,
            "no \"NewControlPage\" dictionary in the payload" },
    };
    for (const auto& c : cases) {
        // The error leaves Deliver as an exception in the same call, so ErrorOf can catch it here.
        auto error = ErrorOf([&] { mainThread.Deliver(c.broadcast, c.payload); });
        ASSERT_TRUE(error) << c.payload;
        EXPECT_EQ(error->GetKind(), c.kind) << c.payload;
        EXPECT_EQ(error->GetMessage(), c.message) << c.payload;
    }
    // Checked once after all cases have run on the same list, so a partial change made by any of
    // them would show.
    EXPECT_EQ(Contents(list), "1 Main; 2 Lights; ");
    EXPECT_EQ(list.FindByName("Main"), list.FindByID(1));
    // A refused broadcast must fail before the views are told, or they would show a change the
    // cache lacks.
    EXPECT_TRUE(views.calls.empty());
}

TEST_F(PageListTest, PagesChangeByIDOnly)
{
    // Pass 0 removes and pass 1 replaces; both must be refused with the same error.
    for (int change : { 0, 1 }) {
        auto error = ErrorOf([&] {
            if (change == 0)
                list.RemoveByName("Main");
            else
                list.ReplaceByName("Main", CControlPage("Other"), false);
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kInternalError);
        EXPECT_EQ(error->GetMessage(), "lookup by ID required (instead of name)");
    }
    EXPECT_EQ(Contents(list), "1 Main; 2 Lights; ");
    EXPECT_TRUE(views.calls.empty());
}

TEST_F(PageListTest, WithoutViewsTheCacheStillFollows)
{
    // Displaces the fixture's recorder until the end of this test. Being local, it is destroyed
    // before the recorder, so the overrides end in the reverse order of their installation.
    StControlPageViewSinkOverride none(nullptr);
    mainThread.Deliver("AddedControlPage", Data(PageText(9, "Porch")));
    mainThread.Deliver("RemovedControlPage", Data(PageText(1, "Main")));
    EXPECT_EQ(Contents(list), "2 Lights; 9 Porch; ");
    EXPECT_TRUE(views.calls.empty());
}

TEST_F(PageListTest, APreviewNamesItsElementByIndex)
{
    CPageElem elem;
    elem.SetCaptionName("");
    // 65535 is the largest index accepted. It travels as ControlID, while the page, given by name
    // here, travels under Name.
    list.SendPreviewControlPageElemChange(CElemID(CCString("Main")), elem, 65535);
    ASSERT_EQ(list.commands.size(), 1u);
    EXPECT_EQ(list.commands[0],
        "PreviewControlPageElemChange "
            + Data(Int("ControlID", 65535) + Str("Name", "Main")
                + Text(elem.WriteElemDict(kElemDictForm_Server, false)))
            + " 10");

    // A wider index would name another element.
    auto error = ErrorOf([&] { list.SendPreviewControlPageElemChange(CElemID(1), elem, 65536); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    // Still one command: index 65536 is refused before anything is sent.
    EXPECT_EQ(list.commands.size(), 1u);
}
