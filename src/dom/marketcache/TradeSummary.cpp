/*
 * Keeps one set of call and put totals under m_lock, filled in one of two ways. In cache mode the
 * handlers given to the framework pass answers and updates to apply, which overwrites the fields
 * they carry and provides the query service after the first one. In computing mode registerBroker
 * subscribes to trades and market status, receiveTradeUpd adds each trade to its half and marks
 * that half changed, and handle_timeout publishes the marked halves. Queries are answered from the
 * same totals in both modes. Addresses must be set before registerBroker, and markChanged called
 * before any message.
 */
#include "dom/marketcache/TradeSummary.h"

#include "da/message/COptionSeriesTradeSummaryQryReq.h"
#include "da/message/COptionSeriesTradeSummaryQryResp.h"
#include "da/message/COptionSeriesTradeSummaryUpd.h"
#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/COptionSeriesClassDataQryReq.h"
#include "da/message/COptionSeriesClassDataUpd.h"
#include "da/message/CUnSubscription.h"
#include "dom/market/status/StatusTimers.h"
#include "dom/marketcache/RecoveryStart.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"
#include "bus/broker/MessageBroker.h"
#include "sys/error/Assert.h"
#include "sys/error/WyvException.h"

#include <algorithm>
#include <ctime>
#include <sstream>
#include <utility>

namespace wyv {

namespace {

// The group entry of both the answer and the update.
LSmartPointer<CTradeSummarySnapshotData> snapshotOf(const CWyvMessage& message)
{
    LSmartPointer<CTradeSummarySnapshotData> entry;
    static_cast<const COptionSeriesTradeSummaryUpd&>(message).tryGetTradeSummarySnapshot(entry);
    return entry;
}

// Turnovers and contracts below 0 go out as 0; trade counts as they are.
uint32_t atLeastZero(int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); }

// Turnover -5 goes out as 0, but a trade count of -1 goes out as 4294967295, which take turns back
// into -1 on the receiving side.
void writeCalls(CTradeSummarySnapshotData& entry, const CTradeSummary::CValues& v)
{
    entry.setCallsTurnover(atLeastZero(v.callsTurnover));
    entry.setCallsContracts(atLeastZero(v.callsContracts));
    entry.setCallsTrades(static_cast<uint32_t>(v.callsTrades));
}

void writePuts(CTradeSummarySnapshotData& entry, const CTradeSummary::CValues& v)
{
    entry.setPutsTurnover(atLeastZero(v.putsTurnover));
    entry.setPutsContracts(atLeastZero(v.putsContracts));
    entry.setPutsTrades(static_cast<uint32_t>(v.putsTrades));
}

// The times close every entry.
void writeTimesAndClose(CTradeSummarySnapshotData& entry, const CTradeSummary::CValues& v)
{
    entry.setInitTime(TTime(v.initTime));
    entry.setSummaryTime(TTime(v.summaryTime));
    entry.closeGroup();
}

// A field the entry lacks leaves the old value standing. This lets an update carry only one half
// of the summary without clearing the other.
void take(const CTradeSummarySnapshotData& entry, uint16_t id, int32_t& into)
{
    uint32_t value = 0;
    if (field::tryGet(entry, id, value))
        into = static_cast<int32_t>(value);
}

} // namespace

CMessageBroker& CTradeSummary::bus() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

CTradeSummary::CTradeSummary()
{
    // Both times start at the moment of construction, so a summary with no trades still carries
    // valid times.
    const auto now = static_cast<int32_t>(std::time(nullptr));
    m_values.initTime = m_values.summaryTime = now;
}

CTradeSummary::CTradeSummary(std::vector<LSmartPointer<CAddress>> optionClasses,
                             const LSmartPointer<CAddress>& secondAddress, const LSmartPointer<CAddress>& ownAddress,
                             uint8_t period, IStatusTimers* timers)
    : CTradeSummary()
{
    // The delegated constructor has already completed here, so an exception from this body runs
    // the destructor. m_timerId is still -1 at that point and nothing is cancelled.
    wyvPrecondition(static_cast<bool>(secondAddress), ".\\TradeSummary", __LINE__);
    wyvPrecondition(static_cast<bool>(ownAddress), ".\\TradeSummary", __LINE__);
    m_optionClasses = std::move(optionClasses);
    m_secondAddress = secondAddress;
    m_ownAddress = ownAddress;
    // The timers are kept as a plain pointer that the destructor uses again, so they must outlive
    // this object.
    m_timers = timers ? timers : &sharedStatusTimers();
    // Scheduled last, when the address that handle_timeout publishes from is in place: the
    // callback comes on the timers' thread. Until startPublishing and a market state of 2 it
    // returns at once.
    m_timerId = m_timers->schedule(this, period, period);
}

