/*
 * Runs the settings windows of the power-line interface and the X10 RF receiver. A shared base
 * class builds the form and keeps the edits in members that the widgets reach through bound keys,
 * so none of them is written before OK. A derived constructor calls _ReadPorts, _StartWindow and
 * _FinishWindow in that order, since each later step uses what an earlier one made. okHit checks
 * the port, collects the base's writes with those of _WriteMore and _WriteLast, and hands them to
 * a queue whose answer closes the window or shows an error. Each window also reads the other's
 * port and enabled preferences, so that OK can refuse a port already in use there.
 */
#include "ui/devices/InterfaceSettingsDialogs.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "platform/Desktop.h"
#include "platform/StringBridge.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/InterfaceOptionDialogs.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr std::uint32_t kPortRequestTimeoutSec = 20;
// ShowLLIO is a string preference: this exact text means on, okHit writes "false" for off, and any
// other value reads as off.
const char kLowLevelMarker[] = "__LowLevelOut5183__";

// Matches a part of the name, ignoring case, because the not-found text is appended to a real port
// name: "ttyS0 - port not found" is a placeholder just as "- no port selected -" is.
bool IsPlaceholder(const QString& name)
{
    return name.contains(CInterfaceSettingsDialog::kNoPortSelected, Qt::CaseInsensitive)
        || name.contains(CInterfaceSettingsDialog::kPortNotFound, Qt::CaseInsensitive);
}

// Keeps one window per name under the main window's key. An open one is brought forward with its
// edits intact, so the constructor and its server requests run only when none is found.
template <class T> T* OpenOrFind(const char* windowName)
{
    if (auto* open = FindAndShowWindowOf<T>(CCString(windowName), CCString(kMainWindowKey)))
        return open;
    auto* dialog = new T();
    // The dialog owns itself from here on; callers get a plain pointer that they must not delete.
    dialog->SetSelfOwned();
    RegisterWindowController(CCString(windowName), CCString(kMainWindowKey), dialog);
    dialog->showWindow();
    return dialog;
}

} // namespace

const QString CInterfaceSettingsDialog::kNoPortSelected = QStringLiteral("- no port selected -");
const QString CInterfaceSettingsDialog::kPortNotFound = QStringLiteral("- port not found");

// The derived class names its own port and type preferences, and the other interface's port and
// enabled preferences for the collision check in _PortPasses. The keys are defined here, before
// the derived constructor builds the widgets that bind to them.
CInterfaceSettingsDialog::CInterfaceSettingsDialog(const char* windowName, const char* portPref,
    const char* otherPortPref, const char* otherEnabledPref, const char* typePref)
    : mPortPref(portPref)
    , mOtherPortPref(otherPortPref)
    , mOtherEnabledPref(otherEnabledPref)
    , mTypePref(typePref)
{
    CreateDialogWindow(QString::fromLatin1(windowName));
    mTypeTag = static_cast<int>(CAppCore::GetPrefClient()->GetPrefInteger(CCString(typePref)));
    DefineKey(
        "typeTag", [this] { return QVariant(mTypeTag); }, [this](const QVariant& v) { setTypeTag(v.toInt()); });
    DefineKey(
        "portName", [this] { return QVariant(mPortName); }, [this](const QVariant& v) { setPortName(v.toString()); });
    DefineStoredKey("showLLIO", mShowLLIO);
    // Has no setter: the value follows the queue, so okHit must announce each change of it by
    // hand.
    DefineKey(kSavingKey, [this] { return QVariant(mQueue.IsRunning()); });
    DefineKey("usesSerialPort", [this] { return QVariant(usesSerialPort()); });
    DefineKey("hasOptions", [this] { return QVariant(hasOptions()); });
}

