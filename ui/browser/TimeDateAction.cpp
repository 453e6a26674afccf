/*
 * Turns a schedule from the client's database into a row of finished texts, sort values and flags,
 * and supplies the list of those rows and the proxy that sorts them. A new row and a replaced one
 * both take their attributes from _Populate, and the getters read that stored copy. The setters
 * work the other way: they send a command for the element ID and leave the copy alone until
 * replaceFromElem brings the new state.
 */
#include "ui/browser/TimeDateAction.h"

#include "client/ClientMgr.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/actions/ActionGroup.h"
#include "model/events/ConditionElem.h"
#include "model/events/EventSchedule.h"
#include "ui/browser/EventFlagCommands.h"
#include "ui/kit/Alerts.h"

namespace {
constexpr std::int32_t kScheduleType = 2;
// The state in which _Populate puts a date beside the next trigger's time; in other states the
// time text stands alone.
constexpr int kNextTriggerPending = 3;
} // namespace

std::int32_t TriggerEnableUploadTag(bool enabled, bool upload)
{
    if (enabled)
        return upload ? 1 : 2;
    return upload ? 3 : 0;
}

// Everything is collected in a local value, so an exception on the way leaves the model that asked
// for it unchanged.
TimeDateAction::SAttrs TimeDateAction::_Populate(const CEventSchedule& schedule)
{
    SAttrs a;
    // The name goes with both sort values to settle ties. It is empty for schedules without name
    // keys, so equal ones among them are left to the element ID in lessThan.
    const CCString name = schedule.UsesNameKeys() ? schedule.GetName() : CCString();
    const CCString time = schedule.DescribeTime();
    const CCString date = schedule.DescribeDate(false);
    // A text such as "11:59 PM" has 8 characters and keeps the date as a separate second string;
    // from 9 on, time and date are joined into one string.
    if (time.GetStdString().size() > 8) {
        a.description.emplace(time + CCString(" ") + date, CCString());
    } else {
        a.description.emplace(time, date, true);
        a.description->forceFirstColumnWidth(65);
    }
    // Sorting uses the weight instead of the shown text, since as text "10:00" would come before
    // "9:00".
    a.description->overrideSortValue(schedule.GetSortWeight(), name);
    a.descriptionVerbose = schedule.Describe();
    if (schedule.GetNextTriggerState() == kNextTriggerPending)
        a.nextTrigger.emplace(schedule.GetNextTriggerTimeText(), schedule.GetNextTriggerDateText(), true);
    else
        a.nextTrigger.emplace(schedule.GetNextTriggerTimeText(), CCString());
    a.nextTrigger->overrideSortValue(schedule.GetNextTriggerSortValue(), name);
    // The names cross here: the schedule's own description becomes the notes, while the model's
    // description holds the time and date rule.
    a.notes = schedule.GetDescription();
    a.conditionDescription = schedule.GetCondition().DescribeCollapsed(true, true);
    a.actionDescription = schedule.GetActionGroup().DescribeSteps(true, true);
    a.controlViewIdentifier = CCString("basic");
    // A schedule that is enabled but not configured is shown as off, and the same goes for its
    // upload flag.
    a.triggerEnabled = schedule.IsEnabled() && schedule.IsConfigured();
    a.uploadEnabled = schedule.IsUploadEnabled() && schedule.IsConfigured();
    a.supressLogging = schedule.IsStealth();
    return a;
}

// An exception from either read passes to the caller and no row comes into being; MakeFallback
// builds one without calling _Populate.
TimeDateAction::TimeDateAction(const CEventSchedule& schedule)
    : CElemModel(kScheduleType)
{
    SAttrs attrs = _Populate(schedule);
    _TakeIdentity(ReadElemIdentity(schedule));
    mA = std::move(attrs);
}

// Only the identity is read from the schedule. The rule and next trigger stay unset, so their
// getters return null, and the flags stay false.
TimeDateAction::TimeDateAction(const CEventSchedule& schedule, SFallback)
    : CElemModel(kScheduleType)
{
    _TakeIdentity(ReadElemIdentity(schedule));
    mA.controlViewIdentifier = CCString("basic");
}

std::shared_ptr<TimeDateAction> TimeDateAction::MakeFallback(const CEventSchedule& schedule)
{
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<TimeDateAction>(new TimeDateAction(schedule, SFallback()));
}

TimeDateAction::~TimeDateAction() = default;

// replaceFromElem announces all of these without comparing old and new values, so an attribute
// added to SAttrs needs its key here.
const std::vector<std::string>& TimeDateAction::ChangeKeys()
{
    static const std::vector<std::string> keys = { "name", "description", "descriptionVerbose", "nextTrigger",
        "conditionDescription", "actionDescription", "controlViewIdentifier", "triggerEnabled", "uploadEnabled",
        "triggerEnableUploadTag",
        // A replace changes these too; observers would otherwise keep the old ones.
        "notes", "supressLogging", "folderId" };
    return keys;
}

