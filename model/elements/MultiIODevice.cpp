/*
 * Models a device with numbered binary outputs and binary, analog and sensor inputs, keeping
 * counts, values, labels and conversion flags in the device's properties. Values are stored as one
 * joined text per kind; a read splits the text, fills it up to the port count and picks an item by
 * its 1-based number. The state methods turn a state key into such a read and then into text, with
 * the device's own on and off labels for the UI. Changes copy the properties, edit the copy and
 * store it with one SetProperties call. The command senders build a payload and leave these stored
 * values alone.
 */
#include "model/elements/MultiIODevice.h"

#include "foundation/Log.h"
#include "model/elements/DeviceClassSupport.h"

#include <cmath>
#include <limits>

using namespace deviceclass;

namespace {

const CCString kKeyLegacyLogic("LegacyOpenCloseInputLogic");
const CCString kKeyOutputIndex("OutputIndex");
const CCString kKeyOutputVal("OutputVal");
const CCString kClosed("closed");
const CCString kOpen("open");
// Separates the items in the texts this class builds and stores, which SplitListText later takes
// apart again, so the two must agree on the format.
const CCString kListJoin(", ");

constexpr std::uint64_t kTypeFlags2_MultiIOClass = 0x4000;

// Built on the first call and deliberately not destroyed, so a lookup during program exit still
// finds a live set. It holds the four whole-list keys plus the numbered keys for the four port
// kinds, limited by kMaxMultiIOPorts rather than by one device's counts.
const TKeySet& NativeKeys()
{
    static const TKeySet& keys = *[] {
        auto* set = new TKeySet { CCString(kDevState_BinaryOutputsAll), CCString(kDevState_BinaryInputsAll),
            CCString(kDevState_AnalogInputsAll), CCString(kDevState_SensorInputsAll) };
        for (const char* word :
            { kDevState_BinaryOutput, kDevState_BinaryInput, kDevState_AnalogInput, kDevState_SensorInput })
            AddNumberedKeys(*set, word, kMaxMultiIOPorts);
        return set;
    }();
    return keys;
}

// The item at a 1-based number, or null after logging the message.
const CXmlContainer* ItemAt(const CXmlVector& items, std::int64_t number, const char* message)
{
    // The lower bound matters for 0: it would pass the size test and then index items[-1]. The
    // returned pointer refers into items, so the caller must keep that vector alive while using
    // it.
    if (number < 1 || static_cast<std::uint64_t>(number) > items.GetSize()) {
        LogErrorF("%s", message);
        return nullptr;
    }
    return &items[number - 1];
}

CXmlContainer IntegerItem(std::int64_t value)
{
    return CXmlContainer(kXmlInteger, XmlStrItem(), CCString(static_cast<long long>(value)));
}

// The items read as integers, joined by ", ".
CCString JoinIntegers(const CXmlVector& items)
{
    CCString text;
    for (const CXmlContainer& item : items) {
        // An empty text marks the first item. This works because a formatted integer has at least
        // one digit, so the text is not empty after the first append.
        if (!text.IsEmpty())
            text.Append(kListJoin);
        text.Append(CCString(static_cast<long long>(item.GetLong())));
    }
    return text;
}

// "s (on or off)", or "s (ON or OFF)" with the device's own labels.
CCString LabelledStateLabel(const CCString& triggerLabel, const CCString& onLabel, const CCString& offLabel)
{
    return triggerLabel + CCString(" (") + onLabel + CCString(" or ") + offLabel + CCString(")");
}

} // namespace

