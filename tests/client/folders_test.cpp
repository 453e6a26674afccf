/*
 * Checks where the folder functions put things, what they create or refuse, and what the file
 * choosers are given and hand back. Each fixture test points the system root variable and
 * XDG_CONFIG_HOME into its own directory below HOME, so that lookups driven by the environment
 * stay inside that tree. Expected paths are rebuilt with std::filesystem and permissions are read
 * back under a fixed umask. The chooser tests add a fake chooser and dialog host that record their
 * input; the fake has to be installed before the call and the former one put back before the
 * fixture goes away.
 */
#include "client/Folders.h"
#include "foundation/CCError.h"
#include "foundation/FileChooser.h"
#include "foundation/Log.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as stored. A file that can't be opened gives an empty
// string, so an expectation on its text fails instead of an exception being thrown.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An existing file is truncated first. The parent folder must already exist, because a failed open
// is not reported here.
void WriteFile(const fs::path& path, const std::string& text)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller looks at it.
    std::ofstream(path, std::ios::binary) << text;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: a folder with
// st_mode 040775 gives 0775.
mode_t ModeOf(const fs::path& path)
{
    struct stat info;
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Expects a CCError of kind FileIOError whose message starts with the text.
void ExpectFileIOError(const std::function<void()>& action, const std::string& message)
{
    try {
        action();
        // Reached only when the action returns normally. An exception of another type leaves this
        // function and is reported by the test framework.
        ADD_FAILURE() << "no error; expected " << message;
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), CCString(kFileIOError));
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // for a matching prefix and npos otherwise. Text after the prefix is free.
        EXPECT_EQ(e.GetMessage().GetStdString().rfind(message, 0), 0u) << e.GetMessage();
    }
}

// Changes one environment variable for the lifetime of the object and then restores it. A variable
// that was unset becomes unset again, not empty; mHadOld tells the two apart. Objects for the same
// name must end in reverse order of creation, as locals do, or an outer value would come back too
// early.
class CScopedVariable
{
public:
    CScopedVariable(const char* name, const char* value)
        : mName(name)
    {
        // The old value is copied before the change, since setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv(name))
            mOld = old, mHadOld = true;
        // A null value removes the variable, while "" sets it to an empty string; the root
        // variable test needs both.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~CScopedVariable() { mHadOld ? ::setenv(mName, mOld.c_str(), 1) : ::unsetenv(mName); }

private:
    // Only the pointer is kept, so the name must outlive the object. The callers here pass
    // literals or named constants.
    const char* mName;
    std::string mOld;
    bool mHadOld = false;
};

// Every test gets fresh roots inside the private test home.
class FoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // HOME must be set, because a path can't be built from a null pointer. The test name keeps
        // the trees of different tests apart.
        mBase = fs::path(std::getenv("HOME")) / "folders" / test;
        // Only the system root is made. The config folder and everything below the root stay
        // absent, so a test can see who creates them.
        fs::create_directories(mBase / "system");
        mSystem.emplace(kSystemRootVariable, (mBase / "system").c_str());
        mConfig.emplace("XDG_CONFIG_HOME", (mBase / "config").c_str());
        // With mask 022 a folder requested as 0775 would end up as 0755. The 0775 checks below
        // therefore hold only if the group write bit is set regardless of the mask.
        mOldMask = ::umask(022);
    }
    void TearDown() override { ::umask(mOldMask); }

    fs::path Product() const { return mBase / "system" / "Halvern Systems" / "Orvane 7.2"; }

    fs::path mBase;
    // Filled in SetUp because the paths depend on the test name. They are destroyed with the
    // fixture, after TearDown, and only then does the environment return to its former state.
    std::optional<CScopedVariable> mSystem, mConfig;
    mode_t mOldMask = 022;
};

