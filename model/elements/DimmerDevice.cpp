/*
 * Implements the dimmer on top of the relay: most overrides run the relay's version and add the
 * brightness or colour part. Brightness comes from the field mBrightValue, while colour levels are
 * read from the device states and count only if the Supports... properties allow them. Those
 * capability tests build on one another and decide which state rows, level texts and colours a
 * dimmer offers. The static Send functions go the other way: they build a command for an element
 * reference and send it, without touching the fields or states of a dimmer object.
 */
#include "model/elements/DimmerDevice.h"

#include "client/AppCore.h"
#include "model/elements/DeviceClassSupport.h"

#include <algorithm>
#include <cmath>

using namespace deviceclass;

namespace {

const CCString kKeyBrightValue("BrightValue");
const CCString kKeyAmount("Amount");
const CCString kBrightness(kDevState_BrightnessLevel);
const CCString kRed(kDevState_RedLevel);
const CCString kGreen(kDevState_GreenLevel);
const CCString kBlue(kDevState_BlueLevel);
const CCString kWhite(kDevState_WhiteLevel);
const CCString kWhite2(kDevState_WhiteLevel2);
const CCString kWhiteTemperature(kDevState_WhiteTemperature);

constexpr std::uint16_t kDefaultWhiteTemperatureMin = 1200;
constexpr std::uint16_t kDefaultWhiteTemperatureMax = 9000;

// The set is built on first use and deliberately has no destructor run, so it stays usable while
// other static objects are torn down. It copies the key constants above, so it must not be called
// before they are initialised.
const TKeySet& ColorKeys()
{
    static const TKeySet& keys
        = *new TKeySet { kBrightness, kRed, kGreen, kBlue, kWhite, kWhite2, kWhiteTemperature };
    return keys;
}

// Shared by the three commands that carry one number. The caller builds the amount, so a signed
// step and an unsigned percentage each keep their own type; the duration is passed as 0.
void SendAmountCommand(const char* command, const CElemID& ref, CXmlContainer amount, std::uint64_t delay,
    bool wait, bool suppressLogging, bool suppressSending)
{
    CXmlDict payload = CommandFrame(ref, suppressLogging, suppressSending);
    payload[kKeyAmount] = amount;
    AddDelayDurationKeys(payload, delay, 0);
    SendDeviceCommand(CCString(command), payload, wait);
}

} // namespace

CDeviceDimmer::CDeviceDimmer(std::int32_t protocol, const CCString& name, const CCString& description)
    : CDeviceRelay(kDeviceClass_Dimmer, protocol, name, description)
{
}

CDeviceDimmer::CDeviceDimmer(const CDeviceBase& device)
    : CDeviceRelay(device, kDeviceClass_Dimmer)
{
}

CDeviceDimmer::~CDeviceDimmer() = default;

std::unique_ptr<CListElem> CDeviceDimmer::Clone() const
{
    return std::make_unique<CDeviceDimmer>(*this);
}

void CDeviceDimmer::copyFrom(const CListElem* source)
{
    // The check has to come before the cast, because static_cast does not test the type of the
    // source itself.
    _CheckCopyFromSource(source);
    const auto& other = static_cast<const CDeviceDimmer&>(*source);
    _CopyRelayFields(other);
    mBrightValue[0] = other.mBrightValue[0];
    mBrightValue[1] = other.mBrightValue[1];
}

// The flags are read back after the relay's step, so the dimmable bit is added to what that step
// left instead of replacing it.
void CDeviceDimmer::UpdateClassTypeFlags()
{
    CDeviceRelay::UpdateClassTypeFlags();
    SetTypeFlags2(GetTypeFlags2() | kTypeFlags2_Dimmable, false);
}

// All seven keys count as native even when the properties switch colour off; capabilities are not
// looked at here.
bool CDeviceDimmer::IsNativeStateKey(const CCString& key) const
{
    return ColorKeys().count(key) != 0 || CDeviceRelay::IsNativeStateKey(key);
}

bool CDeviceDimmer::HasNativeUiStateValue(const CCString& key) const
{
    return ColorKeys().count(key) != 0 || CDeviceRelay::HasNativeUiStateValue(key);
}

CCString CDeviceDimmer::_CalcRawStateValueStr(const CCString& key) const
{
    if (key != kBrightness)
        return CDeviceRelay::_CalcRawStateValueStr(key);
    // Percent, rounded half up, in integers so that no level is too large.
    const std::uint64_t value = mBrightValue[0];
    // Splitting off the last digit avoids adding 5 to the value, which could wrap around near the
    // top of the range. For 456 this gives 45 + 1 = 46, for 454 it gives 45.
    return CCString(static_cast<unsigned long long>(value / 10 + (value % 10 >= 5 ? 1 : 0)));
}

