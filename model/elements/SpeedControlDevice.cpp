/*
 * Keeps a fan's speed as a raw value from 0 to 1000, turns it into one of a few steps, and builds
 * the commands that ask for another speed. The speed and the step count enter an object through
 * _SED, copyFrom or a copy; the Send functions are static and leave the fields alone, so a sent
 * command shows up in an object only once new data is loaded into it. State queries add the two
 * speed keys to what CDeviceBase knows, while flags, copying and the dictionary form build on
 * CDeviceRelay. SetupLightFanPair works on two plain devices and needs no object of this class.
 */
#include "model/elements/SpeedControlDevice.h"

#include "client/AppCore.h"
#include "client/DatabaseClient.h"
#include "model/elements/DeviceClassSupport.h"

#include <cmath>

using namespace deviceclass;

namespace {

const CCString kKeySpeedValue("SpeedValue");
const CCString kKeyNumDiscreteVals("NumDiscreteVals");
const CCString kKeyValue("Value");
const CCString kSpeedIndex(kDevState_SpeedIndex);
const CCString kSpeedLevel(kDevState_SpeedLevel);
const CCString kLightSuffix(" - Light");
const CCString kFanSuffix(" - Fan");

constexpr std::uint64_t kTypeFlags2_SpeedControl = 0x11;
constexpr std::uint16_t kMinDiscreteVals = 2;
constexpr std::uint64_t kFullSpeed = 1000;
constexpr std::uint64_t kPairInsteonFlagsKept = 0xC000;
constexpr std::uint64_t kFanInsteonFlags = 0x0800;

// The set is built on first use and never freed, so the reference stays valid even for callers
// that run during program exit.
const TKeySet& NativeKeys()
{
    static const TKeySet& keys = *new TKeySet { CCString(kDevState_OnOff), kSpeedIndex, kSpeedLevel };
    return keys;
}

// Percent and index travel under the same "Value" key as given, so the command name alone tells
// the receiver which of the two it is.
void SendValueCommand(const char* command, const CElemID& ref, std::uint16_t value, std::uint64_t delay,
    bool wait, bool suppressLogging, bool suppressSending)
{
    CXmlDict payload = CommandFrame(ref, suppressLogging, suppressSending);
    payload[kKeyValue].SetUShort(value);
    AddDelayDurationKeys(payload, delay, 0);
    SendDeviceCommand(CCString(command), payload, wait);
}

} // namespace

CDeviceSpeedControl::CDeviceSpeedControl(
    std::int32_t protocol, const CCString& name, const CCString& description)
    : CDeviceRelay(kDeviceClass_SpeedControl, protocol, name, description)
{
}

// Chosen whenever the argument's static type is CDeviceBase, even if the object is a speed
// control; its speed and step count are then not taken over. Use Clone to keep them.
CDeviceSpeedControl::CDeviceSpeedControl(const CDeviceBase& device)
    : CDeviceRelay(device, kDeviceClass_SpeedControl)
{
}

CDeviceSpeedControl::~CDeviceSpeedControl() = default;

std::unique_ptr<CListElem> CDeviceSpeedControl::Clone() const
{
    return std::make_unique<CDeviceSpeedControl>(*this);
}

// Clone goes through the defaulted copy constructor and picks up new fields by itself. Here each
// one must be added by hand, or it keeps its old value after a copy.
void CDeviceSpeedControl::copyFrom(const CListElem* source)
{
    _CheckCopyFromSource(source);
    const auto& other = static_cast<const CDeviceSpeedControl&>(*source);
    _CopyRelayFields(other);
    mSpeedValue[0] = other.mSpeedValue[0];
    mSpeedValue[1] = other.mSpeedValue[1];
    mNumDiscreteVals = other.mNumDiscreteVals;
}

// The relay's version must run first, since 0x11 is added to the flags it leaves behind.
void CDeviceSpeedControl::UpdateClassTypeFlags()
{
    CDeviceRelay::UpdateClassTypeFlags();
    SetTypeFlags2(GetTypeFlags2() | kTypeFlags2_SpeedControl, false);
}

// Falls back to CDeviceBase and passes over CDeviceRelay; calling the relay here would let its own
// keys count as native again.
bool CDeviceSpeedControl::IsNativeStateKey(const CCString& key) const
{
    return NativeKeys().count(key) != 0 || CDeviceBase::IsNativeStateKey(key);
}

bool CDeviceSpeedControl::HasNativeUiStateValue(const CCString& key) const
{
    return key == kSpeedIndex || CDeviceBase::HasNativeUiStateValue(key);
}

CXmlVector CDeviceSpeedControl::BuildStateList() const
{
    CXmlVector list(CCString("Data"));
    AddStateListRow(list, kStateRow_BoolOnOff, kDevState_OnOff, "On/Off State", "On/Off State");
    AddStateListRow(list, kStateRow_Number, kSpeedIndex, "Fan State (0=off, 1=lo, 2=med, 3=hi)",
        "Fan State (0=off, 1=lo, 2=med, 3=hi)");
    AddStateListRow(list, kStateRow_Number, kSpeedLevel, "Fan Level (0 to 100)", "Fan Level (0 to 100)");
    _AddPluginStateRows(list);
    _AddNativeStateRows(list);
    return list;
}

CCString CDeviceSpeedControl::GetDisplayStateId() const
{
    return kSpeedIndex;
}

std::uint32_t CDeviceSpeedControl::ResolveStateImageType() const
{
    return GetIsOn(0) ? 303 : 300;
}

