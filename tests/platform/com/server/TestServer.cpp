// A small in-process server for the runtime's tests: registration through
// its scripts, class objects, an Apartment class with events and a Free
// class that can be aggregated.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/RegScript.h"
#include "platform/com/Servers.h"
#include "tests/platform/com/server/TestServer.h"

// C linkage keeps the entry points' names unmangled for lookup by name, and default visibility
// keeps them exported even when the build hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace com;
using namespace comtest;

namespace {

// Atomic because objects may be created and destroyed on different threads. DllCanUnloadNow
// reports S_OK only at zero.
std::atomic<long> g_locks{0}; // live objects and server locks

IGlobalInterfaceTable* git()
{
    IGlobalInterfaceTable* table = nullptr;
    CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                     reinterpret_cast<void**>(&table));
    return table;
}

// Leaves an error object on the calling thread and returns E_FAIL in every case, so a method can
// return this call directly. SetErrorInfo keeps its own reference, which is why both local ones
// are released.
HRESULT setError(const char16_t* description)
{
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        create->SetGUID(IID_ITestDual);
        create->SetSource(u"ComTest");
        create->SetDescription(description);
        IErrorInfo* info = nullptr;
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        SetErrorInfo(0, info);
        info->Release();
        create->Release();
    }
    return E_FAIL;
}

