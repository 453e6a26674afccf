/*
 * Holds the text and image a device shows as its status, and maps numeric state image types to
 * image names and sort groups. A status keeps its original text and image beside any override, so
 * an override can be withdrawn without building the status again. Both type lookups go through one
 * table of ranges, which keeps an image and its sort group together.
 */
#include "ui/browser/DeviceStatus.h"

#include "ui/browser/DualTextObject.h"

#include <map>

DeviceStatus::DeviceStatus(const CCString& statusStr, const CCString& imageName)
    : mStatusStr(statusStr)
    , mStatusImage(imageName)
{
}

// Setting an empty override brings the original text back. The result refers to a member, so it is
// valid only as long as the status and changes with it.
const CCString& DeviceStatus::statusStr() const
{
    return mOverrideStatusStr.IsEmpty() ? mStatusStr : mOverrideStatusStr;
}

void DeviceStatus::setStatusImage(const CCString& imageName)
{
    if (!imageName.IsEmpty()) {
        // Only the first override counts. From image A, setting B shows B and keeps A; setting C
        // is then ignored, and an empty name returns to A.
        if (mPreviousImage)
            return;
        mPreviousImage = mStatusImage;
        mStatusImage = imageName;
        return;
    }
    if (mPreviousImage) {
        mStatusImage = *mPreviousImage;
        // Without this reset the next image would be taken for a second override and ignored.
        mPreviousImage.reset();
    }
}

int DeviceStatus::caseInsensitiveCompare(const DeviceStatus* other) const
{
    return other ? mSortKey.Compare(other->mSortKey, mStatusStr, other->statusStr()) : 1;
}

DeviceDetail::DeviceDetail(const CCString& label)
    : valueLabel(label)
{
}

CCString DeviceState::displayStr() const
{
    CCString text(stateId);
    text.Append(CCString(" = "));
    text.Append(stateVal);
    return text;
}

// Orders by ID alone, using only the less-than operator; states with equal IDs compare as 0 even
// when their values differ.
int DeviceState::compareId(const DeviceState& other) const
{
    if (stateId < other.stateId)
        return -1;
    return other.stateId < stateId ? 1 : 0;
}

namespace {

struct SImageGroup
{
    // Both ends of the range belong to it.
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t group;
    // Indexed by type minus first. The widest range, 5100 to 5108, reaches index 8, hence nine
    // slots; slots not listed are null.
    const char* names[9];
};

// The state image types, their images in type order (one name for the whole
// range when only the first is given) and their Status sort group.
const SImageGroup kImageGroups[] = {
    { 100, 101, 300, { "OVPNG_Relay_Off", "OVPNG_Relay_On" } },
    { 110, 111, 310, { "OVPNG_Lock_Unlocked", "OVPNG_Lock_Locked" } },
    { 120, 121, 315, { "OVPNG_OpenClosed_Close", "OVPNG_OpenClosed_Open" } },
    { 200, 201, 305, { "OVPNG_Light_Off", "OVPNG_Light_On" } },
    { 300, 303, 400, { "OVPNG_Fan_Off", "OVPNG_Fan_On", "OVPNG_Fan_On", "OVPNG_Fan_On" } },
    { 400, 401, 350, { "OVPNG_Sprinkler_Off", "OVPNG_Sprinkler_On" } },
    { 500, 506, 450,
        { "OVPNG_HVAC_Fan_Off", "OVPNG_Cool_Off", "OVPNG_Heat_Off", "OVPNG_HVAC_Fan_Off", "OVPNG_HVAC_Fan_On",
            "OVPNG_Cool_On", "OVPNG_Heat_On" } },
    { 600, 602, 40, { "OVPNG_Dot_Gray", "OVPNG_Dot_Green", "OVPNG_Dot_Red" } },
    { 700, 701, 20, { "OVPNG_SensorPowerMeter", "OVPNG_SensorPowerMeter" } },
    { 800, 801, 41, { "OVPNG_Dot_Gray", "OVPNG_Dot_Green" } },
    { 900, 901, 55, { "OVPNG_SensorMotion", "OVPNG_SensorMotionTripped" } },
    { 1000, 1001, 315, { "OVPNG_Dot_Gray", "OVPNG_Dot_Green" } },
    { 1100, 1101, 315, { "OVPNG_Dot_Gray", "OVPNG_Dot_Green" } },
    { 1200, 1201, 42, { "OVPNG_SensorTemperatureOff", "OVPNG_SensorTemperatureOn" } },
    { 1300, 1302, 43, { "OVPNG_SensorHumidity", "OVPNG_SensorHumidity", "OVPNG_SensorHumidity" } },
    { 5000, 5003, 50, {} },
    { 5100, 5108, 51, {} },
    { 10000, 10001, 25, {} },
    { 10100, 10105, 26, {} },
    { 11000, 11001, 30, { "OVPNG_Timer_Off", "OVPNG_Timer_On" } },
    { 11100, 11102, 32, { "OVPNG_AV_Stopped", "OVPNG_AV_Paused", "OVPNG_AV_Playing" } },
};

// The ranges do not overlap, so the first match is the only one. A new range must keep to that,
// and the result points into the constant table.
const SImageGroup* GroupOf(std::uint32_t type)
{
    for (const SImageGroup& group : kImageGroups)
        if (type >= group.first && type <= group.last)
            return &group;
    return nullptr;
}

} // namespace

CCString StateImageNameForType(std::uint32_t type)
{
    const SImageGroup* group = GroupOf(type);
    if (!group)
        return CCString();
    // Type 502 lies in the range from 500, so index 2 gives "OVPNG_Heat_Off". Type 5001 has a
    // range but no name there, so the result is empty.
    const char* name = group->names[type - group->first];
    return name ? CCString(name) : CCString();
}

std::uint32_t StatusSortValueForImageType(std::uint32_t type, bool hasText)
{
    if (type <= 3)
        return hasText ? 1 : 0;
    const SImageGroup* group = GroupOf(type);
    // Type 601 gives 40. A type outside the table, such as 4, gives 199, which lies between the
    // groups up to 55 and those from 300.
    return group ? group->group : 199;
}
