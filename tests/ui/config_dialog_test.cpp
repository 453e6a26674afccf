// The configuration dialog's controller without a window: the documents of
// each dialog kind, the request cycle with its waiting, busy and refresh
// timers (stepped by hand), results for closed dialogs, the background refill
// of dynamic lists, and the request handler's payloads and failures.

#include "foundation/CCError.h"
#include "foundation/NamedException.h"
#include "ui/plugins/ConfigDialogController.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

const CKvxFixedMetrics kMetrics;

// A timer that never runs by itself. It counts as armed for as long as the object lives, because
// construction enters it in the shared list and destruction takes it out. A test can therefore
// check that the controller dropped a timer by looking for it in the list.
class FakeTimer : public IRunLoopTimer
{
public:
    FakeTimer(std::uint64_t ms, bool repeats, std::function<void()> fire, std::vector<FakeTimer*>& live)
        : intervalMs(ms)
        , repeats(repeats)
        , fire(std::move(fire))
        , mLive(live)
    {
        mLive.push_back(this);
    }
    // The erase relies on the pointer still being in the list, which the constructor ensures. The
    // list must outlive the timer, so the dialogs are locals of a test while the list belongs to
    // the fixture.
    ~FakeTimer() override { mLive.erase(std::find(mLive.begin(), mLive.end(), this)); }
    std::uint64_t intervalMs;
    bool repeats;
    std::function<void()> fire;

private:
    std::vector<FakeTimer*>& mLive;
};

class FakeTimers : public IKvxTimers
{
public:
    // The caller owns the timer it gets back; the list keeps plain pointers to timers that are
    // still alive.
    std::unique_ptr<IRunLoopTimer> CreateTimer(
        std::uint64_t ms, bool repeats, std::function<void()> fire) override
    {
        return std::make_unique<FakeTimer>(ms, repeats, std::move(fire), live);
    }
    // The interval serves as the timer's identity: 1500 finds the busy delay and 1000 the refresh
    // timer. If two share an interval, the one created first is returned.
    FakeTimer* With(std::uint64_t ms)
    {
        for (FakeTimer* timer : live)
            if (timer->intervalMs == ms)
                return timer;
        return nullptr;
    }
    // Fires the timer of that interval; false when none is armed.
    bool Fire(std::uint64_t ms)
    {
        // Firing does not take the timer out of the list, whatever its repeat flag says. It leaves
        // when its owner destroys it, so a null lookup after an answer proves that the controller
        // let go of it.
        FakeTimer* timer = With(ms);
        if (!timer)
            return false;
        auto fire = timer->fire; // the callback may destroy the timer
        fire();
        return true;
    }
    std::vector<FakeTimer*> live;
};

// Plays the plugin side. Documents and lists asked for synchronously are answered at once from the
// maps, while requests that expect a later answer are stored with their deliver function. The test
// then decides when, in what order and how often each answer arrives.
class FakeCallbacks : public IKvxCallbackObject
{
public:
    TConfigXmlDoc getXmlDocForType(const std::optional<CCString>& typeId, const std::optional<std::uint64_t>&,
        const CCString& method) override
    {
        // The entry is the method name, followed by a space and the type id when there is one, as
        // in "getActionConfigUiXml water". Tests compare the whole log to check the order of
        // fetches.
        fetched.push_back(method.GetStdString() + (typeId ? " " + typeId->GetStdString() : ""));
        // A method without an entry yields a null document, which is how a test stages a plugin
        // that has nothing to offer.
        auto it = documents.find(method.GetStdString());
        return it == documents.end() ? nullptr : ParseConfigXml(CCString(it->second));
    }
    // The three kinds of request go into one log, so their order relative to each other can be
    // checked. The request's own type tells them apart.
    void validateAndSave(CKvxRequest request, TKvxDeliver deliver) override { _Take(request, deliver); }
    void handleButton(CKvxRequest request, TKvxDeliver deliver) override { _Take(request, deliver); }
    void handleRefreshCallback(CKvxRequest request, TKvxDeliver deliver) override { _Take(request, deliver); }
    std::vector<KVXListItem> getDynamicList(const CKvxDynamicListRequest& request) override
    {
        // Counts the blocking list calls, so a test can show that none happens after the dialog
        // has started. The lookup below yields an empty list for a field that has no items set.
        ++syncLists;
        return items[request.fieldId.GetStdString()];
    }
    void getDynamicListsInBackground(
        std::vector<CKvxDynamicListRequest> requests, TKvxListsDeliver deliver) override
    {
        // Keeps how many lists were asked for together. The deliver function is held until the
        // test calls it, which leaves the reload in flight meanwhile.
        backgroundRequests.push_back(requests.size());
        pendingLists.push_back(deliver);
    }
    std::vector<SimpleMenuItemRep> getDeviceListForFilter(const CCString& filter) override
    {
        // Shares the log with the documents, so a test can see where the device lookup falls
        // between two document fetches.
        fetched.push_back("devices " + filter.GetStdString());
        return devices;
    }

