#pragma once

// Whether an item view has an in-place editor open, asked of the view itself
// each time. A model reset, or rows removed under the editor, drop it without
// the delegate's closeEditor, and after a removal elsewhere the view's state()
// says NoState while the editor stays: a flag kept from signals, or state(),
// goes wrong on those roads.

#include <QModelIndex>
#include <QObject>

#include <functional>

class QAbstractItemView;
class QEvent;

// Whether the view holds an editor open on its current item now. Qt closes
// an editor when the current item moves, so an edit under way is there. A
// persistent editor or an index widget would count too (Qt tells them apart
// from an edit by no public call): a view that has them asks otherwise.
bool HasOpenItemEditor(const QAbstractItemView& view);
// The item whose editor is open: the current item, or its buddy when the
// model names one; invalid when none is open.
QModelIndex OpenItemEditorIndex(const QAbstractItemView& view);

// Tells `changed` each time HasOpenItemEditor(view) turns. It looks again
// after everything that may open or drop an editor, each time after the view
// itself has handled it: the delegate closing the editor, a model reset, rows
// or columns removed, a layout change, the current item moved; and, on the next
// turn of the loop, any widget coming into or leaving the viewport, so that
// an editor gone any other way is seen too. Make it once the view has its
// model and delegate. A view that opens an editor in edit() calls recheck()
// after it, so that the change is told at once.
class CItemEditorWatch : public QObject
{
public:
    CItemEditorWatch(QAbstractItemView& view, std::function<void(bool editing)> changed);

    // Looks now, and tells `changed` if the answer turned.
    void recheck();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView& mView;
    std::function<void(bool)> mChanged;
    bool mEditing = false;
    bool mRecheckPosted = false;
};
