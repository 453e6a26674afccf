/*
 * Shows the variables branch of the shared outline as a sortable tree with names and values, and
 * carries out the user's edits, drags and menu commands on it. Data flows from OutlineModel
 * through VarOutlineModel and VarOutlineSortProxy to VarOutlineView; the first two put the
 * ItemNode pointer into their indexes, so the view's indexes must be mapped back before a node is
 * read. Edits go the other way, to the node's setters or the outline, and the rows change when the
 * outline signals. VarTreeController ties these together and holds the dragged variables. Expanded
 * folders and hidden columns live in the user defaults.
 */
#include "ui/browser/VariablesOutline.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/elements/VariableElem.h"
#include "platform/StringBridge.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/VarElem.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/ItemEditorWatch.h"
#include "ui/kit/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

#include <algorithm>

namespace {

// Passed to the outline wherever it needs to know which branch is meant: baseFolder, findLeaf and
// addFolder.
constexpr int kVariableType = 4;
// Holds a list of folder IDs cut to 32-bit integers; the same cast must be used for writing and
// comparing.
const QString kExpansionKey = QStringLiteral("VarOutlineViewExpansion");
// The identifiers of the columns the user hid.
const QString kColumnsKey = QStringLiteral("NSTableView Columns VarListOutline");

// Not owned: nothing here deletes it, so whoever sets a viewer must take it back before the viewer
// dies.
IDependencyViewer* gDependencyViewer = nullptr;
// The open controllers, the latest last.
std::vector<VarTreeController*> gOpenTrees;

// Must be called from inside a catch block, because it logs the exception being handled at that
// moment.
void LogAction(const char* context)
{
    LogCurrentException(CCString(context));
}

} // namespace

IDependencyViewer::~IDependencyViewer() = default;

// Hands back the viewer it replaces so that a caller can put it back later. Null is accepted;
// ShowVariableDependencies then logs an error instead of opening a window.
IDependencyViewer* SetDependencyViewer(IDependencyViewer* viewer)
{
    IDependencyViewer* previous = gDependencyViewer;
    gDependencyViewer = viewer;
    return previous;
}

IDependencyViewer* GetDependencyViewer()
{
    return gDependencyViewer;
}

// The ID does the addressing and the name only follows as a Python comment, so the reference
// survives a rename. ID 12 with the plain name Lamp gives: orvane.variables[12] # "Lamp".
CCString VariablePythonReference(std::uint64_t elemId, const CCString& name)
{
    return CCString(
        "orvane.variables[" + std::to_string(elemId) + "] # \"" + QuoteForScript(name).GetStdString() + "\"");
}

// Addresses the variable by name alone, so unlike the Python reference a copied text no longer
// fits after a rename.
CCString VariableAppleScriptReference(const CCString& name)
{
    return CCString("variable named \"" + QuoteForScript(name).GetStdString() + "\"");
}

// Also used for folders. The new state is the opposite of what the model holds, and the model
// follows the server's broadcast, not this call. Exceptions end here because menu actions call
// this from Qt's event loop, which must not be unwound by one.
void ToggleVariableRemoteDisplay(VarElem& variable)
{
    try {
        variable.setRemoteDisplay(!variable.remoteDisplay());
    } catch (...) {
        LogAction("toggleRemoteDisplay");
    }
}

void ShowVariableDependencies(const VarElem& variable)
{
    try {
        if (IDependencyViewer* viewer = GetDependencyViewer())
            viewer->OpenWindowForItem(
                variable.elemId(), CCString(kVariableElemTypeStr), CCString(kVariableDependenciesRequest));
        else
            LogErrorF(
                "no dependency viewer for variable %llu", static_cast<unsigned long long>(variable.elemId()));
    } catch (...) {
        LogAction("showDependencies");
    }
}

namespace {
// The context is the name of the calling action, so a failure in this shared helper can still be
// told apart in the log.
void PutOnPasteboard(const CCString& text, const char* context)
{
    try {
        QApplication::clipboard()->setText(ToQString(text));
    } catch (...) {
        LogAction(context);
    }
}
} // namespace

void CopyVariableId(const VarElem& variable)
{
    PutOnPasteboard(CCString(std::to_string(variable.elemId())), "copyId");
}

void CopyVariablePythonReference(const VarElem& variable)
{
    PutOnPasteboard(VariablePythonReference(variable.elemId(), variable.name()), "copyPythonReference");
}

void CopyVariableAppleScriptReference(const VarElem& variable)
{
    PutOnPasteboard(VariableAppleScriptReference(variable.name()), "copyAppleScriptReference");
}

// Returns null for a null variable or after a failure, so callers must check. Each action captures
// the shared pointer, which keeps the variable alive while the menu is open even if the outline
// drops it meanwhile.
QMenu* MakeVariableMenu(const std::shared_ptr<VarElem>& variable, QWidget* parent)
{
    if (!variable)
        return nullptr;
    try {
        auto* menu = new QMenu(parent);
        // A read-only variable gets neither the remote display switch nor the separator below it.
        if (!variable->valueReadOnly()) {
            menu->addAction(variable->remoteDisplay() ? QStringLiteral("Disable Remote Display")
                                                      : QStringLiteral("Enable Remote Display"),
                [variable] { ToggleVariableRemoteDisplay(*variable); });
            menu->addSeparator();
        }
        menu->addAction(
            QStringLiteral("Show Dependencies"), [variable] { ShowVariableDependencies(*variable); });
        menu->addAction(QStringLiteral("Copy ID (%1)").arg(variable->elemId()),
            [variable] { CopyVariableId(*variable); });
        menu->addAction(
            QStringLiteral("Copy Python Reference"), [variable] { CopyVariablePythonReference(*variable); });
        menu->addAction(QStringLiteral("Copy AppleScript Reference"),
            [variable] { CopyVariableAppleScriptReference(*variable); });
        return menu;
    } catch (...) {
        LogAction("contextualMenu");
        return nullptr;
    }
}

