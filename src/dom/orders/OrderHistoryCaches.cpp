/*
 * Keeps a growing log of execution reports and replays it to queries, with one implementation
 * serving both fills and audits. A COrderHistoryKind supplies what differs: names for the log,
 * message types, a log level and the reply builder. Snapshot answers and updates both append to
 * m_reports and set m_lastSeqNumber, which answerQuery puts on its replies. The query service
 * opens after an empty snapshot or the last part of a longer one.
 */
#include "dom/orders/OrderHistoryCaches.h"

#include "da/message/CExecutionReportItem.h"
#include "da/message/CExecutionReportList.h"
#include "da/message/COrderAuditQryReq.h"
#include "da/message/COrderAuditQryResp.h"
#include "da/message/COrderAuditUpd.h"
#include "da/message/COrderFillQryReq.h"
#include "da/message/COrderFillQryResp.h"
#include "da/message/COrderFillUpd.h"
#include "dom/orders/CacheSupport.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"
#include "bus/broker/MessageBroker.h"

namespace wyv {

using namespace orders;

namespace {

// The caches hold their kind by reference, so these two must outlive them; static storage sees to
// that.
const COrderHistoryKind FILLS{"COrderFillHistoryCache",
                              "orderFillHistoryUpd",
                              "orderFillHistoryQryResp",
                              COrderFillUpd::TYPE_ID,
                              COrderFillQryResp::TYPE_ID,
                              COrderFillQryReq::TYPE_ID,
                              LOG_ERROR,
                              &replyTo<COrderFillQryResp>};
const COrderHistoryKind AUDITS{"COrderAuditCache",
                               "orderAuditUpd",
                               "orderAuditQryResp",
                               COrderAuditUpd::TYPE_ID,
                               COrderAuditQryResp::TYPE_ID,
                               COrderAuditQryReq::TYPE_ID,
                               LOG_DEBUG,
                               &replyTo<COrderAuditQryResp>};

} // namespace

COrderFillHistoryCache::COrderFillHistoryCache(CMessageBroker* broker) : COrderHistoryCache(FILLS, broker) {}

COrderAuditCache::COrderAuditCache(CMessageBroker* broker) : COrderHistoryCache(AUDITS, broker) {}

// Only reports the problem; callers carry on. An equal number counts as bad too: with 7 as the
// last number, 7 and 6 are logged and 8 passes.
void COrderHistoryCache::checkSequence(uint32_t seqNumber, const char* what) const
{
    if (seqNumber > m_lastSeqNumber)
        return;
    WYV_TRACE(LOG_AREA, LOG_ERROR) << m_kind.className << ": got bad " << what << " SeqNumber=" << seqNumber
                                   << ". Last seqnum=" << m_lastSeqNumber << CTraceStream::endLine;
}

// Makes a new record for each report, so two reports of the same order stay two entries.
void COrderHistoryCache::append(const CGroupHelper& item)
{
    LSmartPointer<COrderStore> record(new COrderStore);
    record->updateFromReport(item);
    m_reports.push_back(record);
}

void COrderHistoryCache::onUpdate(const LMessagePtr<CWyvMessage>& update)
{
    withUpdateItem(update, m_kind.className, m_kind.updateName, [&](uint32_t seqNumber, const CGroupHelper& item) {
        // Must come before the assignment below, or the number would be compared with itself. The
        // assignment is unconditional, so a lower number becomes the new reference.
        checkSequence(seqNumber, "update");
        append(item);
        m_lastSeqNumber = seqNumber;
    });
}

// A failed result, an unexpected type or a missing list is logged and returns before the reports
// or the sequence number change.
void COrderHistoryCache::onSnapshot(const LMessagePtr<CWyvMessage>& response)
{
    const uint32_t seqNumber = response->getSeqNumber();
    const uint8_t result = resultOf(*response);
    if (result != SUCCESS) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << m_kind.className << "::" << m_kind.responseName
                                       << " error:" << resultCodeName(result) << " " << dumpOf(*response)
                                       << CTraceStream::endLine;
        return;
    }
    if (response->getTypeId() != m_kind.responseType) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << m_kind.className << "::" << m_kind.responseName
                                       << " wrong msg type = " << response->getTypeId() << CTraceStream::endLine;
        return;
    }
    LSmartPointer<CExecutionReportList> list;
    if (!field::tryGetRecord(*response, FIELD_EXECUTION_REPORTS, list)) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << m_kind.className << "::" << m_kind.responseName
                                       << " no list, l_SeqNumber = " << seqNumber << CTraceStream::endLine;
        return;
    }
    // No reports is a valid, complete snapshot: the service opens without the last-part test, and
    // the sequence check is skipped.
    if (!list->hasMoreEntries()) {
        m_lastSeqNumber = seqNumber;
        if (!isProviding())
            provideQueryService(m_kind.requestType, handlerOf(&COrderHistoryCache::answerQuery));
        WYV_TRACE(LOG_AREA, m_kind.emptyListLevel)
            << m_kind.className << "::" << m_kind.responseName << " empty list, l_SeqNumber = " << seqNumber
            << CTraceStream::endLine;
        return;
    }
    // Checked once per response, not per report, because all its reports share the message's
    // number.
    checkSequence(seqNumber, "response");
    while (LSmartPointer<CExecutionReportItem> item = list->nextEntry())
        append(*item);
    m_lastSeqNumber = seqNumber;
    // Until the last part arrives the history is incomplete, so no query is served. The
    // isProviding test keeps a later response from registering the service twice.
    if (!isProviding() && isLastPart(*response))
        provideQueryService(m_kind.requestType, handlerOf(&COrderHistoryCache::answerQuery));
}

void COrderHistoryCache::answerQuery(const LMessagePtr<CWyvMessage>& request)
{
    std::vector<const COrderStore*> records;
    records.reserve(m_reports.size());
    // Copies pointers in arrival order; m_reports still owns the records while they are sent.
    for (const auto& r : m_reports)
        records.push_back(r.raw());
    sendReports(
        broker(), [&] { return m_kind.reply(request, m_lastSeqNumber); }, records);
}

} // namespace wyv
