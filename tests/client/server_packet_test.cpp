/*
 * Checks both directions of the server packet format. A CServerPacket is written to a memory
 * stream and compared with the expected XML text, and received text is parsed by ReadServerPacket
 * into a CReceivedPacket. The later tests follow the reader when it is given a sink: items of a
 * response whose name the sink wants are handed over in runs while the text is parsed, and the
 * reply arrives with those items missing from its vector. Refused input shows as a CCError whose
 * kind or message is compared. The tests share no state, but several reuse one packet and one
 * scratch dictionary for successive reads, so leftovers from an earlier read would show.
 */
#include "client/ServerPacket.h"

#include "foundation/CCError.h"
#include "foundation/MemoryStream.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Builds the string from pointer and size, so the zero byte that ends a packet is kept and takes
// part in the comparison.
std::string Written(const CServerPacket& packet)
{
    CMemoryStream stream(256, 256);
    packet.WriteTo(stream);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

// The zero is added as a string of length 1. Appending the literal "\0" would add nothing, because
// a C string ends at its first zero.
std::string WithTerminator(const std::string& text)
{
    return text + std::string(1, '\0');
}

} // namespace

TEST(ServerPacket, SubscriptionCommandIsTheLiteralText)
{
    // The vector is already named "Data", the name the payload has on the wire.
    CXmlVector names("Data");
    names.Append("_ServerInfoUpdated");
    CServerPacket packet(
        CXmlPacket("SubscribeToServerBroadcasts", CXmlContainer(names)), "Server", kPacketCommand);
    EXPECT_EQ(Written(packet),
        WithTerminator("<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target "
                       "type=\"string\">Server</Target><Name type=\"string\">SubscribeToServerBroadcasts</"
                       "Name><Data type=\"vector\"><Item type=\"string\">_ServerInfoUpdated</Item></Data></"
                       "Packet>"));
}

TEST(ServerPacket, BlockingCommandCarriesBlockUntilCompleteAfterType)
{
    // Both kinds write "Command" as their type, so the BlockUntilComplete element is what tells
    // them apart for the receiver. The empty payload is still written, as a Data string without
    // content.
    CServerPacket blocking(CXmlPacket("TurnOn", GetEmptyPayload()), "Server", kPacketBlockingCommand);
    EXPECT_EQ(Written(blocking),
        WithTerminator("<Packet type=\"dict\"><Type type=\"string\">Command</Type>"
                       "<BlockUntilComplete type=\"bool\">true</BlockUntilComplete>"
                       "<Target type=\"string\">Server</Target><Name type=\"string\">TurnOn</Name>"
                       "<Data type=\"string\"></Data></Packet>"));

    // The same packet as a plain command leaves the element out altogether instead of writing it
    // as false.
    CServerPacket plain(CXmlPacket("TurnOn", GetEmptyPayload()), "Server", kPacketCommand);
    EXPECT_EQ(Written(plain).find("BlockUntilComplete"), std::string::npos);
}

TEST(ServerPacket, ErrorReplyWritesDescriptionBeforeType)
{
    // A packet built from an error carries an Error dictionary in the place where others carry
    // Data. The comparison is with the exact text, so the order of its children counts as well.
    CServerPacket reply(CXmlPacket("GetPref", CCError(kElementNotFoundError, "no such key", true)),
        "client-7", kPacketResponse);
    EXPECT_EQ(Written(reply),
        WithTerminator("<Packet type=\"dict\"><Type type=\"string\">Response</Type>"
                       "<Target type=\"string\">client-7</Target><Name type=\"string\">GetPref</Name>"
                       "<Error type=\"dict\"><Description type=\"string\">no such key</Description>"
                       "<Type type=\"string\">ElementNotFoundError</Type></Error></Packet>"));
}

TEST(ServerPacket, TypeTextsOfEveryType)
{
    const struct
    {
        int type;
        const char* text;
    } cases[] = {
        { kPacketAuthenticate, "Authenticate" },
        { kPacketCommand, "Command" },
        { kPacketBlockingCommand, "Command" },
        { kPacketRequest, "Request" },
        { kPacketResponse, "Response" },
        { kPacketBroadcast, "Broadcast" },
    };
    // The loop compares just the start of each text, since what follows the type differs: a
    // blocking command has one element more.
    for (const auto& c : cases) {
        CServerPacket packet(CXmlPacket("N", GetEmptyPayload()), "Server", c.type);
        const std::string expected
            = std::string("<Packet type=\"dict\"><Type type=\"string\">") + c.text + "</Type>";
        // rfind with position 0 can match at the very start alone, so the result is 0 or npos.
        EXPECT_EQ(Written(packet).rfind(expected, 0), 0u) << c.type;
    }
}

