/*
 * Runs a plugin's dialogs from the first request to the stored result. A run asks the plugin for
 * starting values, opens a modal dialog whose callbacks send requests back to the plugin, and then
 * uses what was saved. The settings, device factory and element dialogs also tell the plugin how
 * they closed, while a menu dialog may execute its result as an action. Device, event and action
 * dialogs share one path that merges the saved values into the element's properties and leaves the
 * writing to the caller. Exceptions during a run are logged and reach the caller as false.
 */
#include "ui/plugins/PluginDialogs.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/MainThread.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/GroupPluginActions.h"
#include "model/elements/DeviceBase.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/ListElem.h"
#include "model/events/EventTrigger.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/kit/Alerts.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

// A plugin not held by any shared_ptr makes shared_from_this throw. The fallback shares ownership
// with an empty pointer: it points to the plugin but neither deletes it nor keeps it alive, so in
// that case the plugin must outlive the dialog.
std::shared_ptr<OrvanePlugin> _Shared(OrvanePlugin& plugin)
{
    try {
        return plugin.shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        return std::shared_ptr<OrvanePlugin>(std::shared_ptr<OrvanePlugin>(), &plugin);
    }
}

std::vector<KVXFieldRepresentation> _List(const TKvxFieldReps& reps)
{
    std::vector<KVXFieldRepresentation> list;
    for (const auto& [id, rep] : reps)
        list.push_back(rep);
    return list;
}

// A reply of the wrong shape throws rather than giving an empty result; the callers catch that and
// go on without values.
std::optional<TKvxFieldReps> _ValuesFromReply(const CXmlContainer& reply)
{
    if (reply.GetType() != kXmlDict)
        ThrowSilentError(kLowLevelBadParameterError, "values reply is no dictionary");
    const CXmlDict& data = reply.GetDict();
    const CXmlContainer& values = data.Get("UiValuesDict");
    const CXmlContainer& errors = data.Get("UiErrorMsgDict");
    // Both dictionaries are required. A plugin with no error messages to report still has to send
    // the second one.
    if (values.GetType() != kXmlDict || errors.GetType() != kXmlDict)
        ThrowError(kLowLevelBadParameterError, "values reply without UiValuesDict and UiErrorMsgDict");
    return CreateKvxFieldRepsFromXmlDicts(&values.GetDict(), &errors.GetDict());
}

// Builds the part that the UiClosed requests have in common; _RunElementDialog adds the type and
// element IDs. The callers pass the starting values when the user cancelled, so the plugin gets a
// values dictionary either way.
CXmlDict _ClosedPayload(const char* function, bool factory, const TKvxFieldReps& reps, bool cancelled)
{
    CXmlDict payload(CCString("Data"));
    payload["UiFuncName"].SetString(CCString(function));
    payload["UiIsFactoryMode"].SetBool(factory);
    CXmlDict values(CCString("UiValuesDict"));
    CreateXmlDictFromKvxFieldReps(values, _List(reps), false);
    payload.Add(values);
    payload["UiUserCancelled"].SetBool(cancelled);
    return payload;
}

// Empty until SetPluginModelLookup is called, and read without a lock.
std::function<std::shared_ptr<OrvanePlugin>(const CCString&)> gLookup;

void TellConfigDialogRefused(const CCString& pluginName, const CCError& refusal)
{
    // Quitting cancels what waits for the server; nothing to tell then.
    if (refusal.GetKind() == CCString(kShuttingDownError))
        return;
    // The caller is itself inside a catch block, so an exception from the alert would leave
    // runConfigDialog instead of letting it return false.
    try {
        RunErrorAlert(refusal,
            CCString("The settings of \u201c") + pluginName + CCString("\u201d could not be opened."));
    } catch (...) {
        LogCurrentException(CCString("runConfigDialog"));
    }
}

} // namespace

// An empty result stands for a failed request or a malformed reply. It does not stop the callers:
// they open the dialog without starting values and, on cancel, report an empty set.
std::optional<TKvxFieldReps> GetConfigUiValuesFromPlugin1(const CCString& pluginId, const CXmlDict& payload)
{
    try {
        return _ValuesFromReply(
            CAppCore::SendPluginRequest(pluginId, "UiGetValues1", CXmlContainer(payload), 10));
    } catch (...) {
        LogCurrentException(CCString("getConfigUiValuesFromPlugin1"));
        return std::nullopt;
    }
}

