// The window-controller base: widgets bound to its keys both ways, formatters,
// dependent keys, modal runs and sheets answered by the scripted alert
// service, the end of a controller, and what leaving an editor asks and tells
// (the close box, Quit, the wait after OK, a refused field, a lost connection).

#include "client/ConnectionEpoch.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/PopUpTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/Transformers.h"
#include "ui/kit/TypedFields.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QValidator>

#include <gtest/gtest.h>

#include <map>

namespace {

// Registered while the program's static objects are built, so the environment is known before
// RUN_ALL_TESTS starts the tests that make widgets. GoogleTest takes ownership of the object and
// deletes it, so nothing here may.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// A dialog with one control of each bound kind.
class CSampleController : public CWindowController, public ICancelHit
{
public:
    // Built in a fixed order: the widgets, then the keys, then the bindings that join one to the
    // other by name. The widgets and the formatter are children of the dialog window, so Qt
    // deletes them with it and the raw pointers below own nothing.
    CSampleController()
    {
        // Comes before the bindings because the last of them names a number transformer,
        // NotEqualTo30.
        RegisterNumberTransformers();
        QDialog* window = CreateDialogWindow(QStringLiteral("SampleDialog"));
        auto* form = new QFormLayout(window);
        host = new QLineEdit(window);
        port = new QLineEdit(window);
        portFormatter = new NumFormatter(window);
        portFormatter->setForceIntegersOnly();
        portFormatter->setForcePositiveOnly();
        // A text can be a positive whole number and still fall outside this range: 70000 passes
        // the two settings above but is refused when the field is committed.
        portFormatter->setMinimum(1);
        portFormatter->setMaximum(65535);
        override = new QCheckBox(QStringLiteral("Use another port"), window);
        mode = new QComboBox(window);
        // The tags are deliberately unlike the row numbers, so a binding that mixed them up would
        // show: "Web" is row 1 and tag 20, and the mode key holds 20.
        AddPopUpItem(mode, QStringLiteral("Off"), 10);
        AddPopUpItem(mode, QStringLiteral("Web"), 20);
        AddPopUpItem(mode, QStringLiteral("Both"), 30);
        relay = new QComboBox(window);
        // Both items carry tag 0, so a tag could not tell them apart. The relay key is bound to
        // the item's object, the string given last.
        AddPopUpItem(relay, QStringLiteral("Relay A"), 0, QStringLiteral("relay-a"));
        AddPopUpItem(relay, QStringLiteral("Relay B"), 0, QStringLiteral("relay-b"));
        radios = new QButtonGroup(window);
        for (int id = 0; id < 3; ++id) {
            // The loop's id is the button's id in the group as well as its caption, and it is the
            // number the choice key holds.
            auto* radio = new QRadioButton(QStringLiteral("Choice %1").arg(id), window);
            radios->addButton(radio, id);
            form->addRow(radio);
        }
        message = new QLabel(window);
        message->setObjectName(QStringLiteral("message"));
        ok = new QPushButton(QStringLiteral("OK"), window);
        hint = new QLabel(QStringLiteral("uses the default port"), window);
        form->addRow(QStringLiteral("Host:"), host);
        form->addRow(QStringLiteral("Port:"), port);
        form->addRow(override);
        form->addRow(QStringLiteral("Mode:"), mode);
        form->addRow(QStringLiteral("Relay:"), relay);
        form->addRow(message);
        form->addRow(hint);
        form->addRow(ok);

        DefineStoredKey("hostName", mHostName);
        DefineStoredKey("port", mPort);
        DefineStoredKey("overrideEnabled", mOverride);
        DefineStoredKey("mode", mMode);
        DefineStoredKey("relay", mRelay);
        DefineStoredKey("choice", mChoice);
        DefineStoredKey("urgent", mUrgent);
        DefineStoredKey("message", mMessage);
        // A computed key with a getter and no setter. Nothing stores the colour, so a change of it
        // can be noticed only through the dependency on "urgent" declared in DependentKeys().
        DefineKey("messageColor", [this] { return mUrgent ? QColor(Qt::red) : QColor(Qt::black); });

        Bindings().BindText(host, Key("hostName"));
        Bindings().BindText(port, Key("port"), portFormatter);
        // One key drives three widgets: the check box writes it, the port field is enabled by it
        // and the hint is hidden by it. A click on the box therefore reaches the other two by way
        // of the key, not by a direct connection.
        Bindings().BindEnabled(port, Key("overrideEnabled"));
        Bindings().BindCheck(override, Key("overrideEnabled"));
        Bindings().BindHidden(hint, Key("overrideEnabled"));
        Bindings().BindComboTag(mode, Key("mode"));
        Bindings().BindComboObject(relay, Key("relay"));
        Bindings().BindRadioGroup(radios, Key("choice"));
        Bindings().BindText(message, Key("message"));
        Bindings().BindTextColor(message, Key("messageColor"));
        // OK is disabled while the mode is 30 and enabled for any other number, including one that
        // no item of the pop-up has.
        Bindings().BindEnabled(ok, Key("mode"), "NotEqualTo30");
        QObject::connect(ok, &QPushButton::clicked, this, [this] { okHit(); });
    }

    // Ends a modal run and a sheet alike, but only if the fields could be committed. A refused
    // field leaves the run going, with the user's text still in place.
    void okHit()
    {
        if (commitEditing())
            stopModal();
    }
    void cancelHit() override
    {
        // Counted so that the tests can tell a Cancel from a window that closed for another
        // reason, such as a lost connection, where the count must stay 0.
        ++cancels;
        abortModal();
    }

