/*
 * Creates, loads, saves, copies and describes the triggers that start an automation: device and
 * variable changes, INSTEON and X10 commands, e-mail, interface, power and server events, and
 * plugin triggers. All the kinds share one tag and differ by class ID, which each constructor
 * hands down to the base. SaveXml takes the base class's dictionary and adds the keys that apply
 * to the current settings; LoadXml loads the base first and then reads the same keys back.
 * Describe is the entry point for the readable sentence: it calls the kind's own _Describe, which
 * may look up names in the client's device data, and turns an exception into a fixed text. The
 * static senders need no trigger object, just a reference to the element and the shared tag.
 */
#include "model/events/EventTrigger.h"

#include "client/AppCore.h"
#include "client/ElemTypes.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/elements/DeviceBase.h"
#include "model/elements/DeviceListSource.h"
#include "model/elements/X10Codes.h"

#include <functional>

namespace {

// Dictionary keys shared by the SaveXml and LoadXml methods below, so both directions use one
// spelling. Changing a string makes LoadXml miss the values already stored under the old one.
// DeviceID serves three kinds: device state change, INSTEON and X10.
const CCString kKeyDeviceID("DeviceID");
const CCString kKeyDeviceStateChange("DeviceStateChange");
const CCString kKeyDeviceStateSelector("DeviceStateSelector");
const CCString kKeyDeviceStateValue("DeviceStateValue");
const CCString kKeyVarChange("VarChange");
const CCString kKeyVarID("VarID");
const CCString kKeyVarValue("VarValue");
const CCString kKeyInstnCommand("InstnCommand");
const CCString kKeyInstnGroupNum("InstnGroupNum");
// Read but not written here: the INSTEON and X10 LoadXml methods fall back on it when a dictionary
// has no DeviceSource.
const CCString kKeyAnyDevice("AnyDevice");
const CCString kKeyX10Command("X10Command");
const CCString kKeyX10AvFunction("X10AvFunction");
const CCString kKeyX10DeviceAddress("X10DeviceAddress");
const CCString kKeyEmailType("EmailType");
const CCString kKeyEmailSubject("EmailSubject");
const CCString kKeyEmailFrom("EmailFrom");
const CCString kKeyPluginID("PluginID");
const CCString kKeyPluginUiName("PluginUiName");
const CCString kKeyTypeIdPlugin("TypeIdPlugin");
const CCString kKeyTypeLabelPlugin("TypeLabelPlugin");
// Not an element key like those above; it picks the description out of a plugin's meta properties
// in CEventPluginTrigger::_Describe.
const CCString kKeyMetaDescription("description");

const CCString kSampleTriggerMarker("- sample trigger -");
const CCString kNoDeviceSelected("-no device selected-");

// Words joined by single spaces, as every sentence is built.
CCString Join(std::initializer_list<CCString> words)
{
    // An empty word still gets its separator: "a", "", "b" gives two spaces between a and b. The
    // flag, not a test for empty text, decides on the separator, so an empty first word counts as
    // well.
    CCString text;
    bool first = true;
    for (const CCString& word : words) {
        if (!first)
            text += " ";
        text += word;
        first = false;
    }
    return text;
}

// The cached device with that ID; a device the cache lacks fails the
// description that asked for it.
void WithDevice(std::uint64_t deviceID, const std::function<void(const CDeviceBase&)>& use)
{
    // The visitor returns true to go on to the next device and false to stop at the match. The
    // callback runs during the visit, so it should take what it needs from the device and not keep
    // the reference. The error is raised after the visit has ended, and Describe turns it into its
    // fallback text.
    bool found = false;
    VisitDatabaseDevices(*CAppCore::GetDatabaseClient(), [&](const CDeviceBase& device) {
        if (device.GID() != deviceID)
            return true;
        found = true;
        use(device);
        return false;
    });
    if (!found)
        ThrowError(
            kElementNotFoundError, CCString("device ") + CCString(static_cast<unsigned long long>(deviceID)));
}

const char* InstnCommandWords(int command)
{
    // A command without words here gives an empty string, not null, so the result can go straight
    // into Join.
    switch (command) {
    case CEventInstnCmdRcvd::kInstn_On:
        return "on";
    case CEventInstnCmdRcvd::kInstn_OnInstant:
        return "on to 100% (instant / double tap)";
    case CEventInstnCmdRcvd::kInstn_Off:
        return "off";
    case CEventInstnCmdRcvd::kInstn_OffInstant:
        return "off (instant / double tap)";
    case CEventInstnCmdRcvd::kInstn_Brighten:
        return "brighten";
    case CEventInstnCmdRcvd::kInstn_Dim:
        return "dim";
    case CEventInstnCmdRcvd::kInstn_AllOn:
        return "all on";
    case CEventInstnCmdRcvd::kInstn_AllOff:
        return "all off";
    case CEventInstnCmdRcvd::kInstn_AllBrighten:
        return "all brighten";
    case CEventInstnCmdRcvd::kInstn_AllDim:
        return "all dim";
    case CEventInstnCmdRcvd::kInstn_AnyCommand:
        return "any command";
    case CEventInstnCmdRcvd::kInstn_StatusBroadcast:
        return "status changed global broadcast";
    case CEventInstnCmdRcvd::kInstn_AllOnInstant:
        return "all on to 100% (instant / double tap)";
    case CEventInstnCmdRcvd::kInstn_AllOffInstant:
        return "all off (instant / double tap)";
    default:
        return "";
    }
}

const char* X10CommandWords(int command)
{
    // The A/V button and the house code commands have no words here because _Describe deals with
    // them before it gets to this function.
    switch (command) {
    case CEventX10CmdRcvd::kX10_On:
        return "on";
    case CEventX10CmdRcvd::kX10_Off:
        return "off";
    case CEventX10CmdRcvd::kX10_Brighten:
        return "brighten";
    case CEventX10CmdRcvd::kX10_Dim:
        return "dim";
    case CEventX10CmdRcvd::kX10_PresetDim:
        return "preset dim";
    case CEventX10CmdRcvd::kX10_Extended:
        return "extended";
    case CEventX10CmdRcvd::kX10_StatusOn:
        return "status on";
    case CEventX10CmdRcvd::kX10_StatusOff:
        return "status off";
    case CEventX10CmdRcvd::kX10_AnyCommand:
        return "any command";
    default:
        return "";
    }
}

const char* X10HouseCommandWords(int command)
{
    // The default stands for the one house command not named above, so call this only after
    // IsHouseCodeCommand() has returned true; any other command would read as "all lights off".
    switch (command) {
    case CEventX10CmdRcvd::kX10_AllOff:
        return "all off";
    case CEventX10CmdRcvd::kX10_AllLightsOn:
        return "all lights on";
    default:
        return "all lights off";
    }
}

} // namespace

