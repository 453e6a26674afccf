// The device models against the test server: the bytes of their command
// setters, and the device list model over a real synchronisation of the
// generated 10,000-device database, following the server's broadcasts.

#include "client/PluginStatusSink.h"
#include "database/ViewSinks.h"
#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "plugins/PluginModels.h"
#include "tests/client/support/AppFixture.h"
#include "tests/fakeserver/RawClient.h"
#include "tests/model/support/ConnectedTestSupport.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/support/testdb/TestDatabase.h"
#include "ui/browser/DeviceList.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;
using devtest::Bool;
using devtest::Int;
using devtest::Props;
using devtest::Str;

// Checks the device models against a test server, first one setter at a time and then as a whole
// list. The setter tests build a model from parsed XML and compare the packet the server recorded
// byte for byte. The list test puts generated data into the server, lets the application
// synchronise, builds the models and lays a sorting proxy over them. It then follows one rename
// along its full path: setter, command, server broadcast, changed row, name lookup, sorted view.
// The name setter itself leaves the model alone; the new name arrives with the server's answer.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// The data goes in as given, so a caller passes elements that are already escaped and in the order
// the client writes them.
std::string Command(const std::string& name, const std::string& data)
{
    return "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
           "<Name type=\"string\">"
        + name + "</Name><Data type=\"dict\">" + data + "</Data></Packet>";
}

// Has to match the ID that Device() gives its element. The expected data lists its keys
// alphabetically, so this stands after Amount but before NewName.
const std::string kId = "<ID type=\"integer\">42</ID>";

// The extra elements in inner follow the common ones, so a test adds just the properties its
// setter looks at. The class code decides what the model can do: below, 1 serves as relay, 2 as
// dimmer, 4 as I/O device and 5 as sprinkler.
CDeviceWrapper Device(int classCode, const std::string& inner)
{
    CDeviceWrapper device;
    device.SED(elemtest::Parse("<Device type=\"dict\">" + Int("Class", std::to_string(classCode))
        + Str("Name", "Hall") + Int("ID", "42") + Int("Protocol", "1") + inner + "</Device>"));
    return device;
}

// ---- the setters on the wire --------------------------------------------------------------

class DeviceSetterWireTest : public elemtest::ConnectedTest
{
};

TEST_F(DeviceSetterWireTest, NameSetterSendsTheCommandAndChangesNothing)
{
    DeviceElem model(Device(1, ""));
    // The ampersand shows that text is escaped on its way into the packet. The rename is expected
    // in the WaitingCommand form, unlike the plain commands of the next test.
    EXPECT_EQ(Sent("DeviceSetName", [&] { model.setName(CCString("Hall & Stairs")); }),
        rawtest::WaitingCommand(Command("DeviceSetName", kId + "<NewName type=\"string\">Hall &amp; Stairs</NewName>")));
    EXPECT_EQ(model.name().GetStdString(), "Hall");
}

