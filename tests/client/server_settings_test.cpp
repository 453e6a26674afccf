/*
 * Tests CServerSettings against a real preference file below ORVANE_SYSTEM_ROOT. The usual path is
 * to write XML by hand, construct the object, change a value through a setter, let the destructor
 * save, and then look at the file or at a fresh object. Constructed with true the object refuses
 * changes; with false it may write when it is destroyed. The inner braces therefore belong to the
 * tests: checks of the saved file have to stand after the writing object is gone. The fixture
 * empties the folder around each test, so no test sees the file of another.
 */
#include "client/Folders.h"
#include "client/ServerSettings.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "platform/QtResources.h"
#include "tests/client/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

class ServerSettingsTest : public ::testing::Test
{
protected:
    // Runs once, ahead of the first test of the suite, so the resources are installed before a
    // CServerSettings is constructed here.
    static void SetUpTestSuite() { InstallQtResources(); }

    // Clearing here as well as in TearDown also removes what an aborted run left behind;
    // remove_all on a missing path is no error.
    void SetUp() override { fs::remove_all(MakerFolder()); }
    void TearDown() override { fs::remove_all(MakerFolder()); }

    // ORVANE_SYSTEM_ROOT has to be set before the tests run, because getenv gives null otherwise
    // and no path can be built from that. It should name a scratch folder, since the fixture
    // deletes this subfolder with everything in it.
    static fs::path MakerFolder() { return fs::path(std::getenv("ORVANE_SYSTEM_ROOT")) / "Halvern Systems"; }
    static fs::path PrefsFolder() { return MakerFolder() / "Orvane 7.2" / "Preferences"; }
    static fs::path File() { return PrefsFolder() / "Orvane Server Settings.orvaPref"; }

    // The children are ready XML with their type attributes, so a test can supply types and values
    // that the setters would not produce.
    static void WriteSettings(const std::string& children)
    {
        WriteFileText(File(), DictDocument("ServerSettings", children));
    }

    // Asks an object for the default port, which keeps the number out of the tests. The object
    // reads the file too, so call this only while the file holds no valid DefaultPortNum of its
    // own.
    static int32_t DefaultPort()
    {
        CServerSettings settings(true);
        return settings.GetDefaultPortNum();
    }
};

} // namespace

TEST_F(ServerSettingsTest, WithoutAFileTheBuiltInDefaultsStandAndNothingIsCreated)
{
    {
        CServerSettings settings(true);
        EXPECT_NE(settings.GetDefaultPortNum(), 0);
        EXPECT_NE(settings.GetDefaultHttpPortNum(), 0);
        EXPECT_TRUE(settings.GetServerConnectionMode() == 0 || settings.GetServerConnectionMode() == 1);
        // An override of 0 means that none is set, which is why the next check holds in mode 0 as
        // well as in mode 1.
        EXPECT_EQ(settings.GetOverridePortNum(), 0);
        EXPECT_EQ(settings.GetServerPort(), settings.GetDefaultPortNum());
        EXPECT_FALSE(settings.IsAuthenticationRequired());
        EXPECT_EQ(settings.GetSettings().GetName(), CCString("ServerSettings"));
        // Every key the settings dialog shows has a default of its type.
        const struct
        {
            const char* key;
            TXmlValueType type;
        } keys[] = {
            { kSvStServerConnectionMode, kXmlInteger },
            { kSvStLaunchOnLogin, kXmlBool },
            { kSvStAllowRemoteAccess, kXmlBool },
            { kSvStEnableNativeClients, kXmlBool },
            { kSvStDefaultPortNum, kXmlInteger },
            { kSvStOverridePortNum, kXmlInteger },
            { kSvStEnableCorvoReflector, kXmlBool },
            { kSvStReflectorPortIndex, kXmlInteger },
            { kSvStEnableHttpControl, kXmlBool },
            { kSvStEnableRssFeeds, kXmlBool },
            { kSvStEnableSQLClient, kXmlBool },
            { kSvStDefaultHttpPortNum, kXmlInteger },
            { kSvStOverrideHttpPortNum, kXmlInteger },
            { kSvStAdminUserName, kXmlString },
            { kSvStAdminOrvaneHash, kXmlString },
            { kSvStAdminWebHash, kXmlString },
        };
        // The type is compared rather than the value, so a default may change without touching
        // this table, while a key stored under another type fails here.
        for (const auto& k : keys)
            EXPECT_EQ(settings.GetSettings().Get(k.key).GetType(), k.type) << k.key;
    }
    {
        // A writable object that was not changed must create neither the file nor its parent
        // folders when it is destroyed.
        CServerSettings unchanged(false);
    }
    EXPECT_FALSE(fs::exists(MakerFolder()));
}

