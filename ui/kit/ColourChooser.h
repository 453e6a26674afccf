#pragma once

// The colour panel on QColorDialog, run through the alert service.

class QColor;
class QString;
class QWidget;

// The colour the user chose, or an invalid colour for Cancel. The panel
// belongs to its window and to the connection it was opened on: when the
// window goes or the connection ends during the run, the panel ends with
// them and answers nothing.
QColor ChooseColour(const QColor& initial, QWidget* window, const QString& title);
