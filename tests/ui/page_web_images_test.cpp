// Pictures of refreshing images fetched from their addresses, against a small
// HTTP responder on loopback: PNG and JPEG decoded, anything else refused
// after the answer, answers too large or too slow cut off, addresses of other
// schemes refused without a request, and credentials in an address used for
// the fetch but never written to the log.

#include "foundation/Log.h"
#include "tests/ui/support/LocalHttpResponder.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/pages/PageWebImages.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace ui_test;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

class CLogCapture : public ILogSink
{
public:
    void Write(int, const CCString& line) override
    {
        std::lock_guard<std::mutex> hold(mLock);
        mLines.emplace_back(line.GetCString(), line.GetLength());
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> hold(mLock);
        return mLines;
    }
    bool contains(const std::string& text)
    {
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    std::mutex mLock;
    std::vector<std::string> mLines;
};

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage Filled(QColor color, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A 1 x 1 GIF: a picture Qt could decode, but not one of ours.
const QByteArray kGif = QByteArray::fromHex("4749463839610100010080000000ff0000000000"
                                            "21f90401000000002c00000000010001000002024401003b");

class PageWebImagesTest : public ::testing::Test
{
protected:
    void SetUp() override { images.setLimits(64 * 1024, 400); }

    // Asks for the address and waits for the fetch to end.
    bool Fetch(const std::string& address)
    {
        const CCString key(address.c_str());
        images.request(key, true);
        return QTest::qWaitFor([&] { return !images.isPending(key); }, 5000);
    }

    CLogCapture log;
    StLogSinkOverride logOverride { &log };
    CLocalHttpResponder http;
    CPageWebImages images;
};

TEST_F(PageWebImagesTest, OnlyPngAndJpegAnswersAreDecoded)
{
    using A = CLocalHttpResponder::SAnswer;
    http.answer("/lamp.png", A { "HTTP/1.1 200 OK\r\nContent-Type: image/png", Encoded(Filled(Qt::red, 8, 6), "PNG") });
    http.answer("/cam.jpg", A { "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg", Encoded(Filled(Qt::blue, 16, 16), "JPEG") });
    // The content type does not decide: the bytes do.
    http.answer("/anim.png", A { "HTTP/1.1 200 OK\r\nContent-Type: image/png", kGif });
    http.answer("/page.png", A { "HTTP/1.1 200 OK\r\nContent-Type: text/html", "<html><body>camera</body></html>" });
    http.answer("/gone.png", A { "HTTP/1.1 500 Internal Server Error", Encoded(Filled(Qt::red, 8, 6), "PNG") });
    // A few kilobytes that would unpack to 70 MB.
    QImage huge(4200, 4200, QImage::Format_Grayscale8);
    huge.fill(0);
    const QByteArray hugePng = Encoded(huge, "PNG");
    ASSERT_LT(hugePng.size(), 64 * 1024);
    http.answer("/huge.png", A { "HTTP/1.1 200 OK", hugePng });
    const struct
    {
        const char* path;
        bool decoded;
        const char* logged; // in a log line when not decoded
    } cases[] = {
        { "/lamp.png", true, nullptr },
        { "/cam.jpg", true, nullptr },
        { "/anim.png", false, "failed to load: " },
        { "/page.png", false, "failed to load: " },
        { "/huge.png", false, "failed to load: " },
        { "/gone.png", false, "(500 - Internal Server Error): " },
        { "/nothing.png", false, "(404 - Not Found): " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string address = http.url(c.path);
        ASSERT_TRUE(Fetch(address));
        const QImage* image = images.image(CCString(address.c_str()));
        EXPECT_EQ(image != nullptr, c.decoded);
        EXPECT_EQ(images.hasFailed(CCString(address.c_str())), !c.decoded);
        if (c.logged) {
            EXPECT_TRUE(log.contains(std::string(c.logged) + address));
        }
    }
    const QImage* lamp = images.image(CCString(http.url("/lamp.png").c_str()));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->size(), QSize(8, 6));
    EXPECT_EQ(lamp->pixelColor(3, 3), QColor(Qt::red));
    // Decoded once: asking again sends nothing.
    const int sent = images.requestCount();
    images.request(CCString(http.url("/lamp.png").c_str()), true);
    EXPECT_EQ(images.requestCount(), sent);
}

TEST_F(PageWebImagesTest, LargeAndSlowAnswersAreCutOff)
{
    using A = CLocalHttpResponder::SAnswer;
    QByteArray big = Encoded(Filled(Qt::red, 8, 8), "PNG");
    big += QByteArray(100 * 1024, 'x');
    http.answer("/declared.png", A { "HTTP/1.1 200 OK", big, true, 0 });
    http.answer("/streamed.png", A { "HTTP/1.1 200 OK", big, false, 0 });
    http.answer("/slow.png", A { "HTTP/1.1 200 OK", Encoded(Filled(Qt::red, 8, 8), "PNG"), true, 50 });
    for (const char* path : { "/declared.png", "/streamed.png" }) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(Fetch(http.url(path)));
        EXPECT_TRUE(images.hasFailed(CCString(http.url(path).c_str())));
    }
    EXPECT_TRUE(log.contains("larger than 65536 bytes"));

    // A byte every 50 ms never falls silent, yet the whole answer has 400 ms.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Fetch(http.url("/slow.png")));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(images.hasFailed(CCString(http.url("/slow.png").c_str())));
}

TEST_F(PageWebImagesTest, OtherSchemesAreRefusedWithoutARequest)
{
    using A = CLocalHttpResponder::SAnswer;
    const std::string port = std::to_string(http.port());
    http.answer("/lamp.png", A { "HTTP/1.1 200 OK", Encoded(Filled(Qt::red, 8, 6), "PNG") });
    http.answer("/elsewhere.png", A { "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname", QByteArray() });
    const std::string refused[] = {
        "file:///etc/hostname",
        "ftp://127.0.0.1:" + port + "/lamp.png",
        "gopher://127.0.0.1:" + port + "/lamp.png",
        "data:image/png;base64,iVBORw0KGgo=",
        "javascript:alert(1)",
        "http:///lamp.png",
        "127.0.0.1:" + port + "/lamp.png",
    };
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        images.request(CCString(address.c_str()), true);
        EXPECT_FALSE(images.isPending(CCString(address.c_str())));
        EXPECT_TRUE(images.hasFailed(CCString(address.c_str())));
    }
    EXPECT_EQ(images.requestCount(), 0);
    EXPECT_TRUE(log.contains("control page image URL invalid: file:///etc/hostname"));

