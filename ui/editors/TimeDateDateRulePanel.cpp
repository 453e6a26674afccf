// The schedule editor's date rule: the date types with their repeat, the
// start and end dates with their pop-ups.

#include "ui/editors/TimeDateDialogController.h"

#include "client/AppCore.h"
#include "foundation/TimeMgr.h"
#include "model/events/EventSchedule.h"
#include "platform/StringBridge.h"
#include "ui/editors/TimeDateDialogWidgets.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/PopUps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

using namespace timedate;

namespace {

// Indexed by the weekday number, 0 for Sunday, which is also the bit number in the schedule's day
// flags.
const char* const kWeekdayNames[]
    = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
const char* const kMonthNames[] = { "January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December" };
// Indexed by the bit number in the week flags: bit 0 is the first week, bit 4 the last.
const char* const kWeekNames[] = { "first", "second", "third", "fourth", "last" };

// A repeat pop-up: the tags from low to high, and a stored tag it lacks.
void FillRepeatPopUp(QComboBox* popUp, int low, int high, std::uint64_t stored,
    const std::function<QString(int)>& title)
{
    for (int n = low; n <= high; ++n)
        AddPopUpItem(popUp, title(n), n);
    // A stored interval outside the range gets an item of its own, or the pop-up would have none
    // to select for it: 12 weeks in a pop-up of 1 to 8 adds "every 12 weeks" at the end.
    if (IndexOfPopUpItemWithTag(popUp, static_cast<qlonglong>(stored)) < 0)
        AddPopUpItem(popUp, title(static_cast<int>(stored)), static_cast<qlonglong>(stored));
}

// Flags of 5, bits 0 and 2, give "first and third"; none of the five bits set gives "no week".
QString WeekFlagTitle(std::uint64_t flags)
{
    QStringList names;
    for (int bit = 0; bit < 5; ++bit)
        if ((flags >> bit & 1) != 0)
            names << QString::fromLatin1(kWeekNames[bit]);
    return names.isEmpty() ? QStringLiteral("no week") : names.join(QStringLiteral(" and "));
}

// The picker holds only real dates of its range: 29 February of a year
// without it, or a year out of range, is left to the pop-ups.
bool PickerHolds(const QDate& date)
{
    return date.isValid() && date >= QDate(kMinYear, 1, 1) && date <= QDate(kMaxYear, 12, 31);
}

// Runs with the picker's signals blocked: its dateChanged leads to setDateTriggerValue, and merely
// showing a value must not write one back into the schedule.
void ShowPickerDate(QDateEdit* picker, const QDate& date)
{
    const QSignalBlocker quiet(picker);
    if (PickerHolds(date)) {
        // Qt shows the special text in place of the minimum date, so the blank is taken away
        // before 1 January of kMinYear becomes the minimum again; otherwise that day would look
        // empty.
        picker->setSpecialValueText(QString());
        picker->setMinimumDate(QDate(kMinYear, 1, 1));
        if (date != picker->date())
            picker->setDate(date);
        picker->setEnabled(true);
        return;
    }
    // No date: the day before the range stands for it, shown blank.
    picker->setMinimumDate(QDate(kMinYear, 1, 1).addDays(-1));
    picker->setSpecialValueText(QStringLiteral(" "));
    picker->setDate(picker->minimumDate());
    picker->setEnabled(false);
}

} // namespace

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
    // Whether "every year" may be chosen depends on the date type, so the year pop-ups are brought
    // in line here. That can also change the stored years.
    enableEveryInYearPopups();
}

// The intervals are kept in mRepeats, not in the schedule, so each unit keeps its own number while
// the user switches between date types. _WriteRules puts the one in use into the schedule to be
// saved.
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

