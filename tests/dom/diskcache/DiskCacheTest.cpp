// The disk cache service and its files: a query's answers written and
// replayed, one accessor per file at a time, every kind of damaged file
// answered with the failure answer so that no cache starts from a list with
// a hole, short reads and I/O errors from the file I/O thread, and file
// names that could leave the data folder refused.
#include "tests/dom/symbol/MainBus.h"
#include "tests/dom/symbol/SymbolMessages.h"

#include "da/message/CReadDiskCacheQryReq.h"
#include "da/message/CReadDiskCacheQryResp.h"
#include "da/message/CWriteDiskCacheActReq.h"
#include "dom/diskcache/DiskCache.h"
#include "tests/support/ListAnswers.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

using namespace wyv;
using namespace wyv::test;

namespace {

const char FILE_NAME[] = "SymbolEQSM_ASX";

class DiskCacheTest : public CMainBus {
protected:
    DiskCacheTest()
    {
        disk->registerBroker();
        source->onRequestHook = [this](const LMessagePtr<CWyvMessage>& request) {
            ++sourceQueries;
            if (sourceCode != 1) {
                LMessagePtr<CWyvMessage> refusal(CSymbolQryResp::createResponseTo(request, sourceCode, 0));
                refusal->seal();
                broker.sendQueryResponse(refusal);
                return;
            }
            // Three parts; the second is large enough to be stored packed.
            broker.sendQueryResponse(symbolAnswer(request, symbolRange(1, 3), 0, true));
            broker.sendQueryResponse(symbolAnswer(request, symbolRange(10, 150, std::string(30, 'x')), 1, false));
            if (withFinal)
                broker.sendQueryResponse(symbolAnswer(request, symbolRange(500, 2), 2, false));
        };
        broker.provideService(address("ALLSYMB.EQSM.ASX"), CSymbolQryReq::getType(), source,
                              CRecorder::requestHandler());
    }
    ~DiskCacheTest() override { CFileIOThread::setFaultHook(nullptr); }

    LSmartPointer<CRecorder> write(const char* at = "EQSM_ASX.DC.DSK")
    {
        auto who = recorder("writer");
        LMessagePtr<CWriteDiskCacheActReq> request(CWriteDiskCacheActReq::createFromAddressText(at, 0));
        request->setMessageType(CSymbolQryReq::TYPE_ID);
        request->setSourceAddress("ALLSYMB.EQSM.ASX");
        broker.sendActionRequest(LMessagePtr<CWyvMessage>(request), who, CRecorder::responseHandler(),
                                 EBrokerMode::Ordinary);
        return who;
    }
    LSmartPointer<CRecorder> read(const char* at = "EQSM_ASX.DC.DSK")
    {
        auto who = recorder("reader");
        LMessagePtr<CReadDiskCacheQryReq> request(CReadDiskCacheQryReq::createFromAddressText(at, 0));
        request->setMessageType(CSymbolQryResp::TYPE_ID);
        lastRead = request->getTransactionId();
        broker.sendQueryRequest(LMessagePtr<CWyvMessage>(request), LSmartPointer<IFilter>(), who,
                                CRecorder::responseHandler(), EBrokerMode::Ordinary);
        return who;
    }
    // Reads the file until its answers end: the final response or a failure.
    std::vector<LMessagePtr<CWyvMessage>> replay()
    {
        auto who = read();
        EXPECT_TRUE(pumpUntil([&] { return answerEnded(who->responses()); })) << capture.text();
        EXPECT_TRUE(pumpUntil([&] { return disk->accessorCount() == 0; }));
        return who->responses();
    }
    void writeFile()
    {
        auto who = write();
        ASSERT_TRUE(pumpUntil([&] { return !who->responses().empty(); })) << capture.text();
        ASSERT_EQ(resultOf(who->responses()[0]), 1);
        ASSERT_TRUE(pumpUntil([&] { return disk->accessorCount() == 0; }));
    }

