// Classes by identity: ProgIDs and CLSIDs under HKEY_CLASSES_ROOT (the
// registry store's classes key) and the in-process server libraries that
// serve them. One cache of loaded libraries per process.
//
// A class's key CLSID\{clsid}\InprocServer32 holds the library's path as its
// default value and optionally ThreadingModel ("Apartment", "Free", "Both",
// "Neutral"). Apartment classes, and classes without a ThreadingModel, are
// created only from a single-threaded apartment (else RPC_E_WRONG_THREAD).
// Failures log one line on standard error naming the class and the cause.
#pragma once

#include <cstddef>

#include "platform/com/Unknown.h"

namespace com {

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// The class object of `clsid` queried for `iid`. Only in-process servers are
// served (contexts without CLSCTX_INPROC_SERVER: REGDB_E_CLASSNOTREG).
// CO_E_NOTINITIALIZED outside an apartment; REGDB_E_CLASSNOTREG for a class
// without InprocServer32; CO_E_DLLNOTFOUND when the library does not load;
// CO_E_ERRORINDLL when it lacks DllGetClassObject; RPC_E_WRONG_THREAD as
// above; otherwise what DllGetClassObject answers.
COMRT_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** object);

// CoGetClassObject for IClassFactory, then CreateInstance(outer, iid).
// CLSID_StdGlobalInterfaceTable gives the process's Global Interface Table.
COMRT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// Asks every loaded server library DllCanUnloadNow and unloads those that
// answer S_OK.
COMRT_API void CoFreeUnusedLibraries();
// How many server libraries are loaded.
COMRT_API std::size_t CoLoadedServerCount();

// The CLSID of a ProgID: the braced text in "<progid>\CLSID", or, when the
// key has a CurVer, that of the ProgID CurVer names (followed a few levels
// at most). A braced GUID text is taken as the CLSID itself.
// CO_E_CLASSSTRING for an unknown ProgID; E_INVALIDARG for null arguments.
COMRT_API HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid);
// The braced text itself, or else CLSIDFromProgID.
COMRT_API HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid);
// The class's ProgID (CLSID\{clsid}\ProgID) in memory of CoTaskMemAlloc;
// REGDB_E_CLASSNOTREG when it has none.
COMRT_API HRESULT ProgIDFromCLSID(REFCLSID clsid, OLECHAR** progId);

COMRT_API void* CoTaskMemAlloc(std::size_t size);
COMRT_API void CoTaskMemFree(void* memory);

} // namespace com
