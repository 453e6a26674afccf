/*
 * Pins down how UTF-8 in a CCString and UTF-16 in a QString convert into each other, and which
 * byte sequences the validator accepts. ToQString reports invalid bytes by returning a null
 * QString, while FromQString reports text it cannot encode by throwing a CCError. In both
 * directions the text ends at its first zero.
 */
#include "foundation/CCError.h"
#include "platform/StringBridge.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringBridge, ToQString)
{
    const QString s = ToQString(CCString("h\xC3\xA9llo \xF0\x9F\x98\x80"));
    EXPECT_EQ(s, QString::fromUtf16(u"h\u00E9llo \U0001F600"));

    const QString empty = ToQString(CCString());
    // Null is kept for invalid input, so empty text must give an empty QString that is not null.
    // ToQStringOrNull returns null for both, and its caller cannot tell them apart.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(ToQStringOrNull(CCString()).isNull());
    EXPECT_EQ(ToQStringOrNull(CCString("a")), QStringLiteral("a"));

    // Zero bytes end the text, as for any NUL-terminated UTF-8.
    EXPECT_EQ(ToQString(CCString("ab\0cd", 5)), QStringLiteral("ab"));
}

TEST(StringBridge, InvalidUtf8GivesNull)
{
    // In order: a byte that UTF-8 never uses, a lead byte alone, an overlong zero, the surrogate
    // U+D800, a value just above U+10FFFF, and a three-byte sequence cut short.
    for (const char* bad : { "a\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82" }) {
        EXPECT_TRUE(ToQString(CCString(bad)).isNull()) << bad;
        EXPECT_TRUE(ToQStringOrNull(CCString(bad)).isNull());
    }
    // Bad bytes after the first zero byte are never read.
    EXPECT_EQ(ToQString(CCString("ok\0\xFF", 4)), QStringLiteral("ok"));
}

TEST(StringBridge, FromQString)
{
    EXPECT_EQ(FromQString(QString::fromUtf16(u"h\u00E9llo \U0001F600")), "h\xC3\xA9llo \xF0\x9F\x98\x80");
    EXPECT_TRUE(FromQString(QString()).IsEmpty());
    EXPECT_TRUE(FromQString(QStringLiteral("")).IsEmpty());
    // A U+0000 ends the text.
    QString withZero = QStringLiteral("ab");
    withZero.append(QChar(u'\0'));
    withZero.append(QStringLiteral("cd"));
    EXPECT_EQ(FromQString(withZero), "ab");
}

TEST(StringBridge, UnpairedSurrogateCannotBeExtracted)
{
    // A high and a low surrogate, each without its partner, have no UTF-8 form.
    for (const char16_t unit : { u'\xD800', u'\xDC00' }) {
        QString s = QStringLiteral("x");
        s.append(QChar(unit));
        try {
            FromQString(s);
            FAIL() << "no error";
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), kStringEncodingError);
            EXPECT_EQ(e.GetMessage(), "unable to extract string");
        }
    }
}

TEST(StringBridge, RoundTrip)
{
    // The fourth text is U+10FFFF, the highest code point.
    const char* texts[] = { "", "plain", "caf\xC3\xA9 \xE2\x82\xAC", "\xF4\x8F\xBF\xBF", "tab\tnew\nline" };
    for (const char* t : texts)
        EXPECT_EQ(FromQString(ToQString(CCString(t))), t);
}

TEST(StringBridge, Utf8Validator)
{
    EXPECT_TRUE(IsValidUtf8("", 0));
    // U+FFFD is valid text in its own right and must not be taken as a sign of failed decoding.
    EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD", 3));
    EXPECT_TRUE(IsValidUtf8("\xED\x9F\xBF", 3)); // U+D7FF, just below the surrogates
    EXPECT_FALSE(IsValidUtf8("\xE0\x9F\xBF", 3)); // overlong
    EXPECT_FALSE(IsValidUtf8("\xF8\x88\x80\x80\x80", 5));
    EXPECT_FALSE(IsValidUtf8("\x80", 1));
    // 0xC3 needs a following byte from 0x80 to 0xBF, and 0x28 is outside that range.
    EXPECT_FALSE(IsValidUtf8("\xC3\x28", 2));
}

} // namespace
