// wyvcomhost [--vtable] [--apartment-thread] [--password-file FILE] [SCRIPT]
// Joins a single-threaded apartment (on a thread of its own with
// --apartment-thread), creates "WyvComApi.WyvCom" by ProgID, advises its
// events and runs the command script (a file, or standard input); see
// HostScript.h. The password for "login" comes from
// --password-file, else from WYVCOM_PASSWORD, else from a prompt on the
// terminal; never from the command line or the script.
#include "tools/wyvcomhost/HostScript.h"
#include "tools/wyvcomhost/HostSinks.h"

#include "platform/com/Apartment.h"
#include "platform/com/Servers.h"
#include "tools/common/CodeTexts.h"
#include "tools/common/CommandLine.h"
#include "tools/common/Credentials.h"
#include "tools/common/StopSignals.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

namespace {

const char DESCRIPTION[] =
    "Creates WyvComApi.WyvCom by ProgID in a single-threaded apartment, advises its events and runs\n"
    "the command script SCRIPT (else standard input), printing every event by name, one a line.\n"
    "The password for \"login\" comes from --password-file, else WYVCOM_PASSWORD, else a prompt on\n"
    "the terminal; never from the command line or the script.";
const char EPILOGUE[] =
    "commands: init [IPLIST] | login USER [APP [VER]] | wait STATUS [MS] | wait-event PREFIX [MS] |\n"
    "  pump MS | props | raw HEX | replace HEX | order | online | view ACCOUNT | authorise |\n"
    "  holdings ACCOUNT | brokerage | disconnect | pause MS | exit [STATUS] |\n"
    "  order new|set NAME VALUE|send METHOD|wait STATUS|props\n"
    "SIGINT, SIGTERM or SIGQUIT (Ctrl-C, Ctrl-\\) ends the script at once.\n"
    "exit status: 0 every command ran, 1 a command failed or timed out (a gateway that reached\n"
    "             no server among them), 2 usage (no password for a login among them),\n"
    "             3 login refused (user name, password or rights), 130, 143 or 131 stopped\n"
    "             by SIGINT, SIGTERM or SIGQUIT";

// The whole host: its apartment, the session and the script; the exit status.
int runHost(const wyvhost::CHostOptions& options, const std::string& scriptFile)
{
    com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
    int code = 1;
    {
        com::CLSID clsid{};
        wyvcom::IWyvCom* session = nullptr;
        com::HRESULT hr = com::CLSIDFromProgID(u"WyvComApi.WyvCom", &clsid);
        if (com::SUCCEEDED(hr))
            hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, wyvcom::IID_IWyvCom,
                                       reinterpret_cast<void**>(&session));
        if (com::FAILED(hr)) {
            std::fprintf(
                stderr, "wyvcomhost: %s\n",
                wyv::tools::creationFailure("WyvComApi.WyvCom", static_cast<uint32_t>(hr), "libWyvComApi.so").c_str());
            com::CoUninitialize();
            return 1;
        }
        wyvhost::CEventLog log;
        com::IUnknown* sink = wyvhost::adviseNewSink<wyvhost::CSessionSink>(session, log);
        {
            wyvhost::CHostScript script(session, log, options);
            if (scriptFile.empty()) {
                code = script.run(std::cin);
            } else {
                std::ifstream in(scriptFile);
                if (!in) {
                    std::fprintf(stderr, "wyvcomhost: cannot read %s\n", scriptFile.c_str());
                } else {
                    code = script.run(in);
                }
            }
        }
        session->Release();
        sink->Release();
        // A library thread may still hold the last objects for a moment (an
        // answer being handed over); the process ends once the library has
        // let them go, or after 5 s.
        com::CoFreeUnusedLibraries();
        for (int i = 0; i < 500 && com::CoLoadedServerCount() > 0; ++i) {
            ::usleep(10000);
            com::CoFreeUnusedLibraries();
        }
    }
    com::CoUninitialize();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    wyvhost::CHostOptions options;
    std::string passwordFile;
    std::string scriptFile;
    wyv::tools::CCommandLine line("wyvcomhost",
                                  "wyvcomhost [--vtable] [--apartment-thread] [--password-file FILE] [SCRIPT]",
                                  DESCRIPTION, EPILOGUE);
    bool apartmentThread = false;
    line.flag("--vtable", "call the members through the interface (early binding), not Invoke by name",
              [&] { options.vtable = true; })
        .flag("--apartment-thread",
              "run the apartment and the script on a thread of their own; the main thread ends the\n"
              "process (\"exit\" hands it the status and the script goes on)",
              [&] { apartmentThread = true; })
        .option("--password-file", "FILE",
                "the password: a password=TEXT line (user=/username= lines are taken too),\n"
                "or the first line; the file must be readable by you alone (chmod 600)",
                [&](const std::string& v) { passwordFile = v; })
        .operands([&](const std::string& v) {
            if (!scriptFile.empty())
                return false;
            scriptFile = v;
            return true;
        });
    if (const int status = line.parse(argc, argv); status >= 0)
        return status;
    // A file or the variable is read now, so that a bad file stops the run before anything starts.
    wyv::tools::CCredentials given;
    std::string error;
    if (!passwordFile.empty() || std::getenv("WYVCOM_PASSWORD")) {
        if (!wyv::tools::readCredentials({passwordFile, nullptr, "WYVCOM_PASSWORD", {}, false}, given, error)) {
            std::fprintf(stderr, "wyvcomhost: %s\n", error.c_str());
            return 2;
        }
    }
    options.password = [given]() mutable -> std::optional<std::string> {
        if (given.password.empty()) {
            std::string error;
            if (!wyv::tools::readCredentials({{}, nullptr, "WYVCOM_PASSWORD", {}, false}, given, error)) {
                std::fprintf(stderr, "wyvcomhost: %s\n", error.c_str());
                return std::nullopt;
            }
        }
        return given.password;
    };

    wyv::tools::catchStopSignals("wyvcomhost");
    if (!apartmentThread)
        return runHost(options, scriptFile);
    // The apartment on a thread of its own; this thread ends the process with
    // the first status handed over, by "exit" (after which the script goes
    // on: a pause keeps the apartment busy while the process ends) or at the
    // end of the script.
    std::mutex lock;
    std::condition_variable handedOver;
    std::optional<int> status;
    options.exit = [&](int code) {
        std::lock_guard<std::mutex> guard(lock);
        if (!status)
            status = code;
        handedOver.notify_one();
    };
    std::thread([&] { options.exit(runHost(options, scriptFile)); }).detach();
    std::unique_lock<std::mutex> guard(lock);
    handedOver.wait(guard, [&] { return status.has_value(); });
    const int code = *status;
    guard.unlock();
    std::exit(code); // NOLINT(concurrency-mt-unsafe): ends the process with the apartment still busy, on purpose
}
