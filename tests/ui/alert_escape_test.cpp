// Escape in the client's questions, with real message boxes and a real key:
// it answers Cancel where there is one, and never a button that deletes,
// discards or acts; a question that ends without a choice answers the same.

#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

enum class EEnd {
    kEscape, // the key, on the box
    kAborted, // the run is aborted (as a lost connection does)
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
            if (end == EEnd::kEscape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->reject();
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

TEST(AlertEscape, EveryQuestionOfTwoOrThreeButtonsAnswersItsSafeButton)
{
    struct Case
    {
        const char* question;
        std::vector<std::string> buttons;
        int escapeButton; // as the question sets it; -1 unset
        const char* escape; // what Escape answers
    } cases[] = {
        { "a non-empty folder (outline, variables)", { "Move Items", "Delete Items", "Cancel" }, -1,
            "Cancel" },
        { "the close box", { "Save", "Cancel", "Don't Save" }, -1, "Cancel" },
        { "quit", { "Cancel", "Quit" }, -1, "Cancel" },
        { "the link editor's save question", { "Save", "Don't Save", "Cancel" }, -1, "Cancel" },
        { "OK or Cancel", { "Delete", "Cancel" }, -1, "Cancel" },
        { "installing a plugin", { "Install and Enable", "Cancel" }, -1, "Cancel" },
        { "starting the server unprotected", { "Add Authentication", "Continue Unprotected" }, -1,
            "Add Authentication" },
        { "a new version", { "Download", "Not Now" }, 1, "Not Now" },
        { "the FTDI driver", { "Get Driver", "No Thanks" }, 1, "No Thanks" },
        { "a wizard's result not saved", { "Apply Again", "Not Now" }, -1, "Apply Again" },
        { "a wrong escape is overruled by Cancel", { "Discard", "Cancel" }, 0, "Cancel" },
    };
    CMessageBoxAlertService boxes;
    QWidget window;
    window.show();
    for (const Case& c : cases) {
        SAlert alert;
        alert.message = CCString(c.question);
        for (const std::string& button : c.buttons)
            alert.buttons.push_back(CCString(button));
        alert.escapeButton = c.escapeButton;
        for (const EEnd end : { EEnd::kEscape, EEnd::kAborted }) {
            SCOPED_TRACE(std::string(c.question) + (end == EEnd::kEscape ? ", Escape" : ", aborted"));
            EndTheBoxWhenShown(end);
            EXPECT_EQ(Title(c.buttons, boxes.RunAlert(alert)), c.escape);

            int answer = -2;
            boxes.BeginAlertSheet(alert, &window, [&answer](int chosen) { answer = chosen; });
            EndTheBoxWhenShown(end);
            ASSERT_TRUE(QTest::qWaitFor([&] { return answer != -2; }, 5000));
            EXPECT_EQ(Title(c.buttons, answer), c.escape);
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

} // namespace
