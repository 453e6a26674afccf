/*
 * Runs a loopback server whose single I/O thread accepts clients, cuts their bytes into packets,
 * logs them in and answers their requests, while test threads script replies, send packets and
 * wait for results. A packet goes from _Read through _HandlePacket to the login or to
 * _HandleRequest, which takes a scripted reply or calls a handler; _Queue collects the output and
 * _Flush writes it. One mutex guards the connections, the record, the scripts and the database,
 * and handlers take it themselves, so they are called without it. Test threads wake the poll
 * through an event descriptor, and waiting callers sleep on mChanged. Connections stay in their
 * map after closing, so pointers and queries about them remain valid.
 */
#include "tests/fakeserver/FakeServer.h"

#include "tests/fakeserver/FakeActionGroups.h"
#include "tests/fakeserver/FakePreferences.h"
#include "tests/fakeserver/FakeTriggers.h"
#include "tests/fakeserver/FakePages.h"
#include "tests/fakeserver/FakeSchedules.h"
#include "tests/fakeserver/FakeInterfaces.h"
#include "tests/fakeserver/FakeCommands.h"
#include "tests/fakeserver/FakeDeviceEdits.h"
#include "tests/fakeserver/FakeInsteon.h"
#include "tests/fakeserver/FakeDeviceLaunchers.h"
#include "tests/fakeserver/FakeListProtocol.h"
#include "tests/fakeserver/FakeModulePushes.h"
#include "tests/fakeserver/FakeRequests.h"
#include "tests/fakeserver/FakeScripts.h"
#include "tests/fakeserver/FakeSimulation.h"

#include "foundation/CCError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fakeserver {

using Clock = std::chrono::steady_clock;

namespace {

// The most one receive takes. A longer packet arrives over several reads and is put together by
// the connection's framer.
constexpr std::size_t kReadSize = 65536;

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a digest was right.
bool SameSecret(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string Text(const CCString& s)
{
    return s.GetStdString();
}

} // namespace

// ---- CFakeReply ---------------------------------------------------------------

CFakeReply CFakeReply::Data(const CXmlContainer& payload)
{
    // The payload is turned into text here, so the finished reply shares no nodes with the
    // database. Handlers that pass stored data must hold the lock until this returns.
    CFakeReply reply;
    reply.mKind = kData;
    reply.mPayloadText = FormatPayload(payload);
    return reply;
}

CFakeReply CFakeReply::String(const std::string& text)
{
    return Data(CXmlContainer(kXmlString, "Data", text));
}

CFakeReply CFakeReply::Empty()
{
    // Still an answer: the client receives an empty text, whereas for None it receives nothing.
    return String(std::string());
}

CFakeReply CFakeReply::Error(const std::string& type, const std::string& description)
{
    // Carries two texts and no payload. _HandleRequest turns them into an error response, or into
    // a log entry when nobody waits for the answer.
    CFakeReply reply;
    reply.mKind = kError;
    reply.mErrorType = type;
    reply.mErrorDescription = description;
    return reply;
}

CFakeReply CFakeReply::None()
{
    // For a reply of kind kNone, _HandleRequest sends no response but still queues the broadcasts
    // attached to it.
    return CFakeReply();
}

CFakeReply CFakeReply::After(std::chrono::milliseconds delay) const
{
    // Works on a copy, so the original can be used again. The delay applies to the response and to
    // its follow-up broadcasts alike.
    CFakeReply reply(*this);
    reply.mDelay = delay;
    return reply;
}

CFakeReply CFakeReply::ThenBroadcast(const std::string& name, const CXmlContainer& data) const
{
    // Returns a copy with one more broadcast, so the result must be kept; calling it repeatedly
    // sends the broadcasts in that order. The packet is formatted now, which ends any sharing with
    // data.
    CFakeReply reply(*this);
    COutPacket packet;
    packet.type = kTypeBroadcast;
    packet.name = name;
    packet.data = data;
    reply.mFollowUps.push_back(FormatPacket(packet));
    return reply;
}

// ---- connections ----------------------------------------------------------------

struct CFakeServer::CConnection
{
    CConnection(int id_, int fd_, std::size_t maxPacketSize)
        : id(id_)
        , fd(fd_)
        , framer(maxPacketSize)
    {
    }

    // Counts up from 1 in order of acceptance and is never used twice; it is also the key in
    // mConnections.
    int id;
    int fd;
    // May turn false before fd is given up: CloseConnection clears it, and the I/O thread closes
    // the descriptor later. A closed entry with fd at 0 or above is waiting for that.
    bool open = true;
    bool loggedIn = false;
    bool handshakeComplete = false;
    // Lets the queued output go out but takes no more; the I/O thread closes the connection once
    // the queue is empty.
    bool closeAfterFlush = false;
    // Set when a password is asked for and cleared by a successful login. While it is empty, no
    // password attempt succeeds.
    std::string challenge;
    std::string clientId;
    std::vector<std::string> subscriptions;
    std::string received;
    // Queued output; bytes before outPos are written.
    std::string out;
    // Invariant: never beyond out.size(). Moving this offset spares shifting the text after each
    // partial write.
    std::size_t outPos = 0;
    // Heartbeats are timed from here, so any output to the client puts the next one off.
    Clock::time_point lastQueued = Clock::now();
    // Used by the I/O thread only.
    CPacketFramer framer;
    // Counts the receives that brought data. Packets completed by the same receive share the
    // number, which shows that they arrived together.
    std::uint64_t reads = 0;

    bool HasOutput() const { return outPos < out.size(); }
};

// ---- life ---------------------------------------------------------------------

CFakeServer::CFakeServer(const CFakeServerConfig& config)
    : mConfig(config)
    , mHeartbeatInterval(config.heartbeatInterval)
{
    if (!config.databaseFile.empty())
        mDatabase.LoadFile(config.databaseFile);
    // Registered at construction, so a test can replace or remove a handler before the server
    // starts.
    _RegisterBuiltIns();
}

CFakeServer::~CFakeServer()
{
    // The thread uses this object, and destroying a joinable std::thread would end the process.
    Stop();
}

std::uint16_t CFakeServer::Start()
{
    // Stop resets both conditions, so the server can be started again; connection IDs then go on
    // from the last one used.
    if (mThread.joinable() || mListenFd >= 0)
        ThrowError(kInternalError, "test server already started");

    // Loopback only, whatever the port: tests must never open the machine.
    addrinfo hints {};
    // The address and port are given as numbers, so no name lookup takes place.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(mConfig.port);
    const int gai = ::getaddrinfo("127.0.0.1", service.c_str(), &hints, &found);
    if (gai != 0 || !found)
        ThrowError(kSocketError, CCString("getaddrinfo failed: ") + CCString(::gai_strerror(gai)));

    // Must not block: _Accept keeps taking connections until the call reports that none is left.
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        ::freeaddrinfo(found);
        ThrowError(kSocketError, CCString("socket failed: ") + CCString(std::strerror(errno)));
    }
    // Lets a fixed port be bound again while connections of an earlier run still linger in the
    // kernel.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
        // Saved first, because the two cleanup calls may overwrite errno before the message is
        // built.
        const int err = errno;
        ::freeaddrinfo(found);
        ::close(fd);
        ThrowError(kSocketError,
            CCString("cannot listen on 127.0.0.1 port ") + CCString(service) + CCString(": ")
                + CCString(std::strerror(err)));
    }
    ::freeaddrinfo(found);

    sockaddr_in bound {};
    // With port 0 the system picks a free port, so the real one is read back from the socket,
    // where it stands in network byte order.
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    mPort = ntohs(bound.sin_port);

    // Other threads use this descriptor to interrupt a poll that would otherwise sleep on.
    mWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWakeFd < 0) {
        ::close(fd);
        ThrowError(kSocketError, CCString("eventfd failed: ") + CCString(std::strerror(errno)));
    }
    // Stored only after each step has succeeded, so a Start that threw leaves the member negative
    // and can be repeated.
    mListenFd = fd;
    mStopping = false;
    mThread = std::thread([this] { _Run(); });
    return mPort;
}

