// The session filter on a real broker: which requests of a local client pass,
// which are refused with DENIED, and how sessions and their records change.
#include "tests/bus/local/SessionTestSupport.h"

using namespace wyv;
using namespace wyv::test;

namespace {

constexpr uint64_t SESSION = 0x1234500000077ull;

// A filter filed in the factory under "TestGate": lets a request pass when
// its parameter is "open", and records what the filter was told.
struct CGateFilter : IFilter {
    static inline int32_t lastUser = 0;
    static inline uint16_t lastBroker = 0;
    static inline std::string lastParameter;
    void setId(const void* user, uint16_t broker) override
    {
        lastUser = *static_cast<const int32_t*>(user);
        lastBroker = broker;
    }
    void setParameter(std::string parameter) override { lastParameter = m_parameter = std::move(parameter); }
    bool filterRequest(LMessagePtr<CWyvMessage>&) override { return m_parameter == "open"; }
    void filterResponse(LMessagePtr<CWyvMessage>&) override {}
    bool filterEvent(LMessagePtr<CWyvMessage>&) override { return true; }
    std::string describe() override { return "TestGate"; }
    std::string m_parameter;
};

class SessionFilterTest : public CLocalSideTest {
protected:
    SessionFilterTest()
    {
        static const bool filed = filterFactoryInstance()->registerCreator(
            "TestGate", LSmartPointer<IBaseCreator<LSmartPointer<IFilter>>>(
                            new LStandardCreator<LSmartPointer<IFilter>, CGateFilter>()));
        (void)filed;
        const std::string account = "S" + std::to_string(SESSION) + ".AUTH.USR";
        for (const char* address : {"A.B.C", "BHP.EQ.NSX", "BHP.EQ.ASX", "ABC.EQ.NSX", "ABC.EQ.ASX", account.c_str()})
            broker.provideService(at(address), CRequestMessage::getType(), service, CServiceRecorder::requestHandler());
        // Subscriptions of these kinds go on to the server link.
        for (const char* kind : {"B", "EQ", "OP", "AUTH"})
            broker.addServerKind(kind);
        broker.setLinkManager(server.raw());
        pump();
    }
    ~SessionFilterTest() override { broker.setLinkManager(nullptr); }

    // Requests that got past the filter: to a local provider or the server link.
    size_t passed() { return service->requests.size() + server->sent.size(); }

    // A session whose account snapshot has come: user 42, broker number 7.
    void knownSession(uint64_t id = SESSION) { strategy->addSession(id, SessionRecord{42, 7}); }

    void permit(uint16_t type, bool allowed, const char* filterType, const char* pattern = nullptr,
                const char* params = "")
    {
        strategy->addMessagePermissions(
            SESSION, type,
            CMessagePermissionRecord(allowed, 1, filterType, pattern ? at(pattern) : LSmartPointer<CAddress>(),
                                     params));
    }

    void subscribe(uint16_t type, const char* address, std::optional<uint64_t> session = SESSION)
    {
        strategy->checkSubscriptionFor(clientRequest(type, address, session), *link);
        pump();
    }
    void query(uint16_t type, const char* address, std::optional<uint64_t> session = SESSION)
    {
        strategy->checkQueryFor(clientRequest(type, address, session), *link);
        pump();
    }
    void act(uint16_t type, const char* address, std::optional<uint64_t> session = SESSION)
    {
        strategy->checkActionFor(clientRequest(type, address, session), *link);
        pump();
    }

    // The one answer the client got: its type and result code.
    std::pair<uint16_t, uint8_t> onlyAnswer()
    {
        EXPECT_EQ(link->responses.size(), 1u);
        if (link->responses.empty())
            return {0, 0};
        return {link->responses.back()->getTypeId(), resultCodeOf(link->responses.back())};
    }

