/*
 * Runs the schedule editor from opening to saving. openDialogFor finds an open window or asks the
 * server for what a new one needs, and the constructor then edits a private copy of the schedule
 * through named keys that the controls are bound to. Values that opening fills in are remembered
 * in mOpened, so that an untouched schedule counts as unchanged and the fillers are taken out
 * again on OK. okHit commits the fields, checks the rules and sends a second copy; its answer
 * arrives in _SaveDone. The embedded action and condition editors work inside the private copy and
 * must be released before it.
 */
#include "ui/editors/TimeDateDialogController.h"
#include "ui/editors/TimeDateDialogWidgets.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ConnectionEpoch.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/TimeMgr.h"
#include "foundation/Xml.h"
#include "model/events/EventSchedule.h"
#include "platform/StringBridge.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ConditionEditor.h"
#include "ui/editors/EditorOpening.h"
#include "ui/editors/EditorSave.h"
#include "ui/editors/SunDetailsSheet.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/WindowOpeners.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>

using namespace timedate;

namespace {

constexpr std::uint32_t kRequestTimeoutSec = 10;
constexpr std::uint64_t kOneYearSeconds = 31449600; // 364 days
constexpr int kScheduleType = 2;
// Put into the day-of-month list while another date type is in use, so that switching to "On days
// of the month" starts with a choice. WriteRepeat clears the list again for the other known types.
const char* const kDayOfMonthDefaults = "1, 2, 29, 30";

CDatabaseClient& Database()
{
    return *CDatabaseClient::GetCurrent();
}

// The schedule in its server form as text. Comparing two such texts is how the editor tells
// whether anything changed, so it needs no field-by-field test.
std::string BytesOf(const CEventSchedule& schedule)
{
    return CXmlWriter::ToText(CXmlContainer(schedule.WriteElemDict(kElemDictForm_Server))).GetStdString();
}

// A copy whose action steps hold their own actions: what the editor changes
// never reaches the cached schedule it was copied from.
std::unique_ptr<CEventSchedule> PrivateCopy(const CEventSchedule& source)
{
    auto copy = std::make_unique<CEventSchedule>(source);
    CActionGroup& actions = copy->GetActionGroup();
    // The steps are replaced one by one because copying the schedule alone does not give them
    // actions of their own.
    for (long i = 0; i < static_cast<long>(actions.GetCount()); ++i) {
        CActionWrapper step(actions.ItemAt(i));
        step.SetDeepCopy(true);
        actions.ReplaceAt(i, step);
    }
    actions.Unshare();
    return copy;
}

} // namespace

// ---- pieces the rule panels share ----------------------------------------------------------------

namespace timedate {

// In the order of the weekday bits, Sunday first: the index is used as the bit number by
// setDaysOfWeek and as the index of the shown names.
const char* const kWeekdayKeys[7] = { "daysOfWeekSunday", "daysOfWeekMonday", "daysOfWeekTuesday",
    "daysOfWeekWednesday", "daysOfWeekThursday", "daysOfWeekFriday", "daysOfWeekSaturday" };

QComboBox* MakePopUp(QWidget* parent, const char* name, const QString& accessibleName)
{
    auto* popUp = new QComboBox(parent);
    popUp->setObjectName(QString::fromLatin1(name));
    popUp->setAccessibleName(accessibleName);
    return popUp;
}

// Makes a field for whole numbers from low to high, named after its key. The formatter is a child
// of the field, so it lasts as long as the binding's use of it there.
QLineEdit* BindNumberField(CBindings& bindings, const SBoundKey& key, QWidget* parent, const QString& accessibleName,
    double low, double high)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromStdString(key.key));
    field->setAccessibleName(accessibleName);
    field->setMaximumWidth(80);
    auto* formatter = new NumFormatter(field);
    formatter->setForceIntegersOnly();
    formatter->setForcePositiveOnly();
    formatter->setMinimum(low);
    formatter->setMaximum(high);
    bindings.BindText(field, key, formatter);
    return field;
}

} // namespace timedate

// ---- opening -------------------------------------------------------------------------------

const CCString& TimeDateDialogController::WindowName()
{
    // Made on first use and never destroyed, so it stays usable while other static objects are
    // torn down at exit.
    static const CCString& name = *new CCString("TimeDateDialog");
    return name;
}

namespace {

// Schedules whose editor is being asked for, with the tab and the connection
// asked on: a second click while the server answers only changes the tab.
struct SPendingOpen
{
    // The tab asked for last wins: a click for tab 2 while the request for tab 0 is under way
    // opens the window on tab 2.
    int tab = 0;
    std::uint64_t epoch = 0;
};
std::map<std::uint64_t, SPendingOpen>& PendingOpens()
{
    static std::map<std::uint64_t, SPendingOpen>& pending = *new std::map<std::uint64_t, SPendingOpen>;
    return pending;
}

// The waiting counterpart of AskForOpening, used by the shorter constructor. It blocks on each
// request, and a failure or a time that is not a number leaves as an exception.
TimeDateDialogController::SOpeningAnswers WaitForOpeningAnswers(std::uint64_t scheduleId)
{
    TimeDateDialogController::SOpeningAnswers answers;
    // Only a new schedule needs a name from the server; an existing one brings its own.
    if (scheduleId == 0)
        answers.name = CAppCore::SendStringRequest("FindEventScheduleUniqueName", CCString(), kRequestTimeoutSec);
    answers.currentTime
        = std::stoull(CAppCore::SendStringRequest("GetCurrentTime", CCString(), kRequestTimeoutSec).GetStdString());
    return answers;
}

} // namespace

