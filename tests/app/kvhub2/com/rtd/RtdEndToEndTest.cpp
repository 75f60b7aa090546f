// The spreadsheet server end to end: the test plays the spreadsheet on its
// host thread, the server logs in through the shared connection (the engine
// with the gateway login, the real WyvClient against wyvsim, WyvComApi
// loaded through the COM runtime) and shows wyvsim's prices in its cells.
#include <cmath>
#include <set>

#include "app/kvhub2/com/rtd/RtdUnit.h"
#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"
#include "tests/app/kvhub2/com/rtd/RtdDriver.h"

using namespace kvcom;
using namespace wyv::test;
using kvtest::TCell;

namespace {

const char USERS[] =
    "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX,CLI\n"
    "permit alice SecurityQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice PriceQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice EquityPropertyQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice SymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice CombinationSymbolQryReq subs=50 filter=None address=*.*.*\n"
    "permit alice MarketOnlineStatusQryReq subs=50 filter=None address=*.*.*\n";

// BHP joins the service's list of ASX equities, where the engine finds its
// real-time source, and its reference list, with its issuer.
const char SCENARIO[] = "symbol BHP.EQ.ASX BHP Group Ltd\nsymbol BHP.ISS.ASX BHP Issuer\n";

class KvRtdEndToEnd : public kvtest::TKvEndToEndFixture {
protected:
    static void SetUpTestSuite() { StartSuite({USERS, SCENARIO, {"MKTST.ASX", "MKTST.CLI"}, false}); }
};

TEST_F(KvRtdEndToEnd, TwoSecurityTopicsShowWyvsimsValuesOneNotificationAtATime)
{
    kvtest::TRtdCallback callback;
    kvtlb::IRtdServer* server = nullptr;
    // The server goes before its callback, whatever the test's outcome.
    struct TRelease {
        kvtlb::IRtdServer*& Server;
        ~TRelease()
        {
            if (Server)
                Server->Release();
        }
    } release{server};
    ASSERT_EQ(TRtd::_CreatorCreateInstance(nullptr, kvtlb::IID_IRtdServer, reinterpret_cast<void**>(&server)),
              com::S_OK);
    // No host object answers for the spreadsheet: its user answers the credentials dialog.
    MainConnection().SetDialogEnableds(1);
    MainConnection().Dialogs().Answers.CredentialsOk = true;
    MainConnection().Dialogs().Answers.Username = "alice";
    MainConnection().Dialogs().Answers.Password = "secret";
    int pendingNotifies = 0, doubled = 0;
    callback.OnNotify = [&] { doubled += ++pendingNotifies > 1; };
    com::LONG started = 0;
    ASSERT_EQ(server->ServerStart(&callback, &started), com::S_OK);
    EXPECT_EQ(started, 1);
    // RtdAutoConnect (on by default) logs in.
    ASSERT_TRUE(PumpUntil([] { return MainConnection().GetConnected() || MainConnection().GetDisconnected(); }));
    ASSERT_TRUE(MainConnection().GetConnected()) << MainConnection().GetConnectErrorText();
    // The session's permissions, as the engine's own end-to-end test gives them.
    auto& permissions = MainConnection().Engine()->Services().Permissions();
    permissions.AsxEquitiesData = permissions.AsxEtoData = true;

    EXPECT_EQ(kvtest::Connect(server, 1, {"Security", "BHP", "Last"}).Vt, com::VT_NULL);
    EXPECT_EQ(kvtest::Connect(server, 2, {"Security", "bhp", "Volume"}).Vt, com::VT_NULL);
    // The error topics give their codes.
    const std::pair<std::vector<std::string>, long long> errors[] = {
        {{"Security", "BHP", "Nonsense"}, 5}, {{"Security", "BHP"}, 4}, {{"Security"}, 3}, {{"Quote"}, 1}};
    com::LONG id = 10;
    for (const auto& [strings, code] : errors) {
        const TCell cell = kvtest::Connect(server, ++id, strings);
        EXPECT_EQ(cell.Vt, com::VT_ERROR);
        EXPECT_EQ(cell.Int, code);
    }

    // Play the spreadsheet: each notification is answered with one RefreshData. wyvsim's
    // updates move the price and add to the volume, both in the same message.
    std::vector<std::vector<TCell>> batches;
    std::set<double> lasts;
    double volume = -1;
    int both = 0;
    ASSERT_TRUE(PumpUntil([&] {
        if (pendingNotifies > 0) {
            pendingNotifies = 0;
            com::LONG count = 0;
            auto cells = kvtest::Refresh(server, &count);
            EXPECT_EQ(static_cast<std::size_t>(count), cells.size());
            std::set<std::int32_t> ids;
            for (const auto& c : cells) {
                ids.insert(c.Id);
                EXPECT_TRUE(c.Id == 1 || c.Id == 2) << c.Id;
                if (c.Vt != com::VT_R8)
                    continue;
                if (c.Id == 1) {
                    EXPECT_GT(c.Real, 0.0);
                    lasts.insert(c.Real);
                } else {
                    EXPECT_GE(c.Real, volume);
                    volume = c.Real;
                }
            }
            EXPECT_EQ(ids.size(), cells.size()) << "a topic twice in one refresh";
            both += ids.size() == 2;
            batches.push_back(std::move(cells));
        }
        return both >= 3 && lasts.size() >= 3 && volume > 0;
    })) << batches.size()
        << " refreshes, " << lasts.size() << " prices, volume " << volume;
    EXPECT_EQ(doubled, 0) << "an UpdateNotify while one was pending";

    // ServerTerminate releases the shared connection: nothing else holds it, so the engine ends.
    EXPECT_EQ(server->ServerTerminate(), com::S_OK);
    EXPECT_FALSE(MainConnection().EngineExists());
    EXPECT_EQ(callback.Refs, 1u);
}

} // namespace
