#pragma once

// CDeviceRelay: the device class "RelayDevice" (class code 1), an on/off
// device: appliance switch, outlet, lock, open/close contact or a keypad whose
// buttons carry LEDs. The base of the dimmer and the speed control, which
// inherit its on state, its keypad LEDs and its on/off commands.
//
// The class holds one field of its own, the on state. What else it knows
// (sub-type, keypad LEDs) lives in Properties, which the server fills, so it
// survives a change of class.

#include "model/elements/DeviceBase.h"

#include <cstdint>
#include <memory>

// Properties keys read by the relay.
inline constexpr char kDevProp_IsLockSubType[] = "IsLockSubType";
inline constexpr char kDevProp_IsOpenCloseSubType[] = "IsOpenCloseSubType";
inline constexpr char kDevProp_ButtonConfig[] = "ButtonConfig";
inline constexpr char kDevProp_NumKeypadLeds[] = "NumKeypadLeds";
inline constexpr char kDevProp_KeypadLedStates[] = "KeypadLedStates";
// Properties keys of INSTEON switches and keypads that the device editor reads.
inline constexpr char kDevProp_BacklightBrightness[] = "BacklightBrightness";
inline constexpr char kDevProp_SLShowLocalDimUI[] = "SLShowLocalDimUI";
inline constexpr char kDevProp_SLShowBacklightBrightnessUI[] = "SLShowBacklightBrightnessUI";
inline constexpr char kDevProp_SLShowButtonConfigUI[] = "SLShowButtonConfigUI";
inline constexpr char kDevProp_SLEnableLocalDimUpload[] = "SLEnableLocalDimUpload";
inline constexpr char kDevProp_SLEnableBacklightBrightnessUI[] = "SLEnableBacklightBrightnessUI";
inline constexpr char kDevProp_SLEnableButtonConfigUI[] = "SLEnableButtonConfigUI";

// State keys: keypad LED n is "keypadButtonLed" followed by n (1 to 16).
inline constexpr char kDevState_KeypadButtonLed[] = "keypadButtonLed";
inline constexpr int kMaxKeypadLeds = 16;

class CDeviceRelay : public CDeviceBase
{
public:
    explicit CDeviceRelay(
        std::int32_t protocol, const CCString& name = CCString(), const CCString& description = CCString());
    // A relay made from any device: every CListElem and device field copied,
    // class code 1, off. What a subclass of the source held is not carried over.
    explicit CDeviceRelay(const CDeviceBase& device);
    CDeviceRelay(const CDeviceRelay& other) = default;
    ~CDeviceRelay() override;

    // ---- CListElem / CDeviceBase ------------------------------------------------------
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    // Adds TypeFlags2 bit 0x1.
    void UpdateClassTypeFlags() override;
    bool HasStates() const override;
    bool IsNativeStateKey(const CCString& key) const override;
    bool HasNativeUiStateValue(const CCString& key) const override;
    CCString _CalcRawStateValueStr(const CCString& key) const override;
    CXmlVector BuildStateList() const override;
    CCString GetDisplayStateId() const override;
    // 100/101, 110/111 for a lock, 120/121 for an open/close contact.
    std::uint32_t ResolveStateImageType() const override;
    bool ApplyPluginProps(const CXmlDict& props) override;
    using CDeviceBase::WriteElemDict;
    CXmlDict WriteElemDict(TDeviceDictForm form) const override;
    void _SED(const CXmlDict& dict) override;

    // ---- fields and properties ------------------------------------------------------------
    // Element 0 is the value, element 1 the copy made at load and on copy.
    bool GetIsOn(int element = 0) const { return mIsOn[element == 0 ? 0 : 1]; }
    bool IsLockSubType() const;
    bool IsOpenCloseSubType() const;
    std::uint16_t GetButtonConfig() const;
    std::uint16_t GetNumKeypadLeds() const;
    // "KeypadLedStates" split, padded with integer 0 items to "NumKeypadLeds";
    // never shortened.
    CXmlVector GetKeypadLedStates() const;
    // LED n (1-based). Out of range: false, with the error line
    // "keypad button index out-of-range" (none for LED 9 beyond the list).
    bool GetKeypadLedState(std::int64_t led) const;

    // ---- commands (10 s, the caller's wait flag) ----------------------------------------------
    static void SendTurnOn(const CElemID& ref, std::uint64_t delay, std::uint64_t duration, bool wait,
        bool suppressLogging, bool suppressSending);
    static void SendTurnOff(const CElemID& ref, std::uint64_t delay, std::uint64_t duration, bool wait,
        bool suppressLogging, bool suppressSending);
    static void SendToggleOnOff(const CElemID& ref, std::uint64_t delay, std::uint64_t duration, bool wait,
        bool suppressLogging, bool suppressSending);
    // "Data" is the selection number as decimal text.
    static void SendAllOff(std::uint32_t selection, bool wait);

    // Names and links the two devices of a two-outlet INSTEON unit (" - Top",
    // " - Bottom"). A new group ID comes from the server first; when that
    // fails, neither device has changed.
    static void SetupTopBottomPair(CDeviceBase& bottom, CDeviceBase& top, const CCString& name);

protected:
    // For the dimmer and the speed control.
    CDeviceRelay(
        std::int32_t classCode, std::int32_t protocol, const CCString& name, const CCString& description);
    CDeviceRelay(const CDeviceBase& device, std::int32_t classCode);

    // The separator and one row per keypad LED, when "NumKeypadLeds" is above 0.
    void _AddKeypadLedRows(CXmlVector& list) const;
    void _CopyRelayFields(const CDeviceRelay& other);

private:
    bool mIsOn[2] = { false, false };
};
