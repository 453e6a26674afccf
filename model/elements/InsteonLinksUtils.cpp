#include "model/elements/InsteonLinksUtils.h"

#include "client/AppCore.h"
#include "client/PrefMgr.h"
#include "foundation/CCError.h"
#include "foundation/Xml.h"
#include "model/elements/InsteonLinks.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

const std::string kEmpty;

// Every key that chooses an editor, so that exactly the chosen ones are on.
const char* const kGroupEditorKeys[] = { "ShowRawGroupEditUI", "ShowPopupGroupEditUI", "ShowStaticGroupEditUI" };
const char* const kDataEditorKeys[] = { "ShowUnknownDataStaticUI", "ShowRawDataEditUI", "ShowBasicLoadEditUI",
    "ShowRelayLoadEditUI", "ShowDimmerLoadEditUI", "ShowSpeedControlEditUI", "ShowHvacEditUI" };

void ShowOnly(CInstnLinkRow& row, const char* const (&keys)[3], const char* on)
{
    for (const char* key : keys)
        row.SetBool(key, std::string(key) == on);
}

template <std::size_t N>
void ShowOnlyData(CInstnLinkRow& row, const char* const (&keys)[N], std::initializer_list<const char*> on)
{
    for (const char* key : keys)
        row.SetBool(key, std::find_if(on.begin(), on.end(), [key](const char* k) { return std::string(k) == key; })
                != on.end());
}

void SetStatic(CInstnLinkRow& row, const char* side, bool isStatic, const std::string& text)
{
    row.SetBool(std::string(side) + "IsStatic", isStatic);
    row.Set(std::string(side) + "StaticStr", text);
}

struct SStatus
{
    SInstnRgb color;
    bool edit = false;
    bool del = false;
    bool undelete = false;
    const char* text = "";
    const char* detail = "";
};

SStatus StatusOf(const CInstnLinkRow& row, std::int64_t status)
{
    static const char kDeletedDetail[]
        = "This link will be deleted from the remote device during the next sync operation.";
    switch (status) {
    case 1:
        return { kInstnLinkBlack, true, true, false, "", "" };
    case kInstnLinkStatus_Edited:
        return { kInstnLinkGreen, true, true, false, "edited - sync needed",
            "Changes to this link will be sent to the remote device during the next sync operation." };
    case kInstnLinkStatus_New:
        return { kInstnLinkGreen, true, true, false, "added - sync needed",
            "This new link will be added to the remote device during the next sync operation." };
    case 4:
        if (!row.Has("Status_beforeDelete"))
            return { kInstnLinkRed, false, false, false, "deleted - sync needed", kDeletedDetail };
        if (row.GetInt("Status_beforeDelete") == kInstnLinkStatus_New)
            return { kInstnLinkRed, false, false, true, "deleted", "This link will be deleted during the next save." };
        return { kInstnLinkRed, false, false, true, "deleted - sync needed", kDeletedDetail };
    case kInstnLinkStatus_InterfaceActive:
    case kInstnLinkStatus_InterfaceInactive:
        return { kInstnLinkGrey, false, false, false, "internal read only link",
            "This read only link was automatically created to provide state change information back to Orvane." };
    default:
        return { kInstnLinkRed, false, false, false, "unknown status",
            "This link has an unknown status. Try Re-Syncing this Device's links." };
    }
}

bool IsInternal(std::int64_t status)
{
    return status == kInstnLinkStatus_InterfaceActive || status == kInstnLinkStatus_InterfaceInactive;
}

// A set point outside 10 to 99 becomes the user's default.
void NormaliseSetpoint(CInstnLinkRow& row, const char* dataKey, const char* prefKey)
{
    const std::int64_t value = row.GetInt(dataKey);
    if (value >= 10 && value <= 99)
        return;
    double preferred = 0;
    try {
        preferred = CAppCore::GetPrefMgr()->GetPrefReal(CCString(prefKey));
    } catch (...) {
        // Without a preference manager the value still leaves its bad range.
    }
    row.SetInt(dataKey, static_cast<std::int64_t>(preferred));
}

std::string PercentOf(std::int64_t byteValue)
{
    const double percent = std::round(static_cast<double>(byteValue) * 100.0 / 255.0);
    return std::to_string(percent > 0 ? static_cast<std::uint64_t>(percent) : 0) + "%";
}

} // namespace

