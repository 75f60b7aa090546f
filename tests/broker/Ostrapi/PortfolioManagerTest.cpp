// The portfolio manager on a clock of the test's own: subscription counting
// per client kind, the subscribe and release passes and their batches, the
// grace period, inactivity, the adapter's quote requests and the timers on
// the creating thread's message loop.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "broker/Ostrapi/PortfolioManager.h"

using namespace ostrapi;

namespace {

using Ids = std::vector<std::int32_t>;

struct TBatches {
    std::vector<Ids> Subscribed, Released;
};

class PortfolioManagerTest : public ::testing::Test {
protected:
    // 1,000 ms and 5,000 ms passes on timers that nothing pumps here: the
    // tests run the passes themselves.
    PortfolioManagerTest() : FManager(1500, 5000, 1000, 500, [this] { return FNow; })
    {
        // The handlers record the ids and confirm nothing, so an instrument sent out stays in its
        // requested state until a test calls Confirm or SetUnsubscribed.
        FManager.SetHandlers([this](TPortfolioManager&, const Ids& ids) { FBatches.Subscribed.push_back(ids); },
                             [this](TPortfolioManager&, const Ids& ids) { FBatches.Released.push_back(ids); });
    }

    void Confirm(const Ids& ids) { FManager.SetSubscribed(ids); }

    // The manager's clock in days, so a second is 1/86400. Declared ahead of FManager so that it
    // holds its value before the manager is constructed with a lambda that reads it.
    double FNow = 45000.0;
    TPortfolioManager FManager;
    TBatches FBatches;
};

} // namespace

