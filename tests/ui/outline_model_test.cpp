// The outline's node and tree model in memory: the node's tree queries, the
// folder and leaf protocol as the mirror drives it, the faults the outline
// must not have, and Qt's model tester watching every change.

#include "foundation/RunLoop.h"
#include "platform/QtRunLoop.h"
#include "tests/ui/support/OutlineTestSupport.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace outline_test;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new outline_test::QtGuiEnvironment);

// The node is shared between the list, the outline and the test, so a test can still ask it for
// its parent after the outline has let it go. The type is set last, over the device type that a
// new node starts with.
ItemNode::TNodePtr Leaf(int type, std::uint64_t id, const char* name, std::uint64_t folderID = 0)
{
    auto node = std::make_shared<ItemNode>();
    node->_setElemId(id);
    node->_setName(CCString(name));
    node->_setFolderId(folderID);
    node->setTheType(type);
    return node;
}

CFolderElem Folder(std::uint64_t id, const char* name, bool remoteDisplay = true)
{
    CFolderElem folder { CCString(name) };
    folder.SetID(id);
    folder.SetDisplayInRemoteUI(remoteDisplay);
    return folder;
}

// This reads the nodes directly, while RowNames below goes through Qt's model interface. Using
// both shows when the tree is right but the rows that a view would see are not.
std::vector<std::string> Names(const ItemNode::TNodeArray& nodes)
{
    std::vector<std::string> names;
    for (const auto& node : nodes)
        names.push_back(node->name().GetStdString());
    return names;
}

// The rows under an index, by name.
std::vector<std::string> RowNames(const QAbstractItemModel& model, const QModelIndex& parent)
{
    std::vector<std::string> names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names.push_back(model.index(row, 0, parent).data().toString().toStdString());
    return names;
}

// ---- the node ----------------------------------------------------------------------------------------

