/*
 * Checks how the program finds its data, log and configuration folders from registry values,
 * environment variables and defaults. A case usually writes values under one key, calls
 * ConfigUtil::init and compares the resulting paths. The settings are shared by the whole process,
 * so each case calls init again to replace what an earlier one left. Folder values take effect at
 * init, while single values such as "ConfigFile" are looked up when asked for. The time zone is
 * tested in a child process, because it changes the process itself.
 */
#include "sys/runtime/ConfigUtil.h"
#include "platform/registry/Registry.h"
#include "sys/runtime/Shutdown.h"
#include "sys/trace/TraceFile.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace wyv;
using platform::CRegistryKey;
using platform::RegistryHive;
using platform::RegistryValue;
using wyv::test::ScopedEnv;

namespace {

const char* const kKey = "SOFTWARE\\TESSARON\\WENDRIX";

bool isFolder(const std::string& p) { return std::filesystem::is_directory(p); }
bool isOwnersOnly(const std::string& p)
{
    // All permission bits take part in the comparison, so the result is true for exactly 0700:
    // full access for the owner, and nothing for the group or others.
    return (std::filesystem::status(p).permissions() & std::filesystem::perms::all) ==
           std::filesystem::perms::owner_all;
}

// Gives each case a fresh folder and an open key. The environment is redirected before the key is
// created, so that settings and default folders end up below the test's own folder.
class ConfigUtilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = wyv::test::freshFolder("config");
        m_config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (m_base + "/xdg").c_str());
        m_common = std::make_unique<ScopedEnv>("WYV_COMMON_DATA", (m_base + "/common").c_str());
        ASSERT_EQ(CRegistryKey::create(RegistryHive::CurrentUser, kKey, m_key), platform::RegistryStatus::Ok);
    }
    // The machine hive's folder is a setting of the process and not an environment variable, so it
    // is put back here for the next case.
    void TearDown() override { platform::setMachineHiveFolder(""); }
    // A failed ASSERT leaves just this helper, not the calling test, and it needs a function that
    // returns nothing.
    void put(const char* name, const std::string& text)
    {
        ASSERT_EQ(m_key.write(name, RegistryValue::text(text)), platform::RegistryStatus::Ok);
    }

    std::string m_base;
    CRegistryKey m_key;
    std::unique_ptr<ScopedEnv> m_config, m_common;
};

} // namespace

TEST_F(ConfigUtilTest, ApplicationFolderGivesTheDataFolder)
{
    std::filesystem::create_directory(m_base + "/App");
    // The doubled separator is there on purpose: the folder must come out with exactly one at its
    // end. The data folder is derived from it and created by init.
    put("Directory", m_base + "/App//");
    ConfigUtil::init(false, kKey);
    EXPECT_EQ(ConfigUtil::registryRoot(), RegistryHive::CurrentUser);
    EXPECT_EQ(ConfigUtil::registryPath(), kKey);
    EXPECT_EQ(ConfigUtil::applicationDirectory(), m_base + "/App/");
    EXPECT_EQ(ConfigUtil::dataDirectory(), m_base + "/App/data/");
    EXPECT_TRUE(isFolder(m_base + "/App/data"));
    // No "LogDirectory": the common data folder's Logs, made level by level.
    EXPECT_EQ(ConfigUtil::logDirectory(), m_base + "/common/Tessaron/Wendrix/Logs/");
    EXPECT_TRUE(isFolder(m_base + "/common/Tessaron/Wendrix/Logs"));
    // The log may hold what other users of the machine must not read.
    for (const char* level : {"/common/Tessaron", "/common/Tessaron/Wendrix", "/common/Tessaron/Wendrix/Logs"})
        EXPECT_TRUE(isOwnersOnly(m_base + level)) << level;
    // The path is merely put together; no such file exists here.
    EXPECT_EQ(makeDataPath("IPList.xml"), m_base + "/App/data/IPList.xml");
    EXPECT_EQ(makeLogPath("WyvClientWin.log"), m_base + "/common/Tessaron/Wendrix/Logs/WyvClientWin.log");
}

