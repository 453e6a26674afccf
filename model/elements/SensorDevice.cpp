/*
 * Sensor class code that keeps no values itself: readings come out of the device's States, and
 * Properties decide which of the two kinds, on/off and numeric, the sensor offers. The two
 * capability checks steer the state list, the display state, the image number and the value
 * getters, so a property change shows at the next call. The on state also feeds the written
 * dictionary.
 */
#include "model/elements/SensorDevice.h"

#include "model/elements/DeviceClassSupport.h"

using namespace deviceclass;

namespace {

const CCString kKeyIsOn("IsOn");
const CCString kOnOff(kDevState_OnOff);
const CCString kSensorValue(kDevState_SensorValue);
const CCString kMotion("Motion");

constexpr std::uint64_t kTypeFlags2_SensorClass = 0x41;

const TKeySet& NativeKeys()
{
    // Both keys count as native whatever the sensor supports; BuildStateList is what hides an
    // unsupported one.
    static const TKeySet& keys = *new TKeySet { kOnOff, kSensorValue };
    return keys;
}

} // namespace

CDeviceSensor::CDeviceSensor(std::int32_t protocol, const CCString& name, const CCString& description)
    : CDeviceBase(kDeviceClass_Sensor, protocol, name, description)
{
}

CDeviceSensor::CDeviceSensor(const CDeviceBase& device)
    : CDeviceBase(device)
{
    _SetClass(kDeviceClass_Sensor);
}

CDeviceSensor::~CDeviceSensor() = default;

std::unique_ptr<CListElem> CDeviceSensor::Clone() const
{
    return std::make_unique<CDeviceSensor>(*this);
}

void CDeviceSensor::copyFrom(const CListElem* source)
{
    _CheckCopyFromSource(source);
    // The class adds no fields, so copying the device fields is the whole job. A field added later
    // must be copied here too.
    _CopyDeviceFields(static_cast<const CDeviceSensor&>(*source));
}

void CDeviceSensor::UpdateClassTypeFlags()
{
    CDeviceBase::UpdateClassTypeFlags();
    SetTypeFlags2(GetTypeFlags2() | kTypeFlags2_SensorClass, false);
}

bool CDeviceSensor::SupportsEnergyMeter() const
{
    return false;
}

bool CDeviceSensor::HasStates() const
{
    return true;
}

bool CDeviceSensor::IsNativeStateKey(const CCString& key) const
{
    return NativeKeys().count(key) != 0 || CDeviceBase::IsNativeStateKey(key);
}

CXmlVector CDeviceSensor::BuildStateList() const
{
    CXmlVector list(CCString("Data"));
    if (SupportsOnState())
        AddStateListRow(list, kStateRow_BoolOnOff, kOnOff, "On/Off State", "On/Off State");
    if (SupportsSensorValue())
        AddStateListRow(list, kStateRow_Number, kSensorValue, "Sensor Value", "Sensor Value");
    _AddPluginStateRows(list);
    _AddNativeStateRows(list);
    return list;
}

CCString CDeviceSensor::GetDisplayStateId() const
{
    // The numeric value wins when a sensor offers both kinds. The base class decides only when it
    // offers neither.
    if (SupportsSensorValue())
        return kSensorValue;
    if (SupportsOnState())
        return kOnOff;
    return CDeviceBase::GetDisplayStateId();
}

std::uint32_t CDeviceSensor::ResolveStateImageType() const
{
    if (!SupportsOnState())
        return HasEnergyMeterProp() ? kStateImage_EnergyMeter : kStateImage_Generic;
    // A non-empty sub-type name replaces the type name in the search instead of adding to it. With
    // type "Motion Sensor" and sub-type "Light" the result is 600 or 601; with an empty sub-type
    // it is 900 or 901.
    const CCString& typeName = GetTypeNameSub().IsEmpty() ? GetTypeName() : GetTypeNameSub();
    const std::uint32_t on = GetOnState() ? 1 : 0;
    return (typeName.Contains(kMotion, false) ? 900 : 600) + on;
}

bool CDeviceSensor::ApplyPluginProps(const CXmlDict& props)
{
    bool changed = CDeviceBase::ApplyPluginProps(props);
    // Only plugin devices with a plugin ID take these four keys from props; for other devices this
    // override adds nothing to the base result.
    if (GetProtocol() == kDeviceProtocol_Plugin && !GetPluginID().IsEmpty()) {
        for (const char* key : { kDevProp_AllowOnStateChange, kDevProp_AllowSensorValueChange,
                 kDevProp_SupportsOnState, kDevProp_SupportsSensorValue })
            _MergePropIfChanged(props, CCString(key), changed);
    }
    return changed;
}

CXmlDict CDeviceSensor::WriteElemDict(TDeviceDictForm form) const
{
    CXmlDict dict = CDeviceBase::WriteElemDict(form);
    dict[kKeyIsOn].SetBool(GetOnState());
    return dict;
}

// ---- capabilities and values ----------------------------------------------------------------------

bool CDeviceSensor::SupportsOnState() const
{
    // Defaults to true, while the numeric value defaults to false, so a sensor with neither
    // property is a plain on/off sensor.
    return GetProperties().GetBool(kDevProp_SupportsOnState, true);
}

bool CDeviceSensor::SupportsSensorValue() const
{
    return GetProperties().GetBool(kDevProp_SupportsSensorValue, false);
}

bool CDeviceSensor::AllowOnStateChange() const
{
    return GetProperties().GetBool(kDevProp_AllowOnStateChange, false);
}

bool CDeviceSensor::GetOnState() const
{
    // A state that is unsupported or not yet present reads as off, without asking GetStateValue
    // for a missing key.
    if (!SupportsOnState() || !GetStates().HasKey(kOnOff))
        return false;
    return GetStateValue(kOnOff, true).ToBool();
}

double CDeviceSensor::GetSensorValue() const
{
    // Zero also stands for "no reading", so a caller that must tell the two apart has to check the
    // capability and the state key itself.
    if (!SupportsSensorValue() || !GetStates().HasKey(kSensorValue))
        return 0;
    return GetStateValue(kSensorValue, true).ToDouble();
}

CCString CDeviceSensor::GetSensorValueStr() const
{
    return SupportsSensorValue() ? GetStateUiValue(kSensorValue, true) : CCString();
}
