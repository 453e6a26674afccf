// The client's questions with real message boxes and real keys: Escape
// answers Cancel where there is one, and never a button that deletes,
// discards or acts; a question that ends without a choice answers the same,
// and so does one whose connection moved on. Where the action cannot be
// undone, Return is Cancel too. A sheet keeps the keyboard.

#include "client/ConnectionEpoch.h"
#include "foundation/CCError.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/MainOutlineController.h"
#include "ui/browser/VariablesOutline.h"
#include "ui/devices/InsteonDebugDialog.h"
#include "ui/devices/InsteonLinksDialogController.h"
#include "ui/devices/InsteonWizards.h"
#include "ui/devices/InterfaceOptionDialogs.h"
#include "ui/devices/InterfaceSettingsDialogs.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/ApplicationController.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/ServerSettingsDialog.h"
#include "ui/shell/VariableWindow.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

enum class EEnd {
    kEscape, // the key, on the box
    kClosed, // the box's close button
    kAborted, // the run is aborted (as a lost connection does)
    kReturn, // the key, where the focus is
};

// Ends the first message box that shows, from inside the loop it runs.
void EndTheBoxWhenShown(EEnd end)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, end] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            timer->stop();
            timer->deleteLater();
            switch (end) {
            case EEnd::kEscape:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case EEnd::kClosed:
                box->close();
                break;
            case EEnd::kAborted:
                box->reject();
                break;
            case EEnd::kReturn:
                QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
                break;
            }
            return;
        }
    });
    timer->start();
}

std::string Title(const std::vector<std::string>& buttons, int answer)
{
    return answer >= 0 && static_cast<std::size_t>(answer) < buttons.size()
        ? buttons[static_cast<std::size_t>(answer)]
        : "#" + std::to_string(answer);
}

// The client, for the questions whose texts come from its string tables.
class AlertEscapeTest : public ui_test::UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        app_test::WriteRemoteSettings(StartServer());
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
};

SAlert PluginInstallQuestion()
{
    CXmlDict reply(CCString("Data"));
    reply["InstallResult"].SetString(CCString("install"));
    reply["PluginName"].SetString(CCString("Weather"));
    reply["PluginVersStr"].SetString(CCString("2.0"));
    ApplicationController::SPreflightAlert preflight;
    EXPECT_TRUE(ApplicationController::PreflightAlertFor(CXmlContainer(reply), preflight));
    return ApplicationController::PreflightQuestion(preflight);
}

SAlert WithWrongEscape()
{
    SAlert alert;
    alert.message = CCString("Discard the changes?");
    alert.buttons = { CCString("Discard"), CCString(kCancelButtonTitle) };
    alert.escapeButton = 0;
    return alert;
}