    QLineEdit* host;
    QLineEdit* port;
    NumFormatter* portFormatter;
    QCheckBox* override;
    QComboBox* mode;
    QComboBox* relay;
    QButtonGroup* radios;
    QLabel* message;
    QLabel* hint;
    QPushButton* ok;
    int cancels = 0;

protected:
    // Setting "urgent" also announces "messageColor", which is how the label is recoloured
    // although nothing sets the colour itself. "message" is left out on purpose, so the text is
    // not announced again.
    const KeyDependencies& DependentKeys() const override
    {
        static const KeyDependencies kDependencies { { "urgent", { "messageColor" } } };
        return kDependencies;
    }

private:
    QString mHostName;
    // These starting values are part of the tests: 8176, mode 10 and relay-a must show in the
    // widgets before any key is set, and the false override starts the port field disabled.
    qlonglong mPort = 8176;
    bool mOverride = false;
    qlonglong mMode = 10;
    QVariant mRelay = QStringLiteral("relay-a");
    int mChoice = 0;
    bool mUrgent = false;
    QString mMessage;
};

TEST(WindowController, ModelValuesReachEveryBoundWidget)
{
    CSampleController c;
    // No key has been set yet, so these values can only have come from the members' initialisers
    // at the time the bindings were made.
    EXPECT_EQ(c.port->text(), "8176");
    EXPECT_EQ(c.mode->currentText(), "Off");
    EXPECT_EQ(c.relay->currentText(), "Relay A");
    EXPECT_FALSE(c.port->isEnabled());

    c.SetValueForKey("hostName", QStringLiteral("house.local"));
    c.SetValueForKey("overrideEnabled", true);
    c.SetValueForKey("mode", 30);
    c.SetValueForKey("relay", QStringLiteral("relay-b"));
    c.SetValueForKey("choice", 2);
    // The text holds markup and an ampersand to prove that a message is shown as it was written. A
    // label left to guess its format would take this for rich text and show a bold word.
    c.SetValueForKey("message", QStringLiteral("<b>Busy</b> & more"));

    EXPECT_EQ(c.host->text(), "house.local");
    EXPECT_TRUE(c.override->isChecked());
    EXPECT_TRUE(c.port->isEnabled());
    // Asked with isHidden() because the window was never shown: isVisible() would be false here
    // whatever the binding did.
    EXPECT_TRUE(c.hint->isHidden());
    EXPECT_EQ(c.mode->currentText(), "Both");
    EXPECT_FALSE(c.ok->isEnabled()) << "NotEqualTo30 of the mode";
    EXPECT_EQ(c.relay->currentText(), "Relay B");
    EXPECT_TRUE(c.radios->button(2)->isChecked());
    EXPECT_EQ(c.message->textFormat(), Qt::PlainText);
    EXPECT_EQ(c.message->text(), "<b>Busy</b> & more");

    // A value no item has selects nothing.
    c.SetValueForKey("mode", 99);
    EXPECT_EQ(c.mode->currentIndex(), -1);
    // 99 is not 30, so OK comes back even though the pop-up now shows no choice.
    EXPECT_TRUE(c.ok->isEnabled());
}

TEST(WindowController, UserEditsReachTheKeysAndProgrammaticChangesDoNot)
{
    CSampleController c;
    // The port field must be enabled first, since a disabled widget ignores the keys sent to it.
    c.SetValueForKey("overrideEnabled", true);

    QTest::keyClicks(c.host, QStringLiteral("hub"));
    EXPECT_EQ(c.ValueForKey("hostName").toString(), "hub");

    // Selecting the text makes the typing replace 8176. Without it the digits would be added to
    // the old number and run past the formatter's maximum.
    c.port->selectAll();
    QTest::keyClicks(c.port, QStringLiteral("8177"));
    EXPECT_EQ(c.ValueForKey("port").toLongLong(), 8177);
    EXPECT_EQ(c.port->text(), "8177");

    // Keystrokes the formatter refuses leave field and key unchanged.
    for (const auto& [keys, error] : std::vector<std::pair<QString, QString>> {
             { QStringLiteral("-"), QStringLiteral("Only positive numbers allowed.") },
             { QStringLiteral("."), QStringLiteral("Only integer numbers allowed.") } }) {
        // The cursor stands behind the last digit, so the formatter is offered "8177-" and then
        // "8177.", and each is turned down for its own reason.
        QTest::keyClicks(c.port, keys);
        EXPECT_EQ(c.port->text(), "8177");
        EXPECT_EQ(c.portFormatter->errorDescription(), error);
    }
    EXPECT_EQ(c.ValueForKey("port").toLongLong(), 8177);

    // click() acts as a user's click does, unlike the setChecked() further down, which changes the
    // same box from code.
    c.override->click();
    EXPECT_FALSE(c.ValueForKey("overrideEnabled").toBool());
    EXPECT_FALSE(c.port->isEnabled());

    // A pop-up's choice is made in its open list.
    c.showWindow();
    // Row 1 is "Web", whose tag is 20. The relay below is also chosen by row 1, and there the key
    // receives the item's object.
    popup_test::ChooseInOpenPopUp(c.mode, 1, popup_test::EChosenBy::kReturn);
    EXPECT_EQ(c.ValueForKey("mode").toLongLong(), 20);
    popup_test::ChooseInOpenPopUp(c.relay, 1, popup_test::EChosenBy::kClick);
    EXPECT_EQ(c.ValueForKey("relay").toString(), "relay-b");
    c.radios->button(1)->click();
    EXPECT_EQ(c.ValueForKey("choice").toInt(), 1);

    // Qt tells the two kinds of change apart: setText() does not emit textEdited, setChecked()
    // does not emit clicked and setCurrentIndex() does not emit activated. The widgets now differ
    // from their keys, which keep "hub", false and 20 from the user's own edits.
    c.host->setText(QStringLiteral("typed by code"));
    c.override->setChecked(true);
    c.mode->setCurrentIndex(2);
    EXPECT_EQ(c.ValueForKey("hostName").toString(), "hub");
    EXPECT_FALSE(c.ValueForKey("overrideEnabled").toBool());
    EXPECT_EQ(c.ValueForKey("mode").toLongLong(), 20);
}

TEST(WindowController, DependentKeyRecoloursTheTextWithoutSettingItAgain)
{
    CSampleController c;
    c.SetValueForKey("message", QStringLiteral("Converting the database"));
    int messageChanges = 0;
    // Counts announcements of the message key while the colour changes. The observation is kept in
    // a variable so that it lasts over both changes of "urgent".
    CObservation watch = c.Observe("message", [&](const std::string&) { ++messageChanges; });
    // Goes through the dependency: "urgent" is stored, "messageColor" is announced, and its getter
    // now answers red.
    c.SetValueForKey("urgent", true);
    EXPECT_EQ(c.message->palette().color(QPalette::WindowText), QColor(Qt::red));
    c.SetValueForKey("urgent", false);
    EXPECT_EQ(c.message->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(messageChanges, 0);
}

TEST(WindowController, ModalRunEndsStoppedOnlyWhenEverythingCommits)
{
    // The scripted service takes the place of a dialog's own event loop. runModal() hands the
    // dialog to dialogHandler, which plays the user, and what the handler returns is the result of
    // the run.
    CScriptedAlertService alerts;
    CSampleController c;
    c.SetValueForKey("overrideEnabled", true);

    // OK with a port out of range: refused, the run goes on; then a good one.
    alerts.dialogHandler = [&](QDialog& dialog) {
        // The dialog leads back to the controller that made it, so code that is given a bare
        // QDialog can find its owner.
        EXPECT_EQ(CWindowController::ControllerOf<CSampleController>(&dialog), &c);
        // Set by code, so the text does not reach the key by itself. The key gets a new port only
        // when okHit() commits the field.
        c.port->setText(QStringLiteral("70000"));
        c.ok->click();
        EXPECT_FALSE(c.portFormatter->errorDescription().isEmpty());
        // Rejected is also the result a dialog starts with. Finding it here after OK shows that
        // the refused commit did not stop the run.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        c.port->setText(QStringLiteral("9000"));
        c.ok->click();
        return dialog.result();
    };
    // True means stopped, as by OK, and false means aborted, as by Cancel. The 9000 in the key
    // shows that the field was committed before the run ended.
    EXPECT_TRUE(c.runModal());
    EXPECT_EQ(c.ValueForKey("port").toLongLong(), 9000);

    // Escape is the dialog's Cancel.
    alerts.dialogHandler = [&](QDialog& dialog) {
        // Escape is sent to the dialog itself and not to a button, and it must still come through
        // cancelHit(), as the count of 1 shows. The first run added nothing to that count.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
    };
    EXPECT_FALSE(c.runModal());
    EXPECT_EQ(c.cancels, 1);
}

TEST(WindowController, SheetCompletesOnceAndNotAfterItsControllerWent)
{
    CScriptedAlertService alerts;
    QWidget parent;
    // Lives outside the inner block because the completion handlers hold a reference to it, and it
    // is read again after the controller has gone.
    std::vector<bool> answers;
    {
        CSampleController c;
        // beginSheet() returns while the sheet is still up. The answer comes later through the
        // handler, with true for stopped.
        c.beginSheet(&parent, [&](bool stopped) { answers.push_back(stopped); });
        ASSERT_EQ(alerts.PendingSheetCount(), 1u);
        EXPECT_EQ(alerts.PendingSheetDialog(), c.dialog());
        // The default port 8176 is within range, so the commit succeeds and the sheet completes at
        // once.
        c.okHit();
        EXPECT_EQ(alerts.PendingSheetCount(), 0u);
        // There is no sheet left to end, so this second OK must not run the handler again: the
        // answers stay at a single true.
        c.okHit();
        EXPECT_EQ(answers, std::vector<bool> { true });

        c.beginSheet(&parent, [&](bool stopped) { answers.push_back(stopped); });
        // The second sheet is still waiting when its controller is released. Its handler must not
        // run then, nor when the controller is destroyed at the end of the block, because what it
        // would work on may be gone.
        c.releaseAll();
    }
    EXPECT_EQ(answers, std::vector<bool> { true });
}

TEST(WindowController, ReleasedSelfOwnedControllerLeavesTheRegistryAndGoes)
{
    // Made with new because a self-owned controller is deleted by the release machinery. One on
    // the stack would be destroyed twice. The QPointer turns null when that happens, so the test
    // can look without touching freed memory.
    QPointer<CSampleController> c = new CSampleController;
    c->SetSelfOwned();
    RegisterWindowController("SampleDialog", kMainWindowKey, c);
    // Found by the same pair it was registered under, name and window key. Finding it also shows
    // the window, which had not been shown before.
    ASSERT_EQ(FindAndShowWindow("SampleDialog", kMainWindowKey), c.data());
    EXPECT_TRUE(c->window()->isVisible());
    QPointer<QWidget> window = c->window();

    // Release comes in two steps. The registry entry and the visible window go at once, while the
    // objects stay until FlushReleasedControllers(). That lets a controller release itself inside
    // one of its own methods, as the cancelHit() of the editors below does.
    c->releaseAll();
    EXPECT_EQ(FindAndShowWindow("SampleDialog", kMainWindowKey), nullptr);
    EXPECT_FALSE(window->isVisible());
    FlushReleasedControllers();
    EXPECT_TRUE(c.isNull());
    EXPECT_TRUE(window.isNull());
}

// A field's setter asks a question, during which the connection ends and the
// window's controller goes: committing the fields touches nothing of it after
// the setters ran, and says that nothing was committed.
TEST(WindowController, CommittingAFieldWhoseSetterOutlivesTheControllerTouchesNothingOfIt)
{
    class CAsking : public CWindowController
    {
    public:
        CAsking()
        {
            QDialog* window = CreateDialogWindow(QStringLiteral("AskingDialog"));
            auto* form = new QFormLayout(window);
            name = new QLineEdit(window);
            form->addRow(QStringLiteral("Name:"), name);
            DefineKey(
                "name", [this] { return QVariant(mName); },
                [this](const QVariant& value) {
                    // The value is stored before the question is asked, because the controller may
                    // have been released by the time RunAlert() returns. Nothing of the object may
                    // be used after that call.
                    mName = value.toString();
                    RunAlert(CCString("The name is used elsewhere too."), CCString());
                });
            // The last argument, false, makes the key follow the field only when it is committed
            // and not at each keystroke. The setter, and so the alert, then runs inside
            // commitEditing().
            Bindings().BindText(name, Key("name"), nullptr, false);
        }
        QLineEdit* name;

    private:
        QString mName;
    };
    CScriptedAlertService alerts;
    auto* asking = new CAsking;
    asking->SetSelfOwned();
    asking->BindToConnection();
    // The raw pointer must not be used once commitEditing() has returned, so the end of the test
    // asks this guarded one instead.
    const QPointer<CAsking> watched(asking);
    asking->name->setText(QStringLiteral("Porch"));
    // Runs while the setter's alert is up, which is inside commitEditing(). The new epoch releases
    // the bound controller, and the flush tries to delete it under the running call.
    alerts.duringAlert = [&](const CScriptedAlertService::SRecord&) {
        AdvanceConnectionEpoch();
        FlushReleasedControllers();
    };
    // The setter did store the name, yet the answer is false. A caller must not take the commit as
    // done and go on using a controller that has gone.
    EXPECT_FALSE(asking->commitEditing());
    EXPECT_EQ(alerts.Alerts().size(), 1u);
    // The controller must be gone after this flush, whether or not the one inside the alert could
    // already delete it.
    FlushReleasedControllers();
    EXPECT_FALSE(watched);
}

TEST(WindowController, CtrlWAndEscapeDoWhatTheCloseBoxDoes)
{
    class CClosing : public CWindowController
    {
    public:
        explicit CClosing(bool dialog)
        {
            if (dialog)
                CreateDialogWindow(QStringLiteral("Closing"));
            else
                CreateWindow(QStringLiteral("Closing"));
        }
        // Counts the request and closes nothing. The class has no ICancelHit, so Escape on its
        // dialog arrives here too and can be counted in the same way as Ctrl+W.
        void windowShouldClose() override { ++closes; }
        int closes = 0;
    };
    // Shown and made active first, so that the key goes to a window in the state in which a user
    // would press it.
    const auto press = [](QWidget* window, int key, Qt::KeyboardModifiers modifiers) {
        window->show();
        QApplication::setActiveWindow(window);
        QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
    };
    struct Case
    {
        const char* name;
        bool dialog;
        // Whether InstallEscapeCloses() is called on the window. It makes the difference between
        // the second and third rows, the same plain window with 0 closes and then 1.
        bool escapeInstalled;
        int key;
        Qt::KeyboardModifiers modifiers;
        int closes;
    } cases[] = {
        { "Ctrl+W on a window", false, false, Qt::Key_W, Qt::ControlModifier, 1 },
        { "Escape on a window left alone", false, false, Qt::Key_Escape, Qt::NoModifier, 0 },
        { "Escape on a window that has nothing to cancel", false, true, Qt::Key_Escape, Qt::NoModifier, 1 },
        // A dialog's Escape is its Cancel; Ctrl+W is not taken from its fields.
        { "Escape on a dialog", true, false, Qt::Key_Escape, Qt::NoModifier, 1 },
        { "Ctrl+W on a dialog", true, false, Qt::Key_W, Qt::ControlModifier, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CClosing controller(c.dialog);
        if (c.escapeInstalled)
            InstallEscapeCloses(controller.window());
        press(controller.window(), c.key, c.modifiers);
        EXPECT_EQ(controller.closes, c.closes);
    }
}

TEST(WindowController, EveryControlIsNamedAndReachableByKeyboard)
{
    CSampleController c;
    // The starting point: as built, every control passes, so the two entries reported later come
    // from the changes made in between.
    EXPECT_EQ(kit_test::InaccessibleControls(c.window()), std::vector<std::string> {});
    // The port field can take its name from two places, its own accessible name and the label that
    // has it as buddy. QFormLayout sets that buddy when a row is added with a text, so both must
    // go before the field counts as nameless.
    c.port->setAccessibleName(QString());
    QLabel* label
        = qobject_cast<QLabel*>(static_cast<QFormLayout*>(c.window()->layout())->labelForField(c.port));
    label->setBuddy(nullptr);
    c.ok->setFocusPolicy(Qt::NoFocus);
    // The report calls a control by its object name, so both are set to make the expected strings
    // predictable.
    c.ok->setObjectName(QStringLiteral("ok"));
    c.port->setObjectName(QStringLiteral("port"));
    EXPECT_EQ(kit_test::InaccessibleControls(c.window()),
        (std::vector<std::string> { "port: no accessible name", "ok: not reachable by keyboard" }));
}

TEST(WindowController, BoundWindowClosesWithoutWritingWhenItsConnectionGoes)
{
    CScriptedAlertService alerts;
    CSampleController bound;
    // The same kind of window without a bound connection. It shows that the epoch closes windows
    // because they are bound and not because they are open.
    CSampleController unbound;
    bound.BindToConnection();
    bound.showWindow();
    unbound.showWindow();
    EXPECT_TRUE(bound.IsBoundConnectionCurrent());
    // Set by code, so the field shows "edited" while its key is still empty. That difference alone
    // makes the window count as holding an edit.
    bound.host->setText(QStringLiteral("edited"));

    // The bound window is released before this call returns. The message about it waits for the
    // event loop, which is why events are processed before the alerts are counted.
    AdvanceConnectionEpoch();
    EXPECT_TRUE(bound.IsReleased());
    EXPECT_FALSE(bound.window()->isVisible());
    EXPECT_EQ(bound.cancels, 0); // closed, not cancelled or committed
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts.Alerts().size(), 1u) << "its field held a text its key did not";
    EXPECT_FALSE(unbound.IsReleased());
    // A window bound after the change belongs to the new connection.
    unbound.BindToConnection();
    EXPECT_TRUE(unbound.IsBoundConnectionCurrent());
}

// An editor as every editor is: a copy that differs from what it was opened
// on, an OK that waits for the server's answer ("isSaving"), and Cancel.
class CSampleEditor : public CWindowController, public ICancelHit, public IOkHit
{
public:
    explicit CSampleEditor(const QString& title)
    {
        QDialog* window = CreateDialogWindow(QStringLiteral("SampleEditor"));
        window->setWindowTitle(title);
        auto* form = new QFormLayout(window);
        name = new QLineEdit(window);
        level = new QLineEdit(window);
        // Each formatter is a child of its field, so the two go together.
        auto* formatter = new NumFormatter(level);
        formatter->setForceIntegersOnly();
        formatter->setMinimum(0);
        formatter->setMaximum(100);
        // Written only when done, as a page's width is.
        width = new QLineEdit(window);
        auto* widthFormatter = new NumFormatter(width);
        widthFormatter->setForceIntegersOnly();
        widthFormatter->setMinimum(1);
        widthFormatter->setMaximum(30000);
        fixed = new QLineEdit(window);
        // Disabled from the start, to show later that the end of a save puts back the state each
        // control had and does not simply enable everything.
        fixed->setEnabled(false);
        cancel = new QPushButton(QStringLiteral("Cancel"), window);
        form->addRow(QStringLiteral("Name:"), name);
        // The ampersand marks the keyboard shortcut. It is dropped, like the colon, when an alert
        // names the field: “Level”.
        form->addRow(QStringLiteral("&Level:"), level);
        form->addRow(QStringLiteral("Width:"), width);
        form->addRow(QStringLiteral("Address:"), fixed);
        form->addRow(cancel);
        DefineStoredKey("name", mName);
        DefineStoredKey("level", mLevel);
        DefineStoredKey("width", mWidth);
        // Reads the public flag and has no setter, so whoever changes saving must call
        // NotifyChanged(kSavingKey) afterwards. Without that call the controls would not learn
        // that a save began or ended.
        DefineKey(kSavingKey, [this] { return QVariant(saving); });
        Bindings().BindText(name, Key("name"));
        Bindings().BindText(level, Key("level"), formatter);
        // With false as the last argument a typed width stays in the field until it is committed.
        // HasUnsavedEdits() reads the members and cannot see it before then.
        Bindings().BindText(width, Key("width"), widthFormatter, false);
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
    }
    bool HasUnsavedEdits() const override
    {
        // The literals repeat the starting values of the three members at the end of the class,
        // and both places must be changed together. With the name at "Porch Lamp" the first
        // comparison is enough to make this true.
        return mName != QStringLiteral("Porch") || mLevel != 50 || mWidth != 800;
    }
    // A successful OK does not close the window. It enters the saving state and waits for
    // Answer(). A refused field leads to TellRefusedField() instead, and the editor stays open for
    // typing.
    void okHit() override
    {
        // Counted before the commit, so a refused OK counts too: the tests ask whether OK was run,
        // not whether it succeeded.
        ++oks;
        if (!commitEditing()) {
            TellRefusedField();
            return;
        }
        // Set before the announcement, because those who hear it read the flag through the key's
        // getter.
        saving = true;
        NotifyChanged(kSavingKey);
    }
    // The server's answer to OK.
    void Answer(bool refused)
    {
        // The saving state ends for either answer, and before a release. A refusal then leaves an
        // editor that can be used again, and an acceptance closes it.
        saving = false;
        NotifyChanged(kSavingKey);
        if (!refused)
            releaseAll();
    }
    void cancelHit() override
    {
        ++cancels;
        releaseAll();
    }

    QLineEdit* name;
    QLineEdit* level;
    QLineEdit* width;
    QLineEdit* fixed;
    QPushButton* cancel;
    bool saving = false;
    int oks = 0;
    int cancels = 0;

private:
    QString mName = QStringLiteral("Porch");
    qlonglong mLevel = 50;
    qlonglong mWidth = 800;
};

void ShowActive(QWidget* window)
{
    // Shown first and then made active, since Qt gives the keyboard focus only within the active
    // window and several tests ask which field has it.
    window->show();
    QApplication::setActiveWindow(window);
}

TEST(LeavingAnEditor, TheCloseBoxAsksOnlyAboutUnsavedEditsAndEscapeStaysCancel)
{
    struct Case
    {
        const char* name;
        bool edited;
        bool escape;
        // The number is the place of the button in the box, so 0 is Save, 1 is Cancel and 2 is
        // Don't Save. Rows that ask nothing leave their answer unused.
        int answer; // Save, Cancel, Don't Save
        bool asked;
        int oks;
        int cancels;
    } cases[] = {
        { "no edits: closes as before", false, false, 0, false, 0, 1 },
        { "Save runs OK", true, false, 0, true, 1, 0 },
        { "Cancel keeps the window and the edit", true, false, 1, true, 0, 0 },
        { "Don't Save closes as before", true, false, 2, true, 0, 1 },
        { "Escape is the dialog's Cancel", true, true, 0, false, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedAlertService alerts;
        alerts.ScriptAnswers({ c.answer });
        CSampleEditor editor(QStringLiteral("Edit Porch Light"));
        ShowActive(editor.window());
        // The cursor is at the end of "Porch", so the typing gives "Porch Lamp". The name key is
        // written as it is typed, so the edit is in the key before the window is closed.
        if (c.edited)
            QTest::keyClicks(editor.name, QStringLiteral(" Lamp"));
        if (c.escape)
            QTest::keyClick(editor.window(), Qt::Key_Escape);
        else
            editor.window()->close();
        // An ASSERT and not an EXPECT, because the lines below read the first alert and must not
        // run if there is none.
        ASSERT_EQ(alerts.Alerts().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(alerts.Alerts()[0].message, "Do you want to save the changes you made in \u201cEdit Porch Light\u201d?");
            EXPECT_EQ(alerts.Alerts()[0].buttons, (std::vector<std::string> { "Save", "Cancel", "Don't Save" }));
        }
        EXPECT_EQ(editor.oks, c.oks);
        EXPECT_EQ(editor.cancels, c.cancels);
        // Save does not release the window here: okHit() has only begun to wait for the server. Of
        // the five rows, the three that end in cancelHit() release it.
        EXPECT_EQ(editor.IsReleased(), c.cancels == 1);
        if (c.edited && c.cancels == 0) {
            EXPECT_EQ(editor.ValueForKey("name").toString(), QStringLiteral("Porch Lamp"));
        }
    }
}

TEST(LeavingAnEditor, TheCloseBoxAndQuitJudgeTheFieldBeingTypedInAsOkWould)
{
    struct Case
    {
        const char* name;
        // 640 fits the width's range of 1 to 30000 and 99999 does not. Neither is in the key while
        // it is being typed, so the question can come only from looking at the field.
        const char* typed;
        bool quit;
    } cases[] = {
        { "a width typed, then the close box", "640", false },
        { "a width typed, then Quit", "640", true },
        { "a width refused, then the close box", "99999", false },
        { "a width refused, then Quit", "99999", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedAlertService alerts;
        // The two boxes order their buttons differently: Cancel is 0 in Quit's question and 1 in
        // the close box's.
        alerts.ScriptAnswers({ c.quit ? 0 : 1 }); // the answer that keeps the edits
        CSampleEditor editor(QStringLiteral("Edit Porch Light"));
        ShowActive(editor.window());
        editor.width->setFocus();
        editor.width->selectAll();
        QTest::keyClicks(editor.width, QString::fromLatin1(c.typed));
        if (c.quit) {
            // Quit looks at the registered controllers. The editor is a local object, so it must
            // be taken out again before it is destroyed at the end of the round.
            RegisterUnnamedWindowController(&editor);
            EXPECT_FALSE(ConfirmQuitWithUnsavedEdits());
            UnregisterWindowController(&editor);
        } else {
            editor.window()->close();
        }
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_FALSE(editor.IsReleased());
        EXPECT_EQ(editor.cancels, 0);
        // Judging the field must not change it: the user finds the text as typed, even the one
        // that would be refused.
        EXPECT_EQ(editor.width->text(), QString::fromLatin1(c.typed));
    }
}

// An editor with Cancel and no OK of its own, as the schedule editor is: a
// level written as it is typed, a width written when done.
class CCancelOnlyEditor : public CWindowController, public ICancelHit
{
public:
    CCancelOnlyEditor()
    {
        QDialog* window = CreateDialogWindow(QStringLiteral("CancelOnlyEditor"));
        window->setWindowTitle(QStringLiteral("Edit Good Night"));
        auto* form = new QFormLayout(window);
        level = new QLineEdit(window);
        auto* formatter = new NumFormatter(level);
        formatter->setForceIntegersOnly();
        formatter->setMinimum(0);
        formatter->setMaximum(100);
        form->addRow(QStringLiteral("Level:"), level);
        DefineStoredKey("level", mLevel);
        // Bound without the last argument, so an accepted level is stored at each keystroke. A
        // refused one is not stored, and mLevel stays at 50.
        Bindings().BindText(level, Key("level"), formatter);
    }
    // Sees accepted levels only. With 999 in the field mLevel is still 50 and this is false, so
    // the field itself must be looked at to find the edit.
    bool HasUnsavedEdits() const override { return mLevel != 50; }
    void cancelHit() override
    {
        ++cancels;
        releaseAll();
    }

    QLineEdit* level;
    int cancels = 0;

private:
    qlonglong mLevel = 50;
};

// As the user pastes it: one edit of the whole text.
void PasteInto(QLineEdit* field, const char* text)
{
    // Pasted because typing 999 key by key would first offer 9 and 99, which are in range and
    // would be stored. As a single edit the text is refused whole and the key keeps its 50. This
    // replaces whatever the clipboard held.
    QApplication::clipboard()->setText(QString::fromLatin1(text));
    field->setFocus();
    field->selectAll();
    field->paste();
}

// Text a field refuses is still the user's typing, not committed: an edit of
// every window, whether or not the window keeps edits of its own.
TEST(LeavingAnEditor, ARefusedFieldIsAnEditOfEveryWindow)
{
    for (const bool quit : { false, true }) {
        SCOPED_TRACE(quit ? "Quit" : "the close box");
        {
            CScriptedAlertService alerts;
            // Cancel in both cases: button 0 of Quit's question, button 1 of the close box's.
            alerts.ScriptAnswers({ quit ? 0 : 1 }); // the answer that keeps the edits
            CCancelOnlyEditor editor;
            ShowActive(editor.window());
            PasteInto(editor.level, "999");
            if (quit) {
                RegisterUnnamedWindowController(&editor);
                EXPECT_FALSE(ConfirmQuitWithUnsavedEdits());
                UnregisterWindowController(&editor);
            } else {
                editor.window()->close();
            }
            EXPECT_EQ(alerts.Alerts().size(), 1u) << "an editor without OK";
            EXPECT_FALSE(editor.IsReleased());
            EXPECT_EQ(editor.level->text(), QStringLiteral("999"));
        }
        // A window with nothing of its own to save.
        CScriptedAlertService alerts;
        alerts.ScriptAnswers({ quit ? 0 : 1 });
        // This class does not override HasUnsavedEdits(), so the refused port, 99999 against a
        // maximum of 65535, is the one thing to ask about.
        CSampleController window;
        ShowActive(window.window());
        // Enables the port field, which could not take the focus or the paste otherwise.
        window.override->click();
        PasteInto(window.port, "99999");
        if (quit) {
            RegisterUnnamedWindowController(&window);
            EXPECT_FALSE(ConfirmQuitWithUnsavedEdits());
            UnregisterWindowController(&window);
        } else {
            window.window()->close();
        }
        EXPECT_EQ(alerts.Alerts().size(), 1u) << "a window with nothing of its own to save";
        // The close box would have led to cancelHit() had the question been answered with Don't
        // Save. The count of 0 shows that Cancel stopped it.
        EXPECT_EQ(window.cancels, 0);
        EXPECT_EQ(window.port->text(), QStringLiteral("99999"));
    }
}

TEST(LeavingAnEditor, TheEndOfTheConnectionNamesAWindowWhoseOnlyEditIsTheFieldBeingTyped)
{
    CScriptedAlertService alerts;
    CSampleEditor typed(QStringLiteral("Edit Porch Light"));
    CCancelOnlyEditor refused;
    CSampleController nothingToSave;
    for (CWindowController* window :
        std::initializer_list<CWindowController*> { &typed, &refused, &nothingToSave }) {
        ShowActive(window->window());
        // All three are bound, so the same epoch closes them and their titles must come together
        // in a single message.
        window->BindToConnection();
    }
    PasteInto(typed.width, "640"); // written only when done
    PasteInto(refused.level, "999");
    nothingToSave.window()->setWindowTitle(QStringLiteral("Connect to Server"));
    nothingToSave.override->click();
    PasteInto(nothingToSave.port, "99999");
    // Makes sure of the premise: both editors deny having edits, so they can be named below only
    // because of the text in their fields.
    ASSERT_FALSE(typed.HasUnsavedEdits());
    ASSERT_FALSE(refused.HasUnsavedEdits());

    AdvanceConnectionEpoch();
    EXPECT_TRUE(typed.IsReleased());
    EXPECT_TRUE(refused.IsReleased());
    // The message is not shown inside AdvanceConnectionEpoch(). It is raised from the event loop,
    // when all three windows have been released and can be listed together.
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    // The titles stand in the order in which the windows were made and bound.
    EXPECT_EQ(alerts.Alerts()[0].information,
        "These changes were not saved: \u201cEdit Porch Light\u201d, \u201cEdit Good Night\u201d, "
        "\u201cConnect to Server\u201d.");
    // Judged, not written.
    EXPECT_EQ(typed.ValueForKey("width").toLongLong(), 800);
    EXPECT_EQ(refused.ValueForKey("level").toLongLong(), 50);
}

TEST(LeavingAnEditor, WhileOkWaitsNothingCanBeEditedCancelledOrClosed)
{
    CScriptedAlertService alerts;
    CSampleEditor editor(QStringLiteral("Edit Porch Light"));
    ShowActive(editor.window());
    editor.name->setFocus();
    QTest::keyClicks(editor.name, QStringLiteral(" Lamp"));
    // Called directly, as the editor has no OK button. The name is already in its key and the
    // commit succeeds, so saving begins at once.
    editor.okHit();
    ASSERT_TRUE(editor.IsSaving());
    // The editor's own code disables nothing. The announcement of kSavingKey is what makes the
    // base do it, for fields and buttons alike.
    EXPECT_FALSE(editor.name->isEnabled());
    EXPECT_FALSE(editor.cancel->isEnabled());
    // Typing goes nowhere; Escape, the close box and Cancel wait for the answer.
    QTest::keyClicks(editor.name, QStringLiteral("s"));
    QTest::keyClick(editor.window(), Qt::Key_Escape);
    editor.window()->close();
    QTest::mouseClick(editor.cancel, Qt::LeftButton);
    EXPECT_FALSE(editor.IsReleased());
    EXPECT_EQ(editor.cancels, 0);
    // Closing during a save asks nothing either, although the name differs from "Porch" and would
    // bring up the question at other times.
    EXPECT_TRUE(alerts.Alerts().empty());
    EXPECT_EQ(editor.ValueForKey("name").toString(), QStringLiteral("Porch Lamp"));

    // Refused: everything is as it was, the field that was disabled on its own too.
    editor.Answer(true);
    EXPECT_TRUE(editor.name->isEnabled());
    EXPECT_TRUE(editor.cancel->isEnabled());
    EXPECT_FALSE(editor.fixed->isEnabled());
    // Disabling the name field took the focus from it. It must be given back after a refusal, so
    // that the user can go on typing in the same place.
    EXPECT_EQ(QApplication::focusWidget(), editor.name);
    // The same click that did nothing during the save now cancels and releases the editor.
    QTest::mouseClick(editor.cancel, Qt::LeftButton);
    EXPECT_TRUE(editor.IsReleased());
}

TEST(LeavingAnEditor, ARefusedFieldIsToldByItsNameAndTakesTheFocus)
{
    CScriptedAlertService alerts;
    CSampleEditor editor(QStringLiteral("Edit Porch Light"));
    ShowActive(editor.window());
    // The focus starts in another field, so that finding it in the level field afterwards shows
    // that it was moved there.
    editor.name->setFocus();
    // Set by code, which leaves the key at 50. The 500 is judged against the range of 0 to 100
    // only when okHit() commits.
    editor.level->setText(QStringLiteral("500"));
    editor.okHit();
    EXPECT_FALSE(editor.IsSaving());
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "\u201cLevel\u201d holds a value that cannot be used.");
    EXPECT_EQ(alerts.Alerts()[0].information,
        "Value entered is not within range. Enter a whole number from 0 to 100.");
    // A sheet does not hold up its caller: okHit() has returned and the focus has already moved
    // while the sheet is still unanswered.
    EXPECT_TRUE(alerts.Alerts()[0].sheet);
    EXPECT_EQ(QApplication::focusWidget(), editor.level);
    // Answering the sheet must not send the focus back to the name field, where it was before OK.
    alerts.AnswerSheet(0);
    EXPECT_EQ(QApplication::focusWidget(), editor.level);

    // Mended, the field is no longer the refused one: OK goes on.
    editor.level->setText(QStringLiteral("80"));
    editor.okHit();
    EXPECT_TRUE(editor.IsSaving());
    EXPECT_EQ(alerts.Alerts().size(), 1u);
    // Returns false when there is no refused field to tell about, and adds no alert. The refusal
    // of 500 is not remembered once 80 has been accepted.
    EXPECT_FALSE(editor.TellRefusedField());
}

TEST(LeavingAnEditor, QuitAsksWhileAWindowHoldsEditsAndItsDefaultKeepsThem)
{
    CScriptedAlertService alerts;
    CSampleEditor editor(QStringLiteral("Edit Porch Light"));
    RegisterUnnamedWindowController(&editor);
    // The editor is registered but unchanged, so Quit may go on without asking.
    EXPECT_TRUE(ConfirmQuitWithUnsavedEdits());
    EXPECT_TRUE(alerts.Alerts().empty());

    editor.SetValueForKey("name", QStringLiteral("Porch Lamp"));
    // No answer was scripted, so the service gives the default button. That is Cancel, and an
    // unthinking Return therefore loses nothing.
    EXPECT_FALSE(ConfirmQuitWithUnsavedEdits()); // the default
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "Some windows hold changes that were not saved.");
    EXPECT_EQ(alerts.Alerts()[0].buttons, (std::vector<std::string> { "Cancel", "Quit" }));
    // Button 1 is Quit, which lets the edits go and makes the answer true.
    alerts.ScriptAnswers({ 1 });
    EXPECT_TRUE(ConfirmQuitWithUnsavedEdits());
    UnregisterWindowController(&editor);
}

TEST(LeavingAnEditor, TheEndOfTheConnectionNamesEveryWindowWhoseEditsWereDiscardedInOneMessage)
{
    CScriptedAlertService alerts;
    CSampleEditor bound(QStringLiteral("Edit Porch Light"));
    CSampleEditor registered(QStringLiteral("Edit Garden Trigger"));
    CSampleEditor untouched(QStringLiteral("Edit Hall Page"));
    // The windows go by different ways: this one through its connection, "registered" through
    // SendCancelToAll(), which reaches the registered controllers. "untouched" is both bound and
    // registered, so it meets both and must still be released without harm.
    bound.BindToConnection();
    untouched.BindToConnection();
    RegisterUnnamedWindowController(&registered);
    RegisterUnnamedWindowController(&untouched);
    bound.SetValueForKey("name", QStringLiteral("Porch Lamp"));
    registered.SetValueForKey("level", 70);

    // As a disconnection does: the windows of the connection close, then every editor is cancelled.
    AdvanceConnectionEpoch();
    SendCancelToAll();
    EXPECT_TRUE(bound.IsReleased());
    EXPECT_TRUE(registered.IsReleased());
    EXPECT_TRUE(untouched.IsReleased());
    EXPECT_TRUE(alerts.Alerts().empty()); // not inside the disconnection
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "Windows with unsaved changes were closed when the connection ended.");
    // Both ways feed the same list, and "Edit Hall Page" is missing from it because that window
    // had no edits.
    EXPECT_EQ(alerts.Alerts()[0].information,
        "These changes were not saved: \u201cEdit Porch Light\u201d, \u201cEdit Garden Trigger\u201d.");
    // A second round of events shows that no further message was waiting for the window that
    // closed later.
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts.Alerts().size(), 1u);
}

