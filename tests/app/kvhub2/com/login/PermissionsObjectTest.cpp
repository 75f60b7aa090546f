// The permissions object over the engine's rights: what it answers before the
// session's rights come and after, combined rights, the news sources, and the
// failure path of a member.
#include <vector>

#include "app/kvhub2/com/login/KvPermissionsUnit.h"
#include "app/kvhub2/engine/UlmarConnection.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"

using namespace kvcom;
using namespace kvtest;

namespace {

// Bit of a right in the session's first word (ids 0 to 28 are bits 1 to 29).
constexpr std::uint32_t bit(int id) { return 1u << (id + 1); }
// Right ids, not bit positions: bit() shifts by one more than the id, so AsxTrading (1) becomes 1
// << 2 = 4 and DelayedFeedServer (27) becomes 1 << 28.
constexpr int AsxTrading = 1, UsersOrdersOnly = 6, UseWorkOrders = 10, AsxFundamentals = 17, AsxNews = 18, AapNews = 20,
              DowJonesNews = 21, NsxData = 24, DelayedFeedServer = 27;
// Bit of a right in the second word (ids 29 to 32 are bits 0 to 3).
constexpr std::uint32_t bit2(int id) { return 1u << (id - 29); }
// bit2() subtracts 29 first, so id 30 becomes 1 << 1 = 2. An id below 29 would give a negative
// shift and must go through bit() instead.
constexpr int StopOrderRequests = 30;

using Getter = com::HRESULT (kvtlb::IKvPermissions::*)(com::VARIANT_BOOL*);
// get_UsersOrdersOnly is left out because it answers true before the rights come, which the shared
// loop over this list would reject. Both tests check it on its own. A getter added here is
// expected to be false wherever a case does not list it.
const std::vector<Getter> kFlags = {
    &kvtlb::IKvPermissions::get_AsxEquitiesData,
    &kvtlb::IKvPermissions::get_AsxEtoData,
    &kvtlb::IKvPermissions::get_NsxData,
    &kvtlb::IKvPermissions::get_ForexData,
    &kvtlb::IKvPermissions::get_GlobalSummaryData,
    &kvtlb::IKvPermissions::get_AsxFundamentals,
    &kvtlb::IKvPermissions::get_AsxNews,
    &kvtlb::IKvPermissions::get_NsxNews,
    &kvtlb::IKvPermissions::get_AapNews,
    &kvtlb::IKvPermissions::get_DowJonesNews,
    &kvtlb::IKvPermissions::get_AsxNewsPdfBodies,
    &kvtlb::IKvPermissions::get_AsxBrokerReports,
    &kvtlb::IKvPermissions::get_AsxTrading,
    &kvtlb::IKvPermissions::get_AsxTradingInfo,
    &kvtlb::IKvPermissions::get_DtrOrderAuthorisation,
    &kvtlb::IKvPermissions::get_SelectBrokerage,
    &kvtlb::IKvPermissions::get_UseWorkOrders,
    &kvtlb::IKvPermissions::get_ForceWorkOrder,
    &kvtlb::IKvPermissions::get_AsxDelayed,
    &kvtlb::IKvPermissions::get_ViewWorkOrders,
    &kvtlb::IKvPermissions::get_BackOfficeOrderRequestFields,
    &kvtlb::IKvPermissions::get_RecordOfAdvice,
    &kvtlb::IKvPermissions::get_SupervisorOrderAuthorisation,
    &kvtlb::IKvPermissions::get_AsxOrderAlgos,
    &kvtlb::IKvPermissions::get_ConditionalOrderRequests,
};

bool flag(kvtlb::IKvPermissions* p, Getter g)
{
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that returns S_OK without
    // writing its answer fails the check below.
    com::VARIANT_BOOL v = 7;
    EXPECT_EQ((p->*g)(&v), com::S_OK);
    EXPECT_TRUE(v == com::VARIANT_TRUE || v == com::VARIANT_FALSE) << v;
    return v != com::VARIANT_FALSE;
}

// Copies the array into a vector so that order and content compare in one step. A null array and
// an empty one both come back as an empty vector.
std::vector<int> newsSources(kvtlb::IKvPermissions* p)
{
    com::SAFEARRAY* a = nullptr;
    EXPECT_EQ(p->get_NewsSources(&a), com::S_OK);
    std::vector<int> out;
    if (!a)
        return out;
    EXPECT_EQ(com::SafeArrayGetDim(a), 1u);
    // These bounds make the loop run zero times if the bound calls write nothing, and the check on
    // lo then fails. An empty array has bounds 0 and -1 and also skips the loop.
    com::LONG lo = 1, hi = -1;
    com::SafeArrayGetLBound(a, 1, &lo);
    com::SafeArrayGetUBound(a, 1, &hi);
    EXPECT_EQ(lo, 0);
    for (com::LONG i = lo; i <= hi; ++i) {
        std::int32_t v = 0;
        // SafeArrayGetElement copies a whole element to the address given, so v must have the size
        // of the array's elements, here 4 bytes.
        com::SafeArrayGetElement(a, &i, &v);
        out.push_back(v);
    }
    com::SafeArrayDestroy(a);
    return out;
}

class KvPermissionsObject : public KvObjectFixture {
protected:
    // Drops the dispatch reference it was given and returns the one from as(), which the test has
    // to release.
    kvtlb::IKvPermissions* Fetch()
    {
        com::IDispatch* d = nullptr;
        EXPECT_EQ(Connection->get_Permissions(&d), com::S_OK);
        auto* p = as<kvtlb::IKvPermissions>(d);
        d->Release();
        return p;
    }
    // Replaces both words of the session's facts at once. Rights from an earlier Grant do not add
    // up, and leaving out word1 clears the second word.
    void Grant(std::uint32_t word0, std::uint32_t word1 = 0)
    {
        Engine().Services().StoreSessionFacts(1, 9, "alice", word0, word1);
    }
};

TEST_F(KvPermissionsObject, BeforeTheRightsComeOnlyUsersOrdersOnlyIsTrueAndOneObjectFollowsTheLogin)
{
    auto* p = Fetch();
    for (Getter g : kFlags)
        EXPECT_FALSE(flag(p, g));
    EXPECT_TRUE(flag(p, &kvtlb::IKvPermissions::get_UsersOrdersOnly));
    EXPECT_TRUE(newsSources(p).empty());

    // The same object answers the session's rights once they have come.
    Grant(bit(AsxNews) | bit(NsxData) | bit(AapNews) | bit(DowJonesNews) | bit(AsxFundamentals) |
          bit(DelayedFeedServer));
    // The granted word lacks bit(UsersOrdersOnly), 1 << 7 = 128, so the answer now comes from the
    // session and no longer from the state before login.
    EXPECT_FALSE(flag(p, &kvtlb::IKvPermissions::get_UsersOrdersOnly));
    EXPECT_TRUE(flag(p, &kvtlb::IKvPermissions::get_AsxFundamentals));
    EXPECT_TRUE(flag(p, &kvtlb::IKvPermissions::get_AsxDelayed));
    // The cases of the next test show that NsxData alone gives 4 and AapNews alone gives 5, 6 and
    // 7, which leaves 2 and 8 to the other bits granted here. The comparison also fixes the order.
    EXPECT_EQ(newsSources(p), (std::vector<int>{2, 4, 5, 6, 7, 8}));

    // Every read of the property is a new object.
    auto* q = Fetch();
    // Compared while both references are still held; after a release the second object could get
    // the address of the first.
    EXPECT_NE(static_cast<com::IUnknown*>(q), static_cast<com::IUnknown*>(p));
    q->Release();
    p->Release();
}

// One object is kept through the whole table while Grant changes the rights beneath it, so a value
// cached from an earlier row would show up as a failure.
TEST_F(KvPermissionsObject, CombinedRightsAndNewsSourcesFollowTheirBits)
{
    auto* p = Fetch();
    struct Case {
        std::uint32_t Word0;
        std::vector<Getter> True; // everything else answers false
        std::vector<int> Sources;
        // Last and defaulted, so a row that stops at Sources leaves the second word at 0.
        std::uint32_t Word1 = 0;
    };
    const Case cases[] = {
        {0, {}, {}},
        // The right an order request needs for a trigger other than Immediate.
        {0, {&kvtlb::IKvPermissions::get_ConditionalOrderRequests}, {}, bit2(StopOrderRequests)},
        {bit(AapNews), {&kvtlb::IKvPermissions::get_AapNews}, {5, 6, 7}},
        // No news right of its own for that market: the data right answers both.
        {bit(NsxData), {&kvtlb::IKvPermissions::get_NsxData, &kvtlb::IKvPermissions::get_NsxNews}, {4}},
        {bit(UseWorkOrders),
         {&kvtlb::IKvPermissions::get_UseWorkOrders, &kvtlb::IKvPermissions::get_ViewWorkOrders},
         {}},
        {bit(AsxTrading), {&kvtlb::IKvPermissions::get_AsxTrading, &kvtlb::IKvPermissions::get_AsxTradingInfo}, {}},
        {bit(UsersOrdersOnly), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Word0 << " " << c.Word1);
        Grant(c.Word0, c.Word1);
        for (Getter g : kFlags) {
            // Checks both directions: a listed getter must answer true, and a right that leaks
            // into an unlisted getter fails as well.
            const bool expected = std::find(c.True.begin(), c.True.end(), g) != c.True.end();
            EXPECT_EQ(flag(p, g), expected);
        }
        // Comparing the whole word works because the row for this right carries no other bit. The
        // rows with Word0 at 0 expect false, unlike the state before login: rights that came empty
        // differ from rights that have not come.
        EXPECT_EQ(flag(p, &kvtlb::IKvPermissions::get_UsersOrdersOnly), c.Word0 == bit(UsersOrdersOnly));
        EXPECT_EQ(newsSources(p), c.Sources);
    }
    // With the first word full and the low four bits of the second set, the sources are still the
    // same six, without repeats.
    Grant(0xFFFFFFFFu, 0xFu);
    EXPECT_TRUE(flag(p, &kvtlb::IKvPermissions::get_ConditionalOrderRequests));
    EXPECT_EQ(newsSources(p), (std::vector<int>{2, 4, 5, 6, 7, 8}));
    p->Release();
}

// The object is made directly and not through Connection, so it has no connection to read rights
// from.
TEST_F(KvPermissionsObject, AnObjectWithoutAnEngineFailsThroughTheInternalExceptionSwitch)
{
    auto* p = create<TKvPermissions, kvtlb::IKvPermissions>();
    // Starts as true so that the false read after the handled failure must have been written by
    // the getter.
    com::VARIANT_BOOL v = com::VARIANT_TRUE;
    InternalServices().InternalExceptionHandling = true;
    EXPECT_EQ(p->get_AsxNews(&v), com::S_OK);
    EXPECT_EQ(v, com::VARIANT_FALSE);
    EXPECT_NE(Reports.find("KvPermissions has no connection"), std::string::npos) << Reports;
    InternalServices().InternalExceptionHandling = false;
    // The same call with the switch off: the failure now reaches the caller as a failed result
    // with error text, where before it went to Reports behind S_OK.
    EXPECT_TRUE(com::FAILED(p->get_AsxNews(&v)));
    EXPECT_EQ(errorText(), u"KvPermissions has no connection");
    InternalServices().InternalExceptionHandling = true;
    p->Release();
}

} // namespace
