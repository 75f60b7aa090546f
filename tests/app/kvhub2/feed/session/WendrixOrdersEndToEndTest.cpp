// The session feed service's order side end to end: the real WyvClient
// against wyvsim, WyvComApi loaded through the COM runtime, the feed
// services driven by the test pump as the data manager drives them.
#include "app/kvhub2/model/WendrixApiConversions.h"
#include "tests/app/WyvComApi/OrderFixture.h"
#include "tests/app/kvhub2/support/FeedPump.h"

#include <regex>

using namespace ulmar;
using namespace wyv::test;
using ulmar::test::TFeedPump;

namespace {

// Sends orders and view subscriptions through the feed service to a wyvsim process and checks both
// directions: the messages that come back to the items, and the order frames that wyvsim wrote to
// disk. The suite setup replaces the simulator with one whose user may trade, then has it record
// order frames. A test sets its permissions, logs in, subscribes items through the pump and polls
// until the expected messages have arrived. Simulator and frame file are shared by the suite,
// while services, pump and collected log lines are new for each test.
constexpr std::int64_t ConnectionItem = 100;

// The frame file grows over the whole suite, so the first test's exact count of three frames holds
// only while no other test has sent an order before it.
class WendrixOrdersEndToEnd : public ComFixture {
protected:
    // The replacement simulator takes the port found in the fixture's address list, so the
    // addresses the client already has stay valid. The old process is deleted before the new one
    // starts because both use that port, and the users file is written before the start that names
    // it on the command line.
    static void SetUpTestSuite()
    {
        ComFixture::SetUpTestSuite();
        // The user trades and sees the order system (its status, views and schedules).
        std::smatch port;
        const std::string list = readFile(*s_root + "/data/IPList.xml");
        // An ASSERT in this function leaves just this function; with no port found, the fixture's
        // own simulator is left running.
        ASSERT_TRUE(std::regex_search(list, port, std::regex("port=\"([0-9]+)\"")));
        delete s_sim;
        writeOwnerOnly(*s_root + "/sim/users.txt",
                       "user alice password=secret id=1001 group=3 broker=42 features=5 markets=ASX\n");
        s_sim = new CChildProcess({std::getenv("WYV_SIM"), "--users", *s_root + "/sim/users.txt", "--port",
                                   port[1].str(), "--log", *s_root + "/sim/requests.log"});
        std::string line;
        ASSERT_TRUE(s_sim->readUntil("wyvsim: listening on 127.0.0.1:", line)) << line;
        s_frames = new std::string(*s_root + "/sim/orders.bin");
        // Recording is switched on through the simulator's input, and the wait for its "ok oms"
        // reply makes sure that no test logs in before the command has been taken.
        s_sim->writeLine("oms frames " + *s_frames);
        std::string reply;
        ASSERT_TRUE(s_sim->readUntil("ok oms", reply)) << reply;
    }
    static void TearDownTestSuite()
    {
        delete s_frames;
        ComFixture::TearDownTestSuite();
    }
    // Returns once the API service reports that it is running, which comes before the order system
    // is online; a test that sends orders has to wait for that separately. A failed ASSERT here
    // ends the helper, not the calling test.
    void LogIn(const char* user, const char* password)
    {
        TDataDefinition_WendrixExtConnection d;
        d.ApplicationId = "Host";
        d.Version = "2.0";
        d.UserName = user;
        d.Password = password;
        pump.Connect(d, ConnectionItem);
        ASSERT_TRUE(pump.PumpUntil([&] { return pump.Api.State() == TFeedSvc_WendrixApi::stRunning; }))
            << testing::PrintToString(Logged());
    }
    // TakeLog hands over the entries since its last call, so they are gathered in a member. A
    // condition polled many times can therefore still find a line that an earlier poll took out of
    // the log.
    std::vector<std::string> Logged()
    {
        for (auto& e : services.TakeLog())
            lines.push_back(e.Text);
        return lines;
    }
    // The cast is unchecked: M has to be the class that really carries this message type. Several
    // types may share a class, as the order views do with TDataMessage_OrderViewRow. The pointers
    // are borrowed from the pump.
    template <class M>
    std::vector<const M*> Of(std::int64_t id, int type)
    {
        std::vector<const M*> out;
        for (const TDataMessage* m : pump.Of(id, type))
            out.push_back(static_cast<const M*>(m));
        return out;
    }
    // Translates a gateway status into the application's own numbering, in which the responses are
    // compared. A status with no counterpart is recorded as a failure, but the test goes on.
    static std::uint8_t OwnStatus(int wyvStatus)
    {
        std::uint8_t own = 0;
        EXPECT_TRUE(TWendrixApi::TryWyvToOrderStatus(wyvStatus, own));
        return own;
    }
    // The order response of the item with the status, once it has come.
    // The first response with the status, or with `orReported`: the service's
    // report may overtake the request's answer, and then the order goes
    // straight to the reported status.
    const TDataMessage_OrderResponse* Response(std::int64_t id, int wyvStatus, int orReported = -1)
    {
        const std::uint8_t own = OwnStatus(wyvStatus);
        // The -1 stands for "no second status" and lies outside the 0 to 255 that OwnStatus can
        // return, so it cannot equal a translated status.
        const int reported = orReported < 0 ? -1 : OwnStatus(orReported);
        const TDataMessage_OrderResponse* found = nullptr;
        // The pump's result is not looked at: after a time-out `found` is still null, and callers
        // test for that. The `!found` condition keeps the earliest match when one pass brings
        // several.
        pump.PumpUntil([&] {
            for (const auto* m : Of<TDataMessage_OrderResponse>(id, dmtOrderResponse))
                if (!found && (m->OrderStatus == own || m->OrderStatus == reported))
                    found = m;
            return found != nullptr;
        });
        return found;
    }
    // Counts by walking the headers, without running the decoder, so it is cheap enough to poll.
    // The file may not exist or may end inside a header while the simulator is writing; fewer than
    // four remaining bytes end the walk.
    static std::size_t FrameCount()
    {
        const std::string bytes = readFile(*s_frames);
        std::size_t n = 0;
        for (std::size_t p = 0; p + 4 <= bytes.size(); ++n) {
            // Bytes 2 and 3 hold the frame length, low byte first: 0x2C 0x01 gives 44 + 256 = 300.
            // The casts to unsigned keep a byte above 0x7F from being sign-extended into the upper
            // bits.
            const std::size_t length = static_cast<uint8_t>(bytes[p + 2]) | static_cast<uint8_t>(bytes[p + 3]) << 8;
            // A length below 12 ends the count; a zero length would otherwise leave `p` where it
            // is and loop for ever.
            if (length < 12)
                break;
            p += length;
        }
        return n;
    }
    // Every order request wyvsim has recorded, as the decoder prints it.
    static std::string Decoded()
    {
        // WYV_SOURCE_DIR and WYV_PYTHON have to be set, since a std::string cannot be built from
        // the null that getenv returns for a missing variable.
        const std::string source = std::getenv("WYV_SOURCE_DIR");
        const std::string data = source + "/src/da/message/data/";
        const std::string out = *s_root + "/sim/orders.txt";
        // Standard error is redirected after standard output, so both land in the output file and
        // the decoder's own complaint appears in the failure text below.
        const std::string cmd = std::string(std::getenv("WYV_PYTHON")) + " " + source + "/tests/tools/wyvdecode.py " +
                                *s_frames + " " + data + "system_fields.csv " + data + "main_fields.csv > " + out +
                                " 2>&1";
        EXPECT_EQ(0, std::system(cmd.c_str())) << readFile(out);
        return readFile(out);
    }
    // The decoded frames, each as its lines.
    static std::vector<std::string> Frames()
    {
        std::vector<std::string> frames;
        std::istringstream in(Decoded());
        // A line starting with "frame type=" opens a new entry and the lines after it are added to
        // that entry; anything printed before the first such line is dropped. Each line gets its
        // newline back, which the whole-line checks in the order test rely on.
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("frame type=", 0) == 0)
                frames.emplace_back();
            if (!frames.empty())
                frames.back() += l + "\n";
        }
        return frames;
    }

    // Allocated in the suite setup and freed in its teardown, because the static helpers need the
    // path without a test object.
    static inline std::string* s_frames = nullptr;
    // Declared before the pump, which is constructed from it; members are destroyed in reverse, so
    // the pump goes first.
    TServices services;
    TFeedPump pump{services};
    std::vector<std::string> lines;
};

