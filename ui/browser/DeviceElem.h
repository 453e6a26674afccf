#pragma once

// The observable model of one device: a snapshot of about a hundred values
// copied out of a CDeviceWrapper (with its status, detail rows and states),
// never looking at the core object again. It changes only when the device
// list hands it the server's new copy of the device (replaceFromElem) or its
// plugin's state changes. Setters a user drives send a server command and
// change nothing: the new value comes with the broadcast.
//
// A replace builds the new snapshot aside and swaps it in whole; a device
// whose snapshot cannot be built keeps a row with its name and ID (logged).
// Keys are the attribute names; kDeviceElemKeys are told after every replace,
// "name" once more when it changed. Main thread only.

#include "ui/browser/DeviceStatus.h"
#include "ui/browser/DualTextObject.h"
#include "ui/browser/ItemNode.h"

#include "foundation/CCString.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CDeviceWrapper;
class CPluginModels;
class OrvanePluginAction;

// Every value of a device model, by its key name.
struct SDeviceAttrs
{
    // identity and description (name, IDs, remote display: ItemNode)
    CCString description;
    bool sampleHouseDevice = false;
    CCString deviceType;
    CCString deviceTypeId;
    std::int32_t protocolType = -1;
    std::int32_t devClass = 0;
    std::uint64_t devTypeFlags = 0;
    CCString controlViewIdentifier;
    CCString firmwareVersion;
    bool canDisplayRemotely = false;
    bool enableComm = false;
    CCString errorState;
    bool isErrorState = false;
    bool enabledForDevStateTrigger = true;
    // Seconds since 2000-01-01 (UTC).
    std::uint64_t lastChanged = 0;

    // address
    std::optional<DualTextObject> addressStr;
    std::int64_t addressVal = 0;
    bool isX10 = false;
    std::uint64_t x10TypeFlags = 0;
    bool isInsteon = false;
    std::uint64_t instnTypeId = 0;
    std::uint64_t instnTypeFlags = 0;
    std::int32_t instnLinksDbFormat = 0;
    std::int32_t numControlGroups = 0;
    std::int32_t numRespondGroups = 0;

    // capabilities
    bool supportsKeyedState = false;
    bool supportsStatusRequest = false;
    bool supportsOnOff = false;
    bool allowOnStateChange = false;
    bool isLockSubType = false;
    bool isOpenCloseSubType = false;
    bool supportsBrightness = false;
    bool allowBrightnessChange = false;
    bool supportsColor = false;
    bool supportsRGB = false;
    bool supportsWhite = false;
    bool supportsTwoWhiteLevels = false;
    bool supportsWhiteTemperature = false;
    bool supportsSpeedControl = false;
    bool supportsSensorValue = false;
    bool supportsIOInputCommands = false;
    bool supportsIOOutputCommands = false;
    bool supportsSprinkler = false;
    bool supportsReadingTemp = false;
    bool supportsSettingTemp = false;
    bool supportsHvacFanMode = false;
    bool supportsHvacOperationMode = false;
    bool supportsCoolSetpoint = false;
    bool supportsHeatSetpoint = false;
    bool supportsSendingIR = false;
    bool supportsVideo = false;
    bool supportsBatteryLevel = false;
    bool supportsEnergyMeter = false;

    // on/off, dimmer, speed, sensor
    std::int32_t brightnessVal = 0;
    // Red, green, blue in 0..1.
    std::optional<std::array<double, 3>> rgbColorVal;
    std::int32_t whiteLevelVal = 0;
    std::int32_t whiteLevel2Val = 0;
    std::int32_t whiteTempMin = 0;
    std::int32_t whiteTempMax = 0;
    std::int32_t whiteTempVal = 0;
    std::int32_t numKeypadModeKeysCount = 0;
    std::int32_t numKeypadLeds = 0;
    std::int32_t speedControlVal = 0;
    std::int32_t speedControlDiscreteVal = 0;
    double sensorValue = 0;
    CCString sensorValueStr;

    // thermostat
    std::int32_t hvacNumTemperatures = 0;
    CCString hvacCurTemperatureStr;
    std::vector<CCString> hvacTemperatures;
    std::int32_t hvacNumHumidities = 0;
    CCString hvacCurHumidityStr;
    std::vector<CCString> hvacHumidities;
    std::int32_t hvacCurMode = 0;
    CCString hvacCurModeStr;
    std::int32_t hvacFanMode = 0;
    CCString hvacFanModeStr;
    double hvacSetpointCoolVal = 0;
    double hvacSetpointHeatVal = 0;
    bool hvacShowCoolHeatEquipmentStateUI = false;
    bool hvacCoolerIsOn = false;
    bool hvacHeaterIsOn = false;

    // sprinkler
    std::int32_t sprinklerNumZones = 0;
    std::int32_t sprinklerZoneEnabledFlags = 0xFFFF;
    bool sprinklerPumpControlOn = false;
    std::optional<std::vector<CCString>> sprinklerMaxZoneDurations;
    std::vector<CCString> sprinklerZoneNames;
    std::int32_t sprinklerActiveZoneIndex = 0;
    CCString sprinklerActiveSchedule;
    CCString sprinklerRunResumeLabel;
    bool sprinklerSchedulePaused = false;
    bool sprinklerRunResumeEnabled = false;

