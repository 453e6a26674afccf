/*
 * Keeps decoded images in maps grouped by variant number, built-in ones by resource number and
 * server ones by a text key. A request looks in its variant's map first; on a miss, variant 0 is
 * loaded or fetched, and another variant is made from variant 0, which the same function obtains
 * by calling itself. Server images then pass through _KeepServerImage, which counts their bytes,
 * puts the key first in the use list and pushes others out over the budget. Byte count, use list
 * and maps must change together.
 */
#include "client/ImageMgr.h"

#include "client/AppCore.h"
#include "foundation/Base64.h"
#include "foundation/CCError.h"
#include "foundation/Xml.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
CImageMgr* gImageMgr = nullptr;

constexpr std::uint32_t kImageRequestTimeoutSec = 60;

std::size_t _PixelBytes(const CImage& image)
{
    return static_cast<std::size_t>(image.GetWidth() * image.GetHeight() * 4);
}

// The side lengths a PNG file's header states; false when the data does not
// begin as a PNG file does (the decoder then says what is wrong).
bool _PngHeaderSize(const std::vector<std::uint8_t>& bytes, std::uint64_t& width, std::uint64_t& height)
{
    static const std::uint8_t kSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    // 24 bytes reach just past the two sides: 8 of signature, 4 of length, IHDR at 12, width at
    // 16, height at 20. Testing the size first keeps the reads below inside the data.
    if (bytes.size() < 24 || !std::equal(kSignature, kSignature + 8, bytes.begin())
        || !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR"))
        return false;
    const auto word = [&bytes](std::size_t at) {
        return (std::uint64_t(bytes[at]) << 24) | (std::uint64_t(bytes[at + 1]) << 16)
            | (std::uint64_t(bytes[at + 2]) << 8) | std::uint64_t(bytes[at + 3]);
    };
    width = word(16);
    height = word(20);
    return true;
}
const char kBackgroundsFolder[] = "backgrounds";
const char kControlsFolder[] = "controls";
} // namespace

CImageMgr::CImageMgr(std::chrono::milliseconds failedRequestMemory, std::size_t serverImageBudget)
    : mFailedRequestMemory(failedRequestMemory)
    , mServerImageBudget(serverImageBudget)
{
    if (gImageMgr != nullptr)
        ThrowError(kImageError, CCString("CImageMgr already created"));
    gImageMgr = this;
}

CImageMgr::~CImageMgr()
{
    if (gImageMgr == this)
        gImageMgr = nullptr;
}

CImageMgr* CImageMgr::GetInstance() noexcept
{
    return gImageMgr;
}

CImageMgr& CImageMgr::_Instance()
{
    if (gImageMgr == nullptr)
        ThrowError(kUnexpectedNullError, CCString("CImageMgr not created"));
    return *gImageMgr;
}

CImage CImageMgr::_MakeVariant(const CImage& plain, int variant)
{
    // The copy shares pixels with the cached plain image, and Grey writes in place; without
    // MakeUnique first, greying would also change variant 0.
    CImage copy(plain);
    if (variant == 1 || variant == 2)
        copy.MakeUnique();
    if (variant == 1)
        copy.Grey();
    return copy;
}

const CImage& CImageMgr::GetResourceImage(std::int64_t id, int variant)
{
    CImageMgr& self = _Instance();
    std::map<std::int64_t, CImage>& images = self.mResourceImages[variant];
    const auto found = images.find(id);
    if (found != images.end())
        return found->second;
    CImage image;
    if (variant == 0) {
        // Resource numbers are 16-bit: a larger one must not wrap onto another.
        if (id < INT16_MIN || id > INT16_MAX)
            ThrowError(kUnexpectedNullError);
        // Without the range test 73536 would become 8000, the placeholder's number. Other variants
        // meet the same test through their nested request.
        image.LoadFromPngResource(static_cast<std::int16_t>(id));
    } else
        image = _MakeVariant(GetResourceImage(id, 0), variant);
    return images.emplace(id, image).first->second;
}

CCString CImageMgr::ServerImageKey(const CCString& folder, const CCString& subfolder, const CCString& name)
{
    CCString key = folder;
    if (!subfolder.IsEmpty()) {
        key.Append(".");
        key.Append(subfolder);
    }
    key.Append(".");
    key.Append(name);
    return key;
}

std::size_t CImageMgr::ServerImageBytes()
{
    return _Instance().mServerImageBytes;
}

