#include "dom/orders/CacheSupport.h"

#include "da/message/CExecutionReportItem.h"
#include "dom/orders/AnswerParts.h"
#include "dom/orders/OrderStore.h"
#include "bus/broker/MessageBroker.h"
#include "sys/error/WyvException.h"
#include "sys/message/MessageKinds.h"
#include "sys/trace/TraceStream.h"

namespace wyv::orders {

uint8_t resultOf(const CWyvMessage& response)
{
    const CFieldValue v = response.findFieldValue(FIELD_RESULT_CODE);
    return v.data && v.length == 1 ? v.data[0] : 0;
}

bool isLastPart(const CWyvMessage& response)
{
    const CFieldValue v = response.findFieldValue(FIELD_PARTIAL_RESPONSE);
    return !v.data || (v.length == 1 && v.data[0] == 2);
}

std::string dumpOf(const CWyvMessage& message)
{
    try {
        return static_cast<const CResponseMessage&>(message).dump(0);
    } catch (const CWyvException& e) {
        return "(no dump: " + e.text() + ")";
    }
}

std::string dumpReport(const CGroupHelper& item)
{
    try {
        CExecutionReportItem view(item.getMessage(), item.groupStart(), item.getGroupId());
        return view.dump(0);
    } catch (const CWyvException& e) {
        return "(no dump: " + e.text() + ")";
    }
}

void withUpdateItem(const LMessagePtr<CWyvMessage>& update, const char* owner, const char* handler,
                    const std::function<void(uint32_t seqNumber, const CGroupHelper& item)>& apply)
{
    const uint32_t seqNumber = update->getSeqNumber();
    const CFieldValue group = update->findFieldValue(FIELD_EXECUTION_REPORT_GROUP);
    if (!group.data) {
        WYV_TRACE(LOG_AREA, LOG_ERROR) << owner << "::" << handler << " no item, l_SeqNumber = " << seqNumber
                                       << CTraceStream::endLine;
        return;
    }
    const CExecutionReportItem item(update.buffer(), CGroupHelper::recordData(group, FIELD_EXECUTION_REPORT_GROUP),
                                    FIELD_EXECUTION_REPORT_GROUP);
    apply(seqNumber, item);
}

void sendReports(CMessageBroker& broker, const std::function<LMessagePtr<CWyvMessage>()>& newResponse,
                 const std::vector<const COrderStore*>& records)
{
    CAnswerParts answer;
    answer.newResponse = newResponse;
    answer.listId = FIELD_EXECUTION_REPORTS;
    answer.count = records.size();
    answer.write = [&](size_t i, CGroupHelper& entry) { records[i]->writeToReport(entry); };
    for (const auto& part : buildAnswerParts(answer))
        broker.sendQueryResponse(part);
}

} // namespace wyv::orders
