#pragma once
// CLoadGuard: what the gateway does past its ceiling and past its memory
// bound. Ten times a second, on the shared timer thread, it looks at the
// local clients' links (the messages each was given since the last look, the
// subscriptions its peer holds, and the bytes it holds for its peer), at the
// broker's queues and at the service's links, and cuts links off. Its bounds,
// levels and shares are the overload rules' (sys/overload/OverloadLimits.h):
//   - memory: while all links together hold more than the bound (HELD_LIMIT,
//     WYV_HELD_BYTES in test runs), or the process is resident past
//     RESIDENT_LIMIT while links hold RESIDENT_HELD_FLOOR or more (a queued
//     frame takes more memory than its bytes), the link holding most, then
//     the next; the links that stopped reading first (of those holding a
//     tenth of the excess);
//   - load: only links that stopped reading (the stall rule,
//     overload::stoppedReading: they hold bytes for their peer and their
//     peer took none for STALL_TIME). While a broker queue holds more than
//     its hard limit over BACKLOG_DIVISOR and grows (or holds DEEP_BACKLOG
//     times that and does not drain), or while what the service sent waits
//     unread in the sockets of its links past INTAKE_LEVEL and grows (the
//     reading thread is the ceiling then, and a service cuts off a gateway
//     that does not read), the links whose subscriptions bring the most.
//     What a link brings is what it was given lately, or, while the quotes
//     of a burst of subscriptions do not show yet, its subscriptions times
//     what a subscription brings on the links where they do. The heaviest of
//     those that stopped reading go first, as many as the queue's growth
//     asks (their share of what all links bring against the share of the
//     queue's intake it cannot take out; MIN_SHARE at least, INTAKE_SHARE for
//     unread bytes, DEEP_SHARE far past the level and growing), never a link
//     that brings less than the links' mean or than LINK_SHARE of the queue's
//     traffic. What the last looks cut counts as taken until the rates show
//     it, and a backlog that drains is left to drain.
//     A link that reads, however slowly, is never cut for load, however much
//     it brings: once it falls behind, its link conflates its state updates
//     in its outbox (the newest of each address and type, LinkOutbox.h), so
//     what it holds stays bounded and it never holds a stale price. That
//     spares the fan-out's writes, not the intake's and the cache's work,
//     which every quote costs whoever gets it: a cut does, as a cut client's
//     subscriptions end (at the service too, past the unheld bound). The
//     client is told why (its session's account update closes the session
//     with DISC_LIMIT): it logs in again and gets fresh snapshots.
// Once the load has gone (links hold little, the queues are short), what the
// pools and the heap keep free goes back to the system: every TRIM_LOOKS
// looks while the resident bytes grew past where the last give-back left
// them, or what the links are given fell to half its most since then (a
// crowd gone), and again after one that gave back much (other threads'
// cached chunks come back to the pools at their next allocation, for the
// next).
// Each cut is an ERROR line that names the link, its figures and the count
// of links cut so far. Between two load cuts the guard lets the first take
// effect (a look's worth), unless far past the level.
//
// decide() is the rule alone, on figures, for tests.

#include "platform/sync/Lockable.h"
#include "sys/connection/ConnTypes.h"
#include "sys/overload/OverloadLimits.h"
#include "sys/smartptr/RefCounter.h"

#include <ace/Event_Handler.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace wyv {

class CMessageBroker;
class CRemoteBrokerProxy;

class CLoadGuard {
public:
    // The local clients' links with a logged-in session, as they are now
    // (CConnectionManager::userLinks).
    using LinkSource = std::function<std::vector<LSmartPointer<CBaseConnectionHandler>>()>;
    // The bounds, the ceiling's levels and the shares it cuts, and the stall
    // rule, are the overload rules' (sys/overload/OverloadLimits.h).
    static constexpr int PERIOD_MS = 100;
    // What a cut took counts as not shown yet for a few looks: this much of
    // it is kept at each.
    static constexpr double RELIEF_KEPT = 0.5;
    // A look this long after the last (the process was held up) judges no
    // peer by the time it did not run.
    static constexpr double LATE_LOOK_SECONDS = 1;
    // Memory goes back at most every this many looks, while links hold less
    // than IDLE_HELD and the queues less than a tenth of their level, once
    // the process grew TRIM_GROWTH past the last give-back.
    static constexpr uint32_t TRIM_LOOKS = 50;
    static constexpr size_t IDLE_HELD = size_t{1} << 20;
    static constexpr size_t TRIM_GROWTH = size_t{8} << 20;
    // Messages a second the links' fall must pass to count as a crowd gone.
    static constexpr double TRIM_FALL = 1000;

