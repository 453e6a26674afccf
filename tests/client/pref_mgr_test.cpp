/*
 * Checks CPrefMgr from the outside through real files in the XDG_CONFIG_HOME folder and fake
 * default lists. Constructing a store merges default list 128, then 129, then the user's file;
 * destroying it writes that file, so tests open a scope, change values, close it and read the file
 * or build a second store. Setters called with notify true queue the handlers of a changed key,
 * and CallChangeHandlers runs them on the main thread, directly or through a run loop source. One
 * store may exist at a time, so the scopes in these tests set the order of loading and saving.
 */
#include "client/Keys.h"
#include "client/PrefMgr.h"
#include "foundation/CCError.h"
#include "foundation/RunLoop.h"
#include "foundation/XmlText.h"
#include "platform/QtResources.h"
#include "tests/client/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// The value goes in as it stands, so markup characters must already be escaped by the caller.
// Entry("Flag", "bool", "false") gives a tab, <Flag type="bool">false</Flag> and a line break, the
// form in which the store also writes its entries.
std::string Entry(const std::string& key, const std::string& type, const std::string& value)
{
    return "\t<" + key + " type=\"" + type + "\">" + value + "</" + key + ">\n";
}

// Keeps each alert as one string in order of arrival, so that comparing the whole vector also
// catches a second, unexpected alert.
class CRecordingHost : public IPrefMgrHost
{
public:
    void PostFileAlert(const CCString& key, const CCString& filePath, const CCString& copyPath) override
    {
        // The unreadable-file test rebuilds this exact text, with its space and its " | ", so both
        // must change together.
        alerts.push_back(key.GetStdString() + " " + filePath.GetStdString() + " | " + copyPath.GetStdString());
    }
    std::vector<std::string> alerts;
};

// A main run loop whose sources the test performs by hand.
class CFakeRunLoop : public IRunLoop
{
public:
    // Refers back to the loop it came from, so the loop must outlive it. The run loop test
    // declares the loop before the store for that reason.
    class CSource : public IRunLoopSource
    {
    public:
        explicit CSource(CFakeRunLoop& loop)
            : mLoop(loop)
        {
        }
        // Lets HasSource() show that the store has let go of its source. This bookkeeping follows
        // one source at a time.
        ~CSource() override { mLoop.mSource = nullptr; }
        // Only counts. The handlers wait for Perform(), which lets a test see the moment between
        // scheduling and running. Setters on a worker thread get here, hence the atomic counter.
        void Signal() noexcept override { ++mLoop.signals; }

    private:
        CFakeRunLoop& mLoop;
    };

    std::unique_ptr<IRunLoopSource> CreateSource(std::function<void()> perform) override
    {
        // The function stays here even after the source is destroyed, so Perform() may only be
        // called while the store that supplied it is alive.
        mPerform = std::move(perform);
        auto source = std::make_unique<CSource>(*this);
        // A plain observer; ownership goes to the caller with the return value.
        mSource = source.get();
        return source;
    }
    std::unique_ptr<IRunLoopTimer> CreateTimer(uint64_t, bool, std::function<void()>) override
    {
        return nullptr;
    }
    void Wake() noexcept override { }
    bool IsLoopThread() const noexcept override { return std::this_thread::get_id() == mThread; }
    bool RunFor(uint64_t) override { return false; }

    // Calling an empty std::function throws, so the test first asserts HasSource() to know that a
    // function was handed over.
    void Perform() { mPerform(); }
    bool HasSource() const { return mSource != nullptr; }

    std::atomic<int> signals { 0 };

private:
    // The thread that builds the fake counts as the loop's thread, so it has to be built on the
    // thread that later calls the handlers.
    const std::thread::id mThread = std::this_thread::get_id();
    std::function<void()> mPerform;
    CSource* mSource = nullptr;
};

class PrefMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A file left by an aborted run would otherwise be read over the defaults set below.
        RemoveOurFiles();
        // "Layered" stands in both lists to show which one wins; "Only128" and "Only129" stand in
        // one each to show that lists merge key by key rather than replace each other.
        mResources.Set(kResTypePrefs, 128,
            DictDocument("PrefList",
                Entry("Layered", "string", "from 128") + Entry("Only128", "integer", "128")
                    + Entry("Flag", "bool", "false") + Entry("Cool", "real", "78")));
        mResources.Set(kResTypePrefs, 129,
            DictDocument(
                "PrefList", Entry("Layered", "string", "from 129") + Entry("Only129", "string", "x")));
    }
    // Runs after the test body, when the stores local to it have been destroyed and have written
    // their files, so those files go too.
    void TearDown() override { RemoveOurFiles(); }

    // The user's Preferences folder is shared with other tests: only our files go.
    static void RemoveOurFiles()
    {
        // The name is given without its extension so that the "(damaged)" copies match as well as
        // the file itself.
        for (const auto& path : FilesNamedLike(PrefsFolder(), "Orvane 7 Client Prefs"))
            fs::remove_all(path);
    }
    // The variable must be set before the tests start, because the path is built straight from
    // what getenv returns.
    static fs::path PrefsFolder() { return fs::path(std::getenv("XDG_CONFIG_HOME")); }
    static fs::path File() { return PrefsFolder() / "Orvane 7 Client Prefs.orvaPref"; }

    CFakeResources mResources;
    // Declared after mResources because it holds a pointer to it: members are destroyed in reverse
    // order, so the source goes first.
    StResourceSource mSource { &mResources };
};

} // namespace

TEST_F(PrefMgrTest, TheUserFileGoesOverBothDefaultLists)
{
    // Has to be written before the store is constructed, since loading happens in the constructor.
    // "Layered" is then "from 128", replaced by "from 129", replaced by "from file".
    WriteFileText(File(),
        DictDocument(
            "PrefList", Entry("Layered", "string", "from file") + Entry("OnlyFile", "integer", "5")));
    CRecordingHost host;
    CPrefMgr prefs(&host);
    EXPECT_EQ(prefs.GetPrefString("Layered"), CCString("from file"));
    EXPECT_EQ(prefs.GetPrefInteger("Only128"), 128);
    EXPECT_EQ(prefs.GetPrefString("Only129"), CCString("x"));
    EXPECT_EQ(prefs.GetPrefInteger("OnlyFile"), 5);
    EXPECT_DOUBLE_EQ(prefs.GetPrefReal("Cool"), 78.0);
    // Missing keys read as nothing.
    EXPECT_EQ(prefs.GetPrefString("Missing"), CCString());
    EXPECT_EQ(prefs.GetPrefInteger("Missing"), 0);
    EXPECT_EQ(prefs.GetPrefReal("Missing"), 0.0);
    EXPECT_FALSE(prefs.GetPrefBool("Missing"));
    // The empty type is how a caller tells a missing key from a stored 0, false or empty text,
    // which the typed getters above cannot show.
    EXPECT_EQ(prefs.GetPref("Missing").GetType(), kXmlEmpty);
    EXPECT_TRUE(host.alerts.empty());
}

