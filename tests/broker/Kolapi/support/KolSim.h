// The simulated dealer front end behind nginx, for tests: starts tools/kolsim
// and an nginx of the test's own (generated config, TLS from a test CA made
// with the openssl command, ephemeral ports on 127.0.0.1, every path in the
// given folder), and scripts the simulator through its control paths.
//
//   kolapi::test::TKolSim sim(folder);
//   sim.Script("fail 42 1 http500");
//   client posts to sim.FrontEndUrl() trusting sim.CaFile().
//
// Throws std::runtime_error when something cannot be started. The destructor
// stops both processes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/spawn/Spawn.h"

namespace kolapi::test {

struct TKolSimOptions {
    bool Nginx = true;
    // nginx's keep-alive time-out towards clients (idle connections it closes).
    int KeepAliveSeconds = 65;
};

class TKolSim {
public:
    explicit TKolSim(const std::filesystem::path& folder, const TKolSimOptions& options = {});
    ~TKolSim();
    TKolSim(const TKolSim&) = delete;
    TKolSim& operator=(const TKolSim&) = delete;

    // Through nginx with TLS: a certificate for "localhost" and 127.0.0.1.
    std::string HttpsUrl(const std::string& path = "/fe") const;
    // Through nginx with TLS, whose certificate names another host.
    std::string OtherHostUrl(const std::string& path = "/fe") const;
    // Through nginx without TLS.
    std::string PlainUrl(const std::string& path = "/fe") const;
    // The simulator itself.
    std::string DirectUrl(const std::string& path = "/fe") const;
    std::string CaFile() const { return (FFolder / "ca.pem").string(); }
    // A CA that signed nothing the server shows.
    std::string WrongCaFile() const { return (FFolder / "wrongca.pem").string(); }
    int NotifyPort() const { return FNotifyPort; }
    int HttpPort() const { return FHttpPort; }

    // Control commands (see tools/kolsim/SimFrontEnd.h); the answer text.
    std::string Script(const std::string& lines) const;
    std::string Notify(const std::string& lines) const;
    std::string Get(const std::string& controlPath) const;
    // One "<method id>|<parameters>|<body hex>" line per front-end call.
    std::vector<std::string> Requests() const;
    // Waits until that many notification clients are connected.
    bool WaitNotifyClients(int count, int timeoutMs = 5000) const;

private:
    void MakeCertificates();
    void StartNginx(const TKolSimOptions& options);

    std::filesystem::path FFolder;
    wyv::platform::CChildProcess FSim;
    wyv::platform::CChildProcess FNginx;
    int FHttpPort = 0, FNotifyPort = 0;
    int FTlsPort = 0, FOtherPort = 0, FPlainPort = 0;
};

// Runs a program to its end; false (with its output in error) when it fails.
bool RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& folder, std::string& error);

// Writes root/emul.ini (0600), the recording and replay settings: recording
// into root/rec when damp is "1", replay to the request/response server on
// rrPort and the notification server on nPort (127.0.0.1) when emul is "1".
// Returns its path.
std::string WriteEmulationSettings(const std::filesystem::path& root, const std::string& damp, const std::string& emul,
                                   int rrPort, int nPort = 1);

// Pumps the thread's window messages every `step` until pred holds; false
// when the timeout passes first.
bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::chrono::milliseconds step = std::chrono::milliseconds(5));

// The NUL-terminated UTF-16 text at any address (unaligned too), as UTF-8.
std::string Utf16Text(const void* text);

} // namespace kolapi::test