void CFakeServer::Stop()
{
    // The flag is set under the lock, but the join happens without it: the thread needs the same
    // mutex to see the flag and leave.
    if (mThread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(mMutex);
            mStopping = true;
        }
        _Wake();
        mThread.join();
    }
    // From here no thread polls or reads the descriptors, so they can be closed directly. They are
    // set to -1 afterwards, which makes a second Stop harmless.
    std::lock_guard<std::mutex> hold(mMutex);
    for (auto& entry : mConnections)
        if (entry.second->fd >= 0)
            _CloseNow(*entry.second);
    if (mListenFd >= 0)
        ::close(mListenFd);
    if (mWakeFd >= 0)
        ::close(mWakeFd);
    mListenFd = -1;
    mWakeFd = -1;
    // Delayed replies not yet due are dropped; left in place, they would keep WaitUntilSent from
    // ever succeeding.
    mTimed.clear();
    mChanged.notify_all();
}

void CFakeServer::_Wake()
{
    // Works with or without the lock held. Several wakes before the next poll add up in the
    // counter and end a single poll.
    if (mWakeFd >= 0) {
        const std::uint64_t one = 1;
        // A full counter still wakes the poll, so a failed write loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof one);
    }
}

// ---- the I/O thread -----------------------------------------------------------------

void CFakeServer::_Run()
{
    // Each round has three parts: under the lock it builds the poll list and the sleep time,
    // without the lock it polls and reads, and under the lock again it does the timed work, writes
    // and closes.
    std::vector<pollfd> fds;
    // Runs beside fds, shifted by two: fds[0] is the listener and fds[1] the wake descriptor, so
    // fds[2] belongs to ids[0].
    std::vector<int> ids;
    for (;;) {
        // The longest sleep; the deadlines below can only shorten it.
        int timeoutMs = 1000;
        fds.clear();
        ids.clear();
        {
            std::lock_guard<std::mutex> hold(mMutex);
            if (mStopping)
                return;
            const Clock::time_point now = Clock::now();
            auto until = [&](Clock::time_point due) {
                // Rounded up, as a sleep cut to whole milliseconds would end just before the
                // deadline and spin: 0.4 ms becomes 1. A deadline already past gives 0, and of 250
                // and 400 ms the 250 stays.
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
                timeoutMs = static_cast<int>(std::clamp<long long>(ms, 0, timeoutMs));
            };
            for (const auto& timed : mTimed)
                until(timed.due);
            const bool beating = mHeartbeatInterval.count() > 0 && !mHeartbeatsStopped && !mBusy;
            fds.push_back({ mListenFd, POLLIN, 0 });
            fds.push_back({ mWakeFd, POLLIN, 0 });
            for (const auto& entry : mConnections) {
                const CConnection& conn = *entry.second;
                if (!conn.open)
                    continue;
                if (beating && conn.loggedIn)
                    until(conn.lastQueued + mHeartbeatInterval);
                // Writability is asked for only while output waits. An idle socket is nearly
                // always writable, so asking each time would make the poll return at once.
                fds.push_back({ conn.fd, static_cast<short>(POLLIN | (conn.HasOutput() ? POLLOUT : 0)), 0 });
                ids.push_back(conn.id);
            }
        }

        // The lock is free during the sleep, so tests can queue output and handlers can be changed
        // meanwhile.
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;

        if (ready > 0) {
            // Reading resets the counter; otherwise the descriptor would stay readable and no
            // later poll would sleep.
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] const ssize_t got = ::read(mWakeFd, &count, sizeof count);
            }
            // Connections accepted now are not in fds yet; they are polled from the next round on.
            if (fds[0].revents & POLLIN)
                _Accept();
            for (std::size_t i = 2; i < fds.size(); ++i) {
                // Hang-ups and errors go through _Read too, where recv reports what happened and
                // the connection is closed.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                CConnection* conn;
                {
                    std::lock_guard<std::mutex> hold(mMutex);
                    conn = _Find(ids[i - 2]);
                }
                // Connections are never erased, so the pointer stays valid.
                if (conn)
                    _Read(*conn);
            }
        }

        // The order matters: due sends and heartbeats are queued first, so the write loop below
        // sends them in the same round, and closing comes last.
        std::lock_guard<std::mutex> hold(mMutex);
        if (mStopping)
            return;
        const Clock::time_point now = Clock::now();
        for (auto it = mTimed.begin(); it != mTimed.end();) {
            if (it->due <= now) {
                // Sends due in the same round go out in the order they were added. One for a
                // connection closed in the meantime is dropped by _Queue.
                _Queue(it->connection, it->bytes);
                it = mTimed.erase(it);
            } else {
                ++it;
            }
        }
        if (mHeartbeatInterval.count() > 0 && !mHeartbeatsStopped && !mBusy) {
            // Formatted when the first connection needs it and then used for the others, so a
            // round without a due heartbeat costs no formatting.
            std::string heartbeat;
            for (auto& entry : mConnections) {
                CConnection& conn = *entry.second;
                if (!conn.open || !conn.loggedIn || conn.closeAfterFlush
                    || now - conn.lastQueued < mHeartbeatInterval)
                    continue;
                if (heartbeat.empty()) {
                    COutPacket packet;
                    packet.type = kTypeBroadcast;
                    packet.name = "_ServerInfoUpdated";
                    heartbeat = FormatPacket(packet, _ServerInfo());
                }
                _Queue(conn.id, heartbeat);
            }
        }
        // _Flush may close a connection itself on a write error. The second test covers the rest:
        // those that have sent their last output, and those CloseConnection marked as closed but
        // left for this thread.
        for (auto& entry : mConnections) {
            CConnection& conn = *entry.second;
            if (conn.open && conn.HasOutput())
                _Flush(conn);
            if ((conn.open && conn.closeAfterFlush && !conn.HasOutput()) || (!conn.open && conn.fd >= 0))
                _CloseNow(conn);
        }
        // Sent after each round, since output written or connections closed here may be what a
        // waiting test looks for.
        mChanged.notify_all();
    }
}

