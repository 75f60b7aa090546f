#pragma once
// One machine for the COM library: private folders, wyvsim on an ephemeral
// loopback port, the library registered with comreg in this test's registry,
// the gateway WyvClient found on PATH (Init starts it) on a free local port,
// and the test's thread in a single-threaded apartment. Waits pump the
// apartment's messages, so that events fired on the library's threads reach
// the sinks here.

#include "platform/com/AnsiText.h"
#include "platform/com/Apartment.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Servers.h"
#include "platform/com/Variant.h"
#include "platform/comclass/ComObject.h"
#include "platform/comclass/DispatchImpl.h"
#include "platform/winmsg/WinMsg.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestEnv.h"
#include "tests/tools/wyvsim/ChildProcess.h"
#include "wyvcom/WyvComApi.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace wyv::test {

using namespace std::chrono;

inline const char COM_USERS[] =
    "user alice password=secret id=1001 group=7 broker=9 features=1 markets=ASX\n"
    "user bob password=pw id=1002\n"
    "refuse bob code=0x8007052E\n"
    "user carol password=pw id=1003\n"
    "refuse carol code=0x81000001\n"
    "user dave password=pw id=1004 broker=4 features=4\n"
    "user erin password=pw id=1005 group=3 broker=42 features=4\n"
    "user frank password=pw id=1006\n"
    "refuse frank 5\n";

// Pumps until pred holds; false at the deadline.
inline bool pumpUntil(const std::function<bool()>& pred, milliseconds timeout = seconds(30))
{
    const auto end = steady_clock::now() + timeout;
    while (!pred()) {
        if (steady_clock::now() > end)
            return false;
        winmsg::PumpMessages(milliseconds(5));
    }
    return true;
}

inline std::string lastErrorText()
{
    com::IErrorInfo* info = nullptr;
    std::string text;
    if (com::GetErrorInfo(0, &info) == com::S_OK && info) {
        com::BSTR d = nullptr;
        info->GetDescription(&d);
        text = com::wideToAnsi(com::bstrView(d));
        com::SysFreeString(d);
        info->Release();
    }
    return text;
}

// Every event of the session and of a raw-message object, with the thread it ran on.
struct CEvents {
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
    std::vector<std::vector<uint8_t>> sessionMessages, rawMessages;
    void add(std::string line)
    {
        lines.push_back(std::move(line));
        threads.push_back(std::this_thread::get_id());
    }
    size_t count(const std::string& line) const
    {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

inline std::vector<uint8_t> bytesOf(const com::VARIANT& v)
{
    std::vector<uint8_t> out;
    if (v.vt != (com::VT_ARRAY | com::VT_UI1) || !v.parray)
        return out;
    void* data = nullptr;
    if (com::SUCCEEDED(com::SafeArrayAccessData(v.parray, &data))) {
        const auto* p = static_cast<const uint8_t*>(data);
        out.assign(p, p + v.parray->rgsabound[0].cElements);
        com::SafeArrayUnaccessData(v.parray);
    }
    return out;
}

// The bases and interface map of a test's event sink: single-threaded, late
// bound through the sink interface, which also answers the events'
// dispinterface `diid`.
template <class Sink, const com::IID* diid>
class CTestSink : public com::CComObjectRootEx<com::CComSingleThreadModel>, public com::IDispatchImpl<Sink> {
public:
    BEGIN_COM_MAP(CTestSink)
    COM_INTERFACE_ENTRY_IID(*diid, Sink)
    COM_INTERFACE_ENTRY2(com::IDispatch, Sink)
    END_COM_MAP()
};

class CSessionSink : public CTestSink<wyvcom::IWyvComEventsSink, &wyvcom::DIID__IWyvComEvents> {
public:
    CEvents* events = nullptr;
    com::HRESULT OnConnectionStatus(com::LONG s) override
    {
        return events->add("status " + std::to_string(s)), com::S_OK;
    }
    com::HRESULT OnMessage(com::VARIANT v) override
    {
        events->sessionMessages.push_back(bytesOf(v));
        return events->add("message"), com::S_OK;
    }
    com::HRESULT OnOMSStatusChanged(com::LONG s) override { return events->add("oms " + std::to_string(s)), com::S_OK; }
    com::HRESULT OnCommandError(com::LONG kind, com::BSTR id, com::LONG code, com::BSTR text) override
    {
        return events->add("command error " + std::to_string(kind) + " " + com::wideToAnsi(com::bstrView(id)) + " " +
                           std::to_string(code) + " " + com::wideToAnsi(com::bstrView(text))),
               com::S_OK;
    }
};

class CRawSink : public CTestSink<wyvcom::IRawMessageIEventsSink, &wyvcom::DIID__IRawMessageIEvents> {
public:
    CEvents* events = nullptr;
    com::HRESULT OnMessage(com::VARIANT v) override
    {
        events->rawMessages.push_back(bytesOf(v));
        return events->add("raw message"), com::S_OK;
    }
};

// Advises a new sink of type S on the object's connection point `iid`; the
// sink's IUnknown (a reference the caller releases).
template <class S, class E>
com::IUnknown* adviseSink(com::IUnknown* object, com::REFIID iid, E& events)
{
    com::CComObject<S>* sink = nullptr;
    com::CComObject<S>::CreateInstance(&sink);
    sink->events = &events;
    sink->AddRef();
    com::IConnectionPointContainer* container = nullptr;
    EXPECT_EQ(object->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
              com::S_OK);
    com::IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(iid, &point), com::S_OK);
    com::DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink->GetUnknown(), &cookie), com::S_OK);
    point->Release();
    container->Release();
    return sink->GetUnknown();
}

