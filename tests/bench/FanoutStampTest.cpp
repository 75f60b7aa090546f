// The fan-out benchmark's latencies: every quote a client reads was stamped
// by the service before it went out, under the number its frame carries, so
// no row loses its latencies to a stamp that comes after the read.
#include "bench/gateway/FanoutPeers.h"

#include "tools/wyvsim/SimServer.h"

#include "da/message/MainMessageSet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

using namespace wyv;
using namespace wyv::bench;

TEST(FanoutStamps, EveryQuoteReadHasItsSendTime)
{
    mainMessageSetInstance();
    sim::CSimOptions o;
    std::string error;
    o.users.parse("user bench password=bench\n", error);
    o.rate = 1000; // an idle reader wakes at once: the race of a late stamp shows
    o.parts = 1;
    o.rows = 1;
    o.pushNothing = true;
    CSendTimes times;
    sim::CSimServer sim(std::move(o));
    sim.setPublishHook([&times](const std::string&, uint32_t, uint32_t seq) { times.stamp(seq); });
    ASSERT_TRUE(sim.start(error)) << error;
    const int fd = connectTo(sim.ports()[0]);
    ASSERT_GE(fd, 0);
    ASSERT_NE(0u, loginAndSubscribe(fd, "bench", "bench", "BHP.EQ.ASX", false));
    CReceiver receiver({fd}, 308 /* PriceUpd */, times);
    receiver.start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (receiver.delivered() < 300 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    receiver.stop();
    const uint64_t delivered = receiver.delivered();
    const std::vector<int64_t> latencies = receiver.takeLatencies();
    ASSERT_GE(delivered, 300u);
    EXPECT_EQ(delivered, latencies.size()) << "quotes read without their send time";
    for (const int64_t ns : latencies) {
        ASSERT_GE(ns, 0);
        ASSERT_LT(ns, 20'000'000'000);
    }
    ::close(fd);
    sim.stop();
}
