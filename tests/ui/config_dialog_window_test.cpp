// The configuration dialog's window over its controller: plain-text plugin
// texts, masked secure fields, the field area following the model's layout,
// accessible names, the OK button reaching the controller, and Escape and the
// message line while a request is busy.

#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/AlertService.h"
#include "ui/plugins/ConfigDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <map>

#include <gtest/gtest.h>

namespace {

// The pointer exists only for its initializer, which registers the environment during static
// initialization, before the tests run. GoogleTest takes ownership, so nothing here may delete it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

const CKvxFixedMetrics kMetrics;

class Callbacks : public IKvxCallbackObject
{
public:
    TConfigXmlDoc getXmlDocForType(
        const std::optional<CCString>&, const std::optional<std::uint64_t>&, const CCString&) override
    {
        // Parses the current text afresh on each call and ignores which type or plugin is asked
        // for, so a test has to fill in the document before the controller asks.
        return ParseConfigXml(CCString(document));
    }
    void validateAndSave(CKvxRequest request, TKvxDeliver deliver) override
    {
        // Records the save and leaves it unanswered, so the request stays pending until a test
        // calls the stored deliver function itself. A button press adds to requests but not to
        // delivers, so the two indexes match only while no button has been handled.
        requests.push_back(request);
        delivers.push_back(deliver);
    }
    void handleButton(CKvxRequest request, TKvxDeliver) override { requests.push_back(request); }
    void handleRefreshCallback(CKvxRequest, TKvxDeliver) override { }
    std::vector<KVXListItem> getDynamicList(const CKvxDynamicListRequest&) override { return {}; }
    void getDynamicListsInBackground(std::vector<CKvxDynamicListRequest>, TKvxListsDeliver) override { }

    std::string document;
    std::vector<CKvxRequest> requests;
    std::vector<TKvxDeliver> delivers;
};

// Timers that fire only when told (the last one made of an interval).
class IdleTimers : public IKvxTimers
{
public:
    std::unique_ptr<IRunLoopTimer> CreateTimer(std::uint64_t ms, bool, std::function<void()> fire) override
    {
        // Timers are keyed by interval, so a second one of the same length replaces the first. The
        // callback is held here and not in the returned object, so destroying that object does not
        // remove it.
        made[ms] = std::move(fire);
        return std::make_unique<IRunLoopTimer>();
    }
    // An interval for which no timer was made throws std::out_of_range, which fails the test.
    void Fire(std::uint64_t ms) { made.at(ms)(); }
    std::map<std::uint64_t, std::function<void()>> made;
};

class ConfigDialogWindowTest : public ::testing::Test
{
protected:
    std::unique_ptr<KVXDialogController> Make(const std::string& fields)
    {
        callbacks.document = "<ConfigUI>" + fields + "</ConfigUI>";
        return std::make_unique<KVXDialogController>(std::nullopt, std::nullopt, plugin, &callbacks,
            CCString("validatePrefsConfigUi"), 5, kMetrics, timers);
    }