    // Nor may a web answer send the fetch elsewhere.
    ASSERT_TRUE(Fetch(http.url("/elsewhere.png")));
    EXPECT_TRUE(images.hasFailed(CCString(http.url("/elsewhere.png").c_str())));
    QTest::qWait(50);
    EXPECT_EQ(http.connections(), 1);
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST_F(PageWebImagesTest, CredentialsAreUsedButNeverLogged)
{
    using A = CLocalHttpResponder::SAnswer;
    const std::string port = std::to_string(http.port());
    http.answer("/cam.png", A { "HTTP/1.1 200 OK", Encoded(Filled(Qt::green, 4, 4), "PNG") });
    http.guard("/cam.png", "Authorization: Basic " + QByteArray("viewer:hunter2").toBase64());
    const std::string camera = "http://viewer:hunter2@127.0.0.1:" + port + "/cam.png";
    ASSERT_TRUE(Fetch(camera));
    EXPECT_NE(images.image(CCString(camera.c_str())), nullptr);

    ASSERT_TRUE(Fetch("http://viewer:hunter2@127.0.0.1:" + port + "/absent.png"));
    ASSERT_TRUE(Fetch("http://viewer:hunter2@127.0.0.1:1/unreachable.png"));
    images.request(CCString("ftp://viewer:hunter2@127.0.0.1/cam.png"), true);
    const std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find("viewer"), std::string::npos) << line;
    }
    EXPECT_TRUE(log.contains("(404 - Not Found): http://127.0.0.1:" + port + "/absent.png"));
    EXPECT_TRUE(log.contains("invalid: ftp://127.0.0.1/cam.png"));
}

TEST(PageImageAddresses, CredentialsAndForceBasicAreTakenOut)
{
    const struct
    {
        const char* address;
        const char* withoutCredentials;
    } cases[] = {
        { "http://u:p@cam.local/snap.jpg", "http://cam.local/snap.jpg" },
        { "forcebasic:https://u:p@cam.local:8080/a?at=b@c", "forcebasic:https://cam.local:8080/a?at=b@c" },
        { "http://user@cam.local", "http://cam.local" },
        { "http://cam.local/x@y", "http://cam.local/x@y" },
        { "Error transferring http://u:p@h/x - server replied: Not Found",
            "Error transferring http://h/x - server replied: Not Found" },
        { "ftp://a:b@h/ and https://c:d@k/", "ftp://h/ and https://k/" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(PageImageAddressWithoutCredentials(CCString(c.address)).GetCString()),
            c.withoutCredentials)
            << c.address;
    EXPECT_EQ(std::string(PageImageFetchAddress(CCString("forcebasic:http://u:p@h/x")).GetCString()), "http://u:p@h/x");
}

} // namespace
