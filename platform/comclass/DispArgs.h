// The argument converters that generated Invoke thunks are built from: one
// object per parameter, typed by the parameter's automation type and C++
// type, so a thunk is an ordinary typed call checked by the compiler.
//
// Every converter has `load(VARIANT*)` (null: the argument was left out),
// giving an HRESULT; in-converters give `get()`, by-reference ones `ptr()`
// and `commit()` (write the callee's value back), result converters `ptr()`
// and `commit(frame)`. Converters free what they made when they go.
#pragma once

#include <type_traits>

#include "platform/com/SafeArray.h"
#include "platform/comclass/TypeTable.h"

namespace com {

constexpr UINT kMaxParams = 64;

struct CallFrame {
    VARIANT* args[kMaxParams]{}; // by parameter position; null when left out (set up to the member's count)
    VARIANT* result = nullptr;   // never null inside a thunk
    int badParam = -1;           // the parameter a conversion failed on

    template <class Arg>
    HRESULT load(Arg& arg, int position)
    {
        HRESULT hr = arg.load(args[position]);
        if (FAILED(hr))
            badParam = position;
        return hr;
    }
};

// The member of the VARIANT union that holds a value of type `VT`.
template <VARTYPE VT>
auto& field(VARIANT& v)
{
    if constexpr (VT == VT_I1)
        return v.cVal;
    else if constexpr (VT == VT_UI1)
        return v.bVal;
    else if constexpr (VT == VT_I2)
        return v.iVal;
    else if constexpr (VT == VT_I4)
        return v.lVal;
    else if constexpr (VT == VT_I8)
        return v.llVal;
    else if constexpr (VT == VT_UI8)
        return v.ullVal;
    else if constexpr (VT == VT_R4)
        return v.fltVal;
    else if constexpr (VT == VT_R8)
        return v.dblVal;
    else if constexpr (VT == VT_CY)
        return v.cyVal;
    else if constexpr (VT == VT_DATE)
        return v.date;
    else if constexpr (VT == VT_BSTR)
        return v.bstrVal;
    else if constexpr (VT == VT_BOOL)
        return v.boolVal;
    else if constexpr (VT == VT_ERROR)
        return v.scode;
    else if constexpr (VT == VT_DISPATCH)
        return v.pdispVal;
    else if constexpr (VT == VT_UNKNOWN)
        return v.punkVal;
    else
        static_assert(VT == VT_I1, "no scalar field for this type");
}

inline bool isMissing(const VARIANT* v) { return !v || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND); }

// The value behind one level of VT_BYREF | VT_VARIANT.
inline const VARIANT* unwrapVariant(const VARIANT* v)
{
    while (v && v->vt == (VT_BYREF | VT_VARIANT))
        v = v->pvarVal;
    return v;
}

// An input scalar or text, coerced to `VT`; enumerations are VT_I4 with
// their own C++ type. A left-out optional argument reads as zero.
template <VARTYPE VT, class T>
class InArg {
public:
    InArg() { coerced_.vt = VT_EMPTY; }
    ~InArg()
    {
        if (coerced_.vt != VT_EMPTY)
            VariantClear(&coerced_);
    }
    InArg(const InArg&) = delete;
    InArg& operator=(const InArg&) = delete;

    HRESULT load(VARIANT* v)
    {
        if (isMissing(v))
            return S_OK;
        if (v->vt == VT) {
            value_ = static_cast<T>(field<VT>(*v));
            return S_OK;
        }
        HRESULT hr = VariantChangeType(&coerced_, v, 0, VT);
        if (FAILED(hr))
            return hr;
        value_ = static_cast<T>(field<VT>(coerced_));
        return S_OK;
    }
    T get() const { return value_; }

private:
    VARIANT coerced_{};
    T value_{};
};

// An input VARIANT, passed as it came (by value, not owned by the callee); a
// left-out argument is the missing-argument marker.
class InVariant {
public:
    HRESULT load(VARIANT* v)
    {
        const VARIANT* plain = unwrapVariant(v);
        if (plain) {
            value_ = *plain;
        } else {
            VariantInit(&value_);
            value_.vt = VT_ERROR;
            value_.scode = DISP_E_PARAMNOTFOUND;
        }
        return S_OK;
    }
    VARIANT get() const { return value_; }

private:
    VARIANT value_;
};

// An input interface pointer, asked for interface `I`; Nothing (empty, null)
// passes a null pointer.
template <class I>
class InInterface {
public:
    InInterface() = default;
    ~InInterface()
    {
        if (value_)
            value_->Release();
    }
    InInterface(const InInterface&) = delete;
    InInterface& operator=(const InInterface&) = delete;

