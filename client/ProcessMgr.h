#pragma once

// Processes: the process table (from /proc), finding a process by the name
// the kernel records for it, launching programs with an argument vector,
// signalling and waiting; and the local server's start and stop on top of
// them (CServerControl).
//
// A process matches a wanted name only when its recorded name equals it, or
// equals the name cut to the kernel's 15 characters. Programs are always run
// with an argument vector (fork/execve), never through a shell string that
// holds a path. RunShellCommand is for fixed command texts only.
//
// Children started by LaunchProcess are remembered, and ReapStartedChildren
// reaps only those, so a SIGCHLD handler built on it never steals the exit
// status of a child that other code waits for.

#include "foundation/CCString.h"

#include <cstdint>
#include <map>
#include <vector>

#include <sys/types.h>

class CProcessInfo
{
public:
    // None: empty name, pid -1, start time 0.
    CProcessInfo() = default;
    CProcessInfo(const CCString& name, pid_t pid, int64_t startTime)
        : mName(name)
        , mPid(pid)
        , mStartTime(startTime)
    {
    }
    virtual ~CProcessInfo() = default;

    // The one shared none value.
    static const CProcessInfo& None();

    bool IsNone() const { return mPid == -1; }
    // "UnexpectedNullError" for none.
    pid_t GetPid() const;
    const CCString& GetName() const { return mName; }
    // Seconds since 1970 (UTC) at which the process started.
    int64_t GetStartTime() const { return mStartTime; }

private:
    CCString mName; // as the kernel records it: at most 15 bytes
    pid_t mPid = -1;
    int64_t mStartTime = 0;
};

// Ascending by pid.
using TProcessList = std::map<pid_t, CProcessInfo>;

// The kinds of CProcessMgr::KillProcess.
enum : int32_t {
    kKillForce = 1, // SIGKILL
    kKillTermThenForce = 10, // SIGTERM; SIGKILL when the wait runs out
    kKillAskToQuit = 100, // SIGUSR1
    kKillTerminate = 0, // SIGTERM (any other kind too)
};

class CProcessMgr
{
public:
    CProcessMgr() = default;
    virtual ~CProcessMgr() = default;

    // Every process that is not a zombie. "LowLevelBadParameterError" when
    // /proc cannot be read.
    static TProcessList GetProcessList();
    // None for a missing or zombie process.
    static CProcessInfo GetProcessInfo(pid_t pid);

    // Whether a recorded name stands for the wanted name (exact, or the
    // wanted name cut to 15 bytes). An empty name never matches.
    static bool NameMatches(const CCString& recordedName, const CCString& wantedName);

    // Matching processes in pid order. With a command-line text, only those
    // whose command line (arguments joined by spaces) contains it. With an
    // executable path, only processes of the current user whose executable
    // is that file. Without a list the table is read afresh.
    static std::vector<CProcessInfo> FindProcesses(const CCString& name, const CCString& commandLineText,
        bool firstOnly, const TProcessList* list = nullptr, const CCString& executablePath = CCString());
    static CProcessInfo FindProcess(const CCString& name, const CCString& commandLineText,
        const TProcessList* list = nullptr, const CCString& executablePath = CCString());
    static bool IsProcessRunning(
        const CCString& name, const CCString& commandLineText, const TProcessList* list = nullptr);

    // The command line of a process, arguments joined by spaces; false when
    // it cannot be read.
    static bool GetCommandLine(pid_t pid, CCString& commandLine);
    // Whether the process belongs to the current user and runs the file at
    // executablePath (compared as canonical paths).
    static bool IsOwnProcessOf(pid_t pid, const CCString& executablePath);

    // Starts the program with the arguments (up to the first empty one), an
    // empty environment, no inherited descriptors beyond 0-2, default signal
    // handling and a session of its own. The child's pid, or -1 when the
    // path cannot be stat'ed or fork fails. The child is remembered for
    // ReapStartedChildren; the caller does not wait for it.
    static pid_t LaunchProcess(const CCString& path, const std::vector<CCString>& arguments = {});
    // Opens an application: here the application is its executable, so this
    // is LaunchProcess of it.
    static pid_t OpenApplication(const CCString& appPath, const std::vector<CCString>& arguments = {});

    // Runs a helper program with the arguments and this process's environment
    // (standard input and output on /dev/null) and waits up to timeoutMs for
    // it; a program still running then is killed. Its exit status, or -1
    // when it could not be run, was killed or timed out.
    static int RunCommand(const CCString& path, const std::vector<CCString>& arguments, uint32_t timeoutMs);
    // The absolute path of a program found on PATH, or the empty text.
    static CCString FindProgramOnPath(const CCString& name);

