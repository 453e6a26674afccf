#pragma once

// The packets of the server connection: the packet words, the six packet
// types, CServerPacket (a CXmlPacket with its addressee and type, ready to be
// queued and written) and the reading of one received packet text.
//
// On the wire a packet is the compact typed XML text of one "Packet" element
// followed by one zero byte. The writer escapes TAB, LF and CR and drops the
// other control bytes, so the terminator is the only 0x00, 0x0A or 0x0D byte
// of a packet; the receiver's framing relies on that.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "foundation/XmlPacket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class IOutputStream;

// Packet words. Inline variables: a source file that includes this header
// before its own statics sees them built.
inline const CCString kStrPacketRoot("Packet");
inline const CCString kStrPacketType("Type");
inline const CCString kStrPacketSource("Source");
inline const CCString kStrPacketTarget("Target");
inline const CCString kStrPacketName("Name");
inline const CCString kStrPacketData("Data");
inline const CCString kStrPacketError("Error");
inline const CCString kStrPacketDescription("Description");
inline const CCString kStrPacketBlocking("BlockUntilComplete");
inline const CCString kStrServerTarget("Server");

// Values of "Type".
inline const CCString kStrTypeAuthenticate("Authenticate");
inline const CCString kStrTypeCommand("Command");
inline const CCString kStrTypeRequest("Request");
inline const CCString kStrTypeResponse("Response");
inline const CCString kStrTypeBroadcast("Broadcast");

// Packet types.
enum : int {
    kPacketAuthenticate = 1, // login exchange
    kPacketCommand = 2, // the sender does not wait
    kPacketBlockingCommand = 3, // the sender waits for the handler to finish
    kPacketRequest = 4, // the sender waits for the reply's payload
    kPacketResponse = 5, // answer to a blocking command or a request
    kPacketBroadcast = 6, // only the server sends these
};

inline bool IsValidPacketType(int type)
{
    return type >= kPacketAuthenticate && type <= kPacketBroadcast;
}

class CServerPacket : public CXmlPacket
{
public:
    // Copies the name and shares the payload. "ServerCommunicationError"
    // "unknown or illegal packet type" for a type outside 1 to 6.
    CServerPacket(const CXmlPacket& packet, const CCString& target, int type);
    CServerPacket(const CServerPacket& other) = default;
    CServerPacket& operator=(const CServerPacket& other) = default;
    ~CServerPacket() override;

    int GetType() const { return mType; }
    const CCString& GetTarget() const { return mTarget; }
    // True for the types whose sender waits for a "Response".
    bool IsWaiting() const { return mType == kPacketBlockingCommand || mType == kPacketRequest; }
    // The sender's number for a waiting packet (0: none), by which its
    // answer finds the sender.
    std::uint64_t GetSerial() const { return mSerial; }
    void SetSerial(std::uint64_t serial) { mSerial = serial; }

    // Gives the payload private nodes all the way down; done every time the
    // packet enters or leaves a queue that another thread reads.
    void DetachData();

    // Writes the packet with its own target and type.
    void WriteTo(IOutputStream& stream) const;
    // Writes one packet: Type, BlockUntilComplete (type 3 only), Target, Name,
    // then the payload, and one zero byte. "ServerCommunicationError" "unknown
    // packet type" for a bad type, after the start tag has been written.
    void WriteXml(IOutputStream& stream, const CCString& target, int type) const;

private:
    CCString mTarget;
    int mType;
    std::uint64_t mSerial = 0;
};

// What the receiving side reads of one packet.
class IXmlTextSource;

struct CReceivedPacket
{
    CCString type; // empty when missing: the packet is ignored
    CCString name; // empty when missing
    CXmlContainer data; // the empty payload when missing
    bool hasData = false; // "Data" was present
    CCString source; // commands: whom to answer
    bool blocking = false; // commands: "BlockUntilComplete", read leniently
    bool hasError = false; // an "Error" dictionary was present
    CCString errorKind; // its "Type"
    CCString errorMessage; // its "Description"
};

// Parses the text of one framed packet (without its terminator) into the
// scratch dictionary and reads its children. The scratch dictionary is
// cleared first and left empty, so the payload in out is shared with nothing;
// it belongs to the calling thread. A text that does not parse
// throws the reader's "FileParseError", and out then holds only the "Type"
// and "Name" read before the fault (empty when none); no "Packet" child throws
// "SocketError" "server xml packet not valid"; a "Packet" that is not a
// dictionary throws "LowLevelBadParameterError".
//
// With a sink, the dictionary items of a response's "Data" vector can leave
// while the packet is still being read, in runs and in order, so that the
// waiting sender works on them while the rest is parsed, and the whole list
// is never a tree at once. They leave only from the front: once an item of
// another kind stays, the rest stay too. A packet with a second "Data" after
// its items left throws "SocketError" "server xml packet not valid".
class IReplyItemSink
{
public:
    virtual ~IReplyItemSink();
    // At the start of the "Data" vector of the response of that name.
    virtual bool WantsItems(const CCString& name) = 0;
    // A run of items, taken out of the vector; the sink takes them from the vector given.
    virtual void TakeItems(const CCString& name, std::vector<CXmlContainer>& items) = 0;
};
void ReadServerPacket(const std::uint8_t* bytes, std::size_t length, CXmlDict& scratch, CReceivedPacket& out,
    IReplyItemSink* sink = nullptr);
// The same for a packet read while it arrives; what the source throws passes through.
void ReadServerPacket(IXmlTextSource& source, CXmlDict& scratch, CReceivedPacket& out, IReplyItemSink* sink = nullptr);
