#pragma once

// The base of every window controller: a window built in code, the
// controller's observable keys (what its widgets bind to, and what a test
// reads and sets without showing anything), modal runs and sheets through
// the alert service, and the end of the controller (releaseAll).
//
// A subclass builds its window in its constructor (CreateDialogWindow,
// CreateWindow or SetWindow), defines its keys (DefineKey, DefineStoredKey),
// tells their changes (NotifyChanged, or SetStored for stored keys; the
// dependent keys come from its DependentKeys table) and binds its widgets
// (Bindings().BindText(field, Key("hostName")), ...).
//
// Escape calls windowShouldClose: by default cancelHit for an ICancelHit
// controller, else the end of a modal run, else the window hides. The close
// box (and Ctrl+W) calls closeBoxHit: the same, but an editor holding unsaved
// edits asks Save / Don't Save / Cancel first. While an editor waits for the
// server after OK (its "isSaving" key is true), its content is disabled and
// neither Escape nor the close box does anything.
//
// Lifetime: an owner holds a controller through TDeliveredPtr (or frees it
// with DeleteOnceDelivered, EventDelivery.h), never with a plain delete: while
// Qt delivers an event, the controller is released at once and freed with its
// window once the outermost delivery has returned. A controller that owns
// itself (an editor opened by an opener: SetSelfOwned) is deleted after
// releaseAll, once the event loop turns. A released window is hidden and
// silenced: nothing in it sends a signal any more.

#include "foundation/Observable.h"
#include "ui/kit/Bindings.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QDialog;

// The key of an editor that waits for the server after OK.
inline constexpr char kSavingKey[] = "isSaving";

// What SendCancelToAll sends: cancelHit to a controller that has a Cancel
// action, else okHit to one that has an OK action, else nothing.
class ICancelHit
{
public:
    virtual ~ICancelHit();
    virtual void cancelHit() = 0;
};

class IOkHit
{
public:
    virtual ~IOkHit();
    virtual void okHit() = 0;
};

// Window backgrounds: active (main) and background windows.
QColor ActiveWindowColor();
QColor BackgroundWindowColor();

class CWindowController : public QObject, public CObservable
{
    // What the application object recognises: a controller's deferred
    // deletion waits for the deliveries (EventDelivery.h).
    Q_OBJECT

public:
    CWindowController();
    ~CWindowController() override;

    QWidget* window() const { return mWindow; }
    // The window when it is a dialog, else null.
    QDialog* dialog() const;
    // Shows the window and brings it to front.
    virtual void showWindow();
    // Ends the controller: unregistered from the window registry, bindings
    // ended, sub-controllers released (ReleaseParts), window closed; a
    // self-owned controller is then deleted later. Runs once.
    void releaseAll();
    bool IsReleased() const { return mReleased; }
    void SetSelfOwned() { mSelfOwned = true; }

    // What Escape (a dialog's Cancel) does, and the close box once it knows
    // no edit is lost.
    virtual void windowShouldClose();
    // What the close box and Ctrl+W do: with unsaved edits, the question
    // Save (SaveEdits) / Don't Save (DiscardEdits) / Cancel (the window
    // stays); without, windowShouldClose. Nothing while saving.
    void closeBoxHit();
    // The window's model holds edits that ending the application would lose;
    // an editor answers while it differs from what it was opened on (without
    // calling this one). Text typed into a field and not yet committed is the
    // kit's to judge, in every window (TypedFields.h).
    virtual bool HasUnsavedEdits() const;
    // What the close box and Quit judge: the fields being typed in committed
    // first, as OK does (as leaving them would); a field that refuses its
    // text holds an edit (in a window with a save or OK, HasSaveOrOk). A
    // window released meanwhile, or whose connection moved on, holds none.
    // Commit setters may run the event loop: the caller checks the
    // controller still exists.
    bool HasUnsavedEditsAfterCommit();
    // What the end of the connection judges, writing nothing: the edits, and
    // any field that holds a text not committed yet (still being typed, or
    // refused), whether a binding holds it or not, in a window with a save or
    // OK; search fields hold none.
    bool HasUnsavedEditsAsTyped() const;
    // The close box's Save: the editor's OK (IOkHit); without one, the
    // fields committed as leaving them would, then the window closes as the
    // close box did (it stays while edits remain that only an OK could
    // save). On a refusal the window stays with the message.
    virtual void SaveEdits();
    // The close box's Don't Save: what it did before it asked.
    virtual void DiscardEdits() { windowShouldClose(); }
    // A window whose close box saves by itself asks nothing.
    virtual bool CloseBoxKeepsEdits() const { return false; }
    // A window without OK that sends each field to the server as its editing
    // ends (the device window).
    virtual bool CommitsFieldsAtOnce() const { return false; }
    // Only a window with a save or an OK holds edits: an OK or a Cancel
    // (IOkHit, ICancelHit), a close box that saves by itself, or fields
    // committed at once. What is typed into any other (the INSTEON debug
    // window's address and command) is no edit to ask about or name, but for
    // an item view's in-place editor, which its view hands to its model.
    bool HasSaveOrOk() const;
    // The window's name in questions and messages: its title, else its
    // layout's name.
    QString DisplayName() const;

    // The editor waits for the server after OK (its "isSaving" key): its
    // content and Cancel are disabled, Escape and the close box wait.
    bool IsSaving() const { return mSavingShown; }