// ITestDual's members, late-bound too, for both classes.
class DualBase : public ITestDual {
public:
    HRESULT GetTypeInfoCount(UINT* n) override { return n ? (*n = 0, S_OK) : E_POINTER; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Matches names exactly, case included, and goes on after a miss so that every id is filled
    // in. For {"Add", "Nope"} the ids are DISPID_Add and DISPID_UNKNOWN, and the call as a whole
    // fails.
    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override
    {
        static const std::pair<std::u16string_view, DISPID> known[] = {
            {u"Add", DISPID_Add}, {u"Fail", DISPID_Fail}, {u"Fire", DISPID_Fire}, {u"CallBack", DISPID_CallBack}};
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (auto& [name, id] : known)
                if (name == names[i])
                    ids[i] = id;
            if (ids[i] == DISPID_UNKNOWN)
                hr = DISP_E_MEMBERNOTFOUND;
        }
        return hr;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT*) override
    {
        VARIANT* a = params->rgvarg; // last argument first
        // Turns a left-to-right argument number into an index into the reversed array. For Add(2,
        // 3) rgvarg holds {3, 2}, so i4(0) reads a[1] = 2 and i4(1) reads a[0] = 3.
        auto i4 = [&](UINT n) { return a[params->cArgs - 1 - n].lVal; };
        switch (id) {
            case DISPID_Add: {
                if (params->cArgs != 2)
                    return DISP_E_BADPARAMCOUNT;
                LONG sum = 0;
                Add(i4(0), i4(1), &sum);
                if (result) {
                    result->vt = VT_I4;
                    result->lVal = sum;
                }
                return S_OK;
            }
            case DISPID_Fail: {
                HRESULT hr = Fail(params->cArgs ? a[0].bstrVal : nullptr);
                IErrorInfo* info = nullptr;
                // GetErrorInfo takes the error off the thread, so it is called only when the
                // caller passed an EXCEPINFO to receive it; otherwise the error stays for the
                // caller to fetch. The strings then belong to the caller.
                if (excep && GetErrorInfo(0, &info) == S_OK) {
                    *excep = EXCEPINFO{};
                    info->GetSource(&excep->bstrSource);
                    info->GetDescription(&excep->bstrDescription);
                    excep->scode = hr;
                    info->Release();
                }
                // Late-bound callers learn of a failure through this code; the method's own E_FAIL
                // travels in scode.
                return DISP_E_EXCEPTION;
            }
            // Fire is virtual, so this reaches AptObject's version for the Apartment class and the
            // E_NOTIMPL default for the Free class.
            case DISPID_Fire: return params->cArgs == 1 ? Fire(i4(0)) : DISP_E_BADPARAMCOUNT;
            case DISPID_CallBack:
                if (params->cArgs != 2 || a[1].vt != VT_DISPATCH)
                    return DISP_E_TYPEMISMATCH;
                // The target is the first argument and the value the second, hence a[1] before
                // a[0].
                return CallBack(a[1].pdispVal, a[0].lVal);
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT Add(LONG a, LONG b, LONG* sum) override { return sum ? (*sum = a + b, S_OK) : E_POINTER; }
    HRESULT Fail(BSTR description) override { return setError(description ? description : u""); }
    // A default for classes without events; AptObject overrides it.
    HRESULT Fire(LONG) override { return E_NOTIMPL; }
    // Sends value to target as a one-argument late-bound call and returns the target's own result.
    // The argument is a plain VT_I4 that owns nothing, so it needs no VariantClear afterwards.
    HRESULT CallBack(IDispatch* target, LONG value) override
    {
        if (!target)
            return E_POINTER;
        VARIANT arg{};
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = value;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        return target->Invoke(DISPID_OnValue, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
};

// Apartment class: events through sinks kept in the GIT, as the library's
// own objects keep them, so that any thread can fire.
class AptObject final : public DualBase,
                        public ISupportErrorInfo,
                        public IConnectionPointContainer,
                        public IConnectionPoint {
public:
    AptObject() { ++g_locks; }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Several bases derive from IUnknown, so the cast must name one of them. Answering
        // IID_IUnknown with the same base each time also keeps COM's identity rule, by which
        // clients compare IUnknown pointers to tell objects apart.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ITestDual)
            *object = static_cast<ITestDual*>(this);
        else if (iid == IID_ISupportErrorInfo)
            *object = static_cast<ISupportErrorInfo*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IConnectionPoint)
            *object = static_cast<IConnectionPoint*>(this);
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

    // S_FALSE is a success code meaning no, so callers must compare with S_OK rather than use
    // SUCCEEDED.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_ITestDual ? S_OK : S_FALSE; }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // The object is its own connection point for DIID_TestEvents, so the pointer handed out shares
    // the object's single reference count.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid != DIID_TestEvents)
            return *out = nullptr, CONNECT_E_NOCONNECTION;
        AddRef();
        *out = this;
        return S_OK;
    }

    HRESULT GetConnectionInterface(IID* iid) override { return iid ? (*iid = DIID_TestEvents, S_OK) : E_POINTER; }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override
    {
        AddRef();
        *out = this;
        return S_OK;
    }
    // Checks that the sink supports the event interface, then parks it in the global interface
    // table. The table's cookie doubles as the connection cookie, so Unadvise and Fire need no
    // mapping of their own.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        IUnknown* events = nullptr;
        if (FAILED(sink->QueryInterface(DIID_TestEvents, reinterpret_cast<void**>(&events))))
            return CONNECT_E_CANNOTCONNECT;
        IGlobalInterfaceTable* table = git();
        HRESULT hr = table->RegisterInterfaceInGlobal(events, IID_IUnknown, cookie);
        // The table holds its own reference once registration succeeds, so the one from
        // QueryInterface is dropped on both outcomes.
        events->Release();
        if (SUCCEEDED(hr)) {
            // The lock covers only the list, not the calls to the sink or the table.
            std::lock_guard lock(m_lock);
            m_sinks.push_back(*cookie);
        }
        return hr;
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        {
            std::lock_guard lock(m_lock);
            auto it = std::find(m_sinks.begin(), m_sinks.end(), cookie);
            if (it == m_sinks.end())
                return CONNECT_E_NOCONNECTION;
            m_sinks.erase(it);
        }
        // Runs after the lock is released, because revoking can drop the last reference to the
        // sink and so run foreign code.
        return git()->RevokeInterfaceFromGlobal(cookie);
    }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    // Calls each sink through an interface fetched from the table for the calling thread. The
    // result is that of the last sink reached, or S_OK when there was none, so an earlier sink's
    // failure is overwritten by a later success.
    HRESULT Fire(LONG value) override
    {
        std::vector<DWORD> sinks;
        {
            std::lock_guard lock(m_lock);
            // Works on a snapshot so that no lock is held during the callbacks. A sink may call
            // Advise or Unadvise from its handler; with m_lock held, that would deadlock on the
            // same thread.
            sinks = m_sinks;
        }
        HRESULT last = S_OK;
        for (DWORD cookie : sinks) {
            IDispatch* sink = nullptr;
            // A cookie revoked since the snapshot was taken no longer resolves, and that sink is
            // skipped.
            if (FAILED(git()->GetInterfaceFromGlobal(cookie, IID_IDispatch, reinterpret_cast<void**>(&sink))))
                continue;
            last = CallBack(sink, value);
            sink->Release();
        }
        return last;
    }

private:
    // Private, so the object can go away only through Release. It revokes the sinks that were
    // never unadvised, which the table would otherwise keep alive. No lock is taken, as nobody
    // holds a reference any more.
    ~AptObject()
    {
        for (DWORD cookie : m_sinks)
            git()->RevokeInterfaceFromGlobal(cookie);
        // Counted down after the revocations, so the server does not report itself unloadable
        // while they still run.
        --g_locks;
    }

    // Starts at 1 for the creator; Factory::CreateInstance gives that reference up after its
    // QueryInterface.
    RefCount m_refs{1};
    // Guards m_sinks, which Advise, Unadvise and Fire may touch from different threads.
    std::mutex m_lock;
    std::vector<DWORD> m_sinks;
};

// Free class that can be aggregated: the inner unknown is its own; every
// other interface delegates to the controlling unknown.
class FreeObject final : public DualBase {
public:
    // Without an outer object the inner unknown controls the object itself, so the delegating
    // methods below need no special case.
    explicit FreeObject(IUnknown* outer) : m_inner(*this), m_outer(outer ? outer : &m_inner) { ++g_locks; }

