/*
 * Mirrors one device for the browser: its values, status text, detail rows, sort keys and error
 * state. _Populate reads the device into a separate snapshot and _Take moves that into the model,
 * so a failed read never leaves it half updated. replaceFromElem runs the same two steps on an
 * update and then notifies observers with ChangeKeys. The computed getters derive their results
 * from the stored attributes and the plugin models when asked. Of the setters, the model-only ones
 * change stored values and notify, while the command setters send a request and leave the stored
 * values alone.
 */
#include "ui/browser/DeviceElem.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "client/PluginStatusSink.h"
#include "foundation/CCError.h"
#include "foundation/TimeMgr.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/DimmerDevice.h"
#include "model/elements/ListElem.h"
#include "model/elements/MultiIODevice.h"
#include "model/elements/RelayDevice.h"
#include "model/elements/SensorDevice.h"
#include "model/elements/SpeedControlDevice.h"
#include "model/elements/SprinklerDevice.h"
#include "model/elements/ThermostatDevice.h"
#include "model/elements/X10Codes.h"
#include "plugins/PluginModels.h"
#include "ui/kit/Alerts.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdio>

namespace {

// These bases keep the protocols apart when sorting by address. Insteon addresses are 24 bits wide
// and are sorted with 2000 added, so the highest gives 16777215 + 2000 = 16779215, one below this
// base. X10 devices therefore follow all Insteon ones, and the plugin base lies 1516 higher still.
constexpr std::uint64_t kX10SortBase = 16779216; // 0x10007D0
constexpr std::uint64_t kPluginSortBase = 16780732; // 0x1000DBC

CCString StateText(const CDeviceBase& device, const char* key)
{
    return device.GetStateUiValue(CCString(key), false);
}

// Keeps order and length, so element i of the result is element i of the device's list;
// ioOutputState depends on that for its numbering.
std::vector<CCString> Texts(const CXmlVector& vector)
{
    std::vector<CCString> out;
    out.reserve(vector.GetSize());
    for (std::size_t i = 0; i < vector.GetSize(); ++i)
        out.push_back(vector[static_cast<std::int64_t>(i)].GetValue());
    return out;
}

// Fills the two "%@" places in order: "%@ / %@" with "on" and "off" gives "on / off". The second
// search starts behind the inserted first text, so a "%@" inside a is not mistaken for the second
// place. The format must hold both places, since replacing at a position that was not found
// throws.
CCString Joined(const char* format, const CCString& a, const CCString& b)
{
    std::string text = format;
    const std::string::size_type first = text.find("%@");
    text.replace(first, 2, a.GetStdString());
    const std::string::size_type second = text.find("%@", first + a.GetStdString().size());
    text.replace(second, 2, b.GetStdString());
    return CCString(text);
}

// Seconds since 2000-01-01 as "yyyy-MM-dd HH:mm:ss", in UTC.
CCString UtcTimestamp(std::uint64_t seconds)
{
    // Both the base and the result are in UTC, so no daylight-saving shift enters the sum: 0 gives
    // "2000-01-01 00:00:00" and 86400 gives "2000-01-02 00:00:00".
    const QDateTime base(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime time = base.addSecs(static_cast<qint64>(seconds));
    return CCString(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
}

DeviceDetail TextRow(const char* label, const CCString& value)
{
    DeviceDetail row { CCString(label) };
    row.setCol2(value);
    return row;
}

// A text row whose third column is a button. The action is carried as a name in the cell's control
// data; nothing is called here.
DeviceDetail ButtonRow(const char* label, const CCString& value, const char* title, const char* action)
{
    DeviceDetail row = TextRow(label, value);
    row.setCol3(CCString(title));
    row.col3control.kind = DeviceDetail::ECell::kButton;
    row.col3control.action = CCString(action);
    return row;
}

// The status is optional and must be created before its sort value can be set. The group number
// goes in as the sort value with the device name beside it, so devices of one kind can be kept
// together and told apart by name.
void SetStatus(
    SDeviceAttrs& a, const CCString& text, const CCString& image, std::uint64_t group, const CCString& name)
{
    a.status.emplace(text, image);
    a.status->overrideSortValue(group, name);
}

} // namespace

// Null when there is no plugin status sink or when it is of another type, so callers have to test
// the result.
CPluginModels* GetBrowserPluginModels()
{
    return dynamic_cast<CPluginModels*>(GetPluginStatusSink());
}

// ---- the change keys -------------------------------------------------------------------------

const std::vector<std::string>& DeviceElem::ChangeKeys()
{
    // Built once, on first use. "name" is absent on purpose of replaceFromElem, which reports it
    // separately and only when it differs.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k = { "actionsList", "deviceDetailList", "statesList", "brightnessDetail",
            "description", "deviceType", "deviceTypeId", "batteryLevel", "batteryLevelStr", "speedControlVal",
            "speedControlDiscreteVal", "hvacNumTemperatures", "hvacNumHumidities", "hvacCurTemperatureStr",
            "hvacCurHumidityStr", "hvacCurModeStr", "hvacFanModeStr", "hvacSetpointCoolVal",
            "hvacSetpointHeatVal", "hvacSetpointCoolValStr", "hvacSetpointHeatValStr",
            "hvacShowCoolHeatEquipmentStateUI", "hvacCoolerIsOn", "hvacHeaterIsOn", "hvacCoolStatusImage",
            "hvacHeatStatusImage", "sprinklerNumZones", "sprinklerZoneEnabledFlags", "sprinklerPumpControlOn",
            "sprinklerMaxZoneDurations", "sprinklerZoneNames", "sprinklerActiveSchedule",
            "sprinklerRunResumeLabel", "sprinklerSchedulePaused", "sprinklerRunResumeEnabled",
            "sprinklerActiveZoneIndex", "ioNumOutputs", "ioNumInputs" };
        // Gives "ioOutputState1" to "ioOutputState20", the same range of outputs that
        // setIoOutputState accepts.
        for (int i = 1; i <= 20; ++i)
            k.push_back("ioOutputState" + std::to_string(i));
        for (const char* key : { "ioOutputBinaryStatesStr", "ioInputBinaryStatesStr",
                 "ioInputAnalogValuesStr", "ioInputSensorValuesStr", "sensorValue", "sensorValueStr",
                 "energyInputCurLoadStr", "energyInputAccumTotalStr", "energyInputLastResetDeltaStr",
                 "energyInputLastResetTimeStr", "controlViewIdentifier", "addressStr", "addressVal", "status",
                 "brightnessVal", "rgbColorVal", "whiteLevelVal", "whiteLevel2Val", "whiteTempMax",
                 "whiteTempMin", "whiteTempVal", "devClass", "devTypeFlags", "x10TypeFlags", "instnTypeId",
                 "instnTypeFlags", "instnLinksDbFormat", "isLockSubType", "isOpenCloseSubType",
                 "numKeypadModeKeysCount", "numKeypadLeds", "numControlGroups", "numRespondGroups",
                 "supportsKeyedState", "supportsBatteryLevel", "supportsBrightness", "supportsColor",
                 "supportsRGB", "supportsWhite", "supportsWhiteTemperature", "supportsTwoWhiteLevels",
                 "supportsEnergyMeter", "supportsOnOff", "supportsSensorValue", "supportsHvacFanMode",
                 "supportsHvacOperationMode", "supportsCoolSetpoint", "supportsHeatSetpoint",
                 "supportsStatusRequest", "supportsSpeedControl", "supportsSprinkler",
                 "supportsIOInputCommands", "supportsIOOutputCommands", "supportsReadingTemp",
                 "supportsSettingTemp", "supportsSendingIR", "supportsVideo", "sampleHouseDevice",
                 "isInsteon", "isInsteonController", "isInsteonResponder", "isInsteonPrimaryDevice", "isX10",
                 "remoteDisplay", "enableComm", "folderName", "protocol", "pluginID", "pluginName",
                 "pluginAvailable", "pluginEnabled", "pluginIsInterface", "itemFont", "itemFontColor",
                 // Values a replace changes too, which observers would otherwise miss.
                 "folderId", "protocolType", "firmwareVersion", "lastChanged", "lastChangedStr",
                 "canDisplayRemotely", "errorState", "isErrorState", "enabledForDevStateTrigger",
                 "hvacCurMode", "hvacFanMode", "allowOnStateChange", "allowBrightnessChange",
                 "controlsEnabled", "statusControlsEnabled" })
            k.push_back(key);
        return k;
    }();
    return keys;
}

