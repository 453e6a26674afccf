/*
 * Runs a window for its controller, from creation through editing and saving to release. A close
 * event of a live controller's window is ignored and handed to closeBoxHit, which commits typed
 * text, asks about unsaved edits and then closes, saves, discards or does nothing. releaseAll ends
 * the window's working life: it sets mReleased, which later events and callbacks test. Committing
 * and asking can run the event loop, so the code after them checks a QPointer to the controller
 * before it touches a member. Bindings and the saving state get their values through the keys
 * given to DefineKey.
 */
#include "ui/kit/WindowController.h"

#include "client/ConnectionEpoch.h"
#include "foundation/CCError.h"
#include "platform/StringBridge.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/Menus.h"
#include "ui/kit/RuleEditorView.h"
#include "ui/kit/TypedFields.h"
#include "ui/kit/WindowRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QWidget>

ICancelHit::~ICancelHit() = default;
IOkHit::~IOkHit() = default;

QColor ActiveWindowColor()
{
    return QColor(221, 220, 229);
}

QColor BackgroundWindowColor()
{
    return QColor(241, 241, 245);
}

namespace {

// The dynamic property on a window through which ControllerOf finds the way back to the
// controller; the destructor clears it.
constexpr char kControllerProperty[] = "orvaneWindowController";

// Escape and the close box of a dialog reach its controller.
class CControllerDialog : public QDialog
{
public:
    explicit CControllerDialog(CWindowController& controller)
        : mController(&controller)
    {
    }
    // QDialog calls this for Escape. With a live controller the base is not called: the controller
    // decides and ends the dialog with done(), which does not come back through reject().
    void reject() override
    {
        if (!mController || mController->IsReleased()) {
            QDialog::reject();
            return;
        }
        // Escape waits for the server's answer to OK, as Cancel does.
        if (!mController->IsSaving())
            mController->windowShouldClose();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (!isVisible() || !mController || mController->IsReleased()) {
            QDialog::closeEvent(event);
            return;
        }
        // The close box: the controller decides, and closes the window itself.
        event->ignore();
        mController->closeBoxHit();
    }

private:
    QPointer<CWindowController> mController;
};

} // namespace

CWindowController::CWindowController() = default;

CWindowController::~CWindowController()
{
    if (!mReleased) {
        // Never leave the registry pointing at a freed controller.
        try {
            // releaseAll has already unregistered a released controller; one destroyed without it
            // is unregistered here, and no exception may leave a destructor.
            UnregisterWindowController(this);
        } catch (...) {
        }
    }
    mBindings.Unbind();
    if (QWidget* window = mWindow.data()) {
        window->setProperty(kControllerProperty, QVariant());
        DeleteOnceDelivered(window);
    }
}

QDialog* CWindowController::dialog() const
{
    return qobject_cast<QDialog*>(mWindow.data());
}

