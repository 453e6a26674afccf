/*
 * Registers two handlers that answer from constants: the fixed port names as a vector of "Port"
 * strings, and a plain true. Both ignore the packet they get and keep no state.
 */
#include "tests/fakeserver/FakeInterfaces.h"

namespace fakeserver {

void InstallInterfaceHandlers(std::map<std::string, TFakeHandler>& handlers)
{
    handlers["GetSerialPortList"] = [](const CFakePacket&) {
        CXmlVector ports("Data");
        for (const char* port : kSerialPorts)
            ports.Append(CXmlContainer(kXmlString, "Port", port));
        return CFakeReply::Data(CXmlContainer(ports));
    };
    handlers["IsFtdiDriverInstalled"] = [](const CFakePacket&) {
        CXmlContainer installed(kXmlBool, "Data", "true");
        return CFakeReply::Data(installed);
    };
}

} // namespace fakeserver