const KeyDependencies& DeviceElem::DependentKeys() const
{
    // Each entry names the computed keys that change with the first one, and must follow the
    // getters: controlsEnabled reads pluginAvailable, and itemFontColor reads enableComm. A getter
    // that starts to read another key needs an entry here.
    static const KeyDependencies table = {
        { "pluginAvailable", { "controlsEnabled", "statusControlsEnabled", "itemFontColor" } },
        { "controlsEnabled", { "statusControlsEnabled" } },
        { "enableComm", { "itemFontColor" } },
    };
    return table;
}

// ---- building ---------------------------------------------------------------------------------

DeviceElem::DeviceElem(const CDeviceWrapper& device)
{
    setTheType(1);
    _Take(_Populate(device));
}

DeviceElem::DeviceElem(const CDeviceWrapper& device, SFallback)
{
    // Only the identity is filled in; the attributes keep their defaults, so there is no status
    // and there are no detail rows.
    setTheType(1);
    _Take(_PopulateIdentity(device));
}

std::shared_ptr<DeviceElem> DeviceElem::MakeFallback(const CDeviceWrapper& device)
{
    return std::shared_ptr<DeviceElem>(new DeviceElem(device, SFallback()));
}

DeviceElem::~DeviceElem() = default;

// Each value is read only if the device says it uses that kind of key; otherwise the snapshot's
// default stays. It serves as the first step of _Populate and alone as the fallback when the full
// read throws.
DeviceElem::SSnapshot DeviceElem::_PopulateIdentity(const CDeviceWrapper& wrapper)
{
    const CDeviceBase& device = wrapper.GetDevice();
    SSnapshot s;
    if (device.UsesNameKeys())
        s.name = device.GetName();
    if (device.UsesIDKeys())
        s.elemId = device.GID();
    if (device.UsesFolderIDs())
        s.folderId = device.GetFolderID();
    return s;
}

