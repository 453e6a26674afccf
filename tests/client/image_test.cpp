// Decoded images: PNG files of every colour type and depth become alpha-first,
// premultiplied pixels; damaged and oversized files fail before harm; copies
// share pixels until one is made private; greying and drawing placement.

#include "client/Image.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "tests/client/support/PngFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using png_fixture::SPngSpec;
using png_fixture::WritePng;
using png_fixture::WriteRgba;

namespace {

using TBytes = std::vector<std::uint8_t>;

// Keeps the type beside the text, because the tests check the level as well as the wording. A
// recorder is declared before the StLogSinkOverride that points at it, so it outlives the
// override.
class CLogRecorder : public ILogSink
{
public:
    void Write(int type, const CCString& line) override { lines.push_back({ type, line.GetStdString() }); }
    std::vector<std::pair<int, std::string>> lines;
};

// Lets a CCError from the load pass through, so a case that should decode but doesn't fails its
// test.
CImage Decode(const TBytes& png)
{
    CImage image;
    image.LoadFromPngData(png.data(), png.size());
    return image;
}

TBytes Pixels(const CImage& image)
{
    // Four bytes per pixel and no padding between rows: a 2x1 image gives 8 bytes. The bytes are
    // copied, so the result doesn't change when the image does.
    const std::size_t count = static_cast<std::size_t>(image.GetWidth() * image.GetHeight() * 4);
    return TBytes(image.GetPixels(), image.GetPixels() + count);
}

// The kind and message of the CCError that fn throws.
std::string Failure(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const CCError& error) {
        // Kind and message are joined with a colon, so one comparison checks both. An error with
        // an empty message ends in ": ". Exceptions of other types are not caught here.
        return error.GetKind().GetStdString() + ": " + error.GetMessage().GetStdString();
    }
    return "no failure";
}

// Builds a one-row grey spec. The row is already packed, with the leftmost pixel in the high bits,
// and must cover the width: 3 pixels of 4 bits need 2 bytes, the last 4 bits being padding.
SPngSpec Grey(int bitDepth, std::vector<std::uint8_t> packedRow, std::uint32_t width)
{
    SPngSpec spec;
    spec.width = width;
    spec.bitDepth = bitDepth;
    spec.colorType = PNG_COLOR_TYPE_GRAY;
    spec.rows = { std::move(packedRow) };
    return spec;
}

struct SDecodeCase
{
    const char* name;
    SPngSpec spec;
    TBytes expected; // A, R, G, B per pixel
};

