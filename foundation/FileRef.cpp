/*
 * Keeps a reference on the same file after a move or rename, and replaces files so that an
 * interrupted save leaves the old one in place. Beside its path a reference holds an O_PATH
 * descriptor as the file's identity, from which the file operations refresh the path. From
 * CreateAndUseTemp until the swap or removal, mPath names a temporary file in the same folder
 * while the descriptor stays on the original. Alias texts store path, device and inode, so that
 * the file can be looked for again later. The holders at the end tie opens and saves to a scope.
 */
#include "foundation/FileRef.h"

#include "foundation/Base64.h"
#include "foundation/CCError.h"
#include "foundation/FileChooser.h"
#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the StUmaskGroupWritable objects alive on this thread. The process's real file-creation
// mask is shared by all threads and is left alone.
thread_local int tGroupWritableDepth = 0;

// Neither service is owned here; whoever registers one keeps it alive while it is registered.
std::atomic<IFileChooser*> gFileChooser { nullptr };
std::atomic<IDesktopLauncher*> gDesktopLauncher { nullptr };

constexpr mode_t kGroupWritableFileMode = 0664;
constexpr mode_t kGroupWritableFolderMode = 0775;

[[noreturn]] void ThrowFileError(const char* message)
{
    ThrowError(kFileIOError, message);
}

const char* PathOf(const CCString& path)
{
    return path.GetCString();
}

// Follows links, so a link whose target is gone counts as missing. The empty path never exists.
bool PathExists(const CCString& path)
{
    struct stat st;
    return !path.IsEmpty() && ::stat(PathOf(path), &st) == 0;
}

