#include "tests/fakeserver/FakeInsteon.h"

#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeRequests.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <vector>

namespace fakeserver {

namespace {

const CXmlDict& DictOf(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

std::string AddressText(std::uint64_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X.%02X.%02X", unsigned(address >> 16 & 0xFF), unsigned(address >> 8 & 0xFF),
        unsigned(address & 0xFF));
    return text;
}

// The interface controls the device in a group; the device's record answers
// with full brightness at a medium ramp.
CXmlDict ResponderLink(const CXmlDict& device, int group, std::uint64_t runtimeId)
{
    const std::uint64_t address = device.GetULong(CCString("Address"));
    const std::uint64_t respondGroups = device.GetULong(CCString("TypeNumRespondGroups"));
    CXmlDict link(CCString("Link"));
    link["Type2"].SetLong(2);
    link["Status"].SetLong(1);
    link["RuntimeID"].SetULong(runtimeId);
    link["RuntimeID_bl"].SetULong(runtimeId + 1);
    link["Persistent"].SetBool(true);
    link["DeviceNameUI"].SetString(device.GetValue(CCString("Name")));
    link["AddressValUI"].SetULong(address);
    link["AddressStrUI"].SetString(CCString(AddressText(address).c_str()));
    link["GroupNum"].SetLong(group);
    link["GroupNumUI"].SetLong(group);
    link["DataValid"].SetLong(1);
    for (const char* key : { "Data1", "Data1UI" })
        link[key].SetLong(255);
    for (const char* key : { "Data2", "Data2UI" })
        link[key].SetLong(28);
    for (const char* key : { "Data3", "Data3UI" })
        link[key].SetLong(1);
    link["ControllerDevClass"].SetLong(0);
    link["ControllerInstnLinksDbFormat"].SetLong(2);
    link["ControllerNumControlGroups"].SetLong(250);
    link["ResponderDevClass"].SetLong(device.Get("Class").GetLong());
    link["ResponderInstnTypeIdUI"].SetULong(device.GetULong(CCString("TypeIdInsteon")));
    link["ResponderInstnFlagsUI"].SetULong(device.GetULong(CCString("TypeFlagsInsteon")));
    link["ResponderInstnLinksDbFormat"].SetLong(2);
    link["ResponderNumRespondGroups"].SetULong(respondGroups != 0 ? respondGroups : 1);
    return link;
}

// The device of the name in the database, or null.
const CXmlDict* DeviceNamed(CFakeDatabase& database, const CCString& name)
{
    if (name.IsEmpty())
        return nullptr;
    for (const CXmlContainer& each : database.GetList("Device"))
        if (DictOf(each).GetValue(CCString("Name")) == name)
            return &DictOf(each);
    return nullptr;
}

// One side of a link as the server fills it in from the device: the
// interface as the first links have it, a device from its entry, zeros for
// no partner (or one the server does not know).
void SetLinkSide(CXmlDict& link, bool controller, const CCString& name, const CXmlDict* device)
{
    const std::string side = controller ? "Controller" : "Responder";
    const auto set = [&](const char* key, std::uint64_t value) { link[CCString((side + key).c_str())].SetULong(value); };
    const bool isInterface = name == kInterfaceDeviceName;
    const auto of = [&](const char* key) { return device ? device->GetULong(CCString(key)) : 0; };
    set("DevClass", isInterface ? 0 : of("Class"));
    set("DevFlagsUI", of("TypeFlags2"));
    set("InstnTypeIdUI", of("TypeIdInsteon"));
    set("InstnFlagsUI", of("TypeFlagsInsteon"));
    set("InstnLinksDbFormat", isInterface ? 2 : of("TypeLinksDbFormat"));
    if (controller)
        set("NumControlGroups", isInterface ? 250 : of("TypeNumControlGroups"));
    else
        set("NumRespondGroups", of("TypeNumRespondGroups"));
}

// The key a device's links are kept under: the interface by its name, a
// device by its ID ("#" and the number), so a rename keeps its links. A
// reference by ID or by name; empty when it names no device.
std::string DeviceKey(CFakeDatabase& database, const CXmlDict& ref)
{
    const std::uint64_t id = ref.GetULong(CCString("ID"));
    const CCString name = ref.GetValue(CCString("Name"));
    if (id == 0 && name == kInterfaceDeviceName)
        return kInterfaceDeviceName;
    for (const CXmlContainer& each : database.GetList("Device")) {
        const CXmlDict& device = DictOf(each);
        if (id != 0 ? device.GetULong(CCString("ID")) == id : device.GetValue(CCString("Name")) == name)
            return "#" + std::to_string(device.GetULong(CCString("ID")));
    }
    return std::string();
}

// The links the server keeps, by device key; made from the database when a
// device's links are first asked for: the interface controls each INSTEON
// device in groups 1 to 3, and each device has the matching responder record.
struct SLinkStore
{
    bool seeded = false;
    std::map<std::string, std::vector<CXmlDict>> links;
    // The devices' own group names ("Name1" ...), by device key.
    std::map<std::string, std::map<int, std::string>> groupNames;
    std::uint64_t nextRuntimeId = 9000;

