// The states part of CDeviceBase: state values and their texts, the native
// states of the base (battery, energy meter), state lists with the rows a
// plugin adds, the merge of "States" with a new state list, the display state
// and the state image type.

#include "model/elements/DeviceBase.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <set>
#include <utility>

namespace {

const CCString kKeyType("Type");
const CCString kKeyKey("Key");
const CCString kKeyStateLabel("StateLabel");
const CCString kKeyTriggerLabel("TriggerLabel");
const CCString kKeyDisabled("Disabled");
const CCString kKeyOnLabel("OnLabel");
const CCString kKeyOffLabel("OffLabel");
const CCString kItemName("Item");
const CCString kDataName("Data");
const CCString kStatesName("States");
const CCString kUnknown("unknown");
const CCString kUiSuffix(kDevStateUiSuffix);

const CCString kFuncGetDeviceStateList("getDeviceStateList");
const CCString kFuncGetDeviceDisplayStateId("getDeviceDisplayStateId");

// The native states of the base: made once, kept for the whole run.
const std::set<CCString>& NativeStateKeys()
{
    // The set is allocated and never deleted, so a lookup made while other statics are being
    // destroyed at exit still finds it alive.
    static const std::set<CCString>& keys
        = *new std::set<CCString> { kDevState_BatteryLevel, kDevState_CurEnergyLevel,
              kDevState_AccumEnergyTotal, kDevState_AccumEnergyTimeDelta, kDevState_LastChangedVia };
    return keys;
}

const std::set<CCString>& NativeUiStateKeys()
{
    static const std::set<CCString>& keys = *new std::set<CCString> { kDevState_AccumEnergyTimeDelta };
    return keys;
}

// A hit anywhere in the text counts, also inside a longer word: "inactive" contains "active".
// Callers must therefore order their tests with care.
bool ContainsAny(const CCString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.Contains(CCString(word), false))
            return true;
    }
    return false;
}

// Compares the whole text, so "door closed" does not equal "closed".
bool EqualsAny(const CCString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.Compare(CCString(word), false) == 0)
            return true;
    }
    return false;
}

// A boolean of the row's kind: the old value carried over when it already is
// one; otherwise a new boolean of the subtype, true only for the true word.
CXmlContainer SyncBool(const CXmlContainer& old, const CCString& key, TXmlBoolSubtype subtype,
    std::initializer_list<TXmlBoolSubtype> keptSubtypes, const char* trueWord)
{
    if (old.GetType() == kXmlBool) {
        for (TXmlBoolSubtype kept : keptSubtypes) {
            if (old.GetSubtype() == kept)
                return old;
        }
    }
    // Any text but the true word (the false word included) gives false.
    CXmlContainer value(kXmlBool, key);
    // The comparison is with this row's true word only: an old text "on" synced to a true/false
    // row becomes false, because "on" is not "true".
    value.SetBool(old.GetValue() == trueWord, subtype);
    return value;
}

} // namespace

// ---- state-list rows -------------------------------------------------------------------------

void AddStateListRow(CXmlVector& list, std::uint16_t type, const CCString& key, const CCString& stateLabel,
    const CCString& triggerLabel, const CCString& onLabel, const CCString& offLabel, bool disabled)
{
    CXmlDict row(kItemName);
    row[kKeyType].SetUShort(type);
    row[kKeyKey].SetString(key);
    row[kKeyStateLabel].SetString(stateLabel);
    row[kKeyTriggerLabel].SetString(triggerLabel);
    row[kKeyDisabled].SetBool(disabled);
    // Labels go in as a pair or not at all: with only one of them given, the row has neither
    // field.
    if (!onLabel.IsEmpty() && !offLabel.IsEmpty()) {
        row[kKeyOnLabel].SetString(onLabel);
        row[kKeyOffLabel].SetString(offLabel);
    }
    list.Append(row);
}

// The row's Key is empty, which makes _SyncStatesToStateList pass over it, so a separator never
// turns into a state.
const CXmlDict& GetStateListSeparatorRow()
{
    static const CXmlDict& row = []() -> const CXmlDict& {
        CXmlDict* separator = new CXmlDict(kItemName);
        (*separator)[kKeyType].SetUShort(kStateRow_Separator);
        (*separator)[kKeyKey].SetString(CCString());
        (*separator)[kKeyStateLabel].SetString("_Separator");
        (*separator)[kKeyTriggerLabel].SetString("_Separator");
        (*separator)[kKeyDisabled].SetBool(false);
        return *separator;
    }();
    return row;
}

