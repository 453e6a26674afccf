/*
 * Shows the settings sheet for an I/O, EZIO or motion sensor module and edits its values through
 * the device dialog's settings model. The constructor builds the controls for the sheet's kind,
 * noting the key of each editable one, then records the opening values; comparing against those
 * tells whether there are unsaved edits. Close and Send to Module run a model action while the
 * sheet is marked as saving, and Cancel or the end of the connection has the model cancel the
 * sheet. The sheet only asks: the model decides when it ends, so it may be gone once a model call
 * returns.
 */
#include "ui/devices/ModuleSettingsSheets.h"

#include "foundation/CCError.h"
#include "ui/devices/ModuleSettingsControls.h"
#include "ui/kit/WindowRegistry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using ESheet = CDeviceModuleSettings::ESheet;

namespace {

// The default case stands for the motion sensor. SheetTitle and the constructor's switch fall back
// the same way, so name, title and content agree; a new kind needs a case in all three.
QString SheetName(ESheet kind)
{
    switch (kind) {
    case ESheet::kIoLinc:
        return QStringLiteral("IOLincSettingsSheet");
    case ESheet::kEzio:
        return QStringLiteral("EZIOSettingsSheet");
    default:
        return QStringLiteral("MotionSensorSettingsSheet");
    }
}

QString SheetTitle(ESheet kind)
{
    switch (kind) {
    case ESheet::kIoLinc:
        return QStringLiteral("I/O Module Settings");
    case ESheet::kEzio:
        return QStringLiteral("EZIO Module Settings");
    default:
        return QStringLiteral("Motion Sensor Settings");
    }
}

QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keeps Qt from guessing that a text is rich text, so characters such as "<" appear as they
    // are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The order matters: the error label comes before the build step that hands it to fields, the
// build step fills mEditKeys, and only then can the opening values be read. Observation starts
// last, when there is something to compare with.
CModuleSettingsSheet::CModuleSettingsSheet(CDeviceModuleSettings& model, ESheet kind)
    : mModel(model)
    , mKind(kind)
{
    QDialog* window = CreateDialogWindow(SheetName(kind));
    window->setWindowTitle(SheetTitle(kind));
    auto* layout = new QVBoxLayout(window);
    mErrors = MakeFieldErrorLabel(window);
    switch (kind) {
    case ESheet::kIoLinc:
        _BuildIoLinc(layout);
        break;
    case ESheet::kEzio:
        _BuildEzio(layout);
        break;
    default:
        _BuildMotionSensor(layout);
        break;
    }
    layout->addWidget(mErrors);

    auto* buttons = new QHBoxLayout();
    // The motion sensor sheet has no send action, and setAllHit does nothing for that kind, so the
    // button is left out.
    if (kind != ESheet::kMotionSensor) {
        auto* setAll = new QPushButton(QStringLiteral("Send to Module"), window);
        setAll->setObjectName(QStringLiteral("setAllButton"));
        setAll->setAutoDefault(false);
        QObject::connect(setAll, &QPushButton::clicked, this, [this] { setAllHit(); });
        buttons->addWidget(setAll);
    }
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("closeButton"));
    // Enter closes the sheet with its edits. The other buttons give up auto-default so that having
    // the focus does not make them take over that key.
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, this, [this] { closeHit(); });
    buttons->addWidget(cancel);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    DefineKey(kSavingKey, [this] { return QVariant(mSaving); });
    // The sheet holds its device dialog only: Quit stays within reach and
    // must count its edits.
    RegisterUnnamedWindowController(this);
    BindToConnection();
    // Entry i of mOpened belongs to entry i of mEditKeys, so both lists must keep the same order
    // and no key may be added after this loop.
    for (const std::string& key : mEditKeys)
        mOpened.push_back(mModel.ValueForKey(key));
    // The edits are read while this is the model's open sheet; once it has
    // ended (its copy gone), the last reading stands.
    mEditsObservation = mModel.Observe(CObservable::kAnyKey, [this](const std::string&) {
        try {
            // Called for its side effect: it refreshes mEdited, the reading that remains once the
            // sheet is no longer the model's current one. The result itself is not needed here.
            HasUnsavedEdits();
        } catch (...) {
            // An error while comparing is logged and stops here, so it does not travel back into
            // the model code that was announcing a change.
            LogCurrentException(CCString("HasUnsavedEdits"));
        }
    });
    // The device dialog may close this sheet first when the connection ends:
    // its edits are told all the same.
    QObject::connect(window, &QDialog::finished, this, [this] {
        if (!IsReleased() && !IsBoundConnectionCurrent())
            NoteEditsDiscardedByConnection(*this);
    });
}