// ---- VarOutlineModel ---------------------------------------------------------------------

VarOutlineModel::VarOutlineModel(OutlineModel& outline, QObject* parent)
    : QAbstractProxyModel(parent)
    , mOutline(outline)
{
    // The proxy's source and mOutline must be the same model: Qt's base class works with the
    // former, the lookups here with the latter.
    QAbstractProxyModel::setSourceModel(&outline);
    _Connect();
}

// Valid for indexes of this model and of the outline, as both keep the node in the internal
// pointer. An index of the sorted model has to go through mapToSource first, since its internal
// pointer is something else.
ItemNode* VarOutlineModel::nodeAt(const QModelIndex& index)
{
    return index.isValid() ? static_cast<ItemNode*>(index.internalPointer()) : nullptr;
}

// This node is the hidden root of the model: it has no row of its own and is represented by the
// invalid index.
ItemNode* VarOutlineModel::baseFolder() const
{
    return mOutline.baseFolder(kVariableType);
}

// Climbs the parents until it meets the base folder. The base folder itself does not count, and a
// node of another branch runs out of parents. Without a base folder nothing matches, so the answer
// is false.
bool VarOutlineModel::_IsVariablesNode(const ItemNode* node) const
{
    const ItemNode* base = baseFolder();
    if (!node || node == base)
        return false;
    for (const ItemNode* up = node->parent(); up; up = up->parent())
        if (up == base)
            return true;
    return false;
}

// The row is taken over from the outline unchanged, because this model neither filters nor
// reorders; sorting happens one layer up. Null, the base folder and nodes of other branches give
// an invalid index.
QModelIndex VarOutlineModel::indexForNode(const ItemNode* node, int column) const
{
    if (!_IsVariablesNode(node))
        return QModelIndex();
    const QModelIndex source = mOutline.indexForNode(node);
    if (!source.isValid())
        return QModelIndex();
    return createIndex(source.row(), column, const_cast<ItemNode*>(node));
}

// Name and value cells of a row lead to the same source index, since only the node counts. The
// invalid index, this model's root, leads to the base folder.
QModelIndex VarOutlineModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid())
        return mOutline.indexForNode(baseFolder());
    return mOutline.indexForNode(nodeAt(proxyIndex));
}

// Gives an invalid index both for the base folder, where it means the root, and for nodes outside
// the branch, where it means nothing. Where that difference matters, _ProxyParent is used instead.
QModelIndex VarOutlineModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return QModelIndex();
    auto* node = static_cast<ItemNode*>(sourceIndex.internalPointer());
    if (!_IsVariablesNode(node))
        return QModelIndex();
    return createIndex(sourceIndex.row(), kColName, node);
}

QModelIndex VarOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    // Following Qt's convention only the first column has children, so a parent in the value
    // column is refused. The upper limit of the row is left to the outline's own index call.
    if (row < 0 || column < 0 || column >= kColumnCount || parent.column() > 0)
        return QModelIndex();
    const QModelIndex source = mOutline.index(row, 0, mapToSource(parent));
    if (!source.isValid())
        return QModelIndex();
    return createIndex(row, column, source.internalPointer());
}

QModelIndex VarOutlineModel::parent(const QModelIndex& child) const
{
    const ItemNode* node = nodeAt(child);
    if (!node)
        return QModelIndex();
    // For a top-level row the parent is the base folder, which indexForNode refuses; the resulting
    // invalid index is just what Qt expects for the root.
    return indexForNode(node->parent());
}

int VarOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const QModelIndex source = mapToSource(parent);
    // An invalid source must not be passed on: to the outline it would mean its own root, and the
    // rows of other branches would be counted.
    return source.isValid() ? mOutline.rowCount(source) : 0;
}

int VarOutlineModel::columnCount(const QModelIndex&) const
{
    return kColumnCount;
}

// Answered from rowCount so that the two cannot disagree, also for value cells, which have no
// children.
bool VarOutlineModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QModelIndex VarOutlineModel::sibling(int row, int column, const QModelIndex& index) const
{
    return this->index(row, column, parent(index));
}

QVariant VarOutlineModel::data(const QModelIndex& index, int role) const
{
    ItemNode* node = nodeAt(index);
    if (!node)
        return QVariant();
    try {
        // The node role is answered for both columns, so a delegate can find the node from a value
        // cell too. All other roles of the value column are handled below and never reach the
        // outline.
        if (index.column() == kColName || role == OutlineModel::kNodeRole) {
            QVariant value = mOutline.data(mapToSource(index), role);
            // Remembers the name last handed out for this node. The dataChanged handler in
            // _Connect compares it with the present name to tell a rename from a mere change of
            // value.
            if (index.column() == kColName && (role == Qt::DisplayRole || role == Qt::EditRole))
                mNamesShown[node] = value.toString();
            return value;
        }
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::AccessibleTextRole:
            // The leaf test is needed besides the cast: a folder can be a VarElem as well, and its
            // value is a single space instead of an empty text.
            if (const auto* variable = dynamic_cast<const VarElem*>(node); variable && node->leaf())
                return ToQString(variable->value());
            return QString();
        default:
            return QVariant();
        }
    } catch (...) {
        LogAction("data");
        return QVariant();
    }
}

// These titles are also the identifiers under which hidden columns are stored, so changing one
// makes a stored choice for that column ineffective.
QVariant VarOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section == kColName ? QStringLiteral("Name") : QStringLiteral("Value");
}

