// The image cache: one instance, built-in images in their variants, and
// server images fetched once over a real connection (request bytes as sent),
// the placeholder for what the server lacks, and a failed request answered
// from memory for a while instead of blocking every draw.

#include "client/ImageMgr.h"
#include "foundation/Base64.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/Resources.h"
#include "platform/QtResources.h"
#include "tests/client/support/PngFixtures.h"
#include "tests/database/support/ListWireTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using listtest::ClientPacket;
using png_fixture::WriteRgba;

namespace {

using TBytes = std::vector<std::uint8_t>;

// Copies the pixels out, four bytes each with no padding between rows: a 2×1 image gives 8 bytes.
// The copy stays valid if the cache later drops the image.
TBytes Pixels(const CImage& image)
{
    const std::size_t count = static_cast<std::size_t>(image.GetWidth() * image.GetHeight() * 4);
    return TBytes(image.GetPixels(), image.GetPixels() + count);
}

// Turns an error into "kind: message" so that one comparison covers both. An error without a
// message still ends in ": ", and other exception types pass through.
std::string Failure(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const CCError& error) {
        return error.GetKind().GetStdString() + ": " + error.GetMessage().GetStdString();
    }
    return "no failure";
}

// Built-in images of the test: the placeholder is one opaque red pixel.
class CTestImages : public IResourceSource
{
public:
    // Installs itself as the resource source and remembers the former one for the destructor.
    // Objects of this class must therefore end in reverse order of creation.
    CTestImages()
        : mPrevious(SetResourceSource(this))
    {
        images[kPlaceholderImageID] = WriteRgba(1, 1, { 255, 0, 0, 255 });
        images[8050] = WriteRgba(2, 1, { 255, 255, 255, 255, 0, 0, 0, 255 });
    }
    ~CTestImages() override { SetResourceSource(mPrevious); }
    bool LoadResource(std::uint32_t type, std::int16_t id, std::vector<std::uint8_t>& bytes) override
    {
        // Both the type and the number have to match. On a miss the output bytes are left
        // untouched.
        const auto found = images.find(id);
        if (type != kResTypePng || found == images.end())
            return false;
        bytes = found->second;
        return true;
    }
    // Public so that a test can add or replace an image while the cache is alive.
    std::map<std::int16_t, TBytes> images;

private:
    IResourceSource* mPrevious;
};

class CLogRecorder : public ILogSink
{
public:
    // Drops the level and keeps the text, in the order written.
    void Write(int, const CCString& line) override { lines.push_back(line.GetStdString()); }
    std::vector<std::string> lines;
};

} // namespace

TEST(ImageMgr, IsSingleAndRequiredByEveryOperation)
{
    // These calls must come before the instance below is created. They also rely on earlier tests
    // having destroyed theirs.
    EXPECT_EQ(
        Failure([] { CImageMgr::GetResourceImage(8050, 0); }), "UnexpectedNullError: CImageMgr not created");
    EXPECT_EQ(Failure([] { CImageMgr::FlushBackgroundImage("sky"); }),
        "UnexpectedNullError: CImageMgr not created");
    CImageMgr first;
    // The failed second construction must not disturb the first instance, which the next check
    // finds still registered.
    EXPECT_EQ(Failure([] { CImageMgr second; }), "ImageError: CImageMgr already created");
    EXPECT_EQ(CImageMgr::GetInstance(), &first);
}