    struct CLinkFigures {
        double rate = 0;          // messages a second the link was given lately
        size_t held = 0;          // bytes it holds for its peer
        size_t subscriptions = 0; // that its peer asked for and holds
        bool stalled = false;     // its peer stopped reading
    };
    struct CQueueFigures {
        size_t backlog = 0;       // messages queued now (the fuller queue)
        size_t level = 0;         // past it the gateway is past its ceiling
        double in = 0;            // messages a second put into that queue lately
        double out = 0;           // and taken out
        size_t unread = 0;        // bytes the service sent that wait to be read
        bool unreadGrows = false; // more than at the last look
        double relief = 0;        // what recent cuts took, not shown in the rates yet
    };
    struct CMemoryFigures {
        size_t heldLimit = 0;     // on what all links hold (0: none)
        size_t resident = 0;      // the process's resident bytes, less what recent cuts free
        size_t residentLimit = 0; // (0: none)
    };
    // Memory: past the bound on what links hold; Resident: past the
    // process's resident bound.
    enum class EWhy : uint8_t { Memory, Resident, Load };
    struct CCut {
        size_t link; // index into the figures
        EWhy why;
        double brings = 0; // a load cut's: what the link brings a second,
        double total = 0;  // and all links
    };
    // The links to cut off, the memory cuts first.
    static std::vector<CCut> decide(const std::vector<CLinkFigures>& links, const CQueueFigures& queue,
                                    const CMemoryFigures& memory);
    // Far past the level (of the queue, or of the unread bytes while they grow).
    static bool isDeep(const CQueueFigures& queue);

    // `serviceLinks`: the links to the service (CConnectionManager::dialledLinks).
    CLoadGuard(LinkSource links, LinkSource serviceLinks, CMessageBroker& broker,
               size_t heldLimit = overload::HELD_LIMIT, size_t residentLimit = overload::RESIDENT_LIMIT);
    ~CLoadGuard();
    CLoadGuard(const CLoadGuard&) = delete;
    CLoadGuard& operator=(const CLoadGuard&) = delete;

    // Off: no cuts for load, only for memory (benchmarks that measure the
    // routing past its ceiling). Before start().
    void setLoadCuts(bool on);

    // Looks every PERIOD_MS on the shared timer thread from start() until
    // stop() (which waits for a look under way).
    void start();
    void stop();
    // One look (the timer's; tests call it).
    void look();

    uint64_t cutForLoad() const;
    uint64_t cutForMemory() const;

private:
    class CTimer;
    struct CLinkState {
        LSmartPointer<CBaseConnectionHandler> link;
        LSmartPointer<CRemoteBrokerProxy> proxy;
        uint64_t sent = 0;
        double rate = 0;
        bool seen = false;
        uint64_t written = 0; // bytes its peer took, and since when no more while it held some
        std::chrono::steady_clock::time_point progress{};
    };
    struct CTaskState {
        uint64_t in = 0, out = 0;
        double inRate = 0, outRate = 0;
    };

    const LinkSource m_links;
    const LinkSource m_serviceLinks;
    CMessageBroker& m_broker;
    const size_t m_heldLimit;
    const size_t m_residentLimit;
    std::unique_ptr<CTimer> m_timer;
    long m_timerId = -1;
    mutable Mutex m_lock; // a look at a time, and its figures
    std::unordered_map<const CBaseConnectionHandler*, CLinkState> m_states WYV_GUARDED_BY(m_lock);
    CTaskState m_tasks[2] WYV_GUARDED_BY(m_lock);
    std::chrono::steady_clock::time_point m_lastLook WYV_GUARDED_BY(m_lock){};
    bool m_settling WYV_GUARDED_BY(m_lock) = false;
    bool m_loadCuts WYV_GUARDED_BY(m_lock) = true;
    size_t m_unread WYV_GUARDED_BY(m_lock) = 0;
    double m_relief WYV_GUARDED_BY(m_lock) = 0;
    size_t m_memoryRelief WYV_GUARDED_BY(m_lock) = 0;
    uint64_t m_cutForLoad WYV_GUARDED_BY(m_lock) = 0;
    uint64_t m_cutForMemory WYV_GUARDED_BY(m_lock) = 0;
    uint32_t m_looks WYV_GUARDED_BY(m_lock) = 0;
    size_t m_trimmed WYV_GUARDED_BY(m_lock) = 0; // resident after the last give-back
    int m_trimAgain WYV_GUARDED_BY(m_lock) = 0;
    double m_givenPeak WYV_GUARDED_BY(m_lock) = 0;
};

} // namespace wyv
