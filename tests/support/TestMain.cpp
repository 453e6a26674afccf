/*
 * Gives the test run a private home: it makes a temporary folder and points the home, XDG and
 * Orvane variables into it before GoogleTest starts. A global object holds the path and deletes
 * the folder at exit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

// Removes the private home when the process ends normally.
struct TempHome
{
    std::filesystem::path path;
    ~TempHome()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

TempHome gTempHome;

void PointHomeAtTemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters, so it needs a writable buffer.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    // Set once the folder exists; while the path is empty, the destructor deletes nothing.
    gTempHome.path = pattern;
    const std::filesystem::path home = gTempHome.path;
    const struct
    {
        const char* name;
        std::filesystem::path value;
    } vars[] = {
        { "HOME", home },
        { "XDG_CONFIG_HOME", home / ".config" },
        { "XDG_DATA_HOME", home / ".local/share" },
        { "XDG_CACHE_HOME", home / ".cache" },
        { "XDG_STATE_HOME", home / ".local/state" },
        { "ORVANE_SYSTEM_ROOT", home / "system" },
        { "ORVANE_BUNDLE_ROOT", home / "bundle" },
    };
    for (const auto& v : vars) {
        std::filesystem::create_directories(v.value);
        ::setenv(v.name, v.value.c_str(), 1);
    }
    // No user service manager: server starts never reach the real one.
    ::setenv("ORVANE_SYSTEMCTL", (home / "no-systemctl").c_str(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    // Comes first, so the tests already find the variables set.
    PointHomeAtTemporaryFolder();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
