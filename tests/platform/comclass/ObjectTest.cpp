// The class library: object roots and maps, aggregation, class factories and
// the module, error information to early- and late-bound callers (across
// apartments too), connection points.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "comtest/ComShapes.h"
#include "comtest/ComShapesEvents.h"
#include "platform/com/Apartment.h"
#include "platform/com/Servers.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/ConnectionPoint.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/winmsg/WinMsg.h"
#include "tests/platform/com/TakenError.h"

using namespace com;
using namespace shapes;

namespace {

// Fail(raise) called late bound (DISPID 6); the exception's texts go to excep.
HRESULT invokeFail(ICalc2& calc, VARIANT_BOOL raise, EXCEPINFO& excep, VARIANT* result = nullptr)
{
    VARIANT flag{};
    VariantInit(&flag);
    flag.vt = VT_BOOL;
    flag.boolVal = raise;
    DISPPARAMS params{&flag, nullptr, 1, 0};
    return calc.Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &params, result, &excep, nullptr);
}

void freeTexts(EXCEPINFO& excep)
{
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
}

CComModule theModule;

std::atomic<int> g_constructed{0};
std::atomic<int> g_released{0};

const RegScriptRow kCalcRows[] = {
    {"ComShapes.Calc", nullptr, nullptr},
    {"ComShapes.Calc", "", "Calc Class"},
    {"ComShapes.Calc\\CLSID", nullptr, nullptr},
    {"ComShapes.Calc\\CLSID", "", "{0E9C7A53-64B2-4C3D-8E1F-2A5B6C7D8E90}"},
    {"CLSID\\{0E9C7A53-64B2-4C3D-8E1F-2A5B6C7D8E90}", nullptr, nullptr, RegForceRemove},
    {"CLSID\\{0E9C7A53-64B2-4C3D-8E1F-2A5B6C7D8E90}", "", "Calc Class"},
    {"CLSID\\{0E9C7A53-64B2-4C3D-8E1F-2A5B6C7D8E90}\\ProgID", nullptr, nullptr},
    {"CLSID\\{0E9C7A53-64B2-4C3D-8E1F-2A5B6C7D8E90}\\ProgID", "", "ComShapes.Calc"},
};