TEST(ImageMgr, BuiltInImagesComeInTheirVariants)
{
    CTestImages resources;
    CImageMgr cache;
    const CImage& plain = CImageMgr::GetResourceImage(8050, 0);
    // The same address means the second call was served from the cache, not decoded again.
    EXPECT_EQ(&CImageMgr::GetResourceImage(8050, 0), &plain);
    // The fixture was written with alpha last, but the decoded pixels hold it first: opaque black
    // goes in as 0, 0, 0, 255 and comes out as 255, 0, 0, 0.
    EXPECT_EQ(Pixels(plain), TBytes({ 255, 255, 255, 255, 255, 0, 0, 0 }));

    // Variant 1 scales all four bytes, not just alpha: 255 becomes 96 and 0 stays 0. White
    // therefore turns into four times 96, and black into 96, 0, 0, 0.
    const CImage& grey = CImageMgr::GetResourceImage(8050, 1);
    EXPECT_EQ(Pixels(grey), TBytes({ 96, 96, 96, 96, 96, 0, 0, 0 }));
    EXPECT_FALSE(grey.SharesPixelsWith(plain));
    // Variant 2 has equal content but its own pixels, so changing them can't reach the plain
    // image. A number without a meaning of its own, such as 7, shares the plain pixels instead.
    const CImage& copy = CImageMgr::GetResourceImage(8050, 2);
    EXPECT_FALSE(copy.SharesPixelsWith(plain));
    EXPECT_EQ(Pixels(copy), Pixels(plain));
    EXPECT_TRUE(CImageMgr::GetResourceImage(8050, 7).SharesPixelsWith(plain));
    EXPECT_EQ(Pixels(plain), TBytes({ 255, 255, 255, 255, 255, 0, 0, 0 })); // greying left it alone

    const SImageSize size = CImageMgr::GetResourceImageSize(8050);
    EXPECT_EQ(size.width, 2);
    EXPECT_EQ(size.height, 1);

    // A missing or broken image fails every time; nothing is cached for it.
    EXPECT_EQ(Failure([] { CImageMgr::GetResourceImage(8999, 1); }), "UnexpectedNullError: ");
    // Cut down to 16 bits this number would be 8050 again and find an image. It must fail, so the
    // range has to be checked before the number is narrowed.
    EXPECT_EQ(Failure([] { CImageMgr::GetResourceImage(8050 + 65536, 0); }), "UnexpectedNullError: ");
    resources.images[8998] = TBytes({ 1, 2, 3 });
    EXPECT_EQ(
        Failure([] { CImageMgr::GetResourceImage(8998, 0); }), "ImageError: image stream isn't valid png");
    // The same number now works, which shows that the failure before it was not remembered.
    resources.images[8998] = WriteRgba(1, 1, { 0, 0, 0, 255 });
    EXPECT_EQ(CImageMgr::GetResourceImage(8998, 0).GetWidth(), 1);
}

// Our own art, compiled in: every image the windows and the canvas number.
TEST(ImageMgr, EveryNumberedBuiltInImageDecodes)
{
    // Uses the compiled-in images rather than the small fixtures of the other tests.
    InstallQtResources();
    CImageMgr cache;
    std::vector<std::int64_t> ids = { 8000, 8001, 8050, 8051, 8052, 8053, 8130, 8131 };
    // Adds 16 numbers, 8110 to 8127 without 8118 and 8119, to the eight listed above.
    for (std::int64_t id = 8110; id <= 8127; ++id)
        if (id != 8118 && id != 8119)
            ids.push_back(id);
    for (std::int64_t id : ids) {
        const CImage& image = CImageMgr::GetResourceImage(id, 0);
        EXPECT_FALSE(image.IsEmpty()) << id;
    }
    // A highlighted form has the size of its normal form; the corners share one size.
    for (std::int64_t id : { 8110, 8112, 8114, 8116, 8120, 8122, 8124, 8126, 8130 }) {
        // Each number in the list is a normal form and the next one its highlighted form, for
        // example 8110 and 8111.
        EXPECT_EQ(
            CImageMgr::GetResourceImage(id + 1, 0).GetWidth(), CImageMgr::GetResourceImage(id, 0).GetWidth());
        EXPECT_EQ(CImageMgr::GetResourceImage(id + 1, 0).GetHeight(),
            CImageMgr::GetResourceImage(id, 0).GetHeight());
    }
    for (std::int64_t id : { 8112, 8114, 8116 })
        EXPECT_EQ(CImageMgr::GetResourceImageSize(id).width, CImageMgr::GetResourceImageSize(8110).width);
    // The bands cover the credits' width.
    EXPECT_EQ(CImageMgr::GetResourceImageSize(8052).width, CImageMgr::GetResourceImageSize(8051).width);
}

