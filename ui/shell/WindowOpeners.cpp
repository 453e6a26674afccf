/*
 * Carries requests for editors and connection dialogs to whatever implementation is registered at
 * the moment, and turns duplicate requests into database client calls. Two file-level pointers
 * hold the registrations: the editors start with a fallback that opens devices and logs the rest,
 * the connection dialogs start with none. An open request checks for the application core, builds
 * its title and then enters the chain of editors at its newest member. Variables are the
 * exception, as their dialog is called directly. The connection dialogs fill settings objects that
 * are then handed to a reconnect.
 */
#include "ui/shell/WindowOpeners.h"

#include "client/AppCore.h"
#include "client/ClientSettings.h"
#include "client/ServerSettings.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/shell/VariableDialog.h"

#include <utility>

IElementEditors::~IElementEditors() = default;
IConnectionDialogs::~IConnectionDialogs() = default;

// Registering returns the previous editors, which become the next link. If A and then B are made
// over the built-in editors, gEditors points to B, B passes on to A, and A to the built-in ones.
CChainedElementEditors::CChainedElementEditors()
    : mNext(SetElementEditors(this))
{
}

CChainedElementEditors::~CChainedElementEditors()
{
    // Puts back the saved pointer without checking that this object is still the registered one,
    // so the newest must go first. If A went before B, B would later register the destroyed A
    // again.
    SetElementEditors(mNext);
}

void CChainedElementEditors::OpenDeviceDialog(std::uint64_t deviceId, const CCString& title)
{
    // mNext is null if nothing was registered at construction. The request then ends here without
    // a log line, because _Editors checks only the head of the chain.
    if (mNext)
        mNext->OpenDeviceDialog(deviceId, title);
}

void CChainedElementEditors::OpenTriggerDialog(std::uint64_t triggerId, const CCString& title, int tab)
{
    if (mNext)
        mNext->OpenTriggerDialog(triggerId, title, tab);
}

void CChainedElementEditors::OpenScheduleDialog(std::uint64_t scheduleId, const CCString& title, int tab)
{
    if (mNext)
        mNext->OpenScheduleDialog(scheduleId, title, tab);
}

void CChainedElementEditors::OpenActionGroupDialog(
    std::uint64_t groupId, const CCString& title, bool disableNameEditing, int stepIndex)
{
    if (mNext)
        mNext->OpenActionGroupDialog(groupId, title, disableNameEditing, stepIndex);
}

namespace {

// The editors the client has; the others log that they do not exist yet.
class CBuiltInEditors : public IElementEditors
{
public:
    void OpenDeviceDialog(std::uint64_t deviceId, const CCString& title) override
    {
        DeviceDialogController::openDialogFor(deviceId, title);
    }
    void OpenTriggerDialog(std::uint64_t, const CCString&, int) override
    {
        LogErrorF("no editor window for triggers");
    }
    void OpenScheduleDialog(std::uint64_t, const CCString&, int) override
    {
        LogErrorF("no editor window for schedules");
    }
    void OpenActionGroupDialog(std::uint64_t, const CCString&, bool, int) override
    {
        LogErrorF("no editor window for action groups");
    }
};

CBuiltInEditors gBuiltInEditors;
// Not owned: replacing the pointer deletes nothing, so whoever registers an object must keep it
// alive until it is unregistered.
IElementEditors* gEditors = &gBuiltInEditors;
IConnectionDialogs* gConnectionDialogs = nullptr;

// Element types of the database.
constexpr int kTypeActionGroup = 0;
constexpr int kTypeDevice = 1;
constexpr int kTypeSchedule = 2;
constexpr int kTypeTrigger = 3;
constexpr int kTypeVariable = 4;

void _RequireCore()
{
    if (!CAppCore::GetInstance())
        ThrowError(CCString(kUnexpectedNullError));
}

// Passes a null on after logging it, so callers test the result. Null occurs only after
// SetElementEditors was given null; what serves the log text alone.
IElementEditors* _Editors(const char* what)
{
    if (!gEditors)
        LogErrorF("no editor window for %s", what);
    return gEditors;
}

// "Edit Device" followed by the quoted name; a missing element throws.
CCString _EditTitle(const char* word, int elemType, std::uint64_t id)
{
    CCString name = CAppCore::LookupElemById(elemType, static_cast<unsigned long>(id), true);
    // Quoted before joining, so that the quotes enclose the name and not the leading words.
    name.Quote();
    return CCString(word) + CCString(" ") + name;
}

// Shared entry of the Duplicate functions: both checks finish before any request is made. The
// openers use 0 for a new element, so here it names nothing that could be copied.
CDatabaseClient& _Duplicating(std::uint64_t id)
{
    _RequireCore();
    if (id == 0)
        ThrowError(CCString(kUnexpectedNullError));
    return *CDatabaseClient::GetCurrent();
}

} // namespace

