/*
 * Checks field text in two stages. While the user types, validate() asks the subclass's
 * isPartialStringValid, which looks at characters only. On commit, getObjectValue parses the whole
 * text and, for numbers, checks the range; stringForObjectValue goes the other way. Number texts
 * are read and written in the C locale, so the user's settings don't change them.
 */
#include "ui/kit/Formatters.h"

#include <QApplication>
#include <QLocale>

#include <cmath>

CFormatter::CFormatter(QObject* parent)
    : QValidator(parent)
{
}

QValidator::State CFormatter::validate(QString& input, int&) const
{
    // An accepted text clears the last error silently; only a refusal emits a signal. Invalid
    // makes the line edit drop the change.
    QString error;
    if (isPartialStringValid(input, error)) {
        mError.clear();
        return Acceptable;
    }
    QApplication::beep();
    ReportError(error);
    return Invalid;
}

void CFormatter::ReportError(const QString& error) const
{
    // Stored before the signal, so a slot that reads errorDescription() finds the new text.
    mError = error;
    emit refused(error);
}

// ---- numbers ---------------------------------------------------------------------------

NumFormatter::NumFormatter(QObject* parent)
    : CFormatter(parent)
{
}

void NumFormatter::setForceIntegersOnly()
{
    // The flag outlasts a later setMaxFractDigits: both conversions test it and keep rounding to
    // whole numbers.
    _filterNonIntegers = true;
    _maxFractDigits = 0;
}

void NumFormatter::setForcePositiveOnly()
{
    _filterNegativeChar = true;
    // Zero is allowed. A later setMinimum replaces this bound, but the minus sign stays refused.
    mMinimum = 0;
}

void NumFormatter::setMaxFractDigits(int digits)
{
    _maxFractDigits = digits < 0 ? 0 : digits;
}

QString NumFormatter::stringForObjectValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return QString();
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return QString();
    // llround takes halves away from zero, so 2.5 shows as "3"; with two digits 3.14159 shows as
    // "3.14".
    if (_maxFractDigits <= 0 || _filterNonIntegers)
        return QLocale::c().toString(static_cast<qlonglong>(std::llround(number)));
    return QLocale::c().toString(number, 'f', _maxFractDigits);
}

bool NumFormatter::getObjectValue(const QString& text, QVariant& value, QString& error) const
{
    static const QString kOutOfRange = QStringLiteral("Value entered is not within range.");
    const QString trimmed = text.trimmed();
    bool ok = false;
    // Empty text leaves ok false and is refused like a number out of range.
    const double number = trimmed.isEmpty() ? 0 : QLocale::c().toDouble(trimmed, &ok);
    // NaN would slip through both range comparisons, which are false for it, hence the finiteness
    // test. On failure value is left untouched.
    if (!ok || !std::isfinite(number) || (mMinimum && number < *mMinimum)
        || (mMaximum && number > *mMaximum)) {
        error = kOutOfRange;
        return false;
    }
    if (_filterNonIntegers)
        value = QVariant::fromValue<qlonglong>(std::llround(number));
    else
        value = number;
    error.clear();
    return true;
}

QString NumFormatter::acceptedValuesDescription() const
{
    // Up to 15 significant digits without trailing zeros, so a bound of 1440 reads "1440".
    const auto number = [](double value) { return QLocale::c().toString(value, 'g', 15); };
    const QString kind = _filterNonIntegers ? QStringLiteral("a whole number") : QStringLiteral("a number");
    if (mMinimum && mMaximum)
        return QStringLiteral("Enter %1 from %2 to %3.").arg(kind, number(*mMinimum), number(*mMaximum));
    if (mMinimum)
        return QStringLiteral("Enter %1 of at least %2.").arg(kind, number(*mMinimum));
    if (mMaximum)
        return QStringLiteral("Enter %1 of at most %2.").arg(kind, number(*mMaximum));
    return QStringLiteral("Enter %1.").arg(kind);
}

// Position isn't checked: "5-3" passes here when negatives are allowed and fails in
// getObjectValue. Empty text passes, so a field can be cleared.
bool NumFormatter::isPartialStringValid(const QString& text, QString& error) const
{
    error.clear();
    if (_filterNonIntegers) {
        for (const QChar c : text) {
            // isDigit() also accepts digits of other scripts; the limit of 128 keeps it to ASCII.
            // The minus sign is left to the check below.
            if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('-')) {
                error = QStringLiteral("Only integer numbers allowed.");
                return false;
            }
        }
    }
    if (_filterNegativeChar && text.contains(QLatin1Char('-'))) {
        error = QStringLiteral("Only positive numbers allowed.");
        return false;
    }
    return true;
}

// ---- character sets ---------------------------------------------------------------------

CCharSetFormatter::CCharSetFormatter(const QString& allowed, const QString& error, QObject* parent)
    : CFormatter(parent)
    , mAllowed(allowed)
    , mErrorText(error)
{
}

QString CCharSetFormatter::stringForObjectValue(const QVariant& value) const
{
    // Other types aren't converted: an integer 12 shows as empty.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Never fails, even on empty text; the characters are checked only by isPartialStringValid.
bool CCharSetFormatter::getObjectValue(const QString& text, QVariant& value, QString& error) const
{
    value = text;
    error.clear();
    return true;
}

bool CCharSetFormatter::isPartialStringValid(const QString& text, QString& error) const
{
    error.clear();
    for (const QChar c : text) {
        // The comparison is case-sensitive, so a set must list both cases to allow both.
        if (!mAllowed.contains(c)) {
            error = mErrorText;
            return false;
        }
    }
    return true;
}

HexNumFormatter::HexNumFormatter(QObject* parent)
    : CCharSetFormatter(QStringLiteral("abcdefABCDEF0123456789"),
        QStringLiteral("Only hexidecimal characters allowed."), parent)
{
}

AlphaNumFormatter::AlphaNumFormatter(QObject* parent)
    : CCharSetFormatter(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
        QStringLiteral("Only alpha numeric characters allowed."), parent)
{
}
