// Feed mode: the feeds a list merges, the status that tells when a feed went
// into recovery (and the news source's time zone), the reload that follows,
// and the retry of a feed that did not answer.
#include "dom/news/NewsList.h"

#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/CNewsListQryReq.h"
#include "da/message/CUnSubscription.h"
#include "dom/market/status/StatusTimers.h"
#include "bus/broker/MessageBroker.h"
#include "sys/error/Assert.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/trace/TraceStream.h"
#include "sys/tz/TZDB.h"

#include <ios>

namespace wyv {

namespace {

constexpr uint32_t NEWS_AREA = 0x8000000;
constexpr uint16_t FIELD_TIME_OUT = 522;
constexpr uint8_t RECOVERY = 3;

} // namespace

// Only records the feed, its status address and its two masks; the subscriptions are made
// elsewhere. The lock must be recursive, because setWantMap and setHistoryWantMap take it again.
void CNewsList::registerFeed(const LSmartPointer<CAddress>& feed, const LSmartPointer<CAddress>& status,
                             int32_t wantMask, int32_t historyWantMask)
{
    RecursiveLockGuard guard(m_lock);
    WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "Registering Feed: " << feed->text() << " status: " << status->text()
                                    << CTraceStream::endLine;
    m_feeds.emplace_back(feed, status);
    setWantMap(feed->text(), wantMask);
    setHistoryWantMap(feed->text(), historyWantMask);
}

void CNewsList::setWantMap(const std::string& feed, int32_t mask)
{
    RecursiveLockGuard guard(m_lock);
    WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "Setting wantMap for " << feed << " to " << std::hex
                                    << static_cast<uint32_t>(mask) << std::dec << CTraceStream::endLine;
    m_wantMap[feed] = mask;
}

void CNewsList::setHistoryWantMap(const std::string& feed, int32_t mask)
{
    RecursiveLockGuard guard(m_lock);
    WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "Setting history wantMap for " << feed << " to " << std::hex
                                    << static_cast<uint32_t>(mask) << std::dec << CTraceStream::endLine;
    m_historyWantMap[feed] = mask;
}

// A feed without an entry has mask 0, meaning no field is wanted. find is used so that asking does
// not add an entry.
int32_t CNewsList::wantMaskOf(const std::string& feed) const
{
    RecursiveLockGuard guard(m_lock);
    auto it = m_wantMap.find(feed);
    return it == m_wantMap.end() ? 0 : it->second;
}

int32_t CNewsList::historyWantMaskOf(const std::string& feed) const
{
    RecursiveLockGuard guard(m_lock);
    auto it = m_historyWantMap.find(feed);
    return it == m_historyWantMap.end() ? 0 : it->second;
}

// One handler takes the answer and another the later updates, and either can start a recovery, so
// a feed already recovering when the list subscribes is not missed.
void CNewsList::subscribeFeedStatus(const LSmartPointer<CAddress>& status)
{
    WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "Subscribing news status for " << getName() << " to " << status->text()
                                    << CTraceStream::endLine;
    LMessagePtr<CWyvMessage> request(CMarketOnlineStatusQryReq::createFromAddress(status, 0));
    bus().addSubscriber(request, this, static_cast<MessageHandler>(&CNewsList::receiveNewsStatusUpd),
                        static_cast<MessageHandler>(&CNewsList::receiveNewsStatusQryResp), 0, EBrokerMode::Ordinary);
}

void CNewsList::unsubscribe(const LSmartPointer<CAddress>& at, const CMessageTypeDef& type)
{
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddress(at));
    off->setSubsType(type);
    bus().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
}

void CNewsList::unsubscribeFeedStatus(const LSmartPointer<CAddress>& status)
{
    unsubscribe(status, CMarketOnlineStatusUpd::getType());
}

// A name the zone database does not hold is taken as no name: the list needs
// a zone for the purge.
template <typename Status>
void CNewsList::takeTimeZone(const Status& status, bool isResponse)
{
    const std::string at = status.getAddress();
    LSmartPointer<CTimezone> zone;
    // m_zones, when set, takes the place of the process's zone database. A status without a zone
    // id leaves zone null and falls through to the default.
    if (status.hasMarketTimeZoneId())
        zone = (m_zones ? m_zones : CTZDB::instance())->findTimezone(status.getMarketTimeZoneId());
    if (zone) {
        m_timeZone = zone;
        WYV_TRACE(NEWS_AREA, LOG_DEBUG) << (isResponse ? "Response " : "Update ") << at
                                        << ", timezone set to: " << zone->getName() << CTraceStream::endLine;
        return;
    }
    m_timeZone = CTZDB::getTimezone();
    WYV_TRACE(NEWS_AREA, LOG_WARN) << (isResponse ? "Warning, response: no timezone from "
                                                  : "Warning, update: no timezone from ")
                                   << at << ", default to: " << m_timeZone->getName() << CTraceStream::endLine;
}

