#pragma once

// CDeviceThermostat: the device class "ThermostatDevice" (class code 6), a
// heating and cooling controller with temperature inputs, optional humidity
// inputs, heat and cool setpoints, an operation mode, a fan mode and,
// optionally, the on/off states of its equipment. The class holds the two
// setpoints; inputs, modes and equipment states live in Properties, which the
// server keeps current.

#include "model/elements/DeviceBase.h"

#include <cstdint>
#include <memory>

inline constexpr char kDevProp_SupportsHvacFanMode[] = "SupportsHvacFanMode";
inline constexpr char kDevProp_SupportsHvacOperationMode[] = "SupportsHvacOperationMode";
inline constexpr char kDevProp_SupportsCoolSetpoint[] = "SupportsCoolSetpoint";
inline constexpr char kDevProp_SupportsHeatSetpoint[] = "SupportsHeatSetpoint";
inline constexpr char kDevProp_NumTemperatureInputs[] = "NumTemperatureInputs";
inline constexpr char kDevProp_NumHumidityInputs[] = "NumHumidityInputs";
inline constexpr char kDevProp_InputTemperatureValues[] = "InputTemperatureValues";
inline constexpr char kDevProp_InputHumidityValues[] = "InputHumidityValues";
inline constexpr char kDevProp_CurrentOperationMode[] = "CurrentOperationMode";
inline constexpr char kDevProp_CurrentFanMode[] = "CurrentFanMode";
inline constexpr char kDevProp_ShowCoolHeatEquipmentStateUI[] = "ShowCoolHeatEquipmentStateUI";
inline constexpr char kDevProp_CoolerIsOn[] = "CoolerIsOn";
inline constexpr char kDevProp_HeaterIsOn[] = "HeaterIsOn";
inline constexpr char kDevProp_FanIsOn[] = "FanIsOn";
inline constexpr char kDevProp_DehumidifierIsOn[] = "DehumidifierIsOn";
inline constexpr char kDevProp_HumidifierIsOn[] = "HumidifierIsOn";
inline constexpr char kDevProp_DisplayHumidityInRemoteUI[] = "DisplayHumidityInRemoteUI";
inline constexpr char kDevProp_HVACAdapter1ShowUI[] = "HVACAdapter1ShowUI";

inline constexpr char kDevState_TemperatureInputsAll[] = "temperatureInputsAll";
inline constexpr char kDevState_HumidityInputsAll[] = "humidityInputsAll";
inline constexpr char kDevState_TemperatureInput[] = "temperatureInput"; // + 1 to 10
inline constexpr char kDevState_HumidityInput[] = "humidityInput"; // + 1 to 10
inline constexpr char kDevState_SetpointHeat[] = "setpointHeat";
inline constexpr char kDevState_SetpointCool[] = "setpointCool";
inline constexpr char kDevState_HvacOperationMode[] = "hvacOperationMode";
inline constexpr char kDevState_HvacFanMode[] = "hvacFanMode";
inline constexpr int kMaxThermostatInputs = 10;

// Operation modes, and the fan modes as "HVACModeSet" actions.
enum THvacMode : std::uint16_t {
    kHvacMode_Off = 0,
    kHvacMode_Heat = 1,
    kHvacMode_Cool = 2,
    kHvacMode_Auto = 3,
    kHvacMode_ProgramHeat = 4,
    kHvacMode_ProgramCool = 5,
    kHvacMode_ProgramAuto = 6,
    kHvacMode_FanAuto = 7,
    kHvacMode_FanAlwaysOn = 8,
};

// State image types of the thermostat.
enum : std::uint32_t {
    kStateImage_HvacIdle = 500,
    kStateImage_HvacCoolMode = 501,
    kStateImage_HvacHeatMode = 502,
    kStateImage_HvacAutoMode = 503,
    kStateImage_HvacFanOn = 504,
    kStateImage_HvacCooling = 505,
    kStateImage_HvacHeating = 506,
};

