/*
 * Implements three actions that work on one device each: sprinkler, thermostat and I/O. Each holds
 * a device id, a sub-action id and the parameters that some sub-actions need. Describe finds the
 * sub-action's row in a static table and returns its short label, or builds a sentence around the
 * device name. SaveXml adds to the base dictionary only the parameters that the current sub-action
 * uses, and LoadXml takes in whichever of them are present. The ids are stored as given, so a
 * sub-action the tables don't know is kept and saved, but is described by an empty text.
 */
#include "model/actions/DeviceKindActions.h"

#include "client/AppCore.h"
#include "client/ElemTypes.h"
#include "model/elements/DeviceListSource.h"
#include "model/elements/SprinklerDevice.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// Shared by the SaveXml and LoadXml of all three actions. Being a function-local static, the key
// is built on first use, so it does not depend on the order in which other files' static objects
// are initialised.
const CCString& KeyDeviceID()
{
    static const CCString key("DeviceID");
    return key;
}

// What follows the device text in a detailed description.
enum class TParam {
    // DetailedText leaves out the parameter text for these rows, so a caller may pass one
    // regardless.
    kNone,
    kValue, // the thermostat value, one decimal
    kOutputIndex, // the I/O output number
    kOutputFlags, // the first eight I/O output flags
};

// One sub-action: its short label and the words of its detailed sentence,
// verb [qualifier] device [tail] [parameter].
struct SSubAction
{
    std::uint32_t id;
    // Several rows may share a label: the thermostat's status requests all read "status request",
    // and only the qualifier in the detailed sentence tells most of them apart.
    const char* shortText;
    // Use "" rather than null when there is no verb: DetailedText hands it straight to CCString,
    // while qualifier and tail may be null because they go through TextOrEmpty.
    const char* verb;
    const char* qualifier;
    const char* tail;
    TParam param;
};

// Sub-action ids come from files and the server, so they are looked up, never
// used as indexes.
template <std::size_t N> const SSubAction* FindSubAction(const SSubAction (&table)[N], std::uint32_t id)
{
    for (const SSubAction& row : table) {
        if (row.id == id)
            return &row;
    }
    // An id without a row gives null, which each Describe must test before it touches the row.
    return nullptr;
}

// The parts that are present, separated by single spaces.
CCString Joined(std::initializer_list<CCString> parts)
{
    CCString text;
    for (const CCString& part : parts) {
        // Skipping empty parts keeps a missing qualifier or tail from leaving a double space:
        // "turn on", "", "X", "output", "3" gives "turn on X output 3".
        if (part.IsEmpty())
            continue;
        if (!text.IsEmpty())
            text += CCString::SpaceString();
        text += part;
    }
    return text;
}

CCString TextOrEmpty(const char* text)
{
    return text == nullptr ? CCString() : CCString(text);
}

// The sentence of a row; deviceText runs only here, so short labels never
// look anything up.
template <typename F> CCString DetailedText(const SSubAction& row, F deviceText, const CCString& paramText)
{
    // The order of the parts is fixed here, so a table row has to be worded to fit it. "set heat
    // setpoint", no qualifier, device X, "to" and "21.5" become "set heat setpoint X to 21.5".
    return Joined({ CCString(row.verb), TextOrEmpty(row.qualifier), deviceText(), TextOrEmpty(row.tail),
        row.param == TParam::kNone ? CCString() : paramText });
}