// ---- CEventTrigger -------------------------------------------------------------------------

const CCString& CEventTrigger::kTrigger()
{
    // A function-local static is built on the first call, so the tag is usable even while other
    // files' static objects are still being constructed. The constants at the top of the file
    // don't have that guarantee. The two keys below work the same way.
    static const CCString key("Trigger");
    return key;
}

const CCString& CEventTrigger::kTriggerFolder()
{
    static const CCString key("TriggerFolder");
    return key;
}

const CCString& CEventTrigger::kDeviceSource()
{
    static const CCString key("DeviceSource");
    return key;
}

CEventTrigger::CEventTrigger(const CCString& name, const CCString& description)
    : CEventBase(kEventClass_Trigger, kTrigger(), name, description)
{
}

// Class change: the source may be another kind of event. The base constructor takes over what it
// shares with this one and sets the new class ID and tag.
CEventTrigger::CEventTrigger(const CEventBase& source)
    : CEventBase(source, kEventClass_Trigger, kTrigger())
{
}

// For the derived kinds, which pass their own class ID but keep the common trigger tag.
CEventTrigger::CEventTrigger(int classId, const CCString& name, const CCString& description)
    : CEventBase(classId, kTrigger(), name, description)
{
}

CEventTrigger::CEventTrigger(const CEventBase& source, int classId)
    : CEventBase(source, classId, kTrigger())
{
}

// Each derived kind overrides this with its own type. Without the override, a copy made through a
// base pointer would be a plain CEventTrigger without the derived fields.
std::unique_ptr<CListElem> CEventTrigger::Clone() const
{
    return std::make_unique<CEventTrigger>(*this);
}

void CEventTrigger::copyFrom(const CListElem* source)
{
    // static_cast checks nothing at run time, so the source has to be checked before the cast. The
    // derived kinds keep the same order.
    _CheckCopyFromSource(source);
    *this = static_cast<const CEventTrigger&>(*source);
}

void CEventTrigger::ClearID()
{
    // When the marker is found, the whole description is dropped, not just the marker, so any text
    // the user wrote around it goes too.
    CListElem::ClearID();
    // A copy of one of the server's sample triggers is the user's own now.
    if (GetDescription().Contains(kSampleTriggerMarker, false))
        SetDescription(CCString());
}

void CEventTrigger::Describe(CCString& out, bool detailed) const
{
    // _Describe may throw, for instance when the device a trigger names isn't in the cache.
    // Catching everything here keeps one such trigger from breaking a caller that is showing many.
    // The result is assigned after _Describe has finished, so out gets either the full sentence or
    // the error text, not half of one.
    try {
        out = _Describe(detailed);
    } catch (...) {
        LogErrorF("error calculating trigger description");
        out = "error calculating";
    }
}

