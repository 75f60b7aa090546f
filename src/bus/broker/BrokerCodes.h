#pragma once
// What the bus's own sources share: the result codes it answers with, the
// few type and field ids it tests, and its log lines (area 1).

#include "sys/trace/TraceStream.h"

#include <cstdint>

namespace wyv::bus {

constexpr uint8_t SUCCESS = 1;
constexpr uint8_t TIMEOUT = 2;
constexpr uint8_t NOPUBLISHER = 3;
constexpr uint8_t NOCACHE = 5;
constexpr uint8_t NOSERVICE = 6;
constexpr uint8_t NOTFOUND = 7;
constexpr uint8_t RETRY_OPERATION = 15;

constexpr uint16_t CONNECTION_PRIORITY_QRY_REQ = 73;
constexpr uint16_t TIMER_ACTION_REQ = 160;

constexpr uint16_t FIELD_CONNECTION_PRIORITY = 527;
constexpr uint16_t FIELD_SWITCH_CONNECTION = 528;

constexpr uint32_t AREA = 0x1;
constexpr uint32_t STATISTICS_AREA = 0x8000;
constexpr uint32_t HEX_DUMP_AREA = 0x800;

inline CTraceStream& line(int32_t level) { return traceStream().setArea(AREA).setLevel(level); }

} // namespace wyv::bus
