/*
 * Implements the action that controls one device or, for the whole-house commands, a group chosen
 * by house code. The sub-action id in mDeviceAction decides which other field matters: the house
 * code, the number in mActionValue, the value dictionary, or none. The small predicates at the top
 * make that choice for GetProps, SetProps and SaveXml, so a new sub-action has to be placed in
 * them as well as in the two tables. Because SetProps reads its input according to the current id,
 * the sub-action must be set before the settings. Descriptions come from a table that pairs each
 * listed id with a verb and the kind of words that follow it.
 */
#include "model/actions/ActionControlDevice.h"

#include "client/ElemTypes.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/elements/DimmerDevice.h"
#include "model/elements/X10Codes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// Ties the number of a sub-action to the name used in type identifiers; GetTypeID searches by
// number and SetSubTypeByName by name.
struct SDevActionName
{
    std::uint32_t id;
    const char* name;
};

// Ordered by id. Ids come from XML and plugins, so every use is a search:
// an id without an entry simply has no name.
constexpr SDevActionName kDevActionNames[] = {
    { 0, "AllOff" },
    { 1, "AllLightsOn" },
    { 2, "AllLightsOff" },
    { 4, "TurnOn" },
    { 5, "TurnOff" },
    { 6, "Toggle" },
    { 7, "SetBrightness" },
    { 8, "BrightenBy" },
    { 9, "DimBy" },
    { 10, "SetColorLevels" },
    { 13, "X10ExtendedCode" },
    { 14, "X10HailRequest" },
    { 15, "X10HailAcknowledge" },
    { 16, "X10PresetDim" },
    { 17, "X10XtendedXfer" },
    { 18, "X10StatusOn" },
    { 19, "X10StatusOff" },
    { 20, "X10StatusRequest" },
    { 21, "SetDefaultOnLevel" },
    { 22, "SetDefaultRampRate" },
    { 24, "KeypadButtonOn" },
    { 25, "KeypadButtonOff" },
    { 26, "KeypadSetLedBrightness" },
    { 27, "KeypadSetButtonConfig" },
    { 28, "Lock" },
    { 29, "Unlock" },
    { 30, "Open" },
    { 31, "Close" },
};

const char* FindDevActionName(std::uint32_t id)
{
    for (const SDevActionName& entry : kDevActionNames) {
        if (entry.id == id)
            return entry.name;
    }
    // Reached for the gaps in the table, such as 3, 11, 12 and 23, and for ids above 31.
    return nullptr;
}

