/*
 * Tracks the orders whose latest status still calls for an authorisation and answers queries with
 * them. Snapshot answers and updates both turn report entries into COrderStore records and file
 * them in m_pending, which answerQuery later reads. The query service opens once, after an empty
 * snapshot or the last part of a longer one, so a query is not answered from a half-filled set.
 * m_lastSeqNumber follows the messages applied and is stamped on the replies.
 */
#include "dom/orders/OrderAuthorisationCache.h"

#include "da/message/CExecutionReportItem.h"
#include "da/message/CExecutionReportList.h"
#include "da/message/COrderAuthorisationQryReq.h"
#include "da/message/COrderAuthorisationQryResp.h"
#include "da/message/COrderAuthorisationUpd.h"
#include "dom/orders/CacheSupport.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <vector>

namespace wyv {

using namespace orders;

namespace {

constexpr const char* CLASS = "COrderAuthorisationCache";

// The one test of what stays pending, used for updates and for repeated snapshot entries. It is
// case-sensitive: 'J' and 'e' pass, while 'j' and 'E' do not.
bool needsAuthorisation(uint8_t status) { return status == 'J' || status == 'e'; }

} // namespace

// The message type alone picks the handler; the address plays no part.
MessageHandler COrderAuthorisationCache::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return handlerWhen(type.getId() == COrderAuthorisationUpd::TYPE_ID,
                       &COrderAuthorisationCache::orderAuthorisationUpd);
}

MessageHandler COrderAuthorisationCache::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return handlerWhen(type.getId() == COrderAuthorisationUpd::TYPE_ID,
                       &COrderAuthorisationCache::orderAuthorisationQryResp);
}

void COrderAuthorisationCache::unregisterBroker()
{
    // Without a provided service there is nothing to revoke, so a second call does nothing.
    if (!m_providing)
        return;
    broker().revokeServiceComponent(m_address, COrderAuthorisationQryReq::getType(), static_cast<IPublisher*>(this));
    // Clearing the flag lets a later snapshot answer provide the service again.
    m_providing = false;
}

// Callers test m_providing first, so the service is registered once until unregisterBroker revokes
// it.
void COrderAuthorisationCache::provideOn(const char* address)
{
    m_providing = true;
    // Kept as a member because unregisterBroker must revoke on the same address that was provided
    // here.
    m_address = LSmartPointer<CAddress>(new CAddress(address));
    broker().provideServiceComponent(m_address, COrderAuthorisationQryReq::getType(), static_cast<IPublisher*>(this),
                                     static_cast<MessageHandler>(&COrderAuthorisationCache::answerQuery));
}

void COrderAuthorisationCache::orderAuthorisationUpd(const LMessagePtr<CWyvMessage>& update)
{
    withUpdateItem(update, CLASS, "orderAuthorisationUpd", [&](uint32_t seqNumber, const CGroupHelper& item) {
        updateStoredAuthorisationOrder(seqNumber, item);
    });
}

// Applies one update by taking out the stored record and filing the new one only if it is still
// pending. With C1 held as 'J', an update to 'e' replaces it, and an update to '0' just removes
// it.
void COrderAuthorisationCache::updateStoredAuthorisationOrder(uint32_t seqNumber, const CGroupHelper& item)
{
    LSmartPointer<COrderStore> record(new COrderStore);
    record->updateFromReport(item);
    // Checked before anything is removed: an entry without a status leaves both the stored order
    // and the sequence number as they were.
    if (!record->hasOrdStatus()) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << CLASS
                                       << "::updateStoredAuthorisationOrder no OrdStatus for ExecutionReportItem: "
                                       << dumpReport(item) << CTraceStream::endLine;
        return;
    }
    // One record per ClOrdID, so the insertion below cannot fail.
    m_pending.remove(record->clOrdID());
    if (needsAuthorisation(record->ordStatus()))
        m_pending.file(record);
    // Moves on even when the order was dropped, since replies report the last update applied, not
    // the last order kept.
    m_lastSeqNumber = seqNumber;
}

