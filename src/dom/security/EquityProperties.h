#pragma once
// The reference data of an equity (and of a warrant): kept from
// EquityPropertyUpd and EquityPropertyQryResp, answered to local
// EquityPropertyQryReq. A service may leave any property out, and one left
// out keeps what it was. Sector, IndustryGroup and SecurityType are written
// once they were given; every other property is written only when not 0.

#include "sys/message/FieldValues.h"

#include <cstdint>
#include <optional>

namespace wyv {

class CEquityPropertiesItem;

// The optional properties, in the order an answer writes them.
#define WYV_EQUITY_OPTIONAL_PROPERTIES(X) \
    X(DivRate, uint32_t)                  \
    X(TotalClassIssue, uint64_t)          \
    X(FirstActive, TTime)                 \
    X(FirstQuoted, TTime)                 \
    X(LastQuoted, TTime)                  \
    X(SuspensionStart, TTime)             \
    X(SuspensionEnd, TTime)               \
    X(ParValue, uint32_t)                 \
    X(PaidUpValue, uint32_t)              \
    X(AssetBacking, uint32_t)             \
    X(EarningsRatePerShare, uint32_t)     \
    X(CalcBase, uint8_t)                  \
    X(DivMonth1, uint8_t)                 \
    X(DivMonth2, uint8_t)                 \
    X(DivMonth3, uint8_t)                 \
    X(DivMonth4, uint8_t)                 \
    X(CurrentDivAmount, uint32_t)         \
    X(ScripDivAmount, uint32_t)           \
    X(DivType, uint8_t)                   \
    X(DivPayable, TTime)                  \
    X(ExDate, TTime)                      \
    X(FrankedPercent, int32_t)            \
    X(ClassAFrankedAmount, uint32_t)      \
    X(ClassBFrankedAmount, uint32_t)      \
    X(ClassCFrankedAmount, uint32_t)      \
    X(GrossDivAmount, uint32_t)           \
    X(ShortSellStatus, bool)              \
    X(IndexParticipation, bool)

struct CEquityProperties {
    std::optional<uint8_t> Sector;
    std::optional<uint8_t> IndustryGroup;
    std::optional<uint16_t> SecurityType;
#define WYV_MEMBER(name, type) type name{};
    WYV_EQUITY_OPTIONAL_PROPERTIES(WYV_MEMBER)
#undef WYV_MEMBER

    void apply(const CEquityPropertiesItem& item);
    void write(CEquityPropertiesItem& item) const;
};

} // namespace wyv
