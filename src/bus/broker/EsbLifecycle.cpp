// The engine's construction, settings, timer thread, statistics, dump and
// shutdown.
#include "bus/broker/EventServiceBroker.h"

#include "bus/broker/BrokerCache.h"
#include "bus/broker/BrokerClock.h"
#include "bus/broker/BrokerCodes.h"
#include "bus/broker/MessageBroker.h"
#include "sys/trace/TraceStream.h"

#include <ace/OS_NS_Thread.h>
#include <ace/Thread_Manager.h>

#include <vector>

namespace wyv {

namespace {

CTraceStream& esbLine(int32_t level) { return bus::line(level); }

ACE_Time_Value brokerClockForTimers() { return brokerTimeNow(); }

} // namespace

// The heap's timers are preallocated, so that scheduling and cancelling never
// allocate; their pages become resident as timers first use them.
CEventServiceBroker::CEventServiceBroker(CMessageBroker& broker, size_t timerCapacity)
    : m_broker(broker), m_exactSubscriptions(broker.addressNumbers()), m_requestTimer(broker),
      m_timerHeap(std::make_unique<CTimerHeap>(timerCapacity, true, nullptr, nullptr,
                                               ACE_FPointer_Time_Policy(&brokerClockForTimers))),
      m_timerThread(std::make_unique<CTimerQueueAdapter>(ACE_Thread_Manager::instance(), m_timerHeap.get())),
      m_deadlines(m_requestTimer, *m_timerThread, timerCapacity)
{
    m_outstanding.reserve(2000);
    if (m_timerThread->activate() == -1)
        esbLine(LOG_ERROR) << "Cannot start timer queue" << CTraceStream::endLine;
    else
        esbLine(LOG_INFO) << "Starting timer queue" << CTraceStream::endLine;
    if (CTraceStream::isAreaEnabled(bus::STATISTICS_AREA)) {
        const ACE_Time_Value period(m_statisticsPeriod);
        m_statTimerId = m_timerThread->schedule(&m_statTimer, this, brokerTimeNow() + period, period);
        if (m_statTimerId == -1) {
            traceStream().setArea(bus::STATISTICS_AREA).setLevel(LOG_ERROR)
                << "Stat Timeout scheduling failed" << CTraceStream::endLine;
        } else {
            m_statTimerScheduled = true;
            traceStream().setArea(bus::STATISTICS_AREA).setLevel(LOG_INFO)
                << "Stat Timer scheduled" << CTraceStream::endLine;
        }
    }
}

CEventServiceBroker::~CEventServiceBroker()
{
    stopTimers();
    clearAll();
    if (IBrokerCache* cache = m_cache.exchange(nullptr))
        cache->setBroker(nullptr);
    m_cacheHold = LSmartPointer<IBrokerCache>();
}

long CEventServiceBroker::scheduleTimer(ACE_Event_Handler* handler, const void* argument, const ACE_Time_Value& expiry)
{
    if (m_timersStopped)
        return -1;
    return m_timerThread->schedule(handler, argument, expiry, ACE_Time_Value::zero);
}

bool CEventServiceBroker::cancelTimer(long id, const void** argument)
{
    if (m_timersStopped || id == -1)
        return false;
    return m_timerThread->cancel(id, argument) == 1;
}

void CEventServiceBroker::pokeTimers()
{
    if (!m_timersStopped)
        m_timerThread->cancel(-1); // cancelling wakes the thread, which reads the clock again
}

// Pending timeouts end with the timer thread, unanswered; their arguments
// (held message pointers) are freed here, since nobody else will.
void CEventServiceBroker::stopTimers()
{
    if (m_timersStopped)
        return;
    m_timersStopped = true;
    m_timerThread->deactivate();
    ACE_thread_t timerThreadId;
    {
        // The timer thread writes its id under the adapter's lock.
        ACE_GUARD(ACE_SYNCH_RECURSIVE_MUTEX, guard, m_timerThread->mutex());
        timerThreadId = m_timerThread->thr_id();
    }
    if (!ACE_OS::thr_equal(ACE_Thread::self(), timerThreadId))
        m_timerThread->wait();
    std::vector<long> pending;
    auto& iterator = m_timerHeap->iter();
    for (iterator.first(); !iterator.isdone(); iterator.next()) {
        ACE_Timer_Node_T<ACE_Event_Handler*>* node = iterator.item();
        if (node->get_type() != &m_statTimer && node->get_type() != &m_deadlines)
            deleteHeldMessagePtr(node->get_act());
        pending.push_back(node->get_timer_id());
    }
    for (long id : pending)
        m_timerHeap->cancel(id, nullptr, 1);
    m_deadlines.stop();
}

bool CEventServiceBroker::tablesEmpty() const
{
    return m_exactSubscriptions.empty() && m_wildcardSubscriptions.empty() && m_exactPublishers.empty() &&
           m_wildcardPublishers.empty() && m_exactProviders.empty() && m_wildcardProviders.empty() &&
           m_outstanding.empty();
}

void CEventServiceBroker::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    esbLine(LOG_DEBUG) << "Shutting down ESB" << CTraceStream::endLine;
    // The timer thread goes first: expiry handlers live in the response cache.
    stopTimers();
    if (IBrokerCache* cache = m_cache.exchange(nullptr))
        cache->setBroker(nullptr);
    m_cacheHold = LSmartPointer<IBrokerCache>();
    if (!tablesEmpty()) {
        esbLine(LOG_INFO) << "There are still entries in ESB at shutdown. Clearing." << CTraceStream::endLine;
        clearAll();
    }
}

