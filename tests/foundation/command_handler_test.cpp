/*
 * Exercises the registry that maps command names to handler functions, the object that answers a
 * request, and the free functions that register with the main thread. A handler belongs to an
 * owner, identified by address, and serving a command means locking its handler and then calling
 * it. The central rule is that once an owner's handlers have been removed, no call into it is
 * running or will start, so the owner may be destroyed. The threaded tests hold a handler in
 * mid-call and check who waits for whom.
 */
#include "foundation/CCError.h"
#include "foundation/CommandHandler.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/Xml.h"
#include "foundation/XmlPacket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Serves one command as the main-thread drain does.
void Serve(CCommandManager& manager, const CCString& name, const CXmlContainer& data = CXmlContainer(),
    bool fromLocalClient = true)
{
    // The locker lives until the call has returned. A failed look-up throws CCError to the caller,
    // and the handler is then not called.
    StCommandLocker locker(manager, name, fromLocalClient);
    locker.Call(data);
}

// Turns the outcome into a value: the CCError that was thrown, or one of kind kNoError with an
// empty message when the call went through. Other exception types pass on to the test.
CCError ServeError(CCommandManager& manager, const CCString& name, bool fromLocalClient = true)
{
    try {
        Serve(manager, name, CXmlContainer(), fromLocalClient);
    } catch (const CCError& e) {
        return e;
    }
    return CCError(kNoError, "", false);
}

// The handler holds a reference, so count must outlive each call. It is a plain int, fit for calls
// from one thread at a time.
TCommandFunction Counter(int& count)
{
    return [&count](const CCString&, const CXmlContainer&) { ++count; };
}

// A one-shot gate between two threads.
class Gate
{
public:
    // Once opened the gate stays open, so a thread that arrives late passes straight through.
    void Open()
    {
        std::lock_guard<std::mutex> hold(mLock);
        mOpen = true;
        mCond.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> hold(mLock);
        // The predicate covers both an Open that came before the wait and a spurious wake-up. The
        // result is false if the gate is still shut at the timeout, which keeps a failing test
        // from hanging for good.
        return mCond.wait_for(hold, timeout, [&] { return mOpen; });
    }

private:
    std::mutex mLock;
    std::condition_variable mCond;
    bool mOpen = false;
};

class CRecordingSink : public ILogSink
{
public:
    void Write(int, const CCString& line) override
    {
        std::lock_guard<std::mutex> hold(mLock);
        lines.push_back(line.GetStdString());
    }
    // Guards lines while writers may be active; the test reads lines without it, after the logging
    // has ended.
    std::mutex mLock;
    std::vector<std::string> lines;
};

// Just their addresses matter, as two distinct owner identities; the values are not used.
int gOwnerA, gOwnerB;

} // namespace

TEST(CommandManager, ASecondHandlerForANameReplacesTheFirst)
{
    CCommandManager manager;
    int first = 0, second = 0;
    manager.AddHandler("Cmd", &gOwnerA, Counter(first), false);
    manager.AddHandler("Cmd", &gOwnerB, Counter(second), false);
    Serve(manager, "Cmd");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // Replacing leaves one entry for the name, not two.
    EXPECT_EQ(manager.GetHandlerCount(), 1u);
    // The replaced owner no longer holds it.
    manager.RemoveHandlers(&gOwnerA);
    EXPECT_TRUE(manager.HasHandler("Cmd"));
}

TEST(CommandManager, HandlersGetTheirNameAndPayload)
{
    CCommandManager manager;
    std::string seenName, seenValue;
    manager.AddHandler(
        "Cmd", &gOwnerA,
        [&](const CCString& name, const CXmlContainer& data) {
            seenName = name.GetStdString();
            seenValue = data.GetValue().GetStdString();
        },
        false);
    Serve(manager, "Cmd", CXmlContainer(kXmlString, "Data", "payload"));
    EXPECT_EQ(seenName, "Cmd");
    EXPECT_EQ(seenValue, "payload");
}