TEST_F(PortfolioManagerTest, CountsPerClientKind)
{
    struct Step {
        const char* Name;
        bool Multi;
        Ids Subscribe, Unsubscribe;
        std::vector<std::pair<std::int32_t, std::int32_t>> Counts; // instrument, count after
        std::vector<std::pair<std::int32_t, std::int32_t>> Nodes;  // the client's list after
    };
    // In the first row dropping 7 takes its count from 1 to 0, and its pair leaves the client's
    // list instead of staying there as {7, 0}. In the third row dropping 9, which the client does
    // not hold, changes nothing: its count stays at 0, not -1.
    const Step steps[] = {
        {"multi: 7 then 8, drop 7 keeps 8", true, {7, 8}, {7}, {{7, 0}, {8, 1}}, {{8, 1}}},
        {"multi: the same instrument twice counts twice", true, {7, 7}, {}, {{7, 2}}, {{7, 2}}},
        {"multi: unsubscribe what it never held", true, {7}, {9}, {{7, 1}, {9, 0}}, {{7, 1}}},
        {"single: a second subscription of the same instrument", false, {7}, {}, {{7, 1}}, {{7, 1}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Name);
        TPortfolioManager m(1500, 5000, 1000, 500, [this] { return FNow; });
        const std::int32_t c = s.Multi ? m.NewMultiClient() : m.NewSingleClient();
        for (std::int32_t id : s.Subscribe)
            m.SubscribeOne(c, id);
        if (!s.Unsubscribe.empty())
            m.Unsubscribe(c, s.Unsubscribe);
        for (const auto& [id, count] : s.Counts)
            EXPECT_EQ(m.CountOf(id), count) << id;
        EXPECT_EQ(m.NodesOf(c), s.Nodes);
    }
}

TEST_F(PortfolioManagerTest, ASingleClientMovesItsOneSubscription)
{
    const std::int32_t c = FManager.NewSingleClient();
    FManager.SubscribeOne(c, 7);
    FManager.SubscribeOne(c, 9);
    EXPECT_EQ(FManager.CountOf(7), 0);
    EXPECT_EQ(FManager.CountOf(9), 1);
    EXPECT_EQ(FManager.NodesOf(c), (std::vector<std::pair<std::int32_t, std::int32_t>>{{9, 1}}));
    // Moving from 7 to 9 took 7 to a count of 0, and that starts the release timer although the
    // manager is still inactive and 7 was never sent out.
    EXPECT_TRUE(FManager.ReleaseTimerRunning());
    // EXPECT_THROW checks the type but not the text, so the inner catch compares the message and
    // throws on. The id in the text is 0 because this is the first client the manager made.
    EXPECT_THROW(
        try {
            FManager.Subscribe(c, {1, 2});
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Single type client is trying to affect more then one instrument (CliId=0)");
            throw;
        },
        std::runtime_error);
}

TEST_F(PortfolioManagerTest, AnUnknownClientIsRefused)
{
    // The unary plus turns each captureless lambda into a plain function pointer. Two lambdas have
    // two types, and the braced list needs one type for its elements.
    for (auto call : {+[](TPortfolioManager& m) { m.SubscribeOne(42, 1); },
                      +[](TPortfolioManager& m) { m.UnsubscribeOne(42, 1); }}) {
        try {
            call(FManager);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Portfolio manager can not find client with id=42");
        }
    }
}

TEST_F(PortfolioManagerTest, TwoClientsReleaseOnlyAfterTheLastLeavesAndTheGraceEnds)
{
    const std::int32_t a = FManager.NewMultiClient(), b = FManager.NewMultiClient();
    FManager.SetActive(true);
    FManager.SubscribeOne(a, 7);
    FManager.SubscribeOne(b, 7);
    EXPECT_EQ(FManager.CountOf(7), 2);
    FManager.SubscribePass();
    ASSERT_EQ(FBatches.Subscribed, (std::vector<Ids>{{7}}));
    EXPECT_EQ(FManager.StateOf(7), pmsRequested);
    Confirm({7});
    EXPECT_EQ(FManager.StateOf(7), pmsSubscribed);

    FManager.UnsubscribeOne(a, 7);
    EXPECT_EQ(FManager.CountOf(7), 1);
    FManager.ReleasePass();
    EXPECT_TRUE(FBatches.Released.empty());
    FManager.UnsubscribeOne(b, 7);
    EXPECT_EQ(FManager.CountOf(7), 0);

    // The grace period of a 5,000 ms release interval: 0.0002 days (17.28 s).
    EXPECT_DOUBLE_EQ(FManager.GracePeriodDays(), 0.0002);
    // Seconds since the last client left, at 45000.0, as the clock has not moved until here. 17.0
    // s is about 0.000197 days, still inside the grace period of 0.0002; 17.28 s is 0.0002 days
    // and ends it.
    const struct {
        double After;
        bool Released;
    } passes[] = {{17.0, false}, {17.28, true}};
    for (const auto& p : passes) {
        FNow = 45000.0 + p.After / 86400.0 + 1e-12;
        FManager.ReleasePass();
        EXPECT_EQ(!FBatches.Released.empty(), p.Released) << p.After;
    }
    EXPECT_EQ(FBatches.Released, (std::vector<Ids>{{7}}));
    EXPECT_EQ(FManager.StateOf(7), pmsReleaseRequested);
    FManager.SetUnsubscribed({7});
    EXPECT_EQ(FManager.StateOf(7), pmsNotSubscribed);
}

TEST_F(PortfolioManagerTest, InactiveManagerHoldsEverythingForOneBatch)
{
    const std::int32_t c = FManager.NewMultiClient();
    for (std::int32_t id = 1; id <= 50; ++id)
        FManager.SubscribeOne(c, id);
    // The timer runs while the manager is inactive, but a pass then sends nothing and loses
    // nothing: the 50 ids are still there for the first pass after SetActive.
    EXPECT_TRUE(FManager.SubscribeTimerRunning());
    FManager.SubscribePass();
    FManager.ReleasePass();
    EXPECT_TRUE(FBatches.Subscribed.empty());
    FManager.SetActive(true);
    FManager.SubscribePass();
    ASSERT_EQ(FBatches.Subscribed.size(), 1u);
    EXPECT_EQ(FBatches.Subscribed[0].size(), 50u);
    FManager.SubscribePass();
    EXPECT_EQ(FBatches.Subscribed.size(), 1u);
}

TEST_F(PortfolioManagerTest, ARequestedInstrumentWaitsForItsResult)
{
    const std::int32_t c = FManager.NewMultiClient();
    FManager.SetActive(true);
    FManager.SubscribeOne(c, 3);
    FManager.SubscribePass();
    FManager.UnsubscribeOne(c, 3);
    // A whole day, far past the grace period of 0.0002 days, so it is the unanswered request and
    // not the grace that holds the release back. The subscribe pass sends nothing either, as the
    // request is still open and the count is 0.
    FNow += 1.0;
    FManager.ReleasePass();
    FManager.SubscribePass();
    EXPECT_EQ(FManager.StateOf(3), pmsRequested);
    EXPECT_TRUE(FBatches.Released.empty());
    EXPECT_EQ(FBatches.Subscribed.size(), 1u);
}

TEST_F(PortfolioManagerTest, RemovingAnInstrumentOrAClient)
{
    const std::int32_t a = FManager.NewMultiClient(), b = FManager.NewMultiClient();
    FManager.Subscribe(a, {1, 2, 3});
    // Naming 2 twice counts twice, so 2 stands at 3: one from a and two from b. RemoveInstrument
    // then clears it from both lists, whatever the counts.
    FManager.Subscribe(b, {2, 2});
    FManager.RemoveInstrument(2);
    EXPECT_EQ(FManager.NodesOf(a), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}, {3, 1}}));
    EXPECT_TRUE(FManager.NodesOf(b).empty());
    EXPECT_EQ(FManager.CountOf(2), 0);
    FManager.RemoveClient(a);
    EXPECT_EQ(FManager.CountOf(1), 0);
    EXPECT_EQ(FManager.CountOf(3), 0);
    EXPECT_THROW(FManager.SubscribeOne(a, 1), std::runtime_error);
    // A handler that drops an id from inside its pass (the worker does so for
    // instruments the data layer lacks).
    FManager.SetHandlers([](TPortfolioManager& m, const Ids& ids) { m.RemoveInstrument(ids[0]); }, nullptr);
    FManager.SetActive(true);
    FManager.SubscribeOne(b, 5);
    // Instrument 5 is the one id with a count above 0, so ids[0] in the handler is 5. The handler
    // changes the manager while its pass is still running.
    FManager.SubscribePass();
    EXPECT_EQ(FManager.CountOf(5), 0);
}

