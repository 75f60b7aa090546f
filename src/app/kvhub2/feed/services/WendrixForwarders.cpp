// Which data message each channel expects, and which forwarder hands each
// kind of feed message object to its data items. A parser for a new kind
// adds one line to the kind table; a new channel message class one line to
// the channel table.
#include "app/kvhub2/feed/services/WendrixRaw.h"
#include "app/kvhub2/feed/services/WendrixRefSymbols.h"
#include "app/kvhub2/model/MarketItemDefinitions.h"
#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {

using TChannelFactory = TDataMessagePtr (*)(double);

// Gives every message class the same function signature, so that the channel table can hold plain
// function pointers for different classes. M needs a constructor that takes the time.
template <class M>
TDataMessagePtr Make(double now)
{
    return std::make_unique<M>(now);
}

const std::map<std::uint8_t, TChannelFactory>& ChannelMessages()
{
    // Built on the first call. For a channel without a row CreateChannelDataMessage returns null.
    // The dcSecurityCodeList row has to stay: Forward builds its converted messages through this
    // table and uses the result without a null test.
    static const std::map<std::uint8_t, TChannelFactory> table = {
        {dcSecurity, Make<TDataMessage_Security>},
        {dcSourceInfo, Make<TDataMessage_ExtServiceStatus>},
        {dcOrderBookQuote, Make<TDataMessage_SuccessFail>},
        {dcSecurityCodeList, Make<TDataMessage_MarketMoversSymbolList>},
        {dcHistoricalNewsItems, Make<TDataMessage_NewsItems>},
        {dcRecentNewsItems, Make<TDataMessage_NewsItems>},
        {dcOptionsSummary, Make<TDataMessage_OptionSeriesTradeSummary>},
        {dcBrokerBuySellTradeActivity, Make<TDataMessage_BrokerBuySellTradeActivity>},
        {dcStockBuySellTradeActivity, Make<TDataMessage_StockBuySellTradeActivity>},
        {dcMarketBuySellTradeActivity, Make<TDataMessage_StockBuySellTradeActivity>},
        {dcBrokerResearch, Make<TDataMessage_BrokerResearch>},
    };
    return table;
}

// The parts after the first of a multi-part answer add to it.
void SecurityExtra(TDataMessage& m, const TFeedSvc_Wendrix_LogicalSubscriptionRec&, int responseCount)
{
    // With a count of 1 the flag becomes false, with 2 it becomes true. A message that is not a
    // replacement snapshot keeps the value it came with.
    if (m.ReplacementSnapshot)
        m.ReplacementIncrement = responseCount > 1;
}

// Forward sets Preliminary just before it calls this, and the result depends on that order. An
// item with HistoryAmount -1 gets true once its message is no longer preliminary, an item with 500
// gets false.
void TradesExtra(TDataMessage& m, const TFeedSvc_Wendrix_LogicalSubscriptionRec& rec, int)
{
    m.GotAllAvailableHistory = !m.Preliminary && rec.HistoryAmount < 0;
}

// The casts are unchecked. They rely on Forward calling this for the ConvertedChannel alone, where
// the target comes from the dcSecurityCodeList row of the channel table, and on the source being
// the message of a movers kind.
void FillMarketMovers(TDataMessage& target, const TDataMessage& source)
{
    static_cast<TDataMessage_MarketMoversSymbolList&>(target).CopyFrom(
        static_cast<const TDataMessage_VolumeMarketMovers&>(source));
}

// A reference list (asked through the reference-symbol feed) holds the
// reference kind of symbol data.
void SymbolsExtra(TDataMessage& m, const TFeedSvc_Wendrix_LogicalSubscriptionRec& rec, int)
{
    // These unchecked casts rely on the symbols forwarder having one listed channel and no quiet
    // one: Forward skips items on other channels before it calls this.
    const auto& definition = static_cast<const TDataDefinition_Symbols&>(*rec.Definition);
    auto& symbols = static_cast<TDataMessage_Symbols&>(m);
    // The list may be null, so it is tested before it is dereferenced. Items with another kind of
    // source keep the list as it arrived.
    if (symbols.Symbols && IsReferenceListSource(definition.LeafSymbolSourceId))
        symbols.Symbols = ReferenceSymbolsOf(definition.LeafSymbolSourceId, *symbols.Symbols);
}

