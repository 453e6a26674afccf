// The whole database mirrored end to end: a real application core connects to
// the test server holding a generated database of every element kind (10,000
// devices, 2,000 triggers, schedules and action groups, 5,000 variables, 200
// control pages, folders for every list), loads it, then follows a scripted
// stream of the server's list broadcasts. Afterwards every cached element,
// written in the server form, must equal the server's dictionary, list by list
// and in order.
//
// The stream is made by the test server's own list protocol, run on a copy of
// its database, so the broadcasts are exactly those the server sends after
// each change; the server's database is then set to that copy.

#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/elements/ListElem.h"
#include "tests/client/support/AppFixture.h"
#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeListProtocol.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/support/testdb/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace app_test;
using namespace std::chrono_literals;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// Built once: generating the database takes a few seconds under the sanitizers.
testdb::CTestDatabase& Database()
{
    static testdb::CTestDatabase* const database = new testdb::CTestDatabase();
    return *database;
}

struct CListWord
{
    const char* word;
    const char* tag;
    int elemType;
};

const CListWord kElementLists[] = {
    { "ActionGroup", "ActionGroup", 0 },
    { "Device", "Device", 1 },
    { "TDTrigger", "TDTrigger", 2 },
    { "Trigger", "Trigger", 3 },
    { "Variable", "Variable", 4 },
    { "ControlPage", "ControlPage", 5 },
};

std::uint64_t IDOf(const CXmlContainer& elem)
{
    return elem.GetDict().Get("ID").GetULong();
}

// ---- the client against the server ---------------------------------------------------

// Error lines logged on any thread (a broadcast the cache refused is logged
// by the command queue and otherwise goes unnoticed).
class CErrorLines : public ILogSink
{
public:
    void Write(int type, const CCString& line) override
    {
        if (type == 0)
            return;
        std::lock_guard<std::mutex> hold(mLock);
        mLines.push_back(line.GetStdString());
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> hold(mLock);
        return mLines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(mLock);
        mLines.clear();
    }

private:
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
};

template <typename T> std::vector<CXmlDict> Written(TCListEnumConst<T> walk)
{
    std::vector<CXmlDict> out;
    while (const T* elem = walk.Next())
        out.push_back(elem->WriteElemDict(kElemDictForm_Server));
    return out;
}

// Each list of the client's caches, written in the server form, by list word.
std::map<std::string, std::vector<CXmlDict>> ClientLists()
{
    const CDatabaseClient& db = *CDatabaseClient::GetCurrent();
    std::map<std::string, std::vector<CXmlDict>> lists;
    lists["ActionGroup"] = Written(db.GetActionGroupEnumerator());
    lists["Device"] = Written(db.GetDeviceEnumerator());
    lists["TDTrigger"] = Written(db.GetScheduleEnumerator());
    lists["Trigger"] = Written(db.GetTriggerEnumerator());
    lists["Variable"] = Written(db.GetVariableEnumerator());
    lists["ControlPage"] = Written(db.GetControlPageEnumerator());
    for (const CListWord& list : kElementLists)
        lists[std::string(list.word) + "Folder"] = Written(db.GetFolderEnumerator(list.elemType));
    return lists;
}

// Compares every list; answers the lists that differ, each with its first
// difference.
std::vector<std::string> Differences(const fakeserver::CFakeServer& server)
{
    std::vector<std::string> out;
    const auto client = ClientLists();
    for (const std::string& word : testdb::CTestDatabase::GetListWords()) {
        const std::string difference = testdb::FirstDifference(word, server.GetList(word), client.at(word));
        if (!difference.empty())
            out.push_back(difference);
    }
    return out;
}

// The server's side of the stream: changes made by its list protocol on a
// copy of its database, the broadcasts that follow each change sent at once.
class CScript
{
public:
    CScript(fakeserver::CFakeServer& server, testdb::CTestDatabase& generator)
        : mServer(server)
        , mGen(generator)
        , mProtocol(mDatabase)
    {
        generator.FillDatabase(mDatabase);
    }

    const fakeserver::CFakeDatabase& GetDatabase() const { return mDatabase; }
    std::size_t GetBroadcastCount() const { return mBroadcastCount; }
    const std::map<std::string, std::size_t>& GetCounts() const { return mCounts; }

    // One list command, as another client would send it.
    void Command(const std::string& name, const CXmlDict& payload)
    {
        std::vector<fakeserver::CFakeBroadcast> broadcasts;
        mProtocol.Handle(name, CXmlContainer(payload), broadcasts);
        for (const auto& broadcast : broadcasts)
            Send(broadcast.name, broadcast.data);
    }