// Runs one order through new, amend and cancel, with a refused order in between, and then reads
// the recorded frames. The amend and the cancel both refer to the ClOrdId that came back for the
// new order, so the steps cannot be reordered.
TEST_F(WendrixOrdersEndToEnd, NewAmendAndCancelReachTheServiceAndTheirStatusesComeBack)
{
    TDataDefinition_OrderResponse order;
    order.SetInt(ocRequestType, ortNew);
    order.SetInt(ocProductIdentificationType, 0);
    order.SetText(ocAccountCode, ACCOUNT);
    order.SetText(ocSymbol, "BHP");
    order.SetInt(ocMarketId, 1);
    order.SetInt(ocOrderQty, 300);
    order.SetInt(ocLimitPrice, 451235); // 45.1235 in ten-thousandths: 45124 in the gateway's thousandths (even)
    order.SetInt(ocSide, osBuy);
    order.SetInt(ocOrdType, '2');
    // The application's value 1 leaves as the character '0', which the decoded frame shows as 48.
    order.SetInt(ocTimeInForce, 1);
    services.Permissions().AsxTrading = true;
    LogIn("alice", "secret");
    // Orders go once the order system is online.
    ASSERT_TRUE(pump.PumpUntil([&] {
        const auto all = Logged();
        return std::count(all.begin(), all.end(), "FeedSvc WendrixApi: Received OmsStatusChanged.  Status: 2") > 0;
    })) << testing::PrintToString(Logged());
    pump.Subscribe(pump.Api, 1, order, 0, "", 0);

    const auto* accepted = Response(1, wyvcom::eTOrdStatus_ACCEPTED_BY_OMS, wyvcom::eTOrdStatus_NEW);
    ASSERT_NE(accepted, nullptr) << testing::PrintToString(Logged());
    // Copied out of the message, since the amend, the cancel and the checks on frames and log all
    // need it later.
    const std::string clOrdId = accepted->ClOrdId;
    EXPECT_FALSE(clOrdId.empty());
    EXPECT_EQ(accepted->DataItemId, 1);

    // A user without trading rights: the refusal, and nothing sent.
    services.Permissions().AsxTrading = false;
    // A copy of the valid order, so the missing permission is what gets it refused. The
    // distinctive account code lets the check on the decoded frames show that nothing of it was
    // sent.
    TDataDefinition_OrderResponse refused = order;
    refused.SetText(ocAccountCode, "REFUSED");
    pump.Subscribe(pump.Api, 2, refused, 0, "", 0);
    pump.Pass();
    ASSERT_EQ(pump.Of(2, dmtOrderResponse).size(), 1u);
    EXPECT_EQ(pump.Of(2, dmtOrderResponse)[0]->ErrorText, "Cannot subscribe to OrderCommand as Trading not enabled");
    services.Permissions().AsxTrading = true;

    TDataDefinition_OrderResponse amend;
    amend.SetInt(ocRequestType, ortAmend);
    amend.SetInt(ocProductIdentificationType, 0);
    amend.SetText(ocAccountCode, ACCOUNT);
    // ClOrdId of the order to change. The amend sets a new quantity and no limit price.
    amend.SetText(ocOrigRequestId, clOrdId);
    amend.SetText(ocSymbol, "BHP");
    amend.SetInt(ocOrderQty, 200);
    amend.SetInt(ocSide, osBuy);
    pump.Subscribe(pump.Api, 3, amend, 0, "", 0);
    ASSERT_NE(Response(3, wyvcom::eTOrdStatus_ACCEPTED_BY_OMS, wyvcom::eTOrdStatus_REPLACED), nullptr)
        << testing::PrintToString(Logged());

    TDataDefinition_OrderResponse cancel;
    cancel.SetInt(ocRequestType, ortCancel);
    cancel.SetInt(ocProductIdentificationType, 0);
    cancel.SetText(ocAccountCode, ACCOUNT);
    // Still the ClOrdId of the first order, not one from the amend's response; the third frame is
    // checked for the same value.
    cancel.SetText(ocOrigRequestId, clOrdId);
    pump.Subscribe(pump.Api, 4, cancel, 0, "", 0);
    ASSERT_NE(Response(4, wyvcom::eTOrdStatus_ACCEPTED_BY_OMS, wyvcom::eTOrdStatus_CANCELED), nullptr)
        << testing::PrintToString(Logged());

    // An order response can arrive before the frame is on disk, so the file is polled. The wait
    // accepts three or more frames, and the exact count after it then fails if the refused order
    // was sent too.
    ASSERT_TRUE(pump.PumpUntil([] { return FrameCount() >= 3; }));
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 3u) << Decoded();
    // The appended newline ties the match to the end of the line: "Side = 49" does not match "Side
    // = 490". The start is not tied, so a longer field name with the same ending would match as
    // well.
    const auto has = [](const std::string& frame, const std::string& line) {
        return frame.find(line + "\n") != std::string::npos;
    };
    // Texts quoted; the FIX codes as their character values ('1' is 49).
    for (const char* line :
         {"AccountCode = \"ACC1\"", "Instrument.Symbol = \"BHP\"", "Instrument.SecurityExchange = \"ASX\"",
          "OrderQtyData.OrderQty = 300", "Price = 45124", "Side = 49", "OrdType = 50", "TimeInForce = 48"})
        EXPECT_TRUE(has(frames[0], line)) << line << "\n" << frames[0];
    const std::string original = "OrigClOrdID = \"" + clOrdId + "\"";
    for (const std::string& line : {original, std::string("OrderQtyData.OrderQty = 200")})
        EXPECT_TRUE(has(frames[1], line)) << line << "\n" << frames[1];
    EXPECT_TRUE(has(frames[2], original)) << frames[2];
    EXPECT_EQ(Decoded().find("REFUSED"), std::string::npos);

    // Later statuses of the order keep reaching its item.
    const auto responses = pump.Of(1, dmtOrderResponse);
    // The response that accepted the order and at least one more: the item stays subscribed while
    // the amend and the cancel run under items of their own.
    EXPECT_GE(responses.size(), 2u);
    const auto all = Logged();
    EXPECT_NE(std::find(all.begin(), all.end(),
                        "FeedSvc WendrixApi: Received OrderCommandStatus Update.  ClOrdId: " + clOrdId),
              all.end());
    for (const auto& line : all)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(WendrixOrdersEndToEnd, ViewsHoldingsBrokerageAndFixStatusDeliverTheirMessages)
{
    services.Permissions().AsxTrading = true;
    LogIn("alice", "secret");
    TDataDefinition_OrderExecReport reports;
    reports.AggregationId = "ACC1";
    reports.AggregationType = agAccount;
    TDataDefinition_Holdings holdings;
    holdings.AccountId = "ACC1";
    TDataDefinition_BrokerageSchedule brokerage;
    TDataDefinition_WendrixServiceStatus fix(0);
    pump.Subscribe(pump.Api, 11, reports, 0, "", 0);
    pump.Subscribe(pump.Api, 12, holdings, 0, "", 0);
    pump.Subscribe(pump.Api, 13, brokerage, 0, "", 0);
    pump.Subscribe(pump.Api, 14, fix, 0, "", 0);
    EXPECT_EQ(pump.Api.SubscriptionCount(), 4u);

    // Looks through all status messages received so far, so a view counts as synchronised from the
    // first such message on, whatever follows it.
    const auto synchronised = [&](std::int64_t id) {
        for (const auto* m : Of<TDataMessage_WendrixViewStatus>(id, dmtWendrixViewStatus))
            if (m->HasStatus && m->Status == dsSynchronised)
                return true;
        return false;
    };
    // Three schedule messages are awaited because the checks further down read elements 0 and 2.
    ASSERT_TRUE(pump.PumpUntil([&] {
        return synchronised(11) && synchronised(12) && pump.Of(13, dmtBrokerageSchedule).size() >= 3;
    })) << testing::PrintToString(Logged());

    const auto rows = Of<TDataMessage_OrderViewRow>(11, dmtOrderExecReport);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.front()->ReplacementSnapshot);
    EXPECT_EQ(rows.front()->Row.Text(TOrderViewData::fAccountId), "ACC1");
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const auto* r) {
                                return r->Row.Has(TOrderViewData::fRequestId) &&
                                       r->Row.Text(TOrderViewData::fRequestId) == "A1";
                            }))
        <<
        [&] {
            std::string ids;
            for (const auto* r : rows)
                ids += (r->Row.Has(TOrderViewData::fRequestId) ? r->Row.Text(TOrderViewData::fRequestId) : "-") + " ";
            return ids;
        }();

    const auto held = Of<TDataMessage_Holdings>(12, dmtHoldings);
    ASSERT_FALSE(held.empty());
    // `any_of` because the position of the BHP row is not fixed. Quantities are in
    // ten-thousandths, so a holding of 500 is 5,000,000.
    EXPECT_TRUE(std::any_of(held.begin(), held.end(), [](const auto* h) {
        const THolding& row = h->Holdings.at(0);
        return row.SecurityCode == "BHP" && row.Int(THolding::fTotalHolding) == std::int64_t{500} * 10000;
    })) << testing::PrintToString(Logged());

    ASSERT_EQ(pump.Of(13, dmtBrokerageSchedulesInterfaceWrapper).size(), 1u);
    // The message stays with the pump and the pointer is used again after more pumping, when the
    // calculation is polled.
    const auto* calculator =
        Of<TDataMessage_BrokerageSchedulesInterfaceWrapper>(13, dmtBrokerageSchedulesInterfaceWrapper)[0];
    const auto schedules = Of<TDataMessage_BrokerageSchedule>(13, dmtBrokerageSchedule);
    EXPECT_EQ(schedules[0]->Code, "C");
    EXPECT_EQ(schedules[0]->Description, "Calculated");
    EXPECT_TRUE(schedules[0]->ReplacementSnapshot);
    EXPECT_FALSE(schedules[0]->ReplacementIncrement); // the first piece
    EXPECT_TRUE(schedules[0]->Preliminary);
    EXPECT_FALSE(schedules[2]->Preliminary); // the last
    // Polled, because the calculator message can be there before the calculation gives its final
    // answer. The expected 50000 is 1/200 of the 10000000 passed in.
    ASSERT_TRUE(pump.PumpUntil([&] { return calculator->Brokerage->CalculateBrokerage("C", 10000000, 1) == 50000; }));

    // The FIX online status: one message when made, then one per change.
    ASSERT_TRUE(pump.PumpUntil([&] {
        const auto got = Of<TDataMessage_ExtServiceStatus>(14, dmtExtServiceStatus);
        return !got.empty() && got.back()->StateInfo.Online;
    })) << testing::PrintToString(Logged());
    // The vector returned by Of is a temporary, but the message it points to belongs to the pump,
    // so the reference outlives this statement.
    const auto& state = Of<TDataMessage_ExtServiceStatus>(14, dmtExtServiceStatus).back()->StateInfo;
    EXPECT_EQ(state.ServiceStatus, gssNormal);
    EXPECT_FALSE(state.Invalid);
    EXPECT_EQ(state.TimezoneName, "AUS-East");

    // Gone: the objects are let go and their events reach nobody.
    for (std::int64_t id : {11, 12, 13, 14})
        pump.Api.Unsubscribe(id);
    EXPECT_EQ(pump.Api.SubscriptionCount(), 0u);
}

