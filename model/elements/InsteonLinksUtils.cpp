/*
 * Turns link dictionaries into rows of text fields and works out how the link editor shows each
 * row. Field names are given indices in one registry shared by the whole program, so a row stores
 * values by index and fixed keys need no name look-up. InstnLinkRowsFromXmlVector builds the rows;
 * _updateStatusAndColorForArray then drops the hidden ones and decorates the rest one by one.
 * Decoration reads the display fields of the link dictionary, so these must be in the row first,
 * and it also rewrites data fields that are out of range. Two group commands and the title of a
 * group pop-up complete the code.
 */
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
#include <deque>
#include <mutex>

namespace {

// Get returns a reference to this for a field that is not there, so it has to outlive every row.
const std::string kEmpty;

// The fields the decoration reads and writes.
const CInstnLinkKey kKeyControllerInstnLinksDbFormat("ControllerInstnLinksDbFormat");
// The names are looked up once, when the keys are built at program start. After that the
// decoration reaches fields by index, without locking the registry.
const CInstnLinkKey kKeyControllerIsStatic("ControllerIsStatic");
const CInstnLinkKey kKeyControllerNumControlGroups("ControllerNumControlGroups");
const CInstnLinkKey kKeyControllerStaticStr("ControllerStaticStr");
const CInstnLinkKey kKeyData1FormattedUI("Data1FormattedUI");
const CInstnLinkKey kKeyData1UI("Data1UI");
const CInstnLinkKey kKeyData2FormattedUI("Data2FormattedUI");
const CInstnLinkKey kKeyData2UI("Data2UI");
const CInstnLinkKey kKeyData3FormattedUI("Data3FormattedUI");
const CInstnLinkKey kKeyData3UI("Data3UI");
const CInstnLinkKey kKeyDataValid("DataValid");
const CInstnLinkKey kKeyDeleteEnabled("DeleteEnabled");
const CInstnLinkKey kKeyDeviceNameUI("DeviceNameUI");
const CInstnLinkKey kKeyEditEnabled("EditEnabled");
const CInstnLinkKey kKeyNumOfPopupControlGroups("NumOfPopupControlGroups");
const CInstnLinkKey kKeyNumOfPopupRespondActions("NumOfPopupRespondActions");
const CInstnLinkKey kKeyPersistentVisible("PersistentVisible");
const CInstnLinkKey kKeyResponderDevClass("ResponderDevClass");
const CInstnLinkKey kKeyResponderInstnFlagsUI("ResponderInstnFlagsUI");
const CInstnLinkKey kKeyResponderInstnLinksDbFormat("ResponderInstnLinksDbFormat");
const CInstnLinkKey kKeyResponderInstnTypeIdUI("ResponderInstnTypeIdUI");
const CInstnLinkKey kKeyResponderIsStatic("ResponderIsStatic");
const CInstnLinkKey kKeyResponderNumRespondGroups("ResponderNumRespondGroups");
const CInstnLinkKey kKeyResponderStaticStr("ResponderStaticStr");
const CInstnLinkKey kKeyShowBasicLoadEditUI("ShowBasicLoadEditUI");
const CInstnLinkKey kKeyShowDimmerLoadEditUI("ShowDimmerLoadEditUI");
const CInstnLinkKey kKeyShowHvacEditUI("ShowHvacEditUI");
const CInstnLinkKey kKeyShowPopupGroupEditUI("ShowPopupGroupEditUI");
const CInstnLinkKey kKeyShowRawDataEditUI("ShowRawDataEditUI");
const CInstnLinkKey kKeyShowRawGroupEditUI("ShowRawGroupEditUI");
const CInstnLinkKey kKeyShowRelayLoadEditUI("ShowRelayLoadEditUI");
const CInstnLinkKey kKeyShowSpeedControlEditUI("ShowSpeedControlEditUI");
const CInstnLinkKey kKeyShowStaticGroupEditUI("ShowStaticGroupEditUI");
const CInstnLinkKey kKeyShowUnknownDataStaticUI("ShowUnknownDataStaticUI");
const CInstnLinkKey kKeyStatus("Status");
const CInstnLinkKey kKeyStatusDetailStr("StatusDetailStr");
const CInstnLinkKey kKeyStatusStr("StatusStr");
const CInstnLinkKey kKeyStatus_beforeDelete("Status_beforeDelete");
const CInstnLinkKey kKeyType2("Type2");
const CInstnLinkKey kKeyUndeleteVisible("UndeleteVisible");
// Fields by data byte, 0 to 2, for loops. They copy keys from above and must stay below them,
// since objects in one source file are initialised in order.
const CInstnLinkKey kDataUI[3] = { kKeyData1UI, kKeyData2UI, kKeyData3UI };
const CInstnLinkKey kDataFormattedUI[3] = { kKeyData1FormattedUI, kKeyData2FormattedUI, kKeyData3FormattedUI };
// How many fields the decoration adds at most: the ten editor switches, the
// two sides' static texts, the data texts, the pop-up sizes, the four
// button states and the status texts.
constexpr std::size_t kDecorationFieldCount = 10 + 4 + 3 + 2 + 4 + 2;

// Every key that chooses an editor, so that exactly the chosen ones are on.
const CInstnLinkKey kGroupEditorKeys[] = { kKeyShowRawGroupEditUI, kKeyShowPopupGroupEditUI, kKeyShowStaticGroupEditUI };
// A new data editor's switch has to be added here; otherwise ShowOnlyData would leave it as the
// last decoration set it.
const CInstnLinkKey kDataEditorKeys[] = { kKeyShowUnknownDataStaticUI, kKeyShowRawDataEditUI, kKeyShowBasicLoadEditUI,
    kKeyShowRelayLoadEditUI, kKeyShowDimmerLoadEditUI, kKeyShowSpeedControlEditUI, kKeyShowHvacEditUI };

// Writes all three group switches, not just the chosen one, so an earlier choice is cleared when a
// row is decorated again.
void ShowOnly(CInstnLinkRow& row, const CInstnLinkKey& on)
{
    for (const CInstnLinkKey& key : kGroupEditorKeys)
        row.SetBool(key, key.Index() == on.Index());
}

// Takes a list because data editors can be shown together, such as the basic part with the dimmer,
// relay or speed part. Switches not in the list are turned off.
void ShowOnlyData(CInstnLinkRow& row, std::initializer_list<CInstnLinkKey> on)
{
    for (const CInstnLinkKey& key : kDataEditorKeys)
        row.SetBool(key,
            std::find_if(on.begin(), on.end(), [&key](const CInstnLinkKey& k) { return k.Index() == key.Index(); })
                != on.end());
}

// The text is stored even when the side is not static; callers then pass "--".
void SetStatic(CInstnLinkRow& row, bool controller, bool isStatic, const std::string& text)
{
    row.SetBool(controller ? kKeyControllerIsStatic : kKeyResponderIsStatic, isStatic);
    row.Set(controller ? kKeyControllerStaticStr : kKeyResponderStaticStr, text);
}

// What the status alone decides about a row. The back-link step in _updateStatusAndColorForElem
// may change it before it is written to the fields.
struct SStatus
{
    SInstnRgb color;
    bool edit = false;
    bool del = false;
    bool undelete = false;
    const char* text = "";
    const char* detail = "";
};

// Maps a status to its colour, buttons and texts. The row is needed only for a deleted link, whose
// earlier status decides the text and whether undelete is offered.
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
        // Without the earlier status there is nothing to go back to, so undelete is not offered.
        if (!row.Has(kKeyStatus_beforeDelete))
            return { kInstnLinkRed, false, false, false, "deleted - sync needed", kDeletedDetail };
        // A link that was new when deleted does not exist on the device yet, so the text speaks of
        // the next save and not of a sync.
        if (row.GetInt(kKeyStatus_beforeDelete) == kInstnLinkStatus_New)
            return { kInstnLinkRed, false, false, true, "deleted", "This link will be deleted during the next save." };
        return { kInstnLinkRed, false, false, true, "deleted - sync needed", kDeletedDetail };
    case kInstnLinkStatus_InterfaceActive:
    case kInstnLinkStatus_InterfaceInactive:
        return { kInstnLinkGrey, false, false, false, "internal read only link",
            "This read only link was automatically created to provide state change information back to Orvane." };
    // A missing or unreadable status reads as 0 and ends here too, with all buttons off.
    default:
        return { kInstnLinkRed, false, false, false, "unknown status",
            "This link has an unknown status. Try Re-Syncing this Device's links." };
    }
}