// Must run before _StartWindow, which puts the combo box made here into the form. The request is
// made while the window is being constructed and waits for the server up to the time limit.
void CInterfaceSettingsDialog::_ReadPorts()
{
    CXmlDict filter(CCString("Data"));
    filter["FilterList"].SetString(CCString("orvane.ignoreBluetooth"));
    const CXmlContainer ports
        = CAppCore::SendRequest("GetSerialPortList", CXmlContainer(filter), kPortRequestTimeoutSec);
    mPortPopUp = new QComboBox(window());
    mPortPopUp->setObjectName(QStringLiteral("portPopup"));
    // An answer that is not a list gives an empty pop-up instead of an error.
    FillPopUpFromXmlList(mPortPopUp, ports.IsVector() ? ports.GetVector() : CXmlVector(CCString("Data")));
    // Three cases: nothing stored shows the no-port text; a listed port shows as it is; a stored
    // port missing from the list, say "ttyS0", becomes "ttyS0 - port not found". The last is a
    // placeholder too, so okHit never writes the suffix into the preference.
    QString stored = ToQString(CAppCore::GetPrefClient()->GetPrefString(CCString(mPortPref)));
    if (stored.isEmpty())
        stored = kNoPortSelected;
    else if (IndexOfPopUpItemWithTitle(mPortPopUp, stored) < 0)
        stored = stored + QLatin1Char(' ') + kPortNotFound;
    mPortName = stored;
    mShowLLIO = CAppCore::GetPrefClient()->GetPrefString(CCString("ShowLLIO")) == CCString(kLowLevelMarker);
}

void CInterfaceSettingsDialog::setPortName(const QString& name)
{
    SetStored(mPortName, name, "portName");
}

void CInterfaceSettingsDialog::setTypeTag(int tag)
{
    // Both keys are computed from the type, so their bound controls, the port pop-up and the
    // Options button, refresh only if told. An unchanged tag sends no notice.
    if (SetStored(mTypeTag, tag, "typeTag")) {
        NotifyChanged("usesSerialPort");
        NotifyChanged("hasOptions");
    }
}

// Builds the top of the form and returns it so that the derived class can add rows before calling
// _FinishWindow. The form must stay the first item of the column, because _FinishWindow looks it
// up there.
QFormLayout* CInterfaceSettingsDialog::_StartWindow(
    const QString& title, const std::vector<std::pair<int, QString>>& types)
{
    QWidget* window = this->window();
    window->setWindowTitle(title);
    auto* column = new QVBoxLayout(window);
    auto* form = new QFormLayout();
    column->addLayout(form);
    auto* typePopUp = new QComboBox(window);
    typePopUp->setObjectName(QStringLiteral("typePopup"));
    for (const auto& [tag, name] : types)
        AddPopUpItem(typePopUp, name, tag);
    // A stored type the list lacks stays as it is.
    if (IndexOfPopUpItemWithTag(typePopUp, mTypeTag) < 0) {
        // For example, a stored 3 that is not offered appears as "Type 3". It is disabled, so it
        // can be shown and saved again but not picked anew after another choice.
        const int index = AddPopUpItem(typePopUp, QStringLiteral("Type %1").arg(mTypeTag), mTypeTag);
        SetPopUpItemEnabled(typePopUp, index, false);
    }
    Bindings().BindComboTag(typePopUp, Key("typeTag"));
    form->addRow(QStringLiteral("Interface type:"), typePopUp);
    // The port shows as chosen, a placeholder included, until the user picks another.
    QComboBox* ports = mPortPopUp;
    Bindings().BindValue(Key("portName"), [ports](const QVariant& v) {
        // Adding or selecting an item here is the program's doing; the combo box's signals are
        // held back so that nothing takes it for a user's choice.
        const QSignalBlocker quiet(ports);
        int index = IndexOfPopUpItemWithTitle(ports, v.toString());
        if (index < 0) {
            // A name the list lacks, such as a placeholder, is appended once as a disabled item;
            // the next time it is found by its title.
            ports->addItem(v.toString());
            index = ports->count() - 1;
            SetPopUpItemEnabled(ports, index, false);
        }
        ports->setCurrentIndex(index);
    });
    // activated is emitted only when the user picks an item, not when the binding above sets the
    // index, so the two do not call each other in a loop.
    connect(ports, qOverload<int>(&QComboBox::activated), this,
        [this, ports](int index) { setPortName(ports->itemText(index)); });
    Bindings().BindEnabled(ports, Key("usesSerialPort"));
    form->addRow(QStringLiteral("Serial port:"), ports);
    auto* options = new QPushButton(QStringLiteral("Options..."), window);
    options->setObjectName(QStringLiteral("optionsButton"));
    Bindings().BindEnabled(options, Key("hasOptions"));
    connect(options, &QPushButton::clicked, this, [this] { openOptions(); });
    form->addRow(QString(), options);
    return form;
}