// Goes through the overload above and so has the same fallback. A new kind overrides _Describe,
// not either of these.
CCString CEventTrigger::Describe(bool detailed) const
{
    CCString text;
    Describe(text, detailed);
    return text;
}

CCString CEventTrigger::_Describe(bool) const
{
    return "base trigger";
}

CCString CEventTrigger::_LookupName(int elemType, std::uint64_t id)
{
    // Triggers hold element IDs, not names, so the name is looked up when the description is
    // built.
    return CAppCore::LookupElemById(elemType, static_cast<unsigned long>(id), false);
}

CCString CEventTrigger::_Quoted(const CCString& text)
{
    CCString quoted("\"");
    quoted += text;
    quoted += "\"";
    return quoted;
}

// ID 0 means that no device has been chosen and is tested before the lookup. A real name comes
// back in quotes, the placeholder without them, so the two can't be confused in a sentence.
CCString CEventTrigger::_DevicePart(std::uint64_t deviceID)
{
    if (deviceID == 0)
        return kNoDeviceSelected;
    return _Quoted(_LookupName(kElemType_Device, deviceID));
}

// One tag serves all the kinds, so this and the senders below work for a derived trigger too,
// whatever its class ID. They are static and change no local trigger object.
void CEventTrigger::SendSetName(const CElemID& ref, const CCString& newName, bool wait)
{
    CListElem::SendSetName(kTrigger(), ref, newName, wait);
}

void CEventTrigger::SendSetDescription(const CElemID& ref, const CCString& text, bool wait)
{
    CListElem::SendSetDescription(kTrigger(), ref, text, wait);
}

void CEventTrigger::SendEnableDisable(
    const CElemID& ref, bool enable, std::uint64_t delay, std::uint64_t duration, bool wait)
{
    CEventBase::SendEnableDisable(kTrigger(), ref, enable, delay, duration, wait);
}

void CEventTrigger::SendEnableDisableUpload(const CElemID& ref, bool enable, bool wait)
{
    CEventBase::SendEnableDisableUpload(kTrigger(), ref, enable, wait);
}

void CEventTrigger::SendEnableDisableStealth(const CElemID& ref, bool enable, bool wait)
{
    CEventBase::SendEnableDisableStealth(kTrigger(), ref, enable, wait);
}

// ---- device state change -----------------------------------------------------------------------

CEventDevStateChange::CEventDevStateChange(const CCString& name, const CCString& description)
    : CEventTrigger(kEventClass_DevStateChange, name, description)
{
}

// Fields particular to this kind aren't taken from the source, even when the source is itself a
// device state change; use Clone or copyFrom for a full copy.
CEventDevStateChange::CEventDevStateChange(const CEventBase& source)
    : CEventTrigger(source, kEventClass_DevStateChange)
{
}

std::unique_ptr<CListElem> CEventDevStateChange::Clone() const
{
    return std::make_unique<CEventDevStateChange>(*this);
}

void CEventDevStateChange::copyFrom(const CListElem* source)
{
    _CheckCopyFromSource(source);
    *this = static_cast<const CEventDevStateChange&>(*source);
}

CXmlDict CEventDevStateChange::SaveXml(int form, bool omitActions) const
{
    CXmlDict dict = CEventTrigger::SaveXml(form, omitActions);
    dict[kKeyDeviceID].SetULong(mDeviceID);
    dict[kKeyDeviceStateChange].SetLong(mStateChange);
    // Both range tests rest on the numeric order of the change constants: renumbering them or
    // inserting one can alter which keys are written. A plain "changes" trigger saves its selector
    // but no value, while "equal" to "less" save both.
    if (mStateChange >= kChange_BecomesOn && mStateChange <= kChange_Changes)
        dict[kKeyDeviceStateSelector].SetString(mStateSelector);
    if (mStateChange >= kChange_Equal && mStateChange <= kChange_Less)
        dict[kKeyDeviceStateValue].SetString(mStateValue);
    return dict;
}

void CEventDevStateChange::LoadXml(const CXmlDict& dict)
{
    CEventTrigger::LoadXml(dict);
    mDeviceID = dict.Get(kKeyDeviceID).GetULong();
    mStateChange = static_cast<int>(dict.Get(kKeyDeviceStateChange).GetLong());
    // SaveXml may leave these two keys out, so they are read only when present. A missing key
    // leaves the field as it was, which matters when an object already in use is loaded again.
    if (dict.HasKey(kKeyDeviceStateSelector))
        mStateSelector = dict.GetValue(kKeyDeviceStateSelector);
    if (dict.HasKey(kKeyDeviceStateValue))
        mStateValue = dict.GetValue(kKeyDeviceStateValue);
}

