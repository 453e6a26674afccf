#pragma once

// The waited commit of the server preferences windows (the preferences
// window, the interface settings, option and upload dialogs): the commands
// (or requests, each with its own time limit) go out in order, each waiting
// for the server's answer without the window waiting. The next goes when the
// server has run the one before; the first refusal drops the rest and tells
// the window, which stays open with the server's message. Nothing is told
// once the owner is gone.
//
// Main thread only.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CCError;
class CWindowController;
class QObject;

class CWaitedCommandQueue
{
public:
    // How long a blocking command waits for the server's answer, unless told.
    static constexpr std::uint32_t kCommandTimeoutSec = 10;

    struct SCommand
    {
        CCString command;
        CXmlContainer data;
        // What the window takes as written once the server ran it; may be empty.
        std::function<void()> written;
        // A request (its answer is a reply) rather than a blocking command.
        bool request = false;
        std::uint32_t timeoutSec = kCommandTimeoutSec;
    };
    // After the last command with null, or at the first refusal with its error.
    using TDone = std::function<void(const CCError* error)>;

    explicit CWaitedCommandQueue(QObject* owner);
    ~CWaitedCommandQueue();

    // Sends the commands in order; done runs on the main thread, later (never
    // inside Start), and only while the owner exists. A queue still running
    // ignores a second Start.
    void Start(std::vector<SCommand> commands, TDone done);
    bool IsRunning() const { return mRunning; }
    // Drops what was not sent yet; the answer of the one on its way is ignored.
    void Clear();

    // A blocking request with its own time limit.
    static SCommand Request(const CCString& name, const CXmlContainer& data, std::uint32_t timeoutSec);
    // "SetPref" of one preference, under the value's own name.
    static SCommand SetPref(const CXmlContainer& value, std::function<void()> written = {});
    static CXmlContainer StringPref(const char* key, const CCString& value);
    static CXmlContainer IntegerPref(const char* key, long value);
    static CXmlContainer BoolPref(const char* key, bool value);

    // The answer comes to a window that has gone, or whose connection went
    // (a refusal then only says so): it tells nothing more, since it closes
    // with its connection, which names it.
    static bool AnswerOutlivedWindow(const CWindowController& window, const CCError* error);

    // Tests shorten every time limit by this divisor (never below a second),
    // so a slow answer can be played without waiting for the real limits.
    static void SetTimeLimitDivisorForTests(std::uint32_t divisor);

private:
    void _SendNext();
    void _Finish(const CCError* error);

    QPointer<QObject> mOwner;
    std::vector<SCommand> mCommands;
    TDone mDone;
    bool mRunning = false;
    // Answers of an earlier round are told apart from the current one.
    std::shared_ptr<int> mRound = std::make_shared<int>(0);
};