// Clamps instead of casting, because a cast would wrap: 4294967296 would become 0, which looks
// like an ordinary id, while the clamp gives 4294967295.
std::uint32_t ReadUInt32(const CXmlDict& dict, const CCString& key)
{
    const std::uint64_t value = dict.GetULong(key);
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

// Toward zero; NaN gives 0 and values beyond the range the nearest limit, so
// no value held by the action makes the conversion undefined.
std::int64_t TruncatedToInt64(double value)
{
    // NaN compares false with everything, so without this test it would pass both range checks and
    // reach the cast.
    if (std::isnan(value))
        return 0;
    // As a double this literal rounds up to 2^63, the first value that does not fit. The next
    // smaller double is 2^63 - 1024, which casts without trouble, so >= is the exact limit here.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The fallback when no sprinkler can supply a name. The number appears as stored, with no offset:
// zone 3 gives "zone3".
CCString PlainZoneName(std::uint16_t zone)
{
    return CCString("zone") + CCString(static_cast<unsigned int>(zone));
}

// The devices of the core's database client, whichever kind it is.
class CClientDevices : public IDeviceListSource
{
public:
    // Keeps only a reference, so the client must outlive this adapter. Describe creates it as a
    // temporary that lasts just for one GetSprinklerZoneName call.
    explicit CClientDevices(const CDatabaseClientBase& client)
        : mClient(client)
    {
    }
    void VisitDevices(const TVisitor& visit) const override { VisitDatabaseDevices(mClient, visit); }

private:
    const CDatabaseClientBase& mClient;
};

// ---- sprinkler ----------------------------------------------------------------------------------

const SSubAction kSprinklerActions[] = {
    { CActionControlSprinkler::kSprinkler_RunSchedule, "run sprinkler", "run sprinkler", nullptr, "schedule",
        TParam::kNone },
    { CActionControlSprinkler::kSprinkler_PauseSchedule, "pause sprinkler", "pause sprinkler", nullptr,
        "schedule", TParam::kNone },
    { CActionControlSprinkler::kSprinkler_ResumeSchedule, "resume sprinkler", "resume sprinkler", nullptr,
        "schedule", TParam::kNone },
    { CActionControlSprinkler::kSprinkler_Stop, "stop sprinkler", "stop sprinkler", nullptr, nullptr,
        TParam::kNone },
    { CActionControlSprinkler::kSprinkler_PreviousZone, "previous zone", "set sprinkler", nullptr,
        "to previous zone", TParam::kNone },
    { CActionControlSprinkler::kSprinkler_NextZone, "next zone", "set sprinkler", nullptr, "to next zone",
        TParam::kNone },
    // Its sentence is the zone label, built apart.
    { CActionControlSprinkler::kSprinkler_ZoneOn, "zone on", "", nullptr, nullptr, TParam::kNone },
    { CActionControlSprinkler::kSprinkler_RunPreviousSchedule, "run previous schedule", "run sprinkler",
        nullptr, "previous schedule", TParam::kNone },
    { CActionControlSprinkler::kSprinkler_StatusRequest, "status request", "status request", nullptr, nullptr,
        TParam::kNone },
    { CActionControlSprinkler::kSprinkler_AllZonesOff, "zones off", "sprinkler", nullptr, "all zones off",
        TParam::kNone },
};

// Shown in place of the device name when the device id is 0, which means that none has been
// chosen.
const char kNoSprinkler[] = "-no sprinkler device selected-";

// ---- thermostat -------------------------------------------------------------------------------

const SSubAction kThermostatActions[] = {
    { CActionControlThermostat::kHVAC_SetHeatSetpoint, "set heat setpoint", "set heat setpoint", nullptr,
        "to", TParam::kValue },
    { CActionControlThermostat::kHVAC_SetCoolSetpoint, "set cool setpoint", "set cool setpoint", nullptr,
        "to", TParam::kValue },
    { CActionControlThermostat::kHVAC_IncreaseHeatSetpoint, "increase heat setpoint",
        "increase heat setpoint", nullptr, "by", TParam::kValue },
    { CActionControlThermostat::kHVAC_IncreaseCoolSetpoint, "increase cool setpoint",
        "increase cool setpoint", nullptr, "by", TParam::kValue },
    { CActionControlThermostat::kHVAC_DecreaseHeatSetpoint, "decrease heat setpoint",
        "decrease heat setpoint", nullptr, "by", TParam::kValue },
    { CActionControlThermostat::kHVAC_DecreaseCoolSetpoint, "decrease cool setpoint",
        "decrease cool setpoint", nullptr, "by", TParam::kValue },
    { CActionControlThermostat::kHVAC_StatusRequest, "status request", "status request", nullptr, nullptr,
        TParam::kNone },
    { CActionControlThermostat::kHVAC_StatusUserMode, "status request", "status request", "(user mode)",
        nullptr, TParam::kNone },
    { CActionControlThermostat::kHVAC_StatusEquipmentState, "status request", "status request",
        "(equipment state)", nullptr, TParam::kNone },
    { CActionControlThermostat::kHVAC_StatusAmbientTemperature, "status request", "status request",
        "(ambient temperature)", nullptr, TParam::kNone },
    { CActionControlThermostat::kHVAC_StatusHumidity, "status request", "status request", "(humidity)",
        nullptr, TParam::kNone },
    { CActionControlThermostat::kHVAC_StatusDeadband, "status request", "status request", "(deadband)",
        nullptr, TParam::kNone },
    { CActionControlThermostat::kHVAC_StatusSetpoint, "status request", "status request", "(setpoint)",
        nullptr, TParam::kNone },
    // The two mode steps name their mode in the short label too, built apart.
    { CActionControlThermostat::kHVAC_SetSystemMode, "set mode to", "set mode", nullptr, "to",
        TParam::kValue },
    { CActionControlThermostat::kHVAC_SetFanMode, "set fan mode to", "set fan mode", nullptr, "to",
        TParam::kValue },
};

// Pairs a mode id with the words that follow "set mode to" or "set fan mode to". System and fan
// modes have separate tables, since both kinds are held in the same mHVACActionMode field.
struct SModeText
{
    std::uint32_t mode;
    const char* text;
};

const SModeText kSystemModes[] = {
    { CActionControlThermostat::kMode_AllOff, "all off" },
    { CActionControlThermostat::kMode_HeatOn, "heat on" },
    { CActionControlThermostat::kMode_CoolOn, "cool on" },
    { CActionControlThermostat::kMode_AutoHeatCool, "auto heat/cool" },
    { CActionControlThermostat::kMode_RunHeatProgram, "run heat program" },
    { CActionControlThermostat::kMode_RunCoolProgram, "run cool program" },
    { CActionControlThermostat::kMode_RunAutoProgram, "run auto heat/cool program" },
};

const SModeText kFanModes[] = {
    { CActionControlThermostat::kMode_FanAutoOn, "auto on" },
    { CActionControlThermostat::kMode_FanAlwaysOn, "always on" },
};

template <std::size_t N> CCString ModeText(const SModeText (&table)[N], std::uint32_t mode)
{
    for (const SModeText& row : table) {
        if (row.mode == mode)
            return CCString(row.text);
    }
    // Reached when the stored mode does not belong to the step's table, which a loaded dictionary
    // can cause because LoadXml does not check the mode against the sub-action.
    return CCString("-unknown-");
}

// Has no lower bound: every id from 0 up to the last setpoint step counts. A new sub-action
// numbered inside that span would be saved with a setpoint value.
bool IsSetpointAction(std::uint32_t action)
{
    return action <= CActionControlThermostat::kHVAC_DecreaseCoolSetpoint;
}

// A range test, so it depends on the numbering of the constants. SaveXml uses it to choose the
// status requests that carry a whole number with them.
bool IsValuedStatusAction(std::uint32_t action)
{
    return action >= CActionControlThermostat::kHVAC_StatusAmbientTemperature
        && action <= CActionControlThermostat::kHVAC_StatusSetpoint;
}

// These two steps take their parameter from mHVACActionMode, not mHVACActionValue. Their table
// rows still say kValue, which here only makes DetailedText keep the parameter; Describe supplies
// the mode's words for it.
bool IsModeAction(std::uint32_t action)
{
    return action == CActionControlThermostat::kHVAC_SetSystemMode
        || action == CActionControlThermostat::kHVAC_SetFanMode;
}

const char kNoThermostat[] = "-no thermostat device selected-";

// ---- I/O --------------------------------------------------------------------------------------------

const SSubAction kIOActions[] = {
    { CActionControlIO::kIO_OutputOn, "output on", "turn on", nullptr, "output", TParam::kOutputIndex },
    { CActionControlIO::kIO_OutputOff, "output off", "turn off", nullptr, "output", TParam::kOutputIndex },
    { CActionControlIO::kIO_AllOutputsOff, "all outputs off", "turn off all", nullptr, "outputs",
        TParam::kNone },
    { CActionControlIO::kIO_StatusRequest, "status request", "status request", nullptr, nullptr,
        TParam::kNone },
    { CActionControlIO::kIO_OutputsOnByFlags, "outputs on", "turn on", nullptr, "outputs",
        TParam::kOutputFlags },
    { CActionControlIO::kIO_StatusBinaryOutputs, "status request", "status request", "(binary outputs)",
        nullptr, TParam::kNone },
    { CActionControlIO::kIO_StatusBinaryInputs, "status request", "status request", "(binary inputs)",
        nullptr, TParam::kNone },
    { CActionControlIO::kIO_StatusAnalogInputs, "status request", "status request", "(analog inputs)",
        nullptr, TParam::kNone },
    { CActionControlIO::kIO_StatusSensorInputs, "status request", "status request", "(sensor inputs)",
        nullptr, TParam::kNone },
};

const char kNoMultiIO[] = "-no multi IO device selected-";

// Outputs described by the flags text.
constexpr std::int32_t kDescribedOutputFlags = 8;

} // namespace

// Starts from the plain name and replaces it only when the id is found and belongs to a sprinkler.
// Id 0, an unknown id or a device of another class therefore all give "zone" plus the number.
CCString GetSprinklerZoneName(const IDeviceListSource& devices, std::uint64_t deviceID, std::uint16_t zone)
{
    CCString name = PlainZoneName(zone);
    if (deviceID == 0)
        return name;
    devices.VisitDevices([&](const CDeviceBase& device) {
        // True moves on to the next device. Once the id matches, the visitor returns false whether
        // or not a name was obtained, as no other device needs to be looked at.
        if (device.GID() != deviceID)
            return true;
        if (device.GetClass() == kDeviceClass_Sprinkler) {
            if (const auto* sprinkler = dynamic_cast<const CDeviceSprinkler*>(&device))
                name = sprinkler->GetZoneName(zone);
        }
        return false;
    });
    return name;
}

// ==== sprinkler ======================================================================================

const CCString& CActionControlSprinkler::kSprinklerAction()
{
    static const CCString key("SprinklerAction");
    return key;
}
const CCString& CActionControlSprinkler::kSprinklerZoneIndex()
{
    static const CCString key("SprinklerZoneIndex");
    return key;
}
// Serves both as the dictionary key and as the name given to the durations vector, so the two stay
// the same.
const CCString& CActionControlSprinkler::kSprinklerZones()
{
    static const CCString key("SprinklerZones");
    return key;
}
const CCString& CActionControlSprinkler::kSprinklerVarMultiID()
{
    static const CCString key("SprinklerVarMultiID");
    return key;
}

// Makes a sprinkler action out of another action. The base receives the source together with the
// new class id, and the durations begin as an empty vector that already carries its XML name.
CActionControlSprinkler::CActionControlSprinkler(const CActionBase& source)
    : CActionOnDevice(source, kClass_Sprinkler)
    , mZoneDurations(kSprinklerZones())
{
}

CActionControlSprinkler::~CActionControlSprinkler() = default;

std::shared_ptr<CActionBase> CActionControlSprinkler::Clone() const
{
    // Overload resolution picks the copy constructor here, not the one taking a CActionBase,
    // because *this matches its type exactly. That is what carries the device, sub-action and zone
    // fields over to the clone.
    return std::make_shared<CActionControlSprinkler>(*this);
}

void CActionControlSprinkler::copyFrom(const CActionBase* source)
{
    CActionBase::copyFrom(source); // checks the source's class
    // The cast is valid only because the base call has already checked the class, so that call
    // must stay first. It goes to CActionBase and not to CActionOnDevice, which is why mDeviceID
    // is copied here by hand. A new field needs a line here as well as in SaveXml and LoadXml.
    const auto& other = static_cast<const CActionControlSprinkler&>(*source);
    mDeviceID = other.mDeviceID;
    mSprinklerAction = other.mSprinklerAction;
    mZoneIndex = other.mZoneIndex;
    mZoneDurations = other.mZoneDurations;
    mVarMultiID = other.mVarMultiID;
}

void CActionControlSprinkler::Unshare()
{
    CActionBase::Unshare();
    // The base class does not know about the durations, so each item has to be detached here.
    for (CXmlContainer& item : mZoneDurations)
        item.DetachDeep(false);
}

void CActionControlSprinkler::SetZoneDurations(const CXmlVector& durations)
{
    // A copy first: the argument may be our own vector.
    const CXmlVector items(durations);
    // Clearing comes after the copy: if the argument is mZoneDurations itself, this empties it
    // too, and a loop over the argument would find nothing to append.
    mZoneDurations.Clear();
    for (const CXmlContainer& item : items)
        mZoneDurations.Append(item);
}

// The short label is returned before any name lookup, so a list that shows only labels does not
// need the device to exist.
CCString CActionControlSprinkler::Describe(bool detailed) const
{
    return _SafeDescribe([&] {
        const SSubAction* row = FindSubAction(kSprinklerActions, mSprinklerAction);
        if (row == nullptr)
            return CCString();
        if (!detailed)
            return CCString(row->shortText);
        // The zone belongs inside the quoted label, which the common sentence order cannot
        // express. Device "Garden" with a zone named "Lawn" gives the label "Garden - Lawn",
        // quoted and followed by "on". With no device and zone 2 the label is "-no sprinkler
        // device selected- - zone2".
        if (mSprinklerAction == kSprinkler_ZoneOn) {
            CCString label
                = mDeviceID == 0 ? CCString(kNoSprinkler) : _LookupName(kElemType_Device, mDeviceID);
            label += CCString(" - ");
            // The database client is dereferenced only when the application is enabled; otherwise
            // the zone keeps its plain number.
            label += CAppCore::IsAppEnabled()
                ? GetSprinklerZoneName(CClientDevices(*CAppCore::GetDatabaseClient()), mDeviceID, mZoneIndex)
                : PlainZoneName(mZoneIndex);
            return Joined({ _Quoted(label), CCString("on") });
        }
        return DetailedText(
            *row,
            [&] {
                // A real name is quoted and the placeholder is not, so the two can be told apart
                // in the sentence.
                return mDeviceID == 0 ? CCString(kNoSprinkler)
                                      : _Quoted(_LookupName(kElemType_Device, mDeviceID));
            },
            CCString());
    });
}

CXmlDict CActionControlSprinkler::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    dict[KeyDeviceID()].SetULong(mDeviceID);
    dict[kSprinklerAction()].SetULong(mSprinklerAction);
    // Parameters of other sub-actions are not written, so a zone index left over from "zone on" is
    // lost once the action is saved as "stop". Empty durations and a zero mSprinklerVarMultiID
    // counterpart, mVarMultiID, write no key at all; when both are set, both are written.
    if (mSprinklerAction == kSprinkler_RunSchedule) {
        if (!mZoneDurations.IsEmpty())
            dict[kSprinklerZones()] = CXmlContainer(mZoneDurations, kSprinklerZones());
        if (mVarMultiID != 0)
            dict[kSprinklerVarMultiID()].SetULong(mVarMultiID);
    } else if (mSprinklerAction == kSprinkler_ZoneOn) {
        dict[kSprinklerZoneIndex()].SetUShort(mZoneIndex);
    }
    return dict;
}

