#include "sys/trace/TraceFile.h"
#include "platform/text/ErrnoText.h"
#include "sys/runtime/LocalZone.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace wyv;
using wyv::test::countOf;
using wyv::test::freshFolder;
using wyv::test::readFile;

TEST(TraceFile, EntriesAreStampedAndLoseTheirLevelCharacter)
{
    std::string path = freshFolder("tracefile") + "/a.log";
    CTraceFile file(path);
    file.writeQueued("1[42] INFO: hello\r\n");
    file.writeEntry("1\r\n\r\n", false);
    file.writeQueued("\r\nLoglevel changed to LOG_INFO\r\n"); // no digits: level 0, written
    std::string content = readFile(path);
    std::regex line(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  \[42\] INFO: hello\r\n\r\n\r\n)"
                    R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  \nLoglevel changed to LOG_INFO\r\n$)");
    EXPECT_TRUE(std::regex_match(content, line)) << content;
}

TEST(TraceFile, LevelTwoIsNeverWrittenAndLongTextsAreCut)
{
    std::string path = freshFolder("tracefile") + "/b.log";
    CTraceFile file(path);
    file.writeQueued("2[1] realtime\r\n");
    file.writeQueued("  2 also level two\r\n"); // leading blanks are skipped, as atoi does
    EXPECT_EQ(readFile(path), "");

    std::string exact = "1" + std::string(CTraceFile::kMaxText, 'x');
    std::string longer = "7" + std::string(CTraceFile::kMaxText, 'y') + "TAIL";
    file.writeEntry(exact, false);
    file.writeEntry(longer, false);
    std::string content = readFile(path);
    EXPECT_EQ(content, std::string(CTraceFile::kMaxText, 'x') + "** MSG TRUNCATED ** :\r\n" +
                           std::string(CTraceFile::kMaxText, 'y') + "\r\n");
}

TEST(TraceFile, LostEntriesLeaveANoticeWithTheReason)
{
    std::string dir = freshFolder("tracefile") + "/later";
    CTraceFile file(dir + "/c.log");
    file.writeEntry("1lost\r\n", false); // the folder does not exist yet
    std::filesystem::create_directory(dir);
    file.writeEntry("1kept\r\n", false);
    file.writeEntry("1next\r\n", false);
    EXPECT_EQ(readFile(dir + "/c.log"), "\r\n\r\n ** LOG FILE NOT WRITTEN (" + wyv::errnoText(ENOENT) +
                                            ") **\r\n ** 1 lines lost **\r\n\r\nkept\r\nnext\r\n");
}

// A full disk, played by a file size limit in a child: entries that do not
// fit are lost whole, counted, reported once on standard error and in the
// file once there is room again.
TEST(TraceFile, AFullDiskLosesWholeEntriesAndSaysHowMany)
{
    const std::string dir = freshFolder("tracefile");
    const std::string path = dir + "/full.log";
    CLocalZone::captured();
    int errors[2]; // a pipe: the limit holds for every file the child writes
    ASSERT_EQ(::pipe(errors), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::dup2(errors[1], STDERR_FILENO) < 0)
            ::_exit(2);
        std::signal(SIGXFSZ, SIG_IGN);
        CTraceFile file(path, [] { return time_t(1797700000); });
        file.writeQueued("1first\r\n");
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(path)) + 12; // room for part of a stamp
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        file.writeQueued("1second\r\n");
        file.writeQueued("1third\r\n");
        limit.rlim_cur = unlimited; // space returns
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(4);
        file.writeQueued("1fourth\r\n");
        ::_exit(0);
    }
    ::close(errors[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string reported;
    char buffer[512];
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
        reported.append(buffer, static_cast<size_t>(n));
    ::close(errors[0]);
    const std::string stamp = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d  )";
    const std::regex whole("^" + stamp + "first\r\n\r\n\r\n \\*\\* LOG FILE NOT WRITTEN \\(" + wyv::errnoText(EFBIG) +
                           "\\) \\*\\*\r\n"
                           " \\*\\* 2 lines lost \\*\\*\r\n\r\n" +
                           stamp + "fourth\r\n$");
    const std::string content = readFile(path);
    EXPECT_TRUE(std::regex_match(content, whole)) << content;
    EXPECT_EQ(countOf(reported, "\n"), 1u) << reported;
    EXPECT_NE(reported.find(path), std::string::npos) << reported;
    EXPECT_NE(reported.find(wyv::errnoText(EFBIG)), std::string::npos) << reported;
}

