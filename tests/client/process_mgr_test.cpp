/*
 * Tests CProcessMgr against live processes: forked children, system programs and installed copies
 * of a stub that logs its start and the signals it receives. A launch test starts a stub, waits
 * for its start line, then finds or signals it and judges the outcome from the log, the returned
 * pid and the child's state. An exit status can be collected only once, so a waitpid that fails
 * with ECHILD shows that CProcessMgr has already reaped a child, and one that succeeds shows that
 * it left the child alone. Process states are read from /proc, which ties the tests to Linux.
 */
#include "client/ProcessMgr.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "support/ServerStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Collects log lines under a lock, so that lines written by another thread can be searched while
// more arrive.
class CRecordingSink : public ILogSink
{
public:
    void Write(int, const CCString& line) override
    {
        std::lock_guard<std::mutex> hold(mLock);
        mLines.push_back(line.GetStdString());
    }
    // The whole line must be equal, not just contain the text. This keeps "failed to quit after
    // polite request" apart from the longer line that also announces force.
    bool Has(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(mLock);
        return std::find(mLines.begin(), mLines.end(), line) != mLines.end();
    }

private:
    std::mutex mLock;
    std::vector<std::string> mLines;
};

// Uses the steady clock, which changes to the system time do not move, and cuts to whole
// milliseconds: 299.9 ms counts as 299.
long ElapsedMs(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(ProcessTableTest, ListsThisProcessWithItsRecordedName)
{
    const TProcessList list = CProcessMgr::GetProcessList();
    const auto self = list.find(::getpid());
    // Stops the test here on failure, because the next lines read through the iterator.
    ASSERT_NE(self, list.end());
    // The kernel keeps the first 15 bytes of "client_process_mgr_test".
    EXPECT_EQ(self->second.GetName(), CCString("client_process_"));
    EXPECT_EQ(self->second.GetPid(), ::getpid());
    // The start time is in seconds since the epoch, like time(). It may not lie in the future, and
    // a test process is taken to be less than an hour old.
    const int64_t now = std::time(nullptr);
    EXPECT_LE(self->second.GetStartTime(), now);
    EXPECT_GT(self->second.GetStartTime(), now - 3600);
    EXPECT_TRUE(std::is_sorted(
        list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));

    // The lookup of one process and the full list must agree on the same process.
    const CProcessInfo info = CProcessMgr::GetProcessInfo(::getpid());
    EXPECT_EQ(info.GetName(), self->second.GetName());
    EXPECT_EQ(info.GetStartTime(), self->second.GetStartTime());

    // Zero and negative numbers address process groups in kill(), and 0x3FFFFFFF lies above the
    // highest pid Linux gives out, so none of them can be a process.
    for (pid_t missing : { pid_t(0), pid_t(-5), pid_t(0x3FFFFFFF) })
        EXPECT_TRUE(CProcessMgr::GetProcessInfo(missing).IsNone()) << missing;
    EXPECT_TRUE(CProcessInfo::None().IsNone());
    // Asking "no process" for its pid throws, so that no made-up number can reach a call such as
    // kill().
    try {
        CProcessInfo::None().GetPid();
        ADD_FAILURE() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), CCString(kUnexpectedNullError));
    }
}

TEST(ProcessTableTest, ZombiesAreNotListed)
{
    const pid_t child = ::fork();
    // _exit rather than exit, so the child does not run the exit handlers or flush the buffers it
    // shares with the test program.
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    // The child stays a zombie until it is waited for, so this state is stable once reached. In
    // the stat file the state letter follows the name in parentheses, hence ") Z ".
    ASSERT_TRUE(stub::WaitFor([&] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        return text.find(") Z ") != std::string::npos;
    }));
    EXPECT_TRUE(CProcessMgr::GetProcessInfo(child).IsNone());
    EXPECT_EQ(CProcessMgr::GetProcessList().count(child), 0u);
    int status;
    // Collects the child only after both checks; sooner, it would have been absent for the wrong
    // reason.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
}

