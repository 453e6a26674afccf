#pragma once

// A core (not started) holding a small database client whose names and IDs
// the tests set, so that descriptions can look referenced elements up.

#include "client/AppCore.h"
#include "client/DatabaseClient.h"
#include "client/ElemTypes.h"
#include "foundation/CCError.h"
#include "model/elements/DeviceBase.h"
#include "model/elements/DeviceListSource.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace elemtest {

class CFakeDatabaseClient : public CDatabaseClientBase
{
public:
    void Add(int elemType, unsigned long id, const CCString& name) { mNames[{ elemType, id }] = name; }

    void FetchAllLists() override { }
    unsigned long LookupIDByName(int elemType, const CCString& name, bool mustExist) override
    {
        for (const auto& entry : mNames)
            if (entry.first.first == elemType && entry.second == name)
                return entry.first.second;
        if (mustExist)
            ThrowError(kElementNotFoundError, name);
        return 0;
    }
    CCString LookupNameByID(int elemType, unsigned long id, bool mustExist) override
    {
        const auto found = mNames.find({ elemType, id });
        if (found != mNames.end())
            return found->second;
        if (mustExist)
            ThrowError(kElementNotFoundError);
        return CCString();
    }
    void VisitPluginDevices(const TElemVisitor&) const override { }
    void VisitPluginTriggers(const TElemVisitor&) const override { }

private:
    std::map<std::pair<int, unsigned long>, CCString> mNames;
};

// A fake database that also lists its devices, as the full client does. The
// plain CFakeDatabaseClient deliberately lists none.
class CFakeDeviceListDatabase : public CFakeDatabaseClient, public IDeviceListSource
{
public:
    // Lists the device and makes its name visible to the look-ups.
    void AddDevice(std::shared_ptr<CDeviceBase> device)
    {
        Add(kElemType_Device, device->GID(), device->GetName());
        mDevices.push_back(std::move(device));
    }
    void VisitDevices(const TVisitor& visit) const override
    {
        for (const auto& device : mDevices)
            if (!visit(*device))
                return;
    }

private:
    std::vector<std::shared_ptr<CDeviceBase>> mDevices;
};

// Each test gets a core with an empty fake database; `db` adds names.
class FakeDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CAppCoreOptions options;
        options.useSpeechEngine = false;
        core = std::make_unique<CAppCore>(options);
        auto client = std::make_unique<CFakeDatabaseClient>();
        db = client.get();
        core->_InstallDatabaseClient(std::move(client));
    }
    void TearDown() override { core.reset(); }

    // Drops the database client: descriptions must then fail softly.
    void DropDatabase()
    {
        core->_InstallDatabaseClient(nullptr);
        db = nullptr;
    }

    std::unique_ptr<CAppCore> core;
    CFakeDatabaseClient* db = nullptr;
};

// As FakeDatabaseTest, but the database also lists devices: `devices` adds them.
class FakeDeviceListTest : public FakeDatabaseTest
{
protected:
    void SetUp() override
    {
        FakeDatabaseTest::SetUp();
        auto client = std::make_unique<CFakeDeviceListDatabase>();
        devices = client.get();
        db = client.get();
        core->_InstallDatabaseClient(std::move(client));
    }

    CFakeDeviceListDatabase* devices = nullptr;
};

} // namespace elemtest
