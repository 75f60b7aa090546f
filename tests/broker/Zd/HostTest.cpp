// Zd loaded by a host: its instrument-usage notices reach the host's window
// on the host's own thread, and the sending call waits for them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/zdhost/ZdHost.h"

namespace {
constexpr winmsg::UINT kHostMessage = winmsg::WM_USER + 5;
std::int32_t QuietLog(const char*) { return 0; }
} // namespace

TEST(ZdHost, NoticesCrossToTheHostThreadAndTheSenderWaits)
{
    TZdHost host(std::string(std::getenv("WYV_BINARY_DIR")) + "/lib/libZd.so");
    zd::TZdInitParams params{};
    params.Properties.ApplicationCurrencyId = 30001;
    params.NotifyWindow = host.Window();
    params.NotifyMessage = kHostMessage;
    params.LogProc = QuietLog;
    ASSERT_TRUE(host.ZdAPI_Initialize(&params));

    zd::ZdIInstrument instrument{};
    instrument.InstrumentId = 10;
    instrument.Symbol.Assign(u"EUR/USD");
    instrument.InstrumentType = 1;
    instrument.Decimals = 4;
    instrument.Version = 1;
    host.ZdAPI_PD_FillInstruments(&instrument, 1);
    zd::ZdIPositionRecord position{};
    position.PositionId = 1;
    position.InstrumentId = 10;
    position.Amount = 5;
    position.Version = 1;
    host.ZdAPI_PD_UpdatePosition(&position);

    // The notice is in the host's record the moment the update returns.
    std::vector<TZdHostNotice> seen = host.Notices();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Message, kHostMessage);
    EXPECT_EQ(seen[0].WParam, 10u);
    EXPECT_EQ(seen[0].LParam, 1);
    EXPECT_EQ(seen[0].Thread, host.PumpThread());
    EXPECT_NE(seen[0].Thread, std::this_thread::get_id());

    position.Amount = 0;
    position.Version = 2;
    host.ZdAPI_PD_UpdatePosition(&position);
    seen = host.Notices();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].LParam, 0) << "a closed position stops using the instrument";
    host.ZdAPI_Finalize();
}