    // Both lists grow together, so delivers[i] is the answer to requests[i]. The copies stay
    // usable after the dialog has closed or been destroyed.
    void _Take(const CKvxRequest& request, const TKvxDeliver& deliver)
    {
        requests.push_back(request);
        delivers.push_back(deliver);
    }

    std::map<std::string, std::string> documents;
    std::map<std::string, std::vector<KVXListItem>> items;
    std::vector<std::string> fetched;
    std::vector<CKvxRequest> requests;
    std::vector<TKvxDeliver> delivers;
    std::vector<std::size_t> backgroundRequests;
    std::vector<TKvxListsDeliver> pendingLists;
    std::vector<SimpleMenuItemRep> devices;
    int syncLists = 0;
};

// Runs the dialog's "modal run" as a script.
class ScriptedView : public IKvxDialogView
{
public:
    void runModal() override
    {
        // The run lasts as long as the script, not as long as the flag. A script that wants the
        // dialog closed has to bring that about through an accepted save or a cancel.
        running = true;
        if (script)
            script();
    }
    // Drops the flag without interrupting the script, whose remaining lines still run. Checking
    // the flag halfway through a script therefore tells whether the controller has asked to close.
    void endModal() override { running = false; }
    void commitEditing() override
    {
        // Lets a test act as a text field with an unfinished edit, which delivers its value at the
        // moment the controller asks for editing to be committed.
        if (onCommit)
            onCommit();
    }
    void showAlertSheet(const CCString& text) override { alerts.push_back(text.GetStdString()); }

    bool running = false;
    std::function<void()> script;
    std::function<void()> onCommit;
    std::vector<std::string> alerts;
};

// In these tests a validation value of 1 accepts, 0 refuses and -1 marks a request that failed. An
// empty value is for answers that carry no verdict, such as those to field callbacks and
// refreshes.
CKvxResult Answer(int type, std::optional<int> validation, TKvxFieldReps reps = {},
    std::optional<CCString> alert = std::nullopt)
{
    CKvxResult result;
    result.requestType = type;
    result.validationResult = validation;
    result.fieldReps = std::move(reps);
    result.showAlertText = alert;
    return result;
}

// The type comes before the error among the parameters but after it in the structure, so the
// braces below reorder the two. Most callers need neither and take the defaults.
KVXFieldRepresentation Rep(const char* id, const char* value, int type = 1, const char* error = "")
{
    return KVXFieldRepresentation { CCString(id), CCString(value), CCString(error), type };
}

// The dialogs hold on to the callbacks, timers and view of this fixture. Each test keeps its
// dialog in a local variable, so the dialog is gone before these members are destroyed.
class ConfigDialogTest : public ::testing::Test
{
protected:
    std::unique_ptr<KVXDialogController> Make(const std::string& configUi, int kind = 5)
    {
        // The document has to be in place before the constructor runs, since the constructor
        // already fetches it and throws when it is missing. The name used here is the one that the
        // default kind, 5, asks for.
        callbacks.documents["getPrefsConfigUiXml"] = configUi;
        auto dialog = std::make_unique<KVXDialogController>(std::nullopt, std::nullopt, plugin, &callbacks,
            CCString("validatePrefsConfigUi"), kind, kMetrics, timers);
        dialog->setView(&view);
        return dialog;
    }

    std::shared_ptr<OrvanePlugin> plugin = std::make_shared<OrvanePlugin>(CCString("com.example.weather"));
    FakeCallbacks callbacks;
    FakeTimers timers;
    ScriptedView view;
};

