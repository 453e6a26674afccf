// Without a Secret Service (the session bus address points nowhere) the
// keychain stores nothing, and nothing lands in a file instead.

#include "client/Keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fixed answers, so the keys built from them are the same throughout the test.
class CSettings : public IKeychainSettings
{
public:
    CCString GetLastUserName() const override { return "alice"; }
    CCString GetRemoteServerAddress() const override { return "home.example.net"; }
    int32_t GetServerPort() const override { return 8176; }
};

// Counts what the password handler asks for. The dialog answers false, and the test expects no
// password to be sent.
class CHost : public IPasswordHost
{
public:
    void CloseSplash() override { ++splashCloses; }
    bool RunPasswordDialog(bool failed) override
    {
        dialogs.push_back(failed);
        return false;
    }
    void SendPassword(const CCString&, const CCString&) override { ++sent; }
    int splashCloses = 0;
    std::vector<bool> dialogs;
    int sent = 0;
};

// Lists directories too, so a new empty folder would also show. It compares paths, not contents;
// AnyFileHolds covers text added to an existing file.
std::set<std::string> FilesUnder(const fs::path& root)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files.insert(entry.path().string());
    return files;
}

bool AnyFileHolds(const fs::path& root, const std::string& text)
{
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Reads the whole file as raw bytes, so the search finds the text in binary files too,
        // though not in an encoded form.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos)
            return true;
    }
    return false;
}

TEST(KeychainFallbackTest, WithoutASecretServiceNothingIsStoredAnywhere)
{
    // HOME must be set and must exist, since it is walked below. The bus address has to be changed
    // before the first keychain call, because D-Bus clients find the session bus through it.
    const fs::path home = std::getenv("HOME");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-such-bus").string()).c_str(), 1);
    ::unsetenv("SECRET_BACKEND");
    const std::set<std::string> before = FilesUnder(home);

    const CSettings settings;
    SServerPasswordKey key = MakeServerPasswordKey(settings, "OrvaneServer");
    // With no service to reach, storing reports false and does not throw.
    EXPECT_FALSE(KeyringStore(key, "fallback-s3cret"));

    SetPendingLogin("alice", "fallback-s3cret");
    _StorePendingLogin(settings, "OrvaneServer");
    // The pending login is dropped even though it could not be stored.
    EXPECT_FALSE(HasPendingLogin());

    // Starts as true, so the check below proves that the lookup clears it.
    bool found = true;
    CHost host;
    EXPECT_TRUE(FindServerPassword(settings, "OrvaneServer", &found, &host).IsEmpty());
    EXPECT_FALSE(found);

    // The password request falls back to the dialog.
    _HandleNeedPassword(settings, "OrvaneServer", host);
    // One dialog, and its flag says that no earlier attempt failed.
    EXPECT_EQ(host.dialogs, std::vector<bool> { false });
    EXPECT_EQ(host.sent, 0);

    EXPECT_EQ(FilesUnder(home), before);
    EXPECT_FALSE(AnyFileHolds(home, "fallback-s3cret"));
}

} // namespace
