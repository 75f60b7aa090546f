/*
 * Builds the components that report whether the feeds are online, and files the creators of the
 * two market caches. setupMarketStatusRoutes reads two optional settings through secondsFrom,
 * starts the heartbeat, then walks kStatusRows and stores, configures and registers one component
 * per row. The returned object owns them all, and its destructor stops the heartbeat.
 */
#include "app/WyvClient/RoutesMarket.h"

#include "dom/market/status/FixOnlineStatusManager.h"
#include "dom/market/status/Heartbeat.h"
#include "dom/market/status/MarketOnlineStatus.h"
#include "bus/cache/CacheManager.h"
#include "dom/marketcache/MarketMovers.h"
#include "dom/marketcache/TradeSummary.h"
#include "sys/message/Factory.h"

#include <cstdlib>
#include <string>

namespace wyv {

namespace {

// Seconds from the variable, 0 when it is not set to 1 to 3600.
uint32_t secondsFrom(const char* variable)
{
    // Zero doubles as "not set", so callers keep their own default. The whole text must be a
    // number: "30" gives 30, while "30s" stops at the "s" and gives 0. "-5" wraps to a huge
    // unsigned value and fails the upper limit.
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0')
        return 0;
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(text, &end, 10);
    if (*end != '\0' || seconds < 1 || seconds > 3600)
        return 0;
    return static_cast<uint32_t>(seconds);
}

struct CStatusRow {
    const char* feed;
    const char* name; // null: the manager's row
    const char* second;
};

// Row order is creation and registration order. The row with null names becomes the manager, so it
// must not reach the code that reads name and second.
const CStatusRow kStatusRows[] = {
    {"FEED.MKTST.CLI", "WYVCLI.MKTST.CLI", "HUB.MKTST.CLI"},    {"FEED.MKTST.ASX", "WYVCLI.MKTST.ASX", "HUB.MKTST.ASX"},
    {"FEED.MKTST.HST", "WYVCLI.MKTST.HST", "WYVCLI.MKTST.HST"}, {"FEED.HB.CLI", nullptr, nullptr},
    {"FEED.MKTST.NSX", "WYVCLI.MKTST.NSX", "HUB.MKTST.NSX"},    {"FEED.NWSST.AUS", "WYVCLI.NWSST.AUS", "HUB.NWSST.AUS"},
    {"FEED.NWSST.AAP", "WYVCLI.NWSST.AAP", "HUB.NWSST.AAP"},    {"FEED.MKTST.FOR", "WYVCLI.MKTST.FOR", "HUB.MKTST.FOR"},
    {"FEED.MKTST.FX", "WYVCLI.MKTST.FX", "HUB.MKTST.FX"},       {"FEED.NWSST.DJN", "WYVCLI.NWSST.DJN", "HUB.NWSST.DJN"},
};

LSmartPointer<CAddress> address(const char* text) { return LSmartPointer<CAddress>(new CAddress(text)); }

} // namespace

CMarketStatusRoutes::~CMarketStatusRoutes()
{
    // Null when set-up threw before the heartbeat was made. If its registration throws, this stop
    // runs on a heartbeat that was never started.
    if (heartbeat)
        heartbeat->stop();
}

std::shared_ptr<CMarketStatusRoutes> setupMarketStatusRoutes()
{
    auto routes = std::make_shared<CMarketStatusRoutes>();
    const uint32_t moved = secondsFrom("WYV_HEARTBEAT_PERIOD");
    // One value serves both as time-out and as period: 30 gives 30 and 30, and a rejected 5000
    // leaves 10 and 10.
    const uint32_t period = moved != 0 ? moved : 10;
    const uint32_t retry = secondsFrom("WYV_STATUS_RETRY");
    routes->heartbeat =
        new CHeartbeat(address("FEED.HB.CLI"), address("WYVCLI.HB.CLI"), address("CLOSED.NET.ADM"), period, period);
    routes->heartbeat->registerBroker();
    routes->heartbeat->start();
    for (const CStatusRow& row : kStatusRows) {
        if (row.name == nullptr) {
            LSmartPointer<CFixOnlineStatusManager> manager(
                new CFixOnlineStatusManager(address(row.feed), "CLI", "FEED", "HUB"));
            routes->statuses.push_back(LSmartPointer<IComponent>(static_cast<IServiceProvider*>(manager.raw())));
            manager->setName("FIXSTATUS.MNGR.ADM");
            if (retry != 0)
                manager->setRetryDelays(retry, retry);
            manager->registerBroker();
            continue;
        }
        LSmartPointer<CMarketOnlineStatus> status(
            new CMarketOnlineStatus(address(row.feed), address("WYVCLI.HB.CLI"), 15));
        // Stored before it is registered, so a registration that throws finds the component
        // already in the list.
        routes->statuses.push_back(LSmartPointer<IComponent>(static_cast<IPublisher*>(status.raw())));
        status->setName(row.name);
        if (retry != 0)
            status->setRetryDelays(retry, retry);
        status->addSourceAddress(address(row.second));
        status->registerBroker();
    }
    return routes;
}

void registerMarketCacheCreators(CCacheManager& cache)
{
    cache.registerCreator("MKTSUM", CCacheableCreator(new LStandardCreator<LSmartPointer<ICacheable>, CTradeSummary>));
    // The factory's movers do not publish volumes.
    cache.registerCreator("MKTMVR",
                          CCacheableCreator(new LStandardCreator<LSmartPointer<ICacheable>, CMarketMovers, false>));
}

} // namespace wyv
