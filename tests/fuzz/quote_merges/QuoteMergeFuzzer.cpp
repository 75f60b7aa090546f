// Random sequences of the updates of one conflated type through every receiver,
// one by one and through a conflation map and a link's outbox with the
// gateway's policy (the differential test of tests/bus/broker/conflation,
// driven by the input).
// Byte 0 picks the type, byte 1 the number of base steps (to both sides one
// by one) and byte 2 the number of steps offered to the map; every further
// byte feeds the steps' choices, zeros once the input ends.
#include "tests/bus/broker/conflation/QuoteReceivers.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include "sys/error/WyvException.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"

#include <cstdio>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        mainMessageSetInstance();
        CTraceLog::instance()->setLevel(LOG_OFF);
        return true;
    }();
    (void)ready;
    if (size < 3)
        return 0;
    size_t at = 3;
    const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const conflation::CTypeRules& rules = conflation::TYPES[data[0] % std::size(conflation::TYPES)];
    std::vector<test::CQuoteStep> base, steps;
    for (int n = data[1] % 3; n > 0; --n)
        base.push_back(test::randomStep(rules.type, next));
    for (int n = 2 + data[2] % 5; n > 0; --n)
        steps.push_back(test::randomStep(rules.type, next));
    try {
        const test::CTwinResult r = test::runTwins(rules.type, base, steps, CQuoteConflation::instance());
        if (!r.equal()) {
            std::fprintf(stderr, "one by one:\n%s\n%s\nconflated:\n%s\n%s\nin an outbox:\n%s\n%s\n",
                         r.oneByOneGateway.c_str(), r.oneByOneKvhub2.c_str(), r.conflatedGateway.c_str(),
                         r.conflatedKvhub2.c_str(), r.outboxGateway.c_str(), r.outboxKvhub2.c_str());
            fuzz::fail("a receiver ends otherwise from the conflated updates");
        }
    } catch (const CWyvException& e) {
        std::fprintf(stderr, "fuzz: %s\n", e.text().c_str());
        fuzz::fail("an update of the harness could not be made or applied");
    }
    return 0;
}
