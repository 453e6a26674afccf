/*
 * Finds, launches, signals and reaps processes on Linux through /proc, fork and kill, and builds
 * on that to start, stop and check the local server. Lookups parse /proc into a process table and
 * filter it by name, command line and executable; a pid is paired with its start time so that a
 * reused pid is not taken for the old process. Pids from LaunchProcess go into a fixed table of
 * atomics shared with the SIGCHLD handler that InstallChildReaper sets up, while RunCommand waits
 * for its own child. The server functions use a systemd user unit when the settings ask for a
 * start at login and launch directly otherwise, reporting failures through the alerts interface.
 */
#include "client/ProcessMgr.h"

#include "client/AppCore.h"
#include "client/Folders.h"
#include "foundation/CCError.h"
#include "foundation/FileRef.h"
#include "foundation/Log.h"
#include "foundation/Thread.h"

#include <pstreams/pstream.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

// RunCommand hands this environment on to its child; LaunchProcess passes an empty one instead.
extern char** environ;

IServerControlSettings::~IServerControlSettings() = default;
IServerControlAlerts::~IServerControlAlerts() = default;

namespace {

// The kernel keeps 15 bytes of a command name.
constexpr size_t kRecordedNameLength = 15;

// ---- /proc ---------------------------------------------------------------------------

bool _ReadSmallFile(const std::string& path, std::string& text)
{
    // Plain reads: a process that exits while its /proc entry is read makes
    // read() fail with ESRCH, which must mean "gone", never an exception.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Success means end of file was reached. After a read error the text may hold a partial
        // file, so callers must look at the result first.
        ok = n == 0;
        break;
    }
    ::close(fd);
    return ok;
}

// Boot time in seconds since the epoch, from the "btime" entry, or 0 if there is none. It is read
// once, so start times computed from it share one base and can be compared for equality.
int64_t _BootTime()
{
    static const int64_t bootTime = [] {
        std::ifstream in("/proc/stat");
        std::string word;
        while (in >> word) {
            if (word == "btime") {
                int64_t value = 0;
                in >> value;
                return value;
            }
        }
        return int64_t(0);
    }();
    return bootTime;
}

struct SStatRecord
{
    std::string name;
    char state = '?';
    // Counted in clock ticks since boot, not in seconds; _MakeInfo converts it.
    unsigned long long startTicks = 0;
};

// /proc/<pid>/stat: "pid (name) state ppid ... starttime(22) ...". The name
// may hold spaces and parentheses, so it ends at the last ')'.
bool _ReadStat(pid_t pid, SStatRecord& record)
{
    std::string text;
    if (!_ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", text))
        return false;
    // For "42 (a) b) S 1 ..." the first '(' and the last ')' give the name "a) b", and parsing
    // goes on at " S 1 ...".
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    record.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    if (!(rest >> record.state))
        return false;
    // The state just read was field 3, so skipping these 18 fields leaves the stream at field 22,
    // the start time.
    for (int i = 4; i < 22; ++i) // fields 4 to 21
        if (!(rest >> field))
            return false;
    return static_cast<bool>(rest >> record.startTicks);
}

// A zombie keeps its /proc entry until its parent collects it. Counting it as dead lets a wait for
// a killed process end even if nobody has reaped it yet.
bool _IsDead(char state)
{
    return state == 'Z' || state == 'X' || state == 'x';
}

CProcessInfo _MakeInfo(pid_t pid, const SStatRecord& record)
{
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    // Whole seconds: 12345 ticks at 100 per second is 123 seconds after boot. The division drops
    // the fraction, so two processes started within the same second can have equal start times.
    const int64_t start = _BootTime() + static_cast<int64_t>(record.startTicks / (ticks > 0 ? ticks : 100));
    return CProcessInfo(CCString(record.name), pid, start);
}

// The "Uid:" line lists several ids and the real one comes first, so only the first number is
// parsed. False means that the process is gone or its status could not be read, and uid is then
// left unset.
bool _RealUidOf(pid_t pid, uid_t& uid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "Uid:") == 0) {
            std::istringstream fields(line.substr(4));
            unsigned long value;
            if (!(fields >> value))
                return false;
            uid = static_cast<uid_t>(value);
            return true;
        }
    }
    return false;
}

