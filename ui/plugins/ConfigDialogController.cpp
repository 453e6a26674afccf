/*
 * Takes one plugin configuration dialog from its XML to the saved values. The constructor picks
 * the document by dialog type and builds the fields; runModalDialogWithFields then fills them,
 * blocks in the view's modal loop and returns the values or nothing. Meanwhile Save, field changes
 * and refresh ticks send requests made by _BaseRequest, and the answers come back through
 * completeRequestMethodWithDict. Three flags tie this together: mWaiting turns away new presses
 * and ticks while an answer is due, mFollowing says that the controls hold the current values
 * rather than mFieldReps, and mAlive drops answers that arrive after release.
 */
#include "ui/plugins/ConfigDialogController.h"

#include "foundation/CCError.h"
#include "foundation/NamedException.h"
#include "platform/Desktop.h"
#include "plugins/PluginSupport.h"

IKvxCallbackObject::~IKvxCallbackObject() = default;
IKvxDialogView::~IKvxDialogView() = default;
IKvxTimers::~IKvxTimers() = default;

namespace {

const char kDialogError[] = "KVXDialogControllerError";
const char kSelectDeviceXml[]
    = "<ConfigUI><Field id=\"label\" type=\"label\"><Label>          Select a device to use for the action."
      "</Label></Field></ConfigUI>";
// Reserved keys that travel among the field values without naming a field: the first carries the
// method to poll, the second is removed from an answer before its values are applied.
const CCString kRefreshKey("refreshCallbackMethod");
const CCString kAlertKey("showAlertText");

// Looks the run loop up at each creation, not once, so this object may exist before the loop does.
class CRunLoopTimers : public IKvxTimers
{
public:
    std::unique_ptr<IRunLoopTimer> CreateTimer(
        std::uint64_t intervalMs, bool repeats, std::function<void()> fire) override
    {
        IRunLoop* loop = GetMainRunLoop();
        if (!loop)
            ThrowError(kUnexpectedNullError, "no main run loop for the dialog's timers");
        return loop->CreateTimer(intervalMs, repeats, std::move(fire));
    }
};

} // namespace

IKvxTimers& DefaultKvxTimers()
{
    // Built on first use and kept until exit, so controllers can hold the reference that the
    // default argument gives them.
    static CRunLoopTimers timers;
    return timers;
}

// Assigns before notifying, so an observer that reads the property back sees the new value. An
// equal value sends no notification.
template <typename T> void KVXDialogController::_Set(T& member, const T& value, const char* key)
{
    if (member == value)
        return;
    member = value;
    NotifyChanged(key);
}

