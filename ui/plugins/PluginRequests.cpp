/*
 * Turns a dialog's values into request payloads, sends them to a plugin or the server, and turns
 * the answers into field values or list items. FetchDynamicList and performRequestMethod leave the
 * transport to a sender that the caller passes in: the blocking one of MainThreadSender, or one
 * that KVXRequestHandler::start builds around SendRequestFromWorker. In the handler a request goes
 * from start to a worker thread, through performRequestMethod, and back to the main thread for
 * delivery. One mutex guards the worker list and the shutdown flag, while each worker reports its
 * end through a flag of its own.
 */
#include "ui/plugins/PluginRequests.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/NamedException.h"

#include <chrono>

namespace {

const CCString kZwaveId("com.halvernsystems.orvaneplugin.zwave");
const CCString kFactoryValidation("validateDeviceFactoryUi");

std::vector<KVXFieldRepresentation> _RepList(const TKvxFieldReps& reps)
{
    std::vector<KVXFieldRepresentation> list;
    list.reserve(reps.size());
    for (const auto& [id, rep] : reps)
        list.push_back(rep);
    return list;
}

// Returns a pointer into the request's own attributes, valid only as long as the request. The
// first of several equal names wins, and null tells a missing attribute from an empty one.
const CCString* _Attr(const CKvxDynamicListRequest& request, const char* name)
{
    for (const auto& [key, value] : request.attributes)
        if (key.GetStdString() == name)
            return &value;
    return nullptr;
}

} // namespace

CXmlContainer SendRequestFromWorker(const CCString& target, const CCString& name,
    const CXmlContainer& payload, std::uint32_t timeoutSec, CKvxCancel& cancel)
{
    struct CState
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
        CXmlContainer reply;
        std::optional<CCError> error;
    };
    // Shared with the reply callback instead of living on the stack: a cancelled wait leaves this
    // function while the request is still under way, and a late answer must still find somewhere
    // to write.
    auto state = std::make_shared<CState>();
    CAppCore::SendPluginRequestAsync(
        target, name, payload, timeoutSec, [state](const CXmlContainer& reply, const CCError* error) {
            std::lock_guard<std::mutex> hold(state->mutex);
            if (error) {
                state->error = *error;
            } else {
                state->reply = reply;
                // Cuts the stored copy loose from the tree that the callback's caller still holds,
                // before the worker touches it.
                state->reply.DetachDeep(true);
            }
            state->done = true;
            state->condition.notify_all();
        });
    std::unique_lock<std::mutex> lock(state->mutex);
    // An answer, an error or a cancel ends this loop; the timeout is not measured here but handed
    // to the asynchronous send. Cancelling sets a flag without signalling the condition, so the
    // wait runs in slices of 20 ms and the flag is read between them.
    while (!state->done) {
        if (cancel.IsCancelled())
            ThrowSilentError(kShuttingDownError, "plugin request cancelled");
        state->condition.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (state->error)
        throw *state->error;
    // Swapped out, not copied: the state may be freed on the main thread, and
    // a shared tree's use count is not atomic.
    CXmlContainer reply;
    reply.Swap(state->reply);
    return reply;
}

// An empty target means the server itself, which is how FetchDynamicList asks for the built-in
// lists; any other target is a plugin id.
TKvxSender MainThreadSender()
{
    return [](const CCString& target, const CCString& name, const CXmlContainer& payload,
               std::uint32_t timeout) {
        if (target.IsEmpty())
            return CAppCore::SendRequest(name, payload, timeout);
        return CAppCore::SendPluginRequest(target, name, payload, timeout);
    };
}