Qt::ItemFlags VarOutlineModel::flags(const QModelIndex& index) const
{
    ItemNode* node = nodeAt(index);
    // The root accepts drops once a controller is set; this is what lets a variable be dragged out
    // of a folder to the top level.
    if (!node)
        return mDragController ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const auto* variable = dynamic_cast<const VarElem*>(node);
    // A node that is not a VarElem counts as not writable. setData relies on this for its
    // unchecked cast.
    const bool writable = node->leaf() && variable && !variable->valueReadOnly();
    // A folder can be renamed and dropped onto but not dragged, and its value cell stays
    // uneditable. A writable variable can be edited in both columns and dragged; a read-only one
    // can merely be selected.
    if (node->folder()) {
        if (index.column() == kColName)
            flags |= Qt::ItemIsEditable;
        flags |= Qt::ItemIsDropEnabled;
    }
    if (writable) {
        flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    }
    if (node->leaf())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

// True means the change was handed on, not that it is already visible: the cell follows when the
// outline reports the change. A refused or failed edit is logged and returns false.
bool VarOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    ItemNode* node = nodeAt(index);
    // Asking flags again keeps programmatic calls to the same rules as the view's editors.
    if (!node || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    try {
        const CCString text = FromQString(value.toString());
        if (index.column() == kColValue) {
            // The cast holds because flags makes a value cell editable only after a dynamic cast
            // to VarElem has succeeded. An unchanged value is passed on as well, whereas an
            // unchanged name is dropped below.
            static_cast<VarElem*>(node)->setValue(text);
            return true;
        }
        if (text == node->name())
            return false;
        // Folders are renamed through the outline and skip the variable name check that follows.
        if (node->folder()) {
            mOutline.renameFolder(*node, text);
            return true;
        }
        // A name the server would refuse is not sent.
        CVariableElem::ValidateName(text);
        node->setName(text);
        return true;
    } catch (...) {
        LogAction("setData");
        return false;
    }
}

QStringList VarOutlineModel::mimeTypes() const
{
    return { QString::fromLatin1(kVariableDragType) };
}

// Although const, this starts the controller's side of the drag: writeItems stores the variables
// there. A null result makes Qt give up the drag before it begins.
QMimeData* VarOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    if (!mDragController)
        return nullptr;
    std::vector<ItemNode*> nodes;
    // The view passes an index for each selected cell, so a selected row arrives once per column.
    // Taking the name column alone lists each node once.
    for (const QModelIndex& index : indexes)
        if (index.column() == kColName)
            nodes.push_back(nodeAt(index));
    if (!mDragController->writeItems(nodes))
        return nullptr;
    // Only announces the type: the variables stay with the controller.
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(kVariableDragType), QByteArray());
    return data;
}

// The format alone is not enough: the controller must be holding dragged variables, because the
// mime data carries none. The row and column are ignored, as the position within a folder comes
// from sorting.
bool VarOutlineModel::canDropMimeData(
    const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent) const
{
    if (!mDragController || mDragController->draggedVariables().empty() || !data
        || !data->hasFormat(QString::fromLatin1(kVariableDragType)))
        return false;
    ItemNode* target = parent.isValid() ? nodeAt(parent) : baseFolder();
    // Onto a folder, between a folder's rows or the top level's, or below them.
    return target && !target->leaf();
}

bool VarOutlineModel::dropMimeData(
    const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent)
{
    // Checked again because the drop may reach this model without a preceding query; it also
    // guarantees that mDragController is set for the call below.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    return mDragController->acceptDrop(parent.isValid() ? nodeAt(parent) : baseFolder());
}

// Needs three answers: no value for a place outside the branch, a value holding the invalid index
// for the base folder, and a normal index for a folder below it. A bare QModelIndex could not
// separate the first two.
std::optional<QModelIndex> VarOutlineModel::_ProxyParent(const QModelIndex& sourceParent) const
{
    if (!sourceParent.isValid())
        return std::nullopt;
    auto* node = static_cast<ItemNode*>(sourceParent.internalPointer());
    if (node == baseFolder())
        return QModelIndex();
    if (_IsVariablesNode(node))
        return createIndex(sourceParent.row(), kColName, node);
    return std::nullopt;
}

// Takes the answer of the latest begin off the stack. An end without a recorded begin counts as
// not forwarded, so no end call is made for it.
bool VarOutlineModel::_EndForwarded()
{
    if (mForwarding.empty())
        return false;
    const bool forwarded = mForwarding.back();
    mForwarding.pop_back();
    return forwarded;
}

