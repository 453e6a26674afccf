// The condition editor: its three modes, and the script compiled and run on
// the test server, with the server's answers as the user sees them.

#include "model/events/ConditionElem.h"
#include "platform/QtRunLoop.h"
#include "tests/client/support/AppFixture.h"
#include "tests/model/support/ElemTestSupport.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/editors/ConditionEditor.h"
#include "ui/kit/RuleEditorView.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Widgets, and the Qt run loop the client's connection runs on.
class CWidgetsRunLoopEnvironment : public QtWidgetsEnvironment
{
public:
    // The run loop is installed after the base class has set up and removed before the base class
    // tears down, so it exists strictly within the life of the widgets' environment.
    void SetUp() override
    {
        QtWidgetsEnvironment::SetUp();
        InstallQtRunLoop();
    }
    void TearDown() override
    {
        UninstallQtRunLoop();
        QtWidgetsEnvironment::TearDown();
    }
};

// Registered during static initialisation, so it is in place when the tests start. GoogleTest
// takes ownership; the pointer just turns the call into an initialiser.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new CWidgetsRunLoopEnvironment);

// Answers that no device exists, whatever the ID, and gives an empty state list, so what the
// editor shows in these tests does not depend on devices.
class CNoDevices : public IConditionDeviceSource
{
public:
    bool DeviceExists(std::uint64_t) const override { return false; }
    bool HasStateValues(std::uint64_t) const override { return false; }
    CXmlVector StateList(std::uint64_t) const override { return CXmlVector(CCString("States")); }
};