TEST(ServerPacket, IllegalTypesAreRefused)
{
    // The constructor refuses these numbers, so no packet with such a type comes into being.
    for (int type : { 0, 7, -1 }) {
        try {
            CServerPacket packet(CXmlPacket("N", GetEmptyPayload()), "Server", type);
            // Reached if nothing was thrown. It records the failure and lets the loop go on to the
            // next type.
            ADD_FAILURE() << "type " << type << " accepted";
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), kServerCommunicationError);
            EXPECT_EQ(e.GetMessage(), "unknown or illegal packet type");
        }
    }
    CServerPacket packet(CXmlPacket("N", GetEmptyPayload()), "Server", kPacketCommand);
    CMemoryStream stream(64, 64);
    try {
        // WriteXml takes the type as an argument, so it can get a number the constructor did not
        // see. It has a check of its own, with a different message.
        packet.WriteXml(stream, "Server", 9);
        ADD_FAILURE() << "type 9 written";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetMessage(), "unknown packet type");
    }
}

TEST(ServerPacket, ControlBytesNeverReachTheWire)
{
    // The literal is split after \x01 because "e" is a hex digit, and the escape would otherwise
    // swallow it. The length 22 counts 8 characters, the line feed, 8 more, the carriage return,
    // the control byte and the 3 of "end".
    CXmlContainer text(kXmlString, "Data",
        CCString(std::string("line one\nline two\r\x01"
                             "end",
            22)));
    CServerPacket packet(CXmlPacket("WriteLog", text), "Server", kPacketCommand);
    const std::string wire = Written(packet);
    // The line feed and the carriage return become character references, while the byte \x01 is
    // dropped without a trace.
    EXPECT_NE(wire.find("line one&#x0A;line two&#x0D;end"), std::string::npos);
    // The terminator is the only delimiter byte.
    EXPECT_EQ(wire.find_first_of(std::string("\0\n\r", 3)), wire.size() - 1);
}

TEST(ServerPacket, PayloadIsRenamedDataAndSharedUntilDetached)
{
    CXmlDict dict("Whatever");
    dict["Key"].SetString("v");
    CXmlContainer original(dict);
    CServerPacket packet(CXmlPacket("X", original), "Server", kPacketCommand);
    // Renaming the payload inside the packet must not show in the container the caller still
    // holds.
    EXPECT_EQ(original.GetName(), "Whatever");
    EXPECT_EQ(packet.GetData().GetName(), "Data");
    packet.DetachData();
    // Detaching must leave the content readable, not just the name.
    EXPECT_EQ(packet.GetData().GetDict().GetValue("Key"), "v");
}

TEST(ReadServerPacket, ReadsTheChildrenOfEveryKind)
{
    CXmlDict scratch("w");
    CReceivedPacket packet;
    const std::string command = "<Packet type=\"dict\"><Type type=\"string\">Command</Type>"
                                "<Source type=\"string\">srv-1</Source><Name type=\"string\">Beep</Name>"
                                "<BlockUntilComplete type=\"bool\">true</BlockUntilComplete>"
                                "<Data type=\"integer\">5</Data></Packet>";
    // The size leaves out a terminating zero: the reader gets the XML text alone.
    ReadServerPacket(reinterpret_cast<const std::uint8_t*>(command.data()), command.size(), scratch, packet);
    EXPECT_EQ(packet.type, "Command");
    EXPECT_EQ(packet.name, "Beep");
    EXPECT_EQ(packet.source, "srv-1");
    EXPECT_TRUE(packet.blocking);
    EXPECT_TRUE(packet.hasData);
    EXPECT_EQ(packet.data.GetLong(), 5);
    // Held by the caller alone, so it can change threads without a copy.
    EXPECT_EQ(packet.data.GetUseCount(), 1u);
    // The scratch dictionary is empty again after the read, so it can be handed to the next one
    // and holds no second reference to the payload.
    EXPECT_TRUE(scratch.IsEmpty());

    const std::string error = "<Packet type=\"dict\"><Type type=\"string\">Response</Type>"
                              "<Name type=\"string\">GetPref</Name><Error type=\"dict\">"
                              "<Description type=\"string\">gone</Description>"
                              "<Type type=\"string\">ElementNotFoundError</Type></Error></Packet>";
    // Reads into the same packet on purpose. The first text set hasData and blocking, and both
    // must be false again after this one.
    ReadServerPacket(reinterpret_cast<const std::uint8_t*>(error.data()), error.size(), scratch, packet);
    EXPECT_FALSE(packet.hasData);
    EXPECT_TRUE(packet.hasError);
    EXPECT_EQ(packet.errorKind, "ElementNotFoundError");
    EXPECT_EQ(packet.errorMessage, "gone");
    EXPECT_FALSE(packet.blocking);
    // A missing payload reads as the empty one.
    EXPECT_EQ(packet.data.GetName(), "Data");
    EXPECT_EQ(packet.data.GetValue(), "");
}

