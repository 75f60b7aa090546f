/*
 * Turns plain test records into engine data messages and passes each one straight to an item's
 * ProcessDataMessage, with no connection or feed between. Depth orders are copied one by one into
 * a depth message. The two activity reports share one template, which fills the common figures and
 * leaves the row's key to a small function from the caller. Nothing is kept between calls.
 */
#include "tests/app/kvhub2/com/market/MarketItemFeeds.h"

#include "app/kvhub2/items/market/DepthDataItem.h"
#include "app/kvhub2/items/market/TradeActivityDataItems.h"

namespace kvtest {

using namespace ulmar;

void DeliverDepth(TDepth* item, const std::vector<TTestOrder>& orders, bool snapshot)
{
    TDataMessage_Depth m(NowDateTime());
    m.ReplacementSnapshot = snapshot;
    for (const TTestOrder& o : orders) {
        const int i = m.AddOrder();
        m.SetChangeKind(i, o.Kind);
        m.SetBuyOrSell(i, o.Side);
        m.SetPosition(i, o.Position);
        m.SetOrderId(i, static_cast<std::int64_t>(o.Id));
        // Zero cents leaves the price undefined instead of setting a price of zero. Other values
        // are scaled to ten-thousandths: 1000 cents become 100000, which is 10.00.
        if (o.Cents == 0)
            m.SetPriceDefined(i, false);
        else
            m.SetPrice(i, TCurrency{o.Cents * 100});
        m.SetQuantity(i, o.Quantity);
    }
    item->ProcessDataMessage(m, NowDateTime());
}

void DeliverDepthClear(TDepth* item)
{
    TDataMessage_Depth m(NowDateTime());
    m.ClearInfo = true;
    item->ProcessDataMessage(m, NowDateTime());
}

namespace {

template <class Message, class Fill>
void deliver(TInterfacedDataItem* item, const std::vector<TTestActivityRow>& rows, Fill fill)
{
    Message m(NowDateTime());
    // Marks the message as a full replacement, so rows from an earlier delivery do not add up with
    // these.
    m.ReplacementSnapshot = true;
    for (const TTestActivityRow& r : rows) {
        auto& row = m.Items[m.AddItem()];
        fill(row, r);
        row.Buy.NumberOfTrades = r.BuyNumberOfTrades;
        row.Buy.TotalTradedVolume = r.BuyTotalTradedVolume;
        row.Buy.Turnover = r.BuyTurnover;
        row.TotalNumberOfTrades = r.TotalNumberOfTrades;
        row.TotalTurnover = r.TotalTurnover;
        row.ActivityHasBuyAndSell = r.HasBuyAndSell;
        row.ActivityHasTotals = r.HasTotals;
    }
    m.TrimItems();
    item->ProcessDataMessage(m, NowDateTime());
}

} // namespace

void DeliverBrokerActivity(TInterfacedDataItem* item, const std::vector<TTestActivityRow>& rows)
{
    // The names cross over: a broker's report has stock rows keyed by code, and a stock's report
    // below has broker rows keyed by broker id.
    deliver<TDataMessage_BrokerBuySellTradeActivity>(
        item, rows, [](TStockBuySellTradeActivityItem& row, const TTestActivityRow& r) { row.Code = r.Symbol; });
}

void DeliverStockActivity(TInterfacedDataItem* item, const std::vector<TTestActivityRow>& rows)
{
    deliver<TDataMessage_StockBuySellTradeActivity>(
        item, rows, [](TBrokerBuySellTradeActivityItem& row, const TTestActivityRow& r) { row.BrokerId = r.BrokerId; });
}

} // namespace kvtest
