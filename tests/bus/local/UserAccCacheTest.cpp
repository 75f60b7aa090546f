// The user account cache as the first broker thread makes and feeds it: a
// local client's account subscription without a publisher makes one, named
// after the address, which takes the server's snapshot in.
#include "tests/bus/local/SessionTestSupport.h"

#include "bus/cache/CacheManager.h"
#include "bus/local/UserAccCache.h"
#include "da/message/CQryFailResponse.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Answers yes for every address and message type, with one fixed expiry, so no cache policy stands
// between a subscription in these tests and the making of its cache.
class CAllowAll : public ICacheStrategy {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}
    uint32_t getExpiryTime(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override { return 30; }
    void setCacheManager(CCacheManager*) override {}
    bool isCachingAllowed(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override { return true; }
};

// Makes the real cache objects and keeps them for the test to look at.
class CKeepingCreator : public IBaseCreator<LSmartPointer<ICacheable>> {
public:
    // Each call adds one entry, so the size of the list is the number of caches made. The list
    // holds its own counted reference beside the one returned, and a test can still look at a
    // cache after the cache manager lets go of it.
    LSmartPointer<ICacheable> create() const override
    {
        LSmartPointer<CUserAccCache> made(new CUserAccCache());
        created.push_back(made);
        return LSmartPointer<ICacheable>(made.raw());
    }
    // Mutable because create() is const and still has to append.
    mutable std::vector<LSmartPointer<CUserAccCache>> created;
};

class UserAccCacheTest : public CLocalSideTest {
protected:
    // The strategy and the creator are in place before the broker gets the cache manager. "AUTH"
    // is the middle part of the addresses used below, such as S5.AUTH.USR, and picks this creator
    // for them.
    UserAccCacheTest()
    {
        cache->setCacheStrategy(LSmartPointer<ICacheStrategy>(new CAllowAll()));
        cache->registerCreator("AUTH", CCacheableCreator(creator.raw()));
        broker.setCacheManager(cache);
        broker.setLinkManager(server.raw());
    }
    // The broker belongs to the base class and outlives the members declared here. Both are taken
    // off it first, or it would be left with a raw pointer to a link manager that is already gone.
    ~UserAccCacheTest() override
    {
        broker.setLinkManager(nullptr);
        broker.setCacheManager(LSmartPointer<CCacheManager>());
    }

    // Despite their names, the two handlers lead to onAccountUpdate and onSnapshot of the
    // recorder: updates land in its updates, the answer in its snapshots. Pumping until both
    // queues are empty means the work that the subscription queued is done on return.
    void subscribe(const LSmartPointer<CLinkRecorder>& who, const char* address)
    {
        broker.subscribe(clientRequest(types::USER_ACC_QRY, address, 5), LSmartPointer<IFilter>(), who,
                         who->sessionClosedHandler(), who->updateSessionHandler(), 0, EBrokerMode::SecondTask);
        pump();
    }

    LSmartPointer<CServerLinkDouble> server{new CServerLinkDouble()};
    LSmartPointer<CKeepingCreator> creator{new CKeepingCreator()};
    LSmartPointer<CCacheManager> cache{new CCacheManager(false)};
};

TEST_F(UserAccCacheTest, AccountSubscriptionMakesOneCacheThatTakesTheSnapshot)
{
    LSmartPointer<CLinkRecorder> first(new CLinkRecorder()), second(new CLinkRecorder());
    subscribe(first, "S5.AUTH.USR");
    ASSERT_EQ(creator->created.size(), 1u);
    LSmartPointer<CUserAccCache> made = creator->created[0];
    EXPECT_EQ(made->getName(), "S5.AUTH.USR");
    EXPECT_FALSE(made->hasSnapshot());

    ASSERT_EQ(server->sent.size(), 1u) << "the cache asks the server";
    // The server double never answers by itself, so the snapshot stays out until this answer,
    // built from the very request the cache sent, goes through the broker.
    LMessagePtr<CUserAccQryResp> answer(CUserAccQryResp::createResponseTo(server->sent[0], 1));
    answer->setWyvUserId(42);
    broker.sendQueryResponse(answer);
    pump();
    EXPECT_TRUE(made->hasSnapshot());

    subscribe(second, "S5.AUTH.USR");
    EXPECT_EQ(creator->created.size(), 1u) << "a second subscriber uses the same entry";
}

TEST_F(UserAccCacheTest, HandlersOnlyForAccountUpdates)
{
    CUserAccCache made;
    made.addRef(); // held as the broker holds it
    EXPECT_EQ(made.getName(), "");
    EXPECT_NE(made.getMessageHandler(at("S5.AUTH.USR"), CUserAccUpd::getType()), nullptr);
    EXPECT_NE(made.getResponseHandler(at("S5.AUTH.USR"), CUserAccUpd::getType()), nullptr);
    // Same address, update type of another subscription: the null results show that the message
    // type decides.
    EXPECT_EQ(made.getMessageHandler(at("S5.AUTH.USR"), typeDefinition(types::OPTION_TRADE_SUMMARY_UPD)), nullptr);
    EXPECT_EQ(made.getResponseHandler(at("S5.AUTH.USR"), typeDefinition(types::OPTION_TRADE_SUMMARY_UPD)), nullptr);
    EXPECT_FALSE(made.consumeMessage(clientRequest(types::USER_ACC_QRY, "S5.AUTH.USR", 5)));
    made.removeRef();
}

TEST_F(UserAccCacheTest, SnapshotResults)
{
    LSmartPointer<CUserAccCache> made(new CUserAccCache());
    // No cache manager made this one, so the test names it by hand.
    made->setName("S5.AUTH.USR");
    LMessagePtr<CWyvMessage> request = clientRequest(types::USER_ACC_QRY, "S5.AUTH.USR", 5);

    made->onSnapshotResponse(LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(request, 8, 0)));
    EXPECT_FALSE(made->hasSnapshot());
    made->unregisterBroker(); // nothing to withdraw

    made->onSnapshotResponse(LMessagePtr<CWyvMessage>(CQrySuccessResponse::createResponseTo(request, 0)));
    EXPECT_TRUE(made->hasSnapshot()) << "an empty snapshot still counts";
    made->unregisterBroker();
    // Runs what the withdrawal may have queued, so that the log read below is complete.
    pump();
    EXPECT_FALSE(made->hasSnapshot());

    const std::string log = capture.text();
    EXPECT_NE(log.find("UserAccQryResp:request error:DENIED \r\nMessage: QryFailResponse"), std::string::npos);
    EXPECT_NE(log.find("empty snapshot in UserAccQryResp"), std::string::npos);
    // It provided no service, and withdraws none.
    EXPECT_EQ(log.find("No service provider found to revoke"), std::string::npos) << log;
}

} // namespace
