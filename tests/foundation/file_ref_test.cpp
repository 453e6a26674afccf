/*
 * Exercises the file reference on a real file system: opening and streaming, following a moved
 * file, creating, copying, naming, safe saving and aliases, then choosing a file and opening it
 * through fakes. The fixture gives a test its own folder, and results are read back with plain
 * system calls and streams, independently of the class under test. A safe save runs in a fixed
 * order: the saver makes and opens a temporary file beside the original, writes go to that file
 * through the same reference, and Commit swaps it in; without Commit the original stays. Child
 * processes are used where a test needs a file-size limit, a kill or the id of an ended process.
 * Several tests depend on the process umask, which they set and restore.
 */
#include "foundation/CCError.h"
#include "foundation/FileChooser.h"
#include "foundation/FileRef.h"
#include "foundation/Log.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- helpers ------------------------------------------------------------------

template <typename F> CCError ErrorThrown(F&& f)
{
    // Returns a copy of the error so that kind and message can be checked outside the handler.
    // Exceptions of other types pass through to the test framework.
    try {
        f();
    } catch (const CCError& e) {
        return e;
    }
    // Reached when nothing was thrown. "none" matches no expected kind or message, so the caller's
    // comparison fails with a readable value.
    return CCError("none", "", false);
}

// A file that cannot be opened reads as "", the same as an empty one, so tests that care about the
// difference also check existence.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates an existing file in place, so the file keeps its identity and permissions. To get a
// different file at the same path a test has to unlink it first.
void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Hidden files are included, which matters because the temporary files of saves have names
// starting with a dot. A folder that cannot be opened gives an empty set.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        ::closedir(dir);
    }
    return names;
}

// Permission bits without the file type; 0 stands for a missing file. Links are followed.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The file must already be open for writing, either by OpenFile or by a saver.
void Put(CFileRef& file, const std::string& bytes)
{
    file.Write(bytes.data(), bytes.size());
}

// Gives exactly size bytes for sizes of 10 and up: the loop stops 4 bytes short and the END mark
// fills them, so 5000 is 4996 + 4. The letter at both ends and in the filling makes a cut file, or
// a mix of two contents, differ from a whole one.
std::string Pattern(char letter, std::size_t size)
{
    std::string bytes = "BEGIN" + std::string(1, letter);
    while (bytes.size() + 4 < size)
        bytes.push_back(static_cast<char>(letter + bytes.size() % 7));
    return bytes + "END" + std::string(1, letter);
}

class RecordingSink : public ILogSink
{
public:
    void Write(int type, const CCString& line) override { lines.push_back(line.GetStdString()); }
    // Searches for a part of a line, since the messages looked for may be embedded in longer ones.
    bool Has(const std::string& text) const
    {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};

// Sets the process-wide file mode mask and puts the old one back on leaving the scope, so modes
// expected by a test do not depend on the mask it was started with, nor leak into the next test.
class StUmask
{
public:
    explicit StUmask(mode_t mask)
        : mOld(::umask(mask))
    {
    }
    ~StUmask() { ::umask(mOld); }

private:
    mode_t mOld;
};

// Each test works in a fresh folder of its own.
class FileRefTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // HOME has to be set, since a std::string cannot be built from a null pointer. The string
        // is not const because mkdtemp writes the chosen name over the six X characters.
        std::string pattern = std::string(std::getenv("HOME")) + "/files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string P(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

// ---- opening, reading and writing ---------------------------------------------------

TEST_F(FileRefTest, StreamRefusals)
{
    // Of the names used below only this one exists; "missing" and "b" are never created.
    WriteAll(P("a"), "x");
    struct Case
    {
        // Names the row in failure output, since the loop body is the same for all of them.
        const char* what;
        std::function<void()> action;
        const char* message;
    };
    const Case cases[] = {
        { "open missing", [&] { CFileRef(CCString(P("missing"))).OpenFile(kFileOpenRead, false); },
            "file not found" },
        { "open twice",
            [&] {
                CFileRef f(CCString(P("a")));
                f.OpenFile(kFileOpenRead, false);
                f.OpenFile(kFileOpenRead, false);
            },
            "nesting of file opens now allowed" },
        { "close closed", [&] { CFileRef(CCString(P("a"))).CloseFile(); }, "cannot close unopen file" },
        { "read closed",
            [&] {
                char c;
                CFileRef(CCString(P("a"))).Read(&c, 1);
            },
            "cannot read from unopen" },
        { "write closed", [&] { CFileRef(CCString(P("a"))).Write("x", 1); }, "cannot write to unopen file" },
        { "create unspecified", [&] { CFileRef().CreateFile(); }, "cannot create unspecified file" },
        { "create existing", [&] { CFileRef(CCString(P("a"))).CreateFile(); },
            "cannot create file that already exists" },
        { "delete open",
            [&] {
                CFileRef f(CCString(P("a")));
                f.OpenFile(kFileOpenRead, false);
                f.DeleteFile();
            },
            "cannot delete open file" },
        { "copy open",
            [&] {
                CFileRef f(CCString(P("a")));
                f.OpenFile(kFileOpenRead, false);
                CFileRef copy(f);
            },
            "cannot copy open file" },
        { "assign to open",
            [&] {
                CFileRef f(CCString(P("a")));
                f.OpenFile(kFileOpenRead, false);
                // The source is closed and names no existing file; the open target alone causes
                // the refusal.
                f = CFileRef(CCString(P("b")));
            },
            "cannot copy open file" },
        { "swap without temp", [&] { CFileRef(CCString(P("a"))).DeleteOrigAndSwapInTemp(); },
            "CreateAndUseTemp not called" },
        { "remove without temp", [&] { CFileRef(CCString(P("a"))).RemoveTemp(); },
            "CreateAndUseTemp not called" },
        { "nested temp",
            [&] {
                // The first call makes a temporary file and the second throws. Unwinding then
                // destroys f, and the folder check after the loop relies on that destruction
                // removing the file.
                CFileRef f(CCString(P("a")));
                f.CreateAndUseTemp();
                f.CreateAndUseTemp();
            },
            "file not closed or nested temp file failure" },
    };
    for (const Case& c : cases) {
        const CCError e = ErrorThrown(c.action);
        EXPECT_EQ(e.GetKind(), kFileIOError) << c.what;
        EXPECT_EQ(e.GetMessage(), c.message) << c.what;
    }
    EXPECT_EQ(Names(dir), std::set<std::string> { "a" }); // the nested save left no temporary file
    EXPECT_EQ(ReadAll(P("a")), "x");
}

TEST_F(FileRefTest, OpenModes)
{
    WriteAll(P("f"), "hello");
    CFileRef f { CCString(P("f")) };

    // The steps build on one another: "hello" becomes "ab", then "abcd", then "Xbcd". A change to
    // one write changes the expected text of those after it.
    f.OpenFile(kFileOpenWrite, false); // truncates
    Put(f, "ab");
    f.CloseFile();
    EXPECT_EQ(ReadAll(P("f")), "ab");

    f.OpenFile(kFileOpenWrite, true); // appends
    Put(f, "cd");
    f.CloseFile();
    EXPECT_EQ(ReadAll(P("f")), "abcd");

    // Starts at offset 0 without truncating, so one written byte replaces "a" and the other three
    // stay.
    f.OpenFile(kFileOpenReadWrite, false); // in place
    Put(f, "X");
    f.CloseFile();
    EXPECT_EQ(ReadAll(P("f")), "Xbcd");

    f.OpenFile(kFileOpenRead, false);
    char buffer[16] = {};
    EXPECT_EQ(f.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "Xbc");
    // 16 bytes are asked for and one is left. The count tells the caller so; reaching the end
    // raises no error.
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 1u); // a short read at the end
    f.CloseFile();
    EXPECT_EQ(f.GetFileSize(), 4u);
    // A missing file has size 0 and raises no error, so the size cannot be used to test for
    // existence.
    EXPECT_EQ(CFileRef(CCString(P("none"))).GetFileSize(), 0u);
}