void CFakeServer::_Accept()
{
    for (;;) {
        const int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return; // EAGAIN when none is left; anything else is retried on the next poll
        // Small packets leave at once instead of being held back to be joined with later ones.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> hold(mMutex);
        // The first connection gets ID 1, so the last ID given is also the number of connections
        // accepted so far.
        const int id = ++mLastConnection;
        mConnections.emplace(id, std::make_unique<CConnection>(id, fd, mConfig.maxPacketSize));
        mChanged.notify_all();
    }
}

void CFakeServer::_Read(CConnection& conn)
{
    // Takes one receive's worth of bytes and handles the packets they complete. What is left
    // unread makes the next poll return at once.
    char buffer[kReadSize];
    int fd;
    {
        std::lock_guard<std::mutex> hold(mMutex);
        if (!conn.open)
            return;
        // The number stays valid after the lock is released, because while the server runs only
        // this thread closes connection descriptors.
        fd = conn.fd;
    }
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // Nothing to read, or a signal came in between: the connection stays open and is tried again
    // in a later round.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    std::vector<std::string> packets;
    std::uint64_t readNumber;
    {
        std::lock_guard<std::mutex> hold(mMutex);
        if (got <= 0) {
            // The peer closed, or the connection failed (ECONNRESET and the like).
            _CloseNow(conn);
            mChanged.notify_all();
            return;
        }
        readNumber = ++conn.reads;
        if (mConfig.record)
            conn.received.append(buffer, static_cast<std::size_t>(got));
        // The framer keeps an incomplete packet for the next read. Complete ones are only
        // collected here, because handling them takes the mutex, which this block already holds.
        const bool fits = conn.framer.Feed(buffer, static_cast<std::size_t>(got),
            [&packets](std::string&& packet) { packets.push_back(std::move(packet)); });
        if (!fits) {
            // Never buffer without bound on a peer's say-so.
            _CloseNow(conn);
            mChanged.notify_all();
        }
    }
    // If the connection was closed just above for an oversized packet, those completed before it
    // still pass here: they are recorded but not answered, since the connection is no longer open.
    for (auto& packet : packets)
        _HandlePacket(conn.id, std::move(packet), readNumber);
}