// Five views are run through the same checks from a table. Each counts as delivered once a row
// with one of its known request ids has arrived, so neither the order of the rows nor further rows
// matter.
TEST_F(WendrixOrdersEndToEnd, TheOtherViewsDeliverTheServicesRows)
{
    services.Permissions().AsxTrading = true;
    services.Permissions().DtrOrderAuthorisation = true;
    LogIn("alice", "secret");
    TDataDefinition_FillHistory fills;
    fills.AccountIds = {"ACC1"};
    TDataDefinition_OrderAudit audit;
    audit.AccountId = "ACC1"; // the account's trail
    TDataDefinition_AccountLinkedOrders linked;
    linked.AggregationId = "LINK1";
    linked.AggregationType = agAccount;
    TDataDefinition_AdviserOrders adviser;
    adviser.RequestType = 3; // all open
    TDataDefinition_OrderAuthorisationView authorisations;
    authorisations.AuthoriserType = 0;
    // The entries refer to the definitions above without copying them, so those have to stay alive
    // and be filled in before they are subscribed.
    const struct {
        const char* name;
        std::int64_t item;
        const TDataDefinition& definition;
        std::uint8_t rowType;
        std::vector<std::string> requestIds; // of the service's snapshot; one is enough
    } cases[] = {
        {"fills", 21, fills, dmtFillHist, {"F1", "F2"}},
        {"audit", 22, audit, dmtOrderAudit, {"U1", "U2"}},
        {"linked orders", 23, linked, dmtLinkedOrders, {"L1", "L2"}},
        {"adviser orders", 24, adviser, dmtAdviserOrders, {"B1", "R1", "A1"}},
        {"authorisations", 25, authorisations, dmtOrderAuthorisationViewUpdate, {"K1", "K2"}},
    };
    for (const auto& c : cases)
        pump.Subscribe(pump.Api, c.item, c.definition, 0, "", 0);
    EXPECT_EQ(pump.Api.SubscriptionCount(), std::size(cases));

    // Gives the first row of the case whose request id is listed, or null. Rows without a request
    // id are passed over before their text is read.
    const auto rowOf = [&](const auto& c) -> const TDataMessage_OrderViewRow* {
        for (const auto* r : Of<TDataMessage_OrderViewRow>(c.item, c.rowType))
            if (r->Row.Has(TOrderViewData::fRequestId) &&
                std::count(c.requestIds.begin(), c.requestIds.end(), r->Row.Text(TOrderViewData::fRequestId)))
                return r;
        return nullptr;
    };
    ASSERT_TRUE(pump.PumpUntil([&] {
        return std::all_of(std::begin(cases), std::end(cases), [&](const auto& c) { return rowOf(c) != nullptr; });
    })) <<
        [&] {
            // Built only on failure: names the views still without a matching row and how many
            // messages of any type each received, which tells a silent view from one with
            // unexpected rows.
            std::string missing;
            for (const auto& c : cases)
                if (!rowOf(c))
                    missing += std::string(c.name) + " (" + std::to_string(pump.Of(c.item).size()) + " messages) ";
            return missing + testing::PrintToString(Logged());
        }();
    for (const auto& c : cases) {
        // Cannot be null here, since the ASSERT above ended the test unless rowOf had found a row
        // for all cases.
        const auto* row = rowOf(c);
        EXPECT_TRUE(row->Row.Has(TOrderViewData::fOrderStatus)) << c.name;
        EXPECT_NE(row->Row.ApfcStatusText(), "") << c.name;
    }
    // The authorisation view's object comes first, for the item to act on.
    const auto intf = Of<TDataMessage_OrderAuthorisationViewIntf>(25, dmtOrderAuthorisationViewIntf);
    ASSERT_EQ(intf.size(), 1u);
    EXPECT_NE(intf[0]->View, nullptr);

    for (const auto& c : cases)
        pump.Api.Unsubscribe(c.item);
    EXPECT_EQ(pump.Api.SubscriptionCount(), 0u);
}

} // namespace
