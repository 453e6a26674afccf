#pragma once

// The dialog runners of a plugin: they fetch a dialog's values from the
// plugin, run its configuration dialog, tell the plugin that it closed and
// hand the saved values on; and the plugin side of a running dialog (its
// configuration XML, its requests and its dynamic lists). The window comes
// from a factory, so tests run the dialogs without showing anything.

#include "foundation/CCError.h"
#include "plugins/PluginModel.h"
#include "ui/plugins/ConfigDialogController.h"

#include <functional>
#include <memory>
#include <optional>

class CActionWrapper;
class CDeviceWrapper;
class CEventPluginTrigger;
class CXmlVector;
class QWidget;

// The plugin's side of one running dialog.
class CPluginDialogCallbacks : public IKvxCallbackObject
{
public:
    explicit CPluginDialogCallbacks(std::shared_ptr<OrvanePlugin> plugin);

    TConfigXmlDoc getXmlDocForType(const std::optional<CCString>& typeId,
        const std::optional<std::uint64_t>& elemId, const CCString& method) override;
    void validateAndSave(CKvxRequest request, TKvxDeliver deliver) override;
    void handleButton(CKvxRequest request, TKvxDeliver deliver) override;
    void handleRefreshCallback(CKvxRequest request, TKvxDeliver deliver) override;
    std::vector<KVXListItem> getDynamicList(const CKvxDynamicListRequest& request) override;
    void getDynamicListsInBackground(
        std::vector<CKvxDynamicListRequest> requests, TKvxListsDeliver deliver) override;
    // From the mirrored devices, sorted by name (the action step model's list).
    std::vector<SimpleMenuItemRep> getDeviceListForFilter(const CCString& filter) override;
    // Why the last request for a dialog's XML failed (the server's refusal, a
    // lost connection, a time-out); null when it was answered.
    const CCError* xmlRequestError() const { return mXmlRequestError ? &*mXmlRequestError : nullptr; }

private:
    void _Start(CKvxRequest request, TKvxDeliver deliver);
    std::shared_ptr<OrvanePlugin> mPlugin;
    std::optional<CCError> mXmlRequestError;
};

// Every runner takes the window that opens the dialog (null: the active
// window). When that window goes during the modal run, the run is cancelled
// and nothing is written into what the caller gave: the caller's copies went
// with it.
class CPluginDialogRunner : public IPluginDialogRunner
{
public:
    using TViewFactory = std::function<std::unique_ptr<IKvxDialogView>(KVXDialogController&, QWidget* owner)>;

    CPluginDialogRunner(
        TViewFactory viewFactory, const IKvxTextMetrics& metrics, IKvxTimers& timers = DefaultKvxTimers());
    ~CPluginDialogRunner() override;

    bool runConfigDialog(OrvanePlugin& plugin) override;
    bool runDialogForMenuAction(OrvanePlugin& plugin, const CCString& menuId, const CCString& menuUiName,
        const TPluginStringDict& options) override;
    // NO for device id 0 (list untouched) or a plugin without a factory
    // (list filled with the device's group). The plugin's final list
    // replaces the caller's; a failed close keeps the caller's list.
    bool runDeviceFactoryForDevice(OrvanePlugin& plugin, std::uint64_t deviceId, CXmlVector& outElemIdList,
        QWidget* parentModal = nullptr);
    // The calling editor's private copy gets the saved values; a cancel
    // changes nothing.
    bool runDialogForDevice(OrvanePlugin& plugin, CDeviceWrapper* device, QWidget* parentModal = nullptr);
    bool runDialogForEvent(
        OrvanePlugin& plugin, CEventPluginTrigger* trigger, QWidget* parentModal = nullptr);
    bool runDialogForAction(OrvanePlugin& plugin, CActionWrapper* action, QWidget* parentModal = nullptr);

private:
    // "UiGetValues2", the dialog, "UiClosed2": the saved values, converted
    // for the element (unrecognised types skipped), or nothing (also when
    // the opening window went).
    std::optional<CXmlDict> _RunElementDialog(OrvanePlugin& plugin, int kind, const CCString& typeId,
        std::uint64_t elemId, CXmlDict current, const char* valuesFunction, const char* validation,
        const CCString& title, const char* closedFunction, QWidget* parentModal);
    struct SRun
    {
        std::optional<TKvxFieldReps> saved;
        bool ownerGone = false; // the opening window went during the run
    };
    SRun _Run(KVXDialogController& dialog, const std::optional<TKvxFieldReps>& values, QWidget* parentModal);

    TViewFactory mViewFactory;
    const IKvxTextMetrics& mMetrics;
    IKvxTimers& mTimers;
};

// The values request ("UiGetValues1"); nothing when it failed (logged).
std::optional<TKvxFieldReps> GetConfigUiValuesFromPlugin1(const CCString& pluginId, const CXmlDict& payload);

// The application's shell asks for a plugin's preferences dialog by id (the
// first launch of a plugin); the application registers how ids find models.
void SetPluginModelLookup(std::function<std::shared_ptr<OrvanePlugin>(const CCString&)> lookup);
bool RunPluginConfigDialogForId(const CCString& pluginId);
// The registered model of the id, or null.
std::shared_ptr<OrvanePlugin> FindPluginModel(const CCString& pluginId);