    IUnknown* inner() { return &m_inner; }

    // These three go to the controlling unknown, so inside an aggregate the dual interface shows
    // the outer object's identity and lifetime.
    HRESULT QueryInterface(REFIID iid, void** object) override { return m_outer->QueryInterface(iid, object); }
    ULONG AddRef() override { return m_outer->AddRef(); }
    ULONG Release() override { return m_outer->Release(); }

private:
    // Holds the object's real reference count and answers for its own interfaces without asking
    // the outer object. It is a separate object because its IUnknown must behave differently from
    // the one ITestDual inherits.
    struct Inner final : IUnknown {
        explicit Inner(FreeObject& o) : self(o) {}
        HRESULT QueryInterface(REFIID iid, void** object) override
        {
            if (!object)
                return E_POINTER;
            if (iid == IID_IUnknown)
                *object = static_cast<IUnknown*>(this);
            else if (iid == IID_IDispatch || iid == IID_ITestDual)
                *object = static_cast<ITestDual*>(&self);
            else
                return *object = nullptr, E_NOINTERFACE;
            // Counts through the pointer being returned, not through this. For ITestDual that
            // reaches FreeObject::AddRef and so the outer object, which is where the client's
            // later Release will go.
            static_cast<IUnknown*>(*object)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override
        {
            // The count is kept in a local because deleting self also destroys this Inner, after
            // which refs can no longer be read.
            ULONG left = --refs;
            if (left == 0)
                delete &self;
            return left;
        }
        FreeObject& self;
        std::atomic<ULONG> refs{1};
    };

    ~FreeObject() { --g_locks; }

