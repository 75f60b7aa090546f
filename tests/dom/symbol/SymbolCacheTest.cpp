// The symbol cache in process: created by the cache manager for a client's
// subscription, loaded from the disk cache and then from a test server that
// answers after the asked UpdSeqNo, answered in parts in descending order,
// kept current by updates, reloaded when its market returns ONLINE, and its
// failures and timeouts.
#include "tests/dom/symbol/MainBus.h"
#include "tests/dom/symbol/StatusPublisher.h"
#include "tests/dom/symbol/SymbolMessages.h"

#include "bus/cache/CacheManager.h"
#include "dom/diskcache/DiskCache.h"
#include "dom/symbol/MarketStatusAddress.h"
#include "dom/symbol/SymbolCache.h"
#include "tests/bus/cache/CacheDoubles.h"

#include <map>

using namespace wyv;
using namespace wyv::test;

namespace {

// Makes the caches on this test's broker, and keeps them for the checks.
class CSymbolCreator : public IBaseCreator<LSmartPointer<ICacheable>> {
public:
    explicit CSymbolCreator(CMessageBroker& broker) : m_broker(broker) {}
    LSmartPointer<ICacheable> create() const override
    {
        made.push_back(LSmartPointer<CSymbolCache>(new CSymbolCacheFullSnapshotSender(&m_broker)));
        return LSmartPointer<ICacheable>(made.back().raw());
    }
    mutable std::vector<LSmartPointer<CSymbolCache>> made;

private:
    CMessageBroker& m_broker;
};

class SymbolCacheTest : public CMainBus {
protected:
    SymbolCacheTest()
    {
        setMarketStatusPrefix("WYVCLI");
        // The server is behind the links, as the gateway's is.
        links->answer = [this](const LMessagePtr<CWyvMessage>& request) {
            if (request->getTypeId() == CSymbolQryReq::TYPE_ID)
                answer(request);
        };
        broker.setLinkManager(links.raw());
    }
    // File I/O answers on its own thread: nothing may be in flight when the
    // broker goes.
    ~SymbolCacheTest() override
    {
        pumpUntil([&] { return disk->accessorCount() == 0; });
    }
    void install(bool withDisk = true)
    {
        if (withDisk)
            disk->registerBroker();
        cache->setCacheStrategy(strategy);
        cache->registerCreator("EQSM", creator);
        broker.setCacheManager(cache);
    }
    // The server: the symbols after the asked number, descending, in parts of `rows`.
    void answer(const LMessagePtr<CWyvMessage>& request)
    {
        uint32_t after = 0;
        message_downcast<CSymbolQryReq>(request)->tryGetUpdSeqNo(after);
        asked.push_back(after);
        if (silent)
            return;
        if (refusal) {
            LMessagePtr<CWyvMessage> r(CSymbolQryResp::createResponseTo(request, refusal, 0));
            r->seal();
            broker.sendQueryResponse(r);
            return;
        }
        std::vector<CSym> changed;
        for (auto it = model.rbegin(); it != model.rend(); ++it)
            if (it->second.seq > after || after == 0)
                changed.push_back(it->second);
        const size_t parts = std::max<size_t>(1, (changed.size() + rows - 1) / rows);
        for (size_t p = 0; p < parts; ++p) {
            std::vector<CSym> slice(
                changed.begin() + static_cast<std::ptrdiff_t>(std::min(changed.size(), p * rows)),
                changed.begin() + static_cast<std::ptrdiff_t>(std::min(changed.size(), (p + 1) * rows)));
            broker.sendQueryResponse(symbolAnswer(request, slice,
                                                  parts == 1 ? -1
                                                             : (p == 0           ? 0
                                                                : p + 1 == parts ? 2
                                                                                 : 1),
                                                  after == 0 && p == 0));
        }
    }
    void setModel(uint32_t count)
    {
        for (const CSym& s : symbolRange(1, count))
            model[s.code] = s;
    }
    LSmartPointer<CRecorder> client(const char* at = "ALLSYMB.EQSM.ASX")
    {
        auto who = recorder("client");
        broker.subscribe(LMessagePtr<CWyvMessage>(CSymbolQryReq::createFromAddressText(at, 0)),
                         LSmartPointer<IFilter>(), who, CRecorder::eventHandler(), CRecorder::responseHandler(), 0,
                         EBrokerMode::SecondTask);
        return who;
    }
    // Waits for a whole answer (a response without parts or a last part).
    bool whole(const LSmartPointer<CRecorder>& who, size_t answersBefore = 0)
    {
        return pumpUntil([&] {
            const auto got = who->responses();
            if (got.size() <= answersBefore)
                return false;
            const auto& last = static_cast<const CQueryResponse&>(*got.back());
            return !last.hasPartialResponse() || last.getPartialResponse() == 2;
        });
    }
    std::vector<std::pair<std::string, uint32_t>> modelDescending() const
    {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (const auto& [code, s] : model)
            out.emplace_back(code, s.seq);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        return out;
    }

