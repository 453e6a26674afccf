/*
 * Moves packets over a TCP socket. A receive thread polls the descriptor and feeds what it reads
 * to a framer, which cuts the bytes at delimiters or by length prefix and hands each packet
 * through the connection to its owner. A large delimited packet can instead be streamed piece by
 * piece to a reader on another thread while it still arrives. Sending runs on the caller's thread
 * against a deadline. The connection's lock guards its state flags and is released before the
 * owner is called; closing must stop the thread before the descriptor goes.
 */
#include "client/ServerConn.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <new>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Large enough that a big reply arrives in few reads.
constexpr std::size_t kReadSize = 262144;

// The loopback address in network byte order, parsed once.
std::uint32_t LoopbackAddress()
{
    static const std::uint32_t address = [] {
        in_addr parsed {};
        inet_pton(AF_INET, "127.0.0.1", &parsed);
        return static_cast<std::uint32_t>(parsed.s_addr);
    }();
    return address;
}

// NUL, line feed and carriage return each end a packet. The framer skips runs of them, so a CR LF
// pair ends one packet and adds no empty one.
bool IsDelimiter(std::uint8_t byte)
{
    return byte == 0x00 || byte == 0x0A || byte == 0x0D;
}

// On a timeout the result is 0 and revents is 0 as well, so callers look at the result first.
int PollOne(int fd, short events, int timeoutMs, short& revents)
{
    pollfd entry { fd, events, 0 };
    const int result = ::poll(&entry, 1, timeoutMs);
    revents = entry.revents;
    return result;
}

} // namespace

// ---- CSocketData ----------------------------------------------------------------------

CSocketData::CSocketData(const CMemoryStream& bytes, bool authenticated, bool fromLocalClient)
    : mBytes(bytes)
    , mAuthenticated(authenticated)
    , mFromLocalClient(fromLocalClient)
{
}

CSocketData::~CSocketData() = default;

// Gives this record bytes of its own when the stream is shared; with a single user there is
// nothing to separate and no copy is made.
void CSocketData::DetachStream()
{
    if (mBytes.GetUseCount() <= 1)
        return;
    // A copy sized to the packet, not to the receive buffer it came from.
    const std::uint64_t size = mBytes.GetSize();
    // An empty packet still asks for a capacity of 1.
    CMemoryStream copy(static_cast<std::int64_t>(std::max<std::uint64_t>(size, 1)), 4096);
    copy.Write(mBytes.GetData(), size);
    mBytes = copy;
}

// Exchanges the streams only; each record keeps its own authenticated and local flags.
void CSocketData::SwapBytes(CSocketData& other) noexcept
{
    mBytes.Swap(other.mBytes);
}

// After the swap the caller's stream holds what this record had before, and the reset lets go of
// that. The caller keeps no share of the packet.
void CSocketData::TakeBytes(CMemoryStream& bytes) noexcept
{
    mBytes.Swap(bytes);
    bytes.Reset();
}

IConnOwner::~IConnOwner() = default;

// The pages arrive zero-filled, and a failure is thrown as bad_alloc, so the result is never null.
// UnmapPages needs the same byte count.
void* MapPages(std::size_t bytes)
{
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    return pages;
}

void UnmapPages(void* pages, std::size_t bytes) noexcept
{
    ::munmap(pages, bytes);
}

// ---- CArrivingPacket ----------------------------------------------------------------------

