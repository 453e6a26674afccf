/*
 * Decodes PNG data into images of four bytes a pixel (alpha, red, green, blue, the colours
 * premultiplied by alpha), and greys and draws them. Loading checks the header, decodes with
 * libpng into a malloc'ed buffer, premultiplies it and only then replaces the image's content.
 * Copies share one buffer and one use count, and the last holder frees both. Grey writes in place,
 * so MakeUnique has to come first where other copies must keep their colours. The count is a plain
 * integer without locking.
 */
#include "client/Image.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/Resources.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// ---- the decoder ---------------------------------------------------------------------
// Plain C from here to DecodePng's end: libpng reports errors by a long jump
// back into DecodePng, which must not skip a destructor on its way.

struct SPngStream
{
    const png_byte* data;
    png_size_t length;
    png_size_t position;
};

// The caller owns pixels and releases it with std::free; it is null unless the result is
// kPngDecoded.
struct SPngDecoded
{
    png_uint_32 width;
    png_uint_32 height;
    png_byte* pixels; // std::malloc'ed, width × height × 4 bytes
};

enum EPngResult {
    kPngDecoded,
    kPngNoReadStruct,
    kPngNoInfoStruct,
    kPngInvalid,
    kPngTooLarge,
    kPngRowBytesMismatch,
    kPngNoMemory,
};

// A function of its own, so that the string is destroyed before the caller's png_error jumps away.
void LogPngReadFailure() noexcept
{
    LogError(CCString("PNG image parse error"));
}

// libpng's own messages go to the client's log, never to standard error: the
// first warning of an image, and nothing of an error (the decoder's result
// tells it).
struct SPngMessages
{
    int warned;
};

void LogPngWarning(const char* message) noexcept
{
    // An exception must not pass through libpng's C frames, so a failing log is ignored.
    try {
        LogError(CCString("PNG image warning: ") + CCString(message != NULL ? message : ""));
    } catch (...) {
    }
}

void PngWarning(png_structp png, png_const_charp message)
{
    SPngMessages* messages = static_cast<SPngMessages*>(png_get_error_ptr(png));
    if (messages == NULL || messages->warned)
        return;
    messages->warned = 1;
    LogPngWarning(message);
}

void PngError(png_structp png, png_const_charp)
{
    // libpng requires that an error handler does not return; this lands in the setjmp branch of
    // DecodePng.
    png_longjmp(png, 1);
}

void PngReadCallback(png_structp png, png_bytep destination, png_size_t length)
{
    SPngStream* stream = static_cast<SPngStream*>(png_get_io_ptr(png));
    // position never passes length, so the subtraction cannot wrap. A request for more than is
    // left fails whole, with nothing copied.
    if (stream == NULL || stream->length - stream->position < length) {
        LogPngReadFailure();
        png_error(png, "Read Error");
    }
    if (destination != NULL && length > 0)
        std::memcpy(destination, stream->data + stream->position, length);
    stream->position += length;
}

EPngResult DecodePng(const png_byte* data, png_size_t length, SPngDecoded* out)
{
    out->width = 0;
    out->height = 0;
    out->pixels = NULL;

    SPngStream stream;
    stream.data = data;
    stream.length = length;
    stream.position = 0;

    SPngMessages messages;
    messages.warned = 0;
    png_structp png = png_create_read_struct("1.6.28", &messages, PngError, PngWarning);
    if (png == NULL)
        return kPngNoReadStruct;
    png_infop info = png_create_info_struct(png);
    if (info == NULL) {
        png_destroy_read_struct(&png, NULL, NULL);
        return kPngNoInfoStruct;
    }

    // volatile because it changes after setjmp: otherwise the error branch could still see the old
    // null and leak the buffer. An error before the allocation frees null, which does nothing.
    png_byte* volatile pixels = NULL;
    if (setjmp(png_jmpbuf(png))) {
        std::free(pixels);
        png_destroy_read_struct(&png, &info, NULL);
        return kPngInvalid;
    }

    // libpng's own refusal of larger sides, behind the header check below.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_read_fn(png, &stream, PngReadCallback);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, NULL, NULL, NULL);
    if (width > kMaxImageSide || height > kMaxImageSide) {
        png_destroy_read_struct(&png, &info, NULL);
        return kPngTooLarge;
    }

    const int hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    if ((colorType == PNG_COLOR_TYPE_PALETTE && bitDepth <= 8)
        || (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) || hasTransparency)
        png_set_expand(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Puts alpha ahead of the colours. An image with no transparency gets a constant 0xFF in that
    // first place instead, so a pixel takes four bytes either way.
    png_set_swap_alpha(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency)
        png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_size_t rowBytes = (png_size_t)width * 4;
    // Checks that the conversions gave four bytes a pixel: a width of 100 must give 400. Otherwise
    // libpng would write rows of another size than the buffer below is made for.
    if (png_get_rowbytes(png, info) != rowBytes) {
        png_destroy_read_struct(&png, &info, NULL);
        return kPngRowBytesMismatch;
    }
    pixels = (png_byte*)std::malloc(rowBytes * height);
    if (pixels == NULL) {
        png_destroy_read_struct(&png, &info, NULL);
        return kPngNoMemory;
    }
    // Each pass of an interlaced image adds its pixels to the rows of the
    // passes before it.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_bytep row = pixels + rowBytes * y;
            png_read_rows(png, &row, NULL, 1);
        }
    }
    // Reads the chunks after the pixels; an error in them still jumps to the setjmp branch, which
    // frees the finished pixels and rejects the image.
    png_read_end(png, NULL);
    png_destroy_read_struct(&png, &info, NULL);

    out->width = width;
    out->height = height;
    out->pixels = pixels;
    return kPngDecoded;
}

