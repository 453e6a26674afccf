// The create-or-select database dialog: its two panels and Cancel, driven
// through the controller with scripted panels, and the road from the
// server's "cannot load the database" alert to "SwitchDatabase" on the wire.

#include "client/Folders.h"
#include "foundation/FileChooser.h"
#include "foundation/FileRef.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/shell/CreateSelectDbDialog.h"
#include "ui/shell/DialogBridges.h"

#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace ui_test;
namespace fs = std::filesystem;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Replaces the application's file chooser for as long as it lives and puts the previous one back
// when destroyed. Nested instances must therefore end in reverse order, which local variables do
// by themselves.
class ScriptedChooser : public IFileChooser
{
public:
    ScriptedChooser() { mPrevious = SetFileChooser(this); }
    ~ScriptedChooser() override { SetFileChooser(mPrevious); }

    std::vector<CCString> ChooseFilesToOpen(const SOpenPanelOptions& options) override
    {
        ++opens;
        lastOpen = options;
        // An empty answer stands for a cancelled panel, which is reported as no files at all and
        // not as one file with an empty name.
        return openAnswer.empty() ? std::vector<CCString>() : std::vector<CCString> { CCString(openAnswer) };
    }
    CCString ChooseFileToSave(const SSavePanelOptions&) override
    {
        ++saves;
        // The save panel returns a single string, so here a cancelled panel is the empty string
        // itself.
        return CCString(saveAnswer);
    }

    std::string openAnswer;
    std::string saveAnswer;
    int opens = 0;
    int saves = 0;
    SOpenPanelOptions lastOpen;

private:
    IFileChooser* mPrevious = nullptr;
};

// Returns each key as its own text and records posted alerts, so a test can check that the dialog
// raised none.
class TextsHost : public IFolderDialogHost
{
public:
    CCString GetString(const CCString& key) override { return key; }
    void PostAlert(const CCString& key) override { posted.push_back(key.GetStdString()); }
    std::vector<std::string> posted;
};

// The dialog hands back alias data and not a path, so expected values have to go through the same
// conversion.
std::string Alias(const fs::path& path)
{
    return CFileRef(CCString(path.string())).GetAliasData().GetStdString();
}

std::string Contents(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Clicks the button the test names inside the modal run.
void AnswerWith(CScriptedAlertService& alerts, const char* button, std::vector<std::string>* faults = nullptr)
{
    // The lambda keeps the two pointers, not copies of what they point to. The button text and the
    // fault list must stay alive until the dialog has run, and the handler stays installed until
    // another call replaces it.
    alerts.dialogHandler = [button, faults](QDialog& dialog) {
        auto* c = CWindowController::ControllerOf<CreateSelectDbDialogController>(&dialog);
        EXPECT_NE(c, nullptr);
        if (!c)
            return int(QDialog::Rejected);
        // Checked before the click, while the dialog is still open with its controls in place.
        if (faults)
            *faults = kit_test::InaccessibleControls(&dialog);
        const std::string which(button);
        if (which == "create")
            c->createNewButton()->click();
        else if (which == "select")
            c->selectExistingButton()->click();
        else if (which == "cancel")
            c->cancelButton()->click();
        else
            c->windowShouldClose(); // Escape, the close box
        // Read after the click, since the click is what sets the result.
        return dialog.result();
    };
}

TEST(CreateSelectDbDialog, PanelsAndCancel)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "db-dialog";
    fs::create_directories(folder);
    const fs::path existing = folder / "Existing.orvaDb";
    // The file must exist before the dialog runs: the Gone.orvaDb case shows that choosing a
    // missing file leaves the result unchanged.
    std::ofstream(existing) << "<Database type=\"dict\"></Database>";
    const fs::path created = folder / "New.orvaDb";

    // The flag stopped is the expected return value and depends only on the button: create and
    // select give true even when no file comes out of it. The field chosen says separately whether
    // the caller's text is replaced.
    struct Case
    {
        const char* button;
        std::string panelAnswer;
        bool stopped;
        fs::path chosen; // empty: the caller's text stays
    };
    const std::vector<Case> cases {
        { "create", created.string(), true, created },
        { "create", "", true, {} }, // panel cancelled: still stopped
        { "select", existing.string(), true, existing },
        { "select", "", true, {} },
        { "select", (folder / "Gone.orvaDb").string(), true, {} }, // a file that is not there
        { "cancel", "", false, {} },
        { "escape", "", false, {} },
    };
    CScriptedAlertService alerts;
    TextsHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.panelAnswer);
        // A new chooser for each case starts both counters at zero.
        ScriptedChooser chooser;
        // Both panels would give the same answer, so the counters below are what tells which one
        // was opened.
        chooser.openAnswer = chooser.saveAnswer = c.panelAnswer;
        std::vector<std::string> faults;
        AnswerWith(alerts, c.button, &faults);
        // A value that is not empty shows the difference between a result left alone and one that
        // was cleared.
        CCString result("previous");
        EXPECT_EQ(CreateSelectDbDialogController::runDialogModalFor(&result, &host), c.stopped);
        EXPECT_EQ(result.GetStdString(), c.chosen.empty() ? std::string("previous") : Alias(c.chosen));
        // The streamed part is evaluated only when the expectation fails, and then the list has a
        // first entry.
        EXPECT_TRUE(faults.empty()) << faults.front();
        const std::string button(c.button);
        EXPECT_EQ(chooser.saves, button == "create" ? 1 : 0);
        EXPECT_EQ(chooser.opens, button == "select" ? 1 : 0);
        if (button == "select") {
            EXPECT_EQ(chooser.lastOpen.startFolder, GetDatabasesFolder().GetPath());
        }
    }
    // The new database is an empty database dictionary.
    EXPECT_NE(Contents(created).find("<Database type=\"dict\">\n</Database>"), std::string::npos);
    // Even the case with the missing file posts no alert through the host.
    EXPECT_TRUE(host.posted.empty());
    FlushReleasedControllers();
}

