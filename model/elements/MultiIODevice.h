#pragma once

// CDeviceMultiIO: the device class "MultiIODevice" (class code 4), an
// input/output module with binary, analog and sensor (temperature) inputs and
// binary outputs, such as the INSTEON I/O modules. Counts and current values
// live in Properties as texts, which the server keeps current; the class turns
// them into per-input states and texts, converts sensor values to Fahrenheit
// where asked, and sends the two output commands.
//
// Inputs and outputs are numbered from 1. An out-of-range number is logged
// and answers false or 0.

#include "model/elements/DeviceBase.h"

#include <cstdint>
#include <memory>

// Properties keys of the module.
inline constexpr char kDevProp_NumBinaryInputs[] = "NumBinaryInputs";
inline constexpr char kDevProp_NumAnalogInputs[] = "NumAnalogInputs";
inline constexpr char kDevProp_NumSensorInputs[] = "NumSensorInputs";
inline constexpr char kDevProp_NumBinaryOutputs[] = "NumBinaryOutputs";
inline constexpr char kDevProp_InputBinaryStates[] = "InputBinaryStates";
inline constexpr char kDevProp_InputAnalogValues[] = "InputAnalogValues";
inline constexpr char kDevProp_InputSensorValues[] = "InputSensorValues";
inline constexpr char kDevProp_OutputBinaryStates[] = "OutputBinaryStates";
inline constexpr char kDevProp_InputTripValuesAnalog[] = "InputTripValuesAnalog"; // + input number
inline constexpr char kDevProp_InputTripValuesSensor[] = "InputTripValuesSensor"; // + input number
inline constexpr char kDevProp_ConvertSensorValueToFahrenheit[] = "ConvertSensorValueToFahrenheit";
inline constexpr char kDevProp_LabelInputBinaryOn[] = "LabelInputBinaryOn";
inline constexpr char kDevProp_LabelInputBinaryOff[] = "LabelInputBinaryOff";
inline constexpr char kDevProp_LabelOutputBinaryOn[] = "LabelOutputBinaryOn";
inline constexpr char kDevProp_LabelOutputBinaryOff[] = "LabelOutputBinaryOff";
// Keys of the device editor's options for INSTEON I/O modules.
inline constexpr char kDevProp_EZIOShowUI[] = "EZIOShowUI";
inline constexpr char kDevProp_EZIOPortFlags[] = "EZIOPortFlags";
inline constexpr char kDevProp_IOLincShowUI[] = "IOLincShowUI";
inline constexpr char kDevProp_IOLincConfgFlags1[] = "IOLincConfgFlags1";
inline constexpr char kDevProp_IOLincActionAfterBroadcast[] = "IOLincActionAfterBroadcast";
inline constexpr char kDevProp_IOLincAutoPollRelayWithDelayAfterToggle[]
    = "IOLincAutoPollRelayWithDelayAfterToggle";
inline constexpr char kDevProp_IOLincAutoPollRelayDelayInterval[] = "IOLincAutoPollRelayDelayInterval";
inline constexpr char kDevProp_OutputTimers[] = "OutputTimers";

// State keys; the numbered ones go from 1 to 32.
inline constexpr char kDevState_BinaryOutputsAll[] = "binaryOutputsAll";
inline constexpr char kDevState_BinaryInputsAll[] = "binaryInputsAll";
inline constexpr char kDevState_AnalogInputsAll[] = "analogInputsAll";
inline constexpr char kDevState_SensorInputsAll[] = "sensorInputsAll";
inline constexpr char kDevState_BinaryOutput[] = "binaryOutput";
inline constexpr char kDevState_BinaryInput[] = "binaryInput";
inline constexpr char kDevState_AnalogInput[] = "analogInput";
inline constexpr char kDevState_SensorInput[] = "sensorInput";
inline constexpr int kMaxMultiIOPorts = 32;

// A Celsius value in Fahrenheit: c * 9 / 5 rounded half away from zero, + 32.
std::int64_t CelsiusToFahrenheit(std::int64_t celsius);

