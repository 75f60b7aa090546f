// Random trade streams through a security's trade handler, checked against a
// plain map: every 4 bytes make one TradeUpd (trade id, state, related id,
// buy broker). Reversals cancel the related trade and are added themselves,
// changes edit a held trade's broker and add nothing, duplicates are refused,
// and the set never passes its bound by dropping the oldest trades.
#include "dom/security/Equity.h"

#include "da/message/CTradeItem.h"
#include "da/message/CTradeUpd.h"
#include "da/message/MainMessageSet.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <map>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        mainMessageSetInstance();
        CTraceLog::instance()->setLevel(LOG_OFF);
        return true;
    }();
    (void)ready;
    LSmartPointer<CEquity> security(new CEquity);
    security->setName("BHP.EQ.ASX");
    struct Held {
        uint8_t state;
        uint16_t buyer;
    };
    std::map<uint32_t, Held> model;
    for (size_t at = 0; at + 4 <= size; at += 4) {
        const uint32_t id = 1u + data[at] % 64;
        const uint8_t state = static_cast<uint8_t>(data[at + 1] % 6 == 5 ? 255 : data[at + 1] % 6);
        const uint32_t related = 1u + data[at + 2] % 64;
        const uint16_t buyer = data[at + 3];
        LMessagePtr<CTradeUpd> m(CTradeUpd::createFromAddressText("BHP.EQ.ASX", static_cast<uint32_t>(at)));
        auto t = m->addTradeGroup();
        t->setTradeID(id);
        t->setTradeState(state);
        t->setRelatedTradeID(related);
        if (buyer)
            t->setBuyBrokerNumber(buyer);
        t->closeGroup();
        m->seal();
        security->tradeUpd(m.copyOut<CWyvMessage>());
        if (state == 4) {
            if (auto it = model.find(id); it != model.end() && buyer)
                it->second.buyer = buyer;
            continue;
        }
        if (state == 1)
            if (auto it = model.find(related); it != model.end())
                it->second.state = 2;
        model.emplace(id, Held{state, buyer});
    }
    const auto& held = security->courseOfSales();
    if (held.size() != model.size())
        fuzz::fail("trade count differs from the model");
    auto m = model.begin();
    for (const auto& [id, record] : held) {
        if (id != m->first || record.tradeState != m->second.state || record.buyBrokerNumber != m->second.buyer)
            fuzz::fail("trade differs from the model");
        ++m;
    }
    return 0;
}
