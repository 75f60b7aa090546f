// The manager of the statuses the servers register: derived names and
// sources, one status per name, the answer and the announcement.
#include "StatusTestSupport.h"
#include "da/message/CRegisterFixActionReq.h"
#include "da/message/CRegisterMarketActReq.h"
#include "dom/market/status/ApiMarketOnlineStatus.h"
#include "dom/market/status/FixOnlineStatusManager.h"
#include "dom/market/status/MarketOnlineStatus.h"

using namespace wyv;
using namespace wyv::test;

namespace {

// Runs a CFixOnlineStatusManager on the test bus between a recorder that plays the strategy
// service and further recorders that register markets. A test calls make to build and register the
// manager, then registerMarket to send a registration and collect its answer; the manager derives
// a status from the registered address and announces it to the strategy. The checks use the
// recorded messages, the manager's statuses and the trace. The strategy service and the upstream
// status are set up in the constructor, before a manager exists.
class FixManager : public CStatusBusTest {
protected:
    FixManager()
    {
        // Confirms each announcement at once, so the manager's requests to the strategy are not
        // left without an answer.
        strategy->onRequestHook = [this](const LMessagePtr<CWyvMessage>& request) {
            broker.sendActionResponse(LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(request)));
        };
        broker.provideService(address("MCS.CS.ADM"), CRegisterMarketActReq::getType(), strategy,
                              CRecorder::requestHandler());
        upstream[{"FEED.MKTST.SFE", 1}] = ONLINE;
    }
    ~FixManager() override
    {
        // Null when a test never called make or has already released its manager.
        if (manager)
            manager->unregisterBroker();
        pump();
    }
    void make(const char* alternativeStem, uint64_t session = 0)
    {
        // A non-zero session picks the constructor that takes it, and the alternative stem is then
        // ignored.
        manager = session != 0 ? new CFixOnlineStatusManager(address("FEED.HB.CLI"), "CLI", "FEED", session)
                               : new CFixOnlineStatusManager(address("FEED.HB.CLI"), "CLI", "FEED", alternativeStem);
        // Broker, timers and name have to be set before registerBroker; the name is the address
        // that registerMarket sends to.
        manager->setBroker(broker);
        manager->setTimers(timers);
        manager->setName("FIXSTATUS.MNGR.ADM");
        manager->registerBroker();
        pump();
    }
    // Registers like a remote link: an action with its answer awaited.
    LSmartPointer<CRecorder> registerMarket(const char* wildcard)
    {
        auto link = recorder("link");
        LMessagePtr<CRegisterFixActionReq> request(
            CRegisterFixActionReq::createFromAddressText("FIXSTATUS.MNGR.ADM", 0));
        // A null wildcard leaves the field out of the request, which is not the same as sending it
        // empty.
        if (wildcard)
            request->setAddressWildcard(wildcard);
        broker.sendActionRequest(request, link, CRecorder::responseHandler(), EBrokerMode::Ordinary);
        pump();
        return link;
    }

    LSmartPointer<CFixOnlineStatusManager> manager;
    LSmartPointer<CRecorder> strategy = recorder("strategy");
};

TEST_F(FixManager, ARegisteredMarketCreatesItsStatusOnceAndAnnouncesIt)
{
    make("HUB");
    auto link = registerMarket("X.MKTST.SFE");
    ASSERT_EQ(link->responses().size(), 1u);
    EXPECT_EQ(resultOf(link->responses()[0]), 1);
    ASSERT_EQ(manager->statusCount(), 1u);
    // The first part of the registered address is replaced: X.MKTST.SFE gives the status
    // CLI.MKTST.SFE, fed from FEED.MKTST.SFE.
    EXPECT_EQ(manager->statusAt(0)->getName(), "CLI.MKTST.SFE");
    EXPECT_EQ(manager->statusAt(0)->onlineStatus(), ONLINE);
    ASSERT_EQ(strategy->requests().size(), 1u);
    EXPECT_STREQ(message_downcast<CRegisterMarketActReq>(strategy->requests()[0])->getConfigAddress(), "CLI.MKTST.SFE");
    auto answer = ask("CLI.MKTST.SFE");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->getMarketOnline(), ONLINE);

    // A later login registers it again: answered, nothing created.
    auto again = registerMarket("Y.MKTST.SFE");
    EXPECT_EQ(again->responses().size(), 1u);
    EXPECT_EQ(manager->statusCount(), 1u);
    EXPECT_EQ(strategy->requests().size(), 1u);
    const std::string log = capture.settle();
    EXPECT_NE(log.find("Created Market Online status CLI.MKTST.SFE with remote address FEED.MKTST.SFE and alt "
                       "address HUB.MKTST.SFE"),
              std::string::npos);
    EXPECT_NE(log.find("addMarketStatus: Address CLI.MKTST.SFE already exists"), std::string::npos);
}

TEST_F(FixManager, AnAddressWithoutADotOrWithoutAWildcardCreatesNothing)
{
    make("HUB");
    // Even a registration that is ignored gets its one answer, so the remote link is not left
    // waiting.
    EXPECT_EQ(registerMarket("SFE")->responses().size(), 1u);
    EXPECT_EQ(registerMarket(nullptr)->responses().size(), 1u);
    EXPECT_EQ(manager->statusCount(), 0u);
    const std::string log = capture.settle();
    EXPECT_NE(log.find("addMarketStatus: Address SFE is invalid (old style), ignored."), std::string::npos);
    EXPECT_NE(log.find("RegisterFixActionReq request with no name"), std::string::npos);
}

TEST_F(FixManager, TheAlternativeStemGivesTheSecondSource)
{
    struct Case {
        const char* stem;
        const char* alternative; // null: none
    };
    // The stem * takes the registered address itself as the second source, and an empty stem gives
    // no second source.
    const Case cases[] = {{"*", "X.MKTST.SFE"}, {"", nullptr}};
    size_t seen = 0;
    for (const Case& c : cases) {
        make(c.stem);
        registerMarket("X.MKTST.SFE");
        EXPECT_EQ(manager->statusCount(), 1u);
        const std::string all = capture.settle();
        // settle returns the whole log so far, so only the part added by this round is searched;
        // otherwise the first round's line would be found in the second.
        const std::string log = all.substr(seen);
        seen = all.size();
        const std::string entry = "with remote address FEED.MKTST.SFE and alt address ";
        if (c.alternative)
            EXPECT_NE(log.find(entry + c.alternative), std::string::npos) << c.stem;
        else
            EXPECT_EQ(log.find(entry), std::string::npos) << c.stem;
        manager->unregisterBroker();
        pump();
        // Unregistering also drops the statuses, so the next round's manager can create the same
        // name again.
        EXPECT_EQ(manager->statusCount(), 0u);
        manager = nullptr;
    }
}

TEST_F(FixManager, TheSessionVariantMakesSessionStatuses)
{
    // The null stem is never used here, because session 77 selects the other constructor.
    make(nullptr, 77);
    registerMarket("X.MKTST.SFE");
    ASSERT_EQ(manager->statusCount(), 1u);
    EXPECT_NE(dynamic_cast<CApiMarketOnlineStatus*>(manager->statusAt(0).raw()), nullptr);
}

} // namespace
