/*
 * Resolves the product's folders and files, and writes the server's systemd unit and new database
 * files. A lookup starts at a root path taken from an environment variable or a fallback and walks
 * down one named child at a time, so a create flag given for a product folder also reaches the
 * levels above it. A missing folder surfaces as an exception, and the functions that treat it as a
 * normal case catch it themselves. No path is kept between calls, so a changed variable takes
 * effect on the next one.
 */
#include "client/Folders.h"

#include "foundation/CCError.h"
#include "foundation/FileChooser.h"
#include "foundation/Log.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

IFolderDialogHost::~IFolderDialogHost() = default;

namespace {

// An environment variable holding an absolute path, else the empty text.
std::string _AbsolutePathVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::string();
    return value;
}

std::string _HomeFolder()
{
    std::string home = _AbsolutePathVariable("HOME");
    if (!home.empty())
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, and 16384 bytes are used then. The strings
    // of entry point into this buffer, so the folder is copied into the returned string before the
    // buffer goes.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    // A user without an entry gives status 0 with a null result, so both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result
        && result->pw_dir && result->pw_dir[0] == '/')
        return result->pw_dir;
    return std::string();
}

bool _IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes the missing folders of an absolute path; 0 or the error number.
int _MakeFolders(const std::string& path, mode_t mode)
{
    if (_IsFolder(path))
        return 0;
    // Starts at 1 to skip the leading slash: "/a/b" makes "/a" and then, when no further slash is
    // found, the whole "/a/b".
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            break;
    }
    // mkdir reports EEXIST for a plain file of that name as well, so the end result is checked.
    return _IsFolder(path) ? 0 : ENOTDIR;
}

[[noreturn]] void _ThrowLookupFailure(const char* text, int status)
{
    ThrowError(kFileIOError, FormatOSErrorText(text, status));
}

// A root folder: made when create is set, else it must exist.
CFileRef _RootFolder(const std::string& path, bool create, const char* failure)
{
    // _UserConfigPath gives an empty path when no home folder is known; that is reported as not
    // found.
    if (path.empty())
        _ThrowLookupFailure(failure, ENOENT);
    if (create) {
        if (const int status = _MakeFolders(path, 0700))
            _ThrowLookupFailure(failure, status);
    } else if (!_IsFolder(path)) {
        _ThrowLookupFailure(failure, ENOENT);
    }
    return CFileRef(CCString(path));
}

std::string _UserConfigPath()
{
    std::string config = _AbsolutePathVariable("XDG_CONFIG_HOME");
    if (!config.empty())
        return config;
    const std::string home = _HomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string _BundleRootPath()
{
    std::string root = _AbsolutePathVariable(kBundleRootVariable);
    if (!root.empty())
        return root;
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        ThrowError(kFileIOError, "failed to get main bundle");
    // readlink adds no terminating zero, so the length bounds the text. For "/usr/bin/x" the
    // folder is "/usr/bin" and the result "/usr/share/orvane"; "/opt/app/x" gives "/opt/app", and
    // "/x" leaves an empty folder, which becomes "/".
    std::string folder(exe, static_cast<size_t>(length));
    folder.erase(folder.rfind('/'));
    if (folder.size() >= 4 && folder.compare(folder.size() - 4, 4, "/bin") == 0)
        return folder.substr(0, folder.size() - 4) + "/share/orvane";
    return folder.empty() ? std::string("/") : folder;
}

CFileRef _BundleSubfolder(const char* name, const char* failure)
{
    CFileRef folder(CFileRef(CCString(_BundleRootPath())), name);
    if (!folder.Exists())
        ThrowError(kFileIOError, failure);
    return folder;
}

// One byte of a path inside a quoted ExecStart= word.
void _AppendUnitPathByte(std::string& out, unsigned char c)
{
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c == '%') {
        out += "%%"; // specifier prefix
    } else if (c == '$') {
        out += "$$"; // variable prefix
    } else if (c < 0x20 || c >= 0x7F) {
        // Bytes outside printable ASCII become \x and two hex digits, so the UTF-8 pair C3 A9 is
        // written as \xc3\xa9. The five bytes hold exactly the backslash, the x, two digits and
        // the final zero.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        out += escaped;
    } else {
        out += static_cast<char>(c);
    }
}

} // namespace

CCString GetControlImageSubfolderName(int controlType)
{
    switch (controlType) {
    case 1:
        return "devices";
    case 2:
        return "variables";
    default:
        return "static";
    }
}

// ---- the product support folder ----------------------------------------------------------