// One visible and one hidden field, so a test can tell whether values are gathered from the
// document's fields or just from those on display.
const char kTwoFields[] = "<ConfigUI><Field id=\"name\" type=\"textfield\"><Label>Name:</Label></Field>"
                          "<Field id=\"secret\" type=\"textfield\" hidden=\"true\"/></ConfigUI>";

// The script runs inside runModalDialogWithFields, so the answer arrives while the dialog is open
// and decides what that call returns. The second save finds the first still waiting and must not
// send anything.
TEST_F(ConfigDialogTest, SaveTwiceSendsOneValidationAndAnAcceptedAnswerReturnsEveryValue)
{
    auto dialog = Make(kTwoFields);
    view.script = [&] {
        dialog->field("name")->userEndEdit(CCString("Porch"));
        dialog->save();
        dialog->save();
        ASSERT_EQ(callbacks.requests.size(), 1u);
        callbacks.delivers[0](Answer(0, 1));
    };
    // The three values come from different places: "name" is typed, "secret" is passed in for a
    // hidden field, and "extra" matches no field of the document. The last one must come back
    // untouched, including its type 2.
    const auto saved = dialog->runModalDialogWithFields(TKvxFieldReps {
        { CCString("extra"), Rep("extra", "kept", 2) }, { CCString("secret"), Rep("secret", "s3") } });
    // A failed ASSERT inside the script leaves just the lambda, and the test goes on from here.
    // This check stops it before an empty result is dereferenced.
    ASSERT_TRUE(saved);
    EXPECT_TRUE(dialog->dialogSaved());
    const CKvxRequest& request = callbacks.requests[0];
    EXPECT_EQ(request.requestType, kKvxValidate);
    EXPECT_EQ(request.methodName.value_or(CCString()), CCString("validatePrefsConfigUi"));
    EXPECT_EQ(request.fieldReps.at(CCString("name")).value, CCString("Porch"));
    EXPECT_EQ(saved->at(CCString("name")).value, CCString("Porch"));
    EXPECT_EQ(saved->at(CCString("secret")).value, CCString("s3")); // hidden fields still travel
    EXPECT_EQ(saved->at(CCString("extra")).value, CCString("kept"));
    EXPECT_EQ(saved->at(CCString("extra")).valueType, 2);
}

// Saving first commits the open edit, which triggers the field's own callback, and then validates.
// Two requests are thus outstanding at once, and the answer to the first must not be taken for the
// verdict on the second.
TEST_F(ConfigDialogTest, SaveDuringAnEditSendsTheFieldsCallbackFirstAndThenTheValidation)
{
    auto dialog = Make("<ConfigUI><Field id=\"t\" type=\"textfield\"><CallbackMethod>typed</CallbackMethod>"
                       "</Field></ConfigUI>");
    view.onCommit = [&] { dialog->field("t")->userEndEdit(CCString("uncommitted")); };
    view.script = [&] {
        dialog->save();
        ASSERT_EQ(callbacks.requests.size(), 2u);
        EXPECT_EQ(callbacks.requests[0].requestType, kKvxFieldCallback);
        EXPECT_EQ(callbacks.requests[1].requestType, kKvxValidate);
        // The values have to be collected after the commit; gathered earlier, the validation would
        // carry the text from before the edit.
        EXPECT_EQ(callbacks.requests[1].fieldReps.at(CCString("t")).value, CCString("uncommitted"));
        callbacks.delivers[0](Answer(1, std::nullopt));
        EXPECT_TRUE(view.running);
        EXPECT_TRUE(dialog->saving()); // the window waits for the validation's own answer
        callbacks.delivers[1](Answer(0, 1));
    };
    EXPECT_TRUE(dialog->runModalDialogWithFields(std::nullopt));
}

