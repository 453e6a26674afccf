/*
 * Takes the application's launch, quit, reopen and open-file events and passes them on to the edge
 * and the core. Opened paths are sorted into a plugin queue and a database queue, and
 * processFileQueue moves both into local vectors and works through them, plugins first. An alert
 * or a request can outlast the connection a run began on, so the run holds a CConnectionEpochNote
 * and stops once that has moved on. Entries put back after a failure carry the epoch of their run,
 * and a later run on another connection drops them.
 */
#include "ui/shell/ApplicationController.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/AppShell.h"
#include "client/ConnectionEpoch.h"
#include "foundation/CCError.h"
#include "foundation/FileRef.h"
#include "foundation/Log.h"
#include "foundation/Xml.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Transformers.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/WindowRegistry.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace {

// Not an owner: set as the last step of the constructor and cleared by the destructor.
ApplicationController* gSharedController = nullptr;

// Given to both InstallPlugin requests, the pre-flight and the real one; the time the question
// stays open between them is not part of either.
constexpr std::uint32_t kInstallPluginTimeoutSec = 20;

// Decides which queue a path joins in openFiles, by its extension alone and without looking at the
// disk.
bool IsPluginBundle(const CCString& path)
{
    std::string text = path.GetStdString();
    // A bundle path may end in a slash, and std::filesystem then sees an empty file name without
    // extension: "/a/X.orvanePlugin/" has to become "/a/X.orvanePlugin" first. The size test keeps
    // a lone "/" from being emptied.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    std::string extension = std::filesystem::path(text).extension().string();
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char holds for non-ASCII bytes where it is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".orvaneplugin";
}

// Fills each "%@" in turn; the texts are inserted as they are.
CCString Fill(const char* format, std::initializer_list<CCString> values)
{
    std::string out;
    auto next = values.begin();
    for (const char* p = format; *p; ++p) {
        // Only the format is scanned, so a plugin name that itself contains "%@" comes out as it
        // is. A placeholder with no value left is copied literally, and surplus values are
        // ignored. Reading p[1] stays within the string, as p[0] is '%' and at worst the
        // terminating null follows.
        if (p[0] == '%' && p[1] == '@' && next != values.end()) {
            out += next->GetStdString();
            ++next;
            // Steps over the '@'; the loop's own increment then moves on to the next character.
            ++p;
        } else {
            out += *p;
        }
    }
    return CCString(out);
}

// The alias text of an existing file, empty otherwise.
CCString AliasOfExistingFile(const CCString& path)
{
    // Both callers take an empty result as a reason to skip the entry, so a file deleted while it
    // waited in the queue passes without an alert.
    if (path.IsEmpty())
        return CCString();
    CFileRef file(path);
    if (!file.Exists())
        return CCString();
    return file.GetAliasData();
}

using SQueuedFile = ApplicationController::SQueuedFile;

void LogDropped(const SQueuedFile& file)
{
    LogMessageF("\"%s\" dropped: the connection moved on before it was opened", file.path.GetCString());
}

// Files a run took on one connection are for that one only.
void DropTakenOnAnother(std::vector<SQueuedFile>& queue, std::uint64_t epoch)
{
    // An entry with takenOn 0 has not been tied to a connection and is kept on any of them. For
    // epoch 7, entries marked 0, 7 and 6 leave the first two in the queue, in their order, and log
    // the third.
    std::vector<SQueuedFile> kept;
    for (SQueuedFile& file : queue) {
        if (file.takenOn != 0 && file.takenOn != epoch)
            LogDropped(file);
        else
            kept.push_back(std::move(file));
    }
    queue.swap(kept);
}

// Puts the entries from first on back at the front of the queue (before any
// queued meanwhile), for the connection they were taken on.
void PutBack(std::vector<SQueuedFile>& taken, std::size_t first, std::vector<SQueuedFile>& queue,
    const CConnectionEpochNote& note)
{
    // With A, B and C taken, D queued meanwhile and B failing, first is 2: C is marked with the
    // run's epoch and the queue becomes C, D. When first equals the size, nothing is put back.
    for (std::size_t i = first; i < taken.size(); ++i)
        taken[i].takenOn = note.Epoch();
    queue.insert(queue.begin(), taken.begin() + static_cast<std::ptrdiff_t>(first), taken.end());
}