// The callback object is kept as a plain pointer, and metrics and timers as references; they must
// outlive the controller. A failure at any step throws, so a constructed controller has its fields
// built.
KVXDialogController::KVXDialogController(const std::optional<std::uint64_t>& elemId,
    const std::optional<CCString>& elemTypeId, std::shared_ptr<OrvanePlugin> plugin,
    IKvxCallbackObject* callbackObject, const CCString& pyMethodName, int dialogType,
    const IKvxTextMetrics& metrics, IKvxTimers& timers)
    : mPlugin(std::move(plugin))
    , mCallback(callbackObject)
    , mMetrics(metrics)
    , mTimers(timers)
    , mDialogType(dialogType)
    , mElemTypeId(elemTypeId)
    , mElemId(elemId)
    , mPyMethodName(pyMethodName)
{
    const char* callbackName
        = "Plugin defined dynamic lists require a callback method that implements specific methods.";
    // These checks come before the first fetch, because _Fetch dereferences the callback and the
    // cases below dereference the plugin.
    if (!mCallback)
        throw CNamedException(callbackName, "The callback object is required.");
    if (!mCallback->answersValidateAndSave())
        throw CNamedException(callbackName, "The callback object doesn't implement a validateAndSave method");
    if (!mPlugin)
        throw CNamedException(kDialogError, "Couldn't get config dialog XML.");

    // configUi points into the tree that doc holds, so doc has to live until the fields are built
    // after the switch.
    TConfigXmlDoc doc;
    const CConfigXmlElement* configUi = nullptr;
    const CCString configure("Configure ");
    mOkTitle = CCString("Save");
    switch (dialogType) {
    case 0: {
        doc = _Fetch(std::nullopt, "getDeviceFactoryUiXml");
        const CConfigXmlElement* name = doc->FirstChild("Name");
        const CConfigXmlElement* button = doc->FirstChild("ButtonTitle");
        configUi = doc->FirstChild("ConfigUI");
        // Refused here with a clear text rather than an index out of range.
        if (!name || !button || !configUi)
            throw CNamedException(kDialogError,
                CCString("Device factory dialogs must contain a <Name>, a <ButtonTitle> and a <ConfigUI> "
                         "element."),
                doc->PrettyText());
        // An empty ButtonTitle is accepted and leaves "Save" in place; only a missing element is
        // refused.
        mTitle = name->StringValue();
        if (!button->StringValue().IsEmpty())
            mOkTitle = button->StringValue();
        break;
    }
    case 1: {
        doc = _Fetch(mElemTypeId, "getDeviceConfigUiXml");
        configUi = doc.get();
        // An unknown type id costs only the title, which stays empty; the dialog is still built.
        if (auto type = mPlugin->pluginDevTypeForTypeId(mElemTypeId.value_or(CCString())))
            mTitle = configure + type->typeName;
        break;
    }
    case 2: {
        doc = _Fetch(mElemTypeId, "getEventConfigUiXml");
        configUi = doc.get();
        if (auto event = mPlugin->pluginEventForTypeId(mElemTypeId.value_or(CCString())))
            mTitle = configure + event->eventLabel;
        break;
    }
    case 3: {
        doc = _Fetch(mElemTypeId, "getActionConfigUiXml");
        configUi = doc.get();
        if (auto action = mPlugin->pluginActionForTypeId(mElemTypeId.value_or(CCString())))
            mTitle = configure + action->actionLabel;
        break;
    }
    case 4:
        // Menu dialogs may take their fields from a second document, so _MenuSteps does its own
        // building and the common tail is skipped.
        _MenuSteps(pyMethodName);
        return;
    case 5:
        doc = _Fetch(std::nullopt, "getPrefsConfigUiXml");
        configUi = doc.get();
        mTitle = configure + mPlugin->pluginShortName();
        break;
    // An unknown dialog type leaves configUi null and so ends in the exception below.
    default:
        break;
    }
    if (!configUi)
        throw CNamedException(kDialogError, "Dialogs must contain at least one <Field> element.");
    _BuildFields(*configUi);
    if (const CConfigXmlElement* url = configUi->FirstChild("SupportURL"))
        mSupportURL = url->StringValue();
}

KVXDialogController::~KVXDialogController()
{
    releaseAll();
}

// The element id is sent only together with a type id: with element 42 and no type, the request
// carries neither. A null document becomes an exception, so callers can dereference the result at
// once.
TConfigXmlDoc KVXDialogController::_Fetch(const std::optional<CCString>& typeId, const char* method)
{
    TConfigXmlDoc doc
        = mCallback->getXmlDocForType(typeId, typeId ? mElemId : std::nullopt, CCString(method));
    if (!doc)
        throw CNamedException(kDialogError, "Couldn't get config dialog XML.");
    return doc;
}

