// Stand-in for the "alerter" program. It records how it was started in the
// file named by WYV_ALERTER_REPORT: its working directory, each argument and
// its standard input, one per line ("cwd=", "arg=", "stdin="). The report is
// written to a temporary name and renamed, so a reader never sees half of it,
// and is the user's alone: it holds the digest the gateway hands over.
//
// The gateway starts it as
//   alerter -s ADDRESS -md5 - -alert time=now svr=NAME svc=NAME loglevel=N text=TEXT
// (the digest on standard input); those are its options, and any other
// option is refused as any tool refuses it. Every other word is an operand,
// recorded as it is.
#include "tools/common/CommandLine.h"

#include "platform/replacefile/ReplaceFile.h"
#include "platform/text/ErrnoText.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

namespace {

const char SYNOPSIS[] = "alerter [-s ADDRESS] [-md5 -] [-alert] [NAME=VALUE]...";
const char DESCRIPTION[] =
    "Stands in for the program that reports a problem to the administration server: records its\n"
    "working folder, its arguments and its standard input in the file WYV_ALERTER_REPORT names.";
const char EPILOGUE[] =
    "operands: the alert's NAME=VALUE pairs (time=now, svr=, svc=, loglevel=, text=), recorded as given\n"
    "exit status: 0 recorded, 1 nothing recorded (no report file, or it could not be written), 2 usage";

bool recordRun(const char* report, int argc, char** argv, std::string& error)
{
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd)) {
        error = std::string("cannot read the working folder: ") + wyv::errnoText(errno);
        return false;
    }
    std::string text = "cwd=" + std::string(cwd) + "\n";
    for (int i = 1; i < argc; ++i)
        text += "arg=" + std::string(argv[i]) + "\n";
    text += "stdin=" + input + "\n";
    if (const wyv::platform::CReplaceResult written = wyv::platform::replaceFile(report, text, 0600); !written) {
        error = "cannot write " + std::string(report) + ": " + wyv::errnoText(written.error);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    wyv::tools::CCommandLine line("alerter", SYNOPSIS, DESCRIPTION, EPILOGUE);
    line.option("-s", "ADDRESS", "the administration server's address", [](const std::string&) {})
        .option("-md5", "-", "where the user's digest comes from: - for standard input",
                [](const std::string& v) {
                    if (v != "-")
                        throw wyv::tools::CBadValue("only - (standard input) is taken, not " + v);
                })
        .flag("-alert", "send an alert made of the NAME=VALUE operands", [] {})
        .operands([](const std::string&) { return true; });
    if (const int status = line.parse(argc, argv); status >= 0)
        return status;
    const char* report = std::getenv("WYV_ALERTER_REPORT");
    if (!report || !*report) {
        std::cerr << "alerter: WYV_ALERTER_REPORT names no report file: nothing recorded" << std::endl;
        return 1;
    }
    std::string error;
    if (!recordRun(report, argc, argv, error)) {
        std::cerr << "alerter: " << error << std::endl;
        return 1;
    }
    return 0;
}
