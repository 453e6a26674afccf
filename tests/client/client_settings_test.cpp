/*
 * Checks how client settings are read from, changed in and written back to one preference file,
 * and when they make a host reconnect. Tests plant a file through WriteSettings or WriteFileText,
 * or leave it missing, then build a CClientSettings: true makes it read-only, false lets it
 * change. No test calls a save, because a changed object writes its file when it is destroyed; the
 * inner blocks fix that moment, and checks on the saved file come after them. The fixture clears
 * the files around each test, as the tests share one path.
 */
#include "client/ClientSettings.h"
#include "client/Folders.h"
#include "foundation/CCError.h"
#include "platform/QtResources.h"
#include "tests/client/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// Stands in for a real connection by writing each request down as text, so that a test compares
// both the calls and their order with one vector. IsConnected answers from the field and leaves no
// entry.
class CRecordingConnectHost : public IClientConnectHost
{
public:
    bool connected = false;
    std::vector<std::string> calls;

    bool IsConnected() override { return connected; }
    void ClearAlerts() override { calls.push_back("ClearAlerts"); }
    void Connect(const CCString& host, int32_t port) override
    {
        calls.push_back("Connect " + host.GetStdString() + " " + std::to_string(port));
    }
};

class ClientSettingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InstallQtResources(); }

    void SetUp() override { RemoveOurFiles(); }
    void TearDown() override { RemoveOurFiles(); }

    // The user's Preferences folder is shared with other tests: only our files go.
    static void RemoveOurFiles()
    {
        // The damaged copies begin with the same name, so this one pattern takes them too.
        for (const auto& path : FilesNamedLike(PrefsFolder(), "Orvane 7 Client Settings"))
            fs::remove_all(path);
    }
    // Needs XDG_CONFIG_HOME to be set: getenv gives null otherwise, and a path can't be made from
    // that.
    static fs::path PrefsFolder() { return fs::path(std::getenv("XDG_CONFIG_HOME")); }
    static fs::path File() { return PrefsFolder() / "Orvane 7 Client Settings.orvaPref"; }

    static void WriteSettings(const std::string& children)
    {
        WriteFileText(File(), DictDocument("ClientSettings", children));
    }
};

} // namespace

