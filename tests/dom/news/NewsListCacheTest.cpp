// The news list in cache mode: the server's items by their keys, and the
// answers, in parts, newest first.
#include "NewsTestSupport.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// The log texts checked below contain this address, so the two must change together.
constexpr const char* AT = "LST.NWS.AUS";

class NewsCache : public CNewsBusTest {
protected:
    NewsCache()
    {
        list = new CNewsList;
        list->setBroker(broker);
        list->markChanged();
        list->setName(AT);
    }
    // Runs before the base class is torn down, so the list leaves while the fixture's broker still
    // exists. One test has already unregistered the list by then, so a second unregisterBroker on
    // the same list has to be harmless.
    ~NewsCache() override
    {
        list->unregisterBroker();
        pump();
    }
    // n items of about `size` bytes each, keys 1..n, released in key order.
    static std::vector<CNewsItem> items(int n, size_t size, std::vector<std::string>& briefs)
    {
        briefs.clear();
        // All briefs are built before the first c_str() is taken. The items borrow these strings,
        // and a later push_back could move them and leave the pointers dangling; for the same
        // reason the caller must keep briefs alive and unchanged while it uses the items.
        for (int i = 1; i <= n; ++i)
            briefs.push_back("Item " + std::to_string(i) + " " + std::string(size, 'x'));
        std::vector<CNewsItem> out;
        // Release times rise with the keys, 1001 for key 1 and 1050 for key 50, so newest first
        // means falling keys.
        for (int i = 1; i <= n; ++i)
            out.push_back({static_cast<uint32_t>(i), nullptr, briefs[i - 1].c_str(), 1000 + i});
        return out;
    }
    LSmartPointer<CNewsList> list;
};

TEST_F(NewsCache, AnEmptyListAnswersOneEmptySuccess)
{
    // With no items newsAnswer adds no news data at all, and the default part of -1 leaves
    // PartialResponse out. The list is then loaded but empty, and the client still gets a proper
    // answer instead of silence.
    list->receiveNewsListQryResp(newsAnswer(AT, {}));
    pump();
    auto parts = ask(AT);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->getResultCode(), 1);
    EXPECT_FALSE(parts[0]->hasNewsListQryData());
    EXPECT_FALSE(parts[0]->hasPartialResponse());
}

// Answers of about 50,000, 20,000 and 3,000 bytes: three parts, two, one;
// newest first across the parts, and the first part just over 6,000 bytes.
TEST_F(NewsCache, AnswersComeInPartsNewestFirst)
{
    struct Case {
        int items;
        std::vector<int> partials; // -1: none
    };
    // The expected marks are 0 for a first part, 1 for a middle part and 2 for the last. An answer
    // that fits in one message has no mark, which the loop below turns into -1.
    const Case cases[] = {{50, {0, 1, 2}}, {20, {0, 2}}, {3, {-1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // Each case has a list and an address of its own, C50.NWS.AUS for the first, so that items
        // of one case cannot turn up in the answer of the next.
        LSmartPointer<CNewsList> fresh(new CNewsList);
        fresh->setBroker(broker);
        fresh->markChanged();
        fresh->setName("C" + std::to_string(c.items) + ".NWS.AUS");
        std::vector<std::string> briefs;
        // The server's answer comes in parts of 20 items too.
        const std::vector<CNewsItem> all = items(c.items, 960, briefs);
        for (size_t from = 0; from < all.size(); from += 20) {
            const std::vector<CNewsItem> chunk(
                all.begin() + static_cast<std::ptrdiff_t>(from),
                all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), from + 20)));
            const bool last = from + 20 >= all.size();
            // With 50 items the chunks start at 0, 20 and 40 and are marked 0, 1 and 2. With 20 or
            // 3 items the first chunk is also the last, and the test for last comes first, so it
            // is marked 2 and not 0.
            fresh->receiveNewsListQryResp(newsAnswer(fresh->getName().c_str(), chunk, last ? 2 : from == 0 ? 0 : 1));
        }
        pump();
        auto parts = ask(fresh->getName().c_str());
        ASSERT_EQ(parts.size(), c.partials.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            const int partial = parts[i]->hasPartialResponse() ? parts[i]->getPartialResponse() : -1;
            EXPECT_EQ(partial, c.partials[i]) << i;
            // Increment is expected on the parts after the first and must be missing from the
            // first, also when that is the only one.
            EXPECT_EQ(parts[i]->hasIncrement(), i > 0) << i;
        }
        if (parts.size() > 1) {
            // A brief here is about 970 bytes long, so these two bounds let the first part pass
            // the limit by roughly one entry and no more.
            EXPECT_GT(parts[0]->getLength(), CNewsList::FIRST_PART_LIMIT);
            EXPECT_LT(parts[0]->getLength(), CNewsList::FIRST_PART_LIMIT + 1200);
        }
        std::vector<uint32_t> expected;
        // The keys are compared over all parts in one row, so an item lost, doubled or out of
        // order where two parts meet fails here too.
        for (int k = c.items; k >= 1; --k)
            expected.push_back(static_cast<uint32_t>(k));
        EXPECT_EQ(keysOf(parts), expected);
        fresh->unregisterBroker();
        pump();
    }
}

