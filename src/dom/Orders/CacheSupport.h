#pragma once
// Small helpers the order and holding caches share.

#include "sys/message/GroupHelper.h"
#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <string>

namespace wyv::orders {

constexpr uint32_t LOG_AREA = 0x1;
constexpr uint8_t SUCCESS = 1;
constexpr uint16_t FIELD_RESULT_CODE = 7;
constexpr uint16_t FIELD_PARTIAL_RESPONSE = 61;
constexpr uint16_t FIELD_EXECUTION_REPORTS = 1037;
constexpr uint16_t FIELD_EXECUTION_REPORT_GROUP = 1038;

// ResultCode of a response; 0 (UNKNOWN) when it carries none.
uint8_t resultOf(const CWyvMessage& response);
// No PartialResponse, or the value 2.
bool isLastPart(const CWyvMessage& response);
// The response's text dump, or a note when it cannot be dumped.
std::string dumpOf(const CWyvMessage& message);
// The text dump of an execution report entry.
std::string dumpReport(const CGroupHelper& item);

} // namespace wyv::orders