// ---- end of the plain C part -----------------------------------------------------------

std::uint32_t ReadBigEndian32(const std::uint8_t* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

// The header chunk comes first in every PNG that libpng accepts, so its sides
// can be refused before the decoder is made.
bool HeaderSideTooLarge(const std::uint8_t* data, std::size_t length)
{
    static const std::uint8_t kSignature[8] = { 137, 80, 78, 71, 13, 10, 26, 10 };
    // The signature takes bytes 0 to 7, the chunk length 8 to 11, the type 12 to 15, the width 16
    // to 19 and the height 20 to 23, hence the 24. Data that does not look like this gives false
    // and is left for the decoder to refuse.
    if (length < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    return ReadBigEndian32(data + 16) > kMaxImageSide || ReadBigEndian32(data + 20) > kMaxImageSide;
}

void Premultiply(std::uint8_t* pixels, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        const unsigned alpha = pixels[0];
        // Rounds down, so no colour exceeds its alpha: 200 at alpha 128 gives 25600 / 255 = 100.
        pixels[1] = static_cast<std::uint8_t>(pixels[1] * alpha / 255);
        pixels[2] = static_cast<std::uint8_t>(pixels[2] * alpha / 255);
        pixels[3] = static_cast<std::uint8_t>(pixels[3] * alpha / 255);
    }
}

} // namespace

IImageDrawContext::~IImageDrawContext() = default;

CImage::CImage(std::int64_t width, std::int64_t height)
    : mUseCount(new std::uint64_t(1))
{
    if (width > 0 && height > 0) {
        try {
            mPixels = _CreatePlatformImage(width, height);
        } catch (...) {
            // The destructor does not run for a constructor that throws, so the count is freed
            // here.
            delete mUseCount;
            throw;
        }
        mWidth = width;
        mHeight = height;
    }
}

CImage::CImage(SAdopt, std::uint8_t* pixels, std::int64_t width, std::int64_t height)
    : mUseCount(nullptr)
    , mPixels(pixels)
    , mWidth(width)
    , mHeight(height)
{
    try {
        mUseCount = new std::uint64_t(1);
    } catch (...) {
        // Ownership passes to this constructor even when it fails, so the caller must not free the
        // pixels.
        std::free(pixels);
        throw;
    }
}

CImage::CImage(const CImage& other)
    : mUseCount(other.mUseCount)
    , mPixels(other.mPixels)
    , mWidth(other.mWidth)
    , mHeight(other.mHeight)
{
    ++*mUseCount;
}

CImage& CImage::operator=(const CImage& other)
{
    if (this != &other) {
        ++*other.mUseCount;
        _Release();
        mUseCount = other.mUseCount;
        mPixels = other.mPixels;
        mWidth = other.mWidth;
        mHeight = other.mHeight;
    }
    return *this;
}

CImage::~CImage()
{
    _Release();
}

void CImage::_Release() noexcept
{
    // The last holder frees the pixels and then the count. The count pointer is null afterwards,
    // so a caller that keeps the object must set a new one at once.
    if (*mUseCount == 1)
        std::free(mPixels);
    if (--*mUseCount == 0)
        delete mUseCount;
    mUseCount = nullptr;
    mPixels = nullptr;
}

void CImage::MakeUnique()
{
    if (mPixels == nullptr || *mUseCount <= 1)
        return;
    std::uint8_t* pixels = _CreatePlatformImage(mWidth, mHeight);
    std::uint64_t* count = nullptr;
    try {
        // Both allocations come before any member changes, so a failure leaves the image still
        // sharing its old pixels.
        count = new std::uint64_t(1);
    } catch (...) {
        std::free(pixels);
        throw;
    }
    std::memcpy(pixels, mPixels, static_cast<std::size_t>(mWidth * mHeight * 4));
    --*mUseCount;
    mUseCount = count;
    mPixels = pixels;
}

