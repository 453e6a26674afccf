#pragma once

// The main window's outline of folders: the five base folders (devices,
// triggers, schedules, action groups, control pages), each with the server's
// folders of its type. Elements are not shown here; the list panes show them.
//
// - MainOutlineFilter: the outline model seen through a proxy that keeps the
//   five base folders and their folders only.
// - MyNSOutlineView: restores the expansion after every reload, picks the
//   contextual menu per row and takes element drops from this client's list
//   panes.
// - MyTreeController: the outline's controller: selection (which brings the
//   pane of the selected type forward), the folder menu, expansion state in
//   the user defaults, and drops that move elements into a folder.
//
// Commands go to the server; the tree changes when the broadcast comes back.
// Main thread only.

#include "foundation/CCString.h"
#include "foundation/Observable.h"
#include "ui/browser/ItemNode.h"

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <vector>

class CItemEditorWatch;
class OutlineModel;
struct SAlert;
class QAction;
class QMenu;
class QMimeData;
class QPushButton;
class QToolButton;

// ---- element types, panes and drag types ---------------------------------------------------

inline constexpr int kMainOutlinePaneCount = 5;
// The pane index of an element type (1 devices 0, 3 triggers 1, 2 schedules 2,
// 0 action groups 3, 5 control pages 4); -1 for any other type.
int PaneIndexForElemType(int elemType);
// The element type a pane lists; -1 outside 0..4.
int ElemTypeForPaneIndex(std::int64_t paneIndex);
// The drag type an element drag of the type announces ("com.halvernsystems.
// Orvane.DeviceDragType", ...); empty for a type without one.
QString DragTypeForElemType(int elemType);
// Whether a folder of the type may be shown in the remote user interfaces
// (the remote-display menu item is enabled).
bool RemoteDisplayAllowedForType(int elemType);

// The payload of an element drag: a typed-XML dictionary whose "ItemArray"
// holds the dragged elements' names. Decoding unreadable data gives no names.
QByteArray EncodeElementDrag(const std::vector<CCString>& names);
std::vector<CCString> DecodeElementDrag(const QByteArray& data);
// Mime data of a drag of the type's elements; the list panes start theirs with it.
QMimeData* MakeElementDragData(int elemType, const std::vector<CCString>& names);

// The question before a folder that holds elements is deleted: Move Items,
// Delete Items, Cancel.
SAlert NonEmptyFolderQuestion();

// ---- the model seen by the outline ------------------------------------------------------------

class MainOutlineFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit MainOutlineFilter(OutlineModel& outline, QObject* parent = nullptr);
    // The node of a proxy index, or null.
    static ItemNode* NodeOf(const QModelIndex& index);
    QModelIndex indexForNode(const ItemNode* node) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// ---- the controller -----------------------------------------------------------------------

class MyTreeController;

class MyNSOutlineView : public QTreeView
{
    Q_OBJECT
public:
    explicit MyNSOutlineView(QWidget* parent = nullptr);
    void setController(MyTreeController* controller) { mController = controller; }
    using QTreeView::edit;

    // Restores the expansion stored in the user defaults.
    void restoreExpansion();
    // The row under the point (viewport coordinates): none deselects
    // everything and answers null; otherwise the row is selected alone and
    // the controller's contextual menu answered.
    QMenu* menuForEvent(const QPoint& position);

    // Drops (public, so that a test can hand one over without a drag under way).
    void dropEvent(QDropEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<MyTreeController> mController;
};

// How the outline draws a node (the image-and-text cell's settings).
struct SOutlineCellLook
{
    QPixmap image; // none for a base folder or a leaf
    QColor textColor;
    bool metaItem = false;
};

class MyTreeController : public QObject, public CObservable
{
    Q_OBJECT
public:
    // The element model of the type bearing the name, or null: the list
    // model's map by name.
    using TLeafLookup = std::function<ItemNode*(int elemType, const CCString& name)>;
    // Tells the pane index the selection asks for (setSelViewIndex).
    using TPaneSelector = std::function<void(std::int64_t paneIndex)>;

