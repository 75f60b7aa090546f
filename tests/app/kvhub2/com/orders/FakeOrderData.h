/*
 * Lets a test hand the order request an order it has built itself, so that a load can be driven
 * through COM with chosen fields and values. A test fills the two public containers, usually
 * through Set, and passes the object's address to a load. The typed getters pass a name to Get,
 * where the type of the output pointer selects the overload and Find looks the name up. Presence
 * and value are stored apart, so HasField and a getter can disagree if a test fills just one
 * container. The members defined here return S_OK, so a refused load shows up in the caller's
 * error and not in theirs.
 */
#pragma once
// A host's own IKvOrderData for the order-data loads: it answers HasField for
// the kvField ids it is given and each property from the value stored under
// the property's name (absent: zero, empty, false).

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "kvtlb/kvhub2.h"
#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"
#include "tests/app/kvhub2/com/support/CountedDispatch.h"

namespace kvtest {

// The test keeps an instance on its stack and passes its address, so whoever takes a reference
// must give it back before the test ends; the test checks that Refs is 1 again.
class TFakeOrderData : public TCountedDispatch<kvtlb::IKvOrderData> {
public:
    using TValue = std::variant<std::int64_t, double, std::string>;
    // A set, so setting a field a second time does not raise get_FieldCount.
    std::set<int> Fields;                 // what HasField answers true for
    // The key is the getter's name without get_, or the whole member name for the Is and Can
    // questions. The alternative stored must suit the getter: double for a DATE, string for a
    // BSTR, int64 for the rest.
    std::map<std::string, TValue> Values; // by property name

    // A field the source has, with its property's value.
    void Set(int field, const std::string& property, TValue value)
    {
        // Repeating a field keeps one id here and replaces its value below: Side can go from
        // kvSide_Buy to 99 between two loads of the same object.
        Fields.insert(field);
        Values[property] = std::move(value);
    }

    // One pointer serves both ids, as the record members below are part of the same interface as
    // the order getters.
    bool Answers(com::REFIID iid) const override { return iid == kvtlb::IID_IKvRec || iid == kvtlb::IID_IKvOrderData; }

    // IKvRec: a one-entry record.
    com::HRESULT get_Index(com::LONG* v) override { return Zero(v); }
    // Accepted and dropped, so get_Index still answers 0 afterwards.
    com::HRESULT put_Index(com::LONG) override { return com::S_OK; }
    com::HRESULT Prev(com::VARIANT_BOOL* v) override { return Zero(v); }
    // Zero writes VARIANT_FALSE, so a loop that runs while Next answers true ends at once.
    com::HRESULT Next(com::VARIANT_BOOL* v) override { return Zero(v); }
    com::HRESULT get_FieldsAsVar(com::VARIANT* v) override
    {
        // VariantInit sets VT_EMPTY without freeing what was there, so the caller must pass a
        // VARIANT that owns nothing.
        com::VariantInit(v);
        return com::S_OK;
    }
    com::HRESULT get_FieldCount(com::LONG* v) override
    {
        *v = static_cast<com::LONG>(Fields.size());
        // Counts the ids in Fields; a value written straight into Values is not included.
        return com::S_OK;
    }
    com::HRESULT HasField(kvtlb::kvField f, com::VARIANT_BOOL* r) override
    {
        *r = Fields.count(f) ? com::VARIANT_TRUE : com::VARIANT_FALSE;
        // An absent field is still a successful call; the answer is in r alone.
        return com::S_OK;
    }
    // No look at Values here: a field listed without a stored value still claims to have one.
    com::HRESULT HasValue(kvtlb::kvField f, com::VARIANT_BOOL* r) override { return HasField(f, r); }
    // The answer is VT_EMPTY even for a field that was Set; stored values come out through the
    // typed getters.
    com::HRESULT get_Values(kvtlb::kvField, com::VARIANT* v) override
    {
        com::VariantInit(v);
        return com::S_OK;
    }
    // BOF and EOF are both false, so the single record counts as current whatever index was put.
    com::HRESULT get_BOF(com::VARIANT_BOOL* v) override { return Zero(v); }
    com::HRESULT put_BOF(com::VARIANT_BOOL) override { return com::S_OK; }
    com::HRESULT get_EOF(com::VARIANT_BOOL* v) override { return Zero(v); }
    com::HRESULT put_EOF(com::VARIANT_BOOL) override { return com::S_OK; }
    com::HRESULT get_Fields(com::SAFEARRAY** v) override
    {
        *v = nullptr;
        return com::S_OK;
    }