TEST_F(PrefMgrTest, ValueFormsAndTheSavedFile)
{
    {
        // The inner scope matters: its end destroys the store, and that is what writes the file
        // examined below.
        CPrefMgr prefs;
        prefs.SetPrefPoint("Pos", 10, 20, false);
        prefs.SetPrefColor("Color", 255, 128, 0, false);
        prefs.SetPrefReal("Real", 0.1, false);
        prefs.SetPrefInteger("Int", -3, false);
        prefs.SetPrefBool("Flag", true, false);
        prefs.SetPrefString("Text", "a < b & c", false);

        // A point is kept as text with one space between the numbers, and GetPrefPoint parses that
        // text again.
        EXPECT_EQ(prefs.GetPrefString("Pos"), CCString("10 20"));
        int64_t x = 0, y = 0;
        prefs.GetPrefPoint("Pos", x, y);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 20);
        // The text lists red, green, blue in hex, but the packed number has red in the lowest
        // byte: 255 + 128 * 256 + 0 * 65536 is 0x0080FF.
        EXPECT_EQ(prefs.GetPrefString("Color"), CCString("FF 80 00"));
        EXPECT_EQ(prefs.GetPrefColor("Color"), 0x0080FFu);
        // Read as unsigned, colour text gives the same packed number, while a plain decimal entry
        // such as 128 keeps its value.
        EXPECT_EQ(prefs.GetPrefUnsigned("Color"), 0x0080FFu);
        EXPECT_EQ(prefs.GetPrefUnsigned("Only128"), 128u);
        // 0.1 must come out in its short form, not with the trailing digits of its binary
        // approximation.
        EXPECT_EQ(prefs.GetPrefString("Real"), CCString("0.1"));
        EXPECT_EQ(prefs.GetPref("Real").GetType(), kXmlReal);
        EXPECT_EQ(prefs.GetPref("Int").GetType(), kXmlInteger);
        EXPECT_EQ(prefs.GetPref("Flag").GetValue(), CCString("true"));
    }
    // Saved once, at deletion: typed XML, group-writable, readable again.
    EXPECT_EQ(FileMode(File()) & 0020, 0020u);
    const std::string text = ReadFileText(File());
    // rfind with position 0 can only match at the very start, so this is a test for how the file
    // begins.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrefList type=\"dict\">\n", 0), 0u);
    // The tab and line break belong to the match, which pins the layout of an entry; its place
    // among the others is left open.
    EXPECT_NE(text.find("\t<Color type=\"string\">FF 80 00</Color>\n"), std::string::npos);
    EXPECT_NE(text.find("\t<Text type=\"string\">a &lt; b &amp; c</Text>\n"), std::string::npos);
    // Possible only because the first store is gone. Reading "Text" back shows that the escapes
    // written to the file are undone on loading.
    CPrefMgr again;
    EXPECT_EQ(again.GetPrefString("Text"), CCString("a < b & c"));
    EXPECT_EQ(again.GetPrefInteger("Int"), -3);
    EXPECT_TRUE(again.GetPrefBool("Flag"));
}

TEST_F(PrefMgrTest, OnlyOneStoreAtATime)
{
    EXPECT_EQ(CPrefMgr::GetInstance(), nullptr);
    {
        CPrefMgr prefs;
        EXPECT_EQ(CPrefMgr::GetInstance(), &prefs);
        // The constructor must throw without disturbing the registered store, which the
        // GetInstance() check after the catch confirms.
        try {
            CPrefMgr second;
            ADD_FAILURE() << "a second store was made";
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), CCString(kSingletonError));
        }
        EXPECT_EQ(CPrefMgr::GetInstance(), &prefs);
    }
    EXPECT_EQ(CPrefMgr::GetInstance(), nullptr);
    // A store that failed to load its defaults leaves room for the next.
    mResources.Remove(kResTypePrefs, 129);
    // C++ runs no destructor for an object whose constructor threw, so the registration has to be
    // undone, or not yet made, when loading fails. Building another store below proves it.
    try {
        CPrefMgr broken;
        ADD_FAILURE() << "made without defaults";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), CCString(kUnexpectedNullError));
    }
    // A list without entries is accepted; only a missing list is an error.
    mResources.Set(kResTypePrefs, 129, DictDocument("PrefList", ""));
    CPrefMgr prefs;
    EXPECT_EQ(CPrefMgr::GetInstance(), &prefs);
}

TEST_F(PrefMgrTest, ChangeHandlersRunOnceForRealChanges)
{
    CPrefMgr prefs;
    int runsA = 0, runsB = 0;
    // The second argument identifies the handler. "A" is used for two keys to show that queueing
    // and removal go by this text and not by the key.
    prefs.AddChangeHandler("Flag", "A", [&] { ++runsA; });
    prefs.AddChangeHandler("Other", "A", [&] { ++runsA; });
    prefs.AddChangeHandler("Flag", "B", [&] { ++runsB; });

    // The default list gives Flag as false, so this set changes nothing and queues nothing.
    prefs.SetPrefBool("Flag", false, true); // the value it has
    prefs.CallChangeHandlers();
    EXPECT_EQ(runsA + runsB, 0);

    // The value does change here, but the missed notification is not made up for by a later call.
    prefs.SetPrefBool("Flag", true, false); // no notify
    prefs.CallChangeHandlers();
    EXPECT_EQ(runsA + runsB, 0);

    // Flag goes from true to false, Other appears, Flag goes back to true: A is queued by all
    // three sets and B by two. Flag ends where it began, yet both still run, once each.
    prefs.SetPrefBool("Flag", false, true);
    prefs.SetPrefInteger("Other", 4, true);
    prefs.SetPrefBool("Flag", true, true);
    prefs.CallChangeHandlers();
    EXPECT_EQ(runsA, 1); // queued three times under one identifying text
    EXPECT_EQ(runsB, 1);
    // The previous call emptied the queue, so the sum stays at 2.
    prefs.CallChangeHandlers();
    EXPECT_EQ(runsA + runsB, 2);

    // Takes A off both keys. Flag is true at this point, so the next set is a real change and only
    // B runs.
    prefs.RemoveChangeHandlers("A");
    prefs.SetPrefBool("Flag", false, true);
    prefs.CallChangeHandlers();
    EXPECT_EQ(runsA, 1);
    EXPECT_EQ(runsB, 2);
}

