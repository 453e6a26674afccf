#pragma once

// CEventSchedule: a time/date schedule (tag "TDTrigger", class 100; plugin
// schedules 198). The server fires it at a time of day, at sunrise or sunset
// (with an offset and optional earliest and latest bounds) or after a
// countdown, on the days its date rule picks. The server also computes the
// next firing times and sends them with the element; the client only stores,
// shows and sorts them.
//
// Times of day are seconds after midnight, next-trigger times the time
// manager's seconds since 2000-01-01; 4294967295 is the unset time.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/events/EventBase.h"

#include <cstdint>
#include <memory>

class CEventSchedule : public CEventBase
{
public:
    enum : int {
        kTimeType_TimeOfDay = 0,
        kTimeType_Sunrise = 1,
        kTimeType_Sunset = 2,
        kTimeType_Countdown = 3,
    };
    enum : int {
        kDateType_EveryNDays = 0,
        kDateType_WeekdaysEveryNWeeks = 1,
        kDateType_DateEveryNYears = 2, // N = 0: once
        kDateType_DaysOfMonthEveryNMonths = 3,
        kDateType_WeekdayOfWeeksEveryNMonths = 4,
    };
    enum : int {
        kNextTriggerState_Uninitialized = 0,
        kNextTriggerState_Disabled = 1,
        kNextTriggerState_NonePending = 2,
        kNextTriggerState_Pending = 3,
    };

    static constexpr int kClassID = 100;
    static constexpr int kPluginClassID = 198;
    static constexpr std::uint64_t kUnsetTime = 0xFFFFFFFFull;
    // The weight an unknown date type sorts with.
    static constexpr std::uint16_t kUnknownDateSortWeight = 0;

    // Element tag, list word of the schedule list and command prefix.
    static const CCString& GetTag();
    // List word of the schedule folder list.
    static const CCString& GetFolderListWord();

    CEventSchedule(const CCString& name = CCString(), const CCString& description = CCString());
    // The class change: the common fields of the source, this class's defaults.
    explicit CEventSchedule(const CEventBase& source);
    CEventSchedule(const CEventSchedule& other);
    CEventSchedule& operator=(const CEventSchedule& other);
    ~CEventSchedule() override;

    // An internal schedule (Type above 1) writes nothing at all.
    void StreamToXml(CXmlWriter& writer) const override;
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    // Next-trigger times only in kElemDictForm_Server.
    CXmlDict SaveXml(int form, bool omitActions) const override;
    void LoadXml(const CXmlDict& dict) override;

    // ---- senders (10 s, tag "TDTrigger") -------------------------------------------------
    static void SendSetName(const CElemID& ref, const CCString& newName, bool wait);
    static void SendSetDescription(const CElemID& ref, const CCString& description, bool wait);
    static void SendEnableDisable(
        const CElemID& ref, bool enable, std::uint64_t delay, std::uint64_t duration, bool wait);
    static void SendEnableDisableUpload(const CElemID& ref, bool enable, bool wait);
    static void SendEnableDisableStealth(const CElemID& ref, bool enable, bool wait);