CCString CEventDevStateChange::_Describe(bool detailed) const
{
    // The short label needs no lookup, so it works even when the device is gone.
    if (!detailed)
        return "device changed";
    // Unknown change types end here, which leaves kChange_Changes as the one value that reaches
    // the default of the switch below.
    if (mStateChange < kChange_BecomesOn || mStateChange > kChange_Changes)
        return "-unknown device state change type-";

    const CCString device = _DevicePart(mDeviceID);
    CCString phrase;
    switch (mStateChange) {
    case kChange_BecomesOn:
    case kChange_BecomesOff: {
        CCString onLabel("on");
        CCString offLabel("off");
        // A device can have its own words for on and off, depending on the state selector. With no
        // device chosen or the application not enabled, the plain words stay. A device ID that the
        // cache lacks makes WithDevice throw, and the whole description becomes "error
        // calculating".
        if (mDeviceID != 0 && CAppCore::IsAppEnabled()) {
            WithDevice(mDeviceID, [&](const CDeviceBase& found) {
                found.GetStateOnOffLabels(mStateSelector, onLabel, offLabel);
            });
        }
        phrase = Join({ "becomes", mStateChange == kChange_BecomesOn ? onLabel : offLabel });
        break;
    }
    case kChange_Equal:
        phrase = Join({ "becomes equal to", mStateValue });
        break;
    case kChange_NotEqual:
        phrase = Join({ "becomes NOT equal to", mStateValue });
        break;
    case kChange_Greater:
        phrase = Join({ "becomes greater than", mStateValue });
        break;
    case kChange_Less:
        phrase = Join({ "becomes less than", mStateValue });
        break;
    default:
        phrase = "changes";
        break;
    }
    // For a device named Boiler, selector temp, kChange_Greater and value 70 this gives: "Boiler"
    // temp becomes greater than 70. The selector appears as stored.
    return Join({ device, mStateSelector, phrase });
}

// ---- variable value change ------------------------------------------------------------------------

CEventVarValChange::CEventVarValChange(const CCString& name, const CCString& description)
    : CEventTrigger(kEventClass_VarValChange, name, description)
{
}

CEventVarValChange::CEventVarValChange(const CEventBase& source)
    : CEventTrigger(source, kEventClass_VarValChange)
{
}

std::unique_ptr<CListElem> CEventVarValChange::Clone() const
{
    return std::make_unique<CEventVarValChange>(*this);
}

void CEventVarValChange::copyFrom(const CListElem* source)
{
    _CheckCopyFromSource(source);
    *this = static_cast<const CEventVarValChange&>(*source);
}

CXmlDict CEventVarValChange::SaveXml(int form, bool omitActions) const
{
    CXmlDict dict = CEventTrigger::SaveXml(form, omitActions);
    dict[kKeyVarChange].SetLong(mVarChange);
    dict[kKeyVarID].SetULong(mVarID);
    // Unlike the device trigger, this one writes the value for every kind of change, even "becomes
    // true" or "changes", which don't use it. LoadXml can therefore read it without testing for
    // the key.
    dict[kKeyVarValue].SetString(mVarValue);
    return dict;
}

void CEventVarValChange::LoadXml(const CXmlDict& dict)
{
    CEventTrigger::LoadXml(dict);
    mVarChange = static_cast<int>(dict.Get(kKeyVarChange).GetLong());
    mVarID = dict.Get(kKeyVarID).GetULong();
    mVarValue = dict.GetValue(kKeyVarValue);
}

CCString CEventVarValChange::_Describe(bool detailed) const
{
    if (!detailed)
        return "variable changed";
    // Variable names are not quoted, unlike device names: a variable Count with kChange_Equal and
    // 5 reads "variable Count becomes equal to 5".
    CCString text("variable ");
    text += mVarID == 0 ? CCString("-no variabled selected-") : _LookupName(kElemType_Variable, mVarID);
    text += " ";
    switch (mVarChange) {
    case kChange_BecomesTrue:
        text += "becomes true";
        break;
    case kChange_BecomesFalse:
        text += "becomes false";
        break;
    case kChange_Equal:
        text += Join({ "becomes equal to", mVarValue });
        break;
    case kChange_NotEqual:
        text += Join({ "becomes NOT equal to", mVarValue });
        break;
    case kChange_Greater:
        text += Join({ "becomes greater than", mVarValue });
        break;
    case kChange_Less:
        text += Join({ "becomes less than", mVarValue });
        break;
    case kChange_Changes:
        text += "changes";
        break;
    // An unknown change type adds nothing, so the text stops after the name and its space. The
    // device trigger reports such a type in words instead.
    default:
        break;
    }
    return text;
}

