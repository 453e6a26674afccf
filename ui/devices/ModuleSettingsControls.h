#pragma once

// The module settings controls of the device dialog's controls area, and the
// field pieces they share with the module settings sheets: formatters of
// typed lists of numbers, and a label that shows a field's error text.

#include "ui/devices/DeviceModuleSettings.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/Formatters.h"

#include <functional>

class CBindings;
class QLabel;
class QLineEdit;
class QWidget;

// A list of numbers typed into one field, items separated by commas,
// semicolons or spaces. A number outside the range refuses the text with
// the number field's error text; with numbersOnly, so does an item that is
// no number. The value is the text itself.
class CNumberListFormatter : public CFormatter
{
    Q_OBJECT
public:
    CNumberListFormatter(std::function<SFieldRange()> range, bool numbersOnly, QObject* parent);

    QString stringForObjectValue(const QVariant& value) const override;
    bool getObjectValue(const QString& text, QVariant& value, QString& error) const override;
    bool isPartialStringValid(const QString& text, QString& error) const override;

private:
    std::function<SFieldRange()> mRange;
    bool mNumbersOnly;
};

// An integer field's formatter over the range.
NumFormatter* MakeRangeFormatter(const SFieldRange& range, QObject* parent);

// The controls area of the dialog, bound to the model through the bindings.
QWidget* CreateModuleSettingsControls(CDeviceModuleSettings& model, CBindings& bindings, QWidget* parent);
