// The dependency dialog against the test server: what it asks, how it reads
// the answer, and that the delete sheet removes exactly what it listed.

#include "foundation/XmlText.h"
#include "tests/ui/support/ListPaneTestSupport.h"
#include "ui/shell/DependencyDialog.h"
#include "ui/shell/ListPanes.h"
#include "ui/browser/TriggerAction.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using namespace pane_test;
using app_test::RunFor;
using app_test::RunUntil;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Keys in another order than the outline's; a name that looks like a number.
const char kReply[] = "<Data type=\"dict\">"
                      "<variables type=\"vector\"><Item type=\"dict\"><ID type=\"integer\">9</ID>"
                      "<Name type=\"integer\">007</Name></Item></variables>"
                      "<triggers type=\"vector\"><Item type=\"dict\"><ID type=\"integer\">5</ID>"
                      "<Name type=\"string\">Motion &amp; light</Name></Item>"
                      "<Item type=\"dict\"><ID type=\"integer\">6</ID><Name type=\"string\">Dusk</Name></Item>"
                      "</triggers>"
                      "<devices type=\"vector\"><Item type=\"dict\"><ID type=\"integer\">3</ID>"
                      "<Name type=\"string\">Hall Lamp</Name></Item></devices>"
                      "<schedules type=\"vector\"></schedules><actionGroups type=\"vector\"></actionGroups>"
                      "<controlPages type=\"vector\"></controlPages></Data>";

// All six categories are present though empty. Leaving one out would make the reply unusable
// instead of empty.
const char kNoDependants[] = "<Data type=\"dict\"><devices type=\"vector\"/><triggers type=\"vector\"/>"
                             "<schedules type=\"vector\"/><actionGroups type=\"vector\"/>"
                             "<controlPages type=\"vector\"/><variables type=\"vector\"/></Data>";

CXmlContainer Parse(const char* text)
{
    return CXmlReader::ReadContainer(CCString(text));
}

// "TITLE: child, child" per category.
std::vector<std::string> Outline(const std::vector<SimpleListObject::TPtr>& categories)
{
    std::vector<std::string> lines;
    for (const auto& category : categories) {
        // Each child adds a space, its name, its ID after a hash and its type after a slash:
        // device 3 named Hall Lamp gives "DEVICES: Hall Lamp#3/1". A difference in order, name, ID
        // or type thus shows up in one string comparison.
        std::string line = category->name().GetStdString() + ":";
        for (const auto& child : category->children())
            line += " " + child->name().GetStdString() + "#" + std::to_string(child->elemId()) + "/"
                + std::to_string(child->type());
        lines.push_back(line);
    }
    return lines;
}

TEST(DependencyReplyTest, CategoriesInFixedOrderWithNamesAsText)
{
    // The reply lists variables first and devices last, yet the result runs devices, triggers,
    // variables, and the three empty categories are left out. The name 007 keeps its zeros
    // although it is typed as an integer.
    EXPECT_EQ(Outline(ReadDependencies(Parse(kReply))),
        (std::vector<std::string> {
            "DEVICES: Hall Lamp#3/1", "TRIGGERS: Motion & light#5/3 Dusk#6/3", "VARIABLES: 007#9/4" }));
    EXPECT_TRUE(ReadDependencies(Parse(kNoDependants)).empty());

    // Unusable replies are failures, never "no dependencies".
    const char* const unusable[] = {
        "<Data type=\"string\"></Data>",
        "<Data type=\"dict\"><devices type=\"vector\"/></Data>",
        "<Data type=\"dict\"><devices type=\"string\"/><triggers type=\"vector\"/><schedules type=\"vector\"/>"
        "<actionGroups type=\"vector\"/><controlPages type=\"vector\"/><variables type=\"vector\"/></Data>",
        "<Data type=\"dict\"><devices type=\"vector\"><Item type=\"string\">x</Item></devices>"
        "<triggers type=\"vector\"/><schedules type=\"vector\"/><actionGroups type=\"vector\"/>"
        "<controlPages type=\"vector\"/><variables type=\"vector\"/></Data>",
    };
    // The entries fail on a root that is not a dictionary, five missing categories, a category
    // that is not a vector, and an item that is not a dictionary. An empty result in these cases
    // would look like an element nothing depends on.
    for (const char* text : unusable)
        EXPECT_THROW(ReadDependencies(Parse(text)), CCError) << text;
}