    void Send(const std::string& name, const CXmlContainer& data)
    {
        ASSERT_TRUE(mServer.SendBroadcast(name, data)) << name;
        ++mBroadcastCount;
        std::string kind = name;
        for (const char* prefix : { "Added", "Removed", "Replaced" })
            if (name.rfind(prefix, 0) == 0 && name != "ReplacedAllDevices")
                kind = prefix;
        ++mCounts[kind];
    }

    const CXmlVector& List(const std::string& word) const { return mDatabase.GetList(word); }

    // The ID of a random element (or folder) of the list.
    std::uint64_t Pick(const std::string& word)
    {
        const CXmlVector& list = List(word);
        if (list.IsEmpty())
            return 0;
        return IDOf(list[static_cast<std::int64_t>(mGen.GetRandom().Below(list.GetSize()))]);
    }
    std::uint64_t PickFolder(int elemType, unsigned topLevelPercent)
    {
        if (mGen.GetRandom().Chance(topLevelPercent))
            return 0;
        return Pick(std::string(kElementLists[elemType].word) + "Folder");
    }

    CXmlDict MakeElement(int elemType, const CCString& name, std::uint64_t id, std::uint64_t folder)
    {
        const std::uint64_t variant = mGen.GetRandom().Below(1000);
        switch (elemType) {
        case 0:
            return mGen.MakeActionGroup(id, name, folder, variant);
        case 1:
            return mGen.MakeDevice(id, name, folder, variant);
        case 2:
            return mGen.MakeSchedule(id, name, folder, variant);
        case 3:
            return mGen.MakeTrigger(id, name, folder, variant);
        case 4:
            return mGen.MakeVariable(id, name, folder, variant);
        default:
            return mGen.MakeControlPage(id, name, folder, variant);
        }
    }

    CCString NewName(int elemType)
    {
        const std::uint64_t index = 100000 + mNamed++;
        switch (elemType) {
        case 0:
            return testdb::CTestDatabase::ActionGroupName(index);
        case 1:
            return testdb::CTestDatabase::DeviceName(index);
        case 2:
            return testdb::CTestDatabase::ScheduleName(index);
        case 3:
            return testdb::CTestDatabase::TriggerName(index);
        case 4:
            return testdb::CTestDatabase::VariableName(index);
        default:
            return testdb::CTestDatabase::ControlPageName(index);
        }
    }

    void Add(int elemType, const CCString& name)
    {
        const CListWord& list = kElementLists[elemType];
        const std::uint64_t folder = PickFolder(elemType, 30);
        CXmlDict payload(CCString("Data"));
        payload["ElemType"].SetUShort(static_cast<std::uint16_t>(elemType));
        payload["SelectElem"].SetBool(mGen.GetRandom().Chance(30));
        if (folder != 0)
            payload["FolderID"].SetULong(folder);
        payload.Add(MakeElement(elemType, name, 0, folder));
        Command(std::string("Add") + list.word, payload);
    }

    // A new element in place of a random one: another class or kind, its
    // name kept or changed.
    void Replace(int elemType)
    {
        const CListWord& list = kElementLists[elemType];
        const CXmlVector& elems = List(list.word);
        const CXmlDict& old
            = elems[static_cast<std::int64_t>(mGen.GetRandom().Below(elems.GetSize()))].GetDict();
        const std::uint64_t id = old.Get("ID").GetULong();
        const CCString name = mGen.GetRandom().Chance(50) ? old.GetValue("Name") : NewName(elemType);
        CXmlDict payload(CCString("Data"));
        payload["ID"].SetULong(id);
        payload["ElemType"].SetUShort(static_cast<std::uint16_t>(elemType));
        payload["SelectElem"].SetBool(mGen.GetRandom().Chance(30));
        payload.Add(MakeElement(elemType, name, id, PickFolder(elemType, 30)));
        Command(std::string("Replace") + list.word, payload);
    }

    void Remove(const std::string& word, int elemType, std::uint64_t id, bool deleteChildren = false)
    {
        CXmlDict payload(CCString("Data"));
        payload["ID"].SetULong(id);
        payload["ElemType"].SetUShort(static_cast<std::uint16_t>(elemType));
        if (word.size() > 6 && word.compare(word.size() - 6, 6, "Folder") == 0)
            payload["DeleteAllChildren"].SetBool(deleteChildren);
        Command("Remove" + word, payload);
    }

