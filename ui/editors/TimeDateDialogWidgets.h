#pragma once

// Pieces the schedule editor's frame and its two rule panels share.

#include "ui/kit/Bindings.h"

#include <QString>

class QComboBox;
class QLineEdit;
class QWidget;

namespace timedate {

// The keys of the weekday boxes, Sunday first.
extern const char* const kWeekdayKeys[7];

QComboBox* MakePopUp(QWidget* parent, const char* name, const QString& accessibleName);
// A whole-number field bound to the key; the formatter refuses what lies
// outside the range (the key's setter clamps as well).
QLineEdit* BindNumberField(CBindings& bindings, const SBoundKey& key, QWidget* parent, const QString& accessibleName,
    double low, double high);

} // namespace timedate
