#pragma once

// CFileRef names one file or folder and is also the stream through which the
// file is read and written (the typed XML writer writes into it).
//
// The reference follows its file: while the file exists it also holds an
// O_PATH descriptor of it, and the path is refreshed from that descriptor
// before each use, so a file that is moved or renamed while the program runs
// is still found. A reference whose path is itself a symbolic link keeps
// the link's path. Between runs a file is remembered as alias text (base64
// of a small typed-XML dictionary: path, device, inode).
//
// Safe saving writes a temporary file in the same folder (created with
// O_CREAT|O_EXCL|O_NOFOLLOW and the original's permissions), checks every
// write, syncs it, renames it over the original and syncs the folder, so a
// crash at any moment leaves either the old file or the new one. A failed
// write, sync or close removes the temporary file, keeps the original and
// throws "FileIOError":
//
//     StSafeFileSaver saver(file);
//     CXmlWriter writer(file, true, true);
//     writer.Write(value);
//     saver.Commit(); // throws when the new file could not be put in place
//
// Every error thrown here is a CCError of kind "FileIOError" unless said
// otherwise. A reference is used by one thread at a time.

#include "foundation/CCString.h"
#include "foundation/MemoryStream.h"

#include <cstdint>

class CXmlVector;

// How the name of a save's temporary file begins (a hidden file).
inline constexpr char kSaveTempPrefix[] = ".orvane-save-";

// The keys of the dictionary in which the server describes a file.
inline constexpr char kFileAliasKey[] = "FileAlias"; // alias text (GetAliasData)
inline constexpr char kFileUINameKey[] = "FileUIName"; // the name to show

// Open modes of CFileRef::OpenFile; any other number opens for reading.
enum : int {
    kFileOpenRead = 1,
    kFileOpenWrite = 2, // truncates, or writes at the end with append
    kFileOpenReadWrite = 3, // in place, or reads and writes at the end with append
};

class CFileRef : public IOutputStream
{
public:
    // Unspecified: no path.
    CFileRef();
    // A path (UTF-8); the file need not exist.
    explicit CFileRef(const CCString& path);
    // The folder's path joined with the name; the name may hold several
    // components ("Server.app/Contents/MacOS/Server"). The item need not exist.
    CFileRef(const CFileRef& folder, const CCString& name);
    // A child folder. The parent must exist ("unable to specify child folder
    // -- parent folder not found"). A missing child is created (one level)
    // when create is set, with mode rwxrwxr-x when groupWritable is set or an
    // StUmaskGroupWritable is alive on this thread ("unable to create child
    // folder" when that fails); without create a missing child throws
    // "unable to specify child folder -- not found".
    CFileRef(const CFileRef& parentFolder, const CCString& name, bool create, bool groupWritable);
    // Resolves alias text without user interaction. On any failure (logged)
    // the reference is empty. When the file was moved or replaced the caller's
    // text is replaced by fresh alias text and updated is set.
    CFileRef(CCString& aliasText, bool& updated);
    // Copies everything but the stream; an open source: "cannot copy open file".
    CFileRef(const CFileRef& other);
    // The same; an open source or target: "cannot copy open file".
    CFileRef& operator=(const CFileRef& other);
    // Never throws: closes an open stream and abandons an unfinished save
    // (the original stays as it was), logging failures.
    ~CFileRef() override;

    // The path as last refreshed; empty for an unspecified reference.
    const CCString& GetPath() const { return mPath; }
    // Whether the path names an existing item (a failing status query counts
    // as missing); refreshes the path first unless noRefresh.
    bool Exists(bool noRefresh = false);
    // Size in bytes; 0 when the file does not exist.
    std::uint64_t GetFileSize();

