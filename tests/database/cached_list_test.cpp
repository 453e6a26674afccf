// The cached list client without a connection: the names it builds from its
// list word, the payloads it sends, the three broadcasts applied to the cache
// and passed on to the views, the refusals (which change nothing and tell no
// view), and the ways into the list that must keep its maps in step.

#include "database/CachedListClient.h"
#include "tests/database/support/ListTestSupport.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace listtest;

namespace {

// One captured outgoing call. A command and a request can share a name, as "AddVariable" does, so
// the request flag is what tells which of the two send hooks was used.
struct CSent
{
    std::string name;
    std::string payload;
    bool request;
    bool wait;
    std::uint32_t timeout;
};

// A leaf of the template over CTestElem: tells a recorded view of every
// change, and records what it would send (requests are answered by `reply`).
class CRecordingList : public TCList_cachedClient<CTestElem>
{
public:
    // The two constructor words are the element's key and the list word, which are the same for
    // variables. Registration is done here and undone in the destructor, so each instance accounts
    // for its own handlers.
    CRecordingList()
        : TCList_cachedClient<CTestElem>(4, "Variable", "Variable")
    {
        RegisterBroadcastHandlers();
    }
    // The handlers go first, while the object is still a complete CRecordingList. Left in place,
    // they would let a later broadcast call into a destroyed list.
    ~CRecordingList() override { RemoveCommandHandlers(this); }

    CTestElem& InsertElem(const CTestElem& elem, bool select, bool atFront) override
    {
        // The base call comes before the view line, so an insert that throws leaves views
        // untouched. The tests of refused changes depend on this order in all three overrides.
        CTestElem& stored = TCList_cachedClient<CTestElem>::InsertElem(elem, select, atFront);
        views.push_back("add " + Describe(stored) + (select ? " selected" : ""));
        return stored;
    }
    void RemoveByID(std::uint64_t id) override
    {
        // A refused removal throws here, before the line is recorded. The text is built from the
        // ID because the element is no longer there to describe.
        TCList_cachedClient<CTestElem>::RemoveByID(id);
        views.push_back("remove " + std::to_string(id));
    }
    void ReplaceByID(std::uint64_t id, const CTestElem& elem, bool select) override
    {
        // The recorded line names the old ID and then the replacement as it was passed in, so a
        // change of ID would show as two different numbers.
        TCList_cachedClient<CTestElem>::ReplaceByID(id, elem, select);
        views.push_back(
            "replace " + std::to_string(id) + " with " + Describe(elem) + (select ? " selected" : ""));
    }

    static std::string Describe(const CTestElem& elem)
    {
        // Gives the ID and the quoted name, for example 4 "Cellar". The quotes keep an unnamed
        // element visible, as in 10 "".
        return std::to_string(elem.GID()) + " \"" + elem.GetName().GetStdString() + "\"";
    }

    // The cache in list order, each element checked against both maps.
    std::string Contents()
    {
        std::string out;
        // The enumerator is local, so this read walk is over by the time the text is returned and
        // cannot block a later removal.
        TCListEnumConst<CTestElem> walk(*this);
        while (const CTestElem* elem = walk.Next()) {
            out += Describe(*elem);
            // Compares addresses, not values: the map has to lead to the very element stored in
            // the list, and an entry pointing at another object with the same ID is reported too.
            if (FindByID(elem->GID()) != elem)
                out += " (not in the ID map)";
            // Unnamed elements are left out of this check because they are not kept in the name
            // map; looking up an empty name gives null.
            if (!elem->GetName().IsEmpty() && FindByName(elem->GetName()) != elem)
                out += " (not in the name map)";
            out += "; ";
        }
        return out;
    }

