/*
 * Ends an editor's save: both paths clear the caller's flag and announce it before anything else,
 * and only an answer without an error releases the window.
 */
#include "ui/editors/EditorSave.h"

#include "foundation/CCError.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/WindowController.h"

void FinishEditorSave(CWindowController& editor, bool& saving, const CCError* error, const CCString& refusal)
{
    saving = false;
    editor.NotifyChanged("isSaving");
    if (!error) {
        editor.releaseAll();
        return;
    }
    RunErrorAlert(*error, refusal, editor.window(), [] {});
}

void FailEditorSave(CWindowController& editor, bool& saving, const CCString& refusal)
{
    // A failure before the flag was raised leaves nothing to announce.
    if (saving) {
        saving = false;
        editor.NotifyChanged("isSaving");
    }
    AlertCaughtError(CCString("okHit"), refusal, editor.window());
}
