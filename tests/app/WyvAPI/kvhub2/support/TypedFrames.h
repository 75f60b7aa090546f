// Gateway frames built by the main catalogue's typed messages, as the
// gateway sends them: a top-of-book summary update and a price update.
#pragma once

#include <cstdint>
#include <vector>

#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/CPriceUpd.h"
#include "da/message/MainMessageSet.h"

namespace ulmar::test {

template <class M>
std::vector<std::uint8_t> SealedBytes(wyv::LMessagePtr<M>& m)
{
    m->seal();
    const std::uint8_t* b = m->bytes();
    return std::vector<std::uint8_t>(b, b + (b[2] | (b[3] << 8)));
}

inline std::vector<std::uint8_t> TypedTopSummaryFrame(const char* address, std::uint32_t sequence)
{
    wyv::mainMessageSetInstance();
    wyv::LMessagePtr<wyv::COrderBookTopSummaryUpd> m(
        wyv::COrderBookTopSummaryUpd::createFromAddressText(address, sequence));
    wyv::LSmartPointer<wyv::COrderBookTopSummaryItem> w = m->addOrderBookTopSummaryGroup();
    w->setBestAskPrice(4105);
    w->setBestAskVolume(12000);
    w->setBestAsksNumber(7);
    w->setBestBidPrice(4100);
    w->setBestBidVolume(9000);
    w->setBestBidsNumber(5);
    w->setLastPriceBuyVolume(300);
    w->setLastPriceSellVolume(200);
    w->closeGroup();
    return SealedBytes(m);
}

inline std::vector<std::uint8_t> TypedPriceFrame(const char* address, std::uint32_t sequence)
{
    wyv::mainMessageSetInstance();
    wyv::LMessagePtr<wyv::CPriceUpd> m(wyv::CPriceUpd::createFromAddressText(address, sequence));
    wyv::LSmartPointer<wyv::CPriceItem> w = m->addPriceGroup();
    w->setOpeningPrice(4000);
    w->setHighPrice(4200);
    w->setLowPrice(3950);
    w->setLastPrice(4105);
    w->setNumberOfTrades(1234);
    w->setTotalTradedVolume(5000000);
    w->setTurnover(2050000000);
    w->setStatusNote("OK");
    w->closeGroup();
    return SealedBytes(m);
}

} // namespace ulmar::test