namespace {

// A few pieces kept between packets, so that the replies of a
// synchronisation reuse pages instead of mapping new ones.
constexpr std::size_t kKeptPieces = 8;
// Guards the pool shared by all arriving packets. It is sometimes taken while a packet's own mLock
// is held, so code holding it must never take an mLock.
std::mutex gKeptLock;
// Allocated once and never deleted, so packets destroyed during program exit can still return
// their pieces.
std::vector<CArrivingPacket::CPiece>& KeptPieces()
{
    static auto* kept = new std::vector<CArrivingPacket::CPiece>();
    return *kept;
}

// The swap hands over the storage without copying. The piece comes out empty but with capacity.
bool TakeKeptPiece(CArrivingPacket::CPiece& piece)
{
    std::lock_guard<std::mutex> hold(gKeptLock);
    auto& kept = KeptPieces();
    if (kept.empty())
        return false;
    piece.swap(kept.back());
    kept.pop_back();
    return true;
}

// Empties the given list in any case. With 6 pieces in the pool and 5 given, 2 are kept and the
// other 3 are freed by the final clear.
void KeepPieces(std::vector<CArrivingPacket::CPiece>& pieces)
{
    std::lock_guard<std::mutex> hold(gKeptLock);
    auto& kept = KeptPieces();
    for (auto& piece : pieces) {
        if (kept.size() >= kKeptPieces)
            break;
        // Clearing a vector keeps its capacity, which is the point of keeping the piece.
        piece.clear();
        kept.push_back(std::move(piece));
    }
    pieces.clear();
}

} // namespace

CArrivingPacket::CArrivingPacket(std::function<bool()> giveUp)
    : mGiveUp(std::move(giveUp))
{
}

// The piece last lent to the reader goes back to the pool too, so text obtained from NextPiece
// must not be used after this.
CArrivingPacket::~CArrivingPacket()
{
    if (!mReading.empty())
        mSpare.push_back(std::move(mReading));
    KeepPieces(mSpare);
}

// Called by the framer for each stretch of the packet. It takes a used piece under the lock, fills
// it unlocked so that the reader is not held up by the copy, then queues it under the lock.
void CArrivingPacket::Append(const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0)
        return;
    CPiece piece;
    {
        std::lock_guard<std::mutex> hold(mLock);
        if (mAbandoned || mAborted || mFinished)
            return;
        if (!mSpare.empty()) {
            piece.swap(mSpare.back());
            mSpare.pop_back();
        }
    }
    // No capacity means this packet had no spare piece. The shared pool is tried next, and if that
    // is empty too, the assignment below allocates.
    if (piece.capacity() == 0)
        TakeKeptPiece(piece);
    // Copied outside the lock; a reused piece keeps its pages.
    piece.assign(bytes, bytes + count);
    {
        // Checked again because the packet may have been abandoned while the bytes were copied;
        // queueing the piece then would hold memory that nobody reads.
        std::lock_guard<std::mutex> hold(mLock);
        if (mAbandoned)
            return;
        mWaiting += count;
        mPieces.push_back(std::move(piece));
    }
    mChanged.notify_all();
}

// Pieces still queued stay readable; NextPiece reports the end only after the last of them.
void CArrivingPacket::Finish()
{
    {
        std::lock_guard<std::mutex> hold(mLock);
        mFinished = true;
    }
    mChanged.notify_all();
}

// Without effect on a finished packet, whose bytes are complete. Otherwise the queued pieces are
// dropped and the reader gets an error, not a short packet that looks whole.
void CArrivingPacket::Abort()
{
    {
        std::lock_guard<std::mutex> hold(mLock);
        if (mFinished)
            return;
        mAborted = true;
        mPieces.clear();
        mWaiting = 0;
    }
    mChanged.notify_all();
}

// From here on Append drops what it is given, while the framer still follows the packet to its
// delimiter. The piece in mReading is left alone, so text already handed out stays valid.
void CArrivingPacket::Abandon()
{
    std::lock_guard<std::mutex> hold(mLock);
    mAbandoned = true;
    mPieces.clear();
    KeepPieces(mSpare);
    mWaiting = 0;
}

std::uint64_t CArrivingPacket::GetWaitingBytes() const
{
    std::lock_guard<std::mutex> hold(mLock);
    return mWaiting;
}