CCString GetSystemSupportRootPath()
{
    const std::string root = _AbsolutePathVariable(kSystemRootVariable);
    return root.empty() ? CCString(kDefaultSystemRoot) : CCString(root);
}

CFileRef GetMakerSupportFolder(bool create)
{
    // Held over both steps, so it is in force while the maker folder is made. A missing root is
    // still made with mode 0700, to which a umask cannot add bits.
    StUmaskGroupWritable groupWritable;
    const CFileRef root
        = _RootFolder(GetSystemSupportRootPath().GetStdString(), create, "failed to get halvern folder");
    return CFileRef(root, kMakerFolderName, create, true);
}

CFileRef GetProductSupportFolder(bool create)
{
    return CFileRef(GetMakerSupportFolder(create), kProductFolderName, create, true);
}

CFileRef GetServerPrefsFolder(bool create)
{
    return CFileRef(GetProductSupportFolder(create), kServerPrefsFolderName, create, true);
}

CFileRef GetScriptsFolder(bool create)
{
    return CFileRef(GetProductSupportFolder(create), kScriptsFolderName, create, true);
}

CFileRef GetDatabasesFolder()
{
    return CFileRef(GetProductSupportFolder(true), kDatabasesFolderName, true, true);
}

CFileRef GetServerPluginsFolder()
{
    // False goes to the product folder too, so looking for plug-ins leaves no new folders behind.
    return CFileRef(GetProductSupportFolder(false), kServerPluginsFolderName, false, false);
}

bool ServerSettingsFileExists()
{
    // The folder lookup throws when a level is missing, which here just means that there is no
    // file.
    try {
        CFileRef file(GetServerPrefsFolder(false), kServerSettingsFileName);
        return file.Exists();
    } catch (...) {
        return false;
    }
}

CFileRef GetServerSettingsFile()
{
    return CFileRef(GetServerPrefsFolder(true), kServerSettingsFileName);
}

CCString GetReflectorScriptPath()
{
    return CFileRef(GetServerPluginsFolder(), kReflectorScriptName).GetPath();
}

CCString GetServerAppPath(bool)
{
    return CFileRef(GetProductSupportFolder(false), kServerAppName).GetPath();
}

// ---- the user's folders ------------------------------------------------------------------

CFileRef GetUserPrefsFolder()
{
    return _RootFolder(_UserConfigPath(), true, "failed to get preference folder");
}

CFileRef GetClientSettingsFile()
{
    return CFileRef(GetUserPrefsFolder(), kClientSettingsFileName);
}

CFileRef GetClientPrefsFile()
{
    return CFileRef(GetUserPrefsFolder(), kClientPrefsFileName);
}

CFileRef GetLaunchAgentsFolder(bool create)
{
    const CFileRef library = _RootFolder(_UserConfigPath(), create, "failed to get user library folder");
    // Both levels pass false last, where the product folders pass true: this tree is not made
    // group-writable.
    const CFileRef systemd(library, kUserUnitsFolderParent, create, false);
    return CFileRef(systemd, kUserUnitsFolderName, create, false);
}

void RemoveAbandonedSaves() noexcept
{
    // Functions rather than folders, so that each lookup throws inside its own try below and a
    // missing folder does not keep the later ones from being cleaned. The first lookup creates the
    // user's folder when missing; the other two create nothing.
    const std::function<CFileRef()> folders[] = {
        [] { return GetUserPrefsFolder(); },
        [] { return GetServerPrefsFolder(false); },
        [] { return GetLaunchAgentsFolder(false); },
    };
    for (const auto& folder : folders) {
        try {
            CFileRef::RemoveAbandonedTempFiles(folder().GetPath());
        } catch (...) {
            // A folder that does not exist holds nothing to remove.
        }
    }
}

CCString GetLaunchAgentPlistPath()
{
    return CFileRef(GetLaunchAgentsFolder(false), kLaunchAgentFileName).GetPath();
}

CCString MakeLaunchAgentUnitText(const CCString& serverPath)
{
    const std::string& path = serverPath.GetStdString();
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        ThrowError(kLowLevelBadParameterError, "server path must be absolute");
    std::string quoted = "\"";
    // Escaped byte by byte: /opt/a b/50% becomes "/opt/a b/50%%", where the quotes keep the space
    // inside one word.
    for (const char c : path)
        _AppendUnitPathByte(quoted, static_cast<unsigned char>(c));
    quoted += '"';
    return CCString("# Written by the Orvane client, which replaces it before each start.\n"
                    "[Unit]\n"
                    "Description=Orvane Server\n"
                    "\n"
                    "[Service]\n"
                    "Type=simple\n"
                    "ExecStart="
        + quoted
        + "\n"
          "\n"
          "[Install]\n"
          "WantedBy=default.target\n");
}