TEST(ProcessNameTest, OnlyTheExactOrKernelCutNameMatches)
{
    // "OrvaneServerHel" has exactly 15 bytes, so it may stand for a longer name that begins with
    // it. "OrvaneServerHe" has 14, so nothing was cut and it must match in full. Empty names match
    // nothing, not even each other.
    const struct
    {
        const char* recorded;
        const char* wanted;
        bool matches;
    } cases[] = {
        { "OrvaneServer", "OrvaneServer", true },
        { "OrvaneServer_d", "OrvaneServer_d", true },
        { "OrvaneServer", "OrvaneServer_d", false }, // a prefix is another program
        { "O", "OrvaneServer", false },
        { "orvaneserver", "OrvaneServer", false },
        { "OrvaneServerX", "OrvaneServer", false },
        { "", "", false },
        { "", "OrvaneServer", false },
        { "OrvaneServerHel", "OrvaneServerHelper", true }, // cut to 15 bytes by the kernel
        { "OrvaneServerHe", "OrvaneServerHelper", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProcessMgr::NameMatches(c.recorded, c.wanted), c.matches)
            << c.recorded << " / " << c.wanted;
}

// Each test runs its own copy of the stand-in under a name of its own, so
// tests running side by side never see each other's processes.
class LaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mFolder = fs::path(std::getenv("HOME")) / "launch" / test;
        // Four letters and the test program's pid stay under the 15 bytes the kernel keeps, so
        // lookups by this name are not affected by cutting.
        mName = "stub" + std::to_string(::getpid());
        mExe = stub::Install(mFolder, mName);
    }
    // Goes by the path of the executable, so it also ends stubs that a failed test left running.
    void TearDown() override { stub::KillAll(mExe); }

    // Returns only once the stub has logged its start. Before that the child might not yet be
    // running the stub, and checks of its name or signals would race with the launch.
    pid_t LaunchAndWait(const std::vector<CCString>& args = {})
    {
        const pid_t pid = CProcessMgr::LaunchProcess(mExe.string(), args);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(stub::WaitFor([&] { return stub::LogHas(mFolder, "start " + std::to_string(pid)); }));
        return pid;
    }

    fs::path mFolder, mExe;
    std::string mName;
};

TEST_F(LaunchTest, LaunchesWithArgumentsAnEmptyEnvironmentAndNoInheritedDescriptors)
{
    // A descriptor without close-on-exec, and SIGTERM ignored here: neither
    // reaches the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    struct sigaction ignore = {}, previous = {};
    // An ignored signal stays ignored across exec, so the launch itself has to restore the default
    // for the child.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &previous);
    // The empty string ends the argument list: "one" and "two" are passed, "after-empty" is not,
    // which the log shows as args=2.
    const pid_t pid = LaunchAndWait({ "one", "two", "", "after-empty" });
    ::sigaction(SIGTERM, &previous, nullptr);
    ::close(leaked);

    // One line covers three rules: no environment variables, no descriptors left open from the
    // parent, two arguments.
    EXPECT_TRUE(stub::LogHas(mFolder, "start " + std::to_string(pid) + " env=0 fds=0 args=2"))
        << stub::Log(mFolder).front();
    EXPECT_EQ(CProcessMgr::GetProcessInfo(pid).GetName(), CCString(mName));

    // Found by name, by command line and by executable.
    EXPECT_EQ(CProcessMgr::FindProcess(mName, CCString()).GetPid(), pid);
    EXPECT_TRUE(CProcessMgr::IsProcessRunning(mName, CCString()));
    // The second argument is compared with the command line, so the dropped argument in the next
    // check finds nothing.
    EXPECT_EQ(CProcessMgr::FindProcess(mName, "one two").GetPid(), pid);
    EXPECT_TRUE(CProcessMgr::FindProcess(mName, "after-empty").IsNone());
    EXPECT_TRUE(CProcessMgr::FindProcess(mName + "_d", CCString()).IsNone());
    EXPECT_EQ(CProcessMgr::FindProcess(mName, CCString(), nullptr, mExe.string()).GetPid(), pid);
    // Same name in another folder: only the path of the executable tells the two apart, and the
    // running stub must not be taken for this copy.
    const fs::path otherCopy = stub::Install(mFolder / "other", mName);
    EXPECT_TRUE(CProcessMgr::FindProcess(mName, CCString(), nullptr, otherCopy.string()).IsNone());
    EXPECT_TRUE(CProcessMgr::IsOwnProcessOf(pid, mExe.string()));
    CCString commandLine;
    ASSERT_TRUE(CProcessMgr::GetCommandLine(pid, commandLine));
    EXPECT_EQ(commandLine, CCString(mExe.string() + " one two"));

    // A prepared list is used as it is.
    TProcessList empty;
    // The stub is running, so a false result shows that the given list is searched and no new one
    // is made.
    EXPECT_FALSE(CProcessMgr::IsProcessRunning(mName, CCString(), &empty));

    // SIGTERM was not inherited as ignored.
    EXPECT_EQ(CProcessMgr::KillProcess(pid, kKillTerminate, 5), pid);
    EXPECT_TRUE(stub::LogHas(mFolder, "TERM " + std::to_string(pid)));
}

