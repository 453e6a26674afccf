// Decodes arbitrary bytes as a PNG file. Whatever decodes must have sides of
// 1 to 10,000 and premultiplied pixels; whatever fails must fail as an
// "ImageError".

#include "client/Image.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class CQuietSink : public ILogSink
{
public:
    void Write(int, const CCString&) override { }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CQuietSink sink;
    static ILogSink* const previous = SetLogSink(&sink);
    (void)previous;

    CImage image;
    try {
        image.LoadFromPngData(size == 0 ? nullptr : data, size);
    } catch (const CCError& error) {
        if (error.GetKind() != CCString(kImageError))
            std::abort();
        return 0;
    }
    if (image.GetWidth() < 1 || image.GetWidth() > kMaxImageSide || image.GetHeight() < 1
        || image.GetHeight() > kMaxImageSide)
        std::abort();
    const std::uint8_t* pixel = image.GetPixels();
    for (std::int64_t i = 0, n = image.GetWidth() * image.GetHeight(); i < n; ++i, pixel += 4) {
        if (pixel[1] > pixel[0] || pixel[2] > pixel[0] || pixel[3] > pixel[0])
            std::abort();
    }
    // A greyed private copy stays within its bounds too.
    CImage grey(image);
    grey.MakeUnique();
    grey.Grey();
    return 0;
}
