#pragma once

// What a device model derives for the device pane: its status (a short text,
// an optional image and a sort key), its detail rows and its custom states.
// Plain values, rebuilt at every population of the device model.

#include "foundation/CCString.h"

#include <cstdint>
#include <optional>

// The status of a device in the device table's Status column.
class DeviceStatus
{
public:
    // Either may be empty; no override, no sort group.
    DeviceStatus(const CCString& statusStr, const CCString& imageName);

    // The override text when it is non-empty, else the text given at creation.
    const CCString& statusStr() const;
    // The image's name; empty: none.
    const CCString& statusImage() const { return mStatusImage; }
    // Sort group + 1; 0: none.
    std::uint64_t sortValue() const { return mSortValue; }
    const CCString& subSortKey() const { return mSubSortKey; }
    bool hasSubSortKey() const { return mHasSubSortKey; }

    void overrideSortValue(std::uint64_t group, const CCString& subSortKey);
    void setOverrideStatusStr(const CCString& text) { mOverrideStatusStr = text; }
    // An image puts the current one aside (unless one is aside already); an
    // empty name brings the one put aside back.
    void setStatusImage(const CCString& imageName);

    // <0, 0, >0 as the Status column sorts; a null other first.
    int caseInsensitiveCompare(const DeviceStatus* other) const;
    int compare(const DeviceStatus* other) const { return caseInsensitiveCompare(other); }

private:
    CCString mStatusStr;
    CCString mOverrideStatusStr;
    CCString mStatusImage;
    std::optional<CCString> mPreviousImage;
    std::uint64_t mSortValue = 0;
    CCString mSubSortKey;
    bool mHasSubSortKey = false;
};

// One row of the device pane's detail table. The second and third columns
// show their values through a cell of the kind given.
class DeviceDetail
{
public:
    enum class ECell {
        kText, // a plain, not editable text
        kLevelDiscrete, // a capacity indicator in segments
        kLevelContinuous, // a continuous capacity indicator
        kButton, // a small push button titled with the value
    };
    struct SCell
    {
        ECell kind = ECell::kText;
        double minValue = 0;
        double maxValue = 0;
        double warningValue = 0;
        double criticalValue = 0;
        int majorTicks = 0;
        // The pane's action for a button: "sendEnergyUpdateRequest", "resetEnergyUsageTotal".
        CCString action;
    };

    explicit DeviceDetail(const CCString& valueLabel);

    CCString valueLabel;
    // A text, or for an indicator its level as a number (in text form).
    CCString col2val;
    bool hasCol2val = false;
    CCString col3val;
    bool hasCol3val = false;
    SCell col2control;
    SCell col3control;

    void setCol2(const CCString& value)
    {
        col2val = value;
        hasCol2val = true;
    }
    void setCol3(const CCString& value)
    {
        col3val = value;
        hasCol3val = true;
    }
};

// One custom state of a device.
class DeviceState
{
public:
    DeviceState() = default;
    DeviceState(const CCString& id, const CCString& value)
        : stateId(id)
        , stateVal(value)
    {
    }
    CCString stateId;
    CCString stateVal;

    // "id = value".
    CCString displayStr() const;
    int compareId(const DeviceState& other) const;
};

// The image name of a state image type; empty when the type has none.
CCString StateImageNameForType(std::uint32_t type);
// The Status column's sort group of a state image type (types 0-3: 1 with a
// text, 0 without).
std::uint32_t StatusSortValueForImageType(std::uint32_t type, bool hasText);
