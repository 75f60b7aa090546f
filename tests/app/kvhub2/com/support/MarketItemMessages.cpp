/*
 * Turns plain test values into the engine's data messages and hands them directly to a data item's
 * ProcessDataMessage, with no feed in between. Each Deliver function builds one message stamped
 * with the current time, fills it, sets its flags and processes it before returning, so a test can
 * check the item straight afterwards. Optional values are marked by null pointers or negative
 * numbers and are then left unset in the message. The two news helpers work on the connection
 * instead, preparing permissions and service state that news items depend on.
 */
#include "tests/app/kvhub2/com/support/MarketItemMessages.h"

#include "app/kvhub2/items/market/CourseOfSales.h"
#include "app/kvhub2/items/market/MarketMoversDataItems.h"
#include "app/kvhub2/items/news/NewsDataItems.h"
#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/engine/UlmarConnection.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "tests/app/kvhub2/support/ScriptedFeed.h"

namespace kvtest {

// All trades travel in one message, in the order given. An empty list still sends a message, so
// with snapshot set a test can deliver a replacement without trades.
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

void DeliverServiceStatus(ulmar::TWendrixServiceStatusDataItem* item, const TTestServiceState* state,
                          std::int32_t responses, std::int32_t updates, double lastTime)
{
    ulmar::TDataMessage_ExtServiceStatus m(ulmar::NowDateTime());
    // State and statistics are independent: either, both or neither can be in the message. With a
    // null state and the default responses of -1 the item gets a message that carries only its
    // time.
    if (state) {
        ulmar::TExtServiceStatusData d;
        d.Invalid = state->Invalid;
        d.Online = state->Online;
        d.MarketClosed = state->Closed;
        d.ServiceStatus = state->Status;
        d.TimezoneName = state->TimezoneName;
        d.TimezoneId = state->TimezoneId;
        d.UtcOffset = state->Offset;
        d.UtcClockDifference = state->TimeDelta;
        d.LocalClockDifference = state->LocalDelta;
        d.MarketStatus = state->MarketStatus;
        d.MarketOnlineStatus = state->MarketOnlineStatus;
        m.SetStateInfo(d);
    }
    // Zero responses count as statistics and are sent; with a negative count, updates and lastTime
    // are ignored. SetMessageInfo takes the time first, unlike this function's own parameters.
    if (responses >= 0)
        m.SetMessageInfo(lastTime, responses, updates);
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

void PermitNews(ulmar::TUlmarConnection& engine) { engine.Services().Permissions().AsxNews = true; }

// Subscribes to the status item of the source's service just long enough to deliver one state to
// it, then gives the subscription back so that the helper leaves none of its own behind.
void PutNewsServiceInDefaultZone(ulmar::TUlmarConnection& engine, std::uint8_t newsSourceId)
{
    // News sources and gateway services are numbered separately, so the source's table entry
    // supplies the service id.
    const std::uint8_t service = ulmar::NewsSourceInfo(newsSourceId).ServiceId;
    auto* status = dynamic_cast<ulmar::TWendrixServiceStatusDataItem*>(
        engine.SubscribeDataItem(std::make_unique<ulmar::TDataDefinition_WendrixServiceStatus>(service), false));
    ulmar::TDataMessage_ExtServiceStatus m(ulmar::NowDateTime());
    m.SetStateInfo(ulmar::test::OpenServiceState(engine.Services()));
    status->ProcessDataMessage(m, ulmar::NowDateTime());
    engine.UnsubscribeDataItem(*status);
}

void DeliverNews(ulmar::TRecentNewsItemsDataItem* item, const std::vector<TTestNews>& news, bool snapshot)
{
    ulmar::TDataMessage_NewsItems m(ulmar::NowDateTime());
    for (const auto& n : news) {
        // AddItem returns the new entry's index, which the setters below need to address the same
        // entry.
        const int i = m.Items.AddItem();
        m.Items.SetReleaseDateTime(i, n.Release);
        m.Items.SetOriginalAnnouncer(i, n.Announcer);
        for (const auto& a : n.Announcers)
            m.Items.AddAnnouncer(i, a);
        // Null leaves the headline unset, whereas an empty string is set as an empty headline. Ref
        // works the same way, and a page count of 0 is set while -1 is not.
        if (n.Headline)
            m.Items.SetHeadline(i, n.Headline);
        if (n.Ref)
            m.Items.SetRef(i, n.Ref);
        if (n.Pages >= 0)
            m.Items.SetPageCount(i, n.Pages);
        m.Items.SetUri(i, n.Uri);
        m.Items.SetDocMediaType(i, n.MediaType);
        m.Items.SetSensitivity(i, n.Sensitivity);
    }
    m.ReplacementSnapshot = snapshot;
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

void DeliverNewsBody(ulmar::TNewsBodyDataItem* item, const std::string& bytes)
{
    ulmar::TDataMessage_NewsBody m(ulmar::NowDateTime());
    // Copied by range, not as a C string, so zero bytes within the body are kept.
    m.Stream.assign(bytes.begin(), bytes.end());
    m.ReplacementSnapshot = true; // clears the error of a start without a gateway feed
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

// Sends only the two numbers, with no body bytes, so a test can report progress apart from the
// content.
void DeliverProgress(ulmar::TNewsBodyDataItem* item, std::int64_t position, std::int64_t max)
{
    ulmar::TDataMessage_Progress m(ulmar::NowDateTime());
    m.Position = position;
    m.Max = max;
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

void DeliverSymbols(ulmar::TDataItem_Symbols* item, const std::vector<TTestSymbol>& symbols)
{
    ulmar::TDataMessage_Symbols m(ulmar::NowDateTime());
    m.Symbols = std::make_unique<ulmar::TSymbolsDataArray_WendrixOptionWarrant>();
    for (const auto& s : symbols) {
        // The list's index is used for the remaining setters; a symbol "ABC" gets the address
        // "ABC.EQ.ASX".
        const int i = m.Symbols->Append(s.Symbol);
        m.Symbols->SetName(i, s.Name);
        m.Symbols->SetWendrixSecurityName(i, s.Name);
        // 0 is passed on as a code; only negative values mean none.
        if (s.Gics >= 0)
            m.Symbols->SetGicsCode(i, s.Gics);
        m.Symbols->SetWendrixSecurityAddress(i, s.Symbol + ".EQ.ASX");
    }
    m.ReplacementSnapshot = true;
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

void DeliverTmcSymbol(ulmar::TDataItem_Symbols* item, const std::string& symbol, const std::vector<TTestLeg>& legs)
{
    ulmar::TDataMessage_Symbols m(ulmar::NowDateTime());
    // Held by its concrete type while it is filled, since the legs are set through it, and moved
    // into the message only once complete. After the move this pointer is null.
    auto array = std::make_unique<ulmar::TSymbolsDataArray_WendrixTmc>();
    const int i = array->Append(symbol);
    array->SetName(i, symbol);
    // A combination "ABC" gets the address "ABC.TMC.ASX", and its symbol also serves as its name.
    array->SetWendrixSecurityAddress(i, symbol + ".TMC.ASX");
    ulmar::TTmcLegs copy;
    // Legs keep the order given, and an empty list sets a combination with no legs.
    for (const TTestLeg& l : legs) {
        ulmar::TTmcLeg leg;
        leg.SetWendrixAddress(l.Address);
        leg.Ratio = l.Ratio;
        leg.BuyOrSell = l.BuyOrSell;
        copy.push_back(leg);
    }
    array->SetTmcLegs(i, copy);
    m.Symbols = std::move(array);
    m.ReplacementSnapshot = true;
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

void DeliverMovers(ulmar::TMarketMoversSymbolListDataItem* item, const std::vector<std::string>& codes)
{
    ulmar::TDataMessage_MarketMoversSymbolList m(ulmar::NowDateTime());
    // Set even when codes is empty, so the message still says that it carries a list.
    m.HasStrings = true;
    m.Strings = codes;
    item->ProcessDataMessage(m, ulmar::NowDateTime());
}

} // namespace kvtest
