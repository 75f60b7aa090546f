#include "platform/com/SafeArray.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/com/Dispatch.h"

namespace com {

namespace {

// The element type lives in a hidden word just before the header.
constexpr std::size_t kHidden = 16;

VARTYPE& hiddenType(const SAFEARRAY* a)
{
    return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(const_cast<SAFEARRAY*>(a)) - kHidden);
}

struct ElementKind {
    VARTYPE vt;
    ULONG size;
    USHORT features;
};

constexpr ElementKind kKinds[] = {
    {VT_UI1, 1, 0},
    {VT_I1, 1, 0},
    {VT_I2, 2, 0},
    {VT_I4, 4, 0},
    {VT_BSTR, sizeof(BSTR), FADF_BSTR},
    {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
    {VT_DISPATCH, sizeof(IDispatch*), FADF_DISPATCH}, // NOLINT(bugprone-sizeof-expression): the array holds pointers
};

const ElementKind* kindOf(VARTYPE vt)
{
    for (const auto& k : kKinds)
        if (k.vt == vt)
            return &k;
    return nullptr;
}

// Bound of dimension `dim` (1-based, creation order).
const SAFEARRAYBOUND& boundOf(const SAFEARRAY* a, UINT dim) { return a->rgsabound[a->cDims - dim]; }

std::size_t elementCount(const SAFEARRAY* a)
{
    std::size_t n = 1;
    for (UINT d = 0; d < a->cDims; ++d)
        n *= a->rgsabound[d].cElements;
    return n;
}

bool offsetOf(const SAFEARRAY* a, const LONG* indices, std::size_t& offset)
{
    std::size_t cell = 0;
    std::size_t stride = 1;
    for (UINT d = 1; d <= a->cDims; ++d) {
        const SAFEARRAYBOUND& b = boundOf(a, d);
        std::int64_t rel = std::int64_t{indices[d - 1]} - b.lLbound;
        if (rel < 0 || rel >= std::int64_t{b.cElements})
            return false;
        cell += static_cast<std::size_t>(rel) * stride;
        stride *= b.cElements;
    }
    offset = cell * a->cbElements;
    return true;
}

void releaseElement(VARTYPE vt, void* cell)
{
    if (vt == VT_BSTR) {
        SysFreeString(*static_cast<BSTR*>(cell));
        *static_cast<BSTR*>(cell) = nullptr;
    } else if (vt == VT_VARIANT) {
        VariantClear(static_cast<VARIANT*>(cell));
    } else if (vt == VT_DISPATCH) {
        if (auto* p = *static_cast<IDispatch**>(cell))
            p->Release();
        *static_cast<IDispatch**>(cell) = nullptr;
    }
}

// Copies one element from `from` into the zeroed or released cell `to`.
HRESULT copyElement(VARTYPE vt, ULONG size, const void* from, void* to)
{
    if (vt == VT_BSTR) {
        BSTR src = *static_cast<const BSTR*>(from);
        BSTR dup = src ? SysAllocStringLen(src, SysStringLen(src)) : nullptr;
        if (src && !dup)
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(to) = dup;
    } else if (vt == VT_VARIANT) {
        VariantInit(static_cast<VARIANT*>(to));
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    } else if (vt == VT_DISPATCH) {
        IDispatch* p = *static_cast<IDispatch* const*>(from);
        if (p)
            p->AddRef();
        *static_cast<IDispatch**>(to) = p;
    } else {
        std::memcpy(to, from, size);
    }
    return S_OK;
}

SAFEARRAY* allocate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds)
{
    const ElementKind* kind = kindOf(vt);
    if (!kind || dims == 0 || dims > 0xFFFF || !bounds)
        return nullptr;
    std::size_t count = 1;
    for (UINT d = 0; d < dims; ++d) {
        std::size_t n = bounds[d].cElements;
        if (n != 0 && count > std::numeric_limits<std::size_t>::max() / kind->size / n)
            return nullptr;
        count *= n;
    }
    std::size_t header = sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    char* block = static_cast<char*>(std::calloc(1, kHidden + header));
    if (!block)
        return nullptr;
    auto* a = reinterpret_cast<SAFEARRAY*>(block + kHidden);
    a->cDims = static_cast<USHORT>(dims);
    a->fFeatures = static_cast<USHORT>(kind->features | FADF_HAVEVARTYPE);
    a->cbElements = kind->size;
    for (UINT d = 0; d < dims; ++d)
        a->rgsabound[dims - 1 - d] = bounds[d];
    hiddenType(a) = vt;
    a->pvData = std::calloc(count ? count : 1, kind->size);
    if (!a->pvData) {
        std::free(block);
        return nullptr;
    }
    // Zero bytes are a valid empty element of every kind (VT_EMPTY is 0).
    return a;
}

void freeArray(SAFEARRAY* a)
{
    std::free(a->pvData);
    std::free(reinterpret_cast<char*>(a) - kHidden);
}

} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) { return allocate(vt, dims, bounds); }

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count)
{
    SAFEARRAYBOUND bound{count, lowerBound};
    return allocate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a)
{
    if (!a)
        return S_OK;
    if (a->cLocks)
        return DISP_E_ARRAYISLOCKED;
    VARTYPE vt = hiddenType(a);
    char* data = static_cast<char*>(a->pvData);
    std::size_t n = elementCount(a);
    for (std::size_t i = 0; i < n; ++i)
        releaseElement(vt, data + i * a->cbElements);
    freeArray(a);
    return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* a, SAFEARRAY** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    if (!a)
        return S_OK;
    VARTYPE vt = hiddenType(a);
    std::vector<SAFEARRAYBOUND> order(a->cDims);
    for (UINT d = 1; d <= a->cDims; ++d)
        order[d - 1] = boundOf(a, d);
    SAFEARRAY* out = allocate(vt, a->cDims, order.data());
    if (!out)
        return E_OUTOFMEMORY;
    const char* from = static_cast<const char*>(a->pvData);
    char* to = static_cast<char*>(out->pvData);
    std::size_t n = elementCount(a);
    for (std::size_t i = 0; i < n; ++i) {
        HRESULT hr = copyElement(vt, a->cbElements, from + i * a->cbElements, to + i * a->cbElements);
        if (FAILED(hr)) {
            SafeArrayDestroy(out);
            return hr;
        }
    }
    *copy = out;
    return S_OK;
}