TEST(LeavingAnEditor, TheMessageAboutDiscardedEditsSaysWhatEndedTheirConnection)
{
    struct Case
    {
        EConnectionEpochCause cause;
        // One window is lost in each case, so the wording is singular. Only the end of the
        // sentence changes with the cause given to AdvanceConnectionEpoch().
        const char* message;
    } cases[] = {
        { EConnectionEpochCause::kConnectionEnded,
            "A window with unsaved changes was closed when the connection ended." },
        { EConnectionEpochCause::kDatabaseSwitched,
            "A window with unsaved changes was closed when the server switched its database." },
        { EConnectionEpochCause::kSynchronisedAgain,
            "A window with unsaved changes was closed when the client loaded the server's data again." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CScriptedAlertService alerts;
        CSampleEditor editor(QStringLiteral("Edit Porch Light"));
        editor.BindToConnection();
        editor.SetValueForKey("name", QStringLiteral("Porch Lamp"));
        // The cause must be passed with the epoch itself, since the message is made later, when
        // events are processed.
        AdvanceConnectionEpoch(c.cause);
        EXPECT_TRUE(editor.IsReleased());
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, c.message);
        EXPECT_EQ(
            alerts.Alerts()[0].information, "These changes were not saved: \u201cEdit Porch Light\u201d.");
    }
}