    // One line for each completed insert, removal or replacement, in the order they happened. An
    // exact comparison therefore also proves that no further change was announced.
    std::vector<std::string> views;
    std::vector<CSent> sent;
    // Handed back by each request until a test assigns another one, so several requests in a row
    // can share one reply.
    CXmlContainer reply;

protected:
    void _SendCommand(
        const CCString& name, const CXmlDict& payload, bool wait, std::uint32_t timeoutSec) override
    {
        // Nothing leaves the process. The payload is stored as text at once, so later changes to
        // the dictionary cannot alter the record.
        sent.push_back({ name.GetStdString(), Text(payload), false, wait, timeoutSec });
    }
    CXmlContainer _SendRequest(
        const CCString& name, const CXmlDict& payload, std::uint32_t timeoutSec) override
    {
        // A request has no wait argument, so wait is recorded as true to let commands and requests
        // share one table of expectations.
        sent.push_back({ name.GetStdString(), Text(payload), true, true, timeoutSec });
        return reply;
    }
};

// Builds an element dictionary as text. The key is "Variable" for added and removed broadcasts,
// "NewVariable" for replaced ones, and "Data" when the element itself is the whole reply. The name
// is pasted in unescaped, so it must not contain XML special characters.
std::string VarText(std::uint64_t id, const char* name, const char* key = "Variable")
{
    return std::string("<") + key + " type=\"dict\"><ID type=\"integer\">" + std::to_string(id)
        + "</ID><Name type=\"string\">" + name + "</Name></" + key + ">";
}

// Wraps the inner text in the "Data" dictionary. A null select leaves the "SelectElem" key out
// altogether, which is a different case from sending false. It is text and not a bool so that a
// test can send other spellings, such as "yes".
std::string Payload(const std::string& inner, const char* select = nullptr)
{
    std::string out = "<Data type=\"dict\">" + inner;
    if (select)
        out += std::string("<SelectElem type=\"bool\">") + select + "</SelectElem>";
    return out + "</Data>";
}

class CachedListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list = std::make_unique<CRecordingList>();
        // Three named elements with IDs 1 to 3, in this order. Nearly all expectations on list
        // contents below start from this state.
        list->Add(CTestElem("Porch", 1));
        list->Add(CTestElem("Garage", 2));
        list->Add(CTestElem("Attic", 3));
        // Filling the list went through InsertElem and recorded three lines. They are dropped so
        // that a test sees just its own changes.
        list->views.clear();
    }

    // Declared before the list and so destroyed after it: the list's destructor still needs the
    // command manager to take its handlers out.
    CTestMainThread mainThread;
    std::unique_ptr<CRecordingList> list;
};

} // namespace

// ---- the list's words -----------------------------------------------------------------------

TEST(ListProtocolNames, EveryNameComesFromTheListWord)
{
    // The folder list is the telling case because its tag and its list word differ. "Folder" names
    // the element in payloads, giving "NewFolder", while "TDTriggerFolder" goes into the command,
    // request and broadcast names. With variables both words are equal and a mix-up would not
    // show.
    TCList_sharedMixinClient<CFolderElem> folders(2, "Folder", "TDTriggerFolder");
    TCList_sharedMixinClient<CTestElem> variables(4, "Variable", "Variable");
    using TFolderMixin = TCList_sharedMixinClient<CFolderElem>;
    const struct
    {
        // A pointer to a member function, so a single loop can call each getter on the folder list
        // and compare it with its expected text.
        const CCString& (TFolderMixin::*getter)() const;
        const char* expected;
    } cases[] = {
        { &TFolderMixin::GetTag, "Folder" },
        { &TFolderMixin::GetReplacedElemKey, "NewFolder" },
        { &TFolderMixin::GetListWord, "TDTriggerFolder" },
        { &TFolderMixin::GetAddCommand, "AddTDTriggerFolder" },
        { &TFolderMixin::GetDupRequest, "DupTDTriggerFolder" },
        { &TFolderMixin::GetRemoveCommand, "RemoveTDTriggerFolder" },
        { &TFolderMixin::GetReplaceCommand, "ReplaceTDTriggerFolder" },
        { &TFolderMixin::GetAddedBroadcast, "AddedTDTriggerFolder" },
        { &TFolderMixin::GetRemovedBroadcast, "RemovedTDTriggerFolder" },
        { &TFolderMixin::GetReplacedBroadcast, "ReplacedTDTriggerFolder" },
        { &TFolderMixin::GetGetRequest, "GetTDTriggerFolder" },
        { &TFolderMixin::GetLookupNameRequest, "LookupNameTDTriggerFolder" },
        { &TFolderMixin::GetLookupIDRequest, "LookupIDTDTriggerFolder" },
        { &TFolderMixin::GetExistsRequest, "TDTriggerFolderExists" },
        { &TFolderMixin::GetCountRequest, "TDTriggerFolderCount" },
        { &TFolderMixin::GetEnumListRequest, "TDTriggerFolderEnumList" },
    };
    for (const auto& c : cases)
        EXPECT_EQ((folders.*c.getter)(), c.expected);
    EXPECT_EQ(folders.GetElemType(), 2);
    // For variables the same rules give "NewVariable" from the tag and "VariableExists" from the
    // list word, where the word comes first and the suffix after it.
    EXPECT_EQ(variables.GetReplacedElemKey(), "NewVariable");
    EXPECT_EQ(variables.GetExistsRequest(), "VariableExists");
}