// Needs the lock. Writes until the queue is empty or the socket takes no more.
void CFakeServer::_Flush(CConnection& conn)
{
    while (conn.HasOutput()) {
        // MSG_NOSIGNAL turns a write to a vanished peer into an error code; by default the signal
        // would end the whole test process.
        const ssize_t sent
            = ::send(conn.fd, conn.out.data() + conn.outPos, conn.out.size() - conn.outPos, MSG_NOSIGNAL);
        if (sent > 0) {
            conn.outPos += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // The socket's buffer is full. The rest stays queued, and the next poll asks for
        // writability.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        _CloseNow(conn); // EPIPE, ECONNRESET: the peer is gone
        return;
    }
    if (!conn.HasOutput()) {
        conn.out.clear();
        conn.outPos = 0;
    } else if (conn.outPos > conn.out.size() / 2) {
        // Sent bytes are cut off only once they make up more than half: of 1000 bytes with 600
        // sent, 400 move to the front. Cutting after each write would move a large queue again and
        // again.
        conn.out.erase(0, conn.outPos);
        conn.outPos = 0;
    }
}

void CFakeServer::_CloseNow(CConnection& conn)
{
    // Needs the lock. The entry stays in the map, so subscriptions and received bytes can still be
    // asked for; fd at -1 keeps a later call from closing a number the system may have given out
    // again.
    if (conn.fd >= 0)
        ::close(conn.fd);
    conn.fd = -1;
    conn.open = false;
    conn.out.clear();
    conn.outPos = 0;
}

// ---- packets ----------------------------------------------------------------------

void CFakeServer::_HandlePacket(int connection, std::string&& bytes, std::uint64_t readNumber)
{
    CFakePacket packet;
    // Fills the part of the packet that comes from the bytes. Parsing needs no shared state and
    // runs without the lock.
    static_cast<CInPacket&>(packet) = ParsePacket(bytes);
    packet.connection = connection;
    packet.readNumber = readNumber;
    bool open;
    bool loggedIn;
    {
        std::lock_guard<std::mutex> hold(mMutex);
        // Only this thread appends, so the index holds until the packet is recorded.
        packet.index = mRecord.size();
        const CConnection* conn = _Find(connection);
        // The state before handling: a request is judged by whether the login was finished when
        // its turn came.
        open = conn && conn->open;
        loggedIn = open && conn->loggedIn;
    }
    // Packets that cannot be parsed or come at the wrong moment get no answer, but they are still
    // recorded. That includes a second login on a connection already logged in.
    if (open && packet.parsed) {
        if (packet.type == kTypeAuthenticate) {
            if (!loggedIn)
                _HandleLogin(connection, packet);
        } else if (loggedIn && (packet.type == kTypeRequest || packet.type == kTypeCommand)) {
            // Before the login only the login is spoken.
            _HandleRequest(connection, packet);
        }
    }
    // Recorded after it was handled, so a test that sees the packet also sees
    // its effects (the login, a stored pref, a subscription, a queued reply).
    if (mConfig.record) {
        std::lock_guard<std::mutex> hold(mMutex);
        mRecord.push_back(_CopyOut(packet));
        mChanged.notify_all();
    }
}

void CFakeServer::_HandleLogin(int connection, const CFakePacket& packet)
{
    std::lock_guard<std::mutex> hold(mMutex);
    CConnection* conn = _Find(connection);
    if (!conn || !conn->open)
        return;
    const CXmlDict& data = packet.data.IsDict() ? packet.data.GetDict() : CXmlDict::GetEmptyDict();
    std::string reply;

    if (packet.name == "KnockKnock") {
        // Counts the open, logged-in connections and looks for the same client ID among them. An
        // empty ID never counts as taken, and this connection is not logged in, so it does not
        // count itself.
        const std::string clientId = Text(data.GetValue("ClientId"));
        int loggedIn = 0;
        bool idTaken = false;
        for (const auto& entry : mConnections) {
            const CConnection& other = *entry.second;
            if (!other.open || !other.loggedIn)
                continue;
            ++loggedIn;
            idTaken = idTaken || (!clientId.empty() && other.clientId == clientId);
        }
        // The first test that fails decides the answer. With "maxClients" at 2 and two clients
        // logged in, a third hears "ClientsMaxed" even when its ID is also taken.
        if (!mConfig.refuseLogin.empty())
            reply = mConfig.refuseLogin;
        else if (mConfig.requiredClientType != 0
            && data.Get("ClientType").GetLong() != mConfig.requiredClientType)
            reply = "BadClientType";
        else if (mConfig.checkProcessUser
            && !SameSecret(Text(data.GetValue("ProcessUserID")), ComputeProcessUserId(::getuid())))
            reply = "UserMismatch";
        else if (mConfig.maxClients > 0 && loggedIn >= mConfig.maxClients)
            reply = "ClientsMaxed";
        else if (idTaken)
            reply = "ClientIdNotUnique";
        else if (!mConfig.password.empty())
            reply = "NeedPassword";
        else
            reply = "Success";
        // Kept even when the login is refused; the search above compares only with connections
        // that are logged in.
        conn->clientId = clientId;
    } else if (packet.name == "AttemptAuthentication") {
        const std::string userName = Text(data.GetValue("UserName"));
        // An empty configured user name accepts any name. The hash must match the challenge sent
        // on this connection, so an attempt before "KnockKnock" fails, as does one when no
        // password is configured.
        const bool userOk = mConfig.userName.empty() || userName == mConfig.userName;
        const bool hashOk = !conn->challenge.empty() && !mConfig.password.empty()
            && SameSecret(Text(data.GetValue("PasswordHash")),
                ComputePasswordHash(userName, mConfig.password, conn->challenge));
        reply = userOk && hashOk ? "Success" : "PasswordFailed";
    } else {
        return; // not a login message
    }

    COutPacket out;
    out.type = kTypeAuthenticate;
    out.name = reply;
    // After a wrong password the connection stays open and the challenge stays as it was, so the
    // client may try again on it.
    const bool refused = reply != "Success" && reply != "NeedPassword" && reply != "PasswordFailed";
    if (reply == "Success") {
        conn->loggedIn = true;
        conn->challenge.clear();
        CXmlDict info("Data");
        info["ServerVersionString"].SetString(mConfig.serverVersion);
        info["ServerApiVersionString"].SetString(mConfig.apiVersion);
        info["ServerProtocolCount"].SetLong(mConfig.protocolCount);
        info["VersionUpdateAvailable"].SetString(mConfig.versionUpdateAvailable);
        out.data = CXmlContainer(info);
    } else if (reply == "NeedPassword") {
        // Made anew at each "KnockKnock", so a hash computed for an earlier challenge no longer
        // fits.
        conn->challenge = MakeChallenge();
        out.data = CXmlContainer(kXmlString, "Data", conn->challenge);
    }
    // Must come before closeAfterFlush is set, because _Queue takes nothing more for a connection
    // that is closing.
    _Queue(connection, FormatPacket(out));
    // The refusal itself goes out first.
    if (refused && mConfig.closeAfterRefusal)
        conn->closeAfterFlush = true;
    mChanged.notify_all();
}

void CFakeServer::_HandleRequest(int connection, const CFakePacket& packet)
{
    // A command that is not blocking gets no response. Scripted replies are passed over for it,
    // and it goes straight to its handler.
    const bool needsReply = packet.type == kTypeRequest || packet.blocking;
    std::optional<CFakeReply> reply;
    TFakeHandler handler;
    {
        std::lock_guard<std::mutex> hold(mMutex);
        if (needsReply) {
            // Replies scripted for one use come first, in the order they were added; then the
            // standing scripted reply; and last the handler.
            auto once = mScriptOnce.find(packet.name);
            if (once != mScriptOnce.end() && !once->second.empty()) {
                reply = once->second.front();
                once->second.pop_front();
            } else if (auto scripted = mScript.find(packet.name); scripted != mScript.end()) {
                reply = scripted->second;
            }
        }
        if (!reply) {
            auto found = mHandlers.find(packet.name);
            // Copied, so the call below runs without the lock. Built-in handlers take the mutex
            // themselves and would otherwise block for ever, and SetHandler may replace the entry
            // during the call.
            if (found != mHandlers.end())
                handler = found->second;
        }
    }
    if (!reply && handler) {
        // An exception leaving this thread would end the process. A CCError keeps its own kind in
        // the error reply; other standard exceptions are reported as internal errors.
        try {
            reply = handler(packet);
        } catch (const CCError& error) {
            reply = CFakeReply::Error(Text(error.GetKind()), Text(error.GetMessage()));
        } catch (const std::exception& error) {
            reply = CFakeReply::Error(kInternalError, error.what());
        }
    }
    if (!reply) {
        reply = CFakeReply::Error(
            kHandlerError, (packet.type == kTypeRequest ? "no handler for request " : "no handler for command ") + packet.name);
        std::lock_guard<std::mutex> hold(mMutex);
        mUnhandled.push_back(packet.name);
    }
    // No response goes out on this path, but what the handler changed is still announced by its
    // broadcasts.
    if (!needsReply || reply->GetKind() == CFakeReply::kNone) {
        std::string failure;
        if (!needsReply && reply->GetKind() == CFakeReply::kError) {
            // Nobody waits for the answer: the failure goes to the event log,
            // as the server reports what a command could not do.
            COutPacket log;
            log.type = kTypeBroadcast;
            log.name = "LogStream";
            log.data = CXmlContainer(MakeErrorLogEntry(
                packet.name + " failed (" + reply->mErrorType + "): " + reply->mErrorDescription));
            failure = FormatPacket(log);
        }
        std::lock_guard<std::mutex> hold(mMutex);
        // The broadcasts go first, then the log entry about the failure.
        _QueueFollowUps(*reply);
        if (!failure.empty())
            _Queue(kAllLoggedIn, failure);
        return;
    }

    COutPacket out;
    out.type = kTypeResponse;
    out.name = packet.name;
    std::string bytes;
    if (reply->GetKind() == CFakeReply::kError) {
        out.isError = true;
        out.errorType = reply->mErrorType;
        out.errorDescription = reply->mErrorDescription;
        bytes = FormatPacket(out);
    } else if (packet.type != kTypeRequest) {
        // A blocking command is told only that its handler has finished.
        bytes = FormatPacket(out);
    } else {
        // The payload was made into text when the reply was built, so it is put in as it stands
        // and no database node is touched here.
        bytes = FormatPacket(out, reply->GetPayloadText());
    }
    std::lock_guard<std::mutex> hold(mMutex);
    // No wake is needed for the delayed case: this runs on the I/O thread, which works out its
    // sleep from mTimed again before the next poll.
    if (reply->GetDelay().count() > 0)
        mTimed.push_back({ Clock::now() + reply->GetDelay(), connection, std::move(bytes) });
    else
        _Queue(connection, bytes);
    _QueueFollowUps(*reply);
}

void CFakeServer::_QueueFollowUps(const CFakeReply& reply)
{
    // Timed sends go out in the order they were queued, so a delayed reply
    // still leads its broadcasts.
    for (const std::string& bytes : reply.mFollowUps) {
        // Each due time is read from the clock after the reply's own, so it is not earlier than
        // that.
        if (reply.GetDelay().count() > 0)
            mTimed.push_back({ Clock::now() + reply.GetDelay(), kAllLoggedIn, bytes });
        else
            _Queue(kAllLoggedIn, bytes);
    }
}

// ---- built-in handlers ------------------------------------------------------------

void CFakeServer::_RegisterBuiltIns()
{
    // Fills the handler table. A later entry replaces an earlier one of the same name, so the
    // blocks below run from the general to the special, and moving one can change which handler
    // answers.
    std::size_t count;
    const CListInfo* lists = GetListInfos(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!lists[i].fullLoad)
            continue;
        // Copied into the handler, which looks the list up anew at each call and so sees later
        // changes.
        const std::string word = lists[i].listWord;
        mHandlers[lists[i].fullLoad] = [this, word](const CFakePacket&) {
            std::lock_guard<std::mutex> hold(mMutex);
            return CFakeReply::Data(CXmlContainer(mDatabase.GetList(word)));
        };
    }
    mHandlers["GetFolderList"] = [this](const CFakePacket& request) {
        const std::int64_t elemType
            = request.data.IsDict() ? request.data.GetDict().Get("ElemType").GetLong() : -1;
        // The request names an element type, not a list; a type without a folder list is refused.
        const CListInfo* info = FindFolderList(static_cast<int>(elemType));
        if (!info)
            return CFakeReply::Error(
                kLowLevelBadParameterError, "unknown element type " + std::to_string(elemType));
        std::lock_guard<std::mutex> hold(mMutex);
        return CFakeReply::Data(CXmlContainer(mDatabase.GetList(info->listWord)));
    };
    mHandlers["GetPref"] = [this](const CFakePacket& request) {
        const CCString key = request.data.GetValue();
        // Locked before the answer exists: it shares the stored node.
        std::lock_guard<std::mutex> hold(mMutex);
        CXmlDict answer("Data");
        const CXmlDict& prefs = mDatabase.GetPrefs();
        // An unknown key gives an empty dictionary, not an error. The name is checked first
        // because it becomes the name of an entry in the answer.
        if (key.IsValidXmlName() && prefs.HasKey(key))
            answer[key] = prefs.Get(key);
        return CFakeReply::Data(CXmlContainer(answer));
    };
    mHandlers["SetPref"] = [this](const CFakePacket& request) {
        if (!request.data.IsDict())
            return CFakeReply::Error(kLowLevelBadParameterError, "SetPref needs a dictionary");
        std::lock_guard<std::mutex> hold(mMutex);
        // Entries not named in the request keep their values. Each stored value is cut loose from
        // the packet, which lives on outside the lock and shares nodes without locked use counts.
        for (const auto& entry : request.data.GetDict()) {
            CXmlContainer& stored = mDatabase.GetPrefs()[entry.first];
            stored = entry.second;
            stored.DetachDeep(true);
        }
        return CFakeReply::Empty();
    };
    mHandlers["CallPrefChangeHandlers"] = [](const CFakePacket&) { return CFakeReply::Empty(); };
    mHandlers["GetDatabaseName"] = [this](const CFakePacket&) {
        std::lock_guard<std::mutex> hold(mMutex);
        return CFakeReply::String(mDatabase.GetName());
    };
    mHandlers["GetDatabaseFilePath"] = [this](const CFakePacket&) {
        std::lock_guard<std::mutex> hold(mMutex);
        return CFakeReply::String(mDatabase.GetFilePath());
    };
    mHandlers["GetControllerGroupNameForDeviceGroupNum"] = [this](const CFakePacket& request) {
        const CXmlDict& ref = request.data.IsDict() ? request.data.GetDict() : CXmlDict::GetEmptyDict();
        // Scene names are kept for one interface only. Another name, or a group number without a
        // scene name, gets an empty text.
        if (ref.GetValue("Name") != "PowerLinc Interface")
            return CFakeReply::Empty();
        std::lock_guard<std::mutex> hold(mMutex);
        const auto& names = mDatabase.GetSceneNames();
        const auto found = names.find(static_cast<int>(ref.Get("GroupNum").GetLong()));
        return found == names.end() ? CFakeReply::Empty() : CFakeReply::String(found->second);
    };
    mHandlers["SubscribeToServerBroadcasts"] = [this](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mMutex);
        CConnection* conn = _Find(request.connection);
        if (conn && request.data.IsVector()) {
            for (const auto& item : request.data.GetVector()) {
                const std::string name = Text(item.GetValue());
                // A name sent twice is kept once, at its first place. The list is there for tests
                // to read: _Queue does not consult it, so broadcasts reach each logged-in client
                // either way.
                if (std::find(conn->subscriptions.begin(), conn->subscriptions.end(), name)
                    == conn->subscriptions.end())
                    conn->subscriptions.push_back(name);
            }
        }
        mChanged.notify_all();
        return CFakeReply::Empty();
    };
    // The list protocol answers from the database; its broadcasts follow the reply.
    for (const std::string& name : CFakeListProtocol::GetMessageNames()) {
        mHandlers[name] = [this, name](const CFakePacket& request) {
            // Held while the reply and the broadcasts are formatted: they share
            // nodes with the database.
            std::lock_guard<std::mutex> hold(mMutex);
            std::vector<CFakeBroadcast> broadcasts;
            // A copy, because the request is constant and the device times may have to be changed.
            CXmlContainer data = request.data;
            if (name == "AddDevice" && data.IsDict() && data.GetDict().Get("Device").IsDict()) {
                // Made now, whatever the client's copy said.
                CXmlDict& device = data.GetDict()["Device"].GetDict();
                const std::uint64_t now = CFakeSimulation::Now();
                device["LastChanged"].SetULong(now);
                device["LastStateChanged"].SetULong(now);
            }
            CFakeReply reply = CFakeReply::Data(CFakeListProtocol(mDatabase).Handle(name, data, broadcasts));
            for (const CFakeBroadcast& broadcast : broadcasts)
                reply = reply.ThenBroadcast(broadcast.name, broadcast.data);
            return reply;
        };
    }
    // The action group editor's requests, in front of the plain list protocol.
    InstallActionGroupHandlers(mHandlers, mDatabase, mMutex);
    InstallTriggerHandlers(mHandlers, mDatabase, mMutex);
    // The schedule editor's requests, in front of the plain list protocol.
    InstallScheduleHandlers(mHandlers, mDatabase, mMutex);
    // The interface settings windows' serial ports and driver check.
    InstallInterfaceHandlers(mHandlers);
    // The commands that act on the house, and the pushes of device settings
    // into their modules: answered empty, their broadcasts follow.
    const auto acting = [this](const std::string& name, auto handle) {
        // Wraps an action that only changes the database and lists its broadcasts. The name and
        // the action are held by value, as the handler outlives this function.
        mHandlers[name] = [this, name, handle](const CFakePacket& request) {
            std::lock_guard<std::mutex> hold(mMutex);
            std::vector<CFakeBroadcast> broadcasts;
            handle(name, request.data, broadcasts);
            CFakeReply reply = CFakeReply::Empty();
            for (const CFakeBroadcast& broadcast : broadcasts)
                reply = reply.ThenBroadcast(broadcast.name, broadcast.data);
            return reply;
        };
    };
    // The object is built anew for each request, so it carries nothing from one request to the
    // next; lasting changes go into the database.
    for (const std::string& name : CFakeCommands::GetMessageNames())
        acting(name, [this](const std::string& n, const CXmlContainer& data, std::vector<CFakeBroadcast>& out) {
            CFakeCommands(mDatabase).Handle(n, data, out);
        });
    for (const std::string& name : CFakeModulePushes::GetMessageNames())
        acting(name, [this](const std::string& n, const CXmlContainer& data, std::vector<CFakeBroadcast>& out) {
            CFakeModulePushes(mDatabase).Handle(n, data, out);
        });
    for (const std::string& name : CFakeRequests::GetMessageNames()) {
        mHandlers[name] = [this, name](const CFakePacket& request) {
            // Held while the reply is formatted: it shares nodes with the database.
            std::lock_guard<std::mutex> hold(mMutex);
            // The target goes along because some of these requests are addressed to a plugin and
            // answered from its data.
            return CFakeReply::Data(CFakeRequests(mDatabase).Handle(name, request.target, request.data));
        };
    }
    for (const std::string& name : CFakeDeviceEdits::GetMessageNames()) {
        mHandlers[name] = [this, name](const CFakePacket& request) {
            std::lock_guard<std::mutex> hold(mMutex);
            return CFakeReply::Data(CFakeDeviceEdits(mDatabase).Handle(name, request.data));
        };
    }
    for (const std::string& name : CFakeScripts::GetMessageNames())
        mHandlers[name] = [name](const CFakePacket& request) {
            // Needs no lock, as the answer depends on the request alone.
            return CFakeReply::Data(CXmlContainer(CFakeScripts::Handle(name, request.data)));
        };
    // The preferences and INSTEON debug windows' requests.
    InstallPreferenceHandlers(mHandlers, mDatabase, mMutex);
    // The control-page editor's requests; after the commands, whose preview
    // answer they replace.
    InstallPageHandlers(mHandlers, mDatabase, mMutex);
    // The INSTEON interface, in front of the plain requests.
    InstallInsteonHandlers(mHandlers, mDatabase, mMutex);
    // The plugin device dialogs the device dialog opens, in front of the plain plugin requests.
    InstallDeviceLauncherHandlers(mHandlers, mDatabase, mMutex);
    // Only marks the connection and wakes waiting tests; no request is held back until it has
    // come.
    mHandlers["ClientHandshakeComplete"] = [this](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mMutex);
        if (CConnection* conn = _Find(request.connection))
            conn->handshakeComplete = true;
        mChanged.notify_all();
        return CFakeReply::Empty();
    };
}

