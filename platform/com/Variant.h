// VARIANT: the tagged value of late-bound calls, a C-layout struct that
// separately built modules exchange. The tag (`vt`) is a base type, or'ed
// with VT_ARRAY (a SAFEARRAY of it) or VT_BYREF (a pointer to it).
#pragma once

#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/ComApi.h"
#include "platform/com/HResult.h"

namespace com {

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;

// Currency: a fixed-point amount, the integer scaled by 10,000.
struct CY {
    std::int64_t int64;
};
constexpr std::int64_t CY_SCALE = 10000;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_I8 = 20,
    VT_UI8 = 21, // carried and cleared; not coerced
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        std::int64_t llVal;
        std::uint64_t ullVal;
        LONG lVal;
        std::uint8_t bVal;
        std::int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        char cVal;
        std::uint8_t* pbVal;
        std::int16_t* piVal;
        LONG* plVal;
        std::int64_t* pllVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        char* pcVal;
        void* byref;
        void* recordPair[2]; // keeps the size of the record form
    };
};
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*));

using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01; // no value property of an object
constexpr USHORT VARIANT_ALPHABOOL = 0x02;   // BOOL to text as "True"/"False"

// Whether `vt` is a tag a VARIANT may carry.
COMRT_API bool isValidVariantType(VARTYPE vt);

COMRT_API void VariantInit(VARIANTARG* v);
// Frees what the value owns (text, array, reference) and leaves VT_EMPTY.
// DISP_E_BADVARTYPE for an unknown tag and DISP_E_ARRAYISLOCKED for a locked
// array: the value is then left as it was.
COMRT_API HRESULT VariantClear(VARIANTARG* v);
// Clears `dest`, then copies `src` deeply (text and arrays duplicated,
// interfaces AddRef'ed; a reference is copied as the pointer).
COMRT_API HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// Coerces `src` to `vt` into `dest` (which may be `src`). `dest` is changed
// only on success. Out-of-range values give DISP_E_OVERFLOW, impossible pairs
// DISP_E_TYPEMISMATCH, unknown tags DISP_E_BADVARTYPE. Text is read and
// written in an invariant form: numbers with '.', dates as
// "YYYY-MM-DD[ HH:MM:SS]" (or "HH:MM:SS" for a time alone).
COMRT_API HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);

} // namespace com
