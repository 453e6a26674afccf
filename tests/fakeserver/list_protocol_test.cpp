// The test server's list protocol: every message of every list word over the
// in-memory database with the broadcasts that follow, the folder commands,
// the refusals, and on the wire the order of reply and broadcasts.

#include "tests/fakeserver/FakeListProtocol.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/fakeserver/RawClient.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using fakeserver::CFakeBroadcast;
using fakeserver::CFakeDatabase;
using fakeserver::CFakeListProtocol;
using fakeserver::CFakeServer;
using fakeserver::CFakeServerConfig;
using fakeserver::CListInfo;
using namespace rawtest;

// Turns a container into its XML text, so that an expectation compares tag, type attributes, key
// order and values in one string.
std::string Text(const CXmlContainer& value)
{
    return CXmlWriter::ToText(value).GetStdString();
}

// The reverse of Text, which lets requests and stored elements be written as the XML a client
// would send.
CXmlContainer Parse(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text));
}

// An element dictionary under its tag.
std::string Elem(
    const std::string& tag, std::uint64_t id, const std::string& name, const std::string& extra = "")
{
    // The extra text goes in front of the ID because dictionaries are written in key order, so it
    // may hold only keys that sort before "ID", such as Description, DisplayInRemoteUI or
    // FolderID. Any other key would make the expected text differ from the real one.
    std::string out = "<" + tag + " type=\"dict\">" + extra;
    // An ID of 0 leaves the key out, which is how a client sends an element that has no ID of its
    // own yet.
    if (id != 0)
        out += "<ID type=\"integer\">" + std::to_string(id) + "</ID>";
    return out + "<Name type=\"string\">" + name + "</Name></" + tag + ">";
}

// A broadcast payload: the element under its key and "SelectElem", in key order.
std::string WithSelect(const std::string& key, const std::string& elemText, bool select)
{
    const std::string flag
        = std::string("<SelectElem type=\"bool\">") + (select ? "true" : "false") + "</SelectElem>";
    // The key decides the order: "Device" and "NewVariable" sort before "SelectElem" and come
    // first, while "Variable" sorts after it and follows the flag.
    return "<Data type=\"dict\">" + (key < "SelectElem" ? elemText + flag : flag + elemText) + "</Data>";
}

// Runs messages against one in-memory database without a server. The database lives as long as the
// object, so each message sees the effects of the earlier ones, while the broadcasts are those of
// the latest message alone.
class CProtocol
{
public:
    CProtocol() { }

    // Returns the reply as text and leaves the broadcasts in the member. A refusal comes out as a
    // CCError exception, which Refusal turns into a value.
    std::string Handle(const std::string& name, const std::string& data)
    {
        // Without this, Broadcasts would also return what earlier messages sent, and the exact
        // comparisons in the tests would fail.
        broadcasts.clear();
        // The protocol object is built anew for each message, so whatever must last from one
        // message to the next has to be in the database.
        return Text(CFakeListProtocol(database).Handle(name, Parse(data), broadcasts));
    }
    // Gives the error a message is refused with, or nullopt if it is accepted. An exception of
    // another type is not caught and fails the test.
    std::optional<CCError> Refusal(const std::string& name, const std::string& data)
    {
        try {
            Handle(name, data);
        } catch (const CCError& error) {
            return error;
        }
        return std::nullopt;
    }
    // One string per broadcast, name, space and payload, in sending order, so that a comparison
    // with a vector checks number, order and content together.
    std::vector<std::string> Broadcasts() const
    {
        std::vector<std::string> out;
        for (const CFakeBroadcast& b : broadcasts)
            out.push_back(b.name + " " + Text(b.data));
        return out;
    }
    // The whole list as XML, used to see whether a message changed it. An empty list gives a
    // "Data" element of type "vector" with nothing inside.
    std::string List(const std::string& word) { return Text(CXmlContainer(database.GetList(word))); }

    CFakeDatabase database;
    std::vector<CFakeBroadcast> broadcasts;
};

// The reply of commands that have no result to return, such as Replace and Remove.
const std::string kEmpty = "<Data type=\"string\"></Data>";

} // namespace