// ---- values and texts --------------------------------------------------------------------------

CCString CDeviceBase::GetStateValue(const CCString& key, bool log) const
{
    // Two kinds of miss give different answers: an empty key gives "unknown", while a key absent
    // from mStates gives an empty text, with an error line only if log is set.
    if (key.IsEmpty())
        return kUnknown;
    if (const CXmlContainer* value = mStates.Find(key))
        return value->GetValue();
    if (log) {
        CCString name = GetName();
        name.Quote();
        LogErrorF("device %s state key %s not defined", name.GetCString(), key.GetCString());
    }
    return CCString();
}

CCString CDeviceBase::GetStateUiValue(const CCString& key, bool log) const
{
    if (key.IsEmpty())
        return kUnknown;
    // The display text of a state is stored in mStates beside the raw value, under the key plus
    // the suffix. Without such an entry the raw value is the answer, and only a miss of that one
    // can be logged.
    const CCString uiKey = key + kUiSuffix;
    if (const CXmlContainer* value = mStates.Find(uiKey))
        return value->GetValue();
    return GetStateValue(key, log);
}

bool CDeviceBase::SupportsBatteryLevel() const
{
    return mProperties.GetBool(kDevProp_SupportsBatteryLevel);
}

std::int16_t CDeviceBase::GetBatteryLevel() const
{
    // A device without battery support reports a full 100, so comparing levels does not make it
    // look low. With support, a missing state is logged and its empty text is converted.
    return SupportsBatteryLevel() ? GetStateValue(kDevState_BatteryLevel, true).ToShort() : 100;
}

CCString CDeviceBase::GetBatteryLevelStr() const
{
    return SupportsBatteryLevel() ? GetStateUiValue(kDevState_BatteryLevel, true) : CCString("100%");
}

bool CDeviceBase::HasEnergyMeterProp() const
{
    return mProperties.GetBool(kDevProp_SupportsEnergyMeter);
}

bool CDeviceBase::SupportsEnergyMeterCurPower() const
{
    return mProperties.GetBool(kDevProp_SupportsEnergyMeterCurPower);
}

CCString CDeviceBase::GetCurEnergyLevelStr() const
{
    // Unlike the battery texts, a missing energy state is not logged here: the caller just gets an
    // empty text. The "0 W" is for devices without the current power property.
    return SupportsEnergyMeterCurPower() ? GetStateUiValue(kDevState_CurEnergyLevel, false) : CCString("0 W");
}

CCString CDeviceBase::GetAccumEnergyTotalStr() const
{
    return HasEnergyMeterProp() ? GetStateUiValue(kDevState_AccumEnergyTotal, false) : CCString("0 kWh");
}

std::uint64_t CDeviceBase::GetAccumEnergyBaseTime() const
{
    // The base time is a property, not a state, so syncing the states does not touch it. Zero
    // stands both for no meter and for no stored time.
    return HasEnergyMeterProp() ? mProperties.GetULong(kDevProp_AccumEnergyBaseTime, 0) : 0;
}

// ---- virtual operations of the base ----------------------------------------------------------

void CDeviceBase::UpdateClassTypeFlags() { }

bool CDeviceBase::SupportsEnergyMeter() const
{
    // The rows, texts and image type in this part ask HasEnergyMeterProp directly, so an override
    // of this method changes none of them.
    return HasEnergyMeterProp();
}

bool CDeviceBase::HasStates() const
{
    return !mStates.IsEmpty();
}

bool CDeviceBase::IsNativeStateKey(const CCString& key) const
{
    // The answer depends on the key alone: the battery level key is native even on a device that
    // has no battery support.
    return NativeStateKeys().count(key) != 0;
}

bool CDeviceBase::HasNativeUiStateValue(const CCString& key) const
{
    return NativeUiStateKeys().count(key) != 0;
}

CCString CDeviceBase::_CalcRawStateValueStr(const CCString&) const
{
    return kUnknown;
}