    // Signals the process (see the kinds), then with a positive wait polls
    // every 100 ms, running the run loop, until it is gone. The pid; 0 when
    // the process did not exist; -1 when the signal failed or it outlived the
    // wait (kind 10 then forces it to quit and answers the pid).
    static pid_t KillProcess(pid_t pid, int32_t kind, double waitSeconds);
    // KillProcess of the first match, 0 when none matches (see FindProcess).
    static pid_t KillProcessByName(const CCString& name, const CCString& commandLineText, int32_t kind,
        double waitSeconds, const CCString& executablePath = CCString());

    // Runs a fixed command text through /bin/sh -c. Without capture the
    // result is the exit status as decimal text; with capture it is the
    // standard output without its last line break. Never pass a path or any
    // outside text inside the command.
    static CCString RunShellCommand(const CCString& command, bool capture);

    // Whether a file can be created and deleted in the product support folder
    // (which is created when missing).
    static bool IsAdminUser();
    // Always false: this platform has no per-application firewall.
    static bool IsPortBlockedByFirewall(int32_t port);

    // Reaps the children started by LaunchProcess that have ended, without
    // blocking. Async-signal-safe: meant for the SIGCHLD handler.
    static void ReapStartedChildren();
    // Installs a SIGCHLD handler that calls ReapStartedChildren.
    static void InstallChildReaper();
};

// ---- the local server -------------------------------------------------------------

// What the server operations read from the local server settings. The server
// settings object implements it (or is wrapped by the application core).
class IServerControlSettings
{
public:
    virtual ~IServerControlSettings();
    virtual int32_t GetServerConnectionMode() const = 0; // 0 with the client, 1 on its own
    virtual bool GetLaunchOnLogin() const = 0;
    virtual bool GetAllowRemoteAccess() const = 0;
    virtual bool GetEnableNativeClients() const = 0;
    virtual int32_t GetDefaultHttpPortNum() const = 0;
    virtual int32_t GetOverrideHttpPortNum() const = 0;
    virtual int32_t GetServerPort() const = 0;
    virtual bool NeedsServerRestart() const = 0;
};

// What the server operations need of the application edge: its alert queue.
class IServerControlAlerts
{
public:
    virtual ~IServerControlAlerts();
    virtual void PostAlert(const CCString& key) = 0;
    virtual void ClearAlerts() = 0;
};

// The environment variable naming the systemctl program to use; unset: the
// "systemctl" found on PATH. Tests point it at a stand-in.
inline constexpr char kSystemctlVariable[] = "ORVANE_SYSTEMCTL";

class CServerControl
{
public:
    // How long StopServer waits with wait set, and the launch poll.
    static constexpr double kStopWaitSeconds = 300.0;
    static constexpr int kUnitStartPolls = 60;
    static constexpr uint32_t kUnitStartPollMs = 100;
    static constexpr uint32_t kSystemctlTimeoutMs = 30000;

    // Whether a process named "OrvaneServer" or "OrvaneServer_d" runs, for
    // any user.
    static bool IsServerRunning(const TProcessList* list = nullptr);
    // The pid of the first running server process (either name), or -1.
    static pid_t FindServerPid(const TProcessList* list = nullptr);

    // Starts the server: as a systemd user unit in mode 1 with "LaunchOnLogin"
    // (falling back to a direct start when no user manager answers or the
    // unit does not start it), else directly. The pid, or -1 (logged, alert
    // posted).
    static pid_t StartServer(const IServerControlSettings& settings, IServerControlAlerts& alerts);
    // Signals the current user's server processes (SIGUSR1 when askToQuit,
    // else SIGTERM), waiting up to 300 s when asked. The pid of a stopped
    // process, 0 when none ran, -1 on failure (logged, alert posted). A server
    // process it may not signal (another user's or installation's) is a
    // failure too, "ErrServerNotStoppable", so that no second server starts.
    // Before it signals one, a client connected to this machine tells its
    // windows that it leaves the connection (CAppCore::LeavingLocalServer).
    static pid_t StopServer(IServerControlAlerts& alerts, bool askToQuit, bool wait);
    // True when the server runs afterwards; restarts it when the settings
    // need a restart. With started, tells whether this call started it.
    static bool EnsureServerRunning(
        const IServerControlSettings& settings, IServerControlAlerts& alerts, bool* started = nullptr);
    // Warns when the firewall blocks the server's ports; never fails.
    static void CheckFirewall(const IServerControlSettings& settings, IServerControlAlerts& alerts);

    // The systemctl program: $ORVANE_SYSTEMCTL, else "systemctl" on PATH;
    // empty when there is none.
    static CCString GetSystemctlPath();
    // Runs "systemctl --user" with the arguments; its exit status or -1.
    static int RunUserSystemctl(const std::vector<CCString>& arguments);
};