// Runs work on the taken entries in order, on the connection noted when they
// were taken. When one fails, the entries not yet reached go back to the
// queue and the error propagates; the failed entry is dropped. Once the
// connection has moved on (an entry's alert stays until read), the entries
// not yet reached are dropped and logged.
template <class TWork>
void RunTaken(std::vector<SQueuedFile>& taken, std::vector<SQueuedFile>& queue, const CConnectionEpochNote& note,
    TWork work)
{
    for (std::size_t i = 0; i < taken.size(); ++i) {
        // Asked before each entry and not just once, since the work on the entry before may have
        // waited on an alert or a reply while the connection changed.
        if (note.MovedOn()) {
            for (std::size_t j = i; j < taken.size(); ++j)
                LogDropped(taken[j]);
            return;
        }
        try {
            work(taken[i].path);
        } catch (...) {
            // Starting at i + 1 leaves the failed entry out, so a file that fails each time cannot
            // block the queue by coming back to its front.
            PutBack(taken, i + 1, queue, note);
            throw;
        }
    }
}

} // namespace

ApplicationController::ApplicationController()
{
    // Tested before anything else, so a refused second instance changes nothing. Its destructor
    // does not run either, and the first one stays registered.
    if (gSharedController)
        ThrowError(kSingletonError, CCString("ApplicationController already exists"));
    // Done before the pointer is set: if the registration throws, sharedController still answers
    // null and not a half-made object.
    RegisterNumberTransformers();
    gSharedController = this;
}

ApplicationController::~ApplicationController()
{
    if (gSharedController == this)
        gSharedController = nullptr;
}

ApplicationController* ApplicationController::sharedController()
{
    return gSharedController;
}

// ---- life cycle ------------------------------------------------------------------------

bool ApplicationController::applicationDidFinishLaunching()
{
    try {
        CAppEdge* edge = CAppEdge::GetInstance();
        if (!edge) {
            LogError(CCString("applicationDidFinishLaunching: no application edge"));
            return false;
        }
        edge->FinishLaunching();
        return true;
    } catch (...) {
        LogCurrentException(CCString("applicationDidFinishLaunching"));
        return false;
    }
}

void ApplicationController::applicationWillTerminate(std::unique_ptr<CAppEdge>& edge)
{
    try {
        // The caller's own pointer is emptied through the reference, so the edge is gone before
        // the released controllers are flushed below, and the caller's later clean-up finds
        // nothing left to delete.
        edge.reset();
    } catch (...) {
        LogCurrentException(CCString("applicationWillTerminate"));
    }
    // The event loop has ended: controllers released since its last turn
    // would otherwise never be deleted.
    FlushReleasedControllers();
}

bool ApplicationController::applicationShouldTerminate()
{
    return true;
}

bool ApplicationController::applicationShouldHandleReopen(bool)
{
    try {
        // The argument is unnamed because the edge decides for itself what to show. Without an
        // edge nothing happens and the answer is the same.
        if (CAppEdge* edge = CAppEdge::GetInstance())
            edge->HandleReopen();
    } catch (...) {
        LogCurrentException(CCString("applicationShouldHandleReopen"));
    }
    return false;
}

// ---- opened files ----------------------------------------------------------------------

void ApplicationController::openFiles(const std::vector<CCString>& paths)
{
    try {
        // Should one path throw, those before it are already queued and are still processed below.
        for (const CCString& path : paths)
            (IsPluginBundle(path) ? _plugins : _databases).push_back(SQueuedFile { path });
    } catch (...) {
        LogCurrentException(CCString("openFiles"));
    }
    processFileQueue();
}

// The first thing processFileQueue asks; after a yes it uses the edge pointer without testing it
// again.
bool ApplicationController::HasCoreAndEdge() const
{
    return CAppCore::GetInstance() && CAppEdge::GetInstance();
}

bool ApplicationController::IsConnected() const
{
    return CAppCore::IsConnected();
}

bool ApplicationController::IsLocalConnection() const
{
    return CAppCore::IsLocalConnection();
}