    // multi-I/O
    std::int32_t ioNumInputs = 0;
    std::int32_t ioNumOutputs = 0;
    std::vector<CCString> ioOutputStates;
    std::vector<CCString> ioInputBinaryStates;
    std::vector<CCString> ioInputAnalogValues;
    std::vector<CCString> ioInputSensorValues;
    CCString ioOutputBinaryStatesStr;
    CCString ioInputBinaryStatesStr;
    CCString ioInputAnalogValuesStr;
    CCString ioInputSensorValuesStr;

    // battery and energy
    std::int32_t batteryLevel = 0;
    CCString batteryLevelStr;
    CCString energyInputCurLoadStr;
    CCString energyInputAccumTotalStr;
    CCString energyInputLastResetTimeStr;
    CCString energyInputLastResetDeltaStr;

    // status, rows
    std::optional<DeviceStatus> status;
    std::vector<DeviceDetail> deviceDetailList;
    std::vector<DeviceState> states;
};

class DeviceElem : public ItemNode
{
public:
    // Reads everything from the device (only during the call). The core's
    // refusals reach the caller.
    explicit DeviceElem(const CDeviceWrapper& device);
    // A row that shows the device's name and ID only, for a device whose
    // values cannot be read.
    static std::shared_ptr<DeviceElem> MakeFallback(const CDeviceWrapper& device);
    ~DeviceElem() override;

    // Re-reads everything from a new copy of the same device, aside; the new
    // values replace the old whole. A copy that cannot be read leaves the
    // name and ID of the copy and empty values (logged). Tells every key of
    // the change key list, and "name" when it changed.
    void replaceFromElem(const CDeviceWrapper& device);

    // The keys a replace tells, in order.
    static const std::vector<std::string>& ChangeKeys();

    const SDeviceAttrs& attrs() const { return mA; }

    // ---- a few named reads, and the computed keys ----------------------------------------
    const CCString& description() const { return mA.description; }
    const CCString& deviceType() const { return mA.deviceType; }
    std::int32_t devClass() const { return mA.devClass; }
    std::int32_t protocolType() const { return mA.protocolType; }
    const DeviceStatus* status() const { return mA.status ? &*mA.status : nullptr; }
    const DualTextObject* addressStr() const { return mA.addressStr ? &*mA.addressStr : nullptr; }
    const std::vector<DeviceDetail>& deviceDetailList() const { return mA.deviceDetailList; }
    bool enableComm() const { return mA.enableComm; }
    bool isErrorState() const { return mA.isErrorState; }
    bool enabledForDevStateTrigger() const { return mA.enabledForDevStateTrigger; }

    // "X10", "INSTEON", "Z-Wave", the plugin's name, "Unknown".
    CCString protocol() const;
    // "yyyy-MM-dd HH:mm:ss" in UTC.
    CCString lastChangedStr() const;
    CCString hvacSetpointCoolValStr() const;
    CCString hvacSetpointHeatValStr() const;
    CCString hvacCoolStatusImage() const;
    CCString hvacHeatStatusImage() const;
    // Output 1..20; 0 beyond the states.
    std::int32_t ioOutputState(std::int32_t output) const;
    // The custom states without dotted ids, by id.
    std::vector<DeviceState> statesList() const;
    // The plugin device type's actions; empty for a device without plugin.
    std::vector<std::shared_ptr<OrvanePluginAction>> actionsList() const;
    bool controlsEnabled() const;
    bool statusControlsEnabled() const { return controlsEnabled() && mA.supportsStatusRequest; }
    bool canChangeEnable() const { return true; }
    EItemColor itemFontColor() const override;

    // ---- model-only setters --------------------------------------------------------------
    void setEnabledForDevStateTrigger(bool value);
    void setWhiteTempMin(std::int32_t value);
    void setWhiteTempMax(std::int32_t value);
    // The status text and the red name follow the plugin and error state.
    void _updateErrorStateAndStatusOverride();

    // ---- command setters (send; the model changes with the broadcast) --------------------
    void setName(const CCString& name) override;
    void setDescription(const CCString& text);
    void setRemoteDisplay(bool value) override;
    void setEnableComm(bool value);
    void setBrightnessVal(std::int32_t value);
    void setRgbColorVal(double red, double green, double blue);
    void setWhiteLevelVal(double value);
    void setWhiteLevel2Val(double value);
    void setWhiteTempVal(std::int32_t value);
    void setSpeedControlVal(std::int32_t value);
    void setSpeedControlDiscreteVal(std::int32_t value);
    void setSprinklerActiveZoneIndex(std::int32_t index);
    // Output 1..20.
    void setIoOutputState(std::int32_t output, std::int32_t value);

protected:
    const KeyDependencies& DependentKeys() const override;

private:
    struct SFallback
    {
    };
    DeviceElem(const CDeviceWrapper& device, SFallback);

    // The identity and the values of a device, read aside.
    struct SSnapshot
    {
        CCString name;
        std::uint64_t elemId = 0;
        std::uint64_t folderId = 0;
        bool remoteDisplay = false;
        CCString pluginID;
        CCString pluginName;
        bool pluginAvailable = false;
        bool pluginEnabled = false;
        bool pluginIsInterface = false;
        SDeviceAttrs attrs;
    };
    static SSnapshot _Populate(const CDeviceWrapper& device);
    static SSnapshot _PopulateIdentity(const CDeviceWrapper& device);
    void _Take(SSnapshot&& snapshot);
    static void _UpdateErrorState(
        SDeviceAttrs& attrs, const CCString& pluginID, bool available, bool enabled, bool isInterface);

    SDeviceAttrs mA;
};

// The application's plugin and interface models that device models read
// (running plugins, enabled interfaces); null: none.
CPluginModels* GetBrowserPluginModels();
