// The session's views through the COM runtime, against the real gateway and
// wyvsim: order views, authorisation views, holdings, market status and
// brokerage, their snapshots, updates, failures, retries and recovery.
#include "tests/app/WyvComApi/ComFixture.h"

#include "app/WyvComApi/link/HostQueue.h"
#include "platform/com/Date.h"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

namespace wyv::test {

namespace {

std::string argText(com::BSTR b) { return com::wideToAnsi(com::bstrView(b)); }
std::string argText(const com::VARIANT& v)
{
    std::ostringstream out;
    switch (v.vt) {
        case com::VT_EMPTY: return "empty";
        case com::VT_I4: return "i4:" + std::to_string(v.lVal);
        case com::VT_I8: return "i8:" + std::to_string(v.llVal);
        case com::VT_DATE: {
            com::DateParts p;
            com::partsFromDate(v.date, p);
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                          p.second);
            return text;
        }
        default: return "vt" + std::to_string(v.vt);
    }
}
template <class T>
requires std::is_arithmetic_v<T> || std::is_enum_v<T> std::string argText(T value)
{
    return std::to_string(static_cast<long long>(value));
}

template <class... A>
std::vector<std::string> argList(A... a)
{
    return {argText(a)...};
}

// Every event of one view, and the arguments of every update.
struct CViewEvents : CEvents {
    std::vector<std::vector<std::string>> updates;
};

class COrderViewSink : public CTestSink<wyvcom::IOrderViewEventsSink, &wyvcom::DIID__IOrderViewEvents> {
public:
    CViewEvents* events = nullptr;
    template <class... A>
    com::HRESULT update(A... a)
    {
        events->updates.push_back(argList(a...));
        const auto& u = events->updates.back();
        events->add("update " + u[0] + " " + u[1] + " " + u.back());
        return com::S_OK;
    }
    com::HRESULT OnUpdate(com::BSTR a1, com::BSTR a2, com::BSTR a3, com::LONG a4, com::LONG a5, com::BSTR a6,
                          com::BSTR a7, com::LONG a8, com::BSTR a9, wyvcom::eTSide a10, com::VARIANT a11, com::LONG a12,
                          com::LONG a13, com::LONG a14, wyvcom::eTTimeInForce a15, com::VARIANT a16,
                          wyvcom::eTOrderCapacity a17, com::BSTR a18, wyvcom::eTExecType a19, wyvcom::eTOrdStatus a20,
                          wyvcom::eTExecRestatementReason a21, com::VARIANT a22, com::LONG a23, com::LONG a24,
                          com::LONG a25, com::LONG a26, com::LONG a27, com::VARIANT a28, com::BSTR a29, com::LONG a30,
                          com::LONG a31, com::LONG a32, com::LONG a33, com::BSTR a34, com::BSTR a35, com::BSTR a36,
                          com::BSTR a37, com::BSTR a38, com::BSTR a39, wyvcom::eTOrdType a40, com::VARIANT a41,
                          wyvcom::eTargetStrategy a42, com::BSTR a43, wyvcom::eWyvBool a44,
                          com::VARIANT_BOOL a45) override
    {
        return update(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21,
                      a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32, a33, a34, a35, a36, a37, a38, a39, a40,
                      a41, a42, a43, a44, a45);
    }
    com::HRESULT OnCommandError(wyvcom::eCommandType kind, com::BSTR id, com::LONG code, com::BSTR text) override
    {
        return events->add("error " + std::to_string(kind) + " " + argText(id) + " " + std::to_string(code) + " " +
                           argText(text)),
               com::S_OK;
    }
    com::HRESULT OnStatusChanged(wyvcom::eViewStatus s) override
    {
        return events->add("view " + std::to_string(s)), com::S_OK;
    }
};

class CAuthSink : public CTestSink<wyvcom::IAuthorisationViewEventsSink, &wyvcom::DIID__IAuthorisationViewEvents> {
public:
    CViewEvents* events = nullptr;
    template <class... A>
    com::HRESULT update(A... a)
    {
        events->updates.push_back(argList(a...));
        const auto& u = events->updates.back();
        events->add("update " + u[0] + " " + u[1] + " " + u.back());
        return com::S_OK;
    }
    com::HRESULT OnViewUpdate(com::BSTR a1, com::BSTR a2, com::BSTR a3, com::LONG a4, com::LONG a5, com::BSTR a6,
                              com::BSTR a7, com::LONG a8, com::BSTR a9, wyvcom::eTSide a10, com::VARIANT a11,
                              com::LONG a12, com::LONG a13, com::LONG a14, wyvcom::eTTimeInForce a15, com::VARIANT a16,
                              wyvcom::eTOrderCapacity a17, com::BSTR a18, wyvcom::eTExecType a19,
                              wyvcom::eTOrdStatus a20, wyvcom::eTExecRestatementReason a21, com::VARIANT a22,
                              com::LONG a23, com::LONG a24, com::LONG a25, com::LONG a26, com::LONG a27,
                              com::VARIANT a28, com::BSTR a29, com::LONG a30, com::LONG a31, com::LONG a32,
                              com::LONG a33, com::BSTR a34, com::BSTR a35, com::BSTR a36, com::BSTR a37, com::BSTR a38,
                              com::BSTR a39, wyvcom::eTOrdType a40, com::VARIANT a41, wyvcom::eTargetStrategy a42,
                              com::BSTR a43, wyvcom::eWyvBool a44, com::VARIANT_BOOL a45) override
    {
        return update(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21,
                      a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32, a33, a34, a35, a36, a37, a38, a39, a40,
                      a41, a42, a43, a44, a45);
    }
    com::HRESULT AuthoriseResponse(com::BSTR id, com::LONG code, com::BSTR text) override
    {
        return events->add("authorised " + argText(id) + " " + std::to_string(code) + " " + argText(text)), com::S_OK;
    }
    com::HRESULT OnSubscriptionError(com::LONG code, com::BSTR text) override
    {
        return events->add("error " + std::to_string(code) + " " + argText(text)), com::S_OK;
    }
    com::HRESULT OnStatusChanged(wyvcom::eViewStatus s) override
    {
        return events->add("view " + std::to_string(s)), com::S_OK;
    }
};

class CHoldingsSink : public CTestSink<wyvcom::IHoldingsEventsSink, &wyvcom::DIID__IHoldingsEvents> {
public:
    CViewEvents* events = nullptr;
    com::HRESULT OnUpdate(com::BSTR a1, com::VARIANT a2, com::BSTR a3, com::BSTR a4, com::VARIANT a5, com::BSTR a6,
                          com::VARIANT a7, com::VARIANT a8, com::VARIANT a9, com::VARIANT a10, com::VARIANT a11,
                          com::VARIANT a12, com::VARIANT a13, com::VARIANT a14, com::VARIANT a15, com::VARIANT a16,
                          com::VARIANT a17, com::VARIANT a18, com::VARIANT a19, com::VARIANT a20, com::VARIANT a21,
                          com::VARIANT a22, com::VARIANT a23, com::VARIANT_BOOL a24) override
    {
        events->updates.push_back(argList(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17,
                                          a18, a19, a20, a21, a22, a23, a24));
        const auto& u = events->updates.back();
        return events->add("holding " + u[0] + " " + u[3] + " " + u[4] + " " + u.back()), com::S_OK;
    }
    com::HRESULT OnCommandError(com::LONG code, com::BSTR text) override
    {
        return events->add("error " + std::to_string(code) + " " + argText(text)), com::S_OK;
    }
    com::HRESULT OnStatusChanged(wyvcom::eViewStatus s) override
    {
        return events->add("view " + std::to_string(s)), com::S_OK;
    }
};

class CStatusSink : public CTestSink<wyvcom::IFixOnlineStatusEventsSink, &wyvcom::DIID__IFixOnlineStatusEvents> {
public:
    CViewEvents* events = nullptr;
    com::HRESULT StatusChanged() override { return events->add("changed"), com::S_OK; }
};

class CBrokerageSink : public CTestSink<wyvcom::IBrokerageEventsSink, &wyvcom::DIID__IBrokerageEvents> {
public:
    CViewEvents* events = nullptr;
    com::HRESULT OnNewSchedule(com::BSTR code, com::BSTR description, com::LONG mask, std::int16_t firstLast) override
    {
        return events->add("schedule " + argText(code) + " " + argText(description) + " " + std::to_string(mask) + " " +
                           std::to_string(firstLast)),
               com::S_OK;
    }
    com::HRESULT OnUpdateSchedule(com::BSTR, com::BSTR, com::LONG) override
    {
        return events->add("update schedule"), com::S_OK;
    }
    com::HRESULT OnStatusChanged(wyvcom::eViewStatus s) override
    {
        return events->add("view " + std::to_string(s)), com::S_OK;
    }
};

class COrderStatusSink : public CTestSink<wyvcom::IWyvOrderEventsSink, &wyvcom::DIID__IWyvOrderEvents> {
public:
    CViewEvents* events = nullptr;
    com::HRESULT OrderStatusChanged(com::BSTR, com::LONG, com::BSTR, wyvcom::eTOrdStatus status) override
    {
        return events->add("order " + std::to_string(status)), com::S_OK;
    }
};

// Without pumping: the library's events for this thread wait in its queue.
bool hostEventsWaiting()
{
    winmsg::MSG msg{};
    return winmsg::PeekMessage(msg, comapi::WM_HOST_EVENTS, comapi::WM_HOST_EVENTS, false);
}

bool waitWithoutPumping(const std::function<bool()>& pred, milliseconds timeout = seconds(30))
{
    const auto end = steady_clock::now() + timeout;
    while (!pred()) {
        if (steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

class ComViews : public ComFixture {
protected:
    void SetUp() override
    {
        m_session = initialisedSession(m_events, m_sink);
        ASSERT_NE(m_session, nullptr);
    }
    void TearDown() override
    {
        simCommand("fail clear");
        if (m_session)
            m_session->Release();
        if (m_sink)
            m_sink->Release();
    }
    // One control command, once wyvsim has taken it.
    static void simCommand(const std::string& command)
    {
        s_sim->writeLine(command);
        std::string line;
        EXPECT_TRUE(s_sim->readUntil("ok fail", line)) << command << ": " << line;
    }
    // Logged in with the order system online.
    void loginOnline(const char* user)
    {
        login(m_session, user, "pw");
        ASSERT_TRUE(pumpUntil([&] { return m_events.count("status 2") == 1; }))
            << testing::PrintToString(m_events.lines);
        ASSERT_TRUE(pumpUntil([&] { return m_events.count("oms 2") == 1; })) << testing::PrintToString(m_events.lines);
    }
    wyvcom::IOrderView* orderView(wyvcom::eCommandType kind, const char* link, CViewEvents& events,
                                  com::IUnknown*& sink)
    {
        com::VARIANT none{};
        com::VariantInit(&none);
        com::BSTR b = bstr(link);
        wyvcom::IOrderView* view = nullptr;
        EXPECT_EQ(m_session->Subscribe(kind, b, none, none, &view), com::S_OK) << lastErrorText();
        com::SysFreeString(b);
        if (view)
            sink = adviseSink<COrderViewSink>(view, wyvcom::DIID__IOrderViewEvents, events);
        return view;
    }

    // An order view of the account, active and synchronised (a failure is
    // reported; the view is handed back all the same).
    wyvcom::IOrderView* synchronisedView(const char* link, CViewEvents& events, com::IUnknown*& sink)
    {
        wyvcom::IOrderView* view = orderView(wyvcom::CommandType_ExecReportByAccount, link, events, sink);
        if (!view)
            return nullptr;
        EXPECT_EQ(view->Activate(), com::S_OK);
        EXPECT_TRUE(pumpUntil([&] { return events.count("view 3") == 1; })) << testing::PrintToString(events.lines);
        return view;
    }

    CEvents m_events;
    com::IUnknown* m_sink = nullptr;
    wyvcom::IWyvCom* m_session = nullptr;
};

} // namespace

using Lines = std::vector<std::string>;

TEST_F(ComViews, AnOrderViewGivesItsSnapshotThenItsUpdates)
{
    loginOnline("dave");
    CViewEvents events;
    com::IUnknown* sink = nullptr;
    wyvcom::IOrderView* view = orderView(wyvcom::CommandType_ExecReportByAccount, "ACC1", events, sink);
    ASSERT_NE(view, nullptr);
    wyvcom::eViewStatus status = wyvcom::eViewStatus_Error;
    EXPECT_EQ(view->get_Status(&status), com::S_OK);
    EXPECT_EQ(status, wyvcom::eViewStatus_Inactive);
    EXPECT_EQ(requestLog().find("ACC1.ORD.OMS_4"), std::string::npos); // nothing before Activate
    EXPECT_EQ(view->Activate(), com::S_OK);
    EXPECT_EQ(view->Activate(), com::S_OK); // the second changes nothing
    ASSERT_TRUE(pumpUntil([&] { return events.count("update ACC1 R1 0") == 2; }))
        << testing::PrintToString(events.lines);
    // The snapshot (cleanup on its first report only), then the stream; the
    // stream's first report may come while the snapshot is still arriving.
    Lines seen = events.lines;
    const auto streamed = std::find(seen.begin(), seen.end(), "update ACC1 C9 0");
    ASSERT_NE(streamed, seen.end()) << testing::PrintToString(events.lines);
    seen.erase(streamed);
    EXPECT_EQ(seen, (Lines{"view 1", "view 2", "update ACC1 B1 -1", "update ACC1 R1 0", "update ACC1 A1 0",
                           "update ACC1 A1 0", "view 3", "update ACC1 R1 0"}));
    EXPECT_EQ(view->get_Status(&status), com::S_OK);
    EXPECT_EQ(status, wyvcom::eViewStatus_Synchronised);
    EXPECT_NE(requestLog().find("OrderViewQryReq\tACC1.ORD.OMS_4"), std::string::npos);
    view->Release();
    sink->Release();
}

// The stream's reports wait in the view for the host's thread; a view the
// host lets go with some still waiting fires none of them, and goes.
TEST_F(ComViews, AStreamReachesTheHostsThreadInOrderAndAReleasedViewFiresNoMore)
{
    loginOnline("dave");
    CViewEvents events;
    com::IUnknown* sink = nullptr;
    wyvcom::IOrderView* view = orderView(wyvcom::CommandType_ExecReportByAccount, "STREAM7", events, sink);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Activate(), com::S_OK);
    // The stream numbers its reports (SecondaryOrderID; the snapshot's have none).
    auto streamed = [&] {
        return std::count_if(events.updates.begin(), events.updates.end(),
                             [](const auto& u) { return std::stol(u[3]) > 0; });
    };
    ASSERT_TRUE(pumpUntil([&] { return events.count("view 3") == 1 && streamed() >= 3; }))
        << testing::PrintToString(events.lines);
    // Not pumping lets reports wait in the view.
    pumpUntil([] { return !hostEventsWaiting(); });
    EXPECT_TRUE(waitWithoutPumping([] { return hostEventsWaiting(); }));
    view->Release();
    const size_t fired = events.lines.size();
    pumpUntil([] { return false; }, milliseconds(500));
    EXPECT_EQ(events.lines.size(), fired) << testing::PrintToString(events.lines);
    // They came in order, each once.
    std::vector<long> sequence;
    for (const auto& u : events.updates)
        if (std::stol(u[3]) > 0)
            sequence.push_back(std::stol(u[3]));
    EXPECT_TRUE(std::adjacent_find(sequence.begin(), sequence.end(), std::greater_equal<long>()) == sequence.end())
        << testing::PrintToString(sequence);
    for (std::thread::id t : events.threads)
        EXPECT_EQ(t, std::this_thread::get_id());
    sink->Release();
}

// A snapshot larger than one answer holds comes in parts (from the service,
// then from the gateway's cache): one NotSynchronised, every report with the
// cleanup flag on the first only, Synchronised after the last.
TEST_F(ComViews, ASnapshotInPartsIsOneSnapshotAtTheView)
{
    loginOnline("dave");
    CViewEvents events;
    com::IUnknown* sink = nullptr;
    wyvcom::IOrderView* view = synchronisedView("MANY", events, sink);
    ASSERT_NE(view, nullptr);
    std::set<std::string> many;
    size_t cleanups = 0, beforeSynchronised = 0;
    for (const std::string& line : events.lines) {
        if (line == "view 3")
            break;
        if (line.rfind("update ", 0) != 0)
            continue;
        ++beforeSynchronised;
        cleanups += line.size() > 3 && line.compare(line.size() - 3, 3, " -1") == 0;
    }
    for (const auto& u : events.updates)
        if (u[1].rfind('M', 0) == 0)
            many.insert(u[1]);
    EXPECT_EQ(many.size(), 300u);
    EXPECT_GE(beforeSynchronised, 300u);
    EXPECT_EQ(cleanups, 1u);
    ASSERT_GE(events.lines.size(), 3u);
    EXPECT_EQ(events.lines[0], "view 1");
    EXPECT_EQ(events.lines[1], "view 2");
    EXPECT_EQ(events.lines[2].substr(events.lines[2].size() - 3), " -1");
    EXPECT_EQ(events.count("view 2"), 1u);
    view->Release();
    sink->Release();
}

// The other kinds: each asks with its own request at its address, gives its
// snapshot (the cleanup flag on its first report only; two parts for the
// audit trail and the linked orders) between NotSynchronised and
// Synchronised, then its updates.
TEST_F(ComViews, FillAuditLinkedAndAdviserViewsGiveTheirSnapshotsAndUpdates)
{
    struct Case {
        wyvcom::eCommandType kind;
        const char* link;
        const char* request; // as wyvsim logs it
        Lines orders;        // ClOrdID and cleanup flag of each OnUpdate, in order
    };
    const Case cases[] = {
        {wyvcom::CommandType_FillHist, "ACC1", "OrderFillQryReq\tACC1.ORD.OMS_4", {"F2 -1", "F1 0", "F3 0", "F4 0"}},
        {wyvcom::CommandType_Audit, "ACC1", "OrderAuditQryReq\tACC1.ORD.OMS_4", {"U1 -1", "U2 0", "U3 0"}},
        {wyvcom::CommandType_LinkedOrdersByAccount,
         "ACC1",
         "LinkedOrdersQryReq\tACC1.ORD.OMS_4",
         {"L1 -1", "L2 0", "L3 0"}},
        {wyvcom::CommandType_LinkedOrdersByBroker, "4", "LinkedOrdersQryReq\tB_4.ORD.OMS_4", {"L1 -1", "L2 0", "L3 0"}},
        {wyvcom::CommandType_AdviserView, "dave", "OrderViewQryReq\tdave.DB.OMS_4", {"B1 -1", "R1 0", "A1 0", "A1 0"}},
    };
    loginOnline("dave");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        CViewEvents events;
        com::IUnknown* sink = nullptr;
        wyvcom::IOrderView* view = orderView(c.kind, c.link, events, sink);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Activate(), com::S_OK);
        ASSERT_TRUE(pumpUntil([&] { return events.updates.size() >= c.orders.size(); }))
            << testing::PrintToString(events.lines) << requestLog();
        Lines orders, statuses;
        for (const auto& u : events.updates)
            orders.push_back(u[1] + " " + u.back());
        orders.resize(c.orders.size());
        EXPECT_EQ(orders, c.orders) << testing::PrintToString(events.lines);
        for (const std::string& line : events.lines)
            if (line.rfind("view ", 0) == 0)
                statuses.push_back(line);
        EXPECT_EQ(statuses, (Lines{"view 1", "view 2", "view 3"})) << testing::PrintToString(events.lines);
        EXPECT_NE(requestLog().find(c.request), std::string::npos) << requestLog();
        view->Release();
        sink->Release();
    }
}

