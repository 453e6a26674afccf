#pragma once

// The one text type of the program: UTF-8 bytes, length counted in bytes.
//
// The bytes are not validated; a CCString may hold any byte values, zero
// bytes included. Ordering and equality are byte-wise on unsigned bytes (a
// prefix orders before the longer text). Copies are independent values.
//
// Getting at the bytes:
//   GetCString()   - NUL-terminated pointer, valid until the text is changed
//                    (a text holding zero bytes ends early when read as C text)
//   GetBytes()     - pointer to the first byte (same storage as GetCString)
//   GetStdString() - the bytes as a std::string (all of them)
//
// Numbers are written and read in the classic notation ('.' decimal point, no
// grouping, upper-case hexadecimal) whatever the process locale.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class CXmlVector;

class CCString
{
public:
    // Encoding codes taken by the constructors. Code 1 is UTF-16 in the byte
    // order of the text-encoding manager (native, no byte-order mark); code 2
    // is the system encoding as the text-encoding manager determines it. The
    // enum keeps a plain integer length from being taken for an encoding code;
    // a value outside 0..2 (made by a cast) is refused.
    enum EEncoding : int {
        kEncodingUtf8 = 0,
        kEncodingUtf16 = 1,
        kEncodingSystem = 2,
    };

    // ---- construction ----------------------------------------------------
    CCString() = default;
    // NUL-terminated UTF-8; a null pointer gives the empty text.
    CCString(const char* text);
    // NUL-terminated text in the given encoding. For kEncodingUtf16 the
    // pointer addresses 16-bit units (any alignment) ending at a zero unit.
    CCString(const char* text, EEncoding encoding);
    CCString(const char16_t* text);
    // A run of bytes in the given encoding; null or length 0 gives the empty
    // text. UTF-8 bytes are copied unchanged, zero bytes included.
    CCString(const void* bytes, size_t length, EEncoding encoding = kEncodingUtf8);
    CCString(const std::string& bytes);
    CCString(std::string&& bytes) noexcept;
    CCString(const CCString& other) = default;
    CCString(CCString&& other) noexcept;

    // Numbers as decimal text.
    explicit CCString(short value);
    explicit CCString(unsigned short value);
    explicit CCString(int value);
    explicit CCString(unsigned int value);
    explicit CCString(long value);
    explicit CCString(unsigned long value);
    explicit CCString(long long value);
    explicit CCString(unsigned long long value);
    // A real: places > 0 fixed with that many places (exact tie to even),
    // 0 rounded half away from zero to a whole number, < 0 sixteen significant
    // digits without trailing zeros. NaN and infinities give "nan", "inf" and
    // "-inf". More than kMaxDecimalPlaces places throws
    // "LowLevelBadParameterError".
    explicit CCString(double value, int places = -1);
    // Guard against booleans and characters turning into numbers by accident;
    // use FromBool... for booleans.
    CCString(bool) = delete;
    CCString(char) = delete;

    // Not virtual: nothing derives from CCString, and a table pointer in every
    // text (one in each key, name and value of a typed XML tree) costs memory.
    ~CCString() = default;

    CCString& operator=(const CCString& other);
    CCString& operator=(CCString&& other) noexcept;

    static constexpr int kMaxDecimalPlaces = 1074;

    // ---- shared constants (made once on first use, never destroyed) -------
    static const CCString& EmptyString();
    static const CCString& SpaceString();
    static const CCString& FalseString();
    static const CCString& TrueString();
    static const CCString& ZeroString();
    static const CCString& OneString();
    static const CCString& OffString();
    static const CCString& OnString();
    static const CCString& NoString();
    static const CCString& YesString();

    // ---- byte access -----------------------------------------------------
    const char* GetCString() const { return mText.c_str(); }
    const char* GetBytes() const { return mText.data(); }
    const std::string& GetStdString() const { return mText; }

    // ---- queries ---------------------------------------------------------
    size_t GetLength() const { return mText.size(); }
    bool IsEmpty() const { return mText.empty(); }
    // UTF-8 characters, counted from the lead bytes.
    size_t GetCharCount() const;
    bool IsValidXmlName() const;
    bool IsValidListItem() const;

    // ---- comparison ------------------------------------------------------
    friend bool operator==(const CCString& a, const CCString& b) { return a.mText == b.mText; }
    friend bool operator!=(const CCString& a, const CCString& b) { return a.mText != b.mText; }
    friend bool operator<(const CCString& a, const CCString& b) { return a.mText < b.mText; }
    friend bool operator>(const CCString& a, const CCString& b) { return b.mText < a.mText; }
    friend bool operator<=(const CCString& a, const CCString& b) { return !(b.mText < a.mText); }
    friend bool operator>=(const CCString& a, const CCString& b) { return !(a.mText < b.mText); }
    // -1, 0 or 1 in the order of operator<; without case the ASCII letters
    // of both texts are upper-cased first.
    int16_t Compare(const CCString& other, bool caseSensitive = true) const;

    // ---- search (false when either text is empty) --------------------------
    bool Contains(const CCString& text, bool caseSensitive = true) const;
    bool StartsWith(const CCString& prefix, bool caseSensitive = true) const;
    bool EndsWith(const CCString& suffix, bool caseSensitive = true) const;