// Adds the logging row and the buttons below whatever rows the derived class added, then connects
// the window to the connection. Call it last in the derived constructor.
void CInterfaceSettingsDialog::_FinishWindow()
{
    QWidget* window = this->window();
    // The casts are unchecked and rely on the layout of _StartWindow: a vertical column whose item
    // 0 is the form.
    auto* form = static_cast<QFormLayout*>(static_cast<QVBoxLayout*>(window->layout())->itemAt(0)->layout());
    auto* lowLevel = new QCheckBox(QStringLiteral("Log low-level interface traffic"), window);
    lowLevel->setObjectName(QStringLiteral("showLLIO"));
    Bindings().BindCheck(lowLevel, Key("showLLIO"));
    form->addRow(QString(), lowLevel);
    auto* buttons = new QHBoxLayout();
    auto* help = new QPushButton(QStringLiteral("?"), window);
    help->setAccessibleName(QStringLiteral("Help"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setDefault(true);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    static_cast<QVBoxLayout*>(window->layout())->addLayout(buttons);
    connect(help, &QPushButton::clicked, this, [this] { helpHit(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
    connect(ok, &QPushButton::clicked, this, [this] { okHit(); });
    BindToConnection();
    // The baseline for HasUnsavedEdits. This runs from the derived constructor's body, so the
    // derived _EditedState is already the one called, and the members it reads must have been
    // loaded by then.
    mOpenedState = _EditedState();
}

QString CInterfaceSettingsDialog::_EditedState() const
{
    // Type 5 on port ttyUSB0 with logging on gives "5|ttyUSB0|1". The text is only compared, never
    // parsed; a new editable field must be added to it, or changes to that field go unnoticed.
    return QStringLiteral("%1|%2|%3").arg(mTypeTag).arg(mPortName).arg(mShowLLIO);
}

// Compares with the opening state, so an edit that is changed back counts as none. A released
// window reports no edits.
bool CInterfaceSettingsDialog::HasUnsavedEdits() const
{
    return !IsReleased() && _EditedState() != mOpenedState;
}

// A type without a serial port passes whatever the port name. Otherwise a real port must be
// chosen, and it may equal the other interface's port only while that interface is disabled.
bool CInterfaceSettingsDialog::_PortPasses() const
{
    if (!usesSerialPort())
        return true;
    if (mPortName.isEmpty() || IsPlaceholder(mPortName))
        return false;
    CPrefClient* prefs = CAppCore::GetPrefClient();
    const CCString otherPort = prefs->GetPrefString(CCString(mOtherPortPref));
    const bool otherEnabled = prefs->GetPrefBool(CCString(mOtherEnabledPref));
    return !(otherEnabled && otherPort == FromQString(mPortName));
}

void CInterfaceSettingsDialog::showSerialPortErrorSheet()
{
    RunAlertForKey(CCString("ErrSerialPortCollision"), window(), [] {});
}

// Does nothing while an earlier save is running or when a field's pending edit cannot be
// committed. The port is checked before any command is built, so a refused port leaves every
// preference untouched.
void CInterfaceSettingsDialog::okHit()
{
    try {
        if (IsReleased() || mQueue.IsRunning() || !commitEditing())
            return;
        if (!_PortPasses()) {
            showSerialPortErrorSheet();
            return;
        }
        using Q = CWaitedCommandQueue;
        TCommands commands;
        commands.push_back(Q::SetPref(Q::StringPref("ShowLLIO", CCString(mShowLLIO ? kLowLevelMarker : "false"))));
        // A placeholder gets this far only when the type uses no serial port. Skipping it keeps
        // the stored port for a later switch back to a serial type.
        if (!IsPlaceholder(mPortName))
            commands.push_back(Q::SetPref(Q::StringPref(mPortPref, FromQString(mPortName))));
        _WriteMore(commands);
        commands.push_back(Q::SetPref(Q::IntegerPref(mTypePref, mTypeTag)));
        _WriteLast(commands);
        // Goes last, so that the handlers run after all the preferences above have been written.
        commands.push_back(Q::SCommand { CCString("CallPrefChangeHandlers"), CXmlContainer(kXmlString, CCString("Data")), {} });
        // Called with a null error when all went well, which closes the window; on an error the
        // window stays open with its edits, so the user can try again.
        mQueue.Start(std::move(commands), [this](const CCError* error) {
            NotifyChanged(kSavingKey);
            if (CWaitedCommandQueue::AnswerOutlivedWindow(*this, error))
                return;
            if (!error) {
                releaseAll();
                return;
            }
            // What was written stays written; OK again writes it all once more.
            RunErrorAlert(*error, CCString("The interface settings could not be saved."), window(), [] {});
        });
        // Sent after Start so that the key already reads as running; the callback sends it again
        // when the queue ends.
        NotifyChanged(kSavingKey);
    } catch (...) {
        AlertCaughtError(CCString("okHit"), CCString("The interface settings could not be saved."), window());
    }
}

void CInterfaceSettingsDialog::cancelHit()
{
    try {
        releaseAll();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
}

void CInterfaceSettingsDialog::helpHit()
{
    if (gTheApp)
        gTheApp->openUrlForPage(CCString("configure_insteon_x10_interface"));
}

// ---- the power-line interface -----------------------------------------------------------------

bool InsteonX10DialogController::openDialog(bool enableWhenClosed, bool showPortError)
{
    try {
        auto* dialog = OpenOrFind<InsteonX10DialogController>(kWindowName);
        // Set on every call, also for a window already open, so the latest caller decides whether
        // OK enables the interface.
        dialog->setShouldEnableWhenClosed(enableWhenClosed);
        if (showPortError)
            dialog->showSerialPortErrorSheet();
    } catch (...) {
        LogCurrentException(CCString("openDialog"));
    }
    // Returned after a logged failure as well, so it does not tell whether a window is showing.
    return true;
}

InsteonX10DialogController::InsteonX10DialogController()
    : CInterfaceSettingsDialog(kWindowName, "InsteonX10PortName", "X10RFPortName", "X10RFIsEnabled",
          "InsteonX10InterfaceType")
{
    // Must be loaded before _FinishWindow, which records it through _EditedState as part of the
    // opening state.
    mCoalesce = CAppCore::GetPrefClient()->GetPrefBool(CCString("X10CoalesceFunctions"));
    DefineStoredKey("x10CoalesceFunctions", mCoalesce);
    _ReadPorts();
    QFormLayout* form = _StartWindow(QStringLiteral("INSTEON/X10 Interface"),
        { { 1, QStringLiteral("X10 CM11") }, { 2, QStringLiteral("X10 Lynx") },
            { 5, QStringLiteral("PowerLinc V2 (USB)") }, { 6, QStringLiteral("PowerLinc Modem (2412/2413)") },
            { 7, QStringLiteral("X10 CM15 (USB)") } });
    auto* coalesce = new QCheckBox(QStringLiteral("Combine X10 functions sent together"), window());
    coalesce->setObjectName(QStringLiteral("x10CoalesceFunctions"));
    Bindings().BindCheck(coalesce, Key("x10CoalesceFunctions"));
    form->addRow(QString(), coalesce);
    _FinishWindow();
    // Until here setTypeTag leaves out the driver check, so setting up the controls cannot raise
    // the question. A stored type 6 is then checked once, with the window complete.
    mOpening = false;
    if (mTypeTag == 6)
        _CheckDriver();
}

void InsteonX10DialogController::setTypeTag(int tag)
{
    try {
        CInterfaceSettingsDialog::setTypeTag(tag);
        // Tests the tag that was set, not whether it changed: choosing type 6 again repeats the
        // check.
        if (tag == 6 && !mOpening)
            _CheckDriver();
    } catch (...) {
        LogCurrentException(CCString("setInsteonX10PLInterfaceTypeTag"));
    }
}

// The order of the buttons matters: _CheckDriver takes answer 0 as Get Driver, and escapeButton 1
// makes Escape mean No Thanks.
SAlert FtdiDriverQuestion()
{
    SAlert alert;
    alert.message = CCString("The 2412U or 2413U require the FTDI Virtual Comm Port driver.");
    alert.information = CCString(
        "Click the Get Driver button to go to the FTDI website and install the driver for Linux, or "
        "use a kernel that includes the ftdi_sio module.");
    alert.buttons = { CCString("Get Driver"), CCString("No Thanks") };
    alert.escapeButton = 1;
    alert.warning = false;
    return alert;
}

void InsteonX10DialogController::_CheckDriver()
{
    try {
        if (CAppCore::SendRequest("IsFtdiDriverInstalled", CXmlContainer(kXmlDict, "Data"), 20).GetBool())
            return;
        // The callback has its own try because the outer one no longer covers it once this
        // function has returned.
        GetAlertService().BeginAlertSheet(FtdiDriverQuestion(), window(), [](int answer) {
            try {
                // OpenURL opens only http and https addresses.
                if (answer == 0)
                    OpenURL(CAppCore::GetString("FTDIURL"));
            } catch (...) {
                LogCurrentException(CCString("goFTDIURL"));
            }
        });
    } catch (...) {
        LogCurrentException(CCString("setInsteonX10PLInterfaceTypeTag"));
    }
}

// Types without a case, such as 1 (CM11), open nothing. Type 7 shares its options window with the
// X10 RF receiver's dialog.
void InsteonX10DialogController::openOptions()
{
    try {
        switch (mTypeTag) {
        case 2:
            CInterfaceOptionsDialog::openDialogFor<LynxOptionsDialogController>();
            break;
        case 5:
            CInterfaceOptionsDialog::openDialogFor<PowerLincV2OptionsDialogController>();
            break;
        case 6:
            CInterfaceOptionsDialog::openDialogFor<PowerLincModemOptionsDialogController>();
            break;
        case 7:
            CInterfaceOptionsDialog::openDialogFor<X10RfOptionsDialogController>();
            break;
        default:
            break;
        }
    } catch (...) {
        LogCurrentException(CCString("doInsteonX10PLInterfaceDialog"));
    }
}

void InsteonX10DialogController::_WriteMore(TCommands& commands)
{
    commands.push_back(
        CWaitedCommandQueue::SetPref(CWaitedCommandQueue::BoolPref("X10CoalesceFunctions", mCoalesce)));
}

QString InsteonX10DialogController::_EditedState() const
{
    return CInterfaceSettingsDialog::_EditedState() + QStringLiteral("|%1").arg(mCoalesce);
}

// Runs after the port and type writes, so the interface is enabled only with its new settings in
// place. Without the flag the enabled preference is left as it is, not set to false.
void InsteonX10DialogController::_WriteLast(TCommands& commands)
{
    if (mEnableWhenClosed)
        commands.push_back(
            CWaitedCommandQueue::SetPref(CWaitedCommandQueue::BoolPref("InsteonX10IsEnabled", true)));
}

// ---- the X10 RF receiver ------------------------------------------------------------------

bool X10RFDialogController::openDialog(bool showPortError)
{
    try {
        auto* dialog = OpenOrFind<X10RFDialogController>(kWindowName);
        if (showPortError)
            dialog->showSerialPortErrorSheet();
    } catch (...) {
        LogCurrentException(CCString("openDialog"));
    }
    return true;
}

// Passes the port preferences the other way round from the power-line dialog, so each window
// checks against the other. With no writes of its own, it relies on the base for the whole save.
X10RFDialogController::X10RFDialogController()
    : CInterfaceSettingsDialog(
          kWindowName, "X10RFPortName", "InsteonX10PortName", "InsteonX10IsEnabled", "X10RFInterfaceType")
{
    _ReadPorts();
    _StartWindow(QStringLiteral("X10 RF Interface"), { { 1, QStringLiteral("W800RF32") } });
    _FinishWindow();
}

// Opens the same window whatever the type tag, unlike the power-line dialog, which chooses by
// type.
void X10RFDialogController::openOptions()
{
    try {
        CInterfaceOptionsDialog::openDialogFor<X10RfOptionsDialogController>();
    } catch (...) {
        LogCurrentException(CCString("doX10rfInterfaceDialog"));
    }
}
