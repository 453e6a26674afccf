/*
 * Holds the behaviour shared by devices of the X10, INSTEON and plugin protocols: copying,
 * conversion to and from an XML dictionary, and the texts for address and firmware version. The
 * protocol value decides which address, type and plugin fields are meaningful, so most methods
 * branch on it. _SED fills the members from a dictionary and WriteElemDict turns them back into
 * one, both using the key constants below. The protocol kind is worked out on demand by
 * GetProtocolKind and cached, so code that changes the protocol or the plugin ID has to reset that
 * cache.
 */
#include "model/elements/DeviceBase.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/X10Codes.h"

#include <algorithm>

namespace {

const CCString kTag("Device");
// Doubles as the initial type name and as the text shown for an address or firmware version that
// is not known.
const CCString kUndefined("undefined");

const CCString kKeyClass("Class");
const CCString kKeyProtocol("Protocol");
// Read by _SED as a substitute when "Protocol" is absent; WriteElemDict in this class writes
// "Protocol" instead.
const CCString kKeyCategory("Category");
const CCString kKeyGroupID("GroupID");
const CCString kKeyPluginID("PluginID");
const CCString kKeyPluginUiName("PluginUiName");
const CCString kKeyTypeIdPlugin("TypeIdPlugin");
const CCString kKeyPlaceholder("Placeholder");
const CCString kKeyConfigured("Configured");
const CCString kKeyEnableRX("EnableRX");
const CCString kKeyEnableTX("EnableTX");
const CCString kKeyErrorState("ErrorState");
const CCString kKeyAddress("Address");
const CCString kKeyTargetIndex("TargetIndex");
const CCString kKeyVersionByte("VersionByte");
const CCString kKeyTypeIdInsteon("TypeIdInsteon");
const CCString kKeyTypeName("TypeName");
const CCString kKeyTypeNameSub("TypeNameSub");
const CCString kKeyTypeFlags2("TypeFlags2");
const CCString kKeyTypeFlagsX10("TypeFlagsX10");
const CCString kKeyTypeFlagsInsteon("TypeFlagsInsteon");
const CCString kKeyTypeLinksDbFormat("TypeLinksDbFormat");
const CCString kKeyTypeNumControlGroups("TypeNumControlGroups");
const CCString kKeyTypeNumRespondGroups("TypeNumRespondGroups");
const CCString kKeyLastChanged("LastChanged");
const CCString kKeyLastStateChanged("LastStateChanged");
const CCString kKeyLastPropChanged("LastPropChanged");
const CCString kKeyProperties("Properties");
const CCString kKeyStates("States");
const CCString kKeyStatesStructChanged("StatesStructChanged");
const CCString kKeyDisplayStateId("DisplayStateId");
const CCString kKeyStateImageTypeRaw("StateImageTypeRaw");
const CCString kKeyStateImageTypeResolved("StateImageTypeResolved");
const CCString kKeyStateImageCustomPath("StateImageCustomPath");
const CCString kKeyInterfaceIsRunning("InterfaceIsRunning");
const CCString kKeyInterfaceStatus("InterfaceStatus");
const CCString kKeyObjVers("ObjVers");

const CCString kSampleDeviceMarker("- sample device -");
const CCString kMetaAddress("address");
// This key and the next differ only in the case of one letter. GetAddressStr tries both, in this
// order.
const CCString kMetaSerialPort("serialPort");
const CCString kMetaSerialport("serialport");
const CCString kMetaUiAddressSuffix("_uiAddress");
const CCString kMetaVersion("version");

// Keeps the low 24 bits, the three bytes of an INSTEON address.
constexpr std::uint64_t kInsteonAddressMask = 0xFFFFFF;

} // namespace

// Both containers get their names here because WriteElemDict adds them to the dictionary without
// passing a key. Whatever later replaces their content must put the name back, as SetProperties
// and _SED do.
CDeviceBase::CDeviceBase(
    std::int32_t classCode, std::int32_t protocol, const CCString& name, const CCString& description)
    : CListElem(kTag, true, name, description, true, true)
    , mClass(classCode)
    , mProtocol(protocol)
    , mTypeName(kUndefined)
    , mProperties(kKeyProperties)
    , mStates(kKeyStates)
{
}

// Memberwise, so a newly added field is copied without a change here. Clone relies on this
// constructor.
CDeviceBase::CDeviceBase(const CDeviceBase& other) = default;

CDeviceBase::~CDeviceBase() = default;

