#include "ui/editors/TimeDateDialogController.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/TimeMgr.h"
#include "foundation/Xml.h"
#include "model/events/EventSchedule.h"
#include "platform/StringBridge.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ConditionEditor.h"
#include "ui/editors/SunDetailsSheet.h"
#include "ui/kit/Alerts.h"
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

using namespace timedate;

namespace {

constexpr std::uint32_t kRequestTimeoutSec = 10;
constexpr std::uint64_t kOneYearSeconds = 31449600; // 364 days
constexpr int kScheduleType = 2;
const char* const kDayOfMonthDefaults = "1, 2, 29, 30";
const char* const kWeekdayKeys[] = { "daysOfWeekSunday", "daysOfWeekMonday", "daysOfWeekTuesday",
    "daysOfWeekWednesday", "daysOfWeekThursday", "daysOfWeekFriday", "daysOfWeekSaturday" };
const char* const kWeekdayNames[]
    = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
const char* const kMonthNames[] = { "January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December" };
const char* const kWeekNames[] = { "first", "second", "third", "fourth", "last" };

CDatabaseClient& Database()
{
    return *CDatabaseClient::GetCurrent();
}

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
    for (long i = 0; i < static_cast<long>(actions.GetCount()); ++i) {
        CActionWrapper step(actions.ItemAt(i));
        step.SetDeepCopy(true);
        actions.ReplaceAt(i, step);
    }
    actions.Unshare();
    return copy;
}

QString StringTableText(const char* key)
{
    try {
        return CAppCore::GetInstance() ? ToQString(CAppCore::GetString(key)) : QString();
    } catch (...) {
        return QString();
    }
}

QComboBox* MakePopUp(QWidget* parent, const char* name, const QString& accessibleName)
{
    auto* popUp = new QComboBox(parent);
    popUp->setObjectName(QString::fromLatin1(name));
    popUp->setAccessibleName(accessibleName);
    return popUp;
}

// A whole-number field bound to the key; the formatter refuses what lies
// outside the range (the key's setter clamps as well).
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

// A repeat pop-up: the tags from low to high, and a stored tag it lacks.
void FillRepeatPopUp(QComboBox* popUp, int low, int high, std::uint64_t stored,
    const std::function<QString(int)>& title)
{
    for (int n = low; n <= high; ++n)
        AddPopUpItem(popUp, title(n), n);
    if (IndexOfPopUpItemWithTag(popUp, static_cast<qlonglong>(stored)) < 0)
        AddPopUpItem(popUp, title(static_cast<int>(stored)), static_cast<qlonglong>(stored));
}

QString WeekFlagTitle(std::uint64_t flags)
{
    QStringList names;
    for (int bit = 0; bit < 5; ++bit)
        if ((flags >> bit & 1) != 0)
            names << QString::fromLatin1(kWeekNames[bit]);
    return names.isEmpty() ? QStringLiteral("no week") : names.join(QStringLiteral(" and "));
}

} // namespace

// ---- opening -------------------------------------------------------------------------------

const CCString& TimeDateDialogController::WindowName()
{
    static const CCString& name = *new CCString("TimeDateDialog");
    return name;
}

bool TimeDateDialogController::openDialogFor(std::uint64_t scheduleId, const CCString& title, int tab)
{
    try {
        if (scheduleId != 0) {
            if (auto* open = FindAndShowWindowOf<TimeDateDialogController>(
                    WindowName(), CCString(std::to_string(scheduleId)))) {
                open->setCurrentTabIdentifier(QString::number(tab));
                return true;
            }
        }
        auto* editor = new TimeDateDialogController(scheduleId, title, tab);
        editor->SetSelfOwned();
        editor->showWindow();
        return true;
    } catch (...) {
        LogCurrentException(CCString("openDialogFor"));
        return false;
    }
}

