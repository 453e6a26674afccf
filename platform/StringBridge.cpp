/*
 * Converts between CCString's UTF-8 and QString, refusing text that cannot be carried over exactly
 * instead of putting replacement characters in it. ToQString runs IsValidUtf8 first and answers
 * bad bytes with a null QString, while FromQString throws on an unpaired surrogate. Both
 * directions stop at the first zero character.
 */
#include "platform/StringBridge.h"

#include "foundation/CCError.h"

#include <cstring>

bool IsValidUtf8(const char* bytes, size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        // Bytes C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so
        // they fall to the last branch together with stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            else if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90; // overlong
            else if (c == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // Must come before the reads below: with lead E2 and two bytes left, extra is 2 and 2 <= 2
        // refuses the cut-off sequence.
        if (length - i <= extra)
            return false;
        // For example ED A0 80 would be U+D800; A0 is above the limit 9F set for ED, so it is
        // refused.
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (size_t k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

QString ToQString(const CCString& text)
{
    // Read as C text, so the first zero byte ends it.
    const char* bytes = text.GetCString();
    const size_t length = std::strlen(bytes);
    if (!IsValidUtf8(bytes, length))
        return QString();
    // A null QString means invalid bytes here, so the empty text needs one that is empty but not
    // null.
    if (length == 0)
        return QString(QLatin1String(""));
    return QString::fromUtf8(bytes, static_cast<qsizetype>(length));
}

QString ToQStringOrNull(const CCString& text)
{
    if (text.IsEmpty())
        return QString();
    return ToQString(text);
}

CCString FromQString(const QString& text)
{
    if (text.isEmpty())
        return CCString();
    qsizetype end = text.indexOf(QChar(u'\0'));
    if (end < 0)
        end = text.size();
    const QStringView view = QStringView(text).left(end);
    // toUtf8 would quietly replace an unpaired surrogate; refuse it instead.
    for (qsizetype i = 0; i < view.size(); ++i) {
        const QChar c = view[i];
        if (c.isHighSurrogate()) {
            if (i + 1 < view.size() && view[i + 1].isLowSurrogate()) {
                // Steps over the low half, which the test below would otherwise take for an
                // unpaired one.
                ++i;
                continue;
            }
            ThrowError(kStringEncodingError, "unable to extract string");
        }
        if (c.isLowSurrogate())
            ThrowError(kStringEncodingError, "unable to extract string");
    }
    const QByteArray utf8 = view.toUtf8();
    return CCString(utf8.constData(), static_cast<size_t>(utf8.size()));
}
