#pragma once

// OutlineModel: the outline of the browser as a Qt tree model. Six base
// folders, one per element type, are its top-level rows: "DEVICES",
// "TRIGGERS", "SCHEDULES", "ACTION GROUPS", "CONTROL PAGES" (the main
// outline) and last "VARIABLES" (the variables outline shows that row's
// children as its root). Under a base folder come its folders (sorted by name,
// case-insensitively), then the elements in no folder; under a folder its
// elements. Under "VARIABLES" come the variables in no folder, then the
// folders, as one list.
//
// The leaves are the element models of the list models, taken through
// IOutlineLeafSource: the tree arranges them and never copies them. It follows
// the server through IDataTreeSink: a changed element emits dataChanged for
// its own row, and only a reload resets the model. Every change is prepared
// first and announced only when it can no longer fail, so change notices
// always come in pairs.
//
// The folder commands go to the server; the tree changes only when the
// server's broadcast comes back. Main thread only.

#include "database/ViewSinks.h"
#include "ui/browser/ItemNode.h"

#include <QAbstractItemModel>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

// What the outline needs of the list models. The list models implement it
// over their element models.
class IOutlineLeafSource
{
public:
    virtual ~IOutlineLeafSource();
    // The element models the list model of the type shows, in its order;
    // nothing when the type has no list model.
    virtual std::optional<ItemNode::TNodeArray> outlineLeaves(int elemType) = 0;
    // The element model the list model shows for the element, or null.
    virtual ItemNode::TNodePtr outlineLeaf(int elemType, std::uint64_t elemID) = 0;
};

class OutlineModel : public QAbstractItemModel, public IDataTreeSink
{
    Q_OBJECT

public:
    static constexpr int kBaseFolderCount = 6;
    // The row of "VARIABLES" among the top-level rows.
    static constexpr int kVariablesRow = 5;
    // The node of an index (ItemNode*), for views and controllers.
    static constexpr int kNodeRole = Qt::UserRole + 1;

    explicit OutlineModel(IOutlineLeafSource* leafSource = nullptr, QObject* parent = nullptr);
    ~OutlineModel() override;

    // The one outline of the application (the last made that still exists).
    static OutlineModel* instance();

    void setLeafSource(IOutlineLeafSource* leafSource) { mLeafSource = leafSource; }

    // ---- the tree -------------------------------------------------------------------------
    // The base folder of an element type 0 to 5; null for another type.
    ItemNode* baseFolder(int elemType) const;
    // The main outline's top level: the five base folders other than "VARIABLES".
    ItemNode::TNodeArray elemArray() const;
    // The variables outline's list: root variables, then variable folders.
    const ItemNode::TNodeArray& variableList() const;
    // "DEVICES", "TRIGGERS", "SCHEDULES", "ACTION GROUPS" or "CONTROL PAGES",
    // compared exactly; null for any other text ("VARIABLES" included).
    ItemNode* metaItemForName(const CCString& name) const;
    QModelIndex indexForNode(const ItemNode* node) const;
    // The leaf of the type with the ID in the tree, or null.
    ItemNode::TNodePtr findLeaf(int elemType, std::uint64_t elemID) const;

    // Rebuilds every base folder from the folder lists of the current
    // database client and the list models; then asks for the devices base
    // folder to be selected. Throws when there is no synchronised database
    // client, leaving the tree as it was.
    void reloadTreeData();
    // Empties the variables base folder.
    void clearVariableList();

    // ---- commands (the tree follows the server's broadcasts) ------------------------------
    // "FindFolderUniqueName" (5 s), then the folder list's add command with
    // selection asked for.
    void addFolder(int elemType);
    // Saving the contents moves the folder's elements out of it; otherwise
    // they go with it.
    void deleteFolder(const ItemNode& folder, bool savingContents);
    // The next replace of this folder selects it. An empty name is refused
    // with a word to the user, and nothing is sent.
    void renameFolder(const ItemNode& folder, const CCString& newName);
    void setRemoteFolderDisplay(bool display, const ItemNode& folder);
    // To a base folder: out of every folder.
    void moveNode(const ItemNode& elem, const ItemNode& folder);

    // ---- IDataTreeSink ------------------------------------------------------------------
    void HandleServerAddFolder(std::int32_t elemType, const CFolderElem& folder, bool select) override;
    void HandleServerRemoveFolder(std::uint64_t folderID, std::int32_t elemType) override;
    void HandleServerReplaceFolder(
        std::uint64_t folderID, std::int32_t elemType, const CFolderElem& folder, bool select) override;
    void HandleServerMoveItem(std::int32_t elemType, std::uint64_t elemID, std::uint64_t folderID,
        const CCString& folderName) override;
    void HandleServerAddLeaf(std::int32_t elemType, std::uint64_t elemID) override;
    void HandleServerRemoveLeaf(std::uint64_t elemID, std::int32_t elemType) override;
    void HandleServerReplaceLeaf(std::int32_t elemType, std::uint64_t elemID, bool shown) override;
    void HandleServerSelectLeaf(std::int32_t elemType, std::uint64_t elemID) override;
    void HandleServerEditLeaf(std::int32_t elemType, std::uint64_t elemID) override;
    void ReloadLeaves(std::int32_t elemType) override;

    // ---- QAbstractItemModel ------------------------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A folder's new name goes to the server; nothing changes here.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // Select the node in the main outline (a folder), or in its list pane (a leaf).
    void selectItem(ItemNode* node);
    // Select the node in the main outline and edit its name.
    void editItem(ItemNode* node);
    // Select the node in the variables outline; null clears its selection.
    void selectVariable(ItemNode* node);
    void editVariable(ItemNode* node);

private:
    struct SBaseBuild;

    // The child of a node at a row, and a node's row under its parent.
    ItemNode* _childAt(const ItemNode& node, int row) const;
    int _childCount(const ItemNode& node) const;
    int _rowOf(const ItemNode& node) const;
    // The row a leaf appended under the destination gets.
    int _appendRow(const ItemNode& destination) const;

    SBaseBuild _buildBaseFolder(int elemType);
    void _installBaseFolder(SBaseBuild& build);
    ItemNode* _findFolderFromType(int elemType, std::uint64_t folderID) const;
    ItemNode::TNodePtr _findFolderNode(int elemType, std::uint64_t folderID) const;
    ItemNode::TNodePtr _makeFolderNode(int elemType, const CFolderElem& folder, ItemNode& base) const;
    void _addLeafToFolder(const ItemNode::TNodePtr& leaf, int elemType, std::uint64_t folderID);
    ItemNode::TNodePtr _removeLeafFromFolder(int elemType, std::uint64_t elemID);
    void _emitNodeChanged(const ItemNode& node);
    // Tells the leaf's observers that its folder changed.
    static void _tellFolderChanged(const ItemNode& leaf);
    // The leaves of a type in the tree by ID, rebuilt from the tree.
    void _reindexLeaves(int elemType);
    void _select(ItemNode* node, bool edit);

    IOutlineLeafSource* mLeafSource;
    std::array<ItemNode::TNodePtr, kBaseFolderCount> mBaseFolders; // in row order
    // Every leaf in the tree, by type and ID.
    std::array<std::unordered_map<std::uint64_t, ItemNode::TNodePtr>, kBaseFolderCount> mLeafIndex;
    // The folder whose rename this client asked for (type, ID).
    std::optional<std::pair<int, std::uint64_t>> mSelectNextFolderRename;
};
