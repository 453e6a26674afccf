/*
 * Builds the option windows of the PowerLinc, Lynx and X10 RF interfaces and saves their edits as
 * server preferences. Each constructor loads its fields through _ReadDict, calls _StartWindow,
 * adds its rows and buttons, and ends with _FinishWindow, which also records the state that
 * HasUnsavedEdits compares against. OK reads the preference dictionary again, lets the window
 * overlay its own keys through _WriteInto, and hands the writes to mQueue; it closes the window
 * only when the queue reports no error. The maintenance buttons bypass this path and send their
 * command directly, after a question where one is given.
 */
#include "ui/devices/InterfaceOptionDialogs.h"

#include "client/AppCore.h"
#include "client/AppShell.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "model/elements/X10Codes.h"
#include "platform/StringBridge.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ModalGuard.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Applies to the commands a button sends directly; the writes of OK go through mQueue and do not
// use it.
constexpr std::uint32_t kCommandTimeoutSec = 10;

// A missing or malformed entry reads as empty: the dialog still opens.
CXmlDict SubDict(const CXmlDict& dict, const char* key)
{
    // Anything that is not a dictionary is replaced by an empty one that carries the key as its
    // name, so a caller can fill it and add it back under that key.
    const CXmlContainer& value = dict.Get(key);
    return value.IsDict() ? value.GetDict() : CXmlDict(CCString(key));
}

// The writers rely on this producing an entry when the key is absent: _EditedState hands them an
// empty dictionary, and a server that never stored the options yields one too.
CXmlContainer& Entry(CXmlDict& dict, const char* key)
{
    return dict[CCString(key)];
}

} // namespace

// ---- the common part ------------------------------------------------------------------------

CInterfaceOptionsDialog::CInterfaceOptionsDialog(const char* windowName, const char* prefKey)
    : mWindowName(windowName)
    , mPrefKey(prefKey)
{
}

// Shows the window already registered under this name for the main window, or makes one. Looking
// first keeps a second request from building a rival window with its own copy of the same options.
// A failure, including one thrown by the dialog's constructor, is logged and not passed to the
// caller.
void CInterfaceOptionsDialog::_Open(
    const CCString& windowName, const std::function<CInterfaceOptionsDialog*()>& make)
{
    try {
        if (FindAndShowWindow(windowName, CCString(kMainWindowKey)))
            return;
        CInterfaceOptionsDialog* dialog = make();
        // Nothing here keeps the pointer once the window is shown, so the dialog has to manage its
        // own lifetime.
        dialog->SetSelfOwned();
        RegisterWindowController(windowName, CCString(kMainWindowKey), dialog);
        dialog->showWindow();
    } catch (...) {
        LogCurrentException(CCString("openDialogFor"));
    }
}

// Fetches the whole preference, not just the keys a window shows, so that okHit can write it back
// without losing the others. A value that is absent or not a dictionary becomes an empty
// dictionary.
CXmlDict CInterfaceOptionsDialog::_ReadDict() const
{
    const CXmlContainer value = CAppCore::GetPrefClient()->GetPref(mPrefKey);
    CXmlDict dict = value.IsDict() ? value.GetDict() : CXmlDict(mPrefKey);
    // SetPref is later given nothing but the dictionary, so its name is what says which preference
    // is written.
    dict.SetName(mPrefKey);
    return dict;
}

// Must run before any _AddCheck or _AddButton: it creates the window they parent their widgets to
// and the mCommands layout the buttons go into. Returns the form for the option rows.
QFormLayout* CInterfaceOptionsDialog::_StartWindow(const QString& title)
{
    QDialog* window = CreateDialogWindow(ToQString(mWindowName));
    window->setWindowTitle(title);
    mColumn = new QVBoxLayout(window);
    auto* form = new QFormLayout();
    mColumn->addLayout(form);
    // Created without a parent because it is not yet known whether the window has maintenance
    // buttons; _FinishWindow either gives it to a group box or deletes it.
    mCommands = new QVBoxLayout();
    return form;
}