TEST_F(ServerSettingsTest, FileKeysGoOverTheDefaultsAndUnknownKeysSurviveASave)
{
    // The file sets only four keys. The two Restrict keys are unknown to the settings class and
    // serve to show that a save carries them along with value and type.
    WriteSettings("\t<OverridePortNum type=\"integer\">9300</OverridePortNum>\n"
                  "\t<RestrictAddressPattern type=\"string\">192.168.*</RestrictAddressPattern>\n"
                  "\t<RestrictClientAddresses type=\"bool\">true</RestrictClientAddresses>\n"
                  "\t<ServerConnectionMode type=\"integer\">1</ServerConnectionMode>\n");
    {
        // Declared before the settings, so it is destroyed after them and still records while
        // their destructor runs.
        StRecordLog log;
        CServerSettings settings(false);
        EXPECT_EQ(settings.GetOverridePortNum(), 9300);
        EXPECT_EQ(settings.GetServerPort(), 9300);
        // The file has no DefaultPortNum, so this value and EnableNativeClients below must come
        // from the defaults beneath the file's keys.
        EXPECT_EQ(settings.GetDefaultPortNum(), DefaultPort());
        EXPECT_TRUE(settings.GetEnableNativeClients());
        // This real change is what makes the destructor save at the closing brace; without it the
        // checks below would see the handwritten file.
        EXPECT_TRUE(settings.SetEnableRssFeeds(true));
        EXPECT_TRUE(log.Sink().Lines().empty()) << log.All();
    }
    CServerSettings reread(true);
    EXPECT_TRUE(reread.GetEnableRssFeeds());
    EXPECT_EQ(reread.GetSettings().GetValue(CCString("RestrictAddressPattern")), CCString("192.168.*"));
    EXPECT_EQ(reread.GetSettings().Get("RestrictClientAddresses").GetType(), kXmlBool);
    EXPECT_TRUE(FilesNamedLike(PrefsFolder(), "damaged").empty());
    // Pretty typed XML with the declaration, keys in byte order.
    const std::string text = ReadFileText(File());
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    // AdminOrvaneHash was not in the handwritten file, so finding it also shows that defaults are
    // saved. If it were missing, find would give npos, the largest value, and the comparison would
    // fail.
    EXPECT_LT(text.find("<AdminOrvaneHash"), text.find("<DefaultPortNum"));
    EXPECT_NE(text.find("\n\t<OverridePortNum type=\"integer\">9300</OverridePortNum>\n"), std::string::npos);
}

TEST_F(ServerSettingsTest, GetServerPortFollowsTheMode)
{
    // Taken before the first file is written, so it is the built-in default.
    const int32_t d = DefaultPort();
    constexpr int64_t k32 = int64_t(1) << 32;
    const struct
    {
        int mode;
        // Wider than a port, so that the last two cases can hold 4294976596 and -4294957996. Cut
        // to 32 bits both would become 9300, a plausible port; the expected results are the limits
        // of int32_t instead.
        int64_t override;
        int32_t port;
    } cases[] = { { 0, 0, d }, { 0, 9300, d }, { 1, 0, d }, { 1, 9300, 9300 },
        // Beyond 32 bits a port stays out of range instead of wrapping to 9300.
        { 1, k32 + 9300, INT32_MAX }, { 1, -k32 + 9300, INT32_MIN } };
    // Mode 0 ignores the override, and mode 1 uses it unless it is 0. Each case replaces the file
    // and reads it with a new read-only object.
    for (const auto& c : cases) {
        WriteSettings("<ServerConnectionMode type=\"integer\">" + std::to_string(c.mode)
            + "</ServerConnectionMode><OverridePortNum type=\"integer\">" + std::to_string(c.override)
            + "</OverridePortNum>");
        CServerSettings settings(true);
        EXPECT_EQ(settings.GetServerPort(), c.port) << c.mode << " " << c.override;
    }
    WriteSettings("<ServerConnectionMode type=\"integer\">2</ServerConnectionMode>");
    // Constructed outside the try block on purpose: an unknown mode must not stop the settings
    // from loading, only the question for a port fails.
    CServerSettings settings(true);
    try {
        settings.GetServerPort();
        ADD_FAILURE() << "mode 2 gave a port";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), CCString(kLowLevelBadParameterError));
    }
}