// Works with two documents: doc describes the menu item, fieldsDoc supplies the fields to show.
// They are the same unless the menu item names an action, whose own document or a lone label then
// takes over.
void KVXDialogController::_MenuSteps(const CCString& runnerMethod)
{
    mMenuDialogButtonMethod = runnerMethod;
    const CCString menuId = mElemTypeId.value_or(CCString());
    const CCString buttonTitle = mPlugin->buttonTitleForMenuId(menuId);
    TConfigXmlDoc doc = _Fetch(mElemTypeId, "getMenuActionConfigUiXml");
    TConfigXmlDoc fieldsDoc = doc;
    bool hasCallback = !mMenuDialogButtonMethod.IsEmpty();
    if (const CCString* actionId = doc->Attribute("actionId")) {
        mExecuteAsAction = true;
        mActionId = *actionId;
        mMenuAction = mPlugin->pluginActionForTypeId(mActionId);
        if (!mMenuAction)
            throw CNamedException(kDialogError,
                "Couldn't find an action with the actionId specified in the MenuItems.xml.",
                doc->PrettyText());
        mTitle = CCString("Configure ") + mMenuAction->actionLabel;
        // Used when the menu item has no method of its own: save() then goes through
        // validateAndSave with this name.
        mPyMethodName = CCString("validateActionConfigUi");
        hasCallback = hasCallback || !mMenuAction->callbackMethod.IsEmpty();
        if (mMenuAction->hasDeviceFilter()) {
            mDeviceList = mCallback->getDeviceListForFilter(mMenuAction->deviceFilter);
            mDeviceRowVisible = true;
            // The first device is chosen before the action's XML is fetched, so the fetch already
            // carries its id. With no matching device, mElemId keeps the value given to the
            // constructor.
            if (!mDeviceList.empty()) {
                mSelectedDevice = mDeviceList.front();
                mElemId = mDeviceList.front().identifier;
            }
        } else {
            // A present zero rather than an empty optional, so requests still carry an element id.
            mElemId = 0;
        }
        if (mMenuAction->configUiExists) {
            fieldsDoc = mCallback->getXmlDocForType(mActionId, mElemId, CCString("getActionConfigUiXml"));
            if (!fieldsDoc)
                throw CNamedException(kDialogError, "Couldn't get config dialog XML.");
        } else {
            // The action has no fields of its own, so a single label is shown. Whatever the parser
            // throws is turned into the exception type used for the other construction failures.
            try {
                fieldsDoc = ParseConfigXml(CCString(kSelectDeviceXml));
            } catch (...) {
                throw CNamedException(kDialogError, "Couldn't create plugin config dialog.");
            }
        }
    }
    // With nothing to execute, the OK button becomes Close: mOkCancels sends save() down the
    // cancel path, so the run returns no values.
    if (hasCallback) {
        mOkTitle = buttonTitle.IsEmpty() ? CCString("Execute") : buttonTitle;
    } else {
        mOkTitle = CCString("Close");
        mOkCancels = true;
        mCancelVisible = false;
    }
    _BuildFields(*fieldsDoc);
    if (const CConfigXmlElement* url = fieldsDoc->FirstChild("SupportURL"))
        mSupportURL = url->StringValue();
}

// Attaches the handlers before the new set replaces the old one, then tells the window to bind
// again. Don't keep control pointers across this call; look them up by id with field().
void KVXDialogController::_BuildFields(const CConfigXmlElement& configUi)
{
    auto fields = BuildConfigFields(configUi, mMetrics);
    for (const auto& control : fields->fields) {
        const bool hasMethod = !control->methodName().IsEmpty();
        switch (control->kind()) {
        case EKvxFieldKind::kTextField:
            if (hasMethod)
                control->changeHandler = [this](KVXControl& c) { handleTextFieldChange(c); };
            break;
        case EKvxFieldKind::kColorPicker:
            if (hasMethod)
                control->changeHandler = [this](KVXControl& c) { handleColorPickerChange(c); };
            break;
        case EKvxFieldKind::kMenu:
        case EKvxFieldKind::kCheckBox:
            if (hasMethod)
                control->changeHandler = [this](KVXControl& c) { handleButtonHit(c); };
            break;
        // Buttons get a handler even without a method name, unlike the other kinds.
        case EKvxFieldKind::kButton:
            control->changeHandler = [this](KVXControl& c) { handleButtonHit(c); };
            break;
        default:
            break;
        }
    }
    mFields = std::move(fields);
    NotifyChanged("fields");
}