// ---- the plugin's side of a dialog ---------------------------------------------------------

CPluginDialogCallbacks::CPluginDialogCallbacks(std::shared_ptr<OrvanePlugin> plugin)
    : mPlugin(std::move(plugin))
{
}

TConfigXmlDoc CPluginDialogCallbacks::getXmlDocForType(
    const std::optional<CCString>& typeId, const std::optional<std::uint64_t>& elemId, const CCString& method)
{
    // Cleared for each request, so that xmlRequestError() speaks of the latest one and not of an
    // earlier failure.
    mXmlRequestError.reset();
    try {
        CXmlDict payload(CCString("Data"));
        payload["FuncName"].SetString(method);
        // An element ID is sent just along with a type ID; on its own it is dropped. The settings
        // dialog is built with neither, so its request has the function name alone.
        if (typeId) {
            payload["Arg1"].SetString(*typeId);
            // The whole 64-bit ID: cut to 32 bits, a large ID would name another element.
            if (elemId)
                payload["Arg2"].SetULong(*elemId);
        }
        // The inner catch records errors of the request itself and throws them on to the outer
        // one, which logs them and returns null. A wrong reply type, an empty text or a parse
        // failure leaves mXmlRequestError unset, so runConfigDialog shows no alert for those.
        const CXmlContainer reply = [&] {
            try {
                return CAppCore::SendPluginRequest(
                    mPlugin->pluginId(), "CallPluginFunc", CXmlContainer(payload), 10);
            } catch (const CCError& error) {
                mXmlRequestError = error;
                throw;
            }
        }();
        // An empty reply passes this test so that the next one can judge it by its text and log a
        // message of its own.
        if (reply.GetType() != kXmlString && reply.GetType() != kXmlEmpty) {
            LogCaughtException(CCString("getXmlFromPlugin"), CCString(),
                CCString("incorrect type returned (expected XML string)"), true);
            return nullptr;
        }
        if (reply.GetValue().IsEmpty()) {
            LogCaughtException(
                CCString("getXmlFromPlugin"), CCString(), CCString("empty XML string returned"), true);
            return nullptr;
        }
        return ParseConfigXml(reply.GetValue());
    } catch (...) {
        LogCurrentException(CCString("getXmlFromPlugin"));
        return nullptr;
    }
}

// Saving, buttons and refreshes all come through here. The plugin ID is set last, replacing
// whatever the request carried, so the request goes to the plugin this dialog belongs to.
void CPluginDialogCallbacks::_Start(CKvxRequest request, TKvxDeliver deliver)
{
    request.pluginId = mPlugin->pluginId();
    KVXRequestHandler::sharedRequestHandler().start(std::move(request), std::move(deliver));
}

void CPluginDialogCallbacks::validateAndSave(CKvxRequest request, TKvxDeliver deliver)
{
    _Start(std::move(request), std::move(deliver));
}

void CPluginDialogCallbacks::handleButton(CKvxRequest request, TKvxDeliver deliver)
{
    _Start(std::move(request), std::move(deliver));
}

void CPluginDialogCallbacks::handleRefreshCallback(CKvxRequest request, TKvxDeliver deliver)
{
    _Start(std::move(request), std::move(deliver));
}

// The caller waits for the list, unlike in getDynamicListsInBackground, which hands its lists over
// through a callback.
std::vector<KVXListItem> CPluginDialogCallbacks::getDynamicList(const CKvxDynamicListRequest& request)
{
    return FetchDynamicList(request, mPlugin->pluginId(), mPlugin->pluginName(), MainThreadSender());
}

