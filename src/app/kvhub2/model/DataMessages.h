// Data messages: what feed services hand to data items. A message belongs to
// whoever holds it until it is taken over or freed; plain objects, one
// thread at a time, except TThreadSafeDataMessages.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "KvModelTables.h"
#include "platform/sync/Lockable.h"

namespace ulmar {

inline constexpr std::int64_t InvalidDataItemId = -922337203685476LL;

// Error code names: 0 and 1 empty, 2 "Expired", 3 "Wendrix"; others are an assertion failure.
std::string DataMessageErrorCodeName(std::uint8_t code);
inline constexpr std::uint8_t ErrorCodeWendrix = 3;

class TDataMessage {
public:
    TDataMessage(std::uint8_t type, double time) : DataMessageType(type), Time(time) {}
    virtual ~TDataMessage() = default;
    // A new message of the same class with this one's time stamp and content.
    virtual std::unique_ptr<TDataMessage> CreateCopy() const = 0;

    void SetError(const std::string& text);
    void SetErrorCode(std::uint8_t code, const std::string& text, bool withName);
    bool IsReplacementSnapshot() const { return ReplacementSnapshot && !ReplacementIncrement; }

    std::uint8_t DataMessageType;
    double Time;
    std::int32_t FeedSubscriptionNr = 0;
    std::int64_t DataItemId = InvalidDataItemId;
    bool DeliverRegardless = false;
    bool ReplacementSnapshot = false;
    bool ReplacementIncrement = false;
    bool Preliminary = false;
    bool GotAllAvailableHistory = false;
    bool ClearInfo = false;
    bool Final = false;
    bool Error = false;
    std::uint8_t ErrorCode = 0;
    std::string ErrorText;
};

using TDataMessagePtr = std::unique_ptr<TDataMessage>;

class TDataMessage_SuccessFail : public TDataMessage {
public:
    explicit TDataMessage_SuccessFail(double time) : TDataMessage(dmtSuccessFail, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_SuccessFail>(*this); }
    bool Success = false;
};

class TDataMessage_OnlineState : public TDataMessage {
public:
    TDataMessage_OnlineState(std::int32_t feedSubscriptionNr, const std::string& text, bool online,
                             std::int64_t dataItemId, double time);
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_OnlineState>(*this); }
    bool Online;
};

// The security field ids, in their order.
enum TSecurityFieldId : std::uint8_t {
    siSymbol,
    siSecurityDescription,
    siSecurityMarketStatus,
    siQuotationBasis,
    siOpen,
    siHigh,
    siLow,
    siClose,
    siLast,
    siVolume,
    siOpenInterest,
    siLastPriceMovement,
    siChange,
    siPercentChange,
    siVWAP,
    siIndicativePrice,
    siIndicativePriceChange,
    siIndicativePricePercentChange,
    siValueTraded,
    siSurplusVolume,
    siEquilibriumVolume,
    siSettlementPrice,
    siLastTradedTime,
    siStatusNote,
    siLastPriceBuyVolume,
    siLastPriceSellVolume,
    siLastModifiedBuyPrice,
    siLastModifiedSellPrice,
    siBestBuyOrderType,
    siBestSellOrderType,
    siBestBuyPrice,
    siBestSellPrice,
    siBestBidsQuantityUndisclosed,
    siBestAsksQuantityUndisclosed,
    siBestBidsNumber,
    siBestAsksNumber,
    siBuyQuantity,
    siSellQuantity,
    siNrTrades,
    siSuspended,
    siExpiryDate,
    siExercisePrice,
    siContractMultiplier,
    siUnderlyingSymbol,
    siExerciseType,
    siGicsSector,
    siGicsIndustryGroup,
    siSecurityType,
    siCallOrPut,
    siFirstActive,
    siFirstQuoted,
    siLastQuoted,
    siSuspensionStart,
    siSuspensionEnd,
    siTotalClassIssue,
    siMarketCapitalisation,
    siParValue,
    siPaidUpValue,
    siAssetBacking,
    siEarningRatePerShare,
    siDivRate,
    siCalcBase,
    siDividendPaidMonths,
    siCurrentDivAmount,
    siScripDivAmount,
    siDivType,
    siDivPayable,
    siExDate,
    siFrankedProportion,
    siClassAFrankedAmount,
    siClassBFrankedAmount,
    siClassCFrankedAmount,
    siGrossDivAmount,
    siShortSellStatus,
    siIndexParticipation,
    siVolatility,
    siTargetPrice,
    siRecommendTradeAction,
    SecurityFieldIdCount
};
static_assert(SecurityFieldIdCount == 78);

