/*
 * Builds the device dialog's area of module controls and ties it to the settings model, and holds
 * the formatters that vet typed numbers. CreateModuleSettingsControls lays out one group box per
 * kind of setting; a short-lived builder makes the widgets and binds them by key, so the model's
 * keys decide both what a control holds and whether it shows. An edit travels from a field through
 * its formatter into the bound key, while the Send buttons call model methods directly. Fields
 * with a formatter share one error label, placed below the groups. The model and the bindings must
 * outlive the widgets.
 */
#include "ui/devices/ModuleSettingsControls.h"

#include "foundation/CCString.h"
#include "model/elements/DeviceBase.h"
#include "model/elements/InsteonLinks.h"
#include "ui/kit/Bindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kOutOfRange = QStringLiteral("Value entered is not within range.");

} // namespace

// ---- fields -------------------------------------------------------------------------------------

CNumberListFormatter::CNumberListFormatter(std::function<SFieldRange()> range, bool numbersOnly, QObject* parent)
    : CFormatter(parent)
    , mRange(std::move(range))
    , mNumbersOnly(numbersOnly)
{
}

// The value of such a field is the typed text, so nothing is rebuilt from parsed numbers and the
// user's own separators and spacing come back as entered.
QString CNumberListFormatter::stringForObjectValue(const QVariant& value) const
{
    return value.toString();
}

// Checks the finished text item by item and, if no item fails, hands the text on unchanged. On the
// first bad item it sets the error and returns false with value untouched. Text that yields no
// items passes, since the loop then has nothing to refuse.
bool CNumberListFormatter::getObjectValue(const QString& text, QVariant& value, QString& error) const
{
    std::vector<CCString> items;
    CCString(text.toStdString()).SplitList(items, !mNumbersOnly);
    // The range is asked for anew at each check, so a callback may answer from current model
    // state, as the sheet's sensor fields do for Celsius or Fahrenheit. One reading serves the
    // whole list.
    const SFieldRange range = mRange();
    for (const CCString& item : items) {
        if (item.IsDouble()) {
            const double number = item.ToDouble();
            // Both ends belong to the range: with a range of 0 to 10, the items 0 and 10 pass and
            // 11 is refused. Without mNumbersOnly an item that is no number skips this test and is
            // accepted.
            if (number < static_cast<double>(range.min) || number > static_cast<double>(range.max)) {
                error = kOutOfRange;
                return false;
            }
        } else if (mNumbersOnly) {
            error = QStringLiteral("Only numbers allowed.");
            return false;
        }
    }
    value = text;
    error.clear();
    return true;
}

// Looks at characters only, while the user is still typing, because a half-typed number may be out
// of range for a moment. Order and range are left to getObjectValue: a lone "-" is allowed here as
// the start of a negative number.
bool CNumberListFormatter::isPartialStringValid(const QString& text, QString& error) const
{
    error.clear();
    if (!mNumbersOnly)
        return true;
    for (const QChar c : text) {
        // QChar::isDigit also accepts the digits of other scripts, so the test below 128 narrows
        // it to 0 through 9. The separators, the minus sign and the decimal point are let through
        // as well.
        if (!(c.isDigit() && c.unicode() < 128) && !QStringLiteral(" ,;.-").contains(c)) {
            error = QStringLiteral("Only numbers allowed.");
            return false;
        }
    }
    return true;
}

// Sets up an integer formatter owned by the given parent. The positive-only rule is added just
// when the minimum is zero or more; with a minimum of -5 it would bar the minus sign that valid
// input needs.
NumFormatter* MakeRangeFormatter(const SFieldRange& range, QObject* parent)
{
    auto* formatter = new NumFormatter(parent);
    formatter->setForceIntegersOnly();
    if (range.min >= 0)
        formatter->setForcePositiveOnly();
    formatter->setMinimum(static_cast<double>(range.min));
    formatter->setMaximum(static_cast<double>(range.max));
    return formatter;
}

// ---- the controls area ----------------------------------------------------------------------------

