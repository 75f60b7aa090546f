// The module object of a server library: its lock count (objects alive and
// LockServer locks), its critical section, its class-object entries and
// their registration scripts, the process's Global Interface Table, and the
// four entry points the library exports, which forward here:
//
//   extern "C" COMRT_API HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** o)
//   { return theModule.DllGetClassObject(c, i, o); }   // and so on
//
// One module per library (the class library is linked statically into each),
// created before any object of the library.
#pragma once

#include <cstddef>
#include <atomic>

#include "platform/com/ClassFactory.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/RegScript.h"
#include "platform/sync/Lockable.h"

namespace com {

// A class-object entry: a class the library registers and, when it has a
// creator, serves through a class factory. Entries join the module's list
// when constructed (OBJECT_ENTRY_AUTO), in the order of their definitions.
struct ObjectEntry {
    const CLSID* clsid;
    // Null: registered but not creatable (CLASS_E_CLASSNOTAVAILABLE).
    HRESULT (*create)(IUnknown* outer, REFIID iid, void** out);
    // The class's registration script; null rows: nothing registered.
    const RegScriptRow* rows;
    std::size_t rowCount;
    IClassFactory* factory = nullptr; // made on first request, kept
    ObjectEntry* next = nullptr;

    ObjectEntry(const CLSID* clsid, HRESULT (*create)(IUnknown*, REFIID, void**), const RegScriptRow* rows,
                std::size_t rowCount);
};

class CComModule {
public:
    CComModule();
    virtual ~CComModule();
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    // Slot order is part of the library's own contract: lock, unlock, lock
    // count, the Global Interface Table, the registration replacements.
    virtual LONG Lock();
    virtual LONG Unlock();
    virtual LONG GetLockCount();
    // The process's GIT, created on first use; a new reference.
    virtual HRESULT GetGITPtr(IGlobalInterfaceTable** git);
    // Adds the replacements every script of the library runs with; the
    // module's own is %MODULE% (the library's full path).
    virtual HRESULT AddCommonRGSReplacements(RegReplacements& replacements);

    // E_POINTER for a null `out`; CLASS_E_CLASSNOTAVAILABLE for a CLSID
    // without an entry that has a creator; else the class factory (made once,
    // under the module's critical section) asked for `iid`.
    HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
    // S_OK when no lock is held (the library may go), else S_FALSE.
    HRESULT DllCanUnloadNow();
    // Runs (or undoes) the script of every entry, in entry order; the first
    // failure stops and is returned.
    HRESULT DllRegisterServer();
    HRESULT DllUnregisterServer();
    // One script with the module's replacements.
    HRESULT UpdateRegistryFromRows(const RegScriptRow* rows, std::size_t count, bool doRegister);

    // Guards the module's lazily made parts (class factories, the GIT).
    wyv::Mutex m_csObjMap;

private:
    std::atomic<LONG> m_nLockCnt{0};
    IGlobalInterfaceTable* m_git WYV_GUARDED_BY(m_csObjMap) = nullptr;
};

// The module of the calling library (null before it is constructed).
CComModule* currentModule();

// The list of the library's entries, first defined first.
ObjectEntry* objectEntries();

// A class factory over a creator; LockServer counts in the module.
HRESULT CreateClassFactory(HRESULT (*create)(IUnknown*, REFIID, void**), IClassFactory** out);

} // namespace com

// In a class: its registration script, a static table of RegScriptRow.
#define DECLARE_REGISTRY_ROWS(rows)                                    \
    static const ::com::RegScriptRow* _RegistryRows() { return rows; } \
    static std::size_t _RegistryRowCount() { return sizeof(rows) / sizeof((rows)[0]); }

#define COMCLASS_CAT2(a, b) a##b
#define COMCLASS_CAT(a, b) COMCLASS_CAT2(a, b)

// A creatable class (a CComCoClass with DECLARE_REGISTRY_ROWS).
#define OBJECT_ENTRY_AUTO(clsid, klass)                             \
    static ::com::ObjectEntry COMCLASS_CAT(objectEntry_, __LINE__){ \
        &(clsid), &klass::_CreatorCreateInstance, klass::_RegistryRows(), klass::_RegistryRowCount()};
// A class that is registered but not created through COM.
#define OBJECT_ENTRY_NON_CREATEABLE_EX_AUTO(clsid, klass)                                                     \
    static ::com::ObjectEntry COMCLASS_CAT(objectEntry_, __LINE__){&(clsid), nullptr, klass::_RegistryRows(), \
                                                                   klass::_RegistryRowCount()};
