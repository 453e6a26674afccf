// One client per user session: what a message may hold, where the socket
// lives (a private runtime folder), and a second client's files and reopen
// request reaching the first.

#include "platform/QtRunLoop.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/InstanceChannel.h"

#include <QDir>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using app_test::RunFor;
using app_test::RunUntil;

// Checks how a second client of the same user session passes its files, or a request to reopen, to
// the one already running. The first test needs no socket: it feeds raw bytes to the decoder and
// sends a list through encoder and decoder. The others use a fixture that points the runtime and
// temporary folders into the test's home, so that the socket path is known. There a stale socket
// is replaced, files and the reopen request travel between two ends in one process, and folders
// open to others are turned down.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

std::vector<std::string> Texts(const std::vector<CCString>& files)
{
    std::vector<std::string> texts;
    for (const CCString& file : files)
        texts.push_back(file.GetStdString());
    return texts;
}

// Gives only the nine permission bits. lstat looks at the entry itself and not at what a symbolic
// link points to; when it fails the expectation reports the path and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// The runtime and temporary folders inside the test's own home.
class InstanceChannelTest : public ::testing::Test
{
protected:
    // The runtime folder is narrowed to its owner because RuntimeFolder passes over one that
    // others may read or enter. TMPDIR is set as well, since the replacement folder is made below
    // it.
    void SetUp() override
    {
        home = std::filesystem::path(std::getenv("HOME"));
        runtime = home / "run";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(home / "tmp");
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
        InstallQtRunLoop();
    }
    void TearDown() override
    {
        UninstallQtRunLoop();
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("TMPDIR");
    }

    std::filesystem::path home;
    std::filesystem::path runtime;
};

TEST(InstanceMessage, OnlyAbsolutePathsOneALineAreTaken)
{
    // 5001 characters with the slash: absolute and well formed, so only its length can be the
    // reason for the refusal.
    const std::string longPath = "/" + std::string(5000, 'a');
    struct Case
    {
        const char* name;
        std::string message;
        bool taken;
        // Each path ends with a newline and one empty line ends the message, so a lone newline is
        // a complete message with no files.
        std::vector<std::string> files;
    } cases[] = {
        { "two files", "/home/u/House.orvaDb\n/tmp/Z Wave.orvanePlugin\n\n", true,
            { "/home/u/House.orvaDb", "/tmp/Z Wave.orvanePlugin" } },
        { "the reopen request", "\n", true, {} },
        { "a relative path", "House.orvaDb\n\n", false, {} },
        { "no end", "/a\n/b\n", false, {} },
        { "an empty line inside", "/a\n\n/b\n\n", false, {} },
        { "a control character", std::string("/a\x1b[2Jb\n\n"), false, {} },
        { "a carriage return", "/a\r\n\n", false, {} },
        { "no UTF-8", "/caf\xe9\n\n", false, {} },
        { "too long a path", longPath + "\n\n", false, {} },
        { "nothing", "", false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with an entry so that the comparison also proves that decoding clears
        // it, for refused messages too.
        std::vector<CCString> files { CCString("/left/over") };
        EXPECT_EQ(CInstanceChannel::DecodeMessage(QByteArray::fromStdString(c.message), files), c.taken);
        EXPECT_EQ(Texts(files), c.files);
    }
    // A space and a letter outside ASCII have to survive the round trip.
    const std::vector<CCString> sent { CCString("/home/u/Café House.orvaDb"), CCString("/opt/x.orvanePlugin") };
    std::vector<CCString> read;
    ASSERT_TRUE(CInstanceChannel::DecodeMessage(CInstanceChannel::EncodeMessage(sent), read));
    EXPECT_EQ(Texts(read), Texts(sent));
}

TEST_F(InstanceChannelTest, ASecondClientHandsItsFilesAndReopenToTheFirst)
{
    EXPECT_FALSE(CInstanceChannel::HandToRunningClient({ CCString("/x/House.orvaDb") }));

    // A socket left behind by a client that died answers nothing and is replaced.
    const std::string path = (runtime / "orvane-client").string();
    ASSERT_EQ(CInstanceChannel::SocketPath().toStdString(), path);
    {
        // bind creates the socket's file and close does not remove it. As listen is never called,
        // a connection to it is refused, just as after a crash.
        const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(dead);
    }
    EXPECT_FALSE(CInstanceChannel::HandToRunningClient({}));

    CInstanceChannel first;
    std::vector<std::vector<std::string>> opened;
    int reopened = 0;
    first.onOpenFiles = [&](const std::vector<CCString>& files) { opened.push_back(Texts(files)); };
    first.onReopen = [&] { ++reopened; };
    ASSERT_TRUE(first.Listen());
    EXPECT_EQ(ModeOf(path) & 077, 0u);

    EXPECT_TRUE(CInstanceChannel::HandToRunningClient({ CCString("/x/House.orvaDb"), CCString("/x/a.orvanePlugin") }));
    // The callback may come only when the run loop turns, so a successful hand-over alone does not
    // mean that it has run.
    ASSERT_TRUE(RunUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>> { { "/x/House.orvaDb", "/x/a.orvanePlugin" } }));
    EXPECT_TRUE(CInstanceChannel::HandToRunningClient({}));
    ASSERT_TRUE(RunUntil([&] { return reopened == 1; }));

    // Anything but a list of files is dropped whole.
    QLocalSocket other;
    other.connectToServer(QString::fromStdString(path));
    ASSERT_TRUE(other.waitForConnected(1000));
    // The first line alone would be accepted; the second is no absolute path, so neither may be
    // opened.
    other.write("/x/ok.orvaDb\nrm -rf ~\n\n");
    other.waitForBytesWritten(1000);
    // Nothing announces a dropped message, so the test gives it a fixed time to arrive and then
    // finds both counts unchanged.
    RunFor(300ms);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(reopened, 1);
}

TEST_F(InstanceChannelTest, TheRuntimeFolderIsPrivateOrAPrivateOneIsMade)
{
    EXPECT_EQ(CInstanceChannel::RuntimeFolder().toStdString(), runtime.string());

    const std::string own = (home / "tmp").string() + "/orvane-" + std::to_string(::getuid());
    // The folder now has mode 0755, which lets group and others in, so the channel makes its own
    // folder under TMPDIR, named with the user's ID.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all | std::filesystem::perms::group_read
            | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
            | std::filesystem::perms::others_exec);
    EXPECT_EQ(CInstanceChannel::RuntimeFolder().toStdString(), own);
    EXPECT_EQ(ModeOf(own), 0700u);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(CInstanceChannel::RuntimeFolder().toStdString(), own);

    // A folder of that name that others may enter is not used at all.
    ::chmod(own.c_str(), 0755);
    // With the runtime variable gone and the fallback refused no folder is left; the socket path
    // is then empty and handing over fails.
    EXPECT_TRUE(CInstanceChannel::RuntimeFolder().isEmpty());
    EXPECT_TRUE(CInstanceChannel::SocketPath().isEmpty());
    EXPECT_FALSE(CInstanceChannel::HandToRunningClient({}));
    ::chmod(own.c_str(), 0700);
}

} // namespace