    // Creates an empty file ("cannot create unspecified file", "cannot create
    // file that already exists", "failed to create file"); rw-rw-r-- under an
    // StUmaskGroupWritable of this thread, else as the process mask allows.
    // hideExtension does nothing on this platform. With a link name, a
    // symbolic link of that name in the same folder points to the file (an
    // item already there is removed; failures are only logged).
    void CreateFile(bool hideExtension = false, const CCString& linkName = CCString());
    // Removes the file when it exists ("cannot delete open file", "failed to
    // delete file").
    void DeleteFile();
    // Copies the file's bytes and permissions to the destination ("cannot
    // copy: destination file is open", "cannot copy: source file does not
    // exist", "cannot copy: destination file already exists" without
    // overwrite, "cannot copy a file onto itself", "failed to copy file").
    void CopyTo(CFileRef& destination, bool overwrite);

    // Opens the stream ("nesting of file opens now allowed", "file not
    // found"). A file that exists but cannot be opened leaves the stream
    // closed without an error; the next read, write or close then fails.
    void OpenFile(int mode, bool append);
    // "cannot close unopen file"; a failed close throws "failed to close
    // file". For a temporary file of a safe save the bytes are synced first;
    // a failure there abandons the save ("failed to flush file").
    void CloseFile();
    // Reads up to count bytes at the current position; answers the number
    // read (less only at the end of the file). "cannot read from unopen",
    // "failed to read file".
    std::uint64_t Read(void* buffer, std::uint64_t count);
    // Writes all the bytes at the current position. "cannot write to unopen
    // file"; a failed write throws "failed to write file", and for the
    // temporary file of a safe save first abandons the save.
    void Write(const void* bytes, std::uint64_t count) override;
    bool IsOpen() const { return mFd >= 0; }
    // A safe save is under way: the path names the temporary file.
    bool IsTempInUse() const { return mTempInUse; }
    const CCString& GetOriginalPath() const { return mOriginalPath; }

    // The safe-save steps; StSafeFileSaver drives them.
    // Creates an empty temporary file beside the original that the path now
    // names ("file not closed or nested temp file failure", "failed to create
    // temp file"). Its name (kSaveTempPrefix, this process's id, 8 random hex
    // digits) lets a later start remove it should the process die before the
    // commit. A missing original is not created: until the commit there is
    // nothing, never an empty file.
    void CreateAndUseTemp();
    // Closes the temporary file (synced) and renames it over the original (or
    // to its name, when there was none), then syncs the folder
    // ("CreateAndUseTemp not called", "unable to find original file for temp
    // swap" when the original went during the save, "unable to find new file
    // for temp swap", "failed to swap original and temp files"). On failure
    // the temporary file is gone and the original as it was.
    void DeleteOrigAndSwapInTemp();
    // Abandons the save: removes the temporary file ("CreateAndUseTemp not
    // called", "unable to find temp file to delete", "failed to delete temp
    // file"); the original is left as it was.
    void RemoveTemp();

    // Alias text for the file, empty when the reference does not name an
    // existing file.
    CCString GetAliasData() const;

    // Removes the temporary files of saves in the folder whose process ended
    // before committing (killed, crashed); the saves of running processes are
    // left alone. Answers how many went; never throws.
    static int RemoveAbandonedTempFiles(const CCString& folderPath) noexcept;

    // A free name of 8 characters from "0123456789ABCDEF" in the folder
    // ("failed to generate temp file name (parent folder not found)",
    // "failed to generate temp file name" after 500 taken names).
    static CCString MakeTempFileName(const CCString& folderPath);
    CCString MakeTempFileName() const { return MakeTempFileName(mPath); }
    // The first free name of "base.ext", "base 1.ext", "base 2.ext" ... (the
    // extension carries its own dot). A base name holding '/', ".." or a
    // zero byte, or an extension holding '/' or a zero byte: "invalid file
    // name"; a missing folder: "failed to generate unique file name (parent
    // folder not found)"; 10,000 taken names: "failed to generate unique file
    // name".
    static CCString MakeUniqueFileName(
        const CCString& folderPath, const CCString& baseName, const CCString& extension);
    CCString MakeUniqueFileName(const CCString& baseName, const CCString& extension) const
    {
        return MakeUniqueFileName(mPath, baseName, extension);
    }