// True means that a window was shown or that its opening is under way; a later failure is told by
// an alert, not by this result. False means the attempt failed at once and was logged. Id 0 asks
// for a new schedule and is never matched with an open window or a pending request.
bool TimeDateDialogController::openDialogFor(std::uint64_t scheduleId, const CCString& title, int tab)
{
    try {
        if (scheduleId != 0) {
            if (auto* open = FindAndShowWindowOf<TimeDateDialogController>(
                    WindowName(), CCString(std::to_string(scheduleId)))) {
                open->setCurrentTabIdentifier(QString::number(tab));
                return true;
            }
            // Refused now, not after the server's answers.
            Database().GetScheduleByID(scheduleId);
            // One asked on a connection since gone is asked anew.
            const auto pending = PendingOpens().find(scheduleId);
            if (pending != PendingOpens().end() && pending->second.epoch == CurrentConnectionEpoch()) {
                pending->second.tab = tab;
                return true;
            }
            // Recorded before asking, so that a second call made before the answer finds it and
            // does not open a second editor.
            PendingOpens()[scheduleId] = { tab, CurrentConnectionEpoch() };
        }
        // The connection's number at the time of asking; the answer compares it with the number
        // current then.
        const std::uint64_t epoch = CurrentConnectionEpoch();
        AskForOpening(scheduleId, [scheduleId, title, tab, epoch](const SOpeningAnswers* answers, const CCError* error) {
            // The tab is looked up again on arrival, as a later click may have changed it. Only an
            // entry of the same connection is used and removed, so a late answer leaves the entry
            // of a newer request in place.
            int shownTab = tab;
            if (scheduleId != 0) {
                const auto pending = PendingOpens().find(scheduleId);
                if (pending != PendingOpens().end() && pending->second.epoch == epoch) {
                    shownTab = pending->second.tab;
                    PendingOpens().erase(pending);
                }
            }
            // The connection it was asked on is gone: nothing to edit.
            if (epoch != CurrentConnectionEpoch())
                return;
            const CCString what("The schedule editor could not be opened.");
            if (error) {
                LogCaughtException(CCString("openDialogFor"), *error);
                RunErrorAlert(*error, what);
                return;
            }
            try {
                auto* editor = new TimeDateDialogController(scheduleId, title, shownTab, *answers);
                // The editor has no owner here, so it is made to own itself before it is shown.
                editor->SetSelfOwned();
                editor->showWindow();
            } catch (...) {
                AlertCaughtError(CCString("openDialogFor"), what);
            }
        });
        return true;
    } catch (...) {
        // Without this the entry would stay behind, and later clicks on the connection would only
        // change its tab and wait for an answer that is not coming.
        if (scheduleId != 0)
            PendingOpens().erase(scheduleId);
        LogCurrentException(CCString("openDialogFor"));
        return false;
    }
}

// Asks without blocking, one request after the other: a name for a new schedule, then the time.
// The first failure goes to the handler with null answers and ends the chain. The pointers given
// to the handler are good only during the call.
void TimeDateDialogController::AskForOpening(
    std::uint64_t scheduleId, std::function<void(const SOpeningAnswers*, const CCError*)> handler)
{
    // Shared by the callbacks, so the name from the first answer is still there when the second
    // one arrives, after this function has returned.
    auto answers = std::make_shared<SOpeningAnswers>();
    auto askTime = [answers, handler]() {
        CAppCore::SendRequestAsync(CCString("GetCurrentTime"), CXmlContainer(kXmlString, CCString("Data"), CCString()),
            kRequestTimeoutSec, [answers, handler](const CXmlContainer& reply, const CCError* error) {
                if (error) {
                    handler(nullptr, error);
                    return;
                }
                try {
                    // stoull throws on text that does not start with a number; the catch turns
                    // that into an error for the handler, so the caller hears of it like any
                    // failed request.
                    answers->currentTime = std::stoull(reply.GetValue().GetStdString());
                } catch (...) {
                    const CCError bad(
                        CCString(kLowLevelBadParameterError), CCString("the server's time is no number"), true);
                    handler(nullptr, &bad);
                    return;
                }
                handler(answers.get(), nullptr);
            });
    };
    if (scheduleId != 0) {
        askTime();
        return;
    }
    CAppCore::SendRequestAsync(CCString("FindEventScheduleUniqueName"),
        CXmlContainer(kXmlString, CCString("Data"), CCString()), kRequestTimeoutSec,
        [answers, handler, askTime](const CXmlContainer& reply, const CCError* error) {
            if (error) {
                handler(nullptr, error);
                return;
            }
            answers->name = reply.GetValue();
            askTime();
        });
}

// Waits for the server on the calling thread, then goes on as the other constructor does.
// openDialogFor uses the other one, with answers already in hand.
TimeDateDialogController::TimeDateDialogController(std::uint64_t scheduleId, const CCString& title, int tab)
    : TimeDateDialogController(scheduleId, title, tab, WaitForOpeningAnswers(scheduleId))
{
}

