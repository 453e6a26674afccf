#pragma once

// Converts text between UTF-8, UTF-16 (native byte order, no byte-order mark)
// and the system encoding (the user locale's codeset; Mac Roman when that
// cannot be used), on iconv.
//
// One per process. The application core creates it first and deletes it last;
// the constructor registers the new manager as the process's instance and the
// destructor unregisters it, so the foundation reaches it through
// GetInstance() without seeing the core. A second manager while one exists
// throws "SingletonError".
//
// Conversions are serialised by an internal lock, so any thread may convert.

#include "foundation/CCString.h"

#include <cstddef>
#include <memory>

class CTextMgr
{
public:
    // systemEncoding: an iconv encoding name to use instead of the locale's
    // codeset (tests); null for the normal choice.
    explicit CTextMgr(const char* systemEncoding = nullptr);
    virtual ~CTextMgr();
    CTextMgr(const CTextMgr&) = delete;
    CTextMgr& operator=(const CTextMgr&) = delete;

    // The registered manager; "UnexpectedNullError" (empty message) when none.
    static CTextMgr& GetInstance();
    static CTextMgr* GetInstanceOrNull();

    // Each converts srcLen bytes into dest (destSize bytes) and returns the
    // number of bytes written; no terminator is added. An empty source, a
    // destination size of 0 or a null pointer: "UnexpectedNullError". Invalid
    // input, a destination too small or input cut short: "StringEncodingError"
    // "text conversion error", logged first. The system-encoding conversion
    // puts U+FFFD in place of bytes it cannot map and succeeds.
    size_t Utf8ToUtf16(const void* src, size_t srcLen, void* dest, size_t destSize);
    size_t Utf16ToUtf8(const void* src, size_t srcLen, void* dest, size_t destSize);
    size_t SystemTextToUtf8(const void* src, size_t srcLen, void* dest, size_t destSize);

    // The iconv names in use.
    static const char* Utf16EncodingName();
    const CCString& GetSystemEncodingName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
