#include "ui/gallery/GalleryDeviceLaunchers.h"

#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/gallery/Gallery.h"
#include "ui/kit/WindowRegistry.h"

namespace {

// The device dialog of the demo house's device of that name, as Edit Device
// opens it.
DeviceDialogController* OpenDialog(const char* deviceName)
{
    CDatabaseClient* database = CDatabaseClient::GetCurrent();
    if (database == nullptr || !database->DeviceNameExists(CCString(deviceName)))
        return nullptr;
    const CDeviceWrapper& device = database->GetDeviceByName(CCString(deviceName));
    const std::uint64_t id = device.GID();
    const std::uint64_t group = device.GetDevice().GetGroupID();
    DeviceDialogController::openDialogFor(id, CCString("Edit Device"));
    auto* dialog = FindWindowControllerOf<DeviceDialogController>(CCString(DeviceDialogController::kWindowName),
        CCString(std::to_string(group != 0 ? group : id).c_str()));
    CGallery::Settle();
    return dialog;
}

} // namespace

QPixmap PluginDeviceDialog(CGallery&)
{
    DeviceDialogController* dialog = OpenDialog("Weather Station");
    if (!dialog)
        return QPixmap();
    const QPixmap picture = CGallery::GrabModal([dialog] { dialog->doPluginOptionsDialog(); });
    dialog->closeHit();
    return picture;
}

QPixmap DeviceDialogCompanionTabs(CGallery&)
{
    // The define learnt that the module is a two-outlet one: its second
    // outlet becomes a device of the group. (The gallery's server keeps it.)
    DeviceDialogController* dialog = OpenDialog("Coffee Maker");
    if (!dialog)
        return QPixmap();
    dialog->CurElem()->SetTypeIdInsteon(569);
    dialog->updateInsteonMultiDevice();
    CGallery::Settle(300);
    const QPixmap picture = CGallery::Grab(dialog->window());
    dialog->closeHit();
    return picture;
}
