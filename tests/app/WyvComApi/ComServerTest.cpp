// The COM library as a host sees it: registered with comreg, created through
// the runtime by ProgID and CLSID, logging in through the real gateway that
// Init starts, against wyvsim.
#include "tests/app/WyvComApi/ComFixture.h"

#include "da/message/CAppConfigQryReq.h"
#include "da/message/CPriceQryReq.h"
#include "da/message/MainMessageSet.h"
#include "platform/com/Iids.h"
#include "platform/com/RegScript.h"
#include "platform/registry/Registry.h"
#include "tests/support/ComRegistry.h"

#include <dlfcn.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

namespace wyv::test {
namespace {

using platform::CRegistryKey;
using platform::RegistryHive;
using platform::RegistryStatus;
using platform::RegistryValue;

constexpr com::HRESULT CONNECTION_LOST = static_cast<com::HRESULT>(0x8000401D);

bool keyExists(const std::string& subkey) { return classesKeyExists(subkey); }
std::string value(const std::string& subkey, const char* name) { return classesValue(subkey, name); }

com::HRESULT canUnloadNow()
{
    void* handle = ::dlopen(std::getenv("WYV_COM_LIBRARY"), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return com::E_FAIL;
    auto fn = reinterpret_cast<com::HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
    const com::HRESULT hr = fn ? fn() : com::E_FAIL;
    ::dlclose(handle);
    return hr;
}

std::vector<uint8_t> sealedBytes(const CWyvMessage& message)
{
    return std::vector<uint8_t>(message.bytes(), message.bytes() + message.getLength());
}

com::VARIANT byteVariant(const std::vector<uint8_t>& bytes, com::VARTYPE vt = com::VT_ARRAY | com::VT_UI1)
{
    com::SAFEARRAYBOUND bound{static_cast<com::ULONG>(bytes.size()), 0};
    com::VARIANT v{};
    com::VariantInit(&v);
    v.vt = vt;
    v.parray = com::SafeArrayCreate(com::VT_UI1, 1, &bound);
    void* data = nullptr;
    com::SafeArrayAccessData(v.parray, &data);
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    com::SafeArrayUnaccessData(v.parray);
    return v;
}

struct COuter final : com::IUnknown {
    com::HRESULT QueryInterface(com::REFIID iid, void** out) override
    {
        *out = iid == com::IID_IUnknown ? this : nullptr;
        return *out ? com::S_OK : com::E_NOINTERFACE;
    }
    com::ULONG AddRef() override { return ++refs; }
    com::ULONG Release() override { return --refs; }
    com::ULONG refs = 1;
};

class ComServer : public ComFixture {};

TEST_F(ComServer, RegistrationWritesEachClassAndUnregistrationLeavesOnlyTheAppId)
{
    const struct {
        const char* name;
        const char* clsid;
        const char* threading;
    } rows[] = {
        {"WyvCom", "{ADB4FCAC-B6B8-40CF-9530-D62D910DE949}", "Apartment"},
        {"RawMessageI", "{DCBF0A77-E3F9-4D98-8B7A-2BCAAF6AC58E}", "Apartment"},
        {"MsgFieldDescriptor", "{782AAEA3-AD57-4E21-847D-8E279C5E6AE6}", "Free"},
        {"WyvOrder", "{D5239561-B38D-4540-A1B9-A0CFDF2DC389}", "Apartment"},
        {"OrderView", "{D994193E-D529-4D50-AE4D-12CAA31728DB}", "Apartment"},
        {"AuthorisationView", "{37122018-C06A-4BFA-8F60-D8ABD336C7BA}", "Apartment"},
        {"FixOnlineStatus", "{9049F17D-2877-42D2-99EE-4FD825F77589}", "<missing>"},
        {"Brokerage", "{E3880DDB-DC7B-4A29-AC3D-D74FC16D5DD2}", "<missing>"},
        {"Holdings", "{F1FD9E16-150A-425C-AEB4-BDFC1DC1D0D5}", "Apartment"},
    };
    const std::string appId = "{0BC213BE-37B4-4280-BF2C-15AA2AFB46FB}";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string clsid = std::string("CLSID\\") + r.clsid;
        EXPECT_EQ(value(clsid + "\\InprocServer32", "ThreadingModel"), r.threading);
        EXPECT_EQ(value(clsid + "\\InprocServer32", ""), std::getenv("WYV_COM_LIBRARY"));
        EXPECT_EQ(value(clsid, "AppID"), appId);
        EXPECT_EQ(value(clsid, ""), std::string(r.name) + " Class");
        EXPECT_EQ(value(clsid + "\\TypeLib", ""), "{98D836E2-A14D-4E90-A925-A9605409268E}");
        EXPECT_EQ(value(std::string("WyvComApi.") + r.name + "\\CurVer", ""),
                  std::string("WyvComApi.") + r.name + ".1");
        EXPECT_TRUE(keyExists(clsid + "\\Programmable"));
    }
    EXPECT_FALSE(keyExists("CLSID\\{0C45E069-DB7B-40DF-982F-1DA15A41E8C1}"));
    EXPECT_FALSE(keyExists("WyvComApi.WyvUserSettings"));
    EXPECT_EQ(value("AppID\\" + appId, ""), "WyvComApi");
    EXPECT_EQ(value("AppID\\WyvComApi.DLL", "AppID"), appId);

    CChildProcess off({std::getenv("WYV_COMREG"), "unregister", std::getenv("WYV_COM_LIBRARY")});
    ASSERT_EQ(off.wait(20000), 0);
    EXPECT_TRUE(keyExists("AppID\\" + appId));
    EXPECT_FALSE(keyExists("AppID\\WyvComApi.DLL"));
    EXPECT_FALSE(keyExists("TypeLib\\{98D836E2-A14D-4E90-A925-A9605409268E}"));
    for (const auto& r : rows) {
        EXPECT_FALSE(keyExists(std::string("CLSID\\") + r.clsid)) << r.name;
        EXPECT_FALSE(keyExists(std::string("WyvComApi.") + r.name)) << r.name;
    }
    CChildProcess on({std::getenv("WYV_COMREG"), "register", std::getenv("WYV_COM_LIBRARY")});
    ASSERT_EQ(on.wait(20000), 0);
}

TEST_F(ComServer, OnlyTheSessionAndTheFieldDescriptorAreCreatable)
{
    for (const com::CLSID* clsid :
         {&wyvcom::CLSID_RawMessageI, &wyvcom::CLSID_WyvOrder, &wyvcom::CLSID_OrderView,
          &wyvcom::CLSID_AuthorisationView, &wyvcom::CLSID_FixOnlineStatus, &wyvcom::CLSID_Brokerage,
          &wyvcom::CLSID_Holdings, &wyvcom::CLSID_WyvUserSettings}) {
        com::IUnknown* object = nullptr;
        const com::HRESULT hr = com::CoCreateInstance(*clsid, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown,
                                                      reinterpret_cast<void**>(&object));
        EXPECT_TRUE(hr == com::CLASS_E_CLASSNOTAVAILABLE || hr == com::REGDB_E_CLASSNOTREG) << std::hex << hr;
        EXPECT_EQ(object, nullptr);
    }

    wyvcom::IMsgFieldDescriptor* field = nullptr;
    ASSERT_EQ(com::CoCreateInstance(wyvcom::CLSID_MsgFieldDescriptor, nullptr, com::CLSCTX_INPROC_SERVER,
                                    wyvcom::IID_IMsgFieldDescriptor, reinterpret_cast<void**>(&field)),
              com::S_OK);
    std::int16_t id = 9, type = 9, size = 9;
    EXPECT_EQ(field->get_FieldId(&id), com::S_OK);
    EXPECT_EQ(field->get_FieldType(&type), com::S_OK);
    EXPECT_EQ(field->get_FieldMaxSize(&size), com::S_OK);
    EXPECT_EQ(id + type + size, 0);
    com::BSTR name = nullptr, description = nullptr;
    EXPECT_EQ(field->get_FieldName(&name), com::S_OK);
    EXPECT_EQ(field->get_FieldDescription(&description), com::S_OK);
    EXPECT_EQ(com::SysStringLen(name) + com::SysStringLen(description), 0u);
    com::SysFreeString(name);
    com::SysFreeString(description);
    EXPECT_EQ(field->get_FieldName(nullptr), com::E_POINTER);
    com::ISupportErrorInfo* support = nullptr;
    ASSERT_EQ(field->QueryInterface(com::IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), com::S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(wyvcom::IID_IMsgFieldDescriptor), com::S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(com::IID_IDispatch), com::S_FALSE);
    support->Release();
    field->Release();

    COuter outer;
    com::IUnknown* inner = nullptr;
    EXPECT_EQ(com::CoCreateInstance(wyvcom::CLSID_MsgFieldDescriptor, &outer, com::CLSCTX_INPROC_SERVER,
                                    com::IID_IUnknown, reinterpret_cast<void**>(&inner)),
              com::S_OK);
    ASSERT_NE(inner, nullptr);
    inner->Release();
}

TEST_F(ComServer, ASessionLogsInThroughTheGatewayItStartsAndServesRawMessages)
{
    wyvcom::IWyvCom* session = createSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(canUnloadNow(), com::S_FALSE);
    CEvents events;
    com::IUnknown* sink = adviseSink<CSessionSink>(session, wyvcom::DIID__IWyvComEvents, events);

    // Before login: the getters answer the initial values, the objects wait.
    wyvcom::eConnectionState status = wyvcom::ConnState_Online;
    EXPECT_EQ(session->get_ConnectionStatus(&status), com::S_OK);
    EXPECT_EQ(status, wyvcom::ConnState_Disconnected);
    wyvcom::IRawMessageI* raw = nullptr;
    EXPECT_EQ(session->get_RawMessageInterface(&raw), com::E_ABORT);
    EXPECT_EQ(lastErrorText(), "Connection lost");
    wyvcom::IWyvUserSettings* settings = nullptr;
    EXPECT_EQ(session->get_UserSettings(&settings), com::E_PENDING);
    EXPECT_EQ(lastErrorText(), "User Settings are only accessible after login");

    com::VARIANT none{};
    com::VariantInit(&none);
    ASSERT_EQ(session->Init(none), com::S_OK) << lastErrorText();
    com::BSTR listName = nullptr;
    EXPECT_EQ(session->get_ServerIPListName(&listName), com::S_OK);
    EXPECT_EQ(com::wideToAnsi(com::bstrView(listName)), "IPList.xml");
    com::SysFreeString(listName);

    login(session, "alice", "secret");
    EXPECT_EQ(session->Login(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), com::E_FAIL);
    EXPECT_EQ(lastErrorText(), "Cannot login in the current state");
    ASSERT_TRUE(pumpUntil([&] { return events.count("status 2") == 1; })) << testing::PrintToString(events.lines);
    // Offline at Login, Online only once the configuration answer came.
    EXPECT_EQ(events.lines.front(), "status 1");
    // The gateway's heartbeat is asked for over the link the login opened:
    // never before there is one, which could only fail, and say so.
    const std::string apiLog = *s_root + "/logs/WyvApi.log";
    EXPECT_TRUE(waitUntil([&] {
        return readFile(apiLog).find("WYVCLI.HB.CLI health changed: online") != std::string::npos;
    })) << readFile(apiLog);
    EXPECT_EQ(std::string::npos, readFile(apiLog).find("Heartbeat subscription failed")) << readFile(apiLog);
    for (std::thread::id t : events.threads)
        EXPECT_EQ(t, std::this_thread::get_id()); // every event ran in this apartment

    std::int64_t sessionId = 0;
    com::LONG userId = 0, group = 0, features = 0;
    std::int16_t broker = 0;
    com::BSTR user = nullptr, host = nullptr;
    EXPECT_EQ(session->get_SessionID(&sessionId), com::S_OK);
    EXPECT_EQ(session->get_UserId(&userId), com::S_OK);
    EXPECT_EQ(session->get_GroupId(&group), com::S_OK);
    EXPECT_EQ(session->get_BrokerId(&broker), com::S_OK);
    EXPECT_EQ(session->get_FeatureMask(&features), com::S_OK);
    EXPECT_EQ(session->get_UserName(&user), com::S_OK);
    EXPECT_EQ(session->get_HostName(&host), com::S_OK);
    EXPECT_NE(sessionId, 0);
    EXPECT_EQ(userId, 1001);
    EXPECT_EQ(group, 7);
    EXPECT_EQ(broker, 9);
    EXPECT_EQ(features, 1);
    EXPECT_EQ(com::wideToAnsi(com::bstrView(user)), "alice");
    EXPECT_EQ(com::wideToAnsi(com::bstrView(host)), "wyvsim");
    com::SysFreeString(user);
    com::SysFreeString(host);
    wyvcom::eOnlineStatus oms = wyvcom::OnlineStatus_ONLINE;
    EXPECT_EQ(session->get_OnlineStatus(&oms), com::S_OK);
    EXPECT_EQ(oms, wyvcom::OnlineStatus_DISCONNECTED);

    ASSERT_EQ(session->get_UserSettings(&settings), com::S_OK);
    com::BSTR settingsName = nullptr;
    EXPECT_EQ(settings->get_UserName(&settingsName), com::S_OK);
    EXPECT_EQ(com::SysStringLen(settingsName), 0u);
    com::SysFreeString(settingsName);
    settings->Release();

    // Late binding reaches the same members as the vtable.
    com::DISPID dispid = 0;
    com::OLECHAR name[] = u"LastError";
    com::OLECHAR* names = name;
    ASSERT_EQ(session->GetIDsOfNames(com::IID_NULL, &names, 1, 0, &dispid), com::S_OK);
    EXPECT_EQ(dispid, 8);
    com::VARIANT put{};
    com::VariantInit(&put);
    put.vt = com::VT_I4;
    put.lVal = wyvcom::wyvgaHandleDisconnect_UnknownError;
    com::DISPID named = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS params{&put, &named, 1, 1};
    EXPECT_EQ(session->Invoke(dispid, com::IID_NULL, 0, com::DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
              com::S_OK);
    wyvcom::eUserAction action = wyvcom::wyvgaNone;
    EXPECT_EQ(session->get_LastError(&action), com::S_OK);
    EXPECT_EQ(action, wyvcom::wyvgaHandleDisconnect_UnknownError);
    session->put_LastError(wyvcom::wyvgaNone);

    // Raw messages: one object per session; a sent frame's answer arrives as
    // both events with the same bytes.
    ASSERT_EQ(session->get_RawMessageInterface(&raw), com::S_OK) << lastErrorText();
    wyvcom::IRawMessageI* again = nullptr;
    ASSERT_EQ(session->get_RawMessageInterface(&again), com::S_OK);
    EXPECT_EQ(again, raw);
    again->Release();
    com::IUnknown* rawSink = adviseSink<CRawSink>(raw, wyvcom::DIID__IRawMessageIEvents, events);
    mainMessageSetInstance();
    LMessagePtr<CAppConfigQryReq> request(CAppConfigQryReq::createFromAddressText("SVR.DB.USR", 0));
    field::set<uint64_t>(*request, CResponseMessage::FIELD_SESSION_ID, static_cast<uint64_t>(sessionId));
    request->seal();
    com::VARIANT frame = byteVariant(sealedBytes(*request));
    EXPECT_EQ(raw->SendWyvMessage(frame), com::S_OK) << lastErrorText();
    com::VariantClear(&frame);
    ASSERT_TRUE(pumpUntil([&] { return !events.rawMessages.empty() && !events.sessionMessages.empty(); }));
    EXPECT_EQ(events.rawMessages.front(), events.sessionMessages.front());
    const std::vector<uint8_t>& answer = events.rawMessages.front();
    ASSERT_GE(answer.size(), 12u);
    EXPECT_EQ(answer.size(), static_cast<size_t>(answer[2] | (answer[3] << 8)));
    EXPECT_EQ(answer[0], 0x99);

    // Refusals of the raw object, with their texts.
    const struct {
        std::vector<uint8_t> bytes;
        com::VARTYPE vt;
        com::HRESULT hr;
        std::string text;
    } refusals[] = {
        {{1, 2, 3, 4, 5},
         com::VT_ARRAY | com::VT_I2,
         com::E_INVALIDARG,
         "The function accepts only an array of bytes (VT_ARRAY | VT_UI1). And 8194 is passed."},
        {{0x99, 0, 4, 0}, com::VT_ARRAY | com::VT_UI1, CONNECTION_LOST, "Invalid SAFEARRAY size 4"},
        {{0x99, 0, 5, 0, 2, 0, 0, 0, 0, 5, 0, 1},
         com::VT_ARRAY | com::VT_I1,
         CONNECTION_LOST,
         "Invalid Wyv Message size 5 and SAFEARRAY size only 12"},
        {{0x99, 0, 40, 0, 2, 0, 0, 0, 0, 5, 0, 1},
         com::VT_ARRAY | com::VT_UI1,
         CONNECTION_LOST,
         "Invalid Wyv Message size 40 and SAFEARRAY size only 12"},
        {[&] {
             auto bytes = sealedBytes(*request);
             bytes.back() ^= 0x5A;
             return bytes;
         }(),
         com::VT_ARRAY | com::VT_UI1, CONNECTION_LOST, "Invalid Message discarded"},
    };
    for (const auto& r : refusals) {
        com::VARIANT v = byteVariant(r.bytes, r.vt);
        EXPECT_EQ(raw->SendWyvMessage(v), r.hr) << r.text;
        EXPECT_EQ(lastErrorText(), r.text);
        com::VariantClear(&v);
    }
    com::VARIANT text{};
    com::VariantInit(&text);
    text.vt = com::VT_BSTR;
    text.bstrVal = bstr("frame");
    EXPECT_EQ(raw->SendWyvMessage(text), com::E_INVALIDARG);
    com::VariantClear(&text);

    // ReplaceSessionId: the first placeholder after a SessionId key only.
    const std::vector<uint8_t> placeholder = {0xF0, 0xCD, 0xAB, 0x90, 0x78, 0x56, 0x34, 0x12};
    auto replaceIn = [&](const std::vector<uint8_t>& bytes, com::VARTYPE vt, com::VARIANT_BOOL& replaced) {
        com::VARIANT v = byteVariant(bytes, vt);
        const com::HRESULT hr = session->ReplaceSessionId(&v, &replaced);
        v.vt = com::VT_ARRAY | com::VT_UI1;
        auto out = bytesOf(v);
        com::VariantClear(&v);
        return std::make_pair(hr, out);
    };
    std::vector<uint8_t> twice = {0x99, 0, 0x4F, 0};
    twice.insert(twice.end(), placeholder.begin(), placeholder.end());
    twice.insert(twice.end(), {0x4F, 0});
    twice.insert(twice.end(), placeholder.begin(), placeholder.end());
    twice.push_back(0);
    com::VARIANT_BOOL replaced = com::VARIANT_FALSE;
    auto [hr, out] = replaceIn(twice, 27, replaced);
    EXPECT_EQ(hr, com::S_OK);
    EXPECT_EQ(replaced, com::VARIANT_TRUE);
    uint64_t written = 0;
    std::memcpy(&written, out.data() + 4, 8);
    EXPECT_EQ(written, static_cast<uint64_t>(sessionId));
    EXPECT_TRUE(std::equal(placeholder.begin(), placeholder.end(), out.begin() + 14)); // the second stays
    std::vector<uint8_t> atStart = placeholder;
    atStart.insert(atStart.end(), {1, 2, 3, 4});
    EXPECT_EQ(replaceIn(atStart, 27, replaced).first, com::S_OK);
    EXPECT_EQ(replaced, com::VARIANT_FALSE);
    std::vector<uint8_t> noKey = {0x99, 0, 0x50, 0};
    noKey.insert(noKey.end(), placeholder.begin(), placeholder.end());
    noKey.push_back(0);
    EXPECT_EQ(replaceIn(noKey, 27, replaced).first, com::S_OK);
    EXPECT_EQ(replaced, com::VARIANT_FALSE);
    EXPECT_EQ(replaceIn(twice, com::VT_ARRAY | com::VT_UI1, replaced).first, com::E_INVALIDARG);
    EXPECT_EQ(lastErrorText(), "The function accepts only an array of bytes (VT_SAFEARRAY | VT_UI1)");

    const size_t before = events.lines.size();
    EXPECT_EQ(session->Disconnect(), com::S_OK);
    ASSERT_TRUE(pumpUntil([&] { return events.lines.size() > before; }));
    EXPECT_EQ(events.lines.back(), "status 0");
    // After a disconnect the raw object refuses, and stays refused.
    frame = byteVariant(sealedBytes(*request));
    EXPECT_EQ(raw->SendWyvMessage(frame), CONNECTION_LOST);
    EXPECT_EQ(lastErrorText(), "Connection lost");
    EXPECT_EQ(raw->SendWyvMessage(frame), CONNECTION_LOST);
    com::VariantClear(&frame);

    raw->Release();
    rawSink->Release();
    session->Release();
    sink->Release();
    // No object left: the library may go, and its services stop (the
    // session's subscriptions let go of it, so its release did not give up).
    EXPECT_EQ(canUnloadNow(), com::S_OK);
    EXPECT_TRUE(pumpUntil([] {
        return readFile(*s_root + "/logs/WyvApi.log").find("WyvComApi services stopped.") != std::string::npos;
    }));
}

TEST_F(ComServer, RefusedLoginsTellWhatToDoAndAnotherLoginMayFollow)
{
    CEvents events;
    com::IUnknown* sink = nullptr;
    wyvcom::IWyvCom* session = initialisedSession(events, sink);
    ASSERT_NE(session, nullptr);

    // What the user is to do, and the code the gateway answered with: a
    // refusal's code is kept, whether it came as the answer's result code
    // (a wrong password, the service's refusal) or as its own code.
    const struct {
        const char* user;
        const char* password;
        wyvcom::eUserAction expected;
        uint32_t code;
    } cases[] = {
        {"bob", "pw", wyvcom::wyvgaRequireCorrectedWendrixUsernamePassword, 0x8007052E},
        {"carol", "pw", wyvcom::wyvgaHandleDisconnect_SoftwareUpdateMandatory, 0x81000001},
        {"alice", "wrong", wyvcom::wyvgaRequireCorrectedWendrixUsernamePassword, 0x80860008},
        {"frank", "pw", wyvcom::wyvgaHandleDisconnect_UnknownError, 0x80860005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const size_t before = events.count("status 1");
        login(session, c.user, c.password);
        // The refusal comes as a second Offline event, with LastError set.
        ASSERT_TRUE(pumpUntil([&] { return events.count("status 1") >= before + 2; }))
            << testing::PrintToString(events.lines);
        wyvcom::eUserAction action = wyvcom::wyvgaNone;
        EXPECT_EQ(session->get_LastError(&action), com::S_OK);
        EXPECT_EQ(action, c.expected);
        com::LONG code = 0;
        EXPECT_EQ(session->get_LastErrorCode(&code), com::S_OK);
        EXPECT_EQ(static_cast<uint32_t>(code), c.code);
    }
    login(session, "alice", "secret");
    ASSERT_TRUE(pumpUntil([&] { return events.count("status 2") == 1; })) << testing::PrintToString(events.lines);
    session->Release();
    sink->Release();
}

// A gateway start refused while another instance still held the lock (one
// about to end, say) leaves nothing answering on the local port: the
// session's retries start the gateway again once none of its own runs.
TEST_F(ComServer, ALoginWhoseGatewayStartWasRefusedStartsItAgain)
{
    for (int i = 0; i < 50 && gatewayRuns(); ++i) {
        CChildProcess stop({std::getenv("WYV_CLIENT_PROGRAM"), "-k"});
        stop.wait(5000);
        std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_FALSE(gatewayRuns());
    const std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/wyv-instance";
    ::mkdir(folder.c_str(), 0700);
    const int lock = ::open((folder + "/WyvClient.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    CEvents events;
    com::IUnknown* sink = nullptr;
    wyvcom::IWyvCom* session = initialisedSession(events, sink); // its gateway start is refused
    ASSERT_NE(session, nullptr);
    login(session, "alice", "secret");
    EXPECT_FALSE(pumpUntil([&] { return events.count("status 2") > 0; }, milliseconds(1500)));
    ::close(lock);
    EXPECT_TRUE(pumpUntil([&] { return events.count("status 2") == 1; }, seconds(30)))
        << testing::PrintToString(events.lines);
    session->Release();
    sink->Release();
}

// A host that logs in before Init, as kvhub2 does, finds no gateway: the
// library's link to it is refused. The gateway that Init then starts takes
// the login as soon as it listens, not at the relogin 10 s later.
TEST_F(ComServer, ALoginBeforeInitGoesOutAgainOnceTheGatewayItStartedListens)
{
    for (int i = 0; i < 50 && gatewayRuns(); ++i) {
        CChildProcess stop({std::getenv("WYV_CLIENT_PROGRAM"), "-k"});
        stop.wait(5000);
        std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_FALSE(gatewayRuns());
    const std::string log = *s_root + "/logs/WyvApi.log";
    const size_t before = readFile(log).size();
    // The library's own relogin wait, not the suite's shortened one.
    ScopedEnv divisor("WYV_COM_WAIT_DIVISOR", "1");
    CChildProcess host({std::getenv("WYV_COMHOST")}, {"WYVCOM_PASSWORD=secret"});
    for (const char* line : {"login alice", "init", "wait 2 60000"})
        host.writeLine(line);
    host.closeInput();
    std::string line;
    ASSERT_TRUE(host.readUntil("OnConnectionStatus ConnectionStatus=Online", line, 60000)) << line;
    EXPECT_EQ(host.wait(20000), 0) << host.errors();
    const std::string written = readFile(log).substr(before);
    EXPECT_NE(written.find("WYV_CONN_ERR_FAIL_REMOTE_DOWN"), std::string::npos) << written;
    EXPECT_NE(
        written.find(std::string("WyvClient listens on 127.0.0.1:") + std::getenv("WYV_PORT") + ": logging in again"),
        std::string::npos)
        << written;
}

TEST_F(ComServer, AnOrderSystemUserHasItsStatusFollowedFromLogin)
{
    CEvents events;
    com::IUnknown* sink = nullptr;
    wyvcom::IWyvCom* session = loggedInSession(events, sink, "dave", "pw");
    ASSERT_NE(session, nullptr);
    wyvcom::eOnlineStatus oms = wyvcom::OnlineStatus_ONLINE;
    EXPECT_EQ(session->get_OnlineStatus(&oms), com::S_OK);
    EXPECT_GE(oms, wyvcom::OnlineStatus_OFFLINE);
    EXPECT_LE(oms, wyvcom::OnlineStatus_DISCONNECTED);
    std::int16_t broker = 0;
    EXPECT_EQ(session->get_BrokerId(&broker), com::S_OK);
    EXPECT_EQ(broker, 4);
    // Released with the status source and the heartbeat running.
    session->Release();
    sink->Release();
}

// The library says Online, then asks for the order system's status: props
// at once after "wait 2" read OnlineStatus Disconnected in one run and
// Online in the next. The harness's wait for Online waits on for that first
// status where the session follows an order system, so every run reads the
// same.
TEST_F(ComServer, TheHarnessReadsTheSameOnlineStatusAfterEveryWaitForOnline)
{
    std::string first;
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        CChildProcess host({std::getenv("WYV_COMHOST")}, {"WYVCOM_PASSWORD=pw"});
        for (const char* line : {"init", "login dave", "wait 2 30000", "props", "disconnect"})
            host.writeLine(line);
        host.closeInput();
        std::string line, all;
        ASSERT_TRUE(host.readUntil("OnConnectionStatus ConnectionStatus=Online", line, 60000)) << line;
        ASSERT_TRUE(host.readUntil("property OnlineStatus ", line, 30000)) << line;
        if (first.empty())
            first = line;
        EXPECT_EQ(line, first);
        EXPECT_NE(line.find("Online"), std::string::npos) << line;
        EXPECT_EQ(host.wait(20000), 0);
    }
}

TEST_F(ComServer, ALostGatewayIsStartedAgainAndTheSessionLogsInAgain)
{
    CEvents events;
    com::IUnknown* sink = nullptr;
    wyvcom::IWyvCom* session = loggedInSession(events, sink, "alice", "secret");
    ASSERT_NE(session, nullptr);
    const size_t offline = events.count("status 1");

    CChildProcess stop({std::getenv("WYV_CLIENT_PROGRAM"), "-k"});
    EXPECT_EQ(stop.wait(10000), 0);
    ASSERT_TRUE(pumpUntil([&] { return events.count("status 1") > offline; })) << testing::PrintToString(events.lines);
    std::int64_t sessionId = 1;
    EXPECT_EQ(session->get_SessionID(&sessionId), com::S_OK);
    EXPECT_EQ(sessionId, 0); // the identity went with the link
    // Restarted after a pause, then logged in again.
    ASSERT_TRUE(pumpUntil([&] { return events.count("status 2") == 2; }, seconds(60)))
        << testing::PrintToString(events.lines);
    EXPECT_EQ(session->get_SessionID(&sessionId), com::S_OK);
    EXPECT_NE(sessionId, 0);
    session->Release();
    sink->Release();
}

// The service drops the gateway's link: the gateway ends the session, the
// session goes offline, logs in again under a new session and is online
// again; the service gets nothing of the ended session.
TEST_F(ComServer, ASessionTheGatewayEndsWithItsServiceLinkLogsInAgain)
{
    CEvents events;
    com::IUnknown* sink = nullptr;
    wyvcom::IWyvCom* session = loggedInSession(events, sink, "alice", "secret");
    ASSERT_NE(session, nullptr);
    std::int64_t first = 0;
    EXPECT_EQ(session->get_SessionID(&first), com::S_OK);
    const size_t offline = events.count("status 1");
    const size_t online = events.count("status 2");

    s_sim->writeLine("close");
    ASSERT_TRUE(pumpUntil([&] { return events.count("status 1") > offline; })) << testing::PrintToString(events.lines);
    ASSERT_TRUE(pumpUntil([&] { return events.count("status 2") > online; }, seconds(60)))
        << testing::PrintToString(events.lines);
    std::int64_t again = 0;
    EXPECT_EQ(session->get_SessionID(&again), com::S_OK);
    EXPECT_NE(again, 0);
    EXPECT_NE(again, first);
    const std::string requests = readFile(*s_root + "/sim/requests.log");
    EXPECT_EQ(std::string::npos, requests.find("ForeignSession\t")) << requests;
    session->Release();
    sink->Release();
}

TEST_F(ComServer, TheHarnessReachesTheSameMembersByLateAndByVtableBinding)
{
    for (const char* binding : {"--late", "--vtable"}) {
        SCOPED_TRACE(binding);
        std::vector<std::string> args = {std::getenv("WYV_COMHOST")};
        if (std::string(binding) == "--vtable")
            args.push_back(binding);
        CChildProcess host(args, {"WYVCOM_PASSWORD=secret"});
        for (const char* line : {"init", "login alice Host 2.0", "wait 2 30000", "props", "disconnect"})
            host.writeLine(line);
        host.closeInput();
        std::string line;
        ASSERT_TRUE(host.readUntil("OnConnectionStatus ConnectionStatus=Online", line, 30000)) << line;
        ASSERT_TRUE(host.readUntil("property UserId 1001", line, 10000)) << line;
        ASSERT_TRUE(host.readUntil("OnConnectionStatus ConnectionStatus=Disconnected", line, 10000)) << line;
        EXPECT_EQ(host.wait(20000), 0);
    }
}

// The library's I/O thread ("wyv-io") outlives its objects, so a host
// process ends with it running: by the time exit reaches the network
// library's own teardown, which this step runs before, the thread is gone.
bool ioThreadListed()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        if (readFile((task.path() / "comm").string()) == "wyv-io\n")
            return true;
    return false;
}

TEST(ComLibraryDeathTest, AHostThatEndsFindsTheIoThreadGoneBeforeTheNetworkLibrarysTeardown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the library is loaded, so it runs after the
            // library's own exit steps.
            std::atexit([] {
                if (ioThreadListed())
                    ::_exit(3);
            });
            void* library = ::dlopen(std::getenv("WYV_COM_LIBRARY"), RTLD_NOW);
            auto getClassObject = reinterpret_cast<com::HRESULT (*)(com::REFCLSID, com::REFIID, void**)>(
                library ? ::dlsym(library, "DllGetClassObject") : nullptr);
            com::IUnknown* factory = nullptr;
            if (!getClassObject ||
                getClassObject(wyvcom::CLSID_WyvCom, com::IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
                    com::S_OK ||
                !ioThreadListed())
                ::_exit(2);
            factory->Release();
            std::exit(0); // NOLINT(concurrency-mt-unsafe): ends the death test's child, as it should
        },
        ::testing::ExitedWithCode(0), "");
}

std::string hexText(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A host that ends while its link brings a fast feed, its objects released
// or not: the library's threads are stopped before the teardown destroys
// what they run in, once the host's apartment (busy on a thread of its own)
// serves them again. One that cannot be stopped (it waits for an apartment
// busy to the end) must not have the bus destroyed under it: the process
// then ends after a bounded wait, without the teardown. Every run ends with
// the host's own exit status, never a signal or a hang.
TEST_F(ComServer, AHostThatEndsWhileItsLinkDeliversAFeedEndsWithItsOwnStatus)
{
    const struct {
        const char* label;
        std::vector<std::string> options;
        std::vector<std::string> ending;
        int status;
        int rounds;
    } cases[] = {
        {"objects released", {}, {}, 0, 8},
        {"objects held", {}, {"exit 4"}, 4, 8},
        {"apartment busy to the end", {"--apartment-thread"}, {"pause 200", "exit 5", "pause 600000"}, 5, 2},
        {"apartment back within the wait", {"--apartment-thread"}, {"exit 6", "pause 2000", "pump 600000"}, 6, 2},
    };
    mainMessageSetInstance();
    s_sim->writeLine("rate 2000");
    const std::shared_ptr<void> slowAgain(nullptr, [](void*) { s_sim->writeLine("rate 10"); });
    for (const auto& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(testing::Message() << c.label << ", round " << round);
            std::vector<std::string> args = {std::getenv("WYV_COMHOST")};
            args.insert(args.end(), c.options.begin(), c.options.end());
            CChildProcess host(args, {"WYVCOM_PASSWORD=secret"}, true);
            for (const char* line : {"init", "login alice Host 2.0", "wait 2 30000", "props"})
                host.writeLine(line);
            std::string line;
            ASSERT_TRUE(host.readUntil("property SessionID ", line, 30000)) << line;
            LMessagePtr<CPriceQryReq> subscription(CPriceQryReq::createFromAddressText("BHP.EQ.ASX", 0));
            subscription->setSubscribe(true);
            field::set<uint64_t>(*subscription, CResponseMessage::FIELD_SESSION_ID,
                                 std::stoull(line.substr(std::strlen("property SessionID "))));
            subscription->seal();
            host.writeLine("raw " + hexText(sealedBytes(*subscription)));
            host.writeLine("wait-event RawMessageI.OnMessage 10000");
            for (const std::string& ending : c.ending)
                host.writeLine(ending);
            host.closeInput();
            ASSERT_TRUE(host.readUntil("RawMessageI.OnMessage ", line, 10000)) << line;
            // Read to its end: a host blocked on a full pipe would not end.
            while (host.readLine(line, 30000)) {}
            EXPECT_EQ(host.wait(30000), c.status) << host.errors();
        }
    }
}

// The harness names a refused login as soon as its answer comes, by the
// code the gateway answered with and its words, as wyvcli names it, and ends
// with exit status 3: a wait for the online status no longer runs out first.
TEST_F(ComServer, TheHarnessNamesARefusedLoginAtOnce)
{
    struct Case {
        const char* user;
        const char* password;
        std::string refused;
    };
    const Case cases[] = {
        {"alice", "wrong", "login refused: 0x80860008 DENIED: wrong user name or password"},
        {"bob", "pw", "login refused: 0x8007052e LOGIN_FAILURE_CODE: wrong user name or password"},
        {"frank", "pw", "login refused: 0x80860005 NOCACHE: the service would not take the login"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        CChildProcess host({std::getenv("WYV_COMHOST")}, {std::string("WYVCOM_PASSWORD=") + c.password});
        for (const std::string& line :
             {std::string("init"), "login " + std::string(c.user), std::string("wait 2 60000")})
            host.writeLine(line);
        host.closeInput();
        std::string line;
        ASSERT_TRUE(host.readUntil("login refused: ", line, 60000)) << line;
        EXPECT_EQ(line, c.refused);
        EXPECT_EQ(host.wait(20000), 3);
    }
}

// SIGINT or SIGTERM ends the harness's script at once and in order: the wait
// it is in ends, the session is released, and the status says which signal.
// A command started in the background by a shell has SIGINT ignored: a
// Ctrl-C still reaches it.
TEST_F(ComServer, TheHarnessEndsInOrderOnSigintOrSigterm)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        struct sigaction ignore {};
        struct sigaction before {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, &before);
        // Time enough for its orderly stop under the sanitizers too.
        CChildProcess host({std::getenv("WYV_COMHOST")}, {"WYVCOM_PASSWORD=secret", "WYV_STOP_GRACE_MS=3000"}, true);
        ::sigaction(SIGINT, &before, nullptr);
        for (const char* line : {"init", "login alice", "wait 2 60000", "pump 120000", "disconnect"})
            host.writeLine(line);
        host.closeInput();
        std::string line;
        ASSERT_TRUE(host.readUntil("OnConnectionStatus ConnectionStatus=Online", line, 60000)) << line;
        ::kill(host.pid(), signal);
        ASSERT_TRUE(host.readUntil("stopped by ", line, 20000)) << line;
        EXPECT_EQ(line, signal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM");
        EXPECT_EQ(host.wait(20000), 128 + signal) << host.errors();
        // Ended in order, not cut short after its time for that.
        EXPECT_EQ(host.errors().find("wyvcomhost: stopped by"), std::string::npos) << host.errors();
    }
}

// The harness's "login not completed: " line, its exit status and its
// standard error, for a login against a gateway of its own: runtime folder
// (one gateway a user and runtime folder), data folder with the address list
// when one is given, log folder and port. That gateway is stopped afterwards.
struct CHarnessRun {
    std::string line;
    std::string all; // every line up to that one
    int status = -1;
    std::string errors;
};

void runOnOwnGateway(const std::string& own, const std::string& addressList, const char* wait, CHarnessRun& run)
{
    for (const char* folder : {"rt", "data", "log"})
        std::filesystem::create_directories(own + "/" + folder);
    std::filesystem::permissions(own + "/rt", std::filesystem::perms::owner_all);
    if (!addressList.empty())
        std::ofstream(own + "/data/IPList.xml") << addressList;
    ScopedEnv runtime("XDG_RUNTIME_DIR", (own + "/rt").c_str()), data("WYV_DATA_DIR", (own + "/data").c_str()),
        logs("WYV_LOG_DIR", (own + "/log").c_str()), port("WYV_PORT", std::to_string(freeLoopbackPort()).c_str());
    {
        CChildProcess host({std::getenv("WYV_COMHOST")}, {"WYVCOM_PASSWORD=secret"}, true);
        for (const char* line : {"init", "login alice", wait})
            host.writeLine(line);
        host.closeInput();
        bool completed = false;
        while (!completed && host.readLine(run.line, 90000)) {
            run.all += run.line + "\n";
            completed = run.line.rfind("login not completed: ", 0) == 0;
        }
        EXPECT_TRUE(completed) << run.all;
        run.status = host.wait(20000);
        std::this_thread::sleep_for(milliseconds(200));
        run.errors = host.errors();
    }
    CChildProcess stop({std::getenv("WYV_CLIENT_PROGRAM"), "-k"});
    stop.wait(10000);
}

// A gateway that reaches no server (it has no address list) refuses the
// login at once, and the library gives its host no event for it (it logs in
// again every 10 s): the harness names the cause from the library's log as
// soon as it is there, and ends its wait with exit status 1. The gateway the
// library starts writes nothing to its host's terminal: its log says it all.
TEST_F(ComServer, TheHarnessNamesAGatewayThatReachesNoServerAtOnce)
{
    const std::string own = *s_root + "/no-server";
    CHarnessRun run;
    runOnOwnGateway(own, "", "wait 2 60000", run);
    EXPECT_EQ(run.line,
              "login not completed: 0x80950004 DISC_IO_FAILURE: no server of the address list could be "
              "reached; the gateway's log " +
                  own + "/log/WyvClientWin.log says why (WyvComApi logs in again every 10 s)");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors.find("WyvClient"), std::string::npos) << run.errors;
}

// A server that takes the gateway's connection and never answers: the
// gateway answers the login TIMEOUT after its own wait, and the library
// passes that answer on as it comes (LastErrorCode with an Offline event)
// before it logs in again. The harness names it then, exit status 1, rather
// than when its own wait (longer than the gateway's here) runs out.
TEST_F(ComServer, TheHarnessNamesTheGatewaysTimeoutWhenItComes)
{
    const std::string own = *s_root + "/silent-server";
    int silentPort = 0;
    const int silent = detail::boundLoopbackSocket(silentPort);
    ASSERT_EQ(::listen(silent, 8), 0);
    CHarnessRun run;
    runOnOwnGateway(own,
                    "<?xml version=\"1.0\"?>\n<route>\n<entry ipaddr=\"127.0.0.1\" port=\"" +
                        std::to_string(silentPort) + "\"/>\n</route>\n",
                    "wait 2 120000", run);
    ::close(silent);
    // What the wait waits for is said while it waits, not only when the
    // gateway answers 20 s later.
    const std::string waiting =
        "waiting for OnConnectionStatus ConnectionStatus=Online (the gateway's answer to the login); the wait ends "
        "after 120 s without it\n";
    EXPECT_NE(run.all.find(waiting), std::string::npos) << run.all;
    EXPECT_LT(run.all.find(waiting), run.all.find("login not completed: ")) << run.all;
    EXPECT_EQ(run.line,
              "login not completed: 0x80860002 TIMEOUT: the gateway had no answer to the login in time: its "
              "server took the connection but did not answer; the gateway's log " +
                  own + "/log/WyvClientWin.log says why (WyvComApi logs in again every 10 s)");
    EXPECT_EQ(run.status, 1);
}

} // namespace
} // namespace wyv::test