// Waits for the next piece; false means the packet is complete. The text belongs to mReading and
// is valid until the next call, which recycles that piece for Append.
bool CArrivingPacket::NextPiece(const char*& text, std::size_t& length)
{
    std::unique_lock<std::mutex> hold(mLock);
    if (!mReading.empty()) {
        mReading.clear();
        mSpare.push_back(std::move(mReading));
        mReading = CPiece();
    }
    for (;;) {
        // The order of the tests matters: an abort beats everything, and queued pieces come before
        // the finished flag so that the tail is not lost.
        if (mAborted)
            ThrowError(kSocketError, "the connection ended inside a packet");
        if (!mPieces.empty())
            break;
        if (mFinished) {
            KeepPieces(mSpare);
            return false;
        }
        // Asked with mLock held, so the callback must not call back into this packet. The timed
        // wait below has it asked again at least about every 50 ms, even when no bytes arrive.
        if (mGiveUp && mGiveUp())
            ThrowError(kSocketError, "gave up waiting for the rest of a packet");
        mChanged.wait_for(hold, std::chrono::milliseconds(50));
    }
    mReading.swap(mPieces.front());
    mPieces.pop_front();
    mWaiting -= mReading.size();
    text = reinterpret_cast<const char*>(mReading.data());
    length = mReading.size();
    return true;
}

// ---- CPacketFramer ----------------------------------------------------------------------

CPacketFramer::CPacketFramer(std::uint32_t flags, std::uint64_t maxPacketSize, std::size_t arrivingFrom)
    : mFlags(flags)
    , mMaxPacketSize(maxPacketSize ? maxPacketSize : kDefaultMaxPacketSize)
    , mArrivingFrom(arrivingFrom)
{
}

// A reader may still be waiting for the rest, and with the framer gone nothing more would come.
CPacketFramer::~CPacketFramer()
{
    if (mArriving)
        mArriving->Abort();
}

void CPacketFramer::CPendingBytes::Append(const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0)
        return;
    // Grows to the largest of the size needed, twice the old capacity and 64 KiB. With 60 KiB held
    // in a 64 KiB block, 10 KiB more gives 128 KiB. Doubling keeps the number of moves small when
    // a packet arrives in many reads.
    if (count > mCapacity - mSize) {
        // Compared by subtraction so that the sum below cannot overflow.
        if (count > SIZE_MAX / 2 - mSize)
            ThrowError(kUnexpectedNullError, CCString());
        const std::size_t capacity = std::max({ mSize + count, mCapacity * 2, std::size_t(64 * 1024) });
        void* grown = std::realloc(mData, capacity);
        // When realloc fails the old block is still valid and still in mData, so the error loses
        // no memory.
        if (!grown)
            ThrowError(kUnexpectedNullError, CCString());
        mData = static_cast<std::uint8_t*>(grown);
        mCapacity = capacity;
    }
    std::memcpy(mData + mSize, bytes, count);
    mSize += count;
}

void CPacketFramer::CPendingBytes::Free()
{
    std::free(mData);
    mData = nullptr;
    mSize = 0;
    mCapacity = 0;
}

// The caller owns the returned block and frees it with std::free unless it passes it on. This
// object is left empty and can be used again.
void* CPacketFramer::CPendingBytes::Release(std::size_t& size)
{
    size = mSize;
    void* block = mData;
    if (mSize && mSize < mCapacity) {
        // Shrinking never fails for lack of memory, but keep the block if it does.
        if (void* shrunk = std::realloc(mData, mSize))
            block = shrunk;
    }
    mData = nullptr;
    mSize = 0;
    mCapacity = 0;
    return block;
}

// Drops an unfinished packet and fails its streaming reader. A small buffer is kept for the next
// packet, while a large one is freed so that one big packet does not hold its memory for good.
void CPacketFramer::Reset()
{
    if (mArriving) {
        mArriving->Abort();
        mArriving.reset();
        mArrivingSize = 0;
    }
    mPending.Clear();
    if (mPending.capacity() > kKeptPendingCapacity)
        mPending.Free();
}

// Joins the bytes held from earlier reads with the tail from this one. A packet that came whole in
// one read has nothing pending and is copied straight from the read buffer.
void CPacketFramer::_Deliver(const std::uint8_t* tail, std::size_t count, const TDeliver& deliver)
{
    const std::size_t size = mPending.size() + count;
    CMemoryStream packet(static_cast<std::int64_t>(std::max<std::size_t>(size, 1)), 4096);
    if (size > kKeptPendingCapacity && !mPending.empty()) {
        // A large packet: its block becomes the stream's, cut to its size.
        mPending.Append(tail, count);
        std::size_t held = 0;
        void* block = mPending.Release(held);
        try {
            packet.AdoptBuffer(block, held);
        } catch (...) {
            // The stream did not take the block, so it is freed here.
            std::free(block);
            throw;
        }
    } else {
        if (!mPending.empty())
            packet.Write(mPending.data(), mPending.size());
        if (count)
            packet.Write(tail, count);
    }
    // Emptied first: deliver may throw, and the bytes are handed over either way.
    Reset();
    deliver(packet);
}

