// Numbers, booleans and special values as text. Everything here is written
// and read in the classic notation whatever the process locale: the C library
// is never asked to format or parse a number under the current locale.

#include "foundation/CCError.h"
#include "foundation/CCString.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <locale.h>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A letter first gets its value of 10 to 15 and then fails the base test in base 10, so '12a'
// reads as 12 in base 10 and as 298 in base 16.
inline int DigitValue(char c, int base)
{
    int v;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    else
        return -1;
    return v < base ? v : -1;
}

size_t SkipSpace(const std::string& s, size_t pos)
{
    while (pos < s.size() && IsSpace(s[pos]))
        ++pos;
    return pos;
}

// One integer reading: sign, optional "0x" (hexadecimal), digits. The
// magnitude saturates at the 64-bit unsigned maximum.
struct IntReading
{
    bool found = false;
    bool negative = false;
    bool saturated = false;
    uint64_t magnitude = 0;
    size_t end = 0; // where reading stopped; the start when nothing was found
};

IntReading ReadInteger(const std::string& s, size_t pos, int base)
{
    IntReading r;
    r.end = pos;
    size_t p = pos;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        r.negative = s[p] == '-';
        ++p;
    }
    // "0x" counts only when a hexadecimal digit follows; else the "0" is the number.
    if (base == 16 && p + 2 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X')
        && DigitValue(s[p + 2], 16) >= 0)
        p += 2;
    const size_t digitsStart = p;
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    for (; p < s.size(); ++p) {
        const int d = DigitValue(s[p], base);
        if (d < 0)
            break;
        // Overflow tested by the multiply and add themselves: a division per
        // digit made reading a number several times slower.
        uint64_t next;
        if (__builtin_mul_overflow(r.magnitude, static_cast<uint64_t>(base), &next)
            || __builtin_add_overflow(next, static_cast<uint64_t>(d), &next)) {
            // Reading goes on to the last digit so that end is right even for a number too big. A
            // further digit overflows again, since the maximum times 10 or 16 can't fit, so the
            // reading stays saturated. '18446744073709551616' overflows at its last digit, in the
            // add.
            r.saturated = true;
            r.magnitude = max;
        } else {
            r.magnitude = next;
        }
    }
    // Without digits a lone sign is given back too, because end still holds the start. A caller
    // that continues from end meets the same character again.
    if (p == digitsStart) {
        r.negative = false;
        return r;
    }
    r.found = true;
    r.end = p;
    return r;
}

// Signed 64-bit value of a reading; inRange is cleared when it was clamped.
int64_t SignedValue(const IntReading& r, bool* inRange = nullptr)
{
    // A saturated magnitude is above this limit as well, so it is clamped under either sign. A
    // reading that found nothing gives 0 with inRange set, which is why the strict tests look at
    // found too.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    bool ok = !r.saturated;
    int64_t value;
    if (!r.negative) {
        if (r.magnitude > limit) {
            ok = false;
            value = std::numeric_limits<int64_t>::max();
        } else {
            value = static_cast<int64_t>(r.magnitude);
        }
    } else if (r.magnitude > limit + 1) {
        ok = false;
        value = std::numeric_limits<int64_t>::min();
    } else if (r.magnitude == limit + 1) {
        // The magnitude 2^63 is a valid negative number without a positive int64_t counterpart, so
        // the cast and negation below would not do for it. '-9223372036854775808' gets here and
        // stays in range.
        value = std::numeric_limits<int64_t>::min();
    } else {
        value = -static_cast<int64_t>(r.magnitude);
    }
    if (inRange)
        *inRange = ok;
    return value;
}

// Unsigned value: a negative number is below the range and reads 0.
uint64_t UnsignedValue(const IntReading& r, bool* inRange = nullptr)
{
    bool ok = !r.saturated;
    uint64_t value = r.magnitude;
    // '-0' is a plain 0 and in range; '-5' gives 0 and clears inRange.
    if (r.negative && r.magnitude != 0) {
        ok = false;
        value = 0;
    }
    if (inRange)
        *inRange = ok;
    return value;
}

uint64_t ClampUnsigned(uint64_t v, uint64_t max)
{
    return v > max ? max : v;
}