// Reads everything about the device into a new snapshot without touching the model. The order
// matters: the class step sets most statuses, the protocol step adds one for plain devices, the
// energy step fills in only where none exists, and the error step comes last because it overrides
// whatever status is there.
DeviceElem::SSnapshot DeviceElem::_Populate(const CDeviceWrapper& wrapper)
{
    const CDeviceBase& device = wrapper.GetDevice();
    // 1-2. identity, description, type
    SSnapshot s = _PopulateIdentity(wrapper);
    SDeviceAttrs& a = s.attrs;
    a.description = device.GetDescription();
    // Sample devices are recognised by this mark in their description; itemFontColor later spares
    // them the check for a running interface.
    a.sampleHouseDevice = a.description.Contains(CCString("- sample device -"), true);
    // The subtype comes first when there is one: subtype "Switch" and type "Relay" give "Switch -
    // Relay". Without a subtype the type name stands alone.
    a.deviceType = device.GetTypeNameSub().IsEmpty()
        ? device.GetTypeName()
        : device.GetTypeNameSub() + CCString(" - ") + device.GetTypeName();
    a.deviceTypeId = device.GetTypeIdPlugin();

    // 3-5. protocol and plugin
    a.enabledForDevStateTrigger = true;
    a.protocolType = device.GetProtocolKind();
    // A device without a plugin ID, or one read while the plugin models are missing, keeps the
    // default plugin flags.
    s.pluginID = device.GetPluginID();
    if (!s.pluginID.IsEmpty())
        if (CPluginModels* plugins = GetBrowserPluginModels())
            plugins->GetPluginList().getPluginStatesForUi(
                s.pluginID, &s.pluginAvailable, &s.pluginEnabled, &s.pluginIsInterface);
    s.pluginName = device.GetPluginUiName();
    a.canDisplayRemotely = device.HasStates();
    // A device without states is never shown remotely, whatever its own setting says.
    s.remoteDisplay = a.canDisplayRemotely && device.GetDisplayInRemoteUI();
    // Communication counts as enabled only for a device that is also configured; the error state
    // and the grey font both depend on this combined value.
    a.enableComm = device.GetConfigured() && device.IsCommEnabled();
    a.errorState = device.GetErrorState();

    // 6. battery
    a.supportsBatteryLevel = device.SupportsBatteryLevel();
    if (a.supportsBatteryLevel) {
        a.batteryLevel = device.GetBatteryLevel();
        a.batteryLevelStr = device.GetBatteryLevelStr();
        DeviceDetail row { CCString("Battery Level") };
        row.col2control = { DeviceDetail::ECell::kLevelDiscrete, 0, 10, 2, 1, 3, CCString() };
        // Rounds up to tenths for the 0 to 10 level control: 0 stays 0, 1 to 10 give 1, 11 gives 2
        // and 100 gives 10. A battery with any charge left thus shows at least one step.
        row.setCol2(CCString((a.batteryLevel + 9) / 10));
        row.setCol3(a.batteryLevelStr);
        a.deviceDetailList.push_back(row);
    }

    // 7. class and state image
    a.devClass = device.GetClass();
    a.devTypeFlags = device.GetTypeFlags2();
    // Defaults for classes and protocols that set nothing of their own; the switches below
    // overwrite them where they know better.
    a.controlViewIdentifier = CCString("none");
    a.firmwareVersion = CCString("- none -");
    const std::uint32_t imageType = device.GetStateImageType();
    const CCString image = StateImageNameForType(imageType);
    const CCString& name = s.name;

    // 8. class rules, status and class rows
    auto relayPart = [&](const CDeviceRelay& relay) {
        // Shared by relays, dimmers and speed controls. It must run before relayGroup and
        // onOffRow, which read the lock, open/close and on/off flags set here. The return value is
        // the on state.
        a.numKeypadModeKeysCount = relay.GetButtonConfig();
        a.numKeypadLeds = relay.GetNumKeypadLeds();
        a.isLockSubType = relay.IsLockSubType();
        a.isOpenCloseSubType = relay.IsOpenCloseSubType();
        a.supportsOnOff = true;
        a.allowOnStateChange = true;
        return relay.GetIsOn();
    };
    auto relayGroup = [&](std::uint64_t plain) -> std::uint64_t {
        // Open/close is tested first, so a device with both flags sorts under 315, and a lock
        // under 310. Others use the class's own number, such as 300 for relays.
        return a.isOpenCloseSubType ? 315 : (a.isLockSubType ? 310 : plain);
    };
    // Adds no row for a device without on/off support, so the sensor case can call it
    // unconditionally.
    auto onOffRow = [&] {
        if (a.supportsOnOff)
            a.deviceDetailList.push_back(
                TextRow(a.isLockSubType ? "Lock State" : "On State", StateText(device, "onOffState")));
    };
    switch (a.devClass) {
    case kDeviceClass_Relay: {
        a.controlViewIdentifier = CCString("basic");
        a.supportsKeyedState = true;
        // A relay has no levels, but its on state is still given as a brightness of 100 or 0, so
        // both classes can be read through one value.
        a.brightnessVal = relayPart(wrapper.AsRelay()) ? 100 : 0;
        SetStatus(a, StateText(device, "onOffState"), image, relayGroup(300), name);
        onOffRow();
        break;
    }
    case kDeviceClass_Dimmer: {
        const CDeviceDimmer& dimmer = wrapper.AsDimmer();
        a.controlViewIdentifier = CCString("basic");
        a.supportsKeyedState = true;
        // Called for the flags it sets; the returned on state is not needed, because the
        // brightness comes from the dimmer itself.
        relayPart(dimmer);
        a.supportsBrightness = a.allowBrightnessChange = true;
        a.supportsColor = dimmer.SupportsColor();
        a.supportsRGB = dimmer.SupportsRGB();
        a.supportsWhite = dimmer.SupportsWhite();
        a.supportsTwoWhiteLevels = dimmer.SupportsTwoWhiteLevels();
        a.supportsWhiteTemperature = dimmer.SupportsWhiteTemperature();
        // The device's value is in tenths of the unit shown, and adding 5 rounds to the nearest
        // whole: 954 gives 95 and 955 gives 96.
        a.brightnessVal = static_cast<std::int32_t>((dimmer.GetBrightValue() + 5) / 10);
        // Even a device that supports colour may have no colour to report, in which case
        // rgbColorVal keeps its default.
        if (a.supportsColor)
            if (std::optional<CRgbColor> rgb = dimmer.GetRGBColor())
                a.rgbColorVal = std::array<double, 3> { rgb->red, rgb->green, rgb->blue };
        // The second white level and the white temperature are read only under general white
        // support, so their values stay at the defaults without it.
        if (a.supportsWhite) {
            a.whiteLevelVal = dimmer.GetColorLevelRounded(CCString("whiteLevel"));
            if (a.supportsTwoWhiteLevels)
                a.whiteLevel2Val = dimmer.GetColorLevelRounded(CCString("whiteLevel2"));
            if (a.supportsWhiteTemperature) {
                a.whiteTempMin = dimmer.GetWhiteTemperatureMin();
                a.whiteTempMax = dimmer.GetWhiteTemperatureMax();
                a.whiteTempVal = dimmer.GetColorLevelRounded(CCString("whiteTemperature"));
            }
        }
        SetStatus(a, StateText(device, "brightnessLevel"), image, relayGroup(305), name);
        onOffRow();
        a.deviceDetailList.push_back(TextRow("Brightness", StateText(device, "brightnessLevel")));
        if (a.supportsColor) {
            const CCString support = dimmer.GetColorSupportStr();
            const CCString levels = dimmer.GetColorLevelsStr();
            // The row's label is the support text and its value the levels. One of the two is
            // enough to show the row.
            if (!support.IsEmpty() || !levels.IsEmpty()) {
                DeviceDetail row { support };
                row.setCol2(levels);
                a.deviceDetailList.push_back(row);
            }
        }
        break;
    }
    case kDeviceClass_SpeedControl: {
        const CDeviceSpeedControl& speed = wrapper.AsSpeedControl();
        a.controlViewIdentifier = CCString("speedControl");
        a.supportsKeyedState = true;
        relayPart(speed);
        a.supportsSpeedControl = true;
        // Rounded from tenths in the same way as a dimmer's brightness, while the discrete index
        // is taken unchanged.
        a.speedControlVal = static_cast<std::int32_t>((speed.GetSpeedValue() + 5) / 10);
        a.speedControlDiscreteVal = speed.GetSpeedIndex();
        SetStatus(a, StateText(device, "speedIndex"), image, relayGroup(400), name);
        onOffRow();
        a.deviceDetailList.push_back(TextRow("Speed", StateText(device, "speedIndex")));
        break;
    }
    case kDeviceClass_Sensor: {
        const CDeviceSensor& sensor = wrapper.AsSensor();
        a.supportsKeyedState = true;
        // A sensor may have an on state, a value, both or neither. The basic controls appear only
        // with an on state, and changing that state is allowed only if the sensor says so.
        const bool onState = sensor.SupportsOnState();
        a.controlViewIdentifier = CCString(onState ? "basic" : "none");
        if (onState) {
            a.supportsOnOff = true;
            a.allowOnStateChange = sensor.AllowOnStateChange();
            a.brightnessVal = sensor.GetOnState() ? 100 : 0;
        }
        if (sensor.SupportsSensorValue()) {
            a.supportsSensorValue = true;
            a.sensorValue = sensor.GetSensorValue();
            a.sensorValueStr = sensor.GetSensorValueStr();
        }
        // A sensor value takes precedence over the on state as the status text. The flag says
        // whether there was a source for the text, not whether the text is non-empty, and
        // StatusSortValueForImageType uses it to choose the sort group.
        CCString text;
        bool hasText = true;
        if (a.supportsSensorValue)
            text = a.sensorValueStr;
        else if (onState)
            text = StateText(device, "onOffState");
        else
            hasText = false;
        SetStatus(a, text, image, StatusSortValueForImageType(imageType, hasText), name);
        onOffRow();
        if (a.supportsSensorValue)
            a.deviceDetailList.push_back(TextRow("Sensor Value", a.sensorValueStr));
        break;
    }
    case kDeviceClass_MultiIO: {
        const CDeviceMultiIO& io = wrapper.AsMultiIO();
        a.controlViewIdentifier = CCString("inputoutput");
        a.supportsKeyedState = true;
        a.ioNumInputs = io.GetNumBinaryInputs();
        a.ioNumOutputs = io.GetNumBinaryOutputs();
        // The lists are kept as well as the joined strings: the list of outputs answers
        // ioOutputState by number, and the sizes of the input lists decide on the detail rows.
        a.ioOutputStates = Texts(io.GetOutputBinaryStates());
        a.ioInputBinaryStates = Texts(io.GetInputBinaryStates());
        a.ioInputAnalogValues = Texts(io.GetInputAnalogValues());
        a.ioInputSensorValues = Texts(io.GetInputSensorValues(true));
        a.ioOutputBinaryStatesStr
            = a.ioNumOutputs == 1 ? StateText(device, "binaryOutput1") : io.GetOutputBinaryStatesStr();
        a.ioInputBinaryStatesStr
            = a.ioNumInputs == 1 ? StateText(device, "binaryInput1") : io.GetInputBinaryStatesStr();
        a.ioInputAnalogValuesStr = io.GetInputAnalogValuesStr();
        a.ioInputSensorValuesStr = io.GetInputSensorValuesStr(true);
        a.supportsIOInputCommands = a.ioNumInputs != 0;
        a.supportsIOOutputCommands = a.ioNumOutputs != 0;
        // With exactly one output and one input both states are shown, for example "on / off",
        // output first. Any other combination shows the device's chosen display state.
        const CCString text = a.ioNumOutputs == 1 && a.ioNumInputs == 1
            ? Joined("%@ / %@", StateText(device, "binaryOutput1"), StateText(device, "binaryInput1"))
            : device.GetStateUiValue(device.GetDisplayStateId(), false);
        SetStatus(a, text, CCString(), 600, name);
        // Adds nothing for an empty list, and picks the singular or plural label by the number of
        // values: one value gives "Binary Input", four give "Binary Inputs".
        auto inputRows = [&](const std::vector<CCString>& values, const char* one, const char* many,
                             const CCString& text) {
            if (!values.empty())
                a.deviceDetailList.push_back(TextRow(values.size() == 1 ? one : many, text));
        };
        inputRows(a.ioInputBinaryStates, "Binary Input", "Binary Inputs", a.ioInputBinaryStatesStr);
        inputRows(a.ioInputAnalogValues, "Analog Input", "Analog Inputs", a.ioInputAnalogValuesStr);
        inputRows(a.ioInputSensorValues, "Sensor Input", "Sensor Inputs", a.ioInputSensorValuesStr);
        break;
    }
    case kDeviceClass_Sprinkler: {
        const CDeviceSprinkler& sprinkler = wrapper.AsSprinkler();
        // The optional settings below are read only if their key exists; otherwise the attribute
        // keeps its default.
        const CXmlDict& props = device.GetProperties();
        a.controlViewIdentifier = CCString("sprinkler");
        a.supportsKeyedState = a.supportsSprinkler = true;
        a.sprinklerNumZones = sprinkler.GetNumZones();
        if (props.HasKey("ZoneEnabledFlags"))
            a.sprinklerZoneEnabledFlags
                = static_cast<std::int32_t>(props.GetULong(CCString("ZoneEnabledFlags")));
        if (props.HasKey("PumpControlOn"))
            a.sprinklerPumpControlOn = props.GetBool(CCString("PumpControlOn"));
        if (props.HasKey("MaxZoneDurations"))
            a.sprinklerMaxZoneDurations = Texts(sprinkler.GetMaxZoneDurations());
        a.sprinklerZoneNames = Texts(sprinkler.GetZoneNames());
        // Zones count from 1, and 0 means that none is active.
        a.sprinklerActiveZoneIndex = static_cast<std::int32_t>(sprinkler.GetActiveZone());
        const bool running = sprinkler.IsScheduleRunning();
        if (running)
            a.sprinklerActiveSchedule = props.GetValue(CCString("ScheduledZoneDurations"));
        a.sprinklerSchedulePaused = sprinkler.IsSchedulePaused();
        // Any schedule that is running or paused turns the label to "Resume Schedule"; otherwise
        // the attribute's default label stays.
        if (running || a.sprinklerSchedulePaused)
            a.sprinklerRunResumeLabel = CCString("Resume Schedule");
        // The button works when a schedule is paused, or when there is an earlier schedule and no
        // zone is on. With a schedule running in zone 3 and not paused, the label above is set but
        // the button is disabled.
        a.sprinklerRunResumeEnabled = a.sprinklerSchedulePaused
            || (sprinkler.HasPreviousSchedule() && a.sprinklerActiveZoneIndex == 0);
        SetStatus(a, StateText(device, "activeZone"), image, 350, name);
        a.deviceDetailList.push_back(TextRow("Status", StateText(device, "activeZone")));
        break;
    }
    case kDeviceClass_Thermostat: {
        const CDeviceThermostat& hvac = wrapper.AsThermostat();
        const CXmlDict& props = device.GetProperties();
        a.controlViewIdentifier = CCString("hvac");
        a.supportsKeyedState = a.supportsReadingTemp = a.supportsSettingTemp = true;
        a.supportsHvacFanMode = hvac.SupportsHvacFanMode();
        a.supportsHvacOperationMode = hvac.SupportsHvacOperationMode();
        a.supportsCoolSetpoint = hvac.SupportsCoolSetpoint();
        a.supportsHeatSetpoint = hvac.SupportsHeatSetpoint();
        a.hvacNumTemperatures = hvac.GetNumTemperatureInputs();
        a.hvacCurTemperatureStr = hvac.GetTemperatureValuesStr();
        a.hvacTemperatures = Texts(hvac.GetTemperatureValues());
        a.hvacNumHumidities = hvac.GetNumHumidityInputs();
        a.hvacCurHumidityStr = hvac.GetHumidityValuesStr();
        a.hvacHumidities = Texts(hvac.GetHumidityValues());
        // The mode and its text are read only where the thermostat supports them, and the same
        // holds for the fan mode and the two setpoints below.
        if (a.supportsHvacOperationMode) {
            a.hvacCurMode = hvac.GetOperationMode();
            a.hvacCurModeStr = hvac.GetOperationModeStr();
        }
        if (a.supportsHvacFanMode) {
            a.hvacFanMode = hvac.GetFanMode();
            a.hvacFanModeStr = hvac.GetFanModeStr();
        }
        if (a.supportsCoolSetpoint)
            a.hvacSetpointCoolVal = hvac.GetSetpointCool();
        if (a.supportsHeatSetpoint)
            a.hvacSetpointHeatVal = hvac.GetSetpointHeat();
        // The presence of the key decides whether the cooler and heater states are read at all;
        // its value only says whether to show them.
        if (props.HasKey("ShowCoolHeatEquipmentStateUI")) {
            a.hvacShowCoolHeatEquipmentStateUI = props.GetBool(CCString("ShowCoolHeatEquipmentStateUI"));
            a.hvacCoolerIsOn = hvac.IsCoolerOn();
            a.hvacHeaterIsOn = hvac.IsHeaterOn();
        }
        // The first source that applies wins: several temperatures, one temperature, both
        // setpoints, then a single setpoint. A thermostat with no temperature input and setpoints
        // of 75 and 68 shows "75 / 68", cool first. With none of these the text stays empty, but a
        // status is still created.
        CCString text;
        if (a.hvacNumTemperatures >= 2)
            text = StateText(device, "temperatureInputsAll");
        else if (a.hvacNumTemperatures == 1)
            text = StateText(device, "temperatureInput1");
        else if (a.supportsCoolSetpoint && a.supportsHeatSetpoint)
            text = Joined("%@ / %@", StateText(device, "setpointCool"), StateText(device, "setpointHeat"));
        else if (a.supportsCoolSetpoint)
            text = StateText(device, "setpointCool");
        else if (a.supportsHeatSetpoint)
            text = StateText(device, "setpointHeat");
        SetStatus(a, text, image, 450, name);
        // The degree sign, two bytes in UTF-8, is added only for a single temperature; the text
        // for several values is shown as it comes.
        if (a.hvacNumTemperatures >= 1)
            a.deviceDetailList.push_back(TextRow("Temperature",
                a.hvacNumTemperatures == 1 ? a.hvacCurTemperatureStr + CCString("\xC2\xB0")
                                           : a.hvacCurTemperatureStr));
        // A single humidity gets a level bar from 0 to 100 and its text with a percent sign.
        // Should the count say one while the list is empty, the bar falls back to "0". Several
        // humidities share one plain text row.
        if (a.hvacNumHumidities == 1) {
            DeviceDetail row { CCString("Humidity") };
            row.col2control = { DeviceDetail::ECell::kLevelContinuous, 0, 100, 0, 0, 0, CCString() };
            row.setCol2(a.hvacHumidities.empty() ? CCString("0") : a.hvacHumidities.front());
            row.setCol3(a.hvacCurHumidityStr + CCString("%"));
            a.deviceDetailList.push_back(row);
        } else if (a.hvacNumHumidities > 1) {
            a.deviceDetailList.push_back(TextRow("Humidity", a.hvacCurHumidityStr));
        }
        break;
    }
    case kDeviceClass_IR:
        a.controlViewIdentifier = CCString("ir");
        a.supportsSendingIR = true;
        SetStatus(a, StateText(device, ""), CCString(), 500, name);
        break;
    case kDeviceClass_Video:
        a.controlViewIdentifier = CCString("video");
        a.supportsKeyedState = a.supportsVideo = true;
        SetStatus(a, StateText(device, ""), CCString(), 550, name);
        break;
    default:
        // No status is set here. Such a device can still get one from its display state in the
        // protocol step or from its energy readings after that.
        a.supportsKeyedState = device.HasStateValues();
        break;
    }

    // 9. status requests
    a.supportsStatusRequest = (a.devTypeFlags & 0x10) != 0;

    // 10. energy
    a.supportsEnergyMeter = device.HasEnergyMeterProp();
    // The rows follow in a fixed order: current load if the meter supports it, total usage, last
    // reset and its date. The two buttons carry the names of the actions they stand for.
    if (a.supportsEnergyMeter) {
        const bool curPower = device.SupportsEnergyMeterCurPower();
        if (curPower)
            a.energyInputCurLoadStr = StateText(device, "curEnergyLevel");
        a.energyInputAccumTotalStr = StateText(device, "accumEnergyTotal");
        // A base time of 0 means that no reset is recorded. The date then reads "--" and the
        // elapsed time is replaced by "- press Reset -"; otherwise the elapsed time comes from the
        // device's own state and ends in " ago".
        const std::uint64_t base = device.GetAccumEnergyBaseTime();
        a.energyInputLastResetTimeStr = base != 0 ? UtcTimestamp(base) : CCString("--");
        a.energyInputLastResetDeltaStr = base != 0
            ? CTimeMgr::DurationText(
                  device.GetStateValue(CCString("accumEnergyTimeDelta"), false).ToULong(), false)
                + CCString(" ago")
            : CCString("- press Reset -");
        if (curPower)
            a.deviceDetailList.push_back(TextRow("Current Load", device.GetCurEnergyLevelStr()));
        a.deviceDetailList.push_back(
            ButtonRow("Total Usage", device.GetAccumEnergyTotalStr(), "Update", "sendEnergyUpdateRequest"));
        a.deviceDetailList.push_back(
            ButtonRow("Last Reset", a.energyInputLastResetDeltaStr, "Reset", "resetEnergyUsageTotal"));
        a.deviceDetailList.push_back(TextRow("Reset Date", a.energyInputLastResetTimeStr));
    }

    // 11. last change
    a.lastChanged = device.GetLastChanged();
    // Added for each device whatever its class; the row for what caused the change appears only
    // when the device names a source.
    a.deviceDetailList.push_back(TextRow("Last Update", UtcTimestamp(a.lastChanged)));
    const CCString via = StateText(device, "lastChangedVia");
    if (!via.IsEmpty())
        a.deviceDetailList.push_back(TextRow("Changed Via", via));

    // 12. protocol
    switch (a.protocolType) {
    case kDeviceProtocol_X10: {
        a.isX10 = true;
        a.x10TypeFlags = device.GetTypeFlagsX10();
        const std::uint8_t house = device.GetX10HouseCode();
        std::uint8_t unit = device.GetX10UnitCode();
        CCString text;
        // With this flag set the address shown is the house code alone. The unit is then replaced
        // by a fixed code, which serves only to place the device within its house when sorting.
        if ((a.x10TypeFlags & 0x04) != 0) {
            text = X10HouseCodeToStr(house);
            unit = 6;
        } else {
            text = device.GetAddressStr();
        }
        a.addressStr.emplace(text, CCString());
        // The house weighs 100 times the unit, so units stay grouped by house. House index 2 and
        // unit index 4 give 204, and with the base 16779420.
        const std::int64_t sort = static_cast<std::int64_t>(X10HouseCodeToIndex(house)) * 100
            + X10UnitCodeToIndex(unit) + static_cast<std::int64_t>(kX10SortBase);
        a.addressStr->overrideSortValue(static_cast<std::uint64_t>(sort), name);
        a.addressVal = device.GetX10Address();
        break;
    }
    case kDeviceProtocol_Insteon: {
        a.isInsteon = true;
        a.instnTypeId = device.GetTypeIdInsteon();
        const CInsteonTypeInfo& info = device.GetInsteonTypeInfo();
        a.instnTypeFlags = info.flags;
        a.instnLinksDbFormat = static_cast<std::int32_t>(info.linksDbFormat);
        a.numControlGroups = info.numControlGroups;
        a.numRespondGroups = info.numRespondGroups;
        a.addressStr.emplace(device.GetAddressStr(), CCString());
        // The offset of 2000 is for sorting only; addressVal below keeps the plain address.
        a.addressStr->overrideSortValue(device.GetInsteonAddress() + 2000, name);
        a.addressVal = static_cast<std::int64_t>(device.GetInsteonAddress());
        a.firmwareVersion = device.GetFirmwareVersionStr();
        // An Insteon device without a version reads "undefined", which differs from the "- none -"
        // kept by protocols that set no version.
        if (a.firmwareVersion.IsEmpty())
            a.firmwareVersion = CCString("undefined");
        break;
    }
    case kDeviceProtocolKind_ZWave:
    case kDeviceProtocolKind_ZigBee:
    case kDeviceProtocolKind_Upb:
    case kDeviceProtocolKind_Plugin: {
        // Devices of the plain class got no status in the class step, so their chosen display
        // state supplies it here. With no display state set, the status stays absent.
        if (a.devClass == kDeviceClass_Device) {
            const CCString displayId = device.GetDisplayStateId();
            if (!displayId.IsEmpty()) {
                const CCString text = device.GetStateUiValue(displayId, false);
                SetStatus(a, text, image, StatusSortValueForImageType(imageType, !text.IsEmpty()), name);
            }
        }
        // An empty address is shown as "- none -", and a serial port loses its eight leading
        // characters: "/dev/cu.usbserial" becomes "usbserial".
        std::string address = device.GetAddressStr().GetStdString();
        if (address.empty())
            address = "- none -";
        else if (address.rfind("/dev/cu.", 0) == 0)
            address.erase(0, 8);
        const CCString text(address);
        a.addressStr.emplace(text, CCString());
        // Z-Wave addresses are sorted as numbers, so 2 comes before 10. The other protocols here
        // share one sort number, which leaves the plugin name and address, joined by a colon, to
        // order them.
        if (a.protocolType == kDeviceProtocolKind_ZWave)
            a.addressStr->overrideSortValue(text.ToULong(), text);
        else
            a.addressStr->overrideSortValue(kPluginSortBase, Joined("%@:%@", s.pluginName, text));
        a.firmwareVersion = device.GetFirmwareVersionStr();
        break;
    }
    default:
        break;
    }

    // 13. energy fallback status, states, error override
    if (!a.status && a.supportsEnergyMeter)
        SetStatus(a,
            device.SupportsEnergyMeterCurPower() ? a.energyInputCurLoadStr : a.energyInputAccumTotalStr,
            CCString(), 110, name);
    // Only states that are not native to the device class are copied, as the native ones are
    // already represented by the attributes above.
    if (device.HasStateValues())
        for (const auto& [key, value] : device.GetStates())
            if (!device.IsNativeStateKey(key))
                a.states.emplace_back(key, value.GetValue());
    // Must stay the last step: it writes over the status, and anything that created a status
    // afterwards would lose the error text.
    _UpdateErrorState(a, s.pluginID, s.pluginAvailable, s.pluginEnabled, s.pluginIsInterface);
    return s;
}