bool CPacketFramer::Feed(
    const std::uint8_t* bytes, std::size_t count, const TDeliver& deliver, const TBeginArriving& beginArriving)
{
    // Discarding comes before the other framing flags: nothing is stored or delivered.
    if (mFlags & kFramingDiscard)
        return true;
    if (count == 0)
        return true;
    if (mFlags & kFramingLengthPrefix) {
        _FeedPrefixed(bytes, count, deliver);
        return true;
    }
    return _FeedDelimited(bytes, count, deliver, beginArriving);
}

bool CPacketFramer::_FeedArriving(const std::uint8_t* bytes, std::size_t count)
{
    // The subtraction cannot go below zero because of the min. With a limit of 100 and 90 bytes
    // arrived there is room for 10, so 11 more are refused.
    if (count > mMaxPacketSize - std::min<std::uint64_t>(mMaxPacketSize, mArrivingSize)) {
        LogErrorF("received packet larger than %" PRIu64 " bytes; closing the connection", mMaxPacketSize);
        Reset();
        return false;
    }
    mArrivingSize += count;
    mArriving->Append(bytes, count);
    return true;
}

// start marks the first byte not yet handed on. Feeding "ab", CR, LF, "cd" delivers "ab" and keeps
// "cd" for the next read. False means a packet passed the size limit and the framer was reset.
bool CPacketFramer::_FeedDelimited(
    const std::uint8_t* bytes, std::size_t count, const TDeliver& deliver, const TBeginArriving& beginArriving)
{
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < count) {
        if (!IsDelimiter(bytes[i])) {
            ++i;
            continue;
        }
        const std::size_t segment = i - start;
        if (mArriving) {
            // Its end: the reader has every byte, and nothing is delivered here.
            if (!_FeedArriving(bytes + start, segment))
                return false;
            mArriving->Finish();
            mArriving.reset();
            mArrivingSize = 0;
            while (i < count && IsDelimiter(bytes[i]))
                ++i;
            start = i;
            continue;
        }
        if (segment > mMaxPacketSize - std::min<std::uint64_t>(mMaxPacketSize, mPending.size())) {
            LogErrorF(
                "received packet larger than %" PRIu64 " bytes; closing the connection", mMaxPacketSize);
            Reset();
            return false;
        }
        // A delimiter at the start of a read still ends a packet held from earlier reads. With
        // nothing held, such as an LF whose CR ended the previous read, nothing is delivered.
        if (segment || !mPending.empty())
            _Deliver(bytes + start, segment, deliver);
        while (i < count && IsDelimiter(bytes[i]))
            ++i;
        start = i;
    }
    const std::size_t rest = count - start;
    if (rest > mMaxPacketSize - std::min<std::uint64_t>(mMaxPacketSize, mPending.size())) {
        LogErrorF("received packet larger than %" PRIu64 " bytes; closing the connection", mMaxPacketSize);
        Reset();
        return false;
    }
    if (mArriving)
        return _FeedArriving(bytes + start, rest);
    // Only an unfinished packet can be streamed, as one whose delimiter is in this read was
    // delivered above. With a threshold of 1000, 900 bytes pending and 200 new ones ask for a
    // reader. A null answer leaves the packet buffered.
    if (rest && beginArriving && mPending.size() + rest > mArrivingFrom) {
        if (std::shared_ptr<CArrivingPacket> arriving = beginArriving()) {
            mArriving = std::move(arriving);
            mArrivingSize = 0;
            // The pending bytes go first so that the reader sees the packet from its beginning. If
            // they do not fit, the framer has already let go of mArriving, and the return below
            // must not feed it again.
            const bool fits = _FeedArriving(mPending.data(), mPending.size());
            mPending.Clear();
            if (mPending.capacity() > kKeptPendingCapacity)
                mPending.Free();
            return fits && _FeedArriving(bytes + start, rest);
        }
    }
    if (rest)
        mPending.Append(bytes + start, count - start);
    return true;
}

