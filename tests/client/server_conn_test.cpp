/*
 * Checks how a byte stream is cut into packets and how a connection carries those packets from a
 * socket to its owner. The framer tests feed bytes straight from memory, in pieces chosen to split
 * packets at awkward places, and look at what is delivered and what stays pending. The connection
 * tests write to the far end of a socket pair or use a loopback TCP listener. There a receive
 * thread reads the socket, frames the bytes and calls the owner, whose records the test thread
 * polls. Log lines and owner records are thus shared between threads, and an owner has to outlive
 * its connection.
 */
#include "client/ServerConn.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects log lines for later searching. A receive thread may log while the test thread searches,
// so both sides take the lock.
class CLines : public ILogSink
{
public:
    void Write(int, const CCString& line) override
    {
        std::lock_guard<std::mutex> hold(mLock);
        mLines.push_back(line.GetStdString());
    }
    bool Contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> hold(mLock);
        for (const auto& line : mLines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    // Mutable because Contains is const but still has to lock.
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
};

// Feeds one read and returns the packets it completed. Bytes of an unfinished packet stay in the
// framer, so calling again with the same framer continues the stream. The optional ok receives the
// result of Feed, which is false once the stream has failed.
std::vector<std::string> Frame(CPacketFramer& framer, const std::string& bytes, bool* ok = nullptr)
{
    std::vector<std::string> packets;
    const bool result = framer.Feed(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), [&](CMemoryStream& packet) {
            // The bytes are copied out during the callback, so the result does not depend on how
            // long the framer keeps the packet.
            packets.emplace_back(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
        });
    if (ok)
        *ok = result;
    return packets;
}

// Builds binary input from numbers, so length bytes and zeros can be written without a string
// literal ending at the first zero.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

using Packets = std::vector<std::string>;

} // namespace

TEST(PacketFramer, CutsOnEveryRunOfDelimiters)
{
    // Zero, carriage return and line feed all end a packet, and a run of them counts as one end,
    // so empty packets do not appear, even at the start of the stream. Strings with a zero inside
    // are given an explicit length, since they would otherwise stop at that zero.
    const struct
    {
        std::vector<std::string> reads;
        Packets expected;
        std::string pending;
    } cases[] = {
        { { std::string("A\0\0B\r\nC", 7) }, { "A", "B" }, "C" },
        { { "AB", "CD", std::string("\0", 1) }, { "ABCD" }, "" },
        { { std::string("\0\n\rX\0", 5) }, { "X" }, "" },
        { { std::string("\0\0\0", 3), "\r\n\r\n" }, {}, "" },
        { { "one", std::string("\n\0\r", 3), "two\r" }, { "one", "two" }, "" },
        { { std::string("x\0y\0z\0", 6) }, { "x", "y", "z" }, "" },
        { { "abc" }, {}, "abc" },
    };
    for (const auto& c : cases) {
        CPacketFramer framer(0);
        Packets got;
        // One framer takes all the reads of a case, so "AB", "CD" and a lone delimiter must come
        // out as the single packet "ABCD".
        for (const auto& read : c.reads)
            for (auto& packet : Frame(framer, read))
                got.push_back(packet);
        EXPECT_EQ(got, c.expected) << c.reads.front();
        // What follows the last delimiter has to be kept for the next read, such as the "C" of the
        // first case.
        EXPECT_EQ(framer.GetPendingSize(), c.pending.size());
    }
}