TEST_F(ClientSettingsTest, WithoutAFileTheDefaultsStandAndNothingIsWritten)
{
    {
        CClientSettings settings(true);
        EXPECT_TRUE(settings.IsFirstLaunch());
        EXPECT_FALSE(settings.GetConnectToRemoteServer());
        EXPECT_NE(settings.GetDefaultPortNum(), 0);
        EXPECT_EQ(settings.GetOverridePortNum(), 0);
        // With an override of 0 the server port falls back to the default one.
        EXPECT_EQ(settings.GetServerPort(), settings.GetDefaultPortNum());
        EXPECT_EQ(settings.GetLastUserName(), CCString());
        EXPECT_EQ(settings.GetRemoteServerAddress(), CCString());
    }
    {
        CClientSettings unchanged(false);
    }
    // The Preferences folder is made; the file only by a change.
    EXPECT_TRUE(fs::is_directory(PrefsFolder()));
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(ClientSettingsTest, ChangesAreSavedAndReadBackWithUnknownKeys)
{
    // FutureKey is a key the setters below don't touch; it must come through the load and the save
    // intact.
    WriteSettings("<FutureKey type=\"vector\"><Item type=\"integer\">7</Item></FutureKey>");
    {
        CClientSettings settings(false);
        EXPECT_TRUE(settings.SetConnectToRemoteServer(true));
        EXPECT_TRUE(settings.SetRemoteServerAddress("server.example"));
        EXPECT_TRUE(settings.SetLastUserName("jo"));
        EXPECT_TRUE(settings.SetOverridePortNum(9500));
        settings.ClearFirstLaunch();
        EXPECT_TRUE(settings.HasChanged());
    }
    // Built only after the block, since the first object saves on leaving it; everything read here
    // comes from the file.
    CClientSettings settings(true);
    EXPECT_FALSE(settings.IsFirstLaunch());
    EXPECT_TRUE(settings.GetConnectToRemoteServer());
    EXPECT_EQ(settings.GetRemoteServerAddress(), CCString("server.example"));
    EXPECT_EQ(settings.GetLastUserName(), CCString("jo"));
    EXPECT_EQ(settings.GetServerPort(), 9500);
    ASSERT_TRUE(settings.GetSettings().Get("FutureKey").IsVector());
    EXPECT_EQ(settings.GetSettings().Get("FutureKey").GetVector()[0].GetLong(), 7);
    // rfind with position 0 can match only at the very start, so a result of 0 means the file
    // begins with this text.
    EXPECT_EQ(ReadFileText(File()).rfind(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClientSettings type=\"dict\">\n", 0),
        0u);
}

TEST_F(ClientSettingsTest, SettersReportOnlyRealChanges)
{
    CClientSettings settings(false);
    const int32_t d = settings.GetDefaultPortNum();
    EXPECT_FALSE(settings.SetConnectToRemoteServer(false));
    EXPECT_FALSE(settings.SetLastUserName(CCString()));
    EXPECT_FALSE(settings.SetOverridePortNum(d)); // the same port stays in effect
    // The override did move from 0 to d; the false return tells only that the port in effect did
    // not, and the object isn't marked dirty for it.
    EXPECT_EQ(settings.GetOverridePortNum(), d);
    EXPECT_EQ(settings.GetServerPort(), d);
    EXPECT_FALSE(settings.IsDirty());
    EXPECT_FALSE(settings.HasChanged());

    EXPECT_TRUE(settings.SetOverridePortNum(9500));
    EXPECT_TRUE(settings.SetOverridePortNum(d)); // back from another port
    EXPECT_TRUE(settings.SetLastUserName("jo"));
    EXPECT_FALSE(settings.SetLastUserName("jo"));
    EXPECT_TRUE(settings.IsDirty());
}

TEST_F(ClientSettingsTest, ReadOnlySettingsRefuseEveryChange)
{
    CClientSettings settings(true);
    const std::function<void()> setters[] = {
        [&] { settings.SetConnectToRemoteServer(true); },
        [&] { settings.SetLastUserName("jo"); },
        [&] { settings.SetRemoteServerAddress("server.example"); },
        [&] { settings.SetOverridePortNum(9500); },
        [&] { settings.ClearFirstLaunch(); },
    };
    for (const auto& set : setters) {
        try {
            set();
            ADD_FAILURE() << "a read-only object took a change";
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), CCString(kLowLevelBadParameterError));
        }
    }
    EXPECT_TRUE(settings.IsFirstLaunch());
    EXPECT_FALSE(settings.IsDirty());
}

TEST_F(ClientSettingsTest, ConnectToRemoteConnectsOnlyWhenNeeded)
{
    WriteSettings("<ConnectToRemoteServer type=\"bool\">true</ConnectToRemoteServer>"
                  "<RemoteServerAddress type=\"string\">old.example</RemoteServerAddress>"
                  "<OverridePortNum type=\"integer\">9500</OverridePortNum>");
    CRecordingConnectHost host;
    CClientSettings settings(false);

    host.connected = true;
    settings.ConnectToRemote(host);
    EXPECT_TRUE(host.calls.empty());

    // A changed address makes even a connected host connect anew, with the old alerts cleared
    // first.
    EXPECT_TRUE(settings.SetRemoteServerAddress("new.example"));
    settings.ConnectToRemote(host);
    EXPECT_EQ(host.calls, (std::vector<std::string> { "ClearAlerts", "Connect new.example 9500" }));

    host.calls.clear();
    // Read while settings is still alive and its change unsaved, so the file still holds
    // old.example. This object has no change of its own; being disconnected is enough to make it
    // connect.
    CClientSettings fresh(true);
    host.connected = false;
    fresh.ConnectToRemote(host);
    EXPECT_EQ(host.calls, (std::vector<std::string> { "ClearAlerts", "Connect old.example 9500" }));
}