// ---- helpers under the lock ---------------------------------------------------------

CFakeServer::CConnection* CFakeServer::_Find(int connection)
{
    // kLatest means the connection accepted last, even if it has closed. The result is null for an
    // unknown ID, and before the first connection.
    if (connection == kLatest)
        connection = mLastConnection;
    auto it = mConnections.find(connection);
    return it == mConnections.end() ? nullptr : it->second.get();
}

const CFakeServer::CConnection* CFakeServer::_Find(int connection) const
{
    // Shares the lookup with the version above, which changes nothing in the object.
    return const_cast<CFakeServer*>(this)->_Find(connection);
}

// Needs the lock. Only appends to the connection's output; the I/O thread writes it. True means
// that at least one connection took the bytes, not that they were sent.
bool CFakeServer::_Queue(int connection, const std::string& bytes)
{
    bool queued = false;
    auto put = [&](CConnection& conn) {
        // Closed or closing connections take nothing, so nothing can follow a last message such as
        // a login refusal.
        if (!conn.open || conn.closeAfterFlush)
            return;
        conn.out += bytes;
        conn.lastQueued = Clock::now();
        queued = true;
    };
    if (connection == kAllLoggedIn) {
        for (auto& entry : mConnections)
            if (entry.second->loggedIn)
                put(*entry.second);
    } else if (CConnection* conn = _Find(connection)) {
        put(*conn);
    }
    // Needed when a test thread queues: the I/O thread may be asleep without watching this socket
    // for writing.
    if (queued)
        _Wake();
    return queued;
}