std::uint8_t* CImage::_CreatePlatformImage(std::int64_t width, std::int64_t height)
{
    if (width < 1 || width > kMaxImageSide || height < 1 || height > kMaxImageSide)
        ThrowError(kImageError, CCString("image dimensions out-of-range"));
    try {
        void* pixels = std::malloc(static_cast<std::size_t>(width * 4 * height));
        // Thrown and caught right here so that the shortage is logged, and then reported as the
        // image error below.
        if (pixels == nullptr)
            ThrowError(kUnexpectedNullError);
        return static_cast<std::uint8_t*>(pixels);
    } catch (const CCError& error) {
        LogCaughtException(CCString("CreatePlatformImageRef"), error);
    }
    ThrowError(kImageError, CCString("failed to allocate image buffer"));
}

void CImage::LoadFromPngData(const void* data, std::size_t length)
{
    if (data == nullptr)
        ThrowError(kImageError, CCString("image stream is NULL"));
    if (length == 0)
        ThrowError(kImageError, CCString("png image stream size 0"));
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    if (HeaderSideTooLarge(bytes, length))
        ThrowError(kImageError, CCString("image dimensions out-of-range"));

    SPngDecoded decoded;
    switch (DecodePng(bytes, length, &decoded)) {
    case kPngDecoded:
        break;
    case kPngNoReadStruct:
        ThrowError(kImageError, CCString("png_create_read_struct failed"));
    case kPngNoInfoStruct:
        ThrowError(kImageError, CCString("png_create_info_struct failed"));
    case kPngTooLarge:
        ThrowError(kImageError, CCString("image dimensions out-of-range"));
    case kPngRowBytesMismatch:
        ThrowError(kImageError, CCString("source / destination row bytes mismatch"));
    case kPngNoMemory:
        LogCaughtException(
            CCString("CreatePlatformImageRef"), CCString(kUnexpectedNullError), CCString(), true);
        ThrowError(kImageError, CCString("failed to allocate image buffer"));
    case kPngInvalid:
    default:
        ThrowError(kImageError, CCString("image stream isn't valid png"));
    }

    // Takes over the decoded buffer. The assignment below raises its count to 2, and the end of
    // this local object brings it back to 1. The earlier content stays untouched until then, so a
    // failed load changes nothing.
    CImage image(SAdopt(), decoded.pixels, decoded.width, decoded.height);
    Premultiply(image.mPixels, static_cast<std::size_t>(image.mWidth * image.mHeight));
    *this = image;
}

void CImage::LoadFromPngResource(std::int16_t id)
{
    StResLoader resource(kResTypePng, id);
    LoadFromPngData(resource.GetData(), static_cast<std::size_t>(resource.GetSize()));
}

void CImage::Grey()
{
    if (mPixels == nullptr)
        return;
    std::uint8_t* pixel = mPixels;
    for (std::int64_t i = 0, n = mWidth * mHeight; i < n; ++i, pixel += 4) {
        // Bytes 1, 2 and 3 are red, green and blue. The weights add up to 1 and 96.9 is 255 ×
        // 0.38, so the grey is dimmed by the same factor as the alpha below: opaque white ends as
        // 96 in all four bytes.
        const double grey = std::trunc(
            ((pixel[2] / 255.0 * 0.7154 + pixel[1] / 255.0 * 0.2125) + pixel[3] / 255.0 * 0.0721) * 96.9);
        const std::uint8_t value = static_cast<std::uint8_t>(grey);
        pixel[0] = static_cast<std::uint8_t>(std::trunc(pixel[0] * 0.38));
        pixel[1] = value;
        pixel[2] = value;
        pixel[3] = value;
    }
}

void CImage::DrawInGraphicsContext(IImageDrawContext* context, const SImageRect& rect, float alpha) const
{
    if (context == nullptr)
        ThrowError(kUnexpectedNullError);
    DrawInCGContext(*context, rect, alpha);
}

void CImage::DrawInCGContext(IImageDrawContext& context, const SImageRect& rect, float alpha) const
{
    if (mPixels == nullptr)
        return;
    const double width = static_cast<double>(mWidth);
    const double height = static_cast<double>(mHeight);
    bool saved = false;
    // Only an image larger than the rectangle is clipped. The saved flag lets clip and alpha share
    // one SaveState, matched by one RestoreState.
    if (width > rect.width || height > rect.height) {
        context.SaveState();
        saved = true;
        context.ClipToRect(rect);
    }
    if (alpha < 1.0f) {
        if (!saved)
            context.SaveState();
        saved = true;
        context.SetAlpha(alpha);
    }
    // Centres the image at whole coordinates. An image 50 wide in a rectangle 101 wide is moved by
    // 25.5, cut to 25; one 25 wide in a rectangle 20 wide is moved by -2.5, cut to -2, and
    // overhangs on both sides.
    const double x = std::trunc(rect.x) + std::trunc((rect.width - width) * 0.5);
    const double y = std::trunc(rect.y) + std::trunc((rect.height - height) * 0.5);
    context.DrawImage(*this, x, y);
    if (saved)
        context.RestoreState();
}
