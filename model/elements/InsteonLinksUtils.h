#pragma once

// What the INSTEON link tools share: the decoration of a link row (its status
// texts, colour, which of its fields can be edited and with which editor, the
// display texts of its data) and the group commands and group titles.
//
// A row is the link dictionary of the server's "GetLinksForDevice" reply (or
// of the link editor) with every value as text; the decoration is computed
// again whenever the row's status or data change.

#include "foundation/CCString.h"

#include <cstdint>
#include <map>
#include <string>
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

// One link row: every field as text, and the row's text colour ("TextColor").
class CInstnLinkRow
{
public:
    CInstnLinkRow() = default;
    // Each child of the link dictionary as its value text.
    explicit CInstnLinkRow(const CXmlDict& link);

    bool Has(const std::string& key) const { return mFields.count(key) != 0; }
    // "" when missing.
    const std::string& Get(const std::string& key) const;
    // The leading integer of the text, as the server's texts are read;
    // missing or not a number: 0.
    std::int64_t GetInt(const std::string& key) const;
    bool GetBool(const std::string& key) const { return GetInt(key) != 0; }
    void Set(const std::string& key, const std::string& value) { mFields[key] = value; }
    void SetInt(const std::string& key, std::int64_t value) { mFields[key] = std::to_string(value); }
    void SetBool(const std::string& key, bool value) { mFields[key] = value ? "1" : "0"; }
    void Remove(const std::string& key) { mFields.erase(key); }
    const std::map<std::string, std::string>& Fields() const { return mFields; }

    SInstnRgb TextColor() const { return mTextColor; }
    void SetTextColor(SInstnRgb color) { mTextColor = color; }

    bool operator==(const CInstnLinkRow& other) const
    {
        return mFields == other.mFields && mTextColor == other.mTextColor;
    }

private:
    std::map<std::string, std::string> mFields;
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
