/*
 * Mirrors an irrigation controller: which zone runs, how many zones there are, what they are
 * called and which are enabled. The running zone is a member filled by loading or copying, while
 * everything about zones and schedules is read from the device's properties on each call, with
 * GetNumZones setting the length of names, duration lists and masks. For plugin devices
 * ApplyPluginProps merges the reported properties, then derives the enabled-zone mask and clears
 * schedule progress where needed, so its order of steps matters. The Send functions are static and
 * change no object; their effect becomes visible when new data is loaded.
 */
#include "model/elements/SprinklerDevice.h"

#include "foundation/Log.h"
#include "model/elements/DeviceClassSupport.h"

#include <vector>

using namespace deviceclass;

namespace {

const CCString kKeySprinklerFlags("SprinklerFlags");
const CCString kKeyActiveSprinkler("ActiveSprinkler");
const CCString kKeyZoneIndex("ZoneIndex");
const CCString kActiveZone(kDevState_ActiveZone);

// The bits that survive UpdateClassTypeFlags. 0x1000 and 0x2000 must be among them, because they
// carry the zone count of devices that are not plugin devices.
constexpr std::uint64_t kTypeFlags2_SprinklerKept = 0x8 | 0x10 | 0x1000 | 0x2000;
constexpr std::uint16_t kDefaultPluginZones = 8;

// Holds "activeZone" and the numbered zone keys up to the mask width, whatever the zone count of a
// given device, so one set serves every sprinkler. It is never freed and stays valid during
// program exit.
const TKeySet& NativeKeys()
{
    static const TKeySet& keys = *[] {
        auto* set = new TKeySet { kActiveZone };
        AddNumberedKeys(*set, kDevState_Zone, kZoneMaskWidth);
        return set;
    }();
    return keys;
}

bool IsPluginDevice(const CDeviceBase& device)
{
    return device.GetProtocol() == kDeviceProtocol_Plugin;
}

// Zone count of a device that is no plugin device, from its type flags.
std::uint16_t ZoneCountFromFlags(std::uint64_t typeFlags2)
{
    // The 4-zone bit is tested first and wins if both are set.
    if (typeFlags2 & kTypeFlags2_Sprinkler)
        return 4;
    if (typeFlags2 & kTypeFlags2_Sprinkler2)
        return 8;
    return 0;
}

// A zone's item counts as a duration of 0 or less only when it is a number.
bool IsDisabledDuration(const CCString& item)
{
    const CCString number = Trimmed(item);
    // Text such as "abc" is no number and leaves the zone enabled. The negated comparison also
    // counts a NaN as disabled, which a test for <= 0 would not.
    return number.IsDouble() && !(number.ToDouble() > 0);
}

// For commands that need nothing beyond the device reference; SendManualOn builds its own payload
// because it adds a zone.
void SendSprinklerCommand(
    const char* command, const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending)
{
    SendDeviceCommand(CCString(command), CommandFrame(ref, suppressLogging, suppressSending), wait);
}

} // namespace

// Example: "10,0,5" with 4 zones sets bits 0, 2 and 3, which is 13, since zone 4 has no item and
// stays enabled. With leaveOutLast zone 4 is dropped and the mask is 5. A zone count of 0 gives 0.
std::uint32_t DurationListToZoneMask(const CCString& durations, bool leaveOutLast, std::uint16_t zoneCount)
{
    std::vector<CCString> items;
    durations.SplitList(items, true);
    std::uint32_t mask = 0;
    // The second bound keeps the shift below 32, as shifting a 32-bit value by 32 or more is
    // undefined. With more than 32 zones the last one is never reached, so leaveOutLast then has
    // no effect on the mask.
    for (std::uint16_t i = 0; i < zoneCount && i < kZoneMaskWidth; ++i) {
        if (leaveOutLast && i == zoneCount - 1)
            continue;
        if (i < items.size() && IsDisabledDuration(items[i]))
            continue;
        mask |= std::uint32_t(1) << i;
    }
    return mask;
}