TEST_F(ConfigUtilTest, WithoutFoldersTheDataFolderIsMadeAndRemembered)
{
    ConfigUtil::init(false, kKey);
    // With neither folder value stored, init leaves both paths empty. The data folder is made on
    // request, by ensureDataDirectory, which also stores it in the registry.
    EXPECT_EQ(ConfigUtil::applicationDirectory(), "");
    EXPECT_EQ(ConfigUtil::dataDirectory(), "");
    ASSERT_TRUE(ConfigUtil::ensureDataDirectory());
    std::string data = m_base + "/common/Tessaron/Wendrix/Data/";
    EXPECT_EQ(ConfigUtil::dataDirectory(), data);
    EXPECT_TRUE(isFolder(data));
    std::string stored;
    ASSERT_TRUE(ConfigUtil::readValue("DataDirectory", stored));
    EXPECT_EQ(stored, data);
    ConfigUtil::init(false, kKey); // the next start reads it back
    EXPECT_EQ(ConfigUtil::dataDirectory(), data);
    // Succeeds as well when the folder is already known and present.
    EXPECT_TRUE(ConfigUtil::ensureDataDirectory());
}

TEST_F(ConfigUtilTest, ReadValueTakesOnlyTextsThatFit)
{
    put("Plain", "value");
    // An expandable text is returned as stored, with %HOME% left in place.
    ASSERT_EQ(m_key.write("Expand", RegistryValue::text("%HOME%/x", true)), platform::RegistryStatus::Ok);
    ASSERT_EQ(m_key.write("Number", RegistryValue::dword(7)), platform::RegistryStatus::Ok);
    // 299 characters are the longest text accepted; one more and the value is refused as a whole,
    // not cut short.
    put("Longest", std::string(299, 'a'));
    put("TooLong", std::string(300, 'a'));
    put("Empty", "");
    // Filled in by hand so that the three characters have no terminating null after them. Such a
    // text counts as unreadable.
    RegistryValue unterminated;
    unterminated.type = platform::RegistryType::String;
    unterminated.data = "abc";
    ASSERT_EQ(m_key.write("Unterminated", unterminated), platform::RegistryStatus::Ok);
    ConfigUtil::init(false, kKey);

    const std::pair<const char*, const char*> cases[] = {
        {"Plain", "value"},   {"Expand", "%HOME%/x"},    {"Empty", ""},       {"Number", nullptr},
        {"TooLong", nullptr}, {"Unterminated", nullptr}, {"Missing", nullptr}};
    for (const auto& [name, expected] : cases) {
        // A failed read must leave the caller's string alone, which lets callers preset a default.
        std::string out = "untouched";
        EXPECT_EQ(ConfigUtil::readValue(name, out), expected != nullptr) << name;
        EXPECT_EQ(out, expected ? expected : "untouched") << name;
    }
    std::string out;
    EXPECT_TRUE(ConfigUtil::readValue("Longest", out));
    EXPECT_EQ(out.size(), 299u);

    // With a missing key init itself goes through, but reading and writing both report failure
    // afterwards.
    ConfigUtil::init(false, "SOFTWARE\\NOSUCHKEY"); // the key is not created
    EXPECT_FALSE(ConfigUtil::readValue("Plain", out));
    EXPECT_FALSE(ConfigUtil::writeValue("Plain", "x"));
    ConfigUtil::init(false, kKey);
    EXPECT_TRUE(ConfigUtil::writeValue("Written", "y"));
    EXPECT_TRUE(ConfigUtil::readValue("Written", out));
    EXPECT_EQ(out, "y");
}

TEST_F(ConfigUtilTest, FolderValuesAreNormalisedAndWrongTypesIgnored)
{
    put("DataDirectory", m_base + "/data\\\\");
    // A number where a text is expected is treated like a missing value, so the log folder falls
    // back to the default.
    ASSERT_EQ(m_key.write("LogDirectory", RegistryValue::dword(5)), platform::RegistryStatus::Ok);
    put("Directory", "/");
    ConfigUtil::init(false, kKey);
    EXPECT_EQ(ConfigUtil::dataDirectory(), m_base + "/data/");
    EXPECT_TRUE(isFolder(m_base + "/data"));
    EXPECT_EQ(ConfigUtil::applicationDirectory(), "//"); // a lone separator stays and gets another
    EXPECT_EQ(ConfigUtil::logDirectory(), m_base + "/common/Tessaron/Wendrix/Logs/");

    // At most two separators are removed, and a text of one character is kept: "/a///" has three
    // and ends as "/a/", while "/" stays as it is.
    const std::pair<const char*, const char*> strip[] = {
        {"C:\\App\\\\", "C:\\App"}, {"/a///", "/a/"}, {"/", "/"}, {"ab", "ab"}, {"a/", "a"}, {"", ""}};
    for (const auto& [in, out] : strip)
        EXPECT_EQ(stripTrailingSeparators(in), out) << in;
}