TEST_F(DeviceSetterWireTest, SettersSendTheirCommandsWhenTheDeviceCanTakeThem)
{
    DeviceElem dimmer(Device(2, ""));
    DeviceElem relay(Device(1, ""));
    DeviceElem sprinkler(Device(5, Int("TypeFlags2", "4096")));
    // Two outputs make index 2 the last valid one: the table sets it, and the guarded part below
    // tries 3.
    DeviceElem io(Device(4, Props(Int("NumBinaryOutputs", "2") + Int("NumBinaryInputs", "1"))));
    struct Case
    {
        const char* name;
        std::function<void()> send;
        std::string data;
    };
    // Zone index 4 starts a zone, while 5 and 0 both turn into a stop command that carries the
    // device ID and no zone.
    const Case cases[] = {
        { "SetBrightness", [&] { dimmer.setBrightnessVal(55); },
            "<Amount type=\"integer\">55</Amount>" + kId },
        { "DeviceSetDesc", [&] { relay.setDescription(CCString("by the door")); },
            "<Description type=\"string\">by the door</Description>" + kId },
        { "DeviceSetDisplayInRemoteUI", [&] { relay.setRemoteDisplay(false); },
            "<EnableDisplay type=\"bool\">false</EnableDisplay>" + kId },
        { "DisableDeviceComm", [&] { relay.setEnableComm(false); }, kId },
        { "SprinklerManualOn", [&] { sprinkler.setSprinklerActiveZoneIndex(4); },
            kId + "<ZoneIndex type=\"integer\">4</ZoneIndex>" },
        { "SprinklerStopAll", [&] { sprinkler.setSprinklerActiveZoneIndex(5); }, kId },
        { "SprinklerStopAll", [&] { sprinkler.setSprinklerActiveZoneIndex(0); }, kId },
        { "IOOutputSetVal", [&] { io.setIoOutputState(2, 1); },
            kId + "<OutputIndex type=\"integer\">2</OutputIndex><OutputVal type=\"integer\">1</OutputVal>" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sent(c.name, c.send), Command(c.name, c.data)) << c.name;
    }

    // Guarded setters send nothing: the next packet is the marker.
    const std::size_t mark = server->GetPacketCount();
    // Each of these four asks for something the device lacks: brightness, speed or a zone on a
    // relay, and a third output where there are two.
    relay.setBrightnessVal(10);
    relay.setSpeedControlVal(3);
    io.setIoOutputState(3, 1);
    relay.setSprinklerActiveZoneIndex(1);
    // Enabling communication has no such guard, so its packet ends the sequence. Had one of the
    // four calls above sent anything, that packet would sit at the mark instead.
    relay.setEnableComm(true);
    ASSERT_TRUE(server->WaitForPacket("EnableDeviceComm", 5s, mark));
    const auto packets = server->GetPackets();
    ASSERT_GT(packets.size(), mark);
    EXPECT_EQ(packets[mark].name, "EnableDeviceComm");
}

// ---- the list over a synchronised database --------------------------------------------------

class DeviceListSyncTest : public app_test::AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        RegisterDatabaseClientFactory();
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        // An empty factory undoes the registration in SetUp, so it does not carry over into the
        // next test.
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    // Declaration order matters: the sinks point at the members above them, and destruction in
    // reverse order removes the overrides before the models they lead to.
    CPluginModels plugins;
    StPluginStatusSinkOverride pluginSink { &plugins };
    DeviceList list;
    CDeviceViewSink sink { list };
    StListModelSinkOverride<CDeviceWrapper> deviceSink { &sink };
};

