// The list protocol between the cached lists and the test server over a real
// connection: every message as bytes at the server with the wait flag and
// timeout the list chose, the server's broadcasts applied to the caches and
// passed to the views, refused broadcasts logged by the main-thread queue
// without a trace in the cache, and broadcasts that arrive while a full load
// waits for its reply applied after it.

#include "database/CachedListClient.h"
#include "database/FolderListClient.h"
#include "tests/database/support/ElemListTestSupport.h"
#include "tests/database/support/ListTestSupport.h"
#include "tests/database/support/ListWireTestSupport.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/platform/support/QtTestApp.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace listtest;
using namespace std::chrono_literals;
using elemlisttest::Contents;
using fakeserver::CFakePacket;
using fakeserver::CFakeReply;
using fakeserver::CFakeServer;

namespace {

// What a list handed to the application core besides the payload.
struct CCall
{
    // The three values are compared together, so a message sent with the right name but the wrong
    // timeout still fails.
    std::string name;
    bool wait;
    std::uint32_t timeout;
    bool operator==(const CCall& other) const
    {
        return name == other.name && wait == other.wait && timeout == other.timeout;
    }
};

// Lets the test framework print readable calls when a comparison fails: { "AddVariable", true, 20
// } appears as "AddVariable wait 20 s", and without waiting as "AddVariable 20 s".
std::ostream& operator<<(std::ostream& out, const CCall& call)
{
    return out << call.name << (call.wait ? " wait " : " ") << call.timeout << " s";
}

// Listens in on the road to the server, then takes it.
template <typename TList> class TListening : public TList
{
public:
    using TList::TList;
    // Must be set before the first message goes out, because both overrides use it without a
    // check. The fixture points its three lists at one vector, which keeps the order of calls
    // across lists.
    std::vector<CCall>* calls = nullptr;

protected:
    void _SendCommand(
        const CCString& name, const CXmlDict& payload, bool wait, std::uint32_t timeoutSec) override
    {
        // Recorded before the message is passed on, so the call is noted even if sending throws.
        calls->push_back({ name.GetStdString(), wait, timeoutSec });
        TList::_SendCommand(name, payload, wait, timeoutSec);
    }
    CXmlContainer _SendRequest(
        const CCString& name, const CXmlDict& payload, std::uint32_t timeoutSec) override
    {
        // A request has no wait flag of its own. It is recorded as waiting because the caller gets
        // the reply as the return value.
        calls->push_back({ name.GetStdString(), true, timeoutSec });
        return TList::_SendRequest(name, payload, timeoutSec);
    }
};

// The variable list as a leaf would build it: a full load and views.
class CVariableList : public TCList_cachedClient<CTestElem>
{
public:
    // The 4 is the element type that the expected payloads carry as ElemType. The fixture gives
    // the same number to the folder list for variables.
    CVariableList()
        : TCList_cachedClient<CTestElem>(4, "Variable", "Variable")
    {
        RegisterBroadcastHandlers();
    }
    // Undoes the registration made in the constructor, so that no handler is left pointing at a
    // destroyed list.
    ~CVariableList() override { RemoveCommandHandlers(this); }

    // Empties the cache, asks for the whole list and stores the items in the order of the reply.
    // The qualified calls go straight to the base class, so a load leaves no entries in the views,
    // unlike changes that arrive as broadcasts.
    void FetchAll()
    {
        // Clearing comes before the request, so a request that throws leaves the cache empty
        // instead of holding the old elements.
        TCList_cachedClient<CTestElem>::Clear();
        // The call is virtual, so in the listening variant it is recorded with its 60 seconds
        // before it reaches the connection.
        const CXmlContainer reply = _SendRequest("GetVariableList", CXmlDict("Data"), 60);
        for (const CXmlContainer& item : reply.GetVector()) {
            CTestElem elem;
            elem.SED(item.GetDict());
            TCList_cachedClient<CTestElem>::InsertElem(elem, false, false);
        }
    }