// The steps build on each other through fixed IDs: 40 is an element of another list, 41 is
// "First", 42 is "Second", and 43 and 44 are the copies with generated names. A step added in
// between that creates an element shifts all later numbers.
TEST(FakeListProtocol, EveryMessageOfEveryListWord)
{
    std::size_t count;
    const CListInfo* lists = fakeserver::GetListInfos(count);
    // A new kind of list has to be counted here too; the loop then covers it without further
    // change.
    ASSERT_EQ(count, 12u);
    for (std::size_t i = 0; i < count; ++i) {
        // The list word forms the message and broadcast names, the tag forms the key of the
        // element in the payload. They can differ: the word "DeviceFolder" goes with the tag
        // "Folder".
        const std::string word = lists[i].listWord;
        const std::string tag = lists[i].tag;
        const std::string type = std::to_string(lists[i].elemType);
        SCOPED_TRACE(word);
        // A fresh database for each word, so that the IDs start from the same point in every
        // round.
        CProtocol p;

        // Add: a new ID (unique over the database), the broadcast with the selection.
        const char* other = word == "Variable" ? "Device" : "Variable";
        // ID 40 is taken in a different list. The added element must get 41, which shows that
        // numbering goes over all lists and not just its own.
        p.database.GetList(other).Append(Parse(Elem(other, 40, "Taken")));
        const std::string added = Elem(tag, 41, "First");
        EXPECT_EQ(p.Handle("Add" + word,
                      "<Data type=\"dict\"><ElemType type=\"integer\">" + type
                          + "</ElemType><SelectElem type=\"bool\">true</SelectElem>" + Elem(tag, 0, "First")
                          + "</Data>"),
            added);
        EXPECT_EQ(p.Broadcasts(),
            (std::vector<std::string> { "Added" + word + " " + WithSelect(tag, added, true) }));

        // Dup: the new name, or one made from the original's by the kind's
        // rules (a variable's takes no spaces).
        const std::string copy = word == "Variable" ? "First_copy" : "First copy";
        const std::string copy2 = copy + (word == "Variable" ? "_2" : " 2");
        EXPECT_EQ(p.Handle("Dup" + word,
                      "<Data type=\"dict\"><ID type=\"integer\">41</ID><NewName "
                      "type=\"string\">Second</NewName></Data>"),
            Elem(tag, 42, "Second"));
        // The request has no SelectElem, and the broadcast then carries false.
        EXPECT_EQ(p.Broadcasts(),
            (std::vector<std::string> {
                "Added" + word + " " + WithSelect(tag, Elem(tag, 42, "Second"), false) }));
        // Two copies of "First" by name without a NewName: the first takes the plain copy name as
        // ID 43, the second finds it used and gets the number 2 as ID 44.
        p.Handle("Dup" + word, "<Data type=\"dict\"><Name type=\"string\">First</Name></Data>");
        p.Handle("Dup" + word, "<Data type=\"dict\"><Name type=\"string\">First</Name></Data>");
        EXPECT_EQ(p.Handle("LookupName" + word, "<Data type=\"dict\"><ID type=\"integer\">44</ID></Data>"),
            "<Data type=\"string\">" + copy2 + "</Data>");

        // Replace: keeps the ID, broadcasts under "New" + tag.
        EXPECT_EQ(
            p.Handle("Replace" + word,
                "<Data type=\"dict\"><ID type=\"integer\">42</ID><SelectElem type=\"bool\">true</SelectElem>"
                    + Elem(tag, 0, "Second", "<Description type=\"string\">two</Description>") + "</Data>"),
            kEmpty);
        // The element was sent without an ID, yet the broadcast shows 42, taken from the request.
        // Keeping the name "Second" is accepted, as an element does not clash with itself.
        EXPECT_EQ(p.Broadcasts(),
            (std::vector<std::string> { "Replaced" + word + " "
                + WithSelect("New" + tag,
                    Elem("New" + tag, 42, "Second", "<Description type=\"string\">two</Description>"),
                    true) }));

        // Queries.
        EXPECT_EQ(p.Handle("Get" + word, "<Data type=\"dict\"><Name type=\"string\">Second</Name></Data>"),
            Elem(tag, 42, "Second", "<Description type=\"string\">two</Description>"));
        EXPECT_EQ(
            p.Handle("LookupID" + word, "<Data type=\"dict\"><Name type=\"string\">First</Name></Data>"),
            "<Data type=\"integer\">41</Data>");
        EXPECT_EQ(p.Handle(word + "Exists", "<Data type=\"dict\"><ID type=\"integer\">41</ID></Data>"),
            "<Data type=\"bool\">true</Data>");
        // An unknown ID is an ordinary answer here, not a refusal as it is for Get.
        EXPECT_EQ(p.Handle(word + "Exists", "<Data type=\"dict\"><ID type=\"integer\">99</ID></Data>"),
            "<Data type=\"bool\">false</Data>");
        // IDs 41 to 44; the element with ID 40 is in another list and does not count.
        EXPECT_EQ(p.Handle(word + "Count", "<Data type=\"dict\"></Data>"), "<Data type=\"integer\">4</Data>");
        // A Description in the request narrows the count to the elements that have it, here just
        // 42.
        EXPECT_EQ(p.Handle(word + "Count",
                      "<Data type=\"dict\"><Description type=\"string\">two</Description></Data>"),
            "<Data type=\"integer\">1</Data>");
        const std::string sorted = p.Handle(
            word + "EnumList", "<Data type=\"dict\"><SortByName type=\"bool\">true</SortByName></Data>");
        // The angle brackets make the search match a whole name; otherwise "First" would also be
        // found inside "First copy".
        EXPECT_LT(sorted.find(">First<"), sorted.find(">" + copy + "<"));
        // In ID order "Second" (42) would come before the second copy (44), so this holds only if
        // the list is really sorted by name.
        EXPECT_LT(sorted.find(">" + copy2 + "<"), sorted.find(">Second<"));
        EXPECT_TRUE(p.broadcasts.empty());

        // The per-element commands.
        p.Handle(word + "SetName",
            "<Data type=\"dict\"><ID type=\"integer\">41</ID><NewName type=\"string\">One</NewName></Data>");
        // Finds the element by the name that the command before has just given it.
        p.Handle(word + "SetDesc",
            "<Data type=\"dict\"><Name type=\"string\">One</Name><Description "
            "type=\"string\">1</Description></Data>");
        p.Handle(word + "SetDisplayInRemoteUI",
            "<Data type=\"dict\"><ID type=\"integer\">41</ID><EnableDisplay "
            "type=\"bool\">false</EnableDisplay></Data>");
        // These are the broadcasts of the last of the three commands. Its payload is the whole
        // element, so the new name, the description and the display flag together show that each
        // command kept what the others had set.
        EXPECT_EQ(p.Broadcasts(),
            (std::vector<std::string> { "Replaced" + word + " "
                + WithSelect("New" + tag,
                    Elem("New" + tag, 41, "One",
                        "<Description type=\"string\">1</Description><DisplayInRemoteUI "
                        "type=\"bool\">false</DisplayInRemoteUI>"),
                    false) }));

        // Remove.
        EXPECT_EQ(
            p.Handle("Remove" + word, "<Data type=\"dict\"><ID type=\"integer\">42</ID></Data>"), kEmpty);
        // The payload is the full element as it last stood, including the description set by
        // Replace, since clients can no longer ask for it.
        EXPECT_EQ(p.Broadcasts(),
            (std::vector<std::string> { "Removed" + word + " <Data type=\"dict\">"
                + Elem(tag, 42, "Second", "<Description type=\"string\">two</Description>") + "</Data>" }));
        EXPECT_EQ(p.Handle(word + "Count", "<Data type=\"dict\"></Data>"), "<Data type=\"integer\">3</Data>");
    }
}

