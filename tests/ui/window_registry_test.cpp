// The window registry (one controller per name and key, cancelling every
// open dialog) and the alerts by text and by key, answered by the scripted
// alert service.

#include "client/ConnectionEpoch.h"
#include "foundation/CCError.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it. Registering it from a
// static initializer puts it in place before the tests run, so Qt is set up before the first
// widget is made.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Turns a thrown CCError into a value, so that a test can check its kind and its text together. An
// empty result means fn returned normally; an exception of another type is not caught here and
// fails the test.
std::optional<CCError> ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const CCError& error) {
        return error;
    }
    return std::nullopt;
}

// With false it never calls CreateWindow, which gives the tests a registered controller that has
// no window to show.
class CPlainController : public CWindowController
{
public:
    explicit CPlainController(bool withWindow = true)
    {
        if (withWindow)
            CreateWindow(QStringLiteral("Plain"));
    }
};

// Answers a cancel through ICancelHit. The optional hook lets a test misbehave in the middle of
// the walk: end itself, unregister another controller or throw.
class CCancelController : public CPlainController, public ICancelHit
{
public:
    std::function<void()> onCancel;
    int cancels = 0;
    void cancelHit() override
    {
        // Counted before the hook runs, so the count holds even when the hook throws.
        ++cancels;
        if (onCancel)
            onCancel();
    }
};

// Offers okHit but no cancelHit, to show that SendCancelToAll dismisses such a controller through
// its OK.
class COkController : public CPlainController, public IOkHit
{
public:
    int oks = 0;
    void okHit() override { ++oks; }
};

TEST(WindowRegistry, RegistrationErrorsLeaveTheRegistryUnchanged)
{
    CPlainController first;
    CPlainController second;
    RegisterWindowController("DeviceDialog", "12", &first);
    RegisterWindowController("A", "12", &first);
    // Taken after the two valid registrations; the same count after the failing cases shows that
    // none of them left an entry behind.
    const std::size_t count = RegisteredWindowCount();

    struct SCase
    {
        const char* name;
        const char* key;
        CWindowController* controller;
        const char* kind;
        const char* message;
    };
    // Name and key are joined into one key: "A1" with "2" gives "A12", the same as "A" with "12"
    // above, so it is refused as a duplicate. The third row has both an empty key and a null
    // controller and expects the text about the names, so these are checked before the controller.
    const SCase cases[] = {
        { "DeviceDialog", "12", &second, kLowLevelBadParameterError,
            "window controller already exists (should have called FindAndShowWindow)" },
        { "A1", "2", &second, kLowLevelBadParameterError,
            "window controller already exists (should have called FindAndShowWindow)" },
        { "DeviceDialog", "", nullptr, kUnexpectedNullError, "windowName or windowKey are null string" },
        { "", "7", &second, kUnexpectedNullError, "windowName or windowKey are null string" },
        { "DeviceDialog", "13", nullptr, kUnexpectedNullError, "winController is nil" },
    };
    for (const SCase& c : cases) {
        const auto error = ErrorOf([&] { RegisterWindowController(c.name, c.key, c.controller); });
        // Stops the test here, as the next lines read the error out of the optional.
        ASSERT_TRUE(error) << c.name << "+" << c.key;
        EXPECT_EQ(error->GetKind(), c.kind) << c.name << "+" << c.key;
        EXPECT_EQ(error->GetMessage(), c.message) << c.name << "+" << c.key;
    }
    EXPECT_EQ(RegisteredWindowCount(), count);

    // Finding a controller also shows its window; an unknown key gives null and no error.
    EXPECT_EQ(FindAndShowWindow("DeviceDialog", "12"), &first);
    EXPECT_TRUE(first.window()->isVisible());
    EXPECT_EQ(FindAndShowWindow("DeviceDialog", "99"), nullptr);

    // Unregistering removes the first entry in key order: "A12" before "DeviceDialog12".
    UnregisterWindowController(&first);
    EXPECT_EQ(FindAndShowWindow("A", "12"), nullptr);
    // One call removes one entry, so a controller registered under two keys can still be found
    // under the other.
    EXPECT_EQ(FindAndShowWindow("DeviceDialog", "12"), &first);
    UnregisterWindowController(&second); // not registered: ignored
    // Null is an error, while a controller that is merely not registered is ignored.
    EXPECT_EQ(ErrorOf([] { UnregisterWindowController(nullptr); })->GetMessage(), "winController is nil");
}

