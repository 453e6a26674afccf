// Leaving an editor never loses work without a word, against the test server
// (the demo house, and a page of its own for the page editor): Quit and the close box ask while an editor holds an
// edit, a lost connection names the editors whose edits went, a value out of
// range stops OK with the field's message, and nothing can be edited while OK
// waits for the server.

#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "database/client/DatabaseClient.h"
#include "model/actions/ActionGroup.h"
#include "model/events/ConditionElem.h"
#include "model/events/EventSchedule.h"
#include "tests/ui/support/ActionStepTestSupport.h"
#include "tests/ui/support/PageEditorFixture.h"
#include "ui/editors/ConditionEditor.h"
#include "ui/editors/SunDetailsSheet.h"
#include "ui/editors/TimeDateDialogController.h"
#include "ui/editors/TriggerDialogController.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/shell/MainMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using step_test::DemoHouseTest;
using ui_test::RunUntil;

// Handed to googletest before main starts the tests; it owns the environment and tears it down
// after the last test.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The element types by which IdOf tells a schedule from a trigger when it looks up a name.
constexpr int kScheduleType = 2;
constexpr int kTriggerType = 3;

// Quit, or the editor's close box, with its question answered Cancel: the
// editor stays open.
void LeaveAndCancel(CScriptedAlertService& alerts, CMainMenu& menu, CWindowController* editor, bool quit)
{
    // The answer is the index of a button. Quit lists Cancel first, so it is 0; the close box
    // lists Save, Cancel, Don't Save, so it is 1.
    alerts.ScriptAnswers({ quit ? 0 : 1 }); // Cancel
    if (quit)
        menu.Perform(EMenuAction::quit);
    else
        editor->window()->close();
    // Counts all alerts on record, so the caller has to start with none. An ASSERT here ends only
    // this helper, hence the ASSERT_NO_FATAL_FAILURE around the calls.
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].buttons.front(), quit ? "Cancel" : "Save");
    EXPECT_FALSE(editor->IsReleased());
}

// Opens editors on elements of the demo house and remembers them, so that a test may leave them
// open, closed or destroyed. The tests make an edit, try to leave, and then compare the alerts
// shown, the packets sent and whether the controller was released.
class EditorLeavingTest : public DemoHouseTest
{
protected:
    void TearDown() override
    {
        // Entries of editors already destroyed are null. The others are released and flushed
        // before the base class takes down the client they belong to.
        for (CWindowController* editor : mOpened)
            if (editor)
                editor->releaseAll();
        FlushReleasedControllers();
        DemoHouseTest::TearDown();
    }

    TriggerDialogController* OpenTrigger(const char* name)
    {
        // The title matters: messages about lost edits name the window by it, as in Edit Trigger
        // with the name in quotes of its own. The window is not shown here; tests that need the
        // focus call ShowActive.
        auto* editor = new TriggerDialogController(
            IdOf(kTriggerType, name), CCString("Edit Trigger \u201c") + CCString(name) + CCString("\u201d"), 0);
        editor->SetSelfOwned();
        mOpened.emplace_back(editor);
        return editor;
    }
    TimeDateDialogController* OpenSchedule(const char* name)
    {
        auto* editor = new TimeDateDialogController(
            IdOf(kScheduleType, name), CCString("Edit Schedule \u201c") + CCString(name) + CCString("\u201d"), 0);
        editor->SetSelfOwned();
        mOpened.emplace_back(editor);
        return editor;
    }
    static bool Closed(CWindowController* editor)
    {
        QPointer<CWindowController> watched(editor);
        // A controller may be deleted during the wait, so it is watched through a QPointer, and a
        // null one counts as closed.
        return RunUntil([&] { return !watched || watched->IsReleased(); }, 5s);
    }
    // Nothing of the name arrives while a marker makes its round.
    bool NothingSent(const std::string& name, std::size_t from)
    {
        // The marker is sent after anything the editor could have sent. Once it has reached the
        // server, an earlier packet has arrived as well, so its absence is certain without a fixed
        // delay.
        CEventSchedule::SendSetName(CElemID(std::uint64_t(1)), CCString("marker"), false);
        server->WaitForPacket("TDTriggerSetName", 5s, from);
        for (const auto& packet : server->GetPackets())
            if (packet.index >= from && packet.name == name)
                return false;
        return true;
    }
    static void ShowActive(CWindowController* editor)
    {
        editor->showWindow();
        // The keyboard focus follows the active window, and a test run does not get that from the
        // window system by itself.
        QApplication::setActiveWindow(editor->window());
    }

    std::vector<QPointer<CWindowController>> mOpened;
};

TEST_F(EditorLeavingTest, QuitWithATriggerEditorHoldingAnEditAsksAndTheDefaultKeepsTheEdit)
{
    // The editor is never shown in this test: an edit counts whether or not its window is visible.
    TriggerDialogController* editor = OpenTrigger("Any Email");
    editor->SetValueForKey("nameStr", QStringLiteral("Leak Mail"));
    // No answer is scripted, so the alert is answered by its default, which has to be Cancel.
    Shell().GetMainMenu().Perform(EMenuAction::quit);
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "Some windows hold changes that were not saved.");
    EXPECT_EQ(alerts.Alerts()[0].buttons.front(), "Cancel");
    EXPECT_FALSE(editor->IsReleased());
    EXPECT_EQ(editor->nameStr(), QStringLiteral("Leak Mail"));
    // The main window still exists, so Quit was really called off.
    EXPECT_NE(Shell().GetMainWidget(), nullptr);
}