TEST_F(PrefMgrTest, HandlersMaySetPreferencesAndFailAlone)
{
    CPrefMgr prefs;
    int echoes = 0, after = 0;
    // An exception from one handler is logged and must not keep the others from running.
    prefs.AddChangeHandler("Flag", "thrower", [] { ThrowError(kInternalError, "handler failed"); });
    // Setting Flag to true queues this handler. It raises Echo from 0 to 1, which queues "after",
    // then flips Flag to false, which queues itself. The nested call returns without running
    // anything.
    prefs.AddChangeHandler("Flag", "echo", [&] {
        ++echoes;
        prefs.SetPrefInteger("Echo", prefs.GetPrefInteger("Echo") + 1, true);
        prefs.SetPrefBool("Flag", !prefs.GetPrefBool("Flag"), true); // queues itself again
        prefs.CallChangeHandlers(); // nested: left to the running call
    });
    prefs.AddChangeHandler("Echo", "after", [&] { ++after; });
    StRecordLog log;
    prefs.SetPrefBool("Flag", true, true);
    prefs.CallChangeHandlers();
    // The handler queued itself again but is not run a second time in this call; since it flips
    // Flag on each run, it could otherwise go on without end.
    EXPECT_EQ(echoes, 1);
    EXPECT_EQ(after, 1); // queued by a handler, run in the same call
    EXPECT_EQ(prefs.GetPrefInteger("Echo"), 1);
    EXPECT_TRUE(log.Contains("handler failed")) << log.All();
}

TEST_F(PrefMgrTest, HandlersRunOnlyOnTheMainThread)
{
    CPrefMgr prefs;
    // The exception is caught inside the thread function because one that escapes it would end the
    // whole program.
    std::thread other([&] {
        try {
            prefs.CallChangeHandlers();
            ADD_FAILURE() << "ran off the main thread";
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), CCString(kWrongThreadError));
            EXPECT_EQ(e.GetMessage(), CCString("wrong thread for pref change handler call"));
        }
    });
    other.join();
}

TEST_F(PrefMgrTest, OnTheMainRunLoopQueuedHandlersAreScheduled)
{
    CFakeRunLoop loop;
    // Must come before the store is constructed: the constructor is where the store creates its
    // source on the main run loop.
    SetMainRunLoop(&loop);
    {
        CPrefMgr prefs;
        ASSERT_TRUE(loop.HasSource());
        int runs = 0;
        prefs.AddChangeHandler("Flag", "h", [&] { ++runs; });
        // A setter on another thread may queue and signal but must not run the handler there.
        // Joining the worker first makes the plain int safe to read.
        std::thread worker([&] { prefs.SetPrefBool("Flag", true, true); });
        worker.join();
        EXPECT_EQ(loop.signals.load(), 1);
        EXPECT_EQ(runs, 0);
        // Plays the part of the loop's next turn, on the thread that built the loop.
        loop.Perform();
        EXPECT_EQ(runs, 1);
        prefs.SetPrefBool("Flag", true, true); // unchanged: nothing to schedule
        EXPECT_EQ(loop.signals.load(), 1);
    }
    // The store's destructor has dropped its source by now; the loop is unset afterwards, while it
    // still exists.
    EXPECT_FALSE(loop.HasSource());
    SetMainRunLoop(nullptr);
}

