// kvhub2 as a host meets it: loaded through the COM runtime, registered in
// this test's registry store under "kvhub2." ProgIDs, exporting only the
// four entry points.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "kvtlb/kvhub2.h"
#include "platform/com/Apartment.h"
#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Variant.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Iids.h"
#include "platform/com/Servers.h"
#include "tests/support/ComRegistry.h"
#include "tests/support/DynamicSymbols.h"

namespace {

using wyv::test::classesKeyExists;
using wyv::test::classesValue;
using wyv::test::definedDynamicSymbols;

const char* libraryPath() { return std::getenv("KVHUB2_LIBRARY"); }

using EntryPoint = com::HRESULT (*)();

class KvServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(libraryPath(), nullptr);
        library = dlopen(libraryPath(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        ASSERT_EQ(call("DllRegisterServer"), com::S_OK);
        ASSERT_TRUE(com::SUCCEEDED(com::CoInitialize(nullptr)));
    }
    void TearDown() override
    {
        com::CoUninitialize();
        if (library)
            dlclose(library);
    }
    com::HRESULT call(const char* name)
    {
        auto fn = reinterpret_cast<EntryPoint>(dlsym(library, name));
        return fn ? fn() : com::E_FAIL;
    }
    void* library = nullptr;
};

struct Creatable {
    const char* name;
    const char* clsid;
    const char* help;
};
constexpr Creatable kCreatable[] = {
    {"KvIntServices", "{693F9547-8A51-4CAB-8182-D387125C553D}", "KvServices Object"},
    {"KvMainConnection", "{4ADCD4B4-41CF-4765-8191-25ED3EB577E8}", "Main UlmarConnection Object"},
    {"Rtd", "{CDA9C62E-414A-48C5-81C4-DCAEFC8C589F}", "Rtd Object"},
    {"KvMainLogin", "{80AAE24E-5421-4DA6-B109-382C87F8DA0A}", "KvMainLogin Object"},
};

} // namespace

TEST_F(KvServer, ExportsOnlyTheEntryPoints)
{
    EXPECT_EQ(
        definedDynamicSymbols(libraryPath()),
        (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}));
}

TEST_F(KvServer, RegistrationWritesTheCreatableClassesAndTheTypeLibrary)
{
    for (const Creatable& c : kCreatable) {
        SCOPED_TRACE(c.name);
        const std::string clsid = std::string("CLSID\\") + c.clsid;
        EXPECT_EQ(classesValue(clsid, ""), c.help);
        EXPECT_EQ(classesValue(clsid + "\\InprocServer32", ""), libraryPath());
        EXPECT_EQ(classesValue(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(classesValue(clsid + "\\ProgID", ""), std::string("kvhub2.") + c.name);
        EXPECT_EQ(classesValue(std::string("kvhub2.") + c.name + "\\CLSID", ""), c.clsid);
        EXPECT_EQ(classesValue(clsid + "\\TypeLib", ""), "{8B0614E6-6E8C-4016-9F64-68D86E5FB9B5}");
        com::CLSID found{};
        std::u16string progId = u"kvhub2." + std::u16string(c.name, c.name + std::char_traits<char>::length(c.name));
        EXPECT_EQ(com::CLSIDFromProgID(progId.c_str(), &found), com::S_OK);
    }
    EXPECT_EQ(classesValue("TypeLib\\{8B0614E6-6E8C-4016-9F64-68D86E5FB9B5}\\2.3\\0\\linux64", ""), libraryPath());
    // Internal classes get no entries.
    EXPECT_FALSE(classesKeyExists("CLSID\\{CBA38668-CEE7-49F4-A560-5813D0C37B91}"));
    EXPECT_FALSE(classesKeyExists("kvhub2.KvSecurity"));

    ASSERT_EQ(call("DllUnregisterServer"), com::S_OK);
    for (const Creatable& c : kCreatable) {
        EXPECT_FALSE(classesKeyExists(std::string("CLSID\\") + c.clsid)) << c.name;
        EXPECT_FALSE(classesKeyExists(std::string("kvhub2.") + c.name)) << c.name;
    }
    EXPECT_FALSE(classesKeyExists("TypeLib\\{8B0614E6-6E8C-4016-9F64-68D86E5FB9B5}"));
}

TEST_F(KvServer, TheRealTimeDataServerIsCreatedByProgIdWithItsInterfaces)
{
    com::CLSID clsid{};
    ASSERT_EQ(com::CLSIDFromProgID(u"kvhub2.Rtd", &clsid), com::S_OK);
    kvtlb::IRtdServer* server = nullptr;
    ASSERT_EQ(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, kvtlb::IID_IRtdServer,
                                    reinterpret_cast<void**>(&server)),
              com::S_OK);
    ASSERT_NE(server, nullptr);
    for (const com::IID* iid : {&com::IID_IDispatch, &kvtlb::IID_IRtdAccessor}) {
        com::IUnknown* other = nullptr;
        EXPECT_EQ(server->QueryInterface(*iid, reinterpret_cast<void**>(&other)), com::S_OK);
        if (other)
            other->Release();
    }
    com::LONG beat = 0;
    EXPECT_EQ(server->Heartbeat(&beat), com::S_OK);
    EXPECT_EQ(beat, 1);
    // Heartbeat by late binding, under the spreadsheet interface's DISPID.
    std::u16string name(u"heartbeat");
    com::OLECHAR* names[] = {name.data()};
    com::DISPID id = 0;
    ASSERT_EQ(server->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id), com::S_OK);
    EXPECT_EQ(id, 0x0E);
    server->Release();
    EXPECT_EQ(call("DllCanUnloadNow"), com::S_OK);

    com::IUnknown* object = nullptr;
    // An internal class has no registry entry, so a host cannot create it.
    for (const com::CLSID& internal :
         {kvtlb::CLSID_KvSecurity, kvtlb::CLSID_KvOrderRequest, kvtlb::CLSID_KvOrderResponse}) {
        EXPECT_NE(com::CoCreateInstance(internal, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                        reinterpret_cast<void**>(&object)),
                  com::S_OK);
        EXPECT_EQ(object, nullptr);
    }
}

