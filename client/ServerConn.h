#pragma once

// One TCP connection seen from below the connection manager: the connection
// (CBaseConn, and CServerConn, the client's connection to the server), the
// framing that cuts the received byte stream into packets (CPacketFramer),
// the reader thread (CConnReceiveThread) and the record that carries one
// received packet to the owner (CSocketData). The owner (IConnOwner) creates
// the socket, does all writing from its own thread and interprets packets;
// nothing here does.

#include "foundation/CCString.h"
#include "foundation/MemoryStream.h"
#include "foundation/Mutex.h"
#include "foundation/Thread.h"
#include "foundation/XmlText.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <netinet/in.h>

class CBaseConn;
class CConnReceiveThread;

// One received packet.
class CSocketData
{
public:
    CSocketData(const CMemoryStream& bytes, bool authenticated, bool fromLocalClient);
    CSocketData(const CSocketData& other) = default;
    CSocketData& operator=(const CSocketData& other) = default;
    virtual ~CSocketData();

    // Makes the byte buffer private (sized to the packet) before the record
    // crosses to another thread.
    void DetachStream();
    // Exchanges the byte buffers of the two records (the flags stay): how a
    // record's bytes change hands without a copy or a share.
    void SwapBytes(CSocketData& other) noexcept;
    // Takes the stream's buffer, leaving the stream empty.
    void TakeBytes(CMemoryStream& bytes) noexcept;

    const CMemoryStream& GetBytes() const { return mBytes; }
    const std::uint8_t* GetData() const { return mBytes.GetData(); }
    std::uint64_t GetSize() const { return mBytes.GetSize(); }
    // The connection's authenticated flag when the packet was cut out.
    bool IsAuthenticated() const { return mAuthenticated; }
    // The peer is the loopback address.
    bool IsFromLocalClient() const { return mFromLocalClient; }

private:
    CMemoryStream mBytes;
    bool mAuthenticated;
    bool mFromLocalClient;
};

// Pages taken from and given back to the system directly. Freeing a large
// block through malloc raises glibc's threshold for mapping large blocks, so
// that every later block of that size stays in the freeing thread's heap:
// the pieces of one synchronisation's replies left megabytes resident.
void* MapPages(std::size_t bytes);
void UnmapPages(void* pages, std::size_t bytes) noexcept;
template <class T> struct CMappedAllocator
{
    using value_type = T;
    CMappedAllocator() = default;
    template <class U> CMappedAllocator(const CMappedAllocator<U>&) noexcept { }
    T* allocate(std::size_t count) { return static_cast<T*>(MapPages(count * sizeof(T))); }
    void deallocate(T* pages, std::size_t count) noexcept { UnmapPages(pages, count * sizeof(T)); }
    template <class U> bool operator==(const CMappedAllocator<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const CMappedAllocator<U>&) const noexcept { return false; }
};

// A large packet handed over while it still arrives, so that it is read
// beside the receiving instead of after it, and never held whole. The
// receive thread appends pieces; one reader takes them in order.
class CArrivingPacket : public IXmlTextSource
{
public:
    // The reader's wait gives up (throwing "SocketError") when this says so,
    // checked every 50 ms: a shutdown must not wait for a stalled peer.
    explicit CArrivingPacket(std::function<bool()> giveUp = nullptr);
    ~CArrivingPacket() override;
    CArrivingPacket(const CArrivingPacket&) = delete;
    CArrivingPacket& operator=(const CArrivingPacket&) = delete;

    // Receive thread: more bytes; the end of the packet; the connection or
    // the size cap ended it early.
    void Append(const std::uint8_t* bytes, std::size_t count);
    void Finish();
    void Abort();
    // Bytes appended and not yet taken by the reader.
    std::uint64_t GetWaitingBytes() const;

    // The reader: waits for the next piece; false at the end of the packet.
    // An aborted packet, or one the reader gave up on, throws "SocketError".
    bool NextPiece(const char*& text, std::size_t& length) override;
    // The reader takes no more: what is appended from now on is dropped.
    void Abandon();