CTradeSummary::~CTradeSummary()
{
    // An object made by the default constructor has no timer and a null m_timers, so the id must
    // be tested before the pointer is used.
    if (m_timerId != -1)
        m_timers->cancel(m_timerId);
}

void CTradeSummary::registerBroker()
{
    // The subscriptions are made before m_lock is taken, since the update handlers they name take
    // the same lock. Trades come to receiveTradeUpd, while the answer to the request itself goes
    // to receiveClassDataQryResp.
    for (const LSmartPointer<CAddress>& at : m_optionClasses) {
        LMessagePtr<CWyvMessage> request(COptionSeriesClassDataQryReq::createFromAddress(at, 0));
        bus().addSubscriber(request, this, static_cast<MessageHandler>(&CTradeSummary::receiveTradeUpd),
                            static_cast<MessageHandler>(&CTradeSummary::receiveClassDataQryResp), 0,
                            EBrokerMode::Ordinary);
    }
    // The status subscription is optional. Without an address m_marketState stays at its initial
    // 5, and handle_timeout publishes nothing.
    if (m_marketStatusAddress) {
        LMessagePtr<CWyvMessage> request(CMarketOnlineStatusQryReq::createFromAddress(m_marketStatusAddress, 0));
        bus().addSubscriber(request, this, static_cast<MessageHandler>(&CTradeSummary::marketOnlineStatusUpd),
                            static_cast<MessageHandler>(&CTradeSummary::marketOnlineStatusQryResp), 0,
                            EBrokerMode::Ordinary);
    }
    LockGuard guard(m_lock);
    // The two flags keep a repeated call from registering twice, and tell unregisterBroker what
    // there is to undo. apply shares m_serviceProvided, because in cache mode it is the one that
    // provides the service.
    if (!m_serviceProvided) {
        m_serviceProvided = true;
        bus().provideServiceComponent(m_ownAddress, COptionSeriesTradeSummaryQryReq::getType(), this,
                                      static_cast<MessageHandler>(&CTradeSummary::receiveTradeSummaryQryReq));
    }
    if (!m_publisherRegistered) {
        m_publisherRegistered = true;
        bus().registerPublisherComponent(m_ownAddress, COptionSeriesTradeSummaryUpd::getType(), this);
    }
}

void CTradeSummary::receiveTradeUpd(const LMessagePtr<CWyvMessage>& message)
{
    LMessagePtr<COptionSeriesClassDataUpd> trade = message_downcast<COptionSeriesClassDataUpd>(message);
    const int32_t price = trade->getTradePrice();
    int64_t wide = trade->getLongTradeVolume();
    const TTime time = trade->getTradeTime();
    // The volume arrives in 64 bits but the totals have 32. A volume of 3,000,000,000 is counted
    // as 2147483647; that value itself is also logged, though it fits.
    if (wide >= 2147483647) {
        WYV_TRACE(0x800000, LOG_ERROR) << "Trade summary option volume greater than maxint !!!"
                                       << CTraceStream::endLine;
        wide = 2147483647;
    }
    const auto volume = static_cast<int32_t>(wide);
    LockGuard guard(m_lock);
    m_values.summaryTime = time.getCount();
    const std::string kind = CAddress(trade->getAddress()).kindPart();
    // The last character but one of the kind tells calls from puts: a kind ending in "CX" is a
    // call, one ending in "PX" a put. A kind shorter than two characters gives '\0' and is refused
    // below.
    const char option = kind.size() >= 2 ? kind[kind.size() - 2] : '\0';
    if (option != 'C' && option != 'P')
        throw CWyvException("CTradeSummary::receiveTradeUpd - strange event from: " + std::string(trade->getAddress()));
    // The references pick one half, so the arithmetic below is written once for calls and puts.
    int32_t& turnover = option == 'C' ? m_values.callsTurnover : m_values.putsTurnover;
    int32_t& contracts = option == 'C' ? m_values.callsContracts : m_values.putsContracts;
    int32_t& trades = option == 'C' ? m_values.callsTrades : m_values.putsTrades;
    // 32-bit sums, wrapping as the peers' do.
    turnover = static_cast<int32_t>(static_cast<uint32_t>(turnover) +
                                    static_cast<uint32_t>(price) * static_cast<uint32_t>(volume));
    contracts = static_cast<int32_t>(static_cast<uint32_t>(contracts) + static_cast<uint32_t>(volume));
    // A negative volume takes a trade back. Price 250 with volume 4 adds 1000 to turnover, 4 to
    // contracts and 1 to trades; price 250 with volume -4 subtracts the same amounts, the unsigned
    // product wrapping to -1000.
    if (volume > 0) {
        ++trades;
    } else if (volume < 0) {
        --trades;
    } else {
        WYV_TRACE(0x400000, LOG_INFO) << "TradeSum 0 trade received" << CTraceStream::endLine;
    }
    (option == 'C' ? m_callsChanged : m_putsChanged) = true;
}