TEST(CommandManager, RemovingByOwnerLeavesOtherOwnersAndNullRemovesAll)
{
    CCommandManager manager;
    int calls = 0;
    manager.AddHandler("A1", &gOwnerA, Counter(calls), false);
    manager.AddHandler("A2", &gOwnerA, Counter(calls), false);
    manager.AddHandler("B1", &gOwnerB, Counter(calls), false);
    manager.RemoveHandlers(&gOwnerA);
    EXPECT_FALSE(manager.HasHandler("A1"));
    EXPECT_FALSE(manager.HasHandler("A2"));
    EXPECT_TRUE(manager.HasHandler("B1"));
    // A null owner stands for everybody, so it also takes the handler that the removal for owner A
    // left in place.
    manager.RemoveHandlers(nullptr);
    EXPECT_EQ(manager.GetHandlerCount(), 0u);
}

TEST(CommandManager, LookupFailures)
{
    CCommandManager manager;
    int calls = 0;
    // The last argument restricts the handler to local clients.
    manager.AddHandler("Local", &gOwnerA, Counter(calls), true);

    const CCError missing = ServeError(manager, "Nope");
    EXPECT_EQ(missing.GetKind(), kHandlerError);
    EXPECT_EQ(missing.GetMessage(), "no command handler found for Nope");
    EXPECT_TRUE(missing.ShouldLog());

    const CCError logStream = ServeError(manager, "LogStream");
    EXPECT_EQ(logStream.GetMessage(), "no command handler found for LogStream");
    // A missing LogStream handler fails with the same message as any other name, but its error is
    // marked as not to be logged.
    EXPECT_FALSE(logStream.ShouldLog());

    const CCError remote = ServeError(manager, "Local", false);
    EXPECT_EQ(remote.GetKind(), kHandlerError);
    EXPECT_EQ(remote.GetMessage(), "command restricted to local clients");
    // The refusal comes before the handler runs, so the remote attempt has left the count at 0.
    EXPECT_EQ(calls, 0);
    Serve(manager, "Local", CXmlContainer(), true);
    EXPECT_EQ(calls, 1);

    // The refused look-up left the handler unlocked: another thread removes
    // it without waiting.
    auto removal = std::async(std::launch::async, [&] { manager.RemoveHandlers(&gOwnerA); });
    // A handler left locked would make the removal wait, and this check would then run into its 5
    // seconds.
    EXPECT_EQ(removal.wait_for(5s), std::future_status::ready);
}

TEST(CommandManager, DisableAllHandlers)
{
    CCommandManager manager;
    int calls = 0;
    manager.AddHandler("Cmd", &gOwnerA, Counter(calls), false);
    EXPECT_TRUE(manager.HandlersEnabled());
    manager.DisableAllHandlers();
    EXPECT_FALSE(manager.HandlersEnabled());
    EXPECT_EQ(manager.GetHandlerCount(), 0u);

    // Registering after the shutdown raises no error here, yet the new handler cannot be reached
    // either.
    manager.AddHandler("Late", &gOwnerA, Counter(calls), false);
    // The disabled state is reported ahead of the look-up, so a removed name, a late one and one
    // that was not registered all get the same message.
    for (const char* name : { "Cmd", "Late", "LogStream" }) {
        const CCError error = ServeError(manager, name);
        EXPECT_EQ(error.GetKind(), kHandlerError) << name;
        EXPECT_EQ(error.GetMessage(), "all command handlers are disabled") << name;
    }
    EXPECT_EQ(calls, 0);
}

