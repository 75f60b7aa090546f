/*
 * Serves one engine list, of symbols or of market movers, as a COM object with events, and single
 * entries of it as records. Subscribe picks the mode, makes a relay and hooks the item; list and
 * record changes then pass through the relay to the owner, which fires them to its sinks. A record
 * holds its owner and remembers the list it was made on, and reads an entry only after checking
 * that the owner still has that list. Unsubscribing runs in the order unhook, forget, give back,
 * drop the relay.
 */
#include "app/kvhub2/com/market/KvSymbolsUnit.h"

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/market/KvSymbolSourceIds.h"
#include "app/kvhub2/com/market/KvTmcLegUnit.h"

namespace kvcom {

using namespace ulmar;

namespace {

// The context pointer behind the list and record hooks. Target points back into this same object,
// so once filled it must stay at its address and not be copied.
struct TSymbolsRelay {
    TKvSymbols* Owner = nullptr;
    symitem::TMoversListTarget Target;
};

// The cast is valid only because each hook registers a TSymbolsRelay address. A null Owner makes
// the relay functions below do nothing.
TKvSymbols* ownerOf(void* r) { return static_cast<TSymbolsRelay*>(r)->Owner; }

void relayList(void* r, TDataItem_Symbols*, int type, int idx, int count)
{
    if (auto* o = ownerOf(r))
        o->ListChange(type, idx, count);
}
// The symbol list reports one record at a time, so the count is 1. No before-change hook is set
// for this list, so BeforeRecChange is raised only for movers.
void relayAfter(void* r, TDataItem_Symbols*, int idx)
{
    if (auto* o = ownerOf(r))
        o->AfterRecChange(idx, 1);
}
void relayMoversList(void* r, int type, int idx, int count)
{
    if (auto* o = ownerOf(r))
        o->ListChange(type, idx, count);
}
void relayMoversBefore(void* r, int idx, int count)
{
    if (auto* o = ownerOf(r))
        o->BeforeRecChange(idx, count);
}
void relayMoversAfter(void* r, int idx, int count)
{
    if (auto* o = ownerOf(r))
        o->AfterRecChange(idx, count);
}

// A static, because FieldList returns it by reference.
const TFieldArray& moversFields()
{
    static const TFieldArray fields{kvtlb::kvField_Symbol};
    return fields;
}

// Going through a set removes duplicates and leaves the order of the result to the set's
// conversion, not to the order of the leaves.
std::vector<std::int32_t> leafValues(const std::vector<std::uint8_t>& leaves)
{
    TSymbolSourceIdSet set;
    for (std::uint8_t s : leaves) {
        // Checked first, so that a number beyond the set raises a range error rather than reaching
        // set().
        if (s >= set.size())
            throw ERangeError();
        set.set(s);
    }
    TOleEnumDynArray values;
    SymbolSourceIdSetToKvOleEnums(set, values);
    return std::vector<std::int32_t>(values.begin(), values.end());
}

} // namespace

// ---- the object ----

void TKvSymbols::FinalRelease()
{
    // A failing unsubscribe is reported and goes no further: the exception must not leave the
    // release call, and the variant below must still be cleared.
    try {
        DoUnsubscribe();
    } catch (...) {
        InternalServices().ReportCurrentException();
    }
    com::VariantClear(&FSourceIds);
}

void TKvSymbols::Subscribe(const com::VARIANT& sourceIds, std::int32_t marketSegment, std::int32_t sortType,
                           bool queryOnly)
{
    // A connection must be present and no list held; a second Subscribe without an unsubscribe
    // between would lose track of the first item.
    ULMAR_ASSERT(UlmarConnection && !FMarketMovers && !FSymbolList, "KvSymbolsUnit");
    com::VariantClear(&FSourceIds);
    // The object keeps its own copy, which the SourceIds property hands out later, whatever the
    // caller does with the original.
    const com::HRESULT hr = com::VariantCopy(&FSourceIds, &sourceIds);
    if (com::FAILED(hr))
        throw EOleSysError(hr);
    FMarketSegment = marketSegment;
    FSortType = sortType;
    auto relay = std::make_shared<TSymbolsRelay>();
    relay->Owner = this;
    // The target carries the relay's raw address. Moving the shared pointer about does not change
    // that address.
    relay->Target = {relay.get(), &relayMoversList};
    // One non-zero value is enough for movers: segment 0 with sort type 2 goes there, and segment
    // 0 must then convert as well. Only 0 and 0 gives a symbol list. In movers mode the source ids
    // are stored but not parsed.
    if (marketSegment != 0 || sortType != 0) {
        FMode = TKvSymbolsMode::MarketMovers;
        // Set before the subscribe call, which reads FRelay when it hooks the item.
        FRelay = relay;
        SubscribeMarketMovers(queryOnly);
    } else {
        FMode = TKvSymbolsMode::SymbolList;
        FRelay = relay;
        SubscribeSymbolList(queryOnly);
    }
}

void TKvSymbols::SubscribeMarketMovers(bool queryOnly)
{
    // Both numbers are converted before the engine is asked, so a bad one raises with nothing
    // subscribed.
    TMarketSegmentId segment{};
    if (!TryKvOleEnumToMarketSegmentId(FMarketSegment, segment))
        throw KvException("Invalid MarketSegment: " + std::to_string(FMarketSegment));
    TMarketMoversSymbolSortType sort{};
    if (!TryKvOleEnumToMarketMoversSymbolSortType(FSortType, sort))
        throw KvException("Invalid SortType: " + std::to_string(FSortType));
    TMarketMoversSymbolListDataItem* item = symitem::SubscribeMovers(
        *UlmarConnection, static_cast<std::uint8_t>(segment), static_cast<std::uint8_t>(sort), queryOnly);
    if (!item)
        throw KvException("Invalid data item class for market movers");
    // Stored before hooking, so that DoUnsubscribe can find the item and give it back if a hook
    // throws.
    FMarketMovers = item;
    HookCommon(symitem::AsItem(item), true);
    auto* relay = static_cast<TSymbolsRelay*>(FRelay.get());
    symitem::HookMovers(item, &relay->Target, {relay, &relayMoversBefore}, {relay, &relayMoversAfter}, true);
}

void TKvSymbols::SubscribeSymbolList(bool queryOnly)
{
    // Parsed from the stored copy before the engine is asked; a malformed value raises here with
    // nothing subscribed.
    const std::vector<std::uint8_t> sources = KvSymbolSourceIdsOf(FSourceIds);
    TDataItem_Symbols* item = symitem::SubscribeList(*UlmarConnection, sources, queryOnly);
    if (!item)
        throw KvException("Invalid data item class for a symbol list");
    FSymbolList = item;
    HookCommon(symitem::AsItem(item), true);
    symitem::HookList(item, {FRelay.get(), &relayList}, {FRelay.get(), &relayAfter}, true);
}

// The begin, end and status events are the same for both kinds of list, so one function hooks and
// unhooks them through the common base class.
void TKvSymbols::HookCommon(TInterfacedDataItem* item, bool on)
{
    KvHookChanges<&TKvSymbols::DataItemBeginChanges, &TKvSymbols::DataItemEndChanges,
                  &TKvSymbols::DataItemStatusChange>(item, this, on);
}

// Undoes Subscribe, also after one that failed half-way, and can be called again: with no
// connection left it just clears the fields and calls DoUnsubscribed.
void TKvSymbols::DoUnsubscribe()
{
    if (UlmarConnection) {
        if (TDataItem_Symbols* list = FSymbolList) {
            HookCommon(symitem::AsItem(list), false);
            symitem::HookList(list, {FRelay.get(), &relayList}, {FRelay.get(), &relayAfter}, false);
            // Forgotten before it is given back, so a record read during that call finds no
            // matching list and fails instead of touching the item.
            FSymbolList = nullptr;
            UlmarConnection->UnsubscribeDataItem(*symitem::AsItem(list));
        }
        if (TMarketMoversSymbolListDataItem* movers = FMarketMovers) {
            auto* relay = static_cast<TSymbolsRelay*>(FRelay.get());
            // Unhooked with the same relay, target and functions as in SubscribeMarketMovers;
            // change both places together.
            HookCommon(symitem::AsItem(movers), false);
            symitem::HookMovers(movers, &relay->Target, {relay, &relayMoversBefore}, {relay, &relayMoversAfter}, false);
            FMarketMovers = nullptr;
            UlmarConnection->UnsubscribeDataItem(*symitem::AsItem(movers));
        }
    }
    // Only now, because the hooks removed above carry the relay's address.
    KvDropRelay<TSymbolsRelay>(FRelay);
    FSymbolList = nullptr;
    FMarketMovers = nullptr;
    UlmarConnection = nullptr;
    DoUnsubscribed();
}

// Also serves as the test that a list is held: the Held functions below call it just for its
// exception.
TInterfacedDataItem* TKvSymbols::Held() const
{
    if (FSymbolList)
        return symitem::AsItem(FSymbolList);
    if (FMarketMovers)
        return symitem::AsItem(FMarketMovers);
    throw KvException("Symbols is not subscribed");
}

std::uint8_t TKvSymbols::HeldServiceId() const
{
    // After this call one of the two pointers is set, so a null FSymbolList means movers.
    Held();
    return FSymbolList ? symitem::ServiceId(FSymbolList) : symitem::ServiceId(FMarketMovers);
}

int TKvSymbols::HeldCount() const
{
    Held();
    return FSymbolList ? symitem::Count(FSymbolList) : symitem::Count(FMarketMovers);
}

void TKvSymbols::Fire(com::DISPID id, std::vector<com::VARIANT> args) { KvFireInOrder(sinks(), id, std::move(args)); }

// The ids run from 201 (0xC9) to 206 (0xCE). Sinks tell the events apart by these numbers, so they
// must stay as the clients know them. Each event passes this object as its first argument.
void TKvSymbols::DataItemBeginChanges(TDataItem*) { Fire(0xC9, {vDispatch(Self())}); }
void TKvSymbols::DataItemEndChanges(TDataItem*) { Fire(0xCA, {vDispatch(Self())}); }
void TKvSymbols::DataItemStatusChange(TDataItem*) { Fire(0xCB, {vDispatch(Self())}); }
void TKvSymbols::ListChange(int type, int idx, int count)
{
    // The engine's type number is translated to the COM enumeration; index and count go out
    // unchanged.
    Fire(0xCC, {vDispatch(Self()), vI4(BasicListChangeTypeToKvOleEnum(std::uint8_t(type))), vI4(idx), vI4(count)});
}
void TKvSymbols::BeforeRecChange(int idx, int count) { Fire(0xCD, {vDispatch(Self()), vI4(idx), vI4(count)}); }
void TKvSymbols::AfterRecChange(int idx, int count) { Fire(0xCE, {vDispatch(Self()), vI4(idx), vI4(count)}); }

// Only movers supply a changed time. For a symbol list the value is 0.0, with Held() evaluated
// first so that an unsubscribed object raises instead of answering 0.
KV_DATA_ITEM_MEMBERS(TKvSymbols, Held(), HeldServiceId(),
                     static_cast<kvtlb::kvDataItemType>(kvtlb::kvDataItemType_Symbols),
                     FMarketMovers ? Held()->ChangedTime() : (Held(), 0.0),
                     FSymbolList != nullptr || FMarketMovers != nullptr)
KV_MEMBER_GET(TKvSymbols, Count, com::LONG, 0, HeldCount())
KV_MEMBER_GET(TKvSymbols, MarketSegment, kvtlb::kvMarketSegment, kvtlb::kvMarketSegment{},
              static_cast<kvtlb::kvMarketSegment>(FMarketSegment))
KV_MEMBER_GET(TKvSymbols, SortType, kvtlb::kvSymbolsSortType, kvtlb::kvSymbolsSortType{},
              static_cast<kvtlb::kvSymbolsSortType>(FSortType))
KV_MEMBER_VARIANT(TKvSymbols, SourceIds, {
    const com::HRESULT hr = com::VariantCopy(Value, &FSourceIds);
    if (com::FAILED(hr))
        throw EOleSysError(hr);
})

KV_RECS_MEMBERS(TKvSymbols, TKvSymbolRec, kvtlb::IKvSymbolRec)

// ---- the record ----

void TKvSymbolRec::Init(TKvSymbols* owner, std::int32_t index)
{
    // Holding the owner keeps it alive, but not its subscription: that can end while the record
    // lives. The list pointers copied below are therefore compared with the owner's before use.
    // The index is not checked here but at each read.
    KvHoldOwner<kvtlb::IKvSymbols>(FOwner, owner);
    FIndex = index;
    FTimezoneConversion = owner->TimezoneConversion;
    FMode = owner->Mode();
    FSymbolList = owner->SymbolList();
    FMarketMovers = owner->MarketMovers();
}

void TKvSymbolRec::FinalRelease() { KvDropOwner<kvtlb::IKvSymbols>(FOwner); }

int TKvSymbolRec::Count() const
{
    // The list may be gone once the owner has let it go.
    const bool live = FOwner && (Movers() ? FMarketMovers && FOwner->MarketMovers() == FMarketMovers
                                          : FSymbolList && FOwner->SymbolList() == FSymbolList);
    if (!live)
        throw KvException("KvSymbolRec: the symbols are no longer subscribed");
    return Movers() ? symitem::Count(FMarketMovers) : symitem::Count(FSymbolList);
}

// The count is read anew each time, so an index that was valid fails once the list has shrunk.
// With 3 entries, 0 to 2 pass, and -1 and 3 raise. A negative index raises the range error without
// asking for the count.
int TKvSymbolRec::Checked() const
{
    if (FIndex < 0 || FIndex >= Count())
        throw ERangeError();
    return FIndex;
}

kvtlb::IKvTmcLegRec* TKvSymbolRec::NewTmcLegRec()
{
    // Movers are refused before the symbol list pointer is used. Otherwise Checked() runs before
    // the legs are copied, so a stale list or index raises first.
    if (Movers())
        throw KvException("TmcLegRecs not supported");
    return TKvTmcLegRec::Create(static_cast<kvtlb::IKvSymbolRec*>(this), symitem::TmcLegs(FSymbolList, Checked()));
}

// The member name serves only the error text: GicsCode on a movers record raises "GicsCode not
// supported". Each property read through here copies the whole symbol, so reading many costs a
// copy apiece.
symitem::TSymbol TKvSymbolRec::ListSymbol(const char* member) const
{
    if (Movers())
        throw KvException(std::string(member) + " not supported");
    return symitem::Symbol(FSymbolList, Checked());
}

const std::vector<std::int32_t>& TKvSymbolRec::FieldList() const
{
    return Movers() ? moversFields() : SymbolRecFields();
}

#define KV_SREC_GET(Name, Type, init, expr) KV_MEMBER_GET(TKvSymbolRec, Name, Type, init, expr)

KV_REC_CURSOR_MEMBERS(TKvSymbolRec, FieldList())

com::HRESULT TKvSymbolRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    // Tested outside Frame, and the result is preset to false, so a call that fails inside still
    // leaves a defined answer.
    if (!Result)
        return com::E_POINTER;
    *Result = com::VARIANT_FALSE;
    return Frame([&] {
        if (Movers()) {
            *Result = KvBool(Field == kvtlb::kvField_Symbol);
            return;
        }
        // A field without an engine element number is no error: the answer stays false. Movers
        // answer from the field alone, since they carry just the symbol.
        TDataArrayElemField field{};
        if (TryKvFieldToDataArrayElemField(Field, field))
            *Result = KvBool(symitem::Has(FSymbolList, Checked(), field));
    });
}