// The order matters: the copy is taken and its bytes noted before the defaults go in, the keys
// exist before the controls are bound to them, and the bytes shown are noted after the embedded
// editors have had their effect.
TimeDateDialogController::TimeDateDialogController(
    std::uint64_t scheduleId, const CCString& title, int tab, const SOpeningAnswers& answers)
    : mScheduleId(scheduleId)
    , mWinTitle(ToQString(title))
    , mCurrentTabIdentifier(QString::number(tab))
{
    if (scheduleId != 0) {
        mElem = PrivateCopy(Database().GetScheduleByID(scheduleId));
        mOrigName = mElem->GetName();
        // Taken before any default is filled in, as okHit compares the schedule to be sent with
        // what the server holds.
        mOpened.serverBytes = BytesOf(*mElem);
    } else {
        mElem = std::make_unique<CEventSchedule>(answers.name, CCString());
    }
    const CTimeMgr* clock = CAppCore::GetTimeMgr();
    if (!clock)
        ThrowError(CCString(kUnexpectedNullError), CCString("no time manager"));
    mCurTimeCount = answers.currentTime;
    mOneYearTimeCount = mCurTimeCount + kOneYearSeconds;
    mCurDateTime = clock->SecondsToDateTime(static_cast<std::int64_t>(mCurTimeCount));
    mOneYearDateTime = clock->SecondsToDateTime(static_cast<std::int64_t>(mOneYearTimeCount));
    _ApplyOpeningDefaults();
    _DefineKeys();
    // Noted now because building the window can add a first step, and afterwards the two cases
    // look alike.
    const bool hadNoSteps = mElem->GetActionGroup().GetCount() == 0;
    _BuildWindow(tab);
    // After the embedded editors: an action group without steps shows one.
    mOpened.shownBytes = BytesOf(*mElem);
    // That step, left as it is, is no change: the server's schedule with it
    // is what an unchanged OK compares with.
    if (scheduleId != 0 && hadNoSteps && mElem->GetActionGroup().GetCount() == 1) {
        // Starts again from the cached schedule, since mElem already carries the defaults that
        // opening filled in.
        auto server = PrivateCopy(Database().GetScheduleByID(scheduleId));
        server->GetActionGroup().AddLast(CActionWrapper());
        mOpened.serverBytes = BytesOf(*server);
    }
    // An existing schedule is registered by its id, which is how openDialogFor finds its window
    // again. A new one has no id to be found by.
    if (scheduleId != 0)
        RegisterWindowController(WindowName(), CCString(std::to_string(scheduleId)), this);
    else
        RegisterUnnamedWindowController(this);
    BindToConnection();
}

TimeDateDialogController::~TimeDateDialogController()
{
    ReleaseParts();
}

// Fills gaps in the working copy so that the controls have something sensible to show. Each value
// is noted twice, as stored and as shown; _RestoreUntouchedDefaults uses the pair to take back
// what the user left alone.
void TimeDateDialogController::_ApplyOpeningDefaults()
{
    CEventSchedule& s = *mElem;
    mOpened.time = s.GetTime();
    mOpened.timeType = s.GetTimeType();
    mOpened.dateType = s.GetDateType();
    mOpened.start = _DateStart();
    mOpened.end = _DateEnd();
    // A rule without a usable time of day starts from the server's current time, cut to the
    // minute: 14:35:20 gives 14 * 3600 + 35 * 60 = 52500.
    if (s.GetTimeType() != CEventSchedule::kTimeType_TimeOfDay || s.GetTime() == kUnsetTime)
        s.SetTime(static_cast<std::uint64_t>(mCurDateTime.hour) * 3600 + mCurDateTime.minute * 60);
    // A month or day of 0 means no date is stored. The start then becomes today and the end,
    // below, the day 364 days on.
    if (mOpened.start.month == 0 || mOpened.start.day == 0)
        _SetDateStart(mCurDateTime.month, mCurDateTime.day, mCurDateTime.year);
    if (mOpened.end.month == 0 || mOpened.end.day == 0)
        _SetDateEnd(mOneYearDateTime.month, mOneYearDateTime.day, mOneYearDateTime.year);
    mRepeats = RepeatsOf(s);
    if (s.GetDateType() != CEventSchedule::kDateType_DaysOfMonthEveryNMonths)
        s.SetDayOfMonthFromText(CCString(kDayOfMonthDefaults));
    mSun = SSunSheet();
    // From here the values are the ones on screen, so these lines must follow every default above.
    mOpened.shownTime = s.GetTime();
    mOpened.shownStart = _DateStart();
    mOpened.shownEnd = _DateEnd();
    mOpened.repeats = mRepeats;
}

// Without a schedule this gives a default SDate, so callers may read it before testing mElem.
TimeDateDialogController::SDate TimeDateDialogController::_DateStart() const
{
    SDate date;
    if (mElem)
        mElem->GetDateStart(date.month, date.day, date.year);
    return date;
}

TimeDateDialogController::SDate TimeDateDialogController::_DateEnd() const
{
    SDate date;
    if (mElem)
        mElem->GetDateEnd(date.month, date.day, date.year);
    return date;
}

// Needs a schedule, unlike the readers above, and narrows month and day to eight bits; callers
// pass values already held to a valid range.
void TimeDateDialogController::_SetDateStart(int month, int day, int year)
{
    mElem->SetDateStart(static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day), year);
}

void TimeDateDialogController::_SetDateEnd(int month, int day, int year)
{
    mElem->SetDateEnd(static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day), year);
}

// ---- keys ----------------------------------------------------------------------------------

