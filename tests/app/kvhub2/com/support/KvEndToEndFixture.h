#pragma once
// The COM objects' end-to-end suites: ComFixture's gateway, registry and
// apartment, wyvsim started again on the gateway's port with the suite's
// users and scenario (its reference lists too), and the shared connection
// with the engine's own feeds. The steps the suites share: waits that pump the apartment, a login answered by a host's
// sink, and a run of kvhost.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/orders/KvOrderRequestUnit.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/app/kvhub2/support/GatewaySim.h"

namespace kvtest {

// d's interface I, with d released: null when d is null or lacks it.
template <class I>
I* as(com::IDispatch* d)
{
    I* out = nullptr;
    if (d) {
        d->QueryInterface(com::uuidof<I>(), reinterpret_cast<void**>(&out));
        d->Release();
    }
    return out;
}

// b's text, with b freed.
inline std::string text(com::BSTR b)
{
    std::string out = com::wideToAnsi(com::bstrView(b));
    com::SysFreeString(b);
    return out;
}

// What kvhost printed up to its "done", and its exit code.
struct TKvhostRun {
    std::vector<std::string> Lines;
    std::string All; // the lines, each ending "\n"
    int Exit = -1;
    bool Any(const std::function<bool(const std::string&)>& match) const
    {
        return std::any_of(Lines.begin(), Lines.end(), match);
    }
    bool Has(const std::string& line) const
    {
        return Any([&](const std::string& l) { return l == line; });
    }
    bool HasStarting(const std::string& prefix) const
    {
        return Any([&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
};

class TKvEndToEndFixture : public wyv::test::ComFixture {
protected:
    // A user who trades (trading, trading information, record of advice,
    // equities data) with one account, one equity and its reference names;
    // orders says whether wyvsim keeps the order requests it receives.
    static TWyvsimSetup TraderSetup(bool orders)
    {
        static const char users[] =
            "user alice password=secret id=1001 group=3 broker=9 features=0x188140E markets=ASX,CLI\n"
            "permit alice SecurityQryReq subs=50 filter=None address=*.*.*\n"
            "permit alice PriceQryReq subs=50 filter=None address=*.*.*\n"
            "permit alice EquityPropertyQryReq subs=50 filter=None address=*.*.*\n"
            "permit alice SymbolQryReq subs=50 filter=None address=*.*.*\n"
            "permit alice CombinationSymbolQryReq subs=50 filter=None address=*.*.*\n"
            "permit alice MarketOnlineStatusQryReq subs=50 filter=None address=*.*.*\n"
            "permit alice SearchAccountQryReq subs=50 filter=None address=*.*.*\n"
            "permit alice AccountLinksQryReq subs=50 filter=None address=*.*.*\n"
            "permit alice OrderGiverQryReq subs=50 filter=None address=*.*.*\n";
        static const char scenario[] =
            "instrument EQ100001.EQ.ASX open=45.00 high=45.50 low=44.80 close=44.90 volume=120000 "
            "trades=300 ticks=45.10,45.20,45.15\n"
            "symbol EQ100001.EQ.ASX First Equity Ltd\n"
            "symbol EQ1.ISS.ASX First Issuer\n"
            "account ACC1 Alice 9 C\n"
            "accountlink account ACC1\n"
            "ordergiver ACC1 Giver 1\n";
        return {users, scenario, {"MKTST.ASX", "MKTST.CLI", "MKTST.HST", "NWSST.AUS"}, orders};
    }

    // The suite's SetUpTestSuite.
    static void StartSuite(const TWyvsimSetup& sim)
    {
        ComFixture::SetUpTestSuite();
        const std::string port = RoutePort(*s_root);
        delete s_sim;
        WriteWyvsimFiles(*s_root, sim);
        StartWyvsim(*s_root, port, sim, s_sim);
        if (HasFatalFailure())
            return;
        s_dataHome = new wyv::test::ScopedEnv("XDG_DATA_HOME", (*s_root + "/xdgdata").c_str());
        kvcom::InitInternalServices();
        kvcom::InitMainConnection();
        kvcom::MainConnection().SetExerciseInterval(10);
    }
    static void TearDownTestSuite()
    {
        kvcom::FreeMainConnection();
        kvcom::FreeInternalServices();
        delete s_dataHome;
        s_dataHome = nullptr;
        ComFixture::TearDownTestSuite();
    }

    static bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        return kvtest::PumpUntil(done, timeout);
    }
    static kvtlb::kvConnectState State(kvtlb::IKvMainConnection* c)
    {
        kvtlb::kvConnectState s{};
        c->get_ConnectState(&s);
        return s;
    }
    static std::string ErrorText(kvtlb::IKvMainConnection* c)
    {
        com::BSTR b = nullptr;
        c->get_ConnectErrorText(&b);
        std::string out = com::wideToAnsi(com::bstrView(b));
        com::SysFreeString(b);
        return out;
    }
    // Logs c in as the gateway's user: the sink, advised on c, answers the
    // credential request, and no dialog shows.
    static void LogIn(kvtlb::IKvMainConnection* c, TKvSink& sink)
    {
        sink.AnswerCredentials(u"alice", u"secret");
        sink.Advise(c, kvtlb::DIID_IKvConnectionEvents);
        c->put_DialogEnableds(0);
        kvtlb::kvConnectState state{};
        ASSERT_EQ(c->Connect(&state), com::S_OK);
        ASSERT_TRUE(PumpUntil([&] {
            return State(c) == kvtlb::kvConnectState_Connected || State(c) == kvtlb::kvConnectState_Disconnected;
        }));
        ASSERT_EQ(State(c), kvtlb::kvConnectState_Connected) << ErrorText(c);
    }

    // The request's invalid fields, each with its reason, a line each.
    static std::string Invalid(kvtlb::IKvOrderRequest* r)
    {
        const auto& q = static_cast<kvcom::TKvOrderRequest*>(r)->Request();
        std::string s;
        const auto bad = q.GetInvalidFields();
        for (int f = 0; f < ulmar::TOrderRequest::FieldCount; ++f)
            if (bad.test(static_cast<std::size_t>(f)))
                s += std::string(ulmar::TOrderRequest::FieldInfos[f].Name) + ": " +
                     ulmar::TOrderRequest::FieldStatusReasonText(
                         q.GetFieldStatusReason(static_cast<ulmar::TOrderRequest::TFieldId>(f))) +
                     "\n";
        return s;
    }

    // Under ASan with the platform's fault handler installed, a host process
    // of kvhub2 dies on SIGSEGV in most runs (never with ASan's own handler,
    // never in normal builds); not understood yet. KVHOST_UNDER_ASAN=1 runs
    // it anyway.
    static bool HostProcessSkipped()
    {
#ifdef WYV_SANITIZE
        return !std::getenv("KVHOST_UNDER_ASAN");
#else
        return false;
#endif
    }
    // kvhub2 registered, then kvhost run with args as the gateway's user (from
    // its environment, with env beside it), its data in the suite's folder `data`.
    static void RunKvhost(const std::vector<std::string>& args, const std::string& data, TKvhostRun& run,
                          const std::vector<std::string>& env = {})
    {
        wyv::test::CChildProcess reg({std::getenv("WYV_COMREG"), "register", std::getenv("KVHUB2_LIBRARY")});
        ASSERT_EQ(reg.wait(20000), 0);
        std::vector<std::string> command{std::getenv("KVHOST")};
        command.insert(command.end(), args.begin(), args.end());
        std::vector<std::string> environment{"KVHOST_USERNAME=alice", "KVHOST_PASSWORD=secret",
                                             "XDG_DATA_HOME=" + *s_root + "/" + data};
        environment.insert(environment.end(), env.begin(), env.end());
        wyv::test::CChildProcess host(command, environment);
        std::string line;
        while (host.readLine(line, 60000)) {
            run.All += line + "\n";
            run.Lines.push_back(line);
            if (line == "done")
                break;
        }
        run.Exit = host.wait(20000);
    }

private:
    static inline wyv::test::ScopedEnv* s_dataHome = nullptr;
};

} // namespace kvtest