    // IKvOrderData: each member answers from Values.
    com::HRESULT get_AccountId(com::BSTR* Value) override { return Get("AccountId", Value); }
    com::HRESULT get_RequestId(com::BSTR* Value) override { return Get("RequestId", Value); }
    com::HRESULT get_OmsOrderId(com::BSTR* Value) override { return Get("OmsOrderId", Value); }
    // Looked up under its own name: storing MarketOrderId does not fill this text.
    com::HRESULT get_MarketOrderIdAsStr(com::BSTR* Value) override { return Get("MarketOrderIdAsStr", Value); }
    com::HRESULT get_OriginalRequestId(com::BSTR* Value) override { return Get("OriginalRequestId", Value); }
    com::HRESULT get_XRef(com::BSTR* Value) override { return Get("XRef", Value); }
    com::HRESULT get_VisibleQuantity(com::LONG* Value) override { return Get("VisibleQuantity", Value); }
    com::HRESULT get_Symbol(com::BSTR* Value) override { return Get("Symbol", Value); }
    com::HRESULT get_Side(kvtlb::kvSide* Value) override { return Get("Side", Value); }
    com::HRESULT get_TransactionTime(com::DATE* Value) override { return Get("TransactionTime", Value); }
    // Volume and TotalQuantity are separate entries, so a test that wants them to agree stores
    // both, as with 300 and 300.
    com::HRESULT get_Volume(com::LONG* Value) override { return Get("Volume", Value); }
    com::HRESULT get_Price(com::CY* Value) override { return Get("Price", Value); }
    com::HRESULT get_TimeInForce(kvtlb::kvTimeInForce* Value) override { return Get("TimeInForce", Value); }
    com::HRESULT get_ExpireDate(com::DATE* Value) override { return Get("ExpireDate", Value); }
    com::HRESULT get_OrderCapacity(kvtlb::kvOrderCapacity* Value) override { return Get("OrderCapacity", Value); }
    com::HRESULT get_ExecId(com::BSTR* Value) override { return Get("ExecId", Value); }
    com::HRESULT get_ExecType(kvtlb::kvExecType* Value) override { return Get("ExecType", Value); }
    com::HRESULT get_OrderStatus(kvtlb::kvOrderStatus* Value) override { return Get("OrderStatus", Value); }
    com::HRESULT get_ExecRestatementReason(kvtlb::kvExecRestatementReason* Value) override
    {
        return Get("ExecRestatementReason", Value);
    }
    com::HRESULT get_SettleDate(com::DATE* Value) override { return Get("SettleDate", Value); }
    com::HRESULT get_LastQuantity(com::LONG* Value) override { return Get("LastQuantity", Value); }
    com::HRESULT get_LastPrice(com::CY* Value) override { return Get("LastPrice", Value); }
    com::HRESULT get_LeavesQuantity(com::LONG* Value) override { return Get("LeavesQuantity", Value); }
    com::HRESULT get_CumQuantity(com::LONG* Value) override { return Get("CumQuantity", Value); }
    com::HRESULT get_AveragePrice(com::CY* Value) override { return Get("AveragePrice", Value); }
    com::HRESULT get_TradeDate(com::DATE* Value) override { return Get("TradeDate", Value); }
    com::HRESULT get_Text(com::BSTR* Value) override { return Get("Text", Value); }
    com::HRESULT get_Tax(com::CY* Value) override { return Get("Tax", Value); }
    com::HRESULT get_Brokerage(com::CY* Value) override { return Get("Brokerage", Value); }
    com::HRESULT get_CumBrokerage(com::CY* Value) override { return Get("CumBrokerage", Value); }
    com::HRESULT get_EstimatedBrokerage(com::CY* Value) override { return Get("EstimatedBrokerage", Value); }
    com::HRESULT get_BrokerageCode(com::BSTR* Value) override { return Get("BrokerageCode", Value); }
    com::HRESULT get_LinkId(com::BSTR* Value) override { return Get("LinkId", Value); }
    com::HRESULT get_OrderGivenBy(com::BSTR* Value) override { return Get("OrderGivenBy", Value); }
    com::HRESULT get_OrderTakenBy(com::BSTR* Value) override { return Get("OrderTakenBy", Value); }
    com::HRESULT get_ExecutionInstructions(com::BSTR* Value) override { return Get("ExecutionInstructions", Value); }
    com::HRESULT get_Work(com::VARIANT_BOOL* Value) override { return Get("Work", Value); }
    com::HRESULT get_OrderType(kvtlb::kvOrderType* Value) override { return Get("OrderType", Value); }
    com::HRESULT IsOrder(com::VARIANT_BOOL* Result) override { return Get("IsOrder", Result); }
    com::HRESULT IsRequest(com::VARIANT_BOOL* Result) override { return Get("IsRequest", Result); }
    // The order passed in is ignored; the answer is whatever number is stored under the member's
    // name.
    com::HRESULT IsSameOrder(kvtlb::IKvOrderData*, com::VARIANT_BOOL* Result) override
    {
        return Get("IsSameOrder", Result);
    }
    com::HRESULT IsSameRequest(kvtlb::IKvOrderData*, com::VARIANT_BOOL* Result) override
    {
        return Get("IsSameRequest", Result);
    }
    com::HRESULT IsBuySide(com::VARIANT_BOOL* Result) override { return Get("IsBuySide", Result); }
    com::HRESULT IsSellSide(com::VARIANT_BOOL* Result) override { return Get("IsSellSide", Result); }
    com::HRESULT IsOutstandingOrder(com::VARIANT_BOOL* Result) override { return Get("IsOutstandingOrder", Result); }
    com::HRESULT IsFilledOrder(com::VARIANT_BOOL* Result) override { return Get("IsFilledOrder", Result); }
    com::HRESULT IsCancelledOrder(com::VARIANT_BOOL* Result) override { return Get("IsCancelledOrder", Result); }
    // Not worked out from other fields: it is false until a non-zero integer is stored under
    // IsWorkOrder.
    com::HRESULT IsWorkOrder(com::VARIANT_BOOL* Result) override { return Get("IsWorkOrder", Result); }
    com::HRESULT CanAmend(com::VARIANT_BOOL* Result) override { return Get("CanAmend", Result); }
    com::HRESULT CanCancel(com::VARIANT_BOOL* Result) override { return Get("CanCancel", Result); }
    com::HRESULT get_MarketOrderId(std::uint64_t* Value) override { return Get("MarketOrderId", Value); }
    com::HRESULT get_ComparisonOmsOrderId(com::BSTR* Value) override { return Get("ComparisonOmsOrderId", Value); }
    com::HRESULT get_ComparisonRequestId(com::BSTR* Value) override { return Get("ComparisonRequestId", Value); }
    // The field is ignored, so one stored text serves for whichever field is asked.
    com::HRESULT ValueAsDisplay(kvtlb::kvField, com::BSTR* Result) override { return Get("ValueAsDisplay", Result); }
    com::HRESULT get_SymbolSourceId(kvtlb::kvSymbolSourceId* Value) override { return Get("SymbolSourceId", Value); }
    com::HRESULT get_InstructionTime(com::DATE* Value) override { return Get("InstructionTime", Value); }
    com::HRESULT get_LimitPrice(com::CY* Value) override { return Get("LimitPrice", Value); }
    com::HRESULT get_TriggerValue(com::CY* Value) override { return Get("TriggerValue", Value); }
    com::HRESULT get_Notes(com::BSTR* Value) override { return Get("Notes", Value); }
    com::HRESULT get_TriggerTypeId(kvtlb::kvOrderTriggerTypeId* Value) override { return Get("TriggerTypeId", Value); }
    com::HRESULT get_LimitValue(com::CY* Value) override { return Get("LimitValue", Value); }
    com::HRESULT get_Triggered(com::VARIANT_BOOL* Value) override { return Get("Triggered", Value); }
    com::HRESULT get_AlgoId(kvtlb::kvOrderAlgoId* Value) override { return Get("AlgoId", Value); }
    com::HRESULT get_TotalQuantity(com::LONG* Value) override { return Get("TotalQuantity", Value); }

private:
    // T{} is 0 for a LONG and VARIANT_FALSE for a VARIANT_BOOL. The pointer is written unchecked
    // and must not be null.
    template <typename T>
    static com::HRESULT Zero(T* v)
    {
        *v = T{};
        return com::S_OK;
    }
    // The pointer leads into the map's node, so it stays good while other names are added and ends
    // when its own entry is erased.
    const TValue* Find(const char* name) const
    {
        auto it = Values.find(name);
        return it == Values.end() ? nullptr : &it->second;
    }
    com::HRESULT Get(const char* name, com::BSTR* v)
    {
        const TValue* x = Find(name);
        // get_if gives null when another alternative is stored, so a value of the wrong kind reads
        // as empty text, just like an absent one.
        const auto* s = x ? std::get_if<std::string>(x) : nullptr;
        *v = com::bstrFrom(com::ansiToWide(s ? *s : std::string()));
        return com::S_OK;
    }
    // DATE is a double, so without this overload the template below would look for an integer and
    // answer 0 for a stored date.
    com::HRESULT Get(const char* name, com::DATE* v)
    {
        const TValue* x = Find(name);
        const auto* d = x ? std::get_if<double>(x) : nullptr;
        *v = d ? *d : 0;
        return com::S_OK;
    }
    com::HRESULT Get(const char* name, com::CY* v)
    {
        const TValue* x = Find(name);
        const auto* n = x ? std::get_if<std::int64_t>(x) : nullptr;
        // The stored integer is the raw currency value in ten-thousandths: 451000 stands for 45.1.
        v->int64 = n ? *n : 0;
        return com::S_OK;
    }
    // Needed beside the template because VARIANT_TRUE is -1: a stored 1 must come out as -1, not
    // be cast to 1.
    com::HRESULT Get(const char* name, com::VARIANT_BOOL* v)
    {
        const TValue* x = Find(name);
        const auto* n = x ? std::get_if<std::int64_t>(x) : nullptr;
        *v = n && *n ? com::VARIANT_TRUE : com::VARIANT_FALSE;
        return com::S_OK;
    }
    // Numbers and enumerations.
    template <typename T>
    com::HRESULT Get(const char* name, T* v)
    {
        const TValue* x = Find(name);
        // The stored integer is cast to T, so 99 reaches the caller as a kvSide of 99; this is how
        // a test supplies a value outside an enumeration. An absent name gives 0, whether or not
        // the enumeration has a 0.
        const auto* n = x ? std::get_if<std::int64_t>(x) : nullptr;
        *v = static_cast<T>(n ? *n : 0);
        return com::S_OK;
    }
};

} // namespace kvtest