inline com::BSTR bstr(const char* text) { return com::bstrFrom(com::ansiToWide(text)); }

class ComFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = new std::string(freshFolder("wyvcom"));
        const std::string& root = *s_root;
        for (const char* d : {"data", "logs", "sim"})
            std::filesystem::create_directories(root + "/" + d);
        writeOwnerOnly(root + "/sim/users.txt", COM_USERS);
        s_sim = new CChildProcess({std::getenv("WYV_SIM"), "--users", root + "/sim/users.txt", "--port", "0", "--log",
                                   root + "/sim/requests.log"});
        std::string line;
        ASSERT_TRUE(s_sim->readUntil("wyvsim: listening on 127.0.0.1:", line)) << line;
        const int simPort = std::stoi(line.substr(line.rfind(':') + 1));
        std::ofstream(root + "/data/IPList.xml")
            << "<?xml version=\"1.0\"?>\n<route>\n<entry ipaddr=\"127.0.0.1\" port=\"" << simPort << "\"/>\n</route>\n";
        const std::string gatewayFolder = std::filesystem::path(std::getenv("WYV_CLIENT_PROGRAM")).parent_path();
        const std::string path = gatewayFolder + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        // The gateway, started by the library, inherits these.
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, std::string>>{{"WYV_DATA_DIR", root + "/data"},
                                                              {"WYV_LOG_DIR", root + "/logs"},
                                                              {"WYV_PORT", std::to_string(freeLoopbackPort())},
                                                              {"WYV_COM_WAIT_DIVISOR", "20"},
                                                              {"PATH", path}})
            s_env.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
        CChildProcess reg({std::getenv("WYV_COMREG"), "register", std::getenv("WYV_COM_LIBRARY")});
        ASSERT_EQ(reg.wait(20000), 0);
        com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
    }
    static void TearDownTestSuite()
    {
        // A gateway the library started last may never have had a client, and
        // so never stops by itself: ask it to, and wait until it is gone.
        pumpUntil([] { return false; }, milliseconds(300));
        for (int i = 0; i < 50; ++i) {
            CChildProcess stop({std::getenv("WYV_CLIENT_PROGRAM"), "-k"});
            stop.wait(5000);
            if (!gatewayRuns())
                break;
            std::this_thread::sleep_for(milliseconds(100));
        }
        delete s_sim;
        s_sim = nullptr;
        s_env.clear();
    }

    // The gateway holds its single-instance lock while it runs.
    static bool gatewayRuns()
    {
        const std::string lock = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/wyv-instance/WyvClient.lock";
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    static wyvcom::IWyvCom* createSession()
    {
        com::CLSID clsid{};
        EXPECT_EQ(com::CLSIDFromProgID(u"WyvComApi.WyvCom", &clsid), com::S_OK);
        wyvcom::IWyvCom* session = nullptr;
        EXPECT_EQ(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, wyvcom::IID_IWyvCom,
                                        reinterpret_cast<void**>(&session)),
                  com::S_OK);
        return session;
    }

    // A new session with a CSessionSink on `events` (its IUnknown in `sink`),
    // initialised without a list file; null after a failure it has reported.
    static wyvcom::IWyvCom* initialisedSession(CEvents& events, com::IUnknown*& sink)
    {
        sink = nullptr;
        wyvcom::IWyvCom* session = createSession();
        if (!session)
            return nullptr;
        sink = adviseSink<CSessionSink>(session, wyvcom::DIID__IWyvComEvents, events);
        com::VARIANT none{};
        com::VariantInit(&none);
        const com::HRESULT hr = session->Init(none);
        if (hr != com::S_OK) {
            ADD_FAILURE() << "Init: " << hr << " " << lastErrorText();
            return nullptr;
        }
        return session;
    }

    // A new initialised session logged in as the user, connected (status 2);
    // null after a failure it has reported.
    static wyvcom::IWyvCom* loggedInSession(CEvents& events, com::IUnknown*& sink, const char* user,
                                            const char* password)
    {
        wyvcom::IWyvCom* session = initialisedSession(events, sink);
        if (!session)
            return nullptr;
        login(session, user, password);
        if (!pumpUntil([&] { return events.count("status 2") == 1; })) {
            ADD_FAILURE() << "no login: " << testing::PrintToString(events.lines);
            return nullptr;
        }
        return session;
    }

    // Logs in as the user and waits for `status` events in order.
    static void login(wyvcom::IWyvCom* session, const char* user, const char* password)
    {
        com::BSTR u = bstr(user), p = bstr(password), app = bstr("Host"), ver = bstr("2.0"), none = bstr("");
        EXPECT_EQ(session->Login(u, p, app, ver, none, none), com::S_OK) << lastErrorText();
        for (com::BSTR b : {u, p, app, ver, none})
            com::SysFreeString(b);
    }

    static std::string requestLog() { return readFile(*s_root + "/sim/requests.log"); }

    static inline std::string* s_root = nullptr;
    static inline CChildProcess* s_sim = nullptr;
    static inline std::vector<std::unique_ptr<ScopedEnv>> s_env;
};

} // namespace wyv::test