HRESULT SafeArrayGetVartype(const SAFEARRAY* a, VARTYPE* vt)
{
    if (!a || !vt)
        return E_INVALIDARG;
    *vt = hiddenType(a);
    return S_OK;
}

UINT SafeArrayGetDim(const SAFEARRAY* a) { return a ? a->cDims : 0; }

UINT SafeArrayGetElemsize(const SAFEARRAY* a) { return a ? a->cbElements : 0; }

HRESULT SafeArrayGetLBound(const SAFEARRAY* a, UINT dim, LONG* bound)
{
    if (!a || !bound)
        return E_INVALIDARG;
    if (dim < 1 || dim > a->cDims)
        return DISP_E_BADINDEX;
    *bound = boundOf(a, dim).lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* a, UINT dim, LONG* bound)
{
    if (!a || !bound)
        return E_INVALIDARG;
    if (dim < 1 || dim > a->cDims)
        return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = boundOf(a, dim);
    *bound = static_cast<LONG>(std::int64_t{b.lLbound} + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, const LONG* indices, void* value)
{
    if (!a || !indices || !value)
        return E_INVALIDARG;
    std::size_t offset = 0;
    if (!offsetOf(a, indices, offset))
        return DISP_E_BADINDEX;
    return copyElement(hiddenType(a), a->cbElements, static_cast<char*>(a->pvData) + offset, value);
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, const LONG* indices, void* value)
{
    if (!a || !indices)
        return E_INVALIDARG;
    VARTYPE vt = hiddenType(a);
    if (!value && vt != VT_BSTR && vt != VT_DISPATCH)
        return E_INVALIDARG;
    std::size_t offset = 0;
    if (!offsetOf(a, indices, offset))
        return DISP_E_BADINDEX;
    void* cell = static_cast<char*>(a->pvData) + offset;
    // Copy first so that a failed copy leaves the old element in place.
    alignas(VARIANT) unsigned char fresh[sizeof(VARIANT)] = {};
    const void* from = value;
    if (vt == VT_BSTR || vt == VT_DISPATCH)
        from = &value;
    HRESULT hr = copyElement(vt, a->cbElements, from, fresh);
    if (FAILED(hr))
        return hr;
    releaseElement(vt, cell);
    std::memcpy(cell, fresh, a->cbElements);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a)
{
    if (!a)
        return E_INVALIDARG;
    if (a->cLocks == std::numeric_limits<ULONG>::max())
        return E_UNEXPECTED;
    ++a->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a)
{
    if (!a)
        return E_INVALIDARG;
    if (a->cLocks == 0)
        return E_UNEXPECTED;
    --a->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data)
{
    if (!a || !data)
        return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(a);
    if (SUCCEEDED(hr))
        *data = a->pvData;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }

} // namespace com
