#pragma once
// CTradeRecord: one trade of a course of sales, read from and written back
// into TradeGroup items, and written into AddTradeHistory messages. Cleared
// values (side 90, 0, empty text, condition codes 255) are left out when
// written.

#include "sys/message/FieldValues.h"

#include <cstdint>
#include <string>

namespace wyv {

class CTradeItem;
class CAddTradeHistory;

class CTradeRecord {
public:
    static constexpr uint8_t NO_SIDE = 90;
    static constexpr uint8_t NO_CONDITION = 255;

    CTradeRecord() { clear(); }
    void clear();
    void copy(const CTradeRecord& other) { *this = other; }
    // CMessageFieldException when TradeID or TradeState is missing.
    void readFromItem(const CTradeItem& item);
    void writeToItem(CTradeItem& item) const;
    void writeToTradeHistory(CAddTradeHistory& message) const;

    uint8_t side;
    uint32_t tradeId;
    int32_t tradePrice;
    int64_t volume;
    TTime tradeTime;
    uint32_t relatedTradeId;
    uint8_t tradeState;
    uint16_t buyBrokerNumber;
    std::string buyXReference;
    uint64_t buyOrderId;
    uint16_t sellBrokerNumber;
    std::string sellXReference;
    uint64_t sellOrderId;
    std::string tradeAttributes;
    uint8_t conditionCodes[6];
    uint8_t excludeTradeStat;
};

} // namespace wyv