    // The base class stores the element first and the view entry follows. If the base refuses a
    // repeated ID or name by throwing, no entry is written, which the test of refused broadcasts
    // relies on. The reference returned is to the stored element, not to the argument.
    CTestElem& InsertElem(const CTestElem& elem, bool select, bool atFront) override
    {
        CTestElem& stored = TCList_cachedClient<CTestElem>::InsertElem(elem, select, atFront);
        views.push_back("add " + stored.GetName().GetStdString() + (select ? " selected" : ""));
        return stored;
    }
    // As with insertion, the entry is written after the base call, so an unknown ID leaves no
    // trace in the views.
    void RemoveByID(std::uint64_t id) override
    {
        TCList_cachedClient<CTestElem>::RemoveByID(id);
        views.push_back("remove " + std::to_string(id));
    }
    // The entry shows the ID that was replaced and the new name: turning Garage into Carport gives
    // "replace 2 Carport".
    void ReplaceByID(std::uint64_t id, const CTestElem& elem, bool select) override
    {
        TCList_cachedClient<CTestElem>::ReplaceByID(id, elem, select);
        views.push_back("replace " + std::to_string(id) + " " + elem.GetName().GetStdString());
    }

    // The names in list order, each followed by "; ". After the load in SetUp this gives "Porch;
    // Garage; Attic; ".
    std::string Names()
    {
        std::string out;
        TCListEnumConst<CTestElem> walk(*this);
        while (const CTestElem* elem = walk.Next())
            out += elem->GetName().GetStdString() + "; ";
        return out;
    }

    // Accepted changes as text, in the order they were applied, with " selected" added where the
    // insertion asked for it.
    std::vector<std::string> views;
};

using CWireVariables = TListening<CVariableList>;
using CWireFolders = TListening<CFolderListClient>;

// The key names the outer tag. List entries and the added and removed broadcasts use "Variable",
// while a replacing broadcast carries its element under "NewVariable".
std::string Var(std::uint64_t id, const char* name, const char* key = "Variable")
{
    return std::string("<") + key + " type=\"dict\"><ID type=\"integer\">" + std::to_string(id)
        + "</ID><Name type=\"string\">" + name + "</Name></" + key + ">";
}

// Unlike a variable, a folder is written with an ObjVers field, which also shows up in the bytes
// expected when a folder is added.
std::string FolderText(std::uint64_t id, const char* name, const char* key = "Folder")
{
    return std::string("<") + key + " type=\"dict\"><ID type=\"integer\">" + std::to_string(id)
        + "</ID><Name type=\"string\">" + name + "</Name><ObjVers type=\"integer\">1</ObjVers></" + key + ">";
}

class ListWireTest : public WireFixture
{
protected:
    void SetUp() override
    {
        WireFixture::SetUp();
        // The server gets its lists before the client connects and loads. The IDs set here, 1 to 3
        // for variables, 100 and 101 for device folders and 400 for the variable folder, are the
        // ones the tests refer to.
        server->SetList("Variable",
            Parse("<Data type=\"vector\">" + Var(1, "Porch") + Var(2, "Garage") + Var(3, "Attic") + "</Data>")
                .GetVector());
        server->SetList("DeviceFolder",
            Parse("<Data type=\"vector\">" + FolderText(100, "Downstairs") + FolderText(101, "Upstairs")
                + "</Data>")
                .GetVector());
        server->SetList("VariableFolder",
            Parse("<Data type=\"vector\">" + FolderText(400, "Weather") + "</Data>").GetVector());
        // A fatal failure inside Connect returns from Connect alone. The macro ends SetUp as well,
        // so the loads below do not run without a connection.
        ASSERT_NO_FATAL_FAILURE(Connect());

        // The lists are created once the connection is up, and each gets its recorder before its
        // first load, because the load already sends a message.
        variables = std::make_unique<CWireVariables>();
        variables->calls = &calls;
        deviceFolders = std::make_unique<CWireFolders>(1);
        deviceFolders->calls = &calls;
        variableFolders = std::make_unique<CWireFolders>(4);
        variableFolders->calls = &calls;
        variables->FetchAll();
        deviceFolders->FetchAll();
        variableFolders->FetchAll();
        // Drops the calls made by the loads, so each test sees just its own messages.
        calls.clear();
    }

    // The lists go before the base fixture is torn down, so they are already destroyed when the
    // base class does its own cleaning up.
    void TearDown() override
    {
        variables.reset();
        deviceFolders.reset();
        variableFolders.reset();
        WireFixture::TearDown();
    }

