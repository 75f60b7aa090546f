#include "app/kvhub2/com/orders/KvOrdersUnit.h"

#include <memory>

namespace kvcom {

using namespace ulmar;

namespace {

using TOrders = TKvOrders;
constexpr auto kList = &TOrders::DataItemListChange;
constexpr auto kBeforeRec = &TOrders::DataItemBeforeRecChange;
constexpr auto kAfterRec = &TOrders::DataItemAfterRecChange;
constexpr auto kRequestList = &TOrders::DataItemRequestListChange;
constexpr auto kBeforeRequest = &TOrders::DataItemBeforeRequestRecChange;
constexpr auto kAfterRequest = &TOrders::DataItemAfterRequestRecChange;

std::int32_t listChange(std::uint8_t type) { return BasicListChangeTypeToKvOleEnum(type); }

} // namespace

void TKvOrders::Subscribe(const std::string& aggregationId, std::int32_t aggregationType, bool queryOnly)
{
    ULMAR_ASSERT(UlmarConnection && !FItem, "KvOrdersUnit");
    TBrokerageAccountAggregationType type{};
    if (!TryKvOleEnumToBrokerageAccountAggregationType(aggregationType, type))
        throw KvException("Invalid AggregationType: " + std::to_string(static_cast<std::uint32_t>(aggregationType)));
    auto definition = std::make_unique<TDataDefinition_OrderExecReport>();
    definition->Referencable = true;
    definition->AggregationId = aggregationId;
    definition->AggregationType = static_cast<std::uint8_t>(type);
    IOrderExecReportDataItem* orders =
        SubscribeItem<IOrderExecReportDataItem>(std::move(definition), queryOnly, "orders");
    FItem = orders;
    HookOrders(true);
}

void TKvOrders::Unhook()
{
    HookOrders(false);
    FItem = nullptr;
}

void TKvOrders::HookOrders(bool on)
{
    TKvRelay<TKvOrders>* relay = Relay();
#define KV_HOOK(Name, kind)                                          \
    if (on)                                                          \
        FItem->Subscribe##Name##Event(KvRelayDelegate<kind>(relay)); \
    else                                                             \
        FItem->Unsubscribe##Name##Event(KvRelayDelegate<kind>(relay));
    KV_HOOK(OrderListChange, kList)
    KV_HOOK(OrderBeforeRecChange, kBeforeRec)
    KV_HOOK(OrderAfterRecChange, kAfterRec)
    KV_HOOK(OrderRequestListChange, kRequestList)
    KV_HOOK(OrderBeforeRequestRecChange, kBeforeRequest)
    KV_HOOK(OrderAfterRequestRecChange, kAfterRequest)
#undef KV_HOOK
}

// ---- members ----

com::HRESULT TKvOrders::get_AggregationId(com::BSTR* Value)
{
    return GetCleared(Value, [&] { return KvBstr(HeldOrders().GetAggregationId()); });
}

com::HRESULT TKvOrders::get_AggregationType(kvtlb::kvAccountAggregationType* Value)
{
    return Get(Value, [&] {
        return static_cast<kvtlb::kvAccountAggregationType>(AccountAggregationTypeToKvOleEnum(
            static_cast<TBrokerageAccountAggregationType>(HeldOrders().GetAggregationType())));
    });
}

// ---- events: the item's delegate calls, one for one ----

void TKvOrders::DataItemListChange(IOrderExecReportDataItem*, std::uint8_t type, int orderIdx, int count)
{
    FireListChange(type, orderIdx, count);
}
void TKvOrders::DataItemAfterRecChange(IOrderExecReportDataItem*, int orderIdx) { Fire(0xCD, {vI4(orderIdx)}); }
void TKvOrders::DataItemRequestListChange(IOrderExecReportDataItem*, int orderIdx, std::uint8_t type, int requestIdx,
                                          int count)
{
    Fire(0xCE, {vI4(orderIdx), vI4(listChange(type)), vI4(requestIdx), vI4(count)});
}
void TKvOrders::DataItemAfterRequestRecChange(IOrderExecReportDataItem*, int orderIdx, int requestIdx)
{
    Fire(0xCF, {vI4(orderIdx), vI4(requestIdx)});
}
void TKvOrders::DataItemBeforeRecChange(IOrderExecReportDataItem*, int orderIdx) { Fire(0xD0, {vI4(orderIdx)}); }
void TKvOrders::DataItemBeforeRequestRecChange(IOrderExecReportDataItem*, int orderIdx, int requestIdx)
{
    Fire(0xD1, {vI4(orderIdx), vI4(requestIdx)});
}

} // namespace kvcom
