/*
 * Checks the conversions between CCString and numbers, booleans, colours, addresses, versions and
 * dumps, in both directions. The lenient To... readings take what they can from the front of a
 * text and clamp or fall back to 0, whereas the strict Is... tests judge the whole text, so a
 * value can be readable and still fail its test. The last part repeats key conversions under a C
 * locale with a decimal comma, which must change nothing. That fixture alters process-wide state
 * and restores it afterwards.
 */
#include "foundation/CCError.h"
#include "foundation/CCString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string Real(double v, int places)
{
    return CCString(v, places).GetStdString();
}

// ---- reals to text ------------------------------------------------------------

struct RealCase
{
    double value;
    // Positive asks for that many decimals, 0 for a whole number, and any negative value for up to
    // 16 significant digits.
    int places;
    const char* text;
};

TEST(RealToText, FixedPlaces)
{
    // Rounding works on the exact binary value, so a true tie such as 0.125 goes to the even
    // digit, while 0.375 goes up to 0.38 because 7 is odd. A negative value that rounds to zero
    // keeps its sign here.
    const RealCase cases[] = {
        { 1, 2, "1.00" }, { 2.0 / 3.0, 2, "0.67" }, { 0.125, 2, "0.12" }, // exact tie goes to the even digit
        { 0.375, 2, "0.38" }, { -0.001, 2, "-0.00" }, { -1.5, 1, "-1.5" },
        { 0.1, 20, "0.10000000000000000555" }, // from the exact binary value
        { 1e21, 1, "1000000000000000000000.0" }, { 123.456, 3, "123.456" },
        { 0.005, 2, "0.01" }, // 0.005 is slightly above the tie in binary
        { 2.675, 2, "2.67" }, // and 2.675 slightly below
    };
    for (const RealCase& c : cases)
        EXPECT_EQ(Real(c.value, c.places), c.text) << c.value << " with " << c.places;
}

TEST(RealToText, ZeroPlacesRoundsHalfAwayFromZero)
{
    // Ties round differently from the fixed-place case: 2.5 becomes 3, not the even 2. A result of
    // zero also loses its sign.
    const RealCase cases[] = {
        { 2.5, 0, "3" },
        { -2.5, 0, "-3" },
        { 0.49, 0, "0" },
        { -0.4, 0, "0" }, // never "-0"
        { -0.0, 0, "0" },
        { 0.5, 0, "1" },
        { -0.5, 0, "-1" },
        { 1234567.4999, 0, "1234567" },
        // The largest double below 0.5: adding 0.5 then flooring would give 1.
        { 0.49999999999999994, 0, "0" },
        // Odd integer above 2^52: v + 0.5 rounds up to the next even integer.
        { 4503599627370497.0, 0, "4503599627370497" },
        { -4503599627370497.0, 0, "-4503599627370497" },
        { -9223372036854775808.0, 0, "-9223372036854775808" },
        // Beyond 64 bits: all digits of the whole number, no overflow.
        { 9223372036854775808.0, 0, "9223372036854775808" },
        { 1e20, 0, "100000000000000000000" },
        { -1e20, 0, "-100000000000000000000" },
    };
    for (const RealCase& c : cases)
        EXPECT_EQ(Real(c.value, c.places), c.text) << c.value;
}

TEST(RealToText, SixteenSignificantDigits)
{
    // Trailing zeros are dropped, and the exponent form begins at 1e16 and below 0.0001. The last
    // row shows the price of 16 digits: 0.30000000000000004 becomes 0.3, so the text need not lead
    // back to the same double.
    const RealCase cases[] = {
        { 0.1, -1, "0.1" },
        { 100, -1, "100" },
        { 1.0 / 3.0, -1, "0.3333333333333333" },
        { 1e16, -1, "1e+16" },
        { 1e15, -1, "1000000000000000" },
        { 0.00001, -1, "1e-05" },
        { 0.0001, -1, "0.0001" },
        { 123456789.5, -1, "123456789.5" },
        { -2.25, -1, "-2.25" },
        { 0, -1, "0" },
        { 1e300, -5, "1e+300" },
        { 1.5e-300, -1, "1.5e-300" },
        { std::numeric_limits<double>::max(), -1, "1.797693134862316e+308" },
        { 0.30000000000000004, -1, "0.3" },
    };
    for (const RealCase& c : cases)
        EXPECT_EQ(Real(c.value, c.places), c.text) << c.value;
}

