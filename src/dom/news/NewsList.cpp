/*
 * Fills a store of news items from query answers and updates, and answers queries from that store.
 * Both receiving handlers drop items too incomplete to use and pass the rest to takeItem, which
 * stores them and, in feed mode, also writes them to the history database. The last part of a
 * successful answer starts the service; from then on a query is turned into sealed parts under the
 * lock and sent after its release. m_cached selects the mode in nearly every step, so markChanged
 * has to come before registration and the first message. The list's lock covers the store and the
 * service flag, but must not be held when cancelRetries is called.
 */
#include "dom/news/NewsList.h"

#include "da/message/CAddNewsHistoryActReq.h"
#include "da/message/CNewsListQryReq.h"
#include "da/message/CNewsListQryResp.h"
#include "da/message/CUnSubscription.h"
#include "dom/market/status/StatusTimers.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace wyv {

namespace {

constexpr uint32_t NEWS_AREA = 0x8000000;

// Each list numbers its own items from a range of a million keys.
std::atomic<int32_t> g_keyBase{1};

// fetch_add returns the value before the addition, so the first list starts at 1 and the second at
// 1000001. The atomic keeps two lists built at the same time from getting the same range.
int32_t takeKeyRange() { return g_keyBase.fetch_add(1000000); }

} // namespace

// The constructor with an address delegates to this one, so a list takes a key range in either
// mode, even though cache mode stores items under the server's keys.
CNewsList::CNewsList() : m_nextKey(takeKeyRange()) {}

// Sums an upper estimate of the item's size, then keeps it between ownRoom and the maximum. With a
// brief of 5000 characters as the only text, needed is 128 + 5008 + 16 = 5152, which replaces an
// ownRoom of 4000 but not one of 6000.
template <typename Source>
uint16_t CNewsList::roomFor(const Source& arriving, uint16_t ownRoom)
{
    // Body, header and trailer together have to fit a 16-bit length. This cap also makes the
    // narrowing cast at the end lossless.
    constexpr uint32_t MAX_ROOM = 0xFFFF - CWyvMessage::HEADER_SIZE - CWyvMessage::TRAILER_SIZE;
    // Each field: its id, length and value; the fixed ones fit in the 128.
    uint32_t needed = 128;
    // The getters are named through Source, so a source type must offer all six with one common
    // signature; the braced list would not compile otherwise.
    for (auto text : {&Source::tryGetNewsCode, &Source::tryGetNewsRef, &Source::tryGetNewsURI, &Source::tryGetNewsBrief,
                      &Source::tryGetNewsMarketSensitive, &Source::tryGetNewsOriginalAnnouncer}) {
        const char* value = nullptr;
        if ((arriving.*text)(value))
            needed += static_cast<uint32_t>(std::strlen(value)) + 8;
    }
    needed += 16; // the ".1" of an add-on and the address
    // The cap is applied last, so it also wins over an ownRoom larger than MAX_ROOM.
    return static_cast<uint16_t>(std::min<uint32_t>(MAX_ROOM, std::max<uint32_t>(needed, ownRoom)));
}

// The template's body is visible only in this source file, so other sources link against these two
// instantiations. A further source type needs its own line here.
template uint16_t CNewsList::roomFor(const CNewsListUpd&, uint16_t);
template uint16_t CNewsList::roomFor(const CNewsListEntry&, uint16_t);

CNewsList::CNewsList(const LSmartPointer<CAddress>& address) : CNewsList()
{
    WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "Creating news list on address: " << address->text() << CTraceStream::endLine;
    m_address = address;
}

// A retry still pending would call handle_timeout on a destroyed list.
CNewsList::~CNewsList() { cancelRetries(); }

CMessageBroker& CNewsList::bus() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

IStatusTimers& CNewsList::clock() const { return m_timers ? *m_timers : sharedStatusTimers(); }

std::string CNewsList::getName() const
{
    RecursiveLockGuard guard(m_lock);
    return m_address ? m_address->text() : std::string();
}

// Puts a new address object in place and leaves the old one unchanged for whoever still holds it.
// Broker registrations do not follow: stopProvidingService revokes at the address held at that
// time, so the name has to be settled before the service starts.
void CNewsList::setName(const std::string& name)
{
    RecursiveLockGuard guard(m_lock);
    m_address = new CAddress(name);
}

