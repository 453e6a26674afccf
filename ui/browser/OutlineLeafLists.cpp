/*
 * Answers the outline's requests for leaves by passing them to one of six list models, chosen by
 * element type. The outline asks for a whole list when it rebuilds a base folder and for a single
 * element when a broadcast names one. The lists are held by reference and must outlive this
 * object.
 */
#include "ui/browser/OutlineLeafLists.h"

#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"

namespace {

template <typename TList> ItemNode::TNodeArray LeavesOf(const TList& list)
{
    // Copies the pointers into an array of the base type; the elements themselves stay shared with
    // the list.
    auto models = list.sharedElemArray();
    return ItemNode::TNodeArray(models.begin(), models.end());
}

} // namespace

COutlineLeafLists::COutlineLeafLists(ActionGroupList& actionGroups, DeviceList& devices,
    TimeDateActionsList& schedules, TriggerActionList& triggers, VarList& variables,
    ControlPageList& controlPages)
    : mActionGroups(actionGroups)
    , mDevices(devices)
    , mSchedules(schedules)
    , mTriggers(triggers)
    , mVariables(variables)
    , mControlPages(controlPages)
{
}

// An unknown type gives nullopt, which differs from the empty array of a list without elements.
std::optional<ItemNode::TNodeArray> COutlineLeafLists::outlineLeaves(int elemType)
{
    switch (elemType) {
    case 0:
        return LeavesOf(mActionGroups);
    case 1:
        return LeavesOf(mDevices);
    case 2:
        return LeavesOf(mSchedules);
    case 3:
        return LeavesOf(mTriggers);
    case 4:
        return LeavesOf(mVariables);
    case 5:
        return LeavesOf(mControlPages);
    default:
        return std::nullopt;
    }
}

ItemNode::TNodePtr COutlineLeafLists::outlineLeaf(int elemType, std::uint64_t elemID)
{
    switch (elemType) {
    case 0:
        return mActionGroups.sharedModelForElemId(elemID);
    case 1:
        return mDevices.sharedModelForElemId(elemID);
    case 2:
        return mSchedules.sharedModelForElemId(elemID);
    case 3:
        return mTriggers.sharedModelForElemId(elemID);
    case 4:
        return mVariables.sharedModelForElemId(elemID);
    case 5:
        return mControlPages.sharedModelForElemId(elemID);
    default:
        return nullptr;
    }
}