TEST_F(PrefMgrTest, SettersOnOtherThreadsDoNotDeadlockWithRunningHandlers)
{
    CPrefMgr prefs;
    std::atomic<int> handled { 0 };
    // The handler takes the store's lock while other threads notify.
    prefs.AddChangeHandler("Counter", "reader", [&] {
        prefs.SetPrefInteger("Seen", prefs.GetPrefInteger("Counter"), true);
        ++handled;
    });
    // Gives "Seen" a handler of its own, so the notifying set made inside the other handler has
    // something to queue.
    prefs.AddChangeHandler("Seen", "seen", [] {});
    std::atomic<bool> stop { false };
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&, t] {
            // i * 3 + t gives each writer its own remainder: writer 0 sets 0, 3, 6 and writer 1
            // sets 1, 4, 7. No writer repeats the value of another, so the sets keep being real
            // changes that notify.
            for (long i = 0; !stop; ++i)
                prefs.SetPrefInteger("Counter", i * 3 + t, true);
        });
    }
    // Half a second of overlap between setters and running handlers. A deadlock would show as a
    // hang here or in the joins, not as a failed check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < deadline)
        prefs.CallChangeHandlers();
    stop = true;
    for (auto& writer : writers)
        writer.join();
    EXPECT_GT(handled.load(), 0);
}

// Other threads that keep changing a handled key must not hold the main
// thread in one run: each change queues every handler of the key again, more
// than a run can pass over before the next change.
TEST_F(PrefMgrTest, ARunEndsWhileOtherThreadsKeepChangingAHandledKey)
{
    CPrefMgr prefs;
    constexpr int kHandlers = 500;
    std::atomic<int> runs { 0 };
    // Each handler gets its number as identifying text; with one shared text they would be queued
    // as one and a run would be far too short for the test.
    for (int h = 0; h < kHandlers; ++h)
        prefs.AddChangeHandler("Counter", CCString(std::to_string(h).c_str()), [&] { ++runs; });
    std::atomic<bool> stop { false };
    std::atomic<bool> started { false };
    std::atomic<bool> gaveUp { false };
    std::thread writer([&] {
        // If a run lasted as long as the writer, neither side would stop. The limit of ten seconds
        // turns that into a reported failure.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (long i = 0; !stop; ++i) {
            prefs.SetPrefInteger("Counter", i, true);
            started = true;
            if (std::chrono::steady_clock::now() > giveUp) {
                gaveUp = true;
                break;
            }
        }
    });
    // Without this wait the calls below could all finish before the writer's first set, with
    // nothing queued.
    while (!started)
        std::this_thread::yield();
    for (int call = 0; call < 3 && !gaveUp; ++call)
        prefs.CallChangeHandlers();
    stop = true;
    writer.join();
    EXPECT_FALSE(gaveUp) << "a run went on for as long as the writer did";
    // At least one full pass over the 500 handlers must have happened; how many more depends on
    // timing.
    EXPECT_GE(runs.load(), kHandlers);
}

TEST_F(PrefMgrTest, ValuesCrossThreadsAsPrivateCopies)
{
    CPrefMgr prefs;
    CXmlContainer list(kXmlVector, "List");
    for (int i = 0; i < 20; ++i)
        list.GetVector().Append(i);
    // The entry is stored under the container's own name, "List".
    prefs.SetPref(list, false);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                CXmlContainer copy = prefs.GetPref("List");
                // Each copy grows from 20 to 21. If the copies shared the stored vector, the size
                // would climb with each pass of each thread.
                copy.GetVector().Append(i); // changes only the copy
                EXPECT_EQ(copy.GetVector().GetSize(), 21u);
            }
        });
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(prefs.GetPref("List").GetVector().GetSize(), 20u);
    list.GetVector().Append(99); // the caller's handle is not the stored one
    EXPECT_EQ(prefs.GetPref("List").GetVector().GetSize(), 20u);
}