// The log may hold what other users of the machine must not read.
TEST(TraceFile, TheFileIsTheOwnersOnly)
{
    const std::string dir = freshFolder("tracefile");
    CTraceFile fresh(dir + "/new.log");
    fresh.writeEntry("1a\r\n", false);
    {
        std::ofstream(dir + "/old.log") << "before\r\n";
    }
    ::chmod((dir + "/old.log").c_str(), 0644);
    CTraceFile old(dir + "/old.log");
    old.writeEntry("1b\r\n", false);
    for (const char* name : {"/new.log", "/old.log"})
        EXPECT_EQ(std::filesystem::status(dir + name).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << name;
    EXPECT_EQ(readFile(dir + "/old.log"), "before\r\nb\r\n");
}

TEST(TraceFile, RotatesToBakOnlyAtTheSizeCheck)
{
    std::string path = freshFolder("tracefile") + "/d.log";
    CTraceFile file(path);
    file.setMaxFileSize(10000); // the next write checks; the file is empty then
    for (int i = 0; i < 1500; ++i)
        file.writeEntry("1entry " + std::to_string(i) + " ........................................\r\n", true);
    // Checked at writes 1 and 1001: the first thousand went to ".bak".
    std::string bak = readFile(path + ".bak");
    std::string current = readFile(path);
    EXPECT_EQ(countOf(bak, "\r\n"), 1000u);
    EXPECT_NE(bak.find("entry 999 "), std::string::npos);
    EXPECT_EQ(countOf(current, "\r\n"), 500u);
    EXPECT_EQ(current.find("entry 1000 "), 21u);

    // A second rotation moves the old copy back.
    file.setCheckInterval(1);
    file.writeEntry("1after\r\n", false);
    EXPECT_EQ(countOf(readFile(path + ".bak"), "\r\n"), 500u);
    EXPECT_EQ(countOf(readFile(path + ".bak.2"), "\r\n"), 1000u);
    EXPECT_EQ(readFile(path), "after\r\n");
}

// Each rotation moves the old copies one back and the oldest goes: the
// files keep the newest ones, single writes and a writer's batches alike.
TEST(TraceFile, RotationKeepsTheNewestOldCopies)
{
    const std::string path = freshFolder("tracefile") + "/kept.log";
    CTraceFile file(path);
    file.setMaxFileSize(1);
    file.setCheckInterval(1); // every entry checks: one entry a file
    const int total = 9;
    for (int i = 0; i < 4; ++i)
        file.writeEntry("1entry " + std::to_string(i) + "\r\n", false);
    CTraceQueue::Entries batch;
    for (int i = 4; i < total; ++i)
        batch.emplace_back("1entry " + std::to_string(i) + "\r\n", 0);
    file.writeQueued(batch);
    std::vector<std::string> names = {path, path + ".bak"};
    for (uint32_t n = 2; n <= CTraceFile::kKeptFiles; ++n)
        names.push_back(path + ".bak." + std::to_string(n));
    for (size_t n = 0; n < names.size(); ++n)
        EXPECT_NE(readFile(names[n]).find("entry " + std::to_string(total - 1 - int(n)) + "\r\n"), std::string::npos)
            << names[n];
    const int oldestKept = total - 1 - int(CTraceFile::kKeptFiles);
    EXPECT_GT(oldestKept, 0) << "some are gone";
    EXPECT_FALSE(std::filesystem::exists(path + ".bak." + std::to_string(CTraceFile::kKeptFiles + 1)));
}

// A batch goes out in one write and still checks the size every interval.
TEST(TraceFile, ABatchIsCheckedEveryIntervalAsSingleWritesAre)
{
    const std::string path = freshFolder("tracefile") + "/batch.log";
    CTraceFile file(path);
    file.setMaxFileSize(10000);
    CTraceQueue::Entries batch;
    for (int i = 0; i < 1500; ++i)
        batch.emplace_back("1entry " + std::to_string(i) + " ........................................\r\n", 0);
    batch.emplace_back("2realtime, never written\r\n", 0);
    file.writeQueued(batch);
    const std::string bak = readFile(path + ".bak"), current = readFile(path);
    EXPECT_EQ(countOf(bak, "\r\n"), 1000u);
    EXPECT_EQ(countOf(current, "\r\n"), 500u);
    EXPECT_EQ(current.find("entry 1000 "), 21u);
    EXPECT_EQ(current.find("realtime"), std::string::npos);
}

TEST(TraceFile, EntryLevelIsTheLeadingNumber)
{
    const std::pair<const char*, int> cases[] = {{"1x", 1}, {"7[1]", 7}, {"\r\nLog", 0}, {"", 0},
                                                 {" 2", 2}, {"12[", 12}, {"x", 0}};
    for (const auto& [entry, level] : cases)
        EXPECT_EQ(traceEntryLevel(entry), level) << entry;
}