void CActionControlSprinkler::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    mDeviceID = dict.GetULong(KeyDeviceID());
    mSprinklerAction = dict.GetUShort(kSprinklerAction());
    // The optional keys are tested first, so a missing one leaves the field at its present value
    // instead of resetting it to 0. The device id and sub-action above are read in every case.
    if (dict.HasKey(kSprinklerZoneIndex()))
        mZoneIndex = dict.GetUShort(kSprinklerZoneIndex());
    if (dict.HasKey(kSprinklerZones())) {
        const CXmlContainer& zones = dict.Get(kSprinklerZones());
        // A value of another kind holds no durations; it must not fail the
        // whole element's read.
        if (zones.IsVector())
            mZoneDurations = zones.GetVector();
        else
            mZoneDurations = CXmlVector(kSprinklerZones());
    }
    if (dict.HasKey(kSprinklerVarMultiID()))
        mVarMultiID = dict.GetULong(kSprinklerVarMultiID());
}

// ==== thermostat =====================================================================================

const CCString& CActionControlThermostat::kHVACAction()
{
    static const CCString key("HVACAction");
    return key;
}
const CCString& CActionControlThermostat::kHVACActionMode()
{
    static const CCString key("HVACActionMode");
    return key;
}
const CCString& CActionControlThermostat::kHVACActionValue()
{
    static const CCString key("HVACActionValue");
    return key;
}