// The classic "C" locale, made once and kept for the life of the process.
locale_t ClassicLocale()
{
    // newlocale can fail and return null. The result is kept either way, and ReadReal tests it
    // before use.
    static locale_t loc = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// One real reading: sign, digits with an optional fraction, an optional
// exponent. Only this decimal form is read: no hexadecimal reals and no
// spellings of infinity or not-a-number, so '3.5e', '1x' and 'inf' read as
// the number before them (or nothing).
struct RealReading
{
    bool found = false;
    bool inRange = true;
    double value = 0;
    size_t end = 0;
};

RealReading ReadReal(const std::string& s, size_t pos)
{
    RealReading r;
    r.end = pos;
    size_t p = pos;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        ++p;
    size_t digits = 0;
    while (p < s.size() && IsDigit(s[p])) {
        ++p;
        ++digits;
    }
    if (p < s.size() && s[p] == '.') {
        size_t q = p + 1;
        size_t fraction = 0;
        while (q < s.size() && IsDigit(s[q])) {
            ++q;
            ++fraction;
        }
        // The point is taken when there is a digit on at least one side: '5.' and '.5' are
        // numbers, '.' alone is not.
        if (digits + fraction > 0) {
            digits += fraction;
            p = q;
        }
    }
    if (digits == 0)
        return r;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        size_t q = p + 1;
        if (q < s.size() && (s[q] == '+' || s[q] == '-'))
            ++q;
        // An exponent mark counts only with a digit behind it. '2e+' therefore reads as 2 with end
        // at the 'e', which makes IsDouble refuse the text.
        if (q < s.size() && IsDigit(s[q])) {
            while (q < s.size() && IsDigit(s[q]))
                ++q;
            p = q;
        }
    }
    // The converter gets a copy of just the accepted characters. On the full text strtod would
    // apply its own wider rules and read '0x1F' as 31, where the scan above stops after the 0.
    const std::string number = s.substr(pos, p - pos);
    locale_t loc = ClassicLocale();
    double value;
    if (loc) {
        value = ::strtod_l(number.c_str(), nullptr, loc);
    } else {
        // Without a locale object: from_chars is locale-independent too, but
        // takes no '+' and does not report which way a value left the range.
        const char* first = number.c_str();
        if (*first == '+')
            ++first;
        value = 0;
        const auto res = std::from_chars(first, number.c_str() + number.size(), value);
        if (res.ec == std::errc::result_out_of_range) {
            const bool negative = number[0] == '-';
            const size_t e = number.find_first_of("eE");
            const bool tiny = e != std::string::npos && number[e + 1] == '-';
            value = tiny ? (negative ? -0.0 : 0.0)
                         : (negative ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity());
        }
    }
    if (std::isinf(value)) {
        // Beyond the largest real: the nearest limit, reported out of range.
        r.inRange = false;
        value = value < 0 ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    }
    r.found = true;
    r.value = value;
    r.end = p;
    return r;
}

template <typename T> std::string IntegerText(T value)
{
    // A 64-bit integer needs at most 20 characters, sign included, so to_chars can't run out of
    // room. It writes no terminator; res.ptr marks the end.
    char buffer[32];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, res.ptr);
}

std::string RealText(double value, int places)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    if (places == 0) {
        // Half away from zero. std::round is exact, unlike floor(v + 0.5),
        // which turns 0.49999999999999994 into 1 and moves odd integers above
        // 2^52 up by one.
        const double rounded = std::round(value);
        // -2^63 is included because int64_t can hold it and 2^63 is not, so the cast is defined.
        // Going through an integer also drops the sign of a negative zero: -0.4 gives '0'.
        if (rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)
            return IntegerText(static_cast<int64_t>(rounded));
        // Beyond 64 bits the rounded value is a whole number: write all digits.
        std::string out(400, '\0');
        // The largest double has 309 digits before the point, so 400 bytes hold any value that
        // gets here, sign included.
        const auto res
            = std::to_chars(out.data(), out.data() + out.size(), rounded, std::chars_format::fixed, 0);
        out.resize(static_cast<size_t>(res.ptr - out.data()));
        return out;
    }

    // Tested before the buffer is sized, which keeps it to at most 1074 + 400 bytes. The message
    // uses the int constructor, so RealText is not entered again.
    if (places > CCString::kMaxDecimalPlaces)
        ThrowError(
            kLowLevelBadParameterError, CCString::Concat("decimal places out of range: ", CCString(places)));

    std::string out(static_cast<size_t>(places > 0 ? places : 0) + 400, '\0');
    std::to_chars_result res;
    // With two places 0.125, an exact tie, gives '0.12'. 2.675 gives '2.67', since the nearest
    // double lies a little below the tie.
    if (places > 0) {
        // Exact binary value, rounded to nearest, exact ties to even.
        res = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, places);
    } else {
        // %.16g: sixteen significant digits, trailing zeros dropped.
        res = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::general, 16);
    }
    // With negative places the sum 0.1 + 0.2 comes out as '0.3', because its error sits in the
    // seventeenth digit, and 1e16 comes out as '1e+16'.
    out.resize(static_cast<size_t>(res.ptr - out.data()));
    return out;
}