TEST(RealToText, NonFiniteValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The number of places has no effect on these values, in any of the three modes.
    for (int places : { -1, 0, 2 }) {
        EXPECT_EQ(Real(std::nan(""), places), "nan");
        EXPECT_EQ(Real(inf, places), "inf");
        EXPECT_EQ(Real(-inf, places), "-inf");
    }
}

TEST(RealToText, TooManyPlacesThrows)
{
    // The largest permitted count is still accepted: "0." gives the 2 extra characters.
    EXPECT_EQ(Real(0.5, CCString::kMaxDecimalPlaces).size(), 2u + CCString::kMaxDecimalPlaces);
    try {
        CCString(1.0, CCString::kMaxDecimalPlaces + 1);
        FAIL() << "no error";
    } catch (const CCError& e) {
        EXPECT_EQ(e.GetKind(), kLowLevelBadParameterError);
        EXPECT_TRUE(e.GetMessage().Contains("decimal places"));
    }
}

// ---- integers and special forms to text ---------------------------------------

TEST(NumberToText, Integers)
{
    // The magnitude of this value does not fit a positive int64_t, so negating it first would
    // overflow.
    EXPECT_EQ(CCString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(CCString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(CCString(static_cast<int16_t>(-32768)), "-32768");
    EXPECT_EQ(CCString(static_cast<uint16_t>(65535)), "65535");
    EXPECT_EQ(CCString(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(CCString(0), "0");
}

TEST(NumberToText, BooleansAreSharedConstants)
{
    EXPECT_EQ(CCString::FromBoolTrueFalse(true), "true");
    EXPECT_EQ(CCString::FromBoolTrueFalse(false), "false");
    EXPECT_EQ(CCString::FromBoolOnOff(true), "on");
    EXPECT_EQ(CCString::FromBoolOnOff(false), "off");
    EXPECT_EQ(CCString::FromBoolYesNo(true), "yes");
    EXPECT_EQ(CCString::FromBoolYesNo(false), "no");
    EXPECT_EQ(CCString::FromBoolOneZero(true), "1");
    EXPECT_EQ(CCString::FromBoolOneZero(false), "0");
}

TEST(NumberToText, SpecialForms)
{
    EXPECT_EQ(CCString::FromLongPair(-10, 20), "-10 20");
    EXPECT_EQ(CCString::FromRgbColor(0xFF, 0x0A, 0x00), "FF 0A 00");
    // Just the low byte is used, as HexWord below uses the low 16 bits; higher bits are dropped,
    // not clamped.
    EXPECT_EQ(CCString::HexByte(0x1FF), "FF");
    EXPECT_EQ(CCString::HexByte(5), "05");
    EXPECT_EQ(CCString::HexWord(10), "000A");
    EXPECT_EQ(CCString::HexWord(0x12ABCD), "ABCD");
}

TEST(NumberToText, InsteonAddress)
{
    EXPECT_EQ(CCString::FromInsteonAddress(0x0A0B0C), "0A.0B.0C");
    EXPECT_EQ(CCString::FromInsteonAddress(0x1A2B3C), "1A.2B.3C");
    EXPECT_EQ(CCString::FromInsteonAddress(0x771A2B3C), "1A.2B.3C"); // bits above 23 ignored
    // All 32 bits set means undefined. This value also has the pattern of a masked address, so it
    // has to be recognised first.
    EXPECT_EQ(CCString::FromInsteonAddress(0xFFFFFFFF), "undefined");
    // An address is masked when its upper two bytes, bits 8 to 23, are all ones, whatever the low
    // byte or the bits above hold. 0xFFFE00 misses by one bit and is written as a normal address.
    EXPECT_EQ(CCString::FromInsteonAddress(0xFFFF00), "masked");
    EXPECT_EQ(CCString::FromInsteonAddress(0xFFFFFF), "masked");
    EXPECT_EQ(CCString::FromInsteonAddress(0x12FFFF42), "masked");
    EXPECT_EQ(CCString::FromInsteonAddress(0xFFFE00), "FF.FE.00");
}

TEST(NumberToText, BitMask)
{
    // With both flags set, the digits are separated by commas and start with the lowest bit; with
    // both clear they are run together, highest bit first, so 5 in four digits is 0101.
    EXPECT_EQ(CCString::FromBitMask(5, 8, true, true), "1, 0, 1, 0, 0, 0, 0, 0");
    EXPECT_EQ(CCString::FromBitMask(5, 4, false, false), "0101");
    EXPECT_EQ(CCString::FromBitMask(5, 0, false, false), "");
    EXPECT_EQ(CCString::FromBitMask(5, -3, false, false), "");
    // A count above 32 is cut to the 32 bits there are; zero or less gives an empty text.
    EXPECT_EQ(CCString::FromBitMask(0x80000001u, 40, false, false), "10000000000000000000000000000001");
}

TEST(NumberToText, Dumps)
{
    const unsigned char three[] = { 0x0A, 0xFF, 0x10 };
    EXPECT_EQ(CCString::HexDump(three, 3), "0A FF 10 ");
    const unsigned char mixed[] = { 'A', 0x09, 0xC3, 0x00, 0x08, 0x0A, 0x0D, 0x7F };
    // Named control characters carry a space on each side, which is why two neighbours are
    // separated by two spaces. Other bytes that cannot be printed become a dot.
    EXPECT_EQ(CCString::AsciiDump(mixed, sizeof mixed), "A <TAB> . <NULL>  <BACKSPACE>  <LF>  <CR> .");
    EXPECT_EQ(CCString::HexDump(nullptr, 10), "");

    // One byte more than a dump shows in full: 1024 bytes of 0x11, a single 0x99, then 1024 bytes
    // of 0x22.
    std::vector<unsigned char> bytes(2049);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i < 1024 ? 0x11 : (i == 1024 ? 0x99 : 0x22));
    const std::string all = CCString::HexDump(bytes.data(), 2048).GetStdString();
    EXPECT_EQ(all.size(), 2048u * 3);
    EXPECT_EQ(all.find(" ... "), std::string::npos);
    const std::string cut = CCString::HexDump(bytes.data(), 2049).GetStdString();
    // The first and last 1024 bytes remain at three characters each, plus five for the gap mark:
    // 6144 + 5.
    EXPECT_EQ(cut.size(), 2048u * 3 + 5);
    EXPECT_EQ(cut.substr(1024 * 3, 5), " ... ");
    EXPECT_EQ(cut.find("99"), std::string::npos); // the middle byte is left out
    const std::string asciiCut = CCString::AsciiDump(bytes.data(), 2049).GetStdString();
    EXPECT_EQ(asciiCut.size(), 2048u + 5);
}

// ---- lenient readings -------------------------------------------------------------

TEST(TextToNumber, Integers)
{
    // Leading white space is skipped and reading stops at the first character that does not fit.
    // Without a single digit the result is 0.
    EXPECT_EQ(CCString(" 42abc").ToLong(), 42);
    EXPECT_EQ(CCString("\t\n-17").ToLong(), -17);
    EXPECT_EQ(CCString("+8").ToLong(), 8);
    EXPECT_EQ(CCString("abc").ToLong(), 0);
    EXPECT_EQ(CCString("").ToLong(), 0);
    EXPECT_EQ(CCString("-").ToLong(), 0);
    EXPECT_EQ(CCString("99999999999999999999").ToLong(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(CCString("-99999999999999999999").ToLong(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(CCString("-9223372036854775808").ToLong(), std::numeric_limits<int64_t>::min());
    // Clamped to the target type: 70000 gives 32767, where plain truncation to 16 bits would give
    // 4464.
    EXPECT_EQ(CCString("70000").ToShort(), 32767);
    EXPECT_EQ(CCString("-70000").ToShort(), -32768);
    EXPECT_EQ(CCString("70000").ToUShort(), 65535);
    EXPECT_EQ(CCString("18446744073709551615").ToULong(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(CCString("18446744073709551616").ToULong(), std::numeric_limits<uint64_t>::max());
    // A negative number is below the unsigned range, not wrapped around.
    EXPECT_EQ(CCString("-5").ToULong(), 0u);
    EXPECT_EQ(CCString("-5").ToUShort(), 0u);
    EXPECT_EQ(CCString("-0").ToULong(), 0u);
}

TEST(TextToNumber, Hexadecimal)
{
    EXPECT_EQ(CCString("ff").HexToULong(), 255u);
    EXPECT_EQ(CCString("0xFF").HexToULong(), 255u);
    // The prefix is optional and its x may have either case, but a prefix with no digit after it
    // reads as 0.
    EXPECT_EQ(CCString("  0XfF zz").HexToULong(), 255u);
    EXPECT_EQ(CCString("g1").HexToULong(), 0u);
    EXPECT_EQ(CCString("0x").HexToULong(), 0u);
    EXPECT_EQ(CCString("0xg").HexToULong(), 0u);
    EXPECT_EQ(CCString("FFFFFFFFFFFFFFFFFF").HexToULong(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(CCString("-1").HexToULong(), 0u);
}

TEST(TextToNumber, Reals)
{
    struct
    {
        const char* text;
        double value;
    } cases[] = {
        { "3.5kg", 3.5 },
        { "-.5", -0.5 },
        { "  +2.25", 2.25 },
        { "1e3", 1000 },
        { "1E-2", 0.01 },
        { "3.5e", 3.5 }, // a lone 'e' is not an exponent
        { "3.5e+", 3.5 },
        { "2.", 2 },
        { ".", 0 },
        { "abc", 0 },
        { "", 0 },
        { "inf", 0 }, // only the decimal form is read
        { "nan", 0 },
        { "0x10", 0 }, // no hexadecimal reals
        { "1,5", 1 }, // a comma is never a decimal point
        { "1e-400", 0 },
        { "0.1", 0.1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCString(c.text).ToDouble(), c.value) << c.text;
    // Too large a value becomes the largest finite double, never infinity, while 1e-400 in the
    // table above is too small and becomes 0.
    EXPECT_EQ(CCString("1e999").ToDouble(), std::numeric_limits<double>::max());
    EXPECT_EQ(CCString("-1e999").ToDouble(), -std::numeric_limits<double>::max());
}

TEST(TextToNumber, RealsRoundTrip)
{
    const double values[] = { 0.1, 1.0 / 3.0, -123456.789, 1e-300, 6.02214076e23, 2.2250738585072014e-308 };
    for (double v : values) {
        const CCString text(v, -1);
        // Sixteen digits may lose the last bit of a value, so the test does not ask for v itself.
        // It asks that a second trip through text changes nothing more, and that the first stays
        // within a relative error of 1e-15.
        EXPECT_EQ(text.ToDouble(), CCString(text.ToDouble(), -1).ToDouble()) << text;
        EXPECT_NEAR(text.ToDouble(), v, std::fabs(v) * 1e-15) << text;
    }
}

TEST(TextToNumber, Pairs)
{
    // Starting from -1 shows that a missing number is actually written as 0 and not left alone.
    int64_t a = -1, b = -1;
    CCString("10 20").ToLongPair(a, b);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    CCString("10").ToLongPair(a, b);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 0);
    CCString("").ToLongPair(a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    CCString(" -3\t\n-4 tail").ToLongPair(a, b);
    EXPECT_EQ(a, -3);
    EXPECT_EQ(b, -4);
}

TEST(TextToNumber, RgbColor)
{
    // An empty text gives 0xFFFFFF, whereas a text of spaces goes through the normal reading and
    // gives 0.
    EXPECT_EQ(CCString("").ToRgbColor(), 0xFFFFFFu);
    EXPECT_EQ(CCString("FF 80").ToRgbColor(), 0x0080FFu);
    EXPECT_EQ(CCString("1FF 0 0").ToRgbColor(), 0x0000FFu);
    // The first number lands in the lowest byte, so 12 34 56 turns into 0x563412. A missing
    // component counts as 0.
    EXPECT_EQ(CCString("12 34 56").ToRgbColor(), 0x563412u);
    // 0x12345 is first limited to 0xFFFF, whose low byte is FF; taking the low byte directly would
    // give 45.
    EXPECT_EQ(CCString("12345 0 0").ToRgbColor(), 0x0000FFu); // clamped to 16 bits first
    EXPECT_EQ(CCString("   ").ToRgbColor(), 0u);
}

TEST(TextToNumber, Bool)
{
    // Each word is accepted in lower case, capitalised or in capitals. Other mixtures and
    // surrounding spaces read as false, as does any unknown text.
    for (const char* t : { "true", "on", "1", "True", "TRUE", "yes", "Yes", "YES", "On", "ON" })
        EXPECT_TRUE(CCString(t).ToBool()) << t;
    for (const char* t : { "tRUE", "oN", "y", "2", "false", "0", "no", "", " true", "true " })
        EXPECT_FALSE(CCString(t).ToBool()) << t;
}

// ---- strict tests -------------------------------------------------------------------

TEST(StrictTests, IsLongAndIsDouble)
{
    for (const char* t : { "42", "+42", "-7", "007", "-9223372036854775808", "9223372036854775807" })
        EXPECT_TRUE(CCString(t).IsLong()) << t;
    // Numbers outside the 64-bit range fail here although ToLong would clamp them, and spaces fail
    // on either side.
    for (const char* t :
        { " 42", "42 ", "4 2", "", "0x10", "9223372036854775808", "-9223372036854775809", "-", "+" })
        EXPECT_FALSE(CCString(t).IsLong()) << t;
    for (const char* t : { "1e3", ".5", "-2.25", "5.", "+1", "1E+05", "0" })
        EXPECT_TRUE(CCString(t).IsDouble()) << t;
    for (const char* t : { "1.5.", " 1", "1 ", "", ".", "e5", "1e", "inf", "nan", "1e999", "1,5" })
        EXPECT_FALSE(CCString(t).IsDouble()) << t;
}

TEST(StrictTests, IsRgbColor)
{
    // Three hexadecimal numbers of at most FFFF are needed, each with an optional prefix. Extra
    // spaces may come before a number but not after the last one.
    for (const char* t : { "FF 00 80", " FF  00   80", "FFFF 0 0", "0x1 0X2 3" })
        EXPECT_TRUE(CCString(t).IsRgbColor()) << t;
    for (const char* t : { "FF 00", "FF 00 80 ", "GG 00 00", "10000 0 0", "-1 0 0", "", "FF 00 80 7" })
        EXPECT_FALSE(CCString(t).IsRgbColor()) << t;
}

TEST(StrictTests, BoolForms)
{
    // Case is ignored entirely here, which is looser than ToBool: that one reads "tRUE" as false.
    for (const char* t : { "TrUe", "NO", "0", "1", "off", "YES", "false" })
        EXPECT_TRUE(CCString(t).IsBool()) << t;
    for (const char* t : { "00", "y", "", "truex", " on" })
        EXPECT_FALSE(CCString(t).IsBool()) << t;
    EXPECT_TRUE(CCString("FALSE").IsTrueFalse());
    EXPECT_FALSE(CCString("on").IsTrueFalse());
    EXPECT_TRUE(CCString("oFf").IsOnOff());
    EXPECT_FALSE(CCString("yes").IsOnOff());
    EXPECT_TRUE(CCString("yEs").IsYesNo());
    EXPECT_FALSE(CCString("1").IsYesNo());
    EXPECT_TRUE(CCString("1").IsOneZero());
    EXPECT_FALSE(CCString("01").IsOneZero());
}

// ---- versions ---------------------------------------------------------------------------

TEST(Versions, Split)
{
    // Empty parts are skipped instead of counting as 0, and a space before a number is allowed.
    EXPECT_EQ(CCString(" 1. 2..3").SplitVersion(), (std::vector<int32_t> { 1, 2, 3 }));
    // A space after the digits spoils the part, which then counts as 0.
    EXPECT_EQ(CCString("1 .2").SplitVersion(), (std::vector<int32_t> { 0, 2 }));
    EXPECT_EQ(CCString("99999").SplitVersion(), (std::vector<int32_t> { 32767 }));
    // A part must be a number throughout: 1b3 gives 0, where ToLong would read the leading 1.
    // Oversized parts are clamped to 32767, as in the case above.
    EXPECT_EQ(CCString("5.1b3.x").SplitVersion(), (std::vector<int32_t> { 5, 0, 0 }));
    EXPECT_EQ(CCString("1.").SplitVersion(), (std::vector<int32_t> { 1 }));
    EXPECT_TRUE(CCString("").SplitVersion().empty());
}

TEST(Versions, Compare)
{
    struct
    {
        const char* a;
        const char* b;
        // How many leading parts to compare, with 0 for all of them.
        uint16_t count;
        int result;
    } cases[] = {
        { "1.2", "1.10", 0, -1 },
        { "1.2", "1.2.0", 0, 0 },
        { "2.0", "10.5", 1, -1 },
        { "1.x.3", "1.0.3", 0, 0 },
        { "3", "", 0, 1 },
        { "", "", 0, 0 },
        { "5.1.2", "5", 1, 0 },
        { "5.1.2", "6", 1, -1 },
        { "1.2.9", "1.2.3", 2, 0 },
        { "1.2.9", "1.2.3", 3, 1 },
        { "1", "1.0.0.1", 3, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCString::CompareVersion(c.a, c.b, c.count), c.result)
            << c.a << " vs " << c.b << " / " << c.count;
}

// ---- locale independence ------------------------------------------------------------------

// Sets the whole C library locale to one with a decimal comma for the test,
// and back afterwards. When no such locale is installed it is built with
// localedef into a private folder (LOCPATH); without localedef the test skips.
class DecimalCommaLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A null name queries without changing anything. The answer is copied at once because
        // later setlocale calls may overwrite the returned text.
        mSaved = std::setlocale(LC_ALL, nullptr);
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" }) {
            if (TrySet(name))
                return;
        }
        if (BuildPrivateLocale() && TrySet("de_DE.UTF-8"))
            return;
        GTEST_SKIP() << "no locale with a decimal comma could be set up";
    }

    void TearDown() override
    {
        std::setlocale(LC_ALL, mSaved.c_str());
        if (!mLocPath.empty()) {
            ::unsetenv("LOCPATH");
            // With an error code, remove_all reports a failure there instead of throwing out of
            // the teardown.
            std::error_code ec;
            std::filesystem::remove_all(mLocPath, ec);
        }
    }

private:
    static bool TrySet(const char* name)
    {
        if (!std::setlocale(LC_ALL, name))
            return false;
        // The name alone is not enough, so the decimal point in force is checked. On a mismatch
        // the locale stays switched until the next attempt or TearDown replaces it.
        return std::localeconv()->decimal_point[0] == ',';
    }

    bool BuildPrivateLocale()
    {
        const char* home = std::getenv("HOME");
        if (!home)
            return false;
        mLocPath = std::filesystem::path(home) / "locales";
        std::filesystem::create_directories(mLocPath);
        // The output folder is named exactly like the locale that SetUp asks for next, because the
        // C library looks for that name under LOCPATH.
        const std::string command
            = "localedef -i de_DE -f UTF-8 '" + (mLocPath / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        const int rc = std::system(command.c_str());
        // localedef answers 1 for warnings while still writing the locale.
        if (rc == -1 || !std::filesystem::exists(mLocPath / "de_DE.UTF-8"))
            return false;
        ::setenv("LOCPATH", mLocPath.c_str(), 1);
        return true;
    }

    std::string mSaved;
    std::filesystem::path mLocPath;
};

TEST_F(DecimalCommaLocale, NumbersStayClassic)
{
    // Make sure the C library really is formatting with a comma now.
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Stops the test here if the comma is not in effect, since the checks below would then pass
    // without proving anything.
    ASSERT_STREQ(probe, "1,5");

    EXPECT_EQ(CCString(1.5, 2), "1.50");
    EXPECT_EQ(CCString(1.0 / 3.0, -1), "0.3333333333333333");
    EXPECT_EQ(CCString(1e16, -1), "1e+16");
    EXPECT_EQ(CCString(2.5, 0), "3");
    // Whole numbers must not pick up grouping marks from the locale either.
    EXPECT_EQ(CCString(1234567, 0), "1234567");
    EXPECT_EQ(CCString(static_cast<int64_t>(-1234567)), "-1234567");

    EXPECT_EQ(CCString("3.25").ToDouble(), 3.25);
    // The comma ends the number even though the current locale would accept it as the decimal
    // point, so 3 is read.
    EXPECT_EQ(CCString("3,25").ToDouble(), 3.0);
    EXPECT_TRUE(CCString("-2.25").IsDouble());
    EXPECT_FALSE(CCString("2,25").IsDouble());
    EXPECT_EQ(CCString("1.5e3").ToDouble(), 1500.0);
}

} // namespace
