// The main connection object of a kvhub2 benchmark against a gateway: made,
// logged in with the given credentials (no dialogs) and closed at its end;
// the benchmark runs the engine's passes itself.
#pragma once

#include <chrono>

#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "bench/kvhub2/GatewayRig.h"
#include "tests/app/kvhub2/com/support/KvSink.h"

namespace kvbench {

class TBenchConnection {
public:
    // The engine setup, when the benchmark has one, is set before.
    TBenchConnection(const char16_t* user, const char16_t* password)
    {
        kvcom::MainConnection().SetInternalExerciseEnabled(false);
        kvcom::TKvMainConnection::_CreatorCreateInstance(nullptr, kvtlb::IID_IKvMainConnection,
                                                         reinterpret_cast<void**>(&FConnection));
        FCredentials.AnswerCredentials(user, password);
        FCredentials.Advise(FConnection, kvtlb::DIID_IKvConnectionEvents);
        FConnection->put_DialogEnableds(0);
        kvtlb::kvConnectState state{};
        FConnection->Connect(&state);
    }
    ~TBenchConnection()
    {
        kvtlb::kvConnectState closed{};
        FConnection->Close(com::VARIANT_TRUE, &closed);
        FConnection->Release();
    }
    TBenchConnection(const TBenchConnection&) = delete;
    TBenchConnection& operator=(const TBenchConnection&) = delete;

    kvtlb::IKvMainConnection* operator->() const { return FConnection; }
    ulmar::TUlmarConnection& Engine() const { return *kvcom::MainConnection().Engine(); }
    // False when the login failed or the deadline passed first.
    bool WaitConnected(std::chrono::seconds timeout)
    {
        const auto settled = [&] {
            kvtlb::kvConnectState s{};
            FConnection->get_ConnectState(&s);
            return s == kvtlb::kvConnectState_Connected || s == kvtlb::kvConnectState_Disconnected;
        };
        return wyv::bench::PumpUntil(Engine(), settled, timeout, std::chrono::milliseconds(1)) &&
               Engine().IsConnected();
    }

private:
    kvtlb::IKvMainConnection* FConnection = nullptr;
    kvtest::TKvSink FCredentials;
};

} // namespace kvbench
