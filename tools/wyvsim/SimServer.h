#pragma once
// The simulated service: listens on loopback ports with the connection
// layer's own manager (so framing, the key exchange, packing above 5,000
// bytes and keep-alives are the real ones), logs users in from a user file,
// answers account queries, subscriptions and queries from the tables of
// SimFeeds, streams events to subscribers at a chosen rate, and on command
// misbehaves (garbage, bad checksums, silence, abrupt closes, slow reading).
//
// Threads: link callbacks run on the I/O thread, events go out from the
// publisher thread, control() may be called from any thread.

#include "tools/wyvsim/SimUsers.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wyv::sim {

struct CSimOptions {
    std::vector<int> ports{0};          // 0 picks a free port
    in_addr_t bindAddress = 0x7F000001; // host order; 127.0.0.1 unless widened
    CSimUsers users;
    std::string requestLog;   // a line per request: type TAB address
    double rate = 10;         // events a second per subscription
    int parts = 3;            // parts of a multi-part answer
    int rows = 200;           // records per part
    int symbols = 50;         // symbols in each simulated symbol list
    bool brokerBooks = false; // order books with broker numbers instead of the deterministic depth
    std::string hostName = "wyvsim";
    // The address list pushed in account answers ("host:port" entries);
    // empty pushes this service's own addresses.
    std::vector<std::string> push;
    bool pushNothing = false;
    int keepAliveSeconds = 20;
};

class CSimServer {
public:
    explicit CSimServer(CSimOptions options);
    ~CSimServer();
    CSimServer(const CSimServer&) = delete;
    CSimServer& operator=(const CSimServer&) = delete;

    // Opens the listeners and starts publishing; false with a reason.
    bool start(std::string& error);
    void stop();
    // The ports listened on, in the order of the options.
    std::vector<int> ports() const;

    // One control command (see the README section of wyvsim); returns the
    // reply text, "error: ..." for a command it does not understand.
    std::string control(const std::string& line);

    // Called on the publisher thread as event n of the address is made, before
    // it goes to the first of its subscribers, with the sequence number its
    // frame carries (benchmarks stamp the send time here).
    void setPublishHook(std::function<void(const std::string& address, uint32_t n, uint32_t seq)> hook);

    size_t linkCount() const;
    size_t subscriptionCount() const;

    struct CState;

private:
    std::shared_ptr<CState> m_state;
};

} // namespace wyv::sim