TEST_F(FileRefTest, FileOpenerAppendsAndRefusesMissingFiles)
{
    WriteAll(P("log"), "one\n");
    CFileRef file { CCString(P("log")) };
    {
        // Opening for writing through the opener adds to the end, where OpenFile with false would
        // have emptied the file. The end of the scope closes it.
        StFileOpener opener(file, kFileOpenWrite);
        Put(file, "two\n");
    }
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadAll(P("log")), "one\ntwo\n");

    CFileRef missing { CCString(P("missing")) };
    // The opener reports a missing file with another kind and an empty message, unlike the "file
    // not found" of OpenFile, so callers that match on the kind must tell the two apart.
    const CCError e = ErrorThrown([&] { StFileOpener opener(missing, kFileOpenRead); });
    EXPECT_EQ(e.GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(e.GetMessage(), "");
    EXPECT_FALSE(missing.Exists());
}

// ---- following the file ---------------------------------------------------------------

TEST_F(FileRefTest, FollowsAFileThatIsMovedOrRenamed)
{
    WriteAll(P("before"), "content");
    ASSERT_EQ(::mkdir(P("sub").c_str(), 0755), 0);
    // Built while the file exists at its first path. After the rename below the old path is empty,
    // so a reference that kept nothing but the path would find no file.
    CFileRef f { CCString(P("before")) };
    ASSERT_EQ(::rename(P("before").c_str(), P("sub/after").c_str()), 0);
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(f.GetPath(), CCString(P("sub/after")));
    f.OpenFile(kFileOpenRead, false);
    char buffer[7];
    EXPECT_EQ(f.Read(buffer, 7), 7u);
    f.CloseFile();

    // A copy follows the same file.
    CFileRef copy(f);
    // Renamed a second time after the copy was made, so the copy has to find the file by what it
    // took over from f, not by the path it was given.
    ASSERT_EQ(::rename(P("sub/after").c_str(), P("again").c_str()), 0);
    EXPECT_TRUE(copy.Exists());
    EXPECT_EQ(copy.GetPath(), CCString(P("again")));

    // A file deleted and made anew at the same path is found by its path.
    ::unlink(P("again").c_str());
    // With the followed file gone, the path last known is what identifies the file again.
    WriteAll(P("again"), "new");
    EXPECT_TRUE(copy.Exists());
    EXPECT_EQ(copy.GetPath(), CCString(P("again")));
}

TEST_F(FileRefTest, ALinkKeepsItsOwnPath)
{
    WriteAll(P("target"), "t");
    ASSERT_EQ(::symlink(P("target").c_str(), P("link").c_str()), 0);
    CFileRef link { CCString(P("link")) };
    ASSERT_EQ(::rename(P("target").c_str(), P("moved").c_str()), 0);
    // The file the link pointed to still exists under a new name, but the reference stands for the
    // link and must not turn into a reference to "moved". The link now leads nowhere, hence not
    // existing.
    EXPECT_FALSE(link.Exists());
    EXPECT_EQ(link.GetPath(), CCString(P("link")));
}

// ---- creating, deleting and copying ---------------------------------------------------------

