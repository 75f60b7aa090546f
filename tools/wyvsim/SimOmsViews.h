#pragma once
// What the simulated order system adds for the views of a client library:
// scripted failures of view, holdings and brokerage requests, the full
// execution report of account "FULL" (every field the report can carry), an
// empty one and one of a few fields, and the brokerage schedules of group 3
// (three schedules, one of them with the bands a calculation can be checked
// against).
//
// The application configuration query is answered with a fixed text.
//
// Commands (CSimServer::control passes them on):
//   fail TYPE-ID RESULT [COUNT]   the next COUNT (1) requests of the type are
//                                 answered with RESULT (TIMEOUT = 2, DENIED = 8 ...)
//   fail clear
//
// Threads: the I/O thread asks, control() runs on any; one lock.

#include "tools/wyvsim/SimFeeds.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wyv::sim {

class CSimOmsViews {
public:
    // The scripted result for the request (taking one count), 0 for none.
    uint8_t failureFor(const CWyvMessage& request);
    bool control(const std::string& command, const std::string& arguments, std::string& reply);
    // The answer of the order system itself (the application configuration),
    // empty when the request is not one of its own.
    Message answer(const Message& request);

private:
    std::mutex m_lock;
    std::map<uint16_t, std::vector<uint8_t>> m_failures; // per type, in order
};

// The order-view snapshot of a special account, when the request names one.
std::optional<std::vector<Message>> specialViewSnapshot(const CWyvMessage& request);
// Event n of an order-view stream, for an account whose name starts with
// "STREAM": an endless stream of reports, each with n as its header sequence
// number and as its SecondaryOrderID (so a client can time it).
std::optional<Message> streamViewEvent(const std::string& address, uint32_t n);
// The brokerage snapshot of a special group, when the request names one.
std::optional<std::vector<Message>> specialSchedules(const CWyvMessage& request);

} // namespace wyv::sim
