#include "tools/wyvsim/SimFeeds.h"

#include "tools/wyvsim/SimActivity.h"
#include "tools/wyvsim/SimAggregates.h"
#include "tools/wyvsim/SimNews.h"
#include "tools/wyvsim/SimOrders.h"
#include "tools/wyvsim/SimSecurity.h"

#include "da/message/CHistoricalTradeQryReq.h"
#include "da/message/CHistoricalTradeQryResp.h"
#include "da/message/CPriceQryReq.h"
#include "da/message/CPriceQryResp.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CTradeQryReq.h"
#include "da/message/CTradeQryResp.h"
#include "da/message/CTradeUpd.h"

#include <ctime>
#include <map>
#include <mutex>

namespace wyv::sim {

namespace {

uint32_t seedOf(const std::string& address)
{
    uint32_t h = 2166136261u; // FNV-1a
    for (unsigned char c : address)
        h = (h ^ c) * 16777619u;
    return h;
}

TTime now() { return TTime(static_cast<int32_t>(::time(nullptr))); }

void fillPrice(CPriceItem& p, const std::string& address, uint32_t n)
{
    const int32_t open = simPrice(address, 0);
    const int32_t last = simPrice(address, n);
    p.setLastPrice(last);
    p.setOpeningPrice(open);
    p.setHighPrice(std::max(open, last) + static_cast<int32_t>(n % 7));
    p.setLowPrice(std::min(open, last) - static_cast<int32_t>(n % 5));
    p.setClosingPrice(open - 12);
    p.setNumberOfTrades(n);
    p.setTotalTradedVolume(uint64_t(n) * 100u + (seedOf(address) % 1000));
    p.setTurnover(uint64_t(n) * 100u * static_cast<uint64_t>(last));
    p.setLastTradedTime(now());
    p.setLastPriceMovement(static_cast<uint8_t>(last >= simPrice(address, n ? n - 1 : 0) ? '+' : '-'));
}

void fillTrade(CTradeItem& t, const std::string& address, uint32_t n)
{
    t.setTradeID(n);
    t.setTradePrice(simPrice(address, n));
    t.setTradeVolume(static_cast<int32_t>(100 * (1 + (seedOf(address) + n) % 50)));
    t.setTradeTime(now());
    t.setBuyBrokerNumber(static_cast<uint16_t>(1 + n % 97));
    t.setSellBrokerNumber(static_cast<uint16_t>(1 + (n * 7) % 97));
    t.setSide(static_cast<uint8_t>(n % 2 ? '1' : '2')); // buy, sell
}

std::vector<CSimFeed> buildFeeds()
{
    std::vector<CSimFeed> feeds{
        {CPriceQryReq::TYPE_ID, "quotes",
         [](const CWyvMessage& request) {
             LMessagePtr<CPriceQryResp> r(
                 CPriceQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
             auto p = r->addPriceGroup();
             fillPrice(*p, request.getAddress(), 0);
             p->closeGroup();
             return sealed(r);
         },
         [](const std::string& address, uint32_t n) {
             LMessagePtr<CPriceUpd> m(CPriceUpd::createFromAddressText(address.c_str(), n));
             auto p = m->addPriceGroup();
             fillPrice(*p, address, n);
             p->closeGroup();
             return sealed(m);
         },
         nullptr, simPriceSequence},
        {CTradeQryReq::TYPE_ID, "trades",
         [](const CWyvMessage& request) {
             LMessagePtr<CTradeQryResp> r(
                 CTradeQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
             r->setFullSnapshot(true);
             auto list = r->addCOS();
             for (uint32_t i = 1; i <= 5; ++i) {
                 auto t = list->addEntry();
                 fillTrade(*t, request.getAddress(), i);
                 t->closeGroup();
             }
             list->closeGroup();
             return sealed(r);
         },
         [](const std::string& address, uint32_t n) {
             LMessagePtr<CTradeUpd> m(CTradeUpd::createFromAddressText(address.c_str(), n));
             auto t = m->addTradeGroup();
             fillTrade(*t, address, n);
             t->closeGroup();
             return sealed(m);
         }},
    };
    for (auto& f : orderFeeds())
        feeds.push_back(std::move(f));
    return feeds;
}

std::vector<CSimQuery> buildQueries()
{
    std::vector<CSimQuery> queries{
        {CHistoricalTradeQryReq::TYPE_ID, "trade-history",
         [](const CWyvMessage& request, int part, int parts, int rows) {
             LMessagePtr<CHistoricalTradeQryResp> r(CHistoricalTradeQryResp::createFromAddressText(
                 request.getTransactionId(), request.getAddress(), 1, 0));
             auto list = r->addCOS();
             for (int i = 0; i < rows; ++i) {
                 auto t = list->addEntry();
                 fillTrade(*t, request.getAddress(), static_cast<uint32_t>(part * rows + i + 1));
                 t->closeGroup();
             }
             list->closeGroup();
             if (parts > 1)
                 r->setPartialResponse(part == 0 ? 0 : part == parts - 1 ? 2 : 1, false);
             return sealed(r);
         }},
    };
    for (auto& q : orderQueries())
        queries.push_back(std::move(q));
    for (auto& q : activityQueries())
        queries.push_back(std::move(q));
    return queries;
}

} // namespace

uint32_t simPriceSequence(const std::string& address)
{
    static std::mutex lock;
    static std::map<std::string, uint32_t> last;
    std::lock_guard<std::mutex> guard(lock);
    return ++last[address];
}

int32_t simPrice(const std::string& address, uint32_t n)
{
    const uint32_t seed = seedOf(address);
    const int32_t base = 1000 + static_cast<int32_t>(seed % 9000);
    // A bounded walk: the same n always gives the same price.
    uint32_t x = seed ^ (n * 2654435761u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return base + static_cast<int32_t>(x % 41) - 20 + static_cast<int32_t>((n / 10) % 30);
}

const std::vector<CSimFeed>& simFeeds()
{
    static const std::vector<CSimFeed> feeds = [] {
        std::vector<CSimFeed> all = buildFeeds();
        for (CSimFeed& more : aggregateFeeds())
            all.push_back(std::move(more));
        for (CSimFeed& more : newsFeeds())
            all.push_back(std::move(more));
        return all;
    }();
    return feeds;
}

const std::vector<CSimQuery>& simQueries()
{
    static const std::vector<CSimQuery> queries = buildQueries();
    return queries;
}

const CSimFeed* findFeed(uint16_t type, bool brokerBooks)
{
    if (const CSimFeed* security = brokerBooks ? nullptr : findSecurityFeed(type))
        return security;
    for (const auto& f : simFeeds())
        if (f.subscription == type)
            return &f;
    return nullptr;
}

const CSimQuery* findQuery(uint16_t type)
{
    for (const auto& q : simQueries())
        if (q.request == type)
            return &q;
    return nullptr;
}

} // namespace wyv::sim
