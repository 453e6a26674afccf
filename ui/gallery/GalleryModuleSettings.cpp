// The module settings of the device dialog, pictured over demo house
// devices. The copy is the gallery's own: nothing is written to the server.

#include "ui/gallery/GalleryModuleSettings.h"

#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "ui/devices/DeviceCopyHost.h"
#include "ui/devices/DeviceModuleSettings.h"
#include "ui/devices/ModuleSettingsSheets.h"
#include "ui/gallery/Gallery.h"

#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace {

// Plays the part of the device dialog for CDeviceModuleSettings. It offers a device copy and a
// bare window, and its refresh, apply and commit calls report success without doing anything, so
// edits end in mCopy. Callers must keep the host alive as long as the model built on it.
class CGalleryCopyHost : public IDeviceCopyHost
{
public:
    explicit CGalleryCopyHost(const CDeviceWrapper& device)
        : mCopy(device)
    {
        mWindow.setWindowTitle(QString::fromStdString(device.GetName().GetStdString()));
        // The height is only a starting value: in Controls the layout's minimum size makes the
        // window grow to fit the controls.
        mWindow.resize(560, 10);
    }

    CDeviceWrapper* CurElem() override { return &mCopy; }
    // Reporting success without reloading keeps the properties that DemoDevice put into the copy;
    // a real refresh would replace them with the stored ones.
    bool RefreshElemFromDb(bool) override { return true; }
    bool ApplyElemChangesToDb(bool) override { return true; }
    bool CommitEditing() override { return true; }
    void SetNeedStatusUpdate() override { }
    void UpdateFlagsForX10Type(CDeviceWrapper&, const CCString&) override { }
    void DevicePropsChanged() override { }
    QWidget* DialogWindow() override { return &mWindow; }
    std::function<bool()> ModalGuard() override { return [] { return true; }; }

private:
    // CurElem hands out a pointer to this member, so the pointer is good only while the host
    // exists.
    CDeviceWrapper mCopy;
    QWidget mWindow;
};

// The demo device with the settings a module of its kind reports.
CDeviceWrapper DemoDevice(const char* name, const std::function<void(CXmlDict&)>& props)
{
    CDeviceWrapper device(CDatabaseClient::GetCurrent()->GetDeviceByName(CCString(name)));
    // The properties are copied out, changed by the callback and set back as a whole. Keys the
    // callback does not touch keep the demo house's values.
    CXmlDict p(device.GetProperties());
    props(p);
    device.SetProperties(p);
    return device;
}

QPixmap Controls(const CDeviceWrapper& device)
{
    // The host is declared before the model, so it is destroyed after it; the model works on the
    // host's copy and window throughout.
    CGalleryCopyHost host(device);
    CDeviceModuleSettings model(host);
    auto* layout = new QVBoxLayout(host.DialogWindow());
    layout->addWidget(model.CreateControls(host.DialogWindow()));
    return CGallery::Grab(host.DialogWindow());
}

QPixmap Sheet(const CDeviceWrapper& device)
{
    CGalleryCopyHost host(device);
    CDeviceModuleSettings model(host);
    host.DialogWindow()->show();
    model.DoModuleSettingsDialog();
    // Without a sheet controller there is nothing to grab, and the result is a null pixmap. The
    // grab comes before cancelSheetHit, while the sheet is still open.
    QPixmap picture = model.SheetController() ? CGallery::Grab(model.SheetController()->window()) : QPixmap();
    model.cancelSheetHit();
    host.DialogWindow()->hide();
    return picture;
}

} // namespace

QPixmap ModuleSettingsRelay(CGallery&)
{
    return Controls(DemoDevice("Kitchen Under Cabinet", [](CXmlDict& p) {
        p["SLShowBacklightBrightnessUI"].SetBool(true);
        p["SLEnableBacklightBrightnessUI"].SetBool(true);
        p["BacklightBrightness"].SetUShort(50);
        p["PollStatusEnabled"].SetBool(true);
        p["PollStatusInterval"].SetULong(1800);
        p["HVACAdapter1ShowUI"].SetBool(true);
    }));
}