TEST(ListProtocolNames, BroadcastHandlersAreRegisteredSubscribedAndRemoved)
{
    // Records the broadcast names in the order they are subscribed to, which the comparison at the
    // end checks as well.
    class CSubscriber : public IBroadcastSubscriber
    {
    public:
        void SubscribeToBroadcast(const CCString& name) override { names.push_back(name.GetStdString()); }
        std::vector<std::string> names;
    } subscriber;
    CTestMainThread mainThread;
    // The earlier subscriber is kept and put back afterwards, because this one is a local object
    // and the global pointer must not outlive it.
    IBroadcastSubscriber* previous = SetBroadcastSubscriber(&subscriber);
    {
        // The inner scope destroys the list before the last check, so the handler count can be
        // seen going from 3 back to 0.
        CRecordingList list;
        EXPECT_EQ(mainThread.GetCommandManager().GetHandlerCount(), 3u);
    }
    SetBroadcastSubscriber(previous);
    EXPECT_EQ(subscriber.names,
        (std::vector<std::string> { "AddedVariable", "RemovedVariable", "ReplacedVariable" }));
    EXPECT_EQ(mainThread.GetCommandManager().GetHandlerCount(), 0u);
}

// ---- what is sent ------------------------------------------------------------------------------

TEST_F(CachedListTest, EverySenderBuildsItsNamePayloadWaitAndTimeout)
{
    // Built without an ID, as an element is before the server has stored it. That is why the
    // expected text below has no "ID" key.
    CTestElem porch2("Porch 2");
    porch2.SetDescription("south side");
    const std::string porch2Text
        = "<Variable type=\"dict\"><Description type=\"string\">south side</Description>"
          "<Name type=\"string\">Porch 2</Name></Variable>";
    // The filter says false for "SortByName" while the enumeration request further down is called
    // with true. The two disagree on purpose, to show which one ends up in the payload.
    CXmlDict filter("Data");
    filter["SortByName"].SetBool(false);
    filter["ReadOnly"].SetBool(true);

    // The three adds cover the ways to name a folder: by ID the payload carries "FolderID", by
    // name "FolderName", and with an empty CElemID neither key, as the expected texts below spell
    // out. They also vary the select and wait flags.
    list->SendAddElem(porch2, CElemID(7), true, false);
    list->SendAddElem(porch2, CElemID(CCString("Outside")), false, true);
    list->SendAddElem(porch2, CElemID(), false, false);
    list->SendRemoveElem(CElemID(3), true);
    list->SendRemoveElem(CElemID(CCString("Attic")), false);
    // Unlike the adds, the replace command takes a dictionary that is already written, here in the
    // server form, and puts it under the plain "Variable" key. "NewVariable" is the key of the
    // broadcast.
    list->SendReplaceElem(CElemID(1), porch2.WriteElemDict(kElemDictForm_Server), true, false);
    // One reply serves the next three requests. They differ in what they send, and each reads the
    // same element, ID 9 and "Porch 2", from the "Data" dictionary.
    list->reply = CXmlReader::ReadContainer(CCString(VarText(9, "Porch 2", "Data")));
    EXPECT_EQ(list->SendAddElemAndWait(porch2, CElemID(7), false).GID(), 9u);
    EXPECT_EQ(list->SendDupElem(CElemID(1), true, "Porch 2").GetName(), "Porch 2");
    EXPECT_EQ(list->FetchElem(CElemID(CCString("Porch 2"))).GID(), 9u);
    // From here on the reply has to match what each request expects: a string for a name, an
    // integer for an ID or a count, a bool for existence, and a vector of elements for the
    // enumeration.
    list->reply = CXmlContainer(kXmlString, "Data", "Porch");
    EXPECT_EQ(list->FetchName(CElemID(1)), "Porch");
    list->reply = CXmlContainer(kXmlInteger, "Data", "1");
    EXPECT_EQ(list->FetchID(CElemID(CCString("Porch"))), 1u);
    list->reply = CXmlContainer(kXmlBool, "Data", "yes"); // read leniently
    EXPECT_TRUE(list->FetchExists(CElemID(1)));
    list->reply = CXmlContainer(kXmlInteger, "Data", "3");
    EXPECT_EQ(list->FetchCount(filter), 3u);
    list->reply
        = CXmlReader::ReadContainer(CCString("<Data type=\"vector\">" + VarText(1, "Porch") + "</Data>"));
    EXPECT_EQ(list->FetchEnumList(true, filter).GetSize(), 1u);

    // Shared by the command and the request that add to folder 7. Their payloads differ only in
    // "SelectElem", true for the first and false for the second.
    const std::string folderOf7 = "<FolderID type=\"integer\">7</FolderID>";
    // Dictionaries are written in key order, so each payload reads alphabetically.
    const std::string add7 = "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType>" + folderOf7
        + "<SelectElem type=\"bool\">true</SelectElem>" + porch2Text + "</Data>";
    const std::string addOutside
        = "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><FolderName "
          "type=\"string\">Outside</FolderName><SelectElem type=\"bool\">false</SelectElem>"
        + porch2Text + "</Data>";
    const std::string addTop = "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><SelectElem "
                               "type=\"bool\">false</SelectElem>"
        + porch2Text + "</Data>";
    const std::string add7Request = "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType>" + folderOf7
        + "<SelectElem type=\"bool\">false</SelectElem>" + porch2Text + "</Data>";
    const std::string filterText = "<Data type=\"dict\"><ReadOnly type=\"bool\">true</ReadOnly><SortByName "
                                   "type=\"bool\">false</SortByName></Data>";
    // One row for each send above, in the same order. Commands carry a time-out of 10 and requests
    // one of 20. "ElemType" belongs to the payloads that change something, while the look-ups send
    // just the ID or the name.
    const struct
    {
        const char* name;
        std::string payload;
        bool request;
        bool wait;
        std::uint32_t timeout;
    } rows[] = {
        { "AddVariable", add7, false, false, 10 },
        { "AddVariable", addOutside, false, true, 10 },
        { "AddVariable", addTop, false, false, 10 },
        { "RemoveVariable",
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><ID type=\"integer\">3</ID></Data>",
            false, true, 10 },
        { "RemoveVariable",
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><Name "
            "type=\"string\">Attic</Name></Data>",
            false, false, 10 },
        { "ReplaceVariable",
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><ID "
            "type=\"integer\">1</ID><SelectElem "
            "type=\"bool\">true</SelectElem>"
                + porch2Text + "</Data>",
            false, false, 10 },
        { "AddVariable", add7Request, true, true, 20 },
        { "DupVariable",
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><ID type=\"integer\">1</ID><NewName "
            "type=\"string\">Porch 2</NewName><SelectElem type=\"bool\">true</SelectElem></Data>",
            true, true, 20 },
        { "GetVariable", "<Data type=\"dict\"><Name type=\"string\">Porch 2</Name></Data>", true, true, 20 },
        { "LookupNameVariable", "<Data type=\"dict\"><ID type=\"integer\">1</ID></Data>", true, true, 20 },
        { "LookupIDVariable", "<Data type=\"dict\"><Name type=\"string\">Porch</Name></Data>", true, true,
            20 },
        { "VariableExists", "<Data type=\"dict\"><ID type=\"integer\">1</ID></Data>", true, true, 20 },
        { "VariableCount", filterText, true, true, 20 },
        // The filter's own "SortByName" replaces the argument.
        { "VariableEnumList", filterText, true, true, 20 },
    };
    // Asserted, not merely expected: the loop indexes sent by the row number and would read past
    // its end if a call had sent nothing.
    ASSERT_EQ(list->sent.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const CSent& sent = list->sent[i];
        EXPECT_EQ(sent.name, rows[i].name) << i;
        EXPECT_EQ(sent.payload, rows[i].payload) << i;
        EXPECT_EQ(sent.request, rows[i].request) << i;
        EXPECT_EQ(sent.wait, rows[i].wait) << i;
        EXPECT_EQ(sent.timeout, rows[i].timeout) << i;
    }
    // Nothing of this reaches the cache.
    EXPECT_EQ(list->Contents(), "1 \"Porch\"; 2 \"Garage\"; 3 \"Attic\"; ");
    // Sending is not applying. The cache changes when the server's broadcast arrives, so the sends
    // above must not announce anything to the views.
    EXPECT_TRUE(list->views.empty());
}