// No separate test of the value is made: a field that is present counts as having one.
com::HRESULT TKvSymbolRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result) { return HasField(Field, Result); }

// The shared body of the Has methods below. It takes the engine's element number, not a kvField,
// so no conversion is needed.
com::HRESULT TKvSymbolRec::HasList(int field, com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    *Result = com::VARIANT_FALSE;
    return Frame([&] {
        if (!Movers())
            *Result = KvBool(symitem::Has(FSymbolList, Checked(), field));
        else if (field == daefSymbol)
            *Result = com::VARIANT_TRUE;
    });
}

// Name completes the method name and field is the engine number passed on, so a wrong pairing
// would compile and answer for another field.
#define KV_SREC_HAS(Name, field) \
    com::HRESULT TKvSymbolRec::Has##Name(com::VARIANT_BOOL* Result) { return HasList(field, Result); }
KV_SREC_HAS(Symbol, daefSymbol)
KV_SREC_HAS(SecurityTypeId, daefSecurityTypeId)
KV_SREC_HAS(SecurityIssueName, daefSecurityIssueName)
KV_SREC_HAS(GicsCode, daefGicsCode)
KV_SREC_HAS(IssuerSymbol, daefIssuerSymbol)
KV_SREC_HAS(UnderlyingSymbol, daefUnderlyingSymbol)
KV_SREC_HAS(UnderlyingSymbolSourceId, daefUnderlyingSymbolSourceId)
KV_SREC_HAS(CallOrPut, daefCallOrPut)
KV_SREC_HAS(ExpiryDate, daefExpiryDate)
KV_SREC_HAS(ExercisePrice, daefExercisePrice)
KV_SREC_HAS(ContractMultiplier, daefContractMultiplier)
KV_SREC_HAS(ExerciseType, daefExerciseType)
KV_SREC_HAS(WarrantsPerShare, daefWarrantsPerShare)
KV_SREC_HAS(RootSymbolSourceId, daefRootSymbolSourceId)
KV_SREC_HAS(LeafSymbolSourceIds, daefLeafSymbolSourceIds)
KV_SREC_HAS(TmcLegs, daefTmcLegs)

