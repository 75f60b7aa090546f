// The built shared library as a host loads it: exactly the named exports, and
// the exports and interface objects working through them.

#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/DynamicSymbols.h"
#include "ticker/Kivoapi.h"
#include "tools/ticker/FeedMessages.h"

using namespace wyv::tools::ticker;

namespace {

const std::set<std::string> kExports = {"CApiDbaseRequest",
                                        "CApiInitialize",
                                        "CApiShutDown",
                                        "CApiSymbolRequest",
                                        "SApiGetLastError",
                                        "SApiInitialize",
                                        "SApiShutDown",
                                        "KApiConvJulianDate",
                                        "KApiConvertRecord",
                                        "KApiDataToString",
                                        "KApiDataToXml",
                                        "KApiEmulateFeedServer",
                                        "KApiFieldToBinary",
                                        "KApiFieldToDouble",
                                        "KApiFieldToFloat",
                                        "KApiFieldToLong",
                                        "KApiFieldToString",
                                        "KApiFracToDenom",
                                        "KApiFracToDouble",
                                        "KApiFracToNumerator",
                                        "KApiGetObr2MvVersion",
                                        "KApiGetExchangeId",
                                        "KApiGetFeedServerVersion",
                                        "KApiGetFieldCount",
                                        "KApiGetFieldId",
                                        "KApiGetMarketCenter",
                                        "KApiGetMessageType",
                                        "KApiGetNextField",
                                        "KApiGetRpcVersion",
                                        "KApiGetSecurityType",
                                        "KApiGetSymbol",
                                        "KApiGetValueBuffer",
                                        "KApiGetValueType",
                                        "KApiGetVersion",
                                        "KApiInitialize",
                                        "KApiLoadFeedFile",
                                        "KApiOffToPtr",
                                        "KApiPtrToOff",
                                        "KApiReadAndDropRecord",
                                        "KApiReadRecord",
                                        "KApiRealtimeFeedServer",
                                        "KApiSaveDataToFile",
                                        "KApiSendCommand",
                                        "KApiSetFieldFlag",
                                        "KApiSetMarketFlag",
                                        "KApiSetMessageFlag",
                                        "KApiSetNewsFlag",
                                        "KApiSetPrintf",
                                        "KApiSetReadDelay",
                                        "KApiSetSecurityFlag",
                                        "KApiShutDown",
                                        "createNewIMvApi"};

std::string libraryPath()
{
    const char* p = std::getenv("KIVOAPI_LIBRARY");
    return p ? p : "libKivoapi.so";
}

using wyv::test::definedDynamicSymbols;

class Exports : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_library = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL); }

    template <typename F>
    F* fn(const char* name)
    {
        return reinterpret_cast<F*>(dlsym(s_library, name));
    }

    static std::string sampleDump()
    {
        const char* tmp = std::getenv("WYV_TEST_TMP");
        std::string path = std::string(tmp ? tmp : "/tmp") + "/exports-sample.dat";
        writeFile(path, dumpFile(sampleTraffic(20)));
        return path;
    }

    static void* s_library;
};

void* Exports::s_library = nullptr;

} // namespace

TEST_F(Exports, ExportsExactlyTheNamedFunctions)
{
    ASSERT_NE(s_library, nullptr) << dlerror();
    for (const std::string& name : kExports)
        EXPECT_NE(dlsym(s_library, name.c_str()), nullptr) << name;
    EXPECT_EQ(definedDynamicSymbols(libraryPath()), kExports);
}

TEST_F(Exports, ReadsAndPrintsRecordsFromADumpFile)
{
    ASSERT_NE(s_library, nullptr);
    auto emulate = fn<int(const char*)>("KApiEmulateFeedServer");
    auto initialize = fn<int(int)>("KApiInitialize");
    auto read = fn<int(unsigned char*)>("KApiReadRecord");
    auto toXml = fn<int(const char*, char*, int)>("KApiDataToXml");
    auto toText = fn<int(const char*, char*, int)>("KApiDataToString");
    auto shutDown = fn<void()>("KApiShutDown");
    auto version = fn<const char*()>("KApiGetVersion");
    auto feedVersion = fn<const char*()>("KApiGetFeedServerVersion");

    EXPECT_STREQ(version(), "1.17/31.03.04");
    EXPECT_STREQ(fn<const char*()>("KApiGetObr2MvVersion")(), "2.00/10.04.06");
    EXPECT_STREQ(fn<const char*()>("KApiGetRpcVersion")(), "1.30/12.05.00");
    EXPECT_STREQ(feedVersion(), "N/A");

    unsigned char record[4096];
    EXPECT_EQ(read(record), 0) << "no source yet";
    ASSERT_EQ(emulate(sampleDump().c_str()), 1);
    ASSERT_EQ(initialize(0), 1);
    ASSERT_GT(read(record), 0);
    char out[2048];
    ASSERT_GT(toXml(reinterpret_cast<char*>(record), out, sizeof out), 0);
    EXPECT_EQ(std::string(out).rfind("<kapi_msg msg=\"1\"", 0), 0u) << out;
    EXPECT_EQ(toText(nullptr, out, sizeof out), 0);
    EXPECT_EQ(toText(reinterpret_cast<char*>(record), out, 50), 0);

    // A statistics message carries the feed server's version at offset 57.
    std::array<uint32_t, 16> words{};
    words[14] = 0x0203;
    Bytes statistics = statisticsMessage(words);
    auto convert = fn<int(unsigned char*, unsigned char*, int)>("KApiConvertRecord");
    EXPECT_GT(convert(record, statistics.data(), int(statistics.size())), 0);
    EXPECT_STREQ(feedVersion(), "02.03");
    EXPECT_EQ(convert(nullptr, statistics.data(), 10), 0);
    shutDown();
}

TEST_F(Exports, GivesIndependentInterfaceObjects)
{
    ASSERT_NE(s_library, nullptr);
    auto create = fn<wyv::IMvApi*()>("createNewIMvApi");
    wyv::IMvApi* a = create();
    wyv::IMvApi* b = create();
    ASSERT_TRUE(a && b);
    const std::string dump = sampleDump();
    for (wyv::IMvApi* api : {a, b}) {
        ASSERT_EQ(api->emulateFeedServer(dump.c_str()), 1);
        ASSERT_EQ(api->initialize(0), 1);
    }
    auto messageType = fn<uint16_t(const char*)>("KApiGetMessageType");
    a->setMessageFlag(1, 0);
    unsigned char record[4096];
    ASSERT_GT(a->readRecord(record), 0);
    EXPECT_NE(messageType(reinterpret_cast<char*>(record)), 1) << "trades are off in a";
    ASSERT_GT(b->readRecord(record), 0);
    EXPECT_EQ(messageType(reinterpret_cast<char*>(record)), 1) << "but not in b";
    EXPECT_EQ(a->sapiInitialize("u", "p", "", 1, 0), 0);
    EXPECT_STREQ(a->sapiGetLastError(), "Invalid Parameter");
    EXPECT_STREQ(b->sapiGetLastError(), "");
    a->release();
    b->release();
}
