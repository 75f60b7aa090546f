#include "tools/wyvsim/SimSymbols.h"

#include "tools/wyvsim/SimScenario.h"

#include "tools/wyvsim/SimState.h"

#include "da/message/CCombinationSymbolItem.h"
#include "sys/connection/ConnectionHandler.h"
#include "da/message/CCombinationSymbolList.h"
#include "da/message/CCombinationSymbolQryReq.h"
#include "da/message/CCombinationSymbolQryResp.h"
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolLegItem.h"
#include "da/message/CSymbolLegList.h"
#include "da/message/CSymbolList.h"
#include "da/message/CSymbolQryReq.h"
#include "da/message/CSymbolQryResp.h"
#include "da/message/CSymbolUpd.h"
#include "sys/message/Address.h"

#include <algorithm>
#include <sstream>

namespace wyv::sim {

namespace {

constexpr uint16_t FIELD_SUBSCRIBE = 23;
// The reference lists are lists of markets of their own: a market's
// reference equities, warrants and options are the symbols of its realtime
// lists (at ALLSYMB.<kind>.<market>REF), its issuers one per first three
// characters of its equities (ALLSYMB.EQSM.<market>ISS).
const std::string REFERENCE = "REF", ISSUERS = "ISS";

// The list that a market of an address reads: (market, kind), the kind ISS for issuers.
std::pair<std::string, std::string> listOf(const std::string& market, const std::string& kind)
{
    for (const std::string& suffix : {REFERENCE, ISSUERS})
        if (market.size() > suffix.size() && market.ends_with(suffix)) {
            const std::string own = market.substr(0, market.size() - suffix.size());
            return {own, suffix == ISSUERS ? ISSUERS : kind};
        }
    return {market, kind};
}

std::string securityKind(const std::string& listKind)
{
    if (listKind == "OPSM")
        return "IECO";
    if (listKind == "WRSM")
        return "WR";
    if (listKind == "IXSM")
        return "IX";
    if (listKind == "CRSM")
        return "CR";
    return "EQ";
}

void putSymbol(CSymbolItem& item, const std::string& code, uint32_t seq, const std::string& name,
               const std::string& kind, const std::string& market)
{
    item.setSecurityCode(code.c_str());
    item.setMarketID(market.c_str());
    item.setSecurityName(name.c_str());
    item.setSecurityAddress((code + "." + securityKind(kind) + "." + market).c_str());
    item.setSecurityType(kind == "CBSM" ? 6 : kind == "OPSM" ? 2 : kind == "WRSM" ? 3 : kind == "IXSM" ? 4 : 1);
    item.setUpdSeqNo(seq);
}

} // namespace

CSimSymbols::CList& CSimSymbols::listFor(const std::string& kind, const std::string& market)
{
    if (const auto [own, ownKind] = listOf(market, kind); own != market)
        return listFor(ownKind, own);
    CList& list = m_lists[kind + "." + market];
    if (!list.symbols.empty() || list.highest != 0)
        return list;
    if (kind == ISSUERS) {
        // One issuer per first three characters of the market's equities.
        std::map<std::string, std::string> issuers;
        for (const auto& [code, s] : listFor("EQSM", market).symbols)
            issuers.emplace(code.substr(0, 3), "Issuer " + code.substr(0, 3));
        for (const auto& [code, name] : scenarioSymbols(ISSUERS, market))
            issuers[code] = name;
        for (const auto& [code, name] : issuers)
            list.symbols[code] = {++list.highest, name};
        return list;
    }
    for (int i = 1; i <= m_size; ++i) {
        const std::string code = kind.substr(0, 2) + std::to_string(100000 + i);
        list.symbols[code] = {static_cast<uint32_t>(i), "Symbol " + std::to_string(i)};
    }
    list.highest = static_cast<uint32_t>(m_size);
    // A scenario's symbols join the list of their own kind; the combinations have none.
    if (kind == "CBSM")
        return list;
    for (const auto& [code, name] : scenarioSymbols(securityKind(kind), market)) {
        auto [at, added] = list.symbols.try_emplace(code, CSymbol{list.highest + 1, name});
        if (added)
            ++list.highest;
        else
            at->second.name = name;
    }
    return list;
}

bool CSimSymbols::handle(CSimLink& link, const Message& message, CSimServer::CState& server)
{
    const uint16_t type = message->getTypeId();
    if (type != CSymbolQryReq::TYPE_ID && type != CCombinationSymbolQryReq::TYPE_ID)
        return false;
    const std::string address = message->hasField(CWyvMessage::FIELD_ADDRESS) ? message->getAddress() : "";
    const CAddress parsed(address);
    if (parsed.withoutLastTwoParts() != "ALLSYMB")
        return false; // the generic answers refuse it
    uint32_t after = 0;
    if (type == CSymbolQryReq::TYPE_ID)
        static_cast<const CSymbolQryReq&>(*message).tryGetUpdSeqNo(after);
    server.logRequest(type == CSymbolQryReq::TYPE_ID ? "SymbolQryReq" : "CombinationSymbolQryReq",
                      address + "\t" + std::to_string(after));
    int rows;
    {
        std::lock_guard<std::mutex> guard(server.lock);
        rows = server.options.rows;
    }
    const CFieldValue flag = message->findFieldValue(FIELD_SUBSCRIBE);
    if (flag.data && flag.length == 1 && flag.data[0]) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_subscribers.push_back({LSmartPointer<CSimLink>(&link), address});
    }
    if (type == CSymbolQryReq::TYPE_ID)
        answerSymbols(link, *message, parsed.kindPart(), parsed.lastPart(), after, std::max(1, rows));
    else
        answerCombinations(link, *message, parsed.lastPart());
    return true;
}

