// The order, holdings, brokerage, authorisation and back-office classes through
// their typed accessors: dumps of nested records level by level, the values
// that print in a form of their own, replies, secure marks, absent fields, and
// frames read back by the independent decoder under tests/tools.
#include "tests/da/MainSupport.h"

#include "da/message/MainMessages.h"
#include "sys/error/WyvException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>

using namespace wyv;
using namespace wyv::test;

namespace {

class MainOrderMessages : public ::testing::Test {
protected:
    void SetUp() override { registerMainFamily(); }
};

} // namespace

TEST_F(MainOrderMessages, DumpsOfRecordsInsideListsInsideMessagesIndentByLevel)
{
    struct Case {
        const char* what;
        std::function<std::string()> dump;
        std::string expected;
    };
    const Case cases[] = {
        {"an order view snapshot: a report with its instrument, quantity and parties",
         [] {
             auto m = make<COrderViewQryResp>(COrderViewQryResp::createFromAddressText(5, "BHP.OV.ORD", 1, 0));
             LSmartPointer<CExecutionReportList> reports = m->addExecutionReports();
             LSmartPointer<CExecutionReportItem> report = reports->addEntry();
             report->setAvgPx(-1);
             LSmartPointer<CInstrumentItem> instrument = report->addInstrument();
             instrument->setSymbol("BHP");
             instrument->closeGroup();
             LSmartPointer<COrderQtyDataItem> qty = report->addOrderQtyData();
             qty->setOrderQty(UINT32_MAX);
             qty->closeGroup();
             LSmartPointer<CPartyIDsList> parties = report->addPartyIDs();
             for (uint8_t role : {uint8_t{11}, uint8_t{'D'}}) {
                 LSmartPointer<CPartyIDsItem> party = parties->addEntry();
                 party->setPartyRole(role);
                 party->closeGroup();
             }
             parties->closeGroup();
             report->closeGroup();
             reports->closeGroup();
             return m->dump(0);
         },
         base("OrderViewQryResp", 4118, "BHP.OV.ORD") +
             "  ResultCode: SUCCESS\n OrderViewQryResp\r\n  ExecutionReports:     List:\r\n"
             "    Group: ExecutionReportItem\r\n    AvgPx: -1\r\n"
             "    Instrument:       Group: InstrumentItem\r\n      Symbol: BHP\r\n"
             "    OrderQtyData:       Group: OrderQtyDataItem\r\n      OrderQty: 4294967295\r\n"
             "    PartyIDs:       List:\r\n      Group: PartyIDsItem\r\n      PartyRole: \\x0b\r\n"
             "      Group: PartyIDsItem\r\n      PartyRole: D\r\n"},
        {"a holding update: one entry with its security code and a negative trade date",
         [] {
             auto m = make<CHoldingsUpd>(CHoldingsUpd::createFromAddressText("ACC1.HLD.ORD", 2));
             LSmartPointer<CHoldingList> list = m->addHoldingAcctList();
             LSmartPointer<CHoldingItem> holding = list->addEntry();
             holding->setSecurityCode("BHP");
             holding->setTradeDate(TTime{static_cast<int32_t>(0x80000000u)});
             holding->closeGroup();
             list->closeGroup();
             return m->dump(0);
         },
         base("HoldingsUpd", 512, "ACC1.HLD.ORD") +
             " HoldingsUpd\r\n  HoldingAcctList:     List:\r\n    Group: HoldingItem\r\n    SecurityCode: BHP\r\n"
             "    TradeDate: -2147483648\r\n"},
        {"a user holding: an account and a holding nested in a list entry",
         [] {
             auto m = make<CHoldingsBySymbolQryResp>(CHoldingsBySymbolQryResp::createFromAddressText(5, "H", 1, 0));
             LSmartPointer<CUserHoldingList> list = m->addHoldingsBySymbolList();
             LSmartPointer<CUserHoldingItem> entry = list->addEntry();
             LSmartPointer<CAccountItem> account = entry->addAccountData();
             account->setAccountID("A1");
             account->closeGroup();
             LSmartPointer<CHoldingItem> holding = entry->addHoldingData();
             holding->setTotalHolding(-5);
             holding->closeGroup();
             entry->closeGroup();
             list->closeGroup();
             return m->dump(1);
         },
         "\r\n  Message: HoldingsBySymbolQryResp:0x20a4 Address: H\r\n    ResultCode: SUCCESS\n"
         " HoldingsBySymbolQryResp\r\n    HoldingsBySymbolList:       List:\r\n      Group: UserHoldingItem\r\n"
         "      AccountData:         Group: AccountItem\r\n        AccountID: A1\r\n"
         "      HoldingData:         Group: HoldingItem\r\n        TotalHolding: -5\r\n"},
        {"stock activity: the buy and sell groups of an entry",
         [] {
             auto m = make<CStockActivityReportQryResp>(
                 CStockActivityReportQryResp::createFromAddressText(5, "BHP.SA.ASX", 1, 0));
             LSmartPointer<CStockActivityList> list = m->addStockActivity();
             LSmartPointer<CStockActivityItem> entry = list->addEntry();
             entry->setBrokerNumber(360);
             entry->addBuyActivityGroup()->closeGroup();
             entry->closeGroup();
             list->closeGroup();
             return m->dump(0);
         },
         base("StockActivityReportQryResp", 275, "BHP.SA.ASX") +
             "  ResultCode: SUCCESS\n StockActivityReportQryResp\r\n  StockActivity:     List:\r\n"
             "    Group: StockActivityItem\r\n    BrokerNumber: 360\r\n"
             "    BuyActivityGroup:       Group: StockActivityGroup\r\n"},
        {"an empty snapshot: the label and the list line only",
         [] {
             auto m = make<CHoldingsQryResp>(CHoldingsQryResp::createFromAddressText(5, "ACC1.HLD.ORD", 1, 0));
             m->addHoldingAcctList()->closeGroup();
             return m->dump(0);
         },
         base("HoldingsQryResp", 514, "ACC1.HLD.ORD") +
             "  ResultCode: SUCCESS\n HoldingsQryResp\r\n  HoldingAcctList:     List:\r\n"},
        {"an empty order status answer from the catalogue's factory",
         [] {
             return make<CResponseMessage>(CMessageTypeRegistry::instance()->getResponseFactory(4121)(5, "O.S.X", 7, 0))
                        ->dump(0) +
                    "|" +
                    make<COrderStatusQryResp>(COrderStatusQryResp::createFromAddressText(5, "O.S.X", 7, 0))->dump(0);
         },
         base("OrderStatusQryResp", 4121, "O.S.X") + "  ResultCode: NOTFOUND\n|" +
             base("OrderStatusQryResp", 4121, "O.S.X") + "  ResultCode: NOTFOUND\n OrderStatusQryResp\r\n"},
        {"authorise answer: fields set backwards, dumped in table order",
         [] {
             auto m = make<COrderAuthoriseQryResp>(COrderAuthoriseQryResp::createFromAddressText(5, "A", 1, 0));
             m->setText("t");
             m->setErrorSeverity(UINT32_MAX);
             m->setErrorMsg("e");
             m->setAccepted(0x59);
             return m->dump(0);
         },
         base("OrderAuthoriseQryResp", 8229, "A") + "  ResultCode: SUCCESS\n OrderAuthoriseQryResp\r\n"
                                                    "  Accepted: Y\r\n  ErrorMsg: e\r\n  ErrorSeverity: 4294967295\r\n"
                                                    "  Text: t\r\n"},
        {"brokerage schedule rates in the default float form",
         [] {
             auto m = make<CBrokerageScheduleUpd>(CBrokerageScheduleUpd::createFromAddressText("B.BS.ORD", 0));
             LSmartPointer<CBrokerScheduleItem> schedule = m->addBrokerScheduleGroup();
             schedule->setCommissionRate(12.25f);
             schedule->setBrokerageScheduleCode("STD");
             schedule->closeGroup();
             auto n = make<CBrokerageScheduleUpd>(CBrokerageScheduleUpd::createFromAddressText("B.BS.ORD", 0));
             LSmartPointer<CBrokerScheduleItem> half = n->addBrokerScheduleGroup();
             half->setCommissionRate(0.5f);
             half->closeGroup();
             return m->dump(0) + n->dump(0);
         },
         base("BrokerageScheduleUpd", 550, "B.BS.ORD") +
             " BrokerageScheduleUpd\r\n  BrokerScheduleGroup:     Group: BrokerScheduleItem\r\n"
             "    BrokerageScheduleCode: STD\r\n    CommissionRate: 12.25\r\n" +
             base("BrokerageScheduleUpd", 550, "B.BS.ORD") +
             " BrokerageScheduleUpd\r\n  BrokerScheduleGroup:     Group: BrokerScheduleItem\r\n"
             "    CommissionRate: 0.5\r\n"},
        {"an order change request: the stored-query base, then two party groups",
         [] {
             auto m =
                 make<COrderRequestChangeQryReq>(COrderRequestChangeQryReq::createFromAddressText("SVR.DB.USR", 0));
             m->setProcName("OrderRequestChange");
             LSmartPointer<CPartyIDsItem> received = m->addRecievedBy();
             received->setPartyID("desk");
             received->closeGroup();
             LSmartPointer<CPartyIDsItem> given = m->addOrderGivenBy();
             given->setPartyID("client");
             given->closeGroup();
             m->setSOARequired(true);
             return m->dump(0);
         },
         base("OrderRequestChangeQryReq", 559, "SVR.DB.USR") +
             " DAStoredQueryReq\r\n  ProcName: OrderRequestChange\r\n OrderRequestChangeQryReq\r\n"
             "  OrderGivenBy:     Group: PartyIDsItem\r\n    PartyID: client\r\n"
             "  RecievedBy:     Group: PartyIDsItem\r\n    PartyID: desk\r\n  SOARequired: 1\r\n"},
        {"two group ids in a list, dumped at level 1",
         [] {
             auto m =
                 make<CRetrieveBrokerGroupsQryResp>(CRetrieveBrokerGroupsQryResp::createFromAddressText(5, "G", 1, 0));
             LSmartPointer<CGroupIdList> list = m->addRetrieveBrokerGroupsQryData();
             for (uint16_t id : {7, 9}) {
                 LSmartPointer<CGroupIdItem> entry = list->addEntry();
                 entry->setGroupId(id);
                 entry->closeGroup();
             }
             list->addEntry()->closeGroup();
             list->closeGroup();
             return m->getRetrieveBrokerGroupsQryData()->dump(1);
         },
         "    List:\r\n    Group: GroupIdItem\r\n    GroupId: 7\r\n    Group: GroupIdItem\r\n    GroupId: 9\r\n"
         "    Group: GroupIdItem\r\n"},
        {"an alert: raw level and state bytes, a negative time stamp, table order",
         [] {
             auto m = make<CAdminAlertQryResp>(CAdminAlertQryResp::createFromAddressText(5, "AL", 1, 0));
             LSmartPointer<CAdminAlertList> list = m->addAdminAlerts();
             LSmartPointer<CAdminAlertItem> alert = list->addEntry();
             alert->setTimeStamp(TTime{static_cast<int32_t>(2147483648u)});
             alert->setLogLevel(3);
             alert->setAlertState('A');
             alert->closeGroup();
             list->closeGroup();
             return m->getAdminAlerts()->dump(0);
         },
         "  List:\r\n  Group: AdminAlertItem\r\n  AlertState: A\r\n  LogLevel: \\x03\r\n  TimeStamp: -2147483648\r\n"},
        {"a statement of advice in a change request: a char method, an empty text",
         [] {
             auto m = make<CNewOrderSingleQryReq>(CNewOrderSingleQryReq::createFromAddressText("O", 0));
             LSmartPointer<CStatementOfAdviceItem> soa = m->addStatementOfAdvice();
             soa->setSOARequired(false);
             soa->setSOAMethod(0x33);
             soa->setSOAJustification("");
             soa->closeGroup();
             return m->getStatementOfAdvice()->dump(0);
         },
         "  Group: StatementOfAdviceItem\r\n  SOAJustification: \r\n  SOAMethod: 3\r\n  SOARequired: 0\r\n"},
        {"user statistics: the user id between the day values, a wide ask count",
         [] {
             auto m = make<CUserStatisticsSPQryResp>(CUserStatisticsSPQryResp::createFromAddressText(5, "U", 1, 0));
             LSmartPointer<CUserStatisticsList> list = m->addUserStatisticsSPQryData();
             LSmartPointer<CUserStatisticsItem> entry = list->addEntry();
             entry->setNetDayValue(-3);
             entry->setWyvUserId(12);
             entry->setGrossDayValue(INT64_MIN);
             entry->setConcurrentAsks(65535);
             entry->closeGroup();
             list->closeGroup();
             return m->getUserStatisticsSPQryData()->dump(0);
         },
         "  List:\r\n  Group: UserStatisticsItem\r\n  ConcurrentAsks: 65535\r\n"
         "  GrossDayValue: -9223372036854775808\r\n  WyvUserId: 12\r\n  NetDayValue: -3\r\n"},
        {"a stock-activity entry at level 0: a broker number and a buy side with a trade count",
         [] {
             auto m = make<CStockActivityReportQryResp>(
                 CStockActivityReportQryResp::createFromAddressText(5, "BHP.SA.ASX", 1, 0));
             LSmartPointer<CStockActivityList> list = m->addStockActivity();
             LSmartPointer<CStockActivityItem> entry = list->addEntry();
             LSmartPointer<CStockActivityGroup> buys = entry->addBuyActivityGroup();
             buys->setNumberOfTrades(17);
             buys->closeGroup();
             entry->setBrokerNumber(360); // after the side: the lookup steps over it
             entry->closeGroup();
             list->closeGroup();
             return m->getStockActivity()->nextEntry()->dump(0);
         },
         "  Group: StockActivityItem\r\n  BrokerNumber: 360\r\n  BuyActivityGroup:     Group: StockActivityGroup\r\n"
         "    NumberOfTrades: 17\r\n"},
        {"a profit-and-loss entry dumps in its table's order, not the writer's",
         [] {
             auto m = make<CFindataProfitsAndLossesQryResp>(
                 CFindataProfitsAndLossesQryResp::createFromAddressText(5, "F", 1, 0));
             LSmartPointer<CFindataProfitAndLossList> list = m->addFindataProfitsAndLosses();
             LSmartPointer<CFindataProfitAndLossItem> entry = list->addEntry();
             entry->setRevenue_Revenue(-1);
             entry->setADATE(TTime{5});
             entry->closeGroup();
             list->closeGroup();
             return m->getFindataProfitsAndLosses()->nextEntry()->dump(0);
         },
         "  Group: FindataProfitAndLossItem\r\n  ADATE: 5\r\n  Revenue_Revenue: -1\r\n"},
        {"a request without optional fields: its type line alone",
         [] {
             return make<COrderAuthorisationQryReq>(COrderAuthorisationQryReq::createFromAddressText("A.U.O", 0))
                 ->dump(0);
         },
         base("OrderAuthorisationQryReq", 8217, "A.U.O") + " OrderAuthorisationQryReq\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.dump(), c.expected) << c.what;
}

TEST_F(MainOrderMessages, AccessorsReadBackWhatWasWrittenAndRefuseAbsentFields)
{
    auto request = make<COrderViewQryReq>(COrderViewQryReq::createFromAddressText("ACC1.OV.ORD", 0));
    request->setOrderViewRequestType(3);
    request->setFromDate(TTime{1});
    EXPECT_EQ(request->getOrderViewRequestType(), 3);
    EXPECT_EQ(request->dump(0), base("OrderViewQryReq", 4117, "ACC1.OV.ORD") +
                                    " OrderViewQryReq\r\n  FromDate: 1\r\n  OrderViewRequestType: 1\r\n");
    TTime to{7};
    EXPECT_FALSE(request->tryGetToDate(to));
    EXPECT_EQ(to, TTime{7});
    EXPECT_EQ(thrownText<CMessageFieldException>([&] { request->getToDate(); }),
              "CWyvMessage::getField - Field not found for key: 0x40c");

    auto reply = make<CHoldingsQryResp>(CHoldingsQryResp::createResponseTo(
        make<CWyvMessage>(CHoldingsQryReq::createFromAddressText("ACC1.HLD.ORD", 0)), 1, 0));
    EXPECT_EQ(reply->getFlags(), 0x82);
    EXPECT_STREQ(reply->getAddress(), "ACC1.HLD.ORD");
    LSmartPointer<CHoldingList> none;
    EXPECT_FALSE(reply->tryGetHoldingAcctList(none));
    EXPECT_EQ(thrownText<CMessageFieldException>([&] { reply->getHoldingAcctList(); }),
              "CWyvMessage::getField - Field not found for key: 0x505");
    LSmartPointer<CHoldingList> writer = reply->addHoldingAcctList();
    for (int64_t balance : {INT64_MIN, int64_t{42}}) {
        LSmartPointer<CHoldingItem> entry = writer->addEntry();
        entry->setBalance(balance);
        entry->setBalance(0); // the first value wins on reading
        entry->setLongTotalManaged(INT64_MAX);
        entry->closeGroup();
    }
    writer->closeGroup();
    std::vector<int64_t> balances;
    LSmartPointer<CHoldingList> reader = reply->getHoldingAcctList();
    while (LSmartPointer<CHoldingItem> entry = reader->nextEntry()) {
        balances.push_back(entry->getBalance());
        EXPECT_EQ(entry->getLongTotalManaged(), INT64_MAX);
        const char* code = "unchanged";
        EXPECT_FALSE(entry->tryGetSecurityCode(code));
        EXPECT_STREQ(code, "unchanged");
    }
    EXPECT_EQ(balances, (std::vector<int64_t>{INT64_MIN, 42}));

    // Only the cancel-reject answer of the order outcome answers travels unmarked.
    EXPECT_EQ(
        make<COrderCancelRejectQryResp>(COrderCancelRejectQryResp::createFromAddressText(1, "A", 1, 0))->getFlags(),
        0x02);
    EXPECT_EQ(make<CExecutionReportQryResp>(CExecutionReportQryResp::createFromAddressText(1, "A", 1, 0))->getFlags(),
              0x82);
    EXPECT_EQ(make<COrderAuthorisationQryReq>(COrderAuthorisationQryReq::createFromAddressText("A", 0))->getFlags(),
              0x02);
    EXPECT_EQ(make<CNewOrderSingleQryReq>(CNewOrderSingleQryReq::createFromAddressText("A", 0))->getFlags(), 0x82);
    EXPECT_EQ(make<CAppConfigQryReq>(CAppConfigQryReq::createFromAddressText("SVR.DB.USR", 0))->getFlags(), 0x02);

    // A report that does not fit its update's body.
    auto update = make<COrderFillUpd>(COrderFillUpd::createFromAddressText("F.F.O", 0));
    LSmartPointer<CExecutionReportItem> report = update->addExecutionReportGroup();
    EXPECT_THROW(report->setText(std::string(3100, 't').c_str()), CWyvMessageError);
}

TEST(MainOrderDecoder, FramesOfEachTableAreReadBackByTheIndependentDecoder)
{
    registerMainFamily();
    std::string frames, expected;
    auto add = [&](CWyvMessage& m, const std::string& lines) {
        m.seal();
        appendFrame(frames, m);
        expected += decodedHeader(m) + lines;
    };

    auto order = make<CNewOrderSingleQryReq>(CNewOrderSingleQryReq::createFromAddressText("BHP.ORD.ASX", 1));
    order->setAccountCode("ACC1");
    LSmartPointer<CInstrumentItem> instrument = order->addInstrument();
    instrument->setSecurityType(1);
    instrument->closeGroup();
    LSmartPointer<CPartyIDsList> parties = order->addPartyIDs();
    LSmartPointer<CPartyIDsItem> party = parties->addEntry();
    party->setPartyID("P1");
    party->closeGroup();
    parties->closeGroup();
    order->setPrice(-250);
    add(*order, "Address = \"BHP.ORD.ASX\"\nTransactionId = " + std::to_string(order->getTransactionId()) +
                    "\nAccountCode = \"ACC1\"\nInstrument.SecurityType = 1\nPartyIDs[0].PartyID = \"P1\"\n"
                    "Price = 4294967046\n");

    auto view = make<COrderAuditUpd>(COrderAuditUpd::createFromAddressText("O.AU.ORD", 2));
    LSmartPointer<CExecutionReportItem> report = view->addExecutionReportGroup();
    report->setClOrdID("C1");
    LSmartPointer<CIssuerSponsoredItem> sponsored = report->addIssuerSponsored();
    sponsored->setSRN("I123");
    sponsored->closeGroup();
    report->closeGroup();
    add(*view,
        "Address = \"O.AU.ORD\"\nExecutionReportGroup.ClOrdID = \"C1\"\n"
        "ExecutionReportGroup.IssuerSponsored.SRN = \"I123\"\n");

    auto recovery = make<COrderRecoverySPQryResp>(COrderRecoverySPQryResp::createFromAddressText(8, "R.R.ORD", 1, 3));
    LSmartPointer<COrderRecoveryList> recovered = recovery->addOrderRecoverySPQryData();
    LSmartPointer<COrderRecoveryItem> entry = recovered->addEntry();
    entry->setOrigOmsOrdID(UINT64_MAX);
    entry->closeGroup();
    recovered->addEntry()->closeGroup();
    recovered->closeGroup();
    add(*recovery,
        "Address = \"R.R.ORD\"\nTransactionId = 8\nResultCode = 1\n"
        "OrderRecoverySPQryData[0].OrigOmsOrdID = 18446744073709551615\n");

    auto stats = make<CAccountStatisticsSPQryResp>(CAccountStatisticsSPQryResp::createFromAddressText(9, "S", 1, 0));
    stats->addAccountStatisticsSPQryData()->closeGroup();
    stats->setAccountType(3);
    add(*stats,
        "Address = \"S\"\nTransactionId = 9\nResultCode = 1\nAccountStatisticsSPQryData = empty list\n"
        "AccountType = 3\n");

    auto balance = make<CFindataBalanceSheetQryResp>(CFindataBalanceSheetQryResp::createFromAddressText(4, "F", 1, 0));
    LSmartPointer<CFindataBalanceSheetList> sheets = balance->addFindataBalanceSheet();
    LSmartPointer<CFindataBalanceSheetItem> sheet = sheets->addEntry();
    sheet->setADATE(TTime{-1});
    sheet->closeGroup();
    sheets->closeGroup();
    add(*balance, "Address = \"F\"\nTransactionId = 4\nResultCode = 1\nFindataBalanceSheet[0].ADATE = 4294967295\n");

    auto activity =
        make<CBrokerActivityReportQryResp>(CBrokerActivityReportQryResp::createFromAddressText(3, "B", 1, 0));
    LSmartPointer<CBrokerActivityList> brokers = activity->addBrokerActivity();
    LSmartPointer<CBrokerActivityItem> broker = brokers->addEntry();
    LSmartPointer<CStockActivityGroup> buys = broker->addBuyActivityGroup();
    buys->setCallsContracts(12);
    buys->closeGroup();
    broker->closeGroup();
    brokers->closeGroup();
    add(*activity,
        "Address = \"B\"\nTransactionId = 3\nResultCode = 1\n"
        "BrokerActivity[0].BuyActivityGroup.CallsContracts = 12\n");

    const std::string folder = freshFolder("orderdecoder");
    std::ofstream(folder + "/frames.bin", std::ios::binary) << frames;
    EXPECT_EQ(runDecoder(folder + "/frames.bin", folder + "/decoded.txt", {"system_fields.csv", "main_fields.csv"}),
              expected);
}