void TimeDateDialogController::_DefineKeys()
{
    // A value that is not a number becomes 0 here, and the setters then clamp or store it like any
    // other.
    const auto num = [](const QVariant& value) { return value.toLongLong(); };
    // A key without a second function can be read but not set: it is worked out from other values.
    DefineKey("winTitle", [this] { return QVariant(mWinTitle); });
    DefineKey(
        "currentTabIdentifier", [this] { return QVariant(mCurrentTabIdentifier); },
        [this](const QVariant& v) { setCurrentTabIdentifier(v.toString()); });
    DefineKey(
        "nameStr", [this] { return QVariant(nameStr()); }, [this](const QVariant& v) { setNameStr(v.toString()); });
    DefineKey(
        "descriptionStr", [this] { return QVariant(descriptionStr()); },
        [this](const QVariant& v) { setDescriptionStr(v.toString()); });
    // The notification goes out even without a schedule, so the bound box is set back to the value
    // that actually holds.
    DefineKey(
        "isStealth", [this] { return QVariant(mElem && mElem->IsStealth()); },
        [this](const QVariant& v) {
            if (mElem)
                mElem->SetStealth(v.toBool());
            NotifyChanged("isStealth");
        });
    DefineKey(
        "autoDelete", [this] { return QVariant(mElem && mElem->GetAutoDelete()); },
        [this](const QVariant& v) {
            if (mElem)
                mElem->SetAutoDelete(v.toBool());
            NotifyChanged("autoDelete");
        });
    DefineKey("isSaving", [this] { return QVariant(mSaving); });
    // The opposite of isSaving; DependentKeys ties the two, so announcing isSaving also updates
    // the OK button.
    DefineKey("enableEditing", [this] { return QVariant(!mSaving); });

    // The time rule.
    DefineKey(
        "timeTriggerTypeIndex", [this] { return QVariant(timeTriggerTypeIndex()); },
        [this, num](const QVariant& v) { setTimeTriggerTypeIndex(static_cast<int>(num(v))); });
    DefineKey(
        "timeTriggerValue", [this] { return QVariant(static_cast<qlonglong>(timeTriggerValue())); },
        [this, num](const QVariant& v) { setTimeTriggerValue(num(v)); });
    DefineKey(
        "sunDeltaValue", [this] { return QVariant(static_cast<qlonglong>(sunDeltaValue())); },
        [this, num](const QVariant& v) { setSunDeltaValue(num(v)); });
    DefineKey(
        "hourCountDownValue", [this] { return QVariant(static_cast<qlonglong>(hourCountDownValue())); },
        [this, num](const QVariant& v) { setHourCountDownValue(num(v)); });
    DefineKey(
        "minuteCountDownValue", [this] { return QVariant(static_cast<qlonglong>(minuteCountDownValue())); },
        [this, num](const QVariant& v) { setMinuteCountDownValue(num(v)); });
    DefineKey(
        "secondCountDownValue", [this] { return QVariant(static_cast<qlonglong>(secondCountDownValue())); },
        [this, num](const QVariant& v) { setSecondCountDownValue(num(v)); });
    DefineKey(
        "randomizeValue", [this] { return QVariant(static_cast<qlonglong>(randomizeValue())); },
        [this, num](const QVariant& v) { setRandomizeValue(num(v)); });
    DefineKey("atSunEventStr", [this] { return QVariant(atSunEventStr()); });
    DefineKey("minBeforeSunEventStr", [this] { return QVariant(minBeforeSunEventStr()); });
    DefineKey("minAfterSunEventStr", [this] { return QVariant(minAfterSunEventStr()); });
    DefineKey("sunSummaryStr", [this] { return QVariant(sunSummaryStr()); });

    // The sun details sheet.
    DefineKey(
        "usesAtSunEvent", [this] { return QVariant(mSun.choice == SSunSheet::kAtEvent); },
        [this](const QVariant& v) { setUsesAtSunEvent(v.toBool()); });
    DefineKey(
        "usesBeforeSunEvent", [this] { return QVariant(mSun.choice == SSunSheet::kBefore); },
        [this](const QVariant& v) { setUsesBeforeSunEvent(v.toBool()); });
    DefineKey(
        "usesAfterSunEvent", [this] { return QVariant(mSun.choice == SSunSheet::kAfter); },
        [this](const QVariant& v) { setUsesAfterSunEvent(v.toBool()); });
    DefineKey(
        "beforeSunEventDeltaValue", [this] { return QVariant(static_cast<qlonglong>(mSun.beforeMinutes)); },
        [this, num](const QVariant& v) { setBeforeSunEventDeltaValue(num(v)); });
    DefineKey(
        "afterSunEventDeltaValue", [this] { return QVariant(static_cast<qlonglong>(mSun.afterMinutes)); },
        [this, num](const QVariant& v) { setAfterSunEventDeltaValue(num(v)); });
    DefineKey(
        "usesStartCapTime", [this] { return QVariant(mSun.useStartCap); },
        [this](const QVariant& v) { setUsesStartCapTime(v.toBool()); });
    DefineKey(
        "usesEndCapTime", [this] { return QVariant(mSun.useEndCap); },
        [this](const QVariant& v) { setUsesEndCapTime(v.toBool()); });
    DefineKey(
        "startCapTimeValue", [this] { return QVariant(static_cast<qlonglong>(mSun.startCap)); },
        [this, num](const QVariant& v) { setStartCapTimeValue(num(v)); });
    DefineKey(
        "endCapTimeValue", [this] { return QVariant(static_cast<qlonglong>(mSun.endCap)); },
        [this, num](const QVariant& v) { setEndCapTimeValue(num(v)); });

    // The date rule.
    DefineKey(
        "dateTriggerTypeIndex", [this] { return QVariant(dateTriggerTypeIndex()); },
        [this, num](const QVariant& v) { setDateTriggerTypeIndex(static_cast<int>(num(v))); });
    // An emptied field arrives as a null value and counts as 1 day.
    DefineKey(
        "dayRepeatValue", [this] { return QVariant(static_cast<qlonglong>(mRepeats.day)); },
        [this, num](const QVariant& v) { setDayRepeatValue(v.isNull() ? 1 : num(v)); });
    DefineKey(
        "weekRepeatTag", [this] { return QVariant(static_cast<qlonglong>(mRepeats.week)); },
        [this, num](const QVariant& v) { setWeekRepeatTag(num(v)); });
    DefineKey(
        "monthRepeatTag", [this] { return QVariant(static_cast<qlonglong>(mRepeats.month)); },
        [this, num](const QVariant& v) { setMonthRepeatTag(num(v)); });
    DefineKey(
        "yearRepeatTag", [this] { return QVariant(static_cast<qlonglong>(mRepeats.year)); },
        [this, num](const QVariant& v) { setYearRepeatTag(num(v)); });
    // Captures the weekday by value, so each of the seven keys keeps its own bit number after the
    // loop has moved on.
    for (int weekday = 0; weekday < 7; ++weekday)
        DefineKey(
            kWeekdayKeys[weekday], [this, weekday] { return QVariant(daysOfWeek(weekday)); },
            [this, weekday](const QVariant& v) { setDaysOfWeek(weekday, v.toBool()); });
    DefineKey(
        "daysOfMonthString", [this] { return QVariant(daysOfMonthString()); },
        [this](const QVariant& v) { setDaysOfMonthString(v.toString()); });
    DefineKey(
        "dayOfMonthWeekFlagTag", [this] { return QVariant(dayOfMonthWeekFlagTag()); },
        [this, num](const QVariant& v) { setDayOfMonthWeekFlagTag(static_cast<int>(num(v))); });
    DefineKey(
        "dayOfMonthWeekDayTag", [this] { return QVariant(dayOfMonthWeekDayTag()); },
        [this, num](const QVariant& v) { setDayOfMonthWeekDayTag(static_cast<int>(num(v))); });
    DefineKey("staticStartDayMonthYearStr", [this] { return QVariant(staticStartDayMonthYearStr()); });
    DefineKey(
        "dateTriggerValue", [this] { return QVariant(dateTriggerValue()); },
        [this](const QVariant& v) { setDateTriggerValue(v.toDate()); });
    DefineKey(
        "startDayTag", [this] { return QVariant(startDayTag()); },
        [this, num](const QVariant& v) { setStartDayTag(static_cast<int>(num(v))); });
    DefineKey(
        "startMonthTag", [this] { return QVariant(startMonthTag()); },
        [this, num](const QVariant& v) { setStartMonthTag(static_cast<int>(num(v))); });
    DefineKey(
        "startYearTag", [this] { return QVariant(startYearTag()); },
        [this, num](const QVariant& v) { setStartYearTag(static_cast<int>(num(v))); });
    DefineKey(
        "endDayTag", [this] { return QVariant(endDayTag()); },
        [this, num](const QVariant& v) { setEndDayTag(static_cast<int>(num(v))); });
    DefineKey(
        "endMonthTag", [this] { return QVariant(endMonthTag()); },
        [this, num](const QVariant& v) { setEndMonthTag(static_cast<int>(num(v))); });
    DefineKey(
        "endYearTag", [this] { return QVariant(endYearTag()); },
        [this, num](const QVariant& v) { setEndYearTag(static_cast<int>(num(v))); });
    DefineKey("enableEndLimit", [this] { return QVariant(enableEndLimit()); });
    DefineKey(
        "usesEndLimit", [this] { return QVariant(usesEndLimit()); },
        [this](const QVariant& v) { setUsesEndLimit(v.toBool()); });
}