TEST_F(ConfigDialogTest, BusyOnlyAfterOneAndAHalfSecondsAndOnlyTheFieldsItDisabledComeBack)
{
    auto dialog = Make(
        "<ConfigUI><Field id=\"a\" type=\"textfield\"/><Field id=\"b\" type=\"checkbox\"/></ConfigUI>");
    view.script = [&] {
        // Disabled before the save, so that the answer can show the difference between restoring
        // the fields that the busy state turned off and simply enabling all of them.
        dialog->field("b")->setEnabled(false);
        dialog->save();
        // Waiting starts with the save, but busy starts when this timer fires. In between, the
        // fields stay usable, which spares the user a flicker when the plugin answers fast.
        ASSERT_NE(timers.With(1500), nullptr);
        EXPECT_TRUE(dialog->waitingForPluginReply());
        EXPECT_FALSE(dialog->busy());
        EXPECT_TRUE(dialog->field("a")->enabled());

        timers.Fire(1500);
        EXPECT_TRUE(dialog->busy());
        EXPECT_FALSE(dialog->buttonsEnabled());
        EXPECT_FALSE(dialog->field("a")->enabled());
        EXPECT_EQ(dialog->errorMessage(), CCString("\nValidating fields..."));

        // A refusal ends the busy state without closing the dialog, so the same run can go on to a
        // second save.
        callbacks.delivers[0](Answer(0, 0));
        EXPECT_FALSE(dialog->busy());
        EXPECT_TRUE(dialog->field("a")->enabled());
        EXPECT_FALSE(dialog->field("b")->enabled());
        EXPECT_TRUE(view.running);

        // A quick answer never disables anything.
        dialog->save();
        // This answer comes before the timer has fired. The timer must be gone afterwards, or it
        // would later put an idle dialog into the busy state.
        callbacks.delivers[1](Answer(0, 0));
        EXPECT_EQ(timers.With(1500), nullptr);
        EXPECT_TRUE(dialog->field("a")->enabled());
        dialog->cancel();
    };
    EXPECT_FALSE(dialog->runModalDialogWithFields(std::nullopt));
}

// Choosing another device builds the fields anew, so the controls that the busy state disabled are
// replaced before the answer comes. The answer has to look its fields up again instead of using
// what it remembered from before.
TEST_F(ConfigDialogTest, FieldsRebuiltForAnotherDeviceWhileBusyAreFoundAgainByTheAnswer)
{
    CXmlDict actions(CCString("ActionsDict"));
    CXmlDict water(CCString("water"));
    water["Name"].SetString(CCString("Water"));
    water["DeviceFilter"].SetString(CCString("self"));
    water["ConfigUIRawXml"].SetString(CCString("<ConfigUI/>"));
    actions.Add(water);
    plugin->setActionsXmlDict(actions);
    callbacks.devices = { { CCString("Front lawn"), 11 }, { CCString("Back lawn"), 12 } };
    // The menu document has no fields of its own and just names the action "water". The fields
    // come from that action's document, which is fetched in a second step.
    callbacks.documents["getMenuActionConfigUiXml"] = "<ConfigUI actionId=\"water\"/>";
    callbacks.documents["getActionConfigUiXml"] = "<ConfigUI><Field id=\"zone\" type=\"textfield\"/><Field "
                                                  "id=\"mins\" type=\"textfield\"/></ConfigUI>";
    KVXDialogController dialog(
        std::nullopt, CCString("waterNow"), plugin, &callbacks, CCString("runNow"), 4, kMetrics, timers);
    dialog.setView(&view);
    // Nothing has been chosen yet, so the first device of the list, 11, is taken during
    // construction.
    EXPECT_EQ(dialog.selectedDeviceId(), 11);
    view.script = [&] {
        dialog.save();
        timers.Fire(1500);
        EXPECT_FALSE(dialog.field("zone")->enabled());
        // Switches from device 11 to 12 while the request is unanswered; the element id follows
        // the device.
        dialog.setSelectedDevice(callbacks.devices[1]);
        EXPECT_EQ(dialog.elemId(), std::optional<std::uint64_t>(12));
        callbacks.delivers[0](Answer(kKvxMenuExecute, 0));
        EXPECT_FALSE(dialog.busy());
        EXPECT_TRUE(dialog.field("zone")->enabled());
        EXPECT_TRUE(dialog.field("mins")->enabled());
        dialog.cancel();
    };
    dialog.runModalDialogWithFields(std::nullopt);
    // The last entry is the rebuild caused by the device change. It fetches the action's document
    // again, but neither the menu document nor the device list.
    EXPECT_EQ(callbacks.fetched,
        (std::vector<std::string> { "getMenuActionConfigUiXml waterNow", "devices self",
            "getActionConfigUiXml water", "getActionConfigUiXml water" }));
}

