// Dump texts character for character: base lines of each kind, value formats,
// masked secrets, nesting of groups and lists, and the chains of classes built
// on other generated classes.
#include "tests/da/Support.h"

#include "da/message/SystemMessages.h"
#include "sys/error/WyvException.h"
#include "sys/message/MessageDump.h"
#include "platform/text/Printable.h"
#include "testfamily/TestFamilyMessages.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

using namespace wyv;
using namespace wyv::test;

namespace {

class Dumps : public ::testing::Test {
protected:
    void SetUp() override { registerFamilies(); }
};

} // namespace

TEST_F(Dumps, RouteListOfALogout)
{
    LMessagePtr<CLogoutActionReq> m(CLogoutActionReq::createFromAddressText("A", 0));
    LSmartPointer<CRemoteIpAddrList> list = m->addClientRoute();
    LSmartPointer<CRemoteIpAddrItem> entry = list->addEntry();
    entry->setRemotePort(5110); // set out of dump order
    entry->setRemoteAddr(0x7F000001);
    entry->closeGroup();
    list->closeGroup();
    EXPECT_EQ(m->dump(0),
              "\r\nMessage: LogoutActionReq:0x99 Address: A\r\n LogoutActionReq\r\n"
              "  ClientRoute:     List:\r\n    Group: RemoteIpAddrItem\r\n"
              "    RemoteAddr: 2130706433\r\n    RemotePort: 5110\r\n");
}

TEST_F(Dumps, BaseLinesOfEachKind)
{
    LMessagePtr<CConnectionOpenedResp> response(CConnectionOpenedResp::createFromAddressText(1, "A", 1, 0));
    EXPECT_EQ(response->dump(0),
              "\r\nMessage: ConnectionOpenedResp:0x82 Address: A\r\n  ResultCode: SUCCESS\n"
              " ConnectionOpenedResp\r\n");
    LMessagePtr<CConnectionOpenedResp> odd(CConnectionOpenedResp::createFromAddressText(1, "A", 16, 0));
    EXPECT_NE(odd->dump(0).find("ResultCode: ?UNDEF?\n"), std::string::npos);
    // Deeper levels indent the base line at the level and the result code one further.
    EXPECT_EQ(response->dump(1),
              "\r\n  Message: ConnectionOpenedResp:0x82 Address: A\r\n    ResultCode: SUCCESS\n"
              " ConnectionOpenedResp\r\n");

    LMessagePtr<CConnectionOpenedReq> request(CConnectionOpenedReq::createFromAddressText("OPENED.NET.ADM", 0));
    EXPECT_EQ(request->dump(1),
              "\r\n  Message: ConnectionOpenedReq:0x81 Address: OPENED.NET.ADM\r\n ConnectionOpenedReq\r\n");

    // A dump never throws: what a message lacks is left empty.
    LMessagePtr<CConnectionOpened> noAddress(CConnectionOpened::createFromAddressText(nullptr, 0));
    EXPECT_EQ(noAddress->dump(0), "\r\nMessage: ConnectionOpened:0x80 Address: \r\n ConnectionOpened\r\n");
    CWyvMessage* bare = allocateMessage(CWyvMessage::HEADER_SIZE, 20, true);
    bare->initText(CConnectionOpenedResp::getType(), "A", 0);
    LMessagePtr<CConnectionOpenedResp> noCode(wrapMessage(bare));
    EXPECT_EQ(noCode->dump(0),
              "\r\nMessage: ConnectionOpenedResp:0x82 Address: A\r\n  ResultCode: \n ConnectionOpenedResp\r\n");
    noCode->bytes()[5] = 0x77; // a type nobody registered
    noCode->bytes()[6] = 0x77;
    EXPECT_EQ(noCode->CWyvMessage::dump(0), "\r\nMessage: :0x7777 Address: A\r\n");
}