// Has to be the last step of a derived constructor. Rows and buttons must already be in place, and
// the snapshot at the end calls _WriteFirst and _WriteInto, which reach the derived class only
// once its constructor body is running.
void CInterfaceOptionsDialog::_FinishWindow()
{
    QWidget* window = this->window();
    if (mCommands->count() > 0) {
        auto* box = new QGroupBox(QStringLiteral("Maintenance"), window);
        box->setLayout(mCommands);
        mColumn->addWidget(box);
    } else {
        // An unused layout has no parent that would delete it. Clearing the pointer also means
        // that _AddButton cannot be called after this point.
        delete mCommands;
        mCommands = nullptr;
    }
    mColumn->addStretch(1);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    mColumn->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
    connect(ok, &QPushButton::clicked, this, [this] { okHit(); });
    // The key has no stored value but asks the queue on each read, so okHit must announce the
    // change itself, both when a save starts and when it ends.
    DefineKey(kSavingKey, [this] { return QVariant(mQueue.IsRunning()); });
    BindToConnection();
    // Taken after the fields were loaded, so the values read from the server count as unedited.
    mOpenedState = _EditedState();
}

// Renders the window's fields as text by running the same writers as okHit, but into an empty
// dictionary. The result therefore depends on this window's values alone, and keys that others
// change on the server do not make it look edited.
std::string CInterfaceOptionsDialog::_EditedState() const
{
    TCommands commands;
    _WriteFirst(commands);
    CXmlDict dict(mPrefKey);
    _WriteInto(dict);
    std::string state = CXmlWriter::ToText(CXmlContainer(dict)).GetStdString();
    // Values saved outside the dictionary, such as AutoUploadLogic, appear only in these commands;
    // without them a change to one would go unnoticed.
    for (const auto& command : commands)
        state += CXmlWriter::ToText(command.data).GetStdString();
    return state;
}

// Compares values, not actions: a box switched on and off again leaves the text equal and counts
// as no edit. A released window reports none.
bool CInterfaceOptionsDialog::HasUnsavedEdits() const
{
    return !IsReleased() && _EditedState() != mOpenedState;
}

// One key names the stored value, the binding and the widget object, so it must be unique within
// the window. The field is bound by reference and has to be a member that lives as long as the
// dialog.
void CInterfaceOptionsDialog::_AddCheck(QFormLayout* form, const QString& title, const std::string& key, bool& field)
{
    DefineStoredKey(key, field);
    auto* box = new QCheckBox(title, window());
    box->setObjectName(QString::fromStdString(key));
    Bindings().BindCheck(box, Key(key));
    form->addRow(box);
}

// Usable only between _StartWindow and _FinishWindow, while mCommands exists. The action is moved
// into the connection, which keeps it for later clicks.
void CInterfaceOptionsDialog::_AddButton(const QString& title, const char* name, std::function<void()> action)
{
    auto* button = new QPushButton(title, window());
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    mCommands->addWidget(button);
}

// The lambda keeps the bare pointers until the button is clicked, so the texts passed here must be
// string literals or otherwise outlive the window.
void CInterfaceOptionsDialog::_AddCommandButton(
    const QString& title, const char* name, const char* command, const char* question, const char* data)
{
    _AddButton(title, name, [this, name, command, question, data] { _SendMaintenance(name, command, question, data); });
}

SAlert InterfaceMaintenanceQuestion(const char* question)
{
    SAlert alert
        = OkCancelQuestion(CCString(question), CCString("This cannot be undone."), CCString("Continue"));
    alert.irreversible = true;
    return alert;
}

