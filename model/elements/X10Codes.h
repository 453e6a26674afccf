#pragma once

// X10 house and unit codes: the 4-bit codes of the X10 standard, the indexes
// 0 to 15 of the house and unit pop-ups, the packed 16-bit address a device
// stores, and the names of the audio/video remote functions.
//
// Every refusal is a "LowLevelBadParameterError".

#include "foundation/CCString.h"

#include <cstdint>

// A packed address: (house code << 4, kept to 8 bits) | (unit code & 0x0F).
constexpr std::uint16_t kX10AddressNotSet = 0xFFFF;
// House code that stands for every house at once; never a single device's.
constexpr std::uint8_t kX10HouseCodeAll = 254;
// House or unit code "undefined"; both together pack to kX10AddressNotSet.
constexpr std::uint8_t kX10CodeUndefined = 255;

// Codes are taken wider than a byte so that an out-of-range value is refused
// rather than silently cut. Only codes 0 to 15 pack, and the pair 255/255,
// which gives kX10AddressNotSet.
std::uint16_t X10PackAddress(unsigned int houseCode, unsigned int unitCode);
// kX10AddressNotSet is refused with "house/device code uninitialized".
std::uint8_t X10GetHouseCode(std::uint16_t packed);
std::uint8_t X10GetUnitCode(std::uint16_t packed);

// The code of a pop-up index; the index is first clamped to 0..15.
std::uint8_t X10HouseCodeFromIndex(int index);
std::uint8_t X10UnitCodeFromIndex(int index);
// The pop-up index of a code 0 to 15.
int X10HouseCodeToIndex(unsigned int code);
int X10UnitCodeToIndex(unsigned int code);

// "A" to "P" and "1" to "16".
CCString X10HouseCodeToStr(unsigned int code);
CCString X10UnitCodeToStr(unsigned int code);
// "A1" ... "P16".
CCString X10AddressToStr(std::uint16_t packed);

// Four characters in one value, the first in the highest byte ('xA00').
constexpr std::uint32_t X10AvFunctionCode(unsigned int number)
{
    return (std::uint32_t('x') << 24) | (std::uint32_t('A') << 16) | (std::uint32_t('0' + number / 10) << 8)
        | std::uint32_t('0' + number % 10);
}
// The name of an audio/video remote function "xA00" to "xA34".
CCString X10AvFunctionName(std::uint32_t code);
