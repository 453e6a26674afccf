#pragma once

// ItemNode: a node of the browser's outline trees and the base of every
// element model. Three kinds share the class: a leaf (the model of one
// database element, made by the element's list model), a folder (one of the
// server's folders, made by the outline) and a base folder (one of the six
// fixed roots, made by the outline).
//
// Identity (element ID, folder ID) is changed only by the models that build
// nodes; a user's edit of a name or remote-display flag becomes a server
// command, and the node changes when the server's broadcast comes back.
//
// Children are shared: a leaf is held both by its list model and by the tree.
// The parent is not owned. Main thread only.

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ItemNode
{
public:
    using TNodePtr = std::shared_ptr<ItemNode>;
    using TNodeArray = std::vector<TNodePtr>;

    // A leaf of element type 1 with ID 0, shown remotely, of no plugin.
    ItemNode();
    virtual ~ItemNode();
    ItemNode(const ItemNode&) = delete;
    ItemNode& operator=(const ItemNode&) = delete;

    std::uint64_t elemId() const { return mElemId; }
    const QString& elemIdStr() const { return mElemIdStr; }
    const QString& name() const { return mName; }
    int theType() const { return mElemType; }
    void setTheType(int type) { mElemType = type; }
    std::uint64_t folderId() const { return mFolderId; }
    const QString& folderName() const { return mFolderName; }
    void setFolderName(const QString& name) { mFolderName = name; }
    bool leaf() const { return mLeaf; }
    void setLeaf(bool leaf) { mLeaf = leaf; }
    bool metaItem() const { return mMetaItem; }
    void setMetaItem(bool metaItem) { mMetaItem = metaItem; }
    // Neither a leaf nor a base folder.
    bool folder() const { return !mLeaf && !mMetaItem; }
    ItemNode* parent() const { return mParent; }
    void setParent(ItemNode* parent) { mParent = parent; }
    const TNodeArray& childLeafs() const { return mChildLeafs; }
    void setChildLeafs(TNodeArray leafs) { mChildLeafs = std::move(leafs); }
    const TNodeArray& childFolders() const { return mChildFolders; }
    void setChildFolders(TNodeArray folders) { mChildFolders = std::move(folders); }
    bool remoteDisplay() const { return mRemoteDisplay; }

    const QString& pluginId() const { return mPluginId; }
    const QString& pluginName() const { return mPluginName; }
    bool pluginAvailable() const { return mPluginAvailable; }
    void setPluginAvailable(bool available) { mPluginAvailable = available; }
    bool pluginEnabled() const { return mPluginEnabled; }
    void setPluginEnabled(bool enabled) { mPluginEnabled = enabled; }
    bool pluginIsInterface() const { return mPluginIsInterface; }
    void setPluginIsInterface(bool isInterface) { mPluginIsInterface = isInterface; }

    // The user's edits: for a folder node they ask the outline (the one
    // OutlineModel that exists) to send the folder command; nothing is
    // stored here. Element models send their own element commands.
    virtual void setName(const QString& name);
    virtual void setRemoteDisplay(bool display);

    QFont itemFont() const;
    // Red for an element of a plugin that is not available, else black.
    virtual QColor itemFontColor() const;

    // ---- for the models that build nodes --------------------------------------------------
    void _setElemId(std::uint64_t id);
    void _setName(const QString& name) { mName = name; }
    void _setFolderId(std::uint64_t id) { mFolderId = id; }
    void _setFolderRemoteDisplay(bool display) { mRemoteDisplay = display; }
    TNodeArray& _childLeafs() { return mChildLeafs; }
    TNodeArray& _childFolders() { return mChildFolders; }
    // Where the outline last found the node among its siblings (a hint only).
    int _rowHint() const { return mRowHint; }
    void _setRowHint(int row) const { mRowHint = row; }

    // ---- tree queries ------------------------------------------------------------------------
    // Every leaf of the type under the node, at any depth: the child
    // folders' leaves first (in folder order), then the direct leaves; empty
    // for a leaf.
    TNodeArray _allChildLeafsForType(int type) const;
    TNodeArray allDeviceChildLeafs() const { return _allChildLeafsForType(1); }
    TNodeArray allTDTriggerChildLeafs() const { return _allChildLeafsForType(2); }
    TNodeArray allTriggerChildLeafs() const { return _allChildLeafsForType(3); }
    TNodeArray allActionGroupChildLeafs() const { return _allChildLeafsForType(0); }
    TNodeArray allControlPageChildLeafs() const { return _allChildLeafsForType(5); }
    TNodeArray allVariableChildLeafs() const { return _allChildLeafsForType(4); }

    // The node of the array (or, recursively, of its child folders) whose
    // child folders hold this node; null when none, or when this node is at
    // the array's top level.
    ItemNode* parentFromArray(const TNodeArray& array) const;
    // This node is one of the array's, or lies under one of them.
    bool isDescendantOfOrOneOfNodes(const TNodeArray& array) const;
    // This node lies under one of the array's nodes.
    bool isDescendantOfNodes(const TNodeArray& array) const;
    // The index path of this node in a tree whose top level is the array
    // (the top-level index first); empty when it is not in that tree.
    std::vector<int> indexPathInArray(const TNodeArray& root) const;

protected:
    void _setPluginId(const QString& id) { mPluginId = id; }
    void _setPluginName(const QString& name) { mPluginName = name; }

private:
    std::uint64_t mElemId = 0;
    QString mElemIdStr;
    QString mName;
    int mElemType = 1;
    std::uint64_t mFolderId = 0;
    QString mFolderName;
    bool mLeaf = true;
    bool mMetaItem = false;
    ItemNode* mParent = nullptr;
    TNodeArray mChildLeafs;
    TNodeArray mChildFolders;
    bool mRemoteDisplay = true;
    QString mPluginId;
    QString mPluginName;
    bool mPluginAvailable = false;
    bool mPluginEnabled = false;
    bool mPluginIsInterface = false;
    mutable int mRowHint = -1;
};