// Sends one maintenance command, independent of the options being edited: nothing is saved and the
// window stays open. A null question sends without asking; any answer but consent sends nothing.
// Failures are logged under the context.
void CInterfaceOptionsDialog::_SendMaintenance(
    const char* context, const char* command, const char* question, const char* data)
{
    try {
        commitEditing();
        // The question runs the event loop: a window released meanwhile (its
        // connection ended) sends nothing, and to no other server.
        const CModalGuard alive(this);
        if (question && !RunOkCancelAlert(InterfaceMaintenanceQuestion(question), window()))
            return;
        if (!alive)
            return;
        // Reached only after the guard was checked, since the connection current now need not be
        // the one the window was opened on.
        CAppCore::SendCommand(command, CCString(data), false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString(context));
    }
}

// Saves in a fixed order: the commands of _WriteFirst, then the merged dictionary, then the call
// of the change handlers. It returns while the queue is still working, and the window stays open
// until the answer comes.
void CInterfaceOptionsDialog::okHit()
{
    try {
        // The order matters: a released window or a save in progress stops here before pending
        // edits are committed, so a second click on OK cannot start a second run.
        if (IsReleased() || mQueue.IsRunning() || !commitEditing())
            return;
        TCommands commands;
        _WriteFirst(commands);
        // Read afresh: only this window's keys change, the rest stay as the server holds them.
        CXmlDict dict = _ReadDict();
        _WriteInto(dict);
        commands.push_back(CWaitedCommandQueue::SetPref(CXmlContainer(dict)));
        // Queued last so that it follows the preference writes whose new values the handlers are
        // to see.
        commands.push_back(
            CWaitedCommandQueue::SCommand { CCString("CallPrefChangeHandlers"), CXmlContainer(kXmlString, CCString("Data")), {} });
        // A null error means that the save succeeded. This runs later, when the window may have
        // ended, so that is checked before it is closed or used as the parent of an alert.
        mQueue.Start(std::move(commands), [this](const CCError* error) {
            NotifyChanged(kSavingKey);
            if (CWaitedCommandQueue::AnswerOutlivedWindow(*this, error))
                return;
            if (!error) {
                // Nothing of the dialog may be touched after this, hence the immediate return. On
                // an error the window stays open with its edits, and OK can be pressed again.
                releaseAll();
                return;
            }
            RunErrorAlert(*error, CCString("The interface options could not be saved."), window(), [] {});
        });
        // Pairs with the call in the completion: this one lets whatever is bound to the key see
        // that the queue is now running.
        NotifyChanged(kSavingKey);
    } catch (...) {
        AlertCaughtError(CCString("okHit"), CCString("The interface options could not be saved."), window());
    }
}

