// The read-only type information of one interface, over its generated table:
// what IDispatch::GetTypeInfo hands out. Only the questions callers ask are
// answered (identity and kind, member names, documentation, late-bound calls);
// the other questions of a full type description are not part of it.
#pragma once

#include "platform/com/Iids.h"
#include "platform/comclass/TypeTable.h"

namespace com {

enum TYPEKIND : WORD { TKIND_INTERFACE = 3, TKIND_DISPATCH = 4, TKIND_COCLASS = 5 };

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    TYPEKIND typekind;
    WORD cFuncs;    // own members
    WORD cbSizeVft; // bytes of the table, bases included
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};

constexpr DISPID MEMBERID_NIL = DISPID_UNKNOWN;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct ITypeInfo : IUnknown {
    // The attributes are the object's own; ReleaseTypeAttr ends their use.
    virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
    // The member's name then its parameters' names, at most `max`;
    // TYPE_E_ELEMENTNOTFOUND for an unknown id.
    virtual HRESULT GetNames(DISPID id, BSTR* names, UINT max, UINT* count) = 0;
    virtual HRESULT GetIDsOfNames(OLECHAR** names, UINT count, DISPID* ids) = 0;
    // Calls `instance` (an interface pointer of this type) by DISPID.
    virtual HRESULT Invoke(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                           UINT* argErr) = 0;
    // MEMBERID_NIL gives the interface's own name and help string. Null
    // out-pointers are skipped.
    virtual HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) = 0;
};

#pragma GCC diagnostic pop

constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = code(0x8002802B);

template <>
struct InterfaceTraits<ITypeInfo> : InterfaceId<IID_ITypeInfo> {
};

// A new type-info object over `info` (which lives as long as the module).
HRESULT CreateTableTypeInfo(const InterfaceInfo& info, ITypeInfo** out);

} // namespace com
