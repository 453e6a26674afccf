/*
 * Runs the window that shows and edits the INSTEON links of one device or of the interface,
 * free-standing or modal. A read is turned into rows off the main thread and handed to two table
 * models; selecting a row fills the form, and an edit changes the row through InsteonLinkEdits and
 * then refills the form. Turning to another device, closing and starting a linking mode go through
 * the save question or _updateElemLinks and carry on in a callback. mReadTicket marks the newest
 * read, so a late answer is dropped, and mSaving admits one save at a time. Callbacks test that
 * the controller still lives, since requests and alerts can outlast it.
 */
#include "ui/devices/InsteonLinksDialogController.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "client/ServerPacket.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/Thread.h"
#include "foundation/Xml.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/InsteonLinks.h"
#include "model/elements/InsteonLinksUtils.h"
#include "platform/StringBridge.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/InsteonGroupPopUp.h"
#include "ui/devices/InsteonLinkTableModel.h"
#include "ui/devices/PreferencesDialogQueue.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/ModalGuard.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStringListModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Serves both as the entry shown in the target list and as the value compared with to recognise
// the interface. The interface has no device ID: it is listed with ID 0, so the name is the only
// thing that tells it from an unknown device.
const char kPowerLinc[] = "PowerLinc Interface";
// The linking, unlinking and test buttons are bound to this key. Its value is worked out from
// mGroup, so a change of mGroup has to be announced with NotifyChanged, as _SwitchTarget does.
const char kHasGroupKey[] = "hasControllerGroup";

// The first column names the partner, so its title is the opposite role: where the target
// controls, the partner is the "Responder". Column positions matter to _BuildWindow, which sorts
// the responder table by column 2, the group.
std::vector<CInsteonLinkTableModel::SColumn> PaneColumns(bool targetControls)
{
    return { { targetControls ? QStringLiteral("Responder") : QStringLiteral("Controller"), "DeviceNameUI" },
        { QStringLiteral("Address"), "AddressStrUI" }, { QStringLiteral("Group"), "GroupNumUI", true },
        { QStringLiteral("Data 1"), "Data1FormattedUI" }, { QStringLiteral("Data 2"), "Data2FormattedUI" },
        { QStringLiteral("Data 3"), "Data3FormattedUI" }, { QStringLiteral("Status"), "StatusStr" } };
}

// The view gets its selection model together with the table model, so _BuildWindow can connect to
// selectionModel() once this returns; setting another model later would replace that object and
// lose the connection. Because sorting is on, a row's place on screen differs from its index in
// the model, and code has to convert between them with RowIndexOfShown and ShownRowOfIndex.
QTableView* MakeTable(QWidget* parent, CInsteonLinkTableModel* model, const char* name)
{
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->resizeSection(0, 180);
    return view;
}

// One text for each ramp index from 0 to 31, in that order. _ShowSelection selects an entry by
// position and setRampRateIndex passes that position on, so leaving out or sorting entries would
// shift every rate after them. With bit 0x20000 clear in the flags, entry 31 gets the text with
// the warning.
QStringList RampTexts(std::uint64_t flags)
{
    QStringList texts;
    for (int index = 0; index < 32; ++index)
        texts << ToQString(InsteonRampRateStr(index, flags, true));
    // The slowest standard rate is not kept by every module.
    if ((flags & 0x20000) == 0)
        texts.back() = QStringLiteral("9.0 mins (some modules)");
    return texts;
}

// The device ID of a name in the live device list; 0 for the interface, an
// empty name or an unknown one.
std::uint64_t DeviceIdOf(const CCString& name)
{
    // Callers take 0 to mean "address it by name": _TargetRef and _RequestPartnerGroupName then
    // build their reference from the name, so a device not yet in the list can still be asked
    // about.
    if (name.IsEmpty() || name == kPowerLinc || !gTheApp)
        return 0;
    const DeviceElem* device = gTheApp->devices().modelForName(name);
    return device ? device->elemId() : 0;
}

// The Option key is held: the interface's manual linking instead of a link.
bool OptionKeyDown()
{
    return ModifierKeysDown(false, true);
}

// The answers of the question before unsaved links are left, in the
// kit's order of the close box's question.
enum ESaveAnswer { kSaveAnswer = 0, kCancelAnswer = 1, kDontSaveAnswer = 2 };

} // namespace

// The buttons stand in the order of ESaveAnswer: 0 saves, 1 cancels, 2 drops the edits. Callers
// compare the answer with those values, so the two lists must change together. The caller does the
// saving or dropping; this only builds the question.
SAlert LinkChangesSaveQuestion()
{
    SAlert alert;
    // The question must be asked even when its texts cannot be found: a lookup that throws and one
    // that gives an empty string both end in the built-in English text.
    const auto text = [](const char* key, const char* otherwise) {
        try {
            const CCString& found = CAppCore::GetString(key);
            if (!found.IsEmpty())
                return found;
        } catch (...) {
        }
        return CCString(otherwise);
    };
    alert.message = text("WarnSaveLinkChanges", "Save the link changes?");
    alert.information = text("WarnSaveLinkChanges_sub", "Changed links that are not saved are lost.");
    alert.buttons
        = { text("WarnSaveLinkChanges_button", "Save"), CCString("Cancel"), CCString("Don't Save") };
    // Escape, or no answer at all, keeps the edits.
    alert.escapeButton = kCancelAnswer;
    return alert;
}

namespace {

// Puts itself in place as the opener of links windows for as long as it lives and gives the place
// back to the previous opener when it is destroyed. Several of these must therefore go in the
// reverse order of their creation, or an opener already destroyed would be put back. The database
// argument is not used; the controller asks for the current database itself.
class CLinksOpeners : public IInsteonWindowOpeners
{
public:
    CLinksOpeners() { mPrevious = SetInsteonWindowOpeners(this); }
    ~CLinksOpeners() override { SetInsteonWindowOpeners(mPrevious); }
    void runLinksDialogModal(
        CDatabaseClientBase*, const CCString& deviceName, int controllerGroup, std::int64_t linkId) override
    {
        InsteonLinksDialogController::runDialogModalFor(deviceName, controllerGroup, linkId);
    }
    void showLinksWindow(
        CDatabaseClientBase*, const CCString& deviceName, int controllerGroup, std::int64_t linkId) override
    {
        InsteonLinksDialogController::showWindowFor(deviceName, controllerGroup, linkId);
    }
    // There is no debug window here, so the request goes to the opener that was in place before;
    // without one nothing happens.
    void showDebugWindow() override
    {
        if (mPrevious)
            mPrevious->showDebugWindow();
    }

private:
    IInsteonWindowOpeners* mPrevious = nullptr;
};

} // namespace

// The caller has to keep the returned object: dropping it puts the previous openers back at once.
std::unique_ptr<IInsteonWindowOpeners> InstallInsteonLinksWindow()
{
    return std::make_unique<CLinksOpeners>();
}

// ---- opening ---------------------------------------------------------------------------------

const CCString& InsteonLinksDialogController::WindowName()
{
    static const CCString name(kInsteonLinksWindowName);
    return name;
}

// Looks under the same name and key that the constructor registers with. The result is null when
// no editor is open, and a plain pointer otherwise, so callers that go on to run the event loop
// need a QPointer or a guard around it.
InsteonLinksDialogController* InsteonLinksDialogController::getActiveController()
{
    return FindAndShowWindowOf<InsteonLinksDialogController>(WindowName(), CCString(kMainWindowKey));
}

// One free-standing editor is reused: it is turned to the requested device, and a new one is built
// only when none is open. Turning it may first ask about unsaved links, so the window can still
// show its old target when this returns. The result is true on every path, a logged exception
// included.
bool InsteonLinksDialogController::showWindowFor(
    const CCString& deviceName, int controllerGroup, std::int64_t linkId)
{
    try {
        // Held weakly because waitForDeviceInsertion below runs the event loop, in which the user
        // can close this editor.
        QPointer<InsteonLinksDialogController> open = getActiveController();
        if (open) {
            if (deviceName.IsEmpty()) {
                // No device asked for: the interface's editor turns to the
                // first device; any other keeps its target.
                if (open->targetIsPowerLinc() && open->mTargetIds.front() != 0)
                    open->setTarget(open->mTargetNames.front(), 0, -1);
                open->showWindow();
                return true;
            }
            // setTarget returns at once for the same device and group and would ignore the link
            // ID, so the link is selected directly here. The comparison takes both: the same
            // device with another group is a change of target.
            if (deviceName == open->mTargetName && controllerGroup == open->mGroup) {
                if (linkId > 0)
                    open->_selectLinkWithID(linkId);
                open->showWindow();
                return true;
            }
        }
        // A device that was just created may not have reached the live list yet. Without the wait
        // its ID and its controller and responder flags could not be looked up. The interface is
        // not in that list, so waiting for it would only use up the whole time.
        if (!deviceName.IsEmpty() && deviceName != kPowerLinc) {
            waitForDeviceInsertion(deviceName);
            // The wait ran the event loop: the editor may have closed, or
            // another opened.
            if (!open || open->IsReleased())
                open = getActiveController();
        }
        if (open) {
            open->setTarget(deviceName, controllerGroup, linkId);
            open->showWindow();
            return true;
        }
        // No pointer is kept here: the editor owns itself from SetSelfOwned on and releases itself
        // in closeHit or cancelHit. The modal editor of runDialogModalFor differs, living on the
        // stack.
        auto* editor = new InsteonLinksDialogController(deviceName, controllerGroup, linkId, false);
        editor->SetSelfOwned();
        editor->showWindow();
    } catch (...) {
        LogCurrentException(CCString("showWindowFor"));
    }
    return true;
}

// Clears away an open editor first, then runs a new one modally. The result is that of runModal;
// false also stands for an old editor that stayed open, a connection that changed while waiting,
// and a logged exception.
bool InsteonLinksDialogController::runDialogModalFor(
    const CCString& deviceName, int controllerGroup, std::int64_t linkId)
{
    try {
        // The open editor goes first; its unsaved changes are saved only
        // when the user says so, and Cancel leaves it open and opens nothing.
        InsteonLinksDialogController* open = getActiveController();
        // From here on the open editor is only a plain pointer, while the save wait and the
        // question both run the event loop. The guard has to be asked again after each of them
        // before the pointer is used.
        CModalGuard guard(open);
        // Noted before the first wait and compared after the last question. If the number differs,
        // the request belonged to data that is gone, and the new editor would show another
        // server's devices.
        const std::uint64_t epoch = CurrentConnectionEpoch();
        // A save already on its way (its Close, Sync Now) was asked for:
        // its answer comes first. Refused, that editor stays with its edits
        // and the server's text.
        if (open && open->isSaving() && !_WaitForSave(*open) && guard.Alive())
            return false;
        if (open && guard.Alive()) {
            if (!open->HasUnsavedEdits()) {
                open->cancelHit();
            } else {
                const int answer = GetAlertService().RunAlert(LinkChangesSaveQuestion());
                // The question ran the event loop: the editor may be gone.
                if (!guard.Alive())
                    return false;
                if (answer != kSaveAnswer && answer != kDontSaveAnswer)
                    return false;
                // cancelHit closes without asking again, which is right here because the user has
                // just answered.
                if (answer == kDontSaveAnswer) {
                    open->cancelHit();
                } else {
                    // closeHit returns before the server answers, with isSaving true if something
                    // was sent. In the answer, linksSaved comes first and the closing callback
                    // right after it in the same call; quit only marks the waiting loop to end, so
                    // the editor has been released by the time _WaitForSave returns. An editor
                    // still alive afterwards was therefore refused.
                    open->closeHit();
                    // Refused: that editor stays with its edits and the
                    // server's text.
                    if (guard.Alive() && open->isSaving())
                        _WaitForSave(*open);
                    if (guard.Alive())
                        return false;
                }
            }
        }
        // The connection it was asked on ended during a wait: nothing to open.
        if (CurrentConnectionEpoch() != epoch)
            return false;
        if (!deviceName.IsEmpty() && deviceName != kPowerLinc)
            waitForDeviceInsertion(deviceName);
        // The editor lives in this stack frame for the length of its modal run, so it is released
        // explicitly as soon as runModal returns and not by closeHit or cancelHit, which only end
        // the run when mModal is set.
        InsteonLinksDialogController editor(deviceName, controllerGroup, linkId, true);
        const bool closed = editor.runModal();
        editor.releaseAll();
        return closed;
    } catch (...) {
        LogCurrentException(CCString("runDialogModalFor"));
    }
    return false;
}

// Must be called only while a save is on its way, since the loop ends on linksSaved or on the
// editor's destruction and on nothing else. The result is true only for an accepted save; a
// refusal and an editor that went away both give false, so the caller has to tell them apart with
// its guard.
bool InsteonLinksDialogController::_WaitForSave(InsteonLinksDialogController& editor)
{
    // The save is answered without blocking: waited for with the event loop
    // running. The editor may go meanwhile (its connection ended).
    bool taken = false;
    // The loop is also the context object of both connections. They end with it, so a later signal
    // cannot reach the lambda's references to local variables.
    QEventLoop wait;
    connect(&editor, &InsteonLinksDialogController::linksSaved, &wait, [&](bool ok) {
        taken = ok;
        wait.quit();
    });
    // The save's answer is dropped without a signal once the editor is released, so linksSaved
    // alone could leave this loop running for good.
    connect(&editor, &QObject::destroyed, &wait, &QEventLoop::quit);
    wait.exec();
    return taken;
}