    void Seed(CFakeDatabase& database)
    {
        if (seeded)
            return;
        seeded = true;
        std::uint64_t index = 0;
        for (const CXmlContainer& each : database.GetList("Device")) {
            const CXmlDict& device = DictOf(each);
            if (device.Get("Protocol").GetLong() != 1)
                continue;
            const int group = static_cast<int>(1 + index % 3);
            const std::uint64_t runtimeId = 7000 + 2 * index++;
            links[kInterfaceDeviceName].push_back(ResponderLink(device, group, runtimeId));
            CXmlDict back = ResponderLink(device, group, runtimeId + 1);
            back["Type2"].SetLong(1);
            back["RuntimeID_bl"].SetULong(runtimeId);
            back["DeviceNameUI"].SetString(CCString(kInterfaceDeviceName));
            back["AddressStrUI"].SetString(CCString("PowerLinc"));
            links["#" + std::to_string(device.GetULong(CCString("ID")))].push_back(back);
        }
    }

    CXmlDict Reply(CFakeDatabase& database, const std::string& deviceName, int group)
    {
        Seed(database);
        // deviceName is the device's key.
        CXmlVector responders("ResponderList");
        CXmlVector controllers("ControllerList");
        for (const CXmlDict& link : links[deviceName]) {
            if (link.Get("Type2").GetLong() == 2) {
                if (group == 0 || link.Get("GroupNumUI").GetLong() == group)
                    responders.Append(CXmlContainer(link));
            } else if (group == 0) {
                controllers.Append(CXmlContainer(link));
            }
        }
        CXmlDict names("ControllerGroupNames");
        const std::map<int, std::string>& named
            = deviceName == kInterfaceDeviceName ? database.GetSceneNames() : groupNames[deviceName];
        for (const auto& [number, name] : named)
            if (number >= 1 && number <= 255 && !name.empty())
                names[CCString(("Name" + std::to_string(number)).c_str())].SetString(CCString(name.c_str()));
        CXmlDict reply("Data");
        reply.Add(responders);
        reply.Add(controllers);
        reply.Add(CXmlVector("EmptyRecordList"));
        reply.Add(names);
        reply["SyncState"].SetLong(0);
        return reply;
    }

    // The changes wait for the next sync, as on a real interface. The link
    // is kept as the server holds it: its record's group and data, and both
    // sides' device types, so it reads back as it was shown.
    void Save(CFakeDatabase& database, const std::string& deviceName, const CXmlContainer& changed)
    {
        if (!changed.IsVector())
            return;
        std::vector<CXmlDict>& table = links[deviceName];
        for (const CXmlContainer& each : changed.GetVector()) {
            const CXmlDict& change = DictOf(each);
            const std::uint64_t runtimeId = change.GetULong(CCString("RuntimeID"));
            auto found = std::find_if(table.begin(), table.end(),
                [runtimeId](const CXmlDict& link) { return link.GetULong(CCString("RuntimeID")) == runtimeId; });
            if (runtimeId == 0 || found == table.end()) {
                CXmlDict link(CCString("Link"));
                link["RuntimeID"].SetULong(nextRuntimeId++);
                table.push_back(link);
                found = table.end() - 1;
            }
            for (const auto& entry : change)
                if (entry.second.GetName() != "RuntimeID")
                    (*found)[entry.second.GetName()] = entry.second;
            CXmlDict& link = *found;
            link["DataValid"].SetLong(1);
            link["GroupNum"].SetLong(link.Get("GroupNumUI").GetLong());
            for (const char* n : { "1", "2", "3" })
                link[CCString((std::string("Data") + n).c_str())].SetLong(
                    link.Get(CCString((std::string("Data") + n + "UI").c_str())).GetLong());
            // Type 2: the target controls the partner.
            const bool targetControls = link.Get("Type2").GetLong() == 2;
            const CCString target = deviceName == kInterfaceDeviceName ? CCString(kInterfaceDeviceName)
                                                                        : TargetName(database, deviceName);
            const CCString partner = link.GetValue(CCString("DeviceNameUI"));
            SetLinkSide(link, targetControls, target, DeviceNamed(database, target));
            SetLinkSide(link, !targetControls, partner, DeviceNamed(database, partner));
        }
    }

