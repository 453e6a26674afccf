#include "platform/DateFormat.h"

#include "foundation/TimeMgr.h"
#include "platform/StringBridge.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace {

// QLocale has short and long forms only; the medium ones are made from them
// the way the platform's medium styles look: the long date without its weekday
// and with abbreviated month names ("Jan 1, 2000"), the short time with seconds.
QString MediumDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    const qsizetype weekday = format.indexOf(QLatin1String("dddd"));
    if (weekday >= 0) {
        qsizetype end = weekday + 4;
        while (end < format.size() && (format[end] == QLatin1Char(',') || format[end] == QLatin1Char(' ')))
            ++end;
        qsizetype start = weekday;
        if (end == format.size()) {
            while (
                start > 0 && (format[start - 1] == QLatin1Char(',') || format[start - 1] == QLatin1Char(' ')))
                --start;
        }
        format.remove(start, end - start);
    }
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return format.trimmed();
}

QString MediumTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1Char('s'))) {
        const qsizetype minutes = format.indexOf(QLatin1String("mm"));
        if (minutes >= 0)
            format.insert(minutes + 2, QLatin1String(":ss"));
    }
    return format;
}

class CQtDateFormatter final : public IDateFormatter
{
public:
    CCString FormatDateTime(const CTimeMgr::DateTimeRec& t, EStyle dateStyle, EStyle timeStyle) override
    {
        const QLocale locale;
        const QDate date(t.year, t.month, t.day);
        const QTime time(t.hour, t.minute, t.second);
        QString text;
        switch (dateStyle) {
        case kShort:
            text = locale.toString(date, QLocale::ShortFormat);
            break;
        case kMedium:
            text = locale.toString(date, MediumDateFormat(locale));
            break;
        case kLong:
            text = locale.toString(date, QLocale::LongFormat);
            break;
        case kNone:
            break;
        }
        QString timeText;
        switch (timeStyle) {
        case kShort:
            timeText = locale.toString(time, QLocale::ShortFormat);
            break;
        case kMedium:
        case kLong: // the long form would name a time zone, which a wall-clock value has not
            timeText = locale.toString(time, MediumTimeFormat(locale));
            break;
        case kNone:
            break;
        }
        if (!text.isEmpty() && !timeText.isEmpty())
            text += QLatin1Char(' ');
        text += timeText;
        return FromQString(text);
    }
};

} // namespace

void InstallQtDateFormatter()
{
    static CQtDateFormatter formatter;
    SetDateFormatter(&formatter);
}
