/*
 * Turns a thermostat's setpoints and Properties into state values, a state list and a state image,
 * and sends commands that ask for new setpoints and modes. A state key first has to be in
 * NativeKeys, then _CalcRawStateValueStr works out its value, taking the two setpoints from the
 * object and the inputs, modes and equipment states from Properties. The tables kModeRows and
 * kEquipmentRows feed the key set, the value lookup and BuildStateList alike, so a row added to
 * one of them reaches all three. The senders are static: they build a payload from an element
 * reference and change no local object.
 */
#include "model/elements/ThermostatDevice.h"

#include "foundation/Log.h"
#include "model/elements/DeviceClassSupport.h"

#include <iterator>

using namespace deviceclass;

namespace {

// WriteElemDict writes under these two keys and _SED reads them back, so a changed text would no
// longer match dictionaries written earlier.
const CCString kKeySetpointCool("ActiveSetpointCool");
const CCString kKeySetpointHeat("ActiveSetpointHeat");
const CCString kKeyType("Type");
const CCString kKeyDelta("Delta");
const CCString kKeyValue("Value");
const CCString kKeyAction("Action");
// The two mode keys as ready-made strings, because several methods compare incoming keys with
// them.
const CCString kOperationMode(kDevState_HvacOperationMode);
const CCString kFanMode(kDevState_HvacFanMode);

constexpr std::uint64_t kTypeFlags2_ThermostatClass = 0x8000;

// The "mode is" states, by the operation mode they stand for.
struct CModeRow
{
    const char* key;
    // Completes the list labels, as in "Mode is Heat (true or false)" and "Mode Changed to Heat".
    const char* name;
};
// The row index is the mode number, so the order must follow THvacMode from 0 to 6. Row 4, for
// example, is Program Heat and kHvacMode_ProgramHeat is 4. _CalcRawStateValueStr compares the
// index with the current mode, so a row out of place would report the wrong mode.
const CModeRow kModeRows[] = {
    { "hvacOperationModeIsOff", "Off" },
    { "hvacOperationModeIsHeat", "Heat" },
    { "hvacOperationModeIsCool", "Cool" },
    { "hvacOperationModeIsAuto", "Auto" },
    { "hvacOperationModeIsProgramHeat", "Program Heat" },
    { "hvacOperationModeIsProgramCool", "Program Cool" },
    { "hvacOperationModeIsProgramAuto", "Program Auto" },
};

// The equipment states and the Properties boolean each shows.
struct CEquipmentRow
{
    const char* key;
    const char* prop;
    // Used twice in BuildStateList: with " (on or off)" added, and as it stands.
    const char* label;
};
const CEquipmentRow kEquipmentRows[] = {
    { "hvacCoolerIsOn", kDevProp_CoolerIsOn, "A/C Equipment State" },
    { "hvacHeaterIsOn", kDevProp_HeaterIsOn, "Heater Equipment State" },
    { "hvacFanIsOn", kDevProp_FanIsOn, "Fan Equipment State" },
    { "hvacDehumidifierIsOn", kDevProp_DehumidifierIsOn, "Dehumidifier Equipment State" },
    { "hvacHumidifierIsOn", kDevProp_HumidifierIsOn, "Humidifier Equipment State" },
};

const char kFanModeIsAuto[] = "hvacFanModeIsAuto";
const char kFanModeIsAlwaysOn[] = "hvacFanModeIsAlwaysOn";

// Builds the set of state keys on the first call and returns the same set afterwards. The set is
// never deleted, so the reference stays valid even while other static objects are being destroyed.
const TKeySet& NativeKeys()
{
    static const TKeySet& keys = *[] {
        auto* set
            = new TKeySet { CCString(kDevState_TemperatureInputsAll), CCString(kDevState_HumidityInputsAll),
                  CCString(kDevState_SetpointHeat), CCString(kDevState_SetpointCool), kOperationMode,
                  kFanMode, CCString(kFanModeIsAuto), CCString(kFanModeIsAlwaysOn) };
        for (const CModeRow& row : kModeRows)
            set->insert(CCString(row.key));
        for (const CEquipmentRow& row : kEquipmentRows)
            set->insert(CCString(row.key));
        // Numbered keys are added up to the maximum of 10, not up to the inputs this device has,
        // because one set serves all thermostats.
        AddNumberedKeys(*set, kDevState_TemperatureInput, kMaxThermostatInputs);
        AddNumberedKeys(*set, kDevState_HumidityInput, kMaxThermostatInputs);
        return set;
    }();
    return keys;
}

// The list text as exactly count reals.
CXmlVector RealsOfLength(const CCString& text, std::uint16_t count)
{
    const CXmlVector items = SplitListText(text);
    CXmlVector reals(CCString("Data"));
    // The count decides the length, not the text. With count 3 and a text holding 70.5 and 68, the
    // result is 70.5, 68 and 0; with count 1 it is 70.5 alone.
    for (std::size_t i = 0; i < count; ++i)
        reals.Append(i < items.GetSize() ? items[static_cast<std::int64_t>(i)].GetDouble() : 0.0, -1);
    return reals;
}

// Takes a 1-based number: number 1 reads index 0. Zero, negative numbers and numbers above the
// size log the message and give 0, so a caller can't tell this from a real reading of 0.
double RealAt(const CXmlVector& items, std::int64_t number, const char* message)
{
    // The test for less than 1 has to come first, since a negative number cast to unsigned would
    // become a huge one.
    if (number < 1 || static_cast<std::uint64_t>(number) > items.GetSize()) {
        LogErrorF("%s", message);
        return 0;
    }
    return items[number - 1].GetDouble();
}

// The value key decides two things at once: the payload member that carries the number and the
// command name. kKeyDelta gives "HVACSetpointDelta" with a relative change, any other key
// "HVACSetpointSet" with an absolute value.
void SendSetpointCommand(
    const CElemID& ref, const char* type, const CCString& valueKey, double value, bool wait)
{
    CXmlDict payload = ref.ToXmlDict();
    payload[kKeyType].SetString(type);
    payload[valueKey].SetDouble(value, -1);
    SendDeviceCommand(
        CCString(valueKey == kKeyDelta ? "HVACSetpointDelta" : "HVACSetpointSet"), payload, wait);
}

} // namespace

