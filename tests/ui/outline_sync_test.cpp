// The outline against the test server after a real synchronisation of the
// generated database: every element under its folder, the folder commands as
// bytes at the server, and the tree following the server's broadcasts (a
// removed folder's elements re-homed, moves, renames) with Qt's model tester
// watching throughout.

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "database/client/DatabaseClient.h"
#include "platform/QtRunLoop.h"
#include "tests/client/support/AppFixture.h"
#include "tests/fakeserver/FakeServer.h"
#include "tests/fakeserver/RawClient.h"
#include "tests/support/testdb/TestDatabase.h"
#include "tests/ui/support/OutlineTestSupport.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace app_test;
using namespace outline_test;
using namespace std::chrono_literals;
using fakeserver::CFakeReply;

// GoogleTest runs SetUp once before the first test and TearDown once after the last, so the tests
// share a single QGuiApplication and run loop.
class QtGuiRunLoopEnvironment : public ::testing::Environment
{
public:
    // The last argument of setenv is 0, so a QT_QPA_PLATFORM already in the environment wins. It
    // has to be set before the application object is built, because that is when Qt loads its
    // platform plugin.
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt keeps a reference to argc and the argv pointer for as long as the application lives,
        // so both are static instead of locals that would end with SetUp.
        static int argc = 1;
        static char arg0[] = "orvane-outline-sync-test";
        static char* argv[] = { arg0, nullptr };
        mApp = new QGuiApplication(argc, argv);
        InstallQtRunLoop();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the run loop goes while the application object
        // still exists.
        UninstallQtRunLoop();
        delete mApp;
        mApp = nullptr;
    }

private:
    QGuiApplication* mApp = nullptr;
};

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment and deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtGuiRunLoopEnvironment);

// The index is the element type number that the outline's calls take, so 1 means Device
// throughout. The order must not change. A word with "Folder" appended names the matching folder
// list on the server.
const char* const kListWords[6]
    = { "ActionGroup", "Device", "TDTrigger", "Trigger", "Variable", "ControlPage" };

// The generated database of the end-to-end tests, built once.
const testdb::CTestDatabase& FullDatabase()
{
    // Built on the first call and kept until the process ends, so tests can share it by const
    // reference. A test that wants other data changes the server's copy.
    static const testdb::CTestDatabase* const database = new testdb::CTestDatabase();
    return *database;
}

const testdb::CTestDatabase& SmallDatabase()
{
    // The lambda runs once, on the first call. The smaller counts suit tests that look at single
    // folders and devices rather than at volume.
    static const testdb::CTestDatabase* const database = [] {
        testdb::CTestDatabaseSpec spec;
        spec.devices = 40;
        spec.triggers = spec.schedules = spec.actionGroups = 10;
        spec.variables = 20;
        spec.controlPages = 5;
        return new testdb::CTestDatabase(spec);
    }();
    return *database;
}

// A missing key reads as 0. An element without a FolderID is therefore looked up as folder 0,
// which ExpectMirrorsServer takes to mean the base folder when no folder has that ID.
std::uint64_t U64(const CXmlDict& dict, const char* key)
{
    return dict.HasKey(key) ? dict.Get(CCString(key)).GetULong() : 0;
}

// A packet exactly as the client writes it (a dictionary's keys in sorted order).
std::string ClientPacket(const std::string& type, const std::string& name, const std::string& data)
{
    // The data is pasted in unchanged, so a caller passes the whole Data element with its keys
    // already sorted and its text already escaped, such as &amp; for an ampersand.
    return "<Packet type=\"dict\"><Type type=\"string\">" + type + "</Type>"
        + "<Target type=\"string\">Server</Target><Name type=\"string\">" + name + "</Name>" + data
        + "</Packet>";
}

class OutlineSyncTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        RegisterDatabaseClientFactory();
    }
    // The base class is torn down while the factory is still registered; then an empty factory
    // replaces it, so the registration does not reach into the next test.
    void TearDown() override
    {
        AppFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    // Synchronises with the database, then fills the list stand-ins and the
    // outline as the application edge does.
    void SyncWith(const testdb::CTestDatabase& database)
    {
        // The packet limit is raised to 2^30 = 1073741824, so that the size of a generated list
        // does not decide the outcome of the test.
        fakeserver::CFakeServerConfig config;
        config.maxPacketSize = 1u << 30;
        // The server starts first because the remote settings are written from what StartServer
        // returns. The database is installed before Launch, so the client finds the lists filled
        // when it synchronises.
        WriteRemoteSettings(StartServer(config));
        database.InstallInto(*server);
        CAppCoreOptions options = Options();
        options.clientMgr.heartbeatTimeoutMs = 120000;
        Launch(options);
        // A failed ASSERT leaves this helper but not the test that called it. Callers therefore
        // check HasFatalFailure() before they touch the outline.
        ASSERT_TRUE(WaitForSync(120s)) << "the synchronisation did not finish";
        // The lists are loaded before the outline, which was constructed on them and is then told
        // to rebuild its tree.
        lists.ReloadAll();
        outline.reloadTreeData();
    }

    // Every element of the server's lists stands in the outline under its
    // folder (or its base folder), and every folder under its base folder.
    void ExpectMirrorsServer()
    {
        for (int type = 0; type < 6; ++type) {
            SCOPED_TRACE(kListWords[type]);
            const ItemNode& base = *outline.baseFolder(type);
            // Folders keyed by ID, so that an element's FolderID can be turned into the node it
            // should stand under.
            std::map<std::uint64_t, const ItemNode*> folders;
            for (const auto& folder : base.childFolders())
                folders[folder->elemId()] = folder.get();
            const CXmlVector serverFolders = server->GetList(std::string(kListWords[type]) + "Folder");
            // Comparing sizes catches folders the outline has too many of; the loop below catches
            // those it lacks or names differently.
            EXPECT_EQ(folders.size(), serverFolders.GetSize());
            for (const CXmlContainer& folder : serverFolders) {
                const auto found = folders.find(U64(folder.GetDict(), "ID"));
                // This must be an ASSERT, since the next statement dereferences the iterator.
                ASSERT_NE(found, folders.end());
                EXPECT_EQ(
                    found->second->name().GetStdString(), folder.GetDict().GetValue("Name").GetStdString());
            }
            const CXmlVector elems = server->GetList(kListWords[type]);
            // Counted over the base folder and its subfolders together, so an element left behind
            // in a second place shows up as a surplus.
            EXPECT_EQ(base._allChildLeafsForType(type).size(), elems.GetSize());
            for (const CXmlContainer& elem : elems) {
                const std::uint64_t id = U64(elem.GetDict(), "ID");
                const ItemNode::TNodePtr leaf = outline.findLeaf(type, id);
                ASSERT_NE(leaf, nullptr) << id;
                const auto folder = folders.find(U64(elem.GetDict(), "FolderID"));
                // A FolderID that matches no folder, whether absent or unknown, puts the element
                // directly under the base folder.
                const ItemNode* expected = folder == folders.end() ? &base : folder->second;
                ASSERT_EQ(leaf->parent(), expected) << id;
                EXPECT_EQ(leaf->folderName(), expected->name());
                // The node tree and the item model are compared too: the index a view gets from
                // parent() has to be the one made for the expected node.
                EXPECT_EQ(outline.parent(outline.indexForNode(leaf.get())), outline.indexForNode(expected));
            }
        }
    }

    // The packet of that name sent after the index, as bytes.
    std::string SentBytes(const std::string& name, std::size_t fromIndex)
    {
        // Waits up to 10 seconds. Callers take GetPacketCount() before they act, so an earlier
        // packet of the same name cannot be mistaken for the new one. A timeout gives a text that
        // matches no packet, so the comparison fails readably.
        const auto packet = server->WaitForPacket(name, 10s, fromIndex);
        return packet ? packet->bytes : std::string("(not sent)");
    }

    // The order of these members matters: the sinks and the outline refer to the lists, and the
    // override refers to the outline. Destruction runs backwards, so the override ends before the
    // outline, and the lists go last.
    CLeafLists lists;
    CListSinks sinks { lists };
    OutlineModel outline { &lists };
    StDataTreeSinkOverride sinkOverride { &outline };
};

