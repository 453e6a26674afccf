/*
 * Finds the part of a window that an edit command is meant for, tells whether it can act now, and
 * runs it. The search starts at the given widget, or the focused one, and goes out through the
 * parents as far as the window. It ends at a text field, a widget that is an IEditCommandTarget,
 * or one with that command installed. Validating and performing each search afresh, and performing
 * validates again, so no result is kept that a change of focus or selection could make stale.
 */
#include "ui/kit/EditCommands.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include <utility>

IEditCommandTarget::~IEditCommandTarget() = default;

namespace {

// Holds the widget's CInstalledEditCommands as a QObject pointer; on a widget without one it reads
// as null.
constexpr char kInstalledProperty[] = "orvaneEditCommands";

// The commands a part of a window was given; a child of its widget.
class CInstalledEditCommands : public QObject
{
public:
    CInstalledEditCommands(QWidget& widget, QObject& owner, std::vector<SEditCommand> commands)
        : QObject(&widget)
        , mOwner(&owner)
        , mCommands(std::move(commands))
    {
    }

    const SEditCommand* Find(EEditCommand command) const
    {
        // The functions may work on the owner, so once it is gone none of them is handed out and
        // the search goes on outward.
        if (!mOwner)
            return nullptr;
        // With two entries for one command the first wins. The pointer returned is good only while
        // this object lives.
        for (const SEditCommand& entry : mCommands)
            if (entry.command == command)
                return &entry;
        return nullptr;
    }

private:
    QPointer<QObject> mOwner;
    std::vector<SEditCommand> mCommands;
};

const SEditCommand* InstalledCommand(const QWidget& widget, EEditCommand command)
{
    // The class has no Q_OBJECT, so qobject_cast cannot name it.
    auto* installed
        = dynamic_cast<CInstalledEditCommands*>(widget.property(kInstalledProperty).value<QObject*>());
    return installed ? installed->Find(command) : nullptr;
}

// A text field, as its own keys edit it: the line edit of a spin box or an
// editable combo box is the field's text.
struct SText
{
    QLineEdit* line = nullptr;
    QAbstractSpinBox* box = nullptr; // selects its value without prefix and suffix
    QPlainTextEdit* plain = nullptr;
    QTextEdit* rich = nullptr;
};

// A spin box is recognised from itself or from its inner line edit, so both give the same result.
// A combo box that is not editable has no line edit: the answer is false, and FindTarget looks
// further out.
bool TextFieldOf(QWidget* widget, SText& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        text.line = line;
        text.box = qobject_cast<QAbstractSpinBox*>(line->parentWidget());
    } else if (auto* box = qobject_cast<QAbstractSpinBox*>(widget)) {
        text.line = box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        text.box = box;
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        text.line = combo->lineEdit();
    } else {
        text.plain = qobject_cast<QPlainTextEdit*>(widget);
        text.rich = qobject_cast<QTextEdit*>(widget);
    }
    return text.line || text.plain || text.rich;
}

bool ClipboardHasText()
{
    // Only text counts, so a clipboard with nothing but a picture leaves Paste off.
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && !clipboard->text().isEmpty();
}

// What the commands of a text field depend on.
struct STextState
{
    bool selection = false;
    bool writable = false;
    bool shown = true; // what a password field shows is no text to copy
    bool pasteable = false;
    bool hasText = false;
};

template <class TEditor> STextState EditorState(const TEditor& editor)
{
    STextState state;
    state.selection = editor.textCursor().hasSelection();
    state.writable = !editor.isReadOnly();
    state.pasteable = state.writable && editor.canPaste() && ClipboardHasText();
    state.hasText = !editor.document()->isEmpty();
    return state;
}

bool ValidateText(const SText& text, EEditCommand command)
{
    STextState state;
    if (text.line) {
        state.selection = text.line->hasSelectedText();
        state.writable = !text.line->isReadOnly();
        state.shown = text.line->echoMode() == QLineEdit::Normal;
        state.pasteable = state.writable && ClipboardHasText();
        state.hasText = !text.line->text().isEmpty();
    } else if (text.plain) {
        state = EditorState(*text.plain);
    } else if (text.rich) {
        state = EditorState(*text.rich);
    } else {
        return false;
    }
    switch (command) {
    case EEditCommand::kCut:
        // Cut is a copy and a delete in one, so it needs what both need. With a selection in a
        // password field Cut and Copy are off but Delete is on; in a read-only field only Copy
        // remains of the three.
        return state.selection && state.writable && state.shown;
    case EEditCommand::kCopy:
        return state.selection && state.shown;
    case EEditCommand::kDelete:
        return state.selection && state.writable;
    case EEditCommand::kPaste:
        return state.pasteable;
    case EEditCommand::kSelectAll:
        return state.hasText;
    // FindTarget passes text fields by for this command.
    case EEditCommand::kDuplicate:
        break;
    }
    return false;
}

