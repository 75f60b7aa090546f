// The library frame: start parameters and page sizes, library properties,
// profile value buffers, fund-manager positions, the user dump, the dump to
// the log and the exception hook.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/broker/Zd/TestSupport.h"
#include "tests/support/DataFileRows.h"
#include "tests/support/TestEnv.h"

using namespace zdtest;

// The defaults are those of data/PageSizes.txt, by number.
TEST(ZdFrame, PageSizeDefaultsAreTheDataFiles)
{
    const TPageSizes defaults = TPageSizes::Defaults();
    int rows = 0;
    // Row numbers must run 1, 2, 3 and on without a gap: each is compared with a counter raised in
    // the same expression, so a missing or swapped row fails where it occurs. The second column is
    // just the label of a failure, and the fourth holds the size that is compared.
    for (const auto& row : wyv::test::dataFileRows("broker/Zd/data/PageSizes.txt")) {
        ASSERT_EQ(row.size(), 4u);
        const int number = std::stoi(row[0]);
        EXPECT_EQ(number, ++rows) << row[1];
        EXPECT_EQ(defaults[number], std::stoi(row[3])) << row[1];
    }
    // The running count cannot notice rows lost from or added to the end of the file, so the total
    // is pinned as well.
    EXPECT_EQ(rows, 25);
    // Numbering starts at 1, which leaves slot 0 without a row, and it has to stay zero.
    EXPECT_EQ(defaults.Value[0], 0u);
}

TEST(ZdFrame, PageSizesOnlyEverRise)
{
    // Page sizes outlive ZdAPI_Finalize, so earlier tests in the same process may have raised them
    // already. The expectations are therefore relative to this snapshot and not to the plain
    // defaults.
    const TPageSizes before = Library().PageSizes;
    TZdInitParams params{};
    // All bits set is the handle value for a start without a host window.
    params.NotifyWindow = ~HWND{0};
    // The index is the number of the page size, so 25 is psOrderHistory. A non-zero value here
    // also switches order history on for this start.
    params.StoreSettings[25] = 100; // order history
    params.StoreSettings[7] = 5;    // positions, below the default
    ASSERT_TRUE(ZdAPI_Initialize(&params));
    EXPECT_EQ(Library().PageSizes[psOrderHistory], std::max(before[psOrderHistory], 100));
    EXPECT_EQ(Library().PageSizes[psPositions], before[psPositions]);
    EXPECT_TRUE(Library().ProcessingData->HasOrderHistory());
    ZdAPI_Finalize();

    // A second start asks for zero everywhere. The page size keeps the 100 of the first start, but
    // whether history is kept follows the current parameters alone, so HasOrderHistory turns
    // false.
    TZdInitParams zeros{};
    zeros.NotifyWindow = ~HWND{0};
    ASSERT_TRUE(ZdAPI_Initialize(&zeros));
    EXPECT_GE(Library().PageSizes[psOrderHistory], 100) << "a later start keeps the largest size";
    EXPECT_FALSE(Library().ProcessingData->HasOrderHistory());
    ZdAPI_Finalize();

    // Null parameters are accepted and give the default settings: a refresh delay of 500 and no
    // application currency, written as -1.
    ASSERT_TRUE(ZdAPI_Initialize(nullptr));
    EXPECT_EQ(Library().FRManager->DefaultRefreshDelay(), 500);
    EXPECT_EQ(Library().Properties.ApplicationCurrencyId, -1);
    ZdAPI_Finalize();
}

class ZdFrameStore : public TZdStoreTest {};

