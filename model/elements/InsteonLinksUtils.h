#pragma once

// What the INSTEON link tools share: the decoration of a link row (its status
// texts, colour, which of its fields can be edited and with which editor, the
// display texts of its data) and the group commands and group titles.
//
// A row is the link dictionary of the server's "GetLinksForDevice" reply (or
// of the link editor) with every value as text; the decoration is computed
// again whenever the row's status or data change, and kept in the row, so
// that showing and sorting rows computes nothing.

#include "foundation/CCString.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CXmlDict;
class CXmlVector;

struct SInstnRgb
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const SInstnRgb& other) const { return r == other.r && g == other.g && b == other.b; }
    bool operator!=(const SInstnRgb& other) const { return !(*this == other); }
};

// The row colours.
inline constexpr SInstnRgb kInstnLinkBlack { 0, 0, 0 };
inline constexpr SInstnRgb kInstnLinkGreen { 0, 128, 0 };
inline constexpr SInstnRgb kInstnLinkRed { 216, 0, 18 };
inline constexpr SInstnRgb kInstnLinkDarkGrey { 79, 79, 79 };
inline constexpr SInstnRgb kInstnLinkGrey { 127, 127, 127 };

// The partner name of a link whose partner is not chosen yet.
inline constexpr char kInstnNoPartnerName[] = "- select device below -";

// The name of a row field, looked up once: code that reads or writes a
// field of many rows keeps one of these instead of the name's text.
class CInstnLinkKey
{
public:
    explicit CInstnLinkKey(std::string_view name);
    const std::string& Name() const;
    std::size_t Index() const { return mIndex; }

    // The index of a name that some row or key has used, or -1.
    static std::ptrdiff_t Find(std::string_view name);
    // The index of the name, made known on first use.
    static std::size_t Intern(std::string_view name);

private:
    std::size_t mIndex;
};

// One link row: every field as text, and the row's text colour ("TextColor").
// A field is found by its name's index: reading or writing one through a
// CInstnLinkKey takes no look-up of its name.
class CInstnLinkRow
{
public:
    CInstnLinkRow() = default;
    // Each child of the link dictionary as its value text.
    explicit CInstnLinkRow(const CXmlDict& link);

    bool Has(const std::string& key) const;
    bool Has(const CInstnLinkKey& key) const { return _Slot(key.Index()) != nullptr; }
    // "" when missing.
    const std::string& Get(const std::string& key) const;
    const std::string& Get(const CInstnLinkKey& key) const;
    // The leading integer of the text, as the server's texts are read;
    // missing or not a number: 0.
    std::int64_t GetInt(const std::string& key) const;
    std::int64_t GetInt(const CInstnLinkKey& key) const;
    bool GetBool(const std::string& key) const { return GetInt(key) != 0; }
    bool GetBool(const CInstnLinkKey& key) const { return GetInt(key) != 0; }
    void Set(const std::string& key, const std::string& value) { _Put(CInstnLinkKey::Intern(key), value); }
    void Set(const CInstnLinkKey& key, const std::string& value) { _Put(key.Index(), value); }
    void SetInt(const std::string& key, std::int64_t value) { Set(key, std::to_string(value)); }
    void SetInt(const CInstnLinkKey& key, std::int64_t value) { Set(key, std::to_string(value)); }
    void SetBool(const std::string& key, bool value) { Set(key, value ? kTrue : kFalse); }
    void SetBool(const CInstnLinkKey& key, bool value) { Set(key, value ? kTrue : kFalse); }
    void Remove(const std::string& key);
    void Remove(const CInstnLinkKey& key);
    // Every field by name.
    std::map<std::string, std::string> Fields() const;

    SInstnRgb TextColor() const { return mTextColor; }
    void SetTextColor(SInstnRgb color) { mTextColor = color; }

    bool operator==(const CInstnLinkRow& other) const;

private:
    friend std::vector<CInstnLinkRow> InstnLinkRowsFromXmlVector(const CXmlVector& links);

    static const std::string kTrue;
    static const std::string kFalse;

    const std::string* _Slot(std::size_t index) const
    {
        return index < mSlots.size() && mSlots[index] ? &mValues[mSlots[index] - 1] : nullptr;
    }
    void _Put(std::size_t index, const std::string& value);
    void _Drop(std::size_t index);

    // A name's index gives the place of its value in mValues, plus 1 (0: no
    // such field): a row keeps only its own values, one after the other.
    std::vector<std::uint32_t> mSlots;
    std::vector<std::string> mValues;
    SInstnRgb mTextColor;
};

// The rows of a vector of link dictionaries (a reply's "ResponderList", say).
std::vector<CInstnLinkRow> InstnLinkRowsFromXmlVector(const CXmlVector& links);

// The leading integer of a text, as the rows read their fields.
std::int64_t InstnIntFromText(const std::string& text);

class InsteonLinksUtils
{
public:
    InsteonLinksUtils() = delete;

    // Decorates every row. Without debug, empty records (type 0) and the
    // interface's internal links (status 100 and 101) are removed first,
    // keeping the order. Null: "NullError" "elemList is NULL".
    static void _updateStatusAndColorForArray(
        std::vector<CInstnLinkRow>* elemList, const CCString& targetDeviceName, bool showDebug);
    // Decorates one row; may normalise its "Data1UI" to "Data3UI".
    static void _updateStatusAndColorForElem(CInstnLinkRow& elem, const CCString& targetDeviceName, bool showDebug);

    // "InsteonGroupCommand" without waiting: "GroupAction" 0 (on) or 2 (off)
    // and the group's low 16 bits. Callers check that the group is above 0.
    static void _sendInsteonGroupOnCommand(int groupNum);
    static void _sendInsteonGroupOffCommand(int groupNum);

    // The title of a group's item of a group-number pop-up: the number, and
    // after a name the number padded to three places, "  - " and the name.
    static std::string InsteonGroupNumPopupTitle(int groupNum, const CCString& groupName);
    // The group pop-up offers groups 1 to this.
    static constexpr int kGroupNumPopupCount = 250;
};
