/*
 * Exercises the hand-over of commands to the main thread: order, payload copies, batches, errors,
 * answers and shut-down, and also the timer and event hooks. A posted command waits in a queue
 * until the run loop turns, so the tests post first and then drive the loop with RunLoopUntil or
 * RunFor on the test thread, which is the main thread here. CTestMainThread records hook calls and
 * Answers collects what completions receive. The fixture builds a main thread object before each
 * test and destroys it afterwards, since only one may exist at a time.
 */
#include "foundation/CCError.h"
#include "foundation/CommandHandler.h"
#include "foundation/MainThread.h"
#include "foundation/RunLoop.h"
#include "foundation/Xml.h"
#include "foundation/XmlPacket.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

// Registered during static initialisation, so googletest sets the environment up before the first
// fixture builds a main thread object.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

namespace {

// Records the argument of each hook call and plays back scripted results. The fields have no lock:
// the hooks run on the thread that turns the loop, and the tests read them on that same thread.
class CTestMainThread : public CCMainThread
{
public:
    // The long default period keeps ticks out of the way; a test that wants them passes a short
    // one, such as 20.
    explicit CTestMainThread(uint64_t periodMs = 10000)
        : CCMainThread(periodMs)
    {
    }

    void ProcessTimers(bool first) override
    {
        // Recorded before onTimers runs, so that inside the callback timerCalls.size() already
        // counts the current call and is 1 during the first.
        timerCalls.push_back(first);
        if (onTimers)
            onTimers();
    }

    int64_t ProcessEvents(int arg) override
    {
        eventArgs.push_back(arg);
        // Zero ends the round, so without scripted results each round calls this hook once.
        if (eventResults.empty())
            return 0;
        const int64_t result = eventResults.front();
        eventResults.erase(eventResults.begin());
        return result;
    }

    using CCMainThread::MainProcessCommands;

    std::vector<bool> timerCalls;
    std::vector<int> eventArgs;
    std::vector<int64_t> eventResults;
    std::function<void()> onTimers;
};

// What a requester heard back, one entry per answer.
struct Answer
{
    std::string name, payloadName, type, description;
    std::thread::id thread;
};

// Completions may run on the main thread or on a refused caller's thread, so the list is locked.
// The completion keeps a pointer to this object, which must therefore outlive each command it was
// given to.
struct Answers
{
    std::mutex lock;
    std::vector<Answer> answers;

    CHandlerCompleteData Completion(const CCString& name = "Cmd")
    {
        return CHandlerCompleteData(
            [this](const CHandlerCompleteData&, const CXmlPacket& packet) {
                Answer answer;
                answer.name = packet.GetName().GetStdString();
                answer.payloadName = packet.GetData().GetName().GetStdString();
                // Only an error payload is read as a dictionary; after a success type and
                // description stay empty.
                if (packet.IsError()) {
                    answer.type = packet.GetData().GetDict().GetValue("Type").GetStdString();
                    answer.description = packet.GetData().GetDict().GetValue("Description").GetStdString();
                }
                // Taken inside the completion, so a test can tell an answer from the main thread
                // from one given on the caller's own thread.
                answer.thread = std::this_thread::get_id();
                std::lock_guard<std::mutex> hold(lock);
                answers.push_back(answer);
            },
            name, "client-1");
    }

    // Takes the lock because tests poll it while answers may still arrive. They read the list
    // itself without the lock only once the expected count is there.
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return answers.size();
    }
};

class MainThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { mainThread = std::make_unique<CTestMainThread>(); }
    // Runs after the test body has returned. Handlers and completions often capture the body's
    // locals by reference, so a test must drain its queue or reset mainThread itself before those
    // locals go.
    void TearDown() override { mainThread.reset(); }

    void Register(const char* name, TCommandFunction function, bool localOnly = false)
    {
        RegisterCommandHandler(name, this, std::move(function), localOnly, false);
    }

    std::unique_ptr<CTestMainThread> mainThread;
};

} // namespace

