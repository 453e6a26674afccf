#pragma once

// Opening an editor with tabs on an element: an element's open editor comes
// to the front on the asked tab; otherwise a new one opens (a new element's
// editor, ID 0, always). False when the editor could not be built (logged).

#include "foundation/CCError.h"
#include "foundation/CCString.h"
#include "ui/kit/WindowRegistry.h"

#include <QString>

#include <cstdint>
#include <string>

template <class TEditor> bool OpenTabbedEditorFor(std::uint64_t elemId, const CCString& title, int tab)
{
    try {
        if (elemId != 0) {
            if (auto* open = FindAndShowWindowOf<TEditor>(TEditor::WindowName(), CCString(std::to_string(elemId)))) {
                open->setCurrentTabIdentifier(QString::number(tab));
                return true;
            }
        }
        auto* editor = new TEditor(elemId, title, tab);
        editor->SetSelfOwned();
        editor->showWindow();
        return true;
    } catch (...) {
        LogCurrentException(CCString("openDialogFor"));
        return false;
    }
}
