// The outline over the application's list models: it shows the lists' own
// element models, and follows their adds and replaces without a database.

#include "controlpages/ControlPage.h"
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
#include <string>

namespace {

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new outline_test::QtGuiEnvironment);

using devtest::Bool;
using devtest::Int;
using devtest::Str;

CControlPage Page(std::uint64_t id, const char* name, bool hidden)
{
    CControlPage page;
    page.SED(elemtest::Parse("<ControlPage type=\"dict\">" + Str("Name", name) + Int("ID", std::to_string(id))
        + Bool("HiddenInUI", hidden) + "</ControlPage>"));
    return page;
}

CVariableElem Variable(std::uint64_t id, const char* name)
{
    CVariableElem variable { CCString(name), CCString("v"), false };
    variable.SetID(id);
    return variable;
}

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
    StDataTreeSinkOverride treeOverride { &outline };
    outline_test::CModelChecker checker { &outline };
};

TEST_F(OutlineLeavesTest, TheLeavesAreTheListsOwnModels)
{
    VarElem* a = variables.handleServerAdd(Variable(7, "alpha"));
    VarElem* b = variables.handleServerAdd(Variable(8, "beta"));
    ASSERT_TRUE(a && b);
    const auto all = leaves.outlineLeaves(4);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].get(), a);
    EXPECT_EQ((*all)[1].get(), b);
    EXPECT_EQ(leaves.outlineLeaf(4, 8).get(), b);
    EXPECT_EQ(leaves.outlineLeaf(4, 9), nullptr);
    EXPECT_EQ(leaves.outlineLeaf(5, 7), nullptr);
    EXPECT_TRUE(leaves.outlineLeaves(1).has_value());
    EXPECT_FALSE(leaves.outlineLeaves(6).has_value());

    outline.HandleServerAddLeaf(4, 8);
    EXPECT_EQ(outline.findLeaf(4, 8).get(), b);
    EXPECT_EQ(b->parent(), outline.baseFolder(4));
    // The node keeps the outline's folder name; the variables table shows its own.
    EXPECT_EQ(static_cast<const ItemNode*>(b)->folderName(), CCString("VARIABLES"));
    EXPECT_EQ(b->folderName(), CCString("(None)"));
    EXPECT_TRUE(checker.Complaints().empty());
}

TEST_F(OutlineLeavesTest, AControlPageReplaceRenamesHidesAndShowsItsLeaf)
{
    CControlPageListSink sink(pages);
    ASSERT_TRUE(sink.HandleServerAdd(Page(51, "Main", false)));
    sink.HandleServerAddLeaf(5, 51);
    ControlPage* page = pages.objectInElemArrayAtIndex(0);
    ASSERT_EQ(outline.findLeaf(5, 51).get(), page);
    const QModelIndex base = outline.indexForNode(outline.baseFolder(5));

    // A rename: the same node, one change of its row.
    QSignalSpy changed(&outline, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(sink.HandleServerReplace(51, Page(51, "Home", false)));
    EXPECT_EQ(pages.objectInElemArrayAtIndex(0), page);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), outline.indexForNode(page));
    EXPECT_EQ(outline.indexForNode(page).data().toString(), QStringLiteral("Home"));

    // Hidden: out of the list and the outline; shown again: back in both.
    EXPECT_FALSE(sink.HandleServerReplace(51, Page(51, "Home", true)));
    EXPECT_EQ(outline.findLeaf(5, 51), nullptr);
    EXPECT_EQ(outline.rowCount(base), 0);
    EXPECT_TRUE(sink.HandleServerReplace(51, Page(51, "Home", false)));
    ASSERT_EQ(pages.countOfElemArray(), 1u);
    EXPECT_EQ(outline.findLeaf(5, 51).get(), pages.objectInElemArrayAtIndex(0));
    EXPECT_EQ(outline.rowCount(base), 1);
    EXPECT_TRUE(checker.Complaints().empty());
}

} // namespace
