/*
 * Gathers the conversions and text helpers that the windows and the canvas share. The date
 * functions go through one calendar and build and read UTC, so no time zone or daylight change
 * shifts a value. Measuring and drawing use the same font lookup, which logs a missing family and
 * leaves the fallback to its caller. Field labels, help topics and the field an error label speaks
 * for are kept as dynamic properties of the widgets, so they end with the widget and need no table
 * here.
 */
#include "ui/kit/ControlHelpers.h"

#include "foundation/Log.h"
#include "foundation/TimeMgr.h"
#include "platform/StringBridge.h"
#include "ui/kit/Formatters.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const char kHelpTopicProperty[] = "orvaneHelpTopic";

const CTimeMgr& _Calendar()
{
    static const CTimeMgr calendar;
    return calendar;
}

// A family counts as present when a substitute registered for it is installed: "Arial" is found on
// a machine that has only "Liberation Sans". The substitutes must therefore be registered before
// this is asked.
bool _HasFamily(const QString& name)
{
    if (QFontDatabase::hasFamily(name))
        return true;
    for (const QString& substitute : QFont::substitutes(name))
        if (QFontDatabase::hasFamily(substitute))
            return true;
    return false;
}

// The control pages name Arial; Linux rarely has it, but has look-alikes.
void _AddSubstitutes()
{
    static const bool added = [] {
        QFont::insertSubstitutions(QStringLiteral("Arial"),
            { QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans") });
        return true;
    }();
    (void)added;
}

// The font of the name and size; false (and logged) when none exists.
bool _FindFont(const QString& fontName, double pointSize, QFont& font)
{
    _AddSubstitutes();
    const QString name = fontName.isEmpty() ? QStringLiteral("Arial") : fontName;
    // Filled in even when the family is missing; both callers then put a font of their own choice
    // in its place.
    font = QFont(name);
    font.setPointSizeF(pointSize <= 0 ? 12.0 : pointSize);
    if (_HasFamily(name))
        return true;
    LogErrorF("unable to find font %s", name.toUtf8().constData());
    return false;
}

} // namespace

// The value's time of day is dropped: 17:30 on 5 March gives 00:00 on 5 March.
QDateTime CreateNSDateFromDateSecs(std::int64_t timeValue)
{
    const CTimeMgr::DateTimeRec rec = _Calendar().SecondsToDateTime(timeValue);
    return QDateTime(QDate(rec.year, rec.month, rec.day), QTime(0, 0), Qt::UTC);
}

QDateTime CreateNSDateFromTimeOfDaySecs(std::int64_t timeValue)
{
    const CTimeMgr::DateTimeRec rec = _Calendar().SecondsToDateTime(timeValue);
    // The day only carries the time; GetTimeOfDaySecsFromNSDate ignores it on the way back.
    return QDateTime(QDate(2000, 1, 1), QTime(rec.hour, rec.minute, rec.second), Qt::UTC);
}

std::int64_t GetDateSecsFromNSDate(const QDateTime& date)
{
    // The day is the one in UTC. 00:30 local time on 5 March, in a zone two hours ahead, is 22:30
    // on 4 March and gives the 4th, so pass dates built in UTC, as the functions above make them.
    const QDate day = date.toUTC().date();
    return _Calendar().DateToSeconds(static_cast<std::uint16_t>(day.year()),
        static_cast<std::uint16_t>(day.month()), static_cast<std::uint16_t>(day.day()));
}

std::int64_t GetTimeOfDaySecsFromNSDate(const QDateTime& date)
{
    const QTime time = date.toUTC().time();
    return _Calendar().TimeOfDayToSeconds(static_cast<std::uint16_t>(time.hour()),
        static_cast<std::uint16_t>(time.minute()), static_cast<std::uint16_t>(time.second()));
}

QSize CalcTextSize(const QString& text, const QString& fontName, int fixedWidth, double pointSize)
{
    QFont font;
    const bool found = _FindFont(fontName, pointSize, font);
    if (fixedWidth > 0) {
        LogError(CCString("CalcTextSize() with fixed width not implemented"));
        return QSize(50, 16);
    }
    const QFontMetricsF metrics(found ? font : QFont());
    const double width = metrics.horizontalAdvance(text);
    // Rounded only after adding: an ascent of 11.3 and a descent of 3.4 give 14.7 and so 15, where
    // rounding each first would give 14.
    const double height = found ? metrics.ascent() + metrics.descent() : 0.0;
    return QSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

void DrawTextInRect(QPainter& painter, const QString& text, const QRectF& rect, Qt::Alignment alignment,
    const QString& fontName, const QColor& color, bool truncate, double pointSize)
{
    QFont font;
    // The fallback is the painter's present font with its own size, so pointSize has no effect
    // then.
    if (!_FindFont(fontName, pointSize, font))
        font = painter.font();
    painter.save();
    painter.setFont(font);
    if (color.isValid())
        painter.setPen(color);
    const QFontMetricsF metrics(font);
    const QPointF origin(std::round(rect.x()), std::round(rect.y()));
    if (truncate) {
        // The height of the rectangle is used in neither branch; the line takes the height of its
        // font. Of the alignment only the horizontal part counts, and only here.
        const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
        const QRectF area(origin, QSizeF(rect.width(), metrics.height()));
        painter.drawText(
            area, static_cast<int>((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop), shown);
    } else {
        // Drawing at a point places the baseline, so the ascent is added to bring the top of the
        // line to the origin: a y of 20.4 rounds to 20, and an ascent of 11 puts the baseline at
        // 31.
        painter.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), text);
    }
    painter.restore();
}

bool ModifierKeysDown(bool needShift, bool needOption)
{
    // Asks the window system for the keys held at this moment; keyboardModifiers() would give the
    // state as of the last event received.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    return (!needShift || held.testFlag(Qt::ShiftModifier))
        && (!needOption || held.testFlag(Qt::AltModifier));
}

// The text is escaped before its line breaks become tags; the other way round the tags would be
// escaped as well and show as text. Empty text stays empty, since Qt shows no tooltip for it.
QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Marked as rich text so the escaped text shows as it is.
    return QStringLiteral("<qt>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
        + QStringLiteral("</qt>");
}

CCString QuoteForScript(const CCString& name)
{
    QString out;
    // Goes by UTF-16 unit. The halves of a surrogate pair are in none of the dropped categories
    // and pass in order, so such a character stays whole. A tab or line break is dropped without a
    // space in its place, and each quote or backslash grows by one backslash.
    for (const QChar c : ToQString(name)) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            continue;
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return FromQString(out);
}

namespace {
constexpr char kFieldLabelProperty[] = "orvaneFieldLabel";
} // namespace

void SetFieldLabel(QWidget* field, const QString& label)
{
    if (field)
        field->setProperty(kFieldLabelProperty, label);
}

QString FieldLabel(const QWidget* field)
{
    if (!field)
        return QString();
    QString name = field->property(kFieldLabelProperty).toString();
    if (name.isEmpty())
        name = field->accessibleName();
    // Searches the labels of the whole window, since a buddy need not share the field's parent.
    if (name.isEmpty())
        for (const QLabel* label : field->window()->findChildren<QLabel*>())
            if (label->buddy() == field) {
                name = label->text();
                break;
            }
    // A form row whose label was added as a widget sets no buddy, but the layout still knows the
    // pair.
    for (const QWidget* parent = field->parentWidget(); parent && name.isEmpty(); parent = parent->parentWidget())
        if (auto* form = qobject_cast<QFormLayout*>(parent->layout()))
            if (auto* label = qobject_cast<QLabel*>(form->labelForField(const_cast<QWidget*>(field))))
                name = label->text();
    if (name.isEmpty())
        name = field->toolTip();
    // The order matters: "&Port: " loses its mark, then its blank, and only then ends in the colon
    // that is cut, leaving "Port".
    name.remove(QLatin1Char('&'));
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

QLabel* MakeFieldErrorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Long errors wrap within the width the layout gives.
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xD9, 0x00, 0x0D));
    label->setPalette(palette);
    label->hide();
    return label;
}

