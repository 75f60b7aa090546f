/*
 * Checks a registry kept in folders and files: keys are folders below a hive folder, and the
 * values of a key sit in one text file named "values". The fixture points the user's hive at a
 * fresh folder, and the tests work through CRegistryKey and often compare the file's bytes as
 * well. They cover names and types, where hives live, damaged files, concurrent writers, listing
 * and removing trees. Failures come back as a RegistryStatus, and a key that was never opened
 * reports MissingKey.
 */
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace wyv::platform;
using wyv::test::ScopedEnv;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = wyv::test::freshFolder("registry");
        // Redirects the current user's hive for the whole test, so it leaves the real
        // configuration alone. Holding the ScopedEnv in a pointer lets it start here and last
        // until the fixture is destroyed.
        m_config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", m_base.c_str());
    }
    CRegistryKey createKey(const char* path = "SOFTWARE\\TESSARON\\WENDRIX")
    {
        CRegistryKey key;
        // EXPECT and not ASSERT, because the fatal form returns without a value and can't be used
        // in a function that returns a key.
        EXPECT_EQ(CRegistryKey::create(RegistryHive::CurrentUser, path, key), RegistryStatus::Ok);
        return key;
    }
    std::string m_base;
    std::unique_ptr<ScopedEnv> m_config;
};

// Yields just the permission bits, or 0 when stat fails, which differs from both modes expected
// below.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

TEST_F(RegistryTest, TypedValuesRoundTripWithAnyBytes)
{
    CRegistryKey key = createKey();
    RegistryValue binary;
    binary.type = RegistryType::Binary;
    // Eleven bytes with a NUL in the middle and one at the end, so the length is given explicitly.
    // Tab, newline and '%' have a meaning in the values file and must be escaped to survive.
    binary.data = std::string("a\0b\n\t%\r\x7f\xff \0", 11);
    // The odd name holds a tab, a newline and "%41", which looks like an escape; it must come back
    // as written and not with an 'A' in it.
    const std::pair<std::string, RegistryValue> values[] = {
        {"Directory", RegistryValue::text("C:\\App\\")},
        {"LogDirectory", RegistryValue::text("%HOME%/logs", true)},
        {"LogLevel", RegistryValue::dword(0xdffff7ffu)},
        {"odd\tname %41\n", binary},
        {"", RegistryValue::text("")}, // the key's default value
    };
    for (const auto& [name, value] : values)
        ASSERT_EQ(key.write(name, value), RegistryStatus::Ok) << name;

    CRegistryKey again; // a fresh open reads what the file holds
    // Lower case and forward slashes lead to the same key as the upper-case path with backslashes
    // that created it.
    ASSERT_EQ(CRegistryKey::open(RegistryHive::CurrentUser, "software/tessaron/wendrix", again), RegistryStatus::Ok);
    for (const auto& [name, value] : values) {
        RegistryValue read;
        ASSERT_EQ(again.read(name, read), RegistryStatus::Ok) << name;
        EXPECT_EQ(read.type, value.type) << name;
        EXPECT_EQ(read.data, value.data) << name;
    }
    std::string text;
    uint32_t number = 0;
    RegistryValue v;
    ASSERT_EQ(again.read("LOGDIRECTORY", v), RegistryStatus::Ok); // names ignore case
    EXPECT_TRUE(v.asText(text));
    EXPECT_EQ(text, "%HOME%/logs"); // expandable texts come back unexpanded
    ASSERT_EQ(again.read("loglevel", v), RegistryStatus::Ok);
    // Conversions are strict about the type: a dword is not offered as text, and the false result
    // says so.
    EXPECT_FALSE(v.asText(text));
    EXPECT_TRUE(v.asDword(number));
    EXPECT_EQ(number, 0xdffff7ffu);
}