// A window whose OK was sent and not yet answered may have been saved by
// the server: it is named apart from the edits that were not sent.
TEST(LeavingAnEditor, AWindowWhoseSaveWasNotAnsweredYetIsNamedApart)
{
    struct Case
    {
        // With the unsent editor the headline speaks of both windows and the details keep them in
        // two sentences. Without it the headline itself says that the changes were being saved.
        bool withUnsent;
        const char* message;
        const char* information;
    } cases[] = {
        { true, "Windows with unsaved changes were closed when the server switched its database.",
            "These changes were not saved: \u201cEdit Porch Light\u201d. These changes were sent, but the "
            "server had not answered yet, so they may have been saved: \u201cEdit Garden Trigger\u201d." },
        { false, "A window whose changes were being saved was closed when the server switched its database.",
            "These changes were sent, but the server had not answered yet, so they may have been saved: "
            "\u201cEdit Garden Trigger\u201d." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CScriptedAlertService alerts;
        CSampleEditor unsent(QStringLiteral("Edit Porch Light"));
        CSampleEditor sent(QStringLiteral("Edit Garden Trigger"));
        for (CSampleEditor* editor : { &unsent, &sent }) {
            editor->BindToConnection();
            editor->SetValueForKey("name", QStringLiteral("Porch Lamp"));
        }
        // Released before the epoch changes, so this window was not closed by the connection and
        // must not be named, although it held an edit.
        if (!c.withUnsent)
            unsent.releaseAll();
        // The edit is sent and no Answer() follows. IsSaving() is what sets this window apart from
        // the other when the connection goes.
        sent.okHit();
        ASSERT_TRUE(sent.IsSaving());
        AdvanceConnectionEpoch(EConnectionEpochCause::kDatabaseSwitched);
        EXPECT_TRUE(sent.IsReleased());
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, c.message);
        EXPECT_EQ(alerts.Alerts()[0].information, c.information);
    }
}