TEST_F(MainThreadTest, CommandsFromAWorkerRunOnTheMainThreadInOrder)
{
    // Neither local needs a lock: the handler that changes them runs on the test thread, while the
    // worker only posts.
    std::vector<std::string> ran;
    bool allOnMain = true;
    Register("Cmd", [&](const CCString& name, const CXmlContainer& data) {
        allOnMain = allOnMain && CCMainThread::IsMainThread();
        ran.push_back(data.GetValue().GetStdString());
    });
    std::thread worker([] {
        for (const char* text : { "one", "two", "three" })
            ExecuteCommandOnMainThread("Cmd", CXmlContainer(kXmlString, "Data", text), true);
    });
    // Joining first puts all three commands in the queue before the loop turns, so the order seen
    // is the order of the queue.
    worker.join();
    ASSERT_TRUE(RunLoopUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string> { "one", "two", "three" }));
    EXPECT_TRUE(allOnMain);
}

TEST_F(MainThreadTest, ManyPostersRunInOrderAndEachBlockingCommandIsAnsweredOnce)
{
    // Makes 6 * 200 = 1200 commands. Even sequence numbers are posted without a completion and odd
    // ones with one, so 600 answers are due.
    constexpr int kThreads = 6, kPerThread = 200;
    // Sized up front and filled only by the handler on the main thread, hence no lock. Each inner
    // list shows the order in which one poster's commands ran; the order between posters is left
    // open.
    std::vector<std::vector<int>> seen(kThreads);
    bool allOnMain = true;
    Register("Cmd", [&](const CCString&, const CXmlContainer& data) {
        allOnMain = allOnMain && CCMainThread::IsMainThread();
        const CXmlDict& dict = data.GetDict();
        seen[dict.GetValue("Thread").ToLong()].push_back(static_cast<int>(dict.GetValue("Seq").ToLong()));
    });

    // One requester per blocking command, keyed by its source.
    std::mutex answersLock;
    std::map<std::string, int> answerCount;
    std::atomic<int> blocking { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                CXmlDict dict("Data");
                dict["Thread"].SetLong(t);
                dict["Seq"].SetLong(i);
                const CXmlContainer data(dict);
                if (i % 2 == 0) {
                    ExecuteCommandOnMainThread("Cmd", data, true);
                    continue;
                }
                // Names the requester, for example "2/17" for the command with sequence number 17
                // of thread 2. The completion captures it by value, because this string ends with
                // the loop pass, possibly before the answer comes.
                const std::string source = std::to_string(t) + "/" + std::to_string(i);
                ++blocking;
                ExecuteCommandOnMainThread("Cmd", data, true,
                    CHandlerCompleteData(
                        [&, source](const CHandlerCompleteData&, const CXmlPacket& packet) {
                            std::lock_guard<std::mutex> hold(answersLock);
                            ++answerCount[source];
                            // A handler returns nothing, so success is answered with an empty
                            // string value named Data.
                            EXPECT_EQ(packet.GetData().GetName(), "Data");
                            EXPECT_EQ(packet.GetData().GetType(), kXmlString);
                            EXPECT_EQ(packet.GetData().GetValue(), "");
                        },
                        "Cmd", source.c_str()));
            }
        });
    // The main loop runs while the workers still post.
    auto total = [&] {
        size_t n = 0;
        for (const auto& s : seen)
            n += s.size();
        return n;
    };
    // The result is kept and checked only after the joins. A failed ASSERT returns from the test,
    // and destroying a std::thread that is still joinable would end the process.
    const bool allRan = RunLoopUntil([&] { return total() == size_t(kThreads * kPerThread); });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(allRan);
    EXPECT_TRUE(allOnMain);
    for (int t = 0; t < kThreads; ++t) {
        // Must be fatal, since the loop below indexes up to kPerThread.
        ASSERT_EQ(seen[t].size(), size_t(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
    std::lock_guard<std::mutex> hold(answersLock);
    // As many sources as blocking commands, with a count of 1 for each, means that none was missed
    // and none was answered twice.
    EXPECT_EQ(answerCount.size(), size_t(blocking.load()));
    for (const auto& entry : answerCount)
        EXPECT_EQ(entry.second, 1) << entry.first;
}

TEST_F(MainThreadTest, PayloadIsDetachedFromTheQueuingThread)
{
    // Use counts are not locked, so after queueing the caller and the main
    // thread must share no node at any depth.
    CXmlDict inner("Inner");
    inner["Leaf"].SetString("value");
    CXmlDict dict("Data");
    dict.Add(inner);
    const CXmlContainer original(dict);

    std::string seen;
    Register("Cmd", [&](const CCString&, const CXmlContainer& data) {
        seen = data.GetDict().Get("Inner").GetDict().GetValue("Leaf").GetStdString();
    });
    const CXmlContainer& innerOfOriginal = original.GetDict().Get("Inner");
    // The counts are taken before queueing, at two depths, because a copy of the top node alone
    // could still share the nodes below it.
    const uint64_t innerCountBefore = innerOfOriginal.GetUseCount();
    const uint64_t leafCountBefore = innerOfOriginal.GetDict().Get("Leaf").GetUseCount();
    // Queued but not yet run, as the loop has not turned. A node shared with the queue would show
    // a raised use count right here; after the run the reference might be gone and the check would
    // prove nothing.
    mainThread->ExecuteCommand("Cmd", original, true);
    EXPECT_EQ(original.GetUseCount(), 1u);
    EXPECT_EQ(innerOfOriginal.GetUseCount(), innerCountBefore);
    EXPECT_EQ(innerOfOriginal.GetDict().Get("Leaf").GetUseCount(), leafCountBefore);

    ASSERT_TRUE(RunLoopUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, "value");
}

TEST_F(MainThreadTest, BatchHandsOverInOrderAndTakesOverFreshPayloads)
{
    std::vector<std::string> ran;
    Register("Cmd",
        [&](const CCString&, const CXmlContainer& data) { ran.push_back(data.GetValue().GetStdString()); });
    std::thread worker([] {
        // Two commands are posted before Flush and one after it, so the order has to hold across
        // the flush as well as within the batch.
        CCMainThread::StBatch batch;
        ExecuteCommandOnMainThread("Cmd", CXmlContainer(kXmlString, "Data", "one"), true);
        // A tree given up is queued as it is, not copied.
        CXmlContainer fresh(kXmlString, "Data", "two");
        ExecuteCommandOnMainThread("Cmd", std::move(fresh), true);
        // Reading the moved-from container is intended: it must be empty, which shows that the
        // queue took its tree.
        EXPECT_EQ(fresh.GetValue(), "");
        batch.Flush();
        ExecuteCommandOnMainThread("Cmd", CXmlContainer(kXmlString, "Data", "three"), true);
    });
    worker.join();
    ASSERT_TRUE(RunLoopUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string> { "one", "two", "three" }));
}

TEST_F(MainThreadTest, CommandsArrivingDuringAModalHandlerRunAfterItInOrder)
{
    std::vector<std::string> events;
    Register("Modal", [&](const CCString&, const CXmlContainer&) {
        events.push_back("modal begin");
        // The worker is joined inside the handler, so both Next commands are already queued when
        // the modal loop starts.
        std::thread([] {
            ExecuteCommandOnMainThread("Next", CXmlContainer(kXmlString, "Data", "1"), true);
            ExecuteCommandOnMainThread("Next", CXmlContainer(kXmlString, "Data", "2"), true);
        }).join();
        // The loop now turns from within a running handler. The queued commands must wait for that
        // handler to return, or "next 1" would land between "modal begin" and "modal end".
        StModalLoop modal;
        GetMainRunLoop()->RunFor(50); // the command source fires in here
        events.push_back("modal end");
    });
    Register("Next", [&](const CCString&, const CXmlContainer& data) {
        events.push_back("next " + data.GetValue().GetStdString());
    });

    mainThread->ExecuteCommand("Modal", CXmlContainer(), true);
    ASSERT_TRUE(RunLoopUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (std::vector<std::string> { "modal begin", "modal end", "next 1", "next 2" }));
}

TEST_F(MainThreadTest, FailuresOfCommandsWithoutCompletionAreLoggedOnce)
{
    // A case without a failure function gets no handler, so its command meets the lookup error.
    // The lines are the complete log output expected for that one command.
    struct Case
    {
        const char* name;
        std::function<void()> failure;
        std::vector<std::string> lines;
    };
    // The kind of exception decides the log line: a CCError gives its kind and message, a
    // std::exception its what() text, and a thrown int a fixed text. A silent error logs nothing,
    // and neither does the command LogStream when it has no handler.
    const std::vector<Case> cases = {
        { "Missing", nullptr, { "HandlerError -- no command handler found for Missing" } },
        { "LogStream", nullptr, {} },
        { "Std", [] { throw std::runtime_error("std failure"); }, { "std failure" } },
        { "Own", [] { ThrowError(kGenericError, "own failure"); }, { "GenericError -- own failure" } },
        { "Silent", [] { ThrowSilentError(kGenericError, "quiet"); }, {} },
        { "Other", [] { throw 42; }, { "unknown error CLS:LE" } },
    };
    for (const Case& c : cases)
        if (c.failure)
            Register(c.name, [f = c.failure](const CCString&, const CXmlContainer&) { f(); });
    bool done = false;
    // Serves as a marker. It is queued behind the command under test, so once it has run, that
    // command has finished and its log lines are complete.
    Register("Done", [&](const CCString&, const CXmlContainer&) { done = true; });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sink for each case keeps the lines apart. It is declared before the override, so
        // the override is destroyed first and does not outlive the sink it points to.
        CRecordingLogSink sink;
        StLogSinkOverride captured(&sink);
        done = false;
        mainThread->ExecuteCommand(c.name, CXmlContainer(), true);
        mainThread->ExecuteCommand("Done", CXmlContainer(), true);
        ASSERT_TRUE(RunLoopUntil([&] { return done; }));
        EXPECT_EQ(sink.Lines(), c.lines);
    }
}

