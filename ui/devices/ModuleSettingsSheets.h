#pragma once

// The three module settings sheets of the device dialog (IOLinc, EZIO,
// motion sensor): window-modal dialogs on the dialog's window whose controls
// bind to the keys of CDeviceModuleSettings, which also does their actions.
// The model makes, begins and ends them (DoModuleSettingsDialog).

#include "ui/devices/DeviceModuleSettings.h"
#include "ui/kit/WindowController.h"

class QLabel;
class QPushButton;

class CModuleSettingsSheet : public CWindowController, public ICancelHit
{
public:
    CModuleSettingsSheet(CDeviceModuleSettings& model, CDeviceModuleSettings::ESheet kind);
    ~CModuleSettingsSheet() override;

    // Escape and the close box: the sheet's edits are dropped.
    void cancelHit() override;
    void closeHit();
    void setAllHit();

    CDeviceModuleSettings::ESheet Kind() const { return mKind; }

protected:
    // The dialog under it goes too; the sheet's edits are dropped.
    void ConnectionEnded() override;

private:
    void _BuildIoLinc(class QVBoxLayout* layout);
    void _BuildEzio(class QVBoxLayout* layout);
    void _BuildMotionSensor(class QVBoxLayout* layout);

    CDeviceModuleSettings& mModel;
    CDeviceModuleSettings::ESheet mKind;
    QLabel* mErrors = nullptr;
};