std::vector<SDecodeCase> DecodeCases()
{
    std::vector<SDecodeCase> cases;
    {
        SPngSpec spec;
        spec.width = 2;
        spec.rows = { { 255, 0, 0, 0, 0, 255 } };
        cases.push_back({ "opaque red and blue RGB", spec, { 255, 255, 0, 0, 255, 0, 0, 255 } });
    }
    {
        SPngSpec spec;
        spec.width = 3;
        spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        spec.rows = { { 255, 255, 255, 128, 200, 100, 50, 0, 10, 20, 30, 255 } };
        // Each colour becomes colour x alpha / 255. White at alpha 128 gives 128 in all four
        // bytes, alpha 0 wipes out 200, 100, 50, and alpha 255 leaves 10, 20, 30 as they are.
        cases.push_back({ "RGBA premultiplied", spec, { 128, 128, 128, 128, 0, 0, 0, 0, 255, 10, 20, 30 } });
    }
    {
        SPngSpec spec;
        spec.width = 3;
        spec.bitDepth = 8;
        spec.colorType = PNG_COLOR_TYPE_PALETTE;
        spec.palette = { { 255, 0, 0 }, { 0, 255, 0 }, { 255, 255, 255 } };
        spec.paletteAlpha = { 0, 128 }; // entry 2 has none: opaque
        // Three palette indexes, one per byte. Entry 0 is red with alpha 0 and becomes four zeros;
        // entry 1 is green with alpha 128 and becomes 128, 0, 128, 0.
        spec.rows = { { 0, 1, 2 } };
        cases.push_back({ "palette with tRNS", spec, { 0, 0, 0, 0, 128, 0, 128, 0, 255, 255, 255, 255 } });
    }
    {
        SPngSpec spec;
        spec.width = 4;
        spec.bitDepth = 2;
        spec.colorType = PNG_COLOR_TYPE_PALETTE;
        spec.palette = { { 10, 20, 30 }, { 40, 50, 60 }, { 70, 80, 90 }, { 100, 110, 120 } };
        // Read from the high bits down this is 00, 01, 10, 11, so the four pixels take palette
        // entries 0 to 3 in order. Reading from the low bits would give them reversed.
        spec.rows = { { 0b00011011 } };
        cases.push_back({ "2-bit palette without tRNS", spec,
            { 255, 10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120 } });
    }
    // The top three bits, 1 0 1, are the pixels and the other five are padding. A set bit must
    // widen to 255, not stay 1.
    cases.push_back({ "1-bit grey", Grey(1, { 0b10100000 }, 3),
        { 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255 } });
    // Two-bit samples widen by 85, so 0, 1, 2, 3 become 0, 85, 170, 255.
    cases.push_back({ "2-bit grey", Grey(2, { 0b00011011 }, 4),
        { 255, 0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255 } });
    // The nibbles 0, F and 7 are the pixels and the last one is padding. Four-bit samples widen by
    // 17, so 7 becomes 119.
    cases.push_back({ "4-bit grey", Grey(4, { 0x0F, 0x70 }, 3),
        { 255, 0, 0, 0, 255, 255, 255, 255, 255, 119, 119, 119 } });
    {
        SPngSpec spec = Grey(8, { 7, 200 }, 2);
        spec.hasTransparentColour = true;
        // The pixel whose grey is 7 matches and gets alpha 0, which premultiplies to four zeros.
        // The pixel of 200 doesn't match and stays opaque.
        spec.transparentColour.gray = 7;
        cases.push_back({ "8-bit grey with a transparent grey", spec, { 0, 0, 0, 0, 255, 200, 200, 200 } });
    }
    {
        SPngSpec spec;
        spec.width = 1;
        spec.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        spec.rows = { { 255, 51 } };
        cases.push_back({ "grey with alpha", spec, { 51, 51, 51, 51 } });
    }
    {
        SPngSpec spec;
        spec.width = 2;
        spec.bitDepth = 16;
        spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        // Samples are two bytes, high byte first. The second pixel keeps 0x12, 0x56, 0x9A and
        // alpha 0x80, which is 18, 86, 154 at 128; 18 x 128 / 255 is 9, 86 gives 43 and 154 gives
        // 77.
        spec.rows = { { 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC,
            0x80, 0x00 } };
        // Stripped to the high bytes, then premultiplied.
        cases.push_back({ "16-bit RGBA", spec, { 255, 255, 128, 0, 128, 9, 43, 77 } });
    }
    {
        SPngSpec spec;
        spec.width = 1;
        spec.bitDepth = 16;
        spec.rows = { { 0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00 } };
        spec.hasTransparentColour = true;
        // The colour is given in full 16-bit samples equal to the row's. It has to be matched
        // before the samples are cut to 8 bits, since 0x12 would no longer equal 0x1234.
        spec.transparentColour.red = 0x1234;
        spec.transparentColour.green = 0xABCD;
        spec.transparentColour.blue = 0xFF00;
        cases.push_back({ "16-bit RGB with its transparent colour", spec, { 0, 0, 0, 0 } });
    }
    return cases;
}

} // namespace

TEST(Image, DecodesEveryColourTypeAndDepthToPremultipliedArgb)
{
    for (const SDecodeCase& test : DecodeCases()) {
        // Names the case in a failure message, as the cases share the same expectations.
        SCOPED_TRACE(test.name);
        const CImage image = Decode(WritePng(test.spec));
        EXPECT_EQ(image.GetWidth(), static_cast<std::int64_t>(test.spec.width));
        EXPECT_EQ(image.GetHeight(), 1);
        EXPECT_EQ(Pixels(image), test.expected);
    }
}

