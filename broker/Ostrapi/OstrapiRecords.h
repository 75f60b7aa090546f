// The records Ostrapi hands the host: packed, little-endian; 8-bit texts are
// the low bytes of UTF-16 units, zero-padded, with no terminator when full.
// Every block is zero-filled from the process heap (calloc); the host frees
// the query arrays with free() and notifications with ReleaseData.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrapi {

#pragma pack(push, 1)

// lParam of the host message (12 bytes with a 32-bit Data; Data widened).
struct OstrapiNotification {
    std::int32_t Kind;
    void* Data;
    std::int32_t Value; // 1, or the element count of kinds 3 and 4
};
static_assert(sizeof(OstrapiNotification) == 16);

enum TOstrapiNotificationKind : std::int32_t {
    onkSystemData = 2,
    onkQuotes = 3,
    onkQuoteHistory = 4,
    onkAccountsChanged = 5,
    onkOrdersChanged = 6,
    onkPositionsChanged = 7,
    onkIssueOrder = 8,
    onkModifyOrder = 9,
    onkCancelOrder = 10,
    onkReplaceOrder = 11,
    onkCloseMarket = 12,
    onkIssueRfq = 13,
    onkRfqChanged = 14,
    onkCancelRfq = 15,
    onkConfirmRfq = 16,
    onkServerTime = 17,
    onkError = 18,
};

struct OstrapiError {
    std::int32_t ErrorType;
    std::int32_t ErrorCode;
    char Text[256];
};
static_assert(sizeof(OstrapiError) == 264);

struct OstrapiQuote {
    std::int32_t InstrumentId;
    char SymbolName[16];
    double FirstPrice;
    double SecondPrice;
    double QuoteTime;
};
static_assert(sizeof(OstrapiQuote) == 44);

struct OstrapiQuoteAggregate {
    std::int32_t AggregateTypeId;
    std::int32_t InstrumentId;
    double OpenBid, CloseBid, HighBid, LowBid;
    double StartTime;
};
static_assert(sizeof(OstrapiQuoteAggregate) == 48);

struct OstrapiRfq {
    std::int32_t RfqId;
    std::int32_t InstrumentId, OrderId, DealerId, AccountId, StateId;
    double IssueDate, ExpireDate;
    char Operation[2];
    std::int32_t LotsQty;
    std::int32_t LotSize;
    double Bid, Ask;
};
static_assert(sizeof(OstrapiRfq) == 66);

struct OstrapiAccountData {
    std::int32_t AccountId;
    double Equity, Cash, FPL, UPL, MarginReq, AvEquity, CreditLine, VMCL, IMCL;
};
static_assert(sizeof(OstrapiAccountData) == 76);

struct OstrapiOrder {
    std::int32_t AccountId;
    std::int32_t OrderId;
    std::int32_t SymbolID;
    char SymbolName[16];
    char BuySell[12];
    std::int32_t Size;
    double Price;
    std::int32_t OrderType;
    std::int64_t IssueDate;
    std::int32_t Status;
};
static_assert(sizeof(OstrapiOrder) == 68);

struct OstrapiPosition {
    std::int32_t AccountId;
    std::int32_t SymbolID;
    char SymbolName[16];
    char Operation[12];
    std::int32_t Size;
    double TradedPrice, LastPrice, FPL, Margin;
};
static_assert(sizeof(OstrapiPosition) == 72);

struct OstrapiInstrument {
    std::int32_t InstrumentId;
    char InstrumentName[16];
};
static_assert(sizeof(OstrapiInstrument) == 20);

#pragma pack(pop)

} // namespace ostrapi
