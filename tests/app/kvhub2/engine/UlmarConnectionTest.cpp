// The engine connection: connect states, the login step, the exercise pass
// with its own timer on this thread's message loop, and queued logging.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/kvhub2/support/WyvTestSupport.h"
#include "app/kvhub2/engine/UlmarConnection.h"
#include "app/kvhub2/model/ServiceMessages.h"

namespace ulmar::test {
namespace {

using CS = TConnectState;

// A login item whose outcome the test decides.
class TLoginProbe : public TInterfacedDataItem, public ILoginDataItem {
public:
    using TInterfacedDataItem::TInterfacedDataItem;
    bool LoginCompleted() const override { return Completed; }
    bool LoginCancelled() const override { return Cancelled; }
    void Close() override { ++Closes; }
    // The connection makes its login item itself through Factory, so a test holds no pointer to
    // it. The outcome switches and the close counter are therefore static, shared by whichever
    // probe exists, and must be reset before each test.
    static inline bool Completed = false;
    static inline bool Cancelled = false;
    static inline std::string Fail;
    static inline int Closes = 0;
    void Start() override
    {
        // With Fail empty the item starts without an error and stays pending until a test sets
        // Completed or Cancelled, or the connect timeout runs out.
        if (!Fail.empty())
            SetGeneralError(Fail);
    }
};

std::unique_ptr<TInterfacedDataItem> Factory(TServices& s, double t, TDataDefinitionPtr d, bool p)
{
    // The channel has to be read before the definition is moved into the probe below, because d is
    // empty after the move. Any other channel gets nullptr.
    if (d->DataChannel != dcWendrixExtConnection)
        return nullptr;
    return std::make_unique<TLoginProbe>(s, t, std::move(d), p);
}

class UlmarConnectionTest : public ::testing::Test {
protected:
    UlmarConnectionTest() : Conn(Factory, {})
    {
        // Conn is already built here, but no login item exists until Connect, so resetting the
        // statics in the body is early enough. Without it the outcome of one test would leak into
        // the next.
        TLoginProbe::Completed = TLoginProbe::Cancelled = false;
        TLoginProbe::Fail.clear();
        TLoginProbe::Closes = 0;
        Conn.OnConnectStateChange = [this](CS s) { States.push_back(static_cast<int>(s)); };
        // With the connection's own timer off, a pass runs just when a test calls Exercise, which
        // lets the tests count passes exactly.
        Conn.SetInternalExerciseEnabled(false);
        Conn.SetLoginDefinition(std::make_unique<TDataDefinition_WendrixExtConnection>());
    }
    void Passes(int n)
    {
        for (int i = 0; i < n; ++i)
            Conn.Exercise();
    }
    std::vector<int> States; // outlives the connection, whose close still reports
    TUlmarConnection Conn;
};

TEST(SessionFactsTest, ThePermissionWordsSetEveryRightTheirBitsGrantAndClearTheRest)
{
    TServices services;
    auto& p = services.Permissions();
    // Set by hand so that the loop can show StoreSessionFacts clearing a right that the new words
    // do not grant.
    p.NsxData = true; // from an earlier session
    // Bit 0 of the first word carries no permission; ids 0 to 28 follow from bit 1.
    const struct {
        std::uint32_t Word0, Word1;
        // A pointer to member lets one loop check a different flag for each row. Id n sits at bit
        // n + 1 of the first word, so id 28 is bit 29, and the next row starts again at bit 0 of
        // the second word.
        bool TPermissions::*Flag;
    } cases[] = {
        {1u << 1, 0, &TPermissions::AsxBrokerReports},
        {1u << 2, 0, &TPermissions::AsxTrading},
        {1u << 3, 0, &TPermissions::AsxTradingInfo},
        {1u << 12, 0, &TPermissions::RecordOfAdvice},
        {1u << 13, 0, &TPermissions::AsxTmcTrading},
        {1u << 23, 0, &TPermissions::AsxEquitiesData},
        {1u << 29, 0, &TPermissions::AsxNewsPdfBodies},
        {0, 1u << 0, &TPermissions::SupervisorOrderAuthorisation},
        {0, 1u << 1, &TPermissions::StopOrderRequests},
        {0, 1u << 2, &TPermissions::AsxOrderAlgos},
        {0, 1u << 3, &TPermissions::LegacyContractMultiplier},
    };
    for (const auto& c : cases) {
        // Bit 0 of the first word and the upper 28 bits of the second are set in each row as
        // noise. They must not turn on any flag in the table.
        services.StoreSessionFacts(1001, 9, "alice", c.Word0 | 1u, c.Word1 | 0xFFFFFFF0u);
        EXPECT_TRUE(p.*c.Flag) << c.Word0 << " " << c.Word1;
        EXPECT_FALSE(p.NsxData);
        int granted = 0;
        for (const auto& other : cases)
            granted += p.*other.Flag;
        // The same services object is used for all rows, so a sum of 1 also proves that the right
        // granted by the previous row was cleared.
        EXPECT_EQ(granted, 1) << c.Word0 << " " << c.Word1;
    }
    EXPECT_EQ(services.BrokerId(), 9);
    EXPECT_EQ(services.GatewayUserId(), 1001u);
    EXPECT_EQ(services.UserName(), "alice");
    services.StoreSessionFacts(1001, 9, "alice", 0xFFFFFFFFu, 0xFu);
    EXPECT_TRUE(p.NsxData && p.ForexData && p.AsxOrderAlgos && p.Trading() && p.TradingInfo());
}

TEST_F(UlmarConnectionTest, ConnectLogsInAndDisconnectGivesTheLoginItemBackOnce)
{
    Conn.Connect();
    EXPECT_EQ(Conn.ConnectState(), CS::Initialise);
    EXPECT_EQ(thrownText<EUlmarConnectionException>([&] { Conn.Connect(); }),
              "Not Disconnected!  Can only connect when disconnected");
    // Three passes produce a single report of WaitLogin in States, so passes spent waiting for the
    // login do not report the state again.
    Passes(3);
    EXPECT_EQ(Conn.ConnectState(), CS::WaitLogin);
    TLoginProbe::Completed = true;
    Conn.Exercise();
    EXPECT_TRUE(Conn.IsConnected());
    EXPECT_FALSE(Conn.GetConnectError());

    // False means the close is not finished yet: the state is Finalise and it takes one more pass
    // to reach Disconnected.
    EXPECT_FALSE(Conn.Disconnect());
    EXPECT_EQ(Conn.ConnectState(), CS::Finalise);
    Conn.Exercise();
    EXPECT_TRUE(Conn.IsDisconnected());
    EXPECT_EQ(TLoginProbe::Closes, 1);
    EXPECT_EQ(Conn.DataMgr().ItemCount(), 0);
    // Five reports for the five states passed through: Initialise, WaitLogin, connected, Finalise
    // and disconnected, which is 0.
    EXPECT_EQ(States, (std::vector<int>{1, 2, 3, 4, 0}));
    bool deleting = false;
    // No log handler is set in this test, so the lines are still queued after the passes and can
    // be taken here.
    for (const auto& e : Conn.Services().TakeLog())
        deleting |= e.Text == "Deleting FeedSvcs";
    EXPECT_TRUE(deleting);
}

TEST_F(UlmarConnectionTest, LoginFailuresEndInDisconnectedWithTheirText)
{
    struct TCase {
        std::string Fail;
        bool Cancelled;
        int TimeoutMs;
        std::string Error;
    };
    // The cases share one connection, and Connect throws unless it is disconnected, so each case
    // has to end fully before the next begins. The 300000 ms limit keeps a timeout from being the
    // cause in the first two; the 1 ms limit makes it the cause in the third.
    for (const TCase& c :
         {TCase{"Login Aborted.  Corrected Username/Password not provided", false, 300000,
                "Login Aborted.  Corrected Username/Password not provided"},
          TCase{"", true, 300000, "Login Cancelled"}, TCase{"", false, 1, "Connection Login timed out"}}) {
        TLoginProbe::Fail = c.Fail;
        TLoginProbe::Cancelled = c.Cancelled;
        Conn.SetConnectTimeout(c.TimeoutMs);
        std::string reported;
        Conn.OnConnectError = [&](const std::string& t) { reported = t; };
        Conn.Connect();
        const auto start = std::chrono::steady_clock::now();
        // The 20 second bound turns a connection that never gives up into a failed expectation
        // instead of a hung test.
        while (!Conn.IsDisconnected() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
            Conn.Exercise();
        EXPECT_TRUE(Conn.IsDisconnected()) << c.Error;
        EXPECT_EQ(Conn.ConnectErrorText(), c.Error);
        EXPECT_EQ(reported, c.Error);
        EXPECT_EQ(TLoginProbe::Closes, 1) << c.Error;
        TLoginProbe::Closes = 0;
    }
}

TEST_F(UlmarConnectionTest, OwnTimerDrivesThePassesAndAPassIsNotReentered)
{
    Conn.SetInternalExerciseEnabled(true);
    Conn.SetExerciseInterval(5);
    struct THandler {
        TUlmarConnection* Conn = nullptr;
        int Calls = 0;
        int Reentered = 0;
        void Run()
        {
            ++Calls;
            EXPECT_TRUE(Conn->IsExercising());
            // A call from inside the pass must return false and do nothing further. Otherwise it
            // would reach this handler again and recurse.
            if (Conn->Exercise())
                ++Reentered;
        }
    } handler{&Conn};
    Conn.AddExercisedDelegate(MethodDelegate<&THandler::Run>(&handler));
    TLoginProbe::Completed = true;
    Conn.Connect();
    EXPECT_TRUE(Conn.TimerAssigned());
    const auto start = std::chrono::steady_clock::now();
    // The timer fires through this thread's message loop, so without pumping no pass would run and
    // the state would never move.
    while (!Conn.IsConnected() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        winmsg::PumpMessages(std::chrono::milliseconds(20));
    EXPECT_TRUE(Conn.IsConnected());
    EXPECT_GT(handler.Calls, 0);
    EXPECT_EQ(handler.Reentered, 0);
    // Delegates are matched by method and object, so a newly built equal one removes the first.
    // Removing it a second time is an assertion failure, not a silent no-op.
    Conn.RemoveExercisedDelegate(MethodDelegate<&THandler::Run>(&handler));
    EXPECT_THROW(Conn.RemoveExercisedDelegate(MethodDelegate<&THandler::Run>(&handler)), EAssertionFailed);
    Conn.Disconnect();
    // The clock is not restarted, so the 20 seconds cover connecting and disconnecting together.
    while (!Conn.IsDisconnected() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        winmsg::PumpMessages(std::chrono::milliseconds(20));
    EXPECT_TRUE(Conn.IsDisconnected());
    EXPECT_FALSE(Conn.TimerAssigned());
}

TEST_F(UlmarConnectionTest, QueuedLinesWaitForThePassDirectLinesDoNot)
{
    std::vector<std::string> seen;
    Conn.SetOnLog([&](const TLogEntry& e) { seen.push_back(e.Text); });
    Conn.Services().Log(lmtInfo, "queued");
    EXPECT_TRUE(seen.empty());
    Conn.Exercise();
    EXPECT_EQ(seen, std::vector<std::string>{"queued"});
    Conn.SetQueuedLogging(false);
    Conn.Services().Log(lmtInfo, "direct");
    // No Exercise comes between the call and this check, so the line can only have arrived during
    // Log itself.
    EXPECT_EQ(seen.back(), "direct");
}

TEST_F(UlmarConnectionTest, WithoutALoginTheServiceStatusItemsAreSubscribed)
{
    Conn.SetLoginDefinition(nullptr);
    Conn.Connect();
    // Two passes are enough here because there is no login to wait for.
    Passes(2);
    EXPECT_TRUE(Conn.IsConnected());
    std::vector<std::string> lines;
    for (const auto& e : Conn.Services().TakeLog())
        lines.push_back(e.Text);
    EXPECT_EQ(lines, std::vector<std::string>{"ExtServices subscribed"});
}

} // namespace
} // namespace ulmar::test
