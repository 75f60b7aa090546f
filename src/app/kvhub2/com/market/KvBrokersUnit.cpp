/*
 * Presents the engine's one shared broker list to COM as a table of id, name and short name.
 * TKvBrokers subscribes and holds the item; its records keep only an index and look the broker up
 * in the live list at each read. Reads by field number and reads by named getter both end in
 * Current, which does the range check.
 */
#include "app/kvhub2/com/market/KvBrokersUnit.h"

#include <utility>

#include "app/kvhub2/items/orders/OmsDataItems.h"
#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"

namespace kvcom {

using namespace ulmar;

namespace {

bool isBrokerField(std::int32_t field)
{
    // HasField and get_Values both decide by this test, so the two agree on which fields a broker
    // record has.
    return field == kvtlb::kvField_BrokerId || field == kvtlb::kvField_BrokerName ||
           field == kvtlb::kvField_BrokerShortName;
}

} // namespace

// ---- the brokers object ----

void TKvBrokers::FinalRelease() { DoUnsubscribe(); }

void TKvBrokers::Subscribe()
{
    // A second Subscribe on an object that already holds its item is a programming error, since
    // Hold would replace an item that still needs its own unsubscribe.
    ULMAR_ASSERT(UlmarConnection && !Item(), "KvBrokersUnit");
    // One list for the whole process: the first subscription makes it.
    TInterfacedDataItem* item = UlmarConnection->SubscribeDataItem(std::make_unique<TDataDefinition_Brokers>(), false);
    Hold(item, "Invalid data item class for brokers");
}

KV_DATA_ITEM_STATE_MEMBERS(TKvBrokers, Held()->Status(), Held()->GetServiceId(), Held()->Id(), KvWholeToCy,
                           Held()->ErrorText(), Held()->ChangedTime())
KV_DATA_ITEM_OWNER_MEMBERS(TKvBrokers, kvtlb::kvDataItemType_Brokers, Item() != nullptr)
KV_MEMBER_GET(TKvBrokers, Count, com::LONG, 0, static_cast<com::LONG>(Held()->Brokers().size()))

KV_RECS_MEMBERS(TKvBrokers, TKvBrokerRec, kvtlb::IKvBrokerRec)

// ---- the broker record ----

std::int32_t TKvBrokerRec::Count() const { return static_cast<std::int32_t>(Live()->Brokers().size()); }

const TBroker& TKvBrokerRec::Current() const
{
    // Looked up afresh for each read, because the list can change between calls and a kept
    // reference could dangle.
    const TBrokerList& list = Live()->Brokers();
    // A cursor may rest before the first or after the last broker, so the check belongs here: with
    // 3 brokers, -1 and 3 both raise the index error.
    if (FIndex < 0 || FIndex >= static_cast<std::int32_t>(list.size()))
        throw EListError(FIndex);
    return *list[static_cast<std::size_t>(FIndex)];
}

KV_REC_CURSOR_MEMBERS(TKvBrokerRec, BrokerRecFields())
KV_MEMBER_GET(TKvBrokerRec, Id, com::LONG, 0, Current().Id)
KV_MEMBER_GET(TKvBrokerRec, Name, com::BSTR, nullptr, KvBstr(Current().Name))
KV_MEMBER_GET(TKvBrokerRec, ShortName, com::BSTR, nullptr, KvBstr(Current().ShortName))

com::HRESULT TKvBrokerRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    *Result = KvBool(isBrokerField(Field));
    return com::S_OK;
}

// A broker has all three values, so having the field and having a value are the same question.
com::HRESULT TKvBrokerRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result) { return HasField(Field, Result); }

com::HRESULT TKvBrokerRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    return KvRecValues(*this, Field, Value, isBrokerField, [&] {
        const TBroker& b = Current();
        if (Field == kvtlb::kvField_BrokerId) {
            Value->vt = com::VT_I4;
            Value->lVal = b.Id;
        } else {
            // This branch takes whatever is neither id nor name. A field added to isBrokerField
            // needs its own branch here, or it would come back as the short name.
            Value->vt = com::VT_BSTR;
            Value->bstrVal = KvBstr(Field == kvtlb::kvField_BrokerName ? b.Name : b.ShortName);
        }
    });
}

KV_REC_OWNER_MEMBER(TKvBrokerRec, Brokers, kvtlb::IKvBrokers)

} // namespace kvcom