KV_SREC_GET(Symbol, com::BSTR, nullptr,
            KvBstr(Movers() ? symitem::MoverSymbol(FMarketMovers, Checked()) : ListSymbol("Symbol").Symbol))
KV_SREC_GET(Name, com::BSTR, nullptr, KvBstr(ListSymbol("Name").Name))
KV_SREC_GET(SecurityTypeId, kvtlb::kvSecurityTypeId, kvtlb::kvSecurityTypeId{},
            static_cast<kvtlb::kvSecurityTypeId>(
                SecurityTypeIdToKvOleEnum(TSecurityTypeId(ListSymbol("SecurityTypeId").SecurityType))))
KV_SREC_GET(SecurityIssueName, com::BSTR, nullptr, KvBstr(ListSymbol("IssueName").SecurityIssueName))
KV_SREC_GET(GicsCode, com::LONG, 0, ListSymbol("GicsCode").GicsCode)
KV_SREC_GET(IssuerSymbol, com::BSTR, nullptr, KvBstr(ListSymbol("IssuerSymbol").IssuerSymbol))
KV_SREC_GET(UnderlyingSymbol, com::BSTR, nullptr, KvBstr(ListSymbol("UnderlyingSymbol").UnderlyingSymbol))
KV_SREC_GET(UnderlyingSymbolSourceId, kvtlb::kvSymbolSourceId, kvtlb::kvSymbolSourceId{},
            static_cast<kvtlb::kvSymbolSourceId>(
                SymbolSourceIdToKvOleEnum(TSymbolSourceId(ListSymbol("UnderlyingSymbolSourceId").UnderlyingId))))
