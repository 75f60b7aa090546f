// kivo-dumpgen: writes a dump file of sample traffic.
//   kivo-dumpgen FILE [COUNT] [--loop] [--bare] [--seed N]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/ticker/FeedMessages.h"

using namespace wyv::tools::ticker;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kivo-dumpgen FILE [COUNT] [--loop] [--bare] [--seed N]\n");
        return 2;
    }
    size_t count = 1000;
    uint32_t flags = 1, seed = 1;
    bool header = true;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--loop")
            flags |= 0x40;
        else if (a == "--bare")
            header = false;
        else if (a == "--seed" && i + 1 < argc)
            seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else
            count = std::strtoul(a.c_str(), nullptr, 10);
    }
    if (!writeFile(argv[1], dumpFile(sampleTraffic(count, seed), flags, header))) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
