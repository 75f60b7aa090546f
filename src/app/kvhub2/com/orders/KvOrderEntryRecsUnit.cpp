/*
 * Implements five cursor records, each giving typed reads over one reference list of an order
 * request. Each class supplies its field ids, its entry count and a Value() that writes one field
 * of the entry at the cursor into a VARIANT; TKvListRec builds movement, BOF and EOF on these. The
 * typed getters go through the same Value(), so both ways of reading a field agree. No list
 * pointer is kept between calls: each Count() and Value() starts again from Request(), and
 * Position() has to run before an entry is touched.
 */
#include "app/kvhub2/com/orders/KvOrderEntryRecsUnit.h"

#include "app/kvhub2/items/orders/OmsDataItems.h"
#include "app/kvhub2/items/market/PriceStepsDataItem.h"

namespace kvcom {

using namespace ulmar;

// FOwner is still null when InitOwner() never ran, and then there is no reference to give back.
TKvOrderEntryRecOwner::~TKvOrderEntryRecOwner()
{
    if (FOwner)
        FOwner->Self()->Release();
}

void TKvOrderEntryRecOwner::InitOwner(TKvOrderRequest* owner, std::int32_t timezone)
{
    // The new owner is counted before the old one is released, so a second call with the same
    // object cannot drop its last reference in between. The owner must not be null.
    owner->Self()->AddRef();
    if (FOwner)
        FOwner->Self()->Release();
    FOwner = owner;
    FTimezone = timezone;
}

namespace {

// Each list as the request holds it now; null when it holds none.
const TBrokerageScheduleDataItem* scheduleOf(const TOrderRequest* r)
{
    // The cast gives null for an absent item and for one of another type alike, so Count() reports
    // 0 in both cases.
    return r ? dynamic_cast<const TBrokerageScheduleDataItem*>(r->BrokerageScheduleItem()) : nullptr;
}
const TAccountOrderGiversDataItem* giversOf(const TOrderRequest* r)
{
    return r ? dynamic_cast<const TAccountOrderGiversDataItem*>(r->OrderGiversItem()) : nullptr;
}
const TRoaDeclarationDefinitionsDataItem* definitionsOf(const TOrderRequest* r)
{
    return r ? dynamic_cast<const TRoaDeclarationDefinitionsDataItem*>(r->RoaDeclarationDefinitionsItem()) : nullptr;
}
const TPriceStepSegmentsDataItem* stepsOf(const TOrderRequest* r) { return r ? r->PriceStepsItem() : nullptr; }

} // namespace

// Each getter reads the field of the entry at the cursor through the class's Values.
#define KV_ENTRY_GET(Klass, Name, Type, field, take)                                             \
    com::HRESULT Klass::get_##Name(Type* Value) /* NOLINT(bugprone-macro-parentheses): a type */ \
    {                                                                                            \
        if (!Value)                                                                              \
            return com::E_POINTER;                                                               \
        *Value = {};                                                                             \
        return Frame([&] {                                                                       \
            com::VARIANT v{};                                                                    \
            com::VariantInit(&v);                                                                \
            Klass::Value(field, v);                                                              \
            *Value = take;                                                                       \
        });                                                                                      \
    }

// ---- brokerage schedule ----

const TFieldArray& TKvBrokerageScheduleRec::RecFields()
{
    // Has() searches this list. Value() below has no case for the last id, so a field added here
    // needs a case of its own there, or it would read as the security mask.
    static const TFieldArray f{kvtlb::kvField_BrokerageCode, kvtlb::kvField_BrokerageDescription,
                               kvtlb::kvField_BrokerageSecurityMask};
    return f;
}
int TKvBrokerageScheduleRec::Count()
{
    const auto* s = scheduleOf(Request());
    return s ? s->Count() : 0;
}
void TKvBrokerageScheduleRec::Value(std::int32_t field, com::VARIANT& out)
{
    // Position() comes first because it throws unless the index lies in 0 to Count() - 1. Without
    // a request or a schedule Count() is 0, so each index fails here and the unchecked dereference
    // on the next line is not reached. With 3 entries, index 2 passes and index 3, the EOF
    // position, throws.
    const int i = Position();
    const auto& e = scheduleOf(Request())->Items(i);
    switch (field) {
        case kvtlb::kvField_BrokerageCode: KvSetText(out, e.Code); break;
        case kvtlb::kvField_BrokerageDescription: KvSetText(out, e.Description); break;
        default: KvSetI4(out, e.SecurityMask); break;
    }
}
// The last argument must name the VARIANT member that Value() fills for that field: bstrVal after
// KvSetText, lVal after KvSetI4. The getter does not clear its local VARIANT, so the string passes
// to the caller. The result is zeroed beforehand and stays so when Value() throws.
KV_ENTRY_GET(TKvBrokerageScheduleRec, Code, com::BSTR, kvtlb::kvField_BrokerageCode, v.bstrVal)
KV_ENTRY_GET(TKvBrokerageScheduleRec, Description, com::BSTR, kvtlb::kvField_BrokerageDescription, v.bstrVal)
KV_ENTRY_GET(TKvBrokerageScheduleRec, SecurityMask, com::LONG, kvtlb::kvField_BrokerageSecurityMask, v.lVal)

// ---- brokerage codes ----

const TFieldArray& TKvBrokerageCodeRec::RecFields()
{
    static const TFieldArray f{kvtlb::kvField_BrokerageCode, kvtlb::kvField_BrokerageDescription,
                               kvtlb::kvField_AccountDefault};
    return f;
}
int TKvBrokerageCodeRec::Count()
{
    const TOrderRequest* r = Request();
    return r ? r->GetBrokerageCodeListCount() : 0;
}
void TKvBrokerageCodeRec::Value(std::int32_t field, com::VARIANT& out)
{
    const int i = Position();
    // The index was checked against GetBrokerageCodeListCount(), not against this list's own size,
    // so the two must agree.
    const auto& e = Request()->BrokerageCodeList()[static_cast<std::size_t>(i)];
    switch (field) {
        case kvtlb::kvField_BrokerageCode: KvSetText(out, e.Code); break;
        case kvtlb::kvField_BrokerageDescription: KvSetText(out, e.Description); break;
        default: KvSetBool(out, e.AccountDefault); break;
    }
}
KV_ENTRY_GET(TKvBrokerageCodeRec, Code, com::BSTR, kvtlb::kvField_BrokerageCode, v.bstrVal)
KV_ENTRY_GET(TKvBrokerageCodeRec, Description, com::BSTR, kvtlb::kvField_BrokerageDescription, v.bstrVal)
KV_ENTRY_GET(TKvBrokerageCodeRec, AccountDefault, com::VARIANT_BOOL, kvtlb::kvField_AccountDefault, v.boolVal)

// ---- order givers ----

const TFieldArray& TKvOrderGiverRec::RecFields()
{
    static const TFieldArray f{kvtlb::kvField_OrderGiverName, kvtlb::kvField_OrderGiverPriority};
    return f;
}
int TKvOrderGiverRec::Count()
{
    const auto* g = giversOf(Request());
    return g ? static_cast<int>(g->OrderGivers().size()) : 0;
}
void TKvOrderGiverRec::Value(std::int32_t field, com::VARIANT& out)
{
    const int i = Position();
    // The list holds pointers to its entries, so the element is dereferenced once more; the entry
    // is read in place, not copied.
    const TOrderGiver& e = *giversOf(Request())->OrderGivers()[static_cast<std::size_t>(i)];
    if (field == kvtlb::kvField_OrderGiverName)
        KvSetText(out, e.Name);
    else
        KvSetI4(out, e.Priority);
}
KV_ENTRY_GET(TKvOrderGiverRec, Name, com::BSTR, kvtlb::kvField_OrderGiverName, v.bstrVal)
KV_ENTRY_GET(TKvOrderGiverRec, Priority, com::LONG, kvtlb::kvField_OrderGiverPriority, v.lVal)

// ---- declaration definitions ----

const TFieldArray& TKvRoaDeclarationDefinitionRec::RecFields()
{
    static const TFieldArray f{kvtlb::kvField_RoaDeclarationDefinitionId, kvtlb::kvField_RoaDeclarationDefinitionText,
                               kvtlb::kvField_InitiallySelected};
    return f;
}
int TKvRoaDeclarationDefinitionRec::Count()
{
    const auto* d = definitionsOf(Request());
    return d ? d->Count() : 0;
}
void TKvRoaDeclarationDefinitionRec::Value(std::int32_t field, com::VARIANT& out)
{
    // The check uses the list of this moment: a cursor left at 2 fails here once the request holds
    // a list of only 1 entry, and get_EOF then answers true.
    const int i = Position();
    const auto& e = definitionsOf(Request())->Items(i);
    switch (field) {
        case kvtlb::kvField_RoaDeclarationDefinitionId: KvSetI4(out, e.Id); break;
        case kvtlb::kvField_RoaDeclarationDefinitionText: KvSetText(out, e.Text); break;
        default: KvSetBool(out, e.InitiallySelected); break;
    }
}
KV_ENTRY_GET(TKvRoaDeclarationDefinitionRec, Text, com::BSTR, kvtlb::kvField_RoaDeclarationDefinitionText, v.bstrVal)
KV_ENTRY_GET(TKvRoaDeclarationDefinitionRec, InitiallySelected, com::VARIANT_BOOL, kvtlb::kvField_InitiallySelected,
             v.boolVal)
KV_ENTRY_GET(TKvRoaDeclarationDefinitionRec, Id, com::LONG, kvtlb::kvField_RoaDeclarationDefinitionId, v.lVal)

// ---- price-step segments ----

const TFieldArray& TKvPriceStepSegmentRec::RecFields()
{
    static const TFieldArray f{kvtlb::kvField_PriceStepSegmentStartPrice, kvtlb::kvField_PriceStepSegmentStepPrice};
    return f;
}
int TKvPriceStepSegmentRec::Count()
{
    const auto* s = stepsOf(Request());
    return s ? s->SegmentCount() : 0;
}
void TKvPriceStepSegmentRec::Value(std::int32_t field, com::VARIANT& out)
{
    const int i = Position();
    // A fresh copy per read.
    const auto segments = stepsOf(Request())->GetSegments();
    // Position() tested the index against SegmentCount(), while the entry comes from a separate
    // copy. If the count were 4 and the copy held 3, index 3 would pass the first test and be
    // stopped here, with the same message.
    if (static_cast<std::size_t>(i) >= segments.size())
        throw KvException("List index out of bounds (" + std::to_string(i) + ")");
    // The reference points into the local copy, so it must not outlive this call.
    const auto& e = segments[static_cast<std::size_t>(i)];
    KvSetCurrency(out, field == kvtlb::kvField_PriceStepSegmentStartPrice ? e.LowerBound : e.Step);
}
KV_ENTRY_GET(TKvPriceStepSegmentRec, StartPrice, com::CY, kvtlb::kvField_PriceStepSegmentStartPrice, v.cyVal)
KV_ENTRY_GET(TKvPriceStepSegmentRec, StepPrice, com::CY, kvtlb::kvField_PriceStepSegmentStepPrice, v.cyVal)

#undef KV_ENTRY_GET

} // namespace kvcom
