/*
 * Pins down what CCString does with raw bytes, without ever creating a CTextMgr. UTF-8 work must
 * succeed that way, while UTF-16 and system-encoded text must fail with kUnexpectedNullError, so
 * tests that depend on this first assert that no manager is registered. Two helpers turn outcomes
 * into plain values: one copies result lists into standard strings, the other catches a CCError
 * and returns it. Larger groups of cases sit in local tables that pair an input with its expected
 * result.
 */
#include "foundation/CCError.h"
#include "foundation/CCString.h"
#include "foundation/CTextMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Converts to std::string so that gtest can compare and print the lists; zero bytes inside an item
// survive.
std::vector<std::string> Items(const std::vector<CCString>& list)
{
    std::vector<std::string> out;
    for (const CCString& s : list)
        out.push_back(s.GetStdString());
    return out;
}

// Returns the thrown CCError by value so a test can query it after the call. If f throws nothing,
// a placeholder error comes back, and the caller's check of the kind fails instead of passing
// silently. Exceptions of other types pass through.
template <typename F> CCError Caught(F&& f)
{
    try {
        f();
    } catch (const CCError& e) {
        return e;
    }
    return CCError("none", "nothing thrown", false);
}

// ---- construction ------------------------------------------------------------------

TEST(StringConstruction, NullAndEmptyInputsNeedNoTextManager)
{
    // An ASSERT, because with a manager registered the rest would prove nothing.
    ASSERT_EQ(CTextMgr::GetInstanceOrNull(), nullptr);
    for (auto enc : { CCString::kEncodingUtf8, CCString::kEncodingUtf16, CCString::kEncodingSystem }) {
        EXPECT_TRUE(CCString(static_cast<const char*>(nullptr), enc).IsEmpty());
        // A null pointer counts as empty even with a length of 5, and a length of 0 wins over a
        // valid pointer.
        EXPECT_TRUE(CCString(nullptr, 5, enc).IsEmpty());
        EXPECT_TRUE(CCString("abc", 0, enc).IsEmpty());
        const char zeroUnit[2] = { 0, 0 }; // a zero 16-bit unit ends UTF-16 text
        EXPECT_TRUE(CCString(zeroUnit, enc).IsEmpty());
    }
    EXPECT_TRUE(CCString(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(StringConstruction, EncodedTextWithoutManagerThrowsUnexpectedNull)
{
    ASSERT_EQ(CTextMgr::GetInstanceOrNull(), nullptr);
    const char16_t utf16[] = u"hi";
    EXPECT_EQ(Caught([&] { CCString s(utf16); }).GetKind(), kUnexpectedNullError);
    // Plain ASCII gets no shortcut: system-encoded text needs the manager even when its bytes
    // would not change.
    EXPECT_EQ(Caught([] { CCString s("abc", CCString::kEncodingSystem); }).GetKind(), kUnexpectedNullError);
}

TEST(StringConstruction, BadEncodingCodeIsRefused)
{
    const auto bad = static_cast<CCString::EEncoding>(3);
    // The last case passes null and length 0, which would give an empty string under a valid
    // encoding. It must still throw, so the encoding has to be checked before the shortcut for
    // empty input.
    for (const CCError& e :
        { Caught([&] { CCString s("abc", bad); }), Caught([&] { CCString s("abc", 3, bad); }),
            Caught([&] { CCString s(nullptr, 0, static_cast<CCString::EEncoding>(-1)); }) }) {
        EXPECT_EQ(e.GetKind(), kLowLevelBadParameterError);
        EXPECT_TRUE(e.GetMessage().IsEmpty());
        EXPECT_TRUE(e.ShouldLog());
    }
}

TEST(StringConstruction, ByteRunKeepsZeroBytes)
{
    const char bytes[] = { 'a', 0, 'b', 0 };
    // The explicit length keeps the text from ending at the first zero byte.
    CCString s(bytes, 4);
    EXPECT_EQ(s.GetLength(), 4u);
    EXPECT_EQ(s.GetStdString(), std::string(bytes, 4));
    EXPECT_STREQ(s.GetCString(), "a"); // as C text it ends at the first zero

    char buffer[5];
    // The filler makes a missing terminator visible; a buffer that happened to hold zeros would
    // hide it.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(s.CopyToBufferUtf8(buffer, 5), 5u); // every byte and the terminator
    // memcmp looks at all five bytes, where a C string comparison would stop after the "a".
    EXPECT_EQ(std::memcmp(buffer, "a\0b\0\0", 5), 0);

    CCString copy = s;
    copy.Append("z");
    EXPECT_EQ(s.GetLength(), 4u); // copies are independent
    EXPECT_EQ(copy.GetLength(), 5u);
}

TEST(StringConstruction, FromStdStringAndAssignment)
{
    // Without the length 3, std::string would stop at the zero byte and hold just "x".
    std::string bytes("x\0y", 3);
    CCString s(bytes);
    EXPECT_EQ(s.GetLength(), 3u);
    CCString t;
    t = s;
    t = t; // self-assignment changes nothing
    EXPECT_EQ(t, s);
    CCString moved = std::move(t);
    EXPECT_EQ(moved, s);
}

// ---- shared constants ----------------------------------------------------------------

TEST(StringConstants, TextsAndIdentity)
{
    // Holding the accessors as function pointers lets the loop call each one twice and compare the
    // addresses returned.
    const std::pair<const CCString& (*)(), const char*> constants[] = {
        { &CCString::EmptyString, "" },
        { &CCString::SpaceString, " " },
        { &CCString::FalseString, "false" },
        { &CCString::TrueString, "true" },
        { &CCString::ZeroString, "0" },
        { &CCString::OneString, "1" },
        { &CCString::OffString, "off" },
        { &CCString::OnString, "on" },
        { &CCString::NoString, "no" },
        { &CCString::YesString, "yes" },
    };
    for (const auto& c : constants) {
        EXPECT_EQ(c.first(), c.second);
        // Equal addresses mean the accessor hands out one shared object, not a fresh one for each
        // call.
        EXPECT_EQ(&c.first(), &c.first());
    }
}

TEST(StringConstants, ConcurrentFirstUseGivesOneCompleteValue)
{
    // The constants are made on first use; a fresh process would race here.
    std::vector<std::thread> threads;
    std::atomic<int> wrong { 0 };
    // Sized before the threads start, so each thread writes its own slot without a lock and the
    // vector never reallocates under them.
    std::vector<const CCString*> seen(16);
    for (int i = 0; i < 16; ++i) {
        // i is captured by value, since the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            const CCString& t = CCString::TrueString();
            seen[i] = &t;
            // Comparing the text as well as the address catches a thread that sees the object
            // before its value is complete.
            if (t != "true")
                ++wrong;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    for (const CCString* p : seen)
        EXPECT_EQ(p, seen[0]);
}

// ---- queries ------------------------------------------------------------------------

TEST(StringQueries, CharCount)
{
    // Characters of one, two, three and four bytes: ten bytes in all, counted as four.
    EXPECT_EQ(CCString("a\xC2\xB0\xE2\x82\xAC\xF0\x9F\x98\x80").GetCharCount(), 4u);
    EXPECT_EQ(CCString("ab\xE2").GetCharCount(), 3u); // a lone lead byte at the end
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    EXPECT_EQ(CCString("\x80\xFF"
                       "a")
                  .GetCharCount(),
        3u); // bytes that start nothing count one each
    EXPECT_EQ(CCString("").GetCharCount(), 0u);
}

TEST(StringQueries, ValidXmlNameAndListItem)
{
    EXPECT_TRUE(CCString("A1-b.c_d").IsValidXmlName());
    // The rule is narrower than XML's own, which allows a leading underscore, colons and accented
    // letters.
    for (const char* t : { "1abc", "_abc", "a b", "", "a\xC3\xA9", "a:b" })
        EXPECT_FALSE(CCString(t).IsValidXmlName()) << t;
    EXPECT_TRUE(CCString("abc def").IsValidListItem());
    // White space is refused just at the front, as "abc def" passes above. A comma or semicolon is
    // refused because SplitList would cut the item there.
    for (const char* t : { " abc", "\tabc", "\nabc", "\rabc", "a,b", "a;b", "" })
        EXPECT_FALSE(CCString(t).IsValidListItem()) << t;
}

// ---- comparison -------------------------------------------------------------------------

TEST(StringComparison, ByteOrder)
{
    EXPECT_LT(CCString("ab"), CCString("abc"));
    EXPECT_LT(CCString("abc"), CCString("b"));
    EXPECT_LT(CCString("Z"), CCString("a"));
    EXPECT_LT(CCString("z"), CCString("\xC3")); // unsigned bytes: 0xC3 after every ASCII byte
    EXPECT_LT(CCString("a", 1), CCString("a\0", 2)); // prefix first, zero bytes count
    EXPECT_NE(CCString("a", 1), CCString("a\0", 2));

    // Inserted out of order, so the key order comes from the comparison: 0x42, 0x61, 0x62, then
    // 0xC3.
    std::map<CCString, int> map { { "b", 2 }, { "\xC3\xA9", 3 }, { "a", 1 }, { "B", 0 } };
    std::vector<std::string> keys;
    for (const auto& kv : map)
        keys.push_back(kv.first.GetStdString());
    EXPECT_EQ(keys, (std::vector<std::string> { "B", "a", "b", "\xC3\xA9" }));
}

TEST(StringComparison, CompareWithAndWithoutCase)
{
    // The flag turns the result around. Ignoring case, "c" comes before "d", so the result is
    // negative; with case, "a" (0x61) comes after "A" (0x41), so it is positive.
    EXPECT_LT(CCString("abc").Compare("ABD", false), 0);
    EXPECT_GT(CCString("abc").Compare("ABD", true), 0);
    EXPECT_EQ(CCString("Hello").Compare("hELLO", false), 0);
    EXPECT_NE(CCString("\xC3\xA9").Compare("\xC3\x89", false), 0); // only ASCII letters fold
    EXPECT_LT(CCString("ab").Compare("ABC", false), 0);
    EXPECT_EQ(CCString("").Compare("", true), 0);
}

// ---- search and tests -------------------------------------------------------------------

TEST(StringSearch, EmptyPatternOrTextIsNeverFound)
{
    const CCString s("abc");
    // This differs from std::string::find, which finds an empty pattern at position 0. Callers can
    // pass an empty pattern without matching everything.
    EXPECT_FALSE(s.Contains(""));
    EXPECT_FALSE(s.StartsWith(""));
    EXPECT_FALSE(s.EndsWith(""));
    EXPECT_FALSE(CCString().Contains("a"));
    EXPECT_FALSE(CCString().StartsWith("a"));
    EXPECT_FALSE(CCString().EndsWith("a"));
}

TEST(StringSearch, ContainsStartsEnds)
{
    const CCString s("Device Kitchen Light");
    EXPECT_TRUE(s.Contains("Kitchen"));
    // Case matters unless the second argument is false.
    EXPECT_FALSE(s.Contains("kitchen"));
    EXPECT_TRUE(s.Contains("kitchen", false));
    EXPECT_TRUE(s.StartsWith("device", false));
    EXPECT_FALSE(s.StartsWith("device"));
    EXPECT_FALSE(s.StartsWith("Kitchen")); // occurs, but not at the front
    EXPECT_TRUE(s.EndsWith("LIGHT", false));
    EXPECT_FALSE(s.EndsWith("Kitchen"));
    EXPECT_FALSE(CCString("ab").StartsWith("abc"));
    EXPECT_TRUE(CCString("abab").EndsWith("ab")); // the last occurrence counts
}

// ---- editing -----------------------------------------------------------------------------

TEST(StringEditing, RemovePrefixAndSuffix)
{
    CCString s("Device 12");
    // A prefix that does not match returns false and must leave the text as it was.
    EXPECT_FALSE(s.RemovePrefix("device ", true));
    EXPECT_EQ(s, "Device 12");
    EXPECT_TRUE(s.RemovePrefix("device ", false));
    EXPECT_EQ(s, "12");

    CCString f("report.TXT");
    EXPECT_FALSE(f.RemoveSuffix(".txt", true));
    EXPECT_TRUE(f.RemoveSuffix(".txt", false));
    EXPECT_EQ(f, "report");
    // An empty suffix reports false, in line with EndsWith, although removing nothing would be
    // trivially possible.
    EXPECT_FALSE(f.RemoveSuffix(""));
    CCString empty;
    EXPECT_FALSE(empty.RemovePrefix("x"));
}

TEST(StringEditing, ReplaceAll)
{
    // The replacement contains the pattern, so the search must go on after the inserted text. Each
    // of the three letters becomes two, giving six; searching the new text again would never end.
    CCString a("aaa");
    EXPECT_TRUE(a.ReplaceAll("a", "aa"));
    EXPECT_EQ(a, "aaaaaa");

    CCString m("x%%X%%y%%X%%");
    EXPECT_TRUE(m.ReplaceAll("%%X%%", ""));
    EXPECT_EQ(m, "xy");

    CCString o("aaaa");
    EXPECT_TRUE(o.ReplaceAll("aa", "b")); // occurrences do not overlap
    EXPECT_EQ(o, "bb");

    CCString n("abc");
    EXPECT_FALSE(n.ReplaceAll("z", "y"));
    // An empty pattern counts as not found, so it neither loops nor inserts anything.
    EXPECT_FALSE(n.ReplaceAll("", "y"));
    EXPECT_EQ(n, "abc");
}

TEST(StringEditing, Appends)
{
    CCString s("x");
    // The flag adds a space after the comma: true gives ", " and false gives ",".
    s.AppendComma(true);
    s.AppendComma(false);
    s.AppendDash();
    s.AppendPercent();
    s.AppendColon();
    s.AppendSlash();
    s.AppendDegreeSign();
    s.AppendDots(3);
    s.AppendSpaces(2);
    s.AppendNewlines(1);
    // Counts of zero or below append nothing. A -4 treated as unsigned would ask for a huge run of
    // spaces.
    s.AppendDots(0);
    s.AppendSpaces(-4);
    EXPECT_EQ(s, "x, ,-%:/\xC2\xB0...  \n");
}

TEST(StringEditing, QuoteAndLowerCase)
{
    CCString q("say \"hi\"");
    q.Quote();
    // Quote only wraps the text; quotes already inside are not escaped.
    EXPECT_EQ(q, "\"say \"hi\"\"");
    // Only ASCII letters are lowered, so the two bytes of the accented capital stay as they are.
    CCString l("ABC \xC3\x89 Z");
    l.ToLowerCase();
    EXPECT_EQ(l, "abc \xC3\x89 z");
}

// ---- new texts ---------------------------------------------------------------------------

TEST(StringNewTexts, ConcatAndFirstLine)
{
    EXPECT_EQ(CCString::Concat("ab", CCString("\0c", 2)), CCString("ab\0c", 4));
    // Leading line breaks and spaces are skipped before the line is taken, but the space after
    // "hello" is kept.
    EXPECT_EQ(CCString("\r\n  hello \r\nworld").FirstLine(), "hello ");
    EXPECT_EQ(CCString(" \t\r\n").FirstLine(), "");
    EXPECT_EQ(CCString("").FirstLine(), "");
    EXPECT_EQ(CCString("one").FirstLine(), "one");
    EXPECT_EQ(CCString("a\rb").FirstLine(), "a");
}

TEST(StringNewTexts, PercentEscaped)
{
    EXPECT_EQ(CCString("").PercentEscaped(true), "");
    EXPECT_EQ(CCString("a b\"<>\\^`{|}").PercentEscaped(false), "a%20b%22%3C%3E%5C%5E%60%7B%7C%7D");
    EXPECT_EQ(CCString("caf\xC3\xA9\t\x7F").PercentEscaped(false), "caf%C3%A9%09%7F");
    // With false, URL delimiters and "%" pass through, so an existing %20 does not turn into
    // %2520.
    EXPECT_EQ(CCString("a/b?c=d&e#f%20").PercentEscaped(false), "a/b?c=d&e#f%20");
    // With true, the delimiters and "%" are escaped too, which suits a single value placed inside
    // a URL.
    EXPECT_EQ(CCString("!*'();:@&=+$,/?%#[]").PercentEscaped(true),
        "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(CCString("Az09-._~").PercentEscaped(true), "Az09-._~");
    // Bytes that are not UTF-8 and zero bytes are escaped, not lost.
    EXPECT_EQ(CCString("a\xFF\0b", 4).PercentEscaped(false), "a%FF%00b");
}

TEST(StringNewTexts, SplitListKeepingEmptyItems)
{
    // Commas and semicolons separate items. Spaces before an item are dropped but those after it
    // stay, so "  x ; y" gives "x " and "y". A leading separator yields an empty first item, while
    // a trailing one adds nothing.
    struct
    {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {
        { "a, b", { "a", "b" } },
        { "a,,b", { "a", "", "b" } },
        { ",a", { "", "a" } },
        { "a,", { "a" } },
        { "", {} },
        { "  x ; y", { "x ", "y" } },
        { "a;  ;b", { "a", "", "b" } },
        { "a\tb, c", { "a\tb", "c" } },
    };
    for (const auto& c : cases) {
        // The existing entry shows that SplitList appends to the vector and does not clear it.
        std::vector<CCString> items { "pre" };
        CCString(c.text).SplitList(items, true);
        std::vector<std::string> expected { "pre" };
        expected.insert(expected.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(Items(items), expected) << c.text;
    }
}

TEST(StringNewTexts, SplitListDroppingEmptyItems)
{
    // With false, spaces separate items as well, so "a b" becomes two items here but would stay
    // one with true. The flag therefore changes more than the handling of empty items.
    struct
    {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {
        { "a b,,c; d", { "a", "b", "c", "d" } },
        { "  x ; y", { "x", "y" } },
        { " ,; ", {} },
        { "", {} },
        { "one", { "one" } },
    };
    for (const auto& c : cases) {
        std::vector<CCString> items;
        CCString(c.text).SplitList(items, false);
        EXPECT_EQ(Items(items), c.items) << c.text;
    }
}

TEST(StringNewTexts, NormalizeList)
{
    // Keeping empty items also keeps the space after "b", hence "b , c"; the other mode drops it.
    EXPECT_EQ(CCString::NormalizeList("a;b ,c", true), "a, b , c");
    EXPECT_EQ(CCString::NormalizeList("a;b ,c", false), "a, b, c");
    EXPECT_EQ(CCString::NormalizeList("a,,b", true), "a, , b");
    EXPECT_EQ(CCString::NormalizeList("", true), "");
    EXPECT_EQ(CCString::NormalizeList(" ; ", false), "");
}

TEST(StringNewTexts, SplitOnDots)
{
    // Empty items between dots are kept, so "1..3" has three parts, but a final dot adds none.
    // Spaces before a part are dropped.
    struct
    {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {
        { "1.2.3", { "1", "2", "3" } },
        { "1..3", { "1", "", "3" } },
        { "a.", { "a" } },
        { "  1. 2", { "1", "2" } },
        { "", {} },
        { ".a", { "", "a" } },
    };
    for (const auto& c : cases) {
        std::vector<CCString> items;
        CCString(c.text).SplitOnDots(items);
        EXPECT_EQ(Items(items), c.items) << c.text;
    }
}

// ---- buffers -----------------------------------------------------------------------------

TEST(StringBuffers, CopyToBufferUtf8)
{
    const CCString s("abc");
    // Three bytes and the terminator fit exactly, and the returned size counts the terminator.
    char exact[4];
    EXPECT_EQ(s.CopyToBufferUtf8(exact, 4), 4u);
    EXPECT_STREQ(exact, "abc");

    // One byte short. The size must be checked before any copying, so that the caller's buffer is
    // untouched on failure.
    char small[3] = { 'x', 'x', 'x' };
    EXPECT_EQ(Caught([&] { s.CopyToBufferUtf8(small, 3); }).GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(std::string(small, 3), "xxx"); // nothing copied
    // A null buffer or zero size gives a different kind from a buffer that is merely too small.
    EXPECT_EQ(Caught([&] { s.CopyToBufferUtf8(nullptr, 10); }).GetKind(), kUnexpectedNullError);
    EXPECT_EQ(Caught([&] { s.CopyToBufferUtf8(exact, 0); }).GetKind(), kUnexpectedNullError);
}

TEST(StringBuffers, CopyToBufferUtf16GuardsComeFirst)
{
    char buffer[16];
    const CCString s("abc");
    // The three failures in this test share one kind, so the kind alone does not tell a bad
    // argument from a missing manager.
    EXPECT_EQ(Caught([&] { s.CopyToBufferUtf16(buffer, 4); }).GetKind(), kUnexpectedNullError);
    EXPECT_EQ(Caught([&] { s.CopyToBufferUtf16(nullptr, 16); }).GetKind(), kUnexpectedNullError);
    ASSERT_EQ(CTextMgr::GetInstanceOrNull(), nullptr);
    // "abc" with its terminator takes 8 bytes in UTF-16, so 16 is ample and the missing manager is
    // what stops this call.
    EXPECT_EQ(Caught([&] { s.CopyToBufferUtf16(buffer, 16); }).GetKind(), kUnexpectedNullError);
}

} // namespace
