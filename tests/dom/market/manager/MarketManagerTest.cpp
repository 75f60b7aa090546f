// The market manager in process against scripted peers: a whole recovery
// with the symbols table brought in line, the symbol query parts, the
// sequence-number warning, the retry timer and order numbers, the
// end-of-day records and the property rows' publications.
#include "tests/dom/market/manager/MarketManagerHost.h"

#include "da/message/CCombinationSymbolItem.h"
#include "da/message/CCombinationSymbolList.h"
#include "da/message/CCombinationSymbolQryReq.h"
#include "da/message/CCombinationSymbolCreateQryReq.h"
#include "da/message/CCombinationSymbolCreateQryResp.h"
#include "da/message/CCombinationSymbolQryResp.h"
#include "da/message/CEquityPropertiesQryReq.h"
#include "da/message/CEquityPropertyQryReq.h"
#include "da/message/CEquityPropertyUpd.h"
#include "da/message/CPriceItem.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CSymbolQryResp.h"
#include "sys/tz/TZDB.h"
#include "sys/tz/Timezone.h"
#include "da/message/CTradeItem.h"
#include "da/message/CTradeUpd.h"
#include "da/message/CWarrantPropertiesItem.h"
#include "da/message/CWarrantPropertiesQryReq.h"
#include "sys/error/WyvException.h"
#include "tests/support/DataFileRows.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace wyv::test {
namespace {

using namespace market_kind;
// Runs the market manager through a CMarketHost, whose scripted database, control and feed sides
// stand in for the real peers. Tests that need a loaded market call startRecovery, send symbols,
// then call load, and the manager is expected in ONLINE_STATE afterwards; the others call the
// manager directly or drive it with feed statuses. Results are read back from the host's symbols
// table and request counts, from the answers to queries, and from the captured trace. Broker
// traffic is queued, so pump has to run between a step and the check on its effect. The fixture
// holds the trace capture, and readSymbolAnswer boils a multi-part symbol answer down to what the
// checks need.
constexpr uint32_t ALL_KINDS = EQUITY | OPTION | WARRANT | INDEX | CURRENCY | COMBINATION;

struct CAnswer {
    std::vector<std::string> codes; // every entry, in order
    std::vector<std::string> deleted;
    int finalParts = 0; // messages without PartialResponse or with 2
    // Overwritten at each final message, so it speaks for the last one found. With final marks on
    // messages 0 and 2 of three it ends up true, which is why it is checked along with finalParts.
    bool finalIsLast = false;
    // Whether field 336 is present in the first message; the tests expect it when the whole list
    // is sent.
    bool fullInFirst = false;
    size_t messages = 0;
};

// Walks the messages in arrival order and gathers their entries into one result. An empty vector
// gives no final part and both flags false, so a query that got no answer fails the finalParts
// check.
CAnswer readSymbolAnswer(const std::vector<LMessagePtr<CWyvMessage>>& answers)
{
    CAnswer a;
    a.messages = answers.size();
    for (size_t i = 0; i < answers.size(); ++i) {
        const auto r = message_downcast<CSymbolQryResp>(answers[i]);
        // A single-part answer may leave PartialResponse out altogether, so a missing field counts
        // as final just like the value 2.
        const bool last = !r->hasPartialResponse() || r->getPartialResponse() == 2;
        a.finalParts += last;
        if (last)
            a.finalIsLast = i + 1 == answers.size();
        if (i == 0)
            a.fullInFirst = r->hasField(336);
        LSmartPointer<CSymbolList> list;
        // The final mark is counted before this point, so a closing message without a symbols list
        // still adds to finalParts.
        if (!r->tryGetSymbols(list))
            continue;
        while (LSmartPointer<CSymbolItem> item = list->nextEntry()) {
            a.codes.push_back(item->getSecurityCode());
            uint8_t action = 0;
            // A deleted symbol is listed in both vectors: codes has the whole answer, deleted only
            // the entries with list action 1.
            if (item->tryGetListAction(action) && action == 1)
                a.deleted.push_back(item->getSecurityCode());
        }
    }
    return a;
}

class MarketManagerTest : public ::testing::Test {
protected:
    explicit MarketManagerTest(int32_t level = LOG_DEBUG) : capture("mktmgr", level) {}
    // Each test's host is a local of the test body and is gone by now, so settling here also takes
    // in what its teardown traced.
    ~MarketManagerTest() override { capture.settle(); }