class CDeviceMultiIO : public CDeviceBase
{
public:
    explicit CDeviceMultiIO(
        std::int32_t protocol, const CCString& name = CCString(), const CCString& description = CCString());
    // A module made from any device: the base part copied, class code 4.
    explicit CDeviceMultiIO(const CDeviceBase& device);
    CDeviceMultiIO(const CDeviceMultiIO& other) = default;
    ~CDeviceMultiIO() override;

    // ---- CListElem / CDeviceBase ------------------------------------------------------
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    // Adds TypeFlags2 bit 0x4000.
    void UpdateClassTypeFlags() override;
    bool HasStates() const override;
    bool IsNativeStateKey(const CCString& key) const override;
    CCString _CalcRawStateValueStr(const CCString& key) const override;
    CCString _CalcUiStateValueStr(const CCString& key) const override;
    void GetStateOnOffLabels(const CCString& key, CCString& onLabel, CCString& offLabel) const override;
    CXmlVector BuildStateList() const override;
    CCString GetDisplayStateId() const override;
    // 101 when some binary output is on, else 100.
    std::uint32_t ResolveStateImageType() const override;
    using CDeviceBase::WriteElemDict;
    CXmlDict WriteElemDict(TDeviceDictForm form) const override;
    void _SED(const CXmlDict& dict) override;

    // Writes the four counts and value lists of "0" texts, once: when
    // Properties already hold a count, "LowLevelBadParameterError" (not
    // logged) and nothing changes.
    virtual void InitIOCounts(std::uint16_t analogInputs, std::uint16_t binaryInputs,
        std::uint16_t sensorInputs, std::uint16_t binaryOutputs);

    // ---- counts and value lists -------------------------------------------------------------
    std::uint16_t GetNumBinaryInputs() const;
    std::uint16_t GetNumAnalogInputs() const;
    std::uint16_t GetNumSensorInputs() const;
    std::uint16_t GetNumBinaryOutputs() const;
    // Each padded with integer 0 items (the flags with false) to its count; never shortened.
    CXmlVector GetInputBinaryStates() const;
    CXmlVector GetInputAnalogValues() const;
    CXmlVector GetInputSensorValues(bool convert) const;
    CXmlVector GetOutputBinaryStates() const;
    CXmlVector GetConvertSensorToFahrenheitFlags() const;

    bool GetInputBinaryState(std::int64_t input) const;
    std::int64_t GetInputAnalogValue(std::int64_t input) const;
    std::int64_t GetInputSensorValue(std::int64_t input, bool convert) const;
    bool GetOutputBinaryState(std::int64_t output) const;
    bool GetConvertSensorToFahrenheit(std::int64_t input) const;
    void SetConvertSensorToFahrenheit(std::int64_t input, bool convert);

    CCString GetInputBinaryStatesStr() const;
    CCString GetInputAnalogValuesStr() const;
    CCString GetOutputBinaryStatesStr() const;
    CCString GetInputSensorValuesStr(bool convert) const;

    // Trip values of one input; a number beyond the count throws
    // "LowLevelBadParameterError".
    CCString GetAnalogTripValuesStr(std::int64_t input) const;
    CXmlVector GetAnalogTripValues(std::int64_t input) const;
    CCString GetSensorTripValuesStr(std::int64_t input, bool convert) const;
    CXmlVector GetSensorTripValues(std::int64_t input, bool convert) const;

    // "closed" and "open" under the legacy logic, else the Properties labels.
    CCString GetInputBinaryOnLabel() const;
    CCString GetInputBinaryOffLabel() const;
    bool GetLegacyOpenCloseInputLogic() const { return mLegacyOpenCloseInputLogic; }
    void SetLegacyOpenCloseInputLogic(bool legacy) { mLegacyOpenCloseInputLogic = legacy; }

    // ---- commands (10 s, the caller's wait flag) ------------------------------------------------
    static void SendOutputSetValue(const CElemID& ref, std::uint16_t output, std::uint16_t value, bool wait,
        bool suppressLogging, bool suppressSending);
    static void SendAllOutputsOff(const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending);

private:
    bool mLegacyOpenCloseInputLogic = false;
};
