#pragma once

// Formatters of text fields, as validators: each refuses a keystroke that
// would put a character it does not allow into its field (with the system
// beep and an error text, told through refused()), and turns the field's
// text into the bound value and back. Bindings (ui/kit/Bindings.h) use them
// for both directions; a field gets one with QLineEdit::setValidator.
//
// validate() answers Acceptable or Invalid, never Intermediate, so a field
// always finishes editing; whether the text parses is decided when the
// value is committed (ObjectValueForString).

#include <QString>
#include <QValidator>
#include <QVariant>

#include <optional>

class CFormatter : public QValidator
{
    Q_OBJECT
public:
    explicit CFormatter(QObject* parent = nullptr);

    // The text the field shows for a value.
    virtual QString stringForObjectValue(const QVariant& value) const = 0;
    // The value of a finished text; false and the error text when it does not parse.
    virtual bool getObjectValue(const QString& text, QVariant& value, QString& error) const = 0;
    // The check of a proposed text; the error text when refused.
    virtual bool isPartialStringValid(const QString& text, QString& error) const = 0;

    // The error of the last refused keystroke or value; empty after a good one.
    const QString& errorDescription() const { return mError; }
    // What the field takes, said to a user whose value was refused ("Enter a
    // whole number from 0 to 1440."); empty when there is nothing to say.
    virtual QString acceptedValuesDescription() const { return QString(); }

    State validate(QString& input, int& pos) const override;

    // Records the error of a value that did not parse and tells it.
    void ReportError(const QString& error) const;

signals:
    void refused(const QString& error) const;

private:
    mutable QString mError;
};

// The number formatter of every numeric field: optionally integers only and
// positive only, a fixed number of fraction digits (2 unless told), and an
// optional range. Texts use '.' and no grouping.
class NumFormatter : public CFormatter
{
    Q_OBJECT
public:
    explicit NumFormatter(QObject* parent = nullptr);

    void setForceIntegersOnly();
    void setForcePositiveOnly();
    void setMaxFractDigits(int digits);
    void setMinimum(double minimum) { mMinimum = minimum; }
    void setMaximum(double maximum) { mMaximum = maximum; }

    QString stringForObjectValue(const QVariant& value) const override;
    // Integers only: a qlonglong; otherwise a double.
    bool getObjectValue(const QString& text, QVariant& value, QString& error) const override;
    bool isPartialStringValid(const QString& text, QString& error) const override;
    QString acceptedValuesDescription() const override;

private:
    bool _filterNonIntegers = false;
    bool _filterNegativeChar = false;
    int _maxFractDigits = 2;
    std::optional<double> mMinimum;
    std::optional<double> mMaximum;
};

// Text of a fixed set of characters; the value is the text itself, and a
// value that is no text shows as empty.
class CCharSetFormatter : public CFormatter
{
    Q_OBJECT
public:
    CCharSetFormatter(const QString& allowed, const QString& error, QObject* parent);

    QString stringForObjectValue(const QVariant& value) const override;
    bool getObjectValue(const QString& text, QVariant& value, QString& error) const override;
    bool isPartialStringValid(const QString& text, QString& error) const override;

private:
    QString mAllowed;
    QString mErrorText;
};

// Hexadecimal digits of either case; nothing else is checked.
class HexNumFormatter : public CCharSetFormatter
{
    Q_OBJECT
public:
    explicit HexNumFormatter(QObject* parent = nullptr);
};

// Letters, digits and underscores (variable names).
class AlphaNumFormatter : public CCharSetFormatter
{
    Q_OBJECT
public:
    explicit AlphaNumFormatter(QObject* parent = nullptr);
};
