#include "bus/remote/LoadGuard.h"

#include "bus/broker/MessageBroker.h"
#include "bus/remote/RemoteBrokerProxy.h"
#include "sys/memory/MemoryAllocationManager.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/timer/TimerQueueAdapter.h"
#include "sys/trace/TraceStream.h"

#include <ace/OS_NS_sys_time.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <utility>

namespace wyv {

namespace {

// Indices of the figures not cut yet, the largest first by `key`.
template <typename Key>
std::vector<size_t> largestFirst(size_t n, const std::vector<bool>& cut, Key key)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < n; ++i)
        if (!cut[i])
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) > key(b); });
    return order;
}

// The link proxy a link's messages go to (its rank-2 observer), if any.
LSmartPointer<CRemoteBrokerProxy> proxyOf(CBaseConnectionHandler& link)
{
    for (const LSmartPointer<CConnectionObserver>& observer : *link.observerSnapshot())
        if (auto* found = dynamic_cast<CRemoteBrokerProxy*>(observer.raw()))
            return LSmartPointer<CRemoteBrokerProxy>(found);
    return {};
}

// The process's resident bytes, 0 when they cannot be read.
size_t residentBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long size = 0, pages = 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &pages);
    std::fclose(statm);
    return read == 2 ? pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// A moving average over a few looks: half the last one, half what it was.
double smoothed(double average, double sample) { return average / 2 + sample / 2; }

uint64_t sum(const uint32_t* counters) { return uint64_t{counters[0]} + counters[1] + counters[2] + counters[3]; }

} // namespace

class CLoadGuard::CTimer : public ACE_Event_Handler {
public:
    explicit CTimer(CLoadGuard& guard) : m_guard(guard) {}
    int handle_timeout(const ACE_Time_Value&, const void*) override
    {
        runGuarded("in load guard", LOG_ERROR, [this] { m_guard.look(); });
        return 0;
    }

private:
    CLoadGuard& m_guard;
};