// The editor has no menu bar of its own: Ctrl+Q typed in it is Quit's.
TEST_F(EditorLeavingTest, CtrlQInATriggerEditorWithAnEditAsksAboutIt)
{
    TriggerDialogController* editor = OpenTrigger("Any Email");
    ShowActive(editor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    auto* name = editor->window()->findChild<QLineEdit*>(QStringLiteral("nameField"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    // End drops the selection, so the typed text is appended: Any Email becomes Any Email Alert.
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral(" Alert"));
    QTest::keyClick(name, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "Some windows hold changes that were not saved.");
    EXPECT_FALSE(editor->IsReleased());
    // The name has reached the controller although the field never lost the focus.
    EXPECT_EQ(editor->nameStr(), QStringLiteral("Any Email Alert"));
    EXPECT_NE(Shell().GetMainWidget(), nullptr);

    // The database switches while the question is up: the editor goes while
    // the key is being handled, and its window with the key's shortcut once
    // the key's handler has returned.
    QPointer<QWidget> window = editor->window();
    bool switched = false;
    alerts.duringAlert = [&](const CScriptedAlertService::SRecord&) {
        // The switch may bring an alert of its own, which calls this lambda again; the exchange
        // lets the first call alone send the broadcast.
        if (std::exchange(switched, true))
            return;
        server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        EXPECT_TRUE(Closed(editor));
        // Flushes on purpose while the key event is still on the stack. The window has to outlive
        // that event, or Qt would return into a destroyed widget.
        FlushReleasedControllers();
    };
    // Only pressed: the field is gone before the key would be released.
    QTest::keyPress(name, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    // The window is to be destroyed, not merely hidden, once the event loop runs again after the
    // key press.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 2000));
    EXPECT_NE(Shell().GetMainWidget(), nullptr);
    // The lambda refers to locals of this test and must not be called after they are gone.
    alerts.duringAlert = nullptr;
}

// Quit's question is about the windows that hold edits: when the server
// switches its database while it is up and closes the only such window, the
// question ends with it, an answer given after that quits nothing, and the
// switch's message names the window.
TEST_F(EditorLeavingTest, QuitsQuestionEndsWithTheEditsItAsksAboutWhenASwitchClosesTheirWindow)
{
    // Id 0 opens an editor for a trigger that does not exist yet; the title is the name looked for
    // in the switch's message below.
    auto* editor = new TriggerDialogController(0, CCString("Create New Trigger"), 0);
    editor->SetSelfOwned();
    mOpened.emplace_back(editor);
    ShowActive(editor);
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    auto* name = editor->window()->findChild<QLineEdit*>(QStringLiteral("nameField"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Leak Mail"));

    // Also the guard for a single switch: it is 0 until the question appears and then holds the
    // number of alerts at that moment, which has to be 1.
    std::size_t questionsWhenSwitched = 0;
    alerts.duringAlert = [&](const CScriptedAlertService::SRecord& record) {
        if (record.message != "Some windows hold changes that were not saved." || questionsWhenSwitched)
            return;
        questionsWhenSwitched = alerts.Alerts().size();
        server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        // Waits inside the alert, so the window is gone before the scripted answer is given.
        EXPECT_TRUE(Closed(editor));
    };
    // The user answers Quit once the window has gone.
    alerts.ScriptAnswers({ 1 });
    // Ctrl+Q in the editor, inside a loop of the test's own: quitting would
    // end that loop (0) before the test's own end of it (1).
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        QTest::keyClick(name, Qt::Key_Q, Qt::ControlModifier);
        // Queued after keyClick has returned, which means after the question has ended; a quit
        // made by the answer would already have stopped the loop.
        QTimer::singleShot(0, &loop, [&] { loop.exit(1); });
    });
    EXPECT_EQ(loop.exec(), 1) << "the client quit on an answer about edits that had gone";
    alerts.duringAlert = nullptr;
    // Shows that the switch happened during the very first alert; without it the checks below
    // would prove nothing.
    ASSERT_EQ(questionsWhenSwitched, 1u);
    const auto quitQuestions = [&] {
        std::size_t count = 0;
        for (const auto& alert : alerts.Alerts())
            count += alert.message == "Some windows hold changes that were not saved.";
        return count;
    };
    EXPECT_EQ(quitQuestions(), 1u) << "no window holds edits any more: nothing to ask again";
    // The switch's own message is the second alert and may come after the loop has ended.
    ASSERT_TRUE(RunUntil([&] { return alerts.Alerts().size() > 1; }, 5s));
    EXPECT_NE(
        alerts.Alerts()[1].message.find("closed when the server switched its database"), std::string::npos);
    EXPECT_NE(alerts.Alerts()[1].information.find("\u201cCreate New Trigger\u201d"), std::string::npos)
        << alerts.Alerts()[1].information;
    EXPECT_NE(Shell().GetMainWidget(), nullptr);
}

TEST_F(EditorLeavingTest, TheCloseBoxOfATriggerEditorWithAnEditAsksAndSaveSendsIt)
{
    // Looked up before the save, because afterwards the trigger no longer has this name.
    const std::uint64_t id = IdOf(kTriggerType, "Any Email");
    // Don't Save closes as the close box did before; Save sends and closes.
    {
        // The second half opens the same trigger by the same name, which works because Don't Save
        // left it as it was.
        TriggerDialogController* editor = OpenTrigger("Any Email");
        ShowActive(editor);
        editor->SetValueForKey("nameStr", QStringLiteral("Leak Mail"));
        // Index 2 is Don't Save; the second round answers 0, Save.
        alerts.ScriptAnswers({ 2 });
        const std::size_t from = server->GetPacketCount();
        editor->window()->close();
        EXPECT_TRUE(Closed(editor));
        EXPECT_TRUE(NothingSent("ReplaceTrigger", from));
    }
    TriggerDialogController* editor = OpenTrigger("Any Email");
    ShowActive(editor);
    editor->SetValueForKey("nameStr", QStringLiteral("Leak Mail"));
    alerts.ScriptAnswers({ 0 });
    const std::size_t from = server->GetPacketCount();
    editor->window()->close();
    EXPECT_TRUE(server->WaitForPacket("ReplaceTrigger", 5s, from));
    EXPECT_TRUE(Closed(editor));
    // One alert for each close: the save itself brings no further question.
    ASSERT_EQ(alerts.Alerts().size(), 2u);
    EXPECT_EQ(alerts.Alerts()[1].buttons, (std::vector<std::string> { "Save", "Cancel", "Don't Save" }));
    // The new name has to come back from the server into the client's database, so it is waited
    // for.
    EXPECT_TRUE(RunUntil(
        [&] { return CDatabaseClient::GetCurrent()->GetTriggerByID(id).GetName() == CCString("Leak Mail"); }, 5s));
}

TEST_F(EditorLeavingTest, AConnectionClosedUnderEditorsWithEditsBringsOneMessageNamingThem)
{
    TriggerDialogController* trigger = OpenTrigger("Any Email");
    TimeDateDialogController* schedule = OpenSchedule("Morning Lights");
    // Opened without an edit: it closes with the others but must not appear in the message.
    TimeDateDialogController* untouched = OpenSchedule("Good Night");
    trigger->SetValueForKey("nameStr", QStringLiteral("Leak Mail"));
    schedule->SetValueForKey("randomizeValue", 7);

    server->Stop();
    EXPECT_TRUE(Closed(trigger));
    EXPECT_TRUE(Closed(schedule));
    EXPECT_TRUE(Closed(untouched));
    // Picks out the message about lost edits, as the end of the connection may bring alerts of
    // other kinds.
    const auto told = [&] {
        std::vector<std::string> infos;
        for (const auto& alert : alerts.Alerts())
            if (alert.message.find("closed when the connection ended") != std::string::npos)
                infos.push_back(alert.information);
        return infos;
    };
    ASSERT_TRUE(RunUntil([&] { return !told().empty(); }, 5s));
    // Time for a second message to appear; without the wait, one alert per editor could pass as
    // one in all.
    app_test::RunFor(100ms);
    ASSERT_EQ(told().size(), 1u);
    // The inner quotes belong to the window titles, the outer ones to the message.
    EXPECT_EQ(told()[0],
        "These changes were not saved: \u201cEdit Trigger \u201cAny Email\u201d\u201d, "
        "\u201cEdit Schedule \u201cMorning Lights\u201d\u201d.");
}

TEST_F(EditorLeavingTest, ASwitchedDatabaseIsNamedAsWhatClosedTheEditor)
{
    TriggerDialogController* trigger = OpenTrigger("Any Email");
    trigger->SetValueForKey("nameStr", QStringLiteral("Leak Mail"));
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    EXPECT_TRUE(Closed(trigger));
    // The editor closes before its message appears, so the alert has to be waited for separately.
    ASSERT_TRUE(RunUntil([&] { return !alerts.Alerts().empty(); }, 5s));
    EXPECT_EQ(alerts.Alerts()[0].message,
        "A window with unsaved changes was closed when the server switched its database.");
}

// The alert only tells: the new database's data does not wait for it to be
// read. It comes once the data is loaded, and the data is all there while it
// is up (its loop turning, as a message box's does).
TEST_F(EditorLeavingTest, ASwitchedDatabaseLoadsBeforeTheAlertNamingTheClosedEditor)
{
    TriggerDialogController* trigger = OpenTrigger("Any Email");
    trigger->SetValueForKey("nameStr", QStringLiteral("Leak Mail"));
    // The new name is set before the broadcast, since the client reads the database again in
    // answer to it.
    server->SetDatabaseName("Cabin", "/db/Cabin.orvaDb");
    // The launch has already completed a connection, so the reload shows as one more than this
    // count.
    const std::size_t completes = server->CountPackets("ClientConnectComplete");
    std::string nameWhenTold;
    bool completeWhileTold = false;
    alerts.duringAlert = [&](const CScriptedAlertService::SRecord&) {
        // The name is taken at the moment the alert opens, before its loop turns, to show that the
        // database was loaded first.
        nameWhenTold = Shell().GetDatabaseName().GetCString();
        // Runs the event loop inside the alert. The last step of the connection must be reachable
        // there, and not wait for the alert to be closed.
        completeWhileTold
            = RunUntil([&] { return server->CountPackets("ClientConnectComplete") == completes + 1; }, 5s);
    };
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    EXPECT_TRUE(Closed(trigger));
    // The alert waits for the reload, hence the longer limit.
    ASSERT_TRUE(RunUntil([&] { return !alerts.Alerts().empty(); }, 10s));
    alerts.duringAlert = nullptr;
    EXPECT_EQ(alerts.Alerts()[0].message,
        "A window with unsaved changes was closed when the server switched its database.");
    EXPECT_EQ(nameWhenTold, "Cabin");
    EXPECT_TRUE(completeWhileTold);
}

TEST_F(EditorLeavingTest, OkWithAValueOutOfRangeShowsTheFieldsMessageAndSendsNothing)
{
    // The field's object name, the message naming it by its label, and the range the explanation
    // must give.
    struct Case
    {
        const char* field;
        const char* named;
        const char* range;
    } cases[] = {
        { "randomizeValue", "\u201cRandomize by up to\u201d holds a value that cannot be used.",
            "Enter a whole number from 0 to 1440." },
        { "dayRepeatValue", "\u201cevery \u2026 days\u201d holds a value that cannot be used.",
            "Enter a whole number from 1 to 999." },
        { "hourCountDownValue", "\u201cevery \u2026 hours\u201d holds a value that cannot be used.",
            "Enter a whole number from 0 to 9999." },
        { "minuteCountDownValue", "\u201cevery \u2026 minutes\u201d holds a value that cannot be used.",
            "Enter a whole number from 0 to 59." },
        { "secondCountDownValue", "\u201cevery \u2026 seconds\u201d holds a value that cannot be used.",
            "Enter a whole number from 0 to 59." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Each round expects exactly one alert, so the last round's must go first.
        alerts.Clear();
        TimeDateDialogController* editor = OpenSchedule("Good Night");
        ShowActive(editor);
        auto* field = editor->window()->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        // Above every range in the table, the widest of which ends at 9999. setText does not run a
        // validator, so the text gets in where typing might be refused.
        field->setText(QStringLiteral("999999"));
        const std::size_t from = server->GetPacketCount();
        editor->okHit();
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, c.named);
        EXPECT_EQ(
            alerts.Alerts()[0].information, std::string("Value entered is not within range. ") + c.range);
        EXPECT_FALSE(editor->IsReleased());
        // Had saving begun, the editor would have locked its fields and the user could not correct
        // the value.
        EXPECT_FALSE(editor->isSaving());
        // The focus check applies to visible fields, as a hidden one cannot take the focus; the
        // message is expected in both cases.
        if (field->isVisible()) {
            EXPECT_EQ(QApplication::focusWidget(), field);
        }
        // The message is a sheet on the editor and is answered before the editor is released.
        alerts.AnswerSheet(0);
        EXPECT_TRUE(NothingSent("ReplaceTDTrigger", from));
        editor->releaseAll();
    }
}

TEST_F(EditorLeavingTest, AValueOutOfRangePastedIntoAScheduleIsAskedAboutByTheCloseBoxAndQuit)
{
    // Two fields by two ways of leaving, four rounds in all, each on a newly opened editor for the
    // same schedule.
    for (const char* name : { "randomizeValue", "dayRepeatValue" })
        for (const bool quit : { false, true }) {
            SCOPED_TRACE(std::string(name) + (quit ? ", Quit" : ", the close box"));
            alerts.Clear();
            TimeDateDialogController* editor = OpenSchedule("Good Night");
            ShowActive(editor);
            auto* field = editor->window()->findChild<QLineEdit*>(QString::fromLatin1(name));
            ASSERT_NE(field, nullptr);
            QApplication::clipboard()->setText(QStringLiteral("999999"));
            field->setFocus();
            field->selectAll();
            field->paste();
            // Makes sure the field accepted the paste; otherwise there would be no edit to ask
            // about.
            ASSERT_EQ(field->text(), QStringLiteral("999999"));
            // The field still has the focus, so its text has not been committed by moving
            // elsewhere.
            ASSERT_NO_FATAL_FAILURE(LeaveAndCancel(alerts, Shell().GetMainMenu(), editor, quit));
            EXPECT_EQ(field->text(), QStringLiteral("999999"));
            // Leaves through Cancel, so the schedule is unchanged for the next round.
            editor->cancelHit();
        }
}

TEST_F(EditorLeavingTest, AScheduleWhoseOnlyEditIsAValueBeingTypedIsNamedWhenTheConnectionEnds)
{
    TimeDateDialogController* editor = OpenSchedule("Good Night");
    ShowActive(editor);
    auto* field = editor->window()->findChild<QLineEdit*>(QStringLiteral("randomizeValue"));
    ASSERT_NE(field, nullptr);
    QApplication::clipboard()->setText(QStringLiteral("999999"));
    field->setFocus();
    field->selectAll();
    field->paste();
    // The connection ends with the text still in the focused field, never confirmed and out of
    // range besides.
    server->Stop();
    EXPECT_TRUE(Closed(editor));
    ASSERT_TRUE(RunUntil([&] { return !alerts.Alerts().empty(); }, 5s));
    // The edit is named although the value could not have been saved.
    EXPECT_EQ(alerts.Alerts()[0].information,
        "These changes were not saved: \u201cEdit Schedule \u201cGood Night\u201d\u201d.");
}

TEST_F(EditorLeavingTest, MinutesSetInTheSunSheetAreAskedForByQuitAndTheCloseBoxAndNamedWhenTheConnectionEnds)
{
    TimeDateDialogController* editor = OpenSchedule("Porch Light at Sunset"); // 15 minutes before sunset
    ShowActive(editor);
    editor->customizeSunDetailsHit();
    SunDetailsSheet* sheet = editor->sunDetailsSheet();
    ASSERT_NE(sheet, nullptr);
    auto* before = sheet->window()->findChild<QLineEdit*>(QStringLiteral("beforeSunsetEditField"));
    ASSERT_NE(before, nullptr);
    // Opening the sheet fills its fields but is no edit by itself.
    EXPECT_FALSE(AnyUnsavedEdits());
    before->selectAll();
    QTest::keyClicks(before, QStringLiteral("25"));
    // Typing reaches the sheet's own values at once; the schedule takes them over later, as the
    // check on GetSunDelta below shows.
    ASSERT_EQ(editor->sunSheet().beforeMinutes, 25u);

    // Quit asks, and its default keeps the sheet.
    Shell().GetMainMenu().Perform(EMenuAction::quit);
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "Some windows hold changes that were not saved.");
    // The sheet is still up after Quit was called off.
    EXPECT_EQ(alerts.PendingSheetCount(), 1u);
    // The sheet's close box asks; Cancel keeps it.
    alerts.ScriptAnswers({ 1 });
    // Answer 1 is Cancel in the list Save, Cancel, Don't Save.
    sheet->closeBoxHit();
    ASSERT_EQ(alerts.Alerts().size(), 2u);
    EXPECT_EQ(alerts.Alerts()[1].buttons, (std::vector<std::string> { "Save", "Cancel", "Don't Save" }));
    EXPECT_EQ(alerts.PendingSheetCount(), 1u);
    // Its Save with a value out of range keeps it, and says why.
    QApplication::clipboard()->setText(QStringLiteral("999"));
    before->selectAll();
    before->paste();
    alerts.ScriptAnswers({ 0 });
    sheet->closeBoxHit();
    // Four by now: Quit's question, the close box's first question, its second, and the message
    // about the range.
    ASSERT_EQ(alerts.Alerts().size(), 4u);
    EXPECT_EQ(alerts.Alerts()[3].message, "\u201cMinutes before\u201d holds a value that cannot be used.");
    // The delta is in seconds and negative before sunset: 15 minutes give -900. Neither 25 nor 999
    // has reached the schedule.
    EXPECT_EQ(editor->schedule()->GetSunDelta(), -15 * 60);
    EXPECT_EQ(alerts.PendingSheetDialog(), sheet->dialog()) << "the sheet stays, under its message";

    // The connection ends while the range message still lies over the sheet, so two levels have to
    // close with the editor.
    server->Stop();
    EXPECT_TRUE(Closed(editor));
    ASSERT_TRUE(RunUntil([&] { return alerts.Alerts().size() > 4; }, 5s));
    // The edits are the sheet's, so its title is named and not the schedule's.
    EXPECT_EQ(alerts.Alerts()[4].information,
        "These changes were not saved: \u201cSunrise and Sunset Details\u201d.");
}

// The sheet is made once per editor and only hidden: what its Cancel left in
// a field is no edit, for Quit or for the end of the connection.
TEST_F(EditorLeavingTest, ATextTheSunSheetsCancelLeftIsNoEdit)
{
    TimeDateDialogController* editor = OpenSchedule("Porch Light at Sunset"); // 15 minutes before sunset
    ShowActive(editor);
    // Two texts that are no valid number of minutes, one too large and one empty. The second round
    // reopens the sheet that the first one cancelled.
    for (const char* text : { "999", "" }) {
        SCOPED_TRACE(std::string("typed: \"") + text + "\"");
        editor->customizeSunDetailsHit();
        SunDetailsSheet* sheet = editor->sunDetailsSheet();
        ASSERT_NE(sheet, nullptr);
        auto* before = sheet->window()->findChild<QLineEdit*>(QStringLiteral("beforeSunsetEditField"));
        auto* cancel = sheet->window()->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        ASSERT_TRUE(before && cancel);
        // In the second round this shows that opening the sheet filled the field again in place of
        // the 999 left there.
        EXPECT_EQ(before->text().toStdString(), "15");
        QApplication::clipboard()->setText(QString::fromLatin1(text));
        before->selectAll();
        // Pasting an empty text would leave the selection as it is, so the empty case deletes it
        // with a key.
        if (*text)
            before->paste();
        else
            QTest::keyClick(before, Qt::Key_Backspace);
        ASSERT_EQ(before->text().toStdString(), text);
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_EQ(alerts.PendingSheetCount(), 0u);
        // Checked with the sheet hidden and its field still holding the unusable text.
        EXPECT_FALSE(editor->HasUnsavedEdits());
        EXPECT_FALSE(AnyUnsavedEdits());
    }
    EXPECT_EQ(editor->schedule()->GetSunDelta(), -15 * 60);
    // Drops what was recorded so far, so the list compared at the end holds alerts from the lost
    // connection alone.
    alerts.Clear();
    server->Stop();
    EXPECT_TRUE(Closed(editor));
    // A message could be queued behind the closing of the editor; this gives it the chance to
    // appear.
    QCoreApplication::processEvents();
    // Nothing was edited: no window is named as closed with its edits.
    EXPECT_EQ(alerts.Messages(), std::vector<std::string>());
}

TEST_F(EditorLeavingTest, AnEditMadeWhileOkWaitsIsNeitherLostNorSentUnseen)
{
    const std::uint64_t id = IdOf(kTriggerType, "Any Email");
    TriggerDialogController* editor = OpenTrigger("Any Email");
    ShowActive(editor);
    auto* name = editor->window()->findChild<QLineEdit*>(QStringLiteral("nameField"));
    auto* cancel = editor->window()->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(cancel, nullptr);
    editor->SetValueForKey("nameStr", QStringLiteral("Leak Mail"));
    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    // Holds directly after okHit because the event loop has not run since, so no answer can have
    // been handled.
    ASSERT_TRUE(editor->isSaving());
    // The editor can take no edit and no Cancel until the answer.
    EXPECT_FALSE(name->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    // Escape and the close box are the ways out besides the disabled button; both must be ignored,
    // without a question, while the answer is awaited.
    QTest::keyClick(editor->window(), Qt::Key_Escape);
    editor->window()->close();
    EXPECT_FALSE(editor->IsReleased());
    EXPECT_TRUE(alerts.Alerts().empty());
    // The save begun by OK still goes through, and its answer closes the editor.
    EXPECT_TRUE(server->WaitForPacket("ReplaceTrigger", 5s, from));
    EXPECT_TRUE(Closed(editor));
    EXPECT_TRUE(RunUntil(
        [&] { return CDatabaseClient::GetCurrent()->GetTriggerByID(id).GetName() == CCString("Leak Mail"); }, 5s));
}

TEST_F(EditorLeavingTest, TheCloseBoxOfAScheduleJudgesTextTypedInItsActionAsOkWould)
{
    // The step's subject is bound in the embedded action editor, not in the
    // schedule's own fields: the close box must commit it as OK does.
    TimeDateDialogController* editor = OpenSchedule("Filter Reminder");
    ShowActive(editor);
    QLineEdit* subject = nullptr;
    // The field is found by the text it shows, since it belongs to the embedded editor; if the
    // demo house's text changes, the ASSERT below stops the test.
    for (QLineEdit* field : editor->window()->findChildren<QLineEdit*>())
        if (field->text() == QStringLiteral("Change the furnace filter"))
            subject = field;
    ASSERT_NE(subject, nullptr);
    ASSERT_FALSE(editor->HasUnsavedEdits());
    subject->setFocus();
    // false moves the cursor without selecting, so the typing appends to the text.
    subject->end(false);
    QTest::keyClicks(subject, QStringLiteral(" now"));
    alerts.ScriptAnswers({ 1 }); // Cancel keeps the window
    // The subject still has the focus, so closing has to commit the text itself before it can see
    // the edit.
    editor->window()->close();
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].buttons, (std::vector<std::string> { "Save", "Cancel", "Don't Save" }));
    EXPECT_FALSE(editor->IsReleased());
    // Cancel keeps the typed text as well as the window.
    EXPECT_EQ(subject->text(), QStringLiteral("Change the furnace filter now"));
}

TEST_F(EditorLeavingTest, RuleEditsOfAConditionAreUnsavedEditsOfTriggersAndSchedules)
{
    // The schedule given the trigger's rule list: rows are written into either only at OK.
    CDatabaseClient& database = *CDatabaseClient::GetCurrent();
    const std::uint64_t scheduleId = IdOf(kScheduleType, "Good Night");
    // A copy is changed and sent to the server, not the client's own element, so the change
    // arrives the way another client's would.
    CEventSchedule withRules(database.GetScheduleByID(scheduleId));
    withRules.GetCondition()
        = database.GetTriggerByID(IdOf(kTriggerType, "Too Hot Outside")).GetEvent().GetCondition();
    ASSERT_EQ(withRules.GetCondition().GetType(false), CConditionElem::kType_RuleList);
    server->ReplaceElement("TDTrigger", withRules.WriteElemDict(kElemDictForm_Server));
    // The editors read the client's database; opened before the change has come back, the schedule
    // would show its old condition.
    ASSERT_TRUE(RunUntil(
        [&] {
            return database.GetScheduleByID(scheduleId).GetCondition().GetType(false)
                == CConditionElem::kType_RuleList;
        },
        5s));

    // Four kinds of change to the rule rows. The last one ends where it began and must not count
    // as an edit.
    enum EEdit { kAdded, kRuleChanged, kValueChanged, kAddedThenRemoved };
    struct SCase
    {
        bool schedule;
        EEdit edit;
        bool asks;
    };
    std::vector<SCase> cases;
    // Both editors with each of the four edits, eight cases; the one expected to ask nothing is
    // the row added and removed again.
    for (const bool schedule : { false, true })
        for (const EEdit edit : { kAdded, kRuleChanged, kValueChanged, kAddedThenRemoved })
            cases.push_back({ schedule, edit, edit != kAddedThenRemoved });
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.schedule ? "schedule" : "trigger") + " edit " + std::to_string(c.edit));
        alerts.Clear();
        CWindowController* editor = nullptr;
        ConditionController* condition = nullptr;
        if (c.schedule) {
            TimeDateDialogController* opened = OpenSchedule("Good Night");
            editor = opened;
            condition = opened->conditionController();
        } else {
            TriggerDialogController* opened = OpenTrigger("Too Hot Outside");
            editor = opened;
            condition = opened->conditionController();
        }
        ASSERT_NE(condition, nullptr);
        CRuleEditorModel& rows = condition->RuleModel();
        // Row 1 and the last row are edited below, so there has to be at least one rule under the
        // row at index 0.
        ASSERT_GE(rows.NumberOfRows(), 2);
        ASSERT_FALSE(editor->HasUnsavedEdits());
        const int last = rows.NumberOfRows() - 1;
        if (c.edit == kRuleChanged) {
            // Another rule in the first row's place.
            const std::vector<TRuleCriterion> choices = rows.Choices(1, 0);
            int other = 0;
            // Skips the rule already in place, which would change nothing, and separators, which
            // cannot be chosen.
            while (other < static_cast<int>(choices.size())
                && (choices[other] == rows.Criteria(1)[0]
                    || rows.ChoiceValue(1, choices[other]).kind == CRuleValue::kSeparator))
                ++other;
            ASSERT_LT(other, static_cast<int>(choices.size()));
            rows.Choose(1, 0, other);
        } else if (c.edit == kValueChanged) {
            // Another item in the last rule's first pop-up with a choice.
            bool changed = false;
            const std::vector<CRuleValue>& values = rows.DisplayValues(last);
            for (std::size_t at = 0; at < values.size() && !changed; ++at) {
                if (values[at].kind != CRuleValue::kPopUp || values[at].items.empty())
                    continue;
                // A copy, because SetValue takes the whole value and the list being read belongs
                // to the model.
                CRuleValue value = values[at];
                // A tag of 0 is taken as no choice made, in which case the pop-up shows its first
                // item. Choosing that same item would be no change, so it is ruled out.
                const std::int64_t shown
                    = value.selectedTag != 0 ? value.selectedTag : value.items.front().tag;
                // The flag stops both loops after the first change: the model may have rebuilt its
                // values by then.
                for (const CRuleValue::Item& item : value.items)
                    if (!changed && item.tag != shown) {
                        value.selectedTag = item.tag;
                        rows.SetValue(last, static_cast<int>(at), value);
                        changed = true;
                    }
            }
            ASSERT_TRUE(changed);
        } else {
            // The index returned is the new row's, which is what RemoveRow needs to undo exactly
            // this step.
            const int added = rows.AddRow(last, CRuleEditorModel::kSimpleRow);
            if (c.edit == kAddedThenRemoved) {
                ASSERT_TRUE(rows.RemoveRow(added));
            }
        }
        // Asked of the editor and not of the condition's controller, as Quit and the close box go
        // by the editor.
        EXPECT_EQ(editor->HasUnsavedEdits(), c.asks);
        // The close box asks; Cancel keeps the window.
        if (c.asks)
            alerts.ScriptAnswers({ 1 });
        // An answer is scripted just for the cases that ask; an unused one would be left for a
        // later alert.
        editor->closeBoxHit();
        EXPECT_EQ(alerts.Alerts().size(), c.asks ? 1u : 0u);
        EXPECT_EQ(editor->IsReleased(), !c.asks);
        editor->releaseAll();
        // Comes last because the checks above still read the controller after it may have been
        // released.
        FlushReleasedControllers();
    }
}