TEST(ItemNodeTest, ANewNodeIsADeviceLeafAndTheTreeQueriesFollowTheTree)
{
    ItemNode plain;
    EXPECT_TRUE(plain.leaf());
    EXPECT_FALSE(plain.metaItem());
    EXPECT_FALSE(plain.folder());
    EXPECT_EQ(plain.theType(), 1);
    EXPECT_EQ(plain.elemId(), 0u);
    EXPECT_EQ(plain.elemIdStr(), "0");
    EXPECT_TRUE(plain.remoteDisplay());
    EXPECT_TRUE(plain.pluginID().IsEmpty());
    EXPECT_EQ(ToQColor(plain.itemFontColor()), QColor(Qt::black));
    // The node is itself a leaf of type 1, but it doesn't count among its own children.
    EXPECT_TRUE(plain._allChildLeafsForType(1).empty());

    // IDs are 64-bit, and so is their text.
    plain._setElemId(0x1234567890ULL);
    // Cut to 32 bits the ID would be 0x34567890 and read 878082192, so this text proves that the
    // upper part survives.
    EXPECT_EQ(plain.elemIdStr(), "78187493520");

    // Three base folders; the third holds two folders; devices in folders and at the top.
    OutlineModel outline;
    outline.HandleServerAddFolder(1, Folder(10, "one"), false);
    outline.HandleServerAddFolder(1, Folder(11, "two"), false);
    outline.HandleServerAddFolder(2, Folder(20, "first"), false);
    outline.HandleServerAddFolder(2, Folder(21, "second"), false);
    CLeafLists lists;
    lists.lists[1] = { Leaf(1, 1, "A", 10), Leaf(1, 2, "B", 11), Leaf(1, 3, "C") };
    // The folders needed no leaf source. It has to be set before the first leaf is added, since
    // the outline looks the leaf up there.
    outline.setLeafSource(&lists);
    // The order 3, 1, 2 puts C into the tree first. The result is still A, B, C, because the
    // leaves inside folders are collected before those directly under the base folder.
    for (std::uint64_t id : { 3, 1, 2 })
        outline.HandleServerAddLeaf(1, id);
    ItemNode& devices = *outline.baseFolder(1);
    EXPECT_EQ(Names(devices.allDeviceChildLeafs()), (std::vector<std::string> { "A", "B", "C" }));
    EXPECT_TRUE(devices.allTriggerChildLeafs().empty());

    // Positions in this array are not type numbers: DEVICES stands at 0 although its type is 1.
    const ItemNode::TNodeArray roots = outline.elemArray();
    ItemNode& second = *outline.baseFolder(2)->childFolders()[1];
    // The path starts with the position in the given array: 2 is the SCHEDULES base folder, and 1
    // is its second child folder, as "first" sorts before "second".
    EXPECT_EQ(second.indexPathInArray(roots), (std::vector<int> { 2, 1 }));
    EXPECT_EQ(second.parentFromArray(roots), outline.baseFolder(2));
    // A top-level node has no parent in the array, so the answer is null.
    EXPECT_EQ(roots[0]->parentFromArray(roots), nullptr);
    EXPECT_TRUE(second.isDescendantOfNodes(roots));
    // A node is not its own descendant. The query on the next line differs only in that it also
    // accepts the node itself.
    EXPECT_FALSE(roots[2]->isDescendantOfNodes(roots));
    EXPECT_TRUE(roots[2]->isDescendantOfOrOneOfNodes(roots));
    // The one node asked about is folder "one". A lies in it, B lies in "two", so a shared base
    // folder further up isn't enough.
    EXPECT_TRUE(lists.lists[1][0]->isDescendantOfNodes({ devices.childFolders()[0] }));
    EXPECT_FALSE(lists.lists[1][1]->isDescendantOfNodes({ devices.childFolders()[0] }));

    // The subclass sets the plugin fields in its constructor, so each temporary below is complete
    // within one expression.
    class CPluginNode : public ItemNode
    {
    public:
        explicit CPluginNode(bool available)
        {
            _setPluginID(CCString("com.example.plugin"));
            setPluginAvailable(available);
        }
    };
    // The two nodes differ only in availability, so that alone turns the text from black to red.
    EXPECT_EQ(ToQColor(CPluginNode(true).itemFontColor()), QColor(Qt::black));
    EXPECT_EQ(ToQColor(CPluginNode(false).itemFontColor()), QColor(Qt::red));
}

// ---- the outline
// -------------------------------------------------------------------------------------------

class OutlineModelTest : public ::testing::Test
{
protected:
    OutlineModelTest()
        : outline(&lists)
        , checker(&outline)
    {
    }
    // The check runs after each test of this fixture, while the members are still alive. A
    // complaint from any step therefore fails the test, even if its own expectations all held.
    void TearDown() override
    {
        EXPECT_EQ(checker.Complaints(), std::vector<std::string>()) << "the model tester complained";
    }

    // The leaf joins its list model, then the outline.
    ItemNode::TNodePtr AddLeaf(int type, std::uint64_t id, const char* name, std::uint64_t folderID = 0)
    {
        auto node = Leaf(type, id, name, folderID);
        // The type serves directly as an index into the lists, so callers must pass a type that
        // has one; a negative value would become a huge index.
        lists.lists[static_cast<std::size_t>(type)].push_back(node);
        outline.HandleServerAddLeaf(type, id);
        return node;
    }
    // The index is worked out anew on each call, so no test holds one that a change has made
    // stale.
    QModelIndex Base(int type) const { return outline.indexForNode(outline.baseFolder(type)); }

    // The order of these three is also the order of construction: the outline takes the address of
    // the lists, and the checker that of the outline. They are destroyed in reverse, the checker
    // first.
    CLeafLists lists;
    OutlineModel outline;
    CModelChecker checker;
};