namespace {

class CControlsBuilder
{
public:
    CControlsBuilder(CDeviceModuleSettings& model, CBindings& bindings, QWidget* root)
        : mModel(model)
        , mBindings(bindings)
        , mRoot(root)
    {
        // Made before any field, because the field methods pass it to ShowFieldErrors. It gets its
        // place in the layout only at the end of CreateModuleSettingsControls.
        mErrors = MakeFieldErrorLabel(root);
    }

    // The key says when the group is shown, but the bound property is "hidden", so the value is
    // negated on the way: true in the model means not hidden. HiddenUnless uses the same inversion
    // for single widgets.
    QGroupBox* Group(const QString& title, const char* shownBy)
    {
        auto* group = new QGroupBox(title, mRoot);
        mBindings.BindHidden(group, mModel.Key(shownBy), "NegateBoolean");
        return group;
    }

    void HiddenUnless(QWidget* widget, const char* key)
    {
        mBindings.BindHidden(widget, mModel.Key(key), "NegateBoolean");
    }

    QLineEdit* NumberField(const char* key, const SFieldRange& range, const char* name)
    {
        auto* field = new QLineEdit(mRoot);
        field->setObjectName(name);
        field->setMaximumWidth(70);
        // The field owns its formatter, so the two are destroyed together and the binding's
        // formatter lasts as long as the field does.
        NumFormatter* formatter = MakeRangeFormatter(range, field);
        // Each change goes to the server: written when editing ends, not per keystroke.
        mBindings.BindText(field, mModel.Key(key), formatter, false);
        ShowFieldErrors(field, formatter, mErrors);
        return field;
    }

    // A null formatter means free text: the field is bound without a check and is not connected to
    // the error label.
    QLineEdit* ListField(const char* key, CFormatter* formatter, const char* name)
    {
        auto* field = new QLineEdit(mRoot);
        field->setObjectName(name);
        mBindings.BindText(field, mModel.Key(key), formatter, false);
        if (formatter)
            ShowFieldErrors(field, formatter, mErrors);
        return field;
    }

    QCheckBox* Check(const QString& title, const char* key, const char* name)
    {
        auto* check = new QCheckBox(title, mRoot);
        check->setObjectName(name);
        mBindings.BindCheck(check, mModel.Key(key));
        return check;
    }

    QComboBox* Combo(const QStringList& items, const char* key, const char* name)
    {
        auto* combo = new QComboBox(mRoot);
        combo->setObjectName(name);
        combo->addItems(items);
        mBindings.BindComboIndex(combo, mModel.Key(key));
        return combo;
    }

    QPushButton* Button(const QString& title, void (CDeviceModuleSettings::*action)(), const char* name)
    {
        auto* button = new QPushButton(title, mRoot);
        button->setObjectName(name);
        // Keeps Enter in a text field from pressing a Send button, which QDialog would otherwise
        // allow for an auto-default push button.
        button->setAutoDefault(false);
        // The click handler captures the model's address rather than this, because the builder is
        // a local object that is gone before the first click. With the button as context, the
        // connection ends when the button is destroyed.
        CDeviceModuleSettings* model = &mModel;
        QObject::connect(button, &QPushButton::clicked, button, [model, action] { (model->*action)(); });
        return button;
    }

    // Puts widgets side by side in a container, so that a form row can hold several and be hidden
    // as one. Adding them to the layout moves them from their first parent into the container. The
    // closing stretch keeps them to the left.
    static QWidget* Row(std::initializer_list<QWidget*> widgets, QWidget* parent)
    {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        for (QWidget* widget : widgets)
            layout->addWidget(widget);
        layout->addStretch(1);
        return row;
    }

    QLabel* Text(const QString& text)
    {
        auto* label = new QLabel(text, mRoot);
        label->setTextFormat(Qt::PlainText);
        return label;
    }

