#pragma once

// Where the product lives on disk, on the XDG layout:
//
//   system Application Support   $ORVANE_SYSTEM_ROOT, else /var/lib
//     Halvern Systems/Orvane 7.2/             the product support folder
//       Preferences/Orvane Server Settings.orvaPref
//       Scripts/, Databases/
//       OrvaneServer                           the server's executable
//       PlugIns/corvo_reflect.py               the server's plug-ins
//   user Preferences              $XDG_CONFIG_HOME, else $HOME/.config
//     Orvane 7 Client Settings.orvaPref, Orvane 7 Client Prefs.orvaPref
//   LaunchAgents                  (user Preferences)/systemd/user
//     com.halvernsystems.OrvaneServer2.service the server's systemd user unit
//   client bundle                 $ORVANE_BUNDLE_ROOT, else the folder of the
//                                 running program (../share/orvane when that
//                                 folder is a "bin" folder)
//     Resources/, PlugIns/launch_orvanepluginhost.command
//
// Every root can be moved by its environment variable (an absolute path; an
// empty or relative value is ignored), so tests never touch the real folders.
// The maker folder, the product folder and the folders made inside it are
// group-writable. Folder functions throw CCError "FileIOError".

#include "foundation/CCString.h"
#include "foundation/FileRef.h"

// ---- names ---------------------------------------------------------------------

inline constexpr char kSystemRootVariable[] = "ORVANE_SYSTEM_ROOT";
inline constexpr char kBundleRootVariable[] = "ORVANE_BUNDLE_ROOT";
inline constexpr char kDefaultSystemRoot[] = "/var/lib";

inline constexpr char kMakerFolderName[] = "Halvern Systems";
inline constexpr char kProductFolderName[] = "Orvane 7.2";
inline constexpr char kServerPrefsFolderName[] = "Preferences";
inline constexpr char kScriptsFolderName[] = "Scripts";
inline constexpr char kDatabasesFolderName[] = "Databases";
// Relative to the product folder.
inline constexpr char kServerPluginsFolderName[] = "PlugIns";
inline constexpr char kServerSettingsFileName[] = "Orvane Server Settings.orvaPref";
inline constexpr char kReflectorScriptName[] = "corvo_reflect.py";
// The user's LaunchAgents stand-in, relative to the user's Preferences folder.
inline constexpr char kUserUnitsFolderParent[] = "systemd";
inline constexpr char kUserUnitsFolderName[] = "user";
// The server's unit: its file name is also the unit name systemctl takes.
inline constexpr char kLaunchAgentFileName[] = "com.halvernsystems.OrvaneServer2.service";
inline constexpr char kDatabaseExtension[] = ".orvaDb";
inline constexpr char kClientSettingsFileName[] = "Orvane 7 Client Settings.orvaPref";
inline constexpr char kClientPrefsFileName[] = "Orvane 7 Client Prefs.orvaPref";
inline constexpr char kPluginHostLauncherName[] = "launch_orvanepluginhost.command";
inline constexpr char kBundleResourcesFolderName[] = "Resources";
inline constexpr char kBundlePluginsFolderName[] = "PlugIns";
// The server application: a plain executable in the product folder.
inline constexpr char kServerAppName[] = "OrvaneServer";
// The names the kernel records for the server's processes.
inline constexpr char kServerProcessName[] = "OrvaneServer";
inline constexpr char kServerDebugProcessName[] = "OrvaneServer_d";
inline constexpr char kServerBackgroundsFolderName[] = "backgrounds";
inline constexpr char kServerControlsFolderName[] = "controls";

// The control image subfolder for a control type: "devices" (1),
// "variables" (2), "static" (any other).
CCString GetControlImageSubfolderName(int controlType);

// ---- the product support folder (system) ---------------------------------------------

// The system Application Support root (not created).
CCString GetSystemSupportRootPath();
CFileRef GetMakerSupportFolder(bool create);
CFileRef GetProductSupportFolder(bool create);
CFileRef GetServerPrefsFolder(bool create);
CFileRef GetScriptsFolder(bool create);
// Always created.
CFileRef GetDatabasesFolder();
// Never created: "unable to specify child folder -- not found" when missing.
CFileRef GetServerPluginsFolder();
// False on any error; creates nothing.
bool ServerSettingsFileExists();
// Creates the folders; the file need not exist.
CFileRef GetServerSettingsFile();
CCString GetReflectorScriptPath();
// The server's executable (the same path with either flag: the application
// is the executable here). Not checked for existence; the product folder must
// exist.
CCString GetServerAppPath(bool executable);

// ---- the user's folders ------------------------------------------------------------

// The user's Preferences folder, created when missing.
CFileRef GetUserPrefsFolder();
CFileRef GetClientSettingsFile();
CFileRef GetClientPrefsFile();
// The folder of the user's systemd units (not group-writable).
CFileRef GetLaunchAgentsFolder(bool create);
CCString GetLaunchAgentPlistPath();
// The unit's text for a server executable: it starts the server with no
// arguments and is wanted by the user's default target (started at login
// when enabled). "LowLevelBadParameterError" for a path that is not absolute
// or holds a zero byte.
CCString MakeLaunchAgentUnitText(const CCString& serverPath);
// Writes the server's unit into the LaunchAgents folder (created), replacing
// an older one; safe-saved.
void InstallLaunchAgentPlist();
// Deletes the unit file; a missing folder or file is no error.
void RemoveLaunchAgentPlist();
// Removes what saves into the user's Preferences, the server's Preferences
// and the LaunchAgents folders left behind when their process died before
// committing (CFileRef::RemoveAbandonedTempFiles). Never throws.
void RemoveAbandonedSaves() noexcept;

// ---- the client bundle -----------------------------------------------------------------

CFileRef GetBundleFolder();
CFileRef GetBundlePluginsFolder();
CFileRef GetPluginHostLauncher();

// ---- choosing and creating files -----------------------------------------------------

// What the choosers need of the application: the string table and the alert
// queue. The application core implements it; the panels themselves are the
// registered IFileChooser.
class IFolderDialogHost
{
public:
    virtual ~IFolderDialogHost();
    virtual CCString GetString(const CCString& key) = 0;
    virtual void PostAlert(const CCString& key) = 0;
};

// A database file the user picks in the Databases folder (created), or an
// empty reference.
CFileRef ChooseDatabaseFile(IFolderDialogHost& host);
// A script file ("py", "orvaPy", "scpt", "scp", "applescript") the user picks
// in the Scripts folder (created), or an empty reference.
CFileRef ChooseScriptFile(IFolderDialogHost& host);
// Asks for a new database file in the Databases folder and writes an empty
// "Database" dictionary into it (group-writable). An empty reference when
// cancelled, or after a failure (logged as "SaveFile", alert
// "ErrDbFileUnableToSave"). The save panel adds the extension and confirms
// replacing an existing file.
CFileRef CreateNewDatabaseFile(IFolderDialogHost& host);
