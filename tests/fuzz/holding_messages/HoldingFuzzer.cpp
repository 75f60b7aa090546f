// The holding cache over holding messages with random field mixes: every
// stored code is one that arrived, a holding's TotalHolding is the last
// snapshot's plus the later updates' changes, and each store written into an
// answer entry reads back.
#include "tests/fuzz/order_filters/FuzzBytes.h"

#include "da/message/CHoldingItem.h"
#include "da/message/CHoldingList.h"
#include "da/message/CHoldingsQryResp.h"
#include "da/message/CHoldingsUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/orders/HoldingCache.h"

#include <cstring>
#include <map>
#include <optional>
#include <utility>

using namespace wyv;
using wyv::fuzz::CChoices;
using wyv::fuzz::require;

namespace {

constexpr uint16_t TOTAL_HOLDING = 1315;

size_t placeOf(uint16_t id)
{
    for (size_t i = 0; i < CHoldingStore::FIELD_COUNT; ++i)
        if (orders::HOLDING_STORE_FIELDS[i].id == id)
            return i;
    std::abort();
}

// Random entries; what each coded entry does to TotalHolding, in order.
void fill(CHoldingList& list, CChoices& c, std::vector<std::pair<std::string, std::optional<int32_t>>>& seen)
{
    const int n = c.below(20);
    for (int i = 0; i < n; ++i) {
        auto e = list.addEntry();
        const uint8_t bits = c.next();
        const std::string code = std::string(1, "AaBb"[c.below(4)]) + std::to_string(c.below(5));
        std::optional<int32_t> total;
        if (bits & 1)
            e->setSecurityCode(code.c_str());
        if (bits & 2) {
            total = static_cast<int8_t>(c.next());
            e->setTotalHolding(*total);
        }
        if (bits & 4)
            e->setLongTotalHolding(c.next());
        if (bits & 8)
            e->setBalance(c.next());
        if (bits & 16)
            e->setISIN("AU000");
        if (bits & 32)
            e->setAvailableTrading(c.next());
        e->closeGroup();
        if (bits & 1)
            seen.emplace_back(code, total);
    }
    list.closeGroup();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (mainMessageSetInstance(), true);
    (void)ready;
    static const size_t totalPlace = placeOf(TOTAL_HOLDING);
    CChoices c(data, size);
    CHoldingCache cache; // unnamed: it applies answers without offering a service
    // Per code: the kept TotalHolding and whether it is flagged.
    std::map<std::string, std::pair<int32_t, bool>> expected;
    const int messages = 1 + c.below(6);
    for (int m = 0; m < messages; ++m) {
        std::vector<std::pair<std::string, std::optional<int32_t>>> seen;
        if (c.below(3) == 0) {
            LMessagePtr<CHoldingsQryResp> r(CHoldingsQryResp::createFromAddressText(1, "1.HLD.OMS_1", 1, m));
            fill(*r->addHoldingAcctList(), c, seen);
            r->seal();
            cache.holdingQryResp(LMessagePtr<CWyvMessage>(r));
            for (const auto& [code, total] : seen) {
                auto& kept = expected[code]; // a snapshot replaces the value, and clears the flag when absent
                if (total)
                    kept.first = *total;
                kept.second = total.has_value();
            }
        } else {
            LMessagePtr<CHoldingsUpd> u(buildMessage<CHoldingsUpd>(8000, [m](CHoldingsUpd* x) {
                x->initFromAddressText(CHoldingsUpd::getType(), "1.HLD.OMS_1", static_cast<uint32_t>(m));
            }));
            fill(*u->addHoldingAcctList(), c, seen);
            u->seal();
            cache.holdingUpd(LMessagePtr<CWyvMessage>(u));
            for (const auto& [code, change] : seen) {
                auto& kept = expected[code]; // an update adds to the kept value
                if (!change)
                    continue;
                kept.first = static_cast<int32_t>(static_cast<uint32_t>(kept.first) + static_cast<uint32_t>(*change));
                kept.second = true;
            }
        }
    }
    require(cache.stores().size() == expected.size());
    for (const auto& [code, store] : cache.stores()) {
        const auto it = expected.find(code);
        require(it != expected.end());
        require(store->flagged(totalPlace) == it->second.second);
        int32_t total = 0;
        if (store->value(totalPlace).size() == 4)
            std::memcpy(&total, store->value(totalPlace).data(), 4);
        require(total == it->second.first);
        LMessagePtr<CHoldingsQryResp> answer(CHoldingsQryResp::createFromAddressText(1, "1.HLD.OMS_1", 1, 0));
        auto list = answer->addHoldingAcctList();
        auto entry = list->addEntry();
        store->writeToItem(*entry);
        entry->closeGroup();
        list->closeGroup();
        answer->seal();
        auto back = answer->getHoldingAcctList()->nextEntry();
        require(std::string(back->getSecurityCode()) == code);
    }
    return 0;
}