// ---- the page editor -----------------------------------------------------------------------

constexpr std::uint64_t kHall = 7001;

// The page Hall as the server would send it, with one text element at 100, 100 that is 120 wide
// and 20 high. It therefore covers 100, 100 to 220, 120, the rectangle the drag below aims at.
CXmlDict HallPage()
{
    CControlPage page(CCString("Hall"), CCString("notes"), CCPoint { 800, 600 });
    page.SetID(kHall);
    page.SetImageFileName(CCString("garden.png"));
    CXmlDict dict = page.WriteElemDict(kElemDictForm_Server);
    CXmlDict elem(CCString("PageElem"));
    elem["ControlType"].SetULong(static_cast<std::uint64_t>(kPageControl_Variable));
    elem["Position"].SetLongPair(100, 100);
    elem["Size"].SetLongPair(120, 20);
    elem["ShowStateText"].SetBool(true);
    elem["CaptionName"].SetString(CCString("Outside"));
    CXmlDict group(CCString("ActionGroup"));
    // An empty list of steps, so the element has no action.
    group.Add(CXmlVector(CActionGroup::kActionSteps()));
    elem.Add(group);
    CPageElem text;
    // The hand-made values are read into an element and written out again, which yields the
    // complete form the server keeps.
    text.SED(elem);
    CXmlVector elems(CCString("PageElemList"));
    elems.Append(text.WriteElemDict(kElemDictForm_Server, false));
    // The page written above has a list of its own, so that one is removed before the list with
    // the element is added.
    dict.Remove("PageElemList");
    dict.Add(elems);
    return dict;
}