// Looks up to 22 times with a pause of 150 ms before each look but the first, so it gives up after
// 21 pauses, about 3.15 seconds. A device already in the list is returned without a pause. Null
// means empty name, no application, timeout or a logged exception; the callers here open the
// editor all the same and refer to the device by name.
DeviceElem* InsteonLinksDialogController::waitForDeviceInsertion(const CCString& deviceName)
{
    try {
        if (deviceName.IsEmpty() || !gTheApp)
            return nullptr;
        for (int lookup = 0; lookup < 22; ++lookup) {
            if (lookup > 0)
                SleepMilliseconds(150, true);
            // Tested again in each round, because the pause lets other work run and the
            // application object may be gone after it.
            if (!gTheApp)
                return nullptr;
            if (DeviceElem* device = gTheApp->devices().modelForName(deviceName))
                return device;
        }
    } catch (...) {
        LogCurrentException(CCString("waitForDeviceInsertion"));
    }
    return nullptr;
}

// The order of the steps counts. The targets are listed before a default is taken from them, the
// name is settled before its ID and flags are looked up, and keys are defined before the window
// binds to them. Links are requested before the buttons exist, which is why _UpdateLinkButtons and
// _FollowTargetName test for missing widgets. The debug display depends on the Alt key at this
// moment and is kept for the editor's life.
InsteonLinksDialogController::InsteonLinksDialogController(
    const CCString& deviceName, int controllerGroup, std::int64_t linkId, bool isModal)
    : mTargetName(deviceName)
    , mGroup(controllerGroup)
    , mSelectLinkID(linkId)
    , mModal(isModal)
    , mShowDebug(QApplication::keyboardModifiers() & Qt::AltModifier)
{
    // The controller pane holds links the target controls and the responder pane those it answers
    // to. Both models are children of the controller, so Qt deletes them with it.
    mControllerPane = new CInsteonLinkTableModel(PaneColumns(true), this);
    mResponderPane = new CInsteonLinkTableModel(PaneColumns(false), this);
    _FillTargets();
    // No device asked for: the first device, when there is one.
    if (mTargetName.IsEmpty() && mTargetIds.front() != 0)
        mTargetName = mTargetNames.front();
    // An ID of 0 stays when the device is not in the list; flags and requests then go by name.
    mTargetId = DeviceIdOf(mTargetName);
    // Asked first, before the window is built: the server answers
    // meanwhile. The answer is taken on the main loop, after the window is
    // ready.
    _UpdateTargetFlags();
    _RequestLinks();
    // While a save is on its way the kit holds the window: its content and
    // Cancel disabled, Escape and the close box waiting for the answer.
    DefineKey(kSavingKey, [this] { return QVariant(mSaving); });
    // The server's linking modes and the test commands act on one group.
    DefineKey(kHasGroupKey, [this] { return QVariant(mGroup >= 1 && mGroup <= 255); });
    // _LinkingChanged announces this key. Like the group key above it must exist before
    // _BuildWindow, which binds the Stop Linking button to it.
    DefineKey("isLinking", [this] { return QVariant(isLinking()); });
    _BuildWindow();
    RegisterWindowController(WindowName(), CCString(kMainWindowKey), this);
    BindToConnection();
    _ShowTarget();
    _UpdateLinkButtons();
    _UpdateSplitView();
}

InsteonLinksDialogController::~InsteonLinksDialogController() = default;

void InsteonLinksDialogController::ReleaseParts()
{
    ++mReadTicket; // an answer on its way finds nobody
    mClosing = true; // a sheet ended now closes nothing more
    // Ended with code 1, so the sheet's callback does not take this for a press of its button. For
    // a linking sheet that callback already ends the mode.
    _EndSheet(nullptr, 1);
    // Covers a mode that has no sheet, such as one started while a busy sheet was up. End does
    // nothing when the mode is already off, so the stop goes out once even if the sheet's callback
    // came first.
    mLinking.End();
}

// ---- the sheets ------------------------------------------------------------------------------

void InsteonLinksDialogController::_ShowSheet(ESheet kind, const QString& text)
{
    if (!window())
        return;
    if (mAttachedSheet) {
        // One sheet at a time; the same one takes the new text.
        if (mAttachedKind == kind)
            if (auto* label = mAttachedSheet->findChild<QLabel*>(QStringLiteral("sheetText")))
                label->setText(text);
        // A request for another kind is dropped rather than put in place of the sheet that is up.
        // A sync that begins during linking, for example, does not take the Stop Linking button
        // away.
        return;
    }
    auto* sheet = new QDialog(window());
    sheet->setObjectName(kind == ESheet::Busy ? QStringLiteral("busySyncingWindow")
            : kind == ESheet::Linking         ? QStringLiteral("manualLinkingWindow")
                                              : QStringLiteral("manualUnlinkingWindow"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(sheet);
    auto* label = new QLabel(text, sheet);
    label->setObjectName(QStringLiteral("sheetText"));
    label->setTextFormat(Qt::PlainText); // a device name from the server
    label->setWordWrap(true);
    label->setMinimumWidth(360);
    column->addWidget(label);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* button = new QPushButton(kind == ESheet::Busy ? QStringLiteral("Close Window")
            : kind == ESheet::Linking                   ? QStringLiteral("Stop Linking")
                                                        : QStringLiteral("Stop Unlinking"),
        sheet);
    button->setObjectName(QStringLiteral("sheetButton"));
    button->setDefault(true);
    buttons->addWidget(button);
    column->addLayout(buttons);
    // The busy sheet's button closes the window, its edits saved; the
    // linking sheets' stop the server's mode, and so does any other end of
    // theirs (the window's).
    connect(button, &QPushButton::clicked, sheet, [sheet] { sheet->done(0); });
    mAttachedSheet = sheet;
    mAttachedKind = kind;
    // The sheet's end can be reported after the controller is gone, so the callback holds it
    // weakly and tests it before touching anything.
    QPointer<InsteonLinksDialogController> self(this);
    GetAlertService().BeginDialogSheet(*sheet, window(), [self, sheet, kind](int code) {
        if (!self)
            return;
        // _EndSheet has already cleared the pointer by the time its done() arrives here. The
        // comparison keeps this callback from forgetting a different sheet that may have been put
        // up since.
        if (self->mAttachedSheet == sheet)
            self->mAttachedSheet = nullptr;
        sheet->deleteLater();
        // The button ends the sheet with 0, which is also the code of QDialog's reject, so Escape
        // counts as the button. Code that ends a sheet uses 1. A window that is closing or
        // released does not act on the button either, or closeHit would be entered a second time.
        const bool byItsButton = code == 0 && !self->IsReleased() && !self->mClosing;
        if (kind == ESheet::Busy) {
            if (byItsButton)
                self->closeHit();
        } else if (byItsButton) {
            self->stopManualLinkingMode();
        } else {
            // Ended by code and not by the user: End sends the stop only while this window still
            // holds the mode. A sheet that closes because another window took the mode over thus
            // leaves the other window's mode running.
            self->mLinking.End();
        }
    });
}

// With a null kind any sheet is ended, otherwise only one of that kind, so callers can ask for
// both linking kinds in turn without testing which is up. Callers pass code 1; 0 is kept for the
// sheet's button.
void InsteonLinksDialogController::_EndSheet(const ESheet* kind, int code)
{
    if (!mAttachedSheet || (kind && *kind != mAttachedKind))
        return;
    QDialog* sheet = mAttachedSheet;
    // Forgotten before done(), because done() runs the sheet's callback, which may come back here
    // through stopManualLinkingMode. The second call then finds no sheet and returns.
    mAttachedSheet = nullptr;
    sheet->done(code);
}

void InsteonLinksDialogController::_LinkingChanged()
{
    // The Stop Linking button follows this key, so it is announced both when the mode begins and
    // when it ends; only the end goes on to close sheets.
    NotifyChanged("isLinking");
    if (mLinking.IsOn())
        return;
    // A mode ended elsewhere (stopped or taken over by another window) takes
    // its sheet along; the sheet's end then stops nothing.
    const ESheet linking = ESheet::Linking;
    const ESheet unlinking = ESheet::Unlinking;
    _EndSheet(&linking, 1);
    _EndSheet(&unlinking, 1);
}

namespace {

// An INSTEON device that is not the second half of a module kept as two devices.
bool IsInsteonPrimary(const SDeviceAttrs& attrs)
{
    return attrs.isInsteon && (attrs.instnTypeFlags & 0x10) == 0;
}

} // namespace

// Runs the body at once and logs what it throws, since an exception must not travel through Qt's
// signal delivery. Because the body finishes before this returns, it may capture locals by
// reference. Callbacks the body leaves behind are outside this protection and need their own.
template <class F> void InsteonLinksDialogController::_Guarded(const char* context, F&& body)
{
    try {
        body();
    } catch (...) {
        LogCurrentException(CCString(context));
    }
}

// Fills two parallel lists: entry i of the names, of the IDs and of the target pop-up are the same
// device. The interface is always added last with ID 0, so the lists are never empty and front()
// needs no test; a front ID of 0 means there are no devices. The list is a snapshot, of which
// _FollowTargetName later renames just the target's own entry.
void InsteonLinksDialogController::_FillTargets()
{
    // Thousands of devices: sorted by reference, each name copied once.
    std::vector<const DeviceElem*> devices;
    if (gTheApp)
        for (const DeviceElem* device : gTheApp->devices().elemArray())
            if (IsInsteonPrimary(device->attrs()))
                devices.push_back(device);
    std::sort(devices.begin(), devices.end(),
        [](const DeviceElem* a, const DeviceElem* b) { return a->name() < b->name(); });
    mTargetNames.clear();
    mTargetIds.clear();
    mTargetNames.reserve(devices.size() + 1);
    mTargetIds.reserve(devices.size() + 1);
    for (const DeviceElem* device : devices) {
        mTargetNames.push_back(device->name());
        mTargetIds.push_back(device->elemId());
    }
    // The interface's own table follows the devices.
    mTargetNames.push_back(CCString(kPowerLinc));
    mTargetIds.push_back(0);
}

// Goes by the name, since an ID of 0 would also fit a device that is not in the live list.
bool InsteonLinksDialogController::targetIsPowerLinc() const
{
    return mTargetName == kPowerLinc;
}

// The ID is preferred because it survives a rename; the name serves the interface and devices that
// were not found.
CElemID InsteonLinksDialogController::_TargetRef() const
{
    return mTargetId != 0 ? CElemID(mTargetId) : CElemID(mTargetName);
}

// A device can be renamed while its editor is open. This is called before a request is built and
// before the target is looked for by name, so both use the present name. Without an ID there is
// nothing to follow. The renamed entry keeps its place in the list, which is not sorted again.
void InsteonLinksDialogController::_FollowTargetName()
{
    if (mTargetId == 0 || !gTheApp)
        return;
    if (const DeviceElem* device = gTheApp->devices().modelForElemId(mTargetId))
        if (device->name() != mTargetName) {
            mTargetName = device->name();
            // The target list names it anew as well.
            for (std::size_t i = 0; i < mTargetIds.size(); ++i)
                if (mTargetIds[i] == mTargetId) {
                    mTargetNames[i] = mTargetName;
                    // The first call comes from the constructor by way of _RequestLinks, when the
                    // pop-up is not built yet.
                    if (mTargetPopUp)
                        if (auto* model = qobject_cast<QStringListModel*>(mTargetPopUp->model()))
                            model->setData(model->index(static_cast<int>(i)), ToQString(mTargetName));
                }
        }
}

// Reads the target's abilities from its type flags: bit 0x1 controls, bit 0x2 responds, so flags
// of 0x3 give both. The interface counts as a controller only, which is why its responder pane is
// collapsed. With no target only the compatible flag is set; a device that is not found leaves all
// three false. Compatible otherwise means that the device has a link database format other than 0.
void InsteonLinksDialogController::_UpdateTargetFlags()
{
    mTargetIsController = mTargetIsResponder = false;
    mTargetIsCompatible = false;
    if (mTargetName.IsEmpty()) {
        mTargetIsCompatible = true;
    } else if (targetIsPowerLinc()) {
        mTargetIsController = true;
        mTargetIsCompatible = true;
    } else if (gTheApp) {
        const DeviceElem* device = mTargetId != 0 ? gTheApp->devices().modelForElemId(mTargetId)
                                                  : gTheApp->devices().modelForName(mTargetName);
        if (device) {
            const SDeviceAttrs& attrs = device->attrs();
            mTargetIsController = (attrs.instnTypeFlags & 0x1) != 0;
            mTargetIsResponder = (attrs.instnTypeFlags & 0x2) != 0;
            mTargetIsCompatible = attrs.instnLinksDbFormat != 0;
        }
    }
}

// Called after each change of selection, read state or save state, and once before the buttons
// exist, when it simply returns.
void InsteonLinksDialogController::_UpdateLinkButtons()
{
    if (!mNewResponderButton)
        return;
    const bool offered = showNewEditDeleteControls();
    // While a read or a save is on its way the tables are not the server's
    // yet: an edit now would be overwritten by the answer.
    const bool ready = !mReading && !mSaving;
    for (QPushButton* button : { mNewResponderButton, mNewControllerButton, mDeleteButton }) {
        button->setVisible(offered);
        button->setEnabled(ready);
    }
    const CInstnLinkRow* link = selectedLinkElem();
    // Narrows what the loop above has just set: deleting needs a selected row that allows it as
    // well as tables that are ready. Moving this above the loop would undo it.
    mDeleteButton->setEnabled(ready && link && link->GetBool("DeleteEnabled"));
    mUndeleteButton->setEnabled(ready);
    if (mLinkFields)
        mLinkFields->setEnabled(ready && link != nullptr);
}

QList<int> InsteonLinksDialogController::paneSizes() const
{
    return mSplit ? mSplit->sizes() : QList<int>();
}

// Shares the height by what the target can do: a pure controller gets the upper pane alone, a pure
// responder the lower one, and everything else, or the debug display, gets both. The pane that
// holds links also takes the keyboard focus. Before the first layout the sizes can add up to 0, so
// 500 is assumed and shared out.
void InsteonLinksDialogController::_UpdateSplitView()
{
    if (!mSplit || mSplit->count() != 2)
        return;
    QList<int> sizes = mSplit->sizes();
    int total = sizes.value(0) + sizes.value(1);
    if (total <= 0)
        total = 500;
    const bool both = mShowDebug || (mTargetIsController == mTargetIsResponder);
    // Panes are set anew only when one is under 20 pixels. Sizes of 340 and 160 chosen by the user
    // stay; 0 and 501 become 250 and 251.
    if (both) {
        // A device that can be neither is shown with both panes as well:
        // a pane collapsed for the previous target would hide its links.
        if (sizes.value(0) < 20 || sizes.value(1) < 20)
            mSplit->setSizes({ total / 2, total - total / 2 });
        if (mControllerView)
            mControllerView->setFocus();
    } else if (mTargetIsController) {
        mSplit->setSizes({ total, 0 });
        if (mControllerView)
            mControllerView->setFocus();
    } else {
        mSplit->setSizes({ 0, total });
        if (mResponderView)
            mResponderView->setFocus();
    }
}

QString InsteonLinksDialogController::controllerGroupNumDescStr() const
{
    if (mTargetName.IsEmpty() || mGroup < 1 || mGroup > 255)
        return QString();
    return ToQString(mGroupNames.Get(InsteonGroupNameKey(mGroup)).GetValue());
}

// Shows the new name at once and puts the old one back if the server refuses. The group, the
// target and the old name are captured now, because the window may show another device or group
// when the answer comes. Nothing is sent without a target or for a group outside 1 to 255.
void InsteonLinksDialogController::setControllerGroupNumDescStr(const QString& name)
{
    try {
        if (mTargetName.IsEmpty() || mGroup < 1 || mGroup > 255)
            return;
        CXmlContainer payload(_TargetRef().ToXmlDict());
        payload.GetDict()["GroupNumber"].SetUShort(static_cast<std::uint16_t>(mGroup));
        payload.GetDict()["GroupName"].SetString(FromQString(name));
        const int group = mGroup;
        const CCString target = mTargetName;
        const CCString before = mGroupNames.Get(InsteonGroupNameKey(mGroup)).GetValue();
        QPointer<InsteonLinksDialogController> self(this);
        CClientMgr::SendTargetCommandAsync(kStrServerTarget, CCString("SaveControllerGroupName"), payload, 10,
            [self, group, name, target, before](const CXmlContainer&, const CCError* error) {
                if (!self || self->IsReleased())
                    return;
                if (error) {
                    // The group keeps the name it had, unless it was named
                    // again meanwhile or the window turned elsewhere.
                    const CCString key = InsteonGroupNameKey(group);
                    if (self->mTargetName == target
                        && ToQString(self->mGroupNames.Get(key).GetValue()) == name) {
                        self->mGroupNames[key].SetString(before);
                        InsteonGroupPopUp::_updateInsteonGroupNumPopupItem(self->mGroupPopUp, before, group);
                    }
                    RunErrorAlert(
                        *error, CCString("The group name could not be saved."), self->window(), [] {});
                    self->_ShowTarget();
                    return;
                }
                // The names of the interface's groups are scene names as well, so that store is
                // told, and only after the server took the name.
                if (self->targetIsPowerLinc())
                    CActionExecuteScene::RememberSceneName(
                        static_cast<std::uint16_t>(group), FromQString(name));
            });
        // Done after the send: if sending throws, the stored name is still the old one, and
        // _ShowTarget in the handler below puts it back into the field.
        mGroupNames[InsteonGroupNameKey(mGroup)].SetString(FromQString(name));
        InsteonGroupPopUp::_updateInsteonGroupNumPopupItem(mGroupPopUp, FromQString(name), mGroup);
    } catch (...) {
        // Taken before the alert, during which the window may go; the field is refilled only if
        // the controller is still there.
        CModalGuard guard(this);
        AlertCaughtError(CCString("setControllerGroupNumDescStr"),
            CCString("The group name could not be saved."), window());
        if (guard.Alive())
            _ShowTarget(); // the name it had
    }
}

// Besides the window's colour this refreshes what may have changed while another window was in
// front: the target's name and the name of the shown group. With no target or no single group only
// the colour and the target's name are brought up to date.
void InsteonLinksDialogController::windowDidBecomeMain()
{
    try {
        if (!window())
            return;
        QPalette palette = window()->palette();
        palette.setColor(QPalette::Window, ActiveWindowColor());
        window()->setPalette(palette);
        _FollowTargetName();
        if (mTargetName.IsEmpty() || mGroup < 1 || mGroup > 255)
            return;
        // Another window may have named the group meanwhile.
        CXmlContainer payload(_TargetRef().ToXmlDict());
        payload.GetDict()["GroupNum"].SetUShort(static_cast<std::uint16_t>(mGroup));
        QPointer<InsteonLinksDialogController> self(this);
        const int group = mGroup;
        const CCString target = mTargetName;
        CAppCore::SendRequestAsync(CCString("GetControllerGroupNameForDeviceGroupNum"), payload, 8,
            [self, group, target](const CXmlContainer& reply, const CCError* error) {
                // Dropped when the window has turned to another group or device since asking, as
                // the name would then be stored under the wrong entry.
                if (error || !self || self->IsReleased() || self->mGroup != group
                    || self->mTargetName != target)
                    return;
                const CCString name = reply.GetValue();
                self->mGroupNames[InsteonGroupNameKey(group)].SetString(name);
                InsteonGroupPopUp::_updateInsteonGroupNumPopupItem(self->mGroupPopUp, name, group);
                // A field with the keyboard focus is left alone, so the answer does not overwrite
                // a name being typed.
                if (self->mGroupNameField && !self->mGroupNameField->hasFocus())
                    self->mGroupNameField->setText(ToQString(name));
            });
    } catch (...) {
        LogCurrentException(CCString("windowDidBecomeMain"));
    }
}

// Installed on the window by _BuildWindow. It only looks at activation and deactivation and passes
// every event on, so the base class still handles each of them. Once the controller is released
// the window is no longer touched.
bool InsteonLinksDialogController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && !IsReleased()) {
        if (event->type() == QEvent::WindowActivate) {
            windowDidBecomeMain();
        } else if (event->type() == QEvent::WindowDeactivate) {
            QPalette palette = window()->palette();
            palette.setColor(QPalette::Window, BackgroundWindowColor());
            window()->setPalette(palette);
        }
    }
    return CWindowController::eventFilter(watched, event);
}