// ---- CListElem ------------------------------------------------------------------------

std::unique_ptr<CListElem> CDeviceBase::Clone() const
{
    return std::make_unique<CDeviceBase>(*this);
}

void CDeviceBase::copyFrom(const CListElem* source)
{
    // The check has to come before the cast: static_cast does not test the type, and a source of
    // another class would be read as if it were a device.
    _CheckCopyFromSource(source);
    _CopyDeviceFields(static_cast<const CDeviceBase&>(*source));
}

void CDeviceBase::_CopyDeviceFields(const CDeviceBase& other)
{
    // The qualified call assigns the part up to CDeviceBase and leaves fields of a derived class
    // alone; copying those is up to the derived class. Copying an object onto itself does nothing.
    if (&other != this)
        CDeviceBase::operator=(other);
}

void CDeviceBase::ClearID()
{
    // Besides the base class's ID, both hardware addresses are reset whatever the protocol, so the
    // element no longer claims the address of the device it was made from. A description holding
    // the sample marker is dropped whole, not just the marker.
    CListElem::ClearID();
    mX10Address = kX10AddressNotSet;
    mInsteonAddress = kInsteonAddressNotSet;
    if (GetDescription().Contains(kSampleDeviceMarker, false))
        SetDescription(CCString());
}

void CDeviceBase::Unshare()
{
    // CListElem does not know the two containers declared at this level, so they are detached
    // here. A further container member would need the same step.
    CListElem::Unshare();
    mProperties._DetachChildren(false);
    mStates._DetachChildren(false);
}

bool CDeviceBase::GetDisplayInRemoteUI() const
{
    // A device without states is hidden even if the base class's setting would show it.
    return HasStates() && CListElem::GetDisplayInRemoteUI();
}

CXmlDict CDeviceBase::WriteElemDict(int form) const
{
    // The cast picks the overload taking TDeviceDictForm, which does the work. Passing the plain
    // int would call this method again without end.
    return WriteElemDict(static_cast<TDeviceDictForm>(form));
}

void CDeviceBase::SED(const CXmlDict& dict)
{
    _SED(dict);
}

// ---- XML ----------------------------------------------------------------------------------

