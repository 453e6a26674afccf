#pragma once

// CDeviceSpeedControl: the device class "SpeedControlDevice" (class code 9), a
// fan or motor with a few discrete speeds, such as the fan half of an INSTEON
// fan controller whose light half is a dimmer. A relay as well (on state,
// on/off commands), without the keypad LEDs.

#include "model/elements/RelayDevice.h"

#include <cstdint>

inline constexpr char kDevState_SpeedIndex[] = "speedIndex";
inline constexpr char kDevState_SpeedLevel[] = "speedLevel";

class CDeviceSpeedControl : public CDeviceRelay
{
public:
    explicit CDeviceSpeedControl(
        std::int32_t protocol, const CCString& name = CCString(), const CCString& description = CCString());
    // A speed control made from any device: the base part copied, class code
    // 9, off, speed 0, four discrete speeds.
    explicit CDeviceSpeedControl(const CDeviceBase& device);
    CDeviceSpeedControl(const CDeviceSpeedControl& other) = default;
    ~CDeviceSpeedControl() override;

    // ---- CListElem / CDeviceBase ------------------------------------------------------
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    // The relay's bit 0x1, then 0x11.
    void UpdateClassTypeFlags() override;
    // "onOffState", "speedIndex", "speedLevel"; the keypad LED keys are not native here.
    bool IsNativeStateKey(const CCString& key) const override;
    bool HasNativeUiStateValue(const CCString& key) const override;
    CXmlVector BuildStateList() const override;
    CCString GetDisplayStateId() const override;
    // 300 off, 303 on.
    std::uint32_t ResolveStateImageType() const override;
    using CDeviceBase::WriteElemDict;
    CXmlDict WriteElemDict(TDeviceDictForm form) const override;
    // A "NumDiscreteVals" below 3 (or none) loads as 2.
    void _SED(const CXmlDict& dict) override;

    // ---- speed ------------------------------------------------------------------------------
    // 0 (off) to 1000 (full speed).
    std::uint64_t GetSpeedValue(int element = 0) const { return mSpeedValue[element == 0 ? 0 : 1]; }
    // The number of speeds counting off.
    std::uint16_t GetNumDiscreteVals() const { return mNumDiscreteVals; }
    // 0 for off, the number of speeds - 1 for full speed.
    std::uint16_t GetSpeedIndex(int element = 0) const;
    // "off", "low", "medium" ("med"), "high", "level" followed by index + 1;
    // "unknown" ("??" in short form) outside the table.
    static CCString SpeedIndexToStr(std::uint16_t index, std::uint16_t numDiscreteVals, bool shortForm);

    // ---- commands (10 s, the caller's wait flag; "Delay" only when not 0) ---------------------
    static void SendSetSpeedLevel(const CElemID& ref, std::uint16_t percent, std::uint64_t delay, bool wait,
        bool suppressLogging, bool suppressSending);
    static void SendSetSpeedIndex(const CElemID& ref, std::uint16_t index, std::uint64_t delay, bool wait,
        bool suppressLogging, bool suppressSending);

    // Names and links the light and fan halves of an INSTEON fan controller
    // (" - Light", " - Fan"). A new group ID comes from the server first; when
    // that fails, neither device has changed.
    static void SetupLightFanPair(CDeviceBase& fan, CDeviceBase& light, const CCString& name);

private:
    std::uint64_t mSpeedValue[2] = { 0, 0 };
    std::uint16_t mNumDiscreteVals = 4;
};
