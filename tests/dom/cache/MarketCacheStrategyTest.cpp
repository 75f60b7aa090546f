// The market cache strategy against a test status publisher: caching is
// refused while a namespace recovers, a return to ONLINE cleans that
// namespace's caches once, failed status queries count as OFFLINE, status
// that comes before the cache manager (or before the manager has its
// broker) is recorded, namespaces registered at run time, and the expiry table.
#include "tests/dom/symbol/MainBus.h"
#include "tests/dom/symbol/StatusPublisher.h"

#include "bus/cache/CacheManager.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CRegisterMarketActReq.h"
#include "dom/cache/MarketCacheStrategy.h"
#include "sys/error/WyvException.h"

using namespace wyv;
using namespace wyv::test;

namespace {

class StrategyTest : public CMainBus {
protected:
    void build(bool withManager = true)
    {
        strategy->setName("MCS.CS.ADM");
        strategy->setExpiryTable({{address("*.IECO.CLI"), &COrderBookFullUpd::getType(), 10},
                                  {address("*.WR.CLI"), &COrderBookFullUpd::getType(), 10}});
        for (const char* at : {"WYVCLI.MKTST.CLI", "WYVCLI.MKTST.ASX", "WYVCLI.MKTST.NSX"})
            strategy->addNamespace(address(at));
        strategy->registerBroker();
        if (withManager) {
            cache->setCacheStrategy(LSmartPointer<ICacheStrategy>(strategy.raw()));
            broker.setCacheManager(cache);
        }
        pump();
    }
    bool allowed(const char* at) { return strategy->isCachingAllowed(address(at), CPriceUpd::getType()); }
    size_t cleans(const char* ns) { return countOf(capture.text(), std::string("Trigger cache clean for ") + ns); }

    CStatusPublisher asx{broker, "WYVCLI.MKTST.ASX"};
    CStatusPublisher cli{broker, "WYVCLI.MKTST.CLI"};
    CStatusPublisher nsx{broker, "WYVCLI.MKTST.NSX"};
    LSmartPointer<CMarketCacheStrategy> strategy{new CMarketCacheStrategy(900, &broker)};
    LSmartPointer<CCacheManager> cache{new CCacheManager(false)};
};

TEST_F(StrategyTest, RecoveryRefusesCachingAndTheReturnOnlineCleansOnce)
{
    asx.state = 3;
    nsx.resultCode = 4; // no provider: taken as OFFLINE
    build();
    EXPECT_EQ(strategy->namespaceState("ASX"), 3);
    EXPECT_EQ(strategy->namespaceState("CLI"), 2);
    EXPECT_EQ(strategy->namespaceState("NSX"), 1);
    EXPECT_FALSE(allowed("BHP.EQ.ASX"));
    EXPECT_TRUE(allowed("BHP.EQ.SFE"));
    EXPECT_TRUE(allowed("BHP.EQ.NSX"));
    EXPECT_EQ(cleans("CLI"), 1u); // first ONLINE after DISCONNECTED
    EXPECT_EQ(cleans("NSX"), 0u);

    for (uint8_t v : {2, 2})
        asx.publish(v);
    pump();
    EXPECT_TRUE(allowed("BHP.EQ.ASX"));
    EXPECT_EQ(cleans("ASX"), 1u);
    for (uint8_t v : {1, 2})
        asx.publish(v);
    pump();
    // A failed query ends its subscription: the status comes by another road.
    strategy->onNamespaceStatus(2, "NSX");
    EXPECT_EQ(cleans("ASX"), 2u);
    EXPECT_EQ(cleans("NSX"), 1u);
    EXPECT_TRUE(capture.contains("Cleaning cached objects"));
}

TEST_F(StrategyTest, AStatusBeforeTheCacheManagerIsRecordedWithoutAClean)
{
    build(false);
    EXPECT_EQ(strategy->namespaceState("ASX"), 2);
    EXPECT_EQ(cleans("ASX"), 0u);
    cache->setCacheStrategy(LSmartPointer<ICacheStrategy>(strategy.raw()));
    broker.setCacheManager(cache);
    asx.publish(2);
    pump();
    EXPECT_EQ(cleans("ASX"), 0u); // already ONLINE
    strategy->onNamespaceStatus(2, "XYZ");
    EXPECT_TRUE(capture.contains("unhandled namespace in cache strategy"));
}

// The gateway files the strategy with its cache manager first and the
// manager with the broker last: a status in between cleans nothing.
TEST_F(StrategyTest, AStatusBeforeTheManagerHasItsBrokerIsRecordedWithoutAClean)
{
    build(false);
    cache->setCacheStrategy(LSmartPointer<ICacheStrategy>(strategy.raw()));
    asx.publish(1);
    pump();
    asx.publish(2);
    pump();
    EXPECT_EQ(strategy->namespaceState("ASX"), 2);
    EXPECT_EQ(cleans("ASX"), 0u);
    EXPECT_FALSE(capture.contains("Broker invalid"));
    broker.setCacheManager(cache);
    asx.publish(1);
    asx.publish(2);
    pump();
    EXPECT_EQ(cleans("ASX"), 1u);
}

TEST_F(StrategyTest, NamespacesRegisteredAtRunTimeKeepTheirStateAndAreAnswered)
{
    build();
    auto who = recorder("registrar");
    LMessagePtr<CRegisterMarketActReq> request(CRegisterMarketActReq::createFromAddressText("MCS.CS.ADM", 0));
    request->setConfigAddress("WYVCLI.MKTST.CLI");
    const int before = cli.queries;
    broker.sendActionRequest(LMessagePtr<CWyvMessage>(request), who, CRecorder::responseHandler(),
                             EBrokerMode::Ordinary);
    ASSERT_TRUE(pumpUntil([&] { return !who->responses().empty(); }));
    EXPECT_EQ(resultOf(who->responses()[0]), 1);
    EXPECT_EQ(strategy->registeredAddressCount(), 4u);
    EXPECT_EQ(strategy->namespaceState("CLI"), 2);
    EXPECT_EQ(cli.queries, before + 1);
    EXPECT_EQ(cleans("CLI"), 1u);
}

TEST_F(StrategyTest, ExpiryRulesByTypeThenAddressElseTheDefault)
{
    build();
    EXPECT_EQ(strategy->getExpiryTime(address("ABC.IECO.CLI"), COrderBookFullUpd::getType()), 10u);
    EXPECT_EQ(strategy->getExpiryTime(address("ABC.IECO.CLI"), CPriceUpd::getType()), 900u);
    EXPECT_EQ(strategy->getExpiryTime(address("ABC.IECO.ASX"), COrderBookFullUpd::getType()), 900u);
    EXPECT_EQ(strategy->getExpiryTime(address("ABC.WR.CLI"), COrderBookFullUpd::getType()), 10u);
    strategy->setDefaultExpiry(30);
    EXPECT_EQ(strategy->getExpiryTime(address("ABC.EQ.CLI"), COrderBookFullUpd::getType()), 30u);
    EXPECT_THROW(strategy->setName("not well formed.."), CWyvLogicError);
    EXPECT_TRUE(capture.contains("Postcondition violated on line: 31 file: Market/MarketCacheStrategy"));
}

} // namespace