// An item that asked for all of the history has it with the message.
void PriceHistoryExtra(TDataMessage& m, const TFeedSvc_Wendrix_LogicalSubscriptionRec& rec, int)
{
    if (rec.HistoryAmount < 0)
        m.GotAllAvailableHistory = true;
}

const std::map<int, TWendrixForwarder>& Forwarders()
{
    // Forward recognises the security forwarder by a channel list that is exactly {dcSecurity},
    // and then delivers to items on other channels too, with an error. A second channel in this
    // list would end that treatment.
    static const TWendrixForwarder security{"ForwardSecurityDataMessage", {dcSecurity}, SecurityExtra, {}};
    static const TWendrixForwarder symbols{"ForwardSymbolsDataMessage", {9}, SymbolsExtra, {}};
    static const TWendrixForwarder book{"ForwardOrderBookDataMessage", {dcDepth}, nullptr, {}};
    // dcSecurity is in the quiet list, so an item on that channel is passed over without the error
    // that other unlisted channels log.
    static const TWendrixForwarder trades{"ForwardTradesDataMessage", {dcSales}, TradesExtra, {dcSecurity}};
    static const TWendrixForwarder summary{"ForwardOptionSeriesTradeSummaryDataMessage", {19}, nullptr, {}};
    // An item on dcSecurityCodeList gets a new message filled by FillMarketMovers, an item on 19
    // the received message or a copy. The converted channel must be in the list as well, because
    // Forward tests the list first.
    static const TWendrixForwarder movers{"ForwardVolumeMarketMoversDataMessage",
                                          {dcSecurityCodeList, 19},
                                          nullptr,
                                          {},
                                          dcSecurityCodeList,
                                          FillMarketMovers};
    static const TWendrixForwarder news{"ForwardNewsItemsDataMessage", {12, 13}, nullptr, {}};
    static const std::map<int, TWendrixForwarder> table = {
        {fmkSuccessFailResponse, {"ForwardSuccessFailDataMessage", {dcOrderBookQuote}, nullptr, {}}},
        {9, symbols},
        {10, symbols},
        {fmkSecurityDataResponse, security},
        {fmkSecurityDataUpdate, security},
        {13, book},
        {14, book},
        {15, trades},
        {16, trades},
        {17, summary},
        {18, summary},
        {19, movers},
        {20, movers},
        {21, news},
        {22, news},
        {23, {"ForwardBrokerActivityReportDataMessage", {21}, nullptr, {}}},
        {24, {"ForwardStockActivityReportDataMessage", {22, 23}, nullptr, {}}},
        {25, {"ForwardPriceHistoryDataMessage", {dcPriceHistory}, PriceHistoryExtra, {}}},
        {26, {"ForwardBrokerResearchDataMessage", {24}, nullptr, {}}},
        {27, {"ForwardBrokerGroupsDataMessage", {26}, SecurityExtra, {}}},
        {28, {"ForwardBrokerageAccountsDataMessage", {27}, SecurityExtra, {}}},
        {29, {"ForwardBrokerageAccountAggregationssDataMessage", {29}, SecurityExtra, {}}},
        {30, {"ForwardAccountOrderGiversDataMessage", {40}, SecurityExtra, {}}},
        {31, {"ForwardAdviserHoldingsDataMessage", {42}, SecurityExtra, {}}},
    };
    return table;
}

} // namespace

// Makes an empty message of the class that the item's channel expects, for answers that carry an
// error or no data and for converted lists. Definition is dereferenced, so a caller that can meet
// a logical without one has to test it first. Preliminary is left to the caller.
TDataMessagePtr TFeedSvc_WendrixRaw::CreateChannelDataMessage(const TFeedSvc_Wendrix_LogicalSubscriptionRec& logical,
                                                              double now)
{
    const auto& table = ChannelMessages();
    const auto it = table.find(logical.Definition->DataChannel);
    if (it == table.end())
        return nullptr;
    TDataMessagePtr m = it->second(now);
    m->DataItemId = logical.DataItemId;
    m->FeedSubscriptionNr = logical.FeedSubscriptionNr;
    return m;
}

const TWendrixForwarder* TFeedSvc_WendrixRaw::ForwarderOf(int kind)
{
    const auto& table = Forwarders();
    const auto it = table.find(kind);
    // The pointer refers to an entry of the static map, which does not change once built, so it
    // stays valid and is not owned by the caller. Null tells ProcessMessage that the kind has no
    // forwarder.
    return it == table.end() ? nullptr : &it->second;
}

} // namespace ulmar
