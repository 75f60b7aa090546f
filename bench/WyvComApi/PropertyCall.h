#pragma once
// A property put, then got, through Invoke by DISPID, as a script host makes
// the calls: `put` holds what goes in (its type set once), `result` what comes
// back. Both are cleared at the end.
#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"

struct CPropertyCall {
    com::VARIANT put;
    com::VARIANT result;

    explicit CPropertyCall(com::VARTYPE type)
    {
        com::VariantInit(&put);
        put.vt = type;
        com::VariantInit(&result);
    }
    ~CPropertyCall()
    {
        com::VariantClear(&put);
        com::VariantClear(&result);
    }
    CPropertyCall(const CPropertyCall&) = delete;
    CPropertyCall& operator=(const CPropertyCall&) = delete;

    void putThenGet(com::IDispatch& object, com::DISPID id)
    {
        object.Invoke(id, com::IID_NULL, 0, com::DISPATCH_PROPERTYPUT, &m_putParams, nullptr, nullptr, nullptr);
        object.Invoke(id, com::IID_NULL, 0, com::DISPATCH_PROPERTYGET, &m_getParams, &result, nullptr, nullptr);
    }

private:
    com::DISPID m_named = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS m_putParams{&put, &m_named, 1, 1};
    com::DISPPARAMS m_getParams{nullptr, nullptr, 0, 0};
};
