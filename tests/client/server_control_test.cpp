// The local server's start and stop, with the stand-in installed as
// "OrvaneServer" in a temporary product folder. Where a user service manager
// is needed, a stand-in "systemctl" (a shell script named by ORVANE_SYSTEMCTL)
// plays it: CI machines have no user manager, and tests must never reach the
// real one.
//
// The server is found by name across the whole machine, so these tests take
// a file lock and run one at a time even when ctest runs tests side by side.

#include "client/Folders.h"
#include "client/ProcessMgr.h"
#include "foundation/Log.h"
#include "support/ServerStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// With these defaults a start is direct and any unit file is removed. Tests that set mode to 1 and
// launchOnLogin to true take the path through the user manager instead.
class CSettings : public IServerControlSettings
{
public:
    int32_t GetServerConnectionMode() const override { return mode; }
    bool GetLaunchOnLogin() const override { return launchOnLogin; }
    bool GetAllowRemoteAccess() const override { return true; }
    bool GetEnableNativeClients() const override { return true; }
    int32_t GetDefaultHttpPortNum() const override { return 8000; }
    int32_t GetOverrideHttpPortNum() const override { return 0; }
    int32_t GetServerPort() const override { return 1176; }
    bool NeedsServerRestart() const override { return needsRestart; }

    int32_t mode = 0;
    bool launchOnLogin = false;
    bool needsRestart = false;
};

// Keeps the posted keys in order and counts the clears. Nothing empties the list during a test, so
// an expected vector covers every call made up to that point.
class CAlerts : public IServerControlAlerts
{
public:
    void PostAlert(const CCString& key) override { posted.push_back(key.GetStdString()); }
    void ClearAlerts() override { ++clears; }
    std::vector<std::string> posted;
    int clears = 0;
};

class CRecordingSink : public ILogSink
{
public:
    void Write(int, const CCString& line) override
    {
        // The lock lets a line be logged from another thread while the test thread searches the
        // list.
        std::lock_guard<std::mutex> hold(mLock);
        mLines.push_back(line.GetStdString());
    }
    // Compares whole lines, so a test must give the complete message, including any pid in it.
    bool Has(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(mLock);
        return std::find(mLines.begin(), mLines.end(), line) != mLines.end();
    }

private:
    std::mutex mLock;
    std::vector<std::string> mLines;
};

// A file that cannot be opened reads as an empty string, so a missing unit file shows up as a
// failed search in the caller, not as an exception.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How the stand-in systemctl behaves.
enum class EManager { kStartsUnits, kAbsent, kAcceptsButNeverStarts };

class ServerControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test process opens the same path in the temporary folder and the file is left in
        // place afterwards, so all of them lock one and the same file.
        mLockFd = ::open(
            (fs::temp_directory_path() / "orvane-server-control-test.lock").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(mLockFd, 0);
        // Blocks until another test process holding the lock gives it up.
        ASSERT_EQ(::flock(mLockFd, LOCK_EX), 0);
        // Must come after the lock is held. Before that, the server of a test in another process
        // could be found here and fail this one for no reason.
        ASSERT_LT(CServerControl::FindServerPid(), 0) << "a server process runs already";

        // The test's name gives it a folder of its own, so the stub's log, the unit file and the
        // systemctl log of one test are not read by another.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mBase = fs::path(std::getenv("HOME")) / "server" / test;
        fs::create_directories(mBase / "system");
        // Copied into strings because the setenv calls below may replace the storage that getenv
        // points to.
        mOldSystem = std::getenv("ORVANE_SYSTEM_ROOT");
        mOldConfig = std::getenv("XDG_CONFIG_HOME");
        mOldSystemctl = std::getenv(kSystemctlVariable);
        ::setenv("ORVANE_SYSTEM_ROOT", (mBase / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (mBase / "config").c_str(), 1);
        mProduct = mBase / "system" / "Halvern Systems" / "Orvane 7.2";
        // The path returned here serves as the launch path, as the expected ExecStart value and as
        // the key by which TearDown finds the processes to kill.
        mServer = stub::Install(mProduct, "OrvaneServer");
        // A manager that fails is the default. Tests that need another one call UseManager again,
        // which overwrites the script.
        UseManager(EManager::kAbsent);
    }
    void TearDown() override
    {
        // The servers have to be gone before the lock is given up below, or the next test would
        // find one running in SetUp.
        stub::KillAll(mServer);
        stub::KillAll(mOtherServer);
        ::setenv("ORVANE_SYSTEM_ROOT", mOldSystem.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", mOldConfig.c_str(), 1);
        ::setenv(kSystemctlVariable, mOldSystemctl.c_str(), 1);
        // Googletest runs TearDown even when SetUp stopped at a failed assertion, so the
        // descriptor may still be -1 here.
        if (mLockFd >= 0)
            ::close(mLockFd);
    }

    // Writes the stand-in systemctl: it logs its arguments and, when it
    // starts units, runs the ExecStart= program of the named unit detached.
    void UseManager(EManager manager)
    {
        const fs::path script = mBase / "systemctl";
        std::ofstream out(script);
        // Each call appends its arguments, joined by spaces, as one line. This comes before any
        // branch, so calls that fail are logged too.
        out << "#!/bin/sh\n"
            << "echo \"$*\" >> \"" << (mBase / "systemctl.log").string() << "\"\n";
        // The failing manager ends every command with status 1, the first one included.
        if (manager == EManager::kAbsent) {
            out << "echo 'Failed to connect to bus' >&2\nexit 1\n";
        } else if (manager == EManager::kStartsUnits) {
            // The arguments are counted with "--user" as $1, so $2 is "enable", $3 is "--now" and
            // $4 is the unit's name. The sed call takes the path from between the quotes of the
            // ExecStart line. setsid and the redirections cut the server loose from the script, so
            // the script can exit at once while the server keeps running.
            out << "if [ \"$2\" = enable ] && [ \"$3\" = --now ]; then\n"
                   "  exe=$(sed -n 's/^ExecStart=\"\\(.*\\)\"$/\\1/p' \"$XDG_CONFIG_HOME/systemd/user/$4\")\n"
                   "  setsid \"$exe\" </dev/null >/dev/null 2>&1 &\n"
                   "fi\n"
                   "exit 0\n";
        } else {
            // Reports success for every command and starts nothing, so the caller can notice only
            // by waiting for a server that does not come.
            out << "exit 0\n";
        }
        // Closing writes the buffered text out, and Linux refuses to execute a file that is still
        // open for writing.
        out.close();
        fs::permissions(script, fs::perms::owner_all);
        ::setenv(kSystemctlVariable, script.c_str(), 1);
    }
    // One entry per call, in call order, with all arguments in a single string. If systemctl was
    // not called there is no log and the result is empty.
    std::vector<std::string> ManagerCalls()
    {
        std::vector<std::string> calls;
        std::ifstream in(mBase / "systemctl.log");
        for (std::string line; std::getline(in, line);)
            calls.push_back(line);
        return calls;
    }
    fs::path Unit() const
    {
        return mBase / "config" / "systemd" / "user" / "com.halvernsystems.OrvaneServer2.service";
    }
    // Starts our server without going through CServerControl. Waiting for its log line ensures
    // that the program itself is running, past its exec, before a test looks it up by name or
    // signals it.
    pid_t StartDirectly()
    {
        const pid_t pid = CProcessMgr::LaunchProcess(mServer.string());
        EXPECT_TRUE(stub::WaitFor([&] { return stub::LogHas(mProduct, "start " + std::to_string(pid)); }));
        return pid;
    }
    // Starts a program that is also called "OrvaneServer", from another folder.
    pid_t StartElsewhere()
    {
        // A separate folder means a separate log, so tests can tell what reached this server from
        // what reached ours.
        const fs::path elsewhere = mBase / "elsewhere";
        mOtherServer = stub::Install(elsewhere, "OrvaneServer");
        const pid_t pid = CProcessMgr::LaunchProcess(mOtherServer.string());
        EXPECT_TRUE(stub::WaitFor([&] { return stub::LogHas(elsewhere, "start " + std::to_string(pid)); }));
        return pid;
    }
    // Finds the log line of one process. The space after the pid keeps 12 from matching "start 123
    // ...". The result is empty until the line is written, so callers poll it through WaitFor.
    std::string StartLine(pid_t pid)
    {
        for (const std::string& line : stub::Log(mProduct))
            if (line.rfind("start " + std::to_string(pid) + " ", 0) == 0)
                return line;
        return std::string();
    }

    int mLockFd = -1;
    fs::path mBase, mProduct, mServer, mOtherServer;
    std::string mOldSystem, mOldConfig, mOldSystemctl;
    CSettings mSettings;
    CAlerts mAlerts;
};

TEST_F(ServerControlTest, RunningWithTheClientStartsDirectlyAndRemovesTheUnit)
{
    // The manager would work here, so the direct start follows from the settings and not from a
    // manager that failed.
    UseManager(EManager::kStartsUnits);
    fs::create_directories(Unit().parent_path());
    // The temporary stream closes at the end of the statement, so the old unit is on disk before
    // the start.
    std::ofstream(Unit()) << "an old unit";

    const pid_t pid = CServerControl::StartServer(mSettings, mAlerts);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(stub::WaitFor([&] { return !StartLine(pid).empty(); }));
    EXPECT_NE(StartLine(pid).find(" env=0 "), std::string::npos) << StartLine(pid); // launched by us
    EXPECT_FALSE(fs::exists(Unit()));
    // The whole list is compared, which also shows that neither a reload nor an enable was asked
    // for.
    EXPECT_EQ(ManagerCalls(),
        std::vector<std::string> { "--user disable com.halvernsystems.OrvaneServer2.service" });
    EXPECT_TRUE(mAlerts.posted.empty());
    EXPECT_TRUE(CServerControl::IsServerRunning());
}

TEST_F(ServerControlTest, RunningOnItsOwnStartsTheUnitThroughTheUserManager)
{
    UseManager(EManager::kStartsUnits);
    mSettings.mode = 1;
    mSettings.launchOnLogin = true;

    const pid_t pid = CServerControl::StartServer(mSettings, mAlerts);
    ASSERT_GT(pid, 0);
    // The pid must be that of the server, not of the script or of setsid.
    EXPECT_EQ(CProcessMgr::GetProcessInfo(pid).GetName(), CCString("OrvaneServer"));
    EXPECT_EQ(ManagerCalls(),
        (std::vector<std::string> {
            "--user daemon-reload", "--user enable --now com.halvernsystems.OrvaneServer2.service" }));
    // The quotes matter because the product path contains spaces, as in "Halvern Systems".
    EXPECT_NE(ReadFile(Unit()).find("ExecStart=\"" + mServer.string() + "\""), std::string::npos);
    EXPECT_TRUE(stub::WaitFor([&] { return !StartLine(pid).empty(); }));
    // Started by the manager, which passes its environment on.
    EXPECT_EQ(StartLine(pid).find(" env=0 "), std::string::npos) << StartLine(pid);
    EXPECT_TRUE(mAlerts.posted.empty());
}

TEST_F(ServerControlTest, WithoutAUserManagerTheServerStartsDirectlyAtOnce)
{
    mSettings.mode = 1;
    mSettings.launchOnLogin = true;
    const auto start = Clock::now();
    const pid_t pid = CServerControl::StartServer(mSettings, mAlerts);
    ASSERT_GT(pid, 0);
    // The bound lies well below the 6000 ms that the wait for a unit takes, so it fails if a
    // refused reload still leads into that wait.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 3000);
    EXPECT_TRUE(stub::WaitFor([&] { return StartLine(pid).find(" env=0 ") != std::string::npos; }));
    EXPECT_TRUE(fs::exists(Unit())); // kept for the next login
    // The failed reload ends the dealings with the manager: no enable follows it.
    EXPECT_EQ(ManagerCalls(), std::vector<std::string> { "--user daemon-reload" });
}

TEST_F(ServerControlTest, AUnitThatNeverStartsFallsBackToADirectStartAfterTheWait)
{
    UseManager(EManager::kAcceptsButNeverStarts);
    mSettings.mode = 1;
    mSettings.launchOnLogin = true;
    const auto start = Clock::now();
    const pid_t pid = CServerControl::StartServer(mSettings, mAlerts);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_GT(pid, 0);
    // There is no upper bound, since a loaded machine may take longer than the pauses add up to.
    EXPECT_GE(waited, 6000); // 60 pauses of 100 ms
    EXPECT_TRUE(stub::WaitFor([&] { return StartLine(pid).find(" env=0 ") != std::string::npos; }));
    EXPECT_TRUE(mAlerts.posted.empty());
}

TEST_F(ServerControlTest, AMissingServerFailsTheStart)
{
    CRecordingSink sink;
    StLogSinkOverride useSink(&sink);
    // Removes just the program. The product folder stays writable, so the start fails at the
    // launch and not at the check for admin rights.
    fs::remove(mServer);
    EXPECT_EQ(CServerControl::StartServer(mSettings, mAlerts), -1);
    EXPECT_EQ(mAlerts.posted, std::vector<std::string> { "ErrFailedToStartServer" });
    EXPECT_TRUE(sink.Has("unable to start server process"));
}

TEST_F(ServerControlTest, StoppingAsksToQuitOrTerminatesAndWaits)
{
    // The result is 0 when no server runs, the pid when one was stopped, and -1 when the stop
    // failed.
    EXPECT_EQ(CServerControl::StopServer(mAlerts, true, true), 0); // none runs

    pid_t pid = StartDirectly();
    // With the second argument true the server gets USR1, with false it gets TERM. The third
    // argument makes the call wait, which is why the process can be expected dead right after it.
    EXPECT_EQ(CServerControl::StopServer(mAlerts, true, true), pid);
    EXPECT_FALSE(stub::IsAlive(pid));
    EXPECT_TRUE(stub::LogHas(mProduct, "USR1 " + std::to_string(pid)));

    pid = StartDirectly();
    EXPECT_EQ(CServerControl::StopServer(mAlerts, false, true), pid);
    EXPECT_FALSE(stub::IsAlive(pid));
    EXPECT_TRUE(stub::LogHas(mProduct, "TERM " + std::to_string(pid)));

    // Without wait the signal is sent and the call returns.
    pid = StartDirectly();
    EXPECT_EQ(CServerControl::StopServer(mAlerts, false, false), pid);
    // Polled, because the call may return before the server has handled the signal and logged it.
    EXPECT_TRUE(stub::WaitFor([&] { return stub::LogHas(mProduct, "TERM " + std::to_string(pid)); }));
    EXPECT_TRUE(mAlerts.posted.empty());
}

TEST_F(ServerControlTest, AServerThatIsNotOursIsNeverSignalledAndFailsTheStop)
{
    // A server of another installation; another user's fails the same
    // ownership test, so this stands for both.
    const pid_t other = StartElsewhere();
    CRecordingSink sink;
    StLogSinkOverride useSink(&sink);

    EXPECT_TRUE(CServerControl::IsServerRunning()); // by name, as the menus ask
    EXPECT_EQ(CServerControl::StopServer(mAlerts, false, true), -1);
    EXPECT_TRUE(stub::IsAlive(other));
    // The single entry is the server's own start line. A signal that reached it would have added
    // another.
    EXPECT_EQ(stub::Log(mBase / "elsewhere").size(), 1u);
    EXPECT_EQ(mAlerts.posted, std::vector<std::string> { "ErrServerNotStoppable" });
    EXPECT_TRUE(sink.Has("server process (pid " + std::to_string(other)
        + ") belongs to another user or installation and cannot be stopped"));

    // With ours running too, ours is still stopped, and the stop still fails.
    const pid_t server = StartDirectly();
    // One server that cannot be stopped makes the result -1, even though the other one was stopped
    // by the same call.
    EXPECT_EQ(CServerControl::StopServer(mAlerts, false, true), -1);
    EXPECT_FALSE(stub::IsAlive(server));
    EXPECT_TRUE(stub::IsAlive(other));
}

TEST_F(ServerControlTest, ARestartWithAServerThatIsNotOursStartsNoSecondOne)
{
    const pid_t other = StartElsewhere();
    mSettings.needsRestart = true;
    EXPECT_FALSE(CServerControl::EnsureServerRunning(mSettings, mAlerts));
    EXPECT_EQ(mAlerts.posted, std::vector<std::string> { "ErrServerNotStoppable" });
    // The failed stop ends the call before the alerts are cleared, so the message just posted
    // stays visible.
    EXPECT_EQ(mAlerts.clears, 0);
    EXPECT_TRUE(stub::IsAlive(other));
    // An empty log and no running process of our program together show that no second server was
    // launched.
    EXPECT_TRUE(stub::Log(mProduct).empty());
    EXPECT_LT(stub::FindRunning(mServer), 0);
}

TEST_F(ServerControlTest, EnsureRunningLeavesARunningServerAloneUnlessARestartIsNeeded)
{
    const pid_t first = StartDirectly();
    EXPECT_TRUE(CServerControl::EnsureServerRunning(mSettings, mAlerts));
    EXPECT_TRUE(stub::IsAlive(first));
    EXPECT_EQ(mAlerts.clears, 0);

    mSettings.needsRestart = true;
    EXPECT_TRUE(CServerControl::EnsureServerRunning(mSettings, mAlerts));
    EXPECT_FALSE(stub::IsAlive(first));
    // The restart asks the old server to quit with USR1 and does not terminate it.
    EXPECT_TRUE(stub::LogHas(mProduct, "USR1 " + std::to_string(first)));
    EXPECT_EQ(mAlerts.clears, 1);
    // The new process carries the server's name only once its exec is done.
    pid_t second = -1;
    // The first server has been stopped by now, so a positive pid found by name belongs to its
    // replacement.
    EXPECT_TRUE(stub::WaitFor([&] { return (second = CServerControl::FindServerPid()) > 0; }));
    EXPECT_NE(second, first);
    EXPECT_TRUE(mAlerts.posted.empty()); // no firewall here
}

TEST_F(ServerControlTest, EnsureRunningStartsAStoppedServer)
{
    EXPECT_TRUE(CServerControl::EnsureServerRunning(mSettings, mAlerts));
    EXPECT_TRUE(stub::WaitFor([&] { return stub::FindRunning(mServer) > 0; }));
    EXPECT_EQ(mAlerts.clears, 1);
}

TEST_F(ServerControlTest, WithoutAWritableProductFolderNothingIsStartedOrStopped)
{
    // Started before the system root is changed, so there is a server that a stop could have hit.
    const pid_t pid = StartDirectly();
    CRecordingSink sink;
    StLogSinkOverride useSink(&sink);
    ::setenv("ORVANE_SYSTEM_ROOT", "/dev/null/orvane", 1);

    EXPECT_EQ(CServerControl::StartServer(mSettings, mAlerts), -1);
    EXPECT_TRUE(sink.Has("must be admin user to start server process"));
    // Fails although a server is running and no restart is asked for: the folder check applies to
    // this call as well.
    EXPECT_FALSE(CServerControl::EnsureServerRunning(mSettings, mAlerts));
    EXPECT_EQ(CServerControl::StopServer(mAlerts, false, true), -1);
    EXPECT_TRUE(sink.Has("must be admin user to stop server process"));
    // One alert for each of the three calls, in order: start, ensure, stop.
    EXPECT_EQ(mAlerts.posted,
        (std::vector<std::string> {
            "ErrRestrictedToAdmin", "ErrRestrictedToAdmin", "ErrRestrictedToAdmin" }));
    EXPECT_TRUE(stub::IsAlive(pid));
}

} // namespace