// Both range checks must come before the shift, which needs an amount within the width of the
// mask. With mask 5, zone 3 gives (5 >> 2) & 1 = 1 and is enabled, while zone 2 gives (5 >> 1) & 1
// = 0 and is not.
bool IsZoneEnabledInMask(std::uint64_t mask, std::int64_t zone)
{
    if (zone < 1)
        return false;
    if (zone > kZoneMaskWidth)
        return true;
    return ((mask >> (zone - 1)) & 1) != 0;
}

CDeviceSprinkler::CDeviceSprinkler(std::int32_t protocol, const CCString& name, const CCString& description)
    : CDeviceBase(kDeviceClass_Sprinkler, protocol, name, description)
{
}

// Taken for any argument typed as CDeviceBase, so a sprinkler passed that way loses its running
// zone and option bits; Clone keeps them.
CDeviceSprinkler::CDeviceSprinkler(const CDeviceBase& device)
    : CDeviceBase(device)
{
    _SetClass(kDeviceClass_Sprinkler);
}

CDeviceSprinkler::~CDeviceSprinkler() = default;

std::unique_ptr<CListElem> CDeviceSprinkler::Clone() const
{
    return std::make_unique<CDeviceSprinkler>(*this);
}

// The check has to precede the cast, which does no checking of its own. A new member must be added
// here by hand, though Clone would copy it without help.
void CDeviceSprinkler::copyFrom(const CListElem* source)
{
    _CheckCopyFromSource(source);
    const auto& other = static_cast<const CDeviceSprinkler&>(*source);
    _CopyDeviceFields(other);
    mSprinklerFlags = other.mSprinklerFlags;
    mActiveSprinkler[0] = other.mActiveSprinkler[0];
    mActiveSprinkler[1] = other.mActiveSprinkler[1];
}

// Masks after the base class has set its flags, so bits that it adds outside the kept set are
// removed too.
void CDeviceSprinkler::UpdateClassTypeFlags()
{
    CDeviceBase::UpdateClassTypeFlags();
    SetTypeFlags2(GetTypeFlags2() & kTypeFlags2_SprinklerKept, false);
}

bool CDeviceSprinkler::HasStates() const
{
    return true;
}

bool CDeviceSprinkler::IsNativeStateKey(const CCString& key) const
{
    return NativeKeys().count(key) != 0 || CDeviceBase::IsNativeStateKey(key);
}

bool CDeviceSprinkler::HasNativeUiStateValue(const CCString& key) const
{
    return key == kActiveZone || CDeviceBase::HasNativeUiStateValue(key);
}

CCString CDeviceSprinkler::_CalcRawStateValueStr(const CCString& key) const
{
    return GuardedText(
        "_CalcRawStateValueStr",
        [&] {
            // The raw form is the zone number; the UI form below replaces it with a name.
            if (key == kActiveZone)
                return CCString(static_cast<long long>(mActiveSprinkler[0]));
            std::int64_t zone = 0;
            // Zone states are not stored but derived from the one running zone, so two zones can
            // never both read as on. While zone 3 runs, "zone3" is on and "zone2" is off.
            if (KeyNumber(key, kDevState_Zone, zone))
                return CCString::FromBoolOnOff(mActiveSprinkler[0] == zone);
            return UnknownText();
        },
        UnknownText());
}

CCString CDeviceSprinkler::_CalcUiStateValueStr(const CCString& key) const
{
    // Computed up front because it is the answer for every other key and is also handed to
    // GuardedText for the active zone.
    const CCString raw = _CalcRawStateValueStr(key);
    if (key != kActiveZone)
        return raw;
    return GuardedText(
        "_CalcUiStateValueStr", [&] { return GetActiveZoneName(); }, raw);
}