TEST_F(Dumps, SecretsNeverShowAndLargeIdsAreUnsigned)
{
    LMessagePtr<CLoginQryReq> m(CLoginQryReq::createFromAddressText("USER.AUTH.USR", 0));
    m->setUserName("alice");
    m->setPassword("hunter2");
    m->setProxyPass("proxy-secret");
    TUserMD5Hash digest;
    digest.bytes.fill(0xAB);
    m->setUserMD5Hash(digest);
    m->setHardwareId(~0ull);
    m->setWinAuthId(5);
    const std::string text = m->dump(0);
    EXPECT_NE(text.find("  Password: ********\r\n"), std::string::npos);
    EXPECT_NE(text.find("  ProxyPass: ********\r\n"), std::string::npos);
    EXPECT_NE(text.find("  UserMD5Hash: ********\r\n  UserName: alice\r\n"), std::string::npos);
    EXPECT_NE(text.find("  HardwareId: 18446744073709551615\r\n"), std::string::npos);
    EXPECT_NE(text.find("  WinAuthId: 5\r\n"), std::string::npos);
    for (const char* secret : {"hunter2", "proxy-secret", "AB", "171"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(Dumps, UserAccountResponseInTableOrder)
{
    LMessagePtr<CLoginQryReq> request(CLoginQryReq::createFromAddressText("U.ACC.USR", 0));
    LMessagePtr<CUserAccQryResp> m(CUserAccQryResp::createResponseTo(request, 1, 0));
    m->setUserName("bob"); // set out of dump order
    m->setSessionId(TSessionId(9, 0));
    m->setWyvUserId(7);
    m->setExpireDate(TTime(5));
    m->setBrokerNumber(42);
    LSmartPointer<CAllowedMarketsList> markets = m->addAllowedMarkets();
    LSmartPointer<CAllowedMarketItem> market = markets->addEntry();
    market->setLoadSymbols(true);
    market->setConfigAddress("C.MKT");
    market->closeGroup();
    markets->closeGroup();
    LSmartPointer<CSessionPermissionList> permissions = m->addSessionPermission();
    LSmartPointer<CSessionPermissionItem> permission = permissions->addEntry();
    permission->setMessageId(151);
    permission->setMessageFilterType("BR");
    permission->setMessageAllowedStatus(false);
    permission->closeGroup();
    permissions->closeGroup();
    EXPECT_EQ(m->dump(0),
              "\r\nMessage: UserAccQryResp:0x6f Address: U.ACC.USR\r\n  ResultCode: SUCCESS\n"
              " UserAccQryResp\r\n"
              "  AllowedMarkets:     List:\r\n    Group: AllowedMarketItem\r\n"
              "    ConfigAddress: C.MKT\r\n    LoadSymbols: 1\r\n"
              "  BrokerNumber: 42\r\n  ExpireDate: 5\r\n  WyvUserId: 7\r\n  SessionId: 9\r\n"
              "  SessionPermission:     List:\r\n    Group: SessionPermissionItem\r\n"
              "    MessageAllowedStatus: 0\r\n    MessageFilterType: BR\r\n    MessageId: 151\r\n"
              "  UserName: bob\r\n");
}

TEST_F(Dumps, ClassesOnGeneratedParentsStartWithTheParentDump)
{
    LMessagePtr<CAgeDataConfig> age(CAgeDataConfig::createFromAddressText("CFG.X.ADM", 0));
    age->setConfigAddress("C.D.E");
    EXPECT_EQ(age->dump(0),
              "\r\nMessage: AgeDataConfig:0x93 Address: CFG.X.ADM\r\n ConfigMessage\r\n"
              "  ConfigAddress: C.D.E\r\n AgeDataConfig\r\n");

    LMessagePtr<CMarketOnlineStatusQryReq> status(CMarketOnlineStatusQryReq::createFromAddressText("S", 0));
    status->setConnectionPriority(2);
    status->setSwitchConnection(true);
    EXPECT_EQ(status->dump(0), std::string("\r\nMessage: MarketOnlineStatusQryReq:0x11e Address: S\r\n"
                                           " ConnectionPriorityQryReq\r\n  ConnectionPriority: \\x02\r\n"
                                           "  SwitchConnection: 1\r\n MarketOnlineStatusQryReq\r\n"));

    LMessagePtr<CDADropSessionsQryResp> drop(CDADropSessionsQryResp::createFromAddressText(1, "D", 1, 0));
    LSmartPointer<CDropSessionList> list = drop->addDADropSessionsQryData();
    LSmartPointer<CDropSessionItem> item = list->addEntry();
    item->setSessionId(TSessionId(42, 0));
    item->setAuthResultCode(1);
    item->closeGroup();
    list->closeGroup();
    EXPECT_EQ(drop->dump(0),
              "\r\nMessage: DADropSessionsQryResp:0x9b Address: D\r\n  ResultCode: SUCCESS\n"
              " DAStoredQueryResp\r\n DADropSessionsQryResp\r\n"
              "  DADropSessionsQryData:     List:\r\n    Group: DropSessionItem\r\n"
              "    AuthResultCode: 1\r\n    SessionId: 42\r\n");
}

TEST_F(Dumps, ValueFormats)
{
    LMessagePtr<CDAQueryTickResp> tick(CDAQueryTickResp::createFromAddressText(1, "T", 1, 0));
    LSmartPointer<CTickRowList> rows = tick->addDAQueryTickData();
    LSmartPointer<CTickRow> row = rows->addEntry();
    row->setVolume(0xFFFFFFFF);
    row->setField1(-1);
    row->setShortDate(CShortDate(-20240101));
    row->setTickSymbol("BHP");
    row->closeGroup();
    rows->closeGroup();
    EXPECT_EQ(tick->getDAQueryTickData()->dump(0),
              "  List:\r\n  Group: TickRow\r\n  Field1: -1\r\n"
              "  ShortDate: -20240101\r\n  TickSymbol: BHP\r\n"
              "  Volume: 4294967295\r\n");

    LMessagePtr<CMarketOnlineStatusUpd> status(CMarketOnlineStatusUpd::createFromAddressText("M", 0));
    status->setMarketOnline('Y');
    status->setMarketClosed(false);
    status->setMarketTime(TTime(-7));
    status->setMarketTimeZone(-600);
    EXPECT_EQ(status->dump(0),
              "\r\nMessage: MarketOnlineStatusUpd:0x120 Address: M\r\n MarketOnlineStatusUpd\r\n"
              "  MarketClosed: 0\r\n  MarketOnline: Y\r\n  MarketTime: -7\r\n"
              "  MarketTimeZone: -600\r\n  MarketTimeZoneOffset: -600\r\n");

    // A flag byte other than 0 or 1 from a peer reads as set and dumps as "1".
    LMessagePtr<CMarketOnlineStatusUpd> odd(CMarketOnlineStatusUpd::createFromAddressText("M", 0));
    const uint8_t two = 2;
    odd->putField(400, &two);
    EXPECT_TRUE(odd->getMarketClosed());
    EXPECT_NE(odd->dump(0).find("  MarketClosed: 1\r\n"), std::string::npos);

    LMessagePtr<CDADropSessionsQryResp> drop(CDADropSessionsQryResp::createFromAddressText(1, "D", 1, 0));
    LSmartPointer<CDropSessionList> list = drop->addDADropSessionsQryData();
    LSmartPointer<CDropSessionItem> item = list->addEntry();
    const uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    item->putField(79, ones);
    item->closeGroup();
    list->closeGroup();
    EXPECT_NE(drop->dump(0).find("SessionId: 18446744073709551615\r\n"), std::string::npos);

    LMessagePtr<testfamily::CSampleQuoteUpd> sample(testfamily::CSampleQuoteUpd::createFromAddressText("Q", 0));
    sample->setRatio(1.5f);
    sample->setTurnover(-12);
    sample->setSide('A');
    sample->setHealthy(true);
    sample->setPartial(1);
    sample->setSecretCode("s3cr3t");
    sample->setBrokerNumber(42);
    EXPECT_EQ(sample->dump(0),
              "\r\nMessage: SampleQuoteUpd:0xfa1 Address: Q\r\n SampleQuoteUpd\r\n"
              "  Healthy: 1\r\n  Ratio: 1.5\r\n  SecretCode: ********\r\n  Side: A\r\n"
              "  Turnover: -12\r\n  Broker: 42\r\n");
}

TEST_F(Dumps, NestedRecordsAndListCursors)
{
    LMessagePtr<CUpdateDirectoryActReq> m(CUpdateDirectoryActReq::createFromAddressText("A", 0));
    LSmartPointer<CServerRecItem> record = m->addServerRecGroup();
    record->setServerName("S");
    record->setUtilization(9);
    record->setLoad(3);
    LSmartPointer<CServiceRecordList> services = record->addServices();
    LSmartPointer<CServiceRecItem> service = services->addEntry();
    service->setServiceType("T");
    service->setServiceName("N");
    service->closeGroup();
    services->closeGroup();
    record->closeGroup();
    m->addServerRecGroup()->closeGroup(); // a second record: only the first is seen
    EXPECT_EQ(m->dump(0),
              "\r\nMessage: UpdateDirectoryActReq:0x55 Address: A\r\n UpdateDirectoryActReq\r\n"
              "  ServerRecGroup:     Group: ServerRecItem\r\n    Load: 3\r\n    ServerName: S\r\n"
              "    Services:       List:\r\n      Group: ServiceRecItem\r\n      ServiceName: N\r\n"
              "      ServiceType: T\r\n    Utilization: 9\r\n");

    // Dumping a list reader walks its cursor: a second dump shows the list line alone.
    LSmartPointer<CServiceRecordList> reader = m->getServerRecGroup()->getServices();
    EXPECT_NE(reader->dump(0).find("Group: ServiceRecItem"), std::string::npos);
    EXPECT_EQ(reader->dump(0), "  List:\r\n");
    EXPECT_FALSE(reader->nextEntry());

    LMessagePtr<CSvrDirContentsQryResp> empty(CSvrDirContentsQryResp::createFromAddressText(1, "A", 1, 0));
    LSmartPointer<CServerRecordList> servers = empty->addServers();
    servers->addEntry()->closeGroup();
    servers->closeGroup();
    EXPECT_EQ(empty->getServers()->dump(1), "    List:\r\n    Group: ServerRecItem\r\n");
}

TEST_F(Dumps, HexDumpRows)
{
    uint8_t bytes[33];
    for (uint8_t i = 0; i < 33; ++i)
        bytes[i] = static_cast<uint8_t>('A' + (i % 26));
    bytes[1] = 0x07;
    const std::string two = hexDumpText(bytes, 32);
    const std::string three = hexDumpText(bytes, 33);
    EXPECT_EQ(countOf(two, "\r\n"), 3u);
    EXPECT_EQ(countOf(three, "\r\n"), 4u);
    EXPECT_EQ(two.substr(0, 2 + 7 + 3 * 8 + 2 + 3 * 8 + 3),
              "\r\n   0 |  41 07 43 44 45 46 47 48   49 4a 4b 4c 4d 4e 4f 50 | ");
    EXPECT_EQ(two.substr(two.find(" | A") + 3, 19), "A\\x07CDEFGHIJKLMNOP");
    const std::string last = three.substr(three.rfind("  32 | "));
    EXPECT_EQ(last,
              "  32 |  47" + std::string(size_t{3} * 7, ' ') + "  " + std::string(size_t{3} * 8, ' ') + " | G\r\n");

    std::vector<uint8_t> big(2000, 0x41);
    const std::string cut = hexDumpText(big.data(), big.size());
    EXPECT_EQ(cut.substr(cut.size() - 12), "...truncated");
    EXPECT_LT(cut.size(), 5000u);
}

namespace {
// Whether text tools take it as text: lines of valid UTF-8 without control bytes.
bool isText(std::string s)
{
    std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
    return printable(s) == s;
}
} // namespace

// What a peer sends is dumped as text: its bytes that are not text show as
// \xNN, in the fields and in the rows of a hex dump, and so in the log.
TEST_F(Dumps, BytesThatAreNotTextShowAsEscapes)
{
    LMessagePtr<testfamily::CSampleQuoteUpd> m(testfamily::CSampleQuoteUpd::createFromAddressText("Q\x1b[2J", 0));
    m->setSide('\x04');
    m->setSecretCode("s3cr3t");
    m->setTurnover(-12);
    const std::string text = m->dump(0);
    EXPECT_NE(text.find("Address: Q\\x1b[2J\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Side: \\x04\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  SecretCode: ********\r\n"), std::string::npos) << text;
    EXPECT_TRUE(isText(text)) << text;

    LMessagePtr<CDAQueryTickResp> tick(CDAQueryTickResp::createFromAddressText(1, "T", 1, 0));
    LSmartPointer<CTickRowList> rows = tick->addDAQueryTickData();
    LSmartPointer<CTickRow> row = rows->addEntry();
    row->setTickSymbol("caf\xc3\xa9 \xff\xfe\x7f");
    row->closeGroup();
    rows->closeGroup();
    EXPECT_NE(tick->getDAQueryTickData()->dump(0).find("  TickSymbol: caf\xc3\xa9 \\xff\\xfe\\x7f\r\n"),
              std::string::npos);

    CTraceCapture capture("dump-text", LOG_DEBUG, 0xffffffffu);
    traceHexDumpMessage(*m, LOG_INFO);
    traceStream().setArea(0).setLevel(LOG_INFO) << m->dump(0) << tick->dump(0) << CTraceStream::endLine;
    const std::string logged = capture.text();
    EXPECT_NE(logged.find("\\x1b[2J"), std::string::npos) << logged;
    EXPECT_NE(logged.find("  Side: \\x04"), std::string::npos) << logged;
    EXPECT_TRUE(isText(logged)) << logged;
}