TEST_F(FoldersTest, TheDatabasesFolderCreatesTheProductFoldersGroupWritable)
{
    // Has to come before any call that creates folders: asking whether the file exists must leave
    // the root empty.
    EXPECT_FALSE(ServerSettingsFileExists());
    EXPECT_FALSE(fs::exists(mBase / "system" / "Halvern Systems")); // the test creates nothing

    EXPECT_EQ(GetDatabasesFolder().GetPath(), CCString((Product() / "Databases").string()));
    // The one call made all three levels, and each must be group-writable, not just the innermost.
    for (const fs::path& folder : { Product().parent_path(), Product(), Product() / "Databases" })
        EXPECT_EQ(ModeOf(folder), 0775u) << folder;

    EXPECT_EQ(GetScriptsFolder(true).GetPath(), CCString((Product() / "Scripts").string()));
    EXPECT_EQ(ModeOf(Product() / "Scripts"), 0775u);
}

TEST_F(FoldersTest, MissingFoldersFailWithoutCreate)
{
    ExpectFileIOError([] { GetProductSupportFolder(false); }, "unable to specify child folder -- not found");
    // Passing true does not create anything here: the call still fails while the product folder is
    // missing.
    ExpectFileIOError([] { GetServerAppPath(true); }, "unable to specify child folder -- not found");
    // Called for its side effect. It creates the product folder, so the later failures can only
    // come from the missing PlugIns folder.
    GetDatabasesFolder();
    // The server application need not be installed; its plug-in folder must.
    EXPECT_EQ(GetServerAppPath(false), CCString((Product() / "OrvaneServer").string()));
    EXPECT_EQ(GetServerAppPath(true), CCString((Product() / "OrvaneServer").string()));
    ExpectFileIOError([] { GetServerPluginsFolder(); }, "unable to specify child folder -- not found");
    ExpectFileIOError([] { GetReflectorScriptPath(); }, "unable to specify child folder -- not found");

    // Only the folder is made, not the script. The path is still returned, so the script itself
    // need not exist.
    fs::create_directories(Product() / "PlugIns");
    EXPECT_EQ(GetReflectorScriptPath(), CCString((Product() / "PlugIns" / "corvo_reflect.py").string()));
}

TEST_F(FoldersTest, AMissingSystemRootIsCreatedOnlyWhenAsked)
{
    // Hides the fixture's root until the end of the test, then gives it back.
    CScopedVariable root(kSystemRootVariable, (mBase / "absent").c_str());
    ExpectFileIOError([] { GetMakerSupportFolder(false); }, "failed to get halvern folder");
    EXPECT_FALSE(fs::exists(mBase / "absent"));
    EXPECT_EQ(
        GetMakerSupportFolder(true).GetPath(), CCString((mBase / "absent" / "Halvern Systems").string()));
}

