#pragma once

// The INSTEON wizards: defining a new device (the interface in linking mode,
// the address typed or received, the server enrolling the device and
// reporting its type), re-syncing an existing device's links, and the prompt
// to sync the links of every device.
//
// The two wizards run application-modal through the shell's bridges
// (ui/shell/DialogBridges.h), which hand them the server's INSTEON
// broadcasts. Each edits the caller's copy of the device in place; the
// caller keeps the copy only when the run ends with Close (true).
//
// A wizard follows only its own enrollment: broadcasts reach it after Start
// and only while that sync runs (a failure state ends it), sync states only
// for the device name it started. It belongs to the connection it opened on:
// when that ends it closes, answers false and sends nothing more but the stop
// of the define wizard's linking mode, while the server still listens (a
// switched database).
//
// Main thread only.

#include "foundation/CCString.h"
#include "ui/devices/InsteonLinkingMode.h"
#include "ui/kit/WindowController.h"
#include "ui/shell/DialogBridges.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CCError;
class CDeviceWrapper;
class CXmlContainer;
class QLineEdit;
class QPushButton;
struct SAlert;

// The wizard's steps: 0 waits for Start, 1 to 4 follow the server's sync
// states, 5 is done.
inline constexpr int kInsteonWizardDoneStep = 5;

// What the two wizards share: the device, the steps and the sync states.
class CInsteonWizardController : public CWindowController, public ICancelHit, public IInsteonWizard
{
    Q_OBJECT

public:
    ~CInsteonWizardController() override;

    int currentStateIndex() const { return mCurrentStateIndex; }
    void setCurrentStateIndex(int index);
    // Start has been pressed and the sync it began has not failed.
    bool isSyncRunning() const { return mSyncRunning; }
    std::uint64_t deviceId() const { return mDeviceId; }

    virtual bool startButtonAllowed() const;
    bool cancelButtonAllowed() const { return mCurrentStateIndex < kInsteonWizardDoneStep; }
    bool closeButtonAllowed() const { return mCurrentStateIndex >= kInsteonWizardDoneStep; }

    virtual void startLinkHit() = 0;
    virtual void closeHit() = 0;
    // The close box does what the enabled one of Cancel and Close does.
    void windowShouldClose() override;

    // ---- IInsteonWizard ----------------------------------------------------------------
    bool runModal() override { return CWindowController::runModal(); }
    void releaseAll() override { CWindowController::releaseAll(); }
    // 1, 2, 4, 7, 10 set steps 1 to 5; 8 and 9 are failures (step 0 and an
    // alert); anything else, another device's state, or a state before Start
    // is ignored.
    void handleSyncStateChange(std::uint16_t state, const CCString& deviceName) override;
    // Merged into the device's properties while its sync runs.
    void handleDeviceInitialized(const CXmlContainer& data) override;

    QPushButton* startButton() const { return mStartButton; }
    QPushButton* cancelButton() const { return mCancelButton; }
    QPushButton* closeButton() const { return mCloseButton; }

protected:
    CInsteonWizardController(CDeviceWrapper& device, const CCString& title, const QString& defaultTitle);

    const KeyDependencies& DependentKeys() const override;
    void ReleaseParts() override;

    // Sends the command when the wizard's connection is still the current
    // one; failures are logged under the context.
    void _Send(const char* command, const CXmlContainer& data, const char* context);
    // The sync was started for the device under its current name.
    void _SyncStarted();
    virtual void _SyncFailed(std::uint16_t state);
    void _ShowFailureAlert(std::uint16_t state);
    // The step rows: title, and the steps at which the row turns black and
    // its check completes.
    struct SStepRow
    {
        QString title;
        int activeFrom;
        int completeFrom;
    };
    void _BuildWindow(const QString& intro, QWidget* details, const std::vector<SStepRow>& steps);

    CDeviceWrapper* mElem;
    std::uint64_t mDeviceId = 0;
    QString mWinTitle;

private:
    int mCurrentStateIndex = 0;
    bool mSyncRunning = false;
    CCString mSyncDevName;
    QPushButton* mStartButton = nullptr;
    QPushButton* mCancelButton = nullptr;
    QPushButton* mCloseButton = nullptr;
};

// The define-new-device wizard. Opening puts the interface in linking mode;
// however the wizard ends, that mode is stopped.
class DeviceDefineInsteonDialogController : public CInsteonWizardController
{
    Q_OBJECT

public:
    DeviceDefineInsteonDialogController(CDeviceWrapper& device, const CCString& title);
    ~DeviceDefineInsteonDialogController() override;

