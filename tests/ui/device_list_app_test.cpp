// The application's device list model: registered at start-up, filled after
// the synchronisation and kept current from the server's broadcasts.

#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "plugins/PluginModels.h"
#include <QWidget>

#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/DeviceList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace ui_test;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

using DeviceListAppTest = DatabaseUiFixture;

// Compares the list row by row with the client's own enumeration, then the plugin flags with the
// plugin list, and last renames a device to see the change come back.
TEST_F(DeviceListAppTest, TheSynchronisedDevicesAreListedAndFollowTheServer)
{
    fakeserver::CFakeServerConfig config;
    config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
    // Written before Launch(), so that the application finds the fake server's settings when it
    // starts.
    app_test::WriteRemoteSettings(StartServer(config));
    Launch();
    ASSERT_TRUE(WaitForSync());

    DeviceList& list = app->GetDeviceList();
    std::vector<std::uint64_t> cached;
    {
        TCListEnumConst<CDeviceWrapper> walk = CDatabaseClient::GetCurrent()->GetDeviceEnumerator();
        while (const CDeviceWrapper* device = walk.Next())
            cached.push_back(device->GID());
    }
    ASSERT_FALSE(cached.empty());
    ASSERT_EQ(list.countOfElemArray(), cached.size());
    for (std::size_t i = 0; i < cached.size(); ++i)
        EXPECT_EQ(list.objectInElemArrayAtIndex(i)->elemId(), cached[i]);

    // The plugin states reported after the synchronisation reach the plugin devices.
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("GetPluginStatusList") == 2; }));
    RunFor(200ms);
    std::size_t pluginDevices = 0;
    std::size_t runningDevices = 0;
    for (DeviceElem* device : list.elemArray()) {
        if (device->pluginID().IsEmpty())
            continue;
        ++pluginDevices;
        // Counted because the comparisons below would also pass with every flag false, which is
        // how it would look if no state had arrived.
        runningDevices += device->pluginAvailable();
        bool running = false, enabled = false, isInterface = false;
        app->GetPluginModels().GetPluginList().getPluginStatesForUi(
            device->pluginID(), &running, &enabled, &isInterface);
        EXPECT_EQ(device->pluginAvailable(), running) << device->name().GetStdString();
        EXPECT_EQ(device->pluginEnabled(), enabled) << device->name().GetStdString();
        EXPECT_EQ(device->controlsEnabled(), running) << device->name().GetStdString();
    }
    EXPECT_GT(pluginDevices, 0u);
    EXPECT_GT(runningDevices, 0u) << "no device of a running plugin: the states did not arrive";

    DeviceElem* model = list.objectInElemArrayAtIndex(0);
    // The spies start after the synchronisation and the plugin states, so they see just the
    // rename: one dataChanged, no reset, and the same model object in row 0.
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    model->setName(CCString("Front porch light"));
    ASSERT_TRUE(RunUntil([&] { return model->name() == CCString("Front porch light"); }));
    EXPECT_EQ(list.objectInElemArrayAtIndex(0), model);
    EXPECT_EQ(list.modelForName(CCString("Front porch light")), model);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
}

} // namespace