// The callers' own questions, with real message boxes and real keys.
TEST_F(AlertEscapeTest, EveryQuestionOfTwoOrThreeButtonsAnswersItsSafeButton)
{
    struct Case
    {
        const char* question;
        SAlert alert;
        const char* escape; // what Escape, the close button and an abort answer
        const char* onReturn;
    } cases[] = {
        { "a non-empty folder", NonEmptyFolderQuestion(), "Cancel", "Cancel" },
        { "a non-empty variable folder", NonEmptyVariableFolderQuestion(), "Cancel", "Cancel" },
        { "the close box", SaveEditsQuestion(QStringLiteral("Edit Porch")), "Cancel", "Save" },
        { "quit", QuitWithUnsavedEditsQuestion(), "Cancel", "Cancel" },
        { "disconnect", QuitWithUnsavedEditsQuestion(ELeaving::kDisconnect), "Cancel", "Cancel" },
        { "the link editor's save question", LinkChangesSaveQuestion(), "Cancel", "Save" },
        { "OK or Cancel", OkCancelQuestion(CCString("Delete the page?"), CCString(), CCString("Delete")),
            "Cancel", "Delete" },
        { "installing a plugin", PluginInstallQuestion(), "Cancel", "Install and Enable" },
        { "starting the server unprotected", StartUnprotectedQuestion(), "Add Authentication",
            "Add Authentication" },
        { "a new version", NewVersionQuestion(CCString("7.1")), "Not Now", "Download" },
        { "the FTDI driver", FtdiDriverQuestion(), "No Thanks", "Get Driver" },
        { "a wizard's result not saved",
            ApplyAgainQuestion(CCError(CCString("ServerError"), CCString("read-only"), true)), "Not Now",
            "Apply Again" },
        // What cannot be undone: Return is Cancel too.
        { "deleting variables", DeleteVariablesQuestion(2), "Cancel", "Cancel" },
        { "an interface's maintenance command", InterfaceMaintenanceQuestion("Reset the PowerLinc?"),
            "Cancel", "Cancel" },
        { "the INSTEON debug window's commands",
            InsteonDebugQuestion(
                QStringLiteral("Clear every link of the PowerLinc?"), QString(), QStringLiteral("Clear")),
            "Cancel", "Cancel" },
        { "starting unlinking", StartUnlinkingQuestion(), "Cancel", "Cancel" },
        { "a wrong escape is overruled by Cancel", WithWrongEscape(), "Cancel", "Discard" },
    };
    CMessageBoxAlertService boxes;
    QWidget window;
    window.show();
    for (const Case& c : cases) {
        std::vector<std::string> buttons;
        for (const CCString& button : c.alert.buttons)
            buttons.push_back(button.GetStdString());
        for (const EEnd end : { EEnd::kEscape, EEnd::kClosed, EEnd::kAborted, EEnd::kReturn }) {
            SCOPED_TRACE(std::string(c.question) + ", ended " + std::to_string(static_cast<int>(end)));
            const std::string expected = end == EEnd::kReturn ? c.onReturn : c.escape;
            EndTheBoxWhenShown(end);
            EXPECT_EQ(Title(buttons, boxes.RunAlert(c.alert)), expected);

            int answer = -2;
            boxes.BeginAlertSheet(c.alert, &window, [&answer](int chosen) { answer = chosen; });
            EndTheBoxWhenShown(end);
            ASSERT_TRUE(QTest::qWaitFor([&] { return answer != -2; }, 5000));
            EXPECT_EQ(Title(buttons, answer), expected);
        }
    }
}

// An editor that always holds an edit.
class CEditedWindow : public CWindowController, public ICancelHit, public IOkHit
{
public:
    CEditedWindow()
    {
        CreateDialogWindow(QStringLiteral("EditedWindow"))->setWindowTitle(QStringLiteral("Edit Porch"));
    }
    bool HasUnsavedEdits() const override { return true; }
    void okHit() override { ++saves; }
    void cancelHit() override
    {
        ++discards;
        releaseAll();
    }
    int saves = 0;
    int discards = 0;
};

TEST(AlertEscape, EscapeInTheKitsOwnQuestionsKeepsEverything)
{
    IAlertService* previous = SetAlertService(nullptr);
    {
        CEditedWindow editor;
        editor.showWindow();
        EndTheBoxWhenShown(EEnd::kEscape);
        editor.closeBoxHit();
        EXPECT_EQ(editor.saves, 0);
        EXPECT_EQ(editor.discards, 0);
        EXPECT_FALSE(editor.IsReleased());

        RegisterUnnamedWindowController(&editor);
        EndTheBoxWhenShown(EEnd::kEscape);
        EXPECT_FALSE(ConfirmQuitWithUnsavedEdits());

        EndTheBoxWhenShown(EEnd::kEscape);
        EXPECT_FALSE(RunOkCancelAlert(CCString("Delete the page?"), CCString(), CCString("Delete")));
        editor.releaseAll();
    }
    SetAlertService(previous);
}

// The alerts shown as message boxes, in front first.
QMessageBox* ShownBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