// Looks only at this fixed table, not at what is registered. An enumerator without an entry falls
// through the loop and answers false.
bool WindowExists(EWindow window)
{
    static constexpr struct
    {
        EWindow window;
        bool exists;
    } kWindows[] = {
        { EWindow::kDeviceDialog, true },
        { EWindow::kTriggerDialog, true },
        { EWindow::kScheduleDialog, true },
        { EWindow::kActionGroupDialog, true },
        { EWindow::kConditionEditor, true },
        { EWindow::kControlPageEditor, true },
        { EWindow::kInsteonDefineWizard, true },
        { EWindow::kInsteonSyncWizard, true },
        { EWindow::kInsteonSyncAllDialog, true },
        { EWindow::kInsteonLinksWindow, true },
        { EWindow::kInsteonDebugWindow, true },
        { EWindow::kInterfaceDialogs, true },
        { EWindow::kPreferencesDialog, true },
        { EWindow::kUploadSettingsDialog, true },
    };
    for (const auto& entry : kWindows)
        if (entry.window == window)
            return entry.exists;
    return false;
}

IElementEditors* SetElementEditors(IElementEditors* editors)
{
    return std::exchange(gEditors, editors);
}

IConnectionDialogs* SetConnectionDialogs(IConnectionDialogs* dialogs)
{
    return std::exchange(gConnectionDialogs, dialogs);
}

void OpenNewDeviceDialog()
{
    _RequireCore();
    if (IElementEditors* editors = _Editors("devices"))
        editors->OpenDeviceDialog(0, CCString("Create New Device"));
}

void OpenEditDeviceDialog(std::uint64_t deviceId)
{
    _RequireCore();
    // The title comes before the editors are fetched, so a missing element throws even when no
    // editors are registered. The other edit openers keep this order.
    const CCString title = _EditTitle("Edit Device", kTypeDevice, deviceId);
    if (IElementEditors* editors = _Editors("devices"))
        editors->OpenDeviceDialog(deviceId, title);
}

void OpenNewTriggerDialog()
{
    _RequireCore();
    if (IElementEditors* editors = _Editors("triggers"))
        editors->OpenTriggerDialog(0, CCString("Create New Trigger"), 0);
}

void OpenEditTriggerDialog(std::uint64_t triggerId, int tab)
{
    _RequireCore();
    const CCString title = _EditTitle("Edit Trigger", kTypeTrigger, triggerId);
    if (IElementEditors* editors = _Editors("triggers"))
        editors->OpenTriggerDialog(triggerId, title, tab);
}

void OpenNewScheduleDialog()
{
    _RequireCore();
    if (IElementEditors* editors = _Editors("schedules"))
        editors->OpenScheduleDialog(0, CCString("Create New Schedule"), 0);
}

