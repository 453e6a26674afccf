#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: orvane [--version] [--help]\n");
            return 0;
        }
    }
    std::printf("Orvane %s\n", ORVANE_VERSION);
    return 0;
}
