/*
 * Opens the device dialog for a named device, takes a picture and closes the dialog again. The
 * public functions differ in the device they name and, for the X10 options, in what they grab
 * while the dialog is open. Each gives a null picture when there is no database, no device of that
 * name or no dialog in the window registry.
 */
#include "ui/gallery/GalleryDevices.h"

#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/elements/DeviceWrapper.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/gallery/Gallery.h"
#include "ui/kit/WindowRegistry.h"

namespace {

// The dialog of the demo house's device of that name, opened as Edit Device
// opens it; closing it after the picture sends nothing.
template <class TRender> QPixmap WithDialog(const char* deviceName, TRender render)
{
    CDatabaseClient* database = CDatabaseClient::GetCurrent();
    if (database == nullptr || !database->DeviceNameExists(CCString(deviceName)))
        return QPixmap();
    const CDeviceWrapper& device = database->GetDeviceByName(CCString(deviceName));
    // Both ids are read out before the dialog opens, so the device reference is not needed once
    // the event loop runs.
    const std::uint64_t id = device.GID();
    const std::uint64_t group = device.GetDevice().GetGroupID();
    CCString title(deviceName);
    title.Quote();
    DeviceDialogController::openDialogFor(id, CCString("Edit Device ") + title);
    // The dialog is registered under the id of the group when the device has one: device 41 in
    // group 40 is found under "40", without a group under "41".
    auto* dialog
        = FindWindowControllerOf<DeviceDialogController>(CCString(DeviceDialogController::kWindowName),
            CCString(std::to_string(group != 0 ? group : id).c_str()));
    if (dialog == nullptr)
        return QPixmap();
    CGallery::Settle();
    // The render has to finish with the dialog before it returns, as closeHit follows at once.
    const QPixmap picture = render(*dialog);
    dialog->closeHit();
    return picture;
}

QPixmap DialogOf(const char* deviceName)
{
    return WithDialog(
        deviceName, [](DeviceDialogController& dialog) { return CGallery::Grab(dialog.window()); });
}

} // namespace

QPixmap DeviceDialogRelay(CGallery&)
{
    return DialogOf("Kitchen Under Cabinet");
}

QPixmap DeviceDialogDimmer(CGallery&)
{
    return DialogOf("Living Room Lamp");
}

QPixmap DeviceDialogSprinkler(CGallery&)
{
    return DialogOf("Lawn Sprinklers");
}

QPixmap DeviceDialogThermostat(CGallery&)
{
    return DialogOf("Downstairs Thermostat");
}

QPixmap DeviceDialogIOModule(CGallery&)
{
    return DialogOf("Garage Door");
}

QPixmap DeviceDialogMotionSensor(CGallery&)
{
    return DialogOf("Hallway Motion");
}

QPixmap DeviceDialogX10(CGallery&)
{
    return DialogOf("Garden Lamp");
}

// Grabbing cancels the definition, so the lamp keeps its flags.
QPixmap DeviceX10Options(CGallery&)
{
    // The options dialog runs on top of the open device dialog; GrabModal cancels it and returns
    // before WithDialog closes the one below.
    return WithDialog("Garden Lamp", [](DeviceDialogController& dialog) {
        return CGallery::GrabModal([&dialog] { dialog.doX10OptionsDialog(); });
    });
}