// The class attribute picks the source: a dotted name that starts with "orvane" is a server list,
// "self" is the calling plugin, and anything else is taken as a plugin id. Attributes are checked
// first, so an unknown one raises before a request is sent.
std::vector<KVXListItem> FetchDynamicList(const CKvxDynamicListRequest& request, const CCString& pluginId,
    const CCString& pluginName, const TKvxSender& send)
{
    for (const auto& [key, value] : request.attributes) {
        const std::string& k = key.GetStdString();
        if (k != "class" && k != "filter" && k != "method" && k != "dynamicReload")
            throw CNamedException(
                "Dynamic <List> elements must contain a class attribute, a method attribute, and an optional "
                "filter attribute.",
                CCString("unknown attribute: ") + key);
    }
    const CCString* cls = _Attr(request, "class");
    const CCString filter = _Attr(request, "filter") ? *_Attr(request, "filter") : CCString();
    if (!cls)
        throw CNamedException("Dynamic <List> elements must contain a class attribute.",
            CCString("filter with no class: ") + filter);
    std::vector<CCString> parts;
    cls->SplitOnDots(parts);
    CXmlVector result(CCString("Data"));
    if (!parts.empty() && parts.front().GetStdString() == "orvane") {
        static const std::map<std::string, const char*> kLists { { "devices", "DeviceEnumList" },
            { "triggers", "TriggerEnumList" }, { "schedules", "TDTriggerEnumList" },
            { "actionGroups", "ActionGroupEnumList" }, { "controlPages", "ControlPageEnumList" },
            { "variables", "VariableEnumList" } };
        // Only the first and last parts count: "orvane.devices" asks for DeviceEnumList, while a
        // bare "orvane" is its own last part, matches no list and raises.
        const std::string last = parts.back().GetStdString();
        CXmlDict payload(CCString("Data"));
        CCString name;
        if (last == "serialPorts") {
            payload["FilterList"].SetString(filter);
            name = CCString("GetSerialPortList");
        } else if (auto it = kLists.find(last); it != kLists.end()) {
            payload["SortByName"].SetBool(true);
            payload["FilterList"].SetString(filter);
            if (!pluginId.IsEmpty())
                payload["SelfId"].SetString(pluginId);
            name = CCString(it->second);
        } else {
            throw CNamedException("Dynamic <List> elements must have a valid class attribute.",
                CCString("unknown class: ") + *cls);
        }
        // Errors are not caught on this path and reach the caller. A reply that is not a vector
        // leaves the result empty, which gives an empty list.
        const CXmlContainer reply = send(CCString(), name, CXmlContainer(payload), 20);
        if (reply.GetType() == kXmlVector)
            result = CXmlVector(reply.GetVector());
    } else {
        const CCString target = cls->GetStdString() == "self" ? pluginId : *cls;
        CXmlDict payload(CCString("Data"));
        payload["UiFuncName"].SetString(_Attr(request, "method") ? *_Attr(request, "method") : CCString());
        payload["UiFilterArg"].SetString(filter);
        payload["UiIsFactoryMode"].SetBool(request.dialogType == 0);
        if (request.elemTypeId)
            payload["UiElemTypeId"].SetString(*request.elemTypeId);
        if (request.elemId)
            payload["UiElemId"].SetULong(*request.elemId);
        TKvxFieldReps reps = request.fieldReps;
        // Compares the resolved target, so "self" and the plugin's own id written out both keep
        // the secure values.
        if (target != pluginId) // another plugin never sees this one's secrets
            for (const CCString& id : request.secureFieldIds)
                reps.erase(id);
        CXmlDict values(CCString("UiValuesDict"));
        CreateXmlDictFromKvxFieldReps(values, _RepList(reps), false);
        payload.Add(values);
        std::vector<KVXListItem> items;
        try {
            const CXmlContainer reply
                = send(target, CCString("GetUiDynamicList"), CXmlContainer(payload), 10);
            if (reply.GetType() == kXmlVector)
                result = CXmlVector(reply.GetVector());
        } catch (const CCError& e) {
            // An error here does not raise: it becomes two rows of the list, a heading and then
            // the target's id or the error text, so the reason shows in the list itself.
            // Exceptions other than CCError pass through.
            if (e.GetKind() == CCString(kPacketTargetNotConnectedError)) {
                items.push_back(
                    { CCString("Targeted Plugin Not Running:"), CCString("Targeted Plugin Not Running:") });
                items.push_back({ target, target });
            } else {
                items.push_back({ CCString("Failed to Get UI List from Plugin:"),
                    CCString("Failed to Get UI List from Plugin:") });
                items.push_back({ e.GetDescription(), e.GetDescription() });
            }
            return items;
        }
    }
    std::vector<KVXListItem> items;
    // A dictionary gives name and id separately, while a plain value serves as both: "Kitchen"
    // becomes an item with the name and the id "Kitchen".
    for (const CXmlContainer& item : result) {
        if (item.GetType() == kXmlDict) {
            const CXmlDict& dict = item.GetDict();
            const CCString name = dict.GetValue(CCString("Name"));
            const CCString id = dict.GetValue(CCString("ID"));
            if (id.IsEmpty()) {
                WriteLog(1, pluginName,
                    CCString("Found dynamic list element (") + name
                        + CCString(") with no value - skipping that item"));
                continue;
            }
            items.push_back({ name, id });
        } else {
            items.push_back({ item.GetValue(), item.GetValue() });
        }
    }
    return items;
}