namespace {
// The field whose error the label shows: only that field's good text hides it.
constexpr char kErrorFieldProperty[] = "orvaneErrorField";
} // namespace

// A refusal shows the error and notes the field in a property of the label; every later change of
// the field's text, and the end of its editing, asks the formatter again. Several fields can share
// one label: the property names the field refused last, so good text in another one does not hide
// its error. The connections end with the label, but they hold the formatter and field as plain
// pointers, so the formatter must live as long as both widgets.
void ShowFieldErrors(QLineEdit* field, CFormatter* formatter, QLabel* errorLabel)
{
    // Its line is there before any error, so showing one moves no row; it
    // never takes the room other rows leave.
    QSizePolicy policy = errorLabel->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    errorLabel->setSizePolicy(policy);
    errorLabel->setMinimumHeight(std::max(errorLabel->minimumHeight(), errorLabel->fontMetrics().height()));
    QObject::connect(formatter, &CFormatter::refused, errorLabel, [field, errorLabel](const QString& error) {
        errorLabel->setText(error);
        errorLabel->setVisible(!error.isEmpty());
        errorLabel->setProperty(
            kErrorFieldProperty, QVariant::fromValue<QObject*>(error.isEmpty() ? nullptr : field));
    });
    const auto hideWhenGood = [field, formatter, errorLabel] {
        if (errorLabel->property(kErrorFieldProperty).value<QObject*>() != field)
            return;
        QVariant value;
        QString error;
        // Only the verdict counts here: the value and the new error text are dropped, so an error
        // on show keeps its wording until the formatter refuses again.
        if (!formatter->getObjectValue(field->text(), value, error))
            return;
        errorLabel->clear();
        errorLabel->hide();
        errorLabel->setProperty(kErrorFieldProperty, QVariant::fromValue<QObject*>(nullptr));
    };
    QObject::connect(field, &QLineEdit::textChanged, errorLabel, hideWhenGood);
    QObject::connect(field, &QLineEdit::editingFinished, errorLabel, hideWhenGood);
}

void SetWindowHelpTopic(QWidget& window, const char* topic)
{
    window.setProperty(kHelpTopicProperty, QString::fromLatin1(topic));
}

QString WindowHelpTopic(const QWidget* window)
{
    // Climbs from window to window: window() gives the window around a widget, and that window's
    // parent leads to the one it was opened over. For a dialog without a topic over a
    // "trigger_edit" window, the second round finds "trigger_edit".
    for (const QWidget* each = window ? window->window() : nullptr; each;
         each = each->parentWidget() ? each->parentWidget()->window() : nullptr) {
        const QString topic = each->property(kHelpTopicProperty).toString();
        if (!topic.isEmpty())
            return topic;
    }
    return QString();
}
