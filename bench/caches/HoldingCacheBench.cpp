// A 500-holding query through WyvClient, one run: answered by the holding
// cache of an account that a subscription holds, against the same query for
// another account of 500 holdings that no cache holds, which the gateway
// relays to the simulated service (target: the cached p50 at most 0.5 of
// the relayed one's).
#include "bench/caches/CacheQueryBench.h"

#include "da/message/CHoldingsQryReq.h"
#include "da/message/CHoldingsQryResp.h"

using namespace wyv;
using namespace wyv::bench;

namespace {

void BM_HoldingsQueryCachedVsRelayed(benchmark::State& state)
{
    queryBench(state, CHoldingsQryReq::TYPE_ID, CHoldingsQryReq::TYPE_ID, CHoldingsQryResp::TYPE_ID, "H500A.HLD.OMS_42",
               "H500B.HLD.OMS_42");
}

} // namespace

BENCHMARK(BM_HoldingsQueryCachedVsRelayed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