// The rows follow the order of the calls: on/off first, then the levels the capabilities allow,
// then the keypad LED, plugin and native rows. White level 2 and white temperature do not appear
// together, since the second white level rules the temperature out.
CXmlVector CDeviceDimmer::BuildStateList() const
{
    CXmlVector list(CCString("Data"));
    AddStateListRow(list, kStateRow_BoolOnOff, kDevState_OnOff, "On/Off State", "On/Off State");
    if (SupportsBrightness())
        AddStateListRow(list, kStateRow_Number, kBrightness, "Brightness Level", "Brightness Level");
    if (SupportsRGB()) {
        AddStateListRow(list, kStateRow_Number, kRed, "Red Level", "Red Level");
        AddStateListRow(list, kStateRow_Number, kGreen, "Green Level", "Green Level");
        AddStateListRow(list, kStateRow_Number, kBlue, "Blue Level", "Blue Level");
    }
    if (SupportsWhite())
        AddStateListRow(list, kStateRow_Number, kWhite, "White Level", "White Level");
    if (SupportsTwoWhiteLevels())
        AddStateListRow(list, kStateRow_Number, kWhite2, "White Level 2", "White Level 2");
    if (SupportsWhiteTemperature())
        AddStateListRow(list, kStateRow_Number, kWhiteTemperature, "White Temperature", "White Temperature");
    _AddKeypadLedRows(list);
    _AddPluginStateRows(list);
    _AddNativeStateRows(list);
    return list;
}

// A dimmer whose properties turn brightness off is shown by its on/off state, as BuildStateList
// then has no brightness row.
CCString CDeviceDimmer::GetDisplayStateId() const
{
    return SupportsBrightness() ? kBrightness : CCString(kDevState_OnOff);
}

std::uint32_t CDeviceDimmer::ResolveStateImageType() const
{
    return GetIsOn(0) ? 201 : 200;
}

bool CDeviceDimmer::ApplyPluginProps(const CXmlDict& props)
{
    // The relay's step runs for every dimmer, and its result is where the change flag starts. The
    // dimmer's own ten keys are merged only for a plugin device with a plugin ID.
    bool changed = CDeviceRelay::ApplyPluginProps(props);
    if (GetProtocol() == kDeviceProtocol_Plugin && !GetPluginID().IsEmpty()) {
        for (const char* key : { kDevProp_SupportsBrightness, kDevProp_SupportsColor, kDevProp_SupportsRGB,
                 kDevProp_SupportsWhite, kDevProp_SupportsTwoWhiteLevels,
                 kDevProp_SupportsTwoWhiteLevelsSimultaneously, kDevProp_SupportsWhiteTemperature,
                 kDevProp_WhiteTemperatureMin, kDevProp_WhiteTemperatureMax,
                 kDevProp_SupportsRGBandWhiteSimultaneously })
            _MergePropIfChanged(props, CCString(key), changed);
    }
    return changed;
}

CXmlDict CDeviceDimmer::WriteElemDict(TDeviceDictForm form) const
{
    CXmlDict dict = CDeviceRelay::WriteElemDict(form);
    // Only the first of the two brightness values is written; _SED fills both from it.
    dict[kKeyBrightValue].SetULong(mBrightValue[0]);
    return dict;
}

void CDeviceDimmer::_SED(const CXmlDict& dict)
{
    CDeviceRelay::_SED(dict);
    // Both elements take the one stored value, so they are equal after loading; without the key
    // both are 0.
    mBrightValue[0] = mBrightValue[1] = dict.GetULong(kKeyBrightValue, 0);
}

// ---- brightness ----------------------------------------------------------------------------------

std::uint64_t CDeviceDimmer::GetDefaultOnBrightValue() const
{
    if ((GetTypeFlags2() & kTypeFlags2_DefaultOnLevelMask) == 0)
        return kFullBrightValue;
    return GetProperties().GetULong(kDevProp_DefaultOnBrightValue, kFullBrightValue);
}

// Works on a copy of all properties and hands the whole set back, so the other keys are kept.
// GetDefaultOnBrightValue returns the stored value only if the type flags have a default on level
// bit, and this method does not set one.
void CDeviceDimmer::SetDefaultOnBrightValue(std::uint64_t value)
{
    CXmlDict props(GetProperties());
    props[kDevProp_DefaultOnBrightValue].SetULong(std::min(value, kFullBrightValue));
    SetProperties(props);
}

// ---- colour ----------------------------------------------------------------------------------------

bool CDeviceDimmer::SupportsBrightness() const
{
    // The default is true here and false for the colour properties, so a dimmer without any of
    // these keys is a plain light with brightness.
    return GetProperties().GetBool(kDevProp_SupportsBrightness, true);
}