TEST_F(DeviceListSyncTest, TheGeneratedDatabaseFollowsTheServer)
{
    testdb::CTestDatabase generator;
    fakeserver::CFakeServerConfig config;
    // 1,073,741,824, so that the large device list does not run into the packet limit.
    config.maxPacketSize = 1u << 30;
    app_test::WriteRemoteSettings(StartServer(config));
    // The data must be in place before Launch, because the synchronisation reads what the server
    // holds then.
    generator.InstallInto(*server);
    CAppCoreOptions options = Options();
    // Two minutes, longer than the 90 seconds allowed for the synchronisation, so a slow run is
    // not cut short by the heartbeat.
    options.clientMgr.heartbeatTimeoutMs = 120000;
    const auto started = std::chrono::steady_clock::now();
    Launch(options);
    ASSERT_TRUE(WaitForSync(90s));
    const auto synced = std::chrono::steady_clock::now();

    // What the application does after every synchronisation.
    list.reloadListData();
    std::printf("synchronised in %.2f s, device models built in %.2f s\n",
        std::chrono::duration<double>(synced - started).count(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - synced).count());
    const std::size_t count = generator.GetSpec().devices;
    ASSERT_EQ(list.countOfElemArray(), count);
    EXPECT_EQ(list.elemMap().size(), count);
    {
        // Row i of the unsorted list must be the i-th device of the database's own enumeration.
        TCListEnumConst<CDeviceWrapper> walk = CDatabaseClient::GetCurrent()->GetDeviceEnumerator();
        std::size_t i = 0;
        while (const CDeviceWrapper* device = walk.Next())
            EXPECT_EQ(list.objectInElemArrayAtIndex(i++)->elemId(), device->GID());
    }

    // In Fatal mode the first broken model rule ends the process. Both testers live to the end of
    // the test, so they also watch the sorting and the rename.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    DeviceSortProxy proxy(list);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Sorted by name.
    proxy.sort(DeviceList::kColName);
    ASSERT_EQ(proxy.rowCount(), static_cast<int>(count));
    for (int row = 1; row < proxy.rowCount(); ++row) {
        const QString a = proxy.index(row - 1, DeviceList::kColName).data().toString();
        const QString b = proxy.index(row, DeviceList::kColName).data().toString();
        ASSERT_LE(QString::compare(a, b, Qt::CaseInsensitive), 0) << row;
    }
    // Sorted by status: by group, then by name inside a group.
    proxy.sort(DeviceList::kColStatus);
    // Counts runs of equal sort values, starting with the first row's: values 1, 1, 2, 3 give
    // three groups.
    std::size_t groups = 1;
    for (int row = 1; row < proxy.rowCount(); ++row) {
        const DeviceElem* a = list.modelAt(proxy.mapToSource(proxy.index(row - 1, 0)));
        const DeviceElem* b = list.modelAt(proxy.mapToSource(proxy.index(row, 0)));
        // A model without a status counts as 0 and so belongs before the others; names are not
        // compared for it.
        const std::uint64_t ga = a->status() ? a->status()->sortValue() : 0;
        const std::uint64_t gb = b->status() ? b->status()->sortValue() : 0;
        ASSERT_LE(ga, gb) << row;
        if (ga == gb && a->status() && b->status()) {
            ASSERT_LE(CompareTextCaseInsensitive(a->name(), b->name()), 0) << row;
        }
        groups += ga != gb;
    }
    EXPECT_GT(groups, 5u) << "the generated devices span the status groups";
    proxy.sort(DeviceList::kColName);

    // The name setter sends the command; the row changes only with the
    // server's "ReplacedDevice", in place, with one dataChanged.
    const std::size_t index = count / 2;
    DeviceElem* model = list.objectInElemArrayAtIndex(index);
    const CCString oldName = model->name();
    // The two escaped bytes are one accented letter in UTF-8 and must reach the packet unchanged.
    const CCString newName("Renamed device \xC3\xA9");
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy structure(&list, &QAbstractItemModel::layoutChanged);
    const std::size_t mark = server->GetPacketCount();
    model->setName(newName);
    const auto sent = server->WaitForPacket("DeviceSetName", 5s, mark);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->bytes,
        rawtest::WaitingCommand(Command("DeviceSetName",
            "<ID type=\"integer\">" + std::to_string(model->elemId()) + "</ID><NewName type=\"string\">"
                + newName.GetStdString() + "</NewName>")));
    EXPECT_EQ(model->name(), oldName);
    ASSERT_TRUE(app_test::RunUntil([&] { return model->name() == newName; }, 10s));
    // The same pointer in the same place: the broadcast updates the existing model, so pointers
    // held elsewhere stay valid.
    EXPECT_EQ(list.objectInElemArrayAtIndex(index), model);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), static_cast<int>(index));
    EXPECT_EQ(list.modelForName(newName), model);
    // The lookup by name has to drop the old key as well as learn the new one.
    EXPECT_EQ(list.modelForName(oldName), nullptr);
    EXPECT_EQ(list.countOfElemArray(), count);
    // The sorted view follows the new name.
    const QModelIndex shown = proxy.mapFromSource(list.index(static_cast<int>(index), 0));
    EXPECT_EQ(shown.data().toString().toStdString(), newName.GetStdString());
    // The first row has no neighbour above it to compare with.
    if (shown.row() > 0) {
        const QString before = proxy.index(shown.row() - 1, 0).data().toString();
        EXPECT_LE(QString::compare(before, shown.data().toString(), Qt::CaseInsensitive), 0);
    }
}

} // namespace
