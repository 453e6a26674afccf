// Script step editing against the test server: compiling and running only on
// a click, a failing compile that blocks the run and selects the error's
// characters, the linked file that opens only when it is a local script, and
// the linked file's dialog that ends with its database and touches nothing of
// an editor gone meanwhile.

#include "tests/ui/support/ActionStepTestSupport.h"

#include "client/ConnectionEpoch.h"
#include "client/ElemTypes.h"
#include "foundation/FileChooser.h"
#include "foundation/FileRef.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "platform/StringBridge.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanelModelKeys.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/editors/ScriptStepEditing.h"
#include "ui/editors/TimeDateDialogController.h"
#include "ui/editors/TriggerDialogController.h"
#include "ui/kit/AlertService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

namespace {

using namespace step_test;
using namespace action_step_keys;

// This runs during static initialization, before the tests start, so googletest sets the
// environment up ahead of the first test. googletest takes ownership of the pointer, so nothing
// here deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Records what the editing piece asks of the text view.
class CRecordingView : public IScriptTextView
{
public:
    // With the default length of 0 no error range fits, so a test that expects a selection has to
    // set the length first.
    std::int64_t TextLength() const override { return length; }
    void SelectCharacters(std::int64_t start, std::int64_t count) override
    {
        selections.push_back({ start, count });
    }
    // A clear goes into the same list as a selection, as the pair 0, 0. An empty list therefore
    // shows that the view was asked neither to select nor to clear.
    void ClearSelection() override { selections.push_back({ 0, 0 }); }
    void FocusText() override { ++focused; }
    CCString SelectedText() const override { return CCString(); }

    std::int64_t length = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> selections;
    int focused = 0;
};

// Notes the path and reports success without starting anything on the desktop. A URL is refused
// and leaves no trace in the list.
class CRecordingLauncher : public IDesktopLauncher
{
public:
    bool OpenFile(const CCString& path) override
    {
        opened.push_back(path.GetStdString());
        return true;
    }
    bool OpenURL(const CCString&) override { return false; }
    std::vector<std::string> opened;
};

// Answers at once with whatever path holds at the time of the call, so a test sets the path before
// it triggers the choice.
class CFixedChooser : public IFileChooser
{
public:
    std::vector<CCString> ChooseFilesToOpen(const SOpenPanelOptions&) override { return { path }; }
    CCString ChooseFileToSave(const SSavePanelOptions&) override { return CCString(); }
    CCString path;
};

// The step is the data, the model edits it through a pointer, and the editing piece works on a
// reference to the model. Each test builds its own editing piece, because the text view it gets
// differs from test to test or is null.
class ScriptStepTest : public DemoHouseTest
{
protected:
    void SetUp() override
    {
        // The base comes first, since the tests rely on what it provides, such as the server. The
        // step gets its script class before the model is built on it.
        DemoHouseTest::SetUp();
        step.SetClass(CActionBase::kClass_ExecuteScript);
        model = std::make_unique<ActionStepPanelModel>(&step, &host);
    }
    void TearDown() override
    {
        // Taken down in reverse order of dependence: the editing piece refers to the model, and
        // the model points to the step and the host.
        editing.reset();
        model.reset();
        DemoHouseTest::TearDown();
    }

    // Acts as typing does: the new text goes into the model, then the editing piece is told of the
    // change. The model has to come first so that the piece finds the new text there. It may be
    // called before a piece exists.
    void SetSource(const char* source)
    {
        model->SetValue(kScriptEmbeddedStr, QString::fromUtf8(source));
        if (editing)
            editing->textDidChange();
    }
    // Runs the loop until the editing piece has nothing under way.
    bool Settle()
    {
        // Needs a live editing piece, since the condition asks it on every turn. The result is
        // false if it is still busy after five seconds, so callers assert on it.
        return app_test::RunUntil([&] { return !editing->IsBusy(); }, 5s);
    }
    // Counts packets of one name from a mark onwards, the mark being the packet count taken before
    // the action under test. With packets of that name at indexes 4 and 9, a mark of 5 gives 1.
    std::size_t Count(const std::string& name, std::size_t from) const
    {
        std::size_t count = 0;
        for (const auto& packet : server->GetPackets())
            count += packet.index >= from && packet.name == name;
        return count;
    }

