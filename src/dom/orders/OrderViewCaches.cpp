/*
 * Keeps the current orders and pending requests of two kinds of view, which share all their logic
 * and differ only in a COrderViewKind. Snapshot parts and updates both end in fileReport, which
 * builds a record and picks the set for it; an update that finishes a request removes the stored
 * request instead. Once a snapshot is empty or its last part has been filed, the cache registers
 * answerQuery, which sends the content of both sets. Both paths move m_lastSeqNumber, and answers
 * carry it.
 */
#include "dom/orders/OrderViewCaches.h"

#include "da/message/CExecutionReportItem.h"
#include "da/message/CExecutionReportList.h"
#include "da/message/CLinkedOrdersQryReq.h"
#include "da/message/CLinkedOrdersQryResp.h"
#include "da/message/CLinkedOrdersUpd.h"
#include "da/message/COrderViewQryReq.h"
#include "da/message/COrderViewQryResp.h"
#include "da/message/COrderViewUpd.h"
#include "dom/orders/CacheSupport.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <cstring>
#include <vector>

namespace wyv {

using namespace orders;

namespace {

// Caches hold a reference to their kind, so these two objects must outlive every cache; at
// namespace scope they do. The initializers are positional and must follow the member order of
// COrderViewKind.
const COrderViewKind ORDER_VIEW{"OrderViewCache",          "orderViewUpd",
                                COrderViewUpd::TYPE_ID,    COrderViewQryResp::TYPE_ID,
                                COrderViewQryReq::TYPE_ID, &replyTo<COrderViewQryResp>};
const COrderViewKind LINKED_ORDERS{"LinkedOrdersCache",          "linkedOrdersUpd",
                                   CLinkedOrdersUpd::TYPE_ID,    CLinkedOrdersQryResp::TYPE_ID,
                                   CLinkedOrdersQryReq::TYPE_ID, &replyTo<CLinkedOrdersQryResp>};

bool isRequestStatus(uint8_t execType) { return execType >= 'J' && execType <= 'M'; }
bool finishesRequest(uint8_t ordStatus) { return ordStatus == 'Z' || ordStatus == 'T' || ordStatus == 'd'; }

} // namespace

COrderViewCache::COrderViewCache(CMessageBroker* broker) : COrderViewCacheBase(ORDER_VIEW, broker) {}

CLinkedOrdersCache::CLinkedOrdersCache(CMessageBroker* broker) : COrderViewCacheBase(LINKED_ORDERS, broker) {}

void COrderViewCacheBase::onUpdate(const LMessagePtr<CWyvMessage>& update)
{
    withUpdateItem(update, m_kind.className, m_kind.updateName,
                   [&](uint32_t seqNumber, const CGroupHelper& item) { updateStoredOrderView(seqNumber, item); });
}

void COrderViewCacheBase::fileReport(const CGroupHelper& item)
{
    // The record is completed before either set is touched, so a report that throws while being
    // read changes nothing in them.
    LSmartPointer<COrderStore> record(new COrderStore);
    record->updateFromReport(item);
    // Both containers file every record (a stored equal is replaced), so the
    // insertion that could fail after a removal is gone.
    if (record->hasExecType() && isRequestStatus(record->execType()))
        m_requests.file(record);
    else
        m_orders.file(record);
}

bool COrderViewCacheBase::updateStoredOrderView(uint32_t seqNumber, const CGroupHelper& item)
{
    const CFieldValue status = item.findFieldValue(COrderStore::FIELD_ORD_STATUS);
    // A finishing update is not filed, even when its ExecType is that of a request; it serves only
    // to name the request to drop.
    if (status.data && status.length == 1 && finishesRequest(status.data[0])) {
        const CFieldValue clOrdID = item.findFieldValue(COrderStore::FIELD_CL_ORD_ID);
        if (clOrdID.data) {
            const char* text = reinterpret_cast<const char*>(clOrdID.data);
            // Cut at the first zero byte just as COrderStore cuts its ClOrdID, since otherwise a
            // padded id would not match the stored key.
            m_requests.remove(std::string(text, ::strnlen(text, clOrdID.length)));
        } else {
            WYV_TRACE(LOG_AREA, LOG_WARN) << "ignoring " << m_kind.className << " Request without CLOrdID"
                                          << dumpReport(item) << CTraceStream::endLine;
        }
        // The update counts as applied even when it had no ClOrdID and removed nothing.
        m_lastSeqNumber = seqNumber;
        return true;
    }
    fileReport(item);
    // Set after filing, so a report that throws does not advance the number.
    m_lastSeqNumber = seqNumber;
    return true;
}

void COrderViewCacheBase::onSnapshot(const LMessagePtr<CWyvMessage>& response)
{
    const bool wrongType = response->getTypeId() != m_kind.responseType;
    const uint32_t seqNumber = response->getSeqNumber();
    const uint8_t result = resultOf(*response);
    // The result is tested before the type, so a failed response is logged with its result code
    // even if its type is also unexpected.
    if (result != SUCCESS) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << m_kind.className << "::orderViewQryResp error: " << resultCodeName(result)
                                       << " " << dumpOf(*response) << CTraceStream::endLine;
        return;
    }
    if (wrongType) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << m_kind.className << "::viewQryResp wrong msg type = " << response->getTypeId()
                                       << CTraceStream::endLine;
        return;
    }
    LSmartPointer<CExecutionReportList> list;
    if (!field::tryGetRecord(*response, FIELD_EXECUTION_REPORTS, list)) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << m_kind.className << "::viewQryResp no list, l_SeqNumber = " << seqNumber
                                       << CTraceStream::endLine;
        return;
    }
    // An empty list completes the snapshot by itself, without a look at its part marker. Records
    // already filed by updates stay.
    if (!list->hasMoreEntries()) {
        m_lastSeqNumber = seqNumber;
        if (!isProviding())
            provideQueryService(m_kind.requestType, handlerOf(&COrderViewCacheBase::answerQuery));
        WYV_TRACE(LOG_AREA, LOG_DEBUG) << m_kind.className << "::viewQryResp empty list, l_SeqNumber = " << seqNumber
                                       << CTraceStream::endLine;
        return;
    }
    // Entries of a list are filed whatever their OrdStatus.
    while (LSmartPointer<CExecutionReportItem> item = list->nextEntry())
        fileReport(*item);
    m_lastSeqNumber = seqNumber;
    // Updates may come before the last part, but queries are served only from here on. The
    // isProviding test keeps a later snapshot from registering the service again.
    if (!isProviding() && isLastPart(*response))
        provideQueryService(m_kind.requestType, handlerOf(&COrderViewCacheBase::answerQuery));
}

void COrderViewCacheBase::answerQuery(const LMessagePtr<CWyvMessage>& request)
{
    // The pointers are borrowed from the two sets, which keep the records alive, so neither set
    // may change until sendReports returns. Orders go in first, then requests.
    std::vector<const COrderStore*> records;
    records.reserve(m_orders.size() + m_requests.size());
    m_orders.forEach([&](const LSmartPointer<COrderStore>& r) { records.push_back(r.raw()); });
    m_requests.forEach([&](const LSmartPointer<COrderStore>& r) { records.push_back(r.raw()); });
    sendReports(
        broker(), [&] { return m_kind.reply(request, m_lastSeqNumber); }, records);
}

} // namespace wyv
