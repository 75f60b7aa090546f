// The interface maps of the library's objects: an object serves its
// interface and each one that interface derives from (as the type library
// lists them), error info and, if it fires events, its connection points.
#pragma once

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