// The 2-byte flag wins when both are set; with neither the prefix is one byte.
std::size_t CPacketFramer::_PrefixSize() const
{
    if (mFlags & kFramingLength2)
        return 2;
    if (mFlags & kFramingLength4)
        return 4;
    return 1;
}

// Needs the whole prefix in mPending. The bytes 01 02 give 258 in big-endian order and 513 in
// little-endian order.
std::uint64_t CPacketFramer::_ReadLength() const
{
    const std::size_t size = _PrefixSize();
    const std::uint8_t* data = mPending.data();
    std::uint64_t length = 0;
    for (std::size_t k = 0; k < size; ++k) {
        const std::size_t index = (mFlags & kFramingLittleEndian) ? size - 1 - k : k;
        length = (length << 8) | data[index];
    }
    return length;
}

// The length counts the prefix itself, and the delivered packet includes it. With a 2-byte prefix
// and length 5, two bytes are gathered first and then three more complete the packet.
void CPacketFramer::_FeedPrefixed(const std::uint8_t* bytes, std::size_t count, const TDeliver& deliver)
{
    const std::size_t prefix = _PrefixSize();
    std::size_t pos = 0;
    while (pos < count) {
        const std::uint64_t held = mPending.size();
        if (held < prefix) {
            const std::size_t take = std::min<std::size_t>(prefix - held, count - pos);
            mPending.Append(bytes + pos, take);
            pos += take;
            continue;
        }
        const std::uint64_t length = _ReadLength();
        // Shorter prefixes reach at most 65535, so only the 4-byte form is tested.
        if (prefix == 4 && length > kMaxPrefixedLength) {
            LogErrorF("packet len count too large (%ld)", static_cast<long>(length));
            Reset();
            return;
        }
        // A length that does not even cover its own prefix would never end.
        if (length < prefix) {
            LogErrorF("packet len count too small (%ld)", static_cast<long>(length));
            Reset();
            return;
        }
        // Takes no more than this packet lacks: at length 10 with 4 held and 20 left, 6 are taken
        // and the other 14 start the next packet.
        const std::size_t take
            = static_cast<std::size_t>(std::min<std::uint64_t>(length - held, count - pos));
        if (held + take == length) {
            _Deliver(bytes + pos, take, deliver);
        } else {
            mPending.Append(bytes + pos, take);
        }
        pos += take;
    }
    // A complete packet whose length equals its prefix arrives with the prefix itself.
    if (mPending.size() >= prefix && mPending.size() == _ReadLength())
        _Deliver(nullptr, 0, deliver);
}

// ---- CBaseConn ------------------------------------------------------------------------

CBaseConn::CBaseConn(IConnOwner* owner)
    : mOwner(owner)
{
    // The owner is later called without a null test, so a missing one is refused here.
    if (!owner)
        ThrowError(kUnexpectedNullError, "socket connection must have non-NULL owner");
}

// Takes over an open descriptor, which Close closes. The connection counts as local only when the
// peer address is exactly 127.0.0.1.
CBaseConn::CBaseConn(IConnOwner* owner, int socket, std::uint32_t framingFlags, std::uint32_t peerAddress,
    std::uint16_t peerPort, std::uint64_t maxPacketSize)
    : mOwner(owner)
    , mSocket(socket)
    , mFramingFlags(framingFlags)
    , mPeerAddress(peerAddress)
    , mPeerPort(peerPort)
    , mIsLoopback(peerAddress == LoopbackAddress())
    , mMaxPacketSize(maxPacketSize)
{
    if (!owner)
        ThrowError(kUnexpectedNullError, "socket connection must have non-NULL owner");
}

CBaseConn::~CBaseConn()
{
    // An exception leaving a destructor would end the program, so it is logged here.
    try {
        Close();
    } catch (...) {
        LogCurrentException("~CBaseConn");
    }
}