// The only step that writes a snapshot into the model, used for building and for replacing alike.
// The attributes are moved out, so the snapshot is spent afterwards.
void DeviceElem::_Take(SSnapshot&& s)
{
    _setName(s.name);
    _setElemId(s.elemId);
    _setFolderId(s.folderId);
    _setRemoteDisplay(s.remoteDisplay);
    _setPluginID(s.pluginID);
    _setPluginName(s.pluginName);
    _setPluginFlags(s.pluginAvailable, s.pluginEnabled, s.pluginIsInterface);
    mA = std::move(s.attrs);
}

void DeviceElem::replaceFromElem(const CDeviceWrapper& device)
{
    // Copied before _Take overwrites it, for the comparison below.
    const CCString oldName = name();
    SSnapshot fresh;
    // A throw here loses only the unfinished snapshot. The fallback then holds the identity alone,
    // so the old attributes are not kept: after _Take they are back at their defaults.
    try {
        fresh = _Populate(device);
    } catch (...) {
        LogCurrentException(CCString("replaceFromElem - DeviceModel"));
        fresh = _PopulateIdentity(device);
    }
    _Take(std::move(fresh));
    // The name is reported only when it really changed, whereas the other keys are reported after
    // each replace without comparing values. Both come after _Take, so observers read the new
    // state.
    if (name() != oldName)
        NotifyChanged("name");
    NotifyChanged(ChangeKeys());
}