namespace {

// Opaque white, 2×2 pixels of 4 bytes, so 16 bytes once decoded. The budget tests below count in
// this size.
const TBytes kSkyPng = WriteRgba(2, 2, TBytes(16, 255));

// Puts image bytes into the text form in which the scripted server replies carry them.
std::string Base64(const TBytes& bytes)
{
    return Base64EncodeToString(bytes.data(), bytes.size()).GetStdString();
}

// Runs the cache against a fake server over a real connection. The cache is created after
// connecting and destroyed before the connection is taken down, which also frees the single
// instance for the next test.
class ImageWireTest : public listtest::WireFixture
{
protected:
    void SetUp() override
    {
        WireFixture::SetUp();
        // A fatal failure inside Connect only returns from Connect; the macro makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(Connect());
        // The 300 ms are how long a failed request is remembered, short enough for a test to wait
        // out.
        cache = std::make_unique<CImageMgr>(300ms);
    }

    void TearDown() override
    {
        cache.reset();
        WireFixture::TearDown();
    }

    // The bytes of every packet of that name that fn sent.
    std::vector<std::string> Sent(const std::string& name, const std::function<void()>& fn)
    {
        // Packets from before this point, including those of earlier calls with the same name, are
        // left out by comparing their index with this mark.
        const std::size_t mark = server->GetPacketCount();
        fn();
        std::vector<std::string> bytes;
        for (const auto& packet : server->GetPackets(name))
            if (packet.index >= mark)
                bytes.push_back(packet.bytes);
        return bytes;
    }

    static std::string BackgroundRequest(const std::string& name)
    {
        // The name is put in without escaping, so it must not contain characters special to XML.
        return ClientPacket(
            "Request", false, "GetWebBackgroundImageFile", "<Data type=\"string\">" + name + "</Data>");
    }

    // Declared before the cache so that the built-in images, the placeholder among them, outlive
    // it.
    CTestImages resources;
    std::unique_ptr<CImageMgr> cache;
};

} // namespace

TEST_F(ImageWireTest, ServerImagesAreFetchedOnceUntilFlushed)
{
    server->ScriptReply("GetWebBackgroundImageFile", fakeserver::CFakeReply::String(Base64(kSkyPng)));
    const CImage* sky = nullptr;
    // Keeps the address of the cached image, so that the next block can tell a repeated hit from a
    // new decode.
    EXPECT_EQ(Sent("GetWebBackgroundImageFile", [&] { sky = &CImageMgr::GetBackgroundImage("sky", 0); }),
        std::vector<std::string>({ BackgroundRequest("sky") }));
    EXPECT_EQ(sky->GetWidth(), 2);
    EXPECT_TRUE(CImageMgr::IsServerImageCached("backgrounds.sky", 0));

    // Again, and its variants: from memory.
    EXPECT_TRUE(Sent("GetWebBackgroundImageFile", [&] {
        EXPECT_EQ(&CImageMgr::GetBackgroundImage("sky", 0), sky);
        // The variants are made from the image in memory: 16 bytes of 255 become 16 bytes of 96,
        // without a request.
        EXPECT_EQ(Pixels(CImageMgr::GetBackgroundImage("sky", 1)), TBytes(16, 96));
        EXPECT_FALSE(CImageMgr::GetBackgroundImage("sky", 2).SharesPixelsWith(*sky));
    }).empty());

    // Flushing by name drops every variant, not just the plain one. Asking for variant 1 first
    // afterwards still costs exactly one request.
    CImageMgr::FlushBackgroundImage("sky");
    for (int variant : { 0, 1, 2 })
        EXPECT_FALSE(CImageMgr::IsServerImageCached("backgrounds.sky", variant));
    EXPECT_EQ(Sent("GetWebBackgroundImageFile", [&] { CImageMgr::GetBackgroundImage("sky", 1); }),
        std::vector<std::string>({ BackgroundRequest("sky") }));

    server->ScriptReply("GetWebControlImageFile", fakeserver::CFakeReply::String(Base64(kSkyPng)));
    EXPECT_EQ(Sent("GetWebControlImageFile", [&] { CImageMgr::GetControlImage("devices", "lamp", 0); }),
        std::vector<std::string>({ ClientPacket("Request", false, "GetWebControlImageFile",
            "<Data type=\"dict\"><Folder type=\"string\">devices</Folder><Name "
            "type=\"string\">lamp</Name></Data>") }));
    EXPECT_TRUE(CImageMgr::IsServerImageCached("controls.devices.lamp", 0));
    // An empty middle part is left out together with its dot.
    EXPECT_EQ(CImageMgr::ServerImageKey("backgrounds", "", "sky"), CCString("backgrounds.sky"));

    EXPECT_EQ(Sent("GetWebControlImageFile",
                  [&] {
                      // An unknown folder name is refused before anything is sent, hence the count
                      // of 0 below.
                      EXPECT_EQ(Failure([] { CImageMgr::GetServerImage("sounds", "", "bell", 0); }),
                          "InternalError: unrecognized image folder name -- cannot retrieve from server");
                  })
                  .size(),
        0u);
}

