/*
 * Keeps the buy and sell order books of one address in one of two roles, chosen by m_cached. The
 * primary applies raw commands to its books, numbers them from a process-wide sequence and, once
 * publishing, sends them on as updates. The cached copy applies the updates and snapshots it
 * receives, reports them to its listeners and, after a good snapshot, offers to answer the same
 * query itself. Both roles work under one recursive lock, and markChanged must come before the
 * cached handlers are used.
 */
#include "dom/orderbook/LiveDepth.h"

#include "dom/orderbook/CacheBroker.h"
#include "dom/orderbook/SeqNumber.h"

#include "da/message/COrderBookFullOnlyUpd.h"
#include "da/message/COrderBookFullQryReq.h"
#include "da/message/COrderBookFullQryResp.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderBookShortFullUpd.h"
#include "da/message/COrderBookShortQryReq.h"
#include "da/message/COrderBookShortQryResp.h"
#include "da/message/COrderBookShortUpd.h"
#include "da/message/COrderBookTopSummaryQryReq.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/COrderItem.h"
#include "da/message/COrdersList.h"
#include "da/message/CRawOrderBookQryReq.h"
#include "da/message/CRawOrderBookUpd.h"
#include "sys/error/Assert.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>

namespace wyv {

namespace {
const char SOURCE[] = "Security\\LiveDepth";
// Only the presence of this field is tested on receipt: it means that both books are to be
// emptied.
constexpr uint16_t FIELD_CLEAR_INFO = 529;
constexpr uint16_t FIELD_ORDER_BOOK_LIST = 351;

// Shared by all depth objects in the process, so the numbers seen for one address rise but may
// have gaps. The first number handed out is 1.
std::atomic<uint32_t> g_orderSequence{0};

// Turns a member of this class into the broker's general handler type. The exact parameter type
// makes a member of any other signature fail to compile.
MessageHandler handler(void (CLiveDepth::*member)(const LMessagePtr<CWyvMessage>&))
{
    return static_cast<MessageHandler>(member);
}

bool sameType(const CWyvMessage& message, uint16_t type) { return message.getTypeId() == type; }
} // namespace

IModelContainer::~IModelContainer() = default;
IModelListener::~IModelListener() = default;

uint32_t getOrderSeqNumber() { return g_orderSequence.load(); }
uint32_t nextOrderSeqNumber() { return ++g_orderSequence; }
void setOrderSeqNumber(uint32_t value) { g_orderSequence.store(value); }

CLiveDepth::CLiveDepth(IModelContainer* owner) : m_owner(owner) {}

CLiveDepth::~CLiveDepth() = default;

// The address must not be null, as its text names both books.
void CLiveDepth::setAddress(const LSmartPointer<CAddress>& address)
{
    RecursiveLockGuard guard(m_lock);
    m_address = address;
    m_buy.setName(address->text() + " (BUY)");
    m_sell.setName(address->text() + " (Sell)");
}

// Turns the object into a cached copy; nothing here turns it back into a primary.
void CLiveDepth::markChanged()
{
    RecursiveLockGuard guard(m_lock);
    m_cached = true;
}

// ---- registration (primary) ----

void CLiveDepth::registerBroker()
{
    RecursiveLockGuard guard(m_lock);
    if (!m_address)
        return;
    cacheSubscribe<CRawOrderBookQryReq>(*m_address, this, handler(&CLiveDepth::rawOrderBookUpd),
                                        handler(&CLiveDepth::rawOrderBookQryResp));
}

// Does nothing for a cached copy, which takes its orders from the published streams and not from
// the raw one.
void CLiveDepth::unregisterBroker()
{
    RecursiveLockGuard guard(m_lock);
    if (m_cached || !m_address)
        return;
    cacheUnsubscribe(*m_address, CRawOrderBookUpd::getType(), this);
}

// Offers three queries and announces the three matching update streams; stopDepthService must undo
// the same six. It takes no lock itself, so the caller must hold it. The flag keeps a second
// caller from registering again.
void CLiveDepth::registerPrimary(const LSmartPointer<CAddress>& address)
{
    CMessageBroker& broker = cacheBroker();
    IPublisher* self = this;
    broker.provideServiceComponent(address, COrderBookTopSummaryQryReq::getType(), self,
                                   handler(&CLiveDepth::orderBookTopSummaryQryReq));
    broker.registerPublisherComponent(address, COrderBookTopSummaryUpd::getType(), self);
    broker.provideServiceComponent(address, COrderBookShortQryReq::getType(), self,
                                   handler(&CLiveDepth::orderBookShortQryReq));
    broker.registerPublisherComponent(address, COrderBookShortUpd::getType(), self);
    broker.provideServiceComponent(address, COrderBookFullQryReq::getType(), self,
                                   handler(&CLiveDepth::orderBookFullQryReq));
    broker.registerPublisherComponent(address, COrderBookFullUpd::getType(), self);
    m_primaryRegistered = true;
}

void CLiveDepth::rawOrderBookQryResp(const LMessagePtr<CWyvMessage>& response)
{
    {
        RecursiveLockGuard guard(m_lock);
        wyvPrecondition(!m_cached, SOURCE, __LINE__);
        if (requestFailed(response, "RawOrderBookQryResp:request error:"))
            return;
    }
    // Outside the lock: the owner takes its own, under which it calls in here.
    if (m_owner)
        m_owner->responseReceived(static_cast<ISubscriber*>(this));
    // The lock was free during the owner's call, and startDepthService may have registered in that
    // time, so the flag is tested only now. A failed request never gets this far and registers
    // nothing.
    RecursiveLockGuard guard(m_lock);
    if (!m_primaryRegistered && m_address)
        registerPrimary(m_address);
}

// Raw commands change the books before this call too, but their updates go out only once
// m_publishing is set.
void CLiveDepth::startDepthService(const LSmartPointer<CAddress>& address)
{
    RecursiveLockGuard guard(m_lock);
    if (!m_primaryRegistered)
        registerPrimary(address);
    m_publishing = true;
}

void CLiveDepth::stopDepthService(const LSmartPointer<CAddress>& address)
{
    RecursiveLockGuard guard(m_lock);
    CMessageBroker& broker = cacheBroker();
    IPublisher* self = this;
    // A primary gives back all six registrations at once. A cached copy has announced no update
    // streams here, so it only revokes the query services, each under its own flag because each is
    // offered separately.
    if (!m_cached) {
        if (!m_primaryRegistered)
            return;
        broker.revokeServiceComponent(address, COrderBookTopSummaryQryReq::getType(), self);
        broker.unregisterPublisherComponent(address, COrderBookTopSummaryUpd::getType(), self);
        broker.revokeServiceComponent(address, COrderBookShortQryReq::getType(), self);
        broker.unregisterPublisherComponent(address, COrderBookShortUpd::getType(), self);
        broker.revokeServiceComponent(address, COrderBookFullQryReq::getType(), self);
        broker.unregisterPublisherComponent(address, COrderBookFullUpd::getType(), self);
        m_primaryRegistered = false;
        return;
    }
    if (m_topService) {
        broker.revokeServiceComponent(address, COrderBookTopSummaryQryReq::getType(), self);
        m_topService = false;
    }
    if (m_shortService) {
        broker.revokeServiceComponent(address, COrderBookShortQryReq::getType(), self);
        m_shortService = false;
    }
    if (m_fullService) {
        broker.revokeServiceComponent(address, COrderBookFullQryReq::getType(), self);
        m_fullService = false;
    }
}

// ---- raw commands (primary) ----

void CLiveDepth::rawOrderBookUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    wyvAssert(!m_cached, "rawOrderBookUpd is only for primary object", SOURCE, __LINE__);
    if (message->hasField(FIELD_CLEAR_INFO)) {
        clearDepth();
        return;
    }
    LSmartPointer<COrdersList> list;
    if (!field::tryGetRecord(*message, FIELD_ORDER_BOOK_LIST, list))
        return;
    bool buyTop = false, sellTop = false;
    while (LSmartPointer<COrderItem> item = list->nextEntry()) {
        const uint8_t command = item->getOrderState();
        uint32_t position = item->getOrderPosition();
        const bool buy = item->getBuyOrSell();
        COrderBookEntry entry;
        entry.readFromItem(*item);
        COrderBook& book = buy ? m_buy : m_sell;
        // Each item takes a number, and result starts equal to it, so amend and place leave it as
        // it is. Insert and delete may return a higher one: if n is 41 and the result 43, the
        // counter is set to 43, the update goes out as 43 and the next item gets at least 44. The
        // signed 64-bit type holds every 32-bit number and still leaves room for a negative
        // result, which ends the handling of the message.
        uint32_t n = nextOrderSeqNumber();
        int64_t result = n;
        uint32_t end = 0;
        bool valid = true;
        switch (command) {
            case 0:
                result = book.insertNewOrderCheckingShortPriceLevel(entry, position, m_address, n);
                if (result < 0)
                    return;
                end = book.getShortLevelEnd();
                break;
            case 1:
                book.amendOrder(entry, position, nullptr, false);
                end = book.getShortLevelEnd();
                break;
            case 2:
                // Read before the delete, so that the position is compared with the level as it
                // stood while the order was still in the book. The other commands read it after
                // the change.
                end = book.getShortLevelEnd();
                result = book.deleteOrderCheckingShortPriceLevel(entry, position, m_address, n);
                if (result < 0)
                    return;
                break;
            case 3:
                book.placeOrder(entry, position, nullptr);
                end = book.getShortLevelEnd();
                break;
            default:
                traceStream().setLevel(LOG_ERROR)
                    << "1LiveDepth received invalid order command: " << static_cast<uint32_t>(command)
                    << CTraceStream::endLine;
                valid = false;
        }
        if (valid) {
            if (result > n) {
                n = static_cast<uint32_t>(result);
                setOrderSeqNumber(n);
            }
            if (m_publishing) {
                LMessagePtr<CWyvMessage> update;
                // An order beyond the short level concerns only the full book: with end 10,
                // position 12 goes out as full only, and position 10 as short and full. An end of
                // 0 always chooses the second form.
                if (end != 0 && position > end)
                    update =
                        LMessagePtr<CWyvMessage>(COrderBookFullOnlyUpd::createFromAddressText(m_address->c_str(), n));
                else
                    update =
                        LMessagePtr<CWyvMessage>(COrderBookShortFullUpd::createFromAddressText(m_address->c_str(), n));
                auto out = field::addRecord<COrdersList>(*update, FIELD_ORDER_BOOK_LIST);
                entry.appendTo(*out, position, command, buy);
                out->closeGroup();
                update->seal();
                cacheBroker().publish(update);
            }
        }
        int32_t price = 0;
        item->tryGetOrderPrice(price);
        // Marks the sides whose best price this item may have touched. With a last price of 500, a
        // buy at 500 or 505 marks the buy side and one at 495 does not; for sells the test is
        // reversed.
        if (buy && price >= m_lastPrice)
            buyTop = true;
        if (!buy && price <= m_lastPrice)
            sellTop = true;
    }
    // Called once after the whole list, so several changes at the top share one summary.
    publishTopSummary(buyTop, sellTop);
}