TEST_F(MainThreadTest, FailuresOfBlockingCommandsAreAnsweredToTheRequester)
{
    struct Case
    {
        const char* name;
        std::function<void()> failure;
        bool fromLocalClient;
        std::string type, description;
    };
    // Only a CCError reaches the requester with its own kind and message. Other exceptions are
    // answered with a general text, so the "std" thrown here does not appear in the answer.
    const std::vector<Case> cases = {
        { "Missing", nullptr, true, "HandlerError", "no command handler found for Missing" },
        { "Std", [] { throw std::runtime_error("std"); }, true, "ServerCommandError",
            "Orvane Server command failed" },
        { "Own", [] { ThrowError(kGenericError, "own"); }, true, "GenericError", "own" },
        { "Other", [] { throw 42; }, true, "ServerCommandError", "Orvane Server command failed" },
        { "LocalOnly", [] {}, false, "HandlerError", "command restricted to local clients" },
    };
    // LocalOnly has an empty failure function just so that it is registered. Its command is posted
    // as coming from a client that is not local, so the refusal comes from the restriction and not
    // from the handler.
    for (const Case& c : cases)
        if (c.failure)
            Register(
                c.name, [f = c.failure](const CCString&, const CXmlContainer&) { f(); },
                std::string(c.name) == "LocalOnly");

    CRecordingLogSink sink;
    StLogSinkOverride captured(&sink);
    Answers answers;
    // All commands are queued before the loop turns and are answered in that order, which lets the
    // check below match answers to cases by index.
    for (const Case& c : cases)
        mainThread->ExecuteCommand(c.name, CXmlContainer(), c.fromLocalClient, answers.Completion(c.name));
    ASSERT_TRUE(RunLoopUntil([&] { return answers.Count() == cases.size(); }));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Answer& answer = answers.answers[i];
        EXPECT_EQ(answer.name, cases[i].name);
        EXPECT_EQ(answer.payloadName, "Error");
        EXPECT_EQ(answer.type, cases[i].type);
        EXPECT_EQ(answer.description, cases[i].description);
        EXPECT_EQ(answer.thread, std::this_thread::get_id());
    }
    // An error handed to the requester is not logged as well.
    EXPECT_TRUE(sink.Lines().empty());
}