// Merges one response into m_pending without clearing it first, so the parts of a long snapshot
// add up. An entry whose ClOrdID is already held goes through the status test: C1 as '0' after C1
// as 'J' leaves C1 out.
bool COrderAuthorisationCache::createStoredOrderView(const CWyvMessage& response)
{
    LSmartPointer<CExecutionReportList> list =
        field::getRecord<CExecutionReportList>(response, FIELD_EXECUTION_REPORTS);
    while (LSmartPointer<CExecutionReportItem> item = list->nextEntry()) {
        LSmartPointer<COrderStore> record(new COrderStore);
        record->updateFromReport(*item);
        if (!m_pending.contains(record->clOrdID())) {
            m_pending.file(record); // a first sighting stays whatever its status
            continue;
        }
        m_pending.remove(record->clOrdID());
        if (!record->hasOrdStatus()) {
            WYV_TRACE(LOG_AREA, LOG_ERROR) << "COrderViewCache::createStoredOrderView no OrdStatus for "
                                           << "ExecutionReportItem: " << dumpReport(*item) << CTraceStream::endLine;
            // Ends the walk: later entries of this response are not read, and those filed before
            // stay.
            return false;
        }
        if (needsAuthorisation(record->ordStatus()))
            m_pending.file(record);
    }
    return true;
}

// Each check up to the list lookup logs and returns before any state changes, so a rejected
// response neither alters the pending orders nor opens the service.
void COrderAuthorisationCache::orderAuthorisationQryResp(const LMessagePtr<CWyvMessage>& response)
{
    const uint32_t seqNumber = response->getSeqNumber();
    const uint8_t result = resultOf(*response);
    if (result != SUCCESS) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << CLASS << "::orderAuthorisationQryResp error:" << resultCodeName(result) << " "
                                       << dumpOf(*response) << CTraceStream::endLine;
        return;
    }
    if (response->getTypeId() != COrderAuthorisationQryResp::TYPE_ID) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << CLASS
                                       << "::orderAuthorisationQryResp wrong msg type = " << response->getTypeId()
                                       << CTraceStream::endLine;
        return;
    }
    LSmartPointer<CExecutionReportList> list;
    if (!field::tryGetRecord(*response, FIELD_EXECUTION_REPORTS, list)) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << CLASS << "::orderAuthorisationQryResp no list, l_SeqNumber = " << seqNumber
                                       << CTraceStream::endLine;
        return;
    }
    // An empty list counts as a complete snapshot, so the service opens at once without asking
    // whether this is the last part.
    if (!list->hasMoreEntries()) {
        m_lastSeqNumber = seqNumber;
        if (!m_providing)
            provideOn(response->getAddress());
        WYV_TRACE(LOG_AREA, LOG_DEBUG) << CLASS << "::orderAuthorisationQryResp empty list, l_SeqNumber = " << seqNumber
                                       << CTraceStream::endLine;
        return;
    }
    // The number advances only when the walk reached the end of the list.
    if (createStoredOrderView(*response))
        m_lastSeqNumber = seqNumber;
    // Earlier parts only fill the set; the last one opens the service. Once it is provided,
    // further responses merge without registering again.
    if (!m_providing && isLastPart(*response))
        provideOn(response->getAddress());
}

void COrderAuthorisationCache::answerQuery(const LMessagePtr<CWyvMessage>& request)
{
    std::vector<const COrderStore*> records;
    records.reserve(m_pending.size());
    // The vector borrows plain pointers; m_pending holds the references that keep the records
    // alive while the reply is built.
    m_pending.forEach([&](const LSmartPointer<COrderStore>& r) { records.push_back(r.raw()); });
    sendReports(
        broker(),
        [&] {
            return LMessagePtr<CWyvMessage>(
                COrderAuthorisationQryResp::createResponseTo(request, SUCCESS, m_lastSeqNumber));
        },
        records);
}

} // namespace wyv