// Called from rawOrderBookUpd with the lock already held, which works because the lock is
// recursive. The books are emptied even without an address; with one, the clearing goes out as two
// messages, first for the book and then for the top summary, each with its own number.
void CLiveDepth::clearDepth()
{
    RecursiveLockGuard guard(m_lock);
    m_buy.clear();
    m_sell.clear();
    clearTopSummary();
    if (!m_address)
        return;
    const uint8_t one = 1;
    LMessagePtr<CWyvMessage> book(
        COrderBookShortFullUpd::createFromAddressText(m_address->c_str(), nextOrderSeqNumber()));
    book->putField(FIELD_CLEAR_INFO, &one);
    book->seal();
    cacheBroker().publish(book);
    LMessagePtr<CWyvMessage> top(
        COrderBookTopSummaryUpd::createFromAddressText(m_address->c_str(), nextOrderSeqNumber()));
    top->putField(FIELD_CLEAR_INFO, &one);
    top->seal();
    cacheBroker().publish(top);
}

// ---- cached copy ----

void CLiveDepth::applyOrderList(const LSmartPointer<COrdersList>& list)
{
    // The caller holds the lock, and listeners are called under it. Begin and end are reported
    // even for an empty list, so a listener can gather the changes in between and act once.
    forListeners([](IModelListener& l) { l.onDepthUpdateBegin(); });
    while (LSmartPointer<COrderItem> item = list->nextEntry()) {
        uint32_t position = item->getOrderPosition();
        const bool buy = item->getBuyOrSell();
        const uint8_t command = item->getOrderState();
        COrderBookEntry entry;
        entry.readFromItem(*item);
        COrderBook& book = buy ? m_buy : m_sell;
        COrderBookChange change;
        switch (command) {
            case 0: book.insertOrder(entry, position, &change); break;
            case 1: book.amendOrder(entry, position, &change, false); break;
            case 2: book.deleteOrder(entry, position, &change); break;
            case 3: book.placeOrder(entry, position, &change); break;
            default:
                traceStream().setLevel(LOG_ERROR)
                    << "2LiveDepth received invalid order command: " << static_cast<uint32_t>(command)
                    << CTraceStream::endLine;
        }
        forListeners([&](IModelListener& l) { l.onDepthChange(*item, change); });
    }
    forListeners([](IModelListener& l) { l.onDepthUpdateEnd(); });
}