void CWindowController::showWindow()
{
    if (!mWindow)
        return;
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void CWindowController::releaseAll()
{
    if (mReleased)
        return;
    // Set before the other steps, so that a second call returns at once and whatever they run
    // already finds the controller released.
    mReleased = true;
    try {
        UnregisterWindowController(this);
    } catch (...) {
        LogCurrentException(CCString("releaseAll"));
    }
    mBindings.Unbind();
    try {
        ReleaseParts();
    } catch (...) {
        LogCurrentException(CCString("releaseAll"));
    }
    if (mWindow) {
        mWindow->removeEventFilter(this);
        // Released, the window writes nothing: the field being typed in loses
        // the focus without the end of its editing, which its window would take.
        if (QWidget* focus = QApplication::focusWidget();
            focus && (focus == mWindow || mWindow->isAncestorOf(focus))) {
            const QSignalBlocker quiet(focus);
            focus->clearFocus();
        }
        // Ends a modal run with Rejected, so that a runModal still waiting further up the stack
        // can return false.
        if (QDialog* d = dialog(); d && mRunningModal)
            d->done(QDialog::Rejected);
        mWindow->hide();
        Silence(mWindow);
    }
    // deleteLater keeps the object alive until the deferred deletion is delivered, so that a
    // method of it still on the stack can return first.
    if (mSelfOwned)
        deleteLater();
}

void CWindowController::BindToConnection()
{
    mBoundToConnection = true;
    mConnectionEpoch = CurrentConnectionEpoch();
    mConnectionObservation = ConnectionEpochObservable().Observe(kConnectionEpochKey, [this](const std::string&) {
        if (mReleased || IsBoundConnectionCurrent())
            return;
        // Dropped before the work below, so that a further change of the epoch while
        // ConnectionEnded runs does not call it a second time.
        mConnectionObservation.Reset();
        try {
            NoteEditsDiscardedByConnection(*this);
            ConnectionEnded();
        } catch (...) {
            LogCurrentException(CCString("ConnectionEnded"));
        }
    });
}

bool CWindowController::IsBoundConnectionCurrent() const
{
    return mConnectionEpoch == CurrentConnectionEpoch();
}

void CWindowController::windowShouldClose()
{
    // The order decides: a controller with a Cancel has it handle the close, even in a modal run;
    // without one a modal run is aborted, another dialog is rejected, and a plain window is merely
    // hidden.
    if (auto* cancel = dynamic_cast<ICancelHit*>(this)) {
        cancel->cancelHit();
    } else if (mRunningModal) {
        abortModal();
    } else if (QDialog* d = dialog()) {
        d->done(QDialog::Rejected);
    } else if (mWindow) {
        mWindow->hide();
    }
}

void CWindowController::closeBoxHit()
{
    try {
        if (mReleased || IsSaving())
            return;
        if (CloseBoxKeepsEdits()) {
            windowShouldClose();
            return;
        }
        QPointer<CWindowController> alive(this);
        // Committing comes before asking, so that a value typed into a field and not yet left
        // counts in the answer. It can run alerts itself, hence the second round of checks below.
        const bool edited = HasUnsavedEditsAfterCommit();
        if (!alive || mReleased || IsSaving())
            return;
        if (!edited) {
            windowShouldClose();
            return;
        }
        // The question runs the event loop: the window may have gone meanwhile
        // (a lost connection releases it).
        QPointer<CWindowController> self(this);
        const int answer = GetAlertService().RunAlert(SaveEditsQuestion(DisplayName()));
        if (!self || mReleased || IsSaving())
            return;
        // The answers are positions in the button list of SaveEditsQuestion: 0 is Save, 1 Cancel
        // and 2 Don't Save. Cancel matches neither branch and leaves the window open with its
        // edits. Reordering the buttons there means changing these numbers.
        if (answer == 0)
            SaveEdits();
        else if (answer == 2)
            DiscardEdits();
    } catch (...) {
        LogCurrentException(CCString("closeBoxHit"));
    }
}

SAlert SaveEditsQuestion(const QString& windowName)
{
    SAlert alert;
    alert.message = FromQString(
        QStringLiteral("Do you want to save the changes you made in \u201c%1\u201d?").arg(windowName));
    alert.information = CCString("Your changes are lost if you don't save them.");
    // The default keeps the edits.
    alert.buttons = { CCString("Save"), CCString(kCancelButtonTitle), CCString("Don't Save") };
    return alert;
}

bool CWindowController::HasUnsavedEdits() const
{
    return false;
}

bool CWindowController::HasSaveOrOk() const
{
    return dynamic_cast<const IOkHit*>(this) || dynamic_cast<const ICancelHit*>(this) || CloseBoxKeepsEdits()
        || CommitsFieldsAtOnce();
}

bool CWindowController::HasUnsavedEditsAfterCommit()
{
    QPointer<CWindowController> self(this);
    const bool committed = commitEditing();
    // Gone with its connection, it closes with it, its edits told then.
    if (!self || mReleased || ConnectionMovedOn())
        return false;
    if (HasUnsavedEdits())
        return true;
    // In a window with a Save or OK, a field that refused its text counts as an unsaved edit. In
    // other windows just an item view's editor that stayed open with typed text does.
    if (HasSaveOrOk())
        return !committed;
    return mWindow && HoldsTypedItemEditorText(mWindow);
}

bool CWindowController::HasUnsavedEditsAsTyped() const
{
    // The same judgement as HasUnsavedEditsAfterCommit but without committing: text still waiting
    // in a field counts where the other looks for a refused commit.
    if (HasUnsavedEdits())
        return true;
    if (HasSaveOrOk())
        return HoldsUncommittedText();
    return mWindow && HoldsTypedItemEditorText(mWindow);
}

bool CWindowController::commitEditing()
{
    // A setter may run an alert, during which the window can be released and
    // this controller go: nothing more is committed then.
    const QPointer<CWindowController> self(this);
    // Both states are taken before the first commit because gone() looks for a change: a
    // controller that was already released, or whose epoch was already not current, is not stopped
    // for that reason.
    const bool released = mReleased;
    const bool current = IsBoundConnectionCurrent();
    // Nor once its connection has moved on: its fields would reach the next.
    const auto gone = [&] { return !self || mReleased != released || (current && ConnectionMovedOn()); };
    bool ok = mBindings.CommitEditing();
    if (gone())
        return false;
    // A rule editor's fields are no bindings: it judges them itself.
    if (mWindow) {
        // Gathered as QPointers first, because committing one editor can run an alert in which the
        // others are destroyed before their turn.
        std::vector<QPointer<CRuleEditorView>> editors;
        for (CRuleEditorView* rules : mWindow->findChildren<CRuleEditorView*>())
            editors.emplace_back(rules);
        for (const QPointer<CRuleEditorView>& rules : editors) {
            // The call stands to the left of && so that an editor is still committed after an
            // earlier one refused; with the operands swapped, a false ok would skip it.
            if (rules)
                ok = rules->CommitEditing() && ok;
            if (gone())
                return false;
        }
    }
    // Every other field the user typed into, as leaving it would.
    if (mWindow)
        ok = CommitTypedText(mWindow) && ok;
    if (gone())
        return false;
    return ok;
}

bool CWindowController::HoldsUncommittedText() const
{
    if (mBindings.HoldsUncommittedText())
        return true;
    if (mWindow)
        for (const CRuleEditorView* rules : mWindow->findChildren<CRuleEditorView*>())
            if (rules->HoldsUncommittedText())
                return true;
    // Every other field, bound or not.
    return mWindow && HoldsTypedText(mWindow);
}

void CWindowController::SaveEdits()
{
    if (auto* ok = dynamic_cast<IOkHit*>(this)) {
        ok->okHit();
        return;
    }
    // No OK: the fields are committed as leaving them would, and the close
    // box then does what it did before. A field that refuses its text says
    // so and keeps the window; so do edits that only an OK could save.
    QPointer<CWindowController> self(this);
    const bool committed = commitEditing();
    if (!self || mReleased || IsSaving())
        return;
    if (!committed) {
        TellRefusedField();
        return;
    }
    if (!HasUnsavedEdits())
        windowShouldClose();
}

QString CWindowController::DisplayName() const
{
    if (!mWindow)
        return QString();
    // The title is read from the top-level window; without one the object name serves, which
    // CreateDialogWindow and CreateWindow set to the layout name.
    const QString title = mWindow->window()->windowTitle();
    return title.isEmpty() ? mWindow->objectName() : title;
}

namespace {

// Brings the tab that holds the field to the front, so the focus can go there.
void _RevealField(QWidget* field)
{
    for (QWidget* child = field, *parent = field->parentWidget(); parent;
         child = parent, parent = parent->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(parent))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i) == child || tabs->widget(i)->isAncestorOf(child))
                    tabs->setCurrentIndex(i);
}