CXmlDict CDeviceSpeedControl::WriteElemDict(TDeviceDictForm form) const
{
    CXmlDict dict = CDeviceRelay::WriteElemDict(form);
    // Element 0 alone is written. _SED fills both elements from this one number, so a differing
    // element 1 does not survive a write and reload.
    dict[kKeySpeedValue].SetULong(mSpeedValue[0]);
    dict[kKeyNumDiscreteVals].SetUShort(mNumDiscreteVals);
    return dict;
}

void CDeviceSpeedControl::_SED(const CXmlDict& dict)
{
    CDeviceRelay::_SED(dict);
    // The value is stored without a range check; GetSpeedIndex treats anything from 1000 up as
    // full speed.
    mSpeedValue[0] = mSpeedValue[1] = dict.GetULong(kKeySpeedValue, 0);
    const std::uint16_t count = dict.GetUShort(kKeyNumDiscreteVals, 0);
    mNumDiscreteVals = count <= kMinDiscreteVals ? kMinDiscreteVals : count;
}

// ---- speed ------------------------------------------------------------------------------------------

std::uint16_t CDeviceSpeedControl::GetSpeedIndex(int element) const
{
    const std::uint64_t value = GetSpeedValue(element);
    // Fewer than two speeds cannot be loaded or built; count them as off and full.
    const std::uint16_t count = mNumDiscreteVals < kMinDiscreteVals ? kMinDiscreteVals : mNumDiscreteVals;
    if (value == 0)
        return 0;
    // Also caps values above 1000, which the division below could turn into an index past count -
    // 1.
    if (value >= kFullSpeed)
        return count - 1;
    // Splits 1 to 1000 into count - 1 equal bands; count is at least 2 here, so the divisor is
    // never 0. With 4 speeds a band is 333.3 wide.
    const double step = static_cast<double>(kFullSpeed) / (count - 1);
    // Subtracting 1 keeps a band's upper limit inside that band, and adding 1 reserves index 0 for
    // off. With 3 speeds the band is 500: 500 gives floor(499 / 500) + 1 = 1, and 501 gives
    // floor(500 / 500) + 1 = 2.
    return static_cast<std::uint16_t>(std::floor(static_cast<double>(value - 1) / step)) + 1;
}

CCString CDeviceSpeedControl::SpeedIndexToStr(std::uint16_t index, std::uint16_t count, bool shortForm)
{
    if (index == 0)
        return CCString("off");
    // The number shown is one above the index, as off counts as the first level: index 2 of 5
    // speeds reads "level3".
    const CCString level = CCString("level") + CCString(index + 1);
    const CCString unknown(shortForm ? "??" : "unknown");
    switch (count) {
    case 0:
    case 1:
        return level;
    case 2:
        return index == 1 ? CCString("high") : unknown;
    case 3:
        return index == 1 ? CCString("low") : index == 2 ? CCString("high") : unknown;
    case 4:
        switch (index) {
        case 1:
            return CCString("low");
        case 2:
            return CCString(shortForm ? "med" : "medium");
        case 3:
            return CCString("high");
        default:
            return unknown;
        }
    // With five or more speeds just the top one has a word of its own. An index past the top gets
    // the level text here, not the unknown text.
    default:
        return index == count - 1 ? CCString("high") : level;
    }
}

// ---- commands ------------------------------------------------------------------------------------------

void CDeviceSpeedControl::SendSetSpeedLevel(const CElemID& ref, std::uint16_t percent, std::uint64_t delay,
    bool wait, bool suppressLogging, bool suppressSending)
{
    SendValueCommand("SetSpeedLevel", ref, percent, delay, wait, suppressLogging, suppressSending);
}

void CDeviceSpeedControl::SendSetSpeedIndex(const CElemID& ref, std::uint16_t index, std::uint64_t delay,
    bool wait, bool suppressLogging, bool suppressSending)
{
    SendValueCommand("SetSpeedIndex", ref, index, delay, wait, suppressLogging, suppressSending);
}

// ---- fan controllers -------------------------------------------------------------------------------------

void CDeviceSpeedControl::SetupLightFanPair(CDeviceBase& fan, CDeviceBase& light, const CCString& name)
{
    // A light that already has a group keeps it, and the fan joins that group. The ID is fetched
    // before any setter runs on either device.
    if (light.GetGroupID() == 0)
        light.SetGroupID(CAppCore::GetDatabaseClient()->GetNewUniqueGroupId());
    fan.SetGroupID(light.GetGroupID());

    if (name.IsEmpty()) {
        CCString baseName = light.GetName();
        // Dropping the suffix first keeps a second run from doubling it: "Den - Light" and "Den"
        // both end up as "Den - Light" and "Den - Fan". A given name goes to the fan alone, and
        // the light's name stays.
        baseName.RemoveSuffix(kLightSuffix);
        light.SetName(baseName + kLightSuffix);
        fan.SetName(baseName + kFanSuffix);
    } else {
        fan.SetName(name);
    }

    light.SetTypeNameSub("Light");
    fan.SetTypeName(light.GetTypeName());
    fan.SetTypeNameSub("Fan");
    fan.SetDescription(light.GetDescription());
    fan.SetInsteonAddress(light.GetInsteonAddress());
    fan.SetTypeIdInsteon(light.GetTypeIdInsteon());
    fan.SetVersionByte(light.GetVersionByte());
    // Two bits come from the light and the rest of its flags are dropped: 0xC123 becomes 0xC000 |
    // 0x0800 = 0xC800.
    fan.SetTypeFlagsInsteon((light.GetTypeFlagsInsteon() & kPairInsteonFlagsKept) | kFanInsteonFlags);

    fan.SetTargetIndex(2);
    // Kept last, so that the fan's name, type, address and flags are all in place before the
    // refresh.
    fan.RefreshStates();
}
