// The typed classes of the service lookup, notification, authentication,
// event address list, directory, disk cache, reservation, market
// registration and heartbeat messages: dumps character for character, reply
// construction, kinds and limits; and the main message set's start-up.
#include "tests/da/MainSupport.h"

#include "da/message/MainMessages.h"
#include "da/message/SystemMessages.h"
#include "platform/registry/Registry.h"
#include "sys/error/WyvException.h"
#include "sys/runtime/ConfigUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace wyv;
using namespace wyv::test;

namespace {

class MainMessages : public ::testing::Test {
protected:
    void SetUp() override { registerMainFamily(); }
};

} // namespace

TEST_F(MainMessages, DumpsListPresentFieldsInTableOrder)
{
    struct Case {
        const char* what;
        std::function<std::string()> dump;
        std::string expected;
    };
    const Case cases[] = {
        {"find service: set type, then name",
         [] {
             auto m = make<CFindServiceQryReq>(CFindServiceQryReq::createFromAddressText("SVR.DB.USR", 0));
             m->setServiceType("X");
             m->setServiceName("Y");
             return m->dump(0);
         },
         "\r\nMessage: FindServiceQryReq:0x76 Address: SVR.DB.USR\r\n FindServiceQryReq\r\n  ServiceName: Y\r\n"
         "  ServiceType: X\r\n"},
        {"notify code as a character",
         [] {
             auto m = make<CNotifyMessage>(CNotifyMessage::createFromAddressText("L.NOTIFY.X", 1));
             m->setNotifyCode(65);
             m->setAddressWildcard("*.EQ.ASX");
             return m->dump(0);
         },
         base("NotifyMessage", 25, "L.NOTIFY.X") +
             " NotifyMessage\r\n  AddressWildcard: *.EQ.ASX\r\n  NotifyCode: A\r\n"},
        {"fix registration without a feature mask",
         [] {
             auto m =
                 make<CRegisterFixActionReq>(CRegisterFixActionReq::createFromAddressText("FIXSTATUS.MNGR.ADM", 0));
             m->setAddressWildcard("ASX.CS.ADM");
             EXPECT_THROW(m->getFeatureMask(), CMessageFieldException);
             return m->dump(0);
         },
         base("RegisterFixActionReq", 167, "FIXSTATUS.MNGR.ADM") +
             " RegisterFixActionReq\r\n  AddressWildcard: ASX.CS.ADM\r\n"},
        {"account subscription: its type line alone",
         [] { return make<CUserAccQryReq>(CUserAccQryReq::createFromAddressText("ALICE.AUTH.USR", 0))->dump(1); },
         "\r\n  Message: UserAccQryReq:0x6e Address: ALICE.AUTH.USR\r\n UserAccQryReq\r\n"},
        {"server name update",
         [] {
             auto m = make<CLocalServerNameUpd>(CLocalServerNameUpd::createFromAddressText("SVR.NAME.LOC", 0));
             m->setServerName("gw1");
             return m->dump(0);
         },
         base("LocalServerNameUpd", 132, "SVR.NAME.LOC") + " LocalServerNameUpd\r\n  ServerName: gw1\r\n"},
        {"server name query",
         [] {
             return make<CLocalServerNameQryReq>(CLocalServerNameQryReq::createFromAddressText("SVR.NAME.LOC", 0))
                 ->dump(0);
         },
         base("LocalServerNameQryReq", 133, "SVR.NAME.LOC") + " LocalServerNameQryReq\r\n"},
        {"reservation: all five fields, set backwards",
         [] {
             auto m = make<CReserveServiceQryReq>(CReserveServiceQryReq::createFromAddressText("DB.SVC.RSV", 0));
             m->setServiceType("DB");
             m->setServiceName("prices");
             m->setReservedBy("gw1");
             m->setRemotePort(5110);
             m->setRemoteHost("h");
             return m->dump(0);
         },
         base("ReserveServiceQryReq", 164, "DB.SVC.RSV") +
             " ReserveServiceQryReq\r\n  RemoteHost: h\r\n  RemotePort: 5110\r\n  ReservedBy: gw1\r\n"
             "  ServiceName: prices\r\n  ServiceType: DB\r\n"},
        {"reservation announced and given back",
         [] {
             auto u = make<CReserveServiceUpd>(CReserveServiceUpd::createFromAddressText("DB.SVC.RSV", 0));
             u->setServiceType("DB");
             u->setServiceName("prices");
             auto r = make<CUnReserveServiceActReq>(CUnReserveServiceActReq::createFromAddressText("DB.SVC.RSV", 0));
             r->setServiceName("prices");
             return u->dump(0) + r->dump(0);
         },
         base("ReserveServiceUpd", 163, "DB.SVC.RSV") +
             " ReserveServiceUpd\r\n  ServiceName: prices\r\n  ServiceType: DB\r\n" +
             base("UnReserveServiceActReq", 166, "DB.SVC.RSV") +
             " UnReserveServiceActReq\r\n  ServiceName: prices\r\n"},
        {"disk cache write: source before type",
         [] {
             auto m = make<CWriteDiskCacheActReq>(CWriteDiskCacheActReq::createFromAddressText("*.DC.DSK", 0));
             m->setSourceAddress("BHP.EQ.ASX");
             m->setMessageType(305);
             return m->dump(0);
         },
         base("WriteDiskCacheActReq", 159, "*.DC.DSK") + " WriteDiskCacheActReq\r\n  MessageType: 305\r\n"
                                                         "  SourceAddress: BHP.EQ.ASX\r\n"},
        {"disk cache read without a type",
         [] {
             auto m = make<CReadDiskCacheQryReq>(CReadDiskCacheQryReq::createFromAddressText("*.DC.DSK", 0));
             EXPECT_FALSE(m->hasMessageType());
             return m->dump(0);
         },
         base("ReadDiskCacheQryReq", 158, "*.DC.DSK") + " ReadDiskCacheQryReq\r\n"},
        {"market registration",
         [] {
             auto m = make<CRegisterMarketActReq>(CRegisterMarketActReq::createFromAddressText("MCS.CS.ADM", 0));
             m->setConfigAddress("ASX.STATUS.MKT");
             return m->dump(0);
         },
         base("RegisterMarketActReq", 8380, "MCS.CS.ADM") +
             " RegisterMarketActReq\r\n  ConfigAddress: ASX.STATUS.MKT\r\n"},
        {"heartbeat without its indicator",
         [] {
             auto m = make<CHeartBeatUpd>(CHeartBeatUpd::createFromAddressText("HB.HB.ADM", 0));
             EXPECT_FALSE(m->hasHealthIndicator());
             return m->dump(0);
         },
         base("HeartBeatUpd", 285, "HB.HB.ADM") + " HeartBeatUpd\r\n"},
        {"a response whose parent has a class: both type lines",
         [] { return make<CWorkOrderQryResp>(CWorkOrderQryResp::createFromAddressText(5, "W.O.X", 1, 0))->dump(0); },
         base("WorkOrderQryResp", 8341, "W.O.X") +
             "  ResultCode: SUCCESS\n NewOrderSingleResp\r\n WorkOrderQryResp\r\n"},
        {"a stored-query response",
         [] {
             return make<CSymbolSelectSPQryResp>(CSymbolSelectSPQryResp::createFromAddressText(5, "S", 7, 0))->dump(0);
         },
         base("SymbolSelectSPQryResp", 532, "S") +
             "  ResultCode: NOTFOUND\n DAStoredQueryResp\r\n SymbolSelectSPQryResp\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.dump(), c.expected) << c.what;
}

TEST_F(MainMessages, AuthenticationDumpNeverShowsTheSecrets)
{
    auto m = make<CAuthenticateQryReq>(CAuthenticateQryReq::createFromAddressText("USER.AUTH.USR", 0));
    TUserMD5Hash digest;
    for (uint8_t i = 0; i < 16; ++i)
        digest.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    m->setUserMD5Hash(digest);
    m->setHostName("pc1");
    m->setHardwareId(UINT64_MAX);
    m->setUserName("alice");
    m->setPassword("s3cr3t-pw");
    LSmartPointer<CRemoteIpAddrList> route = m->addClientRoute();
    for (uint16_t port : {5110, 80}) {
        LSmartPointer<CRemoteIpAddrItem> hop = route->addEntry();
        hop->setRemoteAddr(0x7F000001);
        hop->setRemotePort(port);
        hop->closeGroup();
    }
    route->closeGroup();
    EXPECT_EQ(m->dump(0), base("AuthenticateQryReq", 149, "USER.AUTH.USR") +
                              " AuthenticateQryReq\r\n  ClientRoute:     List:\r\n"
                              "    Group: RemoteIpAddrItem\r\n    RemoteAddr: 2130706433\r\n    RemotePort: 5110\r\n"
                              "    Group: RemoteIpAddrItem\r\n    RemoteAddr: 2130706433\r\n    RemotePort: 80\r\n"
                              "  HardwareId: 18446744073709551615\r\n  HostName: pc1\r\n  Password: ********\r\n"
                              "  UserMD5Hash: ********\r\n  UserName: alice\r\n");
    EXPECT_STREQ(m->getPassword(), "s3cr3t-pw");
    EXPECT_EQ(m->getUserMD5Hash().bytes, digest.bytes);
    EXPECT_FALSE(m->hasFeedSvrAddr());
    // The whole login fits its 256 bytes only while the texts are short.
    EXPECT_THROW(m->setVersionInfo(std::string(200, 'v').c_str()), CWyvMessageError);
}

TEST_F(MainMessages, RepliesTakeTheRequestsAddressAndTransaction)
{
    auto request = make<CHeartBeatQryReq>(CHeartBeatQryReq::createFromAddressText("HB.HB.ADM", 0));
    const uint32_t original = 4242;
    request->putField(CResponseMessage::FIELD_ORIGINAL_TRANSACTION_ID, &original);
    auto reply = make<CHeartBeatQryResp>(CHeartBeatQryResp::createResponseTo(request, 1, 6));
    EXPECT_STREQ(reply->getAddress(), "HB.HB.ADM");
    EXPECT_EQ(reply->getTransactionId(), request->getTransactionId());
    EXPECT_EQ(reply->getOriginalTransactionId(), original);
    EXPECT_EQ(reply->getSeqNumber(), 6u);
    EXPECT_FALSE(reply->hasHealthIndicator());
    reply->setHealthIndicator(true);
    EXPECT_EQ(reply->dump(0), base("HeartBeatQryResp", 284, "HB.HB.ADM") +
                                  "  ResultCode: SUCCESS\n HeartBeatQryResp\r\n  HealthIndicator: 1\r\n");
    // The kinds and relations the broker reads through the classes.
    const CMessageTypeRegistry& registry = *CMessageTypeRegistry::instance();
    EXPECT_EQ(CHeartBeatQryReq::getType().getId(), 283);
    EXPECT_EQ(registry.getRelatedType(283).getId(), 285);
    EXPECT_EQ(registry.getResponseType(283).getId(), 284);
    EXPECT_TRUE(CUserAccQryReq::getType().isA(CSubscription::getType()));
    EXPECT_TRUE(CUserAccQryReq::getType().isA(CQueryRequest::getType()));
    EXPECT_EQ(registry.getRelatedType(CUserAccQryReq::TYPE_ID).getId(), 45);
    EXPECT_TRUE(CMarketOnlineStatusQryReq::getType().isA(CConnectionPriorityQryReq::getType()));
}

TEST_F(MainMessages, ASetterThatNoLongerFitsThrows)
{
    auto m = make<CRegisterMarketActReq>(CRegisterMarketActReq::createFromAddressText("MCS.CS.ADM", 0));
    const std::string longAddress(120, 'a');
    EXPECT_EQ(thrownText<CWyvMessageError>([&] { m->setConfigAddress(longAddress.c_str()); }),
              "Failed to add data to base message in putField() for: 0x30. Maybe the message size definition was too "
              "small?");
    EXPECT_STREQ(m->getAddress(), "MCS.CS.ADM");
    auto fits = make<CRegisterMarketActReq>(CRegisterMarketActReq::createFromAddressText("MCS.CS.ADM", 0));
    fits->setConfigAddress(std::string(60, 'a').c_str());
    EXPECT_EQ(std::strlen(fits->getConfigAddress()), 60u);
}

TEST_F(MainMessages, EventsCarryFurtherAddressesInOrder)
{
    auto event = make<CHeartBeatUpd>(CHeartBeatUpd::createFromAddressText("HB.HB.ADM", 0));
    EXPECT_FALSE(event->hasMoreAddresses());
    LSmartPointer<CAddressList> writer = event->addMoreAddresses();
    for (const char* address : std::initializer_list<const char*>{"SVR.DB.USR", "", nullptr}) {
        LSmartPointer<CAddressItem> entry = writer->addEntry();
        if (address)
            entry->setAddress(address);
        entry->closeGroup();
    }
    writer->closeGroup();
    event->setHealthIndicator(true);

    LSmartPointer<CAddressList> list;
    ASSERT_TRUE(event->tryGetMoreAddresses(list));
    std::vector<std::string> addresses;
    int missing = 0;
    while (LSmartPointer<CAddressItem> entry = list->nextEntry()) {
        const char* text = "unchanged";
        if (entry->tryGetAddress(text)) {
            addresses.emplace_back(text);
        } else {
            ++missing;
            EXPECT_STREQ(text, "unchanged");
            EXPECT_THROW(entry->getAddress(), CMessageFieldException);
        }
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{"SVR.DB.USR", ""}));
    EXPECT_EQ(missing, 1);
    EXPECT_FALSE(list->hasMoreEntries());
    EXPECT_TRUE(event->getHealthIndicator());

    // The list dump at level 1, from a fresh reader (a dump walks the cursor).
    auto one = make<CHeartBeatUpd>(CHeartBeatUpd::createFromAddressText("HB.HB.ADM", 0));
    LSmartPointer<CAddressList> single = one->addMoreAddresses();
    LSmartPointer<CAddressItem> entry = single->addEntry();
    entry->setAddress("SVR.DB.USR");
    entry->closeGroup();
    single->closeGroup();
    LSmartPointer<CAddressList> reader = one->getMoreAddresses();
    EXPECT_EQ(reader->dump(1), "    List:\r\n    Group: AddressItem\r\n    Address: SVR.DB.USR\r\n");
    EXPECT_FALSE(reader->nextEntry());

    auto none = make<CHeartBeatUpd>(CHeartBeatUpd::createFromAddressText("HB.HB.ADM", 0));
    none->addMoreAddresses()->closeGroup();
    LSmartPointer<CAddressList> empty = none->getMoreAddresses();
    EXPECT_FALSE(empty->hasMoreEntries());
    EXPECT_EQ(empty->dump(0), "  List:\r\n");
    auto bare = make<CHeartBeatUpd>(CHeartBeatUpd::createFromAddressText("HB.HB.ADM", 0));
    EXPECT_THROW(bare->getMoreAddresses(), CMessageFieldException);
}

TEST(MainMessageSet, StartsOnceBehindTheSystemFamilyAndPassesTheRegistryRoot)
{
    CMainMessageSet* first = mainMessageSetInstance();
    EXPECT_EQ(mainMessageSetInstance(), first);
    const CMessageTypeRegistry& registry = *CMessageTypeRegistry::instance();
    EXPECT_EQ(registry.getType(265).getName(), "ConfigManagedComponent");
    EXPECT_EQ(&registry.getType(73), systemTypesById().at(73));
    EXPECT_EQ(&CTypeDictionary::instance()->getInfo(uint16_t{400}), systemFieldsById().at(400));
    EXPECT_EQ(&mainTypesById(), &mainTypesById());

    const std::string folder = freshFolder("registry");
    ScopedEnv config("XDG_CONFIG_HOME", (folder + "/xdg").c_str());
    ScopedEnv common("WYV_COMMON_DATA", (folder + "/common").c_str());
    platform::setMachineHiveFolder(folder + "/machine");
    const char* const root = "SOFTWARE\\TESSARON\\WENDRIX";
    first->setRegistryRoot(false, root);
    EXPECT_EQ(ConfigUtil::registryRoot(), platform::RegistryHive::CurrentUser);
    EXPECT_EQ(ConfigUtil::registryPath(), root);
    first->setRegistryRoot(true, root);
    EXPECT_EQ(ConfigUtil::registryRoot(), platform::RegistryHive::LocalMachine);
    platform::setMachineHiveFolder("");
}