CActionControlThermostat::CActionControlThermostat(const CActionBase& source)
    : CActionOnDevice(source, kClass_Thermostat)
{
}

CActionControlThermostat::~CActionControlThermostat() = default;

std::shared_ptr<CActionBase> CActionControlThermostat::Clone() const
{
    return std::make_shared<CActionControlThermostat>(*this);
}

void CActionControlThermostat::copyFrom(const CActionBase* source)
{
    CActionBase::copyFrom(source); // checks the source's class
    // As in the sprinkler action, this relies on the class check made by the base call before it.
    const auto& other = static_cast<const CActionControlThermostat&>(*source);
    mDeviceID = other.mDeviceID;
    mHVACAction = other.mHVACAction;
    mHVACActionMode = other.mHVACActionMode;
    mHVACActionValue = other.mHVACActionValue;
}

void CActionControlThermostat::SetHVACAction(std::uint32_t action)
{
    mHVACAction = action;
    // Both kinds of mode share one field, so a change of step can leave a mode of the wrong kind
    // behind. A fan step accepts just its two modes and otherwise falls back to auto on; a system
    // step resets anything above kMode_RunAutoProgram to all off. Other steps leave the mode
    // alone, and a mode that already fits is kept.
    if (action == kHVAC_SetFanMode && mHVACActionMode != kMode_FanAutoOn
        && mHVACActionMode != kMode_FanAlwaysOn)
        mHVACActionMode = kMode_FanAutoOn;
    else if (action == kHVAC_SetSystemMode && mHVACActionMode > kMode_RunAutoProgram)
        mHVACActionMode = kMode_AllOff;
}

