#include "sys/tz/Calendar.h"
#include "sys/tz/TZDB.h"

#include "tests/support/ConfigFolders.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace wyv;
namespace fs = std::filesystem;

namespace {

const int64_t kLoadTime = makeUtcTime(2024, 6, 1, 0, 0, 0);

std::string component(const char* kind, const char* start, const char* from, const char* to, const std::string& more)
{
    return std::string("<") + kind + "><dtstart>" + start + "</dtstart><tzoffsetfrom>" + from +
           "</tzoffsetfrom><tzoffsetto>" + to + "</tzoffsetto>" + more + "</" + kind + ">";
}

std::string rrule(const char* rule) { return std::string("<rrule>") + rule + "</rrule>"; }

std::string zone(const char* id, const std::string& body)
{
    return std::string("<timezone><tzid>") + id + "</tzid>" + body + "</timezone>";
}

class TZDBFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(std::getenv("WYV_TEST_TMP")) / (std::string("tzdb-") + info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_db = std::make_unique<CTZDB>(m_dir.string(), [] { return kLoadTime; });
    }

    void writeDatabase(const std::string& zones)
    {
        std::ofstream(m_dir / "TZDB.xml") << "<tzdb>" << zones << "</tzdb>";
    }

    std::vector<int64_t> transitionTimes(const std::string& name)
    {
        LSmartPointer<CTimezone> z = m_db->findTimezone(name);
        std::vector<int64_t> times;
        if (z)
            for (const auto& [t, offsets] : z->transitions())
                times.push_back(t);
        return times;
    }

    fs::path m_dir;
    std::unique_ptr<CTZDB> m_db;
};

} // namespace

TEST_F(TZDBFixture, UtcIsBuiltInAndNeedsNoFile)
{
    test::CTraceCapture capture("tzdb", LOG_DEBUG, 0xffffffffu);
    LSmartPointer<CTimezone> utc = m_db->findTimezone("UTC");
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->getName(), "UTC");
    EXPECT_EQ(utc->toLocalTime(kLoadTime), kLoadTime);
    EXPECT_EQ(utc->toUtcTime(kLoadTime), kLoadTime);
    EXPECT_EQ(capture.text().find("timezone"), std::string::npos);
    EXPECT_EQ(CTZDB::instance(), CTZDB::instance());
    EXPECT_EQ(CTZDB::instance()->findTimezone("UTC")->getName(), "UTC");
    EXPECT_EQ(CTZDB::getTimezone()->getName(), "UTC");
    EXPECT_EQ(CTZDB::getTimezone(), CTZDB::getTimezone());
}

TEST_F(TZDBFixture, MissingAndBrokenFilesAreLoggedOnEveryAttempt)
{
    {
        test::CTraceCapture capture("tzdb", LOG_DEBUG, 0xffffffffu);
        EXPECT_FALSE(m_db->findTimezone("Australia/Sydney"));
        EXPECT_FALSE(m_db->findTimezone("Australia/Sydney"));
        std::string log = capture.text();
        size_t first = log.find("ERROR: Cannot find timezone DB: TZDB.xml\r\n");
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find("Cannot find timezone DB", first + 1), std::string::npos) << log;
    }
    {
        std::ofstream(m_dir / "TZDB.xml") << "<tzdb><timezone>";
        test::CTraceCapture capture("tzdb", LOG_DEBUG, 0xffffffffu);
        EXPECT_FALSE(m_db->findTimezone("Australia/Sydney"));
        std::string log = capture.text();
        EXPECT_NE(log.find("INFO: Error in parsing XML\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("ERROR: Line: 00000001: "), std::string::npos) << log;
    }
}

TEST_F(TZDBFixture, SouthernDaylightRuleGivesSummerAndWinterOffsets)
{
    writeDatabase(
        zone("Test/South",
             component("daylight", "20001001T020000", "+1000", "+1100", rrule("FREQ=YEARLY;BYMONTH=10;BYDAY=1SU")) +
                 component("standard", "20000402T030000", "+1100", "+1000", rrule("FREQ=YEARLY;BYMONTH=4;BYDAY=1SU"))));
    test::CTraceCapture capture("tzdb", LOG_DEBUG, 0xffffffffu);
    LSmartPointer<CTimezone> z = m_db->findTimezone("Test/South");
    ASSERT_TRUE(z);
    for (int year = 2001; year <= 2026; ++year) {
        EXPECT_EQ(z->getOffset(makeUtcTime(year, 1, 15, 12, 0, 0), true), 39600) << year;
        EXPECT_EQ(z->getOffset(makeUtcTime(year, 6, 15, 12, 0, 0), false), 36000) << year;
    }
    // Without UNTIL the rules run to 1,095 days after the load.
    std::vector<int64_t> times = transitionTimes("Test/South");
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), makeUtcTime(2000, 4, 2, 3, 0, 0));
    EXPECT_EQ(times.back(), makeUtcTime(2027, 4, 4, 3, 0, 0));
    EXPECT_LT(times.back(), kLoadTime + CTZDB::kDefaultRuleSpan);
    EXPECT_EQ(times.size(), 28u + 27u); // April 2000..2027, October 2000..2026
    EXPECT_NE(capture.text().find("Loading Timezone: Test/South From file: " + (m_dir / "TZDB.xml").string()),
              std::string::npos);
}

