// A stand-in for the Orvane Server in the process-control tests. Copied into
// a temporary product folder under the server's name, it waits for a signal
// and appends what happens to "stub.log" beside its executable:
//   "start <pid> env=<variables> fds=<descriptors above 2> args=<count>"
//     once its signal handlers are in place,
//   "USR1 <pid>" or "TERM <pid>" before it quits,
//   "TERM-ignored <pid>" when a file "ignore-term" lies beside it.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <unistd.h>

extern char** environ;

namespace {

volatile std::sig_atomic_t gSignal = 0;

void OnSignal(int sig)
{
    gSignal = sig;
}

std::string OwnFolder()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        std::exit(3);
    std::string folder(path, static_cast<size_t>(length));
    return folder.substr(0, folder.rfind('/'));
}

void Log(const std::string& folder, const std::string& line)
{
    if (FILE* log = std::fopen((folder + "/stub.log").c_str(), "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

int CountOpenDescriptorsAbove2()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != ::dirfd(dir))
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}

} // namespace

int main(int argc, char**)
{
    const std::string folder = OwnFolder();
    const bool ignoreTerm = ::access((folder + "/ignore-term").c_str(), F_OK) == 0;

    // Blocked until the loop waits for them: a signal that came between a
    // check and pause() would be lost, and the stand-in would wait forever.
    sigset_t handled;
    sigset_t waiting;
    ::sigemptyset(&handled);
    ::sigaddset(&handled, SIGUSR1);
    ::sigaddset(&handled, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &handled, &waiting);
    ::sigdelset(&waiting, SIGUSR1);
    ::sigdelset(&waiting, SIGTERM);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    ::sigaction(SIGUSR1, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    int variables = 0;
    for (char** v = environ; v && *v; ++v)
        ++variables;
    const std::string pid = std::to_string(::getpid());
    Log(folder,
        "start " + pid + " env=" + std::to_string(variables)
            + " fds=" + std::to_string(CountOpenDescriptorsAbove2()) + " args=" + std::to_string(argc - 1));

    for (;;) {
        ::sigsuspend(&waiting);
        if (gSignal == SIGUSR1) {
            Log(folder, "USR1 " + pid);
            return 0;
        }
        if (gSignal == SIGTERM) {
            if (!ignoreTerm) {
                Log(folder, "TERM " + pid);
                return 0;
            }
            Log(folder, "TERM-ignored " + pid);
            gSignal = 0;
        }
    }
}