// Unlike the other intervals this one may be 0, "only once". Moving to or from 0 changes whether
// an end limit applies, so the year pop-ups are looked at again.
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
    // Monday and Friday are 2 + 32 = 34. Turning Wednesday on adds its bit, 8, for 42; turning it
    // off again clears that bit and leaves 34.
    mElem->SetDayFlags(on ? mElem->GetDayFlags() | bit : mElem->GetDayFlags() & ~bit);
    NotifyChanged(kWeekdayKeys[weekday]);
}

QString TimeDateDialogController::daysOfMonthString() const
{
    return mElem ? ToQString(mElem->GetDayOfMonthText(false)) : QString();
}

// The new text is not compared with the old: the change is announced each time, so that bound
// fields read the days back from the schedule rather than keep what was typed.
void TimeDateDialogController::setDaysOfMonthString(const QString& text)
{
    if (!mElem)
        return;
    mElem->SetDayOfMonthFromText(FromQString(text));
    NotifyChanged("daysOfMonthString");
}

// Without a schedule this gives 1, the tag of "first". The tag is the whole flag word, so a
// schedule with several weeks has a tag that is the sum of theirs.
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
    // Clamped before it is narrowed to eight bits: -1 becomes 0, where the cast alone would make
    // it 255.
    mElem->SetWeekDay(static_cast<std::uint8_t>(std::clamp(weekday, 0, 6)));
    NotifyChanged("dayOfMonthWeekDayTag");
}

// The text beside the date picker, empty for the other date types. With year 0 it names only the
// month and the day, since there is no single year to show.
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

// A start of any year is shown in the current year, as the picker needs a full date. The result
// can be invalid: 29 February of any year, seen in 2025, is no date, and ShowPickerDate then
// blanks the picker.
QDate TimeDateDialogController::dateTriggerValue() const
{
    if (!mElem)
        return QDate();
    const SDate start = _DateStart();
    const int year = start.year != 0 ? start.year : mCurDateTime.year;
    return QDate(year, start.month, start.day);
}

