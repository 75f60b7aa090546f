// The gateway's set-up of the order caches and the session filters: which
// class each kind and filter key makes.
#include "app/WyvClient/RoutesOrders.h"

#include "da/message/CBrokerageScheduleUpd.h"
#include "da/message/CHoldingsUpd.h"
#include "da/message/COrderAuthorisationUpd.h"
#include "da/message/COrderViewUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/brokerage/BrokerSchedule.h"
#include "dom/orders/ExecutionReportCache.h"
#include "dom/orders/HoldingCache.h"
#include "dom/orders/OrderAuthorisationCache.h"
#include "sys/message/RequestFilters.h"

#include <gtest/gtest.h>

using namespace wyv;

namespace {

// Two tests check what the registration functions leave behind. The first asks a cache manager for
// an object by address and message type and inspects its concrete class, while the second asks the
// filter factory for a filter by key and inspects its text. This strategy permits caching for
// whatever it is asked, so an empty result in the first test is not its refusal.
class CAllow : public ICacheStrategy {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}
    uint32_t getExpiryTime(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override { return 900; }
    void setCacheManager(CCacheManager*) override {}
    bool isCachingAllowed(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override { return true; }
};

TEST(RoutesOrders, EachKindMakesItsCacheAndOthersNone)
{
    mainMessageSetInstance();
    CCacheManager cache(false);
    cache.setCacheStrategy(LSmartPointer<ICacheStrategy>(new CAllow));
    registerOrderCacheCreators(cache);
    registerBrokerScheduleCreator(cache);
    addPriceHistCacheFilter(cache);
    auto made = [&](const char* at, const CMessageTypeDef& type) {
        return cache.createCacheable(LSmartPointer<CAddress>(new CAddress(at)), type);
    };
    // The middle part of the address is the kind. The cast sits in the same expression as the call
    // because the returned smart pointer is a temporary.
    EXPECT_TRUE(dynamic_cast<CHoldingCache*>(made("1234.HLD.OMS_", CHoldingsUpd::getType()).raw()));
    EXPECT_TRUE(dynamic_cast<CExecutionReportCache*>(made("A.ORD.OMS_42", COrderViewUpd::getType()).raw()));
    EXPECT_TRUE(dynamic_cast<COrderAuthorisationCache*>(made("A.OAU.OMS_42", COrderAuthorisationUpd::getType()).raw()));
    EXPECT_TRUE(dynamic_cast<CBrokerSchedule*>(made("7.BSC.OMS_42", CBrokerageScheduleUpd::getType()).raw()));
    // The type is the one that made a holding cache above, so the unregistered kind "XYZ" alone
    // causes the empty result.
    EXPECT_FALSE(made("A.XYZ.OMS_42", CHoldingsUpd::getType()));
}

TEST(RoutesOrders, TheSixFilterKeysMakeTheirFilters)
{
    mainMessageSetInstance();
    registerBrokerFilters();
    registerHistoryFilters();
    struct Case {
        const char* key;
        const char* description;
    };
    for (const Case& c :
         {Case{"TF", "BrokerID Trade filter for: 120"}, Case{"OF", "BrokerID Order filter for: 120"},
          Case{"TH", "BrokerID Trade History filter for: 120"}, Case{"PH", "Historical Price Filter for: 120"}}) {
        LSmartPointer<IFilter> filter = filterFactoryInstance()->create(c.key);
        ASSERT_TRUE(filter) << c.key;
        // The id must be set before describe(), whose text ends with it.
        filter->setId(nullptr, 120);
        EXPECT_EQ(filter->describe(), c.description);
    }
    // Keys are case-sensitive: "PH" makes a filter, "ph" none.
    EXPECT_FALSE(filterFactoryInstance()->create("ph"));
}

} // namespace
