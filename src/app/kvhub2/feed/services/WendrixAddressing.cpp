// From a logical subscription (definition, source, address) to the physical
// subscriptions that it needs, and the gateway address helpers.
#include "app/kvhub2/feed/codec/WendrixMessageObjects.h"
#include "app/kvhub2/feed/services/WendrixSubscriptions.h"
#include "app/kvhub2/model/AccountDefinitions.h"
#include "app/kvhub2/model/MarketItemDefinitions.h"
#include "app/kvhub2/model/PriceHistoryDefinitions.h"
#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {
constexpr const char* WendrixAddressingUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixRaw";

// Builds one physical definition, taking over the parameters. A caller that passes none gets a
// Null parameters object, so Params is set in every definition built here and its readers need no
// null check.
TFeedSvc_Wendrix_PhysicalDefinition Def(const std::string& address, std::uint8_t type,
                                        TPhysicalSubscriptionParamsPtr params = nullptr)
{
    TFeedSvc_Wendrix_PhysicalDefinition d;
    d.Address = address;
    d.SubscriptionType = type;
    d.Params = params ? std::move(params) : std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_Null>();
    return d;
}
} // namespace

// Cuts from the right, so the code may itself contain dots: "ABC.D.EQ.ASX" gives code "ABC.D",
// kind "EQ" and market "ASX". The outputs are cleared first but may be partly filled on false:
// "X.ASX" sets only the market, and "A.B." sets code and kind but no market. Use them as a whole
// address only when the result is true.
bool SplitWendrixAddress(const std::string& address, std::string& code, std::string& kind, std::string& market)
{
    code.clear();
    kind.clear();
    market.clear();
    const auto last = address.rfind('.');
    if (last == std::string::npos)
        return false;
    market = address.substr(last + 1);
    // A dot in first place has nothing before it to search. Without this exit, last - 1 would wrap
    // round to npos, and the next rfind would find the same dot again.
    if (last == 0)
        return false;
    const auto second = address.rfind('.', last - 1);
    if (second == std::string::npos)
        return false;
    kind = address.substr(second + 1, last - second - 1);
    code = address.substr(0, second);
    return !code.empty() && !kind.empty() && !market.empty();
}

std::string JoinWendrixAddress(const std::string& code, const std::string& kind, const std::string& market)
{
    return code + "." + kind + "." + market;
}

// Maps the kind part of a symbol list address to its subscription type. The match is exact and
// case-sensitive, and type is written only on success, so a caller must give it a value of its own
// beforehand.
bool SymbolListSubscriptionType(const std::string& kind, std::uint8_t& type)
{
    for (const char* k : {"EQSM", "OPSM", "WRSM", "IXSM", "CRSM"})
        if (kind == k) {
            type = wyvstSymbol;
            return true;
        }
    if (kind == "CBSM") {
        type = wyvstCombinationSymbol;
        return true;
    }
    return false;
}

// Swaps the market part for HST and keeps the rest: "ABC.EQ.ASX" becomes "ABC.EQ.HST". An address
// that does not split into three non-empty parts comes back unchanged, not empty.
std::string HistoryAddressOf(const std::string& address)
{
    std::string code, kind, market;
    if (!SplitWendrixAddress(address, code, kind, market))
        return address;
    return JoinWendrixAddress(code, kind, "HST");
}

// Returns the complete address, not just its code part, or an empty string for a combination that
// has none. Market 1, segment 4, sort type 2 gives "EQPCG" + "10" + ".MKTMVR.ASX", that is
// "EQPCG10.MKTMVR.ASX". BuildReportDefinitions takes the empty string as an invalid definition.
std::string MarketMoversCode(int marketId, int segment, int sortType)
{
    static const char* const lists[] = {"EQVAL", "EQVOL", "EQPCG", "EQPCL"};
    static const char* const segments[] = {"",   "SC", "MC", "LC", "10", "15", "20",
                                           "25", "30", "35", "40", "45", "50", "55"};
    // The limits here and on segment below are the last indexes of the two tables (4 and 14
    // entries); a table that grows needs its limit raised with it.
    if (sortType < 0 || sortType > 3)
        return "";
    std::string code = lists[sortType];
    if (marketId == 1) {
        // Segment 0 is valid and adds nothing to the code: sort type 0 then gives
        // "EQVAL.MKTMVR.ASX". Market 2 has no segments, so its branch ignores the value, even one
        // out of range.
        if (segment < 0 || segment > 13)
            return "";
        return code + segments[segment] + ".MKTMVR.ASX";
    }
    if (marketId == 2)
        return code + ".MKTMVR.NSX";
    return "";
}