void CNewsList::markChanged()
{
    RecursiveLockGuard guard(m_lock);
    m_cached = true;
}

MessageHandler CNewsList::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    return static_cast<MessageHandler>(&CNewsList::receiveNewsListUpd);
}

MessageHandler CNewsList::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    return static_cast<MessageHandler>(&CNewsList::receiveNewsListQryResp);
}

void CNewsList::registerBroker()
{
    RecursiveLockGuard guard(m_lock);
    if (m_cached)
        return;
    for (const auto& feed : m_feeds)
        subscribeFeedStatus(feed.second);
}

void CNewsList::unregisterBroker()
{
    // Before the lock: a cancel waits for a retry that is running, and the
    // retry may be waiting for the lock.
    cancelRetries();
    RecursiveLockGuard guard(m_lock);
    WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "UnRegistering news list with broker on address"
                                    << (m_address ? m_address->text() : std::string()) << CTraceStream::endLine;
    // Comes before the mode check because the query service is offered in both modes; only the
    // feed subscriptions below belong to feed mode.
    stopProvidingService();
    if (m_cached)
        return;
    // In each pair of m_feeds the first address is the feed and the second its status.
    for (const auto& feed : m_feeds)
        unsubscribeFeedStatus(feed.second);
    for (const auto& feed : m_feeds)
        unsubscribeFeed(feed.first);
}

template <typename Source>
void CNewsList::takeItem(const Source& source, const std::string& feed, CNewsListUpd* outgoing, bool fromUpdate)
{
    if (m_cached) {
        // A local slot, because findOrAddHeader advances the slot it is given for a new item.
        // m_nextKey stays untouched in cache mode.
        int32_t key = static_cast<int32_t>(source.getNewsKey());
        findOrAddHeader(source, key, outgoing, m_headers, m_headersByKey, true, -1);
        return;
    }
    // m_nextKey is passed by reference and moves on when the item is new. The feed's want mask
    // limits which fields are taken.
    const Header stored =
        findOrAddHeader(source, m_nextKey, outgoing, m_headers, m_headersByKey, false, wantMaskOf(feed), &m_feedIndex);
    if (!m_histDBAddress)
        return;
    // Made for every item that arrives, also when it matched one already stored. The fields
    // written follow the feed's history mask, which is separate from its want mask.
    LMessagePtr<CAddNewsHistoryActReq> request =
        makeHistoryRequest(m_histDBAddress, *stored, source, feed, historyWantMaskOf(feed));
    sendHistoryRequest(request);
    // The check spares the two field lookups and the strings when debug tracing is off.
    if (CTraceStream::isEnabled(NEWS_AREA, LOG_DEBUG)) {
        const CFieldValue code = request->findFieldValue(340);
        const CFieldValue ref = request->findFieldValue(344);
        const auto text = [](const CFieldValue& v, const char* none) {
            return v.data ? std::string(reinterpret_cast<const char*>(v.data)) : std::string(none);
        };
        WYV_TRACE(NEWS_AREA, LOG_DEBUG) << (fromUpdate ? "CNewsList: DB add (update):" : "CNewsList: DB add (resp):")
                                        << "code: " << text(code, fromUpdate ? "No Code" : "No code")
                                        << ", ref: " << text(ref, fromUpdate ? "No Ref" : "No ref")
                                        << CTraceStream::endLine;
    }
}