void ApplicationController::processFileQueue()
{
    try {
        // Leaving here loses nothing: both queues stay as they are for a later call.
        if (!HasCoreAndEdge() || !IsConnected())
            return;
        // Made before the queues are filtered and emptied, so that filtering, marking and the
        // later MovedOn tests all refer to one and the same connection.
        const CConnectionEpochNote note;
        // Filtering comes before the test for a local connection, so leftovers of an earlier
        // connection are logged and do not raise the alert below.
        DropTakenOnAnother(_plugins, note.Epoch());
        DropTakenOnAnother(_databases, note.Epoch());
        if (!IsLocalConnection()) {
            // One alert covers however many files are waiting, and empty queues raise none.
            if (!_plugins.empty() || !_databases.empty())
                CAppEdge::GetInstance()->PostAlert(CCString("ErrRestrictedToLocal"));
            _plugins.clear();
            _databases.clear();
            return;
        }
        // Taken at once: these were checked against this connection; files
        // opened meanwhile go in a run of their own.
        std::vector<SQueuedFile> plugins;
        std::vector<SQueuedFile> databases;
        // The swap leaves the members empty, so a call that comes in while an alert of this run is
        // open finds only newer files and cannot take the same one twice.
        plugins.swap(_plugins);
        databases.swap(_databases);
        // The databases are already out of their queue when the plugins run. If a plugin fails,
        // all of them go back (from index 0) before the error reaches the log; otherwise they
        // would vanish with the local vector.
        try {
            RunTaken(plugins, _plugins, note, [this](const CCString& path) { _InstallPlugin(path); });
        } catch (...) {
            PutBack(databases, 0, _databases, note);
            throw;
        }
        // Also reached when the plugin run stopped because the connection moved on; RunTaken then
        // drops and logs the databases at its first test.
        RunTaken(databases, _databases, note, [this](const CCString& path) { _SwitchDatabase(path); });
    } catch (...) {
        LogCurrentException(CCString("processFileQueue"));
    }
}

std::vector<CCString> ApplicationController::_Paths(const std::vector<SQueuedFile>& queue)
{
    std::vector<CCString> paths;
    for (const SQueuedFile& file : queue)
        paths.push_back(file.path);
    return paths;
}

// On false the alert has already been reset and partly filled, so callers must not show it.
bool ApplicationController::PreflightAlertFor(const CXmlContainer& reply, SPreflightAlert& alert)
{
    // A reply that is not a dict is read as an empty one; no result name then matches and the
    // answer is false.
    const CXmlDict& dict = reply.IsDict() ? reply.GetDict() : CXmlDict::GetEmptyDict();
    const CCString& result = dict.GetValue(CCString("InstallResult"));
    const CCString& name = dict.GetValue(CCString("PluginName"));
    const CCString& version = dict.GetValue(CCString("PluginVersStr"));
    // A copy and not a reference like the others, since one branch yields a temporary. Only the
    // "exists" text uses it.
    const CCString oldVersion
        = dict.HasKey("OldPluginVersStr") ? dict.GetValue(CCString("OldPluginVersStr")) : CCString("unknown");
    // Resets what the caller passed in, then sets what the five installing results share.
    // "deprecated" and "error" take both settings back below.
    alert = SPreflightAlert();
    alert.alternateButton = CCString(kCancelButtonTitle);
    alert.installs = true;
    if (result == CCString("install")) {
        alert.message = Fill("Install plugin \"%@\" v%@?", { name, version });
        alert.defaultButton = CCString("Install and Enable");
        alert.information = CCString("The plugin will be installed and enabled.");
    } else if (result == CCString("upgrade")) {
        alert.message = Fill("Upgrade plugin \"%@\"?", { name });
        alert.defaultButton = CCString("Upgrade and Enable");
        alert.information = Fill("The plugin will be upgraded to version %@ and enabled.", { version });
    } else if (result == CCString("downgrade")) {
        alert.message = Fill("Downgrade plugin \"%@\"?", { name });
        alert.defaultButton = CCString("Downgrade and Enable");
        alert.information
            = Fill("You already have a newer version of this plugin installed. The plugin will be "
                   "downgraded to version %@ and enabled.",
                { version });
    } else if (result == CCString("identical")) {
        alert.message = Fill("Plugin \"%@\" v%@ is already installed.", { name, version });
        // This result still counts as installing: the second request is sent so that a disabled
        // plugin gets enabled.
        alert.defaultButton = CCString("Enable if Necessary");
        alert.information = CCString("You already have the same version of this plugin installed. The plugin "
                                     "will be enabled if it's currently disabled.");
    } else if (result == CCString("exists")) {
        alert.message = Fill("Install plugin \"%@\" v%@?", { name, version });
        alert.defaultButton = CCString("Install and Enable");
        // Fill goes by position, so the old version must come first: 1.0 and 1.2 give "version 1.0
        // of this plugin installed" and "replaced with version 1.2".
        alert.information = Fill("You currently have version %@ of this plugin installed. The plugin will be "
                                 "replaced with version %@ and enabled.",
            { oldVersion, version });
    } else if (result == CCString("deprecated")) {
        alert.message = Fill("Plugin \"%@\" v%@ is no longer compatible with Orvane.", { name, version });
        alert.defaultButton = CCString(kCancelButtonTitle);
        alert.alternateButton = CCString();
        alert.information = CCString("This plugin version is no longer compatible with Orvane. A newer "
                                     "compatible version might be available in the plugin store.");
        // The single button is Cancel, yet as the default it has index 0, the very answer
        // _InstallPlugin takes for consent. This flag is what stops the install.
        alert.installs = false;
    } else if (result == CCString("error")) {
        alert.message = CCString("Plugin install error");
        alert.defaultButton = CCString(kCancelButtonTitle);
        alert.alternateButton = CCString();
        alert.information = CCString(
            "There is a problem with this plugin. If this error persists, contact the plugin developer.");
        alert.installs = false;
    } else {
        return false;
    }
    return true;
}

