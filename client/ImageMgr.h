#pragma once

// The single image cache: built-in PNG images by resource number and the
// server's web images by folder, subfolder and name, each decoded once and
// kept in its variants until flushed or the cache goes. Server images are
// held within a byte budget: when a new one would exceed it, the least
// recently used go first, then the other variants of the one just asked for,
// so a server cannot fill memory with large pictures. One image larger than
// the whole budget is refused before it is decoded (logged), and shows as
// the placeholder, which shares the built-in image's pixels and costs the
// budget nothing. One per process, owned by the
// application core; main thread only. Every static operation throws
// "UnexpectedNullError" "CImageMgr not created" without the instance.
//
// Variants: 0 as decoded, 1 greyed, 2 a private copy of variant 0, any other
// a shared copy of variant 0. References handed out stay valid until their
// entry is flushed or pushed out, or the cache is deleted: copy them (copies
// share the pixels) to keep them past the next request.

#include "client/Image.h"
#include "foundation/CCString.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

// The built-in image shown in place of a server image that could not be had.
inline constexpr std::int16_t kPlaceholderImageID = 8000;

// A server request that failed (time-out, server error, no connection) is
// answered from memory for this long, so that drawing a missing image does
// not block on the server every time.
inline constexpr std::chrono::milliseconds kFailedImageRequestMemory { 30000 };

// The pixel bytes of server images held at most, all variants counted.
inline constexpr std::size_t kServerImageBudget = std::size_t(128) << 20;

struct SImageSize
{
    std::int64_t width = 0;
    std::int64_t height = 0;
};

class CImageMgr
{
public:
    // "ImageError" "CImageMgr already created" for a second one.
    explicit CImageMgr(std::chrono::milliseconds failedRequestMemory = kFailedImageRequestMemory,
        std::size_t serverImageBudget = kServerImageBudget);
    virtual ~CImageMgr();
    CImageMgr(const CImageMgr&) = delete;
    CImageMgr& operator=(const CImageMgr&) = delete;

    // The single instance, or null.
    static CImageMgr* GetInstance() noexcept;

    // A load failure reaches the caller and nothing is cached.
    static const CImage& GetResourceImage(std::int64_t id, int variant);
    // Fetched from the server on first use ("backgrounds" and "controls"
    // only; another folder: "InternalError"). An empty or undecodable reply
    // caches the placeholder under the key; a failed request reaches the
    // caller and is remembered for a while (kFailedImageRequestMemory).
    static const CImage& GetServerImage(
        const CCString& folder, const CCString& subfolder, const CCString& name, int variant);
    static const CImage& GetBackgroundImage(const CCString& name, int variant);
    static const CImage& GetControlImage(const CCString& subfolder, const CCString& name, int variant);
    // Drops the key's variants 0, 1 and 2 (and a remembered failure); the next
    // request fetches the image again.
    static void FlushServerImage(const CCString& folder, const CCString& subfolder, const CCString& name);
    static void FlushBackgroundImage(const CCString& name);

    static void GetResourceImageDimensions(std::int64_t id, std::int64_t& width, std::int64_t& height);
    static SImageSize GetResourceImageSize(std::int64_t id);
    static void DrawResourceImage(
        IImageDrawContext* context, const SImageRect& rect, std::int64_t id, int variant, float alpha);

    // The cache key of a server image: folder, ".subfolder" when there is
    // one, ".name" ("controls.devices.lamp").
    static CCString ServerImageKey(const CCString& folder, const CCString& subfolder, const CCString& name);
    // Whether the variant holds the key (for tests and diagnostics).
    static bool IsServerImageCached(const CCString& key, int variant);
    // The pixel bytes of server images held now (for tests and diagnostics).
    static std::size_t ServerImageBytes();
    // How long a failed request is answered from memory: when a caller that
    // got the failure may usefully ask again.
    static std::chrono::milliseconds FailedRequestMemory();

private:
    struct SFailedRequest
    {
        CCString kind;
        CCString message;
        std::chrono::steady_clock::time_point until;
    };

    static CImageMgr& _Instance();
    const CImage& _FetchServerImage(
        const CCString& key, const CCString& folder, const CCString& subfolder, const CCString& name);
    static CImage _MakeVariant(const CImage& plain, int variant);
    const CImage& _KeepServerImage(const CCString& key, int variant, const CImage& image);
    void _TouchServerImage(const CCString& key);
    // What an image costs the budget: nothing when it is the placeholder's pixels.
    std::size_t _BudgetBytes(const CImage& image) const;
    // Drops the variants of the key (all, or 0, 1 and 2).
    void _DropServerImage(const CCString& key, bool allVariants);

    const std::chrono::milliseconds mFailedRequestMemory;
    const std::size_t mServerImageBudget;
    std::size_t mServerImageBytes = 0;
    // Keys of server images, the most recently used first.
    std::list<CCString> mServerImageOrder;
    std::map<CCString, std::list<CCString>::iterator> mServerImageUse;
    std::map<int, std::map<std::int64_t, CImage>> mResourceImages;
    std::map<int, std::map<CCString, CImage>> mServerImages;
    std::map<CCString, SFailedRequest> mFailedRequests;
};
