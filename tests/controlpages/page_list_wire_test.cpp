// The control-page list against the test server over a real connection: the
// full load as bytes and as a lossless copy of the server's pages, changes
// made through the list protocol coming back as broadcasts until the cache
// equals the server's list, and the preview and per-page commands as bytes.

#include "controlpages/ControlPageListClient.h"
#include "tests/controlpages/support/PageTestSupport.h"
#include "tests/database/support/ListWireTestSupport.h"
#include "tests/fakeserver/FakeServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pagetest;
using namespace std::chrono_literals;
using listtest::ClientPacket;
using listtest::Parse;
using listtest::WireFixture;

namespace {

// Builds the same group as kNoActions but with steps in it, so elements with and without actions
// differ only inside ActionSteps.
std::string Steps(const std::string& steps)
{
    return "<ActionGroup type=\"dict\"><ActionSteps type=\"vector\">" + steps
        + "</ActionSteps><ObjVers type=\"integer\">2</ObjVers></ActionGroup>";
}

// Must stay above kImageElem, which is built from it: strings at namespace scope are initialised
// in the order they are declared.
const std::string kSpeakStep
    = "<Action type=\"dict\"><Class type=\"integer\">0</Class><ObjVers "
      "type=\"integer\">14</ObjVers><SpeakText type=\"string\">Hello</SpeakText></Action>";

// The fullest of the elements, with caption, image and link keys. Its link target 11 is the ID of
// the Phone page set up below.
const std::string kDeviceElem = "<PageElem type=\"dict\">" + kNoActions + Int("CaptionCurHeight", 16)
    + Int("CaptionCurWidth", 40) + Str("CaptionName", "Porch") + Bool("CaptionWraps", false)
    + Int("ClientActionType", 1015) + Int("ControlType", 1) + Str("ImageFileName", "lamp.png")
    + Bool("LinkOpensInNewWindow", false) + Int("LinkTargetID", 11) + Int("ObjVers", 9)
    + Str("Position", "10 20") + Bool("ShowStateImage", true) + Bool("ShowStateText", false)
    + Str("Size", "48 48") + Int("TargetElemID", 900) + "</PageElem>";

// Has no caption or image keys. The copy must not add defaults for them, or its text would differ
// from the server's.
const std::string kStatusElem = "<PageElem type=\"dict\">" + kNoActions + Int("ControlType", 200)
    + Int("ObjVers", 9) + Str("Position", "0 700") + Bool("ShowStateImage", false)
    + Bool("ShowStateText", true) + Str("Size", "376 16") + Int("StateTextFontType", 22) + "</PageElem>";

// Carries an action step and a nested Properties dictionary, so the lossless check also covers
// values below the element's own level.
const std::string kImageElem = "<PageElem type=\"dict\">" + Steps(kSpeakStep) + Int("ControlType", 100)
    + Str("ImageFileName", "logo.png") + Int("ObjVers", 9) + Str("Position", "30 40")
    + "<Properties type=\"dict\"><Note type=\"string\">n</Note></Properties>" + Bool("ShowStateImage", true)
    + Bool("ShowStateText", false) + Str("Size", "200 80") + "</PageElem>";

// Leaves out position, size and the state flags, which must stay absent after a round trip. The
// Phone page holds this element twice.
const std::string kListElem = "<PageElem type=\"dict\">" + kNoActions + Str("CaptionName", "Hall")
    + Int("ControlType", 2) + Int("ObjVers", 9) + Int("TargetElemID", 77) + "</PageElem>";

// `keys` is placed ahead of ID, so it should hold only keys that sort before it, such as Category,
// Color or HiddenInUI. `elems` is a plain concatenation of PageElem texts.
std::string PageText(std::uint64_t id, const char* name, const std::string& keys, const std::string& elems)
{
    return "<ControlPage type=\"dict\">" + keys + Int("ID", static_cast<std::int64_t>(id)) + Str("Name", name)
        + Int("ObjVers", 5) + "<PageElemList type=\"vector\">" + elems + "</PageElemList>"
        + Str("Size", "1024 768") + "</ControlPage>";
}

class PageWireTest : public WireFixture
{
protected:
    void SetUp() override
    {
        WireFixture::SetUp();
        // The server gets its pages before the client connects, so the first full load already
        // finds them.
        server->SetList("ControlPage",
            Parse("<Data type=\"vector\">"
                + PageText(10, "Main", Int("Category", 0) + Str("Color", "00 00 00"),
                    kDeviceElem + kStatusElem + kImageElem)
                + PageText(11, "Phone", Int("Category", 1), kListElem + kListElem)
                + PageText(12, "_preview_Main", Int("Category", 0) + Bool("HiddenInUI", true), kDeviceElem)
                + "</Data>")
                .GetVector());
        // A fatal failure inside Connect ends only Connect itself. The wrapper makes SetUp stop as
        // well, before a list is created without a connection.
        ASSERT_NO_FATAL_FAILURE(Connect());
        list = std::make_unique<CControlPageListClient>();
    }

