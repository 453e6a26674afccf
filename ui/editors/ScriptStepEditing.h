#pragma once

// Script step editing: what the script panel of the action group editor does
// with an execute-script step. The client runs no script: it sends the
// embedded source to the server to be checked ("CompileScriptSource") and run
// ("ExecuteScriptSource"), or asks the server to run the linked file
// ("ExecuteScriptFile"), and shows the server's error under the source with
// the error's characters selected.
//
// Nothing is sent unless the user clicks: showing a step compiles nothing.
// Requests go out without blocking the window; their answers are applied when
// they come, and dropped when the editing piece is gone or the step's source
// changed meanwhile. The server's formatted source ("AttributedSource", an
// archive of the server's platform) is never decoded: the panel shows the
// plain source.
//
// A linked file is chosen and opened only by a client on the server's own
// machine; it opens only when it is an existing regular file with a script
// extension, handed whole to the desktop's opener.
//
// Main thread only.

#include "foundation/CCString.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ActionStepPanelModel;
class CXmlDict;
class QPlainTextEdit;

// The script text view as the editing piece sees it. Positions and lengths
// count characters (Unicode code points), as the server counts them.
class IScriptTextView
{
public:
    virtual ~IScriptTextView() = default;
    virtual std::int64_t TextLength() const = 0;
    // Selects the characters and scrolls them into view.
    virtual void SelectCharacters(std::int64_t start, std::int64_t length) = 0;
    // An empty selection at the start.
    virtual void ClearSelection() = 0;
    virtual void FocusText() = 0;
    virtual CCString SelectedText() const = 0;
};

// The view over a QPlainTextEdit (code points to the editor's UTF-16 positions).
class CPlainTextScriptView : public IScriptTextView
{
public:
    explicit CPlainTextScriptView(QPlainTextEdit* edit);
    std::int64_t TextLength() const override;
    void SelectCharacters(std::int64_t start, std::int64_t length) override;
    void ClearSelection() override;
    void FocusText() override;
    CCString SelectedText() const override;

private:
    QPlainTextEdit* mEdit;
};

// The script extensions a linked file may have.
bool IsScriptFileName(const CCString& path);

// The command of the script view's context menu that opens the element whose
// ID is selected in a python source.
struct SScriptElementCommand
{
    CCString title; // "No Item ID Selected" when none
    bool enabled = false;
    bool hidden = false; // AppleScript sources
    std::uint64_t elemId = 0;
    CCString kind; // "Device", "Trigger", "Schedule", "Action Group", "Variable"
};
// lookup: the kind text and name of the element with an ID, none when unknown.
using TScriptElementLookup = std::function<std::optional<std::pair<CCString, CCString>>(std::uint64_t id)>;
// The selected text read as an integer (leading white space allowed, reading
// stops at the first character that is not a digit; no number gives 0).
// Outside a script step the command is "No Item ID Selected", disabled.
SScriptElementCommand ScriptElementCommand(
    bool isScriptStep, int scriptType, const CCString& selectedText, const TScriptElementLookup& lookup);
// The browser's lists as a lookup: devices, schedules, triggers, action groups
// and variables, a later kind winning over an earlier one with the same ID.
TScriptElementLookup MirrorElementLookup();
// Opens the editor of the command's element (a device, trigger, schedule or
// action group; an open editor comes forward); nothing for other kinds.
void OpenScriptElementEditor(const SScriptElementCommand& command);

class CScriptStepEditing
{
public:
    // The model's step is the one edited; the view may be null (nothing is
    // selected or focused). Neither is owned; both must outlive this.
    CScriptStepEditing(ActionStepPanelModel& model, IScriptTextView* view);
    ~CScriptStepEditing();
    CScriptStepEditing(const CScriptStepEditing&) = delete;
    CScriptStepEditing& operator=(const CScriptStepEditing&) = delete;

    // Compiles the embedded source on the server: an empty source sends
    // nothing and clears the error. fromControl: the user clicked (the text
    // gets the focus afterwards).
    void scriptCompileEmbeddedHit(bool fromControl);
    // Runs the linked file, or the embedded source (compiled first when it
    // changed; a source that does not compile is not run).
    void scriptRunHit(bool fromControl);
    // Lets the user choose a script file and links it (local server only).
    void scriptSetLinkHit();
    // Opens the linked file in its application (local server only).
    void scriptLinkEditHit();
    // The source as plain text again, nothing selected.
    void _clearScriptSelectionAndFormatting();
    // The user typed in the source.
    void textDidChange();
    // A server's error: the text under the source, its characters selected
    // when they lie within the text.
    void _handleCompileRunError(const CXmlDict& reply);

    // A compile or run is under way.
    bool IsBusy() const { return mBusy; }
    // Told when a compile or run ends (tests, and a panel that shows progress).
    void SetFinishedHandler(std::function<void()> finished) { mFinished = std::move(finished); }

private:
    struct SAlive
    {
        CScriptStepEditing* editing;
    };
    void _Compile(bool fromControl, std::function<void()> then);
    void _RunEmbedded();
    void _Finish();
    bool _IsScriptStep() const;

    ActionStepPanelModel& mModel;
    IScriptTextView* mView;
    // Answers that come after this piece is gone find it null.
    std::shared_ptr<SAlive> mAlive;
    bool mBusy = false;
    std::function<void()> mFinished;
};