CCString CDeviceBase::_CalcUiStateValueStr(const CCString& key) const
{
    // A class that overrides only the raw text gets the same text for display.
    return _CalcRawStateValueStr(key);
}

void CDeviceBase::GetStateOnOffLabels(const CCString&, CCString& onLabel, CCString& offLabel) const
{
    // Both outputs are overwritten for whatever key is asked, so callers need not preset them.
    onLabel = CCString::OnString();
    offLabel = CCString::OffString();
}

CCString CDeviceBase::GetStateValueStr(const CCString& key) const
{
    return GetStateValue(key, true);
}

// ---- state lists ---------------------------------------------------------------------------------

CXmlVector CDeviceBase::BuildStateList() const
{
    // The order matters for the layout: the native rows see the plugin rows already in the list
    // and put a separator between the two groups.
    CXmlVector list(kDataName);
    _AddPluginStateRows(list);
    _AddNativeStateRows(list);
    return list;
}

void CDeviceBase::_AddPluginStateRows(CXmlVector& list) const
{
    // Without both the plugin ID and the type ID there is nothing to ask for, and the list stays
    // as it came in.
    if (mProtocol != kDeviceProtocol_Plugin || mPluginID.IsEmpty() || mTypeIdPlugin.IsEmpty())
        return;
    // The reply is held in a local because rows refers into it and is read until the end of the
    // method.
    const CXmlContainer reply = _CallPluginDeviceFunc(kFuncGetDeviceStateList.GetCString());
    if (!reply.IsVector())
        return;
    const CXmlVector& rows = reply.GetVector();

    std::set<CCString> taken;
    for (const CXmlContainer& row : list) {
        if (!row.IsDict())
            continue;
        const CCString& key = row.GetDict().GetValue(kKeyKey);
        if (!key.IsEmpty())
            taken.insert(key);
    }

    // The separator goes in only when there are rows before it and the plugin sent some too, so it
    // never opens the list.
    if (!list.IsEmpty() && !rows.IsEmpty())
        list.Append(GetStateListSeparatorRow());

    for (const CXmlContainer& row : rows) {
        // The rows come from a plugin: check their form before anything uses them.
        if (!row.IsDict()) {
            LogErrorF("plugin %s state list row is not a dictionary (ignoring)", mPluginID.GetCString());
            continue;
        }
        const CXmlDict& fields = row.GetDict();
        // An empty value passes this type test and is then dropped without an error line by the
        // IsEmpty test below. A Key of another type, such as a number, is logged.
        const CXmlContainer& keyValue = fields.Get(kKeyKey);
        if (keyValue.GetType() != kXmlString && keyValue.GetType() != kXmlEmpty) {
            LogErrorF(
                "plugin %s state list row has a Key that is no text (ignoring)", mPluginID.GetCString());
            continue;
        }
        const CCString& key = keyValue.GetValue();
        if (key.IsEmpty())
            continue;
        // Only the type of the field is checked, not its range. A row with an unknown integer
        // still enters the list and gets no value in _SyncStatesToStateList.
        if (fields.Get(kKeyType).GetType() != kXmlInteger) {
            LogErrorF("plugin %s state key %s has a Type that is no integer (ignoring)",
                mPluginID.GetCString(), key.GetCString());
            continue;
        }
        // _SyncStatesToStateList drops such keys silently; testing here as well gives the plugin's
        // author an error line.
        if (!key.IsValidXmlName()) {
            LogErrorF("plugin %s state key %s is not a valid key name (ignoring)", mPluginID.GetCString(),
                key.GetCString());
            continue;
        }
        if (taken.count(key) != 0) {
            LogErrorF(
                "illegal state key %s defined by plugin -- native state keys cannot be overriden (ignoring)",
                key.GetCString());
            continue;
        }
        // The row is added as the plugin sent it, so fields not checked above, such as the labels,
        // stay in it.
        list.Append(row);
    }
}