// The lock is held for the whole reaction, so the zone, the new subscriptions and the purge form
// one step for other threads. The methods called below take it again.
void CNewsList::receiveNewsStatusQryResp(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    LMessagePtr<CMarketOnlineStatusQryResp> response = message_downcast<CMarketOnlineStatusQryResp>(message);
    const uint8_t result = response->getResultCode();
    if (result != 1) {
        // Result 2 is a time-out, and the status is asked for again at once, at the address the
        // answer came from. A feed's own retry waits RETRY_SECONDS instead.
        if (result == 2) {
            WYV_TRACE(0, LOG_DEBUG) << "News feed (status)" << response->getAddress()
                                    << " not responding (TIMEOUT), retrying." << CTraceStream::endLine;
            subscribeFeedStatus(LSmartPointer<CAddress>(new CAddress(response->getAddress())));
        }
        return;
    }
    if (!response->hasMarketOnline() || response->getMarketOnline() != RECOVERY)
        return;
    // The zone has to be taken before the purge, which works out its cut-off in m_timeZone.
    takeTimeZone(*response, true);
    recoverFeeds(response->getAddress());
    purgeOldNews();
}

void CNewsList::receiveNewsStatusUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    if (message->getTypeId() != CMarketOnlineStatusUpd::TYPE_ID)
        return;
    LMessagePtr<CMarketOnlineStatusUpd> update = message_downcast<CMarketOnlineStatusUpd>(message);
    // No earlier state is kept, so a repeated RECOVERY reloads the feeds again. The purge that
    // follows then finds the same cut-off and does nothing.
    if (!update->hasMarketOnline() || update->getMarketOnline() != RECOVERY)
        return;
    takeTimeZone(*update, false);
    recoverFeeds(update->getAddress());
    purgeOldNews();
}

void CNewsList::recoverFeeds(const std::string& status)
{
    RecursiveLockGuard guard(m_lock);
    // The loop runs to the end because several feeds may share one status address, and each of
    // them has to be reloaded.
    for (const auto& [feed, feedStatus] : m_feeds) {
        if (feedStatus->text() != status)
            continue;
        WYV_TRACE(NEWS_AREA, LOG_INFO) << "Feed " << status << " gone into recovery, subscribing to " << feed->text()
                                       << CTraceStream::endLine;
        // A feed listed as answered is unsubscribed first, so that the subscription below starts
        // afresh. unsubscribeFeed changes m_answeredFeeds but not m_feeds, so the loop's
        // references stay valid.
        if (m_answeredFeeds.count(feed->text()) != 0)
            unsubscribeFeed(feed);
        subscribeFeed(feed);
    }
}

void CNewsList::subscribeFeed(const LSmartPointer<CAddress>& feed)
{
    LMessagePtr<CWyvMessage> request(CNewsListQryReq::createFromAddress(feed, 0));
    // The time-out is written into the request by field number, and must be there before the
    // request goes to the broker.
    field::set<uint16_t>(*request, FIELD_TIME_OUT, FEED_TIME_OUT);
    bus().addSubscriber(request, this, static_cast<MessageHandler>(&CNewsList::receiveNewsListUpd),
                        static_cast<MessageHandler>(&CNewsList::receiveNewsListQryResp), 0, EBrokerMode::Ordinary);
}

void CNewsList::unsubscribeFeed(const LSmartPointer<CAddress>& feed)
{
    unsubscribe(feed, CNewsListUpd::getType());
    RecursiveLockGuard guard(m_lock);
    // Forgetting the answer keeps a later recovery from unsubscribing a feed that has not answered
    // since.
    m_answeredFeeds.erase(feed->text());
}

// The timer gets only a raw pointer to the address. The reference stored in m_retries keeps that
// address alive until the retry runs or is cancelled.
void CNewsList::scheduleRetry(const std::string& feed)
{
    LSmartPointer<CAddress> argument(new CAddress(feed));
    const long id = clock().scheduleWithArgument(this, argument.raw(), RETRY_SECONDS, 0);
    // Without a timer nothing is recorded: the address is released on return and no retry follows.
    if (id == -1)
        return;
    RecursiveLockGuard guard(m_lock);
    m_retries[id] = argument;
    // Holds only the latest id; m_retries is the full record of what is pending.
    m_retryTimerId = id;
}

void CNewsList::cancelRetries()
{
    // The entries move to a local map, which keeps the addresses alive until every timer is
    // cancelled. cancel runs without the lock, so a handle_timeout already under way can still
    // take it, find no entry and stop.
    std::map<long, LSmartPointer<CAddress>> pending;
    {
        RecursiveLockGuard guard(m_lock);
        pending.swap(m_retries);
        m_retryTimerId = -1;
    }
    for (const auto& retry : pending)
        clock().cancel(retry.first);
}

int CNewsList::handle_timeout(const ACE_Time_Value&, const void* argument)
{
    wyvAssert(argument != nullptr, "Null address passed to CNewsList timeout", "News\\NewsList", __LINE__);
    runGuarded("Exception in CNewsList::handle_timeout.", LOG_ERROR, [&] {
        LSmartPointer<CAddress> feed;
        {
            RecursiveLockGuard guard(m_lock);
            // The argument is only compared, never followed, since its address may already have
            // been released by cancelRetries.
            for (auto it = m_retries.begin(); it != m_retries.end(); ++it)
                if (it->second.raw() == argument) {
                    // Copied before the erase, which drops the map's reference. The subscription
                    // is then made with the lock released.
                    feed = it->second;
                    m_retries.erase(it);
                    break;
                }
        }
        // A retry cancelled while it was due has nothing left to do.
        if (feed)
            subscribeFeed(feed);
    });
    return 0;
}

} // namespace wyv