// Covers the four calls that turn a reply into elements. Each gets a plain string where a
// dictionary or a vector is needed, and must throw instead of returning an empty element or list.
TEST_F(CachedListTest, RepliesOfTheWrongKindAreRefused)
{
    list->reply = CXmlContainer(kXmlString, "Data", "not an element");
    for (auto fetch : { 0, 1, 2, 3 }) {
        auto error = ErrorOf([&] {
            if (fetch == 0)
                list->FetchElem(CElemID(1));
            else if (fetch == 1)
                list->SendDupElem(CElemID(1), false, "Copy");
            else if (fetch == 2)
                list->SendAddElemAndWait(CTestElem("New"), CElemID(), false);
            else
                list->FetchEnumList(false, CXmlDict("Data"));
        });
        // The error is dereferenced on the next line, so the test stops here if the call went
        // through. The number in the message tells which of the four it was.
        ASSERT_TRUE(error) << fetch;
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError) << fetch;
    }
    EXPECT_EQ(list->Contents(), "1 \"Porch\"; 2 \"Garage\"; 3 \"Attic\"; ");
}

// ---- the broadcasts --------------------------------------------------------------------------

TEST_F(CachedListTest, AddedRemovedAndReplacedReachTheCacheThenTheViews)
{
    mainThread.Deliver("AddedVariable", Payload(VarText(4, "Cellar"), "true"));
    // "SelectElem" missing: added without selection.
    mainThread.Deliver("AddedVariable", Payload(VarText(5, "Shed")));
    EXPECT_EQ(list->Contents(), "1 \"Porch\"; 2 \"Garage\"; 3 \"Attic\"; 4 \"Cellar\"; 5 \"Shed\"; ");

    // A rename moves the name key; the element keeps its place.
    mainThread.Deliver("ReplacedVariable", Payload(VarText(2, "Carport", "NewVariable"), "yes"));
    EXPECT_EQ(list->FindByName("Garage"), nullptr);
    // A null result would crash the later uses of this element, so the test stops here. The
    // comparison after it shows that both maps lead to one and the same element.
    ASSERT_NE(list->FindByName("Carport"), nullptr);
    EXPECT_EQ(list->FindByName("Carport"), list->FindByID(2));
    // Replacing with the same name needs no uniqueness test.
    mainThread.Deliver("ReplacedVariable",
        "<Data type=\"dict\"><NewVariable type=\"dict\"><ID type=\"integer\">3</ID><Name "
        "type=\"string\">Attic</Name><Description type=\"string\">dusty</Description></NewVariable></Data>");
    EXPECT_EQ(list->FindByName("Attic")->GetDescription(), "dusty");

    // The payload carries the whole element, as the other broadcasts do. Afterwards both the name
    // and the ID are looked up, since a key left in either map would lead to a removed element.
    mainThread.Deliver("RemovedVariable", Payload(VarText(1, "Porch")));
    EXPECT_EQ(list->Contents(), "2 \"Carport\"; 3 \"Attic\"; 4 \"Cellar\"; 5 \"Shed\"; ");
    EXPECT_EQ(list->FindByName("Porch"), nullptr);
    EXPECT_EQ(list->FindByID(1), nullptr);

    // The exact list proves one line for each broadcast, in the order delivered. "yes" counts as
    // selected, and a missing "SelectElem" as not selected, for the replacement as well as for the
    // addition.
    EXPECT_EQ(list->views,
        (std::vector<std::string> {
            "add 4 \"Cellar\" selected",
            "add 5 \"Shed\"",
            "replace 2 with 2 \"Carport\" selected",
            "replace 3 with 3 \"Attic\"",
            "remove 1",
        }));
}

