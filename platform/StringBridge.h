#pragma once

// The bridge between CCString (UTF-8 bytes) and Qt's QString, for the layers
// that talk to Qt. The foundation itself never sees a QString.

#include "foundation/CCString.h"

#include <QString>

#include <cstddef>

// The text as a QString, read as NUL-terminated UTF-8: it ends at the first
// zero byte. An empty text gives an empty (not null) QString; bytes that are
// not valid UTF-8 give a null QString.
QString ToQString(const CCString& text);

// As ToQString, but an empty text gives a null QString.
QString ToQStringOrNull(const CCString& text);

// The UTF-8 form of a QString, up to its first U+0000. A null or empty QString
// gives the empty text. A QString holding an unpaired surrogate cannot be
// extracted: "StringEncodingError" "unable to extract string".
CCString FromQString(const QString& text);

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut-off sequences.
bool IsValidUtf8(const char* bytes, size_t length);