// The alert goes to the view as a sheet, while the general message stays in the dialog. That
// message is still there after the cancel, so it can be checked once the run is over.
TEST_F(ConfigDialogTest, FailedValidationShowsItsAlertAndTheDialogStaysOpen)
{
    auto dialog = Make(kTwoFields);
    view.script = [&] {
        dialog->save();
        callbacks.delivers[0](Answer(0, -1, {}, CCString("Communication with the plugin timed out.")));
        EXPECT_TRUE(view.running);
        dialog->cancel();
    };
    EXPECT_FALSE(dialog->runModalDialogWithFields(std::nullopt));
    EXPECT_EQ(view.alerts, (std::vector<std::string> { "Communication with the plugin timed out." }));
    EXPECT_EQ(dialog->errorMessage(),
        CCString("Error validating fields. Hover over the red field labels above to see the error reason."));
}

// The same deliver function is called twice: first when the dialog is closed but still exists,
// then when it has been destroyed. The answer would count as accepted in an open dialog, so any
// effect would show as a saved state or a changed field.
TEST_F(ConfigDialogTest, ResultsNeverReachAClosedOrReleasedDialog)
{
    auto dialog = Make(kTwoFields);
    view.script = [&] {
        dialog->save();
        dialog->cancel();
    };
    dialog->runModalDialogWithFields(std::nullopt);
    callbacks.delivers[0](Answer(0, 1, { { CCString("name"), Rep("name", "late") } }));
    EXPECT_FALSE(dialog->dialogSaved());
    EXPECT_NE(dialog->field("name")->valueString(), CCString("late"));
    dialog.reset();
    callbacks.delivers[0](Answer(0, 1)); // the controller is gone: nothing happens
}

// Refreshing is driven by a method name that travels among the field values. The name passed to
// the run starts it, each answer that repeats the name keeps it going, and an answer without it
// ends it.
TEST_F(ConfigDialogTest, RefreshRunsWhileAnswersNameItAndCallbacksUpdateFields)
{
    auto dialog = Make("<ConfigUI><Field id=\"go\" type=\"button\"><Title>Go</Title>"
                       "<CallbackMethod>goNow</CallbackMethod></Field>"
                       "<Field id=\"t\" type=\"textfield\"/></ConfigUI>");
    view.script = [&] {
        ASSERT_NE(timers.With(1000), nullptr);
        EXPECT_TRUE(timers.With(1000)->repeats);
        timers.Fire(1000);
        ASSERT_EQ(callbacks.requests.size(), 1u);
        EXPECT_EQ(callbacks.requests[0].requestType, kKvxRefresh);
        EXPECT_EQ(callbacks.requests[0].methodName.value_or(CCString()), CCString("tick"));
        timers.Fire(1000); // waiting: ignored
        EXPECT_EQ(callbacks.requests.size(), 1u);
        // Repeats "tick" so that refreshing goes on. The error text given for "t" turns its label
        // to the error tone although the value is applied as well.
        callbacks.delivers[0](Answer(2, std::nullopt,
            { { CCString("refreshCallbackMethod"), Rep("refreshCallbackMethod", "tick") },
                { CCString("t"), Rep("t", "5 degrees", 1, "too cold") } }));
        EXPECT_EQ(dialog->field("t")->valueString(), CCString("5 degrees"));
        EXPECT_EQ(dialog->field("t")->labelTone(), KVXControl::ELabelTone::kError);
        EXPECT_TRUE(dialog->refreshRunning());

        // The refresh has been answered, so no request is waiting and the press goes out at once
        // as the second one.
        dialog->field("go")->userPress();
        ASSERT_EQ(callbacks.requests.size(), 2u);
        EXPECT_EQ(callbacks.requests[1].requestType, kKvxFieldCallback);
        EXPECT_EQ(callbacks.requests[1].methodName.value_or(CCString()), CCString("goNow"));
        callbacks.delivers[1](Answer(1, -1, {}, CCString("Communication with the plugin timed out.")));
        EXPECT_FALSE(dialog->refreshRunning()); // a failed request carries no method
        EXPECT_EQ(view.alerts.size(), 1u);
        dialog->cancel();
    };
    dialog->runModalDialogWithFields(
        TKvxFieldReps { { CCString("refreshCallbackMethod"), Rep("refreshCallbackMethod", "tick") } });
}

