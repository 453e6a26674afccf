/*
 * Answers the questions that lie beyond the plain list protocol: status lists, free names and
 * numbers, X10 addresses, references between elements, and plugin dialogs. Handle is a chain of
 * tests on the message name; each branch returns a container named "Data" or throws, and an
 * unmatched name reaches the error at the end. Answers are worked out from the database at the
 * time of the call. The code here writes to it in two places: the last group number, and the
 * values of a closed plugin dialog.
 */
#include "tests/fakeserver/FakeRequests.h"

#include "tests/fakeserver/FakeListProtocol.h"

#include "foundation/CCError.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace fakeserver {

namespace {

// Lies outside the packed addresses built here, which put the house code above the four unit bits
// and so end at 0xFF.
constexpr std::uint16_t kX10NotSet = 0xFFFF;
// The 4-bit X10 code of house A..P and of unit 1..16, by index.
constexpr std::uint16_t kX10Codes[16] = { 6, 14, 2, 10, 1, 9, 5, 13, 7, 15, 3, 11, 0, 8, 4, 12 };

// The result refers into the argument or to the empty dictionary, so it must not be used after the
// argument is gone.
const CXmlDict& DictOf(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

CXmlContainer Bool(bool value)
{
    CXmlContainer reply(kXmlBool, "Data");
    reply.SetBool(value);
    return reply;
}

// The new name is set on a copy, so a list from the database keeps its own.
CXmlContainer Vector(const CXmlVector& items)
{
    CXmlVector copy(items);
    copy.SetName("Data");
    return CXmlContainer(copy);
}

// Devices of the X10 protocol: "Protocol" (or "Category") 0, or neither key.
bool IsX10Device(const CXmlDict& device)
{
    // "Protocol" decides whenever it is there: a device with "Protocol" 1 and "Category" 0 is not
    // an X10 device.
    if (device.HasKey("Protocol"))
        return device.Get("Protocol").GetLong() == 0;
    return !device.HasKey("Category") || device.Get("Category").GetLong() == 0;
}

// A device without an address gets the not-set value, which the search for used addresses passes
// over.
std::uint16_t X10AddressOf(const CXmlDict& device)
{
    return device.HasKey("Address") ? static_cast<std::uint16_t>(device.Get("Address").GetULong() & 0xFFFF)
                                    : kX10NotSet;
}

// GetMessageNames takes these by index, 0 to 5, so a further entry has to be added there too.
constexpr const char* kDependencyRequests[] = { "GetDeviceListDependencies", "GetEventTriggerListDependencies",
    "GetEventScheduleListDependencies", "GetActionGroupListDependencies", "GetControlPageListDependencies",
    "GetVariableListDependencies" };

// Case matters: "ID" and "DeviceID" match, "DeviceId" does not.
bool EndsWithID(const CCString& key)
{
    const std::string& text = key.GetStdString();
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "ID") == 0;
}

// An integer "...ID" entry with one of the IDs anywhere below the node; at
// the top level the element's own identity keys do not count.
bool RefersTo(const CXmlContainer& node, const std::vector<std::uint64_t>& ids, bool top)
{
    // Recursion always passes false for "top", so the exemption covers only the element's own
    // keys. An "ID" of 5 on the element itself is ignored, while an "ID" of 5 inside one of its
    // nested dictionaries is a reference to 5.
    const auto refers = [&](const CCString& key, const CXmlContainer& child) {
        if (child.IsDict() || child.IsVector())
            return RefersTo(child, ids, false);
        if (top && (key == CCString("ID") || key == CCString("FolderID") || key == CCString("GroupID")))
            return false;
        // The type is checked first: a text "5" under "DeviceID" is no reference.
        return child.GetType() == kXmlInteger && EndsWithID(key)
            && std::find(ids.begin(), ids.end(), child.GetULong()) != ids.end();
    };
    if (node.IsDict()) {
        for (const auto& [key, child] : node.GetDict())
            if (refers(key, child))
                return true;
    } else if (node.IsVector()) {
        // List items have no key of their own, so the item's name is tested in its place.
        for (const CXmlContainer& item : node.GetVector())
            if (refers(item.GetName(), item))
                return true;
    }
    return false;
}

// Whether the text fits the mask character for character: "A" stands for an
// ASCII letter, "9" for a digit, "?" for any byte, anything else for itself.
bool FitsMask(const std::string& text, const std::string& mask)
{
    // Equal lengths are required, so "99" refuses "7", and indexing both texts by the same
    // position below is in range. The mask "A99" takes "B07".
    if (text.size() != mask.size())
        return false;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The limit of 0x80 shuts out letters that an 8-bit locale would accept. There is no
        // escape, so a mask cannot ask for a literal "A", "9" or "?".
        const bool fits = mask[i] == 'A' ? std::isalpha(c) != 0 && c < 0x80
            : mask[i] == '9'             ? std::isdigit(c) != 0
            : mask[i] == '?'             ? true
                                         : text[i] == mask[i];
        if (!fits)
            return false;
    }
    return true;
}

