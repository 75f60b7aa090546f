// How a feed-mode list recognises an item it holds, and what a second report
// of it changes.
#include "NewsTestSupport.h"

using namespace wyv;
using namespace wyv::test;

namespace {

class NewsMatching : public CNewsBusTest {
protected:
    // Adds the updates in order (feed mode, every field wanted); returns the
    // store.
    CNewsList::Headers add(const std::vector<CNewsItem>& updates, LMessagePtr<CNewsListUpd>* lastOutgoing = nullptr)
    {
        // The store, the key index and the key counter start afresh in each call, so the first
        // item added gets key 100 whatever an earlier call did.
        CNewsList::Headers headers;
        CNewsList::HeadersByKey byKey;
        int32_t next = 100;
        for (const CNewsItem& item : updates) {
            auto update = message_downcast<CNewsListUpd>(newsUpdate("F.NWS.AUS", item));
            // Each report gets a new outgoing message. The one handed back through lastOutgoing
            // therefore shows what the last report alone caused, not a sum over all updates.
            LMessagePtr<CNewsListUpd> outgoing(CNewsListUpd::createFromAddressText("OWN.NWS.AUS", 1));
            // The last argument is the map of wanted fields; -1 has all bits set, so no field is
            // held back.
            CNewsList::findOrAddHeader(*update, next, outgoing.buffer(), headers, byKey, false, -1);
            if (lastOutgoing)
                *lastOutgoing = outgoing;
        }
        return headers;
    }
};

TEST_F(NewsMatching, TheRulesDecideWhetherTwoReportsAreOneItem)
{
    // Each row sends two reports into an empty store and counts what is left: 1 if the second was
    // recognised as the first, 2 if not. In a row, {} leaves out a key or a time and nullptr
    // leaves out a text.
    struct Case {
        const char* name = nullptr;
        CNewsItem first, second;
        size_t items = 0;
    };
    // References made up of digits compare as numbers, so 0042 equals 42, while a trailing blank
    // is enough to tell A42 from another. Where one side has no brief or no code, that field does
    // not speak against a match; two different codes do, even with equal reference and brief.
    const Case cases[] = {
        {"numeric references by value", {{}, "0042", "A"}, {{}, "42", "A"}, 1},
        {"other references byte for byte", {{}, "A42", "A"}, {{}, "A42 ", "A"}, 2},
        {"a tail of the brief", {{}, "R1", "Half-year results"}, {{}, "R1", "results"}, 1},
        {"one side without a brief", {{}, "R1", "Dividend"}, {{}, "R1", nullptr}, 1},
        {"different codes", {{}, "R1", "A", {}, "C1"}, {{}, "R1", "A", {}, "C2"}, 2},
        {"a code on one side only", {{}, "R1", "A", {}, "C1"}, {{}, "R1", "A"}, 1},
        {"briefs alone, tail", {{}, nullptr, "Big news today"}, {{}, nullptr, "today"}, 1},
        {"briefs alone, other", {{}, nullptr, "Big news today"}, {{}, nullptr, "Other"}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(add({c.first, c.second}).size(), c.items) << c.name;
}

TEST_F(NewsMatching, ASecondAnnouncementUnderAKnownReferenceGetsOneOfItsOwn)
{
    // The reference is the same, but Dividend is not a tail of Half-year results, so this is a
    // second item. It cannot share R9 and gets R9.1; its later release time, 20, puts it at the
    // end of the store.
    CNewsList::Headers headers = add({{{}, "R9", "Half-year results", 10}, {{}, "R9", "Dividend", 20}});
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ((*headers.rbegin())->getNewsRef(), "R9.1");
    EXPECT_NE(capture.settle().find("CNewsList: Synthesizing dummy ref for add-on news R9.1"), std::string::npos);
}

TEST_F(NewsMatching, BlanksAroundABriefGoUnlessThereIsNothingElse)
{
    auto trimmed = CNewsList::makeHeader(
        *message_downcast<CNewsListUpd>(newsUpdate("F.NWS.AUS", {{}, "R", "  Half-year results  "})), -1, -1);
    EXPECT_EQ(trimmed->getNewsBrief(), "Half-year results");
    // Trimming three blanks would leave an empty brief, so a brief of blanks alone is kept as it
    // came.
    auto blank =
        CNewsList::makeHeader(*message_downcast<CNewsListUpd>(newsUpdate("F.NWS.AUS", {{}, "R", "   "})), -1, -1);
    EXPECT_EQ(blank->getNewsBrief(), "   ");
}

TEST_F(NewsMatching, AMatchFillsOnlyMissingFieldsAndAnnouncesKeyAndReference)
{
    LMessagePtr<CNewsListUpd> outgoing;
    // The stored item has no reference, so the match rests on the briefs: results is a tail of
    // Half-year results. The second report then offers a time, a code, pages and a reference, one
    // for each way a field can be treated.
    CNewsList::Headers headers =
        add({{{}, nullptr, "Half-year results", 10}, {{}, "R5", "results", 99, "C1", 4}}, &outgoing);
    ASSERT_EQ(headers.size(), 1u);
    const auto& item = *headers.begin();
    EXPECT_EQ(item->getNewsReleaseTime(), 10);     // kept
    EXPECT_EQ(item->getNewsPages(), 4);            // filled
    EXPECT_EQ(item->getNewsRef(), "R5");           // filled, not counted as a change
    EXPECT_FALSE(item->has(CNewsList::NEWS_CODE)); // never merged
    // The key is the one given to the stored item by the first report, the start value 100, so
    // receivers can tell which item the new fields belong to.
    EXPECT_EQ(outgoing->getNewsKey(), 100u);
    EXPECT_STREQ(outgoing->getNewsRef(), "R5");
    EXPECT_EQ(outgoing->getNewsPages(), 4);
    // The 99 of the second report was not taken over, so it must not be announced either.
    EXPECT_FALSE(outgoing->hasNewsReleaseTime());

    // Only a reference is new: no change, yet key and reference go out.
    add({{{}, nullptr, "Brief", 10}, {{}, "R6", "Brief"}}, &outgoing);
    EXPECT_EQ(outgoing->getNewsKey(), 100u);
    EXPECT_STREQ(outgoing->getNewsRef(), "R6");
    EXPECT_NE(capture.settle().find("CNewsList: Already exists, update =  0"), std::string::npos);
}

// The store stays in release order when a time arrives with a later report.
TEST_F(NewsMatching, AnItemWhoseTimeComesLaterMovesToItsPlace)
{
    // The third report matches R1 and fills in its missing time. As 90 is later than the 50 of R2,
    // R1 must end up behind R2, so filling the time also means finding the item a new place.
    CNewsList::Headers headers = add({{{}, "R1", "first"}, {{}, "R2", "second", 50}, {{}, "R1", "first", 90}});
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ((*headers.begin())->getNewsRef(), "R2");
    EXPECT_EQ((*headers.rbegin())->getNewsReleaseTime(), 90);
}

TEST_F(NewsMatching, AFeedOutsideTheWantMapGivesKeyOnlyItemsThatMatchNothing)
{
    // The want map is 0 here, so a new item keeps its key and nothing else. The second report,
    // though identical, then finds no reference or brief to match and becomes an item too: keys 1
    // and 2 are used and next stands at 3.
    CNewsList::Headers headers;
    CNewsList::HeadersByKey byKey;
    int32_t next = 1;
    for (int i = 0; i < 2; ++i) {
        auto update = message_downcast<CNewsListUpd>(newsUpdate("F.NWS.AUS", {{}, "R1", "Same", 10}));
        // The outgoing message may be null when nobody wants to pass the changes on.
        CNewsList::findOrAddHeader(*update, next, nullptr, headers, byKey, false, 0);
    }
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ((*headers.begin())->presentFields(), static_cast<uint32_t>(CNewsList::NEWS_KEY));
    EXPECT_EQ(next, 3);
}

} // namespace