    CTraceCapture capture;
};

// Many symbols: the per-symbol lines would only slow the log down.
class MarketManagerQuietTest : public MarketManagerTest {
protected:
    // Debug and information lines are not captured at this level, so a test on this fixture can't
    // look for them in the trace.
    MarketManagerQuietTest() : MarketManagerTest(LOG_ERROR) {}
};

TEST_F(MarketManagerTest, RecoveryFromOfflineToOnlineBringsTheSymbolsTableInLineAndAnswersEveryKind)
{
    // INT_RATE is asked for too but gets no symbol below, so the recovery also has to finish for a
    // kind with nothing in it.
    CMarketHost host(ALL_KINDS | INT_RATE);
    // The table before: BHP as the market has it, NAB under an old name,
    // OLD gone from the market, GONE deleted on an earlier day; NEW and the
    // other kinds' symbols are not in it.
    host.table["BHP"] = {"BHP", "BHP.EQ.ASX", "BHP Group", 1, 100, false};
    host.table["NAB"] = {"NAB", "NAB.EQ.ASX", "National Bank (old)", 1, 101, false};
    host.table["OLD"] = {"OLD", "OLD.EQ.ASX", "Old Ltd", 1, 102, false};
    // Already marked deleted, so it must not be deleted again: the count of 524 requests below is
    // 2, not 3.
    host.table["GONE"] = {"GONE", "GONE.EQ.ASX", "Gone Ltd", 1, 103, true};
    // A stale row of a second kind, which shows that clearing out vanished symbols is not limited
    // to equities.
    host.table["XWR"] = {"XWR", "XWR.WR.ASX", "Stale warrant", 3, 104, false};

    host.startRecovery();
    // The symbols must arrive while the manager is in this state, before load lets the recovery go
    // on.
    EXPECT_EQ(host.manager->getState(), LOAD_SYMBOLS);
    host.symbol("BHP", "EQ", "BHP Group");
    host.symbol("NAB", "EQ", "National Bank");
    host.symbol("NEW", "EQ", "New Ltd");
    host.symbol("BHPO", "OP", "BHP call");
    host.symbol("BHPW", "WR", "BHP warrant");
    host.symbol("XJO", "IX", "ASX 200");
    host.symbol("AUD", "CR", "Dollar");
    // Combinations are not kept in the symbols table: BHPNAB is missing from the expected rows
    // below, yet it counts among the loaded symbols.
    host.combination("BHPNAB", {"BHP.EQ.ASX", "NAB.EQ.ASX"});
    host.load();
    EXPECT_EQ(host.manager->getState(), ONLINE_STATE);

    // The table now holds exactly the live securities, deleted rows aside.
    std::map<std::string, std::string> live;
    for (const auto& [code, row] : host.table)
        if (!row.deleted)
            live[code] = row.name;
    const std::map<std::string, std::string> expected = {
        {"AUD", "Dollar"},        {"BHP", "BHP Group"}, {"BHPO", "BHP call"}, {"BHPW", "BHP warrant"},
        {"NAB", "National Bank"}, {"NEW", "New Ltd"},   {"XJO", "ASX 200"}};
    EXPECT_EQ(live, expected);
    EXPECT_TRUE(host.table.at("OLD").deleted);
    EXPECT_TRUE(host.table.at("XWR").deleted);
    // BHP is unchanged and causes no write at all; NAB exists under its code, so it is an update
    // and not an insert.
    EXPECT_EQ(host.database->count(522), 5u); // inserts: NEW, BHPO, BHPW, XJO, AUD
    EXPECT_EQ(host.database->count(523), 1u); // NAB's name
    EXPECT_EQ(host.database->count(524), 2u); // OLD, XWR
    EXPECT_EQ(host.control->count(292), 1u);  // start trading
    // Seven securities and one combination: BHP, NAB, NEW, BHPO, BHPW, XJO, AUD and BHPNAB. The
    // deleted OLD, GONE and XWR are not counted.
    EXPECT_TRUE(capture.contains("RT data loaded: number of symbols:8"));

    // Every kind's query is answered from its set; deleted rows as such.
    const std::map<std::string, std::set<std::string>> lists = {
        {"ALLSYMB.EQSM.ASX", {"BHP", "NAB", "NEW", "OLD", "GONE"}},
        {"ALLSYMB.OPSM.ASX", {"BHPO"}},
        {"ALLSYMB.WRSM.ASX", {"BHPW", "XWR"}},
        {"ALLSYMB.IXSM.ASX", {"XJO"}},
        {"ALLSYMB.CRSM.ASX", {"AUD"}},
    };
    for (const auto& [at, codes] : lists) {
        const CAnswer a = readSymbolAnswer(host.symbolQuery(at, 0u));
        // Compared as sets, so the order of entries within an answer is left open.
        EXPECT_EQ(std::set<std::string>(a.codes.begin(), a.codes.end()), codes) << at;
        EXPECT_EQ(a.finalParts, 1) << at;
        EXPECT_TRUE(a.fullInFirst) << at;
    }
    // GONE was deleted before this recovery and OLD during it; a client asking for the whole list
    // is told of both.
    const auto deleted = readSymbolAnswer(host.symbolQuery("ALLSYMB.EQSM.ASX", 0u)).deleted;
    EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()), (std::set<std::string>{"GONE", "OLD"}));
    // Combinations have their own request and response types, so readSymbolAnswer can't be used
    // for them.
    LMessagePtr<CCombinationSymbolQryReq> combos(
        CCombinationSymbolQryReq::createFromAddressText("ALLSYMB.CBSM.ASX", 0));
    const auto answers = host.query(combos.copyOut<CWyvMessage>());
    ASSERT_EQ(answers.size(), 1u);
    LSmartPointer<CCombinationSymbolList> list =
        message_downcast<CCombinationSymbolQryResp>(answers[0])->getCombinationSymbols();
    LSmartPointer<CCombinationSymbolItem> entry = list->nextEntry();
    ASSERT_TRUE(entry);
    EXPECT_STREQ(entry->getSymbolGroup()->getSecurityCode(), "BHPNAB");
    EXPECT_FALSE(list->nextEntry());
}