// What the validation of a dialog refuses: each field with an error text whose
// value fits none of its masks (a field without masks always).
CXmlDict Refusals(const CXmlDict& dialog, const CXmlDict& values)
{
    CXmlDict refused("UiErrorMsgDict");
    const CXmlDict& patterns = DictOf(dialog.Get("Patterns"));
    // The loop runs over the error texts, so a field that has masks but no error text is not
    // checked.
    for (const auto& [field, text] : DictOf(dialog.Get("Errors"))) {
        std::vector<CCString> masks;
        patterns.GetValue(field.Get()).SplitList(masks, false);
        const std::string value = values.GetValue(field.Get()).GetStdString();
        // none_of is true for an empty range, which is why a field without masks is refused
        // whatever its value.
        if (std::none_of(masks.begin(), masks.end(),
                [&value](const CCString& mask) { return FitsMask(value, mask.GetStdString()); }))
            refused[field.Get()] = text;
    }
    return refused;
}

} // namespace

// Has to be kept in step with the tests in Handle.
std::vector<std::string> CFakeRequests::GetMessageNames()
{
    return { "GetPluginStatusList", "GetInterfaceStatusList", "GetLogHistory", "GetHttpPortNum",
        "UploadActionsToInterface", "GetNewUniqueGroupId", "FindUnusedX10Address", "IsX10AddressUsed",
        "GetDeviceGroupIds", "GetLinksForDevice",
        "GetInterfaceUploadSettings", "CalcDeviceFunc", kDependencyRequests[0], kDependencyRequests[1],
        kDependencyRequests[2], kDependencyRequests[3], kDependencyRequests[4], kDependencyRequests[5],
        "CallPluginFunc", "UiGetValues1", "UiGetValues2", "UiValidate", "UiAction", "UiClosed1", "UiClosed2",
        "GetUiDynamicList", "FindFolderUniqueName", "FindVariableUniqueName",
        "VersionUpdateCheckNow" };
}

