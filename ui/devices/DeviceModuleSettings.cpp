#include "ui/devices/DeviceModuleSettings.h"

#include "ui/devices/DeviceCopyHost.h"

#include <QWidget>

CDeviceModuleSettings::CDeviceModuleSettings(IDeviceCopyHost& host)
    : mHost(host)
{
}

CDeviceModuleSettings::~CDeviceModuleSettings() = default;

const std::vector<std::string>& CDeviceModuleSettings::ElementKeys()
{
    static const std::vector<std::string> keys;
    return keys;
}

void CDeviceModuleSettings::NotifyElementKeysChanged()
{
    NotifyChanged(ElementKeys());
}

QWidget* CDeviceModuleSettings::CreateControls(QWidget* parent)
{
    return new QWidget(parent);
}

void CDeviceModuleSettings::DoModuleSettingsDialog()
{
}