    // Declared before the override that points at it. Members are destroyed in reverse order, so
    // the override ends while the recorder still exists.
    CRecordingDataTree outline;
    StDataTreeSinkOverride sink { &outline };
    // Shared by the three lists through their pointers, and declared before them so that it
    // outlives them.
    std::vector<CCall> calls;
    std::unique_ptr<CWireVariables> variables;
    std::unique_ptr<CWireFolders> deviceFolders;
    std::unique_ptr<CWireFolders> variableFolders;
};

} // namespace

TEST_F(ListWireTest, EveryMessageAsBytesWithItsWaitAndTimeout)
{
    CXmlDict onlyPorch("Data");
    onlyPorch["Name"].SetString("Porch");
    // Filled by the second row when it is sent and read after the loop. The rows capture it by
    // reference, so it has to be declared before the table.
    CTestElem shed;
    // The rows run in order and build on one another. Garage becomes Carport in the fourth row,
    // and the later name lookup expects Carport. Attic is removed before the check that ID 3 is
    // gone. The enumeration expects 5: three loaded, plus Cellar, Shed and Porch 2, minus Attic.
    // Moving a row can therefore break others.
    const struct
    {
        std::function<void()> send;
        std::string bytes;
        std::optional<CCall> call; // none: sent by the element model, not through a list
    } rows[] = {
        { [&] { variables->SendAddElem(CTestElem("Cellar"), CElemID(400), true, false); },
            ClientPacket("Command", false, "AddVariable",
                "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><FolderID "
                "type=\"integer\">400</FolderID>"
                "<SelectElem type=\"bool\">true</SelectElem><Variable type=\"dict\"><Name "
                "type=\"string\">Cellar</Name></Variable></Data>"),
            CCall { "AddVariable", false, 10 } },
        { [&] {
             shed = variables->SendAddElemAndWait(CTestElem("Shed"), CElemID(CCString("Weather")), false);
         },
            ClientPacket("Request", false, "AddVariable",
                "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><FolderName "
                "type=\"string\">Weather</FolderName><SelectElem type=\"bool\">false</SelectElem><Variable "
                "type=\"dict\"><Name type=\"string\">Shed</Name></Variable></Data>"),
            CCall { "AddVariable", true, 20 } },
        { [&] { EXPECT_EQ(variables->SendDupElem(CElemID(1), true, "Porch 2").GetName(), "Porch 2"); },
            ClientPacket("Request", false, "DupVariable",
                "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><ID "
                "type=\"integer\">1</ID><NewName "
                "type=\"string\">Porch 2</NewName><SelectElem type=\"bool\">true</SelectElem></Data>"),
            CCall { "DupVariable", true, 20 } },
        { [&] {
             variables->SendReplaceElem(
                 CElemID(2), CTestElem("Carport", 2).WriteElemDict(kElemDictForm_Server), false, true);
         },
            ClientPacket("Command", true, "ReplaceVariable",
                "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><ID "
                "type=\"integer\">2</ID><SelectElem "
                "type=\"bool\">false</SelectElem>"
                    + Var(2, "Carport") + "</Data>"),
            CCall { "ReplaceVariable", true, 10 } },
        { [&] { variables->SendRemoveElem(CElemID(CCString("Attic")), false); },
            ClientPacket("Command", false, "RemoveVariable",
                "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><Name "
                "type=\"string\">Attic</Name></Data>"),
            CCall { "RemoveVariable", false, 10 } },
        { [&] { EXPECT_EQ(variables->FetchElem(CElemID(1)).GetName(), "Porch"); },
            ClientPacket(
                "Request", false, "GetVariable", "<Data type=\"dict\"><ID type=\"integer\">1</ID></Data>"),
            CCall { "GetVariable", true, 20 } },
        { [&] { EXPECT_EQ(variables->FetchName(CElemID(2)), "Carport"); },
            ClientPacket("Request", false, "LookupNameVariable",
                "<Data type=\"dict\"><ID type=\"integer\">2</ID></Data>"),
            CCall { "LookupNameVariable", true, 20 } },
        { [&] { EXPECT_EQ(variables->FetchID(CElemID(CCString("Porch"))), 1u); },
            ClientPacket("Request", false, "LookupIDVariable",
                "<Data type=\"dict\"><Name type=\"string\">Porch</Name></Data>"),
            CCall { "LookupIDVariable", true, 20 } },
        { [&] { EXPECT_FALSE(variables->FetchExists(CElemID(3))); },
            ClientPacket(
                "Request", false, "VariableExists", "<Data type=\"dict\"><ID type=\"integer\">3</ID></Data>"),
            CCall { "VariableExists", true, 20 } },
        { [&] { EXPECT_EQ(variables->FetchCount(onlyPorch), 1u); },
            ClientPacket("Request", false, "VariableCount",
                "<Data type=\"dict\"><Name type=\"string\">Porch</Name></Data>"),
            CCall { "VariableCount", true, 20 } },
        { [&] { EXPECT_EQ(variables->FetchEnumList(true, CXmlDict("Data")).GetSize(), 5u); },
            ClientPacket("Request", false, "VariableEnumList",
                "<Data type=\"dict\"><SortByName type=\"bool\">true</SortByName></Data>"),
            CCall { "VariableEnumList", true, 20 } },
        // Folders: no folder reference, whatever the caller passes.
        { [&] { deviceFolders->SendAddElem(CFolderElem("Garden"), CElemID(100), false, false); },
            ClientPacket("Command", false, "AddDeviceFolder",
                "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType><Folder type=\"dict\"><Name "
                "type=\"string\">Garden</Name><ObjVers type=\"integer\">1</ObjVers></Folder><SelectElem "
                "type=\"bool\">false</SelectElem></Data>"),
            CCall { "AddDeviceFolder", false, 10 } },
        { [&] { deviceFolders->SendRemoveFolder(CElemID(101), false, true); },
            ClientPacket("Command", true, "RemoveDeviceFolder",
                "<Data type=\"dict\"><DeleteAllChildren type=\"bool\">false</DeleteAllChildren><ElemType "
                "type=\"integer\">1</ElemType><ID type=\"integer\">101</ID></Data>"),
            CCall { "RemoveDeviceFolder", true, 10 } },
        { [&] { EXPECT_TRUE(deviceFolders->FetchExists(CElemID(CCString("Downstairs")))); },
            ClientPacket("Request", false, "DeviceFolderExists",
                "<Data type=\"dict\"><Name type=\"string\">Downstairs</Name></Data>"),
            CCall { "DeviceFolderExists", true, 20 } },
        { [&] { CFolderElem::SendSetName(1, CElemID(100), "Ground floor", false); },
            ClientPacket("Command", false, "DeviceFolderSetName",
                "<Data type=\"dict\"><ID type=\"integer\">100</ID><NewName type=\"string\">Ground "
                "floor</NewName></Data>"),
            std::nullopt },
        { [&] { CFolderElem::SendSetDisplayInRemoteUI(4, CElemID(400), false, false); },
            ClientPacket("Command", false, "VariableFolderSetDisplayInRemoteUI",
                "<Data type=\"dict\"><EnableDisplay type=\"bool\">false</EnableDisplay><ID "
                "type=\"integer\">400</ID></Data>"),
            std::nullopt },
        { [&] { CListElem::SendMoveToFolder(kElemType_Variable, CElemID(1), CElemID(400), false); },
            ClientPacket("Command", false, "MoveToFolder",
                "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><FolderID "
                "type=\"integer\">400</FolderID><ID "
                "type=\"integer\">1</ID></Data>"),
            std::nullopt },
    };

    for (const auto& row : rows) {
        // Packets up to this count are skipped in the wait below. Without the mark, the second
        // AddVariable row could be answered with the packet of the first.
        const std::size_t mark = server->GetPacketCount();
        // Emptied for each row, so the comparison below covers the calls of this row and no
        // earlier ones.
        calls.clear();
        row.send();
        // The message name is cut out of the expected bytes: it stands between the first opening
        // Name tag, which is 20 characters long, and the first closing one. This needs the name of
        // the message to come before any Name inside the payload, as in the AddVariable rows,
        // where the element has a Name too.
        const std::string name = row.bytes.substr(row.bytes.find("<Name type=\"string\">") + 20,
            row.bytes.find("</Name>") - row.bytes.find("<Name type=\"string\">") - 20);
        auto packet = server->WaitForPacket(name, 5s, mark);
        // Fatal, because the next line reads through the packet.
        ASSERT_TRUE(packet) << name;
        EXPECT_EQ(packet->bytes, row.bytes);
        // Rows without a call are sent by the element classes themselves. For them the recorder
        // must stay empty, which shows that they do not pass through a list.
        if (row.call)
            EXPECT_EQ(calls, std::vector<CCall> { *row.call }) << name;
        else
            EXPECT_TRUE(calls.empty()) << name;
    }
    EXPECT_EQ(shed.GetName(), "Shed");
    // The element was sent without an ID and with its folder given by name. The reply must bring
    // back an ID of its own and the name "Weather" resolved to folder 400.
    EXPECT_NE(shed.GID(), 0u);
    EXPECT_EQ(shed.GetFolderID(), 400u);

    // The server's broadcasts bring every change into the caches and the views.
    Drain();
    // The broadcasts are applied when the queue is drained, so the caches are compared after that.
    // Replacing keeps the position, so Carport stands where Garage was; Attic is gone, and the new
    // elements follow at the end in the order they were added.
    EXPECT_EQ(variables->Names(), "Porch; Carport; Cellar; Shed; Porch 2; ");
    // Both lookups must lead to the same stored element, so the pointers are compared and not just
    // the contents.
    EXPECT_EQ(variables->FindByName("Shed"), variables->FindByID(shed.GID()));
    EXPECT_EQ(variables->FindByName("Cellar")->GetFolderID(), 400u);
    // The SelectElem flag travels to the server and back: it was true for Cellar and Porch 2 and
    // false for Shed. Attic was removed by name, yet the change arrives as a removal of ID 3.
    EXPECT_EQ(variables->views,
        (std::vector<std::string> {
            "add Cellar selected", "add Shed", "add Porch 2 selected", "replace 2 Carport", "remove 3" }));
    // The expected ID rests on the server numbering new elements in one sequence across types: if
    // Shed gets n, Porch 2 gets n + 1 and Garden n + 2. The renamed folder keeps its place, and
    // 101 has been removed.
    EXPECT_EQ(Contents(*deviceFolders), "100 Ground floor; " + std::to_string(shed.GID() + 2) + " Garden; ");
    // The outline hears of folder changes and of the move, but not of the variables that were
    // added, replaced or removed. Changing the display flag of folder 400 appears as a replacement
    // with the same name.
    EXPECT_EQ(outline.calls,
        (std::vector<std::string> {
            "add type 1 " + std::to_string(shed.GID() + 2) + " \"Garden\"",
            "remove 101 type 1",
            "replace 100 type 1 100 \"Ground floor\"",
            "replace 400 type 4 400 \"Weather\"",
            "move type 4 elem 1 to 400 \"Weather\"",
        }));
    // The outline entry for folder 400 shows just its name, so the flag itself has to be checked
    // on the cached folder.
    EXPECT_FALSE(variableFolders->FindByID(400)->GetDisplayInRemoteUI());
}

