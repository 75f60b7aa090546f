// Inside the runtime: the Global Interface Table and the making of proxies.
#pragma once

#include "platform/com/ApartmentImpl.h"
#include "platform/com/Variant.h"

namespace com::detail {

// CoCreateInstance of CLSID_StdGlobalInterfaceTable.
HRESULT globalInterfaceTable(IUnknown* outer, REFIID iid, void** object);

// Makes `object`, usable in apartment `from` (this thread is one of its
// threads), usable in apartment `to`: the object itself when they are the
// same, otherwise a new proxy whose calls run in `from`. Null gives null.
HRESULT wrapFor(IUnknown* object, REFIID iid, const ApartmentPtr& from, const ApartmentPtr& to, void** out);

// The same for the interface pointers in `value`, in place.
HRESULT wrapVariantFor(VARIANT* value, const ApartmentPtr& from, const ApartmentPtr& to);

} // namespace com::detail