// Null for an unknown id is normal here: value sets may hold reserved keys or entries for fields
// that a rebuild removed, and callers rely on the null to skip them.
KVXControl* KVXDialogController::field(const CCString& id) const
{
    if (!mFields)
        return nullptr;
    auto it = mFields->fieldDict.find(id);
    return it == mFields->fieldDict.end() ? nullptr : it->second.get();
}

// Fills in an address only where none is set yet, so one from the configuration XML wins.
void KVXDialogController::setDefaultSupportURL(const CCString& url)
{
    if (mSupportURL.IsEmpty())
        setSupportURL(url);
}

void KVXDialogController::setSupportURL(const CCString& url)
{
    _Set(mSupportURL, url, "supportURL");
}

void KVXDialogController::setDialogTitle(const CCString& title)
{
    _Set(mTitle, title, "windowTitle");
}

void KVXDialogController::setErrorMessage(const CCString& message)
{
    _Set(mErrorMessage, message, "errorMessage");
}

// ---- values -----------------------------------------------------------------------------

TKvxFieldReps KVXDialogController::currentFieldReps() const
{
    // Works on a copy. Only the values are read from the controls; error texts and entries without
    // a control come from mFieldReps as stored.
    TKvxFieldReps reps = mFieldReps;
    if (mFollowing)
        for (auto& [id, rep] : reps)
            if (KVXControl* control = field(id))
                rep.value = control->valueString();
    return reps;
}

// Joins in both directions. Stored values go into their controls, then controls without an entry
// add their own value. With stored a="5" and fields a and b, where b shows "x", a is set to "5"
// and the set gains b="x".
void KVXDialogController::_JoinReps()
{
    for (auto& [id, rep] : mFieldReps) {
        if (KVXControl* control = field(id)) {
            control->setValueString(rep.value);
            control->setErrorString(rep.error);
        }
    }
    for (const auto& control : mFields->fields) {
        if (mFieldReps.count(control->identifier()))
            continue;
        KVXFieldRepresentation rep;
        rep.fieldId = control->identifier();
        rep.valueType = control->fieldType();
        rep.value = control->valueString();
        mFieldReps[rep.fieldId] = rep;
    }
    // Set last: from here on the controls are the source of the values, so they must already hold
    // the stored ones.
    mFollowing = true;
}

void KVXDialogController::setFieldValues(const TKvxFieldReps& reps)
{
    // Values with a control go into the control, where currentFieldReps reads them back while
    // following. The rest are stored, so values without a field still reach later requests and the
    // result.
    for (const auto& [id, rep] : reps) {
        if (KVXControl* control = field(id)) {
            control->setValueString(rep.value);
            control->setErrorString(rep.error);
        } else {
            mFieldReps[id] = rep;
        }
    }
}

std::optional<TKvxFieldReps> KVXDialogController::runModalDialogWithFields(
    const std::optional<TKvxFieldReps>& fields)
{
    // Lists are filled before _JoinReps, so the values it sets meet the new items.
    mFieldReps = fields ? *fields : TKvxFieldReps();
    reloadDynamicListControls(mFieldReps, false);
    _JoinReps();
    _updateRefreshTimer(&mFieldReps);
    mDialogSaved = false;
    // Taken after the join, so filling in the stored values does not count as an edit.
    mOpenedValues.clear();
    for (const auto& control : mFields->fields)
        mOpenedValues[control->identifier()] = control->valueString();
    mOpenedDevice = mSelectedDevice;
    // Raised only after the controls are filled: until then _handleControlAction ignores changes,
    // so the filling sends no callbacks to the plugin.
    mRunning = true;
    // Blocks until the view ends its modal run; button presses, timers and answers are handled
    // inside this call. Without a view it falls through and the result is nothing.
    if (mView)
        mView->runModal();
    mRunning = false;
    _updateRefreshTimer(nullptr);
    // The snapshot must come before mFollowing is cleared, or the values in the controls would be
    // lost.
    mFieldReps = currentFieldReps();
    mFollowing = false;
    if (!mDialogSaved)
        return std::nullopt;
    return mFieldReps;
}