void CPluginDialogCallbacks::getDynamicListsInBackground(
    std::vector<CKvxDynamicListRequest> requests, TKvxListsDeliver deliver)
{
    // Copied into the task rather than reached through this object: the callbacks are a local
    // variable of the runner and may be gone while the task still works.
    const CCString pluginId = mPlugin->pluginId();
    const CCString pluginName = mPlugin->pluginName();
    KVXRequestHandler::sharedRequestHandler().startTask(
        [requests = std::move(requests), deliver = std::move(deliver), pluginId, pluginName](
            CKvxCancel& cancel) {
            // Holds cancel by reference, which is valid because the sender is used within this
            // task alone. A request that names no target goes to the server.
            const TKvxSender send = [&cancel](const CCString& target, const CCString& name,
                                        const CXmlContainer& payload, std::uint32_t timeout) {
                return SendRequestFromWorker(
                    target.IsEmpty() ? CCString("Server") : target, name, payload, timeout, cancel);
            };
            std::map<CCString, std::vector<KVXListItem>> lists;
            for (const CKvxDynamicListRequest& request : requests) {
                // Tested before each fetch. A cancelled task delivers nothing, not even the lists
                // it already has.
                if (cancel.IsCancelled())
                    return;
                // One failing list must not cost the others. The fetch is evaluated before the map
                // entry is made, so a failure leaves no entry: if the second of three requests
                // fails, the map holds the first and the third.
                try {
                    lists[request.fieldId] = FetchDynamicList(request, pluginId, pluginName, send);
                } catch (...) {
                    LogCurrentException(CCString("reloadDynamicListControls"));
                }
            }
            // The cancel may have come during the last fetch, after the test at the head of the
            // loop.
            if (cancel.IsCancelled())
                return;
            try {
                // The task runs on a worker, while Qt widgets may be touched on the main thread
                // only, so the delivery is passed over there. The lists are moved into the call,
                // since the task ends without them.
                ExecuteTaskOnMainThread([deliver, lists = std::move(lists)] { deliver(lists); });
            } catch (...) {
                LogCurrentException(CCString("reloadDynamicListControls"));
            }
        });
}

std::vector<SimpleMenuItemRep> CPluginDialogCallbacks::getDeviceListForFilter(const CCString& filter)
{
    return ActionStepPanelModel::getDeviceListForFilter(filter, mPlugin->pluginId());
}

// ---- runners --------------------------------------------------------------------------------

CPluginDialogRunner::CPluginDialogRunner(
    TViewFactory viewFactory, const IKvxTextMetrics& metrics, IKvxTimers& timers)
    : mViewFactory(std::move(viewFactory))
    , mMetrics(metrics)
    , mTimers(timers)
{
}

CPluginDialogRunner::~CPluginDialogRunner() = default;

// Shows one dialog and reports both what was saved and whether the owner window was destroyed
// meanwhile. The second part matters to callers that write into objects belonging to that window.
CPluginDialogRunner::SRun CPluginDialogRunner::_Run(
    KVXDialogController& dialog, const std::optional<TKvxFieldReps>& values, QWidget* parentModal)
{
    QWidget* owner = parentModal ? parentModal : QApplication::activeWindow();
    // A modal dialog keeps the event loop running, so the owner can be deleted before the call
    // returns. QPointer turns null when that happens, whereas the plain pointer would keep its old
    // value.
    const QPointer<QWidget> watch(owner);
    // Without a factory there is no view, and the controller runs with a null one.
    std::unique_ptr<IKvxDialogView> view = mViewFactory ? mViewFactory(dialog, owner) : nullptr;
    dialog.setView(view.get());
    SRun run;
    run.saved = dialog.runModalDialogWithFields(values);
    // The controller lets go of the view before the view is destroyed; the other way round it
    // would hold a dangling pointer during releaseAll.
    dialog.setView(nullptr);
    view.reset();
    dialog.releaseAll();
    // With no owner from the start this is false: there was no window to lose.
    run.ownerGone = owner && !watch;
    return run;
}