    using CPiece = std::vector<std::uint8_t, CMappedAllocator<std::uint8_t>>;

private:
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<CPiece> mPieces; // guarded by mLock
    std::vector<CPiece> mSpare; // taken pieces, for reuse; guarded by mLock
    std::uint64_t mWaiting = 0; // guarded by mLock
    bool mFinished = false; // guarded by mLock
    bool mAborted = false; // guarded by mLock
    bool mAbandoned = false; // guarded by mLock
    CPiece mReading; // the reader's current piece
    const std::function<bool()> mGiveUp;
};

// The receiver of a connection's events; all are called on the receive thread.
class IConnOwner
{
public:
    virtual ~IConnOwner();
    // The peer closed the connection, reading failed or the peer sent a
    // packet above the size cap. Called once per connection.
    virtual void ConnectionClosed(CBaseConn* connection) = 0;
    // One complete packet arrived.
    virtual void DataReceived(CBaseConn* connection, const CSocketData& data) = 0;
    // The same for a record whose bytes nobody else holds: the owner may take
    // them (SwapBytes) instead of copying. By default, DataReceived.
    virtual void TakeData(CBaseConn* connection, CSocketData& data) { DataReceived(connection, data); }
    // True while the owner holds as much received data as it will: the
    // socket is then not read (the peer's sending slows), nothing is dropped.
    virtual bool IsReceiveHeld() { return false; }
    // A delimited packet passed CPacketFramer::kArrivingFrom bytes: the owner
    // may take it as it arrives (the framer feeds the packet returned), or
    // return null to have it handed over whole by TakeData.
    virtual std::shared_ptr<CArrivingPacket> BeginArrivingPacket(CBaseConn* connection) { return nullptr; }
};

// Framing flags of a connection.
enum : std::uint32_t {
    kFramingDiscard = 0x01, // received bytes are thrown away
    kFramingLengthPrefix = 0x02, // length-prefixed instead of delimited
    kFramingLength2 = 0x04, // with 0x02: a 2-byte length
    kFramingLength4 = 0x08, // with 0x02, without 0x04: a 4-byte length (else 1 byte)
    kFramingLittleEndian = 0x10, // the length is little-endian (else big-endian)
};

// Cuts a byte stream into packets. With flags 0 the packets are delimited by
// any run of 0x00, 0x0A and 0x0D, and no run ever yields an empty packet.
// Used by the receive thread, and by itself without a socket.
class CPacketFramer
{
public:
    // A delimited packet above this size closes the connection instead of
    // growing the receive buffer without end. The largest packet a server
    // sends is the full load of its device list, about 1.4 KB per device:
    // 140 MB for 100,000 devices. 512 MiB leaves room for devices with three
    // times the states and still bounds what a hostile peer can make the
    // client hold (the text, then its tree) well below what a desktop has;
    // it also stays under the 2 GiB that expat takes in one call.
    static constexpr std::uint64_t kDefaultMaxPacketSize = 512ull * 1024 * 1024;
    // Length-prefixed packets with a 4-byte length are refused above this.
    static constexpr std::uint64_t kMaxPrefixedLength = 262144;

    using TDeliver = std::function<void(CMemoryStream& packet)>;
    // Asked for a packet to feed once an unfinished delimited packet passes
    // the framer's arrivingFrom bytes; null keeps gathering it whole.
    using TBeginArriving = std::function<std::shared_ptr<CArrivingPacket>()>;
    static constexpr std::size_t kArrivingFrom = 1u << 18;

    // arrivingFrom: where an unfinished packet is offered to beginArriving.
    explicit CPacketFramer(std::uint32_t flags, std::uint64_t maxPacketSize = kDefaultMaxPacketSize,
        std::size_t arrivingFrom = kArrivingFrom);
    virtual ~CPacketFramer();