// True for 100 and 101, the interface's own links. They are hidden outside debug, and their group
// cannot be changed.
bool IsInternal(std::int64_t status)
{
    return status == kInstnLinkStatus_InterfaceActive || status == kInstnLinkStatus_InterfaceInactive;
}

// A set point outside 10 to 99 becomes the user's default.
void NormaliseSetpoint(CInstnLinkRow& row, const CInstnLinkKey& dataKey, const char* prefKey)
{
    // Both ends count as valid: 10 and 99 are kept, 9 and 100 are replaced.
    const std::int64_t value = row.GetInt(dataKey);
    if (value >= 10 && value <= 99)
        return;
    double preferred = 0;
    try {
        preferred = CAppCore::GetPrefMgr()->GetPrefReal(CCString(prefKey));
    } catch (...) {
        // Without a preference manager the value still leaves its bad range.
    }
    // The fraction is cut off: a preference of 77.5 is stored as 77.
    row.SetInt(dataKey, static_cast<std::int64_t>(preferred));
}

// Rounds to the nearest percent: 128 gives 50.2 and so "50%", 255 gives "100%". A negative value
// gives "0%", tested before the cast because it would not fit an unsigned number.
std::string PercentOf(std::int64_t byteValue)
{
    const double percent = std::round(static_cast<double>(byteValue) * 100.0 / 255.0);
    return std::to_string(percent > 0 ? static_cast<std::uint64_t>(percent) : 0) + "%";
}

} // namespace