    // Declared first so that it is destroyed last; the model keeps its address.
    CActionWrapper step;
    std::unique_ptr<ActionStepPanelModel> model;
    std::unique_ptr<CScriptStepEditing> editing;
};

TEST_F(ScriptStepTest, AnEmptySourceCompilesWithoutAskingTheServer)
{
    CRecordingView view;
    editing = std::make_unique<CScriptStepEditing>(*model, &view);
    // An old error is planted so that its absence afterwards proves the compile cleared it, and
    // not merely that none was ever set.
    model->setScriptCompileRunErrorStr(CCString("stale"));
    const std::size_t mark = server->GetPacketCount();
    editing->scriptCompileEmbeddedHit(true);
    // No event loop has run since the click, so the empty source is settled within the call
    // itself.
    EXPECT_FALSE(editing->IsBusy());
    EXPECT_FALSE(model->needToCompileEmbedded());
    EXPECT_FALSE(model->scriptCompileRunErrorStr());
    EXPECT_EQ(view.focused, 1);
    // The server sees a command sent after it, and nothing before.
    CAppCore::SendCommand("ExecuteScriptFile", CCString("marker"));
    // Waiting for the marker gives the count below its meaning: a compile request sent by the
    // click would have reached the server ahead of it.
    ASSERT_TRUE(server->WaitForPacket("ExecuteScriptFile", 5s, mark).has_value());
    EXPECT_EQ(Count("CompileScriptSource", mark), 0u);
}

// A Run on uncompiled source first sends a compile and is held until the answer. The first half
// has the answer carry an error, which drops the run; the second half mends the source and lets
// the same click go through to the run.
TEST_F(ScriptStepTest, AFailingCompileBlocksTheRunAndSelectsTheErrorsCharacters)
{
    QPlainTextEdit edit;
    CPlainTextScriptView view(&edit);
    editing = std::make_unique<CScriptStepEditing>(*model, &view);
    // Characters beyond one byte and one beyond one UTF-16 unit stand before the error.
    const char* const source = "label = 'caf\xC3\xA9 \xF0\x9F\x8F\xA0'\noops()\n";
    SetSource(source);
    // Nothing connects this text field to the model here, so both get the same text by hand.
    // Without it the error's range would have no characters to fall on.
    edit.setPlainText(QString::fromUtf8(source));
    const std::size_t mark = server->GetPacketCount();

    editing->scriptRunHit(true);
    // The click only sends the request; the answer can arrive once the loop runs in Settle.
    EXPECT_TRUE(editing->IsBusy());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Count("CompileScriptSource", mark), 1u);
    EXPECT_EQ(Count("ExecuteScriptSource", mark), 0u);
    // A failed compile does not count as done, so the next Run has to compile again.
    EXPECT_TRUE(model->needToCompileEmbedded());
    EXPECT_EQ(
        model->Value(kScriptCompileRunErrorStr).toString(), QString("NameError: name 'oops' is not defined"));
    // The word starts at character 17, which is UTF-16 unit 18 and UTF-8 byte 21, because the
    // accented letter takes two bytes and the house takes two units or four bytes. Text cursors
    // count UTF-16 units, so using 17 to 21 unconverted would select the line break and "oop".
    EXPECT_EQ(edit.textCursor().selectedText(), QString("oops"));
    // The server's "AttributedSource" is not taken for the text: the source stays.
    EXPECT_EQ(model->scriptEmbeddedStr(), CCString(source));

    // Mended, it compiles and runs.
    SetSource("print('fine')\n");
    // A fresh mark keeps the failed attempt's compile out of the counts below.
    const std::size_t again = server->GetPacketCount();
    editing->scriptRunHit(true);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Count("CompileScriptSource", again), 1u);
    // The piece can be idle before the server has recorded the run, so this waits for the packet
    // instead of counting at once.
    const auto run = server->WaitForPacket("ExecuteScriptSource", 5s, again);
    ASSERT_TRUE(run.has_value());
    EXPECT_NE(run->bytes.find("<WaitForResult type=\"bool\">true</WaitForResult>"), std::string::npos);
    EXPECT_FALSE(model->needToCompileEmbedded());
    EXPECT_FALSE(model->scriptCompileRunErrorStr());
}

