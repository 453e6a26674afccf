/*
 * Builds, compares, searches, edits and splits texts held as raw bytes in one std::string each.
 * UTF-16 and system-encoded input is converted once, at construction, by ConvertToUtf8 and the
 * text manager; UTF-8 is taken as it is, so searching and editing work on bytes without asking for
 * an encoding. The prefix, suffix and containment tests share two scanning helpers that refuse an
 * empty pattern, and the remove methods build on those tests. NormalizeList takes a list apart
 * with SplitList and joins the items again.
 */
#include "foundation/CCString.h"

#include "foundation/CCError.h"
#include "foundation/CTextMgr.h"

#include <cstring>
#include <limits>
#include <ostream>
#include <utility>

namespace {

inline unsigned char Upper(unsigned char c)
{
    // Only ASCII letters fold; every byte of a multi-byte character stays.
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

inline bool BytesEqual(const char* a, const char* b, size_t n, bool caseSensitive)
{
    if (caseSensitive)
        return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i) {
        if (Upper(static_cast<unsigned char>(a[i])) != Upper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The largest size_t can't be a real match position, so StartsWith may compare a result with 0
// directly and a miss still answers false.
constexpr size_t kNotFound = std::numeric_limits<size_t>::max();

size_t FindFirst(const std::string& text, const std::string& pattern, bool caseSensitive)
{
    if (text.empty() || pattern.empty() || pattern.size() > text.size())
        return kNotFound;
    // The size test above keeps this subtraction from wrapping. It gives the last start at which
    // the pattern still fits: 5 bytes of text and a pattern of 2 give 3, which the loop includes.
    const size_t last = text.size() - pattern.size();
    for (size_t i = 0; i <= last; ++i) {
        if (BytesEqual(text.data() + i, pattern.data(), pattern.size(), caseSensitive))
            return i;
    }
    return kNotFound;
}

size_t FindLast(const std::string& text, const std::string& pattern, bool caseSensitive)
{
    if (text.empty() || pattern.empty() || pattern.size() > text.size())
        return kNotFound;
    // The test reads i before the decrement; a plain i >= 0 would always hold for an unsigned
    // index. With 5 bytes and a pattern of 2, i begins at 4 and the body runs for 3, 2, 1 and 0.
    for (size_t i = text.size() - pattern.size() + 1; i-- > 0;) {
        if (BytesEqual(text.data() + i, pattern.data(), pattern.size(), caseSensitive))
            return i;
    }
    return kNotFound;
}

// Shared constants live in leaked storage so they outlive every static
// destructor that might still use them.
const CCString& MakeConstant(const char* text)
{
    // Each call allocates a text that is not freed, so call this just from the initialiser of a
    // function-local static, where it runs once.
    return *new CCString(text);
}

// Counts 16-bit units up to the zero unit, which is not included; a surrogate pair counts as two.
// The caller must supply that zero unit, since nothing else ends the loop.
size_t Utf16UnitCount(const char* text)
{
    // Read unit by unit with memcpy: the pointer need not be 2-byte aligned.
    size_t units = 0;
    for (;;) {
        uint16_t unit;
        std::memcpy(&unit, text + 2 * units, sizeof unit);
        if (unit == 0)
            return units;
        ++units;
    }
}

// Takes a plain int because a cast can put values into the enum that match none of its constants.
// ThrowError does not return, so callers go on with one of the three codes.
void CheckEncoding(int encoding)
{
    if (encoding != CCString::kEncodingUtf8 && encoding != CCString::kEncodingUtf16
        && encoding != CCString::kEncodingSystem)
        ThrowError(kLowLevelBadParameterError);
}

std::string ConvertToUtf8(const void* bytes, size_t length, int encoding)
{
    CTextMgr& mgr = CTextMgr::GetInstance();
    // Keeps 4 * length from wrapping, which would make the buffer far too small for the input.
    if (length > std::numeric_limits<size_t>::max() / 4)
        ThrowError(kLowLevelBadParameterError, "text too long to convert");
    // Ample for UTF-16, where a 2-byte unit needs at most 3 bytes of UTF-8. The resize below cuts
    // the text to the size the manager returns.
    std::string out(4 * length, '\0');
    size_t written = (encoding == CCString::kEncodingUtf16)
        ? mgr.Utf16ToUtf8(bytes, length, out.data(), out.size())
        : mgr.SystemTextToUtf8(bytes, length, out.data(), out.size());
    out.resize(written);
    return out;
}

} // namespace

// ---- construction ---------------------------------------------------------

CCString::CCString(const char* text)
{
    if (text)
        mText.assign(text);
}

CCString::CCString(const char* text, EEncoding encoding)
{
    // Checked before the null test, so a bad code throws even when there is no text to convert.
    CheckEncoding(encoding);
    if (!text)
        return;
    if (encoding == kEncodingUtf16) {
        // strlen would not do here: an ASCII letter in UTF-16 contains a zero byte. The count is
        // in units, hence 2 * units bytes for the conversion.
        const size_t units = Utf16UnitCount(text);
        if (units)
            mText = ConvertToUtf8(text, 2 * units, encoding);
        return;
    }
    const size_t length = std::strlen(text);
    if (encoding == kEncodingUtf8)
        mText.assign(text, length);
    else if (length)
        mText = ConvertToUtf8(text, length, encoding);
}

CCString::CCString(const char16_t* text)
    : CCString(reinterpret_cast<const char*>(text), kEncodingUtf16)
{
}

CCString::CCString(const void* bytes, size_t length, EEncoding encoding)
{
    CheckEncoding(encoding);
    if (!bytes || length == 0)
        return;
    if (encoding == kEncodingUtf8)
        mText.assign(static_cast<const char*>(bytes), length);
    else
        mText = ConvertToUtf8(bytes, length, encoding);
}

CCString::CCString(const std::string& bytes)
    : mText(bytes)
{
}

CCString::CCString(std::string&& bytes) noexcept
    : mText(std::move(bytes))
{
}

CCString::CCString(CCString&& other) noexcept
    : mText(std::move(other.mText))
{
    // The standard leaves a moved-from std::string valid but with unspecified content; clearing it
    // makes the source reliably empty.
    other.mText.clear();
}

CCString& CCString::operator=(const CCString& other)
{
    if (this != &other)
        mText = other.mText;
    return *this;
}

CCString& CCString::operator=(CCString&& other) noexcept
{
    if (this != &other) {
        mText = std::move(other.mText);
        other.mText.clear();
    }
    return *this;
}

// ---- shared constants -------------------------------------------------------

// Function-local statics: initialised once, safely against concurrent first use.
const CCString& CCString::EmptyString()
{
    static const CCString& s = MakeConstant("");
    return s;
}
const CCString& CCString::SpaceString()
{
    static const CCString& s = MakeConstant(" ");
    return s;
}
const CCString& CCString::FalseString()
{
    static const CCString& s = MakeConstant("false");
    return s;
}
const CCString& CCString::TrueString()
{
    static const CCString& s = MakeConstant("true");
    return s;
}
const CCString& CCString::ZeroString()
{
    static const CCString& s = MakeConstant("0");
    return s;
}
const CCString& CCString::OneString()
{
    static const CCString& s = MakeConstant("1");
    return s;
}
const CCString& CCString::OffString()
{
    static const CCString& s = MakeConstant("off");
    return s;
}
const CCString& CCString::OnString()
{
    static const CCString& s = MakeConstant("on");
    return s;
}
const CCString& CCString::NoString()
{
    static const CCString& s = MakeConstant("no");
    return s;
}
const CCString& CCString::YesString()
{
    static const CCString& s = MakeConstant("yes");
    return s;
}

// ---- queries ----------------------------------------------------------------

size_t CCString::GetCharCount() const
{
    size_t count = 0;
    size_t i = 0;
    const size_t n = mText.size();
    // Steps from lead byte to lead byte without looking at the bytes between: 'a' followed by 0xC3
    // 0xA9 is 3 bytes and gives 2. A sequence cut short at the end still counts as one, because i
    // then merely passes n.
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(mText[i]);
        size_t step = 1; // stray continuation bytes and 0xF8..0xFF count as one
        if ((c & 0xE0) == 0xC0)
            step = 2;
        else if ((c & 0xF0) == 0xE0)
            step = 3;
        else if ((c & 0xF8) == 0xF0)
            step = 4;
        ++count;
        i += step;
    }
    return count;
}

bool CCString::IsValidXmlName() const
{
    if (mText.empty())
        return false;
    auto isLetter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!isLetter(static_cast<unsigned char>(mText[0])))
        return false;
    for (unsigned char c : mText) {
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.' && c != '_')
            return false;
    }
    return true;
}

bool CCString::IsValidListItem() const
{
    if (mText.empty())
        return false;
    const char first = mText[0];
    if (first == ' ' || first == '\t' || first == '\n' || first == '\r')
        return false;
    return mText.find_first_of(",;") == std::string::npos;
}

// ---- comparison ---------------------------------------------------------------

int16_t CCString::Compare(const CCString& other, bool caseSensitive) const
{
    int r;
    if (caseSensitive) {
        r = mText.compare(other.mText);
    } else {
        // Folding to upper case decides where the characters between 'Z' and 'a' sort: without
        // case 'a' becomes 0x41 and comes before '_' (0x5F), with case it is 0x61 and comes after.
        std::string a = mText, b = other.mText;
        for (char& c : a)
            c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
        for (char& c : b)
            c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
        r = a.compare(b);
    }
    // std::string::compare promises just the sign of its result, so it is reduced to -1, 0 or 1
    // before the narrowing, which could otherwise change the sign of a large value.
    return static_cast<int16_t>(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

// ---- search -------------------------------------------------------------------

bool CCString::Contains(const CCString& text, bool caseSensitive) const
{
    return FindFirst(mText, text.mText, caseSensitive) != kNotFound;
}

bool CCString::StartsWith(const CCString& prefix, bool caseSensitive) const
{
    return FindFirst(mText, prefix.mText, caseSensitive) == 0;
}

bool CCString::EndsWith(const CCString& suffix, bool caseSensitive) const
{
    const size_t at = FindLast(mText, suffix.mText, caseSensitive);
    // If the suffix matches at the end, that is the last match there can be, so testing its
    // position is enough. 'abab' with 'ab' gives 2, and 2 + 2 is the length.
    return at != kNotFound && at + suffix.mText.size() == mText.size();
}

// ---- editing ------------------------------------------------------------------

bool CCString::RemovePrefix(const CCString& prefix, bool caseSensitive)
{
    if (!StartsWith(prefix, caseSensitive))
        return false;
    mText.erase(0, prefix.mText.size());
    return true;
}

bool CCString::RemoveSuffix(const CCString& suffix, bool caseSensitive)
{
    if (!EndsWith(suffix, caseSensitive))
        return false;
    // EndsWith holds, so the suffix is no longer than the text and the subtraction can't wrap.
    mText.erase(mText.size() - suffix.mText.size());
    return true;
}

bool CCString::ReplaceAll(const CCString& search, const CCString& replacement)
{
    if (search.mText.empty())
        return false;
    bool replaced = false;
    size_t pos = 0;
    for (;;) {
        const size_t at = mText.find(search.mText, pos);
        if (at == std::string::npos)
            break;
        mText.replace(at, search.mText.size(), replacement.mText);
        // Continuing behind the inserted text lets the loop end even when the replacement contains
        // the search text: 'a' replaced by 'aa' in 'aba' gives 'aabaa'.
        pos = at + replacement.mText.size();
        replaced = true;
    }
    return replaced;
}

void CCString::AppendComma(bool withSpace)
{
    mText.append(withSpace ? ", " : ",");
}

void CCString::AppendDegreeSign()
{
    mText.append("\xC2\xB0");
}

void CCString::AppendDots(int count)
{
    // A negative count must not reach the cast, where it would become a huge size. The two methods
    // below rely on the same test.
    if (count > 0)
        mText.append(static_cast<size_t>(count), '.');
}

void CCString::AppendSpaces(int count)
{
    if (count > 0)
        mText.append(static_cast<size_t>(count), ' ');
}

void CCString::AppendNewlines(int count)
{
    if (count > 0)
        mText.append(static_cast<size_t>(count), '\n');
}

void CCString::Quote()
{
    mText.insert(mText.begin(), '"');
    mText.push_back('"');
}

void CCString::ToLowerCase()
{
    for (char& c : mText) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
}

// ---- new texts ----------------------------------------------------------------

CCString CCString::Concat(const CCString& a, const CCString& b)
{
    std::string s;
    s.reserve(a.mText.size() + b.mText.size());
    s.append(a.mText).append(b.mText);
    return CCString(std::move(s));
}

CCString CCString::FirstLine() const
{
    // Leading blank lines are skipped too, so the result is the first line with something on it.
    // Blanks at the end of that line stay.
    const size_t start = mText.find_first_not_of(" \t\n\r");
    if (start == std::string::npos)
        return CCString();
    const size_t end = mText.find_first_of("\n\r", start);
    return CCString(mText.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

CCString CCString::PercentEscaped(bool escapeReserved) const
{
    static const char kHex[] = "0123456789ABCDEF";
    static const char kIllegal[] = "\"<>\\^`{|}";
    static const char kReserved[] = "!*'();:@&=+$,/?%#[]";
    std::string out;
    out.reserve(mText.size());
    for (unsigned char c : mText) {
        // The range tests come first, so a zero byte does not reach strchr, which would find it as
        // the terminator of either set. Bytes are escaped one by one: 0xC3 0xA9 becomes %C3%A9.
        const bool escape = c <= 0x20 || c >= 0x7F || std::strchr(kIllegal, c) != nullptr
            || (escapeReserved && std::strchr(kReserved, c) != nullptr);
        if (escape) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return CCString(std::move(out));
}

void CCString::SplitList(std::vector<CCString>& items, bool keepEmpty) const
{
    const size_t n = mText.size();
    // Here just ',' and ';' separate, and leading spaces are dropped: 'a b,, c' gives 'a b', an
    // empty item and 'c'. A separator at the very end adds no empty item, as pos has then reached
    // n.
    if (keepEmpty) {
        size_t pos = 0;
        while (pos < n) {
            size_t end = mText.find_first_of(",;", pos);
            if (end == std::string::npos)
                end = n;
            size_t start = pos;
            while (start < end && mText[start] == ' ')
                ++start;
            items.emplace_back(mText.substr(start, end - start));
            pos = end + 1;
        }
        return;
    }
    size_t pos = 0;
    for (;;) {
        // A run of separators counts as one, so no empty item can arise: ' a;, b' gives 'a' and
        // 'b'. Items already in the vector stay, in either mode.
        pos = mText.find_first_not_of(" ,;", pos);
        if (pos == std::string::npos)
            return;
        size_t end = mText.find_first_of(" ,;", pos);
        if (end == std::string::npos)
            end = n;
        items.emplace_back(mText.substr(pos, end - pos));
        pos = end;
    }
}

CCString CCString::NormalizeList(const CCString& source, bool keepEmpty)
{
    std::vector<CCString> items;
    source.SplitList(items, keepEmpty);
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out.append(", ");
        out.append(items[i].mText);
    }
    return CCString(std::move(out));
}

void CCString::SplitOnDots(std::vector<CCString>& items) const
{
    const size_t n = mText.size();
    size_t pos = 0;
    while (pos < n && mText[pos] == ' ')
        ++pos;
    while (pos < n) {
        size_t end = mText.find('.', pos);
        if (end == std::string::npos)
            end = n;
        items.emplace_back(mText.substr(pos, end - pos));
        pos = end + 1;
        while (pos < n && mText[pos] == ' ')
            ++pos;
    }
}

// ---- buffers ------------------------------------------------------------------

size_t CCString::CopyToBufferUtf8(void* dest, size_t destSize) const
{
    if (!dest || destSize == 0)
        ThrowError(kUnexpectedNullError);
    // The terminating zero counts, so 'abc' needs 4 bytes. The size is tested before the copy: the
    // destination gets the whole text or stays untouched.
    const size_t needed = mText.size() + 1;
    if (destSize < needed)
        ThrowError(kLowLevelBadParameterError);
    std::memcpy(dest, mText.c_str(), needed);
    return needed;
}

size_t CCString::CopyToBufferUtf16(void* dest, size_t destSize) const
{
    if (!dest || destSize <= 4)
        ThrowError(kUnexpectedNullError);
    return CTextMgr::GetInstance().Utf8ToUtf16(mText.c_str(), mText.size() + 1, dest, destSize);
}

std::ostream& operator<<(std::ostream& os, const CCString& text)
{
    // write is unformatted output, so zero bytes go out too and a field width set on the stream
    // has no effect.
    return os.write(text.GetBytes(), static_cast<std::streamsize>(text.GetLength()));
}
