/*
 * Relay class code built on the device base, which supplies everything except the on flag and the
 * LED and sub-type logic. The flag is set by loading a dictionary or copying another relay, while
 * LED states and sub-types are worked out from Properties on each call. State text, image number
 * and the written dictionary all read these. Commands only send a payload and leave the local flag
 * as it was, so a caller sees the new state only after the element is loaded or copied again.
 * Top/bottom pairing edits two existing device objects and sends no command.
 */
#include "model/elements/RelayDevice.h"

#include "client/AppCore.h"
#include "client/DatabaseClient.h"
#include "foundation/Log.h"
#include "model/elements/DeviceClassSupport.h"

using namespace deviceclass;

namespace {

const CCString kKeyIsOn("IsOn");
const CCString kOnOff(kDevState_OnOff);
const CCString kTopSuffix(" - Top");
const CCString kBottomSuffix(" - Bottom");

// The LED that logs nothing when it lies beyond the list.
constexpr std::int64_t kQuietKeypadLed = 9;
constexpr std::uint64_t kPairInsteonFlagsKept = 0xC000;
constexpr std::uint64_t kBottomInsteonFlags = 0x0810;

const TKeySet& NativeKeys()
{
    // Built on first use and deliberately never freed, so the reference stays valid even while
    // other statics are being destroyed at exit.
    static const TKeySet& keys = *[] {
        auto* set = new TKeySet { kOnOff };
        AddNumberedKeys(*set, kDevState_KeypadButtonLed, kMaxKeypadLeds);
        return set;
    }();
    return keys;
}

const TKeySet& NativeUiKeys()
{
    // The LED keys are left out here, so for them the answer of HasNativeUiStateValue comes from
    // the base class alone.
    static const TKeySet& keys = *new TKeySet { kOnOff };
    return keys;
}

void SendOnOffCommand(const char* command, const CElemID& ref, std::uint64_t delay, std::uint64_t duration,
    bool wait, bool suppressLogging, bool suppressSending)
{
    CXmlDict payload = CommandFrame(ref, suppressLogging, suppressSending);
    AddDelayDurationKeys(payload, delay, duration);
    SendDeviceCommand(CCString(command), payload, wait);
}

} // namespace

CDeviceRelay::CDeviceRelay(std::int32_t protocol, const CCString& name, const CCString& description)
    : CDeviceRelay(kDeviceClass_Relay, protocol, name, description)
{
}

CDeviceRelay::CDeviceRelay(
    std::int32_t classCode, std::int32_t protocol, const CCString& name, const CCString& description)
    : CDeviceBase(classCode, protocol, name, description)
{
}

CDeviceRelay::CDeviceRelay(const CDeviceBase& device)
    : CDeviceRelay(device, kDeviceClass_Relay)
{
}

CDeviceRelay::CDeviceRelay(const CDeviceBase& device, std::int32_t classCode)
    : CDeviceBase(device)
{
    // The base copy comes first, so the class code has to be set afterwards to replace the one
    // taken from the source. The on flag is not part of the base and keeps its initial false.
    _SetClass(classCode);
}

CDeviceRelay::~CDeviceRelay() = default;

std::unique_ptr<CListElem> CDeviceRelay::Clone() const
{
    // Yields exactly a CDeviceRelay, so a subclass must override this or its clones lose the
    // subclass part.
    return std::make_unique<CDeviceRelay>(*this);
}

void CDeviceRelay::copyFrom(const CListElem* source)
{
    // The static_cast below tests nothing by itself, so the check has to run before it.
    _CheckCopyFromSource(source);
    _CopyRelayFields(static_cast<const CDeviceRelay&>(*source));
}

// Holds the copying without the source check, so that a subclass can reuse it in its own copyFrom.
// Both flag elements are taken over as they are, not made equal.
void CDeviceRelay::_CopyRelayFields(const CDeviceRelay& other)
{
    _CopyDeviceFields(other);
    mIsOn[0] = other.mIsOn[0];
    mIsOn[1] = other.mIsOn[1];
}

void CDeviceRelay::UpdateClassTypeFlags()
{
    CDeviceBase::UpdateClassTypeFlags();
    SetTypeFlags2(GetTypeFlags2() | kTypeFlags2_Switchable, false);
}

bool CDeviceRelay::HasStates() const
{
    return true;
}

