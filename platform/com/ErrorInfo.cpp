/*
 * Provides a lockable error object and one error slot per thread. An object is created with one
 * reference, filled through ICreateErrorInfo, then placed in the slot through its IErrorInfo side.
 * The slot holds its own reference until the error is replaced, taken by GetErrorInfo or dropped
 * at thread end. The slot itself needs no lock, while the object has one because several threads
 * may hold it.
 */
#include "platform/com/ErrorInfo.h"

#include <atomic>
#include "platform/sync/Lockable.h"

namespace com {

namespace {

// Free-threaded: a proxy hands it from the callee's thread to the caller's.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Both bases bring their own IUnknown, so IID_IUnknown is answered through the IErrorInfo
        // base from either side. That gives the object a single identity pointer for comparisons.
        if (iid == IID_IUnknown || iid == IID_IErrorInfo)
            *object = static_cast<IErrorInfo*>(this);
        else if (iid == IID_ICreateErrorInfo)
            *object = static_cast<ICreateErrorInfo*>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.add(); }
    ULONG Release() override
    {
        return m_refs.release([this] { delete this; });
    }

    HRESULT GetGUID(GUID* guid) override
    {
        if (!guid)
            return E_INVALIDARG;
        wyv::LockGuard lock(m_lock);
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return copyOut(&ErrorObject::m_source, out); }
    HRESULT GetDescription(BSTR* out) override { return copyOut(&ErrorObject::m_description, out); }
    HRESULT GetHelpFile(BSTR* out) override { return copyOut(&ErrorObject::m_helpFile, out); }
    HRESULT GetHelpContext(DWORD* context) override
    {
        if (!context)
            return E_INVALIDARG;
        wyv::LockGuard lock(m_lock);
        *context = m_helpContext;
        return S_OK;
    }

    HRESULT SetGUID(REFIID guid) override
    {
        wyv::LockGuard lock(m_lock);
        m_guid = guid;
        return S_OK;
    }
    // The three text setters and getters share copyIn and copyOut, which take the member to work
    // on as a pointer to member.
    HRESULT SetSource(const OLECHAR* text) override { return copyIn(&ErrorObject::m_source, text); }
    HRESULT SetDescription(const OLECHAR* text) override { return copyIn(&ErrorObject::m_description, text); }
    HRESULT SetHelpFile(const OLECHAR* text) override { return copyIn(&ErrorObject::m_helpFile, text); }
    HRESULT SetHelpContext(DWORD context) override
    {
        wyv::LockGuard lock(m_lock);
        m_helpContext = context;
        return S_OK;
    }

private:
    // Private, so the object can't live on the stack or be deleted directly; it goes away through
    // Release.
    ~ErrorObject() = default;

    // The text by member, so it is read only under the lock.
    HRESULT copyOut(std::u16string ErrorObject::*text, BSTR* out)
    {
        if (!out)
            return E_INVALIDARG;
        wyv::LockGuard lock(m_lock);
        *out = bstrFrom(this->*text);
        // A null string means the allocation failed, since an unset text is still an empty string
        // and not a missing one.
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT copyIn(std::u16string ErrorObject::*text, const OLECHAR* value)
    {
        wyv::LockGuard lock(m_lock);
        // Null is stored as empty text, because a u16string can't be assigned from a null pointer.
        this->*text = value ? value : u"";
        return S_OK;
    }

    // Starts at 1: this is the reference that CreateErrorInfo hands to its caller.
    RefCount m_refs{1};
    wyv::Mutex m_lock;
    GUID m_guid WYV_GUARDED_BY(m_lock) = GUID_NULL;
    std::u16string m_source WYV_GUARDED_BY(m_lock);
    std::u16string m_description WYV_GUARDED_BY(m_lock);
    std::u16string m_helpFile WYV_GUARDED_BY(m_lock);
    DWORD m_helpContext WYV_GUARDED_BY(m_lock) = 0;
};

// Released when the thread ends.
struct ThreadError {
    IErrorInfo* info = nullptr;
    ~ThreadError() { reset(nullptr); }
    void reset(IErrorInfo* next)
    {
        // The new reference is taken before the old one is dropped, so setting the object already
        // in the slot can't destroy it halfway.
        if (next)
            next->AddRef();
        IErrorInfo* old = info;
        // The slot is updated before the old object is released, as that Release may run foreign
        // code that comes back to this slot.
        info = next;
        if (old)
            old->Release();
    }
};

thread_local ThreadError t_error;

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = new ErrorObject;
    return S_OK;
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info)
{
    if (reserved != 0)
        return E_INVALIDARG;
    t_error.reset(info);
    return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info)
{
    if (reserved != 0 || !info)
        return E_INVALIDARG;
    *info = t_error.info; // the thread's reference moves to the caller
    // Cleared without a Release, because the reference now belongs to the caller.
    t_error.info = nullptr;
    return *info ? S_OK : S_FALSE;
}

HRESULT ReportErrorWithSource(const OLECHAR* source, const OLECHAR* description, REFIID iid, HRESULT hr)
{
    ICreateErrorInfo* create = nullptr;
    // Failing to build the error object must not hide the real failure, so hr is returned whatever
    // happens here.
    if (FAILED(CreateErrorInfo(&create)))
        return hr;
    create->SetGUID(iid);
    create->SetSource(source);
    create->SetDescription(description);
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        // The slot took its own reference, so both local ones go: the count runs 1, 2 after
        // QueryInterface, 3 once set, then back to 1.
        info->Release();
    }
    create->Release();
    return hr;
}

} // namespace com
