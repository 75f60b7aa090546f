/*
 * Implements three stand-alone COM objects that have no engine item behind them. The data object
 * and the service status record give fixed empty answers. The custom record does keep state:
 * SetFields chooses its fields, SetValue fills them, and the getters read them back through Find.
 * SetFields must come first, since SetValue refuses a field that is not in the list, and calling
 * it again discards the values set so far.
 */
#include "app/kvhub2/com/orders/KvCustomUnit.h"

namespace kvcom {

namespace {

// A member that succeeds with value, once there is somewhere to put it.
template <typename T, typename V>
com::HRESULT answer(T* out, V value)
{
    if (!out)
        return com::E_POINTER;
    *out = value;
    return com::S_OK;
}

} // namespace

// ---- the custom data object ----

com::HRESULT TKvCustom::get_Connection(kvtlb::IKvConnection** Value) { return answer(Value, nullptr); }

com::HRESULT TKvCustom::get_ErrorText(com::BSTR* Value)
{
    // The empty text is a string of its own, which the caller frees like any other.
    if (!Value)
        return com::E_POINTER;
    *Value = KvBstr(std::string());
    return com::S_OK;
}

com::HRESULT TKvCustom::get_Subscribed(com::VARIANT_BOOL* Value) { return answer(Value, com::VARIANT_FALSE); }

com::HRESULT TKvCustom::get_TableRecs(com::LONG, kvtlb::IKvRec** Value) { return answer(Value, nullptr); }

// ---- the custom record ----

void TKvCustomRec::FinalRelease() { Clear(); }

// A VARIANT has no destructor, so each one must be cleared by hand before the vector drops it;
// otherwise its string or interface reference would leak.
void TKvCustomRec::Clear()
{
    for (TFieldValue& e : FFieldValues)
        com::VariantClear(&e.Value);
    FFieldValues.clear();
}

TKvCustomRec::TFieldValue* TKvCustomRec::Find(std::int32_t field)
{
    for (TFieldValue& e : FFieldValues)
        if (e.Field == field)
            return &e;
    return nullptr;
}

TFieldArray TKvCustomRec::FieldIds() const
{
    TFieldArray ids;
    ids.reserve(FFieldValues.size());
    for (const TFieldValue& e : FFieldValues)
        ids.push_back(e.Field);
    return ids;
}

com::HRESULT TKvCustomRec::get_Index(com::LONG* Value) { return answer(Value, 0); }

com::HRESULT TKvCustomRec::get_BOF(com::VARIANT_BOOL* Value) { return answer(Value, com::VARIANT_FALSE); }

com::HRESULT TKvCustomRec::get_EOF(com::VARIANT_BOOL* Value) { return answer(Value, com::VARIANT_FALSE); }

com::HRESULT TKvCustomRec::get_FieldsAsVar(com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    return Frame([&] { FieldArrayToVariant(FieldIds(), *Value); });
}

com::HRESULT TKvCustomRec::get_Fields(com::SAFEARRAY** Value)
{
    if (!Value)
        return com::E_POINTER;
    *Value = nullptr;
    return Frame([&] { *Value = FieldArrayToSafeArray(FieldIds()); });
}

com::HRESULT TKvCustomRec::get_FieldCount(com::LONG* Value)
{
    return answer(Value, static_cast<com::LONG>(FFieldValues.size()));
}

com::HRESULT TKvCustomRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    return answer(Result, KvBool(Find(Field) != nullptr));
}

com::HRESULT TKvCustomRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    if (!Result)
        return com::E_POINTER;
    // Null is what SetFields puts in, so a listed field counts as without value until SetValue
    // gives it something else. An Empty variant counts as a value.
    const TFieldValue* e = Find(Field);
    *Result = KvBool(e && e->Value.vt != com::VT_NULL);
    return com::S_OK;
}

com::HRESULT TKvCustomRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    return Frame([&] {
        TFieldValue* e = Find(Field);
        // A field outside the list is an error here, whereas HasValue just answers false for it.
        if (!e)
            throw KvException("CustomRec does not contain Field: " + KvFieldToKvName(Field));
        const com::HRESULT hr = com::VariantCopy(Value, &e->Value);
        if (com::FAILED(hr))
            throw EOleSysError(hr);
    });
}

com::HRESULT TKvCustomRec::SetFields(com::SAFEARRAY* Value)
{
    return Frame([&] {
        TFieldArray ids;
        // The array is converted before Clear runs, so if the conversion raises, the earlier
        // fields and values stay as they were.
        SafeArrayToFieldArray(Value, ids);
        Clear();
        FFieldValues.reserve(ids.size());
        for (std::int32_t id : ids) {
            TFieldValue e{id, {}};
            com::VariantInit(&e.Value);
            e.Value.vt = com::VT_NULL;
            // The plain copy of the struct is harmless because a Null variant owns nothing. A
            // field listed twice gets two entries, but Find reaches only the first.
            FFieldValues.push_back(e);
        }
    });
}

com::HRESULT TKvCustomRec::SetValue(kvtlb::kvField Field, com::VARIANT Value)
{
    return Frame([&] {
        TFieldValue* e = Find(Field);
        if (!e)
            throw KvException("Unsupported Field: " + KvFieldToKvName(Field));
        com::VARIANT copy{};
        com::VariantInit(&copy);
        // The new value is copied before the old one is cleared, so a failed copy leaves the field
        // unchanged.
        const com::HRESULT hr = com::VariantCopy(&copy, &Value);
        if (com::FAILED(hr))
            throw EOleSysError(hr);
        com::VariantClear(&e->Value);
        // Ownership moves with this plain assignment, so copy must not be cleared afterwards.
        e->Value = copy;
    });
}

// ---- the service status record ----

com::HRESULT TKvExtServiceRec::get_FieldsAsVar(com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    return com::S_OK;
}

com::HRESULT TKvExtServiceRec::get_Values(kvtlb::kvField, com::VARIANT* Value)
{
    if (!Value)
        return com::E_POINTER;
    com::VariantInit(Value);
    return com::S_OK;
}

} // namespace kvcom
