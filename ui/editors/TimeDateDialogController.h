#pragma once

// The schedule editor: a private copy of one time/date schedule in three
// tabs (the time and date rules, the condition, the actions), sent to the
// server on OK as the schedule list's add (opened on no schedule) or replace
// (opened on a schedule's ID). OK waits for the server's answer without
// blocking: the window closes when the server takes the schedule and stays
// open with every edit and the server's message when it refuses. Opening
// changes nothing: OK without an edit sends nothing, and OK on an unchanged
// stored schedule closes whatever the schedule holds. Opening asks the
// server for the time (and a new schedule's name) without waiting; the
// window comes with the answer, or an alert says why it could not.
//
// The time rule's sun offset and caps are edited on the sun details sheet,
// whose working values stay here until the sheet's OK. The rules' logic is
// in TimeDateRules.h. The editor belongs to the connection it was opened on.
//
// Main thread only.

#include "foundation/CCString.h"
#include "foundation/TimeMgr.h"
#include "ui/editors/TimeDateRules.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowController.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ActionGroupController;
class CCError;
class CEventSchedule;
class ConditionController;
class IElementEditors;
class QComboBox;
class QDateEdit;
class QPushButton;
class QTabWidget;
class SunDetailsSheet;

class TimeDateDialogController : public CWindowController, public ICancelHit
{
    Q_OBJECT

public:
    // The window registry's name; the key is the schedule's ID in decimal.
    static const CCString& WindowName(); // "TimeDateDialog"

    // Brings the open editor of the schedule forward on the tab, or asks
    // the server what opening needs without waiting and opens the editor
    // when it answers; an ID of 0 opens a new schedule. A failure is told
    // to the user. False when the schedule is not cached (logged).
    static bool openDialogFor(std::uint64_t scheduleId, const CCString& title, int tab);

    // What opening asks the server: a new schedule's name, and the server's
    // time in seconds since 2000-01-01.
    struct SOpeningAnswers
    {
        CCString name;
        std::uint64_t currentTime = 0;
    };
    // Asks without waiting (the name only for ID 0); the handler gets the
    // answers, or the error, on the main thread.
    static void AskForOpening(
        std::uint64_t scheduleId, std::function<void(const SOpeningAnswers*, const CCError*)> handler);

    // A private copy of the cached schedule, or a new one (ID 0) named by the
    // server's answer. Throws when the schedule is not cached.
    TimeDateDialogController(std::uint64_t scheduleId, const CCString& title, int tab, const SOpeningAnswers& answers);
    // The same, waiting for the answers: for tools and tests only; the
    // application opens editors through openDialogFor, which never waits.
    TimeDateDialogController(std::uint64_t scheduleId, const CCString& title, int tab);
    ~TimeDateDialogController() override;

    CEventSchedule* schedule() const { return mElem.get(); }
    ActionGroupController* actionGroupController() const { return mActionGroupController; }
    ConditionController* conditionController() const { return mConditionController; }
    SunDetailsSheet* sunDetailsSheet() const { return mSunSheet.get(); }
    std::uint64_t curTimeCount() const { return mCurTimeCount; }
    const TDateTime& curDateTime() const { return mCurDateTime; }
    const TDateTime& oneYearDateTime() const { return mOneYearDateTime; }
    bool isSaving() const { return mSaving; }
    QComboBox* startDaysPopup() const { return mStartDaysPopup; }
    QComboBox* endDaysPopup() const { return mEndDaysPopup; }
    QComboBox* startYearPopup() const { return mStartYearPopup; }
    QComboBox* endYearPopup() const { return mEndYearPopup; }
    QDateEdit* dateTriggerNSDate() const { return mDateTriggerPicker; }

    // ---- the frame's keys --------------------------------------------------------------------
    QString nameStr() const;
    void setNameStr(const QString& name);
    QString descriptionStr() const;
    void setDescriptionStr(const QString& text);
    QString currentTabIdentifier() const { return mCurrentTabIdentifier; }
    void setCurrentTabIdentifier(const QString& identifier);