TEST_F(ListWireTest, RefusedBroadcastsAreLoggedAndChangeNothing)
{
    // The payloads clash with the loaded lists on purpose. ID 123 and folder 7 do not exist; ID 2
    // belongs to Garage; the name Garage is taken by ID 2; and renaming ID 1 to Attic collides
    // with ID 3. The row without a Variable dictionary fails before any lookup can take place.
    const struct
    {
        const char* broadcast;
        std::string payload;
        const char* line;
    } cases[] = {
        { "RemovedVariable", "<Data type=\"dict\">" + Var(123, "Nowhere") + "</Data>",
            "ElementNotFoundError -- could not find variable with element ID 123" },
        { "ReplacedVariable", "<Data type=\"dict\">" + Var(123, "Nowhere", "NewVariable") + "</Data>",
            "ElementNotFoundError -- could not find variable with element ID 123" },
        { "AddedVariable", "<Data type=\"dict\">" + Var(2, "Shed") + "</Data>", "IDNotUniqueError" },
        { "AddedVariable", "<Data type=\"dict\">" + Var(9, "Garage") + "</Data>", "NameNotUniqueError" },
        { "ReplacedVariable", "<Data type=\"dict\">" + Var(1, "Attic", "NewVariable") + "</Data>",
            "NameNotUniqueError" },
        { "AddedVariable", "<Data type=\"dict\"><SelectElem type=\"bool\">true</SelectElem></Data>",
            "LowLevelBadParameterError -- no \"Variable\" dictionary in the payload" },
        { "RemovedDeviceFolder", "<Data type=\"dict\">" + FolderText(7, "Gone") + "</Data>",
            "ElementNotFoundError -- could not find device with element ID 7" },
    };
    const std::string before = variables->Names();
    CRecordingLogSink log;
    {
        // The override has to cover the drain as well as the sending, because the handlers run,
        // and fail, while the queue is being drained.
        StLogSinkOverride logSink(&log);
        for (const auto& c : cases)
            server->SendBroadcast(c.broadcast, Parse(c.payload));
        Drain();
    }
    // One complete line per case, in sending order. This also shows that a handler that throws
    // does not stop the broadcasts queued behind it.
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.line);
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_EQ(variables->Names(), before);
    // The refused additions must not disturb the lookups: the name still leads to ID 2, and ID 9
    // leads nowhere. A cache that updated its maps before checking for repeats would fail here.
    EXPECT_EQ(variables->FindByName("Garage")->GID(), 2u);
    EXPECT_EQ(variables->FindByID(9), nullptr);
    EXPECT_EQ(Contents(*deviceFolders), "100 Downstairs; 101 Upstairs; ");
    EXPECT_TRUE(variables->views.empty());
    EXPECT_TRUE(outline.calls.empty());
}