CDeviceThermostat::CDeviceThermostat(std::int32_t protocol, const CCString& name, const CCString& description)
    : CDeviceBase(kDeviceClass_Thermostat, protocol, name, description)
{
}

CDeviceThermostat::CDeviceThermostat(const CDeviceBase& device)
    : CDeviceBase(device)
{
    // The base copy brings the class code of the source device along, so it has to be replaced
    // afterwards. An argument whose static type is CDeviceThermostat picks the defaulted copy
    // constructor instead, which also keeps the setpoints.
    _SetClass(kDeviceClass_Thermostat);
}

CDeviceThermostat::~CDeviceThermostat() = default;

std::unique_ptr<CListElem> CDeviceThermostat::Clone() const
{
    // Goes through the copy constructor of this class, so both elements of each setpoint are
    // carried over.
    return std::make_unique<CDeviceThermostat>(*this);
}

void CDeviceThermostat::copyFrom(const CListElem* source)
{
    // Must come before the cast below, because static_cast does not check that the source really
    // is a thermostat.
    _CheckCopyFromSource(source);
    const auto& other = static_cast<const CDeviceThermostat&>(*source);
    _CopyDeviceFields(other);
    // The setpoints are the only fields this class adds to the base; a new field has to be copied
    // here too.
    for (int i = 0; i < 2; ++i) {
        mSetpointCool[i] = other.mSetpointCool[i];
        mSetpointHeat[i] = other.mSetpointHeat[i];
    }
}