    void Duplicate(int elemType)
    {
        const CListWord& list = kElementLists[elemType];
        CXmlDict payload(CCString("Data"));
        payload["ID"].SetULong(Pick(list.word));
        payload["ElemType"].SetUShort(static_cast<std::uint16_t>(elemType));
        payload["SelectElem"].SetBool(true);
        payload["NewName"].SetString(NewName(elemType));
        Command(std::string("Dup") + list.word, payload);
    }

    void Move(int elemType)
    {
        CXmlDict payload(CCString("Data"));
        payload["ElemType"].SetUShort(static_cast<std::uint16_t>(elemType));
        payload["ID"].SetULong(Pick(kElementLists[elemType].word));
        const std::uint64_t folder = PickFolder(elemType, 25);
        if (folder != 0)
            payload["FolderID"].SetULong(folder);
        Command("MoveToFolder", payload);
    }

    void AddFolder(int elemType)
    {
        CXmlDict payload(CCString("Data"));
        payload["ElemType"].SetUShort(static_cast<std::uint16_t>(elemType));
        payload["SelectElem"].SetBool(false);
        payload.Add(mGen.MakeFolder(
            0, testdb::CTestDatabase::FolderName(elemType, 1000 + mNamed++), mGen.GetRandom().Below(20)));
        Command(std::string("Add") + kElementLists[elemType].word + "Folder", payload);
    }

    void RenameFolder(int elemType)
    {
        const std::string word = std::string(kElementLists[elemType].word) + "Folder";
        CXmlDict payload(CCString("Data"));
        payload["ID"].SetULong(Pick(word));
        payload["ElemType"].SetUShort(static_cast<std::uint16_t>(elemType));
        payload["SelectElem"].SetBool(false);
        payload.Add(mGen.MakeFolder(0, testdb::CTestDatabase::FolderName(elemType, 2000 + mNamed++), 1));
        Command("Replace" + word, payload);
    }

    // The per-element commands that end in a "Replaced" broadcast.
    void SetName(const std::string& word, int elemType)
    {
        CXmlDict payload(CCString("Data"));
        payload["ID"].SetULong(Pick(word));
        payload["NewName"].SetString(NewName(elemType));
        Command(word + "SetName", payload);
    }

    void SetDisplay(const std::string& word)
    {
        CXmlDict payload(CCString("Data"));
        payload["ID"].SetULong(Pick(word));
        payload["EnableDisplay"].SetBool(mGen.GetRandom().Chance(50));
        Command(word + "SetDisplayInRemoteUI", payload);
    }

    // Every device at once: some dropped, some rebuilt as another class
    // under the same ID, new ones added, a stretch in reverse order.
    void ReplaceAllDevices()
    {
        const CXmlVector old = List("Device");
        std::vector<CXmlDict> devices;
        for (std::size_t i = 0; i < old.GetSize(); ++i) {
            const CXmlContainer& device = old[static_cast<std::int64_t>(i)];
            if (i % 10 == 3)
                continue;
            if (i % 7 == 2)
                devices.push_back(mGen.MakeDevice(IDOf(device), device.GetDict().GetValue("Name"),
                    device.GetDict().Get("FolderID").GetULong(), mGen.GetRandom().Below(1000)));
            else
                devices.push_back(device.GetDict());
        }
        // New IDs above every ID of the database, as the server hands them out.
        std::uint64_t highest = 0;
        for (const std::string& word : testdb::CTestDatabase::GetListWords())
            for (const CXmlContainer& elem : List(word))
                highest = std::max(highest, IDOf(elem));
        std::reverse(devices.begin() + static_cast<std::ptrdiff_t>(devices.size() / 3),
            devices.begin() + static_cast<std::ptrdiff_t>(devices.size() / 2));
        for (int i = 0; i < 300; ++i)
            devices.push_back(
                mGen.MakeDevice(++highest, NewName(1), PickFolder(1, 30), mGen.GetRandom().Below(1000)));
        CXmlVector vector(CCString("Data"));
        for (const CXmlDict& device : devices)
            vector.Append(device);
        mDatabase.GetList("Device") = vector;
        mDatabase.GetList("Device").SetName(CCString("Data"));
        Send("ReplacedAllDevices", CXmlContainer(vector));
    }