// Connect() is for the tests that need the server; the others open an editor without it. The
// editor from Open() writes straight into the condition it was given, so the condition must
// outlive it: the tests declare the condition first. The device source is a fixture member and
// outlives both.
class ConditionEditorTest : public app_test::AppFixture
{
protected:
    // The server starts first, as what StartServer() returns goes into the remote settings, and
    // those are written before the client is launched. A failed ASSERT ends this helper, not the
    // test that called it.
    void Connect()
    {
        app_test::WriteRemoteSettings(StartServer());
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    std::unique_ptr<ConditionController> Open(CConditionElem& condition)
    {
        return std::make_unique<ConditionController>(&condition, nullptr, nullptr, SConditionSnapshots(), devices);
    }
    // Always, script, list, in that order. Comparing the three together also proves that a newly
    // set switch has put out the one before.
    static std::vector<bool> Switches(const ConditionController& editor)
    {
        return { editor.condTypeIsAlways(), editor.condTypeIsIfScriptTrue(), editor.condTypeIsList() };
    }

    CNoDevices devices;
};

TEST_F(ConditionEditorTest, SwitchesWriteTheTypeAndOnlyEditsOfTheRowsSelectTheList)
{
    CConditionElem condition;
    auto editor = Open(condition);
    EXPECT_EQ(Switches(*editor), (std::vector<bool> { true, false, false }));
    EXPECT_EQ(editor->RuleModel().NumberOfRows(), 2); // Any holding IfDark, inserted without switching
    EXPECT_EQ(kit_test::InaccessibleControls(editor->conditionView()), std::vector<std::string> {});

    // The type reaches the condition at once, without updateElemFromUI(), which the next check
    // relies on.
    editor->SetValueForKey("condTypeIsIfScriptTrue", true);
    EXPECT_EQ(condition.GetType(), CConditionElem::kType_Script);
    EXPECT_EQ(Switches(*editor), (std::vector<bool> { false, true, false }));
    editor->SetValueForKey("condTypeIsAlways", false); // turning a switch off changes nothing
    EXPECT_EQ(condition.GetType(), CConditionElem::kType_Script);

    // A script condition saves as it is: its list is not touched.
    EXPECT_TRUE(editor->updateElemFromUI());
    // The row model still holds its two rows at this point, yet none of them is written while the
    // script is selected.
    EXPECT_EQ(condition.ConditionList().GetConditionCount(), 0u);

    // Any change of the rows selects the list, which saving then writes.
    editor->RuleModel().AddRow(1, CRuleEditorModel::kSimpleRow);
    EXPECT_EQ(Switches(*editor), (std::vector<bool> { false, false, true }));
    EXPECT_TRUE(editor->updateElemFromUI());
    // The inserted IfDark and the added row. The root row is the list itself and is not counted as
    // a condition.
    EXPECT_EQ(condition.ConditionList().GetConditionCount(), 2u);

    // Typing in the script selects the script again.
    editor->scriptEmbeddedTextView()->setPlainText(QStringLiteral("return true"));
    EXPECT_EQ(condition.GetType(), CConditionElem::kType_Script);
    // Like the type, the source is written as the text changes, with no save in between; the new
    // text then counts as not compiled.
    EXPECT_EQ(condition.ScriptSource(), CCString("return true"));
    EXPECT_TRUE(editor->needToCompileEmbedded());
}

TEST_F(ConditionEditorTest, ASingleRuleConditionShowsAsTheListItMeansAndAnEditKeepsTheRule)
{
    CConditionElem condition;
    condition.SetType(CConditionElem::kType_Daylight);
    auto editor = Open(condition);
    // A daylight condition is neither Always nor a script, so the list switch stands for it
    // although no list is stored yet.
    EXPECT_EQ(Switches(*editor), (std::vector<bool> { false, false, true }));
    CRuleEditorModel& rows = editor->RuleModel();
    ASSERT_EQ(rows.NumberOfRows(), 2); // Any holding the rule
    EXPECT_EQ(rows.RowType(0), CRuleEditorModel::kCompoundRow);
    EXPECT_EQ(rows.SubrowIndexes(0), std::vector<int> { 1 });

    // Unedited, the condition stays the single rule it was.
    EXPECT_TRUE(editor->updateElemFromUI());
    // The rows show a list around the rule, but showing it must not turn the stored condition into
    // one, even when the user saves.
    EXPECT_EQ(condition.GetType(false), CConditionElem::kType_Daylight);

    // An edit of the rows makes it a list that still holds the rule.
    rows.AddRow(1, CRuleEditorModel::kSimpleRow);
    EXPECT_TRUE(editor->updateElemFromUI());
    EXPECT_EQ(condition.GetType(false), CConditionElem::kType_RuleList);
    ASSERT_EQ(condition.ConditionList().GetConditionCount(), 2u);
    // The new row went in after row 1, so the original rule keeps index 0 and the added one takes
    // index 1.
    EXPECT_EQ(condition.ConditionList().GetCondition(0).GetType(false), CConditionElem::kType_Daylight);
}

TEST_F(ConditionEditorTest, AScriptConditionOpensWithItsScriptCompiledAsTheServersConditionExpects)
{
    // Connecting comes before Open(), because opening a script condition sends its script to be
    // compiled without a click.
    Connect();
    CConditionElem condition;
    condition.SetType(CConditionElem::kType_Script);
    condition.SetScriptSource(CCString("return true"));
    auto editor = Open(condition);
    EXPECT_EQ(Switches(*editor), (std::vector<bool> { false, true, false }));
    EXPECT_EQ(editor->scriptEmbeddedTextView()->toPlainText(), QStringLiteral("return true"));
    // Lets the run loop turn until the compile's answer has cleared the flag. One packet below
    // then shows that opening compiled the script exactly once.
    ASSERT_TRUE(app_test::RunUntil([&] { return !editor->needToCompileEmbedded(); }));
    const auto packets = server->GetPackets("CompileScriptSource");
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_NE(packets[0].bytes.find("<Type type=\"integer\">1</Type>"), std::string::npos) << packets[0].bytes;
    EXPECT_NE(packets[0].bytes.find("<ReturnAttributedSource type=\"bool\">true</ReturnAttributedSource>"),
        std::string::npos);
}

TEST_F(ConditionEditorTest, RunShowsTrueFalseOrInvalidAndErrorsInTheTextsOwnUnits)
{
    Connect();
    CConditionElem condition;
    auto editor = Open(condition);
    // Empty: nothing is sent.
    editor->scriptCompileEmbeddedHit();
    editor->scriptRunHit();
    EXPECT_EQ(editor->scriptCompileRunErrorStr(), QStringLiteral("Script is empty - will always result in false"));
    // The sum is zero only if neither kind of packet was sent, so it covers the Compile and the
    // Run click together.
    EXPECT_EQ(server->CountPackets("CompileScriptSource") + server->CountPackets("ExecuteScriptSource"), 0u);

    // In each case one of the two texts is empty. Both are compared, so a case also proves that
    // the text left by the one before it is gone: "1 + 1" must clear "Script returned false".
    struct SCase
    {
        const char* source;
        QString result;
        QString error;
    };
    const SCase cases[] = {
        { "return true", QStringLiteral("Script returned true"), QString() },
        { "return false", QStringLiteral("Script returned false"), QString() },
        { "1 + 1", QString(), QStringLiteral("Script did not return a valid Boolean value") },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.source);
        // The server's count runs on from case to case, so each run is measured from here: the
        // second case waits for the count to go from 1 to 2.
        const std::size_t runs = server->CountPackets("ExecuteScriptSource");
        editor->scriptEmbeddedTextView()->setPlainText(QString::fromUtf8(c.source));
        editor->scriptRunHit(); // compiles first, then runs
        ASSERT_TRUE(app_test::RunUntil([&] { return server->CountPackets("ExecuteScriptSource") == runs + 1; }));
        // The packet's arrival does not mean that its answer is in, so the texts get a wait of
        // their own. Neighbouring cases expect different texts, so an old one can't pass for the
        // new.
        ASSERT_TRUE(app_test::RunUntil([&] {
            return editor->scriptRunResultStr() == c.result && editor->scriptCompileRunErrorStr() == c.error;
        })) << editor->scriptRunResultStr().toStdString() << " / " << editor->scriptCompileRunErrorStr().toStdString();
    }
    const std::string run = server->GetPackets("ExecuteScriptSource").back().bytes;
    EXPECT_NE(run.find("<Type type=\"integer\">1</Type>"), std::string::npos) << run;
    EXPECT_NE(run.find("<WaitForResult type=\"bool\">true</WaitForResult>"), std::string::npos) << run;