    // The window edits the data of the connection it opened on: when the
    // client disconnects, synchronises again or the server switches its
    // database, ConnectionEnded runs (by default releaseAll: the window
    // closes without writing anything).
    void BindToConnection();
    bool IsBoundConnectionCurrent() const;
    bool IsBoundToConnection() const { return mBoundToConnection; }
    // Bound, and the connection it was bound to has ended since.
    bool ConnectionMovedOn() const { return mBoundToConnection && !IsBoundConnectionCurrent(); }
    // The client is about to leave a connection that still stands, by its own
    // doing (CAppCore::LeavingConnection: quitting, Disconnect, another
    // server, a database switch it asks for, the local server stopped): what
    // the window keeps on the server only while it is open, it takes back
    // now, without waiting; told again, it finds nothing left. The window
    // still closes as the connection or the application ends. Nothing by
    // default.
    virtual void LeavingConnection() { }
    // A window that edits nothing of a connection's data (the server's own
    // settings) stays open when the connection changes; every other window
    // the registry takes is bound to its connection there.
    bool OutlivesConnections() const { return mOutlivesConnections; }

    // ---- keys ------------------------------------------------------------------------
    // A defined key for a binding; an unknown key: "LowLevelBadParameterError".
    SBoundKey Key(const std::string& key);
    QVariant ValueForKey(const std::string& key) const;
    // As a bound widget does; a read-only or unknown key:
    // "LowLevelBadParameterError".
    void SetValueForKey(const std::string& key, const QVariant& value);
    CBindings& Bindings() { return mBindings; }
    // Writes edits the keys have not received yet, the bound fields' and the
    // rule editors' in the window, and ends the editing of every other field
    // typed into, as leaving it would (TypedFields.h); false when a field
    // does not parse (its formatter told why, and the field is remembered
    // for TellRefusedField). An editor with bound parts of their own commits
    // those too.
    virtual bool commitEditing();
    // A field in the window shows a text not committed yet: a bound one its
    // key does not hold, a rule editor's, or any other typed into since its
    // editing last ended.
    virtual bool HoldsUncommittedText() const;
    // After a commit that failed, in an action such as OK: an alert names the
    // field that refused its value and says why, and the field takes the
    // focus. False when no refused field of this window is known.
    bool TellRefusedField();

    // ---- modal runs and sheets (the window must be a dialog) ---------------------------
    // runModalForWindow: true when it ended with stopModal, false when aborted.
    bool runModal();
    void stopModal();
    void abortModal();
    bool IsRunningModal() const { return mRunningModal; }
    // Shows the dialog as a sheet on the parent window; the completion gets
    // true when it ended with stopModal, and runs only while this controller
    // exists.
    void beginSheet(QWidget* parentWindow, std::function<void(bool stopped)> completion);

    // The controller of a window made by this class, or null.
    static CWindowController* ControllerOf(const QWidget* window);
    template <class T> static T* ControllerOf(const QWidget* window)
    {
        return dynamic_cast<T*>(ControllerOf(window));
    }

protected:
    // A dialog or a plain window named after the layout (its object name);
    // it becomes this controller's window.
    QDialog* CreateDialogWindow(const QString& layoutName);
    QWidget* CreateWindow(const QString& layoutName);
    // Any other top-level widget (a QMainWindow); the controller takes it.
    void SetWindow(QWidget* window);

    // Said before the window registers (see OutlivesConnections).
    void SetOutlivesConnections() { mOutlivesConnections = true; }

    // Sub-controllers and model copies go here; called by releaseAll.
    virtual void ReleaseParts() { }
    virtual void ConnectionEnded() { releaseAll(); }

    // The key "isSaving" (kSavingKey) is also watched by the window itself
    // (see IsSaving).
    void DefineKey(
        const std::string& key, std::function<QVariant()> get, std::function<void(const QVariant&)> set = {});
    // A key stored in a member: read as it is, written through SetStored.
    template <class T> void DefineStoredKey(const std::string& key, T& field)
    {
        DefineKey(
            key, [&field] { return QVariant::fromValue(field); },
            [this, &field, key](const QVariant& value) { SetStored(field, value.value<T>(), key); });
    }
    // Stores a changed value and tells the key; false when it was unchanged.
    template <class T> bool SetStored(T& field, const T& value, const std::string& key)
    {
        if (field == value)
            return false;
        field = value;
        NotifyChanged(key);
        return true;
    }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SAccessors
    {
        std::function<QVariant()> get;
        std::function<void(const QVariant&)> set;
    };
    const SAccessors& _Accessors(const std::string& key) const;
    void _SavingChanged();

    QPointer<QWidget> mWindow;
    CBindings mBindings;
    std::map<std::string, SAccessors> mKeys;
    CObservation mConnectionObservation;
    std::uint64_t mConnectionEpoch = 0;
    bool mBoundToConnection = false;
    bool mOutlivesConnections = false;
    bool mReleased = false;
    bool mSelfOwned = false;
    bool mRunningModal = false;
    CObservation mSavingObservation;
    bool mSavingShown = false;
    std::vector<QPointer<QWidget>> mDisabledWhileSaving;
    QPointer<QWidget> mFocusBeforeSaving;
};

struct SAlert;
// The close box's question about a window's unsaved edits: Save, Cancel, Don't Save.
SAlert SaveEditsQuestion(const QString& windowName);

// The close box's keys: Ctrl+W on every window of a controller but its
// dialogs (their Escape and close box are the Cancel), Escape on the windows
// that have nothing else to cancel. Both do what the close box does.
void InstallCloseShortcut(QWidget* window);
void InstallEscapeCloses(QWidget* window);

// Deletes the controllers released since the event loop last turned; the
// application calls it when its loop has ended, tests when they need them gone.
void FlushReleasedControllers();
