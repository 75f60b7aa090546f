// The order data copy from a source that answers HasField from the input's
// first six bytes (a bit per field), every enumeration with a 32-bit value
// of the input, and Values with a VARIANT of the input's choosing. The copy
// either fills the row or fails with a KvException: never a fault, and a
// refused enumeration names itself in the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/kvhub2/com/orders/KvOrderDataUnit.h"

using namespace kvcom;

namespace {

// Runs CopyOrderData on a source object whose answers come from the input. TInput is a cursor
// shared by the set-up code and the overridden getters, so the bytes a getter sees depend on the
// order in which the copy asks. HasField alone answers from a mask fixed beforehand. Once the
// input runs out each byte reads as zero, which makes the enumeration getters fail.
struct TInput {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::size_t At = 0;
    std::uint8_t Byte() { return At < Size ? Data[At++] : 0; }
    std::int32_t Int()
    {
        // Gathered unsigned, high byte first, so the shifts cannot overflow: 00 00 01 02 gives
        // 258.
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        return static_cast<std::int32_t>(v);
    }
};

class TFuzzSource : public TKvOrderData {
public:
    // Borrowed from the caller's stack: set before the copy, and the source is released before it
    // goes.
    TInput* In = nullptr;
    std::uint64_t Fields = 0;

    com::HRESULT HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result) override
    {
        // A field without a row counterpart is answered false, and id is used only after a
        // successful lookup.
        ulmar::TOrderViewDataFieldId id{};
        *Result = KvBool(TryKvFieldToOrderViewDataFieldId(Field, id) && (Fields >> id & 1));
        return com::S_OK;
    }
    com::HRESULT get_Values(kvtlb::kvField, com::VARIANT* Value) override
    {
        com::VariantInit(Value);
        // The field asked for is ignored, so the type may not suit it. The sixth choice fails and
        // leaves the value empty.
        switch (In->Byte() % 6) {
            case 0: Value->vt = com::VT_NULL; break;
            case 1: *Value = vI4(In->Int()); break;
            // Odd numbers give half days (3 becomes 4.5), and large ones lie far outside the OLE
            // date range.
            case 2: *Value = vDate(static_cast<double>(In->Int()) * 1.5); break;
            case 3: *Value = vBstr(KvBstr(std::string(In->Byte() % 8, 'x'))); break;
            case 4: *Value = vBool(In->Byte() & 1); break;
            default: return static_cast<com::HRESULT>(0x80004005u);
        }
        return com::S_OK;
    }
// Each call takes five bytes, four for the value and one for the result. The value is written even
// when the call fails, which happens when the low six bits are zero: 0x00, 0x40, 0x80 or 0xC0.
#define FUZZ_ENUM(Name, Type)                                 \
    com::HRESULT get_##Name(kvtlb::Type* Value) override      \
    {                                                         \
        *Value = static_cast<kvtlb::Type>(In->Int());         \
        return (In->Byte() & 0x3F) ? com::S_OK : com::E_FAIL; \
    }
    FUZZ_ENUM(SymbolSourceId, kvSymbolSourceId)
    FUZZ_ENUM(Side, kvSide)
    FUZZ_ENUM(TimeInForce, kvTimeInForce)
    FUZZ_ENUM(OrderCapacity, kvOrderCapacity)
    FUZZ_ENUM(ExecType, kvExecType)
    FUZZ_ENUM(OrderStatus, kvOrderStatus)
    FUZZ_ENUM(ExecRestatementReason, kvExecRestatementReason)
    FUZZ_ENUM(OrderType, kvOrderType)
    FUZZ_ENUM(TriggerTypeId, kvOrderTriggerTypeId)
    FUZZ_ENUM(AlgoId, kvOrderAlgoId)
#undef FUZZ_ENUM
    com::HRESULT get_MarketOrderIdAsStr(com::BSTR* Value) override
    {
        std::string text;
        // Up to 23 characters, so the text may be empty or too long for 64 bits; a remainder of 10
        // gives ':'.
        for (int n = In->Byte() % 24; n > 0; --n)
            text.push_back(static_cast<char>('0' + In->Byte() % 11)); // now and then not a digit
        *Value = KvBstr(text);
        return com::S_OK;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = [] {
        InitInternalServices();
        InternalServices().SetReportLog([](const std::string&) {});
        return true;
    }();
    (void)started;
    TInput in{data, size};
    com::CComObject<TFuzzSource>* source = nullptr;
    if (com::FAILED(com::CComObject<TFuzzSource>::CreateInstance(&source)))
        std::abort();
    // CreateInstance leaves the count at zero; this reference keeps the object until Release.
    source->AddRef();
    // The first byte ends up in bits 40 to 47, and bits from 48 up stay zero.
    for (int i = 0; i < 6; ++i)
        source->Fields = source->Fields << 8 | in.Byte();
    source->In = &in;
    // A process-wide setting, so it is put back to true after the copy.
    InternalServices().Int64Supported = in.Byte() & 1;
    ulmar::TOrderViewData row, target;
    row.SetText(ulmar::TOrderViewData::fAccountId, "A1");
    row.Set(ulmar::TOrderViewData::fExpireDate, 45000.25);
    source->Row = &row;
    try {
        InternalServices().CopyOrderData(source, target);
    } catch (const KvException& e) {
        const std::string text = e.what();
        // Tests for a prefix. Exceptions of types not caught here escape and end the run.
        if (text.rfind("CopyOrderData: Invalid Source ", 0) != 0)
            std::abort();
    } catch (const EOleSysError&) {
        // a failing source member
    }
    source->Release();
    InternalServices().Int64Supported = true;
    return 0;
}
