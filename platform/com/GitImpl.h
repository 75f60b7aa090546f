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

// A new proxy in apartment `client` for the object whose references `refs`
// holds (its identity among them), queried for `wanted`. `known` of
// interface `knownIid` (held by `refs` too) serves that interface without a
// call into the object's apartment; so does IID_IUnknown.
HRESULT proxyFor(const std::shared_ptr<Export>& refs, IUnknown* identity, const ApartmentPtr& client, REFIID knownIid,
                 IUnknown* known, REFIID wanted, void** out);

// The same for the interface pointers in `value`, in place.
HRESULT wrapVariantFor(VARIANT* value, const ApartmentPtr& from, const ApartmentPtr& to);

} // namespace com::detail