class DependencyDialogTest : public PaneAppTest
{
protected:
    // Finds the controller of the sheet now pending. The tests check it for null before using it,
    // and fetch it again for each new sheet.
    DependencyDialogController* PendingSheet()
    {
        return CWindowController::ControllerOf<DependencyDialogController>(alerts.PendingSheetDialog());
    }
    // The full bytes of the expected command; element type 3 stands for triggers, as in the
    // outlines above.
    std::string RemoveTrigger(std::uint64_t id)
    {
        return CommandBytes("RemoveTrigger",
            "<ElemType type=\"integer\">3</ElemType><ID type=\"integer\">" + std::to_string(id) + "</ID>");
    }
};

TEST_F(DependencyDialogTest, TheDeleteSheetListsTheDependantsAndRemovesExactlyWhatItListed)
{
    LaunchWith({ { 42, "Hall" }, { 43, "Porch" }, { 44, "Garage" } });
    server->ScriptReply("GetEventTriggerListDependencies", fakeserver::CFakeReply::Data(Parse(kReply)));
    TriggerActionList& list = app->GetTriggerList();
    TriggerActionViewController pane(list);
    // Selected in reverse, so the request below shows that the order comes from the pane and not
    // from the selection call.
    pane.setSelectedElemIds({ 43, 42 });

    std::size_t mark = server->GetPacketCount();
    pane.deleteSelection();
    // The mark makes the wait ignore packets sent before the deletion was asked for.
    const auto request = server->WaitForPacket("GetEventTriggerListDependencies", 5s, mark);
    ASSERT_TRUE(request);
    // Arranged by name: Hall (42) before Porch (43).
    EXPECT_EQ(request->bytes,
        RequestBytes("GetEventTriggerListDependencies",
            "<IdList type=\"vector\"><Item type=\"integer\">42</Item><Item type=\"integer\">43</Item></IdList>"));
    ASSERT_EQ(alerts.PendingSheetCount(), 1u);
    DependencyDialogController* sheet = PendingSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Outline(sheet->objectDependencies()),
        (std::vector<std::string> {
            "DEVICES: Hall Lamp#3/1", "TRIGGERS: Motion & light#5/3 Dusk#6/3", "VARIABLES: 007#9/4" }));
    EXPECT_EQ(sheet->ValueForKey("mainLabel").toString(), QStringLiteral("Deleting triggers is not undoable."));
    EXPECT_EQ(sheet->ValueForKey("secondaryLabel").toString(),
        QStringLiteral("The dependent objects below will also be deleted. Double-click the object to edit it."));
    EXPECT_EQ(sheet->dependencyOutline()->topLevelItemCount(), 3);
    // The third category is VARIABLES, and the outline must show its child's name with the zeros
    // kept, as the reader returned it.
    EXPECT_EQ(sheet->dependencyOutline()->topLevelItem(2)->child(0)->text(0), QStringLiteral("007"));

    // While the sheet is up the user selects another trigger, and Porch goes.
    pane.setSelectedElemIds({ 44 });
    CDatabaseClient::GetCurrent()->DeleteTrigger(43, false);
    // The sheet must not be confirmed before Porch has left the list, otherwise 43 would still
    // count as existing.
    ASSERT_TRUE(RunUntil([&] { return list.indexOfElemId(43) < 0; }));

    // Marked anew, so that nothing sent by the deletion of Porch is counted as the work of the
    // sheet.
    mark = server->GetPacketCount();
    sheet->confirm();
    ASSERT_TRUE(server->WaitForPacket("RemoveTrigger", 5s, mark));
    // Gives a second, wrong RemoveTrigger time to arrive before the packets are compared.
    RunFor(200ms);
    // The sheet was opened for 42 and 43. Trigger 43 is gone by now, and 44 was selected only
    // later, so 42 alone may be removed.
    EXPECT_EQ(BytesOf("RemoveTrigger", mark), std::vector<std::string> { RemoveTrigger(42) });
    EXPECT_EQ(alerts.PendingSheetCount(), 0u);
}

TEST_F(DependencyDialogTest, ACancelledSheetDeletesNothing)
{
    LaunchWith({ { 42, "Hall" } });
    server->ScriptReply("GetEventTriggerListDependencies", fakeserver::CFakeReply::Data(Parse(kNoDependants)));
    TriggerActionViewController pane(app->GetTriggerList());
    pane.setSelectedElemIds({ 42 });
    pane.deleteSelection();
    DependencyDialogController* sheet = PendingSheet();
    ASSERT_NE(sheet, nullptr);
    // The leading space is part of the expected text. This label appears when nothing depends on
    // the selection.
    EXPECT_EQ(sheet->ValueForKey("secondaryLabel").toString(), QStringLiteral(" Delete anyway?"));
    // With no dependants there is nothing to list, so the outline is hidden and not shown empty.
    EXPECT_TRUE(sheet->dependencyOutline()->isHidden());
    const std::size_t mark = server->GetPacketCount();
    sheet->cancel();
    RunFor(200ms);
    EXPECT_TRUE(BytesOf("RemoveTrigger", mark).empty());
    EXPECT_EQ(alerts.PendingSheetCount(), 0u);
}

