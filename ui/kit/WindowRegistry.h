#pragma once

// The window registry: one process-wide table from a window name plus a
// window key to the open controller, so that at most one dialog exists per
// element (an opener brings the open one forward), and every open dialog can
// be cancelled when the connection goes. It never owns a controller; a
// controller leaves it in releaseAll (or when it is destroyed).
//
// The registry key is the name immediately followed by the key, so "A" + "12"
// and "A1" + "2" collide. Main thread only; errors are CCErrors and leave
// the registry unchanged.

#include "foundation/CCString.h"

#include <cstddef>

class CWindowController;
struct SAlert;

// The window key of windows that exist at most once.
inline constexpr char kMainWindowKey[] = "__main_key__";
// The window name of editors of elements that have no ID yet.
inline constexpr char kUnnamedWindowName[] = "__unnamed_window__";

// A registered controller is bound to the connection (BindToConnection)
// unless it was bound already or OutlivesConnections; a released one is not
// registered.
void RegisterWindowController(
    const CCString& windowName, const CCString& windowKey, CWindowController* controller);
// Under kUnnamedWindowName and the next number (0, 1, ...; never reused,
// also taken when the registration fails); answers the key used.
CCString RegisterUnnamedWindowController(CWindowController* controller);
// Removes the first entry, in key order, of that controller; an unregistered
// controller is ignored.
void UnregisterWindowController(CWindowController* controller);
// The registered controller, left where it is; null when none. What
// broadcasts use to reach an open window without raising it.
CWindowController* FindWindowController(const CCString& windowName, const CCString& windowKey);
template <class T> T* FindWindowControllerOf(const CCString& windowName, const CCString& windowKey)
{
    return dynamic_cast<T*>(FindWindowController(windowName, windowKey));
}
// The registered controller, its window shown and brought to front; null
// when none.
CWindowController* FindAndShowWindow(const CCString& windowName, const CCString& windowKey);
template <class T> T* FindAndShowWindowOf(const CCString& windowName, const CCString& windowKey)
{
    return dynamic_cast<T*>(FindAndShowWindow(windowName, windowKey));
}
// Sends every registered controller but those that outlive connections its
// cancelHit (else okHit), each once, in key order, also when controllers
// unregister meanwhile; an error of one is logged ("SendCancelToAll") and
// the others still get theirs. What the end of a connection does: the
// windows that held unsaved edits are told (NoteEditsDiscardedByConnection).
void SendCancelToAll();

// Before the client leaves a connection that still stands by its own doing
// (the core's one road, CAppCore::LeavingConnection, through the application
// shell): every registered controller gets LeavingConnection, each once, in
// key order; an error of one is logged ("TellLeavingConnection") and the
// others still get theirs. What they send is queued ahead of the close, so it
// reaches the server.
void TellLeavingConnection();

// A window the end of the connection is about to close notes here whether it
// held unsaved edits: once the main run loop turns (after the load of a
// switched database, which does not wait for it), one alert names every such
// window and why it closed (LastConnectionEpochCause), so no edit goes
// without a word. A window still waiting for the answer to its OK (IsSaving)
// is named apart: the server may have taken its changes.
void NoteEditsDiscardedByConnection(const CWindowController& controller);

// Whether a window of the client holds unsaved edits, registered or not (the
// main window, the Variable List), every field being typed in and every
// in-place editor committed first, in every window (what closing the
// application must ask about first).
bool AnyUnsavedEdits();
// What leaves every window: quitting, or ending the connection (File >
// Disconnect).
enum class ELeaving { kQuit, kDisconnect };
// What every way of quitting asks first (the main window's close box, File >
// Quit), and Disconnect too: true when no window holds unsaved edits, or
// the user chose to leave all the same. The default answer keeps the edits.
// The question ends, as Cancel, when the connection moves on while
// it is up (its windows close with their edits); Quit then asks again about
// the edits left in windows that outlive the connection, and goes on only
// when the user chooses it.
bool ConfirmQuitWithUnsavedEdits(ELeaving leaving = ELeaving::kQuit);
// Its question: Cancel (the default) or Quit (Disconnect).
SAlert QuitWithUnsavedEditsQuestion(ELeaving leaving = ELeaving::kQuit);

std::size_t RegisteredWindowCount();