KV_SREC_GET(CallOrPut, kvtlb::kvCallOrPut, kvtlb::kvCallOrPut{},
            static_cast<kvtlb::kvCallOrPut>(CallOrPutToKvOleEnum(TCallOrPut(ListSymbol("CallOrPut").CallOrPut))))
KV_SREC_GET(ExpiryDate, com::DATE, 0, ListSymbol("ExpiryDate").ExpiryDate)
KV_SREC_GET(ExercisePrice, com::CY, com::CY{}, com::CY{ListSymbol("ExercisePrice").ExercisePrice})
KV_SREC_GET(ContractMultiplier, double, 0, ListSymbol("ContractMultiplier").ContractMultiplier)
KV_SREC_GET(
    ExerciseType, kvtlb::kvExerciseType, kvtlb::kvExerciseType{},
    static_cast<kvtlb::kvExerciseType>(ExerciseTypeToKvOleEnum(TExerciseType(ListSymbol("ExerciseType").ExerciseType))))
KV_SREC_GET(WarrantsPerShare, double, 0, ListSymbol("WarrantsPerShare").WarrantsPerShare)
KV_SREC_GET(RootSymbolSourceId, com::LONG, 0,
            SymbolSourceIdToKvOleEnum(TSymbolSourceId(ListSymbol("RootSymbolSourceId").RootId)))