bool KVXDialogController::edited() const
{
    // Compares with the opening snapshot, not a change flag: "5" changed to "7" is an edit, and
    // typing "5" again undoes it. A field that was not there at opening, as after a rebuild,
    // counts as edited.
    if (!mRunning || !mFields)
        return false;
    if (!(mSelectedDevice == mOpenedDevice))
        return true;
    for (const auto& control : mFields->fields) {
        switch (control->kind()) {
        case EKvxFieldKind::kButton:
        case EKvxFieldKind::kLabel:
        case EKvxFieldKind::kSeparator:
            continue;
        default:
            break;
        }
        auto opened = mOpenedValues.find(control->identifier());
        if (opened == mOpenedValues.end() || opened->second != control->valueString())
            return true;
    }
    return false;
}

void KVXDialogController::releaseAll()
{
    *mAlive = false; // answers still on their way are dropped
    // The flag is set to false as well as tied to the object's lifetime, because the controller
    // can live on after a release.
    mBusyTimer.reset();
    mRefreshTimer.reset();
    mRefreshMethod.reset();
    mReenable.clear();
    mSaving = false;
    if (mFields)
        mFields->releaseLinks();
}

// ---- buttons ------------------------------------------------------------------------------

void KVXDialogController::save()
{
    // A press during a wait is ignored, not queued.
    if (mWaiting)
        return;
    if (mOkCancels) {
        cancel();
        return;
    }
    // Ending the edit may start that field's own callback and set mWaiting. The save still goes
    // out after it, so two answers can be due; mSaving tracks the save separately for this reason.
    if (mView)
        mView->commitEditing();
    // A menu method takes precedence: the request then goes to handleButton as a menu execution,
    // and validateAndSave is not called.
    const bool menuMethod = !mMenuDialogButtonMethod.IsEmpty();
    CKvxRequest request = _BaseRequest(menuMethod ? kKvxMenuExecute : kKvxValidate);
    if (menuMethod) {
        _startDisableUiTimer(CCString("\nValidating and executing..."));
        // Raised before the request is sent; set afterwards, it would overwrite the reset made by
        // an answer delivered inside the call.
        _Set(mSaving, true, "saving");
        request.methodName = mMenuDialogButtonMethod;
        mCallback->handleButton(std::move(request), _Deliver());
        return;
    }
    CCString caption("\nValidating fields...");
    if (mDialogType == 0)
        caption = CCString(mPlugin->isInterface() ? "\nSyncing..." : "\nProcessing...");
    _startDisableUiTimer(caption);
    _Set(mSaving, true, "saving");
    if (!mPyMethodName.IsEmpty())
        request.methodName = mPyMethodName;
    mCallback->validateAndSave(std::move(request), _Deliver());
}

void KVXDialogController::cancel()
{
    // A callback started by this commit does no harm to the closing: its answer finds mRunning
    // false and is dropped.
    if (mView)
        mView->commitEditing();
    _CloseWindow(false);
}

bool KVXDialogController::help()
{
    if (mSupportURL.IsEmpty())
        return false;
    OpenPluginSupportURL(mPlugin ? mPlugin->pluginName() : CCString(), mSupportURL);
    return true;
}

void KVXDialogController::_CloseWindow(bool saved)
{
    // Stored before endModal, since runModalDialogWithFields reads it once the modal run returns.
    // Only a running dialog ends the view's modal run, so a second close does not call it again.
    mDialogSaved = saved;
    _updateRefreshTimer(nullptr);
    mBusyTimer.reset();
    _Set(mSaving, false, "saving");
    if (mRunning && mView)
        mView->endModal();
    mRunning = false;
}

// Takes the values as they are at this moment, so later typing does not change a request already
// sent. The caller adds the method name.
CKvxRequest KVXDialogController::_BaseRequest(int type) const
{
    CKvxRequest request;
    request.fieldReps = currentFieldReps();
    request.dialogType = mDialogType;
    request.requestType = type;
    request.prefsKey = mSettingsPrefKey;
    request.elemTypeId = mElemTypeId;
    request.elemId = mElemId;
    request.pluginId = mPlugin->pluginId();
    return request;
}

