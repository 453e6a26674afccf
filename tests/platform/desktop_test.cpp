/*
 * Checks which texts OpenURL passes on to the desktop launcher, using a launcher that records them
 * instead of opening anything. Every table entry also goes through IsOpenableWebURL, whose verdict
 * must match what the launcher received. The launcher in use is shared by the whole process, so
 * each test keeps the one SetDesktopLauncher returns and sets it again at the end.
 */
#include "foundation/FileChooser.h"
#include "platform/Desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingLauncher : public IDesktopLauncher
{
public:
    bool OpenFile(const CCString& path) override { return true; }
    bool OpenURL(const CCString& url) override
    {
        urls.push_back(url.GetStdString());
        return true;
    }
    std::vector<std::string> urls;
};

TEST(Desktop, OnlyWebURLsWithAHostAreOpened)
{
    struct Case
    {
        // A std::string with a given length can carry a NUL byte: 18 characters of address, the
        // NUL and 5 more make the 24 used below.
        std::string text;
        const char* opened; // null: refused
    };
    const Case cases[] = {
        { "http://127.0.0.1:8080/index.html", "http://127.0.0.1:8080/index.html" },
        { "https://example.com/a%20b?x=1#top", "https://example.com/a%20b?x=1#top" },
        { "HTTP://Example.COM/", "http://example.com/" },
        { "  https://example.com  ", "https://example.com" },
        { "file:///etc/passwd", nullptr },
        { "javascript:alert(1)", nullptr },
        { "ftp://example.com/file", nullptr },
        { "mailto:someone@example.com", nullptr },
        { "smb://server/share", nullptr },
        { "/usr/bin/xterm", nullptr },
        { "http://", nullptr },
        { "http:///path", nullptr },
        { "", nullptr },
        { "not a url", nullptr },
        { std::string("http://example.com\0.evil", 24), nullptr },
        { "http://example.com/\xff\xfe", nullptr },
    };
    RecordingLauncher launcher;
    IDesktopLauncher* previous = SetDesktopLauncher(&launcher);
    for (const Case& c : cases) {
        launcher.urls.clear();
        const CCString text(c.text);
        OpenURL(text);
        CCString normalised;
        EXPECT_EQ(IsOpenableWebURL(text, &normalised), c.opened != nullptr) << c.text;
        if (c.opened) {
            EXPECT_EQ(launcher.urls, std::vector<std::string> { c.opened }) << c.text;
            EXPECT_EQ(normalised, c.opened);
        } else {
            EXPECT_TRUE(launcher.urls.empty()) << c.text;
        }
    }
    // The recorder is a local object, so it must be unregistered before the test returns.
    SetDesktopLauncher(previous);
}

TEST(Desktop, WithoutALauncherNothingHappens)
{
    IDesktopLauncher* previous = SetDesktopLauncher(nullptr);
    OpenURL("https://example.com/");
    SetDesktopLauncher(previous);
}

TEST(Desktop, InstallRegistersTheQtLauncher)
{
    // Starting from null shows that the install call itself registered a launcher.
    IDesktopLauncher* previous = SetDesktopLauncher(nullptr);
    InstallDesktopServices();
    EXPECT_NE(GetDesktopLauncher(), nullptr);
    SetDesktopLauncher(previous);
}

} // namespace
