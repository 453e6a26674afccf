#include "client/ImageMgr.h"

#include "client/AppCore.h"
#include "foundation/Base64.h"
#include "foundation/CCError.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <vector>

namespace {
CImageMgr* gImageMgr = nullptr;

constexpr std::uint32_t kImageRequestTimeoutSec = 60;
const char kBackgroundsFolder[] = "backgrounds";
const char kControlsFolder[] = "controls";
} // namespace

CImageMgr::CImageMgr(std::chrono::milliseconds failedRequestMemory)
    : mFailedRequestMemory(failedRequestMemory)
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
    if (found != images.end())
        return found->second;
    if (variant == 0)
        return self._FetchServerImage(key, folder, subfolder, name);
    const CImage image = _MakeVariant(GetServerImage(folder, subfolder, name, 0), variant);
    return images.emplace(key, image).first->second;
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
        mFailedRequests[key] = { error.GetKind(), error.GetMessage(),
            std::chrono::steady_clock::now() + mFailedRequestMemory };
        throw;
    }

    std::map<CCString, CImage>& images = mServerImages[0];
    CImage image;
    try {
        const CCString& text = reply.GetValue();
        if (text.IsEmpty())
            ThrowError(kImageError, CCString("image file not found on server"));
        const std::vector<std::uint8_t> bytes = Base64DecodeToBytes(text);
        image.LoadFromPngData(bytes.data(), bytes.size());
    } catch (const CCError& error) {
        LogCaughtException(CCString("GetCachedFileBitmap"), error);
        image = GetResourceImage(kPlaceholderImageID, 0);
    }
    return images.emplace(key, image).first->second;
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
    for (int variant : { 0, 1, 2 }) {
        const auto images = self.mServerImages.find(variant);
        if (images != self.mServerImages.end())
            images->second.erase(key);
    }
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