bool CDeviceDimmer::SupportsColor() const
{
    return GetProperties().GetBool(kDevProp_SupportsColor, false);
}

bool CDeviceDimmer::SupportsRGB() const
{
    // The RGB property alone is not enough: SupportsColor must be set too. The white capabilities
    // below depend on it in the same way, through SupportsWhite.
    return SupportsColor() && GetProperties().GetBool(kDevProp_SupportsRGB, false);
}

bool CDeviceDimmer::SupportsWhite() const
{
    return SupportsColor() && GetProperties().GetBool(kDevProp_SupportsWhite, false);
}

bool CDeviceDimmer::SupportsTwoWhiteLevels() const
{
    return SupportsWhite() && GetProperties().GetBool(kDevProp_SupportsTwoWhiteLevels, false);
}

bool CDeviceDimmer::SupportsWhiteTemperature() const
{
    // Two white levels and a white temperature exclude each other; if both properties are set, the
    // two levels win.
    return SupportsWhite() && !SupportsTwoWhiteLevels()
        && GetProperties().GetBool(kDevProp_SupportsWhiteTemperature, false);
}

std::uint16_t CDeviceDimmer::GetWhiteTemperatureMin() const
{
    return GetProperties().GetUShort(kDevProp_WhiteTemperatureMin, kDefaultWhiteTemperatureMin);
}

std::uint16_t CDeviceDimmer::GetWhiteTemperatureMax() const
{
    return GetProperties().GetUShort(kDevProp_WhiteTemperatureMax, kDefaultWhiteTemperatureMax);
}

namespace {

// Whether the dimmer has the capability a colour state needs.
bool PassesColorGate(const CDeviceDimmer& dimmer, const CCString& key)
{
    if (!dimmer.SupportsColor())
        return false;
    if (key == kWhite)
        return dimmer.SupportsWhite();
    if (key == kWhite2)
        return dimmer.SupportsTwoWhiteLevels();
    if (key == kWhiteTemperature)
        return dimmer.SupportsWhiteTemperature();
    // Any other key, such as red, green or blue, needs no more than SupportsColor.
    return true;
}

} // namespace

// A result of 0 can mean a level of 0, a missing state or a missing capability; GetColorLevelStr
// tells the first from the other two.
double CDeviceDimmer::GetColorLevel(const CCString& key) const
{
    if (!PassesColorGate(*this, key) || !GetStates().HasKey(key))
        return 0;
    return GetStateValue(key, true).ToDouble();
}

std::uint16_t CDeviceDimmer::GetColorLevelRounded(const CCString& key) const
{
    const double rounded = std::round(GetColorLevel(key));
    // Written as a negation so that a value that is not a number also gives 0, along with zero and
    // negative levels.
    if (!(rounded > 0))
        return 0;
    // The limit is applied before the cast, because converting a double that does not fit the
    // integer type is undefined: 2700.4 gives 2700, 70000 gives 65535.
    return rounded >= 65535.0 ? 65535 : static_cast<std::uint16_t>(rounded);
}

// Uses the same two conditions as GetColorLevel, but a missing level stays visible as a dash or an
// empty text instead of looking like 0.
CCString CDeviceDimmer::GetColorLevelStr(const CCString& key, bool dash) const
{
    if (!PassesColorGate(*this, key) || !GetStates().HasKey(key))
        return dash ? CCString("-") : CCString();
    return GetStateUiValue(key, true);
}

CCString CDeviceDimmer::GetColorSupportStr() const
{
    CCString text;
    if (!SupportsColor())
        return text;
    if (SupportsRGB())
        text.Append("RGB");
    if (SupportsWhite()) {
        // White by itself is spelled out as "White", with one level or two; the short "W" and "WW"
        // are used only after "RGB".
        if (text.IsEmpty()) {
            text.Append("White");
        } else {
            text.Append(",");
            text.Append(SupportsTwoWhiteLevels() ? "WW" : "W");
        }
    }
    return text;
}

CCString CDeviceDimmer::GetColorLevelsStr() const
{
    CCString text;
    if (!SupportsColor())
        return text;
    if (SupportsRGB()) {
        // Dashes are asked for so that a missing level keeps its place: with no green state the
        // text reads like "40 - 100".
        text.Append(GetColorLevelStr(kRed, true));
        text.Append(" ");
        text.Append(GetColorLevelStr(kGreen, true));
        text.Append(" ");
        text.Append(GetColorLevelStr(kBlue, true));
    }
    if (SupportsWhite()) {
        if (!text.IsEmpty())
            text.Append(", ");
        text.Append(GetColorLevelStr(kWhite, true));
        if (SupportsTwoWhiteLevels()) {
            text.Append(" ");
            text.Append(GetColorLevelStr(kWhite2, true));
        }
    }
    if (SupportsWhiteTemperature()) {
        if (!text.IsEmpty())
            text.Append(" ");
        text.Append(GetColorLevelStr(kWhiteTemperature, true));
        text.Append(" K");
    }
    return text;
}