TEST(PacketFramer, PacketAboveTheCapFailsTheStream)
{
    CLines lines;
    StLogSinkOverride sink(&lines);

    // The cap of 10 applies to the packet without its delimiter, so ten bytes and a zero still
    // pass.
    CPacketFramer exact(0, 10);
    bool ok = false;
    EXPECT_EQ(Frame(exact, std::string("0123456789\0", 11), &ok), Packets { "0123456789" });
    EXPECT_TRUE(ok);

    // One byte more, whether in one read or assembled over several.
    CPacketFramer one(0, 10);
    Frame(one, std::string("0123456789A\0", 12), &ok);
    EXPECT_FALSE(ok);
    CPacketFramer split(0, 10);
    Frame(split, "012345", &ok);
    EXPECT_TRUE(ok);
    // Six bytes are pending and six more make twelve. The stream fails without waiting for a
    // delimiter, and the pending bytes are released.
    Frame(split, "6789AB", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(split.GetPendingSize(), 0u);
    EXPECT_TRUE(lines.Contains("received packet larger than 10 bytes"));
}

TEST(PacketFramer, DefaultCapAdmitsAFullLoadOfAHundredThousandDevices)
{
    // Past the former 64 MiB cap, assembled from many reads as from the socket.
    const std::size_t size = (64u << 20) + 1;
    const std::string chunk(1u << 20, 'd');
    CPacketFramer framer(0);
    std::size_t fed = 0;
    bool ok = true;
    std::size_t delivered = 0;
    auto deliver = [&](CMemoryStream& packet) {
        delivered = packet.GetSize();
        ok = ok && packet.GetData()[0] == 'd' && packet.GetData()[packet.GetSize() - 1] == 'd';
    };
    while (fed < size && ok) {
        const std::size_t n = std::min(chunk.size(), size - fed);
        ok = framer.Feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), n, deliver);
        fed += n;
    }
    const std::uint8_t end = 0;
    ok = ok && framer.Feed(&end, 1, deliver);
    EXPECT_TRUE(ok);
    EXPECT_EQ(delivered, size);
    EXPECT_EQ(framer.GetPendingSize(), 0u);
    // The limit must leave room for at least 140 million bytes; lowering it below that breaks the
    // promise made by the test's name.
    EXPECT_GE(CPacketFramer::kDefaultMaxPacketSize, 140ull * 1000 * 1000);
}

