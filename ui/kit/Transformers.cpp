/*
 * Converts bound values by comparing them with a fixed N or by negating them, and keeps the
 * transformers in one name-keyed registry. The comparisons read their operand through shared
 * helpers, which accept numeric and boolean variants and throw for other types.
 * RegisterNumberTransformers must run before the numbered names can be found, whereas the negation
 * needs no registration.
 */
#include "ui/kit/Transformers.h"

#include "foundation/CCError.h"

#include <QVariantList>

#include <map>

CValueTransformer::~CValueTransformer() = default;

QVariant CValueTransformer::reverseTransformedValue(const QVariant&) const
{
    ThrowError(CCString(kInternalError), CCString("transformer is not reversible."));
}

namespace {

[[noreturn]] void _ThrowNil()
{
    ThrowError(CCString(kInternalError), CCString("nil cannot be transformed."));
}

[[noreturn]] void _ThrowNotResponding(const QVariant& value, const char* selector)
{
    std::string message("value (");
    // typeName() is null for an invalid variant, and appending a null pointer to a std::string is
    // undefined. A QString gives "value (QString) does not respond to longValue()."
    message += value.typeName() ? value.typeName() : "invalid";
    message += ") does not respond to ";
    message += selector;
    message += "().";
    ThrowError(CCString(kInternalError), CCString(message));
}

// Judges by the stored type, not by what QVariant could convert: the string "3" is no number here.
bool _IsNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

std::int64_t _LongValue(const QVariant& value)
{
    std::int64_t number = 0;
    // ReadLongValue answers false for a null value too, so this test comes first to give null its
    // own message.
    if (!value.isValid())
        _ThrowNil();
    if (!ReadLongValue(value, number))
        _ThrowNotResponding(value, "longValue");
    return number;
}

bool _BoolValue(const QVariant& value)
{
    if (!value.isValid())
        _ThrowNil();
    if (!_IsNumber(value))
        _ThrowNotResponding(value, "boolValue");
    return value.toBool();
}

std::map<std::string, std::shared_ptr<const CValueTransformer>>& _Registry()
{
    // Built on first use, so a registration made during static initialisation still finds a live
    // map.
    static std::map<std::string, std::shared_ptr<const CValueTransformer>> registry;
    return registry;
}

class CNegateBooleanTransformer : public CValueTransformer
{
public:
    // Uses QVariant's own conversion instead of _BoolValue, so an invalid value counts as false
    // and gives true rather than throwing. Negation is its own inverse, hence the same body for
    // the reverse.
    QVariant transformedValue(const QVariant& value) const override { return !value.toBool(); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override { return !value.toBool(); }
};

} // namespace

bool ReadLongValue(const QVariant& value, std::int64_t& out)
{
    if (!_IsNumber(value))
        return false;
    // Truncated as longValue truncates a real.
    out = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
        ? static_cast<std::int64_t>(value.toDouble())
        : value.toLongLong();
    return true;
}

QVariant MyNSGreaterThanNTransformer::transformedValue(const QVariant& value) const
{
    // Lists are caught before _LongValue, which would throw for them. With N = 0 this tells
    // whether a list has items: an empty one gives false, two items give true.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return static_cast<std::int64_t>(value.toList().size()) > _compVal;
    return _LongValue(value) > _compVal;
}

QVariant MyNSLessThanNTransformer::transformedValue(const QVariant& value) const
{
    return _LongValue(value) < _compVal;
}

QVariant MyNSIsNTransformer::transformedValue(const QVariant& value) const
{
    // No value is not N.
    if (!value.isValid())
        return false;
    return _LongValue(value) == _compVal;
}

QVariant MyNSIsNTransformer::reverseTransformedValue(const QVariant& value) const
{
    // Only true names a single value: with N = 3 it gives 3, while false could stand for any other
    // number.
    if (!_BoolValue(value))
        ThrowError(CCString(kInternalError), CCString("cannot transform boolean NO value."));
    return QVariant::fromValue<qlonglong>(_compVal);
}

QVariant MyNSIsNotNTransformer::transformedValue(const QVariant& value) const
{
    // Unlike the equality test, a null value throws here, from _LongValue.
    return _LongValue(value) != _compVal;
}

QVariant MyNSIsNotNTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (_BoolValue(value))
        ThrowError(CCString(kInternalError), CCString("YES cannot be reversed."));
    return QVariant::fromValue<qlonglong>(_compVal);
}

void SetValueTransformer(const std::string& name, std::shared_ptr<const CValueTransformer> transformer)
{
    _Registry()[name] = std::move(transformer);
}

std::shared_ptr<const CValueTransformer> GetValueTransformer(const std::string& name)
{
    static const auto negate = std::make_shared<CNegateBooleanTransformer>();
    // Answered ahead of the registry, so a transformer registered under this name is not returned.
    if (name == "NegateBoolean")
        return negate;
    auto it = _Registry().find(name);
    return it == _Registry().end() ? nullptr : it->second;
}

void RegisterNumberTransformers()
{
    // Both ends are included: 101 values of N with four names each make 404 entries, from
    // "GreaterThan0" to "NotEqualTo100". Running it again replaces them, and a holder of an
    // earlier pointer keeps its old object.
    for (std::int64_t n = 0; n <= 100; ++n) {
        const std::string suffix = std::to_string(n);
        SetValueTransformer("GreaterThan" + suffix, std::make_shared<MyNSGreaterThanNTransformer>(n));
        SetValueTransformer("LessThan" + suffix, std::make_shared<MyNSLessThanNTransformer>(n));
        SetValueTransformer("EqualTo" + suffix, std::make_shared<MyNSIsNTransformer>(n));
        SetValueTransformer("NotEqualTo" + suffix, std::make_shared<MyNSIsNotNTransformer>(n));
    }
}