bool CDeviceRelay::IsNativeStateKey(const CCString& key) const
{
    // Accepts LED keys up to the fixed maximum of 16, whatever NumKeypadLeds says. A key for LED
    // 12 on a six-button keypad is therefore native, though its state reads as off.
    return NativeKeys().count(key) != 0 || CDeviceBase::IsNativeStateKey(key);
}

bool CDeviceRelay::HasNativeUiStateValue(const CCString& key) const
{
    return NativeUiKeys().count(key) != 0 || CDeviceBase::HasNativeUiStateValue(key);
}

CCString CDeviceRelay::_CalcRawStateValueStr(const CCString& key) const
{
    return GuardedText(
        "_CalcRawStateValueStr",
        [&] {
            if (key == kOnOff)
                return CCString::FromBoolOnOff(mIsOn[0]);
            std::int64_t led = 0;
            // KeyNumber stores the parsed number in led. Range checking is left to
            // GetKeypadLedState, which answers false for a number beyond the list.
            if (KeyNumber(key, kDevState_KeypadButtonLed, led))
                return CCString::FromBoolOnOff(GetKeypadLedState(led));
            return UnknownText();
        },
        UnknownText());
}

CXmlVector CDeviceRelay::BuildStateList() const
{
    CXmlVector list(CCString("Data"));
    AddStateListRow(list, kStateRow_BoolOnOff, kOnOff, "On/Off State", "On/Off State");
    _AddKeypadLedRows(list);
    _AddPluginStateRows(list);
    _AddNativeStateRows(list);
    return list;
}

void CDeviceRelay::_AddKeypadLedRows(CXmlVector& list) const
{
    const std::uint16_t count = GetNumKeypadLeds();
    // Leaving before the separator is added keeps a device without LEDs from showing an empty
    // section.
    if (count == 0)
        return;
    list.Append(GetStateListSeparatorRow());
    for (std::uint16_t n = 1; n <= count; ++n) {
        // For n = 3 the key is "keypadButtonLed3" and the labels are "Keypad Button LED 3 (on or
        // off)" and "Keypad Button LED 3". The key must keep this form, since
        // _CalcRawStateValueStr parses the number back out of it.
        const CCString number(n);
        const CCString triggerLabel = CCString("Keypad Button LED ") + number;
        AddStateListRow(list, kStateRow_BoolOnOff, CCString(kDevState_KeypadButtonLed) + number,
            triggerLabel + CCString(" (on or off)"), triggerLabel);
    }
}

CCString CDeviceRelay::GetDisplayStateId() const
{
    return kOnOff;
}

std::uint32_t CDeviceRelay::ResolveStateImageType() const
{
    const std::uint32_t on = mIsOn[0] ? 1 : 0;
    // The lock test comes first, so a device with both sub-type flags set shows as a lock: 111
    // when on, 110 when off.
    if (IsLockSubType())
        return 110 + on;
    if (IsOpenCloseSubType())
        return 120 + on;
    return 100 + on;
}

bool CDeviceRelay::ApplyPluginProps(const CXmlDict& props)
{
    bool changed = CDeviceBase::ApplyPluginProps(props);
    if (GetProtocol() == kDeviceProtocol_Plugin && !GetPluginID().IsEmpty()) {
        _MergePropIfChanged(props, CCString(kDevProp_IsLockSubType), changed);
        _MergePropIfChanged(props, CCString(kDevProp_IsOpenCloseSubType), changed);
        // ResolveStateImageType chooses its number from the two properties just merged, so the
        // image type is reset here, even when neither changed.
        ResetStateImageType();
    }
    return changed;
}

CXmlDict CDeviceRelay::WriteElemDict(TDeviceDictForm form) const
{
    CXmlDict dict = CDeviceBase::WriteElemDict(form);
    dict[kKeyIsOn].SetBool(mIsOn[0]);
    return dict;
}

void CDeviceRelay::_SED(const CXmlDict& dict)
{
    CDeviceBase::_SED(dict);
    // Both elements start out equal after a load. A dictionary without "IsOn" turns the flag off
    // instead of keeping the earlier value.
    mIsOn[0] = mIsOn[1] = dict.GetBool(kKeyIsOn, false);
}

// ---- properties ------------------------------------------------------------------------------

bool CDeviceRelay::IsLockSubType() const
{
    return GetProperties().GetBool(kDevProp_IsLockSubType, false);
}

bool CDeviceRelay::IsOpenCloseSubType() const
{
    return GetProperties().GetBool(kDevProp_IsOpenCloseSubType, false);
}

