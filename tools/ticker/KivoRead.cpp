// kivo-read: prints ticker records as text or XML, from a dump file or a live source.
//   kivo-read [--xml] [--count N] [--trace] --dump FILE
//   kivo-read [--xml] [--count N] [--trace] --feed | --rpc
//   kivo-read [--xml] [--count N] [--trace] --quote USER@HOST[,HOST...]:PORT
// The quote server's password is taken from WYV_KIVO_PASSWORD, never from the command line.
// A dump that does not open, or holds no record, ends with the path and why.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/ErrnoText.h"
#include "ticker/Kivoapi.h"
#include "tools/common/CommandLine.h"

namespace {

std::atomic<bool> g_trace{false};
std::atomic<bool> g_networkSaid{false};
std::atomic<bool> g_connecting{false};
// The feed server's link tries again until its 10 s are up; the quote
// servers' login gives up at once.
std::atomic<bool> g_retries{false};

// The library's trace lines on standard error with --trace. Without it, the
// first network error while the source is opened is said at once, with its
// reason: the library keeps trying for up to 10 s before it gives up.
int tracePrintf(char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (g_trace.load()) {
        std::fputs(line, stderr);
    } else if (g_connecting.load() && std::strncmp(line, "Network error ", 14) == 0 && !g_networkSaid.exchange(true)) {
        std::string text = line;
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::fprintf(stderr, "kivo-read: %s%s\n", text.c_str(),
                     g_retries.load() ? "; trying again for up to 10 s" : "");
    }
    return n;
}

const char SYNOPSIS[] =
    "kivo-read [--xml] [--count N] [--trace] (--dump FILE | --feed | --rpc | --quote USER@HOSTS:PORT)";
const char DESCRIPTION[] = "Prints ticker records as text or XML, one a line, from a dump file or a live source.";
const char EPILOGUE[] =
    "A record prints as <MM.SS.EEE.CCC.N>{0.11}SYMBOL{ID.TYPE}VALUE{ID.TYPE}VALUE...: message type,\n"
    "security type, exchange id, market centre and the field count + 1, the symbol (field 0, type 11),\n"
    "then each field's id, value type and value. Value types: 1 character, 2 unsigned byte, 3 signed\n"
    "16-bit, 4 unsigned 16-bit, 5 and 7 signed 32-bit, 6 and 8 unsigned 32-bit, 9 float, 10 double,\n"
    "11 text, 12 fraction-coded price, 13 binary block, 14 32-bit value without a text form.\n"
    "The quote server's password comes from WYV_KIVO_PASSWORD, as kivo-sim quote takes it (required\n"
    "with --quote; there is no built-in one), never the command line; the feed server is at\n"
    "WYV_KIVO_FEED_HOST:WYV_KIVO_FEED_PORT (default port 1347), its RPC endpoint at WYV_KIVO_RPC_PATH.\n"
    "exit status: 0 done, 1 the source did not open or held no record, 2 usage";

// Why the dump file cannot be played, before the library tries: "" when it can.
std::string dumpProblem(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return "cannot read " + path + ": " + wyv::errnoText(errno);
    unsigned char header[4] = {};
    const size_t n = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    if (n == 0)
        return path + " is empty";
    // A file with the dump magic (FE FD) must be of version 1; others are read as bare messages.
    if (n == 4 && header[0] == 0xFE && header[1] == 0xFD && (header[2] | header[3] << 8) != 1)
        return path + " is a dump file of version " + std::to_string(header[2] | header[3] << 8) +
               "; this reader reads version 1";
    return "";
}

// The library's reason for a quote-server start that failed; a refusal
// that came with its result code alone ("Login Error: 20") says what it is.
std::string quoteServerError(const std::string& error)
{
    const std::string prefix = "Login Error: ";
    if (error.rfind(prefix, 0) != 0 || error.size() == prefix.size() ||
        error.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
        return error;
    return error + ": the quote server refused the login (result " + error.substr(prefix.size()) +
           "): check the user name and the password in WYV_KIVO_PASSWORD";
}

} // namespace

int main(int argc, char** argv) // NOLINT(bugprone-exception-escape): CCommandLine::parse catches CBadValue
{
    bool xml = false, trace = false;
    long count = -1;
    std::string source, argument;
    const auto choose = [&](const std::string& which, const std::string& value) {
        if (!source.empty())
            throw wyv::tools::CBadValue("one source only: " + source + " and " + which);
        source = which;
        argument = value;
    };
    wyv::tools::CCommandLine line("kivo-read", SYNOPSIS, DESCRIPTION, EPILOGUE);
    line.flag("--xml", "print each record as XML instead of text", [&] { xml = true; })
        .option("--count", "N", "stop after N records",
                [&](const std::string& v) { count = long(wyv::tools::parseInteger(v, 0, INT32_MAX)); })
        .flag("--trace", "write the library's trace lines to standard error", [&] { trace = true; })
        .option("--dump", "FILE", "play a dump file (as kivo-dumpgen writes them) once",
                [&](const std::string& v) { choose("--dump", v); })
        .flag("--feed", "read the live feed server", [&] { choose("--feed", ""); })
        .flag("--rpc", "read the feed server through its RPC endpoint", [&] { choose("--rpc", ""); })
        .option("--quote", "USER@HOSTS:PORT", "log in to the quote servers HOSTS (comma-separated) as USER",
                [&](const std::string& v) {
                    const auto at = v.find('@'), colon = v.rfind(':');
                    if (at == std::string::npos || colon == std::string::npos || colon < at)
                        throw wyv::tools::CBadValue("not USER@HOST[,HOST...]:PORT: " + v);
                    wyv::tools::parseInteger(v.substr(colon + 1), 1, 65535);
                    choose("--quote", v);
                });
    if (const int status = line.parse(argc, argv); status >= 0)
        return status;
    if (source.empty())
        return line.usageError("no source: give --dump FILE, --feed, --rpc or --quote");
    const char* password = std::getenv("WYV_KIVO_PASSWORD");
    if (source == "--quote" && (!password || !*password))
        return line.usageError(
            "--quote: set the quote server's password in WYV_KIVO_PASSWORD (as kivo-sim quote "
            "takes it)");
    g_trace.store(trace);
    g_retries.store(source == "--feed");
    KApiSetPrintf(tracePrintf);
    g_connecting.store(true);

    const int size = 8192;
    int started = 0;
    if (source == "--dump") {
        if (const std::string problem = dumpProblem(argument); !problem.empty()) {
            std::fprintf(stderr, "kivo-read: %s\n", problem.c_str());
            return 1;
        }
        started = KApiEmulateFeedServer(argument.c_str()) && KApiInitialize(size);
    } else if (source == "--feed") {
        started = KApiInitialize(size);
    } else if (source == "--rpc") {
        started = CApiInitialize(size);
    } else {
        auto at = argument.find('@');
        auto colon = argument.rfind(':');
        std::string user = argument.substr(0, at), hosts = argument.substr(at + 1, colon - at - 1);
        started = SApiInitialize(user.c_str(), password, hosts.c_str(), std::atoi(argument.c_str() + colon + 1), size);
        if (!started)
            std::fprintf(stderr, "kivo-read: %s\n", quoteServerError(SApiGetLastError()).c_str());
    }
    g_connecting.store(false);
    if (!trace)
        KApiSetPrintf(nullptr); // the records' own trace lines cost a format each
    if (!started) {
        // What did not open, and where.
        const std::string what = source == "--dump"   ? "the dump file " + argument + " did not open"
                                 : source == "--feed" ? std::string("the feed server did not answer")
                                 : source == "--rpc"  ? std::string("the feed server's RPC endpoint did not answer")
                                                      : "the quote servers of " + argument + " did not log in";
        std::fprintf(stderr, "kivo-read: %s; --trace shows why\n", what.c_str());
        return 1;
    }

    std::vector<unsigned char> record(size);
    std::vector<char> text(size_t{64} * 1024);
    int idle = 0;
    long n = 0;
    for (; count < 0 || n < count;) {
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
    if (source == "--dump" && n == 0 && count != 0) {
        std::fprintf(stderr,
                     "kivo-read: %s holds no record: it is not a dump file of feed messages (--trace shows what "
                     "was skipped)\n",
                     argument.c_str());
        return 1;
    }
    return 0;
}
