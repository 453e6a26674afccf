#include "client/SettingsFile.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <sys/stat.h>

namespace {

// Hand-edited files may pad a number with white space; the lenient readers
// skip it, so the strict test must too.
CCString _Trimmed(const CCString& text)
{
    const std::string& s = text.GetStdString();
    const char* const space = " \t\r\n";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos)
        return CCString();
    const size_t last = s.find_last_not_of(space);
    return CCString(s.substr(first, last - first + 1));
}

} // namespace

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

bool SettingsValueFits(const CXmlContainer& value, const CXmlContainer& defaultValue)
{
    if (!IsWritableSettingsValue(value))
        return false;
    const TXmlValueType type = value.GetType();
    switch (defaultValue.GetType()) {
    case kXmlBool:
        return type == kXmlBool && _Trimmed(value.GetValue()).IsBool();
    case kXmlInteger:
        return type == kXmlInteger && _Trimmed(value.GetValue()).IsLong();
    case kXmlReal:
        return (type == kXmlReal || type == kXmlInteger) && _Trimmed(value.GetValue()).IsDouble();
    case kXmlString:
        return type == kXmlString || type == kXmlEmpty;
    case kXmlDict:
    case kXmlVector:
        return type == defaultValue.GetType();
    default:
        return true;
    }
}

std::vector<CCString> DropUnfitSettingsValues(
    CXmlDict& read, const CXmlDict& defaults, const CCString& filePath)
{
    std::vector<CCString> dropped;
    for (const auto& entry : read) {
        const bool known = defaults.HasKey(entry.first);
        const bool fits = known ? SettingsValueFits(entry.second, defaults.Get(entry.first))
                                : IsWritableSettingsValue(entry.second);
        if (!fits)
            dropped.push_back(entry.first);
    }
    for (const CCString& key : dropped) {
        read.Remove(key);
        LogErrorF("settings file \"%s\": the value of \"%s\" has the wrong type; %s", filePath.GetCString(),
            key.GetCString(), defaults.HasKey(key) ? "the default is used" : "it is left out");
    }
    return dropped;
}

CCString KeepDamagedSettingsFileAside(CFileRef& file, unsigned mode)
{
    if (!file.Exists())
        return CCString();
    const std::string& path = file.GetPath().GetStdString();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string base = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();

    const CCString copyName
        = CFileRef::MakeUniqueFileName(CCString(folder), CCString(base + " (damaged)"), CCString(extension));
    CFileRef copy(CCString(folder + "/" + copyName.GetStdString()));
    file.CopyTo(copy, false);
    if (mode != 0 && ::chmod(copy.GetPath().GetCString(), static_cast<mode_t>(mode)) != 0) {
        // A copy we cannot protect must not stay readable by others.
        try {
            copy.DeleteFile();
        } catch (...) {
        }
        ThrowError(kFileIOError, "unable to protect the copy of a damaged settings file");
    }
    LogErrorF("kept a copy of the damaged settings file \"%s\" as \"%s\"", file.GetPath().GetCString(),
        copy.GetPath().GetCString());
    return copy.GetPath();
}
