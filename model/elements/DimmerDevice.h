#pragma once

// CDeviceDimmer: the device class "DimmerDevice" (class code 2), a light whose
// brightness can be set and, when its Properties say so, a colour light with
// red, green and blue levels, one or two white levels and a white colour
// temperature. A relay as well (on state, keypad LEDs, on/off commands).
//
// Colour levels live in "States", which the server fills; only the brightness
// is a field of the class. Colours cross into the user interface as plain
// RGB values (CRgbColor); turning them into the toolkit's colour objects, and
// back into calibrated components, is the user interface's business.

#include "model/elements/RelayDevice.h"

#include <cstdint>
#include <optional>

// Properties keys read by the dimmer.
inline constexpr char kDevProp_SupportsBrightness[] = "SupportsBrightness";
inline constexpr char kDevProp_SupportsColor[] = "SupportsColor";
inline constexpr char kDevProp_SupportsRGB[] = "SupportsRGB";
inline constexpr char kDevProp_SupportsWhite[] = "SupportsWhite";
inline constexpr char kDevProp_SupportsTwoWhiteLevels[] = "SupportsTwoWhiteLevels";
inline constexpr char kDevProp_SupportsWhiteTemperature[] = "SupportsWhiteTemperature";
inline constexpr char kDevProp_WhiteTemperatureMin[] = "WhiteTemperatureMin";
inline constexpr char kDevProp_WhiteTemperatureMax[] = "WhiteTemperatureMax";
inline constexpr char kDevProp_SupportsTwoWhiteLevelsSimultaneously[]
    = "SupportsTwoWhiteLevelsSimultaneously";
inline constexpr char kDevProp_SupportsRGBandWhiteSimultaneously[] = "SupportsRGBandWhiteSimultaneously";

// State keys of the dimmer.
inline constexpr char kDevState_BrightnessLevel[] = "brightnessLevel";
inline constexpr char kDevState_RedLevel[] = "redLevel";
inline constexpr char kDevState_GreenLevel[] = "greenLevel";
inline constexpr char kDevState_BlueLevel[] = "blueLevel";
inline constexpr char kDevState_WhiteLevel[] = "whiteLevel";
inline constexpr char kDevState_WhiteLevel2[] = "whiteLevel2";
inline constexpr char kDevState_WhiteTemperature[] = "whiteTemperature";

// TypeFlags2 bits of devices whose default on level can be set.
constexpr std::uint64_t kTypeFlags2_DefaultOnLevelMask = 0x700;
constexpr std::uint64_t kFullBrightValue = 1000;

// A colour as the core hands it to the user interface: red, green and blue
// from 0 to 1, fully opaque.
struct CRgbColor
{
    double red = 0;
    double green = 0;
    double blue = 0;

    friend bool operator==(const CRgbColor& a, const CRgbColor& b)
    {
        return a.red == b.red && a.green == b.green && a.blue == b.blue;
    }
};

// The levels of one "SetColorLevels" command; only the given ones are sent.
struct CColorLevels
{
    std::optional<double> red;
    std::optional<double> green;
    std::optional<double> blue;
    std::optional<double> white;
    std::optional<double> white2;
    std::optional<std::uint16_t> whiteTemperature;
};

class CDeviceDimmer : public CDeviceRelay
{
public:
    explicit CDeviceDimmer(
        std::int32_t protocol, const CCString& name = CCString(), const CCString& description = CCString());
    // A dimmer made from any device: the base part copied, class code 2, off,
    // brightness 0.
    explicit CDeviceDimmer(const CDeviceBase& device);
    CDeviceDimmer(const CDeviceDimmer& other) = default;
    ~CDeviceDimmer() override;

    // ---- CListElem / CDeviceBase ------------------------------------------------------
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    // The relay's bit 0x1, then 0x2.
    void UpdateClassTypeFlags() override;
    bool IsNativeStateKey(const CCString& key) const override;
    bool HasNativeUiStateValue(const CCString& key) const override;
    CCString _CalcRawStateValueStr(const CCString& key) const override;
    CXmlVector BuildStateList() const override;
    CCString GetDisplayStateId() const override;
    // 200 off, 201 on.
    std::uint32_t ResolveStateImageType() const override;
    bool ApplyPluginProps(const CXmlDict& props) override;
    using CDeviceBase::WriteElemDict;
    CXmlDict WriteElemDict(TDeviceDictForm form) const override;
    void _SED(const CXmlDict& dict) override;

    // ---- brightness -------------------------------------------------------------------------
    // Tenths of a percent, 1000 full on; not clamped.
    std::uint64_t GetBrightValue(int element = 0) const { return mBrightValue[element == 0 ? 0 : 1]; }
    // 1000 unless TypeFlags2 has a bit of 0x700; then "DefaultOnBrightValue" (1000 when absent).
    std::uint64_t GetDefaultOnBrightValue() const;
    // Stores at most 1000.
    void SetDefaultOnBrightValue(std::uint64_t value);

    // ---- colour -------------------------------------------------------------------------------
    bool SupportsBrightness() const;
    bool SupportsColor() const;
    bool SupportsRGB() const;
    bool SupportsWhite() const;
    bool SupportsTwoWhiteLevels() const;
    bool SupportsWhiteTemperature() const;
    std::uint16_t GetWhiteTemperatureMin() const;
    std::uint16_t GetWhiteTemperatureMax() const;
    // The state's value as a real; 0 when the capability is missing or the state absent.
    double GetColorLevel(const CCString& key) const;
    // Rounded half away from zero.
    std::uint16_t GetColorLevelRounded(const CCString& key) const;
    // The state's display text; "-" (with dash) or empty when there is none.
    CCString GetColorLevelStr(const CCString& key, bool dash) const;
    // "", "RGB", "White", "RGB,W" or "RGB,WW".
    CCString GetColorSupportStr() const;
    // The current levels for device lists, such as "40 20 100, 80 2700 K".
    CCString GetColorLevelsStr() const;
    // The red, green and blue levels as a colour; none without RGB support.
    std::optional<CRgbColor> GetRGBColor() const;

    // ---- commands (10 s, the caller's wait flag; "Delay" only when not 0) ---------------------
    static void SendBrighten(const CElemID& ref, std::int16_t amount, std::uint64_t delay, bool wait,
        bool suppressLogging, bool suppressSending);
    static void SendDim(const CElemID& ref, std::int16_t amount, std::uint64_t delay, bool wait,
        bool suppressLogging, bool suppressSending);
    static void SendSetBrightness(const CElemID& ref, std::uint16_t percent, std::uint64_t delay, bool wait,
        bool suppressLogging, bool suppressSending);
    static void SendSetColorLevels(const CElemID& ref, const CColorLevels& levels, std::uint64_t delay,
        bool wait, bool suppressLogging, bool suppressSending);
    // Red, green and blue are the colour's components (0 to 1) times 100; the
    // white values are sent as given.
    static void SendSetColorLevelsFromColor(const CElemID& ref, const CRgbColor& color,
        std::optional<double> white, std::optional<double> white2,
        std::optional<std::uint16_t> whiteTemperature, std::uint64_t delay, bool wait, bool suppressLogging,
        bool suppressSending);
    // "Data" is the selection number as decimal text.
    static void SendAllLightsOff(std::uint32_t selection, bool wait);
    static void SendAllLightsOn(std::uint32_t selection, bool wait);

private:
    std::uint64_t mBrightValue[2] = { 0, 0 };
};
