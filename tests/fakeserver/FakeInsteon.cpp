#include "tests/fakeserver/FakeInsteon.h"

#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeRequests.h"

#include <cstdio>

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

} // namespace

CXmlDict InterfaceLinksReply(CFakeDatabase& database, int group)
{
    CXmlVector responders("ResponderList");
    std::uint64_t index = 0;
    for (const CXmlContainer& each : database.GetList("Device")) {
        const CXmlDict& device = DictOf(each);
        if (device.Get("Protocol").GetLong() != 1)
            continue;
        const int linkGroup = static_cast<int>(1 + index % 3);
        const std::uint64_t runtimeId = 7000 + 2 * index++;
        if (group == 0 || group == linkGroup)
            responders.Append(CXmlContainer(ResponderLink(device, linkGroup, runtimeId)));
    }
    CXmlDict names("ControllerGroupNames");
    for (const auto& [number, name] : database.GetSceneNames())
        if (number >= 1 && number <= 255 && !name.empty())
            names[CCString(("Name" + std::to_string(number)).c_str())].SetString(CCString(name.c_str()));
    CXmlDict reply("Data");
    reply.Add(responders);
    reply.Add(CXmlVector("ControllerList"));
    reply.Add(CXmlVector("EmptyRecordList"));
    reply.Add(names);
    reply["SyncState"].SetLong(0);
    return reply;
}

void InstallInsteonHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex)
{
    handlers["GetLinksForDevice"] = [&database, &mutex](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlDict& ref = DictOf(request.data);
        if (ref.GetValue(CCString("Name")) != kInterfaceDeviceName)
            return CFakeReply::Data(CFakeRequests(database).Handle("GetLinksForDevice", request.target, request.data));
        const int group = static_cast<int>(ref.Get("OnlyForControllerGroupNum").GetLong());
        return CFakeReply::Data(CXmlContainer(InterfaceLinksReply(database, group)));
    };
    handlers["SaveControllerGroupName"] = [&database, &mutex](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlDict& data = DictOf(request.data);
        if (data.GetValue(CCString("Name")) == kInterfaceDeviceName) {
            const int group = static_cast<int>(data.Get("GroupNumber").GetLong());
            database.GetSceneNames()[group] = data.GetValue(CCString("GroupName")).GetStdString();
        }
        return CFakeReply::Empty();
    };
    handlers["InsteonGroupCommand"] = [](const CFakePacket&) { return CFakeReply::Empty(); };
}

} // namespace fakeserver
