#pragma once

// The module settings of the device being edited in the device dialog:
// relay, dimmer, keypad, polling, thermostat and sprinkler settings with
// their pushes to the module, and the I/O module and motion-sensor sheets.
// An observable model over the dialog's private copy (IDeviceCopyHost).

#include "foundation/Observable.h"

#include <string>
#include <vector>

class IDeviceCopyHost;
class QWidget;

class CDeviceModuleSettings : public CObservable
{
public:
    explicit CDeviceModuleSettings(IDeviceCopyHost& host);
    ~CDeviceModuleSettings() override;

    // The keys of this model whose values all change when the dialog
    // replaces its private copy as a whole.
    static const std::vector<std::string>& ElementKeys();
    void NotifyElementKeysChanged();

    // The module settings controls, bound to this model, for the dialog's
    // controls area; they show only what the current device has.
    QWidget* CreateControls(QWidget* parent);
    // The settings button's action: the sheet of an I/O module or motion sensor.
    void DoModuleSettingsDialog();

private:
    IDeviceCopyHost& mHost;
};