// Unset optional parts are left out of the payload, except the method name, which is sent as an
// empty string. Factory mode is true for dialog type 0 alone.
CXmlDict BuildRequestPayload(const CKvxRequest& request)
{
    CXmlDict payload(CCString("Data"));
    payload["UiFuncName"].SetString(request.methodName ? *request.methodName : CCString());
    payload["UiIsFactoryMode"].SetBool(request.dialogType == 0);
    if (request.prefsKey)
        payload["UiPrefsKey"].SetString(*request.prefsKey);
    if (request.elemTypeId)
        payload["UiElemTypeId"].SetString(*request.elemTypeId);
    if (request.elemId)
        payload["UiElemId"].SetULong(*request.elemId);
    CXmlDict values(CCString("UiValuesDict"));
    CreateXmlDictFromKvxFieldReps(values, _RepList(request.fieldReps), false);
    payload.Add(values);
    return payload;
}

CKvxResult performRequestMethod(const CKvxRequest& request, const TKvxSender& send)
{
    CKvxResult result;
    result.requestType = request.requestType;
    // A menu dialog's execute step counts as a validation: it goes out as UiValidate and gets the
    // result 1 or 0. The other types go out as UiAction and leave validationResult unset on
    // success.
    const bool validation = request.requestType == kKvxValidate || request.requestType == kKvxMenuExecute;
    // Chosen by the method name alone; it raises the timeout from 10 to 600 seconds and selects
    // the alert text after a failure.
    const bool factory = request.methodName && *request.methodName == kFactoryValidation;
    try {
        const CXmlDict payload = BuildRequestPayload(request);
        const CCString name(validation ? "UiValidate" : "UiAction");
        const CXmlContainer reply = send(request.pluginId, name, CXmlContainer(payload), factory ? 600 : 10);
        // A reply of another type is read as an empty dictionary, so the lookups below find no
        // values and no errors.
        const CXmlDict& data = reply.GetType() == kXmlDict ? reply.GetDict() : CXmlDict::GetEmptyDict();
        const CXmlContainer& values = data.Get("UiValuesDict");
        const CXmlContainer& errors = data.Get("UiErrorMsgDict");
        CXmlDict errorsCopy(CCString("UiErrorMsgDict"));
        if (errors.GetType() == kXmlDict)
            errorsCopy = errors.GetDict();
        std::optional<CCString> alert;
        // The alert travels among the field errors under a reserved key. It is taken out of a copy
        // before the conversion, which would otherwise see it as the error of a field called
        // showAlertText.
        if (errorsCopy.HasKey("showAlertText")) {
            alert = errorsCopy.GetValue(CCString("showAlertText"));
            errorsCopy.Remove("showAlertText");
        }
        result.fieldReps = CreateKvxFieldRepsFromXmlDicts(
            values.GetType() == kXmlDict ? &values.GetDict() : nullptr, &errorsCopy);
        result.showAlertText = alert;
        if (validation)
            result.validationResult = ConfigBoolValue(data.GetValue(CCString("UiValidationResult"))) ? 1 : 0;
    } catch (...) {
        // Whatever failed, the dialog hears of it: it must not wait for ever.
        LogCurrentException(CCString("performRequestMethod"));
        // A cancelled wait lands here too, as its exception is caught like the others; start then
        // sees the cancel flag and drops this result.
        result.fieldReps.clear();
        result.validationResult = -1;
        if (factory && request.pluginId == kZwaveId)
            result.showAlertText
                = CCString("Communication with the Z-Wave network timed out. Try again or Cancel.");
        else if (factory)
            result.showAlertText = CCString("Communication with the plugin timed out. Try again or Cancel.");
        else
            result.showAlertText = CCString("Communication with the plugin timed out.");
    }
    return result;
}