TEST_F(ImageWireTest, WhatTheServerLacksShowsThePlaceholderOnce)
{
    CLogRecorder log;
    StLogSinkOverride sink(&log);
    // Taken through the cache, so that it has the same byte order as the images it is compared
    // with.
    const TBytes placeholder = Pixels(CImageMgr::GetResourceImage(kPlaceholderImageID, 0));

    struct SCase
    {
        const char* name;
        std::string reply;
        const char* logged;
    };
    // Three ways for a reply to be unusable: no data, valid Base64 that is no PNG, and text that
    // is no Base64. The last case leaves the end of the message open, because lines are compared
    // by prefix only.
    const SCase cases[] = {
        { "empty", "",
            "GetCachedFileBitmap() caught exception: ImageError -- image file not found on server" },
        { "not a png", Base64({ 1, 2, 3, 4, 5, 6 }),
            "GetCachedFileBitmap() caught exception: ImageError -- image stream isn't valid png" },
        { "not base64", "%%%%", "GetCachedFileBitmap() caught exception: ImageError -- " },
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The recorder lives across all cases; without this a line from an earlier case could
        // satisfy a later one.
        log.lines.clear();
        server->ScriptReply("GetWebControlImageFile", fakeserver::CFakeReply::String(test.reply));
        EXPECT_EQ(Sent("GetWebControlImageFile",
                      [&] {
                          // The first call fetches and stores the placeholder under the image's
                          // own key, and the second finds it there. That is why two draws make one
                          // request.
                          EXPECT_EQ(Pixels(CImageMgr::GetControlImage("static", test.name, 0)), placeholder);
                          EXPECT_EQ(Pixels(CImageMgr::GetControlImage("static", test.name, 0)), placeholder);
                      })
                      .size(),
            1u);
        EXPECT_TRUE(CImageMgr::IsServerImageCached(CCString("controls.static.") + CCString(test.name), 0));
        EXPECT_NE(std::find_if(log.lines.begin(), log.lines.end(),
                      [&](const std::string& line) { return line.rfind(test.logged, 0) == 0; }),
            log.lines.end());
    }
}

TEST_F(ImageWireTest, AFailedRequestIsRememberedForAWhile)
{
    // Here the server answers with an error rather than with unusable data. The error reaches the
    // caller, and no placeholder is stored.
    server->ScriptReply(
        "GetWebBackgroundImageFile", fakeserver::CFakeReply::Error("FileIOError", "disk away"));
    const auto ask = [] { CImageMgr::GetBackgroundImage("night", 0); };

    EXPECT_EQ(
        Sent("GetWebBackgroundImageFile", [&] { EXPECT_EQ(Failure(ask), "FileIOError: disk away"); }).size(),
        1u);
    // Every draw meanwhile fails at once, the same way, without a request.
    EXPECT_TRUE(Sent("GetWebBackgroundImageFile", [&] {
        // All five draws fall within the 300 ms after the failure.
        for (int draw = 0; draw < 5; ++draw)
            EXPECT_EQ(Failure(ask), "FileIOError: disk away");
        // Another variant fails the same way without a request, so the failure is kept for the
        // image and not for each variant.
        EXPECT_EQ(Failure([] { CImageMgr::GetBackgroundImage("night", 1); }), "FileIOError: disk away");
    }).empty());
    // A remembered failure doesn't count as a cached image, unlike a stored placeholder.
    EXPECT_FALSE(CImageMgr::IsServerImageCached("backgrounds.night", 0));

    // Once the while has passed the server is asked again.
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(
        Sent("GetWebBackgroundImageFile", [&] { EXPECT_EQ(Failure(ask), "FileIOError: disk away"); }).size(),
        1u);

    // A flush forgets the failure at once; the server now has the image.
    server->ScriptReply("GetWebBackgroundImageFile", fakeserver::CFakeReply::String(Base64(kSkyPng)));
    // Without the flush, the failure remembered a moment ago would still hide the new reply.
    CImageMgr::FlushBackgroundImage("night");
    EXPECT_EQ(Sent("GetWebBackgroundImageFile",
                  [&] { EXPECT_EQ(CImageMgr::GetBackgroundImage("night", 0).GetWidth(), 2); })
                  .size(),
        1u);
}