// The thread object copies the descriptor and framing settings when it is made, so both must be
// set before this call. A second call does nothing while a thread exists.
void CBaseConn::StartReceiveThread()
{
    if (mReceiveThread)
        return;
    mReceiveThread.reset(new CConnReceiveThread(this));
    mReceiveThread->StartNewThread(true);
}

void CBaseConn::Close()
{
    // The thread goes first: it reads the descriptor without the lock.
    mReceiveThread.reset();
    // Taken only after the thread is gone, because the thread takes the same lock in _ShouldRead
    // and _DeliverPacket. Setting the descriptor to -1 makes a repeated Close harmless.
    StAcquireMutex hold(mLock);
    if (mSocket >= 0) {
        ::close(mSocket);
        mSocket = -1;
    }
}

void CBaseConn::SetNonBlocking()
{
    _SetNonBlocking(mSocket);
}

// Turns off the joining of small writes, so short packets leave at once.
void CBaseConn::SetNoDelay()
{
    int on = 1;
    if (::setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        ThrowError(kSocketError);
}

void CBaseConn::ClearNoDelay()
{
    int off = 0;
    (void)::setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
}

// Applies to packets delivered from now on; each record carries the flag as it was at its
// delivery.
void CBaseConn::SetAuthenticated()
{
    StAcquireMutex hold(mLock);
    mAuthenticated = true;
}

bool CBaseConn::IsAuthenticated() const
{
    StAcquireMutex hold(mLock);
    return mAuthenticated;
}

bool CBaseConn::HasSocket() const
{
    StAcquireMutex hold(mLock);
    return mSocket >= 0;
}

// Tells about the receiving side, IsAlive about the sending side. After the peer closes, this is
// false while IsAlive stays true until a send fails.
bool CBaseConn::IsOpen() const
{
    StAcquireMutex hold(mLock);
    return mSocket >= 0 && !mEndOfStream;
}

bool CBaseConn::IsAlive() const
{
    StAcquireMutex hold(mLock);
    return mSocket >= 0 && !mDead;
}

bool CBaseConn::_ShouldRead() const
{
    StAcquireMutex hold(mLock);
    return mSocket >= 0 && !mEndOfStream;
}

// About one second per KiB, kept between 5000 and 65535 ms: 1000 bytes get 5000, 10240 bytes get
// 10000 and 1 MiB gets 65535. A length whose product would overflow gets the upper limit.
std::uint32_t CBaseConn::SendTimeoutMs(std::uint64_t length)
{
    std::uint64_t ms = length * 1000 / 1024;
    if (length > UINT64_MAX / 1000)
        ms = 65535;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(ms, 5000, 65535));
}

// Answers true on failure and false on success. Without a socket it throws; on a connection that
// failed before it answers true at once. maxTimeoutMs can only shorten the time allowed, and 0
// leaves it as computed.
bool CBaseConn::Send(const void* bytes, std::uint64_t length, std::uint32_t maxTimeoutMs)
{
    if (mSocket < 0)
        ThrowError(kLowLevelBadParameterError);
    {
        StAcquireMutex hold(mLock);
        if (mSocket < 0 || mDead)
            return true;
    }
    if (length == 0)
        return false;

    std::uint32_t timeoutMs = SendTimeoutMs(length);
    if (maxTimeoutMs && maxTimeoutMs < timeoutMs)
        timeoutMs = maxTimeoutMs;
    // One deadline covers the whole packet, so a peer that accepts a few bytes at a time cannot
    // stretch the send without end.
    const auto deadline = CCThread::Now() + boost::chrono::milliseconds(timeoutMs);
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t written = 0;
    bool failed = false;

    while (written < length && !failed) {
        int waitMs = static_cast<int>(timeoutMs);
        if (written > 0) {
            const auto left
                = boost::chrono::duration_cast<boost::chrono::microseconds>(deadline - CCThread::Now());
            // Rounded to the nearest millisecond: 1400 microseconds left give 1 ms, and less than
            // 500 count as run out.
            const std::int64_t leftMs = (left.count() + 500) / 1000;
            if (leftMs <= 0) {
                failed = true;
                break;
            }
            waitMs = static_cast<int>(leftMs);
        }
        short revents = 0;
        const int ready = PollOne(mSocket, POLLOUT, waitMs, revents);
        if (ready == 0) {
            failed = true;
            break;
        }
        if (ready < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EINTR) {
                SleepMilliseconds(5, false);
                continue;
            }
            LogErrorF("send socket select() %d error", err);
            failed = true;
            break;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; the SIGPIPE sent otherwise ends
        // the process by default.
        const ssize_t sent
            = ::send(mSocket, data + written, static_cast<std::size_t>(length - written), MSG_NOSIGNAL);
        if (sent > 0) {
            written += static_cast<std::uint64_t>(sent);
        } else if (sent == 0) {
            failed = true;
        } else {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) {
                SleepMilliseconds(5, false);
            } else {
                // A peer that went away is an ordinary end and is not logged.
                if (err != EPIPE && err != ECONNRESET)
                    LogErrorF("socket send() %d error", err);
                failed = true;
            }
        }
    }
    // Part of the packet may already be out, and anything sent after it would be read as its
    // continuation. The connection is therefore marked dead and takes no more sends.
    if (failed) {
        StAcquireMutex hold(mLock);
        mDead = true;
    }
    return failed;
}

