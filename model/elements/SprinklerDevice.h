#pragma once

// CDeviceSprinkler: the device class "SprinklerDevice" (class code 5), an
// irrigation controller with numbered zones (valves), of which at most one
// runs at a time, and a watering schedule that the server runs zone after
// zone. The class holds the running zone and the X10 option bits; zone count,
// names, enabled zones, maximum durations and the schedule's progress live in
// Properties.
//
// Enabled zones are a bit mask of 32 bits, bit n - 1 for zone n. A zone
// beyond the mask's width has no bit and counts as enabled.

#include "model/elements/DeviceBase.h"

#include <cstdint>
#include <memory>

inline constexpr char kDevProp_NumZones[] = "NumZones";
inline constexpr char kDevProp_ZoneNames[] = "ZoneNames";
inline constexpr char kDevProp_ZoneEnabledFlags[] = "ZoneEnabledFlags";
inline constexpr char kDevProp_MaxZoneDurations[] = "MaxZoneDurations";
inline constexpr char kDevProp_PumpControlOn[] = "PumpControlOn";
inline constexpr char kDevProp_OverrideScheduleActions[] = "OverrideScheduleActions";
inline constexpr char kDevProp_ScheduledZoneDurations[] = "ScheduledZoneDurations";
inline constexpr char kDevProp_CurrentScheduleZoneIndex[] = "CurrentScheduleZoneIndex";
inline constexpr char kDevProp_PreviousZoneDurations[] = "PreviousZoneDurations";
inline constexpr char kDevProp_PreviousScheduleZoneIndex[] = "PreviousScheduleZoneIndex";
inline constexpr char kDevProp_PauseScheduleZoneIndex[] = "PauseScheduleZoneIndex";
inline constexpr char kDevProp_PauseScheduleRemainingZoneDuration[] = "PauseScheduleRemainingZoneDuration";

inline constexpr char kDevState_ActiveZone[] = "activeZone";
inline constexpr char kDevState_Zone[] = "zone"; // + zone number, 1 to 32

// Zones with a bit in the masks.
constexpr int kZoneMaskWidth = 32;

// The enabled-zone mask of a duration list (split at commas and semicolons):
// zone i + 1 is enabled unless its item is a number of 0 or less, or it is the
// last of zoneCount zones and leaveOutLast is set (that zone drives a pump).
// Zones beyond the mask's width set no bit.
std::uint32_t DurationListToZoneMask(const CCString& durations, bool leaveOutLast, std::uint16_t zoneCount);
// Whether zone (1-based) is enabled in the mask; zones beyond its width are.
bool IsZoneEnabledInMask(std::uint64_t mask, std::int64_t zone);

class CDeviceSprinkler : public CDeviceBase
{
public:
    explicit CDeviceSprinkler(
        std::int32_t protocol, const CCString& name = CCString(), const CCString& description = CCString());
    // A sprinkler made from any device: the base part copied, class code 5, no zone running.
    explicit CDeviceSprinkler(const CDeviceBase& device);
    CDeviceSprinkler(const CDeviceSprinkler& other) = default;
    ~CDeviceSprinkler() override;

    // ---- CListElem / CDeviceBase ------------------------------------------------------
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    // Clears every TypeFlags2 bit but 0x8, 0x10, 0x1000 and 0x2000.
    void UpdateClassTypeFlags() override;
    bool HasStates() const override;
    bool IsNativeStateKey(const CCString& key) const override;
    bool HasNativeUiStateValue(const CCString& key) const override;
    CCString _CalcRawStateValueStr(const CCString& key) const override;
    CCString _CalcUiStateValueStr(const CCString& key) const override;
    CXmlVector BuildStateList() const override;
    CCString GetDisplayStateId() const override;
    // 401 while a zone runs, else 400.
    std::uint32_t ResolveStateImageType() const override;
    bool ApplyPluginProps(const CXmlDict& props) override;
    using CDeviceBase::WriteElemDict;
    CXmlDict WriteElemDict(TDeviceDictForm form) const override;
    void _SED(const CXmlDict& dict) override;

    // ---- zones --------------------------------------------------------------------------------
    // Plugin devices: "NumZones" (8 when absent); others: 4 with TypeFlags2
    // bit 0x1000, 8 with 0x2000, else 0.
    std::uint16_t GetNumZones() const;
    // One name per zone; a missing or empty name is "zone" followed by the number.
    CXmlVector GetZoneNames() const;
    // Out of range: "zone index out-of-range", after an error line.
    CCString GetZoneName(std::int64_t zone) const;
    // Empty without "MaxZoneDurations"; never longer than the zone count.
    CXmlVector GetMaxZoneDurations() const;
    std::uint32_t ZoneDurationsToMask(const CCString& durations, bool leaveOutLast) const;
    bool IsZoneEnabled(std::int64_t zone) const;

    bool IsScheduleRunning() const;
    bool IsSchedulePaused() const;
    bool HasPreviousSchedule() const;

    // The running zone (1-based), 0 when none runs.
    std::int64_t GetActiveZone(int element = 0) const { return mActiveSprinkler[element == 0 ? 0 : 1]; }
    // "schedule paused" or "all zones off" when no zone runs, else the zone's name.
    CCString GetActiveZoneName() const;
    std::uint64_t GetSprinklerFlags() const { return mSprinklerFlags; }
    void SetSprinklerFlags(std::uint64_t flags) { mSprinklerFlags = flags; }

    // ---- commands (10 s, the caller's wait flag) ------------------------------------------------
    static void SendManualOn(
        const CElemID& ref, std::uint16_t zone, bool wait, bool suppressLogging, bool suppressSending);
    static void SendStopAll(const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending);
    static void SendPrevZone(const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending);
    static void SendNextZone(const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending);
    static void SendPauseSchedule(const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending);
    static void SendResumeSchedule(const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending);
    static void SendRunPrevious(const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending);

protected:
    // Merges a schedule key only while "OverrideScheduleActions" is set; a
    // refused change is dropped.
    bool _MergeScheduleProp(const CXmlDict& props, const CCString& key, bool& changed);

private:
    std::uint64_t mSprinklerFlags = 0;
    std::int64_t mActiveSprinkler[2] = { 0, 0 };
};