// The first fill is synchronous because the dialog needs items before it is shown. Later reloads
// run in the background, and those asked for during a running reload are merged into one.
TEST_F(ConfigDialogTest, DynamicListsFillOnStartAndReloadInTheBackgroundCoalesced)
{
    callbacks.items["m"] = { { CCString("One"), CCString("1") }, { CCString("Two"), CCString("2") } };
    auto dialog = Make(
        "<ConfigUI><Field id=\"m\" type=\"menu\" defaultValue=\"\">"
        "<List class=\"self\" method=\"items\" dynamicReload=\"true\"/></Field>"
        "<Field id=\"b\" type=\"checkbox\"><CallbackMethod>changed</CallbackMethod></Field></ConfigUI>");
    view.script = [&] {
        EXPECT_EQ(callbacks.syncLists, 1);
        EXPECT_EQ(dialog->field("m")->valueString(), CCString("1")); // the placeholder takes the first item
        // The box goes on, off and on again, so each pass is a real change that sends a callback.
        // Each callback is answered at once, and each answer asks for a reload of the list.
        for (int i = 0; i < 3; ++i) {
            dialog->field("b")->userSetChecked(i % 2 == 0);
            callbacks.delivers.back()(Answer(1, std::nullopt));
        }
        EXPECT_EQ(callbacks.syncLists, 1); // never on the main thread again
        ASSERT_EQ(callbacks.pendingLists.size(), 1u); // one in flight, the others wait as one
        // Finishing the first reload starts a single further one for the two that were held back,
        // which makes two in all. The delivered list replaces the old items, so one is left where
        // there were two.
        callbacks.pendingLists[0]({ { CCString("m"), { { CCString("Three"), CCString("3") } } } });
        EXPECT_EQ(callbacks.pendingLists.size(), 2u);
        EXPECT_EQ(dialog->field("m")->items().size(), 1u);
        // With nothing held back any more, this answer must not start a third reload.
        callbacks.pendingLists[1]({});
        EXPECT_EQ(callbacks.pendingLists.size(), 2u);
        dialog->cancel();
    };
    dialog->runModalDialogWithFields(std::nullopt);
}

TEST_F(ConfigDialogTest, DocumentsThatCannotMakeADialogRaiseKVXDialogControllerError)
{
    // In order: a factory document without a name, one without a button title, one without a
    // ConfigUI, no document at all, and a dialog kind that is not known.
    const std::pair<int, const char*> cases[] = {
        { 0,
            "<Factory><ButtonTitle>Go</ButtonTitle><ConfigUI><Field id=\"a\" "
            "type=\"label\"/></ConfigUI></Factory>" },
        { 0, "<Factory><Name>New</Name><ConfigUI><Field id=\"a\" type=\"label\"/></ConfigUI></Factory>" },
        { 0, "<Factory><Name>New</Name><ButtonTitle>Go</ButtonTitle></Factory>" },
        { 5, nullptr },
        { 9, "<ConfigUI><Field id=\"a\" type=\"label\"/></ConfigUI>" },
    };
    for (const auto& [kind, document] : cases) {
        // Without this, the case that has no document would find the one left over from the case
        // before it.
        callbacks.documents.clear();
        if (document) {
            callbacks.documents["getDeviceFactoryUiXml"] = document;
            callbacks.documents["getPrefsConfigUiXml"] = document;
        }
        try {
            KVXDialogController dialog(
                std::nullopt, std::nullopt, plugin, &callbacks, CCString("v"), kind, kMetrics, timers);
            // Reached when the constructor did not throw. It records the failure and lets the
            // remaining cases run, unlike FAIL, which would leave the test.
            ADD_FAILURE() << kind;
        } catch (const CNamedException& e) {
            EXPECT_EQ(e.GetName(), CCString("KVXDialogControllerError")) << (document ? document : "none");
        }
    }
    // Kept apart from the table because it checks the reason text, and because the null pointer is
    // the fault here, not the document.
    try {
        KVXDialogController dialog(
            std::nullopt, std::nullopt, plugin, nullptr, CCString("v"), 5, kMetrics, timers);
        FAIL();
    } catch (const CNamedException& e) {
        EXPECT_EQ(e.GetReason(), CCString("The callback object is required."));
    }
}