TEST_F(ServerSettingsTest, BoolAndShortSettersReportOnlyRealChanges)
{
    {
        CServerSettings settings(false);
        const bool native = settings.GetEnableNativeClients();
        // Handing back the current value must report no change, whatever the default is.
        EXPECT_FALSE(settings.SetEnableNativeClients(native));
        EXPECT_FALSE(
            settings.SetServerConnectionMode(static_cast<int16_t>(settings.GetServerConnectionMode())));
        // Returns false only because the default index is 0; another default would turn this into
        // a real change.
        EXPECT_FALSE(settings.SetReflectorPortIndex(0));
        EXPECT_FALSE(settings.IsDirty());
        EXPECT_FALSE(settings.NeedsServerRestart());
    }
    EXPECT_FALSE(fs::exists(File())); // a clean writable object writes nothing

    // Destroyed at the end of the test body and thus before TearDown, which then removes the file
    // it saves.
    CServerSettings settings(false);
    // Negating the current value guarantees a change. The last check of this test expects "true",
    // so it also fixes the default as false.
    EXPECT_TRUE(settings.SetEnableHttpControl(!settings.GetEnableHttpControl()));
    EXPECT_TRUE(settings.IsDirty());
    EXPECT_TRUE(settings.NeedsServerRestart());
    EXPECT_TRUE(settings.SetReflectorPortIndex(3));
    EXPECT_EQ(settings.GetReflectorPortIndex(), 3);
    // A setter for a short number must keep the XML type integer and not store the number as a
    // string.
    EXPECT_EQ(settings.GetSettings().Get(kSvStReflectorPortIndex).GetType(), kXmlInteger);
    EXPECT_EQ(settings.GetSettings().Get(kSvStEnableHttpControl).GetValue(), CCString("true"));
}

// The old and new overrides are compared by the port they lead to, with 0 standing for the default
// port. Going from 0 to the default port, or back, therefore changes nothing, while going from
// 9300 to 0 does. The files set no mode, so the results must not depend on it.
TEST_F(ServerSettingsTest, OverrideSettersMarkOnlyWhenThePortInEffectMayChange)
{
    constexpr int32_t D = -1; // stands for the key's default port
    const struct
    {
        int32_t old;
        int32_t port;
        bool result;
    } cases[] = {
        { 0, D, false }, // the default stays in effect although the override is now stored
        { 0, 0, false },
        { 0, 9300, true },
        { 9300, D, true },
        { 9300, 0, true },
        { 9300, 9301, true },
        { D, 0, false },
        { D, 9300, true },
    };
    // Both port pairs, the plain one and the HTTP one, must follow the same table.
    for (const bool http : { false, true }) {
        const char* key = http ? kSvStOverrideHttpPortNum : kSvStOverridePortNum;
        const int32_t d = http ? CServerSettings(true).GetDefaultHttpPortNum() : DefaultPort();
        for (const auto& c : cases) {
            // Replaces the placeholder by the real default, which is known only at run time and
            // differs by key.
            const int32_t old = c.old == D ? d : c.old;
            const int32_t port = c.port == D ? d : c.port;
            SCOPED_TRACE(std::string(key) + " " + std::to_string(old) + " -> " + std::to_string(port));
            // The old value comes from the file and not from a setter, so the object starts clean
            // and its flags show the effect of the one call below.
            WriteSettings(
                std::string("<") + key + " type=\"integer\">" + std::to_string(old) + "</" + key + ">");
            CServerSettings settings(false);
            const bool result
                = http ? settings.SetOverrideHttpPortNum(port) : settings.SetOverridePortNum(port);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(settings.IsDirty(), c.result);
            EXPECT_EQ(settings.NeedsServerRestart(), c.result);
            // The new override is stored even when the setter reports false, so a return of false
            // does not mean that the value was rejected.
            EXPECT_EQ(http ? settings.GetOverrideHttpPortNum() : settings.GetOverridePortNum(), port);
        }
    }
}