CXmlVector CDeviceSprinkler::BuildStateList() const
{
    CXmlVector list(CCString("Data"));
    AddStateListRow(list, kStateRow_String, kActiveZone, "Active Zone Name", "Active Zone Name");
    // GetZoneNames returns one name per zone, so its size is also the zone count, and entry i
    // belongs to zone i + 1.
    const CXmlVector names = GetZoneNames();
    for (std::size_t i = 0; i < names.GetSize(); ++i) {
        const std::int64_t zone = static_cast<std::int64_t>(i) + 1;
        const CCString& name = names[zone - 1].GetValue();
        const CCString key = CCString(kDevState_Zone) + CCString(static_cast<long long>(zone));
        // A disabled zone still gets its row and its key, so the numbering has no gaps; it differs
        // in the label and in the last argument.
        if (IsZoneEnabled(zone))
            AddStateListRow(list, kStateRow_BoolOnOff, key, name + CCString(" (on or off)"), name);
        else
            AddStateListRow(list, kStateRow_BoolOnOff, key, name, name, CCString(), CCString(), true);
    }
    _AddPluginStateRows(list);
    _AddNativeStateRows(list);
    return list;
}

CCString CDeviceSprinkler::GetDisplayStateId() const
{
    return kActiveZone;
}

std::uint32_t CDeviceSprinkler::ResolveStateImageType() const
{
    return mActiveSprinkler[0] != 0 ? 401 : 400;
}

bool CDeviceSprinkler::_MergeScheduleProp(const CXmlDict& props, const CCString& key, bool& changed)
{
    // Reads the device's own stored setting, not the incoming props. ApplyPluginProps must
    // therefore merge the override key before it calls this.
    if (!GetProperties().GetBool(kDevProp_OverrideScheduleActions, false))
        return false;
    return _MergePropIfChanged(props, key, changed);
}

bool CDeviceSprinkler::ApplyPluginProps(const CXmlDict& props)
{
    bool changed = CDeviceBase::ApplyPluginProps(props);
    // Everything below applies to devices owned by a plugin; others are done once the base class
    // has merged.
    if (!IsPluginDevice(*this) || GetPluginID().IsEmpty())
        return changed;

    CXmlDict& own = _GetMutableProperties();
    // Lists the plugin reports are stored in one form, so that comparing them
    // later does not see a change where only the spacing differs.
    auto normalise = [&own](const char* key) {
        own[key] = CXmlContainer(kXmlString, CCString(key), CCString::NormalizeList(own.GetValue(key), true));
    };
    // Stands in for changed where zone names and schedule progress are merged: those are stored,
    // but do not make the method return true.
    bool unreported = false;

    // The results are kept because the count, the durations and the pump setting together
    // determine the mask further down.
    const bool numZones = _MergePropIfChanged(props, CCString(kDevProp_NumZones), changed);
    const bool maxDurations = _MergePropIfChanged(props, CCString(kDevProp_MaxZoneDurations), changed);
    if (maxDurations)
        normalise(kDevProp_MaxZoneDurations);
    const bool pump = _MergePropIfChanged(props, CCString(kDevProp_PumpControlOn), changed);
    if (_MergePropIfChanged(props, CCString(kDevProp_ZoneNames), unreported))
        normalise(kDevProp_ZoneNames);
    // Has to stay ahead of the schedule keys: _MergeScheduleProp looks at the stored value, so an
    // override switched on in these props already lets their schedule keys through.
    const bool overrideChanged
        = _MergePropIfChanged(props, CCString(kDevProp_OverrideScheduleActions), changed);
    if (_MergeScheduleProp(props, CCString(kDevProp_ScheduledZoneDurations), unreported))
        normalise(kDevProp_ScheduledZoneDurations);
    if (_MergeScheduleProp(props, CCString(kDevProp_PreviousZoneDurations), unreported))
        normalise(kDevProp_PreviousZoneDurations);
    _MergeScheduleProp(props, CCString(kDevProp_PauseScheduleZoneIndex), unreported);
    _MergeScheduleProp(props, CCString(kDevProp_PauseScheduleRemainingZoneDuration), unreported);

    // Runs after the merges, since ZoneDurationsToMask reads the stored zone count. With 4 zones,
    // the pump on and "10,10,0,10", zone 3 is off by its duration and zone 4 is left out for the
    // pump, which gives mask 3.
    if (numZones || maxDurations || pump) {
        CXmlContainer mask(kXmlInteger, CCString(kDevProp_ZoneEnabledFlags));
        mask.SetULong(ZoneDurationsToMask(
            own.GetValue(kDevProp_MaxZoneDurations), own.GetBool(kDevProp_PumpControlOn, false)));
        own[kDevProp_ZoneEnabledFlags] = mask;
    }
    // A new zone count or override setting makes the stored progress meaningless, so it is reset.
    // This comes after the merges and therefore also replaces schedule values that arrived in the
    // same props. The keys are written, not removed, so the schedule queries still find them.
    if (numZones || overrideChanged) {
        for (const char* key : { kDevProp_ScheduledZoneDurations, kDevProp_PreviousZoneDurations })
            own[key] = CXmlContainer(kXmlString, CCString(key));
        for (const char* key : { kDevProp_PreviousScheduleZoneIndex, kDevProp_CurrentScheduleZoneIndex,
                 kDevProp_PauseScheduleZoneIndex })
            own[key] = CXmlContainer(kXmlInteger, CCString(key), CCString::ZeroString());
        own[kDevProp_PauseScheduleRemainingZoneDuration]
            = CXmlContainer(kXmlReal, CCString(kDevProp_PauseScheduleRemainingZoneDuration), RealText(0));
    }
    return changed;
}