SInstnLinkContext InsteonLinksDialogController::_Context() const
{
    return { mTargetName, mShowDebug };
}

// ---- the window ------------------------------------------------------------------------------

void InsteonLinksDialogController::_BuildWindow()
{
    // Builds the widgets from top to bottom and connects them afterwards, so setting ranges and
    // items here reaches no slot. The last call, to _ShowSelection, brings the form into its state
    // without a link.
    QDialog* window = CreateDialogWindow(QStringLiteral("InsteonLinksDialog"));
    window->resize(920, 820);
    auto* column = new QVBoxLayout(window);

    auto* targetRow = new QHBoxLayout;
    mTargetPopUp = new QComboBox(window);
    mTargetPopUp->setObjectName(QStringLiteral("targetDevicePopup"));
    mTargetPopUp->setAccessibleName(QStringLiteral("Device"));
    // Thousands of devices: filled at once, and not measured item by item
    // for the window's layout.
    QStringList targets;
    targets.reserve(static_cast<int>(mTargetNames.size()));
    for (const CCString& name : mTargetNames)
        targets << ToQString(name);
    // The model's type matters: _FollowTargetName casts the pop-up's model back to a string list
    // to rename one entry in place, which keeps the current choice and avoids refilling thousands
    // of names.
    mTargetPopUp->setModel(new QStringListModel(targets, mTargetPopUp));
    mTargetPopUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mTargetPopUp->setMinimumContentsLength(28);
    auto* previous = new QPushButton(QStringLiteral("<"), window);
    previous->setAccessibleName(QStringLiteral("Previous device"));
    auto* next = new QPushButton(QStringLiteral(">"), window);
    next->setAccessibleName(QStringLiteral("Next device"));
    mGroupPopUp = new QComboBox(window);
    mGroupPopUp->setObjectName(QStringLiteral("controllerGroupNumPopup"));
    mGroupPopUp->setAccessibleName(QStringLiteral("Group"));
    targetRow->addWidget(new QLabel(QStringLiteral("Device:"), window));
    targetRow->addWidget(mTargetPopUp, 1);
    targetRow->addWidget(previous);
    targetRow->addWidget(next);
    mGroupNameField = new QLineEdit(window);
    mGroupNameField->setObjectName(QStringLiteral("controllerGroupNumDescStr"));
    mGroupNameField->setAccessibleName(QStringLiteral("Group name"));
    mGroupNameField->setPlaceholderText(QStringLiteral("group name"));
    targetRow->addWidget(new QLabel(QStringLiteral("Group:"), window));
    targetRow->addWidget(mGroupPopUp);
    targetRow->addWidget(mGroupNameField);
    column->addLayout(targetRow);

    auto* split = new QSplitter(Qt::Vertical, window);
    split->setObjectName(QStringLiteral("splitView"));
    split->setChildrenCollapsible(true);
    mSplit = split;
    auto* top = new QWidget(split);
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->addWidget(new QLabel(QStringLiteral("Links in which this device is the controller:"), top));
    mControllerView = MakeTable(top, mControllerPane, "controllerLinks");
    topColumn->addWidget(mControllerView);
    auto* bottom = new QWidget(split);
    auto* bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    bottomColumn->addWidget(new QLabel(QStringLiteral("Links in which this device responds:"), bottom));
    mResponderView = MakeTable(bottom, mResponderPane, "responderLinks");
    mResponderView->sortByColumn(2, Qt::AscendingOrder); // by group
    bottomColumn->addWidget(mResponderView);
    split->setSizes({ 340, 160 });
    column->addWidget(split, 1);

    auto* linkButtons = new QHBoxLayout;
    auto* newResponder = new QPushButton(QStringLiteral("New Responder Link"), window);
    newResponder->setObjectName(QStringLiteral("newResponderLinkButton"));
    auto* newController = new QPushButton(QStringLiteral("New Controller Link"), window);
    newController->setObjectName(QStringLiteral("newControllerLinkButton"));
    mNewResponderButton = newResponder;
    mNewControllerButton = newController;
    mDeleteButton = new QPushButton(QStringLiteral("Delete"), window);
    mDeleteButton->setObjectName(QStringLiteral("deleteLinkButton"));
    mUndeleteButton = new QPushButton(QStringLiteral("Undelete"), window);
    mUndeleteButton->setObjectName(QStringLiteral("undeleteLinkButton"));
    for (QPushButton* button : { newResponder, newController, mDeleteButton, mUndeleteButton })
        linkButtons->addWidget(button);
    linkButtons->addStretch();
    column->addLayout(linkButtons);

    mLinkFields = new QWidget(window);
    auto* form = new QFormLayout(mLinkFields);
    mStatusLabel = new QLabel(mLinkFields);
    mStatusLabel->setTextFormat(Qt::PlainText);
    mStatusLabel->setWordWrap(true);
    form->addRow(QStringLiteral("Status:"), mStatusLabel);
    mPartnerPopUp = new QComboBox(mLinkFields);
    mPartnerPopUp->setObjectName(QStringLiteral("partnerPopup"));
    // The partners follow the selected link.
    mPartnerPopUp->setModel(
        new QStringListModel(QStringList { QStringLiteral("- no device -") }, mPartnerPopUp));
    mPartnerPopUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mPartnerPopUp->setMinimumContentsLength(28);
    form->addRow(QStringLiteral("Linked device:"), mPartnerPopUp);
    // The group: a number, a pop-up of the controller's groups, or fixed.
    auto* groupRow = new QHBoxLayout;
    mGroupField = new QSpinBox(mLinkFields);
    mGroupField->setObjectName(QStringLiteral("groupNum"));
    mGroupField->setAccessibleName(QStringLiteral("Group number"));
    mGroupField->setRange(0, 255);
    mGroupsPopUp = new QComboBox(mLinkFields);
    mGroupsPopUp->setObjectName(QStringLiteral("groupsPopup"));
    mGroupsPopUp->setAccessibleName(QStringLiteral("Group"));
    mStaticGroupLabel = new QLabel(mLinkFields);
    mStaticGroupLabel->setObjectName(QStringLiteral("staticGroupNum"));
    mStaticGroupLabel->setTextFormat(Qt::PlainText);
    groupRow->addWidget(mGroupField);
    groupRow->addWidget(mGroupsPopUp);
    groupRow->addWidget(mStaticGroupLabel, 1);
    form->addRow(QStringLiteral("Group:"), groupRow);
    mActionPopUp = new QComboBox(mLinkFields);
    mActionPopUp->setObjectName(QStringLiteral("responderActionPopup"));
    form->addRow(QStringLiteral("Responder:"), mActionPopUp);
    mHvacPopUp = new QComboBox(mLinkFields);
    mHvacPopUp->setObjectName(QStringLiteral("responderActionPopup_hvac"));
    form->addRow(QStringLiteral("Thermostat:"), mHvacPopUp);
    mFanSpeedPopUp = new QComboBox(mLinkFields);
    mFanSpeedPopUp->setObjectName(QStringLiteral("fanSpeed"));
    mFanSpeedPopUp->addItems({ QStringLiteral("off"), QStringLiteral("low"), QStringLiteral("medium"),
        QStringLiteral("high") });
    form->addRow(QStringLiteral("Fan speed:"), mFanSpeedPopUp);
    mOnOffPopUp = new QComboBox(mLinkFields);
    mOnOffPopUp->setObjectName(QStringLiteral("onOff"));
    mOnOffPopUp->addItems({ QStringLiteral("off"), QStringLiteral("on") });
    form->addRow(QStringLiteral("Turns:"), mOnOffPopUp);
    mBrightnessField = new QSpinBox(mLinkFields);
    mBrightnessField->setObjectName(QStringLiteral("brightnessLevel"));
    mBrightnessField->setRange(0, 100);
    mBrightnessField->setSuffix(QStringLiteral(" %"));
    form->addRow(QStringLiteral("On level:"), mBrightnessField);
    mRampPopUp = new QComboBox(mLinkFields);
    mRampPopUp->setObjectName(QStringLiteral("responderRampRatePopup"));
    form->addRow(QStringLiteral("Ramp rate:"), mRampPopUp);
    auto* rawRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        mDataFields[i] = new QSpinBox(mLinkFields);
        mDataFields[i]->setObjectName(QStringLiteral("data%1").arg(i + 1));
        mDataFields[i]->setAccessibleName(QStringLiteral("Data %1").arg(i + 1));
        mDataFields[i]->setRange(0, 255);
        rawRow->addWidget(mDataFields[i]);
    }
    form->addRow(QStringLiteral("Data:"), rawRow);
    // Kept because the row is a layout and not a widget: _ShowSelection hides and shows it through
    // the form by this pointer.
    mRawDataRow = rawRow;
    mUnknownDataLabel = new QLabel(QStringLiteral("The data of this link cannot be edited."), mLinkFields);
    mUnknownDataLabel->setObjectName(QStringLiteral("unknownData"));
    form->addRow(QString(), mUnknownDataLabel);
    mLinkForm = form;
    // A value counts when the field is left, not at each keystroke.
    for (QSpinBox* field : { mGroupField, mBrightnessField, mDataFields[0], mDataFields[1], mDataFields[2] })
        field->setKeyboardTracking(false);
    mPersistentBox = new QCheckBox(QStringLiteral("Persistent"), mLinkFields);
    form->addRow(QString(), mPersistentBox);
    column->addWidget(mLinkFields);

    auto* commands = new QHBoxLayout;
    auto* sync = new QPushButton(QStringLiteral("Sync Now"), window);
    auto* link = new QPushButton(QStringLiteral("Start Linking"), window);
    auto* unlink = new QPushButton(QStringLiteral("Start Unlinking"), window);
    auto* stop = new QPushButton(QStringLiteral("Stop Linking"), window);
    auto* testOn = new QPushButton(QStringLiteral("Test On"), window);
    auto* testOff = new QPushButton(QStringLiteral("Test Off"), window);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setDefault(true);
    for (QPushButton* button : { sync, link, unlink, stop, testOn, testOff })
        commands->addWidget(button);
    // These four act on a single group and are off while all groups are shown. Sync Now does not
    // depend on the group, and Stop Linking follows the linking mode instead.
    for (QPushButton* button : { link, unlink, testOn, testOff })
        Bindings().BindEnabled(button, Key(kHasGroupKey));
    Bindings().BindEnabled(stop, Key("isLinking"));
    commands->addStretch();
    commands->addWidget(cancel);
    commands->addWidget(close);
    column->addLayout(commands);

    // Each control acts through the controller's own methods; nothing a
    // control does may throw out of its slot.
    connect(mTargetPopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // The pop-up's index is an index into mTargetNames. Another device is opened at group 0,
        // which shows all its links, and with no link to select.
        _Guarded("setTargetDeviceElem", [&] {
            if (index >= 0 && index < static_cast<int>(mTargetNames.size()))
                setTarget(mTargetNames[index], 0, -1);
        });
    });
    connect(previous, &QPushButton::clicked, this,
        [this] { _Guarded("previousTargetHit", [&] { previousTargetHit(); }); });
    connect(
        next, &QPushButton::clicked, this, [this] { _Guarded("nextTargetHit", [&] { nextTargetHit(); }); });
    connect(mGroupPopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        _Guarded("setControllerGroupNumPopupTag",
            [&] { setTarget(mTargetName, static_cast<int>(PopUpItemTag(mGroupPopUp, index)), -1); });
    });
    connect(mGroupNameField, &QLineEdit::editingFinished, this, [this] {
        _Guarded("setControllerGroupNumDescStr", [&] {
            // editingFinished comes with Return and again when the field loses the focus, changed
            // or not. The flag, cleared before the name is saved, makes one edit send one request,
            // even if saving shows an alert that takes the focus.
            if (mGroupNameField->isModified()) {
                mGroupNameField->setModified(false);
                setControllerGroupNumDescStr(mGroupNameField->text());
            }
        });
    });
    for (QTableView* view : { mControllerView, mResponderView }) {
        const bool controllerPane = view == mControllerView;
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, view, controllerPane] {
                _Guarded("observeValueForKeyPath", [&] {
                    // _ShowSelection selects rows itself and would otherwise call itself again
                    // through this slot. An empty selection is passed over as well, so clearing
                    // one table does not drop the link chosen in the other.
                    if (mShowing)
                        return;
                    const QModelIndexList rows = view->selectionModel()->selectedRows();
                    if (!rows.isEmpty())
                        selectLink(controllerPane, rows.front().row());
                });
            });
    }
    connect(mNewResponderButton, &QPushButton::clicked, this,
        [this] { _Guarded("newToResponderHit", [&] { newToResponderHit(); }); });
    connect(mNewControllerButton, &QPushButton::clicked, this,
        [this] { _Guarded("newToControllerHit", [&] { newToControllerHit(); }); });
    connect(
        mDeleteButton, &QPushButton::clicked, this, [this] { _Guarded("deleteHit", [&] { deleteHit(); }); });
    connect(mUndeleteButton, &QPushButton::clicked, this,
        [this] { _Guarded("undeleteHit", [&] { undeleteHit(); }); });
    connect(mPartnerPopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        _Guarded("setSelectedDeviceElem", [&] {
            const DeviceElem* device = nullptr;
            // Entry 0 is "- no device -" and leaves the device null, which clears the partner.
            // Entry n stands for mPartnerNames[n - 1], so entry 3 is the partner at index 2.
            if (index > 0 && index <= static_cast<int>(mPartnerNames.size()) && gTheApp)
                device = gTheApp->devices().modelForName(mPartnerNames[index - 1]);
            setSelectedDevice(device);
        });
    });
    // The pop-ups use activated, which Qt sends for the user's choice only. Spin boxes and the
    // check box also signal when code sets their value, so their slots test mShowing; without the
    // test, merely selecting a link would mark it as edited.
    connect(mGroupField, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) {
        _Guarded("setGroupNumStr", [&] {
            if (!mShowing)
                setGroupNumStr(std::to_string(value));
        });
    });
    connect(mGroupsPopUp, qOverload<int>(&QComboBox::activated), this,
        [this](int) { _Guarded("groupsPopupHit", [&] { groupsPopupHit(); }); });
    connect(mActionPopUp, qOverload<int>(&QComboBox::activated), this,
        [this](int) { _Guarded("responderActionPopupHit", [&] { responderActionPopupHit(); }); });
    connect(mHvacPopUp, qOverload<int>(&QComboBox::activated), this,
        [this](int) { _Guarded("responderActionPopupHit", [&] { responderActionPopupHit(); }); });
    connect(mFanSpeedPopUp, qOverload<int>(&QComboBox::activated), this,
        [this](int index) { _Guarded("setFanSpeedIndex", [&] { setFanSpeedIndex(index); }); });
    connect(mOnOffPopUp, qOverload<int>(&QComboBox::activated), this,
        [this](int index) { _Guarded("setOnOffIndex", [&] { setOnOffIndex(index); }); });
    connect(mBrightnessField, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) {
        _Guarded("setBrightnessLevel", [&] {
            if (!mShowing)
                setBrightnessLevel(value);
        });
    });
    connect(mRampPopUp, qOverload<int>(&QComboBox::activated), this,
        [this](int index) { _Guarded("setRampRateIndex", [&] { setRampRateIndex(index); }); });
    // The fields are counted from 0 and setDataStr from 1: field 0 edits "Data 1".
    for (int i = 0; i < 3; ++i)
        connect(mDataFields[i], qOverload<int>(&QSpinBox::valueChanged), this, [this, i](int value) {
            _Guarded("setDataStr", [&] {
                if (!mShowing)
                    setDataStr(i + 1, std::to_string(value));
            });
        });
    connect(mPersistentBox, &QCheckBox::toggled, this, [this](bool on) {
        _Guarded("setIsPersistent", [&] {
            if (!mShowing)
                setPersistent(on);
        });
    });
    connect(sync, &QPushButton::clicked, this, [this] { _Guarded("syncNowHit", [&] { syncNowHit(); }); });
    connect(link, &QPushButton::clicked, this,
        [this] { _Guarded("startManualLinkingMode", [&] { startManualLinkingMode(); }); });
    connect(unlink, &QPushButton::clicked, this,
        [this] { _Guarded("startManualUnlinkingMode", [&] { startManualUnlinkingMode(); }); });
    connect(stop, &QPushButton::clicked, this,
        [this] { _Guarded("stopManualLinkingMode", [&] { stopManualLinkingMode(); }); });
    connect(testOn, &QPushButton::clicked, this,
        [this] { _Guarded("testSendGroupOnHit", [&] { testSendGroupOnHit(); }); });
    connect(testOff, &QPushButton::clicked, this,
        [this] { _Guarded("testSendGroupOffHit", [&] { testSendGroupOffHit(); }); });
    connect(cancel, &QPushButton::clicked, this, [this] { _Guarded("cancelHit", [&] { cancelHit(); }); });
    connect(close, &QPushButton::clicked, this, [this] { _Guarded("closeHit", [&] { closeHit(); }); });
    window->installEventFilter(this);
    _ShowSelection();
}

