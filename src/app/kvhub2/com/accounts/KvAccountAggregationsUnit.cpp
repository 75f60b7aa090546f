/*
 * Serves COM clients the list of account aggregations and lookups between an aggregation's code
 * and its id and type. Subscribe attaches one data item to the aggregations object; the lookups
 * and the records then read that item directly and keep no copy. A record is a cursor, an owner
 * and an index, tied to its owner by Init and stopped by FinalRelease, so the same record can show
 * another entry after the list changes. Work that may throw runs inside Frame, whose result is the
 * HRESULT the client gets.
 */
#include "app/kvhub2/com/accounts/KvAccountAggregationsUnit.h"

#include "app/kvhub2/model/AccountDefinitions.h"

namespace kvcom {

namespace {

// The engine type of a type-library value, else "Invalid AggregationType: " + value.
std::uint8_t aggregationType(std::int32_t value)
{
    // The value comes from the client and may be any integer, so it is converted with a check and
    // not cast. The byte returned is the form in which the data item's lookups take a type.
    ulmar::TBrokerageAccountAggregationType type{};
    if (!TryKvOleEnumToBrokerageAccountAggregationType(value, type))
        throw KvException("Invalid AggregationType: " + std::to_string(value));
    return static_cast<std::uint8_t>(type);
}

} // namespace

// ---- the record ----

const TFieldArray& TKvAccountAggregationRec::GetFieldArray() { return AccountAggregationRecFields(); }

void TKvAccountAggregationRec::FinalRelease() { FCursor.Stop(); }

void TKvAccountAggregationRec::Init(TKvAccountAggregations* owner, std::int32_t index)
{
    FCursor.Start(owner);
    SetIndex(index);
}

std::int32_t TKvAccountAggregationRec::Count() const { return FCursor.LiveItem(kClassName)->Count(); }

// The reference points into the live data item and is good only for immediate use; the getters
// turn it into a BSTR or a number within the same expression.
const ulmar::TBrokerageAccOrAggsDataItem::TAccOrAgg& TKvAccountAggregationRec::Entry() const
{
    auto* item = FCursor.LiveItem(kClassName);
    const std::int32_t i = FCursor.Index;
    // Tested at each read, since the list can shrink after the index was set. With 3 entries the
    // indexes 0 to 2 pass, while -1 and 3 throw; with an empty list every index throws.
    if (i < 0 || i >= item->Count())
        throw KvException(std::string(kClassName) + ": List index out of bounds (" + std::to_string(i) + ")");
    return item->Items(i);
}

// Defines one text getter: Name forms the method's name and member is the entry's field. The out
// value is set to null before Frame runs, so a throw from Entry() leaves the client no stray
// pointer.
#define KV_AGG_TEXT(Name, member)                                       \
    com::HRESULT TKvAccountAggregationRec::get_##Name(com::BSTR* Value) \
    {                                                                   \
        KV_OUT_INIT(Value, nullptr)                                     \
        return Frame([&] { *Value = KvBstr(Entry().member); });         \
    }
KV_AGG_TEXT(Id, Id)
KV_AGG_TEXT(Code, Code)
KV_AGG_TEXT(UppercaseCode, UppercaseCode)
KV_AGG_TEXT(Name, Name)
KV_AGG_TEXT(UppercaseName, UppercaseName)

com::HRESULT TKvAccountAggregationRec::get_Type(kvtlb::kvAccountAggregationType* Value)
{
    KV_OUT_INIT(Value, kvtlb::kvAccountAggregationType{})
    return Frame([&] {
        *Value = static_cast<kvtlb::kvAccountAggregationType>(
            AccountAggregationTypeToKvOleEnum(ulmar::TBrokerageAccountAggregationType(Entry().Type)));
    });
}

KV_LIST_REC_CURSOR_BODIES(TKvAccountAggregationRec)
KV_FIELD_LIST_BODIES(TKvAccountAggregationRec, GetFieldArray())
com::HRESULT TKvAccountAggregationRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    // A range test, which holds only while the type library numbers the aggregation fields in one
    // run from Id to UppercaseName. A field added outside that run needs a test of its own here,
    // and any new field needs a case in get_Values.
    KV_OUT_INIT(Result, com::VARIANT_FALSE)
    return Frame([&] {
        *Result = KvBool(Field >= kvtlb::kvField_AccountAggregationId &&
                         Field <= kvtlb::kvField_AccountAggregationUppercaseName);
    });
}
com::HRESULT TKvAccountAggregationRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    // The field alone decides. The entry is not read, so the cursor's index plays no part in the
    // answer.
    return HasField(Field, Result);
}
com::HRESULT TKvAccountAggregationRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    KV_OUT_INIT(Value, com::VARIANT{})
    return Frame([&] {
        switch (Field) {
            case kvtlb::kvField_AccountAggregationId: *Value = vBstr(KvBstr(Entry().Id)); break;
            case kvtlb::kvField_AccountAggregationType:
                *Value = vI4(AccountAggregationTypeToKvOleEnum(ulmar::TBrokerageAccountAggregationType(Entry().Type)));
                break;
            case kvtlb::kvField_AccountAggregationCode: *Value = vBstr(KvBstr(Entry().Code)); break;
            case kvtlb::kvField_AccountAggregationUppercaseCode: *Value = vBstr(KvBstr(Entry().UppercaseCode)); break;
            case kvtlb::kvField_AccountAggregationName: *Value = vBstr(KvBstr(Entry().Name)); break;
            case kvtlb::kvField_AccountAggregationUppercaseName: *Value = vBstr(KvBstr(Entry().UppercaseName)); break;
            // A field that belongs to another kind of record gives VT_NULL without a throw, and
            // without reading the entry.
            default: Value->vt = com::VT_NULL; break;
        }
    });
}

