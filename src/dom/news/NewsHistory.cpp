// Feed mode: every item taken from a feed goes to the history database, and
// a feed's recovery drops what was released before the previous business day.
#include "dom/news/NewsList.h"

#include "da/message/CAddNewsHistoryActReq.h"
#include "dom/market/status/StatusTimers.h"
#include "dom/news/LocalTime.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"
#include "sys/tz/TZDB.h"

#include <ctime>

namespace wyv {

namespace {

constexpr uint32_t NEWS_AREA = 0x8000000;
constexpr uint16_t FIELD_TIME_OUT = 522;
constexpr uint16_t HISTORY_TIME_OUT = 180;

std::string formatLocal(int32_t time, const CTimezone& zone)
{
    // The time is shifted into the zone first, so gmtime_r, which applies no zone of its own,
    // yields local fields.
    const time_t local = static_cast<time_t>(zone.toLocalTime(time));
    std::tm fields{};
    gmtime_r(&local, &fields);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &fields);
    return text;
}

} // namespace

void CNewsList::setHistDBAddress(const LSmartPointer<CAddress>& address)
{
    RecursiveLockGuard guard(m_lock);
    WYV_TRACE(NEWS_AREA, LOG_DEBUG) << "Setting histDB address to: " << address->text() << CTraceStream::endLine;
    m_histDBAddress = address;
}

// Copies a field only if the source has it and the mask has its bit. With mask 0 the request still
// carries the procedure name, the time-out and the stored reference.
template <typename Source>
LMessagePtr<CAddNewsHistoryActReq> CNewsList::makeHistoryRequest(const LSmartPointer<CAddress>& database,
                                                                 const CNewsListHeader& stored, const Source& source,
                                                                 const std::string&, int32_t mask) const
{
    // The room is worked out from the source before the message is built, because the fields
    // copied below come from it.
    const uint16_t room = roomFor(source, CAddNewsHistoryActReq::CAPACITY);
    LMessagePtr<CAddNewsHistoryActReq> request(buildMessage<CAddNewsHistoryActReq>(
        room, [&](CAddNewsHistoryActReq* m) { m->initFromAddress(CAddNewsHistoryActReq::getType(), database, 0); }));
    request->setProcName("InsertIntoNews");
    field::set<uint16_t>(*request, FIELD_TIME_OUT, HISTORY_TIME_OUT);
    // The stored reference, whatever the mask: an add-on goes in under its own.
    if (stored.has(NEWS_REF))
        request->setNewsRef(stored.getNewsRef().c_str());
    const auto wants = [&](Field f) { return (static_cast<uint32_t>(mask) & f) != 0; };
    if (source.hasNewsCode() && wants(NEWS_CODE))
        request->setNewsCode(source.getNewsCode());
    if (source.hasNewsReleaseTime() && wants(NEWS_RELEASE_TIME))
        request->setNewsReleaseTime(source.getNewsReleaseTime());
    if (source.hasNewsPages() && wants(NEWS_PAGES))
        request->setNewsPages(source.getNewsPages());
    if (source.hasNewsURI() && wants(NEWS_URI))
        request->setNewsURI(source.getNewsURI());
    if (source.hasNewsBrief() && wants(NEWS_BRIEF))
        request->setNewsBrief(source.getNewsBrief());
    if (source.hasNewsOriginalAnnouncer() && wants(NEWS_ORIGINAL_ANNOUNCER))
        request->setNewsOriginalAnnouncer(source.getNewsOriginalAnnouncer());
    if (source.hasNewsMarketSensitive() && wants(NEWS_MARKET_SENSITIVE))
        request->setNewsMarketSensitive(source.getNewsMarketSensitive());
    if (source.hasNewsSource() && wants(NEWS_SOURCE))
        request->setNewsSource(source.getNewsSource());
    if (source.hasDocMediaType() && wants(DOC_MEDIA_TYPE))
        request->setDocMediaType(source.getDocMediaType());
    // Sealed after the last field is set and before the caller can send it.
    request->seal();
    return request;
}

