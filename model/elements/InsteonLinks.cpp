/*
 * Makes INSTEON link records, writes them as dictionaries and turns ramp-rate indices into text. A
 * record is filled by its constructor or by InitAsNewLink, which picks flag and data bytes from
 * the database format. GetLinkDict writes the plain values, and GetLinkUIDict starts from that
 * dictionary and adds display fields found by walking a device list. Edited values are kept beside
 * the plain ones and reach the display fields only while the status is edited, so whoever calls
 * SetEditedValues must set the status too.
 */
#include "model/elements/InsteonLinks.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "model/elements/DeviceListSource.h"

namespace {

const CCString kKeyType2("Type2");
const CCString kKeyStatus("Status");
const CCString kKeyMemoryLoc("MemoryLoc");
const CCString kKeyIsThreaded("IsThreaded");
const CCString kKeyPersistent("Persistent");
const CCString kKeyDeviceName("DeviceName");
const CCString kKeyAddress("Address");
const CCString kKeyGroupNum("GroupNum");
const CCString kKeyRawFlags("RawFlags");
const CCString kKeyData1("Data1");
const CCString kKeyData2("Data2");
const CCString kKeyData3("Data3");
const CCString kKeyObjVers("ObjVers");
const CCString kLinkName("Link");

// The format whose new records are marked threaded; InitAsNewLink also gives them the flag bytes 2
// and 3 instead of 0xE2 and 0xA2.
constexpr std::uint32_t kThreadedLinksDbFormat = 1;
// Full brightness, ramp byte 31 (index 0, the shortest ramp) and button 1. These start a new
// responder link and are also what GetLinkUIDict shows when it has no responder record to read.
constexpr std::uint8_t kNewLinkData[3] = { 255, 31, 1 };

// Both 0 and the not-set marker mean that there is no address; such a value is neither sent nor
// shown.
bool IsValidAddress(std::uint64_t address)
{
    return address != 0 && address != kInsteonAddressNotSet;
}

// The six type keys of one side of a link, from the device or as zeros.
void AddLinkSideKeys(CXmlDict& dict, const char* side, const CDeviceBase* device, bool controller)
{
    // The side becomes the start of each key, so "Controller" gives "ControllerDevClass". The row
    // decoration reads these exact names.
    const CCString prefix(side);
    const CInsteonTypeInfo info = device ? device->GetInsteonTypeInfo() : CInsteonTypeInfo();
    dict[prefix + CCString("DevClass")].SetLong(device ? device->GetClass() : 0);
    dict[prefix + CCString("DevFlagsUI")].SetULong(device ? device->GetTypeFlags2() : 0);
    dict[prefix + CCString("InstnTypeIdUI")].SetULong(device ? device->GetTypeIdInsteon() : 0);
    dict[prefix + CCString("InstnFlagsUI")].SetULong(info.flags);
    dict[prefix + CCString("InstnLinksDbFormat")].SetULong(info.linksDbFormat);
    // Each side gets only the group count of its role: how many groups a controller can send, or
    // how many a responder can answer.
    if (controller)
        dict[prefix + CCString("NumControlGroups")].SetUShort(info.numControlGroups);
    else
        dict[prefix + CCString("NumRespondGroups")].SetUShort(info.numRespondGroups);
}

// One ramp-rate table entry: tenths of the unit, and whether the unit is minutes.
struct CRampRate
{
    int tenths;
    bool minutes;
};

constexpr CRampRate kStandardRampRates[32]
    = { { 1, false }, { 2, false }, { 3, false }, { 5, false }, { 20, false }, { 45, false }, { 65, false },
          { 85, false }, { 190, false }, { 215, false }, { 235, false }, { 260, false }, { 280, false },
          { 300, false }, { 320, false }, { 340, false }, { 385, false }, { 430, false }, { 470, false },
          { 10, true }, { 15, true }, { 20, true }, { 25, true }, { 30, true }, { 35, true }, { 40, true },
          { 45, true }, { 50, true }, { 60, true }, { 70, true }, { 80, true }, { 90, true } };

// Each entry is about four times the standard one at the same index: entry 0 is 0.4 seconds
// instead of 0.1, entry 31 is 36.0 minutes instead of 9.0.
constexpr CRampRate kAlternateRampRates[32] = { { 4, false }, { 8, false }, { 12, false }, { 20, false },
    { 80, false }, { 180, false }, { 260, false }, { 340, false }, { 13, true }, { 14, true }, { 16, true },
    { 17, true }, { 19, true }, { 20, true }, { 21, true }, { 23, true }, { 26, true }, { 29, true },
    { 31, true }, { 40, true }, { 60, true }, { 80, true }, { 100, true }, { 120, true }, { 140, true },
    { 160, true }, { 180, true }, { 200, true }, { 240, true }, { 280, true }, { 320, true }, { 360, true } };

} // namespace

