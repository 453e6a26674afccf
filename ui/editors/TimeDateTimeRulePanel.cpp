// The schedule editor's time rule: time of day, sunrise or sunset with the
// sun details sheet's working values, countdown, randomising.

#include "ui/editors/TimeDateDialogController.h"

#include "client/AppCore.h"
#include "model/events/EventSchedule.h"
#include "platform/StringBridge.h"
#include "ui/editors/SunDetailsSheet.h"
#include "ui/editors/TimeDateDialogWidgets.h"
#include "ui/kit/ControlHelpers.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace timedate;

namespace {

// Feeds the time rule's widgets and takes their edits, with two stores behind them. Time type,
// time of day, countdown and randomising go straight into the schedule copy mElem, whereas the
// sheet's setters change only mSun. customizeSunDetailsHit fills mSun from the copy and starts the
// sheet, and endCustomizeSunDetailsSheet writes mSun back on acceptance alone. Changes to the copy
// are announced by key through NotifyChanged, which the bindings made in _BuildTimeRule rely on.
// Text looked up in the string table comes back empty when there is no application core or the
// lookup throws.
QString StringTableText(const char* key)
{
    try {
        return CAppCore::GetInstance() ? ToQString(CAppCore::GetString(key)) : QString();
    } catch (...) {
        return QString();
    }
}

} // namespace

// ---- the time rule ---------------------------------------------------------------------------

int TimeDateDialogController::timeTriggerTypeIndex() const
{
    return mElem ? mElem->GetTimeType() : 0;
}

void TimeDateDialogController::setTimeTriggerTypeIndex(int type)
{
    // Choosing the current type again neither writes nor notifies, so setTimeTriggerValue can call
    // this on each edit.
    if (!mElem || type == mElem->GetTimeType())
        return;
    mElem->SetTimeType(type);
    NotifyChanged("timeTriggerTypeIndex");
}

std::uint64_t TimeDateDialogController::timeTriggerValue() const
{
    // An unset time reads as 0, so the picker shows midnight while the copy keeps kUnsetTime.
    return mElem && mElem->GetTime() != kUnsetTime ? mElem->GetTime() : 0;
}

void TimeDateDialogController::setTimeTriggerValue(std::int64_t seconds)
{
    if (!mElem)
        return;
    // The type goes first, so its listeners run while the copy still holds the old time; the
    // time's own notification follows once the new value is stored.
    setTimeTriggerTypeIndex(CEventSchedule::kTimeType_TimeOfDay);
    mElem->SetTime(ClampTimeOfDay(seconds));
    NotifyChanged("timeTriggerValue");
}

std::int64_t TimeDateDialogController::sunDeltaValue() const
{
    // Truncates toward zero on both sides of the event: -90 seconds reads as -1 minute, 45 seconds
    // as 0.
    return mElem ? mElem->GetSunDelta() / 60 : 0;
}

void TimeDateDialogController::setSunDeltaValue(std::int64_t minutes)
{
    if (!mElem)
        return;
    const auto limit = static_cast<std::int64_t>(kMaxSunOffsetMinutes);
    // Clamping the minutes before multiplying keeps the product far from overflow: 800 becomes
    // 720, stored as 43,200 seconds.
    mElem->SetSunDelta(std::clamp(minutes, -limit, limit) * 60);
    NotifyChanged("sunDeltaValue");
}

std::uint64_t TimeDateDialogController::hourCountDownValue() const
{
    // Hours are not wrapped at 24. A countdown of 7325 seconds reads as 2 hours, 2 minutes and 5
    // seconds across the three getters.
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

// Announces all three fields, because an edit to one can change another: setting the minutes of
// 0:05:00 to 0 makes the total 0, which CountdownSeconds raises to 1, so the seconds field must go
// from 0 to 1.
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
    // The copy holds only the total, so the other two pieces are read back from it and recombined.
    // Setting 5 hours on 7325 seconds gives 18,000 + 120 + 5 = 18,125.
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
    // Stored in seconds, at most 1440 * 60 = 86,400, a full day; 0 means no randomising.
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

// Hours and minutes with leading zeros; leftover seconds are dropped, so 62,100 gives 17:15 and
// 62,159 does too.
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
    // The sign only selects the wording and the number is shown without it: -1800 seconds on a
    // sunrise rule gives 30 followed by the text for minutes before sunrise.
    QString text = minutes == 0 ? atSunEventStr()
        : QStringLiteral("%1 %2").arg(minutes < 0 ? -minutes : minutes)
                                        .arg(minutes < 0 ? minBeforeSunEventStr() : minAfterSunEventStr());
    if (text.isEmpty())
        return QString();
    // A cap is mentioned only when it is both switched on and has a time, since the copy can hold
    // either one without the other. These are the stored caps, not the sheet's working ones.
    if (mElem->GetUseStartCap() && mElem->GetTimeStartCap() != kUnsetTime)
        text += QStringLiteral(", not earlier than ") + ClockText(mElem->GetTimeStartCap());
    if (mElem->GetUseEndCap() && mElem->GetTimeEndCap() != kUnsetTime)
        text += QStringLiteral(", not later than ") + ClockText(mElem->GetTimeEndCap());
    return text;
}

// ---- the sun details sheet -----------------------------------------------------------------

