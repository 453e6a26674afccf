// Feeds arbitrary byte streams to the receiver's framing, in reads of varying
// size, and every packet it cuts to the packet reader, with no socket.
//
// The first byte chooses the framing and the read size; the rest is the
// stream. Delimited packets are never empty, never hold a delimiter and never
// pass the size cap; a packet that reads must write back as one packet whose
// only delimiter is its terminator; whatever fails must fail with a CCError of
// the documented kinds.

#include "client/ServerConn.h"
#include "client/ServerPacket.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/MemoryStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class CQuietSink : public ILogSink
{
public:
    void Write(int, const CCString&) override { }
};

constexpr std::uint64_t kCap = 4096;

bool IsDelimiter(std::uint8_t b)
{
    return b == 0x00 || b == 0x0A || b == 0x0D;
}

bool IsReadError(const CCError& error)
{
    const CCString kind = error.GetKind();
    return kind == CCString(kFileParseError) || kind == CCString(kSocketError)
        || kind == CCString(kLowLevelBadParameterError);
}

// Takes the items of every response, as a waiting sender would.
class CCountingSink : public IReplyItemSink
{
public:
    bool WantsItems(const CCString&) override { return true; }
    void TakeItems(const CCString&, std::vector<CXmlContainer>& items) override
    {
        taken += items.size();
        items.clear();
    }
    std::size_t taken = 0;
};

// Read with items leaving as they come, a packet holds what it holds read
// whole: the items that left and those that stayed are the whole vector.
void CheckStreamedRead(const std::uint8_t* bytes, std::size_t size, const CReceivedPacket& whole)
{
    CXmlDict scratch("w");
    CCountingSink sink;
    CReceivedPacket streamed;
    try {
        ReadServerPacket(bytes, size, scratch, streamed, &sink);
    } catch (const CCError& error) {
        if (!IsReadError(error))
            std::abort();
        return;
    }
    if (streamed.type != whole.type || streamed.name != whole.name || streamed.hasData != whole.hasData)
        std::abort();
    const std::size_t wholeItems = whole.data.IsVector() ? whole.data.GetVector().GetSize() : 0;
    const std::size_t kept = streamed.data.IsVector() ? streamed.data.GetVector().GetSize() : 0;
    if (sink.taken + kept != wholeItems)
        std::abort();
}

void CheckPacket(const std::uint8_t* bytes, std::size_t size, CXmlDict& scratch)
{
    CReceivedPacket packet;
    try {
        ReadServerPacket(bytes, size, scratch, packet);
    } catch (const CCError& error) {
        if (!IsReadError(error))
            std::abort();
        return;
    }
    CheckStreamedRead(bytes, size, packet);
    // Answer it the way a blocking command is answered, and check the wire form.
    CMemoryStream out(512, 512);
    try {
        CServerPacket answer(CXmlPacket(packet.name, packet.data), packet.source, kPacketResponse);
        answer.DetachData();
        answer.WriteTo(out);
    } catch (const CCError&) {
        return; // an untyped or too deep payload cannot be written
    }
    const std::uint8_t* text = out.GetData();
    const std::size_t length = static_cast<std::size_t>(out.GetSize());
    if (length == 0 || text[length - 1] != 0)
        std::abort();
    for (std::size_t i = 0; i + 1 < length; ++i)
        if (IsDelimiter(text[i]))
            std::abort();
}

// The delimited stream cut again by a framer that hands packets over while
// they arrive, from a small size on: the same packets in the same order, and
// the same point of failure.
void CheckArriving(const std::uint8_t* data, std::size_t size, std::size_t readSize,
    const std::vector<std::string>& whole, bool wholeOk)
{
    CPacketFramer framer(0, kCap, 64);
    // Each packet in stream order: its bytes, or the packet that arrived.
    std::vector<std::pair<std::string, std::shared_ptr<CArrivingPacket>>> packets;
    auto deliver = [&](CMemoryStream& packet) {
        packets.emplace_back(
            std::string(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize()), nullptr);
    };
    auto begin = [&] {
        packets.emplace_back(std::string(), std::make_shared<CArrivingPacket>());
        return packets.back().second;
    };
    bool ok = true;
    for (std::size_t pos = 0; pos < size && ok; pos += readSize)
        ok = framer.Feed(data + pos, std::min(readSize, size - pos), deliver, begin);
    if (ok != wholeOk)
        std::abort();
    // The stream ends here: a packet still arriving ends with it.
    framer.Reset();
    std::vector<std::string> read;
    for (auto& [bytes, arriving] : packets) {
        if (!arriving) {
            read.push_back(bytes);
            continue;
        }
        // All its pieces are here: the reading never waits.
        std::string text;
        try {
            const char* piece = nullptr;
            std::size_t length = 0;
            while (arriving->NextPiece(piece, length))
                text.append(piece, length);
        } catch (const CCError&) {
            continue; // ended early: the cap, or the stream ended inside it
        }
        read.push_back(text);
    }
    if (read != whole)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CQuietSink sink;
    static ILogSink* const previous = SetLogSink(&sink);
    (void)previous;
    if (size < 1)
        return 0;

    const std::uint8_t control = data[0];
    ++data;
    --size;
    std::uint32_t flags = 0;
    if (control & 0x01) {
        flags = kFramingLengthPrefix;
        if (control & 0x02)
            flags |= kFramingLength2;
        if (control & 0x04)
            flags |= kFramingLength4;
        if (control & 0x08)
            flags |= kFramingLittleEndian;
    }
    const std::size_t readSize = 1 + static_cast<std::size_t>(control >> 4) * 37;

    CPacketFramer framer(flags, kCap);
    CXmlDict scratch("w");
    std::uint64_t delivered = 0;
    std::vector<std::string> packets;
    bool framedOk = true;
    for (std::size_t pos = 0; pos < size;) {
        const std::size_t n = std::min(readSize, size - pos);
        bool ok = true;
        try {
            ok = framer.Feed(data + pos, n, [&](CMemoryStream& packet) {
                const std::uint8_t* bytes = packet.GetData();
                const std::size_t length = static_cast<std::size_t>(packet.GetSize());
                if (length == 0)
                    std::abort();
                if (flags == 0) {
                    if (length > kCap)
                        std::abort();
                    for (std::size_t i = 0; i < length; ++i)
                        if (IsDelimiter(bytes[i]))
                            std::abort();
                }
                delivered += length;
                packets.emplace_back(reinterpret_cast<const char*>(bytes), length);
                CheckPacket(bytes, length, scratch);
            });
        } catch (const CCError&) {
            std::abort(); // framing itself never throws
        }
        pos += n;
        if (!ok) {
            framedOk = false;
            break; // the connection would be closed here
        }
        if (flags == 0 && framer.GetPendingSize() > kCap)
            std::abort();
    }
    // Delimited framing never invents bytes.
    if (flags == 0 && delivered > size)
        std::abort();
    if (flags == 0)
        CheckArriving(data, size, readSize, packets, framedOk);
    return 0;
}