// ---- rows -------------------------------------------------------------------------------------------

CInstnLinkRow::CInstnLinkRow(const CXmlDict& link)
{
    for (const auto& entry : link)
        mFields[entry.second.GetName().GetStdString()] = entry.second.GetValue().GetStdString();
}

const std::string& CInstnLinkRow::Get(const std::string& key) const
{
    const auto found = mFields.find(key);
    return found == mFields.end() ? kEmpty : found->second;
}

std::int64_t CInstnLinkRow::GetInt(const std::string& key) const
{
    return InstnIntFromText(Get(key));
}

std::int64_t InstnIntFromText(const std::string& text)
{
    // Leading blanks, a sign and digits; whatever follows is ignored.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

std::vector<CInstnLinkRow> InstnLinkRowsFromXmlVector(const CXmlVector& links)
{
    std::vector<CInstnLinkRow> rows;
    rows.reserve(links.GetSize());
    for (const CXmlContainer& item : links)
        if (item.IsDict())
            rows.emplace_back(item.GetDict());
    return rows;
}

// ---- decoration -------------------------------------------------------------------------------------

void InsteonLinksUtils::_updateStatusAndColorForArray(
    std::vector<CInstnLinkRow>* elemList, const CCString& targetDeviceName, bool showDebug)
{
    if (!elemList)
        ThrowError(CCString("NullError"), CCString("elemList is NULL"));
    if (!showDebug)
        elemList->erase(std::remove_if(elemList->begin(), elemList->end(),
                            [](const CInstnLinkRow& row) {
                                return row.GetInt("Type2") == kInstnLinkType_None || IsInternal(row.GetInt("Status"));
                            }),
            elemList->end());
    for (CInstnLinkRow& row : *elemList)
        _updateStatusAndColorForElem(row, targetDeviceName, showDebug);
}

void InsteonLinksUtils::_updateStatusAndColorForElem(
    CInstnLinkRow& e, const CCString& targetDeviceName, bool debug)
{
    const std::string& target = targetDeviceName.GetStdString();
    const std::int64_t type = e.GetInt("Type2");
    const std::int64_t status = e.GetInt("Status");
    const std::string partner = e.Get("DeviceNameUI");

    if (type == kInstnLinkType_None) {
        for (const char* n : { "1", "2", "3" })
            e.Set(std::string("Data") + n + "FormattedUI", e.Get(std::string("Data") + n + "UI"));
        ShowOnly(e, kGroupEditorKeys, "ShowStaticGroupEditUI");
        ShowOnlyData(e, kDataEditorKeys, { "ShowUnknownDataStaticUI" });
        e.SetInt("NumOfPopupControlGroups", 0);
        e.SetInt("NumOfPopupRespondActions", 0);
        e.SetTextColor(kInstnLinkGrey);
        for (const char* key : { "PersistentVisible", "EditEnabled", "DeleteEnabled", "UndeleteVisible" })
            e.SetBool(key, false);
        SetStatic(e, "Controller", true, "--");
        SetStatic(e, "Responder", true, "--");
        e.Set("StatusStr", "empty link");
        e.Set("StatusDetailStr", "This is an unused empty link.");
        return;
    }

    const std::int64_t rClass = e.GetInt("ResponderDevClass");
    const std::uint64_t rFlags = static_cast<std::uint64_t>(e.GetInt("ResponderInstnFlagsUI"));
    const std::int64_t rType = e.GetInt("ResponderInstnTypeIdUI");
    const std::int64_t rFormat = e.GetInt("ResponderInstnLinksDbFormat");
    const std::int64_t cFormat = e.GetInt("ControllerInstnLinksDbFormat");
    const std::int64_t rGroups = e.GetInt("ResponderNumRespondGroups");
    const auto rGroups8 = static_cast<std::uint8_t>(rGroups);
    const auto cGroups8 = static_cast<std::uint8_t>(e.GetInt("ControllerNumControlGroups"));
    const bool valid = e.GetInt("DataValid") != 0;
    const bool isNew = status == kInstnLinkStatus_New;
    const bool noPartner = partner.empty() || partner == kInstnNoPartnerName;

    // Sides: a partner whose link database cannot be managed is pinned.
    bool pinned = false;
    bool groupFixed = false;
    bool skipBackLink = false;
    if (type == kInstnLinkType_Controller) {
        SetStatic(e, "Controller", true, target);
        if (IsInternal(status)) {
            SetStatic(e, "Responder", true, "PowerLinc (Orvane)");
            e.SetBool("PersistentVisible", false);
        } else if (rFormat != 0 || noPartner) {
            SetStatic(e, "Responder", false, "--");
            e.SetBool("PersistentVisible", true);
        } else {
            SetStatic(e, "Responder", true, partner);
            e.SetBool("PersistentVisible", false);
            pinned = true;
        }
        groupFixed = skipBackLink = target == kPowerLincInterfaceName;
    } else if (type == kInstnLinkType_Responder) {
        SetStatic(e, "Responder", true, target);
        if (partner == kPowerLincInterfaceName) {
            SetStatic(e, "Controller", true, partner);
            e.SetBool("PersistentVisible", true);
            groupFixed = true;
        } else if (cFormat != 0 || noPartner) {
            SetStatic(e, "Controller", false, "--");
            e.SetBool("PersistentVisible", true);
        } else {
            SetStatic(e, "Controller", true, partner);
            e.SetBool("PersistentVisible", false);
            pinned = true;
        }
    } else {
        e.SetBool("PersistentVisible", true);
    }

    // Data editors.
    const bool loadResponder = rClass == 1 || rClass == 2 || (rClass == 4 && rGroups == 1);
    if (!debug && (isNew || valid) && loadResponder) {
        std::int64_t button = e.GetInt("Data3UI");
        if (button == 0 || button > rGroups8) {
            button = 1;
            e.Set("Data3UI", "1");
        }
        e.SetInt("NumOfPopupRespondActions", rGroups8);
        if (rClass == 2 && (rFormat != 4 || button == 1 || button == 9)) {
            ShowOnlyData(e, kDataEditorKeys, { "ShowBasicLoadEditUI", "ShowDimmerLoadEditUI" });
            e.Set("Data1FormattedUI", PercentOf(e.GetInt("Data1UI")));
            const std::int64_t ramp = e.GetInt("Data2UI");
            int index = 0;
            if (ramp >= 32)
                e.Set("Data2UI", "31");
            else
                index = static_cast<int>(31 - ramp);
            e.Set("Data2FormattedUI", InsteonRampRateStr(index, rFlags, true).GetStdString());
        } else if (rType == 302) {
            ShowOnlyData(e, kDataEditorKeys, { "ShowBasicLoadEditUI", "ShowSpeedControlEditUI" });
            const std::int64_t speed = e.GetInt("Data1UI");
            e.Set("Data1FormattedUI", speed >= 255 ? "HIGH" : speed >= 128 ? "MEDIUM" : speed >= 1 ? "LOW" : "OFF");
            e.Set("Data2UI", "31");
            e.Set("Data2FormattedUI", "--");
        } else {
            ShowOnlyData(e, kDataEditorKeys, { "ShowBasicLoadEditUI", "ShowRelayLoadEditUI" });
            e.Set("Data2UI", "31");
            e.Set("Data1FormattedUI", e.GetInt("Data1UI") > 0 ? "ON" : "OFF");
            e.Set("Data2FormattedUI", "--");
        }
        e.Set("Data3FormattedUI", rGroups8 <= 1 ? "--" : e.Get("Data3UI"));
    } else if (!debug && (isNew || valid) && rClass == 6) {
        ShowOnlyData(e, kDataEditorKeys, { "ShowHvacEditUI" });
        e.SetInt("NumOfPopupRespondActions", 0);
        static const char* const kModes[]
            = { "off mode", "heat mode", "cool mode", "auto mode", "run auto program", "run heat program",
                  "run cool program" };
        std::int64_t mode = e.GetInt("Data1UI");
        if (mode >= 7) {
            mode = 3;
            e.Set("Data1UI", "3");
        }
        // A negative mode has no text of its own; it reads as off.
        e.Set("Data1FormattedUI", kModes[mode < 0 ? 0 : mode]);
        NormaliseSetpoint(e, "Data2UI", "DefaultSetpointCool");
        NormaliseSetpoint(e, "Data3UI", "DefaultSetpointHeat");
        e.Set("Data2FormattedUI", "Cool: " + e.Get("Data2UI") + "\xC2\xB0");
        e.Set("Data3FormattedUI", "Heat: " + e.Get("Data3UI") + "\xC2\xB0");
    } else if (!debug && rFormat == 0) {
        ShowOnlyData(e, kDataEditorKeys, { "ShowUnknownDataStaticUI" });
        e.SetInt("NumOfPopupRespondActions", 0);
        for (const char* key : { "Data1FormattedUI", "Data2FormattedUI", "Data3FormattedUI" })
            e.Set(key, "--");
    } else {
        ShowOnlyData(e, kDataEditorKeys, { "ShowRawDataEditUI" });
        e.SetInt("NumOfPopupRespondActions", 0);
        for (const char* n : { "1", "2", "3" }) {
            const std::string raw = std::string("Data") + n + "UI";
            const std::string shown = std::string("Data") + n + "FormattedUI";
            if (debug || isNew || valid) {
                e.Set(shown, e.Get(raw));
            } else {
                e.Set(raw, "--");
                e.Set(shown, "--");
            }
        }
    }

    // Group editor.
    if (groupFixed || pinned || status == 0 || IsInternal(status)) {
        ShowOnly(e, kGroupEditorKeys, "ShowStaticGroupEditUI");
        e.SetInt("NumOfPopupControlGroups", 0);
    } else if (!debug && cGroups8 >= 1 && cGroups8 <= 31) {
        ShowOnly(e, kGroupEditorKeys, "ShowPopupGroupEditUI");
        e.SetInt("NumOfPopupControlGroups", cGroups8);
    } else {
        ShowOnly(e, kGroupEditorKeys, "ShowRawGroupEditUI");
        e.SetInt("NumOfPopupControlGroups", 0);
    }

    // Status.
    SStatus shown = StatusOf(e, status);

    // Back link: the partner keeps its half of the pair beyond our reach.
    if (pinned && !skipBackLink) {
        if (status == 1) {
            if (debug)
                shown = { kInstnLinkDarkGrey, shown.edit, shown.del, shown.undelete, "unknown back link",
                    "Unreadable remote module for back link. Orvane cannot delete the entire link pair." };
            else if (rFormat != 0)
                shown = { kInstnLinkDarkGrey, shown.edit, shown.del, shown.undelete, "not erasable",
                    "This link cannot be remotely deleted by Orvane. Re-sync the device in Orvane if it is "
                    "manually removed." };
            else
                shown = { kInstnLinkGrey, shown.edit, shown.del, shown.undelete, "not editable",
                    "This link cannot be remotely changed by Orvane. Re-sync the device in Orvane if it is "
                    "manually modified." };
        }
        shown.edit = rFormat != 0;
        if (!debug) {
            shown.del = false;
            shown.undelete = false;
        }
    }

    e.SetTextColor(shown.color);
    e.SetBool("EditEnabled", shown.edit);
    e.SetBool("DeleteEnabled", shown.del);
    e.SetBool("UndeleteVisible", shown.undelete);
    e.Set("StatusStr", shown.text);
    e.Set("StatusDetailStr", shown.detail);
}

// ---- groups -----------------------------------------------------------------------------------------

namespace {

void SendGroupCommand(int action, int groupNum)
{
    CXmlContainer payload(CXmlDict(CCString("Data")));
    CXmlDict& data = payload.GetDict();
    data["GroupAction"].SetLong(action);
    data["GroupNumber"].SetLong(static_cast<std::uint16_t>(groupNum));
    CAppCore::SendCommand("InsteonGroupCommand", payload, false, 10);
}

} // namespace

void InsteonLinksUtils::_sendInsteonGroupOnCommand(int groupNum)
{
    SendGroupCommand(0, groupNum);
}

void InsteonLinksUtils::_sendInsteonGroupOffCommand(int groupNum)
{
    SendGroupCommand(2, groupNum);
}

std::string InsteonLinksUtils::InsteonGroupNumPopupTitle(int groupNum, const CCString& groupName)
{
    std::string title = std::to_string(groupNum);
    if (groupName.IsEmpty())
        return title;
    const std::size_t digits = title.size();
    title += digits == 1 ? "   " : digits == 2 ? " " : "";
    return title + "  - " + groupName.GetStdString();
}