void InsteonLinksDialogController::_ShowTarget()
{
    if (!window())
        return;
    window()->setWindowTitle(
        targetIsPowerLinc() ? QStringLiteral("Manage INSTEON PowerLinc Links") : QStringLiteral("Manage INSTEON Device Links"));
    // setCurrentIndex must not look like a choice, hence the blocker. The target may be missing
    // from the list, for instance a device added after the editor was opened; the pop-up then
    // shows no entry, while the editor still works with that target.
    const QSignalBlocker quiet(mTargetPopUp);
    const auto found = std::find(mTargetNames.begin(), mTargetNames.end(), mTargetName);
    mTargetPopUp->setCurrentIndex(found == mTargetNames.end() ? -1 : static_cast<int>(found - mTargetNames.begin()));
    // The names come from the last read, so this is called again when links arrive.
    InsteonGroupPopUp::_updateInsteonGroupNumPopup(mGroupPopUp, mGroupNames, mGroup);
    // Group 0 shows every link: the pop-up names no group then.
    if (mGroup == 0) {
        const QSignalBlocker quietGroups(mGroupPopUp);
        mGroupPopUp->setCurrentIndex(-1);
        mGroupPopUp->setPlaceholderText(QStringLiteral("all groups"));
    }
    // The group's name is edited only for one group of a target.
    const bool named = !mTargetName.IsEmpty() && mGroup >= 1 && mGroup <= 255;
    mGroupNameField->setEnabled(named);
    mGroupNameField->setText(named ? controllerGroupNumDescStr() : QString());
    mGroupNameField->setModified(false);
}