TimeDateDialogController::TimeDateDialogController(std::uint64_t scheduleId, const CCString& title, int tab)
    : mScheduleId(scheduleId)
    , mWinTitle(ToQString(title))
    , mCurrentTabIdentifier(QString::number(tab))
{
    if (scheduleId != 0) {
        mElem = PrivateCopy(Database().GetScheduleByID(scheduleId));
        mOrigName = mElem->GetName();
        mOpened.serverBytes = BytesOf(*mElem);
    } else {
        const CCString name
            = CAppCore::SendStringRequest("FindEventScheduleUniqueName", CCString(), kRequestTimeoutSec);
        mElem = std::make_unique<CEventSchedule>(name, CCString());
    }
    const CCString now = CAppCore::SendStringRequest("GetCurrentTime", CCString(), kRequestTimeoutSec);
    const CTimeMgr* clock = CAppCore::GetTimeMgr();
    if (!clock)
        ThrowError(CCString(kUnexpectedNullError), CCString("no time manager"));
    mCurTimeCount = std::stoull(now.GetStdString());
    mOneYearTimeCount = mCurTimeCount + kOneYearSeconds;
    mCurDateTime = clock->SecondsToDateTime(static_cast<std::int64_t>(mCurTimeCount));
    mOneYearDateTime = clock->SecondsToDateTime(static_cast<std::int64_t>(mOneYearTimeCount));
    _ApplyOpeningDefaults();
    _DefineKeys();
    _BuildWindow(tab);
    // After the embedded editors: an action group without steps shows one.
    mOpened.shownBytes = BytesOf(*mElem);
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

void TimeDateDialogController::_ApplyOpeningDefaults()
{
    CEventSchedule& s = *mElem;
    mOpened.time = s.GetTime();
    mOpened.timeType = s.GetTimeType();
    mOpened.dateType = s.GetDateType();
    mOpened.start = _DateStart();
    mOpened.end = _DateEnd();
    if (s.GetTimeType() != CEventSchedule::kTimeType_TimeOfDay || s.GetTime() == kUnsetTime)
        s.SetTime(static_cast<std::uint64_t>(mCurDateTime.hour) * 3600 + mCurDateTime.minute * 60);
    if (mOpened.start.month == 0 || mOpened.start.day == 0)
        _SetDateStart(mCurDateTime.month, mCurDateTime.day, mCurDateTime.year);
    if (mOpened.end.month == 0 || mOpened.end.day == 0)
        _SetDateEnd(mOneYearDateTime.month, mOneYearDateTime.day, mOneYearDateTime.year);
    mRepeats = RepeatsOf(s);
    if (s.GetDateType() != CEventSchedule::kDateType_DaysOfMonthEveryNMonths)
        s.SetDayOfMonthFromText(CCString(kDayOfMonthDefaults));
    mSun = SSunSheet();
    mOpened.shownTime = s.GetTime();
    mOpened.shownStart = _DateStart();
    mOpened.shownEnd = _DateEnd();
    mOpened.repeats = mRepeats;
}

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
    const auto num = [](const QVariant& value) { return value.toLongLong(); };
    DefineKey("winTitle", [this] { return QVariant(mWinTitle); });
    DefineKey(
        "currentTabIdentifier", [this] { return QVariant(mCurrentTabIdentifier); },
        [this](const QVariant& v) { setCurrentTabIdentifier(v.toString()); });
    DefineKey(
        "nameStr", [this] { return QVariant(nameStr()); }, [this](const QVariant& v) { setNameStr(v.toString()); });
    DefineKey(
        "descriptionStr", [this] { return QVariant(descriptionStr()); },
        [this](const QVariant& v) { setDescriptionStr(v.toString()); });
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

const KeyDependencies& TimeDateDialogController::DependentKeys() const
{
    static const KeyDependencies table = {
        { "timeTriggerTypeIndex",
            { "atSunEventStr", "minBeforeSunEventStr", "minAfterSunEventStr", "sunSummaryStr" } },
        { "sunDeltaValue", { "sunSummaryStr" } },
        { "dateTriggerTypeIndex", { "enableEndLimit", "usesEndLimit", "staticStartDayMonthYearStr" } },
        { "yearRepeatTag", { "enableEndLimit", "usesEndLimit" } },
        { "startDayTag", { "staticStartDayMonthYearStr" } },
        { "startMonthTag", { "staticStartDayMonthYearStr" } },
        { "startYearTag", { "staticStartDayMonthYearStr" } },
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

// ---- the time rule ---------------------------------------------------------------------------

int TimeDateDialogController::timeTriggerTypeIndex() const
{
    return mElem ? mElem->GetTimeType() : 0;
}

void TimeDateDialogController::setTimeTriggerTypeIndex(int type)
{
    if (!mElem || type == mElem->GetTimeType())
        return;
    mElem->SetTimeType(type);
    NotifyChanged("timeTriggerTypeIndex");
}

std::uint64_t TimeDateDialogController::timeTriggerValue() const
{
    return mElem && mElem->GetTime() != kUnsetTime ? mElem->GetTime() : 0;
}

void TimeDateDialogController::setTimeTriggerValue(std::int64_t seconds)
{
    if (!mElem)
        return;
    setTimeTriggerTypeIndex(CEventSchedule::kTimeType_TimeOfDay);
    mElem->SetTime(ClampTimeOfDay(seconds));
    NotifyChanged("timeTriggerValue");
}

std::int64_t TimeDateDialogController::sunDeltaValue() const
{
    return mElem ? mElem->GetSunDelta() / 60 : 0;
}

void TimeDateDialogController::setSunDeltaValue(std::int64_t minutes)
{
    if (!mElem)
        return;
    const auto limit = static_cast<std::int64_t>(kMaxSunOffsetMinutes);
    mElem->SetSunDelta(std::clamp(minutes, -limit, limit) * 60);
    NotifyChanged("sunDeltaValue");
}

std::uint64_t TimeDateDialogController::hourCountDownValue() const
{
    return mElem ? mElem->GetCountdown() / 3600 : 0;
}

std::uint64_t TimeDateDialogController::minuteCountDownValue() const
{
    return mElem ? mElem->GetCountdown() / 60 % 60 : 0;
}

std::uint64_t TimeDateDialogController::secondCountDownValue() const
{
    return mElem ? mElem->GetCountdown() % 60 : 0;
}

void TimeDateDialogController::_SetCountdown(std::uint64_t seconds)
{
    if (!mElem)
        return;
    mElem->SetCountdown(seconds);
    NotifyChanged("hourCountDownValue");
    NotifyChanged("minuteCountDownValue");
    NotifyChanged("secondCountDownValue");
}

void TimeDateDialogController::setHourCountDownValue(std::int64_t hours)
{
    _SetCountdown(CountdownSeconds(hours, static_cast<std::int64_t>(minuteCountDownValue()),
        static_cast<std::int64_t>(secondCountDownValue())));
}

void TimeDateDialogController::setMinuteCountDownValue(std::int64_t minutes)
{
    _SetCountdown(CountdownSeconds(static_cast<std::int64_t>(hourCountDownValue()), minutes,
        static_cast<std::int64_t>(secondCountDownValue())));
}

void TimeDateDialogController::setSecondCountDownValue(std::int64_t seconds)
{
    _SetCountdown(CountdownSeconds(static_cast<std::int64_t>(hourCountDownValue()),
        static_cast<std::int64_t>(minuteCountDownValue()), seconds));
}

std::uint64_t TimeDateDialogController::randomizeValue() const
{
    return mElem ? mElem->GetRandomizeAmount() / 60 : 0;
}

void TimeDateDialogController::setRandomizeValue(std::int64_t minutes)
{
    if (!mElem)
        return;
    mElem->SetRandomizeAmount(Clamp(minutes, 0, kMaxRandomizeMinutes) * 60);
    NotifyChanged("randomizeValue");
}

namespace {

QString SunText(int timeType, const char* sunrise, const char* sunset)
{
    if (timeType == CEventSchedule::kTimeType_Sunrise)
        return StringTableText(sunrise);
    if (timeType == CEventSchedule::kTimeType_Sunset)
        return StringTableText(sunset);
    return QString();
}

QString ClockText(std::uint64_t seconds)
{
    return QStringLiteral("%1:%2")
        .arg(seconds / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString TimeDateDialogController::atSunEventStr() const
{
    return SunText(timeTriggerTypeIndex(), "AtSunriseControlText", "AtSunsetControlText");
}

QString TimeDateDialogController::minBeforeSunEventStr() const
{
    return SunText(timeTriggerTypeIndex(), "MinsBeforeSunriseControlText", "MinsBeforeSunsetControlText");
}

QString TimeDateDialogController::minAfterSunEventStr() const
{
    return SunText(timeTriggerTypeIndex(), "MinsAfterSunriseControlText", "MinsAfterSunsetControlText");
}

QString TimeDateDialogController::sunSummaryStr() const
{
    if (!mElem)
        return QString();
    const std::int64_t minutes = sunDeltaValue();
    QString text = minutes == 0 ? atSunEventStr()
        : QStringLiteral("%1 %2").arg(minutes < 0 ? -minutes : minutes)
                                        .arg(minutes < 0 ? minBeforeSunEventStr() : minAfterSunEventStr());
    if (text.isEmpty())
        return QString();
    if (mElem->GetUseStartCap() && mElem->GetTimeStartCap() != kUnsetTime)
        text += QStringLiteral(", not earlier than ") + ClockText(mElem->GetTimeStartCap());
    if (mElem->GetUseEndCap() && mElem->GetTimeEndCap() != kUnsetTime)
        text += QStringLiteral(", not later than ") + ClockText(mElem->GetTimeEndCap());
    return text;
}

// ---- the sun details sheet -----------------------------------------------------------------

void TimeDateDialogController::setUsesAtSunEvent(bool on)
{
    if (on)
        mSun.choice = SSunSheet::kAtEvent;
    NotifyChanged("usesAtSunEvent");
    NotifyChanged("usesBeforeSunEvent");
    NotifyChanged("usesAfterSunEvent");
}

void TimeDateDialogController::setUsesBeforeSunEvent(bool on)
{
    if (on)
        mSun.choice = SSunSheet::kBefore;
    setUsesAtSunEvent(false);
}

void TimeDateDialogController::setUsesAfterSunEvent(bool on)
{
    if (on)
        mSun.choice = SSunSheet::kAfter;
    setUsesAtSunEvent(false);
}

void TimeDateDialogController::setBeforeSunEventDeltaValue(std::int64_t minutes)
{
    setUsesBeforeSunEvent(true);
    mSun.beforeMinutes = Clamp(minutes, 0, kMaxSunOffsetMinutes);
    NotifyChanged("beforeSunEventDeltaValue");
}

void TimeDateDialogController::setAfterSunEventDeltaValue(std::int64_t minutes)
{
    setUsesAfterSunEvent(true);
    mSun.afterMinutes = Clamp(minutes, 0, kMaxSunOffsetMinutes);
    NotifyChanged("afterSunEventDeltaValue");
}

void TimeDateDialogController::setUsesStartCapTime(bool on)
{
    SetStored(mSun.useStartCap, on, "usesStartCapTime");
}

void TimeDateDialogController::setUsesEndCapTime(bool on)
{
    SetStored(mSun.useEndCap, on, "usesEndCapTime");
}

void TimeDateDialogController::setStartCapTimeValue(std::int64_t seconds)
{
    setUsesStartCapTime(true);
    SetStored(mSun.startCap, ClampTimeOfDay(seconds), "startCapTimeValue");
}

void TimeDateDialogController::setEndCapTimeValue(std::int64_t seconds)
{
    setUsesEndCapTime(true);
    SetStored(mSun.endCap, ClampTimeOfDay(seconds), "endCapTimeValue");
}

void TimeDateDialogController::customizeSunDetailsHit()
{
    try {
        if (!mElem)
            return;
        commitEditing();
        // The sheet's working values from the copy; the copy changes only on
        // the sheet's OK.
        mSun = OpenSunSheet(*mElem);
        for (const char* key : { "usesAtSunEvent", "usesBeforeSunEvent", "usesAfterSunEvent",
                 "beforeSunEventDeltaValue", "afterSunEventDeltaValue", "usesStartCapTime", "usesEndCapTime",
                 "startCapTimeValue", "endCapTimeValue", "atSunEventStr", "minBeforeSunEventStr",
                 "minAfterSunEventStr" })
            NotifyChanged(key);
        if (!mSunSheet)
            mSunSheet = std::make_unique<SunDetailsSheet>(*this);
        mSunSheet->requestPreview();
        const char* first = mSun.choice == SSunSheet::kAfter ? "afterSunsetEditField" : "beforeSunsetEditField";
        if (auto* field = mSunSheet->window()->findChild<QLineEdit*>(QString::fromLatin1(first)))
            field->setFocus();
        QPointer<TimeDateDialogController> self(this);
        mSunSheet->beginSheet(window(), [self](bool accepted) {
            if (self && !self->IsReleased())
                self->endCustomizeSunDetailsSheet(accepted ? 1 : 0);
        });
    } catch (...) {
        LogCurrentException(CCString("customizeSunDetailsHit"));
    }
}

void TimeDateDialogController::okCustomizeSunDetailsHit()
{
    if (mSunSheet && mSunSheet->dialog() && mSunSheet->commitEditing())
        mSunSheet->dialog()->accept();
}

void TimeDateDialogController::cancelCustomizeSunDetailsHit()
{
    if (mSunSheet && mSunSheet->dialog())
        mSunSheet->dialog()->done(QDialog::Rejected);
}

void TimeDateDialogController::endCustomizeSunDetailsSheet(int returnCode)
{
    try {
        if (returnCode == 1 && mElem) {
            ApplySunSheet(mSun, *mElem);
            NotifyChanged("sunDeltaValue");
        }
        if (mSunSheet && mSunSheet->window())
            mSunSheet->window()->hide();
    } catch (...) {
        LogCurrentException(CCString("endCustomizeSunDetailsSheet"));
    }
}

// ---- the date rule ---------------------------------------------------------------------------

int TimeDateDialogController::dateTriggerTypeIndex() const
{
    return mElem ? mElem->GetDateType() : CEventSchedule::kDateType_DateEveryNYears;
}

void TimeDateDialogController::setDateTriggerTypeIndex(int type)
{
    if (!mElem || type == mElem->GetDateType())
        return;
    mElem->SetDateType(type);
    NotifyChanged("dateTriggerTypeIndex");
    enableEveryInYearPopups();
}

void TimeDateDialogController::setDayRepeatValue(std::int64_t days)
{
    SetStored(mRepeats.day, Clamp(days, kMinRepeat, kMaxRepeat), "dayRepeatValue");
}

void TimeDateDialogController::setWeekRepeatTag(std::int64_t weeks)
{
    SetStored(mRepeats.week, Clamp(weeks, kMinRepeat, kMaxRepeat), "weekRepeatTag");
}

void TimeDateDialogController::setMonthRepeatTag(std::int64_t months)
{
    SetStored(mRepeats.month, Clamp(months, kMinRepeat, kMaxRepeat), "monthRepeatTag");
}

void TimeDateDialogController::setYearRepeatTag(std::int64_t years)
{
    if (SetStored(mRepeats.year, Clamp(years, 0, kMaxYearRepeat), "yearRepeatTag"))
        enableEveryInYearPopups();
}

bool TimeDateDialogController::daysOfWeek(int weekday) const
{
    return mElem && weekday >= 0 && weekday < 7 && (mElem->GetDayFlags() >> weekday & 1) != 0;
}

void TimeDateDialogController::setDaysOfWeek(int weekday, bool on)
{
    if (!mElem || weekday < 0 || weekday >= 7 || daysOfWeek(weekday) == on)
        return;
    const std::uint64_t bit = std::uint64_t(1) << weekday;
    mElem->SetDayFlags(on ? mElem->GetDayFlags() | bit : mElem->GetDayFlags() & ~bit);
    NotifyChanged(kWeekdayKeys[weekday]);
}

QString TimeDateDialogController::daysOfMonthString() const
{
    return mElem ? ToQString(mElem->GetDayOfMonthText(false)) : QString();
}

void TimeDateDialogController::setDaysOfMonthString(const QString& text)
{
    if (!mElem)
        return;
    mElem->SetDayOfMonthFromText(FromQString(text));
    NotifyChanged("daysOfMonthString");
}

int TimeDateDialogController::dayOfMonthWeekFlagTag() const
{
    return mElem ? static_cast<int>(mElem->GetWeekFlags()) : 1;
}

void TimeDateDialogController::setDayOfMonthWeekFlagTag(int flags)
{
    if (!mElem || flags == dayOfMonthWeekFlagTag())
        return;
    mElem->SetWeekFlags(static_cast<std::uint64_t>(flags) & 0x1F);
    NotifyChanged("dayOfMonthWeekFlagTag");
}

int TimeDateDialogController::dayOfMonthWeekDayTag() const
{
    return mElem ? mElem->GetWeekDay() : 0;
}

void TimeDateDialogController::setDayOfMonthWeekDayTag(int weekday)
{
    if (!mElem || weekday == dayOfMonthWeekDayTag())
        return;
    mElem->SetWeekDay(static_cast<std::uint8_t>(std::clamp(weekday, 0, 6)));
    NotifyChanged("dayOfMonthWeekDayTag");
}

QString TimeDateDialogController::staticStartDayMonthYearStr() const
{
    if (!mElem || mElem->GetDateType() != CEventSchedule::kDateType_DateEveryNYears)
        return QString();
    const SDate start = _DateStart();
    if (start.year == 0)
        return ToQString(CTimeMgr::MonthDayText(start.month, start.day));
    const CTimeMgr* clock = CAppCore::GetTimeMgr();
    return clock ? ToQString(clock->DateText(static_cast<std::uint16_t>(start.year), start.month, start.day, false))
                 : QString();
}

int TimeDateDialogController::startDayTag() const
{
    return mElem ? _DateStart().day : 1;
}

int TimeDateDialogController::startMonthTag() const
{
    return mElem ? _DateStart().month : 1;
}

int TimeDateDialogController::startYearTag() const
{
    return mElem ? _DateStart().year : 2000;
}

int TimeDateDialogController::endDayTag() const
{
    return mElem ? _DateEnd().day : 1;
}

int TimeDateDialogController::endMonthTag() const
{
    return mElem ? _DateEnd().month : 1;
}

int TimeDateDialogController::endYearTag() const
{
    return mElem ? _DateEnd().year : 2000;
}

void TimeDateDialogController::setStartDayTag(int day)
{
    const SDate start = _DateStart();
    if (!mElem || day == start.day)
        return;
    _SetDateStart(start.month, std::clamp(day, 1, 31), start.year);
    NotifyChanged("startDayTag");
}

void TimeDateDialogController::setStartMonthTag(int month)
{
    const SDate start = _DateStart();
    if (!mElem || month == start.month)
        return;
    // The day stays as chosen, even where the month lacks it: OK refuses a
    // date that does not exist rather than moving it into the next month.
    _SetDateStart(std::clamp(month, 1, 12), start.day, start.year);
    _EnableDays(mStartDaysPopup, month);
    NotifyChanged("startMonthTag");
}

void TimeDateDialogController::setStartYearTag(int year)
{
    const SDate start = _DateStart();
    if (!mElem || year == start.year)
        return;
    const int stored = year == 0 ? 0 : std::clamp(year, kMinYear, kMaxYear);
    _SetDateStart(start.month, start.day, stored);
    if (mStartYearPopup && stored > 0)
        AddNumberPopUpItemIfMissing(mStartYearPopup, stored);
    NotifyChanged("startYearTag");
    // The two years move together: any year in both, or a year where the
    // other showed any year.
    if (stored == 0)
        setEndYearTag(0);
    else if (_DateEnd().year == 0)
        setEndYearTag(stored);
}

void TimeDateDialogController::setEndDayTag(int day)
{
    const SDate end = _DateEnd();
    if (!mElem || day == end.day)
        return;
    _SetDateEnd(end.month, std::clamp(day, 1, 31), end.year);
    NotifyChanged("endDayTag");
}

void TimeDateDialogController::setEndMonthTag(int month)
{
    const SDate end = _DateEnd();
    if (!mElem || month == end.month)
        return;
    _SetDateEnd(std::clamp(month, 1, 12), end.day, end.year);
    _EnableDays(mEndDaysPopup, month);
    NotifyChanged("endMonthTag");
}

void TimeDateDialogController::setEndYearTag(int year)
{
    const SDate end = _DateEnd();
    if (!mElem || year == end.year)
        return;
    const int stored = year == 0 ? 0 : std::clamp(year, kMinYear, kMaxYear);
    _SetDateEnd(end.month, end.day, stored);
    if (mEndYearPopup && stored > 0)
        AddNumberPopUpItemIfMissing(mEndYearPopup, stored);
    NotifyChanged("endYearTag");
    if (stored == 0)
        setStartYearTag(0);
    else if (_DateStart().year == 0)
        setStartYearTag(stored);
}

bool TimeDateDialogController::enableEndLimit() const
{
    return mElem && EnableEndLimit(mElem->GetDateType(), mRepeats.year);
}

bool TimeDateDialogController::usesEndLimit() const
{
    return enableEndLimit() && mElem->GetUseEndLimit();
}

void TimeDateDialogController::setUsesEndLimit(bool on)
{
    if (!mElem)
        return;
    mElem->SetUseEndLimit(on);
    NotifyChanged("usesEndLimit");
    enableEveryInYearPopups();
}

void TimeDateDialogController::_EnableDays(QComboBox* popUp, int month)
{
    if (!popUp)
        return;
    for (int day = 29; day <= 31; ++day) {
        const int index = IndexOfPopUpItemWithTag(popUp, day);
        if (index >= 0)
            SetPopUpItemEnabled(popUp, index, DayEnabledForMonth(day, month));
    }
}

void TimeDateDialogController::enableEveryInYearPopups(bool fromUser)
{
    if (!mElem)
        return;
    const bool anyYear = mElem->GetDateType() != CEventSchedule::kDateType_DateEveryNYears && usesEndLimit();
    // Opening shows a stored any year as it is; only the user's change of
    // the rule turns it into a year.
    if (!anyYear && fromUser) {
        if (_DateStart().year == 0)
            setStartYearTag(mCurDateTime.year);
        if (_DateEnd().year == 0)
            setEndYearTag(mOneYearDateTime.year);
    }
    for (QComboBox* popUp : { mStartYearPopup, mEndYearPopup }) {
        if (!popUp)
            continue;
        const int index = IndexOfPopUpItemWithTag(popUp, 0);
        if (index >= 0)
            SetPopUpItemEnabled(popUp, index, anyYear);
    }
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

void TimeDateDialogController::_WriteRules(CEventSchedule& schedule) const
{
    ClearUnusedTimeFields(schedule);
    WriteRepeat(mRepeats, schedule);
    if (!EnableEndLimit(schedule.GetDateType(), mRepeats.year))
        schedule.SetUseEndLimit(false);
}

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
    if (!schedule.GetUseEndLimit() && date == mOpened.shownEnd)
        schedule.SetDateEnd(mOpened.end.month, mOpened.end.day, mOpened.end.year);
}

std::string TimeDateDialogController::_Bytes() const
{
    return mElem ? BytesOf(*mElem) : std::string();
}

bool TimeDateDialogController::HasUnsavedEdits() const
{
    try {
        return mElem && !IsReleased()
            && (_Bytes() != mOpened.shownBytes || mRepeats.day != mOpened.repeats.day
                || mRepeats.week != mOpened.repeats.week || mRepeats.month != mOpened.repeats.month
                || mRepeats.year != mOpened.repeats.year);
    } catch (...) {
        return false;
    }
}

void TimeDateDialogController::_Refuse(const std::string& key)
{
    RunAlertForKey(CCString(key.c_str()), window(), [] {});
}

void TimeDateDialogController::okHit()
{
    try {
        if (mSaving || !mElem)
            return;
        if (!commitEditing())
            return;
        if (mActionGroupController && !mActionGroupController->commitEditing())
            return;
        if (mConditionController && !mConditionController->commitEditing())
            return;
        const CCString name = mElem->GetName();
        if (name.IsEmpty() || (name != mOrigName && Database().ScheduleNameExists(name))) {
            _Refuse("ErrNeedUniqueScheduleName");
            return;
        }
        const std::string problem = DateRuleProblem(*mElem, usesEndLimit());
        if (!problem.empty()) {
            _Refuse(problem);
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
        CEventSchedule saved(*mElem);
        _WriteRules(saved);
        _RestoreUntouchedDefaults(saved);
        // Whether it is an add or a replace follows from what the editor was
        // opened on, never from the name.
        if (mScheduleId != 0 && BytesOf(saved) == mOpened.serverBytes) {
            releaseAll();
            return;
        }
        QPointer<TimeDateDialogController> self(this);
        auto answered = [self](const CXmlContainer&, const CCError* error) {
            if (self && !self->IsReleased())
                self->_SaveDone(error);
        };
        mSaving = true;
        NotifyChanged("isSaving");
        if (mScheduleId != 0) {
            Database().ReplaceScheduleAsync(mScheduleId, saved, true, answered);
        } else {
            std::uint64_t folderId = 0;
            if (CAppEdge* edge = CAppEdge::GetInstance())
                folderId = edge->GetSelectedFolderIdForType(kScheduleType);
            Database().AddScheduleAsync(saved, CElemID(folderId), true, answered);
        }
    } catch (...) {
        if (mSaving) {
            mSaving = false;
            NotifyChanged("isSaving");
        }
        AlertCaughtError(CCString("okHit"), CCString("The schedule could not be saved."), window());
    }
}

void TimeDateDialogController::_SaveDone(const CCError* error)
{
    mSaving = false;
    NotifyChanged("isSaving");
    if (!error) {
        releaseAll();
        return;
    }
    // Refused: every edit stays, and the server says why.
    RunErrorAlert(*error, CCString("The schedule could not be saved."), window(), [] {});
}

void TimeDateDialogController::cancelHit()
{
    try {
        releaseAll();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
}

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

void TimeDateDialogController::ConnectionEnded()
{
    if (mSunSheet)
        cancelCustomizeSunDetailsHit();
    releaseAll();
}

void TimeDateDialogController::ReleaseParts()
{
    if (mSunSheet) {
        mSunSheet->releaseAll();
        mSunSheet.reset();
    }
    if (mActionGroupController) {
        mActionGroupController->releaseAll();
        delete mActionGroupController;
        mActionGroupController = nullptr;
    }
    if (mConditionController) {
        mConditionController->releaseAll();
        delete mConditionController;
        mConditionController = nullptr;
    }
    mElem.reset();
}

// ---- the window ----------------------------------------------------------------------------------

void TimeDateDialogController::_BuildWindow(int tab)
{
    QDialog* window = CreateDialogWindow(QStringLiteral("TimeDateDialog"));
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
        mActionGroupController = new ActionGroupController(mElem->GetActionGroup(), actionTab, tab == 2);
    } catch (...) {
        LogCurrentException(CCString("initFromElem (action panel)"));
    }
    try {
        mConditionController = new ConditionController(&mElem->GetCondition(), window, conditionTab,
            ConditionSnapshotsFromDatabase(), DatabaseDeviceSource());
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
    enableEveryInYearPopups(false);
}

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

QWidget* TimeDateDialogController::_BuildTimeRule(QWidget* parent)
{
    auto* box = new QGroupBox(QStringLiteral("Time"), parent);
    auto* column = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    QComboBox* type = MakePopUp(box, "timeTriggerTypeIndex", QStringLiteral("Time type"));
    for (const char* title : { "Time of day", "Sunrise", "Sunset", "Countdown" })
        type->addItem(QString::fromLatin1(title));
    Bindings().BindComboIndex(type, Key("timeTriggerTypeIndex"));
    row->addWidget(type);

    auto* pages = new QStackedWidget(box);
    pages->setObjectName(QStringLiteral("timePages"));
    // Time of day.
    auto* timePage = new QWidget(pages);
    auto* timeRow = new QHBoxLayout(timePage);
    timeRow->setContentsMargins(0, 0, 0, 0);
    auto* timePicker = new QTimeEdit(timePage);
    timePicker->setObjectName(QStringLiteral("timeTriggerNSDate"));
    timePicker->setAccessibleName(QStringLiteral("Time of day"));
    BindTimeOfDay(Bindings(), timePicker, Key("timeTriggerValue"));
    timeRow->addWidget(timePicker);
    timeRow->addStretch(1);
    pages->addWidget(timePage);
    // Sunrise and sunset share one page.
    auto* sunPage = new QWidget(pages);
    auto* sunRow = new QHBoxLayout(sunPage);
    sunRow->setContentsMargins(0, 0, 0, 0);
    auto* sunSummary = new QLabel(sunPage);
    sunSummary->setObjectName(QStringLiteral("sunSummaryStr"));
    Bindings().BindText(sunSummary, Key("sunSummaryStr"));
    auto* customize = new QPushButton(QStringLiteral("Customize..."), sunPage);
    customize->setObjectName(QStringLiteral("customizeSunDetails"));
    customize->setAccessibleName(QStringLiteral("Customize sunrise and sunset"));
    connect(customize, &QPushButton::clicked, this, [this] { customizeSunDetailsHit(); });
    sunRow->addWidget(sunSummary, 1);
    sunRow->addWidget(customize);
    pages->addWidget(sunPage);
    // Countdown.
    auto* countdownPage = new QWidget(pages);
    auto* countdownRow = new QHBoxLayout(countdownPage);
    countdownRow->setContentsMargins(0, 0, 0, 0);
    countdownRow->addWidget(new QLabel(QStringLiteral("every"), countdownPage));
    const auto countdownField = [&](const char* key, const char* unit, double high) {
        countdownRow->addWidget(
            BindNumberField(Bindings(), Key(key), countdownPage, QString::fromLatin1(unit), 0, high));
        countdownRow->addWidget(new QLabel(QString::fromLatin1(unit), countdownPage));
    };
    countdownField("hourCountDownValue", "hours", static_cast<double>(kMaxCountdownHours));
    countdownField("minuteCountDownValue", "minutes", 59);
    countdownField("secondCountDownValue", "seconds", 59);
    countdownRow->addStretch(1);
    pages->addWidget(countdownPage);
    Bindings().BindValue(Key("timeTriggerTypeIndex"), [pages](const QVariant& value) {
        const int type = value.toInt();
        pages->setCurrentIndex(type == CEventSchedule::kTimeType_Countdown ? 2
                : type == CEventSchedule::kTimeType_Sunrise || type == CEventSchedule::kTimeType_Sunset ? 1
                                                                                                        : 0);
    });
    row->addWidget(pages, 1);
    column->addLayout(row);

    auto* randomRow = new QHBoxLayout;
    randomRow->addWidget(new QLabel(QStringLiteral("Randomize by up to"), box));
    randomRow->addWidget(BindNumberField(Bindings(), Key("randomizeValue"), box, QStringLiteral("Randomize minutes"),
        0, static_cast<double>(kMaxRandomizeMinutes)));
    randomRow->addWidget(new QLabel(QStringLiteral("minutes"), box));
    randomRow->addStretch(1);
    column->addLayout(randomRow);
    return box;
}

QWidget* TimeDateDialogController::_BuildDateRule(QWidget* parent)
{
    auto* box = new QGroupBox(QStringLiteral("Date"), parent);
    auto* column = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    QComboBox* type = MakePopUp(box, "dateTriggerTypeIndex", QStringLiteral("Date type"));
    for (const char* title :
        { "Every N days", "On weekdays", "On a date", "On days of the month", "On a weekday of the month" })
        type->addItem(QString::fromLatin1(title));
    Bindings().BindComboIndex(type, Key("dateTriggerTypeIndex"));
    row->addWidget(type);

    auto* pages = new QStackedWidget(box);
    pages->setObjectName(QStringLiteral("datePages"));
    const auto page = [&] {
        auto* widget = new QWidget(pages);
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        pages->addWidget(widget);
        return std::make_pair(widget, layout);
    };
    const auto repeatPopUp = [&](QWidget* owner, const char* key, int low, int high, std::uint64_t stored,
                                 const std::function<QString(int)>& title) {
        QComboBox* popUp = MakePopUp(owner, key, QStringLiteral("Repeat"));
        FillRepeatPopUp(popUp, low, high, stored, title);
        Bindings().BindComboTag(popUp, Key(key));
        return popUp;
    };
    // Every N days.
    {
        auto [widget, layout] = page();
        layout->addWidget(new QLabel(QStringLiteral("every"), widget));
        layout->addWidget(BindNumberField(Bindings(), Key("dayRepeatValue"), widget, QStringLiteral("Days between"),
            static_cast<double>(kMinRepeat), static_cast<double>(kMaxRepeat)));
        layout->addWidget(new QLabel(QStringLiteral("days"), widget));
        layout->addStretch(1);
    }
    // Weekdays every N weeks.
    {
        auto [widget, layout] = page();
        for (int weekday = 0; weekday < 7; ++weekday) {
            auto* check = new QCheckBox(QString::fromLatin1(kWeekdayNames[weekday]).left(3), widget);
            check->setObjectName(QString::fromLatin1(kWeekdayKeys[weekday]));
            check->setAccessibleName(QString::fromLatin1(kWeekdayNames[weekday]));
            Bindings().BindCheck(check, Key(kWeekdayKeys[weekday]));
            layout->addWidget(check);
        }
        layout->addWidget(repeatPopUp(widget, "weekRepeatTag", 1, 8, mRepeats.week, [](int n) {
            return n == 1 ? QStringLiteral("every week") : QStringLiteral("every %1 weeks").arg(n);
        }));
        layout->addStretch(1);
    }
    // A date every N years.
    {
        auto [widget, layout] = page();
        auto* date = new QLabel(widget);
        date->setObjectName(QStringLiteral("staticStartDayMonthYearStr"));
        Bindings().BindText(date, Key("staticStartDayMonthYearStr"));
        layout->addWidget(date);
        layout->addWidget(repeatPopUp(widget, "yearRepeatTag", 0, 10, mRepeats.year, [](int n) {
            return n == 0 ? QStringLiteral("only once")
                : n == 1  ? QStringLiteral("every year")
                          : QStringLiteral("every %1 years").arg(n);
        }));
        layout->addStretch(1);
    }
    // Days of the month every N months.
    {
        auto [widget, layout] = page();
        layout->addWidget(new QLabel(QStringLiteral("on days"), widget));
        auto* days = new QLineEdit(widget);
        days->setObjectName(QStringLiteral("daysOfMonthString"));
        days->setAccessibleName(QStringLiteral("Days of the month"));
        Bindings().BindText(days, Key("daysOfMonthString"), nullptr, false);
        layout->addWidget(days, 1);
        layout->addWidget(repeatPopUp(widget, "monthRepeatTag", 1, 12, mRepeats.month, [](int n) {
            return n == 1 ? QStringLiteral("every month") : QStringLiteral("every %1 months").arg(n);
        }));
    }
    // A weekday of the chosen weeks every N months.
    {
        auto [widget, layout] = page();
        layout->addWidget(new QLabel(QStringLiteral("on the"), widget));
        mWeekFlagPopup = MakePopUp(widget, "dayOfMonthWeekFlagTag", QStringLiteral("Week of the month"));
        for (int bit = 0; bit < 5; ++bit)
            AddPopUpItem(mWeekFlagPopup, QString::fromLatin1(kWeekNames[bit]), 1 << bit);
        const qlonglong flags = static_cast<qlonglong>(mElem->GetWeekFlags());
        if (IndexOfPopUpItemWithTag(mWeekFlagPopup, flags) < 0)
            AddPopUpItem(mWeekFlagPopup, WeekFlagTitle(mElem->GetWeekFlags()), flags);
        Bindings().BindComboTag(mWeekFlagPopup, Key("dayOfMonthWeekFlagTag"));
        layout->addWidget(mWeekFlagPopup);
        QComboBox* weekday = MakePopUp(widget, "dayOfMonthWeekDayTag", QStringLiteral("Weekday"));
        for (int day = 0; day < 7; ++day)
            AddPopUpItem(weekday, QString::fromLatin1(kWeekdayNames[day]), day);
        Bindings().BindComboTag(weekday, Key("dayOfMonthWeekDayTag"));
        layout->addWidget(weekday);
        auto* months = new QComboBox(widget);
        months->setObjectName(QStringLiteral("monthRepeatTag4"));
        months->setAccessibleName(QStringLiteral("Repeat"));
        FillRepeatPopUp(months, 1, 12, mRepeats.month, [](int n) {
            return n == 1 ? QStringLiteral("of every month") : QStringLiteral("of every %1 months").arg(n);
        });
        Bindings().BindComboTag(months, Key("monthRepeatTag"));
        layout->addWidget(months);
        layout->addStretch(1);
    }
    Bindings().BindValue(Key("dateTriggerTypeIndex"), [pages](const QVariant& value) {
        const int type = value.toInt();
        if (type >= 0 && type < pages->count())
            pages->setCurrentIndex(type);
    });
    row->addWidget(pages, 1);
    column->addLayout(row);

    // The start and end dates.
    const auto dateRow = [&](const char* prefix, QComboBox*& days, QComboBox*& months, QComboBox*& years,
                             SDate shown) {
        auto* line = new QHBoxLayout;
        const QString p = QString::fromLatin1(prefix);
        days = MakePopUp(box, (std::string(prefix) + "DaysPopup").c_str(), p + QStringLiteral(" day"));
        for (int day = 1; day <= 31; ++day)
            AddPopUpItem(days, QString::number(day), day);
        months = MakePopUp(box, (std::string(prefix) + "MonthPopup").c_str(), p + QStringLiteral(" month"));
        for (int month = 1; month <= 12; ++month)
            AddPopUpItem(months, QString::fromLatin1(kMonthNames[month - 1]), month);
        years = MakePopUp(box, (std::string(prefix) + "YearPopup").c_str(), p + QStringLiteral(" year"));
        AddPopUpSeparator(years);
        AddPopUpItem(years, QStringLiteral("every year"), 0);
        FillYearPopUp(years, static_cast<std::int64_t>(mCurTimeCount));
        if (shown.year > 0)
            AddNumberPopUpItemIfMissing(years, shown.year);
        _EnableDays(days, shown.month);
        line->addWidget(months);
        line->addWidget(days);
        line->addWidget(years);
        line->addStretch(1);
        return line;
    };
    auto* startLine = new QHBoxLayout;
    startLine->addWidget(new QLabel(QStringLiteral("Starting"), box));
    startLine->addLayout(
        dateRow("start", mStartDaysPopup, mStartMonthPopup, mStartYearPopup, _DateStart()), 1);
    column->addLayout(startLine);
    Bindings().BindComboTag(mStartDaysPopup, Key("startDayTag"));
    Bindings().BindComboTag(mStartMonthPopup, Key("startMonthTag"));
    Bindings().BindComboTag(mStartYearPopup, Key("startYearTag"));

    auto* endLine = new QHBoxLayout;
    auto* usesEnd = new QCheckBox(QStringLiteral("Ending"), box);
    usesEnd->setObjectName(QStringLiteral("usesEndLimit"));
    Bindings().BindCheck(usesEnd, Key("usesEndLimit"));
    Bindings().BindEnabled(usesEnd, Key("enableEndLimit"));
    endLine->addWidget(usesEnd);
    endLine->addLayout(dateRow("end", mEndDaysPopup, mEndMonthPopup, mEndYearPopup, _DateEnd()), 1);
    column->addLayout(endLine);
    Bindings().BindComboTag(mEndDaysPopup, Key("endDayTag"));
    Bindings().BindComboTag(mEndMonthPopup, Key("endMonthTag"));
    Bindings().BindComboTag(mEndYearPopup, Key("endYearTag"));
    for (QComboBox* popUp : { mEndDaysPopup, mEndMonthPopup, mEndYearPopup })
        Bindings().BindEnabled(popUp, Key("usesEndLimit"));
    return box;
}

// ---- the window openers ------------------------------------------------------------------------

namespace {

class CScheduleEditorOpener : public IElementEditors
{
public:
    CScheduleEditorOpener() { mNext = SetElementEditors(this); }
    ~CScheduleEditorOpener() override { SetElementEditors(mNext); }
    CScheduleEditorOpener(const CScheduleEditorOpener&) = delete;
    CScheduleEditorOpener& operator=(const CScheduleEditorOpener&) = delete;

    void OpenDeviceDialog(std::uint64_t deviceId, const CCString& title) override
    {
        if (mNext)
            mNext->OpenDeviceDialog(deviceId, title);
    }
    void OpenTriggerDialog(std::uint64_t triggerId, const CCString& title, int tab) override
    {
        if (mNext)
            mNext->OpenTriggerDialog(triggerId, title, tab);
    }
    void OpenScheduleDialog(std::uint64_t scheduleId, const CCString& title, int tab) override
    {
        TimeDateDialogController::openDialogFor(scheduleId, title, tab);
    }
    void OpenActionGroupDialog(
        std::uint64_t groupId, const CCString& title, bool disableNameEditing, int stepIndex) override
    {
        if (mNext)
            mNext->OpenActionGroupDialog(groupId, title, disableNameEditing, stepIndex);
    }

private:
    IElementEditors* mNext = nullptr;
};

} // namespace

std::unique_ptr<IElementEditors> InstallScheduleEditor()
{
    return std::make_unique<CScheduleEditorOpener>();
}