    // ---- editing in place --------------------------------------------------
    bool RemovePrefix(const CCString& prefix, bool caseSensitive = true);
    bool RemoveSuffix(const CCString& suffix, bool caseSensitive = true);
    // Left to right, inserted text never rescanned; an empty search text
    // changes nothing and answers false.
    bool ReplaceAll(const CCString& search, const CCString& replacement);
    void Append(const CCString& other) { mText.append(other.mText); }
    // The bytes in place of (after) the text's own, in the storage it has.
    void Assign(const char* bytes, size_t length) { mText.assign(bytes, length); }
    void Append(const char* bytes, size_t length) { mText.append(bytes, length); }
    CCString& operator+=(const CCString& other)
    {
        mText.append(other.mText);
        return *this;
    }
    void AppendComma(bool withSpace);
    void AppendDash() { mText.push_back('-'); }
    void AppendPercent() { mText.push_back('%'); }
    void AppendColon() { mText.push_back(':'); }
    void AppendSlash() { mText.push_back('/'); }
    void AppendDegreeSign();
    void AppendDots(int count);
    void AppendSpaces(int count);
    void AppendNewlines(int count);
    void Quote();
    void ToLowerCase();

    // ---- new texts -------------------------------------------------------
    static CCString Concat(const CCString& a, const CCString& b);
    friend CCString operator+(const CCString& a, const CCString& b) { return Concat(a, b); }
    CCString FirstLine() const;
    // Percent-escaped UTF-8 bytes, upper-case hex. Always escaped: controls,
    // space, DEL, bytes 0x80-0xFF and  " < > \ ^ ` { | }. With escapeReserved
    // also  ! * ' ( ) ; : @ & = + $ , / ? % # [ ].  Without it '%' stays, so a
    // text that already holds escapes is not escaped twice.
    CCString PercentEscaped(bool escapeReserved) const;
    // Split a list text on ',' and ';' (keepEmpty) or on ',', ';' and ' '
    // (!keepEmpty) and append the items.
    void SplitList(std::vector<CCString>& items, bool keepEmpty) const;
    // The same into a typed XML vector, string items named "Item". Defined
    // with the typed XML tree.
    void SplitList(CXmlVector& items, bool keepEmpty) const;
    static CCString NormalizeList(const CCString& source, bool keepEmpty);
    void SplitOnDots(std::vector<CCString>& items) const;

    // ---- buffers ---------------------------------------------------------
    // Copies the bytes and a terminating zero; returns length + 1.
    size_t CopyToBufferUtf8(void* dest, size_t destSize) const;
    // Converts the bytes and the terminating zero to UTF-16 through the
    // text-encoding manager; returns the bytes written.
    size_t CopyToBufferUtf16(void* dest, size_t destSize) const;

    // ---- booleans and special forms to text --------------------------------
    static CCString FromBoolTrueFalse(bool value);
    static CCString FromBoolOnOff(bool value);
    static CCString FromBoolYesNo(bool value);
    static CCString FromBoolOneZero(bool value);
    static CCString FromLongPair(int64_t a, int64_t b);
    static CCString FromRgbColor(uint8_t red, uint8_t green, uint8_t blue);
    static CCString HexByte(uint64_t value);
    static CCString HexWord(uint64_t value);
    static CCString FromInsteonAddress(uint64_t address);
    static CCString FromBitMask(uint64_t value, int32_t bitCount, bool separated, bool leastSignificantFirst);
    static CCString HexDump(const void* bytes, size_t length);
    static CCString AsciiDump(const void* bytes, size_t length);

    // ---- lenient readings (never throw; 0 when nothing can be read, the
    // nearest limit when out of range; a '-' before an unsigned number reads 0)
    int64_t ToLong() const;
    uint64_t ToULong() const;
    int16_t ToShort() const;
    uint16_t ToUShort() const;
    double ToDouble() const;
    uint64_t HexToULong() const;
    void ToLongPair(int64_t& a, int64_t& b) const;
    // Packed colour, red in the low byte, then green, then blue; the empty
    // text gives white (0x00FFFFFF).
    uint32_t ToRgbColor() const;
    bool ToBool() const;

    // ---- strict tests ------------------------------------------------------
    bool IsLong() const;
    bool IsDouble() const;
    bool IsRgbColor() const;
    bool IsBool() const;
    bool IsTrueFalse() const;
    bool IsOnOff() const;
    bool IsYesNo() const;
    bool IsOneZero() const;

    // ---- versions ----------------------------------------------------------
    std::vector<int32_t> SplitVersion() const;
    // 1 when a is newer than b, -1 when older, 0 when equal; fieldCount 0
    // compares all fields.
    static int8_t CompareVersion(const CCString& a, const CCString& b, uint16_t fieldCount);

private:
    std::string mText;
};

std::ostream& operator<<(std::ostream& os, const CCString& text);

namespace std {
template <> struct hash<CCString>
{
    size_t operator()(const CCString& s) const noexcept { return hash<std::string>()(s.GetStdString()); }
};
} // namespace std