class PageLeavingTest : public ui_test::PageEditorFixture
{
protected:
    void SetUp() override
    {
        PageEditorFixture::SetUp();
        RegisterDatabaseClientFactory();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        const std::uint16_t port = StartServer(config);
        // The page has to be on the server before the client launches, so that the first load
        // brings it; the settings in turn need the port, known once the server has started.
        server->AddElement("ControlPage", CXmlContainer(HallPage()));
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    // Drags the element 30 right and 20 down, as the user does.
    PageEditorController* OpenWithAMovedElement()
    {
        PageEditorController* editor = OpenEditor(kHall);
        // With the grid on, the drop could be moved to a grid point and the exact position checked
        // below would not hold.
        editor->SetValueForKey("snapGrid", false);
        editor->showWindow();
        // Waits until the client knows the preview page that goes with the open editor, so its
        // arrival does not fall into the drag.
        EXPECT_TRUE(RunUntil(
            [&] { return CDatabaseClient::GetCurrent()->ControlPageNameExists(CCString("_preview_Hall")); }, 5s));
        PageCanvasView* canvas = editor->canvas();
        // The middle of the element, turned from page coordinates into the canvas's own.
        const QPoint element = canvas->convertFromDbCoords(CCRect { 100, 100, 220, 120 }).center();
        QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, element);
        QTest::mouseMove(canvas, element + QPoint(30, 20));
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, element + QPoint(30, 20));
        // 100 + 30 and 100 + 20. This holds because a step of one on the canvas is a step of one
        // on the page here.
        EXPECT_EQ(editor->page().GetPageElem(0).GetPosition(), (CCPoint { 130, 120 }));
        EXPECT_TRUE(editor->HasUnsavedEdits());
        return editor;
    }
};

