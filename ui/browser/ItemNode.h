#pragma once

// ItemNode: a node of the browser's outline trees and the base of every
// element model. Three kinds share the class: a leaf (the model of one
// database element, made by the element's list model), a folder (one of the
// server's folders, made by the outline) and a base folder (one of the six
// fixed roots, made by the outline).
//
// Observable by key; the keys are the getters' names. Identity (element ID,
// folder ID, name) is changed only by the models that build nodes, which
// tell the keys once they are done; a user's edit of a name or
// remote-display flag becomes a server command, and the node changes when the
// server's broadcast comes back.
//
// Children are shared: a leaf is held both by its list model and by the tree.
// The parent is not owned. Main thread only.

#include "foundation/CCString.h"
#include "foundation/Observable.h"

#include <QColor>
#include <QFont>

#include <cstdint>
#include <memory>
#include <vector>

// The colour a list or an outline draws a name with.
enum class EItemColor {
    kNormal,
    kGray,
    kRed,
};

// The colour as Qt draws it; normal is black.
QColor ToQColor(EItemColor color);

class ItemNode : public CObservable
{
public:
    using TNodePtr = std::shared_ptr<ItemNode>;
    using TNodeArray = std::vector<TNodePtr>;

    // A leaf of element type 1 with ID 0, shown remotely, of no plugin.
    ItemNode();
    ~ItemNode() override;

    std::uint64_t elemId() const { return mElemId; }
    const CCString& elemIdStr() const { return mElemIdStr; }
    const CCString& name() const { return mName; }
    std::int32_t theType() const { return mElemType; }
    void setTheType(std::int32_t type);
    std::uint64_t folderId() const { return mFolderId; }
    // The name of the folder (or base folder) the outline shows the node in.
    const CCString& folderName() const { return mFolderName; }
    void setFolderName(const CCString& name) { mFolderName = name; }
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

    const CCString& pluginID() const { return mPluginID; }
    const CCString& pluginName() const { return mPluginName; }
    bool pluginAvailable() const { return mPluginAvailable; }
    bool pluginEnabled() const { return mPluginEnabled; }
    bool pluginIsInterface() const { return mPluginIsInterface; }
    void setPluginAvailable(bool value);
    void setPluginEnabled(bool value);
    void setPluginIsInterface(bool value);

    // The user's edits: for a folder node they ask the outline (the one
    // OutlineModel that exists) to send the folder command; nothing is
    // stored here. Element models send their own element commands.
    virtual void setName(const CCString& name);
    virtual void setRemoteDisplay(bool value);

    QFont itemFont() const;
    // Red for an element of a plugin that is not available, else normal.
    virtual EItemColor itemFontColor() const;

    // ---- for the models that build nodes (store without telling) ---------------------------
    void _setElemId(std::uint64_t id);
    void _setName(const CCString& name) { mName = name; }
    void _setFolderId(std::uint64_t id) { mFolderId = id; }
    void _setRemoteDisplay(bool value) { mRemoteDisplay = value; }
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
    void _setPluginID(const CCString& id) { mPluginID = id; }
    void _setPluginName(const CCString& name) { mPluginName = name; }
    void _setPluginFlags(bool available, bool enabled, bool isInterface)
    {
        mPluginAvailable = available;
        mPluginEnabled = enabled;
        mPluginIsInterface = isInterface;
    }

private:
    std::uint64_t mElemId = 0;
    CCString mElemIdStr;
    CCString mName;
    std::int32_t mElemType = 1;
    std::uint64_t mFolderId = 0;
    CCString mFolderName;
    bool mLeaf = true;
    bool mMetaItem = false;
    ItemNode* mParent = nullptr;
    TNodeArray mChildLeafs;
    TNodeArray mChildFolders;
    bool mRemoteDisplay = true;
    CCString mPluginID;
    CCString mPluginName;
    bool mPluginAvailable = false;
    bool mPluginEnabled = false;
    bool mPluginIsInterface = false;
    mutable int mRowHint = -1;
};