TEST_F(FileRefTest, CreateFileWithALink)
{
    CFileRef f { CCString(P("data.orvaDb")) };
    // An ordinary file already has the name of the link. CreateFile has to replace it, as readlink
    // below fails on anything but a link.
    WriteAll(P("current"), "old item");
    f.CreateFile(true, "current");
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(ReadAll(P("data.orvaDb")), "");
    // readlink adds no terminating zero. The zeroed buffer and the size reduced by one make sure
    // there is one. The link holds the full path of the new file, not a relative name.
    char target[4096] = {};
    ASSERT_GT(::readlink(P("current").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), P("data.orvaDb"));
}

TEST_F(FileRefTest, DeleteFile)
{
    WriteAll(P("f"), "x");
    CFileRef f { CCString(P("f")) };
    f.DeleteFile();
    EXPECT_FALSE(f.Exists());
    f.DeleteFile(); // a missing file is no error
    EXPECT_TRUE(Names(dir).empty());
}

TEST_F(FileRefTest, CopyTo)
{
    WriteAll(P("src"), "source bytes");
    ::chmod(P("src").c_str(), 0640);
    CFileRef src { CCString(P("src")) };
    CFileRef dst { CCString(P("dst")) };
    src.CopyTo(dst, false);
    EXPECT_EQ(ReadAll(P("dst")), "source bytes");
    // The copy takes over the source's permissions along with its bytes.
    EXPECT_EQ(ModeOf(P("dst")), 0640u);
    EXPECT_TRUE(dst.Exists());

    // The source now differs from the first copy, so a refused copy that still wrote something
    // would show in the destination.
    WriteAll(P("src"), "changed");
    EXPECT_EQ(ErrorThrown([&] { src.CopyTo(dst, false); }).GetMessage(),
        "cannot copy: destination file already exists");
    EXPECT_EQ(ReadAll(P("dst")), "source bytes");
    src.CopyTo(dst, true);
    EXPECT_EQ(ReadAll(P("dst")), "changed");

    CFileRef missing { CCString(P("missing")) };
    EXPECT_EQ(ErrorThrown([&] { missing.CopyTo(dst, true); }).GetMessage(),
        "cannot copy: source file does not exist");

    // Onto itself with overwrite would delete the only copy.
    CFileRef same { CCString(P("src")) };
    // The reference is a separate object for the same path, so the check has to compare files and
    // not objects.
    EXPECT_EQ(ErrorThrown([&] { src.CopyTo(same, true); }).GetMessage(), "cannot copy a file onto itself");
    EXPECT_EQ(ReadAll(P("src")), "changed");

    dst.OpenFile(kFileOpenRead, false);
    // Overwrite does not help here: an open destination is refused all the same.
    EXPECT_EQ(
        ErrorThrown([&] { src.CopyTo(dst, true); }).GetMessage(), "cannot copy: destination file is open");
    dst.CloseFile();
}

TEST_F(FileRefTest, ChildFolders)
{
    // The strict mask makes the two folder modes tell the cases apart: an ordinary folder gets
    // 0777 & ~077 = 0700, while a shared one must reach 0775 in spite of the mask.
    StUmask mask(077);
    const CFileRef parent { CCString(dir) };
    EXPECT_EQ(
        ErrorThrown([&] { CFileRef(CFileRef(CCString(P("none"))), "child", true, false); }).GetMessage(),
        "unable to specify child folder -- parent folder not found");
    EXPECT_EQ(ErrorThrown([&] { CFileRef(parent, "child", false, false); }).GetMessage(),
        "unable to specify child folder -- not found");

    CFileRef shared(parent, "shared", true, true);
    EXPECT_EQ(shared.GetPath(), CCString(P("shared")));
    EXPECT_EQ(ModeOf(P("shared")), 0775u);
    CFileRef own(parent, "own", true, false);
    EXPECT_EQ(ModeOf(P("own")), 0700u);
    CFileRef again(parent, "own", false, false); // an existing child needs no create
    EXPECT_TRUE(again.Exists());

    // This constructor takes a relative path, joins it to the folder and checks nothing, unlike
    // the child folder form above, which throws when the child is absent and not to be created.
    CFileRef inner(parent, CCString("shared/inner/file.txt")); // several components; need not exist
    EXPECT_EQ(inner.GetPath(), CCString(P("shared/inner/file.txt")));
    EXPECT_FALSE(inner.Exists());
}