class CCalc : public CComObjectRootEx<CComMultiThreadModel>,
              public CComCoClass<CCalc, &CLSID_Calc>,
              public IDispatchImpl<ICalc2>,
              public ISupportErrorInfoImpl<&IID_ICalc2>,
              public IConnectionPointContainerImpl<CCalc, CProxy_IWyvComEvents<CCalc>>,
              public CProxy_IWyvComEvents<CCalc> {
public:
    DECLARE_REGISTRY_ROWS(kCalcRows)

    BEGIN_COM_MAP(CCalc)
    COM_INTERFACE_ENTRY(ICalc2)
    COM_INTERFACE_ENTRY(ICalc)
    COM_INTERFACE_ENTRY2(IDispatch, ICalc2)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    HRESULT FinalConstruct() { return ++g_constructed, S_OK; }
    void FinalRelease() { ++g_released; }

    static inline std::thread::id peerThread;

    HRESULT Join(LONG, BSTR text, BSTR* result) override { return *result = bstrFrom(bstrView(text)), S_OK; }
    HRESULT get_Scale(double* v) override { return *v = 1, S_OK; }
    HRESULT put_Scale(double) override { return S_OK; }
    HRESULT get_Item(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_Item(LONG, VARIANT) override { return E_NOTIMPL; }
    HRESULT Tail(std::int16_t, VARIANT, LONG*) override { return E_NOTIMPL; }
    HRESULT Swap(LONG*, BSTR*) override { return E_NOTIMPL; }
    HRESULT Fail(VARIANT_BOOL withInfo) override
    {
        if (withInfo)
            return Error(u"Connection lost", IID_ICalc2, code(0x80004004));
        return E_FAIL;
    }
    HRESULT Echo(DATE, CY, VARIANT_BOOL, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Sum(SAFEARRAY*, double*) override { return E_NOTIMPL; }
    HRESULT Make(LONG, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT Peer(IWyvUserSettings* settings, BSTR* name) override
    {
        peerThread = std::this_thread::get_id();
        return settings ? settings->get_UserName(name) : E_POINTER;
    }
    HRESULT Twice(LONG x, LONG* y) override
    {
        *y = 2 * x;
        BSTR id = bstrFrom(u"id"), text = bstrFrom(u"text");
        Fire_OnCommandError(7, id, x, text);
        SysFreeString(id);
        SysFreeString(text);
        return Fire_OnConnectionStatus(x);
    }
};

OBJECT_ENTRY_AUTO(CLSID_Calc, CCalc)

// A class that can only be used inside an aggregate, and one that refuses.
const CLSID CLSID_Inner{0x0E9C7A54, 0x64B2, 0x4C3D, {0x8E, 0x1F, 0x2A, 0x5B, 0x6C, 0x7D, 0x8E, 0x90}};
const CLSID CLSID_Lonely{0x0E9C7A55, 0x64B2, 0x4C3D, {0x8E, 0x1F, 0x2A, 0x5B, 0x6C, 0x7D, 0x8E, 0x90}};
const CLSID CLSID_Hidden{0x0E9C7A56, 0x64B2, 0x4C3D, {0x8E, 0x1F, 0x2A, 0x5B, 0x6C, 0x7D, 0x8E, 0x90}};

class CInner : public CComObjectRootEx<CComMultiThreadModel>,
               public CComCoClass<CInner, &CLSID_Inner>,
               public IDispatchImpl<IWyvUserSettings> {
public:
    static const RegScriptRow* _RegistryRows() { return nullptr; }
    static std::size_t _RegistryRowCount() { return 0; }
    BEGIN_COM_MAP(CInner)
    COM_INTERFACE_ENTRY(IWyvUserSettings)
    COM_INTERFACE_ENTRY2(IDispatch, IWyvUserSettings)
    END_COM_MAP()
    HRESULT get_UserName(BSTR* name) override { return *name = bstrFrom(u"inner"), S_OK; }
};
OBJECT_ENTRY_AUTO(CLSID_Inner, CInner)

class CLonely : public CComObjectRootEx<CComSingleThreadModel>,
                public CComCoClass<CLonely, &CLSID_Lonely>,
                public IDispatchImpl<IWyvUserSettings> {
public:
    DECLARE_NOT_AGGREGATABLE(CLonely)
    static const RegScriptRow* _RegistryRows() { return nullptr; }
    static std::size_t _RegistryRowCount() { return 0; }
    BEGIN_COM_MAP(CLonely)
    COM_INTERFACE_ENTRY(IWyvUserSettings)
    END_COM_MAP()
    HRESULT get_UserName(BSTR* name) override { return *name = bstrFrom(u"lonely"), S_OK; }
};
OBJECT_ENTRY_AUTO(CLSID_Lonely, CLonely)
OBJECT_ENTRY_NON_CREATEABLE_EX_AUTO(CLSID_Hidden, CLonely)

// The outer object of an aggregate: serves IWyvUserSettings through the inner.
class COuter : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<IRawMessageI> {
public:
    BEGIN_COM_MAP(COuter)
    COM_INTERFACE_ENTRY(IRawMessageI)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IWyvUserSettings, m_inner)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        IClassFactory* factory = nullptr;
        HRESULT hr = theModule.DllGetClassObject(CLSID_Inner, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (FAILED(hr))
            return hr;
        hr = factory->CreateInstance(GetUnknown(), IID_IUnknown, reinterpret_cast<void**>(&m_inner));
        factory->Release();
        return hr;
    }
    void FinalRelease()
    {
        if (m_inner)
            m_inner->Release();
    }
    HRESULT SendWyvMessage(VARIANT) override { return S_OK; }

    IUnknown* m_inner = nullptr;
};

// An event sink over the generated sink table: records the events it gets.
class Sink final : public IDispatchImpl<IWyvComEventsSink> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__IWyvComEvents)
            *out = static_cast<IDispatch*>(this);
        if (*out)
            AddRef();
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT OnConnectionStatus(LONG value) override
    {
        calls.push_back(1);
        status = value;
        return S_OK;
    }
    HRESULT OnCommandError(LONG type, BSTR id, LONG, BSTR text) override
    {
        calls.push_back(6);
        EXPECT_EQ(type, 7);
        EXPECT_EQ(bstrView(id), u"id");
        EXPECT_EQ(bstrView(text), u"text");
        return S_OK;
    }
    std::atomic<ULONG> refs{0};
    std::vector<DISPID> calls;
    LONG status = -1;
};