void OpenEditScheduleDialog(std::uint64_t scheduleId, int tab)
{
    _RequireCore();
    const CCString title = _EditTitle("Edit Schedule", kTypeSchedule, scheduleId);
    if (IElementEditors* editors = _Editors("schedules"))
        editors->OpenScheduleDialog(scheduleId, title, tab);
}

void OpenNewActionGroupDialog()
{
    _RequireCore();
    // A new group has no name yet, so name editing stays enabled (false).
    if (IElementEditors* editors = _Editors("action groups"))
        editors->OpenActionGroupDialog(0, CCString("Create New Action Group"), false, -1);
}

void OpenEditActionGroupDialog(std::uint64_t groupId, bool disableNameEditing, int stepIndex)
{
    _RequireCore();
    const CCString title = _EditTitle("Edit Action Group", kTypeActionGroup, groupId);
    if (IElementEditors* editors = _Editors("action groups"))
        editors->OpenActionGroupDialog(groupId, title, disableNameEditing, stepIndex);
}

// IElementEditors has no method for variables, so registering other editors does not change this
// path. Nor does 0 mean a new variable here: it is looked up like any other ID.
void OpenEditVariableDialog(std::uint64_t variableId)
{
    _RequireCore();
    VarDialogController::openDialogFor(variableId, _EditTitle("Edit Variable", kTypeVariable, variableId));
}

CCString DuplicateDevice(std::uint64_t deviceId)
{
    return _Duplicating(deviceId).DuplicateDevice(CElemID(deviceId), true, CCString()).GetName();
}

CCString DuplicateTrigger(std::uint64_t triggerId)
{
    return _Duplicating(triggerId).DuplicateTrigger(CElemID(triggerId), true, CCString()).GetName();
}

CCString DuplicateSchedule(std::uint64_t scheduleId)
{
    return _Duplicating(scheduleId).DuplicateSchedule(CElemID(scheduleId), true, CCString()).GetName();
}

CCString DuplicateActionGroup(std::uint64_t groupId)
{
    return _Duplicating(groupId).DuplicateActionGroup(CElemID(groupId), true, CCString()).GetName();
}

CCString DuplicateControlPage(std::uint64_t pageId)
{
    return _Duplicating(pageId).DuplicateControlPage(CElemID(pageId), true, CCString()).GetName();
}

CCString DuplicateVariable(std::uint64_t variableId)
{
    CDatabaseClient& client = _Duplicating(variableId);
    // Tested after the checks in _Duplicating, so an ID of 0 throws, while a read-only variable
    // quietly gives the empty name.
    if (client.IsVariableReadOnly(variableId))
        return CCString();
    return client.DuplicateVariable(CElemID(variableId), true, CCString()).GetName();
}

bool RunServerSettingsDialog()
{
    _RequireCore();
    if (!gConnectionDialogs) {
        LogError(CCString("no server settings dialog"));
        return false;
    }
    CClientSettings clientSettings(false);
    CServerSettings serverSettings(false);
    // The dialog writes into the same two objects that Reconnect receives. On Cancel the return
    // comes first and the current connection is left alone.
    if (!gConnectionDialogs->RunServerSettingsDialog(clientSettings, serverSettings))
        return false;
    CAppCore::Reconnect(clientSettings, serverSettings);
    // Tells that OK was chosen and Reconnect returned; the outcome of the connection is not
    // examined here.
    return true;
}

bool RunRemoteConnectDialog()
{
    _RequireCore();
    if (!gConnectionDialogs) {
        LogError(CCString("no remote connect dialog"));
        return false;
    }
    CClientSettings clientSettings(false);
    // This dialog edits the client settings alone, so the server settings are not built until it
    // has ended with OK.
    if (!gConnectionDialogs->RunRemoteConnectDialog(clientSettings))
        return false;
    // OK turned "ConnectToRemoteServer" on, so this connects to the remote server.
    CServerSettings serverSettings(true);
    CAppCore::Reconnect(clientSettings, serverSettings);
    return true;
}