TEST_F(OutlineSyncTest, TheOutlineHoldsEveryElementOfTheGeneratedDatabaseUnderItsFolderAndFollowsTheServer)
{
    // Attached before the synchronisation, so the first filling of the tree is checked as well as
    // the later changes.
    CModelChecker checker(&outline);
    SyncWith(FullDatabase());
    ASSERT_FALSE(HasFatalFailure());
    ExpectMirrorsServer();
    ASSERT_FALSE(HasFatalFailure());

    // Devices leave their folders for others: by another client's replace
    // and by this client's move.
    const CXmlVector devices = server->GetList("Device");
    const ItemNode& base = *outline.baseFolder(1);
    // Three folders are needed: index 0 receives the replaced device and is later dropped, 1
    // receives the moved device, and 2 is removed with its contents saved.
    ASSERT_GE(base.childFolders().size(), 3u);
    const std::uint64_t target = base.childFolders()[0]->elemId();
    // The whole record is copied and only FolderID altered, because a replace hands the server a
    // complete element.
    CXmlDict replaced(devices[0].GetDict());
    replaced["FolderID"].SetULong(target);
    server->ReplaceElement("Device", replaced);
    const std::uint64_t replacedID = U64(replaced, "ID");
    // Broadcasts arrive through the run loop, so the tree is polled until the change shows or 20
    // seconds have passed.
    ASSERT_TRUE(RunUntil([&] { return outline.findLeaf(1, replacedID)->parent()->elemId() == target; }, 20s));

    const ItemNode::TNodePtr moved = outline.findLeaf(1, U64(devices[1].GetDict(), "ID"));
    // The move is a command to the server; the test waits for the new parent instead of expecting
    // it when the call returns.
    outline.moveNode(*moved, *base.childFolders()[1]);
    ASSERT_TRUE(RunUntil([&] { return moved->parent() == base.childFolders()[1].get(); }, 20s));
    outline.moveNode(*moved, base);
    ASSERT_TRUE(RunUntil([&] { return moved->parent() == &base; }, 20s));

    // A folder removed with its contents saved: its devices go to the top level.
    const ItemNode::TNodePtr saved = base.childFolders()[2];
    // A copy of the child list, taken before the removal, since the folder's own list may no
    // longer hold these leaves afterwards.
    ItemNode::TNodeArray savedLeaves = saved->childLeafs();
    ASSERT_FALSE(savedLeaves.empty());
    outline.deleteFolder(*saved, true);
    // The folder counts as gone when it has no parent and no index. The held pointer keeps the
    // node readable after the tree has let it go.
    ASSERT_TRUE(RunUntil(
        [&] { return outline.indexForNode(saved.get()) == QModelIndex() && !saved->parent(); }, 20s));
    for (const auto& leaf : savedLeaves) {
        EXPECT_EQ(leaf->parent(), &base);
        // The same node must be found again: the leaves are re-homed, not rebuilt.
        EXPECT_EQ(outline.findLeaf(1, leaf->elemId()), leaf);
    }
    // One removed with its contents: they go with it.
    const ItemNode::TNodePtr dropped = base.childFolders()[0];
    const ItemNode::TNodeArray droppedLeaves = dropped->childLeafs();
    outline.deleteFolder(*dropped, false);
    ASSERT_TRUE(RunUntil([&] { return !dropped->parent(); }, 20s));
    for (const auto& leaf : droppedLeaves)
        EXPECT_EQ(outline.findLeaf(1, leaf->elemId()), nullptr);

    // The whole tree is compared once more, so that damage done to other folders or types by the
    // moves and removals is found too.
    ExpectMirrorsServer();
    EXPECT_EQ(checker.Complaints(), std::vector<std::string>()) << "the model tester complained";
}

