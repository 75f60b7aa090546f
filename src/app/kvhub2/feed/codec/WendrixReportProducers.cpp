#include "app/kvhub2/feed/codec/WendrixReportProducers.h"

#include <charconv>
#include <cmath>

namespace ulmar {

namespace {

constexpr const char* WendrixReportProducersUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixMessage";

template <class P>
const P& ParamsOf(const TProduceRequest& r)
{
    const auto* p = dynamic_cast<const P*>(r.Params);
    ULMAR_ASSERT(p != nullptr, WendrixReportProducersUnit);
    return *p;
}

bool WholeNumber(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

} // namespace

std::uint32_t PriceHistoryIntervalSeconds(std::uint8_t interval)
{
    static const std::uint32_t seconds[] = {60, 300, 900, 1800, 86400};
    return interval < 5 ? seconds[interval] : 0;
}

std::string SymbolSourceExchangeCode(std::uint8_t id)
{
    // The exchange column of the symbol source table for the sources that
    // have price history: the ASX family, the NSX family, foreign listings.
    if (id == 1 || (id >= 3 && id <= 12))
        return "ASX";
    if (id >= 15 && id <= 18)
        return "NSX";
    if (id == 13)
        return "FOR";
    return "";
}

TBytes TMessageTypeProducer::ProduceTTimeFromZoneTime(int zone, double dateTime) const
{
    return ProduceTTime(Services().Timezones().LocalToUtc(zone, dateTime));
}

TBytes TMessageTypeProducer::ProduceTTimeFromDate(int day, int zone, bool endOfDay) const
{
    double date = day == 0 ? 25570.0 : day;
    if (date < 25569.0)
        throw EUlmarConnectionException("Date too early");
    if (endOfDay)
        date += 1.0 - 1.0 / 86400.0;
    return ProduceTTime(Services().Timezones().LocalToUtc(zone, date));
}

std::optional<TBytes> TMessageTypeProducer::BuildHistoricalTradeRequest(const TProduceRequest& r)
{
    const auto& p = ParamsOf<TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate>(r);
    BeginQueryRequest(r, r.Code);
    WriteField(pf::COSDepth, ProduceTUInt16NonNegative(r.HistoryAmount));
    WriteField(pf::LastTradeId, ProduceTUInt32(0));
    if (p.Day != 0)
        WriteField(pf::TradeDate, ProduceTTimeFromDate(p.Day, r.TimeZoneIndex, false));
    return WriteRawMessage();
}

std::optional<TBytes> TMessageTypeProducer::BuildActivityRequest(const TProduceRequest& r, bool byBroker)
{
    const auto& p = ParamsOf<TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes>(r);
    int broker = 0;
    if (byBroker && !WholeNumber(r.Code, broker)) {
        Services().Log(
            lmtError, "FeedSvc Wendrix: BrokerActivityReportQryReq.Produce: Could not extract BrokerNumber: " + r.Code);
        return std::nullopt;
    }
    BeginQueryRequest(r, p.From != 0 || p.To != 0 ? "BRK.RPT.HST" : "BRK.RPT.ASX");
    if (byBroker)
        WriteField(pf::BrokerNumber, ProduceTUInt16(static_cast<std::uint32_t>(broker)));
    else if (r.Code != "*.EQ.ASX")
        WriteText(pf::SecurityAddress, r.Code);
    if (p.From != 0)
        WriteField(pf::TradeDate, ProduceTTimeFromZoneTime(r.TimeZoneIndex, p.From));
    if (p.To != 0)
        WriteField(pf::ToTradeDate, ProduceTTimeFromDate(static_cast<int>(std::floor(p.To)), r.TimeZoneIndex, true));
    return WriteRawMessage();
}

std::optional<TBytes> TMessageTypeProducer::BuildHistoricalPriceRequest(const TProduceRequest& r)
{
    const auto& p = ParamsOf<TFeedSvc_Wendrix_PhysicalSubscriptionParams_PriceHistory>(r);
    const bool adjusted = Services().AdjustedPriceHistory();
    BeginQueryRequest(r, r.Code);
    WriteText(pf::SecurityExchange, SymbolSourceExchangeCode(p.SymbolSource));
    if (adjusted)
        WriteField(pf::Adjusted, ProduceTBool(true));
    WriteField(pf::IncludeNonChartingData, ProduceTBool(p.Extra));
    if (!(adjusted && p.Interval == 4))
        WriteField(pf::PriceHistoryPeriod, ProduceLongWord(PriceHistoryIntervalSeconds(p.Interval)));
    if (r.HistoryAmount > 0)
        WriteField(pf::LimitNumItems, ProduceLongWord(static_cast<std::uint32_t>(r.HistoryAmount)));
    if (p.From != 0)
        WriteField(pf::FromDate, ProduceTTime(p.From));
    if (p.To != 0)
        WriteField(pf::ToDate, ProduceTTime(p.To));
    return WriteRawMessage();
}

} // namespace ulmar