TEST_F(PageLeavingTest, TheCloseBoxOfAPageEditorWithAMovedElementAsksAndCancelKeepsTheMove)
{
    PageEditorController* editor = OpenWithAMovedElement();
    alerts.ScriptAnswers({ 1 });
    editor->window()->close();
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].buttons, (std::vector<std::string> { "Save", "Cancel", "Don't Save" }));
    EXPECT_FALSE(editor->IsReleased());
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(editor->page().GetPageElem(0).GetPosition(), (CCPoint { 130, 120 }));
    // Lets packets still under way arrive, without which the two counts of zero would mean little.
    Settle();
    // Neither a save nor a removal may have been sent, for Cancel leaves the page and its preview
    // as they were.
    EXPECT_EQ(server->CountPackets("ReplaceControlPage"), 0u);
    EXPECT_EQ(server->CountPackets("RemoveControlPage"), 0u);

    // Quit asks the same question of the main window's close box, and its default keeps the move.
    Shell().GetMainMenu().Perform(EMenuAction::quit);
    // The second question adds to the first on record, so the count goes from one to two.
    ASSERT_EQ(alerts.Alerts().size(), 2u);
    EXPECT_EQ(alerts.Alerts()[1].message, "Some windows hold changes that were not saved.");
    EXPECT_FALSE(editor->IsReleased());
    EXPECT_EQ(editor->page().GetPageElem(0).GetPosition(), (CCPoint { 130, 120 }));
}

