/*
 * Edits the rows of an INSTEON link list and turns the changed ones into records to send. The
 * setters check their input, store it in the row's "UI" fields and pass through UpdateStatusTo,
 * which sets the status, refreshes the row's appearance and marks it with "LinkJustChanged".
 * SetPersistent sets just its value and that mark. ChangedLinks later collects a record for each
 * marked row, apart from certain deleted ones. All state lives in the rows themselves, so the mark
 * must survive until the records are built.
 */
#include "model/elements/InsteonLinkEditing.h"

#include "foundation/Log.h"
#include "model/elements/InsteonLinks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace InsteonLinkEdits {

namespace {

// A whole number in range, or none: a text that is not one is refused.
std::optional<std::int64_t> ParseInRange(const std::string& text, std::int64_t low, std::int64_t high)
{
    std::size_t begin = text.find_first_not_of(" \t");
    std::size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return std::nullopt;
    const std::string trimmed = text.substr(begin, end - begin + 1);
    std::size_t i = trimmed[0] == '-' || trimmed[0] == '+' ? 1 : 0;
    // A lone sign is refused. The limit of 12 characters keeps the number well inside 64 bits, so
    // stoll cannot throw for overflow.
    if (i == trimmed.size() || trimmed.size() > 12)
        return std::nullopt;
    // The cast matters: isdigit is undefined for negative char values, which non-ASCII text can
    // produce.
    for (std::size_t k = i; k < trimmed.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(trimmed[k])))
            return std::nullopt;
    const std::int64_t value = std::stoll(trimmed);
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

void Redecorate(CInstnLinkRow& link, const SInstnLinkContext& context)
{
    InsteonLinksUtils::_updateStatusAndColorForElem(link, context.targetName, context.showDebug);
}

bool Edited(CInstnLinkRow& link, const SInstnLinkContext& context)
{
    return UpdateStatusTo(link, kInstnLinkStatus_Edited, context);
}

std::int64_t RoundHalfAway(double value)
{
    return static_cast<std::int64_t>(std::round(value));
}

} // namespace

// Returns false and leaves the row alone when it is already new or already deleted and is asked to
// become so again.
bool UpdateStatusTo(CInstnLinkRow& link, int newStatus, const SInstnLinkContext& context)
{
    const std::int64_t status = link.GetInt("Status");
    if (newStatus == kInstnLinkStatus_New && status == kInstnLinkStatus_New) {
        LogError(CCString("InsteonLinksDialogController::_updateSelectedLinkStatusTo unexpected kInstnLinkStatus_New"));
        return false;
    }
    if (newStatus == kInstnLinkStatus_Deleted && status == kInstnLinkStatus_Deleted) {
        LogError(
            CCString("InsteonLinksDialogController::_updateSelectedLinkStatusTo unexpected kInstnLinkStatus_Deleted"));
        return false;
    }
    // Saved before the status is overwritten, because Undelete restores it from here.
    if (newStatus == kInstnLinkStatus_Deleted)
        link.SetInt("Status_beforeDelete", status);
    // An edited new link stays new, but it is still redecorated and marked as changed.
    if (!(newStatus == kInstnLinkStatus_Edited && status == kInstnLinkStatus_New))
        link.SetInt("Status", newStatus);
    // Must follow the status change, since the appearance is worked out from the row.
    Redecorate(link, context);
    link.SetBool("LinkJustChanged", true);
    return true;
}

// Works only after a deletion that saved the earlier status; the saved value is removed, so a
// second call returns false.
bool Undelete(CInstnLinkRow& link, const SInstnLinkContext& context)
{
    if (!link.Has("Status_beforeDelete"))
        return false;
    const int before = static_cast<int>(link.GetInt("Status_beforeDelete"));
    link.SetInt("Status", before);
    link.Remove("Status_beforeDelete");
    Redecorate(link, context);
    link.SetBool("LinkJustChanged", true);
    // A link that returns to status 1 loses the mark again, so LinkChangeRecord passes over it.
    if (before == 1)
        link.Remove("LinkJustChanged");
    return true;
}

bool SetGroupNumStr(CInstnLinkRow& link, const std::string& text, const SInstnLinkContext& context)
{
    // Parsed before anything is written, so refused text leaves the row as it was.
    const std::optional<std::int64_t> group = ParseInRange(text, 0, 255);
    if (!group)
        return false;
    link.SetInt("GroupNumUI", *group);
    return Edited(link, context);
}

// The number picks the field, 1 to 3 giving "Data1UI" to "Data3UI"; the value must fit a byte.
bool SetDataStr(CInstnLinkRow& link, int which, const std::string& text, const SInstnLinkContext& context)
{
    const std::optional<std::int64_t> value = ParseInRange(text, 0, 255);
    if (!value || which < 1 || which > 3)
        return false;
    link.SetInt("Data" + std::to_string(which) + "UI", *value);
    return Edited(link, context);
}

int BrightnessLevel(const CInstnLinkRow& link)
{
    // Scales a byte to percent: 128 gives 50.2, rounded to 50.
    return static_cast<int>(RoundHalfAway(static_cast<double>(link.GetInt("Data1UI")) * 100.0 / 255.0));
}

