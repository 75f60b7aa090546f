// What the connection manager does for one link that opens and closes while
// N others are held: the registry, the live count and the links waiting for
// their login. Flat in N is the point.
#include "sys/connection/ConnectionHandler.h"
#include "sys/connection/ConnectionManager.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace wyv;

namespace {

// Timers never fire here.
struct CIdleTimers : ITimerService {
    long schedule(ACE_Event_Handler*, long, int, int) override { return 1; }
    void cancel(long) override {}
    void cancelNoWait(long) override {}
};

// A link's owner that lets every state pass.
struct COwner : CConnectionObserver {
    bool onConnectionEvent(CBaseConnectionHandler&, int, int, const char*) override { return false; }
};

LSmartPointer<CConnectionHandler> acceptedLink(CConnectionManager& manager, const LSmartPointer<COwner>& owner, int n)
{
    LSmartPointer<CConnectionHandler> h(new CConnectionHandler);
    h->setDirection(DIRECTION_ACCEPTED);
    h->setPeerText("127.0.0." + std::to_string(1 + n / 60000) + ":" + std::to_string(1024 + n % 60000));
    h->addObserver(&manager, false);
    h->addObserver(owner.raw(), false);
    return h;
}

void BM_OpenAndCloseBesideHeldLinks(benchmark::State& state)
{
    CIdleTimers timers;
    LSmartPointer<CConnectionManager> manager(new CConnectionManager({}, &timers));
    manager->setNoConnectionTimeout(60); // its rule runs at every open and close
    LSmartPointer<COwner> owner(new COwner);
    const int held = static_cast<int>(state.range(0));
    std::vector<LSmartPointer<CConnectionHandler>> links;
    links.reserve(static_cast<size_t>(held));
    for (int i = 0; i < held; ++i) {
        links.push_back(acceptedLink(*manager, owner, i));
        links.back()->setState(CONN_OPENED, 0, nullptr);
    }
    int n = held;
    for (auto _ : state) {
        LSmartPointer<CConnectionHandler> link = acceptedLink(*manager, owner, n++);
        link->setState(CONN_OPENED, 0, nullptr);
        link->setState(CONN_DISCONNECTED, 0, nullptr);
    }
    manager->closeAllConnections();
}

} // namespace

BENCHMARK(BM_OpenAndCloseBesideHeldLinks)->Arg(1000)->Arg(10000)->Arg(20000);
BENCHMARK_MAIN();