bool CPluginDialogRunner::runConfigDialog(OrvanePlugin& plugin)
{
    auto shared = _Shared(plugin);
    // Declared outside the try block for two reasons: the dialog keeps a pointer to it, and the
    // catch block below reads its recorded error.
    CPluginDialogCallbacks callbacks(shared);
    try {
        // A plugin without a settings dialog is no error, so this returns without a log entry or
        // an alert.
        if (!plugin.configUiExists())
            return false;
        CXmlDict payload(CCString("Data"));
        payload["UiFuncName"].SetString(CCString("getPrefsConfigUiValues"));
        payload["UiIsFactoryMode"].SetBool(false);
        const std::optional<TKvxFieldReps> values = GetConfigUiValuesFromPlugin1(plugin.pluginId(), payload);
        KVXDialogController dialog(std::nullopt, std::nullopt, shared, &callbacks,
            CCString("validatePrefsConfigUi"), 5, mMetrics, mTimers);
        dialog.setDefaultSupportURL(plugin.supportURL());
        dialog.setSettingsPrefKey(CCString("_root_"));
        dialog.setDialogTitle(CCString("Configure ") + plugin.pluginName());
        const std::optional<TKvxFieldReps> saved = _Run(dialog, values, nullptr).saved;
        // Has its own try block so that a failed closing notice is logged but does not turn a
        // completed save into false. After a save the plugin gets the saved values; after a cancel
        // it gets the starting ones, or an empty set if those could not be fetched.
        try {
            CAppCore::SendPluginRequest(plugin.pluginId(), "UiClosed1",
                CXmlContainer(_ClosedPayload(
                    "closedPrefsConfigUi", false, saved ? *saved : values.value_or(TKvxFieldReps()), !saved)),
                10);
        } catch (...) {
            LogCurrentException(CCString("_sendClosedConfigUi1"));
        }
        return saved.has_value();
    } catch (...) {
        LogCurrentException(CCString("runConfigDialog"));
        // The user asked for the dialog: when the server turned its request
        // down, say so rather than open nothing.
        if (const CCError* refusal = callbacks.xmlRequestError())
            TellConfigDialogRefused(plugin.pluginName(), *refusal);
        return false;
    }
}

