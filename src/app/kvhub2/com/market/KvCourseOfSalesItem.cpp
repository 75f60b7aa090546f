/*
 * Forwards calls on the course-of-sales item, so that callers can work with a pointer to a class
 * they never see defined. Positions are passed to the item unchanged and unchecked, as places in
 * its array and not as indexes from the first trade. Trade gathers most of a row into a plain
 * copy, while brokers and cross references are fetched one by one.
 */
#include "app/kvhub2/com/market/KvCourseOfSalesItem.h"

#include "app/kvhub2/items/market/CourseOfSales.h"
#include "app/kvhub2/engine/UlmarConnection.h"

namespace kvcom::cositem {

using namespace ulmar;

TCourseOfSales* Subscribe(TUlmarConnection& engine, const std::string& symbol, std::uint8_t source, int date,
                          int historyAmount, bool queryOnly)
{
    // The typed subscribe yields null when the item is of another class, so the result must be
    // tested before use.
    return engine.SubscribeDataItemAs<TCourseOfSales>(
        std::make_unique<TDataDefinition_Sales>(symbol, source, date, historyAmount), queryOnly);
}

TInterfacedDataItem* AsItem(TCourseOfSales* item) { return item; }

void HookList(TCourseOfSales* item, const TListDelegate& d, bool on)
{
    // Unsubscribing has to be given a delegate with the same target and function as the one
    // subscribed; the caller builds it anew each time.
    if (on)
        item->SubscribeListChangeEvent(d);
    else
        item->UnsubscribeListChangeEvent(d);
}

void HookBefore(TCourseOfSales* item, const TRecDelegate& d, bool on)
{
    if (on)
        item->SubscribeBeforeRecChangeEvent(d);
    else
        item->UnsubscribeBeforeRecChangeEvent(d);
}

void HookAfter(TCourseOfSales* item, const TRecDelegate& d, bool on)
{
    if (on)
        item->SubscribeAfterRecChangeEvent(d);
    else
        item->UnsubscribeAfterRecChangeEvent(d);
}

int NegativeCapacity(const TCourseOfSales* item) { return item->FirstIdx(); }
int High(const TCourseOfSales* item) { return item->LastIdx(); }
int Count(const TCourseOfSales* item) { return item->Count(); }
int Capacity(const TCourseOfSales* item) { return item->GetCapacity(); }
const std::string& Symbol(const TCourseOfSales* item) { return item->Symbol(); }
std::uint8_t RootedSource(const TCourseOfSales* item) { return item->RootedSymbolSourceId(); }
std::uint8_t LeafSource(const TCourseOfSales* item) { return item->LeafSymbolSourceId(); }
std::uint8_t ServiceId(const TCourseOfSales* item) { return item->GetServiceId(); }
int HistoryAmount(const TCourseOfSales* item) { return item->HistoryAmount(); }
int Date(const TCourseOfSales* item) { return item->Date(); }
double UtcToService(const void* item, double t)
{
    // The void pointer lets this serve as a plain conversion callback. It must have been made from
    // a TCourseOfSales pointer: a pointer to a base class turned into void could hold another
    // address, and this cast would not correct it.
    return static_cast<const TCourseOfSales*>(item)->UtcToServiceTime(t);
}

TTrade Trade(const TCourseOfSales* item, int p)
{
    // The copy owns its attribute and condition lists, so it stays valid when the item changes
    // afterwards.
    TTrade t;
    t.SequenceNumber = item->GetTradeSequenceNumber(p);
    t.RecordType = item->GetTradeRecordType(p);
    t.Volume = item->GetVolume(p);
    t.Price = item->GetPrice(p);
    t.DateTime = item->GetDateTime(p);
    t.Attributes = item->GetTradeAttributes(p);
    t.ConditionCodes = item->GetConditionCodes(p);
    t.CancelledSequenceNumber = item->GetCancelledTradeSequenceNr(p);
    // Order ids travel unsigned and the record casts them back where it needs a signed value; an
    // id of -1 survives that round trip.
    t.BuyMarketOrderId = static_cast<std::uint64_t>(item->GetBuyMarketOrderId(p));
    t.SellMarketOrderId = static_cast<std::uint64_t>(item->GetSellMarketOrderId(p));
    t.ChartFlags = item->GetExcludedFromStatistics(p);
    t.OrderedSide = item->GetOrderedSide(p);
    return t;
}

// These four take a non-const item because a lookup may resolve the trade's brokers and store the
// result in the item.
int BuyBrokerId(TCourseOfSales* item, int p) { return item->GetBuyBrokerId(p); }
int SellBrokerId(TCourseOfSales* item, int p) { return item->GetSellBrokerId(p); }
std::string BuyCrossReference(TCourseOfSales* item, int p) { return item->GetBuyCrossReference(p); }
std::string SellCrossReference(TCourseOfSales* item, int p) { return item->GetSellCrossReference(p); }

} // namespace kvcom::cositem
