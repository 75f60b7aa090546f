// The TMC leg record: a cursor over a copy of one combination symbol's legs,
// taken when the symbol record made it; it never reads the symbol again and
// fires no events. It keeps the record that made it alive.
#pragma once

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/model/ListDataMessages.h"
#include "app/kvhub2/com/types/KvComMap.h"

namespace kvcom {

class TKvTmcLegRec
    : public TKvDispatchObject<TKvTmcLegRec, kvtlb::IKvTmcLegRec, &kvtlb::CLSID_KvTmcLegRec, &kvtlb::IID_IKvTmcLegRec> {
public:
    KV_COM_MAP(TKvTmcLegRec, IKvTmcLegRec)

    // The owner (counted until the record goes) and the legs it copies; the cursor stands before the first leg.
    void Init(com::IUnknown* owner, const ulmar::TTmcLegs& legs);
    void FinalRelease();
    // A new record as its default interface, owned by the caller.
    static kvtlb::IKvTmcLegRec* Create(com::IUnknown* owner, const ulmar::TTmcLegs& legs);

    static constexpr const char16_t* kProgId = u"kvhub2.KvTmcLegRec";

    KVTLB_MEMBERS(IKvRec)
    KVTLB_MEMBERS(IKvTmcLegRec)

    // The record's field list: symbol, symbol source, ratio, side.
    static const TFieldArray& FieldIds();

private:
    // The leg at the cursor, else the range error.
    const ulmar::TTmcLeg& Current() const;
    std::int32_t Count() const { return static_cast<std::int32_t>(FLegs.size()); }

    com::IUnknown* FOwner = nullptr;
    ulmar::TTmcLegs FLegs;
    std::int32_t FIndex = -1;
};

} // namespace kvcom