// SecurityType is optional in a symbol row: a select answer whose rows leave
// it out is read row by row without an exception, as rows of the kind asked.
TEST_F(MarketManagerTest, SelectRowsWithoutASecurityTypeAreReadAsTheKindAsked)
{
    CMarketHost host(EQUITY);
    host.selectRowsWithoutType = true;
    host.table["BHP"] = {"BHP", "BHP.EQ.ASX", "BHP Group", 1, 100, false};
    host.table["OLD"] = {"OLD", "OLD.EQ.ASX", "Old Ltd", 1, 102, false};
    host.startRecovery();
    host.symbol("BHP", "EQ", "BHP Group");
    host.load();
    EXPECT_EQ(host.manager->getState(), ONLINE_STATE);
    // OLD can only be marked deleted if its row was read and taken for an equity, so this shows
    // that the row without a type was not dropped.
    EXPECT_TRUE(host.table.at("OLD").deleted);
    EXPECT_FALSE(host.table.at("BHP").deleted);
    // Had BHP's row been lost in reading, the symbol would have looked new and been inserted.
    EXPECT_EQ(host.database->count(522), 0u); // BHP was found in the table
    const std::string trace = capture.text();
    EXPECT_EQ(trace.find("Field not found"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("SymbolSelect got Symbol"), std::string::npos) << trace;
}

// Intra-day symbols, whole or from one number on, split over several
// answers: exactly the last answer is final, also when the room runs out just
// before the last entry (the list grows by one entry between queries, so that
// moment comes for some length).
TEST_F(MarketManagerQuietTest, SymbolQueryPartsCarryExactlyOneFinalMark)
{
    CMarketHost host(EQUITY, false);
    host.startRecovery();
    // No symbol is sent before the load, so the list starts empty and the entries added below are
    // all intra-day ones.
    host.load();
    ASSERT_EQ(host.manager->getState(), ONLINE_STATE);
    constexpr int N = 900;
    std::set<size_t> partCounts;
    for (int i = 0; i < N; ++i) {
        host.symbol("S" + std::to_string(i), "EQ", "Security number " + std::to_string(i));
        // Only lists of 381 to 521 entries are queried. The step from one message to two must fall
        // inside this window, or the partCounts check fails; a change to the size of an entry or
        // of a message may mean moving the window.
        if (i < 380 || i > 520)
            continue;
        const CAnswer a = readSymbolAnswer(host.symbolQuery("ALLSYMB.EQSM.ASX", 0u));
        // codes is a vector, so an entry repeated at the border between two parts would show up
        // here as well as a lost one.
        ASSERT_EQ(a.codes.size(), static_cast<size_t>(i + 1));
        ASSERT_EQ(a.finalParts, 1) << i;
        ASSERT_TRUE(a.finalIsLast) << i;
        partCounts.insert(a.messages);
    }
    // Both values are needed: a set with only 1 or only 2 would mean the border case was never
    // met.
    EXPECT_EQ(partCounts, (std::set<size_t>{1, 2})); // the list crossed a part's room
    // Each symbol took one number, so the first of the N is the last number minus N plus 1. If the
    // last were 1900, S0 would have 1001.
    const uint32_t first = static_cast<uint32_t>(host.manager->recordOf(EQUITY).m_UpdSeqNo) - N + 1;
    for (int skip = 0; skip < N; skip += 25) {
        // The answer holds the entries numbered above the given one. With skip 0 the query names
        // the number just before S0 and gets all 900; with skip 25 it names S24's number and gets
        // the 875 from S25 on.
        const CAnswer a = readSymbolAnswer(host.symbolQuery("ALLSYMB.EQSM.ASX", first - 1 + skip));
        ASSERT_EQ(a.codes.size(), static_cast<size_t>(N - skip)) << skip;
        ASSERT_EQ(a.finalParts, 1) << skip;
        ASSERT_TRUE(a.finalIsLast) << skip;
    }
    // A number more than two weeks old gets the whole list.
    const CAnswer old = readSymbolAnswer(host.symbolQuery("ALLSYMB.EQSM.ASX", first - 1209601 - 5));
    EXPECT_TRUE(old.fullInFirst);
    EXPECT_EQ(old.codes.size(), static_cast<size_t>(N));
}

// The warning needs two things of the new number: it is a multiple of 1000 and it is at least
// 2147483648, half of the unsigned range. 2147482999 leads to 2147483000, a multiple but too low;
// 2147483999 leads to 2147484000, which meets both.
TEST_F(MarketManagerTest, SequenceNumberWarningStartsAtHalfTheRange)
{
    const struct {
        uint32_t before;
        bool warns;
    } cases[] = {
        {999, false},       {2147482999, false}, {2147483647, false}, // 2147483648 is no multiple of 1000
        {2147483999, true}, {2147484000, false}, {4294965999, true},
    };
    CMarketHost host(EQUITY, false);
    SymbolKindLoad& record = host.manager->recordOf(EQUITY);
    for (const auto& c : cases) {
        // The record keeps the number signed, so the upper half is stored as negative values:
        // 2147483999 becomes -2147483297. The manager has to compare it as unsigned for the
        // warning to come at all.
        record.m_UpdSeqNo = static_cast<int32_t>(c.before);
        EXPECT_EQ(host.manager->nextUpdSeqNo(record), c.before + 1u);
    }
    const std::string log = capture.text();
    for (const auto& c : cases) {
        const std::string line = "Symbols table UpdSeqNo=" + std::to_string(c.before + 1u) + " for Equity";
        // The searched line names the exact number, so a warning for one case can't be mistaken
        // for that of another.
        EXPECT_EQ(log.find(line) != std::string::npos, c.warns) << c.before;
    }
}

// Follows request 256 through its failures. Status 4 sends the first and, after a status 1, the
// second, both refused with NOPUBLISHER; the timer sends the third, which times out and is
// followed at once by the fourth, which succeeds.
TEST_F(MarketManagerTest, ClearMarketRetryTimerIsSingleAndCancelledWithTheManager)
{
    CMarketHost host(EQUITY, false, false);
    // NOPUBLISHER twice, then TIMEOUT once, then success.
    host.controlCodes[256] = {3, 3, 2};
    host.manager->registerBroker();
    host.pump();
    host.status(CMarketHost::FEED_STATUS, 4); // starts a recovery: subscribes
    EXPECT_EQ(host.control->count(256), 1u);
    EXPECT_EQ(host.timers.pending(), 1u);
    EXPECT_EQ(host.timers.dueIn(), 10);
    const long first = host.manager->retryTimerId();
    EXPECT_GE(first, 0);
    host.status(CMarketHost::FEED_STATUS, 1);
    // The feed coming back sends a request at once, without waiting for the pending timer.
    host.status(CMarketHost::FEED_STATUS, 4); // fails again: still the one timer
    EXPECT_EQ(host.control->count(256), 2u);
    EXPECT_EQ(host.timers.pending(), 1u);
    // The same id as before means that the running timer was kept, not cancelled and set anew.
    EXPECT_EQ(host.manager->retryTimerId(), first);
    host.timers.advance(10); // subscribes; the TIMEOUT subscribes again at once
    host.pump();
    EXPECT_EQ(host.control->count(256), 4u);
    // -1 stands for no timer; the manager must drop the id once the timer has fired, or a later
    // failure would seem to have one pending already.
    EXPECT_EQ(host.manager->retryTimerId(), -1);
    EXPECT_EQ(host.timers.pending(), 0u);
    EXPECT_TRUE(capture.contains("ClearMarketInfoQryResp request error: NOPUBLISHER (ASX), retrying..."));

    host.controlCodes[256] = {3};
    host.status(CMarketHost::FEED_STATUS, 1);
    host.status(CMarketHost::FEED_STATUS, 4);
    EXPECT_EQ(host.timers.pending(), 1u);
    // The timer has to be pending still when the manager goes, so the clock is not advanced here.
    // The manager is taken off the broker first, and the reference dropped below must be the last
    // one, since otherwise the destructor would not run.
    host.manager->unregisterBroker();
    host.pump();
    host.manager = LSmartPointer<CMarketManager>(); // the destructor cancels it
    EXPECT_EQ(host.timers.pending(), 0u);
}

// Covers the counter alone, then under contention. Numbers are 32 bits and unsigned, so 4294967295
// is followed by 0 and not by an error.
TEST_F(MarketManagerTest, OrderNumbersWrapAndCountAcrossThreads)
{
    CMarketHost host(EQUITY, false);
    EXPECT_EQ(host.manager->nextOrderSequenceNumber(), 1u);
    host.manager->setOrderSequenceNumber(4294967295u);
    EXPECT_EQ(host.manager->nextOrderSequenceNumber(), 0u);
    host.manager->setOrderSequenceNumber(7);
    // Setting a number lower than the current one is reported in the trace.
    host.manager->setOrderSequenceNumber(5);
    EXPECT_TRUE(capture.contains("incorrect new order sequence number:5 old number:7"));
    // Zero is taken although it is below the current number; the totals at the end rest on
    // counting from here.
    host.manager->setOrderSequenceNumber(0);
    std::vector<std::vector<uint32_t>> seen(4);
    std::vector<std::thread> threads;
    threads.reserve(seen.size());
    // Each thread writes to its own vector, so the manager's counter is the only thing they share.
    // seen must not be resized while they run, as they hold references to its elements.
    for (auto& numbers : seen)
        threads.emplace_back([&host, &numbers] {
            for (int i = 0; i < 20000; ++i)
                numbers.push_back(host.manager->nextOrderSequenceNumber());
        });
    for (auto& t : threads)
        t.join();
    std::set<uint32_t> all;
    for (const auto& numbers : seen)
        all.insert(numbers.begin(), numbers.end());
    // Four threads draw 20000 numbers each. A number handed out twice would make the set smaller
    // than 80000.
    EXPECT_EQ(all.size(), 80000u);
    EXPECT_EQ(host.manager->getOrderSequenceNumber(), 80000u);
}

// Securities of two kinds whose entries share their numbers (each kind
// numbers from the start of the day on): batches of one go through both
// kinds, in order, and every new run starts from the first entry.
TEST_F(MarketManagerTest, PriceHistoryBatchesVisitEveryRecordFromItsFirstEntry)
{
    CMarketHost host(EQUITY | WARRANT, false);
    host.startRecovery();
    for (const char* code : {"E1", "E2"})
        host.symbol(code, "EQ", code);
    for (const char* code : {"W1", "W2"})
        host.symbol(code, "WR", code);
    host.load();
    // Read once and used for both the trade times and the expected file line, so the two can't
    // differ by a second.
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    for (const char* at : {"E1.EQ.ASX", "E2.EQ.ASX", "W1.WR.ASX", "W2.WR.ASX"}) {
        const std::string kind = std::string(at).find(".WR.") != std::string::npos ? "WR" : "EQ";
        // The lookup needs the update type of the security's kind as well as its address.
        auto component = host.manager->findComponent(
            CMarketHost::addr(at), kind == "WR" ? CWarrantSymbolUpd::getType() : CEquitySymbolUpd::getType());
        ASSERT_TRUE(component) << at;
        // The trade and the price go straight into the security, not over the broker. The trade
        // supplies the trade time and the price update the last price that the file line shows
        // later.
        LMessagePtr<CTradeUpd> trade(CTradeUpd::createFromAddressText(at, 1));
        LSmartPointer<CTradeItem> item = trade->addTradeGroup();
        item->setTradeID(1);
        item->setTradeState(0);
        item->setTradeTime(TTime(static_cast<int32_t>(now)));
        item->setTradePrice(1234);
        item->closeGroup();
        trade->seal();
        auto& security = dynamic_cast<CSecurity&>(*component);
        security.tradeUpd(trade.copyOut<CWyvMessage>());
        LMessagePtr<CPriceUpd> price(CPriceUpd::createFromAddressText(at, 1));
        LSmartPointer<CPriceItem> group = price->addPriceGroup();
        group->setLastPrice(1234);
        group->closeGroup();
        price->seal();
        security.priceUpd(price.copyOut<CWyvMessage>());
    }
    // Does one whole run in batches of one and returns a copy of what has been published since
    // priceHistory was last cleared.
    const auto run = [&host] {
        std::vector<std::string> batches;
        EXPECT_EQ(host.manager->initPriceHistorySerialization(1), 5);
        while (!host.manager->isPriceHistorySerializationDone()) {
            const size_t before = host.priceHistory.size();
            host.manager->serializePriceHistory();
            host.pump();
            // The export in between leaves the batch's place alone.
            std::ostringstream csv;
            host.manager->serializePriceHistoryToFile(csv);
            // A batch of one may publish one record or none, but never two.
            EXPECT_LE(host.priceHistory.size(), before + 1);
            // Keeps a run that never reports being done from looping for ever: the loop is left on
            // its twelfth pass.
            if (batches.size() > 10)
                break;
            batches.push_back(std::to_string(host.priceHistory.size()));
        }
        return host.priceHistory;
    };
    // Equities first, then warrants, each kind in its entry order.
    const auto kindsInOrder = [](const std::vector<std::string>& sent) {
        return sent.size() == 4 &&
               std::set<std::string>(sent.begin(), sent.begin() + 2) == std::set<std::string>{"E1", "E2"} &&
               std::set<std::string>(sent.begin() + 2, sent.end()) == std::set<std::string>{"W1", "W2"};
    };
    const std::vector<std::string> firstRun = run();
    EXPECT_TRUE(kindsInOrder(firstRun)) << ::testing::PrintToString(firstRun);
    host.priceHistory.clear();
    // Compares the exact sequence, so the order within each kind, left open above, has to be the
    // same from run to run.
    EXPECT_EQ(run(), firstRun); // a new run starts from the first entry again

    std::ostringstream csv;
    host.manager->serializePriceHistoryToFile(csv);
    std::istringstream lines(csv.str());
    std::string line;
    std::vector<std::string> seen;
    while (std::getline(lines, line))
        seen.push_back(line);
    ASSERT_EQ(seen.size(), 4u);
    // Only a last price and a trade time: columns 4, 5 and 8 to 13 empty, 14 "0".
    const std::string day = std::to_string(startOfLocalDay(now, *CTZDB::getTimezone()));
    // The file's first line is for the same security as the first batch, so both outputs go
    // through the records in one order.
    EXPECT_EQ(seen[0], firstRun[0] + ",ASX," + day + ",,,1234," + std::to_string(now) + ",,,,,,,0");
}

// Each signal is sent to a manager that has not started a recovery. The first five are known
// signals that OFFLINE_STATE doesn't accept; the last two are not signals it handles in any state
// and get a different message.
TEST_F(MarketManagerTest, SignalsInWrongStatesAreLoggedAndChangeNothing)
{
    const struct {
        int32_t signal;
        const char* line;
    } cases[] = {
        {RECOVERY_READY, "1MktMgr[ASX] processSignal:  in incorrect state:OFFLINE_STATE signal:RECOVERY_READY"},
        {RECOVERY_START_INIT,
         "2MktMgr[ASX] processSignal: in incorrect state:OFFLINE_STATE signal:RECOVERY_START_INIT"},
        {SYMBOLS_REGISTER_FINISHED,
         "4MktMgr[ASX] processSignal: in incorrect state:OFFLINE_STATE signal:SYMBOLS_REGISTER_FINISHED"},
        {HIST_DATA_LOADED, "7MktMgr[ASX] processSignal: in incorrect state:OFFLINE_STATE signal:HIST_DATA_LOADED"},
        {RECOVERY_FINISH, "8MktMgr[ASX] processSignal: in incorrect state:OFFLINE_STATE signal:RECOVERY_FINISH"},
        {10, "MktMgr[ASX] processSignal: Bad market manager signal: UNKNOWN=10"},
        {UNDEF_SIGNAL, "MktMgr[ASX] processSignal: Bad market manager signal: UNDEF_SIGNAL"},
    };
    CMarketHost host(EQUITY, false);
    for (const auto& c : cases) {
        host.manager->processSignal(c.signal);
        host.pump();
        EXPECT_EQ(host.manager->getState(), OFFLINE_STATE) << c.line;
    }
    const std::string log = capture.text();
    for (const auto& c : cases)
        EXPECT_NE(log.find(c.line), std::string::npos) << c.line;
    // Looks at what was sent, since a signal could leave the state alone and still trigger a
    // request.
    EXPECT_TRUE(host.control->requests.empty()); // no action went out
}

// A create is relayed to the control interface and answered once the new
// combination's update is in, whichever of the two comes first.
TEST_F(MarketManagerTest, CombinationCreateIsAnsweredOnceTheSymbolIsKnown)
{
    CMarketHost host(COMBINATION, false);
    host.startRecovery();
    host.load();
    ASSERT_EQ(host.manager->getState(), ONLINE_STATE);
    std::vector<LMessagePtr<CWyvMessage>> relayed;
    // The override below holds this by reference, so it answers with the name set for the current
    // round.
    std::string created;
    host.controlOverride = [&](const LMessagePtr<CWyvMessage>& request) {
        // Only create requests are recorded and answered here; for anything else the override
        // returns false and does not touch the request.
        if (request->getTypeId() != CCombinationSymbolCreateQryReq::TYPE_ID)
            return false;
        relayed.push_back(request);
        LMessagePtr<CCombinationSymbolCreateQryResp> answer(
            CCombinationSymbolCreateQryResp::createResponseTo(request, 1));
        LSmartPointer<CSymbolItem> group = answer->addSymbolGroup();
        group->setSecurityCode(created.c_str());
        // The control side names the symbol under CL2, while the client must be given the address
        // under CLI, as the last check of the loop verifies.
        group->setSecurityAddress((created + ".TMC.CL2").c_str());
        group->closeGroup();
        answer->seal();
        host.broker.sendQueryResponse(answer.copyOut<CWyvMessage>());
        return true;
    };
    // The first round, EARLY, has the answer come before the symbol's update; the second, LATE,
    // has the update in before the request is even made.
    for (const bool updateFirst : {false, true}) {
        created = updateFirst ? "LATE" : "EARLY";
        if (updateFirst)
            host.combination(created, {"BHP.EQ.ASX", "NAB.EQ.ASX"}, "CLI");
        LSmartPointer<CScriptedPeer> client(new CScriptedPeer);
        LMessagePtr<CCombinationSymbolCreateQryReq> request(
            CCombinationSymbolCreateQryReq::createFromAddressText("TMC.CREATE.ASX", 0));
        LSmartPointer<CSymbolLegList> legs = request->addSymbolLegs();
        for (const char* leg : {"BHP.EQ.ASX", "NAB.EQ.ASX"}) {
            LSmartPointer<CSymbolLegItem> entry = legs->addEntry();
            entry->setSecurityAddress(leg);
            entry->setLegsRatio(2);
            entry->setBuyOrSell(false);
            entry->closeGroup();
        }
        legs->closeGroup();
        request->seal();
        const uint32_t tx = request->getTransactionId();
        host.broker.sendQueryRequest(request.copyOut<CWyvMessage>(), LSmartPointer<IFilter>(), client,
                                     CScriptedPeer::answerHandler(), EBrokerMode::Ordinary);
        host.pump();
        ASSERT_FALSE(relayed.empty());
        const auto out = message_downcast<CCombinationSymbolCreateQryReq>(relayed.back());
        EXPECT_STREQ(out->getAddress(), "MKCTRL.IFC.CL2");
        // The relayed request carries the client's transaction id in field 55. A missing field
        // reads as 0 here and so fails the comparison.
        EXPECT_EQ(static_cast<const CRequestMessage&>(*out).hasField(55) ? field::get<uint32_t>(*out, 55) : 0u, tx);
        LSmartPointer<CSymbolLegList> relayedLegs = out->getSymbolLegs();
        std::vector<std::string> legAddresses;
        while (LSmartPointer<CSymbolLegItem> leg = relayedLegs->nextEntry())
            legAddresses.push_back(leg->getSecurityAddress());
        EXPECT_EQ(legAddresses, (std::vector<std::string>{"BHP.EQ.ASX", "NAB.EQ.ASX"}));
        if (!updateFirst) {
            EXPECT_TRUE(client->answers.empty()); // held until the update
            EXPECT_EQ(host.manager->pendingComboCreates(), 1u);
            // The arriving update is what releases the held answer: the pending count drops from 1
            // to 0 and the client gets its response.
            host.combination(created, {"BHP.EQ.ASX", "NAB.EQ.ASX"}, "CLI");
            EXPECT_EQ(host.manager->pendingComboCreates(), 0u);
        }
        // Exactly one answer in either order, so neither the control side's answer nor the update
        // may cause a second.
        ASSERT_EQ(client->answers.size(), 1u) << created;
        const auto answer = message_downcast<CCombinationSymbolCreateQryResp>(client->answers[0]);
        EXPECT_STREQ(answer->getAddress(), "TMC.CREATE.ASX");
        EXPECT_EQ(answer->getSymbolGroup()->getSecurityAddress(), created + ".TMC.CLI");
    }
}

// A property row's publication carries the fields of data/property_fields.csv
// by the rule of the row's kind: a row whose fields are all 1 gives every
// field its kind copies, a row whose fields are all 0 only the required ones
// and those copied when present. A row a service gave without fields, the
// required ones among them, is published without them; one without its
// security's name is skipped; the rows after either still go out.
TEST_F(MarketManagerTest, PropertyRowsPublishTheFieldsTheDataFileGivesTheirKind)
{
    // The two strings hold the copy rule of each kind: required and present copy the field
    // whatever its value, non_zero only when it isn't 0, and other text means not copied.
    struct CRule {
        uint16_t id;
        std::string equity, warrant;
    };
    std::vector<CRule> rules;
    for (const auto& row : dataFileRows("src/dom/market/manager/data/property_fields.csv")) {
        ASSERT_EQ(row.size(), 4u);
        rules.push_back({static_cast<uint16_t>(std::stoi(row[1])), row[2], row[3]});
    }
    // With no rules the loops below would check nothing and the test would pass, so an empty file
    // must fail here.
    ASSERT_FALSE(rules.empty());

    CMarketHost host(EQUITY | WARRANT);
    host.manager->registerBroker();
    host.pump();
    LSmartPointer<CScriptedPeer> subscriber(new CScriptedPeer);
    // Subscribed before the rows are handed over, so that the publications reach the subscriber.
    // Warrants use the equity request type too, and are told apart by the .WR. in the address.
    for (const char* at : {"ONES.EQ.ASX", "ZEROS.EQ.ASX", "BARE.EQ.ASX", "ONES.WR.ASX", "ZEROS.WR.ASX", "BARE.WR.ASX"})
        host.broker.subscribe(LMessagePtr<CWyvMessage>(CEquityPropertyQryReq::createFromAddressText(at, 0)),
                              LSmartPointer<IFilter>(), subscriber, CScriptedPeer::answerHandler(),
                              CScriptedPeer::answerHandler(), 0, EBrokerMode::SecondTask);
    host.pump();
    const auto fill = [&](auto list) {
        // This row comes first on purpose of the check: the named rows after it must still be
        // published.
        list->addEntry()->closeGroup(); // no name, no fields
        auto bare = list->addEntry();
        bare->setSecurityName("BARE");
        bare->closeGroup();
        for (const uint8_t value : {1, 0}) {
            auto row = list->addEntry();
            row->setSecurityName(value ? "ONES" : "ZEROS");
            // putField gets only a pointer and no length, so eight bytes are supplied to cover
            // fields up to that width. With all bytes 1 the value is non-zero at any width.
            const uint8_t bytes[8] = {value, value, value, value, value, value, value, value};
            for (const CRule& rule : rules)
                row->putField(rule.id, bytes);
            row->closeGroup();
        }
        list->closeGroup();
    };
    // The response is built on a request that is never sent and is passed directly to the
    // manager's handler, so the database peer plays no part.
    LMessagePtr<CWyvMessage> equity(CEquityPropertiesQryResp::createResponseTo(
        LMessagePtr<CWyvMessage>(CEquityPropertiesQryReq::createFromAddressText(CMarketHost::DATABASE, 0)), 1));
    fill(static_cast<CEquityPropertiesQryResp&>(*equity).addEquityPropertiesQryData());
    equity->seal();
    LMessagePtr<CWyvMessage> warrant(CWarrantPropertiesQryResp::createResponseTo(
        LMessagePtr<CWyvMessage>(CWarrantPropertiesQryReq::createFromAddressText(CMarketHost::DATABASE, 0)), 1));
    fill(static_cast<CWarrantPropertiesQryResp&>(*warrant).addWarrantPropertiesQryData());
    warrant->seal();
    host.manager->onEquityPropertiesQryResp(equity);
    host.manager->onWarrantPropertiesQryResp(warrant);
    host.pump();

    std::map<std::string, LSmartPointer<CEquityPropertiesItem>> published;
    for (const auto& message : subscriber->answers)
        if (message->getTypeId() == CEquityPropertyUpd::TYPE_ID)
            published[message->getAddress()] =
                message_downcast<CEquityPropertyUpd>(message)->getEquityPropertiesGroup();
    // Three named rows for each of two kinds. The nameless rows have no address to be published
    // under and add nothing.
    ASSERT_EQ(published.size(), 6u);
    for (const auto& [at, entry] : published) {
        const bool ones = at.rfind("ONES.", 0) == 0;
        const bool bare = at.rfind("BARE.", 0) == 0;
        for (const CRule& rule : rules) {
            const std::string& copy = at.find(".WR.") != std::string::npos ? rule.warrant : rule.equity;
            // For a non_zero field, ONES expects it and ZEROS does not; for a required one both
            // do. BARE expects none, as its row had no field to copy.
            const bool expected = !bare && (copy == "required" || copy == "present" || (ones && copy == "non_zero"));
            EXPECT_EQ(entry->findField(rule.id) != nullptr, expected) << at << " field " << rule.id << " " << copy;
        }
    }
    const std::string trace = capture.text();
    // One nameless row was given per kind, and each is reported once.
    EXPECT_EQ(countOf(trace, "properties row without its SecurityName, skipped"), 2u) << trace;
    EXPECT_EQ(trace.find("EXCEPT"), std::string::npos) << trace;
}

} // namespace
} // namespace wyv::test