// The user is told which file and where it went; the file is out of the way
// at once, so neither a crash nor the next start reads it again.
TEST_F(PrefMgrTest, AnUnreadableFileIsMovedAsideAndTold)
{
    // A wrong root element, an end tag missing for "Layered", and an empty file: the first is
    // well-formed XML, so the root's name must be checked too.
    const std::string cases[] = {
        DictDocument("Prefs", Entry("Layered", "string", "mine")),
        "<PrefList type=\"dict\"><Layered type=\"string\">mine</PrefList>",
        "", // nothing left of what the user had
    };
    const fs::path copy = PrefsFolder() / "Orvane 7 Client Prefs (damaged).orvaPref";
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // Takes away the copy and the saved file of the previous case, so each case begins with
        // neither.
        RemoveOurFiles();
        WriteFileText(File(), text);
        {
            // The host is passed to the constructor because the alert is raised while loading.
            CRecordingHost host;
            StRecordLog log;
            CPrefMgr prefs(&host);
            // Nothing is salvaged from such a file, not even a "Layered" entry that could be read,
            // so list 129 decides.
            EXPECT_EQ(prefs.GetPrefString("Layered"), CCString("from 129"));
            EXPECT_EQ(host.alerts,
                std::vector<std::string> { std::string(kStrErrPrefsFileCorrupt) + " " + File().string() + " | "
                    + copy.string() });
            EXPECT_TRUE(log.Contains(File().string())) << log.All();
            EXPECT_TRUE(log.Contains(copy.string())) << log.All();
            // The lines name the file for what it is.
            EXPECT_TRUE(log.Contains("moved the damaged preferences file")) << log.All();
            EXPECT_FALSE(log.Contains("settings file")) << log.All();
            // Checked while the store is alive, since its destructor writes a new file under the
            // same name.
            EXPECT_FALSE(fs::exists(File()));
            EXPECT_EQ(ReadFileText(copy), text);
        }
        // By now the store has saved, and that save must not have touched the copy.
        EXPECT_EQ(ReadFileText(copy), text);
        CRecordingHost host;
        // The next start reads the newly saved file, finds it in order and has nothing to tell.
        CPrefMgr again(&host);
        EXPECT_TRUE(host.alerts.empty());
        EXPECT_EQ(again.GetPrefInteger("Only128"), 128);
    }
}

TEST_F(PrefMgrTest, ValuesReadLenientlyAndOnlyUntypedOnesAreLeftOut)
{
    // Three entries carry another type than their default but can still be converted: "true" to a
    // bool, " 64" with its leading space to 64, the integer 80 to a real. Only the entry without a
    // type attribute is dropped.
    const std::string text = DictDocument("PrefList",
        Entry("Flag", "string", "true") + Entry("Only128", "string", " 64") + Entry("Cool", "integer", "80")
            + Entry("Layered", "string", "mine") + "\t<Untyped>x</Untyped>\n");
    WriteFileText(File(), text);
    {
        CRecordingHost host;
        StRecordLog log;
        CPrefMgr prefs(&host);
        EXPECT_TRUE(prefs.GetPrefBool("Flag"));
        EXPECT_EQ(prefs.GetPrefInteger("Only128"), 64);
        EXPECT_DOUBLE_EQ(prefs.GetPrefReal("Cool"), 80.0);
        EXPECT_EQ(prefs.GetPrefString("Layered"), CCString("mine"));
        EXPECT_EQ(prefs.GetPref("Untyped").GetType(), kXmlEmpty);
        // Losing a single entry is only logged; the alert is for a file that could not be used at
        // all.
        EXPECT_TRUE(host.alerts.empty());
        EXPECT_TRUE(log.Contains("\"Untyped\" holds a value without a known type")) << log.All();
        EXPECT_FALSE(log.Contains("Only128")) << log.All();
    }
    // The dropped entry is not in the store and so cannot be saved again. The copy keeps the
    // user's full text.
    EXPECT_EQ(ReadFileText(PrefsFolder() / "Orvane 7 Client Prefs (damaged).orvaPref"), text);
    CPrefMgr again;
    EXPECT_EQ(again.GetPrefString("Layered"), CCString("mine"));
}

