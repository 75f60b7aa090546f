/*
 * Turns short symbol rows into query answers and reads answers back as plain pairs, so that a test
 * can compare what it sent with what came out. Rows come from a literal list or from symbolRange,
 * symbolAnswer writes them through putSymbol and seals the part, and entriesOf flattens a series
 * of answers into one list.
 */
#pragma once
// Builders of symbol-list messages for the symbol-cache and disk-cache tests.

#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolList.h"
#include "da/message/CSymbolQryReq.h"
#include "da/message/CSymbolQryResp.h"
#include "da/message/CSymbolUpd.h"
#include "tests/support/ListAnswers.h"

#include <string>
#include <vector>

namespace wyv::test {

// The number and name have defaults, so a row can be given by its code alone.
struct CSym {
    std::string code;
    uint32_t seq = 0;
    std::string name = "Name";
};

// The address is derived from the code and market: S5 in ASX becomes "S5.EQ.ASX".
inline void putSymbol(CSymbolItem& item, const CSym& s, const std::string& market)
{
    item.setSecurityCode(s.code.c_str());
    item.setMarketID(market.c_str());
    item.setSecurityName(s.name.c_str());
    item.setSecurityAddress((s.code + ".EQ." + market).c_str());
    item.setUpdSeqNo(s.seq);
}

// One answer part to the request; part < 0: no PartialResponse.
inline LMessagePtr<CWyvMessage> symbolAnswer(const LMessagePtr<CWyvMessage>& request, const std::vector<CSym>& symbols,
                                             int part, bool full, const std::string& market = "ASX")
{
    LMessagePtr<CSymbolQryResp> r(CSymbolQryResp::createResponseTo(request, 1, 0));
    if (full)
        r->setFullSnapshot(true);
    writeEntries(*r->addSymbols(), symbols, [&](CSymbolItem& item, const CSym& s) { putSymbol(item, s, market); });
    if (part > 0)
        r->setIncrement(true, false);
    return sealedPart(r, part);
}

// Code and number run together: first 5 and count 2 give S5 with 5 and S6 with 6. A count of 0
// gives no rows.
inline std::vector<CSym> symbolRange(uint32_t first, uint32_t count, const std::string& name = "Name")
{
    std::vector<CSym> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back({"S" + std::to_string(first + i), first + i, name});
    return out;
}

// The (code, UpdSeqNo) of every entry of the answers, in order.
inline std::vector<std::pair<std::string, uint32_t>> entriesOf(const std::vector<LMessagePtr<CWyvMessage>>& answers)
{
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const auto& m : answers) {
        // Messages of another type, and answers without a list, add nothing and do not end the
        // walk.
        if (m->getTypeId() != CSymbolQryResp::TYPE_ID)
            continue;
        LMessagePtr<CSymbolQryResp> r = message_downcast<CSymbolQryResp>(m);
        LSmartPointer<CSymbolList> list;
        if (!r->tryGetSymbols(list))
            continue;
        while (auto e = list->nextEntry()) {
            // Set anew for each entry, so that no number carries over from the one before.
            uint32_t seq = 0;
            e->tryGetUpdSeqNo(seq);
            out.emplace_back(e->getSecurityCode(), seq);
        }
    }
    return out;
}

} // namespace wyv::test
