// The window-controller base: widgets bound to its keys both ways, formatters,
// dependent keys, modal runs and sheets answered by the scripted alert
// service, and the end of a controller.

#include "client/ConnectionEpoch.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/Transformers.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// A dialog with one control of each bound kind.
class CSampleController : public CWindowController, public ICancelHit
{
public:
    CSampleController()
    {
        RegisterNumberTransformers();
        QDialog* window = CreateDialogWindow(QStringLiteral("SampleDialog"));
        auto* form = new QFormLayout(window);
        host = new QLineEdit(window);
        port = new QLineEdit(window);
        portFormatter = new NumFormatter(window);
        portFormatter->setForceIntegersOnly();
        portFormatter->setForcePositiveOnly();
        portFormatter->setMinimum(1);
        portFormatter->setMaximum(65535);
        override = new QCheckBox(QStringLiteral("Use another port"), window);
        mode = new QComboBox(window);
        AddPopUpItem(mode, QStringLiteral("Off"), 10);
        AddPopUpItem(mode, QStringLiteral("Web"), 20);
        AddPopUpItem(mode, QStringLiteral("Both"), 30);
        relay = new QComboBox(window);
        AddPopUpItem(relay, QStringLiteral("Relay A"), 0, QStringLiteral("relay-a"));
        AddPopUpItem(relay, QStringLiteral("Relay B"), 0, QStringLiteral("relay-b"));
        radios = new QButtonGroup(window);
        for (int id = 0; id < 3; ++id) {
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
        DefineKey("messageColor", [this] { return mUrgent ? QColor(Qt::red) : QColor(Qt::black); });

        Bindings().BindText(host, Key("hostName"));
        Bindings().BindText(port, Key("port"), portFormatter);
        Bindings().BindEnabled(port, Key("overrideEnabled"));
        Bindings().BindCheck(override, Key("overrideEnabled"));
        Bindings().BindHidden(hint, Key("overrideEnabled"));
        Bindings().BindComboTag(mode, Key("mode"));
        Bindings().BindComboObject(relay, Key("relay"));
        Bindings().BindRadioGroup(radios, Key("choice"));
        Bindings().BindText(message, Key("message"));
        Bindings().BindTextColor(message, Key("messageColor"));
        Bindings().BindEnabled(ok, Key("mode"), "NotEqualTo30");
        QObject::connect(ok, &QPushButton::clicked, this, [this] { okHit(); });
    }

    void okHit()
    {
        if (commitEditing())
            stopModal();
    }
    void cancelHit() override
    {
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
    const KeyDependencies& DependentKeys() const override
    {
        static const KeyDependencies kDependencies { { "urgent", { "messageColor" } } };
        return kDependencies;
    }

private:
    QString mHostName;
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
    EXPECT_EQ(c.port->text(), "8176");
    EXPECT_EQ(c.mode->currentText(), "Off");
    EXPECT_EQ(c.relay->currentText(), "Relay A");
    EXPECT_FALSE(c.port->isEnabled());

    c.SetValueForKey("hostName", QStringLiteral("house.local"));
    c.SetValueForKey("overrideEnabled", true);
    c.SetValueForKey("mode", 30);
    c.SetValueForKey("relay", QStringLiteral("relay-b"));
    c.SetValueForKey("choice", 2);
    c.SetValueForKey("message", QStringLiteral("<b>Busy</b> & more"));

    EXPECT_EQ(c.host->text(), "house.local");
    EXPECT_TRUE(c.override->isChecked());
    EXPECT_TRUE(c.port->isEnabled());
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
    EXPECT_TRUE(c.ok->isEnabled());
}

TEST(WindowController, UserEditsReachTheKeysAndProgrammaticChangesDoNot)
{
    CSampleController c;
    c.SetValueForKey("overrideEnabled", true);

    QTest::keyClicks(c.host, QStringLiteral("hub"));
    EXPECT_EQ(c.ValueForKey("hostName").toString(), "hub");

    c.port->selectAll();
    QTest::keyClicks(c.port, QStringLiteral("8177"));
    EXPECT_EQ(c.ValueForKey("port").toLongLong(), 8177);
    EXPECT_EQ(c.port->text(), "8177");

    // Keystrokes the formatter refuses leave field and key unchanged.
    for (const auto& [keys, error] : std::vector<std::pair<QString, QString>> {
             { QStringLiteral("-"), QStringLiteral("Only positive numbers allowed.") },
             { QStringLiteral("."), QStringLiteral("Only integer numbers allowed.") } }) {
        QTest::keyClicks(c.port, keys);
        EXPECT_EQ(c.port->text(), "8177");
        EXPECT_EQ(c.portFormatter->errorDescription(), error);
    }
    EXPECT_EQ(c.ValueForKey("port").toLongLong(), 8177);

    c.override->click();
    EXPECT_FALSE(c.ValueForKey("overrideEnabled").toBool());
    EXPECT_FALSE(c.port->isEnabled());

    c.mode->setFocus();
    QTest::keyClick(c.mode, Qt::Key_Down);
    EXPECT_EQ(c.ValueForKey("mode").toLongLong(), 20);
    QTest::keyClick(c.relay, Qt::Key_Down);
    EXPECT_EQ(c.ValueForKey("relay").toString(), "relay-b");
    c.radios->button(1)->click();
    EXPECT_EQ(c.ValueForKey("choice").toInt(), 1);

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
    CObservation watch = c.Observe("message", [&](const std::string&) { ++messageChanges; });
    c.SetValueForKey("urgent", true);
    EXPECT_EQ(c.message->palette().color(QPalette::WindowText), QColor(Qt::red));
    c.SetValueForKey("urgent", false);
    EXPECT_EQ(c.message->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(messageChanges, 0);
}

TEST(WindowController, ModalRunEndsStoppedOnlyWhenEverythingCommits)
{
    CScriptedAlertService alerts;
    CSampleController c;
    c.SetValueForKey("overrideEnabled", true);

    // OK with a port out of range: refused, the run goes on; then a good one.
    alerts.dialogHandler = [&](QDialog& dialog) {
        EXPECT_EQ(CWindowController::ControllerOf<CSampleController>(&dialog), &c);
        c.port->setText(QStringLiteral("70000"));
        c.ok->click();
        EXPECT_FALSE(c.portFormatter->errorDescription().isEmpty());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        c.port->setText(QStringLiteral("9000"));
        c.ok->click();
        return dialog.result();
    };
    EXPECT_TRUE(c.runModal());
    EXPECT_EQ(c.ValueForKey("port").toLongLong(), 9000);

    // Escape is the dialog's Cancel.
    alerts.dialogHandler = [&](QDialog& dialog) {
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
    std::vector<bool> answers;
    {
        CSampleController c;
        c.beginSheet(&parent, [&](bool stopped) { answers.push_back(stopped); });
        ASSERT_EQ(alerts.PendingSheetCount(), 1u);
        EXPECT_EQ(alerts.PendingSheetDialog(), c.dialog());
        c.okHit();
        EXPECT_EQ(alerts.PendingSheetCount(), 0u);
        c.okHit();
        EXPECT_EQ(answers, std::vector<bool> { true });

        c.beginSheet(&parent, [&](bool stopped) { answers.push_back(stopped); });
        c.releaseAll();
    }
    EXPECT_EQ(answers, std::vector<bool> { true });
}

TEST(WindowController, ReleasedSelfOwnedControllerLeavesTheRegistryAndGoes)
{
    QPointer<CSampleController> c = new CSampleController;
    c->SetSelfOwned();
    RegisterWindowController("SampleDialog", kMainWindowKey, c);
    ASSERT_EQ(FindAndShowWindow("SampleDialog", kMainWindowKey), c.data());
    EXPECT_TRUE(c->window()->isVisible());
    QPointer<QWidget> window = c->window();

    c->releaseAll();
    EXPECT_EQ(FindAndShowWindow("SampleDialog", kMainWindowKey), nullptr);
    EXPECT_FALSE(window->isVisible());
    FlushReleasedControllers();
    EXPECT_TRUE(c.isNull());
    EXPECT_TRUE(window.isNull());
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
        void windowShouldClose() override { ++closes; }
        int closes = 0;
    };
    const auto press = [](QWidget* window, int key, Qt::KeyboardModifiers modifiers) {
        window->show();
        QApplication::setActiveWindow(window);
        QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
    };
    struct Case
    {
        const char* name;
        bool dialog;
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
    EXPECT_EQ(kit_test::InaccessibleControls(c.window()), std::vector<std::string> {});
    c.port->setAccessibleName(QString());
    QLabel* label
        = qobject_cast<QLabel*>(static_cast<QFormLayout*>(c.window()->layout())->labelForField(c.port));
    label->setBuddy(nullptr);
    c.ok->setFocusPolicy(Qt::NoFocus);
    c.ok->setObjectName(QStringLiteral("ok"));
    c.port->setObjectName(QStringLiteral("port"));
    EXPECT_EQ(kit_test::InaccessibleControls(c.window()),
        (std::vector<std::string> { "port: no accessible name", "ok: not reachable by keyboard" }));
}

TEST(WindowController, BoundWindowClosesWithoutWritingWhenItsConnectionGoes)
{
    CSampleController bound;
    CSampleController unbound;
    bound.BindToConnection();
    bound.showWindow();
    unbound.showWindow();
    EXPECT_TRUE(bound.IsBoundConnectionCurrent());
    bound.host->setText(QStringLiteral("edited"));

    AdvanceConnectionEpoch();
    EXPECT_TRUE(bound.IsReleased());
    EXPECT_FALSE(bound.window()->isVisible());
    EXPECT_EQ(bound.cancels, 0); // closed, not cancelled or committed
    EXPECT_FALSE(unbound.IsReleased());
    // A window bound after the change belongs to the new connection.
    unbound.BindToConnection();
    EXPECT_TRUE(unbound.IsBoundConnectionCurrent());
}

} // namespace