TEST(CreateSelectDbDialog, TheBridgeAnswersEmptyWhenCancelled)
{
    CScriptedAlertService alerts;
    AnswerWith(alerts, "cancel");
    // The bridge has no separate flag for Cancel; its caller sees only an empty string.
    EXPECT_EQ(RunCreateSelectDbDialog(), CCString());
    FlushReleasedControllers();
}

class DatabaseChooserEndToEnd : public UiFixture
{
};

TEST_F(DatabaseChooserEndToEnd, AnUnloadableDatabaseSwitchesToTheChosenFile)
{
    // The server has to start first, because the settings written here carry its port and the
    // client reads them on launch.
    app_test::WriteRemoteSettings(StartServer());
    Launch();
    ASSERT_TRUE(WaitForSync());
    const fs::path folder = fs::path(std::getenv("HOME")) / "db-e2e";
    fs::create_directories(folder);
    const fs::path chosen = folder / "Home.orvaDb";
    std::ofstream(chosen) << "<Database type=\"dict\"></Database>";

    ScriptedChooser chooser;
    // Cancelled: nothing is sent.
    AnswerWith(alerts, "cancel");
    app->GetEdge()->PostAlert(CCString("ErrUnableToLoadDbFile"));
    // An empty queue means the alert has been handled; the pause after it gives a packet sent by
    // mistake time to arrive.
    ASSERT_TRUE(RunUntil([&] { return app->GetEdge()->GetQueuedAlerts().empty(); }));
    RunFor(200ms);
    EXPECT_EQ(server->CountPackets("SwitchDatabase"), 0u);

    // The answer and the handler must be set before the alert is posted, since the alert is what
    // starts the dialog.
    chooser.openAnswer = chosen.string();
    AnswerWith(alerts, "select");
    app->GetEdge()->PostAlert(CCString("ErrUnableToLoadDbFile"));
    // Counted over the whole test: the cancelled round sent none, so one means that only the
    // second round sent it.
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("SwitchDatabase") == 1; }));
    const auto sent = server->WaitForPacket("SwitchDatabase", 1s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Command</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">SwitchDatabase</Name><Data type=\"string\">"
            + Alias(chosen) + "</Data></Packet>");
}

} // namespace