// Any result but 1 is a failure: the feed is noted as silent and nothing is stored. In feed mode
// result 2 subscribes again at once, while other codes wait RETRY_SECONDS; in cache mode the
// failure is only logged here.
void CNewsList::receiveNewsListQryResp(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    const auto& response = static_cast<const CResponseMessage&>(*message);
    const std::string at = message->getAddress();
    const uint8_t result = response.getResultCode();
    if (result != 1) {
        m_silentFeeds.insert(at);
        CTraceStream& line = traceStream().setLevel(LOG_WARN);
        line << "News feed " << at << resultCodeName(result) << " not responding";
        if (!m_cached) {
            if (result == 2) {
                line << ", retrying";
                subscribeFeed(LSmartPointer<CAddress>(new CAddress(at)));
            } else {
                scheduleRetry(at);
                line << ", retyring in " << RETRY_SECONDS << " seconds.";
            }
        }
        line << CTraceStream::endLine;
        return;
    }
    m_answeredFeeds.insert(at);
    // erase returns 0 for a feed that was not silent, so the message appears once per recovery and
    // not with every answer.
    if (!m_silentFeeds.empty() && m_silentFeeds.erase(at) != 0) {
        WYV_TRACE(0, LOG_WARN) << "News feed " << at << " back on line." << CTraceStream::endLine;
    }
    LMessagePtr<CNewsListQryResp> answer = message_downcast<CNewsListQryResp>(message);
    LSmartPointer<CNewsListList> list;
    if (answer->tryGetNewsListQryData(list)) {
        int count = 0;
        while (LSmartPointer<CNewsListEntry> entry = list->nextEntry()) {
            // Cache mode files items by the server's key and cannot place one without it. Feed
            // mode assigns its own keys, but needs a brief or a reference to tell items apart.
            const bool usable = m_cached ? entry->hasNewsKey() : entry->hasNewsBrief() || entry->hasNewsRef();
            if (!usable) {
                WYV_TRACE(NEWS_AREA, LOG_ERROR)
                    << "Incomplete update from news feed, skipping: " << entry->dump(0) << CTraceStream::endLine;
                continue;
            }
            // Counts usable entries, including those merged into a stored item, so the store may
            // grow by less than the number logged.
            ++count;
            if (!m_cached) {
                uint32_t key = 0;
                const bool keyed = entry->tryGetNewsKey(key);
                // The key is widened to 64 bits so that -1 can stand for no key without clashing
                // with an unsigned 32-bit value.
                WYV_TRACE(NEWS_AREA, LOG_DEBUG)
                    << "CNewsList: Processing "
                    << " Key = " << (keyed ? static_cast<int64_t>(key) : -1)
                    << ", Ref: " << (entry->hasNewsRef() ? entry->getNewsRef() : "NOREF") << CTraceStream::endLine;
            }
            // With no outgoing message, loaded items are stored without being published as
            // updates.
            takeItem(*entry, at, nullptr, false);
        }
        WYV_TRACE(NEWS_AREA, LOG_INFO) << "News load, received " << count << " items for "
                                       << (m_address ? m_address->text() : std::string()) << CTraceStream::endLine;
    }
    // An answer in three parts carries 0, 1 and 2, so the service starts with the third; an
    // undivided answer has no such field and starts it at once. This is outside the list check, so
    // an answer without any items starts the service too.
    if (!answer->hasPartialResponse() || answer->getPartialResponse() == 2)
        startProvidingService();
}

void CNewsList::receiveNewsListUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    LMessagePtr<CNewsListUpd> update = message_downcast<CNewsListUpd>(message);
    WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "CNewsList: Update from " << update->getAddress() << ", C:" << m_cached
                                    << CTraceStream::endLine;
    const bool usable = m_cached ? update->hasNewsKey() : update->hasNewsBrief() || update->hasNewsRef();
    if (!usable) {
        WYV_TRACE(NEWS_AREA, LOG_WARN) << "Incomplete update from news feed, ignoring: " << update->dump(0)
                                       << CTraceStream::endLine;
        return;
    }
    const std::string feed = update->getAddress();
    if (m_cached) {
        takeItem(*update, feed, nullptr, true);
        return;
    }
    // The item's fields as the feed sent them, whatever their length.
    const LSmartPointer<CAddress> own = m_address;
    // takeItem fills this message while it stores the item. It is addressed from the list's own
    // address, not the feed's, and sized so that long texts still fit.
    LMessagePtr<CNewsListUpd> outgoing(
        buildMessage<CNewsListUpd>(roomFor(*update, CNewsListUpd::CAPACITY),
                                   [&](CNewsListUpd* m) { m->initFromAddress(CNewsListUpd::getType(), own, 1); }));
    takeItem(*update, feed, outgoing.buffer(), true);
    // A NewsKey in the message is the sign that there is something to publish; without one the
    // message is dropped.
    if (outgoing->hasNewsKey()) {
        // Sealing comes after the last field is written and before the broker gets the message.
        outgoing->seal();
        bus().publish(outgoing);
    }
}

