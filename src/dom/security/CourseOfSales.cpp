// The course of sales of a security: trades by TradeID, corrected by
// reversals and changes, answered from the cache when it holds enough and
// otherwise after asking upstream for the older ones.
#include "dom/security/Security.h"

#include "dom/orderbook/CacheBroker.h"
#include "dom/security/TradeBudget.h"

#include "da/message/CTradeItem.h"
#include "da/message/CTradeQryReq.h"
#include "da/message/CTradeQryResp.h"
#include "da/message/CTradeUpd.h"
#include "da/message/CTradesList.h"
#include "sys/error/Assert.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
constexpr uint8_t REVERSING = 1, CANCELLED = 2, CHANGE = 4;
constexpr uint16_t FIELD_SESSION_ID = 79;

std::string hex64(int64_t value)
{
    // Made unsigned so that the shift brings in zeros for negative values too. 4294967298 prints
    // as 0x100000002, and 255 as 000000ff.
    const auto v = static_cast<uint64_t>(value);
    char text[32];
    if (v >> 32)
        std::snprintf(text, sizeof text, "0x%x%08x", static_cast<unsigned>(v >> 32), static_cast<unsigned>(v));
    else
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(v));
    return text;
}
} // namespace

void CSecurity::tradeUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    auto update = message_downcast<CTradeUpd>(message);
    LSmartPointer<CTradeItem> item = update->getTradeGroup();
    CTradeRecord record;
    record.readFromItem(*item);
    checkTradeSeqNo(message->getSeqNumber());
    // A reversal marks the trade it refers to as cancelled and then goes on to be stored under its
    // own id like any other trade. If the trade it refers to is not held, only the reversal is
    // stored.
    if (record.tradeState == REVERSING) {
        const auto reversed = m_trades.find(record.relatedTradeId);
        if (reversed != m_trades.end())
            reversed->second.tradeState = CANCELLED; // same key: the set keeps its order
    } else if (record.tradeState == CHANGE) {
        const auto changed = m_trades.find(record.tradeId);
        if (changed != m_trades.end()) {
            // A change edits the stored trade in place, and only in the fields the message
            // carries; broker numbers and references it omits keep their values. It returns
            // without adding a record, so an unknown TradeID has no effect and the trade count
            // stays the same.
            uint16_t broker = 0;
            if (item->tryGetBuyBrokerNumber(broker))
                changed->second.buyBrokerNumber = broker;
            if (item->tryGetSellBrokerNumber(broker))
                changed->second.sellBrokerNumber = broker;
            const char* text = nullptr;
            if (item->tryGetBuyXReference(text))
                changed->second.buyXReference = text;
            if (item->tryGetSellXReference(text))
                changed->second.sellXReference = text;
        }
        return;
    }
    const size_t before = m_trades.size();
    // emplace leaves an existing record alone, so a repeated trade cannot undo a cancellation or
    // change already applied to it.
    const auto [where, inserted] = m_trades.emplace(record.tradeId, record);
    (void)where;
    if (inserted) {
        m_lastTradeTime = record.tradeTime;
    } else {
        bool inconsistent = false;
        // A duplicate that the sender itself flags as possibly inconsistent is expected and passes
        // without a log line.
        if (!(item->tryGetPossibleInconsistency(inconsistent) && inconsistent))
            traceStream().setLevel(LOG_ERROR)
                << "can't insert duplicate trade " << m_code << " ID:" << record.tradeId << " state"
                << tradeStateToString(record.tradeState) << " price:" << static_cast<uint32_t>(record.tradePrice)
                << " vol:" << hex64(record.volume) << CTraceStream::endLine;
    }
    boundTrades(before);
}

// Reports the growth since before to the shared budget and then trims to what the budget allows.
// Callers must take before ahead of their insertions and hold m_lock. With 1003 trades held and
// 1000 allowed, the three lowest TradeIDs go, and the budget is told of the step from 1003 to
// 1000.
void CSecurity::boundTrades(size_t before)
{
    CTradeBudget& budget = CTradeBudget::instance();
    budget.changed(before, m_trades.size());
    // The bound drops the oldest trades, so the newest ones always stay.
    const size_t keep = budget.allowance(MAX_TRADES);
    if (m_trades.size() <= keep)
        return;
    const size_t held = m_trades.size();
    m_trades.erase(m_trades.begin(), std::next(m_trades.begin(), static_cast<std::ptrdiff_t>(held - keep)));
    budget.changed(held, keep);
    if (keep < MAX_TRADES) {
        // The cache no longer holds the whole day: a deeper query asks upstream.
        m_fullSnapshot = false;
        budget.shed(held - keep, m_code, keep);
    }
}