void CTradeSummary::receiveClassDataQryResp(const LMessagePtr<CWyvMessage>& response)
{
    // A failure is only logged: the totals and the other subscriptions stay as they are.
    const uint8_t result = static_cast<const CResponseMessage&>(*response).getResultCode();
    if (result != 1) {
        WYV_TRACE(0x400000, LOG_ERROR) << "CTradeSummary::receiveClassDataQryResp unsuccessful: "
                                       << resultCodeName(result) << CTraceStream::endLine;
    }
}

void CTradeSummary::marketOnlineStatusUpd(const LMessagePtr<CWyvMessage>& message)
{
    // enteredRecovery also records the new state, which handle_timeout reads, so it has to run for
    // every update and not just for a recovery.
    if (!enteredRecovery(message, m_marketState))
        return;
    {
        LockGuard guard(m_lock);
        // Both times restart together, from the same clock that drives the publication when there
        // is one.
        const int32_t now = static_cast<int32_t>(m_timers ? m_timers->now() : std::time(nullptr));
        m_values = CValues{};
        m_values.initTime = m_values.summaryTime = now;
        // Both halves are marked so that subscribers receive the zeros too. They go out at the
        // first period in which the market is back in state 2 and someone subscribes.
        m_callsChanged = m_putsChanged = true;
    }
    WYV_TRACE(0x400000, LOG_INFO) << "Trade summary: recovery received, summary cleared (" << getName() << ")"
                                  << CTraceStream::endLine;
}

void CTradeSummary::marketOnlineStatusQryResp(const LMessagePtr<CWyvMessage>& response)
{
    // Only the log line is wanted here, so the returned flag is dropped.
    answerFailed(response, 0x400000, "MarketOnlineStatusQryResp: request error: ");
}

int CTradeSummary::handle_timeout(const ACE_Time_Value&, const void*)
{
    // Returning here leaves the changed flags set. Trades counted while nobody subscribes or the
    // market is in another state are therefore published at the first period that passes this
    // test.
    if (!m_publishing || m_marketState != 2)
        return 0;
    LMessagePtr<COptionSeriesTradeSummaryUpd> update;
    {
        LockGuard guard(m_lock);
        if (!m_callsChanged && !m_putsChanged)
            return 0;
        update = COptionSeriesTradeSummaryUpd::createFromAddress(m_ownAddress, 1);
        LSmartPointer<CTradeSummarySnapshotData> entry = update->addTradeSummarySnapshot();
        // Each flag is cleared under the same lock that guards the values copied, so a trade
        // arriving afterwards marks its half again for the next period. With only calls changed,
        // the entry holds the three call fields and the two times.
        if (std::exchange(m_putsChanged, false))
            writePuts(*entry, m_values);
        if (std::exchange(m_callsChanged, false))
            writeCalls(*entry, m_values);
        writeTimesAndClose(*entry, m_values);
    }
    // Published after the lock is released, so trade handlers are not held up by the broker. The
    // update is already complete and no longer depends on m_values.
    bus().publish(update);
    return 0;
}

MessageHandler CTradeSummary::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    return static_cast<MessageHandler>(&CTradeSummary::receiveTradeSummaryUpd);
}

MessageHandler CTradeSummary::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    return static_cast<MessageHandler>(&CTradeSummary::receiveTradeSummaryQryResp);
}

// m_publishing is atomic because the timer thread reads it without the lock. It is a flag and not
// a count: one stop ends publication however many starts came before.
void CTradeSummary::startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    if (type.getId() == COptionSeriesTradeSummaryUpd::TYPE_ID)
        m_publishing = true;
}

void CTradeSummary::stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    if (type.getId() == COptionSeriesTradeSummaryUpd::TYPE_ID)
        m_publishing = false;
}

void CTradeSummary::unregisterBroker()
{
    {
        // The publisher and the service go first, each only if its flag is set, so a second call
        // skips them.
        LockGuard guard(m_lock);
        if (m_publisherRegistered) {
            m_publisherRegistered = false;
            bus().unregisterPublisherComponent(m_ownAddress, COptionSeriesTradeSummaryUpd::getType(), this);
        }
        if (m_serviceProvided) {
            m_serviceProvided = false;
            bus().revokeServiceComponent(m_ownAddress, COptionSeriesTradeSummaryQryReq::getType(), this);
        }
    }
    // A cache made no subscriptions of its own in registerBroker's way; the framework holds them,
    // so there is nothing more to remove.
    if (m_cacheMode)
        return;
    if (m_marketStatusAddress) {
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddress(m_marketStatusAddress));
        // The removal names the type of the updates, not that of the request used to subscribe.
        off->setSubsType(CMarketOnlineStatusUpd::getType());
        bus().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
    }
    for (const LSmartPointer<CAddress>& at : m_optionClasses) {
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddress(at));
        off->setSubsType(COptionSeriesClassDataUpd::getType());
        bus().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
    }
}