CInstnLinkRecord::CInstnLinkRecord()
    : CMRuntimeUniqueID(1)
{
}

// The edited values stay 0 or empty here, so a record built with the edited status shows blanks
// until SetEditedValues is called.
CInstnLinkRecord::CInstnLinkRecord(std::int32_t status, bool persistent, std::uint64_t memoryLoc,
    bool isThreaded, std::int32_t type2, const CCString& deviceName, std::uint64_t address,
    std::uint8_t groupNum, std::uint8_t rawFlags, std::uint8_t data1, std::uint8_t data2, std::uint8_t data3)
    : CMRuntimeUniqueID(1)
    , mStatus(status)
    , mPersistent(persistent)
    , mMemoryLoc(memoryLoc)
    , mIsThreaded(isThreaded)
    , mType2(type2)
    , mDeviceName(deviceName)
    , mAddress(address)
    , mGroupNum(groupNum)
    , mRawFlags(rawFlags)
    , mData1(data1)
    , mData2(data2)
    , mData3(data3)
{
}

// Replaces all six values at once, so the caller must pass the unchanged ones as well. The status
// is left alone, and GetLinkDict goes on writing the plain values.
void CInstnLinkRecord::SetEditedValues(const CCString& deviceName, std::uint64_t address,
    std::uint8_t groupNum, std::uint8_t data1, std::uint8_t data2, std::uint8_t data3)
{
    mEditedDeviceName = deviceName;
    mEditedAddress = address;
    mEditedGroupNum = groupNum;
    mEditedData1 = data1;
    mEditedData2 = data2;
    mEditedData3 = data3;
}

// Sets every plain field, so a used record can be initialised again; the edited values are left as
// they were, which does no harm while the status is new.
void CInstnLinkRecord::InitAsNewLink(const CInsteonTypeInfo& typeInfo, bool persistent,
    const CCString& deviceName, std::uint64_t address, std::uint8_t groupNum, std::int32_t linkType,
    std::uint64_t memoryLoc)
{
    const std::uint32_t format = typeInfo.linksDbFormat;
    // Any type other than controller, even none, takes the responder's flags and data below.
    const bool controller = IsControllerLinkType(linkType);

    mStatus = kInstnLinkStatus_New;
    mPersistent = persistent;
    mDeviceName = deviceName;
    mAddress = address;
    mGroupNum = groupNum;
    mType2 = linkType;
    mMemoryLoc = memoryLoc;
    mIsThreaded = format == kThreadedLinksDbFormat;

    // The record control byte: in use, controller or responder.
    if (format == kThreadedLinksDbFormat)
        mRawFlags = controller ? 2 : 3;
    else
        mRawFlags = controller ? 0xE2 : 0xA2;

    mData1 = kNewLinkData[0];
    mData2 = kNewLinkData[1];
    mData3 = kNewLinkData[2];
    if (!controller)
        return;
    // A controller's data bytes depend on the format. For group 5, format 3 gives 5, 0, 0 and
    // format 4 gives 3, 31, 5, while formats 1, 2, 5 and 6 ignore the group. An unlisted format
    // keeps the responder defaults set above.
    switch (format) {
    case 1:
    case 2:
    case 6:
        mData1 = 3, mData2 = 31, mData3 = 0;
        break;
    case 3:
        mData1 = groupNum, mData2 = 0, mData3 = 0;
        break;
    case 4:
        mData1 = 3, mData2 = 31, mData3 = groupNum;
        break;
    case 5:
        mData1 = 0, mData2 = 82, mData3 = 62;
        break;
    default:
        break;
    }
}