// Runs on the receive thread. The flag is copied under the lock and the lock released before
// TakeData, so the owner may call back into the connection.
void CBaseConn::_DeliverPacket(CMemoryStream& packet)
{
    bool authenticated;
    {
        StAcquireMutex hold(mLock);
        authenticated = mAuthenticated;
    }
    // The record takes the framer's buffer, so the owner holds the only share.
    CSocketData data(CMemoryStream(1, 1), authenticated, mIsLoopback);
    data.TakeBytes(packet);
    mOwner->TakeData(this, data);
}

// The flag lets the owner hear of the end once, however many times this is called. The descriptor
// stays open until Close.
void CBaseConn::_EndOfStream()
{
    {
        StAcquireMutex hold(mLock);
        if (mEndOfStream)
            return;
        mEndOfStream = true;
    }
    mOwner->ConnectionClosed(this);
}

CServerConn::~CServerConn() = default;

// ---- CConnReceiveThread ---------------------------------------------------------------

CConnReceiveThread::CConnReceiveThread(CBaseConn* connection)
    : CCThread(0, false)
    , mConnection(connection)
    , mSocket(connection ? connection->GetSocket() : -1)
    , mFramer(connection ? connection->GetFramingFlags() : 0,
          connection ? connection->GetMaxPacketSize() : CPacketFramer::kDefaultMaxPacketSize)
{
    // The initialisers above accept a null connection, so that this test can report it.
    if (!connection)
        ThrowError(kUnexpectedNullError, "connection receive thread must have non-NULL owner");
    mWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWakeFd < 0)
        ThrowError(kSocketError, "eventfd failed");
}

CConnReceiveThread::~CConnReceiveThread()
{
    try {
        // The thread must stop before the wake descriptor closes, since it polls it and the system
        // may reuse the number.
        Stop(false);
    } catch (...) {
        LogCurrentException("~CConnReceiveThread");
    }
    if (mWakeFd >= 0)
        ::close(mWakeFd);
}

void CConnReceiveThread::Stop(bool graceful)
{
    if (!IsCurrentThread()) {
        // The request comes before the wake-up, so the woken thread finds it in its loop
        // condition. Without the write it could sit in poll for up to a second.
        RequestStop(graceful);
        const std::uint64_t one = 1;
        (void)!::write(mWakeFd, &one, sizeof one);
    }
    CCThread::Stop(graceful);
}

