/*
 * Converts house and unit values between pop-up indexes 0 to 15, 4-bit codes and the packed 16-bit
 * address, and turns codes into text. Indexes become codes through one table, and codes become
 * indexes through its inverse; the text functions go from code to index and then pick a label. A
 * code that cannot be converted ends in an exception, while an index out of range is clamped.
 */
#include "model/elements/X10Codes.h"

#include "foundation/CCError.h"

#include <algorithm>

namespace {

// Pop-up index to the 4-bit code of the X10 standard (same for house and unit).
constexpr std::uint8_t kIndexToCode[16] = { 6, 14, 2, 10, 1, 9, 5, 13, 7, 15, 3, 11, 0, 8, 4, 12 };
// The reverse: code to index.
constexpr int kCodeToIndex[16] = { 12, 4, 2, 10, 14, 6, 0, 8, 13, 5, 3, 11, 15, 7, 1, 9 };

// Ordered by pop-up index, not by code: code 6 has index 0 and so reads "A".
const char* const kHouseLetters[16]
    = { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P" };
const char* const kUnitTexts[16]
    = { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16" };

// The position is the two-digit number in the function code, so 'xA10' is "power". The loop bound
// in X10AvFunctionName must match this size.
const char* const kAvFunctionNames[35] = { "0", "1 (MP3)", "2 (DVD)", "3 (CD)", "4", "5", "6", "7", "8", "9",
    "power", "PC", "display", "menu", "recall", "enter", "exit", "title", "right", "left", "down", "up",
    "return", "mute", "A*B", "channel up", "channel down", "volume up", "volume down", "play", "record",
    "stop", "pause", "rewind", "forward" };

const char kHouseAllText[] = "house code ALL illegal for queue elems";
const char kUninitializedText[] = "house/device code uninitialized";

[[noreturn]] void Refuse(const char* message = "")
{
    ThrowError(kLowLevelBadParameterError, message);
}

int ClampIndex(int index)
{
    return std::clamp(index, 0, 15);
}

} // namespace

std::uint16_t X10PackAddress(unsigned int houseCode, unsigned int unitCode)
{
    // 254 and 255 are also above 15, so these two tests must come before the range checks to keep
    // their own message and result.
    if (houseCode == kX10HouseCodeAll)
        Refuse(kHouseAllText);
    if (houseCode == kX10CodeUndefined && unitCode == kX10CodeUndefined)
        return kX10AddressNotSet;
    // A lone 255 or any other code above 15 would pack into a different,
    // valid-looking address (255/6 reads back as J1), so refuse it.
    if (houseCode > 15)
        Refuse(houseCode == kX10CodeUndefined ? "house code undefined" : "house code out of range");
    if (unitCode > 15)
        Refuse(unitCode == kX10CodeUndefined ? "device code undefined" : "device code out of range");
    // House 6 and unit 14 give 0x60 | 0x0E = 0x6E, which reads back as A2.
    return static_cast<std::uint16_t>(((houseCode << 4) & 0xFF) | (unitCode & 0x0F));
}

std::uint8_t X10GetHouseCode(std::uint16_t packed)
{
    if (packed == kX10AddressNotSet)
        Refuse(kUninitializedText);
    return static_cast<std::uint8_t>((packed >> 4) & 0x0F);
}

std::uint8_t X10GetUnitCode(std::uint16_t packed)
{
    if (packed == kX10AddressNotSet)
        Refuse(kUninitializedText);
    return static_cast<std::uint8_t>(packed & 0x0F);
}

std::uint8_t X10HouseCodeFromIndex(int index)
{
    return kIndexToCode[ClampIndex(index)];
}

std::uint8_t X10UnitCodeFromIndex(int index)
{
    return kIndexToCode[ClampIndex(index)];
}

int X10HouseCodeToIndex(unsigned int code)
{
    if (code <= 15)
        return kCodeToIndex[code];
    if (code == kX10HouseCodeAll)
        Refuse(kHouseAllText);
    if (code == kX10CodeUndefined)
        Refuse("house code undefined");
    // Reached by codes 16 to 253 and those above 255, which get an empty message.
    Refuse();
}

int X10UnitCodeToIndex(unsigned int code)
{
    if (code <= 15)
        return kCodeToIndex[code];
    Refuse();
}

CCString X10HouseCodeToStr(unsigned int code)
{
    return CCString(kHouseLetters[X10HouseCodeToIndex(code)]);
}

CCString X10UnitCodeToStr(unsigned int code)
{
    // Tested here because X10UnitCodeToIndex would refuse 255 with an empty message.
    if (code == kX10CodeUndefined)
        Refuse("device code undefined");
    return CCString(kUnitTexts[X10UnitCodeToIndex(code)]);
}

CCString X10AddressToStr(std::uint16_t packed)
{
    if (packed == kX10AddressNotSet)
        Refuse(kUninitializedText);
    return X10HouseCodeToStr(X10GetHouseCode(packed)) + X10UnitCodeToStr(X10GetUnitCode(packed));
}

CCString X10AvFunctionName(std::uint32_t code)
{
    // Builds the 35 known codes in turn and compares whole values, so a code with another prefix
    // matches none and ends in the throw below.
    for (unsigned int n = 0; n < 35; ++n) {
        if (X10AvFunctionCode(n) == code)
            return CCString(kAvFunctionNames[n]);
    }
    ThrowError(kLowLevelBadParameterError, CCString("undefined a/v function code ") + CCString(code));
}