TEST_F(NewsCache, ItemsWithoutAKeyAreLoggedAndTheRestKept)
{
    list->receiveNewsListQryResp(newsAnswer(AT, {{1, "R1", "one", 10}, {std::nullopt, "R2", "two", 20}}));
    list->receiveNewsListUpd(newsUpdate(AT, {std::nullopt, "R3", "three", 30}));
    // Release time 5 is earlier than the 10 of key 1, so this item has to go in front although it
    // arrives last.
    list->receiveNewsListUpd(newsUpdate(AT, {4, "R4", "four", 5}));
    EXPECT_EQ(list->size(), 2u);
    const std::string log = capture.settle();
    EXPECT_NE(log.find("Incomplete update from news feed, skipping: "), std::string::npos);
    EXPECT_NE(log.find("Incomplete update from news feed, ignoring: "), std::string::npos);
    // The answer had two entries, but the count in the log leaves out the one without a key.
    EXPECT_NE(log.find("News load, received 1 items for LST.NWS.AUS"), std::string::npos);
    // Release order, whatever the arrival order.
    EXPECT_EQ(list->items().front()->getNewsKey(), 4u);
}

TEST_F(NewsCache, AKnownKeyFillsOnlyWhatIsMissing)
{
    list->receiveNewsListQryResp(newsAnswer(AT, {{7, "R7", "First brief", 10}}));
    // The stored item has a brief but no page count, so the new brief is dropped and the 3 pages
    // are taken over.
    list->receiveNewsListUpd(newsUpdate(AT, {7, nullptr, "Changed brief", std::nullopt, nullptr, 3}));
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->items()[0]->getNewsBrief(), "First brief");
    EXPECT_EQ(list->items()[0]->getNewsPages(), 3);
    // This report holds nothing that the item lacks, which is logged as an update of 0.
    list->receiveNewsListUpd(newsUpdate(AT, {7, nullptr, "Changed again"}));
    EXPECT_NE(capture.settle().find("CNewsList: Already exists, update =  0"), std::string::npos);
}

TEST_F(NewsCache, OnlyTheLastPartStartsTheServiceAndOnlyOnce)
{
    list->receiveNewsListQryResp(newsAnswer(AT, {{1, "R1", "one", 1}}, 0));
    list->receiveNewsListQryResp(newsAnswer(AT, {{2, "R2", "two", 2}}, 1));
    EXPECT_FALSE(list->isProvidingService());
    list->receiveNewsListQryResp(newsAnswer(AT, {{3, "R3", "three", 3}}, 2));
    // An answer without PartialResponse is complete in itself. Its item is still added, making
    // four, but the service is already running and must not be announced a second time.
    list->receiveNewsListQryResp(newsAnswer(AT, {{4, "R4", "four", 4}}));
    EXPECT_TRUE(list->isProvidingService());
    EXPECT_EQ(list->size(), 4u);
    EXPECT_EQ(countOf(capture.settle(), "Ready to provide service on LST.NWS.AUS"), 1u);
}

TEST_F(NewsCache, AFailedAnswerIsReportedUntilTheFeedAnswersAgain)
{
    // Result code 2 with no data stands for the failed answer. The two good answers after it must
    // give a single back-on-line message, so the failure has to be forgotten at the first of them.
    list->receiveNewsListQryResp(newsAnswer(AT, {}, -1, 2));
    list->receiveNewsListQryResp(newsAnswer(AT, {{1, "R1", "one", 1}}));
    list->receiveNewsListQryResp(newsAnswer(AT, {{2, "R2", "two", 2}}));
    const std::string log = capture.settle();
    EXPECT_EQ(countOf(log, "News feed LST.NWS.AUSTIMEOUT not responding\r\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "News feed LST.NWS.AUS back on line."), 1u);
}

TEST_F(NewsCache, EachListTakesItsOwnMillionKeys)
{
    LSmartPointer<CNewsList> first(new CNewsList);
    LSmartPointer<CNewsList> second(new CNewsList(address("OWN.NWS.AUS")));
    // Both calls take the first key of their list, so the difference is the distance between the
    // two key blocks, whichever way a list was constructed.
    EXPECT_EQ(second->nextKey() - first->nextKey(), 1000000);
    // This is the second key taken from the first list, as the line above used one. A remainder of
    // 1 therefore means that a block starts at a multiple of 1,000,000.
    EXPECT_EQ(first->nextKey() % 1000000, 1);
}

TEST_F(NewsCache, UnregisteringAListThatNeverLoadedRevokesNothing)
{
    // No answer has arrived, so the service was not started. The stop is logged all the same.
    list->unregisterBroker();
    pump();
    EXPECT_FALSE(list->isProvidingService());
    EXPECT_NE(capture.settle().find("Stop providing service on LST.NWS.AUS"), std::string::npos);
}

} // namespace