TEST_F(LaunchTest, AMissingProgramStartsNothing)
{
    // The failure happens when the program is executed, yet it has to come back to the caller as
    // -1 instead of a pid.
    EXPECT_EQ(CProcessMgr::LaunchProcess((mFolder / "missing").string()), -1);
    EXPECT_EQ(CProcessMgr::LaunchProcess(CCString()), -1);
    EXPECT_EQ(CProcessMgr::OpenApplication((mFolder / "missing").string()), -1);
}

TEST_F(LaunchTest, AskingToQuitSendsSIGUSR1AndWaitsForTheEnd)
{
    const pid_t pid = LaunchAndWait();
    // Success is reported as the pid that was stopped. The path keeps the call away from other
    // programs of the same name.
    EXPECT_EQ(CProcessMgr::KillProcessByName(mName, CCString(), kKillAskToQuit, 5, mExe.string()), pid);
    EXPECT_FALSE(stub::IsAlive(pid));
    EXPECT_TRUE(stub::LogHas(mFolder, "USR1 " + std::to_string(pid)));
    // Our own child was reaped, not left as a zombie.
    int status;
    // With WNOHANG a child still running would give 0 and a zombie its pid; -1 with ECHILD means
    // that it has been collected. errno has to be read before another call changes it.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Nothing left to stop.
    EXPECT_EQ(CProcessMgr::KillProcessByName(mName, CCString(), kKillAskToQuit, 5), 0);
}

TEST_F(LaunchTest, AProcessThatOutlivesTheWaitFailsOrIsForced)
{
    // The file must be in place before the launch, as it makes this stub outlast SIGTERM.
    std::ofstream(mFolder / "ignore-term") << "";
    const pid_t pid = LaunchAndWait();
    CRecordingSink sink;
    StLogSinkOverride useSink(&sink);

    const auto start = Clock::now();
    // The wait is in seconds. After 0.3 s without an end the call gives up with -1 and leaves the
    // process running.
    EXPECT_EQ(CProcessMgr::KillProcess(pid, kKillTerminate, 0.3), -1);
    EXPECT_GE(ElapsedMs(start), 300);
    EXPECT_TRUE(stub::IsAlive(pid));
    EXPECT_TRUE(sink.Has("process (pid " + std::to_string(pid) + ") failed to quit after polite request"));

    // Same signal first, then force after 0.2 s. The pid is returned because the process is
    // stopped in the end.
    EXPECT_EQ(CProcessMgr::KillProcess(pid, kKillTermThenForce, 0.2), pid);
    EXPECT_TRUE(sink.Has("process (pid " + std::to_string(pid)
        + ") failed to quit after polite request -- forcing it to quit now"));
    // A killed child remains as a zombie until collected, so each round reaps before it looks.
    EXPECT_TRUE(stub::WaitFor([&] {
        CProcessMgr::ReapStartedChildren();
        return !stub::IsAlive(pid);
    }));
}

