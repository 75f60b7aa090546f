// Records that cross Zd's exported interface: import records the caller hands
// in, and the store's own records whose addresses the lookups answer.
//
// Every record is packed and little-endian: 32-bit two's complement integers
// unless stated, IEEE doubles, one-byte flags and codes, texts as fixed arrays
// of UTF-16 units, zero-terminated when shorter. Pointer and window-handle
// fields are pointer-sized (8 bytes); every later offset moves with them, and
// the assertions below pin each layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zd {

using HWND = std::uintptr_t;

// A fixed array of N UTF-16 units, byte-aligned so that it sits in packed
// records without unaligned pointers.
template <std::size_t N>
struct TWideText {
    std::uint8_t Bytes[2 * N];

    static constexpr std::size_t Capacity = N;

    char16_t At(std::size_t i) const { return static_cast<char16_t>(Bytes[2 * i] | (Bytes[2 * i + 1] << 8)); }
    void Put(std::size_t i, char16_t c)
    {
        Bytes[2 * i] = static_cast<std::uint8_t>(c & 0xFF);
        Bytes[2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    }
    // The text up to its first zero unit (all N units when there is none).
    std::u16string Str() const
    {
        std::u16string s;
        for (std::size_t i = 0; i < N && At(i) != 0; ++i)
            s += At(i);
        return s;
    }
    bool Empty() const { return At(0) == 0; }
    void Clear() { std::memset(Bytes, 0, sizeof Bytes); }
    // Zero-fills, then copies at most `limit` units (N when 0).
    void Assign(std::u16string_view s, std::size_t limit = 0)
    {
        Clear();
        std::size_t n = s.size();
        std::size_t cap = limit == 0 || limit > N ? N : limit;
        if (n > cap)
            n = cap;
        for (std::size_t i = 0; i < n && s[i] != 0; ++i)
            Put(i, s[i]);
    }
    // Copies the text, cut to N - 1 units so that it always ends in a zero.
    void AssignCut(std::u16string_view s) { Assign(s, N - 1); }
};

#pragma pack(push, 1)

// ---------------------------------------------------------------- frame

struct TZdProperties {
    std::int32_t ApplicationCurrencyId;
    std::int32_t SpecialGroupId;
    std::uint8_t SymbolSuffixes;
    std::uint8_t InstrumentTotals;
    std::uint8_t Reserved[2];
};
static_assert(sizeof(TZdProperties) == 12);

using TZdLogProc = std::int32_t (*)(const char* line);

// The exception record the host's run time hands to an exception-object
// hook: the code and the address at which the fault was raised.
struct TZdExceptionRecord {
    std::uint32_t ExceptionCode;
    std::uint32_t ExceptionFlags;
    TZdExceptionRecord* Next;
    void* ExceptionAddress;
    const char* Description;
};
using TZdExceptObjHook = void* (*)(TZdExceptionRecord* record);

struct TZdInitParams {
    TZdProperties Properties;
    HWND NotifyWindow; // all bits set: none
    std::uint32_t NotifyMessage;
    // Word 0: instrument private data size; 1: account private data size;
    // 2: quotes kept per instrument; 3 to 25: page sizes 1 to 23 (word 25 also
    // switches the order history on).
    std::uint32_t StoreSettings[26];
    std::uint32_t RefreshDelay;
    std::uint32_t SummaryInterval;
    std::uint32_t ViewManagerPage;
    TZdExceptObjHook ExceptObjHook; // in: the host's hook; out: the library's
    void* RaiseExceptionHook;
    TZdLogProc LogProc;
};
static_assert(sizeof(TZdInitParams) == 164);
static_assert(offsetof(TZdInitParams, StoreSettings) == 24);
static_assert(offsetof(TZdInitParams, RefreshDelay) == 128);
static_assert(offsetof(TZdInitParams, LogProc) == 156);

struct TNotifyParams {
    HWND TargetWindow;
    std::uint32_t SecondMessage;
    std::uint32_t NotifyMessage;
};
static_assert(sizeof(TNotifyParams) == 16);

// Reference-list nodes: the list heads in the store's records point at these.
struct TIntRMNode {
    std::int32_t Id;
    void* Record;
    TIntRMNode* Next;
};
static_assert(sizeof(TIntRMNode) == 20);

struct T3IntRMNode {
    std::int32_t Key1, Key2, Key3;
    void* Record;
    T3IntRMNode* Next;
};
static_assert(sizeof(T3IntRMNode) == 28);

struct T4IntRMNode {
    std::int32_t Key1, Key2, Key3, Key4;
    void* Record;
    T4IntRMNode* Next;
};
static_assert(sizeof(T4IntRMNode) == 32);

// ------------------------------------------------- positions and tickets

struct ZdIPositionRecord {
    std::int32_t PositionId;
    std::int32_t AccountId;
    std::int32_t UserId;
    std::int32_t OwnerId;
    std::int32_t InstrumentId; // the currency id of a cash position
    std::uint8_t NotRead20[16];
    double Amount;
    double ValueTerm;
    double Margin;
    std::int32_t Carried60;
    double Carried64;
    double Carried72;
    std::uint8_t CashFlag;
    std::int32_t Version;
};
static_assert(sizeof(ZdIPositionRecord) == 85);

struct ZdEPositionRecord {
    std::int32_t PositionId;
    std::int32_t UserId;
    std::int32_t OwnerId;
    std::int32_t AccountId;
    std::int32_t InstrumentId;
    double Amount;
    double ValueTerm;
    double Margin;
    std::int32_t Carried44;
    double Carried48;
    double Carried56;
    std::uint8_t CashFlag;
    std::int64_t AbsAmount;
    double OpenPrice;
    double ClosePrice;
    double FPL;
    double Unused97;
    double CashUPL;
    double CashBalance;
    std::uint8_t Side;
    TWideText<32> Login;
    std::uint32_t Colour;
    double HalfSpread;
};
static_assert(sizeof(ZdEPositionRecord) == 198);
static_assert(offsetof(ZdEPositionRecord, AbsAmount) == 65);
static_assert(offsetof(ZdEPositionRecord, Login) == 122);

struct ZdITicketRecord {
    std::int32_t TicketId;
    std::int32_t AccountId;
    std::int32_t InstrumentId;
    const char16_t* Text; // the caller's; not read
    std::int32_t Carried;
    std::int64_t Amount; // 0 deletes the ticket
    std::int64_t Version;
    double OpenPrice;
    std::int64_t SwapRequest;
    double LossLimitPrice;
};
static_assert(sizeof(ZdITicketRecord) == 64);

struct ZdETicketRecord {
    std::int32_t TicketId;
    std::int32_t UserId;
    std::int32_t OwnerId;
    std::int32_t AccountId;
    std::int32_t InstrumentId;
    std::int32_t Carried;
    std::int64_t Amount;
    double OpenPrice;
    TWideText<32> Login;
    double MarginRate;
    double Margin;
    double FPL;
    std::int64_t SwapRequest;
    double LossLimitPrice;
    double ClosePrice;
    double HalfSpread;
    std::uint8_t Side;
};
static_assert(sizeof(ZdETicketRecord) == 161);
static_assert(offsetof(ZdETicketRecord, MarginRate) == 104);

struct ZdIFMPositionRecord {
    std::int32_t PositionId;
    std::int32_t AccountId;
    std::int32_t UserId;
    std::int32_t OwnerId;
    std::int32_t InstrumentId;
    TWideText<8> Text;
    double Amount;
    double ValueTerm;
    double Margin;
    std::int32_t Carried60;
    double Carried64;
    double Carried72;
    std::uint8_t CashFlag;
};
static_assert(sizeof(ZdIFMPositionRecord) == 81);

struct ZdEFMPositionRecord {
    std::int32_t Id;
    std::int32_t AccountId;
    std::int32_t UserId;
    std::int32_t OwnerId;
    std::int32_t InstrumentId;
    TWideText<32> Text;
    double Amount;
    double ValueTerm;
    double Margin;
    std::int32_t Carried108;
    double Carried112;
    double Carried120;
    std::uint8_t CashFlag;
    std::int64_t AbsAmount;
    double AverageOpenPrice;
    double ClosePrice;
    double FPL;
    std::uint8_t Zero161[24];
    TWideText<32> Name1;
    TWideText<32> Name2;
    std::uint8_t Side;
    std::uint8_t Zero314[4];
    double HalfSpread;
};
static_assert(sizeof(ZdEFMPositionRecord) == 326);
static_assert(offsetof(ZdEFMPositionRecord, Name1) == 185);

struct ZdPositionsSummary {
    double BoughtAmount;
    double OtherAmount;
    double FPL;
    std::int32_t BoughtCount;
    std::int32_t OtherCount;
};
static_assert(sizeof(ZdPositionsSummary) == 32);

struct ZdTicketsSummary {
    std::int64_t BoughtAmount;
    std::int64_t OtherAmount;
    double FPL;
    std::int32_t BoughtCount;
    std::int32_t OtherCount;
};
static_assert(sizeof(ZdTicketsSummary) == 32);

struct ZdIPriceRecord {
    std::int32_t InstrumentId;
    double Bid;
    double Ask;
    double Time;
};
static_assert(sizeof(ZdIPriceRecord) == 28);

// ------------------------------------------- users, accounts and profiles

struct ZdIUserAccountRecord {
    std::int32_t UserId;
    std::int32_t AccId;
    std::int32_t OwnerId;
    std::int32_t TraderId;
    std::uint8_t Online;
    double CreditLine;
    std::int32_t CurrencyId;
    TWideText<2> AccountType; // "N": an account of a notional account
    TWideText<2> UserType;    // "D", "B", "S" or "N"
    TWideText<64> FullName;
    TWideText<32> UserLogin;
    TWideText<32> OtherLogin;
    const std::int32_t* GroupIds;
    std::int32_t GroupCount;
    std::int32_t Property1;
    std::uint8_t NotRead;
    std::uint8_t UserFlagA;
    std::uint8_t UserFlagB;
    std::uint8_t UserFlagC;
    std::uint8_t AccountFlag;
};
static_assert(sizeof(ZdIUserAccountRecord) == 314);
static_assert(offsetof(ZdIUserAccountRecord, GroupIds) == 293);

// The records of the user dump: the first 293 bytes of the user-account record.
constexpr std::size_t kUserDumpStride = 293;

struct ZdEUserRecord {
    std::int32_t UserId;
    std::uint8_t Online;
    std::uint8_t UserType; // 1 "D", 2 "B", 3 "S", 4 "N", 0 other
    TWideText<32> Login;
    TWideText<64> FullName;
    std::uint8_t HasOffsetAccount;
    std::uint8_t MarginLevel;
    std::uint8_t TradesForOthers;
    std::uint8_t Zero201;
    std::uint8_t UserFlagB;
    std::uint8_t UserFlagA;
    std::uint32_t Colour;
    std::int32_t* GroupIds; // owned by the store
    std::int32_t GroupCount;
    TIntRMNode* Accounts;
    std::uint8_t UserFlagC;
    double FPL;
    double UPL;
    double Cash;
    double Equity;
    double MarginReq;
    double EquityWithCredit;
    double AvEquity;
    double Cleared;
};
static_assert(sizeof(ZdEUserRecord) == 293);
static_assert(offsetof(ZdEUserRecord, GroupIds) == 208);
static_assert(offsetof(ZdEUserRecord, FPL) == 229);

struct ZdEDealerAccountRecord {
    std::int32_t AccountId;
    std::int32_t OwnerId;
    std::int32_t TraderId;
    std::int32_t CurrencyId;
    TWideText<32> OwnerName;
    TWideText<32> TraderName;
    std::int32_t Property1;
    std::uint8_t MarginLevel;
    std::uint8_t Property399;
    std::uint8_t Property398;
    std::uint8_t Property397;
    std::uint32_t MarginColour;
    std::int32_t NotionalOwnerId;
    TWideText<32> NotionalOwnerName;
    double CreditLine;
    std::uint8_t Kind; // 0 own, 1 trader and owner differ, 2 notional trader, 3 notional owner
    T3IntRMNode* CustomRates;
    T3IntRMNode* MrpProperties;
    T3IntRMNode* OtherProperties;
    TIntRMNode* Positions;
    TIntRMNode* Tickets;
    TIntRMNode* Orders;
    TIntRMNode* AggregateOrders;
    TIntRMNode* Raqs;
    double IMCreditLine;
    double VMCreditLine;
    double IMCL;
    double VMCL;
    double IMCreditUsed;
    double VMCreditUsed;
    double FPL;
    double PositionsFPL;
    double TicketsFPL;
    double UPL;
    double Cash;
    double Equity;
    double EquityWithCredit;
    double AvEquity;
    double MarginReq;
    double PositionsMargin;
    double TicketsMargin;
    std::uint8_t CreditMode;
    std::uint8_t OffsetFlag;
    TWideText<64> Property526;
    std::int32_t GroupId;
    std::uint8_t AccountFlag;
    double MarginRatio;
    double EquityToMarginRatio;
    double EquityToVMCLRatio;
    void* UserData;
};
static_assert(sizeof(ZdEDealerAccountRecord) == 600);
static_assert(offsetof(ZdEDealerAccountRecord, CreditLine) == 224);
static_assert(offsetof(ZdEDealerAccountRecord, IMCreditLine) == 297);
static_assert(offsetof(ZdEDealerAccountRecord, CreditMode) == 433);
static_assert(offsetof(ZdEDealerAccountRecord, UserData) == 592);

struct ZdIProfileListRecord {
    std::int32_t OwnerId;
    std::int64_t Version;
    const std::int32_t* ProfileIds;
    std::int32_t Count;
};
static_assert(sizeof(ZdIProfileListRecord) == 24);

struct ZdIUserDataRecord {
    std::int32_t UserId;
    TWideText<2> UserType;
    std::uint8_t Online;
    std::uint8_t NotRead9;
    const std::int32_t* GroupIds;
    std::int32_t GroupCount;
    std::uint8_t UserFlagA;
    std::uint8_t UserFlagB;
    std::uint8_t UserFlagC;
    const std::int32_t* AccountIds;
    std::int32_t AccountCount;
    TWideText<64> FullName;
    TWideText<32> Login;
    std::uint8_t NotRead229[8];
    ZdIProfileListRecord Profiles;
};
static_assert(sizeof(ZdIUserDataRecord) == 261);

struct ZdIAccountDataRecord {
    std::int32_t AccountId;
    std::int32_t OwnerId;
    std::int32_t TraderId;
    std::uint8_t NotRead12[5];
    std::int32_t CurrencyId;
    std::uint8_t NotRead21[34];
    std::uint8_t AccountFlag;
};
static_assert(sizeof(ZdIAccountDataRecord) == 56);

struct ZdIAccountPropertyRecord {
    std::int32_t Code;
    std::int32_t Key;
    TWideText<32> Value;
};
static_assert(sizeof(ZdIAccountPropertyRecord) == 72);

struct ZdEAccountPropertyRecord {
    std::int32_t AccountId;
    std::int32_t Code;
    std::int32_t Key;
    TWideText<32> Value;
};
static_assert(sizeof(ZdEAccountPropertyRecord) == 76);

struct ZdIProfileRecord {
    std::int32_t ProfileId;
    std::int64_t Version;
    TWideText<32> Name;
    std::int32_t TypeCode;
    TWideText<32> Text2;
    std::int32_t Value144;
    std::int32_t CommonMarker; // -1: a common profile
};
static_assert(sizeof(ZdIProfileRecord) == 152);

struct ZdEProfileRecord {
    std::int32_t ProfileId;
    TWideText<32> Name;
    std::int32_t TypeCode;
    TWideText<32> Text2;
    std::int32_t Value136;
    std::int32_t CommonMarker;
    T4IntRMNode* Properties;
};
static_assert(sizeof(ZdEProfileRecord) == 152);

struct ZdEProfilePropertyRecord {
    std::int32_t PropertyId;
    std::int32_t Value4;
    std::int32_t Key; // e.g. an instrument id; -1: the profile's default
    std::int32_t ProfileId;
    TWideText<32> Value;
};
static_assert(sizeof(ZdEProfilePropertyRecord) == 80);

// The profile ids of one account or user.
struct ZdEProfileMembership {
    std::int32_t OwnerId;
    std::int32_t* ProfileIds; // owned by the store
    std::int32_t Count;
};
static_assert(sizeof(ZdEProfileMembership) == 16);

// ------------------------------------------------------------- orders

struct ZdIOrder {
    std::uint32_t OrderId;
    std::uint8_t Side;
    std::uint32_t OrderRef;
    std::uint32_t AccountId;
    std::uint32_t Reserved13;
    std::uint32_t Status;
    std::uint32_t OrderType;
    std::uint32_t OrderValue1;
    std::uint32_t InstrumentId;
    std::uint32_t LotsQty;
    std::uint32_t RqLotsQty;
    std::uint32_t LotSize;
    float Price;
    float Price2;
    std::uint8_t IssueTime[8];
    std::uint32_t LinkFlag;
    std::uint32_t ParentOrderId;
    std::uint8_t OrderValues2[24];
    std::uint8_t OrderFlag;
    std::uint32_t OrderValue3;
    std::int32_t Version;
    std::uint32_t Reserved102;
    std::uint32_t OrderValue4;
};
static_assert(sizeof(ZdIOrder) == 110);

struct ZdEOrderRecord {
    std::uint32_t OrderId;
    std::uint32_t OrderRef;
    std::uint32_t AccountId;
    std::uint32_t InstrumentId;
    std::uint32_t OrderType;
    std::uint32_t Status;
    std::uint32_t OrderValue1;
    std::uint32_t LotsQty;
    std::uint32_t RqLotsQty;
    std::uint32_t LotSize;
    float Price;
    float Price2;
    std::uint8_t IssueTime[8];
    std::uint32_t LinkFlag;
    std::uint32_t ParentOrderId;
    std::uint8_t OrderValues2[24];
    TWideText<32> Login;
    std::uint8_t Side;
    double RequestedAmount;
    double Amount;
    std::uint32_t RowColor;
    std::uint32_t FontColor;
    std::uint8_t Processing;
    std::uint8_t OrderFlag;
    std::uint32_t OrderValue3;
    double OrderValue;
    std::uint32_t OrderValue4;
    double MarketPrice;
    double Markup;
};
static_assert(sizeof(ZdEOrderRecord) == 211);
static_assert(offsetof(ZdEOrderRecord, ParentOrderId) == 60);
static_assert(offsetof(ZdEOrderRecord, OrderFlag) == 178);

struct ZdEOrderGroupRecord {
    std::int32_t ParentId;
    std::int32_t Member1;
    std::int32_t Member2;
    std::int32_t Member3;
    std::uint8_t Flag;
};
static_assert(sizeof(ZdEOrderGroupRecord) == 17);

struct ZdIRaq {
    std::uint32_t RaqId;
    std::uint32_t InstrumentId;
    std::uint32_t RaqOrderId;
    std::uint32_t DealerId;
    std::uint32_t AccountId;
    std::uint32_t Status;
    std::uint8_t IssueTime[8];
    std::uint8_t ExpireTime[8];
    std::uint8_t Side;
    std::uint32_t LotsQty;
    std::uint32_t LotSize;
    std::uint32_t RaqValue1;
    std::uint32_t RaqValue2;
};
static_assert(sizeof(ZdIRaq) == 57);

struct ZdERaqRecord {
    std::uint32_t RaqId;
    std::uint32_t InstrumentId;
    std::uint32_t RaqOrderId;
    std::uint32_t DealerId;
    std::uint32_t AccountId;
    std::uint32_t Status;
    std::uint8_t IssueTime[8];
    std::uint8_t ExpireTime[8];
    std::uint32_t LotsQty;
    std::uint32_t LotSize;
    std::uint32_t RaqValue1;
    std::uint32_t RaqValue2;
    std::uint8_t Side;
    TWideText<32> Login;
    std::uint32_t RowColor;
    double Markup;
    double MarketPrice;
};
static_assert(sizeof(ZdERaqRecord) == 141);

struct ZdIAggregateOrder {
    std::uint32_t AggregateOrderId;
    std::uint32_t AccountId;
    std::uint32_t Status;
    std::uint32_t OrderType;
    std::uint8_t IssueTime[8];
    std::uint32_t LotsQty;
    TWideText<256> Text;
    std::uint8_t Side;
    std::uint32_t InstrumentId;
    double Price;
    double Price2;
    std::uint8_t NotRead561[512];
    std::uint32_t AggValue1;
    const ZdIOrder* Children;
    std::int32_t ChildCount;
    std::uint8_t AggFlag;
    std::uint32_t AggValue2;
    std::uint32_t AggValue3;
    std::uint32_t AggValue4;
};
static_assert(sizeof(ZdIAggregateOrder) == 1102);
static_assert(offsetof(ZdIAggregateOrder, Children) == 1077);

struct ZdEAggregateOrderRecord {
    std::uint32_t AggregateOrderId;
    std::uint32_t AccountId;
    std::uint32_t Status;
    std::uint32_t OrderType;
    std::uint8_t IssueTime[8];
    std::uint32_t LotsQty;
    TWideText<64> Text;
    std::uint8_t Side;
    std::uint32_t InstrumentId;
    double Price;
    double Price2;
    std::uint32_t AggValue1;
    std::uint8_t AggFlag;
    std::uint32_t AggValue2;
    std::uint32_t AggValue3;
    std::uint32_t AggValue4;
    TIntRMNode* Children; // nodes point at ZdEOrderRecord children
    double Markup;
    double MarketPrice;
};
static_assert(sizeof(ZdEAggregateOrderRecord) == 218);
static_assert(offsetof(ZdEAggregateOrderRecord, Children) == 194);

struct ZdIOHRequest {
    std::uint32_t RequestId;
    std::uint32_t AccountId;
    std::uint32_t InstrumentId;
    std::uint8_t IssueTime[8];
    std::uint8_t Side;
    std::uint32_t LotsQty;
    std::uint32_t LotSize;
    float Price;
    std::uint8_t Source;
    std::uint32_t OrderType;
};
static_assert(sizeof(ZdIOHRequest) == 38);

struct ZdEOHRecord {
    std::int32_t OHKey; // -RequestId while pending, else the order id
    std::uint32_t OrderId;
    std::uint32_t RequestId;
    std::uint32_t AccountId;
    std::uint32_t InstrumentId;
    std::uint32_t OrderType;
    std::uint8_t IssueTime[8];
    std::uint8_t Side;
    std::uint32_t LotsQty;
    std::uint32_t LotSize;
    double Price;
    double Price2;
    std::uint8_t Source;
    std::int32_t OHState;
    std::uint32_t OrderRef;
    std::uint8_t OrderFlag;
    std::uint32_t ResultValue1;
    std::uint32_t ResultValue2;
};
static_assert(sizeof(ZdEOHRecord) == 75);

// ---------------------------------------- instruments, currencies, rates

struct ZdIInstrument {
    std::uint32_t InstrumentId;
    TWideText<32> Symbol;
    std::uint32_t InstrumentType;
    std::uint32_t InstrumentSubType;
    std::int32_t FirstCurrencyId;
    std::uint32_t SecondCurrencyId;
    std::int32_t Decimals;
    std::uint32_t InstrumentValues1[5];
    TWideText<32> Name2;
    std::uint8_t PortfolioStatus;
    TWideText<128> Description;
    std::uint32_t InstrumentValues2[2];
    std::uint8_t InstrumentFlag1;
    std::uint32_t UnderlyingInstrumentId;
    TWideText<256> Text1;
    std::uint32_t InstrumentValues4[2];
    TWideText<256> Text2;
    TWideText<256> Text3;
    std::uint32_t InstrumentValue5;
    std::int32_t ContractSize;
    std::uint32_t InstrumentValues6[2];
    std::uint32_t InstrumentValue7;
    std::uint8_t NotRead2006;
    std::int32_t Version;
    std::uint32_t NotRead2011;
    std::uint32_t InstrumentValues8[3];
    TWideText<256> Text4;
    TWideText<256> Text5;
    std::uint8_t InstrumentFlag2;
    TWideText<256> Text6;
    std::uint32_t InstrumentValues9[5];
    std::uint8_t InstrumentFlag3;
    TWideText<256> Text7;
};
static_assert(sizeof(ZdIInstrument) == 4097);
static_assert(offsetof(ZdIInstrument, Version) == 2007);

struct ZdEInstrumentRecord {
    std::uint32_t InstrumentId;
    TWideText<32> DisplaySymbol;
    std::uint32_t InstrumentType;
    std::uint32_t InstrumentSubType;
    std::int32_t FirstCurrencyId;
    std::uint32_t SecondCurrencyId;
    std::int32_t Decimals;
    std::uint32_t InstrumentValues1[5];
    TWideText<32> Name2;
    std::uint8_t PortfolioStatus;
    std::uint32_t InstrumentValues2[2];
    double PrevBid;
    double PrevAsk;
    double PrevMid;
    double PrevQuoteTime;
    double Bid;
    double Ask;
    double Mid;
    double QuoteTime;
    std::uint32_t ChangeTicks;
    TIntRMNode* Positions;
    TIntRMNode* FMPositions;
    TIntRMNode* Tickets;
    T3IntRMNode* OffsetPositions;
    TIntRMNode* Orders;
    TIntRMNode* Raqs;
    TIntRMNode* AggregateOrders;
    TWideText<32> Symbol;
    TWideText<256> Description;
    std::uint8_t InstrumentFlag1;
    std::uint32_t UnderlyingInstrumentId;
    TWideText<256> Text1;
    std::uint32_t InstrumentValues4[2];
    TWideText<256> Text2;
    TWideText<256> Text3;
    std::uint32_t InstrumentValue5; // the lot of the display name
    std::int32_t ContractSize;
    std::int32_t PointFactor;
    std::uint32_t InstrumentValues6[2]; // the expiry, milliseconds since 1970
    std::uint32_t InstrumentValue7;
    std::uint8_t ValueKindFlag;
    std::uint8_t Gap;
    std::int32_t UnderlyingGroupId;
    std::int32_t NameGroupId;
    std::uint32_t InstrumentValues8[3];
    TWideText<256> Text4;
    TWideText<256> Text5;
    std::uint8_t InstrumentFlag2;
    TWideText<256> Text6;
    std::uint32_t InstrumentValues9[5];
    std::uint8_t InstrumentFlag3;
    TWideText<256> Text7;
    double TotalFPL;
    std::int32_t AveragePoints;
    double TotalMargin;
    std::int64_t TotalAmount;
    double AverageOpenPrice;
    void* UserData;
};
static_assert(sizeof(ZdEInstrumentRecord) == 4590);
static_assert(offsetof(ZdEInstrumentRecord, Positions) == 249);
static_assert(offsetof(ZdEInstrumentRecord, Symbol) == 305);
static_assert(offsetof(ZdEInstrumentRecord, UnderlyingInstrumentId) == 882);
static_assert(offsetof(ZdEInstrumentRecord, UnderlyingGroupId) == 2456);
static_assert(offsetof(ZdEInstrumentRecord, TotalFPL) == 4546);

struct ZdICurrency {
    std::uint32_t CurrencyId;
    TWideText<8> CurrencySymbol;
    std::uint8_t CurrencyFlag;
    std::uint32_t CurrencyValues[5];
    TWideText<32> CurrencyName;
    std::uint8_t HaveAllCR;
};
static_assert(sizeof(ZdICurrency) == 106);

struct ZdIConversionRate {
    std::uint32_t SourceCurrencyId;
    std::uint32_t TargetCurrencyId;
    double Rate;
};
static_assert(sizeof(ZdIConversionRate) == 16);

struct ZdEConversionRateRecord {
    std::int32_t PairKey;
    std::int32_t SourceCurrencyId;
    std::int32_t TargetCurrencyId;
    double Rate;
};
static_assert(sizeof(ZdEConversionRateRecord) == 20);

struct ZdIDefaultMrp {
    std::uint32_t InstrumentId;
    double Mrp; // percent
};
static_assert(sizeof(ZdIDefaultMrp) == 12);

struct ZdIQuoteInfo {
    std::uint32_t InstrumentId;
    double High, Low, Open, High2, Low2, High3, Low3;
};
static_assert(sizeof(ZdIQuoteInfo) == 60);

struct ZdQuoteWindowEntry {
    std::int32_t InstrumentId;
    double PriceA;
    double PriceB;
    std::int32_t DeltaA;
    std::int32_t DeltaB;
    std::int32_t StreakA;
    std::int32_t StreakB;
    double Value3;
};
static_assert(sizeof(ZdQuoteWindowEntry) == 44);

struct ZdEQuoteInfoRecord {
    std::int32_t InstrumentId;
    double High, Low, Open, High2, Low2, High3, Low3;
    double Deviation;
    double Last;
    double DeviationPercent;
    double ChangePercent;
    double Change;
    double WindowSum;
    ZdQuoteWindowEntry* Window; // owned by the store
    std::int32_t WindowCount;
};
static_assert(sizeof(ZdEQuoteInfoRecord) == 120);

// An instrument group: its members share a name or an underlying instrument.
struct ZdEInsGroupRecord {
    std::int32_t Id; // the instrument that created the group
    TWideText<64> Name;
    std::uint8_t Unused132[4];
    std::int32_t ValueA;
    std::int32_t ValueB;
    std::int32_t MaxDecimals;
    std::uint32_t MainSecondCurrencyId;
    std::uint32_t MainInstrumentId;
    std::uint32_t MainValue5;
    TIntRMNode* Instruments;
    std::uint8_t Unused168[4];
};
static_assert(sizeof(ZdEInsGroupRecord) == 172);
static_assert(offsetof(ZdEInsGroupRecord, ValueA) == 136);

// ------------------------------------ offsets, counterparties and groups

struct ZdIOffsetOrder {
    std::uint32_t OffsetOrderId;
    std::uint32_t AccountId;
    std::uint32_t InstrumentId;
    std::uint32_t OffsetOrderValue1;
    std::uint8_t Side;
    std::uint32_t CounterpartyId;
    std::uint32_t TimeLow;
    std::uint32_t TimeHigh;
    std::uint32_t UserId;
    std::uint32_t Status; // 12 deletes
    double OffsetOrderReal1;
    double OffsetOrderReal2;
    TWideText<128> Text1;
    std::uint32_t OffsetOrderValues3[4];
    double OffsetOrderReal3;
    std::uint32_t OffsetOrderValues4[2];
    std::int32_t Version;
    std::uint32_t NotRead345;
    TWideText<128> Text2;
    std::uint32_t OffsetValue4;
    std::uint32_t OffsetValue5;
    TWideText<128> Text3;
};
static_assert(sizeof(ZdIOffsetOrder) == 869);

struct ZdEOffsetOrderRecord {
    std::uint32_t OffsetOrderId;
    std::uint32_t AccountId;
    std::uint32_t InstrumentId;
    std::uint32_t OffsetOrderValue1;
    std::uint8_t Side;
    std::uint32_t CounterpartyId;
    std::uint32_t TimeLow;
    std::uint32_t TimeHigh;
    std::uint32_t UserId;
    std::uint32_t Status;
    double OffsetOrderReal1;
    double OffsetOrderReal2;
    TWideText<128> Text1;
    std::uint32_t OffsetOrderValues3[4];
    double OffsetOrderReal3;
    std::uint32_t OffsetOrderValues4[2];
    TWideText<128> Text2;
    std::uint32_t OffsetValue4;
    std::uint32_t OffsetValue5;
    TWideText<128> Text3;
    TWideText<32> Login;
};
static_assert(sizeof(ZdEOffsetOrderRecord) == 925);

struct ZdIOffsetPosition {
    std::uint32_t CounterpartyId;
    std::uint32_t InstrumentId;
    std::uint32_t AccountId;
    double Amount;
    double OffsetPositionValue;
    std::int64_t Version;
};
static_assert(sizeof(ZdIOffsetPosition) == 36);

// The stored offset position: the import without its version.
struct ZdEOffsetPositionRecord {
    std::uint32_t CounterpartyId;
    std::uint32_t InstrumentId;
    std::uint32_t AccountId;
    double Amount;
    double OffsetPositionValue;
};
static_assert(sizeof(ZdEOffsetPositionRecord) == 28);

// Passed by address as wParam of the offset-position notice; lives only
// while the notice is sent.
struct ZdOffsetPositionNotice {
    std::uint32_t CounterpartyId;
    std::uint32_t InstrumentId;
    std::uint32_t AccountId;
    std::uint8_t Kind;
    std::uint8_t Zero[3];
};
static_assert(sizeof(ZdOffsetPositionNotice) == 16);

struct ZdICounterparty {
    std::uint32_t CounterpartyId;
    TWideText<64> CounterpartyName;
};
static_assert(sizeof(ZdICounterparty) == 132);

struct ZdICPQuote {
    double CPBid;
    double CPAsk;
    std::uint32_t CounterpartyId;
    double MaxAmount;
    std::uint32_t InstrumentId;
    double MinAmount;
    double CPQuoteValue;
    TWideText<128> CPQuoteText;
};
static_assert(sizeof(ZdICPQuote) == 304);

struct ZdICPQuotes {
    std::int64_t SeqNumber;
    std::uint32_t Count;
    const ZdICPQuote* Entries;
};
static_assert(sizeof(ZdICPQuotes) == 20);

struct ZdECPQuoteRecord {
    std::uint32_t CPQuoteKey; // counterparty id low 16 bits, instrument id high 16 bits
    std::uint32_t InstrumentId;
    std::uint32_t CounterpartyId;
    double AskChange;
    double BidChange;
    double CPBid;
    double CPAsk;
    double MaxAmount;
    double MinAmount;
    double CPQuoteValue;
    TWideText<128> CPQuoteText;
    double PrevCPBid;
    double PrevCPAsk;
    double PrevMaxAmount;
    double PrevMinAmount;
    double PrevCPQuoteValue;
    TWideText<128> PrevCPQuoteText;
};
static_assert(sizeof(ZdECPQuoteRecord) == 620);
static_assert(offsetof(ZdECPQuoteRecord, PrevCPBid) == 324);

struct ZdINotionalAccount {
    std::uint32_t NAId;
    std::uint32_t NAValue1;
    TWideText<32> NAName;
    TWideText<32> NAName2;
    std::uint32_t NAValues2[8];
    const std::uint32_t* NAIdList;
    std::int32_t NAIdCount;
};
static_assert(sizeof(ZdINotionalAccount) == 180);

struct ZdENARecord {
    std::uint32_t NAId;
    std::uint32_t NAValue1;
    TWideText<32> NAName;
    TWideText<32> NAName2;
    std::uint32_t NAValues2[8];
    std::uint32_t* NAIdList; // owned by the store
    std::int32_t NAIdCount;
    TIntRMNode* Accounts;
};
static_assert(sizeof(ZdENARecord) == 188);

struct ZdIGroup {
    std::uint32_t GroupId;
    std::uint32_t GroupValue;
    TWideText<32> GroupName1;
    TWideText<32> GroupName2;
    TWideText<32> GroupName3;
    TWideText<256> GroupText;
};
static_assert(sizeof(ZdIGroup) == 712);

struct ZdEGroupRecord {
    std::uint32_t GroupId;
    std::uint32_t GroupValue;
    TWideText<32> GroupName1;
    TWideText<32> GroupName2;
    TWideText<32> GroupName3;
    TWideText<256> GroupText;
    TIntRMNode* Accounts;
};
static_assert(sizeof(ZdEGroupRecord) == 720);

struct ZdOffsetAccountsBuffer {
    std::uint32_t* Ids;
    std::int32_t Count; // written by the store
    std::int32_t Capacity;
};
static_assert(sizeof(ZdOffsetAccountsBuffer) == 16);

struct ZdInsGroupsBuffer {
    ZdEInsGroupRecord* Groups;
    std::int32_t Count; // capacity on entry, count on return
};
static_assert(sizeof(ZdInsGroupsBuffer) == 12);

// ------------------------------------------------------ result-view rules

// The filter block of a rules record: an instrument set and a group set, each
// with its use flag.
struct TFilterBlock {
    const std::int32_t* InstrumentIds;
    std::int32_t InstrumentCount;
    std::uint8_t UseInstruments;
    std::uint8_t Pad1[3];
    const std::int32_t* GroupIds;
    std::int32_t GroupCount;
    std::uint8_t UseGroups;
    std::uint8_t Pad2[3];
};
static_assert(sizeof(TFilterBlock) == 32);

// The counterparty filter block: the filter block, then counterparty and account sets.
struct TCPFilterBlock {
    TFilterBlock Filter;
    const std::int32_t* CounterpartyIds;
    std::int32_t CounterpartyCount;
    std::uint8_t UseCounterparties;
    std::uint8_t Pad3[3];
    const std::int32_t* AccountIds;
    std::int32_t AccountCount;
    std::uint8_t UseAccounts;
    std::uint8_t Pad4[3];
};
static_assert(sizeof(TCPFilterBlock) == 64);

#pragma pack(pop)

} // namespace zd
