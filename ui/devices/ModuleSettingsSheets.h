#pragma once

// The three module settings sheets of the device dialog (IOLinc, EZIO,
// motion sensor): window-modal dialogs on the dialog's window whose controls
// bind to the keys of CDeviceModuleSettings, which also does their actions.
// The model makes, begins and ends them (DoModuleSettingsDialog).

#include "ui/devices/DeviceModuleSettings.h"
#include "ui/kit/WindowController.h"

#include <string>
#include <vector>

class QLabel;
class QPushButton;

class CModuleSettingsSheet : public CWindowController, public ICancelHit
{
public:
    CModuleSettingsSheet(CDeviceModuleSettings& model, CDeviceModuleSettings::ESheet kind);
    ~CModuleSettingsSheet() override;

    // Escape: the sheet's edits are dropped.
    void cancelHit() override;
    // Close: the edits go to the server, the sheet waiting ("isSaving").
    void closeHit();
    void setAllHit();
    // A control differs from what the sheet opened with.
    bool HasUnsavedEdits() const override;
    void SaveEdits() override { closeHit(); }
    bool isSaving() const { return mSaving; }

    CDeviceModuleSettings::ESheet Kind() const { return mKind; }

protected:
    // The dialog under it goes too; the sheet's edits are dropped.
    void ConnectionEnded() override;

private:
    void _BuildIoLinc(class QVBoxLayout* layout);
    void _BuildEzio(class QVBoxLayout* layout);
    void _BuildMotionSensor(class QVBoxLayout* layout);
    // The model's key of a control the user edits.
    SBoundKey _EditKey(const std::string& key);
    // An action that waits for the server, the sheet's "isSaving" meanwhile.
    void _WaitFor(void (CDeviceModuleSettings::*action)());

    CDeviceModuleSettings& mModel;
    CDeviceModuleSettings::ESheet mKind;
    QLabel* mErrors = nullptr;
    std::vector<std::string> mEditKeys;
    std::vector<QVariant> mOpened;
    mutable bool mEdited = false;
    CObservation mEditsObservation;
    bool mSaving = false;
};