TEST_F(ZdFrameStore, PropertiesRecalculateOnlyWhatChanged)
{
    FillWorld();
    TZdProperties props = Library().Properties;
    ZdAPI_SetZdProperties(&props);
    EXPECT_TRUE(Take().empty()) << "the same properties change nothing";

    props.ApplicationCurrencyId = 30002;
    ZdAPI_SetZdProperties(&props);
    // The vectors are compared whole, so the order of the notices counts too: 801, 807, 803, 804,
    // 810 and, last, 802.
    const TNotices recalculated = {{801, 0, 1}, {807, 0, 1}, {803, 0, 1}, {804, 0, 1}, {810, 0, 1}, {802, 0, 3}};
    EXPECT_EQ(Take(), recalculated);

    props.SymbolSuffixes = 1;
    ZdAPI_SetZdProperties(&props);
    // Take returns what has gathered since the previous Take, so this holds the effect of the
    // suffix change alone. The notice {802, 0, 3} that ended the currency recalculation must not
    // occur here, which shows that a suffix change does not start one.
    TNotices renamed = Take();
    ASSERT_FALSE(renamed.empty());
    EXPECT_EQ(renamed.front(), (TNotice{805, 0, 1})) << "only the symbols are rebuilt";
    EXPECT_EQ(std::count(renamed.begin(), renamed.end(), TNotice{802, 0, 3}), 0);

    // Each call passes the complete set, so currency 30002 and the suffix switch are still on at
    // this point. The null call that follows then has something to reset: they go back to -1 and
    // 0, while InstrumentTotals stays 1.
    props.InstrumentTotals = 1;
    ZdAPI_SetZdProperties(&props);
    ZdAPI_SetZdProperties(nullptr);
    EXPECT_EQ(Library().Properties.InstrumentTotals, 1) << "reset keeps the totals switch";
    EXPECT_EQ(Library().Properties.ApplicationCurrencyId, -1);
    EXPECT_EQ(Library().Properties.SymbolSuffixes, 0);
}

TEST_F(ZdFrameStore, InstrumentTotalsAreKeptWhenAsked)
{
    FillWorld();
    TZdProperties props = Library().Properties;
    props.InstrumentTotals = 1;
    ZdAPI_SetZdProperties(&props);
    // Buying 1000 for 1100 gives an open price of 1100 / 1000 = 1.1. At the bid of 1.2 the profit
    // is (1.2 - 1.1) * 1000 = 100, and the distance of 0.1 is 1000 points of 0.0001. The totals
    // switch is set before this, so both the position and the price update run with it on.
    auto p = Position(1, 100, 1, 10, 1000, -1100, 1);
    ZdAPI_PD_UpdatePosition(&p);
    ZdAPI_PD_UpdateInstrumentPrice(10, 1.2, 1.2002, 45001.0);
    const ZdEInstrumentRecord* i = ZdAPI_PD_InstrumentById(10);
    EXPECT_NEAR(i->TotalFPL, 100, 1e-9);
    EXPECT_EQ(V(i->TotalAmount), 1000);
    EXPECT_NEAR(i->AverageOpenPrice, 1.1, 1e-9);
    EXPECT_EQ(V(i->AveragePoints), 1000);
}

TEST_F(ZdFrameStore, ProfileValuesFillTheCallersBuffer)
{
    FillWorld();
    const ZdIProfileRecord profile = Profile(3, 5051);
    // The value reaches the user in two steps: this fill stores profile 3 of type 5051 with its
    // text for instrument 10, and the list below gives profile 3 to user 1.
    const ZdEProfilePropertyRecord property =
        ProfileProperty(3, 10, u"12345678901234567890123456789012"); // all 32 units
    ZdAPI_PD_FillProfilesAndProperties(&profile, &property, 1, 1);
    std::int32_t ids[1] = {3};
    ZdIProfileListRecord list{1, 1, ids, 1};
    ZdAPI_PD_FillUsersProfiles(&list, 1);

    // The call takes no length, so the caller must provide 256 units of two bytes, the 512 bytes
    // that get written. The 0xAB pattern makes a unit that was left untouched show up as non-zero.
    char16_t buffer[256];
    std::memset(buffer, 0xAB, sizeof buffer);
    ZdAPI_PD_GetUserProfilePropertyValue(1, 5051, 10, buffer);
    EXPECT_EQ(std::u16string(buffer), u"12345678901234567890123456789012");
    EXPECT_EQ(buffer[255], 0) << "the rest of the 512 bytes is cleared";

    // The pattern is written again, because the terminator left by the first call would otherwise
    // hide a call that writes nothing.
    std::memset(buffer, 0xAB, sizeof buffer);
    ZdAPI_PD_GetUserProfilePropertyValue(1, 5001, 10, buffer);
    EXPECT_EQ(buffer[0], 0) << "user values are only of types 5051 and 5063";
    ZdAPI_PD_GetAccountProfilePropertyValue(100, 5051, 10, buffer);
    EXPECT_EQ(buffer[0], 0);
    // Null buffers are accepted by both calls. There is nothing to compare; the test passes when
    // they return normally.
    ZdAPI_PD_GetAccountProfilePropertyValue(100, 5001, 10, nullptr);
    ZdAPI_PD_GetUserProfilePropertyValue(1, 5051, 10, nullptr);
}