TEST_F(OutlineModelTest, TheBaseFoldersAreTheTopLevelRows)
{
    EXPECT_EQ(RowNames(outline, QModelIndex()),
        (std::vector<std::string> {
            "DEVICES", "TRIGGERS", "SCHEDULES", "ACTION GROUPS", "CONTROL PAGES", "VARIABLES" }));
    // The variables folder has a row in the model but is missing from elemArray, which has five
    // entries against six rows.
    EXPECT_EQ(Names(outline.elemArray()),
        (std::vector<std::string> { "DEVICES", "TRIGGERS", "SCHEDULES", "ACTION GROUPS", "CONTROL PAGES" }));
    EXPECT_EQ(outline.metaItemForName("SCHEDULES"), outline.baseFolder(2));
    // The lookup by name agrees with elemArray, so VARIABLES gives null although baseFolder(4)
    // exists. It also respects case, so "Devices" gives null too.
    EXPECT_EQ(outline.metaItemForName("VARIABLES"), nullptr);
    EXPECT_EQ(outline.metaItemForName("Devices"), nullptr);
    // Types run from 0 to 5; the first number past the end gives null, not a fault.
    EXPECT_EQ(outline.baseFolder(6), nullptr);
    for (int type = 0; type < 6; ++type) {
        EXPECT_TRUE(outline.baseFolder(type)->metaItem());
        EXPECT_EQ(outline.baseFolder(type)->theType(), type);
    }
}

TEST_F(OutlineModelTest, FoldersAreSortedAndARemovalSelectsTheFolderBefore)
{
    QSignalSpy selected(&outline, &OutlineModel::selectItem);
    QSignalSpy edited(&outline, &OutlineModel::editItem);
    // Sorting ignores case. Compared byte by byte, the folders would come out as Alpha, Zeta,
    // beta, gamma. The leaf follows all of them, whatever its name.
    outline.HandleServerAddFolder(1, Folder(1, "beta"), false);
    outline.HandleServerAddFolder(1, Folder(2, "Alpha"), false);
    // The last argument asks for the new folder to be opened for editing. It is true only here, so
    // exactly one editItem is expected.
    outline.HandleServerAddFolder(1, Folder(3, "gamma"), true);
    outline.HandleServerAddFolder(1, Folder(4, "Zeta"), false);
    AddLeaf(1, 100, "lamp");
    EXPECT_EQ(
        RowNames(outline, Base(1)), (std::vector<std::string> { "Alpha", "beta", "gamma", "Zeta", "lamp" }));
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited[0][0].value<ItemNode*>()->name(), "gamma");

    // Removing the first folder selects the base folder; the rest keep their order.
    outline.HandleServerRemoveFolder(2, 1);
    EXPECT_EQ(RowNames(outline, Base(1)), (std::vector<std::string> { "beta", "gamma", "Zeta", "lamp" }));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].value<ItemNode*>(), outline.baseFolder(1));
    // Zeta is last, and the folder before it is gamma, so that one gets selected rather than the
    // base folder.
    outline.HandleServerRemoveFolder(4, 1);
    EXPECT_EQ(selected[1][0].value<ItemNode*>()->name(), "gamma");

    // A rename that changes the order moves the row and keeps the node.
    ItemNode* beta = outline.baseFolder(1)->childFolders()[0].get();
    // As "omega" the folder sorts after "gamma", so it goes from place 0 to place 1. The replace
    // also carries the remote display flag, which is checked on the same node.
    outline.HandleServerReplaceFolder(1, 1, Folder(1, "omega", false), false);
    EXPECT_EQ(RowNames(outline, Base(1)), (std::vector<std::string> { "gamma", "omega", "lamp" }));
    EXPECT_EQ(outline.baseFolder(1)->childFolders()[1].get(), beta);
    EXPECT_FALSE(beta->remoteDisplay());
    EXPECT_EQ(selected.count(), 2) << "a replace without selection asked selects nothing";
}

