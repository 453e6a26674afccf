#include "ui/kit/ItemEditorWatch.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>

bool HasOpenItemEditor(const QAbstractItemView& view)
{
    return OpenItemEditorIndex(view).isValid();
}

QModelIndex OpenItemEditorIndex(const QAbstractItemView& view)
{
    // Qt keeps an editor on the current item only: moving the current item
    // closes it. It stands on the item's buddy when the model names one.
    const QAbstractItemModel* model = view.model();
    const QModelIndex current = view.currentIndex();
    if (!model || !current.isValid())
        return QModelIndex();
    if (view.indexWidget(current))
        return current;
    const QModelIndex buddy = model->buddy(current);
    return view.indexWidget(buddy) ? buddy : QModelIndex();
}

CItemEditorWatch::CItemEditorWatch(QAbstractItemView& view, std::function<void(bool editing)> changed)
    : QObject(&view)
    , mView(view)
    , mChanged(std::move(changed))
    , mEditing(HasOpenItemEditor(view))
{
    // Connected after the view's own slots, so these run once it has dropped
    // or closed the editor.
    const auto recheckNow = [this] { recheck(); };
    if (QAbstractItemDelegate* delegate = view.itemDelegate())
        connect(delegate, &QAbstractItemDelegate::closeEditor, this, recheckNow);
    if (QAbstractItemModel* model = view.model()) {
        connect(model, &QAbstractItemModel::modelReset, this, recheckNow);
        connect(model, &QAbstractItemModel::rowsRemoved, this, recheckNow);
        connect(model, &QAbstractItemModel::columnsRemoved, this, recheckNow);
        connect(model, &QAbstractItemModel::layoutChanged, this, recheckNow);
    }
    if (QItemSelectionModel* selection = view.selectionModel())
        connect(selection, &QItemSelectionModel::currentChanged, this, recheckNow);
    view.viewport()->installEventFilter(this);
}

void CItemEditorWatch::recheck()
{
    const bool editing = HasOpenItemEditor(mView);
    if (editing == mEditing)
        return;
    mEditing = editing;
    if (mChanged)
        mChanged(editing);
}

bool CItemEditorWatch::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport's: an editor widget is added before the view holds it, and
    // a dropped one is deleted on a later turn. Look once the loop is free.
    const QEvent::Type type = event->type();
    if (!mRecheckPosted && (type == QEvent::ChildAdded || type == QEvent::ChildRemoved)) {
        mRecheckPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                mRecheckPosted = false;
                recheck();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