QPushButton* ButtonTitled(QMessageBox& box, const std::string& title)
{
    for (QAbstractButton* button : box.buttons())
        if (button->text().remove(QLatin1Char('&')).toStdString() == title)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

SAlert Question(const std::vector<std::string>& buttons, int escapeButton = -1)
{
    SAlert alert;
    alert.message = CCString("Delete \u201cPorch\u201d?");
    for (const std::string& button : buttons)
        alert.buttons.push_back(CCString(button));
    alert.escapeButton = escapeButton;
    return alert;
}

// How the caller asked: as the program does (message boxes) or as the tests
// do (the scripted service), modal or as a sheet. While the question is open
// the connection moves on, and then a button (the first unless told) is chosen.
enum class EAsked { kModalBox, kSheetBox, kModalScripted, kSheetScripted };

std::vector<std::string> AnswersWhenTheConnectionMovesOn(const SAlert& alert, EAsked asked, int chosen = 0)
{
    const std::vector<std::string> buttons = [&] {
        std::vector<std::string> titles;
        for (const CCString& button : alert.buttons)
            titles.push_back(button.GetStdString());
        return titles.empty() ? std::vector<std::string> { "OK" } : titles;
    }();
    std::vector<std::string> answers;
    QWidget window;
    window.show();
    switch (asked) {
    case EAsked::kModalBox:
    case EAsked::kSheetBox: {
        CMessageBoxAlertService boxes;
        bool shownAfter = false;
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(QTest::qWaitFor([] { return ShownBox() != nullptr; }, 5000));
            QPointer<QMessageBox> box = ShownBox();
            // As the end of a connection does: its epoch moves on, and the
            // modal run in front is aborted.
            AdvanceConnectionEpoch();
            AbortModalDialog();
            QTest::qWait(20);
            shownAfter = box && box->isVisible();
            if (shownAfter)
                ButtonTitled(*box, buttons[static_cast<std::size_t>(chosen)])->click();
        });
        if (asked == EAsked::kModalBox) {
            answers.push_back(Title(buttons, boxes.RunAlert(alert)));
        } else {
            boxes.BeginAlertSheet(
                alert, &window, [&](int answer) { answers.push_back(Title(buttons, answer)); });
            EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.empty() && !ShownBox(); }, 5000));
            QTest::qWait(20);
        }
        if (!shownAfter) {
            EXPECT_EQ(ShownBox(), nullptr);
        }
        break;
    }
    case EAsked::kModalScripted: {
        CScriptedAlertService scripted;
        scripted.ScriptAnswers({ chosen });
        scripted.duringAlert = [](const CScriptedAlertService::SRecord&) { AdvanceConnectionEpoch(); };
        answers.push_back(Title(buttons, scripted.RunAlert(alert)));
        break;
    }
    case EAsked::kSheetScripted: {
        CScriptedAlertService scripted;
        scripted.BeginAlertSheet(
            alert, &window, [&](int answer) { answers.push_back(Title(buttons, answer)); });
        AdvanceConnectionEpoch();
        scripted.AnswerSheet(chosen);
        EXPECT_EQ(scripted.PendingSheetCount(), 0u);
        break;
    }
    }
    return answers;
}

TEST(AlertsAndTheirConnection, AQuestionEndsAsItsEscapeWhenItsConnectionMovesOnAndALaterAnswerIsDropped)
{
    SAlert outliving = Question({ "Download", "Not Now" }, 1);
    outliving.outlivesConnection = true;
    struct Case
    {
        const char* name;
        SAlert alert;
        int chosen;
        std::vector<std::string> answers;
    } cases[] = {
        { "a question with Cancel", Question({ "Delete Items", "Move Items", "Cancel" }), 0, { "Cancel" } },
        { "a question without Cancel", Question({ "Apply Again", "Not Now" }, 1), 0, { "Not Now" } },
        // Telling is no question: it stays until it is read.
        { "one button", Question({}), 0, { "OK" } },
        { "a question of the connection's own flow", outliving, 0, { "Download" } },
        // It asks about the windows of the connection's data, which close with it.
        { "quit", QuitWithUnsavedEditsQuestion(), 1, { "Cancel" } },
    };
    for (const Case& c : cases)
        for (const EAsked asked :
            { EAsked::kModalBox, EAsked::kSheetBox, EAsked::kModalScripted, EAsked::kSheetScripted }) {
            SCOPED_TRACE(std::string(c.name) + ", asked " + std::to_string(static_cast<int>(asked)));
            EXPECT_EQ(AnswersWhenTheConnectionMovesOn(c.alert, asked, c.chosen), c.answers);
        }
}

