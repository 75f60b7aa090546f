#include "app/kvhub2/model/MarketItemDefinitions.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {
// A date-time (days since 1899-12-30) as "yyyy-mm-dd hh:nn:ss".
std::string DateTimeText(double t)
{
    using namespace std::chrono;
    const double day = std::floor(t);
    const auto seconds = static_cast<long>(std::llround((t - day) * 86400.0));
    const year_month_day date{sys_days{days{static_cast<int>(day) - 25569}} + days{seconds / 86400}};
    const long s = seconds % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), s / 3600, s / 60 % 60,
                  s % 60);
    return text;
}
} // namespace

std::string DateRangeDescription(double from, double to)
{
    std::string out;
    if (from != 0)
        out += " From: \"" + DateTimeText(from) + "\"";
    if (to != 0)
        out += " To: \"" + DateTimeText(to) + "\"";
    return out;
}

std::string TDataDefinition_HistoricalNewsItems::GetDescription() const
{
    return "Historical News Items: Sources: " + std::to_string(Sources) + " Announcer: \"" + Announcer +
           "\" HeadlineWord: \"" + HeadlineWord + "\"" + DateRangeDescription(RangeStart, RangeEnd);
}

int TDataDefinition_HistoricalNewsItems::Compare(const TDataDefinition& other) const
{
    return CompareMembers(
        *this, other, &TDataDefinition_HistoricalNewsItems::Sources, &TDataDefinition_HistoricalNewsItems::Announcer,
        &TDataDefinition_HistoricalNewsItems::HeadlineWord, &TDataDefinition_HistoricalNewsItems::RangeStart,
        &TDataDefinition_HistoricalNewsItems::RangeEnd);
}

std::string TDataDefinition_RecentNewsItems::GetDescription() const
{
    return "Recent News Items: NewsSourceId: " + std::to_string(NewsSourceId);
}

int TDataDefinition_RecentNewsItems::Compare(const TDataDefinition& other) const
{
    return CompareMembers(*this, other, &TDataDefinition_RecentNewsItems::NewsSourceId);
}

int TDataDefinition_Url::Compare(const TDataDefinition& other) const
{
    return CompareMembers(*this, other, &TDataDefinition_Url::Url);
}

std::string TDataDefinition_BrokerBuySellTradeActivity::GetDescription() const
{
    return "BrokerBuySellTradeActivity: BrokerId: \"" + std::to_string(BrokerId) + "\"" +
           DateRangeDescription(FromDateTime, ToDateTime);
}

int TDataDefinition_BrokerBuySellTradeActivity::Compare(const TDataDefinition& other) const
{
    return CompareMembers(*this, other, &TDataDefinition_BrokerBuySellTradeActivity::BrokerId,
                          &TDataDefinition_BrokerBuySellTradeActivity::FromDateTime,
                          &TDataDefinition_BrokerBuySellTradeActivity::ToDateTime);
}

std::string TDataDefinition_StockBuySellTradeActivity::GetDescription() const
{
    return "StockBuySellTradeActivity: Symbol: \"" + Symbol +
           "\"  SymbolSourceId: " + SymbolSourceIdToName(SymbolSourceId) +
           DateRangeDescription(FromDateTime, ToDateTime);
}

int TDataDefinition_StockBuySellTradeActivity::Compare(const TDataDefinition& other) const
{
    return CompareAfter<TDataDefinition_RefSymboled>(*this, other,
                                                     &TDataDefinition_StockBuySellTradeActivity::FromDateTime,
                                                     &TDataDefinition_StockBuySellTradeActivity::ToDateTime);
}

std::string TDataDefinition_MarketBuySellTradeActivity::GetDescription() const
{
    return "MarketBuySellTradeActivity: MarketId: \"" + std::to_string(MarketId) + "\"" +
           DateRangeDescription(FromDateTime, ToDateTime);
}

int TDataDefinition_MarketBuySellTradeActivity::Compare(const TDataDefinition& other) const
{
    return CompareMembers(*this, other, &TDataDefinition_MarketBuySellTradeActivity::MarketId,
                          &TDataDefinition_MarketBuySellTradeActivity::FromDateTime,
                          &TDataDefinition_MarketBuySellTradeActivity::ToDateTime);
}

TDataDefinition_OrderBookQuote::TDataDefinition_OrderBookQuote(std::string symbol, std::uint8_t source,
                                                               bool hasQuantity, std::uint32_t quantity,
                                                               std::uint8_t buyOrSell)
    : TDataDefinition_RefSymboled(dcOrderBookQuote, std::move(symbol), source), HasQuantity(hasQuantity),
      Quantity(quantity), BuyOrSell(buyOrSell)
{
}

int TDataDefinition_OrderBookQuote::Compare(const TDataDefinition& other) const
{
    return CompareAfter<TDataDefinition_RefSymboled>(*this, other, &TDataDefinition_OrderBookQuote::HasQuantity,
                                                     &TDataDefinition_OrderBookQuote::Quantity,
                                                     &TDataDefinition_OrderBookQuote::BuyOrSell);
}

} // namespace ulmar