void VarOutlineModel::_Connect()
{
    // Structural changes under "VARIABLES" are this model's own; every
    // begin remembers whether it was forwarded, so each end matches it.
    connect(&mOutline, &QAbstractItemModel::rowsAboutToBeInserted, this,
        [this](const QModelIndex& parent, int first, int last) {
            // The answer is recorded before the change and not worked out again afterwards, when
            // the parent may map differently. Calling an end function without its begin would
            // corrupt the state Qt keeps for the model.
            const auto mapped = _ProxyParent(parent);
            mForwarding.push_back(mapped.has_value());
            if (mapped)
                beginInsertRows(*mapped, first, last);
        });
    connect(&mOutline, &QAbstractItemModel::rowsInserted, this, [this] {
        if (_EndForwarded())
            endInsertRows();
    });
    connect(&mOutline, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex& parent, int first, int last) {
            // Has to happen before the removal, while the rows can still be looked up. A later
            // node at the same address would otherwise be compared with the name of a removed one.
            // For rows of other branches there is simply nothing to erase.
            for (int row = first; row <= last; ++row)
                mNamesShown.erase(
                    static_cast<const ItemNode*>(mOutline.index(row, 0, parent).internalPointer()));
            const auto mapped = _ProxyParent(parent);
            mForwarding.push_back(mapped.has_value());
            if (mapped)
                beginRemoveRows(*mapped, first, last);
        });
    connect(&mOutline, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (_EndForwarded())
            endRemoveRows();
    });
    connect(&mOutline, &QAbstractItemModel::rowsAboutToBeMoved, this,
        [this](const QModelIndex& from, int first, int last, const QModelIndex& to, int row) {
            const auto mappedFrom = _ProxyParent(from);
            const auto mappedTo = _ProxyParent(to);
            // A move is announced as one only if both its ends lie in the variables branch. The
            // rows need no conversion, because this model numbers them as the outline does.
            const bool forward = mappedFrom && mappedTo;
            mForwarding.push_back(forward);
            if (forward)
                beginMoveRows(*mappedFrom, first, last, *mappedTo, row);
        });
    connect(&mOutline, &QAbstractItemModel::rowsMoved, this, [this] {
        if (_EndForwarded())
            endMoveRows();
    });
    connect(&mOutline, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&mOutline, &QAbstractItemModel::modelReset, this, [this] {
        // Cleared before the reset ends, because views read the data anew at that point and fill
        // the map again; clearing afterwards would throw away fresh entries.
        mNamesShown.clear();
        endResetModel();
    });
    connect(&mOutline, &QAbstractItemModel::layoutAboutToBeChanged, this,
        [this] { emit layoutAboutToBeChanged(); });
    connect(&mOutline, &QAbstractItemModel::layoutChanged, this, [this] { emit layoutChanged(); });
    connect(&mOutline, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            // A change that starts or ends outside the branch, or at the base folder itself, has
            // no cell here and is dropped.
            const QModelIndex first = mapFromSource(topLeft);
            const QModelIndex last = mapFromSource(bottomRight);
            if (!first.isValid() || !last.isValid())
                return;
            // The name's cell shows the name only.
            bool nameChanged = first != last;
            // For a single row the signal is narrowed to the value cell when the name is as last
            // shown. If Lamp goes from 1 to 2, only the value cell is reported; if it becomes Lamp
            // 2, both cells are. A name never shown, or a range of rows, counts as changed.
            if (!nameChanged) {
                const auto shown = mNamesShown.find(nodeAt(first));
                nameChanged = shown == mNamesShown.end() || shown->second != ToQString(nodeAt(first)->name());
            }
            emit dataChanged(
                nameChanged ? first : first.siblingAtColumn(kColValue), last.siblingAtColumn(kColValue));
        });
}

// ---- sorting and the name editor ------------------------------------------------------------

VarOutlineSortProxy::VarOutlineSortProxy(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // Only matters when lessThan falls back to Qt's comparison; the usual path states its own case
    // rule.
    setSortCaseSensitivity(Qt::CaseInsensitive);
    // Puts a renamed or newly added row in its place without another call to sort.
    setDynamicSortFilter(true);
}

// Qt passes indexes of the source model here, so nodeAt can read them directly. The column is not
// considered: both columns order by name.
bool VarOutlineSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const ItemNode* a = VarOutlineModel::nodeAt(left);
    const ItemNode* b = VarOutlineModel::nodeAt(right);
    if (!a || !b)
        return QSortFilterProxyModel::lessThan(left, right);
    const int order = ToQString(a->name()).compare(ToQString(b->name()), Qt::CaseInsensitive);
    if (order != 0)
        return order < 0;
    // Equal names need a fixed order, or rows could swap places between sorts. With lamp as ID 7
    // and Lamp as ID 3 the names compare as equal, so ID 3 comes first.
    return a->elemId() < b->elemId();
}

// Collects the characters of the present name that the base formatter refuses, each as often as it
// occurs. Without this allowance a variable that already has such a name could not be edited at
// all.
VarNameFormatter::VarNameFormatter(const QString& heldName, QObject* parent)
    : AlphaNumFormatter(parent)
{
    QString unused;
    for (const QChar c : heldName)
        if (!AlphaNumFormatter::isPartialStringValid(QString(c), unused))
            mHeld.append(c);
}

// Each held character covers one occurrence in the text, and whatever is left goes to the base
// formatter. Suppose that one refuses a hyphen and the name is a-b-c: two hyphens are held, so
// a-b-c passes, while a third hyphen lands among the others and is refused.
bool VarNameFormatter::isPartialStringValid(const QString& text, QString& error) const
{
    QString held = mHeld;
    QString others;
    for (const QChar c : text) {
        const qsizetype at = held.indexOf(c);
        if (at >= 0)
            held.remove(at, 1);
        else
            others.append(c);
    }
    return AlphaNumFormatter::isPartialStringValid(others, error);
}

QWidget* VarNameDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The view's index is the sorted model's: the node comes by its role.
    const auto* node = static_cast<const ItemNode*>(index.data(OutlineModel::kNodeRole).value<void*>());
    // Only a variable's name gets the validator; values and folder names are typed freely. The
    // field is the validator's parent and deletes it.
    if (auto* field = qobject_cast<QLineEdit*>(editor);
        field && node && node->leaf() && index.column() == VarOutlineModel::kColName)
        field->setValidator(new VarNameFormatter(ToQString(node->name()), field));
    return editor;
}

void VarNameDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The view calls this again whenever the cell's data changes while the editor is open. Text
    // the user has begun to change must not be overwritten, and setting an identical text would
    // still move the cursor and lose the selection.
    if (auto* field = qobject_cast<QLineEdit*>(editor);
        field && (field->isModified() || field->text() == index.data(Qt::EditRole).toString()))
        return;
    QStyledItemDelegate::setEditorData(editor, index);
}