// An empty button title is accepted and falls back to "Save", whereas a document that lacks the
// element altogether is rejected, as the test above shows.
TEST_F(ConfigDialogTest, FactoryDialogTakesItsTitlesFromTheDocument)
{
    callbacks.documents["getDeviceFactoryUiXml"]
        = "<Factory><Name>New Sprinkler</Name><ButtonTitle></ButtonTitle><ConfigUI>"
          "<SupportURL>https://example.com/help</SupportURL><Field id=\"a\" "
          "type=\"label\"/></ConfigUI></Factory>";
    KVXDialogController dialog(std::nullopt, std::nullopt, plugin, &callbacks,
        CCString("validateDeviceFactoryUi"), 0, kMetrics, timers);
    EXPECT_EQ(dialog.windowTitle(), CCString("New Sprinkler"));
    EXPECT_EQ(dialog.okButtonTitle(), CCString("Save"));
    EXPECT_EQ(dialog.supportURL(), CCString("https://example.com/help"));
}

// ---- the request handler's side ---------------------------------------------------------------

TEST(PluginRequestsTest, EveryFailureBecomesAResultWithItsAlert)
{
    struct Case
    {
        const char* method;
        const char* plugin;
        const char* alert;
    };
    // The wording depends on the method and the plugin together. The network text appears just for
    // factory validation by the Z-Wave plugin; the same plugin gets the general text for the
    // preferences dialog, which also lacks the advice to try again.
    const Case cases[] = {
        { "validateDeviceFactoryUi", "com.halvernsystems.orvaneplugin.zwave",
            "Communication with the Z-Wave network timed out. Try again or Cancel." },
        { "validateDeviceFactoryUi", "com.example.weather",
            "Communication with the plugin timed out. Try again or Cancel." },
        { "validatePrefsConfigUi", "com.halvernsystems.orvaneplugin.zwave",
            "Communication with the plugin timed out." },
    };
    // The return type has to be spelled out, since a body that only throws would be deduced as
    // returning void and would not fit the sender type.
    const TKvxSender failing
        = [](const CCString&, const CCString&, const CXmlContainer&, std::uint32_t) -> CXmlContainer {
        ThrowSilentError(kServerCommunicationError, "timeout waiting for response");
    };
    const TKvxSender malformed = [](const CCString&, const CCString&, const CXmlContainer&, std::uint32_t) {
        throw std::runtime_error("conversion failed");
        // Never reached; it is there to give the lambda its return type.
        return CXmlContainer();
    };
    // Three cases with two senders make six runs. A communication error and an ordinary C++
    // exception must end in the same alert, and neither may escape from performRequestMethod.
    for (const Case& c : cases)
        for (const TKvxSender& send : { failing, malformed }) {
            CKvxRequest request;
            request.methodName = CCString(c.method);
            request.pluginId = CCString(c.plugin);
            request.requestType = kKvxFieldCallback;
            const CKvxResult result = performRequestMethod(request, send);
            EXPECT_EQ(result.validationResult, -1);
            EXPECT_EQ(result.showAlertText.value_or(CCString()).GetStdString(), c.alert);
            // The type is copied from the request even on failure, so the receiver can tell which
            // kind of request has ended.
            EXPECT_EQ(result.requestType, kKvxFieldCallback);
        }
}

// The alert arrives inside the error dictionary under a reserved key. It must be moved to its own
// member and not show up as a field called "showAlertText".
TEST(PluginRequestsTest, AnswerSeparatesTheAlertFromTheFieldErrors)
{
    const TKvxSender send
        = [](const CCString& target, const CCString& name, const CXmlContainer&, std::uint32_t timeout) {
              EXPECT_EQ(target, CCString("com.example.weather"));
              EXPECT_EQ(name, CCString("UiValidate"));
              EXPECT_EQ(timeout, 600u);
              CXmlDict data(CCString("Data"));
              CXmlDict values(CCString("UiValuesDict"));
              values["a"].SetString(CCString("x"));
              data.Add(values);
              CXmlDict errors(CCString("UiErrorMsgDict"));
              errors["showAlertText"].SetString(CCString("Check the cable"));
              data.Add(errors);
              // The verdict travels as text: "YES" becomes the 1 that the test expects.
              data["UiValidationResult"].SetString(CCString("YES"));
              return CXmlContainer(data);
          };
    CKvxRequest request;
    request.methodName = CCString("validateDeviceFactoryUi");
    request.pluginId = CCString("com.example.weather");
    const CKvxResult result = performRequestMethod(request, send);
    EXPECT_EQ(result.validationResult, 1);
    EXPECT_EQ(result.showAlertText.value_or(CCString()), CCString("Check the cable"));
    EXPECT_EQ(result.fieldReps.count(CCString("showAlertText")), 0u);
    // The field has a value but no entry among the errors, so its error is an empty string.
    EXPECT_EQ(result.fieldReps.at(CCString("a")).error, CCString(""));
}