TEST_F(RegistryTest, ReplacingAndRemovingValues)
{
    CRegistryKey key = createKey();
    ASSERT_EQ(key.write("FileSize", RegistryValue::dword(1)), RegistryStatus::Ok);
    // The same name in another case replaces the value instead of adding a second one, so the read
    // below finds 2.
    ASSERT_EQ(key.write("filesize", RegistryValue::dword(2)), RegistryStatus::Ok);
    RegistryValue v;
    uint32_t n = 0;
    ASSERT_EQ(key.read("FileSize", v), RegistryStatus::Ok);
    ASSERT_TRUE(v.asDword(n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(key.remove("FILESIZE"), RegistryStatus::Ok);
    EXPECT_EQ(key.read("FileSize", v), RegistryStatus::MissingValue);
    EXPECT_EQ(key.remove("FileSize"), RegistryStatus::MissingValue);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreResultsNotErrors)
{
    CRegistryKey key;
    RegistryValue v;
    EXPECT_EQ(CRegistryKey::open(RegistryHive::CurrentUser, "SOFTWARE\\NOPE", key), RegistryStatus::MissingKey);
    // After the failed open the key object is still usable, and each operation on it reports
    // MissingKey.
    EXPECT_EQ(key.read("x", v), RegistryStatus::MissingKey);
    EXPECT_EQ(key.write("x", RegistryValue::dword(1)), RegistryStatus::MissingKey);

    CRegistryKey made = createKey("SOFTWARE\\Made");
    EXPECT_EQ(made.read("absent", v), RegistryStatus::MissingValue); // no values file yet
    // Path parts that are empty, "." or ".." are refused, since each part becomes a folder name
    // and ".." would lead out of its parent.
    const char* bad[] = {"SOFTWARE\\..\\x", "SOFTWARE\\\\x", ".", "a/./b"};
    for (const char* path : bad)
        EXPECT_EQ(CRegistryKey::create(RegistryHive::CurrentUser, path, key), RegistryStatus::BadName) << path;
    // A NUL is the one odd byte refused here in a value name; the tab and newline used in the
    // round-trip test are accepted.
    EXPECT_EQ(made.write(std::string("a\0b", 3), RegistryValue::dword(1)), RegistryStatus::BadName);
}

TEST_F(RegistryTest, StoreIsOwnerOnlyUnderTheConfigHome)
{
    CRegistryKey key = createKey();
    ASSERT_EQ(key.write("Directory", RegistryValue::text("/opt/app")), RegistryStatus::Ok);
    // Each part of the path becomes one folder level in lower case, which is how lookups can
    // ignore case.
    EXPECT_EQ(key.folder(), m_base + "/wyv/registry/software/tessaron/wendrix");
    EXPECT_EQ(modeOf(key.folder()), 0700u);
    EXPECT_EQ(modeOf(key.folder() + "/values"), 0600u);
}

TEST_F(RegistryTest, MachineHiveFollowsSetterThenVariable)
{
    std::string machine = wyv::test::freshFolder("machine");
    {
        ScopedEnv env("WYV_MACHINE_REGISTRY", machine.c_str());
        // The order of precedence is the setter, then the variable, then the fixed path under
        // /etc. The checks walk down it one step at a time.
        EXPECT_EQ(registryHiveFolder(RegistryHive::LocalMachine), machine);
        setMachineHiveFolder(machine + "/override");
        EXPECT_EQ(registryHiveFolder(RegistryHive::LocalMachine), machine + "/override");
        CRegistryKey key;
        ASSERT_EQ(CRegistryKey::create(RegistryHive::LocalMachine, "SOFTWARE\\X", key), RegistryStatus::Ok);
        EXPECT_EQ(key.folder(), machine + "/override/software/x");
        // The setter's value outlives the test, so it has to be cleared or later tests would use
        // this folder as the machine hive.
        setMachineHiveFolder("");
    }
    ScopedEnv env("WYV_MACHINE_REGISTRY", nullptr);
    EXPECT_EQ(registryHiveFolder(RegistryHive::LocalMachine), "/etc/wyv/registry");
}

TEST_F(RegistryTest, AFileThatIsNotAStoreIsReportedNotGuessed)
{
    CRegistryKey key = createKey();
    // An empty file, a foreign header and another format number are all rejected as a whole.
    // Writing is refused too, so a file in an unknown format is not overwritten.
    for (const char* content : {"", "OTHER 1\n", "WYVREG 2\n1\tname\tdata\n"}) {
        std::ofstream(key.folder() + "/values", std::ios::binary | std::ios::trunc) << content;
        RegistryValue v;
        EXPECT_EQ(key.read("name", v), RegistryStatus::StoreError) << content;
        EXPECT_EQ(key.write("other", RegistryValue::dword(1)), RegistryStatus::StoreError) << content;
    }
}

// A bad line costs only itself: the other values stay readable and writable,
// and the line's bytes survive every rewrite.
TEST_F(RegistryTest, AMalformedLineIsSkippedReportedAndKept)
{
    // Each entry is placed between two good lines, so the test shows that reading carries on past
    // it.
    const std::string broken[] = {
        "1\tname",        // missing data field
        "x\tname\tdata",  // type is not a number
        "1\tname\tab%4",  // cut escape
        "1\tname\tab%zz", // bad escape
        "\tname\tdata",   // empty type
        "",               // empty line
    };
    int n = 0;
    for (const std::string& line : broken) {
        // A new key per case gives a new file, which matters because the complaint is expected
        // once for each file.
        CRegistryKey key = createKey(("SOFTWARE\\BROKEN\\K" + std::to_string(n++)).c_str());
        const std::string file = key.folder() + "/values";
        // After the header, a line holds the type number, the name and the escaped data, separated
        // by tabs. Type 1 is text with its closing NUL, so "B%00" is "B"; type 4 is a dword with
        // the lowest byte first, so %01%00%00%00 is 1.
        std::ofstream(file, std::ios::binary) << "WYVREG 1\n1\tbefore\tB%00\n" << line << "\n4\tafter\t%01%00%00%00\n";
        ::testing::internal::CaptureStderr();
        RegistryValue v;
        EXPECT_EQ(key.read("name", v), RegistryStatus::MissingValue) << line;
        ASSERT_EQ(key.read("before", v), RegistryStatus::Ok) << line;
        EXPECT_EQ(v.data, std::string("B\0", 2));
        ASSERT_EQ(key.read("after", v), RegistryStatus::Ok) << line;
        EXPECT_EQ(v.data, std::string("\x01\0\0\0", 4));
        EXPECT_EQ(key.write("before", RegistryValue::text("B2")), RegistryStatus::Ok) << line;
        EXPECT_EQ(key.write("other", RegistryValue::dword(7)), RegistryStatus::Ok) << line;
        EXPECT_EQ(key.remove("after"), RegistryStatus::Ok) << line;
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(report, "registry: " + file + ": line 3 is malformed; skipped, and kept as it is\n")
            << "one report per file";
        // "before" is replaced where it stood, the bad line keeps its place and its bytes, "after"
        // is gone, and the new value goes to the end, 7 becoming %07%00%00%00.
        EXPECT_EQ(wyv::test::readFile(file), "WYVREG 1\n1\tbefore\tB2%00\n" + line + "\n4\tother\t%07%00%00%00\n")
            << line;
        ASSERT_EQ(key.read("other", v), RegistryStatus::Ok) << line;
    }
}

TEST_F(RegistryTest, AnUnterminatedLastLineIsKeptWithItsNewlineAdded)
{
    CRegistryKey key = createKey();
    const std::string file = key.folder() + "/values";
    // The last line ends in a cut escape and has no newline. Appending straight after it would
    // fuse the two records into "da%4", so the rewrite must end the old line first.
    std::ofstream(file, std::ios::binary) << "WYVREG 1\n1\tname\tda%";
    ::testing::internal::CaptureStderr();
    // The malformed line is reported during this call; stderr is captured to keep that out of the
    // test's output.
    EXPECT_EQ(key.write("other", RegistryValue::dword(1)), RegistryStatus::Ok);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(wyv::test::readFile(file), "WYVREG 1\n1\tname\tda%\n4\tother\t%01%00%00%00\n");
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    // All threads write through this one key object. They make 6 * 30 = 180 separate names, so
    // each value missing afterwards is an update that another writer overwrote.
    CRegistryKey key = createKey();
    constexpr int kThreads = 6, kEach = 30;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_EQ(key.write("v" + std::to_string(t) + "_" + std::to_string(i),
                                    RegistryValue::dword(static_cast<uint32_t>(t * 1000 + i))),
                          RegistryStatus::Ok);
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            RegistryValue v;
            uint32_t n = 0;
            ASSERT_EQ(key.read("v" + std::to_string(t) + "_" + std::to_string(i), v), RegistryStatus::Ok);
            ASSERT_TRUE(v.asDword(n));
            // The number encodes its writer: thread 2 at step 5 stores 2005, so a value that ended
            // up under the wrong name is noticed as well.
            EXPECT_EQ(n, static_cast<uint32_t>(t * 1000 + i));
        }
}

TEST_F(RegistryTest, SubkeysAndValueNamesAreListed)
{
    CRegistryKey parent = createKey("Software\\Classes");
    createKey("Software\\Classes\\Beta");
    // Creates the missing level "alpha" on the way to "Deep".
    createKey("Software\\Classes\\alpha\\Deep");
    ASSERT_EQ(parent.write("One", RegistryValue::text("1")), RegistryStatus::Ok);
    ASSERT_EQ(parent.write("", RegistryValue::dword(2)), RegistryStatus::Ok);

    std::vector<std::string> names;
    ASSERT_EQ(parent.subkeys(names), RegistryStatus::Ok);
    // Only direct children are listed, so "deep" is absent. They come in lower case and sorted,
    // although Beta was created first.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
    ASSERT_EQ(parent.valueNames(names), RegistryStatus::Ok);
    // Value names, unlike key names, keep their spelling. The key's default value appears as an
    // empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"One", ""}));

    CRegistryKey missing;
    EXPECT_EQ(CRegistryKey::open(RegistryHive::CurrentUser, "Software\\Nothing", missing), RegistryStatus::MissingKey);
    EXPECT_EQ(missing.subkeys(names), RegistryStatus::MissingKey);
}

TEST_F(RegistryTest, RemovingATreeTakesEveryLevelAndNothingBeside)
{
    // The tree holds values on two levels and an intermediate key without any, so the removal has
    // to deal with files and folders at different depths.
    createKey("Software\\Classes\\Victim\\Sub\\Deeper").write("v", RegistryValue::text("x"));
    createKey("Software\\Classes\\Victim").write("w", RegistryValue::text("y"));
    createKey("Software\\Classes\\Neighbour").write("v", RegistryValue::text("z"));

    // The path is matched without regard to case, as in open and create.
    EXPECT_EQ(CRegistryKey::removeTree(RegistryHive::CurrentUser, "software\\CLASSES\\victim"), RegistryStatus::Ok);
    CRegistryKey key;
    EXPECT_EQ(CRegistryKey::open(RegistryHive::CurrentUser, "Software\\Classes\\Victim", key),
              RegistryStatus::MissingKey);
    ASSERT_EQ(CRegistryKey::open(RegistryHive::CurrentUser, "Software\\Classes\\Neighbour", key), RegistryStatus::Ok);
    RegistryValue v;
    EXPECT_EQ(key.read("v", v), RegistryStatus::Ok);

    EXPECT_EQ(CRegistryKey::removeTree(RegistryHive::CurrentUser, "Software\\Classes\\Victim"),
              RegistryStatus::MissingKey);
    // An empty path would mean the hive itself, so it is refused before anything is deleted; a
    // path with ".." is refused the same way.
    EXPECT_EQ(CRegistryKey::removeTree(RegistryHive::CurrentUser, ""), RegistryStatus::BadName);
    EXPECT_EQ(CRegistryKey::removeTree(RegistryHive::CurrentUser, "Software\\..\\x"), RegistryStatus::BadName);
}