// The ids are not contiguous: 17 and 18 have no address, nor has anything below 5 or above 19.
// Those return an empty string, which BuildReportDefinitions asserts against, so a new service id
// must be added here before it can be subscribed.
std::string ServiceStatusAddress(int serviceId)
{
    switch (serviceId) {
        case 5: return "WYVCLI.MKTST.ASX";
        case 6: return "WYVCLI.MKTST.CLI";
        case 7: return "WYVCLI.MKTST.HST";
        case 8: return "WYVCLI.NWSST.AUS";
        case 9: return "WYVCLI.NWSST.SFE";
        case 10: return "WYVCLI.NWSST.AAP";
        case 11: return "WYVCLI.MKTST.FOR";
        case 12: return "WYVCLI.MKTST.FX";
        case 13: return "WYVCLI.NWSST.DJN";
        case 14: return "WYVCLI.MKTST.SFE";
        case 15: return "WYVCLI.NWSST.REU";
        case 16: return "WYVCLI.MKTST.ABN";
        case 19: return "WYVCLI.MKTST.NSX";
        default: return "";
    }
}

// The channel decides which class the definition is cast to, and static_cast does not check it, so
// a definition must carry the channel that belongs to its class. Channels other than these two
// yield -1.
int TFeedSvc_Wendrix_Subscriptions::HistoryAmountOf(const TDataDefinition& definition)
{
    if (definition.DataChannel == dcSales)
        return static_cast<const TDataDefinition_Sales&>(definition).HistoryAmount;
    if (definition.DataChannel == dcPriceHistory)
        return static_cast<const TDataDefinition_BasePriceHistory&>(definition).HistoryAmount;
    return -1;
}

// Tests for an empty address only; its form is not looked at. The refusal is logged here, so
// callers just return false.
bool TFeedSvc_Wendrix_Subscriptions::CheckAddress(const std::string& address, const TDataDefinition& definition) const
{
    if (!address.empty())
        return true;
    Services().Log(lmtError, "FeedSvc Wendrix: Empty WendrixSecurityAddress provided for DataDefinition: " +
                                 definition.GetDescription());
    return false;
}

// The channels subscribed at the item's own address (most check that it is
// not empty); none when the channel is not one of them.
std::optional<bool> TFeedSvc_Wendrix_Subscriptions::BuildAddressedDefinitions(const TDataDefinition& d,
                                                                              std::uint8_t symbolSourceId,
                                                                              const std::string& address,
                                                                              TFeedSvc_Wendrix_PhysicalDefinitions& out)
{
    // The result has three states. No value means the channel is not handled here and
    // BuildPhysicalDefinitions goes on to the report channels; false means that it is handled here
    // but refused, which ends the search; true means that out was filled. Each refusal comes
    // before the first push_back, so false adds nothing to out.
    switch (d.DataChannel) {
        case dcDepth:
            if (!CheckAddress(address, d))
                return false;
            out.push_back(Def(address, static_cast<const TDataDefinition_Depth&>(d).Short ? wyvstOrderBookShort
                                                                                          : wyvstOrderBookFull));
            return true;
        case dcSales: {
            if (!CheckAddress(address, d))
                return false;
            const auto& s = static_cast<const TDataDefinition_Sales&>(d);
            // A date of 0 asks for the trade subscription, which needs no parameters. Another date
            // selects the historical type and travels in the parameters, since the address is the
            // same for both.
            if (s.Date() != 0)
                out.push_back(Def(address, wyvstHistoricalTrade,
                                  std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate>(s.Date())));
            else
                out.push_back(Def(address, wyvstTrade));
            return true;
        }
        case dcPriceHistory: {
            if (!CheckAddress(address, d))
                return false;
            // The cast goes to the base class of the price histories, so all that is sent has to
            // be reachable from there. The symbol source is the one handed in by the caller, not
            // one read from the definition.
            const auto& h = static_cast<const TDataDefinition_BasePriceHistory&>(d);
            auto params = std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_PriceHistory>();
            params->SymbolSource = symbolSourceId;
            params->Extra = h.Extra();
            params->Interval = h.IntervalUnit;
            params->From = h.RequestFromDateTime;
            params->To = h.RequestToDateTime;
            out.push_back(Def(address, wyvstHistoricalPrice, std::move(params)));
            return true;
        }
        case dcSecurity:
            if (!CheckAddress(address, d))
                return false;
            // The source decides how many physical subscriptions one security needs. Sources 3 and
            // 4 need two at the same address, told apart only by their type, so the address alone
            // does not identify a physical subscription. Sources 11, 13 and 18 use the price type
            // in place of the security type.
            if (symbolSourceId == 3 || symbolSourceId == 4) {
                out.push_back(Def(address, wyvstSecurity));
                out.push_back(Def(address, wyvstEquityProperty));
            } else if (symbolSourceId == 11 || symbolSourceId == 13 || symbolSourceId == 18) {
                out.push_back(Def(address, wyvstPrice));
            } else {
                out.push_back(Def(address, wyvstSecurity));
            }
            return true;
        case dcSymbols: {
            if (!CheckAddress(address, d))
                return false;
            ULMAR_ASSERT(static_cast<const TDataDefinition_Symbols&>(d).HoldsOne(), WendrixAddressingUnit);
            std::string code, kind, market;
            // The result of the split is not needed: an address with fewer than three parts leaves
            // kind empty, and an empty kind matches no entry in SymbolListSubscriptionType.
            SplitWendrixAddress(address, code, kind, market);
            std::uint8_t type = 0;
            ULMAR_ASSERT(SymbolListSubscriptionType(kind, type), WendrixAddressingUnit);
            out.push_back(Def(address, type));
            return true;
        }
        case dcHistoricalNewsItems: {
            if (!CheckAddress(address, d))
                return false;
            const auto& h = static_cast<const TDataDefinition_HistoricalNewsItems&>(d);
            auto params = std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_NewsHistory>();
            params->Sources = h.Sources;
            params->Announcer = h.Announcer;
            params->HeadlineWord = h.HeadlineWord;
            params->RangeStart = h.RangeStart;
            params->RangeEnd = h.RangeEnd;
            out.push_back(Def(address, wyvstNewsItemsHistory, std::move(params)));
            return true;
        }
        case dcRecentNewsItems:
            if (!CheckAddress(address, d))
                return false;
            out.push_back(Def(address, wyvstNewsItems));
            return true;
        case dcOrderBookQuote: {
            if (!CheckAddress(address, d))
                return false;
            const auto& q = static_cast<const TDataDefinition_OrderBookQuote&>(d);
            // Without HasQuantity the quantity goes out as 0, whatever the definition's field
            // holds, so a leftover value does not reach the request.
            out.push_back(Def(address, wyvstQuote,
                              std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_Quote>(
                                  q.HasQuantity, q.HasQuantity ? q.Quantity : 0, q.BuyOrSell)));
            return true;
        }
        // The one channel here without an address check: an empty address is passed on as it is.
        case dcBrokerageAccountAggregations: out.push_back(Def(address, wyvstAccountLinks)); return true;
        default: return std::nullopt;
    }
}