    Inner m_inner;
    // Holds no reference: the outer object owns the inner one, and a counted pointer back would
    // keep both alive for good.
    IUnknown* m_outer;
};

class Factory final : public IClassFactory {
public:
    explicit Factory(bool apartment) : m_apartment(apartment) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        // No AddRef is needed, since the factories are static objects whose counting methods
        // return fixed values.
        return S_OK;
    }
    ULONG AddRef() override { return 2; } // static class objects
    ULONG Release() override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (m_apartment) {
            // The Apartment class has no separate inner unknown, so it cannot be part of an
            // aggregate.
            if (outer)
                return CLASS_E_NOAGGREGATION;
            auto* o = new AptObject;
            HRESULT hr = o->QueryInterface(iid, object);
            // Drops the creation reference. After a successful QueryInterface the client's
            // reference remains; after a failed one this call destroys the object, so nothing
            // leaks.
            o->Release();
            return hr;
        }
        // An outer object must receive the inner unknown, the only pointer that controls the inner
        // object's own lifetime; other interfaces delegate straight back to the outer one.
        if (outer && iid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        auto* o = new FreeObject(outer);
        HRESULT hr = o->inner()->QueryInterface(iid, object);
        // Goes through the inner unknown, because o->Release() would take a reference from the
        // outer object when aggregated.
        o->inner()->Release();
        return hr;
    }
    // Shares the counter with live objects, so a client can keep the server loaded while it has
    // none. Each lock needs a matching unlock, or the count never returns to zero.
    HRESULT LockServer(BOOL lock) override
    {
        g_locks += lock ? 1 : -1;
        return S_OK;
    }

private:
    bool m_apartment;
};

// One class object per class for the life of the module; the flag picks which class CreateInstance
// builds.
Factory g_aptFactory(true);
Factory g_freeFactory(false);

// Macros rather than constants, so that the class ids can be joined to neighbouring string
// literals in the rows below.
#define APT "{E3FF051B-1E5A-4C52-9BF5-87C89704B0A9}"
#define FREE "{2F3ABD2A-420A-475C-98FD-B6F0427F6675}"

// %APPID% is filled in from replacements(), under the key without the percent signs.
const RegScriptRow kAppIdScript[] = {
    {"AppID\\%APPID%", nullptr, nullptr, RegNoRemove},
    {"AppID\\%APPID%", "", "ComTest"},
};

// Each class gets a versioned name and a version-independent one, both leading to its CLSID, and
// CurVer names the current version. ThreadingModel tells the runtime which kind of apartment the
// objects live in. %MODULE% becomes this library's path.
const RegScriptRow kClassScript[] = {
    {"ComTest.Apt.1", nullptr, nullptr},
    {"ComTest.Apt.1", "", "TestApt Class"},
    {"ComTest.Apt.1\\CLSID", "", APT},
    {"ComTest.Apt", nullptr, nullptr},
    {"ComTest.Apt", "", "TestApt Class"},
    {"ComTest.Apt\\CLSID", "", APT},
    {"ComTest.Apt\\CurVer", "", "ComTest.Apt.1"},
    {"CLSID\\" APT, nullptr, nullptr, RegForceRemove},
    {"CLSID\\" APT, "", "TestApt Class"},
    {"CLSID\\" APT, "AppID", "%APPID%"},
    {"CLSID\\" APT "\\ProgID", "", "ComTest.Apt.1"},
    {"CLSID\\" APT "\\VersionIndependentProgID", "", "ComTest.Apt"},
    {"CLSID\\" APT "\\Programmable", nullptr, nullptr},
    {"CLSID\\" APT "\\InprocServer32", "", "%MODULE%"},
    {"CLSID\\" APT "\\InprocServer32", "ThreadingModel", "Apartment"},
    {"ComTest.Free.1", nullptr, nullptr},
    {"ComTest.Free.1\\CLSID", "", FREE},
    {"ComTest.Free", nullptr, nullptr},
    {"ComTest.Free\\CLSID", "", FREE},
    {"ComTest.Free\\CurVer", "", "ComTest.Free.1"},
    {"CLSID\\" FREE, nullptr, nullptr, RegForceRemove},
    {"CLSID\\" FREE, "", "TestFree Class"},
    {"CLSID\\" FREE "\\ProgID", "", "ComTest.Free.1"},
    {"CLSID\\" FREE "\\InprocServer32", "", "%MODULE%"},
    {"CLSID\\" FREE "\\InprocServer32", "ThreadingModel", "Free"},
};

RegReplacements replacements()
{
    // The address of a static object in this library identifies the module whose path is
    // registered, so the path follows wherever the library was loaded from.
    return {{"MODULE", ModulePathOf(reinterpret_cast<const void*>(&g_aptFactory))}, {"APPID", kAppId}};
}

} // namespace

EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid == CLSID_TestApt)
        return g_aptFactory.QueryInterface(iid, object);
    if (clsid == CLSID_TestFree)
        return g_freeFactory.QueryInterface(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

EXPORT HRESULT DllCanUnloadNow() { return g_locks == 0 ? S_OK : S_FALSE; }

EXPORT HRESULT DllRegisterServer()
{
    const RegReplacements r = replacements();
    HRESULT hr = RegisterScript(kAppIdScript, std::size(kAppIdScript), r);
    // The classes are written only once the AppID is in place, as the TestApt entry refers to it.
    return FAILED(hr) ? hr : RegisterScript(kClassScript, std::size(kClassScript), r);
}

// Undoes registration in the opposite order, classes before the AppID. Both scripts run even if
// the first fails, and the first failure is the one returned.
EXPORT HRESULT DllUnregisterServer()
{
    const RegReplacements r = replacements();
    HRESULT hr = UnregisterScript(kClassScript, std::size(kClassScript), r);
    HRESULT app = UnregisterScript(kAppIdScript, std::size(kAppIdScript), r);
    return FAILED(hr) ? hr : app;
}