TEST_F(LaunchTest, WithoutWaitTheSignalIsSentAndThePidReturned)
{
    const pid_t pid = LaunchAndWait();
    const auto start = Clock::now();
    // A wait of 0 means send and return: the pid says that the signal was sent, not that the
    // process has ended.
    EXPECT_EQ(CProcessMgr::KillProcess(pid, kKillAskToQuit, 0), pid);
    EXPECT_LT(ElapsedMs(start), 100);
    // Delivery is asynchronous, so the log is polled instead of read once.
    EXPECT_TRUE(stub::WaitFor([&] { return stub::LogHas(mFolder, "USR1 " + std::to_string(pid)); }));
}

TEST(KillTest, AMissingProcessGivesZeroAtOnce)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status;
    // Once collected, the pid belongs to no process, which is the case to be tested.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto start = Clock::now();
    // 0 stands for "nothing to stop", apart from -1 for a failure. The wait of 300 seconds must
    // not even begin.
    EXPECT_EQ(CProcessMgr::KillProcess(child, kKillTerminate, 300), 0);
    EXPECT_LT(ElapsedMs(start), 100);
}

TEST(KillTest, PidZeroNeverSignalsTheProcessGroup)
{
    // In a child of its own process group, so a fault could not reach us.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::_exit(CProcessMgr::KillProcess(0, kKillAskToQuit, 0) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A signal to pid 0 would reach the child's whole group, and SIGUSR1 ends a process that does
    // not handle it. The child would then not have exited normally.
    EXPECT_TRUE(WIFEXITED(status)) << "the child was signalled";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReaperTest, ReapsOnlyTheChildrenItStarted)
{
    // Kept so that the handler installed next does not stay active for later tests.
    struct sigaction previous = {};
    ::sigaction(SIGCHLD, nullptr, &previous);
    CProcessMgr::InstallChildReaper();

    // A child someone else waits for keeps its exit status.
    const pid_t foreign = ::fork();
    if (foreign == 0)
        ::_exit(7);
    // Only this child is started through CProcessMgr; the forked one is unknown to it.
    const pid_t started = CProcessMgr::LaunchProcess("/bin/true");
    ASSERT_GT(started, 0);

    // The SIGCHLD handler reaps the started child.
    EXPECT_TRUE(stub::WaitFor([&] {
        int status;
        // The test calls no reaping function here, so ECHILD can only come from the signal
        // handler's work.
        return ::waitpid(started, &status, WNOHANG) == -1 && errno == ECHILD;
    }));
    int status = 0;
    // A handler that collected just any child would have taken this status, and the wait would
    // fail instead of giving 7.
    EXPECT_EQ(::waitpid(foreign, &status, 0), foreign);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);

    // Helper programs run and waited for by RunCommand keep their status too.
    EXPECT_EQ(CProcessMgr::RunCommand("/bin/sh", { "-c", "exit 5" }, 5000), 5);
    ::sigaction(SIGCHLD, &previous, nullptr);
}