    // The server counts characters; the text view selects UTF-16 units: the
    // emoji before the error takes two.
    const QString source = QStringLiteral("\u00e9\U0001F600 oops");
    editor->scriptEmbeddedTextView()->setPlainText(source);
    editor->scriptCompileEmbeddedHit();
    ASSERT_TRUE(app_test::RunUntil([&] { return editor->scriptCompileRunErrorStr().contains(QLatin1String("oops")); }));
    EXPECT_TRUE(editor->needToCompileEmbedded());
    // In characters, "oops" runs from 3 to 7, after the accented letter, the emoji and the space.
    // The emoji's second UTF-16 unit moves that to 4 and 8.
    EXPECT_EQ(editor->errorSelectionStart(), 4);
    EXPECT_EQ(editor->errorSelectionEnd(), 8);
    EXPECT_EQ(editor->scriptEmbeddedTextView()->textCursor().selectedText(), QStringLiteral("oops"));
}

// A Run click compiles first and executes when the compile succeeds. The wish to execute has to
// end with that compile: if it outlived a failed or overtaken one, the next plain Compile would
// execute a script nobody asked to run.
TEST_F(ConditionEditorTest, OnlyARunClickRunsTheScriptNeverALaterCompile)
{
    Connect();
    CConditionElem condition;
    auto editor = Open(condition);
    // A Run whose compile fails, and one whose compile the user's typing
    // overtakes; each followed by a plain Compile that succeeds.
    struct SCase
    {
        const char* name;
        std::function<void()> run;
    };
    const SCase cases[] = {
        { "failed compile",
            [&] {
                // The error is given for one reply, so the plain Compile that follows gets an
                // ordinary answer and can succeed.
                server->ScriptReplyOnce("CompileScriptSource", fakeserver::CFakeReply::Error("ScriptError", "down"));
                editor->scriptEmbeddedTextView()->setPlainText(QStringLiteral("return true"));
                editor->scriptRunHit();
            } },
        { "stale compile",
            [&] {
                editor->scriptEmbeddedTextView()->setPlainText(QStringLiteral("return false"));
                editor->scriptRunHit();
                // The run loop does not turn between the click and this line, so the compile's
                // answer arrives for a text that has already been replaced.
                editor->scriptEmbeddedTextView()->setPlainText(QStringLiteral("return true"));
            } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t compiles = server->CountPackets("CompileScriptSource");
        c.run();
        // Waits until the Run's own compile has reached the server, so that the Compile click
        // below is a second, separate request.
        ASSERT_TRUE(app_test::RunUntil([&] { return server->CountPackets("CompileScriptSource") == compiles + 1; }));
        editor->scriptCompileEmbeddedHit();
        ASSERT_TRUE(app_test::RunUntil([&] { return !editor->needToCompileEmbedded(); }));
        // One more round trip: anything the Compile's answer sent is in.
        editor->scriptEmbeddedTextView()->setPlainText(QStringLiteral("return 1"));
        editor->scriptCompileEmbeddedHit();
        ASSERT_TRUE(app_test::RunUntil([&] { return !editor->needToCompileEmbedded(); }));
        // The count is never reset, so zero here covers the cases gone through so far and not just
        // the current one.
        EXPECT_EQ(server->CountPackets("ExecuteScriptSource"), 0u);
    }
    // A Run click still compiles and runs.
    editor->scriptEmbeddedTextView()->setPlainText(QStringLiteral("return true"));
    editor->scriptRunHit();
    // With zero runs up to here, exactly one shows that dropping the earlier ones has not disabled
    // Run.
    EXPECT_TRUE(app_test::RunUntil([&] { return server->CountPackets("ExecuteScriptSource") == 1u; }));
}

// Each row as it reads, indented by its depth: the rule's words and text
// values in quotes, a pop-up's chosen title and a date as they are.
TEST_F(ConditionEditorTest, TheDumpButtonWritesTheRowsToTheEventLogIndentedByDepth)
{
    Connect(); // the rules' words from the string table
    CConditionElem condition;
    condition.SetType(CConditionElem::kType_Time);
    condition.SetTimeDateCompareOperator(CConditionElem::kTimeDate_Between);
    // Seconds since midnight: 28800 reads as 08:00:00, and the 63000 below as 17:30:00.
    condition.SetStartTimeDate(8 * 3600);
    condition.SetEndTimeDate(17 * 3600 + 30 * 60);
    auto editor = Open(condition);
    auto* button = editor->conditionView()->findChild<QPushButton*>(QStringLiteral("dumpRulesButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->accessibleName().isEmpty());
    // Made right before the click, so that lines logged while connecting and opening are not among
    // those compared.
    elemtest::CLogRecorder log;
    button->click();
    std::vector<std::string> lines;
    for (const auto& [type, line] : log.lines)
        lines.push_back(line);
    // An empty line stands before and after the rows. The root at depth 0 has no tab and its rule
    // at depth 1 has one; a space then precedes each quoted text.
    EXPECT_EQ(lines,
        (std::vector<std::string> { "\n", " \"Any\" \"of the following are true\"",
            "\t \"If the time of day\" \"is between\" \"08:00:00\" \"and\" \"17:30:00\"", "\n" }));
}

TEST(ConditionScriptUnitsTest, CharactersMapToUtf16UnitsAndNeverPastTheText)
{
    const QString text = QStringLiteral("a\U0001F600b");
    // The text has 3 characters in 4 units. Position 2 lies behind the emoji and maps to 3;
    // position 3 is the end of the text and still valid, giving 4. Beyond the end, and below zero,
    // the answer is -1.
    const std::vector<std::pair<long long, int>> cases = { { 0, 0 }, { 1, 1 }, { 2, 3 }, { 3, 4 }, { 4, -1 }, { -1, -1 } };
    for (const auto& [characters, units] : cases)
        EXPECT_EQ(ConditionController::CharacterToUtf16(text, characters), units) << characters;
}

} // namespace