void CDeviceThermostat::UpdateClassTypeFlags()
{
    CDeviceBase::UpdateClassTypeFlags();
    // The base sets its flags first and the class bit is then added with OR, so bits already set
    // survive: 0x0001 becomes 0x8001.
    SetTypeFlags2(GetTypeFlags2() | kTypeFlags2_ThermostatClass, false);
}

bool CDeviceThermostat::HasStates() const
{
    return true;
}

bool CDeviceThermostat::IsNativeStateKey(const CCString& key) const
{
    return NativeKeys().count(key) != 0 || CDeviceBase::IsNativeStateKey(key);
}

bool CDeviceThermostat::HasNativeUiStateValue(const CCString& key) const
{
    // Only the two modes have a display text that differs from their raw number;
    // _CalcUiStateValueStr makes the same distinction, and the two must agree.
    return key == kOperationMode || key == kFanMode || CDeviceBase::HasNativeUiStateValue(key);
}

// Equipment counts as on only if the device also has ShowCoolHeatEquipmentStateUI set. With that
// property false or absent, CoolerIsOn = true still reads as off, in the state values, the state
// image and IsCoolerOn alike.
bool CDeviceThermostat::_EquipmentOn(const char* key) const
{
    const CXmlDict& props = GetProperties();
    return props.GetBool(kDevProp_ShowCoolHeatEquipmentStateUI, false) && props.GetBool(key, false);
}

// Tries the fixed keys first, then the tables, and the numbered inputs last. A key that matches
// nothing gives the unknown text, which is also the fallback handed to GuardedText.
CCString CDeviceThermostat::_CalcRawStateValueStr(const CCString& key) const
{
    return GuardedText(
        "GetPresentStateValueStr",
        [&] {
            const CXmlDict& props = GetProperties();
            if (key == kDevState_TemperatureInputsAll) {
                const CCString& text = props.GetValue(kDevProp_InputTemperatureValues);
                return text.IsEmpty() ? UnknownText() : text;
            }
            if (key == kDevState_HumidityInputsAll) {
                // GetHumidityValuesStr is empty when there are no humidity inputs, so the state
                // then reads as unknown even if an old text is still in Properties.
                const CCString text = GetHumidityValuesStr();
                return text.IsEmpty() ? UnknownText() : text;
            }
            if (key == kDevState_SetpointHeat)
                return RealText(mSetpointHeat[0]);
            if (key == kDevState_SetpointCool)
                return RealText(mSetpointCool[0]);
            if (key == kOperationMode)
                return CCString(GetOperationMode());
            const bool hasMode = props.HasKey(kDevProp_CurrentOperationMode);
            for (std::uint16_t mode = 0; mode < std::size(kModeRows); ++mode) {
                if (key == kModeRows[mode].key) {
                    // A device without a CurrentOperationMode property counts as off: "Mode is
                    // Off" is true and the other six are false. With mode 5 only Program Cool is
                    // true, and with a number outside the table, such as 9, all seven are false.
                    const bool is = mode == kHvacMode_Off ? !hasMode || GetOperationMode() == 0
                                                          : hasMode && GetOperationMode() == mode;
                    return CCString::FromBoolTrueFalse(is);
                }
            }
            if (key == kFanMode)
                return CCString(GetFanMode());
            const bool hasFanMode = props.HasKey(kDevProp_CurrentFanMode);
            // The same rule as for the operation mode: a missing property counts as auto. A fan
            // mode of 2 makes both fan states false.
            if (key == kFanModeIsAuto)
                return CCString::FromBoolTrueFalse(!hasFanMode || GetFanMode() == 0);
            if (key == kFanModeIsAlwaysOn)
                return CCString::FromBoolTrueFalse(hasFanMode && GetFanMode() == 1);
            for (const CEquipmentRow& row : kEquipmentRows) {
                if (key == row.key)
                    return CCString::FromBoolOnOff(_EquipmentOn(row.prop));
            }
            std::int64_t n = 0;
            // KeyNumber puts the number from the key into n, so "temperatureInput3" asks for input
            // 3. If the device has fewer inputs, RealAt logs an error and the state reads as 0,
            // not as unknown.
            if (KeyNumber(key, kDevState_TemperatureInput, n))
                return RealText(GetTemperatureValue(n));
            if (KeyNumber(key, kDevState_HumidityInput, n))
                return RealText(GetHumidityValue(n));
            return UnknownText();
        },
        UnknownText());
}

