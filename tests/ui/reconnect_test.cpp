// The whole client losing its connection and connecting again, many times:
// what it holds for one connection must go with it, not pile up.

#include "database/client/DatabaseClient.h"
#include "foundation/MainThread.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/DeviceList.h"
#include "ui/shell/MainMenu.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QPixmapCache>

#include <gtest/gtest.h>

namespace {

using namespace ui_test;

// Statics are initialised before the test program's main runs the tests, so the Qt environment is
// set up before the first test body. googletest owns and deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Hidden and parentless widgets count too, so a window that was closed but never deleted still
// shows up here.
std::size_t CountWidgets(bool menusOnly)
{
    std::size_t count = 0;
    for (QWidget* widget : QApplication::allWidgets())
        count += !menusOnly || qobject_cast<QMenu*>(widget) != nullptr;
    return count;
}

struct SHeld
{
    std::size_t widgets = 0;
    std::size_t menus = 0;
    std::size_t handlers = 0;
    std::size_t devices = 0;
    std::size_t deviceRows = 0;

    bool operator==(const SHeld& other) const
    {
        return widgets == other.widgets && menus == other.menus && handlers == other.handlers
            && devices == other.devices && deviceRows == other.deviceRows;
    }
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of SHeld.
// Without it a failed comparison would print raw bytes.
void PrintTo(const SHeld& held, std::ostream* out)
{
    *out << "widgets " << held.widgets << ", menus " << held.menus << ", handlers " << held.handlers
         << ", devices " << held.devices << ", device rows " << held.deviceRows;
}

class ReconnectTest : public DatabaseUiFixture
{
protected:
    void LaunchSynchronised()
    {
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        app_test::WriteRemoteSettings(StartServer(config));
        Launch();
        ASSERT_TRUE(WaitForSync());
        Settle();
    }

    // The queued menu rebuilds and deferred deletions run.
    static void Settle() { RunFor(300ms); }

    // The server drops the connection; the client connects again as the
    // status window does, and synchronises.
    void DropAndReconnect()
    {
        // Read before the drop: only a packet beyond this count proves that the new connection has
        // synchronised.
        const std::size_t synced = server->CountPackets("ClientConnectComplete");
        server->CloseConnection();
        // Without this wait the next condition could still see the enabled state of the old
        // connection.
        ASSERT_TRUE(RunUntil([] { return !CAppCore::IsAppEnabled(); }));
        CQtConnStatusWindow::ReconnectWithSavedSettings();
        ASSERT_TRUE(RunUntil([&] {
            return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced;
        }));
        Settle();
    }

    SHeld Held()
    {
        SHeld held;
        held.widgets = CountWidgets(false);
        held.menus = CountWidgets(true);
        held.handlers = CCMainThread::GetInstance()->GetCommandManager().GetHandlerCount();
        TCListEnumConst<CDeviceWrapper> walk = CDatabaseClient::GetCurrent()->GetDeviceEnumerator();
        while (walk.Next())
            ++held.devices;
        held.deviceRows = app->GetDeviceList().countOfElemArray();
        return held;
    }
};

TEST_F(ReconnectTest, WhatTheClientHoldsStaysFlatOverManyConnections)
{
    LaunchSynchronised();
    // The baseline is taken after one reconnect, so what is made once on the first reconnect does
    // not look like growth.
    DropAndReconnect();
    const SHeld first = Held();
    // An empty client would stay flat as well and prove nothing.
    ASSERT_GT(first.devices, 0u);
    EXPECT_EQ(first.deviceRows, first.devices);

    // Something the style drew for the windows of an earlier connection.
    QPixmap drawn(16, 16);
    drawn.fill(Qt::red);
    const QPixmapCache::Key earlier = QPixmapCache::insert(drawn);
    // Found here first, so that its absence at the end means it was removed and not that it was
    // never stored.
    ASSERT_TRUE(QPixmapCache::find(earlier, &drawn));

    // A single widget left behind by each connection would make the last count 20 higher than the
    // first. The wrapper ends the test at the first reconnect that fails.
    for (int i = 0; i < 20; ++i)
        ASSERT_NO_FATAL_FAILURE(DropAndReconnect());
    EXPECT_EQ(Held(), first);
    // Those windows are gone, and so is what was drawn for them.
    EXPECT_FALSE(QPixmapCache::find(earlier, &drawn));
}

TEST_F(ReconnectTest, RebuiltMenuBarsKeepOneSetOfMenus)
{
    LaunchSynchronised();
    CMainMenu* mainMenu = CMainMenu::GetInstance();
    ASSERT_NE(mainMenu, nullptr);
    // One rebuild comes before the count, so rebuilt bars are compared with a rebuilt bar and not
    // with the one made at launch.
    mainMenu->resetExtensionsMenu();
    Settle();
    const std::size_t menus = CountWidgets(true);
    ASSERT_GT(menus, 0u);
    for (int i = 0; i < 5; ++i) {
        mainMenu->resetExtensionsMenu();
        Settle();
    }
    EXPECT_EQ(CountWidgets(true), menus);
}

} // namespace