std::vector<CLoadGuard::CCut> CLoadGuard::decide(const std::vector<CLinkFigures>& links, const CQueueFigures& queue,
                                                 const CMemoryFigures& memory)
{
    std::vector<CCut> cuts;
    std::vector<bool> cut(links.size(), false);
    size_t held = 0;
    for (const CLinkFigures& link : links)
        held += link.held;
    // A link cut frees at least what it held (its frames; their blocks take
    // more).
    size_t resident = memory.resident;
    const auto pastHeld = [&] { return memory.heldLimit != 0 && held > memory.heldLimit; };
    const auto pastResident = [&] {
        return memory.residentLimit != 0 && resident > memory.residentLimit && held >= overload::RESIDENT_HELD_FLOOR;
    };
    // The links that stopped reading first, those that hold a tenth of the
    // excess at least: one that reads empties its queue.
    size_t excess = 0;
    if (pastHeld())
        excess = held - memory.heldLimit;
    else if (pastResident())
        excess = resident - memory.residentLimit;
    const auto heldOrder = [&](size_t k) {
        return std::make_pair(links[k].stalled && links[k].held >= excess / 10, links[k].held);
    };
    for (size_t i : largestFirst(links.size(), cut, heldOrder)) {
        const bool byHeld = pastHeld(), byResident = pastResident();
        if ((!byHeld && !byResident) || links[i].held == 0)
            break;
        cuts.push_back({i, byHeld ? EWhy::Memory : EWhy::Resident});
        cut[i] = true;
        held -= links[i].held;
        resident -= std::min(resident, links[i].held);
    }
    const bool growing = queue.in > queue.out;
    // A backlog that drains is left to drain: the cuts that made it drain
    // are enough, and more would take from clients the gateway can carry.
    const bool draining = queue.out > overload::DRAINING * queue.in;
    const bool queuePast =
        queue.backlog > queue.level && (growing || (queue.backlog > overload::DEEP_BACKLOG * queue.level && !draining));
    const bool intakePast = queue.unread > overload::INTAKE_LEVEL && queue.unreadGrows;
    if (!queuePast && !intakePast)
        return cuts;
    // What a link's subscriptions bring: what it was given lately, or, while
    // their quotes do not show yet (a burst of subscriptions whose answers
    // wait), as much a subscription as the links' quotes show.
    double shown = 0;
    size_t showing = 0;
    for (size_t i = 0; i < links.size(); ++i)
        if (!cut[i] && links[i].rate > 0) {
            shown += links[i].rate;
            showing += links[i].subscriptions;
        }
    const double perSubscription = showing != 0 ? shown / static_cast<double>(showing) : 0;
    std::vector<double> brings(links.size(), 0);
    double total = 0;
    size_t counted = 0;
    for (size_t i = 0; i < links.size(); ++i)
        if (!cut[i]) {
            brings[i] = std::max(links[i].rate, perSubscription * static_cast<double>(links[i].subscriptions));
            total += brings[i];
            ++counted;
        }
    if (counted == 0 || total <= 0 || (!intakePast && total < overload::DELIVERY_SHARE * queue.out))
        return cuts;
    // What the last looks cut has not shown in the rates yet: counted as
    // taken already.
    total += queue.relief;
    // What the queue takes in past what it can take out, with a tenth to
    // spare so that the backlog drains: the share of what the links bring to
    // end (a tenth at least, a fifth while the reading is behind, a quarter
    // far past the level).
    const double mean = total / static_cast<double>(counted);
    const double least = overload::LINK_SHARE * std::max(queue.in, queue.out);
    double share = 0;
    if (queuePast)
        share = growing ? std::clamp((queue.in - 0.9 * queue.out) / queue.in, overload::MIN_SHARE, 1.0)
                        : overload::MIN_SHARE;
    if (intakePast)
        share = std::max(share, overload::INTAKE_SHARE);
    if (isDeep(queue))
        share = std::max(share, overload::DEEP_SHARE);
    double taken = queue.relief;
    for (size_t i : largestFirst(links.size(), cut, [&](size_t k) { return brings[k]; })) {
        if (brings[i] < mean || brings[i] < least || brings[i] <= 0 || taken >= share * total)
            break;
        if (!links[i].stalled)
            continue; // it reads: its link conflates its quotes while it is behind, and is not cut
        cuts.push_back({i, EWhy::Load, brings[i], total});
        cut[i] = true;
        taken += brings[i];
    }
    return cuts;
}

bool CLoadGuard::isDeep(const CQueueFigures& queue)
{
    return (queue.backlog > overload::DEEP_BACKLOG * queue.level && queue.in > queue.out) ||
           (queue.unread > overload::DEEP_BACKLOG * overload::INTAKE_LEVEL && queue.unreadGrows);
}

CLoadGuard::CLoadGuard(LinkSource links, LinkSource serviceLinks, CMessageBroker& broker, size_t heldLimit,
                       size_t residentLimit)
    : m_links(std::move(links)), m_serviceLinks(std::move(serviceLinks)), m_broker(broker), m_heldLimit(heldLimit),
      m_residentLimit(residentLimit), m_timer(std::make_unique<CTimer>(*this))
{
}

CLoadGuard::~CLoadGuard() { stop(); }

void CLoadGuard::start()
{
    if (m_timerId != -1)
        return;
    const ACE_Time_Value period(0, suseconds_t{PERIOD_MS} * 1000);
    m_timerId = timerQueueAdapterInstance()->schedule(m_timer.get(), nullptr, ACE_OS::gettimeofday() + period, period);
    if (m_timerId == -1)
        traceStream().setArea(0).setLevel(LOG_ERROR)
            << "The load guard's timer could not be scheduled: no link is cut off for load or memory"
            << CTraceStream::endLine;
}

void CLoadGuard::stop()
{
    if (m_timerId == -1)
        return;
    timerQueueAdapterInstance()->cancel(m_timerId);
    m_timerId = -1;
    // No link outlives its manager for the guard's sake.
    LockGuard guard(m_lock);
    m_states.clear();
}

uint64_t CLoadGuard::cutForLoad() const
{
    LockGuard guard(m_lock);
    return m_cutForLoad;
}