CXmlDict CDeviceSprinkler::WriteElemDict(TDeviceDictForm form) const
{
    CXmlDict dict = CDeviceBase::WriteElemDict(form);
    dict[kKeySprinklerFlags].SetULong(mSprinklerFlags);
    // Element 0 alone is written, and _SED loads it into both elements.
    dict[kKeyActiveSprinkler].SetLong(mActiveSprinkler[0]);
    return dict;
}

void CDeviceSprinkler::_SED(const CXmlDict& dict)
{
    CDeviceBase::_SED(dict);
    mSprinklerFlags = dict.GetULong(kKeySprinklerFlags, 0);
    mActiveSprinkler[0] = mActiveSprinkler[1] = dict.Get(kKeyActiveSprinkler).GetLong();
}

// ---- zones ----------------------------------------------------------------------------------------

std::uint16_t CDeviceSprinkler::GetNumZones() const
{
    // The count is looked up on every call, so a merged "NumZones" takes effect at once for names,
    // durations and newly computed masks.
    if (IsPluginDevice(*this))
        return GetProperties().GetUShort(kDevProp_NumZones, kDefaultPluginZones);
    return ZoneCountFromFlags(GetTypeFlags2());
}

CXmlVector CDeviceSprinkler::GetZoneNames() const
{
    std::vector<CCString> items;
    GetProperties().GetValue(kDevProp_ZoneNames).SplitList(items, true);
    CXmlVector names(CCString("Data"));
    const std::uint16_t count = GetNumZones();
    // Runs over the zones, not the items, so surplus names are ignored and missing ones filled in:
    // "Front,Back" with 3 zones gives "Front", "Back" and "zone3".
    for (std::uint16_t zone = 1; zone <= count; ++zone) {
        if (zone <= items.size() && !items[zone - 1].IsEmpty())
            names.Append(items[zone - 1]);
        else
            names.Append(CCString(kDevState_Zone) + CCString(zone));
    }
    return names;
}

CCString CDeviceSprinkler::GetZoneName(std::int64_t zone) const
{
    const CXmlVector names = GetZoneNames();
    // Testing for less than 1 first keeps a negative zone from turning into a huge number in the
    // unsigned cast.
    if (zone < 1 || static_cast<std::uint64_t>(zone) > names.GetSize()) {
        LogErrorF("sprinkler zone index out-of-range");
        return CCString("zone index out-of-range");
    }
    return names[zone - 1].GetValue();
}

CXmlVector CDeviceSprinkler::GetMaxZoneDurations() const
{
    const CXmlDict& props = GetProperties();
    if (!props.HasKey(kDevProp_MaxZoneDurations))
        return CXmlVector(CCString("Data"));
    CXmlVector items = SplitListText(props.GetValue(kDevProp_MaxZoneDurations));
    const std::uint16_t count = GetNumZones();
    // Cuts surplus items from the end, so the remaining ones keep their zone. A list shorter than
    // the zone count is not padded, and callers must check its size before indexing.
    while (items.GetSize() > count)
        items.RemoveAt(static_cast<std::int64_t>(items.GetSize()) - 1);
    return items;
}

