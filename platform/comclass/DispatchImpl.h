// IDispatch of a dual interface served from its generated table: names to
// DISPIDs without regard to case, Invoke through the typed thunks, and the
// read-only type-info object of the interface.
#pragma once

#include "platform/comclass/TypeInfo.h"
#include "platform/comclass/TypeTable.h"

namespace com {

// I: a generated dual interface. The class deriving from IDispatchImpl<I>
// implements I's own members; the IUnknown slots come from the object root.
template <class I>
class IDispatchImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        return CreateTableTypeInfo(*InterfaceTraits<I>::info, info);
    }
    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override
    {
        return tableGetIDsOfNames(*InterfaceTraits<I>::info, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override
    {
        return tableInvoke(*InterfaceTraits<I>::info, static_cast<I*>(this), id, flags, params, result, excep, argErr);
    }
};

} // namespace com