// Opens the plugin's device factory for the group that deviceId belongs to. outElemIdList first
// receives the current group and, after the dialog, the list the plugin returns. The result says
// whether the user saved, not whether the list changed.
bool CPluginDialogRunner::runDeviceFactoryForDevice(
    OrvanePlugin& plugin, std::uint64_t deviceId, CXmlVector& outElemIdList, QWidget* parentModal)
{
    if (deviceId == 0)
        return false;
    try {
        // The group request of the database client, which the application's
        // list client does not carry.
        CXmlDict groupRequest = CElemID(deviceId).ToXmlDict();
        groupRequest.SetName(CCString("Data"));
        groupRequest["IgnorePlaceholders"].SetBool(true);
        const CXmlContainer groupReply
            = CAppCore::SendRequest("GetDeviceGroupIds", CXmlContainer(groupRequest), 20);
        // A reply of another type is read as an empty dictionary, so that it fails the IdList test
        // below with a clear error.
        const CXmlDict& group
            = groupReply.GetType() == kXmlDict ? groupReply.GetDict() : CXmlDict::GetEmptyDict();
        if (group.Get("IdList").GetType() != kXmlVector)
            ThrowError(kLowLevelBadParameterError, "reply holds no IdList vector");
        // Filled before the factory test, so the caller has the group's IDs even when the plugin
        // has no factory or the user cancels.
        outElemIdList = CXmlVector(group.Get("IdList").GetVector());
        outElemIdList.SetName(CCString("UiElemIdList"));
        const std::uint64_t groupId = group.GetULong(CCString("GroupId"));
        if (!plugin.deviceFactoryExists())
            return false;
        auto shared = _Shared(plugin);
        // Stays 0 when there is no CAppEdge instance to ask for the selected folder.
        std::uint64_t folderId = 0;
        if (CAppEdge* edge = CAppEdge::GetInstance())
            folderId = edge->GetSelectedFolderIdForType(1);
        CXmlDict payload(CCString("Data"));
        payload["UiFuncName"].SetString(CCString("getDeviceFactoryUiValues"));
        CXmlVector ids(outElemIdList);
        ids.SetName(CCString("UiElemIdList"));
        payload.Add(ids);
        payload["UiElemRootId"].SetLong(static_cast<std::int64_t>(deviceId));
        payload["UiElemGroupId"].SetLong(static_cast<std::int64_t>(groupId));
        payload["UiDefaultFolderId"].SetLong(static_cast<std::int64_t>(folderId));
        payload["UiIsFactoryMode"].SetBool(true);
        const std::optional<TKvxFieldReps> values = GetConfigUiValuesFromPlugin1(plugin.pluginId(), payload);
        // Declared before the dialog, which holds a pointer to it, and therefore destroyed after
        // it.
        CPluginDialogCallbacks callbacks(shared);
        KVXDialogController dialog(std::nullopt, std::nullopt, shared, &callbacks,
            CCString("validateDeviceFactoryUi"), 0, mMetrics, mTimers);
        dialog.setDefaultSupportURL(plugin.supportURL());
        dialog.setSettingsPrefKey(CCString("_root_"));
        const SRun run = _Run(dialog, values, parentModal);
        const std::optional<TKvxFieldReps>& saved = run.saved;
        try {
            const CXmlContainer reply = CAppCore::SendPluginRequest(plugin.pluginId(), "UiClosed3",
                CXmlContainer(_ClosedPayload("closedDeviceFactoryUi", true,
                    saved ? *saved : values.value_or(TKvxFieldReps()), !saved)),
                120);
            // Tested after the request, so that the plugin hears of the closing even if the window
            // is gone. Nothing may be written to outElemIdList from here on in that case.
            if (run.ownerGone)
                return false; // the caller's list went with its window
            // One branch refers into the reply and the other makes a new container, so the
            // expression yields a temporary. Binding it to a const reference keeps it alive to the
            // end of the block.
            const CXmlContainer& list
                = reply.GetType() == kXmlDict ? reply.GetDict().Get("UiElemIdList") : CXmlContainer();
            if (list.GetType() != kXmlVector)
                ThrowError(kLowLevelBadParameterError, "UiClosed3 reply without UiElemIdList");
            // Taken over after a cancel as well as after a save: the plugin's answer decides which
            // devices the group now has.
            outElemIdList = CXmlVector(list.GetVector());
            outElemIdList.SetName(CCString("UiElemIdList"));
        } catch (...) {
            // The caller keeps the group it had: an empty list would lose it.
            LogCurrentException(CCString("_sendClosedConfigUi3"));
        }
        return saved.has_value();
    } catch (...) {
        LogCurrentException(CCString("runConfigDialog"));
        return false;
    }
}

// Runs the dialog of a plugin's menu item and, if the dialog asks for it, executes the result as a
// plugin action. Unlike the other runners it sends no closing notice.
bool CPluginDialogRunner::runDialogForMenuAction(OrvanePlugin& plugin, const CCString& menuId,
    const CCString& menuUiName, const TPluginStringDict& options)
{
    if (menuId.IsEmpty())
        return false;
    try {
        auto shared = _Shared(plugin);
        CXmlDict payload(CCString("Data"));
        payload["UiFuncName"].SetString(CCString("getMenuActionConfigUiValues"));
        payload["UiElemTypeId"].SetString(menuId);
        payload["UiIsFactoryMode"].SetBool(false);
        const std::optional<TKvxFieldReps> values = GetConfigUiValuesFromPlugin1(plugin.pluginId(), payload);
        // The menu item's options may name the validation function; without that entry an empty
        // name is passed.
        auto method = options.find(CCString("MethodName"));
        CPluginDialogCallbacks callbacks(shared);
        KVXDialogController dialog(std::nullopt, menuId, shared, &callbacks,
            method != options.end() ? method->second : CCString(), 4, mMetrics, mTimers);
        dialog.setDefaultSupportURL(plugin.supportURL());
        dialog.setDialogTitle(menuUiName);
        const std::optional<TKvxFieldReps> saved = _Run(dialog, values, nullptr).saved;
        // Leaves with false after a cancel, and with true after a save that needs no action.
        if (!saved || !dialog.executeAsAction())
            return saved.has_value();
        // The action exists just for this call: it is filled from the dialog, written to XML and
        // sent to the server, not stored in an element here.
        CActionPlugin action(plugin.pluginId(), dialog.actionId(), 0);
        // A device ID of 0 means that none was selected, and the action then keeps the device
        // setting it was created with.
        if (dialog.selectedDeviceId() != 0)
            action.SetDeviceID(dialog.selectedDeviceId(), false);
        // Starts from the properties the new action already has for this plugin, so those without
        // a dialog field are kept when the saved values are merged in.
        CXmlDict props(action.GetMetaProps(plugin.pluginId()));
        CXmlDict converted(CCString("UiValuesDict"));
        CreateXmlDictFromKvxFieldReps(converted, _List(*saved), true);
        props.Merge(converted);
        action.SetMetaProps(plugin.pluginId(), props);
        CXmlDict data(CCString("Data"));
        CXmlDict actionXml = action.SaveXml();
        actionXml.SetName(CCString("Action"));
        data.Add(actionXml);
        CAppCore::SendCommand("ExecuteRawAction", CXmlContainer(data), false, 10);
        return true;
    } catch (...) {
        LogCurrentException(CCString("runDialogForMenuAction"));
        return false;
    }
}