void _FocusField(QWidget* field)
{
    _RevealField(field);
    field->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->selectAll();
}

} // namespace

bool CWindowController::TellRefusedField()
{
    if (!mWindow)
        return false;
    const auto inWindow = [this](const QWidget* field) {
        return field && (field == mWindow || mWindow->window()->isAncestorOf(field));
    };
    SFieldRefusal refusal = LastFieldRefusal();
    // The last refusal is not tied to a window. One that belongs elsewhere, or to no field, is
    // dropped, and the rule editors of this window are asked for a refused field instead.
    if (!inWindow(refusal.field)) {
        refusal = SFieldRefusal();
        for (CRuleEditorView* rules : mWindow->window()->findChildren<CRuleEditorView*>())
            if (QWidget* refused = rules->RefusedField(); inWindow(refused)) {
                refusal = SFieldRefusal { refused, CRuleEditorView::NumbersOnlyMessage() };
                break;
            }
    }
    QWidget* field = refusal.field;
    if (!field)
        return false;
    const QString name = FieldLabel(field);
    const CCString message = FromQString(name.isEmpty()
            ? QStringLiteral("A field holds a value that cannot be used.")
            : QStringLiteral("\u201c%1\u201d holds a value that cannot be used.").arg(name));
    // What was wrong, then what the field takes.
    QString information = refusal.error;
    if (auto* line = qobject_cast<QLineEdit*>(field))
        if (auto* formatter = qobject_cast<const CFormatter*>(line->validator()))
            if (const QString accepted = formatter->acceptedValuesDescription(); !accepted.isEmpty())
                information = information.isEmpty() ? accepted : information + QLatin1Char(' ') + accepted;
    _FocusField(field);
    // The alert takes the focus, so the field gets it again when the alert ends; by then the field
    // may be destroyed, which the QPointer shows.
    QPointer<QWidget> target(field);
    RunAlert(message, FromQString(information), mWindow->window(), [target] {
        if (target)
            _FocusField(target);
    });
    return true;
}