std::string CFakeServer::_ServerInfo() const
{
    // Ready payload text for the heartbeat, with the same version entries the client got at login.
    CXmlDict info("Data");
    info["ServerVersionString"].SetString(mConfig.serverVersion);
    info["ServerApiVersionString"].SetString(mConfig.apiVersion);
    info["ServerProtocolCount"].SetLong(mConfig.protocolCount);
    return FormatPayload(CXmlContainer(info));
}

CFakePacket CFakeServer::_CopyOut(const CFakePacket& packet) const
{
    // Copies share XML nodes whose use counts are not locked; a forced deep
    // detach leaves nothing shared between the record and the caller.
    CFakePacket copy(packet);
    copy.data.DetachDeep(true);
    return copy;
}

// ---- scripting ------------------------------------------------------------------------

void CFakeServer::ScriptReply(const std::string& name, const CFakeReply& reply)
{
    std::lock_guard<std::mutex> hold(mMutex);
    // Answers each later request of this name until it is replaced or cleared. It replaces an
    // earlier standing reply but leaves the one-time replies waiting.
    mScript[name] = reply;
}

void CFakeServer::ScriptReplyOnce(const std::string& name, const CFakeReply& reply)
{
    std::lock_guard<std::mutex> hold(mMutex);
    // Each call adds one reply. With A and B added here and C standing, four requests get A, B, C
    // and C.
    mScriptOnce[name].push_back(reply);
}

void CFakeServer::ClearScript(const std::string& name)
{
    std::lock_guard<std::mutex> hold(mMutex);
    // Removes the standing reply and any one-time replies not yet used, so the handler answers
    // again.
    mScript.erase(name);
    mScriptOnce.erase(name);
}

void CFakeServer::SetHandler(const std::string& name, TFakeHandler handler)
{
    std::lock_guard<std::mutex> hold(mMutex);
    // An empty handler removes the entry; later requests of that name are then refused and listed
    // as unhandled.
    if (handler)
        mHandlers[name] = std::move(handler);
    else
        mHandlers.erase(name);
}

TFakeHandler CFakeServer::GetHandler(const std::string& name) const
{
    // Returns a copy, so a test can wrap the present handler in its own and pass that to
    // SetHandler. An unknown name gives an empty function, which must not be called.
    std::lock_guard<std::mutex> hold(mMutex);
    const auto found = mHandlers.find(name);
    return found == mHandlers.end() ? TFakeHandler() : found->second;
}

// ---- sending --------------------------------------------------------------------------

bool CFakeServer::SendBroadcast(const std::string& name, const CXmlContainer& data, int connection)
{
    COutPacket packet;
    packet.type = kTypeBroadcast;
    packet.name = name;
    packet.data = data;
    return SendPacket(packet, connection);
}