// Lists, for each key, the derived keys whose values change with it. A setter announces only its
// own key, so a derived key left out here would keep showing its old value.
const KeyDependencies& TimeDateDialogController::DependentKeys() const
{
    static const KeyDependencies table = {
        { "timeTriggerTypeIndex",
            { "atSunEventStr", "minBeforeSunEventStr", "minAfterSunEventStr", "sunSummaryStr" } },
        { "sunDeltaValue", { "sunSummaryStr" } },
        { "dateTriggerTypeIndex", { "enableEndLimit", "usesEndLimit", "staticStartDayMonthYearStr" } },
        { "yearRepeatTag", { "enableEndLimit", "usesEndLimit" } },
        { "startDayTag", { "staticStartDayMonthYearStr", "dateTriggerValue" } },
        { "startMonthTag", { "staticStartDayMonthYearStr", "dateTriggerValue" } },
        { "startYearTag", { "staticStartDayMonthYearStr", "dateTriggerValue" } },
        { "dateTriggerValue", { "startDayTag", "startMonthTag", "startYearTag", "staticStartDayMonthYearStr" } },
        { "isSaving", { "enableEditing" } },
    };
    return table;
}

// ---- the frame -------------------------------------------------------------------------------

QString TimeDateDialogController::nameStr() const
{
    return mElem ? ToQString(mElem->GetName()) : QString();
}

