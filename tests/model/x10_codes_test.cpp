// X10 house and unit codes: the code table both ways, packing, address texts,
// the refusals, and the audio/video function names.

#include "model/elements/X10Codes.h"

#include "foundation/CCError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs fn and answers the message of the CCError it throws ("<no throw>"
// when it does not), checking the kind.
template <typename F> std::string RefusalOf(F fn)
{
    // Only CCError is caught; an exception of another type leaves the function and fails the
    // calling test. A wrong kind is a non-fatal failure, so the message is still returned and
    // compared.
    try {
        fn();
    } catch (const CCError& error) {
        EXPECT_EQ(error.GetKind(), kLowLevelBadParameterError);
        return error.GetMessage().GetStdString();
    }
    return "<no throw>";
}

// Indexed like kCodes: index 0 is house A or unit 1 with code 6, index 12 is house M or unit 13
// with code 0.
const char* const kLetters[16]
    = { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P" };
// Holds each value from 0 to 15 exactly once, so a code leads back to a single index. House and
// unit codes share these values.
const unsigned kCodes[16] = { 6, 14, 2, 10, 1, 9, 5, 13, 7, 15, 3, 11, 0, 8, 4, 12 };

} // namespace

TEST(X10Codes, TableBothWaysForEveryIndex)
{
    for (int index = 0; index < 16; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(X10HouseCodeFromIndex(index), kCodes[index]);
        EXPECT_EQ(X10UnitCodeFromIndex(index), kCodes[index]);
        EXPECT_EQ(X10HouseCodeToIndex(kCodes[index]), index);
        EXPECT_EQ(X10UnitCodeToIndex(kCodes[index]), index);
        EXPECT_EQ(X10HouseCodeToStr(kCodes[index]), kLetters[index]);
        EXPECT_EQ(X10UnitCodeToStr(kCodes[index]), std::to_string(index + 1));
        // Pairing index with 15 - index gives two different codes each time, so mixed-up halves
        // would show. Index 0 packs 6 and 12, and the text is A16; index 3 packs 10 and 0, giving
        // D13.
        const std::uint16_t packed = X10PackAddress(kCodes[index], kCodes[15 - index]);
        EXPECT_EQ(X10GetHouseCode(packed), kCodes[index]);
        EXPECT_EQ(X10GetUnitCode(packed), kCodes[15 - index]);
        EXPECT_EQ(X10AddressToStr(packed), std::string(kLetters[index]) + std::to_string(16 - index));
    }
}

TEST(X10Codes, IndexesAreClamped)
{
    // An index below 0 counts as 0 and one above 15 as 15, so -3 gives code 6 and 40 gives code
    // 12.
    EXPECT_EQ(X10HouseCodeFromIndex(-3), 6); // A
    EXPECT_EQ(X10HouseCodeFromIndex(40), 12); // P
    EXPECT_EQ(X10UnitCodeFromIndex(-1), 6);
    EXPECT_EQ(X10UnitCodeFromIndex(16), 12);
}

TEST(X10Codes, PackingAndAddressTexts)
{
    // Each code fills one hex digit: 6 and 6 give 0x66, 12 and 12 give 0xCC.
    EXPECT_EQ(X10PackAddress(6, 6), 0x66);
    EXPECT_EQ(X10AddressToStr(0x66), "A1");
    EXPECT_EQ(X10PackAddress(12, 12), 0xCC);
    EXPECT_EQ(X10AddressToStr(0xCC), "P16");
    EXPECT_EQ(X10PackAddress(255, 255), kX10AddressNotSet);
}

TEST(X10Codes, RefusalsCarryTheirMessages)
{
    struct Case
    {
        const char* what;
        std::string message;
        std::string expected;
    };
    // RefusalOf runs while this array is being built, so the loop below only compares texts. An
    // empty expected text stands for an error thrown without a message, which differs from no
    // throw at all. House 0x106 must be refused as it stands: cut to its low byte it would be 6, a
    // valid code.
    const Case cases[] = {
        { "pack house ALL", RefusalOf([] { X10PackAddress(254, 6); }),
            "house code ALL illegal for queue elems" },
        // Only the pair 255/255 means "not set"; a lone 255 would pack into J1.
        { "pack house 255 alone", RefusalOf([] { X10PackAddress(255, 6); }), "house code undefined" },
        { "pack unit 255 alone", RefusalOf([] { X10PackAddress(6, 255); }), "device code undefined" },
        { "pack house 16", RefusalOf([] { X10PackAddress(16, 6); }), "house code out of range" },
        { "pack unit 31", RefusalOf([] { X10PackAddress(6, 31); }), "device code out of range" },
        { "pack house 0x106", RefusalOf([] { X10PackAddress(0x106, 6); }), "house code out of range" },
        { "house of unset", RefusalOf([] { X10GetHouseCode(0xFFFF); }), "house/device code uninitialized" },
        { "unit of unset", RefusalOf([] { X10GetUnitCode(0xFFFF); }), "house/device code uninitialized" },
        { "text of unset", RefusalOf([] { X10AddressToStr(0xFFFF); }), "house/device code uninitialized" },
        { "house index ALL", RefusalOf([] { X10HouseCodeToIndex(254); }),
            "house code ALL illegal for queue elems" },
        { "house index 255", RefusalOf([] { X10HouseCodeToIndex(255); }), "house code undefined" },
        { "house index 16", RefusalOf([] { X10HouseCodeToIndex(16); }), "" },
        { "unit index 16", RefusalOf([] { X10UnitCodeToIndex(16); }), "" },
        { "house text 255", RefusalOf([] { X10HouseCodeToStr(255); }), "house code undefined" },
        { "house text ALL", RefusalOf([] { X10HouseCodeToStr(254); }),
            "house code ALL illegal for queue elems" },
        { "house text 20", RefusalOf([] { X10HouseCodeToStr(20); }), "" },
        { "unit text 255", RefusalOf([] { X10UnitCodeToStr(255); }), "device code undefined" },
        { "unit text 17", RefusalOf([] { X10UnitCodeToStr(17); }), "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, c.expected) << c.what;
}

TEST(X10Codes, AvFunctionNames)
{
    EXPECT_EQ(X10AvFunctionCode(0), 0x78413030u); // 'xA00'
    EXPECT_EQ(X10AvFunctionName(X10AvFunctionCode(0)), "0");
    EXPECT_EQ(X10AvFunctionName(X10AvFunctionCode(1)), "1 (MP3)");
    EXPECT_EQ(X10AvFunctionName(X10AvFunctionCode(11)), "PC");
    EXPECT_EQ(X10AvFunctionName(X10AvFunctionCode(24)), "A*B");
    EXPECT_EQ(X10AvFunctionName(X10AvFunctionCode(34)), "forward");
    // Function 34 still has a name and 35 is refused; the message shows the code as a decimal
    // number.
    EXPECT_EQ(RefusalOf([] { X10AvFunctionName(X10AvFunctionCode(35)); }),
        "undefined a/v function code " + std::to_string(X10AvFunctionCode(35)));
}