TEST_F(DependencyDialogTest, ADoubleClickInTheSheetTogglesACategoryOrEndsItUncancelled)
{
    LaunchWith({ { 42, "Hall" } });
    server->ScriptReply("GetEventTriggerListDependencies", fakeserver::CFakeReply::Data(Parse(kReply)));
    TriggerActionViewController pane(app->GetTriggerList());
    pane.setSelectedElemIds({ 42 });
    pane.deleteSelection();
    DependencyDialogController* sheet = PendingSheet();
    ASSERT_NE(sheet, nullptr);
    const auto& categories = sheet->objectDependencies();
    QTreeWidgetItem* devices = sheet->dependencyOutline()->topLevelItem(0);
    // Categories start expanded; without this check the collapse below could pass by accident.
    ASSERT_TRUE(devices->isExpanded());
    // A category is not an element to edit, so the call only folds its row, and the sheet stays
    // pending.
    sheet->editSelectedObject(categories[0].get());
    EXPECT_FALSE(devices->isExpanded());
    EXPECT_EQ(alerts.PendingSheetCount(), 1u);

    // A variable has no editor; the sheet ends as cancelled all the same.
    const std::size_t mark = server->GetPacketCount();
    // Index 2 is VARIABLES and its only child is 007. The argument is read from the sheet's own
    // list before the call ends the sheet.
    sheet->editSelectedObject(categories[2]->children()[0].get());
    RunFor(200ms);
    EXPECT_EQ(alerts.PendingSheetCount(), 0u);
    EXPECT_TRUE(BytesOf("RemoveTrigger", mark).empty());
}

TEST_F(DependencyDialogTest, AFailedRequestSaysSoAndOffersNoDelete)
{
    LaunchWith({ { 42, "Hall" } });
    // One failure is an error from the server, the other a reply with five categories missing. The
    // sheet has to treat both alike.
    const fakeserver::CFakeReply failures[] = {
        fakeserver::CFakeReply::Error("ElementNotFoundError", "no such trigger"),
        fakeserver::CFakeReply::Data(Parse("<Data type=\"dict\"><devices type=\"vector\"/></Data>")),
    };
    TriggerActionViewController pane(app->GetTriggerList());
    pane.setSelectedElemIds({ 42 });
    // The same pane and selection serve both rounds, so each round must end its sheet to bring the
    // pending count back to zero.
    for (const auto& failure : failures) {
        server->ScriptReply("GetEventTriggerListDependencies", failure);
        pane.deleteSelection();
        DependencyDialogController* sheet = PendingSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->requestFailed());
        EXPECT_EQ(sheet->ValueForKey("mainLabel").toString(), QStringLiteral("The dependencies could not be read."));
        EXPECT_FALSE(sheet->ValueForKey("secondaryLabel").toString().contains(QStringLiteral("Delete anyway")));
        auto* deleteButton = sheet->window()->findChild<QPushButton*>(QStringLiteral("deleteButton"));
        ASSERT_NE(deleteButton, nullptr);
        EXPECT_FALSE(deleteButton->isEnabled());

        const std::size_t mark = server->GetPacketCount();
        // Called directly, past the disabled button, so the controller itself has to refuse. The
        // sheet staying pending shows that it did.
        sheet->confirm(); // the Return key cannot delete either
        EXPECT_EQ(alerts.PendingSheetCount(), 1u);
        sheet->cancel();
        RunFor(200ms);
        EXPECT_TRUE(BytesOf("RemoveTrigger", mark).empty());
        EXPECT_EQ(alerts.PendingSheetCount(), 0u);
    }
}