    // Cuts the bytes; each complete packet is handed to deliver in a stream
    // of its own, sized to the packet, which deliver may keep or take. The bytes after the
    // last delimiter are kept for the next call. False when a delimited packet
    // passed the size cap: the bytes held are dropped (logged), and the caller
    // must close the connection. A bad length prefix drops the packet and the
    // rest of these bytes, but answers true.
    bool Feed(const std::uint8_t* bytes, std::size_t count, const TDeliver& deliver,
        const TBeginArriving& beginArriving = nullptr);

    // Bytes of an unfinished packet held for the next call.
    std::uint64_t GetPendingSize() const { return mPending.size(); }
    void Reset();

private:
    bool _FeedDelimited(const std::uint8_t* bytes, std::size_t count, const TDeliver& deliver,
        const TBeginArriving& beginArriving);
    // The arriving packet takes these bytes; false (the packet aborted, the
    // framer reset) when they pass the size cap.
    bool _FeedArriving(const std::uint8_t* bytes, std::size_t count);
    void _FeedPrefixed(const std::uint8_t* bytes, std::size_t count, const TDeliver& deliver);
    // Above this the pending buffer is given back after a packet, so one
    // large reply does not keep its size for the connection's life.
    static constexpr std::size_t kKeptPendingCapacity = 1u << 20;

    std::size_t _PrefixSize() const;
    std::uint64_t _ReadLength() const;
    // Hands over the pending bytes followed by these as one packet, and
    // empties the pending bytes.
    void _Deliver(const std::uint8_t* tail, std::size_t count, const TDeliver& deliver);

    // An unfinished packet, in a block of malloc's that grows geometrically
    // (a large packet arrives in many reads). realloc grows and shrinks a
    // large block by remapping its pages, so a large packet is never copied
    // on its way to the stream handed over, nor held twice.
    class CPendingBytes
    {
    public:
        CPendingBytes() = default;
        CPendingBytes(const CPendingBytes&) = delete;
        CPendingBytes& operator=(const CPendingBytes&) = delete;
        ~CPendingBytes() { std::free(mData); }
        std::size_t size() const { return mSize; }
        bool empty() const { return mSize == 0; }
        std::size_t capacity() const { return mCapacity; }
        const std::uint8_t* data() const { return mData; }
        // "UnexpectedNullError" when memory cannot be had; nothing is lost then.
        void Append(const std::uint8_t* bytes, std::size_t count);
        void Clear() { mSize = 0; }
        void Free();
        // The bytes in a block of exactly their size, now the caller's; left empty.
        void* Release(std::size_t& size);

    private:
        std::uint8_t* mData = nullptr;
        std::size_t mSize = 0;
        std::size_t mCapacity = 0;
    };

    const std::uint32_t mFlags;
    const std::uint64_t mMaxPacketSize;
    const std::size_t mArrivingFrom;
    CPendingBytes mPending;
    // The unfinished packet being fed as it arrives, and its size so far.
    std::shared_ptr<CArrivingPacket> mArriving;
    std::uint64_t mArrivingSize = 0;
};

// One socket connection.
class CBaseConn
{
public:
    // Unconnected: no socket, all flags clear. A null owner throws
    // "UnexpectedNullError" "socket connection must have non-NULL owner".
    explicit CBaseConn(IConnOwner* owner);
    // Connected; address and port in network byte order. Takes the socket.
    CBaseConn(IConnOwner* owner, int socket, std::uint32_t framingFlags, std::uint32_t peerAddress,
        std::uint16_t peerPort, std::uint64_t maxPacketSize = CPacketFramer::kDefaultMaxPacketSize);
    // Closes.
    virtual ~CBaseConn();
    CBaseConn(const CBaseConn&) = delete;
    CBaseConn& operator=(const CBaseConn&) = delete;

    // Starts the receive thread once (later calls do nothing) and waits until it runs.
    void StartReceiveThread();
    // Stops and joins the receive thread, then closes the descriptor.
    void Close();

