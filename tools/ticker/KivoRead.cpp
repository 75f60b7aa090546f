// kivo-read: prints ticker records as text or XML, from a dump file or a live source.
//   kivo-read [--xml] [--count N] [--trace] --dump FILE
//   kivo-read [--xml] [--count N] [--trace] --feed | --rpc
//   kivo-read [--xml] [--count N] [--trace] --quote USER@HOST[,HOST...]:PORT
// The quote server's password is taken from WYV_KIVO_PASSWORD, never from the command line.

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ticker/Kivoapi.h"

namespace {

int tracePrintf(char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(stderr, format, args);
    va_end(args);
    return n;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: kivo-read [--xml] [--count N] [--trace] (--dump FILE | --feed | --rpc |"
                 " --quote USER@HOSTS:PORT)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool xml = false, trace = false;
    long count = -1;
    std::string source, argument;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--xml")
            xml = true;
        else if (a == "--trace")
            trace = true;
        else if (a == "--count" && i + 1 < argc)
            count = std::atol(argv[++i]);
        else if ((a == "--dump" || a == "--quote") && i + 1 < argc)
            source = a, argument = argv[++i];
        else if (a == "--feed" || a == "--rpc")
            source = a;
        else
            return usage();
    }
    if (source.empty())
        return usage();
    if (trace)
        KApiSetPrintf(tracePrintf);

    const int size = 8192;
    int started = 0;
    if (source == "--dump") {
        started = KApiEmulateFeedServer(argument.c_str()) && KApiInitialize(size);
    } else if (source == "--feed") {
        started = KApiInitialize(size);
    } else if (source == "--rpc") {
        started = CApiInitialize(size);
    } else {
        auto at = argument.find('@');
        auto colon = argument.rfind(':');
        if (at == std::string::npos || colon == std::string::npos || colon < at)
            return usage();
        std::string user = argument.substr(0, at), hosts = argument.substr(at + 1, colon - at - 1);
        const char* password = std::getenv("WYV_KIVO_PASSWORD");
        started = SApiInitialize(user.c_str(), password ? password : "", hosts.c_str(),
                                 std::atoi(argument.c_str() + colon + 1), size);
        if (!started)
            std::fprintf(stderr, "kivo-read: %s\n", SApiGetLastError());
    }
    if (!started) {
        std::fprintf(stderr, "kivo-read: the source did not open\n");
        return 1;
    }

    std::vector<unsigned char> record(size);
    std::vector<char> text(64 * 1024);
    int idle = 0;
    for (long n = 0; count < 0 || n < count;) {
        int got = KApiReadRecord(record.data());
        if (got == 0) {
            if (source == "--dump" && ++idle > 1)
                break; // the end of the file
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        idle = 0;
        char* r = reinterpret_cast<char*>(record.data());
        int len =
            xml ? KApiDataToXml(r, text.data(), int(text.size())) : KApiDataToString(r, text.data(), int(text.size()));
        std::printf("%s\n", len > 0 ? text.data() : "(record too large to print)");
        ++n;
    }
    KApiShutDown();
    return 0;
}
