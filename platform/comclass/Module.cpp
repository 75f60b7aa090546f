/*
 * Keeps the library's list of creatable classes and serves the DLL entry points from it.
 * ObjectEntry constructors link themselves into one global list, which class lookup, registration
 * and unregistration then walk. The current module holds the lock count that decides whether the
 * library may unload, and lazily creates class factories and the global interface table under one
 * lock. A CComModule must exist before objects are created, or their locks are not counted.
 */
#include "platform/comclass/Module.h"

#include <atomic>
#include <new>

#include "platform/com/Iids.h"
#include "platform/com/Servers.h"

namespace com {

namespace {

CComModule* g_module = nullptr;
ObjectEntry* g_first = nullptr;
// Address of the link the next entry is written to: g_first while the list is empty, then the last
// entry's `next`. Both pointers are constant-initialized, so entries that are static objects in
// other source files can append before this file's dynamic initialization.
ObjectEntry** g_last = &g_first;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The class object is kept by its entry for the library's life, so it does
// not count as a module lock itself; LockServer does.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(HRESULT (*create)(IUnknown*, REFIID, void**)) : create_(create) {}

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.add(); }
    ULONG Release() override
    {
        return refs_.release([this] { delete this; });
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return create_(outer, iid, out);
    }
    HRESULT LockServer(BOOL lock) override
    {
        // Without a current module the call still succeeds but counts nothing.
        if (CComModule* module = currentModule())
            lock ? module->Lock() : module->Unlock();
        return S_OK;
    }

private:
    HRESULT (*create_)(IUnknown*, REFIID, void**);
    RefCount refs_{0};
};

#pragma GCC diagnostic pop

} // namespace

// Appends in construction order. The list keeps the entry's own address and has no removal, so an
// entry must stay in place for as long as the list is used.
ObjectEntry::ObjectEntry(const CLSID* clsid, HRESULT (*create)(IUnknown*, REFIID, void**), const RegScriptRow* rows,
                         std::size_t rowCount)
    : clsid(clsid), create(create), rows(rows), rowCount(rowCount)
{
    *g_last = this;
    g_last = &next;
}

CComModule* currentModule() { return g_module; }
ObjectEntry* objectEntries() { return g_first; }

HRESULT CreateClassFactory(HRESULT (*create)(IUnknown*, REFIID, void**), IClassFactory** out)
{
    if (!out)
        return E_POINTER;
    auto* factory = new (std::nothrow) ClassFactory(create);
    if (!factory)
        return *out = nullptr, E_OUTOFMEMORY;
    // The count starts at 0; this reference is the one the caller receives and must release.
    factory->AddRef();
    *out = factory;
    return S_OK;
}

CComModule::CComModule() { g_module = this; }

CComModule::~CComModule()
{
    // Drops the reference each entry keeps; a factory that a client still holds lives on until
    // that client releases it.
    for (ObjectEntry* e = g_first; e; e = e->next)
        if (e->factory) {
            e->factory->Release();
            e->factory = nullptr;
        }
    if (m_git)
        m_git->Release();
    // A module constructed later may have taken over the pointer; its registration is left alone.
    if (g_module == this)
        g_module = nullptr;
}

LONG CComModule::Lock() { return ++m_nLockCnt; }
LONG CComModule::Unlock() { return --m_nLockCnt; }
LONG CComModule::GetLockCount() { return m_nLockCnt; }

HRESULT CComModule::GetGITPtr(IGlobalInterfaceTable** git)
{
    if (!git)
        return E_POINTER;
    *git = nullptr;
    // Held across the creation so that two threads cannot both create the table. After a failure
    // nothing is cached, and the next call tries again.
    wyv::LockGuard lock(m_csObjMap);
    if (!m_git) {
        HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&m_git));
        if (FAILED(hr))
            return hr;
    }
    // The module keeps its own reference until destruction; the caller releases this one.
    m_git->AddRef();
    *git = m_git;
    return S_OK;
}

HRESULT CComModule::AddCommonRGSReplacements(RegReplacements& replacements)
{
    // The address of a function in this library identifies the binary holding this code, which
    // need not be the host program.
    replacements["MODULE"] = ModulePathOf(reinterpret_cast<const void*>(&currentModule));
    return S_OK;
}

HRESULT CComModule::DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (ObjectEntry* e = g_first; e; e = e->next) {
        // An entry without a creator cannot be instantiated, but its registry rows are still
        // processed by the registration loops.
        if (*e->clsid != clsid || !e->create)
            continue;
        wyv::LockGuard lock(m_csObjMap);
        if (!e->factory) {
            HRESULT hr = CreateClassFactory(e->create, &e->factory);
            if (FAILED(hr))
                return hr;
        }
        // The entry keeps the creation reference, so after a first successful request the factory
        // has two: the entry's and the client's.
        return e->factory->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// One living CComObject makes the count 1 and the answer S_FALSE; a client's reference to a class
// factory alone does not, unless it calls LockServer.
HRESULT CComModule::DllCanUnloadNow() { return GetLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT CComModule::UpdateRegistryFromRows(const RegScriptRow* rows, std::size_t count, bool doRegister)
{
    // A class without a script counts as success, so it does not end the loops below.
    if (!rows || count == 0)
        return S_OK;
    RegReplacements replacements;
    HRESULT hr = AddCommonRGSReplacements(replacements);
    if (FAILED(hr))
        return hr;
    return doRegister ? RegisterScript(rows, count, replacements) : UnregisterScript(rows, count, replacements);
}

HRESULT CComModule::DllRegisterServer()
{
    for (ObjectEntry* e = g_first; e; e = e->next) {
        HRESULT hr = UpdateRegistryFromRows(e->rows, e->rowCount, true);
        // Stops at the first failure; entries handled before it stay registered.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CComModule::DllUnregisterServer()
{
    for (ObjectEntry* e = g_first; e; e = e->next) {
        HRESULT hr = UpdateRegistryFromRows(e->rows, e->rowCount, false);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace com