// ---- reading -----------------------------------------------------------------------------------

void InsteonLinksDialogController::_readLinksForTargetDevice()
{
    // Empties both tables first, so no row of the old state can be edited while the new one is
    // awaited. Unsaved edits are lost here: callers save them, ask about them or test for them
    // beforehand. mSelectLinkID is left alone, because _LinksAnswered uses it to find the
    // selection again.
    mControllerPane->SetRows({});
    mResponderPane->SetRows({});
    mSelectedIndex = -1;
    _ShowSelection();
    _RequestLinks();
}

// The answer to a read, taken in off the main thread: the rows built and
// decorated, the group names with nodes of their own.
struct InsteonLinksDialogController::SLinksRead
{
    // Holds what was thrown on the other thread, the server's error included; _LinksAnswered
    // throws it again on the main thread. The other fields then count for nothing.
    std::exception_ptr failure;
    // Anything but 0 means the server is busy with a sync and has sent no links: only syncDevice
    // is filled then and the rows stay empty.
    std::uint16_t syncState = 0;
    CCString syncDevice;
    CXmlContainer groupNames;
    std::vector<CInstnLinkRow> controls;
    std::vector<CInstnLinkRow> responds;
};

// Runs off the main thread, so it gets everything it needs as arguments and touches no controller
// and no widget. Exceptions are caught and carried in the result. A reply that is not a dictionary
// reads as one without entries: no sync and no rows.
InsteonLinksDialogController::SLinksRead InsteonLinksDialogController::_ReadLinks(
    const CXmlContainer& reply, const CCError* error, const CCString& target, int group, bool showDebug)
{
    SLinksRead read;
    try {
        if (error)
            throw *error;
        const CXmlDict& data = reply.IsDict() ? reply.GetDict() : CXmlDict::GetEmptyDict();
        read.syncState = data.Get("SyncState").GetUShort();
        if (read.syncState != 0) {
            read.syncDevice = data.GetValue(CCString("SyncDevName"));
            return read;
        }
        const CXmlContainer& names = data.Get(kInsteonControllerGroupNamesKey);
        if (names.IsDict()) {
            read.groupNames = names;
            // Gives the names nodes of their own, as they outlive the reply and pass to another
            // thread.
            read.groupNames.DetachDeep();
        }
        // A list that is missing or of another type gives no rows rather than an error.
        const auto rowsOf = [&data](const char* key) {
            const CXmlContainer& list = data.Get(key);
            return list.IsVector() ? InstnLinkRowsFromXmlVector(list.GetVector())
                                   : std::vector<CInstnLinkRow>();
        };
        // The reply names its lists by the partner's role: "ResponderList" holds the links in
        // which the target is the controller.
        read.controls = rowsOf("ResponderList");
        // The links in which the target responds are shown only when all groups are. With one
        // group chosen the window is about that group of the target as controller, and the lower
        // table stays empty. The empty records come first, followed by the links proper.
        if (group == 0) {
            read.responds = rowsOf("EmptyRecordList");
            for (CInstnLinkRow& row : rowsOf("ControllerList"))
                read.responds.push_back(std::move(row));
        }
        InsteonLinksUtils::_updateStatusAndColorForArray(&read.controls, target, showDebug);
        InsteonLinksUtils::_updateStatusAndColorForArray(&read.responds, target, showDebug);
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

// The ticket rises even when nothing can be asked, so an answer still on its way for the former
// target is dropped. Without a target or a database the window is simply not reading, and its
// buttons are released.
void InsteonLinksDialogController::_RequestLinks()
{
    ++mReadTicket;
    CDatabaseClient* database = CDatabaseClient::GetCurrent();
    if (mTargetName.IsEmpty() || !database) {
        mReading = false;
        _UpdateLinkButtons();
        return;
    }
    mReading = true;
    _UpdateLinkButtons();
    // A thousand links make a large reply: it is read into rows where it
    // arrives, and the window gets only the rows.
    QPointer<InsteonLinksDialogController> self(this);
    const std::uint64_t ticket = mReadTicket;
    // Before the reference is built and the name captured, so the request and the rows' decoration
    // use the same, present name.
    _FollowTargetName();
    // The outer function runs on the reading thread and works on captured copies. Only the
    // function it returns, run on the main thread, looks at the controller, which may have been
    // released by then.
    database->GetLinksForDeviceAsync(_TargetRef(), static_cast<std::uint16_t>(mGroup),
        CClientMgr::CReadOffMainThread {
            [self, ticket, target = mTargetName, group = mGroup, debug = mShowDebug](
                const CXmlContainer& reply, const CCError* error) {
                auto read = std::make_shared<SLinksRead>(_ReadLinks(reply, error, target, group, debug));
                return std::function<void()>([self, ticket, read] {
                    if (self && !self->IsReleased())
                        self->_LinksAnswered(ticket, *read);
                });
            } });
}

void InsteonLinksDialogController::_LinksAnswered(std::uint64_t ticket, SLinksRead& read)
{
    // A newer read has been started or the editor released. mReading is left as it is, because the
    // newer read has yet to answer.
    if (ticket != mReadTicket)
        return;
    // Cleared before the rows are taken in, since _AddNewLink below refuses to work while a read
    // is on its way.
    mReading = false;
    _UpdateLinkButtons();
    try {
        if (read.failure)
            std::rethrow_exception(read.failure);
        // During a sync the answer carries no names, so the ones already known are kept. An answer
        // without a name list replaces them with an empty dictionary.
        if (read.syncState == 0)
            mGroupNames = read.groupNames.IsDict() ? read.groupNames.GetDict()
                                                   : CXmlDict(CCString("ControllerGroupNames"));
        mControllerPane->SetRows(std::move(read.controls));
        mResponderPane->SetRows(std::move(read.responds));
        // Laid out now rather than on the views' next turn, so the tables
        // are painted once with their rows and scroll bars.
        mControllerView->doItemsLayout();
        mResponderView->doItemsLayout();
        // The device may have entered the live list or changed since the request, and the panes
        // and buttons below depend on these flags.
        _UpdateTargetFlags();
        _ShowTarget();
        _UpdateLinkButtons();
        _UpdateSplitView();
        if (read.syncState != 0) {
            // mSelectLinkID is not cleared on this path: the read that follows the end of the sync
            // can then still select the link asked for.
            handleSyncStateChange(read.syncState, read.syncDevice);
        } else {
            if (targetIsPowerLinc() && mControllerPane->Rows().empty()) {
                // An interface without links starts with a row to fill in. The second argument
                // leaves out the mark of a user's change, so opening and closing the window does
                // not ask to save this row.
                _AddNewLink(true, false);
                mSelectLinkID = -1;
            }
            if (mSelectLinkID > 0)
                _selectLinkWithID(mSelectLinkID);
            mSelectLinkID = -1;
        }
        // Sent on failure too, so whoever waits for the read does not wait for ever.
        emit linksRead();
    } catch (...) {
        // The tables keep what they had.
        LogCurrentException(CCString("_readLinksForTargetDevice"));
        emit linksRead();
    }
}

// Walks the rows as they are shown, because selectLink takes a position on screen, and looks in
// the controller table first. Without a match the selection stays as it is. IDs below 1 mean that
// no link was asked for.
void InsteonLinksDialogController::_selectLinkWithID(std::int64_t linkId)
{
    if (linkId < 1)
        return;
    for (CInsteonLinkTableModel* pane : { mControllerPane, mResponderPane }) {
        for (int shown = 0; shown < pane->rowCount(); ++shown) {
            const int index = pane->RowIndexOfShown(shown);
            if (pane->Rows()[index].GetInt("RuntimeID") == linkId) {
                selectLink(pane == mControllerPane, shown);
                return;
            }
        }
    }
}

// ---- target ------------------------------------------------------------------------------------

void InsteonLinksDialogController::setTarget(const CCString& deviceName, int controllerGroup, std::int64_t linkId)
{
    // Turning to another target has three steps: this one commits and compares, _AskToSave deals
    // with unsaved edits, and _SwitchTarget does the change. With a question or a save in between,
    // this returns before the target has changed.
    try {
        // The value still being typed may be the very change that has to be saved, so it is taken
        // in before unsaved edits are looked for.
        commitEditing();
        if (deviceName == mTargetName && controllerGroup == mGroup)
            return;
        // The pop-ups show the old target while asking (and after Cancel).
        _ShowTarget();
        QPointer<InsteonLinksDialogController> self(this);
        // Captures copies on purpose: callers pass references to mTargetName or into mTargetNames,
        // and both can change before the answer comes.
        _AskToSave([self, deviceName, controllerGroup, linkId] {
            if (self && !self->IsReleased())
                self->_SwitchTarget(deviceName, controllerGroup, linkId);
        });
    } catch (...) {
        LogCurrentException(CCString("_setTargetDeviceElemName"));
    }
}

// Runs the callback at once when nothing is unsaved, after the server's acceptance for Save, and
// straight away for Don't Save. After Cancel or a refused save it is not run at all, so whatever
// must happen in any case does not belong in it.
void InsteonLinksDialogController::_AskToSave(std::function<void()> then)
{
    if (!HasUnsavedEdits()) {
        then();
        return;
    }
    QPointer<InsteonLinksDialogController> self(this);
    GetAlertService().BeginAlertSheet(LinkChangesSaveQuestion(), window(), [self, then = std::move(then)](int answer) {
        CModalGuard guard(self.data());
        if (!guard.Alive())
            return;
        try {
            if (answer == kSaveAnswer)
                self->_updateElemLinks(then);
            else if (answer == kDontSaveAnswer)
                then();
            // Cancel: the window and its edits stay as they are.
        } catch (...) {
            LogCurrentException(CCString("endSaveChangesConfirmSheet"));
        }
    });
}

// Expects unsaved edits to have been dealt with, for it drops the rows. The ID is looked up before
// the flags, which use it, and both before the new links are requested.
void InsteonLinksDialogController::_SwitchTarget(
    const CCString& deviceName, int controllerGroup, std::int64_t linkId)
{
    mTargetName = deviceName;
    mTargetId = DeviceIdOf(deviceName);
    mGroup = controllerGroup;
    // The buttons bound to this key cannot see mGroup change by themselves.
    NotifyChanged(kHasGroupKey);
    mSelectLinkID = linkId;
    // Dropped edits go with the old rows.
    mControllerPane->SetRows({});
    mResponderPane->SetRows({});
    // Makes the partners' group names be asked for again, so a name that changed or a request that
    // failed is not kept for the next target.
    mPartnerGroupNames.clear();
    _UpdateTargetFlags();
    _ShowTarget();
    _readLinksForTargetDevice();
}

// Goes round the list: from the last entry, the interface, it continues with the first device, and
// previousTargetHit takes the opposite way. The target is found by its name, so a rename is
// followed first; a target that is not in the list has no neighbours and nothing happens.
void InsteonLinksDialogController::nextTargetHit()
{
    _FollowTargetName();
    const auto found = std::find(mTargetNames.begin(), mTargetNames.end(), mTargetName);
    if (mTargetName.IsEmpty() || found == mTargetNames.end())
        return;
    const auto next = found + 1 == mTargetNames.end() ? mTargetNames.begin() : found + 1;
    setTarget(*next, 0, -1);
}

void InsteonLinksDialogController::previousTargetHit()
{
    _FollowTargetName();
    const auto found = std::find(mTargetNames.begin(), mTargetNames.end(), mTargetName);
    if (mTargetName.IsEmpty() || found == mTargetNames.end())
        return;
    const auto previous = found == mTargetNames.begin() ? mTargetNames.end() - 1 : found - 1;
    setTarget(*previous, 0, -1);
}

// ---- selection and editing ---------------------------------------------------------------------

void InsteonLinksDialogController::selectLink(bool controllerPane, int shownRow)
{
    // The position on screen is turned into the row's index in the model, and only that is kept,
    // so the selection stays on the same link when the table is sorted another way.
    CInsteonLinkTableModel* pane = controllerPane ? mControllerPane : mResponderPane;
    mSelectedInControllerPane = controllerPane;
    mSelectedIndex = pane->RowIndexOfShown(shownRow);
    _ShowSelection();
}

// The pointer goes into the model's vector: it is good only until rows are added or replaced, so
// it is fetched anew for each action and not stored. Null means no selection, or an index the
// present rows no longer reach.
CInstnLinkRow* InsteonLinksDialogController::_Selected()
{
    CInsteonLinkTableModel* pane = mSelectedInControllerPane ? mControllerPane : mResponderPane;
    if (mSelectedIndex < 0 || mSelectedIndex >= static_cast<int>(pane->Rows().size()))
        return nullptr;
    return &pane->MutableRows()[mSelectedIndex];
}

// _Selected changes nothing itself; it is not const only because it hands out a row that can be
// edited.
const CInstnLinkRow* InsteonLinksDialogController::selectedLinkElem() const
{
    return const_cast<InsteonLinksDialogController*>(this)->_Selected();
}

// The common end of the edits: an accepted one redraws the row and refills the form, since one
// value can change the status, the texts and even which editors apply. A refused one passes
// through without a refresh.
bool InsteonLinksDialogController::_Changed(bool ok)
{
    if (ok) {
        CInsteonLinkTableModel* pane = mSelectedInControllerPane ? mControllerPane : mResponderPane;
        pane->RowChanged(mSelectedIndex);
        _ShowSelection();
    }
    return ok;
}

void InsteonLinksDialogController::_ShowSelection()
{
    if (!mLinkFields)
        return;
    // While this is set the slots of the tables, spin boxes and check box ignore the signals that
    // filling them causes. Both ways out clear it, and a further one would have to do so too, or
    // the user's edits would go unheard.
    mShowing = true;
    const CInstnLinkRow* link = _Selected();
    // The tables show the selection; one table at a time.
    for (QTableView* view : { mControllerView, mResponderView }) {
        const bool mine = link && (view == mControllerView) == mSelectedInControllerPane;
        CInsteonLinkTableModel* pane = view == mControllerView ? mControllerPane : mResponderPane;
        // The row's index is converted to its place under the present sorting; -1 means it is not
        // shown, and the selection of this table is then cleared.
        const int shown = mine ? pane->ShownRowOfIndex(mSelectedIndex) : -1;
        if (shown >= 0)
            view->selectRow(shown);
        else
            view->clearSelection();
    }
    const bool editable = link && link->GetBool("EditEnabled") && showNewEditDeleteControls();
    _UpdateLinkButtons();
    mUndeleteButton->setVisible(link && link->GetBool("UndeleteVisible"));
    // The partner list is rebuilt before the partner is looked for in it further down.
    _UpdatePartnerPopUp(link);
    if (!link) {
        mStatusLabel->clear();
        mPartnerPopUp->setCurrentIndex(0);
        for (QComboBox* popUp : { mGroupsPopUp, mActionPopUp, mHvacPopUp })
            InsteonGroupPopUp::FillLinkPopUp(popUp, InsteonGroupPopUp::SLinkPopUp());
        // Without a link no data editor applies.
        for (QWidget* editor : { static_cast<QWidget*>(mActionPopUp), static_cast<QWidget*>(mHvacPopUp),
                 static_cast<QWidget*>(mFanSpeedPopUp), static_cast<QWidget*>(mOnOffPopUp),
                 static_cast<QWidget*>(mBrightnessField), static_cast<QWidget*>(mRampPopUp),
                 static_cast<QWidget*>(mUnknownDataLabel) })
            mLinkForm->setRowVisible(editor, false);
        mLinkForm->setRowVisible(mRawDataRow, false);
        mGroupsPopUp->hide();
        mStaticGroupLabel->hide();
        mShowing = false;
        return;
    }
    const std::string& detail = link->Get("StatusDetailStr");
    mStatusLabel->setText(QString::fromStdString(link->Get("StatusStr").empty() ? std::string("linked")
                                                                               : link->Get("StatusStr"))
        + (detail.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(detail)));
    // Where the target is the controller the partner is the responder, so the partner's fixed
    // state is read from the responder's key, and the other way round.
    const bool targetControls = link->GetInt("Type2") == kInstnLinkType_Controller;
    const bool partnerStatic = link->GetBool(targetControls ? "ResponderIsStatic" : "ControllerIsStatic");
    const QString partner = QString::fromStdString(link->Get("DeviceNameUI"));
    // A partner that is not in the list shows as "- no device -"; the row itself keeps its name.
    const int partnerIndex = mPartnerPopUp->findText(partner, Qt::MatchExactly);
    mPartnerPopUp->setCurrentIndex(partnerIndex >= 0 ? partnerIndex : 0);
    mPartnerPopUp->setEnabled(editable && !partnerStatic);
    mGroupField->setValue(static_cast<int>(link->GetInt("GroupNumUI")));
    mGroupField->setEnabled(editable);
    mGroupField->setVisible(link->GetBool("ShowRawGroupEditUI"));
    InsteonGroupPopUp::FillLinkPopUp(mGroupsPopUp, InsteonGroupPopUp::GroupsPopUpFor(link));
    mGroupsPopUp->setEnabled(editable);
    mGroupsPopUp->setVisible(link->GetBool("ShowPopupGroupEditUI"));
    mStaticGroupLabel->setText(_StaticGroupText(*link));
    mStaticGroupLabel->setVisible(link->GetBool("ShowStaticGroupEditUI"));
    // The row's own flags decide which editors appear. A dimmer link shows the on level and the
    // ramp rate, a relay link the on and off choice, and a raw one the three data numbers. Rows of
    // the form that do not apply are hidden with their labels.
    const bool relay = link->GetBool("ShowRelayLoadEditUI");
    const bool dimmer = link->GetBool("ShowDimmerLoadEditUI");
    const bool raw = link->GetBool("ShowRawDataEditUI");
    const bool basic = link->GetBool("ShowBasicLoadEditUI");
    const bool hvac = link->GetBool("ShowHvacEditUI");
    const bool speed = link->GetBool("ShowSpeedControlEditUI");
    InsteonGroupPopUp::FillLinkPopUp(
        mActionPopUp, basic ? InsteonGroupPopUp::ResponderActionPopUpFor(link) : InsteonGroupPopUp::SLinkPopUp());
    InsteonGroupPopUp::FillLinkPopUp(
        mHvacPopUp, hvac ? InsteonGroupPopUp::HvacActionPopUpFor(link) : InsteonGroupPopUp::SLinkPopUp());
    mActionPopUp->setEnabled(editable);
    mHvacPopUp->setEnabled(editable);
    mFanSpeedPopUp->setCurrentIndex(InsteonLinkEdits::FanSpeedIndex(*link));
    mFanSpeedPopUp->setEnabled(editable);
    mOnOffPopUp->setCurrentIndex(InsteonLinkEdits::OnOffIndex(*link));
    mOnOffPopUp->setEnabled(editable && relay);
    mBrightnessField->setValue(InsteonLinkEdits::BrightnessLevel(*link));
    mBrightnessField->setEnabled(editable && dimmer);
    mLinkForm->setRowVisible(mActionPopUp, basic);
    mLinkForm->setRowVisible(mHvacPopUp, hvac);
    mLinkForm->setRowVisible(mFanSpeedPopUp, speed);
    mLinkForm->setRowVisible(mOnOffPopUp, relay);
    mLinkForm->setRowVisible(mBrightnessField, dimmer);
    mLinkForm->setRowVisible(mRampPopUp, dimmer);
    mLinkForm->setRowVisible(mUnknownDataLabel, link->GetBool("ShowUnknownDataStaticUI"));
    // The texts depend on the responder's flags, so they are made anew for each link, and the
    // index is set only after that because clearing loses it.
    mRampPopUp->clear();
    FillPopUpFromStringArray(mRampPopUp,
        RampTexts(static_cast<std::uint64_t>(link->GetInt("ResponderInstnFlagsUI"))));
    mRampPopUp->setCurrentIndex(InsteonLinkEdits::RampRateIndex(*link));
    mRampPopUp->setEnabled(editable && dimmer);
    for (int i = 0; i < 3; ++i) {
        mDataFields[i]->setValue(static_cast<int>(link->GetInt("Data" + std::to_string(i + 1) + "UI")));
        mDataFields[i]->setEnabled(editable && raw);
    }
    mLinkForm->setRowVisible(mRawDataRow, raw);
    mPersistentBox->setChecked(InsteonLinkEdits::IsPersistent(*link));
    mPersistentBox->setVisible(link->GetBool("PersistentVisible"));
    mPersistentBox->setEnabled(editable);
    mShowing = false;
}

// Like the setters after it, returns false and changes nothing without a selected link. The edit
// itself is made by InsteonLinkEdits, which is given the target's name and the debug setting for
// the row's status.
bool InsteonLinksDialogController::setGroupNumStr(const std::string& text)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetGroupNumStr(*link, text, _Context()));
}

