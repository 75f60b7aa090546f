// A derivative's short book (price levels) and full order book.
#include "dom/orderbook/CacheBroker.h"
#include "dom/security/Derivative.h"

#include "da/message/COrderBookFullQryReq.h"
#include "da/message/COrderBookFullQryResp.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderBookShortQryReq.h"
#include "da/message/COrderBookShortQryResp.h"
#include "da/message/COrderBookShortUpd.h"
#include "da/message/COrderItem.h"
#include "da/message/COrdersList.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
const char SOURCE[] = "Security/Derivative";
constexpr uint16_t FIELD_REPLACEMENT = 66;
constexpr uint16_t FIELD_LAST_UPDATE_TIME = 332;
constexpr uint8_t PLACE = 3;
} // namespace

// ---- short book ----

void CDerivative::orderBookShortUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    auto update = message_downcast<COrderBookShortUpd>(message);
    LSmartPointer<COrdersList> list;
    if (!update->tryGetOrderBookList(list))
        return;
    checkShortSeqNo(message->getSeqNumber());
    wyvAssert(update->getPriceLevelsOnly(), "Option depth only implements price levels", SOURCE, __LINE__);
    m_levels->processLevels(list);
}

void CDerivative::orderBookShortQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    if (requestFailed(response, "OrderBookShortQryResp error:"))
        return;
    wyvAssert(response->getTypeId() == COrderBookShortQryResp::TYPE_ID, "expected OrderBookShortQryResp", SOURCE,
              __LINE__);
    auto typed = message_downcast<COrderBookShortQryResp>(response);
    wyvAssert(typed->getPriceLevelsOnly(), "Short option depth only implements price levels", SOURCE, __LINE__);
    checkShortSeqNo(response->getSeqNumber());
    LSmartPointer<COrdersList> list;
    if (typed->tryGetOrderBookList(list)) {
        if (!m_levels)
            m_levels = LSmartPointer<CPriceLevelBook>(new CPriceLevelBook);
        m_levels->processLevels(list);
    }
    if (!m_shortService) {
        m_shortService = true;
        provide(COrderBookShortQryReq::getType(), handlerOf(&CDerivative::receiveOrderBookShortQryReq));
    }
}

void CDerivative::receiveOrderBookShortQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    LMessagePtr<COrderBookShortQryResp> answer(COrderBookShortQryResp::createResponseTo(request, 1, m_shortSeqNo));
    answer->setPriceLevelsOnly(true);
    auto list = answer->addOrderBookList();
    if (m_levels)
        m_levels->writeLevels(list);
    list->closeGroup();
    answer->seal();
    cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
}

// ---- full order book ----

void CDerivative::applyFullEntries(const LSmartPointer<COrdersList>& list, const char* sellLabel)
{
    while (LSmartPointer<COrderItem> item = list->nextEntry()) {
        const uint8_t command = item->getOrderState();
        const uint32_t position = item->getOrderPosition();
        const bool buy = item->getBuyOrSell();
        COrderBookEntry order;
        order.readFromItem(*item);
        if (command != PLACE)
            continue;
        LSmartPointer<COrderBook>& book = buy ? m_buyBook : m_sellBook;
        if (!book) {
            book = LSmartPointer<COrderBook>(new COrderBook(buy));
            const std::string text = ownAddress() ? ownAddress()->text() : std::string();
            book->setName(text + (buy ? " (BUY)" : sellLabel));
        }
        book->placeOrder(order, position, nullptr);
    }
}

void CDerivative::orderBookFullUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    auto update = message_downcast<COrderBookFullUpd>(message);
    TTime time;
    if (field::tryGet(*message, FIELD_LAST_UPDATE_TIME, time))
        m_lastUpdateTime = time;
    LSmartPointer<COrdersList> list;
    if (!update->tryGetOrderBookList(list))
        return;
    checkFullSeqNo(message->getSeqNumber());
    if (message->hasField(FIELD_REPLACEMENT)) {
        if (m_buyBook)
            m_buyBook->clear();
        if (m_sellBook)
            m_sellBook->clear();
    }
    applyFullEntries(list, " (Sell)");
}

void CDerivative::orderBookFullQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    if (requestFailed(response, "OrderBookFullQryResp error:"))
        return;
    wyvAssert(response->getTypeId() == COrderBookFullQryResp::TYPE_ID,
              "Generic response expected in OrderBookFullQryResp", SOURCE, __LINE__);
    auto typed = message_downcast<COrderBookFullQryResp>(response);
    TTime time;
    if (field::tryGet(*response, FIELD_LAST_UPDATE_TIME, time))
        m_lastUpdateTime = time;
    LSmartPointer<COrdersList> list;
    if (typed->tryGetOrderBookList(list)) {
        checkFullSeqNo(response->getSeqNumber());
        applyFullEntries(list, " (SELL)");
    }
    if (!m_fullService) {
        m_fullService = true;
        provide(COrderBookFullQryReq::getType(), handlerOf(&CDerivative::receiveOrderBookFullQryReq));
    }
}

void CDerivative::receiveOrderBookFullQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    const uint32_t buys = m_buyBook ? m_buyBook->size() : 0;
    const uint32_t sells = m_sellBook ? m_sellBook->size() : 0;
    const uint32_t last = std::max(buys, sells);
    uint32_t position = 1;
    // Each book is read once, front to back, through its cursor.
    COrderBookEntry buyOrder, sellOrder;
    if (buys)
        m_buyBook->getFirstOrder(buyOrder);
    if (sells)
        m_sellBook->getFirstOrder(sellOrder);
    for (int part = 0;; ++part) {
        LMessagePtr<COrderBookFullQryResp> answer(COrderBookFullQryResp::createResponseTo(request, 1, m_fullSeqNo));
        answer->reserveIncrement();
        answer->reservePartialResponse();
        answer->setLastUpdateTime(m_lastUpdateTime);
        auto list = answer->addOrderBookList();
        for (; position <= last && answer->getFreeSpace() > FULL_PART_MARGIN; ++position) {
            for (int side = 0; side < 2; ++side) {
                const bool buy = side == 0;
                if (position > (buy ? buys : sells))
                    continue;
                COrderBookEntry& order = buy ? buyOrder : sellOrder;
                auto item = list->addEntry();
                item->setBuyOrSell(buy);
                item->setOrderState(PLACE);
                item->setOrderPosition(position);
                order.writeToItem(*item);
                item->closeGroup();
                (buy ? m_buyBook : m_sellBook)->getNextOrder(order);
            }
        }
        list->closeGroup();
        const bool remaining = position <= last;
        if (part == 0) {
            answer->setPartialResponse(0, true);
            answer->setIncrement(false, true);
        } else {
            answer->setPartialResponse(remaining ? 1 : 2, true);
            answer->setIncrement(true, true);
        }
        answer->seal();
        cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
        if (part > 0 && !remaining)
            break;
    }
}

} // namespace wyv