void CDeviceBase::_AddNativeStateRows(CXmlVector& list) const
{
    const bool battery = SupportsBatteryLevel();
    const bool meter = HasEnergyMeterProp();
    // One separator serves both native groups. On an empty list, a device with battery and meter
    // but no current power gets three rows and no separator: battery level, total usage and
    // duration.
    if ((battery || meter) && !list.IsEmpty())
        list.Append(GetStateListSeparatorRow());
    if (battery)
        AddStateListRow(list, kStateRow_Number, kDevState_BatteryLevel, "Battery Level", "Battery Level");
    if (meter) {
        // The current power property counts only together with the meter property; alone it adds
        // no row.
        if (SupportsEnergyMeterCurPower())
            AddStateListRow(list, kStateRow_Number, kDevState_CurEnergyLevel, "Current Load (Watts)",
                "Current Load (Watts)");
        AddStateListRow(
            list, kStateRow_Number, kDevState_AccumEnergyTotal, "Total Usage (kWh)", "Total Usage (kWh)");
        AddStateListRow(list, kStateRow_Number, kDevState_AccumEnergyTimeDelta,
            "Duration Since Energy Reset (seconds)", "Duration Since Energy Reset (seconds)");
    }
}

// Builds a new dictionary from the rows and carries over old values that fit the row's type. A
// state whose key has no row is left out and so is lost.
void CDeviceBase::_SyncStatesToStateList(const CXmlVector& list)
{
    // mStates itself is not touched until the last line, so an error thrown while values are
    // converted leaves the device with its old states.
    const CXmlDict oldStates(mStates);
    CXmlDict newStates(kStatesName);

    for (const CXmlContainer& row : list) {
        if (!row.IsDict())
            continue;
        const CXmlDict& fields = row.GetDict();
        const CCString& key = fields.GetValue(kKeyKey);
        // Separators drop out here by their empty key. The name test is repeated because this
        // method takes a list from its caller and cannot rely on the plugin checks.
        if (key.IsEmpty() || !key.IsValidXmlName())
            continue;
        const CXmlContainer& old = oldStates.Get(key);
        const TXmlValueType oldType = old.GetType();
        CXmlContainer value;
        bool hasValue = true;

        switch (fields.Get(kKeyType).GetUShort()) {
        case kStateRow_BoolTrueFalse:
            value = SyncBool(old, key, kXmlBoolTrueFalse, { kXmlBoolTrueFalse }, "true");
            break;
        case kStateRow_BoolOnOff:
        // Custom labels are only another way to show on/off. A value of either subtype is kept as
        // it is, so a row changed from one to the other does not lose its state.
        case kStateRow_BoolCustom:
            value = SyncBool(old, key, kXmlBoolOnOff, { kXmlBoolOnOff, kXmlBoolCustom }, "on");
            break;
        case kStateRow_BoolYesNo:
            value = SyncBool(old, key, kXmlBoolYesNo, { kXmlBoolYesNo }, "yes");
            break;
        case kStateRow_BoolOneZero:
            value = SyncBool(old, key, kXmlBoolOneZero, { kXmlBoolOneZero }, "1");
            break;
        case kStateRow_Number:
            // A number keeps its own kind, integer or real. Other values are read through their
            // text: "21.5" becomes the real 21.5, while "abc" or a missing state becomes the
            // integer 0.
            if (oldType == kXmlInteger || oldType == kXmlReal) {
                value = old;
            } else if (old.GetValue().IsDouble()) {
                value = CXmlContainer(kXmlReal, key);
                value.SetDouble(old.GetValue().ToDouble(), -1);
            } else {
                value = CXmlContainer(kXmlInteger, key);
                value.SetLong(0);
            }
            break;
        case kStateRow_String:
        case kStateRow_StringGroup:
            // A number or boolean becomes its text, so an integer 21 turns into "21". Anything
            // else, a missing state included, starts as an empty string.
            if (oldType == kXmlString) {
                value = old;
            } else if (oldType == kXmlInteger || oldType == kXmlReal || oldType == kXmlBool) {
                value = CXmlContainer(kXmlString, key, old.GetValue());
            } else {
                value = CXmlContainer(kXmlString, key);
            }
            break;
        case kStateRow_Mode:
            // A mode may be held as text or as an integer, and both are kept. All other kinds,
            // reals included, restart at the integer 0.
            if (oldType == kXmlString || oldType == kXmlInteger) {
                value = old;
            } else {
                value = CXmlContainer(kXmlInteger, key);
                value.SetLong(0);
            }
            break;
        default:
            // A row type not listed above makes no state: the key is left out of newStates even if
            // the device had a value for it.
            hasValue = false;
            break;
        }
        if (hasValue)
            newStates[key] = value;

        // The display text has no row of its own, so it must be copied by hand or the rebuild
        // would lose it. It is kept as it was, also when the value above was converted.
        const CCString uiKey = key + kUiSuffix;
        if (oldStates.HasKey(uiKey))
            newStates[uiKey] = oldStates.Get(uiKey);
    }

    // A change of the set of keys (not of values) tells the server to rebuild
    // the device's state structure.
    bool sameKeys = oldStates.GetSize() == newStates.GetSize();
    // Equal sizes are needed before the walk: the loop tests only oldIt against its end, and newIt
    // stays in range because both have the same length. The as_const gives both iterators one
    // type, which a single auto declaration demands.
    for (auto oldIt = oldStates.begin(), newIt = std::as_const(newStates).begin();
         sameKeys && oldIt != oldStates.end(); ++oldIt, ++newIt)
        sameKeys = oldIt->first == newIt->first;
    // The flag is only raised here, never lowered, so a later sync with equal keys does not hide
    // an earlier change that has not been handled yet.
    if (!sameKeys)
        mStatesStructChanged = true;

    mStates = newStates;
}

