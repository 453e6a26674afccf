#pragma once

// The step model against the demo house: the whole client synchronised with
// the test server serving the demo house, and the editor stand-in offering
// the mirror's elements.

#include "database/client/DatabaseClient.h"
#include "tests/support/demohouse/DemoHouse.h"
#include "tests/ui/support/ActionStepHostFake.h"
#include "tests/ui/support/UiTestApp.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace step_test {

using namespace std::chrono_literals;

// The client synchronised with the demo house.
class DemoHouseTest : public ui_test::DatabaseUiFixture
{
protected:
    void SetUp() override
    {
        DatabaseUiFixture::SetUp();
        ASSERT_TRUE(mFolder.isValid());
        const std::string path = mFolder.filePath("demo-house.orvaDb").toStdString();
        demohouse::WriteDemoHouse(path, 820000000);
        fakeserver::CFakeServerConfig config;
        config.databaseFile = path;
        CAppCoreOptions options = Options();
        Tune(config, options);
        const std::uint16_t port = StartServer(config);
        app_test::WriteRemoteSettings(port);
        Launch(options);
        ASSERT_TRUE(WaitForSync());
        host.FillFromMirror();
    }

    // For a fixture that needs other timing of the server or the client.
    virtual void Tune(fakeserver::CFakeServerConfig&, CAppCoreOptions&) { }

    static std::uint64_t IdOf(int elemType, const char* name)
    {
        return CDatabaseClient::GetCurrent()->LookupIDByName(elemType, CCString(name), true);
    }
    static std::uint64_t DeviceId(const char* name) { return IdOf(1, name); }
    static std::uint64_t VariableId(const char* name) { return IdOf(4, name); }

    CRecordingStepHost host;

private:
    QTemporaryDir mFolder;
};

} // namespace step_test
