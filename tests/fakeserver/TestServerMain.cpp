// orvane-testserver: the test server as a program, for trying the client by
// hand. Listens on 127.0.0.1 until interrupted.

#include "tests/fakeserver/FakeServer.h"
#include "tests/fakeserver/FakeSimulation.h"

#include "foundation/CCError.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

// Goes to stdout when asked for with --help and to stderr after a bad command line.
void PrintUsage(std::FILE* out)
{
    std::fputs("usage: orvane-testserver [options]\n"
               "  --port N             port on 127.0.0.1 (default 0: any free port, printed)\n"
               "  --password TEXT      ask for this password at login\n"
               "  --user NAME          accept only this user name with the password\n"
               "  --protocol-count N   protocol count reported at login (default 40)\n"
               "  --heartbeat SECONDS  heartbeat interval (default 5, 0 for none)\n"
               "  --database FILE      typed-XML database to serve\n"
               "  --refuse-login NAME  answer every login with NAME (IPFailed, ClientsMaxed, ...)\n"
               "  --no-user-check      accept any process user digest\n"
               "  --simulate           every few seconds change a device and a variable and\n"
               "                       write a log line, as a house in use does\n"
               "  --help               this text\n"
               "SIGUSR1 broadcasts \"SwitchedDatabase\", as a server that switched its database does.\n",
        out);
}

// The whole text must be a number: "80x" stops strtod at the x and is refused, and an empty text
// leaves end at its start. value is written even when the result is false.
bool ParseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

} // namespace

// Exits with 0 after --help or an ending signal, 2 for a bad command line, and 1 when building,
// starting or running the server throws.
int main(int argc, char** argv)
{
    fakeserver::CFakeServerConfig config;
    bool simulate = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (option == "--no-user-check") {
            config.checkProcessUser = false;
            continue;
        }
        if (option == "--simulate") {
            simulate = true;
            continue;
        }
        // The options without a value have been dealt with, so what remains takes the next
        // argument.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "orvane-testserver: %s needs a value\n", option.c_str());
            PrintUsage(stderr);
            return 2;
        }
        const char* value = argv[++i];
        double number = 0;
        // Tried for every option that takes a value, since a failed range or number test falls
        // through to the final else: --port 70000 ends as a bad value with exit code 2.
        const bool numeric = ParseNumber(value, number);
        if (option == "--port" && numeric && number >= 0 && number <= 65535) {
            config.port = static_cast<std::uint16_t>(number);
        } else if (option == "--password") {
            config.password = value;
        } else if (option == "--user") {
            config.userName = value;
        } else if (option == "--protocol-count" && numeric) {
            config.protocolCount = static_cast<int>(number);
        } else if (option == "--heartbeat" && numeric && number >= 0) {
            // Fractions of a second work: 0.5 becomes 500 ms.
            config.heartbeatInterval = std::chrono::milliseconds(static_cast<long long>(number * 1000));
        } else if (option == "--database") {
            config.databaseFile = value;
        } else if (option == "--refuse-login") {
            config.refuseLogin = value;
        } else {
            std::fprintf(stderr, "orvane-testserver: bad option or value: %s %s\n", option.c_str(), value);
            PrintUsage(stderr);
            return 2;
        }
    }

    // Wait for the end signals synchronously; block them before any thread
    // starts so none of the server's threads takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    // New threads inherit the mask of the thread that creates them, so this must stay ahead of
    // server.Start(). Blocked signals stay pending until sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        fakeserver::CFakeServer server(config);
        const std::uint16_t port = server.Start();
        std::printf("orvane-testserver listening on 127.0.0.1 port %u\n", static_cast<unsigned>(port));
        // Output to a pipe is buffered; without the flush a script reading the port would wait for
        // it.
        std::fflush(stdout);
        // Declared after the server, so it is also destroyed first when an exception unwinds the
        // block.
        std::optional<fakeserver::CFakeSimulation> simulation;
        if (simulate)
            simulation.emplace(server, std::chrono::seconds(3));
        int received = 0;
        // SIGUSR1 broadcasts and waits again; SIGINT, SIGTERM or a failed sigwait ends the loop.
        while (sigwait(&signals, &received) == 0 && received == SIGUSR1)
            server.SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        // The simulation works on the server, so it goes before the server stops.
        simulation.reset();
        server.Stop();
    } catch (const CCError& error) {
        std::fprintf(stderr, "orvane-testserver: %s\n", error.GetDescription().GetCString());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvane-testserver: %s\n", error.what());
        return 1;
    }
    return 0;
}
