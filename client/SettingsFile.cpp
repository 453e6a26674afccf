#include "client/SettingsFile.h"

#include "client/AppEdge.h"
#include "client/Keys.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/Resources.h"
#include "foundation/XmlText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<char> ReadWholeSettingsFile(CFileRef& file)
{
    const std::uint64_t size = file.GetFileSize();
    std::vector<char> bytes(static_cast<size_t>(size));
    StFileOpener opener(file, kFileOpenRead);
    std::uint64_t total = 0;
    while (total < size) {
        const std::uint64_t got = file.Read(bytes.data() + total, size - total);
        if (got == 0)
            break;
        total += got;
    }
    // The file may have shrunk since its size was taken.
    bytes.resize(static_cast<size_t>(total));
    opener.Close();
    return bytes;
}

bool IsWritableSettingsValue(const CXmlContainer& value)
{
    switch (value.GetType()) {
    case kXmlEmpty:
    case kXmlString:
    case kXmlInteger:
    case kXmlReal:
    case kXmlBool:
        return true;
    case kXmlDict:
        for (const auto& entry : value.GetDict()) {
            if (!IsWritableSettingsValue(entry.second))
                return false;
        }
        return true;
    case kXmlVector:
        for (const auto& item : value.GetVector()) {
            if (!IsWritableSettingsValue(item))
                return false;
        }
        return true;
    default:
        return false;
    }
}

std::vector<CCString> DropUnwritableSettingsValues(CXmlDict& read, const char* fileKind, const CCString& filePath)
{
    std::vector<CCString> dropped;
    for (const auto& entry : read) {
        if (!IsWritableSettingsValue(entry.second))
            dropped.push_back(entry.first);
    }
    for (const CCString& key : dropped) {
        read.Remove(key);
        LogErrorF("%s file \"%s\": \"%s\" holds a value without a known type; it is left out", fileKind,
            filePath.GetCString(), key.GetCString());
    }
    return dropped;
}

namespace {

// "<name> (damaged)<ext>", or the first free numbered form, beside the file.
CCString _DamagedCopyPath(const CCString& filePath)
{
    const std::string& path = filePath.GetStdString();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string base = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    const CCString copyName
        = CFileRef::MakeUniqueFileName(CCString(folder), CCString(base + " (damaged)"), CCString(extension));
    return CCString(folder + "/" + copyName.GetStdString());
}

// Whether the text reads as a value of the type; an empty text reads as the
// type's empty value. Surrounding spaces are allowed, as the getters skip them.
bool _ReadsAsType(const CCString& text, TXmlValueType type)
{
    const std::string& all = text.GetStdString();
    const size_t first = all.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return true;
    const CCString trimmed(all.substr(first, all.find_last_not_of(" \t\r\n") - first + 1));
    switch (type) {
    case kXmlInteger:
        return trimmed.IsLong();
    case kXmlReal:
        return trimmed.IsDouble() || trimmed.IsLong();
    case kXmlBool:
        return trimmed.IsBool();
    default:
        return true;
    }
}

const char* _TypeWord(TXmlValueType type)
{
    return type == kXmlBool ? "a truth value" : "a number";
}

// Each unreadable value is told once while the program runs: the files are
// read again for every task (at start, on reconnect, at quit).
std::mutex gToldValuesLock;
std::set<std::string> gToldValues;

void _TellUnreadableValue(
    const std::string& fileKind, const CCString& filePath, const CCString& key, const CCString& value, TXmlValueType type)
{
    // A line of rubbish is shown by its start.
    constexpr size_t kShownLength = 80;
    std::string shown = value.GetStdString();
    if (shown.size() > kShownLength) {
        size_t cut = kShownLength;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            --cut; // never inside a character
        shown = shown.substr(0, cut) + "...";
    }
    {
        std::lock_guard<std::mutex> hold(gToldValuesLock);
        if (!gToldValues.insert(filePath.GetStdString() + '\0' + key.GetStdString() + '\0' + value.GetStdString())
                 .second)
            return;
    }
    LogErrorF("%s file \"%s\": \"%s\" holds \"%s\", which is not %s; its default is used", fileKind.c_str(),
        filePath.GetCString(), key.GetCString(), shown.c_str(), _TypeWord(type));
    // The alert names the kind of file the user knows it as.
    const char* alertKey
        = fileKind == "preferences" ? kStrErrPrefsValueUnreadable : kStrErrSettingsValueUnreadable;
    PostFileAlertKey(CCString(alertKey), filePath,
        CCString("\"" + key.GetStdString() + "\" holds \"" + shown + "\", which is not " + _TypeWord(type)));
}

} // namespace