TEST(Image, InterlacedDecodesToTheSamePixelsAsItsTwin)
{
    // Interlacing spreads an 8x8 block over seven passes. A width of 1 or 3 leaves some passes
    // without pixels, and 13 by 17 runs past one block. The height is side + 4, so a mix-up of
    // width and height would show.
    for (std::uint32_t side : { 1u, 3u, 13u }) {
        TBytes rgba;
        // Fills colour and alpha bytes with a fixed pattern: 11, 84, 157, 230, 47 and so on.
        // Because 73 is odd, 256 bytes pass before it repeats, so misplaced pixels are unlikely to
        // go unnoticed.
        for (std::uint32_t i = 0; i < side * (side + 4) * 4; ++i)
            rgba.push_back(static_cast<std::uint8_t>((i * 73 + 11) % 256));
        const CImage plain = Decode(WriteRgba(side, side + 4, rgba, false));
        const CImage interlaced = Decode(WriteRgba(side, side + 4, rgba, true));
        EXPECT_EQ(interlaced.GetHeight(), static_cast<std::int64_t>(side + 4));
        EXPECT_EQ(Pixels(interlaced), Pixels(plain)) << side;
    }
}

TEST(Image, RefusesDamagedMissingAndOversizedData)
{
    const TBytes good = WriteRgba(4, 4, TBytes(64, 200));
    CLogRecorder log;
    StLogSinkOverride sink(&log);
    // One image takes all the failing loads below, so the later IsEmpty check covers every one of
    // them.
    CImage image;

    // The closing chunk of a PNG is 12 bytes long, so cutting 20 removes it and the last 8 bytes
    // of the chunk before it. The signature and header stay intact.
    const TBytes cut(good.begin(), good.begin() + good.size() - 20);
    EXPECT_EQ(Failure([&] { image.LoadFromPngData(cut.data(), cut.size()); }),
        "ImageError: image stream isn't valid png");
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), std::make_pair(2, std::string("PNG image parse error")));

    TBytes garbage(good);
    // Byte 1 is the P of the PNG signature.
    garbage[1] = 'X';
    EXPECT_EQ(Failure([&] { image.LoadFromPngData(garbage.data(), garbage.size()); }),
        "ImageError: image stream isn't valid png");
    // A null pointer and a size of 0 have messages of their own, so neither may reach the parser
    // and be reported as an invalid PNG.
    EXPECT_EQ(Failure([&] { image.LoadFromPngData(nullptr, 10); }), "ImageError: image stream is NULL");
    EXPECT_EQ(Failure([&] { image.LoadFromPngData(good.data(), 0); }), "ImageError: png image stream size 0");

    // A header claiming a side over 10,000 is refused before anything is
    // made, even when the rest of the file is missing.
    for (std::uint32_t side : { 10001u, 4000000000u }) {
        // The signature takes 8 bytes and the header chunk 25, together 33. The width is at offset
        // 16, high byte first: 10001 is written as 00 00 27 11. The chunk's checksum is left
        // unchanged, so the range error must come before any complaint about it. 4000000000 also
        // checks a width that would be negative as a signed 32-bit number.
        TBytes header(good.begin(), good.begin() + 33);
        for (int i = 0; i < 4; ++i)
            header[16 + i] = static_cast<std::uint8_t>(side >> (24 - 8 * i));
        EXPECT_EQ(Failure([&] { image.LoadFromPngData(header.data(), header.size()); }),
            "ImageError: image dimensions out-of-range");
    }
    EXPECT_TRUE(image.IsEmpty());

    // The largest side allowed decodes.
    SPngSpec wide = Grey(1, TBytes(1250, 0xFF), 10000);
    // At one bit per pixel, 1250 bytes make exactly 10000 pixels.
    const TBytes widePng = WritePng(wide);
    image.LoadFromPngData(widePng.data(), widePng.size());
    EXPECT_EQ(image.GetWidth(), 10000);
}