TEST_F(ListWireTest, BroadcastsThatArriveDuringAFullLoadAreAppliedAfterIt)
{
    // The server changes its folders while it answers the load: the
    // broadcasts go out before the reply, which holds the folders as they were.
    const std::string asLoaded
        = "<Data type=\"vector\">" + FolderText(100, "Downstairs") + FolderText(101, "Upstairs") + "</Data>";
    CFakeServer* fake = server.get();
    // Takes over the server's answer to this request for the rest of the test. The pointer and the
    // reply text are captured by value, so the handler does not depend on the local variables of
    // the test.
    server->SetHandler("GetFolderList", [fake, asLoaded](const CFakePacket&) {
        fake->SendBroadcast(
            "AddedDeviceFolder", Parse("<Data type=\"dict\">" + FolderText(102, "Cellar") + "</Data>"));
        fake->SendBroadcast(
            "RemovedDeviceFolder", Parse("<Data type=\"dict\">" + FolderText(101, "Upstairs") + "</Data>"));
        return CFakeReply::Data(Parse(asLoaded));
    });

    // SetUp has already sent one GetFolderList. The mark makes the wait below find the packet of
    // this second load.
    const std::size_t mark = server->GetPacketCount();
    deviceFolders->FetchAll();
    // FetchAll returns after the reply, so the packet has reached the server by now and a short
    // timeout is enough.
    auto load = server->WaitForPacket("GetFolderList", 1s, mark);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->bytes,
        ClientPacket("Request", false, "GetFolderList",
            "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType></Data>"));
    // Both broadcasts reached the client before the reply, and wait in the queue.
    EXPECT_EQ(Contents(*deviceFolders), "100 Downstairs; 101 Upstairs; ");
    // The outline is still empty too: nothing has been applied from the queue, and a full load
    // does not report its folders there.
    EXPECT_TRUE(outline.calls.empty());
    EXPECT_EQ(calls, (std::vector<CCall> { { "GetFolderList", true, 60 } }));

    Drain();
    // Order decides the result. Had the broadcasts been applied first, the reply with folders 100
    // and 101 would have wiped out Cellar and brought Upstairs back.
    EXPECT_EQ(Contents(*deviceFolders), "100 Downstairs; 102 Cellar; ");
    EXPECT_EQ(outline.calls, (std::vector<std::string> { "add type 1 102 \"Cellar\"", "remove 101 type 1" }));
}
