/*
 * Translates between the core's XML nodes and the forms the windows and dialogs use. The XML to
 * QVariant functions call each other recursively, so nested dictionaries and vectors come out as
 * nested maps and lists, with stringsOnly handed down unchanged. The field representation
 * functions go both ways, a vector being flattened to text in one direction and split again in the
 * other. The index set functions read and write comma-separated numbers. Nothing is remembered
 * between calls.
 */
#include "ui/kit/ValueConversion.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "platform/StringBridge.h"

#include <QColor>
#include <QStringList>

namespace {

QString _Text(const CXmlContainer& value)
{
    const QString text = ToQString(value.GetValue());
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// NSString's boolValue: leading blanks and signs skipped, then Y, T or a
// non-zero digit (after leading zeros) reads true.
bool _BoolValue(const CCString& text)
{
    const std::string& s = text.GetStdString();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    // One sign at most is skipped: "-1" goes on to the digit 1 and reads true, while "+-1" stops
    // at the second sign and reads false.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (i < s.size() && (s[i] == 'Y' || s[i] == 'y' || s[i] == 'T' || s[i] == 't'))
        return true;
    // For "007" the zeros are passed and 7 decides, giving true; "000" runs out of text and "0.5"
    // stops at the point, so both give false.
    while (i < s.size() && s[i] == '0')
        ++i;
    return i < s.size() && s[i] >= '1' && s[i] <= '9';
}

bool _IsAtom(TXmlValueType type)
{
    return type == kXmlEmpty || type == kXmlString || type == kXmlInteger || type == kXmlReal
        || type == kXmlBool;
}

// A text usable as one list item: not empty, no separator, no leading blank.
bool _IsListItem(const CCString& text)
{
    const std::string& s = text.GetStdString();
    if (s.empty() || s.find_first_of(",;") != std::string::npos)
        return false;
    return s[0] != ' ' && s[0] != '\t' && s[0] != '\n' && s[0] != '\r';
}

// The list's text, or false when the field must be left out.
bool _ListText(const CXmlVector& items, CCString& text)
{
    // On a false return the text may hold the items joined so far, so the caller has to discard
    // it.
    text = CCString();
    bool first = true;
    for (const CXmlContainer& item : items) {
        if (!_IsAtom(item.GetType()))
            return false;
        if (item.GetType() == kXmlString && !_IsListItem(item.GetValue())) {
            LogErrorF("illegal string for list ID (ignoring): %s", item.GetValue().GetCString());
            return false;
        }
        // The separator goes before an item, except the first, so integers 4, 5 and 6 give "4, 5,
        // 6" and an empty vector gives the empty text.
        if (!first)
            text += CCString(", ");
        text += item.GetValue();
        first = false;
    }
    return true;
}

} // namespace

QVariant CreateCocoaObjectFromXml(const CXmlContainer& value, bool stringsOnly)
{
    switch (value.GetType()) {
    case kXmlDict:
        return CreateNSDictionaryFromXmlDict(value.GetDict(), stringsOnly);
    case kXmlVector:
        return CreateNSArrayFromXmlVector(value.GetVector(), stringsOnly);
    case kXmlBool:
        return stringsOnly ? QVariant(_Text(value)) : QVariant(value.GetBool());
    case kXmlInteger:
        return stringsOnly ? QVariant(_Text(value)) : QVariant::fromValue<qlonglong>(value.GetLong());
    case kXmlReal:
        return stringsOnly ? QVariant(_Text(value)) : QVariant(value.GetDouble());
    case kXmlEmpty:
    case kXmlString: {
        if (stringsOnly)
            return _Text(value);
        // The order of the tests decides: a text becomes the first kind it passes for. The integer
        // test stands before the real one so that a text passing both stays a qlonglong.
        const CCString& text = value.GetValue();
        if (text.IsBool())
            return text.ToBool();
        if (text.IsRgbColor()) {
            // Red sits in the lowest byte, green in the next and blue in the third, each scaled to
            // 0..1: a packed 0x0000FF gives red 1.0 with green and blue 0.
            const std::uint32_t packed = text.ToRgbColor();
            return QColor::fromRgbF(float((packed & 0xFF) / 255.0), float(((packed >> 8) & 0xFF) / 255.0),
                float(((packed >> 16) & 0xFF) / 255.0));
        }
        if (text.IsLong())
            return QVariant::fromValue<qlonglong>(text.ToLong());
        if (text.IsDouble())
            return text.ToDouble();
        return _Text(value);
    }
    default:
        return QVariant();
    }
}

QVariantMap CreateNSDictionaryFromXmlDict(const CXmlDict& dict, bool stringsOnly)
{
    QVariantMap out;
    for (const auto& [key, child] : dict) {
        QVariant value = CreateCocoaObjectFromXml(child, stringsOnly);
        if (value.isValid())
            out.insert(ToQString(key), value);
    }
    return out;
}

QVariantList CreateNSArrayFromXmlVector(const CXmlVector& vector, bool stringsOnly)
{
    QVariantList out;
    out.reserve(20);
    for (const CXmlContainer& item : vector) {
        QVariant value = CreateCocoaObjectFromXml(item, stringsOnly);
        // A dropped item leaves no gap, so the items after it move down and positions can differ
        // from those in the vector.
        if (value.isValid())
            out.append(value);
    }
    return out;
}

void CreateXmlDictFromKvxFieldReps(
    CXmlDict& out, const std::vector<KVXFieldRepresentation>& reps, bool skipOtherTypes)
{
    out = CXmlDict(CCString("UiValuesDict"));
    for (const KVXFieldRepresentation& rep : reps) {
        switch (rep.valueType) {
        case kKvxBool:
            out[rep.fieldId].SetBool(_BoolValue(rep.value));
            break;
        case kKvxText:
            out[rep.fieldId].SetString(rep.value);
            break;
        case kKvxInteger:
            out[rep.fieldId].SetLong(rep.value.ToLong());
            break;
        case kKvxReal:
            // Full double precision: a single-precision read would turn 0.1
            // into 0.100000001490116.
            out[rep.fieldId].SetDouble(rep.value.ToDouble(), -1);
            break;
        case kKvxList: {
            CXmlVector items(rep.fieldId);
            rep.value.SplitList(items, true);
            // The other cases overwrite an earlier child of the same field through operator[]. Add
            // is given no key to overwrite by, so that child is removed first.
            out.Remove(rep.fieldId);
            out.Add(items);
            break;
        }
        default:
            // This takes in kKvxNoValue too: a representation that only carries an error is
            // written with its value text unless skipOtherTypes is set.
            if (!skipOtherTypes)
                out[rep.fieldId].SetString(rep.value);
            break;
        }
    }
}

std::map<CCString, KVXFieldRepresentation> CreateKvxFieldRepsFromXmlDicts(
    const CXmlDict* values, const CXmlDict* errors)
{
    std::map<CCString, KVXFieldRepresentation> reps;
    // An exception ends the reading but not the call: it is logged, and the representations
    // gathered until then are returned.
    try {
        if (values) {
            for (const auto& [key, child] : *values) {
                KVXFieldRepresentation rep;
                rep.fieldId = key;
                switch (child.GetType()) {
                case kXmlEmpty:
                case kXmlString:
                    rep.valueType = kKvxText;
                    break;
                case kXmlInteger:
                    rep.valueType = kKvxInteger;
                    break;
                case kXmlReal:
                    rep.valueType = kKvxReal;
                    break;
                case kXmlBool:
                    rep.valueType = kKvxBool;
                    break;
                case kXmlVector:
                    rep.valueType = kKvxList;
                    break;
                default:
                    continue;
                }
                if (rep.valueType == kKvxList) {
                    if (!_ListText(child.GetVector(), rep.value))
                        continue;
                } else {
                    rep.value = child.GetValue();
                }
                reps[key] = rep;
            }
        }
        if (errors) {
            for (const auto& [key, child] : *errors) {
                // An error joins the representation its field got from the values; otherwise a new
                // one is made, which keeps the type kKvxNoValue and an empty value.
                auto it = reps.find(key);
                if (it == reps.end()) {
                    KVXFieldRepresentation rep;
                    rep.fieldId = key;
                    it = reps.emplace(key, rep).first;
                }
                it->second.error = child.GetValue();
            }
        }
    } catch (...) {
        LogCurrentException(CCString("CreateKvxFieldRepsFromXmlDicts"));
    }
    return reps;
}

QString StringRepresentation(const TIndexSet& indexes)
{
    QStringList parts;
    // A std::set iterates in ascending order, so 7, 1 and 2 inserted in that order still give
    // "1,2,7".
    for (std::size_t index : indexes)
        parts << QString::number(index);
    return parts.join(QLatin1Char(','));
}

TIndexSet IndexSetWithStringRepresentation(const QString& text)
{
    TIndexSet indexes;
    AddIndexesFromStringRepresentation(indexes, text);
    return indexes;
}

void AddIndexesFromStringRepresentation(TIndexSet& indexes, const QString& text)
{
    if (text.isEmpty())
        return;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        // Pieces that are no number, or negative, are skipped without a report: " 3,x,-1,3" adds
        // just 3. The sign test also keeps a negative number from turning into a huge std::size_t
        // in the cast.
        const qlonglong index = piece.trimmed().toLongLong(&ok);
        if (ok && index >= 0)
            indexes.insert(static_cast<std::size_t>(index));
    }
}

void RemoveIndexesFromStringRepresentation(TIndexSet& indexes, const QString& text)
{
    for (std::size_t index : IndexSetWithStringRepresentation(text))
        indexes.erase(index);
}
