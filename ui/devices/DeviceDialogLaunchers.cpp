// The device dialog's launchers of the plugin dialogs, the companion device
// of a two-device INSTEON module after a define, and the help pages.

#include "ui/devices/DeviceDialogController.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/RelayDevice.h"
#include "model/elements/SpeedControlDevice.h"
#include "platform/Desktop.h"
#include "plugins/PluginModel.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/DelayedPerform.h"
#include "ui/kit/ModalGuard.h"
#include "ui/plugins/PluginDialogs.h"

#include <QPointer>

#include <algorithm>

namespace {

// Milliseconds _OpenSetUpDialogLater waits before it opens a dialog; the conditions are tested
// again when the time is up.
constexpr int kSetUpDelayMs = 100;
// updateInsteonMultiDevice acts on these two module types and returns for any other type id.
constexpr std::uint64_t kTypeIdTopBottomRelay = 569;
constexpr std::uint64_t kTypeIdLightFan = 302;

// Turns a missing client into an exception, so callers can use the reference without a null test.
// Both uses sit inside try blocks that log the error.
CDatabaseClient& Db()
{
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    if (!client)
        ThrowError(kLowLevelBadParameterError, "no database client");
    return *client;
}

// The cast gives null when the current runner is of another kind; the two plugin dialogs then end
// without a message.
CPluginDialogRunner* DeviceRunner()
{
    return dynamic_cast<CPluginDialogRunner*>(&GetPluginDialogRunner());
}

// Pairs the companion with the module's own device; an empty name renames both.
void Pair(std::uint64_t typeId, CDeviceWrapper& companion, CDeviceWrapper& own, const CCString& name)
{
    // Every type but the relay one is taken for the light and fan module, so the caller must have
    // sorted out other types first.
    if (typeId == kTypeIdTopBottomRelay)
        CDeviceRelay::SetupTopBottomPair(companion.GetDevice(), own.GetDevice(), name);
    else
        CDeviceSpeedControl::SetupLightFanPair(companion.GetDevice(), own.GetDevice(), name);
}

} // namespace

// Runs the plugin's options dialog on a copy of the current device and, if it was saved, copies
// the result back and applies it to the server.
void DeviceDialogController::doPluginOptionsDialog()
{
    if (_Protocol() != kDeviceProtocol_Plugin || !mCurrentPlugin || !mCurrentPluginDeviceType) {
        LogErrorF("doPluginOptionsDialog should only be called for plugin device types");
        return;
    }
    try {
        // The refresh comes first so that the dialog starts from the stored device. Anything but
        // kDone ends here, before mCurElem is dereferenced.
        if (refreshElemFromDb(true) != EDeviceStep::kDone || !mCurrentPluginDeviceType->configUiExists)
            return;
        CPluginDialogRunner* runner = DeviceRunner();
        if (!runner)
            return;
        // The dialog works on a copy: its Cancel leaves the device and the
        // server as they were, and a dialog window that goes during the run
        // leaves nothing half-written.
        const std::shared_ptr<OrvanePlugin> plugin = mCurrentPlugin;
        CDeviceWrapper copy(*mCurElem);
        // Detaches the copy's data from mCurElem, on which the promise about Cancel above depends.
        copy.Unshare();
        // Noted before the run, because the selected device can change while the dialog is up; the
        // result is then dropped rather than written over another device.
        const std::uint64_t id = copy.GID();
        const CModalGuard alive(this);
        const bool saved = runner->runDialogForDevice(*plugin, &copy, window());
        // The guard must be tested first: if the controller went during the run, reading mCurElem
        // would touch freed memory.
        if (!alive || !saved || !mCurElem || mCurElem->GID() != id)
            return;
        *mCurElem = copy;
        // A saved dialog counts as the set-up for plugins without a device factory. Once set,
        // _OpenSetUpDialogLater no longer opens the dialog for this device.
        if (!plugin->deviceFactoryExists() && !mCurElem->GetConfigured())
            mCurElem->SetConfigured(true);
        applyElemChangesToDb(false);
        NotifyChanged(std::vector<std::string> { "shouldShowEditButton", "pluginDeviceAddress", "deviceTypeStr" });
        _NotifyElementKeys();
    } catch (...) {
        AlertCaughtError(CCString("doPluginOptionsDialog"), CCString(), nullptr);
    }
}