// Deleting cannot be undone: Return is the sheet's Cancel wherever the focus
// is, and Delete takes a click or Alt+D.
TEST_F(DependencyDialogTest, ReturnCancelsTheSheetWhereverTheFocusIsAndDeletingTakesAClickOrAltD)
{
    LaunchWith({ { 42, "Hall" } });
    // kReturn goes to whatever has the focus once the sheet is set up, while kReturnOnDelete first
    // moves the focus to the Delete button, where Return would normally press it.
    enum class EKey { kReturn, kReturnOnDelete, kAltD, kClick };
    // The field deletes gives the expected outcome: true means the callback receives 42, false
    // means it leaves the list empty. The sheet has to end in both cases.
    struct Case
    {
        const char* name;
        fakeserver::CFakeReply reply;
        bool onADependant; // the outline's current row is a dependent element
        EKey key;
        bool deletes;
    } cases[] = {
        { "no dependants", fakeserver::CFakeReply::Data(Parse(kNoDependants)), false, EKey::kReturn, false },
        { "a dependant in the outline", fakeserver::CFakeReply::Data(Parse(kReply)), true, EKey::kReturn,
            false },
        { "the focus on Delete", fakeserver::CFakeReply::Data(Parse(kNoDependants)), false,
            EKey::kReturnOnDelete, false },
        { "the request failed", fakeserver::CFakeReply::Error("ElementNotFoundError", "gone"), false,
            EKey::kReturn, false },
        { "Alt+D", fakeserver::CFakeReply::Data(Parse(kReply)), false, EKey::kAltD, true },
        { "a click on Delete", fakeserver::CFakeReply::Data(Parse(kNoDependants)), false, EKey::kClick,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->ScriptReply("GetEventTriggerListDependencies", c.reply);
        std::vector<std::uint64_t> deleted;
        // Called without a pane: the callback stores the IDs instead of sending commands, so the
        // outcome can be read straight from the variable.
        RunDeleteDependencySheet(
            nullptr, 3, { 42 }, [&](const std::vector<std::uint64_t>& ids) { deleted = ids; });
        DependencyDialogController* sheet = PendingSheet();
        ASSERT_NE(sheet, nullptr);
        QWidget* dialog = sheet->window();
        dialog->show();
        // Without an active window Qt reports no focus widget, and the keys below would have no
        // receiver.
        QApplication::setActiveWindow(dialog);
        auto* deleteButton = dialog->findChild<QPushButton*>(QStringLiteral("deleteButton"));
        // Puts the focus and the current row on Hall Lamp, where Return could otherwise count as
        // activating that row.
        if (c.onADependant) {
            QTreeWidget* outline = sheet->dependencyOutline();
            outline->setFocus();
            outline->setCurrentItem(outline->topLevelItem(0)->child(0));
        }
        if (c.key == EKey::kReturnOnDelete)
            deleteButton->setFocus();
        // Keys go to the widget that really has the focus, so they take the same path as a user's
        // key press.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        switch (c.key) {
        case EKey::kReturn:
        case EKey::kReturnOnDelete:
            QTest::keyClick(focus, Qt::Key_Return);
            break;
        case EKey::kAltD:
            QTest::keyClick(focus, Qt::Key_D, Qt::AltModifier);
            break;
        case EKey::kClick:
            QTest::mouseClick(deleteButton, Qt::LeftButton);
            break;
        }
        // Expected and not asserted, so that a sheet left open still reaches the cleanup below and
        // the remaining cases run.
        EXPECT_TRUE(RunUntil([&] { return alerts.PendingSheetCount() == 0; }, 1s));
        EXPECT_EQ(deleted, c.deletes ? std::vector<std::uint64_t> { 42 } : std::vector<std::uint64_t> {});
        // The callback refers to a variable of this loop pass, so the sheet must not outlive the
        // pass; a leftover one would also be found by the next case's PendingSheet.
        if (alerts.PendingSheetCount() != 0)
            PendingSheet()->cancel();
        FlushReleasedControllers();
    }
}

TEST_F(DependencyDialogTest, TheSheetEndsWhenTheServerSwitchesItsDatabaseAndDeletesNothingThere)
{
    LaunchWith({ { 42, "Hall" } });
    server->ScriptReply(
        "GetEventTriggerListDependencies", fakeserver::CFakeReply::Data(Parse(kNoDependants)));
    std::vector<std::uint64_t> deleted;
    RunDeleteDependencySheet(
        nullptr, 3, { 42 }, [&](const std::vector<std::uint64_t>& ids) { deleted = ids; });
    // The switch may destroy the controller, and a QPointer then becomes null by itself where a
    // plain pointer would dangle.
    QPointer<DependencyDialogController> sheet = PendingSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->window()->show();
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    // The first ClientConnectComplete came from the launch and the second follows the switch, so
    // two means the client has connected to the new database.
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("ClientConnectComplete") == 2; }));
    // Trigger 42 is in the new database too: an answer now would delete it there.
    ASSERT_TRUE(ElementStillExists(3, 42));
    // Recorded before confirm is tried, because confirming could close the sheet and hide that it
    // had still been open. It is checked only after the attempt.
    const bool stillAsked = sheet && !sheet->IsReleased() && sheet->window()->isVisible();
    const std::size_t mark = server->GetPacketCount();
    // Answers a sheet that is still there, so a late confirmation would show up in the callback or
    // on the wire.
    if (sheet)
        sheet->confirm();
    RunFor(200ms);
    EXPECT_FALSE(stillAsked);
    EXPECT_TRUE(deleted.empty());
    EXPECT_TRUE(BytesOf("RemoveTrigger", mark).empty());
    FlushReleasedControllers();
}