CCString CDeviceThermostat::_CalcUiStateValueStr(const CCString& key) const
{
    // Worked out first because it is both the answer for all other keys and the fallback for the
    // two modes. For operation mode 1 the raw value is the number and the display value is "heat
    // on".
    const CCString raw = _CalcRawStateValueStr(key);
    if (key != kOperationMode && key != kFanMode)
        return raw;
    return GuardedText(
        "_CalcUiStateValueStr",
        [&] { return key == kOperationMode ? GetOperationModeStr() : GetFanModeStr(); }, raw);
}

CCString CDeviceThermostat::GetStateValueStr(const CCString& key) const
{
    // The two modes are shown by their display text here; callers that need the number must use
    // the raw value.
    if (key == kOperationMode || key == kFanMode)
        return GetStateUiValue(key, true);
    return CDeviceBase::GetStateValueStr(key);
}

// Builds the list in groups, and the Properties decide which groups appear. With none of these
// properties present there is one temperature zone, no humidity or equipment group, and the
// setpoint, mode and fan groups are all there: 2 + 2 + 8 + 3 rows, plus 3 separators, before the
// plugin rows.
CXmlVector CDeviceThermostat::BuildStateList() const
{
    CXmlVector list(CCString("Data"));
    const CXmlDict& props = GetProperties();

    AddStateListRow(list, kStateRow_StringGroup, kDevState_TemperatureInputsAll, "All Zone Temperatures",
        "Any Temperature Changed");
    for (std::uint16_t n = 1; n <= GetNumTemperatureInputs(); ++n) {
        const CCString label = CCString("Zone ") + CCString(n) + CCString(" Temperature");
        AddStateListRow(
            list, kStateRow_Number, CCString(kDevState_TemperatureInput) + CCString(n), label, label);
    }
    // Zero inputs skip the whole group, separator included.
    if (const std::uint16_t humidity = GetNumHumidityInputs()) {
        list.Append(GetStateListSeparatorRow());
        AddStateListRow(list, kStateRow_StringGroup, kDevState_HumidityInputsAll, "All Zone Humidities",
            "Any Humidity Changed");
        for (std::uint16_t n = 1; n <= humidity; ++n) {
            const CCString label = CCString("Zone ") + CCString(n) + CCString(" Humidity");
            AddStateListRow(
                list, kStateRow_Number, CCString(kDevState_HumidityInput) + CCString(n), label, label);
        }
    }

    list.Append(GetStateListSeparatorRow());
    if (SupportsHeatSetpoint())
        AddStateListRow(list, kStateRow_Number, kDevState_SetpointHeat, "Heat Setpoint", "Heat Setpoint");
    if (SupportsCoolSetpoint())
        AddStateListRow(list, kStateRow_Number, kDevState_SetpointCool, "Cool Setpoint", "Cool Setpoint");

    if (SupportsHvacOperationMode()) {
        list.Append(GetStateListSeparatorRow());
        AddStateListRow(list, kStateRow_Mode, kOperationMode, "Current Mode", "Operation Mode Changed");
        // Each mode gets its own true or false row, beside the single row that carries the mode
        // number.
        for (const CModeRow& row : kModeRows)
            AddStateListRow(list, kStateRow_BoolTrueFalse, row.key,
                CCString("Mode is ") + CCString(row.name) + CCString(" (true or false)"),
                CCString("Mode Changed to ") + CCString(row.name));
    }
    if (SupportsHvacFanMode()) {
        list.Append(GetStateListSeparatorRow());
        AddStateListRow(list, kStateRow_Mode, kFanMode, "Fan Mode", "Fan Mode Changed");
        AddStateListRow(list, kStateRow_BoolTrueFalse, kFanModeIsAuto, "Fan is Auto On (true or false)",
            "Fan Changed to Auto On");
        AddStateListRow(list, kStateRow_BoolTrueFalse, kFanModeIsAlwaysOn, "Fan is Always On (true or false)",
            "Fan Changed to Always On");
    }
    if (props.GetBool(kDevProp_ShowCoolHeatEquipmentStateUI, false)) {
        list.Append(GetStateListSeparatorRow());
        for (const CEquipmentRow& row : kEquipmentRows)
            AddStateListRow(list, kStateRow_BoolOnOff, row.key,
                CCString(row.label) + CCString(" (on or off)"), row.label);
    }
    _AddPluginStateRows(list);
    _AddNativeStateRows(list);
    return list;
}

