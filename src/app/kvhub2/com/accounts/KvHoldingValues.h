// The holding values as the holding view and the adviser holding record
// read them from a holdings row or an adviser holding (inside the holding units only).
#pragma once

#include "app/kvhub2/com/accounts/KvHoldingsUnit.h"

namespace kvcom::holdval {

using H = ulmar::THolding;

// An adviser holding's present bit of a holdings row field; -1 where it has none.
inline int adviserBit(int f)
{
    // The fields are matched by name, so the two numberings need not agree for them. What an
    // adviser holding lacks, such as the market code or the symbol source, falls through to -1,
    // and callers must test for that before using the result as a bit.
    switch (f) {
        case H::fAccountId: return ulmar::hfAccountId;
        case H::fTradeDate: return ulmar::hfTradeDate;
        case H::fMarketId: return ulmar::hfMarketId;
        case H::fSecurityCode: return ulmar::hfSecurityCode;
        case H::fTotalHolding: return ulmar::hfTotalHolding;
        case H::fIsin: return ulmar::hfIsin;
        case H::fCostPrice: return ulmar::hfCostPrice;
        case H::fIsCash: return ulmar::hfIsCash;
        // The shift is right only while both enumerations list this run of fields in the same
        // order; a field added inside the run of one needs its partner in the other.
        default:
            // The counts and unfilled sells keep their order, two places earlier.
            if (f >= H::fTotalManaged && f <= H::fAvailableTrading)
                return f - 2;
            return -1;
    }
}

// A row wins when H is set. Otherwise A is read without a check, so an empty ref must be ruled out
// first; Need and Current do that by throwing.
inline std::string text(THoldingRef r, int f)
{
    if (r.H) {
        switch (f) {
            case H::fAccountId: return r.H->AccountId;
            case H::fMarketCode: return r.H->MarketCode;
            case H::fSecurityCode: return r.H->SecurityCode;
            // Any field without a case ends up as the ISIN, so pass only fields that hold text.
            default: return r.H->Isin;
        }
    }
    switch (f) {
        case H::fAccountId: return r.A->AccountId;
        // An adviser holding carries no market code, so the property reads as empty text instead
        // of failing.
        case H::fMarketCode: return {};
        case H::fSecurityCode: return r.A->SecurityCode;
        default: return r.A->Isin;
    }
}

// Gives the bare integer of a field and leaves its unit to the caller: money takes it as
// ten-thousandths, count narrows it to 32 bits, and marketId and sourceId convert it to an
// enumeration.
inline std::int64_t number(THoldingRef r, int f)
{
    if (r.H)
        return r.H->Int(f);
    switch (f) {
        case H::fMarketId: return r.A->MarketId;
        // The scaled integer is handed on as it stands: a Scaled of 25000 comes out of money as
        // the currency 2.5.
        case H::fTotalHolding: return r.A->TotalHolding.Scaled;
        case H::fCostPrice: return r.A->CostPrice;
        case H::fUnfilledSellOrders: return r.A->UnfilledSellOrders.Scaled;
        default: {
            const int bit = adviserBit(f);
            // A field the adviser holding lacks reads as 0, just like a real zero; only received
            // tells the two apart.
            return bit >= 0 ? r.A->Count(static_cast<ulmar::THoldingField>(bit)) : 0;
        }
    }
}

// Read directly and not through number, whose integer would lose the time of day in the fraction
// of the date.
inline double tradeDate(THoldingRef r) { return r.H ? r.H->TradeDate : r.A->TradeDate; }
inline bool isCash(THoldingRef r) { return r.H ? r.H->IsCash : r.A->IsCash; }

inline bool received(THoldingRef r, int f)
{
    if (r.H)
        return r.H->Has(f);
    const int bit = adviserBit(f);
    // The sign is tested first, so -1 is never cast to a field. A field the adviser holding lacks
    // therefore counts as not received.
    return bit >= 0 && r.A->Has(static_cast<ulmar::THoldingField>(bit));
}

// Ten-thousandths as a currency.
inline com::CY money(THoldingRef r, int f) { return com::CY{number(r, f)}; }

// The cost price integer as a currency of the same value.
inline com::CY costPrice(THoldingRef r) { return KvWholeToCy(number(r, H::fCostPrice)); }

inline com::LONG count(THoldingRef r, int f) { return KvInt64ToI4(number(r, f)); }

inline kvtlb::kvMarketId marketId(THoldingRef r)
{
    // The stored number is first taken as the engine's id and then mapped, because the interface
    // has an enumeration of its own.
    return static_cast<kvtlb::kvMarketId>(MarketIdToKvOleEnum(static_cast<ulmar::TMarketId>(number(r, H::fMarketId))));
}

inline kvtlb::kvSymbolSourceId sourceId(THoldingRef r)
{
    // For an adviser holding number yields 0 here, so the result is whatever the mapping gives for
    // engine id 0.
    return static_cast<kvtlb::kvSymbolSourceId>(
        SymbolSourceIdToKvOleEnum(static_cast<ulmar::TSymbolSourceId>(number(r, H::fSymbolSourceId))));
}

// The holding row field of a kvField the view knows, else -1.
inline int rowField(std::int32_t field)
{
    // The id counts only when the lookup succeeds; its initial zero must not be returned, as it
    // could pass for a real field.
    ulmar::THoldingFieldId id{};
    return TryKvFieldToHoldingFieldId(field, id) ? static_cast<int>(id) : -1;
}

} // namespace kvcom::holdval