// A window whose fields are outside bindings, as the device window's are:
// each commits its field itself, when its editing ends (a name, a code that
// must be from 10 to 99), when its value is set (a count typed into a spin
// box) or as it is typed (notes); a field made after the window was shown;
// a search field and a read-only field, which hold no edit.
class CUnboundFieldsWindow : public CWindowController
{
public:
    CUnboundFieldsWindow()
    {
        QDialog* window = CreateDialogWindow(QStringLiteral("UnboundFields"));
        window->setWindowTitle(QStringLiteral("Edit Shed"));
        form = new QFormLayout(window);
        name = new QLineEdit(window);
        code = new QLineEdit(window);
        // A lone 5 is not refused while it is typed, because it may still become 57. QLineEdit
        // does not emit editingFinished for such an unfinished text, so the handler of this field
        // cannot commit it.
        code->setValidator(new QIntValidator(10, 99, code));
        count = new QSpinBox(window);
        count->setRange(0, 999);
        // Without keyboard tracking the spin box emits valueChanged when the editing ends and not
        // for each digit. Until then a typed 42 is shown but not committed.
        count->setKeyboardTracking(false);
        notes = new QPlainTextEdit(window);
        // A search is typed text as well, but losing it loses no change, so the window must not be
        // named for it.
        search = MakeSearchField(window, QStringLiteral("Search"));
        fixed = new QLineEdit(QStringLiteral("A1"), window);
        fixed->setReadOnly(true);
        form->addRow(QStringLiteral("Name:"), name);
        form->addRow(QStringLiteral("Code:"), code);
        form->addRow(QStringLiteral("Count:"), count);
        form->addRow(QStringLiteral("Notes:"), notes);
        form->addRow(QStringLiteral("Search:"), search);
        form->addRow(QStringLiteral("Address:"), fixed);
        // The later field is connected in the same way by AddLaterField(). The count and the notes
        // have signals of their own and do not use mStored.
        for (QLineEdit* field : { name, code })
            CommitWhenDone(field);
        QObject::connect(count, &QSpinBox::valueChanged, this,
            [this](int value) { committed.push_back(QString::number(value)); });
        // textChanged comes at each keystroke, so typing 42 records "4" and then "42".
        QObject::connect(notes, &QPlainTextEdit::textChanged, this,
            [this] { committed.push_back(notes->toPlainText()); });
    }
    // No OK: its fields are its save.
    bool CommitsFieldsAtOnce() const override { return true; }
    // Made when the window may already be on screen, to show that fields are watched even if they
    // did not exist when it was first shown. Each call adds another row and moves "later" to the
    // newest field.
    QLineEdit* AddLaterField()
    {
        later = new QLineEdit(window());
        form->addRow(QStringLiteral("Later:"), later);
        CommitWhenDone(later);
        return later;
    }
    // As the windows do: a text is committed once, however often its editing ends.
    void CommitWhenDone(QLineEdit* field)
    {
        QObject::connect(field, &QLineEdit::editingFinished, this, [this, field] {
            // A field not seen before has an empty entry in the map, so leaving an untouched field
            // commits nothing. Return and the loss of the focus can both end the same editing, and
            // the second finds the text already stored.
            if (field->text() != mStored[field]) {
                mStored[field] = field->text();
                committed.push_back(field->text());
            }
        });
    }