// A value that cannot be read as its type (its default's, or else the one the
// file gives it) is left out and told, as in the settings files.
TEST_F(PrefMgrTest, AValueThatCannotBeReadAsItsTypeIsLeftOutAndTold)
{
    // Cool and Flag have defaults, which fix their types. "Fine" has none, so the type in the file
    // counts, and the spaces around 7 do no harm.
    const std::string text = DictDocument("PrefList",
        Entry("Cool", "integer", "warm") + Entry("Flag", "bool", "maybe") + Entry("Fine", "integer", " 7 "));
    WriteFileText(File(), text);
    {
        StRecordLog log;
        CPrefMgr prefs;
        // Their defaults stand.
        EXPECT_NE(prefs.GetPrefString("Cool"), CCString("warm"));
        // Compared as text, because a raw "maybe" kept in the store would show here, while a bool
        // getter could hide it.
        EXPECT_NE(prefs.GetPrefString("Flag"), CCString("maybe"));
        EXPECT_EQ(prefs.GetPrefInteger("Fine"), 7);
        EXPECT_TRUE(log.Contains("preferences file \"" + File().string() + "\": \"Cool\" holds \"warm\", which is not a number"))
            << log.All();
        EXPECT_TRUE(log.Contains("\"Flag\" holds \"maybe\", which is not a truth value")) << log.All();
        EXPECT_FALSE(log.Contains("Fine")) << log.All();
    }
    EXPECT_EQ(ReadFileText(PrefsFolder() / "Orvane 7 Client Prefs (damaged).orvaPref"), text);
}

TEST_F(PrefMgrTest, AFailedSaveLeavesThePreviousFile)
{
    {
        CPrefMgr prefs;
        prefs.SetPrefString("Text", "kept", false);
    }
    // Holds the file with "kept", taken before the second store changes anything.
    const std::string before = ReadFileText(File());
    CPrefMgr prefs;
    prefs.SetPrefString("Text", "lost", false);
    // A value nested deeper than the writer allows cannot be written.
    CXmlContainer deep(kXmlDict, "Deep");
    // Walks down one level per pass. The pointer stays valid because a dictionary is not touched
    // again once its child has been taken.
    CXmlContainer* level = &deep;
    for (int i = 0; i < 300; ++i) {
        CXmlDict& dict = level->GetDict();
        dict["D"] = CXmlContainer(kXmlDict, "D");
        level = &dict["D"];
    }
    prefs.SetPref(deep, false);
    // Started only now, so the lines checked below come from the save.
    StRecordLog log;
    // A failed save is logged and not thrown, so the test goes on to look at the file.
    prefs.DoSaveNow();
    EXPECT_TRUE(log.Contains("DoSaveNow")) << log.All();
    EXPECT_TRUE(log.Contains("failed to save preferences")) << log.All();
    // Equal to the last byte: the failure may leave neither a shortened file nor one with "lost"
    // in it.
    EXPECT_EQ(ReadFileText(File()), before);
    EXPECT_TRUE(FilesNamedLike(PrefsFolder(), "(damaged)").empty());
}

// Uses no fixture, because the fake lists would hide the built-in defaults that are under test.
TEST(PrefMgrBuiltIn, EveryClientPreferenceKeyHasADefault)
{
    InstallQtResources();
    // A saved file could supply a key that has no default, so it must be gone before the store
    // loads.
    fs::remove_all(fs::path(std::getenv("XDG_CONFIG_HOME")) / "Orvane 7 Client Prefs.orvaPref");
    CPrefMgr prefs;
    for (const CCString& key : GetClientPrefKeys())
        EXPECT_NE(prefs.GetPref(key).GetType(), kXmlEmpty) << key;
    // The thermostat defaults lie inside the editors' clamps.
    EXPECT_GE(prefs.GetPrefReal(kPrefDefaultSetpointHeat), 4.0);
    EXPECT_LE(prefs.GetPrefReal(kPrefDefaultSetpointCool), 99.0);
    EXPECT_GE(prefs.GetPrefReal(kPrefDefaultSetpointDelta), 0.5);
    EXPECT_LE(prefs.GetPrefReal(kPrefDefaultSetpointDelta), 25.0);
    int64_t w = 0, h = 0;
    prefs.GetPrefPoint(kPrefDefaultControlPageSize, w, h);
    EXPECT_GE(w, 5);
    EXPECT_GE(h, 5);
    prefs.GetPrefPoint(kPrefMainWindowSize, w, h);
    EXPECT_GE(w, 400);
    EXPECT_GE(h, 400);
    // These are stored as text, so a malformed default would still pass the loop over the keys
    // above; this check looks at the form.
    for (const char* key : { kPrefDefaultDeviceControlCaptionColor, kPrefDefaultStaticControlStateTextColor })
        EXPECT_TRUE(prefs.GetPref(key).IsRgbColor()) << key;
}