CModuleSettingsSheet::~CModuleSettingsSheet() = default;

// Notes the key for the edit comparison and returns it ready for binding. A control whose value
// counts as an edit must be bound through this; keys that only steer visibility, enabling or
// colour go straight to mModel.Key and are not compared.
SBoundKey CModuleSettingsSheet::_EditKey(const std::string& key)
{
    mEditKeys.push_back(key);
    return mModel.Key(key);
}

// Compares current values with the opening ones, so a value changed from 5 to 8 and back to 5 is
// no edit. A released sheet reports false. A sheet that is no longer the model's current one
// reports the last reading, since the model's values need not be its own any more.
bool CModuleSettingsSheet::HasUnsavedEdits() const
{
    if (IsReleased() || mModel.SheetController() != this)
        return mEdited && !IsReleased();
    bool edited = false;
    // Bounding by both lists means that nothing counts as edited before the opening values exist.
    // The loop stops at the first difference.
    for (std::size_t i = 0; i < mEditKeys.size() && i < mOpened.size() && !edited; ++i)
        edited = mModel.ValueForKey(mEditKeys[i]) != mOpened[i];
    mEdited = edited;
    return edited;
}

// Goes straight to the model without _WaitFor, so the saving flag neither blocks it nor is set by
// it.
void CModuleSettingsSheet::cancelHit()
{
    mModel.cancelSheetHit();
}

// Takes the same path as Cancel: with its connection gone, the sheet's edits have nowhere to be
// written.
void CModuleSettingsSheet::ConnectionEnded()
{
    mModel.cancelSheetHit();
}

// Runs a model action with mSaving raised around it. Events can still arrive while the action
// waits, so a second click finds the flag set and returns instead of starting the action again.
// After the action, members may be touched only if the guarded pointer is still set.
void CModuleSettingsSheet::_WaitFor(void (CDeviceModuleSettings::*action)())
{
    if (mSaving)
        return;
    // The sheet waits for the server with its content disabled; it may have
    // ended (or gone with its dialog) when the action returns.
    QPointer<CModuleSettingsSheet> self(this);
    SetStored(mSaving, true, kSavingKey);
    (mModel.*action)();
    if (self)
        SetStored(mSaving, false, kSavingKey);
}

void CModuleSettingsSheet::closeHit()
{
    _WaitFor(&CDeviceModuleSettings::closeSheetHit);
}

void CModuleSettingsSheet::setAllHit()
{
    // Each kind has its own send action in the model. The motion sensor matches neither branch, so
    // a call for it has no effect.
    if (mKind == ESheet::kIoLinc)
        _WaitFor(&CDeviceModuleSettings::ioLincSetAllHit);
    else if (mKind == ESheet::kEzio)
        _WaitFor(&CDeviceModuleSettings::ezioSetAllHit);
}

void CModuleSettingsSheet::_BuildIoLinc(QVBoxLayout* layout)
{
    QWidget* window = this->window();
    // The key doubles as the object name, so a box can be found by the setting it edits. Binding
    // through _EditKey makes each box count towards unsaved edits.
    const auto check = [&](const QString& title, const char* key) {
        auto* box = new QCheckBox(title, window);
        box->setObjectName(QString::fromLatin1(key));
        Bindings().BindCheck(box, _EditKey(key));
        layout->addWidget(box);
    };
    check(QStringLiteral("The relay follows the sensor"), "ioLincOutputRelayMirrorsSensor");
    check(QStringLiteral("Momentary relay"), "ioLincEnableMomentaryMode");
    check(QStringLiteral("Send On when the sensor opens"), "ioLincSendsOnWhenSensorOpened");
    check(QStringLiteral("Legacy open/closed logic of the input"), "ioLincLegacyInputSensorLogic");
    check(QStringLiteral("Poll the relay a moment after it is toggled"), "ioLincAutoPollRelayWithDelayAfterToggle");

    auto* group = new QGroupBox(QStringLiteral("After the module's broadcast"), window);
    auto* groupLayout = new QVBoxLayout(group);
    const std::pair<QString, const char*> radios[] = {
        { QStringLiteral("Update the input"), "ioLincUpdateInputAfterBroadcast" },
        { QStringLiteral("Update the output"), "ioLincUpdateOutputAfterBroadcast" },
        { QStringLiteral("Poll both"), "ioLincPollBothAfterBroadcast" },
    };
    // Radio buttons with the same parent exclude each other in Qt, which is why they are children
    // of the group box. Each has its own boolean key, so a new choice turns one key on and another
    // off.
    for (const auto& [title, key] : radios) {
        auto* radio = new QRadioButton(title, group);
        radio->setObjectName(QString::fromLatin1(key));
        Bindings().BindCheck(radio, _EditKey(key));
        groupLayout->addWidget(radio);
    }
    layout->addWidget(group);
}