void CWindowController::_SavingChanged()
{
    // If the key cannot be read this stays false, so an error gives the window back instead of
    // leaving it disabled.
    bool saving = false;
    try {
        saving = ValueForKey(kSavingKey).toBool();
    } catch (...) {
        LogCurrentException(CCString("isSaving"));
    }
    // A notice without a change stops here. A second true would otherwise replace
    // mFocusBeforeSaving with the focus as it is after the disabling, and the user's place would
    // be lost.
    if (saving == mSavingShown)
        return;
    mSavingShown = saving;
    if (!mWindow)
        return;
    // While OK waits for the server nothing can be edited, cancelled or
    // closed: an edit would be dropped by a success, and a close would hide
    // a refusal. The window's own parts are disabled and given back as they were.
    if (saving) {
        // Read before the loop below, because a widget that is disabled loses the focus.
        QWidget* focus = QApplication::focusWidget();
        mFocusBeforeSaving = focus && mWindow->isAncestorOf(focus) ? focus : nullptr;
        for (QObject* child : mWindow->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            // Children that are windows themselves are left alone. Parts already disabled are not
            // put on the list, so they stay disabled when the saving ends.
            if (widget && !widget->isWindow() && widget->isEnabledTo(mWindow)) {
                widget->setEnabled(false);
                mDisabledWhileSaving.emplace_back(widget);
            }
        }
        return;
    }
    for (const QPointer<QWidget>& widget : mDisabledWhileSaving)
        if (widget)
            widget->setEnabled(true);
    mDisabledWhileSaving.clear();
    if (mFocusBeforeSaving && mWindow->isActiveWindow())
        mFocusBeforeSaving->setFocus(Qt::OtherFocusReason);
    mFocusBeforeSaving = nullptr;
}

// ---- keys ----------------------------------------------------------------------------

void CWindowController::DefineKey(
    const std::string& key, std::function<QVariant()> get, std::function<void(const QVariant&)> set)
{
    mKeys[key] = SAccessors { std::move(get), std::move(set) };
    // The saving key is observed from the moment it is defined, so a controller only has to define
    // it and notify its changes; the IsActive test keeps a redefinition from observing twice.
    if (key == kSavingKey && !mSavingObservation.IsActive())
        mSavingObservation = Observe(key, [this](const std::string&) { _SavingChanged(); });
}

const CWindowController::SAccessors& CWindowController::_Accessors(const std::string& key) const
{
    auto it = mKeys.find(key);
    if (it == mKeys.end())
        ThrowError(CCString(kLowLevelBadParameterError), CCString("unknown key " + key));
    return it->second;
}

SBoundKey CWindowController::Key(const std::string& key)
{
    const SAccessors& accessors = _Accessors(key);
    return SBoundKey { this, key, accessors.get, accessors.set };
}

QVariant CWindowController::ValueForKey(const std::string& key) const
{
    return _Accessors(key).get();
}

void CWindowController::SetValueForKey(const std::string& key, const QVariant& value)
{
    const SAccessors& accessors = _Accessors(key);
    // An empty setter is what marks a key as read-only.
    if (!accessors.set)
        ThrowError(CCString(kLowLevelBadParameterError), CCString("read-only key " + key));
    accessors.set(value);
}

// ---- windows ---------------------------------------------------------------------------

