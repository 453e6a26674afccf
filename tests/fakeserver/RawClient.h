#pragma once

// A client of the test server that speaks only bytes, and the packet texts
// the protocol prescribes, for the server's own tests.

#include "tests/fakeserver/FakeWire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rawtest {

using namespace std::chrono_literals;

// A client that speaks only bytes.
class RawClient
{
public:
    explicit RawClient(std::uint16_t port, const char* address = "127.0.0.1")
    {
        mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in peer {};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &peer.sin_addr);
        mConnected = ::connect(mFd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    ~RawClient()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    bool IsConnected() const { return mConnected; }

    void Send(const std::string& bytes)
    {
        ASSERT_EQ(::send(mFd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // The next packet with its one terminating zero byte, or "" when none
    // came in time (or the server closed).
    std::string ReadPacket(std::chrono::milliseconds timeout = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::size_t end = mBuffer.find('\0');
            if (end != std::string::npos) {
                std::string packet = mBuffer.substr(0, end + 1);
                mBuffer.erase(0, end + 1);
                return packet;
            }
            if (!Fill(deadline))
                return std::string();
        }
    }

    // True when the server closes the connection in time (reading what
    // still comes before the end).
    bool SeesEnd(std::chrono::milliseconds timeout = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Fill(deadline)) { }
        return mEnded;
    }

    // True when nothing at all arrives for the time given.
    bool StaysQuiet(std::chrono::milliseconds time)
    {
        const std::size_t before = mBuffer.size();
        Fill(std::chrono::steady_clock::now() + time);
        return mBuffer.size() == before && !mEnded;
    }

private:
    bool Fill(std::chrono::steady_clock::time_point deadline)
    {
        if (mEnded)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd { mFd, POLLIN, 0 };
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[65536];
        const ssize_t got = ::recv(mFd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            mEnded = true;
            return false;
        }
        mBuffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int mFd = -1;
    bool mConnected = false;
    bool mEnded = false;
    std::string mBuffer;
};

// A client packet as the client writes it: Type, Target "Server", Name, Data.
inline std::string ClientPacket(const std::string& type, const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">" + type
        + "</Type><Target type=\"string\">Server</Target>" + "<Name type=\"string\">" + name + "</Name>"
        + data + "</Packet>" + std::string(1, '\0');
}

// A client packet sent as a command whose sender gets the server's answer
// (BlockUntilComplete after the Type).
inline std::string WaitingCommand(std::string packet)
{
    const std::string afterType = "</Type>";
    packet.insert(packet.find(afterType) + afterType.size(),
        "<BlockUntilComplete type=\"bool\">true</BlockUntilComplete>");
    return packet;
}

// A server packet as the test server writes it, terminator included.
inline std::string ServerPacket(const std::string& type, const std::string& name, const std::string& data,
    const std::string& extra = std::string())
{
    return "<Packet type=\"dict\"><Type type=\"string\">" + type + "</Type>" + extra
        + "<Target type=\"string\">Client</Target><Name type=\"string\">" + name + "</Name>" + data
        + "</Packet>" + std::string(1, '\0');
}

inline const std::string kEmptyData = "<Data type=\"string\"></Data>";

inline std::string Knock(const std::string& clientId = "", int clientType = 6512,
    const std::string& userId = fakeserver::ComputeProcessUserId(::getuid()))
{
    return ClientPacket("Authenticate", "KnockKnock",
        "<Data type=\"dict\"><ClientId type=\"string\">" + clientId
            + "</ClientId><ClientName type=\"string\">Orvane Cocoa</ClientName><ClientType type=\"integer\">"
            + std::to_string(clientType) + "</ClientType><ProcessUserID type=\"string\">" + userId
            + "</ProcessUserID><ScriptFilePath type=\"string\"></ScriptFilePath></Data>");
}

inline std::string Success(int protocolCount = 40, const std::string& update = "")
{
    return ServerPacket("Authenticate", "Success",
        "<Data type=\"dict\"><ServerApiVersionString type=\"string\">2.0</ServerApiVersionString>"
        "<ServerProtocolCount type=\"integer\">"
            + std::to_string(protocolCount)
            + "</ServerProtocolCount><ServerVersionString type=\"string\">7.2.0</ServerVersionString>"
              "<VersionUpdateAvailable type=\"string\">"
            + update + "</VersionUpdateAvailable></Data>");
}

inline std::string Request(const std::string& name, const std::string& data = kEmptyData)
{
    return ClientPacket("Request", name, data);
}

// Logs a raw client in without a password.
inline void LogIn(RawClient& client)
{
    client.Send(Knock());
    ASSERT_EQ(client.ReadPacket(), Success());
}

} // namespace rawtest
