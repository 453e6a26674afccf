#pragma once

// CDeviceSensor: the device class "SensorDevice" (class code 3), a device that
// reports an on/off state (motion sensor, door contact) and, when its
// Properties say so, a numeric value (light level, temperature). Read-only
// from the client's side: no commands and no fields of its own; its values
// live in "States", which the server fills.

#include "model/elements/DeviceBase.h"

#include <cstdint>
#include <memory>

inline constexpr char kDevProp_SupportsOnState[] = "SupportsOnState";
inline constexpr char kDevProp_SupportsSensorValue[] = "SupportsSensorValue";
inline constexpr char kDevProp_AllowOnStateChange[] = "AllowOnStateChange";
inline constexpr char kDevProp_AllowSensorValueChange[] = "AllowSensorValueChange";

inline constexpr char kDevState_SensorValue[] = "sensorValue";

class CDeviceSensor : public CDeviceBase
{
public:
    explicit CDeviceSensor(
        std::int32_t protocol, const CCString& name = CCString(), const CCString& description = CCString());
    // A sensor made from any device: the base part copied, class code 3.
    explicit CDeviceSensor(const CDeviceBase& device);
    CDeviceSensor(const CDeviceSensor& other) = default;
    ~CDeviceSensor() override;

    // ---- CListElem / CDeviceBase ------------------------------------------------------
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    // Adds TypeFlags2 bits 0x41.
    void UpdateClassTypeFlags() override;
    bool SupportsEnergyMeter() const override;
    bool HasStates() const override;
    bool IsNativeStateKey(const CCString& key) const override;
    CXmlVector BuildStateList() const override;
    CCString GetDisplayStateId() const override;
    // 600/601, 900/901 for a motion sensor, 2 (or 700) without an on state.
    std::uint32_t ResolveStateImageType() const override;
    bool ApplyPluginProps(const CXmlDict& props) override;
    using CDeviceBase::WriteElemDict;
    // Adds "IsOn" as GetOnState answers now; a loaded "IsOn" is not read.
    CXmlDict WriteElemDict(TDeviceDictForm form) const override;

    // ---- capabilities and values --------------------------------------------------------------
    bool SupportsOnState() const;
    bool SupportsSensorValue() const;
    bool AllowOnStateChange() const;
    // The "onOffState" value read as a boolean; false without an on state.
    bool GetOnState() const;
    // The "sensorValue" value read as a real; 0 without a value.
    double GetSensorValue() const;
    // The display text of "sensorValue"; empty without a value.
    CCString GetSensorValueStr() const;
};