std::vector<CCString> DropUnreadableSettingsValues(CXmlDict& read, const CXmlDict& defaults,
    const std::string& fileKind, const CCString& filePath, bool ownTypeWithoutDefault)
{
    std::vector<CCString> unreadable;
    for (const auto& entry : read) {
        TXmlValueType type = defaults.Get(entry.first).GetType();
        if (ownTypeWithoutDefault && !defaults.HasKey(entry.first))
            type = entry.second.GetType();
        if ((type == kXmlInteger || type == kXmlReal || type == kXmlBool) && !entry.second.IsDict()
            && !entry.second.IsVector() && !_ReadsAsType(entry.second.GetValue(), type)) {
            unreadable.push_back(entry.first);
            _TellUnreadableValue(fileKind, filePath, entry.first, entry.second.GetValue(), type);
        }
    }
    for (const CCString& key : unreadable)
        read.Remove(key);
    return unreadable;
}

CCString MoveDamagedSettingsFileAside(CFileRef& file, const char* fileKind)
{
    if (!file.Exists())
        return CCString();
    const CCString path = file.GetPath();
    const CCString copyPath = _DamagedCopyPath(path);
    // The name was free a moment ago; never replace what took it since.
    const char* from = path.GetCString();
    const char* to = copyPath.GetCString();
    bool moved = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) // a file system without it
        moved = ::link(from, to) == 0 && ::unlink(from) == 0;
    if (!moved)
        ThrowError(kFileIOError, "unable to move a damaged settings file aside");
    // The reference follows a file that moves; this one must name the place
    // the next save writes to.
    file = CFileRef(path);
    LogErrorF("moved the damaged %s file \"%s\" aside to \"%s\"", fileKind, path.GetCString(),
        copyPath.GetCString());
    return copyPath;
}

CCString KeepDamagedSettingsFileAside(CFileRef& file, const char* fileKind, unsigned mode)
{
    if (!file.Exists())
        return CCString();
    CFileRef copy(_DamagedCopyPath(file.GetPath()));
    file.CopyTo(copy, false);
    if (mode != 0 && ::chmod(copy.GetPath().GetCString(), static_cast<mode_t>(mode)) != 0) {
        // A copy we cannot protect must not stay readable by others.
        try {
            copy.DeleteFile();
        } catch (...) {
        }
        ThrowError(kFileIOError, "unable to protect the copy of a damaged settings file");
    }
    LogErrorF("kept a copy of the damaged %s file \"%s\" as \"%s\"", fileKind, file.GetPath().GetCString(),
        copy.GetPath().GetCString());
    return copy.GetPath();
}

// ---- CSettingsFileDict -------------------------------------------------------------

CSettingsFileDict::CSettingsFileDict(const SSettingsFileKind& kind, bool readOnly, const CFileRef& file)
    : mFile(file)
    , mSettings(kind.rootName)
    , mReadOnly(readOnly)
    , mKind(kind)
    , mScratch(kind.rootName)
{
}

CSettingsFileDict::~CSettingsFileDict() = default;

bool CSettingsFileDict::_FileExists()
{
    return mFile.Exists();
}

CFileRef& CSettingsFileDict::_File()
{
    return mFile;
}

