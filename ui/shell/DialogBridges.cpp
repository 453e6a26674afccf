#include "ui/shell/DialogBridges.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "foundation/CommandHandler.h"
#include "foundation/Log.h"
#include "ui/devices/InsteonDebugDialog.h"
#include "ui/shell/CreateSelectDbDialog.h"
#include "ui/kit/WindowRegistry.h"

#include <utility>

namespace {

TInsteonWizardFactory& _WizardFactory()
{
    static TInsteonWizardFactory factory;
    return factory;
}

IInsteonWindowOpeners* gWindowOpeners = nullptr;

// Points the running pointer at the handle for the length of a run, and
// clears it however the run ends.
class StRunningWizard
{
public:
    StRunningWizard(CInsteonWizardHandle*& running, CInsteonWizardHandle* handle)
        : mRunning(running)
    {
        mRunning = handle;
    }
    ~StRunningWizard() { mRunning = nullptr; }
    StRunningWizard(const StRunningWizard&) = delete;
    StRunningWizard& operator=(const StRunningWizard&) = delete;

private:
    CInsteonWizardHandle*& mRunning;
};

template <class TController> TController* _OpenController(const char* windowName)
{
    return FindWindowControllerOf<TController>(CCString(windowName), CCString(kMainWindowKey));
}

} // namespace

IInsteonWizard::~IInsteonWizard() = default;
IInsteonLinksController::~IInsteonLinksController() = default;
IInsteonDebugController::~IInsteonDebugController() = default;
IInsteonWindowOpeners::~IInsteonWindowOpeners() = default;

TInsteonWizardFactory SetInsteonWizardFactory(TInsteonWizardFactory factory)
{
    std::swap(_WizardFactory(), factory);
    return factory;
}

// ---- the wizards ---------------------------------------------------------------------

CInsteonWizardHandle* CDialogInsteonDefine::sRunning = nullptr;
CInsteonWizardHandle* CDialogInsteonLinkSync::sRunning = nullptr;

CInsteonWizardHandle::~CInsteonWizardHandle()
{
    RemoveCommandHandlers(this);
    if (mController) {
        try {
            mController->releaseAll();
        } catch (...) {
            LogCurrentException(CCString("releaseAll"));
        }
        mController.reset();
    }
}

bool CInsteonWizardHandle::_RunModal(
    EInsteonWizard kind, CDeviceWrapper& device, CInsteonWizardHandle*& running)
{
    if (running)
        ThrowError(CCString(kLowLevelBadParameterError));
    std::unique_ptr<CInsteonWizardHandle> handle(new CInsteonWizardHandle());
    if (_WizardFactory())
        handle->mController.reset(_WizardFactory()(kind, device).release());
    if (!handle->mController)
        ThrowError(CCString(kUnexpectedNullError), CCString("the INSTEON wizard is not available"));
    // Declared after the handle: the pointer is cleared before the handle
    // (and with it the controller) goes, also when the run throws.
    StRunningWizard mark(running, handle.get());
    return handle->mController->runModal();
}

IInsteonWizard* CInsteonWizardHandle::_Wizard(const CInsteonWizardHandle* running)
{
    return running ? running->mController.get() : nullptr;
}

bool CDialogInsteonDefine::RunModal(CDeviceWrapper& device)
{
    return _RunModal(EInsteonWizard::kDefine, device, sRunning);
}

void CDialogInsteonDefine::HandleSyncStateChange(std::uint16_t state, const CCString& deviceName)
{
    if (IInsteonWizard* wizard = _Wizard(sRunning))
        wizard->handleSyncStateChange(state, deviceName);
}

void CDialogInsteonDefine::HandleEnrollmentAddressReceived(std::uint64_t address)
{
    if (IInsteonWizard* wizard = _Wizard(sRunning))
        wizard->handleEnrollmentAddressReceived(address);
}

void CDialogInsteonDefine::HandleEnrollmentIdRequestReply(const CXmlContainer& data)
{
    if (IInsteonWizard* wizard = _Wizard(sRunning))
        wizard->handleEnrollmentIdRequestReply(data);
}

void CDialogInsteonDefine::HandleDeviceInitialized(const CXmlContainer& data)
{
    if (IInsteonWizard* wizard = _Wizard(sRunning))
        wizard->handleDeviceInitialized(data);
}

bool CDialogInsteonLinkSync::RunModal(CDeviceWrapper& device)
{
    return _RunModal(EInsteonWizard::kLinkSync, device, sRunning);
}

void CDialogInsteonLinkSync::HandleSyncStateChange(std::uint16_t state, const CCString& deviceName)
{
    if (IInsteonWizard* wizard = _Wizard(sRunning))
        wizard->handleSyncStateChange(state, deviceName);
}

void CDialogInsteonLinkSync::HandleDeviceInitialized(const CXmlContainer& data)
{
    if (IInsteonWizard* wizard = _Wizard(sRunning))
        wizard->handleDeviceInitialized(data);
}

// ---- the link-table and debug windows ------------------------------------------------

IInsteonWindowOpeners* SetInsteonWindowOpeners(IInsteonWindowOpeners* openers)
{
    std::swap(gWindowOpeners, openers);
    return openers;
}

void RunInsteonLinksDialog(const CCString& deviceName, int controllerGroup, std::int64_t linkId)
{
    if (gWindowOpeners)
        gWindowOpeners->runLinksDialogModal(
            CAppCore::GetDatabaseClient(), deviceName, controllerGroup, linkId);
}

void ShowInsteonLinksWindow(const CCString& deviceName, int controllerGroup, std::int64_t linkId)
{
    if (gWindowOpeners)
        gWindowOpeners->showLinksWindow(CAppCore::GetDatabaseClient(), deviceName, controllerGroup, linkId);
}

void ShowInsteonDebugWindow()
{
    InsteonDebugDialogController::showDebugWindow();
}

void InsteonLinksHandleSyncStateChange(std::uint16_t state, const CCString& deviceName)
{
    if (auto* controller = _OpenController<IInsteonLinksController>(kInsteonLinksWindowName))
        controller->handleSyncStateChange(state, deviceName);
}

void InsteonDebugHandleRawReadState(const CXmlContainer& data)
{
    if (auto* controller = _OpenController<IInsteonDebugController>(kInsteonDebugWindowName))
        controller->handleInsteonRawReadState(data);
}

void InsteonDebugHandleRawWriteState(const CXmlContainer& data)
{
    if (auto* controller = _OpenController<IInsteonDebugController>(kInsteonDebugWindowName))
        controller->handleInsteonRawWriteState(data);
}

// ---- the database chooser -----------------------------------------------------------

CCString RunCreateSelectDbDialog()
{
    CCString alias;
    CreateSelectDbDialogController::runDialogModalFor(&alias);
    return alias;
}
