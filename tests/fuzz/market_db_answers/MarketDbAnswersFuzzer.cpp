// A market manager's recovery against a history database that answers every
// stored query with random rows: random kinds, codes that may or may not be
// live, missing fields, list actions, numbers, parts and result codes. The
// recovery never crashes, every symbol query is answered with a list that
// parses, and exactly its last message is final.
#include "tests/dom/market/manager/MarketManagerHost.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include "da/message/CSymbolQryResp.h"
#include "sys/error/WyvException.h"

#include <cstdint>
#include <string>

using namespace wyv;
using namespace wyv::test;

namespace {

// A cursor over the input that yields 0 once the bytes run out, so short inputs still drive every
// choice. Code that would otherwise go on producing rows of zeros has to ask empty() itself.
struct CBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    uint32_t next32() { return next() | (next() << 8) | (next() << 16) | (static_cast<uint32_t>(next()) << 24); }
    bool empty() const { return at >= size; }
};

// CODES and KINDS are parallel: one index picks both, so index 4 is XJO with IX and index 6 is
// BHPO with OP. Keep them the same length and order.
const char* const CODES[] = {"BHP", "NAB", "NEW", "OLD", "XJO", "AUD", "BHPO", "BHPW"};
const char* const KINDS[] = {"EQ", "EQ", "EQ", "EQ", "IX", "CR", "OP", "WR"};

// One answer of random rows to a stored query; the kind of list by the query.
void answer(CMarketHost& host, CBytes& in, const LMessagePtr<CWyvMessage>& request)
{
    // One byte steers the whole reply: the low three bits all set ask for a random result code, 8
    // adds a list, 16 adds a part mark, and the top three bits choose that mark. For example 0x0F
    // gives a random code and a list, but no mark.
    const uint8_t control = in.next();
    // The random code runs from 0 to 15, and the calls below turn 0 into 1, so no reply is created
    // with code 0. When the low bits are not all set, the code is 1.
    const uint8_t code = (control & 7) == 7 ? static_cast<uint8_t>(in.next() % 16) : 1;
    const uint16_t type = request->getTypeId();
    LMessagePtr<CWyvMessage> reply;
    if (type == CSymbolUpdSeqNoSPQryReq::TYPE_ID)
        reply = CSymbolUpdSeqNoSPQryResp::createResponseTo(request, code == 0 ? 1 : code);
    else if (type == CSymbolSelectSPQryReq::TYPE_ID)
        reply = CSymbolSelectSPQryResp::createResponseTo(request, code == 0 ? 1 : code);
    else if (type == 400)
        reply = CWarrantPropertiesQryResp::createResponseTo(request, code == 0 ? 1 : code);
    else if (type == 348 || type == 528)
        reply = CEquityPropertiesQryResp::createResponseTo(request, code == 0 ? 1 : code);
    else {
        // A request of any other type is still answered, with a plain success response, and uses
        // up only the control byte and perhaps the code byte.
        host.broker.sendActionResponse(LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(request)));
        return;
    }
    if (control & 8) {
        // The list id has to follow the same type test that chose the reply class above; a new
        // query type needs a branch in both places.
        const uint16_t listId = type == CSymbolUpdSeqNoSPQryReq::TYPE_ID ? 4666
                                : type == CSymbolSelectSPQryReq::TYPE_ID ? 4660
                                : type == 400                            ? 461
                                                                         : 409;
        CListHelper list(reply.buffer(), listId);
        const int rows = in.next() % 12;
        try {
            // At most 11 rows are written, and fewer when the input ends first. A row begun on the
            // last byte is still completed, with zeros for what is missing.
            for (int i = 0; i < rows && !in.empty(); ++i) {
                CGroupHelper row(reply.buffer(), CGroupHelper::LIST_ENTRY_ID);
                const uint8_t mix = in.next();
                const uint8_t which = in.next() % 8;
                // The address always pairs a code with its own kind, such as BHP.EQ.ASX, but the
                // security type below is drawn separately, so a row may contradict itself.
                const std::string address = std::string(CODES[which]) + "." + KINDS[which] + ".ASX";
                const uint16_t securityType = static_cast<uint16_t>(in.next() % 10);
                const uint32_t seqNo = in.next32();
                const uint8_t listAction = in.next() % 3;
                const uint8_t zero[8] = {};
                // Each bit of mix decides one field or field group, so any of them can be missing.
                // The values were all read beforehand, which keeps the input position independent
                // of mix. With mix 0x0A the row holds just field 399 and field 1313 with "XYZ", as
                // 0x80 is not set.
                if (mix & 1)
                    row.putField(420, &securityType);
                if (mix & 2)
                    row.putField(399, address.c_str());
                if (mix & 4)
                    row.putField(1314, CODES[which]);
                if (mix & 8)
                    row.putField(1313, (mix & 0x80) ? "ASX" : "XYZ");
                if (mix & 16)
                    row.putField(4647, &seqNo);
                if (mix & 32)
                    row.putField(327, &listAction);
                // These three are written together or not at all; 411 and 412 each receive the
                // eight zero bytes.
                if (mix & 64) {
                    row.putField(394, CODES[which]);
                    for (const uint16_t id : {411, 412})
                        row.putField(id, zero);
                }
                row.closeGroup();
            }
        } catch (const CWyvMessageError&) {
            // the body is full: the list ends here
        }
        // Reached after a normal end and after a full body alike, so the list is closed before the
        // reply is sealed.
        list.closeGroup();
    }
    // The top three bits give 0 to 7, reduced to a mark of 0, 1 or 2: control 0x90 gives 4 % 3 =
    // 1. Without bit 16 the reply carries no mark.
    if (control & 16)
        static_cast<CQueryResponse&>(*reply).setPartialResponse(static_cast<uint8_t>((control >> 5) % 3), false);
    reply->seal();
    host.broker.sendQueryResponse(reply);
}

