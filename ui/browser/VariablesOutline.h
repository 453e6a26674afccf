#pragma once

// The variables outline: the variables in no folder and the variable folders
// at the top, each folder's variables below it, with a name and a value
// column. VarOutlineModel shows that part of the browser's outline
// (OutlineModel's "VARIABLES" children) as a two-column tree; VarTreeController
// is what the variables window drives: its selection, the folder commands,
// the contextual menu and the copied references, drag and drop between
// folders, and the expansion state that survives restarts; VarOutlineView is
// its view.
//
// Nothing here changes the tree: commands go to the server, and the tree
// follows the server's broadcasts through the outline. Main thread only.

#include "foundation/CCString.h"
#include "ui/browser/ItemNode.h"
#include "ui/kit/Formatters.h"

#include <QAbstractProxyModel>
#include <QObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "ui/kit/ControlHelpers.h"
#include <cstdint>
#include <functional>
#include <memory>

#include <optional>
#include <unordered_map>
#include <vector>

class CItemEditorWatch;
class OutlineModel;
struct SAlert;
class QAction;
class QMenu;
class QPushButton;
class VarElem;
class VarTreeController;

// The element kind and server request the dependency viewer takes for variables.
inline constexpr char kVariableElemTypeStr[] = "variable";
inline constexpr char kVariableDependenciesRequest[] = "GetVariableListDependencies";
// What a drag of variables announces.
inline constexpr char kVariableDragType[] = "com.halvernsystems.Orvane.VariableDragType";

// The dependency viewer, as the variable views use it; the viewer's window
// registers one at start-up. Without one, showing dependencies only logs and
// deleting asks a plain confirmation.
class IDependencyViewer
{
public:
    virtual ~IDependencyViewer();
    virtual void OpenWindowForItem(
        std::uint64_t elemId, const CCString& elemTypeStr, const CCString& serverFuncName)
        = 0;
    // Shows what uses the elements as a sheet on the window and asks whether
    // to delete them; the answer is true to delete.
    virtual void RunDeleteSheet(const std::vector<std::uint64_t>& elemIds, const CCString& serverFuncName,
        const CCString& elemTypeStr, QWidget* window, std::function<void(bool shouldDelete)> answer)
        = 0;
};
// Registers the viewer (null unregisters); the previous one comes back.
IDependencyViewer* SetDependencyViewer(IDependencyViewer* viewer);
IDependencyViewer* GetDependencyViewer();

// "orvane.variables[ID] # "name"", "variable named "name"", "ID".
CCString VariablePythonReference(std::uint64_t elemId, const CCString& name);
CCString VariableAppleScriptReference(const CCString& name);

// What the variable views do for one variable or variable folder (the
// first selected); each logs its failure under its own name.
void ToggleVariableRemoteDisplay(VarElem& variable);
void ShowVariableDependencies(const VarElem& variable);
// On the general pasteboard as plain text.
void CopyVariableId(const VarElem& variable);
void CopyVariablePythonReference(const VarElem& variable);
void CopyVariableAppleScriptReference(const VarElem& variable);
// The contextual menu of a variable or variable folder; the caller owns it.
QMenu* MakeVariableMenu(const std::shared_ptr<VarElem>& variable, QWidget* parent);

// The question before variable folders that hold variables are deleted:
// Move Items, Delete Items, Cancel.
SAlert NonEmptyVariableFolderQuestion();

// The variables' part of the outline as a tree of two columns: the name
// (folders and variables) and the value (variables only). Names of variables
// and folders and the values of variables that are not read-only are
// edited in place; each edit is a server command.
class VarOutlineModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    enum EColumn { kColName, kColValue, kColumnCount };

    explicit VarOutlineModel(OutlineModel& outline, QObject* parent = nullptr);

    // The node of an index, of any column; null for none.
    static ItemNode* nodeAt(const QModelIndex& index);
    QModelIndex indexForNode(const ItemNode* node, int column = kColName) const;
    // The variables base folder.
    ItemNode* baseFolder() const;
    // Who keeps the variables of a drag (they travel only inside the
    // client); without one nothing can be dragged.
    void setDragController(VarTreeController* controller) { mDragController = controller; }

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
        const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
        const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
    bool _IsVariablesNode(const ItemNode* node) const;
    // The proxy parent of a source parent; nothing when outside the variables.
    std::optional<QModelIndex> _ProxyParent(const QModelIndex& sourceParent) const;
    void _Connect();
    // Whether the structural change now ending was forwarded.
    bool _EndForwarded();

    OutlineModel& mOutline;
    QPointer<VarTreeController> mDragController;
    // Pending structural changes forwarded (a begin that needs its end).
    std::vector<char> mForwarding;
    // The name each row last gave a view: a change that leaves it is told
    // for the value's cell only, so an editor open on the name is left alone.
    mutable std::unordered_map<const ItemNode*, QString> mNamesShown;
};

