#pragma once

// The speed-control, sensor and general device actions: three small classes
// of one shape, a target device, a sub-action id and one signed value.
//
// - CActionControlSpeedControl (class 7, "SpeedControlAction"): on, off,
//   toggle, status request, speed level, discrete speed, faster, slower.
// - CActionControlSensor (class 8, "SensorAction"): on, off, toggle, status
//   request. No editor changes its sub-action; it is read, kept and written.
// - CActionControlGeneral (class 9, "UniversalAction"): what any device may
//   support: status request, beep, energy status update, energy reset. Older
//   files stored status requests and beeps as device or speed-control
//   actions; the class choice reads those as this class.
//
// Their type identifiers are the base ones (no sub-action part) and their
// property dictionaries are empty. Sub-action ids outside a class's table are
// stored and written unchanged and describe as "unknown action type".

#include "model/actions/ActionBase.h"

#include <cstdint>
#include <memory>

class CActionControlSpeedControl : public CActionOnDevice
{
public:
    enum : std::int32_t {
        kSpeed_TurnOn = 4,
        kSpeed_TurnOff = 5,
        kSpeed_Toggle = 6,
        kSpeed_StatusRequest = 11,
        kSpeed_SetLevel = 100, // value in tenths of a percent
        kSpeed_SetIndex = 101, // value = discrete speed index
        kSpeed_Increase = 102, // by the value
        kSpeed_Decrease = 103, // by the value
    };

    // The common fields of the source; device 0, turn on, value 0; class 7.
    explicit CActionControlSpeedControl(const CActionBase& source);
    CActionControlSpeedControl(const CActionControlSpeedControl& other) = default;
    ~CActionControlSpeedControl() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

    std::int32_t GetSpeedControlAction() const { return mSpeedControlAction; }
    void SetSpeedControlAction(std::int32_t action) { mSpeedControlAction = action; }
    std::int64_t GetSpeedControlActionValue() const { return mSpeedControlActionValue; }
    void SetSpeedControlActionValue(std::int64_t value) { mSpeedControlActionValue = value; }

    static const CCString& kSpeedControlAction();
    static const CCString& kSpeedControlActionValue();

private:
    std::int32_t mSpeedControlAction = kSpeed_TurnOn;
    std::int64_t mSpeedControlActionValue = 0;
};

class CActionControlSensor : public CActionOnDevice
{
public:
    enum : std::int32_t {
        kSensor_TurnOn = 4,
        kSensor_TurnOff = 5,
        kSensor_Toggle = 6,
        kSensor_StatusRequest = 11,
    };

    // The common fields of the source; device 0, status request, value 0; class 8.
    explicit CActionControlSensor(const CActionBase& source);
    CActionControlSensor(const CActionControlSensor& other) = default;
    ~CActionControlSensor() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

    static const CCString& kSensorControlAction();
    static const CCString& kSensorControlActionValue();

private:
    std::int32_t mSensorControlAction = kSensor_StatusRequest;
    std::int64_t mSensorControlActionValue = 0;
};

class CActionControlGeneral : public CActionOnDevice
{
public:
    enum : std::int32_t {
        kGeneral_StatusRequest = 11,
        kGeneral_Beep = 30,
        kGeneral_EnergyStatusUpdate = 100,
        kGeneral_ResetEnergyUsage = 101,
    };

    // The common fields of the source; device 0, status request, value 0; class 9.
    explicit CActionControlGeneral(const CActionBase& source);
    CActionControlGeneral(const CActionControlGeneral& other) = default;
    ~CActionControlGeneral() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    // Also reads the sub-action of an old speed-control status request, which
    // the class choice adds as "DeviceAction" 11.
    void LoadXml(const CXmlDict& dict) override;

    // The "DeviceAction" field.
    std::int32_t GetGeneralAction() const { return mDeviceAction; }
    void SetGeneralAction(std::int32_t action) { mDeviceAction = action; }

    static const CCString& kDeviceAction();
    static const CCString& kDeviceActionValue();

private:
    std::int32_t mDeviceAction = kGeneral_StatusRequest;
    std::int64_t mDeviceActionValue = 0;
};