TEST_F(ClientSettingsTest, PortsBeyond32BitsStayOutOfRange)
{
    // Cut to its low 32 bits, k32 + 9500 would turn into 9500 and pass for a real port. The
    // expected values show clamping instead: too large gives INT32_MAX, too small INT32_MIN, while
    // 70000 fits in int32_t and stays as it is.
    constexpr int64_t k32 = int64_t(1) << 32;
    const struct
    {
        int64_t stored;
        int32_t port;
    } cases[] = { { 70000, 70000 }, { k32 + 9500, INT32_MAX }, { -k32 + 9500, INT32_MIN } };
    for (const auto& c : cases) {
        WriteSettings("<OverridePortNum type=\"integer\">" + std::to_string(c.stored) + "</OverridePortNum>");
        EXPECT_EQ(CClientSettings(true).GetServerPort(), c.port) << c.stored;
    }
}

TEST_F(ClientSettingsTest, ConnectToRemoteNeedsTheRemoteSetting)
{
    CRecordingConnectHost host;
    // With no file ConnectToRemoteServer is false, and the refusal must come before ClearAlerts,
    // hence the empty call list below.
    CClientSettings settings(true);
    try {
        settings.ConnectToRemote(host);
        ADD_FAILURE() << "connected without ConnectToRemoteServer";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), CCString(kLowLevelBadParameterError));
    }
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(ClientSettingsTest, DamagedFilesLeaveTheDefaultsAndAreKeptAsideBeforeTheySaveOver)
{
    const struct
    {
        const char* what;
        std::string text;
        // True where nothing in the file can be used, which is logged as a failed read; false
        // where single values are dropped and the good LastUserName stays.
        bool wholeFile;
    } cases[] = {
        { "server settings root",
            DictDocument(
                "ServerSettings", "<ConnectToRemoteServer type=\"bool\">true</ConnectToRemoteServer>"),
            true },
        { "truncated", "<?xml version=\"1.0\"?>\n<ClientSettings type=\"dict\">\n\t<IsFirst", true },
        { "empty", "", true },
        { "values without a known type",
            DictDocument("ClientSettings",
                "<ConnectToRemoteServer type=\"Bool\">true</ConnectToRemoteServer>"
                "<OverridePortNum type=\"int\">9</OverridePortNum>"
                "<RemoteServerAddress>server.example</RemoteServerAddress>"
                "<LastUserName type=\"string\">jo</LastUserName>"),
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy left by the case before would make the count of one below fail.
        RemoveOurFiles();
        WriteFileText(File(), c.text);
        {
            // Declared before settings so that it outlives it and is still there while the
            // destructor saves.
            StRecordLog log;
            CClientSettings settings(false);
            EXPECT_FALSE(settings.GetConnectToRemoteServer());
            EXPECT_EQ(settings.GetOverridePortNum(), 0);
            EXPECT_EQ(settings.GetRemoteServerAddress(), CCString());
            EXPECT_TRUE(log.Contains(File().string())) << log.All();
            if (c.wholeFile)
                EXPECT_TRUE(log.Contains("unable to read client settings file")) << log.All();
            else
                EXPECT_EQ(settings.GetLastUserName(), CCString("jo"));
            // This change makes the destructor save over the damaged file, so by the end of the
            // block the copy must exist.
            settings.ClearFirstLaunch();
        }
        const auto copies = FilesNamedLike(PrefsFolder(), "(damaged)");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].filename(), fs::path("Orvane 7 Client Settings (damaged).orvaPref"));
        EXPECT_EQ(ReadFileText(copies[0]), c.text);
        EXPECT_FALSE(CClientSettings(true).IsFirstLaunch());
    }
}