    static constexpr int kRemoteDisplayTag = 1000;
    static constexpr int kCopyIdTag = 1001;

    // Builds the outline view, the new-folder button and the action button
    // (their parent is given); lookup null: the leaves of the outline itself,
    // which are the list models' element models.
    MyTreeController(
        OutlineModel& outline, QWidget* parent, TPaneSelector selectPane, TLeafLookup lookup = {});
    ~MyTreeController() override;

    MyNSOutlineView* outlineView() const { return mView; }
    QPushButton* newFolderButton() const { return mNewFolderButton; }
    QToolButton* actionButton() const { return mActionButton; }
    QMenu* actionMenu() const { return mActionMenu; }
    MainOutlineFilter& filter() const { return *mFilter; }
    OutlineModel& outline() const { return mOutline; }

    // Stops listening to the outline; the window calls it when it goes.
    void releaseAll();

    // ---- selection ---------------------------------------------------------------------------
    std::vector<ItemNode*> selectedNodes() const;
    ItemNode* firstSelectedNode() const;
    // Selects the node alone (a base folder or folder); null clears.
    void setSelectedNode(ItemNode* node);
    // The ID of the first selected node when it is a folder of the type; else 0.
    std::uint64_t getSelectedFolderIdForType(int elemType) const;
    // From the outline model: a folder is selected here and its pane
    // brought forward; a leaf is handed to the panes (selectLeafItem).
    void selectItem(ItemNode* node);
    void editItem(ItemNode* node);
    ItemNode* metaItemForName(const CCString& name) const;

    // ---- the folder menu ----------------------------------------------------------------------
    void addFolder();
    void renameFolder();
    void deleteFolder();
    // The delete alert's answer: 1000 moves the items out, 1001 deletes them.
    void alertDidEnd(int returnCode, int elemType, std::uint64_t folderId);
    void toggleFolderRemoteDisplay();
    void copyId();
    // The folder menu for the selection; null when nothing or a base folder
    // (or a leaf) is selected.
    QMenu* contextualMenu() const;

    // ---- cells ------------------------------------------------------------------------------
    SOutlineCellLook willDisplayCell(const ItemNode& node) const;

    // ---- drops (source: the drag's source widget; null for another application) -------------
    bool validateDrop(const ItemNode* target, const QMimeData& data, const QObject* source) const;
    bool acceptDrop(ItemNode* target, const QMimeData& data, const QObject* source);
    // The names of the element drag under way over the outline; empty
    // between drags.
    const std::vector<CCString>& draggedItems() const { return mDraggedItems; }
    void dragEntered(const QMimeData& data, const QObject* source);
    void dragEnded() { mDraggedItems.clear(); }
    // The view opened an editor. The new-folder and action buttons are off
    // while a folder's name editor is open, however it then ends.
    void editingBegan();

signals:
    // A leaf the outline model asks to select: the panes select it in their lists.
    void selectLeafItem(ItemNode* leaf);

private:
    void _selectionDidChange();
    void _itemExpanded(const QModelIndex& index, bool expanded);
    void _updateButtons();
    // A folder (not a base folder) of the outline now, or null.
    ItemNode* _folderFor(int elemType, std::uint64_t folderId) const;

    OutlineModel& mOutline;
    TPaneSelector mSelectPane;
    TLeafLookup mLookup;
    MainOutlineFilter* mFilter = nullptr;
    MyNSOutlineView* mView = nullptr;
    QPushButton* mNewFolderButton = nullptr;
    QToolButton* mActionButton = nullptr;
    QMenu* mActionMenu = nullptr;
    QAction* mRenameItem = nullptr;
    QAction* mDeleteItem = nullptr;
    QAction* mRemoteDisplayItem = nullptr;
    QAction* mCopyIdItem = nullptr;
    QPointer<CItemEditorWatch> mEditorWatch; // the view's
    std::vector<QMetaObject::Connection> mOutlineConnections;
    std::vector<CCString> mDraggedItems;
    bool mReleased = false;
};