// ---- the view ----------------------------------------------------------------------------

VarOutlineView::VarOutlineView(VarTreeController& controller, QWidget* parent)
    : QTreeView(parent)
    , mController(controller)
{
    setObjectName(QStringLiteral("varOutlineView"));
    setAccessibleName(QStringLiteral("Variables"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setUniformRowHeights(true);
    setSortingEnabled(true);
    sortByColumn(VarOutlineModel::kColName, Qt::AscendingOrder);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // A view does not take ownership of its delegate, so the delegate is given the view as its
    // parent.
    setItemDelegate(new VarNameDelegate(this));
    header()->setStretchLastSection(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

// The controller builds its menu from the selection, so the clicked row has to be selected first.
// This reduces a multiple selection to that row; a click on empty space clears the selection and
// gives no menu.
QMenu* VarOutlineView::menuForEvent(const QPoint& position)
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        clearSelection();
        return nullptr;
    }
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return mController.contextualMenu(this);
}

void VarOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForEvent(event->pos());
    if (!menu)
        return;
    // The menu is a child of the view, so without this each right-click would leave another one
    // behind until the view is destroyed. It cannot be deleted here, because popup returns while
    // the menu is still open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Double-click, edit key and the controller's editItem all pass through this overload, which makes
// it the one place to learn that an editor has opened.
bool VarOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool started = QTreeView::edit(index, trigger, event);
    if (started)
        mController.editingBegan();
    return started;
}

void VarOutlineView::startDrag(Qt::DropActions supportedActions)
{
    // Blocks until the drop is done or cancelled. Only after that may dragEnded clear the
    // controller's variables, since acceptDrop reads them during the call.
    QTreeView::startDrag(supportedActions & Qt::MoveAction);
    mController.dragEnded();
}

// Only drags that started in this view are accepted. Another tree's drag announces the same type,
// but its variables are held by that tree's controller, so a drop here would find none.
void VarOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() == this)
        QTreeView::dragEnterEvent(event);
    else
        event->ignore();
}

void VarOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() == this)
        QTreeView::dragMoveEvent(event);
    else
        event->ignore();
}

void VarOutlineView::dropEvent(QDropEvent* event)
{
    if (event->source() == this)
        QTreeView::dropEvent(event);
    else
        event->ignore();
}

// Looks at top-level rows only and never collapses anything. Each expand call comes back through
// itemDidExpand, which finds the ID already stored and writes nothing.
void VarOutlineView::restoreExpansion()
{
    const QList<int> expanded = VarTreeController::expandedFolderIds();
    auto* sorted = qobject_cast<QSortFilterProxyModel*>(model());
    if (expanded.isEmpty() || !sorted)
        return;
    for (int row = 0; row < sorted->rowCount(); ++row) {
        const QModelIndex index = sorted->index(row, 0);
        const ItemNode* node = VarOutlineModel::nodeAt(sorted->mapToSource(index));
        // The ID is cut to 32 bits just as when it was stored, so large ones still match:
        // 3000000000 becomes -1294967296 on both sides.
        if (node && node->folder() && expanded.contains(static_cast<std::int32_t>(node->elemId())))
            expand(index);
    }
}

// ---- the controller ----------------------------------------------------------------------

VarTreeController::VarTreeController(OutlineModel& outline, QObject* parent)
    : QObject(parent)
    , mOutline(outline)
    , mModel(new VarOutlineModel(outline, this))
    , mSorted(new VarOutlineSortProxy(this))
{
    mModel->setDragController(this);
    mSorted->setSourceModel(mModel);
    mSorted->sort(VarOutlineModel::kColName, Qt::AscendingOrder);
    // The outline asks for a selection or a name editor through these signals, and each open
    // controller responds with its own view.
    connect(&outline, &OutlineModel::selectVariable, this, [this](ItemNode* node) { selectItem(node); });
    connect(&outline, &OutlineModel::editVariable, this, [this](ItemNode* node) { editItem(node); });
    gOpenTrees.push_back(this);
}

VarTreeController::~VarTreeController()
{
    // Taken off the list first, so that current() cannot hand out a controller that is being
    // destroyed.
    gOpenTrees.erase(std::remove(gOpenTrees.begin(), gOpenTrees.end(), this), gOpenTrees.end());
    // The view may outlive this controller; its watch must not call back.
    delete mEditorWatch.data();
    // A view that was put into a window belongs to its parent and is left alone; one without a
    // parent has no other owner.
    if (mView && !mView->parent())
        DeleteOnceDelivered(mView.data());
}

// The most recently created controller that still exists, or null when there is none. Being used
// last does not move a controller up.
VarTreeController* VarTreeController::current()
{
    return gOpenTrees.empty() ? nullptr : gOpenTrees.back();
}