void TimeDateAction::replaceFromElem(const CEventSchedule& schedule)
{
    // The old name has to be read before _TakeIdentity overwrites it, because _TellReplaced needs
    // it at the end.
    const CCString oldName = name();
    SElemIdentity id;
    SAttrs attrs;
    try {
        attrs = _Populate(schedule);
        id = ReadElemIdentity(schedule);
    } catch (...) {
        LogCurrentException(CCString("replaceFromElem - TimeDateActionModel"));
        // The attributes may already be complete when reading the identity throws, so both are
        // reset. The row then keeps just its name and ID, like a fallback row.
        attrs = SAttrs();
        attrs.controlViewIdentifier = CCString("basic");
        id = SElemIdentity();
        id.name = schedule.GetName();
        id.elemId = schedule.GID();
    }
    _TakeIdentity(id);
    mA = std::move(attrs);
    // Comes last so that observers who read the model in response find the new values.
    _TellReplaced(oldName, ChangeKeys());
}

void TimeDateAction::setName(const CCString& newName)
{
    // A refused name is shown to the user, without the window waiting.
    CClientMgr::StCommandAnswersAsync answers(AlertWhenRefused(CCString("setName")));
    CEventSchedule::SendSetName(CElemID(elemId()), newName, true);
}

void TimeDateAction::setDescriptionVerbose(const CCString& text)
{
    CEventSchedule::SendSetDescription(CElemID(elemId()), text, false);
}

using TFlags = TEventFlagCommands<CEventSchedule>;

void TimeDateAction::setTriggerEnabled(bool value)
{
    // Passes the shown state along with the wanted one. The shown state is false for an
    // unconfigured schedule, even if its own enabled flag is set.
    TFlags::SetEnabled(elemId(), mA.triggerEnabled, value);
}

void TimeDateAction::setUploadEnabled(bool value)
{
    TFlags::SetUploadEnabled(elemId(), mA.uploadEnabled, value);
}

void TimeDateAction::setSupressLogging(bool value)
{
    TFlags::SetSupressLogging(elemId(), mA.supressLogging, value);
}

void TimeDateAction::setTriggerEnableUploadTag(std::int32_t tag)
{
    TFlags::SetEnableUploadTag(elemId(), tag);
}

// ---- the list ---------------------------------------------------------------------------------

void TimeDateActionsList::_ForEachCached(const std::function<void(const CEventSchedule&)>& visit) const
{
    // A current database client must exist when the list is read.
    TCListEnumConst<CEventSchedule> walk = CDatabaseClient::GetCurrent()->GetScheduleEnumerator();
    while (const CEventSchedule* schedule = walk.Next())
        visit(*schedule);
}

bool TimeDateActionsList::_IsFiltered(const CEventSchedule& schedule) const
{
    return schedule.IsInternalType();
}

namespace {
// Fallback rows have no dual text and give an empty cell; "8:00" with a second string "Daily"
// gives "8:00 Daily".
CCString DualText(const DualTextObject* value)
{
    if (!value)
        return CCString();
    return value->hasSecondStr() ? value->firstStr() + CCString(" ") + value->secondStr() : value->firstStr();
}
} // namespace

// The order must match EColumn, because lessThan picks its comparison by column number.
const std::vector<TimeDateActionsList::SColumn>& TimeDateActionsList::_Columns() const
{
    static const std::vector<SColumn> columns = {
        { "Name", [](const TimeDateAction& m) { return m.name(); } },
        { "Time/Date", [](const TimeDateAction& m) { return DualText(m.description()); } },
        { "Next Trigger", [](const TimeDateAction& m) { return DualText(m.nextTrigger()); } },
        { "Condition", [](const TimeDateAction& m) { return m.conditionDescription(); } },
        { "Actions", [](const TimeDateAction& m) { return m.actionDescription(); } },
        { "Notes", [](const TimeDateAction& m) { return m.notes(); } },
    };
    return columns;
}

// The proxy keeps a reference to the list, so the list must outlive it.
TimeDateSortProxy::TimeDateSortProxy(TimeDateActionsList& list)
    : mList(list)
{
    setSourceModel(&list);
}

bool TimeDateSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const TimeDateAction* a = mList.modelAt(left);
    const TimeDateAction* b = mList.modelAt(right);
    // Without a model on both sides there are no sort values to compare, so Qt's own comparison
    // decides.
    if (!a || !b)
        return QSortFilterProxyModel::lessThan(left, right);
    int result = 0;
    switch (left.column()) {
    case TimeDateActionsList::kColRule:
        result = CompareSortValues(a->description(), b->description());
        break;
    case TimeDateActionsList::kColNextTrigger:
        result = CompareSortValues(a->nextTrigger(), b->nextTrigger());
        break;
    default:
        result = CompareShownTextsThenNames(mList, left, right, *a, *b);
        break;
    }
    // Equal rows are ordered by element ID, which gives them a definite order instead of leaving
    // them tied.
    return LessOrEarlierId(result, *a, *b);
}
