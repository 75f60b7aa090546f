#pragma once
// Small helpers the order and holding caches share.

#include "sys/message/GroupHelper.h"
#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wyv {
class CMessageBroker;
class COrderStore;
} // namespace wyv

namespace wyv::orders {

constexpr uint32_t LOG_AREA = 0x1;
constexpr uint8_t SUCCESS = 1;
constexpr uint16_t FIELD_RESULT_CODE = 7;
constexpr uint16_t FIELD_PARTIAL_RESPONSE = 61;
constexpr uint16_t FIELD_EXECUTION_REPORTS = 1037;
constexpr uint16_t FIELD_EXECUTION_REPORT_GROUP = 1038;

// A successful answer of type Response to the request, with the sequence number.
template <typename Response>
LMessagePtr<CWyvMessage> replyTo(const LMessagePtr<CWyvMessage>& request, uint32_t sequenceNumber)
{
    return LMessagePtr<CWyvMessage>(Response::createResponseTo(request, SUCCESS, sequenceNumber));
}

// ResultCode of a response; 0 (UNKNOWN) when it carries none.
uint8_t resultOf(const CWyvMessage& response);
// No PartialResponse, or the value 2.
bool isLastPart(const CWyvMessage& response);
// The response's text dump, or a note when it cannot be dumped.
std::string dumpOf(const CWyvMessage& message);
// The text dump of an execution report entry.
std::string dumpReport(const CGroupHelper& item);

// Runs `apply` on the execution report entry of an update. An update without
// one is logged ("<owner>::<handler> no item, l_SeqNumber = N") and dropped.
void withUpdateItem(const LMessagePtr<CWyvMessage>& update, const char* owner, const char* handler,
                    const std::function<void(uint32_t seqNumber, const CGroupHelper& item)>& apply);
// Answers a query with the records, in order, in as many parts as they need;
// `newResponse` opens each part.
void sendReports(CMessageBroker& broker, const std::function<LMessagePtr<CWyvMessage>()>& newResponse,
                 const std::vector<const COrderStore*>& records);

} // namespace wyv::orders
