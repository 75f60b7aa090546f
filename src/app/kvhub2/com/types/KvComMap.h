// The interface maps of the library's objects: an object serves its
// interface and each one that interface derives from (as the type library
// lists them), error info and, if it fires events, its connection points.
#pragma once

#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"
#include "platform/comclass/ObjectRoot.h"
#include "kvtlb/kvhub2Members.h"

#define KV_COM_MAP(Class, I)                    \
    BEGIN_COM_MAP(Class)                        \
    KVTLB_ENTRIES(I)                            \
    COM_INTERFACE_ENTRY(com::ISupportErrorInfo) \
    END_COM_MAP()
#define KV_EVENT_COM_MAP(Class, I)                      \
    BEGIN_COM_MAP(Class)                                \
    KVTLB_ENTRIES(I)                                    \
    COM_INTERFACE_ENTRY(com::ISupportErrorInfo)         \
    COM_INTERFACE_ENTRY(com::IConnectionPointContainer) \
    END_COM_MAP()

namespace kvcom {

// The COM side of an object of the library without events: T the object, I
// its interface, whose failures the object reports through error info.
template <class T, class I, const com::CLSID* Clsid, const com::IID* Iid>
class TKvComObject : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                     public com::CComCoClass<T, Clsid>,
                     public com::ISupportErrorInfoImpl<Iid>,
                     public com::IDispatchImpl<I> {
};

// The COM side of an object of the library without events or error info.
template <class T, class I, const com::CLSID* Clsid>
class TKvPlainComObject : public com::CComObjectRootEx<com::CComSingleThreadModel>,
                          public com::CComCoClass<T, Clsid>,
                          public com::IDispatchImpl<I> {
};

} // namespace kvcom