TEST_F(ZdFrameStore, FundManagerPositions)
{
    FillWorld();
    ZdIFMPositionRecord fm{};
    fm.PositionId = 61;
    fm.AccountId = 100;
    fm.UserId = 1;
    fm.InstrumentId = 10;
    fm.Amount = 500;
    fm.ValueTerm = -550;
    // A position with neither amount nor value term is not stored, although it arrives in the same
    // fill as a valid one.
    ZdIFMPositionRecord skipped = fm;
    skipped.PositionId = 62;
    skipped.Amount = 0;
    skipped.ValueTerm = 0;
    ZdIFMPositionRecord both[2] = {fm, skipped};
    // The manager's name is an argument of the fill and not part of the records; it ends up in
    // Name1 of the stored position.
    ZdAPI_PD_FillFMPositions(both, 2, u"manager");
    EXPECT_EQ(Take(), (TNotices{{kHostMessage, 10, 1}, {809, 0, 3}}));
    const ZdEFMPositionRecord* stored = ZdAPI_PD_GetFMPosition(61);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Name1.Str(), u"manager");
    EXPECT_EQ(V(stored->AbsAmount), 500);
    EXPECT_EQ(ZdAPI_PD_GetFMPosition(62), nullptr);
    // A fill replaces the whole set, so an empty one, null with count 0, removes position 61. It
    // sends the host message but no 809 notice.
    ZdAPI_PD_FillFMPositions(nullptr, 0, nullptr);
    EXPECT_EQ(Take(), (TNotices{{kHostMessage, 10, 0}}));
    EXPECT_EQ(ZdAPI_PD_GetFMPosition(61), nullptr);
}

TEST_F(ZdFrameStore, TheUserDumpGoesOwnerOnlyToItsConfiguredFile)
{
    // The process id in the name keeps test processes that run at the same time off each other's
    // file.
    std::string path = std::string(std::getenv("WYV_TEST_TMP")) + "/userdump-" + std::to_string(::getpid()) + ".txt";
    ::unlink(path.c_str());
    wyv::test::ScopedEnv dumpFile("ZD_USER_DUMP_FILE", path.c_str());
    ZdAPI_PD_DumpUserAccounts(nullptr, 0);
    // Reads the file afresh on each call, in binary mode so that the \r\n line ends are compared
    // as written.
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Nine columns separated by tabs. The header is written even when there are no records.
    const std::string header =
        "UserId\tAccId\tOwnerId\tTraderId\tOnline\tUserType\tFullName\tUserLogin\tOtherLogin\r\n";
    EXPECT_EQ(read(), header);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ZdIUserAccountRecord records[2] = {UserAccount(1, 100, 1, 2, "alice"), UserAccount(3, 300, 3, 3, "carol")};
    records[0].Online = 1;
    records[0].OtherLogin.Assign(u"bob");
    // The dump steps through its input by kUserDumpStride and not by the size of the struct, so
    // the records are packed at that distance first. Each copy takes the first kUserDumpStride
    // bytes of a record, so the stride must not exceed the struct's size.
    std::vector<std::uint8_t> packed(2 * kUserDumpStride);
    for (int i = 0; i < 2; ++i)
        std::memcpy(packed.data() + i * kUserDumpStride, &records[i], kUserDumpStride);
    ZdAPI_PD_DumpUserAccounts(packed.data(), 2);
    // An empty OtherLogin still keeps its column, which is why carol's line ends in a tab before
    // \r\n.
    EXPECT_EQ(read(),
              header + "1\t100\t1\t2\t1\tD\talice full\talice\tbob\r\n3\t300\t3\t3\t0\tD\tcarol full\tcarol\t\r\n");

    // A link planted at the path is not followed.
    std::string target = path + ".target";
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_THROW(ZdAPI_PD_DumpUserAccounts(nullptr, 0), EInOutError);
    // The target never existed, so its absence shows that the refused dump created nothing through
    // the link.
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
    ::unlink(path.c_str());

    // A file left readable by others becomes owner-only when it is rewritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The umask can take bits away from the mode given to open, so the fchmod that follows makes
    // sure the file really starts out as 0644.
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0644);
    ::close(fd);
    ZdAPI_PD_DumpUserAccounts(nullptr, 0);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read(), header);
    ::unlink(path.c_str());
}