TEST(PacketFramer, LargePacketsArriveWholeInAStreamOfTheirOwnSize)
{
    // Around the size where the pending block itself becomes the packet.
    for (const std::size_t size : { std::size_t(1) << 20, (std::size_t(1) << 20) + 1, (std::size_t(3) << 20) + 7 }) {
        std::string text(size, ' ');
        // The letters repeat only every 26 bytes, since each step moves on by 31, or 5 modulo 26.
        // A lost or repeated read of 4093 bytes would shift the pattern by 11 places.
        for (std::size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>('a' + (i * 31) % 26);
        CPacketFramer framer(0);
        std::string delivered;
        std::uint64_t allocated = 0;
        auto deliver = [&](CMemoryStream& packet) {
            delivered.assign(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
            allocated = packet.GetAllocatedSize();
        };
        // Reads of 4093 bytes do not line up with sizes of whole mebibytes, so the packet grows
        // through many uneven appends.
        for (std::size_t at = 0; at < size; at += 4093) {
            const std::size_t n = std::min<std::size_t>(4093, size - at);
            ASSERT_TRUE(framer.Feed(reinterpret_cast<const std::uint8_t*>(text.data()) + at, n, deliver));
        }
        // The delimiter arrives together with the first four bytes of the next packet, which must
        // stay pending and not end up in the large one.
        const std::uint8_t end[] = { 0, 'n', 'e', 'x', 't' };
        ASSERT_TRUE(framer.Feed(end, sizeof end, deliver));
        // Compared inside EXPECT_TRUE, so a failure prints the size and not megabytes of text.
        EXPECT_TRUE(delivered == text) << size;
        // The delivered stream may not keep spare room left over from growing: its allocation
        // equals the packet size exactly.
        EXPECT_EQ(allocated, size) << "held beyond its size";
        EXPECT_EQ(framer.GetPendingSize(), 4u);
    }
}

// Reads an arriving packet whole on another thread, as the connection's thread does.
class CArrivingReader
{
public:
    // The lambda holds its own reference to the packet, which keeps it alive for as long as the
    // thread reads.
    explicit CArrivingReader(std::shared_ptr<CArrivingPacket> packet)
        : mThread([this, packet] {
            // An exception that left the thread function would end the whole process, so the error
            // is caught here and its kind kept for the test.
            try {
                const char* text = nullptr;
                std::size_t length = 0;
                // NextPiece returns false at the proper end of the packet and throws if the packet
                // is broken off, so finished is set only after a complete read.
                while (packet->NextPiece(text, length))
                    read.append(text, length);
                finished = true;
            } catch (const CCError& error) {
                failure = error.GetKind().GetStdString();
            }
        })
    {
    }
    ~CArrivingReader()
    {
        // Covers a test that leaves before calling Join. Destroying a thread that is still
        // joinable would terminate the process.
        if (mThread.joinable())
            mThread.join();
    }
    // The result fields have no lock. They may be read only after this returns, when the thread
    // can no longer write them.
    void Join() { mThread.join(); }
    std::string read;
    bool finished = false;
    std::string failure;

private:
    // Has to stay the last member. The thread starts while it is being constructed and writes to
    // the fields above, which must exist by then.
    std::thread mThread;
};

TEST(PacketFramer, LargePacketsCanBeReadWhileTheyArrive)
{
    const std::size_t size = (std::size_t(3) << 20) + 7;
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 31) % 26);
    // Three small packets surround the large one, using both zero and line feed as ends. The last
    // has half the size from which a packet is handed over while arriving, so it must still be
    // delivered whole.
    const std::string stream = std::string("small") + '\0' + text + '\n' + "after" + '\0'
        + std::string(CPacketFramer::kArrivingFrom / 2, 'w') + '\0';

    // Whatever the socket's reads are cut into, the reader gets the large
    // packet's bytes in order, and the others are delivered as before.
    for (const std::size_t step : { std::size_t(4093), std::size_t(262144) }) {
        CPacketFramer framer(0);
        Packets delivered;
        std::vector<std::shared_ptr<CArrivingPacket>> begun;
        std::unique_ptr<CArrivingReader> reader;
        auto deliver = [&](CMemoryStream& packet) {
            delivered.emplace_back(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
        };
        // The framer calls this when it starts a packet that is to be read while it arrives. The
        // reader is started at once, so it runs alongside the remaining calls to Feed.
        auto begin = [&] {
            begun.push_back(std::make_shared<CArrivingPacket>());
            reader = std::make_unique<CArrivingReader>(begun.back());
            return begun.back();
        };
        for (std::size_t at = 0; at < stream.size(); at += step) {
            const std::size_t n = std::min(step, stream.size() - at);
            ASSERT_TRUE(framer.Feed(reinterpret_cast<const std::uint8_t*>(stream.data()) + at, n, deliver, begin));
        }
        // Only the large packet may have been begun. The reader is joined after the whole stream
        // was fed, delimiter included, so it has an end to reach.
        ASSERT_EQ(begun.size(), 1u) << step;
        reader->Join();
        EXPECT_TRUE(reader->finished) << step << " " << reader->failure;
        EXPECT_TRUE(reader->read == text) << step;
        // The large packet went to its reader and must not be delivered a second time.
        EXPECT_EQ(delivered, (Packets { "small", "after", std::string(CPacketFramer::kArrivingFrom / 2, 'w') }))
            << step;
        EXPECT_EQ(framer.GetPendingSize(), 0u);
    }

    // An owner that declines gets the packet whole, as does a packet found
    // whole in one read.
    CPacketFramer framer(0);
    Packets delivered;
    auto deliver = [&](CMemoryStream& packet) {
        delivered.emplace_back(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
    };
    ASSERT_TRUE(framer.Feed(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), deliver,
        [] { return std::shared_ptr<CArrivingPacket>(); }));
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_TRUE(delivered[1] == text);
}

TEST(PacketFramer, AnArrivingPacketEndsForItsReaderWhenTheStreamFails)
{
    CLines lines;
    StLogSinkOverride sink(&lines);
    // Ten bytes above the size for early handover and without a delimiter, so the packet is begun
    // by one Feed and left open.
    const std::string big(CPacketFramer::kArrivingFrom + 10, 'b');
    auto noDeliver = [](CMemoryStream&) { ADD_FAILURE() << "delivered"; };

    // Past the cap: the stream fails and the reader with it.
    {
        CPacketFramer framer(0, CPacketFramer::kArrivingFrom + 20);
        auto arriving = std::make_shared<CArrivingPacket>();
        CArrivingReader reader(arriving);
        ASSERT_TRUE(framer.Feed(reinterpret_cast<const std::uint8_t*>(big.data()), big.size(), noDeliver,
            [&] { return arriving; }));
        // The cap lies 20 bytes above the handover size and 10 of these are used. Eleven more go
        // past it by one byte, which fails the stream and releases the waiting reader.
        EXPECT_FALSE(framer.Feed(reinterpret_cast<const std::uint8_t*>(big.data()), 11, noDeliver));
        reader.Join();
        EXPECT_FALSE(reader.finished);
        EXPECT_EQ(reader.failure, "SocketError");
        EXPECT_TRUE(lines.Contains("received packet larger than"));
    }
    // The connection ends inside it (the framer is reset, or goes).
    {
        auto arriving = std::make_shared<CArrivingPacket>();
        CArrivingReader reader(arriving);
        {
            // The framer's scope ends before Join. Its destruction is what breaks the packet off;
            // without that the reader would wait for bytes that nobody sends.
            CPacketFramer framer(0);
            ASSERT_TRUE(framer.Feed(reinterpret_cast<const std::uint8_t*>(big.data()), big.size(), noDeliver,
                [&] { return arriving; }));
        }
        reader.Join();
        EXPECT_EQ(reader.failure, "SocketError");
    }
    // A reader told to give up stops waiting for a peer that stalls.
    {
        std::atomic<bool> giveUp { false };
        // Nothing wakes the packet when the flag changes, so a waiting reader has to ask this
        // predicate again by itself. The flag is atomic because it is read on the reader's thread.
        auto arriving = std::make_shared<CArrivingPacket>([&] { return giveUp.load(); });
        arriving->Append(reinterpret_cast<const std::uint8_t*>("abc"), 3);
        CArrivingReader reader(arriving);
        // Gives the reader time to take "abc" and to be waiting for more when it is told to give
        // up. What it has read by then is kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        giveUp = true;
        reader.Join();
        EXPECT_EQ(reader.read, "abc");
        EXPECT_EQ(reader.failure, "SocketError");
    }
    // A reader that stopped takes nothing more: the rest is dropped, not held.
    {
        auto arriving = std::make_shared<CArrivingPacket>();
        arriving->Abandon();
        arriving->Append(reinterpret_cast<const std::uint8_t*>(big.data()), big.size());
        EXPECT_EQ(arriving->GetWaitingBytes(), 0u);
    }
}

TEST(PacketFramer, LengthPrefixedForms)
{
    // 1-byte length, counting the prefix; the packet keeps its prefix.
    CPacketFramer byte(kFramingLengthPrefix);
    EXPECT_EQ(Frame(byte, Bytes({ 3, 'a', 'b', 4 })), Packets { Bytes({ 3, 'a', 'b' }) });
    EXPECT_EQ(Frame(byte, Bytes({ 'c', 'd', 'e' })), Packets { Bytes({ 4, 'c', 'd', 'e' }) });

    // 2-byte little-endian.
    CPacketFramer little(kFramingLengthPrefix | kFramingLength2 | kFramingLittleEndian);
    // The bytes 5, 0 mean a total of 5, two of them the prefix. Read in the other order they would
    // mean 1280, and nothing would be delivered.
    EXPECT_EQ(Frame(little, Bytes({ 5, 0, 'x', 'y', 'z' })), Packets { Bytes({ 5, 0, 'x', 'y', 'z' }) });

    // A packet that is nothing but its prefix.
    CPacketFramer bare(kFramingLengthPrefix);
    EXPECT_EQ(Frame(bare, Bytes({ 1 })), Packets { Bytes({ 1 }) });
}

TEST(PacketFramer, FourByteLengthLimit)
{
    CLines lines;
    StLogSinkOverride sink(&lines);
    const std::uint32_t flags = kFramingLengthPrefix | kFramingLength4;

    CPacketFramer accepted(flags);
    // The prefix is big-endian here: 0, 4, 0, 0 is 262144, the largest length accepted. The packet
    // is incomplete, so the prefix and one byte stay pending.
    EXPECT_TRUE(Frame(accepted, Bytes({ 0, 4, 0, 0, 'a' })).empty());
    EXPECT_EQ(accepted.GetPendingSize(), 5u);

    CPacketFramer refused(flags);
    // One more than the limit, 262145, is refused as soon as the length is known. All pending
    // bytes are dropped, including those behind the prefix.
    EXPECT_TRUE(Frame(refused, Bytes({ 0, 4, 0, 1, 'a', 'b' })).empty());
    EXPECT_EQ(refused.GetPendingSize(), 0u);
    EXPECT_TRUE(lines.Contains("packet len count too large (262145)"));

    // A length shorter than its own prefix would never complete.
    CPacketFramer tooShort(flags);
    // A total of 2 cannot even hold the four bytes of the prefix, so this is dropped as well.
    EXPECT_TRUE(Frame(tooShort, Bytes({ 0, 0, 0, 2, 'a' })).empty());
    EXPECT_EQ(tooShort.GetPendingSize(), 0u);
}

TEST(PacketFramer, DiscardFlagDropsEverything)
{
    CPacketFramer framer(kFramingDiscard);
    // Complete packets are thrown away too, and nothing is held back for later.
    EXPECT_TRUE(Frame(framer, std::string("A\0B\0", 4)).empty());
    EXPECT_EQ(framer.GetPendingSize(), 0u);
}

TEST(BaseConn, SendTimeoutGrowsWithTheBatch)
{
    // The time is in milliseconds. Batches of 0 and 1024 bytes both get 5000 and a million bytes
    // get no more than 65535; 10240 bytes lie between these bounds and get 10000.
    EXPECT_EQ(CBaseConn::SendTimeoutMs(10240), 10000u);
    EXPECT_EQ(CBaseConn::SendTimeoutMs(1024), 5000u);
    EXPECT_EQ(CBaseConn::SendTimeoutMs(1000000), 65535u);
    EXPECT_EQ(CBaseConn::SendTimeoutMs(0), 5000u);
}

namespace {

// Records what a connection reports. The callbacks run on the receive thread while the test thread
// polls, so the close count is atomic and the vectors are guarded by the lock.
class CRecordingOwner : public IConnOwner
{
public:
    void ConnectionClosed(CBaseConn*) override { ++closed; }
    void DataReceived(CBaseConn*, const CSocketData& data) override
    {
        CSocketData copy(data);
        copy.DetachStream();
        // One lock covers all three additions. A test that sees a new packet through Count
        // therefore also finds its flags at the same index.
        std::lock_guard<std::mutex> hold(lock);
        packets.emplace_back(reinterpret_cast<const char*>(copy.GetData()), copy.GetSize());
        authenticated.push_back(copy.IsAuthenticated());
        local.push_back(copy.IsFromLocalClient());
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return packets.size();
    }

    std::atomic<int> closed { 0 };
    std::mutex lock;
    std::vector<std::string> packets;
    std::vector<bool> authenticated;
    std::vector<bool> local;
};

// Polls every 2 ms until the condition holds or the time is up. The condition is tested before the
// deadline, and the steady clock is not moved by changes to the system time.
template <typename F> bool WaitFor(F done, int ms = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The address is in network byte order, as both sockaddr_in and the connection's constructor are
// given it here.
std::uint32_t Loopback()
{
    in_addr a {};
    inet_pton(AF_INET, "127.0.0.1", &a);
    return a.s_addr;
}

// Two connected local sockets. The connection under test takes over ours, so the destructor closes
// only peer.
struct SocketPair
{
    int ours = -1;
    int peer = -1;
    SocketPair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            ours = fds[0];
            peer = fds[1];
        }
    }
    ~SocketPair()
    {
        if (peer >= 0)
            ::close(peer);
    }
    void Write(const std::string& bytes)
    {
        // A short write counts as a failure, since the tests depend on exact byte counts.
        ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    void ClosePeer()
    {
        ::close(peer);
        // Forgetting the descriptor keeps the destructor from closing the same number again, which
        // might by then belong to another socket.
        peer = -1;
    }
};

} // namespace

TEST(BaseConn, NullOwnerIsRefused)
{
    try {
        // The constructor itself has to throw; reaching the next line is the failure.
        CBaseConn conn(nullptr);
        ADD_FAILURE();
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kUnexpectedNullError);
        EXPECT_EQ(e.GetMessage(), "socket connection must have non-NULL owner");
    }
    CRecordingOwner owner;
    // A connection with an owner but no socket is a valid object that simply reports itself as not
    // connected.
    CServerConn unconnected(&owner);
    EXPECT_FALSE(unconnected.HasSocket());
    EXPECT_FALSE(unconnected.IsOpen());
    EXPECT_FALSE(unconnected.IsAlive());
}