TEST(PluginRequestsTest, DynamicListsKeepSecretsFromOtherPluginsAndReadTheirItems)
{
    std::vector<std::string> sent;
    const TKvxSender send
        = [&](const CCString& target, const CCString& name, const CXmlContainer& payload, std::uint32_t) {
              const CXmlDict& values = payload.GetDict().Get("UiValuesDict").GetDict();
              // Each call is logged as target, message name, "pw" if the secret was in the
              // payload, and "f" for factory mode, with "-" where one is absent.
              sent.push_back(target.GetStdString() + " " + name.GetStdString() + " "
                  + (values.HasKey("pw") ? "pw" : "-") + " "
                  + (payload.GetDict().GetBool(CCString("UiIsFactoryMode")) ? "f" : "-"));
              // The reply mixes three shapes: an entry with name and id is taken as it is, one
              // without an id is dropped, and a plain string serves as both name and id. Three go
              // in and two come out.
              CXmlVector items(CCString("Data"));
              CXmlDict named(CCString("Item"));
              named["Name"].SetString(CCString("Hall"));
              named["ID"].SetString(CCString("7"));
              items.Append(named);
              CXmlDict noId(CCString("Item"));
              noId["Name"].SetString(CCString("Ghost"));
              items.Append(noId);
              items.Append(CXmlContainer(kXmlString, CCString("Item"), CCString("plain")));
              return CXmlContainer(items);
          };
    CKvxDynamicListRequest request;
    request.fieldReps[CCString("pw")] = Rep("pw", "hunter2");
    // Marks the value as secret. It may go to the plugin that owns the dialog, whether addressed
    // as "self" or by its full id, but is left out for another plugin.
    request.secureFieldIds = { CCString("pw") };
    request.dialogType = 0;
    for (const char* cls : { "self", "com.example.weather", "com.other.plugin" }) {
        request.attributes
            = { { CCString("class"), CCString(cls) }, { CCString("method"), CCString("rooms") } };
        const auto items
            = FetchDynamicList(request, CCString("com.example.weather"), CCString("Weather"), send);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0], (KVXListItem { CCString("Hall"), CCString("7") }));
        EXPECT_EQ(items[1], (KVXListItem { CCString("plain"), CCString("plain") }));
    }
    EXPECT_EQ(sent,
        (std::vector<std::string> { "com.example.weather GetUiDynamicList pw f",
            "com.example.weather GetUiDynamicList pw f", "com.other.plugin GetUiDynamicList - f" }));

    // Three descriptions that must be refused: an unknown attribute, a missing class, and a class
    // that is not supported. They raise an exception instead of giving an empty list, which could
    // pass for a valid answer.
    request.attributes = { { CCString("class"), CCString("self") }, { CCString("colour"), CCString("red") } };
    EXPECT_THROW(FetchDynamicList(request, CCString("x"), CCString("X"), send), CNamedException);
    request.attributes = { { CCString("filter"), CCString("f") } };
    EXPECT_THROW(FetchDynamicList(request, CCString("x"), CCString("X"), send), CNamedException);
    request.attributes = { { CCString("class"), CCString("orvane.gadgets") } };
    EXPECT_THROW(FetchDynamicList(request, CCString("x"), CCString("X"), send), CNamedException);
}

// A target that is not connected is reported through the list itself: one item states the problem
// and the next names the plugin, so the user sees the cause in the menu. The exception from the
// sender does not reach the caller.
TEST(PluginRequestsTest, OtherPluginNotRunningGivesTwoItems)
{
    const TKvxSender send
        = [](const CCString&, const CCString&, const CXmlContainer&, std::uint32_t) -> CXmlContainer {
        ThrowSilentError(kPacketTargetNotConnectedError, "not connected");
    };
    CKvxDynamicListRequest request;
    request.attributes = { { CCString("class"), CCString("com.other.plugin") } };
    const auto items = FetchDynamicList(request, CCString("com.example.weather"), CCString("Weather"), send);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, CCString("Targeted Plugin Not Running:"));
    EXPECT_EQ(items[1].name, CCString("com.other.plugin"));
}

} // namespace