bool CFakeServer::SendCommand(const std::string& name, const CXmlContainer& data, bool blocking,
    int connection, const std::string& source)
{
    COutPacket packet;
    packet.type = kTypeCommand;
    packet.name = name;
    // Asks the client for a response, which arrives as a packet of its own; CallBlockingCommand
    // waits for it.
    packet.blocking = blocking;
    packet.source = source;
    packet.data = data;
    return SendPacket(packet, connection);
}

std::optional<CFakePacket> CFakeServer::CallBlockingCommand(
    const std::string& name, const CXmlContainer& data, std::chrono::milliseconds timeout, int connection)
{
    std::unique_lock<std::mutex> hold(mMutex);
    const CConnection* conn = _Find(connection);
    if (!conn)
        return std::nullopt;
    // kLatest is settled into a fixed ID, so a client connecting in the meantime cannot change
    // which one is asked.
    const int id = conn->id;
    // Taken before sending, so a quick answer is not missed and the answer to an earlier call of
    // the same name is not mistaken for this one.
    const std::size_t mark = mRecord.size();
    // SendCommand takes the same mutex, so it has to be free here.
    hold.unlock();
    if (!SendCommand(name, data, true, id))
        return std::nullopt;
    hold.lock();
    std::optional<CFakePacket> found;
    // The answer is looked for in the record, so recording must be switched on. It is recognised
    // by connection, packet type and name.
    mChanged.wait_for(hold, timeout, [&] {
        for (std::size_t i = mark; i < mRecord.size(); ++i) {
            const CFakePacket& p = mRecord[i];
            if (p.connection == id && p.type == kTypeResponse && p.name == name) {
                found = _CopyOut(p);
                return true;
            }
        }
        return false;
    });
    return found;
}

bool CFakeServer::SendPacket(const COutPacket& packet, int connection)
{
    // Formatted on the caller's thread: the caller's tree never reaches ours.
    return SendRaw(FormatPacket(packet), connection);
}

bool CFakeServer::SendRaw(const std::string& bytes, int connection)
{
    std::lock_guard<std::mutex> hold(mMutex);
    // Returns once the bytes are queued; WaitUntilSent tells when they have left.
    return _Queue(connection, bytes);
}

bool CFakeServer::WaitUntilSent(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(mMutex);
    // Delayed sends count as unsent, and output of closed connections does not count. True means
    // the system has taken the bytes, not that the client has read them.
    return mChanged.wait_for(hold, timeout, [this] {
        if (!mTimed.empty())
            return false;
        for (const auto& entry : mConnections)
            if (entry.second->open && entry.second->HasOutput())
                return false;
        return true;
    });
}

// ---- heartbeat and busy -------------------------------------------------------------

void CFakeServer::StopHeartbeats()
{
    std::lock_guard<std::mutex> hold(mMutex);
    // No wake is needed: at worst the poll ends once at the old deadline, and the test after it
    // then finds heartbeats stopped.
    mHeartbeatsStopped = true;
}

void CFakeServer::StartHeartbeats()
{
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mHeartbeatsStopped = false;
    }
    // The present sleep was worked out without heartbeats and may last longer than the interval,
    // so the poll is started anew.
    _Wake();
}

void CFakeServer::SetHeartbeatInterval(std::chrono::milliseconds interval)
{
    {
        std::lock_guard<std::mutex> hold(mMutex);
        // Zero or less turns heartbeats off. The wake afterwards makes a shorter interval count at
        // once.
        mHeartbeatInterval = interval;
    }
    _Wake();
}

void CFakeServer::SetBusy(bool busy)
{
    CXmlDict status("Data");
    status["ServerBusy"].SetBool(busy);
    COutPacket packet;
    packet.type = kTypeBroadcast;
    packet.name = "ServerStatusChanged";
    packet.data = CXmlContainer(status);
    const std::string bytes = FormatPacket(packet);
    {
        std::lock_guard<std::mutex> hold(mMutex);
        // Heartbeats rest while the server is busy. The flag and the broadcast change under one
        // lock, so no heartbeat can slip in between them.
        mBusy = busy;
        _Queue(kAllLoggedIn, bytes);
    }
    _Wake();
}

// ---- connections --------------------------------------------------------------------

void CFakeServer::CloseConnection(int connection, bool flushFirst)
{
    std::lock_guard<std::mutex> hold(mMutex);
    CConnection* conn = _Find(connection);
    if (!conn || !conn->open)
        return;
    // Queued output goes out first; the I/O thread closes the connection after that. The call does
    // not wait for it, so use WaitForClose.
    if (flushFirst) {
        conn->closeAfterFlush = true;
        _Wake();
    } else {
        // The peer sees the end at once; the descriptor itself is closed by
        // the I/O thread, which may be polling it right now.
        ::shutdown(conn->fd, SHUT_RDWR);
        conn->open = false;
        conn->out.clear();
        conn->outPos = 0;
        _Wake();
    }
}

int CFakeServer::GetConnectionCount() const
{
    std::lock_guard<std::mutex> hold(mMutex);
    // Counts the connections ever accepted, closed ones included.
    return mLastConnection;
}

bool CFakeServer::IsOpen(int connection) const
{
    std::lock_guard<std::mutex> hold(mMutex);
    const CConnection* conn = _Find(connection);
    return conn && conn->open;
}

bool CFakeServer::IsLoggedIn(int connection) const
{
    std::lock_guard<std::mutex> hold(mMutex);
    const CConnection* conn = _Find(connection);
    return conn && conn->open && conn->loggedIn;
}

int CFakeServer::WaitForConnection(std::chrono::milliseconds timeout, int count)
{
    std::unique_lock<std::mutex> hold(mMutex);
    // With count 2 this returns 2 once a second client has connected, which is also that client's
    // ID. A timeout gives 0.
    if (!mChanged.wait_for(hold, timeout, [&] { return mLastConnection >= count; }))
        return 0;
    return count;
}

bool CFakeServer::WaitForLogin(std::chrono::milliseconds timeout, int connection)
{
    std::unique_lock<std::mutex> hold(mMutex);
    // The lookup is repeated at each check, so with kLatest a client that connects during the wait
    // is the one looked at.
    return mChanged.wait_for(hold, timeout, [&] {
        const CConnection* conn = _Find(connection);
        return conn && conn->open && conn->loggedIn;
    });
}

bool CFakeServer::WaitForClose(std::chrono::milliseconds timeout, int connection)
{
    std::unique_lock<std::mutex> hold(mMutex);
    return mChanged.wait_for(hold, timeout, [&] {
        const CConnection* conn = _Find(connection);
        // An ID not yet known is not taken as closed; the wait goes on until that connection has
        // come and gone, or time runs out.
        return conn && !conn->open;
    });
}

std::vector<std::string> CFakeServer::GetSubscriptions(int connection) const
{
    std::lock_guard<std::mutex> hold(mMutex);
    const CConnection* conn = _Find(connection);
    // Names stay readable after the connection has closed.
    return conn ? conn->subscriptions : std::vector<std::string>();
}

bool CFakeServer::IsHandshakeComplete(int connection) const
{
    std::lock_guard<std::mutex> hold(mMutex);
    const CConnection* conn = _Find(connection);
    // Stays true after the connection closes, unlike IsLoggedIn.
    return conn && conn->handshakeComplete;
}

