// SAFEARRAY: a counted, bounded, lockable array of one element type. Bounds
// are given to SafeArrayCreate first dimension first; `rgsabound` holds them
// last dimension first. Indices passed to Get/PutElement are first dimension
// first, and the first dimension varies fastest in memory.
#pragma once

#include "platform/com/Variant.h"

namespace com {

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

// Element types: VT_UI1, VT_I1, VT_I4, VT_BSTR, VT_VARIANT, VT_DISPATCH.
// Null for another type, no dimension, or a size that does not fit memory.
// Elements start zeroed (empty texts, VT_EMPTY values, null interfaces).
COMRT_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
COMRT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
// Frees the elements and the array; DISP_E_ARRAYISLOCKED while locked.
COMRT_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
COMRT_API HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy);
COMRT_API HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* vt);
COMRT_API UINT SafeArrayGetDim(const SAFEARRAY* array);
COMRT_API UINT SafeArrayGetElemsize(const SAFEARRAY* array);
// `dim` counts from 1; DISP_E_BADINDEX outside 1..dims.
COMRT_API HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, LONG* bound);
COMRT_API HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, LONG* bound);
// Copies out (a BSTR or VARIANT duplicated, an interface AddRef'ed); the
// caller owns the copy. DISP_E_BADINDEX for an index outside its bounds.
COMRT_API HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
// Stores a copy, freeing the element it replaces. `value` is the BSTR itself
// (not its address) for BSTR arrays, and the interface pointer for DISPATCH.
COMRT_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, void* value);
COMRT_API HRESULT SafeArrayLock(SAFEARRAY* array);
// E_UNEXPECTED when not locked.
COMRT_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Locks and gives the element storage.
COMRT_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
COMRT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);

} // namespace com
