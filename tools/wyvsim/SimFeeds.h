#pragma once
// What the simulated service serves, as tables: a feed answers one
// subscription type with a snapshot and then streams events to the
// subscriber's address; a query answers one request type in one or more parts.
// A new feed or query is one more row (and its builders) in SimFeeds.cpp; the
// server looks requests up here by type id and knows nothing of the content.
//
// Builders run on any thread and return sealed messages; the values are a
// deterministic random walk of the address and the event number, so runs can
// be compared.

#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wyv::sim {

using Message = LMessagePtr<CWyvMessage>;

// A builder's message, sealed, as the server sends it.
template <typename T>
Message sealed(LMessagePtr<T> m)
{
    m->seal();
    return Message(m);
}

struct CSimFeed {
    uint16_t subscription; // the request's type id
    std::string name;      // what the control commands and logs call it
    // The snapshot answer to the request (success, the request's transaction id).
    std::function<Message(const CWyvMessage& request)> snapshot;
    // Event n (from 1) at the address, with n as its sequence number.
    std::function<Message(const std::string& address, uint32_t n)> event;
    // When set, the snapshot in one or more messages, in place of `snapshot`.
    std::function<std::vector<Message>(const CWyvMessage& request)> parts = nullptr;
    // When set, the number of the address's next event, a count shared with
    // other streams (quotes: the address's price updates); else the publisher
    // counts the feed's events at each address. Drawn only for an event sent.
    std::function<uint32_t(const std::string& address)> number = nullptr;
};

struct CSimQuery {
    uint16_t request;
    std::string name;
    // Part `part` of `parts` (0-based) of the answer, `rows` records each;
    // with parts > 1 every part carries PartialResponse 0, 1 ... 2.
    std::function<Message(const CWyvMessage& request, int part, int parts, int rows)> answer;
};

// Built on first use, after the message families are registered.
const std::vector<CSimFeed>& simFeeds();
const std::vector<CSimQuery>& simQueries();
// brokerBooks: the order books with broker numbers before the securities' depth.
const CSimFeed* findFeed(uint16_t subscriptionType, bool brokerBooks = false);
const CSimQuery* findQuery(uint16_t requestType);

// Prices of an address at event n (cents), shared by quotes and trades.
int32_t simPrice(const std::string& address, uint32_t n);
// The sequence number of the next price update of an address: one count
// for the address, whichever subscription's stream carries the update, as
// the readers of both streams keep one.
uint32_t simPriceSequence(const std::string& address);

} // namespace wyv::sim
