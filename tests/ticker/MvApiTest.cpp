// The interface object's own rules: source modes and the two buffer sizes.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ticker/TickerTestSupport.h"
#include "tools/ticker/FeedMessages.h"

using namespace wyv::ticker;
using namespace wyv::tools::ticker;
using namespace wyv::ticker::test;

namespace {

std::string sample()
{
    std::string path = freshFolder("mvapi") + "/sample.dat";
    writeFile(path, dumpFile(sampleTraffic(5)));
    return path;
}

} // namespace

TEST(MvApi, ReadsNothingBeforeASourceIsOpen)
{
    CMvApi api;
    unsigned char record[4096];
    Bytes raw = CDataMessage(k7BitId, 1, 1, 1).byte7(1, 1).bytes();
    EXPECT_EQ(api.readRecord(record), 0);
    EXPECT_EQ(api.readAndDropRecord(), 0);
    EXPECT_EQ(api.convertRecord(record, raw.data(), int(raw.size())), 0);
    EXPECT_EQ(api.mode(), kModeNone);
}

TEST(MvApi, KeepsTheDecoderCapacityOverAShutDown)
{
    CMvApi api;
    const std::string dump = sample();
    struct Step {
        int size;
        uint32_t recordBuffer, decoder;
    } steps[] = {{0, 4096, 4096}, {8192, 8192, 8192}, {0, 4096, 8192}, {-5, 4096, 8192}};
    for (const Step& s : steps) {
        ASSERT_EQ(api.emulateFeedServer(dump.c_str()), 1);
        ASSERT_EQ(api.initialize(s.size), 1);
        EXPECT_EQ(api.recordBufferSize(), s.recordBuffer) << s.size;
        EXPECT_EQ(api.decoderCapacity(), s.decoder) << s.size;
        api.shutDown();
        EXPECT_EQ(api.recordBufferSize(), 4096u);
        EXPECT_EQ(api.decoderCapacity(), s.decoder);
    }
}

TEST(MvApi, PlaysAChosenDumpFileUnderTheFeedStart)
{
    CMvApi api;
    ASSERT_EQ(api.emulateFeedServer(sample().c_str()), 1);
    ASSERT_EQ(api.initialize(0), 1);
    EXPECT_EQ(api.mode(), kModeDump);
    unsigned char record[4096];
    int records = 0;
    while (api.readRecord(record) > 0)
        ++records;
    EXPECT_EQ(records, 5);
    api.shutDown();
    EXPECT_EQ(api.mode(), kModeNone);
}

TEST(MvApi, TurnsAChosenDumpFileIntoTheRpcFeedUnderTheRpcStart)
{
    // The RPC start takes a chosen dump file as leave to skip its look for the
    // feed server; with none there the client reports it and the source stays off.
    CMvApi api;
    api.useSettings(loopbackSettings(0, freshFolder("nofeed") + "/none.sock"));
    api.setPrintf(CTraceCapture::callback());
    CTraceCapture::clear();
    ASSERT_EQ(api.emulateFeedServer(sample().c_str()), 1);
    EXPECT_EQ(api.capiInitialize(0), 1);
    EXPECT_EQ(api.mode(), kModeNone);
    EXPECT_NE(CTraceCapture::text().find("Error RpcClient : 1753 - FeedServer not found\n"), std::string::npos)
        << CTraceCapture::text();
    unsigned char record[4096];
    EXPECT_EQ(api.readRecord(record), 0);
    EXPECT_EQ(api.capiInitialize(0), 0) << "without a chosen file the feed server is looked for first";
    EXPECT_EQ(api.mode(), kModeNone);
}