void CLiveDepth::orderBookShortUpd(const LMessagePtr<CWyvMessage>& message)
{
    orderBookUpd(message, "orderBookShortUpd");
}

void CLiveDepth::orderBookFullUpd(const LMessagePtr<CWyvMessage>& message)
{
    orderBookUpd(message, "orderBookFullUpd");
}

// Shared by the short and full streams; name only serves the log. A primary refuses the message,
// since its books are fed by raw commands. A clearing is reported by onDepthCleared alone, outside
// any begin and end pair.
void CLiveDepth::orderBookUpd(const LMessagePtr<CWyvMessage>& message, const char* name)
{
    RecursiveLockGuard guard(m_lock);
    if (!m_cached) {
        traceStream().setLevel(LOG_ERROR) << "primary object (LiveDepth) receives " << name << CTraceStream::endLine;
        return;
    }
    if (message->hasField(FIELD_CLEAR_INFO)) {
        m_buy.clear();
        m_sell.clear();
        forListeners([](IModelListener& l) { l.onDepthCleared(); });
        return;
    }
    LSmartPointer<COrdersList> list;
    if (!field::tryGetRecord(*message, FIELD_ORDER_BOOK_LIST, list))
        return;
    adoptSeqNumber("LiveDepth order", m_lastSequence, message->getSeqNumber());
    applyOrderList(list);
}