TKvxDeliver KVXDialogController::_Deliver()
{
    // A weak reference, so a pending answer does not keep the flag alive. The lock fails once the
    // controller is destroyed, and the flag is false once it was only released; this is used after
    // both tests pass.
    std::weak_ptr<bool> alive = mAlive;
    return [this, alive](const CKvxResult& result) {
        auto token = alive.lock();
        if (!token || !*token)
            return; // the dialog is gone or was released
        completeRequestMethodWithDict(result);
    };
}

void KVXDialogController::_handleControlAction(KVXControl& control, bool)
{
    if (mWaiting || !mCallback->answersHandleButton() || !mRunning)
        return;
    _startDisableUiTimer(CCString("\nWaiting for server response..."));
    CKvxRequest request = _BaseRequest(kKvxFieldCallback);
    request.methodName = control.methodName();
    mCallback->handleButton(std::move(request), _Deliver());
}

void KVXDialogController::completeRequestMethodWithDict(const CKvxResult& result)
{
    if (!mRunning)
        return; // a late answer for a closed dialog
    TKvxFieldReps reps = result.fieldReps;
    // Removed so that the alert text is not stored as a value and sent back with later requests.
    reps.erase(kAlertKey);
    // Must come before the error message is set below, because ending the wait clears that
    // message.
    _stopDisableUiTimerAndRenableUi();
    // Each answer decides anew about polling: one that doesn't repeat the refresh method stops the
    // timer.
    _updateRefreshTimer(&reps);
    setFieldValues(reps);
    if (result.requestType == kKvxFieldCallback || result.requestType == kKvxRefresh) {
        reloadDynamicListControls(currentFieldReps(), true);
        if (result.showAlertText && mView)
            mView->showAlertSheet(*result.showAlertText);
        return;
    }
    // Only the save's own answer ends its wait (a field's callback sent just
    // before it may answer first).
    _Set(mSaving, false, "saving");
    // 1 closes the dialog as saved, 0 keeps it open with the error text. A missing result becomes
    // 2, which matches no branch, so the dialog stays open without a message.
    const int validation = result.validationResult.value_or(2);
    if (validation == 1) {
        _CloseWindow(true);
    } else if (validation == 0 || (validation == -1 && mButtonsEnabled)) {
        setErrorMessage(CCString(
            "Error validating fields. Hover over the red field labels above to see the error reason."));
        if (result.showAlertText && mView)
            mView->showAlertSheet(*result.showAlertText);
    } else if (validation == -1) {
        _CloseWindow(false);
    }
}

// ---- waiting and busy ------------------------------------------------------------------------

void KVXDialogController::_startDisableUiTimer(const CCString& caption)
{
    // A second call during a wait keeps the first timer and caption.
    if (mBusyTimer || mWaiting)
        return;
    mWaiting = true;
    mBusyCaption = caption;
    // The wait starts at once, but the fields are disabled only after 1500 ms. An answer after 400
    // ms leaves them untouched; with one after 2000 ms they are disabled for the last 500.
    mBusyTimer = mTimers.CreateTimer(1500, false, [this] { _disableUiTimerCallback(); });
}

void KVXDialogController::_disableUiTimerCallback()
{
    mBusyTimer.reset();
    if (!mWaiting || !mFields)
        return;
    mReenable.clear();
    // Only controls enabled right now are noted, so one that was already disabled stays so when
    // the wait ends.
    for (const auto& control : mFields->fields)
        if (control->enabled()) {
            mReenable.push_back(control->identifier());
            control->setEnabled(false);
        }
    _Set(mButtonsEnabled, false, "buttonsEnabled");
    _Set(mBusy, true, "busy");
    setErrorMessage(mBusyCaption);
    mBusyCaption = CCString();
}