// The end of a connection also aborts the modal run in front: an alert that
// only tells (why the database could not be loaded) stays until it is read,
// modal or as a sheet, however often the client then tries again.
TEST(AlertsAndTheirConnection, AnAlertThatOnlyTellsOutlivesTheAbortsOfEndedConnections)
{
    CMessageBoxAlertService boxes;
    QWidget window;
    window.show();
    SAlert telling;
    telling.message = CCString("The Orvane Server's database could not be loaded.");
    for (const bool sheet : { false, true }) {
        SCOPED_TRACE(sheet ? "sheet" : "modal");
        bool shownAfter = false;
        bool ended = false;
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(QTest::qWaitFor([] { return ShownBox() != nullptr; }, 5000));
            QPointer<QMessageBox> box = ShownBox();
            for (int connection = 0; connection < 2; ++connection) {
                AdvanceConnectionEpoch();
                AbortModalDialog();
                QTest::qWait(20);
            }
            shownAfter = box && box->isVisible();
            if (shownAfter)
                ButtonTitled(*box, "OK")->click();
        });
        if (sheet) {
            boxes.BeginAlertSheet(telling, &window, [&](int) { ended = true; });
            EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
        } else {
            boxes.RunAlert(telling);
        }
        EXPECT_TRUE(shownAfter);
        QTest::qWait(20);
        EXPECT_EQ(ShownBox(), nullptr);
    }
}

// Questions whose answer touches nothing of the database: the user's choice
// is taken after the connection moved on.
TEST_F(AlertEscapeTest, AQuestionThatActsOnNothingOfTheDatabaseKeepsItsAnswerWhenTheConnectionMovesOn)
{
    struct Case
    {
        const char* name;
        SAlert alert;
        int chosen;
        const char* answer;
    } cases[] = {
        { "starting the server unprotected", StartUnprotectedQuestion(), 1, "Continue Unprotected" },
        { "a new version, from the menu", NewVersionQuestion(CCString("7.1")), 0, "Download" },
    };
    for (const Case& c : cases)
        for (const EAsked asked :
            { EAsked::kModalBox, EAsked::kSheetBox, EAsked::kModalScripted, EAsked::kSheetScripted }) {
            SCOPED_TRACE(std::string(c.name) + ", asked " + std::to_string(static_cast<int>(asked)));
            EXPECT_EQ(AnswersWhenTheConnectionMovesOn(c.alert, asked, c.chosen),
                std::vector<std::string> { c.answer });
        }
}

// A question that acts on nothing of the database, asked while an editor is in
// front: the editor goes with the connection, the question stays over where
// it was and keeps its answer.
TEST(AlertsAndTheirConnection, AQuestionThatOutlivesTheConnectionOutlivesTheWindowInFront)
{
    QPointer<QWidget> editor = new QWidget;
    editor->setGeometry(150, 120, 600, 400);
    editor->show();
    QApplication::setActiveWindow(editor);
    CMessageBoxAlertService boxes;
    bool answered = false;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(QTest::qWaitFor([] { return ShownBox() != nullptr; }, 5000));
        QPointer<QMessageBox> box = ShownBox();
        ASSERT_TRUE(box);
        const QPoint offset = box->frameGeometry().center() - editor->frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        AdvanceConnectionEpoch();
        delete editor.data(); // as the end of its connection does
        QTest::qWait(20);
        ASSERT_TRUE(box && box->isVisible());
        ButtonTitled(*box, "Download")->click();
        answered = true;
    });
    SAlert outliving = Question({ "Download", "Not Now" }, 1);
    outliving.outlivesConnection = true;
    EXPECT_EQ(boxes.RunAlert(outliving), 0);
    EXPECT_TRUE(answered);
}

