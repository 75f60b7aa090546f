/*
 * Serves the rows of the static field table through a cursor that is nothing but a row number.
 * Moving the cursor never fails for its position: it may stand before or after the table, and only
 * reading a row there raises an error. The members run their work through frame, so an exception
 * becomes a report or an HRESULT and does not leave the method. The record also describes itself,
 * listing the four fields it can answer for in get_Values.
 */
#include "app/kvhub2/com/types/KvFieldDefinitionRecUnit.h"

#include "app/kvhub2/com/types/FieldTables.h"
#include "app/kvhub2/com/types/InternalServicesUnit.h"
#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"

namespace kvcom {

namespace {

constexpr const char16_t* kProgId = u"kvhub2.KvFieldDefinitionRec";
constexpr com::LONG kLast = static_cast<com::LONG>(FieldKvInfoCount) - 1;
// The range test in ownField and the switch in get_Values cover these same fields, so the three
// have to change together.
const TFieldArray kOwnFields{kvtlb::kvField_Field, kvtlb::kvField_FieldName, kvtlb::kvField_FieldDisplay,
                             kvtlb::kvField_FieldDescription};

template <typename Work>
com::HRESULT frame(Work&& work)
{
    return KvCall(kProgId, kvtlb::IID_IKvFieldDefinitionRec, work);
}

// COM's true is -1, with all bits set, so a plain bool must not be stored in a VARIANT_BOOL as 1.
com::VARIANT_BOOL toBool(bool b) { return b ? com::VARIANT_TRUE : com::VARIANT_FALSE; }

// Out values are emptied before the work, because a failure handled internally still returns S_OK
// and the caller then reads the value.
void clear(com::BSTR* out)
{
    if (out)
        *out = nullptr;
}

void clear(com::VARIANT* out)
{
    if (out)
        com::VariantInit(out);
}

com::BSTR bstrOf(const char* text) { return com::bstrFrom(com::ansiToWide(text)); }

// A range test, which holds only while the enumerators from kvField_Field to
// kvField_FieldDescription stay consecutive.
bool ownField(std::int32_t field) { return field >= kvtlb::kvField_Field && field <= kvtlb::kvField_FieldDescription; }

} // namespace

com::HRESULT TKvFieldDefinitionRec::Create(com::LONG index, kvtlb::IKvFieldDefinitionRec** out)
{
    com::CComObject<TKvFieldDefinitionRec>* object = nullptr;
    com::HRESULT hr = com::CComObject<TKvFieldDefinitionRec>::CreateInstance(&object);
    if (com::FAILED(hr))
        return hr;
    // The index is stored unchecked; one outside the table shows up when a row is first read.
    object->Index = index;
    object->AddRef();
    *out = object;
    return com::S_OK;
}

namespace {

// The row under the cursor; outside the table a range error.
const TFieldKvInfo& rowAt(com::LONG index)
{
    // Needed before each table access, since Create and put_Index accept any number.
    if (index < 0 || index > kLast)
        RaiseRangeError();
    return FieldKvInfos[index];
}

} // namespace

com::HRESULT TKvFieldDefinitionRec::get_Index(com::LONG* Value)
{
    return frame([&] { *Value = Index; });
}

com::HRESULT TKvFieldDefinitionRec::put_Index(com::LONG Value)
{
    return frame([&] { Index = Value; });
}

com::HRESULT TKvFieldDefinitionRec::Prev(com::VARIANT_BOOL* Result)
{
    // Steps back and tells whether a row is there. With 338 rows, an Index of 500 is first pulled
    // to 338 and then steps to 337, the last row; from 0 it steps to -1 and answers false.
    return frame([&] {
        if (Index > kLast + 1)
            Index = kLast + 1;
        if (Index < 0) {
            *Result = com::VARIANT_FALSE;
            return;
        }
        --Index;
        *Result = toBool(Index >= 0);
    });
}

com::HRESULT TKvFieldDefinitionRec::Next(com::VARIANT_BOOL* Result)
{
    // The mirror of Prev: -7 is first pulled to -1 and steps to row 0, while 337 steps to 338 and
    // answers false. Past the end Index is not raised further, so repeated calls cannot overflow
    // it.
    return frame([&] {
        if (Index < -1)
            Index = -1;
        if (Index > kLast) {
            *Result = com::VARIANT_FALSE;
            return;
        }
        ++Index;
        *Result = toBool(Index <= kLast);
    });
}

com::HRESULT TKvFieldDefinitionRec::get_FieldsAsVar(com::VARIANT* Value)
{
    clear(Value);
    return frame([&] { FieldArrayToVariant(kOwnFields, *Value); });
}

com::HRESULT TKvFieldDefinitionRec::get_FieldCount(com::LONG* Value)
{
    return frame([&] { *Value = static_cast<com::LONG>(kOwnFields.size()); });
}

com::HRESULT TKvFieldDefinitionRec::HasField(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    return frame([&] { *Result = toBool(ownField(Field)); });
}

com::HRESULT TKvFieldDefinitionRec::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result)
{
    // The answer depends on the field alone: it is true for an empty description and also while
    // the cursor stands outside the table.
    return HasField(Field, Result);
}

