/*
 * Shows the outline's base folders and folders in a tree, runs the folder commands and takes drops
 * of elements onto folders. The filter hides leaves and surplus roots from the view, and the view
 * passes menu, key, edit and drag events to the controller, which turns them into requests to the
 * outline. The selection is the shared state: the menu, the pane shown and the folder commands all
 * start from the first selected node. Dragged elements travel as names in XML and are looked up
 * again at the drop. Exceptions in the controller's actions are caught there and logged or shown.
 */
#include "ui/browser/MainOutlineController.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "platform/StringBridge.h"
#include "ui/browser/ImageTextCell.h"
#include "ui/browser/OutlineModel.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ItemEditorWatch.h"
#include "ui/kit/Menus.h"
#include "ui/kit/SmallControls.h"
#include "ui/kit/UserDefaults.h"
#include "ui/kit/WindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <set>

namespace {

// The stored value is a list of node names, not IDs, so rows with the same name share one entry.
const char kExpansionKey[] = "MainOutlineViewExpansion";

// What one pane needs to know about its element type. A row's position in the table is its pane
// index, so reordering the rows renumbers the panes.
struct STypeRow
{
    int elemType;
    bool remoteDisplay;
    const char* dragType;
};
// In pane order.
const STypeRow kTypeRows[kMainOutlinePaneCount] = {
    { 1, true, "com.halvernsystems.Orvane.DeviceDragType" },
    { 3, false, "com.halvernsystems.Orvane.TriggerDragType" },
    { 2, false, "com.halvernsystems.Orvane.TimeDateDragType" },
    { 0, true, "com.halvernsystems.Orvane.ActionGroupDragType" },
    { 5, true, "com.halvernsystems.Orvane.ControlPageDragType" },
};

// Null for a type that has no pane, such as 4; callers turn that into an empty drag type or a
// refusal.
const STypeRow* _RowForType(int elemType)
{
    for (const STypeRow& row : kTypeRows)
        if (row.elemType == elemType)
            return &row;
    return nullptr;
}

// Our own artwork when the built-in image is missing: a plain folder.
QPixmap _FolderImage(bool enabled)
{
    const QString name
        = enabled ? QStringLiteral("OVPNG_TreeFolder") : QStringLiteral("OVPNG_TreeFolderDisabled");
    QPixmap image = LoadNamedImage(name);
    if (!image.isNull())
        return image;
    // One picture for each state, drawn at the first request and kept. Being local statics, the
    // pixmaps are not created before the function first runs, which matters because a QPixmap
    // needs the application object.
    static QPixmap drawn[2];
    QPixmap& cached = drawn[enabled ? 1 : 0];
    if (cached.isNull()) {
        cached = QPixmap(16, 16);
        cached.fill(Qt::transparent);
        QPainter painter(&cached);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill = enabled ? QColor(110, 160, 220) : QColor(175, 175, 180);
        painter.setPen(fill.darker(140));
        painter.setBrush(fill.darker(115));
        painter.drawRoundedRect(QRectF(1.5, 2.5, 6, 3), 1, 1);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
    }
    return cached;
}

// Called from catch blocks, where the exception being handled is still current. As it is noexcept,
// anything thrown out of here would end the program.
void _LogAction(const char* context) noexcept
{
    LogCurrentException(CCString(context));
}

// What the user asked for failed: logged, and a refusal or failed request shown.
void _ReportAction(const char* context) noexcept
{
    AlertCaughtError(CCString(context));
}

} // namespace

// ---- element types, panes and drag types ---------------------------------------------------

int PaneIndexForElemType(int elemType)
{
    // Type 3 gives pane 1 and type 0 gives pane 3; type 4 is in no row and gives -1.
    for (int i = 0; i < kMainOutlinePaneCount; ++i)
        if (kTypeRows[i].elemType == elemType)
            return i;
    return -1;
}

// The range is checked on the full 64-bit value before it is used as an index. Failure is -1
// rather than 0, because 0 is itself an element type.
int ElemTypeForPaneIndex(std::int64_t paneIndex)
{
    return paneIndex >= 0 && paneIndex < kMainOutlinePaneCount ? kTypeRows[paneIndex].elemType : -1;
}

