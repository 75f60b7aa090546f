/*
 * Answers requests whose time has run out with a failure response, keeps the deadlines that lead
 * there, and logs request time figures. The deadlines lie in a binary heap of slot numbers,
 * earliest on top, and share one timer set no later than the top one. A request enters by add and
 * leaves by remove, by stop, or by the timer's call, which passes it on to RequestTimerHandler.
 * Heap, slots and timer state change only under m_lock, while answers are sent outside it.
 */
#include "bus/broker/RequestTimer.h"

#include "bus/broker/BrokerCodes.h"
#include "bus/broker/BrokerRecords.h"
#include "bus/broker/EventServiceBroker.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CFailResponse.h"
#include "da/message/CQryFailResponse.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
constexpr const char* TIMER_SOURCE = "EventServiceBroker/RequestTimer";
using bus::TIMEOUT;
using bus::TIMER_ACTION_REQ;
} // namespace

RequestTimerHandler::RequestTimerHandler(CMessageBroker& broker) : m_broker(broker) {}

RequestTimerHandler::~RequestTimerHandler() = default;

// The argument is a heap-held pointer that this call uses up, so it must be passed in once only.
// The request is copied out before the holder is deleted. A request that is neither a query nor an
// action gets no answer.
int RequestTimerHandler::handle_timeout(const ACE_Time_Value&, const void* argument)
{
    wyvAssert(argument != nullptr, "Request SP missing", TIMER_SOURCE, __LINE__);
    LMessagePtr<CWyvMessage> request = *static_cast<const LMessagePtr<CWyvMessage>*>(argument);
    deleteHeldMessagePtr(argument);
    wyvAssert(!request.isNull(), "Request missing", TIMER_SOURCE, __LINE__);

    const CMessageTypeDef& type = request->getMessageType();
    // The line goes first: whoever reads the answer may look for it.
    if (!type.isKindOf(TIMER_ACTION_REQ) && CTraceStream::isEnabled(0x1, LOG_INFO))
        bus::line(LOG_INFO) << "Request Timeout for " << request->dump(0) << CTraceStream::endLine;

    if (type.isA(CQueryRequest::getType()))
        m_broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(request, TIMEOUT, 0)));
    else if (type.isA(CActionRequest::getType()))
        m_broker.sendActionResponse(LMessagePtr<CWyvMessage>(CFailResponse::createResponseTo(request, TIMEOUT, 0)));
    return 0;
}

// ---- deadlines -------------------------------------------------------------------------------

namespace {

// An id names a slot and the deadline it held: generation above, slot below.
long deadlineId(uint32_t slot, uint32_t generation)
{
    // Slot 3 at generation 2 gives 2 * 2^32 + 3 = 8589934595, which remove() splits again. The
    // generation's top bit is dropped to keep ids from being negative, as -1 means that add()
    // refused.
    return static_cast<long>((static_cast<uint64_t>(generation & 0x7fffffffu) << 32) | slot);
}

} // namespace

CRequestDeadlines::CRequestDeadlines(RequestTimerHandler& answer, CTimerQueueAdapter& timers, size_t capacity)
    : m_answer(answer), m_timers(timers), m_capacity(capacity)
{
}

CRequestDeadlines::~CRequestDeadlines() = default;

// Equal due times fall back to the order of adding, so no two live slots tie and the first added
// is answered first.
bool CRequestDeadlines::earlier(uint32_t a, uint32_t b) const
{
    const CSlot& x = m_slots[a];
    const CSlot& y = m_slots[b];
    return x.due < y.due || (x.due == y.due && x.order < y.order);
}

// Heap and slot must agree on the position, since take() finds a slot's heap entry by heapIndex
// alone.
void CRequestDeadlines::place(size_t at, uint32_t slot)
{
    m_heap[at] = slot;
    m_slots[slot].heapIndex = static_cast<uint32_t>(at);
}

void CRequestDeadlines::siftUp(size_t at)
{
    const uint32_t slot = m_heap[at];
    while (at > 0) {
        const size_t parent = (at - 1) / 2;
        if (!earlier(slot, m_heap[parent]))
            break;
        place(at, m_heap[parent]);
        at = parent;
    }
    // Needed even if nothing moved: add() only pushes the slot, and this sets its heapIndex.
    place(at, slot);
}

void CRequestDeadlines::siftDown(size_t at)
{
    const uint32_t slot = m_heap[at];
    const size_t size = m_heap.size();
    for (;;) {
        size_t child = 2 * at + 1;
        if (child >= size)
            break;
        // The earlier child has to rise, or it would end up below a later sibling.
        if (child + 1 < size && earlier(m_heap[child + 1], m_heap[child]))
            ++child;
        if (!earlier(m_heap[child], slot))
            break;
        place(at, m_heap[child]);
        at = child;
    }
    place(at, slot);
}