void CSimSymbols::answerSymbols(CSimLink& link, const CWyvMessage& request, const std::string& kind,
                                const std::string& market, uint32_t after, int rows)
{
    std::vector<std::pair<uint32_t, std::pair<std::string, std::string>>> changed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& [code, s] : listFor(kind, market).symbols)
            if (s.seq > after)
                changed.push_back({s.seq, {code, s.name}});
    }
    std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const size_t parts = std::max<size_t>(1, (changed.size() + rows - 1) / rows);
    LMessagePtr<CWyvMessage> requestPtr;
    for (size_t p = 0; p < parts; ++p) {
        LMessagePtr<CSymbolQryResp> r(
            CSymbolQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
        if (after == 0 && p == 0)
            r->setFullSnapshot(true);
        auto list = r->addSymbols();
        for (size_t i = p * rows; i < std::min(changed.size(), (p + 1) * rows); ++i) {
            auto item = list->addEntry();
            putSymbol(*item, changed[i].second.first, changed[i].first, changed[i].second.second, kind, market);
            item->closeGroup();
        }
        list->closeGroup();
        if (parts > 1) {
            r->setPartialResponse(static_cast<uint8_t>(p == 0 ? 0 : p + 1 == parts ? 2 : 1), false);
            if (p > 0)
                r->setIncrement(true, false);
        }
        r->seal();
        link.send(Message(r));
    }
}

void CSimSymbols::answerCombinations(CSimLink& link, const CWyvMessage& request, const std::string& market)
{
    std::vector<std::pair<std::string, uint32_t>> combos;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& [code, s] : listFor("CBSM", market).symbols)
            combos.emplace_back(code, s.seq);
    }
    LMessagePtr<CCombinationSymbolQryResp> r(
        CCombinationSymbolQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
    auto list = r->addCombinationSymbols();
    for (const auto& [code, seq] : combos) {
        if (r->getFreeSpace() < 1000)
            break; // one answer is enough for a simulated market
        auto item = list->addEntry();
        auto group = item->addSymbolGroup();
        putSymbol(*group, code, seq, "Combination " + code, "CBSM", market);
        group->closeGroup();
        auto legs = item->addSymbolLegs();
        for (int leg = 0; leg < 2; ++leg) {
            auto e = legs->addEntry();
            e->setSecurityAddress(("OP" + std::to_string(200000 + seq * 2 + leg) + ".IECO." + market).c_str());
            e->setLegsRatio(static_cast<uint16_t>(leg + 1));
            e->setBuyOrSell(leg == 0);
            e->closeGroup();
        }
        legs->closeGroup();
        item->closeGroup();
    }
    list->closeGroup();
    r->seal();
    link.send(Message(r));
}

std::string CSimSymbols::control(const std::string& line)
{
    std::istringstream in(line);
    std::string word, what, which = "EQSM.ASX";
    in >> word >> what;
    if (what == "dump") {
        in >> which;
        std::lock_guard<std::mutex> guard(m_lock);
        const auto dot = which.find('.');
        if (dot == std::string::npos)
            return "error: symbols dump KIND.MARKET";
        std::vector<std::pair<uint32_t, std::string>> all;
        for (const auto& [code, s] : listFor(which.substr(0, dot), which.substr(dot + 1)).symbols)
            all.push_back({s.seq, code});
        std::sort(all.rbegin(), all.rend());
        std::string out;
        for (const auto& [seq, code] : all)
            out += (out.empty() ? "" : ",") + code + ":" + std::to_string(seq);
        return out.empty() ? "empty" : out;
    }
    if (what != "change")
        return "error: symbols change N [KIND.MARKET] | symbols dump KIND.MARKET";
    int n = 0;
    in >> n >> which;
    const auto dot = which.find('.');
    if (n <= 0 || dot == std::string::npos)
        return "error: symbols change N [KIND.MARKET]";
    const std::string kind = which.substr(0, dot), market = which.substr(dot + 1);
    std::vector<std::pair<std::string, CSymbol>> changed;
    std::vector<CSubscriber> subscribers;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        CList& list = listFor(kind, market);
        // Every third symbol from the front, so the changes are spread out.
        int done = 0;
        int index = 0;
        for (auto& [code, s] : list.symbols) {
            if (done == n)
                break;
            if (index++ % 3)
                continue;
            s.seq = ++list.highest;
            s.name = "Renamed " + std::to_string(s.seq);
            changed.emplace_back(code, s);
            ++done;
        }
        subscribers = m_subscribers;
    }
    // The pushes reach the subscribers of the list and of its market's reference list.
    const std::string list = "ALLSYMB." + kind + "." + market;
    for (const std::string& at : {list, list + REFERENCE})
        for (const auto& [code, s] : changed) {
            LMessagePtr<CSymbolUpd> u(CSymbolUpd::createFromAddressText(at.c_str(), s.seq));
            auto group = u->addSymbolGroup();
            putSymbol(*group, code, s.seq, s.name, kind, market);
            group->closeGroup();
            u->seal();
            for (const auto& sub : subscribers)
                if (sub.address == at)
                    sub.link->send(Message(u));
        }
    return "ok changed " + std::to_string(changed.size());
}

void CSimSymbols::dropLink(CSimLink* link)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_subscribers, [&](const CSubscriber& s) { return s.link.raw() == link; });
}

} // namespace wyv::sim