std::uint32_t CDeviceSprinkler::ZoneDurationsToMask(const CCString& durations, bool leaveOutLast) const
{
    return DurationListToZoneMask(durations, leaveOutLast, GetNumZones());
}

bool CDeviceSprinkler::IsZoneEnabled(std::int64_t zone) const
{
    const CXmlDict& props = GetProperties();
    // No stored mask means every zone from 1 up is enabled, whereas a stored mask of 0 disables
    // zones 1 to 32.
    if (!props.HasKey(kDevProp_ZoneEnabledFlags))
        return zone >= 1;
    return IsZoneEnabledInMask(props.GetULong(kDevProp_ZoneEnabledFlags), zone);
}

bool CDeviceSprinkler::IsScheduleRunning() const
{
    const CXmlDict& props = GetProperties();
    // The duration list decides whenever its key exists, even if it is empty; the current zone
    // index is consulted only when that key is absent.
    if (props.HasKey(kDevProp_ScheduledZoneDurations))
        return !props.GetValue(kDevProp_ScheduledZoneDurations).IsEmpty();
    if (props.HasKey(kDevProp_CurrentScheduleZoneIndex))
        return props.GetUShort(kDevProp_CurrentScheduleZoneIndex) != 0;
    return false;
}

bool CDeviceSprinkler::IsSchedulePaused() const
{
    // A zone index of 0, as written by the reset in ApplyPluginProps, means that nothing is
    // paused.
    return GetProperties().GetUShort(kDevProp_PauseScheduleZoneIndex, 0) != 0;
}

bool CDeviceSprinkler::HasPreviousSchedule() const
{
    return !GetProperties().GetValue(kDevProp_PreviousZoneDurations).IsEmpty();
}

CCString CDeviceSprinkler::GetActiveZoneName() const
{
    // A paused schedule has no running zone, so the pause is looked up only here; while a zone
    // runs, its name is shown without regard to the pause index.
    if (mActiveSprinkler[0] <= 0)
        return CCString(IsSchedulePaused() ? "schedule paused" : "all zones off");
    return GetZoneName(mActiveSprinkler[0]);
}

// ---- commands ----------------------------------------------------------------------------------------

void CDeviceSprinkler::SendManualOn(
    const CElemID& ref, std::uint16_t zone, bool wait, bool suppressLogging, bool suppressSending)
{
    // The zone goes out as given, with no check against the zone count, because a static function
    // has just the reference and no device to ask.
    CXmlDict payload = CommandFrame(ref, suppressLogging, suppressSending);
    payload[kKeyZoneIndex].SetUShort(zone);
    SendDeviceCommand(CCString("SprinklerManualOn"), payload, wait);
}

void CDeviceSprinkler::SendStopAll(const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending)
{
    SendSprinklerCommand("SprinklerStopAll", ref, wait, suppressLogging, suppressSending);
}

void CDeviceSprinkler::SendPrevZone(const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending)
{
    SendSprinklerCommand("SprinklerPrevZone", ref, wait, suppressLogging, suppressSending);
}

void CDeviceSprinkler::SendNextZone(const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending)
{
    SendSprinklerCommand("SprinklerNextZone", ref, wait, suppressLogging, suppressSending);
}

void CDeviceSprinkler::SendPauseSchedule(
    const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending)
{
    SendSprinklerCommand("SprinklerPauseSchedule", ref, wait, suppressLogging, suppressSending);
}

void CDeviceSprinkler::SendResumeSchedule(
    const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending)
{
    SendSprinklerCommand("SprinklerResumeSchedule", ref, wait, suppressLogging, suppressSending);
}

void CDeviceSprinkler::SendRunPrevious(
    const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending)
{
    SendSprinklerCommand("SprinklerRunPrevious", ref, wait, suppressLogging, suppressSending);
}
