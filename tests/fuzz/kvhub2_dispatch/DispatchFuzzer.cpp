// Any byte array as the session's raw-message event delivers it, through the
// raw feed service: the check, the parse and the dispatch to the data items
// of a few live subscriptions (request ids 1 to 4, so a fuzzed transaction id
// can meet one). Nothing may escape the pass and nothing may read outside the
// array. With the first input byte odd, the length and checksum are made true
// first, so the fuzzer reaches the parsers and the dispatch.
#include <cstdint>
#include <vector>

#include "app/kvhub2/feed/services/WendrixRaw.h"
#include "tests/app/kvhub2/support/FakeSession.h"

using namespace ulmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool fixUp = data[0] & 1;
    TBytes bytes(data + 1, data + size);
    if (fixUp && bytes.size() >= 12 && bytes.size() <= 65535) {
        bytes[0] = 0x99;
        bytes[2] = static_cast<std::uint8_t>(bytes.size() & 0xFF);
        bytes[3] = static_cast<std::uint8_t>(bytes.size() >> 8);
        bytes.back() = WyvChecksum(bytes.data(), bytes.size());
    }
    TServices services;
    test::FakeSession session;
    TFeedSvc_WendrixRaw feed(services);
    feed.BindApiFeedSvc(session);
    const double now = 46000.5;
    feed.SetClock([now] { return now; });
    SetNextRequestIdValue(1);
    session.Status(2, 7);
    feed.Exercise(now);
    feed.Subscribe(1, TDataDefinition_Security("BHP", 16), 2, "BHP.EQ.ASX", 16, false, 1);
    feed.Subscribe(2, TDataDefinition_Security("BHP", 11), 2, "BHP.EQ.ASX", 11, false, 2);
    feed.Subscribe(3, TDataDefinition_Security("RIO", 3), 2, "RIO.EQ.ASX", 3, true, 3);
    feed.Exercise(now);
    session.Deliver(bytes);
    session.Deliver(bytes); // once more: a duplicate finds its request answered
    (void)feed.Exercise(now);
    services.TakeLog();
    return 0;
}