TEST_F(OutlineModelTest, LeavesHangUnderTheirFoldersAndFollowRenamesAndMoves)
{
    // Cut to 32 bits this ID would be 5, a folder that doesn't exist, and the lamp would land at
    // the top level.
    constexpr std::uint64_t kBigID = (1ULL << 40) + 5; // folder IDs are 64-bit
    outline.HandleServerAddFolder(1, Folder(kBigID, "Kitchen"), false);
    outline.HandleServerAddFolder(1, Folder(7, "Hall"), false);
    auto lamp = AddLeaf(1, 100, "lamp", kBigID);
    auto fan = AddLeaf(1, 101, "fan");
    auto stray = AddLeaf(1, 102, "stray", 999); // no such folder: the top level
    // Hall sorts before Kitchen, so Kitchen is at 1 although it was added first.
    ItemNode* kitchen = outline.baseFolder(1)->childFolders()[1].get();
    EXPECT_EQ(lamp->parent(), kitchen);
    EXPECT_EQ(lamp->folderName(), "Kitchen");
    EXPECT_EQ(fan->parent(), outline.baseFolder(1));
    EXPECT_EQ(fan->folderName(), "DEVICES");
    EXPECT_EQ(stray->parent(), outline.baseFolder(1));
    EXPECT_EQ(RowNames(outline, outline.indexForNode(kitchen)), std::vector<std::string> { "lamp" });

    // "Galley" sorts before "Hall", so the folder changes its place. Its leaf must stay attached
    // to the same node and take over the new folder name.
    outline.HandleServerReplaceFolder(kBigID, 1, Folder(kBigID, "Galley"), false);
    EXPECT_EQ(lamp->folderName(), "Galley");
    EXPECT_EQ(lamp->parent(), kitchen);

    QSignalSpy variableSelection(&outline, &OutlineModel::selectVariable);
    outline.HandleServerMoveItem(1, 101, kBigID, CCString("Galley"));
    EXPECT_EQ(fan->parent(), kitchen);
    EXPECT_EQ(fan->folderId(), kBigID);
    // Folder ID 0 takes the leaf out of its folder and puts it under the base folder.
    outline.HandleServerMoveItem(1, 100, 0, CCString());
    EXPECT_EQ(lamp->parent(), outline.baseFolder(1));
    EXPECT_EQ(lamp->folderId(), 0u);
    EXPECT_EQ(variableSelection.count(), 0) << "moving a device leaves the variables outline alone";

    outline.HandleServerRemoveLeaf(100, 1);
    // The node outlives its removal because the test and the list still hold it. Its parent must
    // be null, or it would point into a tree it no longer belongs to.
    EXPECT_EQ(lamp->parent(), nullptr);
    EXPECT_EQ(outline.findLeaf(1, 100), nullptr);
    outline.HandleServerRemoveLeaf(100, 1); // not in the tree: nothing happens
    // The lamp is still in its list, so the outline could fetch it. A move nevertheless acts only
    // on leaves already in the tree and doesn't bring one back.
    outline.HandleServerMoveItem(1, 100, 7, CCString("Hall"));
    EXPECT_EQ(outline.findLeaf(1, 100), nullptr);
}