TEST(CommandManager, HandlerRemovingItselfIsNeverCalledAgainAndMayLoseItsOwner)
{
    struct Owner
    {
        CCommandManager& manager;
        int calls = 0;
        explicit Owner(CCommandManager& m)
            : manager(m)
        {
            manager.AddHandler(
                "Quit", this,
                [this](const CCString&, const CXmlContainer&) {
                    ++calls;
                    // Called from the thread that is running this very handler, so it must not
                    // wait for that call to end, or it would wait for itself. It also drops
                    // "Other", whose owner is about to go.
                    manager.RemoveHandlers(this);
                    delete this; // the owner goes away inside its own call
                },
                false);
            manager.AddHandler(
                "Other", this, [](const CCString&, const CXmlContainer&) {}, false);
        }
    };
    CCommandManager manager;
    // No pointer is kept, because the owner deletes itself while serving "Quit".
    new Owner(manager);
    Serve(manager, "Quit");
    EXPECT_EQ(manager.GetHandlerCount(), 0u);
    // A later "Quit" finds nothing instead of calling into the dead owner.
    EXPECT_EQ(ServeError(manager, "Quit").GetMessage(), "no command handler found for Quit");
}

TEST(CommandManager, HandlerCannotReplaceItselfFromInsideItsCall)
{
    CCommandManager manager;
    int calls = 0, replacementCalls = 0;
    CCString refusal;
    manager.AddHandler(
        "Cmd", &gOwnerA,
        [&](const CCString&, const CXmlContainer&) {
            ++calls;
            // The refusal is caught inside the handler, so the call itself ends normally and Serve
            // does not throw.
            try {
                manager.AddHandler("Cmd", &gOwnerA, Counter(replacementCalls), false);
            } catch (const CCError& e) {
                refusal = e.GetMessage();
            }
            // Registering other names from inside a call is fine.
            manager.AddHandler("Else", &gOwnerB, Counter(replacementCalls), false);
        },
        false);
    Serve(manager, "Cmd");
    EXPECT_EQ(refusal, "attempt to remove command handler in use");
    // A second call reaches the original handler again: the refused replacement has left the
    // registration as it was.
    Serve(manager, "Cmd");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(replacementCalls, 0);
    EXPECT_TRUE(manager.HasHandler("Else"));
}

TEST(CommandManager, RemovalFromAnotherThreadWaitsForTheRunningCall)
{
    CCommandManager manager;
    // entered tells the test that the handler is running; release lets the handler finish. Between
    // the two, the call is known to be in progress.
    Gate entered, release;
    std::atomic<bool> callFinished { false };
    manager.AddHandler(
        "Slow", &gOwnerA,
        [&](const CCString&, const CXmlContainer&) {
            entered.Open();
            // Bounded, so the handler ends by itself even if the test returns early and never
            // opens the gate.
            release.WaitFor(10s);
            callFinished = true;
        },
        false);

    std::thread server([&] { Serve(manager, "Slow"); });
    ASSERT_TRUE(entered.WaitFor(5s));
    std::atomic<bool> removed { false };
    std::thread remover([&] {
        manager.RemoveHandlers(&gOwnerA);
        removed = true;
        // Once RemoveHandlers returned, the owner may die: the call is over.
        EXPECT_TRUE(callFinished.load());
    });
    // Gives the remover time to reach RemoveHandlers. If it got through without waiting for the
    // call, removed would be true by now.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(removed.load());
    // Meanwhile the registry stays usable.
    int calls = 0;
    manager.AddHandler("Fast", &gOwnerB, Counter(calls), false);
    // Served while one thread is inside "Slow" and another may be waiting to remove it, so neither
    // the running call nor that wait may keep the registry locked.
    Serve(manager, "Fast");
    EXPECT_EQ(calls, 1);

    // The handler must be released before the joins, since the remover returns only when the call
    // has ended.
    release.Open();
    server.join();
    remover.join();
    EXPECT_TRUE(removed.load());
    EXPECT_FALSE(manager.HasHandler("Slow"));
}