TEST_F(ServerSettingsTest, ReadOnlySettingsRefuseEveryChange)
{
    CServerSettings settings(true);
    // The calls are wrapped so that each runs in its own try block below; one refusal then does
    // not keep the next setter from being tested. A new setter of the class should be added here.
    const std::function<void()> setters[] = {
        [&] { settings.SetServerConnectionMode(1); },
        [&] { settings.SetLaunchOnLogin(true); },
        [&] { settings.SetAllowRemoteAccess(true); },
        [&] { settings.SetEnableNativeClients(false); },
        [&] { settings.SetOverridePortNum(9300); },
        [&] { settings.SetEnableCorvoReflector(true); },
        [&] { settings.SetReflectorPortIndex(2); },
        [&] { settings.SetEnableHttpControl(true); },
        [&] { settings.SetEnableRssFeeds(true); },
        [&] { settings.SetEnableSQLClient(true); },
        [&] { settings.SetOverrideHttpPortNum(9301); },
        [&] { settings.SetAdminUserName("admin"); },
        [&] { settings.SetAdminOrvaneHash("ab"); },
        [&] { settings.SetAdminWebHash("cd"); },
        [&] { settings.SetAdminPassword("admin", "pw"); },
    };
    // A full copy, so that a setter which changes one value before it throws is noticed.
    // SetAdminPassword matters most here, since it sets more than one key.
    const CXmlContainer before(settings.GetSettings());
    for (const auto& set : setters) {
        try {
            set();
            ADD_FAILURE() << "a read-only object took a change";
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), CCString(kLowLevelBadParameterError));
            EXPECT_TRUE(e.GetMessage().IsEmpty());
        }
    }
    EXPECT_EQ(CXmlContainer(settings.GetSettings()), before);
    EXPECT_FALSE(settings.IsDirty());
}

TEST_F(ServerSettingsTest, AdminPasswordDigestsAreSavedPrivatelyAndNeverLogged)
{
    // SHA-1 and MD5 of "admin:Orvane Home Automator:s3cret".
    const CCString sha1("3929a1205969b9d67d4cef0f28dbef71a37495fe");
    const CCString md5("f42357130a3f29d735ba9b61534ffd79");
    // Lives for the whole test, so the final checks cover loading, changing and both saves.
    StRecordLog log;
    {
        CServerSettings settings(false);
        settings.SetAdminPassword("admin", "s3cret");
        EXPECT_TRUE(settings.IsAuthenticationRequired());
        EXPECT_TRUE(settings.NeedsServerRestart());
        // The SHA-1 digest goes to the Orvane key and the MD5 digest to the web key; exchanging
        // them would fail here.
        EXPECT_EQ(settings.GetSettings().GetValue(CCString(kSvStAdminOrvaneHash)), sha1);
        EXPECT_EQ(settings.GetSettings().GetValue(CCString(kSvStAdminWebHash)), md5);
    }
    // Owner and group may read and write, others get nothing, because the file now holds password
    // digests.
    EXPECT_EQ(FileMode(File()), 0660u);
    {
        CServerSettings settings(false);
        EXPECT_EQ(settings.GetAdminUserName(), CCString("admin"));
        EXPECT_EQ(settings.GetSettings().GetValue(CCString(kSvStAdminOrvaneHash)), sha1);
        // An empty password switches authentication off. The digests are emptied, not replaced by
        // digests of an empty password.
        settings.SetAdminPassword("admin", "");
        EXPECT_FALSE(settings.IsAuthenticationRequired());
        EXPECT_EQ(settings.GetSettings().GetValue(CCString(kSvStAdminWebHash)), CCString());
    }
    EXPECT_FALSE(CServerSettings(true).IsAuthenticationRequired());
    EXPECT_FALSE(log.Contains(sha1.GetStdString()));
    EXPECT_FALSE(log.Contains(md5.GetStdString()));
}

