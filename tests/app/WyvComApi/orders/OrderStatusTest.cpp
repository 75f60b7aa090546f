// What an order's status and events become after the service's answers,
// scripted failures and execution reports; the harness's order commands.
#include "tests/app/WyvComApi/OrderFixture.h"

namespace wyv::test {
namespace {

TEST_F(Orders, AnswersAndReportsMoveTheStatusAsTheTransitionTableSays)
{
    struct Case {
        const char* name;
        const char* script; // oms fail ..., or null: accepted
        com::HRESULT (wyvcom::IWyvOrder::*method)();
        std::vector<int32_t> statuses; // of the events after the method's own
        int32_t code;                  // SeatsErrorCode of the last event
        std::string text;              // ErrorText of the last event
    };
    const Case cases[] = {
        {"accepted, then the request status report",
         nullptr,
         &wyvcom::IWyvOrder::New,
         {ACCEPTED, wyvcom::eTOrdStatus_NEW},
         0,
         ""},
        {"NOTFOUND", "oms fail NOTFOUND", &wyvcom::IWyvOrder::New, {REJECTED}, 0, "Error: NOTFOUND"},
        {"DENIED on a cancellation", "oms fail DENIED", &wyvcom::IWyvOrder::Cancel, {REJECTED}, 0, "Error: DENIED"},
        {"14 with its text and severity",
         "oms fail 14 5 Price out of range",
         &wyvcom::IWyvOrder::New,
         {REJECTED},
         5,
         "Error: Price out of range"},
        {"12 without text or severity",
         "oms fail 12",
         &wyvcom::IWyvOrder::Amend,
         {REJECTED},
         0,
         "Error: DB QUERY ERROR"},
        {"TIMEOUT asks for the details, which the service never saw",
         "oms fail TIMEOUT",
         &wyvcom::IWyvOrder::New,
         {REJECTED},
         2,
         "Error: Order has been lost"},
        {"TIMEOUT of a back-office amendment is a failure",
         "oms fail TIMEOUT",
         &wyvcom::IWyvOrder::AmendBackOffice,
         {REJECTED},
         0,
         "Error: TIMEOUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.script)
            simCommand(c.script);
        COrder o(s_session);
        o.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
        o.put(&wyvcom::IWyvOrder::put_Symbol, "BHP");
        o.put(&wyvcom::IWyvOrder::put_OrigClOrdID, "O1");
        ASSERT_EQ((o.order->*c.method)(), com::S_OK) << lastErrorText();
        // SENT unless a fast answer came already (the status changes on the
        // bus thread, the events once this thread pumps).
        const int32_t now = o.status();
        EXPECT_TRUE(now == SENT || std::find(c.statuses.begin(), c.statuses.end(), now) != c.statuses.end()) << now;
        ASSERT_TRUE(pumpUntil(
            [&] {
                return o.status() == c.statuses.back() && !o.events.events.empty() &&
                       o.events.events.back().status == c.statuses.back();
            },
            seconds(20)))
            << testing::PrintToString(o.events.events);
        pumpUntil([] { return false; }, milliseconds(100)); // nothing more comes
        auto ev = o.events.events;
        // The gateway may deliver the report before the answer, which then
        // finds the order no longer waiting and is ignored.
        if (!c.script && ev.size() == 2)
            ev.insert(ev.begin() + 1, COrderEvent{o.clOrdId(), 0, "", ACCEPTED});
        ASSERT_EQ(ev.size(), 1 + c.statuses.size()) << testing::PrintToString(ev);
        EXPECT_EQ(ev[0].status, -1);
        for (size_t i = 0; i < c.statuses.size(); ++i)
            EXPECT_EQ(ev[i + 1].status, c.statuses[i]);
        EXPECT_EQ(ev.back().code, c.code);
        EXPECT_EQ(ev.back().text, c.text);
        EXPECT_EQ(ev.back().clOrdId, o.clOrdId());
        EXPECT_EQ(o.status(), c.statuses.back());
        for (std::thread::id t : o.events.threads)
            EXPECT_EQ(t, std::this_thread::get_id());
    }
}

TEST_F(Orders, AStatusQueryOfAnAcceptedOrderAppliesItsReportAndTellsTwice)
{
    COrder o(s_session);
    o.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
    o.put(&wyvcom::IWyvOrder::put_Symbol, "BHP");
    ASSERT_EQ(o.order->New(), com::S_OK);
    ASSERT_TRUE(pumpUntil([&] { return o.status() == wyvcom::eTOrdStatus_NEW; }, seconds(20)))
        << testing::PrintToString(o.events.events);
    const size_t k = o.events.events.size();
    com::BSTR id = nullptr;
    o.order->get_StrOrderID(&id);
    const std::string orderId = text(id);
    EXPECT_EQ(orderId.rfind('W', 0), 0u) << orderId;

    // A status query: no event of its own; the answer's report, then the answer.
    ASSERT_EQ(o.order->RequestDetails(), com::S_OK);
    // SENT until the answer is in, which may already be the case.
    EXPECT_TRUE(o.status() == SENT || o.status() == wyvcom::eTOrdStatus_NEW) << o.status();
    ASSERT_TRUE(o.waitEvents(k + 2)) << testing::PrintToString(o.events.events);
    EXPECT_EQ(o.events.events[k], (COrderEvent{o.clOrdId(), 0, "", wyvcom::eTOrdStatus_NEW}));
    EXPECT_EQ(o.events.events[k + 1], o.events.events[k]);

    // A second order-changing call is refused; the first stays as it was.
    EXPECT_EQ(o.order->Cancel(), com::E_FAIL);
    EXPECT_EQ(lastErrorText(), "Order cancel has been already sent");
    EXPECT_EQ(o.status(), wyvcom::eTOrdStatus_NEW);

    // Released with a query outstanding: once the release returned, its
    // answer is dropped (an answer already being handed over finishes first).
    COrder late(s_session);
    late.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
    ASSERT_EQ(late.order->RequestDetails(), com::S_OK);
    late.order->Release();
    late.order = nullptr;
    const size_t released = late.events.events.size();
    pumpUntil([] { return false; }, milliseconds(300));
    EXPECT_EQ(late.events.events.size(), released);
}

TEST_F(Orders, TheHarnessSendsAnOrderAndPrintsItsEvents)
{
    CChildProcess host({std::getenv("WYV_COMHOST")}, {"WYVCOM_PASSWORD=secret"});
    for (const char* line : {"init", "login alice Host 2.0", "wait 2 30000", "order new", "order set AccountCode ACC1",
                             "order set Symbol BHP", "order set Price 1200", "order set OrderQty 100", "order send New",
                             "order wait answered 20000", "order props", "disconnect"})
        host.writeLine(line);
    host.closeInput();
    std::string line;
    ASSERT_TRUE(host.readUntil("OrderStatusChanged ", line, 30000)) << line;
    // No status before the first answer: unset, as every value not set yet.
    EXPECT_EQ(line.substr(line.rfind(' ')), " Status=unset") << line;
    ASSERT_TRUE(host.readUntil("order ", line, 20000)) << line;
    // Accepted, or already reported as a new order.
    EXPECT_TRUE(line.find(" status AcceptedByOMS ") != std::string::npos ||
                line.find(" status New ") != std::string::npos)
        << line;
    EXPECT_EQ(host.wait(20000), 0);
}

size_t occurrences(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++n;
    return n;
}

// The host lets a session and its order go while the order's answer and
// report are on their way: the last release may then come from the bus
// thread delivering them, and must neither wait for that thread nor give up
// (the other session keeps being served).
TEST_F(Orders, ASessionReleasedWhileItsOrderIsAnsweredEndsOffTheBusThread)
{
    const std::string log = *s_root + "/logs/WyvApi.log";
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        CEvents events;
        com::IUnknown* sink = nullptr;
        wyvcom::IWyvCom* session = loggedInSession(events, sink, "alice", "secret");
        ASSERT_NE(session, nullptr);
        const size_t before = occurrences(readFile(log), "WyvCom shutdown");
        {
            COrder o(session);
            o.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
            o.put(&wyvcom::IWyvOrder::put_Symbol, "BHP");
            ASSERT_EQ(o.order->New(), com::S_OK) << lastErrorText();
            session->Release();
            sink->Release();
        } // the order goes with its answer outstanding
        ASSERT_TRUE(pumpUntil([&] { return occurrences(readFile(log), "WyvCom shutdown") > before; }));
    }
    // The bus was never held up: the remaining session's order is answered.
    COrder o(s_session);
    o.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
    o.put(&wyvcom::IWyvOrder::put_Symbol, "BHP");
    ASSERT_EQ(o.order->New(), com::S_OK) << lastErrorText();
    EXPECT_TRUE(pumpUntil([&] { return o.status() == wyvcom::eTOrdStatus_NEW; }, seconds(20)));
}

TEST_F(Orders, NoLogLineHoldsThePassword)
{
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*s_root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".log")
            continue;
        ++files;
        EXPECT_EQ(readFile(entry.path()).find("secret"), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 0u);
}

} // namespace
} // namespace wyv::test
