#pragma once

// Value transformers: what a binding passes a model value through before a
// widget sees it ("NotEqualTo3" enables a control unless a pop-up holds the
// index 3). Registered by name, as the window layouts name them.
//
// A value that cannot be transformed throws CCError "InternalError".

#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>

class CValueTransformer
{
public:
    virtual ~CValueTransformer();
    virtual QVariant transformedValue(const QVariant& value) const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    // Only when reversible; the base throws.
    virtual QVariant reverseTransformedValue(const QVariant& value) const;
};

// The number a comparison transformer reads from a value (the value's
// longValue): false for a null value or one that holds no number.
bool ReadLongValue(const QVariant& value, std::int64_t& out);

// The comparison transformers hold the N they compare with.
class CCompareToNTransformer : public CValueTransformer
{
public:
    explicit CCompareToNTransformer(std::int64_t n)
        : _compVal(n)
    {
    }

protected:
    std::int64_t _compVal;
};

// value > N; a list counts its items.
class MyNSGreaterThanNTransformer : public CCompareToNTransformer
{
public:
    using CCompareToNTransformer::CCompareToNTransformer;
    QVariant transformedValue(const QVariant& value) const override;
};

// value < N.
class MyNSLessThanNTransformer : public CCompareToNTransformer
{
public:
    using CCompareToNTransformer::CCompareToNTransformer;
    QVariant transformedValue(const QVariant& value) const override;
};

// value == N (no value: false); reversible: true gives N, false cannot be reversed.
class MyNSIsNTransformer : public CCompareToNTransformer
{
public:
    using CCompareToNTransformer::CCompareToNTransformer;
    QVariant transformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override;
};

// value != N; reversible: false gives N, true cannot be reversed.
class MyNSIsNotNTransformer : public CCompareToNTransformer
{
public:
    using CCompareToNTransformer::CCompareToNTransformer;
    QVariant transformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override;
};

// Registers (replaces) a transformer under a name; main thread.
void SetValueTransformer(const std::string& name, std::shared_ptr<const CValueTransformer> transformer);
// The transformer of that name, or null. "NegateBoolean" always exists.
std::shared_ptr<const CValueTransformer> GetValueTransformer(const std::string& name);

// "GreaterThanN", "LessThanN", "EqualToN" and "NotEqualToN" for N from 0 to
// 100, in that order for each N; what the application registers at start-up.
void RegisterNumberTransformers();