void CSecurity::tradeQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    const uint32_t transaction = response->getTransactionId();
    // The entry is found before anything else, because failure and success both need it. There may
    // be none, in which case the response only feeds the cache.
    const auto pending = m_pendingQueries.find(transaction);
    if (requestFailed(response, "TradeQryResp:request error:")) {
        // A failed request gets no further parts, so the waiting query is dropped.
        if (pending != m_pendingQueries.end())
            m_pendingQueries.erase(pending);
        return;
    }
    if (response->getTypeId() != CTradeQryResp::TYPE_ID)
        return;
    auto typed = message_downcast<CTradeQryResp>(response);
    checkTradeSeqNo(response->getSeqNumber());
    // Stays true for a response without PartialResponse, and also when the cache is already full,
    // so that a waiting query is still answered from what is held.
    bool lastPart = true;
    if (m_fullSnapshot) {
        traceStream().setLevel(LOG_ERROR) << "Unexpected trade response" << CTraceStream::endLine;
    } else {
        LSmartPointer<CTradesList> list;
        if (typed->tryGetCOS(list)) {
            const size_t before = m_trades.size();
            while (LSmartPointer<CTradeItem> item = list->nextEntry()) {
                CTradeRecord record;
                record.readFromItem(*item);
                // A trade already held wins over the one in the response, which keeps corrections
                // that arrived as updates in the meantime.
                if (!m_trades.emplace(record.tradeId, record).second)
                    traceStream().setLevel(LOG_ERROR)
                        << "Duplicate trade item in trade response: " << record.tradeId << CTraceStream::endLine;
            }
            boundTrades(before);
            // Queries are served from the first list onwards; provideOnce is called again for each
            // later list.
            provideOnce(m_tradeServices, CTradeQryReq::getType(), handlerOf(&CSecurity::tradeQryReq));
        }
        // Any marker other than 2 means more parts follow, so the waiting query stays pending
        // until they have been added.
        if (typed->hasPartialResponse() && typed->getPartialResponse() != 2)
            lastPart = false;
        if (typed->hasFullSnapshot())
            m_fullSnapshot = typed->getFullSnapshot();
    }
    if (pending != m_pendingQueries.end() && lastPart) {
        // Takes its own reference first, since erasing the entry gives up the one held by the map.
        const LMessagePtr<CWyvMessage> request = pending->second;
        m_pendingQueries.erase(pending);
        const auto& client = static_cast<const CTradeQryReq&>(*request);
        // Counted again now that the older trades are in, as the number from the time of the query
        // is out of date.
        const auto available = static_cast<uint32_t>(m_trades.size());
        const uint32_t depth = client.hasCOSDepth() ? client.getCOSDepth() : available;
        sendCourseOfSales(request, depth, available, false);
    }
}

void CSecurity::tradeQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    runGuarded("Error while creating COS message (too long?)", LOG_ERROR, [&] {
        lockHeld();
        auto client = message_downcast<CTradeQryReq>(request);
        const auto available = static_cast<uint32_t>(m_trades.size());
        const uint32_t depth = client->hasCOSDepth() ? client->getCOSDepth() : available;
        // With 500 trades held and no full snapshot, a depth of 200 is answered at once, while 800
        // or an explicit 0 goes upstream. A query without a depth takes the number held, so it
        // goes upstream only when nothing is held.
        if (m_fullSnapshot || (depth != 0 && depth <= available))
            sendCourseOfSales(request, depth, available, true);
        else
            forwardTradeQuery(*client, request, depth, available);
    });
}

