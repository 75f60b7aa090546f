// The live depth's top-of-book summary and its three snapshot query services.
#include "dom/orderbook/CacheBroker.h"
#include "dom/orderbook/LiveDepth.h"

#include "da/message/COrderBookFullQryResp.h"
#include "da/message/COrderBookShortQryResp.h"
#include "da/message/COrderBookTopSummaryItem.h"
#include "da/message/COrderBookTopSummaryQryReq.h"
#include "da/message/COrderBookTopSummaryQryResp.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/COrderItem.h"
#include "da/message/COrdersList.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>

namespace wyv {

namespace {
// Tested for presence alone; the value of the clear field is not read.
constexpr uint16_t FIELD_CLEAR_INFO = 529;
constexpr uint16_t FIELD_ORDER_BOOK_LIST = 351;
} // namespace

// Puts both sides back to their defaults, the volumes at the last price included. m_lastPrice
// stays, so the next recount still has a price to work with.
void CLiveDepth::clearTopSummary()
{
    RecursiveLockGuard guard(m_lock);
    m_bid = CTopSummarySide();
    m_ask = CTopSummarySide();
}

// Rebuilds one side from the orders at the top of its book. recalcTopLevel gives their number and
// resets the book's top-changed mark as it does so. The orders are read through the book's shared
// cursor, so a getNextOrder walk already under way on that book is lost.
void CLiveDepth::recountSide(COrderBook& book, CTopSummarySide& side)
{
    // Carried over the reset because it depends on the last price, not on the top orders.
    const uint64_t lastPriceVolume = side.lastPriceVolume;
    side = CTopSummarySide();
    side.lastPriceVolume = lastPriceVolume;
    side.number = book.recalcTopLevel();
    COrderBookEntry order;
    bool more = book.getFirstOrder(order);
    for (uint32_t i = 0; i < side.number && more; ++i, more = book.getNextOrder(order)) {
        side.present = true;
        // Unpriced top orders leave priceSet false but still add their volume: two of them with 5
        // and 7 give a volume of 12 and no price.
        if (order.has(COrderBookEntry::HAS_PRICE)) {
            side.priceSet = true;
            side.price = order.price;
        }
        side.volume += order.volume;
        if (order.has(COrderBookEntry::HAS_UNDISCLOSED))
            side.undisclosed = true;
    }
}

// Brings the summary up to date with the books and publishes the outcome. The arguments choose the
// sides whose last-price volume is summed again; whether a top is recounted depends on the mark of
// its book.
void CLiveDepth::publishTopSummary(bool buy, bool sell)
{
    RecursiveLockGuard guard(m_lock);
    // Both marks are read before any recount, since recountSide resets them and they are needed
    // again below to choose the message.
    const bool buyRecount = m_buy.isTopChanged(), sellRecount = m_sell.isTopChanged();
    if (buyRecount)
        recountSide(m_buy, m_bid);
    if (sellRecount)
        recountSide(m_sell, m_ask);
    // Compared in the branch without a recount, where an unchanged volume must not cause a
    // message.
    const uint64_t buyBefore = m_bid.lastPriceVolume, sellBefore = m_ask.lastPriceVolume;
    recalcLastPriceVolumes(m_lastPrice, buy, sell);
    // Without an address the summary is still brought up to date; only the sending is left out.
    if (!m_address)
        return;
    if (buyRecount || sellRecount) {
        LMessagePtr<COrderBookTopSummaryUpd> update(
            COrderBookTopSummaryUpd::createFromAddressText(m_address->c_str(), nextOrderSeqNumber()));
        auto item = update->addOrderBookTopSummaryGroup();
        fillTopSummaryItem(*item, buyRecount, sellRecount);
        item->closeGroup();
        update->seal();
        cacheBroker().publish(update.copyOut<CWyvMessage>());
    } else {
        publishLastPriceVolumes(buy && m_bid.lastPriceVolume != buyBefore, sell && m_ask.lastPriceVolume != sellBefore);
    }
}

// Sums the volume that could trade at the given price: bids at or above it, asks at or below it.
// Each loop stops at the first order beyond the price, so it relies on the books being sorted best
// first. With price 100, bids of 5 at 101, 7 at 100 and 3 at 99 give 12. It reads the lists
// directly and leaves the books' cursors alone.
void CLiveDepth::recalcLastPriceVolumes(int32_t price, bool buy, bool sell)
{
    RecursiveLockGuard guard(m_lock);
    if (buy) {
        uint64_t sum = 0;
        for (const auto& order : m_buy.orders()) {
            if (order.price < price)
                break;
            sum += order.volume;
        }
        m_bid.lastPriceVolume = sum;
    }
    if (sell) {
        uint64_t sum = 0;
        for (const auto& order : m_sell.orders()) {
            if (order.price > price)
                break;
            sum += order.volume;
        }
        m_ask.lastPriceVolume = sum;
    }
}

void CLiveDepth::publishLastPriceVolumes(bool buyChanged, bool sellChanged)
{
    RecursiveLockGuard guard(m_lock);
    // Returning before nextOrderSeqNumber keeps a call with nothing to send from using up a number
    // of the process-wide sequence.
    if ((!buyChanged && !sellChanged) || !m_address)
        return;
    LMessagePtr<COrderBookTopSummaryUpd> update(
        COrderBookTopSummaryUpd::createFromAddressText(m_address->c_str(), nextOrderSeqNumber()));
    auto item = update->addOrderBookTopSummaryGroup();
    if (buyChanged)
        item->setLastPriceBuyVolume(m_bid.lastPriceVolume);
    if (sellChanged)
        item->setLastPriceSellVolume(m_ask.lastPriceVolume);
    item->closeGroup();
    update->seal();
    cacheBroker().publish(update.copyOut<CWyvMessage>());
}

void CLiveDepth::setLastPrice(int32_t price)
{
    RecursiveLockGuard guard(m_lock);
    // Stored first, as later publishTopSummary calls sum against this price when orders change.
    m_lastPrice = price;
    const uint64_t buyBefore = m_bid.lastPriceVolume, sellBefore = m_ask.lastPriceVolume;
    recalcLastPriceVolumes(price, true, true);
    publishLastPriceVolumes(m_bid.lastPriceVolume != buyBefore, m_ask.lastPriceVolume != sellBefore);
}

void CLiveDepth::fillTopSummaryItem(COrderBookTopSummaryItem& item, bool bids, bool asks) const
{
    RecursiveLockGuard guard(m_lock);
    writeTopSides(item, bids, asks, TOP_NUMBERS | TOP_LAST_PRICE_VOLUMES, m_bid, m_ask);
}

void CLiveDepth::applyTopSummary(const COrderBookTopSummaryItem& item, bool snapshot)
{
    RecursiveLockGuard guard(m_lock);
    // The sides are updated before the listeners run, so one that calls back into
    // fillTopSummaryItem gets the new values.
    readTopSides(item, snapshot, TOP_NUMBERS | TOP_LAST_PRICE_VOLUMES, m_bid, m_ask);
    forListeners([&](IModelListener& l) { l.onTopSummary(item); });
}

void CLiveDepth::orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    // The clear field takes precedence: an entry in the same message is not read.
    if (message->hasField(FIELD_CLEAR_INFO)) {
        clearTopSummary();
        return;
    }
    auto update = message_downcast<COrderBookTopSummaryUpd>(message);
    LSmartPointer<COrderBookTopSummaryItem> top;
    if (update->tryGetOrderBookTopSummaryGroup(top))
        applyTopSummary(*top, false);
}