// libpng's warnings about a damaged image reach the client's log, the first
// of each image only, and nothing reaches standard error.
TEST(Image, LibpngWarningsGoToTheLogOncePerImage)
{
    const TBytes good = WriteRgba(2, 2, TBytes(16, 200));
    // Two text chunks whose checksums are wrong, after the header: each is warned about and skipped.
    TBytes damaged(good.begin(), good.begin() + 33);
    for (int chunk = 0; chunk < 2; ++chunk) {
        // A chunk is a length, here 3, a type, the data and a checksum. The lower-case t that
        // starts the type marks it as optional, which lets libpng skip it instead of failing.
        const TBytes text { 0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b', 0xDE, 0xAD, 0xBE, 0xEF };
        damaged.insert(damaged.end(), text.begin(), text.end());
    }
    damaged.insert(damaged.end(), good.begin() + 33, good.end());

    // Flushed before the switch, so that earlier output doesn't land in the captured file.
    std::fflush(stderr);
    std::FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    // A copy of the real standard error, needed to put it back. Between the two switches only
    // EXPECT is used, since an ASSERT would return with the stream still redirected.
    const int savedStderr = ::dup(2);
    ::dup2(::fileno(captured), 2);
    CLogRecorder log;
    {
        StLogSinkOverride sink(&log);
        for (int image = 0; image < 2; ++image)
            EXPECT_EQ(Pixels(Decode(damaged)), Pixels(Decode(good)));
    }
    // Flushed again before the switch back, so that buffered text still counts as captured.
    std::fflush(stderr);
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
    // Descriptor 2 was a duplicate of this file's descriptor and shared its position, so any byte
    // written there would have moved it from 0.
    EXPECT_EQ(std::ftell(captured), 0L) << "something was written to standard error";
    std::fclose(captured);
    // Each damaged image has two bad chunks and is decoded once in each of two rounds: four
    // warnings, of which two are logged.
    ASSERT_EQ(log.lines.size(), 2u);
    for (const auto& [type, line] : log.lines) {
        EXPECT_EQ(type, 2);
        // rfind with position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(line.rfind("PNG image warning: ", 0), 0u) << line;
    }
}

TEST(Image, CopiesSharePixelsUntilOneIsMadePrivate)
{
    // Alpha is 255, so the colours keep their values and the buffer is 255, 1, 2, 3, 255, 4, 5, 6.
    // Index 1 is the first pixel's red.
    CImage first = Decode(WriteRgba(2, 1, { 1, 2, 3, 255, 4, 5, 6, 255 }));
    EXPECT_EQ(first.GetUseCount(), 1u);
    {
        CImage second(first);
        CImage third;
        third = second;
        // Copy construction and assignment each add a holder without copying pixels.
        EXPECT_EQ(first.GetUseCount(), 3u);
        EXPECT_TRUE(third.SharesPixelsWith(first));

        second.MakeUnique();
        EXPECT_FALSE(second.SharesPixelsWith(first));
        EXPECT_EQ(second.GetUseCount(), 1u);
        // The holders left on the old buffer are first and third.
        EXPECT_EQ(first.GetUseCount(), 2u);
        EXPECT_EQ(Pixels(second), Pixels(first));
        second.GetPixels()[1] = 99;
        EXPECT_EQ(first.GetPixels()[1], 1);

        third = third; // itself: nothing changes
        EXPECT_EQ(first.GetUseCount(), 2u);
    }
    // The end of the block released third's share, and second had its own buffer by then.
    EXPECT_EQ(first.GetUseCount(), 1u);
    first.MakeUnique(); // sole holder: keeps its buffer
    EXPECT_EQ(first.GetPixels()[1], 1);

    // A side of zero or less gives an empty image and no error; a side over 10,000 throws, and
    // 10,000 itself is accepted.
    EXPECT_TRUE(CImage(0, 5).IsEmpty());
    EXPECT_TRUE(CImage(5, -1).IsEmpty());
    EXPECT_EQ(Failure([] { CImage(10001, 1); }), "ImageError: image dimensions out-of-range");
    EXPECT_EQ(CImage(10000, 2).GetWidth(), 10000);
}

TEST(Image, GreyingGivesLuminanceAtThirtyEightPercent)
{
    // Opaque white, opaque black, transparent, half-transparent white (premultiplied).
    CImage image
        = Decode(WriteRgba(4, 1, { 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 128 }));
    image.Grey();
    // Alpha is scaled together with the colours, which keeps the pixels premultiplied. 255 x 0.38
    // is 96.9 and becomes 96; the half-transparent white is stored as 128, and 48.64 becomes 48.
    // The fraction is dropped, not rounded.
    EXPECT_EQ(Pixels(image), TBytes({ 96, 96, 96, 96, 96, 0, 0, 0, 0, 0, 0, 0, 48, 48, 48, 48 }));
}

namespace {

// Writes each call down as text, so one vector comparison checks which calls were made, their
// order and their arguments.
class CRecordingContext : public IImageDrawContext
{
public:
    void SaveState() override { calls.push_back("save"); }
    void RestoreState() override { calls.push_back("restore"); }
    void ClipToRect(const SImageRect& r) override
    {
        calls.push_back("clip " + Num(r.x) + " " + Num(r.y) + " " + Num(r.width) + " " + Num(r.height));
    }
    void SetAlpha(double alpha) override { calls.push_back("alpha " + Num(alpha)); }
    void DrawImage(const CImage& image, double x, double y) override
    {
        calls.push_back("draw " + std::to_string(image.GetWidth()) + "x" + std::to_string(image.GetHeight())
            + " at " + Num(x) + " " + Num(y));
    }
    static std::string Num(double v)
    {
        char text[32];
        // %g leaves out trailing zeros, so 100.0 reads "100" and 10.7 reads "10.7", as the
        // expected strings are written.
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    std::vector<std::string> calls;
};

} // namespace

TEST(Image, DrawsCentredOnWholeUnitsClippedWhenLarger)
{
    struct SCase
    {
        std::int64_t width, height;
        SImageRect rect;
        float alpha;
        std::vector<std::string> calls;
    };
    // The rectangle's origin loses its fraction toward zero before the centring offset is added:
    // 10 + (100 - 300) / 2 is -90, where cutting the sum -89.3 would give -89. Likewise -3.5
    // becomes -3, and an offset of 5.5 becomes 5. The clip keeps the exact rectangle. Saving and
    // restoring happen when there is a clip or an alpha below 1, and an empty image makes no calls
    // at all.
    const SCase cases[] = {
        { 300, 200, { 10.7, 20.2, 100, 100 }, 1.0f,
            { "save", "clip 10.7 20.2 100 100", "draw 300x200 at -90 -30", "restore" } },
        { 300, 200, { 10.7, 20.2, 100, 100 }, 0.5f,
            { "save", "clip 10.7 20.2 100 100", "alpha 0.5", "draw 300x200 at -90 -30", "restore" } },
        { 10, 5, { 0, 0, 21, 20 }, 0.25f, { "save", "alpha 0.25", "draw 10x5 at 5 7", "restore" } },
        { 10, 5, { 2.9, -3.5, 10, 5 }, 1.0f, { "draw 10x5 at 2 -3" } },
        { 0, 0, { 0, 0, 10, 10 }, 0.5f, {} },
    };
    for (const SCase& test : cases) {
        CRecordingContext context;
        CImage(test.width, test.height).DrawInGraphicsContext(&context, test.rect, test.alpha);
        EXPECT_EQ(context.calls, test.calls) << test.width << "x" << test.height;
    }
    // The null check is tried with an image that has pixels to draw. The error carries no message,
    // hence nothing after the colon.
    EXPECT_EQ(Failure([] {
        CImage(2, 2).DrawInGraphicsContext(nullptr, { 0, 0, 2, 2 }, 1.0f);
    }),
        "UnexpectedNullError: ");
}
