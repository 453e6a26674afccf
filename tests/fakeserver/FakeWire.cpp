/*
 * Turns packets into the bytes the server sends, turns received bytes back into packets, and
 * computes the login digests. On the way out both FormatPacket overloads use FormatWith, which
 * writes the shared envelope and leaves the payload to a callback. On the way in CPacketFramer
 * cuts the stream into texts of the kind ParsePacket takes. The framer alone keeps state between
 * calls: the bytes of a packet whose end has not come yet.
 */
#include "tests/fakeserver/FakeWire.h"

#include "foundation/CCError.h"
#include "foundation/Digest.h"
#include "foundation/MemoryStream.h"
#include "foundation/XmlText.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <sys/random.h>

namespace fakeserver {

namespace {

// Appends to a string it does not own, which must outlive the stream.
class CStringOutput : public IOutputStream
{
public:
    explicit CStringOutput(std::string& out)
        : mOut(out)
    {
    }
    void Write(const void* bytes, std::uint64_t count) override
    {
        mOut.append(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
    }

private:
    std::string& mOut;
};

bool IsDelimiter(char c)
{
    return c == '\0' || c == '\n' || c == '\r';
}

std::string Text(const CCString& s)
{
    return s.GetStdString();
}

} // namespace

namespace {

// The packet with its payload written by writePayload, which gets the writer
// and the output it writes into.
template <typename F> std::string FormatWith(const COutPacket& packet, F&& writePayload)
{
    std::string out;
    CStringOutput stream(out);
    {
        // The writer's scope closes before the terminator is appended, so nothing it does on
        // destruction can land after the zero byte.
        CXmlWriter writer(stream, false);
        writer.WriteStartTag("Packet", kXmlDict, kXmlBoolTrueFalse, false, false);
        writer.EnterChildren();
        writer.Write(CXmlContainer(kXmlString, "Type", packet.type));
        if (packet.blocking)
            writer.Write(CXmlContainer(kXmlBool, "BlockUntilComplete", "true"));
        writer.Write(CXmlContainer(kXmlString, "Target", packet.target));
        if (!packet.source.empty())
            writer.Write(CXmlContainer(kXmlString, "Source", packet.source));
        writer.Write(CXmlContainer(kXmlString, "Name", packet.name));
        writePayload(writer, out);
        writer.LeaveChildren();
        writer.WriteEndTag("Packet", false, false);
    }
    out.push_back('\0');
    return out;
}

} // namespace

std::string FormatPacket(const COutPacket& packet)
{
    return FormatWith(packet, [&packet](CXmlWriter& writer, std::string&) {
        if (packet.isError) {
            CXmlDict error("Error");
            error["Type"].SetString(packet.errorType);
            error["Description"].SetString(packet.errorDescription);
            writer.Write(error);
        } else {
            // A copy, because the name must become "Data" and the caller's packet is const.
            CXmlContainer data(packet.data);
            data.SetName("Data");
            writer.Write(data);
        }
    });
}

std::string FormatPacket(const COutPacket& packet, const std::string& payloadText)
{
    // The writer hands its buffer to the stream at the end of every call, so
    // appending between calls keeps the order.
    return FormatWith(packet, [&payloadText](CXmlWriter&, std::string& out) { out += payloadText; });
}

std::string FormatPayload(const CXmlContainer& payload)
{
    CXmlContainer data(payload);
    data.SetName("Data");
    return Text(CXmlWriter::ToText(data));
}

// A text that fails to parse still comes back in bytes. Fields read before an exception keep their
// values, so check parsed before using them.
CInPacket ParsePacket(const std::string& bytes)
{
    CInPacket packet;
    packet.bytes = bytes;
    try {
        const CXmlContainer root = CXmlReader::ReadContainer(bytes.data(), bytes.size());
        if (root.GetName() != "Packet" || !root.IsDict())
            return packet;
        const CXmlDict& dict = root.GetDict();
        packet.type = Text(dict.GetValue("Type"));
        packet.name = Text(dict.GetValue("Name"));
        packet.target = Text(dict.GetValue("Target"));
        packet.source = Text(dict.GetValue("Source"));
        packet.blocking = dict.Get("BlockUntilComplete").GetBool();
        // "Data" wins when both are present; "Error" is looked at just when "Data" is missing.
        if (dict.HasKey("Data")) {
            packet.hasData = true;
            packet.data = dict.Get("Data");
        } else if (dict.Get("Error").IsDict()) {
            const CXmlDict& error = dict.Get("Error").GetDict();
            packet.hasError = true;
            packet.errorType = Text(error.GetValue("Type"));
            packet.errorDescription = Text(error.GetValue("Description"));
        }
        // Nothing of this packet may stay shared with the parse's tree.
        packet.data.DetachDeep(true);
        packet.parsed = true;
    } catch (...) {
        packet.parsed = false;
    }
    return packet;
}

// Pending bytes carry over between calls: after "ab", the chunk "c\n\nd" completes "abc", skips
// the second newline and leaves "d".
bool CPacketFramer::Feed(
    const char* bytes, std::size_t count, const std::function<void(std::string&&)>& onPacket)
{
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < count) {
        if (!IsDelimiter(bytes[i])) {
            ++i;
            continue;
        }
        mPartial.append(bytes + start, i - start);
        // A packet of exactly the maximum size still passes.
        if (mPartial.size() > mMaxPacketSize)
            return false;
        // Empty when a chunk starts with a delimiter and nothing is pending, as when a run is
        // split between two chunks.
        if (!mPartial.empty()) {
            std::string packet;
            packet.swap(mPartial);
            onPacket(std::move(packet));
        }
        while (i < count && IsDelimiter(bytes[i]))
            ++i;
        start = i;
    }
    mPartial.append(bytes + start, count - start);
    return mPartial.size() <= mMaxPacketSize;
}

// For uid 501 the hash runs over "501" directly followed by the salt, with no separator.
std::string ComputeProcessUserId(std::uint32_t uid)
{
    CSha1Hash hash;
    hash.Update(CCString(std::to_string(uid)));
    hash.Update(CCString(kUserIdSalt));
    return Text(hash.GetBase64Digest());
}

// The outer hash takes the inner digest as hex text, not as raw bytes; both sides must agree on
// that.
std::string ComputePasswordHash(
    const std::string& userName, const std::string& password, const std::string& challenge)
{
    CSha1Hash inner;
    inner.Update(CCString(userName));
    inner.Update(CCString(":"));
    inner.Update(CCString(kRealm));
    inner.Update(CCString(":"));
    inner.Update(CCString(password));
    CSha1Hash outer;
    outer.Update(inner.GetHexDigest());
    outer.Update(CCString(challenge));
    return Text(outer.GetHexDigest());
}

std::string MakeChallenge()
{
    unsigned char raw[20];
    std::size_t got = 0;
    while (got < sizeof raw) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal; both cases
        // go round again. Other errors leave the loop for the fallback.
        const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    // Refills the whole buffer, including bytes already received.
    if (got < sizeof raw) {
        std::random_device device;
        for (auto& byte : raw)
            byte = static_cast<unsigned char>(device());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : raw) {
        // High half first: 0x3A becomes "3a", so 20 bytes give 40 characters.
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
    return text;
}

} // namespace fakeserver
