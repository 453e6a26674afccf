// The variable dialog against the test server: one dialog per variable, the
// name checked as the server would check it before anything is sent, the
// value typed as a boolean when it reads true or false, and new variables
// going into the variables outline's selected folder.

#include "tests/ui/support/VariableTestSupport.h"
#include "ui/shell/VariableDialog.h"
#include "ui/browser/VariablesOutline.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using namespace variable_test;
using fakeserver::CFakeReply;

// Opens variable dialogs on a running app, edits them by key, by typed text or by mouse, and
// compares the packets and alerts that follow. A test notes the packet count first and looks only
// at what was sent after it. Dialogs of existing variables are found in the window registry by ID,
// those of new variables among the top-level widgets. A dialog may be released by OK or by a
// database switch and deleted later, so tests that outlive it hold it in a guarded pointer and
// flush released controllers before checking that it is gone.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Adds to the shared variable fixture the lookup of a dialog and the packet expected from its OK
// button.
class VariableDialogTest : public VariableHouseTest
{
protected:
    // The open dialog of the variable, or null.
    static VarDialogController* DialogOf(std::uint64_t id)
    {
        // The registry key is the ID in decimal, which is what limits a variable to one dialog. A
        // released dialog must not be found any more; several tests rely on that to tell that OK
        // closed it.
        return FindWindowControllerOf<VarDialogController>(
            CCString("VarDialog"), CCString(std::to_string(id)));
    }
    // Builds the complete expected packet for variable 2103, the one behind kPorchLight. Only the
    // inside of the "Variable" dictionary is passed in, so it must already be in the order the
    // client writes it.
    static std::string Replace(const std::string& variable)
    {
        return ClientPacket("Command", "ReplaceVariable",
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><ID type=\"integer\">2103</ID>"
            "<SelectElem type=\"bool\">true</SelectElem><Variable type=\"dict\">"
                + variable + "</Variable></Data>");
    }
};

TEST_F(VariableDialogTest, OneDialogPerVariableAndAnUnchangedNameIsSentAsIt)
{
    const std::size_t registered = RegisteredWindowCount();
    EXPECT_TRUE(VarDialogController::openDialogFor(kPorchLight, CCString("Edit Variable")));
    VarDialogController* dialog = DialogOf(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(VarDialogController::openDialogFor(kPorchLight, CCString("Edit Variable")));
    // The second opening must find the first dialog, so the count rises by one and not by two.
    EXPECT_EQ(RegisteredWindowCount(), registered + 1);
    EXPECT_EQ(dialog->window()->windowTitle(), "Edit Variable");
    EXPECT_EQ(dialog->nameField()->text(), "porchLight");
    EXPECT_EQ(dialog->valueField()->text(), "off");

    const std::size_t from = server->GetPacketCount();
    dialog->okHit();
    // The name is already taken, but by this very variable, so it must not count as a duplicate.
    EXPECT_TRUE(alerts.Alerts().empty());
    EXPECT_EQ(SentBytes("ReplaceVariable", from),
        Replace("<ID type=\"integer\">2103</ID><Name type=\"string\">porchLight</Name><ObjVers "
                "type=\"integer\">3</ObjVers><ReadOnly type=\"bool\">false</ReadOnly><Value "
                "type=\"string\">off</Value>"));
    EXPECT_EQ(DialogOf(kPorchLight), nullptr);
}

TEST_F(VariableDialogTest, ClosingTheMainWindowWhileTheDialogHoldsEditsAsksFirst)
{
    VarDialogController::openDialogFor(kPorchLight, CCString("Edit Variable"));
    VarDialogController* dialog = DialogOf(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    QWidget* main = Shell().GetMainWidget();
    ASSERT_NE(main, nullptr);
    // Scripts the answer before anything is asked, then closes the window from a timer, because
    // RunApplication blocks until the application quits or the time is up. It returns 99 when the
    // application was still running and 0 after a normal quit.
    const auto closeMainWindow = [&](int answer) {
        alerts.ScriptAnswers({ answer });
        QTimer::singleShot(0, main, [main] { main->close(); });
        return RunApplication(1500ms);
    };
    EXPECT_FALSE(dialog->HasUnsavedEdits());
    // Unsaved edits are judged against the original value and not by whether a field was touched,
    // so changing the name and putting it back leaves nothing to save.
    dialog->SetValueForKey("varName", QStringLiteral("porchLamp"));
    dialog->SetValueForKey("varName", QStringLiteral("porchLight"));
    EXPECT_FALSE(dialog->HasUnsavedEdits()); // typed back as it was

    dialog->SetValueForKey("varValue", QStringLiteral("on"));
    EXPECT_EQ(closeMainWindow(0), 99); // Cancel, the default: still running
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].buttons, (std::vector<std::string> { "Cancel", "Quit" }));
    // Cancel must leave the same dialog open with its edit, otherwise the second attempt would
    // have nothing to ask about.
    EXPECT_EQ(DialogOf(kPorchLight), dialog);
    EXPECT_EQ(closeMainWindow(1), 0); // Quit
    // The alerts are not cleared in between, so the second question brings the total to two.
    EXPECT_EQ(alerts.Alerts().size(), 2u);
}