void CSettingsFileDict::Load()
{
    {
        StResLoader defaults(kResTypeServerSettings, mKind.resID);
        _ParseAndMerge(static_cast<const char*>(defaults.GetData()), static_cast<size_t>(defaults.GetSize()),
            CCString());
    }

    try {
        if (!_FileExists())
            return;
        CFileRef& file = _File();
        const std::vector<char> bytes = ReadWholeSettingsFile(file);
        // An empty file lost what the user had (a crash, a full disk): damaged.
        if (bytes.empty())
            ThrowError(kFileParseError, "the file is empty");
        _ParseAndMerge(bytes.data(), bytes.size(), file.GetPath());
        return;
    } catch (const std::exception& e) {
        LogCaughtException(mKind.readContext, e);
    } catch (const CCError& e) {
        LogCaughtException(mKind.readContext, e);
    } catch (...) {
        LogCaughtException(mKind.readContext);
    }
    mScratch.Clear();
    LogErrorF("unable to read %s settings file \"%s\"", mKind.label, mFile.GetPath().GetCString());
    if (mKind.unreadableAlertKey != nullptr) {
        try {
            CFileRef& file = _File();
            const CCString path = file.GetPath();
            const CCString copyPath = MoveDamagedSettingsFileAside(file, _FileKind().c_str());
            if (!copyPath.IsEmpty())
                PostFileAlertKey(CCString(mKind.unreadableAlertKey), path, copyPath);
            return;
        } catch (...) {
            LogCurrentException(mKind.readContext);
        }
    }
    mKeepFileAside = true;
}

void CSettingsFileDict::_ParseAndMerge(const char* bytes, size_t length, const CCString& filePath)
{
    if (!bytes || length == 0)
        return;
    mScratch.Clear();
    CXmlReader reader(bytes, length);
    reader.Read(this);
    // The defaults are read with an empty path and are trusted as they are.
    if (!filePath.IsEmpty()) {
        if (!DropUnwritableSettingsValues(mScratch, _FileKind().c_str(), filePath).empty())
            mKeepFileAside = true;
        _DropUnreadableValues(filePath);
    }
    mSettings.Merge(mScratch);
    mScratch.Clear();
}

std::string CSettingsFileDict::_FileKind() const
{
    return std::string(mKind.label) + " settings";
}

void CSettingsFileDict::_DropUnreadableValues(const CCString& filePath)
{
    // What the user wrote is kept beside the file before a save replaces it.
    if (!DropUnreadableSettingsValues(mScratch, mSettings, _FileKind(), filePath, false).empty())
        mKeepFileAside = true;
}

IXmlElem* CSettingsFileDict::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    if (type != kXmlDict || name != CCString(mKind.rootName))
        ThrowError(kFileParseError);
    return &mScratch;
}

void CSettingsFileDict::StreamToXml(CXmlWriter& writer) const
{
    mSettings.StreamToXml(writer);
}

void CSettingsFileDict::SetModified(bool saveNow)
{
    mDirty = true;
    if (saveNow)
        Save();
}

std::int32_t CSettingsFileDict::_GetPortSetting(const char* key) const
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(mSettings.Get(CCString(key)).GetLong(),
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void CSettingsFileDict::SaveIfDirty()
{
    if (!mReadOnly && mDirty)
        Save();
}

void CSettingsFileDict::Save()
{
    try {
        CFileRef& file = _File();
        // A file with its own mode may be shared with the group.
        std::unique_ptr<StUmaskGroupWritable> groupWritable;
        if (mKind.fileMode != 0)
            groupWritable = std::make_unique<StUmaskGroupWritable>();
        if (mKeepFileAside) {
            // Nothing the user had in the file may be lost by writing over it.
            KeepDamagedSettingsFileAside(file, _FileKind().c_str(), mKind.fileMode);
            mKeepFileAside = false;
        }
        StSafeFileSaver saver(file);
        // The new file takes the old one's permissions; what it is about to
        // hold may need tighter ones, whatever they were.
        if (mKind.fileMode != 0 && ::chmod(file.GetPath().GetCString(), mKind.fileMode) != 0)
            ThrowError(
                kFileIOError, CCString(std::string("unable to protect ") + mKind.label + " settings file"));
        CXmlWriter writer(file, true, true);
        writer.Write(*this);
        saver.Commit();
        mDirty = false;
    } catch (const std::exception& e) {
        LogCaughtException(mKind.saveContext, e);
    } catch (const CCError& e) {
        LogCaughtException(mKind.saveContext, e);
    } catch (...) {
        LogCaughtException(mKind.saveContext);
    }
}