void CDeviceBase::RefreshStates()
{
    const CXmlVector list = BuildStateList();
    _SyncStatesToStateList(list);
    // Cleared for all protocols, so an ID left from an earlier plugin setup cannot survive; with
    // no ID, GetDisplayStateId picks one from the device's properties.
    mDisplayStateId = CCString();
    if (mProtocol == kDeviceProtocol_Plugin)
        mDisplayStateId = _FetchPluginDisplayStateId();
}

CCString CDeviceBase::_FetchPluginDisplayStateId() const
{
    if (mPluginID.IsEmpty() || mTypeIdPlugin.IsEmpty())
        return CCString();
    const CXmlContainer reply = _CallPluginDeviceFunc(kFuncGetDeviceDisplayStateId.GetCString());
    // A reply that is not a string counts as no choice, which leads to the same fallback as an
    // empty ID.
    return reply.GetType() == kXmlString ? reply.GetValue() : CCString();
}

// Answers true only if a property was really replaced. The changed flag is never set back to
// false, so one flag can gather the result of several calls.
bool CDeviceBase::_MergePropIfChanged(const CXmlDict& props, const CCString& key, bool& changed)
{
    if (!props.HasKey(key))
        return false;
    const CXmlContainer& value = props.Get(key);
    if (mProperties.Get(key) == value)
        return false;
    mProperties[key] = value;
    changed = true;
    return true;
}

bool CDeviceBase::ApplyPluginProps(const CXmlDict& props)
{
    if (mProtocol != kDeviceProtocol_Plugin || mPluginID.IsEmpty())
        return false;
    bool changed = false;
    // A key the plugin leaves out keeps its stored property; it does not fall back to false.
    for (const char* key : { kDevProp_SupportsBatteryLevel, kDevProp_SupportsEnergyMeter,
             kDevProp_SupportsEnergyMeterCurPower, kDevProp_SupportsEnergyMeterReset })
        _MergePropIfChanged(props, CCString(key), changed);

    // When the plugin says nothing, devices of a specific class are taken to support status
    // requests and plain devices are not. Unlike the properties above, this flag is worked out
    // anew on each call.
    const bool statusRequest = props.HasKey(kDevProp_SupportsStatusRequest)
        ? props.Get(kDevProp_SupportsStatusRequest).GetBool()
        : GetClass() != kDeviceClass_Device;
    // The constant is widened to 64 bits before the complement; a 32-bit unsigned mask would also
    // clear the upper half of mTypeFlags2.
    if (statusRequest)
        mTypeFlags2 |= kTypeFlags2_SupportsStatusRequest;
    else
        mTypeFlags2 &= ~static_cast<std::uint64_t>(kTypeFlags2_SupportsStatusRequest);
    // Covers the four properties only: a change of the status request flag alone still answers
    // false.
    return changed;
}

// ---- display state and state image -------------------------------------------------------------