    // Byte 2, 1 and 0 of the address as two upper-case hexadecimal digits.
    QString address1() const { return _AddressByte(2); }
    QString address2() const { return _AddressByte(1); }
    QString address3() const { return _AddressByte(0); }
    void setAddress1(const QString& text) { _SetAddressByte(2, text); }
    void setAddress2(const QString& text) { _SetAddressByte(1, text); }
    void setAddress3(const QString& text) { _SetAddressByte(0, text); }
    QString staticDevAddress() const;
    QString staticDevType() const;
    QString staticDevVers() const;
    std::uint64_t origAddress() const { return mOrigAddress; }
    bool startButtonAllowed() const override;

    void startLinkHit() override;
    void cancelHit() override;
    void closeHit() override;

    // Only in step 0: the address of the device whose set button was pressed.
    void handleEnrollmentAddressReceived(std::uint64_t address) override;
    // The module's identity, taken only while the sync runs in steps 1 and 2,
    // for the address that was started, with a device class of 0 to 9;
    // anything else is logged and ignored.
    void handleEnrollmentIdRequestReply(const CXmlContainer& data) override;

    QLineEdit* addressField(int index) const { return mAddressFields[index]; }

protected:
    const KeyDependencies& DependentKeys() const override;
    void ReleaseParts() override;
    void _SyncFailed(std::uint16_t state) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString _AddressByte(int byte) const;
    void _SetAddressByte(int byte, const QString& text);
    void _AddressTextEdited(int index);
    void _StartLinkingMode();
    void _StopSync();
    void _BuildDefineWindow();

    CInsteonLinkingMode mLinking;
    std::uint64_t mOrigAddress = 0;
    std::uint64_t mStartedAddress = 0;
    QLineEdit* mAddressFields[3] = { nullptr, nullptr, nullptr };
    // The field the typing moved to by itself, until the next key; -1 none.
    int mAutoMovedTo = -1;
};

// The re-sync wizard: brings an existing device's link table in step with the
// database. Cancel answers false, so the caller keeps nothing of a sync it
// stopped.
class DeviceSyncInsteonDialogController : public CInsteonWizardController
{
    Q_OBJECT

public:
    DeviceSyncInsteonDialogController(CDeviceWrapper& device, const CCString& title);
    ~DeviceSyncInsteonDialogController() override;

    QString staticDevName() const;
    QString staticDevType() const;
    QString staticDevAddress() const;
    QString staticDevVers() const;

    void startLinkHit() override;
    void cancelHit() override;
    void closeHit() override;

private:
    void _StopSync();
};

// The prompt to sync the changed links or all links of every INSTEON device.
// Its sync buttons answer true; Close, Escape and an abort answer false.
class DeviceSyncAllInsteonDialogController : public CWindowController, public ICancelHit
{
    Q_OBJECT

public:
    enum class EVariant : int {
        kUser, // the user asked for it
        kPowerLincChanged, // the interface's links changed
        kDeviceChanged, // a device's links changed
    };
    // The PowerLinc window when powerLincChanged, else the device window when
    // deviceChanged, else the user's. The first argument is not consulted.
    static bool runDialogModalFor(bool user, bool powerLincChanged, bool deviceChanged);

    explicit DeviceSyncAllInsteonDialogController(EVariant variant);
    ~DeviceSyncAllInsteonDialogController() override;

    EVariant variant() const { return mVariant; }
    void startSyncChangesHit();
    void startSyncAllHit();
    void closeHit();
    void cancelHit() override { closeHit(); }

private:
    void _StartSync(const char* mode, bool initializeFirst);

    EVariant mVariant;
};

// Saves what a define or re-sync wizard brought back (apply writes it to the
// server, throwing when that fails). A failure is told with the server's
// text and applying it again is offered, as long as the owner window lives
// on its connection; the result stays in the owner either way. True when
// saved.
bool ApplyInsteonWizardResult(CWindowController* owner, const std::function<void()>& apply);
// Its question after the server refused the result: Apply Again or Not Now
// (what Escape answers).
SAlert ApplyAgainQuestion(const CCError& error);

// Registers the wizards with the shell's bridges while it lives.
class CInsteonWizardsInstall
{
public:
    CInsteonWizardsInstall();
    ~CInsteonWizardsInstall();
    CInsteonWizardsInstall(const CInsteonWizardsInstall&) = delete;
    CInsteonWizardsInstall& operator=(const CInsteonWizardsInstall&) = delete;

private:
    TInsteonWizardFactory mPrevious;
};
std::unique_ptr<CInsteonWizardsInstall> InstallInsteonWizards();