// Built on the first call; later calls return the same view and ignore the parent passed in.
VarOutlineView* VarTreeController::view(QWidget* parent)
{
    if (mView)
        return mView;
    mView = new VarOutlineView(*this, parent);
    // Must come before the connections below. Setting a model gives the view a new selection
    // model, so an earlier connection would hang on the old one, and the view's own reset handling
    // has to run before the expansion is restored.
    mView->setModel(mSorted);
    mView->header()->resizeSection(VarOutlineModel::kColName, 200);
    // The view reports indexes of the sorted model, which have to be mapped back once before
    // nodeAt can read them.
    connect(mView, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (const ItemNode* node = VarOutlineModel::nodeAt(mSorted->mapToSource(index)))
            itemDidExpand(*node);
    });
    connect(mView, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (const ItemNode* node = VarOutlineModel::nodeAt(mSorted->mapToSource(index)))
            itemDidCollapse(*node);
    });
    // A reload, or a folder that comes back, opens as it was left.
    connect(mSorted, &QAbstractItemModel::modelReset, mView, [this] { mView->restoreExpansion(); });
    // Folders that can be restored are top-level rows, so an insertion inside a folder needs no
    // work.
    connect(mSorted, &QAbstractItemModel::rowsInserted, mView, [this](const QModelIndex& parent) {
        if (!parent.isValid())
            mView->restoreExpansion();
    });
    mView->restoreExpansion();
    _BuildHeaderMenu();
    connect(mView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { _SelectionChanged(); });
    // A reload or a removal empties the selection without a word, and a
    // selected variable may turn read-only.
    connect(mSorted, &QAbstractItemModel::modelReset, this, [this] { _SelectionChanged(); });
    connect(mSorted, &QAbstractItemModel::rowsRemoved, this, [this] { _SelectionChanged(); });
    connect(mSorted, &QAbstractItemModel::layoutChanged, this, [this] { _SelectionChanged(); });
    connect(mSorted, &QAbstractItemModel::dataChanged, this, [this] { _SelectionChanged(); });
    // The flag from the watch is ignored because _UpdateButtons asks the view itself whether an
    // editor is open.
    mEditorWatch = new CItemEditorWatch(*mView, [this](bool) { _UpdateButtons(); });
    _UpdateButtons();
    return mView;
}

void VarTreeController::_SelectionChanged()
{
    // Done before the signal, so that listeners find the buttons already in their new state.
    _UpdateButtons();
    emit selectionDidChange();
}

void VarTreeController::_BuildHeaderMenu()
{
    mHeaderMenu = new QMenu(mView);
    mHeaderMenu->setObjectName(QStringLiteral("treeHeaderMenu"));
    const QStringList hidden = CUserDefaults::Standard().Value(kColumnsKey).toStringList();
    for (int column = 0; column < VarOutlineModel::kColumnCount; ++column) {
        const QString identifier = mModel->headerData(column, Qt::Horizontal).toString();
        QAction* item = mHeaderMenu->addAction(identifier);
        item->setData(identifier);
        item->setCheckable(true);
        // The name column holds the tree: it always shows.
        const bool hide = column != VarOutlineModel::kColName && hidden.contains(identifier);
        mView->setColumnHidden(column, hide);
        item->setChecked(!hide);
        item->setEnabled(column != VarOutlineModel::kColName);
        // Connected to triggered, which reports the user's choice only. The setChecked call in
        // adjustMenus does not raise it, so there is no loop.
        connect(item, &QAction::triggered, this, [this, item] { adjustMenus(item); });
    }
    QHeaderView* header = mView->header();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, mHeaderMenu,
        [this, header](const QPoint& position) { mHeaderMenu->popup(header->mapToGlobal(position)); });
}

// Goes by the column's real state and not by the check mark, which Qt has already flipped by now.
// With Value visible, a click finds it not hidden, hides it, clears the mark and stores a list
// holding Value. All columns are visited because the stored list is rewritten as a whole.
void VarTreeController::adjustMenus(QAction* item)
{
    if (!item || !mView)
        return;
    QStringList hidden;
    for (int column = 0; column < VarOutlineModel::kColumnCount; ++column) {
        const QString identifier = mModel->headerData(column, Qt::Horizontal).toString();
        if (identifier == item->data().toString() && column != VarOutlineModel::kColName) {
            const bool show = mView->isColumnHidden(column);
            mView->setColumnHidden(column, !show);
            item->setChecked(show);
        }
        if (mView->isColumnHidden(column))
            hidden << identifier;
    }
    CUserDefaults::Standard().SetValue(kColumnsKey, hidden);
}

// Any of the buttons may be null; _UpdateButtons tests each before using it.
void VarTreeController::setButtons(
    QPushButton* newFolder, QPushButton* deleteFolder, QPushButton* newVariable)
{
    mNewFolderButton = newFolder;
    mDeleteFolderButton = deleteFolder;
    mNewVariableButton = newVariable;
    _UpdateButtons();
}

void VarTreeController::_UpdateButtons()
{
    // While a name is edited the content is held still: nothing is added or removed.
    const bool editing = !shouldEdit();
    if (mNewFolderButton)
        mNewFolderButton->setEnabled(!editing);
    if (mNewVariableButton)
        mNewVariableButton->setEnabled(!editing);
    if (mDeleteFolderButton) {
        bool folderSelected = false;
        // One folder in the selection is enough, even among variables, because deleteFolder picks
        // out the folders by itself.
        if (!editing)
            for (const auto& node : selectedNodes())
                folderSelected = folderSelected || node->folder();
        mDeleteFolderButton->setEnabled(folderSelected);
    }
}

// Goes from the raw pointers in the indexes to the outline's shared ones. A node the outline no
// longer finds is left out, so the result can be shorter than the visible selection.
ItemNode::TNodeArray VarTreeController::selectedNodes() const
{
    ItemNode::TNodeArray nodes;
    if (!mView || !mView->selectionModel())
        return nodes;
    for (const QModelIndex& index : mView->selectionModel()->selectedRows(VarOutlineModel::kColName)) {
        ItemNode* node = VarOutlineModel::nodeAt(mSorted->mapToSource(index));
        if (!node)
            continue;
        // The shared node, so it outlives a reload under the caller.
        if (node->leaf()) {
            if (auto leaf = mOutline.findLeaf(kVariableType, node->elemId()))
                nodes.push_back(leaf);
            continue;
        }
        // Searches the direct children of the base folder only, so a folder nested deeper would
        // not be returned.
        for (const auto& folder : mModel->baseFolder()->childFolders())
            if (folder.get() == node)
                nodes.push_back(folder);
    }
    return nodes;
}

