// Copy and release of message pointers against std::shared_ptr, with all
// threads on one shared message and with a message per thread.
#include "sys/message/MessagePtr.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace wyv;

namespace {

// Wraps the sealed message at once, so the returned pointer holds it and nothing has to be freed
// by hand.
LMessagePtr<CWyvMessage> newSealed()
{
    CWyvMessage* m = allocateMessage(CWyvMessage::HEADER_SIZE, 40, true);
    m->initText(CMessageTypeDef(300, "QuoteUpd"), nullptr, 0);
    m->seal();
    return LMessagePtr<CWyvMessage>(wrapMessage(m));
}

const LMessagePtr<CWyvMessage>& sharedMessage()
{
    // Initialised once even when eight threads arrive together, so all get the same message. The
    // pointer object is never deleted, so no thread can outlive it.
    static const LMessagePtr<CWyvMessage>* shared = new LMessagePtr<CWyvMessage>(newSealed());
    return *shared;
}

const std::shared_ptr<int>& sharedObject()
{
    static const auto* shared = new std::shared_ptr<int>(std::make_shared<int>(1));
    return *shared;
}

void BM_MessagePtr_CopyRelease(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    // own holds a reference for the whole run, so the copies in the loop never take the count to
    // zero and no message is freed there. Unshared, each thread makes its own.
    const LMessagePtr<CWyvMessage> own = shared ? sharedMessage() : newSealed();
    for (auto _ : state) {
        LMessagePtr<CWyvMessage> copy(own);
        benchmark::DoNotOptimize(copy.block());
    }
}

void BM_SharedPtr_CopyRelease(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    const std::shared_ptr<int> own = shared ? sharedObject() : std::make_shared<int>(2);
    for (auto _ : state) {
        std::shared_ptr<int> copy(own);
        benchmark::DoNotOptimize(copy.get());
    }
}

BENCHMARK(BM_MessagePtr_CopyRelease)->ArgName("shared")->Arg(1)->Arg(0)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedPtr_CopyRelease)->ArgName("shared")->Arg(1)->Arg(0)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
