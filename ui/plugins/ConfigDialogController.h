#pragma once

// The controller of a plugin configuration dialog: builds the fields from the
// plugin's configuration XML, joins the plugin's values to them, runs the
// request cycle (Save, field callbacks, refreshes, the waiting and busy
// states) and hands the saved values back. No widgets: the window
// (ui/plugins/ConfigDialog.h) binds to its keys and runs it modally through
// IKvxDialogView, so tests drive it without showing anything. Main thread.
//
// Keys: "windowTitle", "okButtonTitle", "cancelButtonVisible", "errorMessage",
// "busy", "buttonsEnabled", "supportURL", "deviceList", "selectedDevice",
// "deviceRowVisible", "fields" (the field set was rebuilt), "saving" (Save
// waits for the plugin's answer).

#include "foundation/Observable.h"
#include "foundation/RunLoop.h"
#include "plugins/ConfigUiBuilder.h"
#include "plugins/PluginModel.h"
#include "ui/plugins/PluginRequests.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using TKvxDeliver = std::function<void(const CKvxResult&)>;
using TKvxListsDeliver = std::function<void(const std::map<CCString, std::vector<KVXListItem>>&)>;

// A device offered for a menu action.
struct SimpleMenuItemRep
{
    CCString name;
    std::uint64_t identifier = 0;
    friend bool operator==(const SimpleMenuItemRep& a, const SimpleMenuItemRep& b)
    {
        return a.name == b.name && a.identifier == b.identifier;
    }
};

// What the dialog asks of its plugin: the plugin's dialog runner in the
// application, fakes in tests.
class IKvxCallbackObject
{
public:
    virtual ~IKvxCallbackObject();
    // The configuration XML, or null (already logged).
    virtual TConfigXmlDoc getXmlDocForType(const std::optional<CCString>& typeId,
        const std::optional<std::uint64_t>& elemId, const CCString& method)
        = 0;
    virtual bool answersValidateAndSave() const { return true; }
    virtual void validateAndSave(CKvxRequest request, TKvxDeliver deliver) = 0;
    virtual bool answersHandleButton() const { return true; }
    virtual void handleButton(CKvxRequest request, TKvxDeliver deliver) = 0;
    virtual bool answersHandleRefreshCallback() const { return true; }
    virtual void handleRefreshCallback(CKvxRequest request, TKvxDeliver deliver) = 0;
    // On the main thread, blocking.
    virtual std::vector<KVXListItem> getDynamicList(const CKvxDynamicListRequest& request) = 0;
    // Off the main thread; deliver runs on the main thread with the items by
    // field id (a list that failed is left out).
    virtual void getDynamicListsInBackground(
        std::vector<CKvxDynamicListRequest> requests, TKvxListsDeliver deliver)
        = 0;
    // The devices that match a menu action's device filter.
    virtual std::vector<SimpleMenuItemRep> getDeviceListForFilter(const CCString&) { return {}; }
};

// The window as the controller sees it.
class IKvxDialogView
{
public:
    virtual ~IKvxDialogView();
    // Fits the window to the field area, shows it and runs it modally until
    // endModal.
    virtual void runModal() = 0;
    virtual void endModal() = 0;
    // Ends the edit of a text field (which may start its callback request).
    virtual void commitEditing() = 0;
    // An alert sheet with the plugin's text (plain text).
    virtual void showAlertSheet(const CCString& text) = 0;
};

// Timers of the dialog; by default the main run loop's (which fire inside
// modal runs). Tests step them by hand.
class IKvxTimers
{
public:
    virtual ~IKvxTimers();
    virtual std::unique_ptr<IRunLoopTimer> CreateTimer(
        std::uint64_t intervalMs, bool repeats, std::function<void()> fire)
        = 0;
};
IKvxTimers& DefaultKvxTimers();

class KVXDialogController : public CObservable
{
public:
    // Fetches the document and builds the fields; raises CNamedException for
    // a missing callback object, a missing or malformed document.
    KVXDialogController(const std::optional<std::uint64_t>& elemId, const std::optional<CCString>& elemTypeId,
        std::shared_ptr<OrvanePlugin> plugin, IKvxCallbackObject* callbackObject,
        const CCString& pyMethodName, int dialogType, const IKvxTextMetrics& metrics,
        IKvxTimers& timers = DefaultKvxTimers());
    ~KVXDialogController() override;

    void setView(IKvxDialogView* view) { mView = view; }
    void setSettingsPrefKey(const CCString& key) { mSettingsPrefKey = key; }
    void setDefaultSupportURL(const CCString& url);
    void setSupportURL(const CCString& url);
    const CCString& supportURL() const { return mSupportURL; }
    void setDialogTitle(const CCString& title);
    void setErrorMessage(const CCString& message);

    // Runs the dialog; the saved values, or nothing when cancelled.
    std::optional<TKvxFieldReps> runModalDialogWithFields(const std::optional<TKvxFieldReps>& fields);
    void releaseAll();

    // ---- buttons and change handlers -----------------------------------------------
    void save();
    void cancel();
    // False without a support address (the window beeps).
    bool help();
    void handleButtonHit(KVXControl& control) { _handleControlAction(control, true); }
    void handleColorPickerChange(KVXControl& control) { _handleControlAction(control, true); }
    void handleTextFieldChange(KVXControl& control) { _handleControlAction(control, false); }
    void completeRequestMethodWithDict(const CKvxResult& result);

