// The holding cache on a broker: snapshot and updates from the server link,
// later queries answered from memory.
#include "OrdersFixture.h"

#include "da/message/CHoldingItem.h"
#include "da/message/CHoldingList.h"
#include "da/message/CHoldingsQryReq.h"
#include "da/message/CHoldingsQryResp.h"
#include "da/message/CHoldingsUpd.h"
#include "tests/support/ListAnswers.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Requests and updates here share this one address, so they all meet in the same cache. The tests
// expect the created cache to be named after the part before the first dot, "1234567".
constexpr const char* ACCOUNT = "1234567.HLD.OMS_42";

// One row of a holdings list. An unset optional means that the field is left out of the entry,
// which is different from writing zero. The 32-bit and 64-bit totals are separate fields on the
// wire.
struct CHolding {
    std::string code;
    std::optional<int32_t> total = {};
    std::optional<int64_t> longTotal = {};
    std::optional<int64_t> balance = {};
};

// An empty code leaves the entry without a security code, which is how a test produces the entry
// that the cache has to ignore.
void fill(CHoldingList& list, const std::vector<CHolding>& holdings)
{
    writeEntries(list, holdings, [](auto& e, const CHolding& h) {
        if (!h.code.empty())
            e.setSecurityCode(h.code.c_str());
        if (h.total)
            e.setTotalHolding(*h.total);
        if (h.longTotal)
            e.setLongTotalHolding(*h.longTotal);
        if (h.balance)
            e.setBalance(*h.balance);
    });
}

LMessagePtr<CWyvMessage> snapshot(const LMessagePtr<CWyvMessage>& request, const std::vector<CHolding>& holdings,
                                  uint8_t result = 1)
{
    LMessagePtr<CHoldingsQryResp> r(CHoldingsQryResp::createResponseTo(request, result, 0));
    // Only result 1 carries a list. With any other result the rows passed in are dropped and the
    // answer holds just the error.
    if (result == 1)
        fill(*r->addHoldingAcctList(), holdings);
    r->seal();
    return LMessagePtr<CWyvMessage>(r);
}

LMessagePtr<CWyvMessage> update(const std::vector<CHolding>& holdings, uint32_t seq = 1)
{
    LMessagePtr<CHoldingsUpd> u(CHoldingsUpd::createFromAddressText(ACCOUNT, seq));
    fill(*u->addHoldingAcctList(), holdings);
    return LMessagePtr<CWyvMessage>(u);
}

LMessagePtr<CWyvMessage> query()
{
    return LMessagePtr<CWyvMessage>(CHoldingsQryReq::createFromAddressText(ACCOUNT, 0));
}

// The codes and TotalHoldings of every part of the answer.
std::vector<std::pair<std::string, std::optional<int64_t>>> holdingsOf(
    const std::vector<LMessagePtr<CWyvMessage>>& parts)
{
    std::vector<std::pair<std::string, std::optional<int64_t>>> out;
    for (const auto& part : parts) {
        LMessagePtr<CHoldingsQryResp> r = message_downcast<CHoldingsQryResp>(part);
        LSmartPointer<CHoldingList> list;
        // An answer without a list, such as a failed one, adds no rows instead of ending the walk.
        if (!r->tryGetHoldingAcctList(list))
            continue;
        while (auto e = list->nextEntry()) {
            int32_t total;
            int64_t longTotal;
            std::optional<int64_t> value;
            // The 32-bit total wins and the 64-bit one is the fallback, so {"ABC", {}, 77, {}}
            // reads as 77. With neither field present the value stays empty, which still compares
            // as different from 0.
            if (e->tryGetTotalHolding(total))
                value = total;
            else if (e->tryGetLongTotalHolding(longTotal))
                value = longTotal;
            out.emplace_back(e->getSecurityCode(), value);
        }
    }
    return out;
}

// Plays the server with one answer per request, built from rows and a result code that a test may
// change.
class HoldingCacheBus : public COrdersBus {
protected:
    HoldingCacheBus()
    {
        // The lambda reads server and result through this when a request arrives, so a test can
        // still change them after construction, as long as it does so before it subscribes.
        serve = [this](const LMessagePtr<CWyvMessage>& request) {
            return std::vector<LMessagePtr<CWyvMessage>>{snapshot(request, server, result)};
        };
    }
    std::vector<CHolding> server{{"BHP", 500, {}, 10}};
    uint8_t result = 1;
};

// Changes are added up: 500 + 100 - 30 = 570. The upstream count staying at 1 shows that the
// second client's answer came from memory.
TEST_F(HoldingCacheBus, UpdatesAddToTheSnapshotAndASecondClientIsAnsweredFromTheCache)
{
    auto first = subscribe(query());
    ASSERT_EQ(holdings->created.size(), 1u);
    EXPECT_EQ(holdings->created[0]->getName(), "1234567");
    publish(update({{"BHP", 100}}, 2));
    publish(update({{"BHP", -30}}, 3));
    EXPECT_EQ(first->events().size(), 2u); // the server's updates reach the client too
    auto second = subscribe(query(), "second");
    EXPECT_EQ(upstreamCount, 1);
    ASSERT_EQ(second->responses().size(), 1u);
    EXPECT_EQ(holdingsOf(second->responses()),
              (std::vector<std::pair<std::string, std::optional<int64_t>>>{{"BHP", 570}}));
}