// ---- INSTEON command received ------------------------------------------------------------------------

CEventInstnCmdRcvd::CEventInstnCmdRcvd(const CCString& name, const CCString& description)
    : CEventTrigger(kEventClass_InstnCmdRcvd, name, description)
{
}

CEventInstnCmdRcvd::CEventInstnCmdRcvd(const CEventBase& source)
    : CEventTrigger(source, kEventClass_InstnCmdRcvd)
{
}

std::unique_ptr<CListElem> CEventInstnCmdRcvd::Clone() const
{
    return std::make_unique<CEventInstnCmdRcvd>(*this);
}

void CEventInstnCmdRcvd::copyFrom(const CListElem* source)
{
    _CheckCopyFromSource(source);
    *this = static_cast<const CEventInstnCmdRcvd&>(*source);
}

bool CEventInstnCmdRcvd::IsAllOrAnyCommand() const
{
    // The commands whose sentence has no button or group number. The status broadcast isn't in
    // this list, so _Describe tests for it separately.
    switch (mInstnCommand) {
    case kInstn_AllOn:
    case kInstn_AllOff:
    case kInstn_AllBrighten:
    case kInstn_AllDim:
    case kInstn_AnyCommand:
    case kInstn_AllOnInstant:
    case kInstn_AllOffInstant:
        return true;
    default:
        return false;
    }
}

CXmlDict CEventInstnCmdRcvd::SaveXml(int form, bool omitActions) const
{
    CXmlDict dict = CEventTrigger::SaveXml(form, omitActions);
    dict[kKeyInstnCommand].SetLong(mInstnCommand);
    dict[kKeyInstnGroupNum].SetULong(mGroupNum);
    dict[kDeviceSource()].SetLong(mDeviceSource);
    // The device ID is saved for the device source alone. A device picked before the user switched
    // to "any device" stays in this object but is lost after saving and loading.
    if (mDeviceSource == kSource_Device)
        dict[kKeyDeviceID].SetULong(mDeviceID);
    return dict;
}

void CEventInstnCmdRcvd::LoadXml(const CXmlDict& dict)
{
    CEventTrigger::LoadXml(dict);
    mInstnCommand = static_cast<int>(dict.Get(kKeyInstnCommand).GetLong());
    // Kept in eight bits, so a stored number above 255 wraps: 257 would load as 1.
    mGroupNum = static_cast<std::uint8_t>(dict.Get(kKeyInstnGroupNum).GetULong());
    if (dict.HasKey(kKeyDeviceID))
        mDeviceID = dict.Get(kKeyDeviceID).GetULong();
    // DeviceSource wins when present. Otherwise AnyDevice decides: true gives kSource_AnyDevice,
    // false gives kSource_Device. With neither key the source is set to the device, so unlike the
    // device ID it doesn't keep its earlier value.
    if (dict.HasKey(kDeviceSource()))
        mDeviceSource = static_cast<int>(dict.Get(kDeviceSource()).GetLong());
    else if (dict.HasKey(kKeyAnyDevice))
        mDeviceSource = dict.Get(kKeyAnyDevice).GetBool() ? kSource_AnyDevice : kSource_Device;
    else
        mDeviceSource = kSource_Device;
}

CCString CEventInstnCmdRcvd::_Describe(bool detailed) const
{
    if (!detailed)
        return "insteon command";

    CCString source;
    // Any source other than kSource_AnyDevice is described as a device, so an unexpected value
    // with ID 0 reads as no device selected.
    if (mDeviceSource == kSource_AnyDevice)
        source = "any device";
    else
        source = _DevicePart(mDeviceID);

    CCString text = Join({ "insteon", source });
    // The group number is left out where it would say nothing: for all, any and status broadcast
    // commands.
    if (!IsAllOrAnyCommand() && !IsStatusBroadcastCommand()) {
        CCString groupWord("button/group");
        // The word for the number depends on the device's class, so the device must be known.
        // Without one, or with the application not enabled, the neutral "button/group" stays. As
        // in the device trigger, a device missing from the cache makes the description fail.
        if (CAppCore::IsAppEnabled() && mDeviceSource == kSource_Device && mDeviceID != 0) {
            WithDevice(mDeviceID, [&](const CDeviceBase& device) {
                switch (device.GetClass()) {
                case kDeviceClass_MultiIO:
                    groupWord = "input";
                    break;
                case kDeviceClass_Sensor:
                    groupWord = "group";
                    break;
                default:
                    groupWord = "button";
                    break;
                }
            });
        }
        text = Join({ text, groupWord, CCString(static_cast<unsigned long>(mGroupNum)) });
    }
    // A sensor named Door with group 1 and the on command gives: insteon "Door" group 1 on
    // received. With kInstn_AllOff from any device it is "insteon any device all off received".
    return Join({ text, InstnCommandWords(mInstnCommand), "received" });
}

