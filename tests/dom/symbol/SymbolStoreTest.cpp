// The symbol store: an entry it copies into an answer is byte for byte the
// entry writeToItem writes for the record, with and without the market's own
// code; its UpdSeqNo order gives each record one place, the one it was last
// numbered with; a record reads back as it was stored.
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolList.h"
#include "da/message/CSymbolQryResp.h"
#include "da/message/MainMessageSet.h"
#include "dom/symbol/SymbolCache.h"
#include "dom/symbol/SymbolStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace wyv;

namespace {

using Bytes = std::vector<uint8_t>;

// Compares the store with the ordinary message writer at the level of bytes: listOf captures what
// either of them puts into a list, and order shows the sequence the store walks its records in.
class SymbolStoreTest : public ::testing::Test {
protected:
    SymbolStoreTest() { mainMessageSetInstance(); }

    // The list field of an answer holding the entries `write` adds.
    template <typename Write>
    static Bytes listOf(Write write)
    {
        LMessagePtr<CSymbolQryResp> answer(CSymbolQryResp::createFromAddressText(1, "ALLSYMB.EQSM.ASX", 1, 0));
        // Taken before the list is added, so the captured bytes begin with the list's own id and
        // length.
        const uint8_t* start = answer->getFieldsEnd();
        auto list = answer->addSymbols();
        // The callback gets both the message and the list, because writeToItem needs an entry of
        // the list while appendEntry adds its bytes straight to the message. The list is closed
        // only after either has finished.
        write(*answer, *list);
        list->closeGroup();
        return Bytes(start, answer->getFieldsEnd());
    }
    static CSymbolData record(const std::string& code, uint32_t seq)
    {
        CSymbolData r;
        r.Symbol = code;
        r.Address = code + ".EQ.ASX";
        r.UpdSeqNo = {true, seq};
        return r;
    }
    // The number is read from the stored record itself, not from its place in the order, so the
    // two can differ after an unnumbered put.
    static std::vector<std::pair<std::string, uint32_t>> order(CSymbolStore& store)
    {
        std::vector<std::pair<std::string, uint32_t>> out;
        store.forEachDescending([&](const CStoredSymbol& r) { out.emplace_back(std::string(r.code()), r.updSeqNo()); });
        return out;
    }
};

// Four records cover the forms an entry can take: all kinds of fields, long texts, almost nothing,
// and no market code. Each is stored alone, then copied out with and without that code.
TEST_F(SymbolStoreTest, EntriesAreTheWrittenEntriesWithOrWithoutTheMarketsCode)
{
    CSymbolData full;
    full.Symbol = "BHP";
    full.MarketID = "ASX";
    full.SymbolName = "BHP Group";
    full.SymbolLongName = std::string(140, 'L'); // a two-byte length
    full.MktSpecificSymbolCode = "BHP.AX";
    full.ISIN = "AU000000BHP4";
    full.TimeZoneId = "Australia/Sydney";
    full.Address = "BHP.EQ.ASX";
    full.Underlying = "BHPU";
    full.setSecurityType(SECURITY_OPTION);
    full.State = {true, false};
    full.ExpiryDate = {true, TTime(86400)};
    full.StrikePrice = {true, -1250};
    full.CallOrPut = {true, false};
    full.ContractSize = {true, 100};
    full.UpdSeqNo = {true, 77};
    full.UpdSeqNoDate = {true, TTime(3600)};
    full.ListAction = 2;
    // The key itself now has a long length: 130 characters do not fit the short form.
    CSymbolData longCode = full;
    longCode.Symbol = std::string(130, 'C');
    // This record has no symbol, so it is stored and found under the empty code. Its market code
    // is the one field set here, which makes the two entry sizes differ by that long text.
    CSymbolData bare;
    bare.MktSpecificSymbolCode = std::string(200, 'M');
    // Without a market code the flag must make no difference to the entry.
    CSymbolData noMarketCode = full;
    noMarketCode.MktSpecificSymbolCode.clear();

    for (const CSymbolData* r : {&full, &longCode, &bare, &noMarketCode}) {
        CSymbolStore store;
        store.put(*r, false);
        const CStoredSymbol* stored = store.find(r->Symbol);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->code(), r->Symbol);
        EXPECT_EQ(stored->listAction(), r->ListAction);
        for (bool withCode : {true, false}) {
            SCOPED_TRACE(r->Symbol.substr(0, 8) + (withCode ? " with the code" : " without the code"));
            const Bytes written = listOf([&](CWyvMessage&, CSymbolList& list) {
                auto entry = list.addEntry();
                r->writeToItem(entry, withCode);
                entry->closeGroup();
            });
            // The stored bytes go in without an entry being opened, so appendEntry must supply the
            // entry's own framing as well as its fields.
            const Bytes copied = listOf([&](CWyvMessage& m, CSymbolList&) { stored->appendEntry(m, withCode); });
            EXPECT_EQ(copied, written);
            EXPECT_EQ(stored->entrySize(withCode), written.size() - 4); // the list's id and length
            // The size worked out from the record must equal the stored size, and the line above
            // ties that to the bytes really written.
            EXPECT_EQ(stored->entrySize(withCode), symbolEntrySize(*r, withCode));
        }
        const CSymbolData back = stored->decode();
        EXPECT_TRUE(back.sameSymbol(*r));
        EXPECT_EQ(back.ListAction, r->ListAction);
        EXPECT_EQ(back.UpdSeqNo.present, r->UpdSeqNo.present);
    }
}

