#pragma once

// The outline's leaves taken from the application's six list models: the
// outline shows the very element models the lists show. Main thread only.

#include "ui/browser/OutlineModel.h"

class ActionGroupList;
class ControlPageList;
class DeviceList;
class TimeDateActionsList;
class TriggerActionList;
class VarList;

class COutlineLeafLists : public IOutlineLeafSource
{
public:
    COutlineLeafLists(ActionGroupList& actionGroups, DeviceList& devices, TimeDateActionsList& schedules,
        TriggerActionList& triggers, VarList& variables, ControlPageList& controlPages);

    std::optional<ItemNode::TNodeArray> outlineLeaves(int elemType) override;
    ItemNode::TNodePtr outlineLeaf(int elemType, std::uint64_t elemID) override;

private:
    ActionGroupList& mActionGroups;
    DeviceList& mDevices;
    TimeDateActionsList& mSchedules;
    TriggerActionList& mTriggers;
    VarList& mVariables;
    ControlPageList& mControlPages;
};