// Feeds made-up replies straight to the handler, with no server involved, so that ranges can be
// tried that a real compile would hardly send.
TEST_F(ScriptStepTest, OnlyARangeInsideTheTextIsSelected)
{
    CRecordingView view;
    view.length = 10;
    editing = std::make_unique<CScriptStepEditing>(*model, &view);
    struct SCase
    {
        std::int64_t start;
        std::int64_t end;
        bool selects;
    };
    // The end is exclusive and may equal the length of 10, so 0..10 selects everything while 4..11
    // runs past the text. A reversed range (6..2) and an empty one (0..0, 11..11) select nothing.
    for (const SCase& c : { SCase { 2, 6, true }, SCase { 0, 10, true }, SCase { 4, 11, false },
             SCase { 6, 2, false }, SCase { 0, 0, false }, SCase { 11, 11, false } }) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        view.selections.clear();
        CXmlDict reply(CCString("Data"));
        reply["ErrorStr"].SetString(CCString("bad"));
        reply["ErrorStartPos"].SetLong(c.start);
        reply["ErrorEndPos"].SetLong(c.end);
        editing->_handleCompileRunError(reply);
        // The message is kept in every case; a bad range costs only the selection.
        EXPECT_EQ(model->scriptCompileRunErrorStr(), std::optional<CCString>(CCString("bad")));
        EXPECT_EQ(view.selections.size(), c.selects ? 1u : 0u);
        if (c.selects) {
            // The view takes a start and a count, not an end: 2..6 becomes start 2, count 4.
            EXPECT_EQ(view.selections[0], std::make_pair(c.start, c.end - c.start));
        }
    }
}

TEST_F(ScriptStepTest, AnAnswerForAStepThatChangedMeanwhileIsDropped)
{
    CRecordingView view;
    editing = std::make_unique<CScriptStepEditing>(*model, &view);
    SetSource("oops\n");
    editing->scriptCompileEmbeddedHit(true);
    // The text changes before the loop has run, so the answer that comes in Settle belongs to the
    // earlier source.
    SetSource("print(1)\n");
    ASSERT_TRUE(Settle());
    // The old source's error must not appear beside the new text, the new text must still count as
    // uncompiled, and the answer must not overwrite it.
    EXPECT_FALSE(model->scriptCompileRunErrorStr());
    EXPECT_TRUE(model->needToCompileEmbedded());
    EXPECT_EQ(step.AsExecuteScript()->ScriptSource(), CCString("print(1)\n"));

    // A language chosen while the server compiles: the answer is for the
    // other language, so the source still needs its compile, and a Run
    // waiting for it runs nothing.
    for (const bool run : { false, true }) {
        SCOPED_TRACE(run ? "run" : "compile");
        // The previous round left the other language set, so each round starts again from Python.
        // The source differs per round as well, so that there is something new to compile.
        step.AsExecuteScript()->SetScriptType(CActionExecuteScript::kScriptType_Python);
        SetSource(run ? "print(3)\n" : "print(2)\n");
        const std::size_t mark = server->GetPacketCount();
        if (run)
            editing->scriptRunHit(true);
        else
            editing->scriptCompileEmbeddedHit(true);
        // The language is changed through the model, as the panel does it, while the request is
        // still under way.
        model->SetValue(kEmbeddedScriptTypeTag, CActionExecuteScript::kScriptType_AppleScript);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(step.AsExecuteScript()->GetScriptType(), CActionExecuteScript::kScriptType_AppleScript);
        EXPECT_TRUE(model->needToCompileEmbedded());
        // Gives a run that was wrongly sent time to reach the server; without the wait the zero
        // count below could pass too early.
        app_test::RunFor(100ms);
        EXPECT_EQ(Count("ExecuteScriptSource", mark), 0u);
    }

    // The editor gone before the answer: nothing happens.
    SetSource("oops\n");
    editing->scriptCompileEmbeddedHit(true);
    // Destroys the piece with its request outstanding while the model stays alive to be inspected.
    // Settle needs the piece, so a fixed wait lets the answer arrive instead.
    editing.reset();
    app_test::RunFor(300ms);
    EXPECT_FALSE(model->scriptCompileRunErrorStr());
}