QString DragTypeForElemType(int elemType)
{
    const STypeRow* row = _RowForType(elemType);
    return row ? QString::fromLatin1(row->dragType) : QString();
}

bool RemoteDisplayAllowedForType(int elemType)
{
    const STypeRow* row = _RowForType(elemType);
    return row && row->remoteDisplay;
}

// Writes a dictionary named Data with one entry, ItemArray, that holds the names as a vector.
// DecodeElementDrag looks for exactly this shape, so the two must change together.
QByteArray EncodeElementDrag(const std::vector<CCString>& names)
{
    CXmlContainer items(kXmlVector, CCString("ItemArray"));
    for (const CCString& name : names)
        items.GetVector().Append(name);
    CXmlDict dict(CCString("Data"));
    dict[CCString("ItemArray")] = items;
    const CCString text = CXmlWriter::ToText(CXmlContainer(dict, CCString("Data")));
    // The byte array takes its own copy of the characters, so it stays valid after text is
    // destroyed.
    return QByteArray(text.GetCString(), static_cast<int>(text.GetLength()));
}

// Data of another shape gives an empty list, and vector items that are not strings are skipped.
// Does not throw on unreadable data: the error is logged.
std::vector<CCString> DecodeElementDrag(const QByteArray& data)
{
    std::vector<CCString> names;
    try {
        const CXmlContainer root
            = CXmlReader::ReadContainer(data.constData(), static_cast<std::size_t>(data.size()));
        if (!root.IsDict())
            return names;
        const CXmlContainer& items = root.GetDict().Get(CCString("ItemArray"));
        if (!items.IsVector())
            return names;
        for (const CXmlContainer& item : items.GetVector())
            if (item.GetType() == kXmlString)
                names.push_back(item.GetValue());
    } catch (...) {
        _LogAction("DecodeElementDrag");
        // Names read before the failure are dropped too, so a caller gets the whole list or
        // nothing.
        names.clear();
    }
    return names;
}

// The caller takes over the returned object. For a type without a pane it carries no format at
// all, so validateDrop refuses it everywhere.
QMimeData* MakeElementDragData(int elemType, const std::vector<CCString>& names)
{
    auto* data = new QMimeData();
    const QString type = DragTypeForElemType(elemType);
    if (!type.isEmpty())
        data->setData(type, EncodeElementDrag(names));
    return data;
}

// ---- MainOutlineFilter -----------------------------------------------------------------------

MainOutlineFilter::MainOutlineFilter(OutlineModel& outline, QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setSourceModel(&outline);
    setDynamicSortFilter(true);
}

// Takes the view's indexes as well as the outline's own, since the proxy passes the role through
// to its source. The pointer is borrowed from the tree and must not be deleted.
ItemNode* MainOutlineFilter::NodeOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<ItemNode*>(index.data(OutlineModel::kNodeRole).value<void*>())
                           : nullptr;
}

// Invalid for null and also for a node the filter hides, such as a leaf; setSelectedNode then
// clears the selection.
QModelIndex MainOutlineFilter::indexForNode(const ItemNode* node) const
{
    auto* outline = static_cast<OutlineModel*>(sourceModel());
    return node ? mapFromSource(outline->indexForNode(node)) : QModelIndex();
}

// At the top level only the position decides: with five panes, source rows 0 to 4 pass and row 5
// is hidden. Below that, every node that is not a leaf passes.
bool MainOutlineFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceParent.isValid())
        return sourceRow < kMainOutlinePaneCount;
    const ItemNode* node = NodeOf(sourceModel()->index(sourceRow, 0, sourceParent));
    return node && !node->leaf();
}

// ---- MyNSOutlineView ----------------------------------------------------------------------------

MyNSOutlineView::MyNSOutlineView(QWidget* parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("outlineView"));
    setAccessibleName(QStringLiteral("Folders"));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setAcceptDrops(true);
    // The view takes drops but starts no drags of its own, so folders cannot be dragged around.
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

