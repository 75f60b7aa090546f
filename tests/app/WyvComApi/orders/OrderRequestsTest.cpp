// An order's values and the requests it builds from them, as wyvsim receives
// them and the independent decoder reads them; requests that cannot be built.
#include "tests/app/WyvComApi/OrderFixture.h"

namespace wyv::test {
namespace {

TEST_F(Orders, AFreshOrderReadsItsInitialValuesAndItsNumberedClOrdId)
{
    std::int64_t sessionId = 0;
    ASSERT_EQ(s_session->get_SessionID(&sessionId), com::S_OK);
    // Both orders are created back to back on one session, so their numbers must be neighbours. An
    // order created between them would break the check of b's id.
    COrder a(s_session), b(s_session);
    std::ostringstream prefix;
    // An id is the session id in hex, an underscore and a counter in hex. With session id 0x1f and
    // counter 9, a would be 1f_9 and b 1f_a.
    prefix << std::hex << static_cast<uint64_t>(sessionId) << "_";
    const std::string ida = a.clOrdId(), idb = b.clOrdId();
    ASSERT_EQ(ida.rfind(prefix.str(), 0), 0u) << ida;
    const unsigned na = std::stoul(ida.substr(prefix.str().size()), nullptr, 16);
    EXPECT_EQ(
        idb, prefix.str() + [&] {
            std::ostringstream n;
            // The next id is compared as text, which also fixes the format of the counter:
            // lower-case hex without leading zeros.
            n << std::hex << na + 1;
            return n.str();
        }());
    EXPECT_EQ(a.status(), -1);
    // The variables start with values other than the expected ones, 7 against 0 and 0 against -1,
    // so a getter that returned without writing would be noticed.
    com::LONG code = 7, price = 0, qty = 0, floor = 0;
    EXPECT_EQ(a.order->get_SeatsErrorCode(&code), com::S_OK);
    EXPECT_EQ(code, 0);
    a.order->get_Price(&price);
    a.order->get_OrderQty(&qty);
    a.order->get_MaxFloor(&floor);
    EXPECT_EQ(price, -1);
    EXPECT_EQ(qty, -1);
    EXPECT_EQ(floor, -1);
    wyvcom::eWyvBool locate{};
    a.order->get_LocateReqd(&locate);
    // An unset flag has its own value, distinct from FALSE, so a caller can tell "not given" from
    // "no".
    EXPECT_EQ(locate, wyvcom::eWyvBool_UNDEFINED);
    com::BSTR t = nullptr;
    EXPECT_EQ(a.order->get_ErrorText(&t), com::S_OK);
    EXPECT_EQ(text(t), "");
    EXPECT_EQ(a.order->get_Symbol(nullptr), com::E_POINTER);
    EXPECT_EQ(a.order->get_Price(nullptr), com::E_POINTER);
    // A text keeps what stands before its first NUL.
    const char16_t withNul[] = u"AB\0C";
    // The explicit length of 4 puts the NUL and the C into the BSTR. An allocation that measured
    // the text itself would stop after AB and test nothing.
    com::BSTR b3 = com::SysAllocStringLen(withNul, 4);
    a.order->put_Notes(b3);
    // The caller frees its own string before the value is read back, so the order must have kept a
    // copy.
    com::SysFreeString(b3);
    a.order->get_Notes(&t);
    EXPECT_EQ(text(t), "AB");
    // Legs are write-only through the interface.
    com::DISPID dispid = 0;
    com::OLECHAR name[] = u"Leg1Ratio";
    com::OLECHAR* names = name;
    // The name has to resolve first. Otherwise the failing Invoke below could just mean an unknown
    // member and not a property that refuses to be read.
    ASSERT_EQ(a.order->GetIDsOfNames(com::IID_NULL, &names, 1, 0, &dispid), com::S_OK);
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::VARIANT result{};
    com::VariantInit(&result);
    EXPECT_NE(a.order->Invoke(dispid, com::IID_NULL, 0, com::DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              com::S_OK);
}

TEST_F(Orders, RequestsThatCannotBeBuiltAreRefusedAndNothingIsSent)
{
    // The count is taken before the first case and compared after the last one, so a frame sent by
    // any refused call in the table shows up.
    const size_t before = frameCount();
    struct Case {
        const char* name;
        std::function<void(COrder&)> prepare;
        com::HRESULT (wyvcom::IWyvOrder::*method)();
        com::HRESULT hr;
        // A null here means the exact text is not fixed, and the loop then only asks that the
        // error mentions putField.
        const char* error;
    };
    // The table also fixes the order of the checks. A fresh order lacks both ids, yet Cancel names
    // the original id; once that is given, Amend names the account. Missing preconditions give
    // E_INVALIDARG, failures while the request is being built give E_FAIL.
    const Case cases[] = {
        {"New without account", [](COrder&) {}, &wyvcom::IWyvOrder::New, com::E_INVALIDARG,
         "Account Code hasn't been set"},
        {"Cancel checks OrigClOrdID first", [](COrder&) {}, &wyvcom::IWyvOrder::Cancel, com::E_INVALIDARG,
         "Original Client order ID hasn't been set"},
        {"Amend without account", [](COrder& o) { o.put(&wyvcom::IWyvOrder::put_OrigClOrdID, "X1"); },
         &wyvcom::IWyvOrder::Amend, com::E_INVALIDARG, "Account Code hasn't been set"},
        {"RequestDetails with an account never given", [](COrder&) {}, &wyvcom::IWyvOrder::RequestDetails,
         com::E_INVALIDARG, "Account Code hasn't been set"},
        {"NewMultiLeg with a counted leg without security",
         [](COrder& o) {
             o.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
             o.put(&wyvcom::IWyvOrder::put_Leg1Security, "BHP.EQ.ASX");
             // Two legs are counted but only the first has a security, so the error must name leg
             // 2.
             o.order->put_LegCount(2);
         },
         &wyvcom::IWyvOrder::NewMultiLeg, com::E_INVALIDARG, "Leg2Security hasn't been set"},
        {"New without a symbol", [](COrder& o) { o.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT); },
         &wyvcom::IWyvOrder::New, com::E_FAIL, "Empty symbol specified when NOT a NewOrderMultiLeg!"},
        {"New with more notes than the request holds",
         [](COrder& o) {
             o.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
             o.put(&wyvcom::IWyvOrder::put_Symbol, "BHP");
             // The notes alone are as long as the 3000-byte capacity of this request, so adding
             // them to a body that already holds other fields must fail.
             o.put(&wyvcom::IWyvOrder::put_Notes, std::string(3000, 'n').c_str());
         },
         &wyvcom::IWyvOrder::New, com::E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COrder o(s_session);
        c.prepare(o);
        EXPECT_EQ((o.order->*c.method)(), c.hr);
        if (c.error)
            EXPECT_EQ(lastErrorText(), c.error);
        else
            EXPECT_NE(lastErrorText().find("putField"), std::string::npos) << lastErrorText();
        // A refused call must leave no trace on the order: the status stays unset and not even the
        // event that precedes sending is raised.
        EXPECT_EQ(o.status(), -1);
        EXPECT_TRUE(o.events.events.empty());
    }
    EXPECT_EQ(frameCount(), before);

    // The refused build still used the order's one request.
    COrder o(s_session);
    o.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
    EXPECT_EQ(o.order->New(), com::E_FAIL);
    o.put(&wyvcom::IWyvOrder::put_Symbol, "BHP");
    // The missing symbol is now there, but the failed first try counts as the order's one sending.
    // A caller has to create a new order to try again.
    EXPECT_EQ(o.order->New(), com::E_FAIL);
    EXPECT_EQ(lastErrorText(), "Order has been already sent");
}

TEST_F(Orders, EveryRequestCarriesExactlyItsFieldsInOrder)
{
    const size_t before = frameCount();
    // Seven orders make eight requests. Each gets its own order because an order accepts only one
    // order-changing call; the eighth is a status query on n, which is still allowed after New.
    COrder n(s_session), full(s_session), multi(s_session), cancel(s_session), amend(s_session), bare(s_session),
        office(s_session);
    n.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
    n.put(&wyvcom::IWyvOrder::put_Symbol, "BHP");
    ASSERT_EQ(n.order->New(), com::S_OK) << lastErrorText();
    // Only the first event is the method's own: the status before sending.
    ASSERT_FALSE(n.events.events.empty());
    // This event is raised inside New() itself, on the calling thread, and so already stands first
    // when the call returns. Its status is still -1, since it is told before the order counts as
    // sent.
    EXPECT_EQ(n.events.events.front(), (COrderEvent{n.clOrdId(), 0, "", -1}));
    EXPECT_EQ(n.events.threads.front(), std::this_thread::get_id());

    auto& f = full;
    for (auto [setter, value] : std::vector<std::pair<com::HRESULT (wyvcom::IWyvOrder::*)(com::BSTR), const char*>>{
             {&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT},
             {&wyvcom::IWyvOrder::put_Symbol, "OPX"},
             {&wyvcom::IWyvOrder::put_SecurityType, "OPTION"},
             {&wyvcom::IWyvOrder::put_SecurityExchange, "XNZ"},
             {&wyvcom::IWyvOrder::put_BrokerageScheduleCode, "S1"},
             {&wyvcom::IWyvOrder::put_ClOrdLinkID, "L1"},
             {&wyvcom::IWyvOrder::put_ExecInst, "E"},
             {&wyvcom::IWyvOrder::put_SRN, "I123"},
             {&wyvcom::IWyvOrder::put_Notes, "note"},
             {&wyvcom::IWyvOrder::put_OrderGivenBy, "giver"},
             {&wyvcom::IWyvOrder::put_OrderTakenBy, "taker"},
             {&wyvcom::IWyvOrder::put_SOAJustification, "why"},
             {&wyvcom::IWyvOrder::put_SOANotes, "soa"},
             {&wyvcom::IWyvOrder::put_TargetStrategyParameters, "p=1"},
         })
        f.put(setter, value);
    f.order->put_EstimatedBrokerage(12);
    f.order->put_ExpireDate(25570.0); // 2 January 1970
    // OLE dates count days, and 25569 is 1 January 1970. Half a day more is 43200 seconds, and the
    // 25570.0 above is 86400 seconds, which are the values expected in the frame.
    f.order->put_InstructionTime(25569.5);
    f.order->put_LocateReqd(wyvcom::eWyvBool_TRUE);
    f.order->put_MaxFloor(50);
    f.order->put_OrdType(static_cast<wyvcom::eTOrdType>('2'));
    // FALSE is a given value and not an unset one, so OrderPreviewed must appear in the request.
    f.order->put_OrderPreviewed(wyvcom::eWyvBool_FALSE);
    f.order->put_OrderQty(300);
    f.order->put_Price(1234);
    f.order->put_StopPrice(1200);
    f.order->put_Side(static_cast<wyvcom::eTSide>(127));
    f.order->put_SOAMethod(static_cast<wyvcom::eCommsMethod>(2));
    f.order->put_SOARequired(static_cast<wyvcom::eWyvBool>(27));
    f.order->put_SOADeclaration(4);
    f.order->put_Tax(10);
    f.order->put_TimeInForce(static_cast<wyvcom::eTTimeInForce>('0'));
    f.order->put_TargetStrategy(static_cast<wyvcom::eTargetStrategy>(3));
    f.order->put_BalanceQty(5); // sent by Amend only
    ASSERT_EQ(f.order->New(), com::S_OK) << lastErrorText();

    multi.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
    // The type given here is overridden: the frame must carry 6, whereas the same OPTION in New
    // gives 2. No symbol is set either; NewMultiLeg accepts that and sends an empty one.
    multi.put(&wyvcom::IWyvOrder::put_SecurityType, "OPTION"); // a multi-leg order is a combination
    for (auto [setter, value] : std::vector<std::pair<com::HRESULT (wyvcom::IWyvOrder::*)(com::BSTR), const char*>>{
             {&wyvcom::IWyvOrder::put_Leg1Security, "BHP.EQ.ASX"},
             {&wyvcom::IWyvOrder::put_Leg2Security, "RIO.EQ.ASX"},
             {&wyvcom::IWyvOrder::put_Leg3Security, "ANZ.EQ.ASX"}})
        multi.put(setter, value);
    multi.order->put_Leg1Ratio(2);
    multi.order->put_Leg1BuySell(wyvcom::eWyvBool_UNDEFINED);
    multi.order->put_Leg2Ratio(3);
    multi.order->put_Leg2BuySell(wyvcom::eWyvBool_FALSE);
    // Three securities are set but only two legs are counted, so the third must not appear among
    // the SymbolLegs.
    multi.order->put_LegCount(2);
    ASSERT_EQ(multi.order->NewMultiLeg(), com::S_OK) << lastErrorText();

    cancel.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
    cancel.put(&wyvcom::IWyvOrder::put_OrigClOrdID, "O1");
    // Side is left unset on purpose. Cancel sends the field all the same, and -1 in an unsigned
    // byte reads as 255.
    cancel.order->put_OrderQty(10);
    ASSERT_EQ(cancel.order->Cancel(), com::S_OK) << lastErrorText();

    amend.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
    amend.put(&wyvcom::IWyvOrder::put_OrigClOrdID, "O1");
    amend.put(&wyvcom::IWyvOrder::put_Symbol, "CMB");
    amend.put(&wyvcom::IWyvOrder::put_SecurityType, "COMBINATION");
    // Only the taker is given, so it moves up to PartyIDs[2], with role 12. In the full order the
    // giver holds that place with role 11 and the taker comes fourth.
    amend.put(&wyvcom::IWyvOrder::put_OrderTakenBy, "taker");
    amend.order->put_Side(static_cast<wyvcom::eTSide>('1'));
    amend.order->put_BalanceQty(5);
    ASSERT_EQ(amend.order->Amend(), com::S_OK) << lastErrorText();

    bare.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
    bare.put(&wyvcom::IWyvOrder::put_OrigClOrdID, "O2");
    // Only the two required ids are set, which shows that Amend leaves out the instrument, the
    // parties and the second Side when nothing was given for them.
    ASSERT_EQ(bare.order->Amend(), com::S_OK) << lastErrorText();

    office.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
    office.put(&wyvcom::IWyvOrder::put_OrigClOrdID, "O3");
    office.put(&wyvcom::IWyvOrder::put_OrderGivenBy, "giver");
    office.put(&wyvcom::IWyvOrder::put_SRN, "I9");
    office.order->put_SOAMethod(static_cast<wyvcom::eCommsMethod>(1));
    office.order->put_SOARequired(wyvcom::eWyvBool_FALSE);
    ASSERT_EQ(office.order->AmendBackOffice(), com::S_OK) << lastErrorText();
    ASSERT_EQ(n.order->RequestDetails(), com::S_OK);

    ASSERT_TRUE(pumpUntil([&] { return frameCount() >= before + 8; }));
    const std::vector<CDecodedFrame> all = decodedFrames();
    // Waiting ends at eight or more frames; this check then demands exactly eight, so a request
    // sent twice is caught.
    ASSERT_EQ(all.size(), before + 8);
    // Frames recorded before this test are cut off. What remains is in the order of the calls
    // above, and the table of expected requests relies on that.
    const std::vector<CDecodedFrame> frames(all.begin() + static_cast<long>(before), all.end());

    using Names = std::vector<std::string>;
    // These fields open six of the eight requests. The back-office amendment and the status query
    // have their own openings, with BrokerNumber in place of MyBrokerNumber.
    const Names ids = {"SessionId", "TimeOut", "ClOrdID", "WyvUserId", "AccountCode", "MyBrokerNumber"};
    const Names twoParties = {"PartyIDs[0].PartyIDSource", "PartyIDs[0].PartyRole", "PartyIDs[0].PartyID",
                              "PartyIDs[1].PartyIDSource", "PartyIDs[1].PartyRole", "PartyIDs[1].PartyID"};
    const Names instrument = {"Instrument.Symbol", "Instrument.SecurityExchange", "Instrument.SecurityType"};
    auto join = [](std::initializer_list<Names> parts) {
        Names out;
        for (const Names& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Names newBare = join({ids, instrument, twoParties, {"HandlInst", "TransactTime"}});
    const Names newFull = join(
        {ids,
         {"BrokerageScheduleCode", "ClOrdLinkID", "EstimatedBrokerage", "ExecInst", "ExpireDate", "InstructionTime"},
         instrument,
         {"IssuerSponsored.SRN", "LocateReqd", "MaxFloor", "Notes", "OrdType", "OrderPreviewed",
          "OrderQtyData.OrderQty"},
         twoParties,
         {"PartyIDs[2].PartyIDSource", "PartyIDs[2].PartyRole", "PartyIDs[2].PartyID", "PartyIDs[3].PartyIDSource",
          "PartyIDs[3].PartyRole", "PartyIDs[3].PartyID", "Price", "StopPrice", "Side",
          "StatementOfAdvice.SOADeclaration", "StatementOfAdvice.SOAJustification", "StatementOfAdvice.SOAMethod",
          "StatementOfAdvice.SOANotes", "Tax", "TimeInForce", "TargetStrategy", "TargetStrategyParameters", "HandlInst",
          "TransactTime"}});
    const Names multiLeg = join({ids,
                                 instrument,
                                 twoParties,
                                 {"HandlInst", "TransactTime", "SymbolLegs[0].LegsRatio", "SymbolLegs[0].BuyOrSell",
                                  "SymbolLegs[0].SecurityAddress", "SymbolLegs[1].LegsRatio", "SymbolLegs[1].BuyOrSell",
                                  "SymbolLegs[1].SecurityAddress"}});
    const Names cancelFields = join({ids, {"OrigClOrdID", "Side", "OrderQtyData.OrderQty", "TransactTime"}});
    // Side stands here twice: once in the fixed part, which the bare amendment sends too, and
    // again among the optional values because this order set it.
    const Names amendFields =
        join({ids,
              {"OrigClOrdID", "Side", "TransactTime"},
              instrument,
              {"PartyIDs[0].PartyIDSource", "PartyIDs[0].PartyRole", "PartyIDs[0].PartyID", "PartyIDs[1].PartyIDSource",
               "PartyIDs[1].PartyRole", "PartyIDs[1].PartyID", "PartyIDs[2].PartyIDSource", "PartyIDs[2].PartyRole",
               "PartyIDs[2].PartyID", "Side", "BalanceQty"}});
    const Names bareAmend = join({ids, {"OrigClOrdID", "Side", "TransactTime"}});
    const Names backOffice = {"SessionId",
                              "TimeOut",
                              "WyvUserId",
                              "BrokerNumber",
                              "OrigClOrdID",
                              "OrderGivenBy.PartyIDSource",
                              "OrderGivenBy.PartyRole",
                              "OrderGivenBy.PartyID",
                              "SRN",
                              "SOAMethod",
                              "SOARequired"};
    const Names status = {"SessionId", "BrokerNumber", "TimeOut", "ClOrdID"};
    // The rows point at the name lists above and do not copy them, so the lists must be declared
    // first and outlive the table.
    struct Expected {
        int type;
        const Names* names;
        size_t skip; // the constructor's part: Address, TransactionId (and the stored query's ProcName)
    };
    const Expected expected[] = {{4097, &newBare, 2},      {4097, &newFull, 2},     {4124, &multiLeg, 2},
                                 {4098, &cancelFields, 2}, {4099, &amendFields, 2}, {4099, &bareAmend, 2},
                                 {559, &backOffice, 2},    {4100, &status, 2}};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i) + " type " + std::to_string(frames[i].type));
        EXPECT_EQ(frames[i].type, expected[i].type);
        // The first two names are read by index below, so a shorter frame has to end the test
        // here.
        ASSERT_GE(frames[i].names.size(), 2u);
        EXPECT_EQ(frames[i].names[0], "Address");
        EXPECT_EQ(frames[i].values.at("Address"), "\"" + std::string(ADDRESS) + "\"");
        EXPECT_EQ(frames[i].names[1], "TransactionId");
        Names rest = withoutPrefix(frames[i].names, expected[i].skip);
        // The back-office request may carry ProcName right after the common part. It is dropped
        // before comparing, so the list above describes only the order's own fields.
        if (frames[i].type == 559 && !rest.empty() && rest.front() == "ProcName")
            rest.erase(rest.begin());
        EXPECT_EQ(rest, *expected[i].names);
    }
    // Values the tables fix.
    const auto& nb = frames[0].values;
    EXPECT_EQ(nb.at("TimeOut"), "90");
    EXPECT_EQ(nb.at("WyvUserId"), "1001");
    EXPECT_EQ(nb.at("MyBrokerNumber"), "9");
    // The order gave neither exchange nor security type, so ASX and 1 are the defaults. The full
    // order below shows that given values replace them.
    EXPECT_EQ(nb.at("Instrument.SecurityExchange"), "\"ASX\"");
    EXPECT_EQ(nb.at("Instrument.SecurityType"), "1");
    // The decoder gives a character field as its number, so the expected text is "49" for '1', and
    // for the 'D' below it is "68".
    EXPECT_EQ(nb.at("HandlInst"), std::to_string('1'));
    EXPECT_EQ(nb.at("PartyIDs[0].PartyRole"), "3");
    EXPECT_EQ(nb.at("PartyIDs[0].PartyID"), "\"ACC1\"");
    EXPECT_EQ(nb.at("PartyIDs[1].PartyID"), "\"9\"");
    EXPECT_EQ(nb.at("PartyIDs[1].PartyIDSource"), std::to_string('D'));
    EXPECT_EQ(nb.at("ClOrdID"), "\"" + n.clOrdId() + "\"");
    const auto& nf = frames[1].values;
    EXPECT_EQ(nf.at("ExpireDate"), "86400");
    EXPECT_EQ(nf.at("InstructionTime"), "43200");
    EXPECT_EQ(nf.at("Instrument.SecurityType"), "2");
    EXPECT_EQ(nf.at("Instrument.SecurityExchange"), "\"XNZ\"");
    EXPECT_EQ(nf.at("Side"), "127");
    EXPECT_EQ(nf.at("PartyIDs[2].PartyRole"), "11");
    EXPECT_EQ(nf.at("PartyIDs[3].PartyID"), "\"taker\"");
    const auto& ml = frames[2].values;
    EXPECT_EQ(ml.at("Instrument.SecurityType"), "6");
    EXPECT_EQ(ml.at("Instrument.Symbol"), "\"\"");
    EXPECT_EQ(ml.at("SymbolLegs[0].BuyOrSell"), "1"); // 27 counts as not 0
    EXPECT_EQ(ml.at("SymbolLegs[1].BuyOrSell"), "0");
    EXPECT_EQ(ml.at("SymbolLegs[1].SecurityAddress"), "\"RIO.EQ.ASX\"");
    EXPECT_EQ(frames[3].values.at("Side"), "255");                  // an unset Side
    EXPECT_EQ(frames[4].values.at("Instrument.SecurityType"), "1"); // COMBINATION in Amend
    EXPECT_EQ(frames[4].values.at("PartyIDs[2].PartyRole"), "12");
    EXPECT_EQ(frames[6].values.at("SOARequired"), "0");
    EXPECT_EQ(frames[6].values.at("OrderGivenBy.PartyRole"), "11");
    // The query names the order by the id its New request carried, so it must match the ClOrdID of
    // frame 0.
    EXPECT_EQ(frames[7].values.at("ClOrdID"), "\"" + n.clOrdId() + "\"");
}

// What the order's status and events become after the service's answer.
} // namespace
} // namespace wyv::test