void AppendHex2(std::string& out, unsigned v)
{
    out.push_back(kHexDigits[(v >> 4) & 0x0F]);
    out.push_back(kHexDigits[v & 0x0F]);
}

// Just s is folded, so word must be given in lower case.
bool EqualsNoCase(const std::string& s, const char* word)
{
    const size_t n = std::strlen(word);
    if (s.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        if (c != word[i])
            return false;
    }
    return true;
}

// The byte runs of a dump: all of them up to 2,048 bytes, else the first and
// the last 1,024 with " ... " between.
template <typename F> std::string Dump(const void* bytes, size_t length, F&& writeByte)
{
    std::string out;
    if (!bytes || length == 0)
        return out;
    const auto* p = static_cast<const unsigned char*>(bytes);
    const size_t kLimit = 2048, kHalf = 1024;
    // From 2049 bytes on the middle is left out; at that length a single byte is missing. The two
    // ranges can't overlap, as length is then above twice kHalf.
    if (length <= kLimit) {
        for (size_t i = 0; i < length; ++i)
            writeByte(out, p[i]);
    } else {
        for (size_t i = 0; i < kHalf; ++i)
            writeByte(out, p[i]);
        out.append(" ... ");
        for (size_t i = length - kHalf; i < length; ++i)
            writeByte(out, p[i]);
    }
    return out;
}

} // namespace

// ---- numbers to text ----------------------------------------------------------

CCString::CCString(short value)
    : mText(IntegerText(value))
{
}
CCString::CCString(unsigned short value)
    : mText(IntegerText(value))
{
}
CCString::CCString(int value)
    : mText(IntegerText(value))
{
}
CCString::CCString(unsigned int value)
    : mText(IntegerText(value))
{
}
CCString::CCString(long value)
    : mText(IntegerText(value))
{
}
CCString::CCString(unsigned long value)
    : mText(IntegerText(value))
{
}
CCString::CCString(long long value)
    : mText(IntegerText(value))
{
}
CCString::CCString(unsigned long long value)
    : mText(IntegerText(value))
{
}
CCString::CCString(double value, int places)
    : mText(RealText(value, places))
{
}

CCString CCString::FromBoolTrueFalse(bool value)
{
    return value ? TrueString() : FalseString();
}

CCString CCString::FromBoolOnOff(bool value)
{
    return value ? OnString() : OffString();
}

CCString CCString::FromBoolYesNo(bool value)
{
    return value ? YesString() : NoString();
}

CCString CCString::FromBoolOneZero(bool value)
{
    return value ? OneString() : ZeroString();
}

CCString CCString::FromLongPair(int64_t a, int64_t b)
{
    std::string out = IntegerText(a);
    out.push_back(' ');
    out.append(IntegerText(b));
    return CCString(std::move(out));
}

// Two digits for each component, as in 'FF 80 00'; ToRgbColor reads that back as 0x000080FF, red
// in the low byte.
CCString CCString::FromRgbColor(uint8_t red, uint8_t green, uint8_t blue)
{
    std::string out;
    AppendHex2(out, red);
    out.push_back(' ');
    AppendHex2(out, green);
    out.push_back(' ');
    AppendHex2(out, blue);
    return CCString(std::move(out));
}

CCString CCString::HexByte(uint64_t value)
{
    std::string out;
    AppendHex2(out, static_cast<unsigned>(value & 0xFF));
    return CCString(std::move(out));
}

CCString CCString::HexWord(uint64_t value)
{
    std::string out;
    AppendHex2(out, static_cast<unsigned>((value >> 8) & 0xFF));
    AppendHex2(out, static_cast<unsigned>(value & 0xFF));
    return CCString(std::move(out));
}