com::HRESULT TKvFieldDefinitionRec::get_Values(kvtlb::kvField Field, com::VARIANT* Value)
{
    clear(Value);
    return frame([&] {
        // Tested before the row is fetched, so a foreign field gives VT_NULL even when the cursor
        // is off the table.
        if (!ownField(Field)) {
            Value->vt = com::VT_NULL;
            return;
        }
        const TFieldKvInfo& row = rowAt(Index);
        switch (Field) {
            case kvtlb::kvField_Field:
                Value->vt = com::VT_I4;
                Value->lVal = row.Field;
                break;
            case kvtlb::kvField_FieldName:
                Value->vt = com::VT_BSTR;
                Value->bstrVal = bstrOf(row.Name);
                break;
            case kvtlb::kvField_FieldDisplay:
                Value->vt = com::VT_BSTR;
                Value->bstrVal = bstrOf(row.Display);
                break;
            default: // the description as stored, without the property's fallback
                Value->vt = com::VT_BSTR;
                Value->bstrVal = bstrOf(row.Description);
                break;
        }
    });
}

com::HRESULT TKvFieldDefinitionRec::get_BOF(com::VARIANT_BOOL* Value)
{
    return frame([&] { *Value = toBool(Index < 0); });
}

com::HRESULT TKvFieldDefinitionRec::put_BOF(com::VARIANT_BOOL)
{
    // The value written is ignored: writing false moves the cursor too. The following Next lands
    // on row 0.
    return frame([&] { Index = -1; });
}

com::HRESULT TKvFieldDefinitionRec::get_EOF(com::VARIANT_BOOL* Value)
{
    return frame([&] { *Value = toBool(Index > kLast); });
}

com::HRESULT TKvFieldDefinitionRec::put_EOF(com::VARIANT_BOOL)
{
    // As with BOF, the value written does not matter; the following Prev lands on the last row.
    return frame([&] { Index = kLast + 1; });
}

com::HRESULT TKvFieldDefinitionRec::get_Fields(com::SAFEARRAY** Value)
{
    return frame([&] { *Value = FieldArrayToSafeArray(kOwnFields); });
}

com::HRESULT TKvFieldDefinitionRec::get_Field(kvtlb::kvField* Value)
{
    return frame([&] { *Value = static_cast<kvtlb::kvField>(rowAt(Index).Field); });
}

com::HRESULT TKvFieldDefinitionRec::get_Name(com::BSTR* Value)
{
    clear(Value);
    return frame([&] { *Value = bstrOf(rowAt(Index).Name); });
}

com::HRESULT TKvFieldDefinitionRec::get_Description(com::BSTR* Value)
{
    clear(Value);
    return frame([&] {
        // An empty description is replaced by the display text, so the two members may give the
        // same string. The test reads the first character, so Description in the table must not be
        // a null pointer.
        const TFieldKvInfo& row = rowAt(Index);
        *Value = bstrOf(*row.Description ? row.Description : row.Display);
    });
}

com::HRESULT TKvFieldDefinitionRec::get_Display(com::BSTR* Value)
{
    clear(Value);
    return frame([&] { *Value = bstrOf(rowAt(Index).Display); });
}

} // namespace kvcom
