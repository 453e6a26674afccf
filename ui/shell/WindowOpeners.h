#pragma once

// The dialog openers that core code and menu actions call: create and edit
// dialogs of devices, triggers, schedules and action groups, duplicates
// through the server, and the server-settings and remote-connect dialogs.
//
// The editors and the two connection dialogs are windows of their own; they
// stand behind the interfaces below and register themselves at start-up.
// An opener whose window is not registered logs and does nothing.
//
// Every opener throws "UnexpectedNullError" (empty message) when no
// application core exists. Main thread only.

#include "foundation/CCString.h"

#include <cstdint>

class CClientSettings;
class CServerSettings;

// The windows a menu item or button may open. Those the client does not
// have yet answer false, and whatever would open them is disabled; the
// change that builds a window turns its entry on (WindowOpeners.cpp).
enum class EWindow : int {
    kDeviceDialog,
    kTriggerDialog,
    kScheduleDialog,
    kActionGroupDialog,
    kConditionEditor,
    kControlPageEditor,
    kInsteonDefineWizard,
    kInsteonSyncWizard,
    kInsteonSyncAllDialog,
    kInsteonLinksWindow,
    kInsteonDebugWindow,
    kInterfaceDialogs, // the INSTEON/X10 and X10 RF interface dialogs and their options
    kPreferencesDialog, // the server preferences, with their interface and plugin panels
    kUploadSettingsDialog,
};
bool WindowExists(EWindow window);

// Each brings the open editor of that element forward, or opens one; an ID
// of 0 opens an editor of a new element.
class IElementEditors
{
public:
    virtual ~IElementEditors();
    virtual void OpenDeviceDialog(std::uint64_t deviceId, const CCString& title) = 0;
    virtual void OpenTriggerDialog(std::uint64_t triggerId, const CCString& title, int tab) = 0;
    virtual void OpenScheduleDialog(std::uint64_t scheduleId, const CCString& title, int tab) = 0;
    // stepIndex -1: no step selected.
    virtual void OpenActionGroupDialog(
        std::uint64_t groupId, const CCString& title, bool disableNameEditing, int stepIndex)
        = 0;
};

// The application-modal connection dialogs: true when they ended with OK.
// A dialog edits its own copy of the settings and writes them into the
// objects given only on OK, so that Cancel leaves both files as they were.
class IConnectionDialogs
{
public:
    virtual ~IConnectionDialogs();
    virtual bool RunServerSettingsDialog(CClientSettings& clientSettings, CServerSettings& serverSettings)
        = 0;
    virtual bool RunRemoteConnectDialog(CClientSettings& clientSettings) = 0;
};

// Register (null unregisters); the previous one comes back.
IElementEditors* SetElementEditors(IElementEditors* editors);
IConnectionDialogs* SetConnectionDialogs(IConnectionDialogs* dialogs);

// An editor's opener: registers itself while it lives and hands every other
// kind of editor to the one registered before it. Openers go in the reverse
// order of their making.
class CChainedElementEditors : public IElementEditors
{
public:
    CChainedElementEditors();
    ~CChainedElementEditors() override;
    CChainedElementEditors(const CChainedElementEditors&) = delete;
    CChainedElementEditors& operator=(const CChainedElementEditors&) = delete;

    void OpenDeviceDialog(std::uint64_t deviceId, const CCString& title) override;
    void OpenTriggerDialog(std::uint64_t triggerId, const CCString& title, int tab) override;
    void OpenScheduleDialog(std::uint64_t scheduleId, const CCString& title, int tab) override;
    void OpenActionGroupDialog(
        std::uint64_t groupId, const CCString& title, bool disableNameEditing, int stepIndex) override;

private:
    IElementEditors* mNext = nullptr;
};

void OpenNewDeviceDialog();
void OpenEditDeviceDialog(std::uint64_t deviceId);
void OpenNewTriggerDialog();
void OpenEditTriggerDialog(std::uint64_t triggerId, int tab);
void OpenNewScheduleDialog();
void OpenEditScheduleDialog(std::uint64_t scheduleId, int tab);
void OpenNewActionGroupDialog();
void OpenEditActionGroupDialog(std::uint64_t groupId, bool disableNameEditing, int stepIndex);
void OpenEditVariableDialog(std::uint64_t variableId);

// Each asks the server for a duplicate (selected, named by the server) and
// answers its name; an ID of 0: "UnexpectedNullError". A read-only variable
// is not duplicated: the empty name, nothing sent.
CCString DuplicateDevice(std::uint64_t deviceId);
CCString DuplicateTrigger(std::uint64_t triggerId);
CCString DuplicateSchedule(std::uint64_t scheduleId);
CCString DuplicateActionGroup(std::uint64_t groupId);
CCString DuplicateControlPage(std::uint64_t pageId);
CCString DuplicateVariable(std::uint64_t variableId);

// Each edits the settings files and, on OK, connects with what was chosen;
// true then.
bool RunServerSettingsDialog();
bool RunRemoteConnectDialog();