TEST_F(ConfigUtilTest, MachineRootReadsTheMachineHive)
{
    // Must come before the key is created, so that the machine hive lies in the test's folder. The
    // flag true given to init then selects that hive instead of the user's.
    platform::setMachineHiveFolder(m_base + "/machine");
    CRegistryKey machine;
    ASSERT_EQ(CRegistryKey::create(RegistryHive::LocalMachine, kKey, machine), platform::RegistryStatus::Ok);
    ASSERT_EQ(machine.write("LogDirectory", RegistryValue::text(m_base + "/mlogs")), platform::RegistryStatus::Ok);
    ConfigUtil::init(true, kKey);
    EXPECT_EQ(ConfigUtil::registryRoot(), RegistryHive::LocalMachine);
    EXPECT_EQ(ConfigUtil::logDirectory(), m_base + "/mlogs/");
}

TEST_F(ConfigUtilTest, ConfigFileLookup)
{
    std::filesystem::create_directories(m_base + "/App/etc");
    put("Directory", m_base + "/App");
    ConfigUtil::init(false, kKey);
    std::ofstream(m_base + "/App/etc/TZDB.xml") << "<x/>";
    EXPECT_EQ(ConfigUtil::configFile("TZDB.xml", false), m_base + "/App/etc/TZDB.xml");
    // Found in none of the places, so the result is empty and not a guessed path.
    EXPECT_EQ(ConfigUtil::configFile("Missing.xml", false), "");
    std::string here = m_base + "/here.xml"; // found as given
    std::ofstream(here) << "<x/>";
    EXPECT_EQ(ConfigUtil::configFile(here, false), here);

    std::string elsewhere = m_base + "/elsewhere.xml";
    std::ofstream(elsewhere) << "<x/>";
    // Passing true lets the "ConfigFile" value decide, ahead of the application's etc/ folder;
    // passing false ignores it. No new init is needed for the value to be seen.
    put("ConfigFile", elsewhere);
    EXPECT_EQ(ConfigUtil::configFile("TZDB.xml", true), elsewhere);
    EXPECT_EQ(ConfigUtil::configFile("TZDB.xml", false), m_base + "/App/etc/TZDB.xml");
    // Nowhere the settings say: etc/ beside the folder of the program this
    // code runs in (the build's etc/ for a test of bin/, PREFIX/etc/ for an
    // installed PREFIX/bin/WyvClient).
    EXPECT_EQ(ConfigUtil::installedConfigFolder(), std::string(std::getenv("WYV_BINARY_DIR")) + "/etc/");
    // The stored file does not exist. TZDB.xml is still in the application's etc/ at this point,
    // yet the lookup goes on to the installed folder. With false that happens only after the
    // application's copy has been removed.
    put("ConfigFile", m_base + "/gone.xml");
    EXPECT_EQ(ConfigUtil::configFile("TZDB.xml", true), ConfigUtil::installedConfigFolder() + "TZDB.xml");
    std::filesystem::remove(m_base + "/App/etc/TZDB.xml");
    EXPECT_EQ(ConfigUtil::configFile("TZDB.xml", false), ConfigUtil::installedConfigFolder() + "TZDB.xml");
}

TEST_F(ConfigUtilTest, DumpWritesTheFoldersToTheTrace)
{
    put("Directory", m_base + "/App");
    put("LogDirectory", m_base + "/logs");
    ConfigUtil::init(false, kKey);
    // Started after init, so the trace holds what dump writes. The data folder was not stored: the
    // dump shows the path in effect, derived from the application folder.
    wyv::test::CTraceCapture capture("dump");
    ConfigUtil::dump();
    std::string content = capture.settle();
    EXPECT_NE(content.find("INFO: ConfigUtil dump:\r\n"), std::string::npos);
    EXPECT_NE(content.find("INFO:  AppDir: \"" + m_base + "/App/\"\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find("INFO:  LogDir: \"" + m_base + "/logs/\"\r\n"), std::string::npos);
    EXPECT_NE(content.find("INFO:  DataDir: \"" + m_base + "/App/data/\"\r\n"), std::string::npos);
    EXPECT_NE(content.find("INFO:  RegPath: \"SOFTWARE\\TESSARON\\WENDRIX\"\r\n"), std::string::npos);
    EXPECT_NE(content.find("INFO:  RegRoot: \"HKEY_CURRENT_USER\"\r\n"), std::string::npos);
    EXPECT_EQ(wyv::test::countOf(content, "-----------------\r\n"), 2u);
}

