/*
 * Answers the requests that a plugin's device configuration and factory dialogs make, by wrapping
 * handlers in the server's map. A wrapper answers what it recognises and passes the rest to the
 * handler it replaced, so those handlers must be in the map before the installation runs. The
 * value and validation requests remember the dialog's root device, and the last closing request
 * turns that root into the list of devices in its group. The database and the mutex are captured
 * by reference and must outlive the handlers.
 */
#include "tests/fakeserver/FakeDeviceLaunchers.h"

#include "tests/fakeserver/FakeDatabase.h"

#include <memory>
#include <optional>
#include <string>

namespace fakeserver {

namespace {

// Reads anything but a dictionary as an empty one, so lookups can be chained without type checks.
// The reference may point into data and must not outlive it.
const CXmlDict& DictOf(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

const char kFactoryUi[] = "<Factory><Name>Define and Sync</Name><ButtonTitle>Close</ButtonTitle><ConfigUI>"
                          "<Field id=\"address\" type=\"textfield\"><Label>Node address:</Label></Field>"
                          "</ConfigUI></Factory>";

// The values the client sent, accepted as they are.
CXmlContainer Values(const CXmlDict& request, bool validation)
{
    CXmlDict reply("Data");
    CXmlDict values(DictOf(request.Get("UiValuesDict")));
    // Set again because a request without values yields the shared empty dictionary, which need
    // not carry this name.
    values.SetName("UiValuesDict");
    reply.Add(values);
    reply.Add(CXmlDict("UiErrorMsgDict"));
    if (validation)
        reply["UiValidationResult"].SetBool(true);
    return CXmlContainer(reply);
}

bool IsDeviceDialog(const CXmlDict& request)
{
    const CCString function = request.GetValue(CCString("UiFuncName"));
    return function == CCString("getDeviceConfigUiValues") || function == CCString("getDeviceFactoryUiValues")
        || function == CCString("validateDeviceConfigUi") || function == CCString("validateDeviceFactoryUi")
        || function == CCString("closedDeviceConfigUi") || function == CCString("closedDeviceFactoryUi");
}

CCString DeviceTypeUi(const CFakeDatabase& database, const std::string& pluginId, const CCString& typeId)
{
    for (const CXmlContainer& each : database.GetPluginStatusList()) {
        const CXmlDict& plugin = DictOf(each);
        if (plugin.GetValue(CCString("PluginId")) != CCString(pluginId.c_str()))
            continue;
        // The first plugin with the identifier decides. For an unknown type the lookups run on
        // empty dictionaries, and later plugins are not tried.
        return DictOf(DictOf(plugin.Get("DevicesDict")).Get(typeId)).GetValue(CCString("ConfigUIRawXml"));
    }
    return CCString();
}

// Takes two passes, because the root's group must be known before other devices can be compared
// with it. If the root is device 5 in group 7 and device 6 shares that group, the list is 5 and 6.
CXmlVector GroupOf(const CFakeDatabase& database, std::uint64_t rootId)
{
    CXmlVector ids("UiElemIdList");
    std::uint64_t group = 0;
    for (const CXmlContainer& each : database.GetList("Device"))
        if (DictOf(each).GetULong(CCString("ID")) == rootId)
            group = DictOf(each).GetULong(CCString("GroupID"));
    for (const CXmlContainer& each : database.GetList("Device")) {
        const CXmlDict& device = DictOf(each);
        const std::uint64_t id = device.GetULong(CCString("ID"));
        // Group 0 means no group. Without that test an ungrouped root would bring in the other
        // ungrouped devices too.
        if (id == rootId || (group != 0 && device.GetULong(CCString("GroupID")) == group))
            ids.Append(id);
    }
    return ids;
}

} // namespace

void InstallDeviceLauncherHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex)
{
    // Each wraps the handler it replaces, which answers the other dialogs.
    const auto wrap = [&handlers](const char* name, std::function<std::optional<CFakeReply>(const CFakePacket&)> mine) {
        // Copied out before the entry is overwritten, so the wrapper still has it to fall back on.
        // Indexing creates an empty handler for a new name, hence the test before the call.
        const TFakeHandler previous = handlers[name];
        handlers[name] = [previous, mine](const CFakePacket& request) {
            if (std::optional<CFakeReply> reply = mine(request))
                return *reply;
            // By now mine has returned and released any lock it took, so the earlier handler is
            // free to take the same mutex.
            return previous ? previous(request) : CFakeReply::Error("HandlerError", "no handler");
        };
    };
    wrap("CallPluginFunc", [&database, &mutex](const CFakePacket& request) -> std::optional<CFakeReply> {
        const CXmlDict& data = DictOf(request.data);
        const CCString function = data.GetValue(CCString("FuncName"));
        if (function == CCString("getDeviceFactoryUiXml"))
            return CFakeReply::String(kFactoryUi);
        if (function != CCString("getDeviceConfigUiXml"))
            return std::nullopt;
        // Needed for reading the plugin list. The mutex is not recursive, so the caller must not
        // already hold it.
        std::lock_guard<std::mutex> hold(mutex);
        return CFakeReply::String(DeviceTypeUi(database, request.target, data.GetValue(CCString("Arg1"))).GetStdString());
    });
    // The factory's closing request does not name its root: the opening one does.
    auto factoryRoot = std::make_shared<std::uint64_t>(0);
    // The lambda keeps the bare pointer, which stays valid after the loop because it points to a
    // string literal.
    for (const char* name : { "UiGetValues1", "UiGetValues2", "UiValidate" })
        wrap(name, [name, factoryRoot, &mutex](const CFakePacket& request) -> std::optional<CFakeReply> {
            const CXmlDict& data = DictOf(request.data);
            if (!IsDeviceDialog(data))
                return std::nullopt;
            // A request without the key leaves the remembered root alone. The dialogs share one
            // root, so the latest request that carries the key decides what UiClosed3 lists.
            if (data.HasKey("UiElemRootId")) {
                std::lock_guard<std::mutex> hold(mutex);
                *factoryRoot = data.GetULong(CCString("UiElemRootId"));
            }
            return CFakeReply::Data(Values(data, std::string(name) == "UiValidate"));
        });
    // A device's how-to page: an address under the reserved example domain.
    handlers["GetWikiStringForDevice"] = [](const CFakePacket& request) {
        const std::uint64_t id = DictOf(request.data).GetULong(CCString("ID"));
        return CFakeReply::String("https://www.example.com/wiki/device/" + std::to_string(id));
    };
    wrap("UiClosed2", [](const CFakePacket& request) -> std::optional<CFakeReply> {
        if (!IsDeviceDialog(DictOf(request.data)))
            return std::nullopt;
        return CFakeReply::String("");
    });
    wrap("UiClosed3", [&database, &mutex, factoryRoot](const CFakePacket& request) -> std::optional<CFakeReply> {
        const CXmlDict& data = DictOf(request.data);
        if (!IsDeviceDialog(data))
            return std::nullopt;
        // Covers both the remembered root and the device list read below.
        std::lock_guard<std::mutex> hold(mutex);
        CXmlDict reply("Data");
        reply.Add(GroupOf(database, *factoryRoot));
        return CFakeReply::Data(CXmlContainer(reply));
    });
}

} // namespace fakeserver