void CModuleSettingsSheet::_BuildEzio(QVBoxLayout* layout)
{
    using namespace module_settings;
    QWidget* window = this->window();
    auto* flags = new QGroupBox(QStringLiteral("Ports"), window);
    auto* flagsLayout = new QVBoxLayout(flags);
    const std::pair<QString, const char*> checks[] = {
        { QStringLiteral("Analog inputs"), "ezioEnableAnalogInputs" },
        { QStringLiteral("Sample the analog inputs at a fixed interval"), "ezioEnableAnalogFixedIntervalSampling" },
        { QStringLiteral("Debounce the analog inputs"), "ezioEnableAnalogInputDebouncing" },
        { QStringLiteral("Broadcast on a sensor alarm"), "ezioEnableBroadcastOnSensorAlarm" },
        { QStringLiteral("1-Wire sensors"), "ezioEnable1WireSensor" },
        { QStringLiteral("Output timers"), "ezioEnableOutputTimers" },
        { QStringLiteral("Output timers count seconds"), "ezioOutputTimersUseSeconds" },
    };
    for (const auto& [title, key] : checks) {
        auto* box = new QCheckBox(title, flags);
        box->setObjectName(QString::fromLatin1(key));
        Bindings().BindCheck(box, _EditKey(key));
        flagsLayout->addWidget(box);
    }
    layout->addWidget(flags);

    auto* values = new QGroupBox(QStringLiteral("Trip Points and Timers"), window);
    auto* form = new QFormLayout(values);
    // Passing false accepts items that are not numbers among the timer durations, while the trip
    // value fields below pass true and refuse them.
    auto* timersFormatter = new CNumberListFormatter([] { return kOutputTimer; }, false, values);
    auto* timers = new QLineEdit(values);
    timers->setObjectName(QStringLiteral("outputTimersField"));
    Bindings().BindText(timers, _EditKey("ezioOutputTimerDurations"), timersFormatter);
    ShowFieldErrors(timers, timersFormatter, mErrors);
    QLabel* timersLabel = PlainLabel(QStringLiteral("Output timers:"), values);
    timersLabel->setBuddy(timers);
    form->addRow(timersLabel, timers);

    // All four rows are created up front and then shown or hidden by the model's count, so a
    // changed count needs no rebuilding. Keys count from 0 and labels from 1: the key ending in
    // Analog0 is labelled "Analog input 1".
    for (int i = 0; i < 4; ++i) {
        const std::string key = "ezioInputTripValueAnalog" + std::to_string(i);
        auto* formatter = new CNumberListFormatter([] { return kAnalogTripValue; }, true, values);
        auto* field = new QLineEdit(values);
        field->setObjectName(QString::fromStdString(key));
        Bindings().BindText(field, _EditKey(key), formatter);
        ShowFieldErrors(field, formatter, mErrors);
        QLabel* label = PlainLabel(QStringLiteral("Analog input %1 (high, low):").arg(i + 1), values);
        label->setBuddy(field);
        form->addRow(label, field);
        Bindings().BindValue(mModel.Key("ezioNumAnalogInputsTripValues"), [field, label, i](const QVariant& count) {
            // With a count of 2, rows 0 and 1 show, and rows 2 and 3 are hidden because 2 <= 2 and
            // 2 <= 3. A count of 0 hides them all. Hiding does not clear a field's value.
            field->setHidden(count.toInt() <= i);
            label->setHidden(count.toInt() <= i);
        });
    }
    for (int i = 0; i < 4; ++i) {
        const std::string key = "ezioInputTripValueSensor" + std::to_string(i);
        const std::string unitKey = "ezioConvertToFahrenheitSensor" + std::to_string(i);
        CDeviceModuleSettings* model = &mModel;
        // The range of the unit the input shows.
        auto* formatter = new CNumberListFormatter(
            [model, unitKey] {
                // Read at each check, so after the unit box is switched the next check of the
                // field uses the other range. The callback holds the model's address, which must
                // stay valid as long as the formatter.
                return model->ValueForKey(unitKey).toBool() ? kSensorTripFahrenheit : kSensorTripCelsius;
            },
            true, values);
        auto* field = new QLineEdit(values);
        field->setObjectName(QString::fromStdString(key));
        Bindings().BindText(field, _EditKey(key), formatter);
        ShowFieldErrors(field, formatter, mErrors);
        auto* fahrenheit = new QCheckBox(QStringLiteral("\u00B0F"), values);
        fahrenheit->setObjectName(QString::fromStdString(unitKey));
        fahrenheit->setAccessibleName(QStringLiteral("Sensor %1 in Fahrenheit").arg(i + 1));
        // The unit is an edit of its own: switching it alone makes the sheet count as changed.
        Bindings().BindCheck(fahrenheit, _EditKey(unitKey));
        auto* row = new QWidget(values);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(field, 1);
        rowLayout->addWidget(fahrenheit);
        QLabel* label = PlainLabel(QStringLiteral("Sensor %1 (high, low):").arg(i + 1), values);
        label->setBuddy(field);
        form->addRow(label, row);
        Bindings().BindValue(mModel.Key("ezioNumSensorInputsTripValues"), [row, label, i](const QVariant& count) {
            // Hiding the container takes the trip value field and its unit box away together; the
            // label lies outside it and is hidden separately.
            row->setHidden(count.toInt() <= i);
            label->setHidden(count.toInt() <= i);
        });
    }
    layout->addWidget(values);
}