TEST_F(VariableDialogTest, ANameTheServerWouldRefuseIsRefusedHereAndNothingIsSent)
{
    struct SCase
    {
        const char* name;
        const char* alert; // the alert's message
    };
    // The empty name gets the same message as a name already taken, while the blank in "porch
    // light" is refused as a character.
    const SCase cases[] = {
        { "", "Another variable already has this name." },
        { "porch light", "This name cannot be used for a variable." },
        { "outsideTemp", "Another variable already has this name." },
    };
    // One dialog serves all the cases, since a refused OK leaves it open.
    VarDialogController::openDialogFor(kPorchLight, CCString());
    VarDialogController* dialog = DialogOf(kPorchLight);
    ASSERT_NE(dialog, nullptr);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.Clear();
        dialog->SetValueForKey("varName", QString::fromUtf8(c.name));
        // The error is already there after the edit, before OK is pressed.
        EXPECT_FALSE(dialog->nameError().isEmpty());
        const std::size_t from = server->GetPacketCount();
        dialog->okHit();
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, c.alert);
        EXPECT_TRUE(alerts.Alerts()[0].sheet);
        // The alert is a sheet on the dialog and has to be answered before the next round can use
        // the dialog again.
        alerts.AnswerSheet(0);
        EXPECT_TRUE(NothingSent("ReplaceVariable", from));
        EXPECT_EQ(DialogOf(kPorchLight), dialog);
    }
    // A good name again: that name is sent, and the dialog closes.
    dialog->SetValueForKey("varName", QStringLiteral("porchLamp"));
    EXPECT_TRUE(dialog->nameError().isEmpty());
    const std::size_t from = server->GetPacketCount();
    dialog->okHit();
    EXPECT_NE(
        SentBytes("ReplaceVariable", from).find("<Name type=\"string\">porchLamp</Name>"), std::string::npos);
    EXPECT_EQ(DialogOf(kPorchLight), nullptr);
}

// Letters, digits and underscores are accepted, other characters only as often as the held name
// has them. "porch-light" holds one hyphen, so "porch-light2" passes and "porch-light-" with two
// does not. Dropping the hyphen is accepted, and the blank in "porch light" is refused because the
// held name has none.
TEST(VarNameFormatterTest, ANameKeepsTheCharactersItHeldButTakesNoNewOnes)
{
    struct SCase
    {
        const char* held;
        const char* typed;
        bool accepted;
    };
    const SCase cases[] = {
        { "", "temp_1", true },
        { "", "temp-1", false },
        { "porch-light", "porch-light2", true },
        { "porch-light", "porchlight", true },
        { "porch-light", "porch-light-", false },
        { "porch-light", "porch light", false },
        { "K\u00fcche", "K\u00fcche2", true },
        { "K\u00fcche", "K\u00fcche\u00fc", false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " / " + c.typed);
        VarNameFormatter formatter(QString::fromUtf8(c.held), nullptr);
        QString error;
        EXPECT_EQ(formatter.isPartialStringValid(QString::fromUtf8(c.typed), error), c.accepted);
        // The error text must agree with the verdict: empty when the name is accepted, filled when
        // it is refused.
        EXPECT_EQ(error.isEmpty(), c.accepted);
    }
}