bool InsteonLinksDialogController::setDataStr(int which, const std::string& text)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetDataStr(*link, which, text, _Context()));
}

bool InsteonLinksDialogController::setBrightnessLevel(std::optional<double> percent)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetBrightnessLevel(*link, percent, _Context()));
}

bool InsteonLinksDialogController::setOnOffIndex(int index)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetOnOffIndex(*link, index, _Context()));
}

bool InsteonLinksDialogController::setFanSpeedIndex(int index)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetFanSpeedIndex(*link, index, _Context()));
}

bool InsteonLinksDialogController::setRampRateIndex(int index)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetRampRateIndex(*link, index, _Context()));
}

// This edit reports no refusal, so the row and form are refreshed whenever a link is selected.
void InsteonLinksDialogController::setPersistent(bool persistent)
{
    if (CInstnLinkRow* link = _Selected()) {
        InsteonLinkEdits::SetPersistent(*link, persistent);
        _Changed(true);
    }
}

// Writes the partner's identity and abilities into the selected link; a null device removes the
// partner. The result is true only when the link was changed: starting the linking mode instead,
// or refusing a device that cannot keep its half, gives false.
bool InsteonLinksDialogController::setSelectedDevice(const DeviceElem* device)
{
    try {
        // Comes before the row is fetched, since committing a field can change the row and what is
        // selected.
        commitEditing();
        CInstnLinkRow* link = _Selected();
        if (!link)
            return false;
        const bool targetControls = link->GetInt("Type2") == kInstnLinkType_Controller;
        const char* side = targetControls ? "Responder" : "Controller";
        // The row keeps the abilities of both ends, told apart by a prefix. With the target as
        // controller, "DevClass" is written as "ResponderDevClass".
        const auto set = [&](const char* key, std::int64_t value) {
            link->SetInt(std::string(side) + key, value);
        };
        if (device) {
            const SDeviceAttrs& a = device->attrs();
            if (targetIsPowerLinc() && (a.instnLinksDbFormat == 0 || OptionKeyDown())) {
                // The interface links such a device by its set button.
                startManualLinkingMode();
                // The pop-up already shows the device just chosen, but the row was not changed;
                // refilling the form brings its present partner back.
                _ShowSelection();
                return false;
            }
            if (a.instnLinksDbFormat == 0) {
                // The server cannot keep the partner's half of the link.
                QPointer<InsteonLinksDialogController> self(this);
                RunAlertForKey(CCString("ErrLinkManagementIncompatible"), window(), [self] {
                    if (self && !self->IsReleased())
                        self->_ShowSelection(); // the previous partner again
                });
                _ShowSelection();
                return false;
            }
            link->Set("DeviceNameUI", device->name().GetStdString());
            link->SetInt("AddressValUI", a.addressVal);
            link->Set("AddressStrUI", a.addressStr ? a.addressStr->firstStr().GetStdString() : std::string());
            set("DevClass", a.devClass);
            set("DevFlagsUI", static_cast<std::int64_t>(a.devTypeFlags));
            set("InstnTypeIdUI", static_cast<std::int64_t>(a.instnTypeId));
            set("InstnFlagsUI", static_cast<std::int64_t>(a.instnTypeFlags));
            set("InstnLinksDbFormat", a.instnLinksDbFormat);
            if (targetControls) {
                set("NumRespondGroups", a.numRespondGroups);
                link->Set("DataValid", "1");
                if (a.supportsOnOff) {
                    // Suggests the partner's present brightness as the on level, or 100 when it is
                    // off or cannot be dimmed. Percent becomes a byte: 40 gives 102, 50 gives
                    // 127.5 and is rounded to 128, and 100 gives 255.
                    const int level = a.supportsBrightness && a.brightnessVal != 0 ? a.brightnessVal : 100;
                    link->SetInt("Data1UI", static_cast<std::int64_t>(std::round(std::clamp(level, 0, 100) * 255.0 / 100.0)));
                }
                // This class starts with the preferred setpoints in Data 2 and Data 3. The
                // fraction is cut off, so 72.5 becomes 72, and a preference that cannot be read
                // counts as 0 rather than stopping the edit.
                if (a.devClass == 6) {
                    const auto pref = [](const char* key) {
                        try {
                            return static_cast<std::int64_t>(CAppCore::GetPrefMgr()->GetPrefReal(CCString(key)));
                        } catch (...) {
                            return std::int64_t(0);
                        }
                    };
                    link->SetInt("Data2UI", pref("DefaultSetpointCool"));
                    link->SetInt("Data3UI", pref("DefaultSetpointHeat"));
                } else if (a.devClass == 4) {
                    // Takes the place of a level that was set from the brightness above.
                    link->Set("Data1UI", "255");
                }
            } else {
                set("NumControlGroups", a.numControlGroups);
            }
        } else {
            // Everything that described the former partner is cleared along with the name, or the
            // editors would still be chosen by the abilities of a device that is no longer linked.
            link->Set("DeviceNameUI", kInstnNoPartnerName);
            for (const char* key : { "DevClass", "DevFlagsUI", "InstnTypeIdUI", "InstnFlagsUI", "InstnLinksDbFormat" })
                link->Set(std::string(side) + key, "0");
            link->Set(std::string(side) + (targetControls ? "NumRespondGroups" : "NumControlGroups"), "0");
            link->Set("AddressValUI", "0");
            link->Set("AddressStrUI", "");
        }
        return _Changed(InsteonLinkEdits::UpdateStatusTo(*link, kInstnLinkStatus_Edited, _Context()));
    } catch (...) {
        LogCurrentException(CCString("setSelectedDeviceElem"));
        return false;
    }
}