TEST(RunCommandTest, ArgumentsAreNeverReadByAShell)
{
    // A program whose path holds a space and a ';', given an argument that a
    // shell would expand: both arrive as they are.
    const fs::path folder = fs::path(std::getenv("HOME")) / "run command" / "a;b";
    fs::create_directories(folder);
    const fs::path program = folder / "echo args";
    // The script writes one argument per line beside itself. The temporary stream closes at the
    // end of the statement, which matters because Linux refuses to execute a file still open for
    // writing.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n";
    fs::permissions(program, fs::perms::owner_all);

    // Here an empty argument is passed on, unlike in LaunchProcess, and appears as the last empty
    // line in the file.
    EXPECT_EQ(CProcessMgr::RunCommand(program.string(), { "$(touch pwned)", "two words", "" }, 5000), 0);
    std::ifstream in(folder / "args.txt");
    const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(args, "$(touch pwned)\ntwo words\n\n");
    // Had a shell expanded the argument, the file would have appeared in the script's folder or in
    // the current one.
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(RunCommandTest, ExitStatusMissingProgramAndTimeout)
{
    // The result is the exit code itself, already taken out of the wait status; a missing program
    // and a timeout both give -1.
    EXPECT_EQ(CProcessMgr::RunCommand("/bin/sh", { "-c", "exit 3" }, 5000), 3);
    EXPECT_EQ(CProcessMgr::RunCommand("/no/such/program", {}, 5000), -1);
    const auto start = Clock::now();
    // The command would take ten seconds. Ending within three shows that the limit of 200 ms cut
    // it short.
    EXPECT_EQ(CProcessMgr::RunCommand("/bin/sh", { "-c", "sleep 10" }, 200), -1);
    EXPECT_LT(ElapsedMs(start), 3000);
}

TEST(RunCommandTest, FindsProgramsOnThePath)
{
    const CCString sh = CProcessMgr::FindProgramOnPath("sh");
    EXPECT_TRUE(sh.StartsWith("/") && sh.EndsWith("/sh")) << sh;
    EXPECT_TRUE(CProcessMgr::FindProgramOnPath("no-such-program-orvane").IsEmpty());
    // A name with a slash is a path, not a program name, and is not joined to the folders of PATH.
    EXPECT_TRUE(CProcessMgr::FindProgramOnPath("bin/sh").IsEmpty());
    EXPECT_TRUE(CProcessMgr::FindProgramOnPath(CCString()).IsEmpty());
}

TEST(ShellCommandTest, CapturedOutputLosesOnlyItsLastLineBreak)
{
    EXPECT_EQ(CProcessMgr::RunShellCommand("printf 'a\\nb\\n'", true), CCString("a\nb"));
    // Only one line break goes, so "x" followed by two keeps one. A shell's own command
    // substitution would strip both.
    EXPECT_EQ(CProcessMgr::RunShellCommand("printf 'x\\n\\n'", true), CCString("x\n"));
    EXPECT_EQ(CProcessMgr::RunShellCommand("printf 'no break'", true), CCString("no break"));
    EXPECT_EQ(CProcessMgr::RunShellCommand("true", true), CCString());
    EXPECT_EQ(CProcessMgr::RunShellCommand("exit 0", false), CCString("0"));
    // Without capture the result is the wait status as text. It holds the exit code in its second
    // byte: 2 * 256 is 512.
    EXPECT_EQ(CProcessMgr::RunShellCommand("exit 2", false), CCString("512")); // the wait status
}

// Changes an environment variable for one scope, so the two roots in the test below do not affect
// each other. Only the pointer to the name is kept, so the name must outlive the object; the test
// passes literals.
class CScopedVariable
{
public:
    CScopedVariable(const char* name, const std::string& value)
        : mName(name)
        , mOld(std::getenv(name) ? std::getenv(name) : "")
    {
        ::setenv(name, value.c_str(), 1);
    }
    ~CScopedVariable() { ::setenv(mName, mOld.c_str(), 1); }

private:
    const char* mName;
    // A copy, because setenv may invalidate the pointer that getenv returned.
    std::string mOld;
};

TEST(AdminTest, AdminMeansTheProductFolderIsWritable)
{
    const fs::path root = fs::path(std::getenv("HOME")) / "admin-root";
    {
        CScopedVariable system("ORVANE_SYSTEM_ROOT", root.string());
        // The folder does not exist beforehand: the check creates it, tries to write there and
        // removes its trial file, as the next two lines confirm.
        EXPECT_TRUE(CProcessMgr::IsAdminUser());
        EXPECT_TRUE(fs::is_directory(root / "Halvern Systems" / "Orvane 7.2"));
        EXPECT_TRUE(fs::is_empty(root / "Halvern Systems" / "Orvane 7.2")); // the probe is gone
    }
    {
        // A root that cannot hold folders (even for root).
        CScopedVariable system("ORVANE_SYSTEM_ROOT", "/dev/null/orvane");
        // /dev/null is not a folder, so creating anything below it fails whatever the user's
        // rights are.
        EXPECT_FALSE(CProcessMgr::IsAdminUser());
    }
    EXPECT_FALSE(CProcessMgr::IsPortBlockedByFirewall(8176));
}

} // namespace
