/*
 * Converts text with three iconv descriptors that the constructor opens once and later conversions
 * reuse. The public conversion methods just pick a descriptor and an error policy; Impl::Convert
 * does the work and holds one lock throughout, because a descriptor carries state between calls.
 * The manager publishes itself through an atomic pointer, which the destructor withdraws. Nothing
 * counts the users of that pointer, so the manager must outlive every caller that obtained it.
 */
#include "foundation/CTextMgr.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char kUtf16Name[] = "UTF-16BE";
#else
const char kUtf16Name[] = "UTF-16LE";
#endif
const char kMacRomanName[] = "MACINTOSH";

// iconv_open reports failure with this value rather than null, so it also marks a descriptor that
// is not open.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

std::atomic<CTextMgr*> gInstance { nullptr };
std::mutex gRegisterLock;

// The codeset of the user's locale as the environment names it, whether or not
// the process has called setlocale.
CCString LocaleCodeset()
{
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc) {
        const char* name = ::nl_langinfo_l(CODESET, loc);
        // Copied before freelocale, since the name may point into the locale object's own storage.
        CCString codeset(name ? name : "");
        ::freelocale(loc);
        return codeset;
    }
    // Reached when the environment's locale cannot be loaded; this asks the process's current
    // locale instead.
    const char* name = ::nl_langinfo(CODESET);
    return CCString(name ? name : "");
}

} // namespace

struct CTextMgr::Impl
{
    std::mutex lock;
    iconv_t utf8ToUtf16 = kNoConverter;
    iconv_t utf16ToUtf8 = kNoConverter;
    iconv_t systemToUtf8 = kNoConverter;
    CCString systemName;

    ~Impl()
    {
        for (iconv_t cd : { utf8ToUtf16, utf16ToUtf8, systemToUtf8 }) {
            if (cd != kNoConverter)
                ::iconv_close(cd);
        }
    }

    size_t Convert(iconv_t cd, bool fallbacks, const char* what, const void* src, size_t srcLen, void* dest,
        size_t destSize);
};

size_t CTextMgr::Impl::Convert(
    iconv_t cd, bool fallbacks, const char* what, const void* src, size_t srcLen, void* dest, size_t destSize)
{
    if (!src || srcLen == 0 || !dest || destSize == 0 || cd == kNoConverter)
        ThrowError(kUnexpectedNullError);

    // Held from the reset to the final flush, so no other thread can disturb the descriptor's
    // state midway.
    std::lock_guard<std::mutex> hold(lock);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state

    char* in = const_cast<char*>(static_cast<const char*>(src));
    size_t inLeft = srcLen;
    char* out = static_cast<char*>(dest);
    size_t outLeft = destSize;
    const bool dumpSource = !fallbacks;

    while (inLeft > 0) {
        // iconv advances both pointers and lowers both counts even when it fails, so in then
        // points at the offending byte and a retry resumes there.
        if (::iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            break;
        const int status = errno;
        // E2BIG is left out, so a full destination throws in either mode. Only one byte is skipped
        // per failure: with UTF-8 as the system encoding, a source ending in E3 81 yields two
        // replacements, 6 bytes.
        if (fallbacks && (status == EILSEQ || status == EINVAL)) {
            // A byte the system encoding cannot map becomes U+FFFD.
            static const char kReplacement[] = "\xEF\xBF\xBD";
            if (outLeft >= 3) {
                std::memcpy(out, kReplacement, 3);
                out += 3;
                outLeft -= 3;
                ++in;
                --inLeft;
                continue;
            }
        }
        // The source stops inside a character, as with 3 bytes of UTF-16.
        if (status == EINVAL) {
            LogErrorF("%s conversion error: source len returned not equal to original source len", what);
        } else {
            LogErrorF("%s conversion error: %d", what, status);
        }
        if (dumpSource)
            LogHexDump(src, srcLen);
        ThrowError(kStringEncodingError, "text conversion error");
    }
    // Flush any shift state; stateless encodings write nothing here.
    if (::iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) {
        LogErrorF("%s conversion error: %d", what, errno);
        if (dumpSource)
            LogHexDump(src, srcLen);
        ThrowError(kStringEncodingError, "text conversion error");
    }
    return destSize - outLeft;
}

CTextMgr::CTextMgr(const char* systemEncoding)
    : mImpl(new Impl)
{
    // Makes the check below and the final store one step, so two threads cannot both register.
    std::lock_guard<std::mutex> hold(gRegisterLock);
    if (gInstance.load())
        ThrowError(kSingletonError);

    Impl& impl = *mImpl;
    impl.utf8ToUtf16 = ::iconv_open(kUtf16Name, "UTF-8");
    impl.utf16ToUtf8 = ::iconv_open("UTF-8", kUtf16Name);
    if (impl.utf8ToUtf16 == kNoConverter || impl.utf16ToUtf8 == kNoConverter)
        ThrowError(kInternalError); // mImpl's destructor closes whatever was opened

    CCString name = systemEncoding ? CCString(systemEncoding) : LocaleCodeset();
    if (!name.IsEmpty())
        impl.systemToUtf8 = ::iconv_open("UTF-8", name.GetCString());
    // Also taken when the caller's own encoding name is refused; systemName then records the
    // fallback.
    if (impl.systemToUtf8 == kNoConverter) {
        name = kMacRomanName;
        impl.systemToUtf8 = ::iconv_open("UTF-8", kMacRomanName);
    }
    if (impl.systemToUtf8 == kNoConverter)
        ThrowError(kInternalError);
    impl.systemName = name;

    // Stored last, so a constructor that throws leaves nothing registered.
    gInstance.store(this);
}

CTextMgr::~CTextMgr()
{
    std::lock_guard<std::mutex> hold(gRegisterLock);
    CTextMgr* self = this;
    gInstance.compare_exchange_strong(self, nullptr);
}

CTextMgr& CTextMgr::GetInstance()
{
    CTextMgr* mgr = gInstance.load();
    if (!mgr)
        ThrowError(kUnexpectedNullError);
    return *mgr;
}

CTextMgr* CTextMgr::GetInstanceOrNull()
{
    return gInstance.load();
}

size_t CTextMgr::Utf8ToUtf16(const void* src, size_t srcLen, void* dest, size_t destSize)
{
    return mImpl->Convert(mImpl->utf8ToUtf16, false, "text", src, srcLen, dest, destSize);
}

size_t CTextMgr::Utf16ToUtf8(const void* src, size_t srcLen, void* dest, size_t destSize)
{
    return mImpl->Convert(mImpl->utf16ToUtf8, false, "text", src, srcLen, dest, destSize);
}

size_t CTextMgr::SystemTextToUtf8(const void* src, size_t srcLen, void* dest, size_t destSize)
{
    // Each unmappable byte grows to 3, so 4 such bytes need 12 in dest.
    return mImpl->Convert(mImpl->systemToUtf8, true, "unicode", src, srcLen, dest, destSize);
}

const char* CTextMgr::Utf16EncodingName()
{
    return kUtf16Name;
}

const CCString& CTextMgr::GetSystemEncodingName() const
{
    return mImpl->systemName;
}