// The common path of device, event and action dialogs. It returns the full new properties, or
// nothing if the user cancelled or the owner window went away. It does not write to the element:
// the caller does that, and just when there is a result.
std::optional<CXmlDict> CPluginDialogRunner::_RunElementDialog(OrvanePlugin& plugin, int kind,
    const CCString& typeId, std::uint64_t elemId, CXmlDict current, const char* valuesFunction,
    const char* validation, const CCString& title, const char* closedFunction, QWidget* parentModal)
{
    auto shared = _Shared(plugin);
    std::optional<TKvxFieldReps> values;
    // Failing to get starting values is logged and no more; values stays empty and the dialog
    // opens all the same.
    try {
        CXmlDict payload(CCString("Data"));
        payload["UiFuncName"].SetString(CCString(valuesFunction));
        payload["UiIsFactoryMode"].SetBool(false);
        // A copy is renamed for the request, because current is needed unchanged as the base of
        // the merge at the end.
        CXmlDict props(current);
        props.SetName(CCString("UiValuesDict"));
        payload.Add(props);
        payload["UiElemTypeId"].SetString(typeId);
        payload["UiElemId"].SetULong(elemId);
        values = _ValuesFromReply(
            CAppCore::SendPluginRequest(plugin.pluginId(), "UiGetValues2", CXmlContainer(payload), 10));
    } catch (...) {
        LogCurrentException(CCString("getConfigUiValuesFromPlugin2"));
    }
    CPluginDialogCallbacks callbacks(shared);
    KVXDialogController dialog(
        elemId, typeId, shared, &callbacks, CCString(validation), kind, mMetrics, mTimers);
    dialog.setDefaultSupportURL(plugin.supportURL());
    dialog.setDialogTitle(title);
    const SRun run = _Run(dialog, values, parentModal);
    // A lost owner counts as a cancel even if the user saved. The element may have belonged to
    // that window, and an empty result keeps the callers from using their pointer to it. The
    // plugin is then told of a cancel too, which matches what is stored.
    const std::optional<TKvxFieldReps> saved = run.ownerGone ? std::nullopt : run.saved;
    try {
        CXmlDict payload = _ClosedPayload(
            closedFunction, false, saved ? *saved : values.value_or(TKvxFieldReps()), !saved);
        payload["UiElemTypeId"].SetString(typeId);
        payload["UiElemId"].SetULong(elemId);
        CAppCore::SendPluginRequest(plugin.pluginId(), "UiClosed2", CXmlContainer(payload), 10);
    } catch (...) {
        LogCurrentException(CCString("_sendClosedConfigUi2"));
    }
    if (!saved)
        return std::nullopt;
    CXmlDict converted(CCString("UiValuesDict"));
    CreateXmlDictFromKvxFieldReps(converted, _List(*saved), true);
    // The merge starts from the element's existing properties, so entries the dialog has no field
    // for survive. With a and b stored and a dialog that saves b alone, a is still there
    // afterwards.
    CXmlDict merged(current);
    merged.Merge(converted);
    return merged;
}

