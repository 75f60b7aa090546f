// kolsim: the simulated dealer front end and notification server.
//   kolsim --ready-file PATH
// Listens on 127.0.0.1 (ephemeral ports) and writes "http=<port>" and
// "notify=<port>" lines to PATH (atomically) once both accept.
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tools/kolsim/SimFrontEnd.h"
#include "tools/kolsim/SimNotify.h"

int main(int argc, char** argv)
{
    // Ends with the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string ready;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--ready-file") == 0)
            ready = argv[i + 1];
    kolsim::TSimNotify notify;
    int notifyPort = 0, httpPort = 0;
    if (!notify.Listen(notifyPort)) {
        std::fprintf(stderr, "kolsim: cannot listen for notifications\n");
        return 1;
    }
    kolsim::TSimFrontEnd frontEnd(notify, notifyPort);
    if (!frontEnd.Listen(httpPort)) {
        std::fprintf(stderr, "kolsim: cannot listen for HTTP\n");
        return 1;
    }
    std::thread([&] { notify.Run(); }).detach();
    if (!ready.empty()) {
        const std::string tmp = ready + ".tmp";
        {
            std::ofstream out(tmp);
            out << "http=" << httpPort << "\nnotify=" << notifyPort << "\n";
        }
        std::rename(tmp.c_str(), ready.c_str());
    } else {
        std::printf("http=%d\nnotify=%d\n", httpPort, notifyPort);
        std::fflush(stdout);
    }
    frontEnd.Run();
    return 0;
}
