#include "tests/app/WyvAPI/kvhub2/com/MarketItemMessages.h"

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/CourseOfSales.h"

namespace kvtest {

void DeliverTrades(ulmar::TCourseOfSales* item, const std::vector<TTestTrade>& trades, bool snapshot, bool preliminary)
{
    ulmar::TDataMessage_Trades m(ulmar::NowDateTime());
    for (const auto& t : trades) {
        ulmar::TTradeRec r;
        r.TradeSequenceNumber = t.Seq;
        r.TradeRecordType = t.Type;
        r.Volume = t.Volume;
        r.Price = t.Price;
        r.DateTime = t.DateTime;
        r.TradeAttributes = t.Attributes;
        r.ConditionCodes = t.Codes;
        r.CancelledTradeSequenceNr = t.Cancelled;
        r.BuyMarketOrderId = t.BuyOrder;
        r.SellMarketOrderId = t.SellOrder;
        r.ExcludedFromStatistics = t.ChartFlags;
        r.OrderedSide = t.Side;
        m.Trades.push_back(r);
    }
    m.ReplacementSnapshot = snapshot;
    m.Preliminary = preliminary;
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

} // namespace kvtest