// Opens the rows whose names are stored. Needed after each model reset, because the tree view
// forgets its expanded rows then.
void MyNSOutlineView::restoreExpansion()
{
    const QStringList names
        = CUserDefaults::Standard().Value(QString::fromLatin1(kExpansionKey)).toStringList();
    if (names.isEmpty() || !model())
        return;
    // Only goes below rows it has opened, so a stored folder under a parent that is not stored
    // stays closed. Each expand also reaches _itemExpanded, which finds the name already listed
    // and writes nothing.
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model()->rowCount(parent); ++row) {
            const QModelIndex index = model()->index(row, 0, parent);
            const ItemNode* node = MainOutlineFilter::NodeOf(index);
            if (node && names.contains(ToQString(node->name()))) {
                expand(index);
                walk(index);
            }
        }
    };
    walk(QModelIndex());
}

// Selects the row under the pointer before asking for the menu, because contextualMenu and the
// menu's actions work on the selection. A click on empty space clears the selection and shows no
// menu.
QMenu* MyNSOutlineView::menuForEvent(const QPoint& position)
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) {
        clearSelection();
        return nullptr;
    }
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The current row must follow the selected one, since renameFolder opens the editor on the
    // current index. NoUpdate leaves the selection just made as it is.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    return mController ? mController->contextualMenu() : nullptr;
}

void MyNSOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard the menu is the current row's.
    const QPoint position = event->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid()
        ? visualRect(currentIndex()).center()
        : event->pos();
    if (QMenu* menu = menuForEvent(position))
        menu->exec(viewport()->mapToGlobal(position));
    // Accepted even when no menu was shown, so the event does not travel on to a parent widget.
    event->accept();
}