// ---- rows -------------------------------------------------------------------------------------------

namespace {

// Every field name a row or key has used, by index. Names are only added, so
// an index stays valid for the program's life.
struct SKeyRegistry
{
    // Guards both members below; each method that uses the registry holds it while reading or
    // adding.
    std::mutex lock;
    // The transparent comparison lets a string_view be looked up without building a string first.
    std::map<std::string, std::size_t, std::less<>> indices;
    // A deque keeps its elements in place when it grows at the end. Name() relies on this: its
    // reference is used after the lock is released, and a vector could have moved the text by
    // then.
    std::deque<std::string> names;

    static SKeyRegistry& Get()
    {
        // Built on first use, so keys that are global objects in any source file can be made
        // before this one's globals are ready.
        static SKeyRegistry registry;
        return registry;
    }
};

} // namespace

// Making a key registers its name, even if no row ever has such a field.
CInstnLinkKey::CInstnLinkKey(std::string_view name)
    : mIndex(Intern(name))
{
}

const std::string& CInstnLinkKey::Name() const
{
    SKeyRegistry& registry = SKeyRegistry::Get();
    const std::lock_guard<std::mutex> hold(registry.lock);
    return registry.names[mIndex];
}

// Looks up without adding, so asking a row for an unknown name does not make the registry grow. -1
// means that no row or key has used the name.
std::ptrdiff_t CInstnLinkKey::Find(std::string_view name)
{
    SKeyRegistry& registry = SKeyRegistry::Get();
    const std::lock_guard<std::mutex> hold(registry.lock);
    const auto found = registry.indices.find(name);
    return found == registry.indices.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

// Search and insertion happen under one lock, so two threads cannot give the same name two
// indices. The new index is the name's position in the deque: the first name gets 0.
std::size_t CInstnLinkKey::Intern(std::string_view name)
{
    SKeyRegistry& registry = SKeyRegistry::Get();
    const std::lock_guard<std::mutex> hold(registry.lock);
    const auto found = registry.indices.find(name);
    if (found != registry.indices.end())
        return found->second;
    registry.names.emplace_back(name);
    return registry.indices.emplace(registry.names.back(), registry.names.size() - 1).first->second;
}

const std::string CInstnLinkRow::kTrue = "1";
const std::string CInstnLinkRow::kFalse = "0";

// Each value is kept as text. The registry is locked once per field here, which
// InstnLinkRowsFromXmlVector mostly avoids for a list of links.
CInstnLinkRow::CInstnLinkRow(const CXmlDict& link)
{
    for (const auto& entry : link)
        _Put(CInstnLinkKey::Intern(entry.second.GetName().GetStdString()), entry.second.GetValue().GetStdString());
}

// A slot holds the value's place plus one, and 0 means that the field is not there. Storing index
// 7 in an empty row grows the slots to 8, adds the first value and sets slot 7 to 1, which is read
// back as value 0.
void CInstnLinkRow::_Put(std::size_t index, const std::string& value)
{
    if (index >= mSlots.size())
        mSlots.resize(index + 1);
    if (mSlots[index]) {
        mValues[mSlots[index] - 1] = value;
        return;
    }
    mValues.push_back(value);
    mSlots[index] = static_cast<std::uint32_t>(mValues.size());
}

void CInstnLinkRow::_Drop(std::size_t index)
{
    // The value's place stays taken until the row is copied or destroyed.
    if (index < mSlots.size() && mSlots[index]) {
        // Erasing the value instead would shift the later ones and break the places held by other
        // slots. If the field is set again, it gets a new place at the end.
        mValues[mSlots[index] - 1].clear();
        mSlots[index] = 0;
    }
}

bool CInstnLinkRow::Has(const std::string& key) const
{
    const std::ptrdiff_t index = CInstnLinkKey::Find(key);
    return index >= 0 && _Slot(static_cast<std::size_t>(index));
}

// The reference holds until the row is next changed, since adding a field can move the stored
// texts. An absent field and an empty one look the same here; Has tells them apart.
const std::string& CInstnLinkRow::Get(const std::string& key) const
{
    const std::ptrdiff_t index = CInstnLinkKey::Find(key);
    const std::string* value = index < 0 ? nullptr : _Slot(static_cast<std::size_t>(index));
    return value ? *value : kEmpty;
}

const std::string& CInstnLinkRow::Get(const CInstnLinkKey& key) const
{
    const std::string* value = _Slot(key.Index());
    return value ? *value : kEmpty;
}

// An absent field reads as 0, as does one holding "--".
std::int64_t CInstnLinkRow::GetInt(const std::string& key) const
{
    return InstnIntFromText(Get(key));
}

std::int64_t CInstnLinkRow::GetInt(const CInstnLinkKey& key) const
{
    return InstnIntFromText(Get(key));
}

void CInstnLinkRow::Remove(const std::string& key)
{
    const std::ptrdiff_t index = CInstnLinkKey::Find(key);
    if (index >= 0)
        _Drop(static_cast<std::size_t>(index));
}

void CInstnLinkRow::Remove(const CInstnLinkKey& key)
{
    _Drop(key.Index());
}

std::map<std::string, std::string> CInstnLinkRow::Fields() const
{
    std::map<std::string, std::string> fields;
    SKeyRegistry& registry = SKeyRegistry::Get();
    // The names are read directly under this one lock. Calling Name() in the loop would lock the
    // same mutex again and hang.
    const std::lock_guard<std::mutex> hold(registry.lock);
    for (std::size_t index = 0; index < mSlots.size(); ++index)
        if (mSlots[index])
            fields.emplace(registry.names[index], mValues[mSlots[index] - 1]);
    return fields;
}

bool CInstnLinkRow::operator==(const CInstnLinkRow& other) const
{
    if (mTextColor != other.mTextColor)
        return false;
    // Rows of equal fields may differ in the room they keep for others.
    const std::size_t size = std::max(mSlots.size(), other.mSlots.size());
    for (std::size_t index = 0; index < size; ++index) {
        const std::string* mine = _Slot(index);
        const std::string* theirs = other._Slot(index);
        // A field that only one row has makes them different, even when its text is empty.
        if (mine ? !theirs || *mine != *theirs : theirs != nullptr)
            return false;
    }
    return true;
}

std::int64_t InstnIntFromText(const std::string& text)
{
    // Leading blanks, a sign and digits; whatever follows is ignored.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // On overflow strtoll returns the nearest limit and reports it only through errno, which is
    // why errno is cleared first. Such a number reads as 0; "12abc" reads as 12.
    return errno == ERANGE ? 0 : value;
}

std::vector<CInstnLinkRow> InstnLinkRowsFromXmlVector(const CXmlVector& links)
{
    // The links of a reply name their fields alike and in the same order: a
    // name that matches the previous link's at the same place takes its
    // index without a look-up.
    std::vector<std::pair<const std::string*, std::size_t>> previous;
    std::vector<CInstnLinkRow> rows;
    rows.reserve(links.GetSize());
    for (const CXmlContainer& item : links) {
        // Entries that are not dictionaries are skipped, so the result can be shorter than the
        // input and positions need not match.
        if (!item.IsDict())
            continue;
        const CXmlDict& link = item.GetDict();
        CInstnLinkRow& row = rows.emplace_back();
        // Room for the fields of the link and those its decoration adds.
        if (rows.size() > 1) {
            // The previous row's size is a good guess for this one, since the links of a reply
            // tend to have the same fields. A wrong guess costs only a reallocation.
            row.mSlots.reserve(rows[rows.size() - 2].mSlots.size());
            row.mValues.reserve(link.GetSize() + kDecorationFieldCount);
        }
        std::size_t place = 0;
        for (const auto& entry : link) {
            const std::string& name = entry.second.GetName().GetStdString();
            std::size_t index = 0;
            // The name is compared, not assumed, so a link with other fields is still read
            // correctly. If the second link has an extra field at place 3, the names from there on
            // are looked up and remembered for the third.
            if (place < previous.size() && *previous[place].first == name) {
                index = previous[place].second;
                // Points to a name inside the given links, which stay unchanged throughout the
                // loop.
                previous[place].first = &name;
            } else {
                index = CInstnLinkKey::Intern(name);
                if (place < previous.size())
                    previous[place] = { &name, index };
                else
                    previous.emplace_back(&name, index);
            }
            row._Put(index, entry.second.GetValue().GetStdString());
            ++place;
        }
    }
    return rows;
}

// ---- decoration -------------------------------------------------------------------------------------

void InsteonLinksUtils::_updateStatusAndColorForArray(
    std::vector<CInstnLinkRow>* elemList, const CCString& targetDeviceName, bool showDebug)
{
    if (!elemList)
        ThrowError(CCString("NullError"), CCString("elemList is NULL"));
    // Unused links and the interface's own are taken out of the caller's list itself, so row
    // positions may change. In debug mode they stay and get their own texts below.
    if (!showDebug)
        elemList->erase(std::remove_if(elemList->begin(), elemList->end(),
                            [](const CInstnLinkRow& row) {
                                return row.GetInt(kKeyType2) == kInstnLinkType_None || IsInternal(row.GetInt(kKeyStatus));
                            }),
            elemList->end());
    for (CInstnLinkRow& row : *elemList)
        _updateStatusAndColorForElem(row, targetDeviceName, showDebug);
}

// Works in a fixed order: the two sides, the data editor, the group editor, then status and
// buttons. The first step decides whether the partner is pinned and the group fixed, and the later
// ones depend on that. The same row can be decorated again after an edit, because the editor
// switches and buttons are written anew.
void InsteonLinksUtils::_updateStatusAndColorForElem(
    CInstnLinkRow& e, const CCString& targetDeviceName, bool debug)
{
    const std::string& target = targetDeviceName.GetStdString();
    const std::int64_t type = e.GetInt(kKeyType2);
    const std::int64_t status = e.GetInt(kKeyStatus);
    // A copy, not a reference: the fields set below can move the row's stored texts, and the name
    // is still needed after that.
    const std::string partner = e.Get(kKeyDeviceNameUI);

    // An unused record has no partner or role, so the steps below do not apply. Its switches,
    // counts and buttons are still written, so that nothing from an earlier decoration remains.
    if (type == kInstnLinkType_None) {
        for (int n = 0; n < 3; ++n)
            e.Set(kDataFormattedUI[n], e.Get(kDataUI[n]));
        ShowOnly(e, kKeyShowStaticGroupEditUI);
        ShowOnlyData(e, { kKeyShowUnknownDataStaticUI });
        e.SetInt(kKeyNumOfPopupControlGroups, 0);
        e.SetInt(kKeyNumOfPopupRespondActions, 0);
        e.SetTextColor(kInstnLinkGrey);
        for (const CInstnLinkKey& key : { kKeyPersistentVisible, kKeyEditEnabled, kKeyDeleteEnabled, kKeyUndeleteVisible })
            e.SetBool(key, false);
        SetStatic(e, true, true, "--");
        SetStatic(e, false, true, "--");
        e.Set(kKeyStatusStr, "empty link");
        e.Set(kKeyStatusDetailStr, "This is an unused empty link.");
        return;
    }

    const std::int64_t rClass = e.GetInt(kKeyResponderDevClass);
    const std::uint64_t rFlags = static_cast<std::uint64_t>(e.GetInt(kKeyResponderInstnFlagsUI));
    const std::int64_t rType = e.GetInt(kKeyResponderInstnTypeIdUI);
    const std::int64_t rFormat = e.GetInt(kKeyResponderInstnLinksDbFormat);
    const std::int64_t cFormat = e.GetInt(kKeyControllerInstnLinksDbFormat);
    const std::int64_t rGroups = e.GetInt(kKeyResponderNumRespondGroups);
    // Counts are cut to one byte before they size a pop-up or limit a button number.
    const auto rGroups8 = static_cast<std::uint8_t>(rGroups);
    const auto cGroups8 = static_cast<std::uint8_t>(e.GetInt(kKeyControllerNumControlGroups));
    // Set when the data bytes came from a responder's record; without it they are only defaults.
    const bool valid = e.GetInt(kKeyDataValid) != 0;
    const bool isNew = status == kInstnLinkStatus_New;
    // A device that was not found also has format 0, so this test keeps a link without a partner
    // from being treated as one whose partner cannot be managed.
    const bool noPartner = partner.empty() || partner == kInstnNoPartnerName;

    // Sides: a partner whose link database cannot be managed is pinned.
    bool pinned = false;
    // Fixes only the group. A pinned partner fixes the group as well and also limits the buttons
    // at the end.
    bool groupFixed = false;
    bool skipBackLink = false;
    if (type == kInstnLinkType_Controller) {
        // The device whose table is open is always the controller here, so only the responder's
        // side can be open to choice.
        SetStatic(e, true, true, target);
        if (IsInternal(status)) {
            SetStatic(e, false, true, "PowerLinc (Orvane)");
            e.SetBool(kKeyPersistentVisible, false);
        } else if (rFormat != 0 || noPartner) {
            SetStatic(e, false, false, "--");
            e.SetBool(kKeyPersistentVisible, true);
        } else {
            // A named partner with format 0 cannot be managed: it is shown as plain text and the
            // persistent box is hidden.
            SetStatic(e, false, true, partner);
            e.SetBool(kKeyPersistentVisible, false);
            pinned = true;
        }
        // With the interface as controller, the group is fixed and the back-link step is skipped,
        // so the buttons stay as the status chose them.
        groupFixed = skipBackLink = target == kPowerLincInterfaceName;
    } else if (type == kInstnLinkType_Responder) {
        SetStatic(e, false, true, target);
        // Tested before the format, so the interface counts as a known controller whatever its
        // format: the group is fixed, but the partner is not pinned.
        if (partner == kPowerLincInterfaceName) {
            SetStatic(e, true, true, partner);
            e.SetBool(kKeyPersistentVisible, true);
            groupFixed = true;
        } else if (cFormat != 0 || noPartner) {
            SetStatic(e, true, false, "--");
            e.SetBool(kKeyPersistentVisible, true);
        } else {
            SetStatic(e, true, true, partner);
            e.SetBool(kKeyPersistentVisible, false);
            pinned = true;
        }
    } else {
        // With neither role, the static flags and texts of the two sides are not touched.
        e.SetBool(kKeyPersistentVisible, true);
    }

    // Data editors.
    const bool loadResponder = rClass == 1 || rClass == 2 || (rClass == 4 && rGroups == 1);
    // A new link passes even without valid data, so its default bytes can be edited. Class 4
    // counts as a load only when it has exactly one respond group.
    if (!debug && (isNew || valid) && loadResponder) {
        // The third byte is the responding button. 0 or a number above the group count is replaced
        // by 1 in the row itself: with 8 groups, 9 becomes 1.
        std::int64_t button = e.GetInt(kKeyData3UI);
        if (button == 0 || button > rGroups8) {
            button = 1;
            e.Set(kKeyData3UI, "1");
        }
        e.SetInt(kKeyNumOfPopupRespondActions, rGroups8);
        // In format 4 only buttons 1 and 9 get the dimmer editor; button 3 of such a device falls
        // through to the speed or relay editor. Other formats dim on every button.
        if (rClass == 2 && (rFormat != 4 || button == 1 || button == 9)) {
            ShowOnlyData(e, { kKeyShowBasicLoadEditUI, kKeyShowDimmerLoadEditUI });
            e.Set(kKeyData1FormattedUI, PercentOf(e.GetInt(kKeyData1UI)));
            // A byte of 32 or more is stored as 31 and shown with index 0. Byte 28 gives index 3,
            // which is 0.5 seconds in the standard table.
            const std::int64_t ramp = e.GetInt(kKeyData2UI);
            int index = 0;
            if (ramp >= 32)
                e.Set(kKeyData2UI, "31");
            else
                index = static_cast<int>(31 - ramp);
            e.Set(kKeyData2FormattedUI, InsteonRampRateStr(index, rFlags, true).GetStdString());
        } else if (rType == 302) {
            ShowOnlyData(e, { kKeyShowBasicLoadEditUI, kKeyShowSpeedControlEditUI });
            // 0 is off, 1 to 127 low, 128 to 254 medium, and 255 or more high. The byte itself is
            // not changed, so 100 stays 100 and reads as low.
            const std::int64_t speed = e.GetInt(kKeyData1UI);
            e.Set(kKeyData1FormattedUI, speed >= 255 ? "HIGH" : speed >= 128 ? "MEDIUM" : speed >= 1 ? "LOW" : "OFF");
            // This editor shows no ramp, so the byte is set to 31, the value a new responder link
            // starts with.
            e.Set(kKeyData2UI, "31");
            e.Set(kKeyData2FormattedUI, "--");
        } else {
            ShowOnlyData(e, { kKeyShowBasicLoadEditUI, kKeyShowRelayLoadEditUI });
            e.Set(kKeyData2UI, "31");
            // Any level above 0 counts as on, so 1 and 255 read the same.
            e.Set(kKeyData1FormattedUI, e.GetInt(kKeyData1UI) > 0 ? "ON" : "OFF");
            e.Set(kKeyData2FormattedUI, "--");
        }
        // With at most one group there is no button to choose, so no number is shown.
        e.Set(kKeyData3FormattedUI, rGroups8 <= 1 ? "--" : e.Get(kKeyData3UI));
    } else if (!debug && (isNew || valid) && rClass == 6) {
        ShowOnlyData(e, { kKeyShowHvacEditUI });
        e.SetInt(kKeyNumOfPopupRespondActions, 0);
        static const char* const kModes[]
            = { "off mode", "heat mode", "cool mode", "auto mode", "run auto program", "run heat program",
                  "run cool program" };
        // Modes 0 to 6 have a text. A higher one is stored as 3, auto mode, which also keeps the
        // index inside the table.
        std::int64_t mode = e.GetInt(kKeyData1UI);
        if (mode >= 7) {
            mode = 3;
            e.Set(kKeyData1UI, "3");
        }
        // A negative mode has no text of its own; it reads as off.
        e.Set(kKeyData1FormattedUI, kModes[mode < 0 ? 0 : mode]);
        // Has to run before the two texts are built, so that they show the set points that are
        // stored. Cooling is in the second byte, heating in the third.
        NormaliseSetpoint(e, kKeyData2UI, "DefaultSetpointCool");
        NormaliseSetpoint(e, kKeyData3UI, "DefaultSetpointHeat");
        // The two escaped bytes are the degree sign in UTF-8.
        e.Set(kKeyData2FormattedUI, "Cool: " + e.Get(kKeyData2UI) + "\xC2\xB0");
        e.Set(kKeyData3FormattedUI, "Heat: " + e.Get(kKeyData3UI) + "\xC2\xB0");
    } else if (!debug && rFormat == 0) {
        // The responder cannot be managed or was not found. Only the shown texts become "--"; the
        // bytes in the row are kept.
        ShowOnlyData(e, { kKeyShowUnknownDataStaticUI });
        e.SetInt(kKeyNumOfPopupRespondActions, 0);
        for (const CInstnLinkKey& key : kDataFormattedUI)
            e.Set(key, "--");
    } else {
        // Debug mode always ends here, as the branches above exclude it, so each device's bytes
        // can be seen unchanged.
        ShowOnlyData(e, { kKeyShowRawDataEditUI });
        e.SetInt(kKeyNumOfPopupRespondActions, 0);
        for (int n = 0; n < 3; ++n) {
            const CInstnLinkKey& raw = kDataUI[n];
            const CInstnLinkKey& shown = kDataFormattedUI[n];
            if (debug || isNew || valid) {
                e.Set(shown, e.Get(raw));
            } else {
                // Without valid data the byte field itself is overwritten too, and GetInt then
                // reads it as 0.
                e.Set(raw, "--");
                e.Set(shown, "--");
            }
        }
    }

    // Group editor.
    if (groupFixed || pinned || status == 0 || IsInternal(status)) {
        // The group is plain text when the partner or the interface fixes it, or when the status
        // is 0 or internal.
        ShowOnly(e, kKeyShowStaticGroupEditUI);
        e.SetInt(kKeyNumOfPopupControlGroups, 0);
    } else if (!debug && cGroups8 >= 1 && cGroups8 <= 31) {
        // Only 1 to 31 groups get a pop-up. A count of 0, which an unknown controller also has, or
        // a larger one leads to the number field below.
        ShowOnly(e, kKeyShowPopupGroupEditUI);
        e.SetInt(kKeyNumOfPopupControlGroups, cGroups8);
    } else {
        ShowOnly(e, kKeyShowRawGroupEditUI);
        e.SetInt(kKeyNumOfPopupControlGroups, 0);
    }

    // Status.
    SStatus shown = StatusOf(e, status);

    // Back link: the partner keeps its half of the pair beyond our reach.
    if (pinned && !skipBackLink) {
        // Only status 1 has its texts replaced. A new, edited or deleted link keeps the text about
        // the coming sync, but its buttons are still limited below.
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
        // A controller link is pinned only when this format is 0, so it cannot be edited. For a
        // responder link this is the open device's own format, so editing can stay on while delete
        // is turned off.
        shown.edit = rFormat != 0;
        // Debug mode keeps the delete and undelete buttons that the status gave.
        if (!debug) {
            shown.del = false;
            shown.undelete = false;
        }
    }

    // Written last, because the back-link step may have changed the colour, the buttons and both
    // texts.
    e.SetTextColor(shown.color);
    e.SetBool(kKeyEditEnabled, shown.edit);
    e.SetBool(kKeyDeleteEnabled, shown.del);
    e.SetBool(kKeyUndeleteVisible, shown.undelete);
    e.Set(kKeyStatusStr, shown.text);
    e.Set(kKeyStatusDetailStr, shown.detail);
}

// ---- groups -----------------------------------------------------------------------------------------

namespace {

// Builds the "Data" dictionary for the server command. The action is 0 for on and 2 for off, as
// the two callers below pass it.
void SendGroupCommand(int action, int groupNum)
{
    CXmlContainer payload(CXmlDict(CCString("Data")));
    // A reference into the payload, so the two values land in what is sent.
    CXmlDict& data = payload.GetDict();
    data["GroupAction"].SetLong(action);
    // The number is cut to 16 bits and not checked against the INSTEON range of groups: 65537
    // would be sent as 1.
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
    // Pads short numbers so that the dashes of the titles come closer to lining up: three spaces
    // after 5, one after 12, none after 123. The two spaces before the dash are added in each
    // case.
    title += digits == 1 ? "   " : digits == 2 ? " " : "";
    return title + "  - " + groupName.GetStdString();
}