TEST_F(ScriptStepTest, ALinkedFileOpensOnlyWhenItIsALocalScript)
{
    ASSERT_TRUE(CAppCore::IsLocalConnection());
    CRecordingLauncher launcher;
    CFixedChooser chooser;
    // Both hooks are replaced by objects local to this test, so the previous ones are kept and put
    // back at the end, before these go out of scope.
    IDesktopLauncher* previousLauncher = SetDesktopLauncher(&launcher);
    IFileChooser* previousChooser = SetFileChooser(&chooser);
    const QString folder
        = QDir::tempPath() + "/script-step-test-" + QString::number(QCoreApplication::applicationPid());
    // A directory with a script's extension, to show that the name alone is not enough. Creating
    // it also creates the parent folder that the files below are written into.
    QDir().mkpath(folder + "/folder.py");
    auto makeFile = [&](const char* name) {
        QFile file(folder + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write("print(1)\n");
        return (folder + "/" + name).toStdString();
    };
    const std::string script = makeFile("lights on.py");
    const std::string shell = makeFile("wipe.sh");
    // There is no text view here; the link commands have to work with a null one.
    editing = std::make_unique<CScriptStepEditing>(*model, nullptr);

    chooser.path = CCString(script.c_str());
    editing->scriptSetLinkHit();
    EXPECT_TRUE(model->Value(kScriptIsLinked).toBool());
    // The panel shows only the file name, while the step keeps the full path, as the launcher's
    // record below confirms.
    EXPECT_EQ(model->Value(kScriptLinkFilePathStr).toString(), QString("lights on.py"));
    editing->scriptLinkEditHit();
    EXPECT_EQ(launcher.opened, std::vector<std::string> { script });

    // Three refusals: a file with the same content but another extension, a directory named like a
    // script, and a path at which nothing was created.
    for (const std::string& other :
        { shell, folder.toStdString() + "/folder.py", folder.toStdString() + "/gone.py" }) {
        SCOPED_TRACE(other);
        launcher.opened.clear();
        // Set directly on the step, past the chooser, so that opening has to check the link by
        // itself.
        step.AsExecuteScript()->SetScriptLink(CFileRef(CCString(other.c_str())));
        editing->scriptLinkEditHit();
        EXPECT_TRUE(launcher.opened.empty());
    }

    // Running a linked script sends its link, whatever the machine.
    step.AsExecuteScript()->SetScriptLink(CFileRef(CCString(script.c_str())));
    const std::size_t mark = server->GetPacketCount();
    editing->scriptRunHit(true);
    EXPECT_TRUE(server->WaitForPacket("ExecuteScriptFile", 5s, mark).has_value());

    // Without a local server nothing is chosen or opened.
    CAppCore::Disconnect();
    // The step still holds the link to the valid script, so once the connection is no longer
    // local, that alone can keep the file from being opened.
    ASSERT_TRUE(app_test::RunUntil([] { return !CAppCore::IsLocalConnection(); }, 5s));
    launcher.opened.clear();
    editing->scriptLinkEditHit();
    EXPECT_TRUE(launcher.opened.empty());

    SetDesktopLauncher(previousLauncher);
    SetFileChooser(previousChooser);
    QDir(folder).removeRecursively();
}

// A chooser that answers a file whatever happened while it ran: the file is
// dropped when the piece went meanwhile or its connection ended.
TEST_F(ScriptStepTest, AFileAnsweredAfterThePieceWentOrItsConnectionEndedIsDropped)
{
    class CLateChooser : public IFileChooser
    {
    public:
        std::vector<CCString> ChooseFilesToOpen(const SOpenPanelOptions&) override
        {
            // Runs the test's event in the middle of the call, as if it happened while the dialog
            // was open, and only then answers with the file.
            during();
            return { path };
        }
        CCString ChooseFileToSave(const SSavePanelOptions&) override { return CCString(); }
        std::function<void()> during;
        CCString path;
    };
    ASSERT_TRUE(CAppCore::IsLocalConnection());
    const QString file
        = QDir::tempPath() + "/late-chooser-" + QString::number(QCoreApplication::applicationPid()) + ".py";
    // The temporary object creates an empty file and closes it at once. The file really exists, so
    // a missing file cannot be the reason the answer is dropped.
    QFile(file).open(QIODevice::WriteOnly);
    CLateChooser chooser;
    chooser.path = FromQString(file);
    IFileChooser* previous = SetFileChooser(&chooser);
    for (const bool pieceGoes : { false, true }) {
        SCOPED_TRACE(pieceGoes ? "the piece went" : "the connection ended");
        if (!model)
            model = std::make_unique<ActionStepPanelModel>(&step, &host);
        editing = std::make_unique<CScriptStepEditing>(*model, nullptr);
        chooser.during = [&] {
            if (pieceGoes) {
                // The piece goes before the model it refers to, and both go while the piece's own
                // method is still waiting for the chooser.
                editing.reset();
                model.reset();
            } else {
                AdvanceConnectionEpoch();
            }
        };
        CScriptStepEditing* piece = editing.get();
        // In the second round the piece is destroyed during this call, so the pointer is not used
        // after it.
        piece->scriptSetLinkHit();
        // The step belongs to the fixture and outlives the piece and the model, so it can be
        // checked in both rounds. Neither the link nor the flag that turns it on may have been
        // written.
        EXPECT_TRUE(step.AsExecuteScript()->ScriptLink().IsEmpty());
        EXPECT_FALSE(step.AsExecuteScript()->GetScriptUseLink());
    }
    SetFileChooser(previous);
    QFile::remove(file);
}

// The linked file is asked for in a real file dialog while the server
// switches its database: the editor holding the step goes (and its step model
// with it) during the dialog. The dialog ends with its database, and its end
// touches nothing of the editor and writes nothing.
TEST_F(ScriptStepTest, TheLinkedFileDialogEndsWithItsDatabaseAndTouchesNothingOfTheGoneEditor)
{
    enum class EEditor { kActionGroup, kTrigger, kSchedule };
    struct SCase
    {
        const char* name;
        EEditor editor;
        const char* control; // "Choose File..." or the "Linked script file" check
    };
    const SCase cases[] = {
        { "action group, Choose File", EEditor::kActionGroup, "scriptSetLink" },
        { "action group, linked check", EEditor::kActionGroup, kScriptIsLinked },
        { "trigger, Choose File", EEditor::kTrigger, "scriptSetLink" },
        { "schedule, linked check", EEditor::kSchedule, kScriptIsLinked },
    };
    ASSERT_TRUE(CAppCore::IsLocalConnection());
    const QString folder
        = QDir::tempPath() + "/script-switch-test-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    const QString script = folder + "/lights on.py";
    {
        // The inner scope closes the file, so its content is written out before a dialog can offer
        // it.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("print(1)\n");
    }
    // Serves only to obtain the type tag that the panels' model expects for a script step.
    CActionWrapper scriptStep(CActionBase::kClass_ExecuteScript);
    const int scriptTag = ActionTypeTagForStep(&scriptStep);
    // The file dialog runs as the application runs it; alerts stay scripted.
    CMessageBoxAlertService application;
    // The handler refers to a local object, so it is cleared again before the test ends.
    alerts.dialogHandler = [&](QDialog& dialog) { return application.RunDialog(dialog); };

    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Becomes null by itself when the controller is deleted, which lets the checks after the
        // dialog ask about an editor that may be gone.
        QPointer<CWindowController> owner;
        // Either the editor itself or the action group controller inside it. It is a plain
        // pointer, so it is used only before the click.
        ActionGroupController* actions = nullptr;
        switch (c.editor) {
        case EEditor::kActionGroup: {
            auto* editor = new ActionGroupController(
                IdOf(kElemType_ActionGroup, "Evening Script"), CCString("Edit Action Group"), false, 0);
            owner = editor;
            actions = editor;
            break;
        }
        case EEditor::kTrigger: {
            auto* editor
                = new TriggerDialogController(IdOf(kElemType_Trigger, "Any Email"), CCString("Edit"), 2);
            owner = editor;
            actions = editor->actionGroupController();
            break;
        }
        case EEditor::kSchedule: {
            auto* editor
                = new TimeDateDialogController(IdOf(kElemType_Schedule, "Good Night"), CCString("Edit"), 2);
            owner = editor;
            actions = editor->actionGroupController();
            break;
        }
        }
        owner->SetSelfOwned();
        ASSERT_NE(actions, nullptr);
        actions->showActionStepIndex(0);
        // Changes the shown step to a script step through the model, as choosing the type in the
        // panel would. The panel with the wanted control is looked up only after that.
        actions->stepPanels()->model().SetValue(kActionTypeTag, scriptTag);
        ASSERT_EQ(actions->currentStep()->GetClass(), CActionBase::kClass_ExecuteScript);
        ASSERT_NE(actions->stepPanels()->currentPanel(), nullptr);
        auto* control = actions->stepPanels()->currentPanel()->findChild<QAbstractButton*>(
            QString::fromLatin1(c.control));
        ASSERT_NE(control, nullptr);
        // The check has to start unchecked, since the click must turn the link on for a file to be
        // asked for. The button is not checkable and passes.
        ASSERT_FALSE(control->isCheckable() && control->isChecked());

        const std::size_t from = server->GetPacketCount();
        bool asked = false;
        bool endedByItself = false;
        // The click blocks in the dialog's own event loop until the dialog ends, so whatever
        // happens during it has to come from a timer that fires inside that loop.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QPointer<QFileDialog> dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the wait below, which runs the event loop again and would otherwise
            // let this handler start a second time.
            poll.stop();
            asked = true;
            // Taken before the broadcast, so the wait needs a newly completed connection and is
            // not satisfied by the earlier one.
            const std::size_t syncs = server->CountPackets("ClientConnectComplete");
            server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
            // Waits for both halves of the switch: the editor released or deleted, and the client
            // connected again. Only then is it fair to ask whether the dialog has closed.
            EXPECT_TRUE(app_test::RunUntil(
                [&] {
                    return (!owner || owner->IsReleased())
                        && server->CountPackets("ClientConnectComplete") > syncs;
                },
                10s));
            // A deleted dialog and a hidden one both count as ended.
            endedByItself = !dialog || !dialog->isVisible();
            if (endedByItself)
                return;
            // The user chooses a file in the dialog left open.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(script);
            // QFileDialog's own accept is protected, but the call through QDialog is public and
            // virtual, so the file dialog's version still runs. Ending the dialog lets the click
            // return, while endedByItself stays false and the case fails.
            static_cast<QDialog*>(dialog.data())->accept();
            EXPECT_TRUE(!dialog || !dialog->isVisible()) << "the file was not taken";
        });
        poll.start();
        // Returns only after the dialog has ended, so the whole switch takes place inside this
        // call.
        control->click();
        // Covers a click that opened no dialog, in which case the timer is still running.
        poll.stop();
        FlushReleasedControllers();
        EXPECT_TRUE(asked);
        EXPECT_TRUE(endedByItself);
        EXPECT_TRUE(!owner || owner->IsReleased());
        // A name that starts with "Replace" at or after the mark would mean that something was
        // written to the server. rfind with position 0 matches only at the start of the name.
        for (const auto& packet : server->GetPackets())
            EXPECT_FALSE(packet.index >= from && packet.name.rfind("Replace", 0) == 0) << packet.name;
    }
    alerts.dialogHandler = nullptr;
    QDir(folder).removeRecursively();
}