TEST(CommandManager, RemovingAnOwnerWaitsForItsHandlerEvenWhenReplacedMeanwhile)
{
    // Owner A's handler runs; B takes over the name; then A removes its
    // handlers before dying. A must still wait for its running call.
    CCommandManager manager;
    Gate entered, release;
    std::atomic<bool> callFinished { false };
    manager.AddHandler(
        "Cmd", &gOwnerA,
        [&](const CCString&, const CXmlContainer&) {
            entered.Open();
            release.WaitFor(10s);
            callFinished = true;
        },
        false);
    std::thread server([&] { Serve(manager, "Cmd"); });
    ASSERT_TRUE(entered.WaitFor(5s));

    int calls = 0;
    // This thread is joined only after the release, so the test holds whether the replacement goes
    // through at once or has to wait for the running call.
    std::thread replacer([&] { manager.AddHandler("Cmd", &gOwnerB, Counter(calls), false); });
    std::atomic<bool> removedA { false };
    std::thread removerA([&] {
        manager.RemoveHandlers(&gOwnerA);
        removedA = true;
        EXPECT_TRUE(callFinished.load());
    });
    std::this_thread::sleep_for(100ms);
    // Looking up owner A's current registrations would not be enough: after the replacement the
    // name belongs to B, while A's function is still running.
    EXPECT_FALSE(removedA.load());

    release.Open();
    server.join();
    replacer.join();
    removerA.join();
    // Whichever of the two threads got there first, B's handler must survive the removal for A and
    // receive this call.
    Serve(manager, "Cmd");
    EXPECT_EQ(calls, 1);
}

TEST(CommandManager, RunningHandlerThatRegistersWhileBeingRemovedDoesNotDeadlock)
{
    CCommandManager manager;
    Gate entered, removerStarted;
    manager.AddHandler(
        "Cmd", &gOwnerA,
        [&](const CCString&, const CXmlContainer&) {
            entered.Open();
            removerStarted.WaitFor(5s);
            // The aim is to have the remover waiting for this call while the call itself changes
            // the registry. A remover that held the registry lock as it waited would block the
            // next line, and neither thread could go on.
            std::this_thread::sleep_for(50ms); // let the remover reach its wait
            manager.AddHandler(
                "New", &gOwnerB, [](const CCString&, const CXmlContainer&) {}, false);
            manager.RemoveHandlers(&gOwnerB);
        },
        false);
    // A future can be waited on with a time limit, so a deadlock shows up as a failed check, where
    // a plain join would just block.
    auto server = std::async(std::launch::async, [&] { Serve(manager, "Cmd"); });
    ASSERT_TRUE(entered.WaitFor(5s));
    auto remover = std::async(std::launch::async, [&] {
        removerStarted.Open();
        manager.RemoveHandlers(&gOwnerA);
    });
    ASSERT_EQ(server.wait_for(10s), std::future_status::ready) << "deadlock";
    ASSERT_EQ(remover.wait_for(10s), std::future_status::ready) << "deadlock";
    // The handler took "New" out again itself, and the remover took "Cmd".
    EXPECT_EQ(manager.GetHandlerCount(), 0u);
}

TEST(CommandManager, NoCallReachesAnOwnerAfterItsHandlersWereRemoved)
{
    // Owners come and go on several threads while one thread serves their
    // commands; each owner checks at every call that it is still alive. With
    // shared names the owners also replace each other's handlers.
    for (bool sharedNames : { false, true }) {
        SCOPED_TRACE(sharedNames ? "shared names" : "own names");
        CCommandManager manager;
        std::atomic<bool> stop { false };
        std::atomic<int> callsOnDeadOwner { 0 };
        constexpr int kOwners = 3;

        std::thread server([&] {
            while (!stop.load()) {
                for (int n = 0; n < kOwners; ++n) {
                    try {
                        // Often there is no handler for the name at this moment; the resulting
                        // error is expected and swallowed.
                        Serve(manager, CCString("Cmd") + CCString(n));
                    } catch (const CCError&) {
                    }
                }
            }
        });
        std::vector<std::thread> owners;
        for (int t = 0; t < kOwners; ++t)
            owners.emplace_back([&, t] {
                for (int round = 0; round < 300; ++round) {
                    // The flag stands in for an owner object, and its address serves as the
                    // owner's identity. Each round makes a new one.
                    auto alive = std::make_unique<std::atomic<bool>>(true);
                    std::atomic<bool>* flag = alive.get();
                    const void* owner = flag;
                    // With shared names each thread moves through all three: thread 1 in round 4
                    // uses (1 + 4) % 3 = 2. Threads that drift apart in their rounds then meet on
                    // a name and replace each other's handlers. With own names, thread 1 stays on
                    // name 1.
                    const int name = sharedNames ? (t + round) % kOwners : t;
                    manager.AddHandler(
                        CCString("Cmd") + CCString(name), owner,
                        [&, flag](const CCString&, const CXmlContainer&) {
                            if (!flag->load())
                                ++callsOnDeadOwner;
                        },
                        false);
                    // Offers the serving thread a chance to call the handler before it is removed
                    // again.
                    std::this_thread::yield();
                    manager.RemoveHandlers(owner);
                    // Cleared only after RemoveHandlers has returned, so a call that finds false,
                    // or touches the freed flag, came after the removal.
                    flag->store(false);
                    alive.reset(); // the owner dies
                }
            });
        for (auto& thread : owners)
            thread.join();
        // The server is stopped after the owners have finished, so calls compete with removals to
        // the last round.
        stop = true;
        server.join();
        EXPECT_EQ(callsOnDeadOwner.load(), 0);
        EXPECT_EQ(manager.GetHandlerCount(), 0u);
    }
}