TEST(BaseConn, ReceiveThreadDeliversPacketsWithTheirFlags)
{
    SocketPair pair;
    // Declared before the connection, so it is destroyed after it and the receive thread does not
    // call an owner that is gone.
    CRecordingOwner owner;
    CServerConn conn(&owner, pair.ours, 0, Loopback(), htons(1234));
    EXPECT_TRUE(conn.IsLocal());
    conn.SetNonBlocking();
    conn.StartReceiveThread();
    conn.StartReceiveThread(); // a second start does nothing

    pair.Write(std::string("first\0se", 8));
    // The first packet must have arrived before the flag is changed, or it could be marked as
    // authenticated too. The start of "second" was sent before the change, yet it is marked true,
    // because the flag is taken when the packet is delivered.
    ASSERT_TRUE(WaitFor([&] { return owner.Count() == 1; }));
    conn.SetAuthenticated();
    pair.Write(std::string("cond\0", 5));
    ASSERT_TRUE(WaitFor([&] { return owner.Count() == 2; }));
    // The vectors are read without the lock here. Both packets are in and nothing more is sent, so
    // the receive thread no longer adds to them.
    EXPECT_EQ(owner.packets, (std::vector<std::string> { "first", "second" }));
    EXPECT_EQ(owner.authenticated, (std::vector<bool> { false, true }));
    EXPECT_EQ(owner.local, (std::vector<bool> { true, true }));
}

