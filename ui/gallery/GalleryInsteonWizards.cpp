/*
 * Puts the INSTEON wizards on a chosen step, or the sync-all prompt in a chosen variant, and grabs
 * the window. The step or variant is a template argument, so each picture is a plain function
 * without further parameters. The define wizard works on a device made up here, the sync wizard on
 * one fetched from the database.
 */
#include "ui/gallery/GalleryInsteonWizards.h"

#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "ui/devices/InsteonWizards.h"
#include "ui/gallery/Gallery.h"

namespace {

// A module as the define wizard shows it once the server has identified it.
void Identify(CDeviceWrapper& device)
{
    device.SetClass(kDeviceClass_Dimmer);
    device.SetTypeName(CCString("LampLinc Dimmer (2457D2)"));
    device.SetVersionByte(0x41);
    CInsteonTypeInfo info;
    info.flags = 0x4000;
    device.SetInsteonTypeInfo(info);
}

// Shared end of both wizards: the step is set before the grab and the wizard released after it, so
// callers do all their preparation first.
template <class TWizard> QPixmap AtStep(TWizard& wizard, int step)
{
    wizard.setCurrentStateIndex(step);
    const QPixmap picture = CGallery::Grab(wizard.window());
    wizard.releaseAll();
    return picture;
}

} // namespace

template <int Step> QPixmap InsteonDefineWizard(CGallery&)
{
    CDeviceWrapper device(kDeviceClass_Device, kDeviceProtocol_Insteon, CCString("Reading Lamp"));
    device.SetInsteonAddress(0xFFFFFFFF);
    // Steps 2 and 5 show a module already identified; step 0 comes before that and keeps the bare
    // device.
    if (Step >= 2)
        Identify(device);
    DeviceDefineInsteonDialogController wizard(device, CCString());
    wizard.setAddress1(QStringLiteral("2A"));
    wizard.setAddress2(QStringLiteral("3B"));
    wizard.setAddress3(QStringLiteral("4C"));
    return AtStep(wizard, Step);
}

template <int Step> QPixmap InsteonSyncWizard(CGallery&)
{
    CDatabaseClient* database = CDatabaseClient::GetCurrent();
    if (!database)
        return QPixmap();
    const std::uint64_t id = database->LookupIDByName(1, CCString("Living Room Lamp"), true);
    // An id of 0 means that no such device was found, and the picture is null.
    if (id == 0)
        return QPixmap();
    CDeviceWrapper device = database->FetchDevice(id);
    DeviceSyncInsteonDialogController wizard(device, CCString());
    return AtStep(wizard, Step);
}

template <int Variant> QPixmap InsteonSyncAllPrompt(CGallery&)
{
    // The number is cast unchecked, so the instantiations below must stay in step with the values
    // of EVariant.
    DeviceSyncAllInsteonDialogController prompt(
        static_cast<DeviceSyncAllInsteonDialogController::EVariant>(Variant));
    const QPixmap picture = CGallery::Grab(prompt.window());
    prompt.releaseAll();
    return picture;
}

// The templates' bodies are in this file alone, so a further step or variant needs a line here
// before another file can use it.
template QPixmap InsteonDefineWizard<0>(CGallery&);
template QPixmap InsteonDefineWizard<2>(CGallery&);
template QPixmap InsteonDefineWizard<5>(CGallery&);
template QPixmap InsteonSyncWizard<0>(CGallery&);
template QPixmap InsteonSyncWizard<3>(CGallery&);
template QPixmap InsteonSyncWizard<5>(CGallery&);
template QPixmap InsteonSyncAllPrompt<0>(CGallery&);
template QPixmap InsteonSyncAllPrompt<1>(CGallery&);
template QPixmap InsteonSyncAllPrompt<2>(CGallery&);