    void TearDown() override
    {
        // The list has to go before the base class tears the connection down. Left to the
        // fixture's destructor, it would be destroyed only after TearDown.
        list.reset();
        WireFixture::TearDown();
    }

    // The cache and the server's list, page by page as typed XML.
    void ExpectCacheEqualsServer()
    {
        const CXmlVector serverPages = server->GetList("ControlPage");
        // The sizes are compared first because the loop below walks both lists in step. Pages are
        // matched by position, so a difference in order fails as well.
        ASSERT_EQ(list->GetCount(), serverPages.GetSize());
        TCListEnumConst<CControlPage> walk(*list);
        for (const CXmlContainer& serverPage : serverPages) {
            const CControlPage* cached = walk.Next();
            ASSERT_NE(cached, nullptr);
            // Writing the cached page back in the server's form exposes any key that was dropped,
            // added or altered on the way in.
            EXPECT_EQ(Text(cached->WriteElemDict(kElemDictForm_Server)), Text(serverPage));
        }
    }

    std::string Sent(const std::string& name, const std::function<void()>& send)
    {
        // Taken before sending, so that an earlier packet of the same name cannot be mistaken for
        // the one `send` produces.
        const std::size_t mark = server->GetPacketCount();
        send();
        auto packet = server->WaitForPacket(name, 5s, mark);
        // On a timeout the text stands in for the bytes, so the comparison fails with a readable
        // message instead of dereferencing an empty result.
        return packet ? packet->bytes : "<nothing received>";
    }

    CRecordingPageViews views;
    // Held by pointer because the list is created only once SetUp has connected.
    std::unique_ptr<CControlPageListClient> list;
};

} // namespace

TEST_F(PageWireTest, FullLoadCopiesTheServersPagesLosslessly)
{
    EXPECT_EQ(Sent("GetControlPageList", [&] { list->FetchAll(); }),
        ClientPacket("Request", false, "GetControlPageList", "<Data type=\"string\"></Data>"));
    // Needs no Drain: the cache is complete when FetchAll returns.
    ExpectCacheEqualsServer();
    EXPECT_EQ(list->FindByName("Phone")->GetCategory(), 1);
    // Indexes count from 0, so element 2 of Main is kImageElem, the only one there with an action
    // step.
    EXPECT_EQ(list->FindByID(10)->GetPageElem(2).GetServerAction().GetCount(), 1u);
    EXPECT_TRUE(list->FindByName("_preview_Main")->IsHiddenInUI());
    EXPECT_TRUE(views.calls.empty());
}

