#pragma once

// The model of one schedule, with the texts of the schedule pane (rule, full
// sentence, next trigger, condition, actions, notes) and their sort values,
// and the list of every schedule a user made (internal schedules are never
// rows). Setters send the server's command; the model changes with the
// broadcast. Main thread only.

#include "ui/browser/DualTextObject.h"
#include "ui/browser/ElemModel.h"
#include "ui/browser/SimpleElemList.h"

#include <QSortFilterProxyModel>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CEventSchedule;

// Enabled and uploading 1, enabled only 2, uploading only 3, neither 0.
std::int32_t TriggerEnableUploadTag(bool enabled, bool upload);

class TimeDateAction : public CElemModel
{
public:
    explicit TimeDateAction(const CEventSchedule& schedule);
    static std::shared_ptr<TimeDateAction> MakeFallback(const CEventSchedule& schedule);
    ~TimeDateAction() override;

    void replaceFromElem(const CEventSchedule& schedule);
    static const std::vector<std::string>& ChangeKeys();

    // The time and date rule; null only on a fallback row.
    const DualTextObject* description() const { return mA.description ? &*mA.description : nullptr; }
    const CCString& descriptionVerbose() const { return mA.descriptionVerbose; }
    const DualTextObject* nextTrigger() const { return mA.nextTrigger ? &*mA.nextTrigger : nullptr; }
    const CCString& conditionDescription() const { return mA.conditionDescription; }
    const CCString& actionDescription() const { return mA.actionDescription; }
    const CCString& controlViewIdentifier() const { return mA.controlViewIdentifier; }
    const CCString& notes() const { return mA.notes; }
    bool triggerEnabled() const { return mA.triggerEnabled; }
    bool uploadEnabled() const { return mA.uploadEnabled; }
    bool supressLogging() const { return mA.supressLogging; }
    std::int32_t triggerEnableUploadTag() const
    {
        return TriggerEnableUploadTag(mA.triggerEnabled, mA.uploadEnabled);
    }

    void setName(const CCString& name) override;
    // The schedule's notes.
    void setDescriptionVerbose(const CCString& text);
    void setRemoteDisplay(bool) override { }
    void setTriggerEnabled(bool value);
    void setUploadEnabled(bool value);
    void setSupressLogging(bool value);
    void setTriggerEnableUploadTag(std::int32_t tag);

private:
    struct SAttrs
    {
        std::optional<DualTextObject> description;
        CCString descriptionVerbose;
        std::optional<DualTextObject> nextTrigger;
        CCString conditionDescription;
        CCString actionDescription;
        CCString controlViewIdentifier;
        CCString notes;
        bool triggerEnabled = false;
        bool uploadEnabled = false;
        bool supressLogging = false;
    };
    struct SFallback
    {
    };
    TimeDateAction(const CEventSchedule& schedule, SFallback);
    static SAttrs _Populate(const CEventSchedule& schedule);

    SAttrs mA;
};

class TimeDateActionsList : public TSimpleElemList<TimeDateAction, CEventSchedule>
{
public:
    enum EColumn
    {
        kColName,
        kColRule,
        kColNextTrigger,
        kColCondition,
        kColActions,
        kColNotes,
    };

protected:
    void _ForEachCached(const std::function<void(const CEventSchedule&)>& visit) const override;
    const char* _ReloadContext() const override { return "reloadListData - TimeDateActionModel"; }
    bool _IsFiltered(const CEventSchedule& schedule) const override;
    const std::vector<SColumn>& _Columns() const override;
};

// Sorts the schedule table: the rule and next-trigger columns by their sort
// values (ties by name), the others by text; ties by element ID.
class TimeDateSortProxy : public QSortFilterProxyModel
{
public:
    explicit TimeDateSortProxy(TimeDateActionsList& list);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    TimeDateActionsList& mList;
};

using CScheduleViewSink = TListViewSink<TimeDateActionsList, CEventSchedule>;
