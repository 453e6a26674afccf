/*
 * Drives the modal windows that enroll an INSTEON device, write its links again or ask how to sync
 * all devices, and applies a wizard's result with a retry question. A shared base defines the
 * observable keys, builds the step rows and buttons, and turns the server's sync states into a
 * step index that the keys carry to the window. Start sends InsteonStartSync and progress returns
 * through handleSyncStateChange. Close and Cancel end the modal loop first and then send
 * InsteonStopSync. Commands go out only while the connection the window was bound to is current.
 */
#include "ui/devices/InsteonWizards.h"

#include "client/AppCore.h"
#include "client/AppShell.h"
#include "client/ClientMgr.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/Xml.h"
#include "model/elements/DeviceWrapper.h"
#include "platform/StringBridge.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/ModalGuard.h"
#include "ui/kit/SmallControls.h"

#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kCommandTimeoutSec = 10;
// Lies above the 24 bits an address can use, so no typed address equals it. The define wizard
// swaps it for 0 while it edits and puts it back if the address is still 0 at the end.
constexpr std::uint64_t kUndefinedAddress = 0xFFFFFFFF;
// Keeps the three bytes of an address: 0x011A2B3C becomes 0x1A2B3C.
constexpr std::uint64_t kAddressMask = 0xFFFFFF;
// "TypeFlagsInsteon": the module's engine.
constexpr std::uint64_t kInsteonFlagI2CS = 0x4000;
constexpr std::uint64_t kInsteonFlagI2 = 0x8000;
constexpr std::int64_t kLastDeviceClass = 9;

// These two states end the sync instead of moving it on, so handleSyncStateChange takes them out
// before it asks StepOfSyncState, which would answer -1.
constexpr std::uint16_t kSyncLinkingFailed = 8;
constexpr std::uint16_t kSyncNeedsExtendedMessages = 9;

// The step each sync state sets; -1: not a step.
int StepOfSyncState(std::uint16_t state)
{
    // Only five states move the window. State 3, for example, gives -1, so a wizard that reached
    // step 2 through state 2 stays there until state 4 takes it to step 3.
    switch (state) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 7:
        return 4;
    case 10:
        return kInsteonWizardDoneStep;
    default:
        return -1;
    }
}