// ---- the aggregations object ----

void TKvAccountAggregations::Subscribe()
{
    // A connection must be set and no item attached yet, so this is called once for each attached
    // item.
    ULMAR_ASSERT(UlmarConnection && !TableItem(), "KvAccountAggregationsUnit");
    auto definition = std::make_unique<ulmar::TDataDefinition_BrokerageAccOrAggs>(0);
    // The definition's ownership passes on here; the local pointer is empty afterwards.
    SubscribeItem<ulmar::TBrokerageAccOrAggsDataItem>(std::move(definition), true, "account aggregations");
}

std::int32_t TKvAccountAggregations::ItemExtServiceId() const
{
    (void)Held();
    return WendrixServiceIdToKvOleEnum(ulmar::TWendrixServiceId(Item()->AccountsServiceId()));
}

// The lookups below reach the data item through this method and use the pointer without a null
// test. Held() therefore has to come before Item(), and the calls are made inside Frame.
ulmar::TBrokerageAccOrAggsDataItem* TKvAccountAggregations::Need() const
{
    (void)Held();
    return Item();
}

com::HRESULT TKvAccountAggregations::TryIdAndTypeToCode(com::BSTR AggregationId,
                                                        kvtlb::kvAccountAggregationType AggregationType,
                                                        com::BSTR* Code, com::VARIANT_BOOL* Result)
{
    KV_OUT_INIT(Code, nullptr)
    KV_OUT_INIT(Result, com::VARIANT_FALSE)
    return Frame([&] {
        // Converted before the data item is asked for, so an invalid type is reported as such
        // whatever the state of the subscription.
        const std::uint8_t type = aggregationType(AggregationType);
        std::string code;
        // Code is assigned whether or not the pair was found; only Result tells a miss from an
        // aggregation with an empty code.
        const bool found = Need()->TryIdAndTypeToCode(KvText(AggregationId), type, code);
        *Code = KvBstr(code);
        *Result = KvBool(found);
    });
}

com::HRESULT TKvAccountAggregations::TryCodeToIdAndType(com::BSTR Code, com::BSTR* AggregationId,
                                                        kvtlb::kvAccountAggregationType* AggregationType,
                                                        com::VARIANT_BOOL* Result)
{
    KV_OUT_INIT(AggregationId, nullptr)
    KV_OUT_INIT(Result, com::VARIANT_FALSE)
    if (!AggregationType)
        return com::E_POINTER;
    return Frame([&] {
        std::string id;
        std::uint8_t type = 0;
        const bool found = Need()->TryCodeToIdAndType(KvText(Code), id, type);
        *AggregationId = KvBstr(id);
        // On a miss there is no type to convert, so AggregationType keeps what the client had in
        // it. Clients must look at Result first.
        if (found)
            *AggregationType = static_cast<kvtlb::kvAccountAggregationType>(
                AccountAggregationTypeToKvOleEnum(ulmar::TBrokerageAccountAggregationType(type)));
        *Result = KvBool(found);
    });
}

com::HRESULT TKvAccountAggregations::IndexOfCode(com::BSTR Code, com::LONG* Result)
{
    // Preset to -1 because 0 is a valid index; the value also stands if the lookup throws.
    KV_OUT_INIT(Result, -1)
    return Frame([&] {
        int idx = -1;
        Need()->TryGetIndexOfCode(KvText(Code), idx);
        *Result = idx;
    });
}

com::HRESULT TKvAccountAggregations::IndexOfIdAndType(com::BSTR AggregationId,
                                                      kvtlb::kvAccountAggregationType AggregationType,
                                                      com::LONG* Result)
{
    KV_OUT_INIT(Result, -1)
    return Frame([&] {
        // An unknown type throws here, which keeps it apart from a valid pair that is simply not
        // in the list.
        const std::uint8_t type = aggregationType(AggregationType);
        *Result = Need()->IndexOfIdAndType(KvText(AggregationId), type);
    });
}

} // namespace kvcom
