#include "platform/com/Servers.h"
#include "platform/sync/Lockable.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <string>

#include "platform/com/AnsiText.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/GitImpl.h"
#include "platform/com/RegScript.h"

namespace com {

using wyv::platform::CRegistryKey;
using wyv::platform::RegistryStatus;
using wyv::platform::RegistryValue;

namespace {

struct Server {
    void* handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    int busy = 0; // calls into DllGetClassObject in progress
};

// The process's loaded server libraries, by path.
struct ServerCache {
    wyv::Mutex lock;
    std::map<std::string, Server> servers WYV_GUARDED_BY(lock);
};
ServerCache& cache()
{
    static auto* c = new ServerCache;
    return *c;
}

bool readText(const std::string& subkey, const char* name, std::string& out)
{
    CRegistryKey key;
    RegistryValue value;
    return CRegistryKey::open(ClassesRootHive(), ClassesRootPath(subkey), key) == RegistryStatus::Ok &&
           key.read(name, value) == RegistryStatus::Ok && value.asText(out);
}

bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Letters, digits, '.', '_' and '-', at most 39 of them, not starting with a
// digit or '.': a ProgID never names more than one key.
bool validProgId(std::u16string_view text, std::string& out)
{
    if (text.empty() || text.size() > 39 || (text[0] >= u'0' && text[0] <= u'9') || text[0] == u'.')
        return false;
    out.clear();
    for (char16_t c : text) {
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                  c == u'_' || c == u'-';
        if (!ok)
            return false;
        out += static_cast<char>(c);
    }
    return out.find("..") == std::string::npos;
}

std::u16string widen(const char16_t* text)
{
    std::u16string s;
    for (; text && *text; ++text)
        s += *text;
    return s;
}

// Why a class's library gave no class object, for the caller's error
// information (GetErrorInfo) as well as on standard error: a host that
// names the failure names its cause.
HRESULT failLoading(HRESULT hr, const std::string& text)
{
    std::fprintf(stderr, "comrt: %s\n", text.c_str());
    return ReportErrorWithSource(u"comrt", ansiToWide(text).c_str(), IID_NULL, hr);
}

// Loads (or finds) the library and runs its DllGetClassObject.
HRESULT classObjectFromLibrary(const std::string& clsidText, const std::string& path, REFCLSID clsid, REFIID iid,
                               void** object)
{
    ServerCache& c = cache();
    DllGetClassObjectFn entry = nullptr;
    {
        wyv::LockGuard lock(c.lock);
        auto it = c.servers.find(path);
        if (it == c.servers.end()) {
            // A server's code stays mapped once loaded: it registers exit
            // hooks (its singletons' clean-up, thread-locals' destructors)
            // that would run into unmapped code after a dlclose.
            void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (!handle) {
                const char* why = ::dlerror();
                return failLoading(CO_E_DLLNOTFOUND, "class " + clsidText + ": cannot load \"" + path +
                                                         "\": " + (why ? why : "unknown error"));
            }
            Server s;
            s.handle = handle;
            s.getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
            s.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
            if (!s.getClassObject) {
                ::dlclose(handle);
                return failLoading(CO_E_ERRORINDLL,
                                   "class " + clsidText + ": \"" + path + "\" exports no DllGetClassObject");
            }
            it = c.servers.emplace(path, s).first;
        }
        ++it->second.busy;
        entry = it->second.getClassObject;
    }
    HRESULT hr = entry(clsid, iid, object);
    {
        wyv::LockGuard lock(c.lock);
        --c.servers[path].busy;
    }
    if (FAILED(hr))
        std::fprintf(stderr, "comrt: class %s: DllGetClassObject of \"%s\" failed: 0x%08X\n", clsidText.c_str(),
                     path.c_str(), static_cast<unsigned>(hr));
    return hr;
}

} // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    const ApartmentKind here = CurrentApartmentKind();
    if (here == ApartmentKind::None)
        return CO_E_NOTINITIALIZED;
    const std::string clsidText = formatGuid(clsid);
    std::string path;
    if (!(context & CLSCTX_INPROC_SERVER) || !readText("CLSID\\" + clsidText + "\\InprocServer32", "", path) ||
        path.empty()) {
        std::fprintf(stderr, "comrt: class %s is not registered as an in-process server\n", clsidText.c_str());
        return REGDB_E_CLASSNOTREG;
    }
    std::string model;
    readText("CLSID\\" + clsidText + "\\InprocServer32", "ThreadingModel", model);
    const bool anyApartment = sameText(model, "Free") || sameText(model, "Both") || sameText(model, "Neutral");
    if (!anyApartment && here != ApartmentKind::SingleThreaded) {
        std::fprintf(stderr, "comrt: class %s (threading model \"%s\") needs a single-threaded apartment\n",
                     clsidText.c_str(), model.empty() ? "none" : model.c_str());
        return RPC_E_WRONG_THREAD;
    }
    return classObjectFromLibrary(clsidText, path, clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid == CLSID_StdGlobalInterfaceTable)
        return detail::globalInterfaceTable(outer, iid, object);
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, iid, object);
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries()
{
    ServerCache& c = cache();
    wyv::LockGuard lock(c.lock);
    for (auto it = c.servers.begin(); it != c.servers.end();) {
        Server& s = it->second;
        if (s.busy == 0 && s.canUnloadNow && s.canUnloadNow() == S_OK) {
            ::dlclose(s.handle);
            it = c.servers.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t CoLoadedServerCount()
{
    ServerCache& c = cache();
    wyv::LockGuard lock(c.lock);
    return c.servers.size();
}

HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    std::u16string text = widen(progId);
    if (auto guid = parseGuid(std::u16string_view(text))) {
        *clsid = *guid;
        return S_OK;
    }
    std::string name;
    if (!validProgId(text, name))
        return CO_E_CLASSSTRING;
    // CurVer leads from a version-independent ProgID to the current one.
    for (int level = 0; level < 4; ++level) {
        std::string next;
        if (!readText(name + "\\CurVer", "", next) || next.empty())
            break;
        std::u16string wide(next.begin(), next.end());
        if (!validProgId(wide, name))
            return CO_E_CLASSSTRING;
    }
    std::string value;
    if (!readText(name + "\\CLSID", "", value))
        return CO_E_CLASSSTRING;
    auto guid = parseGuid(std::string_view(value));
    if (!guid)
        return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
}

HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid) { return CLSIDFromProgID(text, clsid); }

HRESULT ProgIDFromCLSID(REFCLSID clsid, OLECHAR** progId)
{
    if (!progId)
        return E_INVALIDARG;
    *progId = nullptr;
    std::string value;
    if (!readText("CLSID\\" + formatGuid(clsid) + "\\ProgID", "", value) || value.empty())
        return REGDB_E_CLASSNOTREG;
    auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((value.size() + 1) * sizeof(OLECHAR)));
    if (!out)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < value.size(); ++i)
        out[i] = static_cast<unsigned char>(value[i]);
    out[value.size()] = 0;
    *progId = out;
    return S_OK;
}

void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }

void CoTaskMemFree(void* memory) { std::free(memory); }

} // namespace com