TEST_F(TZDBFixture, RuleExpansionEdgeCases)
{
    struct Case {
        const char* what;
        std::string body;
        std::vector<int64_t> times;
        const char* complaint = nullptr; // a trace line the rules must give
    } cases[] = {
        {"fifth Sunday only where it exists",
         component("daylight", "20230301T010000", "+0000", "+0100",
                   rrule("FREQ=YEARLY;BYMONTH=3;BYDAY=5SU;UNTIL=20280101T000000")),
         {makeUtcTime(2024, 3, 31, 1, 0, 0), makeUtcTime(2025, 3, 30, 1, 0, 0), makeUtcTime(2026, 3, 29, 1, 0, 0)}},
        // (March 2023 and March 2027 have four Sundays)
        {"last Sunday is the fifth when there are five",
         component("daylight", "20240101T010000", "+0000", "+0100",
                   rrule("FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;UNTIL=20250101T000000")),
         {makeUtcTime(2024, 3, 31, 1, 0, 0)}},
        {"start year's occurrence before dtstart is skipped",
         component("daylight", "20240401T000000", "+0000", "+0100",
                   rrule("FREQ=YEARLY;BYMONTH=3;BYDAY=1SU;UNTIL=20260101T000000")),
         {makeUtcTime(2025, 3, 2, 0, 0, 0)}},
        {"UNTIL is exclusive",
         component("daylight", "20240101T020000", "+0000", "+0100",
                   rrule("FREQ=YEARLY;BYMONTH=3;BYDAY=1SU;UNTIL=20250302T020000")),
         {makeUtcTime(2024, 3, 3, 2, 0, 0)}},
        {"a rule that is not yearly happens once",
         component("daylight", "20240101T020000", "+0000", "+0100", rrule("FREQ=MONTHLY;BYMONTH=3;BYDAY=1SU")),
         {makeUtcTime(2024, 3, 3, 2, 0, 0)}},
        {"a component without rules starts at dtstart",
         component("standard", "19700101T000000", "+0930", "+0930", ""),
         {0}},
        {"each rdate is one onset",
         component("standard", "20100101T000000", "+0000", "+0100",
                   "<rdate>20200105T000000</rdate><rdate>20210105T000000</rdate>"),
         {makeUtcTime(2020, 1, 5, 0, 0, 0), makeUtcTime(2021, 1, 5, 0, 0, 0)}},
        {"BYDAY lists use their first entry",
         component("daylight", "20240101T020000", "+0000", "+0100",
                   rrule("FREQ=YEARLY;BYMONTH=3;BYDAY=+2SU,1MO;UNTIL=20250101T000000")),
         {makeUtcTime(2024, 3, 10, 2, 0, 0)}},
        {"a rule without month or weekday adds nothing",
         component("daylight", "20240101T020000", "+0000", "+0100",
                   rrule("FREQ=YEARLY;BYDAY=1SU") + rrule("FREQ=YEARLY;BYMONTH=3;BYDAY=1XX")),
         {},
         "Month and day must be specified in timezone 'RRULE' definition"},
        {"an ordinal no month holds is refused",
         component("daylight", "20240101T020000", "+0000", "+0100",
                   rrule("FREQ=YEARLY;BYMONTH=3;BYDAY=-2147483648SU") + rrule("FREQ=YEARLY;BYMONTH=3;BYDAY=6SU") +
                       rrule("FREQ=YEARLY;BYMONTH=3;BYDAY=99999999999SU")),
         {},
         "Invalid BYDAY in timezone 'Test/Case': \"-2147483648SU\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeDatabase(zone("Test/Case", c.body));
        m_db = std::make_unique<CTZDB>(m_dir.string(), [] { return kLoadTime; });
        test::CTraceCapture capture("tzdb", LOG_DEBUG, 0xffffffffu);
        EXPECT_EQ(transitionTimes("Test/Case"), c.times);
        if (c.complaint) {
            EXPECT_TRUE(capture.contains(c.complaint)) << capture.text();
        }
    }
}

TEST_F(TZDBFixture, OnlyTheZoneWhoseTzidMatchesContributes)
{
    // The decoy's components come before its tzid; they must not leak into the match.
    writeDatabase("<timezone>" + component("standard", "19700101T000000", "+0500", "+0500", "") +
                  "<tzid>Test/Decoy</tzid></timezone>" + "<group><timezone><tzid></tzid>" +
                  component("standard", "19700101T000000", "+0600", "+0600", "") + "</timezone></group>" +
                  "<timezone>" + component("standard", "19700101T000000", "+0930", "+0930", "") +
                  "<tzid>Test/Real</tzid></timezone>");
    LSmartPointer<CTimezone> z = m_db->findTimezone("Test/Real");
    ASSERT_TRUE(z);
    ASSERT_EQ(z->transitions().size(), 1u);
    EXPECT_EQ(z->getOffset(kLoadTime, true), 34200);
    EXPECT_FALSE(m_db->findTimezone("test/real")); // names are case-sensitive
    EXPECT_EQ(m_db->findTimezone("Test/Decoy")->getOffset(kLoadTime, true), 18000);
}

TEST_F(TZDBFixture, KnownZonesAreReadOnceUnknownNamesEveryTime)
{
    writeDatabase(zone("Test/A", component("standard", "19700101T000000", "+0100", "+0100", "")));
    LSmartPointer<CTimezone> a = m_db->findTimezone("Test/A");
    ASSERT_TRUE(a);
    EXPECT_FALSE(m_db->findTimezone("Test/B"));

    // The file changes: the loaded zone stays, the name that was missing is found now.
    writeDatabase(zone("Test/A", component("standard", "19700101T000000", "+0200", "+0200", "")) +
                  zone("Test/B", component("standard", "19700101T000000", "-0330", "-0330", "")));
    EXPECT_EQ(m_db->findTimezone("Test/A"), a);
    EXPECT_EQ(m_db->findTimezone("Test/A")->getOffset(0, true), 3600);
    LSmartPointer<CTimezone> b = m_db->findTimezone("Test/B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getOffset(0, true), -12600);
}

TEST_F(TZDBFixture, BadValuesAreReportedAndSkipped)
{
    writeDatabase(zone("Test/Bad", component("standard", "2024", "+0100", "+0100", "") +
                                       component("standard", "20240101T000000", "+1x00", "+0100", "") +
                                       component("standard", "20241301T000000", "+0100", "+0100", "") +
                                       "<standard><dtstart><b/></dtstart></standard>" +
                                       component("standard", "20200101T000000", "+0300", "+0300", "")));
    test::CTraceCapture capture("tzdb", LOG_DEBUG, 0xffffffffu);
    LSmartPointer<CTimezone> z = m_db->findTimezone("Test/Bad");
    ASSERT_TRUE(z);
    ASSERT_EQ(z->transitions().size(), 1u);
    EXPECT_EQ(z->getOffset(kLoadTime, true), 10800);
    std::string log = capture.text();
    EXPECT_NE(log.find("Invalid date-time in timezone 'Test/Bad': \"2024\""), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid offset in timezone 'Test/Bad': \"+1x00\""), std::string::npos) << log;
    EXPECT_NE(log.find("Incomplete timezone component in 'Test/Bad' ignored"), std::string::npos) << log;
}

TEST_F(TZDBFixture, ConcurrentLookupsShareOneZone)
{
    writeDatabase(zone("Test/A", component("standard", "19700101T000000", "+0100", "+0100", "")));
    std::vector<LSmartPointer<CTimezone>> seen(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = m_db->findTimezone("Test/A"); });
    for (auto& t : threads)
        t.join();
    for (const auto& z : seen) {
        ASSERT_TRUE(z);
        EXPECT_EQ(z, seen[0]);
    }
}