// Set of field ids in 80 bits; ids above 79 are ignored.
class TSecurityFieldIdSet {
public:
    void Include(int id)
    {
        if (id >= 0 && id < 80)
            FBits.set(id);
    }
    void Exclude(int id)
    {
        if (id >= 0 && id < 80)
            FBits.reset(id);
    }
    bool Contains(int id) const { return id >= 0 && id < 80 && FBits.test(id); }
    bool Empty() const { return FBits.none(); }
    TSecurityFieldIdSet operator|(const TSecurityFieldIdSet& o) const
    {
        TSecurityFieldIdSet r;
        r.FBits = FBits | o.FBits;
        return r;
    }
    bool operator==(const TSecurityFieldIdSet&) const = default;

private:
    std::bitset<80> FBits;
};

// Currency values are fixed-point decimals with 4 places (value x 10000).
struct TCurrency {
    std::int64_t Scaled = 0;
    bool operator==(const TCurrency&) const = default;
};
using TMonthArray = std::vector<std::uint8_t>; // 0 January .. 11 December
using TSecurityValue = std::variant<std::monostate, double, TCurrency, std::int64_t, std::int32_t, bool, std::uint8_t,
                                    std::string, TMonthArray>;

class TDataMessage_Security : public TDataMessage {
public:
    explicit TDataMessage_Security(double time) : TDataMessage(dmtSecurity, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_Security>(*this); }

    // Stores the value (of one of TSecurityValue's types) and adds the id to
    // the assigned set.
    template <class T>
    void Assign(TSecurityFieldId id, T&& value)
    {
        FAssigned.Include(id);
        if (TSlot* slot = Find(id))
            slot->second = std::forward<T>(value);
        else if (FInlineCount < InlineSlots)
            FInline[FInlineCount].first = id, FInline[FInlineCount++].second = std::forward<T>(value);
        else
            FMore.emplace_back(id, TSecurityValue(std::forward<T>(value)));
    }
    // Adds the id to the cleared set and removes it from the assigned set.
    void ClearField(TSecurityFieldId id);
    // The value last assigned, or monostate.
    const TSecurityValue& Value(TSecurityFieldId id) const;
    template <class T>
    T Get(TSecurityFieldId id) const
    {
        return std::get<T>(Value(id));
    }
    const TSecurityFieldIdSet& Assigned() const { return FAssigned; }
    const TSecurityFieldIdSet& Cleared() const { return FCleared; }
    TSecurityFieldIdSet Changed() const { return FAssigned | FCleared; }
    void DeriveBestOrderTypes();

private:
    using TSlot = std::pair<std::uint8_t, TSecurityValue>;
    // Only the fields a message carries: a handful per update, held in the
    // message itself (no allocation per message); more go to FMore.
    static constexpr int InlineSlots = 12;
    TSlot* Find(TSecurityFieldId id);
    const TSlot* Find(TSecurityFieldId id) const;
    std::array<TSlot, InlineSlots> FInline;
    std::uint8_t FInlineCount = 0;
    std::vector<TSlot> FMore;
    TSecurityFieldIdSet FAssigned;
    TSecurityFieldIdSet FCleared;
};

// A list of data messages that owns them until they are taken.
using TDataMessages = std::vector<TDataMessagePtr>;

// The feed-service base's list: filled from any thread, taken by the pump.
class TThreadSafeDataMessages {
public:
    void Add(TDataMessagePtr message) WYV_EXCLUDES(FLock);
    void AddList(TDataMessages messages) WYV_EXCLUDES(FLock);
    // All queued messages, oldest first; empty when none.
    TDataMessages TakeAll() WYV_EXCLUDES(FLock);
    std::size_t Count() const WYV_EXCLUDES(FLock);

private:
    mutable wyv::Mutex FLock;
    TDataMessages FList WYV_GUARDED_BY(FLock);
};

} // namespace ulmar