void CInterfaceOptionsDialog::cancelHit()
{
    try {
        releaseAll();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
}

// ---- PowerLinc V2 and modem -------------------------------------------------------------------

namespace {

const char kResetQuestion[] = "Reset the PowerLinc?";
const char kClearLinksQuestion[] = "Clear every link stored in the PowerLinc?";

// Gives both PowerLinc windows the same two buttons, through a wrapper around the caller's own
// _AddButton. The actions capture nothing of the dialog and catch their own exceptions, so none
// escapes into the click handler.
void AddSyncButtons(CInterfaceOptionsDialog& dialog, const std::function<void(const QString&, const char*,
                                                         std::function<void()>)>& add)
{
    add(QStringLiteral("Sync All Links..."), "doStartSyncAllLinks", [] {
        try {
            // Without a shell the click does nothing.
            if (IAppShell* shell = GetAppShell())
                shell->RunSyncAllInsteonDialog(true, false);
        } catch (...) {
            LogCurrentException(CCString("doStartSyncAllLinks"));
        }
    });
    add(QStringLiteral("Stop Syncing Links"), "doStopSyncAllLinks", [] {
        try {
            CAppCore::SendCommand("InsteonStopSync", CCString("Batch"), false, kCommandTimeoutSec);
        } catch (...) {
            LogCurrentException(CCString("interfaceStopSyncAllLinks"));
        }
    });
}

} // namespace

PowerLincV2OptionsDialogController::PowerLincV2OptionsDialogController()
    : CInterfaceOptionsDialog(kWindowName, "PowerLincV2")
{
    CPrefClient* prefs = CAppCore::GetPrefClient();
    // This is a preference of its own, not an entry of the PowerLincV2 dictionary, which is why it
    // is read separately here and written by _WriteFirst.
    autoUploadLogic = prefs->GetPrefBool(CCString("AutoUploadLogic"));
    const CXmlDict dict = _ReadDict();
    reportAllNaks = dict.GetBool(CCString("ReportErrorOnAllNaks"));
    alwaysDoGroupCleanups = dict.GetBool(CCString("ForceGroupCleanupMessages"));
    bypassSaladSync = dict.GetBool(CCString("BypassSaladSync"));
    disableInterfaceDstCalcs = dict.GetBool(CCString("DisableInterfaceDstCalcs"));
    QFormLayout* form = _StartWindow(QStringLiteral("PowerLinc Options"));
    _AddCheck(form, QStringLiteral("Report an error on every NAK"), "reportAllNaks", reportAllNaks);
    _AddCheck(form, QStringLiteral("Always send group clean-up messages"), "alwaysDoGroupCleanups",
        alwaysDoGroupCleanups);
    _AddCheck(form, QStringLiteral("Bypass the link table sync"), "bypassSaladSync", bypassSaladSync);
    _AddCheck(form, QStringLiteral("Do not let the interface calculate daylight saving time"),
        "disableInterfaceDstCalcs", disableInterfaceDstCalcs);
    _AddCheck(form, QStringLiteral("Upload schedules and triggers to the interface automatically"),
        "autoUploadLogic", autoUploadLogic);
    _AddCommandButton(QStringLiteral("Reload and Reset PowerLinc..."), "doReloadAndReset", "InsteonResetPowerLinc",
        kResetQuestion);
    AddSyncButtons(*this, [this](const QString& t, const char* n, std::function<void()> a) { _AddButton(t, n, a); });
    _AddCommandButton(QStringLiteral("Show Interface Clock Time"), "showInterfaceClockTime", "ShowInterfaceClockTime");
    _AddCommandButton(QStringLiteral("Sync Interface Clock Time"), "syncInterfaceClockTime", "SyncInterfaceClockTime");
    _AddCommandButton(QStringLiteral("Clear PowerLinc Links..."), "clearPowerLincLinks",
        "InsteonPowerLincClearLinks", kClearLinksQuestion);
    _AddCommandButton(QStringLiteral("Read PowerLinc Links"), "readPowerLincLinks", "InsteonPowerLincReadLinks");
    _AddCommandButton(QStringLiteral("Sync PowerLinc Links"), "syncPowerLincLinks", "InsteonPowerLincSyncLinks");
    _FinishWindow();
}

void PowerLincV2OptionsDialogController::_WriteFirst(TCommands& commands) const
{
    commands.push_back(CWaitedCommandQueue::SetPref(CWaitedCommandQueue::BoolPref("AutoUploadLogic", autoUploadLogic)));
}

void PowerLincV2OptionsDialogController::_WriteInto(CXmlDict& dict) const
{
    // These keys must match the ones read in the constructor; a mismatch would show one entry and
    // save another.
    Entry(dict, "ReportErrorOnAllNaks").SetBool(reportAllNaks);
    Entry(dict, "ForceGroupCleanupMessages").SetBool(alwaysDoGroupCleanups);
    Entry(dict, "BypassSaladSync").SetBool(bypassSaladSync);
    Entry(dict, "DisableInterfaceDstCalcs").SetBool(disableInterfaceDstCalcs);
}

// Edits the same PowerLincV2 preference as the other PowerLinc window but only two of its keys.
// BypassSaladSync and DisableInterfaceDstCalcs survive an OK here because okHit overlays a fresh
// copy of the whole dictionary.
PowerLincModemOptionsDialogController::PowerLincModemOptionsDialogController()
    : CInterfaceOptionsDialog(kWindowName, "PowerLincV2")
{
    const CXmlDict dict = _ReadDict();
    reportAllNaks = dict.GetBool(CCString("ReportErrorOnAllNaks"));
    alwaysDoGroupCleanups = dict.GetBool(CCString("ForceGroupCleanupMessages"));
    QFormLayout* form = _StartWindow(QStringLiteral("PowerLinc Modem Options"));
    _AddCheck(form, QStringLiteral("Report an error on every NAK"), "reportAllNaks", reportAllNaks);
    _AddCheck(form, QStringLiteral("Always send group clean-up messages"), "alwaysDoGroupCleanups",
        alwaysDoGroupCleanups);
    _AddCommandButton(QStringLiteral("Reset PowerLinc..."), "doReset", "InsteonResetPowerLinc", kResetQuestion);
    AddSyncButtons(*this, [this](const QString& t, const char* n, std::function<void()> a) { _AddButton(t, n, a); });
    _AddCommandButton(QStringLiteral("Clear PowerLinc Links..."), "clearPowerLincLinks",
        "InsteonPowerLincClearLinks", kClearLinksQuestion);
    _AddCommandButton(QStringLiteral("Read PowerLinc Links"), "readPowerLincLinks", "InsteonPowerLincReadLinks");
    _AddCommandButton(QStringLiteral("Sync PowerLinc Links"), "syncPowerLincLinks", "InsteonPowerLincSyncLinks");
    _FinishWindow();
}

void PowerLincModemOptionsDialogController::_WriteInto(CXmlDict& dict) const
{
    Entry(dict, "ReportErrorOnAllNaks").SetBool(reportAllNaks);
    Entry(dict, "ForceGroupCleanupMessages").SetBool(alwaysDoGroupCleanups);
}

// ---- Lynx ---------------------------------------------------------------------------------

int LynxOptionsDialogController::PercentOfStored(std::uint64_t stored)
{
    // Maps 0 to 255 onto 0 to 100, rounding to the nearest: 255 gives 100, and 128 gives 50.2, so
    // 50. Neighbours can share a percentage, as 127 gives 49.8 and also reads as 50.
    return static_cast<int>(std::floor(static_cast<double>(stored) * 100.0 / 255.0 + 0.5));
}

// The inverse, with halves rounded away from zero: 50 gives 127.5, stored as 128, which
// PercentOfStored reads as 50 again. Each whole percentage from 0 to 100 survives this round trip,
// because a stored step is smaller than half a percent.
std::uint16_t LynxOptionsDialogController::StoredOfPercent(double percent)
{
    const double value = percent * 255.0 / 100.0;
    const double rounded = value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
    // The clamp comes before the cast, so a percentage below 0 stores 0 and one above 100 stores
    // 255 instead of wrapping.
    return static_cast<std::uint16_t>(std::clamp(rounded, 0.0, 255.0));
}

// Clamps here as well as in the spin box, because the value can also be set through the key
// defined in the constructor.
void LynxOptionsDialogController::setXmitStrength(int percent)
{
    SetStored(mXmitStrength, std::clamp(percent, 0, 100), "xmitStrength");
}

void LynxOptionsDialogController::setRcvrSensitivity(int percent)
{
    SetStored(mRcvrSensitivity, std::clamp(percent, 0, 100), "rcvrSensitivity");
}

LynxOptionsDialogController::LynxOptionsDialogController()
    : CInterfaceOptionsDialog(kWindowName, "X10LynXPLC")
{
    const CXmlDict dict = _ReadDict();
    // A stored number above 255 would exceed the spin box: 300 converts to 118 and is shown as
    // 100.
    mXmitStrength = std::min(100, PercentOfStored(dict.Get("TransmitterPower").GetULong()));
    mRcvrSensitivity = std::min(100, PercentOfStored(dict.Get("ReceiverSensitivity").GetULong()));
    xmitOn3Phases = dict.GetBool(CCString("Transmit3phases"));
    QFormLayout* form = _StartWindow(QStringLiteral("Lynx Options"));
    const struct
    {
        const char* key;
        const char* label;
        int (LynxOptionsDialogController::*get)() const;
        void (LynxOptionsDialogController::*set)(int);
    } numbers[] = {
        { "xmitStrength", "Transmitter power (%):", &LynxOptionsDialogController::xmitStrength,
            &LynxOptionsDialogController::setXmitStrength },
        { "rcvrSensitivity", "Receiver sensitivity (%):", &LynxOptionsDialogController::rcvrSensitivity,
            &LynxOptionsDialogController::setRcvrSensitivity },
    };
    // Each row connects a key, its accessors and a spin box in both directions: typing calls the
    // setter, and a change of the key updates the box.
    for (const auto& number : numbers) {
        // Copied so that the lambdas hold the member pointers themselves; the table is local and
        // is gone when the constructor returns.
        const auto get = number.get;
        const auto set = number.set;
        DefineKey(
            number.key, [this, get] { return QVariant((this->*get)()); },
            [this, set](const QVariant& v) { (this->*set)(v.toInt()); });
        auto* field = new QSpinBox(window());
        field->setObjectName(QString::fromLatin1(number.key));
        field->setRange(0, 100);
        field->setSuffix(QStringLiteral(" %"));
        Bindings().BindValue(Key(number.key), [field](const QVariant& v) {
            // Keeps an update coming from the key from emitting valueChanged and calling the
            // setter again.
            const QSignalBlocker quiet(field);
            field->setValue(v.toInt());
        });
        connect(field, qOverload<int>(&QSpinBox::valueChanged), this, [this, set](int v) { (this->*set)(v); });
        form->addRow(QString::fromLatin1(number.label), field);
    }
    _AddCheck(form, QStringLiteral("Transmit on all three phases"), "xmitOn3Phases", xmitOn3Phases);
    _FinishWindow();
}

void LynxOptionsDialogController::_WriteInto(CXmlDict& dict) const
{
    Entry(dict, "TransmitterPower").SetUShort(StoredOfPercent(mXmitStrength));
    Entry(dict, "ReceiverSensitivity").SetUShort(StoredOfPercent(mRcvrSensitivity));
    Entry(dict, "Transmit3phases").SetBool(xmitOn3Phases);
}

// ---- X10 RF -------------------------------------------------------------------------------

CCString X10RfOptionsDialogController::HouseKey(int index)
{
    // The key is built from the X10 code, not from the position in the alphabet: M, at index 12,
    // has code 0 and so uses HC0.
    return CCString("HC") + CCString(static_cast<long>(X10HouseCodeFromIndex(index)));
}

X10RfOptionsDialogController::X10RfOptionsDialogController()
    : CInterfaceOptionsDialog(kWindowName, "RFOptions")
{
    const CXmlDict dict = _ReadDict();
    logCorruptCommands = dict.GetBool(CCString("LogCorruptCommands"));
    // A house the map does not name keeps its own code, as every house does
    // without a map (0 would be "M" and be written back as such); without
    // flags, none is set.
    const CXmlDict map = SubDict(dict, "HouseCodeMap");
    const CXmlDict enabledDict = SubDict(dict, "Enabled");
    const CXmlDict retransmitDict = SubDict(dict, "Retransmit");
    // The three arrays are indexed by letter, 0 for A to 15 for P, while the stored entries are
    // keyed by house code; HouseKey translates between them here and in _WriteInto.
    for (int i = 0; i < 16; ++i) {
        const CCString key = HouseKey(i);
        houseCodeMap[i] = map.HasKey(key) ? map.Get(key).GetUShort() : X10HouseCodeFromIndex(i);
        enabled[i] = enabledDict.GetBool(key);
        retransmit[i] = retransmitDict.GetBool(key);
    }
    QFormLayout* form = _StartWindow(QStringLiteral("X10 RF Options"));
    _AddCheck(form, QStringLiteral("Log corrupt commands"), "logCorruptCommands", logCorruptCommands);
    auto* content = new QWidget(window());
    content->setObjectName(QStringLiteral("contentView"));
    auto* grid = new QGridLayout(content);
    grid->addWidget(new QLabel(QStringLiteral("Received"), content), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Acts as"), content), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Enabled"), content), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Retransmit"), content), 0, 3);
    for (int i = 0; i < 16; ++i) {
        const QString letter = QString(QChar('A' + i));
        grid->addWidget(new QLabel(letter, content), i + 1, 0);
        auto* popUp = new QComboBox(content);
        // The object names number the rows from a base for each column: house D, index 3, has
        // houseCode2003, houseFlag1003 for enabled and houseFlag3003 for retransmit.
        popUp->setObjectName(QStringLiteral("houseCode%1").arg(2000 + i));
        popUp->setAccessibleName(QStringLiteral("House %1 acts as").arg(letter));
        FillX10HouseCodePopUp(popUp, false);
        popUp->setCurrentIndex(IndexOfPopUpItemWithTag(popUp, houseCodeMap[i]));
        // The activated signal comes only from a choice by the user, so selecting the initial item
        // above writes nothing back. The value stored is the item's tag, a house code, not its
        // row.
        connect(popUp, qOverload<int>(&QComboBox::activated), this, [this, popUp, i](int index) {
            houseCodeMap[i] = static_cast<std::uint16_t>(popUp->itemData(index, kPopUpTagRole).toUInt());
        });
        grid->addWidget(popUp, i + 1, 1);
        // Builds both flag columns with one body; the base number tells them apart and picks grid
        // column 2 or 3.
        for (const auto& [tagBase, flags] : { std::pair { 1000, &enabled }, std::pair { 3000, &retransmit } }) {
            auto* box = new QCheckBox(content);
            box->setObjectName(QStringLiteral("houseFlag%1").arg(tagBase + i));
            box->setAccessibleName(
                QStringLiteral("House %1 %2").arg(letter, tagBase == 1000 ? QStringLiteral("enabled") : QStringLiteral("retransmitted")));
            box->setChecked((*flags)[i]);
            // A plain pointer is taken because a structured binding cannot be captured by a lambda
            // before C++20. It points into the dialog's member array, so the handler changes the
            // field that _WriteInto reads.
            auto* array = flags;
            connect(box, &QCheckBox::toggled, this, [array, i](bool on) { (*array)[i] = on; });
            grid->addWidget(box, i + 1, tagBase == 1000 ? 2 : 3);
        }
    }
    // Must precede _FinishWindow, which appends the stretch and the buttons, so that the grid
    // stands above them.
    mColumn->addWidget(content);
    _FinishWindow();
}

void X10RfOptionsDialogController::_WriteInto(CXmlDict& dict) const
{
    Entry(dict, "LogCorruptCommands").SetBool(logCorruptCommands);
    // Starts from the dictionaries already present, so entries in them other than those of the
    // sixteen houses are kept.
    CXmlDict map = SubDict(dict, "HouseCodeMap");
    CXmlDict enabledDict = SubDict(dict, "Enabled");
    CXmlDict retransmitDict = SubDict(dict, "Retransmit");
    for (int i = 0; i < 16; ++i) {
        const CCString key = HouseKey(i);
        map[key].SetUShort(houseCodeMap[i]);
        enabledDict[key].SetBool(enabled[i]);
        retransmitDict[key].SetBool(retransmit[i]);
    }
    // SubDict returns by value, so the filled dictionaries have to be put back. Add is given no
    // key; each goes in under its own name.
    dict.Add(map);
    dict.Add(enabledDict);
    dict.Add(retransmitDict);
}