    QFormLayout* form;
    QLineEdit* name;
    QLineEdit* code;
    QSpinBox* count;
    QPlainTextEdit* notes;
    QLineEdit* search;
    QLineEdit* fixed;
    QLineEdit* later = nullptr;
    // Shared by all the handlers in the order in which they ran, so a test can see both what was
    // committed and that nothing was committed twice.
    std::vector<QString> committed;

private:
    std::map<QLineEdit*, QString> mStored;
};

// Typed as the user types: into the focused field of the active window.
void TypeInto(QWidget* field, const QString& text)
{
    field->setFocus();
    // The old content is selected so that the typing replaces it. A text edit matches neither
    // type, and there the keys go in at the cursor.
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->selectAll();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        spin->selectAll();
    QTest::keyClicks(field, text);
}

TEST(LeavingAnEditor, ATextTypedAndNotCommittedInAnyFieldOfAnyWindowIsNamedWhenTheConnectionEnds)
{
    enum EField { kNone, kName, kCount, kNotes, kLater, kSearch };
    enum EThen { kNothing, kReturn, kProgramSetsIt };
    struct Case
    {
        const char* name;
        EField field;
        EThen then;
        // Whether the window's title must appear in the message. Return commits the text and a
        // setText() replaces it, so neither leaves anything of the user's to lose.
        bool named;
    } cases[] = {
        { "a name typed", kName, kNothing, true },
        { "a name typed, then Return", kName, kReturn, false },
        { "a name typed, then shown again by the program", kName, kProgramSetsIt, false },
        { "a count typed into a spin box", kCount, kNothing, true },
        { "a count typed, then Return", kCount, kReturn, false },
        { "notes typed", kNotes, kNothing, true },
        { "a field made after the window was shown", kLater, kNothing, true },
        { "a search", kSearch, kNothing, false },
        { "nothing typed", kNone, kNothing, false },
    };
    // Not a mere lookup: asking for kLater creates the field. It is called once per case, after
    // the window is shown.
    const auto fieldOf = [](CUnboundFieldsWindow& w, EField field) -> QWidget* {
        switch (field) {
        case kName:
            return w.name;
        case kCount:
            return w.count;
        case kNotes:
            return w.notes;
        case kLater:
            return w.AddLaterField();
        case kSearch:
            return w.search;
        case kNone:
            break;
        }
        return nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedAlertService alerts;
        CUnboundFieldsWindow window;
        ShowActive(window.window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
        window.BindToConnection();
        if (QWidget* field = fieldOf(window, c.field)) {
            // 42 is valid for each of these fields, the spin box included, so the outcome depends
            // on whether the text was committed and not on whether it was refused.
            TypeInto(field, QStringLiteral("42"));
            // Return ends the editing and runs the field's commit handler. The cast in the other
            // branch holds because the one row that uses it has a line edit as its field.
            if (c.then == kReturn)
                QTest::keyClick(field, Qt::Key_Return);
            else if (c.then == kProgramSetsIt)
                static_cast<QLineEdit*>(field)->setText(QStringLiteral("Shed"));
        }
        AdvanceConnectionEpoch(EConnectionEpochCause::kDatabaseSwitched);
        EXPECT_TRUE(window.IsReleased());
        QCoreApplication::processEvents();
        if (c.named) {
            ASSERT_EQ(alerts.Alerts().size(), 1u);
            EXPECT_EQ(alerts.Alerts()[0].information, "These changes were not saved: \u201cEdit Shed\u201d.");
        } else {
            // Compared as a list of messages, so that a failure prints the text of the alert that
            // should not have come.
            EXPECT_EQ(alerts.Messages(), std::vector<std::string>());
        }
    }
}

// A window without OK whose fields commit themselves: the close box commits
// the field being typed as leaving it would, and closes; a field that
// refuses its text is asked about, and Save commits and closes, or tells the
// field that still refuses it.
TEST(LeavingAnEditor, TheCloseBoxOfAWindowWithoutOkCommitsTheFieldBeingTypedAndSaveDoesTheSame)
{
    {
        CScriptedAlertService alerts;
        CUnboundFieldsWindow window;
        ShowActive(window.window());
        TypeInto(window.name, QStringLiteral("Shed Pump"));
        // Nothing is asked because the text can be committed: the close box ends the editing, the
        // field's handler records "Shed Pump" and the window goes.
        window.window()->close();
        EXPECT_TRUE(alerts.Alerts().empty());
        EXPECT_EQ(window.committed, std::vector<QString> { QStringLiteral("Shed Pump") });
        EXPECT_FALSE(window.window()->isVisible());
    }
    CScriptedAlertService alerts;
    CUnboundFieldsWindow window;
    ShowActive(window.window());
    // Below the validator's 10 to 99, so it cannot be committed on the way out and the close box
    // has to ask.
    TypeInto(window.code, QStringLiteral("5"));
    alerts.ScriptAnswers({ 0 }); // Save
    window.window()->close();
    // The first is the question, answered with Save. The second is the sheet that tells of the
    // field, because Save tried the same commit and the 5 was refused again.
    ASSERT_EQ(alerts.Alerts().size(), 2u);
    EXPECT_EQ(alerts.Alerts()[0].buttons, (std::vector<std::string> { "Save", "Cancel", "Don't Save" }));
    EXPECT_EQ(alerts.Alerts()[1].message, "\u201cCode\u201d holds a value that cannot be used.");
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_TRUE(window.committed.empty());
    // The sheet is answered before the editing goes on, as the user would have to do.
    alerts.AnswerSheet(0);
    // Puts the cursor behind the 5 without selecting it, so the 7 makes 57, which the validator
    // accepts.
    window.code->end(false);
    QTest::keyClicks(window.code, QStringLiteral("7"));
    // Scripted in case a question comes up. The count of alerts staying at 2 shows that none did.
    alerts.ScriptAnswers({ 0 });
    window.window()->close();
    EXPECT_EQ(alerts.Alerts().size(), 2u) << "committed as leaving it would: nothing to ask";
    EXPECT_EQ(window.committed, std::vector<QString> { QStringLiteral("57") });
    EXPECT_FALSE(window.window()->isVisible());
}

// Quit's question is about the windows that hold edits: when the connection
// moves on while it is up and closes them, it ends (as Cancel) and is asked
// again only about edits that remain, in a window that outlives connections.
TEST(LeavingAnEditor, QuitsQuestionEndsWithTheWindowsItAsksAboutAndIsAskedAgainAboutTheEditsLeft)
{
    class COutlivingEditor : public CSampleEditor
    {
    public:
        COutlivingEditor()
            : CSampleEditor(QStringLiteral("Server Settings"))
        {
            // Set in the constructor, so the window already survives the epoch that arrives during
            // the first question.
            SetOutlivesConnections();
        }
    };
    for (const bool editsLeft : { false, true }) {
        SCOPED_TRACE(editsLeft ? "edits left in a window that outlives the connection" : "no edits left");
        CScriptedAlertService alerts;
        CSampleEditor bound(QStringLiteral("Edit Porch Light"));
        COutlivingEditor outliving;
        RegisterUnnamedWindowController(&bound);
        RegisterUnnamedWindowController(&outliving);
        bound.SetValueForKey("name", QStringLiteral("Porch Lamp"));
        if (editsLeft)
            outliving.SetValueForKey("name", QStringLiteral("Porch Lamp"));
        alerts.duringAlert = [&](const CScriptedAlertService::SRecord&) {
            // The handler runs for each alert, the second question included. The check lets the
            // connection move on once and not again under that second question.
            if (!bound.IsReleased())
                AdvanceConnectionEpoch(EConnectionEpochCause::kDatabaseSwitched);
        };
        // Quit, answered once the edits it asked about had gone; then Quit again.
        alerts.ScriptAnswers({ 1, 1 });
        // Both scripted answers are Quit. With no edits left the first one comes too late, as the
        // question has already ended as Cancel, and the result is false. With edits left the
        // second question takes the second Quit and the result is true.
        EXPECT_EQ(ConfirmQuitWithUnsavedEdits(), editsLeft);
        EXPECT_TRUE(bound.IsReleased());
        std::size_t asked = 0;
        // Other alerts may be in the list too, so Quit's question is counted by its text.
        for (const auto& alert : alerts.Alerts())
            asked += alert.message == "Some windows hold changes that were not saved.";
        EXPECT_EQ(asked, editsLeft ? 2u : 1u);
        alerts.duringAlert = nullptr;
        // Only the outliving editor is taken out by hand: the other was released when the
        // connection moved on.
        UnregisterWindowController(&outliving);
    }
}

// Quit commits two fields being typed, each by its window's handler. The
// first one's change is refused in a box, and the connection moves on while
// it is up: the window, released at once or closing later, commits nothing
// more, so the second field's handler never writes into the new connection.
TEST(LeavingAnEditor, AWindowWhoseConnectionMovesOnDuringItsCommitCommitsNoLaterField)
{
    class CTwoFieldsEditor : public CWindowController, public ICancelHit
    {
    public:
        explicit CTwoFieldsEditor(bool releasedAtOnce)
            : mReleasedAtOnce(releasedAtOnce)
        {
            QDialog* window = CreateDialogWindow(QStringLiteral("TwoFields"));
            window->setWindowTitle(QStringLiteral("Edit Shed"));
            auto* form = new QFormLayout(window);
            first = new QLineEdit(window);
            second = new QLineEdit(window);
            form->addRow(QStringLiteral("Caption:"), first);
            form->addRow(QStringLiteral("Address:"), second);
            // Recorded before the alert, so "Pump" counts as committed even though the connection
            // changes while the box is up.
            QObject::connect(first, &QLineEdit::editingFinished, this, [this] {
                committed.push_back(first->text());
                RunAlert(CCString("The server could not do what you asked."), CCString());
            });
            QObject::connect(
                second, &QLineEdit::editingFinished, this, [this] { committed.push_back(second->text()); });
            BindToConnection();
        }
        void cancelHit() override { releaseAll(); }

        QLineEdit* first;
        QLineEdit* second;
        std::vector<QString> committed;

    protected:
        // Else it closes once a sheet of its own has ended.
        void ConnectionEnded() override
        {
            // In the other round this does nothing and the window stays open and unreleased. The
            // base must then stop the commit because the connection is no longer current, not
            // because the controller was released.
            if (mReleasedAtOnce)
                releaseAll();
        }

    private:
        bool mReleasedAtOnce;
    };
    for (const bool releasedAtOnce : { true, false }) {
        SCOPED_TRACE(releasedAtOnce ? "released at once" : "closing later");
        CScriptedAlertService alerts;
        CTwoFieldsEditor editor(releasedAtOnce);
        RegisterUnnamedWindowController(&editor);
        ShowActive(editor.window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.window()));
        // The second field typed into while the first keeps the focus.
        TypeInto(editor.first, QStringLiteral("Pump"));
        // Sent straight to the second field without moving the focus. Moving it would end the
        // editing of the first field and raise its alert before Quit had begun.
        QTest::keyClicks(editor.second, QStringLiteral("C3"));
        ASSERT_TRUE(editor.HoldsUncommittedText());
        alerts.duringAlert = [&](const CScriptedAlertService::SRecord& record) {
            // Checked by its text, since Quit may raise alerts of its own and the connection must
            // move on during the refusal and nowhere else.
            if (record.message == "The server could not do what you asked.")
                AdvanceConnectionEpoch(EConnectionEpochCause::kDatabaseSwitched);
        };
        // The answer does not matter here. The call is made for the commits it causes, which are
        // checked below.
        ConfirmQuitWithUnsavedEdits();
        alerts.duringAlert = nullptr;
        // "C3" must be missing: the second field was typed for the old connection, and its handler
        // would have written it into the new one.
        EXPECT_EQ(editor.committed, std::vector<QString> { QStringLiteral("Pump") });
        EXPECT_EQ(editor.IsReleased(), releasedAtOnce);
        // Needed for the round in which the window did not release itself, so that both rounds end
        // in the same state.
        editor.releaseAll();
        // The message naming what the connection took.
        QCoreApplication::processEvents();
    }
}

TEST(LeavingAnEditor, APastedNameLongerThanTheFieldTakesIsToldNotCutSilently)
{
    CScriptedAlertService alerts;
    CSampleController c;
    c.host->setFocus();
    // A QLineEdit takes 32767 characters by default, so 7233 of these 40000 are cut off.
    QApplication::clipboard()->setText(QString(40000, QLatin1Char('n')));
    c.host->paste();
    EXPECT_EQ(c.host->text().size(), 32767);
    // The key holds the shortened text as well, so field and key agree and the alert is the one
    // sign that something was lost.
    EXPECT_EQ(c.ValueForKey("hostName").toString().size(), 32767);
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "\u201cHost\u201d holds at most 32,767 characters.");
    EXPECT_EQ(alerts.Alerts()[0].information, "The text beyond them was left out.");

    // A name that fits says nothing.
    QApplication::clipboard()->setText(QStringLiteral("hall"));
    // Makes the short name replace the full field. Pasted behind 32767 characters it would not
    // fit, and the text would be cut again.
    c.host->selectAll();
    c.host->paste();
    EXPECT_EQ(c.ValueForKey("hostName").toString(), QStringLiteral("hall"));
    EXPECT_EQ(alerts.Alerts().size(), 1u);
}

} // namespace
