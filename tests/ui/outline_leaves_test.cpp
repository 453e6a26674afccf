// The outline over the application's list models: it shows the lists' own
// element models, and follows their adds and replaces without a database.

#include "controlpages/ControlPage.h"
#include "database/FolderElem.h"
#include "database/ViewSinks.h"
#include "model/elements/VariableElem.h"
#include "tests/model/support/DeviceClassTestSupport.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/ui/support/OutlineTestSupport.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/OutlineLeafLists.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

// The pointer exists only so that the registration runs while statics are initialised, before the
// tests start. googletest takes ownership of the environment, so nothing here deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new outline_test::QtGuiEnvironment);

using devtest::Bool;
using devtest::Int;
using devtest::Str;

// The fields reach the page through SED from a parsed dict, so a replace in these tests is a whole
// new page with the same ID, not an edit of the old one.
CControlPage Page(std::uint64_t id, const char* name, bool hidden)
{
    CControlPage page;
    page.SED(elemtest::Parse("<ControlPage type=\"dict\">" + Str("Name", name) + Int("ID", std::to_string(id))
        + Bool("HiddenInUI", hidden) + "</ControlPage>"));
    return page;
}

// A folder ID of 0 means no folder, and such a variable hangs directly under the base folder.
CVariableElem Variable(std::uint64_t id, const char* name, std::uint64_t folderID = 0)
{
    CVariableElem variable { CCString(name), CCString("v"), false };
    variable.SetID(id);
    variable.SetFolderID(folderID);
    return variable;
}

CFolderElem Folder(std::uint64_t id, const char* name)
{
    CFolderElem folder { CCString(name) };
    folder.SetID(id);
    return folder;
}

// The order of the members matters. C++ builds them from top to bottom, so the six lists exist
// before the leaf lists that refer to them, and the outline before the override and the checker
// that take its address. Destruction runs the other way.
class OutlineLeavesTest : public ::testing::Test
{
protected:
    ActionGroupList groups;
    DeviceList devices;
    TimeDateActionsList schedules;
    TriggerActionList triggers;
    VarList variables;
    ControlPageList pages;
    COutlineLeafLists leaves { groups, devices, schedules, triggers, variables, pages };
    OutlineModel outline { &leaves };
    // The control page test never calls the outline's own handlers, yet expects the outline to
    // follow. This override makes the fixture's outline the tree that receives those changes.
    StDataTreeSinkOverride treeOverride { &outline };
    outline_test::CModelChecker checker { &outline };
};

TEST_F(OutlineLeavesTest, TheLeavesAreTheListsOwnModels)
{
    // The returned pointers are kept because the test compares identities: an equal copy in the
    // outline would not pass.
    VarElem* a = variables.handleServerAdd(Variable(7, "alpha"));
    VarElem* b = variables.handleServerAdd(Variable(8, "beta"));
    ASSERT_TRUE(a && b);
    const auto all = leaves.outlineLeaves(4);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].get(), a);
    EXPECT_EQ((*all)[1].get(), b);
    EXPECT_EQ(leaves.outlineLeaf(4, 8).get(), b);
    // Type and ID must both match: 9 was never added, and 7 is a variable (type 4), not a control
    // page (type 5).
    EXPECT_EQ(leaves.outlineLeaf(4, 9), nullptr);
    EXPECT_EQ(leaves.outlineLeaf(5, 7), nullptr);
    // An empty list and no list are different answers. Type 1 has a list without elements, so the
    // optional holds an empty result; type 6 has no list, so the optional is empty.
    EXPECT_TRUE(leaves.outlineLeaves(1).has_value());
    EXPECT_FALSE(leaves.outlineLeaves(6).has_value());

    // The call carries only a type and an ID, and the outline fetches the node from the lists, so
    // the variable must have joined its list first.
    outline.HandleServerAddLeaf(4, 8);
    EXPECT_EQ(outline.findLeaf(4, 8).get(), b);
    EXPECT_EQ(b->parent(), outline.baseFolder(4));
    // The node keeps the outline's folder name; the variables table shows its own.
    EXPECT_EQ(static_cast<const ItemNode*>(b)->folderName(), CCString("VARIABLES"));
    // The static type of the pointer chooses which folderName runs, so one object gives two texts.
    EXPECT_EQ(b->folderName(), CCString("(None)"));
    EXPECT_TRUE(checker.Complaints().empty());
}

