// Frames written by the typed classes, read back by the independent decoder
// under tests/tools: it knows only the frame layout and the dictionary, so the
// encoder is checked against more than our own reader.
#include "tests/da/Support.h"

#include "da/message/SystemMessages.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace wyv;
using namespace wyv::test;

TEST(Decoder, ReadsWhatTheTypedClassesWrote)
{
    registerFamilies();
    std::string frames, expected;

    LMessagePtr<CLoginQryReq> login(CLoginQryReq::createFromAddressText("USER.AUTH.USR", 4));
    login->setUserName("alice");
    login->setHardwareId(0x1122334455667788ull);
    TUserMD5Hash digest;
    for (uint8_t i = 0; i < 16; ++i)
        digest.bytes[i] = static_cast<uint8_t>(i * 17);
    login->setUserMD5Hash(digest);
    LSmartPointer<CRemoteIpAddrList> routes = login->addClientRoute();
    for (const auto& [address, port] : {std::pair{0x7F000001u, 5110}, std::pair{0x0A000002u, 80}}) {
        LSmartPointer<CRemoteIpAddrItem> route = routes->addEntry();
        route->setRemoteAddr(address);
        route->setRemotePort(static_cast<uint16_t>(port));
        route->closeGroup();
    }
    routes->closeGroup();
    login->setVersionInfo(std::string(200, 'v').c_str()); // a two-byte length prefix
    login->seal();
    appendFrame(frames, *login);
    expected += "frame type=151 seq=4 flags=0x02 length=" + std::to_string(login->getLength()) + " checksum=ok\n" +
                "Address = \"USER.AUTH.USR\"\nTransactionId = " + std::to_string(login->getTransactionId()) +
                "\nUserName = \"alice\"\nHardwareId = " + std::to_string(0x1122334455667788ull) +
                "\nUserMD5Hash = 00112233445566778899AABBCCDDEEFF\n"
                "ClientRoute[0].RemoteAddr = 2130706433\nClientRoute[0].RemotePort = 5110\n"
                "ClientRoute[1].RemoteAddr = 167772162\nClientRoute[1].RemotePort = 80\n"
                "VersionInfo = \"" +
                std::string(200, 'v') + "\"\n";

    LMessagePtr<CUpdateDirectoryActReq> directory(CUpdateDirectoryActReq::createFromAddressText("DIR.SVR.ADM", 0));
    LSmartPointer<CServerRecItem> record = directory->addServerRecGroup();
    record->setServerName("gw");
    record->setLoad(7);
    LSmartPointer<CServiceRecordList> services = record->addServices();
    LSmartPointer<CServiceRecItem> service = services->addEntry();
    service->setServiceType("DB");
    service->setIsRemove(true);
    service->closeGroup();
    services->closeGroup();
    record->closeGroup();
    LSmartPointer<CServerRecItem> second = directory->addServerRecGroup();
    second->addServices()->closeGroup();
    second->closeGroup();
    directory->seal();
    appendFrame(frames, *directory);
    expected += "frame type=85 seq=0 flags=0x02 length=" + std::to_string(directory->getLength()) + " checksum=ok\n" +
                "Address = \"DIR.SVR.ADM\"\nTransactionId = " + std::to_string(directory->getTransactionId()) +
                "\nServerRecGroup.ServerName = \"gw\"\nServerRecGroup.Load = 7\n"
                "ServerRecGroup.Services[0].ServiceType = \"DB\"\nServerRecGroup.Services[0].IsRemove = 1\n"
                "ServerRecGroup.Services = empty list\n";

    LMessagePtr<CMarketOnlineStatusQryResp> status(CMarketOnlineStatusQryResp::createFromAddressText(9, "M", 1, 2));
    status->setMarketTimeZone(-600);
    status->setMarketTime(TTime(-1));
    status->seal();
    appendFrame(frames, *status);
    expected += "frame type=287 seq=2 flags=0x02 length=" + std::to_string(status->getLength()) + " checksum=ok\n" +
                "Address = \"M\"\nTransactionId = 9\nResultCode = 1\n"
                "MarketTimeZoneOffset = 64936\nMarketTime = 4294967295\n";

    const std::string folder = freshFolder("decoder");
    std::ofstream(folder + "/frames.bin", std::ios::binary) << frames;
    EXPECT_EQ(runDecoder(folder + "/frames.bin", folder + "/decoded.txt", {"system_fields.csv"}), expected);
}