void CSecurity::forwardTradeQuery(const CTradeQryReq& client, const LMessagePtr<CWyvMessage>& original, uint32_t depth,
                                  uint32_t available)
{
    LMessagePtr<CTradeQryReq> upstream(CTradeQryReq::createFromAddressText(m_address->c_str(), 0));
    const CFieldValue session = client.findFieldValue(FIELD_SESSION_ID);
    if (session.data)
        upstream->putField(FIELD_SESSION_ID, session.data);
    // The caller comes here only with a depth of 0 or one above available, so the subtraction
    // cannot go below zero. For a depth of 800 with 500 held, 300 are requested, counted from the
    // oldest trade held.
    upstream->setCOSDepth(static_cast<uint16_t>(depth != 0 ? depth - available : 0));
    // With nothing held, 0 asks for the newest trades.
    upstream->setLastTradeID(m_trades.empty() ? 0 : m_trades.begin()->first);
    // Read before the message is handed over; the response is matched to the waiting client by
    // this number.
    const uint32_t transaction = upstream->getTransactionId();
    cacheBroker().sendQueryRequestByValue(upstream.copyOut<CWyvMessage>(), this, handlerOf(&CSecurity::tradeQryResp),
                                          EBrokerMode::Ordinary);
    // Entered after sending, which works because the caller holds m_lock: a response on another
    // thread waits for the lock in tradeQryResp before it looks for the entry.
    if (!m_pendingQueries.emplace(transaction, original).second)
        traceStream().setLevel(LOG_ERROR) << "Could not insert partial TradeQryReq" << CTraceStream::endLine;
}

void CSecurity::sendCourseOfSales(const LMessagePtr<CWyvMessage>& request, uint32_t depth, uint32_t available, bool)
{
    bool full = false;
    // A depth of 0, or one beyond what is held, becomes everything held. Only then can the answer
    // be called a full snapshot, since a smaller depth leaves trades out.
    if (available < depth || depth == 0) {
        full = m_fullSnapshot;
        depth = available;
    }
    const bool several = depth > COS_PART;
    // The next trade to write, stepping towards the oldest.
    auto position = m_trades.empty() ? m_trades.end() : std::prev(m_trades.end());
    const auto& client = static_cast<const CTradeQryReq&>(*request);
    // Starts at the first trade whose id is not below the one given. With 10, 20 and 30 held, 20
    // sends 20 and then 10, while 40 finds nothing and the answer has no trades.
    if (client.hasLastTradeID() && client.getLastTradeID() != 0)
        position = m_trades.lower_bound(client.getLastTradeID());
    // Separate from position because the walk goes downwards: begin cannot be stepped below, so
    // the end of the walk needs a flag of its own.
    bool pastOldest = position == m_trades.end();
    uint32_t sent = 0;
    for (int part = 1;; ++part) {
        LMessagePtr<CTradeQryResp> answer(CTradeQryResp::createResponseTo(request, 1, m_tradeSeqNo));
        // Room is reserved before the list is written, because which part this is becomes known
        // only after the list has ended.
        if (several) {
            answer->reservePartialResponse();
            answer->reserveIncrement();
        }
        auto list = answer->addCOS();
        bool endReached = false;
        for (uint32_t written = 0; written < COS_PART; ++written) {
            // Tested before each entry, so a part that fills up exactly does not notice that the
            // depth is used up. A depth of twice COS_PART therefore gives two full parts and then
            // an empty one marked 2.
            if (pastOldest || sent == depth) {
                endReached = true;
                break;
            }
            auto entry = list->addEntry();
            position->second.writeToItem(*entry);
            entry->closeGroup();
            ++sent;
            if (position == m_trades.begin()) {
                pastOldest = true;
                endReached = true;
                break;
            }
            --position;
        }
        list->closeGroup();
        bool done = false;
        if (!several) {
            if (full)
                answer->setFullSnapshot(true);
            done = true;
        } else if (part == 1) {
            // The first of several parts is marked 0 even if the trades ran out in it; the next
            // pass then sends an empty part marked 2. Two and a half parts' worth of trades is
            // marked 0, 1, 2.
            answer->setPartialResponse(0, true);
        } else if (endReached) {
            answer->setPartialResponse(2, true);
            answer->setIncrement(true, true);
            // Set on the closing part only, so a client does not take the trades for complete
            // while parts are still to come.
            if (full)
                answer->setFullSnapshot(true);
            done = true;
        } else {
            answer->setPartialResponse(1, true);
            answer->setIncrement(true, true);
        }
        answer->seal();
        cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
        if (done)
            break;
    }
}

} // namespace wyv