TEST_F(MainThreadTest, LocalOnlyHandlerServesTheLocalClient)
{
    int calls = 0;
    // The final true restricts the handler to local clients; the command below is posted as local,
    // so it runs and is answered with Data instead of Error.
    Register(
        "Local", [&](const CCString&, const CXmlContainer&) { ++calls; }, true);
    Answers answers;
    mainThread->ExecuteCommand("Local", CXmlContainer(), true, answers.Completion("Local"));
    ASSERT_TRUE(RunLoopUntil([&] { return answers.Count() == 1; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answers.answers[0].payloadName, "Data");
}

TEST_F(MainThreadTest, AnErrorFromAnsweringDoesNotStallTheEntriesBehindIt)
{
    CRecordingLogSink sink;
    StLogSinkOverride captured(&sink);
    std::vector<std::string> ran;
    Register("Cmd",
        [&](const CCString&, const CXmlContainer& data) { ran.push_back(data.GetValue().GetStdString()); });

    // The handler itself succeeds and "first" is recorded; the error comes afterwards, from the
    // completion. It has to be caught while the queue is being worked off, otherwise the two
    // entries behind it would stay there.
    mainThread->ExecuteCommand("Cmd", CXmlContainer(kXmlString, "Data", "first"), true,
        CHandlerCompleteData([](const CHandlerCompleteData&,
                                 const CXmlPacket&) { ThrowError(kGenericError, "answer failed"); },
            "Cmd", "client"));
    mainThread->ExecuteCommand("Cmd", CXmlContainer(kXmlString, "Data", "second"), true);
    mainThread->ExecuteCommand("Cmd", CXmlContainer(kXmlString, "Data", "third"), true);

    // No further command is posted: the remaining two must run all the same.
    ASSERT_TRUE(RunLoopUntil([&] { return ran.size() == 3; }, 2000ms));
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second", "third" }));
    EXPECT_EQ(sink.Lines(),
        (std::vector<std::string> {
            "MainProcessCommands() caught exception: GenericError -- answer failed" }));
}

TEST_F(MainThreadTest, AfterPrepareToShutdownCommandsAreRefused)
{
    int calls = 0;
    Register("Cmd", [&](const CCString&, const CXmlContainer&) { ++calls; });
    Answers queuedBefore;
    // Queued before shut-down but not yet drained: meets disabled handlers.
    mainThread->ExecuteCommand("Cmd", CXmlContainer(), true, queuedBefore.Completion());

    // Drains the queue itself: the answer is checked right afterwards without turning the loop.
    // Handlers are disabled before the drain, so the waiting command is answered with an error and
    // calls stays 0.
    mainThread->PrepareToShutdown(false);
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(queuedBefore.Count(), 1u);
    EXPECT_EQ(queuedBefore.answers[0].type, "HandlerError");
    EXPECT_EQ(queuedBefore.answers[0].description, "all command handlers are disabled");
    EXPECT_FALSE(mainThread->GetCommandManager().HandlersEnabled());
    EXPECT_EQ(mainThread->GetCommandManager().GetHandlerCount(), 0u);

    // Without a completion there is nobody to answer, so the refusal is thrown at the caller.
    try {
        mainThread->ExecuteCommand("Cmd", CXmlContainer(), true);
        ADD_FAILURE() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kShuttingDownError);
        EXPECT_EQ(e.GetMessage(), "Orvane Server shutting down");
    }

    // The completion form answers at once, on the calling thread.
    Answers refused;
    std::thread::id worker;
    std::thread([&] {
        worker = std::this_thread::get_id();
        ExecuteCommandOnMainThread("Cmd", CXmlContainer(), true, refused.Completion());
    }).join();
    ASSERT_EQ(refused.Count(), 1u);
    EXPECT_EQ(refused.answers[0].thread, worker);
    EXPECT_EQ(refused.answers[0].type, "ShuttingDownError");
    EXPECT_EQ(refused.answers[0].description, "Orvane Server shutting down");
    // Turning the loop once more shows that neither refused command was queued after all.
    GetMainRunLoop()->RunFor(20);
    EXPECT_EQ(calls, 0);
}

TEST_F(MainThreadTest, NoCommandSlipsPastTheShutDownDrain)
{
    // Workers queue blocking commands until they are refused; once
    // PrepareToShutdown has returned and they stopped, every one of them has
    // been answered, none is left waiting in the queue.
    for (int round = 0; round < 20; ++round) {
        // The old object has to go first. Assigning a new one directly would construct it while
        // the old one still lives, and a second instance throws kSingletonError.
        mainThread.reset();
        mainThread = std::make_unique<CTestMainThread>();
        Register("Cmd", [](const CCString&, const CXmlContainer&) {});
        std::atomic<int> posted { 0 }, answered { 0 };
        std::vector<std::thread> workers;
        for (int t = 0; t < 3; ++t)
            workers.emplace_back([&] {
                // Set only by a ShuttingDownError. The HandlerError given to commands that meet
                // the drain does not stop a worker, which goes on posting until the queue refuses
                // it. Atomic, because completions may run on the main thread while the worker
                // polls.
                std::atomic<bool> refused { false };
                while (!refused.load()) {
                    // Counted before posting, as the answer to a refused command comes within the
                    // call itself.
                    ++posted;
                    ExecuteCommandOnMainThread("Cmd", CXmlContainer(), true,
                        CHandlerCompleteData(
                            [&](const CHandlerCompleteData&, const CXmlPacket& packet) {
                                ++answered;
                                if (packet.IsError()
                                    && packet.GetData().GetDict().GetValue("Type") == kShuttingDownError)
                                    refused = true;
                            },
                            "Cmd", "client"));
                    // A drain runs until the queue is empty; posters much
                    // faster than the main thread would keep it there.
                    std::this_thread::sleep_for(200us);
                }
            });
        // The running time goes through 0 to 4 from round to round, so shut-down meets the workers
        // at different points.
        GetMainRunLoop()->RunFor(round % 5);
        mainThread->PrepareToShutdown(false);
        for (auto& worker : workers)
            worker.join();
        // A command accepted after the last look at the queue would be missing from answered, so
        // equality shows that refusing and draining leave no gap between them.
        ASSERT_EQ(answered.load(), posted.load()) << "round " << round;
    }
}

TEST_F(MainThreadTest, EntriesLeftAtDestructionAreAnsweredOnceWithShuttingDown)
{
    int calls = 0;
    Register("Cmd", [&](const CCString&, const CXmlContainer&) { ++calls; });
    Answers answers;
    // Of the three entries only the first and the last carry a completion, so two answers are due
    // and not three.
    mainThread->ExecuteCommand("Cmd", CXmlContainer(), true, answers.Completion());
    mainThread->ExecuteCommand("Cmd", CXmlContainer(), true);
    mainThread->ExecuteCommand("Cmd", CXmlContainer(), true, answers.Completion());
    // The destructor answers what is still queued without running handlers, so both answers are
    // there as soon as reset returns.
    mainThread.reset(); // before the loop turned

    ASSERT_EQ(answers.Count(), 2u);
    for (const Answer& answer : answers.answers) {
        EXPECT_EQ(answer.type, "ShuttingDownError");
        EXPECT_EQ(answer.description, "Orvane Server shutting down");
    }
    // The loop may still hold a wake-up from the posts; turning it must neither run a command nor
    // answer one again.
    GetMainRunLoop()->RunFor(20);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(answers.Count(), 2u);
}

TEST_F(MainThreadTest, TimerAndUnblockRunTheHooks)
{
    mainThread.reset();
    mainThread = std::make_unique<CTestMainThread>(20);
    // One tick works through this list: ProcessTimers(true), result 1, ProcessTimers(false),
    // result 5, ProcessTimers(false), result 0 and stop. That gives the three calls expected
    // below.
    mainThread->eventResults = { 1, 5, 0 };
    mainThread->StartProcessing();
    try {
        mainThread->StartProcessing();
        ADD_FAILURE() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kLowLevelBadParameterError);
        EXPECT_EQ(e.GetMessage(), "StartProcessing already called; nesting not supported");
    }
    ASSERT_TRUE(RunLoopUntil([&] { return mainThread->timerCalls.size() >= 3; }));
    mainThread->StopProcessing();
    // ProcessEvents answered 1 and 5 (go on), then 0 (stop); a busy machine
    // may have let the timer fire again since, each time one round.
    const std::vector<bool> firstRun(mainThread->timerCalls.begin(), mainThread->timerCalls.begin() + 3);
    EXPECT_EQ(firstRun, (std::vector<bool> { true, false, false }));
    // The scripted results are used up by then, so a later tick gets 0 at once and makes a single
    // call, with first set to true.
    for (size_t i = 3; i < mainThread->timerCalls.size(); ++i)
        EXPECT_TRUE(mainThread->timerCalls[i]);
    // Every ProcessTimers call is followed by one ProcessEvents call, with -1 as its argument.
    EXPECT_EQ(mainThread->eventArgs, std::vector<int>(mainThread->timerCalls.size(), -1));

    mainThread->timerCalls.clear();
    // Unblock may be called from another thread; the hooks run only when the test thread turns the
    // loop. That run is no timer tick, so first is false.
    std::thread([&] { mainThread->Unblock(); }).join();
    ASSERT_TRUE(RunLoopUntil([&] { return mainThread->timerCalls.size() == 1; }));
    EXPECT_FALSE(mainThread->timerCalls[0]);
    // Covers three periods of 20, enough for a timer still running to show itself.
    GetMainRunLoop()->RunFor(60); // the timer is stopped
    EXPECT_EQ(mainThread->timerCalls.size(), 1u);
}

