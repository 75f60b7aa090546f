// Frames of the main family and of the classes built with it, read back by the
// independent decoder under tests/tools, which takes its dictionary from the
// same data files (system first, then main: the first definition of an id
// wins there too). One frame is also pinned byte for byte.
#include "tests/da/MainSupport.h"

#include "da/message/MainMessages.h"
#include "da/message/SystemMessages.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace wyv;
using namespace wyv::test;

TEST(MainDecoder, ReadsWhatTheMainFamilyWrote)
{
    registerMainFamily();
    std::string frames, expected;

    LMessagePtr<CHeartBeatQryResp> heartbeat(CHeartBeatQryResp::createFromAddressText(5, "HB.HB.ADM", 1, 3));
    heartbeat->setHealthIndicator(true);
    heartbeat->seal();
    EXPECT_EQ(hex(heartbeat->bytes(), heartbeat->getLength()),
              "99 00 25 00 02 1C 01 03 00 00 00 01 00 8A 48 42 2E 48 42 2E 41 44 4D 00 03 00 05 00 00 00 07 00 01 "
              "2A 01 01 F7");
    appendFrame(frames, *heartbeat);
    expected +=
        decodedHeader(*heartbeat) + "Address = \"HB.HB.ADM\"\nTransactionId = 5\nResultCode = 1\nHealthIndicator = 1\n";

    LMessagePtr<CWyvMessage> work(CMessageTypeRegistry::instance()->getResponseFactory(8341)(6, "W.O.X", 2, 0));
    work->seal();
    appendFrame(frames, *work);
    expected += decodedHeader(*work) + "Address = \"W.O.X\"\nTransactionId = 6\nResultCode = 2\n";

    LMessagePtr<CAuthenticateQryReq> login(CAuthenticateQryReq::createFromAddressText("USER.AUTH.USR", 0));
    login->setHostName("pc1");
    login->setUserName("alice");
    LSmartPointer<CRemoteIpAddrList> route = login->addClientRoute();
    LSmartPointer<CRemoteIpAddrItem> hop = route->addEntry();
    hop->setRemoteAddr(0x7F000001);
    hop->setRemotePort(5110);
    hop->closeGroup();
    route->closeGroup();
    login->seal();
    appendFrame(frames, *login);
    expected += decodedHeader(*login) +
                "Address = \"USER.AUTH.USR\"\nTransactionId = " + std::to_string(login->getTransactionId()) +
                "\nHostName = \"pc1\"\nUserName = \"alice\"\nClientRoute[0].RemoteAddr = 2130706433\n"
                "ClientRoute[0].RemotePort = 5110\n";

    LMessagePtr<CHeartBeatUpd> event(CHeartBeatUpd::createFromAddressText("HB.HB.ADM", 1));
    LSmartPointer<CAddressList> more = event->addMoreAddresses();
    for (const char* address : {"A.B.C", "D.E.F"}) {
        LSmartPointer<CAddressItem> entry = more->addEntry();
        entry->setAddress(address);
        entry->closeGroup();
    }
    more->closeGroup();
    event->setHealthIndicator(false);
    event->seal();
    appendFrame(frames, *event);
    expected += decodedHeader(*event) +
                "Address = \"HB.HB.ADM\"\nMoreAddresses[0].Address = \"A.B.C\"\n"
                "MoreAddresses[1].Address = \"D.E.F\"\nHealthIndicator = 0\n";

    // Ids of the main dictionary that several rows share, and a reserved text.
    LMessagePtr<CRegisterMarketActReq> market(CRegisterMarketActReq::createFromAddressText("MCS.CS.ADM", 0));
    const uint64_t volume = 1ull << 40;
    const int16_t offset = 600;
    market->putField(1091, &volume);
    market->putField(324, &offset);
    market->putField(1049, "spare");
    market->setConfigAddress("ASX.STATUS.MKT");
    market->seal();
    appendFrame(frames, *market);
    expected += decodedHeader(*market) +
                "Address = \"MCS.CS.ADM\"\nTransactionId = " + std::to_string(market->getTransactionId()) +
                "\nLongOrderVolume = " + std::to_string(volume) +
                "\nMarketTimeZoneOffset = 600\nreservedvar1 = \"spare\"\nConfigAddress = \"ASX.STATUS.MKT\"\n";

    // A type without a class of its own travels as a generic message of its
    // catalogue kind: here an update of the configuration kind.
    LMessagePtr<CWyvMessage> generic(buildMessage<CWyvMessage>(
        60, [](CWyvMessage* m) { m->initText(CMessageTypeRegistry::instance()->getType(304), "BHP.EQ.ASX", 4); }));
    const int32_t traded = 25000;
    generic->putField(290, &traded);
    EXPECT_TRUE(CMessageTypeRegistry::instance()->getType(generic->getTypeId()).isKindOf(84));
    EXPECT_EQ(generic->dump(0), "\r\nMessage: EquitySymbolUpd:0x130 Address: BHP.EQ.ASX\r\n");
    generic->seal();
    appendFrame(frames, *generic);
    expected += decodedHeader(*generic) + "Address = \"BHP.EQ.ASX\"\nTradeVolume = 25000\n";

    const std::string folder = freshFolder("maindecoder");
    std::ofstream(folder + "/frames.bin", std::ios::binary) << frames;
    EXPECT_EQ(runDecoder(folder + "/frames.bin", folder + "/decoded.txt", {"system_fields.csv", "main_fields.csv"}),
              expected);
}