// Sorted by name, without regard to case; folders and variables together.
class VarOutlineSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit VarOutlineSortProxy(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// Variable names keep to letters, digits and underscores while typed. A
// character outside them that the name held already (the server allows "-"
// and other letters) stays accepted, as often as the name held it, so such
// a name can still be edited.
class VarNameFormatter : public AlphaNumFormatter
{
public:
    VarNameFormatter(const QString& heldName, QObject* parent);
    bool isPartialStringValid(const QString& text, QString& error) const override;

private:
    QString mHeld; // the held name's characters outside the set
};

// Variable names as VarNameFormatter keeps them; folder names are free.
class VarNameDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(
        QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A field being typed in keeps its text (and one showing the text already
    // keeps its selection): the values change all the time.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};

class VarOutlineView : public QTreeView
{
    Q_OBJECT
public:
    explicit VarOutlineView(VarTreeController& controller, QWidget* parent = nullptr);
    using QTreeView::edit;

    // The menu a right click at the point shows (viewport coordinates): the
    // row under it becomes the only selected row and its menu answers;
    // outside every row the selection is cleared and there is none.
    QMenu* menuForEvent(const QPoint& position);
    // After every reload the expanded folders are expanded again.
    void restoreExpansion();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    // Variables travel only inside this view: drops from elsewhere are refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    VarTreeController& mController;
};

class VarTreeController : public QObject
{
    Q_OBJECT

public:
    explicit VarTreeController(OutlineModel& outline, QObject* parent = nullptr);
    ~VarTreeController() override;

    // The latest open controller (the variables window's), or null.
    static VarTreeController* current();

    VarOutlineModel& model() { return *mModel; }
    QAbstractItemModel* sortedModel() const { return mSorted; }
    // Made on first use; its parent is the widget given.
    VarOutlineView* view(QWidget* parent = nullptr);
    void setButtons(QPushButton* newFolder, QPushButton* deleteFolder, QPushButton* newVariable);
    // The header's menu: one item per column, titled with its identifier and
    // checked while it shows; made with the view.
    QMenu* treeHeaderMenu() const;
    // Shows the item's column when hidden, hides it when shown; the choice is kept.
    void adjustMenus(QAction* item);

    // ---- selection ---------------------------------------------------------------------
    // The selected nodes in selection order.
    ItemNode::TNodeArray selectedNodes() const;
    ItemNode* firstSelectedNode() const;
    // The folder a new variable goes into: the selected folder, a selected
    // variable's folder, else (nothing or several selected) the base folder.
    ItemNode* selectedFolder() const;
    // Its folder ID for the server (0: the top level).
    std::uint64_t selectedFolderId() const;
    // The view index of a node (the name column) under the current sort.
    QModelIndex indexPathToVariable(const ItemNode* node) const;
    // Selects exactly these nodes; none clears the selection.
    void setSelectedNodes(const std::vector<ItemNode*>& nodes);
    // The outline's selection requests; ignored while a name is edited.
    void selectItem(ItemNode* node);
    void editItem(ItemNode* node);
    // False while an editor is open in the view, however it then ends.
    bool shouldEdit() const;
    // The view opened an editor: the folder and variable buttons wait while
    // one is open, then follow the selection again.
    void editingBegan();

    // ---- commands ----------------------------------------------------------------------
    void addFolder();
    // Empty folders go at once, keeping their (no) contents; otherwise a
    // sheet asks whether to move the variables up or delete them.
    void deleteFolder();
    // 1000 moves the variables up, 1001 deletes them, anything else nothing.
    void alertDidEnd(int returnCode, const ItemNode::TNodeArray& folders);
    void toggleRemoteDisplay();
    void showDependencies();
    void copyId();
    void copyPythonReference();
    void copyAppleScriptReference();
    // Null when nothing is selected; the caller owns the menu.
    QMenu* contextualMenu(QWidget* parent = nullptr);
    // The variables the pasteboard of the drag under way stands for.
    const ItemNode::TNodeArray& draggedVariables() const { return mDraggedVariables; }
    // Starts a drag of the nodes: read-only variables and folders stay; false
    // when no variable is left.
    bool writeItems(const std::vector<ItemNode*>& nodes);
    // The drag is over, dropped or not: its variables are let go.
    void dragEnded();
    // Moves the dragged variables to the folder (the base folder: out of
    // every folder).
    bool acceptDrop(ItemNode* destination);

    // ---- expansion ---------------------------------------------------------------------
    void itemDidExpand(const ItemNode& node);
    void itemDidCollapse(const ItemNode& node);
    static QList<int> expandedFolderIds();

signals:
    // The selection, or a node under it, changed (a reload too): what the
    // window's commands apply to may have changed.
    void selectionDidChange();

private:
    // The first selected node, a variable or a folder.
    std::shared_ptr<VarElem> _firstSelectedNode() const;
    void _BuildHeaderMenu();
    void _SelectionChanged();
    void _UpdateButtons();

    OutlineModel& mOutline;
    VarOutlineModel* mModel = nullptr;
    VarOutlineSortProxy* mSorted = nullptr;
    QPointer<VarOutlineView> mView;
    QPointer<QMenu> mHeaderMenu;
    QPointer<QPushButton> mNewFolderButton;
    QPointer<QPushButton> mDeleteFolderButton;
    QPointer<QPushButton> mNewVariableButton;
    ItemNode::TNodeArray mDraggedVariables;
    QPointer<CItemEditorWatch> mEditorWatch; // the view's
};
