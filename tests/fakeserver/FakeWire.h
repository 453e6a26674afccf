#pragma once

// The test server's own view of the wire: packet text, framing and the login
// digests. Written apart from the client's connection code on purpose, so a
// fault on one side cannot hide behind the same fault on the other.

#include "foundation/Xml.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace fakeserver {

// Shared with the client and the server's settings.
inline constexpr char kRealm[] = "Orvane Home Automator";
inline constexpr char kUserIdSalt[] = "kemubcrdlsbqgbcnnchcrnbsdhuusbs";
inline constexpr int kExpectedProtocolCount = 40;
inline constexpr int kClientType = 6512;

// Packet "Type" texts.
inline constexpr char kTypeAuthenticate[] = "Authenticate";
inline constexpr char kTypeCommand[] = "Command";
inline constexpr char kTypeRequest[] = "Request";
inline constexpr char kTypeResponse[] = "Response";
inline constexpr char kTypeBroadcast[] = "Broadcast";

// One packet the server writes.
struct COutPacket
{
    std::string type; // one of the type texts above
    std::string name; // message name
    std::string target = "Client";
    std::string source; // written only when not empty (commands: whom to answer)
    bool blocking = false; // writes "BlockUntilComplete" true after "Type"
    // The payload, written under "Data" whatever its own name. Ignored when
    // isError is set.
    CXmlContainer data = CXmlContainer(kXmlString, "Data");
    bool isError = false;
    std::string errorType; // "Error" dictionary: "Type"
    std::string errorDescription; // "Error" dictionary: "Description"
};

// The compact typed-XML text of the packet followed by one zero byte. The
// children stand in the order Type, BlockUntilComplete, Target, Source, Name,
// Data (or Error).
std::string FormatPacket(const COutPacket& packet);
// The same with the payload given as its compact text (an element named
// "Data", see FormatPayload) in place of packet.data.
std::string FormatPacket(const COutPacket& packet, const std::string& payloadText);

// A payload's compact text with its element name set to "Data" (the form
// scripted replies keep, so they never share XML nodes between threads).
std::string FormatPayload(const CXmlContainer& payload);

// One packet as the server received it.
struct CInPacket
{
    std::string bytes; // the packet text exactly as received, without delimiters
    bool parsed = false; // the text is a typed-XML dictionary named "Packet"
    std::string type; // "Type", empty when missing
    std::string name; // "Name"
    std::string target; // "Target"
    std::string source; // "Source"
    bool blocking = false; // "BlockUntilComplete", read leniently
    bool hasData = false; // a "Data" child was present
    CXmlContainer data; // "Data", the empty container when missing
    bool hasError = false; // an "Error" dictionary stood in place of "Data"
    std::string errorType;
    std::string errorDescription;
};

// Never throws: text that is no "Packet" dictionary gives parsed false.
CInPacket ParsePacket(const std::string& bytes);

// Cuts a byte stream into packets at every run of 0x00, 0x0A and 0x0D; a run
// never yields an empty packet.
class CPacketFramer
{
public:
    explicit CPacketFramer(std::size_t maxPacketSize)
        : mMaxPacketSize(maxPacketSize)
    {
    }

    // Calls onPacket for each completed packet. False when the packet being
    // assembled exceeds the size cap; the caller must then drop the stream.
    bool Feed(const char* bytes, std::size_t count, const std::function<void(std::string&&)>& onPacket);
    std::size_t GetPendingSize() const { return mPartial.size(); }

private:
    std::size_t mMaxPacketSize;
    std::string mPartial;
};

// "ProcessUserID" of the login: SHA-1 over the decimal user id followed by
// the salt, as base64.
std::string ComputeProcessUserId(std::uint32_t uid);

// "PasswordHash" of the login: SHA-1 hex over (SHA-1 hex over user name, ":",
// realm, ":", password) followed by the challenge.
std::string ComputePasswordHash(
    const std::string& userName, const std::string& password, const std::string& challenge);

// 40 lower-case hexadecimal characters from the system's entropy source.
std::string MakeChallenge();

} // namespace fakeserver