    LSmartPointer<CDiskCache> disk{new CDiskCache(&broker)};
    LSmartPointer<CCacheManager> cache{new CCacheManager(false)};
    LSmartPointer<CStrategyDouble> strategy{new CStrategyDouble};
    LSmartPointer<CSymbolCreator> creator{new CSymbolCreator(broker)};
    LSmartPointer<CLinkDouble> links{new CLinkDouble};
    CStatusPublisher status{broker, "WYVCLI.MKTST.ASX"};
    std::map<std::string, CSym> model;
    std::vector<uint32_t> asked;
    size_t rows = 500;
    uint8_t refusal = 0;
    bool silent = false;
};

TEST_F(SymbolCacheTest, FirstRunDownloadsAllThenARestartAsksOnlyForTheChanges)
{
    install();
    setModel(2500);
    auto first = client();
    ASSERT_TRUE(whole(first)) << capture.text();
    EXPECT_TRUE(capture.contains("Subscribing to disk cache EQSM_ASX.DC.DSK"));
    EXPECT_TRUE(capture.contains(
        "INFO: [ALLSYMB.EQSM.ASX] Disk cache error: SERVICE UNAVAILABLE. Requesting all from server."));
    // A first start finds no file: that is no error.
    EXPECT_FALSE(capture.contains("ERROR: [ALLSYMB") || capture.contains("ERROR: CDiskReader")) << capture.text();
    ASSERT_EQ(asked, std::vector<uint32_t>{0});
    const auto answers = first->responses();
    EXPECT_EQ(entriesOf(answers), modelDescending());
    ASSERT_GE(answers.size(), 3u);
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto& r = static_cast<const CQueryResponse&>(*answers[i]);
        EXPECT_EQ(r.getPartialResponse(), i == 0 ? 0 : i + 1 == answers.size() ? 2 : 1);
        EXPECT_EQ(r.hasIncrement(), i > 0);
        EXPECT_EQ(static_cast<const CSymbolQryResp&>(r).hasFullSnapshot(), i == 0);
    }
    // The list goes to the disk cache's file.
    ASSERT_TRUE(pumpUntil([&] { return disk->accessorCount() == 0 && fileBytes("SymbolEQSM_ASX").size() > 0; }));

    // The cache goes (as with a restart); ten symbols change on the server;
    // the next cache of the list reads the file and asks from its highest
    // number.
    creator->made[0]->unregisterBroker();
    pump();
    for (int i = 0; i < 10; ++i)
        model["S" + std::to_string(100 + i)].seq = 3000 + i;
    auto second = client("XYZ.EQSM.ASX");
    ASSERT_TRUE(whole(second)) << capture.text();
    // Only the restarted cache's request asks after a number.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 2500u), 1) << ::testing::PrintToString(asked);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 0u), static_cast<long>(asked.size() - 1));
    EXPECT_TRUE(capture.contains("Reloading symbol cache EQSM (2500) total items in cache now, from disk"));
    EXPECT_EQ(entriesOf(second->responses()), modelDescending());
}

