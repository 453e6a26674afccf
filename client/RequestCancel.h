#pragma once

// Why the connection's manager gives up the requests that wait for an answer
// ("ServerRequestError"): cancelled (the manager ends, the application
// quits, the output queue overflowed), their connection went, or the server
// stopped answering. Private to the manager's sources; others ask
// CClientMgr::IsConnectionLost.

inline constexpr char kRequestCanceledText[] = "server request canceled";
inline constexpr char kConnectionLostText[] = "the connection to the server was lost";
inline constexpr char kServerSilentText[] = "the server stopped responding";

// Why a request or command is refused before it leaves the client
// ("ServerCommunicationError"): no connection, or a silent server.
inline constexpr char kNotOpenText[] = "server connection not open";
inline constexpr char kNotAnsweringText[] = "server not answering";

// While one lives on a thread, what is given up there is told its reason.
class StCancelReason
{
public:
    explicit StCancelReason(const char* reason)
        : mPrevious(sReason)
    {
        sReason = reason;
    }
    ~StCancelReason() { sReason = mPrevious; }
    StCancelReason(const StCancelReason&) = delete;
    StCancelReason& operator=(const StCancelReason&) = delete;

    static const char* Current() { return sReason; }

private:
    static inline thread_local const char* sReason = kRequestCanceledText;
    const char* mPrevious;
};