CXmlDict CInstnLinkRecord::GetLinkDict() const
{
    CXmlDict dict(kLinkName);
    dict[kKeyType2].SetShort(static_cast<std::int16_t>(mType2));
    dict[kKeyStatus].SetShort(static_cast<std::int16_t>(mStatus));
    dict[kKeyMemoryLoc].SetULong(mMemoryLoc);
    // Written only when true, so a reader must take a missing key as not threaded.
    if (mIsThreaded)
        dict[kKeyIsThreaded].SetBool(true);
    // An unused record carries no partner, group, flags or data; only its type, status, place and
    // version are written.
    if (mType2 != kInstnLinkType_None) {
        dict[kKeyPersistent].SetBool(mPersistent);
        // The address wins over the name. The name is sent only when there is no usable address,
        // and with neither, both keys are left out.
        if (IsValidAddress(mAddress))
            dict[kKeyAddress].SetULong(mAddress);
        else if (!mDeviceName.IsEmpty())
            dict[kKeyDeviceName].SetString(mDeviceName);
        dict[kKeyGroupNum].SetUShort(mGroupNum);
        dict[kKeyRawFlags].SetUShort(mRawFlags);
        dict[kKeyData1].SetUShort(mData1);
        dict[kKeyData2].SetUShort(mData2);
        dict[kKeyData3].SetUShort(mData3);
    }
    dict[kKeyObjVers].SetLong(kInstnLinkRecordObjVers);
    return dict;
}

CXmlDict CInstnLinkRecord::GetLinkUIDict(const CCString& targetName, const CInstnLinkRecord* other) const
{
    CDatabaseClientBase* client = CAppCore::GetDatabaseClient();
    // The device list is read through a source made for this call.
    struct CClientSource : IDeviceListSource
    {
        // Borrowed, not owned: the source is a temporary that lives until the call below has
        // returned.
        const CDatabaseClientBase& client;
        explicit CClientSource(const CDatabaseClientBase& c)
            : client(c)
        {
        }
        void VisitDevices(const TVisitor& visit) const override { VisitDatabaseDevices(client, visit); }
    };
    return GetLinkUIDict(targetName, other, CClientSource(*client));
}