// Byte order puts capitals before small letters, hence ABC, BHP, NEW, abc. The row without a code
// is logged and appears in no answer.
TEST_F(HoldingCacheBus, AnswersListCodesInByteOrderAndFollowTheFlags)
{
    server = {{"abc", 1, {}, {}}, {"ABC", {}, 77, {}}, {"", 5, {}, {}}, {"BHP", 500, {}, 10}};
    subscribe(query());
    EXPECT_TRUE(capture.contains("CHoldingCache: recieved a holding item with no security code. Ignored."));
    // A new security from an update starts at 0 plus the change; BHP's update lacks Balance.
    publish(update({{"NEW", 40}, {"BHP", 1}}));
    auto second = subscribe(query(), "second");
    using Rows = std::vector<std::pair<std::string, std::optional<int64_t>>>;
    EXPECT_EQ(holdingsOf(second->responses()), (Rows{{"ABC", 77}, {"BHP", 501}, {"NEW", 40}, {"abc", 1}}));
    LMessagePtr<CHoldingsQryResp> r = message_downcast<CHoldingsQryResp>(second->responses()[0]);
    auto list = r->getHoldingAcctList();
    // Steps over ABC, the first row, so that the next call returns BHP.
    list->nextEntry();
    auto bhp = list->nextEntry();
    int64_t balance;
    // The snapshot gave BHP a Balance of 10. The later update has none, and the field disappears
    // from the answer rather than keeping the old 10.
    EXPECT_FALSE(bhp->tryGetBalance(balance));
    EXPECT_FALSE(r->hasField(61)); // one part
    // A snapshot replaces TotalHolding instead of adding.
    LMessagePtr<CWyvMessage> again = snapshot(query(), {{"BHP", 9, {}, {}}});
    // Handed straight to the cache, so no client request is needed to bring in a second snapshot.
    holdings->created[0]->holdingQryResp(again);
    auto third = subscribe(query(), "third");
    // Index 1 is BHP, because ABC sorts ahead of it. Its total goes from 501 to 9; adding would
    // have given 510.
    EXPECT_EQ(holdingsOf(third->responses())[1], (std::pair<std::string, std::optional<int64_t>>{"BHP", 9}));
}

// The cache object is created even though the snapshot fails, but it does not start providing. The
// second query therefore goes upstream as well, which makes the count 2.
TEST_F(HoldingCacheBus, AFailedSnapshotLeavesQueriesToTheServer)
{
    result = 12;
    subscribe(query());
    EXPECT_TRUE(capture.contains("holdingQryResp:request error:DB QUERY ERROR"));
    EXPECT_FALSE(holdings->created[0]->isProviding());
    subscribe(query(), "second");
    EXPECT_EQ(upstreamCount, 2);
}

TEST_F(HoldingCacheBus, AnAccountTooLargeForOneAnswerArrivesInParts)
{
    // The server's own snapshot comes in two parts.
    serve = [](const LMessagePtr<CWyvMessage>& request) {
        std::vector<LMessagePtr<CWyvMessage>> parts;
        // Part 0 holds codes 0 to 599 and part 1 holds 600 to 1199. They are marked 0 for the
        // first and 2 for the last, with no middle part.
        for (int part = 0; part < 2; ++part) {
            std::vector<CHolding> rows;
            for (int i = part * 600; i < part * 600 + 600; ++i) {
                char code[16];
                // Four padded digits make byte order equal numeric order, so the last row of the
                // sorted answer is known to be SEC1199.
                std::snprintf(code, sizeof code, "SEC%04d", i);
                rows.push_back({code, i, {}, 1000 + i});
            }
            LMessagePtr<CHoldingsQryResp> r(CHoldingsQryResp::createResponseTo(request, 1, 0));
            fill(*r->addHoldingAcctList(), rows);
            r->setPartialResponse(part == 0 ? 0 : 2, false);
            r->seal();
            parts.push_back(LMessagePtr<CWyvMessage>(r));
        }
        return parts;
    };
    // This subscription only fills the cache; the parts examined below are those of the second
    // client.
    subscribe(query());
    auto second = subscribe(query(), "second");
    const auto parts = second->responses();
    // More than two parts means that the cache made its own split instead of repeating the
    // server's two, and that at least one middle part exists to check.
    ASSERT_GT(parts.size(), 2u);
    size_t bytes = 0;
    for (const auto& p : parts)
        bytes += p->getLength();
    EXPECT_GT(bytes, 63000u);
    for (size_t i = 0; i < parts.size(); ++i) {
        const CFieldValue partial = parts[i]->findFieldValue(61);
        ASSERT_TRUE(partial.data);
        // With four parts the markers would be 0, 1, 1, 2. The first-part test comes before the
        // last-part test.
        EXPECT_EQ(partial.data[0], i == 0 ? 0 : i + 1 == parts.size() ? 2 : 1);
        EXPECT_TRUE(parts[i]->hasField(62));
    }
    const auto rows = holdingsOf(parts);
    ASSERT_EQ(rows.size(), 1200u);
    EXPECT_EQ(rows[1199].first, "SEC1199");
}

} // namespace