// Every holding member of a class whose current holding is SRC.
#define KV_HOLD_GET(Class, Name, Type, init, expr) \
    com::HRESULT Class::get_##Name(Type* Value)    \
    {                                              \
        KV_OUT_INIT(Value, init)                   \
        return Frame([&] {                         \
            const THoldingRef r = SRC;             \
            *Value = expr;                         \
        });                                        \
    }
// The user defines SRC before expanding this and undefines it afterwards, so one list serves
// classes that find their holding differently. SRC is evaluated inside Frame, after KV_OUT_INIT,
// so a missing holding is thrown there and not out of the getter's own body. CostPriceAsDbl
// divides the stored integer by 100000000: 250000000 reads as 2.5.
#define KV_HOLDING_BODIES(Class)                                                                        \
    KV_HOLD_GET(Class, AccountId, com::BSTR, nullptr, KvBstr(text(r, H::fAccountId)))                   \
    KV_HOLD_GET(Class, TradeDate, com::DATE, 0, tradeDate(r))                                           \
    KV_HOLD_GET(Class, MarketId, kvtlb::kvMarketId, kvtlb::kvMarketId{}, marketId(r))                   \
    KV_HOLD_GET(Class, Symbol, com::BSTR, nullptr, KvBstr(text(r, H::fSecurityCode)))                   \
    KV_HOLD_GET(Class, TotalHolding, com::CY, com::CY{}, money(r, H::fTotalHolding))                    \
    KV_HOLD_GET(Class, Isin, com::BSTR, nullptr, KvBstr(text(r, H::fIsin)))                             \
    KV_HOLD_GET(Class, CostPrice, com::CY, com::CY{}, costPrice(r))                                     \
    KV_HOLD_GET(Class, TotalManaged, com::LONG, 0, count(r, H::fTotalManaged))                          \
    KV_HOLD_GET(Class, AvailableSponsored, com::LONG, 0, count(r, H::fAvailableSponsored))              \
    KV_HOLD_GET(Class, AvailableNominee, com::LONG, 0, count(r, H::fAvailableNominee))                  \
    KV_HOLD_GET(Class, UnfilledSellOrders, com::CY, com::CY{}, money(r, H::fUnfilledSellOrders))        \
    KV_HOLD_GET(Class, PledgedTakeover, com::LONG, 0, count(r, H::fPledgedTakeover))                    \
    KV_HOLD_GET(Class, PledgedOch, com::LONG, 0, count(r, H::fPledgedOch))                              \
    KV_HOLD_GET(Class, TotalUnmanaged, com::LONG, 0, count(r, H::fTotalUnmanaged))                      \
    KV_HOLD_GET(Class, OpenManagedSells, com::LONG, 0, count(r, H::fOpenManagedSells))                  \
    KV_HOLD_GET(Class, OpenManagedBuys, com::LONG, 0, count(r, H::fOpenManagedBuys))                    \
    KV_HOLD_GET(Class, ChessHolding, com::LONG, 0, count(r, H::fChessHolding))                          \
    KV_HOLD_GET(Class, AvailableTrading, com::LONG, 0, count(r, H::fAvailableTrading))                  \
    KV_HOLD_GET(Class, IsCash, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(isCash(r)))                \
    KV_HOLD_GET(Class, MarketCode, com::BSTR, nullptr, KvBstr(text(r, H::fMarketCode)))                 \
    KV_HOLD_GET(Class, SymbolSourceId, kvtlb::kvSymbolSourceId, kvtlb::kvSymbolSourceId{}, sourceId(r)) \
    KV_HOLD_GET(Class, Balance, com::CY, com::CY{}, money(r, H::fBalance))                              \
    KV_HOLD_GET(Class, NetExposure, com::CY, com::CY{}, money(r, H::fNetExposure))                      \
    KV_HOLD_GET(Class, Margin, com::CY, com::CY{}, money(r, H::fMargin))                                \
    KV_HOLD_GET(Class, UnfilledBuys, com::CY, com::CY{}, money(r, H::fUnfilledBuys))                    \
    KV_HOLD_GET(Class, UnbookedTransactions, com::CY, com::CY{}, money(r, H::fUnbookedTransactions))    \
    KV_HOLD_GET(Class, CostPriceAsDbl, double, 0, static_cast<double>(number(r, H::fCostPrice)) / 100000000.0)