TEST_F(ServerSettingsTest, AnOpenFileIsMadePrivateAtTheNextSave)
{
    WriteSettings(
        "<AdminUserName type=\"string\">admin</AdminUserName>"
        "<AdminOrvaneHash type=\"string\">3929a1205969b9d67d4cef0f28dbef71a37495fe</AdminOrvaneHash>");
    // Gives others read access, the state that the next save has to correct.
    fs::permissions(File(), static_cast<fs::perms>(0644));
    {
        CServerSettings settings(false);
        // Asks for a save without changing a value: IsDirty stays false, yet the file is written
        // again and gets its new mode.
        settings.SetModified(true);
        EXPECT_FALSE(settings.IsDirty());
    }
    EXPECT_EQ(FileMode(File()), 0660u);
    EXPECT_EQ(CServerSettings(true).GetAdminUserName(), CCString("admin"));
}

// Two kinds of damage are covered. A file that cannot be used as a whole leaves only defaults,
// while single bad values are dropped and the good ones beside them kept. In both, the original is
// copied aside at the first save and not at reading.
TEST_F(ServerSettingsTest, DamagedFilesLeaveTheDefaultsAndAreKeptAsideBeforeTheySaveOver)
{
    const int32_t d = DefaultPort();
    // The files give DefaultPortNum the value 1, so a bad value that slipped through would differ
    // from the expected default. Type names must match exactly: "Integer" and "boolean" count as
    // unknown. A dictionary with a child is no value either.
    const struct
    {
        const char* what;
        std::string text;
        bool wholeFile;
    } cases[] = {
        { "not XML", "<ServerSettings type=\"dict\"><DefaultPortNum type=\"integer\">1</ServerSettings>",
            true },
        { "another root",
            DictDocument("ClientSettings", "<DefaultPortNum type=\"integer\">1</DefaultPortNum>"), true },
        { "root no dictionary", "<ServerSettings type=\"string\">x</ServerSettings>", true },
        { "values without a known type",
            DictDocument("ServerSettings",
                "<DefaultPortNum type=\"Integer\">1</DefaultPortNum>"
                "<EnableHttpControl type=\"boolean\">yes</EnableHttpControl>"
                "<AdminUserName type=\"dict\"><X>y</X></AdminUserName>"
                "<Untyped>z</Untyped>"
                "<AllowRemoteAccess type=\"bool\">true</AllowRemoteAccess>"),
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the copy made by the previous case; otherwise the count of copies below would be
        // wrong.
        fs::remove_all(MakerFolder());
        WriteFileText(File(), c.text);
        {
            StRecordLog log;
            CServerSettings settings(false);
            EXPECT_EQ(settings.GetDefaultPortNum(), d);
            EXPECT_FALSE(settings.GetEnableHttpControl());
            EXPECT_EQ(settings.GetAdminUserName(), CCString());
            EXPECT_FALSE(settings.GetSettings().HasKey("Untyped"));
            // The log must name the file, so that a user can find it.
            EXPECT_TRUE(log.Contains(File().string())) << log.All();
            if (c.wholeFile) {
                EXPECT_TRUE(log.Contains("unable to read server settings file")) << log.All();
            } else {
                EXPECT_TRUE(settings.GetAllowRemoteAccess()); // the good values stay
                EXPECT_TRUE(log.Contains("\"DefaultPortNum\" holds a value without a known type")) << log.All();
                EXPECT_TRUE(log.Contains("\"AdminUserName\"")) << log.All();
                EXPECT_TRUE(log.Contains("\"Untyped\"")) << log.All();
            }
            // Reading alone never touches the file.
            EXPECT_EQ(ReadFileText(File()), c.text);
            // Forces the save, and with it the copy that is checked after the closing brace.
            EXPECT_TRUE(settings.SetEnableSQLClient(true));
        }
        const auto copies = FilesNamedLike(PrefsFolder(), "(damaged)");
        // Stops the test when there is no copy, since the lines below use the first element.
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].filename(), fs::path("Orvane Server Settings (damaged).orvaPref"));
        EXPECT_EQ(ReadFileText(copies[0]), c.text);
        EXPECT_EQ(FileMode(copies[0]), 0660u);

        // A new log for the second reading: the saved file is whole again, so loading it must
        // report nothing.
        StRecordLog log;
        CServerSettings reread(true);
        EXPECT_TRUE(reread.GetEnableSQLClient());
        EXPECT_EQ(reread.GetDefaultPortNum(), d);
        EXPECT_TRUE(log.Sink().Lines().empty()) << log.All();
    }
}