TEST_F(VariableDialogTest, ANameWithCharactersTheServerAllowsCanBeEditedAndKept)
{
    // The variable is added through the client and not through the dialog, whose name field would
    // not take a hyphen that the name did not hold before.
    CVariableElem dashed { CCString("porch-light"), CCString("1"), false };
    CDatabaseClient::GetCurrent()->AddVariable(dashed, CElemID::GetEmpty(), false, false);
    VarElem* added = nullptr;
    // The new variable comes back from the server under an ID of its own, so the test waits until
    // the list has a model of that name.
    ASSERT_TRUE(app_test::RunUntil(
        [&] { return (added = app->GetVariableList().modelForName(CCString("porch-light"))) != nullptr; },
        10s));
    // The ID is copied out because the dialogs are opened and looked up by it, and the model
    // pointer is then not needed after the first save.
    const std::uint64_t id = added->elemId();

    // Unchanged, it is sent as it is.
    VarDialogController::openDialogFor(id, CCString());
    VarDialogController* dialog = DialogOf(id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->nameError().isEmpty());
    std::size_t from = server->GetPacketCount();
    dialog->okHit();
    EXPECT_TRUE(alerts.Alerts().empty());
    EXPECT_NE(SentBytes("ReplaceVariable", from).find("<Name type=\"string\">porch-light</Name>"),
        std::string::npos);

    // Typed into: the held hyphen stays, a new one is refused.
    VarDialogController::openDialogFor(id, CCString());
    dialog = DialogOf(id);
    ASSERT_NE(dialog, nullptr);
    dialog->nameField()->setFocus();
    // End puts the cursor behind the text and drops any selection, so the typed characters are
    // appended and do not replace the name.
    QTest::keyClick(dialog->nameField(), Qt::Key_End);
    QTest::keyClicks(dialog->nameField(), "2-");
    // The "2" is accepted. The hyphen would be the second one where the name held one, so the
    // field drops it and keeps the rest.
    EXPECT_EQ(dialog->nameField()->text(), "porch-light2");
    EXPECT_EQ(dialog->varName(), "porch-light2");
    from = server->GetPacketCount();
    dialog->okHit();
    EXPECT_NE(SentBytes("ReplaceVariable", from).find("<Name type=\"string\">porch-light2</Name>"),
        std::string::npos);
}

TEST_F(VariableDialogTest, ValuesReadingTrueOrFalseAreSentAsBooleans)
{
    struct SCase
    {
        const char* typed;
        const char* sent;
    };
    // Upper and lower case make no difference for true and false, but "yes" is not taken as a
    // boolean and stays a string.
    const SCase cases[] = {
        { "TRUE", "<Value type=\"bool\">true</Value>" },
        { "False", "<Value type=\"bool\">false</Value>" },
        { "yes", "<Value type=\"string\">yes</Value>" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // Opened anew in every round, because the OK of the round before closed the dialog.
        VarDialogController::openDialogFor(kPorchLight, CCString());
        VarDialogController* dialog = DialogOf(kPorchLight);
        ASSERT_NE(dialog, nullptr);
        // The field shows the variable's current value, so it is emptied first; otherwise the
        // typed text would be added to it.
        dialog->valueField()->clear();
        QTest::keyClicks(dialog->valueField(), c.typed);
        const std::size_t from = server->GetPacketCount();
        dialog->okHit();
        EXPECT_NE(SentBytes("ReplaceVariable", from).find(c.sent), std::string::npos);
    }
}

TEST_F(VariableDialogTest, ANewVariableGoesIntoTheVariablesOutlinesSelectedFolder)
{
    // The dialog is given no folder. The selection in the outline is its only hint, and the packet
    // expected below must carry FolderID 500 because of it.
    window->treeController().setSelectedNodes({ Node(kWindSpeed) });
    // Scripts the server's answer to the request for a free variable name.
    server->ScriptReply("FindVariableUniqueName", CFakeReply::String("newVariable2"));
    const std::size_t registered = RegisteredWindowCount();
    VarDialogController::openDialogFor(0, CCString("New Variable"));
    ASSERT_EQ(RegisteredWindowCount(), registered + 1);
    VarDialogController* dialog = nullptr;
    // The registry lookup by variable ID does not help here, as the variable has no ID yet.
    // Released controllers are skipped, because their widgets can linger until they are flushed.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = CWindowController::ControllerOf<VarDialogController>(widget);
            found && !found->IsReleased())
            dialog = found;
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isNewVariable());
    // Only letters, digits and underscores reach the name.
    dialog->nameField()->clear();
    // The hyphen is dropped while typing and the digit after it still arrives, so the name becomes
    // "temp1".
    QTest::keyClicks(dialog->nameField(), "temp-1");
    EXPECT_EQ(dialog->varName(), "temp1");
    const std::size_t from = server->GetPacketCount();
    dialog->okHit();
    // Unlike a replacement, the packet names a folder and has no ID. The value was left alone and
    // goes out as an empty string.
    EXPECT_EQ(SentBytes("AddVariable", from),
        ClientPacket("Command", "AddVariable",
            "<Data type=\"dict\"><ElemType type=\"integer\">4</ElemType><FolderID "
            "type=\"integer\">500</FolderID>"
            "<SelectElem type=\"bool\">true</SelectElem><Variable type=\"dict\"><Name "
            "type=\"string\">temp1</Name><ObjVers type=\"integer\">3</ObjVers><ReadOnly "
            "type=\"bool\">false</ReadOnly><Value type=\"string\"></Value></Variable></Data>"));
    EXPECT_EQ(RegisteredWindowCount(), registered);
}