TEST_F(OutlineLeavesTest, TheVariablesTableIsToldWhenAVariablesFolderChanges)
{
    // Both folders come before their variables, so that each variable finds its parent when it is
    // added.
    outline.HandleServerAddFolder(4, Folder(500, "Weather"), false);
    outline.HandleServerAddFolder(4, Folder(501, "Porch"), false);
    for (const CVariableElem& variable : { Variable(7, "alpha", 500), Variable(8, "beta", 501) }) {
        ASSERT_TRUE(variables.handleServerAdd(variable));
        outline.HandleServerAddLeaf(4, variable.GID());
    }
    ASSERT_EQ(outline.findLeaf(4, 8)->parent()->elemId(), 501u);
    // Without a database (a disconnect) the folder shows empty, and asking
    // for it throws nothing at the painter.
    EXPECT_NO_THROW(EXPECT_TRUE(variables.modelForElemId(7)->folderName().IsEmpty()));
    // The row is looked up by ID on each call, so the text belongs to the right variable even if
    // rows have shifted.
    const auto folderText = [&](std::uint64_t id) {
        return variables.index(int(variables.indexOfElemId(id)), VarList::kColFolder).data().toString();
    };

    struct SCase
    {
        const char* what;
        std::function<void()> change;
        std::uint64_t told; // the variable whose row must change
        const char* shown; // its folder column afterwards; null: not checked
    };
    // The cases share one fixture and run in this order. The rename must come first, because it
    // reaches variable 7 only while that variable is still in folder 500; the next case takes it
    // out.
    const SCase cases[] = {
        { "renamed", [&] { outline.HandleServerReplaceFolder(500, 4, Folder(500, "Sky"), false); }, 7,
            nullptr },
        { "moved out", [&] { outline.HandleServerMoveItem(4, 7, 0, CCString()); }, 7, "(None)" },
        { "folder removed", [&] { outline.HandleServerRemoveFolder(501, 4); }, 8, "(None)" },
    };
    QSignalSpy changed(&variables, &QAbstractItemModel::dataChanged);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Signals of the case before are dropped, so each change has to produce its own.
        changed.clear();
        c.change();
        const int row = int(variables.indexOfElemId(c.told));
        bool told = false;
        for (const QList<QVariant>& signal : changed) {
            const auto from = signal[0].value<QModelIndex>();
            const auto to = signal[1].value<QModelIndex>();
            // Each signal names a rectangle by its top left and bottom right cells. One from row 0
            // to row 1 covers a told row of 1, provided its columns also span kColFolder. One
            // match among several signals is enough.
            told = told
                || (from.row() <= row && row <= to.row() && from.column() <= VarList::kColFolder
                    && VarList::kColFolder <= to.column());
        }
        EXPECT_TRUE(told);
        if (c.shown) {
            EXPECT_EQ(folderText(c.told), QString::fromLatin1(c.shown));
        }
    }
    EXPECT_TRUE(checker.Complaints().empty());
}

TEST_F(OutlineLeavesTest, AControlPageReplaceRenamesHidesAndShowsItsLeaf)
{
    CControlPageListSink sink(pages);
    ASSERT_TRUE(sink.HandleServerAdd(Page(51, "Main", false)));
    // Adding takes two calls, one for the list and one for the outline, while the replaces below
    // reach both with one.
    sink.HandleServerAddLeaf(5, 51);
    ControlPage* page = pages.objectInElemArrayAtIndex(0);
    ASSERT_EQ(outline.findLeaf(5, 51).get(), page);
    // A plain index isn't updated by the model. This one can be kept because the changes below add
    // and remove rows under the base folder, not beside it.
    const QModelIndex base = outline.indexForNode(outline.baseFolder(5));

    // A rename: the same node, one change of its row.
    QSignalSpy changed(&outline, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(sink.HandleServerReplace(51, Page(51, "Home", false)));
    EXPECT_EQ(pages.objectInElemArrayAtIndex(0), page);
    // An assertion that stops the test, since the next line reads the first signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), outline.indexForNode(page));
    EXPECT_EQ(outline.indexForNode(page).data().toString(), QStringLiteral("Home"));

    // Hidden: out of the list and the outline; shown again: back in both.
    EXPECT_FALSE(sink.HandleServerReplace(51, Page(51, "Home", true)));
    EXPECT_EQ(outline.findLeaf(5, 51), nullptr);
    EXPECT_EQ(outline.rowCount(base), 0);
    EXPECT_TRUE(sink.HandleServerReplace(51, Page(51, "Home", false)));
    ASSERT_EQ(pages.countOfElemArray(), 1u);
    // The leaf is compared with what the list holds now, not with the earlier pointer, because the
    // page left the list in between and may be a new object.
    EXPECT_EQ(outline.findLeaf(5, 51).get(), pages.objectInElemArrayAtIndex(0));
    EXPECT_EQ(outline.rowCount(base), 1);
    EXPECT_TRUE(checker.Complaints().empty());
}

} // namespace
