// The keyring's and the speech engine's libraries, with the many they bring,
// are loaded at their first use, not with the program: loaded at its start
// they hold up the first window.

#include "client/Keychain.h"
#include "client/Speech.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool IsMapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

// In a child process, so that no earlier use in this one counts: 0 when the
// library was not mapped before the use and was after it.
int MappedOnlyAfter(const char* library, const std::function<void()>& use)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int status = IsMapped(library) ? 1 : 0;
        use();
        if (status == 0 && !IsMapped(library))
            status = 2;
        ::_exit(status);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DeferredLibrariesTest, EachIsMappedOnlyAtItsFirstUse)
{
    // Never a real keyring: the session bus points nowhere.
    const std::string home = std::getenv("HOME");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-such-bus").c_str(), 1);

    struct SCase
    {
        const char* library;
        std::function<void()> use;
    };
    const std::vector<SCase> cases = {
        { "libsecret-1.so",
            [] {
                SServerPasswordKey key;
                key.server = "OrvaneServer";
                key.account = "alice";
                CCString password;
                KeyringLookup(key, EKeyringInteraction::kNone, password);
            } },
        { "libespeak-ng.so",
            [] {
                std::vector<int16_t> samples;
                int rate = 0;
                EspeakSynthesizeToMemory("Ready.", samples, rate);
            } },
    };
    for (const SCase& each : cases)
        EXPECT_EQ(MappedOnlyAfter(each.library, each.use), 0)
            << each.library << ": 1 mapped at start, 2 not mapped after its use";
}

} // namespace