// Each case breaks one rule of a broadcast. The cases share one list, so a refusal that left
// something behind would also upset the cases after it.
TEST_F(CachedListTest, RefusedBroadcastsChangeNothingAndTellNoView)
{
    const struct
    {
        const char* broadcast;
        std::string payload;
        const char* kind;
        const char* message;
    } cases[] = {
        // Unknown IDs.
        { "RemovedVariable", Payload(VarText(123, "Nowhere")), kElementNotFoundError,
            "could not find variable with element ID 123" },
        { "ReplacedVariable", Payload(VarText(123, "Nowhere", "NewVariable")), kElementNotFoundError,
            "could not find variable with element ID 123" },
        // A duplicate ID, a duplicate name (also by a rename).
        { "AddedVariable", Payload(VarText(2, "Other name")), kIDNotUniqueError, "" },
        { "AddedVariable", Payload(VarText(9, "Garage")), kNameNotUniqueError, "" },
        { "ReplacedVariable", Payload(VarText(1, "Garage", "NewVariable")), kNameNotUniqueError, "" },
        // A missing element dictionary: absent, under another key, not a
        // dictionary, or no payload dictionary at all.
        { "AddedVariable", "<Data type=\"dict\"><SelectElem type=\"bool\">true</SelectElem></Data>",
            kLowLevelBadParameterError, "no \"Variable\" dictionary in the payload" },
        { "ReplacedVariable", Payload(VarText(1, "Porch")), kLowLevelBadParameterError,
            "no \"NewVariable\" dictionary in the payload" },
        { "RemovedVariable", "<Data type=\"dict\"><Variable type=\"string\">1</Variable></Data>",
            kLowLevelBadParameterError, "no \"Variable\" dictionary in the payload" },
        { "RemovedVariable", "<Data type=\"string\"></Data>", kLowLevelBadParameterError,
            "no \"Variable\" dictionary in the payload" },
        // An element without an ID is never linked in.
        { "AddedVariable", Payload("<Variable type=\"dict\"><Name type=\"string\">No ID</Name></Variable>"),
            kInternalError, "elem id key unassigned" },
    };
    // Taken once, before the loop: the text must stay the same after every refusal, including the
    // marks Contents adds when a map disagrees with the list.
    const std::string before = list->Contents();
    for (const auto& c : cases) {
        // Deliver lets the handler's exception through to the test, so kind and message can be
        // compared directly.
        auto error = ErrorOf([&] { mainThread.Deliver(c.broadcast, c.payload); });
        ASSERT_TRUE(error) << c.payload;
        EXPECT_EQ(error->GetKind(), c.kind) << c.payload;
        EXPECT_EQ(error->GetMessage(), c.message) << c.payload;
        // Logged by the queue that catches it.
        EXPECT_TRUE(error->ShouldLog()) << c.payload;
        EXPECT_EQ(list->Contents(), before) << c.payload;
        EXPECT_EQ(list->GetCount(), 3u) << c.payload;
        EXPECT_TRUE(list->views.empty()) << c.payload;
    }
    // Contents walks the list and would miss a map entry without a list element. These look-ups
    // use names and an ID from the refused payloads to show that nothing was left in the maps
    // either.
    EXPECT_EQ(list->FindByName("Other name"), nullptr);
    EXPECT_EQ(list->FindByName("No ID"), nullptr);
    EXPECT_EQ(list->FindByID(9), nullptr);
}