TEST_F(MainThreadTest, HooksAreNotReentered)
{
    int nestedRuns = 0;
    // The first call asks for another run and turns the loop while it is still inside the hook. If
    // the hooks were entered again, timerCalls would hold two entries and the nested call would be
    // counted.
    mainThread->onTimers = [&] {
        if (mainThread->timerCalls.size() > 1) {
            ++nestedRuns;
            return;
        }
        mainThread->Unblock();
        GetMainRunLoop()->RunFor(30); // the unblock source fires in here
    };
    mainThread->Unblock();
    ASSERT_TRUE(RunLoopUntil([&] { return mainThread->timerCalls.size() == 1; }));
    GetMainRunLoop()->RunFor(30);
    // Still one call after more loop time: a request that arrives during a hook is dropped, not
    // made up for later.
    EXPECT_EQ(mainThread->timerCalls.size(), 1u);
    EXPECT_EQ(nestedRuns, 0);
}

TEST_F(MainThreadTest, HookThatThrowsIsLoggedAndTheNextRunWorks)
{
    CRecordingLogSink sink;
    StLogSinkOverride captured(&sink);
    // Only the first run throws. Whatever keeps the hooks from being entered twice has to be
    // released on that path too, or the second Unblock would run nothing.
    mainThread->onTimers = [&] {
        if (mainThread->timerCalls.size() == 1)
            ThrowError(kGenericError, "hook");
    };
    mainThread->Unblock();
    ASSERT_TRUE(RunLoopUntil([&] { return mainThread->timerCalls.size() == 1; }));
    GetMainRunLoop()->RunFor(10);
    mainThread->Unblock();
    ASSERT_TRUE(RunLoopUntil([&] { return mainThread->timerCalls.size() == 2; }));
    // Two runs but one line: the error is caught and logged once, and the second run is quiet.
    EXPECT_EQ(sink.Lines(),
        (std::vector<std::string> { "MainProcessTimersAndEvents() caught exception: GenericError -- hook" }));
}