QPixmap ModuleSettingsDimmer(CGallery&)
{
    CDeviceWrapper device = DemoDevice("Living Room Ceiling", [](CXmlDict& p) {
        p["SLShowLocalDimUI"].SetBool(true);
        p["SLEnableLocalDimUpload"].SetBool(true);
        p["DefaultOnBrightValue"].SetULong(750);
    });
    // The type flags are not part of the property dictionary, so they are set on the device after
    // DemoDevice returns. The OR keeps the flags the device already has.
    device.SetTypeFlags2(device.GetTypeFlags2() | 0x100, true);
    return Controls(device);
}

QPixmap ModuleSettingsKeypad(CGallery&)
{
    return Controls(DemoDevice("Entry Keypad", [](CXmlDict& p) {
        p["SLShowBacklightBrightnessUI"].SetBool(true);
        p["SLShowButtonConfigUI"].SetBool(true);
        p["SLEnableBacklightBrightnessUI"].SetBool(true);
        p["BacklightBrightness"].SetUShort(70);
        p["ButtonConfig"].SetUShort(8);
    }));
}

QPixmap ModuleSettingsThermostat(CGallery&)
{
    return Controls(DemoDevice("Downstairs Thermostat", [](CXmlDict& p) {
        p["HVACAdapter1ShowUI"].SetBool(true);
        p["PollStatusEnabled"].SetBool(true);
        p["PollStatusInterval"].SetULong(900);
        p["DisplayHumidityInRemoteUI"].SetBool(true);
    }));
}

QPixmap ModuleSettingsSprinkler(CGallery&)
{
    // The empty callback leaves the properties as they are: the sprinkler is pictured with what
    // the demo house stores for it.
    return Controls(DemoDevice("Lawn Sprinklers", [](CXmlDict&) { }));
}

QPixmap IoLincSheet(CGallery&)
{
    return Sheet(DemoDevice("Garage Door", [](CXmlDict& p) {
        p["IOLincShowUI"].SetBool(true);
        // 0x48 is binary 0100 1000, so bits 3 and 6 are set and the other bits are clear.
        p["IOLincConfgFlags1"].SetULong(0x48);
        p["IOLincActionAfterBroadcast"].SetUShort(1);
    }));
}

QPixmap EzioSheet(CGallery&)
{
    return Sheet(DemoDevice("Garage Door", [](CXmlDict& p) {
        p.Remove(CCString("IOLincShowUI")); // the house's garage door is an IOLinc
        p["EZIOShowUI"].SetBool(true);
        p["EZIOPortFlags"].SetULong(0x91);
        // The counts go with the strings below: two analog and two sensor inputs, so trip values
        // are given under keys ending in 1 and 2. ConvertSensorValueToFahrenheit instead holds
        // both sensors in one comma-separated string. A changed count needs both forms changed
        // with it.
        p["NumAnalogInputs"].SetUShort(2);
        p["NumSensorInputs"].SetUShort(2);
        p["InputTripValuesAnalog1"].SetString(CCString("200, 100"));
        p["InputTripValuesAnalog2"].SetString(CCString("90, 10"));
        p["InputTripValuesSensor1"].SetString(CCString("30, 20"));
        p["InputTripValuesSensor2"].SetString(CCString("25, 15"));
        p["ConvertSensorValueToFahrenheit"].SetString(CCString("true, false"));
        p["OutputTimers"].SetString(CCString("5, 10"));
    }));
}

QPixmap MotionSensorSheet(CGallery&)
{
    CDeviceWrapper device = DemoDevice("Driveway Motion", [](CXmlDict& p) { p["ShowMotionSensorUI"].SetBool(true); });
    // The delayed-off values have setters of their own and are not properties, so the device is
    // held in a local and completed before the sheet is opened on it.
    device.SetDelayedOffChangeType(1);
    device.SetDelayedOffChangeInterval(300);
    return Sheet(device);
}