// The array holding the shared pointer ends with this call, so the result stays valid only while
// the outline keeps the node. Use _firstSelectedNode to keep it longer.
ItemNode* VarTreeController::firstSelectedNode() const
{
    const ItemNode::TNodeArray nodes = selectedNodes();
    return nodes.empty() ? nullptr : nodes.front().get();
}

// One selected folder gives that folder and one selected variable the folder it lies in. With
// nothing or several nodes selected it is the base folder, the top level.
ItemNode* VarTreeController::selectedFolder() const
{
    const ItemNode::TNodeArray nodes = selectedNodes();
    if (nodes.size() == 1) {
        ItemNode* node = nodes.front().get();
        if (!node->leaf())
            return node;
        if (node->parent())
            return node->parent();
    }
    return mModel->baseFolder();
}

// 0 means no folder: there is either no node at all or one whose folder() is false.
std::uint64_t VarTreeController::selectedFolderId() const
{
    const ItemNode* folder = selectedFolder();
    return folder && folder->folder() ? folder->elemId() : 0;
}

// Passes through both models, so the result is an index the view understands. It is invalid for
// null and for nodes outside the variables branch.
QModelIndex VarTreeController::indexPathToVariable(const ItemNode* node) const
{
    return mSorted->mapFromSource(mModel->indexForNode(node));
}

// Replaces the whole selection, so an empty list clears it. Nodes without a row are skipped, and
// without a view nothing happens.
void VarTreeController::setSelectedNodes(const std::vector<ItemNode*>& nodes)
{
    if (!mView)
        return;
    QItemSelection selection;
    for (const ItemNode* node : nodes) {
        const QModelIndex index = indexPathToVariable(node);
        if (index.isValid())
            selection.select(index, index.siblingAtColumn(VarOutlineModel::kColValue));
    }
    QItemSelectionModel* model = mView->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!selection.isEmpty()) {
        const QModelIndex first = selection.indexes().front();
        if (first.parent().isValid())
            mView->expand(first.parent());
        // NoUpdate moves the current row without touching the selection just made; the default
        // behaviour would reduce several selected rows to one.
        model->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        mView->scrollTo(first);
    }
}

// Ignored while an editor is open, so a request from the outline cannot pull the user out of a
// name being typed. Null clears the selection.
void VarTreeController::selectItem(ItemNode* node)
{
    if (!shouldEdit())
        return;
    if (!node) {
        setSelectedNodes({});
        return;
    }
    setSelectedNodes({ node });
}

void VarTreeController::editItem(ItemNode* node)
{
    if (!shouldEdit() || !node)
        return;
    // Selecting first also expands the folder and scrolls to the row, so the editor opens where it
    // can be seen.
    selectItem(node);
    const QModelIndex index = indexPathToVariable(node);
    if (mView && index.isValid())
        mView->edit(index);
}

// True when no editor is open; before a view exists there can be none.
bool VarTreeController::shouldEdit() const
{
    // Asked of the view: a reset or a removal drops the editor without closing it.
    return !mView || !HasOpenItemEditor(*mView);
}

void VarTreeController::editingBegan()
{
    if (mEditorWatch)
        mEditorWatch->recheck();
}

void VarTreeController::addFolder()
{
    try {
        mOutline.addFolder(kVariableType);
    } catch (...) {
        LogAction("addFolder");
    }
}

void VarTreeController::deleteFolder()
{
    try {
        ItemNode::TNodeArray folders;
        // Counted over all selected folders, so one question covers them together and a single
        // non-empty folder is enough to ask it. If none holds a variable they go at once.
        std::size_t children = 0;
        for (const auto& node : selectedNodes())
            if (node->folder()) {
                folders.push_back(node);
                children += node->childLeafs().size();
            }
        if (folders.empty())
            return;
        if (children == 0) {
            for (const auto& folder : folders)
                mOutline.deleteFolder(*folder, true);
            return;
        }
        // The answer may come long after this call returns. The guarded pointer covers a
        // controller that has gone by then, and the copied array keeps the folder nodes alive.
        QPointer<VarTreeController> self(this);
        GetAlertService().BeginAlertSheet(
            NonEmptyVariableFolderQuestion(), mView ? mView->window() : nullptr, [self, folders](int answer) {
                if (self)
                    self->alertDidEnd(1000 + answer, folders);
            });
    } catch (...) {
        LogAction("deleteFolder");
    }
}

SAlert NonEmptyVariableFolderQuestion()
{
    SAlert alert;
    alert.message = CCString("The folder is not empty. Would you like to move the variables in the "
                             "folder up to the main list?");
    alert.information = CCString("This action is NOT undoable.");
    // The order is fixed by alertDidEnd, which receives 1000 plus the button's position: 1000
    // moves the items, 1001 deletes them and 1002, Cancel, changes nothing.
    alert.buttons = { CCString("Move Items"), CCString("Delete Items"), CCString(kCancelButtonTitle) };
    alert.irreversible = true;
    return alert;
}

// Any code other than the two known ones leaves everything as it is. Deleted folders also leave
// the stored expansion list, so no ID of a folder that is gone stays behind.
void VarTreeController::alertDidEnd(int returnCode, const ItemNode::TNodeArray& folders)
{
    try {
        if (returnCode != 1000 && returnCode != 1001)
            return;
        QList<int> expanded = expandedFolderIds();
        for (const auto& folder : folders) {
            mOutline.deleteFolder(*folder, returnCode == 1000);
            // The node can still be read after the deletion because the array shares its
            // ownership.
            expanded.removeAll(static_cast<std::int32_t>(folder->elemId()));
        }
        QVariantList stored;
        for (int id : expanded)
            stored.push_back(id);
        CUserDefaults::Standard().SetValue(kExpansionKey, stored);
    } catch (...) {
        LogAction("alertDidEnd");
    }
}