void CEventServiceBroker::clearAll()
{
    m_exactSubscriptions.clear();
    m_wildcardSubscriptions.clear();
    m_exactPublishers.clear();
    m_wildcardPublishers.clear();
    m_exactProviders.clear();
    m_wildcardProviders.clear();
    m_outstanding.clear();
    m_outstandingHeld.store(0);
    m_waiting.clear();
    m_passedOn.clear();
    m_unheld.clear();
    m_unheldByTimer.clear();
    m_wildcardsUpstream.clear();
}

void CEventServiceBroker::setCacheManager(const LSmartPointer<IBrokerCache>& cache)
{
    if (cache)
        cache->setBroker(this);
    // The broker thread reads the raw pointer; the counted one keeps it.
    m_cacheHold = cache;
    m_cache.store(cache.raw(), std::memory_order_release);
}

void CEventServiceBroker::addServerKind(const std::string& kind)
{
    LockGuard guard(m_serverKindLock);
    m_serverKinds.insert(kind);
}

bool CEventServiceBroker::isServerKind(const LSmartPointer<CAddress>& address, const CMessageTypeDef*) const
{
    const std::string kind = address->kindPart();
    LockGuard guard(m_serverKindLock);
    return m_serverKinds.count(kind) != 0 || m_serverKinds.count("*") != 0;
}

void CEventServiceBroker::copyStatistics(CRequestStats& out) const
{
    LockGuard guard(m_statisticsLock);
    out = m_statistics;
}

void CEventServiceBroker::dump() const
{
    if (!CTraceStream::isEnabled(0x1, LOG_DEBUG))
        return;
    auto line = [](const std::string& text) { esbLine(LOG_DEBUG) << text << CTraceStream::endLine; };
    line("============start dump=============");
    line("| Subscriber dump:");
    m_exactSubscriptions.forEach(
        [&](const CAddressTypeKey& key, const CSubscriptionEntry&) { line("| " + key.toString()); });
    for (const auto& [id, entry] : m_wildcardSubscriptions)
        line("| " + typeLabel(typeDefinition(id)) + "," + (entry.getPattern() ? entry.getPattern()->text() : ""));
    line("| ");
    line("| Publisher dump:");
    for (const auto& [key, entry] : m_exactPublishers)
        line("| " + key.toString());
    for (const auto& [id, entry] : m_wildcardPublishers)
        line("| " + typeLabel(typeDefinition(id)) + "," + entry.getAddress()->text());
    line("| ");
    line("| Provider dump:");
    for (const auto& [key, entry] : m_exactProviders)
        line("| " + key.toString());
    for (const auto& [key, entry] : m_wildcardProviders)
        line("| " + key.toString());
    line("| ");
    line("| Request dump:");
    for (const auto& [id, request] : m_outstanding)
        line("| " + std::to_string(static_cast<int32_t>(id)));
    line("------------stop dump--------------");
}

} // namespace wyv