bool IsOneOf(std::uint32_t id, std::initializer_list<std::uint32_t> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The whole-house commands, aimed at DeviceActionHouseCode instead of a device.
bool IsWholeHouse(std::uint32_t id)
{
    // The id is unsigned, so no lower bound is needed. This holds only while the whole-house
    // commands keep the lowest numbers.
    return id <= CActionControlDevice::kDevAction_AllLightsOff;
}

// The sub-actions whose values live in the value dictionary, not in DeviceActionValue.
bool UsesValueDict(std::uint32_t id)
{
    // The range from Lock to Close covers lock, unlock, open and close, so another sub-action
    // given a number between them would also be sent to the dictionary.
    return id == CActionControlDevice::kDevAction_SetColorLevels
        || (id >= CActionControlDevice::kDevAction_Lock && id <= CActionControlDevice::kDevAction_Close);
}

// Used when saving: the remote scene flag is written just for switching a device or a keypad
// button on or off.
bool KeepsRemoteScene(std::uint32_t id)
{
    return IsOneOf(id,
        { CActionControlDevice::kDevAction_TurnOn, CActionControlDevice::kDevAction_TurnOff,
            CActionControlDevice::kDevAction_KeypadButtonOn,
            CActionControlDevice::kDevAction_KeypadButtonOff });
}

// Brightness sub-actions keep tenths of a percent; their props show whole percent.
bool IsBrightness(std::uint32_t id)
{
    return id >= CActionControlDevice::kDevAction_SetBrightness
        && id <= CActionControlDevice::kDevAction_DimBy;
}

// Sub-actions whose props carry DeviceActionValue as it is.
bool HasPlainValueProp(std::uint32_t id)
{
    // The X10 status ids 18 to 20 fall between these ranges and have no value in their props, and
    // neither do plain commands such as TurnOn and Toggle.
    return (id >= CActionControlDevice::kDevAction_X10ExtendedCode
               && id <= CActionControlDevice::kDevAction_X10XtendedXfer)
        || id == CActionControlDevice::kDevAction_SetDefaultOnLevel
        || id == CActionControlDevice::kDevAction_SetDefaultRampRate
        || (id >= CActionControlDevice::kDevAction_KeypadButtonOn
            && id <= CActionControlDevice::kDevAction_KeypadSetButtonConfig);
}

const CCString& KeyActionValue()
{
    // The string is allocated and never freed, so the reference stays valid even for code that
    // runs while static objects are being destroyed at exit. The other keys below are made the
    // same way.
    static const CCString& key = *new CCString("actionValue");
    return key;
}

const CCString& KeyX10HouseCode()
{
    static const CCString& key = *new CCString("x10HouseCode");
    return key;
}

std::int32_t ClampToInt32(std::int64_t value)
{
    // Values outside the range stop at its ends instead of wrapping: 3000000000 becomes
    // 2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// value / 10 rounded half away from zero, in integers so large values stay exact.
std::int64_t TenthsToWhole(std::int64_t value)
{
    std::int64_t whole = value / 10;
    // Division cuts toward zero and the remainder has the sign of the value, hence the two tests.
    // For 125, whole is 12 and rest is 5, giving 13; for -125 they are -12 and -5, giving -13; 124
    // stays 12.
    const std::int64_t rest = value % 10;
    if (rest >= 5)
        ++whole;
    else if (rest <= -5)
        --whole;
    return whole;
}

// value * 10, held at the limits: a plugin dialog may hand back any number.
std::int64_t WholeToTenths(std::int64_t value)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 10;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min() / 10;
    // Tested before multiplying, since signed overflow is undefined in C++. A normal value such as
    // 50 passes both tests and becomes 500.
    if (value > kMax)
        return std::numeric_limits<std::int64_t>::max();
    if (value < kMin)
        return std::numeric_limits<std::int64_t>::min();
    return value * 10;
}

// A colour level as an unsigned 16-bit number. Levels come from the server or
// a plugin; values outside the range are held at its ends rather than cast.
CCString LevelText(const CXmlContainer& level)
{
    const double rounded = std::round(level.GetDouble());
    // Written as a negated test so that NaN, which fails every comparison, also gives 0 along with
    // zero and negative levels. Converting such a value to an unsigned number directly would be
    // undefined.
    if (!(rounded > 0))
        return CCString(0u);
    // Also catches infinity. A level of 254.5 passes both tests after being rounded to 255.
    if (rounded >= 65535.0)
        return CCString(65535u);
    return CCString(static_cast<unsigned int>(rounded));
}

// What follows the verb of a detailed description.
enum class EDetail {
    Selection, // the whole-house selection
    Target, // the device
    ToTenths, // the device, "to", DeviceActionValue / 10 with "%"
    ByTenths, // the device, "by", DeviceActionValue / 10 with "%"
    ToLevels, // the device, "to", the colour levels
    Button, // the device, "keypad button", DeviceActionValue
    ToPercent, // the device, "to", DeviceActionValue with "%"
    ToValue, // the device, "to", DeviceActionValue
};

// One row per sub-action: shortText is the complete short label, while verb only starts the
// detailed sentence and detail picks what follows it.
struct SDescription
{
    std::uint32_t id;
    const char* shortText;
    const char* verb;
    EDetail detail;
};

// Rows are found by id, so their order does not matter. Ids 7 and 8 share a verb and differ in the
// word before the number: with a value of 500, id 7 ends in "to 50%" and id 8 in "by 50%".
constexpr SDescription kDescriptions[] = {
    { 0, "all devices off", "turn off all devices", EDetail::Selection },
    { 1, "all lights on", "turn on all lights", EDetail::Selection },
    { 2, "all lights off", "turn off all lights", EDetail::Selection },
    { 4, "device on", "turn on", EDetail::Target },
    { 5, "device off", "turn off", EDetail::Target },
    { 6, "device toggle", "toggle", EDetail::Target },
    { 7, "device brighten", "brighten", EDetail::ToTenths },
    { 8, "device brighten", "brighten", EDetail::ByTenths },
    { 9, "device dim", "dim", EDetail::ByTenths },
    { 10, "set color levels", "set color levels", EDetail::ToLevels },
    { 21, "set default on level", "set default on level", EDetail::ToTenths },
    { 22, "set default ramp rate", "set default ramp rate", EDetail::ToTenths },
    { 24, "device keypad button on", "turn on", EDetail::Button },
    { 25, "device keypad button off", "turn off", EDetail::Button },
    { 26, "set backlight brightness", "set backlight brightness", EDetail::ToPercent },
    { 27, "set button configuration", "set button configuration", EDetail::ToValue },
    { 28, "device lock", "lock", EDetail::Target },
    { 29, "device unlock", "unlock", EDetail::Target },
    { 30, "device open", "open", EDetail::Target },
    { 31, "device close", "close", EDetail::Target },
};

// Its id of 0 is never compared, because this entry is outside the searched table. The Target
// detail means that a detailed text still names the device after the unknown verb.
constexpr SDescription kUnknownDescription
    = { 0, "unknown action type", "unknown action type", EDetail::Target };

// The X10 sub-actions 13 to 20 and every id without an entry describe
// themselves as unknown.
const SDescription& FindDescription(std::uint32_t id)
{
    for (const SDescription& entry : kDescriptions) {
        if (entry.id == id)
            return entry;
    }
    return kUnknownDescription;
}

CCString Percent(std::int64_t value)
{
    return CCString(static_cast<long long>(value)) + CCString("%");
}

} // namespace