TEST(PortfolioManagerThreads, TimersAndAdapterRunOnTheCreatingThread)
{
    TPortfolioManager m(1500, 5000, 20, 500);
    std::vector<Ids> batches;
    std::thread::id passThread;
    // The list and the thread id need no lock: the handler runs inside PumpMessages on the thread
    // that reads them, which the check of passThread confirms.
    m.SetHandlers(
        [&](TPortfolioManager&, const Ids& ids) {
            batches.push_back(ids);
            passThread = std::this_thread::get_id();
        },
        nullptr);
    {
        TPortfolioManagerMsgAdapter adapter(&m, true);
        m.SetActive(true);
        // The data layer asks for quotes from another thread.
        std::thread([&] {
            // The first parameter carries the instrument, the second 1 to subscribe or 0 to drop.
            // Posting just queues the message; the count changes when the creating thread pumps.
            winmsg::PostMessage(adapter.Window(), TPortfolioManagerMsgAdapter::kQuoteRequestMessage, 11, 1);
        }).join();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (batches.empty() && std::chrono::steady_clock::now() < end)
            winmsg::PumpMessages(std::chrono::milliseconds(5));
        ASSERT_EQ(batches, (std::vector<Ids>{{11}}));
        EXPECT_EQ(passThread, std::this_thread::get_id());
        EXPECT_EQ(m.CountOf(11), 1);
        winmsg::PostMessage(adapter.Window(), TPortfolioManagerMsgAdapter::kQuoteRequestMessage, 11, 0);
        winmsg::PumpMessages(std::chrono::milliseconds(0));
        EXPECT_EQ(m.CountOf(11), 0);
    }
    EXPECT_THROW(TPortfolioManagerMsgAdapter(nullptr, true), std::runtime_error);
}

TEST(PortfolioManagerThreads, ManyThreadsSubscribeAtOnce)
{
    TPortfolioManager m(1500, 0, 0, 500);
    m.SetHandlers([](TPortfolioManager& pm, const Ids& ids) { pm.SetSubscribed(ids); }, nullptr);
    m.SetActive(true);
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&m] {
            const std::int32_t c = m.NewMultiClient();
            // 200 calls over 50 instruments give each instrument 4 from this client, and the 100
            // calls below take 2 back. That leaves 2 per client and, with four clients, the 8
            // checked at the end. No count returns to 0, so nothing is released and each
            // instrument stays subscribed.
            for (int i = 0; i < 200; ++i)
                m.SubscribeOne(c, i % 50);
            for (int i = 0; i < 100; ++i)
                m.UnsubscribeOne(c, i % 50);
        });
    for (auto& t : threads)
        t.join();
    for (int id = 0; id < 50; ++id) {
        EXPECT_EQ(m.CountOf(id), 8) << id;
        EXPECT_EQ(m.StateOf(id), pmsSubscribed) << id;
    }
}