// Each case must give the expected kind and message and leave the device list as it was.
TEST(FakeListProtocol, RefusalsChangeNothing)
{
    CProtocol p;
    p.database.GetList("Device").Append(Parse(Elem("Device", 5, "Lamp")));
    p.database.GetList("Device").Append(Parse(Elem("Device", 6, "Fan")));
    const std::string before = p.List("Device");
    // "Fan" belongs to ID 6, so giving that name to ID 5 is refused both through Replace and
    // through SetName.
    const struct
    {
        std::string name;
        std::string data;
        const char* kind;
        // The exact wording counts. A missing folder is reported with the word of the list
        // addressed: AddDevice with folder 77 speaks of a device with element ID 77.
        const char* message;
    } cases[] = {
        { "RemoveDevice", "<Data type=\"dict\"><ID type=\"integer\">123</ID></Data>", kElementNotFoundError,
            "could not find device with element ID 123" },
        { "GetDevice", "<Data type=\"dict\"><Name type=\"string\">Nope</Name></Data>", kElementNotFoundError,
            "could not find device \"Nope\"" },
        { "AddDevice", "<Data type=\"dict\">" + Elem("Device", 0, "Lamp") + "</Data>", kNameNotUniqueError,
            "name already used: Lamp" },
        { "ReplaceDevice",
            "<Data type=\"dict\"><ID type=\"integer\">5</ID>" + Elem("Device", 0, "Fan") + "</Data>",
            kNameNotUniqueError, "name already used: Fan" },
        { "DeviceSetName",
            "<Data type=\"dict\"><ID type=\"integer\">5</ID><NewName type=\"string\">Fan</NewName></Data>",
            kNameNotUniqueError, "name already used: Fan" },
        { "AddDevice", "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType></Data>",
            kLowLevelBadParameterError, "no element under Device" },
        { "AddDevice",
            "<Data type=\"dict\"><FolderID type=\"integer\">77</FolderID>" + Elem("Device", 0, "New")
                + "</Data>",
            kElementNotFoundError, "could not find device with element ID 77" },
        { "MoveToFolder",
            "<Data type=\"dict\"><ElemType type=\"integer\">9</ElemType><ID type=\"integer\">5</ID></Data>",
            kLowLevelBadParameterError, "unknown element type 9" },
    };
    // All cases share one database, so a refusal that left something behind would also disturb the
    // cases after it.
    for (const auto& c : cases) {
        auto error = p.Refusal(c.name, c.data);
        // An assertion that stops the test, because the lines below dereference the error.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->GetKind(), c.kind) << c.name;
        EXPECT_EQ(error->GetMessage(), c.message) << c.name;
        EXPECT_EQ(p.List("Device"), before) << c.name;
    }
}