    QLabel* Errors() const { return mErrors; }

private:
    CDeviceModuleSettings& mModel;
    CBindings& mBindings;
    QWidget* mRoot;
    QLabel* mErrors = nullptr;
};

// The label of a form row names the control inside the row.
void SetBuddy(QFormLayout* form, QWidget* row, QWidget* control)
{
    // QFormLayout makes the whole field widget the label's buddy, which here is a plain container
    // that cannot take the focus. This points the label at the real control; a row without a label
    // gives null and is left alone.
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(row)))
        label->setBuddy(control);
}

// Lists the texts for indexes 0 to 31 in order, so a text's position in the pop-up is its ramp
// rate index. The flags pick which set of texts InsteonRampRateStr gives; the index bound to the
// model means the same position either way.
QStringList RampRates(std::uint64_t insteonFlags)
{
    QStringList texts;
    for (int index = 0; index < 32; ++index)
        texts << QString::fromStdString(InsteonRampRateStr(index, insteonFlags, false).GetStdString());
    return texts;
}

} // namespace

QWidget* CreateModuleSettingsControls(CDeviceModuleSettings& model, CBindings& bindings, QWidget* parent)
{
    using namespace module_settings;
    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("ModuleSettingsControls"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    CControlsBuilder b(model, bindings, root);

    // Settings the module keeps: on level, ramp rate, keypad backlight and layout.
    {
        QGroupBox* group = b.Group(QStringLiteral("Module Settings"), "showRelayDimmerConfigUI");
        auto* form = new QFormLayout(group);
        QLineEdit* onLevel = b.NumberField("defaultOnDimLevel", kOnLevelPercent, "onLevelField");
        QWidget* onLevelRow = CControlsBuilder::Row({ onLevel, b.Text(QStringLiteral("%")) }, group);
        form->addRow(QStringLiteral("On level:"), onLevelRow);
        SetBuddy(form, onLevelRow, onLevel);
        b.HiddenUnless(onLevelRow, "showLocalDimUI");
        // The label is a separate widget in the form, so hiding the row's container alone would
        // leave its caption standing. Labelled rows that can disappear therefore bind the label to
        // the same key.
        b.HiddenUnless(form->labelForField(onLevelRow), "showLocalDimUI");

        // Two pop-ups with different texts are bound to the same ramp rate key, and each has its
        // own visibility key. A choice in either is thus the same stored index, and switching
        // between them loses nothing.
        QComboBox* ramp1 = b.Combo(RampRates(0), "defaultRampRate", "rampRatePopUp");
        QComboBox* ramp2 = b.Combo(RampRates(kTypeFlagsInsteon_AltRampRates), "defaultRampRate", "rampRatePopUp2");
        QWidget* rampRow = CControlsBuilder::Row({ ramp1, ramp2 }, group);
        form->addRow(QStringLiteral("Ramp rate:"), rampRow);
        SetBuddy(form, rampRow, ramp1);
        // The row's label can have just one buddy, and that is ramp1, so the second pop-up carries
        // the name itself for screen readers.
        ramp2->setAccessibleName(QStringLiteral("Ramp rate:"));
        b.HiddenUnless(ramp1, "showRelayDimmerRampRate1");
        b.HiddenUnless(ramp2, "showRelayDimmerRampRate2");
        b.HiddenUnless(rampRow, "showLocalDimUI");
        b.HiddenUnless(form->labelForField(rampRow), "showLocalDimUI");
        QPushButton* sendDim = b.Button(
            QStringLiteral("Send On Level and Ramp Rate"), &CDeviceModuleSettings::send_defaultDimAndRampRate, "sendDimButton");
        form->addRow(QString(), sendDim);
        b.HiddenUnless(sendDim, "showLocalDimUI");

        QStringList levels;
        for (std::int64_t i = kBacklightIndex.min; i <= kBacklightIndex.max; ++i)
            levels << QStringLiteral("%1%").arg(i * 10 + 10);
        QComboBox* backlight = b.Combo(levels, "keypadBacklightBrightness", "backlightPopUp");
        QWidget* backlightRow = CControlsBuilder::Row(
            { backlight,
                b.Button(QStringLiteral("Send Backlight"), &CDeviceModuleSettings::send_backlightBrightness,
                    "sendBacklightButton") },
            group);
        form->addRow(QStringLiteral("Backlight:"), backlightRow);
        SetBuddy(form, backlightRow, backlight);
        b.HiddenUnless(backlightRow, "showBacklightUI");
        b.HiddenUnless(form->labelForField(backlightRow), "showBacklightUI");

        // The bound value is the position and not the number of buttons: 0 stands for 6 buttons
        // and 1 for 8.
        QComboBox* buttons = b.Combo(
            { QStringLiteral("6 buttons"), QStringLiteral("8 buttons") }, "keypadButtonConfigCount", "buttonConfigPopUp");
        QWidget* buttonsRow = CControlsBuilder::Row(
            { buttons,
                b.Button(QStringLiteral("Send Layout"), &CDeviceModuleSettings::send_keypadButtonConfiguration,
                    "sendButtonConfigButton") },
            group);
        form->addRow(QStringLiteral("Keypad layout:"), buttonsRow);
        SetBuddy(form, buttonsRow, buttons);
        b.HiddenUnless(buttonsRow, "showButtonConfigUI");
        b.HiddenUnless(form->labelForField(buttonsRow), "showButtonConfigUI");

        QLabel* mayNotWork = b.Text(QStringLiteral("This module may not accept these settings from the interface."));
        mayNotWork->setWordWrap(true);
        form->addRow(mayNotWork);
        b.HiddenUnless(mayNotWork, "relayDimmerConfigMayNotWork");
        layout->addWidget(group);
    }

    // X10 SwitchLinc modules take their settings through macros.
    {
        auto* group = new QGroupBox(QStringLiteral("X10 Module Settings"), root);
        // The group depends on two keys, which a single hidden binding cannot express. Both
        // callbacks ignore the value passed and read both keys afresh, so the outcome does not
        // depend on which changes first. With dimming false and transmit true, the group stays
        // visible.
        bindings.BindValue(model.Key("showX10DimUI"), [group, &model](const QVariant&) {
            group->setHidden(!model.ValueForKey("showX10DimUI").toBool() && !model.ValueForKey("showX10XmitUI").toBool());
        });
        bindings.BindValue(model.Key("showX10XmitUI"), [group, &model](const QVariant&) {
            group->setHidden(!model.ValueForKey("showX10DimUI").toBool() && !model.ValueForKey("showX10XmitUI").toBool());
        });
        auto* form = new QFormLayout(group);
        // Shares its key with the on level field of the first group, so both show one model value;
        // only the Send action differs.
        QLineEdit* onLevel = b.NumberField("defaultOnDimLevel", kOnLevelPercent, "x10OnLevelField");
        QWidget* onLevelRow = CControlsBuilder::Row({ onLevel, b.Text(QStringLiteral("%")),
                                                         b.Button(QStringLiteral("Send On Level"),
                                                             &CDeviceModuleSettings::sendx10_defaultDim, "x10SendDimButton") },
            group);
        form->addRow(QStringLiteral("On level:"), onLevelRow);
        SetBuddy(form, onLevelRow, onLevel);
        b.HiddenUnless(onLevelRow, "showX10OnLevelUI");
        b.HiddenUnless(form->labelForField(onLevelRow), "showX10OnLevelUI");
        QComboBox* ramp = b.Combo(RampRates(0), "defaultRampRate", "x10RampRatePopUp");
        QWidget* rampRow = CControlsBuilder::Row(
            { ramp,
                b.Button(QStringLiteral("Send Ramp Rate"), &CDeviceModuleSettings::sendx10_rampRate, "x10SendRampButton") },
            group);
        form->addRow(QStringLiteral("Ramp rate:"), rampRow);
        SetBuddy(form, rampRow, ramp);
        b.HiddenUnless(rampRow, "showX10DimUI");
        b.HiddenUnless(form->labelForField(rampRow), "showX10DimUI");
        QWidget* xmitRow = CControlsBuilder::Row(
            { b.Check(QStringLiteral("Transmits X10 commands"), "deviceTransmitEnabled", "xmitCheck"),
                b.Button(QStringLiteral("Send"), &CDeviceModuleSettings::sendX10_enableXmit, "x10SendXmitButton") },
            group);
        form->addRow(xmitRow);
        b.HiddenUnless(xmitRow, "showX10XmitUI");
        layout->addWidget(group);
    }

    // Status polling by the server.
    {
        QGroupBox* group = b.Group(QStringLiteral("Status Polling"), "showPollStatusUI");
        auto* row = new QHBoxLayout(group);
        QCheckBox* poll = b.Check(QStringLiteral("Poll the status every"), "pollStatusEnabled", "pollCheck");
        QLineEdit* interval = b.NumberField("pollStatusInterval", kPollMinutes, "pollIntervalField");
        interval->setAccessibleName(QStringLiteral("Poll interval in minutes"));
        // The interval can be edited only while polling is switched on; its value stays in the
        // model when the box is cleared.
        bindings.BindEnabled(interval, model.Key("pollStatusEnabled"));
        row->addWidget(poll);
        row->addWidget(interval);
        row->addWidget(b.Text(QStringLiteral("minutes")));
        row->addStretch(1);
        layout->addWidget(group);
    }

    // Thermostat.
    {
        QGroupBox* group = b.Group(QStringLiteral("Thermostat"), "showThermostatUI");
        auto* row = new QHBoxLayout(group);
        row->addWidget(b.Check(QStringLiteral("Has a humidity sensor"), "hasHvacHumiditySensor", "humidityCheck"));
        row->addStretch(1);
        layout->addWidget(group);
    }

    // Sprinkler.
    {
        QGroupBox* group = b.Group(QStringLiteral("Sprinkler Zones"), "showSprinklerUI");
        auto* form = new QFormLayout(group);
        form->addRow(QStringLiteral("Zone names:"), b.ListField("sprinklerZoneNames", nullptr, "zoneNamesField"));
        // Passing false lets words stand among the durations; just the items that are numbers are
        // held to the range.
        auto* durationsFormatter = new CNumberListFormatter([] { return kZoneDuration; }, false, group);
        QLineEdit* durations = b.ListField("sprinklerMaxZoneDurations", durationsFormatter, "maxDurationsField");
        QPushButton* sendDurations = b.Button(
            QStringLiteral("Send"), &CDeviceModuleSettings::sendInstn_maxZoneDurations, "sendDurationsButton");
        sendDurations->setAccessibleName(QStringLiteral("Send maximum durations"));
        // Only the Send button depends on this key. The durations field remains for other
        // sprinklers, whose limits are kept in the model without being sent from here.
        b.HiddenUnless(sendDurations, "isInsteonSprinkler");
        QWidget* durationsRow = CControlsBuilder::Row({ durations, sendDurations }, group);
        // The cast holds because Row gives its container a QHBoxLayout. Item 0 is the durations
        // field; with a stretch of 1 it shares the spare width with the row's closing stretch
        // instead of leaving all of it empty.
        static_cast<QBoxLayout*>(durationsRow->layout())->setStretch(0, 1);
        form->addRow(QStringLiteral("Maximum durations (minutes):"), durationsRow);
        SetBuddy(form, durationsRow, durations);
        QPushButton* sendPump = b.Button(
            QStringLiteral("Send"), &CDeviceModuleSettings::sendInstn_pumpControlOn, "sendPumpButton");
        sendPump->setAccessibleName(QStringLiteral("Send pump control"));
        b.HiddenUnless(sendPump, "isInsteonSprinkler");
        form->addRow(CControlsBuilder::Row(
            { b.Check(QStringLiteral("The last zone controls a pump"), "sprinklerPumpControlOn", "pumpCheck"), sendPump },
            group));
        layout->addWidget(group);
    }

    layout->addWidget(b.Errors());
    layout->addStretch(1);
    return root;
}