// ---- children --------------------------------------------------------------------------

constexpr int kMaxStartedChildren = 64;
// Pids that ReapStartedChildren has to collect; 0 marks a free slot. The slots are atomic because
// the SIGCHLD handler can run in the middle of an update by normal code.
std::atomic<pid_t> gStartedChildren[kMaxStartedChildren];

// Claims the first free slot by swapping 0 for the pid, so two threads cannot take the same one.
// When all 64 are in use the pid is not recorded, and ReapStartedChildren will not wait for it.
void _RememberChild(pid_t pid)
{
    for (auto& slot : gStartedChildren) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, pid))
            return;
    }
}

// Runs in signal context, so whatever ReapStartedChildren does must stay async-signal-safe: no
// allocation, no locks, no logging.
extern "C" void _ChildSignalHandler(int)
{
    CProcessMgr::ReapStartedChildren();
}

// In a forked child before execve: only async-signal-safe calls.
void _PrepareChild(int maxFd)
{
    // execve resets caught signals to their default but leaves ignored ones ignored, so each is
    // reset here. SIGKILL and SIGSTOP are left out because their action cannot be changed.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &action, nullptr);
    // The signal mask survives execve; a signal blocked in the forking thread would otherwise stay
    // blocked in the new program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef CLOSE_RANGE_CLOEXEC
    // Marks every descriptor from 3 up as close-on-exec in one call, so the new program inherits
    // just the standard three. If the kernel refuses the call, the loop below does the same one
    // descriptor at a time.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    for (int fd = 3; fd < maxFd; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Upper bound for the descriptor loop in _PrepareChild, worked out before fork. A soft limit of
// 1024 gives 1024; an unlimited or very large one is capped at 8192 to keep the loop short.
int _DescriptorLimit()
{
    struct rlimit limit;
    rlim_t value = 8192;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        value = std::min<rlim_t>(limit.rlim_cur, 8192);
    return static_cast<int>(value);
}

// argv for execve: the path, then the arguments up to the first empty one.
std::vector<char*> _MakeArgv(const CCString& path, const std::vector<CCString>& arguments, const char* first)
{
    // The entries point into path and the arguments without copying, so those strings must stay
    // alive and unchanged until the child has called execve.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.GetCString()));
    if (first)
        argv.push_back(const_cast<char*>(first));
    for (const CCString& argument : arguments) {
        if (argument.IsEmpty())
            break;
        argv.push_back(const_cast<char*>(argument.GetCString()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Unlisted kinds get SIGTERM. That includes kKillTermThenForce, whose later SIGKILL is sent by
// KillProcess once the wait has run out.
int _SignalForKind(int32_t kind)
{
    switch (kind) {
    case kKillAskToQuit:
        return SIGUSR1;
    case kKillForce:
        return SIGKILL;
    default:
        return SIGTERM;
    }
}

// Still the same process: present, alive, and started when it was.
bool _StillRunning(pid_t pid, int64_t startTime)
{
    // The pid alone proves nothing, since the kernel hands old numbers to new processes; a
    // different start time means that the original has ended.
    const CProcessInfo info = CProcessMgr::GetProcessInfo(pid);
    return !info.IsNone() && info.GetStartTime() == startTime;
}

} // namespace

// ---- CProcessInfo ---------------------------------------------------------------------

const CProcessInfo& CProcessInfo::None()
{
    // Never deleted, so the reference stays valid even for code that runs during static
    // destruction.
    static const CProcessInfo* none = new CProcessInfo();
    return *none;
}

// The empty info has no pid to give, and handing one out could lead a caller to signal the wrong
// target. Test IsNone first, as this throws.
pid_t CProcessInfo::GetPid() const
{
    if (IsNone())
        ThrowError(kUnexpectedNullError);
    return mPid;
}

// ---- the process table --------------------------------------------------------------

TProcessList CProcessMgr::GetProcessList()
{
    // The deleter closes the directory on every way out, including an exception while the list is
    // being filled.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir)
        ThrowError(kLowLevelBadParameterError);
    TProcessList list;
    while (const dirent* entry = ::readdir(dir.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps entries that are a number from start to end: "123" passes, "self" parses as 0, and
        // "12ab" stops at the 'a'.
        if (pid <= 0 || *end != '\0')
            continue;
        SStatRecord record;
        // A process that ended meanwhile has no record any more.
        if (_ReadStat(static_cast<pid_t>(pid), record) && !_IsDead(record.state))
            list.emplace(static_cast<pid_t>(pid), _MakeInfo(static_cast<pid_t>(pid), record));
    }
    return list;
}

// Returns None for a pid that is not positive, is absent, cannot be read or is already dead, so
// callers need just one test for "not running".
CProcessInfo CProcessMgr::GetProcessInfo(pid_t pid)
{
    SStatRecord record;
    if (pid <= 0 || !_ReadStat(pid, record) || _IsDead(record.state))
        return CProcessInfo::None();
    return _MakeInfo(pid, record);
}

bool CProcessMgr::NameMatches(const CCString& recordedName, const CCString& wantedName)
{
    if (recordedName.IsEmpty())
        return false;
    if (recordedName == wantedName)
        return true;
    // The kernel cuts long names, so a wanted "abcdefghijklmnopqr" matches a recorded
    // "abcdefghijklmno". Two programs that share their first 15 bytes therefore look alike here;
    // the command line or executable filter tells them apart.
    const std::string& wanted = wantedName.GetStdString();
    return wanted.size() > kRecordedNameLength
        && recordedName.GetStdString() == wanted.substr(0, kRecordedNameLength);
}

// Joins the arguments with spaces, so "/bin/x\0-a\0" becomes "/bin/x -a". The boundaries between
// arguments are lost, which is enough for a text search. A process with no command line, such as a
// kernel thread, gives false.
bool CProcessMgr::GetCommandLine(pid_t pid, CCString& commandLine)
{
    std::string text;
    if (!_ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline", text) || text.empty())
        return false;
    // The terminators at the end go first; replaced along with the rest they would leave trailing
    // spaces.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
    commandLine = CCString(std::move(text));
    return true;
}

// True when the process has our real uid and runs exactly this executable file. Any failed lookup
// counts as "not ours", so a process whose ownership cannot be shown is not matched.
bool CProcessMgr::IsOwnProcessOf(pid_t pid, const CCString& executablePath)
{
    uid_t uid;
    if (!_RealUidOf(pid, uid) || uid != ::getuid())
        return false;
    char target[PATH_MAX];
    // readlink does not add a terminator, so the returned length is what delimits the target
    // below.
    const ssize_t length
        = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    char wanted[PATH_MAX];
    // The exe link holds a resolved path, so the wanted one must have its symbolic links resolved
    // too before the two are compared.
    if (!::realpath(executablePath.GetCString(), wanted))
        return false;
    return std::string(target, static_cast<size_t>(length)) == wanted;
}

// Applies the name test first, as it needs only the list, and reads /proc again just for the
// candidates that pass. An empty text or path turns its filter off. With a list passed in, names
// come from that snapshot but command line and owner from the live system, so a process that has
// ended since fails those filters.
std::vector<CProcessInfo> CProcessMgr::FindProcesses(const CCString& name, const CCString& commandLineText,
    bool firstOnly, const TProcessList* list, const CCString& executablePath)
{
    TProcessList fresh;
    if (!list) {
        fresh = GetProcessList();
        list = &fresh;
    }
    std::vector<CProcessInfo> found;
    for (const auto& [pid, info] : *list) {
        if (!NameMatches(info.GetName(), name))
            continue;
        if (!commandLineText.IsEmpty()) {
            CCString commandLine;
            if (!GetCommandLine(pid, commandLine) || !commandLine.Contains(commandLineText))
                continue;
        }
        if (!executablePath.IsEmpty() && !IsOwnProcessOf(pid, executablePath))
            continue;
        found.push_back(info);
        if (firstOnly)
            break;
    }
    return found;
}

CProcessInfo CProcessMgr::FindProcess(const CCString& name, const CCString& commandLineText,
    const TProcessList* list, const CCString& executablePath)
{
    const std::vector<CProcessInfo> found = FindProcesses(name, commandLineText, true, list, executablePath);
    return found.empty() ? CProcessInfo::None() : found.front();
}

bool CProcessMgr::IsProcessRunning(
    const CCString& name, const CCString& commandLineText, const TProcessList* list)
{
    return !FindProcess(name, commandLineText, list).IsNone();
}

// ---- launching -----------------------------------------------------------------------

pid_t CProcessMgr::LaunchProcess(const CCString& path, const std::vector<CCString>& arguments)
{
    struct stat info;
    // Checked up front because a failed execve shows up only as the child's exit status; the
    // caller would already have been given a pid.
    if (path.IsEmpty() || ::stat(path.GetCString(), &info) != 0)
        return -1;
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> argv = _MakeArgv(path, arguments, nullptr);
    char* emptyEnvironment[] = { nullptr };
    const int maxFd = _DescriptorLimit();

    const pid_t pid = ::fork();
    if (pid == 0) {
        _PrepareChild(maxFd);
        ::setsid(); // the server outlives the client's terminal session
        ::execve(argv[0], argv.data(), emptyEnvironment);
        ::_exit(errno);
    }
    if (pid < 0)
        return -1;
    _RememberChild(pid);
    ReapStartedChildren(); // a child that ended before it was remembered
    return pid;
}

pid_t CProcessMgr::OpenApplication(const CCString& appPath, const std::vector<CCString>& arguments)
{
    return LaunchProcess(appPath, arguments);
}

// Blocks until the command ends and returns its exit code. The result is -1 if it could not be
// started, was killed by a signal or ran past timeoutMs, and 127 if the child's execve failed.
int CProcessMgr::RunCommand(const CCString& path, const std::vector<CCString>& arguments, uint32_t timeoutMs)
{
    struct stat info;
    if (path.IsEmpty() || ::stat(path.GetCString(), &info) != 0)
        return -1;
    // Built by hand because _MakeArgv stops at the first empty argument, whereas here empty ones
    // are passed on.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.GetCString()));
    for (const CCString& argument : arguments)
        argv.push_back(const_cast<char*>(argument.GetCString()));
    argv.push_back(nullptr);
    const int maxFd = _DescriptorLimit();
    // Opened before fork so that failure can be reported to the caller. The descriptor itself
    // closes on exec, but the copies dup2 makes as stdin and stdout do not carry that flag and
    // stay open. Stderr is left as inherited.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return -1;
    char** environment = environ;

    // Parent and child both call setpgid, so the group exists whichever of them runs first; the
    // timeout below relies on it when it signals -pid.
    const pid_t pid = ::fork();
    if (pid == 0) {
        _PrepareChild(maxFd);
        ::setpgid(0, 0); // so a timeout can end everything it started
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::execve(argv[0], argv.data(), environment);
        ::_exit(127);
    }
    ::close(devNull);
    if (pid < 0)
        return -1;
    ::setpgid(pid, pid);

    // Waits for this child only; it is not one ReapStartedChildren takes.
    const uint64_t start = GetMilliseconds();
    int status = 0;
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // A result of 0 means that the child is still running. An error other than an interruption
        // means its status can no longer be had, so polling on would be pointless.
        if (result < 0 && errno != EINTR)
            return -1;
        if (MillisecondsElapsed(start, timeoutMs)) {
            ::kill(-pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait collects the child and leaves no
            // zombie behind.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
            return -1;
        }
        SleepMilliseconds(10, false);
    }
}

// Returns the first executable regular file of that name in the PATH folders, or an empty string.
// Names with a slash are refused, since they would reach outside the folder being searched.
CCString CProcessMgr::FindProgramOnPath(const CCString& name)
{
    if (name.IsEmpty() || name.Contains("/"))
        return CCString();
    const char* pathVariable = std::getenv("PATH");
    std::istringstream folders(pathVariable && *pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty() || folder[0] != '/')
            continue; // a relative entry would depend on the working folder
        const std::string candidate = folder + "/" + name.GetStdString();
        struct stat info;
        // Folders usually have the execute bit as well, so access alone would accept a directory
        // with the right name.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)
            && ::access(candidate.c_str(), X_OK) == 0)
            return CCString(candidate);
    }
    return CCString();
}

// ---- signalling ----------------------------------------------------------------------

pid_t CProcessMgr::KillProcess(pid_t pid, int32_t kind, double waitSeconds)
{
    // kill() with 0 or a negative pid would signal whole process groups.
    if (pid <= 0)
        return -1;
    // Must be taken before the signal: afterwards the process may be gone and its start time,
    // needed to recognise a reused pid, with it.
    const CProcessInfo before = GetProcessInfo(pid);
    // Returns 0 when there was no such process, which callers treat as nothing to stop, and -1 for
    // other failures such as missing permission.
    if (::kill(pid, _SignalForKind(kind)) != 0)
        return errno == ESRCH ? 0 : -1;
    // Without a wait the pid only says that the signal was sent, not that the process has ended.
    if (waitSeconds <= 0)
        return pid;

    const int64_t startTime = before.IsNone() ? 0 : before.GetStartTime();
    // Whole tenths of a second; the nudge keeps 0.3 s from becoming 2 polls.
    const long polls = static_cast<long>(std::floor(waitSeconds * 10.0 + 1e-9));
    // The state is checked before each sleep and once more after the last: 0.3 seconds gives 3
    // polls, so four checks with three sleeps of 100 ms between them.
    for (long poll = 0;; ++poll) {
        ReapStartedChildren();
        // If nothing was known about the process beforehand there is no start time to compare, so
        // the test falls back to whether the pid is present at all.
        if (before.IsNone() ? GetProcessInfo(pid).IsNone() : !_StillRunning(pid, startTime))
            return pid;
        if (poll >= polls)
            break;
        SleepMilliseconds(100, true);
    }

    if (kind == kKillTermThenForce) {
        LogErrorF(
            "process (pid %ld) failed to quit after polite request -- forcing it to quit now", long(pid));
        // ESRCH here means that it quit between the last check and this call, which is a success.
        // The forced end is not waited for.
        if (::kill(pid, SIGKILL) == 0 || errno == ESRCH)
            return pid;
        return -1;
    }
    LogErrorF("process (pid %ld) failed to quit after polite request", long(pid));
    return -1;
}

// Signals just the first match, and returns 0 if there is none. _StopServerProcesses is the
// variant that goes through all matches.
pid_t CProcessMgr::KillProcessByName(const CCString& name, const CCString& commandLineText, int32_t kind,
    double waitSeconds, const CCString& executablePath)
{
    const CProcessInfo process = FindProcess(name, commandLineText, nullptr, executablePath);
    if (process.IsNone())
        return 0;
    return KillProcess(process.GetPid(), kind, waitSeconds);
}

// ---- shell commands ----------------------------------------------------------------------

CCString CProcessMgr::RunShellCommand(const CCString& command, bool capture)
{
    // The value is the wait status from std::system, not the plain exit code; on Linux a command
    // that exits with 1 yields 256.
    if (!capture)
        return CCString(std::system(command.GetCString()));
    redi::ipstream process(
        std::vector<std::string> { "/bin/sh", "-c", command.GetStdString() }, redi::pstreams::pstdout);
    // Reads to end of file before closing, so the command is never stuck on a full pipe. Only
    // stdout is captured.
    std::string output((std::istreambuf_iterator<char>(process)), std::istreambuf_iterator<char>());
    process.close();
    // Drops a single newline, so "a\n\n" becomes "a\n".
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return CCString(std::move(output));
}

// ---- administrator and firewall ----------------------------------------------------------

bool CProcessMgr::IsAdminUser()
{
    // Decides by trying: whoever can create and delete a temporary file in the product's support
    // folder counts as an administrator. Any exception on the way, from finding the folder to
    // deleting the file, means no.
    try {
        const CFileRef folder = GetProductSupportFolder(true);
        CFileRef probe(folder, CFileRef::MakeTempFileName(folder.GetPath()));
        probe.CreateFile(true);
        probe.DeleteFile();
        return true;
    } catch (...) {
        return false;
    }
}

bool CProcessMgr::IsPortBlockedByFirewall(int32_t)
{
    return false;
}

// ---- children --------------------------------------------------------------------------

void CProcessMgr::ReapStartedChildren()
{
    // The handler can interrupt code between a failed call and its look at errno, so the value
    // must be put back before returning.
    const int savedErrno = errno;
    for (auto& slot : gStartedChildren) {
        pid_t pid = slot.load();
        if (pid <= 0)
            continue;
        int status;
        // Asks for recorded pids one by one. Waiting for any child would steal the exit status
        // that RunCommand or a shell command is waiting for.
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means that another caller has already collected this child. The exchange clears
        // the slot only if it still holds the same pid, so an entry stored there meanwhile is
        // kept. A child still running gives 0 and stays in its slot.
        if (result == pid || (result < 0 && errno == ECHILD))
            slot.compare_exchange_strong(pid, 0);
    }
    errno = savedErrno;
}

void CProcessMgr::InstallChildReaper()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = _ChildSignalHandler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that support it resume after the handler, and SA_NOCLDSTOP
    // suppresses the signal when a child is merely stopped.
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &action, nullptr);
}

// ---- the local server -------------------------------------------------------------------

namespace {

pid_t _LaunchServerDirectly()
{
    return CProcessMgr::OpenApplication(GetServerAppPath(false));
}

// Starts the server's unit; false when no user manager answered.
bool _StartServerUnit()
{
    // The user manager must reread its unit files first, or it would act on an older copy of the
    // unit that StartServer has just written.
    if (CServerControl::RunUserSystemctl({ "daemon-reload" }) != 0)
        return false;
    return CServerControl::RunUserSystemctl({ "enable", "--now", kLaunchAgentFileName }) == 0;
}

// Disables and deletes the server's unit, so it no longer starts at login.
void _RemoveServerUnit()
{
    bool present = false;
    try {
        CFileRef unit(GetLaunchAgentsFolder(false), kLaunchAgentFileName);
        present = unit.Exists();
    } catch (...) {
    }
    // Disabling comes before the file is deleted, while the manager can still read the unit. Its
    // result is ignored because the file has to go even when no manager answers.
    if (present)
        (void)CServerControl::RunUserSystemctl({ "disable", kLaunchAgentFileName });
    RemoveLaunchAgentPlist();
}

// Signals every process of the current user that runs the server's
// executable under this name: the pid of one signalled, 0 for none, -1 when
// one failed.
pid_t _StopServerProcesses(const CCString& name, int32_t kind, double waitSeconds, const CCString& executable)
{
    pid_t result = 0;
    for (const CProcessInfo& process :
        CProcessMgr::FindProcesses(name, CCString(), false, nullptr, executable)) {
        // Each process is waited for before the next is signalled, so waits can add up. The first
        // failure ends the loop, leaving later matches unsignalled.
        const pid_t stopped = CProcessMgr::KillProcess(process.GetPid(), kind, waitSeconds);
        if (stopped < 0)
            return -1;
        if (result == 0)
            result = stopped;
    }
    return result;
}

// The server processes in the list that StopServer may not signal: another
// user's, or another installation's. IsServerRunning counts them too, so a
// restart must not pretend they are gone.
std::vector<CProcessInfo> _ServersNotOurs(const TProcessList& list, const CCString& executable)
{
    // Searches without the executable filter and keeps what fails the ownership test. A process
    // that has ended since the list was taken fails it too, so StopServer checks again that an
    // entry is still running before reporting it.
    std::vector<CProcessInfo> found;
    for (const char* name : { kServerProcessName, kServerDebugProcessName })
        for (const CProcessInfo& process : CProcessMgr::FindProcesses(name, CCString(), false, &list))
            if (!CProcessMgr::IsOwnProcessOf(process.GetPid(), executable))
                found.push_back(process);
    return found;
}

// Whether a server process in the list is one StopServer signals.
bool _RunsServerOf(const TProcessList& list, const CCString& executable)
{
    for (const char* name : { kServerProcessName, kServerDebugProcessName })
        if (!CProcessMgr::FindProcesses(name, CCString(), true, &list, executable).empty())
            return true;
    return false;
}

} // namespace

bool CServerControl::IsServerRunning(const TProcessList* list)
{
    return FindServerPid(list) >= 0;
}

// Looks for the kServerProcessName process first, then the kServerDebugProcessName one, and
// returns -1 for neither. Owner and executable are not considered, so another user's server counts
// as well.
pid_t CServerControl::FindServerPid(const TProcessList* list)
{
    TProcessList fresh;
    if (!list) {
        fresh = CProcessMgr::GetProcessList();
        list = &fresh;
    }
    for (const char* name : { kServerProcessName, kServerDebugProcessName }) {
        const CProcessInfo process = CProcessMgr::FindProcess(name, CCString(), list);
        if (!process.IsNone())
            return process.GetPid();
    }
    return -1;
}

CCString CServerControl::GetSystemctlPath()
{
    const char* configured = std::getenv(kSystemctlVariable);
    // A configured value replaces the PATH search. If it is not absolute the result is empty, with
    // no fallback, and RunUserSystemctl then returns -1.
    if (configured && *configured)
        return configured[0] == '/' ? CCString(configured) : CCString();
    return CProcessMgr::FindProgramOnPath("systemctl");
}

int CServerControl::RunUserSystemctl(const std::vector<CCString>& arguments)
{
    const CCString systemctl = GetSystemctlPath();
    if (systemctl.IsEmpty())
        return -1;
    std::vector<CCString> all { "--user" };
    all.insert(all.end(), arguments.begin(), arguments.end());
    return CProcessMgr::RunCommand(systemctl, all, kSystemctlTimeoutMs);
}

// Returns the server's pid, or -1 after posting an alert. Exceptions do not leave the main part;
// they are logged and end in the same alert as an ordinary failure.
pid_t CServerControl::StartServer(const IServerControlSettings& settings, IServerControlAlerts& alerts)
{
    if (!CProcessMgr::IsAdminUser()) {
        LogErrorF("must be admin user to start server process");
        alerts.PostAlert("ErrRestrictedToAdmin");
        return -1;
    }
    pid_t pid = -1;
    try {
        if (settings.GetServerConnectionMode() == 1 && settings.GetLaunchOnLogin()) {
            // A failed rewrite is logged and no more, because a unit installed earlier may still
            // be able to start the server.
            try {
                InstallLaunchAgentPlist();
            } catch (...) {
                LogErrorF("unable to refresh launchd plist file");
            }
            if (_StartServerUnit()) {
                // systemctl reports success without giving a pid, so the process table is polled
                // until the server appears or kUnitStartPolls pauses have passed.
                for (int pause = 0;; ++pause) {
                    pid = FindServerPid();
                    if (pid >= 0 || pause >= kUnitStartPolls)
                        break;
                    SleepMilliseconds(kUnitStartPollMs, false);
                }
            }
            // Reached both when the unit could not be started and when no server process showed up
            // in time.
            if (pid < 0) {
                std::fprintf(stderr, "launchd failed to start Orvane Server - manually launching\n");
                pid = _LaunchServerDirectly();
            }
        } else {
            try {
                // The unit is removed on this path so that an earlier choice to launch at login
                // does not stay in force.
                _RemoveServerUnit();
            } catch (...) {
                LogErrorF("unable to remove launchd plist file");
            }
            pid = _LaunchServerDirectly();
        }
    } catch (...) {
        LogCurrentException("StartServer");
        pid = -1;
    }
    if (pid < 0) {
        LogErrorF("unable to start server process");
        alerts.PostAlert("ErrFailedToStartServer");
        return -1;
    }
    return pid;
}

// Returns the pid of a stopped server, 0 if none was running, or -1 after an alert. With wait
// false, success means only that the signals were sent.
pid_t CServerControl::StopServer(IServerControlAlerts& alerts, bool askToQuit, bool wait)
{
    bool running[2] = { false, false };
    const char* names[2] = { kServerProcessName, kServerDebugProcessName };
    TProcessList list;
    try {
        list = CProcessMgr::GetProcessList();
        for (int i = 0; i < 2; ++i)
            running[i] = CProcessMgr::IsProcessRunning(names[i], CCString(), &list);
    } catch (...) {
        LogCurrentException("StopServer");
    }
    if (!running[0] && !running[1])
        return 0;
    if (!CProcessMgr::IsAdminUser()) {
        LogErrorF("must be admin user to stop server process");
        alerts.PostAlert("ErrRestrictedToAdmin");
        return -1;
    }

    const int32_t kind = askToQuit ? kKillAskToQuit : kKillTerminate;
    const double waitSeconds = wait ? kStopWaitSeconds : 0;
    pid_t results[2] = { 0, 0 };
    std::vector<CProcessInfo> notOurs;
    try {
        const CCString executable = GetServerAppPath(true);
        // Taken before our own stop, while our processes still show whose they are.
        notOurs = _ServersNotOurs(list, executable);
        // Announced before any signal goes out, and only if a process that will really be
        // signalled is running; another user's server does not trigger it.
        if (_RunsServerOf(list, executable))
            CAppCore::LeavingLocalServer();
        for (int i = 0; i < 2; ++i)
            if (running[i])
                results[i] = _StopServerProcesses(names[i], kind, waitSeconds, executable);
    } catch (...) {
        results[0] = -1;
    }
    for (const CProcessInfo& process : notOurs) {
        // The start time guards against a pid that now belongs to some other process, and entries
        // that ended in the meantime are passed over.
        if (!_StillRunning(process.GetPid(), process.GetStartTime()))
            continue;
        LogErrorF("server process (pid %ld) belongs to another user or installation and cannot be stopped",
            long(process.GetPid()));
        alerts.PostAlert("ErrServerNotStoppable");
        return -1;
    }
    // Prefers the pid found under the first name: results of 0 and 512 return 512, and two zeros
    // return 0.
    if (results[0] >= 0 && results[1] >= 0)
        return results[0] > 0 ? results[0] : results[1];
    LogErrorF("unable to stop server process");
    alerts.PostAlert("ErrFailedToStopServer");
    return -1;
}

// Returns true when a server is running at the end. If started is given, it becomes true only when
// this call launched the server, not when one was already there.
bool CServerControl::EnsureServerRunning(
    const IServerControlSettings& settings, IServerControlAlerts& alerts, bool* started)
{
    if (started != nullptr)
        *started = false;
    if (!CProcessMgr::IsAdminUser()) {
        LogErrorF("must be admin user to start server process");
        alerts.PostAlert("ErrRestrictedToAdmin");
        return false;
    }
    if (IsServerRunning()) {
        if (!settings.NeedsServerRestart())
            return true;
        // Waits for the old server to end, since a new one launched beside it could be mistaken
        // for it by FindServerPid.
        if (StopServer(alerts, true, true) < 0)
            return false;
    }
    // Cleared only now, so that alerts left afterwards belong to this start. The firewall check
    // may add warnings but does not prevent the launch.
    alerts.ClearAlerts();
    CheckFirewall(settings, alerts);
    const bool running = StartServer(settings, alerts) >= 0;
    if (started != nullptr)
        *started = running;
    return running;
}

void CServerControl::CheckFirewall(const IServerControlSettings& settings, IServerControlAlerts& alerts)
{
    try {
        if (settings.GetServerConnectionMode() != 1 || !settings.GetAllowRemoteAccess())
            return;
        // An override of 0 means "not set": override 0 with default 8080 checks 8080, while
        // override 9000 checks 9000.
        const int32_t webPort = settings.GetOverrideHttpPortNum() != 0 ? settings.GetOverrideHttpPortNum()
                                                                       : settings.GetDefaultHttpPortNum();
        if (CProcessMgr::IsPortBlockedByFirewall(webPort)) {
            LogErrorF("web (HTTP) server port number %d is blocked by firewall", int(webPort));
            alerts.PostAlert("ErrHttpServerPortBlocked");
        }
        // The second port matters only when native clients are enabled; the web port above is
        // checked either way.
        if (settings.GetEnableNativeClients()) {
            const int32_t port = settings.GetServerPort();
            if (CProcessMgr::IsPortBlockedByFirewall(port)) {
                LogErrorF("server port number %d is blocked by firewall", int(port));
                alerts.PostAlert("ErrServerPortBlocked");
            }
        }
    } catch (...) {
        LogErrorF("unable to check system firewall settings");
    }
}
