/*
 * Walks a cursor over a list of legs and answers the current leg's symbol, source, ratio and side,
 * by typed getter or by field id. Create makes the record and Init hands it the owner and the
 * legs. The cursor starts before the first leg, so it has to be moved before a read succeeds.
 */
#include "app/kvhub2/com/market/KvTmcLegUnit.h"

#include <utility>

#include "app/kvhub2/com/types/FieldTables.h"

namespace kvcom {

using namespace ulmar;

namespace {

// Accepts the same four ids that FieldIds lists; a new field has to go into both and into
// get_Values.
bool hasField(std::int32_t f)
{
    return f == kvtlb::kvField_Symbol || f == kvtlb::kvField_SymbolSourceId || f == kvtlb::kvField_Ratio ||
           f == kvtlb::kvField_BuyOrSell;
}

} // namespace

const TFieldArray& TKvTmcLegRec::FieldIds()
{
    static const TFieldArray fields{kvtlb::kvField_Symbol, kvtlb::kvField_SymbolSourceId, kvtlb::kvField_Ratio,
                                    kvtlb::kvField_BuyOrSell};
    return fields;
}

void TKvTmcLegRec::Init(com::IUnknown* owner, const TTmcLegs& legs)
{
    // FinalRelease gives back this one reference, so Init belongs once to each record; a null
    // owner is allowed.
    if (owner)
        owner->AddRef();
    FOwner = owner;
    FLegs = legs;
    FIndex = -1;
}

void TKvTmcLegRec::FinalRelease()
{
    // The field is emptied before Release, so a second pass finds nothing to release.
    if (com::IUnknown* o = std::exchange(FOwner, nullptr))
        o->Release();
}

kvtlb::IKvTmcLegRec* TKvTmcLegRec::Create(com::IUnknown* owner, const TTmcLegs& legs)
{
    TKvTmcLegRec* rec = KvNewRecord<TKvTmcLegRec>();
    rec->Init(owner, legs);
    return rec;
}

const TTmcLeg& TKvTmcLegRec::Current() const
{
    // With two legs, indexes 0 and 1 pass while -1 and 2 throw; an empty list throws at every
    // index.
    if (FIndex < 0 || FIndex >= static_cast<std::int32_t>(FLegs.size()))
        throw ERangeError();
    return FLegs[FIndex];
}

#define KV_REC(Name, Type, init, expr) KV_MEMBER_GET(TKvTmcLegRec, Name, Type, init, expr)

KV_REC_CURSOR_MEMBERS(TKvTmcLegRec, FieldIds())
// A failed read leaves Buy and the unknown source, the values of 0.
KV_REC(BuyOrSell, kvtlb::kvBuyOrSell, static_cast<kvtlb::kvBuyOrSell>(BuyOrSellToKvOleEnum(TBuyOrSell(0))),
       static_cast<kvtlb::kvBuyOrSell>(BuyOrSellToKvOleEnum(TBuyOrSell(Current().BuyOrSell))))
KV_REC(SymbolSourceId, kvtlb::kvSymbolSourceId,
       static_cast<kvtlb::kvSymbolSourceId>(SymbolSourceIdToKvOleEnum(TSymbolSourceId(0))),
       static_cast<kvtlb::kvSymbolSourceId>(
           SymbolSourceIdToKvOleEnum(TSymbolSourceId(Current().SymbolAndSource.SymbolSourceId))))
KV_REC(Symbol, com::BSTR, nullptr, KvBstr(Current().SymbolAndSource.Symbol))

#undef KV_REC

com::HRESULT TKvTmcLegRec::get_Ratio(com::LONG* Value)
{
    if (!Value)
        return com::E_POINTER;
    // A failed read sets no value.
    return Frame([&] { *Value = Current().Ratio; });
}

KV_MEMBER_FIELD_FLAG(TKvTmcLegRec, HasField, hasField(Field))

com::HRESULT TKvTmcLegRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result) { return HasField(Field, Result); }

com::HRESULT TKvTmcLegRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    return KvRecValues(*this, Field, Value, hasField, [&] {
        const TTmcLeg& leg = Current();
        switch (Field) {
            case kvtlb::kvField_Symbol: *Value = vBstr(KvBstr(leg.SymbolAndSource.Symbol)); break;
            // Source and side are given as display text here, whereas their typed getters answer
            // enum values.
            case kvtlb::kvField_SymbolSourceId:
                *Value = vBstr(KvBstr(SymbolSourceIdToKvDisplay(TSymbolSourceId(leg.SymbolAndSource.SymbolSourceId))));
                break;
            case kvtlb::kvField_Ratio: *Value = vI4(leg.Ratio); break;
            // Stands for kvField_BuyOrSell, the one id hasField accepts that has no case of its
            // own.
            default: *Value = vBstr(KvBstr(BuyOrSellToKvDisplay(TBuyOrSell(leg.BuyOrSell)))); break;
        }
    });
}

} // namespace kvcom