CXmlDict CDeviceBase::WriteElemDict(TDeviceDictForm form) const
{
    // The base class supplies the common element keys first; the device keys are then added to the
    // same dictionary.
    CXmlDict dict = CListElem::WriteElemDict(static_cast<int>(form));

    dict[kKeyClass].SetShort(static_cast<std::int16_t>(mClass));
    dict[kKeyProtocol].SetShort(static_cast<std::int16_t>(mProtocol));

    // Here and below, several values are written only when they differ from the usual one, for
    // example "Configured" only when false. _SED leaves a member as it was when such a key is
    // missing, so an absent key means the usual value only when loading into a freshly built
    // object.
    if (mGroupID != 0)
        dict[kKeyGroupID].SetULong(mGroupID);
    if (mPlaceholder)
        dict[kKeyPlaceholder].SetBool(true);
    if (!mConfigured)
        dict[kKeyConfigured].SetBool(false);
    if (!mEnableRX)
        dict[kKeyEnableRX].SetBool(false);
    if (!mEnableTX)
        dict[kKeyEnableTX].SetBool(false);

    // The error text goes out in the server form alone; other forms omit it even when it is set.
    if (form == kDeviceDictForm_Server && !mErrorState.IsEmpty())
        dict[kKeyErrorState].SetString(mErrorState);

    // INSTEON and X10 share the key "Address" but store different widths and meanings under it, so
    // a reader must know the protocol before it can interpret the value.
    switch (mProtocol) {
    case kDeviceProtocol_Plugin:
        dict[kKeyPluginID].SetString(mPluginID);
        dict[kKeyPluginUiName].SetString(mPluginUiName);
        dict[kKeyTypeIdPlugin].SetString(mTypeIdPlugin);
        break;
    case kDeviceProtocol_Insteon:
        dict[kKeyAddress].SetULong(mInsteonAddress);
        break;
    case kDeviceProtocol_X10:
        dict[kKeyAddress].SetUShort(mX10Address);
        break;
    default:
        break;
    }

    if (mTargetIndex != 0)
        dict[kKeyTargetIndex].SetUShort(mTargetIndex);
    if (mVersionByte != 0)
        dict[kKeyVersionByte].SetUShort(mVersionByte);
    if (mProtocol == kDeviceProtocol_Insteon)
        dict[kKeyTypeIdInsteon].SetULong(mTypeIdInsteon);

    dict[kKeyTypeName].SetString(mTypeName);
    if (!mTypeNameSub.IsEmpty())
        dict[kKeyTypeNameSub].SetString(mTypeNameSub);
    dict[kKeyTypeFlags2].SetULong(mTypeFlags2);

    if (mProtocol == kDeviceProtocol_Insteon) {
        dict[kKeyTypeFlagsInsteon].SetULong(mInsteonTypeInfo.flags);
        // Zero counts and a zero format are left out. On reading, a missing key keeps what
        // UpdateClassTypeFlags left in the field.
        if (mInsteonTypeInfo.linksDbFormat != 0)
            dict[kKeyTypeLinksDbFormat].SetUShort(static_cast<std::uint16_t>(mInsteonTypeInfo.linksDbFormat));
        if (mInsteonTypeInfo.numControlGroups != 0)
            dict[kKeyTypeNumControlGroups].SetUShort(mInsteonTypeInfo.numControlGroups);
        if (mInsteonTypeInfo.numRespondGroups != 0)
            dict[kKeyTypeNumRespondGroups].SetUShort(mInsteonTypeInfo.numRespondGroups);
    } else if (mProtocol == kDeviceProtocol_X10) {
        dict[kKeyTypeFlagsX10].SetULong(mTypeFlagsX10);
    }

    dict[kKeyLastChanged].SetULong(mLastChanged);
    dict[kKeyLastStateChanged].SetULong(mLastStateChanged);
    dict[kKeyLastPropChanged].SetULong(mLastPropChanged);

    if (!mProperties.IsEmpty())
        dict.Add(mProperties);
    if (!mStates.IsEmpty())
        dict.Add(mStates);

    if (mStatesStructChanged)
        dict[kKeyStatesStructChanged].SetBool(true);
    if (!mDisplayStateId.IsEmpty())
        dict[kKeyDisplayStateId].SetString(mDisplayStateId);

    // Automatic is implied by leaving the key out. The custom path is written only together with
    // the custom type, and _SED reads it under the same condition.
    if (mStateImageTypeRaw != kStateImage_Automatic) {
        dict[kKeyStateImageTypeRaw].SetULong(mStateImageTypeRaw);
        if (mStateImageTypeRaw == kStateImage_Custom)
            dict[kKeyStateImageCustomPath].SetString(mStateImageCustomPath);
    }
    dict[kKeyStateImageTypeResolved].SetULong(GetStateImageType());

    dict[kKeyObjVers].SetLong(kDeviceObjVers);
    return dict;
}