// A dump that cannot be written whole (here the file-size limit stops it, as
// a full disk would) fails and leaves the previous dump as it was, with no
// temporary file behind. Run in a child so that the limit stays there.
TEST_F(ZdFrameStore, AFailedUserDumpLeavesThePreviousOneWhole)
{
    // The dump gets a folder of its own, so that counting the entries at the end reveals any
    // leftover file.
    const std::string folder = std::string(std::getenv("WYV_TEST_TMP")) + "/faileddump-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/userdump.txt";
    wyv::test::ScopedEnv dumpFile("ZD_USER_DUMP_FILE", path.c_str());
    ZdIUserAccountRecord one = UserAccount(1, 100, 1, 2, "alice");
    std::vector<std::uint8_t> packed(kUserDumpStride);
    std::memcpy(packed.data(), &one, kUserDumpStride);
    ZdAPI_PD_DumpUserAccounts(packed.data(), 1);
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string previous = read();
    // Without real content here, the later comparison could succeed on two empty strings.
    ASSERT_NE(previous.find("alice full"), std::string::npos);

    // Each line takes at least 38 bytes, so 2000 of them come to more than 76000 bytes against a
    // limit of 4096.
    const int kMany = 2000; // far more than the limit below lets through
    std::vector<std::uint8_t> many(static_cast<std::size_t>(kMany) * kUserDumpStride);
    for (int i = 0; i < kMany; ++i) {
        ZdIUserAccountRecord r = UserAccount(i + 1, 1000 + i, i + 1, i + 1, "someone");
        std::memcpy(many.data() + static_cast<std::size_t>(i) * kUserDumpStride, &r, kUserDumpStride);
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Going over the file-size limit raises SIGXFSZ, which by default kills the process. With the
    // signal ignored the write fails with an error instead, and that is the path under test.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code carries the result to the parent: 0 for the expected error, 1 for a dump
        // reported as written, 2 for an EInOutError with another text, and 3, kept from here, for
        // any other exception. The child leaves through _exit, so it does not run the exit
        // handlers or flush the buffers it copied from the parent.
        int code = 3;
        try {
            ZdAPI_PD_DumpUserAccounts(many.data(), kMany);
            code = 1; // reported as written
        } catch (const EInOutError& e) {
            code = std::strstr(e.what(), "Cannot write file") != nullptr ? 0 : 2;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code is meaningful only after a normal exit, so a child ended by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the failed dump was reported as written; 2: another error";
    EXPECT_TRUE(read() == previous) << "the previous dump is kept whole";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";

    // Without the limit the same dump replaces the previous one.
    ZdAPI_PD_DumpUserAccounts(many.data(), kMany);
    // The limit ended with the child, so the same input now succeeds. This also shows that the
    // failed attempt left nothing that blocks the next dump.
    EXPECT_NE(read().find("someone full"), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST_F(ZdFrameStore, WithoutASettingTheUserDumpGoesToTheUsersStateFolder)
{
    std::string home = std::string(std::getenv("WYV_TEST_TMP")) + "/dumphome-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    {
        // Null removes a variable for the length of the block. With neither a dump file nor
        // XDG_STATE_HOME set, the path is built from HOME as ~/.local/state. The block ends before
        // the checks, so the real environment is back by then.
        wyv::test::ScopedEnv homeEnv("HOME", home.c_str()), state("XDG_STATE_HOME", nullptr),
            dumpFile("ZD_USER_DUMP_FILE", nullptr);
        EXPECT_NO_THROW(ZdAPI_PD_DumpUserAccounts(nullptr, 0));
    }

    const std::string path = home + "/.local/state/wyv/userdump.txt";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << "a home without ~/.local gets the folders";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home + "/.local/state/wyv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ZdFrameStore, TheDumpListsStoragesInReverseAndTheViewManager)
{
    FillWorld();
    ZdAPI_WriteDumpToLog();
    std::string store, manager;
    // There is no early exit, so if several lines match, the last one is kept.
    for (const auto& line : LogLines()) {
        if (line.find("TPROCESSINGDATA DUMP INFO ****") != std::string::npos)
            store = line;
        if (line.find("FR MANAGER DUMP INFO") != std::string::npos)
            manager = line;
    }
    ASSERT_FALSE(store.empty());
    ASSERT_FALSE(manager.empty());
    // A search with rfind from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(store.rfind("Zd message: **********************", 0), 0u);
    // The whole store dump is a single log entry with line breaks inside, so the order of its
    // sections can be read from their offsets in one string.
    EXPECT_LT(store.find("FCPQuoteStorage: "), store.find("FCurrencyStorage: "));
    EXPECT_LT(store.find("FOffsetOrderToVersionMap: "), store.find("FOrderIdToVersionMap: "));
    EXPECT_NE(store.find("FInstrumentStorage: TInstrumentStorage DumpInfo:\r\n  PM DumpInfo:"), std::string::npos);
}

namespace {
TZdExceptionRecord* gChainedRecord = nullptr;
// Stands in for a hook the host had installed earlier. It keeps the record it was given and
// returns a recognisable value, so the test can tell that the library's hook called it and passed
// its result on.
void* HostHook(TZdExceptionRecord* record)
{
    gChainedRecord = record;
    return reinterpret_cast<void*>(0x1234);
}
} // namespace

class ZdHookedStore : public TZdStoreTest {
protected:
    // The hook has to be in the parameters before the fixture starts the library, hence the
    // constructor. The start then replaces this field with the library's own hook, which the test
    // reads back.
    ZdHookedStore() { FParams.ExceptObjHook = HostHook; }
};

TEST_F(ZdHookedStore, TheExceptionHookLogsFaultsInsideTheLibraryAndChains)
{
    TZdExceptObjHook hook = FParams.ExceptObjHook;
    ASSERT_NE(hook, &HostHook) << "the library handed back its own hook";
    // No fault is raised; the record is made by hand and passed to the hook directly. Its address
    // is what matters: a function of the library here, and strlen, which lies in another module,
    // further down.
    TZdExceptionRecord inside{0xC0000005, 0, nullptr, reinterpret_cast<void*>(&ZdAPI_PD_GetOrder), "Access violation"};
    EXPECT_EQ(hook(&inside), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(gChainedRecord, &inside);
    bool logged = false;
    for (const auto& line : LogLines())
        logged = logged || line.rfind("Zd EXCEPTION: GNE : Access violation", 0) == 0;
    EXPECT_TRUE(logged);

    // Drops the log lines of the first call, so that the empty log below speaks for the second
    // call alone.
    Forget();
    TZdExceptionRecord outside{0xC0000005, 0, nullptr, reinterpret_cast<void*>(&::strlen), "elsewhere"};
    EXPECT_EQ(hook(&outside), reinterpret_cast<void*>(0x1234));
    EXPECT_TRUE(LogLines().empty()) << "faults of other modules are only chained";
}