    LSmartPointer<CServerLinkDouble> server{new CServerLinkDouble()};
    LSmartPointer<CUserFilteringStrategy> strategy{new CUserFilteringStrategy(&broker)};
    LSmartPointer<CLinkRecorder> link{new CLinkRecorder()};
    LSmartPointer<CServiceRecorder> service{new CServiceRecorder(broker)};
};

constexpr std::pair<uint16_t, uint8_t> QRY_DENIED{66, 8};
constexpr std::pair<uint16_t, uint8_t> ACT_DENIED{83, 8};
constexpr std::pair<uint16_t, uint8_t> QRY_PASSED{65, 1};

TEST_F(SessionFilterTest, UnknownSessionIsDeniedAndLoggedWithTheClientAddress)
{
    subscribe(types::OPTION_TRADE_SUMMARY_QRY, "A.B.C");
    EXPECT_EQ(onlyAnswer(), QRY_DENIED);
    link->responses.clear();
    query(types::BROKER_ACTIVITY_QRY, "A.B.C", std::nullopt);
    EXPECT_EQ(onlyAnswer(), QRY_DENIED);
    link->responses.clear();
    act(types::START_TRADING_ACT, "A.B.C");
    EXPECT_EQ(onlyAnswer(), ACT_DENIED);
    EXPECT_TRUE(service->requests.empty());

    const std::string log = capture.text();
    EXPECT_NE(log.find("Bad sessionID for request \r\nMessage: OptionSeriesTradeSummaryQryReq"), std::string::npos);
    EXPECT_NE(log.find(" from : 7f000001:40001"), std::string::npos);
    EXPECT_NE(log.find("Bad sessionID for request or blocked request "), std::string::npos);
    EXPECT_NE(log.find(" from : 2130706433:40001"), std::string::npos);
}

TEST_F(SessionFilterTest, KnownSessionPassesEveryKind)
{
    knownSession();
    query(types::BROKER_ACTIVITY_QRY, "A.B.C");
    act(types::START_TRADING_ACT, "A.B.C");
    subscribe(types::OPTION_TRADE_SUMMARY_QRY, "A.B.C");
    EXPECT_EQ(passed(), 3u);
    ASSERT_EQ(link->responses.size(), 3u);
    EXPECT_EQ(resultCodeOf(link->responses[0]), 1);
    EXPECT_EQ(resultCodeOf(link->responses[1]), 1);
}

// A link with too many requests waiting for their answers: each kind is
// refused RETRY_OPERATION in words, the session's account query still passes.
TEST_F(SessionFilterTest, PastTheBoundOfRequestsInFlightEveryKindButTheAccountIsRefusedRetry)
{
    knownSession();
    const size_t bound = CClientFilteringStrategy::MAX_REQUESTS_IN_FLIGHT;
    const std::string account = "S" + std::to_string(SESSION) + ".AUTH.USR";
    for (const size_t inFlight : {bound, bound + 1}) {
        SCOPED_TRACE(inFlight);
        link->inFlight = inFlight; // this request included
        link->responses.clear();
        const size_t before = passed();
        query(types::BROKER_ACTIVITY_QRY, "A.B.C");
        act(types::START_TRADING_ACT, "A.B.C");
        subscribe(types::OPTION_TRADE_SUMMARY_QRY, "A.B.C");
        if (inFlight == bound) {
            EXPECT_EQ(passed(), before + 3);
            continue;
        }
        EXPECT_EQ(passed(), before);
        ASSERT_EQ(link->responses.size(), 3u);
        const uint16_t kinds[] = {66, 83, 66};
        for (size_t i = 0; i < 3; ++i) {
            const auto& answer = *link->responses[i];
            EXPECT_EQ(answer.getTypeId(), kinds[i]);
            EXPECT_EQ(resultCodeOf(link->responses[i]), CClientFilteringStrategy::RESULT_RETRY_OPERATION);
            const CFieldValue text = answer.findFieldValue(CClientFilteringStrategy::FIELD_WYV_ERROR_MSG);
            ASSERT_NE(text.data, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data)),
                      "Too many requests in flight: 1000 of this link wait for their answers; send it again once "
                      "answers have come");
        }
        subscribe(types::USER_ACC_QRY, account.c_str());
        EXPECT_EQ(passed(), before + 1);
    }
    EXPECT_EQ(countOf(capture.text(),
                      "Request refused (RETRY_OPERATION) from 127.0.0.1:40001: 1000 of its requests wait for "
                      "their answers, at most 1000 may; 1 refused so far"),
              1u);
}