    // The server's database becomes the copy the stream was made on.
    void InstallIntoServer()
    {
        for (const std::string& word : testdb::CTestDatabase::GetListWords())
            mServer.SetList(word, mDatabase.GetList(word));
    }

private:
    fakeserver::CFakeServer& mServer;
    testdb::CTestDatabase& mGen;
    fakeserver::CFakeDatabase mDatabase;
    fakeserver::CFakeListProtocol mProtocol;
    std::size_t mBroadcastCount = 0;
    std::map<std::string, std::size_t> mCounts;
    std::uint64_t mNamed = 0;
};

class FullSyncTest : public AppFixture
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
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }
};

TEST_F(FullSyncTest, TheClientMirrorsTheServerThroughAStreamOfChanges)
{
    testdb::CTestDatabase& generator = Database();
    fakeserver::CFakeServerConfig config;
    config.maxPacketSize = 1u << 30;
    WriteRemoteSettings(StartServer(config));
    generator.InstallInto(*server);

    CErrorLines errors;
    StLogSinkOverride captureErrors(&errors);
    const auto started = std::chrono::steady_clock::now();
    // Under the sanitizers on a loaded machine the server may format a full
    // load for longer than the normal 10 s of silence that counts as a lost
    // heartbeat (its one thread sends no heartbeat meanwhile).
    CAppCoreOptions options = Options();
    options.clientMgr.heartbeatTimeoutMs = 120000;
    Launch(options);
    ASSERT_TRUE(WaitForSync(90s)) << "the synchronisation did not finish; "
                                  << ::testing::PrintToString(errors.Lines());
    std::printf("synchronised %zu elements in %.1f s\n", generator.GetElementCount(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    // 1. The full load.
    for (const std::string& difference : Differences(*server))
        ADD_FAILURE() << "after the full load: " << difference;
    EXPECT_EQ(errors.Lines(), std::vector<std::string>()) << "logged during the full load";
    errors.Clear();

    // 2. The stream. Every refusal of a broadcast would be logged.
    const auto streamStart = std::chrono::steady_clock::now();
    CScript script(*server, generator);
    // Each element list (and its folders) gets every kind of change in
    // several rounds; the fake server's protocol scans its lists for every
    // change, which under the sanitizers costs milliseconds each, hence a
    // dozen rounds rather than hundreds.
    for (int round = 0; round < 12; ++round) {
        for (int type = 0; type < 6; ++type) {
            script.Add(type, script.NewName(type));
            script.Replace(type);
            if (round % 2 == 0)
                script.Remove(kElementLists[type].word, type, script.Pick(kElementLists[type].word));
            if (round % 3 == 1)
                script.Move(type);
            if (round % 4 == 2)
                script.Duplicate(type);
            if (round % 6 == 0)
                script.AddFolder(type);
            if (round % 6 == 3)
                script.RenameFolder(type);
        }
        if (round % 4 == 3) {
            script.SetName("Trigger", 3);
            script.SetName("TDTrigger", 2);
            script.SetDisplay("Variable");
            script.SetDisplay("ControlPage");
        }
        if (round == 4 || round == 9) {
            // A folder with its elements, and one whose elements go to the top level.
            const int type = round == 4 ? 1 : 4;
            const std::string word = std::string(kElementLists[type].word) + "Folder";
            script.Remove(word, type, script.Pick(word), true);
            script.Remove(word, type, script.Pick(word), false);
        }
        if (round == 6)
            script.ReplaceAllDevices();
    }
    // The last broadcast is a marker: once it is cached, every earlier one was handled.
    const CCString marker("zz_stream_end");
    script.Add(4, marker);
    script.InstallIntoServer();
    const auto scripted = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return CDatabaseClient::GetCurrent()->VariableNameExists(marker); }, 60s))
        << "the stream's last broadcast never reached the cache";
    std::printf("%zu broadcasts made in %.1f s, applied %.1f s later\n", script.GetBroadcastCount(),
        std::chrono::duration<double>(scripted - streamStart).count(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - scripted).count());
    for (const char* kind : { "Added", "Removed", "Replaced", "MovedToFolder", "ReplacedAllDevices" })
        EXPECT_GT(script.GetCounts().count(kind) ? script.GetCounts().at(kind) : 0u, 0u) << kind;
    const std::vector<std::string> logged = errors.Lines();
    EXPECT_TRUE(logged.empty()) << logged.size() << " errors logged; the first: " << logged.front();

    // 3. The client's copy against the server's.
    for (const std::string& difference : Differences(*server))
        ADD_FAILURE() << "after the stream: " << difference;
}

} // namespace