void TimeDateDialogController::setNameStr(const QString& name)
{
    if (!mElem || name == nameStr())
        return;
    mElem->SetName(FromQString(name));
    NotifyChanged("nameStr");
}

QString TimeDateDialogController::descriptionStr() const
{
    return mElem ? ToQString(mElem->GetDescription()) : QString();
}

void TimeDateDialogController::setDescriptionStr(const QString& text)
{
    if (!mElem || text == descriptionStr())
        return;
    mElem->SetDescription(FromQString(text));
    NotifyChanged("descriptionStr");
}

void TimeDateDialogController::setCurrentTabIdentifier(const QString& identifier)
{
    SetStored(mCurrentTabIdentifier, identifier, "currentTabIdentifier");
}

// ---- saving ------------------------------------------------------------------------------------

void TimeDateDialogController::_updateElemFromUI()
{
    if (!mElem)
        return;
    if (mActionGroupController)
        mActionGroupController->updateElemFromUI();
    _WriteRules(*mElem);
}

// Turns the editor's values into what the chosen types need: unused time fields go, the interval
// of the current date type is stored, and the end limit is switched off where the rule has none.
// Changes only the schedule passed in.
void TimeDateDialogController::_WriteRules(CEventSchedule& schedule) const
{
    ClearUnusedTimeFields(schedule);
    WriteRepeat(mRepeats, schedule);
    if (!EnableEndLimit(schedule.GetDateType(), mRepeats.year))
        schedule.SetUseEndLimit(false);
}

// Gives back what _ApplyOpeningDefaults replaced, for an existing schedule only. If the stored
// start had day 0 and opening showed 10 May, an untouched 10 May goes back to day 0; with another
// date type chosen, 10 May is kept as the user's own start.
void TimeDateDialogController::_RestoreUntouchedDefaults(CEventSchedule& schedule) const
{
    if (mScheduleId == 0)
        return;
    // Only while the rule that would use it is the one the schedule had: a
    // sunrise rule turned into a time of day keeps the time shown.
    if (schedule.GetTimeType() == mOpened.timeType && schedule.GetTime() == mOpened.shownTime)
        schedule.SetTime(mOpened.time);
    SDate date;
    schedule.GetDateStart(date.month, date.day, date.year);
    if (schedule.GetDateType() == mOpened.dateType && date == mOpened.shownStart)
        schedule.SetDateStart(mOpened.start.month, mOpened.start.day, mOpened.start.year);
    schedule.GetDateEnd(date.month, date.day, date.year);
    // The end goes back only while no end limit is in use. This relies on _WriteRules having run
    // first, since that may have just switched the limit off.
    if (!schedule.GetUseEndLimit() && date == mOpened.shownEnd)
        schedule.SetDateEnd(mOpened.end.month, mOpened.end.day, mOpened.end.year);
}

std::string TimeDateDialogController::_Bytes() const
{
    return mElem ? BytesOf(*mElem) : std::string();
}

// The intervals are compared separately because they reach the schedule only through _WriteRules;
// a changed repeat would not show in the bytes. The condition editor is asked as well, for rows
// that are not in the schedule yet.
bool TimeDateDialogController::HasUnsavedEdits() const
{
    try {
        return mElem && !IsReleased()
            && (_Bytes() != mOpened.shownBytes || mRepeats.day != mOpened.repeats.day
                || mRepeats.week != mOpened.repeats.week || mRepeats.month != mOpened.repeats.month
                || mRepeats.year != mOpened.repeats.year
                || (mConditionController && mConditionController->rowsEdited()));
    } catch (...) {
        return false;
    }
}

void TimeDateDialogController::_Refuse(const std::string& key)
{
    RunAlertForKey(CCString(key.c_str()), window(), [] {});
}

// The embedded editors come first in each test, so they are asked to commit even when an earlier
// part has refused; with the order swapped, their text would be skipped.
bool TimeDateDialogController::commitEditing()
{
    bool ok = CWindowController::commitEditing();
    if (mActionGroupController)
        ok = mActionGroupController->commitEditing() && ok;
    if (mConditionController)
        ok = mConditionController->commitEditing() && ok;
    return ok;
}

bool TimeDateDialogController::HoldsUncommittedText() const
{
    return CWindowController::HoldsUncommittedText()
        || (mActionGroupController && mActionGroupController->HoldsUncommittedText())
        || (mConditionController && mConditionController->HoldsUncommittedText());
}