void CModuleSettingsSheet::_BuildMotionSensor(QVBoxLayout* layout)
{
    using namespace module_settings;
    QWidget* window = this->window();
    auto* group = new QGroupBox(QStringLiteral("Delayed Off"), window);
    auto* groupLayout = new QVBoxLayout(group);
    const std::pair<QString, const char*> radios[] = {
        { QStringLiteral("Never turn off by itself"), "delayedOffTypeNone" },
        { QStringLiteral("Turn off after the last Off"), "delayedOffTypeAfterLastOff" },
        { QStringLiteral("Turn off after the last On"), "delayedOffTypeAfterLastOn" },
    };
    for (const auto& [title, key] : radios) {
        auto* radio = new QRadioButton(title, group);
        radio->setObjectName(QString::fromLatin1(key));
        Bindings().BindCheck(radio, _EditKey(key));
        groupLayout->addWidget(radio);
        // The key is a C string, so it is wrapped in std::string to compare the text and not the
        // pointers. Only this choice can be unavailable: the model supplies its enabled state and
        // its text colour.
        if (std::string(key) == "delayedOffTypeAfterLastOn") {
            Bindings().BindEnabled(radio, mModel.Key("delayedOffTypeAfterLastOnEnabled"));
            Bindings().BindTextColor(radio, mModel.Key("delayedOffTypeAfterLastOnColor"));
        }
    }
    // Created without a parent, since groupLayout takes ownership in addLayout below. The delay
    // field applies to the group as a whole and stays enabled whichever radio button is chosen.
    auto* row = new QHBoxLayout();
    auto* field = new QLineEdit(group);
    field->setObjectName(QStringLiteral("delayedOffChangeInterval"));
    field->setMaximumWidth(70);
    NumFormatter* formatter = MakeRangeFormatter(kDelayedOffMinutes, field);
    Bindings().BindText(field, _EditKey("delayedOffChangeInterval"), formatter);
    ShowFieldErrors(field, formatter, mErrors);
    QLabel* label = PlainLabel(QStringLiteral("Delay:"), group);
    label->setBuddy(field);
    row->addWidget(label);
    row->addWidget(field);
    row->addWidget(PlainLabel(QStringLiteral("minutes"), group));
    row->addStretch(1);
    groupLayout->addLayout(row);
    layout->addWidget(group);
}
