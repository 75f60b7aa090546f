// The library's class-object entries and its four exported entry points (the
// only symbols it exports; see exports.map). The library constructor stands
// for the process-attach step: it makes the module and starts nothing.
#include "app/WyvComApi/module/ComModule.h"
#include "app/WyvComApi/messages/MsgFieldDescriptor.h"
#include "app/WyvComApi/module/Registration.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "platform/com/ComApi.h"

namespace wyv::comapi {

namespace {

const com::RegScriptRow* rowsOf(int script) { return registrationScript(script).data(); }
std::size_t countOf(int script) { return registrationScript(script).size(); }

#define WYV_ENTRY(clsid, create, script) com::ObjectEntry(&(clsid), create, rowsOf(script), countOf(script))

// In registration order; only the session and the field descriptor are
// creatable, the user settings are not registered at all.
com::ObjectEntry g_entries[] = {
    WYV_ENTRY(wyvcom::CLSID_WyvCom, &CWyvCom::_CreatorCreateInstance, 102),
    WYV_ENTRY(wyvcom::CLSID_RawMessageI, nullptr, 104),
    WYV_ENTRY(wyvcom::CLSID_MsgFieldDescriptor, &CMsgFieldDescriptor::_CreatorCreateInstance, 105),
    WYV_ENTRY(wyvcom::CLSID_WyvOrder, nullptr, 106),
    WYV_ENTRY(wyvcom::CLSID_OrderView, nullptr, 107),
    WYV_ENTRY(wyvcom::CLSID_AuthorisationView, nullptr, 108),
    WYV_ENTRY(wyvcom::CLSID_FixOnlineStatus, nullptr, 109),
    WYV_ENTRY(wyvcom::CLSID_Brokerage, nullptr, 110),
    WYV_ENTRY(wyvcom::CLSID_Holdings, nullptr, 111),
};

#undef WYV_ENTRY

__attribute__((constructor)) void libraryAttach() { comApiModule(); }

} // namespace

} // namespace wyv::comapi

using wyv::comapi::comApiModule;

extern "C" COMRT_API com::HRESULT DllGetClassObject(com::REFCLSID clsid, com::REFIID iid, void** out)
{
    return comApiModule().getClassObject(clsid, iid, out);
}
extern "C" COMRT_API com::HRESULT DllCanUnloadNow() { return comApiModule().canUnloadNow(); }
extern "C" COMRT_API com::HRESULT DllRegisterServer() { return comApiModule().registerServer(); }
extern "C" COMRT_API com::HRESULT DllUnregisterServer() { return comApiModule().unregisterServer(); }