CCString CDeviceThermostat::GetDisplayStateId() const
{
    return CCString(kDevState_TemperatureInputsAll);
}

// Running equipment takes precedence over the mode it belongs to, and the fan is looked at only
// when neither has decided the image. In Auto, a running heater with the cooler off gives 506; in
// Cool the heater is ignored, so the same equipment gives 501.
std::uint32_t CDeviceThermostat::ResolveStateImageType() const
{
    const CXmlDict& props = GetProperties();
    const bool cooling = _EquipmentOn(kDevProp_CoolerIsOn);
    const bool heating = _EquipmentOn(kDevProp_HeaterIsOn);

    // Without operation modes the equipment alone decides, cooler before heater.
    if (!SupportsHvacOperationMode()) {
        if (cooling)
            return kStateImage_HvacCooling;
        if (heating)
            return kStateImage_HvacHeating;
    } else if (props.HasKey(kDevProp_CurrentOperationMode)) {
        switch (GetOperationMode()) {
        case kHvacMode_Off:
            // Off leaves the switch instead of returning, so the fan can still decide the image
            // below. A missing mode property ends up there as well.
            break;
        case kHvacMode_Cool:
        case kHvacMode_ProgramCool:
            return cooling ? kStateImage_HvacCooling : kStateImage_HvacCoolMode;
        case kHvacMode_Auto:
        case kHvacMode_ProgramAuto:
            return cooling ? kStateImage_HvacCooling
                : heating  ? kStateImage_HvacHeating
                           : kStateImage_HvacAutoMode;
        case kHvacMode_Heat:
        case kHvacMode_ProgramHeat:
            return heating ? kStateImage_HvacHeating : kStateImage_HvacHeatMode;
        default:
            // A mode number outside 0 to 6 shows as idle straight away, without a look at the fan.
            return kStateImage_HvacIdle;
        }
    }
    const bool fanAlwaysOn
        = SupportsHvacFanMode() && props.HasKey(kDevProp_CurrentFanMode) && GetFanMode() == 1;
    // The || binds tighter than the ?:, so either fan condition is enough for the fan image.
    return _EquipmentOn(kDevProp_FanIsOn) || fanAlwaysOn ? kStateImage_HvacFanOn : kStateImage_HvacIdle;
}