TEST_F(ScriptStepTest, TheContextMenuNamesTheSelectedElement)
{
    // Knows just two elements, a device and a variable, so the cases can tell an editable element
    // from one that is merely named and from an unknown ID.
    const TScriptElementLookup lookup = [](std::uint64_t id) -> std::optional<std::pair<CCString, CCString>> {
        if (id == 123)
            return std::make_pair(CCString("Device"), CCString("Porch"));
        if (id == 77)
            return std::make_pair(CCString("Variable"), CCString("mode"));
        return std::nullopt;
    };
    struct SCase
    {
        bool scriptStep;
        int type;
        const char* selected;
        const char* title;
        bool enabled;
        bool hidden;
    };
    // Leading blanks are skipped and digits are read up to the first other character, so "123abc"
    // gives 123. Only the device is offered for editing; the variable is named but disabled. An
    // unknown ID, empty text or text without leading digits falls back to the plain title. Type 1
    // hides the command, while a step that is not a script leaves it visible but disabled.
    const SCase cases[] = {
        { true, 0, "123abc", "Edit Device \"Porch\"", true, false },
        { true, 0, "  123", "Edit Device \"Porch\"", true, false },
        { true, 0, "77", "Variable \"mode\"", false, false },
        { true, 0, "5", "No Item ID Selected", false, false },
        { true, 0, "", "No Item ID Selected", false, false },
        { true, 0, "abc", "No Item ID Selected", false, false },
        { true, 1, "123", "No Item ID Selected", false, true },
        { false, 0, "123", "No Item ID Selected", false, false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.selected);
        const SScriptElementCommand command
            = ScriptElementCommand(c.scriptStep, c.type, CCString(c.selected), lookup);
        EXPECT_EQ(command.title, CCString(c.title));
        EXPECT_EQ(command.enabled, c.enabled);
        EXPECT_EQ(command.hidden, c.hidden);
    }
}

} // namespace