// Works in two rounds: a pre-flight request that asks the server what would happen, then, once the
// user agrees, the same request for real. An exception from either ends the run, and RunTaken puts
// back the plugins after this one.
void ApplicationController::_InstallPlugin(const CCString& path)
{
    const CCString alias = AliasOfExistingFile(path);
    if (alias.IsEmpty())
        return;
    CXmlContainer request(kXmlDict, CCString("Data"));
    request.GetDict()["FilePath"].SetString(alias);
    request.GetDict()["PreFlight"].SetBool(true);
    const CXmlContainer reply = CAppCore::SendRequest("InstallPlugin", request, kInstallPluginTimeoutSec);

    SPreflightAlert preflight;
    if (!PreflightAlertFor(reply, preflight))
        return;
    // Compares with 0 because PreflightQuestion puts the default button first; changing the order
    // there would turn the answer round.
    const bool chosenDefault = GetAlertService().RunAlert(PreflightQuestion(preflight)) == 0;
    if (!preflight.installs || !chosenDefault)
        return;
    // The request is reused, so the install names the same alias the pre-flight looked at; the
    // file is not looked up again after the question.
    request.GetDict()["PreFlight"].SetBool(false);
    CAppCore::SendRequest("InstallPlugin", request, kInstallPluginTimeoutSec);
}

SAlert ApplicationController::PreflightQuestion(const SPreflightAlert& preflight)
{
    SAlert alert;
    alert.message = preflight.message;
    alert.information = preflight.information;
    alert.buttons = { preflight.defaultButton };
    if (!preflight.alternateButton.IsEmpty())
        alert.buttons.push_back(preflight.alternateButton);
    alert.warning = false;
    return alert;
}

// With several databases queued this runs once for each, in order, so the last one that succeeds
// is the one switched to last.
void ApplicationController::_SwitchDatabase(const CCString& path)
{
    const CCString alias = AliasOfExistingFile(path);
    if (alias.IsEmpty())
        return;
    CAppCore::SwitchDatabase(alias);
}

// For the arguments "app", "-v", "a.db", "--" and "-b.db" the result is "a.db" and "-b.db", both
// made absolute: the first is the program, "-v" is skipped as an option, and after "--" a leading
// dash no longer counts.
std::vector<CCString> FilesFromArguments(const std::vector<CCString>& arguments)
{
    std::vector<CCString> files;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string text = arguments[i].GetStdString();
        if (!optionsEnded && text == "--") {
            optionsEnded = true;
            continue;
        }
        if (text.empty() || (!optionsEnded && text[0] == '-'))
            continue;
        std::error_code error;
        // The overload with an error code does not report a failed lookup by throwing; the text is
        // then used as given. Relative names are resolved against the working directory of this
        // moment. lexically_normal works on the text only: "/home/x/../a.db" becomes "/home/a.db",
        // and links are not followed.
        const std::filesystem::path absolute = std::filesystem::absolute(text, error);
        files.emplace_back(error ? text : absolute.lexically_normal().string());
    }
    return files;
}