// The steps build on each other: pending text is committed, the embedded editors write into the
// working copy, an unchanged schedule closes without a request, and only then are the name and the
// rules checked. Each refusal returns with the window open and the edits in place.
void TimeDateDialogController::okHit()
{
    try {
        // A second OK while a save is under way does nothing.
        if (mSaving || !mElem)
            return;
        if (!commitEditing()) {
            TellRefusedField();
            return;
        }
        if (mConditionController) {
            QString reason;
            if (!mConditionController->updateElemFromUI(&reason)) {
                RunAlert(CCString("The condition cannot be saved."), FromQString(reason), window(), [] {});
                return;
            }
        }
        // What the editor sends: the rules as the types use them, and what
        // opening filled in only for the window given back. The copy keeps
        // every edit for a refusal.
        if (mActionGroupController)
            mActionGroupController->updateElemFromUI();
        // The rules are written and the defaults taken back in this copy, so mElem still holds
        // what the window shows if a check below refuses.
        CEventSchedule saved(*mElem);
        _WriteRules(saved);
        _RestoreUntouchedDefaults(saved);
        // The server's own schedule, unchanged, is never refused: whatever
        // it holds (a date that does not exist, no day) is not the user's.
        if (mScheduleId != 0 && BytesOf(saved) == mOpened.serverBytes) {
            // Scene names are saved separately from the schedule, so they are still saved when the
            // schedule itself needs no request.
            if (mActionGroupController)
                mActionGroupController->saveSceneNames();
            releaseAll();
            return;
        }
        const CCString name = mElem->GetName();
        // An unchanged name skips the search, as it would find this very schedule. For a new
        // schedule mOrigName is empty, so its name is always looked up.
        if (name.IsEmpty() || (name != mOrigName && Database().ScheduleNameExists(name))) {
            _Refuse("ErrNeedUniqueScheduleName");
            return;
        }
        // Checks the working copy, not the one to be sent: the latter may have its stored empty
        // dates back, and a day of 0 that the user never saw would be refused as invalid.
        const std::string problem = DateRuleProblem(*mElem, usesEndLimit());
        if (!problem.empty()) {
            _Refuse(problem);
            return;
        }
        // Whether it is an add or a replace follows from what the editor was
        // opened on, never from the name.
        QPointer<TimeDateDialogController> self(this);
        // The answer can come after the window has closed. The QPointer turns null when the
        // controller is deleted, and IsReleased covers the time between release and deletion.
        auto answered = [self](const CXmlContainer&, const CCError* error) {
            if (self && !self->IsReleased())
                self->_SaveDone(error);
        };
        // Set before the request goes out, so that an answer arriving at once finds the saving
        // state already in place.
        mSaving = true;
        NotifyChanged("isSaving");
        if (mScheduleId != 0) {
            Database().ReplaceScheduleAsync(mScheduleId, saved, true, answered);
        } else {
            // A new schedule goes into the folder selected for schedules; folder 0 is passed when
            // there is no CAppEdge to ask.
            std::uint64_t folderId = 0;
            if (CAppEdge* edge = CAppEdge::GetInstance())
                folderId = edge->GetSelectedFolderIdForType(kScheduleType);
            Database().AddScheduleAsync(saved, CElemID(folderId), true, answered);
        }
    } catch (...) {
        // Receives the saving flag as well, since the exception can come before or after it was
        // set.
        FailEditorSave(*this, mSaving, CCString("The schedule could not be saved."));
    }
}

void TimeDateDialogController::_SaveDone(const CCError* error)
{
    // Scene names are saved only once the server has accepted the schedule, and before
    // FinishEditorSave, while the action editor is still there to ask.
    if (!error && mActionGroupController)
        mActionGroupController->saveSceneNames();
    FinishEditorSave(*this, mSaving, error, CCString("The schedule could not be saved."));
}