std::chrono::milliseconds CImageMgr::FailedRequestMemory()
{
    return gImageMgr ? gImageMgr->mFailedRequestMemory : kFailedImageRequestMemory;
}

std::size_t CImageMgr::_BudgetBytes(const CImage& image) const
{
    // The placeholder is recognised by shared pixels, so its variants 1 and 2, which own theirs,
    // are charged in full. An image must cost the same when added and when dropped, or the running
    // total drifts.
    const auto builtIns = mResourceImages.find(0);
    if (builtIns != mResourceImages.end()) {
        const auto placeholder = builtIns->second.find(kPlaceholderImageID);
        if (placeholder != builtIns->second.end() && image.SharesPixelsWith(placeholder->second))
            return 0;
    }
    return _PixelBytes(image);
}

bool CImageMgr::IsServerImageCached(const CCString& key, int variant)
{
    CImageMgr& self = _Instance();
    const auto images = self.mServerImages.find(variant);
    return images != self.mServerImages.end() && images->second.count(key) != 0;
}

const CImage& CImageMgr::GetServerImage(
    const CCString& folder, const CCString& subfolder, const CCString& name, int variant)
{
    CImageMgr& self = _Instance();
    const CCString key = ServerImageKey(folder, subfolder, name);
    std::map<CCString, CImage>& images = self.mServerImages[variant];
    const auto found = images.find(key);
    if (found != images.end()) {
        // A hit on one variant refreshes the whole key, since the use list has one entry for each
        // key, not for each variant.
        self._TouchServerImage(key);
        return found->second;
    }
    if (variant == 0)
        return self._FetchServerImage(key, folder, subfolder, name);
    // Held by value: keeping the variant may push out the variant 0 entry it came from, while this
    // copy still holds its pixels.
    const CImage image = _MakeVariant(GetServerImage(folder, subfolder, name, 0), variant);
    return self._KeepServerImage(key, variant, image);
}

void CImageMgr::_TouchServerImage(const CCString& key)
{
    const auto use = mServerImageUse.find(key);
    // splice moves the node without copying it, so the iterator stored in mServerImageUse still
    // points to it.
    if (use != mServerImageUse.end())
        mServerImageOrder.splice(mServerImageOrder.begin(), mServerImageOrder, use->second);
}

const CImage& CImageMgr::_KeepServerImage(const CCString& key, int variant, const CImage& image)
{
    // Call this only for an entry that is not there yet: emplace would leave an old one in place
    // while its bytes were counted a second time.
    const CImage& kept = mServerImages[variant].emplace(key, image).first->second;
    mServerImageBytes += _BudgetBytes(kept);
    if (mServerImageUse.count(key) == 0) {
        mServerImageOrder.push_front(key);
        mServerImageUse[key] = mServerImageOrder.begin();
    } else {
        _TouchServerImage(key);
    }
    // The key now stands at the front, so finding it at the back means no other key is left. With
    // a budget of 100, A holding 60 and B 30, adding C at 40 gives 130; dropping A, the oldest,
    // leaves 70 and B stays.
    while (mServerImageBytes > mServerImageBudget && mServerImageOrder.back() != key)
        _DropServerImage(mServerImageOrder.back(), true);
    // Still over: the key's other variants go (they are made again from the
    // server's image when asked for); the one asked for is within the budget.
    for (auto& [other, images] : mServerImages) {
        if (mServerImageBytes <= mServerImageBudget)
            break;
        // Skipping the requested variant keeps the returned reference valid; erasing other map
        // entries does not affect it.
        if (other == variant)
            continue;
        const auto found = images.find(key);
        if (found != images.end()) {
            mServerImageBytes -= _BudgetBytes(found->second);
            images.erase(found);
        }
    }
    return kept;
}

void CImageMgr::_DropServerImage(const CCString& key, bool allVariants)
{
    bool left = false;
    for (auto& [variant, images] : mServerImages) {
        const auto found = images.find(key);
        if (found == images.end())
            continue;
        // A variant above 2 survives a flush, and the key then keeps its place in the use list so
        // that the budget can still push it out.
        if (!allVariants && variant > 2) {
            left = true;
            continue;
        }
        mServerImageBytes -= _BudgetBytes(found->second);
        images.erase(found);
    }
    const auto use = mServerImageUse.find(key);
    if (!left && use != mServerImageUse.end()) {
        // The key may refer to this very list node, as when _KeepServerImage passes back(), so it
        // must not be read after this erase; the map entry is therefore removed by iterator.
        mServerImageOrder.erase(use->second);
        mServerImageUse.erase(use);
    }
}