// Rounds the scaled part to a whole number before adding 32. For example 21 gives 37.8, then 38,
// then 70; -40 gives -72, then -40. The upper limit's literal becomes 2^63 as a double, one more
// than the largest int64, so the test has to be >= to catch that value before the cast.
std::int64_t CelsiusToFahrenheit(std::int64_t celsius)
{
    const double fahrenheit = std::round(static_cast<double>(celsius) * 9.0 / 5.0) + 32.0;
    // Values from Properties can be anything; keep the conversion defined.
    if (fahrenheit >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (fahrenheit <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(fahrenheit);
}

CDeviceMultiIO::CDeviceMultiIO(std::int32_t protocol, const CCString& name, const CCString& description)
    : CDeviceBase(kDeviceClass_MultiIO, protocol, name, description)
{
}

CDeviceMultiIO::CDeviceMultiIO(const CDeviceBase& device)
    : CDeviceBase(device)
{
    // The copied base fields bring the source's class with them, so the class is set again here to
    // match the new object.
    _SetClass(kDeviceClass_MultiIO);
}

CDeviceMultiIO::~CDeviceMultiIO() = default;

std::unique_ptr<CListElem> CDeviceMultiIO::Clone() const
{
    return std::make_unique<CDeviceMultiIO>(*this);
}

void CDeviceMultiIO::copyFrom(const CListElem* source)
{
    // Must come before the cast: it refuses a null source and one of another class, and
    // static_cast checks neither.
    _CheckCopyFromSource(source);
    const auto& other = static_cast<const CDeviceMultiIO&>(*source);
    _CopyDeviceFields(other);
    // The legacy flag is a field of this class, not one of the properties, so it needs its own
    // assignment. A new field added to this class needs one here too.
    mLegacyOpenCloseInputLogic = other.mLegacyOpenCloseInputLogic;
}

void CDeviceMultiIO::UpdateClassTypeFlags()
{
    CDeviceBase::UpdateClassTypeFlags();
    // The class bit is ORed onto the flags that the base call leaves, so those are kept.
    SetTypeFlags2(GetTypeFlags2() | kTypeFlags2_MultiIOClass, false);
}

bool CDeviceMultiIO::HasStates() const
{
    return true;
}

bool CDeviceMultiIO::IsNativeStateKey(const CCString& key) const
{
    return NativeKeys().count(key) != 0 || CDeviceBase::IsNativeStateKey(key);
}

// Tries the four whole-list keys first and then the numbered ones, where KeyNumber yields the port
// in n. A key that fits neither gives UnknownText(). The numbered reads log and fall back to off
// or 0 when the port is outside the list.
CCString CDeviceMultiIO::_CalcRawStateValueStr(const CCString& key) const
{
    return GuardedText(
        "_CalcRawStateValueStr",
        [&] {
            const CXmlDict& props = GetProperties();
            auto listOr = [](const CCString& text, const char* none) {
                return text.IsEmpty() ? CCString(none) : text;
            };
            // The whole-list text is the stored one, not filled up to the count. With four outputs
            // and nothing stored this gives the "no binary output values" text, while the key for
            // output 1 still reads as off.
            if (key == kDevState_BinaryOutputsAll)
                return listOr(props.GetValue(kDevProp_OutputBinaryStates), "no binary output values");
            if (key == kDevState_BinaryInputsAll)
                return listOr(props.GetValue(kDevProp_InputBinaryStates), "no binary input values");
            if (key == kDevState_AnalogInputsAll)
                return listOr(props.GetValue(kDevProp_InputAnalogValues), "no analog input values");
            // Sensor values are converted here, so they go through the list that is filled up to
            // the count. The "no sensor input values" text can therefore appear only when the
            // count is 0.
            if (key == kDevState_SensorInputsAll)
                return listOr(GetInputSensorValuesStr(true), "no sensor input values");
            std::int64_t n = 0;
            if (KeyNumber(key, kDevState_BinaryOutput, n))
                return CCString::FromBoolOnOff(GetOutputBinaryState(n));
            if (KeyNumber(key, kDevState_BinaryInput, n))
                return CCString::FromBoolOnOff(GetInputBinaryState(n));
            if (KeyNumber(key, kDevState_AnalogInput, n))
                return CCString(static_cast<long long>(GetInputAnalogValue(n)));
            if (KeyNumber(key, kDevState_SensorInput, n))
                return CCString(static_cast<long long>(GetInputSensorValue(n, true)));
            return UnknownText();
        },
        UnknownText());
}

// Starts from the raw text and replaces it only for a numbered binary port whose current state has
// a label. Having just the label for on is enough while the port is on; when it goes off the raw
// text shows again.
CCString CDeviceMultiIO::_CalcUiStateValueStr(const CCString& key) const
{
    const CCString raw = _CalcRawStateValueStr(key);
    return GuardedText(
        "_CalcUiStateValueStr",
        [&] {
            const CXmlDict& props = GetProperties();
            std::int64_t n = 0;
            if (KeyNumber(key, kDevState_BinaryOutput, n)) {
                const bool on = GetOutputBinaryState(n);
                const char* labelKey = on ? kDevProp_LabelOutputBinaryOn : kDevProp_LabelOutputBinaryOff;
                if (const CXmlContainer* value = props.Find(labelKey))
                    return value->GetValue();
            } else if (KeyNumber(key, kDevState_BinaryInput, n)) {
                const bool on = GetInputBinaryState(n);
                // The property must exist even in legacy mode: the legacy flag changes which word
                // the label getter returns, not whether a label is used.
                if (on && props.HasKey(kDevProp_LabelInputBinaryOn))
                    return GetInputBinaryOnLabel();
                if (!on && props.HasKey(kDevProp_LabelInputBinaryOff))
                    return GetInputBinaryOffLabel();
            }
            return raw;
        },
        raw);
}

// Each label is replaced on its own, so a device with only an on label gets that one paired with
// the standard off text. Keys other than the numbered binary ones keep both standard texts.
void CDeviceMultiIO::GetStateOnOffLabels(const CCString& key, CCString& onLabel, CCString& offLabel) const
{
    onLabel = CCString::OnString();
    offLabel = CCString::OffString();
    const CXmlDict& props = GetProperties();
    std::int64_t n = 0;
    if (KeyNumber(key, kDevState_BinaryOutput, n)) {
        if (const CXmlContainer* value = props.Find(kDevProp_LabelOutputBinaryOn))
            onLabel = value->GetValue();
        if (const CXmlContainer* value = props.Find(kDevProp_LabelOutputBinaryOff))
            offLabel = value->GetValue();
    } else if (KeyNumber(key, kDevState_BinaryInput, n)) {
        if (props.HasKey(kDevProp_LabelInputBinaryOn))
            onLabel = GetInputBinaryOnLabel();
        if (props.HasKey(kDevProp_LabelInputBinaryOff))
            offLabel = GetInputBinaryOffLabel();
    }
}

// Lists outputs, binary inputs, analog inputs and sensors in that order, leaving out a kind whose
// count is 0. Each kind starts with a row for its whole list, followed by rows for the single
// ports. The rows use the same key words that _CalcRawStateValueStr matches, so a new kind of key
// has to be added in both places and in NativeKeys.
CXmlVector CDeviceMultiIO::BuildStateList() const
{
    CXmlVector list(CCString("Data"));
    const CXmlDict& props = GetProperties();
    bool groupAdded = false;
    // Puts a separator in front of each group but the first. With only outputs and sensors
    // present, one separator stands between them and none at the top.
    auto startGroup = [&] {
        if (groupAdded)
            list.Append(GetStateListSeparatorRow());
        groupAdded = true;
    };
    // One boolean row per port: type 54 with the device's labels when it has both.
    auto addBinaryRows = [&](std::uint16_t count, const char* word, const char* labelWord, bool labelled,
                             const CCString& onLabel, const CCString& offLabel) {
        for (std::uint16_t n = 1; n <= count; ++n) {
            const CCString number(n);
            // Port 2 of "Binary Output" gets the trigger label "Binary Output 2" and the row label
            // "Binary Output 2 (on or off)". With the device labels Up and Down the row label ends
            // in "(Up or Down)" instead.
            const CCString triggerLabel = CCString(labelWord) + CCString(" ") + number;
            if (labelled)
                AddStateListRow(list, kStateRow_BoolCustom, CCString(word) + number,
                    LabelledStateLabel(triggerLabel, onLabel, offLabel), triggerLabel, onLabel, offLabel);
            else
                AddStateListRow(list, kStateRow_BoolOnOff, CCString(word) + number,
                    triggerLabel + CCString(" (on or off)"), triggerLabel);
        }
    };
    auto addNumberRows = [&](std::uint16_t count, const char* word, const char* labelWord) {
        for (std::uint16_t n = 1; n <= count; ++n) {
            const CCString number(n);
            const CCString triggerLabel = CCString(labelWord) + CCString(" ") + number;
            AddStateListRow(list, kStateRow_Number, CCString(word) + number,
                triggerLabel + CCString(" (integer)"), triggerLabel);
        }
    };

    if (const std::uint16_t count = GetNumBinaryOutputs()) {
        startGroup();
        AddStateListRow(list, kStateRow_StringGroup, kDevState_BinaryOutputsAll, "All Binary Outputs",
            "Any Binary Output Changed");
        // Custom rows name both states, so one label alone is not enough and the rows fall back to
        // on or off. This is stricter than GetStateOnOffLabels, which accepts either label by
        // itself.
        const bool labelled
            = props.HasKey(kDevProp_LabelOutputBinaryOn) && props.HasKey(kDevProp_LabelOutputBinaryOff);
        addBinaryRows(count, kDevState_BinaryOutput, "Binary Output", labelled,
            props.GetValue(kDevProp_LabelOutputBinaryOn), props.GetValue(kDevProp_LabelOutputBinaryOff));
    }
    if (const std::uint16_t count = GetNumBinaryInputs()) {
        startGroup();
        AddStateListRow(list, kStateRow_StringGroup, kDevState_BinaryInputsAll, "All Binary Inputs",
            "Any Binary Input Changed");
        const bool labelled
            = props.HasKey(kDevProp_LabelInputBinaryOn) && props.HasKey(kDevProp_LabelInputBinaryOff);
        addBinaryRows(count, kDevState_BinaryInput, "Binary Input", labelled, GetInputBinaryOnLabel(),
            GetInputBinaryOffLabel());
    }
    if (const std::uint16_t count = GetNumAnalogInputs()) {
        startGroup();
        AddStateListRow(list, kStateRow_StringGroup, kDevState_AnalogInputsAll, "All Analog Inputs",
            "Any Analog Input Changed");
        addNumberRows(count, kDevState_AnalogInput, "Analog Input");
    }
    if (const std::uint16_t count = GetNumSensorInputs()) {
        startGroup();
        AddStateListRow(list, kStateRow_StringGroup, kDevState_SensorInputsAll, "All Sensor Inputs",
            "Any Sensor Input Changed");
        addNumberRows(count, kDevState_SensorInput, "Sensor Input");
    }
    _AddPluginStateRows(list);
    _AddNativeStateRows(list);
    return list;
}

// The first kind that has ports decides, with outputs ahead of inputs. A device with no outputs,
// no binary inputs and 3 analog inputs shows the analog list. If the four counts are 0, as before
// InitIOCounts, the base class chooses.
CCString CDeviceMultiIO::GetDisplayStateId() const
{
    if (GetNumBinaryOutputs() > 0)
        return CCString(kDevState_BinaryOutputsAll);
    if (GetNumBinaryInputs() > 0)
        return CCString(kDevState_BinaryInputsAll);
    if (GetNumAnalogInputs() > 0)
        return CCString(kDevState_AnalogInputsAll);
    if (GetNumSensorInputs() > 0)
        return CCString(kDevState_SensorInputsAll);
    return CDeviceBase::GetDisplayStateId();
}

// Only outputs decide the image; inputs have no influence. A single non-zero output is enough, so
// "0, 0, 1" shows on, and a device without output values shows off.
std::uint32_t CDeviceMultiIO::ResolveStateImageType() const
{
    for (const CXmlContainer& item : GetOutputBinaryStates()) {
        if (item.GetULong() != 0)
            return kStateImage_On;
    }
    return kStateImage_Off;
}

CXmlDict CDeviceMultiIO::WriteElemDict(TDeviceDictForm form) const
{
    CXmlDict dict = CDeviceBase::WriteElemDict(form);
    // The key is written only when the flag is set. _SED reads a missing key as false, so both
    // values survive a write and a read.
    if (mLegacyOpenCloseInputLogic)
        dict[kKeyLegacyLogic].SetBool(true);
    return dict;
}

void CDeviceMultiIO::_SED(const CXmlDict& dict)
{
    CDeviceBase::_SED(dict);
    // Unlike a field that stays as it is when its key is absent, this flag is reset to false.
    mLegacyOpenCloseInputLogic = dict.GetBool(kKeyLegacyLogic, false);
}

// Sets the four counts and a matching list of zeros for each kind. Finding even one of the count
// keys already present refuses the call before anything is changed, so existing values are not
// overwritten.
void CDeviceMultiIO::InitIOCounts(std::uint16_t analogInputs, std::uint16_t binaryInputs,
    std::uint16_t sensorInputs, std::uint16_t binaryOutputs)
{
    const CXmlDict& current = GetProperties();
    for (const char* key : { kDevProp_NumAnalogInputs, kDevProp_NumBinaryInputs, kDevProp_NumSensorInputs,
             kDevProp_NumBinaryOutputs })
        if (current.HasKey(key))
            ThrowSilentError(
                kLowLevelBadParameterError, "object can only have its properties initialized once");

    // A count of 3 gives "0, 0, 0" and a count of 0 gives an empty text.
    auto zeros = [](std::uint16_t count) {
        CCString text;
        for (std::uint16_t i = 0; i < count; ++i) {
            if (i != 0)
                text.Append(kListJoin);
            text.Append(CCString::ZeroString());
        }
        return text;
    };
    // Works on a copy, so the counts and their value lists reach SetProperties together and the
    // device does not pass through a state where they disagree.
    CXmlDict props(current);
    props[kDevProp_NumAnalogInputs].SetUShort(analogInputs);
    props[kDevProp_NumBinaryInputs].SetUShort(binaryInputs);
    props[kDevProp_NumSensorInputs].SetUShort(sensorInputs);
    props[kDevProp_NumBinaryOutputs].SetUShort(binaryOutputs);
    props[kDevProp_InputAnalogValues].SetString(zeros(analogInputs));
    props[kDevProp_InputBinaryStates].SetString(zeros(binaryInputs));
    props[kDevProp_InputSensorValues].SetString(zeros(sensorInputs));
    props[kDevProp_OutputBinaryStates].SetString(zeros(binaryOutputs));
    SetProperties(props);
}

// ---- counts and value lists -------------------------------------------------------------------

std::uint16_t CDeviceMultiIO::GetNumBinaryInputs() const
{
    // A missing count reads as 0, here and in the three getters below, so a device that was not
    // set up yet simply has no ports.
    return GetProperties().GetUShort(kDevProp_NumBinaryInputs, 0);
}

std::uint16_t CDeviceMultiIO::GetNumAnalogInputs() const
{
    return GetProperties().GetUShort(kDevProp_NumAnalogInputs, 0);
}

std::uint16_t CDeviceMultiIO::GetNumSensorInputs() const
{
    return GetProperties().GetUShort(kDevProp_NumSensorInputs, 0);
}

std::uint16_t CDeviceMultiIO::GetNumBinaryOutputs() const
{
    return GetProperties().GetUShort(kDevProp_NumBinaryOutputs, 0);
}

CXmlVector CDeviceMultiIO::GetInputBinaryStates() const
{
    CXmlVector items = SplitListText(GetProperties().GetValue(kDevProp_InputBinaryStates));
    // Filling makes a valid port number readable even when the stored text is short: "1, 0" with a
    // count of 4 reads as 1, 0, 0, 0.
    PadWithZeros(items, GetNumBinaryInputs());
    return items;
}

CXmlVector CDeviceMultiIO::GetInputAnalogValues() const
{
    CXmlVector items = SplitListText(GetProperties().GetValue(kDevProp_InputAnalogValues));
    PadWithZeros(items, GetNumAnalogInputs());
    return items;
}

// Converts only the values that are really stored, each by the flag at its own position, and fills
// the list afterwards. In the other order a filler 0 for a flagged sensor would turn into 32 and
// look like a reading.
CXmlVector CDeviceMultiIO::GetInputSensorValues(bool convert) const
{
    CXmlVector items = SplitListText(GetProperties().GetValue(kDevProp_InputSensorValues));
    if (convert) {
        const CXmlVector flags = GetConvertSensorToFahrenheitFlags();
        for (std::size_t i = 0; i < items.GetSize(); ++i) {
            const std::int64_t number = static_cast<std::int64_t>(i) + 1;
            // The flags reach at least the sensor count. A stored value beyond the end of the
            // flags logs the message and stays unconverted.
            const CXmlContainer* flag = ItemAt(flags, number, "input sensor index out-of-range");
            if (flag && flag->GetBool())
                items[number - 1] = IntegerItem(CelsiusToFahrenheit(items[number - 1].GetLong()));
        }
    }
    // The zeros that fill the list up to the count are never converted.
    PadWithZeros(items, GetNumSensorInputs());
    return items;
}

CXmlVector CDeviceMultiIO::GetOutputBinaryStates() const
{
    CXmlVector items = SplitListText(GetProperties().GetValue(kDevProp_OutputBinaryStates));
    PadWithZeros(items, GetNumBinaryOutputs());
    return items;
}

CXmlVector CDeviceMultiIO::GetConvertSensorToFahrenheitFlags() const
{
    CXmlVector items = SplitListText(GetProperties().GetValue(kDevProp_ConvertSensorValueToFahrenheit));
    // Sensors without a stored flag count as unconverted. A flag list longer than the count is
    // kept as it is, not cut.
    while (items.GetSize() < GetNumSensorInputs())
        items.Append(false);
    return items;
}

bool CDeviceMultiIO::GetInputBinaryState(std::int64_t input) const
{
    const CXmlVector items = GetInputBinaryStates();
    const CXmlContainer* item = ItemAt(items, input, "input binary index out-of-range");
    // A number outside the list has already been logged by ItemAt and reads as off, so the caller
    // cannot tell it from a real off.
    return item && item->GetULong() != 0;
}

std::int64_t CDeviceMultiIO::GetInputAnalogValue(std::int64_t input) const
{
    const CXmlVector items = GetInputAnalogValues();
    const CXmlContainer* item = ItemAt(items, input, "input analog index out-of-range");
    // The 0 for a number outside the list looks the same as a reading of 0; only the log tells
    // them apart.
    return item ? item->GetLong() : 0;
}

std::int64_t CDeviceMultiIO::GetInputSensorValue(std::int64_t input, bool convert) const
{
    const CXmlVector items = GetInputSensorValues(convert);
    const CXmlContainer* item = ItemAt(items, input, "input sensor index out-of-range");
    return item ? item->GetLong() : 0;
}

bool CDeviceMultiIO::GetOutputBinaryState(std::int64_t output) const
{
    const CXmlVector items = GetOutputBinaryStates();
    const CXmlContainer* item = ItemAt(items, output, "output binary index out-of-range");
    return item && item->GetULong() != 0;
}

bool CDeviceMultiIO::GetConvertSensorToFahrenheit(std::int64_t input) const
{
    const CXmlVector items = GetConvertSensorToFahrenheitFlags();
    const CXmlContainer* item = ItemAt(items, input, "input sensor index out-of-range");
    return item && item->GetBool();
}

// Changes one sensor's flag by writing the whole list again. With three sensors and no stored
// flags, turning on input 2 stores "false, true, false".
void CDeviceMultiIO::SetConvertSensorToFahrenheit(std::int64_t input, bool convert)
{
    const CXmlVector flags = GetConvertSensorToFahrenheitFlags();
    const CXmlContainer* item = ItemAt(flags, input, "input sensor index out-of-range");
    // Returns without calling SetProperties when the number is outside the list or the flag
    // already has the wanted value.
    if (!item || item->GetBool() == convert)
        return;
    CCString text;
    for (std::size_t i = 0; i < flags.GetSize(); ++i) {
        if (i != 0)
            text.Append(kListJoin);
        // The loop index starts at 0 and input at 1, hence the + 1 in the comparison.
        const bool value = static_cast<std::int64_t>(i) + 1 == input ? convert : flags[i].GetBool();
        text.Append(CCString::FromBoolTrueFalse(value));
    }
    CXmlDict props(GetProperties());
    props[kDevProp_ConvertSensorValueToFahrenheit].SetString(text);
    SetProperties(props);
}

CCString CDeviceMultiIO::GetInputBinaryStatesStr() const
{
    return GetProperties().GetValue(kDevProp_InputBinaryStates);
}

CCString CDeviceMultiIO::GetInputAnalogValuesStr() const
{
    return GetProperties().GetValue(kDevProp_InputAnalogValues);
}

CCString CDeviceMultiIO::GetOutputBinaryStatesStr() const
{
    return GetProperties().GetValue(kDevProp_OutputBinaryStates);
}

// Without conversion this is the stored text, unchanged and not filled up. With conversion it is
// rebuilt from the filled list: a stored "21" with two sensors, the first flagged, gives "70, 0".
CCString CDeviceMultiIO::GetInputSensorValuesStr(bool convert) const
{
    if (!convert)
        return GetProperties().GetValue(kDevProp_InputSensorValues);
    return JoinIntegers(GetInputSensorValues(true));
}

// ---- trip values ---------------------------------------------------------------------------------

CCString CDeviceMultiIO::GetAnalogTripValuesStr(std::int64_t input) const
{
    // A number above the count throws here, whereas the value getters log it and return 0.
    if (input > GetNumAnalogInputs())
        ThrowError(kLowLevelBadParameterError);
    // Each input has a property of its own for its trip values: the key word followed by the
    // number, so input 3 reads the key ending in 3.
    return GetProperties().GetValue(
        CCString(kDevProp_InputTripValuesAnalog) + CCString(static_cast<long long>(input)));
}

CXmlVector CDeviceMultiIO::GetAnalogTripValues(std::int64_t input) const
{
    return SplitListText(GetAnalogTripValuesStr(input));
}

CCString CDeviceMultiIO::GetSensorTripValuesStr(std::int64_t input, bool convert) const
{
    // Calls GetSensorTripValues, which calls back here with convert false. That second call takes
    // the path below, so the recursion ends there and the count check still runs.
    if (convert)
        return JoinIntegers(GetSensorTripValues(input, true));
    if (input > GetNumSensorInputs())
        ThrowError(kLowLevelBadParameterError);
    return GetProperties().GetValue(
        CCString(kDevProp_InputTripValuesSensor) + CCString(static_cast<long long>(input)));
}

CXmlVector CDeviceMultiIO::GetSensorTripValues(std::int64_t input, bool convert) const
{
    CXmlVector items = SplitListText(GetSensorTripValuesStr(input, false));
    // One flag covers the input's whole list of trip values, the same flag that converts its
    // reading, so both stay on one scale. With it set, "20, 25" becomes 68 and 77.
    if (convert && GetConvertSensorToFahrenheit(input)) {
        for (CXmlContainer& item : items)
            item = IntegerItem(CelsiusToFahrenheit(item.GetLong()));
    }
    return items;
}

// ---- labels ------------------------------------------------------------------------------------------

CCString CDeviceMultiIO::GetInputBinaryOnLabel() const
{
    // In legacy mode on reads as "closed" and off as "open", whatever label texts the properties
    // hold.
    return mLegacyOpenCloseInputLogic ? kClosed : GetProperties().GetValue(kDevProp_LabelInputBinaryOn);
}

CCString CDeviceMultiIO::GetInputBinaryOffLabel() const
{
    return mLegacyOpenCloseInputLogic ? kOpen : GetProperties().GetValue(kDevProp_LabelInputBinaryOff);
}

// ---- commands ----------------------------------------------------------------------------------------

void CDeviceMultiIO::SendOutputSetValue(const CElemID& ref, std::uint16_t output, std::uint16_t value,
    bool wait, bool suppressLogging, bool suppressSending)
{
    // The frame carries the element reference and the two suppress flags; only the port and its
    // new value are added. No device object is at hand here, so the index goes out as the caller
    // gave it, and the stored output list is not updated.
    CXmlDict payload = CommandFrame(ref, suppressLogging, suppressSending);
    payload[kKeyOutputIndex].SetUShort(output);
    payload[kKeyOutputVal].SetUShort(value);
    SendDeviceCommand(CCString("IOOutputSetVal"), payload, wait);
}

void CDeviceMultiIO::SendAllOutputsOff(
    const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending)
{
    // One command covers the outputs together, so the payload is the bare frame with no index or
    // value.
    SendDeviceCommand(CCString("IOAllOutputsOff"), CommandFrame(ref, suppressLogging, suppressSending), wait);
}