    // The name of the device kept under the key ("#" and its ID).
    static CCString TargetName(CFakeDatabase& database, const std::string& key)
    {
        for (const CXmlContainer& each : database.GetList("Device"))
            if ("#" + std::to_string(DictOf(each).GetULong(CCString("ID"))) == key)
                return DictOf(each).GetValue(CCString("Name"));
        return CCString();
    }

    void Sync()
    {
        for (auto& [name, table] : links) {
            table.erase(std::remove_if(table.begin(), table.end(),
                            [](const CXmlDict& link) { return link.Get("Status").GetLong() == 4; }),
                table.end());
            for (CXmlDict& link : table)
                link["Status"].SetLong(1);
        }
    }
};

CXmlDict SyncState(int state, const std::string& deviceName)
{
    CXmlDict data("Data");
    data["SyncState"].SetLong(state);
    data["SyncDevName"].SetString(CCString(deviceName.c_str()));
    return data;
}

// What the modules waiting to be enrolled report, chosen by the low bit of
// the address: a lamp dimmer or an appliance relay; an address ending in 22
// is a two-outlet module, which the client keeps as two devices.
struct SEnrolledModule
{
    int deviceClass;
    std::uint64_t typeId;
    const char* typeName;
    std::uint64_t deviceTypeFlags;
    std::uint64_t firmware;
};
const SEnrolledModule kEnrolledModules[] = {
    { 2, 0x0109, "LampLinc Dimmer (2457D2)", 0x3, 0x41 },
    { 1, 0x0209, "ApplianceLinc Relay (2456S3)", 0x1, 0x38 },
};
const SEnrolledModule kTwoOutletModule { 1, 569, "OutletLinc Top/Bottom (2663-222)", 0x1, 0x41 };

CXmlDict IdReply(std::uint64_t address)
{
    const SEnrolledModule& module = (address & 0xFF) == 0x22 ? kTwoOutletModule : kEnrolledModules[address & 1];
    CXmlDict reply("Data");
    reply["Address"].SetULong(address);
    reply["DeviceClass"].SetLong(module.deviceClass);
    reply["TypeID"].SetULong(module.typeId);
    reply["TypeName"].SetString(CCString(module.typeName));
    reply["DeviceTypeFlags"].SetULong(module.deviceTypeFlags);
    reply["InsteonTypeFlags"].SetULong(0x4000); // i2CS
    reply["LinksDbFormat"].SetLong(2);
    reply["NumControlGroups"].SetLong(1);
    reply["NumRespondGroups"].SetLong(1);
    reply["Firmware"].SetULong(module.firmware);
    CXmlDict props("Properties");
    props["SupportsStatusRequest"].SetBool(true);
    reply.Add(props);
    return reply;
}

CXmlDict Initialized()
{
    CXmlDict data("Data");
    data["LedBrightness"].SetLong(64);
    data["DevLinksInitialized"].SetBool(true);
    return data;
}

CFakeReply Broadcasts(CFakeReply reply, const std::string& deviceName, std::initializer_list<int> states)
{
    for (const int state : states)
        reply = reply.ThenBroadcast("InsteonSyncStateChanged", CXmlContainer(SyncState(state, deviceName)));
    return reply;
}

// Enrollment as the interface reports it: linked (1), the ID read (2, then
// the reply), the device initialised (4, then its properties), the links
// written (7), done (10), idle (0). An address of 0 or undefined fails (8).
CFakeReply EnrollmentReply(const CXmlDict& request)
{
    const std::string name = request.GetValue(CCString("InsteonLinkDevName")).GetStdString();
    const std::uint64_t address = request.GetULong(CCString("InsteonLinkAddress"));
    if (address == 0 || address > 0xFFFFFF)
        return Broadcasts(CFakeReply::Empty(), name, { 1, 8, 0 });
    CFakeReply reply = Broadcasts(CFakeReply::Empty(), name, { 1, 2 })
                           .ThenBroadcast("InsteonEnrollmentIdRequestReply", CXmlContainer(IdReply(address)));
    reply = Broadcasts(reply, name, { 4 })
                .ThenBroadcast("InsteonDeviceInitialized", CXmlContainer(Initialized()));
    return Broadcasts(reply, name, { 7, 10, 0 });
}

// A re-sync: the device initialised (2, 4, then its properties), the links
// written (7), done (10), idle (0).
CFakeReply ResyncReply(const CXmlDict& request)
{
    const std::string name = request.GetValue(CCString("InsteonLinkDevName")).GetStdString();
    CFakeReply reply = Broadcasts(CFakeReply::Empty(), name, { 1, 2, 4 })
                           .ThenBroadcast("InsteonDeviceInitialized", CXmlContainer(Initialized()));
    return Broadcasts(reply, name, { 7, 10, 0 });
}

} // namespace

CXmlDict InterfaceLinksReply(CFakeDatabase& database, int group)
{
    SLinkStore fresh;
    return fresh.Reply(database, kInterfaceDeviceName, group);
}

void InstallInsteonHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex)
{
    auto store = std::make_shared<SLinkStore>();
    handlers["GetLinksForDevice"] = [&database, &mutex, store](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlDict& ref = DictOf(request.data);
        store->Seed(database);
        const std::string key = DeviceKey(database, ref);
        if (key != kInterfaceDeviceName && store->links.count(key) == 0)
            return CFakeReply::Data(CFakeRequests(database).Handle("GetLinksForDevice", request.target, request.data));
        const int group = static_cast<int>(ref.Get("OnlyForControllerGroupNum").GetLong());
        return CFakeReply::Data(CXmlContainer(store->Reply(database, key, group)));
    };
    handlers["SaveChangedDeviceLinks"] = [&database, &mutex, store](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlDict& data = DictOf(request.data);
        store->Seed(database);
        const std::string key = DeviceKey(database, data);
        if (key.empty())
            return CFakeReply::Error("ElementNotFoundError", "no such device");
        store->Save(database, key, data.Get("ChangedLinks"));
        return CFakeReply::Empty();
    };
    handlers["InsteonStartSync"] = [&mutex, store](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mutex);
        store->Sync();
        const CXmlDict& data = DictOf(request.data);
        const CCString mode = data.GetValue(CCString("SyncMode"));
        if (mode == "DefineNew")
            return EnrollmentReply(data);
        if (mode == "ReSync")
            return ResyncReply(data);
        return CFakeReply::Empty()
            .ThenBroadcast("InsteonSyncStateChanged", CXmlContainer(SyncState(1, "")))
            .ThenBroadcast("InsteonSyncStateChanged", CXmlContainer(SyncState(0, "")));
    };
    handlers["SaveControllerGroupName"] = [&database, &mutex, store](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlDict& data = DictOf(request.data);
        const std::string key = DeviceKey(database, data);
        const int group = static_cast<int>(data.Get("GroupNumber").GetLong());
        const std::string name = data.GetValue(CCString("GroupName")).GetStdString();
        if (key == kInterfaceDeviceName)
            database.GetSceneNames()[group] = name;
        else if (!key.empty())
            store->groupNames[key][group] = name;
        return CFakeReply::Empty();
    };
    // The interface's scenes, and the names saved for a device's groups.
    handlers["GetControllerGroupNameForDeviceGroupNum"]
        = [&database, &mutex, store](const CFakePacket& request) {
              std::lock_guard<std::mutex> hold(mutex);
              const CXmlDict& ref = DictOf(request.data);
              const std::string key = DeviceKey(database, ref);
              const int group = static_cast<int>(ref.Get("GroupNum").GetLong());
              const std::map<int, std::string>& names
                  = key == kInterfaceDeviceName ? database.GetSceneNames() : store->groupNames[key];
              const auto found = names.find(group);
              return found == names.end() ? CFakeReply::Empty() : CFakeReply::String(found->second);
          };
    for (const char* name : { "InsteonGroupCommand", "InsteonStartLinkingMode", "InsteonStartUnlinkingMode",
             "InsteonStopLinkingMode", "InsteonStopSync" })
        handlers[name] = [](const CFakePacket&) { return CFakeReply::Empty(); };
}

} // namespace fakeserver