TEST(FakeListProtocol, FoldersHoldElementsThatMoveAndGoWithThem)
{
    CProtocol p;
    // The folders take the highest IDs, 100 and 101, so the next element created gets 102.
    p.database.GetList("DeviceFolder").Append(Parse(Elem("Folder", 100, "Downstairs")));
    p.database.GetList("DeviceFolder").Append(Parse(Elem("Folder", 101, "Upstairs")));
    // Only the first entry spells out std::pair; it fixes the element type for the braced entries
    // after it.
    for (auto [id, name] : { std::pair { 5, "Lamp" }, { 6, "Fan" }, { 7, "Heater" } })
        p.database.GetList("Device").Append(Parse(Elem("Device", id, name)));

    // Into a folder by name, by ID, back to the top level.
    p.Handle("MoveToFolder",
        "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType><ID type=\"integer\">5</ID><FolderName "
        "type=\"string\">Upstairs</FolderName></Data>");
    p.Handle("MoveToFolder",
        "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType><Name "
        "type=\"string\">Fan</Name><FolderID "
        "type=\"integer\">101</FolderID></Data>");
    // The request named the element by name and the folder by ID; the broadcast gives the
    // element's ID and both ID and name of the folder, however they were asked for.
    EXPECT_EQ(p.Broadcasts(),
        (std::vector<std::string> {
            "MovedToFolder <Data type=\"dict\"><ElemID type=\"integer\">6</ElemID><ElemType "
            "type=\"integer\">1</ElemType><FolderID type=\"integer\">101</FolderID><FolderName "
            "type=\"string\">Upstairs</FolderName></Data>" }));
    p.Handle("AddDevice",
        "<Data type=\"dict\"><FolderName type=\"string\">Downstairs</FolderName>" + Elem("Device", 0, "Radio")
            + "</Data>");
    EXPECT_EQ(p.Handle("LookupIDDevice", "<Data type=\"dict\"><Name type=\"string\">Radio</Name></Data>"),
        "<Data type=\"integer\">102</Data>");
    // The folder was given by name but is stored as its ID, 100. FolderID stands directly before
    // ID because of the key order.
    EXPECT_NE(p.List("Device").find("<FolderID type=\"integer\">100</FolderID><ID type=\"integer\">102</ID>"),
        std::string::npos);

    // Removing a folder that keeps its elements moves them to the top level.
    p.Handle("RemoveDeviceFolder",
        "<Data type=\"dict\"><ID type=\"integer\">100</ID><DeleteAllChildren "
        "type=\"bool\">false</DeleteAllChildren></Data>");
    // "Radio" (102) is the only device in this folder. Its move comes before the folder's removal,
    // so a client never holds an element in a folder it has been told is gone. Folder ID 0 with an
    // empty name means the top level.
    EXPECT_EQ(p.Broadcasts(),
        (std::vector<std::string> {
            "MovedToFolder <Data type=\"dict\"><ElemID type=\"integer\">102</ElemID><ElemType "
            "type=\"integer\">1</ElemType><FolderID type=\"integer\">0</FolderID><FolderName "
            "type=\"string\"></FolderName></Data>",
            "RemovedDeviceFolder <Data type=\"dict\">" + Elem("Folder", 100, "Downstairs") + "</Data>" }));
    // Removing one with its elements removes them first.
    p.Handle("RemoveDeviceFolder",
        "<Data type=\"dict\"><Name type=\"string\">Upstairs</Name><DeleteAllChildren "
        "type=\"bool\">true</DeleteAllChildren></Data>");
    // "Lamp" and "Fan" were moved into folder 101 above, and their payloads still show it.
    EXPECT_EQ(p.Broadcasts(),
        (std::vector<std::string> { "RemovedDevice <Data type=\"dict\">"
                + Elem("Device", 5, "Lamp", "<FolderID type=\"integer\">101</FolderID>") + "</Data>",
            "RemovedDevice <Data type=\"dict\">"
                + Elem("Device", 6, "Fan", "<FolderID type=\"integer\">101</FolderID>") + "</Data>",
            "RemovedDeviceFolder <Data type=\"dict\">" + Elem("Folder", 101, "Upstairs") + "</Data>" }));
    EXPECT_EQ(p.List("DeviceFolder"), "<Data type=\"vector\"></Data>");
    // Of the four devices, "Heater" (7), which was never in a folder, and "Radio" (102), which was
    // moved out, remain.
    EXPECT_EQ(p.Handle("DeviceCount", "<Data type=\"dict\"></Data>"), "<Data type=\"integer\">2</Data>");
}