// ---- computed keys ----------------------------------------------------------------------------

CCString DeviceElem::protocol() const
{
    // A device that belongs to a plugin shows the plugin's name here, as the plugin decides how it
    // talks to the hardware.
    switch (mA.protocolType) {
    case kDeviceProtocol_X10:
        return CCString("X10");
    case kDeviceProtocol_Insteon:
        return CCString("INSTEON");
    case kDeviceProtocolKind_ZWave:
        return CCString("Z-Wave");
    case kDeviceProtocolKind_Plugin:
        return pluginName();
    default:
        return CCString("Unknown");
    }
}

CCString DeviceElem::lastChangedStr() const
{
    return UtcTimestamp(mA.lastChanged);
}

CCString DeviceElem::hvacSetpointCoolValStr() const
{
    char text[64];
    // One decimal place is kept even for whole numbers: 72 gives "72.0".
    std::snprintf(text, sizeof text, "%.1f", mA.hvacSetpointCoolVal);
    return CCString(text);
}

CCString DeviceElem::hvacSetpointHeatValStr() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", mA.hvacSetpointHeatVal);
    return CCString(text);
}

CCString DeviceElem::hvacCoolStatusImage() const
{
    return CCString(mA.hvacCoolerIsOn ? "OVPNG_Cool_On" : "OVPNG_Cool_Off");
}