CCString CCString::FromInsteonAddress(uint64_t address)
{
    // This test must come first: 0xFFFFFFFF also meets the mask test below, which looks at bits 8
    // to 23 alone. There the low byte is free, so 0xFFFF12 gives 'masked' too.
    if (address == 0xFFFFFFFFu)
        return CCString("undefined");
    if ((address & 0xFFFF00u) == 0xFFFF00u)
        return CCString("masked");
    // Bits above 23 are not shown: 0x1A2B3C gives '1A.2B.3C'.
    std::string out;
    AppendHex2(out, static_cast<unsigned>((address >> 16) & 0xFF));
    out.push_back('.');
    AppendHex2(out, static_cast<unsigned>((address >> 8) & 0xFF));
    out.push_back('.');
    AppendHex2(out, static_cast<unsigned>(address & 0xFF));
    return CCString(std::move(out));
}

CCString CCString::FromBitMask(uint64_t value, int32_t bitCount, bool separated, bool leastSignificantFirst)
{
    std::string out;
    if (bitCount <= 0)
        return CCString();
    // At most 32 bits are written, also for a larger bitCount, so the shift stays below the width
    // of value.
    const int count = std::min(bitCount, 32);
    for (int i = 0; i < count; ++i) {
        // Value 5 with bitCount 4 gives '0101', or '1010' with the least significant bit first.
        const int bit = leastSignificantFirst ? i : count - 1 - i;
        if (i && separated)
            out.append(", ");
        out.push_back(((value >> bit) & 1u) ? '1' : '0');
    }
    return CCString(std::move(out));
}

CCString CCString::HexDump(const void* bytes, size_t length)
{
    return CCString(Dump(bytes, length, [](std::string& out, unsigned char c) {
        AppendHex2(out, c);
        out.push_back(' ');
    }));
}