// The account's order updates, which the session subscribes with the
// account's first order: a failure the session retries goes out again at
// once and tells nothing; any other failure is the session's OnCommandError.
TEST_F(ComViews, AFailedOrderUpdateSubscriptionIsRetriedOrTold)
{
    loginOnline("dave");
    auto sendOrder = [&](const char* account) {
        wyvcom::IWyvOrder* order = nullptr;
        ASSERT_EQ(m_session->CreateOrder(&order), com::S_OK) << lastErrorText();
        com::BSTR a = bstr(account), symbol = bstr("BHP");
        EXPECT_EQ(order->put_AccountCode(a), com::S_OK);
        EXPECT_EQ(order->put_Symbol(symbol), com::S_OK);
        EXPECT_EQ(order->New(), com::S_OK) << lastErrorText();
        com::SysFreeString(a);
        com::SysFreeString(symbol);
        order->Release();
    };
    auto requests = [](const std::string& address) {
        const std::string log = requestLog(), line = "OrderViewQryReq\t" + address;
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    simCommand("fail 4117 2 1");
    sendOrder("RETRY1");
    ASSERT_TRUE(pumpUntil([&] { return requests("RETRY1.ORD.OMS_4") == 2; })) << requestLog();
    simCommand("fail 4117 8 1");
    sendOrder("DENY1");
    ASSERT_TRUE(pumpUntil([&] {
        return m_events.count(
                   "command error 1 DENY1 8 Order View Subscription failed for account "
                   "'DENY1' with error DENIED") == 1;
    })) << testing::PrintToString(m_events.lines);
    EXPECT_EQ(requests("DENY1.ORD.OMS_4"), 1u);
    for (const std::string& line : m_events.lines)
        EXPECT_EQ(line.find("command error 1 RETRY1"), std::string::npos) << line;
}

TEST_F(ComViews, TheArgumentsOfAFullAnEmptyAndASmallReportFollowTheTable)
{
    loginOnline("dave");
    CViewEvents events;
    com::IUnknown* sink = nullptr;
    wyvcom::IOrderView* view = synchronisedView("FULL", events, sink);
    ASSERT_NE(view, nullptr);
    ASSERT_GE(events.updates.size(), 2u);
    const Lines full{"ACC9",
                     "FULL1",
                     "M42",
                     "7",
                     "5",
                     "FULL0",
                     "ACC9",
                     "50",
                     "BHP",
                     "49",
                     "2023-11-14 22:13:20",
                     "1000",
                     "1200",
                     "1100",
                     "48",
                     "2023-11-15 22:13:20",
                     "65",
                     "E77",
                     "70",
                     "49",
                     "51",
                     "2023-11-17 22:13:20",
                     "100",
                     "1210",
                     "700",
                     "300",
                     "1205",
                     "2023-11-15 00:00:00",
                     "filled in part",
                     "45",
                     "1995",
                     "2995",
                     "3995",
                     "STD",
                     "LINK7",
                     "GIVER",
                     "TAKER",
                     "note text",
                     "G",
                     "50",
                     "2023-11-14 22:15:00",
                     "3",
                     "P=1",
                     "1",
                     "-1"};
    EXPECT_EQ(events.updates[0], full);
    const std::string M = "~#@$NULL_";
    const Lines empty{"FULL", "EMPTY1", M,     "0",     "0",     M,    M,     "-1",  M,     "127",   "empty", "0",
                      "-1",   "-1",     "127", "empty", "127",   M,    "127", "127", "127", "empty", "0",     "0",
                      "-1",   "-1",     "-1",  "empty", M,       "-1", "-1",  "-1",  "-1",  M,       M,       M,
                      M,      M,        M,     "0",     "empty", "0",  M,     "27",  "0"};
    EXPECT_EQ(events.updates[1], empty);
    ASSERT_GE(events.updates.size(), 3u);
    const Lines small{
        "FULL", "SMALL1", M,    "2",   "1",     M,       M,   "-1",    "ANZ", "50",  "2023-11-14 22:13:20",
        "0",    "900",    "-1", "127", "empty", "127",   M,   "70",    "50",  "127", "empty",
        "0",    "0",      "5",  "-1",  "-1",    "empty", "t", "-1",    "-1",  "-1",  "-1",
        M,      M,        M,    M,     M,       M,       "0", "empty", "0",   M,     "0",
        "0"};
    EXPECT_EQ(events.updates[2], small);
    view->Release();
    sink->Release();
}

TEST_F(ComViews, FailedAnswersGiveTheirTextsAndAreSentAgain)
{
    loginOnline("dave");
    struct Case {
        const char* account;
        const char* script;
        Lines errors; // before the snapshot
    } cases[] = {
        {"ACC2",
         "fail 4117 8",
         {"error 1 ACC2 8 Order View Subscription failed for accountlink 'ACC2' with error DENIED"}},
        {"ACC3", "fail 4117 2", {}}, // TIMEOUT: sent again at once, nothing fired
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        simCommand(c.script);
        CViewEvents events;
        com::IUnknown* sink = nullptr;
        wyvcom::IOrderView* view = synchronisedView(c.account, events, sink);
        ASSERT_NE(view, nullptr);
        Lines before(events.lines.begin() + 1,
                     std::find(events.lines.begin(), events.lines.end(), std::string("view 2")));
        EXPECT_EQ(before, c.errors) << testing::PrintToString(events.lines);
        view->Release();
        sink->Release();
    }
}

// A second view of an account whose stream runs fast: the gateway answers it
// from its cache while the stream goes on, and the bus may bring a live
// report first. It waits for the whole snapshot: none comes before
// NotSynchronised and the cleanup.
TEST_F(ComViews, AViewsUpdatesWaitForItsSnapshotsFirstAnswer)
{
    loginOnline("dave");
    auto rate = [](const char* perSecond) {
        s_sim->writeLine(std::string("rate ") + perSecond);
        std::string line;
        EXPECT_TRUE(s_sim->readUntil("ok rate", line)) << line;
    };
    rate("1000");
    CViewEvents live;
    com::IUnknown* liveSink = nullptr;
    wyvcom::IOrderView* streaming = synchronisedView("FAST1", live, liveSink);
    for (int i = 0; streaming && i < 10; ++i) {
        CViewEvents events;
        com::IUnknown* sink = nullptr;
        wyvcom::IOrderView* view = synchronisedView("FAST1", events, sink);
        if (!view)
            break;
        const auto snapshot = std::find(events.lines.begin(), events.lines.end(), std::string("view 2"));
        EXPECT_EQ(Lines(events.lines.begin(), snapshot), Lines{"view 1"}) << testing::PrintToString(events.lines);
        const bool reported = snapshot != events.lines.end() && snapshot + 1 != events.lines.end();
        EXPECT_TRUE(reported) << testing::PrintToString(events.lines);
        if (reported) {
            EXPECT_EQ((snapshot + 1)->substr((snapshot + 1)->size() - 3), " -1")
                << testing::PrintToString(events.lines);
        }
        view->Release();
        sink->Release();
    }
    rate("10");
    ASSERT_NE(streaming, nullptr);
    streaming->Release();
    liveSink->Release();
}

TEST_F(ComViews, DatesOfAWrongTypeOrOutsideTheMessageTimeAreRefused)
{
    loginOnline("dave");
    com::VARIANT text{}, late{}, none{};
    com::VariantInit(&none);
    com::VariantInit(&text);
    text.vt = com::VT_BSTR;
    text.bstrVal = bstr("2024-01-01");
    com::VariantInit(&late);
    late.vt = com::VT_DATE;
    com::DateParts parts{2100, 1, 1, 0, 0, 0, 0};
    ASSERT_TRUE(com::dateFromParts(parts, late.date));
    struct Case {
        const com::VARIANT& from;
        const com::VARIANT& to;
        const char* error;
    } cases[] = {{text, none, "FromDate invalid value"},
                 {none, text, "ToDate invalid value"},
                 {late, none, "FromDate invalid value"},
                 {none, late, "ToDate invalid value"}};
    com::BSTR link = bstr("ACC4");
    for (const Case& c : cases) {
        wyvcom::IOrderView* view = nullptr;
        EXPECT_EQ(m_session->Subscribe(wyvcom::CommandType_ExecReportByAccount, link, c.from, c.to, &view),
                  com::E_INVALIDARG);
        EXPECT_EQ(lastErrorText(), c.error);
        EXPECT_EQ(view, nullptr);
    }
    com::BSTR empty = bstr("");
    wyvcom::IOrderView* view = nullptr;
    EXPECT_EQ(m_session->Subscribe(wyvcom::CommandType_ExecReportByAccount, empty, none, none, &view),
              com::E_INVALIDARG);
    EXPECT_EQ(lastErrorText(), "OrderAccountLink is NULL");
    com::SysFreeString(empty);
    com::SysFreeString(link);
    com::VariantClear(&text);
}

TEST_F(ComViews, AnAuthorisationViewFollowsTheBrokersRequestsAndAuthorises)
{
    loginOnline("dave");
    CViewEvents events;
    wyvcom::IAuthorisationView* view = nullptr;
    ASSERT_EQ(m_session->SubscribeAuthorisationView(wyvcom::eAuthorisationType_Authorisation, &view), com::S_OK);
    com::IUnknown* sink = adviseSink<CAuthSink>(view, wyvcom::DIID__IAuthorisationViewEvents, events);
    EXPECT_EQ(view->Activate(), com::S_OK);
    ASSERT_TRUE(pumpUntil([&] { return events.count("view 3") == 1 && events.updates.size() == 5; }))
        << testing::PrintToString(events.lines);
    // No party of role 3: an empty account.
    EXPECT_EQ(events.lines, (Lines{"view 1", "view 2", "update  K1 -1", "update  K2 0", "view 3", "update  K3 0",
                                   "update  K1 0", "update  K4 0"}));
    EXPECT_NE(requestLog().find("OrderAuthorisationQryReq\t4.OAU.OMS_4"), std::string::npos);
    simCommand("fail 8216 8");
    com::BSTR id = bstr("K1"), none = bstr("");
    EXPECT_EQ(view->Authorise(id, wyvcom::eAcception_Accepted, none), com::S_OK);
    ASSERT_TRUE(pumpUntil([&] { return events.count("authorised K1 8 DENIED") == 1; }))
        << testing::PrintToString(events.lines);
    // Answered: accepted, then one the service does not accept (its text).
    EXPECT_EQ(view->Authorise(id, wyvcom::eAcception_Accepted, none), com::S_OK);
    ASSERT_TRUE(pumpUntil([&] { return events.count("authorised K1 0 ") == 1; }))
        << testing::PrintToString(events.lines);
    com::BSTR reason = bstr("too large");
    EXPECT_EQ(view->Authorise(id, wyvcom::eAcception_Rejected, reason), com::S_OK);
    ASSERT_TRUE(pumpUntil([&] { return events.count("authorised K1 -86 Not accepted") == 1; }))
        << testing::PrintToString(events.lines);
    EXPECT_NE(requestLog().find("OrderAuthoriseQryReq\t4.OAU.OMS_4"), std::string::npos) << requestLog();
    com::SysFreeString(reason);
    com::SysFreeString(id);
    com::SysFreeString(none);
    view->Release();
    sink->Release();
}

TEST_F(ComViews, HoldingsGiveTheirSnapshotThenChangesAndTheirFailures)
{
    loginOnline("dave");
    com::VARIANT none{};
    com::VariantInit(&none);
    com::BSTR account = bstr("ACC1");
    CViewEvents events;
    wyvcom::IHoldings* holdings = nullptr;
    ASSERT_EQ(m_session->SubscribeForHoldings(account, none, &holdings), com::S_OK);
    com::IUnknown* sink = adviseSink<CHoldingsSink>(holdings, wyvcom::DIID__IHoldingsEvents, events);
    EXPECT_EQ(holdings->Activate(), com::S_OK);
    ASSERT_TRUE(pumpUntil([&] { return events.count("view 3") == 1 && events.updates.size() == 5; }))
        << testing::PrintToString(events.lines);
    EXPECT_EQ(events.lines,
              (Lines{"view 1", "view 2", "holding ACC1 abc i4:7 -1", "holding ACC1 BHP i4:500 0",
                     "holding ACC1 ANZ i4:20 0", "view 3", "holding ACC1 BHP i4:100 0", "holding ACC1 BHP i4:-30 0"}));
    holdings->Release();
    sink->Release();

    // A refused answer, then the retry after the wait.
    simCommand("fail 513 8");
    CViewEvents refused;
    com::BSTR other = bstr("ACC5");
    ASSERT_EQ(m_session->SubscribeForHoldings(other, none, &holdings), com::S_OK);
    sink = adviseSink<CHoldingsSink>(holdings, wyvcom::DIID__IHoldingsEvents, refused);
    EXPECT_EQ(holdings->Activate(), com::S_OK);
    ASSERT_TRUE(pumpUntil([&] { return refused.count("view 3") == 1; })) << testing::PrintToString(refused.lines);
    EXPECT_EQ(refused.lines[1], "error 8 Holdings QryReq failed with error: DENIED");
    holdings->Release();
    sink->Release();

    com::VARIANT text{};
    com::VariantInit(&text);
    text.vt = com::VT_BSTR;
    text.bstrVal = bstr("x");
    EXPECT_EQ(m_session->SubscribeForHoldings(account, text, &holdings), com::E_INVALIDARG);
    EXPECT_EQ(lastErrorText(), "FromDate invalid value");
    com::BSTR empty = bstr("");
    EXPECT_EQ(m_session->SubscribeForHoldings(empty, none, &holdings), com::E_INVALIDARG);
    EXPECT_EQ(lastErrorText(), "AccountId is NULL");
    com::VariantClear(&text);
    for (com::BSTR b : {account, other, empty})
        com::SysFreeString(b);
}

TEST_F(ComViews, AMarketStatusIsSharedPerMarketTextAndFollowsTheMarket)
{
    loginOnline("dave");
    com::BSTR empty = bstr(""), upper = bstr("ASX"), lower = bstr("asx");
    wyvcom::IFixOnlineStatus *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(m_session->SubscribeFixOnlineStatus(empty, &a), com::S_OK);
    ASSERT_EQ(m_session->SubscribeFixOnlineStatus(upper, &b), com::S_OK);
    ASSERT_EQ(m_session->SubscribeFixOnlineStatus(lower, &c), com::S_OK);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    CViewEvents events;
    com::IUnknown* sink = adviseSink<CStatusSink>(a, wyvcom::DIID__IFixOnlineStatusEvents, events);
    wyvcom::eOnlineStatus online = wyvcom::OnlineStatus_OFFLINE;
    // The status is set before its event reaches this thread: wait for both.
    ASSERT_TRUE(pumpUntil([&] {
        a->get_OnlineStatus(&online);
        return online == wyvcom::OnlineStatus_ONLINE && events.count("changed") >= 1;
    })) << testing::PrintToString(events.lines);
    EXPECT_GE(events.count("changed"), 1u);
    wyvcom::eMarketStatus market = wyvcom::eMarketStatus_UNKNOWN;
    EXPECT_EQ(a->get_MarketStatus(&market), com::S_OK);
    EXPECT_EQ(static_cast<int>(market), 16);
    com::VARIANT_BOOL closed = com::VARIANT_TRUE;
    EXPECT_EQ(a->get_MarketClosed(&closed), com::S_OK);
    EXPECT_EQ(closed, com::VARIANT_FALSE);
    EXPECT_NE(requestLog().find("MarketOnlineStatusQryReq\tCLI.MKTST.ASX_4"), std::string::npos);
    for (auto* s : {a, b, c})
        s->Release();
    sink->Release();
    for (com::BSTR t : {empty, upper, lower})
        com::SysFreeString(t);
}

TEST_F(ComViews, TheBrokerageFollowsTheGroupsSchedulesAndCalculates)
{
    loginOnline("erin");
    wyvcom::IBrokerage *brokerage = nullptr, *again = nullptr;
    ASSERT_EQ(m_session->GetBrokerageInterface(&brokerage), com::S_OK);
    ASSERT_EQ(m_session->GetBrokerageInterface(&again), com::S_OK);
    EXPECT_EQ(brokerage, again);
    again->Release();
    com::BSTR code = bstr("C");
    com::LONG value = -1;
    EXPECT_EQ(brokerage->CalculateBrokerage(code, 10000000, 1, &value), com::S_OK);
    EXPECT_EQ(value, 0); // nothing stored yet
    CViewEvents events;
    com::IUnknown* sink = adviseSink<CBrokerageSink>(brokerage, wyvcom::DIID__IBrokerageEvents, events);
    EXPECT_EQ(brokerage->Activate(), com::S_OK);
    // The snapshot, then the one update (every stored schedule again, no status).
    ASSERT_TRUE(pumpUntil([&] { return events.count("schedule E  1 2") == 2; }))
        << testing::PrintToString(events.lines);
    EXPECT_EQ(events.lines, (Lines{"view 1", "view 2", "schedule C Calculated 1 1", "schedule D Dealer 1 0",
                                   "schedule E  1 2", "view 3", "schedule SCHED0  1 1", "schedule C Calculated 1 0",
                                   "schedule D Dealer 1 0", "schedule E  1 2"}))
        << testing::PrintToString(events.lines);
    EXPECT_NE(requestLog().find("BrokerageScheduleQryReq\t3.BSC.OMS_42"), std::string::npos);
    struct Case {
        std::int64_t turnover;
        std::int16_t securityType;
        com::LONG brokerage;
    } cases[] = {{10000000, 1, 50000}, {1000000, 1, 20000}, {200000000, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(brokerage->CalculateBrokerage(code, c.turnover, c.securityType, &value), com::S_OK);
        EXPECT_EQ(value, c.brokerage) << c.turnover;
    }
    com::SysFreeString(code);
    brokerage->Release();
    sink->Release();
}

TEST_F(ComViews, ALostGatewayTurnsViewsOfflineAndTheyResubscribeAfterTheRelogin)
{
    loginOnline("dave");
    CViewEvents events;
    com::IUnknown* sink = nullptr;
    wyvcom::IOrderView* view = synchronisedView("ACC6", events, sink);
    ASSERT_NE(view, nullptr);
    CChildProcess stop({std::getenv("WYV_CLIENT_PROGRAM"), "-k"});
    EXPECT_EQ(stop.wait(10000), 0);
    ASSERT_TRUE(pumpUntil([&] { return events.count("view 1") == 2; })) << testing::PrintToString(events.lines);
    // Restarted, logged in again, the order system back: a new snapshot.
    ASSERT_TRUE(pumpUntil([&] { return events.count("view 3") == 2; }, seconds(60)))
        << testing::PrintToString(events.lines);
    const auto second = std::find(events.lines.begin() + 1, events.lines.end(), std::string("view 1"));
    ASSERT_NE(second, events.lines.end());
    const auto snapshot = std::find(second, events.lines.end(), std::string("view 2"));
    ASSERT_NE(snapshot, events.lines.end());
    EXPECT_EQ(*(snapshot + 1), "update ACC6 B1 -1"); // cleanup again on the first report
    view->Release();
    sink->Release();
}

TEST_F(ComViews, TheHarnessPrintsTheEventsOfEveryViewItHolds)
{
    CChildProcess host({std::getenv("WYV_COMHOST")}, {"WYVCOM_PASSWORD=pw"});
    std::vector<std::string> lines;
    // The host hears its events only while it pumps: it pumps until it has
    // printed the line.
    auto printed = [&](const std::string& prefix) {
        const auto end = steady_clock::now() + seconds(60);
        // Not once it has ended (a command failed).
        while (steady_clock::now() < end && host.wait(0) < 0) {
            host.writeLine("pump 100");
            for (std::string line; host.readLine(line, 200);) {
                lines.push_back(line);
                if (line.rfind(prefix, 0) == 0)
                    return true;
            }
        }
        return false;
    };
    // Each view, once the one before has its snapshot.
    for (const auto& [command, line] : std::vector<std::pair<const char*, const char*>>{
             {"init", ""},
             {"login dave Host 2.0", ""},
             {"wait 2 30000", ""},
             {"view ACC1", "OrderView.OnStatusChanged ViewStatus=Synchronised"},
             {"holdings ACC1", "Holdings.OnStatusChanged ViewStatus=Synchronised"},
             {"authorise", "AuthorisationView.OnStatusChanged ViewStatus=Synchronised"},
             {"status", ""},
             {"brokerage", "Brokerage.OnStatusChanged ViewStatus=Synchronised"},
             {"brokerage SCHED0 1500000", ""},
             {"authorise K1 accept", "AuthorisationView.AuthoriseResponse ClOrdId='K1'"},
             {"disconnect", ""}}) {
        host.writeLine(command);
        if (*line) {
            EXPECT_TRUE(printed(line)) << line << "\n" << testing::PrintToString(lines);
        }
    }
    host.closeInput();
    for (std::string line; host.readLine(line, 30000);)
        lines.push_back(line);
    EXPECT_EQ(host.wait(20000), 0);
    auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    for (const char* expected :
         {"OrderView.OnStatusChanged ViewStatus=Synchronised", "Holdings.OnStatusChanged ViewStatus=Synchronised",
          "AuthorisationView.OnStatusChanged ViewStatus=Synchronised",
          "Brokerage.OnStatusChanged ViewStatus=Synchronised", "Brokerage.CalculateBrokerage SCHED0 1500000 30000"})
        EXPECT_TRUE(has(expected)) << expected << "\n" << testing::PrintToString(lines);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("OrderView.OnUpdate AccountId='ACC1' ClOrderID='B1'", 0) == 0;
    })) << testing::PrintToString(lines);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("AuthorisationView.AuthoriseResponse ClOrdId='K1'", 0) == 0;
    })) << testing::PrintToString(lines);
}