// The base takes its share for every device; the thermostat properties are taken only for a plugin
// device that has a plugin ID. The flag "changed" is passed on through each merge, so the result
// covers both parts.
bool CDeviceThermostat::ApplyPluginProps(const CXmlDict& props)
{
    bool changed = CDeviceBase::ApplyPluginProps(props);
    if (GetProtocol() != kDeviceProtocol_Plugin || GetPluginID().IsEmpty())
        return changed;

    CXmlDict& own = _GetMutableProperties();
    CXmlDict& states = _GetMutableStates();
    auto emptyText
        = [](CXmlDict& dict, const char* key) { dict[key] = CXmlContainer(kXmlString, CCString(key)); };

    // A new input count makes the old readings meaningless, so the list text is emptied in both
    // Properties and states. Until new readings arrive, the "all temperatures" state is unknown
    // and GetTemperatureValues gives zeros.
    if (_MergePropIfChanged(props, CCString(kDevProp_NumTemperatureInputs), changed)) {
        emptyText(own, kDevProp_InputTemperatureValues);
        emptyText(states, kDevState_TemperatureInputsAll);
    }
    if (_MergePropIfChanged(props, CCString(kDevProp_NumHumidityInputs), changed)) {
        emptyText(own, kDevProp_InputHumidityValues);
        emptyText(states, kDevState_HumidityInputsAll);
        CXmlContainer display(kXmlBool, CCString(kDevProp_DisplayHumidityInRemoteUI));
        // Reads the count after the merge, so the display flag follows the new number: going from
        // 0 to 2 inputs turns it on, going back to 0 turns it off.
        display.SetBool(own.GetUShort(kDevProp_NumHumidityInputs, 0) != 0);
        own[kDevProp_DisplayHumidityInRemoteUI] = display;
    }
    // No other data depends on these flags, so only "changed" matters here and the return value is
    // not used.
    for (const char* key :
        { kDevProp_SupportsHvacFanMode, kDevProp_SupportsHvacOperationMode, kDevProp_SupportsCoolSetpoint,
            kDevProp_SupportsHeatSetpoint, kDevProp_ShowCoolHeatEquipmentStateUI })
        _MergePropIfChanged(props, CCString(key), changed);
    return changed;
}

CXmlDict CDeviceThermostat::WriteElemDict(TDeviceDictForm form) const
{
    CXmlDict dict = CDeviceBase::WriteElemDict(form);
    // Only element 0 of each setpoint is written. Cool setpoints of 74 and 72 are saved as 74, and
    // _SED then loads 74 into both elements.
    dict[kKeySetpointCool].SetDouble(mSetpointCool[0], -1);
    dict[kKeySetpointHeat].SetDouble(mSetpointHeat[0], -1);
    return dict;
}

void CDeviceThermostat::_SED(const CXmlDict& dict)
{
    CDeviceBase::_SED(dict);
    // Both elements start out equal after a load, since the dictionary holds one value per
    // setpoint.
    mSetpointCool[0] = mSetpointCool[1] = dict.Get(kKeySetpointCool).GetDouble();
    mSetpointHeat[0] = mSetpointHeat[1] = dict.Get(kKeySetpointHeat).GetDouble();
}

// ---- capabilities ------------------------------------------------------------------------------

bool CDeviceThermostat::SupportsHvacFanMode() const
{
    return GetProperties().GetBool(kDevProp_SupportsHvacFanMode, true);
}

bool CDeviceThermostat::SupportsHvacOperationMode() const
{
    return GetProperties().GetBool(kDevProp_SupportsHvacOperationMode, true);
}

bool CDeviceThermostat::SupportsCoolSetpoint() const
{
    return GetProperties().GetBool(kDevProp_SupportsCoolSetpoint, true);
}

bool CDeviceThermostat::SupportsHeatSetpoint() const
{
    return GetProperties().GetBool(kDevProp_SupportsHeatSetpoint, true);
}

// ---- inputs ----------------------------------------------------------------------------------------

std::uint16_t CDeviceThermostat::GetNumTemperatureInputs() const
{
    // Without the property a thermostat has one temperature input, but no humidity input.
    return GetProperties().GetUShort(kDevProp_NumTemperatureInputs, 1);
}

std::uint16_t CDeviceThermostat::GetNumHumidityInputs() const
{
    return GetProperties().GetUShort(kDevProp_NumHumidityInputs, 0);
}

CXmlVector CDeviceThermostat::GetTemperatureValues() const
{
    return RealsOfLength(GetTemperatureValuesStr(), GetNumTemperatureInputs());
}

CXmlVector CDeviceThermostat::GetHumidityValues() const
{
    return RealsOfLength(GetHumidityValuesStr(), GetNumHumidityInputs());
}

