#pragma once

// A decoded 32-bit image: rows from top to bottom, each pixel the bytes
// alpha, red, green, blue with the colour premultiplied by alpha. Copies
// share the pixels (a plain, unlocked use count: main thread only) until one
// of them calls MakeUnique.

#include <cstddef>
#include <cstdint>

class CImage;

// The largest side of an image, in pixels.
inline constexpr std::int64_t kMaxImageSide = 10000;

// A rectangle in the drawing context's own units.
struct SImageRect
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The graphics context an image draws into; the user interface provides it
// over its painter, tests record it.
class IImageDrawContext
{
public:
    virtual ~IImageDrawContext();
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    virtual void ClipToRect(const SImageRect& rect) = 0;
    virtual void SetAlpha(double alpha) = 0;
    // The whole image at its own size, its origin corner at (x, y).
    virtual void DrawImage(const CImage& image, double x, double y) = 0;
};

class CImage
{
public:
    // Both sides above 0: a buffer of that size, its bytes as allocated
    // ("ImageError" for a side over kMaxImageSide or a failed allocation);
    // otherwise an empty image.
    explicit CImage(std::int64_t width = 0, std::int64_t height = 0);
    CImage(const CImage& other);
    CImage& operator=(const CImage& other);
    virtual ~CImage();

    // Gives this holder its own copy of shared pixels.
    void MakeUnique();

    void GetSize(std::int64_t& width, std::int64_t& height) const
    {
        width = mWidth;
        height = mHeight;
    }
    std::int64_t GetWidth() const { return mWidth; }
    std::int64_t GetHeight() const { return mHeight; }
    bool IsEmpty() const { return mPixels == nullptr; }
    // width × height × 4 bytes, or null for an empty image. The writable form
    // writes into bytes that copies share: MakeUnique first.
    const std::uint8_t* GetPixels() const { return mPixels; }
    std::uint8_t* GetPixels() { return mPixels; }
    std::uint64_t GetUseCount() const { return *mUseCount; }
    bool SharesPixelsWith(const CImage& other) const
    {
        return mPixels != nullptr && mPixels == other.mPixels;
    }

    // Replaces this image by the PNG file held in memory. "ImageError" for
    // no data, data that is no valid PNG, or a side over kMaxImageSide (found
    // in the header, before anything is allocated).
    void LoadFromPngData(const void* data, std::size_t length);
    // The same from the built-in PNG resource of that number; a missing
    // resource fails as the resource loader does.
    void LoadFromPngResource(std::int16_t id);

    // The grey form of the pixels, in place: luminance at 38 % opacity, still
    // premultiplied. MakeUnique first when the pixels are shared.
    void Grey();

    // Draws the image at its own size, centred on whole units in the
    // rectangle, clipped to it when larger, at the alpha. A null context:
    // "UnexpectedNullError".
    void DrawInGraphicsContext(IImageDrawContext* context, const SImageRect& rect, float alpha) const;
    void DrawInCGContext(IImageDrawContext& context, const SImageRect& rect, float alpha) const;

private:
    struct SAdopt
    {
    };
    // Takes over a buffer of width × height × 4 bytes made with std::malloc.
    CImage(SAdopt, std::uint8_t* pixels, std::int64_t width, std::int64_t height);
    static std::uint8_t* _CreatePlatformImage(std::int64_t width, std::int64_t height);
    void _Release() noexcept;

    std::uint64_t* mUseCount;
    std::uint8_t* mPixels = nullptr;
    std::int64_t mWidth = 0;
    std::int64_t mHeight = 0;
};
