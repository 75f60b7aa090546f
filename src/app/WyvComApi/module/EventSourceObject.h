#pragma once
// The bases every creatable object of the library shares: the multi-threaded
// object root, the class object, error information for its interface, late
// binding over it, and one connection point for its events, whose sinks are
// held in the Global Interface Table. WYVCOM_EVENT_SOURCE_MAP gives such an
// object's interface map: its interface, IDispatch through it, error
// information and the connection point container.

#include "app/WyvComApi/module/GitSinks.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/comclass/ErrorInfo.h"

namespace wyv::comapi {

template <class T, const com::CLSID* clsid, class I, const com::IID* iid, template <class, class> class Events>
class CEventSourceObject : public com::CComObjectRootEx<com::CComMultiThreadModel>,
                           public com::CComCoClass<T, clsid>,
                           public com::ISupportErrorInfoImpl<iid>,
                           public com::IConnectionPointContainerImpl<T, Events<T, CGitSinks>>,
                           public Events<T, CGitSinks>,
                           public com::IDispatchImpl<I> {
};

} // namespace wyv::comapi

#define WYVCOM_EVENT_SOURCE_MAP(klass, I)                 \
    DECLARE_NOT_AGGREGATABLE(klass)                       \
    BEGIN_COM_MAP(klass)                                  \
    COM_INTERFACE_ENTRY(I)                                \
    COM_INTERFACE_ENTRY2(::com::IDispatch, I)             \
    COM_INTERFACE_ENTRY(::com::ISupportErrorInfo)         \
    COM_INTERFACE_ENTRY(::com::IConnectionPointContainer) \
    END_COM_MAP()