std::uint16_t CDeviceRelay::GetButtonConfig() const
{
    return GetProperties().GetUShort(kDevProp_ButtonConfig, 0);
}

std::uint16_t CDeviceRelay::GetNumKeypadLeds() const
{
    return GetProperties().GetUShort(kDevProp_NumKeypadLeds, 0);
}

CXmlVector CDeviceRelay::GetKeypadLedStates() const
{
    CXmlVector states = SplitListText(GetProperties().GetValue(kDevProp_KeypadLedStates));
    PadWithZeros(states, GetNumKeypadLeds());
    return states;
}

bool CDeviceRelay::GetKeypadLedState(std::int64_t led) const
{
    const CXmlVector states = GetKeypadLedStates();
    // The limit is the length of the padded list, which can exceed NumKeypadLeds when more states
    // are stored. Testing for less than 1 first keeps the unsigned cast from seeing a negative
    // number. With eight states, LED 9 gives false silently and LED 10 gives false with a log
    // line.
    if (led < 1 || static_cast<std::uint64_t>(led) > states.GetSize()) {
        if (led != kQuietKeypadLed)
            LogErrorF("keypad button index out-of-range");
        return false;
    }
    return states[led - 1].GetBool();
}

// ---- commands -----------------------------------------------------------------------------------

void CDeviceRelay::SendTurnOn(const CElemID& ref, std::uint64_t delay, std::uint64_t duration, bool wait,
    bool suppressLogging, bool suppressSending)
{
    SendOnOffCommand("TurnOn", ref, delay, duration, wait, suppressLogging, suppressSending);
}

void CDeviceRelay::SendTurnOff(const CElemID& ref, std::uint64_t delay, std::uint64_t duration, bool wait,
    bool suppressLogging, bool suppressSending)
{
    SendOnOffCommand("TurnOff", ref, delay, duration, wait, suppressLogging, suppressSending);
}

void CDeviceRelay::SendToggleOnOff(const CElemID& ref, std::uint64_t delay, std::uint64_t duration, bool wait,
    bool suppressLogging, bool suppressSending)
{
    SendOnOffCommand("ToggleOnOff", ref, delay, duration, wait, suppressLogging, suppressSending);
}

void CDeviceRelay::SendAllOff(std::uint32_t selection, bool wait)
{
    // Addresses no single device: the selection number is the whole data, so the shared command
    // frame is not used.
    CAppCore::SendCommand("AllOff", CCString(selection), wait, 10);
}

// ---- two-outlet units ---------------------------------------------------------------------------

void CDeviceRelay::SetupTopBottomPair(CDeviceBase& bottom, CDeviceBase& top, const CCString& name)
{
    // An existing group of the top device is kept and the bottom joins it. Fetching a new ID must
    // stay ahead of every other change, because it is the step that can fail.
    if (top.GetGroupID() == 0)
        top.SetGroupID(CAppCore::GetDatabaseClient()->GetNewUniqueGroupId());
    bottom.SetGroupID(top.GetGroupID());

    if (name.IsEmpty()) {
        CCString baseName = top.GetName();
        // Stripping the suffix first makes a repeated call harmless: "Lamp - Top" becomes "Lamp",
        // then "Lamp - Top" and "Lamp - Bottom" again. A given name goes to the bottom device
        // only, and the top keeps its own.
        baseName.RemoveSuffix(kTopSuffix);
        top.SetName(baseName + kTopSuffix);
        bottom.SetName(baseName + kBottomSuffix);
    } else {
        bottom.SetName(name);
    }

    top.SetTypeNameSub("Top");
    bottom.SetTypeName(top.GetTypeName());
    bottom.SetTypeNameSub("Bottom");
    bottom.SetDescription(top.GetDescription());
    bottom.SetInsteonAddress(top.GetInsteonAddress());
    bottom.SetTypeIdInsteon(top.GetTypeIdInsteon());
    bottom.SetVersionByte(top.GetVersionByte());
    // Only the two highest of the low 16 bits come from the top device, the rest is fixed: 0xC123
    // gives 0xC000 | 0x0810 = 0xC810.
    bottom.SetTypeFlagsInsteon((top.GetTypeFlagsInsteon() & kPairInsteonFlagsKept) | kBottomInsteonFlags);

    bottom.SetTargetIndex(2);
    top.SetTargetIndex(1);
    // Runs last, so the states are refreshed with the type, flags and target index already in
    // place.
    bottom.RefreshStates();
}
