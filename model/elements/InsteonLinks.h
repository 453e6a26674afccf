#pragma once

// INSTEON link records and ramp rates.
//
// An INSTEON device keeps a link database: records that make it a controller
// of other devices (it sends to a group) or a responder to them. The link
// editor shows a device's records, lets the user change them and sends the
// table to the server. CInstnLinkRecord is one record: it makes new links with
// the right flag and data bytes, writes itself as the "Link" dictionary, and
// extends it with the display fields of the editor (names, addresses and type
// information of the two devices of the link).

#include "foundation/CCString.h"
#include "foundation/Resources.h"
#include "foundation/Xml.h"
#include "model/elements/DeviceBase.h"

#include <cstdint>

class IDeviceListSource;

// Key of the dictionary of a controller's group names that the link editor keeps.
inline constexpr char kInsteonControllerGroupNamesKey[] = "ControllerGroupNames";
// The name the link tools show for the interface itself.
inline constexpr char kPowerLincInterfaceName[] = "PowerLinc Interface";

// Record states.
enum : std::int32_t {
    kInstnLinkStatus_Edited = 2, // the edited values are in effect
    kInstnLinkStatus_New = 3, // made by InitAsNewLink
    kInstnLinkStatus_InterfaceActive = 100,
    kInstnLinkStatus_InterfaceInactive = 101,
};

// Link types (Type2).
enum : std::int32_t {
    kInstnLinkType_None = 0,
    kInstnLinkType_Responder = 1, // the device responds to the linked device
    kInstnLinkType_Controller = 2, // the device controls the linked device
};

constexpr std::int32_t kInstnLinkRecordObjVers = 6;

class CInstnLinkRecord : public CMRuntimeUniqueID
{
public:
    // Every field 0 or empty.
    CInstnLinkRecord();
    CInstnLinkRecord(std::int32_t status, bool persistent, std::uint64_t memoryLoc, bool isThreaded,
        std::int32_t type2, const CCString& deviceName, std::uint64_t address, std::uint8_t groupNum,
        std::uint8_t rawFlags, std::uint8_t data1, std::uint8_t data2, std::uint8_t data3);

    static bool IsControllerLinkType(std::int32_t type) { return type == kInstnLinkType_Controller; }
    static bool IsResponderLinkType(std::int32_t type) { return type == kInstnLinkType_Responder; }

    // Makes the record of a new link for a device whose link database has the
    // type record's format (only its TypeLinksDbFormat is read).
    void InitAsNewLink(const CInsteonTypeInfo& typeInfo, bool persistent, const CCString& deviceName,
        std::uint64_t address, std::uint8_t groupNum, std::int32_t linkType, std::uint64_t memoryLoc);

    // The "Link" dictionary sent to the server.
    CXmlDict GetLinkDict() const;
    // The "Link" dictionary with the link editor's display fields, looked up
    // in the current database client's devices (its error when there is none).
    // targetName names the device whose link table is open; other is the
    // responder's record of a controller link, or null.
    CXmlDict GetLinkUIDict(const CCString& targetName, const CInstnLinkRecord* other) const;
    // The same with the devices of the given source.
    CXmlDict GetLinkUIDict(
        const CCString& targetName, const CInstnLinkRecord* other, const IDeviceListSource& devices) const;

    // ---- fields ------------------------------------------------------------------------------------
    std::int32_t GetStatus() const { return mStatus; }
    void SetStatus(std::int32_t status) { mStatus = status; }
    bool GetPersistent() const { return mPersistent; }
    void SetPersistent(bool persistent) { mPersistent = persistent; }
    std::uint64_t GetMemoryLoc() const { return mMemoryLoc; }
    bool GetIsThreaded() const { return mIsThreaded; }
    std::int32_t GetType2() const { return mType2; }
    const CCString& GetDeviceName() const { return mDeviceName; }
    std::uint64_t GetAddress() const { return mAddress; }
    std::uint8_t GetGroupNum() const { return mGroupNum; }
    std::uint8_t GetRawFlags() const { return mRawFlags; }
    std::uint8_t GetData1() const { return mData1; }
    std::uint8_t GetData2() const { return mData2; }
    std::uint8_t GetData3() const { return mData3; }

    // The values the editor changed; they count while the status is 2.
    const CCString& GetEditedDeviceName() const { return mEditedDeviceName; }
    std::uint64_t GetEditedAddress() const { return mEditedAddress; }
    std::uint8_t GetEditedGroupNum() const { return mEditedGroupNum; }
    std::uint8_t GetEditedData1() const { return mEditedData1; }
    std::uint8_t GetEditedData2() const { return mEditedData2; }
    std::uint8_t GetEditedData3() const { return mEditedData3; }
    void SetEditedValues(const CCString& deviceName, std::uint64_t address, std::uint8_t groupNum,
        std::uint8_t data1, std::uint8_t data2, std::uint8_t data3);

private:
    std::int32_t mStatus = 0;
    bool mPersistent = false;
    std::uint64_t mMemoryLoc = 0;
    bool mIsThreaded = false;
    std::int32_t mType2 = kInstnLinkType_None;
    CCString mDeviceName;
    std::uint64_t mAddress = 0;
    std::uint8_t mGroupNum = 0;
    std::uint8_t mRawFlags = 0;
    std::uint8_t mData1 = 0;
    std::uint8_t mData2 = 0;
    std::uint8_t mData3 = 0;
    CCString mEditedDeviceName;
    std::uint64_t mEditedAddress = 0;
    std::uint8_t mEditedGroupNum = 0;
    std::uint8_t mEditedData1 = 0;
    std::uint8_t mEditedData2 = 0;
    std::uint8_t mEditedData3 = 0;
};

// "Name1" to "Name255": the key of a controller group's name. Another group:
// "LowLevelBadParameterError" "group number out-of-range".
CCString InsteonGroupNameKey(int group);

// The text of a ramp rate, such as "0.1 secs" or "4.0 minutes"; the alternate
// table when the responder's INSTEON flags have bit 0x20000. An index outside
// 0 to 31 (the editor passes 31 minus the ramp-rate byte) is "out-of-bounds".
CCString InsteonRampRateStr(int index, std::uint64_t insteonFlags, bool abbreviated);
