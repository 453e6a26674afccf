#pragma once

// The X10 module definition dialog: what an X10 module supports (its type,
// dimming and its method, all-lights-on/all-off, status requests, how "on"
// brightens, the whole house code, and for sprinkler controllers the zones
// and how the controller is disabled), edited on the caller's copy of the
// device, application-modal. It sends nothing but the module-type requests;
// the caller keeps the copy on OK and drops it on Cancel.
//
// Main thread only.

#include "foundation/CCString.h"
#include "ui/kit/WindowController.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <string>

class CDeviceWrapper;
class QComboBox;

class DeviceX10OptionsDialogController : public CWindowController, public ICancelHit
{
    Q_OBJECT

public:
    // What OK does with the edited device before the dialog closes: true
    // when it reached the server; false keeps the dialog open with its edits.
    using TApply = std::function<bool(const CDeviceWrapper& edited)>;

    // True when the user confirmed; the device then holds the edits (and
    // apply, when given, took them). The dialog belongs to the connection it
    // opened on: when that ends it closes as cancelled.
    static bool runDialogModalFor(
        CDeviceWrapper& device, const CCString& title, QWidget* parent, TApply apply = {});

    DeviceX10OptionsDialogController(CDeviceWrapper& device, const CCString& title, TApply apply = {});
    ~DeviceX10OptionsDialogController() override;

    void okHit();
    void cancelHit() override;
    // The device differs from what the dialog opened on.
    bool HasUnsavedEdits() const override;
    void SaveEdits() override { okHit(); }
    // OK's apply is waiting for the server (the window's "isSaving").
    bool isSaving() const { return mSaving; }

    // ---- the flags ---------------------------------------------------------------------
    // "TypeFlags2" (written without re-applying the class bits), "TypeFlagsX10",
    // and the sprinkler flags (class 5 only: other classes read false and
    // ignore writes).
    bool isDevFlagSet(std::uint64_t mask) const;
    void setDevFlag(std::uint64_t mask, bool set);
    bool isX10FlagSet(std::uint64_t mask) const;
    void setX10Flag(std::uint64_t mask, bool set);
    bool isX10SprinklerFlagSet(std::uint64_t mask) const;
    void setX10SprinklerFlag(std::uint64_t mask, bool set);

    CCString deviceTypeStr() const;
    void setDeviceTypeStr(const CCString& typeName);
    // Each acts on true only: choosing one clears the others.
    void setUsesNormalDimming(bool on);
    void setUsesPresetDimming(bool on);
    void setUsesExtendedDimming(bool on);
    void setUsesExtendedShutterDimming(bool on);
    void setIsSprinkler4Zone(bool on);
    void setIsSprinkler8Zone(bool on);
    void setDisableSprinklerByDc14Off(bool on);
    void setDisableSprinklerByDc16On(bool on);
    // 1 for a sprinkler controller (its page), else 0.
    int selViewIndex() const;

    QComboBox* typePopUp() const { return mTypePopUp; }

protected:
    const KeyDependencies& DependentKeys() const override;

private:
    void _DefineKeys();
    void _BuildWindow();
    void _UpdateDevProps();
    void _UpdateDevTypeDescStr();
    void _SetZones(std::uint64_t set, std::uint64_t clear, std::uint64_t enabledZones);
    std::string _Bytes() const;

    CDeviceWrapper* mElem;
    TApply mApply;
    QString mWinTitle;
    QString mDeviceTypeDescStr;
    QVariantMap mDevPropsDict;
    QComboBox* mTypePopUp = nullptr;
    std::string mOpenedBytes;
    bool mSaving = false;
};