CCString DeviceElem::hvacHeatStatusImage() const
{
    return CCString(mA.hvacHeaterIsOn ? "OVPNG_Heat_On" : "OVPNG_Heat_Off");
}

std::int32_t DeviceElem::ioOutputState(std::int32_t output) const
{
    // Outputs count from 1, so output 3 reads element 2. Testing for less than 1 first keeps a
    // negative number from being converted to a huge unsigned one. Anything outside the list reads
    // as 0.
    if (output < 1 || static_cast<std::size_t>(output) > mA.ioOutputStates.size())
        return 0;
    return static_cast<std::int32_t>(mA.ioOutputStates[static_cast<std::size_t>(output - 1)].ToLong());
}

std::vector<DeviceState> DeviceElem::statesList() const
{
    // Works on a copy, so the stored order is untouched. States with a dot in their ID are left
    // out, and the stable sort keeps states with equal IDs in their stored order.
    std::vector<DeviceState> out;
    for (const DeviceState& state : mA.states)
        if (!state.stateId.Contains(CCString("."), true))
            out.push_back(state);
    std::stable_sort(out.begin(), out.end(),
        [](const DeviceState& x, const DeviceState& y) { return x.compareId(y) < 0; });
    return out;
}

std::vector<std::shared_ptr<OrvanePluginAction>> DeviceElem::actionsList() const
{
    // Follows the chain from plugin ID to plugin to device type and returns an empty list wherever
    // a link is missing. The lookup is made on each call, so the result follows the plugin list as
    // it is now.
    if (pluginID().IsEmpty())
        return {};
    CPluginModels* plugins = GetBrowserPluginModels();
    if (!plugins)
        return {};
    PluginList::TPlugin plugin = plugins->GetPluginList().pluginForId(pluginID());
    if (!plugin)
        return {};
    auto type = plugin->pluginDevTypeForTypeId(mA.deviceTypeId);
    return type ? type->actions : std::vector<std::shared_ptr<OrvanePluginAction>>();
}