// ---- the shared handler ------------------------------------------------------------------

KVXRequestHandler& KVXRequestHandler::sharedRequestHandler()
{
    // Never deleted, so no destructor meets a running thread at exit; ending the threads is the
    // task of shutdown.
    static KVXRequestHandler* handler = new KVXRequestHandler;
    return *handler;
}

void KVXRequestHandler::start(CKvxRequest request, std::function<void(const CKvxResult&)> deliver)
{
    startTask([request = std::move(request), deliver = std::move(deliver)](CKvxCancel& cancel) {
        // Holding the cancel object by reference is enough, because the thread's closure in
        // startTask owns a share of it for as long as the work runs.
        const TKvxSender send = [&cancel](const CCString& target, const CCString& name,
                                    const CXmlContainer& payload, std::uint32_t timeout) {
            return SendRequestFromWorker(target, name, payload, timeout, cancel);
        };
        CKvxResult result = performRequestMethod(request, send);
        // Checked after the request, because a cancelled one comes back as an ordinary failure
        // result that must not reach the dialog.
        if (cancel.IsCancelled())
            return;
        try {
            ExecuteTaskOnMainThread([deliver, result = std::move(result)] { deliver(result); });
        } catch (...) {
            LogCurrentException(CCString("performRequestMethod"));
        }
    });
}

void KVXRequestHandler::startTask(std::function<void(CKvxCancel&)> work)
{
    // One lock covers the shutdown check and the insertion, so no thread can be added after
    // shutdown has taken the list.
    std::lock_guard<std::mutex> hold(mMutex);
    _Reap();
    if (mShutDown)
        return;
    _CWorker worker;
    worker.cancel = std::make_shared<CKvxCancel>();
    worker.done = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own shares of both flags and does not touch its list entry, so the
    // entry can be moved while the work runs.
    worker.thread = std::thread([work = std::move(work), cancel = worker.cancel, done = worker.done] {
        // An exception that leaves a thread's function ends the process, so it stops here.
        try {
            work(*cancel);
        } catch (...) {
            LogCurrentException(CCString("performRequestMethod"));
        }
        // Set last, so a join in _Reap waits only for the thread's final return.
        done->store(true);
    });
    mWorkers.push_back(std::move(worker));
}

// The caller must hold mMutex. A finished thread is joined before its entry is erased, because
// destroying a joinable std::thread terminates the process.
void KVXRequestHandler::_Reap()
{
    for (auto it = mWorkers.begin(); it != mWorkers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = mWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

void KVXRequestHandler::shutdown()
{
    // The list is taken under the lock but joined without it, so a worker that calls startTask or
    // activeCount on its way out does not deadlock with the join.
    std::list<_CWorker> workers;
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mShutDown = true;
        workers.swap(mWorkers);
    }
    // All are cancelled before the first join, so the waits overlap instead of adding up. Work
    // given to startTask has to watch its cancel flag, or the join lasts until that work ends by
    // itself.
    for (_CWorker& worker : workers)
        worker.cancel->Cancel();
    for (_CWorker& worker : workers)
        worker.thread.join();
}

void KVXRequestHandler::reopen()
{
    std::lock_guard<std::mutex> hold(mMutex);
    mShutDown = false;
}

// Reaps first, so threads that have finished but are still listed do not count.
std::size_t KVXRequestHandler::activeCount()
{
    std::lock_guard<std::mutex> hold(mMutex);
    _Reap();
    return mWorkers.size();
}
