#pragma once

// Conversions between the core's typed XML values and the values the
// windows hold. Window values are QVariants: QVariantMap, QVariantList,
// QString, bool, qlonglong, double and QColor; an invalid QVariant is "no
// value". (QVariant collections copy on write, so a plain copy is already a
// deep, independent copy.)
//
// Also: the field representations of plugin configuration dialogs, and the
// text form of index sets ("1,2,7").

#include "foundation/Xml.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstddef>
#include <map>
#include <set>
#include <vector>

// ---- typed XML to window values ----------------------------------------------------------

// A dictionary, a vector, or an atom: with stringsOnly its text; otherwise a
// bool, integer or real node gives its number, and an empty or string node
// is read as a bool word, a colour (three hexadecimal fields), an integer, a
// real, else text. Any other type gives no value.
QVariant CreateCocoaObjectFromXml(const CXmlContainer& value, bool stringsOnly);
// Children that give no value are left out.
QVariantMap CreateNSDictionaryFromXmlDict(const CXmlDict& dict, bool stringsOnly);
QVariantList CreateNSArrayFromXmlVector(const CXmlVector& vector, bool stringsOnly);

// ---- field representations of plugin configuration dialogs --------------------------------

enum EKvxValueType : int {
    kKvxNoValue = -1, // a field that only carries an error
    kKvxBool = 0,
    kKvxText = 1,
    kKvxInteger = 2,
    kKvxReal = 3,
    kKvxList = 4, // items separated by ", "
};

struct KVXFieldRepresentation
{
    CCString fieldId;
    CCString value;
    CCString error; // none when empty
    int valueType = kKvxNoValue;
};

// The output becomes an empty dictionary "UiValuesDict" with one child per
// representation (a later one of the same field replaces the earlier);
// values of another type are written as strings unless skipOtherTypes.
// Reals are doubles.
void CreateXmlDictFromKvxFieldReps(
    CXmlDict& out, const std::vector<KVXFieldRepresentation>& reps, bool skipOtherTypes);
// Field identifier -> representation, from the values (either may be null)
// and then the errors. A list whose items are not all plain atoms, or hold a
// string that is not a usable list item, is left out (and logged).
std::map<CCString, KVXFieldRepresentation> CreateKvxFieldRepsFromXmlDicts(
    const CXmlDict* values, const CXmlDict* errors);

// ---- index sets --------------------------------------------------------------------------

using TIndexSet = std::set<std::size_t>;
// "1,2,7"; the empty set gives the empty text.
QString StringRepresentation(const TIndexSet& indexes);
// Each piece between commas read as a decimal number; the empty text gives
// the empty set.
TIndexSet IndexSetWithStringRepresentation(const QString& text);
void AddIndexesFromStringRepresentation(TIndexSet& indexes, const QString& text);
void RemoveIndexesFromStringRepresentation(TIndexSet& indexes, const QString& text);
