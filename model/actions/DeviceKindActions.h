#pragma once

// The actions of devices of a specialised kind: each holds a target device,
// a sub-action id and the parameters that sub-action needs.
//
// - CActionControlSprinkler (class 2, "SprinklerAction"): run, pause, resume
//   or stop the schedule, step through zones, turn one zone on.
// - CActionControlThermostat (class 3, "ThermostatAction"): set or change a
//   setpoint, set the system or fan mode, request status.
// - CActionControlIO (class 4, "IOAction"): switch the outputs of a multi-I/O
//   device, request status.
//
// "DeviceID" is written even when it is 0. Ids and values are stored as
// given; a sub-action outside a class's table describes as the empty text.
// The type identifiers are the base ones and the property dictionaries are
// empty.

#include "model/actions/ActionBase.h"

#include <cstdint>
#include <memory>

class IDeviceListSource;

// The name of a sprinkler zone (numbered from 1) as the devices know it: the
// zone name of the sprinkler device with that ID; "zone" and the number (no
// blank) for ID 0, a missing device or a device of another class. The sprinkler
// action's description and the database client both answer through it.
CCString GetSprinklerZoneName(const IDeviceListSource& devices, std::uint64_t deviceID, std::uint16_t zone);

class CActionControlSprinkler : public CActionOnDevice
{
public:
    enum : std::uint32_t {
        kSprinkler_RunSchedule = 0,
        kSprinkler_PauseSchedule = 1,
        kSprinkler_ResumeSchedule = 2,
        kSprinkler_Stop = 3,
        kSprinkler_PreviousZone = 4,
        kSprinkler_NextZone = 5,
        kSprinkler_ZoneOn = 6,
        kSprinkler_RunPreviousSchedule = 7,
        kSprinkler_StatusRequest = 8,
        kSprinkler_AllZonesOff = 100,
    };

    // The common fields of the source; device 0, run schedule, zone 1, no
    // durations, no multiplier; class 2.
    explicit CActionControlSprinkler(const CActionBase& source);
    CActionControlSprinkler(const CActionControlSprinkler& other) = default;
    ~CActionControlSprinkler() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    // The base's, then every item of the zone durations made private.
    void Unshare() override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

    std::uint32_t GetSprinklerAction() const { return mSprinklerAction; }
    void SetSprinklerAction(std::uint32_t action) { mSprinklerAction = action; }
    // The zone of "zone on", counted from 1.
    std::uint16_t GetZoneIndex() const { return mZoneIndex; }
    void SetZoneIndex(std::uint16_t zone) { mZoneIndex = zone; }
    // A variable whose value multiplies the durations; 0 = none.
    std::uint64_t GetVarMultiID() const { return mVarMultiID; }
    void SetVarMultiID(std::uint64_t id) { mVarMultiID = id; }
    // Item i holds the run duration of zone i + 1 for "run schedule".
    const CXmlVector& ZoneDurations() const { return mZoneDurations; }
    // Takes the items; the vector keeps its name "SprinklerZones".
    void SetZoneDurations(const CXmlVector& durations);
    void ClearZoneDurations() { mZoneDurations.Clear(); }

    static const CCString& kSprinklerAction();
    static const CCString& kSprinklerZoneIndex();
    static const CCString& kSprinklerZones();
    static const CCString& kSprinklerVarMultiID();

private:
    std::uint32_t mSprinklerAction = kSprinkler_RunSchedule;
    std::uint16_t mZoneIndex = 1;
    CXmlVector mZoneDurations;
    std::uint64_t mVarMultiID = 0;
};

class CActionControlThermostat : public CActionOnDevice
{
public:
    enum : std::uint32_t {
        kHVAC_SetHeatSetpoint = 0,
        kHVAC_SetCoolSetpoint = 1,
        kHVAC_IncreaseHeatSetpoint = 2,
        kHVAC_IncreaseCoolSetpoint = 3,
        kHVAC_DecreaseHeatSetpoint = 4,
        kHVAC_DecreaseCoolSetpoint = 5,
        kHVAC_StatusRequest = 7,
        kHVAC_StatusUserMode = 8,
        kHVAC_StatusEquipmentState = 9,
        kHVAC_StatusAmbientTemperature = 10,
        kHVAC_StatusHumidity = 11,
        kHVAC_StatusDeadband = 12,
        kHVAC_StatusSetpoint = 13,
        kHVAC_SetSystemMode = 100,
        kHVAC_SetFanMode = 101,
    };
    // System modes (0 to 6) and fan modes (7, 8) of HVACActionMode.
    enum : std::uint32_t {
        kMode_AllOff = 0,
        kMode_HeatOn = 1,
        kMode_CoolOn = 2,
        kMode_AutoHeatCool = 3,
        kMode_RunHeatProgram = 4,
        kMode_RunCoolProgram = 5,
        kMode_RunAutoProgram = 6,
        kMode_FanAutoOn = 7,
        kMode_FanAlwaysOn = 8,
    };

    // The common fields of the source; device 0, set system mode, mode 0,
    // value 0; class 3.
    explicit CActionControlThermostat(const CActionBase& source);
    CActionControlThermostat(const CActionControlThermostat& other) = default;
    ~CActionControlThermostat() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

    std::uint32_t GetHVACAction() const { return mHVACAction; }
    // Keeps the mode meaningful for the new sub-action: a fan-mode step gets
    // "auto on" unless it holds a fan mode, a system-mode step gets "all off"
    // when it holds a fan mode.
    void SetHVACAction(std::uint32_t action);
    std::uint32_t GetHVACActionMode() const { return mHVACActionMode; }
    void SetHVACActionMode(std::uint32_t mode) { mHVACActionMode = mode; }
    double GetHVACActionValue() const { return mHVACActionValue; }
    void SetHVACActionValue(double value) { mHVACActionValue = value; }

    static const CCString& kHVACAction();
    static const CCString& kHVACActionMode();
    static const CCString& kHVACActionValue();

private:
    std::uint32_t mHVACAction = kHVAC_SetSystemMode;
    std::uint32_t mHVACActionMode = kMode_AllOff;
    double mHVACActionValue = 0.0;
};

class CActionControlIO : public CActionOnDevice
{
public:
    enum : std::uint32_t {
        kIO_OutputOn = 0,
        kIO_OutputOff = 1,
        kIO_AllOutputsOff = 2,
        kIO_StatusRequest = 3,
        kIO_OutputsOnByFlags = 4,
        kIO_StatusBinaryOutputs = 5,
        kIO_StatusBinaryInputs = 6,
        kIO_StatusAnalogInputs = 7,
        kIO_StatusSensorInputs = 8,
    };

    // The common fields of the source; device 0, output on, output 1, no
    // flags; class 4.
    explicit CActionControlIO(const CActionBase& source);
    CActionControlIO(const CActionControlIO& other) = default;
    ~CActionControlIO() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

    std::uint32_t GetIOAction() const { return mIOAction; }
    void SetIOAction(std::uint32_t action) { mIOAction = action; }
    // The output of "output on" and "output off", counted from 1.
    std::uint16_t GetOutputIndex() const { return mOutputIndex; }
    void SetOutputIndex(std::uint16_t output) { mOutputIndex = output; }
    // IOOutputOnFlags (bit 0 = the first output) has no accessor: it travels
    // through the XML unchanged.

    static const CCString& kIOAction();
    static const CCString& kIOOutputIndex();
    static const CCString& kIOOutputOnFlags();

private:
    std::uint32_t mIOAction = kIO_OutputOn;
    std::uint16_t mOutputIndex = 1;
    std::uint64_t mOutputOnFlags = 0;
};
