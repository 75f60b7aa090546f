// kivo-dumpgen: writes a dump file of sample traffic.
//   kivo-dumpgen FILE [COUNT] [--loop] [--bare] [--seed N]

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text/ErrnoText.h"
#include "tools/common/CommandLine.h"
#include "tools/ticker/FeedMessages.h"

using namespace wyv::tools::ticker;

int main(int argc, char** argv)
{
    std::string file;
    size_t count = 1000;
    uint32_t flags = 1, seed = 1;
    bool header = true, counted = false;
    wyv::tools::CCommandLine line("kivo-dumpgen", "kivo-dumpgen FILE [COUNT] [--loop] [--bare] [--seed N]",
                                  "Writes FILE, a dump file of COUNT (default 1000) sample feed messages.",
                                  "exit status: 0 written, 1 FILE could not be written, 2 usage");
    line.flag("--loop", "mark the dump to be played in an endless loop", [&] { flags |= 0x40; })
        .flag("--bare", "write the messages without the dump header", [&] { header = false; })
        .option("--seed", "N", "the seed of the sample traffic (default 1)",
                [&](const std::string& v) { seed = uint32_t(wyv::tools::parseInteger(v, 0, UINT32_MAX)); })
        .operands([&](const std::string& word) {
            if (file.empty()) {
                file = word;
                return true;
            }
            if (counted)
                return false;
            count = size_t(wyv::tools::parseInteger(word, 0, 100000000));
            counted = true;
            return true;
        });
    if (const int status = line.parse(argc, argv); status >= 0)
        return status;
    if (file.empty())
        return line.usageError("no FILE given");
    errno = 0;
    if (!writeFile(file, dumpFile(sampleTraffic(count, seed), flags, header))) {
        std::fprintf(stderr, "kivo-dumpgen: cannot write %s: %s\n", file.c_str(),
                     errno ? wyv::errnoText(errno).c_str() : "the write failed");
        return 1;
    }
    return 0;
}
