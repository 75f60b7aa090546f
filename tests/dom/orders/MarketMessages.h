/*
 * Builds market data messages from short rows of values, so that a caller states just the fields
 * it cares about. An unset optional leaves its field out of the message, which lets a filter meet
 * entries both with and without a broker number. Order book and trade groups are closed from the
 * inside out before the message is sealed, while price histories leave the finishing to the shared
 * list helpers. The results come back as the general message pointer that can be published or
 * filtered directly.
 */
#pragma once
// Order-book, trade and price-history messages for the filter tests, fuzz
// targets and benchmarks.

#include "da/message/CHistoricalPriceQryResp.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderBookShortFullUpd.h"
#include "da/message/COrdersList.h"
#include "da/message/CPriceHistItem.h"
#include "da/message/CPriceHistList.h"
#include "da/message/CTradeItem.h"
#include "da/message/CTradeUpd.h"
#include "tests/support/ListAnswers.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace wyv::test {

// The default price lets a test name brokers alone: {{7}, {120}} is two orders, both at 100.
struct COrderRow {
    std::optional<uint16_t> broker;
    int32_t price = 100;
};

// Orders with CrossReference, UndisclosedVolume and HiddenVolume, in an
// update of type T (COrderBookFullUpd or one of its kin).
template <typename T = COrderBookFullUpd>
LMessagePtr<CWyvMessage> orderBookUpd(const std::vector<COrderRow>& rows, bool priceLevelsOnly = false)
{
    // T::getType() stamps the message with the type of the chosen T, which is what lets related
    // update types share this body.
    LMessagePtr<T> u(buildMessage<T>(60000, [](T* m) { m->initFromAddressText(T::getType(), "BHP.EQ.ASX", 7); }));
    // Written only when true, so false means that the field is absent, not present with a zero.
    if (priceLevelsOnly)
        u->setPriceLevelsOnly(true);
    auto list = u->addOrderBookList();
    uint32_t n = 0;
    for (const auto& r : rows) {
        auto e = list->addEntry();
        e->setOrderPrice(r.price);
        if (r.broker)
            e->setBrokerNumber(*r.broker);
        e->setCrossReference("XREF");
        e->setUndisclosedVolume(500);
        e->setHiddenVolume(40);
        // IDs count from 1 in row order, so an order can be matched to its row after filtering.
        e->setOrderID(++n);
        e->closeGroup();
    }
    list->closeGroup();
    u->seal();
    return LMessagePtr<CWyvMessage>(u);
}

// Each side's cross reference is written even when its broker number is not, so a filter can be
// tried on a side that has one without the other.
inline LMessagePtr<CWyvMessage> tradeUpd(std::optional<uint16_t> buy, std::optional<uint16_t> sell)
{
    LMessagePtr<CTradeUpd> u(CTradeUpd::createFromAddressText("BHP.EQ.ASX", 3));
    auto t = u->addTradeGroup();
    t->setTradePrice(101);
    if (buy)
        t->setBuyBrokerNumber(*buy);
    t->setBuyXReference("BX");
    if (sell)
        t->setSellBrokerNumber(*sell);
    t->setSellXReference("SX");
    t->closeGroup();
    u->seal();
    return LMessagePtr<CWyvMessage>(u);
}

struct CPricePoint {
    std::optional<int32_t> closing;
    std::optional<float> dilution = {};
    std::optional<int32_t> vwap = {};
    std::optional<uint64_t> volume = {};
};

// The default part of -1 asks for an answer without a part marker.
inline LMessagePtr<CWyvMessage> priceHistory(uint32_t transaction, const std::vector<CPricePoint>& points,
                                             int part = -1)
{
    LMessagePtr<CHistoricalPriceQryResp> r(
        CHistoricalPriceQryResp::createFromAddressText(transaction, "BHP.HST.ASX", 1, 0));
    writeEntries(*r->addPriceHist(), points, [](CPriceHistItem& e, const CPricePoint& p) {
        // The points share one date, so they can be told apart only by their position or their
        // other values.
        e.setPriceDate(TTime(1000));
        if (p.closing)
            e.setClosingPrice(*p.closing);
        if (p.dilution)
            e.setDilutionFactor(*p.dilution);
        if (p.vwap)
            e.setVWAP(*p.vwap);
        if (p.volume)
            e.setTotalTradedVolume(*p.volume);
    });
    return sealedPart(r, part);
}

} // namespace wyv::test