// The child sets a zone one hour ahead of UTC and creates the ConfigUtil instance. It exits with 0
// if TZ then reads UTC0, local time gives 12 for noon UTC, and the shutdown counter has gone up by
// one.
TEST(ConfigUtilDeathTest, ZoneBecomesUtcButTheLogKeepsTheLocalZone)
{
    // In this style the child is a new process that runs the test again from its start, so it has
    // no ConfigUtil instance from earlier cases, and its zone does not affect the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Parent and child both come through here and must arrive at the same path, since the parent
    // reads what the child wrote.
    std::string path = wyv::test::namedFolder("zone-stamp") + "/stamp.log";
    std::filesystem::remove(path);
    EXPECT_EXIT(
        {
            ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
            ::tzset();
            int32_t before = shutdownCounter();
            ConfigUtil::instance();
            const char* tz = std::getenv("TZ");
            time_t noonUtc = 1768478400; // 2026-01-15 12:00:00 UTC
            struct tm t {};
            ::localtime_r(&noonUtc, &t);
            CTraceFile file(path, [] { return time_t{1768478400}; });
            file.writeEntry("1stamped\r\n", true);
            bool ok = tz && std::string(tz) == "UTC0" && t.tm_hour == 12 && shutdownCounter() == before + 1;
            std::exit(ok ? 0 : 1); // NOLINT(concurrency-mt-unsafe): ends the death test's child, as it should
        },
        ::testing::ExitedWithCode(0), "");
    // Noon UTC is stamped as 13:00, the time in the zone that held before the switch. The leading
    // 1 of the entry is not part of the written text.
    EXPECT_EQ(wyv::test::readFile(path), "15/01/2026 13:00:00  stamped\r\n");
}

TEST_F(ConfigUtilTest, TheEnvironmentOutranksTheStoredFolders)
{
    put("DataDirectory", m_base + "/StoredData");
    put("LogDirectory", m_base + "/StoredLogs");
    {
        // Given without a trailing separator, while the log folder has one; both must come out
        // with exactly one.
        ScopedEnv data("WYV_DATA_DIR", (m_base + "/run/data").c_str());
        ScopedEnv logs("WYV_LOG_DIR", (m_base + "/run/logs/").c_str());
        ConfigUtil::init(false, kKey);
        EXPECT_EQ(ConfigUtil::dataDirectory(), m_base + "/run/data/");
        EXPECT_EQ(ConfigUtil::logDirectory(), m_base + "/run/logs/");
        EXPECT_EQ(ConfigUtil::dataDirectorySource(), "WYV_DATA_DIR");
        EXPECT_EQ(ConfigUtil::logDirectorySource(), "WYV_LOG_DIR");
        EXPECT_TRUE(isFolder(m_base + "/run/logs"));
        // The data folder holds the address list and user data, the log
        // folder what the log says: owner-only.
        EXPECT_TRUE(isOwnersOnly(m_base + "/run/data"));
        EXPECT_TRUE(isOwnersOnly(m_base + "/run/logs"));
        // The parent folder was created on the way and gets the same restricted access as the
        // folders inside it.
        EXPECT_TRUE(isOwnersOnly(m_base + "/run"));
    }
    // The variables are gone with the block above, and after another init the stored values count
    // again.
    ConfigUtil::init(false, kKey);
    EXPECT_EQ(ConfigUtil::dataDirectory(), m_base + "/StoredData/");
    EXPECT_EQ(ConfigUtil::dataDirectorySource(), "registry value DataDirectory");
    EXPECT_EQ(ConfigUtil::logDirectorySource(), "registry value LogDirectory");
    put("DataDirectory", "");
    // A key that does not exist supplies no folder value, so the source is reported as the
    // default.
    ConfigUtil::init(false, "SOFTWARE\\absent");
    EXPECT_EQ(ConfigUtil::dataDirectorySource(), "default");
}