TEST_F(OutlineSyncTest, FolderCommandsGoToTheServerAsTheirBytesAndTheTreeFollowsTheBroadcasts)
{
    // The steps below follow one pattern: note the packet count, act, compare the bytes sent, then
    // wait for the tree to change.
    CModelChecker checker(&outline);
    SyncWith(SmallDatabase());
    ASSERT_FALSE(HasFatalFailure());
    ExpectMirrorsServer();
    ItemNode& base = *outline.baseFolder(1);
    ASSERT_GE(base.childFolders().size(), 2u);
    // The spies start after the synchronisation, so signals from loading the tree are not counted.
    QSignalSpy edited(&outline, &OutlineModel::editItem);
    QSignalSpy selected(&outline, &OutlineModel::selectItem);

    // A new folder: its unique name asked first, then the add with selection.
    server->ScriptReply("FindFolderUniqueName", CFakeReply::String("untitled folder 7"));
    std::size_t from = server->GetPacketCount();
    outline.addFolder(1);
    EXPECT_EQ(SentBytes("FindFolderUniqueName", from),
        ClientPacket("Request", "FindFolderUniqueName",
            "<Data type=\"dict\"><BaseID type=\"integer\">0</BaseID><ElemType "
            "type=\"integer\">1</ElemType></Data>"));
    // This command is compared in its WaitingCommand form, unlike the name request before it and
    // the MoveToFolder commands below, which are compared as plain packets.
    EXPECT_EQ(SentBytes("AddDeviceFolder", from),
        rawtest::WaitingCommand(ClientPacket("Command", "AddDeviceFolder",
            "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType>"
            "<Folder type=\"dict\"><Name type=\"string\">untitled folder 7</Name>"
            "<ObjVers type=\"integer\">1</ObjVers></Folder><SelectElem "
            "type=\"bool\">true</SelectElem></Data>")));
    ASSERT_TRUE(RunUntil([&] { return edited.count() == 1; }, 20s));
    // Held, so that it can be asked after the tree let it go.
    ItemNode::TNodePtr addedNode;
    // The signal carries a raw pointer; the matching entry in the folder list supplies the owning
    // one.
    for (const auto& folder : base.childFolders())
        if (folder.get() == edited[0][0].value<ItemNode*>())
            addedNode = folder;
    ASSERT_NE(addedNode, nullptr);
    ItemNode* added = addedNode.get();
    EXPECT_EQ(added->name(), "untitled folder 7");
    EXPECT_EQ(added->parent(), &base);

    // Renamed here: the replace that comes back selects it; another
    // client's rename of another folder before it does not.
    const ItemNode::TNodePtr other
        = base.childFolders()[0].get() == added ? base.childFolders()[1] : base.childFolders()[0];
    const std::string addedID = std::to_string(added->elemId());
    // The handler returns an empty reply and does nothing else, so the test itself decides when
    // the rename comes back, and can slip another client's rename in first.
    server->SetHandler(
        "DeviceFolderSetName", [](const fakeserver::CFakePacket&) { return CFakeReply::Empty(); });
    from = server->GetPacketCount();
    outline.renameFolder(*added, "Attic & Loft");
    // The ampersand is escaped in the packet, while the name set in the dictionaries below stays
    // plain.
    EXPECT_EQ(SentBytes("DeviceFolderSetName", from),
        rawtest::WaitingCommand(ClientPacket("Command", "DeviceFolderSetName",
            "<Data type=\"dict\"><ID type=\"integer\">" + addedID
                + "</ID><NewName type=\"string\">Attic &amp; Loft</NewName></Data>")));
    // Counted relative to this point, since adding the folder with selection may already have
    // emitted selectItem.
    const int selectionsBefore = selected.count();
    // The first folder merely gives the variable a starting value; the loop overwrites it with the
    // record whose ID matches.
    CXmlDict otherFolder = server->GetList("DeviceFolder")[0].GetDict();
    for (const CXmlContainer& folder : server->GetList("DeviceFolder"))
        if (U64(folder.GetDict(), "ID") == other->elemId())
            otherFolder = folder.GetDict();
    otherFolder["Name"].SetString(CCString("renamed elsewhere"));
    server->ReplaceElement("DeviceFolder", otherFolder);
    ASSERT_TRUE(RunUntil([&] { return other->name() == "renamed elsewhere"; }, 20s));
    // Checked after the new name has arrived, when the broadcast has been handled and a wrong
    // selection would have had its cause.
    EXPECT_EQ(selected.count(), selectionsBefore);
    CXmlDict addedFolder(CCString("Folder"));
    for (const CXmlContainer& folder : server->GetList("DeviceFolder"))
        if (U64(folder.GetDict(), "ID") == added->elemId())
            addedFolder = folder.GetDict();
    addedFolder["Name"].SetString(CCString("Attic & Loft"));
    server->ReplaceElement("DeviceFolder", addedFolder);
    ASSERT_TRUE(RunUntil([&] { return selected.count() == selectionsBefore + 1; }, 20s));
    EXPECT_EQ(selected.last()[0].value<ItemNode*>(), added);
    EXPECT_EQ(added->name(), "Attic & Loft");

    from = server->GetPacketCount();
    outline.setRemoteFolderDisplay(false, *added);
    EXPECT_EQ(SentBytes("DeviceFolderSetDisplayInRemoteUI", from),
        rawtest::WaitingCommand(ClientPacket("Command", "DeviceFolderSetDisplayInRemoteUI",
            "<Data type=\"dict\"><EnableDisplay type=\"bool\">false</EnableDisplay><ID type=\"integer\">"
                + addedID + "</ID></Data>")));
    ASSERT_TRUE(RunUntil([&] { return !added->remoteDisplay(); }, 20s));

    // Moves: into a folder with its ID, to the top level without one.
    const ItemNode::TNodePtr device = base._allChildLeafsForType(1).front();
    const std::string deviceID = std::to_string(device->elemId());
    from = server->GetPacketCount();
    outline.moveNode(*device, *added);
    EXPECT_EQ(SentBytes("MoveToFolder", from),
        ClientPacket("Command", "MoveToFolder",
            "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType><FolderID type=\"integer\">" + addedID
                + "</FolderID><ID type=\"integer\">" + deviceID + "</ID></Data>"));
    ASSERT_TRUE(RunUntil([&] { return device->parent() == added; }, 20s));
    // For the top level the FolderID key is left out altogether instead of being sent as 0.
    from = server->GetPacketCount();
    outline.moveNode(*device, base);
    EXPECT_EQ(SentBytes("MoveToFolder", from),
        ClientPacket("Command", "MoveToFolder",
            "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType><ID type=\"integer\">" + deviceID
                + "</ID></Data>"));
    ASSERT_TRUE(RunUntil([&] { return device->parent() == &base; }, 20s));

    // Removing the folder, contents saved.
    outline.moveNode(*device, *added);
    ASSERT_TRUE(RunUntil([&] { return device->parent() == added; }, 20s));
    from = server->GetPacketCount();
    // The flag is turned round on its way to the server: true here means save the contents, and is
    // sent as DeleteAllChildren false.
    outline.deleteFolder(*added, true);
    EXPECT_EQ(SentBytes("RemoveDeviceFolder", from),
        rawtest::WaitingCommand(ClientPacket("Command", "RemoveDeviceFolder",
            "<Data type=\"dict\"><DeleteAllChildren type=\"bool\">false</DeleteAllChildren>"
            "<ElemType type=\"integer\">1</ElemType><ID type=\"integer\">"
                + addedID + "</ID></Data>")));
    ASSERT_TRUE(RunUntil([&] { return !added->parent(); }, 20s));
    EXPECT_EQ(device->parent(), &base);
    // A saved device takes the name of its new parent, here the base folder of the devices.
    EXPECT_EQ(device->folderName(), "DEVICES");
    ExpectMirrorsServer();
    EXPECT_EQ(checker.Complaints(), std::vector<std::string>()) << "the model tester complained";
}