// ---- X10 command received ------------------------------------------------------------------------------

CEventX10CmdRcvd::CEventX10CmdRcvd(const CCString& name, const CCString& description)
    : CEventTrigger(kEventClass_X10CmdRcvd, name, description)
{
}

CEventX10CmdRcvd::CEventX10CmdRcvd(const CEventBase& source)
    : CEventTrigger(source, kEventClass_X10CmdRcvd)
{
}

std::unique_ptr<CListElem> CEventX10CmdRcvd::Clone() const
{
    return std::make_unique<CEventX10CmdRcvd>(*this);
}

void CEventX10CmdRcvd::copyFrom(const CListElem* source)
{
    _CheckCopyFromSource(source);
    *this = static_cast<const CEventX10CmdRcvd&>(*source);
}

// House and unit code are both taken out of the one stored address. Neither getter tests for
// kX10AddressNotSet, so the caller should, as _Describe does.
std::uint8_t CEventX10CmdRcvd::GetHouseCode() const
{
    return X10GetHouseCode(mX10Address);
}

std::uint8_t CEventX10CmdRcvd::GetUnitCode() const
{
    return X10GetUnitCode(mX10Address);
}

CXmlDict CEventX10CmdRcvd::SaveXml(int form, bool omitActions) const
{
    CXmlDict dict = CEventTrigger::SaveXml(form, omitActions);
    dict[kKeyX10Command].SetLong(mX10Command);
    // Each optional key is tied to one setting: the A/V function to the A/V button command, the
    // address to the address source, the device ID to the device source. With any device or no
    // source, neither the address nor the device ID is written.
    if (mX10Command == kX10_AvButton)
        dict[kKeyX10AvFunction].SetULong(mAvFunction);
    dict[kDeviceSource()].SetLong(mDeviceSource);
    if (mDeviceSource == kSource_X10Address)
        dict[kKeyX10DeviceAddress].SetULong(mX10Address);
    if (mDeviceSource == kSource_Device)
        dict[kKeyDeviceID].SetULong(mDeviceID);
    return dict;
}

void CEventX10CmdRcvd::LoadXml(const CXmlDict& dict)
{
    CEventTrigger::LoadXml(dict);
    mX10Command = static_cast<int>(dict.Get(kKeyX10Command).GetLong());
    if (dict.HasKey(kKeyX10AvFunction))
        mAvFunction = static_cast<std::uint32_t>(dict.Get(kKeyX10AvFunction).GetULong());
    if (dict.HasKey(kKeyDeviceID))
        mDeviceID = dict.Get(kKeyDeviceID).GetULong();
    if (dict.HasKey(kKeyX10DeviceAddress))
        mX10Address = dict.Get(kKeyX10DeviceAddress).GetUShort();
    // The source is settled last because the fallback below depends on the command, device ID and
    // address read above. A dictionary without DeviceSource, with an ordinary command, DeviceID 0
    // and a set address, ends as kSource_X10Address; with the address not set it becomes
    // kSource_Device. The fallback looks at the fields and not the keys, so values left from an
    // earlier load count as well.
    if (dict.HasKey(kDeviceSource())) {
        mDeviceSource = static_cast<int>(dict.Get(kDeviceSource()).GetLong());
        return;
    }
    // Stored before the source was a field of its own.
    if (mX10Command == kX10_AvButton)
        mDeviceSource = kSource_None;
    else if (IsHouseCodeCommand())
        mDeviceSource = kSource_X10Address;
    else if (dict.HasKey(kKeyAnyDevice) && dict.Get(kKeyAnyDevice).GetBool())
        mDeviceSource = kSource_AnyDevice;
    else if (mDeviceID != 0 || mX10Address == kX10AddressNotSet)
        mDeviceSource = kSource_Device;
    else
        mDeviceSource = kSource_X10Address;
}

CCString CEventX10CmdRcvd::_Describe(bool detailed) const
{
    if (!detailed)
        return "x10 command";
    // The A/V button and house code commands come first because their sentences name no single
    // device; the source is ignored for both.
    if (mX10Command == kX10_AvButton)
        return CCString("remote '") + X10AvFunctionName(mAvFunction) + "' pressed";
    if (IsHouseCodeCommand()) {
        // With a house code shown as A and the all lights on command, the result is "x10 all
        // lights on (house code A) received".
        const CCString house = mX10Address == kX10AddressNotSet
            ? CCString("(-no house code selected-)")
            : Join({ "(house code", X10HouseCodeToStr(GetHouseCode()) + ")" });
        return Join({ "x10", X10HouseCommandWords(mX10Command), house, "received" });
    }

    // A source counts only when its value is set too. A device source with ID 0, an address source
    // without an address and kSource_None all end at the placeholder.
    CCString source;
    if (mDeviceSource == kSource_Device && mDeviceID != 0)
        source = _DevicePart(mDeviceID);
    else if (mDeviceSource == kSource_X10Address && mX10Address != kX10AddressNotSet)
        source = X10AddressToStr(mX10Address);
    else if (mDeviceSource == kSource_AnyDevice)
        source = "any device";
    else
        source = kNoDeviceSelected;
    return Join({ "x10", source, X10CommandWords(mX10Command), "received" });
}