class Objects : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }

    ICalc2* createCalc()
    {
        ICalc2* calc = nullptr;
        EXPECT_EQ(CCalc::_CreatorCreateInstance(nullptr, IID_ICalc2, reinterpret_cast<void**>(&calc)), S_OK);
        return calc;
    }
};

TEST_F(Objects, LifeHooksMapAndModuleLock)
{
    int constructed = g_constructed, released = g_released;
    LONG locks = theModule.GetLockCount();
    ICalc2* calc = createCalc();
    ASSERT_TRUE(calc);
    EXPECT_EQ(g_constructed, constructed + 1);
    EXPECT_EQ(theModule.GetLockCount(), locks + 1);
    EXPECT_EQ(theModule.DllCanUnloadNow(), S_FALSE);

    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ISupportErrorInfo* support = nullptr;
    void* none = &a;
    EXPECT_EQ(calc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(calc->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
    EXPECT_EQ(support->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a, b); // one identity
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICalc2), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICalc), S_FALSE);
    EXPECT_EQ(calc->QueryInterface(IID_IWyvCom, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    a->Release();
    b->Release();
    support->Release();

    EXPECT_EQ(calc->Release(), 0u);
    EXPECT_EQ(g_released, released + 1);
    EXPECT_EQ(theModule.GetLockCount(), locks);
}

TEST_F(Objects, ClassFactoriesAndLockServer)
{
    IClassFactory* factory = nullptr;
    EXPECT_EQ(theModule.DllGetClassObject(CLSID_Calc, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(theModule.DllGetClassObject(CLSID_Hidden, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(theModule.DllGetClassObject(IID_ICalc, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(theModule.DllGetClassObject(CLSID_Calc, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IClassFactory* again = nullptr;
    ASSERT_EQ(theModule.DllGetClassObject(CLSID_Calc, IID_IClassFactory, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(factory, again); // made once, kept
    again->Release();

    EXPECT_EQ(theModule.DllCanUnloadNow(), S_OK);
    factory->LockServer(1);
    EXPECT_EQ(theModule.DllCanUnloadNow(), S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(theModule.DllCanUnloadNow(), S_OK);

    ICalc* calc = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICalc, reinterpret_cast<void**>(&calc)), S_OK);
    LONG doubled = 0;
    EXPECT_EQ(static_cast<ICalc2*>(calc)->Twice(4, &doubled), S_OK);
    EXPECT_EQ(doubled, 8);
    calc->Release();
    factory->Release();
}

TEST_F(Objects, Aggregation)
{
    CComObject<COuter>* outer = nullptr;
    ASSERT_EQ(CComObject<COuter>::CreateInstance(&outer), S_OK);
    outer->AddRef();
    IWyvUserSettings* settings = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_IWyvUserSettings, reinterpret_cast<void**>(&settings)), S_OK);
    BSTR name = nullptr;
    EXPECT_EQ(settings->get_UserName(&name), S_OK);
    EXPECT_EQ(bstrView(name), u"inner");
    SysFreeString(name);
    // The inner's interface answers for the outer object.
    IRawMessageI* raw = nullptr;
    EXPECT_EQ(settings->QueryInterface(IID_IRawMessageI, reinterpret_cast<void**>(&raw)), S_OK);
    raw->Release();
    EXPECT_EQ(settings->AddRef(), 3u); // counted on the outer
    settings->Release();
    settings->Release();
    EXPECT_EQ(outer->Release(), 0u);

    // Refusals: a class that cannot be aggregated, and an aggregate asked for
    // another interface than IUnknown.
    Sink sink;
    void* out = &sink;
    EXPECT_EQ(CLonely::_CreatorCreateInstance(&sink, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CInner::_CreatorCreateInstance(&sink, IID_IWyvUserSettings, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(sink.refs, 0u);
}

TEST_F(Objects, ErrorInformationReachesEarlyAndLateBoundCallers)
{
    ICalc2* calc = createCalc();
    ASSERT_TRUE(calc);
    EXPECT_EQ(calc->Fail(VARIANT_TRUE), code(0x80004004));
    const CTakenError error = takeErrorInfo();
    ASSERT_TRUE(error.taken);
    EXPECT_EQ(error.description, u"Connection lost");
    EXPECT_EQ(error.guid, IID_ICalc2);

    EXCEPINFO excep{};
    VARIANT result{};
    VariantInit(&result);
    EXPECT_EQ(invokeFail(*calc, VARIANT_TRUE, excep, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, code(0x80004004));
    EXPECT_EQ(bstrView(excep.bstrDescription), u"Connection lost");
    EXPECT_FALSE(bstrView(excep.bstrSource).empty());
    freeTexts(excep);

    // A plain failure stays a plain failure.
    excep = EXCEPINFO{};
    EXPECT_EQ(invokeFail(*calc, VARIANT_FALSE, excep, &result), E_FAIL);
    calc->Release();
}

TEST_F(Objects, ConnectionPointAdviseCodesAndFiring)
{
    ICalc2* calc = createCalc();
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(calc->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_ICalc, &point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID__IWyvComEvents, &point), S_OK);
    IID iid{};
    point->GetConnectionInterface(&iid);
    EXPECT_EQ(iid, DIID__IWyvComEvents);

    Sink first, second;
    DWORD cookie1 = 0, cookie2 = 0, cookie = 0;
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Advise(&first, nullptr), E_POINTER);
    {
        CComObject<CInner>* notASink = nullptr;
        ASSERT_EQ(CComObject<CInner>::CreateInstance(&notASink), S_OK);
        notASink->AddRef();
        EXPECT_EQ(point->Advise(notASink->GetUnknown(), &cookie), CONNECT_E_CANNOTCONNECT);
        EXPECT_EQ(notASink->Release(), 0u);
    }
    ASSERT_EQ(point->Advise(&first, &cookie1), S_OK);
    ASSERT_EQ(point->Advise(&second, &cookie2), S_OK);
    EXPECT_EQ(cookie1, 1u);
    EXPECT_EQ(cookie2, 2u);
    EXPECT_EQ(first.refs, 1u);

    LONG doubled = 0;
    EXPECT_EQ(calc->Twice(2, &doubled), S_OK);
    EXPECT_EQ(first.calls, (std::vector<DISPID>{6, 1}));
    EXPECT_EQ(second.status, 2);

    EXPECT_EQ(point->Unadvise(cookie1), S_OK);
    EXPECT_EQ(first.refs, 0u);
    EXPECT_EQ(point->Unadvise(cookie1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(77), CONNECT_E_NOCONNECTION);
    calc->Twice(3, &doubled);
    EXPECT_EQ(first.calls.size(), 2u);
    EXPECT_EQ(second.status, 3);
    // The freed slot is given again.
    ASSERT_EQ(point->Advise(&first, &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie2), S_OK);

    point->Release();
    container->Release();
    EXPECT_EQ(calc->Release(), 0u);
}

// A container that gives no slot: the advise limit, with the sink let go.
class FullSinks {
public:
    DWORD Add(IUnknown*) { return 0; }
    IUnknown* Remove(DWORD) { return nullptr; }
    int GetSize() const { return 0; }
    IUnknown* GetAt(int) const { return nullptr; }
};

class CFull : public CComObjectRootEx<CComSingleThreadModel>,
              public IDispatchImpl<IRawMessageI>,
              public IConnectionPointContainerImpl<CFull, CProxy_IWyvComEvents<CFull, FullSinks>>,
              public CProxy_IWyvComEvents<CFull, FullSinks> {
public:
    BEGIN_COM_MAP(CFull)
    COM_INTERFACE_ENTRY(IRawMessageI)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    HRESULT SendWyvMessage(VARIANT) override { return S_OK; }
};

TEST_F(Objects, AdviseLimit)
{
    CComObject<CFull>* full = nullptr;
    ASSERT_EQ(CComObject<CFull>::CreateInstance(&full), S_OK);
    full->AddRef();
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(full->FindConnectionPoint(DIID__IWyvComEvents, &point), S_OK);
    Sink sink;
    DWORD cookie = 5;
    EXPECT_EQ(point->Advise(&sink, &cookie), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(sink.refs, 0u);
    point->Release();
    EXPECT_EQ(full->Release(), 0u);
}

TEST_F(Objects, RegistrationRunsEveryEntryScript)
{
    ASSERT_EQ(theModule.DllRegisterServer(), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"ComShapes.Calc", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Calc);
    // The error helper names the class by its ProgID now.
    ICalc2* calc = createCalc();
    calc->Fail(VARIANT_TRUE);
    const CTakenError error = takeErrorInfo();
    ASSERT_TRUE(error.taken);
    EXPECT_EQ(error.source, u"ComShapes.Calc");
    calc->Release();

    ASSERT_EQ(theModule.DllUnregisterServer(), S_OK);
    EXPECT_EQ(CLSIDFromProgID(u"ComShapes.Calc", &clsid), CO_E_CLASSSTRING);
}

// Another apartment calls through the GIT: late bound through the runtime's
// dispatch proxy, early bound through the generated interface proxy; the
// callee's error information comes back either way.
TEST(CrossApartment, ErrorInformationTravelsBack)
{
    registerComShapesProxies();
    std::mutex m;
    std::condition_variable cv;
    DWORD cookie = 0;
    bool done = false;
    std::thread owner([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IGlobalInterfaceTable* git = nullptr;
        theModule.GetGITPtr(&git);
        ICalc2* calc = nullptr;
        CCalc::_CreatorCreateInstance(nullptr, IID_ICalc2, reinterpret_cast<void**>(&calc));
        DWORD registered = 0;
        git->RegisterInterfaceInGlobal(calc, IID_ICalc2, &registered);
        calc->Release();
        {
            std::lock_guard lock(m);
            cookie = registered;
        }
        cv.notify_all();
        for (;;) {
            winmsg::PumpMessages(std::chrono::milliseconds(5));
            std::lock_guard lock(m);
            if (done)
                break;
        }
        git->RevokeInterfaceFromGlobal(registered);
        git->Release();
        CoUninitialize();
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return cookie != 0; });
    }
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
        IGlobalInterfaceTable* git = nullptr;
        ASSERT_EQ(theModule.GetGITPtr(&git), S_OK);
        ICalc2* calc = nullptr;
        ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, IID_ICalc2, reinterpret_cast<void**>(&calc)), S_OK);

        LONG doubled = 0;
        EXPECT_EQ(calc->Twice(21, &doubled), S_OK);
        EXPECT_EQ(doubled, 42);
        EXPECT_EQ(calc->Fail(VARIANT_TRUE), code(0x80004004));
        const CTakenError error = takeErrorInfo();
        ASSERT_TRUE(error.taken);
        EXPECT_EQ(error.description, u"Connection lost");

        EXCEPINFO excep{};
        EXPECT_EQ(invokeFail(*calc, VARIANT_TRUE, excep), DISP_E_EXCEPTION);
        EXPECT_EQ(excep.scode, code(0x80004004));
        EXPECT_EQ(bstrView(excep.bstrDescription), u"Connection lost");
        freeTexts(excep);

        // An interface pointer of this apartment, passed in: the callee gets
        // one it can call from its own thread.
        CComObject<CInner>* settings = nullptr;
        ASSERT_EQ(CComObject<CInner>::CreateInstance(&settings), S_OK);
        settings->AddRef();
        BSTR name = nullptr;
        EXPECT_EQ(calc->Peer(settings, &name), S_OK);
        EXPECT_EQ(bstrView(name), u"inner");
        EXPECT_NE(CCalc::peerThread, std::this_thread::get_id());
        SysFreeString(name);

        calc->Release();
        git->Release();
        EXPECT_EQ(settings->Release(), 0u);
    }
    {
        std::lock_guard lock(m);
        done = true;
    }
    owner.join();
    CoUninitialize();
    revokeComShapesProxies();
}

} // namespace

namespace {

// A sink container keeping its sinks in the GIT, as a server whose events are
// fired from library threads does: each firing thread gets the sink for itself.
class GitSinks {
public:
    GitSinks() { theModule.GetGITPtr(&git_); }
    ~GitSinks()
    {
        for (auto& [cookie, sink] : slots_)
            if (sink) {
                git_->RevokeInterfaceFromGlobal(cookie);
                sink->Release();
            }
        if (git_)
            git_->Release();
    }
    DWORD Add(IUnknown* sink)
    {
        DWORD cookie = 0;
        if (!git_ || FAILED(git_->RegisterInterfaceInGlobal(sink, IID_IUnknown, &cookie)))
            return 0;
        slots_.push_back({cookie, sink});
        return static_cast<DWORD>(slots_.size());
    }
    IUnknown* Remove(DWORD slot)
    {
        if (slot == 0 || slot > slots_.size() || !slots_[slot - 1].second)
            return nullptr;
        git_->RevokeInterfaceFromGlobal(slots_[slot - 1].first);
        return std::exchange(slots_[slot - 1].second, nullptr);
    }
    int GetSize() const { return static_cast<int>(slots_.size()); }
    IUnknown* GetAt(int index) const
    {
        if (index < 0 || index >= GetSize() || !slots_[index].second)
            return nullptr;
        IUnknown* sink = nullptr;
        git_->GetInterfaceFromGlobal(slots_[index].first, IID_IUnknown, reinterpret_cast<void**>(&sink));
        return sink;
    }

private:
    IGlobalInterfaceTable* git_ = nullptr;
    std::vector<std::pair<DWORD, IUnknown*>> slots_;
};

class CFirer : public CComObjectRootEx<CComMultiThreadModel>,
               public IDispatchImpl<IRawMessageI>,
               public IConnectionPointContainerImpl<CFirer, CProxy_IWyvComEvents<CFirer, GitSinks>>,
               public CProxy_IWyvComEvents<CFirer, GitSinks> {
public:
    BEGIN_COM_MAP(CFirer)
    COM_INTERFACE_ENTRY(IRawMessageI)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    HRESULT SendWyvMessage(VARIANT) override { return S_OK; }
};

class ThreadSink : public CComObjectRootEx<CComMultiThreadModel>, public IDispatchImpl<IWyvComEventsSink> {
public:
    BEGIN_COM_MAP(ThreadSink)
    COM_INTERFACE_ENTRY2(IDispatch, IWyvComEventsSink)
    COM_INTERFACE_ENTRY_IID(DIID__IWyvComEvents, IWyvComEventsSink)
    END_COM_MAP()
    HRESULT OnConnectionStatus(LONG value) override
    {
        status = value;
        thread = std::this_thread::get_id();
        return S_OK;
    }
    HRESULT OnCommandError(LONG, BSTR, LONG, BSTR) override { return S_OK; }
    std::atomic<LONG> status{-1};
    std::thread::id thread;
};

// The object and its sink live in a single-threaded apartment; a thread of
// the multithreaded apartment fires, and the sink runs on its own thread.
TEST(CrossApartment, EventsFromAnotherApartmentReachTheSinkOnItsThread)
{
    std::mutex m;
    std::condition_variable cv;
    CComObject<CFirer>* firer = nullptr;
    CComObject<ThreadSink>* sink = nullptr;
    std::thread::id sinkThread;
    bool ready = false, fired = false;
    std::thread owner([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CComObject<CFirer>::CreateInstance(&firer);
        firer->AddRef();
        CComObject<ThreadSink>::CreateInstance(&sink);
        sink->AddRef();
        IConnectionPoint* point = nullptr;
        firer->FindConnectionPoint(DIID__IWyvComEvents, &point);
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(sink->GetUnknown(), &cookie), S_OK);
        {
            std::lock_guard lock(m);
            sinkThread = std::this_thread::get_id();
            ready = true;
        }
        cv.notify_all();
        for (;;) {
            winmsg::PumpMessages(std::chrono::milliseconds(5));
            std::lock_guard lock(m);
            if (fired)
                break;
        }
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
        point->Release();
        firer->Release();
        EXPECT_EQ(sink->Release(), 0u);
        CoUninitialize();
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ready; });
    }
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EXPECT_EQ(firer->Fire_OnConnectionStatus(2), S_OK); // waits for the owner thread to run it
    EXPECT_EQ(sink->status, 2);
    EXPECT_EQ(sink->thread, sinkThread);
    {
        std::lock_guard lock(m);
        fired = true;
    }
    owner.join();
    CoUninitialize();
}

} // namespace