// The target is read only by the plugin branches, "CalcDeviceFunc" and the dialog messages, as the
// ID of the plugin meant.
CXmlContainer CFakeRequests::Handle(const std::string& name, const std::string& target, const CXmlContainer& data)
{
    const CXmlDict& request = DictOf(data);
    const CXmlVector& devices = mDatabase.GetList("Device");
    // The device a reference names, as the list protocol finds it.
    const auto device = [&](const CXmlDict& ref) {
        // Reading needs no broadcasts, so the vector is thrown away. The dictionary is returned by
        // value, because the container it comes from ends with this statement.
        std::vector<CFakeBroadcast> none;
        return CFakeListProtocol(mDatabase).Handle("GetDevice", CXmlContainer(ref), none).GetDict();
    };

    if (name == "GetPluginStatusList")
        return Vector(mDatabase.GetPluginStatusList());
    if (name == "GetInterfaceStatusList")
        return Vector(mDatabase.GetInterfaceStatusList());
    if (name == "GetLogHistory") {
        const CXmlVector& log = mDatabase.GetLogHistory();
        // Without a "LineCount" the whole log is wanted.
        const std::size_t wanted = request.GetULong(CCString("LineCount"), log.GetSize());
        CXmlVector last("Data");
        // The smaller of the two sizes is subtracted, as the unsigned difference would otherwise
        // wrap. With 10 entries, 3 wanted starts at 7 and 50 wanted starts at 0.
        for (std::size_t i = log.GetSize() - std::min(wanted, log.GetSize()); i < log.GetSize(); ++i)
            last.Append(log[static_cast<std::int64_t>(i)]);
        return CXmlContainer(last);
    }
    if (name == "GetHttpPortNum")
        return CXmlContainer(kXmlString, "Data", "0");
    if (name == "UploadActionsToInterface")
        return Bool(false);
    if (name == "GetNewUniqueGroupId") {
        // Starts from the last number handed out, so a number that no saved device carries yet is
        // not given twice. With 7 handed out and 5 the highest in the list, the answer is 8, and
        // the next one 9.
        std::uint64_t highest = mDatabase.GetLastGroupId();
        for (const CXmlContainer& each : devices)
            highest = std::max(highest, DictOf(each).Get("GroupID").GetULong());
        mDatabase.SetLastGroupId(highest + 1);
        CXmlContainer reply(kXmlInteger, "Data");
        reply.SetULong(highest + 1);
        return reply;
    }

    if (name == "FindUnusedX10Address" || name == "IsX10AddressUsed") {
        // Lets a device that is being edited keep its address without clashing with itself.
        const std::uint64_t ignore = request.GetULong(CCString("IgnoreDeviceId"));
        const bool houseOnly = request.GetBool(CCString("CompareHouseCodeOnly"));
        const auto used = [&](std::uint16_t address) {
            for (const CXmlContainer& each : devices) {
                const CXmlDict& dict = DictOf(each);
                const std::uint16_t taken = X10AddressOf(dict);
                if (!IsX10Device(dict) || taken == kX10NotSet || dict.GetULong(CCString("ID")) == ignore)
                    continue;
                // The house code is what lies above the low four bits: 0x6E and 0x62 differ in
                // full but agree in house 6.
                if (houseOnly ? (taken >> 4) == (address >> 4) : taken == address)
                    return true;
            }
            return false;
        };
        // A request without an address asks about the not-set value. In a full comparison that is
        // never in use, because devices with that value are skipped.
        if (name == "IsX10AddressUsed")
            return Bool(used(request.GetUShort(CCString("Address"), kX10NotSet)));
        // Tries addresses in the order of the labels, not of the codes: A1 is 6 and 6, so 0x66 or
        // 102, then A2 is 6 and 14, so 0x6E or 110. When only house codes are compared, one device
        // rules out its whole house.
        for (std::uint16_t house : kX10Codes)
            for (std::uint16_t unit : kX10Codes)
                if (!used(static_cast<std::uint16_t>(house << 4 | unit)))
                    return CXmlContainer(kXmlString, "Data", CCString(static_cast<unsigned>(house << 4 | unit)));
        // Reached when all 256 combinations are in use.
        return CXmlContainer(kXmlString, "Data", CCString(static_cast<unsigned>(kX10NotSet)));
    }

    if (name == "GetDeviceGroupIds") {
        const CXmlDict self = device(request);
        const std::uint64_t group = self.GetULong(CCString("GroupID"));
        const bool skipPlaceholders = request.GetBool(CCString("IgnorePlaceholders"));
        CXmlVector ids("IdList");
        for (const CXmlContainer& each : devices) {
            const CXmlDict& dict = DictOf(each);
            // Group 0 means no group. Such a device is matched by its own ID, as otherwise all
            // ungrouped devices would be reported as one group.
            const bool member = group != 0 ? dict.GetULong(CCString("GroupID")) == group
                                           : dict.GetULong(CCString("ID")) == self.GetULong(CCString("ID"));
            if (member && !(skipPlaceholders && dict.GetBool(CCString("Placeholder"))))
                ids.Append(dict.GetULong(CCString("ID")));
        }
        CXmlDict reply("Data");
        reply.Add(ids);
        reply["GroupId"].SetULong(group);
        return CXmlContainer(reply);
    }
    if (name == "GetLinksForDevice") {
        // The device found is not used: the reply holds the same empty lists for each device that
        // the lookup accepts.
        device(request);
        CXmlDict reply("Data");
        for (const char* list : { "ResponderList", "ControllerList", "EmptyRecordList" })
            reply.Add(CXmlVector(list));
        reply.Add(CXmlDict("ControllerGroupNames"));
        reply["SyncState"].SetLong(0);
        return CXmlContainer(reply);
    }
    if (name == "GetInterfaceUploadSettings") {
        CXmlVector entries("CompatList");
        const std::pair<const char*, const char*> kinds[] = { { "TDTrigger", "TimeDateElem" },
            { "Trigger", "TriggerElem" } };
        // Time and date elements come first, then the triggers. Only the ID, the name and the
        // upload wish come from the element; the rest of an entry is fixed.
        for (const auto& [listWord, type] : kinds) {
            for (const CXmlContainer& each : mDatabase.GetList(listWord)) {
                const CXmlDict& elem = DictOf(each);
                CXmlDict entry("Item");
                entry["Type"].SetString(type);
                entry["ElemID"].SetULong(elem.GetULong(CCString("ID")));
                entry["NameDesc"].SetString(elem.GetValue(CCString("Name")));
                entry["UserWantsToUpload"].SetBool(elem.GetBool(CCString("UploadToInterface")));
                entry["IsSubElem"].SetBool(false);
                entry["CompatRank"].SetLong(0);
                entries.Append(entry);
            }
        }
        CXmlDict reply("Data");
        reply.Add(entries);
        reply["InterfaceTypeStr"].SetString(CCString());
        reply["InterfaceErrStr"].SetString(CCString());
        return CXmlContainer(reply);
    }

    // Which of the six names was sent plays no further part: the search compares IDs alone, so it
    // also relies on an ID not being shared between kinds.
    if (std::find(std::begin(kDependencyRequests), std::end(kDependencyRequests), name)
        != std::end(kDependencyRequests)) {
        // Stays empty when "IdList" is not a list; nothing can then match, and the six lists in
        // the reply are empty.
        std::vector<std::uint64_t> ids;
        const CXmlContainer& idList = request.Get("IdList");
        if (idList.IsVector())
            for (const CXmlContainer& item : idList.GetVector())
                ids.push_back(item.GetULong());
        const std::pair<const char*, const char*> kinds[] = { { "devices", "Device" }, { "triggers", "Trigger" },
            { "schedules", "TDTrigger" }, { "actionGroups", "ActionGroup" }, { "controlPages", "ControlPage" },
            { "variables", "Variable" } };
        CXmlDict reply("Data");
        for (const auto& [key, listWord] : kinds) {
            CXmlVector dependants(key);
            for (const CXmlContainer& each : mDatabase.GetList(listWord)) {
                const CXmlDict& elem = DictOf(each);
                const std::uint64_t id = elem.GetULong(CCString("ID"));
                // The elements asked about are left out even when they refer to each other, so the
                // reply names only others that depend on them.
                if (std::find(ids.begin(), ids.end(), id) != ids.end() || !RefersTo(each, ids, true))
                    continue;
                CXmlDict entry("Item");
                entry["Name"].SetString(elem.GetValue(CCString("Name")));
                entry["ID"].SetULong(id);
                dependants.Append(entry);
            }
            // Added even when empty, so the reply has a list for every kind.
            reply.Add(dependants);
        }
        return CXmlContainer(reply);
    }

    if (name == "CalcDeviceFunc") {
        const CXmlDict* plugin = nullptr;
        for (const CXmlContainer& each : mDatabase.GetPluginStatusList())
            if (DictOf(each).GetValue(CCString("PluginId")) == CCString(target))
                plugin = &DictOf(each);
        // A plugin that is listed but stopped gets the same error as an unknown one.
        if (plugin == nullptr || !plugin->GetBool(CCString("IsRunning")))
            ThrowError(kPacketTargetNotConnectedError, CCString("plugin not running: ") + CCString(target));
        const CXmlDict self = device(DictOf(request.Get("Device")));
        const CCString function = request.GetValue(CCString("FuncName"));
        if (function == CCString("getDeviceDisplayStateId"))
            return CXmlContainer(kXmlString, "Data", self.GetValue(CCString("DisplayStateId")));
        if (function == CCString("getDeviceStateList")) {
            // Goes from the plugin's device types to the entry for this device's type, and from
            // there to its states. A step that is no dictionary reads as empty, and anything but a
            // list at the end is answered with an empty list.
            const CXmlContainer& type = DictOf(plugin->Get("DevicesDict")).Get(self.GetValue(CCString("TypeIdPlugin")));
            const CXmlContainer& states = DictOf(type).Get("States");
            return states.IsVector() ? Vector(states.GetVector()) : CXmlContainer(CXmlVector("Data"));
        }
        ThrowError(kLowLevelBadParameterError, CCString("unknown device function ") + function);
    }
    // The prefix test takes in the whole "Ui" family; "GetUiDynamicList" begins differently and
    // has to be named.
    if (name == "CallPluginFunc" || name.compare(0, 2, "Ui") == 0 || name == "GetUiDynamicList") {
        // Points into the database and is not const, because closing a dialog writes to this
        // entry.
        CXmlContainer* found = nullptr;
        for (CXmlContainer& each : mDatabase.GetPluginConfigUiList())
            if (DictOf(each).GetValue(CCString("PluginId")) == CCString(target))
                found = &each;
        if (found == nullptr || !found->IsDict())
            ThrowError(kPacketTargetNotConnectedError, CCString("plugin not running: ") + CCString(target));
        const CXmlDict* dialog = &found->GetDict();
        // The function asked for is not looked at: every call gets the stored "Xml" text.
        if (name == "CallPluginFunc")
            return CXmlContainer(kXmlString, "Data", dialog->GetValue(CCString("Xml")));
        if (name == "GetUiDynamicList")
            return CXmlContainer(CXmlVector("Data"));
        if (name == "UiClosed1" && !request.GetBool(CCString("UiUserCancelled"))) {
            // The plugin keeps what its preferences dialog saved.
            CXmlDict saved(DictOf(request.Get("UiValuesDict")));
            // The name decides where the values are stored: under "Values", the key from which
            // "UiGetValues1" and "UiGetValues2" are answered below. "UiClosed2" stores nothing.
            saved.SetName("Values");
            found->GetDict().Add(saved);
            found->DetachDeep(true);
        }
        if (name == "UiClosed1" || name == "UiClosed2")
            return CXmlContainer(kXmlString, "Data", "");
        CXmlDict reply("Data");
        // Validation and actions send back the values the client just submitted; the other
        // messages start from the stored ones.
        CXmlDict values(name == "UiValidate" || name == "UiAction" ? DictOf(request.Get("UiValuesDict"))
                                                                   : DictOf(dialog->Get("Values")));
        values.SetName("UiValuesDict");
        CXmlDict errors("UiErrorMsgDict");
        // The error dictionary is part of every reply that gets this far, but only validation puts
        // anything in it.
        if (name == "UiValidate")
            errors = Refusals(*dialog, values);
        reply.Add(values);
        reply.Add(errors);
        if (name == "UiValidate")
            reply["UiValidationResult"].SetBool(errors.IsEmpty());
        return CXmlContainer(reply);
    }
    if (name == "VersionUpdateCheckNow")
        return CXmlContainer(kXmlString, "Data", ""); // no newer version
    if (name == "FindVariableUniqueName") {
        // Variable names take no spaces, so the number follows the word.
        const CXmlVector& variables = mDatabase.GetList("Variable");
        // Compares the exact name, so names that differ in case count as different.
        const auto taken = [&variables](const CCString& candidate) {
            for (const CXmlContainer& each : variables)
                if (DictOf(each).GetValue(CCString("Name")) == candidate)
                    return true;
            return false;
        };
        const CCString base("newVariable");
        CCString candidate = base;
        // With "newVariable" and "newVariable2" present, the answer is "newVariable3".
        for (long n = 2; taken(candidate); ++n)
            candidate = base + CCString(n);
        return CXmlContainer(kXmlString, "Data", candidate);
    }
    if (name == "FindFolderUniqueName") {
        // The element type selects the folder list to search, so the name is unique within that
        // list only.
        const CListInfo* info = FindFolderList(static_cast<int>(request.Get("ElemType").GetLong()));
        if (info == nullptr)
            ThrowError(kLowLevelBadParameterError,
                CCString("unknown element type ") + CCString(static_cast<long>(request.Get("ElemType").GetLong())));
        const CXmlVector& folders = mDatabase.GetList(info->listWord);
        const auto taken = [&folders](const CCString& candidate) {
            for (const CXmlContainer& each : folders)
                if (DictOf(each).GetValue(CCString("Name")) == candidate)
                    return true;
            return false;
        };
        CCString base("New Folder");
        // A "BaseID" of 0 or of no known folder leaves the default. Otherwise that folder's name
        // is the base, and since the folder holds it, a number is always added: "Lights" gives
        // "Lights 2", or "Lights 3" if that exists as well.
        for (const CXmlContainer& each : folders)
            if (request.GetULong(CCString("BaseID")) != 0
                && DictOf(each).GetULong(CCString("ID")) == request.GetULong(CCString("BaseID")))
                base = DictOf(each).GetValue(CCString("Name"));
        CCString candidate = base;
        for (long n = 2; taken(candidate); ++n)
            candidate = base + CCString(" ") + CCString(n);
        return CXmlContainer(kXmlString, "Data", candidate);
    }
    // Reached by a name that no test above accepts.
    ThrowError(kHandlerError, CCString("not a request of the database: ") + CCString(name));
}

} // namespace fakeserver