// Lets the plugin edit the whole group of devices under one root, then takes over the id list that
// comes back and rebuilds the tabs from it.
void DeviceDialogController::doPluginDeviceFactory()
{
    if (_Protocol() != kDeviceProtocol_Plugin || !mCurrentPlugin || !mCurrentPlugin->deviceFactoryExists()) {
        LogErrorF("doPluginDeviceFactory should only be called for plugins with a DeviceFactory element");
        return;
    }
    // The root is the front of this list, and front() on an empty vector is undefined.
    if (mElemIdList.empty()) {
        LogErrorF("doPluginDeviceFactory requires at least one root device");
        return;
    }
    try {
        if (refreshElemFromDb(true) != EDeviceStep::kDone)
            return;
        CPluginDialogRunner* runner = DeviceRunner();
        if (!runner)
            return;
        // Holding a share keeps the plugin alive even if mCurrentPlugin is replaced while the
        // dialog runs.
        const std::shared_ptr<OrvanePlugin> plugin = mCurrentPlugin;
        const std::uint64_t current = mCurElem->GID();
        const std::uint64_t root = mElemIdList.front();
        CXmlVector list(CCString("IdList"));
        const CModalGuard alive(this);
        runner->runDeviceFactoryForDevice(*plugin, root, list, window());
        if (!alive)
            return;
        std::vector<std::uint64_t> ids;
        // strtoull returns 0 for text that is no number, and zeros are skipped: "12", "x", "40"
        // give the ids 12 and 40.
        for (const CXmlContainer& item : list)
            if (const std::uint64_t id = std::strtoull(item.GetValue().GetCString(), nullptr, 10))
                ids.push_back(id);
        if (ids.empty())
            return; // the runner keeps a group it could not read; an empty one would lose the device
        mElemIdList = ids;
        // The map is kept as long as the root is still in the group and cleared only when it has
        // left.
        if (std::find(ids.begin(), ids.end(), root) == ids.end())
            mDeviceCatAndTypeMap.clear();
        _BuildTabsFromElemIdList(false);
        const auto at = std::find(ids.begin(), ids.end(), current);
        // Selects the device that was current before: with ids 7, 9, 12 and current 9 the index is
        // 1. A device that was removed gives -1.
        _SetSelectedElemTabIndex(at == ids.end() ? -1 : static_cast<int>(at - ids.begin()), true);
    } catch (...) {
        AlertCaughtError(CCString("doPluginDeviceFactory"), CCString(), nullptr);
    }
}

// Gives a two-device module its second device: with one id in the list a companion is created,
// with two the existing one is paired again. Longer lists are left alone.
void DeviceDialogController::updateInsteonMultiDevice()
{
    if (!mCurElem || mElemIdList.empty())
        return;
    const std::uint64_t typeId = mCurElem->GetTypeIdInsteon();
    if (typeId != kTypeIdTopBottomRelay && typeId != kTypeIdLightFan)
        return;
    const char* kind = typeId == kTypeIdTopBottomRelay ? "relayDev" : "speedControl";
    if (mElemIdList.size() == 1) {
        try {
            CDeviceWrapper companion(typeId == kTypeIdTopBottomRelay ? kDeviceClass_Relay : kDeviceClass_SpeedControl,
                kDeviceProtocol_Insteon, CCString(), CCString());
            // Pairing comes before AddDevice, so the companion is added with its pairing data
            // already in it.
            Pair(typeId, companion, *mCurElem, CCString());
            std::uint64_t folder = 0;
            if (CAppEdge* edge = CAppEdge::GetInstance())
                folder = edge->GetSelectedFolderIdForType(1);
            const CDeviceWrapper added = Db().AddDevice(companion, CElemID(folder), false);
            // The id comes from the device AddDevice returned. If that call throws, the list is
            // not extended and so never names a device that was not added.
            mElemIdList.push_back(added.GID());
            applyElemChangesToDb(false);
        } catch (...) {
            LogCurrentException(CCString(kind) + " - Add");
        }
    } else if (mElemIdList.size() == 2) {
        try {
            CDeviceWrapper companion = Db().FetchDevice(mElemIdList[1]);
            companion.Unshare();
            // Passing the companion's own name avoids the renaming that an empty name would cause.
            Pair(typeId, companion, *mCurElem, companion.GetName());
            Db().ReplaceDevice(companion.GID(), companion, false, false);
            applyElemChangesToDb(false);
        } catch (...) {
            LogCurrentException(CCString(kind) + " - FetchDeviceElem/Init/Replace");
        }
    }
    // Reached after a logged failure too, so the tabs follow the id list either way. On kGone no
    // member may be touched any more.
    if (_BuildTabsFromElemIdList(true) == EDeviceStep::kGone)
        return;
    // The name and the module data changed with the pairing.
    _NotifyElementKeys();
}

void DeviceDialogController::goToDocPage()
{
    if (gTheApp)
        gTheApp->openUrlForPage(CCString("device_edit"));
}

// Asks the server for the device's help address by id, or by name while the device has no id yet.
void DeviceDialogController::goHowToWiki()
{
    try {
        if (!CAppCore::IsAppEnabled() || !mCurElem)
            return;
        CXmlDict data(CCString("Data"));
        if (mCurElem->GID() != 0)
            data["ID"].SetULong(mCurElem->GID());
        else
            data["Name"].SetString(mCurElem->GetName());
        // The opener takes only web addresses; anything else is ignored.
        OpenURL(CAppCore::SendRequest("GetWikiStringForDevice", CXmlContainer(data), 20).GetValue());
    } catch (...) {
        LogCurrentException(CCString("goHowToWiki"));
    }
}

void DeviceDialogController::_OpenSetUpDialogLater()
{
    if (!mCurElem || mCurElem->GetConfigured() || _Protocol() != kDeviceProtocol_Plugin || !mCurrentPlugin)
        return;
    // The lambda captures this pointer and not the raw one, because QPointer turns null when the
    // dialog is destroyed during the wait.
    QPointer<DeviceDialogController> self(this);
    PerformAfterDelay(this, kSetUpDelayMs, [self] {
        // What held when the wait began may have ended: the dialog can be released, the connection
        // switched or the plugin cleared.
        if (!self || self->IsReleased() || !self->IsBoundConnectionCurrent() || !self->mCurrentPlugin)
            return;
        // A device factory goes before the options dialog, which also needs a device type.
        if (self->mCurrentPlugin->deviceFactoryExists())
            self->doPluginDeviceFactory();
        else if (self->mCurrentPluginDeviceType)
            self->doPluginOptionsDialog();
    });
}
