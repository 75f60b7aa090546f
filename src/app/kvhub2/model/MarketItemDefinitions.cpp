#include "app/kvhub2/model/MarketItemDefinitions.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {
template <class T>
int Cmp(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int CmpText(const std::string& a, const std::string& b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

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
    const auto& o = static_cast<const TDataDefinition_HistoricalNewsItems&>(other);
    if (int c = Cmp(Sources, o.Sources))
        return c;
    if (int c = CmpText(Announcer, o.Announcer))
        return c;
    if (int c = CmpText(HeadlineWord, o.HeadlineWord))
        return c;
    if (int c = Cmp(RangeStart, o.RangeStart))
        return c;
    return Cmp(RangeEnd, o.RangeEnd);
}

std::string TDataDefinition_RecentNewsItems::GetDescription() const
{
    return "Recent News Items: NewsSourceId: " + std::to_string(NewsSourceId);
}

int TDataDefinition_RecentNewsItems::Compare(const TDataDefinition& other) const
{
    return Cmp(NewsSourceId, static_cast<const TDataDefinition_RecentNewsItems&>(other).NewsSourceId);
}

int TDataDefinition_Url::Compare(const TDataDefinition& other) const
{
    return CmpText(Url, static_cast<const TDataDefinition_Url&>(other).Url);
}

std::string TDataDefinition_BrokerBuySellTradeActivity::GetDescription() const
{
    return "BrokerBuySellTradeActivity: BrokerId: \"" + std::to_string(BrokerId) + "\"" +
           DateRangeDescription(FromDateTime, ToDateTime);
}

int TDataDefinition_BrokerBuySellTradeActivity::Compare(const TDataDefinition& other) const
{
    const auto& o = static_cast<const TDataDefinition_BrokerBuySellTradeActivity&>(other);
    if (int c = Cmp(BrokerId, o.BrokerId))
        return c;
    if (int c = Cmp(FromDateTime, o.FromDateTime))
        return c;
    return Cmp(ToDateTime, o.ToDateTime);
}

std::string TDataDefinition_StockBuySellTradeActivity::GetDescription() const
{
    return "StockBuySellTradeActivity: Symbol: \"" + Symbol +
           "\"  SymbolSourceId: " + SymbolSourceIdToName(SymbolSourceId) +
           DateRangeDescription(FromDateTime, ToDateTime);
}

int TDataDefinition_StockBuySellTradeActivity::Compare(const TDataDefinition& other) const
{
    if (int c = TDataDefinition_RefSymboled::Compare(other))
        return c;
    const auto& o = static_cast<const TDataDefinition_StockBuySellTradeActivity&>(other);
    if (int c = Cmp(FromDateTime, o.FromDateTime))
        return c;
    return Cmp(ToDateTime, o.ToDateTime);
}

std::string TDataDefinition_MarketBuySellTradeActivity::GetDescription() const
{
    return "MarketBuySellTradeActivity: MarketId: \"" + std::to_string(MarketId) + "\"" +
           DateRangeDescription(FromDateTime, ToDateTime);
}

int TDataDefinition_MarketBuySellTradeActivity::Compare(const TDataDefinition& other) const
{
    const auto& o = static_cast<const TDataDefinition_MarketBuySellTradeActivity&>(other);
    if (int c = Cmp(MarketId, o.MarketId))
        return c;
    if (int c = Cmp(FromDateTime, o.FromDateTime))
        return c;
    return Cmp(ToDateTime, o.ToDateTime);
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
    if (int c = TDataDefinition_RefSymboled::Compare(other))
        return c;
    const auto& o = static_cast<const TDataDefinition_OrderBookQuote&>(other);
    if (int c = Cmp(HasQuantity, o.HasQuantity))
        return c;
    if (int c = Cmp(Quantity, o.Quantity))
        return c;
    return Cmp(BuyOrSell, o.BuyOrSell);
}

} // namespace ulmar
