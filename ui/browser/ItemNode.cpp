#include "ui/browser/ItemNode.h"

ItemNode::ItemNode() = default;
ItemNode::~ItemNode() = default;

EItemColor ItemNode::itemFontColor() const
{
    return !mPluginID.IsEmpty() && !mPluginAvailable ? EItemColor::kRed : EItemColor::kNormal;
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

void ItemNode::_setElemId(std::uint64_t id)
{
    mElemId = id;
    mElemIdStr = CCString(std::to_string(id).c_str());
}