class CDeviceThermostat : public CDeviceBase
{
public:
    explicit CDeviceThermostat(
        std::int32_t protocol, const CCString& name = CCString(), const CCString& description = CCString());
    // A thermostat made from any device: the base part copied, class code 6, setpoints 0.
    explicit CDeviceThermostat(const CDeviceBase& device);
    CDeviceThermostat(const CDeviceThermostat& other) = default;
    ~CDeviceThermostat() override;

    // ---- CListElem / CDeviceBase ------------------------------------------------------
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    // Adds TypeFlags2 bit 0x8000.
    void UpdateClassTypeFlags() override;
    bool HasStates() const override;
    bool IsNativeStateKey(const CCString& key) const override;
    bool HasNativeUiStateValue(const CCString& key) const override;
    CCString _CalcRawStateValueStr(const CCString& key) const override;
    CCString _CalcUiStateValueStr(const CCString& key) const override;
    // The display text for the two modes, else the base's.
    CCString GetStateValueStr(const CCString& key) const override;
    CXmlVector BuildStateList() const override;
    CCString GetDisplayStateId() const override;
    // 500 to 506.
    std::uint32_t ResolveStateImageType() const override;
    bool ApplyPluginProps(const CXmlDict& props) override;
    using CDeviceBase::WriteElemDict;
    CXmlDict WriteElemDict(TDeviceDictForm form) const override;
    void _SED(const CXmlDict& dict) override;

    // Capabilities; each true when its Properties key is absent.
    virtual bool SupportsHvacFanMode() const;
    virtual bool SupportsHvacOperationMode() const;
    virtual bool SupportsCoolSetpoint() const;
    virtual bool SupportsHeatSetpoint() const;

    // ---- inputs -----------------------------------------------------------------------------------
    std::uint16_t GetNumTemperatureInputs() const;
    std::uint16_t GetNumHumidityInputs() const;
    // Exactly as many reals as inputs: padded with 0, surplus items dropped.
    CXmlVector GetTemperatureValues() const;
    CXmlVector GetHumidityValues() const;
    // 1-based; out of range: 0 after an error line.
    double GetTemperatureValue(std::int64_t input) const;
    double GetHumidityValue(std::int64_t input) const;
    CCString GetTemperatureValuesStr() const;
    // Empty without humidity inputs.
    CCString GetHumidityValuesStr() const;

    // ---- setpoints and modes ------------------------------------------------------------------
    double GetSetpointCool(int element = 0) const { return mSetpointCool[element == 0 ? 0 : 1]; }
    double GetSetpointHeat(int element = 0) const { return mSetpointHeat[element == 0 ? 0 : 1]; }
    std::uint16_t GetOperationMode() const;
    std::uint16_t GetFanMode() const;
    // "all off", "heat on", ... "program auto on"; "unknown" for other modes.
    CCString GetOperationModeStr() const;
    // "auto on", "always on"; "unknown" for other modes.
    CCString GetFanModeStr() const;
    bool IsCoolerOn() const;
    bool IsHeaterOn() const;

    // ---- commands (10 s, the caller's wait flag) ------------------------------------------------
    static void SendSetpointDeltaCool(const CElemID& ref, double delta, bool wait);
    static void SendSetpointDeltaHeat(const CElemID& ref, double delta, bool wait);
    static void SendSetpointSetCool(const CElemID& ref, double value, bool wait);
    static void SendSetpointSetHeat(const CElemID& ref, double value, bool wait);
    // An operation mode 0 to 6, or 7 (fan auto) and 8 (fan always on).
    static void SendModeSet(const CElemID& ref, std::uint16_t action, bool wait);

private:
    bool _EquipmentOn(const char* key) const;

    double mSetpointCool[2] = { 0, 0 };
    double mSetpointHeat[2] = { 0, 0 };
};