const CImage& CImageMgr::_FetchServerImage(
    const CCString& key, const CCString& folder, const CCString& subfolder, const CCString& name)
{
    const auto failed = mFailedRequests.find(key);
    if (failed != mFailedRequests.end()) {
        if (std::chrono::steady_clock::now() < failed->second.until)
            ThrowError(failed->second.kind, failed->second.message);
        mFailedRequests.erase(failed);
    }

    const bool background = folder == CCString(kBackgroundsFolder);
    if (!background && folder != CCString(kControlsFolder))
        ThrowError(kInternalError, CCString("unrecognized image folder name -- cannot retrieve from server"));

    CXmlContainer reply;
    try {
        if (background) {
            reply = CAppCore::SendRequest("GetWebBackgroundImageFile",
                CXmlContainer(kXmlString, "Data", name), kImageRequestTimeoutSec);
        } else {
            CXmlContainer payload(kXmlDict, "Data");
            CXmlDict& data = payload.GetDict();
            data["Folder"].SetString(subfolder);
            data["Name"].SetString(name);
            reply = CAppCore::SendRequest("GetWebControlImageFile", payload, kImageRequestTimeoutSec);
        }
    } catch (const CCError& error) {
        // The clock is read after the failure, so a request that waited the full 60 seconds is
        // still remembered for the whole period.
        mFailedRequests[key] = { error.GetKind(), error.GetMessage(),
            std::chrono::steady_clock::now() + mFailedRequestMemory };
        throw;
    }

    CImage image;
    try {
        const CCString& text = reply.GetValue();
        if (text.IsEmpty())
            ThrowError(kImageError, CCString("image file not found on server"));
        const std::vector<std::uint8_t> bytes = Base64DecodeToBytes(text);
        // Judged by the header, before a large picture is unpacked at all.
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        // A side over the limit skips this test and is left for LoadFromPngData to refuse. With
        // the default budget of 134,217,728 bytes, 5792 × 5792 needs 134,189,056 and passes, while
        // 5793 × 5793 needs 134,235,396 and is refused.
        if (_PngHeaderSize(bytes, width, height) && width <= std::uint64_t(kMaxImageSide)
            && height <= std::uint64_t(kMaxImageSide) && width * height * 4 > mServerImageBudget)
            ThrowError(kImageError, CCString("image larger than the image cache holds"));
        image.LoadFromPngData(bytes.data(), bytes.size());
        if (_PixelBytes(image) > mServerImageBudget)
            ThrowError(kImageError, CCString("image larger than the image cache holds"));
    } catch (const CCError& error) {
        LogCaughtException(CCString("GetCachedFileBitmap"), error);
        // If the placeholder itself cannot be loaded, that error reaches the caller and nothing is
        // kept under the key.
        image = GetResourceImage(kPlaceholderImageID, 0);
    }
    return _KeepServerImage(key, 0, image);
}

const CImage& CImageMgr::GetBackgroundImage(const CCString& name, int variant)
{
    return GetServerImage(CCString(kBackgroundsFolder), CCString(), name, variant);
}

const CImage& CImageMgr::GetControlImage(const CCString& subfolder, const CCString& name, int variant)
{
    return GetServerImage(CCString(kControlsFolder), subfolder, name, variant);
}

void CImageMgr::FlushServerImage(const CCString& folder, const CCString& subfolder, const CCString& name)
{
    CImageMgr& self = _Instance();
    const CCString key = ServerImageKey(folder, subfolder, name);
    self._DropServerImage(key, false);
    // Without this, a request within the failure period would get the old error instead of asking
    // the server.
    self.mFailedRequests.erase(key);
}

void CImageMgr::FlushBackgroundImage(const CCString& name)
{
    FlushServerImage(CCString(kBackgroundsFolder), CCString(), name);
}

void CImageMgr::GetResourceImageDimensions(std::int64_t id, std::int64_t& width, std::int64_t& height)
{
    GetResourceImage(id, 0).GetSize(width, height);
}

SImageSize CImageMgr::GetResourceImageSize(std::int64_t id)
{
    SImageSize size;
    GetResourceImageDimensions(id, size.width, size.height);
    return size;
}

void CImageMgr::DrawResourceImage(
    IImageDrawContext* context, const SImageRect& rect, std::int64_t id, int variant, float alpha)
{
    GetResourceImage(id, variant).DrawInGraphicsContext(context, rect, alpha);
}