void KVXDialogController::_stopDisableUiTimerAndRenableUi()
{
    mBusyTimer.reset();
    // A further answer after the wait has ended stops here and leaves an error message from a
    // failed save on screen.
    if (!mWaiting)
        return;
    mWaiting = false;
    for (const CCString& id : mReenable)
        if (KVXControl* control = field(id))
            control->setEnabled(true);
    mReenable.clear();
    _Set(mButtonsEnabled, true, "buttonsEnabled");
    _Set(mBusy, false, "busy");
    setErrorMessage(CCString());
}

// ---- refresh ------------------------------------------------------------------------------------

void KVXDialogController::_updateRefreshTimer(const TKvxFieldReps* reps)
{
    // Null values, a missing key and an empty method name all mean no polling.
    std::optional<CCString> wanted;
    if (reps) {
        auto it = reps->find(kRefreshKey);
        if (it != reps->end() && !it->second.value.IsEmpty())
            wanted = it->second.value;
    }
    // The same method keeps its running timer. As this is called for each answer, restarting would
    // delay the next tick every time.
    if (wanted == mRefreshMethod)
        return;
    mRefreshMethod = wanted;
    mRefreshTimer.reset();
    if (mRefreshMethod)
        mRefreshTimer = mTimers.CreateTimer(1000, true, [this] { _refreshTimerCallback(); });
}

void KVXDialogController::_refreshTimerCallback()
{
    // A tick during a wait is skipped, not saved up; the repeating timer tries again 1000 ms
    // later.
    if (mWaiting || !mRefreshMethod || !mCallback->answersHandleRefreshCallback() || !mRunning)
        return;
    _startDisableUiTimer(CCString("\nWaiting for plugin UI refresh..."));
    CKvxRequest request = _BaseRequest(kKvxRefresh);
    request.methodName = *mRefreshMethod;
    mCallback->handleRefreshCallback(std::move(request), _Deliver());
}

// ---- dynamic lists -------------------------------------------------------------------------------

std::vector<CKvxDynamicListRequest> KVXDialogController::_DynamicRequests(
    const TKvxFieldReps& reps, bool onlyReloading) const
{
    std::vector<CKvxDynamicListRequest> requests;
    if (!mFields)
        return requests;
    // Gathered in a pass of its own, because each request names all secure fields, including those
    // further down the dialog.
    std::vector<CCString> secure;
    for (const auto& control : mFields->fields)
        if (control->secure())
            secure.push_back(control->identifier());
    for (const auto& control : mFields->fields) {
        if (!control->requiresAutoGeneration() || (onlyReloading && !control->dynamicReload()))
            continue;
        CKvxDynamicListRequest request;
        request.fieldId = control->identifier();
        request.attributes = control->autoGenerationDetails();
        request.dialogType = mDialogType;
        request.fieldReps = reps;
        request.elemTypeId = mElemTypeId;
        request.elemId = mElemId;
        request.secureFieldIds = secure;
        requests.push_back(std::move(request));
    }
    return requests;
}

// Replaces the items and restores the choice. For a menu the order is: the first-item marker, then
// the value in reps, then the item chosen before. With "b" chosen and "c" in reps, "c" is set.
void KVXDialogController::_ApplyItems(
    KVXControl& control, const std::vector<KVXListItem>& items, const TKvxFieldReps& reps)
{
    if (control.kind() == EKvxFieldKind::kMenu) {
        const std::optional<KVXListItem> remembered = control.selectedObject();
        auto rep = reps.find(control.identifier());
        if (!remembered)
            control.setSelectedObject(kKvxSelectFirstItem); // keeps the new items from choosing for us
        control.setListContent(items);
        control.setSelectedObject(std::nullopt);
        if (remembered && *remembered == kKvxSelectFirstItem) {
            if (!items.empty())
                control.setSelectedObject(items.front());
        } else if (rep != reps.end()) {
            control.setValueString(rep->second.value);
        } else if (remembered) {
            // Matched by val alone, so an item whose other parts changed is still found, and the
            // new copy is selected. If it is gone, nothing stays selected.
            for (const KVXListItem& item : items)
                if (item.val == remembered->val) {
                    control.setSelectedObject(item);
                    break;
                }
        }
    } else {
        // The value is read before the items are replaced and put back afterwards, as a list has
        // no menu-style precedence here.
        const CCString remembered = control.valueString();
        control.setListContent(items);
        control.setValueString(remembered);
    }
}