void TimeDateDialogController::cancelHit()
{
    try {
        releaseAll();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
}

// The help page follows the tab: the action editor chooses its own page on tab 2, tab 1 opens the
// conditions page, and any other tab the schedule page.
void TimeDateDialogController::goToDocPage()
{
    try {
        if (mCurrentTabIdentifier == QLatin1String("2")) {
            if (mActionGroupController)
                mActionGroupController->goToDocPage();
            return;
        }
        if (gTheApp)
            gTheApp->openUrlForPage(
                CCString(mCurrentTabIdentifier == QLatin1String("1") ? "conditions" : "schedule_edit"));
    } catch (...) {
        LogCurrentException(CCString("goToDocPage"));
    }
}

// The sheet is cancelled before the editor is released, because it holds a reference to this
// controller and edits its values.
void TimeDateDialogController::ConnectionEnded()
{
    if (mSunSheet)
        cancelCustomizeSunDetailsHit();
    releaseAll();
}

// The embedded editors work on the action group and the condition inside mElem, so they are
// released before it is freed. Each pointer is cleared as it goes, which makes a second call, such
// as the one from the destructor, harmless.
void TimeDateDialogController::ReleaseParts()
{
    if (mSunSheet) {
        mSunSheet->releaseAll();
        mSunSheet.reset();
    }
    if (mActionGroupController) {
        mActionGroupController->releaseAll();
        // Released now but not deleted on the spot; the pointer is dropped at once so that nothing
        // here uses it any more.
        DeleteOnceDelivered(mActionGroupController);
        mActionGroupController = nullptr;
    }
    if (mConditionController) {
        mConditionController->releaseAll();
        DeleteOnceDelivered(mConditionController);
        mConditionController = nullptr;
    }
    mElem.reset();
}

// ---- the window ----------------------------------------------------------------------------------

void TimeDateDialogController::_BuildWindow(int tab)
{
    QDialog* window = CreateDialogWindow(QStringLiteral("TimeDateDialog"));
    SetWindowHelpTopic(*window, "schedule_edit");
    Bindings().BindWindowTitle(window, Key("winTitle"));
    auto* column = new QVBoxLayout(window);

    auto* names = new QFormLayout;
    auto* name = new QLineEdit(window);
    name->setObjectName(QStringLiteral("nameField"));
    name->setAccessibleName(QStringLiteral("Name"));
    Bindings().BindText(name, Key("nameStr"));
    names->addRow(QStringLiteral("Name:"), name);
    auto* description = new QLineEdit(window);
    description->setObjectName(QStringLiteral("descriptionField"));
    description->setAccessibleName(QStringLiteral("Description"));
    Bindings().BindText(description, Key("descriptionStr"));
    names->addRow(QStringLiteral("Description:"), description);
    column->addLayout(names);

    mTabs = new QTabWidget(window);
    mTabs->setObjectName(QStringLiteral("tabs"));
    mTabs->addTab(_BuildTimeDateTab(mTabs), QStringLiteral("Time/Date"));
    auto* conditionTab = new QWidget(mTabs);
    conditionTab->setObjectName(QStringLiteral("conditionTabItem"));
    mTabs->addTab(conditionTab, QStringLiteral("Conditions"));
    auto* actionTab = new QWidget(mTabs);
    actionTab->setObjectName(QStringLiteral("actionTabItem"));
    mTabs->addTab(actionTab, QStringLiteral("Actions"));
    column->addWidget(mTabs, 1);
    // The tab and its key drive each other. This does not go round in circles, as QTabWidget sends
    // no currentChanged when the index stays the same. An index outside the tabs is ignored.
    Bindings().BindValue(Key("currentTabIdentifier"), [this](const QVariant& value) {
        const int index = value.toString().toInt();
        if (index >= 0 && index < mTabs->count())
            mTabs->setCurrentIndex(index);
    });
    connect(mTabs, &QTabWidget::currentChanged, this,
        [this](int index) { setCurrentTabIdentifier(QString::number(index)); });

    // Each embedded editor is made under its own guard: the window opens
    // without the one that failed.
    try {
        // Works directly on the action group of the working copy, and is told whether its tab is
        // the one to open on.
        mActionGroupController = new ActionGroupController(mElem->GetActionGroup(), actionTab, tab == 2);
    } catch (...) {
        LogCurrentException(CCString("initFromElem (action panel)"));
    }
    try {
        // Takes a pointer to the condition inside mElem, so it must not outlive the schedule;
        // ReleaseParts keeps to that.
        mConditionController = new ConditionController(&mElem->GetCondition(), window, conditionTab,
            ConditionSnapshotsListingDevicesLater(), DatabaseDeviceSource());
        mConditionController->BindToConnection();
    } catch (...) {
        LogCurrentException(CCString("initFromElem (condition panel)"));
    }

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton(QStringLiteral("Help"), window);
    help->setObjectName(QStringLiteral("helpButton"));
    buttons->addWidget(help);
    auto* stealth = new QCheckBox(QStringLiteral("Suppress logging"), window);
    stealth->setObjectName(QStringLiteral("isStealth"));
    Bindings().BindCheck(stealth, Key("isStealth"));
    buttons->addWidget(stealth);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    mOkButton = new QPushButton(QStringLiteral("OK"), window);
    mOkButton->setObjectName(QStringLiteral("okButton"));
    mOkButton->setDefault(true);
    Bindings().BindEnabled(mOkButton, Key("enableEditing"));
    buttons->addWidget(cancel);
    buttons->addWidget(mOkButton);
    column->addLayout(buttons);
    connect(help, &QPushButton::clicked, this, [this] { goToDocPage(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
    connect(mOkButton, &QPushButton::clicked, this, [this] { okHit(); });

    window->resize(760, 600);
    // With false the stored years stay as they are; only the "every year" items are enabled or
    // disabled to match the rule.
    enableEveryInYearPopups(false);
    // Tab follows the reading order, the buttons last, also once a tab's
    // editor has made its controls; the window opens on the name.
    const auto orderKeyboard = [window, this, help, stealth, cancel] {
        OrderEditorKeyboard(window, mTabs, { help, stealth, cancel, mOkButton });
    };
    orderKeyboard();
    // Connected in addition to the handler above, so the order is worked out afresh on every
    // change of tab.
    connect(mTabs, &QTabWidget::currentChanged, this, orderKeyboard);
    name->setFocus(Qt::OtherFocusReason);
}

// Fills the first tab: the time rule, the date rule, and the choice to delete the schedule once it
// has fired.
QWidget* TimeDateDialogController::_BuildTimeDateTab(QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("triggerView"));
    auto* column = new QVBoxLayout(view);
    column->addWidget(_BuildTimeRule(view));
    column->addWidget(_BuildDateRule(view));
    auto* autoDelete = new QCheckBox(QStringLiteral("Delete this schedule after it fires"), view);
    autoDelete->setObjectName(QStringLiteral("autoDelete"));
    Bindings().BindCheck(autoDelete, Key("autoDelete"));
    column->addWidget(autoDelete);
    column->addStretch(1);
    return view;
}

// ---- the window openers ------------------------------------------------------------------------

namespace {

// Lets the rest of the program open this editor through the IElementEditors interface. The result
// of openDialogFor is not passed on, as the interface returns nothing; failures have been logged
// by then.
class CScheduleEditorOpener : public CChainedElementEditors
{
public:
    void OpenScheduleDialog(std::uint64_t scheduleId, const CCString& title, int tab) override
    {
        TimeDateDialogController::openDialogFor(scheduleId, title, tab);
    }
};

} // namespace

// Hands the opener to the caller, who owns it from then on.
std::unique_ptr<IElementEditors> InstallScheduleEditor()
{
    return std::make_unique<CScheduleEditorOpener>();
}
