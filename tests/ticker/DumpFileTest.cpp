// Recording raw messages into dump files and playing them back.

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ticker/TickerTestSupport.h"
#include "tools/ticker/FeedMessages.h"

using namespace wyv::ticker;
using namespace wyv::tools::ticker;
using namespace wyv::ticker::test;

namespace {

class DumpFile : public ::testing::Test {
protected:
    DumpFile() : m_folder(freshFolder("dump"))
    {
        m_api.setClock(&m_clock);
        m_api.setPrintf(CTraceCapture::callback());
    }

    std::string path(const std::string& name) const { return m_folder + "/" + name; }

    // Plays the file back and returns the raw lengths read until `reads` reads are done.
    std::vector<int> play(const Bytes& file, int reads)
    {
        std::string p = path("play-" + std::to_string(m_serial++) + ".dat");
        writeFile(p, file);
        EXPECT_EQ(m_api.emulateFeedServer(p.c_str()), 1);
        EXPECT_EQ(m_api.initialize(0), 1);
        std::vector<int> lengths;
        lengths.reserve(static_cast<size_t>(reads));
        for (int i = 0; i < reads; ++i)
            lengths.push_back(m_api.readAndDropRecord());
        return lengths;
    }

    // Puts the object in playback of an empty file, so that it decodes what it is given.
    void openAnySource()
    {
        std::string p = path("empty.dat");
        writeFile(p, {});
        ASSERT_EQ(m_api.emulateFeedServer(p.c_str()), 1);
    }

    int convert(Bytes raw)
    {
        unsigned char record[4096];
        return m_api.convertRecord(record, raw.data(), int(raw.size()));
    }

    std::string m_folder;
    CShiftedClock m_clock;
    CMvApi m_api;
    int m_serial = 0;
};

Bytes message(size_t length)
{
    Bytes m = CDataMessage(k7BitId, 1, 1, 1).bytes();
    m.resize(length, 0x01);
    return m;
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

TEST_F(DumpFile, RecordsEveryDecodedMessageBehindAHeader)
{
    openAnySource();
    std::string out = path("out.dat");
    m_api.saveDataToFile(1, out.c_str());
    EXPECT_FALSE(std::filesystem::exists(out)) << "opened with the first message";
    for (size_t n : {10, 20, 30})
        convert(message(n));
    m_api.saveDataToFile(0, nullptr);
    Bytes file = readFile(out);
    ASSERT_EQ(file.size(), 82u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), (Bytes{0xFE, 0xFD, 1, 0, 16, 0, 0, 0, 1, 0, 0, 0}));
    uint32_t created = file[12] | file[13] << 8 | file[14] << 16 | uint32_t(file[15]) << 24;
    EXPECT_NEAR(double(created), double(time(nullptr)), 5.0);
    EXPECT_EQ(file[16], 10);
    EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 28), message(10));

    // Playing the recording back gives the same messages.
    EXPECT_EQ(play(file, 4), (std::vector<int>{10, 20, 30, 0}));
}

TEST_F(DumpFile, KeepsTheOpenFileAndStartsANewOneAfterShutDown)
{
    openAnySource();
    std::string first = path("first.dat"), second = path("second.dat");
    m_api.saveDataToFile(1, first.c_str());
    convert(message(10));
    m_api.saveDataToFile(1, second.c_str());
    convert(message(11));
    EXPECT_FALSE(std::filesystem::exists(second)) << "the open file goes on";
    m_api.readAndDropRecord(); // reads that are not decoded are not recorded
    m_api.saveDataToFile(0, nullptr);
    EXPECT_EQ(readFile(first).size(), 16u + 12 + 13);

    m_api.saveDataToFile(1, "");
    convert(message(12));
    m_api.shutDown();
    EXPECT_EQ(readFile(second).size(), 16u + 14) << "the path given before is used now";
    // Saving stays on over a shut-down: the next message truncates the file.
    openAnySource();
    convert(message(13));
    m_api.saveDataToFile(0, nullptr);
    EXPECT_EQ(readFile(second).size(), 16u + 15);
}

TEST_F(DumpFile, TriesAgainWhenTheOutputCannotBeCreated)
{
    openAnySource();
    std::string missing = path("no-such-folder/out.dat");
    m_api.saveDataToFile(1, missing.c_str());
    convert(message(10));
    std::filesystem::create_directories(path("no-such-folder"));
    convert(message(11));
    m_api.saveDataToFile(0, nullptr);
    EXPECT_EQ(readFile(missing).size(), 16u + 13);
}

// A failed write (a full disk, a file size limit) stops recording and says so,
// rather than dropping messages one by one.
TEST_F(DumpFile, AFailedWriteStopsRecordingWithALastErrorAndATraceLine)
{
    openAnySource();
    CTraceCapture::clear();
    m_api.saveDataToFile(1, "/dev/full");
    for (int i = 0; i < 100; ++i)
        convert(message(100));
    const std::string expected = "Dump file /dev/full : No space left on device; recording stopped";
    EXPECT_STREQ(m_api.sapiGetLastError(), expected.c_str());
    EXPECT_EQ(countOf(CTraceCapture::text(), expected + "\n"), 1u) << CTraceCapture::text();
    // Saving is off now: later messages try nothing and report nothing more.
    convert(message(100));
    m_api.saveDataToFile(0, nullptr);
    EXPECT_EQ(countOf(CTraceCapture::text(), "recording stopped"), 1u);
}

