#pragma once
// The broker threads' message queue: the most important waiting message comes
// out first, and among equal priorities the oldest.
//
//   head                                                          tail
//   [25][25] [20] [15][15][15] [5]
//        ^    ^            ^    ^   index: priority -> last block of it
//
// The list always runs from the highest priority at the head to the lowest at
// the tail. Insertion walks the index (one step per distinct priority queued,
// never per message) and links the block behind the last one of its priority,
// or behind the last one of the next higher priority when it has none yet.
// Every operation of the base queue that changes the list (the other
// insertions and removals, flush, close) keeps the index in step, so an entry
// never points at a block that has left the queue.
//
// Throttling (a limit other than 0): blocks of the counted priority are held
// back in a FIFO of their own while `limit` of them are outstanding; each
// block of either release priority lowers the outstanding count by one and
// lets the oldest held block in. Held blocks are not part of the queue's
// counts or totals; flush and close release them with the queued ones.
//
// Ownership: a successful insertion (a count, including "held") hands the
// block to the queue; -1 leaves it with the caller. A block must be a single
// message (no next() chain; continuation blocks are fine).
//
// Threads: any thread may insert; one thread removes. Everything runs under
// the base queue's lock, which a waiting reader gives up while it waits. An
// insertion wakes the reader only when it makes the queue non-empty;
// enqueue_tail wakes it after letting the lock go, so that the reader does
// not wake only to block on the lock the writer still holds.
//
// Batches: takeAll() takes the whole list under one lock. Its blocks still
// count in pendingCount() until the reader starts them (started()); before
// each block the reader asks higherQueued() and, when something more
// important arrived meanwhile, mergeQueued() folds the queue into the rest of
// its batch, so blocks come out in the same order as one at a time.

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Message_Queue_T.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace wyv {

class CPriorityQueue : public ACE_Message_Queue<ACE_MT_SYNCH> {
public:
    using Base = ACE_Message_Queue<ACE_MT_SYNCH>;

    // With a limit other than 0 the counted priority must differ from both
    // release priorities (CWyvLogicError otherwise).
    CPriorityQueue(size_t highWaterMark, size_t lowWaterMark, uint32_t countedPriority, uint32_t firstReleasePriority,
                   uint32_t secondReleasePriority, uint32_t throttleLimit);
    ~CPriorityQueue() override;
    CPriorityQueue(const CPriorityQueue&) = delete;
    CPriorityQueue& operator=(const CPriorityQueue&) = delete;

    // Inserts by priority and never waits for space (the timeout is unused).
    // Returns the number of queued messages afterwards, the unchanged number
    // when the block was held back, or -1: null block, chained block,
    // deactivated queue (errno ESHUTDOWN), or the reader could not be woken
    // (the block is queued then).
    int enqueue_tail(ACE_Message_Block* block, ACE_Time_Value* timeout = nullptr) override;
    // A run of blocks linked by next(), each inserted as enqueue_tail would
    // in turn, under one hold of the lock and with at most one wake-up.
    // Returns as enqueue_tail does; on a null run or a deactivated queue the
    // run stays the caller's, otherwise every block is the queue's.
    int enqueueRun(ACE_Message_Block* run);
    // Wake-ups of the reader that insertions made so far.
    uint64_t wakeUps() const { return m_wakeUps.load(std::memory_order_relaxed); }
    // Releases whatever is queued or held before the base starts afresh.
    int open(size_t highWaterMark, size_t lowWaterMark, ACE_Notification_Strategy* strategy = nullptr) override;

    // A limit once set stays; a second one is refused with a level-8 line.
    void setThrottleLimit(uint32_t limit);
    uint32_t throttleLimit();
    uint32_t outstandingCount();
    size_t heldCount();
    // The priorities the index holds, lowest first.
    std::vector<unsigned long> indexedPriorities();

    // Queued blocks plus taken blocks not yet started; read without the lock.
    size_t pendingCount() const
    {
        return m_count.load(std::memory_order_relaxed) + m_taken.load(std::memory_order_relaxed);
    }
    // Waits as getq does (timeout absolute, null for ever) until something is
    // queued, then takes the whole list: highest priority first, linked by
    // next(). The caller owns the blocks. The count taken, or -1 with errno
    // EWOULDBLOCK (timeout) or ESHUTDOWN (deactivated).
    int takeAll(ACE_Message_Block*& list, ACE_Time_Value* timeout = nullptr);
    // Nothing queued, held or taken and not yet started, and the queue open;
    // read without the lock, from the mirror each change of the list sets
    // under it (the queue's lock twice per check was four lock pairs per
    // quote on the broker's inline path).
    bool isIdle() const
    {
        return m_openAndEmpty.load(std::memory_order_acquire) && m_taken.load(std::memory_order_acquire) == 0;
    }
    // The reader begins one taken block, or n of them.
    void started(size_t n = 1) { m_taken.fetch_sub(n, std::memory_order_relaxed); }
    // A hint, without the lock: something above this priority is queued.
    // The top priority first: its line changes only when the head's
    // priority does, where the count's changes with every insertion.
    bool higherQueued(unsigned long priority) const
    {
        return m_topPriority.load(std::memory_order_relaxed) > priority && m_count.load(std::memory_order_relaxed) != 0;
    }
    // The rest of a batch with what is queued now merged in by priority (the
    // batch's older blocks first among equals); the queue is left empty.
    ACE_Message_Block* mergeQueued(ACE_Message_Block* rest);

protected:
    int enqueue_i(ACE_Message_Block* block) override;
    int enqueue_tail_i(ACE_Message_Block* block) override;
    int enqueue_head_i(ACE_Message_Block* block) override;
    int enqueue_deadline_i(ACE_Message_Block* block) override;
    int dequeue_head_i(ACE_Message_Block*& block) override;
    int dequeue_tail_i(ACE_Message_Block*& block) override;
    int dequeue_prio_i(ACE_Message_Block*& block) override;
    int dequeue_deadline_i(ACE_Message_Block*& block) override;
    int flush_i() override;
    int deactivate_i(int pulse = 0) override;
    int activate_i() override;

private:
    struct Entry {
        unsigned long priority;
        ACE_Message_Block* last;
    };

    // With `wake` given, a reader to be woken is left to the caller (who
    // signals once the lock is released) instead of being signalled here.
    int insertByPriority(ACE_Message_Block* block, bool* wake = nullptr);
    // Under the lock: the throttle's turn for the block, then its insertion:
    // 1 queued, 0 held back, -1 an insertion failed.
    int placeThrottled(ACE_Message_Block* block, bool& wake);
    // After the lock is let go: the wake-up an insertion left, and the
    // notification strategy's call.
    int wakeAfter(bool wake, ACE_Notification_Strategy* notifier, int result);
    Entry* entryOf(unsigned long priority);
    // After `removed` left the list other than from the head.
    void forgetRemoved(ACE_Message_Block* removed, unsigned long priority);
    template <class Remove>
    int removeTracked(ACE_Message_Block*& block, Remove remove);
    // Under the lock, after the list changed: the lock-free mirrors.
    void publish();
    // Under the lock: detaches the whole list and counts it as taken.
    ACE_Message_Block* detachAll();

    // Sorted by priority; a handful of entries, so a flat array beats a tree.
    std::vector<Entry> m_index;
    std::deque<ACE_Message_Block*> m_held;
    const uint32_t m_countedPriority;
    const uint32_t m_firstReleasePriority;
    const uint32_t m_secondReleasePriority;
    uint32_t m_throttleLimit;
    uint32_t m_outstanding = 0;
    // The mirrors, each on a line of its own: the writers store the count at
    // every insertion, the reader moves the taken count as it starts blocks
    // and reads the top priority before every block, and sharing one line
    // made each of those a transfer of the line between the two cores.
    alignas(64) std::atomic<size_t> m_count{0};
    std::atomic<bool> m_openAndEmpty{false};
    alignas(64) std::atomic<size_t> m_taken{0};
    alignas(64) std::atomic<unsigned long> m_topPriority{0};
    std::atomic<uint64_t> m_wakeUps{0};
};

} // namespace wyv