TEST(TZDB, TheProcessDatabaseFindsItsFileInTheApplicationFolder)
{
    test::CTraceCapture capture("tzdb-process", LOG_DEBUG, 0xffffffffu);
    test::CConfigFolders folders("tzdb-folders");
    // No application folder: the database in etc/ beside the program's
    // folder (the build's, as an installed tree's), which holds the system's
    // zones and no other.
    folders.init();
    EXPECT_TRUE(CTZDB::instance()->findTimezone("AUS-East"));
    EXPECT_NE(capture.text().find("From file: " + std::string(std::getenv("WYV_TZDB_BUILT")) + "\r\n"),
              std::string::npos)
        << capture.text();
    EXPECT_FALSE(CTZDB::instance()->findTimezone("Australia/Darwin"));

    fs::path etc = fs::path(folders.base()) / "App" / "etc";
    fs::create_directories(etc);
    fs::copy_file(fs::path(std::getenv("WYV_TZDB_FIXTURE")) / "TZDB.xml", etc / "TZDB.xml");
    folders.put("Directory", folders.base() + "/App");
    folders.init();
    LSmartPointer<CTimezone> darwin = CTZDB::instance()->findTimezone("Australia/Darwin");
    ASSERT_TRUE(darwin);
    EXPECT_EQ(darwin->toLocalTime(kLoadTime), kLoadTime + int64_t{9} * 3600 + 1800);
}
