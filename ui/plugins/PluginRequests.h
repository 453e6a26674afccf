#pragma once

// The requests of plugin configuration dialogs that run off the main thread:
// validation, field callbacks and refreshes ("UiValidate", "UiAction"), and
// the refill of dynamic lists marked for reload.
//
// Each request runs on a thread owned by the shared request handler, works
// only on the snapshot of values the dialog took on the main thread, and sends
// its plugin request without waiting in the connection's queue of blocking
// requests, so a long validation never holds up a request of the main thread.
// Every request delivers exactly one result on the main thread (a failure
// gives the result -1), unless it was cancelled; the dialog's delivery
// function drops it once the dialog is gone. At shutdown every thread is
// cancelled and joined.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "plugins/ConfigUiFields.h"
#include "ui/kit/ValueConversion.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using TKvxFieldReps = std::map<CCString, KVXFieldRepresentation>;

enum EKvxRequestType : int { kKvxValidate = 0, kKvxFieldCallback = 1, kKvxRefresh = 2, kKvxMenuExecute = 3 };

// A request as the dialog hands it to its callback object.
struct CKvxRequest
{
    std::optional<CCString> methodName;
    TKvxFieldReps fieldReps; // a snapshot: the worker reads nothing else of the dialog
    int dialogType = 0;
    int requestType = kKvxValidate;
    std::optional<CCString> prefsKey;
    std::optional<CCString> elemTypeId;
    std::optional<std::uint64_t> elemId;
    CCString pluginId;
};

struct CKvxResult
{
    TKvxFieldReps fieldReps;
    std::optional<CCString> showAlertText;
    // Validations: 1 accepted, 0 refused; any request: -1 failed.
    std::optional<int> validationResult;
    int requestType = kKvxValidate;
};

// One dynamic list to fill: the List element's attributes and the dialog's context.
struct CKvxDynamicListRequest
{
    CCString fieldId;
    std::vector<std::pair<CCString, CCString>> attributes;
    int dialogType = -1;
    TKvxFieldReps fieldReps;
    std::optional<CCString> elemTypeId;
    std::optional<std::uint64_t> elemId;
    // Fields whose values never leave for another plugin.
    std::vector<CCString> secureFieldIds;
};

// Set when the request is no longer wanted (shutdown); a waiting worker
// notices within a few hundredths of a second.
class CKvxCancel
{
public:
    bool IsCancelled() const { return mCancelled.load(); }
    void Cancel() { mCancelled.store(true); }

private:
    std::atomic<bool> mCancelled { false };
};

// Sends a plugin request from a worker thread and waits for its answer
// without holding the connection's lock of blocking requests. Throws what a
// blocking request throws, or "ShuttingDownError" when cancelled.
CXmlContainer SendRequestFromWorker(const CCString& target, const CCString& name,
    const CXmlContainer& payload, std::uint32_t timeoutSec, CKvxCancel& cancel);

// How a list fetch reaches the server: (target, request name, payload, timeout).
using TKvxSender = std::function<CXmlContainer(
    const CCString& target, const CCString& name, const CXmlContainer& payload, std::uint32_t timeoutSec)>;
// The blocking sender of the main thread.
TKvxSender MainThreadSender();

// The items of one dynamic list (getDynamicList). Raises CNamedException for
// an unknown attribute or class; errors of the server lists pass through.
std::vector<KVXListItem> FetchDynamicList(const CKvxDynamicListRequest& request, const CCString& pluginId,
    const CCString& pluginName, const TKvxSender& send);

// The payload "Data" of a validation or action request.
CXmlDict BuildRequestPayload(const CKvxRequest& request);
// The request's plugin request, answered (never throws): the conversion of
// the answer, or the failure result with its alert text.
CKvxResult performRequestMethod(const CKvxRequest& request, const TKvxSender& send);

class KVXRequestHandler
{
public:
    static KVXRequestHandler& sharedRequestHandler();

    // Runs the request on a new owned thread; deliver runs on the main thread
    // with the result (never when cancelled at shutdown).
    void start(CKvxRequest request, std::function<void(const CKvxResult&)> deliver);
    // Runs any work on a new owned thread.
    void startTask(std::function<void(CKvxCancel&)> work);
    // Cancels every request and joins every thread; later starts run nothing.
    // Main thread.
    void shutdown();
    // Allows starts again (tests that shut down and go on).
    void reopen();
    std::size_t activeCount();

private:
    struct _CWorker
    {
        std::thread thread;
        std::shared_ptr<CKvxCancel> cancel;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void _Reap();

    std::mutex mMutex;
    std::list<_CWorker> mWorkers;
    bool mShutDown = false;
};