// ---- e-mail received ---------------------------------------------------------------------------------

CEventEmailRcvd::CEventEmailRcvd(const CCString& name, const CCString& description)
    : CEventTrigger(kEventClass_EmailRcvd, name, description)
{
}

CEventEmailRcvd::CEventEmailRcvd(const CEventBase& source)
    : CEventTrigger(source, kEventClass_EmailRcvd)
{
}

std::unique_ptr<CListElem> CEventEmailRcvd::Clone() const
{
    return std::make_unique<CEventEmailRcvd>(*this);
}

void CEventEmailRcvd::copyFrom(const CListElem* source)
{
    _CheckCopyFromSource(source);
    *this = static_cast<const CEventEmailRcvd&>(*source);
}

CXmlDict CEventEmailRcvd::SaveXml(int form, bool omitActions) const
{
    CXmlDict dict = CEventTrigger::SaveXml(form, omitActions);
    dict[kKeyEmailType].SetLong(mEmailType);
    // The filters are saved for the matching type alone; for other types, text still held in the
    // object is not written.
    if (mEmailType == kEmail_Matching) {
        dict[kKeyEmailSubject].SetString(mSubject);
        dict[kKeyEmailFrom].SetString(mFrom);
    }
    return dict;
}

void CEventEmailRcvd::LoadXml(const CXmlDict& dict)
{
    CEventTrigger::LoadXml(dict);
    // The type is read first because it decides whether the filters are read. For another type,
    // subject and sender keep what they held before.
    mEmailType = static_cast<int>(dict.Get(kKeyEmailType).GetLong());
    if (mEmailType == kEmail_Matching) {
        mSubject = dict.GetValue(kKeyEmailSubject);
        mFrom = dict.GetValue(kKeyEmailFrom);
    }
}

CCString CEventEmailRcvd::_Describe(bool detailed) const
{
    if (!detailed)
        return "email received";
    if (mEmailType == kEmail_Any)
        return "any email received";
    // An unknown type gives an empty text, not an error.
    if (mEmailType != kEmail_Matching)
        return CCString();
    // Each filter adds its part only when filled in. The subject Alarm alone gives: email with
    // subject "Alarm". With both empty, the text says that the trigger isn't complete.
    CCString text("email");
    if (!mFrom.IsEmpty())
        text = Join({ text, "from", mFrom });
    if (!mSubject.IsEmpty())
        text = Join({ text, "with subject", _Quoted(mSubject) });
    if (mFrom.IsEmpty() && mSubject.IsEmpty())
        text = Join({ text, "-valid trigger not chosen-" });
    return text;
}

// ---- the kinds without fields -----------------------------------------------------------------------

#define ORVANE_DEFINE_PLAIN_TRIGGER(ClassName, classId, shortLabel, sentence)                                \
    ClassName::ClassName(const CCString& name, const CCString& description)                                  \
        : CEventTrigger(classId, name, description)                                                          \
    {                                                                                                        \
    }                                                                                                        \
    ClassName::ClassName(const CEventBase& source)                                                           \
        : CEventTrigger(source, classId)                                                                     \
    {                                                                                                        \
    }                                                                                                        \
    std::unique_ptr<CListElem> ClassName::Clone() const                                                      \
    {                                                                                                        \
        return std::make_unique<ClassName>(*this);                                                           \
    }                                                                                                        \
    void ClassName::copyFrom(const CListElem* source)                                                        \
    {                                                                                                        \
        _CheckCopyFromSource(source);                                                                        \
        *this = static_cast<const ClassName&>(*source);                                                      \
    }                                                                                                        \
    CCString ClassName::_Describe(bool detailed) const                                                       \
    {                                                                                                        \
        return detailed ? CCString(sentence) : CCString(shortLabel);                                         \
    }

// These kinds hold no data of their own and define no SaveXml or LoadXml here, so the class ID is
// what tells them apart. The first text is the short label, the second the detailed sentence. The
// header must still declare each class with the members the macro defines.
ORVANE_DEFINE_PLAIN_TRIGGER(CEventInterfaceInited, kEventClass_InterfaceInited, "interface initialized",
    "interface connection initialized")
