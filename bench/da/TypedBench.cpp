// Typed messages against FlatBuffers doing the same work: build and dump a
// login request (twelve fields and a route list of two), and read every field
// of a 30-entry list of tick rows.
#include "typed_generated.h"

#include "da/message/CDAQueryTickResp.h"
#include "da/message/CLoginQryReq.h"
#include "da/message/SystemMessageSet.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace wyv;
namespace fb = wyvbench::typed;

namespace {

constexpr int ROWS = 30;

struct Login {
    const char* address = "USER.AUTH.USR";
    const char* feedServer = "feed.example.net";
    uint64_t hardwareId = 0x1122334455667788ull;
    const char* hostName = "workstation-17";
    const char* password = "hunter2";
    const char* proxyPass = "proxy-secret";
    const char* proxyServer = "proxy.example.net:8080";
    const char* proxyUser = "proxyuser";
    uint8_t digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const char* userName = "alice";
    const char* versionInfo = "2.1.0.0";
    uint64_t winAuthId = 42;
    uint32_t routeAddress[2] = {0x7F000001, 0x0A000002};
    uint16_t routePort[2] = {5110, 5111};
};

void setUp() { systemMessageSetInstance(); }

void BM_Typed_LoginBuildDump(benchmark::State& state)
{
    setUp();
    const Login in;
    TUserMD5Hash digest;
    std::memcpy(digest.bytes.data(), in.digest, 16);
    for (auto _ : state) {
        LMessagePtr<CLoginQryReq> m(CLoginQryReq::createFromAddressText(in.address, 0));
        LSmartPointer<CRemoteIpAddrList> routes = m->addClientRoute();
        for (int i = 0; i < 2; ++i) {
            LSmartPointer<CRemoteIpAddrItem> route = routes->addEntry();
            route->setRemoteAddr(in.routeAddress[i]);
            route->setRemotePort(in.routePort[i]);
            route->closeGroup();
        }
        routes->closeGroup();
        m->setFeedServer(in.feedServer);
        m->setHardwareId(in.hardwareId);
        m->setHostName(in.hostName);
        m->setPassword(in.password);
        m->setProxyPass(in.proxyPass);
        m->setProxyServer(in.proxyServer);
        m->setProxyUser(in.proxyUser);
        m->setUserMD5Hash(digest);
        m->setUserName(in.userName);
        m->setVersionInfo(in.versionInfo);
        m->setWinAuthId(in.winAuthId);
        std::string text = m->dump(0);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_Typed_LoginBuildDump);

void line(std::string& out, const char* indent, const char* label, const std::string& value)
{
    out += indent;
    out += label;
    out += value;
    out += "\r\n";
}

void BM_Flat_LoginBuildDump(benchmark::State& state)
{
    const Login in;
    uint32_t transactionId = 0;
    for (auto _ : state) {
        flatbuffers::FlatBufferBuilder b(512);
        flatbuffers::Offset<fb::Route> routes[2];
        for (int i = 0; i < 2; ++i)
            routes[i] = fb::CreateRoute(b, in.routeAddress[i], in.routePort[i]);
        auto login = fb::CreateLoginReq(
            b, b.CreateString(in.address), ++transactionId, b.CreateVector(routes, 2), b.CreateString(in.feedServer),
            in.hardwareId, b.CreateString(in.hostName), b.CreateString(in.password), b.CreateString(in.proxyPass),
            b.CreateString(in.proxyServer), b.CreateString(in.proxyUser), b.CreateVector(in.digest, 16),
            b.CreateString(in.userName), b.CreateString(in.versionInfo), in.winAuthId);
        b.Finish(login);
        flatbuffers::DetachedBuffer buffer = b.Release(); // the message travels on, as ours does

        const fb::LoginReq* r = flatbuffers::GetRoot<fb::LoginReq>(buffer.data());
        std::string text = "\r\nMessage: LoginQryReq:0x97 Address: ";
        text += r->address()->str();
        text += "\r\n LoginQryReq\r\n  ClientRoute:     List:\r\n";
        for (const fb::Route* route : *r->client_route()) {
            text += "    Group: RemoteIpAddrItem\r\n";
            line(text, "    ", "RemoteAddr: ", std::to_string(route->remote_addr()));
            line(text, "    ", "RemotePort: ", std::to_string(route->remote_port()));
        }
        line(text, "  ", "FeedServer: ", r->feed_server()->str());
        line(text, "  ", "HardwareId: ", std::to_string(r->hardware_id()));
        line(text, "  ", "HostName: ", r->host_name()->str());
        line(text, "  ", "Password: ", "********");
        line(text, "  ", "ProxyPass: ", "********");
        line(text, "  ", "ProxyServer: ", r->proxy_server()->str());
        line(text, "  ", "ProxyUser: ", r->proxy_user()->str());
        line(text, "  ", "UserMD5Hash: ", "********");
        line(text, "  ", "UserName: ", r->user_name()->str());
        line(text, "  ", "VersionInfo: ", r->version_info()->str());
        line(text, "  ", "WinAuthId: ", std::to_string(r->win_auth_id()));
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_Flat_LoginBuildDump);

const char* const SYMBOLS[] = {"BHP", "CBA", "NAB", "WBC", "ANZ", "RIO"};

LMessagePtr<CDAQueryTickResp> tickResponse()
{
    setUp();
    LMessagePtr<CDAQueryTickResp> m(CDAQueryTickResp::createFromAddressText(1, "SVR.DB.HST", 1, 0));
    LSmartPointer<CTickRowList> rows = m->addDAQueryTickData();
    for (int i = 0; i < ROWS; ++i) {
        LSmartPointer<CTickRow> row = rows->addEntry();
        row->setField1(1000 + i);
        row->setNote("trade");
        row->setShortDate(CShortDate(20240101 + i));
        row->setTickSymbol(SYMBOLS[i % 6]);
        row->setVolume(static_cast<uint32_t>(500 * i));
        row->closeGroup();
    }
    rows->closeGroup();
    m->seal();
    return m;
}

void BM_Typed_ReadList30(benchmark::State& state)
{
    LMessagePtr<CDAQueryTickResp> m = tickResponse();
    for (auto _ : state) {
        int64_t sum = 0;
        LSmartPointer<CTickRowList> rows = m->getDAQueryTickData();
        while (LSmartPointer<CTickRow> row = rows->nextEntry()) {
            sum += row->getField1();
            sum += row->getNote()[0];
            sum += row->getShortDate().getValue();
            sum += row->getTickSymbol()[0];
            sum += row->getVolume();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_Typed_ReadList30);

// FlatBuffers read unverified and, as ours checks every length it steps
// over, with its verifier run over the buffer first.
template <bool Verify>
void BM_Flat_ReadList30(benchmark::State& state)
{
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<fb::TickRow>> rows;
    for (int i = 0; i < ROWS; ++i)
        rows.push_back(fb::CreateTickRow(b, 1000 + i, b.CreateString("trade"), 20240101 + i,
                                         b.CreateString(SYMBOLS[i % 6]), static_cast<uint32_t>(500 * i)));
    b.Finish(fb::CreateTickResp(b, b.CreateString("SVR.DB.HST"), 1, 1, b.CreateVector(rows)));
    const uint8_t* buffer = b.GetBufferPointer();
    const size_t size = b.GetSize();
    for (auto _ : state) {
        if constexpr (Verify) {
            flatbuffers::Verifier verifier(buffer, size);
            if (!verifier.VerifyBuffer<fb::TickResp>(nullptr)) {
                state.SkipWithError("verification failed");
                break;
            }
        }
        int64_t sum = 0;
        const fb::TickResp* r = flatbuffers::GetRoot<fb::TickResp>(buffer);
        for (const fb::TickRow* row : *r->rows()) {
            sum += row->field1();
            sum += row->note()->c_str()[0];
            sum += row->short_date();
            sum += row->tick_symbol()->c_str()[0];
            sum += row->volume();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK_TEMPLATE(BM_Flat_ReadList30, false)->Name("BM_Flat_ReadList30");
BENCHMARK_TEMPLATE(BM_Flat_ReadList30, true)->Name("BM_FlatVerified_ReadList30");

} // namespace

BENCHMARK_MAIN();