// The type names here are known ones, only not those the settings are written with, so the getters
// convert: integer 1 reads as true, string 8176 as a number, an empty vector as an empty string.
// That counts as no damage, hence no log line and no copy.
TEST_F(ClientSettingsTest, ValuesOfAnotherTypeReadAsTheGettersReadThem)
{
    WriteSettings("<ConnectToRemoteServer type=\"integer\">1</ConnectToRemoteServer>"
                  "<OverridePortNum type=\"string\">8176</OverridePortNum>"
                  "<RemoteServerAddress type=\"vector\"></RemoteServerAddress>");
    {
        StRecordLog log;
        CClientSettings settings(false);
        EXPECT_TRUE(settings.GetConnectToRemoteServer());
        EXPECT_EQ(settings.GetServerPort(), 8176);
        EXPECT_EQ(settings.GetRemoteServerAddress(), CCString());
        EXPECT_TRUE(settings.SetRemoteServerAddress("server.example"));
        EXPECT_TRUE(log.Sink().Lines().empty()) << log.All();
    }
    EXPECT_TRUE(FilesNamedLike(PrefsFolder(), "(damaged)").empty());
    // The save for the new address writes the untouched port back with its string type, not as an
    // integer.
    EXPECT_NE(ReadFileText(File()).find("<OverridePortNum type=\"string\">8176</OverridePortNum>"),
        std::string::npos);
    CClientSettings settings(true);
    EXPECT_EQ(settings.GetServerPort(), 8176);
    EXPECT_EQ(settings.GetRemoteServerAddress(), CCString("server.example"));
}

// A value that cannot be read as its setting's type is left out, so that its
// default stands; it is told once with the file and the value, however often
// the file is read, and a copy keeps it before a save writes over it.
TEST_F(ClientSettingsTest, AValueThatCannotBeReadAsItsTypeLeavesTheDefaultAndIsToldOnce)
{
    // The port depends on two of these values: the unreadable override is dropped and stays 0, so
    // GetServerPort falls back to DefaultPortNum, whose text reads as 8176 despite the blanks
    // around it.
    WriteSettings("<IsFirstLaunch type=\"bool\">false</IsFirstLaunch>"
                  "<ConnectToRemoteServer type=\"bool\">maybe</ConnectToRemoteServer>"
                  "<OverridePortNum type=\"integer\">not-a-number</OverridePortNum>"
                  "<DefaultPortNum type=\"string\"> 8176 </DefaultPortNum>");
    const std::string text = ReadFileText(File());
    StRecordLog log;
    // A new object for each read shows that what was already told is remembered beyond one
    // object's life.
    for (int read = 0; read < 2; ++read) {
        CClientSettings settings(true);
        EXPECT_FALSE(settings.IsFirstLaunch());
        EXPECT_FALSE(settings.GetConnectToRemoteServer());
        EXPECT_EQ(settings.GetOverridePortNum(), 0);
        EXPECT_EQ(settings.GetServerPort(), 8176);
    }
    const std::vector<std::string> lines = log.Sink().Lines();
    for (const std::string told :
        { "\"OverridePortNum\" holds \"not-a-number\", which is not a number",
            "\"ConnectToRemoteServer\" holds \"maybe\", which is not a truth value" }) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) {
                          return line.find(told) != std::string::npos && line.find(File().string()) != std::string::npos;
                      }),
            1)
            << log.All();
    }
    EXPECT_EQ(lines.size(), 2u) << log.All();

    {
        CClientSettings settings(false);
        EXPECT_TRUE(settings.SetLastUserName("jo"));
    }
    const auto copies = FilesNamedLike(PrefsFolder(), "(damaged)");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFileText(copies[0]), text);
}

TEST_F(ClientSettingsTest, EachDamagedFileGetsItsOwnCopy)
{
    for (const char* text : { "first", "second" }) {
        WriteFileText(File(), text);
        CClientSettings settings(false);
        // Asks for a save without changing a value; it happens as settings is destroyed at the end
        // of each pass. The first pass leaves a good file, which "second" then replaces, so the
        // second copy finds the plain name taken and gets a 1.
        settings.SetModified(true);
    }
    EXPECT_EQ(ReadFileText(PrefsFolder() / "Orvane 7 Client Settings (damaged).orvaPref"), "first");
    EXPECT_EQ(ReadFileText(PrefsFolder() / "Orvane 7 Client Settings (damaged) 1.orvaPref"), "second");
}