    std::shared_ptr<OrvanePlugin> plugin = std::make_shared<OrvanePlugin>(CCString("com.example.weather"));
    // The controller is given a pointer to this member. Tests hold the controller in a local
    // variable, so it is gone before the fixture's members are destroyed.
    Callbacks callbacks;
    IdleTimers timers;
};

TEST_F(ConfigDialogWindowTest, PluginTextsArePlainAndSecureFieldsMasked)
{
    // The entities are decoded by the XML parser, so the dialog receives real tags: the label text
    // becomes <i>Password</i> and must appear with its brackets.
    auto dialog
        = Make("<Field id=\"pw\" type=\"textfield\" secure=\"TRUE\" tooltip=\"&lt;b&gt;x&lt;/b&gt;\">"
               "<Label>&lt;i&gt;Password&lt;/i&gt;</Label></Field>"
               "<Field id=\"note\" type=\"label\"><Label>&lt;a href='x'&gt;link&lt;/a&gt;</Label></Field>");
    CConfigDialogQt window(*dialog);
    auto* edit = window.fieldArea()->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->accessibleName(), QStringLiteral("<i>Password</i>"));
    // A tooltip has no text format setting and Qt renders whatever looks like rich text, so plugin
    // markup has to be escaped there.
    EXPECT_FALSE(edit->toolTip().contains(QStringLiteral("<b>")));
    // The default format of a QLabel is AutoText, which would render such markup.
    for (QLabel* label : window.dialog()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    dialog->field(CCString("pw"))->setErrorString(CCString("<b>too short</b>"));
    // Guards against the loop passing without having met the password label at all.
    bool found = false;
    for (QLabel* label : window.fieldArea()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("<i>Password</i>")) {
            found = true;
            EXPECT_TRUE(label->toolTip().contains(QStringLiteral("&lt;b&gt;too short")));
        }
    EXPECT_TRUE(found);
}

TEST_F(ConfigDialogWindowTest, FieldAreaFollowsTheModelAndOkReachesTheController)
{
    auto dialog = Make(
        "<Field id=\"name\" type=\"textfield\"><Label>Name:</Label></Field>"
        "<Field id=\"more\" type=\"checkbox\"><Label>More</Label></Field>"
        "<Field id=\"extra\" type=\"textfield\" visibleBindingId=\"more\" visibleBindingValue=\"true\"/>");
    CConfigDialogQt window(*dialog);
    EXPECT_EQ(window.fieldArea()->height(), dialog->fieldSet().area.height());
    const int collapsed = window.fieldArea()->height();
    // The third field is bound to this checkbox. Changing the model alone has to make the area
    // taller, with no call to the window in between.
    dialog->field(CCString("more"))->userSetChecked(true);
    EXPECT_GT(window.fieldArea()->height(), collapsed);
    for (QWidget* widget : window.fieldArea()->findChildren<QWidget*>()) {
        if (widget->focusPolicy() != Qt::NoFocus && widget->isWidgetType()
            && (qobject_cast<QLineEdit*>(widget) || qobject_cast<QCheckBox*>(widget))) {
            // The third field has no Label element, yet its edit needs a name too.
            EXPECT_FALSE(widget->accessibleName().isEmpty());
        }
    }

    window.fitAndShow();
    auto* edit = window.fieldArea()->findChild<QLineEdit*>();
    // setText emits no editingFinished and the test presses no Enter, so the value check at the
    // end shows that the text still reaches the model by way of OK.
    edit->setText(QStringLiteral("Porch"));
    QTest::mouseClick(window.okButton(), Qt::LeftButton);
    ASSERT_EQ(callbacks.requests.size(), 1u);
    EXPECT_EQ(
        callbacks.requests[0].fieldReps.count(CCString("name")), 0u); // not running: no representations yet
    EXPECT_EQ(dialog->field(CCString("name"))->valueString(), CCString("Porch")); // the edit was committed
}

TEST_F(ConfigDialogWindowTest, EscapeCancelsOnlyWhileTheCancelButtonIsEnabled)
{
    CScriptedAlertService alerts;
    auto dialog = Make("<Field id=\"name\" type=\"textfield\"><Label>Name:</Label></Field>");
    CConfigDialogQt window(*dialog);
    bool runningAfterBusyEscape = false;
    // Stands in for the modal run, so it must be installed before the dialog is run below.
    alerts.dialogHandler = [&](QDialog& shown) {
        shown.show();
        dialog->save(); // the plugin takes its time
        timers.Fire(1500);
        EXPECT_FALSE(window.cancelButton()->isEnabled());
        // Neither Escape nor closing the window may end the run while the save is pending. The
        // state is noted here and checked after the run.
        QTest::keyClick(&shown, Qt::Key_Escape);
        shown.close();
        runningAfterBusyEscape = dialog->running();

        // A validation result of 0 refuses the save: the dialog stays open, Cancel is enabled
        // again and an error message is there to be shown.
        CKvxResult refused;
        refused.validationResult = 0;
        callbacks.delivers.at(0)(refused);
        EXPECT_TRUE(window.cancelButton()->isEnabled());
        // The message sits in the window, clear of the fields and the buttons,
        // also when it takes several lines.
        dialog->setErrorMessage(dialog->errorMessage() + CCString(" ") + dialog->errorMessage()
            + CCString(" ") + dialog->errorMessage());
        // Lets the event loop carry out pending layout work, as the geometry read below would
        // otherwise be stale.
        QTest::qWait(10);
        const QRect message = window.messageLine()->geometry();
        EXPECT_FALSE(window.messageLine()->text().isEmpty());
        EXPECT_TRUE(window.dialog()->rect().contains(message));
        EXPECT_FALSE(message.intersects(window.okButton()->geometry()));
        // geometry() is relative to a widget's parent, so the comparison takes the field area's
        // grandparent and not the area itself.
        EXPECT_FALSE(message.intersects(window.fieldArea()->parentWidget()->parentWidget()->geometry()));
        EXPECT_GE(message.height(), window.messageLine()->heightForWidth(message.width()));
        EXPECT_GE(window.dialog()->height(),
            window.dialog()->layout()->totalHeightForWidth(window.dialog()->width()));
        QTest::keyClick(&shown, Qt::Key_Escape);
        return shown.result();
    };
    dialog->setView(&window);
    // The second Escape, sent once Cancel is enabled again, ends the run as cancelled, hence
    // false.
    EXPECT_FALSE(dialog->runModalDialogWithFields(std::nullopt));
    EXPECT_TRUE(runningAfterBusyEscape);
}

TEST(ConfigDialogLayoutTest, LoneTextFieldGivesAreaOfThirtyPoints)
{
    const TConfigXmlDoc doc
        = ParseConfigXml(CCString("<ConfigUI><Field id=\"t\" type=\"textfield\"/></ConfigUI>"));
    auto set = BuildConfigFields(*doc, kMetrics);
    CKvxFieldAreaWidget area(set->area, set->fields, nullptr);
    EXPECT_EQ(area.height(), 30);
}

} // namespace