// The sizes Start gives the manager, and what a manager makes of sizes too
// small and intervals below zero (a pass then runs at once, in the call).
TEST(PortfolioManagerSizes, StartSizesAndTheirFallbacks)
{
    TPortfolioManager m(1500, 5000, 1000, 500);
    // The first three numbers are pages in use, 0 before the first client or instrument; the
    // others are page sizes, the last being the product 1500 * 500 = 750000.
    EXPECT_EQ(m.Pages(), (TPortfolioManager::TPages{0, 0, 0, 1500, 500, 750000}));
    EXPECT_EQ(m.SubscribeIntervalMs(), 1000);
    EXPECT_EQ(m.ReleaseIntervalMs(), 5000);
    EXPECT_DOUBLE_EQ(m.GracePeriodDays(), 0.0002);

    TPortfolioManager small(5, -1, -3, 9);
    EXPECT_EQ(small.Pages(), (TPortfolioManager::TPages{0, 0, 0, 1000, 1000, 1000000}));
    EXPECT_EQ(small.SubscribeIntervalMs(), 0);
    EXPECT_EQ(small.ReleaseIntervalMs(), 0);
    std::vector<Ids> batches;
    small.SetHandlers(
        [&](TPortfolioManager& pm, const Ids& ids) {
            batches.push_back(ids);
            // Confirming here moves 4 to pmsSubscribed before SubscribeOne returns. Without it 4
            // would stay requested, and the unsubscribe below would wait for an answer instead of
            // sending the release.
            pm.SetSubscribed(ids);
        },
        [&](TPortfolioManager&, const Ids& ids) { batches.push_back(ids); });
    small.SetActive(true);
    const std::int32_t c = small.NewMultiClient();
    small.SubscribeOne(c, 4);
    EXPECT_EQ(batches, (std::vector<Ids>{{4}}));
    EXPECT_FALSE(small.SubscribeTimerRunning());
    // No grace with no release interval: the release goes out in the call.
    small.UnsubscribeOne(c, 4);
    EXPECT_EQ(batches, (std::vector<Ids>{{4}, {4}}));
    EXPECT_EQ(small.StateOf(4), pmsReleaseRequested);
}

// Instruments and clients across their page boundaries (1,500 and 500 a
// page): every count is kept and one pass sends every wanted instrument.
TEST(PortfolioManagerSizes, PageBoundariesOfInstrumentsAndClients)
{
    // One instrument or client past a full page opens a second page of that kind: 501 clients need
    // 2 pages of 500, 1501 instruments 2 pages of 1500. The third count stays at 1 in all rows.
    const struct {
        std::int32_t Clients, Instruments;
        TPortfolioManager::TPages Pages;
    } cases[] = {{500, 1500, {1, 1, 1, 1500, 500, 750000}},
                 {501, 1500, {1, 2, 1, 1500, 500, 750000}},
                 {500, 1501, {2, 1, 1, 1500, 500, 750000}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Clients) + " clients, " + std::to_string(c.Instruments) + " instruments");
        TPortfolioManager m(1500, 5000, 1000, 500, [] { return 45000.0; });
        std::vector<Ids> batches;
        m.SetHandlers([&](TPortfolioManager&, const Ids& ids) { batches.push_back(ids); }, nullptr);
        std::vector<std::int32_t> clients;
        clients.reserve(static_cast<std::size_t>(c.Clients));
        for (std::int32_t k = 0; k < c.Clients; ++k)
            clients.push_back(m.NewMultiClient());
        for (std::int32_t id = 1; id <= c.Instruments; ++id)
            m.SubscribeOne(clients[static_cast<std::size_t>(id - 1) % clients.size()], id);
        // The last client holds one more of the first instrument.
        m.SubscribeOne(clients.back(), 1);
        EXPECT_EQ(m.Pages(), c.Pages);
        EXPECT_EQ(m.CountOf(1), 2);
        EXPECT_EQ(m.CountOf(c.Instruments), 1);
        // A client's newest subscription is last in its list, with that client's own count of 1
        // rather than the total of 2.
        EXPECT_EQ(m.NodesOf(clients.back()).back(), (std::pair<std::int32_t, std::int32_t>{1, 1}));
        m.SetActive(true);
        m.SubscribePass();
        ASSERT_EQ(batches.size(), 1u);
        // Instrument 1 has two holders but takes one place in the batch.
        ASSERT_EQ(batches[0].size(), static_cast<std::size_t>(c.Instruments));
        EXPECT_EQ(batches[0].front(), 1);
        EXPECT_EQ(batches[0].back(), c.Instruments);
        m.RemoveClient(clients.back());
        EXPECT_EQ(m.CountOf(1), 1);
    }
}