// The channels whose subscriptions have addresses of their own: market movers,
// status, reports and the order-management database; none for another one.
std::optional<bool> TFeedSvc_Wendrix_Subscriptions::BuildReportDefinitions(const TDataDefinition& d,
                                                                           TFeedSvc_Wendrix_PhysicalDefinitions& out)
{
    // Follows the same three-state result as BuildAddressedDefinitions, but takes no address: each
    // one is a constant or is made from the definition's fields and, for adviser holdings, the
    // services' broker id.
    switch (d.DataChannel) {
        case dcSecurityCodeList: {
            const auto& m = static_cast<const TDataDefinition_MarketMoversSymbolList&>(d);
            const std::string code = MarketMoversCode(m.MarketId, m.Segment, m.SortType);
            if (code.empty()) {
                Services().Log(lmtError,
                               "FeedSvc Wendrix: Invalid MarketMoversSymbolList Definition: " + d.GetDescription());
                return false;
            }
            out.push_back(Def(code, wyvstVolumeMarketMovers));
            return true;
        }
        case dcSourceInfo: {
            const std::string status =
                ServiceStatusAddress(static_cast<const TDataDefinition_WendrixServiceStatus&>(d).ServiceId);
            ULMAR_ASSERT(!status.empty(), WendrixAddressingUnit);
            out.push_back(Def(status, wyvstMarketOnlineStatus));
            return true;
        }
        // One logical subscription fans out into three physical ones, with fixed addresses and two
        // different types.
        case dcOptionsSummary:
            out.push_back(Def("ETO.MKTSUM.CLI", wyvstOptionSeriesTradeSummary));
            out.push_back(Def("CL.MKTMVR.CLI", wyvstVolumeMarketMovers));
            out.push_back(Def("PT.MKTMVR.CLI", wyvstVolumeMarketMovers));
            return true;
        case dcBrokerBuySellTradeActivity: {
            const auto& b = static_cast<const TDataDefinition_BrokerBuySellTradeActivity&>(d);
            // The broker id in decimal is the whole address, with no kind or market part, so
            // SplitWendrixAddress would return false for it. The period travels in the parameters.
            out.push_back(Def(std::to_string(b.BrokerId), wyvstBrokerActivityReport,
                              std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes>(b.FromDateTime,
                                                                                                       b.ToDateTime)));
            return true;
        }
        case dcStockBuySellTradeActivity: {
            const auto& st = static_cast<const TDataDefinition_StockBuySellTradeActivity&>(d);
            // Only sources 1 and 15 have these reports; null marks the others. Symbol "ABC" from
            // source 1 gives "ABC.EQ.ASX".
            const char* market = st.SymbolSourceId == 1 ? ".EQ.ASX" : st.SymbolSourceId == 15 ? ".EQ.NSX" : nullptr;
            if (!market) {
                Services().Log(lmtError, "FeedSvc Wendrix: Broker Reports not available from Source: " +
                                             SymbolSourceIdToName(st.SymbolSourceId));
                ULMAR_ASSERT(false, WendrixAddressingUnit);
            }
            out.push_back(Def(st.Symbol + market, wyvstStockActivityReport,
                              std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes>(st.FromDateTime,
                                                                                                       st.ToDateTime)));
            return true;
        }
        case dcMarketBuySellTradeActivity: {
            const auto& mk = static_cast<const TDataDefinition_MarketBuySellTradeActivity&>(d);
            // The choice is by market id here, not by symbol source id: NSX is 2 in this case but
            // 15 in the stock case above. The subscription type is the one used for a single
            // stock, with "*" standing in the code part.
            const char* all = mk.MarketId == 1 ? "*.EQ.ASX" : mk.MarketId == 2 ? "*.EQ.NSX" : nullptr;
            if (!all) {
                Services().Log(lmtError, "FeedSvc Wendrix: Broker Reports not available from Source: MarketId " +
                                             std::to_string(mk.MarketId));
                ULMAR_ASSERT(false, WendrixAddressingUnit);
            }
            out.push_back(Def(all, wyvstStockActivityReport,
                              std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes>(mk.FromDateTime,
                                                                                                       mk.ToDateTime)));
            return true;
        }
        case dcBrokerResearch:
            out.push_back(
                Def(static_cast<const TDataDefinition_BrokerResearch&>(d).Symbol + ".REC.ABN", wyvstBrokerResearch));
            return true;
        // The order-management database queries.
        case dcBrokers: out.push_back(Def("SVR.DB.USR", wyvstBrokerGroup)); return true;
        // The address is the same for every account search; what is searched for is found only in
        // the parameters. Two different searches therefore agree in both address and type.
        case dcBrokerageAccounts: {
            const auto& a = static_cast<const TDataDefinition_BrokerageAccounts&>(d);
            auto params = std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_SearchAccount>();
            params->AccountId = a.AccountId;
            params->SearchText = a.SearchText;
            params->SearchField = a.SearchField;
            params->SearchMode = a.SearchMode;
            out.push_back(Def("DB.ACC.OMS_", wyvstSearchAccount, std::move(params)));
            return true;
        }
        case dcOrderGivers: {
            const auto& g = static_cast<const TDataDefinition_AccountOrderGivers&>(d);
            // The broker id comes from the definition: account "A1" at broker 7 gives
            // "A1.DB.OMS_7". Adviser holdings below take it from the services instead.
            out.push_back(Def(g.AccountId + ".DB.OMS_" + std::to_string(g.BrokerId), wyvstOrderGiver));
            return true;
        }
        case dcAdviserHoldings: {
            const auto& h = static_cast<const TDataDefinition_AdviserHoldings&>(d);
            auto params = std::make_unique<TFeedSvc_Wendrix_PhysicalSubscriptionParams_2Strings2SymbolSources>();
            params->Symbol = h.Symbol;
            params->SymbolSource = h.SymbolSourceId;
            params->ExcludedSymbol = h.AccountExcludedSymbol;
            params->ExcludedSymbolSource = h.AccountExcludedSymbolSourceId;
            out.push_back(
                Def("SVR.DB.OMS_" + std::to_string(Services().BrokerId()), wyvstHoldingsBySymbol, std::move(params)));
            return true;
        }
        default: return std::nullopt;
    }
}

bool TFeedSvc_Wendrix_Subscriptions::BuildPhysicalDefinitions(int logical, std::uint8_t symbolSourceId,
                                                              const std::string& address,
                                                              TFeedSvc_Wendrix_PhysicalDefinitions& out)
{
    // Emptied first, so definitions from an earlier call cannot mix with the new ones, and a false
    // result leaves the list empty.
    out.clear();
    const TDataDefinition& d = *FLogicals.at(logical).Definition;
    // The condition tests whether the builder gave an answer, not whether the answer was true. A
    // refusal is thus returned at once, and is not reported a second time as an unsupported
    // channel below.
    if (const std::optional<bool> built = BuildAddressedDefinitions(d, symbolSourceId, address, out))
        return *built;
    if (const std::optional<bool> built = BuildReportDefinitions(d, out))
        return *built;
    Services().Log(lmtError, "FeedSvc Wendrix: Wendrix Feed does not support Channel: \"" +
                                 DataChannelIdToName(d.DataChannel) + "\" Definition: \"" + d.GetDescription());
    return false;
}

} // namespace ulmar