void CConnReceiveThread::ProcessThread(bool)
{
    while (!StopRequested()) {
        // After end of stream the socket stays readable; it is no longer
        // watched, and poll ignores a negative descriptor.
        // While the owner is full the socket is left unread; the owner is
        // asked again after a short sleep.
        const bool held = mConnection->_ReceiveHeld();
        const int watched = !held && mConnection->_ShouldRead() ? mSocket : -1;
        pollfd entries[2] = { { watched, POLLIN, 0 }, { mWakeFd, POLLIN, 0 } };
        // A held connection looks again after 5 ms; otherwise a second passes at most, as data or
        // the wake descriptor ends the wait early.
        const int ready = ::poll(entries, 2, held ? 5 : 1000);
        if (ready < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EINTR) {
                SleepMilliseconds(5, false);
            } else {
                LogErrorF("receive socket select() %d error", err);
                SleepMilliseconds(500, false);
            }
            continue;
        }
        if (entries[1].revents)
            continue; // woken to stop
        // Hang-up and error count as readable too, because recv then reports the end or the error
        // that closes the stream.
        if (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            try {
                _ReadSocket();
            } catch (...) {
                // An exception from the owner's handling of a packet is logged and does not end
                // the thread.
                LogCurrentException("CConnReceiveThread");
                SleepMilliseconds(5, false);
            }
        }
    }
}

// One recv for each readiness: any remaining data makes the next poll return at once, and stop
// requests and a full owner are noticed between reads.
void CConnReceiveThread::_ReadSocket()
{
    if (mSocket < 0)
        ThrowError(kLowLevelBadParameterError);
    if (!mConnection->_ShouldRead())
        return;

    if (mReadBuffer.empty())
        mReadBuffer.resize(kReadSize);
    const ssize_t got = ::recv(mSocket, mReadBuffer.data(), mReadBuffer.size(), 0);
    // Zero bytes mean the peer closed its side. The framer is reset before the owner is told, so a
    // reader of a half-arrived packet fails instead of waiting.
    if (got == 0) {
        mFramer.Reset(); // a packet left unfinished ends for its reader too
        mConnection->_EndOfStream();
        return;
    }
    if (got < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) {
            SleepMilliseconds(5, false);
            return;
        }
        if (err != ECONNRESET && err != ETIMEDOUT)
            LogErrorF("socket recv() %d error", err);
        mFramer.Reset();
        mConnection->_EndOfStream();
        return;
    }
    // Packets completed by this read reach the owner inside this call. The second callback lets
    // the connection offer a reader for a large packet.
    const bool ok = mFramer.Feed(
        mReadBuffer.data(), static_cast<std::size_t>(got),
        [this](CMemoryStream& packet) { mConnection->_DeliverPacket(packet); },
        [this] { return mConnection->_BeginArriving(); });
    // An oversized packet leaves no known place to resume, so the stream is treated as ended.
    if (!ok)
        mConnection->_EndOfStream();
}

// ---- socket helpers ----------------------------------------------------------------------

void _SetNonBlocking(int socket)
{
    if (socket < 0)
        ThrowError(kLowLevelBadParameterError);
    // The current flags are read first so that the others survive when O_NONBLOCK is added.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags == -1)
        ThrowError(kSocketError);
    if (::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == -1)
        ThrowError(kSocketError);
}

// Answers 0 when connected and -1 otherwise. The socket is left non-blocking and is not closed on
// failure, so it stays the caller's to close.
int _ConnectSocket(int socket, const sockaddr_in& address)
{
    _SetNonBlocking(socket);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    const int err = errno;
    // EINPROGRESS is the normal answer of a non-blocking connect; its outcome is awaited below. A
    // refused connection fails without a log entry.
    if (err != EINPROGRESS && err != 0) {
        if (err != ECONNREFUSED)
            LogErrorF("connect error (err %d)", err);
        return -1;
    }

    short revents = 0;
    int ready;
    do {
        ready = PollOne(socket, POLLIN | POLLOUT, 6000, revents);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        LogErrorF("connect socket select error (err %d)", errno);
        return -1;
    }
    if (ready == 0)
        return -1;
    if (revents & (POLLIN | POLLOUT | POLLERR | POLLHUP)) {
        // Readiness only says that the attempt ended. SO_ERROR holds its result, for example
        // ECONNREFUSED, and getpeername then confirms that there is a peer.
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &soError, &length) != 0 || soError != 0)
            return -1;
        sockaddr_in peer {};
        socklen_t peerLength = sizeof peer;
        return ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 ? 0 : -1;
    }
    LogErrorF("connect socket select not readable/writable");
    return -1;
}