// The plain keys keep the original values even for an edited link; only the keys ending in "UI"
// show the edited ones.
CXmlDict CInstnLinkRecord::GetLinkUIDict(
    const CCString& targetName, const CInstnLinkRecord* other, const IDeviceListSource& devices) const
{
    CXmlDict dict = GetLinkDict();
    const bool edited = mStatus == kInstnLinkStatus_Edited;
    CCString name = edited ? mEditedDeviceName : mDeviceName;
    std::uint64_t address = edited ? mEditedAddress : mAddress;
    const std::uint8_t group = edited ? mEditedGroupNum : mGroupNum;

    // The devices are copied out: the source lends them for the walk only.
    std::unique_ptr<CDeviceBase> linked;
    std::unique_ptr<CDeviceBase> target;
    // Clone hands over an owning pointer of another type, so ownership is released and taken up
    // again as CDeviceBase.
    auto copyOf = [](const CDeviceBase& device) {
        return std::unique_ptr<CDeviceBase>(static_cast<CDeviceBase*>(device.Clone().release()));
    };
    // The linked device and the target device are looked for independently: a
    // link to a device that is not in the list still shows its target's type.
    devices.VisitDevices([&](const CDeviceBase& device) {
        if (device.GetProtocol() != kDeviceProtocol_Insteon)
            return true;
        // The first device that fits by address or by name wins, in list order. A fit by address
        // replaces a stale name with the current one; a fit by name supplies the address.
        if (!linked) {
            if (device.MatchesInsteonAddress(address)) {
                linked = copyOf(device);
                name = device.GetName();
            } else if (!name.IsEmpty() && device.GetName() == name) {
                linked = copyOf(device);
                address = device.GetInsteonAddress();
            }
        }
        if (!target && !targetName.IsEmpty() && device.GetName() == targetName)
            target = copyOf(device);
        // Returning false ends the walk once both are found. With an empty target name the target
        // is never found, so the whole list is walked.
        return !(linked && target);
    });

    // Reached only when neither the record nor the device list gave a name.
    if (name.IsEmpty()) {
        if (mStatus == kInstnLinkStatus_InterfaceInactive)
            name = CCString(kPowerLincInterfaceName) + CCString(" (inactive)");
        else if (mStatus == kInstnLinkStatus_InterfaceActive)
            name = CCString(kPowerLincInterfaceName) + CCString(" (Orvane)");
        else
            name = CCString("unknown device");
    }
    dict["DeviceNameUI"].SetString(name);
    // The text is made from the low 24 bits, the length of an INSTEON address, while the number
    // keeps all bits: 0x1AABBCC is shown as the text of 0xAABBCC.
    if (IsValidAddress(address)) {
        dict["AddressValUI"].SetULong(address);
        dict["AddressStrUI"].SetString(CCString::FromInsteonAddress(address & 0xFFFFFF));
    }
    dict["GroupNumUI"].SetUShort(group);

    // The data bytes live in the responder's record of the link.
    const CInstnLinkRecord* source = nullptr;
    if (IsResponderLinkType(mType2))
        source = this;
    else if (IsControllerLinkType(mType2))
        source = other;
    std::uint8_t data[3] = { kNewLinkData[0], kNewLinkData[1], kNewLinkData[2] };
    if (source) {
        // The source's own status decides, not this record's: an edited controller link can show
        // unedited data, and the other way round.
        const bool sourceEdited = source->mStatus == kInstnLinkStatus_Edited;
        data[0] = sourceEdited ? source->mEditedData1 : source->mData1;
        data[1] = sourceEdited ? source->mEditedData2 : source->mData2;
        data[2] = sourceEdited ? source->mEditedData3 : source->mData3;
    }
    // 0 tells the decoration that the three bytes are mere defaults and not read from a record.
    dict["DataValid"].SetLong(source ? 1 : 0);
    dict["Data1UI"].SetUShort(data[0]);
    dict["Data2UI"].SetUShort(data[1]);
    dict["Data3UI"].SetUShort(data[2]);
    dict["RuntimeID"].SetLong(0);
    dict["RuntimeID_bl"].SetLong(0);

    const CDeviceBase* controller = nullptr;
    const CDeviceBase* responder = nullptr;
    // The roles follow from the type: in a responder link the partner controls and the target
    // responds. An unused link leaves both null, which writes zeros for both sides.
    if (IsResponderLinkType(mType2)) {
        controller = linked.get();
        responder = target.get();
    } else if (IsControllerLinkType(mType2)) {
        controller = target.get();
        responder = linked.get();
    }
    AddLinkSideKeys(dict, "Controller", controller, true);
    AddLinkSideKeys(dict, "Responder", responder, false);
    return dict;
}

CCString InsteonGroupNameKey(int group)
{
    if (group < 1 || group > 255)
        ThrowError(kLowLevelBadParameterError, "group number out-of-range");
    return CCString("Name") + CCString(group);
}

CCString InsteonRampRateStr(int index, std::uint64_t insteonFlags, bool abbreviated)
{
    // A ramp-rate byte above 31 gives a negative index: out of bounds as well.
    if (index < 0 || index >= 32)
        return CCString("out-of-bounds");
    // Index 3 gives 0.5 seconds from the standard table and 2.0 seconds from the alternate one.
    const CRampRate& rate = (insteonFlags & kTypeFlagsInsteon_AltRampRates) ? kAlternateRampRates[index]
                                                                            : kStandardRampRates[index];
    const char* unit
        = rate.minutes ? (abbreviated ? " mins" : " minutes") : (abbreviated ? " secs" : " seconds");
    // Dividing by 10.0 keeps the fraction; whole-number division would turn 5 tenths into 0.
    return CCString(rate.tenths / 10.0, 1) + CCString(unit);
}