// The caller holds m_lock and passes a live slot, from anywhere in the heap.
LMessagePtr<CWyvMessage> CRequestDeadlines::take(uint32_t slot)
{
    CSlot& s = m_slots[slot];
    const size_t at = s.heapIndex;
    const uint32_t last = m_heap.back();
    m_heap.pop_back();
    if (last != slot) {
        place(at, last);
        // The last entry may come from another branch, so it can be later than its new children or
        // earlier than its new parent; at most one of the two sifts moves it.
        siftDown(at);
        siftUp(m_slots[last].heapIndex);
    }
    s.live = false;
    // Makes the id given out for this deadline stale before the slot is reused.
    ++s.generation;
    m_free.push_back(slot);
    return std::move(s.request);
}

// The caller holds m_lock. The new timer is set before the old one is cancelled, so a failed
// schedule loses nothing.
void CRequestDeadlines::armLocked(const ACE_Time_Value& due)
{
    if (m_armedId != -1 && m_armedAt <= due)
        return;
    // A plain number carried as a pointer, never dereferenced.
    const uintptr_t token = m_armedToken + 1;
    const long id = m_timers.schedule(this, reinterpret_cast<const void*>(token), due);
    if (id == -1)
        return; // the timer set before, if any, stays
    if (m_armedId != -1)
        m_timers.cancelNoWait(m_armedId); // if it is being called already, its token no longer matches
    m_armedToken = token;
    m_armedId = id;
    m_armedAt = due;
}

long CRequestDeadlines::add(const LMessagePtr<CWyvMessage>& request, const ACE_Time_Value& due)
{
    LockGuard guard(m_lock);
    if (m_stopped || m_heap.size() >= m_capacity)
        return -1;
    armLocked(due);
    // Refused unless a timer fires by the due time: with one set for 10 and a failed schedule, 5
    // is refused but 12 accepted. Nothing is stored yet, so nothing needs undoing.
    if (m_armedId == -1 || due < m_armedAt)
        return -1;
    uint32_t slot;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        slot = static_cast<uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    CSlot& s = m_slots[slot];
    s.request = request;
    s.due = due;
    s.order = ++m_order;
    s.live = true;
    m_heap.push_back(slot);
    siftUp(m_heap.size() - 1);
    return deadlineId(slot, s.generation);
}

bool CRequestDeadlines::remove(long id)
{
    if (id < 0)
        return false;
    const auto slot = static_cast<uint32_t>(static_cast<uint64_t>(id) & 0xffffffffu);
    const auto generation = static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32);
    LMessagePtr<CWyvMessage> request;
    {
        LockGuard guard(m_lock);
        if (slot >= m_slots.size() || !m_slots[slot].live || (m_slots[slot].generation & 0x7fffffffu) != generation)
            return false;
        // The timer stays as it is; if it now fires early, handle_timeout finds nothing due and
        // sets it for the new top.
        request = take(slot);
    }
    return true; // the request is let go outside the lock
}

void CRequestDeadlines::stop()
{
    // Declared outside the lock's block, so the requests are let go after it is released. A timer
    // still set finds the heap empty and does nothing.
    std::vector<CSlot> slots;
    {
        LockGuard guard(m_lock);
        m_stopped = true;
        m_armedId = -1;
        m_heap.clear();
        m_free.clear();
        slots.swap(m_slots);
    }
}

size_t CRequestDeadlines::pending() const
{
    LockGuard guard(m_lock);
    return m_heap.size();
}

int CRequestDeadlines::handle_timeout(const ACE_Time_Value& now, const void* argument)
{
    // One at a time, the timer set for the next before each answer: an
    // answer that throws leaves the rest to that timer.
    bool first = true;
    for (;;) {
        LMessagePtr<CWyvMessage> request;
        {
            LockGuard guard(m_lock);
            // A replaced timer's late call leaves the current one in place, yet still answers what
            // is due.
            if (first && reinterpret_cast<uintptr_t>(argument) == m_armedToken)
                m_armedId = -1;
            first = false;
            if (m_heap.empty())
                return 0;
            if (!(m_slots[m_heap.front()].due <= now)) {
                if (!m_stopped)
                    armLocked(m_slots[m_heap.front()].due);
                return 0;
            }
            // Taken under the lock, so a request goes either to remove() or to one timeout call,
            // never both.
            request = take(m_heap.front());
            if (!m_heap.empty() && !m_stopped)
                armLocked(m_slots[m_heap.front()].due);
        }
        // Through the handler's own entry: one path answers every timeout.
        m_answer.handle_timeout(now, newHeldMessagePtr(request));
    }
}

void CRequestStats::addSample(double seconds)
{
    m_last = seconds;
    m_total += seconds;
    ++m_count;
    if (m_last < m_min)
        m_min = m_last;
    if (m_last > m_max)
        m_max = m_last;
}

CStatTimerHandler::~CStatTimerHandler() = default;

int CStatTimerHandler::handle_timeout(const ACE_Time_Value&, const void* argument)
{
    // The argument is the broker itself, not a holder to delete. The figures are read from a local
    // copy.
    CRequestStats stats;
    static_cast<const CEventServiceBroker*>(argument)->copyStatistics(stats);
    traceStream().setArea(bus::STATISTICS_AREA).setLevel(LOG_INFO)
        << "Request Times: min=" << stats.getMin() << ", max=" << stats.getMax() << ", last=" << stats.getLast()
        << ", avg=" << stats.getAverage() << CTraceStream::endLine;
    return 0;
}

} // namespace wyv