bool IsFolder(const CCString& path)
{
    struct stat st;
    return !path.IsEmpty() && ::stat(PathOf(path), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b//" becomes "/a/b", while "/" keeps its single slash.
std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// "/a/b/" gives "/a", "/a" gives "/", and a bare "b" gives ".". The parent of "/" is "/" again and
// that of "." is ".", which ResolveAlias uses to notice that it can go no higher.
CCString ParentPath(const CCString& path)
{
    const std::string p = StripTrailingSlashes(path.GetStdString());
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return CCString(".");
    if (slash == 0)
        return CCString("/");
    return CCString(p.substr(0, slash));
}

CCString LastComponent(const CCString& path)
{
    const std::string p = StripTrailingSlashes(path.GetStdString());
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? CCString(p) : CCString(p.substr(slash + 1));
}

// An empty folder yields the bare name, which is then relative to the working directory. A slash
// is added where the folder has none, so "/" and "a" give "/a".
CCString JoinPath(const CCString& folder, const CCString& name)
{
    if (folder.IsEmpty())
        return name;
    CCString path = folder;
    if (!folder.EndsWith("/"))
        path.AppendSlash();
    path.Append(name);
    return path;
}

// Repeats an open that a signal interrupted. O_CLOEXEC is always added, so programs started by
// this process do not inherit the descriptor. On failure the result is negative and errno tells
// why.
int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    for (;;) {
        const int fd = ::open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// A single write may take fewer bytes than asked, so the loop goes on from where it stopped.
// Chunks are capped at 1 GiB: 2.5 GiB needs at least three calls. On false, part of the data may
// already be in the file.
bool WriteAll(int fd, const void* bytes, std::uint64_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const std::size_t chunk = count > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(count);
        const ssize_t written = ::write(fd, p, chunk);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // No progress without an error would loop forever, so it is turned into an I/O error.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        p += written;
        count -= static_cast<std::uint64_t>(written);
    }
    return true;
}

// Makes a freshly created folder group-writable without following a link
// that might have been put in its place.
void MakeFolderGroupWritable(const CCString& path)
{
    const int fd = OpenRetrying(PathOf(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0 || ::fchmod(fd, kGroupWritableFolderMode) != 0)
        LogErrorF("unable to make folder group-writable: %s", PathOf(path));
    if (fd >= 0)
        ::close(fd);
}

// Syncing the folder makes the rename itself durable, not just the file's content. A failure is
// only logged, since the new file is already in place by then.
void SyncFolder(const CCString& folder)
{
    const int fd = OpenRetrying(PathOf(folder), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::fsync(fd) != 0)
        LogErrorF("failed to sync folder after save: %s", PathOf(folder));
    if (fd >= 0)
        ::close(fd);
}

// ---- alias text -------------------------------------------------------------

const char kAliasRoot[] = "Alias";
const char kAliasPath[] = "Path";
const char kAliasDevice[] = "Device";
const char kAliasInode[] = "Inode";

// What an alias remembers: where the file was, and the device and inode that identify it under
// another name.
struct AliasRecord
{
    CCString path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The record is written as an XML dictionary and wrapped in Base64. ReadAliasText compares the
// beginning of the decoded text byte by byte, so the root's name and form must stay in step with
// it.
CCString MakeAliasText(const AliasRecord& record)
{
    CXmlContainer alias(kXmlDict, kAliasRoot);
    CXmlDict& dict = alias.GetDict();
    dict[kAliasPath].SetString(record.path);
    dict[kAliasDevice].SetULong(record.device);
    dict[kAliasInode].SetULong(record.inode);
    const CCString text = CXmlWriter::ToText(alias);
    return Base64EncodeToString(text.GetBytes(), text.GetLength());
}

// Uses stat, so for a link the identity of its target is recorded under the link's path. On false
// the caller's text is unchanged.
bool MakeAliasTextForPath(const CCString& path, CCString& text)
{
    struct stat st;
    if (path.IsEmpty() || ::stat(PathOf(path), &st) != 0)
        return false;
    text = MakeAliasText(
        { path, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino) });
    return true;
}

bool ReadAliasText(const CCString& text, AliasRecord& record)
{
    const std::vector<std::uint8_t> bytes = Base64DecodeToBytes(text);
    static const char kStart[] = "<Alias type=\"dict\">";
    // Other data is turned away before the XML reader sees it. The size is compared first so that
    // memcmp stays within the decoded bytes.
    if (bytes.size() < sizeof kStart - 1 || std::memcmp(bytes.data(), kStart, sizeof kStart - 1) != 0)
        return false;
    try {
        const CXmlContainer alias
            = CXmlReader::ReadContainer(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!alias.IsDict() || alias.GetName() != kAliasRoot)
            return false;
        const CXmlDict& dict = alias.GetDict();
        record.path = dict.GetValue(kAliasPath);
        record.device = dict.Get(kAliasDevice).GetULong();
        record.inode = dict.Get(kAliasInode).GetULong();
        // A zero byte inside the path would cut it short in the system calls, which would then act
        // on another file than the one named.
        return !record.path.IsEmpty() && record.path.GetStdString().find('\0') == std::string::npos;
    } catch (...) {
        // Anything thrown while parsing or reading the fields counts as "not an alias"; record may
        // be partly filled then.
        return false;
    }
}

// Looks for the file with this device and inode below root: breadth first,
// at most kMaxDepth levels down and kMaxEntries entries in all, never through
// links or onto other devices.
bool FindByIdentity(const CCString& root, std::uint64_t device, std::uint64_t inode, CCString& found)
{
    constexpr int kMaxDepth = 3;
    constexpr int kMaxEntries = 20000;
    struct Pending
    {
        std::string path;
        int depth;
    };
    std::deque<Pending> folders { { root.GetStdString(), 0 } };
    int seen = 0;
    // The root has depth 0 and folders down to depth 3 are read, so root/a/b/c/file can still be
    // found. The queue makes nearer folders come first. A folder that cannot be opened is passed
    // over.
    while (!folders.empty() && seen < kMaxEntries) {
        const Pending folder = folders.front();
        folders.pop_front();
        DIR* dir = ::opendir(folder.path.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            // Every entry counts towards the limit, matching or not, which bounds the time spent
            // in a large tree.
            if (++seen > kMaxEntries)
                break;
            struct stat st;
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const std::string path
                = folder.path == "/" ? "/" + std::string(entry->d_name) : folder.path + "/" + entry->d_name;
            // An inode number is unique only within its device, so both must match. This also
            // keeps the search out of folders where another file system is mounted.
            if (static_cast<std::uint64_t>(st.st_dev) != device)
                continue;
            if (static_cast<std::uint64_t>(st.st_ino) == inode) {
                ::closedir(dir);
                found = CCString(path);
                return true;
            }
            if (S_ISDIR(st.st_mode) && folder.depth < kMaxDepth)
                folders.push_back({ path, folder.depth + 1 });
        }
        ::closedir(dir);
    }
    return false;
}

// Finds the file an alias names. The path is tried first: the same file
// there resolves as it is; another file there means the file was replaced
// (stale). Otherwise the file is looked for by identity near its old place:
// in its folder and in the folder above (moved or renamed, stale).
bool ResolveAlias(const AliasRecord& record, CCString& resolved, bool& stale)
{
    stale = false;
    struct stat st;
    if (::stat(PathOf(record.path), &st) == 0) {
        resolved = record.path;
        stale = static_cast<std::uint64_t>(st.st_dev) != record.device
            || static_cast<std::uint64_t>(st.st_ino) != record.inode;
        return true;
    }
    const CCString folder = ParentPath(record.path);
    if (FindByIdentity(folder, record.device, record.inode, resolved)) {
        stale = true;
        return true;
    }
    // The folder above is searched with all it contains, which also finds a file moved to a
    // sibling folder. For "/a/file" the folder above is "/", which is left out so that the search
    // does not spread over the whole system.
    const CCString above = ParentPath(folder);
    if (above != folder && above != "/" && above != "."
        && FindByIdentity(above, record.device, record.inode, resolved)) {
        stale = true;
        return true;
    }
    return false;
}

} // namespace

// ---- registries ---------------------------------------------------------------

IFileChooser::~IFileChooser() = default;
IDesktopLauncher::~IDesktopLauncher() = default;

// The exchange is a single step, so each caller gets exactly the chooser it displaced and can put
// it back later.
IFileChooser* SetFileChooser(IFileChooser* chooser)
{
    return gFileChooser.exchange(chooser);
}

IFileChooser* GetFileChooser()
{
    return gFileChooser.load();
}

IDesktopLauncher* SetDesktopLauncher(IDesktopLauncher* launcher)
{
    return gDesktopLauncher.exchange(launcher);
}

IDesktopLauncher* GetDesktopLauncher()
{
    return gDesktopLauncher.load();
}

// ---- construction -------------------------------------------------------------

CFileRef::CFileRef() = default;

// The file need not exist: the path is kept either way, and _MakeFSRef adds the identity when
// something is there.
CFileRef::CFileRef(const CCString& path)
    : mPath(path)
{
    _MakeFSRef();
}

CFileRef::CFileRef(const CFileRef& folder, const CCString& name)
    : mPath(JoinPath(folder.mPath, name))
{
    _MakeFSRef();
}

CFileRef::CFileRef(const CFileRef& parentFolder, const CCString& name, bool create, bool groupWritable)
{
    // The parent may have been moved since it was set, so its current path is asked for first. The
    // stored one serves when there is no identity to ask, or when the parent is a link or in the
    // middle of a save.
    CCString parentPath;
    if (!parentFolder._RefreshedPath(parentPath))
        parentPath = parentFolder.mPath;
    if (!IsFolder(parentPath))
        ThrowFileError("unable to specify child folder -- parent folder not found");
    const CCString childPath = JoinPath(parentPath, name);
    if (!PathExists(childPath)) {
        if (!create)
            ThrowFileError("unable to specify child folder -- not found");
        const bool shared = groupWritable || StUmaskGroupWritable::IsActive();
        if (::mkdir(PathOf(childPath), shared ? kGroupWritableFolderMode : 0777) == 0) {
            // mkdir's mode is cut by the file-creation mask, for example 0775 to 0755 under a mask
            // of 022, so the group's write bit has to be set afterwards.
            if (shared)
                MakeFolderGroupWritable(childPath);
        } else if (errno != EEXIST) {
            ThrowFileError("unable to create child folder");
        }
    }
    mPath = childPath;
    _MakeFSRef();
}

// aliasText is both input and output: when the file was found elsewhere or replaced, it is
// rewritten and updated becomes true, telling the caller to store it again. An empty, unreadable
// or unresolvable alias leaves an empty reference and throws nothing.
CFileRef::CFileRef(CCString& aliasText, bool& updated)
{
    updated = false;
    if (aliasText.IsEmpty())
        return;
    AliasRecord record;
    if (!ReadAliasText(aliasText, record)) {
        LogErrorF("failed to create bookmark alias file path");
        return;
    }
    const CCString name = LastComponent(record.path);
    CCString resolved;
    bool stale = false;
    if (!ResolveAlias(record, resolved, stale)) {
        LogErrorF("bookmark alias file path could not be resolved for file: %s", name.GetCString());
        return;
    }
    // When no fresh text can be made, the old one stays and the file found is still used.
    if (stale) {
        CCString fresh;
        if (MakeAliasTextForPath(resolved, fresh)) {
            aliasText = fresh;
            updated = true;
        } else {
            LogErrorF("bookmark alias file path update failed for file: %s", name.GetCString());
        }
    }
    mPath = resolved;
    _MakeFSRef();
    if (!mHasFSRef) {
        LogErrorF("failed to convert resolved URL to file reference for file: %s", name.GetCString());
        mPath = CCString();
    }
}

// An open stream is not shared between references, so copying one that is open throws.
CFileRef::CFileRef(const CFileRef& other)
    : IOutputStream(other)
{
    if (other.IsOpen())
        ThrowFileError("cannot copy open file");
    _CopyFrom(other);
}

CFileRef& CFileRef::operator=(const CFileRef& other)
{
    if (this == &other)
        return *this;
    if (IsOpen() || other.IsOpen())
        ThrowFileError("cannot copy open file");
    // An unfinished save of this reference would otherwise leave its
    // temporary file behind.
    if (mTempInUse)
        _AbandonTemp();
    // Must precede _CopyFrom, which overwrites mIdentityFd without closing it.
    _ReleaseFSRef();
    _CopyFrom(other);
    return *this;
}

void CFileRef::_CopyFrom(const CFileRef& other)
{
    mPath = other.mPath;
    mOriginalPath = other.mOriginalPath;
    mTempInUse = other.mTempInUse;
    mOriginalExisted = other.mOriginalExisted;
    mTempDevice = other.mTempDevice;
    mTempInode = other.mTempInode;
    mIsSymlink = other.mIsSymlink;
    mHasFSRef = false;
    mIdentityFd = -1;
    if (other.mHasFSRef && other.mIdentityFd >= 0) {
        // The copy gets a descriptor of its own, so each reference can close its own without
        // harming the other. If duplicating fails, the copy goes on with the path alone.
        mIdentityFd = ::fcntl(other.mIdentityFd, F_DUPFD_CLOEXEC, 0);
        mHasFSRef = mIdentityFd >= 0;
        if (!mHasFSRef)
            mIsSymlink = false;
    }
}

CFileRef::~CFileRef()
{
    // A save still unfinished here is dropped and the original stays as it was. Exceptions are
    // logged, since one leaving a destructor would end the program.
    if (mTempInUse) {
        try {
            RemoveTemp();
        } catch (...) {
            LogCurrentException("~CFileRef - RemoveTemp");
        }
    } else if (IsOpen()) {
        try {
            CloseFile();
        } catch (...) {
            LogCurrentException("~CFileRef - CloseFile");
        }
    }
    if (mFd >= 0)
        ::close(mFd);
    _ReleaseFSRef();
}

// ---- following the file -------------------------------------------------------

void CFileRef::_ReleaseFSRef() noexcept
{
    if (mIdentityFd >= 0)
        ::close(mIdentityFd);
    mIdentityFd = -1;
    mHasFSRef = false;
}

// Ties the reference to whatever its path names now, dropping any earlier identity. During a save
// it does nothing, so the descriptor stays on the original instead of moving to the temporary
// file.
void CFileRef::_MakeFSRef()
{
    if (mTempInUse)
        return;
    _ReleaseFSRef();
    mIsSymlink = false;
    if (!PathExists(mPath))
        return;
    // O_PATH needs no read permission on the file and follows a link, so the descriptor stands for
    // the link's target. mIsSymlink records that the path itself is a link.
    const int fd = OpenRetrying(PathOf(mPath), O_PATH);
    if (fd < 0) {
        LogErrorF("failed to create fsref (%d) from file path: %s", errno, PathOf(mPath));
        return;
    }
    mIdentityFd = fd;
    mHasFSRef = true;
    struct stat st;
    mIsSymlink = ::lstat(PathOf(mPath), &st) == 0 && S_ISLNK(st.st_mode);
}

// A deleted file lives on while a descriptor holds it, but its link count is then 0. Without this
// test the kernel would report its old path with a deletion mark appended.
bool CFileRef::_IsFSRefValid() const
{
    struct stat st;
    return mHasFSRef && mIdentityFd >= 0 && ::fstat(mIdentityFd, &st) == 0 && st.st_nlink > 0;
}

// The kernel shows a descriptor's current path as a link under /proc/self/fd, so a renamed file is
// found without searching.
bool CFileRef::_IdentityPath(CCString& path) const
{
    if (!_IsFSRefValid())
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", mIdentityFd);
    char buffer[4096];
    const ssize_t length = ::readlink(link, buffer, sizeof buffer);
    // readlink cuts a long path silently, so a full buffer is refused as possibly incomplete.
    // Names of things other than files do not begin with a slash.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/') {
        LogErrorF("failed to create file path from fsref (%d)", length < 0 ? errno : ENAMETOOLONG);
        return false;
    }
    path = CCString(buffer, static_cast<std::size_t>(length));
    return true;
}

bool CFileRef::_RefreshedPath(CCString& path) const
{
    // While a save is under way the path names the temporary file; a link
    // keeps its own path while the descriptor names its target.
    if (mTempInUse || (mHasFSRef && mIsSymlink))
        return false;
    return _IdentityPath(path);
}

// When the identity is gone or may not be used, the path stays as it is. A file that another
// program replaced under the same name is therefore still reached.
void CFileRef::_RefreshPath()
{
    CCString path;
    if (_RefreshedPath(path))
        mPath = path;
}

// Without noRefresh this may change mPath, because a moved file is followed first. Callers that
// have just refreshed pass true.
bool CFileRef::Exists(bool noRefresh)
{
    if (!noRefresh)
        _RefreshPath();
    return PathExists(mPath);
}

// A missing file answers 0, the same as an empty one.
std::uint64_t CFileRef::GetFileSize()
{
    _RefreshPath();
    struct stat st;
    if (mPath.IsEmpty() || ::stat(PathOf(mPath), &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// ---- files --------------------------------------------------------------------

void CFileRef::CreateFile(bool hideExtension, const CCString& linkName)
{
    (void)hideExtension; // file names have no hidden extensions here
    if (mPath.IsEmpty())
        ThrowFileError("cannot create unspecified file");
    _RefreshPath();
    if (Exists(true))
        ThrowFileError("cannot create file that already exists");
    // O_EXCL makes the kernel refuse a file that appeared after the test above, and O_NOFOLLOW
    // refuses a link in its place.
    const int fd = OpenRetrying(PathOf(mPath), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            ThrowFileError("cannot create file that already exists");
        ThrowFileError("failed to create file");
    }
    if (StUmaskGroupWritable::IsActive() && ::fchmod(fd, kGroupWritableFileMode) != 0)
        LogErrorF("unable to make file group-writable: %s", PathOf(mPath));
    ::close(fd);
    if (!PathExists(mPath))
        ThrowFileError("failed to create file");
    _MakeFSRef();

    if (!linkName.IsEmpty()) {
        const CCString linkPath = JoinPath(ParentPath(mPath), linkName);
        struct stat st;
        // symlink fails on a name already taken, so an old entry is removed first. lstat also sees
        // a link whose target is gone. A link that cannot be made is logged and the new file
        // stays.
        if (::lstat(PathOf(linkPath), &st) == 0)
            std::remove(PathOf(linkPath));
        if (::symlink(PathOf(mPath), PathOf(linkPath)) != 0)
            LogErrorF("unable to create symbolic link");
    }
}

// A file that is already gone is no error. The path is kept, and the final _MakeFSRef drops the
// identity of the deleted file, so the reference can be used to create it anew.
void CFileRef::DeleteFile()
{
    if (IsOpen())
        ThrowFileError("cannot delete open file");
    _RefreshPath();
    if (Exists(true) && std::remove(PathOf(mPath)) != 0)
        ThrowFileError("failed to delete file");
    _MakeFSRef();
}

void CFileRef::CopyTo(CFileRef& destination, bool overwrite)
{
    if (destination.IsOpen())
        ThrowFileError("cannot copy: destination file is open");
    _RefreshPath();
    if (!Exists(true))
        ThrowFileError("cannot copy: source file does not exist");
    destination._RefreshPath();
    if (destination.Exists(true)) {
        // Comparing identities catches two names of one file, as through a link. It must come
        // before the deletion below, which would otherwise remove the source.
        struct stat source;
        struct stat target;
        if (::stat(PathOf(mPath), &source) == 0 && ::stat(PathOf(destination.mPath), &target) == 0
            && source.st_dev == target.st_dev && source.st_ino == target.st_ino)
            ThrowFileError("cannot copy a file onto itself");
        if (!overwrite)
            ThrowFileError("cannot copy: destination file already exists");
        destination.DeleteFile();
    }

    const int in = OpenRetrying(PathOf(mPath), O_RDONLY);
    if (in < 0)
        ThrowFileError("failed to copy file");
    struct stat st;
    const mode_t permissions = ::fstat(in, &st) == 0 ? (st.st_mode & 0777) : 0644;
    // Nobody but the owner can open the copy until it is complete; the source's permissions are
    // set at the end.
    const int out = OpenRetrying(PathOf(destination.mPath), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (out < 0) {
        ::close(in);
        ThrowFileError("failed to copy file");
    }
    bool ok = true;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(out, buffer.data(), static_cast<std::uint64_t>(got))) {
            ok = false;
            break;
        }
    }
    // In group-writable scope the group's write bit is added: 0644 becomes 0664.
    const mode_t mode = StUmaskGroupWritable::IsActive() ? (permissions | 0020) : permissions;
    ok = ::fchmod(out, mode) == 0 && ok;
    // close stands on the left so that it runs even after an earlier failure. It can also report a
    // write error that came late. A copy that failed anywhere is removed rather than left
    // incomplete.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) {
        ::unlink(PathOf(destination.mPath));
        ThrowFileError("failed to copy file");
    }
    destination._MakeFSRef();
}

// ---- the stream ---------------------------------------------------------------

void CFileRef::OpenFile(int mode, bool append)
{
    if (IsOpen())
        ThrowFileError("nesting of file opens now allowed");
    _RefreshPath();
    if (!Exists(true))
        ThrowFileError("file not found");
    // Write without append empties the file, whereas read-write keeps its content. An unknown mode
    // opens for reading only.
    int flags;
    switch (mode) {
    case kFileOpenWrite:
        flags = O_WRONLY | (append ? O_APPEND : O_TRUNC);
        break;
    case kFileOpenReadWrite:
        flags = O_RDWR | (append ? O_APPEND : 0);
        break;
    default:
        flags = O_RDONLY;
        break;
    }
    if (mTempInUse)
        flags |= O_NOFOLLOW;
    const int fd = OpenRetrying(PathOf(mPath), flags);
    // A failed open throws nothing and leaves the reference closed, which StSafeFileSaver detects
    // through IsOpen.
    if (fd < 0)
        return;
    if (mTempInUse) {
        // The temporary file sits in a folder others may write to: make sure
        // this is still the file we created.
        struct stat st;
        if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != mTempDevice
            || static_cast<std::uint64_t>(st.st_ino) != mTempInode) {
            ::close(fd);
            ThrowFileError("temporary file was replaced");
        }
    }
    mFd = fd;
    mWriting = mode == kFileOpenWrite || mode == kFileOpenReadWrite;
}

void CFileRef::CloseFile()
{
    if (!IsOpen())
        ThrowFileError("cannot close unopen file");
    // mFd is cleared before anything can fail, so a later call or the destructor cannot close the
    // same number twice.
    const int fd = mFd;
    mFd = -1;
    // Written temporary files are synced so that their data is on disk before the rename makes
    // them the real file. Ordinary files are closed without this wait.
    const bool syncFailed = mWriting && mTempInUse && ::fsync(fd) != 0;
    // Linux has released the descriptor even when close reports EINTR, so that is not a failure
    // and must not be retried.
    const bool closeFailed = ::close(fd) != 0 && errno != EINTR;
    mWriting = false;
    if (syncFailed || closeFailed) {
        if (mTempInUse)
            _AbandonTemp();
        ThrowFileError(syncFailed ? "failed to flush file" : "failed to close file");
    }
}

// Reads until count bytes have arrived or the file ends, so a result below count means the end was
// reached. Errors throw, and what was read before them is lost to the caller.
std::uint64_t CFileRef::Read(void* buffer, std::uint64_t count)
{
    if (!IsOpen())
        ThrowFileError("cannot read from unopen");
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    while (total < count) {
        const std::uint64_t left = count - total;
        const std::size_t chunk = left > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(left);
        const ssize_t got = ::read(mFd, p + total, chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError("failed to read file");
        }
        if (got == 0)
            break;
        total += static_cast<std::uint64_t>(got);
    }
    return total;
}

void CFileRef::Write(const void* bytes, std::uint64_t count)
{
    if (!IsOpen())
        ThrowFileError("cannot write to unopen file");
    if (count == 0)
        return;
    if (!WriteAll(mFd, bytes, count)) {
        // A save with a gap in its data must not replace the original, so it is given up at once;
        // StSafeFileSaver::Commit then refuses.
        if (mTempInUse)
            _AbandonTemp();
        ThrowFileError("failed to write file");
    }
}

// ---- safe saving ----------------------------------------------------------------

void CFileRef::CreateAndUseTemp()
{
    // A second temporary file would overwrite mOriginalPath with the name of the first, and the
    // real file would be forgotten.
    if (IsOpen() || mTempInUse)
        ThrowFileError("file not closed or nested temp file failure");
    _RefreshPath();
    if (mPath.IsEmpty())
        ThrowFileError("cannot create unspecified file");

    // The new file takes the original's place, so it gets its permissions
    // (and group, where we may set it); a first one gets what any new file
    // gets (CreateFile).
    struct stat original;
    const bool haveOriginal = ::stat(PathOf(mPath), &original) == 0;
    // Without a mode to set the file-creation mask decides, as for any new file.
    const bool setMode = haveOriginal || StUmaskGroupWritable::IsActive();
    const mode_t mode = haveOriginal ? (original.st_mode & 0777) : kGroupWritableFileMode;

    // The temporary file goes into the same folder because rename cannot cross file systems.
    const CCString folder = ParentPath(mPath);
    if (!IsFolder(folder))
        ThrowFileError("failed to generate temp file name (parent folder not found)");
    CCString tempPath;
    int fd = -1;
    // A name already taken gets another random one, up to 16 times; any other error ends the
    // attempts.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempPath = JoinPath(folder, _SaveTempName());
        // With an original, the file starts out private at 0600, so that no one can open it before
        // it has the original's permissions. Without one, the mask decides from 0666.
        fd = OpenRetrying(
            PathOf(tempPath), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, haveOriginal ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        ThrowFileError("failed to create temp file");
    struct stat st;
    bool ok = (!setMode || ::fchmod(fd, mode) == 0) && ::fstat(fd, &st) == 0;
    // Changing the group may be refused, for example when the user is not a member; the save then
    // goes on with the group it has. The owner argument of -1 leaves the owner as it is.
    if (ok && haveOriginal && original.st_gid != st.st_gid
        && ::fchown(fd, static_cast<uid_t>(-1), original.st_gid) == 0)
        ok = ::fchmod(fd, mode) == 0; // chown may clear mode bits
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(PathOf(tempPath));
        ThrowFileError("failed to create temp file");
    }
    // This identity lets OpenFile and the swap tell the file made here from another put under its
    // name. The state changes from here on, after everything that can fail, so a throw leaves the
    // reference as it was.
    mTempDevice = static_cast<std::uint64_t>(st.st_dev);
    mTempInode = static_cast<std::uint64_t>(st.st_ino);
    mOriginalPath = mPath;
    mOriginalExisted = haveOriginal;
    mPath = tempPath;
    mTempInUse = true;
}

void CFileRef::DeleteOrigAndSwapInTemp()
{
    if (!mTempInUse)
        ThrowFileError("CreateAndUseTemp not called");
    if (IsOpen())
        CloseFile(); // synced; a failure abandons the save and throws
    const CCString tempPath = mPath;
    // The reference goes back to the original before the checks, so each throw below leaves it out
    // of the save and naming the real file.
    mPath = mOriginalPath;
    mTempInUse = false;
    // A file that existed when the save began and is gone now was moved or deleted meanwhile; the
    // save fails instead of bringing it back.
    if (mOriginalExisted && !PathExists(mPath)) {
        ::unlink(PathOf(tempPath));
        ThrowFileError("unable to find original file for temp swap");
    }
    struct stat st;
    // Something else under the temporary name is neither moved into place nor deleted.
    if (::lstat(PathOf(tempPath), &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != mTempDevice
        || static_cast<std::uint64_t>(st.st_ino) != mTempInode)
        ThrowFileError("unable to find new file for temp swap");
    // One atomic step: readers and a crash see either the old file or the new.
    if (::rename(PathOf(tempPath), PathOf(mPath)) != 0) {
        ::unlink(PathOf(tempPath));
        ThrowFileError("failed to swap original and temp files");
    }
    SyncFolder(ParentPath(mPath));
    // The old descriptor still holds the replaced file, so the identity is taken anew from the
    // path.
    _MakeFSRef();
}

// Closes without syncing, as the data is thrown away. The reference names the original again
// before the deletion is tried, so it is usable even when this throws.
void CFileRef::RemoveTemp()
{
    if (!mTempInUse)
        ThrowFileError("CreateAndUseTemp not called");
    if (IsOpen()) {
        ::close(mFd);
        mFd = -1;
        mWriting = false;
    }
    const CCString tempPath = mPath;
    mPath = mOriginalPath;
    mTempInUse = false;
    struct stat st;
    if (::lstat(PathOf(tempPath), &st) != 0)
        ThrowFileError("unable to find temp file to delete");
    if (::unlink(PathOf(tempPath)) != 0)
        ThrowFileError("failed to delete temp file");
}

// The quiet counterpart of RemoveTemp for failures in mid-save: it does nothing outside a save,
// ignores a failed deletion and leaves the caller to throw its own error.
void CFileRef::_AbandonTemp() noexcept
{
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
        mWriting = false;
    }
    if (mTempInUse) {
        ::unlink(PathOf(mPath));
        mPath = mOriginalPath;
        mTempInUse = false;
    }
}

// ---- names --------------------------------------------------------------------

namespace {

// "<prefix><pid>-<8 hex digits>": the process id says whether its save may
// still be under way.
bool _ParseSaveTempName(const char* name, pid_t& pid)
{
    const std::size_t prefixLength = sizeof kSaveTempPrefix - 1;
    if (std::strncmp(name, kSaveTempPrefix, prefixLength) != 0)
        return false;
    const char* at = name + prefixLength;
    long long number = 0;
    const char* digits = at;
    // Stopping after ten digits keeps the number from overflowing; an eleventh then fails the test
    // for "-". After the prefix, "4711-0A1B2C3D" gives process 4711.
    while (*at >= '0' && *at <= '9' && at - digits < 10)
        number = number * 10 + (*at++ - '0');
    if (at == digits || *at != '-' || number <= 0)
        return false;
    ++at;
    for (int i = 0; i < 8; ++i, ++at) {
        // The terminating zero is no hexadecimal digit, so a short name ends the loop here before
        // anything past its end is read.
        if (!std::isxdigit(static_cast<unsigned char>(*at)))
            return false;
    }
    if (*at != '\0')
        return false;
    pid = static_cast<pid_t>(number);
    // A number too large for a process id changes in the conversion and is refused.
    return static_cast<long long>(pid) == number;
}

} // namespace

CCString CFileRef::_SaveTempName()
{
    static const char kDigits[] = "0123456789ABCDEF";
    // The process id in the name is what lets RemoveAbandonedTempFiles tell a crashed save from
    // one still running.
    std::string name = kSaveTempPrefix + std::to_string(::getpid()) + "-";
    for (int i = 0; i < 8; ++i)
        name += kDigits[GetRandomNumber() & 15];
    return CCString(name);
}

// Deletes the temporary files left by processes that no longer exist and returns how many went.
// This process's own files are skipped, since a save may be under way on another thread.
// Exceptions end the work early, with the count so far.
int CFileRef::RemoveAbandonedTempFiles(const CCString& folderPath) noexcept
{
    int removed = 0;
    try {
        DIR* folder = ::opendir(PathOf(folderPath));
        if (folder == nullptr)
            return 0;
        const pid_t self = ::getpid();
        std::vector<std::string> abandoned;
        while (const dirent* entry = ::readdir(folder)) {
            pid_t pid = 0;
            if (!_ParseSaveTempName(entry->d_name, pid) || pid == self)
                continue;
            // EPERM: another user's process, which is alive.
            if (::kill(pid, 0) == 0 || errno != ESRCH)
                continue;
            abandoned.push_back(entry->d_name);
        }
        ::closedir(folder);
        // Deleting starts after the listing is finished, so the folder does not change while it is
        // read. Links and folders with a matching name are left alone.
        for (const std::string& name : abandoned) {
            const CCString path = JoinPath(folderPath, CCString(name));
            struct stat st;
            if (::lstat(PathOf(path), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(PathOf(path)) == 0)
                ++removed;
        }
        if (removed > 0)
            LogErrorF("removed %d temporary files of interrupted saves in \"%s\"", removed, PathOf(folderPath));
    } catch (...) {
    }
    return removed;
}

// Returns a name without its folder and creates nothing, so the name was free at the moment of the
// test but is not reserved.
CCString CFileRef::MakeTempFileName(const CCString& folderPath)
{
    if (!IsFolder(folderPath))
        ThrowFileError("failed to generate temp file name (parent folder not found)");
    static const char kDigits[] = "0123456789ABCDEF";
    for (int attempt = 0; attempt < 500; ++attempt) {
        char name[9];
        for (int i = 0; i < 8; ++i)
            name[i] = kDigits[GetRandomNumber() & 15];
        name[8] = '\0';
        struct stat st;
        // lstat also notices a link without a target, which would still occupy the name.
        if (::lstat(PathOf(JoinPath(folderPath, name)), &st) != 0)
            return CCString(name);
    }
    ThrowFileError("failed to generate temp file name");
}

CCString CFileRef::MakeUniqueFileName(
    const CCString& folderPath, const CCString& baseName, const CCString& extension)
{
    const std::string& base = baseName.GetStdString();
    const std::string& ext = extension.GetStdString();
    // These would lead out of the folder or cut the name short. Two dots are refused anywhere in
    // the base name, so "a..b" is refused as well.
    if (base.find('/') != std::string::npos || base.find("..") != std::string::npos
        || base.find('\0') != std::string::npos || ext.find('/') != std::string::npos
        || ext.find('\0') != std::string::npos)
        ThrowFileError("invalid file name");
    if (!IsFolder(folderPath))
        ThrowFileError("failed to generate unique file name (parent folder not found)");
    // "Report" and ".txt" give "Report.txt", then "Report 1.txt" and so on up to 9999. As in
    // MakeTempFileName, nothing is created.
    for (int n = 0; n < 10000; ++n) {
        CCString name = baseName;
        if (n > 0) {
            name.Append(CCString::SpaceString());
            name.Append(CCString(n));
        }
        name.Append(extension);
        struct stat st;
        if (::lstat(PathOf(JoinPath(folderPath, name)), &st) != 0)
            return name;
    }
    ThrowFileError("failed to generate unique file name");
}

// ---- aliases --------------------------------------------------------------------

CCString CFileRef::GetAliasData() const
{
    // Without a file there is no identity to record, so the answer is empty instead of an alias
    // that could not be followed.
    if (!_IsFSRefValid())
        return CCString();
    struct stat st;
    if (::fstat(mIdentityFd, &st) != 0)
        return CCString();
    CCString path;
    // During a save the descriptor still stands for the original, so the fallback must be the
    // original's path and not that of the temporary file.
    if (!_IdentityPath(path))
        path = mTempInUse ? mOriginalPath : mPath;
    return MakeAliasText(
        { path, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino) });
}

// Answers a text to show in every case, and sets exists when the file was found. A moved file is
// shown under its new name, but the alias text itself is not renewed here.
CCString ResolveAliasDisplayName(const CCString& aliasText, bool& exists)
{
    exists = false;
    if (aliasText.IsEmpty())
        return CCString("no file chosen");
    AliasRecord record;
    if (!ReadAliasText(aliasText, record))
        return CCString("- error resolving alias -");
    CCString name = LastComponent(record.path);
    CCString resolved;
    bool stale = false;
    if (!ResolveAlias(record, resolved, stale))
        return name + " " + "- file not found";
    name = LastComponent(resolved);
    if (PathExists(resolved)) {
        exists = true;
        return name;
    }
    return name + " " + "- file not found";
}

// ---- the desktop ----------------------------------------------------------------

void CFileRef::OpenWithDefaultApp()
{
    _RefreshPath();
    if (!Exists(true))
        return;
    if (IDesktopLauncher* launcher = GetDesktopLauncher())
        launcher->OpenFile(mPath);
}

CFileRef CFileRef::ChooseFile(
    const CCString& title, const CXmlVector& allowedExtensions, const CFileRef& startFolder)
{
    IFileChooser* chooser = GetFileChooser();
    if (!chooser)
        return CFileRef();
    SOpenPanelOptions options;
    options.title = title;
    options.prompt = "Choose";
    options.startFolder = startFolder.GetPath();
    // Nested dictionaries and vectors carry no plain text that could serve as an extension.
    for (const CXmlContainer& item : allowedExtensions) {
        if (!item.IsDict() && !item.IsVector())
            options.allowedExtensions.push_back(item.GetValue());
    }
    // Uses the first path that is not empty. Cancelling, like having no chooser, gives an empty
    // reference.
    for (const CCString& path : chooser->ChooseFilesToOpen(options)) {
        if (!path.IsEmpty())
            return CFileRef(path);
    }
    return CFileRef();
}

// ---- holders --------------------------------------------------------------------

StFileOpener::StFileOpener(CFileRef& file, int mode)
    : mFile(file)
{
    if (!mFile.Exists())
        ThrowError(kLowLevelBadParameterError);
    // Opens with append, so a write through this holder adds to the file and never empties it.
    mFile.OpenFile(mode, true);
}

StFileOpener::~StFileOpener()
{
    if (mClosed)
        return;
    try {
        mFile.CloseFile();
    } catch (...) {
        LogCurrentException("CloseFile");
    }
}

void StFileOpener::Close()
{
    // Set first, so the destructor does not try again when CloseFile throws. Calling Close instead
    // of relying on the destructor lets the caller see that error, which the destructor merely
    // logs.
    mClosed = true;
    mFile.CloseFile();
}

StSafeFileSaver::StSafeFileSaver(CFileRef& file)
    : mFile(file)
{
    // A constructor that throws gets no destructor call, so each failure after this line removes
    // the temporary file itself. Errors from that removal are swallowed to let the first one
    // through.
    mFile.CreateAndUseTemp();
    if (!mFile.Exists(true)) {
        try {
            mFile.RemoveTemp();
        } catch (...) {
        }
        ThrowError(kLowLevelBadParameterError);
    }
    try {
        mFile.OpenFile(kFileOpenWrite, true);
    } catch (...) {
        // OpenFile can fail with the save still in progress, and RemoveTemp would throw without
        // one.
        if (mFile.IsTempInUse()) {
            try {
                mFile.RemoveTemp();
            } catch (...) {
            }
        }
        throw;
    }
    if (!mFile.IsOpen()) {
        try {
            mFile.RemoveTemp();
        } catch (...) {
        }
        ThrowFileError("failed to open temp file");
    }
}

StSafeFileSaver::~StSafeFileSaver()
{
    // A scope left without Commit, as by an exception, discards the new content. After a failed
    // write or swap the save is already over and nothing remains to be done.
    if (mCommitted || !mFile.IsTempInUse())
        return;
    try {
        mFile.RemoveTemp();
    } catch (...) {
        LogCurrentException("RemoveTemp");
    }
}

// Replaces the original with what was written; a second call after success does nothing. CloseFile
// comes first because it syncs the data, and when it fails it drops the temporary file and throws
// before the original is touched.
void StSafeFileSaver::Commit()
{
    if (mCommitted)
        return;
    if (!mFile.IsTempInUse())
        ThrowFileError("save was abandoned");
    mFile.CloseFile();
    mFile.DeleteOrigAndSwapInTemp();
    mCommitted = true;
}

// Nested scopes add up, so group-writable creation ends when the outermost one on this thread is
// destroyed. Each object must be destroyed on the thread that made it, as the counter is per
// thread.
StUmaskGroupWritable::StUmaskGroupWritable()
{
    ++tGroupWritableDepth;
}

StUmaskGroupWritable::~StUmaskGroupWritable()
{
    --tGroupWritableDepth;
}

bool StUmaskGroupWritable::IsActive()
{
    return tGroupWritableDepth > 0;
}