void KVXDialogController::reloadDynamicListControls(
    const TKvxFieldReps& reps, bool onlyIfDynamicReloadingFlag)
{
    // Two modes: without the flag, the dynamic lists are filled before the call returns, as
    // opening and rebuilding need; with it, only lists marked for reloading are refilled, in the
    // background.
    if (onlyIfDynamicReloadingFlag) {
        // Refilled off the main thread; refills asked for meanwhile become one.
        if (_DynamicRequests(reps, true).empty())
            return;
        // Three requests during one refill lead to a single further refill, which takes the values
        // current at its own start.
        if (mReloadInFlight) {
            mReloadPending = true;
            return;
        }
        _StartBackgroundReload();
        return;
    }
    // A failing list ends the loop, so the lists after it keep their content, but the error is
    // logged and the dialog can still open.
    try {
        for (const CKvxDynamicListRequest& request : _DynamicRequests(reps, false))
            if (KVXControl* control = field(request.fieldId))
                _ApplyItems(*control, mCallback->getDynamicList(request), reps);
    } catch (...) {
        LogCurrentException(CCString("reloadDynamicListControls"));
    }
}

void KVXDialogController::_StartBackgroundReload()
{
    // Both flags are set before the request goes out, so refills asked for from now on are noted
    // as pending.
    mReloadInFlight = true;
    mReloadPending = false;
    std::weak_ptr<bool> alive = mAlive;
    mCallback->getDynamicListsInBackground(_DynamicRequests(currentFieldReps(), true),
        [this, alive](const std::map<CCString, std::vector<KVXListItem>>& lists) {
            auto token = alive.lock();
            if (!token || !*token)
                return;
            mReloadInFlight = false;
            // Read again on delivery rather than reused from the request, so a choice made while
            // the lists were loading is kept.
            const TKvxFieldReps reps = currentFieldReps();
            for (const auto& [id, items] : lists)
                if (KVXControl* control = field(id))
                    _ApplyItems(*control, items, reps);
            // The in-flight flag is already cleared here, and a closed dialog starts no further
            // refill.
            if (mReloadPending && mRunning)
                _StartBackgroundReload();
        });
}

// ---- device choice -------------------------------------------------------------------------------

void KVXDialogController::setSelectedDevice(const SimpleMenuItemRep& device)
{
    if (mSelectedDevice && *mSelectedDevice == device)
        return;
    try {
        // Set before the fetch, which asks for the XML with the new device's id. If the fetch then
        // fails, the new device stays selected over the old fields.
        mSelectedDevice = device;
        mElemId = device.identifier;
        NotifyChanged("selectedDevice");
        if (mDialogType != 4 || !mMenuAction)
            return;
        TConfigXmlDoc doc = mMenuAction->configUiExists
            ? mCallback->getXmlDocForType(mActionId, mElemId, CCString("getActionConfigUiXml"))
            : ParseConfigXml(CCString(kSelectDeviceXml));
        if (!doc)
            throw CNamedException(kDialogError, "Couldn't get config dialog XML.");
        // The values are saved before the controls are replaced, and following is switched off so
        // that the new controls' defaults don't hide them while the lists are filled.
        const bool wasFollowing = mFollowing;
        mFieldReps = currentFieldReps();
        mFollowing = false;
        _BuildFields(*doc);
        reloadDynamicListControls(mFieldReps, false);
        // Before a run the join is left to runModalDialogWithFields; during one it must happen
        // here, or the new controls would not show the saved values.
        if (wasFollowing)
            _JoinReps();
    } catch (...) {
        LogCurrentException(CCString("setSelectedDevice"));
    }
}
