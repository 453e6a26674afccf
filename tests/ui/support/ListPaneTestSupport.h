#pragma once

// The application against the test server with triggers and control pages
// of known IDs and names in its database, for the tests of the list panes,
// the dependency dialog and the control-page transfer.

#include "controlpages/ControlPage.h"
#include "database/client/DatabaseClient.h"
#include "model/events/EventWrapper.h"
#include "tests/ui/support/UiTestApp.h"

#include <string>
#include <utility>
#include <vector>

namespace pane_test {

using namespace std::chrono_literals;

inline CXmlContainer TriggerElement(std::uint64_t id, const std::string& name)
{
    CEventWrapper trigger(kEventClass_VarValChange, CCString(name));
    trigger.GetElem()->SetID(id);
    return CXmlContainer(trigger.WriteElemDict(kElemDictForm_Stream));
}

inline CXmlContainer PageElement(std::uint64_t id, const std::string& name, std::uint64_t folderId = 0)
{
    CControlPage page { CCString(name), CCString("notes"), CCPoint { 320, 480 } };
    page.SetID(id);
    page.SetFolderID(folderId);
    return CXmlContainer(page.WriteElemDict(kElemDictForm_Stream));
}

// The packet the client sent: a command with this Data.
inline std::string CommandBytes(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name><Data type=\"dict\">" + data + "</Data></Packet>";
}
inline std::string RequestBytes(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name><Data type=\"dict\">" + data + "</Data></Packet>";
}

class PaneAppTest : public ui_test::DatabaseUiFixture
{
protected:

    // The server with these triggers and pages, and the client synchronised.
    void LaunchWith(const std::vector<std::pair<std::uint64_t, std::string>>& triggers,
        const std::vector<std::pair<std::uint64_t, std::string>>& pages = {})
    {
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        app_test::WriteRemoteSettings(StartServer(config));
        for (const auto& [id, name] : triggers)
            server->AddElement("Trigger", TriggerElement(id, name));
        for (const auto& [id, name] : pages)
            server->AddElement("ControlPage", PageElement(id, name, 7));
        Launch();
        ASSERT_TRUE(WaitForSync());
    }

    // The names of the packets sent from the mark on.
    std::vector<std::string> NamesSince(std::size_t mark) const
    {
        std::vector<std::string> names;
        const auto packets = server->GetPackets();
        for (std::size_t i = mark; i < packets.size(); ++i)
            names.push_back(packets[i].name);
        return names;
    }
    std::vector<std::string> BytesOf(const std::string& name, std::size_t mark) const
    {
        std::vector<std::string> bytes;
        const auto packets = server->GetPackets();
        for (std::size_t i = mark; i < packets.size(); ++i)
            if (packets[i].name == name)
                bytes.push_back(packets[i].bytes);
        return bytes;
    }
};

} // namespace pane_test
