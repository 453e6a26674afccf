/*
 * Sends a list of server commands strictly one after another, each only once the one before it has
 * succeeded. Start takes the list and a completion callback; every good answer runs that command's
 * own callback and sends the next, while the first error drops the rest. Completion is reported
 * with the error, or with null when the list ran out. A shared round counter, raised by Start,
 * Clear and the finish, lets late answers recognise that they no longer count.
 */
#include "ui/devices/PreferencesDialogQueue.h"

#include "client/ClientMgr.h"
#include "client/PrefClient.h"
#include "client/ServerPacket.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "ui/kit/WindowController.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <optional>

namespace {

std::uint32_t sTimeLimitDivisor = 1;

} // namespace

void CWaitedCommandQueue::SetTimeLimitDivisorForTests(std::uint32_t divisor)
{
    // Zero becomes 1 because _SendNext divides by this value.
    sTimeLimitDivisor = divisor == 0 ? 1 : divisor;
}

// An error counts here only when the client is also disconnected; a refusal over a live connection
// still belongs to the window.
bool CWaitedCommandQueue::AnswerOutlivedWindow(const CWindowController& window, const CCError* error)
{
    return window.IsReleased() || !window.IsBoundConnectionCurrent() || (error && !CClientMgr::IsConnected(false));
}

CWaitedCommandQueue::SCommand CWaitedCommandQueue::Request(
    const CCString& name, const CXmlContainer& data, std::uint32_t timeoutSec)
{
    // No written callback is set, and _SendNext ignores the reply's content, so only success or
    // failure comes back.
    return SCommand { name, data, {}, true, timeoutSec };
}

CWaitedCommandQueue::CWaitedCommandQueue(QObject* owner)
    : mOwner(owner)
{
}

CWaitedCommandQueue::~CWaitedCommandQueue() = default;

CWaitedCommandQueue::SCommand CWaitedCommandQueue::SetPref(const CXmlContainer& value, std::function<void()> written)
{
    CXmlContainer data(kXmlDict, CCString("Data"));
    data.GetDict()[value.GetName()] = value;
    return SCommand { CCString(kSetPrefCommand), data, std::move(written) };
}

CXmlContainer CWaitedCommandQueue::StringPref(const char* key, const CCString& value)
{
    CXmlContainer item(kXmlString, CCString(key));
    item.SetString(value);
    return item;
}

CXmlContainer CWaitedCommandQueue::IntegerPref(const char* key, long value)
{
    CXmlContainer item(kXmlInteger, CCString(key));
    item.SetLong(value);
    return item;
}

CXmlContainer CWaitedCommandQueue::BoolPref(const char* key, bool value)
{
    CXmlContainer item(kXmlBool, CCString(key));
    item.SetBool(value, kXmlBoolTrueFalse);
    return item;
}

void CWaitedCommandQueue::Start(std::vector<SCommand> commands, TDone done)
{
    if (mRunning)
        return;
    mCommands = std::move(commands);
    mDone = std::move(done);
    mRunning = true;
    ++*mRound;
    _SendNext();
}

// Drops the list without calling the completion callback. A command already sent is not recalled;
// its answer is ignored because the round has moved on.
void CWaitedCommandQueue::Clear()
{
    mCommands.clear();
    mDone = nullptr;
    mRunning = false;
    ++*mRound;
}

void CWaitedCommandQueue::_SendNext()
{
    const std::weak_ptr<int> round = mRound;
    const int current = *mRound;
    QPointer<QObject> owner = mOwner;
    // Answers come later on the main thread; this queue may be gone by then.
    const auto stillOurs = [round, current, owner] {
        // The lock fails once the queue is destroyed, so this test must come before any use of the
        // captured this.
        const std::shared_ptr<int> now = round.lock();
        return owner && now && *now == current;
    };
    if (!mOwner)
        return;
    if (mCommands.empty()) {
        // Told on the next turn, as every answer is.
        QMetaObject::invokeMethod(
            mOwner.data(), [this, stillOurs] {
                if (stillOurs())
                    _Finish(nullptr);
            },
            Qt::QueuedConnection);
        return;
    }
    const SCommand& next = mCommands.front();
    // Whole-number division can reach 0, so a limit of 30 with divisor 100 is raised to 1 second.
    const std::uint32_t timeoutSec = std::max<std::uint32_t>(1, next.timeoutSec / sTimeLimitDivisor);
    const auto send
        = next.request ? &CClientMgr::SendTargetRequestAsync : &CClientMgr::SendTargetCommandAsync;
    try {
        send(kStrServerTarget, next.command, next.data, timeoutSec,
            [this, stillOurs](const CXmlContainer&, const CCError* error) {
                if (!stillOurs() || mCommands.empty())
                    return;
                // If the second of three commands fails, the first stays written and the third is
                // never sent.
                if (error) {
                    _Finish(error);
                    return;
                }
                if (mCommands.front().written)
                    mCommands.front().written();
                mCommands.erase(mCommands.begin());
                _SendNext();
            });
    } catch (const CCError& error) {
        // The error is captured by copy since the handler has ended by the time this runs.
        QMetaObject::invokeMethod(
            mOwner.data(), [this, stillOurs, error] {
                if (stillOurs())
                    _Finish(&error);
            },
            Qt::QueuedConnection);
    }
}

void CWaitedCommandQueue::_Finish(const CCError* error)
{
    mCommands.clear();
    mRunning = false;
    ++*mRound;
    // The state is reset and the callback moved out first, so the callback may call Start again.
    const TDone done = std::move(mDone);
    mDone = nullptr;
    if (done)
        done(error);
}