TEST(FakeListProtocol, RepliesLeadTheirBroadcastsOnTheWire)
{
    CFakeServerConfig config;
    // The test reads packets in strict order and later expects silence, so no heartbeat may come
    // in between.
    config.heartbeatInterval = 0ms;
    CFakeServer server(config);
    RawClient client(server.Start());
    // Has to come before the first request; the packets read below start after the login exchange.
    LogIn(client);

    // A request: the reply, then the broadcast.
    client.Send(Request("AddDeviceFolder",
        "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType>" + Elem("Folder", 0, "Garden")
            + "</Data>"));
    // On the wire the element's content arrives under "Data", whereas Handle returns it under the
    // tag "Folder". It is the first element in this database, hence ID 1.
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "AddDeviceFolder",
            "<Data type=\"dict\"><ID type=\"integer\">1</ID><Name "
            "type=\"string\">Garden</Name></Data>"));
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Broadcast", "AddedDeviceFolder",
            "<Data type=\"dict\">" + Elem("Folder", 1, "Garden")
                + "<SelectElem type=\"bool\">false</SelectElem></Data>"));

    // A command that does not wait: only the broadcast; a refused one: no
    // answer, only the error in the event log.
    client.Send(ClientPacket("Command", "DeviceFolderSetName",
        "<Data type=\"dict\"><ID type=\"integer\">1</ID><NewName type=\"string\">Yard</NewName></Data>"));
    // The very next packet is the broadcast, which shows that no Response was sent for the
    // command.
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Broadcast", "ReplacedDeviceFolder",
            "<Data type=\"dict\">" + Elem("NewFolder", 1, "Yard")
                + "<SelectElem type=\"bool\">false</SelectElem></Data>"));
    client.Send(ClientPacket(
        "Command", "RemoveDeviceFolder", "<Data type=\"dict\"><ID type=\"integer\">9</ID></Data>"));
    std::string logged = client.ReadPacket();
    // Calling pop_back on an empty string is undefined, so the test stops here if nothing was
    // read.
    ASSERT_FALSE(logged.empty());
    // ParsePacket takes the packet without its final terminating character, which ReadPacket
    // leaves on.
    logged.pop_back();
    const fakeserver::CInPacket log = fakeserver::ParsePacket(logged);
    EXPECT_EQ(log.type, "Broadcast");
    EXPECT_EQ(log.name, "LogStream");
    EXPECT_EQ(log.data.GetDict().Get("Type").GetLong(), 1);
    // The log text joins the command's name, the error kind and the same message that a refused
    // request carries.
    EXPECT_EQ(log.data.GetDict().GetValue("Message").GetStdString(),
        "RemoveDeviceFolder failed (ElementNotFoundError): could not find device with element ID 9");
    // Neither a late Response nor a removal broadcast may follow the log entry.
    EXPECT_TRUE(client.StaysQuiet(300ms));

    // A delayed reply still leads.
    server.ScriptReplyOnce("GetDeviceFolder",
        fakeserver::CFakeReply::String("late").After(200ms).ThenBroadcast("Extra", Parse(kEmpty)));
    client.Send(Request("GetDeviceFolder", "<Data type=\"dict\"><ID type=\"integer\">1</ID></Data>"));
    // The scripted text takes the place of the stored folder. The reply is held back for 200 ms,
    // and its broadcast has to wait with it instead of overtaking it.
    EXPECT_EQ(client.ReadPacket(),
        ServerPacket("Response", "GetDeviceFolder", "<Data type=\"string\">late</Data>"));
    EXPECT_EQ(client.ReadPacket(), ServerPacket("Broadcast", "Extra", kEmpty));
    // The folder added at the start is still the only one: the refused removal and the scripted
    // reply did not touch the list.
    EXPECT_EQ(server.GetList("DeviceFolder").GetSize(), 1u);
}