// An open walk holds a position in the list. Removing an element could take that position away, so
// it is refused, while adding at the back or replacing in place leaves the walk usable.
TEST_F(CachedListTest, RemovingDuringAReadWalkWaitsWhileAddingAndReplacingGoOn)
{
    TCListEnumConst<CTestElem> walk(*list);
    // Moves the walk onto Porch, the very element the broadcast then tries to remove.
    walk.Next();
    auto error = ErrorOf([&] { mainThread.Deliver("RemovedVariable", Payload(VarText(1, "Porch"))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kNestedEnumError);
    mainThread.Deliver("AddedVariable", Payload(VarText(4, "Cellar")));
    mainThread.Deliver("ReplacedVariable", Payload(VarText(1, "Front porch", "NewVariable")));
    EXPECT_EQ(
        list->views, (std::vector<std::string> { "add 4 \"Cellar\"", "replace 1 with 1 \"Front porch\"" }));

    // Clearing is refused before anything is emptied: the maps still answer.
    error = ErrorOf([&] { list->Clear(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kNestedEnumError);
    // Cellar was added while the walk was open, so finding it by ID shows that the refused clear
    // kept the newest entries as well as the old ones.
    EXPECT_NE(list->FindByID(4), nullptr);
    EXPECT_NE(list->FindByName("Garage"), nullptr);
    // The walk sees the element added at the back.
    int seen = 1;
    // Porch was already taken by the first call to Next, so counting starts at 1; Garage, Attic
    // and the new Cellar bring it to 4.
    while (walk.Next())
        ++seen;
    EXPECT_EQ(seen, 4);
}

// ---- look-ups ---------------------------------------------------------------------------------

TEST_F(CachedListTest, LookupsByIDAndNameAndTheirNotFoundTexts)
{
    // ID 0, the empty name and the empty CElemID all stand for no element. They give null, not an
    // error, and names are compared with regard to case.
    EXPECT_EQ(list->FindByID(0), nullptr);
    EXPECT_EQ(list->FindByName(""), nullptr);
    EXPECT_EQ(list->FindByName("porch"), nullptr);
    EXPECT_EQ(list->FindByName("Porch")->GID(), 1u);
    EXPECT_EQ(list->FindByElemID(CElemID(2))->GetName(), "Garage");
    EXPECT_EQ(list->FindByElemID(CElemID(CCString("Attic")))->GID(), 3u);
    EXPECT_EQ(list->FindByElemID(CElemID()), nullptr);

    // The second argument chooses what a miss does: with true it throws, with false it returns 0
    // for an ID or an empty string for a name.
    EXPECT_EQ(list->GetIDByName("Garage", true), 2u);
    EXPECT_EQ(list->GetIDByName("Nope", false), 0u);
    EXPECT_EQ(list->GetNameByID(3, true), "Attic");
    EXPECT_EQ(list->GetNameByID(99, false), "");
    auto byName = ErrorOf([&] { list->GetIDByName("Nope", true); });
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->GetKind(), kElementNotFoundError);
    // The message uses the lower-case element word and quotes a name, whereas an ID appears as a
    // plain number after "with element ID".
    EXPECT_EQ(byName->GetMessage(), "could not find variable \"Nope\"");
    auto byID = ErrorOf([&] { list->GetNameByID(99, true); });
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID->GetMessage(), "could not find variable with element ID 99");
}

// ---- every road into the list keeps the maps in step ---------------------------------------------

TEST_F(CachedListTest, RefusedInsertsLeaveNeitherListNorMaps)
{
    // One element for each rule of insertion: the name is taken, the ID is taken, or there is no
    // ID at all. The third has a free name, so the missing ID alone is what refuses it.
    const struct
    {
        CTestElem elem;
        const char* kind;
    } cases[] = {
        { CTestElem("Porch", 7), kNameNotUniqueError },
        { CTestElem("Elsewhere", 1), kIDNotUniqueError },
        { CTestElem("Elsewhere", 0), kInternalError },
    };
    for (const auto& c : cases) {
        // Both ends are tried because the checks must come before the element is linked in,
        // wherever it would have gone.
        for (bool atFront : { false, true }) {
            auto error = ErrorOf([&] { list->InsertElem(c.elem, false, atFront); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->GetKind(), c.kind);
            EXPECT_EQ(list->Contents(), "1 \"Porch\"; 2 \"Garage\"; 3 \"Attic\"; ");
        }
    }
    EXPECT_EQ(list->FindByName("Elsewhere"), nullptr);
    EXPECT_TRUE(list->views.empty());
}

TEST_F(CachedListTest, ReplacingWithAnotherIDMovesTheIDKeyOrIsRefused)
{
    // The name stays and the ID changes from 2 to 20. The old ID key has to go and the new one has
    // to lead to the same element as the name.
    list->ReplaceByName("Garage", CTestElem("Garage", 20), false);
    EXPECT_EQ(list->FindByID(2), nullptr);
    EXPECT_EQ(list->FindByID(20), list->FindByName("Garage"));

    auto taken = ErrorOf([&] { list->ReplaceByID(20, CTestElem("Garage", 1), false); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->GetKind(), kIDNotUniqueError);
    auto none = ErrorOf([&] { list->ReplaceByID(20, CTestElem("Garage", 0), false); });
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetKind(), kInternalError);
    // After both refusals the element still has ID 20 and its place between Porch and Attic, so
    // neither attempt took the old keys out before finding the new ID unusable.
    EXPECT_EQ(list->Contents(), "1 \"Porch\"; 20 \"Garage\"; 3 \"Attic\"; ");
}

TEST_F(CachedListTest, EnumeratorsAndIndexedChangesKeepTheMaps)
{
    {
        // A writing walk changes the list from within. The block closes it before the indexed
        // changes that follow, as an open walk can refuse a removal.
        TCListEnum<CTestElem> walk(*list, true);
        walk.Next();
        walk.Erase(); // Porch
        // After the erase, Next goes on to Garage, the element that followed, so the replacement
        // lands on ID 2 and nothing is skipped.
        walk.Next();
        walk.Replace(CTestElem("Carport", 2));
    }
    EXPECT_EQ(list->Contents(), "2 \"Carport\"; 3 \"Attic\"; ");
    EXPECT_EQ(list->FindByName("Porch"), nullptr);
    EXPECT_EQ(list->FindByName("Garage"), nullptr);

    // With Porch gone, index 1 is Attic. The new element keeps ID 3 but takes the name that index
    // 0 already holds, and so is refused.
    auto clash = ErrorOf([&] { list->ReplaceAt(1, CTestElem("Carport", 3)); });
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash->GetKind(), kNameNotUniqueError);
    list->RemoveAt(1);
    EXPECT_EQ(list->Contents(), "2 \"Carport\"; ");
    EXPECT_EQ(list->FindByID(3), nullptr);
    // Seen as a plain list, Add goes through InsertElem and its views.
    TCList<CTestElem>& plain = *list;
    plain.AddLast(CTestElem("Shed", 5));
    // Exactly one line, although the walk and the indexed calls changed the list too: those paths
    // keep the maps in step without passing through the overrides that record views.
    EXPECT_EQ(list->views, (std::vector<std::string> { "add 5 \"Shed\"" }));
    // Clearing through the base type must empty the maps as well, otherwise the look-up by ID on
    // the next line would still find Shed.
    plain.Clear();
    EXPECT_EQ(list->FindByID(5), nullptr);
    EXPECT_EQ(list->GetCount(), 0u);
}

// Names must be unique, but an empty name does not count as one: the two unnamed elements can be
// in the list together, found by ID alone.
TEST_F(CachedListTest, UnnamedElementsStayOutOfTheNameMap)
{
    list->InsertElem(CTestElem("", 10), false, false);
    list->InsertElem(CTestElem("", 11), false, false);
    EXPECT_EQ(list->FindByName(""), nullptr);
    // Giving an element a name enters it into the map, and replacing it with an unnamed one takes
    // the key out again. The ID is 10 throughout.
    list->ReplaceByID(10, CTestElem("Named", 10), false);
    EXPECT_EQ(list->FindByName("Named")->GID(), 10u);
    list->ReplaceByID(10, CTestElem("", 10), false);
    EXPECT_EQ(list->FindByName("Named"), nullptr);
    list->RemoveByID(11);
    EXPECT_EQ(list->Contents(), "1 \"Porch\"; 2 \"Garage\"; 3 \"Attic\"; 10 \"\"; ");
}