    // ---- the time rule ---------------------------------------------------------------------------
    int timeTriggerTypeIndex() const;
    void setTimeTriggerTypeIndex(int type);
    // Seconds after midnight; setting it chooses the time-of-day type.
    std::uint64_t timeTriggerValue() const;
    void setTimeTriggerValue(std::int64_t seconds);
    std::int64_t sunDeltaValue() const; // minutes, truncated
    void setSunDeltaValue(std::int64_t minutes);
    std::uint64_t hourCountDownValue() const;
    std::uint64_t minuteCountDownValue() const;
    std::uint64_t secondCountDownValue() const;
    void setHourCountDownValue(std::int64_t hours);
    void setMinuteCountDownValue(std::int64_t minutes);
    void setSecondCountDownValue(std::int64_t seconds);
    std::uint64_t randomizeValue() const; // minutes
    void setRandomizeValue(std::int64_t minutes);
    // "at sunrise", "minutes before sunset" ...: empty for other time types.
    QString atSunEventStr() const;
    QString minBeforeSunEventStr() const;
    QString minAfterSunEventStr() const;
    // The sun rule in words, as the Time/Date tab shows it.
    QString sunSummaryStr() const;

    // ---- the sun details sheet -----------------------------------------------------------------
    const timedate::SSunSheet& sunSheet() const { return mSun; }
    void setUsesAtSunEvent(bool on);
    void setUsesBeforeSunEvent(bool on);
    void setUsesAfterSunEvent(bool on);
    void setBeforeSunEventDeltaValue(std::int64_t minutes);
    void setAfterSunEventDeltaValue(std::int64_t minutes);
    void setUsesStartCapTime(bool on);
    void setUsesEndCapTime(bool on);
    void setStartCapTimeValue(std::int64_t seconds);
    void setEndCapTimeValue(std::int64_t seconds);
    void customizeSunDetailsHit();
    void okCustomizeSunDetailsHit();
    void cancelCustomizeSunDetailsHit();
    // 1: the sheet's values into the copy; 0: nothing changes.
    void endCustomizeSunDetailsSheet(int returnCode);

    // ---- the date rule ---------------------------------------------------------------------------
    int dateTriggerTypeIndex() const;
    void setDateTriggerTypeIndex(int type);
    const timedate::SRepeats& repeats() const { return mRepeats; }
    void setDayRepeatValue(std::int64_t days);
    void setWeekRepeatTag(std::int64_t weeks);
    void setMonthRepeatTag(std::int64_t months);
    void setYearRepeatTag(std::int64_t years);
    bool daysOfWeek(int weekday) const; // 0 Sunday to 6 Saturday
    void setDaysOfWeek(int weekday, bool on);
    QString daysOfMonthString() const;
    void setDaysOfMonthString(const QString& text);
    int dayOfMonthWeekFlagTag() const;
    void setDayOfMonthWeekFlagTag(int flags);
    int dayOfMonthWeekDayTag() const;
    void setDayOfMonthWeekDayTag(int weekday);
    QString staticStartDayMonthYearStr() const;
    // The start date as the date picker shows it: any year as this year;
    // null for a date that does not exist. Setting it makes the rule a
    // date rule on that date.
    QDate dateTriggerValue() const;
    void setDateTriggerValue(const QDate& date);
    int startDayTag() const;
    int startMonthTag() const;
    int startYearTag() const;
    void setStartDayTag(int day);
    void setStartMonthTag(int month);
    void setStartYearTag(int year);
    int endDayTag() const;
    int endMonthTag() const;
    int endYearTag() const;
    void setEndDayTag(int day);
    void setEndMonthTag(int month);
    void setEndYearTag(int year);
    bool enableEndLimit() const;
    bool usesEndLimit() const;
    void setUsesEndLimit(bool on);
    // The any-year items of the year pop-ups; fromUser: a shown any year
    // that no longer applies becomes a year.
    void enableEveryInYearPopups(bool fromUser = true);