// Walks the store from the newest item and packs entries into messages, closing one when it is
// full. The parts hold copies of the item's fields, so they can be sent once the lock is released.
std::vector<LMessagePtr<CWyvMessage>> CNewsList::answerParts(const LMessagePtr<CWyvMessage>& request) const
{
    std::vector<LMessagePtr<CWyvMessage>> parts;
    // An empty store still gives one sealed answer without a list, so the requester is not left
    // waiting.
    if (m_headers.empty()) {
        LMessagePtr<CWyvMessage> empty(CNewsListQryResp::createResponseTo(request, 1));
        empty->seal();
        parts.push_back(empty);
        return parts;
    }
    const bool debug = CTraceStream::isEnabled(NEWS_AREA, LOG_DEBUG);
    LMessagePtr<CNewsListQryResp> answer;
    LSmartPointer<CNewsListList> list;
    uint16_t listStart = 0;
    bool partSent = false;
    // Closes the open answer as a part; last: nothing older follows.
    const auto flush = [&](bool last) {
        // Needs an open answer and list, since both are used unchecked. A sole part gets no
        // partial marker; otherwise the first is marked 0, middle ones 1 and the last 2, and parts
        // after the first are also marked as increments.
        list->closeGroup();
        if (!partSent) {
            if (!last) {
                answer->setPartialResponse(0, false);
                partSent = true;
            }
        } else {
            answer->setPartialResponse(last ? 2 : 1, false);
            answer->setIncrement(true, false);
        }
        answer->seal();
        parts.push_back(answer);
        // Clearing both pointers makes the loop open a new answer for the next item.
        answer = LMessagePtr<CNewsListQryResp>();
        list = LSmartPointer<CNewsListList>();
    };
    // The store is sorted by ascending release time, so the reverse walk gives the newest first
    // and, among equal times, the latest inserted first.
    for (auto it = m_headers.rbegin(); it != m_headers.rend(); ++it) {
        const CNewsListHeader& h = **it;
        // A list's length stays below the group limit: a large item that
        // would cross it starts the next part.
        const size_t room = h.getNewsCode().size() + h.getNewsRef().size() + h.getNewsURI().size() +
                            h.getNewsBrief().size() + h.getNewsMarketSensitive().size() +
                            h.getNewsOriginalAnnouncer().size() + 80;
        // The current item is still to come, so the part closed here is never the last. With no
        // answer open the test is skipped, and an item that is large by itself gets a new part
        // instead of closing an empty one.
        if (answer && answer->getUsedLength() - listStart + room >= CGroupHelper::LENGTH_LIMIT)
            flush(false);
        if (!answer) {
            answer = CNewsListQryResp::createResponseTo(request, 1);
            list = answer->addNewsListQryData();
            listStart = answer->getUsedLength();
        }
        LSmartPointer<CNewsListEntry> entry = list->addEntry();
        // Fields are written only when their presence bit is set, so a client can tell a missing
        // field from one that is empty or zero.
        if (h.has(NEWS_CODE))
            entry->setNewsCode(h.getNewsCode().c_str());
        if (h.has(NEWS_KEY))
            entry->setNewsKey(h.getNewsKey());
        if (h.has(NEWS_PAGES))
            entry->setNewsPages(h.getNewsPages());
        if (h.has(NEWS_MARKET_SENSITIVE))
            entry->setNewsMarketSensitive(h.getNewsMarketSensitive().c_str());
        if (h.has(NEWS_REF))
            entry->setNewsRef(h.getNewsRef().c_str());
        if (h.has(NEWS_URI))
            entry->setNewsURI(h.getNewsURI().c_str());
        if (h.has(NEWS_BRIEF))
            entry->setNewsBrief(h.getNewsBrief().c_str());
        if (h.has(NEWS_ORIGINAL_ANNOUNCER))
            entry->setNewsOriginalAnnouncer(h.getNewsOriginalAnnouncer().c_str());
        if (h.has(NEWS_RELEASE_TIME))
            entry->setNewsReleaseTime(TTime(h.getNewsReleaseTime()));
        if (h.has(DOC_MEDIA_TYPE))
            entry->setDocMediaType(h.getDocMediaType());
        if (h.has(NEWS_SOURCE))
            entry->setNewsSource(h.getNewsSource());
        entry->closeGroup();
        if (debug) {
            WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "Adding item " << h.getNewsRef() << " to response"
                                            << ", key = " << h.getNewsKey() << CTraceStream::endLine;
        }
        // The limit is tested after the item is added, so a part may exceed it by one item: a
        // first part at 5950 bytes takes a 200-byte entry and closes at 6150.
        const int32_t limit = partSent ? NEXT_PART_LIMIT : FIRST_PART_LIMIT;
        const bool oldest = std::next(it) == m_headers.rend();
        // Tested before the size, so that a full part holding the oldest item is still closed as
        // the last. Otherwise the requester would see no end marker.
        if (oldest)
            flush(true);
        else if (answer->getUsedLength() > limit)
            flush(false);
    }
    return parts;
}