    void SetNonBlocking();
    // TCP_NODELAY on ("SocketError" when it cannot be set) and off (failures ignored).
    void SetNoDelay();
    void ClearNoDelay();

    void SetAuthenticated();
    bool IsAuthenticated() const;
    bool HasSocket() const;
    // A descriptor exists and no end of stream was seen.
    bool IsOpen() const;
    // A descriptor exists and no send failed.
    bool IsAlive() const;
    bool IsLocal() const { return mIsLoopback; }
    int GetSocket() const { return mSocket; }
    std::uint32_t GetPeerAddress() const { return mPeerAddress; }
    std::uint16_t GetPeerPort() const { return mPeerPort; }

    // Writes every byte; true when sending failed (the connection is then
    // dead and every later call fails at once), false when all went out.
    // maxTimeoutMs, when not 0, shortens the time allowed.
    bool Send(const void* bytes, std::uint64_t length, std::uint32_t maxTimeoutMs = 0);
    // length * 1000 / 1024 milliseconds, at least 5,000 and at most 65,535.
    static std::uint32_t SendTimeoutMs(std::uint64_t length);

    // Receive thread: hands one framed packet to the owner, taking its bytes.
    void _DeliverPacket(CMemoryStream& packet);
    // Receive thread: the owner's packet for a large one still arriving, or null.
    std::shared_ptr<CArrivingPacket> _BeginArriving() { return mOwner->BeginArrivingPacket(this); }
    // Receive thread: marks end of stream and tells the owner, once.
    void _EndOfStream();
    bool _ShouldRead() const;
    bool _ReceiveHeld() const { return mOwner->IsReceiveHeld(); }

    std::uint32_t GetFramingFlags() const { return mFramingFlags; }
    std::uint64_t GetMaxPacketSize() const { return mMaxPacketSize; }

private:
    IConnOwner* const mOwner;
    std::unique_ptr<CConnReceiveThread> mReceiveThread;
    int mSocket = -1;
    const std::uint32_t mFramingFlags = 0;
    const std::uint32_t mPeerAddress = 0;
    const std::uint16_t mPeerPort = 0;
    const bool mIsLoopback = false;
    const std::uint64_t mMaxPacketSize = CPacketFramer::kDefaultMaxPacketSize;
    mutable CCMonitorMutex mLock;
    bool mEndOfStream = false; // under mLock
    bool mDead = false; // under mLock
    bool mAuthenticated = false; // under mLock
};

// The client's connection to the server.
class CServerConn : public CBaseConn
{
public:
    using CBaseConn::CBaseConn;
    ~CServerConn() override;
};

// The reader of one connection: waits on the socket, reads and cuts packets.
class CConnReceiveThread : public CCThread
{
public:
    // A null connection throws "UnexpectedNullError" "connection receive
    // thread must have non-NULL owner".
    explicit CConnReceiveThread(CBaseConn* connection);
    ~CConnReceiveThread() override;

    // Stops the loop at once (the wait on the socket is woken) and joins.
    void Stop(bool graceful) override;

protected:
    void ProcessThread(bool lastWaitTimedOut) override;
    // Nothing to wait for: the loop runs inside ProcessThread. Ends the base
    // loop once a stop (also a graceful one) was asked for.
    std::uint64_t CheckForEvents(std::uint32_t mask) override { return StopRequested() ? kWaitEndLoop : 0; }

private:
    void _ReadSocket();

    CBaseConn* const mConnection;
    const int mSocket;
    int mWakeFd = -1; // an eventfd that ends the wait on the socket
    CPacketFramer mFramer;
    std::vector<std::uint8_t> mReadBuffer;
};

// Adds O_NONBLOCK. A negative descriptor throws "LowLevelBadParameterError";
// a failing fcntl throws "SocketError".
void _SetNonBlocking(int socket);
// Connects the (non-blocking) socket within 6 seconds: 0 on success, -1 on failure.
int _ConnectSocket(int socket, const sockaddr_in& address);