TEST_F(SymbolCacheTest, SnapshotsKeepSharedNumbersLeaveOutHiddenAndUnnumberedOnes)
{
    install();
    model = {{"A", {"A", 5}}, {"B", {"B", 5}}, {"C", {"C", 7}}, {"Z", {"Z", 0}}};
    auto who = client();
    ASSERT_TRUE(whole(who));
    const auto got = entriesOf(who->responses());
    ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0].first, "C");
    EXPECT_EQ(got[1].second, 5u);
    EXPECT_EQ(got[2].second, 5u);
    EXPECT_EQ(who->responses().size(), 1u);
    EXPECT_FALSE(static_cast<const CQueryResponse&>(*who->responses()[0]).hasPartialResponse());

    // A lower number in an update is logged and stored; ListAction 1 hides.
    LMessagePtr<CSymbolUpd> update(CSymbolUpd::createFromAddressText("ALLSYMB.EQSM.ASX", 0));
    auto group = update->addSymbolGroup();
    putSymbol(*group, {"D", 6}, "ASX");
    group->setListAction(1);
    group->closeGroup();
    update->seal();
    broker.publish(LMessagePtr<CWyvMessage>(update));
    pump();
    EXPECT_TRUE(capture.contains("Got symbol update with lower seqnum than max seen: 6, max: 7"));
    auto again = client();
    ASSERT_TRUE(whole(again));
    EXPECT_EQ(entriesOf(again->responses()).size(), 3u);
    EXPECT_EQ(creator->made[0]->symbolCount(), 5u);
}

TEST_F(SymbolCacheTest, AMarketBackOnlineAfterBeingOnlineAsksAgainFromTheHighestNumber)
{
    install();
    setModel(20);
    status.state = 5;
    auto who = client();
    ASSERT_TRUE(whole(who));
    ASSERT_TRUE(pumpUntil([&] { return disk->accessorCount() == 0; }));
    const auto afterNumber = [&] { return std::count(asked.begin(), asked.end(), 20u); };
    status.publish(2); // the first ONLINE only arms
    pump();
    EXPECT_EQ(afterNumber(), 0);
    for (uint8_t v : {3, 2, 2})
        status.publish(v);
    ASSERT_TRUE(pumpUntil([&] { return afterNumber() >= 1; }));
    pump();
    EXPECT_TRUE(capture.contains("SymbolsCache (ASX,EQSM): Going online, been online before - resubscribing."));
    EXPECT_EQ(afterNumber(), 1) << ::testing::PrintToString(asked);
    EXPECT_TRUE(creator->made[0]->isServing());
}

TEST_F(SymbolCacheTest, ServerRefusalAnswersTheClientAndTimeoutsAreRequestedAgain)
{
    install();
    refusal = 4;
    auto who = client();
    ASSERT_TRUE(pumpUntil([&] { return !who->responses().empty(); }));
    EXPECT_EQ(resultOf(who->responses()[0]), 4);
    EXPECT_TRUE(entriesOf(who->responses()).empty());
    EXPECT_TRUE(capture.contains("] SymbolQryReq error: EQSM - NOPROVIDER"));

    refusal = 0;
    silent = true;
    setModel(3);
    auto other = client("OTHER.EQSM.ASX");
    ASSERT_TRUE(pumpUntil([&] { return asked.size() >= 2; }));
    ASSERT_TRUE(advanceUntil(91, [&] { return asked.size() >= 3; }));
    EXPECT_TRUE(capture.contains("[OTHER.EQSM.ASX] SymbolQryReq: EQSM timed out 0x from server. Rerequesting."));
    silent = false;
    ASSERT_TRUE(advanceUntil(91, [&] { return creator->made.back()->isServing(); }));
    // The first client's own request has timed out by now; a new one is served.
    auto late = client("OTHER.EQSM.ASX");
    ASSERT_TRUE(whole(late));
    EXPECT_EQ(entriesOf(late->responses()).size(), 3u) << capture.text();
}

} // namespace
