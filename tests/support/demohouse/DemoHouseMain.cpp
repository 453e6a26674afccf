// orvane-demohouse FILE: writes the demo house, as of now, as a database file
// the test server loads (orvane-testserver --database FILE).

#include "tests/support/demohouse/DemoHouse.h"

#include "foundation/CCError.h"
#include "tests/fakeserver/FakeSimulation.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: orvane-demohouse FILE\n", stderr);
        return 2;
    }
    try {
        demohouse::WriteDemoHouse(argv[1], fakeserver::CFakeSimulation::Now());
    } catch (const CCError& error) {
        std::fprintf(stderr, "orvane-demohouse: %s\n", error.GetDescription().GetCString());
        return 1;
    }
    return 0;
}