CCString CActionControlThermostat::Describe(bool detailed) const
{
    return _SafeDescribe([&] {
        const SSubAction* row = FindSubAction(kThermostatActions, mHVACAction);
        if (row == nullptr)
            return CCString();
        CCString param;
        // For a mode step even the short label includes the mode, for example "set mode to heat
        // on", so the parameter has to be worked out before the test for detailed.
        if (IsModeAction(mHVACAction)) {
            param = mHVACAction == kHVAC_SetSystemMode ? ModeText(kSystemModes, mHVACActionMode)
                                                       : ModeText(kFanModes, mHVACActionMode);
            if (!detailed)
                return Joined({ CCString(row->shortText), param });
        } else {
            // Also computed for plain status requests, where DetailedText drops it because their
            // rows say kNone.
            param = CCString(mHVACActionValue, 1);
        }
        if (!detailed)
            return CCString(row->shortText);
        return DetailedText(
            *row,
            [&] {
                return mDeviceID == 0 ? CCString(kNoThermostat)
                                      : _Quoted(_LookupName(kElemType_Device, mDeviceID));
            },
            param);
    });
}

CXmlDict CActionControlThermostat::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    dict[KeyDeviceID()].SetULong(mDeviceID);
    dict[kHVACAction()].SetULong(mHVACAction);
    // One key holds two forms of the value. With 21.75 in the field, a setpoint step writes a
    // double, while a valued status request writes the whole number 21, cut toward zero. The mode
    // steps write the mode instead, and the remaining sub-actions write neither.
    if (IsSetpointAction(mHVACAction))
        dict[kHVACActionValue()].SetDouble(mHVACActionValue, 2);
    else if (IsValuedStatusAction(mHVACAction))
        dict[kHVACActionValue()].SetLong(TruncatedToInt64(mHVACActionValue));
    else if (IsModeAction(mHVACAction))
        dict[kHVACActionMode()].SetULong(mHVACActionMode);
    return dict;
}