// ---- keys ---------------------------------------------------------------------------------

const CCString& CActionControlDevice::kDeviceID()
{
    static const CCString& key = *new CCString("DeviceID");
    return key;
}

const CCString& CActionControlDevice::kDeviceAction()
{
    static const CCString& key = *new CCString("DeviceAction");
    return key;
}

const CCString& CActionControlDevice::kDeviceActionValue()
{
    static const CCString& key = *new CCString("DeviceActionValue");
    return key;
}

const CCString& CActionControlDevice::kDeviceActionValueDict()
{
    // Used both as the key in the action's XML and as the name of the value dictionary itself, so
    // the two must stay equal for a saved dictionary to be found on loading.
    static const CCString& key = *new CCString("DeviceActionValueDict");
    return key;
}

const CCString& CActionControlDevice::kDeviceActionDoesForceValue()
{
    static const CCString& key = *new CCString("DeviceActionDoesForceValue");
    return key;
}

const CCString& CActionControlDevice::kTriggerRemoteScene()
{
    static const CCString& key = *new CCString("TriggerRemoteScene");
    return key;
}

const CCString& CActionControlDevice::kDeviceActionHouseCode()
{
    static const CCString& key = *new CCString("DeviceActionHouseCode");
    return key;
}

// ---- construction -----------------------------------------------------------------------------

CActionControlDevice::CActionControlDevice(const CActionBase& source)
    : CActionBase(source, kClass_Device)
    , mValueDict(kDeviceActionValueDict())
{
}

// Member-wise, so Clone picks up a new field by itself, while copyFrom has to be extended by hand.
CActionControlDevice::CActionControlDevice(const CActionControlDevice& other) = default;

CActionControlDevice::~CActionControlDevice() = default;

CCString CActionControlDevice::DevActionName(std::uint32_t devAction)
{
    const char* name = FindDevActionName(devAction);
    // An unknown id gives an empty string, which GetTypeID uses as its sign to fall back.
    return name != nullptr ? CCString(name) : CCString();
}

std::shared_ptr<CActionBase> CActionControlDevice::Clone() const
{
    return std::make_shared<CActionControlDevice>(*this);
}

