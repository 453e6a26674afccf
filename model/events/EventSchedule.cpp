/*
 * Holds the time rule and date rule of a scheduled event and turns them into XML, readable text
 * and sort numbers. The time type and the date type steer nearly everything: they select which
 * fields are saved and loaded, which words are used and how the sort weight is built. Loading
 * therefore reads both types before the fields that depend on them. The public describe methods
 * wrap the text building in a catch-all, so a failure ends as a log line and a fixed text. The
 * next firing times are only stored here; the state, texts and sort value of the next firing are
 * derived from them.
 */
#include "model/events/EventSchedule.h"

#include "client/EventServices.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/TimeMgr.h"
#include "model/elements/ListElem.h"

#include <bitset>
#include <string>
#include <vector>

namespace {

const CCString kTagTDTrigger("TDTrigger");
const CCString kListWordTDTriggerFolder("TDTriggerFolder");

const CCString kKeyRootID("RootID");
const CCString kKeyType("Type");
const CCString kKeyTimeType("TimeType");
const CCString kKeyTime("Time");
const CCString kKeyCountdown("Countdown");
const CCString kKeySunDelta("SunDelta");
const CCString kKeyUseStartCap("UseStartCap");
const CCString kKeyUseEndCap("UseEndCap");
const CCString kKeyTimeStartCap("TimeStartCap");
const CCString kKeyTimeEndCap("TimeEndCap");
const CCString kKeyRandomizeAmount("RandomizeAmount");
const CCString kKeyDateType("DateType");
const CCString kKeyDayFlag("DayFlag");
const CCString kKeyDayOfMonthFlag("DayOfMonthFlag");
const CCString kKeyWeekFlag("WeekFlag");
const CCString kKeyWeekDay("WeekDay");
const CCString kKeyDateStartMonth("DateStartMonth");
const CCString kKeyDateStartDay("DateStartDay");
const CCString kKeyDateStartYear("DateStartYear");
const CCString kKeyUseEndLimit("UseEndLimit");
const CCString kKeyDateEndMonth("DateEndMonth");
const CCString kKeyDateEndDay("DateEndDay");
const CCString kKeyDateEndYear("DateEndYear");
const CCString kKeyRepeatInterval("RepeatInterval");
const CCString kKeyAutoDelete("AutoDelete");
const CCString kKeyNextTriggerBase("NextTriggerBase");
const CCString kKeyNextTriggerActual("NextTriggerActual");

const CCString kSpace(" ");
const CCString kErrorText("error calculating");

// The sort values of the schedules without a next firing time: -11, -12 and
// -13 as 32-bit unsigned values, after every real time.
constexpr std::uint64_t kSortUninitialized = 0xFFFFFFF5ull;
// In ascending order the three markers place disabled schedules first, then those with none
// pending, then the uninitialized ones.
constexpr std::uint64_t kSortNonePending = 0xFFFFFFF4ull;
constexpr std::uint64_t kSortDisabled = 0xFFFFFFF3ull;

// Does not check the number: an unknown time or date type is kept as read, and the switches over
// it fall to their default branch.
int ReadInt(const CXmlDict& dict, const CCString& key)
{
    return static_cast<int>(dict.Get(key).GetLong());
}

// The 8-bit fields (months, days, weekday) clamp a larger stored value rather
// than wrap it into a plausible-looking one.
std::uint8_t ReadByte(const CXmlDict& dict, const CCString& key)
{
    // Read at full width and clamped before the cast: 300 becomes 255, where a plain cast would
    // give 44. A clamped weekday is then refused by WeekdayWord.
    const std::uint64_t value = dict.Get(key).GetULong();
    return static_cast<std::uint8_t>(value > 0xFF ? 0xFF : value);
}

void Add(CCString& text, const char* word)
{
    text += CCString(word);
}

// "other <unit>" for 2, "<unit>" for 1, else "<n> <unit>s".
void AddIntervalPhrase(CCString& text, std::uint64_t n, const char* unit)
{
    if (n == 2) {
        Add(text, "other ");
        Add(text, unit);
    } else if (n == 1) {
        Add(text, unit);
    } else {
        text += CCString(static_cast<unsigned long long>(n));
        text += kSpace;
        Add(text, unit);
        Add(text, "s");
    }
}

// A start or end date: the short date text with a year, month/day without.
CCString DateRuleText(std::uint8_t month, std::uint8_t day, std::int32_t year)
{
    // Year 0 stands for a date without a year, so it has to be handled before the range test,
    // which would let it through.
    if (year == 0)
        return CTimeMgr::MonthDayText(month, day);
    // Tested before the cast to 16 bits, which would turn 65537 into year 1.
    if (year < 0 || year > 0xFFFF)
        return CCString("out-of-range");
    return GetEventTextTimeMgr().DateText(static_cast<std::uint16_t>(year), month, day, true);
}

// Each bit of the flag is one week: 1, 2, 4 and 8 are the first to fourth, 16 is the last. Pairs
// are sums, so 10 is 2 + 8, "second and fourth". Combinations without a wording, such as 7, give
// null, which the caller must test for.
const char* WeeksWord(std::uint64_t weekFlag, bool longForm)
{
    switch (weekFlag) {
    case 1:
        return longForm ? "first" : "1st";
    case 2:
        return longForm ? "second" : "2nd";
    case 3:
        return longForm ? "first and second" : "1st/2nd";
    case 4:
        return longForm ? "third" : "3rd";
    case 5:
        return longForm ? "first and third" : "1st/3rd";
    case 8:
        return longForm ? "fourth" : "4th";
    case 10:
        return longForm ? "second and fourth" : "2nd/4th";
    case 12:
        return longForm ? "third and fourth" : "3rd/4th";
    case 16:
        return "last";
    default:
        return nullptr;
    }
}

const char* WeekdayWord(std::uint8_t weekDay, bool longForm)
{
    static const char* const kLong[]
        = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
    static const char* const kShort[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    // Guards the table index; 0 is Sunday and 6 is Saturday. The caller has to handle the null.
    if (weekDay > 6)
        return nullptr;
    return longForm ? kLong[weekDay] : kShort[weekDay];
}

unsigned CountBits(std::uint64_t value)
{
    return static_cast<unsigned>(std::bitset<64>(value).count());
}

} // namespace

// ---- life ---------------------------------------------------------------------------------------

const CCString& CEventSchedule::GetTag()
{
    return kTagTDTrigger;
}

const CCString& CEventSchedule::GetFolderListWord()
{
    return kListWordTDTriggerFolder;
}

CEventSchedule::CEventSchedule(const CCString& name, const CCString& description)
    : CEventBase(kClassID, kTagTDTrigger, name, description)
{
}

// Carries over the common fields alone, even when the object behind the reference is a schedule.
// An argument whose static type is CEventSchedule selects the copy constructor instead, which
// takes the time and date rules as well.
CEventSchedule::CEventSchedule(const CEventBase& source)
    : CEventBase(source, kClassID, kTagTDTrigger)
{
}

CEventSchedule::CEventSchedule(const CEventSchedule& other) = default;

CEventSchedule& CEventSchedule::operator=(const CEventSchedule& other) = default;

CEventSchedule::~CEventSchedule() = default;

void CEventSchedule::StreamToXml(CXmlWriter& writer) const
{
    // An internal schedule leaves no trace in the stream. SaveXml makes no such test, so its
    // dictionary can still be built.
    if (IsInternalType())
        return;
    CEventBase::StreamToXml(writer);
}

std::unique_ptr<CListElem> CEventSchedule::Clone() const
{
    return std::make_unique<CEventSchedule>(*this);
}

void CEventSchedule::copyFrom(const CListElem* source)
{
    // Has to precede the cast below, which would accept an element of another class unnoticed.
    _CheckCopyFromSource(source);
    *this = *static_cast<const CEventSchedule*>(source);
}

// ---- XML ----------------------------------------------------------------------------------------

CXmlDict CEventSchedule::SaveXml(int form, bool omitActions) const
{
    CXmlDict dict = CEventBase::SaveXml(form, omitActions);
    // The key is left out for 0, and LoadXml then keeps the root id already held.
    if (mRootID != 0)
        dict[kKeyRootID].SetULong(mRootID);
    dict[kKeyType].SetLong(mType);
    dict[kKeyTimeType].SetLong(mTimeType);
    dict[kKeyDateType].SetLong(mDateType);
    dict[kKeyAutoDelete].SetBool(mAutoDelete);

    // Only the fields of the current time type are written. A time of day left over in a schedule
    // that now runs at sunset is thus not stored, and an unknown type is saved as its bare number.
    switch (mTimeType) {
    case kTimeType_TimeOfDay:
        dict[kKeyTime].SetULong(mTime);
        break;
    case kTimeType_Sunrise:
    case kTimeType_Sunset:
        dict[kKeySunDelta].SetLong(mSunDelta);
        dict[kKeyUseStartCap].SetBool(mUseStartCap);
        dict[kKeyUseEndCap].SetBool(mUseEndCap);
        dict[kKeyTimeStartCap].SetULong(mTimeStartCap);
        dict[kKeyTimeEndCap].SetULong(mTimeEndCap);
        break;
    case kTimeType_Countdown:
        dict[kKeyCountdown].SetULong(mCountdown);
        break;
    default:
        break;
    }
    dict[kKeyRandomizeAmount].SetULong(mRandomizeAmount);

    // The two date types not listed here, every N days and a date every N years, need nothing
    // beyond the start date, end date and repeat interval written below for every type.
    switch (mDateType) {
    case kDateType_WeekdaysEveryNWeeks:
        dict[kKeyDayFlag].SetULong(mDayFlag);
        break;
    case kDateType_DaysOfMonthEveryNMonths:
        dict[kKeyDayOfMonthFlag].SetULong(mDayOfMonthFlag);
        break;
    case kDateType_WeekdayOfWeeksEveryNMonths:
        dict[kKeyWeekFlag].SetULong(mWeekFlag);
        dict[kKeyWeekDay].SetULong(mWeekDay);
        break;
    default:
        break;
    }
    dict[kKeyDateStartMonth].SetULong(mDateStartMonth);
    dict[kKeyDateStartDay].SetULong(mDateStartDay);
    dict[kKeyDateStartYear].SetLong(mDateStartYear);
    dict[kKeyUseEndLimit].SetBool(mUseEndLimit);
    dict[kKeyDateEndMonth].SetULong(mDateEndMonth);
    dict[kKeyDateEndDay].SetULong(mDateEndDay);
    dict[kKeyDateEndYear].SetLong(mDateEndYear);
    dict[kKeyRepeatInterval].SetULong(mRepeatInterval);

    // The server computes these; only the form sent to it carries them back.
    if (form == kElemDictForm_Server) {
        dict[kKeyNextTriggerBase].SetULong(mNextTriggerBase);
        dict[kKeyNextTriggerActual].SetULong(mNextTriggerActual);
    }
    return dict;
}

void CEventSchedule::LoadXml(const CXmlDict& dict)
{
    // Goes first because it throws on a class mismatch or a malformed group or condition, at a
    // point where no schedule field has changed yet.
    CEventBase::LoadXml(dict);

    if (dict.HasKey(kKeyRootID))
        mRootID = dict.GetULong(kKeyRootID);
    if (dict.HasKey(kKeyType))
        mType = ReadInt(dict, kKeyType);
    // Both types must be set before the switches below, which pick their keys by the newly loaded
    // type and not by the one held before.
    mTimeType = ReadInt(dict, kKeyTimeType);
    mDateType = ReadInt(dict, kKeyDateType);
    mAutoDelete = dict.GetBool(kKeyAutoDelete, false);

    switch (mTimeType) {
    case kTimeType_TimeOfDay:
        mTime = dict.GetULong(kKeyTime);
        break;
    case kTimeType_Sunrise:
    case kTimeType_Sunset:
        // Signed, unlike the other times: a negative value lies before sunrise or sunset, a
        // positive one after it.
        mSunDelta = dict.Get(kKeySunDelta).GetLong();
        if (dict.HasKey(kKeyUseStartCap))
            mUseStartCap = dict.GetBool(kKeyUseStartCap);
        if (dict.HasKey(kKeyUseEndCap))
            mUseEndCap = dict.GetBool(kKeyUseEndCap);
        if (dict.HasKey(kKeyTimeStartCap))
            mTimeStartCap = dict.GetULong(kKeyTimeStartCap);
        if (dict.HasKey(kKeyTimeEndCap))
            mTimeEndCap = dict.GetULong(kKeyTimeEndCap);
        break;
    case kTimeType_Countdown:
        // A stored 0 stays 0; only the setter raises it.
        mCountdown = dict.GetULong(kKeyCountdown);
        break;
    default:
        break;
    }
    mRandomizeAmount = dict.GetULong(kKeyRandomizeAmount);

    // From here on, optional keys leave the held value alone when absent, so loading into a used
    // object can keep parts of its old dates.
    if (dict.HasKey(kKeyDateStartMonth))
        mDateStartMonth = ReadByte(dict, kKeyDateStartMonth);
    if (dict.HasKey(kKeyDateStartDay))
        mDateStartDay = ReadByte(dict, kKeyDateStartDay);
    if (dict.HasKey(kKeyDateStartYear))
        mDateStartYear = ReadInt(dict, kKeyDateStartYear);

    // Fields of the other date types are not reset. They keep their old values, which SaveXml does
    // not write unless the type changes back.
    switch (mDateType) {
    case kDateType_WeekdaysEveryNWeeks:
        mDayFlag = dict.GetULong(kKeyDayFlag);
        break;
    case kDateType_DaysOfMonthEveryNMonths:
        mDayOfMonthFlag = dict.GetULong(kKeyDayOfMonthFlag);
        break;
    case kDateType_WeekdayOfWeeksEveryNMonths:
        mWeekFlag = dict.GetULong(kKeyWeekFlag);
        mWeekDay = ReadByte(dict, kKeyWeekDay);
        break;
    default:
        break;
    }

    if (dict.HasKey(kKeyUseEndLimit))
        mUseEndLimit = dict.GetBool(kKeyUseEndLimit);
    if (dict.HasKey(kKeyDateEndMonth))
        mDateEndMonth = ReadByte(dict, kKeyDateEndMonth);
    if (dict.HasKey(kKeyDateEndDay))
        mDateEndDay = ReadByte(dict, kKeyDateEndDay);
    if (dict.HasKey(kKeyDateEndYear))
        mDateEndYear = ReadInt(dict, kKeyDateEndYear);
    if (dict.HasKey(kKeyRepeatInterval))
        mRepeatInterval = dict.GetULong(kKeyRepeatInterval);
    // Accepted from any dictionary that has them, although SaveXml writes them only in the server
    // form. Loading a dictionary saved in another form leaves the held times in place.
    if (dict.HasKey(kKeyNextTriggerBase))
        mNextTriggerBase = dict.GetULong(kKeyNextTriggerBase);
    if (dict.HasKey(kKeyNextTriggerActual))
        mNextTriggerActual = dict.GetULong(kKeyNextTriggerActual);
}

// ---- senders --------------------------------------------------------------------------------------

void CEventSchedule::SendSetName(const CElemID& ref, const CCString& newName, bool wait)
{
    // The class name in front is required: this class has its own SendSetName, which hides the
    // base method that takes a tag. The other senders here follow the same pattern.
    CListElem::SendSetName(kTagTDTrigger, ref, newName, wait);
}

void CEventSchedule::SendSetDescription(const CElemID& ref, const CCString& description, bool wait)
{
    CListElem::SendSetDescription(kTagTDTrigger, ref, description, wait);
}

void CEventSchedule::SendEnableDisable(
    const CElemID& ref, bool enable, std::uint64_t delay, std::uint64_t duration, bool wait)
{
    // With this tag the command becomes "EnableOrvaneTDTrigger" or "DisableOrvaneTDTrigger".
    CEventBase::SendEnableDisable(kTagTDTrigger, ref, enable, delay, duration, wait);
}

void CEventSchedule::SendEnableDisableUpload(const CElemID& ref, bool enable, bool wait)
{
    CEventBase::SendEnableDisableUpload(kTagTDTrigger, ref, enable, wait);
}

void CEventSchedule::SendEnableDisableStealth(const CElemID& ref, bool enable, bool wait)
{
    CEventBase::SendEnableDisableStealth(kTagTDTrigger, ref, enable, wait);
}

// ---- fields -----------------------------------------------------------------------------------------

void CEventSchedule::GetDateStart(std::uint8_t& month, std::uint8_t& day, std::int32_t& year) const
{
    month = mDateStartMonth;
    day = mDateStartDay;
    year = mDateStartYear;
}

// Stores the values unchecked. A month or day of 0 means that no start date is set: the date text
// then leaves the start out or, for a date every N years, reports it as uninitialized.
void CEventSchedule::SetDateStart(std::uint8_t month, std::uint8_t day, std::int32_t year)
{
    mDateStartMonth = month;
    mDateStartDay = day;
    mDateStartYear = year;
}

void CEventSchedule::GetDateEnd(std::uint8_t& month, std::uint8_t& day, std::int32_t& year) const
{
    month = mDateEndMonth;
    day = mDateEndDay;
    year = mDateEndYear;
}

// The end date has an effect on the date text only while mUseEndLimit is set; storing it here does
// not set that flag.
void CEventSchedule::SetDateEnd(std::uint8_t month, std::uint8_t day, std::int32_t year)
{
    mDateEndMonth = month;
    mDateEndDay = day;
    mDateEndYear = year;
}

CCString CEventSchedule::GetDayOfMonthText(bool ordinals) const
{
    CCString text;
    for (unsigned day = 1; day <= 31; ++day) {
        // Bit 0 is day 1, so a flag of 0x4001 lists days 1 and 15. Bits above 30 are ignored, and
        // a flag without a valid day gives an empty text, which _DescribeDate relies on.
        if ((mDayOfMonthFlag & (1ull << (day - 1))) == 0)
            continue;
        if (!text.IsEmpty())
            text.AppendComma(true);
        text += ordinals ? CTimeMgr::OrdinalText(day) : CCString(day);
    }
    return text;
}

void CEventSchedule::SetDayOfMonthFromText(const CCString& text)
{
    std::vector<CCString> pieces;
    text.SplitList(pieces, true);
    // The text replaces the old selection instead of adding to it. If no piece is valid, no day
    // stays selected.
    mDayOfMonthFlag = 0;
    for (const CCString& piece : pieces) {
        // Typed lists carry stray blanks at either end ("15 ").
        std::string value = piece.GetStdString();
        const std::size_t first = value.find_first_not_of(" \t\r\n");
        const std::size_t last = value.find_last_not_of(" \t\r\n");
        // A piece of blanks alone has no first position, and substr would throw on npos, hence the
        // separate empty case.
        value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        const CCString trimmed(value);
        if (!trimmed.IsLong()) {
            LogErrorF("time date trigger day-of-month value is invalid (ignoring)");
            continue;
        }
        // Range-checked at full width: narrowing first would turn 65537 into day 1.
        const std::int64_t day = trimmed.ToLong();
        if (day < 1 || day > 31) {
            LogErrorF("time date trigger day-of-month %lld is out-of-range (ignoring)",
                static_cast<long long>(day));
            continue;
        }
        // Setting a bit twice changes nothing, so a repeated day does no harm. Pieces 1, 15 and 40
        // give 0x4001, with 40 logged and skipped.
        mDayOfMonthFlag |= 1ull << (day - 1);
    }
}

// ---- texts ------------------------------------------------------------------------------------------

CCString CEventSchedule::DescribeTime() const
{
    // Time formatting may throw; the caller then gets the fixed error text instead of an
    // exception. An unknown time type is no exception and has its own text, "error".
    try {
        switch (mTimeType) {
        case kTimeType_TimeOfDay:
            return GetEventTextTimeMgr().TimeText(mTime);
        case kTimeType_Sunrise:
        case kTimeType_Sunset:
            return _DescribeSunTime();
        case kTimeType_Countdown:
            return CCString("every ") + CTimeMgr::DurationText(mCountdown, false);
        default:
            LogErrorF("error calculating trigger description");
            return CCString("error");
        }
    } catch (...) {
        LogErrorF("error calculating schedule description");
        return kErrorText;
    }
}

CCString CEventSchedule::_DescribeSunTime() const
{
    const CTimeMgr& timeMgr = GetEventTextTimeMgr();
    CCString text(mTimeType == kTimeType_Sunrise ? "sunrise" : "sunset");
    if (mSunDelta != 0) {
        Add(text, mSunDelta > 0 ? " + " : " - ");
        // The negative case is negated as an unsigned number, because negating the smallest signed
        // value would overflow. For -1800 the cast gives 2^64 - 1800, and 0 minus that wraps back
        // to 1800.
        const std::uint64_t magnitude = mSunDelta > 0 ? static_cast<std::uint64_t>(mSunDelta)
                                                      : 0 - static_cast<std::uint64_t>(mSunDelta);
        text += CTimeMgr::DurationText(magnitude, false);
    }
    if (mUseStartCap || mUseEndCap) {
        Add(text, " (");
        if (mUseStartCap) {
            text += timeMgr.TimeText(mTimeStartCap);
            Add(text, " earliest");
        }
        if (mUseEndCap) {
            // The slash is needed only between two caps; with the latest cap alone the text
            // follows the bracket directly.
            if (mUseStartCap)
                Add(text, " / ");
            text += timeMgr.TimeText(mTimeEndCap);
            Add(text, " latest");
        }
        Add(text, ")");
    }
    return text;
}

CCString CEventSchedule::DescribeDate(bool longForm) const
{
    try {
        return _DescribeDate(longForm);
    } catch (...) {
        LogErrorF("error calculating schedule description");
        return kErrorText;
    }
}

CCString CEventSchedule::_DescribeDate(bool longForm) const
{
    const std::uint64_t n = mRepeatInterval;
    CCString text;
    // Set when the first phrase already names the start date, so that the closing part does not
    // name it again.
    bool oneTime = false;
    switch (mDateType) {
    case kDateType_EveryNDays:
        // Daily rules have no one-time meaning for 0, unlike the yearly rule below, so 0 is
        // reported as invalid.
        if (n == 0)
            return CCString("-day repeat interval invalid-");
        // A countdown that runs every day says so by its time rule alone.
        if (n == 1 && mTimeType == kTimeType_Countdown)
            break;
        Add(text, "every ");
        if (n == 2) {
            Add(text, "other day");
        } else if (n == 1) {
            Add(text, "day");
        } else {
            text += CTimeMgr::OrdinalText(n);
            Add(text, " day");
        }
        text += kSpace;
        break;
    case kDateType_WeekdaysEveryNWeeks: {
        Add(text, "on ");
        if (mDayFlag == 127) {
            Add(text, "SMTWTFS");
        } else {
            // Unset days show as a dash so that each letter keeps its place, as S and T both occur
            // twice. A flag of 62, bits 1 to 5, reads "-MTWTF-".
            static const char kLetters[] = "SMTWTFS";
            for (int day = 0; day < 7; ++day)
                text += CCString(std::string(1, (mDayFlag & (1ull << day)) ? kLetters[day] : '-'));
        }
        Add(text, " every ");
        AddIntervalPhrase(text, n, "week");
        text += kSpace;
        break;
    }
    case kDateType_DateEveryNYears:
        // The start date is the rule itself for this type, so no text can be built without a month
        // and day.
        if (mDateStartMonth == 0 || mDateStartDay == 0)
            return CCString("-date uninitialized-");
        // An interval of 0 means the date comes once. It is printed here in full, while a
        // repeating rule leaves it to the "from" or "between" part at the end.
        if (n == 0) {
            oneTime = true;
            Add(text, "on ");
            text += DateRuleText(mDateStartMonth, mDateStartDay, mDateStartYear);
            text += kSpace;
            break;
        }
        Add(text, "every ");
        AddIntervalPhrase(text, n, "year");
        text += kSpace;
        break;
    case kDateType_DaysOfMonthEveryNMonths: {
        const CCString days = GetDayOfMonthText(true);
        if (days.IsEmpty())
            return CCString("-no valid days-of-month-");
        Add(text, longForm ? "on the " : "on ");
        text += days;
        Add(text, " every ");
        AddIntervalPhrase(text, n, "month");
        text += kSpace;
        break;
    }
    case kDateType_WeekdayOfWeeksEveryNMonths: {
        const char* weeks = WeeksWord(mWeekFlag, longForm);
        // Both words are tested before anything is appended, so an invalid rule returns its
        // message alone and not half a sentence.
        if (weeks == nullptr)
            return CCString("-week number invalid-");
        const char* weekday = WeekdayWord(mWeekDay, longForm);
        if (weekday == nullptr)
            return CCString("-day-of-week invalid-");
        Add(text, longForm ? "on the " : "on ");
        Add(text, weeks);
        text += kSpace;
        Add(text, weekday);
        Add(text, " every ");
        AddIntervalPhrase(text, n, "month");
        text += kSpace;
        break;
    }
    default:
        break;
    }

    // The phrases above end in a blank so that the date range can follow at once. The end date is
    // formatted only when the limit is on, so an unused one cannot make the text fail.
    const CCString endDate
        = mUseEndLimit ? DateRuleText(mDateEndMonth, mDateEndDay, mDateEndYear) : CCString();
    if (oneTime) {
        if (mUseEndLimit) {
            Add(text, "until ");
            text += endDate;
        }
    } else if (mDateStartMonth != 0 && mDateStartDay != 0) {
        const CCString startDate = DateRuleText(mDateStartMonth, mDateStartDay, mDateStartYear);
        if (mUseEndLimit) {
            Add(text, "between ");
            text += startDate;
            Add(text, " and ");
            text += endDate;
        } else {
            Add(text, "from ");
            text += startDate;
        }
    } else if (mUseEndLimit) {
        Add(text, "until ");
        text += endDate;
    }
    return text;
}

CCString CEventSchedule::Describe() const
{
    // The time text comes first because a daily countdown puts its whole rhythm there and may add
    // nothing but a date range.
    return DescribeTime() + kSpace + DescribeDate(true);
}

CCString CEventSchedule::GetNextTriggerDateText() const
{
    return FormatNextTriggerDate(mNextTriggerActual, _IsPending());
}

CCString CEventSchedule::GetNextTriggerTimeText() const
{
    return FormatNextTriggerTime(mNextTriggerActual, _IsPending());
}

int CEventSchedule::GetNextTriggerState() const
{
    // The order matters: the unset marker has to be ruled out before any other non-zero value is
    // taken for a real time. A value of 0 says only that no firing is planned, and _IsPending then
    // separates none pending from disabled.
    if (IsUnsetTriggerTime(mNextTriggerActual))
        return kNextTriggerState_Uninitialized;
    if (mNextTriggerActual != 0)
        return kNextTriggerState_Pending;
    return _IsPending() ? kNextTriggerState_NonePending : kNextTriggerState_Disabled;
}

// ---- sort keys ----------------------------------------------------------------------------------------

std::uint16_t CEventSchedule::GetDateSortWeight() const
{
    // The top four bits name the date type, from 0xB for every N days to 0xF for yearly dates, so
    // schedules group by type first. The masks keep the lower parts from spilling into those bits.
    switch (mDateType) {
    case kDateType_EveryNDays:
        return static_cast<std::uint16_t>(0xB000 | (mRepeatInterval & 0xFFF));
    case kDateType_WeekdaysEveryNWeeks: {
        // Without this exit the loop below would find no set bit and shift past the width of the
        // number.
        if (mDayFlag == 0)
            return 0xC000;
        unsigned lowest = 0;
        while ((mDayFlag & (1ull << lowest)) == 0)
            ++lowest;
        // The number of days counts before the earliest day. Monday to Friday, flag 62, has five
        // days and lowest bit 1, which gives 0xC501; Sunday and Saturday, flag 65, give 0xC200 and
        // sort before it.
        return static_cast<std::uint16_t>(0xC000 + (CountBits(mDayFlag) & 0xF) * 256 + lowest);
    }
    case kDateType_DateEveryNYears: {
        // Sixteen years fit into four bits: 2006 to 2021 map to 0 to 15, earlier years and year 0
        // share 0, later ones share 15.
        unsigned yearIndex = 0;
        if (mDateStartYear > 2021)
            yearIndex = 15;
        else if (mDateStartYear >= 2006)
            yearIndex = static_cast<unsigned>(mDateStartYear - 2006);
        // The day is halved to fit into four bits, so 24 and 25 share a weight. December 25, 2010
        // gives year index 4, month 0xC and 25 / 2 = 12, together 0xF4CC.
        return static_cast<std::uint16_t>(
            0xF000 + yearIndex * 256 + (mDateStartMonth & 0xFu) * 16 + ((mDateStartDay / 2u) & 0xFu));
    }
    case kDateType_DaysOfMonthEveryNMonths:
        // Only the number of selected days counts; two schedules with different days but the same
        // count tie.
        return static_cast<std::uint16_t>(0xD000 + (CountBits(mDayOfMonthFlag) & 0xFFF));
    case kDateType_WeekdayOfWeeksEveryNMonths:
        // Weeks rank before the weekday: week flag 10 with Tuesday, 2, gives 0xE0A2.
        return static_cast<std::uint16_t>(0xE000 + (mWeekFlag & 0xFF) * 16 + (mWeekDay & 0xFu));
    default:
        // Called from list sorts, which must not be broken by one odd element.
        LogErrorF("error calculating schedule date sort weight (date type %d)", mDateType);
        return kUnknownDateSortWeight;
    }
}

std::uint64_t CEventSchedule::GetSortWeight() const
{
    switch (mTimeType) {
    case kTimeType_TimeOfDay:
        // Bits 28 to 31 hold the time type, bits 12 to 27 the date weight and the low 12 bits the
        // time divided by 60. A time of 27000 with date weight 0xB001 gives 450, or 0x1C2, and so
        // 0xFB0011C2. The shifts work on 64-bit values because 15 << 28 does not fit into a signed
        // 32-bit int.
        return (std::uint64_t { 15 } << 28) | (std::uint64_t { GetDateSortWeight() } << 12)
            | ((mTime / 60) & 0xFFF);
    case kTimeType_Sunrise:
        // The offset and caps take no part, so sunrise schedules with equal date weights tie; the
        // same holds for sunset.
        return (std::uint64_t { 13 } << 28) | (std::uint64_t { GetDateSortWeight() } << 12);
    case kTimeType_Sunset:
        return (std::uint64_t { 14 } << 28) | (std::uint64_t { GetDateSortWeight() } << 12);
    case kTimeType_Countdown:
        // The date rule is left out and the countdown fills all 28 low bits. The mask keeps a
        // longer countdown from changing the type bits; type 12 places countdowns before the other
        // known types.
        return (std::uint64_t { 12 } << 28) | (mCountdown & 0x0FFFFFFF);
    default:
        LogErrorF("error calculating trigger time sort weight");
        // Lower than the weight of any known time type, so an odd element goes to the low end of
        // the order.
        return 0;
    }
}

std::uint64_t CEventSchedule::GetNextTriggerSortValue() const
{
    // The markers exist only in the returned number; the stored firing time is not changed. A
    // pending schedule sorts by its actual time, not by the base time.
    switch (GetNextTriggerState()) {
    case kNextTriggerState_Uninitialized:
        return kSortUninitialized;
    case kNextTriggerState_NonePending:
        return kSortNonePending;
    case kNextTriggerState_Disabled:
        return kSortDisabled;
    default:
        return mNextTriggerActual;
    }
}