TEST_F(ImageWireTest, ServerImagesStayWithinTheirBudgetLeastRecentlyUsedFirst)
{
    // Room for two 2×2 images (16 bytes each), no more.
    cache.reset();
    // The old instance has to be gone first, since make_unique runs before the assignment and a
    // second instance is refused. A budget of 40 holds two images, 32 bytes; a third would make
    // 48.
    cache = std::make_unique<CImageMgr>(300ms, 40);
    server->ScriptReply("GetWebBackgroundImageFile", fakeserver::CFakeReply::String(Base64(kSkyPng)));
    CImageMgr::GetBackgroundImage("a", 0);
    // Copied by value on purpose: the entry for b is evicted below, and a reference to it would
    // dangle.
    const CImage keep = CImageMgr::GetBackgroundImage("b", 0);
    CImageMgr::GetBackgroundImage("a", 0); // b is now the least recently used
    // Needs 16 bytes more, so b is evicted and a and c remain.
    CImageMgr::GetBackgroundImage("c", 0);
    EXPECT_TRUE(CImageMgr::IsServerImageCached("backgrounds.a", 0));
    EXPECT_FALSE(CImageMgr::IsServerImageCached("backgrounds.b", 0));
    EXPECT_TRUE(CImageMgr::IsServerImageCached("backgrounds.c", 0));
    EXPECT_EQ(Pixels(keep), TBytes(16, 255)); // a copy outlives its entry

    // Variants count too: others go first, then the image's own other variants.
    CImageMgr::GetBackgroundImage("c", 1);
    EXPECT_FALSE(CImageMgr::IsServerImageCached("backgrounds.a", 0));
    EXPECT_EQ(CImageMgr::GetBackgroundImage("c", 2).GetWidth(), 2);
    EXPECT_TRUE(CImageMgr::IsServerImageCached("backgrounds.c", 2));
    EXPECT_LE(CImageMgr::ServerImageBytes(), 40u);
}

TEST_F(ImageWireTest, OneImageLargerThanTheWholeBudgetIsRefusedAndShownAsThePlaceholder)
{
    cache.reset();
    // One image needs 16 bytes, so evicting others can't make room. The 1×1 placeholder takes 4
    // bytes and does fit.
    cache = std::make_unique<CImageMgr>(300ms, 8); // less than one 2×2 image
    CLogRecorder log;
    StLogSinkOverride sink(&log);
    const TBytes placeholder = Pixels(CImageMgr::GetResourceImage(kPlaceholderImageID, 0));
    server->ScriptReply("GetWebBackgroundImageFile", fakeserver::CFakeReply::String(Base64(kSkyPng)));
    EXPECT_EQ(Sent("GetWebBackgroundImageFile",
                  [] {
                      // The refusal is remembered through the stored placeholder. Otherwise every
                      // draw would fetch the large image again.
                      for (int draw = 0; draw < 3; ++draw)
                          CImageMgr::GetBackgroundImage("huge", 0);
                  })
                  .size(),
        1u);
    EXPECT_EQ(Pixels(CImageMgr::GetBackgroundImage("huge", 0)), placeholder);
    EXPECT_LE(CImageMgr::ServerImageBytes(), 8u);
    // The refusal also leaves a log line, so a placeholder caused by size can be told from a
    // missing image.
    EXPECT_NE(std::find_if(log.lines.begin(), log.lines.end(),
                  [](const std::string& line) {
                      return line.rfind("GetCachedFileBitmap() caught exception: ImageError -- image larger than "
                                        "the image cache holds",
                                 0)
                          == 0;
                  }),
        log.lines.end());
}