const CXmlDict& DictOf(const CXmlContainer& data)
{
    // Lets callers look up keys without testing the container first. The result may refer into the
    // argument, so it must not outlive it.
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

CXmlDict PropertiesOf(const CXmlContainer& value)
{
    // Works on a copy, so the caller's value keeps its own name. Anything but a dictionary yields
    // an empty one under the same name.
    CXmlDict props = value.IsDict() ? value.GetDict() : CXmlDict(CCString("Properties"));
    props.SetName(CCString("Properties"));
    return props;
}

bool AddressUsable(std::uint64_t address)
{
    // Both marks for a missing address fail here: 0, used while the define wizard edits, and
    // 0xFFFFFFFF, used on the device outside it.
    return address != 0 && address != kUndefinedAddress;
}

std::string StepKey(std::size_t row, const char* what)
{
    // Rows count from 0 and keys from 1: row 0 with "Color" gives "step1Color". The result must
    // match the names listed in DependentKeys.
    return "step" + std::to_string(row + 1) + what;
}

QLabel* PlainLabel(QWidget* parent, const QString& text = QString())
{
    auto* label = new QLabel(text, parent);
    // Left to itself a QLabel guesses whether its text is rich text; a device name with angle
    // brackets must appear as it is.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* Button(QWidget* parent, const QString& title, const char* name)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so Enter in a text field would press one of
    // them. With this off, Enter presses only a button that was made the default explicitly.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// ---- what both wizards share ---------------------------------------------------------------------

CInsteonWizardController::CInsteonWizardController(
    CDeviceWrapper& device, const CCString& title, const QString& defaultTitle)
    : mElem(&device)
    , mDeviceId(device.GID())
    , mWinTitle(title.IsEmpty() ? defaultTitle : ToQString(title))
{
    // Each key is a getter over live state and stores nothing itself. After a change,
    // NotifyChanged has to name the key, or a key that lists it in DependentKeys, for the window
    // to follow.
    DefineKey("winTitle", [this] { return QVariant(mWinTitle); });
    DefineKey(
        "currentStateIndex", [this] { return QVariant(mCurrentStateIndex); },
        [this](const QVariant& value) { setCurrentStateIndex(value.toInt()); });
    DefineKey("startButtonAllowed", [this] { return QVariant(startButtonAllowed()); });
    DefineKey("cancelButtonAllowed", [this] { return QVariant(cancelButtonAllowed()); });
    DefineKey("closeButtonAllowed", [this] { return QVariant(closeButtonAllowed()); });
    // Ties the wizard to the connection in use now; IsBoundConnectionCurrent is asked about it
    // before a command is sent.
    BindToConnection();
}

CInsteonWizardController::~CInsteonWizardController() = default;

const KeyDependencies& CInsteonWizardController::DependentKeys() const
{
    // The step index decides the buttons and every row's color and mark, so one notification
    // refreshes them all. All four rows are listed because _BuildWindow defines their keys even
    // when a wizard shows fewer steps.
    static const KeyDependencies kDependencies = {
        { "currentStateIndex",
            { "startButtonAllowed", "cancelButtonAllowed", "closeButtonAllowed", "step1Color", "step2Color",
                "step3Color", "step4Color", "step1StatusImage", "step2StatusImage", "step3StatusImage",
                "step4StatusImage" } },
    };
    return kDependencies;
}

void CInsteonWizardController::ReleaseParts()
{
    // The device is borrowed, not owned. From here on the getters and the message handlers find
    // null and give empty text or return, so a late server message no longer reaches it.
    mElem = nullptr;
}

bool CInsteonWizardController::startButtonAllowed() const
{
    // Both tests are needed: after Start is pressed the index stays at 0 until the first state
    // arrives, and in that gap only the flag keeps a second press out.
    return mCurrentStateIndex <= 0 && !mSyncRunning;
}

void CInsteonWizardController::setCurrentStateIndex(int index)
{
    if (index == mCurrentStateIndex)
        return;
    // Stored before the notification, because the getters read this member while the bindings
    // refresh.
    mCurrentStateIndex = index;
    NotifyChanged("currentStateIndex");
}

void CInsteonWizardController::windowShouldClose()
{
    // The window's own close control acts as Close once that is allowed and as Cancel before. Both
    // methods test their permission again, so if neither is allowed the window stays open.
    if (closeButtonAllowed())
        closeHit();
    else
        cancelHit();
}

void CInsteonWizardController::_Send(const char* command, const CXmlContainer& data, const char* context)
{
    // A wizard that outlived its connection must not start or stop anything
    // on the server the client reached since.
    if (!IsBoundConnectionCurrent())
        return;
    try {
        // A failure is logged and goes no further, so the caller carries on. _StopSync needs that:
        // its work on the device after the send must happen even when the command fails.
        CAppCore::SendCommand(command, data, false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString(context));
    }
}

void CInsteonWizardController::_SyncStarted()
{
    mSyncRunning = true;
    // Sync states are matched by device name, so the name at the moment of the start is kept; it
    // is also the one the start command sends.
    mSyncDevName = mElem ? mElem->GetName() : CCString();
    // The running flag is no key of its own, so the key that depends on it is announced by hand.
    NotifyChanged("startButtonAllowed");
}

void CInsteonWizardController::handleSyncStateChange(std::uint16_t state, const CCString& deviceName)
{
    // Drops states that arrive before Start, after a failure, or for a sync of some other device.
    if (!mElem || !mSyncRunning || deviceName != mSyncDevName)
        return;
    if (state == kSyncLinkingFailed || state == kSyncNeedsExtendedMessages) {
        // Cleared before the notification and before _SyncFailed, as startButtonAllowed reads it.
        // Once the index is back at 0, Start can be pressed again.
        mSyncRunning = false;
        NotifyChanged("startButtonAllowed");
        _SyncFailed(state);
        return;
    }
    const int step = StepOfSyncState(state);
    if (step >= 0)
        setCurrentStateIndex(step);
}

void CInsteonWizardController::_SyncFailed(std::uint16_t state)
{
    // Goes back to the first step before the alert is raised, so the window behind it already
    // shows that a new start is possible.
    setCurrentStateIndex(0);
    _ShowFailureAlert(state);
}

void CInsteonWizardController::_ShowFailureAlert(std::uint16_t state)
{
    if (state == kSyncLinkingFailed) {
        RunAlertForKey(CCString("ErrLinkingFailed"), window(), [] {});
        return;
    }
    // handleSyncStateChange reports just two failures, so this is the extended-messages one. The
    // callback captures nothing, so it does not depend on the wizard still being there when the
    // answer comes.
    RunOkCancelAlertForKey(CCString("ErrI2CSRequiresExtendedMsgs"), window(), [](bool learnMore) {
        if (!learnMore)
            return;
        if (IAppShell* shell = GetAppShell())
            shell->OpenURL(CAppCore::GetString("I2CSFirmwareInfoURL"));
    });
}

void CInsteonWizardController::handleDeviceInitialized(const CXmlContainer& data)
{
    if (!mElem || !mSyncRunning || !data.IsDict())
        return;
    // Starts from a copy of the device's present properties, so those the server does not mention
    // are kept. The name is set after the merge, and the device receives the finished result in
    // one call.
    CXmlDict props(mElem->GetProperties());
    props.Merge(data.GetDict());
    props.SetName(CCString("Properties"));
    mElem->SetProperties(props);
}

// Needs the dialog to exist already, so a derived constructor calls CreateDialogWindow first. Each
// step has two thresholds: activeFrom turns its text black and completeFrom changes its mark. A
// row with 2 and 3 is gray at index 1, black but pending at 2, and complete at 3.
void CInsteonWizardController::_BuildWindow(
    const QString& intro, QWidget* details, const std::vector<SStepRow>& steps)
{
    QDialog* window = dialog();
    auto* column = new QVBoxLayout(window);
    QLabel* introLabel = PlainLabel(window, intro);
    introLabel->setObjectName(QStringLiteral("intro"));
    introLabel->setWordWrap(true);
    column->addWidget(introLabel);
    if (details)
        column->addWidget(details);

    CBindings& b = Bindings();
    auto* stepFrame = new QFrame(window);
    stepFrame->setObjectName(QStringLiteral("steps"));
    stepFrame->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(stepFrame);
    // Runs over four rows whatever the number of steps, because DependentKeys names the keys of
    // all four. With two steps, rows 3 and 4 get their keys from an empty step and then skip the
    // widgets.
    for (std::size_t row = 0; row < 4; ++row) {
        const bool shown = row < steps.size();
        const SStepRow step = shown ? steps[row] : SStepRow { QString(), 0, 0 };
        // The getters run long after the steps vector is gone, so each captures its own copy of
        // the row.
        DefineKey(StepKey(row, "Color"), [this, step] {
            return QVariant(
                mCurrentStateIndex >= step.activeFrom ? QColor(Qt::black) : QColor(Qt::lightGray));
        });
        DefineKey(StepKey(row, "StatusImage"), [this, step] {
            return QVariant(mCurrentStateIndex >= step.completeFrom ? QStringLiteral("OVPNG_CheckComplete")
                                                                    : QStringLiteral("OVPNG_CheckPending"));
        });
        if (!shown)
            continue;
        auto* image = new QLabel(stepFrame);
        image->setObjectName(QStringLiteral("step%1Image").arg(row + 1));
        image->setFixedSize(16, 16);
        QLabel* text = PlainLabel(stepFrame, step.title);
        text->setObjectName(QStringLiteral("step%1").arg(row + 1));
        text->setWordWrap(true);
        grid->addWidget(image, static_cast<int>(row), 0, Qt::AlignTop);
        grid->addWidget(text, static_cast<int>(row), 1);
        b.BindTextColor(text, Key(StepKey(row, "Color")));
        // The key delivers the name of an image. The picture and its accessible text are set in
        // the same call, so they change together.
        b.BindValue(Key(StepKey(row, "StatusImage")), [image, text](const QVariant& value) {
            image->setPixmap(LoadNamedImage(value.toString()));
            // The check is read out with the step.
            image->setAccessibleName(text->text()
                + (value.toString() == QLatin1String("OVPNG_CheckComplete") ? QStringLiteral(": done")
                                                                            : QStringLiteral(": pending")));
        });
    }
    grid->setColumnStretch(1, 1);
    column->addWidget(stepFrame);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    mCancelButton = Button(window, QStringLiteral("Cancel"), "cancel");
    mStartButton = Button(window, QStringLiteral("Start"), "start");
    mCloseButton = Button(window, QStringLiteral("Close"), "close");
    buttons->addStretch(1);
    buttons->addWidget(mCancelButton);
    buttons->addWidget(mStartButton);
    buttons->addWidget(mCloseButton);
    column->addLayout(buttons);
    b.BindEnabled(mStartButton, Key("startButtonAllowed"));
    b.BindEnabled(mCancelButton, Key("cancelButtonAllowed"));
    b.BindEnabled(mCloseButton, Key("closeButtonAllowed"));
    b.BindWindowTitle(window, Key("winTitle"));
    // The three handlers are virtual, so the buttons built here reach the derived wizard's own
    // start, cancel and close.
    connect(mStartButton, &QPushButton::clicked, this, [this] { startLinkHit(); });
    connect(mCancelButton, &QPushButton::clicked, this, [this] { cancelHit(); });
    connect(mCloseButton, &QPushButton::clicked, this, [this] { closeHit(); });
    window->setMinimumWidth(440);
    window->setBackgroundRole(QPalette::Window);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, ActiveWindowColor());
    window->setPalette(palette);
}

// ---- the define wizard ---------------------------------------------------------------------------

DeviceDefineInsteonDialogController::DeviceDefineInsteonDialogController(
    CDeviceWrapper& device, const CCString& title)
    : CInsteonWizardController(device, title, QStringLiteral("Define INSTEON Device"))
{
    // The fields show single bytes, so 0xFFFFFFFF would appear as a real-looking FF.FF.FF. With 0
    // the address line reads "undefined" and Start stays disabled until an address is entered or
    // learned.
    if (mElem->GetInsteonAddress() == kUndefinedAddress)
        mElem->SetInsteonAddress(0);
    // Read after the swap above, so a device without an address reports 0 as its original one.
    // startLinkHit sends this value beside the new address.
    mOrigAddress = mElem->GetInsteonAddress();

    DefineKey(
        "address1", [this] { return QVariant(address1()); },
        [this](const QVariant& value) { setAddress1(value.toString()); });
    DefineKey(
        "address2", [this] { return QVariant(address2()); },
        [this](const QVariant& value) { setAddress2(value.toString()); });
    DefineKey(
        "address3", [this] { return QVariant(address3()); },
        [this](const QVariant& value) { setAddress3(value.toString()); });
    DefineKey("staticDevAddress", [this] { return QVariant(staticDevAddress()); });
    DefineKey("staticDevType", [this] { return QVariant(staticDevType()); });
    DefineKey("staticDevVers", [this] { return QVariant(staticDevVers()); });
    DefineKey("startAddressEntryAllowed", [this] { return QVariant(currentStateIndex() <= 0); });
    // The order matters: the bindings made while the window is built look up the keys defined
    // above, and linking mode comes last so that a learned address finds its fields in place.
    _BuildDefineWindow();
    _StartLinkingMode();
}

DeviceDefineInsteonDialogController::~DeviceDefineInsteonDialogController() = default;

// Replaces the base's table instead of extending it, so the entry for currentStateIndex repeats
// the base's list and adds startAddressEntryAllowed. A dependency added to the base has to be
// added here too.
const KeyDependencies& DeviceDefineInsteonDialogController::DependentKeys() const
{
    // The address fields also close once the enrollment runs.
    static const KeyDependencies kDependencies = {
        { "address1", { "startButtonAllowed", "staticDevAddress" } },
        { "address2", { "startButtonAllowed", "staticDevAddress" } },
        { "address3", { "startButtonAllowed", "staticDevAddress" } },
        { "currentStateIndex",
            { "startAddressEntryAllowed", "startButtonAllowed", "cancelButtonAllowed", "closeButtonAllowed",
                "step1Color", "step2Color", "step3Color", "step4Color", "step1StatusImage",
                "step2StatusImage", "step3StatusImage", "step4StatusImage" } },
    };
    return kDependencies;
}

QString DeviceDefineInsteonDialogController::_AddressByte(int byte) const
{
    if (!mElem)
        return QString();
    // Bytes count from the low end: for 0x1A2B3C, byte 2 gives 1A and byte 0 gives 3C. The shift
    // binds tighter than the mask, so the mask cuts the shifted value.
    return ToQString(CCString::HexByte(mElem->GetInsteonAddress() >> (8 * byte) & 0xFF));
}

void DeviceDefineInsteonDialogController::_SetAddressByte(int byte, const QString& text)
{
    if (!mElem)
        return;
    bool parsed = false;
    // Text that is no hex number, an empty field included, leaves parsed false, and the byte is
    // then written as 0.
    const unsigned value = text.left(2).toUInt(&parsed, 16);
    const std::uint64_t shift = 8 * static_cast<std::uint64_t>(byte);
    std::uint64_t address = mElem->GetInsteonAddress() & kAddressMask;
    // Clears the byte's eight bits and puts the new ones in. Setting byte 1 of 0x1A2B3C to FF goes
    // through 0x1A003C to 0x1AFF3C; the other two bytes stay.
    address = (address & ~(std::uint64_t(0xFF) << shift)) | (std::uint64_t(parsed ? value : 0) << shift);
    mElem->SetInsteonAddress(address);
    NotifyChanged(std::vector<std::string> { "address1", "address2", "address3" });
}

QString DeviceDefineInsteonDialogController::staticDevAddress() const
{
    if (!mElem)
        return QString();
    const std::uint64_t address = mElem->GetInsteonAddress();
    return address == 0 ? QStringLiteral("undefined") : ToQString(CCString::FromInsteonAddress(address));
}

QString DeviceDefineInsteonDialogController::staticDevType() const
{
    return mElem ? ToQString(mElem->GetTypeName()) : QString();
}

QString DeviceDefineInsteonDialogController::staticDevVers() const
{
    if (!mElem)
        return QString();
    // A version of 0 counts as not known yet, and then no engine is named either.
    const std::uint8_t version = mElem->GetVersionByte();
    if (version == 0)
        return QStringLiteral("undefined");
    const std::uint64_t flags = mElem->GetTypeFlagsInsteon();
    // The i2CS bit is tested first, so flags with both bits, 0xC000, read as i2CS. With neither
    // bit set the engine is given as i1.
    const char* engine = (flags & kInsteonFlagI2CS) ? " (i2CS engine)"
        : (flags & kInsteonFlagI2)                  ? " (i2 engine)"
                                                    : " (i1 engine)";
    return ToQString(CCString::HexByte(version)) + QString::fromLatin1(engine);
}

bool DeviceDefineInsteonDialogController::startButtonAllowed() const
{
    // Adds a usable address to the base's rule, which is why each address key lists
    // startButtonAllowed among its dependents.
    return CInsteonWizardController::startButtonAllowed() && mElem
        && AddressUsable(mElem->GetInsteonAddress());
}

void DeviceDefineInsteonDialogController::_StartLinkingMode()
{
    // Nothing is started on a server the client reached after the wizard's.
    if (!IsBoundConnectionCurrent())
        return;
    CXmlDict data(CCString("Data"));
    data["Type"].SetLong(1);
    // mLinking keeps track of the mode started here, and ReleaseParts ends it through the same
    // object. _SyncFailed comes back to this method to start it again.
    mLinking.Start("InsteonStartLinkingMode", CXmlContainer(data), "SendingStartLinkingMode");
}

void DeviceDefineInsteonDialogController::handleEnrollmentAddressReceived(std::uint64_t address)
{
    // Only while the wizard still waits for its address: once Start is
    // pressed the address is the one being enrolled.
    if (!mElem || currentStateIndex() != 0 || isSyncRunning())
        return;
    // Takes the place of whatever the fields held, cut to 24 bits, and the fields are then
    // refreshed from the device.
    mElem->SetInsteonAddress(address & kAddressMask);
    NotifyChanged(std::vector<std::string> { "address1", "address2", "address3" });
}

void DeviceDefineInsteonDialogController::handleEnrollmentIdRequestReply(const CXmlContainer& data)
{
    if (!mElem)
        return;
    const int step = currentStateIndex();
    // The identity belongs between linking and initialising; later it would
    // replace the properties the initialisation delivered.
    if (!isSyncRunning() || step < 1 || step > 2) {
        LogErrorF(
            "InsteonEnrollmentIdRequestReply ignored: no enrollment is reading the device's ID (step %d)",
            step);
        return;
    }
    const CXmlDict& dict = DictOf(data);
    const std::uint64_t address = dict.GetULong(CCString("Address"));
    // Another device may answer while this one is being enrolled. mStartedAddress was taken when
    // Start was pressed, so a foreign reply cannot overwrite this device's identity.
    if (address != mStartedAddress) {
        LogErrorF("InsteonEnrollmentIdRequestReply ignored: it is for %s, not the device being enrolled",
            CCString::FromInsteonAddress(address).GetCString());
        return;
    }
    const CXmlContainer& classValue = dict.Get("DeviceClass");
    const std::int64_t classCode = classValue.GetLong();
    // Checks presence and type beside the range, so a missing or non-numeric class is not taken
    // for class 0. Values 0 and 9 pass, -1 and 10 do not. All checks come before the first setter,
    // so a refused reply leaves the device as it was.
    if (!dict.HasKey("DeviceClass") || !classValue.IsLong() || classCode < 0
        || classCode > kLastDeviceClass) {
        LogErrorF("InsteonEnrollmentIdRequestReply ignored: device class \"%s\" is not one of 0 to 9",
            classValue.GetValue().GetCString());
        return;
    }

    mElem->SetInsteonAddress(address);
    NotifyChanged(std::vector<std::string> { "address1", "address2", "address3" });

    mElem->SetClass(static_cast<std::int32_t>(classCode));
    mElem->SetTypeIdInsteon(dict.GetULong(CCString("TypeID")));
    mElem->SetTypeName(dict.GetValue(CCString("TypeName")));
    mElem->SetTypeFlags2(dict.GetULong(CCString("DeviceTypeFlags")), true);
    CInsteonTypeInfo info;
    info.flags = dict.GetULong(CCString("InsteonTypeFlags"));
    info.linksDbFormat = dict.GetUShort(CCString("LinksDbFormat"));
    info.numControlGroups = dict.GetUShort(CCString("NumControlGroups"));
    info.numRespondGroups = dict.GetUShort(CCString("NumRespondGroups"));
    mElem->SetInsteonTypeInfo(info);
    // Replaces the properties as a whole, whereas handleDeviceInitialized merges into them. This
    // reply therefore has to come first.
    mElem->SetProperties(PropertiesOf(dict.Get("Properties")));
    mElem->RefreshStates();
    NotifyChanged("staticDevType");

    // Only the low byte is kept, so 0x145 would be stored as 0x45.
    mElem->SetVersionByte(static_cast<std::uint8_t>(dict.GetULong(CCString("Firmware")) & 0xFF));
    NotifyChanged("staticDevVers");
}

void DeviceDefineInsteonDialogController::startLinkHit()
{
    // Comes before the test so that digits still being typed count, both for whether Start is
    // allowed and for the address that is sent.
    commitEditing();
    if (!mElem || !startButtonAllowed())
        return;
    // The address and the running flag are set before the command goes out, so a reply that comes
    // quickly is already recognized as belonging to this enrollment.
    mStartedAddress = mElem->GetInsteonAddress();
    _SyncStarted();
    CXmlDict data(CCString("Data"));
    data["SyncMode"].SetString(CCString("DefineNew"));
    data["BroadcastProgress"].SetBool(true);
    data["InsteonLinkDevName"].SetString(mElem->GetName());
    data["InsteonLinkAddress"].SetULong(mStartedAddress);
    data["InsteonOrigAddress"].SetULong(mOrigAddress);
    _Send("InsteonStartSync", CXmlContainer(data), "startLinkHit");
}

void DeviceDefineInsteonDialogController::_SyncFailed(std::uint16_t state)
{
    // Unlike the base, this starts linking mode again, so the user can press the set button once
    // more. The index goes to 0 first, because handleEnrollmentAddressReceived accepts an address
    // only there.
    setCurrentStateIndex(0);
    _StartLinkingMode();
    _ShowFailureAlert(state);
}

void DeviceDefineInsteonDialogController::closeHit()
{
    commitEditing();
    if (!closeButtonAllowed())
        return;
    // stopModal ends the dialog as completed, where cancelHit uses abortModal. Either way the
    // modal loop is told to end before the stop command is sent.
    stopModal();
    _StopSync();
}

void DeviceDefineInsteonDialogController::cancelHit()
{
    // Pending text is committed on this way out too, so _StopSync decides about the address by
    // what the fields last held.
    commitEditing();
    if (!cancelButtonAllowed())
        return;
    abortModal();
    _StopSync();
}

void DeviceDefineInsteonDialogController::_StopSync()
{
    // Sent on both ways out, whether or not a sync was ever started from this window.
    _Send(
        "InsteonStopSync", CXmlContainer(kXmlString, CCString("Data"), CCString("Interactive")), "_stopSync");
    if (!mElem)
        return;
    // Undoes the constructor's swap: a device that still has no address goes back to 0xFFFFFFFF,
    // the mark used outside the wizard.
    if (mElem->GetInsteonAddress() == 0)
        mElem->SetInsteonAddress(kUndefinedAddress);
    mElem->UpdateClassTypeFlags();
}

void DeviceDefineInsteonDialogController::ReleaseParts()
{
    // _StopSync ends only the sync, so the linking mode is ended here, before the base lets go of
    // the device.
    mLinking.End();
    CInsteonWizardController::ReleaseParts();
}

void DeviceDefineInsteonDialogController::_AddressTextEdited(int index)
{
    QLineEdit* field = mAddressFields[index];
    const QString upper = field->text().toUpper();
    if (upper != field->text()) {
        // setText moves the cursor to the end, so its place is saved and restored. It does not
        // emit textEdited, so this method is not entered again.
        const int at = field->cursorPosition();
        field->setText(upper);
        field->setCursorPosition(at);
    }
    // Two digits complete a field. Focus moves from field 0 to 1 and from 1 to 2; the last field
    // keeps it, as there is none to follow.
    if (upper.size() >= 2 && index < 2) {
        mAddressFields[index + 1]->setFocus(Qt::TabFocusReason);
        // A Tab typed out of habit right after this move stays here.
        mAutoMovedTo = index + 1;
    }
}

bool DeviceDefineInsteonDialogController::eventFilter(QObject* watched, QEvent* event)
{
    // A field always holds two digits: entering it selects them, so typing
    // replaces them.
    if (event->type() == QEvent::FocusIn)
        for (QLineEdit* field : mAddressFields)
            if (field == watched)
                QTimer::singleShot(0, field, [field] { field->selectAll(); });
    if (event->type() == QEvent::KeyPress && mAutoMovedTo >= 0) {
        // Copied before the reset, as the test below still needs the index.
        const int movedTo = mAutoMovedTo;
        mAutoMovedTo = -1; // only the very next key
        const auto* key = static_cast<QKeyEvent*>(event);
        // After "1A" is typed in field 0 the focus is in field 1 and the mark is 1, so a plain Tab
        // is swallowed there instead of skipping on to field 2. A different key, or Tab with Ctrl,
        // passes through, and the mark is gone in either case.
        if (watched == mAddressFields[movedTo] && key->key() == Qt::Key_Tab
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
            return true;
    }
    // A click shows where the user wants to be, so a Tab after it is meant and has to move the
    // focus.
    if (event->type() == QEvent::MouseButtonPress)
        mAutoMovedTo = -1;
    return CInsteonWizardController::eventFilter(watched, event);
}

void DeviceDefineInsteonDialogController::_BuildDefineWindow()
{
    QDialog* window = CreateDialogWindow(QStringLiteral("DeviceDefineInsteonDialog"));
    CBindings& b = Bindings();
    auto* details = new QWidget(window);
    auto* form = new QFormLayout(details);
    form->setContentsMargins(0, 0, 0, 0);
    auto* addressRow = new QHBoxLayout();
    static const char* const kNames[] = { "address1", "address2", "address3" };
    static const char* const kAccessible[]
        = { "Address, high byte", "Address, middle byte", "Address, low byte" };
    for (int index = 0; index < 3; ++index) {
        auto* field = new QLineEdit(details);
        field->setObjectName(QString::fromLatin1(kNames[index]));
        field->setAccessibleName(QString::fromLatin1(kAccessible[index]));
        field->setMaxLength(2);
        field->setFixedWidth(40);
        field->setAlignment(Qt::AlignCenter);
        mAddressFields[index] = field;
        b.BindText(field, Key(kNames[index]), new HexNumFormatter(field));
        b.BindEnabled(field, Key("startAddressEntryAllowed"));
        // textEdited comes only from the user's typing, not from text set by the program, so an
        // address learned by the interface fills the fields without moving the focus.
        connect(field, &QLineEdit::textEdited, this, [this, index] { _AddressTextEdited(index); });
        // Routes the field's focus, key and mouse events through eventFilter, which selects the
        // digits and handles the Tab after an automatic move.
        field->installEventFilter(this);
        if (index > 0)
            addressRow->addWidget(PlainLabel(details, QStringLiteral(".")));
        addressRow->addWidget(field);
    }
    addressRow->addStretch(1);
    auto* addressLabel = PlainLabel(details, QStringLiteral("Address:"));
    // QFormLayout sets a buddy only when it creates the label itself, so here the label is tied to
    // the first field by hand.
    addressLabel->setBuddy(mAddressFields[0]);
    form->addRow(addressLabel, addressRow);
    // The key serves twice, as the widget's object name and as the name of the bound value, so it
    // must be one that the constructor defined.
    const auto info = [&](const QString& title, const char* key) {
        QLabel* value = PlainLabel(details);
        value->setObjectName(QString::fromLatin1(key));
        value->setAccessibleName(title);
        b.BindText(value, Key(key));
        form->addRow(title + QLatin1Char(':'), value);
    };
    info(QStringLiteral("Device address"), "staticDevAddress");
    info(QStringLiteral("Type"), "staticDevType");
    info(QStringLiteral("Firmware"), "staticDevVers");

    // The thresholds form a chain: each row completes at the index where the next becomes active.
    // At index 3 the first two rows are complete, the third is black and pending, and the fourth
    // is still gray.
    _BuildWindow(QStringLiteral("Type the address printed on the INSTEON device, or press and hold its set "
                                "button until it beeps so that the interface learns it. Then choose Start."),
        details,
        { { QStringLiteral("Link the device to the interface."), 0, 2 },
            { QStringLiteral("Read the device's type and firmware."), 2, 3 },
            { QStringLiteral("Initialize the device."), 3, 4 },
            { QStringLiteral("Write the device's links."), 4, 5 } });
}

// ---- the re-sync wizard --------------------------------------------------------------------------

DeviceSyncInsteonDialogController::DeviceSyncInsteonDialogController(
    CDeviceWrapper& device, const CCString& title)
    : CInsteonWizardController(device, title, QStringLiteral("Sync INSTEON Device"))
{
    // Defined before the window is built, since the loop below binds labels to these keys.
    DefineKey("staticDevName", [this] { return QVariant(staticDevName()); });
    DefineKey("staticDevType", [this] { return QVariant(staticDevType()); });
    DefineKey("staticDevAddress", [this] { return QVariant(staticDevAddress()); });
    DefineKey("staticDevVers", [this] { return QVariant(staticDevVers()); });
    QDialog* window = CreateDialogWindow(QStringLiteral("DeviceSyncInsteonDialog"));
    auto* details = new QWidget(window);
    auto* form = new QFormLayout(details);
    form->setContentsMargins(0, 0, 0, 0);
    for (const auto& [title, key] :
        { std::pair<QString, const char*> { QStringLiteral("Device"), "staticDevName" },
            { QStringLiteral("Type"), "staticDevType" }, { QStringLiteral("Address"), "staticDevAddress" },
            { QStringLiteral("Firmware"), "staticDevVers" } }) {
        QLabel* value = PlainLabel(details);
        value->setObjectName(QString::fromLatin1(key));
        value->setAccessibleName(title);
        Bindings().BindText(value, Key(key));
        form->addRow(title + QLatin1Char(':'), value);
    }
    // The first row becomes active at 2, so at step 1 both are gray. State 2 turns the first
    // black, state 4 (step 3) completes it, and state 7 (step 4) turns the second black. It stays
    // pending until index 5.
    _BuildWindow(QStringLiteral("Choose Start to write the links the database expects into the device. "
                                "The device must be powered and within reach of the interface."),
        details,
        { { QStringLiteral("Initialize the device."), 2, 3 },
            { QStringLiteral("Write the device's links."), 4, 5 } });
}

DeviceSyncInsteonDialogController::~DeviceSyncInsteonDialogController() = default;

QString DeviceSyncInsteonDialogController::staticDevName() const
{
    return mElem ? ToQString(mElem->GetName()) : QString();
}

QString DeviceSyncInsteonDialogController::staticDevType() const
{
    return mElem ? ToQString(mElem->GetTypeName()) : QString();
}

QString DeviceSyncInsteonDialogController::staticDevAddress() const
{
    return mElem ? ToQString(CCString::FromInsteonAddress(mElem->GetInsteonAddress())) : QString();
}

QString DeviceSyncInsteonDialogController::staticDevVers() const
{
    if (!mElem)
        return QString();
    const std::uint8_t version = mElem->GetVersionByte();
    // Gives the firmware byte alone, without the engine that the define wizard adds.
    return version == 0 ? QStringLiteral("undefined") : ToQString(CCString::HexByte(version));
}

void DeviceSyncInsteonDialogController::startLinkHit()
{
    commitEditing();
    if (!mElem || !startButtonAllowed())
        return;
    _SyncStarted();
    // Sends what is already known of the device: type, firmware, link format and group counts. The
    // define wizard sends only the name and addresses, and learns the rest from the server's
    // reply.
    const CInsteonTypeInfo& info = mElem->GetInsteonTypeInfo();
    CXmlDict data(CCString("Data"));
    data["SyncMode"].SetString(CCString("ReSync"));
    data["BroadcastProgress"].SetBool(true);
    data["InsteonLinkDevName"].SetString(mElem->GetName());
    data["InsteonLinkAddress"].SetULong(mElem->GetInsteonAddress());
    data["InsteonTypeID"].SetULong(mElem->GetTypeIdInsteon());
    data["InsteonFirmware"].SetULong(mElem->GetVersionByte());
    data["InsteonTypeFlags"].SetULong(info.flags);
    data["LinksDbFormat"].SetUShort(static_cast<std::uint16_t>(info.linksDbFormat));
    data["NumControlGroups"].SetUShort(info.numControlGroups);
    data["NumRespondGroups"].SetUShort(info.numRespondGroups);
    // Add is given no key, so the dictionary has to bring its own name; PropertiesOf makes sure
    // that it is "Properties".
    data.Add(PropertiesOf(CXmlContainer(mElem->GetProperties())));
    _Send("InsteonStartSync", CXmlContainer(data), "startLinkHit");
}

void DeviceSyncInsteonDialogController::closeHit()
{
    commitEditing();
    if (!closeButtonAllowed())
        return;
    // Ends the dialog as completed before the stop command goes out, in the same order as the
    // define wizard.
    stopModal();
    _StopSync();
}

void DeviceSyncInsteonDialogController::cancelHit()
{
    // A stopped sync is not a finished one: the caller keeps nothing.
    commitEditing();
    if (!cancelButtonAllowed())
        return;
    abortModal();
    _StopSync();
}

void DeviceSyncInsteonDialogController::_StopSync()
{
    _Send(
        "InsteonStopSync", CXmlContainer(kXmlString, CCString("Data"), CCString("Interactive")), "closeHit");
    // This window does not edit the address, so there is none to restore. The call follows even if
    // the stop command failed or was not sent.
    if (mElem)
        mElem->UpdateClassTypeFlags();
}

// ---- the sync-all prompt -------------------------------------------------------------------------

bool DeviceSyncAllInsteonDialogController::runDialogModalFor(bool, bool powerLincChanged, bool deviceChanged)
{
    // A changed interface takes precedence: with both flags set the prompt is the one for
    // kPowerLincChanged. With neither it is the user's own request. The first parameter has no
    // influence.
    const EVariant variant = powerLincChanged ? EVariant::kPowerLincChanged
        : deviceChanged                       ? EVariant::kDeviceChanged
                                              : EVariant::kUser;
    DeviceSyncAllInsteonDialogController controller(variant);
    // True means that one of the two sync buttons ended the prompt. It does not tell that the
    // server accepted the command, as _StartSync closes the prompt before it sends.
    const bool started = controller.runModal();
    controller.releaseAll();
    return started;
}

DeviceSyncAllInsteonDialogController::DeviceSyncAllInsteonDialogController(EVariant variant)
    : mVariant(variant)
{
    QString message;
    QString information;
    // The user's own request keeps this name; the two alert variants replace it along with their
    // texts.
    const char* name = "userWindow";
    switch (variant) {
    case EVariant::kPowerLincChanged:
        name = "powerLincChangedWindow";
        message = ToQString(CAppCore::GetString("AlertPowerLincChanged"));
        information = ToQString(CAppCore::GetString("AlertPowerLincChanged_sub"));
        break;
    case EVariant::kDeviceChanged:
        name = "deviceChangedWindow";
        message = ToQString(CAppCore::GetString("AlertDeviceChanged"));
        information = ToQString(CAppCore::GetString("AlertDeviceChanged_sub"));
        break;
    case EVariant::kUser:
        message = QStringLiteral("Sync the links of every INSTEON device?");
        information = QStringLiteral("Syncing only the changed links writes what was edited since the last "
                                     "sync. Syncing all links first reads every device and then writes its "
                                     "whole link table, which takes much longer.");
        break;
    }
    QDialog* window = CreateDialogWindow(QString::fromLatin1(name));
    window->setWindowTitle(QStringLiteral("Sync INSTEON Links"));
    auto* column = new QVBoxLayout(window);
    QLabel* messageLabel = PlainLabel(window, message);
    messageLabel->setObjectName(QStringLiteral("message"));
    messageLabel->setWordWrap(true);
    QFont bold = messageLabel->font();
    bold.setBold(true);
    messageLabel->setFont(bold);
    QLabel* informationLabel = PlainLabel(window, information);
    informationLabel->setObjectName(QStringLiteral("information"));
    informationLabel->setWordWrap(true);
    column->addWidget(messageLabel);
    column->addWidget(informationLabel);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout();
    QPushButton* close = Button(window, QStringLiteral("Close"), "close");
    QPushButton* changes = Button(window, QStringLiteral("Sync Changed Links"), "syncChanges");
    QPushButton* all = Button(window, QStringLiteral("Sync All Links"), "syncAll");
    // Enter picks the sync of changed links, the shorter of the two. The other buttons are not
    // auto-default, so this holds wherever the focus is.
    changes->setDefault(true);
    buttons->addWidget(close);
    buttons->addStretch(1);
    buttons->addWidget(all);
    buttons->addWidget(changes);
    column->addLayout(buttons);
    window->setMinimumWidth(420);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, ActiveWindowColor());
    window->setPalette(palette);
    connect(close, &QPushButton::clicked, this, [this] { closeHit(); });
    connect(changes, &QPushButton::clicked, this, [this] { startSyncChangesHit(); });
    connect(all, &QPushButton::clicked, this, [this] { startSyncAllHit(); });
    BindToConnection();
}

DeviceSyncAllInsteonDialogController::~DeviceSyncAllInsteonDialogController() = default;

void DeviceSyncAllInsteonDialogController::_StartSync(const char* mode, bool initializeFirst)
{
    commitEditing();
    // The prompt ends first, so it closes even when the connection has changed and nothing is
    // sent.
    stopModal();
    if (!IsBoundConnectionCurrent())
        return;
    CXmlDict data(CCString("Data"));
    data["SyncMode"].SetString(CCString(mode));
    // True for all links and false for changed ones. The same flag picks the name under which a
    // failure is logged below.
    data["InitializeDeviceFirst"].SetBool(initializeFirst);
    try {
        CAppCore::SendCommand("InsteonStartSync", CXmlContainer(data), false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString(initializeFirst ? "startSyncAllHit" : "startSyncChangesHit"));
    }
}

void DeviceSyncAllInsteonDialogController::startSyncChangesHit()
{
    _StartSync("SyncChanges", false);
}

void DeviceSyncAllInsteonDialogController::startSyncAllHit()
{
    _StartSync("SyncAll", true);
}

void DeviceSyncAllInsteonDialogController::closeHit()
{
    // Nothing was started: the prompt was declined.
    commitEditing();
    abortModal();
}

// ---- registration --------------------------------------------------------------------------------

CInsteonWizardsInstall::CInsteonWizardsInstall()
{
    // Keeps the factory that was set before, for the destructor to put back. Overlapping installs
    // therefore have to be undone in reverse order.
    mPrevious = SetInsteonWizardFactory(
        [](EInsteonWizard kind, CDeviceWrapper& device) -> std::unique_ptr<IInsteonWizard> {
            // Every kind other than kDefine gets the sync wizard. The empty title makes each
            // constructor use its default one.
            if (kind == EInsteonWizard::kDefine)
                return std::make_unique<DeviceDefineInsteonDialogController>(device, CCString());
            return std::make_unique<DeviceSyncInsteonDialogController>(device, CCString());
        });
}

CInsteonWizardsInstall::~CInsteonWizardsInstall()
{
    SetInsteonWizardFactory(std::move(mPrevious));
}

std::unique_ptr<CInsteonWizardsInstall> InstallInsteonWizards()
{
    // The wizards stay registered only as long as the returned object lives, so the caller has to
    // hold on to it.
    return std::make_unique<CInsteonWizardsInstall>();
}

SAlert ApplyAgainQuestion(const CCError& error)
{
    SAlert alert;
    alert.message = CCString("The device's new settings could not be saved.");
    // An error without a message is described by its kind, so the alert still names a cause.
    const CCString text = error.GetMessage().IsEmpty() ? error.GetKind() : error.GetMessage();
    alert.information = text + CCString(" The device itself has them; apply them again to save them.");
    // The order fixes the answers: 0 is Apply Again, which ApplyInsteonWizardResult tests for, and
    // 1 is Not Now.
    alert.buttons = { CCString("Apply Again"), CCString("Not Now") };
    // Escape and the close button leave the result unsaved: against a server
    // that keeps refusing, each would write again.
    alert.escapeButton = 1;
    return alert;
}

// Repeats apply until it succeeds, the user declines, or a retry makes no sense. True is returned
// only when apply came back without throwing. Since apply may run several times, it has to bear
// being repeated after a save that failed.
bool ApplyInsteonWizardResult(CWindowController* owner, const std::function<void()>& apply)
{
    for (;;) {
        // Made anew for each attempt, and apply runs only if the guard still finds the owner
        // alive.
        CModalGuard guard(owner);
        if (!guard.Alive())
            return false;
        try {
            apply();
            return true;
        } catch (const CCError& error) {
            LogCurrentException(CCString("ApplyInsteonWizardResult"));
            // Tested before any alert, so that a client shutting down is not held up by a
            // question.
            if (error.GetKind() == CCString(kShuttingDownError))
                return false;
            // Cut off by the lost connection: the save may have reached the
            // server, and the connection-status window tells the loss.
            if (CClientMgr::IsConnectionLost(error)) {
                RunErrorAlert(error, CCString("The device's new settings could not be saved."));
                return false;
            }
            // The save ran the event loop: the window may have gone meanwhile.
            if (!guard.Alive())
                return false;
            // Any answer but 0 ends the attempts. Answer 0 goes round the loop again, provided the
            // owner is still there.
            const int answer = GetAlertService().RunAlert(ApplyAgainQuestion(error));
            // The question ran the event loop: the window may be gone.
            if (answer != 0 || !guard.Alive())
                return false;
        } catch (...) {
            // Only a CCError leads to the question. Anything else that apply throws is logged and
            // ends the attempts at once.
            LogCurrentException(CCString("ApplyInsteonWizardResult"));
            return false;
        }
    }
}