// Puts an empty link into the table for the given role and selects it. With byUser the row counts
// as a change to be saved; without it the row is only offered for filling in.
void InsteonLinksDialogController::_AddNewLink(bool targetControls, bool byUser)
{
    try {
        // The tables are being replaced: a link added now would be lost.
        if (mReading || mSaving)
            return;
        (targetControls ? mControllerView : mResponderView)->setFocus();
        if (targetControls && targetIsPowerLinc() && OptionKeyDown()) {
            startManualLinkingMode();
            return;
        }
        CInsteonTypeInfo info;
        info.linksDbFormat = 2;
        CInstnLinkRecord record;
        // A link the target controls takes the window's group; with all groups shown (0) it gets
        // 1. A link it responds to belongs to the partner's group, which is not known yet, so it
        // starts with 1 as well. With group 5 chosen the two kinds start with 5 and 1.
        const int group = targetControls && mGroup >= 1 ? mGroup : 1;
        record.InitAsNewLink(info, true, CCString(), 0, static_cast<std::uint8_t>(group),
            targetControls ? kInstnLinkType_Controller : kInstnLinkType_Responder, 0);
        CXmlDict dict = record.GetLinkUIDict(mTargetName, nullptr);
        dict["DeviceNameUI"].SetString(CCString(kInstnNoPartnerName));
        // The status function works on a list, so the single row is put into one and taken out
        // again afterwards.
        std::vector<CInstnLinkRow> rows { CInstnLinkRow(dict) };
        InsteonLinksUtils::_updateStatusAndColorForArray(&rows, mTargetName, mShowDebug);
        if (rows.empty())
            return;
        // Shown as "added": Close saves it, and leaving without saving asks.
        if (byUser)
            rows.front().SetBool("LinkJustChanged", true);
        CInsteonLinkTableModel* pane = targetControls ? mControllerPane : mResponderPane;
        pane->MutableRows().push_back(std::move(rows.front()));
        // The row was added behind the model's back, so the views are told before its place is
        // asked for. It is the last in the model, which gives its index whatever the sorting on
        // screen.
        pane->RowsReset();
        mSelectedInControllerPane = targetControls;
        mSelectedIndex = static_cast<int>(pane->Rows().size()) - 1;
        _ShowSelection();
    } catch (...) {
        LogCurrentException(CCString(targetControls ? "newToResponderHit" : "newToControllerHit"));
    }
}

// The name means the partner: a link to a responder is one the target controls, so it goes into
// the controller table.
void InsteonLinksDialogController::newToResponderHit()
{
    _AddNewLink(true);
}

// The counterpart: the partner controls, the target responds, and the row goes into the lower
// table.
void InsteonLinksDialogController::newToControllerHit()
{
    _AddNewLink(false);
}

// Marks the selected link as deleted, or starts the unlinking mode where the interface has to
// remove the link by the partner's set button. While a read or save is on its way nothing is done,
// as the answer could replace or unmark the rows.
void InsteonLinksDialogController::deleteHit()
{
    CInstnLinkRow* link = _Selected();
    if (!link || !link->GetBool("DeleteEnabled") || mReading || mSaving)
        return;
    if (targetIsPowerLinc()) {
        // A partner whose link database the server cannot write is
        // unlinked by its set button.
        const DeviceElem* partner = gTheApp
            ? gTheApp->devices().modelForName(CCString(link->Get("DeviceNameUI").c_str()))
            : nullptr;
        if (OptionKeyDown() || (partner && partner->attrs().instnLinksDbFormat == 0)) {
            startManualUnlinkingMode();
            return;
        }
    }
    // The row is marked and not removed: it stays in the model, where undeleteHit can still reach
    // it, until the tables are read again.
    if (!InsteonLinkEdits::UpdateStatusTo(*link, kInstnLinkStatus_Deleted, _Context()))
        return;
    CInsteonLinkTableModel* pane = mSelectedInControllerPane ? mControllerPane : mResponderPane;
    pane->RowChanged(mSelectedIndex);
    // The selection moves to the row above (row 0 stays).
    const int shown = pane->ShownRowOfIndex(mSelectedIndex);
    // Stepping up is done in screen order and the result is turned back into a model index;
    // subtracting 1 from mSelectedIndex would pick an unrelated row in a sorted table.
    mSelectedIndex = pane->RowIndexOfShown(std::max(shown - 1, 0));
    _ShowSelection();
}

void InsteonLinksDialogController::groupsPopupHit()
{
    if (!mGroupsPopUp || mGroupsPopUp->currentIndex() < 0)
        return;
    setGroupNumStr(FromQString(mGroupsPopUp->currentText()).GetStdString());
}

// Serves both action pop-ups. Which one counts is read from the row and not from the sender: a
// thermostat choice is written to Data 1, a basic one to Data 3. The stored value is the entry's
// tag, not its position.
void InsteonLinksDialogController::responderActionPopupHit()
{
    const CInstnLinkRow* link = _Selected();
    if (!link)
        return;
    if (link->GetBool("ShowHvacEditUI")) {
        if (mHvacPopUp->currentIndex() >= 0)
            setDataStr(1, std::to_string(PopUpItemTag(mHvacPopUp, mHvacPopUp->currentIndex())));
    } else if (link->GetBool("ShowBasicLoadEditUI")) {
        // Another button can switch the editor kind: the fields follow.
        if (mActionPopUp->currentIndex() >= 0)
            setDataStr(3, std::to_string(PopUpItemTag(mActionPopUp, mActionPopUp->currentIndex())));
    }
}

// Gives the group with its name where one is known, such as "3 (Porch)", and the bare number
// otherwise. It is empty when the link has no known controller, because a group number means
// something only together with the device it belongs to.
QString InsteonLinksDialogController::_StaticGroupText(const CInstnLinkRow& link) const
{
    const std::int64_t type = link.GetInt("Type2");
    if (type != kInstnLinkType_Controller && type != kInstnLinkType_Responder)
        return QString();
    // The group belongs to the controlling side: to the target itself, or to the partner when the
    // target responds.
    const std::string controller = type == kInstnLinkType_Controller ? mTargetName.GetStdString() : link.Get("DeviceNameUI");
    if (controller.empty() || controller == kInstnNoPartnerName || controller == "unknown device")
        return QString();
    const std::int64_t group = link.GetInt("GroupNumUI");
    QString text = QString::number(group);
    // Only groups 1 to 255 have names; any other number shows bare.
    if (group < 1 || group > 255)
        return text;
    QString name;
    if (type == kInstnLinkType_Controller) {
        // The target's group names came with its links.
        name = ToQString(mGroupNames.Get(InsteonGroupNameKey(static_cast<int>(group))).GetValue());
    } else {
        // The partner's are asked for once and follow when they come.
        const auto found = mPartnerGroupNames.find({ controller, group });
        if (found != mPartnerGroupNames.end()) {
            name = found->second;
        } else {
            auto* self = const_cast<InsteonLinksDialogController*>(this);
            // The empty entry goes in before the request, so refilling the form meanwhile does not
            // ask again. It also stays after a failure; the name is then asked for again only once
            // the target has changed.
            self->mPartnerGroupNames[{ controller, group }] = QString();
            self->_RequestPartnerGroupName(controller, group);
        }
    }
    if (!name.isEmpty())
        text += QStringLiteral(" (%1)").arg(name);
    return text;
}

// Refers to the partner by ID when it is in the live list and by name otherwise. Without a
// database nothing is sent, and after an error the label keeps the bare number.
void InsteonLinksDialogController::_RequestPartnerGroupName(const std::string& device, std::int64_t group)
{
    CDatabaseClient* database = CDatabaseClient::GetCurrent();
    if (!database)
        return;
    const CCString name(device.c_str());
    const std::uint64_t id = DeviceIdOf(name);
    CXmlContainer payload((id != 0 ? CElemID(id) : CElemID(name)).ToXmlDict());
    payload.GetDict()["GroupNum"].SetUShort(static_cast<std::uint16_t>(group));
    QPointer<InsteonLinksDialogController> self(this);
    CAppCore::SendRequestAsync(CCString("GetControllerGroupNameForDeviceGroupNum"), payload, 8,
        [self, device, group](const CXmlContainer& reply, const CCError* error) {
            if (!self || self->IsReleased())
                return;
            if (error) {
                LogErrorF("GetControllerGroupNameForDeviceGroupNum failed: %s",
                    error->GetDescription().GetStdString().c_str());
                return;
            }
            self->mPartnerGroupNames[{ device, group }] = ToQString(reply.GetValue());
            // By now another link may be selected, so the label is touched only when the selected
            // one still has this partner and group. The name is kept in either case and is used
            // the next time such a link is shown.
            if (const CInstnLinkRow* link = self->selectedLinkElem())
                if (link->Get("DeviceNameUI") == device && link->GetInt("GroupNumUI") == group)
                    self->mStaticGroupLabel->setText(self->_StaticGroupText(*link));
        });
}

QString InsteonLinksDialogController::staticGroupNumDescStr() const
{
    try {
        const CInstnLinkRow* link = selectedLinkElem();
        return link ? _StaticGroupText(*link) : QString();
    } catch (...) {
        LogCurrentException(CCString("staticGroupNumDescStr"));
        return QString();
    }
}

// Builds the pop-up's entries and mPartnerNames together; the entries have one more in front for
// "- no device -", an offset the slot in _BuildWindow counts on. Only devices that can take the
// other role are offered: where the target controls, a partner with flags 0x1 alone is left out,
// as bit 0x2 is missing.
void InsteonLinksDialogController::_UpdatePartnerPopUp(const CInstnLinkRow* link)
{
    mPartnerNames.clear();
    QStringList items { QStringLiteral("- no device -") };
    if (link && gTheApp) {
        const bool targetControls = link->GetInt("Type2") == kInstnLinkType_Controller;
        const bool targetResponds = link->GetInt("Type2") == kInstnLinkType_Responder;
        for (std::size_t i = 0; i < mTargetIds.size(); ++i) {
            if (mTargetIds[i] == 0 || mTargetIds[i] == mTargetId || mTargetNames[i] == mTargetName)
                continue; // the interface is no partner to choose; the target never
            // Looked up by ID in the live list, so renamed devices appear under their present name
            // and removed ones not at all.
            const DeviceElem* device = gTheApp->devices().modelForElemId(mTargetIds[i]);
            if (!device)
                continue;
            const std::uint64_t flags = device->attrs().instnTypeFlags;
            if (targetControls && (flags & 0x2) == 0)
                continue; // the partner must respond
            if (targetResponds && (flags & 0x1) == 0)
                continue; // the partner must control
            mPartnerNames.push_back(device->name());
            items << ToQString(device->name());
        }
        // The link's own partner is shown even when it would not be offered.
        const CCString current(link->Get("DeviceNameUI").c_str());
        if (!current.IsEmpty() && current != kInstnNoPartnerName
            && std::find(mPartnerNames.begin(), mPartnerNames.end(), current) == mPartnerNames.end()
            && gTheApp->devices().modelForName(current)) {
            // Both inserts keep the offset of one: position 0 of the names is position 1 of the
            // entries.
            mPartnerNames.insert(mPartnerNames.begin(), current);
            items.insert(1, ToQString(current));
        }
    }
    auto* model = qobject_cast<QStringListModel*>(mPartnerPopUp->model());
    // Setting the list resets the pop-up and its current entry, and it can be thousands of names
    // long, so an unchanged list is left alone.
    if (model && model->stringList() != items)
        model->setStringList(items);
}

void InsteonLinksDialogController::undeleteHit()
{
    CInstnLinkRow* link = _Selected();
    _Changed(link && InsteonLinkEdits::Undelete(*link, _Context()));
}

// ---- saving, closing and the server's modes -------------------------------------------------

CXmlVector InsteonLinksDialogController::_ChangedLinks() const
{
    // Hands over the rows of both tables in the order shown, the controller table first. The
    // pointers are used within this call only, while the models cannot change; InsteonLinkEdits
    // picks the changed rows.
    std::vector<const CInstnLinkRow*> links;
    for (const CInsteonLinkTableModel* pane : { mControllerPane, mResponderPane })
        for (int shown = 0; shown < pane->rowCount(); ++shown)
            links.push_back(&pane->Rows()[pane->RowIndexOfShown(shown)]);
    return InsteonLinkEdits::ChangedLinks(links);
}