void CLiveDepth::orderBookShortQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    wyvAssert(m_cached, "OrderBookShort response is not expected for primary", SOURCE, __LINE__);
    takeOrderListSnapshot(response, "OrderBookShortQryResp:request error:", COrderBookShortQryResp::TYPE_ID,
                          m_shortService, COrderBookShortQryReq::getType(), handler(&CLiveDepth::orderBookShortQryReq));
}

void CLiveDepth::orderBookFullQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    wyvAssert(m_cached, "orderBookFull response is not expected for primary", SOURCE, __LINE__);
    takeOrderListSnapshot(response, "OrderBookFullQryResp:request error:", COrderBookFullQryResp::TYPE_ID,
                          m_fullService, COrderBookFullQryReq::getType(), handler(&CLiveDepth::orderBookFullQryReq));
}

// One path for short and full snapshots; service refers to the flag of the kind asked for. A
// failed request reports its result code to the listeners and offers no service, and an answer of
// another type is ignored.
void CLiveDepth::takeOrderListSnapshot(const LMessagePtr<CWyvMessage>& response, const char* errorPrefix,
                                       uint16_t typeId, bool& service, const CMessageTypeDef& requestType,
                                       MessageHandler answer)
{
    if (requestFailed(response, errorPrefix)) {
        const uint8_t code = static_cast<const CResponseMessage&>(*response).getResultCode();
        forListeners([code](IModelListener& l) { l.onDepthError(code); });
        return;
    }
    if (!sameType(*response, typeId))
        return;
    // The number is taken over even when the answer has no order list, as an empty book still has
    // its place in the sequence.
    adoptSeqNumber("LiveDepth order", m_lastSequence, response->getSeqNumber());
    LSmartPointer<COrdersList> list;
    if (field::tryGetRecord(*response, FIELD_ORDER_BOOK_LIST, list))
        applyOrderList(list);
    // Offered only after the snapshot has been applied, so that queries are not answered from
    // books still waiting for it. The flag lets later snapshots pass without a second offer, until
    // stopDepthService clears it.
    if (!service && m_address) {
        service = true;
        cacheBroker().provideServiceComponent(m_address, requestType, static_cast<IPublisher*>(this), answer);
    }
}

// ---- listeners and the top summary subscription ----

void CLiveDepth::addListener(const LSmartPointer<IModelListener>& listener)
{
    // A listener already present is not added twice. A new one hears of later changes only; the
    // present depth is not replayed to it.
    RecursiveLockGuard guard(m_lock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CLiveDepth::removeListener(const LSmartPointer<IModelListener>& listener)
{
    RecursiveLockGuard guard(m_lock);
    std::erase(m_listeners, listener);
}

// Takes up the top summary stream on demand. The address passed in is ignored in favour of the
// object's own, and types other than the two tested do nothing.
void CLiveDepth::startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    RecursiveLockGuard guard(m_lock);
    if (type.getId() != COrderBookTopSummaryUpd::TYPE_ID && type.getId() != 337)
        return;
    cacheSubscribeOnce<COrderBookTopSummaryQryReq>(m_topSubscribed, m_address, this,
                                                   handler(&CLiveDepth::orderBookTopSummaryUpd),
                                                   handler(&CLiveDepth::orderBookTopSummaryQryResp));
}

void CLiveDepth::stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    RecursiveLockGuard guard(m_lock);
    if (type.getId() != COrderBookTopSummaryUpd::TYPE_ID && type.getId() != 337)
        return;
    // Starts are not counted: after two starts, a single stop ends the subscription, and a further
    // stop does nothing.
    cacheUnsubscribeOnce(m_topSubscribed, m_address, COrderBookTopSummaryUpd::getType(), this);
}

} // namespace wyv