TEST_F(DumpFile, AFileSizeLimitStopsRecordingAndKeepsWhatWasWritten)
{
    const std::string out = path("limited.dat");
    // In a child: the limit would stop every other writer of this process too.
    auto record = [&] {
        openAnySource();
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        m_api.saveDataToFile(1, out.c_str());
        for (int i = 0; i < 1000; ++i)
            convert(message(100));
        m_api.saveDataToFile(0, nullptr);
        const std::string expected = "Dump file " + out + " : File too large; recording stopped";
        std::_Exit(expected == m_api.sapiGetLastError() ? 0 : 1);
    };
    EXPECT_EXIT(record(), ::testing::ExitedWithCode(0), "");
    const Bytes file = readFile(out);
    EXPECT_EQ(file.size(), 8192u);
    // What reached the file plays back: the messages that fitted whole.
    EXPECT_EQ(play(file, 80), std::vector<int>(80, 100));
}

TEST_F(DumpFile, PlaysFilesOfEveryShape)
{
    const std::vector<Bytes> three = {message(5), message(6), message(7)};
    struct Case {
        const char* name;
        Bytes file;
        int reads;
        std::vector<int> lengths;
    } cases[] = {
        {"written here", dumpFile(three), 4, {5, 6, 7, 0}},
        {"without header", dumpFile(three, 1, false), 4, {5, 6, 7, 0}},
        {"with time stamps", dumpFile(three, 0x21), 4, {5, 6, 7, 0}},
        {"endless loop", dumpFile(three, 0x41), 6, {5, 6, 7, 0, 5, 6}},
        {"no length prefix", dumpFile(three, 0), 3, {0, 0, 0}},
        {"longer than a raw message", dumpFile({message(5), message(5000), message(7)}), 3, {5, 7, 0}},
        {"cut short",
         [&] {
             Bytes f = dumpFile(three);
             f.resize(f.size() - 2);
             return f;
         }(),
         4,
         {5, 6, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(play(c.file, c.reads), c.lengths) << c.name;
}

TEST_F(DumpFile, PacesReadsByTheReadDelay)
{
    m_api.setReadDelay(1000);
    EXPECT_EQ(play(dumpFile({message(5), message(6), message(7)}), 1), (std::vector<int>{0}))
        << "the delay counts from the opening";
    m_clock.advance(1000);
    EXPECT_EQ(m_api.readAndDropRecord(), 5);
    EXPECT_EQ(m_api.readAndDropRecord(), 0);
    m_clock.advance(999);
    EXPECT_EQ(m_api.readAndDropRecord(), 0);
    m_clock.advance(1);
    EXPECT_EQ(m_api.readAndDropRecord(), 6);
}

TEST_F(DumpFile, SwitchesOffForMissingFilesAndOtherVersions)
{
    EXPECT_EQ(m_api.emulateFeedServer(path("missing.dat").c_str()), 0);
    EXPECT_EQ(m_api.mode(), kModeNone);

    std::string other = path("v2.dat");
    writeFile(other, dumpFile({message(5)}, 1, true, 2));
    ASSERT_EQ(m_api.emulateFeedServer(other.c_str()), 1);
    EXPECT_EQ(m_api.initialize(0), 1);
    EXPECT_EQ(m_api.mode(), kModeNone);
    unsigned char record[4096];
    EXPECT_EQ(m_api.readRecord(record), 0);

    // A file that goes away before the start gives a source that yields nothing.
    std::string gone = path("gone.dat");
    writeFile(gone, dumpFile({message(5)}));
    ASSERT_EQ(m_api.emulateFeedServer(gone.c_str()), 1);
    std::filesystem::remove(gone);
    EXPECT_EQ(m_api.initialize(0), 1);
    EXPECT_EQ(m_api.mode(), kModeDump);
    EXPECT_EQ(m_api.readRecord(record), 0);

    EXPECT_EQ(m_api.realtimeFeedServer(), 1);
    EXPECT_EQ(m_api.mode(), kModeNone);
}

TEST_F(DumpFile, TracesTheEndOfTheFile)
{
    CTraceCapture::clear();
    std::string p = path("eof.dat");
    writeFile(p, dumpFile({message(5)}));
    ASSERT_EQ(m_api.emulateFeedServer(p.c_str()), 1);
    ASSERT_EQ(m_api.initialize(0), 1);
    unsigned char record[4096];
    EXPECT_GT(m_api.readRecord(record), 0);
    EXPECT_EQ(m_api.readRecord(record), 0);
    EXPECT_NE(CTraceCapture::text().find("EOF dump file " + p + " reached\n"), std::string::npos);
}