void CActionControlDevice::copyFrom(const CActionBase* source)
{
    // Must come first: it throws on a null source or a different dynamic type, and the static_cast
    // below is valid only after that check.
    CActionBase::copyFrom(source);
    const auto& other = static_cast<const CActionControlDevice&>(*source);
    mDeviceID = other.mDeviceID;
    mDeviceAction = other.mDeviceAction;
    mActionValue = other.mActionValue;
    mValueDict = other.mValueDict;
    mDoesForceValue = other.mDoesForceValue;
    mTriggerRemoteScene = other.mTriggerRemoteScene;
    mHouseCode = other.mHouseCode;
}

void CActionControlDevice::Unshare()
{
    CActionBase::Unshare();
    // The value dictionary is the only XML value this class adds, so its children are what has to
    // be detached after the base's turn.
    mValueDict._DetachChildren(false);
}

// ---- type identifier ----------------------------------------------------------------------------

CCString CActionControlDevice::GetTypeID() const
{
    CCString name = DevActionName(mDeviceAction);
    // Sub-action 4 ends the identifier in ".TurnOn"; an id without a name, such as 3, is logged
    // and ends it in ".Unknown", so the caller still gets a complete identifier.
    if (name.IsEmpty()) {
        LogErrorF(
            "unable to find class name for native action class %u", static_cast<unsigned>(mDeviceAction));
        name = "Unknown";
    }
    return CActionBase::GetTypeID() + CCString(".") + name;
}

void CActionControlDevice::SetSubTypeByName(const CCString& name, const CCString&)
{
    for (const SDevActionName& entry : kDevActionNames) {
        if (name == entry.name) {
            // Changes only the id. The number, the value dictionary and the house code stay, and
            // SetProps can then fill in whichever of them the new sub-action uses.
            mDeviceAction = entry.id;
            return;
        }
    }
    // An unknown name is logged and the earlier sub-action stays in force.
    LogErrorF("unable to find native action type for %s", name.GetCString());
}

// ---- target device ------------------------------------------------------------------------------

void CActionControlDevice::SetDeviceID(std::uint64_t id, bool prune)
{
    // Setting the same device again returns before the pruning, so its values are kept even with
    // prune set.
    if (id == mDeviceID)
        return;
    mDeviceID = id;
    // Pruning empties only the value dictionary; the sub-action and mActionValue stay. The new
    // dictionary is given its name again because SaveXml adds it to the action as it is.
    if (prune && !mValueDict.IsEmpty()) {
        LogDebug("pruning action props");
        mValueDict = CXmlDict(kDeviceActionValueDict());
    }
}

// ---- property dictionary ------------------------------------------------------------------------

CXmlDict CActionControlDevice::GetProps() const
{
    if (UsesValueDict(mDeviceAction)) {
        // Works on a copy, so that renaming it for the caller does not change the name that
        // mValueDict needs for saving.
        CXmlDict props(mValueDict);
        props.SetName(kActionProps());
        return props;
    }
    CXmlDict props(kActionProps());
    // A sub-action that matches none of these cases returns an empty dictionary. Brightness loses
    // its tenths on the way out: 125 is shown as 13, and handing that back to SetProps stores 130.
    if (IsWholeHouse(mDeviceAction))
        props[KeyX10HouseCode()].SetLong(mHouseCode);
    else if (IsBrightness(mDeviceAction))
        props[KeyActionValue()].SetLong(TenthsToWhole(mActionValue));
    else if (HasPlainValueProp(mDeviceAction))
        props[KeyActionValue()].SetLong(mActionValue);
    return props;
}

void CActionControlDevice::SetProps(const CXmlDict& props)
{
    // The current sub-action decides which key is read. An actionValue of 50 is stored as 500
    // under SetBrightness, as 50 under KeypadButtonOn, and is ignored under TurnOn.
    if (UsesValueDict(mDeviceAction)) {
        mValueDict = props;
        // The settings arrive under the name of the props dictionary, so the stored copy gets back
        // the name under which LoadXml looks for it.
        mValueDict.SetName(kDeviceActionValueDict());
    } else if (IsWholeHouse(mDeviceAction)) {
        mHouseCode = ClampToInt32(props.Get(KeyX10HouseCode()).GetLong());
    } else if (IsBrightness(mDeviceAction)) {
        mActionValue = WholeToTenths(props.Get(KeyActionValue()).GetLong());
    } else if (HasPlainValueProp(mDeviceAction)) {
        mActionValue = props.Get(KeyActionValue()).GetLong();
    }
}