bool SetBrightnessLevel(CInstnLinkRow& link, std::optional<double> percent, const SInstnLinkContext& context)
{
    // No percentage given means full brightness. The negated test below also refuses a value that
    // is not a number.
    const double level = percent.value_or(100.0);
    if (!(level >= 0.0 && level <= 100.0))
        return false;
    // 50 percent gives 127.5, which is stored as 128 and reads back as 50.
    return SetDataStr(link, 1, std::to_string(RoundHalfAway(level * 255.0 / 100.0)), context);
}

int OnOffIndex(const CInstnLinkRow& link)
{
    // Any level above 0 reads as on, so a dimmed link shows on as well; SetOnOffIndex writes just
    // 0 or 255.
    return link.GetInt("Data1UI") > 0 ? 1 : 0;
}

bool SetOnOffIndex(CInstnLinkRow& link, int index, const SInstnLinkContext& context)
{
    return SetDataStr(link, 1, index != 0 ? "255" : "0", context);
}

int FanSpeedIndex(const CInstnLinkRow& link)
{
    const std::int64_t value = link.GetInt("Data1UI");
    // The bands are 1 to 127, 128 to 254, and 255, for speeds 1, 2 and 3.
    return value > 254 ? 3 : value >= 128 ? 2 : value > 0 ? 1 : 0;
}

bool SetFanSpeedIndex(CInstnLinkRow& link, int index, const SInstnLinkContext& context)
{
    // Gives 1, 128 and 255 for the indexes 1 to 3, the lowest value of each band in FanSpeedIndex;
    // other indexes store 0.
    const int value = index >= 1 && index <= 3 ? index * 127 - 126 : 0;
    return SetDataStr(link, 1, std::to_string(value), context);
}

int RampRateIndex(const CInstnLinkRow& link)
{
    const std::int64_t ramp = link.GetInt("Data2UI");
    // The index runs against the stored value: 31 is index 0, 27 is index 4 and 0 is index 31.
    return ramp > 31 ? 31 : static_cast<int>(31 - ramp);
}

bool SetRampRateIndex(CInstnLinkRow& link, int index, const SInstnLinkContext& context)
{
    if (index < 0)
        return false;
    return SetDataStr(link, 2, std::to_string(index > 31 ? 31 : 31 - index), context);
}

// Accepts the words in upper or lower case, or a text that InstnIntFromText reads as a number
// other than 0.
bool IsPersistent(const CInstnLinkRow& link)
{
    std::string text = link.Get("Persistent");
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "true" || text == "on" || text == "yes" || InstnIntFromText(text) != 0;
}

// Marks the row for sending but leaves its status and appearance unchanged.
void SetPersistent(CInstnLinkRow& link, bool persistent)
{
    link.Set("Persistent", persistent ? "1" : "0");
    link.SetBool("LinkJustChanged", true);
}

std::optional<CXmlDict> LinkChangeRecord(const CInstnLinkRow& link)
{
    if (!link.GetBool("LinkJustChanged"))
        return std::nullopt;
    const std::int64_t runtimeId = link.GetInt("RuntimeID");
    // A deleted link with a runtime ID of 0 or -1 yields no record, even though it is marked as
    // changed.
    if (link.GetInt("Status") == kInstnLinkStatus_Deleted && (runtimeId == 0 || runtimeId == -1))
        return std::nullopt;
    CXmlDict record(CCString("LinkChange"));
    record["Status"].SetLong(static_cast<std::int16_t>(link.GetInt("Status")));
    record["RuntimeID"].SetLong(runtimeId);
    record["RuntimeID_bl"].SetLong(link.GetInt("RuntimeID_bl"));
    record["Type2"].SetLong(static_cast<std::int16_t>(link.GetInt("Type2")));
    record["Persistent"].SetBool(IsPersistent(link));
    const std::string& partner = link.Get("DeviceNameUI");
    // The placeholder for a missing partner is for display, so an empty name is sent in its place.
    record["DeviceNameUI"].SetString(CCString(partner == kInstnNoPartnerName ? "" : partner.c_str()));
    record["AddressValUI"].SetLong(link.GetInt("AddressValUI"));
    record["AddressStrUI"].SetString(CCString(link.Get("AddressStrUI").c_str()));
    record["GroupNumUI"].SetLong(static_cast<std::int16_t>(link.GetInt("GroupNumUI")));
    for (const char* n : { "1", "2", "3" }) {
        // Data the system does not know ("--") keep the bytes stored in the
        // record; only a byte the user set replaces them.
        const std::string edited = std::string("Data") + n + "UI";
        // The parser serves only as a test here: with "--" in "Data1UI" the value comes from
        // "Data1" instead.
        const bool known = ParseInRange(link.Get(edited), -32768, 32767).has_value();
        record[edited.c_str()].SetLong(
            static_cast<std::int16_t>(link.GetInt(known ? edited : std::string("Data") + n)));
    }
    return record;
}

// Keeps the order of the rows and skips null pointers; with nothing changed the result is an empty
// list.
CXmlVector ChangedLinks(const std::vector<const CInstnLinkRow*>& links)
{
    CXmlVector changed(CCString("ChangedLinks"));
    for (const CInstnLinkRow* link : links)
        if (link)
            if (std::optional<CXmlDict> record = LinkChangeRecord(*link))
                changed.Append(CXmlContainer(*record));
    return changed;
}

} // namespace InsteonLinkEdits