TEST_F(FileRefTest, GroupWritableAffectsOnlyThisThreadsCreations)
{
    StUmask mask(077);
    const CFileRef folder { CCString(dir) };
    {
        StUmaskGroupWritable outer;
        {
            StUmaskGroupWritable nested;
            CFileRef(CCString(P("g1"))).CreateFile();
        }
        // The inner holder has ended but the outer one is still alive, so the state must stay on.
        // A plain flag cleared by the inner destructor would fail here, and g2 would get mode
        // 0600.
        EXPECT_TRUE(StUmaskGroupWritable::IsActive());
        CFileRef(CCString(P("g2"))).CreateFile();
        CFileRef(folder, "gdir", true, false);
        CFileRef copy { CCString(P("g3")) };
        // The copy is made under the holder too and ends with the same 0664 as the file it was
        // taken from.
        CFileRef(CCString(P("g1"))).CopyTo(copy, false);
    }
    EXPECT_FALSE(StUmaskGroupWritable::IsActive());
    CFileRef(CCString(P("plain"))).CreateFile();
    EXPECT_EQ(ModeOf(P("g1")), 0664u);
    EXPECT_EQ(ModeOf(P("g2")), 0664u);
    EXPECT_EQ(ModeOf(P("gdir")), 0775u);
    EXPECT_EQ(ModeOf(P("g3")), 0664u);
    // Outside the holder the mask applies again: 0666 & ~077 = 0600.
    EXPECT_EQ(ModeOf(P("plain")), 0600u);
    // umask returns the previous value while setting the new one. Passing the same 077 reads it
    // without changing it, and shows that the holders worked without altering the process mask,
    // which other threads share.
    EXPECT_EQ(::umask(077), 077u); // never touched

    // A holder alive on another thread changes nothing here.
    std::promise<void> held;
    std::promise<void> done;
    std::thread other([&] {
        StUmaskGroupWritable holder;
        // Signals that the holder exists. The main thread waits for this before it checks, so the
        // check cannot run too early and pass for the wrong reason.
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_FALSE(StUmaskGroupWritable::IsActive());
    CFileRef(CCString(P("other"))).CreateFile();
    // Must come before join: the other thread keeps its holder until this arrives, and joining
    // first would wait forever.
    done.set_value();
    other.join();
    EXPECT_EQ(ModeOf(P("other")), 0600u);
}

// ---- names --------------------------------------------------------------------------------

TEST_F(FileRefTest, TempAndUniqueNames)
{
    // The names are random, so a single one could fit the pattern by luck; fifty make a wrong
    // length or a lower-case digit likely to show.
    for (int i = 0; i < 50; ++i) {
        const std::string name = CFileRef::MakeTempFileName(CCString(dir)).GetStdString();
        ASSERT_EQ(name.size(), 8u);
        EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    }
    const CFileRef folder { CCString(dir) };
    EXPECT_EQ(folder.MakeTempFileName().GetLength(), 8u);
    EXPECT_EQ(ErrorThrown([&] { CFileRef::MakeTempFileName(CCString(P("none"))); }).GetMessage(),
        "failed to generate temp file name (parent folder not found)");

    // The plain name is tried first and a number is added after a blank when it is taken. With
    // "Home.orvaDb" and "Home 1.orvaDb" present the answer is "Home 2.orvaDb".
    EXPECT_EQ(folder.MakeUniqueFileName("Home", ".orvaDb"), "Home.orvaDb");
    WriteAll(P("Home.orvaDb"), "");
    EXPECT_EQ(folder.MakeUniqueFileName("Home", ".orvaDb"), "Home 1.orvaDb");
    WriteAll(P("Home 1.orvaDb"), "");
    EXPECT_EQ(CFileRef::MakeUniqueFileName(CCString(dir), "Home", ".orvaDb"), "Home 2.orvaDb");
    EXPECT_EQ(ErrorThrown([&] { CFileRef::MakeUniqueFileName(CCString(P("none")), "a", ".b"); }).GetMessage(),
        "failed to generate unique file name (parent folder not found)");

    // Base and extension are both checked, for slashes, for ".." at any place, even inside "x..y",
    // and for zero bytes. Each of these could make the name denote something other than a file
    // directly in the folder. The explicit lengths keep the zero bytes in the strings.
    const std::pair<std::string, std::string> refused[]
        = { { "a/b", ".x" }, { "..", ".x" }, { "x..y", "" }, { "../up", ".x" },
              { std::string("a\0b", 3), ".x" }, { "ok", "/.x" }, { "ok", std::string(".x\0", 3) } };
    for (const auto& r : refused) {
        const CCError e
            = ErrorThrown([&] { folder.MakeUniqueFileName(CCString(r.first), CCString(r.second)); });
        EXPECT_EQ(e.GetKind(), kFileIOError) << r.first;
        EXPECT_EQ(e.GetMessage(), "invalid file name") << r.first;
    }
}

// ---- safe saving ----------------------------------------------------------------------------

TEST_F(FileRefTest, CommittedSaveReplacesTheFileAndKeepsItsPermissions)
{
    // Longer than the new text on purpose: a save that wrote over the file in place would leave a
    // tail of the old content.
    WriteAll(P("settings"), "old content that is longer than the new one");
    ::chmod(P("settings").c_str(), 0640);
    CFileRef file { CCString(P("settings")) };
    {
        StSafeFileSaver saver(file);
        EXPECT_TRUE(file.IsTempInUse());
        // During a save the reference answers with the temporary path; the path the user knows
        // comes from GetOriginalPath.
        EXPECT_NE(file.GetPath(), CCString(P("settings")));
        EXPECT_EQ(file.GetOriginalPath(), CCString(P("settings")));
        // The permissions are taken over when the temporary file is made, before any content is
        // written to it.
        EXPECT_EQ(ModeOf(file.GetPath().GetStdString()), 0640u);
        Put(file, "new");
        EXPECT_EQ(ReadAll(P("settings")), "old content that is longer than the new one");
        saver.Commit();
        EXPECT_TRUE(saver.IsCommitted());
        // Checked inside the scope, so it is Commit that puts the new file in place and not the
        // saver's destructor.
        EXPECT_EQ(ReadAll(P("settings")), "new");
    }
    EXPECT_EQ(file.GetPath(), CCString(P("settings")));
    EXPECT_FALSE(file.IsTempInUse());
    EXPECT_EQ(Names(dir), std::set<std::string> { "settings" });
    EXPECT_EQ(ModeOf(P("settings")), 0640u);

    // The reference names the new file and can save again.
    {
        // After a commit the reference must have let go of the temporary state, or this second
        // save would be refused as nested.
        StSafeFileSaver saver(file);
        Put(file, "newer");
        saver.Commit();
    }
    EXPECT_EQ(ReadAll(P("settings")), "newer");
}

TEST_F(FileRefTest, UncommittedSaveLeavesTheOriginal)
{
    const std::string original = Pattern('A', 5000);
    WriteAll(P("settings"), original);
    CFileRef file { CCString(P("settings")) };
    {
        StSafeFileSaver saver(file);
        // No Commit follows, as when an error leaves the scope early. The destructor then has to
        // close and remove the temporary file.
        Put(file, Pattern('B', 9000));
    }
    EXPECT_EQ(ReadAll(P("settings")), original);
    EXPECT_EQ(Names(dir), std::set<std::string> { "settings" });
    EXPECT_FALSE(file.IsTempInUse());

    // A reference dropped in the middle of a save abandons it too.
    {
        // Here no saver is involved: the temporary file is made and opened by hand, so the
        // reference's own destructor has to do the removal.
        CFileRef dropped { CCString(P("settings")) };
        dropped.CreateAndUseTemp();
        dropped.OpenFile(kFileOpenWrite, true);
        Put(dropped, "partial");
    }
    EXPECT_EQ(ReadAll(P("settings")), original);
    EXPECT_EQ(Names(dir), std::set<std::string> { "settings" });
}

TEST_F(FileRefTest, SaveOfANewFileWithTheXmlWriter)
{
    StUmask mask(022);
    CFileRef file { CCString(P("Client Prefs.orvaPref")) };
    CXmlContainer prefs(kXmlDict, "PrefList");
    prefs.GetDict()["MainWindowVis"].SetBool(true);
    {
        // Declared before the saver because the mode is decided when the temporary file is
        // created. With the mask 022 alone the result would be 0644; the holder brings it to 0664.
        StUmaskGroupWritable group;
        StSafeFileSaver saver(file);
        CXmlWriter writer(file, true, true);
        writer.Write(prefs);
        // Until the commit there is no file rather than an empty one.
        const std::string temp = file.GetPath().GetStdString();
        // The path is cut after its last slash to get the bare name. The folder holds nothing
        // else, so no reader can find an empty preferences file while the save is under way.
        EXPECT_EQ(Names(dir), std::set<std::string> { temp.substr(temp.rfind('/') + 1) });
        saver.Commit();
    }
    const std::string text = ReadAll(P("Client Prefs.orvaPref"));
    // rfind with position 0 matches at the start only, so this asks whether the text begins with
    // the header.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PrefList type=\"dict\">", 0), 0u)
        << text;
    EXPECT_EQ(CXmlReader::ReadContainer(CCString(text)), prefs);
    EXPECT_EQ(ModeOf(P("Client Prefs.orvaPref")), 0664u);
    EXPECT_EQ(Names(dir), std::set<std::string> { "Client Prefs.orvaPref" });
}

TEST_F(FileRefTest, CommitRefusesATemporaryFileThatWasReplaced)
{
    WriteAll(P("settings"), "original");
    WriteAll(P("elsewhere"), "someone else's file");
    CFileRef file { CCString(P("settings")) };
    StSafeFileSaver saver(file);
    Put(file, "new");
    // Stands in for another process exchanging the temporary file during a save: it is removed and
    // a link to an unrelated file takes its name. Swapping that in would make the settings a link
    // to foreign data, so Commit has to notice that this is not the file it made.
    const std::string temp = file.GetPath().GetStdString();
    ::unlink(temp.c_str());
    ASSERT_EQ(::symlink(P("elsewhere").c_str(), temp.c_str()), 0);
    const CCError e = ErrorThrown([&] { saver.Commit(); });
    EXPECT_EQ(e.GetKind(), kFileIOError);
    EXPECT_EQ(e.GetMessage(), "unable to find new file for temp swap");
    EXPECT_EQ(ReadAll(P("settings")), "original");
    // The unrelated file must be neither written through the link nor removed.
    EXPECT_EQ(ReadAll(P("elsewhere")), "someone else's file");
}

// A save that fails partway (the file-size limit stops the temporary file)
// throws FileIOError, removes the temporary file and keeps the original byte
// for byte. Run in a child so the limit stays there.
TEST_F(FileRefTest, SaveThatFailsPartwayKeepsTheOriginal)
{
    const std::string original = Pattern('O', 20000);
    WriteAll(P("settings"), original);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child. It leaves through _exit, so the framework's teardown does not run there and
    // delete the folder the parent is about to inspect. The size signal is ignored because by
    // default it ends the process; ignored, the write fails with an error code instead.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = { 8192, 8192 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code carries the outcome to the parent: 0 is the expected error, 10 a save that
        // went through, 11 another library error and 12 any other exception.
        int code = 10;
        try {
            CFileRef file { CCString(P("settings")) };
            StSafeFileSaver saver(file);
            const std::string chunk(1000, 'N');
            // 64 chunks of 1000 bytes are far above the limit of 8192, so the failure comes in the
            // middle of writing.
            for (int i = 0; i < 64; ++i)
                Put(file, chunk);
            saver.Commit();
        } catch (const CCError& e) {
            code = e.GetKind() == kFileIOError && e.GetMessage() == "failed to write file" ? 0 : 11;
        } catch (...) {
            code = 12;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(P("settings")), original);
    // The child's saver was destroyed by unwinding before its handler ran, so the temporary file
    // is already gone when the parent looks.
    EXPECT_EQ(Names(dir), std::set<std::string> { "settings" });
}

// A saver killed at any moment leaves the old file or a new one, whole (on
// every other run there is no old file: then nothing or a new one), and the
// next start finds its temporary file and removes it. The child saves two
// contents in turn without pause; once it runs it is killed after a random
// delay of up to a few saves. On a memory file system where there is one, so
// that the kills land in writes and renames rather than waiting out disk syncs
// (a killed process loses nothing the kernel holds).
TEST_F(FileRefTest, SaverKilledAtAnyMomentLeavesOldOrNewFile)
{
    // The first is the old content and the other two are what the child saves. Lengths and letters
    // all differ, so a file can be told to be exactly one of them.
    const std::string contents[] = { Pattern('A', 30000), Pattern('B', 70000), Pattern('C', 50000) };
    std::string folder = "/dev/shm/orvane-kill-XXXXXX";
    // Where the memory file system is absent or not writable, the test folder is used. Removing it
    // twice, here and in TearDown, does no harm with rm -f.
    if (!::mkdtemp(folder.data()))
        folder = dir;
    struct RemoveFolder
    {
        std::string path;
        ~RemoveFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    } removeFolder { folder };
    const std::string path = folder + "/settings";
    auto save = [&](CFileRef& file, const std::string& bytes) {
        StSafeFileSaver saver(file);
        // Written in pieces so that a kill can fall between two writes: 70000 bytes take 18 calls,
        // the last one shorter.
        for (std::size_t at = 0; at < bytes.size(); at += 4096)
            file.Write(bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
        saver.Commit();
    };

    // How long one save takes here decides the span of the delays.
    WriteAll(path, contents[0]);
    std::vector<double> times;
    {
        CFileRef file { CCString(path) };
        for (int i = 0; i < 7; ++i) {
            const auto start = std::chrono::steady_clock::now();
            // Alternates between the two new contents, as the child does later, so the timing
            // covers the same work.
            save(file, contents[1 + i % 2]);
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(times.begin(), times.end());
    // The median of seven is not moved by a single slow save. Three times that value, in
    // microseconds, is kept between 1000 and 30000: a median of 200 gives 1000, 2000 gives 6000,
    // and 20000 gives 30000.
    const int span = static_cast<int>(std::min(30000.0, std::max(1000.0, 3 * times[times.size() / 2])));

    // 200 kills; on a machine so busy that they take longer than the budget,
    // at least 60.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A fixed seed, so the sequence of random numbers is the same on each run, though the delays
    // made from it still depend on the measured span.
    std::mt19937 random(4242);
    int sawNew = 0;
    int iteration = 0;
    int sawNothing = 0;
    for (; iteration < 200 && (iteration < 60 || std::chrono::steady_clock::now() < deadline); ++iteration) {
        // Odd iterations start without a file, the case where no file at all is an allowed result
        // after the kill.
        const bool firstSave = iteration % 2 == 1;
        if (firstSave)
            ::unlink(path.c_str());
        else
            WriteAll(path, contents[0]);
        // Made before the fork so that both sides share it. The child sends one byte when it runs
        // and a second one after its first commit.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // Whatever happens, no saver outlives its iteration.
        struct KillChild
        {
            pid_t pid;
            // A failed ASSERT returns from the test at once, and this destructor then ends and
            // reaps the child. The test for a positive id matters because kill with 0 or -1
            // addresses whole groups of processes.
            ~KillChild()
            {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
            }
        } child { ::fork() };
        const pid_t pid = child.pid;
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            try {
                CFileRef file { CCString(path) };
                if (::write(ready[1], "r", 1) != 1)
                    ::_exit(4);
                for (int n = 1;; ++n) {
                    // n starts at 1, so the first save writes the third content and the next one
                    // the second, in turn without end until the kill.
                    save(file, contents[1 + n % 2]);
                    // Only the first commit is awaited; later writes may block, which is harmless.
                    if (n == 1 && ::write(ready[1], "c", 1) != 1)
                        ::_exit(5);
                }
            } catch (...) {
            }
            ::_exit(3);
        }
        ::close(ready[1]);
        char byte;
        // Blocks until the child runs. The parent has closed its own write end by now, so a child
        // that dies early gives end of file, and the check fails where it would otherwise hang.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        // On a loaded machine the random delays may all end before a first commit;
        // every fourth kill waits for one, so the new contents are surely seen.
        if (iteration % 4 == 3) {
            // Iterations 3, 7, 11 and so on are odd, so the awaited commit is one that creates the
            // file.
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        }
        ::usleep(static_cast<useconds_t>(random() % span));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child has been reaped and its id may be given to another process, so the destructor
        // must not signal it any more.
        child.pid = -1;
        // Kept open until the kill, so the child's report never meets a closed pipe.
        ::close(ready[0]);
        // The child loops forever, so an exit of its own means that a save threw or that a pipe
        // write failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself";
        struct stat st;
        if (firstSave && ::stat(path.c_str(), &st) != 0) {
            ++sawNothing;
        } else {
            const std::string now = ReadAll(path);
            // The old content is accepted just where it was put down before the fork. A partial
            // file, or one that mixes contents, equals none of the three.
            ASSERT_TRUE(now == contents[1] || now == contents[2] || (!firstSave && now == contents[0]))
                << "iteration " << iteration << ": " << now.size() << " bytes";
            sawNew += now != contents[0] ? 1 : 0;
        }
        // The kill gave the saver no chance to clean up. This call comes after waitpid, when the
        // child's id no longer belongs to a process, so its temporary file counts as abandoned.
        CFileRef::RemoveAbandonedTempFiles(CCString(folder));
        const std::set<std::string> left = Names(folder);
        // The last element is read only when the check fails, and the set is not empty then.
        ASSERT_TRUE(left.empty() || left == std::set<std::string> { "settings" })
            << "iteration " << iteration << ": " << *left.rbegin();
    }
    EXPECT_GT(sawNew, 0);
    RecordProperty("first saves killed before their commit", sawNothing);
    RecordProperty("kills", iteration);
}

// Only the temporary files of saves whose process has ended go.
TEST_F(FileRefTest, RemoveAbandonedTempFilesLeavesLiveSavesAndOtherFiles)
{
    // A child that exits at once supplies the id of an ended process. Reaping it below matters,
    // because an unreaped child still occupies its id.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    // The parent's id belongs to a living process other than this one, which stands for a save
    // under way elsewhere.
    const std::string alive = std::to_string(::getppid());
    const struct
    {
        std::string name;
        // Removal needs the full pattern: the prefix, the id of an ended process and exactly eight
        // hex digits. Rows with seven or nine digits, or without an id, must survive even though
        // they look much alike.
        bool removed;
    } cases[] = {
        { ".orvane-save-" + dead + "-0123ABCD", true },
        { ".orvane-save-" + alive + "-0123ABCD", false }, // a save under way elsewhere
        { ".orvane-save-" + std::to_string(::getpid()) + "-0123ABCD", false }, // our own
        { ".orvane-save-" + dead + "-0123ABC", false },
        { ".orvane-save-" + dead + "-0123ABCDE", false },
        { ".orvane-save--0123ABCD", false },
        { "0123ABCD", false }, // anyone's file with a random-looking name
        { "settings", false },
    };
    for (const auto& c : cases)
        WriteAll(P(c.name), "x");
    ASSERT_EQ(::mkdir(P(".orvane-save-" + dead + "-FFFFFFFF").c_str(), 0700), 0); // not a file of ours

    // One file, the first row. The folder made above has a matching name and a dead id, yet it is
    // neither counted nor an error.
    EXPECT_EQ(CFileRef::RemoveAbandonedTempFiles(CCString(dir)), 1);
    const std::set<std::string> left = Names(dir);
    for (const auto& c : cases)
        EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.name;
    // A missing folder gives 0 and no exception, so the cleanup can be called before the folder
    // exists.
    EXPECT_EQ(CFileRef::RemoveAbandonedTempFiles(CCString(P("none"))), 0);
}

// ---- aliases --------------------------------------------------------------------------------

TEST_F(FileRefTest, AliasRoundTripMoveAndReplace)
{
    RecordingSink sink;
    StLogSinkOverride logs(&sink);
    WriteAll(P("script.py"), "print(1)");
    CCString alias = CFileRef(CCString(P("script.py"))).GetAliasData();
    ASSERT_FALSE(alias.IsEmpty());
    // The alias text is free of blanks and line breaks.
    EXPECT_EQ(alias.GetStdString().find_first_of("\n\r "), std::string::npos);

    // Starts as true so that the false expected below proves the constructor sets it.
    bool updated = true;
    // The constructor may rewrite the text it is given, so a copy is passed and the first alias is
    // kept for later steps.
    CCString text = alias;
    EXPECT_EQ(CFileRef(text, updated).GetPath(), CCString(P("script.py")));
    EXPECT_FALSE(updated);
    EXPECT_EQ(text, alias);

    // Renamed in its folder: found, and the caller's text renewed.
    ASSERT_EQ(::rename(P("script.py").c_str(), P("renamed.py").c_str()), 0);
    bool exists = false;
    EXPECT_EQ(ResolveAliasDisplayName(alias, exists), "renamed.py");
    EXPECT_TRUE(exists);
    text = alias;
    EXPECT_EQ(CFileRef(text, updated).GetPath(), CCString(P("renamed.py")));
    EXPECT_TRUE(updated);
    EXPECT_NE(text, alias);
    bool again = true;
    // The renewed text names the present place, so resolving it again finds the file without
    // another update.
    CCString renewed = text;
    EXPECT_EQ(CFileRef(renewed, again).GetPath(), CCString(P("renamed.py")));
    EXPECT_FALSE(again);

    // Moved into a new folder beside it.
    ASSERT_EQ(::mkdir(P("scripts").c_str(), 0755), 0);
    ASSERT_EQ(::rename(P("renamed.py").c_str(), P("scripts/moved.py").c_str()), 0);
    // Goes back to the very first alias, so one resolution has to cover both the rename and the
    // move.
    text = alias;
    EXPECT_EQ(CFileRef(text, updated).GetPath(), CCString(P("scripts/moved.py")));
    EXPECT_TRUE(updated);

    // Replaced at its path by another file (as a safe save does).
    text = CFileRef(CCString(P("scripts/moved.py"))).GetAliasData();
    const CCString before = text;
    {
        CFileRef file { CCString(P("scripts/moved.py")) };
        StSafeFileSaver saver(file);
        Put(file, "print(2)");
        // During a save the alias still names the original file.
        CCString midSave = file.GetAliasData();
        EXPECT_EQ(CFileRef(midSave, updated).GetPath(), CCString(P("scripts/moved.py")));
        EXPECT_FALSE(updated);
        saver.Commit();
    }
    // The commit put a different file at the path, so the alias no longer matches by identity. It
    // is found by path, and the text is renewed to describe the new file.
    EXPECT_EQ(CFileRef(text, updated).GetPath(), CCString(P("scripts/moved.py")));
    EXPECT_TRUE(updated);
    EXPECT_NE(text, before);
    EXPECT_TRUE(sink.lines.empty());
}

TEST_F(FileRefTest, AliasOfAGoneFileOrOfNoFile)
{
    RecordingSink sink;
    StLogSinkOverride logs(&sink);
    WriteAll(P("gone.py"), "x");
    // Taken while the file exists, since an alias of a missing file is empty, as the last checks
    // show.
    const CCString alias = CFileRef(CCString(P("gone.py"))).GetAliasData();
    ::unlink(P("gone.py").c_str());

    bool exists = true;
    // The name is still shown, so the alias text itself must carry it.
    EXPECT_EQ(ResolveAliasDisplayName(alias, exists), "gone.py - file not found");
    EXPECT_FALSE(exists);
    CCString text = alias;
    bool updated = true;
    // An alias that cannot be resolved gives an unspecified reference and a log line, not an
    // exception, and the caller is told that the text was not renewed.
    EXPECT_TRUE(CFileRef(text, updated).GetPath().IsEmpty());
    EXPECT_FALSE(updated);
    EXPECT_TRUE(sink.Has("bookmark alias file path could not be resolved for file: gone.py"));

    EXPECT_EQ(ResolveAliasDisplayName(CCString(), exists), "no file chosen");
    // Text that is no alias gets a display wording of its own, distinct from a missing file and
    // from the empty text above, and again yields an unspecified reference.
    for (const char* garbage : { "not base64 at all!", "AAAA", "PEFsaWFzIHR5cGU9ImRpY3QiPg==" }) {
        EXPECT_EQ(ResolveAliasDisplayName(CCString(garbage), exists), "- error resolving alias -") << garbage;
        CCString g(garbage);
        EXPECT_TRUE(CFileRef(g, updated).GetPath().IsEmpty());
    }
    EXPECT_TRUE(sink.Has("failed to create bookmark alias file path"));
    CCString empty;
    EXPECT_TRUE(CFileRef(empty, updated).GetPath().IsEmpty());

    EXPECT_TRUE(CFileRef().GetAliasData().IsEmpty());
    EXPECT_TRUE(CFileRef(CCString(P("never"))).GetAliasData().IsEmpty());
}

// ---- choosing and opening ----------------------------------------------------------------------

class FakeChooser : public IFileChooser
{
public:
    // Keeps the options for inspection and answers with whatever the test has prepared; an empty
    // answer stands for a cancelled panel.
    std::vector<CCString> ChooseFilesToOpen(const SOpenPanelOptions& options) override
    {
        seen = options;
        return answer;
    }
    CCString ChooseFileToSave(const SSavePanelOptions&) override { return CCString(); }
    SOpenPanelOptions seen;
    std::vector<CCString> answer;
};

class FakeLauncher : public IDesktopLauncher
{
public:
    // Records the path and reports success, so no application is started.
    bool OpenFile(const CCString& path) override
    {
        files.push_back(path);
        return true;
    }
    bool OpenURL(const CCString& url) override { return true; }
    std::vector<CCString> files;
};

TEST_F(FileRefTest, ChooseFile)
{
    CXmlVector types("Data");
    for (const char* t : { "py", "orvaPy", "scpt" })
        types.Append(t);
    // An entry that is not text is passed over when the extension list is built, so three
    // extensions are expected below.
    types.Append(CXmlDict("Skipped"));
    const CFileRef start { CCString(dir) };

    EXPECT_TRUE(CFileRef::ChooseFile("Pick", types, start).GetPath().IsEmpty()); // no chooser

    FakeChooser chooser;
    // The chooser is a local object, so the previous one has to be put back before this test
    // returns, or a pointer to a dead object would stay installed.
    IFileChooser* previous = SetFileChooser(&chooser);
    // The empty first answer is skipped, the first usable path is taken and the second is ignored.
    chooser.answer = { CCString(), CCString(P("chosen.py")), CCString(P("second.py")) };
    EXPECT_EQ(CFileRef::ChooseFile("Pick a script", types, start).GetPath(), CCString(P("chosen.py")));
    EXPECT_EQ(chooser.seen.title, "Pick a script");
    EXPECT_EQ(chooser.seen.prompt, "Choose");
    EXPECT_EQ(chooser.seen.startFolder, CCString(dir));
    EXPECT_EQ(chooser.seen.allowedExtensions, (std::vector<CCString> { "py", "orvaPy", "scpt" }));
    EXPECT_FALSE(chooser.seen.allowOtherFileTypes);
    EXPECT_FALSE(chooser.seen.allowMultipleSelection);
    EXPECT_FALSE(chooser.seen.canChooseFolders);
    EXPECT_TRUE(chooser.seen.canChooseFiles);

    chooser.answer.clear(); // cancelled
    EXPECT_TRUE(CFileRef::ChooseFile("Pick", types, CFileRef()).GetPath().IsEmpty());
    // An unspecified start reference gives an empty start folder, and no error.
    EXPECT_TRUE(chooser.seen.startFolder.IsEmpty());
    SetFileChooser(previous);
}

TEST_F(FileRefTest, OpenWithDefaultAppOnlyOpensExistingFiles)
{
    FakeLauncher launcher;
    IDesktopLauncher* previous = SetDesktopLauncher(&launcher);
    WriteAll(P("page.html"), "<html/>");
    CFileRef(CCString(P("page.html"))).OpenWithDefaultApp();
    CFileRef(CCString(P("missing.html"))).OpenWithDefaultApp();
    // One entry from two calls: the missing file is filtered out before the launcher is asked.
    EXPECT_EQ(launcher.files, std::vector<CCString> { CCString(P("page.html")) });
    SetDesktopLauncher(previous);
}

} // namespace