// An entry kept as it came is stored as the record it reads as would be:
// those already in the written form are taken whole, every other goes
// through the record.
TEST_F(SymbolStoreTest, AnEntryKeptAsItCameIsTheRecordItReadsAs)
{
    // The order of these calls matters: fields set in another order would no longer be in the
    // written form. The 200-character name needs the long length here, so that length is no reason
    // to refuse it.
    const auto written = [](CSymbolItem& i) {
        i.setSecurityCode("BHP");
        i.setMarketID("ASX");
        i.setSecurityName(std::string(200, 'N').c_str());
        i.setSecurityAddress("BHP.EQ.ASX");
        i.setMktSpecificSymbolCode("BHP.AX");
        i.setSecurityType(2);
        i.setSecurityState(true);
        i.setStrikePrice(-5);
        i.setCallOrPut(false);
        i.setUpdSeqNo(42);
        i.setListAction(1);
    };
    // Appends to the message while the item is still open, so the bytes become part of the item
    // unchanged. A field id comes low byte first: 0x0A, 0x04 is 0x040A, or 1034.
    const auto raw = [](CSymbolItem& i, std::vector<uint8_t> bytes) {
        i.getMessage()->append(bytes.data(), bytes.size());
    };
    const struct {
        const char* what;
        std::function<void(CSymbolItem&)> fill;
        // What putWritten must answer: true if it took the bytes whole, false if the record has to
        // be stored instead.
        bool asItCame;
    } cases[] = {
        {"as written", written, true},
        {"no code, no number", [](CSymbolItem& i) { i.setSecurityName("X"); }, true},
        {"out of order",
         [](CSymbolItem& i) {
             // The same two fields the other way round would be in the written form.
             i.setUpdSeqNo(3);
             i.setSecurityCode("A");
         },
         false},
        {"twice",
         [](CSymbolItem& i) {
             // A record holds one code, so it can write only one of these two fields.
             i.setSecurityCode("A");
             i.setSecurityCode("B");
         },
         false},
        {"an empty text",
         [](CSymbolItem& i) {
             i.setSecurityCode("A");
             i.setSecurityName("");
         },
         false},
        {"ListAction 0",
         [](CSymbolItem& i) {
             // writeToItem leaves out a ListAction of 0, so an entry that carries one differs from
             // what the record would write.
             i.setSecurityCode("A");
             i.setListAction(0);
         },
         false},
        {"a field not kept",
         [](CSymbolItem& i) {
             // Taken whole, this field would come back in answers although the record has no
             // member for it.
             i.setSecurityCode("A");
             i.setLastTradedTime(TTime(1));
         },
         false},
        {"a flag of 2",
         [&](CSymbolItem& i) {
             i.setSecurityCode("A");
             raw(i, {0x0A, 0x04, 2}); // SecurityState (1034)
         },
         false},
        {"a short text's long length",
         [&](CSymbolItem& i) {
             // A short length is one byte with the high bit set, as 0x83 is for 3 in the next
             // case. Here the length 2 takes two bytes, 0x00 and 0x02, where 0x82 would do.
             raw(i, {0x22, 0x05, 0x00, 0x02, 'A', 0});
         }, // SecurityCode (1314)
         false},
        {"a null inside a text",
         [&](CSymbolItem& i) {
             // The length 3 covers 'A' and two nulls, but the text ends at the first null, so
             // writing "A" again would take one byte less.
             raw(i, {0x22, 0x05, 0x83, 'A', 0, 0});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LMessagePtr<CSymbolQryResp> m(CSymbolQryResp::createFromAddressText(1, "ALLSYMB.EQSM.ASX", 1, 0));
        auto list = m->addSymbols();
        auto item = list->addEntry();
        c.fill(*item);
        item->closeGroup();
        list->closeGroup();
        // The item is read after its group is closed, as groupEnd below also needs the finished
        // entry.
        CSymbolData record;
        record.readFromItem(item, LSmartPointer<CAddress>());
        CSymbolStore kept, readAs;
        // A refusal leaves the storing to the caller, which then puts the record under the same
        // numbering flag. Both routes must end in equal stores.
        EXPECT_EQ(kept.putWritten(item->groupStart(), item->groupEnd(), true), c.asItCame);
        if (!c.asItCame)
            kept.put(record, true);
        readAs.put(record, true);
        const CStoredSymbol* a = kept.find(record.Symbol);
        const CStoredSymbol* b = readAs.find(record.Symbol);
        ASSERT_TRUE(a && b);
        for (bool withCode : {true, false})
            EXPECT_EQ(listOf([&](CWyvMessage& out, CSymbolList&) { a->appendEntry(out, withCode); }),
                      listOf([&](CWyvMessage& out, CSymbolList&) { b->appendEntry(out, withCode); }));
        EXPECT_EQ(a->hasUpdSeqNo(), b->hasUpdSeqNo());
        EXPECT_EQ(a->updSeqNo(), b->updSeqNo());
        EXPECT_EQ(a->listAction(), b->listAction());
        // Also covers the entry without a number, where both stores must treat the numbering flag
        // alike.
        EXPECT_EQ(order(kept), order(readAs));
    }
}

// The second argument of put decides whether the record takes the place of its number. False
// stores the content and leaves the order alone.
TEST_F(SymbolStoreTest, EachRecordHasOnePlaceTheOneItWasLastNumberedWith)
{
    CSymbolStore store;
    store.put(record("A", 5), true);
    store.put(record("B", 5), true);
    store.put(record("C", 7), true);
    // A number of 0 gives no place even with the flag set, so Z is missing from the order below,
    // as U is.
    store.put(record("Z", 0), true);
    store.put(record("U", 9), false); // stored, never numbered
    // A and B share the number 5 and both keep a place: an equal number does not push the other
    // record out.
    EXPECT_EQ(order(store), (std::vector<std::pair<std::string, uint32_t>>{{"C", 7}, {"B", 5}, {"A", 5}}));

    store.put(record("A", 8), true); // moves up
    store.put(record("B", 5), true); // the same number again: still one place
    store.put(record("C", 3), true); // down, then back: one place
    store.put(record("C", 7), true);
    // B's place was taken with 5, but the walk shows the 6 from its new content.
    store.put(record("B", 6), false); // keeps its place, with the new content
    EXPECT_EQ(order(store), (std::vector<std::pair<std::string, uint32_t>>{{"A", 8}, {"C", 7}, {"B", 6}}));
    EXPECT_EQ(store.size(), 5u);
    // The code is already held, so nothing is replaced and A keeps its number 8.
    EXPECT_FALSE(store.insertIfAbsent(record("A", 1)));
    EXPECT_EQ(store.find("A")->updSeqNo(), 8u);

    // Many records, replaced many times, through the table's growth.
    for (uint32_t round = 0; round < 3; ++round)
        for (uint32_t i = 0; i < 5000; ++i)
            store.put(record("S" + std::to_string(i), 10 + i * 3 + round), true);
    // The numbers are 10 + 3i + round, so no two records of the loop ever share one. A place left
    // behind by an earlier round would show as an extra entry.
    const auto many = order(store);
    // The 5000 new records and A, B and C have places. Z and U do not, yet decodeAll returns them
    // too, which makes 5005.
    ASSERT_EQ(many.size(), 5003u);
    EXPECT_EQ(many.front(), std::make_pair(std::string("S4999"), 10u + 4999 * 3 + 2));
    EXPECT_EQ(store.decodeAll().size(), 5005u);

    // Clearing must empty the lookup by code and the order together, or a walk would still reach
    // records that are gone.
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.find("A"), nullptr);
    EXPECT_TRUE(order(store).empty());
}

} // namespace