// The number is used up before the controller is checked: if the first key is 5, the failed call
// takes 6 and the next controller gets 7, hence the difference of 2.
TEST(WindowRegistry, UnnamedKeysCountUpAlsoPastAFailedRegistration)
{
    CPlainController a;
    CPlainController b;
    const CCString first = RegisterUnnamedWindowController(&a);
    EXPECT_TRUE(ErrorOf([] { RegisterUnnamedWindowController(nullptr); }));
    const CCString third = RegisterUnnamedWindowController(&b);
    EXPECT_EQ(third.ToLong(), first.ToLong() + 2);
    // The returned key is only half of the address; it finds the controller together with
    // kUnnamedWindowName.
    EXPECT_EQ(FindAndShowWindow(kUnnamedWindowName, first), &a);
    EXPECT_EQ(FindAndShowWindow(kUnnamedWindowName, third), &b);
}

TEST(WindowRegistry, ControllerWithoutWindowIsAnError)
{
    // Registration accepts a controller without a window; the error comes when the window is to be
    // shown.
    CPlainController windowless(false);
    RegisterWindowController("Broken", kMainWindowKey, &windowless);
    const auto error = ErrorOf([] { FindAndShowWindow("Broken", kMainWindowKey); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetMessage(), "nil window returned from controller");
}

TEST(WindowRegistry, CancelReachesEveryControllerOnceWhateverTheyDo)
{
    // Collects the log while the test runs, so that the error swallowed by the walk can be checked
    // below.
    CRecordingLogSink log;
    StLogSinkOverride logging(&log);
    // Held by pointer so that one of them can be destroyed while the test still runs.
    auto releasing = std::make_unique<CCancelController>();
    auto later = std::make_unique<CCancelController>();
    auto throwing = std::make_unique<CCancelController>();
    auto okOnly = std::make_unique<COkController>();
    auto neither = std::make_unique<CPlainController>();
    // Keys in the order they are walked.
    RegisterWindowController("Cancel", "1", releasing.get());
    RegisterWindowController("Cancel", "2", throwing.get());
    RegisterWindowController("Cancel", "3", later.get());
    RegisterWindowController("Ok", "1", okOnly.get());
    RegisterWindowController("Plain", "1", neither.get());
    // The first one ends itself and unregisters one not reached yet.
    releasing->onCancel = [&] {
        // Ends the controller from inside its own cancelHit, while the walk is still on it.
        releasing->releaseAll();
        // Removed before its turn, yet the test expects one cancel for it. The walk therefore
        // cannot depend on the entries still registered when it gets there.
        UnregisterWindowController(later.get());
    };
    // Its key comes before that of the later controller, so the error must not stop the walk.
    throwing->onCancel = [] { ThrowError(CCString(kInternalError), CCString("cancel failed")); };

    SendCancelToAll();
    EXPECT_EQ(releasing->cancels, 1);
    EXPECT_EQ(throwing->cancels, 1);
    EXPECT_EQ(later->cancels, 1);
    EXPECT_EQ(okOnly->oks, 1);
    // One line for the one error: the controller with neither interface is passed over without a
    // log entry. An ASSERT, because the next lines index the first line.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("SendCancelToAll"), std::string::npos);
    EXPECT_NE(log.Lines()[0].find("cancel failed"), std::string::npos);
    // The first left the registry through releaseAll, the third through the explicit call; neither
    // needed the walk to remove it.
    EXPECT_EQ(FindAndShowWindow("Cancel", "1"), nullptr);
    EXPECT_EQ(FindAndShowWindow("Cancel", "3"), nullptr);

    // A controller destroyed without releaseAll leaves the registry too.
    throwing.reset();
    EXPECT_EQ(FindAndShowWindow("Cancel", "2"), nullptr);
}

// A registered window edits its connection's data unless it says that it
// outlives connections: it ends with its connection even where its own code
// never bound it, and once ended it is not registered again (as an editor of
// a new element re-registers under the ID the server gave it).
TEST(WindowRegistry, ARegisteredWindowEndsWithItsConnectionUnlessItOutlivesIt)
{
    class COutliving : public CCancelController
    {
    public:
        // Set in the constructor, so it already holds when the controller is registered.
        COutliving() { SetOutlivesConnections(); }
    };
    CPlainController editor;
    CPlainController unnamed;
    COutliving settings;
    RegisterWindowController("Editor", "1", &editor);
    RegisterUnnamedWindowController(&unnamed);
    RegisterWindowController("Settings", kMainWindowKey, &settings);

    // The ending is immediate: the checks below run without a turn of the event loop in between.
    AdvanceConnectionEpoch(EConnectionEpochCause::kDatabaseSwitched);
    EXPECT_TRUE(editor.IsReleased());
    EXPECT_TRUE(unnamed.IsReleased());
    EXPECT_EQ(FindWindowController("Editor", "1"), nullptr);
    EXPECT_FALSE(settings.IsReleased());
    EXPECT_EQ(FindWindowController("Settings", kMainWindowKey), &settings);
    SendCancelToAll(); // as a disconnection does
    // It has a cancelHit and is still registered, but a controller that outlives connections is
    // left out of the walk.
    EXPECT_EQ(settings.cancels, 0);

    // Registering an ended controller raises no error and adds no entry, so a late re-registration
    // needs no check at the caller.
    RegisterWindowController("Editor", "2", &editor);
    EXPECT_EQ(FindWindowController("Editor", "2"), nullptr);
    // The editor is listed twice on purpose of the rule that unregistering an absent controller is
    // ignored, however often it happens.
    for (CWindowController* controller :
        std::initializer_list<CWindowController*> { &editor, &editor, &unnamed })
        UnregisterWindowController(controller);
    settings.releaseAll();
}

// ---- alerts ------------------------------------------------------------------------------------

TEST(Alerts, WindowAndCallbackMakeASheetOtherwiseTheAlertIsModal)
{
    // While it exists, the alert functions end up in this service, which records each alert and
    // gives the scripted answers.
    CScriptedAlertService alerts;
    QWidget window;
    bool ended = false;

    RunAlert("Saved", "", &window); // a window without a callback: modal
    RunAlert("Saved", "", nullptr, [&] { ended = true; }); // a callback without a window: modal
    EXPECT_EQ(alerts.PendingSheetCount(), 0u);
    ASSERT_EQ(alerts.Alerts().size(), 2u);
    EXPECT_FALSE(alerts.Alerts()[0].sheet);
    EXPECT_EQ(alerts.Alerts()[0].information, "");
    // A modal alert does not call the callback, even when one was given.
    EXPECT_FALSE(ended);

    RunAlert("Saved", "All changes reached the server", &window, [&] { ended = true; });
    ASSERT_EQ(alerts.PendingSheetCount(), 1u);
    EXPECT_TRUE(alerts.Alerts().back().sheet);
    EXPECT_FALSE(ended);
    // The callback runs when the sheet is answered, not when it is put up.
    alerts.AnswerSheet(0);
    EXPECT_TRUE(ended);
}

TEST(Alerts, OkCancelAnswersAtOnceOrThroughItsCallback)
{
    CScriptedAlertService alerts;
    // Answers are button indexes, used up in order: 0 is the first button and gives true, 1 is
    // Cancel and gives false.
    alerts.ScriptAnswers({ 0, 1 });
    EXPECT_TRUE(RunOkCancelAlert("Delete 3 devices?", "", "Delete"));
    EXPECT_FALSE(RunOkCancelAlert("Delete 3 devices?", "", ""));
    EXPECT_EQ(alerts.Alerts()[0].buttons, (std::vector<std::string> { "Delete", "Cancel" }));
    // An empty button title falls back to "OK".
    EXPECT_EQ(alerts.Alerts()[1].buttons, (std::vector<std::string> { "OK", "Cancel" }));

    std::vector<bool> answers;
    auto window = std::make_unique<QWidget>();
    // With a window and a callback the call returns false at once, before there is an answer. A
    // caller must not read it as Cancel; the answer comes through the callback.
    EXPECT_FALSE(
        RunOkCancelAlert("Replace?", "", "Replace", window.get(), [&](bool ok) { answers.push_back(ok); }));
    EXPECT_TRUE(answers.empty());
    alerts.AnswerSheet(0);
    EXPECT_EQ(answers, std::vector<bool> { true });

    // A sheet whose window went is never answered.
    RunOkCancelAlert("Replace?", "", "Replace", window.get(), [&](bool ok) { answers.push_back(ok); });
    window.reset();
    alerts.AnswerSheet(0);
    // Still the single answer of the first sheet: the second callback was dropped together with
    // its window.
    EXPECT_EQ(answers, std::vector<bool> { true });
}

TEST(WindowRegistry, UnsavedEditsOfAnyOpenControllerAreFound)
{
    class CEditor : public CPlainController
    {
    public:
        bool edited = false;
        bool HasUnsavedEdits() const override { return edited; }
    };
    // Open throughout the checks, to show that a controller without its own HasUnsavedEdits does
    // not count as edited.
    auto plain = std::make_unique<CPlainController>();
    auto editor = std::make_unique<CEditor>();
    RegisterWindowController("Plain", "1", plain.get());
    RegisterWindowController("Editor", "1", editor.get());
    EXPECT_FALSE(AnyUnsavedEdits());
    editor->edited = true;
    EXPECT_TRUE(AnyUnsavedEdits());
    // The flag is still true here; the controller no longer counts because it has ended.
    editor->releaseAll(); // ended: what it held is gone anyway
    EXPECT_FALSE(AnyUnsavedEdits());
    plain->releaseAll();
}

TEST(Alerts, MessageBoxesKeepOutsideTextPlainAndCentreOnTheirWindow)
{
    QWidget owner;
    // Placed off the screen's middle, so that a box centred on the screen could be told from one
    // centred on its owner.
    owner.setGeometry(120, 90, 700, 500);
    owner.show();
    QApplication::setActiveWindow(&owner);
    SAlert alert;
    alert.message = CCString("Folder <b>Lights</b> exists");
    alert.information = CCString("<i>Choose</i> another name");
    CMessageBoxAlertService boxes;
    bool checked = false;
    // Queued beforehand because RunAlert blocks: the timer fires inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // QMessageBox has no accessor for this label, so it is found by the object name Qt gives
        // it. Its format is separate from that of the main text, so both are checked.
        auto* information = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(information, nullptr);
        EXPECT_EQ(information->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        const QPoint offset = box->frameGeometry().center() - owner.frameGeometry().center();
        // Allows a few pixels for rounding and frames: an offset of 2,-2 passes, 3,2 does not.
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        checked = true;
        // The click ends the modal loop and lets RunAlert return. button() gives null when the box
        // has no standard OK, and then the first button is taken.
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->buttons().front()->click();
    });
    // The result is the index of the button clicked.
    EXPECT_EQ(boxes.RunAlert(alert), 0);
    EXPECT_TRUE(checked);
}