    // ---- actions -------------------------------------------------------------------------------
    void okHit();
    void cancelHit() override;
    void goToDocPage();
    // Writes the rules into the copy (what the chosen types use).
    void _updateElemFromUI();

    bool HasUnsavedEdits() const override;
    void SaveEdits() override { okHit(); }
    // Makes the fields and both embedded editors commit what they hold, so the
    // close box and Quit judge what OK would send.
    bool commitEditing() override;
    bool HoldsUncommittedText() const override;

protected:
    void ReleaseParts() override;
    void ConnectionEnded() override;
    const KeyDependencies& DependentKeys() const override;

private:
    struct SDate
    {
        std::uint8_t month = 0;
        std::uint8_t day = 0;
        std::int32_t year = 0;
        bool operator==(const SDate& o) const { return month == o.month && day == o.day && year == o.year; }
    };

    void _DefineKeys();
    void _ApplyOpeningDefaults();
    void _BuildWindow(int tab);
    QWidget* _BuildTimeDateTab(QWidget* parent);
    QWidget* _BuildTimeRule(QWidget* parent);
    QWidget* _BuildDateRule(QWidget* parent);
    void _EnableDays(QComboBox* popUp, int month);
    void _SetDateStart(int month, int day, int year);
    void _SetDateEnd(int month, int day, int year);
    SDate _DateStart() const;
    SDate _DateEnd() const;
    void _SetCountdown(std::uint64_t seconds);
    void _WriteRules(CEventSchedule& schedule) const;
    void _RestoreUntouchedDefaults(CEventSchedule& schedule) const;
    void _SaveDone(const CCError* error);
    void _Refuse(const std::string& key);
    std::string _Bytes() const;

    std::unique_ptr<CEventSchedule> mElem;
    std::uint64_t mScheduleId = 0; // 0: a new schedule
    CCString mOrigName; // an existing schedule's name when opened
    QString mWinTitle;
    QString mCurrentTabIdentifier;
    std::uint64_t mCurTimeCount = 0;
    std::uint64_t mOneYearTimeCount = 0;
    TDateTime mCurDateTime;
    TDateTime mOneYearDateTime;
    timedate::SRepeats mRepeats;
    timedate::SSunSheet mSun;
    bool mSaving = false;

    // What opening filled in for the window's sake, to be given back when
    // the user left it as it was (an existing schedule only).
    struct SOpened
    {
        std::string serverBytes; // the cached schedule as the server sent it
        std::string shownBytes; // the copy once the defaults were filled in
        int timeType = 0;
        int dateType = 0;
        std::uint64_t time = timedate::kUnsetTime;
        std::uint64_t shownTime = timedate::kUnsetTime;
        SDate start, shownStart, end, shownEnd;
        timedate::SRepeats repeats;
    } mOpened;

    QTabWidget* mTabs = nullptr;
    QComboBox* mStartDaysPopup = nullptr;
    QComboBox* mStartMonthPopup = nullptr;
    QComboBox* mStartYearPopup = nullptr;
    QComboBox* mEndDaysPopup = nullptr;
    QComboBox* mEndMonthPopup = nullptr;
    QComboBox* mEndYearPopup = nullptr;
    QComboBox* mWeekFlagPopup = nullptr;
    QDateEdit* mDateTriggerPicker = nullptr;
    QPushButton* mOkButton = nullptr;
    ActionGroupController* mActionGroupController = nullptr;
    ConditionController* mConditionController = nullptr;
    TDeliveredPtr<SunDetailsSheet> mSunSheet;
};

// Puts the schedule editor behind the window openers' schedule entry; the
// other kinds go on to the editors registered before it, which come back
// when the answer is destroyed.
std::unique_ptr<IElementEditors> InstallScheduleEditor();