bool DeviceElem::controlsEnabled() const
{
    // A device without a plugin is not held back by this check; one with a plugin has its controls
    // enabled only while that plugin is available.
    return pluginID().IsEmpty() || pluginAvailable();
}

EItemColor DeviceElem::itemFontColor() const
{
    // The order sets the priority: disabled communication shows grey even if there is also an
    // error, and an error shows red before any interface is looked at.
    if (!mA.enableComm)
        return EItemColor::kGray;
    if (mA.isErrorState)
        return EItemColor::kRed;
    if (!mA.sampleHouseDevice && (mA.isX10 || mA.isInsteon)) {
        CPluginModels* plugins = GetBrowserPluginModels();
        // A missing interface counts as a disabled one, and so do missing plugin models, since
        // both results below are then false.
        auto enabled = [](Interface* model) { return model && model->enabled(); };
        const bool powerLine = plugins && enabled(plugins->GetInterfaceList().insteonX10Interface());
        const bool rf = plugins && enabled(plugins->GetInterfaceList().x10rfInterface());
        // X10 can go through either interface, so it turns red only when both are off. Insteon
        // needs the power-line interface: with only the RF one enabled, an X10 device keeps its
        // normal colour and an Insteon device turns red.
        if (mA.isX10 && !powerLine && !rf)
            return EItemColor::kRed;
        if (mA.isInsteon && !powerLine)
            return EItemColor::kRed;
    }
    return ItemNode::itemFontColor();
}

// ---- model-only setters -----------------------------------------------------------------------

void DeviceElem::setEnabledForDevStateTrigger(bool value)
{
    // Nothing is sent to the server, and the value lasts only until the next replace, because
    // _Populate sets it to true again.
    mA.enabledForDevStateTrigger = value;
    NotifyChanged("enabledForDevStateTrigger");
}

void DeviceElem::setWhiteTempMin(std::int32_t value)
{
    // Ignored for devices without white temperature. Like the maximum below, this is a local
    // change that the next replace overwrites with the device's own limit.
    if (!mA.supportsWhiteTemperature)
        return;
    mA.whiteTempMin = value;
    NotifyChanged("whiteTempMin");
}

void DeviceElem::setWhiteTempMax(std::int32_t value)
{
    if (!mA.supportsWhiteTemperature)
        return;
    mA.whiteTempMax = value;
    NotifyChanged("whiteTempMax");
}