std::string CFakeServer::GetReceivedBytes(int connection) const
{
    std::lock_guard<std::mutex> hold(mMutex);
    const CConnection* conn = _Find(connection);
    // Empty when recording is off, since _Read keeps the raw bytes only for the record.
    return conn ? conn->received : std::string();
}

// ---- the record -------------------------------------------------------------------------

std::size_t CFakeServer::GetPacketCount() const
{
    std::lock_guard<std::mutex> hold(mMutex);
    // Taken before an action, the count can serve as fromIndex of WaitForPacket, which then finds
    // only packets that came later.
    return mRecord.size();
}

std::vector<CFakePacket> CFakeServer::GetPackets() const
{
    std::lock_guard<std::mutex> hold(mMutex);
    std::vector<CFakePacket> out;
    out.reserve(mRecord.size());
    for (const auto& packet : mRecord)
        out.push_back(_CopyOut(packet));
    return out;
}

std::vector<CFakePacket> CFakeServer::GetPackets(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(mMutex);
    std::vector<CFakePacket> out;
    for (const auto& packet : mRecord)
        if (packet.name == name)
            out.push_back(_CopyOut(packet));
    return out;
}

std::vector<std::string> CFakeServer::GetUnhandledRequests() const
{
    std::lock_guard<std::mutex> hold(mMutex);
    // Holds one entry for each packet nobody handled, so a name can stand in it several times.
    return mUnhandled;
}

std::size_t CFakeServer::CountPackets(const std::string& name) const
{
    std::lock_guard<std::mutex> hold(mMutex);
    return static_cast<std::size_t>(
        std::count_if(mRecord.begin(), mRecord.end(), [&](const CFakePacket& p) { return p.name == name; }));
}

std::optional<CFakePacket> CFakeServer::WaitForPacket(
    const std::string& name, std::chrono::milliseconds timeout, std::size_t fromIndex)
{
    // Packets already recorded from fromIndex on match at once. To find the next one of the same
    // name, pass the found index plus one: after index 4, pass 5. On timeout the result is empty.
    std::unique_lock<std::mutex> hold(mMutex);
    std::optional<CFakePacket> found;
    mChanged.wait_for(hold, timeout, [&] {
        for (std::size_t i = fromIndex; i < mRecord.size(); ++i) {
            if (mRecord[i].name == name) {
                found = _CopyOut(mRecord[i]);
                return true;
            }
        }
        // Only the new packets need looking at next time.
        fromIndex = std::max(fromIndex, mRecord.size());
        return false;
    });
    return found;
}

bool CFakeServer::WaitForPacketCount(
    const std::string& name, std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> hold(mMutex);
    // Counts from the start of the record, so packets from before the call are included; more than
    // count is also accepted.
    return mChanged.wait_for(hold, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(
                   mRecord.begin(), mRecord.end(), [&](const CFakePacket& p) { return p.name == name; }))
            >= count;
    });
}

// ---- the database -----------------------------------------------------------------------

// The setters lock before making their copies: a copy shares its nodes with
// the stored value until it is destroyed, and use counts are not locked.

void CFakeServer::SetList(const std::string& listWord, const CXmlVector& elements)
{
    std::lock_guard<std::mutex> hold(mMutex);
    CXmlVector& list = mDatabase.GetList(listWord);
    list = elements;
    // Stored lists are sent as they are for the full-load requests, so the list takes the name of
    // a reply payload.
    list.SetName("Data");
    list._DetachChildren(true);
}

void CFakeServer::AddElement(const std::string& listWord, const CXmlContainer& element)
{
    std::lock_guard<std::mutex> hold(mMutex);
    CXmlVector& list = mDatabase.GetList(listWord);
    list.Append(element);
    // Only the element just added can share nodes with the caller, so it alone is detached. No
    // broadcast is sent; clients see it when they next load the list.
    list[static_cast<std::int64_t>(list.GetSize()) - 1].DetachDeep(true);
}

CXmlVector CFakeServer::GetList(const std::string& listWord) const
{
    std::lock_guard<std::mutex> hold(mMutex);
    CXmlVector copy(mDatabase.GetList(listWord));
    // Detached before the lock is released, so the caller can use and destroy the copy on its own
    // thread.
    copy._DetachChildren(true);
    return copy;
}

CXmlContainer CFakeServer::GetPref(const std::string& key) const
{
    std::lock_guard<std::mutex> hold(mMutex);
    const CXmlDict& prefs = mDatabase.GetPrefs();
    // Tested first, so asking for an unknown key gives an empty container and leaves the
    // preferences unchanged.
    if (!prefs.HasKey(key))
        return CXmlContainer();
    CXmlContainer copy(prefs.Get(key));
    copy.DetachDeep(true);
    return copy;
}

void CFakeServer::SetPref(const CXmlContainer& value)
{
    std::lock_guard<std::mutex> hold(mMutex);
    // The value's own name is the key; an existing preference of that name is replaced.
    CXmlContainer& stored = mDatabase.GetPrefs()[value.GetName()];
    stored = value;
    stored.DetachDeep(true);
}

void CFakeServer::SetDatabaseName(const std::string& name, const std::string& filePath)
{
    std::lock_guard<std::mutex> hold(mMutex);
    mDatabase.SetName(name);
    mDatabase.SetFilePath(filePath);
}

void CFakeServer::SetSceneName(int groupNum, const std::string& name)
{
    std::lock_guard<std::mutex> hold(mMutex);
    mDatabase.GetSceneNames()[groupNum] = name;
}

void CFakeServer::ReplaceElement(const std::string& listWord, const CXmlDict& element)
{
    const CListInfo* info = FindListByWord(listWord);
    // Thrown to the calling test before anything is changed or sent.
    if (!info)
        ThrowError(kLowLevelBadParameterError, CCString("unknown list word ") + CCString(listWord));
    CXmlDict request("Data");
    // The element's own "ID" selects the stored element to replace.
    request["ID"].SetULong(element.Get("ID").GetULong());
    request["SelectElem"].SetBool(false);
    CXmlDict copy(element);
    copy.SetName(info->tag);
    request.Add(copy);
    // The broadcasts share nodes with the database until they are formatted.
    std::lock_guard<std::mutex> hold(mMutex);
    std::vector<CFakeBroadcast> broadcasts;
    // Goes straight to the list protocol, so clients get the broadcasts of a normal replace. The
    // registered handlers are passed by, and with them what they add, such as a schedule's next
    // firing time.
    CFakeListProtocol(mDatabase).Handle("Replace" + listWord, CXmlContainer(request), broadcasts);
    for (const CFakeBroadcast& broadcast : broadcasts) {
        COutPacket packet;
        packet.type = kTypeBroadcast;
        packet.name = broadcast.name;
        packet.data = broadcast.data;
        _Queue(kAllLoggedIn, FormatPacket(packet));
    }
}

} // namespace fakeserver