// Choosing a date in the picker also chooses the "on a date" type. An invalid date changes
// nothing.
void TimeDateDialogController::setDateTriggerValue(const QDate& date)
{
    if (!mElem || !date.isValid())
        return;
    setDateTriggerTypeIndex(CEventSchedule::kDateType_DateEveryNYears);
    const int year = std::clamp(date.year(), kMinYear, kMaxYear);
    // Read only after the type is set, because that step may already have replaced a start of any
    // year with the current year.
    const SDate start = _DateStart();
    if (start.month == date.month() && start.day == date.day() && start.year == year)
        return;
    _SetDateStart(date.month(), date.day(), year);
    // The year pop-up can lack the picked year; without an item for it the pop-up could not show
    // the new start.
    if (mStartYearPopup)
        AddNumberPopUpItemIfMissing(mStartYearPopup, year);
    _EnableDays(mStartDaysPopup, date.month());
    NotifyChanged("dateTriggerValue");
    // A year where the end showed any year, as the start year pop-up does.
    if (_DateEnd().year == 0)
        setEndYearTag(year);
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

// The start and end setters share one pattern: read the stored date, leave if the part is
// unchanged, then write the date back with that one part replaced. _DateStart and _DateEnd cope
// with a missing schedule, so reading comes before the test for it.
void TimeDateDialogController::setStartDayTag(int day)
{
    const SDate start = _DateStart();
    if (!mElem || day == start.day)
        return;
    // Held to 1 to 31 whatever the month is; a day the month lacks is left for DateRuleProblem to
    // refuse.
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
    // Greys or frees days 29 to 31 for the new month. The selected day is not moved, even if its
    // item is now disabled.
    _EnableDays(mStartDaysPopup, month);
    NotifyChanged("startMonthTag");
}

// Calls setEndYearTag, which can call back here. The chain ends because each setter stores its
// year before calling the other and returns at once when the year is already there. With both at
// 0, choosing 2026 stores it as the start, then as the end, and stops.
void TimeDateDialogController::setStartYearTag(int year)
{
    const SDate start = _DateStart();
    if (!mElem || year == start.year)
        return;
    // 0 passes through as "every year"; any other value is forced into the allowed range, so a
    // negative year becomes kMinYear and never turns into "every year".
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

// The mirror of setStartYearTag: setting 0 here makes the start any year too, and a real year
// fills in a start that had none. A start that already has a year is left alone.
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

// False while the date type rules out an end, even if the schedule's own flag is still on. The
// flag is not touched, so an end chosen earlier comes back when the user returns to a rule that
// allows one.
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
    // "Every year" is only on offer while an end is in use, so this switch can disable that item
    // and replace years of 0 with real ones.
    enableEveryInYearPopups();
}

// Only 29, 30 and 31 can be missing from a month, so the items below them are never touched. A
// pop-up not built yet is passed over.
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

// Keeps the "every year" items and the stored years in step with the rule. The date type, the year
// repeat and the end limit all feed into it, so each of their setters ends here; _BuildWindow
// calls it with false, which changes the items but not the schedule.
void TimeDateDialogController::enableEveryInYearPopups(bool fromUser)
{
    if (!mElem)
        return;
    // Any year needs a date type other than "on a date" and an end limit in use.
    const bool anyYear = mElem->GetDateType() != CEventSchedule::kDateType_DateEveryNYears && usesEndLimit();
    // Opening shows a stored any year as it is; only the user's change of
    // the rule turns it into a year.
    if (!anyYear && fromUser) {
        // The start year pulls an end that shows any year along to the same
        // year; the end's own year, 364 days ahead, is set after it.
        const bool endAnyYear = _DateEnd().year == 0;
        // With both years 0 in June 2025, this makes the start 2025 and pulls the end to 2025; the
        // next step then moves the end to 2026. The end's state was noted beforehand because by
        // then it no longer reads 0.
        if (_DateStart().year == 0)
            setStartYearTag(mCurDateTime.year);
        if (endAnyYear)
            setEndYearTag(mOneYearDateTime.year);
    }
    // This also runs while the window is being built and for pop-ups without a 0 item, so both the
    // pop-up and the item are looked for first.
    for (QComboBox* popUp : { mStartYearPopup, mEndYearPopup }) {
        if (!popUp)
            continue;
        const int index = IndexOfPopUpItemWithTag(popUp, 0);
        if (index >= 0)
            SetPopUpItemEnabled(popUp, index, anyYear);
    }
}

// Builds the controls and binds them to the keys from _DefineKeys; the setters above do the rest.
// The schedule and mRepeats must be filled before, as several pop-ups add an item for the stored
// value.
QWidget* TimeDateDialogController::_BuildDateRule(QWidget* parent)
{
    auto* box = new QGroupBox(QStringLiteral("Date"), parent);
    auto* column = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    QComboBox* type = MakePopUp(box, "dateTriggerTypeIndex", QStringLiteral("Date type"));
    // The position in this list is stored as the date type, and the page of the same position is
    // shown for it. Titles, pages and the date type numbers must therefore keep one order.
    for (const char* title :
        { "Every N days", "On weekdays", "On a date", "On days of the month", "On a weekday of the month" })
        type->addItem(QString::fromLatin1(title));
    Bindings().BindComboIndex(type, Key("dateTriggerTypeIndex"));
    row->addWidget(type);

    auto* pages = new QStackedWidget(box);
    pages->setObjectName(QStringLiteral("datePages"));
    // Adds an empty page and returns it with its layout. Pages take their index from the order of
    // these calls.
    const auto page = [&] {
        auto* widget = new QWidget(pages);
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        pages->addWidget(widget);
        return std::make_pair(widget, layout);
    };
    // Makes a repeat pop-up whose object name is its key. The stored interval gets its item before
    // the binding, so the binding finds something to select.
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
        QLineEdit* days = BindNumberField(Bindings(), Key("dayRepeatValue"), widget,
            QStringLiteral("Days between"), static_cast<double>(kMinRepeat), static_cast<double>(kMaxRepeat));
        SetFieldLabel(days, QStringLiteral("every \u2026 days"));
        layout->addWidget(days);
        layout->addWidget(new QLabel(QStringLiteral("days"), widget));
        layout->addStretch(1);
    }
    // Weekdays every N weeks.
    {
        auto [widget, layout] = page();
        for (int weekday = 0; weekday < 7; ++weekday) {
            // The box shows three letters, "Wed", while the accessible name carries the whole
            // word.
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
        mDateTriggerPicker = new QDateEdit(widget);
        mDateTriggerPicker->setObjectName(QStringLiteral("dateTriggerNSDate"));
        mDateTriggerPicker->setAccessibleName(QStringLiteral("Date"));
        mDateTriggerPicker->setDisplayFormat(QStringLiteral("d MMMM yyyy"));
        mDateTriggerPicker->setDateRange(QDate(kMinYear, 1, 1), QDate(kMaxYear, 12, 31));
        mDateTriggerPicker->setCalendarPopup(true);
        QDateEdit* picker = mDateTriggerPicker;
        // The picker is shown through ShowPickerDate rather than an ordinary value binding,
        // because the key can hold a date the picker has no way to display.
        Bindings().BindValue(Key("dateTriggerValue"),
            [picker](const QVariant& value) { ShowPickerDate(picker, value.toDate()); });
        // A date the picker could not show is never rewritten through it.
        connect(picker, &QDateEdit::dateChanged, this, [this](const QDate& date) {
            // The first test looks at the date in the schedule, the second at the one in the
            // picker. Both must lie in range before the edit is taken over.
            if (PickerHolds(dateTriggerValue()) && PickerHolds(date))
                setDateTriggerValue(date);
        });
        layout->addWidget(picker);
        // This label still tells the start date when the picker is blank, for instance 29 February
        // of any year.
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
        // The tags are the flag bits themselves, 1, 2, 4, 8 and 16, so a choice is stored without
        // translation.
        for (int bit = 0; bit < 5; ++bit)
            AddPopUpItem(mWeekFlagPopup, QString::fromLatin1(kWeekNames[bit]), 1 << bit);
        const qlonglong flags = static_cast<qlonglong>(mElem->GetWeekFlags());
        // The pop-up picks one week, but a schedule may hold several or none. Such a value gets
        // its own item, so that opening the editor shows it: flags of 10 add "second and last"
        // only if bits 1 and 4 were set, which is 18; 10 itself reads "second and fourth".
        if (IndexOfPopUpItemWithTag(mWeekFlagPopup, flags) < 0)
            AddPopUpItem(mWeekFlagPopup, WeekFlagTitle(mElem->GetWeekFlags()), flags);
        Bindings().BindComboTag(mWeekFlagPopup, Key("dayOfMonthWeekFlagTag"));
        layout->addWidget(mWeekFlagPopup);
        QComboBox* weekday = MakePopUp(widget, "dayOfMonthWeekDayTag", QStringLiteral("Weekday"));
        for (int day = 0; day < 7; ++day)
            AddPopUpItem(weekday, QString::fromLatin1(kWeekdayNames[day]), day);
        Bindings().BindComboTag(weekday, Key("dayOfMonthWeekDayTag"));
        layout->addWidget(weekday);
        // A second pop-up on the monthRepeatTag key, for this page's wording. It has its own
        // object name so that the two can be told apart, and both show the same interval.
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
    // A type with no page of its own leaves the current page showing.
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
        // The three pop-ups are returned through references to the members, because the setters
        // use them later to add years and to enable days.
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
        // A stored year the list does not reach is added so that it can be selected; 0 already has
        // the "every year" item.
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
    // Two steps of enabling: the rule decides whether the box can be ticked, and the box with the
    // rule decides whether the end date can be edited.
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
