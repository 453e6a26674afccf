#pragma once

// The whole client synchronised with a small house of variables: the sample
// database plus three variable folders ("Weather" holding two variables, two
// empty ones), a variable in no folder and a read-only one. The variables
// window is the one the application edge made.

#include "database/FolderElem.h"
#include "database/client/DatabaseClient.h"
#include "model/elements/VariableElem.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/VariableWindow.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/VarElem.h"
#include "ui/browser/VariablesOutline.h"
#include "ui/kit/WindowController.h"

#include <gtest/gtest.h>

#include <string>

namespace variable_test {

using namespace std::chrono_literals;

inline constexpr std::uint64_t kWeather = 500;
inline constexpr std::uint64_t kEmptyA = 501;
inline constexpr std::uint64_t kEmptyB = 502;
inline constexpr std::uint64_t kOutsideTemp = 2101; // in Weather
inline constexpr std::uint64_t kWindSpeed = 2102; // in Weather
inline constexpr std::uint64_t kPorchLight = 2103; // in no folder
inline constexpr std::uint64_t kServerClock = 2104; // read-only, in no folder

// A packet exactly as the client writes it (a dictionary's keys in sorted order).
inline std::string ClientPacket(const std::string& type, const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">" + type + "</Type>"
        + "<Target type=\"string\">Server</Target><Name type=\"string\">" + name + "</Name>" + data
        + "</Packet>";
}

class VariableHouseTest : public ui_test::UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        const std::uint16_t port = StartServer(config);
        AddFolder(kWeather, "Weather");
        AddFolder(kEmptyA, "Empty A");
        AddFolder(kEmptyB, "Empty B");
        AddVariable(kOutsideTemp, "outsideTemp", "12", kWeather, false);
        AddVariable(kWindSpeed, "windSpeed", "3", kWeather, false);
        AddVariable(kPorchLight, "porchLight", "off", 0, false);
        AddVariable(kServerClock, "serverClock", "08:00", 0, true);
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
        ASSERT_TRUE(app_test::RunUntil([&] { return Outline().findLeaf(4, kServerClock) != nullptr; }, 10s));
        auto* owner = dynamic_cast<CVarWindowQt*>(app->GetEdge()->GetVarWindow());
        ASSERT_NE(owner, nullptr);
        window = owner->controller();
        tree = &window->treeController();
    }
    void TearDown() override
    {
        UiFixture::TearDown();
        FlushReleasedControllers();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    void AddFolder(std::uint64_t id, const char* name)
    {
        CFolderElem folder { CCString(name) };
        folder.SetID(id);
        server->AddElement("VariableFolder", CXmlContainer(folder.WriteElemDict(0)));
    }
    void AddVariable(
        std::uint64_t id, const char* name, const char* value, std::uint64_t folder, bool readOnly)
    {
        CVariableElem variable { CCString(name), CCString(value), readOnly };
        variable.SetID(id);
        variable.SetFolderID(folder);
        server->AddElement("Variable", CXmlContainer(variable.WriteElemDict(0)));
    }

    OutlineModel& Outline() { return app->GetOutline(); }
    ItemNode* Node(std::uint64_t variableId) { return Outline().findLeaf(4, variableId).get(); }
    ItemNode* Folder(std::uint64_t folderId)
    {
        for (const auto& folder : Outline().baseFolder(4)->childFolders())
            if (folder->elemId() == folderId)
                return folder.get();
        return nullptr;
    }

    // The bytes of the first packet of the name from the mark on.
    std::string SentBytes(const std::string& name, std::size_t from)
    {
        const auto packet = server->WaitForPacket(name, 5s, from);
        return packet ? packet->bytes : std::string("<nothing received>");
    }
    // Nothing of the name arrives while the marker command makes its round.
    bool NothingSent(const std::string& name, std::size_t from)
    {
        CVariableElem::SendSetName(CElemID(std::uint64_t(1)), CCString("marker"), false);
        server->WaitForPacket("VariableSetName", 5s, from);
        for (const auto& packet : server->GetPackets())
            if (packet.index >= from && packet.name == name)
                return false;
        return true;
    }

    VarWindowController* window = nullptr;
    VarTreeController* tree = nullptr;
};

} // namespace variable_test