void CDeviceBase::_SED(const CXmlDict& dict)
{
    // Tested before any member is touched, so a dictionary of another class is refused with the
    // object unchanged.
    if (CDeviceWrapper::ClassFromXml(dict) != mClass)
        ThrowError(kLowLevelBadParameterError, "class value mismatch when loading instance from XML");
    CListElem::SED(dict);

    // "Protocol" wins over "Category", and with neither the device is taken as X10. This must be
    // settled before the switch below, which uses it to choose the fields to read.
    if (const CXmlContainer* value = dict.Find(kKeyProtocol))
        mProtocol = static_cast<std::int32_t>(value->GetLong());
    else if (const CXmlContainer* value = dict.Find(kKeyCategory))
        mProtocol = static_cast<std::int32_t>(value->GetLong());
    else
        mProtocol = kDeviceProtocol_X10;

    if (const CXmlContainer* value = dict.Find(kKeyGroupID))
        mGroupID = value->GetULong();

    // Without "Address" the address stays "not set": 0 would be a real
    // address, which a later replace would write back to the server.
    switch (mProtocol) {
    case kDeviceProtocol_Plugin:
        mPluginID = dict.GetValue(kKeyPluginID);
        mPluginUiName = dict.GetValue(kKeyPluginUiName);
        mTypeIdPlugin = dict.GetValue(kKeyTypeIdPlugin);
        break;
    case kDeviceProtocol_Insteon:
        mInsteonAddress = dict.HasKey(kKeyAddress) ? dict.Get(kKeyAddress).GetULong() : kInsteonAddressNotSet;
        break;
    case kDeviceProtocol_X10:
        // Only the low 16 bits are kept, so 0x10005 would read as 5. This differs from the limited
        // fields further down, which stop at their maximum.
        mX10Address = dict.HasKey(kKeyAddress)
            ? static_cast<std::uint16_t>(dict.Get(kKeyAddress).GetULong() & 0xFFFF)
            : kX10AddressNotSet;
        break;
    default:
        break;
    }

    mTargetIndex = dict.GetUShort(kKeyTargetIndex, 0);
    // The protocol and plugin ID may just have changed, so the cached kind is discarded and
    // GetProtocolKind works it out again on its next call.
    mProtocolKind = kDeviceProtocolKind_Unknown;

    if (const CXmlContainer* value = dict.Find(kKeyPlaceholder))
        mPlaceholder = value->GetBool();
    if (const CXmlContainer* value = dict.Find(kKeyConfigured))
        mConfigured = value->GetBool();
    if (const CXmlContainer* value = dict.Find(kKeyEnableRX))
        mEnableRX = value->GetBool();
    if (const CXmlContainer* value = dict.Find(kKeyEnableTX))
        mEnableTX = value->GetBool();
    if (const CXmlContainer* value = dict.Find(kKeyErrorState))
        mErrorState = value->GetValue();
    // Limited rather than cut to a byte: 300 becomes 255, where a plain cast would give 44.
    if (dict.HasKey(kKeyVersionByte))
        mVersionByte
            = static_cast<std::uint8_t>(std::min<std::uint64_t>(dict.Get(kKeyVersionByte).GetULong(), 0xFF));
    if (const CXmlContainer* value = dict.Find(kKeyTypeIdInsteon))
        mTypeIdInsteon = value->GetULong();

    // Assigned without testing for the key, unlike the sub type name below, which keeps its
    // previous value when its key is absent.
    mTypeName = dict.GetValue(kKeyTypeName);
    if (const CXmlContainer* value = dict.Find(kKeyTypeNameSub))
        mTypeNameSub = value->GetValue();

    // "TypeFlags2" gates the whole group: without it the X10 and INSTEON type keys are ignored
    // even if present. UpdateClassTypeFlags runs before those keys are read, so explicit values
    // from the dictionary are the ones that remain; moving it after them could overwrite them.
    if (dict.HasKey(kKeyTypeFlags2)) {
        mTypeFlags2 = dict.Get(kKeyTypeFlags2).GetULong();
        UpdateClassTypeFlags();
        if (const CXmlContainer* value = dict.Find(kKeyTypeFlagsX10))
            mTypeFlagsX10 = value->GetULong();
        if (const CXmlContainer* value = dict.Find(kKeyTypeFlagsInsteon))
            mInsteonTypeInfo.flags = value->GetULong();
        if (dict.HasKey(kKeyTypeLinksDbFormat))
            mInsteonTypeInfo.linksDbFormat = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(dict.Get(kKeyTypeLinksDbFormat).GetULong(), 0xFFFFFFFF));
        if (const CXmlContainer* value = dict.Find(kKeyTypeNumControlGroups))
            mInsteonTypeInfo.numControlGroups = value->GetUShort();
        if (const CXmlContainer* value = dict.Find(kKeyTypeNumRespondGroups))
            mInsteonTypeInfo.numRespondGroups = value->GetUShort();
    }

    if (const CXmlContainer* value = dict.Find(kKeyLastChanged))
        mLastChanged = value->GetULong();
    if (const CXmlContainer* value = dict.Find(kKeyLastStateChanged))
        mLastStateChanged = value->GetULong();
    if (const CXmlContainer* value = dict.Find(kKeyLastPropChanged))
        mLastPropChanged = value->GetULong();

    const CXmlContainer& props = dict.Get(kKeyProperties);
    // An entry that is not a dictionary leaves the present properties in place. One that is a
    // dictionary replaces them entirely, without merging.
    if (props.IsDict())
        SetProperties(props.GetDict());
    const CXmlContainer& states = dict.Get(kKeyStates);
    if (states.IsDict()) {
        mStates = states.GetDict();
        // The assignment may bring another name along, and WriteElemDict depends on this one.
        mStates.SetName(kKeyStates);
    }
    if (const CXmlContainer* value = dict.Find(kKeyStatesStructChanged))
        mStatesStructChanged = value->GetBool();

    mDisplayStateId = dict.GetValue(kKeyDisplayStateId);

    if (dict.HasKey(kKeyStateImageTypeRaw)) {
        mStateImageTypeRaw = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(dict.Get(kKeyStateImageTypeRaw).GetULong(), 0xFFFFFFFF));
        if (mStateImageTypeRaw == kStateImage_Custom && dict.HasKey(kKeyStateImageCustomPath))
            mStateImageCustomPath = dict.GetValue(kKeyStateImageCustomPath);
    }
    if (dict.HasKey(kKeyStateImageTypeResolved))
        mStateImageTypeResolved = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(dict.Get(kKeyStateImageTypeResolved).GetULong(), 0xFFFFFFFF));

    // Interface status is taken in here, but WriteElemDict at this level does not send it back
    // out.
    if (const CXmlContainer* value = dict.Find(kKeyInterfaceIsRunning))
        mInterfaceIsRunning = value->GetBool();
    if (const CXmlContainer* value = dict.Find(kKeyInterfaceStatus))
        mInterfaceStatus = value->GetValue();
}