// Judges the complete answer to one symbol query, in arrival order.
void checkAnswers(const std::vector<LMessagePtr<CWyvMessage>>& answers)
{
    if (answers.empty())
        fuzz::fail("a symbol query went unanswered");
    int finals = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        if (answers[i]->getTypeId() != CSymbolQryResp::TYPE_ID)
            fuzz::fail("a symbol query answer of another type");
        const auto r = message_downcast<CSymbolQryResp>(answers[i]);
        // A response without a part mark counts as final, and so does mark 2. Marks such as 0, 1,
        // 2 pass; 0, 2, 1 fails because the final one is not last.
        const bool last = !r->hasPartialResponse() || r->getPartialResponse() == 2;
        finals += last;
        if (last && i + 1 != answers.size())
            fuzz::fail("a final part before the last");
        LSmartPointer<CSymbolList> list;
        // A part without a list is accepted. Where there is one, it is walked to its end so that
        // each entry is parsed, not just the first.
        if (r->tryGetSymbols(list))
            while (LSmartPointer<CSymbolItem> item = list->nextEntry()) {
                uint32_t number = 0;
                if (!item->tryGetUpdSeqNo(number))
                    fuzz::fail("an entry without its number");
            }
    }
    if (finals != 1)
        fuzz::fail("not exactly one final part");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CBytes in{data, size};
    CMarketHost host(market_kind::EQUITY | market_kind::OPTION | market_kind::WARRANT | market_kind::INDEX |
                     market_kind::CURRENCY | market_kind::INT_RATE);
    // The answers draw from the same cursor as the symbol choices below, so the number and order
    // of the queries decide which bytes each one gets. The override is set before recovery starts,
    // so that even the first query meets it.
    host.dbOverride = [&](const LMessagePtr<CWyvMessage>& request) { answer(host, in, request); };
    host.startRecovery();
    // One byte per code, its low bit deciding whether the symbol is added. Codes left out can
    // still appear in database rows, which gives rows for symbols that are not live.
    for (int i = 0; i < 8; ++i)
        if (in.next() & 1)
            host.symbol(CODES[i], KINDS[i], CODES[i]);
    host.load();
    // Every query must be answered whatever the rows held, even if none of them was usable.
    for (const char* at :
         {"ALLSYMB.EQSM.ASX", "ALLSYMB.OPSM.ASX", "ALLSYMB.WRSM.ASX", "ALLSYMB.IXSM.ASX", "ALLSYMB.CRSM.ASX"})
        checkAnswers(host.symbolQuery(at, 0u));
    host.manager->unregisterBroker();
    host.pump();
    return 0;
}
