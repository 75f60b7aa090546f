// A market manager's answer to a 50,000-entry symbol query (the whole list,
// in parts) against writing the same records from a plain vector into the
// same answer messages. Both sides build, seal and hand every part to the
// broker, whose queue is drained the same way.
#include "tests/dom/market/manager/MarketManagerHost.h"

#include "da/message/CSymbolQryResp.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace wyv;
using namespace wyv::test;

namespace {

constexpr int SYMBOLS = 50000;

// Both benchmarks work from this one object: the manager inside host answers from its own records,
// while plain holds copies of the same data.
struct CRecords {
    CMarketHost host{market_kind::EQUITY, false};
    std::vector<std::pair<uint32_t, CSymbolData>> plain; // number and record, in answer order
};

// Filled on the first call and never deleted, so the host stays alive until the process ends. Both
// benchmarks call this before their loops, which keeps the load of 50,000 symbols out of the
// timing.
CRecords& records()
{
    static CRecords* r = [] {
        // A host's log at its usual level: the per-entry debug lines are off.
        CTraceLog::instance()->setLevel(LOG_INFO);
        auto* made = new CRecords;
        made->host.startRecovery();
        made->host.load();
        for (int i = 0; i < SYMBOLS; ++i)
            made->host.symbol("S" + std::to_string(i), "EQ", "Security number " + std::to_string(i));
        SymbolKindLoad& record = made->host.manager->recordOf(market_kind::EQUITY);
        // Walks the manager's list from its end, which gives plain its answer order. Each
        // component is looked up here and its data copied, so the plain side needs no look-up
        // while timed. The cast to a reference throws if a component is not a CSecurity.
        for (auto it = record.m_Symbols.rbegin(); it != record.m_Symbols.rend(); ++it) {
            auto component = made->host.manager->findComponent(it->m_Address, record.updateType());
            made->plain.emplace_back(it->m_SeqNo, dynamic_cast<CSecurity&>(*component).symbolData());
        }
        return made;
    }();
    return *r;
}

// Sequence number 0 asks for the list from its start. It is set before the request is sealed, and
// the one request is then reused for every round.
LMessagePtr<CWyvMessage> fullQuery()
{
    LMessagePtr<CSymbolQryReq> request(CSymbolQryReq::createFromAddressText("ALLSYMB.EQSM.ASX", 0));
    request->setUpdSeqNo(0);
    request->seal();
    return request.copyOut<CWyvMessage>();
}

void BM_ManagerSymbolQuery(benchmark::State& state)
{
    CRecords& r = records();
    const LMessagePtr<CWyvMessage> request = fullQuery();
    SymbolKindLoad& record = r.host.manager->recordOf(market_kind::EQUITY);
    for (auto _ : state) {
        r.host.manager->serveSymbolQryReq(request, record);
        // Drains the broker within the timed round, so answers do not pile up from one round to
        // the next.
        r.host.pump();
    }
    state.SetItemsProcessed(state.iterations() * SYMBOLS);
}

void BM_PlainVectorSymbolAnswer(benchmark::State& state)
{
    CRecords& r = records();
    const LMessagePtr<CWyvMessage> request = fullQuery();
    for (auto _ : state) {
        size_t parts = 0;
        LMessagePtr<CSymbolQryResp> answer;
        LSmartPointer<CSymbolList> list;
        // Replaces answer and list, which the other lambda and the loop share by reference. Only
        // the first part is marked as a full snapshot: parts is still 0 then, and send() raises
        // it.
        const auto open = [&] {
            answer = CSymbolQryResp::createResponseTo(request, 1, 0);
            if (parts == 0)
                answer->setFullSnapshot(true);
            list = answer->addSymbols();
        };
        // part is 0 for the first message, 1 for those between and 2 for the last, so four
        // messages go out as 0, 1, 1, 2. The list is closed and the flags are set before seal, and
        // only a sealed answer goes to the broker.
        const auto send = [&](uint8_t part) {
            list->closeGroup();
            answer->setPartialResponse(part, false);
            if (part != 0)
                answer->setIncrement(true, false);
            answer->seal();
            r.host.broker.sendQueryResponse(answer.copyOut<CWyvMessage>());
            ++parts;
        };
        open();
        for (const auto& [number, symbol] : r.plain) {
            // Tested before an entry is added, as an entry cannot be taken back once written. The
            // margin therefore has to exceed the largest entry.
            if (answer->getFreeSpace() < CMarketManager::QUERY_PART_MARGIN) {
                send(parts == 0 ? 0 : 1);
                open();
            }
            LSmartPointer<CSymbolItem> item = list->addEntry();
            item->setUpdSeqNo(number);
            symbol.writeToItem(item, true);
            item->closeGroup();
        }
        // Sends the part still open. It is never empty, since open() inside the loop is always
        // followed by an entry.
        send(2);
        r.host.pump();
    }
    state.SetItemsProcessed(state.iterations() * SYMBOLS);
}

} // namespace

BENCHMARK(BM_ManagerSymbolQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainVectorSymbolAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