TEST_F(DependencyDialogTest, OneStandaloneWindowPerElementUntilItCloses)
{
    LaunchWith({ { 42, "Hall" } });
    server->ScriptReply("GetEventTriggerListDependencies", fakeserver::CFakeReply::Data(Parse(kNoDependants)));
    TriggerActionViewController pane(app->GetTriggerList());
    pane.setSelectedElemIds({ 42 });

    pane.showDependencies();
    // The window is registered under this name and the element's ID as text; the lookup needs the
    // name spelled exactly like this.
    auto* window = FindWindowControllerOf<DependencyDialogController>("ObjectDepencencies", "42");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Hall Dependencies"));
    EXPECT_EQ(window->ValueForKey("mainLabel").toString(), QStringLiteral("This trigger has no dependencies."));
    pane.showDependencies();
    // Still one request after two calls: the second call finds the open window and does not ask
    // the server again.
    EXPECT_EQ(server->CountPackets("GetEventTriggerListDependencies"), 1u);

    window->windowShouldClose();
    // Closing removes the registry entry, which is why the next call opens a new window and brings
    // the count to two.
    EXPECT_EQ(FindWindowController("ObjectDepencencies", "42"), nullptr);
    pane.showDependencies();
    EXPECT_EQ(server->CountPackets("GetEventTriggerListDependencies"), 2u);
    FindWindowControllerOf<DependencyDialogController>("ObjectDepencencies", "42")->confirm();
    FlushReleasedControllers();
}

TEST_F(DependencyDialogTest, TheTestServerFindsElementsThatReferToTheOnesAskedAbout)
{
    fakeserver::CFakeServerConfig config;
    config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
    StartServer(config);
    // Both triggers are added before the client launches, so they are already there for its first
    // sync.
    server->AddElement("Trigger", TriggerElement(42, "Hall"));
    CXmlContainer watcher = TriggerElement(50, "Watcher");
    CXmlDict action { CCString("Action") };
    // This target is the only link between the two triggers: Watcher, 50, refers to Hall, 42.
    action["TargetElemID"].SetULong(42);
    watcher.GetDict().Add(action);
    server->AddElement("Trigger", watcher);
    app_test::WriteRemoteSettings(server->GetPort());
    Launch();
    ASSERT_TRUE(WaitForSync());

    // No reply is scripted here, so the test server works out the answer from its own elements.
    // The result is checked right after construction, so the constructor must have finished the
    // request by then.
    DependencyDialogController dialog({ 42 }, CCString("GetEventTriggerListDependencies"), CCString("trigger"));
    EXPECT_FALSE(dialog.requestFailed());
    // Only the element that refers to 42 is listed, not 42 itself; the type after the slash is 3,
    // a trigger.
    EXPECT_EQ(Outline(dialog.objectDependencies()), std::vector<std::string> { "TRIGGERS: Watcher#50/3" });
    dialog.releaseAll();
}

TEST_F(DependencyDialogTest, TheDevicePaneEntryDeletesWhatStillExists)
{
    LaunchWith({});
    server->ScriptReply("GetDeviceListDependencies", fakeserver::CFakeReply::Data(Parse(kNoDependants)));
    std::vector<std::uint64_t> device;
    {
        // The ID is taken from the client's database, because the test needs one device that
        // really exists there.
        TCListEnumConst<CDeviceWrapper> walk = CDatabaseClient::GetCurrent()->GetDeviceEnumerator();
        device.push_back(walk.Next()->GID());
    }
    // The starting value 999 would remain if the callback never ran, so the final comparison also
    // proves that it was called.
    std::vector<std::uint64_t> deleted { 999 };
    // Type 1 selects devices, as the label below confirms. Of the two IDs only the first belongs
    // to a device taken from the database; 987654 must be dropped before the callback gets the
    // list.
    RunDeleteDependencySheet(nullptr, 1, { device[0], 987654 }, [&](const std::vector<std::uint64_t>& ids) {
        deleted = ids;
    });
    ASSERT_NE(PendingSheet(), nullptr);
    EXPECT_EQ(PendingSheet()->ValueForKey("mainLabel").toString(), QStringLiteral("Deleting devices is not undoable."));
    PendingSheet()->confirm();
    EXPECT_EQ(deleted, device);
}

} // namespace