    HRESULT load(VARIANT* v)
    {
        VARIANT plain{};
        if (isMissing(v))
            return S_OK;
        if (v->vt & VT_BYREF) {
            if (v->vt != (VT_BYREF | VT_UNKNOWN) && v->vt != (VT_BYREF | VT_DISPATCH) &&
                v->vt != (VT_BYREF | VT_VARIANT))
                return DISP_E_TYPEMISMATCH;
            if (v->vt == (VT_BYREF | VT_VARIANT))
                return load(v->pvarVal);
            VariantInit(&plain);
            plain.vt = v->vt & ~VT_BYREF;
            plain.punkVal = *v->ppunkVal;
            v = &plain;
        }
        if (v->vt == VT_EMPTY || v->vt == VT_NULL)
            return S_OK;
        if (v->vt != VT_UNKNOWN && v->vt != VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        if (!v->punkVal)
            return S_OK;
        HRESULT hr = v->punkVal->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&value_));
        return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
    }
    I* get() const { return value_; }

private:
    I* value_ = nullptr;
};

// An input array of `ELEM` elements: by value (get) or, for a parameter
// declared by reference, as the address of the array pointer (ptr), the
// caller's own when it passed one by reference.
template <VARTYPE ELEM>
class InArray {
public:
    HRESULT load(VARIANT* v)
    {
        const VARIANT* plain = unwrapVariant(v);
        if (isMissing(plain) || plain->vt == VT_EMPTY)
            return S_OK;
        if (plain->vt == (VT_ARRAY | ELEM)) {
            array_ = plain->parray;
            return S_OK;
        }
        if (plain->vt == (VT_BYREF | VT_ARRAY | ELEM)) {
            where_ = plain->pparray;
            array_ = *where_;
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    SAFEARRAY* get() const { return array_; }
    SAFEARRAY** ptr() { return where_ ? where_ : &array_; }

private:
    SAFEARRAY* array_ = nullptr;
    SAFEARRAY** where_ = nullptr;
};

// An out or in/out parameter that is not the result: the caller passes the
// address of a value of exactly type `VT` (given straight to the callee), or
// of a VARIANT, which gets the value back as `VT`.
template <VARTYPE VT, class T>
class RefArg {
public:
    explicit RefArg(bool input) : input_(input) {}
    RefArg(const RefArg&) = delete;
    RefArg& operator=(const RefArg&) = delete;

    HRESULT load(VARIANT* v)
    {
        if (isMissing(v)) {
            where_ = &local_;
            return S_OK;
        }
        if (v->vt == (VT_BYREF | VT)) {
            where_ = reinterpret_cast<T*>(v->byref);
            return S_OK;
        }
        if (v->vt != (VT_BYREF | VT_VARIANT) || !v->pvarVal)
            return DISP_E_TYPEMISMATCH;
        holder_ = v->pvarVal;
        where_ = &local_;
        if (input_) {
            VARIANT coerced{};
            VariantInit(&coerced);
            HRESULT hr = VariantChangeType(&coerced, holder_, 0, VT);
            if (FAILED(hr))
                return hr;
            local_ = static_cast<T>(field<VT>(coerced));
            if constexpr (VT == VT_BSTR)
                coerced.vt = VT_EMPTY; // the text moves into local_
            VariantClear(&coerced);
        }
        return S_OK;
    }
    T* ptr() { return where_; }
    void commit()
    {
        if (!holder_) {
            if (where_ == &local_)
                release();
            return;
        }
        VariantClear(holder_);
        holder_->vt = VT;
        field<VT>(*holder_) = static_cast<std::remove_reference_t<decltype(field<VT>(*holder_))>>(local_);
        local_ = T{};
    }
    ~RefArg()
    {
        if (where_ == &local_)
            release();
    }

private:
    void release()
    {
        if constexpr (VT == VT_BSTR) {
            SysFreeString(local_);
            local_ = nullptr;
        }
    }

    bool input_;
    T local_{};
    T* where_ = nullptr;
    VARIANT* holder_ = nullptr;
};

// An out or in/out VARIANT that is not the result.
class RefVariant {
public:
    RefVariant() { VariantInit(&local_); }
    ~RefVariant() { VariantClear(&local_); }
    RefVariant(const RefVariant&) = delete;
    RefVariant& operator=(const RefVariant&) = delete;

    HRESULT load(VARIANT* v)
    {
        if (isMissing(v))
            where_ = &local_;
        else if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
            where_ = v->pvarVal;
        else
            return DISP_E_TYPEMISMATCH;
        return S_OK;
    }
    VARIANT* ptr() { return where_; }
    void commit() {}

private:
    VARIANT local_{};
    VARIANT* where_ = nullptr;
};

// The result parameter: the callee writes it, the thunk moves it into the
// call's result VARIANT.
template <VARTYPE VT, class T>
class RetArg {
public:
    T* ptr() { return &value_; }
    void commit(CallFrame& frame)
    {
        VARIANT& out = *frame.result;
        if constexpr (VT == VT_VARIANT) {
            out = value_;
        } else if constexpr ((VT & VT_ARRAY) != 0) {
            out.vt = VT;
            out.parray = value_;
        } else if constexpr (std::is_pointer_v<T> && (VT == VT_DISPATCH || VT == VT_UNKNOWN)) {
            out.vt = VT;
            out.punkVal = value_;
        } else {
            out.vt = VT;
            field<VT>(out) = static_cast<std::remove_reference_t<decltype(field<VT>(out))>>(value_);
        }
    }

private:
    T value_{};
};

} // namespace com