TEST_F(SessionFilterTest, OrderBookShortOfAsxEquitiesIsRefused)
{
    knownSession();
    struct Case {
        uint16_t type;
        const char* address;
        bool refused;
    } cases[] = {
        {types::ORDER_BOOK_SHORT_QRY, "ABC.EQ.ASX", true},
        {types::ORDER_BOOK_SHORT_QRY, "ABC.*.ASX", true},
        {types::ORDER_BOOK_SHORT_QRY, "ABC.EQ.NSX", false},
        {types::OPTION_TRADE_SUMMARY_QRY, "ABC.EQ.ASX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        link->responses.clear();
        service->requests.clear();
        subscribe(c.type, c.address);
        EXPECT_EQ(passed(), c.refused ? 0u : 1u);
        if (c.refused) {
            EXPECT_EQ(onlyAnswer(), QRY_DENIED);
        }
    }
    EXPECT_NE(capture.text().find("Illegal message request from session: 0x1234500000077"), std::string::npos);
}

TEST_F(SessionFilterTest, PlaceholderSessionOnlyAsksForItsAccount)
{
    strategy->addSession(SESSION, SessionRecord{});
    const std::string account = "S" + std::to_string(SESSION) + ".AUTH.USR";
    subscribe(types::USER_ACC_QRY, account.c_str());
    ASSERT_EQ(passed(), 1u);
    EXPECT_EQ(link->snapshots.size(), 1u) << "the account answer goes to the link's session update";
    EXPECT_TRUE(link->responses.empty());

    subscribe(types::ORDER_BOOK_SHORT_QRY, "ABC.EQ.NSX");
    EXPECT_TRUE(link->responses.empty()) << "a blocked subscription gets no answer";
    EXPECT_EQ(passed(), 1u);
    EXPECT_NE(capture.text().find("Invalid subscription, blocked : OrderBookShortQryReq:0x144"), std::string::npos);

    query(types::BROKER_ACTIVITY_QRY, "A.B.C");
    EXPECT_EQ(onlyAnswer(), QRY_DENIED);
    link->responses.clear();
    act(types::START_TRADING_ACT, "A.B.C");
    EXPECT_EQ(onlyAnswer(), ACT_DENIED);
}

// A session follows its own account only: another session's account, or all
// of them, is refused.
TEST_F(SessionFilterTest, ASessionFollowsItsOwnAccountOnly)
{
    knownSession();
    const std::string own = "S" + std::to_string(SESSION) + ".AUTH.USR";
    const std::string other = "S" + std::to_string(SESSION + 1) + ".AUTH.USR";
    for (const std::string& address : {other, std::string("*.AUTH.USR"), std::string("S.AUTH.USR")}) {
        SCOPED_TRACE(address);
        link->responses.clear();
        subscribe(types::USER_ACC_QRY, address.c_str());
        EXPECT_EQ(passed(), 0u);
        EXPECT_EQ(onlyAnswer(), QRY_DENIED);
    }
    EXPECT_NE(capture.text().find("Account subscription for another session's address " + other), std::string::npos);
    link->responses.clear();
    subscribe(types::USER_ACC_QRY, own.c_str());
    EXPECT_EQ(passed(), 1u);
}

TEST_F(SessionFilterTest, DeniedRecordRefusesWhateverItsFilter)
{
    knownSession();
    permit(types::OPTION_TRADE_SUMMARY_QRY, false, "TestGate", nullptr, "open");
    permit(types::BROKER_ACTIVITY_QRY, false, "None");
    permit(types::START_TRADING_ACT, false, "EmptyFilter");
    subscribe(types::OPTION_TRADE_SUMMARY_QRY, "A.B.C");
    EXPECT_EQ(onlyAnswer(), QRY_DENIED);
    link->responses.clear();
    query(types::BROKER_ACTIVITY_QRY, "A.B.C");
    EXPECT_EQ(onlyAnswer(), QRY_DENIED);
    link->responses.clear();
    act(types::START_TRADING_ACT, "A.B.C");
    EXPECT_EQ(onlyAnswer(), ACT_DENIED);
    EXPECT_TRUE(service->requests.empty());
}

TEST_F(SessionFilterTest, FilterTypesDecide)
{
    knownSession();
    struct Case {
        const char* filterType;
        const char* params;
        bool passes;
    } cases[] = {
        {"None", "", true},          {"EmptyFilter", "", true},
        {"NoSuchFilter", "", false}, // unknown types refuse, never open
        {"TestGate", "open", true},  {"TestGate", "shut", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filterType + std::string(" ") + c.params);
        strategy->removeMessagePermissions(SESSION);
        permit(types::BROKER_ACTIVITY_QRY, true, c.filterType, nullptr, c.params);
        link->responses.clear();
        query(types::BROKER_ACTIVITY_QRY, "A.B.C");
        EXPECT_EQ(onlyAnswer(), c.passes ? QRY_PASSED : QRY_DENIED);
    }
    EXPECT_EQ(CGateFilter::lastUser, 42);
    EXPECT_EQ(CGateFilter::lastBroker, 7);
    EXPECT_EQ(CGateFilter::lastParameter, "shut");
    const std::string log = capture.text();
    // Only a name no filter has is an error; the names of no filter pass quietly.
    EXPECT_EQ(countOf(log, "Illegal user filter type"), 1u) << log;
    EXPECT_NE(log.find("Illegal user filter type: NoSuchFilter"), std::string::npos);
}

TEST_F(SessionFilterTest, RecordForAnotherAddressIsIgnored)
{
    knownSession();
    permit(types::BROKER_ACTIVITY_QRY, false, "None", "*.EQ.ASX");
    query(types::BROKER_ACTIVITY_QRY, "BHP.EQ.NSX");
    EXPECT_EQ(onlyAnswer(), QRY_PASSED);
    link->responses.clear();
    query(types::BROKER_ACTIVITY_QRY, "BHP.EQ.ASX");
    EXPECT_EQ(onlyAnswer(), QRY_DENIED);
}

TEST_F(SessionFilterTest, EventsReachEverySubscribedClientAndNoOther)
{
    LSmartPointer<CLinkRecorder> second(new CLinkRecorder()), other(new CLinkRecorder());
    knownSession();
    strategy->checkSubscriptionFor(clientRequest(types::OPTION_TRADE_SUMMARY_QRY, "X.OP.ASX", SESSION), *link);
    strategy->checkSubscriptionFor(clientRequest(types::OPTION_TRADE_SUMMARY_QRY, "X.OP.ASX", SESSION), *second);
    strategy->checkSubscriptionFor(clientRequest(types::OPTION_TRADE_SUMMARY_QRY, "Y.OP.ASX", SESSION), *other);
    pump();
    LMessagePtr<CWyvMessage> event(buildMessage<CEventMessage>(
        100, [](CEventMessage* m) { m->initText(typeDefinition(types::OPTION_TRADE_SUMMARY_UPD), "X.OP.ASX", 1); }));
    broker.publish(event);
    pump();
    EXPECT_EQ(link->events.size(), 1u);
    EXPECT_EQ(second->events.size(), 1u);
    EXPECT_TRUE(other->events.empty());

    // Unsubscribed: no longer delivered.
    LMessagePtr<CWyvMessage> unsubscription(buildMessage<CRequestMessage>(100, [](CRequestMessage* m) {
        m->initText(typeDefinition(10), "X.OP.ASX", 0);
        const uint16_t subsType = types::OPTION_TRADE_SUMMARY_UPD;
        m->putField(4, &subsType);
    }));
    strategy->unsubscribeFor(unsubscription, *second);
    pump();
    broker.publish(event);
    pump();
    EXPECT_EQ(link->events.size(), 2u);
    EXPECT_EQ(second->events.size(), 1u);
    EXPECT_TRUE(other->events.empty());
}

TEST_F(SessionFilterTest, SessionIsBoundToTheLinkThatOpenedIt)
{
    LSmartPointer<CLinkRecorder> intruder(new CLinkRecorder());
    strategy->addSession(SESSION, SessionRecord{42, 7, link->sessionOwner()});
    strategy->ensureSession(SESSION, SessionRecord{43, 8, intruder->sessionOwner()}); // keeps the binding
    for (uint16_t type : {types::BROKER_ACTIVITY_QRY, types::START_TRADING_ACT, types::OPTION_TRADE_SUMMARY_QRY}) {
        SCOPED_TRACE(type);
        LMessagePtr<CWyvMessage> request = clientRequest(type, "A.B.C", SESSION);
        const bool isAction = type == types::START_TRADING_ACT;
        const bool isQuery = type == types::BROKER_ACTIVITY_QRY;
        auto check = [&](ISessionLink& who) {
            return isAction  ? strategy->checkActionFor(request, who)
                   : isQuery ? strategy->checkQueryFor(request, who)
                             : strategy->checkSubscriptionFor(request, who);
        };
        EXPECT_FALSE(check(*intruder));
        pump();
        ASSERT_EQ(intruder->responses.size(), 1u);
        EXPECT_EQ(resultCodeOf(intruder->responses[0]), 8);
        EXPECT_EQ(intruder->responses[0]->getTypeId(), isAction ? 83 : 66);
        intruder->responses.clear();
        EXPECT_TRUE(check(*link));
        pump();
    }
    EXPECT_EQ(passed(), 3u);
}

TEST_F(SessionFilterTest, SessionMaintenance)
{
    strategy->addSession(1, SessionRecord{5, 5});
    strategy->removeSession(1);
    SessionRecord record;
    EXPECT_TRUE(strategy->findSessionRecord(1, record)) << "session 1 stays";
    uint64_t out = 0;
    EXPECT_FALSE(strategy->removeSelectiveSession(out));
    EXPECT_EQ(out, 1u);

    strategy->addMessagePermissions(SESSION, 5, CMessagePermissionRecord());
    EXPECT_EQ(strategy->permissionCount(SESSION), 0u);

    knownSession();
    strategy->addMessagePermissions(SESSION, 5, CMessagePermissionRecord());
    strategy->addMessagePermissions(SESSION, 5, CMessagePermissionRecord());
    EXPECT_EQ(strategy->permissionCount(SESSION), 2u);
    knownSession(); // filed again: its records go
    EXPECT_EQ(strategy->permissionCount(SESSION), 0u);

    strategy->addMessagePermissions(SESSION, 5, CMessagePermissionRecord());
    strategy->removeSession(SESSION);
    EXPECT_FALSE(strategy->findSessionRecord(SESSION, record));
    EXPECT_EQ(strategy->permissionCount(SESSION), 0u);

    strategy->ensureSession(SESSION, SessionRecord{9, 3});
    ASSERT_TRUE(strategy->findSessionRecord(SESSION, record));
    EXPECT_EQ(record.userId, 9);
    strategy->ensureSession(SESSION, SessionRecord{10, 4});
    ASSERT_TRUE(strategy->findSessionRecord(SESSION, record));
    EXPECT_EQ(record.brokerNumber, 4);

    // Dropped with the server link: its records go with it, as nothing
    // could reach them again.
    strategy->addMessagePermissions(SESSION, 5, CMessagePermissionRecord());
    EXPECT_TRUE(strategy->removeSelectiveSession(out));
    EXPECT_EQ(out, SESSION);
    EXPECT_FALSE(strategy->findSessionRecord(SESSION, record));
    EXPECT_EQ(strategy->permissionCount(SESSION), 0u);

    const std::string log = capture.text();
    EXPECT_NE(log.find("Cannot update invalid session"), std::string::npos);
    EXPECT_NE(log.find("Missing Session, adding again"), std::string::npos);
}

} // namespace