    // ---- fields ----------------------------------------------------------------------------
    // The list views leave internal schedules out.
    bool IsInternalType() const { return mType > 1; }
    std::uint64_t GetRootID() const { return mRootID; }
    int GetType() const { return mType; }
    void SetType(int type) { mType = type; }
    bool GetAutoDelete() const { return mAutoDelete; }
    void SetAutoDelete(bool autoDelete) { mAutoDelete = autoDelete; }
    int GetTimeType() const { return mTimeType; }
    void SetTimeType(int timeType) { mTimeType = timeType; }
    std::uint64_t GetCountdown() const { return mCountdown; }
    // A countdown of 0 is stored as 1.
    void SetCountdown(std::uint64_t seconds) { mCountdown = seconds == 0 ? 1 : seconds; }
    std::uint64_t GetTime() const { return mTime; }
    void SetTime(std::uint64_t time) { mTime = time; }
    std::int64_t GetSunDelta() const { return mSunDelta; }
    void SetSunDelta(std::int64_t delta) { mSunDelta = delta; }
    bool GetUseStartCap() const { return mUseStartCap; }
    void SetUseStartCap(bool use) { mUseStartCap = use; }
    bool GetUseEndCap() const { return mUseEndCap; }
    void SetUseEndCap(bool use) { mUseEndCap = use; }
    std::uint64_t GetTimeStartCap() const { return mTimeStartCap; }
    void SetTimeStartCap(std::uint64_t time) { mTimeStartCap = time; }
    std::uint64_t GetTimeEndCap() const { return mTimeEndCap; }
    void SetTimeEndCap(std::uint64_t time) { mTimeEndCap = time; }
    std::uint64_t GetRandomizeAmount() const { return mRandomizeAmount; }
    void SetRandomizeAmount(std::uint64_t seconds) { mRandomizeAmount = seconds; }
    int GetDateType() const { return mDateType; }
    void SetDateType(int dateType) { mDateType = dateType; }
    std::uint64_t GetRepeatInterval() const { return mRepeatInterval; }
    void SetRepeatInterval(std::uint64_t interval) { mRepeatInterval = interval; }
    bool GetUseEndLimit() const { return mUseEndLimit; }
    void SetUseEndLimit(bool use) { mUseEndLimit = use; }
    // Bit 0 Sunday to bit 6 Saturday.
    std::uint64_t GetDayFlags() const { return mDayFlag; }
    void SetDayFlags(std::uint64_t flags) { mDayFlag = flags; }
    // Bit n-1 is day n.
    std::uint64_t GetDayOfMonthFlags() const { return mDayOfMonthFlag; }
    void SetDayOfMonthFlags(std::uint64_t flags) { mDayOfMonthFlag = flags; }
    // 1 first, 2 second, 4 third, 8 fourth, 16 last.
    std::uint64_t GetWeekFlags() const { return mWeekFlag; }
    void SetWeekFlags(std::uint64_t flags) { mWeekFlag = flags; }
    // 0 Sunday to 6 Saturday.
    std::uint8_t GetWeekDay() const { return mWeekDay; }
    void SetWeekDay(std::uint8_t day) { mWeekDay = day; }
    // Month and day 0 undefined, year 0 any year.
    void GetDateStart(std::uint8_t& month, std::uint8_t& day, std::int32_t& year) const;
    void SetDateStart(std::uint8_t month, std::uint8_t day, std::int32_t year);
    void GetDateEnd(std::uint8_t& month, std::uint8_t& day, std::int32_t& year) const;
    void SetDateEnd(std::uint8_t month, std::uint8_t day, std::int32_t year);
    std::uint64_t GetNextTriggerBase() const { return mNextTriggerBase; }
    std::uint64_t GetNextTriggerActual() const { return mNextTriggerActual; }

    // The days set, 1 to 31 ascending, joined by ", ": "1st, 15th" with
    // ordinals, "1, 15" without; no day gives the empty text.
    CCString GetDayOfMonthText(bool ordinals) const;
    // Rebuilds the day mask from a list the user typed ("1, 15; 31"). Pieces
    // that are no day of the month are logged and skipped.
    void SetDayOfMonthFromText(const CCString& text);

    // ---- texts and sort keys (never throw) -----------------------------------------------
    // "07:30", "sunset - 30 mins (06:00 earliest / 20:00 latest)", "every 15 mins".
    CCString DescribeTime() const;
    // "every day ", "on -MTWTF- every week from 1/1/12"; the short form is the
    // list's date column.
    CCString DescribeDate(bool longForm) const;
    // The time rule, a space, the long date rule.
    CCString Describe() const;
    // Of NextTriggerActual, pending when Enabled and Configured.
    CCString GetNextTriggerDateText() const;
    CCString GetNextTriggerTimeText() const;
    int GetNextTriggerState() const;
    // Top four bits the date type (0xB to 0xF); an unknown date type is
    // logged and weighs kUnknownDateSortWeight.
    std::uint16_t GetDateSortWeight() const;
    // Countdowns, then sunrise, sunset and time-of-day schedules, each by date
    // rule and then by time.
    std::uint64_t GetSortWeight() const;
    // NextTriggerActual, with the schedules that have none after every real
    // time.
    std::uint64_t GetNextTriggerSortValue() const;

private:
    bool _IsPending() const { return IsEnabled() && IsConfigured(); }
    CCString _DescribeSunTime() const;
    CCString _DescribeDate(bool longForm) const;

    std::uint64_t mRootID = 0;
    int mType = 0;
    int mTimeType = kTimeType_TimeOfDay;
    std::uint64_t mTime = kUnsetTime;
    std::uint64_t mCountdown = 900;
    std::int64_t mSunDelta = 0;
    bool mUseStartCap = false;
    bool mUseEndCap = false;
    std::uint64_t mTimeStartCap = kUnsetTime;
    std::uint64_t mTimeEndCap = kUnsetTime;
    std::uint64_t mRandomizeAmount = 0;
    int mDateType = kDateType_EveryNDays;
    std::uint64_t mDayFlag = 127;
    std::uint64_t mDayOfMonthFlag = 0;
    std::uint64_t mWeekFlag = 1;
    std::uint8_t mWeekDay = 0;
    std::uint8_t mDateStartMonth = 0;
    std::uint8_t mDateStartDay = 0;
    std::int32_t mDateStartYear = 0;
    bool mUseEndLimit = false;
    std::uint8_t mDateEndMonth = 0;
    std::uint8_t mDateEndDay = 0;
    std::int32_t mDateEndYear = 0;
    std::uint64_t mRepeatInterval = 1;
    bool mAutoDelete = false;
    std::uint64_t mNextTriggerBase = kUnsetTime;
    std::uint64_t mNextTriggerActual = kUnsetTime;
};