// ---- fields with a rule ---------------------------------------------------------------------

std::int32_t CDeviceBase::GetProtocolKind() const
{
    // Unknown doubles as "not worked out yet". Although the method is const, it can write the
    // cache on the first call.
    if (mProtocolKind != kDeviceProtocolKind_Unknown)
        return mProtocolKind;
    switch (mProtocol) {
    case kDeviceProtocol_X10:
    case kDeviceProtocol_Insteon:
        // The protocol number is used directly as the kind, so the X10 and INSTEON constants of
        // both enumerations must keep equal values.
        mProtocolKind = mProtocol;
        break;
    case kDeviceProtocol_Plugin:
        // Z-Wave, ZigBee and UPB devices arrive through plugins, so only the plugin ID tells them
        // apart; other IDs count as a general plugin.
        if (mPluginID == kPluginId_ZWave)
            mProtocolKind = kDeviceProtocolKind_ZWave;
        else if (mPluginID == kPluginId_ZigBee)
            mProtocolKind = kDeviceProtocolKind_ZigBee;
        else if (mPluginID == kPluginId_Upb)
            mProtocolKind = kDeviceProtocolKind_Upb;
        else
            mProtocolKind = kDeviceProtocolKind_Plugin;
        break;
    default:
        // Returned without caching, so an unrecognised protocol is looked at again on the next
        // call.
        return kDeviceProtocolKind_Unknown;
    }
    return mProtocolKind;
}

void CDeviceBase::SetPluginID(const CCString& id)
{
    // Choosing the same plugin again must not wipe the names or mark the states as restructured.
    if (id == mPluginID)
        return;
    mPluginID = id;
    // The kind depends on the plugin ID, and the plugin and type names described the former
    // plugin, so all of them are discarded.
    mProtocolKind = kDeviceProtocolKind_Unknown;
    mPluginUiName = CCString();
    mTypeName = CCString();
    mTypeNameSub = CCString();
    mStatesStructChanged = true;
}

void CDeviceBase::SetTypeIdPlugin(const CCString& id)
{
    if (id == mTypeIdPlugin)
        return;
    mTypeIdPlugin = id;
    mTypeName = CCString();
    mTypeNameSub = CCString();
    // Another device type can define other states, so the change is flagged; WriteElemDict passes
    // the flag on as "StatesStructChanged".
    mStatesStructChanged = true;
}

void CDeviceBase::SetPlaceholder()
{
    // A placeholder counts as not configured. SetConfigured(true) ends the placeholder state,
    // while SetConfigured(false) leaves it as it is.
    mPlaceholder = true;
    mConfigured = false;
}

void CDeviceBase::SetConfigured(bool configured)
{
    mConfigured = configured;
    if (configured)
        mPlaceholder = false;
}

std::uint8_t CDeviceBase::GetX10HouseCode() const
{
    return X10GetHouseCode(mX10Address);
}

std::uint8_t CDeviceBase::GetX10UnitCode() const
{
    return X10GetUnitCode(mX10Address);
}

bool CDeviceBase::MatchesInsteonAddress(std::uint64_t address) const
{
    // Zero and "not set" match nothing, not even an equal argument. Otherwise a search for 0 would
    // find INSTEON devices that have no address yet.
    return mProtocol == kDeviceProtocol_Insteon && mInsteonAddress != 0
        && mInsteonAddress != kInsteonAddressNotSet && mInsteonAddress == address;
}

std::uint16_t CDeviceBase::GetNumControlGroups() const
{
    return mProtocol == kDeviceProtocol_Insteon ? mInsteonTypeInfo.numControlGroups : 0;
}

void CDeviceBase::SetTypeFlags2(std::uint64_t flags, bool reapply)
{
    mTypeFlags2 = flags;
    // With reapply false only the raw flags change, and the information derived from them stays as
    // it was until UpdateClassTypeFlags runs.
    if (reapply)
        UpdateClassTypeFlags();
}