TEST_F(OutlineSyncTest, AReplaceRenamesTheRowInPlaceAndOneThatHidesOrShowsTheElementTakesItOutOrBack)
{
    CModelChecker checker(&outline);
    SyncWith(SmallDatabase());
    ASSERT_FALSE(HasFatalFailure());
    lists.hidePrefix = "hidden";
    const ItemNode& base = *outline.baseFolder(1);
    ASSERT_FALSE(base.childFolders().empty());
    ItemNode* den = base.childFolders()[0].get();
    CXmlDict device = server->GetList("Device")[0].GetDict();
    // The device is put into a folder first, so that its later return can be told apart from
    // landing at the top level.
    device["FolderID"].SetULong(den->elemId());
    const std::uint64_t id = U64(device, "ID");
    server->ReplaceElement("Device", device);
    ASSERT_TRUE(RunUntil([&] { return outline.findLeaf(1, id)->parent() == den; }, 20s));
    const ItemNode::TNodePtr leaf = outline.findLeaf(1, id);

    // Created after the device has reached its folder, so the counts start with the rename.
    QSignalSpy changed(&outline, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&outline, &QAbstractItemModel::rowsRemoved);
    device["Name"].SetString(CCString("porch light"));
    server->ReplaceElement("Device", device);
    ASSERT_TRUE(RunUntil([&] { return leaf->name() == "porch light"; }, 20s));
    // One signal for one rename. The ASSERT also guards the access to changed[0] on the next line.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), outline.indexForNode(leaf.get()));
    EXPECT_EQ(outline.findLeaf(1, id), leaf) << "the row keeps its node";
    EXPECT_EQ(removed.count(), 0);

    device["Name"].SetString(CCString("hidden porch light"));
    server->ReplaceElement("Device", device);
    ASSERT_TRUE(RunUntil([&] { return !outline.findLeaf(1, id); }, 20s));
    // Hiding the element takes out a single row; the tree is not reset for it.
    EXPECT_EQ(removed.count(), 1);
    device["Name"].SetString(CCString("porch light again"));
    server->ReplaceElement("Device", device);
    ASSERT_TRUE(RunUntil([&] { return outline.findLeaf(1, id) != nullptr; }, 20s));
    // Looked up afresh instead of through the old pointer, because an element that comes back may
    // have a new node. Its FolderID was left unchanged, so it belongs under the same folder.
    EXPECT_EQ(outline.findLeaf(1, id)->parent(), den);
    EXPECT_EQ(checker.Complaints(), std::vector<std::string>()) << "the model tester complained";
}

} // namespace