void DeleteSelection(QLineEdit& line)
{
    // Without a selection del() would take the character after the cursor; the commands get here
    // only after ValidateText has seen a selection.
    line.del();
}

template <class TEditor> void DeleteSelection(TEditor& editor)
{
    // textCursor() returns a copy. The removal changes the document through it, and setting it
    // back moves the editor's own cursor to where the text was.
    QTextCursor cursor = editor.textCursor();
    cursor.removeSelectedText();
    editor.setTextCursor(cursor);
}

// Serves all three editor classes, which name these calls alike. Only deleting differs, and
// overload resolution picks the plain DeleteSelection for a line edit and the template for the
// others.
template <class TEditor> void PerformOn(TEditor& editor, EEditCommand command)
{
    switch (command) {
    case EEditCommand::kCut:
        editor.cut();
        break;
    case EEditCommand::kCopy:
        editor.copy();
        break;
    case EEditCommand::kPaste:
        editor.paste();
        break;
    case EEditCommand::kDelete:
        DeleteSelection(editor);
        break;
    case EEditCommand::kSelectAll:
        editor.selectAll();
        break;
    case EEditCommand::kDuplicate:
        break;
    }
}

void PerformText(const SText& text, EEditCommand command)
{
    // For a box showing "5 min", where " min" is the suffix, this selects "5"; the line edit's own
    // selectAll would take the suffix too.
    if (text.box && command == EEditCommand::kSelectAll)
        text.box->selectAll();
    else if (text.line)
        PerformOn(*text.line, command);
    else if (text.plain)
        PerformOn(*text.plain, command);
    else if (text.rich)
        PerformOn(*text.rich, command);
}

// The first in the chain from the widget out to its window that takes the command.
struct STarget
{
    // After a successful search one of the three is filled in. Readers test target, then
    // installed, and take the text otherwise.
    SText text;
    IEditCommandTarget* target = nullptr;
    const SEditCommand* installed = nullptr;
};

bool FindTarget(EEditCommand command, QWidget* focus, STarget& found)
{
    for (QWidget* w = focus ? focus : QApplication::focusWidget(); w; w = w->parentWidget()) {
        // A text field takes every command but duplicate, which goes on to
        // the part of the window around it.
        if (TextFieldOf(w, found.text)) {
            if (command != EEditCommand::kDuplicate)
                return true;
            // Cleared, or the field passed by would still be in the result when a part further out
            // is found.
            found.text = SText();
        } else if ((found.target = dynamic_cast<IEditCommandTarget*>(w))) {
            // Such a widget ends the search even for a command it will refuse, whereas installed
            // commands stop only what they list. If a list has just kDelete installed and the
            // panel around it kPaste, Paste passes the list and reaches the panel.
            return true;
        } else if ((found.installed = InstalledCommand(*w, command))) {
            return true;
        }
        // Tested last, so the window itself is still asked, but not the window a dialog belongs
        // to.
        if (w->isWindow())
            break;
    }
    return false;
}

bool Validate(const STarget& found, EEditCommand command)
{
    if (found.target)
        return found.target->validateEditCommand(command);
    // An entry without a validate function counts as disabled. The function runs in place, not
    // from a copy, so it must only look and never remove the widget or its commands.
    if (found.installed)
        return found.installed->validate && found.installed->validate();
    return ValidateText(found.text, command);
}

} // namespace

void InstallEditCommands(QWidget& widget, QObject& owner, std::vector<SEditCommand> commands)
{
    // A second call replaces the whole earlier set and merges nothing; on the first call the
    // pointer is null and the delete does nothing.
    delete widget.property(kInstalledProperty).value<QObject*>();
    auto* installed = new CInstalledEditCommands(widget, owner, std::move(commands));
    widget.setProperty(kInstalledProperty, QVariant::fromValue(static_cast<QObject*>(installed)));
}

bool ValidateEditCommand(EEditCommand command, QWidget* focus)
{
    STarget found;
    return FindTarget(command, focus, found) && Validate(found, command);
}

void PerformEditCommand(EEditCommand command, QWidget* focus)
{
    STarget found;
    // Checked here as well, so a caller need not have validated first, and a command that is off
    // does nothing.
    if (!FindTarget(command, focus, found) || !Validate(found, command))
        return;
    if (found.target) {
        found.target->performEditCommand(command);
    } else if (found.installed) {
        // A copy: what it runs may take the window, and the commands with it, away.
        const std::function<void()> perform = found.installed->perform;
        if (perform)
            perform();
    } else {
        PerformText(found.text, command);
    }
}