void CLiveDepth::orderBookTopSummaryQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    // Checked ahead of the type, so a failure reaches the listeners whatever message type brought
    // it. The summary stays as it was and no service is turned on.
    if (requestFailed(response, "OrderBookTopSummaryQryResp:request error:")) {
        const uint8_t code = static_cast<const CResponseMessage&>(*response).getResultCode();
        forListeners([code](IModelListener& l) { l.onTopSummaryError(code); });
        return;
    }
    if (response->getTypeId() != COrderBookTopSummaryQryResp::TYPE_ID)
        return;
    // An answer without its entry leaves the top as it is.
    LSmartPointer<COrderBookTopSummaryItem> item;
    if (message_downcast<COrderBookTopSummaryQryResp>(response)->tryGetOrderBookTopSummaryGroup(item))
        applyTopSummary(*item, true);
    // The first good snapshot turns the local service on, and the flag keeps later ones from
    // registering it again. With no address the flag stays false, so a later snapshot can still do
    // it.
    if (!m_topService && m_address) {
        m_topService = true;
        cacheBroker().provideServiceComponent(m_address, COrderBookTopSummaryQryReq::getType(),
                                              static_cast<IPublisher*>(this),
                                              static_cast<MessageHandler>(&CLiveDepth::orderBookTopSummaryQryReq));
    }
}

