/*
 * Keeps one node's state and answers questions about the tree around it. The setters that notify
 * store first and tell observers after, while a user's name or remote-display edit goes to the one
 * OutlineModel and is dropped when there is none. The tree queries compare node addresses and
 * search down from an array the caller passes; they do not read the stored parent pointer.
 * indexPathInArray builds on parentFromArray, climbing one level per call.
 */
#include "ui/browser/ItemNode.h"

#include "ui/browser/OutlineModel.h"

#include <QFontDatabase>

#include <algorithm>
#include <string>

namespace {

bool Holds(const ItemNode::TNodeArray& array, const ItemNode* node)
{
    return std::any_of(array.begin(), array.end(), [node](const auto& item) { return item.get() == node; });
}

int IndexIn(const ItemNode::TNodeArray& array, const ItemNode* node)
{
    for (std::size_t i = 0; i < array.size(); ++i)
        if (array[i].get() == node)
            return static_cast<int>(i);
    return -1;
}

// Walks down from root, leaves and folders alike, until the address turns up. The root itself does
// not count, and leaves are not descended into.
bool Under(const ItemNode* node, const ItemNode& root)
{
    for (const auto* children : { &root.childLeafs(), &root.childFolders() })
        for (const auto& child : *children)
            if (child.get() == node || (!child->leaf() && Under(node, *child)))
                return true;
    return false;
}

} // namespace

QColor ToQColor(EItemColor color)
{
    switch (color) {
    case EItemColor::kGray:
        return QColor(Qt::gray);
    case EItemColor::kRed:
        return QColor(Qt::red);
    case EItemColor::kNormal:
        break;
    }
    return QColor(Qt::black);
}

ItemNode::ItemNode()
{
    // Going through the setter makes the text form read 0 from the start rather than stay empty.
    _setElemId(0);
}

ItemNode::~ItemNode() = default;

void ItemNode::_setElemId(std::uint64_t id)
{
    mElemId = id;
    mElemIdStr = CCString(std::to_string(id).c_str());
}

void ItemNode::setTheType(std::int32_t type)
{
    mElemType = type;
    NotifyChanged("theType");
}

void ItemNode::setPluginAvailable(bool value)
{
    mPluginAvailable = value;
    NotifyChanged("pluginAvailable");
}

void ItemNode::setPluginEnabled(bool value)
{
    mPluginEnabled = value;
    NotifyChanged("pluginEnabled");
}

void ItemNode::setPluginIsInterface(bool value)
{
    mPluginIsInterface = value;
    NotifyChanged("pluginIsInterface");
}

void ItemNode::setName(const CCString& name)
{
    if (OutlineModel* outline = OutlineModel::instance())
        outline->renameFolder(*this, name);
}

void ItemNode::setRemoteDisplay(bool value)
{
    if (OutlineModel* outline = OutlineModel::instance())
        outline->setRemoteFolderDisplay(value, *this);
}

QFont ItemNode::itemFont() const
{
    return QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
}

EItemColor ItemNode::itemFontColor() const
{
    return !mPluginID.IsEmpty() && !mPluginAvailable ? EItemColor::kRed : EItemColor::kNormal;
}

ItemNode::TNodeArray ItemNode::_allChildLeafsForType(int type) const
{
    TNodeArray out;
    if (mLeaf)
        return out;
    for (const auto& folder : mChildFolders) {
        // A folder of another type is passed over with its whole subtree, so leaves below it are
        // not collected.
        if (folder->theType() != type)
            continue;
        TNodeArray inner = folder->_allChildLeafsForType(type);
        out.insert(out.end(), inner.begin(), inner.end());
    }
    // The variables base folder lists its folder nodes among its leaves.
    for (const auto& child : mChildLeafs)
        if (child->theType() == type && child->leaf())
            out.push_back(child);
    return out;
}

ItemNode* ItemNode::parentFromArray(const TNodeArray& array) const
{
    for (const auto& node : array) {
        // Ends the search at once for a node of the top level. Deeper levels never hit this test,
        // because Holds has already checked their array before the recursion.
        if (node.get() == this)
            return nullptr;
        if (node->leaf())
            continue;
        if (Holds(node->childFolders(), this))
            return node.get();
        if (ItemNode* found = parentFromArray(node->childFolders()))
            return found;
    }
    return nullptr;
}

bool ItemNode::isDescendantOfOrOneOfNodes(const TNodeArray& array) const
{
    return Holds(array, this) || isDescendantOfNodes(array);
}

bool ItemNode::isDescendantOfNodes(const TNodeArray& array) const
{
    return std::any_of(
        array.begin(), array.end(), [this](const auto& node) { return !node->leaf() && Under(this, *node); });
}

std::vector<int> ItemNode::indexPathInArray(const TNodeArray& root) const
{
    // Built from the bottom up: each turn puts an index in front and climbs. For the second child
    // folder of the first root, the first turn stores 1, the next finds no parent, and the top
    // index makes it {0, 1}.
    std::vector<int> path;
    const ItemNode* node = this;
    for (;;) {
        ItemNode* above = node->parentFromArray(root);
        if (!above)
            break;
        int index = IndexIn(above->childLeafs(), node);
        if (index < 0)
            index = IndexIn(above->childFolders(), node);
        if (index < 0)
            return {};
        path.insert(path.begin(), index);
        node = above;
    }
    const int top = IndexIn(root, node);
    if (top < 0)
        return {};
    path.insert(path.begin(), top);
    return path;
}
