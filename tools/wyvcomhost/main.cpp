// wyvcomhost [--vtable] [--password-file FILE] [SCRIPT]
// Joins a single-threaded apartment, creates "WyvComApi.WyvCom" by ProgID,
// advises its events and runs the command script (a file, or standard
// input); see HostScript.h. The password for "login" comes from
// WYVCOM_PASSWORD, else from --password-file, else from a prompt on the
// terminal; never from the command line or the script.
#include "tools/wyvcomhost/HostScript.h"
#include "tools/wyvcomhost/HostSinks.h"

#include "platform/com/Apartment.h"
#include "platform/com/Servers.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

std::string firstLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string promptPassword()
{
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        return std::string();
    std::fputs("Password: ", tty);
    std::fflush(tty);
    termios old{};
    const bool quiet = ::tcgetattr(fileno(tty), &old) == 0;
    if (quiet) {
        termios silent = old;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fileno(tty), TCSANOW, &silent);
    }
    char buffer[256] = {};
    const bool got = std::fgets(buffer, sizeof buffer, tty) != nullptr;
    if (quiet)
        ::tcsetattr(fileno(tty), TCSANOW, &old);
    std::fputs("\n", tty);
    std::fclose(tty);
    std::string password = got ? buffer : "";
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    return password;
}

int usage()
{
    std::fprintf(stderr, "usage: wyvcomhost [--vtable] [--password-file FILE] [SCRIPT]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    wyvhost::CHostOptions options;
    std::string passwordFile;
    std::string scriptFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--vtable") == 0)
            options.vtable = true;
        else if (std::strcmp(argv[i], "--password-file") == 0 && i + 1 < argc)
            passwordFile = argv[++i];
        else if (argv[i][0] == '-' || !scriptFile.empty())
            return usage();
        else
            scriptFile = argv[i];
    }
    options.password = [passwordFile] {
        if (const char* fromEnv = std::getenv("WYVCOM_PASSWORD"))
            return std::string(fromEnv);
        if (!passwordFile.empty()) {
            std::ifstream in(passwordFile);
            return firstLine(in);
        }
        return promptPassword();
    };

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
            std::fprintf(stderr, "wyvcomhost: cannot create WyvComApi.WyvCom: 0x%08X\n", static_cast<unsigned>(hr));
            com::CoUninitialize();
            return 1;
        }
        wyvhost::CEventLog log;
        com::CComObject<wyvhost::CSessionSink>* sink = nullptr;
        com::CComObject<wyvhost::CSessionSink>::CreateInstance(&sink);
        sink->log = &log;
        sink->AddRef();
        wyvhost::advise(session, wyvcom::DIID__IWyvComEvents, sink->GetUnknown());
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
