/*
 * Answers the property getters through two helpers that refuse a null out pointer, one copying a
 * number and the other allocating a new string, so a caller frees its own text and not the one the
 * destructor frees.
 */
#include "app/WyvComApi/messages/MsgFieldDescriptor.h"

namespace wyv::comapi {

namespace {

com::HRESULT copyNumber(std::int16_t value, std::int16_t* out)
{
    if (!out)
        return com::E_POINTER;
    *out = value;
    return com::S_OK;
}

com::HRESULT copyText(com::BSTR value, com::BSTR* out)
{
    if (!out)
        return com::E_POINTER;
    const com::UINT length = com::SysStringLen(value);
    *out = com::SysAllocStringLen(value, length);
    // A null result means out of memory only if there was text to copy: a null BSTR has length 0
    // and gives S_OK.
    return *out || length == 0 ? com::S_OK : com::E_OUTOFMEMORY;
}

} // namespace

CMsgFieldDescriptor::~CMsgFieldDescriptor()
{
    com::SysFreeString(m_fieldName);
    com::SysFreeString(m_fieldDescription);
}

com::HRESULT CMsgFieldDescriptor::get_FieldId(std::int16_t* pVal) { return copyNumber(m_fieldId, pVal); }
com::HRESULT CMsgFieldDescriptor::get_FieldName(com::BSTR* pVal) { return copyText(m_fieldName, pVal); }
com::HRESULT CMsgFieldDescriptor::get_FieldDescription(com::BSTR* pVal) { return copyText(m_fieldDescription, pVal); }
com::HRESULT CMsgFieldDescriptor::get_FieldType(std::int16_t* pVal) { return copyNumber(m_fieldType, pVal); }
com::HRESULT CMsgFieldDescriptor::get_FieldMaxSize(std::int16_t* pVal) { return copyNumber(m_fieldMaxSize, pVal); }

} // namespace wyv::comapi
