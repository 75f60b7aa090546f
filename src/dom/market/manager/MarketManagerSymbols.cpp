// Symbol updates make or reconfigure the security's component and, once the
// symbols are loaded, join the kind's symbol set and go out as intra-day
// symbols; symbol queries are answered from the set, whole or from an update
// sequence number on, in parts.

#include "dom/market/manager/MarketManager.h"
#include "dom/market/manager/MarketManagerSupport.h"
#include "dom/security/Security.h"

#include "da/message/CCombinationSymbolItem.h"
#include "da/message/CCombinationSymbolList.h"
#include "da/message/CCombinationSymbolQryReq.h"
#include "da/message/CCombinationSymbolQryResp.h"
#include "da/message/CCombinationSymbolUpd.h"
#include "da/message/CConfigMessage.h"
#include "da/message/CCurrencySymbolUpd.h"
#include "da/message/CEquitySymbolUpd.h"
#include "da/message/CIndexSymbolUpd.h"
#include "da/message/COptionSymbolUpd.h"
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolList.h"
#include "da/message/CSymbolQryReq.h"
#include "da/message/CSymbolQryResp.h"
#include "da/message/CSymbolUpd.h"
#include "da/message/CWarrantSymbolUpd.h"
#include "sys/error/Assert.h"

namespace wyv {

using namespace market_kind;

// The macro writes a kind's three handlers from the two things in which they differ, the update's
// message type and the record worked on. The combination kind is not among its uses, and its query
// handler is written out below.
#define WYV_SYMBOL_HANDLERS(Kind, Update, record)                                          \
    void CMarketManager::on##Kind##SymbolUpd(const LMessagePtr<CWyvMessage>& message)      \
    {                                                                                      \
        symbolUpdOfKind(message_downcast<Update>(message), record);                        \
    }                                                                                      \
    void CMarketManager::on##Kind##SymbolQryReq(const LMessagePtr<CWyvMessage>& request)   \
    {                                                                                      \
        serveSymbolQryReq(request, record);                                                \
    }                                                                                      \
    void CMarketManager::on##Kind##SymbolQryResp(const LMessagePtr<CWyvMessage>& response) \
    {                                                                                      \
        onSymbolQryResp(response, (record).m_Kind);                                        \
    }
WYV_SYMBOL_HANDLERS(Equity, CEquitySymbolUpd, m_EquitySymbols)
WYV_SYMBOL_HANDLERS(Warrant, CWarrantSymbolUpd, m_WarrantSymbols)
WYV_SYMBOL_HANDLERS(Option, COptionSymbolUpd, m_OptionSymbols)
WYV_SYMBOL_HANDLERS(Index, CIndexSymbolUpd, m_IndexSymbols)
WYV_SYMBOL_HANDLERS(Currency, CCurrencySymbolUpd, m_CurrencySymbols)
#undef WYV_SYMBOL_HANDLERS

void CMarketManager::onCombinationSymbolQryReq(const LMessagePtr<CWyvMessage>& request)
{
    serveSymbolQryReq(request, m_CombinationSymbols);
}

void CMarketManager::symbolUpdOfKind(const LMessagePtr<CWyvMessage>& message, SymbolKindLoad& record)
{
    const auto config = message_downcast<CConfigMessage>(message);
    onSymbolUpd(message, LSmartPointer<CAddress>(new CAddress(config->getConfigAddress())), record);
}

// Gives null both when no component is filed under the address and the kind's update type and when
// the one found is not a CSecurity.
CSecurity* CMarketManager::securityOf(const LSmartPointer<CAddress>& address, const SymbolKindLoad& record) const
{
    const Component found = findComponent(address, record.updateType());
    return found ? dynamic_cast<CSecurity*>(found.raw()) : nullptr;
}

// Keeps the last lookup in the entry itself. The stored pointer counts only while generation()
// still equals the number noted with it; after that it must not be followed and the lookup runs
// again. A null result is not reused, so a missing security is looked for again at the next call.
// Writing these mutable fields leaves the set's order alone, as that rests on the flag and the
// number.
CSecurity* CMarketManager::securityOf(const SymbolEntry& entry, const SymbolKindLoad& record) const
{
    if (entry.m_Found && entry.m_FoundIn == generation())
        return entry.m_Found;
    entry.m_Found = securityOf(entry.m_Address, record);
    entry.m_FoundIn = generation();
    return entry.m_Found;
}

// Computes the number after the record's current one without storing it: the caller writes it back
// to m_UpdSeqNo when it is used, and a number not written back is offered again. The signed field
// is read as unsigned, so counting goes on past 2147483647.
uint32_t CMarketManager::nextUpdSeqNo(SymbolKindLoad& record)
{
    const uint32_t n = static_cast<uint32_t>(record.m_UpdSeqNo) + 1;
    if (n >= SEQ_NO_WARNING && n % 1000 == 0)
        traceStream().setLevel(LOG_ERROR_ALERT) << "Symbols table UpdSeqNo=" << n << " for " << kindName(record.m_Kind)
                                                << " past half way to overflow." << CTraceStream::endLine;
    return n;
}

// Puts an entry into the set and reports a clash. The insert fails when an entry with the same
// flag and number is already there, whatever its address; that entry stays and the new one is
// dropped after logging both.
void CMarketManager::storeSymbol(SymbolKindLoad& record, const SymbolEntry& entry)
{
    if (record.insertSymbol(entry))
        return;
    traceStream().setArea(AREA_MARKET_MANAGER).setLevel(LOG_ERROR)
        << "MktMgr[" << ns() << "] "
        << "Failed to store symbol in symbol set: " << (entry.m_Address ? entry.m_Address->text() : "")
        << ",seqno=" << entry.m_SeqNo << CTraceStream::endLine;
    const auto found = record.m_Symbols.find(entry);
    if (found != record.m_Symbols.end())
        traceStream().setArea(AREA_MARKET_MANAGER).setLevel(LOG_ERROR)
            << "  Original " << (found->m_Address ? found->m_Address->text() : "") << ",seqno=" << found->m_SeqNo
            << ", xref=" << (found->m_Xref ? 1 : 0) << CTraceStream::endLine;
    else
        traceStream().setArea(AREA_MARKET_MANAGER).setLevel(LOG_ERROR) << "  Original MISSING" << CTraceStream::endLine;
}

// Makes or reconfigures the component in any state, but what follows depends on kind and state.
// For kinds other than combination, an update up to LOAD_SYMBOLS ends with the component set up;
// such a security enters the set later through reconcileSelectedRow or insertNewSymbols.
void CMarketManager::onSymbolUpd(const LMessagePtr<CWyvMessage>& update, const LSmartPointer<CAddress>& address,
                                 SymbolKindLoad& record)
{
    // Filed under the address without its last two parts, the key by which reconcileSelectedRow
    // looks up a table row's security code. A live security without this mapping would be taken
    // there as gone and its row deleted.
    m_CodeToAddress.emplace(address->withoutLastTwoParts(), address->text());
    const CMessageTypeDef& type = record.updateType();
    Component component;
    if (hasComponent(address, type)) {
        component = findComponent(address, type);
        ISubscriber& c = *component;
        c.configure(update);
        c.unregisterBroker();
        c.registerBroker();
    } else {
        component = createComponent(address, type);
        if (component) {
            static_cast<ISubscriber&>(*component).configure(update);
            component->setMarketManager(this);
        }
    }
    if (!component) {
        traceStream().setArea(AREA_MARKET_SYMBOLS).setLevel(LOG_ERROR)
            << "Failed to create object: " << address->text() << CTraceStream::endLine;
        return;
    }
    CSecurity* security = dynamic_cast<CSecurity*>(component.raw());
    // Combination symbols have no handlers in the database check, so they join the set at once in
    // any state; just the publishing is held back during LOAD_SYMBOLS.
    if (record.m_Kind == COMBINATION) {
        ++record.m_UpdSeqNo;
        storeSymbol(record, SymbolEntry(address, static_cast<uint32_t>(record.m_UpdSeqNo), true, false));
        if (m_State != LOAD_SYMBOLS && component->isSymbol() && security) {
            LMessagePtr<CCombinationSymbolUpd> out(
                CCombinationSymbolUpd::createFromAddressText("ALLSYMB.CBSM.ASX", record.nextIntradaySeqNo()));
            LSmartPointer<CCombinationSymbolItem> entry = out->addCombinationSymbolGroup();
            security->writeCombinationSymbolItem(entry);
            entry->closeGroup();
            out->seal();
            cacheBroker().publish(out.copyOut<CWyvMessage>());
        }
    } else if (m_State > LOAD_SYMBOLS && m_State <= ONLINE_STATE) {
        const uint32_t n = nextUpdSeqNo(record);
        record.m_UpdSeqNo = static_cast<int32_t>(n);
        WYV_TRACE(AREA_MARKET_SYMBOLS, LOG_INFO)
            << "Adding intra-day symbol: " << address->text() << " to symbol set, seqno=" << n << CTraceStream::endLine;
        storeSymbol(record, SymbolEntry(address, n, true, false));
        if (component->isSymbol() && security) {
            // A kind part CB with a last part ASX would give ALLSYMB.CBSM.ASX, the form of the
            // fixed address used for combinations above.
            const std::string at = "ALLSYMB." + address->kindPart() + "SM." + address->lastPart();
            LMessagePtr<CSymbolUpd> out(CSymbolUpd::createFromAddressText(at.c_str(), record.nextIntradaySeqNo()));
            LSmartPointer<CSymbolItem> entry = out->addSymbolGroup();
            entry->setUpdSeqNo(n);
            security->writeSymbolItem(entry);
            entry->closeGroup();
            out->seal();
            cacheBroker().publish(out.copyOut<CWyvMessage>());
        }
    }
    // The kind counts as not loaded after an update, until insertNewSymbols sets the bit again. An
    // update whose component could not be made has returned before this point.
    m_LoadedTypes &= ~record.m_Kind;
}

// Starts one part of an answer and opens its list. One of the two list pointers is filled,
// combinations for the combination kind and symbols for the others, and the caller must use the
// one that fits. The intra-day number is read here without being moved on.
LMessagePtr<CWyvMessage> CMarketManager::newSymbolQryResp(const LMessagePtr<CWyvMessage>& request,
                                                          SymbolKindLoad& record, bool full,
                                                          LSmartPointer<CSymbolList>& symbols,
                                                          LSmartPointer<CCombinationSymbolList>& combinations)
{
    const uint32_t sequence = static_cast<uint32_t>(record.getIntradaySeqNo());
    switch (record.m_Kind) {
        case EQUITY:
        case OPTION:
        case INDEX:
        case CURRENCY:
        case WARRANT: {
            LMessagePtr<CSymbolQryResp> answer(
                CSymbolQryResp::createResponseTo(message_downcast<CSymbolQryReq>(request), 1, sequence));
            if (full)
                answer->setFullSnapshot(true);
            symbols = answer->addSymbols();
            return answer.copyOut<CWyvMessage>();
        }
        case COMBINATION: {
            LMessagePtr<CCombinationSymbolQryResp> answer(CCombinationSymbolQryResp::createResponseTo(
                message_downcast<CCombinationSymbolQryReq>(request), 1, sequence));
            combinations = answer->addCombinationSymbols();
            return answer.copyOut<CWyvMessage>();
        }
        default:
            wyvAssert(false, "Invalid message type provided for SymbolQryReq", MARKET_MANAGER_SOURCE, __LINE__);
            return LMessagePtr<CWyvMessage>();
    }
}

// Answers from the set, newest number first, over as many messages as the room requires. A request
// from 100 against entries 103, 101 and 100 gets 103 and 101; if it is old enough for a full
// snapshot, it gets 100 as well.
void CMarketManager::serveSymbolQryReq(const LMessagePtr<CWyvMessage>& request, SymbolKindLoad& record)
{
    const bool combination = record.m_Kind == COMBINATION;
    uint32_t from = 0;
    if (!combination && !message_downcast<CSymbolQryReq>(request)->tryGetUpdSeqNo(from))
        traceStream().setLevel(LOG_ERROR)
            << "Market manager got SymbolQryReq with no updSeqNo field, assuming 0. Msg:" << request->dump(0)
            << CTraceStream::endLine;
    // Update numbers are raised to at least the unix time of the day's start when adopted, so a
    // request's number can be set against the clock to judge its age. A combination request leaves
    // from at 0 and so gets the whole set.
    const bool full = from == 0 || now() - from > FULL_SNAPSHOT_AGE;
    LSmartPointer<CSymbolList> symbols;
    LSmartPointer<CCombinationSymbolList> combinations;
    LMessagePtr<CWyvMessage> answer = newSymbolQryResp(request, record, full, symbols, combinations);
    uint32_t chunks = 0, items = 0;
    const std::string kind = kindName(record.m_Kind);
    const auto closeList = [&] {
        if (combination)
            combinations->closeGroup();
        else
            symbols->closeGroup();
    };
    // Exactly the last message sent is the final part: a part sent for want
    // of room always has another after it.
    const auto finish = [&](bool last) {
        closeList();
        auto& typed = static_cast<CQueryResponse&>(*answer);
        // The partial mark is 0 on the first of several parts, 1 on those between and 2 on the
        // last. Three parts thus carry 0, 1 and 2, with the increment mark on the second and
        // third; an answer that fits one message gets neither here.
        if (last) {
            if (chunks > 0) {
                typed.setPartialResponse(2, false);
                typed.setIncrement(true, false);
            }
        } else {
            typed.setPartialResponse(chunks > 0 ? 1 : 0, false);
            if (chunks > 0)
                typed.setIncrement(true, false);
        }
        answer->seal();
        cacheBroker().sendQueryResponse(answer);
        ++chunks;
    };
    // The securities lie apart in memory: a few places ahead of the one being
    // written, the entries, then their securities' records, then the texts
    // those keep on the heap are fetched.
    constexpr size_t AHEAD = 4;
    // These pointers lead into the set's own nodes, so nothing in the loop may insert or erase an
    // entry of this record.
    const std::vector<const SymbolEntry*>& entries = record.newestFirst();
    const auto found = [&](size_t i) -> const CSymbolData* {
        if (i >= entries.size() || !entries[i]->m_Found || entries[i]->m_FoundIn != generation())
            return nullptr;
        return &entries[i]->m_Found->symbolData();
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        // At i = 0 this fetches entry 12, the next step the record of entry 8 and the last the
        // texts of entry 4. Entry 12 then has its record fetched at i = 4 and its texts at i = 8,
        // so each step reads what an earlier one brought in.
        if (i + 3 * AHEAD < entries.size())
            __builtin_prefetch(entries[i + 3 * AHEAD]);
        if (const CSymbolData* next = found(i + 2 * AHEAD)) {
            const auto* bytes = reinterpret_cast<const char*>(next);
            for (size_t line = 0; line < sizeof(CSymbolData); line += 64)
                __builtin_prefetch(bytes + line);
        }
        if (const CSymbolData* next = found(i + AHEAD))
            for (const std::string* text : {&next->Symbol, &next->MarketID, &next->SymbolName, &next->SymbolLongName,
                                            &next->ISIN, &next->Underlying, &next->TimeZoneId, &next->Address})
                __builtin_prefetch(text->data());
        const SymbolEntry& entry = *entries[i];
        // Room is checked before an entry and not again while it is written, so the margin has to
        // hold one whole item. The lambdas hold the answer and the lists by reference and so work
        // on the new part after the swap.
        if (answer->getFreeSpace() < QUERY_PART_MARGIN) {
            finish(false);
            answer = newSymbolQryResp(request, record, false, symbols, combinations);
        }
        // An older entry is passed over without ending the loop: entries without the xref flag
        // come after those with it, and higher numbers may start again there.
        if (!(entry.m_SeqNo > from || full))
            continue;
        if (combination) {
            LSmartPointer<CCombinationSymbolItem> group = combinations->addEntry();
            CSecurity* security = securityOf(entry, record);
            if (!security)
                smartPointerNullAccess();
            security->writeCombinationSymbolItem(group);
            WYV_TRACE(AREA_MARKET_MANAGER, LOG_DEBUG)
                << kind << ", Address=" << entry.m_Address->text() << CTraceStream::endLine;
            group->closeGroup();
        } else {
            LSmartPointer<CSymbolItem> group = symbols->addEntry();
            group->setUpdSeqNo(entry.m_SeqNo);
            // A deletion is written from the entry alone, with list action 1, because its security
            // need not exist any more.
            if (entry.m_Deleted) {
                group->setSecurityCode(entry.m_Address->withoutLastTwoParts().c_str());
                group->setSecurityAddress(entry.m_Address->c_str());
                group->setListAction(1);
            } else {
                CSecurity* security = securityOf(entry, record);
                if (!security)
                    smartPointerNullAccess();
                security->writeSymbolItem(group);
            }
            WYV_TRACE(AREA_MARKET_MANAGER, LOG_DEBUG) << kind << ", Address=" << entry.m_Address->text()
                                                      << ", UpdSeqNo=" << entry.m_SeqNo << CTraceStream::endLine;
            group->closeGroup();
        }
        ++items;
    }
    // Runs even when no entry matched, so such a request still gets one closed answer with an
    // empty list.
    finish(true);
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO) << kind << " replied to request " << request->getAddress() << " (" << from
                                             << ") with " << items << (full ? " (force full snapshot)" : " items")
                                             << ", spanning " << chunks << " messages." << CTraceStream::endLine;
}

} // namespace wyv
