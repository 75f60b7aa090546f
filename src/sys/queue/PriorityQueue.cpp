#include "sys/queue/PriorityQueue.h"

#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

#include <ace/Guard_T.h>
#include <ace/Message_Block.h>

#include <cerrno>

namespace wyv {

namespace {
constexpr const char* kSourcePath = "PriorityQueue/PriorityQueue";
constexpr size_t kExpectedPriorities = 8;

// A block that heads a next() chain would take its followers along unseen.
bool isSingle(const ACE_Message_Block* block) { return block && !block->next(); }
} // namespace

CPriorityQueue::CPriorityQueue(size_t highWaterMark, size_t lowWaterMark, uint32_t countedPriority,
                               uint32_t firstReleasePriority, uint32_t secondReleasePriority, uint32_t throttleLimit)
    : Base(highWaterMark, lowWaterMark, nullptr), m_countedPriority(countedPriority),
      m_firstReleasePriority(firstReleasePriority), m_secondReleasePriority(secondReleasePriority),
      m_throttleLimit(throttleLimit)
{
    if (throttleLimit != 0) {
        wyvPrecondition(countedPriority != firstReleasePriority, kSourcePath, 26);
        wyvPrecondition(countedPriority != secondReleasePriority, kSourcePath, 27);
    }
    m_index.reserve(kExpectedPriorities);
    publish(); // the base's constructor opened it with its own open()
}

// close() here, while the overrides still apply: the base's own close in its
// destructor would release the list but neither the held blocks nor the index.
CPriorityQueue::~CPriorityQueue() { close(); }

int CPriorityQueue::open(size_t highWaterMark, size_t lowWaterMark, ACE_Notification_Strategy* strategy)
{
    // The base forgets its list on open; release it first so nothing leaks
    // and no index entry outlives its block.
    flush_i();
    const int result = Base::open(highWaterMark, lowWaterMark, strategy);
    publish();
    return result;
}

void CPriorityQueue::publish()
{
    m_count.store(cur_count_, std::memory_order_relaxed);
    // Stored only when they change, so that their readers' copies of the
    // lines stay valid from one insertion to the next.
    const unsigned long top = head_ ? head_->msg_priority() : 0;
    if (m_topPriority.load(std::memory_order_relaxed) != top)
        m_topPriority.store(top, std::memory_order_relaxed);
    // Released after what detachAll counts as taken: a reader that sees the
    // list empty sees those too.
    const bool openAndEmpty = state_ != ACE_Message_Queue_Base::DEACTIVATED && cur_count_ == 0 && m_held.empty();
    if (m_openAndEmpty.load(std::memory_order_relaxed) != openAndEmpty)
        m_openAndEmpty.store(openAndEmpty, std::memory_order_release);
}

ACE_Message_Block* CPriorityQueue::detachAll()
{
    ACE_Message_Block* list = head_;
    m_taken.fetch_add(cur_count_, std::memory_order_relaxed);
    head_ = tail_ = nullptr;
    cur_count_ = 0;
    cur_bytes_ = 0;
    cur_length_ = 0;
    m_index.clear();
    publish();
    return list;
}

int CPriorityQueue::takeAll(ACE_Message_Block*& list, ACE_Time_Value* timeout)
{
    list = nullptr;
    ACE_GUARD_RETURN(ACE_MT_SYNCH::MUTEX, guard, lock_, -1);
    if (state_ == ACE_Message_Queue_Base::DEACTIVATED) {
        errno = ESHUTDOWN;
        return -1;
    }
    if (wait_not_empty_cond(timeout) == -1)
        return -1;
    const auto n = static_cast<int>(cur_count_);
    list = detachAll();
    return n;
}

int CPriorityQueue::deactivate_i(int pulse)
{
    const int previous = Base::deactivate_i(pulse);
    publish();
    return previous;
}

int CPriorityQueue::activate_i()
{
    const int previous = Base::activate_i();
    publish();
    return previous;
}

ACE_Message_Block* CPriorityQueue::mergeQueued(ACE_Message_Block* rest)
{
    ACE_Message_Block* queued = nullptr;
    {
        ACE_GUARD_RETURN(ACE_MT_SYNCH::MUTEX, guard, lock_, rest);
        queued = detachAll();
    }
    ACE_Message_Block* head = nullptr;
    ACE_Message_Block* last = nullptr;
    while (rest || queued) {
        ACE_Message_Block*& from = !queued || (rest && rest->msg_priority() >= queued->msg_priority()) ? rest : queued;
        ACE_Message_Block* b = from;
        from = b->next();
        b->prev(last);
        b->next(nullptr);
        if (last)
            last->next(b);
        else
            head = b;
        last = b;
    }
    return head;
}

CPriorityQueue::Entry* CPriorityQueue::entryOf(unsigned long priority)
{
    for (Entry& e : m_index)
        if (e.priority == priority)
            return &e;
    return nullptr;
}

int CPriorityQueue::insertByPriority(ACE_Message_Block* block, bool* wake)
{
    const unsigned long p = block->msg_priority();
    ACE_Message_Block* after = nullptr; // null: at the head
    if (!head_) {
        m_index.clear();
        m_index.push_back({p, block});
    } else {
        auto it = m_index.begin();
        while (it != m_index.end() && it->priority < p)
            ++it;
        if (it != m_index.end() && it->priority == p) {
            after = it->last;
            it->last = block;
        } else if (it != m_index.end()) {
            // The first higher priority: behind its last block.
            after = it->last;
            m_index.insert(it, {p, block});
        } else {
            m_index.push_back({p, block}); // higher than everything queued
        }
    }

    if (!after) {
        block->prev(nullptr);
        block->next(head_);
        if (head_)
            head_->prev(block);
        else
            tail_ = block;
        head_ = block;
    } else {
        ACE_Message_Block* next = after->next();
        block->prev(after);
        block->next(next);
        if (next)
            next->prev(block);
        else
            tail_ = block;
        after->next(block);
    }
    const bool wasEmpty = cur_count_ == 0;
    ++cur_count_;
    block->total_size_and_length(cur_bytes_, cur_length_);
    publish();
    // The one reader only waits on an empty queue.
    if (wasEmpty && wake)
        *wake = true;
    else if (wasEmpty && (m_wakeUps.fetch_add(1, std::memory_order_relaxed), signal_dequeue_waiters() == -1))
        return -1;
    return static_cast<int>(cur_count_);
}

void CPriorityQueue::forgetRemoved(ACE_Message_Block* removed, unsigned long priority)
{
    Entry* e = entryOf(priority);
    if (!e || e->last != removed)
        return;
    // Blocks of one priority lie together unless enqueue_head put one at the
    // front, so this walk normally stops at the first block it looks at.
    for (ACE_Message_Block* b = tail_; b; b = b->prev()) {
        if (b->msg_priority() == priority) {
            e->last = b;
            return;
        }
    }
    m_index.erase(m_index.begin() + (e - m_index.data()));
}

int CPriorityQueue::placeThrottled(ACE_Message_Block* block, bool& wake)
{
    bool placed = true;
    if (m_throttleLimit != 0) {
        const unsigned long p = block->msg_priority();
        if (p == m_countedPriority) {
            if (m_outstanding >= m_throttleLimit) {
                m_held.push_back(block);
                publish();
                return 0;
            }
            ++m_outstanding;
        } else if (p == m_firstReleasePriority || p == m_secondReleasePriority) {
            if (m_outstanding > 0)
                --m_outstanding;
            if (m_outstanding < m_throttleLimit && !m_held.empty()) {
                ACE_Message_Block* held = m_held.front();
                m_held.pop_front();
                ++m_outstanding;
                placed = insertByPriority(held, &wake) != -1;
            }
        }
    }
    return insertByPriority(block, &wake) != -1 && placed ? 1 : -1;
}

int CPriorityQueue::wakeAfter(bool wake, ACE_Notification_Strategy* notifier, int result)
{
    // A reader waiting on the condition re-checks the queue under the lock,
    // so a signal after the release cannot be missed.
    if (wake) {
        m_wakeUps.fetch_add(1, std::memory_order_relaxed);
        if (signal_dequeue_waiters() == -1)
            result = -1;
    }
    if (notifier)
        notifier->notify();
    return result;
}

int CPriorityQueue::enqueue_tail(ACE_Message_Block* block, ACE_Time_Value*)
{
    if (!isSingle(block)) {
        errno = EINVAL;
        return -1;
    }
    int result;
    ACE_Notification_Strategy* notifier;
    bool wake = false;
    {
        ACE_GUARD_RETURN(ACE_MT_SYNCH::MUTEX, guard, lock_, -1);
        if (state_ == ACE_Message_Queue_Base::DEACTIVATED) {
            errno = ESHUTDOWN;
            return -1;
        }
        const int placed = placeThrottled(block, wake);
        if (placed == 0)
            return static_cast<int>(cur_count_); // held back: nothing to wake
        result = placed == 1 ? static_cast<int>(cur_count_) : -1;
        notifier = notification_strategy_;
    }
    return wakeAfter(wake, notifier, result);
}

int CPriorityQueue::enqueueRun(ACE_Message_Block* run)
{
    if (!run) {
        errno = EINVAL;
        return -1;
    }
    int result;
    ACE_Notification_Strategy* notifier;
    bool wake = false;
    {
        ACE_GUARD_RETURN(ACE_MT_SYNCH::MUTEX, guard, lock_, -1);
        if (state_ == ACE_Message_Queue_Base::DEACTIVATED) {
            errno = ESHUTDOWN;
            return -1;
        }
        bool failed = false, queued = false;
        while (ACE_Message_Block* block = run) {
            run = block->next();
            block->next(nullptr);
            const int placed = placeThrottled(block, wake);
            failed = failed || placed == -1;
            queued = queued || placed == 1;
        }
        result = failed ? -1 : static_cast<int>(cur_count_);
        notifier = queued ? notification_strategy_ : nullptr;
    }
    return wakeAfter(wake, notifier, result);
}

int CPriorityQueue::enqueue_i(ACE_Message_Block* block) { return isSingle(block) ? insertByPriority(block) : -1; }

int CPriorityQueue::enqueue_tail_i(ACE_Message_Block* block) { return isSingle(block) ? insertByPriority(block) : -1; }

// Deadlines do not order this queue; priorities do.
int CPriorityQueue::enqueue_deadline_i(ACE_Message_Block* block) { return enqueue_tail_i(block); }

int CPriorityQueue::enqueue_head_i(ACE_Message_Block* block)
{
    if (!isSingle(block))
        return -1;
    const unsigned long p = block->msg_priority();
    // The block jumps the order; the last block of its priority stays what it
    // was unless this is the only one.
    if (!entryOf(p)) {
        auto it = m_index.begin();
        while (it != m_index.end() && it->priority < p)
            ++it;
        m_index.insert(it, {p, block});
    }
    const int result = Base::enqueue_head_i(block);
    publish();
    return result;
}

int CPriorityQueue::dequeue_head_i(ACE_Message_Block*& block)
{
    if (ACE_Message_Block* head = head_) {
        // The last block of its priority at the head is the only one left.
        // In order, the head's priority is the highest: the index's last entry.
        const unsigned long p = head->msg_priority();
        Entry* e = !m_index.empty() && m_index.back().priority == p ? &m_index.back() : entryOf(p);
        if (e && e->last == head)
            m_index.erase(m_index.begin() + (e - m_index.data()));
    }
    const int result = Base::dequeue_head_i(block);
    publish();
    return result;
}

// A removal other than at the head, as the base does it, then the index.
template <class Remove>
int CPriorityQueue::removeTracked(ACE_Message_Block*& block, Remove remove)
{
    const size_t before = cur_count_;
    int result = remove();
    if (cur_count_ < before)
        forgetRemoved(block, block->msg_priority());
    publish();
    return result;
}

int CPriorityQueue::dequeue_tail_i(ACE_Message_Block*& block)
{
    return removeTracked(block, [&] { return Base::dequeue_tail_i(block); });
}

int CPriorityQueue::dequeue_prio_i(ACE_Message_Block*& block)
{
    return removeTracked(block, [&] { return Base::dequeue_prio_i(block); });
}

int CPriorityQueue::dequeue_deadline_i(ACE_Message_Block*& block)
{
    return removeTracked(block, [&] { return Base::dequeue_deadline_i(block); });
}

int CPriorityQueue::flush_i()
{
    // Counted blocks flushed unread will never be answered: they stop counting
    // as outstanding, or the throttle would stay shut for good.
    if (m_throttleLimit != 0) {
        for (ACE_Message_Block* b = head_; b && m_outstanding > 0; b = b->next())
            if (b->msg_priority() == m_countedPriority)
                --m_outstanding;
    }
    int flushed = Base::flush_i();
    m_index.clear();
    for (ACE_Message_Block* held : m_held) {
        held->release();
        ++flushed;
    }
    m_held.clear();
    publish();
    return flushed;
}

void CPriorityQueue::setThrottleLimit(uint32_t limit)
{
    {
        ACE_GUARD(ACE_MT_SYNCH::MUTEX, guard, lock_);
        if (m_throttleLimit == 0) {
            m_throttleLimit = limit;
            return;
        }
    }
    traceStream().setArea(0).setLevel(LOG_ERROR_ALERT)
        << "Throttle limit cannot be set, while throttling is in effect!" << CTraceStream::endLine;
}

uint32_t CPriorityQueue::throttleLimit()
{
    ACE_GUARD_RETURN(ACE_MT_SYNCH::MUTEX, guard, lock_, 0);
    return m_throttleLimit;
}

uint32_t CPriorityQueue::outstandingCount()
{
    ACE_GUARD_RETURN(ACE_MT_SYNCH::MUTEX, guard, lock_, 0);
    return m_outstanding;
}

size_t CPriorityQueue::heldCount()
{
    ACE_GUARD_RETURN(ACE_MT_SYNCH::MUTEX, guard, lock_, 0);
    return m_held.size();
}

std::vector<unsigned long> CPriorityQueue::indexedPriorities()
{
    std::vector<unsigned long> out;
    ACE_GUARD_RETURN(ACE_MT_SYNCH::MUTEX, guard, lock_, out);
    for (const Entry& e : m_index)
        out.push_back(e.priority);
    return out;
}

} // namespace wyv
