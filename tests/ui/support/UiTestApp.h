#pragma once

// End-to-end tests of the whole client: a QApplication on the offscreen
// platform, the application as main makes it (COrvaneApp), the test server,
// and the scripted alert service in place of message boxes.

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientSettings.h"
#include "client/Folders.h"
#include "client/ServerSettings.h"
#include "database/client/DatabaseClient.h"
#include "foundation/RunLoop.h"
#include "tests/client/support/AppFixture.h"
#include "tests/fakeserver/FakeServer.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/KitApplication.h"
#include "ui/shell/AppShellQt.h"
#include "ui/shell/ConnStatusWindow.h"
#include "ui/shell/OrvaneApp.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

class QtWidgetsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char arg0[] = "orvane-ui-test";
        static char* argv[] = { arg0, nullptr };
        mApp = new CKitApplication(argc, argv);
    }
    void TearDown() override
    {
        // Qt's code would have used each after it was freed.
        EXPECT_EQ(event_delivery::WidgetsFreedUnderTheirDelivery(), 0)
            << "widgets freed while an event was delivered to them";
        delete mApp;
        mApp = nullptr;
    }

private:
    CKitApplication* mApp = nullptr;
};

namespace ui_test {

using namespace std::chrono_literals;
using app_test::RunFor;
using app_test::RunUntil;

class UiFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings files need the built-in defaults before launch.
        InstallQtResources();
        app_test::ResetClientSettings();
        // Quitting never stops a local server: other tests' stand-ins may run.
        app_test::WriteServerConnectionMode(1);
    }
    void TearDown() override { Quit(); }

    uint16_t StartServer(const fakeserver::CFakeServerConfig& config = fakeserver::CFakeServerConfig())
    {
        server = std::make_unique<fakeserver::CFakeServer>(config);
        return server->Start();
    }

    static CAppCoreOptions Options()
    {
        CAppCoreOptions options;
        options.useSpeechEngine = false;
        options.uploadWaitSteps = 500;
        return options;
    }

    // As main does it: the application, then launching.
    void Launch(const CAppCoreOptions& options = Options())
    {
        app = std::make_unique<COrvaneApp>(options);
        ASSERT_TRUE(app->FinishLaunching());
    }

    // Launched and synchronised with a server whose silence the client
    // notices within a second (StopHeartbeats).
    void LaunchWithQuickHeartbeats(fakeserver::CFakeServerConfig config = fakeserver::CFakeServerConfig())
    {
        config.heartbeatInterval = std::chrono::milliseconds(50);
        app_test::WriteRemoteSettings(StartServer(config));
        CAppCoreOptions options = Options();
        options.clientMgr.heartbeatTimeoutMs = 1000;
        Launch(options);
        ASSERT_TRUE(WaitForSync());
    }

    // The application's own loop, as main runs it, until something quits it;
    // after the time given it is ended with 99.
    static int RunApplication(std::chrono::milliseconds giveUpAfter = 10s)
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(giveUpAfter);
        return QApplication::exec();
    }

    void Quit() { app.reset(); }

    CQtAppShell& Shell() { return app->GetShell(); }
    CQtConnStatusWindow* StatusWindow() { return Shell().GetConnStatusWindow(); }

    bool WaitForSync(std::chrono::milliseconds timeout = 10s)
    {
        return app_test::WaitForSync(*server, timeout);
    }

    CScriptedAlertService alerts;
    std::unique_ptr<fakeserver::CFakeServer> server;
    std::unique_ptr<COrvaneApp> app;
};

// As main does it: the application with the full database client.
class DatabaseUiFixture : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
    }
    void TearDown() override
    {
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }
};

} // namespace ui_test