void CNewsList::receiveNewsListQryReq(const LMessagePtr<CWyvMessage>& request)
{
    std::vector<LMessagePtr<CWyvMessage>> parts;
    {
        // The lock covers only the building, so all parts show the store at one moment and sending
        // does not hold up the other handlers.
        RecursiveLockGuard guard(m_lock);
        parts = answerParts(request);
    }
    for (const auto& part : parts)
        bus().sendQueryResponse(part);
}

// Needs m_address to be set. The flag makes repeated calls harmless, which matters because each
// feed's completed answer ends up here; in feed mode the first feed to finish starts the service
// for the whole list.
void CNewsList::startProvidingService()
{
    RecursiveLockGuard guard(m_lock);
    if (m_providingService)
        return;
    WYV_TRACE(NEWS_AREA, LOG_INFO) << "Ready to provide service on " << m_address->text() << CTraceStream::endLine;
    m_providingService = true;
    bus().provideServiceComponent(m_address, CNewsListQryReq::getType(), this,
                                  static_cast<MessageHandler>(&CNewsList::receiveNewsListQryReq));
    // Only feed mode publishes updates, so a cache list registers no publisher.
    // stopProvidingService has to mirror this condition.
    if (!m_cached)
        bus().registerPublisherComponent(m_address, CNewsListUpd::getType(), this);
}

void CNewsList::stopProvidingService()
{
    RecursiveLockGuard guard(m_lock);
    WYV_TRACE(NEWS_AREA, LOG_INFO) << "Stop providing service on " << (m_address ? m_address->text() : std::string())
                                   << CTraceStream::endLine;
    // Without a running service there is nothing to revoke. Clearing the flag below allows a later
    // start to register again.
    if (!m_providingService)
        return;
    m_providingService = false;
    bus().revokeServiceComponent(m_address, CNewsListQryReq::getType(), this);
    if (!m_cached)
        bus().unregisterPublisherComponent(m_address, CNewsListUpd::getType(), this);
}

bool CNewsList::isCached() const
{
    RecursiveLockGuard guard(m_lock);
    return m_cached;
}

bool CNewsList::isProvidingService() const
{
    RecursiveLockGuard guard(m_lock);
    return m_providingService;
}

size_t CNewsList::size() const
{
    RecursiveLockGuard guard(m_lock);
    return m_headers.size();
}

// Copies the pointers, not the items: the caller shares the records with the store, and a later
// merge can change them outside the caller's control.
std::vector<CNewsList::Header> CNewsList::items() const
{
    RecursiveLockGuard guard(m_lock);
    return {m_headers.begin(), m_headers.end()};
}

int32_t CNewsList::nextKey() const
{
    RecursiveLockGuard guard(m_lock);
    return m_nextKey;
}

LSmartPointer<CTimezone> CNewsList::timeZone() const
{
    RecursiveLockGuard guard(m_lock);
    return m_timeZone;
}

// Returns the addresses as text, feed first and status second, so the result stays valid after the
// lock is released.
std::vector<std::pair<std::string, std::string>> CNewsList::feeds() const
{
    RecursiveLockGuard guard(m_lock);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [feed, status] : m_feeds)
        out.emplace_back(feed->text(), status->text());
    return out;
}

} // namespace wyv