    // Opens the file with its default application when it exists (through
    // the registered IDesktopLauncher; nothing without one).
    void OpenWithDefaultApp();
    // The open panel (registered IFileChooser): one file, the given title,
    // prompt "Choose", the vector's string items as the allowed extensions,
    // starting in the folder when its path is not empty. The chosen file, or
    // an empty reference when cancelled or without a chooser.
    static CFileRef ChooseFile(
        const CCString& title, const CXmlVector& allowedExtensions, const CFileRef& startFolder);

private:
    void _MakeFSRef();
    void _ReleaseFSRef() noexcept;
    bool _IsFSRefValid() const;
    void _RefreshPath();
    bool _RefreshedPath(CCString& path) const;
    bool _IdentityPath(CCString& path) const;
    void _AbandonTemp() noexcept;
    static CCString _SaveTempName();
    void _CopyFrom(const CFileRef& other);

    CCString mPath;
    int mFd = -1; // the stream
    bool mWriting = false;
    int mIdentityFd = -1; // O_PATH descriptor of the file: follows it across renames
    bool mHasFSRef = false;
    bool mIsSymlink = false;
    CCString mOriginalPath;
    bool mTempInUse = false;
    bool mOriginalExisted = false; // when the temporary file was made
    std::uint64_t mTempDevice = 0;
    std::uint64_t mTempInode = 0;
};

// The text to show for alias text: "no file chosen" for none, "- error
// resolving alias -" for text that is not alias text, "<name> - file not
// found" when the file is gone, else the file's current name (exists set).
// Stale alias text is not renewed here.
CCString ResolveAliasDisplayName(const CCString& aliasText, bool& exists);

// Opens a reference for the length of a block.
class StFileOpener
{
public:
    // Refreshes the path; a missing file throws "LowLevelBadParameterError"
    // (empty message); otherwise opens it in the mode with append set (mode 2
    // writes at the end rather than truncating).
    StFileOpener(CFileRef& file, int mode);
    // Closes the file; a failure is logged, never thrown.
    virtual ~StFileOpener();
    StFileOpener(const StFileOpener&) = delete;
    StFileOpener& operator=(const StFileOpener&) = delete;

    // Closes now, so that a failed close can be reported (throws as
    // CFileRef::CloseFile); the destructor then does nothing.
    void Close();

private:
    CFileRef& mFile;
    bool mClosed = false;
};

// Saves through a temporary file in the same folder.
class StSafeFileSaver
{
public:
    // Starts the save (CFileRef::CreateAndUseTemp) and opens the new, empty
    // temporary file for writing. A temporary file that cannot be found
    // afterwards: "LowLevelBadParameterError" (empty message).
    explicit StSafeFileSaver(CFileRef& file);
    // Without Commit, abandons the save: the temporary file is removed and
    // the original stays byte for byte. Never throws (failures are logged).
    virtual ~StSafeFileSaver();
    StSafeFileSaver(const StSafeFileSaver&) = delete;
    StSafeFileSaver& operator=(const StSafeFileSaver&) = delete;

    // Finishes the save: syncs and closes the temporary file and renames it
    // over the original. Write everything first. Throws "FileIOError" when
    // the new file cannot be put in place; the original is then unchanged and
    // the temporary file gone.
    void Commit();
    bool IsCommitted() const { return mCommitted; }

private:
    CFileRef& mFile;
    bool mCommitted = false;
};

// While one is alive, files and folders that this thread creates through
// CFileRef (CreateFile, child folders, safe saves of new files, copies) are
// group-writable: rw-rw-r-- and rwxrwxr-x. The process-wide umask is never
// changed, so other threads are unaffected. Holders nest.
class StUmaskGroupWritable
{
public:
    StUmaskGroupWritable();
    virtual ~StUmaskGroupWritable();
    StUmaskGroupWritable(const StUmaskGroupWritable&) = delete;
    StUmaskGroupWritable& operator=(const StUmaskGroupWritable&) = delete;

    // Whether one is alive on the calling thread.
    static bool IsActive();
};