bool CPluginDialogRunner::runDialogForDevice(
    OrvanePlugin& plugin, CDeviceWrapper* device, QWidget* parentModal)
{
    try {
        if (!device)
            return false;
        // The type is looked up before anything is opened: a device whose type the plugin does not
        // declare gives false without a dialog.
        auto type = plugin.pluginDevTypeForTypeId(device->GetTypeIdPlugin());
        if (!type)
            return false;
        const auto props = _RunElementDialog(plugin, 1, type->typeId, device->GID(),
            device->GetMetaProps(plugin.pluginId()), "getDeviceConfigUiValues", "validateDeviceConfigUi",
            CCString("Configure ") + type->typeName, "closedDeviceConfigUi", parentModal);
        if (!props)
            return false;
        // The properties are stored first, then applied, and the states are refreshed after that.
        // The answer of ApplyPluginProps is kept until the refresh is done, and just a real change
        // marks the state structure as changed.
        device->SetMetaProps(plugin.pluginId(), *props);
        const bool changed = device->ApplyPluginProps(*props);
        device->RefreshStates();
        if (changed)
            device->GetDevice().MarkStatesStructChanged();
        return true;
    } catch (...) {
        LogCurrentException(CCString("runDialogForDevice"));
        return false;
    }
}

bool CPluginDialogRunner::runDialogForEvent(
    OrvanePlugin& plugin, CEventPluginTrigger* trigger, QWidget* parentModal)
{
    try {
        if (!trigger)
            return false;
        auto event = plugin.pluginEventForTypeId(trigger->GetTypeID());
        if (!event)
            return false;
        // Type ID, label and the three function names are what sets this apart from the device
        // dialog; the trigger's own ID goes out as the element ID.
        const auto props = _RunElementDialog(plugin, 2, event->eventId, trigger->GID(),
            trigger->GetMetaProps(plugin.pluginId()), "getEventConfigUiValues", "validateEventConfigUi",
            CCString("Configure ") + event->eventLabel, "closedEventConfigUi", parentModal);
        if (!props)
            return false;
        trigger->SetMetaProps(plugin.pluginId(), *props);
        return true;
    } catch (...) {
        LogCurrentException(CCString("dialogForEventId"));
        return false;
    }
}

bool CPluginDialogRunner::runDialogForAction(
    OrvanePlugin& plugin, CActionWrapper* action, QWidget* parentModal)
{
    try {
        if (!action)
            return false;
        auto descriptor = plugin.pluginActionForTypeId(action->GetTypeID());
        if (!descriptor)
            return false;
        // The element ID passed here is that of the action's device, not of the action, so
        // UiElemId tells the plugin which device is being acted on.
        const auto props = _RunElementDialog(plugin, 3, descriptor->actionId, action->GetDeviceID(),
            action->GetProps(), "getActionConfigUiValues", "validateActionConfigUi",
            CCString("Configure ") + descriptor->actionLabel, "closedActionConfigUi", parentModal);
        if (!props)
            return false;
        // Reached with a result only, that is, after a save with the owner window still there, so
        // the action pointer is used again just in that case.
        action->SetProps(*props);
        return true;
    } catch (...) {
        LogCurrentException(CCString("dialogForActionId"));
        return false;
    }
}

// Replaces any earlier lookup; passing an empty function takes it away again.
void SetPluginModelLookup(std::function<std::shared_ptr<OrvanePlugin>(const CCString&)> lookup)
{
    gLookup = std::move(lookup);
}

std::shared_ptr<OrvanePlugin> FindPluginModel(const CCString& pluginId)
{
    // Calling an empty std::function throws, so without a lookup the answer is null, the same as
    // for a plugin that is not found.
    return gLookup ? gLookup(pluginId) : nullptr;
}

bool RunPluginConfigDialogForId(const CCString& pluginId)
{
    // This shared pointer keeps the plugin alive for as long as its modal dialog is open, even if
    // other owners let go of it meanwhile.
    std::shared_ptr<OrvanePlugin> plugin = FindPluginModel(pluginId);
    if (!plugin)
        return false;
    return plugin->runConfigDialog();
}