TEST_F(KvServer, TheConnectionAndLoginClassesCreateObjectsByProgId)
{
    com::CLSID connection{}, login{};
    ASSERT_EQ(com::CLSIDFromProgID(u"kvhub2.KvMainConnection", &connection), com::S_OK);
    ASSERT_EQ(com::CLSIDFromProgID(u"kvhub2.KvMainLogin", &login), com::S_OK);
    com::IDispatch* c = nullptr;
    com::IDispatch* first = nullptr;
    com::IDispatch* second = nullptr;
    ASSERT_EQ(com::CoCreateInstance(connection, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IDispatch,
                                    reinterpret_cast<void**>(&c)),
              com::S_OK);
    // Single instancing makes a new object per request in process.
    ASSERT_EQ(com::CoCreateInstance(login, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IDispatch,
                                    reinterpret_cast<void**>(&first)),
              com::S_OK);
    ASSERT_EQ(com::CoCreateInstance(login, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IDispatch,
                                    reinterpret_cast<void**>(&second)),
              com::S_OK);
    EXPECT_NE(first, second);
    // The library stays while they live.
    EXPECT_EQ(call("DllCanUnloadNow"), com::S_FALSE);
    c->Release();
    first->Release();
    second->Release();
    EXPECT_EQ(call("DllCanUnloadNow"), com::S_OK);
}

TEST_F(KvServer, InternalServicesAnswerThroughLateBinding)
{
    com::CLSID clsid{};
    ASSERT_EQ(com::CLSIDFromProgID(u"kvhub2.KvIntServices", &clsid), com::S_OK);
    com::IDispatch* services = nullptr;
    ASSERT_EQ(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IDispatch,
                                    reinterpret_cast<void**>(&services)),
              com::S_OK);
    std::u16string name(u"fieldtoname");
    com::OLECHAR* names[] = {name.data()};
    com::DISPID id = 0;
    ASSERT_EQ(services->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id), com::S_OK);
    EXPECT_EQ(id, 0xCD);
    com::VARIANT arg{};
    com::VariantInit(&arg);
    arg.vt = com::VT_I4;
    arg.lVal = 47;
    com::DISPPARAMS params{&arg, nullptr, 1, 0};
    com::VARIANT result{};
    com::VariantInit(&result);
    ASSERT_EQ(services->Invoke(id, com::IID_NULL, 0, com::DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              com::S_OK);
    ASSERT_EQ(result.vt, com::VT_BSTR);
    EXPECT_EQ(com::bstrView(result.bstrVal), u"LastQuoted");
    com::VariantClear(&result);
    services->Release();
}