// Answers from the stored sides without recounting the books.
void CLiveDepth::orderBookTopSummaryQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    LMessagePtr<COrderBookTopSummaryQryResp> answer(COrderBookTopSummaryQryResp::createResponseTo(request, 1, 0));
    auto item = answer->addOrderBookTopSummaryGroup();
    fillTopSummaryItem(*item, true, true);
    item->closeGroup();
    answer->seal();
    cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
}

void CLiveDepth::orderBookShortQryReq(const LMessagePtr<CWyvMessage>& request) { answerBook(request, false); }

void CLiveDepth::orderBookFullQryReq(const LMessagePtr<CWyvMessage>& request) { answerBook(request, true); }

// Sends the book in one message or in several parts. The lock is held to the end, so positions,
// counts and the books' cursors stay valid from one part to the next.
void CLiveDepth::answerBook(const LMessagePtr<CWyvMessage>& request, bool full)
{
    RecursiveLockGuard guard(m_lock);
    // Read once, so the parts of one answer carry the same number.
    const uint32_t sequence = m_cached ? m_lastSequence : getOrderSeqNumber();
    auto countOf = [full](const COrderBook& book) {
        // A short level end of 0 means no cut is known, and the short answer then takes the whole
        // side.
        if (full || book.getShortLevelEnd() == 0)
            return book.size();
        return std::min(book.getShortLevelEnd(), book.size());
    };
    const uint32_t buyCount = countOf(m_buy), sellCount = countOf(m_sell);
    // Over 456 orders, at least one side has more than 228, so the first part can never finish
    // both. With 300 buy and 200 sell orders, part 0 carries 228 and 200, and part 1 the other 72.
    const bool partial = buyCount + sellCount > WHOLE_ANSWER;
    uint32_t buySent = 0, sellSent = 0;
    for (int part = 0;; ++part) {
        LMessagePtr<CQueryResponse> answer(full ? COrderBookFullQryResp::createResponseTo(request, 1, sequence)
                                                : COrderBookShortQryResp::createResponseTo(request, 1, sequence));
        if (partial) {
            answer->reservePartialResponse();
            answer->reserveIncrement();
        }
        auto list = field::addRecord<COrdersList>(*answer, FIELD_ORDER_BOOK_LIST);
        auto take = [&](COrderBook& book, uint32_t count, uint32_t& sent, bool buy) {
            // The limit is fixed from the count sent before this part; sent itself grows in the
            // loop.
            const uint32_t limit = partial ? std::min(count, sent + PART_SIDE) : count;
            COrderBookEntry order;
            // The hop sets the cursor for the getNextOrder calls below. Testing the limit first
            // keeps a finished side out and stops a short answer from running past its cut.
            bool more = sent < limit && book.hopToOrder(sent + 1, order);
            while (more) {
                auto item = list->addEntry();
                item->setBuyOrSell(buy);
                item->setOrderState(3);
                // Positions start at 1 and run on across parts.
                item->setOrderPosition(++sent);
                order.writeToItem(*item);
                item->closeGroup();
                more = sent < limit && book.getNextOrder(order);
            }
        };
        take(m_buy, buyCount, buySent, true);
        take(m_sell, sellCount, sellSent, false);
        list->closeGroup();
        bool done = !partial;
        if (partial) {
            const bool remaining = buySent < buyCount || sellSent < sellCount;
            if (part == 0) {
                answer->setPartialResponse(0, true);
            } else {
                // Set after the lists are filled, because only then is it known whether orders
                // remain: 1 if some do, 2 on the last part.
                answer->setPartialResponse(remaining ? 1 : 2, true);
                answer->setIncrement(true, true);
                done = !remaining;
            }
        }
        answer->seal();
        cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
        if (done)
            break;
    }
}

} // namespace wyv