bool InsteonLinksDialogController::HasUnsavedEdits() const
{
    // Exactly what Close would save.
    return !mTargetName.IsEmpty() && _ChangedLinks().GetSize() != 0;
}

void InsteonLinksDialogController::_SetSaving(bool saving)
{
    if (mSaving == saving)
        return;
    mSaving = saving;
    // The kit gives its parts back first; the link buttons then follow the tables.
    NotifyChanged(kSavingKey);
    _UpdateLinkButtons();
}

// Saves the changed links and then runs the callback: at once when there is nothing to save,
// otherwise after the server has accepted. It is not run after a refusal or when another save is
// already on its way. The caller commits the field being edited beforehand.
void InsteonLinksDialogController::_updateElemLinks(std::function<void()> then)
{
    if (mSaving)
        return; // one save at a time; the window waits for it
    const CXmlVector changed = _ChangedLinks();
    if (changed.GetSize() == 0 || mTargetName.IsEmpty()) {
        if (then)
            then();
        return;
    }
    _FollowTargetName();
    CXmlContainer payload(_TargetRef().ToXmlDict());
    // The payload finds its parts by name, so a copy of the list gets the name the server expects
    // before it is added.
    CXmlVector sent(changed);
    sent.SetName(CCString("ChangedLinks"));
    payload.GetDict().Add(sent);
    _SetSaving(true);
    QPointer<InsteonLinksDialogController> self(this);
    // Lets the answer see whether the tables were read again during the save.
    const std::uint64_t ticket = mReadTicket;
    const auto answered = [self, ticket, then = std::move(then)](const CXmlContainer&, const CCError* error) {
        if (!self || self->IsReleased())
            return;
        // Comes first on every outcome, as the window's content and closeHit are held back while a
        // save is on its way.
        self->_SetSaving(false);
        if (error && CWaitedCommandQueue::AnswerOutlivedWindow(*self, error)) {
            // Cut off by the lost connection: the editor closes with it, which names it.
            emit self->linksSaved(false);
            return;
        }
        if (error) {
            // The edits stay, marked, for another try.
            LogErrorF("SaveChangedDeviceLinks failed: %s", error->GetDescription().GetStdString().c_str());
            RunErrorAlert(*error, CCString("The link changes could not be saved."), self->window(), [] {});
            emit self->linksSaved(false);
            return;
        }
        // Saved: what the window shows is what the server has now (unless
        // the tables were replaced meanwhile).
        if (ticket == self->mReadTicket)
            for (CInsteonLinkTableModel* pane : { self->mControllerPane, self->mResponderPane })
                for (CInstnLinkRow& link : pane->MutableRows())
                    link.Remove("LinkJustChanged");
        // Sent before the callback, which may release the editor; self is not used after that.
        emit self->linksSaved(true);
        try {
            if (then)
                then();
        } catch (...) {
            LogCurrentException(CCString("_updateElemLinks"));
        }
    };
    try {
        CClientMgr::SendTargetCommandAsync(
            kStrServerTarget, CCString("SaveChangedDeviceLinks"), payload, 10, answered);
    } catch (const CCError& error) {
        // A send that fails at once takes the same way as a refusal from the server, so the saving
        // state is lifted, the user is told and a waiting _WaitForSave caller is not left hanging.
        answered(CXmlContainer(), &error);
    }
}

// A second press during a save or while closing is ignored. With nothing to save the window closes
// within this call, otherwise when the answer arrives.
void InsteonLinksDialogController::closeHit()
{
    if (mClosing || mSaving)
        return;
    try {
        commitEditing();
        // Closed only once the server took the changes: a refusal keeps
        // the window and its edits.
        QPointer<InsteonLinksDialogController> self(this);
        _updateElemLinks([self] {
            if (!self || self->IsReleased())
                return;
            self->mClosing = true;
            // A sheet still up goes before its window. The flag around it keeps the sheet's
            // callback from entering closeHit again, and a linking sheet stops its mode on the
            // way.
            self->_EndSheet(nullptr, 1);
            self->mClosing = false;
            // A modal editor only ends its run here, since runDialogModalFor still holds it and
            // releases it; a free-standing one releases itself.
            if (self->mModal)
                self->stopModal();
            else
                self->releaseAll();
        });
    } catch (...) {
        AlertCaughtError(CCString("closeHit"), CCString("The link changes could not be saved."), window());
    }
}

// Closes without asking and drops unsaved edits. Where the user should be asked, as for the close
// box, the caller does so before coming here.
void InsteonLinksDialogController::cancelHit()
{
    if (mModal)
        abortModal();
    else
        releaseAll();
}

void InsteonLinksDialogController::windowShouldClose()
{
    try {
        commitEditing();
        if (!HasUnsavedEdits()) {
            cancelHit();
            return;
        }
        QPointer<InsteonLinksDialogController> self(this);
        // The callback is not told which answer was given and reads it from the rows: after an
        // accepted save no edits are left, after Don't Save they are still there. That decides
        // whether a modal run ends as closed or as cancelled.
        _AskToSave([self] {
            if (!self || self->IsReleased())
                return;
            // Saved (a modal run ends as with Close), or dropped.
            if (self->mModal && !self->HasUnsavedEdits())
                self->stopModal();
            else
                self->cancelHit();
        });
    } catch (...) {
        LogCurrentException(CCString("windowShouldClose"));
    }
}

// Saves first, so the sync works with the links as they are shown; if the server refuses them, no
// sync is started. The links are then read again, and if the server answers that it is busy, that
// answer brings up the busy sheet.
void InsteonLinksDialogController::syncNowHit()
{
    try {
        commitEditing();
        QPointer<InsteonLinksDialogController> self(this);
        _updateElemLinks([self] {
            if (!self || self->IsReleased())
                return;
            self->_readLinksForTargetDevice();
            CXmlContainer payload(CXmlDict(CCString("Data")));
            payload.GetDict()["SyncMode"].SetString(CCString("SyncChanges"));
            payload.GetDict()["InitializeDeviceFirst"].SetBool(false);
            CAppCore::SendCommand("InsteonStartSync", payload, false, 10);
        });
    } catch (...) {
        AlertCaughtError(CCString("syncNowHit"), CCString("The links could not be synced."), window());
    }
}

// True means the user was told and the caller should stop. The window can show all groups at once
// (0), but a linking mode needs one of the groups 1 to 255.
bool InsteonLinksDialogController::_TellWhenNoGroup()
{
    if (mGroup >= 1 && mGroup <= 255)
        return false;
    RunAlert(CCString("Choose a group first."),
        CCString("This device is linked and unlinked by its set button, in the linking mode of one group. "
                 "Choose the group in the Group pop-up at the top of the window."),
        window(), [] {});
    return true;
}

// The mode starts only after pending edits have been saved, and the sheet appears only once the
// start command went out. A refused save or a failed start thus leaves the window as it was, with
// no sheet that offers to stop a mode that is not on.
void InsteonLinksDialogController::startManualLinkingMode()
{
    try {
        if (_TellWhenNoGroup())
            return;
        commitEditing();
        QPointer<InsteonLinksDialogController> self(this);
        // Asked before saving, because the marks it looks for are gone once the server has
        // accepted.
        const bool edited = HasUnsavedEdits();
        _updateElemLinks([self, edited] {
            if (!self || self->IsReleased())
                return;
            // The saved links get their IDs from the server: read again, so
            // a later delete or edit of them goes to the right record.
            if (edited)
                self->_ReadAgainAfterSave();
            CXmlContainer payload(CXmlDict(CCString("Data")));
            payload.GetDict()["Type"].SetLong(2);
            payload.GetDict()["GroupNumber"].SetLong(static_cast<std::uint16_t>(self->mGroup));
            if (!self->mLinking.Start("InsteonStartLinkingMode", payload, "startManualLinkingMode"))
                return;
            self->_ShowSheet(ESheet::Linking,
                QStringLiteral(
                    "Linking mode for group %1: press and hold the set button of each device to link "
                    "until it beeps, then press Stop Linking.")
                    .arg(self->mGroup));
        });
    } catch (...) {
        LogCurrentException(CCString("startManualLinkingMode"));
    }
}

// Marked irreversible because the links are taken out of the devices themselves, and nothing in
// this window can bring them back.
SAlert StartUnlinkingQuestion()
{
    SAlert alert = OkCancelQuestion(CCString("Start unlinking mode?"),
        CCString("Every device whose set button is pressed now loses its links to this group."),
        CCString("Start Unlinking"));
    alert.irreversible = true;
    return alert;
}

// Asks first and then goes the same way as startManualLinkingMode: save, read again if something
// was saved, start the mode, show the sheet. Unsaved edits are looked for only after the user has
// agreed, so refusing the question sends nothing.
void InsteonLinksDialogController::startManualUnlinkingMode()
{
    try {
        if (_TellWhenNoGroup())
            return;
        commitEditing();
        // Unlinking removes links from the modules themselves.
        QPointer<InsteonLinksDialogController> self(this);
        RunOkCancelAlert(StartUnlinkingQuestion(), window(), [self](bool ok) {
            CModalGuard guard(self.data());
            if (!ok || !guard.Alive())
                return;
            // The answer comes after the outer function has returned, so its handler no longer
            // covers this code.
            try {
                const bool edited = self->HasUnsavedEdits();
                self->_updateElemLinks([self, edited] {
                    if (!self || self->IsReleased())
                        return;
                    if (edited)
                        self->_ReadAgainAfterSave();
                    CXmlContainer payload(CXmlDict(CCString("Data")));
                    payload.GetDict()["GroupNumber"].SetLong(static_cast<std::uint16_t>(self->mGroup));
                    if (!self->mLinking.Start(
                            "InsteonStartUnlinkingMode", payload, "startManualUnlinkingMode"))
                        return;
                    self->_ShowSheet(ESheet::Unlinking,
                        QStringLiteral("Unlinking mode for group %1: press and hold the set button of each "
                                       "device to unlink until it beeps, then press Stop Unlinking.")
                            .arg(self->mGroup));
                });
            } catch (...) {
                LogCurrentException(CCString("startManualUnlinkingMode"));
            }
        });
    } catch (...) {
        LogCurrentException(CCString("startManualUnlinkingMode"));
    }
}

void InsteonLinksDialogController::_ReadAgainAfterSave()
{
    // Nothing unsaved is left after a save; the selection comes back by ID.
    const CInstnLinkRow* link = selectedLinkElem();
    // Noted before the read, which clears the selection. A link without a positive ID, such as one
    // just added, cannot be found again this way, and nothing is selected afterwards.
    const std::int64_t selected = link ? link->GetInt("RuntimeID") : -1;
    mSelectLinkID = selected > 0 ? selected : -1;
    _readLinksForTargetDevice();
}

// Sends the stop even if this window did not start the mode, as the user asked for it. Stop
// reports a change only when the mode was on here, so the sheets are ended explicitly as well.
// Their callback then finds the mode off and sends no second stop.
void InsteonLinksDialogController::stopManualLinkingMode()
{
    try {
        mLinking.Stop("stopManualLinkingMode");
        const ESheet linking = ESheet::Linking;
        const ESheet unlinking = ESheet::Unlinking;
        _EndSheet(&linking, 1);
        _EndSheet(&unlinking, 1);
    } catch (...) {
        LogCurrentException(CCString("stopManualLinkingMode"));
    }
}

// With all groups shown (0) there is no single group to test, and nothing is sent; the same holds
// for testSendGroupOffHit.
void InsteonLinksDialogController::testSendGroupOnHit()
{
    commitEditing();
    if (mGroup > 0)
        InsteonLinksUtils::_sendInsteonGroupOnCommand(mGroup);
}

void InsteonLinksDialogController::testSendGroupOffHit()
{
    commitEditing();
    if (mGroup > 0)
        InsteonLinksUtils::_sendInsteonGroupOffCommand(mGroup);
}

// State 0 ends the busy sheet and reads the links again, 1 to 7 and 13 show the sheet, and other
// values change nothing. _LinksAnswered comes here only with a state other than 0, so the read
// started for state 0 cannot go round in a loop.
void InsteonLinksDialogController::handleSyncStateChange(std::uint16_t state, const CCString& deviceName)
{
    try {
        if (state == 0) {
            mBusyText.clear();
            const ESheet busy = ESheet::Busy;
            // Ended with 1: code 0 would count as the sheet's button, which saves and closes the
            // window.
            _EndSheet(&busy, 1);
            // Changes not yet saved stay: the tables are read again only
            // when nothing would be lost.
            if (!HasUnsavedEdits())
                _readLinksForTargetDevice();
            return;
        }
        if ((state >= 1 && state <= 7) || state == 13) {
            mBusyText = deviceName.IsEmpty()
                ? QStringLiteral("Synchronizing links with devices.")
                : QStringLiteral("Synchronizing links with the device \"%1.\"").arg(ToQString(deviceName));
            // A busy sheet that is already up just takes the new text, so the device named in it
            // follows the sync from one device to the next.
            _ShowSheet(ESheet::Busy, mBusyText);
        }
    } catch (...) {
        LogCurrentException(CCString("handleSyncStateChange"));
    }
}
