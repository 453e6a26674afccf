#pragma once

// Text the user typed into a field of a controller's window and that has
// not been committed yet, found by the kit itself: a window does nothing for
// it, whether or not a binding holds the field, and a field made later
// counts as well.
//
// A field is a line edit, a spin box (a date or time edit too), or a plain
// or rich text editor, that is not read-only; the line edit inside a spin
// box is the box's. Search and filter fields hold no edit: they are made by
// MakeSearchField, the one place that marks them.
//
// A field held by a binding (Bindings.h) is judged by it: it holds a text
// its key does not. Any other field holds typed text from the user's edit
// until its editing ends (Return, or leaving it: its editingFinished, when
// its window takes it; a text editor: leaving it) or the program sets its
// text again. That state is Qt's own (QLineEdit::isModified, the spin box's
// line edit's, the text document's isModified); the kit clears it when the
// editing ends.
//
// An item view's in-place editor is such a field too, while its view holds
// it open; its editing ends through the view, which hands the text to its
// model.

class QLineEdit;
class QString;
class QWidget;

// A search or filter field: what it holds is never an edit.
QLineEdit* MakeSearchField(QWidget* parent, const QString& accessibleName);
bool IsSearchField(const QWidget* widget);

// Installs, once, what ends a field's typing when its editing ends, for the
// fields of every controller's window (SetWindow calls it).
void WatchTypedFields();

// A field of root's window under root (not one of another window, a sheet's,
// and not a rule editor's, which judges its own) holds typed text.
bool HoldsTypedText(const QWidget* root);
// An item view's in-place editor under root holds typed text (one that
// refused its text stays open with it).
bool HoldsTypedItemEditorText(const QWidget* root);

// Ends the editing of every field under root that holds typed text and that
// no binding holds, as leaving it would: its window takes it (editingFinished;
// a spin box reads its text first); an item view's editor goes through its
// view, as when it loses the focus (the delegate's commitData, then
// closeEditor). False when a field refuses its text (its validator does not
// accept it): it stays as typed, the refused field (LastFieldRefusal). What a
// window does with a field may run the event loop: root may be gone
// afterwards. Once a controller of root's window is released, or its
// connection has moved on, no further field is committed (false).
bool CommitTypedText(QWidget* root);
