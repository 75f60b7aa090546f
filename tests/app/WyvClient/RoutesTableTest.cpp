// The outgoing actions' cache set-up: the creator table, in its order, with
// the class each kind makes, the kinds kept for the server, and one set-up
// however often a server link opens.
#include "app/WyvClient/WyvClient.h"

#include "bus/broker/EventServiceBroker.h"
#include "bus/broker/MessageBroker.h"
#include "bus/remote/BusContext.h"
#include "bus/cache/CacheManager.h"
#include "bus/local/UserAccCache.h"
#include "da/message/MainMessageSet.h"
#include "dom/broker/BrokerRecommendation.h"
#include "dom/brokerage/BrokerSchedule.h"
#include "dom/marketcache/MarketMovers.h"
#include "dom/marketcache/TradeSummary.h"
#include "dom/news/NewsList.h"
#include "dom/orders/ExecutionReportCache.h"
#include "dom/orders/HoldingCache.h"
#include "dom/orders/OrderAuthorisationCache.h"
#include "dom/security/Equity.h"
#include "dom/security/Kinds.h"
#include "dom/security/TopOfBookInstrument.h"
#include "dom/security/Warrant.h"
#include "dom/symbol/CombinationSymbolCache.h"
#include "dom/symbol/SymbolCache.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace wyv;

namespace {

// The test runs the default route set-up on a real broker and client, then reads the creators back
// from the first engine's cache manager and compares them with an expected table, row by row. Each
// row pairs a kind with an instance of this template, which runs the creator and tests the class
// of the result. The set-up is then run again on the same client, and the manager and its creator
// count must be unchanged.
template <typename T>
bool makes(const CCacheableCreator& creator)
{
    // The smart pointer keeps the new object alive during the cast. A creator that returns nothing
    // gives false, and an object of a derived class gives true.
    const LSmartPointer<ICacheable> made = creator->create();
    return dynamic_cast<T*>(made.raw()) != nullptr;
}

struct Row {
    const char* kind;
    std::function<bool(const CCacheableCreator&)> makesItsClass;
};

TEST(RoutesTable, TheCreatorsTheirOrderAndTheKeptKinds)
{
    const std::string base = wyv::test::freshFolder("routes");
    // Both variables are set before the client is built, so lookups from then on lead to this
    // test's fresh folder.
    wyv::test::ScopedEnv data("XDG_DATA_HOME", (base + "/data").c_str());
    wyv::test::ScopedEnv state("XDG_STATE_HOME", (base + "/state").c_str());
    mainMessageSetInstance();
    CBusParts parts;
    // Declared after the parts whose context it takes, so it is destroyed before them.
    const CInstalledContext installed(parts.context());
    CMessageBroker* broker = &parts.context().broker;
    auto host = std::make_unique<CWyvClient>(parts.context());
    host->setupDefaultRoutes();
    ASSERT_TRUE(host->outgoingActionsDone());
    // The creator list is read through the concrete manager class, hence the cast and the null
    // check before any use.
    auto* cache = dynamic_cast<CCacheManager*>(broker->firstTask().engine().cacheManager());
    ASSERT_NE(cache, nullptr);

    const auto symbols = makes<CSymbolCacheFullSnapshotSender>;
    const std::vector<Row> table = {
        {"MKTSUM", makes<CTradeSummary>},
        {"MKTMVR", makes<CMarketMovers>},
        {"AUTH", makes<CUserAccCache>},
        {"IECO", makes<COptionSeries>},
        {"IEPO", makes<COptionSeries>},
        {"AECO", makes<COptionSeries>},
        {"AEPO", makes<COptionSeries>},
        {"AACO", makes<COptionSeries>},
        {"AAPO", makes<COptionSeries>},
        {"ACC", makes<COptionSeries>},
        {"HLD", makes<CHoldingCache>},
        {"ORD", makes<CExecutionReportCache>},
        {"OAU", makes<COrderAuthorisationCache>},
        {"IX", makes<CIndex>},
        {"EQ", makes<CEquity>},
        {"WR", makes<CWarrant>},
        {"CR", makes<CCurrency>},
        {"NWS", makes<CNewsList>},
        {"FT", makes<CFuture>},
        {"CM", makes<CCommodity>},
        {"CH", makes<CCashInstrument>},
        {"TMC", makes<CTailorMadeCombo>},
        {"REC", makes<CBrokerRecommendation>},
        {"BSC", makes<CBrokerSchedule>},
        {"EQSM", symbols},
        {"OPSM", symbols},
        {"WRSM", symbols},
        {"IXSM", symbols},
        {"CRSM", symbols},
        {"CBSM", makes<CCombinationSymbolCache>},
    };
    const auto& filed = cache->filedCreators();
    // The sizes must match before the loop, which uses one index for both lists. A right creator
    // at the wrong position fails too.
    ASSERT_EQ(filed.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(filed[i].first, table[i].kind) << i;
        EXPECT_TRUE(table[i].makesItsClass(filed[i].second)) << table[i].kind;
    }
    // The option kinds and "ACC" share one creator; the symbol lists have one each.
    for (size_t i = 4; i <= 9; ++i)
        EXPECT_EQ(filed[i].second.raw(), filed[3].second.raw()) << filed[i].first;
    // Rows 25 to 28, "OPSM" to "CRSM", are compared with row 24, "EQSM". All five make the same
    // class, so only the pointers can show that the creators are separate.
    for (size_t i = 25; i <= 28; ++i)
        EXPECT_NE(filed[i].second.raw(), filed[24].second.raw()) << filed[i].first;

    // The kept kinds reach the server on both engines; "AUTH" has a cache too.
    for (CBrokerTask* task : {&broker->firstTask(), &broker->secondTask()})
        for (const char* at : {"Q.DB.SRV", "R.RPT.SRV", "S1.AUTH.USR"})
            EXPECT_TRUE(task->engine().isServerKind(LSmartPointer<CAddress>(new CAddress(at)))) << at;
    // "EQ" has a creator in the table but is not a server kind, so having a cache does not by
    // itself make a kind one.
    EXPECT_FALSE(broker->firstTask().engine().isServerKind(LSmartPointer<CAddress>(new CAddress("BHP.EQ.ASX"))));

    // A second server link finds the set-up done.
    host->setupDefaultRoutes();
    // A replaced manager would show here as a different pointer; creators appended again would
    // raise the count above 30.
    EXPECT_EQ(broker->firstTask().engine().cacheManager(), cache);
    EXPECT_EQ(cache->filedCreators().size(), table.size());
    // What the set-up queued goes while the process's pools still stand.
    host.reset();
    // The client was built on this broker's context, so it is destroyed first. The broker belongs
    // to the parts, which live until the test ends.
    broker->stop();
}

} // namespace