QDialog* CWindowController::CreateDialogWindow(const QString& layoutName)
{
    auto* d = new CControllerDialog(*this);
    d->setObjectName(layoutName);
    SetWindow(d);
    return d;
}

QWidget* CWindowController::CreateWindow(const QString& layoutName)
{
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setObjectName(layoutName);
    SetWindow(w);
    return w;
}

void CWindowController::SetWindow(QWidget* window)
{
    if (mWindow && mWindow != window)
        DeleteOnceDelivered(mWindow.data());
    mWindow = window;
    if (!window)
        return;
    // Stored as QObject* because ControllerOf reads back that very type before it casts down to
    // the controller.
    window->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, BackgroundWindowColor());
    window->setPalette(palette);
    window->installEventFilter(this);
    // Dialogs get no such shortcut; one made by CreateDialogWindow has Escape, which reaches the
    // controller through reject().
    if (!qobject_cast<QDialog*>(window))
        InstallCloseShortcut(window);
    WatchTypedFields();
}

CWindowController* CWindowController::ControllerOf(const QWidget* window)
{
    if (!window)
        return nullptr;
    return dynamic_cast<CWindowController*>(window->property(kControllerProperty).value<QObject*>());
}

bool CWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mWindow && !mReleased) {
        // A dialog handles its close box in its own closeEvent. For any other window the close box
        // and the Ctrl+W shortcut both arrive here, and the event is ignored so that closeBoxHit
        // decides whether the window goes.
        if (event->type() == QEvent::Close && !dialog()) {
            event->ignore();
            closeBoxHit();
            return true;
        }
        if (event->type() == QEvent::ActivationChange) {
            QPalette palette = mWindow->palette();
            palette.setColor(
                QPalette::Window, mWindow->isActiveWindow() ? ActiveWindowColor() : BackgroundWindowColor());
            mWindow->setPalette(palette);
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- modal runs ------------------------------------------------------------------------

bool CWindowController::runModal()
{
    QDialog* d = dialog();
    if (!d)
        ThrowError(CCString(kInternalError), CCString("runModal needs a dialog window"));
    // Reset first, so that an Accepted left from an earlier run of the same dialog cannot pass for
    // the result of this one.
    d->setResult(QDialog::Rejected);
    mRunningModal = true;
    int result = QDialog::Rejected;
    try {
        result = GetAlertService().RunDialog(*d);
    } catch (...) {
        mRunningModal = false;
        throw;
    }
    mRunningModal = false;
    return result == QDialog::Accepted;
}

void CWindowController::stopModal()
{
    // Accepted is what runModal turns into true and beginSheet into stopped; the Rejected of
    // abortModal gives false in both.
    if (QDialog* d = dialog())
        d->done(QDialog::Accepted);
}

void CWindowController::abortModal()
{
    if (QDialog* d = dialog())
        d->done(QDialog::Rejected);
}

void CWindowController::beginSheet(QWidget* parentWindow, std::function<void(bool stopped)> completion)
{
    QDialog* d = dialog();
    if (!d)
        ThrowError(CCString(kInternalError), CCString("beginSheet needs a dialog window"));
    d->setResult(QDialog::Rejected);
    // The sheet may end long after this call, so the callback owns the completion and runs it only
    // while the controller still exists; otherwise the completion is dropped.
    QPointer<CWindowController> self(this);
    GetAlertService().BeginDialogSheet(
        *d, parentWindow, [self, completion = std::move(completion)](int result) {
            if (self && completion)
                completion(result == QDialog::Accepted);
        });
}

namespace {

void _CloseOnKey(QWidget* window, const QKeySequence& key)
{
    auto* shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    // The key merely calls close(), so it takes the same way as the close box, including the
    // question about unsaved edits.
    QObject::connect(shortcut, &QShortcut::activated, window, [window] { window->close(); });
}

} // namespace

void InstallCloseShortcut(QWidget* window)
{
    _CloseOnKey(window, QKeySequence(Qt::CTRL | Qt::Key_W));
}

void InstallEscapeCloses(QWidget* window)
{
    _CloseOnKey(window, QKeySequence(Qt::Key_Escape));
}

void FlushReleasedControllers()
{
    // The null receiver takes in any object with a deferred deletion due, not controllers alone,
    // so no method of such an object may still be running when this is called.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