TEST(ReadServerPacket, RefusesTextsThatAreNoPacket)
{
    // The kind of error depends on how far the text gets: a root of another name, a Packet that is
    // not a dictionary, a text cut off inside a tag, and a text that is no XML.
    const struct
    {
        const char* text;
        const char* kind;
    } cases[] = {
        { "<Other type=\"dict\"></Other>", kSocketError },
        { "<Packet type=\"string\">x</Packet>", kLowLevelBadParameterError },
        { "<Packet type=\"dict\"><Name", kFileParseError },
        { "not xml at all", kFileParseError },
    };
    CXmlDict scratch("w");
    CReceivedPacket packet;
    // Scratch and packet are carried over from one refused text to the next, so a read that failed
    // must not change how the next one ends.
    for (const auto& c : cases) {
        const std::string text = c.text;
        try {
            ReadServerPacket(
                reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), scratch, packet);
            ADD_FAILURE() << c.text;
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), c.kind) << c.text;
        }
    }
}

namespace {

// Takes the items of responses of one name, as the waiting sender would.
class CItemCollector : public IReplyItemSink
{
public:
    bool WantsItems(const CCString& name) override { return name == wanted; }
    // Takes over one run. The size is noted before the vector is emptied, and the order of the IDs
    // is kept across runs.
    void TakeItems(const CCString& name, std::vector<CXmlContainer>& items) override
    {
        runs.push_back(items.size());
        for (CXmlContainer& item : items) {
            // A count of 1 means the parser keeps no reference, so the item belongs to the
            // receiver alone.
            EXPECT_EQ(item.GetUseCount(), 1u);
            taken.push_back(item.GetDict().Get("ID").GetLong());
        }
        // Empties the caller's vector, which marks the items as taken.
        items.clear();
    }
    CCString wanted { "GetDeviceList" };
    std::vector<std::size_t> runs;
    std::vector<std::int64_t> taken;
};

// Builds a packet whose vector holds count devices with the IDs 1 to count. The tail goes in after
// the last device but still inside the vector, so a test can add items of another form.
std::string ListResponse(const char* type, const char* name, int count, const std::string& tail = "")
{
    std::string text = std::string("<Packet type=\"dict\"><Type type=\"string\">") + type
        + "</Type><Name type=\"string\">" + name + "</Name><Data type=\"vector\">";
    for (int i = 1; i <= count; ++i)
        text += "<Device type=\"dict\"><ID type=\"integer\">" + std::to_string(i)
            + "</ID><Name type=\"string\">d</Name></Device>";
    return text + tail + "</Data></Packet>";
}

// Uses a new scratch dictionary for each read, for tests that are not about reusing one.
void Read(const std::string& text, CReceivedPacket& packet, IReplyItemSink* sink)
{
    CXmlDict scratch("w");
    ReadServerPacket(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), scratch, packet, sink);
}

} // namespace

TEST(ReadServerPacket, ItemsOfAWantedResponseLeaveInRunsAndInOrder)
{
    CItemCollector sink;
    CReceivedPacket packet;
    Read(ListResponse("Response", "GetDeviceList", 300), packet, &sink);
    ASSERT_EQ(sink.taken.size(), 300u);
    for (std::size_t i = 0; i < sink.taken.size(); ++i)
        ASSERT_EQ(sink.taken[i], static_cast<std::int64_t>(i + 1));
    // 300 items make two full runs of 128 and a last one of 44, which is handed over when the
    // vector ends.
    EXPECT_EQ(sink.runs, (std::vector<std::size_t> { 128, 128, 44 }));
    // The reply itself still comes, its vector empty.
    EXPECT_EQ(packet.name, "GetDeviceList");
    ASSERT_TRUE(packet.data.IsVector());
    EXPECT_EQ(packet.data.GetVector().GetSize(), 0u);
}