// Return in an irreversible question, with the focus wherever it is, is its
// Cancel; its action takes a click or its mnemonic.
TEST(AlertEscape, AnIrreversibleQuestionTakesItsActionOnlyByAClickOrItsMnemonic)
{
    enum class EKey { kReturn, kEnter, kReturnOnTheAction, kAltD, kPlainD, kClick };
    struct Case
    {
        const char* name;
        EKey key;
        const char* answer;
    } cases[] = {
        { "Return", EKey::kReturn, "Cancel" },
        { "Enter", EKey::kEnter, "Cancel" },
        { "Return with the focus on Delete", EKey::kReturnOnTheAction, "Cancel" },
        { "Alt+D", EKey::kAltD, "Delete" },
        { "a plain D", EKey::kPlainD, "Cancel" }, // nothing
        { "a click", EKey::kClick, "Delete" },
    };
    SAlert alert = Question({ "Delete", "Cancel" });
    alert.irreversible = true;
    CMessageBoxAlertService boxes;
    QWidget window;
    window.show();
    for (const Case& c : cases)
        for (const bool sheet : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (sheet ? ", sheet" : ", modal"));
            QTimer::singleShot(0, [&] {
                ASSERT_TRUE(QTest::qWaitFor([] { return ShownBox() != nullptr; }, 5000));
                QMessageBox* box = ShownBox();
                box->activateWindow();
                QTest::qWait(10);
                QPushButton* action = ButtonTitled(*box, "Delete");
                ASSERT_NE(action, nullptr);
                QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
                switch (c.key) {
                case EKey::kReturn:
                    QTest::keyClick(focus, Qt::Key_Return);
                    break;
                case EKey::kEnter:
                    QTest::keyClick(focus, Qt::Key_Enter, Qt::KeypadModifier);
                    break;
                case EKey::kReturnOnTheAction:
                    action->setFocus();
                    QTest::keyClick(action, Qt::Key_Return);
                    break;
                case EKey::kAltD:
                    QTest::keyClick(focus, Qt::Key_D, Qt::AltModifier);
                    break;
                case EKey::kPlainD:
                    QTest::keyClick(focus, Qt::Key_D);
                    break;
                case EKey::kClick:
                    QTest::mouseClick(action, Qt::LeftButton);
                    break;
                }
                // A key that did nothing: Escape ends the question. (A
                // mnemonic clicks after a moment, as the button is seen pressed.)
                if (!QTest::qWaitFor([] { return ShownBox() == nullptr; }, 300)) {
                    if (QMessageBox* still = ShownBox())
                        QTest::keyClick(still, Qt::Key_Escape);
                }
            });
            int answer = -2;
            if (sheet) {
                boxes.BeginAlertSheet(alert, &window, [&answer](int chosen) { answer = chosen; });
                ASSERT_TRUE(QTest::qWaitFor([&] { return answer != -2; }, 5000));
            } else {
                answer = boxes.RunAlert(alert);
            }
            EXPECT_EQ(Title({ "Delete", "Cancel" }, answer), c.answer);
            EXPECT_TRUE(QTest::qWaitFor([] { return ShownBox() == nullptr; }, 1000));
        }

    // The tests' service says which button Return chooses.
    CScriptedAlertService scripted;
    for (const bool irreversible : { false, true }) {
        SAlert folder = Question({ "Move Items", "Delete Items", "Cancel" });
        folder.irreversible = irreversible;
        scripted.RunAlert(folder);
        scripted.BeginAlertSheet(folder, nullptr, nullptr);
    }
    ASSERT_EQ(scripted.Alerts().size(), 4u);
    EXPECT_EQ(scripted.Alerts()[0].defaultButton, 0);
    EXPECT_EQ(scripted.Alerts()[1].defaultButton, 0);
    EXPECT_EQ(scripted.Alerts()[2].defaultButton, 2);
    EXPECT_EQ(scripted.Alerts()[3].defaultButton, 2);
}

// A sheet keeps the keyboard: when its window behind is activated (clicked),
// the sheet takes the focus back, so Escape answers it at once.
TEST(AlertEscape, ASheetTakesTheKeyboardBackWhenItsWindowIsActivated)
{
    CMessageBoxAlertService boxes;
    for (const bool dialogSheet : { false, true }) {
        SCOPED_TRACE(dialogSheet ? "a dialog sheet" : "an alert sheet");
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        int answer = -2;
        QDialog* dialog = nullptr;
        if (dialogSheet) {
            dialog = new QDialog;
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            new QLineEdit(dialog);
            boxes.BeginDialogSheet(*dialog, &window, [&answer](int result) { answer = result; });
        } else {
            boxes.BeginAlertSheet(
                Question({ "Delete", "Cancel" }), &window, [&answer](int chosen) { answer = chosen; });
        }
        QWidget* sheet = dialogSheet ? static_cast<QWidget*>(dialog) : ShownBox();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));

        // The click on the window behind.
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        QTest::qWait(20);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer != -2; }, 1000));
        EXPECT_EQ(answer, dialogSheet ? static_cast<int>(QDialog::Rejected) : 1);
        if (answer == -2 && sheet)
            sheet->close();
    }
}

} // namespace
