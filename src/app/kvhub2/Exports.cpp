// The library's class objects and its four exported entry points (its only
// exports; see exports.map). The library constructor stands for the
// process-attach step: the module, the table checks and the settings.
#include <mutex>
#include <string>

#include "app/kvhub2/com/types/InternalServicesUnit.h"
#include "app/kvhub2/com/connection/AdaptConnectionUnit.h"
#include "app/kvhub2/com/types/KvIntServicesUnit.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/login/KvMainLoginUnit.h"
#include "app/kvhub2/com/types/KvRegistration.h"
#include "app/kvhub2/com/rtd/RtdUnit.h"
#include "app/kvhub2/engine/EngineStartUp.h"
#include "kvtlb/kvhub2.h"
#include "platform/com/ComApi.h"
#include "platform/comclass/ErrorInfo.h"
#include "platform/comclass/Module.h"
#include "sys/runtime/ConfigUtil.h"
#include "sys/trace/TraceLog.h"

namespace kvcom {

namespace {

class TKvModule : public com::CComModule {
public:
    com::HRESULT registerServer()
    {
        com::HRESULT hr = DllRegisterServer();
        if (com::SUCCEEDED(hr)) {
            auto rows = typeLibraryRegistration();
            hr = UpdateRegistryFromRows(rows.data(), rows.size(), true);
        }
        return hr;
    }
    com::HRESULT unregisterServer()
    {
        auto rows = typeLibraryRegistration();
        com::HRESULT hr = UpdateRegistryFromRows(rows.data(), rows.size(), false);
        return com::SUCCEEDED(hr) ? DllUnregisterServer() : hr;
    }
};

TKvModule& kvModule()
{
    static TKvModule module; // freed when the library is unloaded
    return module;
}

com::ObjectEntry g_entries[] = {
    com::ObjectEntry(&kvtlb::CLSID_KvIntServices, &TKvIntServices::_CreatorCreateInstance,
                     coclassRegistration(kvtlb::CLSID_KvIntServices).data(),
                     coclassRegistration(kvtlb::CLSID_KvIntServices).size()),
    com::ObjectEntry(&kvtlb::CLSID_KvMainConnection, &TKvMainConnection::_CreatorCreateInstance,
                     coclassRegistration(kvtlb::CLSID_KvMainConnection).data(),
                     coclassRegistration(kvtlb::CLSID_KvMainConnection).size()),
    com::ObjectEntry(&kvtlb::CLSID_Rtd, &TRtd::_CreatorCreateInstance, coclassRegistration(kvtlb::CLSID_Rtd).data(),
                     coclassRegistration(kvtlb::CLSID_Rtd).size()),
    com::ObjectEntry(&kvtlb::CLSID_KvMainLogin, &TKvMainLogin::_CreatorCreateInstance,
                     coclassRegistration(kvtlb::CLSID_KvMainLogin).data(),
                     coclassRegistration(kvtlb::CLSID_KvMainLogin).size()),
};

// The shared system code's lines (the time-zone database's among them) go to
// the log folder, not the host's working folder; its configuration folder is
// the application folder of the user's settings. Once the library's
// constructors have all run (the trace log's services are installed by one of
// them), at the first class object.
void openSystemLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        wyv::ConfigUtil::init(false, "SOFTWARE\\TESSARON\\WENDRIX");
        wyv::CTraceLog::instance()->open("kvhub2.log");
    });
}

__attribute__((constructor)) void libraryAttach()
{
    kvModule();
    KvLibraryStartUp();
    try {
        ulmar::RunEngineStartUpChecks();
    } catch (...) {
        // Reported, never thrown out of the loader.
        InternalServices().ReportCurrentException();
    }
    InitMainConnection();
}

// An engine still attached at unload is force-closed and freed before the code goes.
__attribute__((destructor)) void libraryDetach()
{
    FreeMainConnection();
    FreeInternalServices();
}

} // namespace

} // namespace kvcom

extern "C" COMRT_API com::HRESULT DllGetClassObject(com::REFCLSID clsid, com::REFIID iid, void** out)
{
    kvcom::openSystemLog();
    return kvcom::kvModule().DllGetClassObject(clsid, iid, out);
}
extern "C" COMRT_API com::HRESULT DllCanUnloadNow() { return kvcom::kvModule().DllCanUnloadNow(); }
extern "C" COMRT_API com::HRESULT DllRegisterServer() { return kvcom::kvModule().registerServer(); }
extern "C" COMRT_API com::HRESULT DllUnregisterServer() { return kvcom::kvModule().unregisterServer(); }