// Levels are percentages and the components fractions, so a red level of 40 becomes 0.4. A missing
// state gives 0 for that component, and nothing is clamped to the range 0 to 1.
std::optional<CRgbColor> CDeviceDimmer::GetRGBColor() const
{
    if (!SupportsRGB())
        return std::nullopt;
    CRgbColor color;
    color.red = GetColorLevel(kRed) / 100;
    color.green = GetColorLevel(kGreen) / 100;
    color.blue = GetColorLevel(kBlue) / 100;
    return color;
}

// ---- commands ----------------------------------------------------------------------------------------

void CDeviceDimmer::SendBrighten(const CElemID& ref, std::int16_t amount, std::uint64_t delay, bool wait,
    bool suppressLogging, bool suppressSending)
{
    CXmlContainer value(kXmlInteger, kKeyAmount);
    value.SetShort(amount);
    SendAmountCommand("Brighten", ref, value, delay, wait, suppressLogging, suppressSending);
}

void CDeviceDimmer::SendDim(const CElemID& ref, std::int16_t amount, std::uint64_t delay, bool wait,
    bool suppressLogging, bool suppressSending)
{
    CXmlContainer value(kXmlInteger, kKeyAmount);
    value.SetShort(amount);
    SendAmountCommand("Dim", ref, value, delay, wait, suppressLogging, suppressSending);
}

// The amount is in whole percent, while mBrightValue holds tenths of a percent: half brightness is
// 50 here and 500 there. The value is sent without a range check.
void CDeviceDimmer::SendSetBrightness(const CElemID& ref, std::uint16_t percent, std::uint64_t delay,
    bool wait, bool suppressLogging, bool suppressSending)
{
    CXmlContainer value(kXmlInteger, kKeyAmount);
    value.SetUShort(percent);
    SendAmountCommand("SetBrightness", ref, value, delay, wait, suppressLogging, suppressSending);
}

// A level is left out of the payload only when its optional is empty; a level of 0 is a real value
// and is sent. With no levels at all the command still goes out.
void CDeviceDimmer::SendSetColorLevels(const CElemID& ref, const CColorLevels& levels, std::uint64_t delay,
    bool wait, bool suppressLogging, bool suppressSending)
{
    CXmlDict payload = CommandFrame(ref, suppressLogging, suppressSending);
    // Pairs each state key with its level, so the payload uses the same keys as the states. The
    // white temperature is handled apart because it is sent as an unsigned integer, not as a real.
    const std::pair<const CCString*, const std::optional<double>*> reals[]
        = { { &kRed, &levels.red }, { &kGreen, &levels.green }, { &kBlue, &levels.blue },
              { &kWhite, &levels.white }, { &kWhite2, &levels.white2 } };
    for (const auto& entry : reals) {
        if (entry.second->has_value())
            payload[*entry.first].SetDouble(**entry.second, -1);
    }
    if (levels.whiteTemperature)
        payload[kWhiteTemperature].SetUShort(*levels.whiteTemperature);
    AddDelayDurationKeys(payload, delay, 0);
    SendDeviceCommand(CCString("SetColorLevels"), payload, wait);
}

// The reverse of the scaling in GetRGBColor: 0.4 is sent as 40. Red, green and blue are always
// set, so black sends three zeros, while an empty white value leaves that level out.
void CDeviceDimmer::SendSetColorLevelsFromColor(const CElemID& ref, const CRgbColor& color,
    std::optional<double> white, std::optional<double> white2, std::optional<std::uint16_t> whiteTemperature,
    std::uint64_t delay, bool wait, bool suppressLogging, bool suppressSending)
{
    CColorLevels levels;
    levels.red = color.red * 100;
    levels.green = color.green * 100;
    levels.blue = color.blue * 100;
    levels.white = white;
    levels.white2 = white2;
    levels.whiteTemperature = whiteTemperature;
    SendSetColorLevels(ref, levels, delay, wait, suppressLogging, suppressSending);
}

// Goes straight to the application core with the selection as text; there is no element reference,
// since the command is not for one device.
void CDeviceDimmer::SendAllLightsOff(std::uint32_t selection, bool wait)
{
    CAppCore::SendCommand("AllLightsOff", CCString(selection), wait, 10);
}

void CDeviceDimmer::SendAllLightsOn(std::uint32_t selection, bool wait)
{
    CAppCore::SendCommand("AllLightsOn", CCString(selection), wait, 10);
}