// Works on the attributes and flags it is given, not on the members, because _Populate calls it
// before the snapshot has been taken into the model.
void DeviceElem::_UpdateErrorState(
    SDeviceAttrs& a, const CCString& pluginID, bool available, bool enabled, bool isInterface)
{
    // An unavailable plugin is reported ahead of the device's own error. The text depends on two
    // flags: an enabled interface reads "interface stopped", and a disabled ordinary plugin reads
    // "plugin disabled". With communication disabled neither kind of error applies.
    if (a.enableComm && !pluginID.IsEmpty() && !available) {
        a.isErrorState = true;
        if (a.status)
            a.status->setOverrideStatusStr(
                CCString(enabled ? (isInterface ? "interface stopped" : "plugin stopped")
                                 : (isInterface ? "interface disabled" : "plugin disabled")));
    } else if (a.enableComm && !a.errorState.IsEmpty()) {
        a.isErrorState = true;
        if (a.status) {
            a.status->setOverrideStatusStr(a.errorState);
            a.status->setStatusImage(CCString("OVPNG_Dot_Red"));
        }
    } else {
        // The overrides are emptied explicitly, since this can run on a status that still carries
        // the error text and red dot of an earlier pass.
        a.isErrorState = false;
        if (a.status) {
            a.status->setOverrideStatusStr(CCString());
            a.status->setStatusImage(CCString());
        }
    }
}

// Applies the rule again to the stored attributes with the present plugin flags, without reading
// the device. It does not notify, so that is up to the caller.
void DeviceElem::_updateErrorStateAndStatusOverride()
{
    _UpdateErrorState(mA, pluginID(), pluginAvailable(), pluginEnabled(), pluginIsInterface());
}

// ---- command setters --------------------------------------------------------------------------

namespace {

CXmlDict Payload(std::uint64_t id)
{
    // Each command built below starts from this dictionary, which identifies the device, and adds
    // its own values to it.
    return CElemID(id).ToXmlDict();
}

void Send(const char* command, const CXmlDict& payload)
{
    CAppCore::SendCommand(command, CXmlContainer(payload), false, 10);
}

} // namespace

void DeviceElem::setName(const CCString& newName)
{
    // A refused name is shown to the user, without the window waiting.
    CClientMgr::StCommandAnswersAsync answers(AlertWhenRefused(CCString("setName")));
    // The answers object above must be alive during this call. The stored name is not changed
    // here; it changes when a replace brings the new one.
    CDeviceBase::SendSetName(CElemID(elemId()), newName, true);
}

void DeviceElem::setDescription(const CCString& text)
{
    CDeviceBase::SendSetDescription(CElemID(elemId()), text, false);
}

void DeviceElem::setRemoteDisplay(bool value)
{
    CDeviceBase::SendSetEnableDisplay(CElemID(elemId()), value, false);
}

void DeviceElem::setEnableComm(bool value)
{
    // The choice is carried by the command's name, so the payload needs nothing but the device's
    // ID.
    Send(value ? "EnableDeviceComm" : "DisableDeviceComm", Payload(elemId()));
}

void DeviceElem::setBrightnessVal(std::int32_t value)
{
    // Tests the permission to change the brightness, which only the dimmer case grants; a relay
    // has a brightness value of 100 or 0 but is ignored here.
    if (!mA.allowBrightnessChange)
        return;
    CXmlDict payload = Payload(elemId());
    payload["Amount"].SetShort(static_cast<std::int16_t>(value));
    Send("SetBrightness", payload);
}

void DeviceElem::setRgbColorVal(double red, double green, double blue)
{
    if (!mA.supportsRGB)
        return;
    CXmlDict payload = Payload(elemId());
    // The levels are sent multiplied by 100, so 0.5 goes out as 50. All three go in one command,
    // so the colour changes as a whole.
    payload["redLevel"].SetDouble(red * 100, -1);
    payload["greenLevel"].SetDouble(green * 100, -1);
    payload["blueLevel"].SetDouble(blue * 100, -1);
    Send("SetColorLevels", payload);
}

void DeviceElem::setWhiteLevelVal(double value)
{
    if (!mA.supportsWhite)
        return;
    CXmlDict payload = Payload(elemId());
    // Uses the same command as the colour setter but names just this one level, so the payload
    // says nothing about the others.
    payload["whiteLevel"].SetDouble(value, -1);
    Send("SetColorLevels", payload);
}

void DeviceElem::setWhiteLevel2Val(double value)
{
    if (!mA.supportsTwoWhiteLevels)
        return;
    CXmlDict payload = Payload(elemId());
    payload["whiteLevel2"].SetDouble(value, -1);
    Send("SetColorLevels", payload);
}

void DeviceElem::setWhiteTempVal(std::int32_t value)
{
    // The same flag guards the setters for the limits, but those stay local while this one goes to
    // the device.
    if (!mA.supportsWhiteTemperature)
        return;
    CXmlDict payload = Payload(elemId());
    payload["whiteTemperature"].SetUShort(static_cast<std::uint16_t>(value));
    Send("SetColorLevels", payload);
}

void DeviceElem::setSpeedControlVal(std::int32_t value)
{
    if (!mA.supportsSpeedControl)
        return;
    // The level and the discrete index are sent under the same key "Value"; the name of the
    // command is what tells them apart.
    CXmlDict payload = Payload(elemId());
    payload["Value"].SetUShort(static_cast<std::uint16_t>(value));
    Send("SetSpeedLevel", payload);
}

void DeviceElem::setSpeedControlDiscreteVal(std::int32_t value)
{
    if (!mA.supportsSpeedControl)
        return;
    CXmlDict payload = Payload(elemId());
    payload["Value"].SetUShort(static_cast<std::uint16_t>(value));
    Send("SetSpeedIndex", payload);
}

void DeviceElem::setSprinklerActiveZoneIndex(std::int32_t index)
{
    if (!mA.supportsSprinkler)
        return;
    CXmlDict payload = Payload(elemId());
    // Only a zone that exists is switched on; any other number stops them all. With 8 zones, 3
    // starts zone 3, while 0 and 9 both stop the sprinkler.
    if (index >= 1 && index <= mA.sprinklerNumZones) {
        payload["ZoneIndex"].SetUShort(static_cast<std::uint16_t>(index));
        Send("SprinklerManualOn", payload);
    } else {
        Send("SprinklerStopAll", payload);
    }
}

void DeviceElem::setIoOutputState(std::int32_t output, std::int32_t value)
{
    // The output must lie within the device's own count as well as the 20 that have a change key.
    // With 4 outputs, 1 to 4 are sent and 5 is ignored.
    if (!mA.supportsIOOutputCommands || output < 1 || output > 20 || mA.ioNumOutputs < output)
        return;
    CXmlDict payload = Payload(elemId());
    payload["OutputIndex"].SetUShort(static_cast<std::uint16_t>(output));
    payload["OutputVal"].SetUShort(static_cast<std::uint16_t>(value));
    Send("IOOutputSetVal", payload);
}