// ---- XML ----------------------------------------------------------------------------------------------

CXmlDict CActionControlDevice::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    // Device 0 means that none is selected and is left out; LoadXml reads a missing key as 0.
    if (mDeviceID != 0)
        dict[kDeviceID()].SetULong(mDeviceID);
    dict[kDeviceAction()].SetULong(mDeviceAction);
    if (IsWholeHouse(mDeviceAction))
        dict[kDeviceActionHouseCode()].SetLong(mHouseCode);
    // The dictionary and the number are alternatives in the saved form. A number left over from an
    // earlier sub-action is therefore not saved with a colour or lock action, and leftover
    // dictionary values are not saved with a brightness action.
    if (UsesValueDict(mDeviceAction))
        dict.Add(mValueDict);
    else
        dict[kDeviceActionValue()].SetLong(mActionValue);
    if (!mDoesForceValue)
        dict[kDeviceActionDoesForceValue()].SetBool(false);
    // The flag may still be set in memory after a change of sub-action; for one that does not use
    // it, the flag is simply not written.
    if (mTriggerRemoteScene && KeepsRemoteScene(mDeviceAction))
        dict[kTriggerRemoteScene()].SetBool(true);
    return dict;
}

void CActionControlDevice::LoadXml(const CXmlDict& dict)
{
    // Throws if the dictionary asks for another class, before any field of this object is touched.
    CActionBase::LoadXml(dict);
    mDeviceID = dict.GetULong(kDeviceID(), 0);
    // The id is not checked against the name table, so an unknown one is kept; it shows up later
    // as "Unknown" in the type identifier and as an unknown action in descriptions.
    mDeviceAction = dict.GetUShort(kDeviceAction(), 0);
    // A missing house code resets the field to the combined selection, whereas a missing number or
    // value dictionary below leaves the present one in place.
    mHouseCode = dict.HasKey(kDeviceActionHouseCode())
        ? ClampToInt32(dict.Get(kDeviceActionHouseCode()).GetLong())
        : kHouseCode_AllInsteonAndX10;
    if (dict.HasKey(kDeviceActionValue()))
        mActionValue = dict.Get(kDeviceActionValue()).GetLong();
    if (dict.HasKey(kDeviceActionValueDict())) {
        // A value that is no dictionary (an empty element without a type)
        // holds no values.
        const CXmlContainer& values = dict.Get(kDeviceActionValueDict());
        mValueDict = values.IsDict() ? values.GetDict() : CXmlDict(kDeviceActionValueDict());
        // The name is set in both cases, so that a later SaveXml writes the dictionary under the
        // expected key.
        mValueDict.SetName(kDeviceActionValueDict());
    }
    // The current value is passed as the fallback, so a missing key leaves the flag unchanged. The
    // same goes for the remote scene flag.
    mDoesForceValue = dict.GetBool(kDeviceActionDoesForceValue(), mDoesForceValue);
    mTriggerRemoteScene = dict.GetBool(kTriggerRemoteScene(), mTriggerRemoteScene);
}

// ---- descriptions -------------------------------------------------------------------------------------

CCString CActionControlDevice::AllDevicesSelectionText() const
{
    switch (mHouseCode) {
    case kHouseCode_AllX10:
        return CCString("(all X10 devices)");
    case kHouseCode_AllInsteon:
        return CCString("(all INSTEON devices)");
    case kHouseCode_AllInsteonAndX10:
        return CCString("(all INSTEON and X10 devices)");
    default:
        break;
    }
    if (mHouseCode >= 256) {
        LogError("undefined all device selection");
        // The empty text is skipped by the word helper in _DescribeBody, so the sentence then ends
        // after its verb.
        return CCString();
    }
    // Negative codes and codes that are no house letter are refused there.
    return CCString("(house code ") + X10HouseCodeToStr(static_cast<unsigned int>(mHouseCode))
        + CCString(")");
}