void TimeDateDialogController::setUsesAtSunEvent(bool on)
{
    // Off leaves the choice alone, because the choice that is switched on replaces it. All three
    // keys are announced either way, so the other two setters call this with false just to refresh
    // the whole group.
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
    // Typing a number also selects its choice. The count for the other direction is kept, but
    // OffsetMinutes ignores it unless that choice is selected again.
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
    // Entering a time switches the cap on, as ApplySunSheet would otherwise discard the time.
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
        // Text still being typed in the window has to reach the copy before the copy is read
        // below.
        commitEditing();
        // The sheet's working values from the copy; the copy changes only on
        // the sheet's OK.
        mSun = OpenSunSheet(*mElem);
        // The sheet is created once and used again, so its fields must be told of the new working
        // values, and of wording that depends on sunrise or sunset.
        for (const char* key : { "usesAtSunEvent", "usesBeforeSunEvent", "usesAfterSunEvent",
                 "beforeSunEventDeltaValue", "afterSunEventDeltaValue", "usesStartCapTime", "usesEndCapTime",
                 "startCapTimeValue", "endCapTimeValue", "atSunEventStr", "minBeforeSunEventStr",
                 "minAfterSunEventStr" })
            NotifyChanged(key);
        if (!mSunSheet)
            mSunSheet = MakeDelivered<SunDetailsSheet>(*this);
        mSunSheet->requestPreview();
        // kAtEvent has no number of its own, so it shares the before field as the starting point.
        const char* first = mSun.choice == SSunSheet::kAfter ? "afterSunsetEditField" : "beforeSunsetEditField";
        if (auto* field = mSunSheet->window()->findChild<QLineEdit*>(QString::fromLatin1(first)))
            field->setFocus();
        // The sheet can finish after the controller has been destroyed or released; the guarded
        // pointer and the IsReleased check turn a late answer into nothing.
        QPointer<TimeDateDialogController> self(this);
        mSunSheet->Begin(window(), [self](bool accepted) {
            if (self && !self->IsReleased())
                self->endCustomizeSunDetailsSheet(accepted ? 1 : 0);
        });
    } catch (...) {
        // Exceptions stop here because this runs from a button's click, and Qt does not support
        // exceptions leaving a slot.
        LogCurrentException(CCString("customizeSunDetailsHit"));
    }
}

void TimeDateDialogController::okCustomizeSunDetailsHit()
{
    if (!mSunSheet || !mSunSheet->dialog())
        return;
    // A field that refuses its text keeps the sheet open, so mSun is not applied while the screen
    // shows something else.
    if (!mSunSheet->commitEditing()) {
        mSunSheet->TellRefusedField();
        return;
    }
    mSunSheet->dialog()->accept();
}

void TimeDateDialogController::cancelCustomizeSunDetailsHit()
{
    // Nothing is committed first: the working values are abandoned, and the next opening
    // overwrites mSun from the copy.
    if (mSunSheet && mSunSheet->dialog())
        mSunSheet->dialog()->done(QDialog::Rejected);
}

void TimeDateDialogController::endCustomizeSunDetailsSheet(int returnCode)
{
    try {
        // Any code other than 1 leaves the copy as it was. The window is hidden in both cases, and
        // the sheet object stays for the next opening.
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

QWidget* TimeDateDialogController::_BuildTimeRule(QWidget* parent)
{
    auto* box = new QGroupBox(QStringLiteral("Time"), parent);
    auto* column = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    QComboBox* type = MakePopUp(box, "timeTriggerTypeIndex", QStringLiteral("Time type"));
    // The combo's index is stored directly as the time type, so the order of these titles must
    // match the kTimeType_ values.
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
    // Passing this as the context object ends the connection when the controller is destroyed.
    connect(customize, &QPushButton::clicked, this, [this] { customizeSunDetailsHit(); });
    sunRow->addWidget(sunSummary, 1);
    sunRow->addWidget(customize);
    pages->addWidget(sunPage);
    // Countdown.
    auto* countdownPage = new QWidget(pages);
    auto* countdownRow = new QHBoxLayout(countdownPage);
    countdownRow->setContentsMargins(0, 0, 0, 0);
    countdownRow->addWidget(new QLabel(QStringLiteral("every"), countdownPage));
    // Captures by reference, which is fine only because the helper is used within this method. The
    // upper limits passed to it match the clamps in CountdownSeconds.
    const auto countdownField = [&](const char* key, const char* unit, double high) {
        const QString unitText = QString::fromLatin1(unit);
        QLineEdit* field = BindNumberField(Bindings(), Key(key), countdownPage, unitText, 0, high);
        SetFieldLabel(field, QStringLiteral("every \u2026 ") + unitText);
        countdownRow->addWidget(field);
        countdownRow->addWidget(new QLabel(unitText, countdownPage));
    };
    countdownField("hourCountDownValue", "hours", static_cast<double>(kMaxCountdownHours));
    countdownField("minuteCountDownValue", "minutes", 59);
    countdownField("secondCountDownValue", "seconds", 59);
    countdownRow->addStretch(1);
    pages->addWidget(countdownPage);
    // Page numbers follow the order of the addPage calls above: 0 time of day, 1 sun, 2 countdown.
    // An unknown type falls back to page 0. The pointer is captured by value because the binding
    // outlives this method.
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
    // Sits outside the stacked pages, so randomising stays available for every time type.
    QLineEdit* randomize = BindNumberField(Bindings(), Key("randomizeValue"), box,
        QStringLiteral("Randomize minutes"), 0, static_cast<double>(kMaxRandomizeMinutes));
    SetFieldLabel(randomize, QStringLiteral("Randomize by up to"));
    randomRow->addWidget(randomize);
    randomRow->addWidget(new QLabel(QStringLiteral("minutes"), box));
    randomRow->addStretch(1);
    column->addLayout(randomRow);
    return box;
}