TEST(CommandManager, DestroyedWithHandlersStillRegisteredLogsEach)
{
    CRecordingSink sink;
    // Must be in place before the manager in the inner block is destroyed, because the destructor
    // writes the messages.
    StLogSinkOverride captured(&sink);
    {
        CCommandManager manager;
        int calls = 0;
        manager.AddHandler("A", &gOwnerA, Counter(calls), false);
        manager.AddHandler("B", &gOwnerA, Counter(calls), false);
    }
    // One line for each handler left over, two in all, with the same text and no handler name.
    EXPECT_EQ(
        sink.lines, (std::vector<std::string>(2, "command handler func mutex should already be deleted")));
}

TEST(HandlerCompleteData, AnswersOnceWithResultOrError)
{
    std::vector<CXmlPacket> answers;
    CHandlerCompleteData::TCompleteFunction record
        = [&](const CHandlerCompleteData& completion, const CXmlPacket& packet) {
              // The flag is already set when the function runs, so a nested attempt to complete
              // would be refused.
              EXPECT_TRUE(completion.IsCompleted());
              answers.push_back(packet);
          };

    CHandlerCompleteData empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetRequestNumber(), -1);
    try {
        // Without a completion function there is nobody to answer, and that is an error rather
        // than a silent no-op.
        empty.Complete(CXmlContainer());
        ADD_FAILURE() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetMessage(), "blocking command or request has null completion callback");
    }

    CHandlerCompleteData result(record, "GetThing", "client-7");
    EXPECT_EQ(result.GetSource(), "client-7");
    const CXmlContainer payload(kXmlString, "Answer", "42");
    result.Complete(payload);
    EXPECT_EQ(payload.GetName(), "Answer"); // the caller's container keeps its name
    try {
        // An error counts as an answer too, so it is refused after a result, and the function is
        // not called again.
        result.Complete(CCError(kGenericError, "late", true));
        ADD_FAILURE() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kHandlerError);
        EXPECT_EQ(e.GetMessage(), "handler completion callback already called");
    }
    // A copy carries the completed flag.
    CHandlerCompleteData copy = result;
    EXPECT_THROW(copy.Complete(payload), CCError);

    CHandlerCompleteData failure(record, "DoThing", "client-7");
    // A fresh object has its own completed flag; the finished one before it has no effect here.
    failure.Complete(CCError(kServerCommandError, "it broke", true));

    // Three attempts on completed or empty objects have added nothing: one answer for the result
    // and one for the failure.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].GetName(), "GetThing");
    // The payload was called "Answer"; in the packet it is named "Data", while the packet itself
    // bears the command's name.
    EXPECT_EQ(answers[0].GetData().GetName(), "Data");
    EXPECT_EQ(answers[0].GetData().GetValue(), "42");
    EXPECT_FALSE(answers[0].IsError());
    EXPECT_EQ(answers[1].GetName(), "DoThing");
    EXPECT_TRUE(answers[1].IsError());
    const CXmlDict& error = answers[1].GetData().GetDict();
    EXPECT_EQ(error.GetName(), "Error");
    // An error travels as exactly two entries, the kind spelled out as text and the message.
    EXPECT_EQ(error.GetSize(), 2u);
    EXPECT_EQ(error.GetValue("Type"), "ServerCommandError");
    EXPECT_EQ(error.GetValue("Description"), "it broke");
}