TEST_F(OutlineModelTest, LeavesOfARemovedFolderMoveToTheBaseFolderWhereLaterMovesFindThem)
{
    // Devices and variables both run through the same steps, because the variables also appear in
    // a list of their own, which is checked after the loop.
    for (int type : { 1, 4 }) {
        SCOPED_TRACE(type);
        outline.HandleServerAddFolder(type, Folder(50, "Upstairs"), false);
        auto a = AddLeaf(type, 500, "a", 50);
        auto b = AddLeaf(type, 501, "b", 50);
        // The server removes the folder before it tells where the elements went.
        outline.HandleServerRemoveFolder(50, type);
        ItemNode* base = outline.baseFolder(type);
        for (const auto& leaf : { a, b }) {
            EXPECT_EQ(leaf->parent(), base);
            EXPECT_EQ(leaf->folderName(), base->name());
            // The ID is reset as well, so no leaf keeps pointing to folder 50 once that is gone.
            EXPECT_EQ(leaf->folderId(), 0u);
        }
        EXPECT_EQ(base->childFolders().size(), 0u);
        outline.HandleServerAddFolder(type, Folder(51, "Downstairs"), false);
        // The move has to find b under the base folder, where the removal left it. The removal of
        // a below depends on the same thing.
        outline.HandleServerMoveItem(type, 501, 51, CCString("Downstairs"));
        EXPECT_EQ(b->parent()->name(), "Downstairs");
        outline.HandleServerRemoveLeaf(500, type);
        EXPECT_EQ(outline.findLeaf(type, 500), nullptr);
        EXPECT_EQ(a->parent(), nullptr);
    }
    // The variables outline lists root variables, then folders.
    EXPECT_EQ(Names(outline.variableList()), (std::vector<std::string> { "Downstairs" }));
}

TEST_F(OutlineModelTest, VariableFoldersStandAmongTheVariables)
{
    QSignalSpy edits(&outline, &OutlineModel::editVariable);
    QSignalSpy selections(&outline, &OutlineModel::selectVariable);
    AddLeaf(4, 1, "a");
    // For a variable folder the request to edit arrives as editVariable, not as the editItem
    // signal used for device folders.
    outline.HandleServerAddFolder(4, Folder(9, "F"), true);
    AddLeaf(4, 2, "b", 9);
    // b is not in this list because it lies inside F; only the top level shows here.
    EXPECT_EQ(Names(outline.variableList()), (std::vector<std::string> { "a", "F" }));
    EXPECT_EQ(RowNames(outline, outline.index(OutlineModel::kVariablesRow, 0)),
        (std::vector<std::string> { "a", "F" }));
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits[0][0].value<ItemNode*>()->name(), "F");
    // This query goes the other way round from variableList: the leaves in folders come first, so
    // b stands before a.
    EXPECT_EQ(Names(outline.baseFolder(4)->allVariableChildLeafs()), (std::vector<std::string> { "b", "a" }));

    outline.HandleServerMoveItem(4, 2, 0, CCString());
    ASSERT_EQ(selections.count(), 1);
    // The signal is sent with a null node, which tells its receiver that nothing is selected.
    EXPECT_EQ(selections[0][0].value<ItemNode*>(), nullptr) << "moving a variable clears the selection";

    outline.clearVariableList();
    EXPECT_TRUE(outline.variableList().empty());
    EXPECT_EQ(outline.rowCount(outline.index(OutlineModel::kVariablesRow, 0)), 0);
}

TEST_F(OutlineModelTest, AChangedElementIsOneDataChangeOfItsRowAndAReplaceCanHideOrShowIt)
{
    outline.HandleServerAddFolder(1, Folder(5, "Den"), false);
    auto lamp = AddLeaf(1, 100, "lamp", 5);
    // The spies are attached after the setup, so their counts start at zero and cover only the
    // replaces below.
    QSignalSpy changed(&outline, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&outline, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserted(&outline, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&outline, &QAbstractItemModel::rowsRemoved);

    // The node is changed first and the outline told afterwards, because the call carries no data,
    // only the type, the ID and whether the element is still shown.
    lamp->_setName("desk lamp");
    outline.HandleServerReplaceLeaf(1, 100, true);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), outline.indexForNode(lamp.get()));
    EXPECT_EQ(outline.indexForNode(lamp.get()).data().toString(), "desk lamp");

    // Hidden by its list model: out of the outline.
    lists.lists[1].clear();
    // With false the leaf is taken out of the tree. The node keeps its folder ID 5 meanwhile,
    // which is how it finds its way back to Den below.
    outline.HandleServerReplaceLeaf(1, 100, false);
    EXPECT_EQ(outline.findLeaf(1, 100), nullptr);
    EXPECT_EQ(removed.count(), 1);
    // Shown again: back under its folder.
    lists.lists[1].push_back(lamp);
    outline.HandleServerReplaceLeaf(1, 100, true);
    EXPECT_EQ(lamp->parent()->name(), "Den");
    EXPECT_EQ(inserted.count(), 1);
    // A replace that put it elsewhere moves it.
    lamp->_setFolderId(0);
    // The leaf is in the tree, but its folder ID is now 0 while its parent is still Den. The
    // replace has to notice the difference and move it.
    outline.HandleServerReplaceLeaf(1, 100, true);
    EXPECT_EQ(lamp->parent(), outline.baseFolder(1));
    EXPECT_EQ(resets.count(), 0) << "only a reload resets the model";
}

