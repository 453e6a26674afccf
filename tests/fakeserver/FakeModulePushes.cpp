/*
 * Checks a push against the device list and turns it into one log broadcast; no record is changed.
 * Handle chooses among three routes by message name: a single setting, a name from the INSTEON
 * table, or the set button. The two routes that concern a device go through FindDevice, which
 * throws when nothing matches, so a refused push appends nothing to the caller's vector.
 */
#include "tests/fakeserver/FakeModulePushes.h"

#include "tests/fakeserver/FakeCommands.h"

#include "foundation/CCError.h"

#include <algorithm>

namespace fakeserver {

namespace {

// Used twice: GetMessageNames announces these names and Handle accepts them. A new entry has to
// begin with "InsteonSend", because Handle cuts off that many characters without looking at them.
const char* const kInsteonPushes[] = { "InsteonSendSprinklerMaxZoneDurations", "InsteonSendSprinklerPumpControl",
    "InsteonSendIOConfigurationFlags", "InsteonSendIOInputTripValuesForAnalogs",
    "InsteonSendIOInputTripValuesForSensors", "InsteonSendIOOutputTimers" };

const CXmlDict& DictOf(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

// The first device whose key holds the value, for the given protocol.
const CXmlDict& FindDevice(const CXmlVector& devices, const char* key, std::uint64_t value, std::int64_t protocol,
    const std::string& what)
{
    for (const CXmlContainer& each : devices) {
        const CXmlDict& device = DictOf(each);
        // The key's presence is tested as well as its value, so a device without the key does not
        // match even when the request asks for 0.
        if (device.Get("Protocol").GetLong() == protocol && device.HasKey(key) && device.Get(key).GetULong() == value)
            return device;
    }
    ThrowError(kElementNotFoundError, CCString("no device with " + what));
}

std::string Quoted(const CXmlDict& device)
{
    return "\"" + device.GetValue(CCString("Name")).GetStdString() + "\"";
}

// What a push carried, as the log shows it.
std::string ValueText(const CXmlDict& request)
{
    return request.GetValue(CCString("Value")).GetStdString();
}

} // namespace

// The names added one by one are matched by literal text in Handle; one added here alone would end
// in Handle's last error.
std::vector<std::string> CFakeModulePushes::GetMessageNames()
{
    std::vector<std::string> names(std::begin(kInsteonPushes), std::end(kInsteonPushes));
    names.push_back("SendDeviceSetting");
    names.push_back("X10SendSwitchLincMacro");
    names.push_back("InsteonBroadcastSetButton");
    return names;
}

void CFakeModulePushes::Handle(
    const std::string& name, const CXmlContainer& data, std::vector<CFakeBroadcast>& broadcasts)
{
    const CXmlDict& request = DictOf(data);
    const CXmlVector& devices = mDatabase.GetList("Device");
    // Each route calls this once, after its checks, so an accepted push makes exactly one
    // broadcast.
    const auto log = [&broadcasts](int type, const char* typeName, const std::string& message) {
        broadcasts.push_back({ "LogStream", CXmlContainer(MakeLogEntry(type, typeName, "00 00 C0", message)) });
    };

    if (name == "SendDeviceSetting" || name == "X10SendSwitchLincMacro") {
        const std::string setting = request.GetValue(CCString("Type")).GetStdString();
        // Tested before the device lookup, so a request that lacks the type and also names an
        // unknown device is refused for the type.
        if (setting.empty())
            ThrowError(kInvalidParameterError, CCString("module setting without a type"));
        const bool insteon = name == "SendDeviceSetting";
        const std::uint64_t ref = request.Get(insteon ? "ID" : "Address").GetULong();
        const CXmlDict& device = insteon
            ? FindDevice(devices, "ID", ref, 1, "ID " + std::to_string(ref))
            : FindDevice(devices, "Address", ref, 0, "X10 address " + std::to_string(ref));
        log(insteon ? 11 : 10, insteon ? "Sent INSTEON" : "Sent X10",
            Quoted(device) + " " + setting + " " + ValueText(request));
        return;
    }
    if (std::find(std::begin(kInsteonPushes), std::end(kInsteonPushes), name) != std::end(kInsteonPushes)) {
        const std::uint64_t address = request.Get("Address").GetULong();
        const CXmlDict& device
            = FindDevice(devices, "Address", address, 1, "INSTEON address " + std::to_string(address));
        // What follows the prefix becomes the log text: "InsteonSendIOOutputTimers" is logged as
        // "IOOutputTimers".
        std::string what = name.substr(std::string("InsteonSend").size());
        if (request.HasKey("FlagsType"))
            what += " " + request.GetValue(CCString("FlagsType")).GetStdString();
        log(11, "Sent INSTEON", Quoted(device) + " " + what + " " + ValueText(request));
        return;
    }
    if (name == "InsteonBroadcastSetButton") {
        log(11, "Sent INSTEON", "set button");
        return;
    }
    ThrowError(kHandlerError, CCString("not a module push: ") + CCString(name));
}

} // namespace fakeserver
