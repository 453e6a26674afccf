#pragma once

// Opening an editor with tabs on an element: an element's open editor comes
// to the front on the asked tab; otherwise a new one opens (a new element's
// editor, ID 0, always). False when the editor could not be built (logged).

#include "foundation/CCError.h"
#include "foundation/CCString.h"
#include "ui/kit/WindowRegistry.h"

#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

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

// The keyboard order of an editor window in reading order: what lies above
// the tabs (a name field), the tab bar, each page's controls in the order
// they were made, then the window's buttons. Pieces of a page made later (a
// lazily built tab, an embedded editor) are put back in their place; run it
// after each such piece is made.
inline void OrderEditorKeyboard(QWidget* window, QTabWidget* tabs, std::initializer_list<QWidget*> buttons)
{
    if (!window || !tabs)
        return;
    std::vector<QWidget*> above;
    std::vector<std::vector<QWidget*>> pages(static_cast<std::size_t>(tabs->count()));
    const auto isButton = [&](QWidget* w) { return std::find(buttons.begin(), buttons.end(), w) != buttons.end(); };
    QWidget* w = window->nextInFocusChain();
    for (int guard = 0; w && w != window && guard < 1000000; ++guard, w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || isButton(w))
            continue;
        int page = -1;
        for (int i = 0; i < tabs->count() && page < 0; ++i)
            if (tabs->widget(i) && tabs->widget(i)->isAncestorOf(w))
                page = i;
        if (page >= 0)
            pages[static_cast<std::size_t>(page)].push_back(w);
        else
            above.push_back(w); // fields above the tabs, and the tab bar
    }
    std::vector<QWidget*> order = above;
    for (const std::vector<QWidget*>& page : pages)
        order.insert(order.end(), page.begin(), page.end());
    for (QWidget* button : buttons)
        if (button)
            order.push_back(button);
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}