CCString CActionControlDevice::Describe(bool detailed) const
{
    // House code and name lookups may throw; the wrapper turns that into the logged "error
    // calculating" text.
    return _SafeDescribe([this, detailed] { return _DescribeBody(detailed); });
}

CCString CActionControlDevice::_ColorLevelsText() const
{
    static const CCString kRed(kDevState_RedLevel);
    static const CCString kGreen(kDevState_GreenLevel);
    static const CCString kBlue(kDevState_BlueLevel);
    static const CCString kWhite(kDevState_WhiteLevel);
    static const CCString kWhite2(kDevState_WhiteLevel2);
    static const CCString kTemperature(kDevState_WhiteTemperature);

    // A missing red, green or blue level shows as a dash, so the three positions stay readable.
    const auto level = [this](const CCString& key) {
        return mValueDict.HasKey(key) ? LevelText(mValueDict.Get(key)) : CCString("-");
    };
    CCString text
        = level(kRed) + CCString::SpaceString() + level(kGreen) + CCString::SpaceString() + level(kBlue);
    // Records whether the comma between the colours and the white values has been written; it
    // appears once, before the first white value present. Red 100, green 50, white 30 and a
    // temperature of 2700 without blue give "100 50 -, 30 2700 K", and a temperature alone gives
    // "- - -, 2700 K".
    bool comma = false;
    if (mValueDict.HasKey(kWhite)) {
        text += CCString(", ") + LevelText(mValueDict.Get(kWhite));
        comma = true;
    }
    if (mValueDict.HasKey(kWhite2)) {
        text += CCString(comma ? " " : ", ") + LevelText(mValueDict.Get(kWhite2));
        comma = true;
    }
    if (mValueDict.HasKey(kTemperature))
        text += CCString(comma ? " " : ", ") + LevelText(mValueDict.Get(kTemperature)) + CCString(" K");
    return text;
}

CCString CActionControlDevice::_DescribeBody(bool detailed) const
{
    const SDescription& entry = FindDescription(mDeviceAction);
    // The short label needs neither the device name nor a value, so nothing is looked up for it.
    if (!detailed)
        return CCString(entry.shortText);

    // Each word is made before it is appended: a lookup or a house code may throw.
    CCString text(entry.verb);
    // Puts the space before each word and skips empty ones, so no double or trailing spaces
    // appear. A quoted name is never empty: a device without a cached name shows as a bare pair of
    // quotes.
    const auto add = [&text](const CCString& word) {
        if (word.IsEmpty())
            return;
        text += CCString::SpaceString();
        text += word;
    };
    // Whole-house commands have no target device, so they finish here, before the device words are
    // added.
    if (entry.detail == EDetail::Selection) {
        add(AllDevicesSelectionText());
        return text;
    }
    // The device is looked up only for the texts that name it.
    if (mDeviceID == 0)
        add("-no device selected-");
    else
        add(_Quoted(_LookupName(kElemType_Device, mDeviceID)));
    // The Selection case has already returned above and is listed only to keep the switch
    // complete.
    switch (entry.detail) {
    case EDetail::Selection:
    case EDetail::Target:
        break;
    case EDetail::ToTenths:
        add("to");
        // The stored tenths are cut to whole percent: 455 reads "45%".
        add(Percent(mActionValue / 10));
        break;
    case EDetail::ByTenths:
        add("by");
        add(Percent(mActionValue / 10));
        break;
    case EDetail::ToLevels:
        add("to");
        add(_ColorLevelsText());
        break;
    case EDetail::Button:
        add("keypad button");
        add(CCString(static_cast<long long>(mActionValue)));
        break;
    case EDetail::ToPercent:
        add("to");
        // The keypad backlight value is already in whole percent, so it is not divided: 40 reads
        // "40%".
        add(Percent(mActionValue));
        break;
    case EDetail::ToValue:
        add("to");
        add(CCString(static_cast<long long>(mActionValue)));
        break;
    }
    return text;
}
