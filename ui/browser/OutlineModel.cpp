/*
 * Keeps the tree of base folders, folders and leaves, and presents it as a Qt item model. Leaves
 * come from the leaf source and folders from the database client; a reload builds new child arrays
 * aside and swaps them in during a model reset. Afterwards the HandleServer methods apply
 * broadcasts one at a time, wrapping each row change in the matching begin and end calls. The
 * folder commands at the end send requests to the server, and the tree follows when the broadcast
 * arrives. A per-type index from element ID to leaf has to be kept in step with the child arrays.
 */
#include "ui/browser/OutlineModel.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "platform/StringBridge.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/DelayedPerform.h"
#include "ui/browser/VarElem.h"

#include <algorithm>

namespace {

// Set at the end of construction and cleared by the destructor if it still points to that object.
OutlineModel* gOutline = nullptr;

// The position in the table is the row, which differs from the element type: triggers are row 1
// but type 3. The type 4 entry must sit at kVariablesRow, because that row is used directly to
// reach the variables.
struct SBaseFolderInfo
{
    const char* name;
    int elemType;
};

// In row order.
constexpr SBaseFolderInfo kBaseFolders[OutlineModel::kBaseFolderCount] = {
    { "DEVICES", 1 },
    { "TRIGGERS", 3 },
    { "SCHEDULES", 2 },
    { "ACTION GROUPS", 0 },
    { "CONTROL PAGES", 5 },
    { "VARIABLES", 4 },
};

constexpr std::uint32_t kFindFolderNameTimeoutSec = 5;

// Finds a node by identity and tries its remembered row first. The hint is checked against the
// array, so an outdated one costs a scan but gives no wrong answer. If row 0 was removed, a node
// with hint 4 is now at 3: slot 4 does not hold it, the scan finds 3 and stores that. Answers -1
// for a node not in the array.
int IndexIn(const ItemNode::TNodeArray& array, const ItemNode* node)
{
    const int hint = node->_rowHint();
    if (hint >= 0 && static_cast<std::size_t>(hint) < array.size()
        && array[static_cast<std::size_t>(hint)].get() == node)
        return hint;
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (array[i].get() == node) {
            node->_setRowHint(static_cast<int>(i));
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Ignores case, so "attic" and "Attic" count as equal; the stable sort and upper_bound then leave
// equal names in order of arrival.
bool NameBefore(const ItemNode::TNodePtr& a, const ItemNode::TNodePtr& b)
{
    return QString::compare(ToQString(a->name()), ToQString(b->name()), Qt::CaseInsensitive) < 0;
}

// The variables base folder lists its folders among its leaves.
bool FoldersFirst(const ItemNode& node)
{
    // True means that the rows are the folders followed by the leaves. An ordinary folder answers
    // false as well, since its rows are its leaves alone.
    return node.metaItem() && node.theType() != 4;
}

// For use inside a catch handler, where there is a current exception to log.
void LogAction(const char* context) noexcept
{
    LogCurrentException(CCString(context));
}

} // namespace

IOutlineLeafSource::~IOutlineLeafSource() = default;

// A base folder rebuilt aside: nothing of the tree changes until it is applied.
struct OutlineModel::SBaseBuild
{
    int elemType = 0;
    ItemNode::TNodeArray folders;
    // For type 4 this holds the folders too, behind the variables.
    ItemNode::TNodeArray leafs;
};

// The base folders are made once and live as long as the model. Reloads exchange their children
// only, so pointers to them stay good across a reset.
OutlineModel::OutlineModel(IOutlineLeafSource* leafSource, QObject* parent)
    : QAbstractItemModel(parent)
    , mLeafSource(leafSource)
{
    for (int row = 0; row < kBaseFolderCount; ++row) {
        auto base = std::make_shared<ItemNode>();
        base->_setName(CCString(kBaseFolders[row].name));
        base->setTheType(kBaseFolders[row].elemType);
        base->setLeaf(false);
        base->setMetaItem(true);
        mBaseFolders[static_cast<std::size_t>(row)] = std::move(base);
    }
    gOutline = this;
}

OutlineModel::~OutlineModel()
{
    if (gOutline == this)
        gOutline = nullptr;
    // The leaves outlive the tree in their list models.
    for (const auto& base : mBaseFolders) {
        // The parent is a plain pointer into this tree and would dangle once the folders are gone.
        for (const auto& leaf : base->_allChildLeafsForType(base->theType()))
            leaf->setParent(nullptr);
    }
}

OutlineModel* OutlineModel::instance()
{
    return gOutline;
}

// ---- the tree ------------------------------------------------------------------------------------

ItemNode* OutlineModel::baseFolder(int elemType) const
{
    for (const auto& base : mBaseFolders)
        if (base->theType() == elemType)
            return base.get();
    return nullptr;
}

ItemNode::TNodeArray OutlineModel::elemArray() const
{
    return ItemNode::TNodeArray(mBaseFolders.begin(), mBaseFolders.begin() + kVariablesRow);
}

// Includes the variable folders, which sit in this array among the variables.
const ItemNode::TNodeArray& OutlineModel::variableList() const
{
    return mBaseFolders[kVariablesRow]->childLeafs();
}

ItemNode* OutlineModel::metaItemForName(const CCString& name) const
{
    for (int row = 0; row < kVariablesRow; ++row)
        if (mBaseFolders[static_cast<std::size_t>(row)]->name() == name)
            return mBaseFolders[static_cast<std::size_t>(row)].get();
    return nullptr;
}

// Turns a row into a child and must agree with _childCount and _rowOf. In a base folder with 2
// folders and 3 leaves, row 1 is the second folder, row 3 is leaf 3 - 2 = 1, and row 5 gives null.
ItemNode* OutlineModel::_childAt(const ItemNode& node, int row) const
{
    if (row < 0 || node.leaf())
        return nullptr;
    const auto index = static_cast<std::size_t>(row);
    if (FoldersFirst(node)) {
        const std::size_t folders = node.childFolders().size();
        if (index < folders)
            return node.childFolders()[index].get();
        return index - folders < node.childLeafs().size() ? node.childLeafs()[index - folders].get()
                                                          : nullptr;
    }
    return index < node.childLeafs().size() ? node.childLeafs()[index].get() : nullptr;
}

int OutlineModel::_childCount(const ItemNode& node) const
{
    if (node.leaf())
        return 0;
    const std::size_t count
        = node.childLeafs().size() + (FoldersFirst(node) ? node.childFolders().size() : 0);
    return static_cast<int>(count);
}

// The inverse of _childAt. Without a parent only a base folder has a row; a leaf that was taken
// out of the tree gives -1.
int OutlineModel::_rowOf(const ItemNode& node) const
{
    const ItemNode* parent = node.parent();
    if (!parent) {
        for (int row = 0; row < kBaseFolderCount; ++row)
            if (mBaseFolders[static_cast<std::size_t>(row)].get() == &node)
                return row;
        return -1;
    }
    if (FoldersFirst(*parent)) {
        if (!node.leaf())
            return IndexIn(parent->childFolders(), &node);
        // Leaves come after the folders: with 2 folders, the leaf at index 1 is row 3.
        const int index = IndexIn(parent->childLeafs(), &node);
        return index < 0 ? -1 : static_cast<int>(parent->childFolders().size()) + index;
    }
    return IndexIn(parent->childLeafs(), &node);
}

// The row for a leaf pushed to the end of the leaf array. It equals the child count because leaves
// are the last rows in either layout.
int OutlineModel::_appendRow(const ItemNode& destination) const
{
    return _childCount(destination);
}

// The index carries the node's plain pointer, which the model methods cast back, so it is good
// only while the node lives. A node without a row gives the invalid index.
QModelIndex OutlineModel::indexForNode(const ItemNode* node) const
{
    if (!node)
        return QModelIndex();
    const int row = _rowOf(*node);
    if (row < 0)
        return QModelIndex();
    return createIndex(row, 0, const_cast<ItemNode*>(node));
}

ItemNode::TNodePtr OutlineModel::findLeaf(int elemType, std::uint64_t elemID) const
{
    // The type is used as an array subscript below, so it is checked first; types run from 0 to 5,
    // as many as there are base folders.
    if (elemType < 0 || elemType >= kBaseFolderCount)
        return nullptr;
    const auto& index = mLeafIndex[static_cast<std::size_t>(elemType)];
    const auto found = index.find(elemID);
    return found == index.end() ? nullptr : found->second;
}

// The type must have a base folder, as the result is used unchecked. Should two leaves share an
// ID, emplace keeps the first.
void OutlineModel::_reindexLeaves(int elemType)
{
    auto& index = mLeafIndex[static_cast<std::size_t>(elemType)];
    index.clear();
    for (const auto& leaf : baseFolder(elemType)->_allChildLeafsForType(elemType))
        index.emplace(leaf->elemId(), leaf);
}

// Falls back to the base folder when the folder ID is unknown, so a leaf with an outdated folder
// ID still gets a place. Null is left for an unknown type.
ItemNode* OutlineModel::_findFolderFromType(int elemType, std::uint64_t folderID) const
{
    ItemNode* base = baseFolder(elemType);
    if (!base || folderID == 0)
        return base;
    for (const auto& folder : base->childFolders())
        if (folder->elemId() == folderID)
            return folder.get();
    return base;
}

// Unlike _findFolderFromType, this gives null for an unknown ID, for callers that mean the folder
// itself and must not change the base folder by mistake.
ItemNode::TNodePtr OutlineModel::_findFolderNode(int elemType, std::uint64_t folderID) const
{
    const ItemNode* base = baseFolder(elemType);
    if (!base)
        return nullptr;
    for (const auto& folder : base->childFolders())
        if (folder->elemId() == folderID)
            return folder;
    return nullptr;
}

// The node already names the base folder as its parent, but the caller has to put it into the
// child arrays.
ItemNode::TNodePtr OutlineModel::_makeFolderNode(
    int elemType, const CFolderElem& folder, ItemNode& base) const
{
    // Variable folders are variable models too: the variables outline edits
    // their names and remote display as it does a variable's.
    ItemNode::TNodePtr node
        = elemType == 4 ? std::make_shared<VarElem>(folder) : std::make_shared<ItemNode>();
    node->_setElemId(folder.GID());
    node->_setName(folder.GetName());
    node->setLeaf(false);
    node->setTheType(elemType);
    node->setParent(&base);
    node->_setRemoteDisplay(folder.GetDisplayInRemoteUI());
    return node;
}

// ---- reloading --------------------------------------------------------------------------------------

OutlineModel::SBaseBuild OutlineModel::_buildBaseFolder(int elemType)
{
    // Deals the leaves out to the folders by folder ID and leaves the live tree alone. With folder
    // 7 only and leaves whose folder IDs are 7, 0, 7 and 9, the folder gets two leaves and two
    // remain for the top level; the one with 9 is logged.
    SBaseBuild build;
    build.elemType = elemType;
    ItemNode& base = *baseFolder(elemType);
    ItemNode::TNodeArray remaining;
    if (mLeafSource) {
        if (auto leaves = mLeafSource->outlineLeaves(elemType))
            remaining = std::move(*leaves);
    }
    {
        TCListEnumConst<CFolderElem> walk = CDatabaseClient::GetCurrent()->GetFolderEnumerator(elemType);
        while (const CFolderElem* folder = walk.Next()) {
            auto node = _makeFolderNode(elemType, *folder, base);
            const std::uint64_t id = node->elemId();
            // The test is "not in this folder", so the folder's leaves gather at the end, in their
            // former order, and can be cut off in one piece.
            auto inFolder = std::stable_partition(remaining.begin(), remaining.end(),
                [id](const ItemNode::TNodePtr& leaf) { return leaf->folderId() != id; });
            node->_childLeafs().assign(inFolder, remaining.end());
            remaining.erase(inFolder, remaining.end());
            build.folders.push_back(std::move(node));
        }
    }
    // HandleServerAddFolder finds its insert position by binary search and relies on this order.
    std::stable_sort(build.folders.begin(), build.folders.end(), NameBefore);
    for (const auto& leaf : remaining)
        if (leaf->folderId() != 0)
            LogErrorF("elem has invalid folder id %llu; showing element in root folder",
                static_cast<unsigned long long>(leaf->folderId()));
    build.leafs = std::move(remaining);
    // The variables' rows are read from the leaf array alone, so their folders must be there as
    // well as in the folder array.
    if (elemType == 4)
        build.leafs.insert(build.leafs.end(), build.folders.begin(), build.folders.end());
    return build;
}

void OutlineModel::reloadTreeData()
{
    // Everything is built before the reset starts. If a build throws, the old tree is still whole
    // and no reset is left open.
    std::vector<SBaseBuild> builds;
    for (const auto& info : kBaseFolders)
        builds.push_back(_buildBaseFolder(info.elemType));

    beginResetModel();
    for (SBaseBuild& build : builds)
        _installBaseFolder(build);
    endResetModel();
    // A reset makes views drop their selection, so the devices folder is offered as the new one.
    emit selectItem(baseFolder(1));
}

// Inside a reset: the base folder's old leaves let go, the new folders and
// leaves take their parents and folder names.
void OutlineModel::_installBaseFolder(SBaseBuild& build)
{
    ItemNode& base = *baseFolder(build.elemType);
    // Must come before the new parents are set: a reload usually brings back the same leaf
    // objects, and clearing later would wipe out their new parents.
    for (const auto& leaf : base._allChildLeafsForType(build.elemType))
        leaf->setParent(nullptr);
    for (const auto& folder : build.folders) {
        for (const auto& leaf : folder->childLeafs()) {
            leaf->setParent(folder.get());
            leaf->setFolderName(folder->name());
        }
    }
    for (const auto& leaf : build.leafs) {
        // A variable folder in the leaf array; _makeFolderNode has already given it its parent.
        if (!leaf->leaf())
            continue;
        leaf->setParent(&base);
        leaf->setFolderName(base.name());
    }
    base.setChildFolders(std::move(build.folders));
    base.setChildLeafs(std::move(build.leafs));
    // Reads the leaves from the base folder, so it has to follow the two assignments above.
    _reindexLeaves(build.elemType);
}

// Rebuilds one type, but the reset covers the whole model, so views lose their state for the other
// types too. No selection is asked for afterwards, unlike in reloadTreeData.
void OutlineModel::ReloadLeaves(std::int32_t elemType)
{
    if (!baseFolder(elemType))
        return;
    SBaseBuild build = _buildBaseFolder(elemType);
    beginResetModel();
    _installBaseFolder(build);
    endResetModel();
}

void OutlineModel::clearVariableList()
{
    ItemNode& base = *mBaseFolders[kVariablesRow];
    const int count = _childCount(base);
    if (count == 0 && base.childFolders().empty())
        return;
    const QModelIndex baseIndex = indexForNode(&base);
    // With no rows the range would be 0 to -1, which Qt does not accept, so the calls are left
    // out.
    if (count > 0)
        beginRemoveRows(baseIndex, 0, count - 1);
    for (const auto& leaf : base._allChildLeafsForType(4))
        leaf->setParent(nullptr);
    base._childLeafs().clear();
    base._childFolders().clear();
    mLeafIndex[4].clear();
    if (count > 0)
        endRemoveRows();
}

// ---- leaves -------------------------------------------------------------------------------------------

void OutlineModel::_addLeafToFolder(const ItemNode::TNodePtr& leaf, int elemType, std::uint64_t folderID)
{
    // Takes the leaf into the named folder, or into the base folder when the ID is unknown. The
    // leaf must not be in the tree already.
    ItemNode* destination = _findFolderFromType(elemType, folderID);
    if (!destination)
        return;
    const int row = _appendRow(*destination);
    const QModelIndex parentIndex = indexForNode(destination);
    // The array's space and the index entry are allocated before the insert is announced, so
    // running out of memory here leaves no row change half told.
    destination->_childLeafs().reserve(destination->childLeafs().size() + 1);
    mLeafIndex[static_cast<std::size_t>(elemType)][leaf->elemId()] = leaf;
    beginInsertRows(parentIndex, row, row);
    destination->_childLeafs().push_back(leaf);
    leaf->setParent(destination);
    leaf->setFolderName(destination->name());
    endInsertRows();
}

// Returns the leaf so that the caller can insert it elsewhere; the shared pointer keeps it alive
// in between.
ItemNode::TNodePtr OutlineModel::_removeLeafFromFolder(int elemType, std::uint64_t elemID)
{
    ItemNode::TNodePtr node = findLeaf(elemType, elemID);
    if (!node) {
        LogDebug(CCString("elem to remove not found in tree"));
        return nullptr;
    }
    ItemNode* parent = node->parent();
    // Row and array index differ in a base folder with folders: with 2 of them, leaf 0 is row 2.
    // Qt is told the row, while the erase needs the index.
    const int row = _rowOf(*node);
    const int index = IndexIn(parent->childLeafs(), node.get());
    beginRemoveRows(indexForNode(parent), row, row);
    parent->_childLeafs().erase(parent->_childLeafs().begin() + index);
    node->setParent(nullptr);
    mLeafIndex[static_cast<std::size_t>(elemType)].erase(elemID);
    endRemoveRows();
    return node;
}

void OutlineModel::_emitNodeChanged(const ItemNode& node)
{
    const QModelIndex index = indexForNode(&node);
    if (index.isValid())
        emit dataChanged(index, index);
}

void OutlineModel::_tellFolderChanged(const ItemNode& leaf)
{
    // The list models show the folder in a column of their own.
    leaf.NotifyChanged(std::vector<std::string> { "folderId", "folderName" });
}

// Variables have signals of their own. A null node has no type to go by and ends in
// selectVariable(nullptr), even when an edit was asked for.
void OutlineModel::_select(ItemNode* node, bool edit)
{
    if (!node || node->theType() == 4) {
        if (edit && node)
            emit editVariable(node);
        else
            emit selectVariable(node);
        return;
    }
    if (edit)
        emit editItem(node);
    else
        emit selectItem(node);
}

void OutlineModel::HandleServerAddLeaf(std::int32_t elemType, std::uint64_t elemID)
{
    // A leaf already in the tree is left alone, so a repeated broadcast adds no second row.
    if (!mLeafSource || findLeaf(elemType, elemID))
        return;
    // The list model must have taken in the element before this call, because the node comes from
    // there.
    ItemNode::TNodePtr leaf = mLeafSource->outlineLeaf(elemType, elemID);
    if (!leaf)
        return;
    _addLeafToFolder(leaf, elemType, leaf->folderId());
}

void OutlineModel::HandleServerRemoveLeaf(std::uint64_t elemID, std::int32_t elemType)
{
    _removeLeafFromFolder(elemType, elemID);
}

// Brings the tree in line with a changed element: it is removed when no longer shown, and
// otherwise added, exchanged, moved to another folder or just redrawn.
void OutlineModel::HandleServerReplaceLeaf(std::int32_t elemType, std::uint64_t elemID, bool shown)
{
    ItemNode::TNodePtr inTree = findLeaf(elemType, elemID);
    if (!shown) {
        if (inTree)
            _removeLeafFromFolder(elemType, elemID);
        return;
    }
    ItemNode::TNodePtr current = mLeafSource ? mLeafSource->outlineLeaf(elemType, elemID) : inTree;
    if (!current)
        return;
    if (inTree != current) {
        // Newly shown, or the list model made a new node for the element.
        if (inTree)
            _removeLeafFromFolder(elemType, elemID);
        _addLeafToFolder(current, elemType, current->folderId());
        return;
    }
    // The replace may have put it in another folder.
    if (_findFolderFromType(elemType, current->folderId()) != current->parent()) {
        _removeLeafFromFolder(elemType, elemID);
        _addLeafToFolder(current, elemType, current->folderId());
        return;
    }
    _emitNodeChanged(*current);
}

void OutlineModel::HandleServerSelectLeaf(std::int32_t elemType, std::uint64_t elemID)
{
    // The list is asked first, so an element can be selected even when the tree does not hold it.
    ItemNode::TNodePtr node = mLeafSource ? mLeafSource->outlineLeaf(elemType, elemID) : nullptr;
    if (!node)
        node = findLeaf(elemType, elemID);
    _select(node.get(), false);
}

void OutlineModel::HandleServerEditLeaf(std::int32_t elemType, std::uint64_t elemID)
{
    ItemNode::TNodePtr node = mLeafSource ? mLeafSource->outlineLeaf(elemType, elemID) : nullptr;
    if (!node)
        node = findLeaf(elemType, elemID);
    _select(node.get(), true);
}

void OutlineModel::HandleServerMoveItem(
    std::int32_t elemType, std::uint64_t elemID, std::uint64_t folderID, const CCString&)
{
    // The move is told to views as a removal followed by an insertion, so they do not carry the
    // row's selection along.
    ItemNode::TNodePtr node = _removeLeafFromFolder(elemType, elemID);
    if (!node)
        return;
    node->_setFolderId(folderID);
    _addLeafToFolder(node, elemType, folderID);
    // Sent after the insert, when the leaf already carries its new folder ID and folder name.
    _tellFolderChanged(*node);
    if (elemType == 4)
        emit selectVariable(nullptr);
}

// ---- folders ------------------------------------------------------------------------------------------

void OutlineModel::HandleServerAddFolder(std::int32_t elemType, const CFolderElem& folder, bool select)
{
    ItemNode* base = baseFolder(elemType);
    if (!base)
        return;
    ItemNode::TNodePtr node = _makeFolderNode(elemType, folder, *base);
    const QModelIndex baseIndex = indexForNode(base);
    auto& folders = base->_childFolders();
    folders.reserve(folders.size() + 1);
    // Variable folders go to the end unsorted, and into both arrays inside one insert, because
    // they take up a single row.
    if (elemType == 4) {
        auto& leafs = base->_childLeafs();
        leafs.reserve(leafs.size() + 1);
        const int row = static_cast<int>(leafs.size());
        beginInsertRows(baseIndex, row, row);
        folders.push_back(node);
        leafs.push_back(node);
        endInsertRows();
        if (select)
            emit editVariable(node.get());
        return;
    }
    // Folders come first under the base folder, so the array position is also the row. "Boiler"
    // added to "Attic" and "Cellar" goes in at 1.
    const auto position = std::upper_bound(folders.begin(), folders.end(), node, NameBefore);
    const int row = static_cast<int>(position - folders.begin());
    beginInsertRows(baseIndex, row, row);
    folders.insert(position, node);
    endInsertRows();
    if (select)
        emit editItem(node.get());
}

void OutlineModel::HandleServerRemoveFolder(std::uint64_t folderID, std::int32_t elemType)
{
    ItemNode* base = baseFolder(elemType);
    if (!base)
        return;
    auto& folders = base->_childFolders();
    auto& baseLeafs = base->_childLeafs();
    int index = -1;
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (folders[i]->elemId() == folderID)
            index = static_cast<int>(i);
    // An unknown folder still moves the selection, to the last folder or, without folders, to the
    // base folder.
    if (index < 0) {
        if (elemType == 4)
            emit selectVariable(nullptr);
        else
            emit selectItem(folders.empty() ? base : folders.back().get());
        return;
    }
    // Keeps the node alive after it has been erased from the arrays, until the end of the method.
    ItemNode::TNodePtr node = folders[static_cast<std::size_t>(index)];
    // The selection goes to the folder above, or to the base folder if the first one was removed.
    ItemNode* before = index > 0 ? folders[static_cast<std::size_t>(index) - 1].get() : base;
    // Its elements go to the top level, where later broadcasts can find them.
    const ItemNode::TNodeArray orphans = node->childLeafs();
    baseLeafs.reserve(baseLeafs.size() + orphans.size());

    const QModelIndex baseIndex = indexForNode(base);
    // For variables this is the place in the leaf array, for other types the place among the
    // folders; both arrays must still hold the node at this point.
    const int row = _rowOf(*node);
    beginRemoveRows(baseIndex, row, row);
    folders.erase(folders.begin() + index);
    if (elemType == 4)
        baseLeafs.erase(baseLeafs.begin() + IndexIn(baseLeafs, node.get()));
    node->_childLeafs().clear();
    node->setParent(nullptr);
    endRemoveRows();

    if (!orphans.empty()) {
        // Counted after the folder is gone, so that it fits the rows the views now know. With 1
        // folder and 3 leaves left, two orphans become rows 4 and 5.
        const int first = _appendRow(*base);
        beginInsertRows(baseIndex, first, first + static_cast<int>(orphans.size()) - 1);
        for (const auto& leaf : orphans) {
            leaf->setParent(base);
            leaf->setFolderName(base->name());
            leaf->_setFolderId(0);
            baseLeafs.push_back(leaf);
        }
        endInsertRows();
        // Listeners are told once the rows are in place, so they find the tree consistent.
        for (const auto& leaf : orphans)
            _tellFolderChanged(*leaf);
    }
    if (elemType == 4)
        emit selectVariable(nullptr);
    else
        emit selectItem(before);
}

void OutlineModel::HandleServerReplaceFolder(
    std::uint64_t folderID, std::int32_t elemType, const CFolderElem& folder, bool select)
{
    ItemNode::TNodePtr node = _findFolderNode(elemType, folderID);
    if (!node)
        return;
    ItemNode* base = node->parent();
    // Set by renameFolder: a folder the user renamed here is selected again even if the broadcast
    // does not ask for it. The note is used up by the first match.
    const bool renamedHere = mSelectNextFolderRename
        && *mSelectNextFolderRename == std::make_pair(static_cast<int>(elemType), folderID);
    if (renamedHere)
        mSelectNextFolderRename.reset();

    node->_setName(folder.GetName());
    node->_setRemoteDisplay(folder.GetDisplayInRemoteUI());
    // Leaves hold a copy of their folder's name, which has to be renewed along with it.
    for (const auto& leaf : node->childLeafs()) {
        leaf->setFolderName(node->name());
        _tellFolderChanged(*leaf);
    }
    _emitNodeChanged(*node);

    if (elemType == 4) {
        if (select)
            emit selectVariable(node.get());
        return;
    }
    // Keep the folders sorted by name.
    auto& folders = base->_childFolders();
    const int from = IndexIn(folders, node.get());
    // The new place is looked up in a copy without the node, since with its new name in the old
    // place the array may no longer be sorted.
    ItemNode::TNodeArray others = folders;
    others.erase(others.begin() + from);
    const int to
        = static_cast<int>(std::upper_bound(others.begin(), others.end(), node, NameBefore) - others.begin());
    if (to != from) {
        const QModelIndex baseIndex = indexForNode(base);
        // Qt counts the destination before the move, so a move down needs one more. With A, B, C
        // and A renamed to D, from is 0, to is 2 and the destination is 3. Moving up, the position
        // is used as it is. Equal positions are left out above, as Qt refuses a move onto itself.
        beginMoveRows(baseIndex, from, from, baseIndex, to > from ? to + 1 : to);
        others.insert(others.begin() + to, node);
        folders.swap(others);
        endMoveRows();
    }
    if (select || renamedHere)
        emit selectItem(node.get());
}

// ---- commands --------------------------------------------------------------------------------------------

void OutlineModel::addFolder(int elemType)
{
    CXmlDict payload(CCString("Data"));
    payload[CCString("ElemType")].SetShort(static_cast<std::int16_t>(elemType));
    payload[CCString("BaseID")].SetULong(0);
    // Waits for the server's answer, for 5 seconds at most; the folder to add is then made from
    // the reply.
    const CXmlContainer reply
        = CAppCore::SendRequest("FindFolderUniqueName", CXmlContainer(payload), kFindFolderNameTimeoutSec);
    // Made after the waiting request, so it covers the AddFolder command alone.
    CClientMgr::StCommandAnswersAsync answers(AlertWhenRefused(CCString("addFolder")));
    CDatabaseClient::GetCurrent()->AddFolder(elemType, CFolderElem(reply.GetValue()), true, true);
}

// The folder commands are the user's own edits: they go as commands whose
// answer comes back without the window waiting, so that a refusal (a name
// taken, say) is shown to the user instead of only logged by the server.
void OutlineModel::deleteFolder(const ItemNode& folder, bool savingContents)
{
    CClientMgr::StCommandAnswersAsync answers(AlertWhenRefused(CCString("deleteFolder")));
    CDatabaseClient::GetCurrent()->DeleteFolder(folder.theType(), folder.elemId(), !savingContents, true);
}

void OutlineModel::renameFolder(const ItemNode& folder, const CCString& newName)
{
    // The server refuses a folder without a name: refused here, as the name
    // fields of the editors refuse it, and the folder keeps its name. Told
    // once the outline's editor has closed, not from inside its commit.
    if (newName.IsEmpty()) {
        const CCString information
            = CCString("Folder names must not be empty. The folder keeps its name \u201c") + folder.name()
            + CCString("\u201d.");
        // The text is built beforehand and captured by value, because the folder may be gone by
        // the time the alert runs.
        PerformAfterDelay(this, 0, [information] { RunAlert(CCString("A folder needs a name."), information); });
        return;
    }
    CClientMgr::StCommandAnswersAsync answers(AlertWhenRefused(CCString("renameFolder")));
    CFolderElem::SendSetName(folder.theType(), CElemID(folder.elemId()), newName, true);
    // Noted after the command was sent, so a send that throws leaves no note behind. There is room
    // for one note, and a later rename replaces it.
    mSelectNextFolderRename = std::make_pair(folder.theType(), folder.elemId());
}

void OutlineModel::setRemoteFolderDisplay(bool display, const ItemNode& folder)
{
    CClientMgr::StCommandAnswersAsync answers(AlertWhenRefused(CCString("setRemoteFolderDisplay")));
    CFolderElem::SendSetDisplayInRemoteUI(folder.theType(), CElemID(folder.elemId()), display, true);
}

void OutlineModel::moveNode(const ItemNode& elem, const ItemNode& folder)
{
    // Dropping on a base folder means the top level, which has folder ID 0. The tree itself
    // changes in HandleServerMoveItem.
    const std::uint64_t folderID = folder.metaItem() ? 0 : folder.elemId();
    CDatabaseClient::GetCurrent()->MoveToFolder(elem.theType(), elem.elemId(), folderID);
}

// ---- QAbstractItemModel ------------------------------------------------------------------------------

QModelIndex OutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid()) {
        if (row >= kBaseFolderCount)
            return QModelIndex();
        return createIndex(row, 0, mBaseFolders[static_cast<std::size_t>(row)].get());
    }
    const auto* node = static_cast<const ItemNode*>(parent.internalPointer());
    ItemNode* child = _childAt(*node, row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex OutlineModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    const auto* node = static_cast<const ItemNode*>(child.internalPointer());
    // A base folder has no parent node, which gives the invalid index, Qt's sign for the top
    // level.
    return indexForNode(node->parent());
}

int OutlineModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return kBaseFolderCount;
    // By Qt's convention, only column 0 has children.
    if (parent.column() != 0)
        return 0;
    return _childCount(*static_cast<const ItemNode*>(parent.internalPointer()));
}

int OutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant OutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    auto* node = static_cast<ItemNode*>(index.internalPointer());
    // Exceptions must not travel through Qt's view code, so a failure is logged and the cell stays
    // empty.
    try {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::AccessibleTextRole:
            return ToQString(node->name());
        case Qt::ForegroundRole:
            return ToQColor(node->itemFontColor());
        case Qt::FontRole:
            return node->itemFont();
        case kNodeRole:
            // A plain pointer that passes on no ownership; it must not be kept beyond the node's
            // life.
            return QVariant::fromValue(static_cast<void*>(node));
        default:
            return QVariant();
        }
    } catch (...) {
        LogAction("data");
        return QVariant();
    }
}

bool OutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    auto* node = static_cast<ItemNode*>(index.internalPointer());
    // Names of leaves and base folders are not edited through this model; flags uses the same test
    // to offer an editor.
    if (!node->folder())
        return false;
    try {
        // No dataChanged is sent here; HandleServerReplaceFolder sends it when the server's
        // version of the folder arrives.
        node->setName(FromQString(value.toString()));
        return true;
    } catch (...) {
        LogAction("setData");
        return false;
    }
}

Qt::ItemFlags OutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const auto* node = static_cast<const ItemNode*>(index.internalPointer());
    if (node->folder())
        flags |= Qt::ItemIsEditable;
    // Spares views the question for children and keeps them from drawing an expander.
    if (node->leaf())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}