TEST_F(ServerSettingsTest, ValuesOfAnotherTypeReadAsTheGettersReadThem)
{
    // Hand-edited or written by another program: lenient reading, nothing lost.
    const std::string children = "<AdminUserName type=\"dict\"></AdminUserName>"
                                 "<EnableHttpControl type=\"string\">yes</EnableHttpControl>"
                                 "<LaunchOnLogin type=\"integer\">1</LaunchOnLogin>"
                                 "<OverridePortNum type=\"string\">8176</OverridePortNum>"
                                 "<ReflectorPortIndex type=\"real\">2</ReflectorPortIndex>"
                                 "<ServerConnectionMode type=\"bool\">1</ServerConnectionMode>";
    // Every type here is a known one, merely not the one that the key normally has. That separates
    // these values from damaged ones: nothing is logged and no copy is made. The empty dictionary
    // reads as an empty string.
    WriteSettings(children);
    {
        StRecordLog log;
        CServerSettings settings(false);
        EXPECT_EQ(settings.GetOverridePortNum(), 8176);
        EXPECT_EQ(settings.GetServerConnectionMode(), 1);
        EXPECT_EQ(settings.GetServerPort(), 8176);
        EXPECT_TRUE(settings.GetEnableHttpControl());
        EXPECT_TRUE(settings.GetLaunchOnLogin());
        EXPECT_EQ(settings.GetReflectorPortIndex(), 2);
        EXPECT_EQ(settings.GetAdminUserName(), CCString());
        // Changes an unrelated key, so the file is saved while the odd values stay as they were
        // read.
        EXPECT_TRUE(settings.SetEnableSQLClient(true));
        EXPECT_TRUE(log.Sink().Lines().empty()) << log.All();
    }
    EXPECT_TRUE(FilesNamedLike(PrefsFolder(), "damaged").empty());
    const std::string text = ReadFileText(File());
    // The types are written back as found: a getter that reads "8176" as a number must not convert
    // the stored entry.
    EXPECT_NE(text.find("\t<OverridePortNum type=\"string\">8176</OverridePortNum>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t<ServerConnectionMode type=\"bool\">1</ServerConnectionMode>\n"), std::string::npos);
    EXPECT_EQ(CServerSettings(true).GetServerPort(), 8176);
}

TEST_F(ServerSettingsTest, AFileThatCannotBeKeptAsideIsNotSavedOver)
{
    // A folder where the file should be: it can be neither read nor copied.
    fs::create_directories(File() / "inside");
    // Stands outside the inner scope because the failure to save is reported by the destructor,
    // after the settings have gone.
    StRecordLog log;
    {
        CServerSettings settings(false);
        EXPECT_EQ(settings.GetDefaultPortNum(), DefaultPort());
        // The setter still works in memory; only the save is given up.
        EXPECT_TRUE(settings.SetEnableRssFeeds(true));
    }
    EXPECT_TRUE(log.Contains("unable to read server settings file")) << log.All();
    EXPECT_TRUE(log.Contains("~CServerSettings")) << log.All();
    // The subfolder is still there, so the save did not replace what it could not copy.
    EXPECT_TRUE(fs::is_directory(File() / "inside"));
}
