#pragma once

// Small helpers of the windows: finders over element models, the core's
// time values as dates of the date and time controls (always UTC: a time
// value names wall-clock time, never an instant), measuring and drawing text
// for the control-page canvas, the modifier keys held now, plain-text
// tooltips, and the line that shows a field's error text.

#include "foundation/CCString.h"

#include <QColor>
#include <QDateTime>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>

class CFormatter;
class QLabel;
class QLineEdit;
class QPainter;
class QWidget;

// ---- finders: over a collection of pointers (raw or smart) to models that
// answer name() and elemId() ------------------------------------------------------------

// The first model whose name equals the name exactly; null for an empty name.
template <class Collection>
auto FindItemWithName(const Collection& items, const QString& name) -> decltype(&**std::begin(items))
{
    if (name.isNull())
        return nullptr;
    for (const auto& item : items)
        if (item && item->name() == name)
            return &*item;
    return nullptr;
}

// The first model with that element ID; null for the ID 0.
template <class Collection>
auto FindItemWithElemId(const Collection& items, std::uint64_t elemId) -> decltype(&**std::begin(items))
{
    if (elemId == 0)
        return nullptr;
    for (const auto& item : items)
        if (item && item->elemId() == elemId)
            return &*item;
    return nullptr;
}

// ---- dates -------------------------------------------------------------------------------

// That day at 00:00:00.
QDateTime CreateNSDateFromDateSecs(std::int64_t timeValue);
// 2000-01-01 at the value's time of day.
QDateTime CreateNSDateFromTimeOfDaySecs(std::int64_t timeValue);
// The date's day at midnight, as a time value.
std::int64_t GetDateSecsFromNSDate(const QDateTime& date);
// The date's time of day, in seconds after midnight.
std::int64_t GetTimeOfDaySecsFromNSDate(const QDateTime& date);

// ---- text ------------------------------------------------------------------------------

// Width and height (ascent plus descent) of the text in the font ("Arial"
// when the name is empty, 12 points when the size is 0 or less), each
// rounded. A font that does not exist is logged ("unable to find font ...")
// and measured with the default font, height 0. A fixed width above 0 is not
// supported: logged, 50 by 16.
QSize CalcTextSize(const QString& text, const QString& fontName, int fixedWidth, double pointSize);
// Draws one line at the rectangle's rounded origin; with truncate, cut with
// an ellipsis to the rectangle's width and aligned within it. An invalid
// colour draws in the painter's pen colour.
void DrawTextInRect(QPainter& painter, const QString& text, const QRectF& rect, Qt::Alignment alignment,
    const QString& fontName, const QColor& color, bool truncate, double pointSize);

// ---- input -------------------------------------------------------------------------------

// True when every requested key is held now (Option is Alt); true when
// neither is asked for.
bool ModifierKeysDown(bool needShift, bool needOption);

// ---- plain text --------------------------------------------------------------------------

// A tooltip that shows the text literally, even when it looks like markup.
QString PlainToolTip(const QString& text);

// The name a user reads for a field: the text around it in the window set
// by SetFieldLabel, else its accessible name, else the label that names it
// (a buddy, a form row's label), else its tooltip; without "&" and a closing
// ":". Empty when nothing names it.
QString FieldLabel(const QWidget* field);
// For a field whose accessible name is not what the window shows around it
// ("every … days"): what messages about the field call it.
void SetFieldLabel(QWidget* field, const QString& label);

// ---- help ------------------------------------------------------------------------------

// The page of the help about a kind of window ("trigger_edit"): what Help >
// Help for… opens while the window, or a sheet or dialog of its, is in front.
void SetWindowHelpTopic(QWidget& window, const char* topic);
// The topic of the window or of the nearest window it belongs to; empty when
// none has one.
QString WindowHelpTopic(const QWidget* window);

// A label for the error texts of fields: plain, red, hidden until an error.
QLabel* MakeFieldErrorLabel(QWidget* parent);
// The label shows the field's error text when the formatter refuses what was
// typed, and hides it once the field's text is good again (typed, or shown
// again from its key) or its editing ends with a good text. The label keeps
// its line while hidden, so the rows around it neither move nor shrink.
void ShowFieldErrors(QLineEdit* field, CFormatter* formatter, QLabel* errorLabel);

// A name as it goes inside a double-quoted string of a copied script
// reference: quotes and backslashes escaped, control characters and line and
// paragraph separators dropped, so the name can never end the string (or the
// comment line) and run as code.
CCString QuoteForScript(const CCString& name);