TEST(Alerts, ErrorsOfTheUsersActionsAreShownWithTheServersText)
{
    CScriptedAlertService alerts;
    // Stands for an action's catch block. AlertCaughtError is given no error object, so it has to
    // be called while the exception is still being handled.
    const auto fail = [](const std::function<void()>& work, const char* what = "") {
        try {
            work();
        } catch (...) {
            AlertCaughtError(CCString("test"), CCString(what));
        }
    };
    fail([] { ThrowError(kNameNotUniqueError, CCString("A folder named <b>Lights</b> exists")); },
        "The folder could not be renamed.");
    fail([] { ThrowSilentError(kServerCommunicationError); });
    fail([] { ThrowError(kShuttingDownError, CCString("quitting")); });
    fail([] { throw std::runtime_error("not the server's"); });
    // Cut off by the lost connection: the connection-status window tells that.
    fail([] { ThrowError(kServerRequestError, CCString("the connection to the server was lost")); });
    fail([] { ThrowError(kServerRequestError, CCString("the server stopped responding")); });
    // Given up for another reason (the output queue overflowed): told.
    fail([] { ThrowError(kServerRequestError, CCString("server request canceled")); });
    // Seven failures, three alerts: shutting down, the exception that is no CCError and the two
    // lost connections show nothing.
    ASSERT_EQ(alerts.Alerts().size(), 3u);
    EXPECT_EQ(alerts.Alerts()[0].message, "The folder could not be renamed.");
    // The server's text arrives unchanged, tags included; keeping it plain is left to the message
    // box.
    EXPECT_EQ(alerts.Alerts()[0].information, "A folder named <b>Lights</b> exists");
    // Without a sentence from the caller a general one is used, and an error without text shows
    // its kind instead.
    EXPECT_EQ(alerts.Alerts()[1].message, "The server could not do what you asked.");
    EXPECT_EQ(alerts.Alerts()[1].information, "ServerCommunicationError");
    EXPECT_EQ(alerts.Alerts()[2].information, "server request canceled");
}

TEST(Alerts, ByKeyNothingWithoutAnApplicationCore)
{
    CScriptedAlertService alerts;
    RunAlertForKey("ErrRestrictedToLocal");
    // False counts as not confirmed, so an action guarded by this question does not go ahead.
    EXPECT_FALSE(RunOkCancelAlertForKey("ErrRestrictedToLocal"));
    EXPECT_TRUE(alerts.Alerts().empty());
}

} // namespace