// The controller decodes the names first, and the drag is let in only if at least one was found.
// Whether a given row may take it is settled later, in dragMoveEvent.
void MyNSOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    if (mController)
        mController->dragEntered(*event->mimeData(), event->source());
    if (mController && !mController->draggedItems().empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

// Asked again for each move, because the answer depends on the row under the pointer; empty space
// has no node and is refused.
void MyNSOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    const ItemNode* target = MainOutlineFilter::NodeOf(indexAt(event->position().toPoint()));
    if (mController && mController->validateDrop(target, *event->mimeData(), event->source())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MyNSOutlineView::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (mController)
        mController->dragEnded();
    QTreeView::dragLeaveEvent(event);
}

void MyNSOutlineView::dropEvent(QDropEvent* event)
{
    ItemNode* target = MainOutlineFilter::NodeOf(indexAt(event->position().toPoint()));
    const bool accepted = mController && mController->acceptDrop(target, *event->mimeData(), event->source());
    // Qt sends no leave event after a drop, so the end of the drag is told here, whether or not
    // the drop was accepted.
    if (mController)
        mController->dragEnded();
    if (accepted) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Both the user's triggers and edit calls from the controller come through here. The controller
// hears of it only when an editor really opened.
bool MyNSOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool editing = QTreeView::edit(index, trigger, event);
    if (editing && mController)
        mController->editingBegan();
    return editing;
}

// While an item editor is open, Delete and Backspace go to the base class, so correcting a name
// cannot delete the folder.
void MyNSOutlineView::keyPressEvent(QKeyEvent* event)
{
    if (mController && !HasOpenItemEditor(*this)
        && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        mController->deleteFolder();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// ---- MyTreeController -------------------------------------------------------------------------

MyTreeController::MyTreeController(
    OutlineModel& outline, QWidget* parent, TPaneSelector selectPane, TLeafLookup lookup)
    : mOutline(outline)
    , mSelectPane(std::move(selectPane))
    , mLookup(std::move(lookup))
{
    // Without a lookup from the caller, dropped names are searched among the leaves of the type's
    // base folder, and the first match wins. The returned pointer outlives the temporary array
    // because the tree also holds the leaf.
    if (!mLookup)
        mLookup = [this](int elemType, const CCString& name) -> ItemNode* {
            const ItemNode* base = mOutline.baseFolder(elemType);
            if (!base)
                return nullptr;
            for (const ItemNode::TNodePtr& leaf : base->_allChildLeafsForType(elemType))
                if (leaf->name() == name)
                    return leaf.get();
            return nullptr;
        };

    mFilter = new MainOutlineFilter(outline, this);
    mView = new MyNSOutlineView(parent);
    mView->setController(this);
    mView->setModel(mFilter);
    mView->setItemDelegate(new ImageAndTextCell(
        [this](const QModelIndex& index) {
            const ItemNode* node = MainOutlineFilter::NodeOf(index);
            return node ? willDisplayCell(*node) : SOutlineCellLook();
        },
        mView));
    QPalette palette = mView->palette();
    palette.setColor(QPalette::Base, BackgroundWindowColor());
    mView->setPalette(palette);

    mActionMenu = new QMenu(parent);
    mActionMenu->setObjectName(QStringLiteral("folderMenu"));
    mRenameItem = AddMenuItem(mActionMenu, QStringLiteral("Rename Folder..."));
    mDeleteItem = AddMenuItem(mActionMenu, QStringLiteral("Delete Folder"));
    mActionMenu->addSeparator();
    mRemoteDisplayItem = AddMenuItem(mActionMenu, QStringLiteral("Toggle Remote Display"), kRemoteDisplayTag);
    mActionMenu->addSeparator();
    mCopyIdItem = AddMenuItem(mActionMenu, QStringLiteral("Copy ID"), kCopyIdTag);
    connect(mRenameItem, &QAction::triggered, this, [this] { renameFolder(); });
    connect(mDeleteItem, &QAction::triggered, this, [this] { deleteFolder(); });
    connect(mRemoteDisplayItem, &QAction::triggered, this, [this] { toggleFolderRemoteDisplay(); });
    connect(mCopyIdItem, &QAction::triggered, this, [this] { copyId(); });

    mNewFolderButton
        = new DBBottomButton(QStringLiteral("OVPNG_NewFolder"), QStringLiteral("New Folder"), parent);
    // A missing image would leave the button blank, so a plain character stands in.
    if (mNewFolderButton->icon().isNull())
        mNewFolderButton->setText(QStringLiteral("+"));
    connect(mNewFolderButton, &QPushButton::clicked, this, [this] { addFolder(); });
    mActionButton = new QKActionButton(
        QStringLiteral("OVPNG_ActionGear"), QStringLiteral("Folder Actions"), mActionMenu, parent);
    if (mActionButton->icon().isNull()) {
        mActionButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
        mActionButton->setText(QString::fromUtf8("\u2699"));
    }

    // Must come after setModel, which gives the view its selection model; a connection made
    // earlier would be to another object or to none.
    connect(mView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { _selectionDidChange(); });
    connect(
        mView, &QTreeView::expanded, this, [this](const QModelIndex& index) { _itemExpanded(index, true); });
    connect(mView, &QTreeView::collapsed, this,
        [this](const QModelIndex& index) { _itemExpanded(index, false); });
    mEditorWatch = new CItemEditorWatch(*mView, [this](bool) { _updateButtons(); });
    // Connected after setModel, so the view's own reset handler runs first and clears the expanded
    // rows; in the other order it would undo the restored ones.
    connect(mFilter, &QAbstractItemModel::modelReset, mView, [this] { mView->restoreExpansion(); });
    // These connections are kept so that releaseAll can cut them while the controller still
    // exists.
    mOutlineConnections.push_back(
        connect(&outline, &OutlineModel::selectItem, this, [this](ItemNode* node) { selectItem(node); }));
    mOutlineConnections.push_back(
        connect(&outline, &OutlineModel::editItem, this, [this](ItemNode* node) { editItem(node); }));
    // The outline may already be filled, in which case no reset comes to trigger the first
    // restore.
    mView->restoreExpansion();
}

MyTreeController::~MyTreeController()
{
    releaseAll();
    // The view may outlive this controller; its watch must not call back.
    delete mEditorWatch.data();
}

// Stops listening to the outline and forgets the dragged names. May be called early and again from
// the destructor; the second call does nothing.
void MyTreeController::releaseAll()
{
    if (mReleased)
        return;
    mReleased = true;
    for (const QMetaObject::Connection& connection : mOutlineConnections)
        disconnect(connection);
    mOutlineConnections.clear();
    mDraggedItems.clear();
}

// ---- selection ---------------------------------------------------------------------------

std::vector<ItemNode*> MyTreeController::selectedNodes() const
{
    QModelIndexList rows = mView->selectionModel()->selectedRows();
    // In the outline's order, as the tree controller answers them.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        // Rows with the same top fall back to index order, so two different rows are not treated
        // as equal.
        return mView->visualRect(a).top() < mView->visualRect(b).top()
            || (mView->visualRect(a).top() == mView->visualRect(b).top() && a < b);
    });
    std::vector<ItemNode*> nodes;
    for (const QModelIndex& row : rows)
        if (ItemNode* node = MainOutlineFilter::NodeOf(row))
            nodes.push_back(node);
    return nodes;
}

ItemNode* MyTreeController::firstSelectedNode() const
{
    const std::vector<ItemNode*> nodes = selectedNodes();
    return nodes.empty() ? nullptr : nodes.front();
}

// A null or hidden node clears the selection. Otherwise the selection change also runs
// _selectionDidChange, which brings up the matching pane.
void MyTreeController::setSelectedNode(ItemNode* node)
{
    const QModelIndex index = mFilter->indexForNode(node);
    if (!index.isValid()) {
        mView->selectionModel()->clearSelection();
        return;
    }
    // Opens every ancestor so that the row can be seen. Rows opened this way are remembered like
    // those the user opens.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        mView->expand(parent);
    mView->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    mView->scrollTo(index);
}

// Returns 0 when nothing is selected, when a base folder is selected, or when the folder is of
// another type.
std::uint64_t MyTreeController::getSelectedFolderIdForType(int elemType) const
{
    const ItemNode* node = firstSelectedNode();
    return node && node->folder() && node->theType() == elemType ? node->elemId() : 0;
}

void MyTreeController::selectItem(ItemNode* node)
{
    try {
        if (!node)
            return;
        // The tree does not show leaves, so an element is handed on by signal and the tree's own
        // selection stays as it is.
        if (node->leaf()) {
            emit selectLeafItem(node);
            return;
        }
        setSelectedNode(node);
        const int pane = PaneIndexForElemType(node->theType());
        // Needed although a selection change shows the pane too: if the node was already selected,
        // nothing changes and no signal comes.
        if (pane >= 0 && mSelectPane)
            mSelectPane(pane);
    } catch (...) {
        _LogAction("selectItem");
    }
}

void MyTreeController::editItem(ItemNode* node)
{
    try {
        selectItem(node);
        const ItemNode* selected = firstSelectedNode();
        if (selected && selected->folder())
            mView->edit(mView->currentIndex());
    } catch (...) {
        _LogAction("editItem");
    }
}

ItemNode* MyTreeController::metaItemForName(const CCString& name) const
{
    return mOutline.metaItemForName(name);
}

// Prepares the menu for the newly selected row, so its texts are right before it opens. With
// nothing selected, the texts and the pane stay as they were.
void MyTreeController::_selectionDidChange()
{
    try {
        const ItemNode* node = firstSelectedNode();
        if (!node)
            return;
        const int pane = PaneIndexForElemType(node->theType());
        if (pane >= 0) {
            if (mSelectPane)
                mSelectPane(pane);
            mRemoteDisplayItem->setEnabled(RemoteDisplayAllowedForType(node->theType()));
        }
        mRemoteDisplayItem->setText(node->remoteDisplay() ? QStringLiteral("Disable Remote Display")
                                                          : QStringLiteral("Enable Remote Display"));
        // For a node with ID 42 the item reads "Copy ID (42)".
        mCopyIdItem->setText(QStringLiteral("Copy ID (%1)").arg(node->elemId()));
    } catch (...) {
        _LogAction("outlineViewSelectionDidChange");
    }
}

// ---- the folder menu ----------------------------------------------------------------------

void MyTreeController::addFolder()
{
    try {
        // A base folder will do here as well as a folder, since only the type is used. Without a
        // selection nothing is added.
        if (const ItemNode* node = firstSelectedNode())
            mOutline.addFolder(node->theType());
    } catch (...) {
        _ReportAction("addFolder");
    }
}

void MyTreeController::renameFolder()
{
    try {
        const ItemNode* node = firstSelectedNode();
        if (!node || !node->folder())
            return;
        mView->edit(mView->currentIndex());
    } catch (...) {
        _LogAction("renameFolder");
    }
}

void MyTreeController::deleteFolder()
{
    try {
        const ItemNode* node = firstSelectedNode();
        // Base folders and elements are no folders to delete.
        if (!node || !node->folder())
            return;
        if (node->childLeafs().empty()) {
            // The list models may hide some of the folder's elements: they
            // are moved out rather than deleted unseen.
            mOutline.deleteFolder(*node, true);
            return;
        }
        const SAlert alert = NonEmptyFolderQuestion();
        // The type and ID are kept instead of the node pointer, because the node may be destroyed
        // before the user answers. The guarded pointer does the same for the controller.
        const int elemType = node->theType();
        const std::uint64_t folderId = node->elemId();
        QPointer<MyTreeController> self(this);
        GetAlertService().BeginAlertSheet(alert, mView->window(), [self, elemType, folderId](int answer) {
            if (self)
                self->alertDidEnd(1000 + answer, elemType, folderId);
        });
    } catch (...) {
        _ReportAction("deleteFolder");
    }
}

SAlert NonEmptyFolderQuestion()
{
    SAlert alert;
    alert.message = CCString("The folder is not empty. Would you like to move the items in the folder to the "
                             "parent folder or delete them?");
    alert.information = CCString("This action is NOT undoable.");
    // The order carries meaning: answer 0 becomes code 1000 and moves the items, 1 becomes 1001
    // and deletes them, and 2 becomes 1002, which alertDidEnd ignores.
    alert.buttons = { CCString("Move Items"), CCString("Delete Items"), CCString(kCancelButtonTitle) };
    alert.warning = true;
    alert.irreversible = true;
    return alert;
}

void MyTreeController::alertDidEnd(int returnCode, int elemType, std::uint64_t folderId)
{
    try {
        if (returnCode != 1000 && returnCode != 1001)
            return;
        // The folder may have gone while the alert showed.
        const ItemNode* folder = _folderFor(elemType, folderId);
        // The flag is true for moving the items out and false for deleting them with the folder.
        if (folder)
            mOutline.deleteFolder(*folder, returnCode == 1000);
    } catch (...) {
        _ReportAction("alertDidEnd");
    }
}

void MyTreeController::toggleFolderRemoteDisplay()
{
    try {
        ItemNode* node = firstSelectedNode();
        if (!node || !node->folder())
            return;
        // Read before the request, as the node keeps its old flag until the server's broadcast
        // arrives. The menu text is therefore set from this value and not by asking the node
        // again.
        const bool wasOn = node->remoteDisplay();
        node->setRemoteDisplay(!wasOn);
        mRemoteDisplayItem->setText(
            wasOn ? QStringLiteral("Enable Remote Display") : QStringLiteral("Disable Remote Display"));
    } catch (...) {
        _ReportAction("toggleFolderRemoteDisplay");
    }
}

void MyTreeController::copyId()
{
    try {
        if (const ItemNode* node = firstSelectedNode())
            QGuiApplication::clipboard()->setText(QString::number(node->elemId()));
    } catch (...) {
        _LogAction("copyId");
    }
}

// Null for a base folder or an empty selection, which makes the view show no menu.
QMenu* MyTreeController::contextualMenu() const
{
    const ItemNode* node = firstSelectedNode();
    return node && node->folder() ? mActionMenu : nullptr;
}

// Searches only the folders directly under the type's base folder. Null means the folder is gone,
// or the type has no base folder.
ItemNode* MyTreeController::_folderFor(int elemType, std::uint64_t folderId) const
{
    const ItemNode* base = mOutline.baseFolder(elemType);
    if (!base)
        return nullptr;
    for (const ItemNode::TNodePtr& folder : base->childFolders())
        if (folder->elemId() == folderId)
            return folder.get();
    return nullptr;
}

void MyTreeController::editingBegan()
{
    if (mEditorWatch)
        mEditorWatch->recheck();
}

void MyTreeController::_updateButtons()
{
    // Asked of the view: a reload drops the editor without closing it, and
    // the buttons, the folder menu's way in, must come back then too.
    const bool editing = HasOpenItemEditor(*mView);
    mNewFolderButton->setEnabled(!editing);
    mActionButton->setEnabled(!editing);
}

// Keeps the stored list in step with the view. Collapsing a parent removes only its own name; the
// names of open folders below it stay listed.
void MyTreeController::_itemExpanded(const QModelIndex& index, bool expanded)
{
    try {
        const ItemNode* node = MainOutlineFilter::NodeOf(index);
        if (!node)
            return;
        CUserDefaults& defaults = CUserDefaults::Standard();
        QStringList names = defaults.Value(QString::fromLatin1(kExpansionKey)).toStringList();
        const QString name = ToQString(node->name());
        if (expanded) {
            // Leaves the list free of duplicates and avoids writing it back while restoreExpansion
            // is opening rows.
            if (names.contains(name))
                return;
            names.append(name);
        } else {
            names.removeAll(name);
        }
        defaults.SetValue(QString::fromLatin1(kExpansionKey), names);
    } catch (...) {
        _LogAction(expanded ? "outlineViewItemDidExpand" : "outlineViewItemDidCollapse");
    }
}

// ---- cells ------------------------------------------------------------------------------

SOutlineCellLook MyTreeController::willDisplayCell(const ItemNode& node) const
{
    SOutlineCellLook look;
    if (node.metaItem()) {
        look.textColor = QColor(64, 64, 64);
        look.metaItem = true;
    } else if (node.folder()) {
        // Folders of types 2 and 3 get the disabled picture whatever their flag says, matching the
        // table, which allows them no remote display.
        look.image = _FolderImage(node.remoteDisplay() && node.theType() != 2 && node.theType() != 3);
        look.textColor = Qt::black;
    } else {
        look.textColor = Qt::black;
    }
    return look;
}

// ---- drops ------------------------------------------------------------------------------

bool MyTreeController::validateDrop(
    const ItemNode* target, const QMimeData& data, const QObject* source) const
{
    // Only this client's own drags name elements of this database.
    if (!target || !source)
        return false;
    // The target's type picks the format to look for, so a drag of type 1 elements is accepted
    // over type 1 rows and refused over a type 0 folder.
    const QString type = DragTypeForElemType(target->theType());
    return !type.isEmpty() && data.hasFormat(type);
}

void MyTreeController::dragEntered(const QMimeData& data, const QObject* source)
{
    // Cleared before anything else, so names from an earlier drag cannot let in one that comes
    // from outside or carries no known format.
    mDraggedItems.clear();
    if (!source)
        return;
    for (const STypeRow& row : kTypeRows) {
        const QString type = QString::fromLatin1(row.dragType);
        if (data.hasFormat(type)) {
            mDraggedItems = DecodeElementDrag(data.data(type));
            return;
        }
    }
}

bool MyTreeController::acceptDrop(ItemNode* target, const QMimeData& data, const QObject* source)
{
    try {
        // Checked again at the drop itself; it also rules out a null target before the target is
        // used below.
        if (!validateDrop(target, data, source))
            return false;
        const int elemType = target->theType();
        std::set<const ItemNode*> taken;
        // The names are all looked up before the first move is asked for, so no lookup depends on
        // the effect of a move.
        std::vector<const ItemNode*> moving;
        for (const CCString& name : DecodeElementDrag(data.data(DragTypeForElemType(elemType)))) {
            const ItemNode* elem = mLookup(elemType, name);
            // An element named twice still moves once.
            if (elem && elem->parent() != target && taken.insert(elem).second)
                moving.push_back(elem);
        }
        for (const ItemNode* elem : moving)
            mOutline.moveNode(*elem, *target);
        // A drop that passed the check counts as accepted even if there was nothing left to move.
        return true;
    } catch (...) {
        _ReportAction("acceptDrop");
        return false;
    }
}
