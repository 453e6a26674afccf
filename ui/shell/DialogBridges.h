#pragma once

// Between the core's broadcasts and the INSTEON tools: the define-device and
// device-sync wizards run application-modal, one of each kind at a time, and
// get the broadcasts that arrive while they run; the link-table and debug
// windows get theirs when open. And the database chooser the application
// edge runs when the local server cannot load its database.
//
// The wizards and windows themselves come with the device tools; they stand
// behind the interfaces below. Main thread only.

#include "foundation/CCString.h"
#include "ui/kit/EventDelivery.h"

#include <cstdint>
#include <functional>
#include <memory>

class CDatabaseClientBase;
class CDeviceWrapper;
class CXmlContainer;

// ---- the wizards ---------------------------------------------------------------------

// A wizard's controller as the bridges use it.
class IInsteonWizard
{
public:
    virtual ~IInsteonWizard();
    // Runs the window application-modal; true when it ended with stopModal
    // (the wizard's success).
    virtual bool runModal() = 0;
    virtual void releaseAll() = 0;
    // The state and the device the server reports it for ("SyncDevName").
    virtual void handleSyncStateChange(std::uint16_t state, const CCString& deviceName) = 0;
    virtual void handleDeviceInitialized(const CXmlContainer& data) = 0;
    // Only the define wizard gets these.
    virtual void handleEnrollmentAddressReceived(std::uint64_t) { }
    virtual void handleEnrollmentIdRequestReply(const CXmlContainer&) { }
};

enum class EInsteonWizard : int {
    kDefine,
    kLinkSync,
};

// Makes the wizard's controller for the device (with an empty title); null
// when the wizard does not exist. Registered by the device tools, or a test.
using TInsteonWizardFactory
    = std::function<std::unique_ptr<IInsteonWizard>(EInsteonWizard kind, CDeviceWrapper& device)>;
TInsteonWizardFactory SetInsteonWizardFactory(TInsteonWizardFactory factory);

// The handle of a running wizard: it owns the controller and, when it goes,
// removes the command handlers it owns and releases the controller.
class CInsteonWizardHandle
{
public:
    virtual ~CInsteonWizardHandle();
    CInsteonWizardHandle(const CInsteonWizardHandle&) = delete;
    CInsteonWizardHandle& operator=(const CInsteonWizardHandle&) = delete;

protected:
    CInsteonWizardHandle() = default;
    // Runs the wizard of that kind with running pointing at the handle for
    // exactly the length of the run (also when it throws). A wizard of the
    // kind already running: "LowLevelBadParameterError".
    static bool _RunModal(EInsteonWizard kind, CDeviceWrapper& device, CInsteonWizardHandle*& running);
    static IInsteonWizard* _Wizard(const CInsteonWizardHandle* running);

private:
    TDeliveredPtr<IInsteonWizard> mController;
};

class CDialogInsteonDefine : public CInsteonWizardHandle
{
public:
    // Runs the define wizard for the device; true when it succeeded.
    static bool RunModal(CDeviceWrapper& device);
    static bool IsRunning() { return sRunning != nullptr; }
    // Each does nothing unless the wizard runs.
    static void HandleSyncStateChange(std::uint16_t state, const CCString& deviceName);
    static void HandleEnrollmentAddressReceived(std::uint64_t address);
    static void HandleEnrollmentIdRequestReply(const CXmlContainer& data);
    static void HandleDeviceInitialized(const CXmlContainer& data);

private:
    static CInsteonWizardHandle* sRunning;
};

class CDialogInsteonLinkSync : public CInsteonWizardHandle
{
public:
    static bool RunModal(CDeviceWrapper& device);
    static bool IsRunning() { return sRunning != nullptr; }
    static void HandleSyncStateChange(std::uint16_t state, const CCString& deviceName);
    static void HandleDeviceInitialized(const CXmlContainer& data);

private:
    static CInsteonWizardHandle* sRunning;
};

// ---- the link-table and debug windows ------------------------------------------------

// The registry names of the open windows (key kMainWindowKey).
inline constexpr char kInsteonLinksWindowName[] = "InsteonLinksDialog";
inline constexpr char kInsteonDebugWindowName[] = "InsteonDebugDialog";

// What the open windows' controllers (registered under the names above)
// take from the broadcasts.
class IInsteonLinksController
{
public:
    virtual ~IInsteonLinksController();
    virtual void handleSyncStateChange(std::uint16_t state, const CCString& deviceName) = 0;
};

class IInsteonDebugController
{
public:
    virtual ~IInsteonDebugController();
    virtual void handleInsteonRawReadState(const CXmlContainer& data) = 0;
    virtual void handleInsteonRawWriteState(const CXmlContainer& data) = 0;
};

// How the windows are opened; registered by the device tools, or a test.
// A link ID of -1 selects no link; the device "PowerLinc Interface" shows
// the interface's own table.
class IInsteonWindowOpeners
{
public:
    virtual ~IInsteonWindowOpeners();
    virtual void runLinksDialogModal(
        CDatabaseClientBase* database, const CCString& deviceName, int controllerGroup, std::int64_t linkId)
        = 0;
    virtual void showLinksWindow(
        CDatabaseClientBase* database, const CCString& deviceName, int controllerGroup, std::int64_t linkId)
        = 0;
    virtual void showDebugWindow() = 0;
};
IInsteonWindowOpeners* SetInsteonWindowOpeners(IInsteonWindowOpeners* openers);

void RunInsteonLinksDialog(const CCString& deviceName, int controllerGroup, std::int64_t linkId);
void ShowInsteonLinksWindow(const CCString& deviceName, int controllerGroup, std::int64_t linkId);
void ShowInsteonDebugWindow();
// The forwarders find the open window without raising it (the debug window
// sends raw commands: a broadcast must never bring it in front of the user's
// work); nothing when none is open.
void InsteonLinksHandleSyncStateChange(std::uint16_t state, const CCString& deviceName);
void InsteonDebugHandleRawReadState(const CXmlContainer& data);
void InsteonDebugHandleRawWriteState(const CXmlContainer& data);

// ---- the database chooser -----------------------------------------------------------

// Runs the create-or-select database dialog; the chosen file's alias text,
// empty when nothing was chosen.
CCString RunCreateSelectDbDialog();