TEST(BaseConn, PeerCloseIsReportedExactlyOnce)
{
    SocketPair pair;
    CRecordingOwner owner;
    // The remote address is 0 and not loopback, so the connection does not count as local.
    CServerConn conn(&owner, pair.ours, 0, 0, 0);
    EXPECT_FALSE(conn.IsLocal());
    conn.SetNonBlocking();
    conn.StartReceiveThread();
    pair.ClosePeer();
    ASSERT_TRUE(WaitFor([&] { return owner.closed.load() == 1; }));
    // A second report would come from the receive thread at some later time, so the test gives it
    // 100 ms to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(owner.closed.load(), 1);
    EXPECT_FALSE(conn.IsOpen());
    // When the peer closes, the connection is no longer open but still holds its descriptor, until
    // Close is called.
    EXPECT_TRUE(conn.HasSocket());
    conn.Close();
    EXPECT_FALSE(conn.HasSocket());
}

TEST(BaseConn, OversizedPacketClosesTheConnection)
{
    CLines lines;
    StLogSinkOverride sink(&lines);
    SocketPair pair;
    CRecordingOwner owner;
    // The last argument sets the packet cap to 1000 bytes.
    CServerConn conn(&owner, pair.ours, 0, 0, 0, 1000);
    conn.SetNonBlocking();
    conn.StartReceiveThread();
    pair.Write(std::string(999, 'a') + std::string(1, '\0'));
    ASSERT_TRUE(WaitFor([&] { return owner.Count() == 1; }));
    // No delimiter is sent, so the size alone must end the connection. The count checked below
    // proves that no part of this packet was delivered.
    pair.Write(std::string(1500, 'b'));
    ASSERT_TRUE(WaitFor([&] { return owner.closed.load() == 1; }));
    EXPECT_EQ(owner.Count(), 1u);
    EXPECT_TRUE(lines.Contains("received packet larger than 1000 bytes"));
}

