// The order record and the containers the order caches file it in.
#include "OrderReports.h"

#include "da/message/COrderViewUpd.h"
#include "da/message/MainMessageSet.h"
#include "dom/orders/OrderSet.h"
#include "dom/orders/StoreFields.h"

#include <gtest/gtest.h>

#include <random>

using namespace wyv;
using namespace wyv::test;

namespace {

// Builds order records from real messages, so the tests go through the same update call as a
// received report. The constructor sets up the message set before a test looks up fields in the
// dictionary.
class OrderStore : public ::testing::Test {
protected:
    OrderStore() { mainMessageSetInstance(); }

    // One entry of each kept field (values sized by the dictionary) in
    // reverse table order, with the four fields a record drops first.
    LMessagePtr<CWyvMessage> everyField()
    {
        LMessagePtr<COrderViewUpd> u(buildMessage<COrderViewUpd>(
            8000, [](COrderViewUpd* m) { m->initFromAddressText(COrderViewUpd::getType(), "A.ORD.OMS_1", 1); }));
        // The fields go in through raw group helpers, which allow an order and a choice of fields
        // that follow the table.
        CWyvMessage* m = u.buffer();
        CGroupHelper group(m, 1038);
        auto* dictionary = CTypeDictionary::instance();
        const uint64_t sequence = 9;
        group.putField(dictionary->getFieldId("BrokerSequenceNo"), &sequence);
        group.putField(dictionary->getFieldId("StrSecondaryOrderID"), "x");
        group.putField(dictionary->getFieldId("MsgSeqNumTag"), "y");
        {
            CGroupHelper sponsored(m, dictionary->getFieldId("IssuerSponsored"));
            sponsored.putField(8302, "SRN");
            sponsored.closeGroup();
        }
        const auto& fields = orders::ORDER_STORE_FIELDS;
        // The test comes before the decrement, so the unsigned index runs from the last row down
        // to 0 without wrapping. Since the input is reversed, table order in the output can only
        // come from the record.
        for (size_t k = std::size(fields); k-- > 0;) {
            const auto& f = fields[k];
            if (f.shape == orders::EStoreShape::Value) {
                putValue(group, f.id);
                continue;
            }
            CGroupHelper nested(m, f.id);
            // A list gets two entries, so a record that kept only the first would be noticed. A
            // plain group gets one pass.
            const int entries = f.shape == orders::EStoreShape::List ? 2 : 1;
            for (int e = 0; e < entries; ++e) {
                // The entry helper exists only for lists. It must be closed before the next pass
                // opens another, or the entries would nest.
                std::optional<CGroupHelper> entry;
                if (f.shape == orders::EStoreShape::List)
                    entry.emplace(m, CGroupHelper::LIST_ENTRY_ID);
                // Children are reversed too, so their order is tested as well. They are written
                // through nested even inside an entry, because both helpers add to the same
                // message.
                for (int c = f.childCount; c-- > 0;)
                    putValue(nested, f.children[c]);
                if (entry)
                    entry->closeGroup();
            }
            nested.closeGroup();
        }
        group.closeGroup();
        u->seal();
        return LMessagePtr<CWyvMessage>(u);
    }
    static void putValue(CGroupHelper& g, uint16_t id)
    {
        const uint32_t step = CTypeDictionary::instance()->stepOf(id);
        if (step & CTypeDictionary::STEP_TEXT) {
            // Text values spell out their own ID, so field 4107 holds "v4107" and a mixed-up field
            // shows in the value.
            g.putField(id, ("v" + std::to_string(id)).c_str());
            return;
        }
        uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        g.putField(id, value);
    }
    // Makes a record by writing the row into an update and reading it back from there.
    static LSmartPointer<COrderStore> record(const CReport& r)
    {
        LMessagePtr<CWyvMessage> u = reportUpdate<COrderViewUpd>("A.ORD.OMS_1", r, 1);
        LSmartPointer<CExecutionReportItem> item = message_downcast<COrderViewUpd>(u)->getExecutionReportGroup();
        LSmartPointer<COrderStore> made(new COrderStore);
        made->updateFromReport(*item);
        return made;
    }
    // Walks one level only: a nested group counts as a single field with its own ID, which is what
    // a comparison with the table's rows needs.
    static std::vector<uint16_t> idsOf(const uint8_t* begin, const uint8_t* end)
    {
        std::vector<uint16_t> ids;
        for (const uint8_t* p = begin; p < end; p = CWyvMessage::nextField(p, end))
            ids.push_back(CWyvMessage::fieldId(p));
        return ids;
    }
};

TEST_F(OrderStore, KeepsTheTableFieldsAndWritesThemBackInTableOrder)
{
    LMessagePtr<CWyvMessage> source = everyField();
    LSmartPointer<CExecutionReportItem> item = message_downcast<COrderViewUpd>(source)->getExecutionReportGroup();
    COrderStore store;
    store.updateFromReport(*item);
    LMessagePtr<COrderViewUpd> out(COrderViewUpd::createFromAddressText("A.ORD.OMS_1", 2));
    auto written = out->addExecutionReportGroup();
    store.writeToReport(*written);
    // The group is closed and the message sealed before the report is read back.
    written->closeGroup();
    out->seal();
    auto back = out->getExecutionReportGroup();
    std::vector<uint16_t> expected;
    for (const auto& f : orders::ORDER_STORE_FIELDS)
        expected.push_back(f.id);
    // Comparing the whole list catches a missing field, a wrong order and a dropped field that
    // slipped through, all at once.
    EXPECT_EQ(idsOf(back->groupStart(), back->groupEnd()), expected);
    EXPECT_EQ(expected.size(), 53u);
    auto instrument = back->getInstrument();
    EXPECT_EQ(idsOf(instrument->groupStart(), instrument->groupEnd()),
              (std::vector<uint16_t>{5145, 4144, 4118, 399, 420, 562}));
    auto parties = back->getPartyIDs();
    int count = 0;
    while (auto p = parties->nextEntry()) {
        EXPECT_EQ(idsOf(p->groupStart(), p->groupEnd()), (std::vector<uint16_t>{4544, 4543, 4548}));
        ++count;
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(store.clOrdID(), "v4107");
    EXPECT_EQ(store.strOrderID(), "v4133");
}

TEST_F(OrderStore, OrderingsFollowTheirKeys)
{
    // The three results are listed apart because they can disagree: {"C1"} and {"C1", "S2"} are
    // the same order, while {"C1", "S1"} and {"C1", "S2"} are not, although neither ClOrdID is
    // less.
    struct Case {
        CReport a, b;
        bool keyLess, same, clOrdLess;
    };
    // In the last case the byte 0xC3 is 195 and 'a' is 97, so the first is greater. A comparison
    // of signed characters would see a negative number and answer the other way.
    const std::vector<Case> cases = {
        {{"C1", "S1"}, {"C1", "S2"}, true, false, false}, // both StrOrderIDs decide
        {{"C1"}, {"C1", "S2"}, false, true, false},       // one without: ClOrdIDs decide
        {{"C1"}, {"C2"}, true, false, true},
        {{"AB"}, {"ABC"}, true, false, true},   // a proper prefix first
        {{"Z"}, {"a"}, true, false, true},      // byte order
        {{"\xC3"}, {"a"}, false, false, false}, // unsigned bytes
    };
    for (const auto& c : cases) {
        auto a = record(c.a), b = record(c.b);
        EXPECT_EQ(OrderKeyLess(*a, *b), c.keyLess) << c.a.clOrdID << " " << c.b.clOrdID;
        EXPECT_EQ(sameOrder(*a, *b), c.same) << c.a.clOrdID << " " << c.b.clOrdID;
        EXPECT_EQ(ClOrdIDLess(*a, *b), c.clOrdLess) << c.a.clOrdID << " " << c.b.clOrdID;
    }
}

// file() returns how many records the new one replaced. Being the same order does not carry over:
// C1 matches both C1/S1 and C1/S2, which do not match each other, so one call can replace several.
TEST_F(OrderStore, TheOrderSetNeverHoldsAnOrderTwice)
{
    COrderSet set;
    set.file(record({"C1"}));
    EXPECT_EQ(set.file(record({"C1", "S1"})), 1u); // first reported without StrOrderID
    EXPECT_EQ(set.file(record({"C1", "S2"})), 0u); // another order of the same ClOrdID
    EXPECT_EQ(set.size(), 2u);
    // A report without StrOrderID is the same order as both: it replaces them.
    EXPECT_EQ(set.file(record({"C1"})), 2u);
    EXPECT_EQ(set.size(), 1u);
    // The sequence a sorted set under OrderKeyLess gets wrong: B sits between
    // the two records of one order, so the lookup misses one of them.
    COrderSet mixed;
    // By key, C/S1 comes before B/S5 because S1 < S5, but B/S5 comes before C because B < C. The
    // two forms of order C thus lie on either side of B.
    mixed.file(record({"B", "S5"}));
    mixed.file(record({"A", "S9"}));
    mixed.file(record({"C"}));
    mixed.file(record({"C", "S1"}));
    std::vector<std::string> keys;
    mixed.forEach([&](const LSmartPointer<COrderStore>& r) { keys.push_back(r->effectiveKey()); });
    // Four filings leave three records: C/S1 took the place of C, and no "C" key remains.
    EXPECT_EQ(keys, (std::vector<std::string>{"S1", "S5", "S9"}));
}

// Checks the set's two rules after each of 2000 filings. The fixed seed repeats the same sequence
// on every run, so a failure can be reproduced.
TEST_F(OrderStore, RandomMixesKeepOneRecordPerOrder)
{
    std::mt19937 random(7);
    COrderSet set;
    for (int i = 0; i < 2000; ++i) {
        // Just 20 values for each ID make repeats frequent, and about half the reports lack a
        // StrOrderID, so replacements of one and of several records both get a chance to occur.
        CReport r{"C" + std::to_string(random() % 20)};
        if (random() % 2)
            r.strOrderID = "S" + std::to_string(random() % 20);
        set.file(record(r));
        std::vector<LSmartPointer<COrderStore>> all;
        set.forEach([&](const LSmartPointer<COrderStore>& x) { all.push_back(x); });
        // Compares each pair directly instead of relying on neighbours, since two records of one
        // order need not be adjacent. The step number i is printed on failure.
        for (size_t a = 0; a < all.size(); ++a)
            for (size_t b = a + 1; b < all.size(); ++b)
                ASSERT_FALSE(sameOrder(*all[a], *all[b])) << i;
        // Starts at 1 to look back at the previous record, so a set with one record passes without
        // a comparison.
        for (size_t a = 1; a < all.size(); ++a)
            ASSERT_LE(all[a - 1]->effectiveKey(), all[a]->effectiveKey());
    }
}

} // namespace