// Every kind of object that fires from the library's threads (last: the
// gateway keeps what these subscriptions changed, the brokerage's schedules
// among it): its events
// reach this (single-threaded) host's thread in the order fired, those of a
// host call at once and behind what was queued before; an object the host
// lets go while some of its events wait in the queue fires none of them.
TEST_F(ComViews, EveryObjectsEventsReachTheHostsThreadInOrderAndNoneAfterItsRelease)
{
    using Open = std::function<com::IUnknown*(CViewEvents&, com::IUnknown * &sink)>;
    auto activated = [](auto* view) {
        EXPECT_EQ(view->Activate(), com::S_OK);
        return static_cast<com::IUnknown*>(view);
    };
    struct Case {
        const char* name;
        const char* user; // the fixture's session logs in first; none: the case makes its own session
        Open open;
        Lines head; // the first events, in this order
        std::function<bool(const CViewEvents&)> done;
    } cases[] = {
        // Accounts of their own: the other tests see the service's state.
        {"order view",
         "dave",
         [&](CViewEvents& e, com::IUnknown*& sink) -> com::IUnknown* {
             wyvcom::IOrderView* view = orderView(wyvcom::CommandType_ExecReportByAccount, "HOSTQ", e, sink);
             return view ? activated(view) : nullptr;
         },
         // The snapshot's first part; a live report may come before its next part.
         {"view 1", "view 2", "update HOSTQ B1 -1"},
         [](const CViewEvents& e) { return e.count("view 3") == 1; }},
        {"authorisation view",
         "erin",
         [&](CViewEvents& e, com::IUnknown*& sink) -> com::IUnknown* {
             wyvcom::IAuthorisationView* view = nullptr;
             EXPECT_EQ(m_session->SubscribeAuthorisationView(wyvcom::eAuthorisationType_Authorisation, &view),
                       com::S_OK);
             if (!view)
                 return nullptr;
             sink = adviseSink<CAuthSink>(view, wyvcom::DIID__IAuthorisationViewEvents, e);
             return activated(view);
         },
         {"view 1", "view 2", "update  K1 -1", "update  K2 0", "view 3"},
         [](const CViewEvents& e) { return e.count("view 3") == 1 && e.updates.size() == 5; }},
        {"holdings",
         "dave",
         [&](CViewEvents& e, com::IUnknown*& sink) -> com::IUnknown* {
             com::VARIANT none{};
             com::VariantInit(&none);
             com::BSTR account = bstr("HOSTQ");
             wyvcom::IHoldings* holdings = nullptr;
             EXPECT_EQ(m_session->SubscribeForHoldings(account, none, &holdings), com::S_OK);
             com::SysFreeString(account);
             if (!holdings)
                 return nullptr;
             sink = adviseSink<CHoldingsSink>(holdings, wyvcom::DIID__IHoldingsEvents, e);
             return activated(holdings);
         },
         {"view 1", "view 2", "holding HOSTQ abc i4:7 -1", "holding HOSTQ BHP i4:500 0", "holding HOSTQ ANZ i4:20 0",
          "view 3"},
         [](const CViewEvents& e) { return e.count("view 3") == 1 && e.updates.size() == 5; }},
        {"market status",
         "dave",
         [&](CViewEvents& e, com::IUnknown*& sink) -> com::IUnknown* {
             com::BSTR market = bstr("ASX");
             wyvcom::IFixOnlineStatus* status = nullptr;
             EXPECT_EQ(m_session->SubscribeFixOnlineStatus(market, &status), com::S_OK);
             com::SysFreeString(market);
             if (status)
                 sink = adviseSink<CStatusSink>(status, wyvcom::DIID__IFixOnlineStatusEvents, e);
             return status;
         },
         {"changed"},
         [](const CViewEvents& e) { return e.count("changed") >= 1; }},
        {"brokerage",
         "erin",
         [&](CViewEvents& e, com::IUnknown*& sink) -> com::IUnknown* {
             wyvcom::IBrokerage* brokerage = nullptr;
             EXPECT_EQ(m_session->GetBrokerageInterface(&brokerage), com::S_OK);
             if (!brokerage)
                 return nullptr;
             sink = adviseSink<CBrokerageSink>(brokerage, wyvcom::DIID__IBrokerageEvents, e);
             return activated(brokerage);
         },
         // What the gateway holds of the group's schedules by now.
         {"view 1", "view 2"},
         [](const CViewEvents& e) { return e.count("view 3") == 1; }},
        {"order",
         "dave",
         [&](CViewEvents& e, com::IUnknown*& sink) -> com::IUnknown* {
             wyvcom::IWyvOrder* order = nullptr;
             EXPECT_EQ(m_session->CreateOrder(&order), com::S_OK);
             if (!order)
                 return nullptr;
             sink = adviseSink<COrderStatusSink>(order, wyvcom::DIID__IWyvOrderEvents, e);
             com::BSTR account = bstr("HOSTQ2"), symbol = bstr("BHP");
             order->put_AccountCode(account);
             order->put_Symbol(symbol);
             com::SysFreeString(account);
             com::SysFreeString(symbol);
             EXPECT_EQ(order->New(), com::S_OK) << lastErrorText();
             return order;
         },
         // The send method's event (no status yet), then the answer's or, when
         // the report overtakes it, the report's.
         {"order -1"},
         [](const CViewEvents& e) {
             return e.count("order " + std::to_string(wyvcom::eTOrdStatus_ACCEPTED_BY_OMS)) +
                        e.count("order " + std::to_string(wyvcom::eTOrdStatus_NEW)) >=
                    1;
         }},
        {"session",
         nullptr,
         [&](CViewEvents& e, com::IUnknown*& sink) -> com::IUnknown* {
             wyvcom::IWyvCom* session = initialisedSession(e, sink);
             if (session)
                 login(session, "dave", "pw");
             return session;
         },
         {"status 1", "status 2"},
         [](const CViewEvents& e) { return e.count("status 2") == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A session of the case's own, logged in when it asks.
        TearDown();
        m_events = CEvents();
        SetUp();
        if (c.user)
            loginOnline(c.user);
        // The events in order, each on this thread.
        CViewEvents events;
        com::IUnknown* sink = nullptr;
        com::IUnknown* object = c.open(events, sink);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(pumpUntil([&] { return c.done(events); })) << testing::PrintToString(events.lines);
        EXPECT_EQ(Lines(events.lines.begin(), events.lines.begin() + std::min(c.head.size(), events.lines.size())),
                  c.head);
        for (std::thread::id t : events.threads)
            EXPECT_EQ(t, std::this_thread::get_id());
        object->Release();
        sink->Release();

        // Let go with events waiting: none of them fires.
        pumpUntil([] { return !hostEventsWaiting(); });
        CViewEvents late;
        object = c.open(late, sink);
        ASSERT_NE(object, nullptr);
        const size_t fired = late.lines.size(); // those of the host's own call
        EXPECT_TRUE(waitWithoutPumping([] { return hostEventsWaiting(); }));
        // The library holds the object while it hands an answer over, and an
        // event may fire while it does: the host's release is the last one
        // once that hold has ended.
        EXPECT_TRUE(waitWithoutPumping([&] {
            object->AddRef();
            return object->Release() == 1;
        }));
        object->Release();
        pumpUntil([] { return false; }, milliseconds(500));
        EXPECT_EQ(late.lines.size(), fired) << testing::PrintToString(late.lines);
        sink->Release();
    }
}

} // namespace wyv::test