// Opened as the user does, from the Variable List's Edit button, the dialog's
// title names the variable, as the device, trigger and schedule windows name
// theirs, and so does the message of a switch that closes it with edits.
TEST_F(VariableDialogTest, TheEditButtonsDialogNamesItsVariableInItsTitleAndAtASwitch)
{
    // The clicks below go to the native window and not to a widget, so the window must be shown
    // and active before they can arrive.
    QWidget* list = window->window();
    list->show();
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    VarOutlineView* view = tree->view();
    // The row's rectangle is relative to the view's viewport, while the click needs a position in
    // the top-level window.
    const QPoint row = view->viewport()->mapTo(
        list, view->visualRect(tree->indexPathToVariable(Node(kPorchLight))).center());
    QTest::mouseClick(list->windowHandle(), Qt::LeftButton, Qt::NoModifier, row);
    auto* edit = list->findChild<QPushButton*>("editVarButton");
    ASSERT_NE(edit, nullptr);
    // The click on the row must have selected the variable by now; with the button disabled the
    // next click would open nothing.
    ASSERT_TRUE(edit->isEnabled());
    QTest::mouseClick(
        list->windowHandle(), Qt::LeftButton, Qt::NoModifier, edit->mapTo(list, edit->rect().center()));
    QPointer<VarDialogController> dialog = DialogOf(kPorchLight);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->window()->windowTitle(), "Edit Variable \"porchLight\"");

    // Without an edit the switch would have no unsaved change to name in its alert.
    dialog->SetValueForKey("varValue", QStringLiteral("on"));
    // The client reports this again when it has synchronised with the switched database, so a
    // count one higher marks the end of the switch.
    const std::size_t synchronised = server->CountPackets("ClientConnectComplete");
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    ASSERT_TRUE(app_test::RunUntil(
        [&] { return server->CountPackets("ClientConnectComplete") == synchronised + 1; }, 10s));
    ASSERT_TRUE(app_test::RunUntil([&] { return !alerts.Alerts().empty(); }, 2s));
    // The quoted part is the window title itself, including the straight quotes around the
    // variable name.
    EXPECT_EQ(alerts.Alerts()[0].information,
        "These changes were not saved: \u201cEdit Variable \"porchLight\"\u201d.");
    // Released controllers are deleted here, which the guarded pointer shows by turning null.
    FlushReleasedControllers();
    EXPECT_FALSE(dialog);
}

// The dialog belongs to the database it was opened on: a switch closes it,
// names what it held, and its OK can no longer reach the other database.
TEST_F(VariableDialogTest, ASwitchedDatabaseClosesTheDialogNamingItsEditsAndItsOkSendsNothing)
{
    // Covers both commands that OK can send: replacing an existing variable and adding a new one.
    struct SCase
    {
        std::uint64_t id; // 0: a new variable
        const char* title;
        const char* command;
    };
    const SCase cases[] = {
        { kPorchLight, "Edit Variable", "ReplaceVariable" },
        { 0, "New Variable", "AddVariable" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        // The alerts are counted per case, so those of the round before must go first.
        alerts.Clear();
        server->ScriptReply("FindVariableUniqueName", CFakeReply::String("newVariable2"));
        VarDialogController::openDialogFor(c.id, CCString(c.title));
        QPointer<VarDialogController> dialog;
        // Searching the widgets works for both cases, as a new variable has no ID to look up. The
        // round before has flushed its dialog, so the one found here belongs to this case.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = CWindowController::ControllerOf<VarDialogController>(widget);
                found && !found->IsReleased())
                dialog = found;
        ASSERT_TRUE(dialog);
        dialog->SetValueForKey("varValue", QStringLiteral("Party"));

        const std::size_t synchronised = server->CountPackets("ClientConnectComplete");
        // Taken before the switch, so a packet sent at any point during the switch or by the late
        // OK would be noticed.
        const std::size_t from = server->GetPacketCount();
        server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        ASSERT_TRUE(app_test::RunUntil(
            [&] { return server->CountPackets("ClientConnectComplete") == synchronised + 1; }, 10s));
        EXPECT_TRUE(app_test::RunUntil([&] { return !alerts.Alerts().empty(); }, 2s));
        // An OK that comes too late.
        if (dialog)
            dialog->okHit();
        EXPECT_TRUE(NothingSent(c.command, from));
        EXPECT_TRUE(!dialog || dialog->IsReleased());
        EXPECT_EQ(DialogOf(kPorchLight), nullptr);
        // Exactly one alert: the late OK must neither send anything nor raise a message of its
        // own.
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message,
            "A window with unsaved changes was closed when the server switched its database.");
        EXPECT_EQ(alerts.Alerts()[0].information,
            std::string("These changes were not saved: \u201c") + c.title + "\u201d.");
        FlushReleasedControllers();
        EXPECT_FALSE(dialog);
    }
}

} // namespace