TEST(BaseConn, FailedSendMarksTheConnectionDead)
{
    SocketPair pair;
    CRecordingOwner owner;
    CServerConn conn(&owner, pair.ours, 0, 0, 0);
    conn.SetNonBlocking();
    // Send returns true on failure. An empty send is no failure and writes nothing: the read below
    // finds only the five bytes of "hello".
    EXPECT_FALSE(conn.Send("x", 0));
    EXPECT_FALSE(conn.Send("hello", 5));
    char got[8] = {};
    EXPECT_EQ(::read(pair.peer, got, sizeof got), 5);
    pair.ClosePeer();
    // The first send after the close may still be buffered; soon one fails.
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i)
        failed = conn.Send("more", 4);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(conn.IsAlive());
    // On a dead connection Send must fail at once. Waiting out even the shortest send timeout of
    // 5000 ms would go far beyond the 100 ms allowed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(conn.Send("again", 5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(BaseConn, ConnectSocketReachesAListenerOnly)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = Loopback();
    // The port is left at 0, so the system picks a free one, and getsockname reads it back into
    // address for the connects below.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero means connected. No accept is needed, since the listener's backlog completes the
    // connection.
    EXPECT_EQ(_ConnectSocket(client, address), 0);
    ::close(client);
    ::close(listener);

    // Nobody listens there any more.
    const int refused = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(_ConnectSocket(refused, address), -1);
    ::close(refused);

    // An invalid descriptor is reported by an exception here, unlike the return value of the
    // connect helper.
    EXPECT_THROW(_SetNonBlocking(-1), CCError);
}

// Needs a real TCP connection, because the option does not exist on the local socket pairs used by
// the other tests.
TEST(BaseConn, NoDelayIsSetAndCleared)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = Loopback();
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(_ConnectSocket(client, address), 0);

    CRecordingOwner owner;
    // The connection takes over client, so the test only queries that descriptor and does not
    // close it.
    CServerConn conn(&owner, client, 0, address.sin_addr.s_addr, address.sin_port);
    auto noDelay = [&] {
        // Starting from -1 keeps a failed query from looking like a cleared option.
        int value = -1;
        socklen_t size = sizeof value;
        ::getsockopt(client, IPPROTO_TCP, TCP_NODELAY, &value, &size);
        return value;
    };
    EXPECT_EQ(noDelay(), 0);
    conn.SetNoDelay();
    // A set option is only promised to be non-zero, so the test does not ask for 1.
    EXPECT_NE(noDelay(), 0);
    conn.ClearNoDelay();
    EXPECT_EQ(noDelay(), 0);
    ::close(listener);
}