// Null when nothing is selected or the first node is no VarElem. A folder node may be returned
// too, which contextualMenu depends on.
std::shared_ptr<VarElem> VarTreeController::_firstSelectedNode() const
{
    const ItemNode::TNodeArray nodes = selectedNodes();
    return nodes.empty() ? nullptr : std::dynamic_pointer_cast<VarElem>(nodes.front());
}

// Acts on the first selected node only; further selected ones are left alone. The commands below
// choose their target the same way.
void VarTreeController::toggleRemoteDisplay()
{
    if (auto variable = _firstSelectedNode())
        ToggleVariableRemoteDisplay(*variable);
}

void VarTreeController::showDependencies()
{
    if (auto variable = _firstSelectedNode())
        ShowVariableDependencies(*variable);
}

void VarTreeController::copyId()
{
    if (auto variable = _firstSelectedNode())
        CopyVariableId(*variable);
}

void VarTreeController::copyPythonReference()
{
    if (auto variable = _firstSelectedNode())
        CopyVariablePythonReference(*variable);
}

void VarTreeController::copyAppleScriptReference()
{
    if (auto variable = _firstSelectedNode())
        CopyVariableAppleScriptReference(*variable);
}

QMenu* VarTreeController::contextualMenu(QWidget* parent)
{
    const std::shared_ptr<VarElem> node = _firstSelectedNode();
    // With nothing selected the null node goes on to MakeVariableMenu, which returns null, and the
    // view then shows no menu.
    if (!node || !node->isFolder())
        return MakeVariableMenu(node, parent);
    // A folder is no variable: it has no dependencies and no script references.
    try {
        auto* menu = new QMenu(parent);
        menu->addAction(node->remoteDisplay() ? QStringLiteral("Disable Remote Display")
                                              : QStringLiteral("Enable Remote Display"),
            [node] { ToggleVariableRemoteDisplay(*node); });
        menu->addSeparator();
        QPointer<VarTreeController> self(this);
        menu->addAction(QStringLiteral("Rename Folder"), [self] {
            if (!self)
                return;
            // Looked up when the command is chosen, not when the menu is built, since the
            // selection may have changed or the folder gone in between. Only the remote display
            // action keeps the node from the start.
            ItemNode* folder = self->firstSelectedNode();
            if (folder && folder->folder())
                self->editItem(folder);
        });
        menu->addAction(QStringLiteral("Delete Folder"), [self] {
            if (self)
                self->deleteFolder();
        });
        return menu;
    } catch (...) {
        LogAction("contextualMenu");
        return nullptr;
    }
}

// Fills the list that canDropMimeData and acceptDrop read later. False means nothing is left to
// move, and mimeData then cancels the drag. Folders are skipped silently, read-only variables with
// a log entry.
bool VarTreeController::writeItems(const std::vector<ItemNode*>& nodes)
{
    // Cleared first, so that variables of an earlier drag cannot be moved along with the new ones.
    mDraggedVariables.clear();
    for (ItemNode* node : nodes) {
        if (!node || !node->leaf())
            continue;
        const auto* variable = dynamic_cast<const VarElem*>(node);
        if (variable && variable->valueReadOnly()) {
            LogErrorF(
                "The read-only variable %s can't be moved to a folder", node->name().GetStdString().c_str());
            continue;
        }
        // Kept as a shared pointer, so the variable stays valid even if the outline reloads while
        // the mouse is still dragging.
        if (auto leaf = mOutline.findLeaf(kVariableType, node->elemId()))
            mDraggedVariables.push_back(leaf);
    }
    return !mDraggedVariables.empty();
}

void VarTreeController::dragEnded()
{
    mDraggedVariables.clear();
}

QMenu* VarTreeController::treeHeaderMenu() const
{
    return mHeaderMenu;
}

// The base folder is a valid destination and means the top level. If a move throws, those before
// it stand, the rest are not tried and the drop reports failure. The list is not cleared here;
// startDrag does that through dragEnded.
bool VarTreeController::acceptDrop(ItemNode* destination)
{
    try {
        if (!destination || destination->leaf())
            return false;
        for (const auto& variable : mDraggedVariables)
            mOutline.moveNode(*variable, *destination);
        return true;
    } catch (...) {
        LogAction("acceptDrop");
        return false;
    }
}

// Read from the defaults on every call and kept nowhere else, so all open trees share one list. A
// missing entry gives an empty list.
QList<int> VarTreeController::expandedFolderIds()
{
    QList<int> ids;
    for (const QVariant& value : CUserDefaults::Standard().Value(kExpansionKey).toList())
        ids.push_back(value.toInt());
    return ids;
}

void VarTreeController::itemDidExpand(const ItemNode& node)
{
    QList<int> ids = expandedFolderIds();
    const auto id = static_cast<std::int32_t>(node.elemId());
    // Avoids duplicates and spares a write for each folder that restoreExpansion opens.
    if (ids.contains(id))
        return;
    ids.push_back(id);
    QVariantList stored;
    for (int each : ids)
        stored.push_back(each);
    CUserDefaults::Standard().SetValue(kExpansionKey, stored);
}

// Reads the list afresh before writing, so folders expanded meanwhile in another tree are kept.
// Collapsing a folder that is not listed writes the same list back.
void VarTreeController::itemDidCollapse(const ItemNode& node)
{
    QList<int> ids = expandedFolderIds();
    ids.removeAll(static_cast<std::int32_t>(node.elemId()));
    QVariantList stored;
    for (int each : ids)
        stored.push_back(each);
    CUserDefaults::Standard().SetValue(kExpansionKey, stored);
}