void CDeviceBase::SetProperties(const CXmlDict& props)
{
    // Replaces the whole set; properties missing from the argument are gone afterwards.
    mProperties = props;
    mProperties.SetName(kKeyProperties);
}

std::uint16_t CDeviceBase::GetDelayedOffChangeType() const
{
    return mProperties.GetUShort(kDevProp_DelayedOffChangeType, 0);
}

void CDeviceBase::SetDelayedOffChangeType(std::uint16_t type)
{
    mProperties[kDevProp_DelayedOffChangeType].SetUShort(type);
}

std::uint32_t CDeviceBase::GetDelayedOffChangeInterval() const
{
    // The stored value can be wider than 32 bits. Limiting turns 0x100000005 into 0xFFFFFFFF,
    // whereas a bare cast would give 5.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(mProperties.GetULong(kDevProp_DelayedOffChangeInterval, 0), 0xFFFFFFFF));
}

void CDeviceBase::SetDelayedOffChangeInterval(std::uint32_t interval)
{
    mProperties[kDevProp_DelayedOffChangeInterval].SetULong(interval);
}

CTimeMgr::DateTimeRec CDeviceBase::GetLastChangedDate() const
{
    return CAppCore::GetTimeMgr()->SecondsToDateTime(static_cast<std::int64_t>(mLastChanged));
}

CCString CDeviceBase::GetAddressStr() const
{
    switch (mProtocol) {
    case kDeviceProtocol_X10:
        if (mX10Address == kX10AddressNotSet)
            return kUndefined;
        return X10AddressToStr(mX10Address);
    case kDeviceProtocol_Insteon:
        if (mInsteonAddress == kInsteonAddressNotSet)
            return kUndefined;
        // Bits above the 24-bit address are ignored: 0x11A2B3C4 is shown as the address 0xA2B3C4.
        // The "not set" test above compares the unmasked value.
        return CCString::FromInsteonAddress(mInsteonAddress & kInsteonAddressMask);
    case kDeviceProtocol_Plugin: {
        if (mPluginID.IsEmpty())
            return CCString();
        const CXmlDict& meta = GetMetaProps(mPluginID);
        // The first key present wins, even if its value is empty, because presence is tested and
        // not content.
        for (const CCString* key : { &kMetaAddress, &kMetaSerialPort, &kMetaSerialport }) {
            if (meta.HasKey(*key))
                return meta.GetValue(*key);
        }
        // Last resort: the first string entry, in the dictionary's own order, whose key ends in
        // "_uiAddress". Entries of other types are passed over.
        for (const auto& entry : meta) {
            if (entry.first.Get().EndsWith(kMetaUiAddressSuffix) && entry.second.GetType() == kXmlString)
                return entry.second.GetValue();
        }
        return CCString();
    }
    default:
        return CCString();
    }
}

CCString CDeviceBase::GetFirmwareVersionStr() const
{
    // Plugin devices take the version from their plugin's metadata and give an empty text when
    // there is none. INSTEON devices use the version byte, where 0 means not known.
    if (mProtocol == kDeviceProtocol_Plugin && !mPluginID.IsEmpty()) {
        const CXmlDict& meta = GetMetaProps(mPluginID);
        return meta.HasKey(kMetaVersion) ? meta.GetValue(kMetaVersion) : CCString();
    }
    if (mProtocol == kDeviceProtocol_Insteon) {
        if (mVersionByte == 0)
            return kUndefined;
        CCString text = CCString::HexByte(mVersionByte);
        // i2CS is tested before i2, so a device with both flags is reported as i2CS. Neither flag
        // means i1.
        if (mInsteonTypeInfo.flags & kTypeFlagsInsteon_I2CS)
            text.Append(" (i2CS engine)");
        else if (mInsteonTypeInfo.flags & kTypeFlagsInsteon_I2)
            text.Append(" (i2 engine)");
        else
            text.Append(" (i1 engine)");
        return text;
    }
    return CCString();
}

CCString CDeviceBase::_ClassMismatchText(std::int32_t requestedClass) const
{
    // Quote changes the text in place, so it is applied to a local copy and the device keeps its
    // plain name.
    CCString name = GetName();
    name.Quote();
    return CCString("device ") + name + CCString(" class type ") + CDeviceWrapper::ClassName(mClass)
        + CCString(" is not compatible with request for type ") + CDeviceWrapper::ClassName(requestedClass);
}