    void setFieldValues(const TKvxFieldReps& reps);
    void reloadDynamicListControls(const TKvxFieldReps& reps, bool onlyIfDynamicReloadingFlag);
    void setSelectedDevice(const SimpleMenuItemRep& device);

    // ---- state ------------------------------------------------------------------------
    int dialogType() const { return mDialogType; }
    const CConfigFieldSet& fieldSet() const { return *mFields; }
    KVXControl* field(const CCString& id) const;
    // The values as they are now: a snapshot, taken on the main thread.
    TKvxFieldReps currentFieldReps() const;
    bool dialogSaved() const { return mDialogSaved; }
    bool executeAsAction() const { return mExecuteAsAction; }
    const CCString& actionId() const { return mActionId; }
    const std::optional<std::uint64_t>& elemId() const { return mElemId; }
    const std::optional<SimpleMenuItemRep>& selectedDevice() const { return mSelectedDevice; }
    std::uint64_t selectedDeviceId() const { return mSelectedDevice ? mSelectedDevice->identifier : 0; }
    const std::vector<SimpleMenuItemRep>& deviceList() const { return mDeviceList; }
    bool deviceRowVisible() const { return mDeviceRowVisible; }
    const CCString& windowTitle() const { return mTitle; }
    const CCString& okButtonTitle() const { return mOkTitle; }
    bool okButtonCancels() const { return mOkCancels; }
    bool cancelButtonVisible() const { return mCancelVisible; }
    const CCString& errorMessage() const { return mErrorMessage; }
    bool busy() const { return mBusy; }
    bool buttonsEnabled() const { return mButtonsEnabled; }
    bool waitingForPluginReply() const { return mWaiting; }
    bool refreshRunning() const { return mRefreshTimer != nullptr; }
    bool running() const { return mRunning; }
    // Save (or the menu's Execute) was sent and the plugin has not answered.
    bool saving() const { return mSaving; }
    // While running: a field that takes input, or the device, differs from
    // what the run opened with (a plugin's change counts too: cancelling
    // loses it as well).
    bool edited() const;

private:
    TConfigXmlDoc _Fetch(const std::optional<CCString>& typeId, const char* method);
    void _MenuSteps(const CCString& runnerMethod);
    void _BuildFields(const CConfigXmlElement& configUi);
    void _JoinReps();
    CKvxRequest _BaseRequest(int type) const;
    TKvxDeliver _Deliver();
    void _handleControlAction(KVXControl& control, bool resetKeyFocus);
    void _startDisableUiTimer(const CCString& caption);
    void _disableUiTimerCallback();
    void _stopDisableUiTimerAndRenableUi();
    void _updateRefreshTimer(const TKvxFieldReps* reps);
    void _refreshTimerCallback();
    std::vector<CKvxDynamicListRequest> _DynamicRequests(const TKvxFieldReps& reps, bool onlyReloading) const;
    void _ApplyItems(KVXControl& field, const std::vector<KVXListItem>& items, const TKvxFieldReps& reps);
    void _StartBackgroundReload();
    void _CloseWindow(bool saved);
    template <typename T> void _Set(T& member, const T& value, const char* key);

    std::shared_ptr<OrvanePlugin> mPlugin;
    IKvxCallbackObject* mCallback;
    const IKvxTextMetrics& mMetrics;
    IKvxTimers& mTimers;
    IKvxDialogView* mView = nullptr;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);

    int mDialogType;
    std::optional<CCString> mElemTypeId;
    std::optional<std::uint64_t> mElemId;
    CCString mPyMethodName;
    std::optional<CCString> mSettingsPrefKey;
    CCString mMenuDialogButtonMethod;
    std::shared_ptr<OrvanePluginAction> mMenuAction;
    CCString mActionId;
    bool mExecuteAsAction = false;
    std::vector<SimpleMenuItemRep> mDeviceList;
    std::optional<SimpleMenuItemRep> mSelectedDevice;
    bool mDeviceRowVisible = false;
    CCString mSupportURL;
    CCString mTitle;
    CCString mOkTitle;
    bool mOkCancels = false;
    bool mCancelVisible = true;
    CCString mErrorMessage;

    std::unique_ptr<CConfigFieldSet> mFields;
    TKvxFieldReps mFieldReps;
    bool mFollowing = false;
    bool mRunning = false;
    bool mDialogSaved = false;
    std::map<CCString, CCString> mOpenedValues;
    std::optional<SimpleMenuItemRep> mOpenedDevice;

    bool mWaiting = false;
    bool mSaving = false;
    bool mBusy = false;
    bool mButtonsEnabled = true;
    std::unique_ptr<IRunLoopTimer> mBusyTimer;
    CCString mBusyCaption;
    // By id: the fields may be rebuilt (another device) before the answer.
    std::vector<CCString> mReenable;
    std::unique_ptr<IRunLoopTimer> mRefreshTimer;
    std::optional<CCString> mRefreshMethod;
    bool mReloadInFlight = false;
    bool mReloadPending = false;
};