CCString CCString::AsciiDump(const void* bytes, size_t length)
{
    return CCString(Dump(bytes, length, [](std::string& out, unsigned char c) {
        switch (c) {
        case 0x00:
            out.append(" <NULL> ");
            break;
        case 0x08:
            out.append(" <BACKSPACE> ");
            break;
        case 0x09:
            out.append(" <TAB> ");
            break;
        case 0x0A:
            out.append(" <LF> ");
            break;
        case 0x0D:
            out.append(" <CR> ");
            break;
        default:
            // Bytes from 0x7F up print as dots, so a character of two UTF-8 bytes shows as two
            // dots.
            out.push_back((c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.');
        }
    }));
}

// ---- lenient readings -----------------------------------------------------------

int64_t CCString::ToLong() const
{
    if (mText.empty())
        return 0;
    // Reading stops at the first character that is no digit and ignores the rest: ' 12abc' gives
    // 12, '1.9' gives 1 and 'abc' gives 0.
    return SignedValue(ReadInteger(mText, SkipSpace(mText, 0), 10));
}

uint64_t CCString::ToULong() const
{
    if (mText.empty())
        return 0;
    return UnsignedValue(ReadInteger(mText, SkipSpace(mText, 0), 10));
}

int16_t CCString::ToShort() const
{
    const int64_t v = ToLong();
    // The clamp comes before the cast, which would otherwise keep just the low 16 bits: '40000'
    // gives 32767, not -25536.
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

uint16_t CCString::ToUShort() const
{
    return static_cast<uint16_t>(ClampUnsigned(ToULong(), 0xFFFF));
}

double CCString::ToDouble() const
{
    if (mText.empty())
        return 0;
    return ReadReal(mText, SkipSpace(mText, 0)).value;
}

uint64_t CCString::HexToULong() const
{
    if (mText.empty())
        return 0;
    return UnsignedValue(ReadInteger(mText, SkipSpace(mText, 0), 16));
}

void CCString::ToLongPair(int64_t& a, int64_t& b) const
{
    a = 0;
    b = 0;
    if (mText.empty())
        return;
    const IntReading first = ReadInteger(mText, SkipSpace(mText, 0), 10);
    a = SignedValue(first);
    // Continues where the first number ended, so '12-5' gives 12 and -5 with no space between. If
    // the first reading fails, its end is its start and the second fails at the same place: 'x 5'
    // gives 0 and 0.
    const IntReading second = ReadInteger(mText, SkipSpace(mText, first.end), 10);
    b = SignedValue(second);
}

uint32_t CCString::ToRgbColor() const
{
    if (mText.empty())
        return 0x00FFFFFFu;
    uint32_t packed = 0;
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        const IntReading r = ReadInteger(mText, SkipSpace(mText, pos), 16);
        // The clamp comes first, then the low byte is kept, so '1FF' gives 0xFF. A component that
        // can't be read gives 0 and leaves pos at the same character, so those after it give 0
        // too.
        const uint64_t component = ClampUnsigned(UnsignedValue(r), 0xFFFF) & 0xFF;
        packed |= static_cast<uint32_t>(component) << (8 * i);
        pos = r.end;
    }
    return packed;
}

bool CCString::ToBool() const
{
    static const char* const kTrue[] = { "true", "on", "1", "True", "TRUE", "yes", "Yes", "YES", "On", "ON" };
    // The match is exact and skips no blanks, so 'tRue' and ' on' read as false.
    for (const char* word : kTrue) {
        if (mText == word)
            return true;
    }
    return false;
}

// ---- strict tests ---------------------------------------------------------------

bool CCString::IsLong() const
{
    // Starts at 0 without SkipSpace and has to reach the end, so ' 5' and '5x' fail although
    // ToLong reads 5 from both. The empty text fails on found alone: its range flag is set and its
    // end equals the size.
    const IntReading r = ReadInteger(mText, 0, 10);
    bool inRange = false;
    SignedValue(r, &inRange);
    return r.found && inRange && r.end == mText.size();
}

bool CCString::IsDouble() const
{
    const RealReading r = ReadReal(mText, 0);
    return r.found && r.inRange && r.end == mText.size();
}

bool CCString::IsRgbColor() const
{
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        // Blanks may precede each component, but pos must meet the end after the third, so 'FF 80
        // 00' passes and the same text with a space behind it fails.
        const IntReading r = ReadInteger(mText, SkipSpace(mText, pos), 16);
        bool inRange = false;
        const uint64_t v = UnsignedValue(r, &inRange);
        if (!r.found || !inRange || v > 0xFFFF)
            return false;
        pos = r.end;
    }
    return pos == mText.size();
}

bool CCString::IsBool() const
{
    return mText == "0" || mText == "1" || IsTrueFalse() || IsOnOff() || IsYesNo();
}

bool CCString::IsTrueFalse() const
{
    return EqualsNoCase(mText, "true") || EqualsNoCase(mText, "false");
}

bool CCString::IsOnOff() const
{
    return EqualsNoCase(mText, "on") || EqualsNoCase(mText, "off");
}

bool CCString::IsYesNo() const
{
    return EqualsNoCase(mText, "yes") || EqualsNoCase(mText, "no");
}

bool CCString::IsOneZero() const
{
    return mText == "1" || mText == "0";
}

// ---- versions -------------------------------------------------------------------

std::vector<int32_t> CCString::SplitVersion() const
{
    std::vector<int32_t> numbers;
    const size_t n = mText.size();
    size_t pos = 0;
    while (pos < n && mText[pos] == ' ')
        ++pos;
    while (pos < n) {
        size_t end = mText.find('.', pos);
        if (end == std::string::npos)
            end = n;
        // Empty fields are left out, unlike in SplitOnDots: '1..2' gives 1 and 2.
        if (end > pos) {
            const CCString field(mText.substr(pos, end - pos));
            // A field that is not wholly a number gives 0, as 'x3' and '3b' do; ToShort limits
            // larger numbers to 32767.
            numbers.push_back(field.IsLong() ? field.ToShort() : 0);
        }
        pos = end + 1;
        while (pos < n && mText[pos] == ' ')
            ++pos;
    }
    return numbers;
}

int8_t CCString::CompareVersion(const CCString& a, const CCString& b, uint16_t fieldCount)
{
    std::vector<int32_t> va = a.SplitVersion();
    std::vector<int32_t> vb = b.SplitVersion();
    size_t count = fieldCount;
    if (count == 0)
        count = std::max(va.size(), vb.size());
    // Padding with zeros makes '1.2' equal to '1.2.0' and keeps the indexes below in range. A
    // longer list isn't cut; the loop just stops at count.
    if (va.size() < count)
        va.resize(count, 0);
    if (vb.size() < count)
        vb.resize(count, 0);
    // The first different field decides, compared as a number, so '1.10' is newer than '1.9'. With
    // fieldCount 2, '1.2.9' and '1.2.3' are equal.
    for (size_t i = 0; i < count; ++i) {
        if (va[i] != vb[i])
            return va[i] > vb[i] ? 1 : -1;
    }
    return 0;
}