CCString CDeviceBase::GetDisplayStateId() const
{
    // The plugin's choice wins, then the meter, then the battery. A device with both and no plugin
    // choice therefore shows its energy state; one with neither has no display state.
    if (!mDisplayStateId.IsEmpty())
        return mDisplayStateId;
    if (HasEnergyMeterProp())
        return CCString(
            SupportsEnergyMeterCurPower() ? kDevState_CurEnergyLevel : kDevState_AccumEnergyTotal);
    if (SupportsBatteryLevel())
        return CCString(kDevState_BatteryLevel);
    return CCString();
}

std::uint32_t CDeviceBase::GetStateImageType() const
{
    // Values below kStateImage_Generic count as not resolved. A resolved type is cached, so a
    // later change of the state value has no effect on the answer until ResetStateImageType is
    // called.
    if (mStateImageTypeResolved >= kStateImage_Generic)
        return mStateImageTypeResolved;
    mStateImageTypeResolved
        = mStateImageTypeRaw != kStateImage_Automatic ? mStateImageTypeRaw : ResolveStateImageType();
    return mStateImageTypeResolved;
}

void CDeviceBase::ResetStateImageType()
{
    // A fixed type is put in place at once. An automatic one is only marked as open, and the next
    // GetStateImageType works it out from the state values of that moment.
    mStateImageTypeResolved = mStateImageTypeRaw != kStateImage_Automatic
        ? mStateImageTypeRaw
        : std::uint32_t(kStateImage_Unresolved);
}

void CDeviceBase::SetStateImageTypeRaw(std::uint32_t type)
{
    mStateImageTypeRaw = type;
    // Needed after each change of the raw type, or GetStateImageType would go on answering from
    // the cache.
    ResetStateImageType();
}

std::uint32_t CDeviceBase::ResolveStateImageType() const
{
    if (GetProtocolKind() == kDeviceProtocolKind_Plugin) {
        const CCString key = GetDisplayStateId();
        // Reads the raw value, not the display text, and a missing state is not logged: it just
        // leads to the default image.
        const CCString value = key.IsEmpty() ? CCString() : mStates.GetValue(key);
        if (!value.IsEmpty()) {
            // "1" and "0" are left out on purpose of the boolean words: a value of "1" matches no
            // test below and ends at the default image.
            const bool isBoolWord = value.IsBool() && !value.IsOneZero();
            // The whole-text tests must come before the substring tests. "closed" gives the closed
            // image here, while "door closed" fails them all and becomes inactive further down.
            if (EqualsAny(value, { "playing" }))
                return kStateImage_Playing;
            if (EqualsAny(value, { "paused" }))
                return kStateImage_Paused;
            if (EqualsAny(value, { "stopped" }))
                return kStateImage_Stopped;
            if (EqualsAny(value, { "on" }))
                return kStateImage_On;
            if (EqualsAny(value, { "off" }))
                return kStateImage_Off;
            if (EqualsAny(value, { "lock", "locked" }))
                return kStateImage_Locked;
            if (EqualsAny(value, { "unlock", "unlocked" }))
                return kStateImage_Unlocked;
            if (EqualsAny(value, { "close", "closed" }))
                return kStateImage_Closed;
            if (EqualsAny(value, { "open", "opened" }))
                return kStateImage_Open;
            // "inactive" before "active", "disconnected" before "connected",
            // "unavailable" before "available".
            if (ContainsAny(value, { "inactive", "disabled", "closed", "disconnected", "unavailable" }))
                return kStateImage_Inactive;
            // "on" and "off" have been answered above, so this is left to the other false words.
            // The true words wait until the substring tests for active have run, with the same
            // result.
            if (isBoolWord && !value.ToBool())
                return kStateImage_Inactive;
            if (ContainsAny(value, { "active", "enabled", "open", "connected", "available" }))
                return kStateImage_Active;
            if (isBoolWord && value.ToBool())
                return kStateImage_Active;
            // Tested after the active words, so a text that holds both, such as "active tripped",
            // shows as active.
            if (ContainsAny(value, { "tripped", "faulted" }))
                return kStateImage_Tripped;
            if (ContainsAny(value, { "delay" }))
                return kStateImage_Delay;
        }
    }
    // Reached by devices of other protocols, by plugin devices without a display value, and by
    // values that match no word.
    return HasEnergyMeterProp() ? kStateImage_EnergyMeter : kStateImage_Generic;
}