uint64_t CLoadGuard::cutForMemory() const
{
    LockGuard guard(m_lock);
    return m_cutForMemory;
}

void CLoadGuard::setLoadCuts(bool on)
{
    LockGuard guard(m_lock);
    m_loadCuts = on;
}

void CLoadGuard::look()
{
    std::vector<LSmartPointer<CBaseConnectionHandler>> links = m_links();
    size_t unread = 0;
    if (m_serviceLinks)
        for (const LSmartPointer<CBaseConnectionHandler>& service : m_serviceLinks())
            unread += service->getUnreadBytes();
    std::vector<LSmartPointer<CBaseConnectionHandler>> toCut;
    bool trim = false;
    size_t before = 0;
    {
        LockGuard guard(m_lock);
        const auto now = std::chrono::steady_clock::now();
        const bool first = m_lastLook == std::chrono::steady_clock::time_point{};
        const double seconds = first ? 0 : std::chrono::duration<double>(now - m_lastLook).count();
        m_lastLook = now;

        for (auto& [handler, state] : m_states)
            state.seen = false;
        std::vector<CLinkFigures> figures;
        figures.reserve(links.size());
        for (const LSmartPointer<CBaseConnectionHandler>& link : links) {
            auto [at, added] = m_states.try_emplace(link.raw());
            CLinkState& state = at->second;
            const uint64_t sent = link->getSentCount();
            const uint64_t written = link->getWrittenBytes();
            const size_t held = link->getHeldBytes();
            if (added) {
                state.link = link;
                state.proxy = proxyOf(*link);
            } else if (seconds > 0)
                state.rate = smoothed(state.rate, static_cast<double>(sent - state.sent) / seconds);
            // A look long after the last (the process was held up) judges
            // no peer by the time it did not run.
            if (added || written != state.written || held == 0 || seconds > LATE_LOOK_SECONDS)
                state.progress = now;
            state.written = written;
            state.sent = sent;
            state.seen = true;
            const bool stalled = overload::stoppedReading(held != 0, now - state.progress);
            figures.push_back({state.rate, held, state.proxy ? state.proxy->subscriptionsAsked() : 0, stalled});
        }
        std::erase_if(m_states, [](const auto& entry) { return !entry.second.seen; });

        CQueueFigures queue;
        for (int t = 0; t < 2; ++t) {
            CBrokerTask& task = t == 0 ? m_broker.firstTask() : m_broker.secondTask();
            const CBrokerTask::CStatistics stats = task.getStatistics();
            const uint32_t queued[4] = {stats.eventsQueued, stats.requestsQueued, stats.responsesQueued,
                                        stats.brokerMessagesQueued};
            const uint32_t processed[4] = {stats.eventsProcessed, stats.requestsProcessed, stats.responsesProcessed,
                                           stats.brokerMessagesProcessed};
            CTaskState& state = m_tasks[t];
            const uint64_t in = sum(queued), out = sum(processed);
            if (seconds > 0) {
                // The counters are 32-bit each: a difference past a wrap is
                // taken modulo 2^32.
                state.inRate = smoothed(state.inRate, static_cast<double>(uint32_t(in - state.in)) / seconds);
                state.outRate = smoothed(state.outRate, static_cast<double>(uint32_t(out - state.out)) / seconds);
            }
            state.in = in;
            state.out = out;
            const size_t backlog = task.queuedCount();
            if (t == 0 || backlog > queue.backlog)
                queue = {backlog, task.getQueueLimit() / overload::BACKLOG_DIVISOR, state.inRate, state.outRate};
        }
        queue.unread = unread;
        queue.unreadGrows = unread > m_unread;
        m_unread = unread;
        m_relief *= RELIEF_KEPT;
        queue.relief = m_relief;
        // A load cut takes a look's time to show in the rates; far past the
        // level every look cuts.
        CQueueFigures judged = queue;
        if ((std::exchange(m_settling, false) && !isDeep(queue)) || first || !m_loadCuts) {
            judged.backlog = 0;
            judged.unread = 0;
        }

        double held = 0, given = 0;
        for (const CLinkFigures& f : figures) {
            held += static_cast<double>(f.held);
            given += f.rate;
        }
        // What the links were given at most since the last give-back: a
        // crowd gone, it falls.
        m_givenPeak = std::max(m_givenPeak, given);
        // What the last looks cut frees once the link's writes let go.
        m_memoryRelief = static_cast<size_t>(static_cast<double>(m_memoryRelief) * RELIEF_KEPT);
        const size_t resident = residentBytes();
        const CMemoryFigures memory{m_heldLimit, resident - std::min(resident, m_memoryRelief), m_residentLimit};
        if (++m_looks % TRIM_LOOKS == 0 && held < static_cast<double>(IDLE_HELD) &&
            queue.backlog < queue.level / overload::BACKLOG_DIVISOR)
            trim = resident > m_trimmed + TRIM_GROWTH || m_trimAgain > 0 ||
                   (given < m_givenPeak / 2 && m_givenPeak - given > TRIM_FALL);
        before = resident;
        if (trim)
            m_givenPeak = given;
        for (const CCut& cut : decide(figures, judged, memory)) {
            const LSmartPointer<CBaseConnectionHandler>& link = links[cut.link];
            CTraceStream& line = traceStream().setArea(0).setLevel(LOG_ERROR);
            if (cut.why != EWhy::Load)
                m_memoryRelief += figures[cut.link].held;
            if (cut.why == EWhy::Resident) {
                line << "The gateway holds " << static_cast<uint64_t>(resident) << " bytes resident, past its bound of "
                     << static_cast<uint64_t>(m_residentLimit) << ", and local clients' links hold "
                     << static_cast<uint64_t>(held) << " bytes for their peers; cutting off " << link->describe()
                     << ", which holds the most: " << static_cast<uint64_t>(figures[cut.link].held) << " bytes ("
                     << ++m_cutForMemory << " cut off for memory so far)" << CTraceStream::endLine;
            } else if (cut.why == EWhy::Memory) {
                line << "Local clients' links hold " << static_cast<uint64_t>(held)
                     << " bytes for their peers, past the gateway's bound of " << static_cast<uint64_t>(m_heldLimit)
                     << "; cutting off " << link->describe()
                     << ", which holds the most: " << static_cast<uint64_t>(figures[cut.link].held) << " bytes ("
                     << ++m_cutForMemory << " cut off for memory so far)" << CTraceStream::endLine;
            } else {
                line << "Past the gateway's ceiling: a broker queue holds " << static_cast<uint64_t>(queue.backlog)
                     << " messages, " << static_cast<uint64_t>(queue.in) << " a second come in and "
                     << static_cast<uint64_t>(queue.out) << " go out, and " << static_cast<uint64_t>(queue.unread)
                     << " bytes from the service wait to be read" << (queue.unreadGrows ? " (more than before)" : "")
                     << "; cutting off " << link->describe()
                     << ", whose subscriptions bring the most: " << static_cast<uint64_t>(cut.brings)
                     << " messages a second (" << static_cast<uint64_t>(figures[cut.link].rate) << " given lately, "
                     << static_cast<uint64_t>(figures[cut.link].subscriptions) << " subscriptions) of "
                     << static_cast<uint64_t>(cut.total) << " all links bring (" << ++m_cutForLoad
                     << " cut off for load so far)" << CTraceStream::endLine;
                m_settling = true;
                m_relief += cut.brings;
            }
            toCut.push_back(link);
        }
    }
    // Out of the guard's lock: a cut runs the link's clean-up.
    for (const LSmartPointer<CBaseConnectionHandler>& link : toCut) {
        if (const LSmartPointer<CRemoteBrokerProxy> proxy = proxyOf(*link))
            proxy->cutOff(DISC_LIMIT);
        else
            link->cutOff(static_cast<int>(DISC_LIMIT));
    }
    if (!trim)
        return;
    CMemoryAllocationManager::instance()->giveBack();
    const size_t after = residentBytes();
    LockGuard guard(m_lock);
    m_trimAgain = before > after + TRIM_GROWTH / 4 ? 2 : std::max(0, m_trimAgain - 1);
    m_trimmed = after;
}

} // namespace wyv