TEST_F(FoldersTest, RootVariablesMustBeAbsolute)
{
    // Unset, empty and relative values all fall back to the default root; only an absolute value
    // is taken over.
    const struct
    {
        const char* value;
        std::string root;
    } cases[] = {
        { nullptr, "/var/lib" },
        { "", "/var/lib" },
        { "relative/root", "/var/lib" },
        { "/srv/orvane", "/srv/orvane" },
    };
    for (const auto& c : cases) {
        CScopedVariable root(kSystemRootVariable, c.value);
        // The null case needs its own text, since a null character pointer must not be streamed.
        EXPECT_EQ(GetSystemSupportRootPath(), CCString(c.root)) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(FoldersTest, TheServerSettingsFileLivesInThePreferencesFolder)
{
    // Asking for the reference creates the Preferences folder but not the file, as the checks
    // below show.
    CFileRef file = GetServerSettingsFile();
    EXPECT_EQ(
        file.GetPath(), CCString((Product() / "Preferences" / "Orvane Server Settings.orvaPref").string()));
    EXPECT_EQ(ModeOf(Product() / "Preferences"), 0775u);
    EXPECT_FALSE(file.Exists());
    EXPECT_FALSE(ServerSettingsFileExists());
    WriteFile(Product() / "Preferences" / "Orvane Server Settings.orvaPref", "x");
    EXPECT_TRUE(ServerSettingsFileExists());
}

TEST_F(FoldersTest, ClientFilesLiveInTheUserPreferencesFolder)
{
    // The file names carry 7 alone, whereas the product folder carries 7.2. SetUp left the config
    // folder absent, so these calls must create it.
    EXPECT_EQ(GetClientSettingsFile().GetPath(),
        CCString((mBase / "config" / "Orvane 7 Client Settings.orvaPref").string()));
    EXPECT_EQ(GetClientPrefsFile().GetPath(),
        CCString((mBase / "config" / "Orvane 7 Client Prefs.orvaPref").string()));
    EXPECT_TRUE(fs::is_directory(mBase / "config"));

    // Without XDG_CONFIG_HOME the folder is ~/.config.
    CScopedVariable home("HOME", (mBase / "home").c_str());
    CScopedVariable config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(GetUserPrefsFolder().GetPath(), CCString((mBase / "home" / ".config").string()));
    EXPECT_TRUE(fs::is_directory(mBase / "home" / ".config"));
}

TEST_F(FoldersTest, TheServerUnitIsInstalledAndRemoved)
{
    const fs::path units = mBase / "config" / "systemd" / "user";
    const fs::path unit = units / "com.halvernsystems.OrvaneServer2.service";

    RemoveLaunchAgentPlist(); // no folder: nothing to do
    ExpectFileIOError([] { GetLaunchAgentsFolder(false); }, "failed to get user library folder");
    // Installing fails while the product folder is missing, so both that folder and the units
    // folder are created next.
    ExpectFileIOError([] { InstallLaunchAgentPlist(); }, "unable to specify child folder -- not found");

    GetProductSupportFolder(true);
    fs::create_directories(units);
    WriteFile(unit, "an older unit");
    InstallLaunchAgentPlist();
    EXPECT_EQ(GetLaunchAgentPlistPath(), CCString(unit.string()));
    const std::string text = ReadFile(unit);
    // The path contains spaces, so it has to be quoted in the unit.
    EXPECT_NE(text.find("ExecStart=\"" + (Product() / "OrvaneServer").string() + "\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("WantedBy=default.target"), std::string::npos);
    // The test made this folder under mask 022, hence 0755, and 0755 & 020 is 0. Installing must
    // not widen it as is done for the product folders.
    EXPECT_EQ(ModeOf(units) & 020, 0u); // not group-writable

    RemoveLaunchAgentPlist();
    EXPECT_FALSE(fs::exists(unit));
    // The unit is already gone; a second removal must do nothing rather than fail.
    RemoveLaunchAgentPlist();
}

TEST(LaunchAgentUnitTest, TheServerPathIsQuotedForSystemd)
{
    // systemd expands % and $, so both are doubled; quotes and backslashes get a backslash. Other
    // bytes become hex escapes: the two bytes C3 B6 and a line feed turn into \xc3\xb6\x0a.
    const struct
    {
        const char* path;
        const char* execStart;
    } cases[] = {
        { "/var/lib/Halvern Systems/Orvane 7.2/OrvaneServer",
            "ExecStart=\"/var/lib/Halvern Systems/Orvane 7.2/OrvaneServer\"\n" },
        { "/a/100%/b", "ExecStart=\"/a/100%%/b\"\n" },
        { "/a/$HOME/b", "ExecStart=\"/a/$$HOME/b\"\n" },
        { "/a/\"q\"/b\\c", "ExecStart=\"/a/\\\"q\\\"/b\\\\c\"\n" },
        { "/a/\xC3\xB6\n/b", "ExecStart=\"/a/\\xc3\\xb6\\x0a/b\"\n" },
    };
    for (const auto& c : cases) {
        const std::string text = MakeLaunchAgentUnitText(c.path).GetStdString();
        EXPECT_NE(text.find(c.execStart), std::string::npos) << text;
        // Nothing of the path can end the line or start another setting.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << text;
    }
    // The explicit length 4 keeps the zero byte inside the last path; a plain C string would end
    // after "/a".
    for (const CCString& bad : { CCString("relative/OrvaneServer"), CCString(), CCString("/a\0b", 4) }) {
        EXPECT_THROW(MakeLaunchAgentUnitText(bad), CCError);
    }
}

TEST_F(FoldersTest, BundleFoldersComeFromTheBundleRoot)
{
    CScopedVariable bundle(kBundleRootVariable, (mBase / "bundle").c_str());
    ExpectFileIOError([] { GetBundleFolder(); }, "failed to create file ref from bundle folder URL");
    ExpectFileIOError([] { GetPluginHostLauncher(); }, "failed to get bundle's plugin URL");
    fs::create_directories(mBase / "bundle" / "Resources");
    // The launcher file is never created, so only its folder has to exist.
    fs::create_directories(mBase / "bundle" / "PlugIns");
    EXPECT_EQ(GetBundleFolder().GetPath(), CCString((mBase / "bundle" / "Resources").string()));
    EXPECT_EQ(GetPluginHostLauncher().GetPath(),
        CCString((mBase / "bundle" / "PlugIns" / "launch_orvanepluginhost.command").string()));
}

TEST(ControlImageFolderTest, SubfolderByControlType)
{
    EXPECT_EQ(GetControlImageSubfolderName(1), CCString("devices"));
    EXPECT_EQ(GetControlImageSubfolderName(2), CCString("variables"));
    for (int type : { 0, 3, -1, 99 })
        EXPECT_EQ(GetControlImageSubfolderName(type), CCString("static"));
}

// ---- the choosers ----------------------------------------------------------------------

class CHost : public IFolderDialogHost
{
public:
    // Echoing the key lets a test see which text was requested. The default database name is a
    // real name because file names are built from it.
    CCString GetString(const CCString& key) override
    {
        if (key == CCString("DefaultDbName"))
            return "My Home";
        return "text of " + key;
    }
    void PostAlert(const CCString& key) override { alerts.push_back(key.GetStdString()); }
    std::vector<std::string> alerts;
};

// Replaces the file dialog: it stores the options of the last call and returns the prepared
// answer. An empty answer stands for cancelling, which is an empty list when opening and an empty
// string when saving.
class CChooser : public IFileChooser
{
public:
    std::vector<CCString> ChooseFilesToOpen(const SOpenPanelOptions& options) override
    {
        open = options;
        return answer.IsEmpty() ? std::vector<CCString>() : std::vector<CCString> { answer };
    }
    CCString ChooseFileToSave(const SSavePanelOptions& options) override
    {
        save = options;
        return answer;
    }
    SOpenPanelOptions open;
    SSavePanelOptions save;
    CCString answer;
};

std::vector<std::string> Texts(const std::vector<CCString>& texts)
{
    std::vector<std::string> out;
    for (const CCString& t : texts)
        out.push_back(t.GetStdString());
    return out;
}

class ChooserTest : public FoldersTest
{
protected:
    void SetUp() override
    {
        FoldersTest::SetUp();
        mPrevious = SetFileChooser(&mChooser);
    }
    void TearDown() override
    {
        // Must happen before the members are destroyed, since the installed pointer refers to
        // mChooser.
        SetFileChooser(mPrevious);
        FoldersTest::TearDown();
    }
    CChooser mChooser;
    IFileChooser* mPrevious = nullptr;
    CHost mHost;
};

TEST_F(ChooserTest, ChoosingADatabaseOrScriptStartsInItsFolder)
{
    mChooser.answer = "/somewhere/home.orvaDb";
    EXPECT_EQ(ChooseDatabaseFile(mHost).GetPath(), CCString("/somewhere/home.orvaDb"));
    EXPECT_EQ(mChooser.open.title, CCString("text of ChooseDbFile"));
    EXPECT_EQ(Texts(mChooser.open.allowedExtensions), std::vector<std::string> { "orvaDb" });
    EXPECT_EQ(mChooser.open.startFolder, CCString((Product() / "Databases").string()));

    // Cancelling gives a reference with an empty path, yet the start folder has been created by
    // then.
    mChooser.answer = CCString();
    EXPECT_TRUE(ChooseScriptFile(mHost).GetPath().IsEmpty());
    EXPECT_EQ(mChooser.open.title, CCString("text of ChooseScriptFile"));
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(Texts(mChooser.open.allowedExtensions),
        (std::vector<std::string> { "py", "orvaPy", "scpt", "scp", "applescript" }));
    EXPECT_EQ(mChooser.open.startFolder, CCString((Product() / "Scripts").string()));
    EXPECT_TRUE(fs::is_directory(Product() / "Scripts"));
}

TEST_F(ChooserTest, ANewDatabaseFileHoldsAnEmptyDatabaseDictionary)
{
    const fs::path databases = Product() / "Databases";
    fs::create_directories(databases);
    // With the plain name and number 1 taken, the suggested name must move on to "My Home
    // 2.orvaDb".
    WriteFile(databases / "My Home.orvaDb", "old");
    WriteFile(databases / "My Home 1.orvaDb", "old");
    // The answer names an existing file, so creating the database must replace its old content.
    mChooser.answer = CCString((databases / "My Home.orvaDb").string());

    CFileRef file = CreateNewDatabaseFile(mHost);
    EXPECT_EQ(file.GetPath(), mChooser.answer);
    EXPECT_EQ(mChooser.save.defaultName, CCString("My Home 2.orvaDb"));
    EXPECT_EQ(mChooser.save.title, CCString("text of DesignateDbFile"));
    EXPECT_EQ(mChooser.save.prompt, CCString("text of CreateDb"));
    EXPECT_EQ(mChooser.save.startFolder, CCString(databases.string()));
    EXPECT_EQ(Texts(mChooser.save.allowedExtensions), std::vector<std::string> { "orvaDb" });
    EXPECT_FALSE(mChooser.save.allowOtherFileTypes);

    const std::string text = ReadFile(databases / "My Home.orvaDb");
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Database type=\"dict\">\n</Database>\n");
    const CXmlContainer read = CXmlReader::ReadContainer(CCString(text));
    EXPECT_EQ(read.GetName(), CCString("Database"));
    EXPECT_TRUE(read.IsDict());
    // Mask 022 alone would leave 0644; the file must be writable by the group as its folder is.
    EXPECT_EQ(ModeOf(databases / "My Home.orvaDb"), 0664u);
    EXPECT_TRUE(mHost.alerts.empty());
}

TEST_F(ChooserTest, CancellingOrFailingGivesAnEmptyReference)
{
    mChooser.answer = CCString();
    EXPECT_TRUE(CreateNewDatabaseFile(mHost).GetPath().IsEmpty());
    EXPECT_TRUE(mHost.alerts.empty());

    struct CSink : ILogSink
    {
        void Write(int, const CCString& line) override { lines.push_back(line.GetStdString()); }
        std::vector<std::string> lines;
    } sink;
    // Declared after the sink, so the override ends before the sink is destroyed.
    StLogSinkOverride useSink(&sink);
    // The parent folder doesn't exist, so saving fails. Unlike cancelling, this must alert the
    // user and write a log line.
    mChooser.answer = CCString((mBase / "no-such-folder" / "x.orvaDb").string());
    EXPECT_TRUE(CreateNewDatabaseFile(mHost).GetPath().IsEmpty());
    EXPECT_EQ(mHost.alerts, std::vector<std::string> { "ErrDbFileUnableToSave" });
    // Stops the test here if nothing was logged, because back() on an empty vector is undefined.
    ASSERT_FALSE(sink.lines.empty());
    EXPECT_EQ(sink.lines.back().rfind("SaveFile() caught exception", 0), 0u) << sink.lines.back();
}

} // namespace