TEST_F(OutlineModelTest, ARenameRequestedHereSelectsOnlyThatFolder)
{
    outline.HandleServerAddFolder(1, Folder(1, "one"), false);
    // Folder IDs are unique only within a type. This second folder 1 checks that a pending rename
    // is remembered by type and ID together.
    outline.HandleServerAddFolder(3, Folder(1, "same ID, other type"), false);
    outline.HandleServerAddFolder(1, Folder(2, "two"), false);
    QSignalSpy selected(&outline, &OutlineModel::selectItem);
    // (Without a connection the command goes nowhere; the wire test checks its bytes.)
    outline.renameFolder(*outline.baseFolder(1)->childFolders()[0], "uno");
    // Another folder's replace, even one of the same ID in another type, takes no selection.
    outline.HandleServerReplaceFolder(2, 1, Folder(2, "dos"), false);
    outline.HandleServerReplaceFolder(1, 3, Folder(1, "same ID, renamed"), false);
    EXPECT_EQ(selected.count(), 0);
    // This is the answer to the rename asked for above, so it selects the folder although its last
    // argument is false. The request is used up by it, and the same replace sent again selects
    // nothing.
    outline.HandleServerReplaceFolder(1, 1, Folder(1, "uno"), false);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].value<ItemNode*>()->name(), "uno");
    // Only once.
    outline.HandleServerReplaceFolder(1, 1, Folder(1, "uno"), false);
    EXPECT_EQ(selected.count(), 1);
    outline.HandleServerReplaceFolder(2, 1, Folder(2, "dos"), true);
    EXPECT_EQ(selected.count(), 2) << "a replace asking for selection selects";
}

TEST_F(OutlineModelTest, AFailureInTheMiddleLeavesTheModelAndItsNoticesWhole)
{
    outline.HandleServerAddFolder(1, Folder(5, "Den"), false);
    AddLeaf(1, 100, "lamp", 5);
    QSignalSpy aboutToInsert(&outline, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy aboutToReset(&outline, &QAbstractItemModel::modelAboutToBeReset);

    // The source now throws when it is asked for a leaf, which stands for a failure halfway
    // through an add.
    lists.failing = true;
    lists.lists[1].push_back(Leaf(1, 101, "fan"));
    EXPECT_ANY_THROW(outline.HandleServerAddLeaf(1, 101));
    lists.failing = false;
    // The leaf must be fetched before the insertion is announced. An announcement without its
    // matching end would leave attached views waiting in the middle of a change.
    EXPECT_EQ(aboutToInsert.count(), 0);

    // No database client: the reload throws before it announces anything.
    EXPECT_ANY_THROW(outline.reloadTreeData());
    EXPECT_ANY_THROW(outline.ReloadLeaves(1));
    EXPECT_EQ(aboutToReset.count(), 0);
    // Den alone is the full answer, since the lamp lies inside it. The next line checks that the
    // lamp is still there after the failed reloads.
    EXPECT_EQ(RowNames(outline, Base(1)), std::vector<std::string> { "Den" });
    EXPECT_NE(outline.findLeaf(1, 100), nullptr);
}

} // namespace