void CActionControlThermostat::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    mDeviceID = dict.GetULong(KeyDeviceID());
    // Stored as read: the mode rules of SetHVACAction are the editor's.
    mHVACAction = dict.GetUShort(kHVACAction());
    // An oversized number is clamped by ReadUInt32, so it cannot wrap round to a mode that exists.
    if (dict.HasKey(kHVACActionMode()))
        mHVACActionMode = ReadUInt32(dict, kHVACActionMode());
    // GetDouble reads both forms that SaveXml writes, the setpoint's double and the status
    // request's whole number.
    if (dict.HasKey(kHVACActionValue()))
        mHVACActionValue = dict.Get(kHVACActionValue()).GetDouble();
}

// ==== I/O ==================================================================================================

const CCString& CActionControlIO::kIOAction()
{
    static const CCString key("IOAction");
    return key;
}
const CCString& CActionControlIO::kIOOutputIndex()
{
    static const CCString key("IOOutputIndex");
    return key;
}
const CCString& CActionControlIO::kIOOutputOnFlags()
{
    static const CCString key("IOOutputOnFlags");
    return key;
}

CActionControlIO::CActionControlIO(const CActionBase& source)
    : CActionOnDevice(source, kClass_IO)
{
}

CActionControlIO::~CActionControlIO() = default;

