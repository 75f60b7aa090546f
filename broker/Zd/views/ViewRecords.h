// Records the result-view exports take and fill: the rules record of each
// view kind, the summary records, and the group records of the
// offset-instrument view. Packed and little-endian like every record of the
// interface. The filter blocks hold pointers (8 bytes), so every field after
// one sits 8 bytes (counterparty block: 16) later than in a 32-bit layout;
// the assertions pin each offset.
//
// Conventions of every rules record: an id of -1 means any; a pair of include
// flags splits the records in two and a record passes when the flag of its
// half is set (both 0: nothing passes); a nil rules pointer gives the kind's
// no-rules state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "broker/Zd/common/Records.h"

namespace zd {

#pragma pack(push, 1)

struct TIncludePair {
    std::uint8_t Working; // Status 2 or 10
    std::uint8_t Pending; // Status 1
};

struct TOrderFRRules {
    std::int32_t OrderId;
    // In the order ITX (type 5), Market (1), DirectDeal (9), Limit (3), Stop (2),
    // Close (10), RollClose (6), RollOpen (7), Converting (8), RAQ (4),
    // SwapClose (11), SwapOpen (12).
    TIncludePair Types[12];
    std::uint8_t IncludeBuy;    // Side 1
    std::uint8_t IncludeOthers; // any other Side
    std::uint8_t NotRead30[2];
    std::int32_t UserId;
    std::int32_t InstrumentId;
    TFilterBlock Filter;
};
static_assert(sizeof(TOrderFRRules) == 72);
static_assert(offsetof(TOrderFRRules, IncludeBuy) == 28);
static_assert(offsetof(TOrderFRRules, Filter) == 40);

struct TPositionFRRules {
    std::int32_t PositionId;
    std::uint8_t IncludeCash;   // CashFlag not 0
    std::uint8_t IncludeOthers; // CashFlag 0
    std::uint8_t NotRead6[2];
    std::int32_t UserId;
    TFilterBlock Filter;
};
static_assert(sizeof(TPositionFRRules) == 44);

struct TTicketFRRules {
    std::int32_t TicketId;
    std::uint8_t IncludeSwap; // SwapRequest > 0
    std::uint8_t IncludeOthers;
    std::uint8_t NotRead6[2];
    std::int32_t UserId;
    TFilterBlock Filter;
    std::int32_t OrderId;
};
static_assert(sizeof(TTicketFRRules) == 48);
static_assert(offsetof(TTicketFRRules, OrderId) == 44);

struct TCompositeFRRules {
    std::int32_t PositionId;
    std::int32_t TicketId;
    std::uint8_t IncludeCash;
    std::uint8_t IncludeOtherPositions;
    std::uint8_t NotRead10[2];
    std::int32_t UserId;
    TFilterBlock Filter;
    std::uint8_t IncludeSwap;
    std::uint8_t IncludeOtherTickets;
    std::uint8_t NotRead50[2];
    std::int32_t OrderId;
};
static_assert(sizeof(TCompositeFRRules) == 56);
static_assert(offsetof(TCompositeFRRules, IncludeSwap) == 48);

struct TAggregateOrderFRRules {
    std::int32_t AggregateOrderId;
    std::uint8_t IncludeWorking; // Status 2 or 10
    std::uint8_t IncludeOthers;
    std::uint8_t NotRead6[2];
    std::int32_t UserId;
    TFilterBlock Filter;
};
static_assert(sizeof(TAggregateOrderFRRules) == 44);

struct TRaqFRRules {
    std::int32_t RaqId;
    TFilterBlock Filter;
};
static_assert(sizeof(TRaqFRRules) == 36);

struct TFMPositionFRRules {
    std::int32_t PositionId;
    TFilterBlock Filter;         // accepted, not applied
    std::uint8_t IncludeNonCash; // CashFlag 0
    std::uint8_t IncludeCash;    // CashFlag not 0
};
static_assert(sizeof(TFMPositionFRRules) == 38);

struct TInstrumentFRRules {
    std::int32_t InstrumentId;
    TFilterBlock Filter; // only the instrument set applies
    std::uint8_t IncludeType1;
    std::uint8_t IncludeType2;
    std::uint8_t IncludeType3;
    std::uint8_t IncludeInPortfolio; // PortfolioStatus not 0
    std::uint8_t IncludeOutOfPortfolio;
};
static_assert(sizeof(TInstrumentFRRules) == 41);

struct TUserFRRules {
    TFilterBlock Filter;
    const std::int32_t* UserIds; // the list is given when not nil and the count is above 0
    std::int32_t UserCount;
    std::uint8_t IncludeTradesForOthers; // byte 200 not 0
    std::uint8_t IncludeOwnTrades;       // byte 200 is 0
    std::uint8_t IncludeUserTypes[5];    // user type 0 .. 4
    std::uint8_t NotRead51;
    std::uint8_t IncludeOnline;
    std::uint8_t IncludeOffline;
    std::uint8_t FPLAboveOn;
    std::uint8_t NotRead55[5];
    double FPLAbove;
    std::uint8_t FPLBelowOn;
    std::uint8_t NotRead69[7];
    double FPLBelow;
    std::uint8_t EquityAboveOn;
    std::uint8_t NotRead85[7];
    double EquityAbove;
    std::uint8_t EquityBelowOn;
    std::uint8_t NotRead101[7];
    double EquityBelow;
    std::uint8_t RequireLevel1Active; // margin level 1 and active
    std::uint8_t RequireLevel4Active; // margin level 4 and active
    std::uint8_t LoginPatternOn;
    std::uint8_t NotRead119;
    TWideText<32> LoginPattern;
    std::uint8_t NamePatternOn;
    std::uint8_t NotRead185;
    TWideText<128> NamePattern; // the first 101 units are used
    std::uint8_t AccountPatternOn;
    std::uint8_t NotRead443;
    TWideText<128> AccountPattern; // the first 101 units are used
};
static_assert(sizeof(TUserFRRules) == 700);
static_assert(offsetof(TUserFRRules, IncludeTradesForOthers) == 44);
static_assert(offsetof(TUserFRRules, FPLAbove) == 60);
static_assert(offsetof(TUserFRRules, RequireLevel1Active) == 116);
static_assert(offsetof(TUserFRRules, LoginPattern) == 120);
static_assert(offsetof(TUserFRRules, NamePattern) == 186);
static_assert(offsetof(TUserFRRules, AccountPattern) == 444);

struct TIdFRRules {
    std::int32_t Id;
};

struct TDefaultConversionRateFRRules {
    std::int32_t FirstCurrencyId;
    std::int32_t SecondCurrencyId;
};
static_assert(sizeof(TDefaultConversionRateFRRules) == 8);

struct TOHFRRules {
    std::int32_t OHKey;
    std::int32_t InstrumentId;
    std::uint8_t IncludeITX; // OrderType 5
    std::uint8_t NotRead9[3];
};
static_assert(sizeof(TOHFRRules) == 12);

struct TOffsetOrderFRRules {
    std::int32_t OffsetOrderId;
    TCPFilterBlock Filter;
    std::uint8_t NotRead68[4];
    double EarliestTime;   // days since 30 Dec 1899; -1.0: none
    std::int32_t RowLimit; // -1: none
};
static_assert(sizeof(TOffsetOrderFRRules) == 84);
static_assert(offsetof(TOffsetOrderFRRules, EarliestTime) == 72);

// The offset-position view takes the counterparty filter block itself.
using TOffsetPositionFRRules = TCPFilterBlock;

struct TOffsetInstrumentFRRules {
    std::uint8_t NotRead0[4];
    TCPFilterBlock Filter;
    std::uint8_t ShowAllGroups;
    std::uint8_t IncludeType1;
    std::uint8_t IncludeTypes23;
    std::uint8_t GroupingType;
    double AmountLimit; // -1.0: no limit
    std::uint8_t IncludePositions;
    std::uint8_t IncludeType2Tickets;
    std::uint8_t IncludeType3Tickets;
};
static_assert(sizeof(TOffsetInstrumentFRRules) == 83);
static_assert(offsetof(TOffsetInstrumentFRRules, AmountLimit) == 72);

// -------------------------------------------------------------- summaries

struct TOrderFRSummary {
    double BuyRequestedAmount;
    double SellRequestedAmount;
    double BuyAmount;
    double SellAmount;
    std::int32_t BuyCount;
    std::int32_t SellCount;
};
static_assert(sizeof(TOrderFRSummary) == 40);

// Positions and tickets use the store's 32-byte summaries (ZdPositionsSummary,
// ZdTicketsSummary); fund-manager positions this one.
struct TFMPositionFRSummary {
    double BoughtAmount;
    double OtherAmount;
    double FPL;
};
static_assert(sizeof(TFMPositionFRSummary) == 24);

// ---------------------------------------------- offset-instrument groups

// One layout for an instrument's record and a group's record; the host reads
// group records by address and follows Members to the instrument records.
struct TOIRecord {
    std::int32_t Id;      // instrument id, or the group's own number
    std::int32_t GroupId; // an instrument's group; 0 in a group
    std::uint8_t IsRow;
    std::uint8_t IsGroup;
    std::uint8_t InstrumentType;
    std::uint8_t Zero11;
    TIntRMNode* Members; // a group's member instruments
    std::int32_t MemberCount;
    std::uint32_t CurrencyId;
    std::uint32_t MainInstrumentId;
    double LotSize;
    double PointSize;
    std::uint32_t SourceId; // instrument id, or the instrument group's id
    TWideText<64> Name;
    std::uint8_t Zero180[4];
    // The value block: bytes 184 to 407.
    double ClientSold;
    double ClientSellPrice;
    double ClientBought;
    double ClientBuyPrice;
    double ClientNet;
    double ClientNetPrice;
    double OffsetSold;
    double OffsetSellPrice;
    double OffsetBought;
    double OffsetBuyPrice;
    double OffsetNet;
    double OffsetNetPrice;
    double Exposure;
    double ExposurePrice;
    double ExposureValue; // +infinity when not computed
    double ClientSoldAmount;
    double ClientBoughtAmount;
    double ClientNetAmount;
    double OffsetSoldAmount;
    double OffsetBoughtAmount;
    double OffsetNetAmount;
    double ClientPL;
    double OffsetPL;
    double NetPL;
    double Bid;
    double Ask;
    double Mid;
    double ExposureLots;
};
static_assert(sizeof(TOIRecord) == 408);
static_assert(offsetof(TOIRecord, LotSize) == 32);
static_assert(offsetof(TOIRecord, Name) == 52);
static_assert(offsetof(TOIRecord, ClientSold) == 184);
static_assert(offsetof(TOIRecord, ExposureValue) == 296);
static_assert(offsetof(TOIRecord, ExposureLots) == 400);

#pragma pack(pop)

} // namespace zd
