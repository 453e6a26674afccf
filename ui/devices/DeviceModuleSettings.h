#pragma once

// The module settings of the device being edited in the device dialog:
// relay, dimmer, keypad, polling, thermostat and sprinkler settings with
// their pushes to the module, and the I/O module and motion-sensor sheets.
// An observable model over the dialog's private copy (IDeviceCopyHost).
//
// Its keys carry the names the dialog's controls bind to ("defaultRampRate",
// "ezioInputTripValueSensor0", ...); read and set them through ValueForKey,
// SetValueForKey or Key. The module settings commit at once: each change
// re-reads the server's copy first and aborts with an alert when that read
// fails. The sheets edit a copy of their own, written to the dialog's copy
// and applied only by their Close button.

#include "foundation/Observable.h"
#include "ui/kit/Bindings.h"
#include "ui/kit/EventDelivery.h"

#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCString;
class CDeviceWrapper;
class CModuleSettingsSheet;
class IDeviceCopyHost;
class QWidget;

// The range of a number typed into a field; the model clamps to it too.
struct SFieldRange
{
    std::int64_t min;
    std::int64_t max;
    std::int64_t Clamp(std::int64_t value) const { return value < min ? min : value > max ? max : value; }
};

// What a step of the device dialog that may run an alert came to. A step
// refused has told why and left the window as it was; a window gone (its
// connection ended during the alert) must not be touched any more.
enum class EDeviceStep { kDone, kRefused, kGone };

namespace module_settings {
inline constexpr SFieldRange kOnLevelPercent { 0, 100 };
inline constexpr SFieldRange kRampRateIndex { 0, 31 };
inline constexpr SFieldRange kBacklightIndex { 0, 9 }; // stored as 10 ... 100
inline constexpr SFieldRange kPollMinutes { 0, 1440 };
inline constexpr SFieldRange kDelayedOffMinutes { 0, 1440 };
inline constexpr SFieldRange kZoneDuration { 0, 255 };
inline constexpr SFieldRange kOutputTimer { 0, 255 };
inline constexpr SFieldRange kAnalogTripValue { 0, 1023 };
inline constexpr SFieldRange kSensorTripCelsius { 0, 125 };
inline constexpr SFieldRange kSensorTripFahrenheit { 32, 257 }; // 0 to 125 degrees Celsius
} // namespace module_settings

class CDeviceModuleSettings : public CObservable
{
public:
    enum class ESheet { kNone, kIoLinc, kEzio, kMotionSensor };

    explicit CDeviceModuleSettings(IDeviceCopyHost& host);
    ~CDeviceModuleSettings() override;

    // The keys of this model whose values all change when the dialog
    // replaces its private copy as a whole.
    static const std::vector<std::string>& ElementKeys();
    // Tells every key; edited sensor texts of the old copy are dropped.
    void NotifyElementKeysChanged();
    // Every key of this model.
    std::vector<std::string> AllKeys() const;

    // ---- keys --------------------------------------------------------------------------
    // An unknown key, or setting a read-only one: "LowLevelBadParameterError".
    QVariant ValueForKey(const std::string& key) const;
    void SetValueForKey(const std::string& key, const QVariant& value);
    SBoundKey Key(const std::string& key);

    // ---- the dialog's controls area ----------------------------------------------------
    // The module settings controls, bound to this model, for the dialog's
    // controls area; they show only what the current device has.
    QWidget* CreateControls(QWidget* parent);
    // Delivers what a field of the controls holds but has not written yet;
    // refused when one does not parse.
    EDeviceStep CommitControls();
    // The dialog was released: the controls write nothing any more (a field
    // whose editing ends as the window hides included).
    void ReleaseControls();

    // ---- pushes to the module (commands without waiting, 10 s) ---------------------------
    void send_defaultDimAndRampRate();
    void sendx10_defaultDim();
    void sendx10_rampRate();
    void send_backlightBrightness();
    void send_keypadButtonConfiguration();
    void sendX10_enableXmit();
    void sendInstn_maxZoneDurations();
    void sendInstn_pumpControlOn();
    void sendPowerLincSetButtonHit();

    // ---- the sheets ----------------------------------------------------------------------
    // The settings button's action: the sheet of an I/O module or motion sensor.
    void DoModuleSettingsDialog();
    ESheet OpenSheet() const { return mSheetKind; }
    CModuleSettingsSheet* SheetController() const { return mSheet.get(); }
    // Close: the sheet's copy becomes the dialog's copy and is applied.
    void closeSheetHit();
    // Cancel (Escape, the close box): the sheet's edits are dropped.
    void cancelSheetHit();
    void ioLincSetAllHit();
    void ezioSetAllHit();
    // Stores the edited text of sensor input i (0-based) into the device.
    void pushChangesForEzioInputTripValueSensor(int index);

private:
    struct SAccessors
    {
        std::function<QVariant()> get;
        std::function<void(const QVariant&)> set;
    };

    void _DefineKeys();
    void _Define(const std::string& key, std::function<QVariant()> get,
        std::function<void(const QVariant&)> set = {});
    const KeyDependencies& DependentKeys() const override;

    // The dialog's copy, and the copy the sheet properties work on (the
    // sheet's while one is open).
    CDeviceWrapper* _Device() const;
    CDeviceWrapper* _SheetDevice() const;
    bool _IsClass(const CDeviceWrapper* device, std::initializer_list<std::int32_t> classes) const;
    // Refresh, change, apply; false when the change did not reach the server.
    bool _LiveCommit(const char* context, std::initializer_list<std::int32_t> classes, bool commitEditing,
        const std::function<void(CDeviceWrapper&)>& change);
    EDeviceStep _Refresh(const char* context, bool commitEditing);
    EDeviceStep _CommitEditing();
    EDeviceStep _CommitControls();
    void _NotifyAll();
    void _SendModuleSetting(const CDeviceWrapper& device, const char* setting, std::uint16_t value);
    void _SendModulePush(const char* command, const CDeviceWrapper& device, const QVariant& value,
        bool pushToEeprom, const char* flagsType = nullptr);

    // ---- module settings ----------------------------------------------------------------
    bool _SetDeviceTypeStr(const QString& name);
    bool _SetSprinklerMaxZoneDurations(const QString& text);

    // ---- sheet properties -----------------------------------------------------------------
    bool _TestFlagBit(const char* key, int bit) const;
    void _SetFlagBit(const char* key, int bit, bool value);
    void _SetActionAfterBroadcast(std::uint16_t action);
    void _SetDelayedOffType(std::uint16_t type);
    QVariant _AnalogTripText(int index) const;
    void _SetAnalogTripText(int index, const QString& text);
    QVariant _SensorTripText(int index) const;
    bool _ConvertsToFahrenheit(int index) const;
    void _SetConvertsToFahrenheit(int index, bool convert);
    void _PushCachedSensorTexts();
    void _EndSheet();

    IDeviceCopyHost& mHost;
    std::map<std::string, SAccessors> mKeys;
    std::vector<std::string> mKeyOrder;
    // Sensor trip texts as shown and edited, per input; none: not read yet.
    mutable std::array<std::optional<QString>, 4> mSensorTexts;
    std::unique_ptr<CDeviceWrapper> mSheetCopy;
    TDeliveredPtr<CModuleSettingsSheet> mSheet;
    TDeliveredPtr<CModuleSettingsSheet> mRetiredSheet; // ended, deleted at the next sheet
    bool mCommittingControls = false;
    bool mControlsReleased = false;
    bool mShowingNewCopy = false;
    ESheet mSheetKind = ESheet::kNone;
    CBindings mControlBindings;
};