KV_SREC_GET(LeafSymbolSourceIds, com::SAFEARRAY*, nullptr,
            FieldArrayToSafeArray(leafValues(ListSymbol("LeafSymbolSourceIds").LeafSources)))
KV_MEMBER_VARIANT(TKvSymbolRec, LeafSymbolSourceIdsAsVar,
                  IntArrayToVariant(leafValues(ListSymbol("LeafSymbolSourceIds").LeafSources), *Value))
KV_SREC_GET(TmcLegCount, com::LONG, 0, ListSymbol("TmcLegCount").TmcLegCount)

com::HRESULT TKvSymbolRec::get_TmcLegRecs(com::IDispatch** Value)
{
    // The out pointer is nulled before the record is made, so a movers record or a stale list
    // leaves null with the error.
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] { *Value = NewTmcLegRec(); });
}

// Gives a field as a variant whose type follows the field. Enumerated fields come out as display
// text, whereas the typed properties return their numbers. The old content of out is overwritten,
// not cleared, so it should be empty on entry.
void TKvSymbolRec::FieldValue(std::int32_t field, com::VARIANT& out)
{
    if (Movers()) {
        if (field == kvtlb::kvField_Symbol) {
            out.vt = com::VT_BSTR;
            out.bstrVal = KvBstr(symitem::MoverSymbol(FMarketMovers, Checked()));
        } else {
            // For movers every other field is null rather than an error, unlike the typed
            // properties, which raise.
            out.vt = com::VT_NULL;
        }
        return;
    }
    // Read before the field is looked at, so a stale list or a bad index raises even for an
    // unknown field.
    const symitem::TSymbol s = symitem::Symbol(FSymbolList, Checked());
    auto text = [&](const std::string& t) {
        out.vt = com::VT_BSTR;
        out.bstrVal = KvBstr(t);
    };
    auto real = [&](double d) {
        out.vt = com::VT_R8;
        out.dblVal = d;
    };
    switch (field) {
        case kvtlb::kvField_Symbol: text(s.Symbol); break;
        case kvtlb::kvField_Name: text(s.Name); break;
        case kvtlb::kvField_SecurityTypeId: text(SecurityTypeIdToKvDisplay(TSecurityTypeId(s.SecurityType))); break;
        case kvtlb::kvField_SecurityIssueName: text(s.SecurityIssueName); break;
        case kvtlb::kvField_GicsCode:
            out.vt = com::VT_I4;
            out.lVal = s.GicsCode;
            break;
        case kvtlb::kvField_IssuerSymbol: text(s.IssuerSymbol); break;
        case kvtlb::kvField_UnderlyingSymbol: text(s.UnderlyingSymbol); break;
        case kvtlb::kvField_UnderlyingSymbolSourceId:
            text(SymbolSourceIdToKvDisplay(TSymbolSourceId(s.UnderlyingId)));
            break;
        case kvtlb::kvField_CallOrPut: text(CallOrPutToKvDisplay(TCallOrPut(s.CallOrPut))); break;
        case kvtlb::kvField_ExpiryDate:
            out.vt = com::VT_DATE;
            out.date = s.ExpiryDate;
            break;
        case kvtlb::kvField_ExercisePrice:
            out.vt = com::VT_CY;
            // A currency value is an integer scaled by 10000, as the price already is, so it goes
            // in unchanged: 125000 reads as 12.5.
            out.cyVal = com::CY{s.ExercisePrice};
            break;
        case kvtlb::kvField_ContractMultiplier: real(s.ContractMultiplier); break;
        case kvtlb::kvField_ExerciseType: text(ExerciseTypeToKvDisplay(TExerciseType(s.ExerciseType))); break;
        case kvtlb::kvField_WarrantsPerShare: real(s.WarrantsPerShare); break;
        case kvtlb::kvField_RootSymbolSourceId: text(SymbolSourceIdToKvDisplay(TSymbolSourceId(s.RootId))); break;
        case kvtlb::kvField_LeafSymbolSourceIds: IntArrayToVariant(leafValues(s.LeafSources), out); break;
        case kvtlb::kvField_TmcLegs:
            out.vt = com::VT_DISPATCH;
            // Yields a new record object over a copy of the legs, not text.
            out.pdispVal = NewTmcLegRec();
            break;
        default: out.vt = com::VT_NULL; break;
    }
}

KV_REC_FIELD_VALUES_MEMBER(TKvSymbolRec)

} // namespace kvcom