TEST_F(PageWireTest, ChangesComeBackAsBroadcastsUntilTheCacheEqualsTheServer)
{
    // The edits below copy elements and pages out of the cache, so it has to be filled first.
    list->FetchAll();

    CControlPage garden("Garden", "outside", CCPoint { 800, 600 });
    garden.AddPageElem(list->FindByID(10)->GetPageElem(0));
    garden.AddPageElem(list->FindByID(10)->GetPageElem(2));
    list->SendAddElem(garden, CElemID(), true, false);

    // Edits a copy. The cached page stays as it is until the server's broadcast replaces it.
    CControlPage phone(*list->FindByName("Phone"));
    phone.SetColor(CCColor { 0x20, 0x40, 0x60 });
    phone.MovePageElemDown(1, true);
    phone.AddPageElem(list->FindByID(10)->GetPageElem(1));
    list->SendReplaceElem(CElemID(11), phone.WriteElemDict(kElemDictForm_Server), true, false);

    // Both setters come back as replacements of the whole page, which is why "replace 10" appears
    // twice below. The second already shows the new description together with the name "Home".
    CControlPage::SendSetName(CElemID(10), "Home", false);
    CControlPage::SendSetDescription(CElemID(10), "first page", false);
    // Given by name, but the broadcast reaches the views with ID 12. Unlike an addition, a removal
    // is passed to the outline even for a hidden page.
    list->SendRemoveElem(CElemID(CCString("_preview_Main")), false);

    // This is the last command sent, so once it has arrived the earlier ones have too. Drain then
    // has to run before the comparison, because the cache changes only when the broadcasts are
    // handled.
    ASSERT_TRUE(server->WaitForPacket("RemoveControlPage", 5s));
    Drain();

    ExpectCacheEqualsServer();
    const CControlPage* added = list->FindByName("Garden");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetCount(), 2u);
    EXPECT_EQ(list->FindByID(10)->GetName(), "Home");
    EXPECT_EQ(list->FindByID(10)->GetDescription(), "first page");
    EXPECT_EQ(list->FindByName("_preview_Main"), nullptr);
    // The new page was sent without an ID, so the number is read from the cache rather than fixed
    // in the test.
    const std::string newID = std::to_string(added->GID());
    EXPECT_EQ(views.calls,
        (std::vector<std::string> {
            "add " + newID + " \"Garden\"",
            "leaf add type 5 " + newID,
            "leaf select type 5 " + newID,
            "replace 11 with 11 \"Phone\"",
            "bindings 5",
            "leaf select type 5 11",
            "replace 10 with 10 \"Home\"",
            "bindings 5",
            "replace 10 with 10 \"Home\"",
            "bindings 5",
            "remove 12",
            "leaf remove 12 type 5",
        }));
}

TEST_F(PageWireTest, PreviewAndPageCommandsAsBytes)
{
    // Loaded, so that the broadcasts that follow the commands find their pages.
    list->FetchAll();
    CPageElem elem;
    elem.SED(Dict(kImageElem));
    // The only change to kImageElem, from 30 40 to 40 50, so Position is the only value that
    // differs in the expected bytes.
    elem.SetPosition(CCPoint { 40, 50 });
    // The index 1 goes out as ControlID and counts within the page, here Phone, which is named
    // under Name.
    EXPECT_EQ(Sent("PreviewControlPageElemChange",
                  [&] { list->SendPreviewControlPageElemChange(CElemID(CCString("Phone")), elem, 1); }),
        ClientPacket("Command", false, "PreviewControlPageElemChange",
            "<Data type=\"dict\"><ControlID type=\"integer\">1</ControlID><Name type=\"string\">Phone</Name>"
            "<PageElem type=\"dict\">"
                + Steps(kSpeakStep)
                + "<ControlType type=\"integer\">100</ControlType><ImageFileName type=\"string\">logo.png"
                  "</ImageFileName><ObjVers type=\"integer\">9</ObjVers><Position type=\"string\">40 "
                  "50</Position>"
                  "<Properties type=\"dict\"><Note type=\"string\">n</Note></Properties><ShowStateImage "
                  "type=\"bool\">true</ShowStateImage><ShowStateText "
                  "type=\"bool\">false</ShowStateText><Size "
                  "type=\"string\">200 80</Size></PageElem></Data>"));

    // The waiting flag passed to the setter shows up in the packet, hence true here and false for
    // the other commands. The new name has a key of its own, NewName, since Name identifies the
    // page when it is given by name.
    EXPECT_EQ(Sent("ControlPageSetName", [] { CControlPage::SendSetName(CElemID(10), "Home", true); }),
        ClientPacket("Command", true, "ControlPageSetName",
            "<Data type=\"dict\"><ID type=\"integer\">10</ID><NewName "
            "type=\"string\">Home</NewName></Data>"));
    EXPECT_EQ(Sent("ControlPageSetDesc",
                  [] { CControlPage::SendSetDescription(CElemID(CCString("Main")), "first", false); }),
        ClientPacket("Command", false, "ControlPageSetDesc",
            "<Data type=\"dict\"><Description type=\"string\">first</Description><Name "
            "type=\"string\">Main</Name></Data>"));
    // A false value is written out explicitly; the key is not left out.
    EXPECT_EQ(Sent("ControlPageSetDisplayInRemoteUI",
                  [] { CControlPage::SendSetEnableDisplay(CElemID(11), false, false); }),
        ClientPacket("Command", false, "ControlPageSetDisplayInRemoteUI",
            "<Data type=\"dict\"><EnableDisplay type=\"bool\">false</EnableDisplay><ID "
            "type=\"integer\">11</ID></Data>"));
}