std::shared_ptr<CActionBase> CActionControlIO::Clone() const
{
    return std::make_shared<CActionControlIO>(*this);
}

void CActionControlIO::copyFrom(const CActionBase* source)
{
    CActionBase::copyFrom(source); // checks the source's class
    // Valid only after the base call has accepted the source's class.
    const auto& other = static_cast<const CActionControlIO&>(*source);
    mDeviceID = other.mDeviceID;
    mIOAction = other.mIOAction;
    mOutputIndex = other.mOutputIndex;
    mOutputOnFlags = other.mOutputOnFlags;
}

CCString CActionControlIO::Describe(bool detailed) const
{
    return _SafeDescribe([&] {
        const SSubAction* row = FindSubAction(kIOActions, mIOAction);
        if (row == nullptr)
            return CCString();
        if (!detailed)
            return CCString(row->shortText);
        // The row decides which field is described. Output 3 gives "turn on", the device, then
        // "output 3", with the index as stored. The flags text covers only the first eight
        // outputs, although SaveXml writes the whole mask. Rows without a parameter get the index
        // text too, and DetailedText discards it.
        const CCString param = row->param == TParam::kOutputFlags
            ? CCString::FromBitMask(mOutputOnFlags, kDescribedOutputFlags, true, true)
            : CCString(static_cast<unsigned int>(mOutputIndex));
        return DetailedText(
            *row,
            [&] {
                return mDeviceID == 0 ? CCString(kNoMultiIO)
                                      : _Quoted(_LookupName(kElemType_Device, mDeviceID));
            },
            param);
    });
}

CXmlDict CActionControlIO::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    dict[KeyDeviceID()].SetULong(mDeviceID);
    dict[kIOAction()].SetULong(mIOAction);
    // At most one of index and flags is saved. Turning all outputs off and the status requests
    // need neither, so they store just the device and the sub-action.
    if (mIOAction == kIO_OutputOn || mIOAction == kIO_OutputOff)
        dict[kIOOutputIndex()].SetUShort(mOutputIndex);
    else if (mIOAction == kIO_OutputsOnByFlags)
        dict[kIOOutputOnFlags()].SetULong(mOutputOnFlags);
    return dict;
}

void CActionControlIO::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    mDeviceID = dict.GetULong(KeyDeviceID());
    mIOAction = dict.GetUShort(kIOAction());
    // Since SaveXml writes at most one of these two keys, the field whose key is absent keeps the
    // value it had before the load.
    if (dict.HasKey(kIOOutputIndex()))
        mOutputIndex = dict.GetUShort(kIOOutputIndex());
    if (dict.HasKey(kIOOutputOnFlags()))
        mOutputOnFlags = dict.GetULong(kIOOutputOnFlags());
}