TEST_F(PageLeavingTest, AWidthTypedButNotYetCommittedIsAskedAboutByTheCloseBoxAndQuit)
{
    for (const bool quit : { false, true }) {
        SCOPED_TRACE(quit ? "Quit" : "the close box");
        alerts.Clear();
        // Id 0 opens an editor for a new page.
        PageEditorController* editor = OpenEditor(0);
        editor->showWindow();
        QApplication::setActiveWindow(editor->window());
        auto* width = editor->window()->findChild<QLineEdit*>(QStringLiteral("pageWidthOverride"));
        ASSERT_NE(width, nullptr);
        ASSERT_TRUE(width->isEnabled());
        // A new page without changes is not an unsaved edit, so the question below is about the
        // width alone.
        ASSERT_FALSE(editor->HasUnsavedEdits());
        width->setFocus();
        width->selectAll();
        // A new page takes the size last given: each row types another.
        const QString typed = quit ? QStringLiteral("720") : QStringLiteral("640");
        QTest::keyClicks(width, typed);
        // The typed width is still in the focused field; the question has to find it there, and
        // Cancel has to leave it.
        ASSERT_NO_FATAL_FAILURE(LeaveAndCancel(alerts, Shell().GetMainMenu(), editor, quit));
        EXPECT_EQ(width->text(), typed);
        // Closes the editor, so that the next round starts with one new page and no edits left
        // over.
        editor->cancelHit();
    }
}

} // namespace