// Hands a text to the parser in pieces of one size.
class CPieces : public IXmlTextSource
{
public:
    // Keeps a reference to the text, not a copy, so the string must outlive this object.
    CPieces(const std::string& text, std::size_t size)
        : mText(text)
        , mSize(size)
    {
    }
    // The last piece may be shorter: a text of 10 bytes in pieces of 4 comes as 4, 4 and 2, and
    // the next call returns false. Cuts fall anywhere, also inside a tag, so the parser has to
    // carry its state across them.
    bool NextPiece(const char*& text, std::size_t& length) override
    {
        if (mAt >= mText.size())
            return false;
        text = mText.data() + mAt;
        length = std::min(mSize, mText.size() - mAt);
        mAt += length;
        return true;
    }

private:
    const std::string& mText;
    const std::size_t mSize;
    std::size_t mAt = 0;
};

TEST(ReadServerPacket, LargeItemsOfAnArrivingResponseLeaveAsTheTextComes)
{
    // 60 items of about 8 KB, read in pieces of 64 KiB: a run ends once a
    // piece's worth of text more has come, so the sender is never left with
    // much more than that when the last item is read.
    const std::string padding(8000, 'x');
    // A count of 0 gives the packet with an empty vector. The large items are then inserted just
    // before the closing tags.
    std::string text = ListResponse("Response", "GetDeviceList", 0);
    std::string items;
    for (int i = 1; i <= 60; ++i)
        items += "<Device type=\"dict\"><ID type=\"integer\">" + std::to_string(i)
            + "</ID><Name type=\"string\">" + padding + "</Name></Device>";
    text.insert(text.size() - std::string("</Data></Packet>").size(), items);

    CItemCollector sink;
    CReceivedPacket packet;
    CXmlDict scratch("w");
    CPieces pieces(text, 65536);
    ReadServerPacket(pieces, scratch, packet, &sink);
    ASSERT_EQ(sink.taken.size(), 60u);
    for (std::size_t i = 0; i < sink.taken.size(); ++i)
        ASSERT_EQ(sink.taken[i], static_cast<std::int64_t>(i + 1));
    // 60 items of about 8080 bytes are roughly 485,000 bytes, or 7.4 times 65536, so at least 7
    // runs are expected.
    ASSERT_GE(sink.runs.size(), 7u);
    // The bound works out to 131072 / 8000 = 16 items, about two pieces of text. That is far below
    // 128, so here the amount of text ends a run and not the number of items.
    for (std::size_t run : sink.runs)
        EXPECT_LE(run, 2u * 65536 / 8000);

    // Small items still leave 128 at a time.
    CItemCollector small;
    const std::string list = ListResponse("Response", "GetDeviceList", 300);
    // 128 of these small items take about 10 KB and so span more than two pieces of 4096 bytes.
    // The runs of 128 show that the end of a piece does not by itself end a run.
    CPieces smallPieces(list, 4096);
    ReadServerPacket(smallPieces, scratch, packet, &small);
    EXPECT_EQ(small.runs, (std::vector<std::size_t> { 128, 128, 44 }));
}

TEST(ReadServerPacket, ItemsStayWhereNobodyWantsThemOrTheOrderWouldBreak)
{
    // In the last case the three devices leave, then the string item stays. The device with ID 9
    // stays too, because taking it would move it ahead of the string item, so 3 are taken and 2
    // kept.
    const struct
    {
        std::string text;
        std::size_t taken; // items that left
        std::size_t kept; // items left in the reply's vector
    } cases[] = {
        { ListResponse("Response", "GetVariableList", 5), 0, 5 }, // not wanted
        { ListResponse("Broadcast", "GetDeviceList", 5), 0, 5 }, // not a response
        // An item of another kind stays, and every item after it.
        { ListResponse("Response", "GetDeviceList", 3,
              "<Item type=\"string\">x</Item><Device type=\"dict\"><ID type=\"integer\">9</ID></Device>"),
            3, 2 },
    };
    for (const auto& c : cases) {
        CItemCollector sink;
        CReceivedPacket packet;
        Read(c.text, packet, &sink);
        EXPECT_EQ(sink.taken.size(), c.taken) << c.text;
        ASSERT_TRUE(packet.data.IsVector()) << c.text;
        EXPECT_EQ(packet.data.GetVector().GetSize(), c.kept) << c.text;
    }

    // A second "Data" after items left would change what the reply holds.
    CItemCollector sink;
    CReceivedPacket packet;
    std::string twice = ListResponse("Response", "GetDeviceList", 2);
    // Goes in after the first Data has closed, so the packet has two Data children side by side.
    twice.insert(twice.size() - std::string("</Packet>").size(), "<Data type=\"vector\"></Data>");
    try {
        Read(twice, packet, &sink);
        ADD_FAILURE() << "read";
    } catch (const CCError& e) {
        // The items already handed to the sink cannot be called back, so the whole text is refused
        // as a parse error instead of giving a reply that does not match them.
        EXPECT_EQ(e.GetKind(), kFileParseError);
    }
}
