// The core's signal handling: SIGCHLD reaps only the children the program
// started itself, so every other waiter keeps its child's exit code, and
// SIGUSR1 does not end the client.

#include "client/AppCore.h"
#include "client/ProcessMgr.h"
#include "tests/platform/support/QtTestApp.h"

#include <QProcess>

#include <pstreams/pstream.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// The child is gone (reaped by someone else, not a zombie); asking does not
// reap it. ThreadSanitizer runs a signal handler only once the thread makes a
// call it intercepts, such as this wait, and then late: so the wait is one,
// and it is given room.
bool IsReaped(pid_t pid)
{
    for (int i = 0; i < 1000; ++i) {
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(AppCoreSignals, OtherWaitersKeepTheirChildrensExitCodes)
{
    CAppCoreOptions options;
    options.useSpeechEngine = false;
    CAppCore core(options);

    // A plain fork: the child has ended (and SIGCHLD has come) before the
    // parent waits for it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(7);
    std::this_thread::sleep_for(200ms);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);

    // pstreams, as the process manager's shell commands use them.
    redi::ipstream shell("exit 3");
    std::this_thread::sleep_for(200ms);
    shell.close();
    EXPECT_EQ(shell.rdbuf()->status(), 3 << 8);

    // A child the program started itself is reaped by the handler.
    const pid_t started = CProcessMgr::LaunchProcess(CCString("/bin/true"));
    ASSERT_GT(started, 0);
    EXPECT_TRUE(IsReaped(started));

    // QProcess. Last: it starts its child sharing the parent's memory, and
    // under ThreadSanitizer this thread runs no signal handler afterwards.
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exit 5") }), 5);
}

TEST(AppCoreSignals, UserSignalDoesNotEndTheClientAndHandlersGoWithTheCore)
{
    struct sigaction before;
    ::sigaction(SIGCHLD, nullptr, &before);
    {
        CAppCoreOptions options;
        options.useSpeechEngine = false;
        CAppCore core(options);
        ::raise(SIGUSR1);
        struct sigaction during;
        ::sigaction(SIGCHLD, nullptr, &during);
        EXPECT_TRUE(during.sa_flags & SA_SIGINFO);
    }
    struct sigaction after;
    ::sigaction(SIGCHLD, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    struct sigaction user;
    ::sigaction(SIGUSR1, nullptr, &user);
    EXPECT_EQ(user.sa_handler, SIG_DFL);
}

} // namespace