void InstallLaunchAgentPlist()
{
    // The text is made first, so a bad path or a missing product folder throws before the units
    // folder is created or a save is begun.
    const CCString text = MakeLaunchAgentUnitText(GetServerAppPath(true));
    CFileRef unit(GetLaunchAgentsFolder(true), kLaunchAgentFileName);
    StSafeFileSaver saver(unit);
    unit.Write(text.GetBytes(), text.GetLength());
    // Reached only after the write has returned normally; an exception before it leaves the save
    // uncommitted.
    saver.Commit();
}

void RemoveLaunchAgentPlist()
{
    CFileRef folder;
    try {
        folder = GetLaunchAgentsFolder(false);
    } catch (...) {
        return;
    }
    CFileRef unit(folder, kLaunchAgentFileName);
    // Outside the try: a failed folder lookup is quietly accepted above, but an exception from the
    // deletion itself reaches the caller.
    unit.DeleteFile();
}

// ---- the client bundle -----------------------------------------------------------------

CFileRef GetBundleFolder()
{
    return _BundleSubfolder(kBundleResourcesFolderName, "failed to create file ref from bundle folder URL");
}

CFileRef GetBundlePluginsFolder()
{
    return _BundleSubfolder(kBundlePluginsFolderName, "failed to get bundle's plugin URL");
}

CFileRef GetPluginHostLauncher()
{
    return CFileRef(GetBundlePluginsFolder(), kPluginHostLauncherName);
}

// ---- choosing and creating files ---------------------------------------------------------

CFileRef ChooseDatabaseFile(IFolderDialogHost& host)
{
    CXmlVector extensions(XmlStrItem());
    // Adding 1 skips the dot: ".orvaDb" becomes "orvaDb".
    extensions.Append(CCString(kDatabaseExtension + 1));
    return CFileRef::ChooseFile(host.GetString("ChooseDbFile"), extensions, GetDatabasesFolder());
}

CFileRef ChooseScriptFile(IFolderDialogHost& host)
{
    CXmlVector extensions(XmlStrItem());
    for (const char* extension : { "py", "orvaPy", "scpt", "scp", "applescript" })
        extensions.Append(extension);
    return CFileRef::ChooseFile(host.GetString("ChooseScriptFile"), extensions, GetScriptsFolder(true));
}

CFileRef CreateNewDatabaseFile(IFolderDialogHost& host)
{
    const CFileRef databases = GetDatabasesFolder();
    SSavePanelOptions options;
    options.title = host.GetString("DesignateDbFile");
    options.prompt = host.GetString("CreateDb");
    if (!databases.GetPath().IsEmpty()) {
        options.startFolder = databases.GetPath();
        options.defaultName
            = databases.MakeUniqueFileName(host.GetString("DefaultDbName"), kDatabaseExtension);
    }
    options.allowedExtensions.push_back(kDatabaseExtension + 1);
    options.allowOtherFileTypes = false;
    options.canCreateFolders = true;
    options.canSelectHiddenExtension = true;

    IFileChooser* chooser = GetFileChooser();
    // Without a registered chooser the path stays empty, which counts as a cancel: an empty
    // reference and no alert.
    const CCString path = chooser ? chooser->ChooseFileToSave(options) : CCString();
    if (path.IsEmpty())
        return CFileRef();

    try {
        CFileRef file(path);
        file.DeleteFile(); // the panel has confirmed replacing it
        // Set before CreateFile, since a umask acts only at the moment a file is made.
        StUmaskGroupWritable groupWritable;
        file.CreateFile(true);
        StFileOpener opener(file, kFileOpenWrite);
        {
            // The inner scope destroys the writer before the opener is closed, so nothing it does
            // at its end can come after the close.
            CXmlWriter writer(file, true, true);
            writer.WriteText("<Database type=\"dict\">", true, false);
            writer.WriteText("</Database>", true, false);
        }
        // Closed explicitly inside the try, so an exception from closing ends in the alert below
        // and not in a returned file.
        opener.Close();
        return file;
    } catch (const std::exception& e) {
        LogCaughtException("SaveFile", e);
    } catch (const CCError& e) {
        LogCaughtException("SaveFile", e);
    } catch (...) {
        LogCaughtException("SaveFile");
    }
    // Only the handlers lead here; success and cancel have returned already.
    host.PostAlert("ErrDbFileUnableToSave");
    return CFileRef();
}