double CDeviceThermostat::GetTemperatureValue(std::int64_t input) const
{
    // Splits the text again on each call, so a loop over many inputs does better with
    // GetTemperatureValues. With 2 inputs and only one reading in the text, input 2 gives 0
    // silently, because the list was padded, while input 3 gives 0 with an error line.
    return RealAt(GetTemperatureValues(), input, "temperature index out-of-range");
}

double CDeviceThermostat::GetHumidityValue(std::int64_t input) const
{
    return RealAt(GetHumidityValues(), input, "humidity index out-of-range");
}

CCString CDeviceThermostat::GetTemperatureValuesStr() const
{
    return GetProperties().GetValue(kDevProp_InputTemperatureValues);
}

CCString CDeviceThermostat::GetHumidityValuesStr() const
{
    // Hides a humidity text left in Properties once the device has no humidity inputs.
    if (GetNumHumidityInputs() == 0)
        return CCString();
    return GetProperties().GetValue(kDevProp_InputHumidityValues);
}

// ---- setpoints and modes -------------------------------------------------------------------------

std::uint16_t CDeviceThermostat::GetOperationMode() const
{
    // A missing property and a real Off both give 0; callers that must tell them apart check
    // HasKey first, as ResolveStateImageType does.
    return GetProperties().GetUShort(kDevProp_CurrentOperationMode, 0);
}

std::uint16_t CDeviceThermostat::GetFanMode() const
{
    return GetProperties().GetUShort(kDevProp_CurrentFanMode, 0);
}

CCString CDeviceThermostat::GetOperationModeStr() const
{
    // Indexed by mode, so the order must follow THvacMode. The values 7 and 8 are actions for
    // SendModeSet, not operation modes, and give "unknown".
    static const char* const kTexts[] = { "all off", "heat on", "cool on", "auto on", "program heat on",
        "program cool on", "program auto on" };
    const std::uint16_t mode = GetOperationMode();
    return CCString(mode < std::size(kTexts) ? kTexts[mode] : "unknown");
}

CCString CDeviceThermostat::GetFanModeStr() const
{
    // The stored fan mode is 0 or 1, whereas SendModeSet asks for the same two settings with 7 and
    // 8.
    switch (GetFanMode()) {
    case 0:
        return CCString("auto on");
    case 1:
        return CCString("always on");
    default:
        return UnknownText();
    }
}

bool CDeviceThermostat::IsCoolerOn() const
{
    return _EquipmentOn(kDevProp_CoolerIsOn);
}

bool CDeviceThermostat::IsHeaterOn() const
{
    return _EquipmentOn(kDevProp_HeaterIsOn);
}

// ---- commands ------------------------------------------------------------------------------------------

void CDeviceThermostat::SendSetpointDeltaCool(const CElemID& ref, double delta, bool wait)
{
    SendSetpointCommand(ref, "Cool", kKeyDelta, delta, wait);
}

void CDeviceThermostat::SendSetpointDeltaHeat(const CElemID& ref, double delta, bool wait)
{
    SendSetpointCommand(ref, "Heat", kKeyDelta, delta, wait);
}

void CDeviceThermostat::SendSetpointSetCool(const CElemID& ref, double value, bool wait)
{
    SendSetpointCommand(ref, "Cool", kKeyValue, value, wait);
}

void CDeviceThermostat::SendSetpointSetHeat(const CElemID& ref, double value, bool wait)
{
    SendSetpointCommand(ref, "Heat", kKeyValue, value, wait);
}

void CDeviceThermostat::SendModeSet(const CElemID& ref, std::uint16_t action, bool wait)
{
    CXmlDict payload = ref.ToXmlDict();
    // One command serves both operation and fan modes, and the number goes out unchanged, so the
    // caller must keep it within 0 to 8.
    payload[kKeyAction].SetUShort(action);
    SendDeviceCommand(CCString("HVACModeSet"), payload, wait);
}