    // Bytes of the file the writer fills beside the saved list, -1 when none.
    long writtenBesideTheList() const
    {
        for (const auto& e : std::filesystem::directory_iterator(dataDir))
            if (e.path().filename().string().rfind(std::string(FILE_NAME) + ".", 0) == 0)
                return static_cast<long>(e.file_size());
        return -1;
    }

    LSmartPointer<CDiskCache> disk{new CDiskCache(&broker)};
    LSmartPointer<CRecorder> source{new CRecorder("source")};
    uint8_t sourceCode = 1;
    bool withFinal = true;
    int sourceQueries = 0;
    uint32_t lastRead = 0;
};

TEST_F(DiskCacheTest, AWrittenListIsReplayedWholeWithTheReadersTransaction)
{
    writeFile();
    struct stat st {};
    ASSERT_EQ(::stat(path(FILE_NAME).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The large part is stored packed, the others plain.
    const std::string bytes = fileBytes(FILE_NAME);
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(uint8_t(bytes[4]) & 1, 0);
    const size_t second = uint8_t(bytes[2]) | uint8_t(bytes[3]) << 8;
    EXPECT_EQ(uint8_t(bytes[second + 4]) & 1, 1);

    const auto answers = replay();
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& a : answers) {
        EXPECT_EQ(a->getTypeId(), CSymbolQryResp::TYPE_ID);
        EXPECT_EQ(a->getTransactionId(), lastRead);
    }
    EXPECT_EQ(entriesOf(answers).size(), 155u);
    EXPECT_EQ(entriesOf(answers)[3].first, "S10");
}

// Each damaged file ends its replay with exactly one failure answer (11) and
// delivers only what comes before the damage.
TEST_F(DiskCacheTest, DamagedFilesEndWithOneFailureAnswer)
{
    writeFile();
    const std::string good = fileBytes(FILE_NAME);
    const size_t first = uint8_t(good[2]) | uint8_t(good[3]) << 8;
    const size_t second = uint8_t(good[first + 2]) | uint8_t(good[first + 3]) << 8;
    struct Case {
        const char* name;
        std::string bytes;
        size_t delivered;
    };
    std::string flipped = good;
    flipped[first + 3 + second / 2] ^= 0x40; // inside the packed part: it no longer unpacks or checks
    std::string flippedPlain = good;
    flippedPlain[first / 2] ^= 0x01; // the first part's checksum fails
    const std::vector<Case> cases = {
        {"missing", "", 0},
        {"empty", "", 0},
        {"truncated", good.substr(0, first + second / 2), 1},
        {"garbage", std::string(300, '\x5a'), 0},
        {"zero length", std::string("\x99\x00\x00\x00\x02", 5) + std::string(20, '\0'), 0},
        {"short length", std::string("\x99\x00\x05\x00\x02", 5), 0},
        {"flipped packed part", flipped, 1},
        {"flipped first part", flippedPlain, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "missing")
            std::filesystem::remove(path(FILE_NAME));
        else
            writeFileBytes(FILE_NAME, c.bytes);
        const auto answers = replay();
        ASSERT_EQ(answers.size(), c.delivered + 1);
        EXPECT_EQ(answers.back()->getTypeId(), CReadDiskCacheQryResp::TYPE_ID);
        EXPECT_EQ(resultOf(answers.back()), 11);
        EXPECT_EQ(answers.back()->getTransactionId(), lastRead);
    }
}

// A sound part behind a damaged one is not sent either: the reader gets the
// failure answer alone. Each read waits a little, so that whatever the reader
// sends reaches the test's pump before the answer that follows it.
TEST_F(DiskCacheTest, NoPartPastADamagedOneReachesTheReader)
{
    writeFile();
    std::string bytes = fileBytes(FILE_NAME);
    const size_t first = uint8_t(bytes[2]) | uint8_t(bytes[3]) << 8;
    bytes[first / 2] ^= 0x01; // the first part's checksum fails, the second is whole
    writeFileBytes(FILE_NAME, bytes);
    CFileIOThread::setFaultHook([](CFileIOFault& op) {
        if (!op.write)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    const auto answers = replay();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->getTypeId(), CReadDiskCacheQryResp::TYPE_ID);
    EXPECT_EQ(resultOf(answers[0]), 11);
}

// No file yet is a first start's expected state, logged as such; a file that
// cannot be opened for another reason (here a link, never followed) is an error.
TEST_F(DiskCacheTest, AMissingFileIsNoErrorAnUnopenableOneIs)
{
    std::filesystem::remove(path(FILE_NAME));
    auto answers = replay();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(resultOf(answers.back()), 11);
    EXPECT_TRUE(capture.contains("INFO: CDiskReader::open Failed to open file " + path(FILE_NAME) +
                                 ", errno = 2 (No such file or directory)"))
        << capture.text();
    EXPECT_FALSE(capture.contains("ERROR: CDiskReader")) << capture.text();

    std::filesystem::create_symlink(path("elsewhere"), path(FILE_NAME));
    answers = replay();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(resultOf(answers.back()), 11);
    EXPECT_TRUE(capture.contains("ERROR: CDiskReader::open Failed to open file " + path(FILE_NAME))) << capture.text();
}

TEST_F(DiskCacheTest, ShortReadsAreCompletedAndReadErrorsFail)
{
    writeFile();
    std::atomic<int> reads{0};
    CFileIOThread::setFaultHook([&](CFileIOFault& op) {
        if (!op.write) {
            ++reads;
            op.length = std::min<size_t>(op.length, 3);
        }
    });
    auto answers = replay();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(entriesOf(answers).size(), 155u);
    EXPECT_GT(reads.load(), 100);

    int seen = 0;
    CFileIOThread::setFaultHook([&](CFileIOFault& op) {
        if (!op.write && ++seen == 3)
            op.error = EIO;
    });
    answers = replay();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(resultOf(answers.back()), 11);
    EXPECT_TRUE(capture.contains("Disk Reader Error: (file: SymbolEQSM_ASX), error code: 5"));
}

TEST_F(DiskCacheTest, AFailingSourceOrWriteFailsTheWriterAndAListWithoutItsEndDoesNotReplay)
{
    sourceCode = 4;
    auto who = write();
    ASSERT_TRUE(pumpUntil([&] { return !who->responses().empty() && disk->accessorCount() == 0; }));
    EXPECT_EQ(who->responses()[0]->getTypeId(), 83);
    EXPECT_EQ(resultOf(who->responses()[0]), 11);
    EXPECT_EQ(fileBytes(FILE_NAME).size(), 0u);

    sourceCode = 1;
    CFileIOThread::setFaultHook([](CFileIOFault& op) {
        if (op.write)
            op.error = ENOSPC;
    });
    who = write();
    ASSERT_TRUE(pumpUntil([&] { return !who->responses().empty() && disk->accessorCount() == 0; }));
    EXPECT_EQ(resultOf(who->responses()[0]), 11);
    CFileIOThread::setFaultHook(nullptr);

    withFinal = false; // the writer never hears the end: nothing is saved
    who = write();
    ASSERT_TRUE(pumpUntil([&] { return writtenBesideTheList() > 1000; }));
    EXPECT_TRUE(who->responses().empty());
    EXPECT_FALSE(std::filesystem::exists(path(FILE_NAME)));
}

// A re-save that the disk cannot take, cut short part way or refused at the
// start, fails and keeps the list saved before, which still replays whole.
TEST_F(DiskCacheTest, AFailedReSaveKeepsTheSavedList)
{
    writeFile();
    const std::string saved = fileBytes(FILE_NAME);
    struct Case {
        const char* name;
        std::function<void(CFileIOFault&)> fault; // on the second write
        const char* said;                         // why
    };
    const Case cases[] = {
        {"the disk fills part way", [](CFileIOFault& op) { op.length /= 2; }, " bytes written)"},
        {"the disk is full", [](CFileIOFault& op) { op.error = ENOSPC; }, "28 (No space left on device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writes = std::make_shared<std::atomic<int>>(0);
        CFileIOThread::setFaultHook([writes, fault = c.fault](CFileIOFault& op) {
            if (op.write && ++*writes == 2)
                fault(op);
        });
        auto who = write();
        ASSERT_TRUE(pumpUntil([&] { return !who->responses().empty() && disk->accessorCount() == 0; }));
        CFileIOThread::setFaultHook(nullptr);
        EXPECT_EQ(resultOf(who->responses()[0]), 11);
        EXPECT_EQ(fileBytes(FILE_NAME), saved);
        EXPECT_EQ(writtenBesideTheList(), -1); // nothing left beside it
        EXPECT_TRUE(capture.contains("Disk Writer: Failed to send data to: SymbolEQSM_ASX error: "));
        EXPECT_TRUE(capture.contains(c.said)) << capture.text();
    }
    EXPECT_EQ(entriesOf(replay()).size(), 155u);
}

TEST_F(DiskCacheTest, OneAccessorPerFileTheLastWaitingStartsFirst)
{
    writeFile();
    // The file I/O waits until all three requests are in.
    std::atomic<bool> go{false};
    CFileIOThread::setFaultHook([&](CFileIOFault&) {
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::vector<std::string> journal;
    auto a = read(), b = read(), c = read();
    pump();
    EXPECT_EQ(disk->accessorCount(), 3u);
    go = true;
    for (auto* who : {&a, &b, &c})
        (*who)->journal = &journal;
    a->setName("A");
    b->setName("B");
    c->setName("C");
    EXPECT_TRUE(pumpUntil([&] { return c->responses().size() == 3 && b->responses().size() == 3; }));
    EXPECT_TRUE(pumpUntil([&] { return disk->accessorCount() == 0; }));
    ASSERT_EQ(journal.size(), 9u) << ::testing::PrintToString(journal);
    // The order in which the three accessors started (the broker may deliver
    // a last answer after the next accessor's first).
    const auto firstOf = [&](const char* name) {
        return std::find_if(journal.begin(), journal.end(), [&](const std::string& l) { return l[0] == name[0]; }) -
               journal.begin();
    };
    EXPECT_LT(firstOf("A"), firstOf("C")) << ::testing::PrintToString(journal);
    EXPECT_LT(firstOf("C"), firstOf("B")) << ::testing::PrintToString(journal);
    EXPECT_EQ(journal.back()[0], 'B') << ::testing::PrintToString(journal);
}

TEST_F(DiskCacheTest, FileNamesThatLeaveOnePathComponentAreRefused)
{
    for (const char* bad : {"", ".hidden", "a/b", "..", "a b", "x\\y", "a:b"})
        EXPECT_FALSE(CDiskCache::isSafeFileName(bad)) << bad;
    for (const char* good : {"SymbolEQSM_ASX", "Symbol-1.2", "a..b"})
        EXPECT_TRUE(CDiskCache::isSafeFileName(good)) << good;
    EXPECT_EQ(CDiskCache::makeFileName(CSymbolQryReq::getType(), address("A.B.C.DC.DSK")), "SymbolA.B.C");
    EXPECT_EQ(CDiskCache::makeFileName(CSymbolQryResp::getType(), address("DSK")), "Symbol");

    auto who = read("etc/x.DC.DSK");
    ASSERT_TRUE(pumpUntil([&] { return !who->responses().empty(); }));
    EXPECT_EQ(resultOf(who->responses()[0]), 11);
    auto writer = write("a/b.DC.DSK");
    ASSERT_TRUE(pumpUntil([&] { return !writer->responses().empty(); }));
    EXPECT_EQ(resultOf(writer->responses()[0]), 11);
    EXPECT_EQ(sourceQueries, 0);
    EXPECT_EQ(disk->accessorCount(), 0u);
}

} // namespace
