#pragma once

// The end of an editor's OK, which waits for the server's answer without
// blocking: `saving` (the editor's "isSaving") is cleared and told either way.

class CCError;
class CCString;
class CWindowController;

// The answer came: the window goes, or, refused, every edit stays and the
// server says why.
void FinishEditorSave(CWindowController& editor, bool& saving, const CCError* error, const CCString& refusal);

// Called in a catch block: the save could not be sent; every edit stays.
void FailEditorSave(CWindowController& editor, bool& saving, const CCString& refusal);