// The template is defined in this .cpp, so each source type used from other sources needs its
// instantiation here. A further type without one would fail to link.
template LMessagePtr<CAddNewsHistoryActReq> CNewsList::makeHistoryRequest(const LSmartPointer<CAddress>&,
                                                                          const CNewsListHeader&, const CNewsListUpd&,
                                                                          const std::string&, int32_t) const;
template LMessagePtr<CAddNewsHistoryActReq> CNewsList::makeHistoryRequest(const LSmartPointer<CAddress>&,
                                                                          const CNewsListHeader&, const CNewsListEntry&,
                                                                          const std::string&, int32_t) const;

void CNewsList::sendHistoryRequest(const LMessagePtr<CAddNewsHistoryActReq>& request)
{
    bus().sendActionRequestByValue(request, this, static_cast<MessageHandler>(&CNewsList::receiveAddNewsHistoryActResp),
                                   EBrokerMode::Ordinary);
}

// m_historyFailing turns a run of failures into one log line. The results failure, failure,
// success, success, failure log the first, third and fifth.
void CNewsList::receiveAddNewsHistoryActResp(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    const uint8_t result = static_cast<const CResponseMessage&>(*message).getResultCode();
    if (result == 1) {
        if (m_historyFailing) {
            m_historyFailing = false;
            WYV_TRACE(NEWS_AREA, LOG_ERROR) << "News history DB is back on line." << CTraceStream::endLine;
        }
        return;
    }
    if (m_historyFailing)
        return;
    m_historyFailing = true;
    WYV_TRACE(NEWS_AREA, LOG_ERROR) << "Failed to add news to history DB: " << resultCodeName(result)
                                    << " Suppressing further errors." << CTraceStream::endLine;
}

void CNewsList::purgeOldNews()
{
    RecursiveLockGuard guard(m_lock);
    // Before a feed has reported a zone the default one is used.
    const LSmartPointer<CTimezone> zone = m_timeZone ? m_timeZone : CTZDB::getTimezone();
    auto cutOff = static_cast<int32_t>(startOfLocalDay(static_cast<int64_t>(clock().now()), *zone));
    // The cut-off is the start of the previous business day: on a Tuesday that is Monday, and on a
    // Saturday, Sunday or Monday it is Friday.
    addBusinessDays(cutOff, -1, *zone);
    // When several feeds recover on one day, only the first purge does any work. With an empty
    // list the cut-off is not recorded, so items that arrive later can still be purged that day.
    if (cutOff == m_lastPurgeCutOff || m_headers.empty()) {
        WYV_TRACE(NEWS_AREA, LOG_INFO) << "News purge not required." << CTraceStream::endLine;
        return;
    }
    m_lastPurgeCutOff = cutOff;
    WYV_TRACE(NEWS_AREA, LOG_INFO) << "Clearing NEWS from before " << formatLocal(cutOff, *zone)
                                   << CTraceStream::endLine;
    auto end = m_headers.begin();
    // The walk stops at the first header that is not older, so it relies on m_headers being sorted
    // by release time, oldest first. An item released exactly at the cut-off stays.
    while (end != m_headers.end() && (*end)->getNewsReleaseTime() < cutOff)
        ++end;
    for (auto it = m_headers.begin(); it != end; ++it) {
        auto keyed = m_headersByKey.find((*it)->getNewsKey());
        // The key may by now lead to another header. Only an entry that still points to the one
        // being dropped is removed, so the other stays reachable.
        if (keyed != m_headersByKey.end() && keyed->second == *it)
            m_headersByKey.erase(keyed);
        if (!m_cached)
            m_feedIndex.remove(*it);
    }
    // The headers go last, because the loop above reads their keys through these iterators, and
    // erasing invalidates them.
    m_headers.erase(m_headers.begin(), end);
}

} // namespace wyv