void CTradeSummary::apply(const CWyvMessage& message)
{
    LockGuard guard(m_lock);
    // A message without the group changes no value, but below it still counts as the first
    // summary.
    if (LSmartPointer<CTradeSummarySnapshotData> entry = snapshotOf(message)) {
        // Values are replaced, not added to. An entry with only the puts half changes 310 to 312
        // and the times, and leaves the calls alone.
        take(*entry, 307, m_values.callsTurnover);
        take(*entry, 308, m_values.callsContracts);
        take(*entry, 309, m_values.callsTrades);
        take(*entry, 310, m_values.putsTurnover);
        take(*entry, 311, m_values.putsContracts);
        take(*entry, 312, m_values.putsTrades);
        take(*entry, 330, m_values.initTime);
        take(*entry, 331, m_values.summaryTime);
    }
    // The service is offered only after the first values are stored. The lock is still held, so a
    // query arriving at once waits and then finds them.
    if (!m_snapshotReceived) {
        m_snapshotReceived = true;
        if (!m_serviceProvided) {
            m_serviceProvided = true;
            bus().provideServiceComponent(m_ownAddress, COptionSeriesTradeSummaryQryReq::getType(), this,
                                          static_cast<MessageHandler>(&CTradeSummary::receiveTradeSummaryQryReq));
        }
    }
}

void CTradeSummary::receiveTradeSummaryQryResp(const LMessagePtr<CWyvMessage>& response)
{
    // Tested before apply, so a failed answer neither alters the totals nor opens the query
    // service.
    const uint8_t result = static_cast<const CResponseMessage&>(*response).getResultCode();
    if (result != 1)
        throw CWyvBadObjectStateException("CTradeSummary::receiveTradeSummaryQryResp indicates failure: " +
                                          std::to_string(result));
    apply(*response);
}

void CTradeSummary::receiveTradeSummaryUpd(const LMessagePtr<CWyvMessage>& update) { apply(*update); }

void CTradeSummary::receiveTradeSummaryQryReq(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<COptionSeriesTradeSummaryQryResp> reply(COptionSeriesTradeSummaryQryResp::createResponseTo(request, 1));
    {
        LockGuard guard(m_lock);
        // One comparison serves both modes. A cache passes once its snapshot is in (true and true)
        // and fails before that (true and false); a computing object receives no snapshot and
        // passes at once (false and false).
        wyvAssert(m_cacheMode == m_snapshotReceived,
                  "CTradeSummary::receiveTradeSummaryQryReq invoked before snapshot received.", ".\\TradeSummary",
                  __LINE__);
        LSmartPointer<CTradeSummarySnapshotData> entry = reply->addTradeSummarySnapshot();
        // Unlike the periodic update, an answer carries both halves whatever the changed flags
        // say, and leaves those flags alone, so the next publication is unaffected.
        writeCalls(*entry, m_values);
        writePuts(*entry, m_values);
        writeTimesAndClose(*entry, m_values);
    }
    bus().sendQueryResponse(reply);
}

CTradeSummary::CValues CTradeSummary::values() const
{
    // The whole struct is copied under the lock, so the caller gets totals and times that belong
    // together.
    LockGuard guard(m_lock);
    return m_values;
}

bool CTradeSummary::snapshotReceived() const
{
    LockGuard guard(m_lock);
    return m_snapshotReceived;
}

std::string CTradeSummary::statusText() const
{
    LockGuard guard(m_lock);
    std::ostringstream text;
    // Turnovers and contracts are shown unsigned and trade counts signed: a stored -1 reads
    // 4294967295 in the first case and -1 in the second.
    text << "\t\tTradeSummary status: (SnapshotReceived: " << (m_snapshotReceived ? "true)" : "false)")
         << "\r\n\t\t\tCallsTurnover:  " << static_cast<uint32_t>(m_values.callsTurnover)
         << "\r\n\t\t\tCallsContracts: " << static_cast<uint32_t>(m_values.callsContracts)
         << "\r\n\t\t\tCallsTrades:   " << m_values.callsTrades
         << "\r\n\t\t\tPutsTurnover:  " << static_cast<uint32_t>(m_values.putsTurnover)
         << "\r\n\t\t\tPutsContracts: " << static_cast<uint32_t>(m_values.putsContracts)
         << "\r\n\t\t\tPutsTrades:    " << m_values.putsTrades;
    return text.str();
}

} // namespace wyv
