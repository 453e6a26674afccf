#pragma once

// The model of one action group with one step model per action, and the list
// of every action group. Setters send the server's command; the model changes
// with the broadcast, its steps rebuilt and renumbered. Main thread only.

#include "ui/browser/ElemModel.h"
#include "ui/browser/SimpleElemList.h"

#include <memory>
#include <string>
#include <vector>

class CActionGroup;
class CActionWrapper;

// One line of a group: the action's description and its delay.
class ActionStep : public ItemNode
{
public:
    ActionStep(const CActionWrapper& action, std::int32_t stepIndex);
    ~ActionStep() override;

    const CCString& description() const { return mDescription; }
    std::int32_t stepIndex() const { return mStepIndex; }
    void setStepIndex(std::int32_t index);

    // A step has no command of its own.
    void setName(const CCString&) override { }
    void setRemoteDisplay(bool) override { }

    // "; delay " and the delay; over a day the days come first ("1 day 01:01:01").
    static CCString DelayText(std::uint64_t seconds);

private:
    CCString mDescription;
    std::int32_t mStepIndex = 0;
};

class ActionGroup : public CElemModel
{
public:
    explicit ActionGroup(const CActionGroup& group);
    static std::shared_ptr<ActionGroup> MakeFallback(const CActionGroup& group);
    ~ActionGroup() override;

    void replaceFromElem(const CActionGroup& group);
    static const std::vector<std::string>& ChangeKeys();

    const CCString& description() const { return mDescription; }
    const CCString& controlViewIdentifier() const { return mControlViewIdentifier; }
    const std::vector<std::shared_ptr<ActionStep>>& stepsArray() const { return mSteps; }
    // The steps' texts, one per line.
    CCString stepsText() const;

    void setName(const CCString& name) override;
    void setDescription(const CCString& text);
    void setRemoteDisplay(bool value) override;

private:
    struct SFallback
    {
    };
    ActionGroup(const CActionGroup& group, SFallback);

    CCString mDescription;
    CCString mControlViewIdentifier;
    std::vector<std::shared_ptr<ActionStep>> mSteps;
};

class ActionGroupList : public TSimpleElemList<ActionGroup, CActionGroup>
{
public:
    enum EColumn
    {
        kColName,
        kColDescription,
        kColActions,
    };

protected:
    void _ForEachCached(const std::function<void(const CActionGroup&)>& visit) const override;
    const char* _ReloadContext() const override { return "reloadListData - ActionGroupModel"; }
    const std::vector<SColumn>& _Columns() const override;
};

using CActionGroupViewSink = TListViewSink<ActionGroupList, CActionGroup>;
