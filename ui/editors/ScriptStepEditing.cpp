/*
 * Carries out the compile, run and link commands of a script step on behalf of its panel model,
 * and adapts a Qt text editor and the browser's element lists to what those commands need. A
 * compile commits pending edits, takes a copy of the source and sends it; the reply handler first
 * locks a weak token to learn whether the editing object still exists, then checks that the model
 * still shows the same step. A run of a source marked for compiling goes through that compile and
 * continues from its callback. Results come back as model values and as a selection in the text.
 */
#include "ui/editors/ScriptStepEditing.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ConnectionEpoch.h"
#include "client/Folders.h"
#include "foundation/CCError.h"
#include "foundation/FileChooser.h"
#include "foundation/FileRef.h"
#include "foundation/Log.h"
#include "foundation/Xml.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "platform/StringBridge.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"
#include "ui/editors/ActionStepHost.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionStepPanelModelKeys.h"
#include "ui/shell/WindowOpeners.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>
#include <cctype>
#include <string>
#include <sys/stat.h>

using namespace action_step_keys;

namespace {

constexpr std::uint32_t kScriptRequestTimeoutSec = 20;
constexpr std::uint32_t kScriptFileCommandTimeoutSec = 10;

// The UTF-16 position of a character (code point) index; past the end gives the end.
int Utf16Position(const QString& text, std::int64_t characters)
{
    int position = 0;
    // Steps over one code point at a time, because a character outside the basic plane takes two
    // UTF-16 units: in a text of "a", an emoji and "b", index 2 gives position 3. A negative index
    // never enters the loop and gives 0, and an unpaired high surrogate at the end counts as one
    // unit, so the result stays within the text.
    for (std::int64_t counted = 0; counted < characters && position < text.size(); ++counted)
        position += text.at(position).isHighSurrogate() && position + 1 < text.size() ? 2 : 1;
    return position;
}

// Replaces each non-breaking space with a plain one and copies other bytes as they are: the four
// bytes 61 C2 A0 62 become the three bytes of "a b".
std::string WithPlainSpaces(const std::string& text)
{
    // U+00A0 in UTF-8.
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // C2 also begins other two-byte characters, so the second byte decides. The bound on i + 1
        // keeps a C2 at the very end from reading past the text.
        if (static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size()
            && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
            plain += ' ';
            ++i;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// Builds the body shared by both source requests. A compile asks for the attributed source and
// leaves "WaitForResult" out altogether; a run does the reverse.
CXmlDict ScriptPayload(std::int32_t type, const CCString& source, bool attributed, bool wait)
{
    CXmlDict data(CCString("Data"));
    data["Type"].SetLong(type);
    data["Source"].SetString(source);
    data["ReturnAttributedSource"].SetBool(attributed);
    if (wait)
        data["WaitForResult"].SetBool(true);
    return data;
}

} // namespace

// ---- the view over a text editor -----------------------------------------------------------------------

CPlainTextScriptView::CPlainTextScriptView(QPlainTextEdit* edit)
    : mEdit(edit)
{
}

std::int64_t CPlainTextScriptView::TextLength() const
{
    // Counting in UCS-4 gives code points, the unit of the error positions. QString's own size
    // would count an emoji as two, and the range test in _handleCompileRunError would then compare
    // different units.
    return static_cast<std::int64_t>(mEdit->toPlainText().toUcs4().size());
}

void CPlainTextScriptView::SelectCharacters(std::int64_t start, std::int64_t length)
{
    const QString text = mEdit->toPlainText();
    QTextCursor cursor(mEdit->document());
    // The first call puts both ends of the selection at the start, and KeepAnchor then moves only
    // the caret. Each end is converted from the beginning of the text, since the surrogate pairs
    // before it shift its position.
    cursor.setPosition(Utf16Position(text, start));
    cursor.setPosition(Utf16Position(text, start + length), QTextCursor::KeepAnchor);
    // The cursor is separate from the one the editor shows, so the selection takes effect only
    // here; scrolling has to come after it.
    mEdit->setTextCursor(cursor);
    mEdit->ensureCursorVisible();
}

void CPlainTextScriptView::ClearSelection()
{
    QTextCursor cursor(mEdit->document());
    cursor.setPosition(0);
    mEdit->setTextCursor(cursor);
}

void CPlainTextScriptView::FocusText()
{
    mEdit->setFocus(Qt::OtherFocusReason);
}

CCString CPlainTextScriptView::SelectedText() const
{
    // Qt marks paragraph breaks in a selection with U+2029.
    return FromQString(mEdit->textCursor().selectedText().replace(QChar(0x2029), QChar('\n')));
}

// ---- helpers ----------------------------------------------------------------------------------------------

bool IsScriptFileName(const CCString& path)
{
    const std::string text = path.GetStdString();
    const std::size_t slash = text.rfind('/');
    const std::size_t dot = text.rfind('.');
    // A dot before the last slash belongs to a folder name: "/a.b/run" has its dot at 2 and its
    // slash at 4, so it has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string extension = text.substr(dot + 1);
    // Only the part after the last dot counts and case matters: "a.py" passes, while "a.py.txt"
    // and "a.PY" do not.
    for (const char* allowed : { "py", "orvaPy", "scpt", "scp", "applescript" })
        if (extension == allowed)
            return true;
    return false;
}

// Starts from the disabled "No Item ID Selected" command and returns it unchanged at the first
// test that fails, so a caller always gets something it can show. The ID and kind are filled in
// only for a kind known here.
SScriptElementCommand ScriptElementCommand(
    bool isScriptStep, int scriptType, const CCString& selectedText, const TScriptElementLookup& lookup)
{
    SScriptElementCommand command;
    command.title = CCString("No Item ID Selected");
    if (!isScriptStep)
        return command;
    if (scriptType != CActionExecuteScript::kScriptType_Python) {
        command.hidden = true;
        return command;
    }
    const std::string text = selectedText.GetStdString();
    if (text.empty() || !lookup)
        return command;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    std::uint64_t id = 0;
    // Reads "  42abc" as 42, while "abc" leaves the ID at 0.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently to another
        // element's ID. After 1844674407370955161 a further digit 5 still fits, giving the largest
        // 64-bit value, but a 6 lowers the limit to 1844674407370955160 and ends the reading.
        if (id > (UINT64_MAX - digit) / 10)
            return command;
        id = id * 10 + digit;
    }
    // Zero stands for both "no digits" and a typed 0, and is never looked up.
    if (id == 0)
        return command;
    const std::optional<std::pair<CCString, CCString>> found = lookup(id);
    if (!found)
        return command;
    const std::string kind = found->first.GetStdString();
    const std::string quoted = "\"" + found->second.GetStdString() + "\"";
    // These four kinds have an editor to open, so a device named Lamp gives the enabled title Edit
    // Device "Lamp".
    if (kind == "Device" || kind == "Trigger" || kind == "Schedule" || kind == "Action Group") {
        command.title = CCString(("Edit " + kind + " " + quoted).c_str());
        command.enabled = true;
    } else if (kind == "Variable") {
        // A variable is only named: the command stays disabled, and OpenScriptElementEditor has no
        // branch for this kind. Its ID and kind are still filled in below.
        command.title = CCString((kind + " " + quoted).c_str());
    } else {
        return command;
    }
    command.elemId = id;
    command.kind = found->first;
    return command;
}

TScriptElementLookup MirrorElementLookup()
{
    // The lambda captures nothing and reads gTheApp at each call, so it can be made before the
    // application object exists and then simply finds nothing.
    return [](std::uint64_t id) -> std::optional<std::pair<CCString, CCString>> {
        if (!gTheApp || id == 0)
            return std::nullopt;
        // The reverse of the order in which later kinds replace earlier ones.
        if (const auto* variable = gTheApp->variables().modelForElemId(id))
            return std::make_pair(CCString("Variable"), variable->name());
        if (const auto* group = gTheApp->actionGroups().modelForElemId(id))
            return std::make_pair(CCString("Action Group"), group->name());
        if (const auto* trigger = gTheApp->triggerActions().modelForElemId(id))
            return std::make_pair(CCString("Trigger"), trigger->name());
        if (const auto* schedule = gTheApp->timeDateActions().modelForElemId(id))
            return std::make_pair(CCString("Schedule"), schedule->name());
        if (const auto* device = gTheApp->devices().modelForElemId(id))
            return std::make_pair(CCString("Device"), device->name());
        return std::nullopt;
    };
}

void OpenScriptElementEditor(const SScriptElementCommand& command)
{
    try {
        if (!command.enabled || command.elemId == 0)
            return;
        // The kind strings must match those given out by MirrorElementLookup and accepted by
        // ScriptElementCommand; a new kind has to be added in all three places.
        const std::string kind = command.kind.GetStdString();
        if (kind == "Device")
            OpenEditDeviceDialog(command.elemId);
        else if (kind == "Trigger")
            OpenEditTriggerDialog(command.elemId, 0);
        else if (kind == "Schedule")
            OpenEditScheduleDialog(command.elemId, 0);
        else if (kind == "Action Group")
            OpenEditActionGroupDialog(command.elemId, false, -1);
    } catch (...) {
        LogCurrentException(CCString("openEditWindow"));
    }
}

// ---- editing ----------------------------------------------------------------------------------------------

CScriptStepEditing::CScriptStepEditing(ActionStepPanelModel& model, IScriptTextView* view)
    : mModel(model)
    , mView(view)
    , mAlive(std::make_shared<SAlive>(SAlive { this }))
{
}

CScriptStepEditing::~CScriptStepEditing()
{
    // Clears the pointer for a holder that has already locked the token. For the others the weak
    // reference expires when mAlive is destroyed.
    mAlive->editing = nullptr;
}

bool CScriptStepEditing::_IsScriptStep() const
{
    // Callers rely on a true result before they use step() and AsExecuteScript() without further
    // tests.
    return mModel.step() && mModel.actionClass() == CActionBase::kClass_ExecuteScript;
}

void CScriptStepEditing::_Finish()
{
    // Cleared before the handler is told, so a handler that asks IsBusy() sees the operation as
    // over.
    mBusy = false;
    if (mFinished)
        mFinished();
}

void CScriptStepEditing::scriptCompileEmbeddedHit(bool fromControl)
{
    try {
        // With an empty continuation _Compile ends the operation itself. If sending throws after
        // the busy flag was set, the catch block below clears it.
        _Compile(fromControl, {});
    } catch (...) {
        LogCurrentException(CCString("scriptCompileEmbeddedHit"));
        _Finish();
    }
}

// Whoever passes a continuation also takes over the duty to reach _Finish, because _Compile then
// calls it only when the request fails, the answer is dropped or handling it throws.
void CScriptStepEditing::_Compile(bool fromControl, std::function<void()> then)
{
    if (!_IsScriptStep())
        return;
    // Must come before the source is read: text still being edited would otherwise be missing from
    // the request.
    if (IActionStepHost* host = mModel.host())
        host->commitEditing();
    const CActionExecuteScript* script = mModel.step()->AsExecuteScript();
    const std::int32_t type = script->GetScriptType();
    const CCString source = script->ScriptSource();
    // Holds a raw this and is copied into the reply handler, so it may run there only after the
    // token has been checked.
    auto focus = [this, fromControl] {
        if (fromControl && mView && mModel.Value(kScriptIsEmbedded).toBool())
            mView->FocusText();
    };
    // An empty source counts as compiled. The continuation still runs, at once and within this
    // call.
    if (source.IsEmpty()) {
        mModel.setNeedToCompileEmbedded(false);
        mModel.setScriptCompileRunErrorStr(std::nullopt);
        focus();
        if (then)
            then();
        else
            _Finish();
        return;
    }
    mBusy = true;
    const std::weak_ptr<SAlive> alive = mAlive;
    // The step may be gone when the answer arrives. The pointer is therefore compared with the
    // model's current step first, and the || chain reads through it only when they are equal.
    CActionWrapper* step = mModel.step();
    CAppCore::SendRequestAsync(CCString("CompileScriptSource"),
        CXmlContainer(ScriptPayload(type, source, true, false)), kScriptRequestTimeoutSec,
        [alive, step, type, source, focus, then](const CXmlContainer& reply, const CCError* error) {
            const std::shared_ptr<SAlive> live = alive.lock();
            if (!live || !live->editing)
                return;
            CScriptStepEditing& self = *live->editing;
            try {
                // The request itself failed, which says nothing about the source: the compile mark
                // stays as it was and the continuation is not run.
                if (error) {
                    LogCaughtException(CCString("scriptCompileEmbeddedHit"), *error);
                    self._Finish();
                    return;
                }
                // A step changed while the server compiled keeps what the user did since:
                // its source, and the language chosen meanwhile.
                if (self.mModel.step() != step || !self._IsScriptStep()
                    || step->AsExecuteScript()->ScriptSource() != source
                    || step->AsExecuteScript()->GetScriptType() != type) {
                    self._Finish();
                    return;
                }
                const CXmlDict& answer = reply.IsDict() ? reply.GetDict() : CXmlDict::GetEmptyDict();
                // The formatted source is left alone: the plain source is shown.
                if (type == CActionExecuteScript::kScriptType_Python || !self.mView
                    || self.mView->TextLength() == 0)
                    self.mModel.setScriptEmbeddedStr(
                        CCString(WithPlainSpaces(source.GetStdString()).c_str()));
                if (answer.GetValue(CCString("ErrorStr")).IsEmpty()) {
                    self.mModel.setNeedToCompileEmbedded(false);
                    self.mModel.setScriptCompileRunErrorStr(std::nullopt);
                } else {
                    // The raised mark stops the continuation of scriptRunHit and makes the next
                    // run compile again.
                    self.mModel.setNeedToCompileEmbedded(true);
                    self._handleCompileRunError(answer);
                }
                focus();
            } catch (...) {
                LogCurrentException(CCString("scriptCompileEmbeddedHit"));
                self._Finish();
                return;
            }
            // The busy flag stays set while a continuation goes on, so a compile followed by a run
            // counts as one operation and its end is told once.
            if (then)
                then();
            else
                self._Finish();
        });
}

void CScriptStepEditing::scriptRunHit(bool fromControl)
{
    try {
        if (!_IsScriptStep())
            return;
        // A linked file is run by a plain command: the busy flag is not set and the finished
        // handler is not told.
        if (mModel.Value(kScriptIsLinked).toBool()) {
            CAppCore::SendCommand("ExecuteScriptFile", mModel.step()->AsExecuteScript()->ScriptLink(), false,
                kScriptFileCommandTimeoutSec);
            return;
        }
        if (!mModel.Value(kScriptIsEmbedded).toBool())
            return;
        // The mark is raised by textDidChange and by a failed compile; without it the source goes
        // straight to the run.
        if (!mModel.needToCompileEmbedded()) {
            _RunEmbedded();
            return;
        }
        // The raw this is sound because _Compile calls this either before it returns or after its
        // handler has checked the token.
        _Compile(fromControl, [this] {
            // A source that does not compile is not run.
            if (mModel.needToCompileEmbedded())
                _Finish();
            else
                _RunEmbedded();
        });
    } catch (...) {
        LogCurrentException(CCString("scriptRunHit"));
        _Finish();
    }
}

void CScriptStepEditing::_RunEmbedded()
{
    // Checked again because a compile may have passed in between. The early exits call _Finish,
    // since the busy flag may still be set from that compile.
    if (!_IsScriptStep()) {
        _Finish();
        return;
    }
    const CActionExecuteScript* script = mModel.step()->AsExecuteScript();
    const CCString source = script->ScriptSource();
    if (source.IsEmpty()) {
        mModel.setScriptCompileRunErrorStr(std::nullopt);
        _Finish();
        return;
    }
    mBusy = true;
    const std::weak_ptr<SAlive> alive = mAlive;
    CActionWrapper* step = mModel.step();
    // The handler shows the reply's "ErrorStr", so the request asks the server to wait for the
    // result.
    CAppCore::SendRequestAsync(CCString("ExecuteScriptSource"),
        CXmlContainer(ScriptPayload(script->GetScriptType(), source, false, true)), kScriptRequestTimeoutSec,
        [alive, step](const CXmlContainer& reply, const CCError* error) {
            const std::shared_ptr<SAlive> live = alive.lock();
            if (!live || !live->editing)
                return;
            CScriptStepEditing& self = *live->editing;
            try {
                if (error)
                    LogCaughtException(CCString("scriptRunHit"), *error);
                else if (self.mModel.step() == step) {
                    const CXmlDict& answer = reply.IsDict() ? reply.GetDict() : CXmlDict::GetEmptyDict();
                    if (answer.GetValue(CCString("ErrorStr")).IsEmpty())
                        self.mModel.setScriptCompileRunErrorStr(std::nullopt);
                    else
                        self._handleCompileRunError(answer);
                }
            } catch (...) {
                LogCurrentException(CCString("scriptRunHit"));
            }
            // Reached after a failed request, a dropped answer and an exception alike, so the busy
            // flag cannot stay set.
            self._Finish();
        });
}

void CScriptStepEditing::_handleCompileRunError(const CXmlDict& reply)
{
    // Set before the positions are examined, so the message appears even when no range can be
    // selected.
    mModel.setScriptCompileRunErrorStr(reply.GetValue(CCString("ErrorStr")));
    const std::int64_t start = reply.Get("ErrorStartPos").GetLong();
    const std::int64_t end = reply.Get("ErrorEndPos").GetLong();
    // Two zeros mean that no position was given, while start 0 with end 3 is a valid range over
    // the first three characters.
    if (!mView || (start <= 0 && end <= 0) || end < start)
        return;
    const std::int64_t length = mView->TextLength();
    // The view may hold other text than the server saw. With 10 characters an end of 10 is
    // accepted and 11 is not; start 5 and end 9 select 4 characters.
    if (start > length || end > length)
        return;
    mView->SelectCharacters(start, end - start);
}

void CScriptStepEditing::scriptSetLinkHit()
{
    try {
        if (!_IsScriptStep())
            return;
        if (!CAppCore::IsLocalConnection()) {
            PostAlertKey(CCString("ErrRestrictedToLocal"));
            return;
        }
        // The file dialog runs the loop: the editor may go meanwhile (and this
        // piece and its model with it), or its connection end. A file chosen
        // then belongs to nothing here.
        const std::weak_ptr<SAlive> alive = mAlive;
        const std::uint64_t epoch = CurrentConnectionEpoch();
        CFileRef file = ChooseScriptFile(CAppCore::GetFolderDialogHost());
        // An expired token means that mModel must not be touched, and a new epoch that the
        // connection changed although this object lived on.
        if (alive.expired() || CurrentConnectionEpoch() != epoch)
            return;
        if (file.GetPath().IsEmpty() || !file.Exists())
            return;
        // The link goes straight into the step, past the model, so the path has to be announced by
        // hand. The linked flag is set last, when the new link is already in place.
        mModel.step()->AsExecuteScript()->SetScriptLink(file);
        mModel.NotifyChanged(kScriptLinkFilePathStr);
        mModel.SetValue(kScriptIsLinked, true);
    } catch (...) {
        LogCurrentException(CCString("scriptSetLinkHit"));
    }
}

void CScriptStepEditing::scriptLinkEditHit()
{
    try {
        if (!_IsScriptStep())
            return;
        if (!CAppCore::IsLocalConnection()) {
            PostAlertKey(CCString("ErrRestrictedToLocal"));
            return;
        }
        CCString alias = mModel.step()->AsExecuteScript()->ScriptLink();
        if (alias.IsEmpty())
            return;
        bool updated = false;
        const CFileRef file(alias, updated);
        const CCString path = file.GetPath();
        // The empty path is ruled out before stat, which follows symbolic links: a link to a
        // regular file passes, a link to a folder does not.
        struct stat info
        {
        };
        // Only a script the user linked: never a folder, device or program.
        if (path.IsEmpty() || ::stat(path.GetCString(), &info) != 0 || !S_ISREG(info.st_mode)
            || !IsScriptFileName(path))
            return;
        if (IDesktopLauncher* launcher = GetDesktopLauncher())
            launcher->OpenFile(path);
    } catch (...) {
        LogCurrentException(CCString("scriptLinkEditHit"));
    }
}

void CScriptStepEditing::_clearScriptSelectionAndFormatting()
{
    try {
        // The selection goes even when the step is no script step. The source is then written back
        // through the model, unless it is empty.
        if (mView)
            mView->ClearSelection();
        if (!_IsScriptStep())
            return;
        if (IActionStepHost* host = mModel.host())
            host->commitEditing();
        const CCString source = mModel.step()->AsExecuteScript()->ScriptSource();
        if (!source.IsEmpty())
            mModel.setScriptEmbeddedStr(source);
    } catch (...) {
        LogCurrentException(CCString("_clearScriptSelectionAndFormatting"));
    }
}

void CScriptStepEditing::textDidChange()
{
    // Typing turns a linked step into an embedded one, and the mark makes the next run compile
    // first.
    mModel.SetValue(kScriptIsEmbedded, true);
    mModel.setNeedToCompileEmbedded(true);
}
