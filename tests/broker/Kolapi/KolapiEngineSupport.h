// Test support of the engine: a host window on the test thread that collects
// every posted header, and a communicator stand-in on the business thread
// that answers each request at once (echo: the result is a filled object of
// the class the request expects) or as a test scripts it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "broker/Kolapi/engine/BusinessCall.h"
#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/logger/LoggerLib.h"

namespace kolapi::test {

class THostWindow {
public:
    THostWindow();
    ~THostWindow();
    winmsg::HWND Handle() const { return FWindow; }
    // Pumps the test thread's messages until `count` headers arrived.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Pumps for a while to show that nothing more arrives.
    void Settle(std::chrono::milliseconds time = std::chrono::milliseconds(50));
    std::vector<TKolapiResultHeader*>& Headers() { return FHeaders; }
    std::vector<winmsg::UINT>& Messages() { return FMessages; }
    // Releases every header with ReleaseData; the number not accepted.
    int ReleaseAll();

private:
    winmsg::HWND FWindow;
    std::vector<TKolapiResultHeader*> FHeaders;
    std::vector<winmsg::UINT> FMessages;
};

class TEchoPort final : public TKolapiCallPort {
public:
    // How one method ends; the default answers status 0 with a filled
    // object of the expected class.
    using Script = std::function<void(TRifMethod& method)>;

    std::int32_t PostRequest(std::unique_ptr<TRifRequest> request, winmsg::HWND completionWindow,
                             winmsg::UINT completionMessage) override;
    void SetScript(Script script);
    // The requests received so far (owned by their methods).
    std::vector<const TRifRequest*> Requests();
    // -1 or -2 from now on, like a communicator that cannot take methods.
    void Refuse(std::int32_t code) { FRefuse = code; }
    // Takes requests without ever finishing them.
    void Hold(bool hold) { FHold = hold; }

private:
    std::mutex FLock;
    std::vector<std::unique_ptr<TRifMethod>> FMethods;
    Script FScript;
    std::int32_t FNextId = 1;
    std::int32_t FRefuse = 0;
    bool FHold = false;
};

class TKolSim;

// Initialize, then InternalConnect to the simulator through nginx (its CA
// trusted, as a TKolSimSuite sets it); true when the login answer (record type 27) says success. The
// library's events go to `events`, the login answer to `host`.
bool StartAndLogIn(TKolSim& sim, THostWindow& host, THostWindow& events, TLogProc hostLog, bool trackMemory,
                   std::int32_t userId, std::int32_t onlineId);

} // namespace kolapi::test