TEST(HandlerCompleteData, AThrowingCompletionFunctionIsStillCalledOnlyOnce)
{
    int called = 0;
    CHandlerCompleteData completion(
        [&](const CHandlerCompleteData&, const CXmlPacket&) {
            ++called;
            ThrowError(kGenericError, "send failed");
        },
        "Cmd", "client");
    EXPECT_THROW(completion.Complete(CXmlContainer()), CCError);
    // Both calls throw, but for different reasons: the first passes on the function's own error,
    // the second is refused because the attempt already counts as the answer. The counter
    // therefore stays at 1.
    EXPECT_THROW(completion.Complete(CXmlContainer()), CCError);
    EXPECT_EQ(called, 1);
}

TEST(XmlPacket, EmptyPayloadIsAnEmptyStringNamedData)
{
    const CXmlContainer& empty = GetEmptyPayload();
    EXPECT_EQ(empty.GetName(), "Data");
    EXPECT_EQ(empty.GetType(), kXmlString);
    EXPECT_EQ(empty.GetValue(), "");
}

namespace {

// Supplies the main thread that the free registration functions work with. Its timer and event
// hooks do nothing, since the test never runs a loop and serves commands directly.
class CTestMainThread : public CCMainThread
{
public:
    CTestMainThread()
        : CCMainThread(10000)
    {
    }
    void ProcessTimers(bool) override { }
    int64_t ProcessEvents(int) override { return 0; }
};

class CRecordingSubscriber : public IBroadcastSubscriber
{
public:
    void SubscribeToBroadcast(const CCString& name) override { names.push_back(name.GetStdString()); }
    std::vector<std::string> names;
};

} // namespace

TEST(RegisterCommandHandler, RegistersWithTheMainThreadAndSubscribes)
{
    // Must exist before the first registration: the free functions take no manager, and their
    // handlers end up in this object's.
    CTestMainThread mainThread;
    int calls = 0;
    // Without a subscriber, subscribing does nothing.
    RegisterCommandHandler("Quiet", &gOwnerA, Counter(calls));

    CRecordingSubscriber subscriber;
    // The previous subscriber is kept and put back below, so no pointer to this local object
    // remains after the test.
    IBroadcastSubscriber* previous = SetBroadcastSubscriber(&subscriber);
    // The last two arguments are the restriction to local clients and the wish to subscribe, so of
    // these two registrations only "Broadcast" reaches the subscriber.
    RegisterCommandHandler("Broadcast", &gOwnerA, Counter(calls), false, true);
    RegisterCommandHandler(CCString("Private"), &gOwnerB, Counter(calls), true, false);
    SetBroadcastSubscriber(previous);
    EXPECT_EQ(subscriber.names, std::vector<std::string> { "Broadcast" });

    CCommandManager& manager = mainThread.GetCommandManager();
    EXPECT_TRUE(manager.HasHandler("Quiet"));
    EXPECT_TRUE(manager.HasHandler("Broadcast"));
    EXPECT_EQ(ServeError(manager, "Private", false).GetMessage(), "command restricted to local clients");

    RemoveCommandHandlers(&gOwnerA);
    EXPECT_EQ(manager.GetHandlerCount(), 1u);
    EXPECT_TRUE(manager.HasHandler("Private"));
    // Leaves the manager empty before mainThread is destroyed; handlers still registered then
    // would each be logged.
    RemoveCommandHandlers(&gOwnerB);
}