TEST_F(MainThreadTest, SingleInstanceAndMisuse)
{
    try {
        // The constructor throws, and the failed attempt must leave the registered instance as it
        // was, which the check after the block confirms.
        CTestMainThread second;
        ADD_FAILURE() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kSingletonError);
    }
    EXPECT_EQ(CCMainThread::GetInstance(), mainThread.get());
    EXPECT_TRUE(CCMainThread::IsMainThread());
    bool onWorker = true;
    std::thread([&] { onWorker = CCMainThread::IsMainThread(); }).join();
    EXPECT_FALSE(onWorker);

    try {
        // An empty completion is refused at the call, because a command queued with it could never
        // be answered.
        mainThread->ExecuteCommand("Cmd", CXmlContainer(), true, CHandlerCompleteData());
        ADD_FAILURE() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kLowLevelBadParameterError);
        EXPECT_EQ(e.GetMessage(), "Call complete function must be specified");
    }

    // From here on no instance exists. The three calls below report that with an error, while
    // RemoveCommandHandlers accepts it and does nothing.
    mainThread.reset();
    EXPECT_EQ(CCMainThread::GetInstance(), nullptr);
    for (const auto& call : std::vector<std::function<void()>> {
             [] { CCMainThread::IsMainThread(); },
             [] { ExecuteCommandOnMainThread("Cmd", CXmlContainer(), true); },
             [] { RegisterCommandHandler("Cmd", nullptr, [](const CCString&, const CXmlContainer&) {}); },
         }) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), kUnexpectedNullError);
        }
    }
    RemoveCommandHandlers(nullptr); // nothing to do, no error

    // Only on the main run loop's thread.
    CCString kind;
    // The earlier instance is already gone, so the error can only come from the thread check. It
    // is caught inside the thread, since an exception leaving a thread function ends the process,
    // and kind is read only after the join.
    std::thread([&] {
        try {
            CTestMainThread offThread;
        } catch (const CCError& e) {
            kind = e.GetKind();
        }
    }).join();
    EXPECT_EQ(kind, kWrongThreadError);
}