ORVANE_DEFINE_PLAIN_TRIGGER(CEventInterfaceFailed, kEventClass_InterfaceFailed, "interface failure",
    "interface connection failure detected")
ORVANE_DEFINE_PLAIN_TRIGGER(
    CEventPowerFailure, kEventClass_PowerFailure, "power failure", "power failure detected")
ORVANE_DEFINE_PLAIN_TRIGGER(CEventServerStartup, kEventClass_ServerStartup, "startup", "server startup")
ORVANE_DEFINE_PLAIN_TRIGGER(CEventServerShutdown, kEventClass_ServerShutdown, "shutdown", "server shutdown")

#undef ORVANE_DEFINE_PLAIN_TRIGGER

// ---- plugin trigger ------------------------------------------------------------------------------------

CEventPluginTrigger::CEventPluginTrigger(
    const CCString& pluginId, const CCString& typeId, const CCString& name, const CCString& description)
    : CEventTrigger(kEventClass_PluginTrigger, name, description)
    , mPluginID(pluginId)
    , mTypeID(typeId)
{
}

// The class change needs both IDs as arguments because a general event has none to take over.
CEventPluginTrigger::CEventPluginTrigger(
    const CEventBase& source, const CCString& pluginId, const CCString& typeId)
    : CEventTrigger(source, kEventClass_PluginTrigger)
    , mPluginID(pluginId)
    , mTypeID(typeId)
{
}

// Memberwise copies, so the plugin name and type label travel along with the two IDs. Clone relies
// on the constructor, copyFrom on the assignment.
CEventPluginTrigger::CEventPluginTrigger(const CEventPluginTrigger& other) = default;
CEventPluginTrigger& CEventPluginTrigger::operator=(const CEventPluginTrigger& other) = default;

std::unique_ptr<CListElem> CEventPluginTrigger::Clone() const
{
    return std::make_unique<CEventPluginTrigger>(*this);
}

void CEventPluginTrigger::copyFrom(const CListElem* source)
{
    _CheckCopyFromSource(source);
    *this = static_cast<const CEventPluginTrigger&>(*source);
}

// The name and the type label describe the old plugin; left in place, they would be shown and
// saved beside the new ID. The type ID stays, so a caller who also changes the type has to call
// SetTypeID.
void CEventPluginTrigger::SetPluginID(const CCString& pluginId)
{
    mPluginID = pluginId;
    mPluginUiName = CCString();
    mTypeLabel = CCString();
}

// The plugin's name doesn't depend on the type, so the label is the only text to clear.
void CEventPluginTrigger::SetTypeID(const CCString& typeId)
{
    mTypeID = typeId;
    mTypeLabel = CCString();
}

CXmlDict CEventPluginTrigger::SaveXml(int form, bool omitActions) const
{
    CXmlDict dict = CEventTrigger::SaveXml(form, omitActions);
    dict[kKeyPluginID].SetString(mPluginID);
    dict[kKeyTypeIdPlugin].SetString(mTypeID);
    // The two texts are optional, and an empty one is left out altogether. LoadXml then leaves its
    // field untouched, which in a newly made trigger is still empty.
    if (!mPluginUiName.IsEmpty())
        dict[kKeyPluginUiName].SetString(mPluginUiName);
    if (!mTypeLabel.IsEmpty())
        dict[kKeyTypeLabelPlugin].SetString(mTypeLabel);
    return dict;
}

void CEventPluginTrigger::LoadXml(const CXmlDict& dict)
{
    CEventTrigger::LoadXml(dict);
    mPluginID = dict.GetValue(kKeyPluginID);
    mTypeID = dict.GetValue(kKeyTypeIdPlugin);
    if (dict.HasKey(kKeyPluginUiName))
        mPluginUiName = dict.GetValue(kKeyPluginUiName);
    if (dict.HasKey(kKeyTypeLabelPlugin))
        mTypeLabel = dict.GetValue(kKeyTypeLabelPlugin);
}

// The text comes from the first source that has one: the plugin's own description when details are
// wanted and a plugin is set, then the type label, then a fixed phrase. An empty description falls
// through, so a label "Motion Detected" reads "motion detected" in both forms.
CCString CEventPluginTrigger::_Describe(bool detailed) const
{
    CCString text;
    if (detailed && !mPluginID.IsEmpty())
        text = GetMetaProps(mPluginID).GetValue(kKeyMetaDescription);
    if (text.IsEmpty())
        text = mTypeLabel.IsEmpty() ? CCString("plugin trigger") : mTypeLabel;
    // Lowercased in the local copy, so mTypeLabel keeps its capitals for saving.
    text.ToLowerCase();
    return text;
}
