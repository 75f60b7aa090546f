// Start and Finish as the host sees them: each start failure code from a
// missing or broken neighbour library in a folder of its own, the rollback
// that lets the next Start succeed, the refusals before Start and the
// release of notifications.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "OstrapiSupport.h"
#include "tests/support/ExportedSymbols.h"
#include "tests/support/TestEnv.h"
#include "tools/ostrhost/OstrapiHost.h"

namespace fs = std::filesystem;
using namespace ostrapi::test;

namespace {

constexpr const char* kNowhere = "http://127.0.0.1:1/settings";

std::int32_t StartIn(TOstrapiHost& host)
{
    return host.Start(TOstrapiHost::kHostMessage, host.Window(), 1, "user", "secret", kNowhere);
}

fs::path PartialLibrary(const char* kind) { return BuildLib().parent_path() / "testlib" / kind; }

} // namespace

TEST(OstrapiStart, EachFailureCodeAndTheStartAfterIt)
{
    struct Case {
        const char* Label;
        std::vector<std::string> Links;
        const char* Replace;  // file put in place of a library (nil: none)
        fs::path ReplaceFrom; // empty: garbage bytes
        std::int32_t Code;
        const char* LogLine; // nil: nothing to find
    };
    const Case cases[] = {
        {"both-missing", {"libLogger.so"}, nullptr, {}, -1010, nullptr},
        {"kolapi-missing", {"libZd.so", "libLogger.so"}, nullptr, {}, -1000, nullptr},
        {"logger-missing", {"libZd.so", "libKolapi.so"}, nullptr, {}, -4, nullptr},
        {"kolapi-broken", {"libZd.so", "libLogger.so"}, "libKolapi.so", {}, -4, "Failed to initialize FKolapiCaller"},
        {"zd-broken",
         {"libKolapi.so", "libLogger.so"},
         "libZd.so",
         {},
         -4,
         "TZdAPIProxy.LoadLibrary: Failed to load library libZd.so"},
        {"kolapi-partial",
         {"libZd.so", "libLogger.so"},
         "libKolapi.so",
         PartialLibrary("kolapi") / "libKolapi.so",
         -4,
         "Unable to load function GetErrorDescription from libKolapi.so"},
        {"kolapi-refusing",
         {"libZd.so", "libLogger.so"},
         "libKolapi.so",
         PartialLibrary("kolapi-refusing") / "libKolapi.so",
         -4,
         "Failed to initialize FKolapiCaller"},
        {"zd-partial",
         {"libKolapi.so", "libLogger.so"},
         "libZd.so",
         PartialLibrary("zd") / "libZd.so",
         -4,
         "ZdAPI_SetZdProperties"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        const fs::path folder = LibraryFolder(std::string("ostrapi-") + c.Label, c.Links);
        const fs::path logs = folder / "log";
        wyv::test::ScopedEnv logDir("WYV_LOGGER_DIR", logs.c_str());
        wyv::test::ScopedEnv hostDir("OSTRAPI_HOST_FOLDER", folder.c_str());
        if (c.Replace != nullptr) {
            if (c.ReplaceFrom.empty())
                std::ofstream(folder / c.Replace) << "not a library";
            else
                fs::copy_file(c.ReplaceFrom, folder / c.Replace);
        }
        TOstrapiHost host((folder / "libOstrapi.so").string());
        EXPECT_EQ(StartIn(host), c.Code);
        if (c.LogLine != nullptr) {
            EXPECT_TRUE(HasLine(LogLines(logs), c.LogLine)) << c.LogLine;
        }
        // Not started: every export refuses, Finish too.
        std::int32_t count = -1;
        ostrapi::OstrapiOrder* orders = nullptr;
        EXPECT_EQ(host.GetOrders(0, &count, &orders), -2);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(host.Finish(), -2);

        // Mend the folder: the failed start left nothing behind.
        for (const char* name : {"libZd.so", "libKolapi.so", "libLogger.so"}) {
            fs::remove(folder / name);
            fs::create_symlink(BuildLib() / name, folder / name);
        }
        ASSERT_EQ(StartIn(host), 0);
        EXPECT_EQ(StartIn(host), -1);
        EXPECT_EQ(host.Finish(), 0);
        EXPECT_EQ(host.Finish(), -2);
        EXPECT_TRUE(HasLine(LogLines(logs), "FOstrapiThread was finished successfully"));
        EXPECT_EQ(host.ReleaseAll(), 0);
    }
}

TEST(OstrapiStart, ReleaseDataByKind)
{
    const fs::path folder = LibraryFolder("ostrapi-release", {"libZd.so", "libKolapi.so", "libLogger.so"});
    TOstrapiHost host((folder / "libOstrapi.so").string());
    EXPECT_EQ(host.ReleaseData(nullptr), 0);
    const struct {
        std::int32_t Kind;
        bool WithData;
        std::int32_t Result;
    } cases[] = {{3, true, 0}, {18, true, 0}, {5, false, 0}, {0, false, 0}, {1, false, -4}, {19, false, -4}};
    for (const auto& c : cases) {
        auto* n = static_cast<ostrapi::OstrapiNotification*>(std::calloc(1, sizeof(ostrapi::OstrapiNotification)));
        n->Kind = c.Kind;
        n->Data = c.WithData ? std::calloc(3, sizeof(ostrapi::OstrapiQuote)) : nullptr;
        n->Value = 3;
        void* data = n->Data;
        EXPECT_EQ(host.ReleaseData(n), c.Result) << c.Kind;
        if (c.Result != 0)
            std::free(data); // a refused kind frees the record only
    }
}

// The library's whole interface: the twenty names, nothing else.
TEST(OstrapiStart, ExportsExactlyTheTwentyFunctions)
{
    std::set<std::string> listed;
#define OSTRAPI_NAME(result, name, params) listed.insert(#name);
    OSTRAPI_EXPORT_LIST(OSTRAPI_NAME)
#undef OSTRAPI_NAME
    EXPECT_EQ(listed.size(), 20u);
    const auto exported = wyv::test::definedDynamicSymbols((BuildLib() / "libOstrapi.so").string(), false);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(*exported, listed);
}

// A host that unloads the library while it is started: the session is
// finished as by Finish, and a library loaded afresh starts again.
TEST(OstrapiStart, UnloadWhileStartedFinishesTheSession)
{
    const fs::path folder = LibraryFolder("ostrapi-unload", {"libZd.so", "libKolapi.so", "libLogger.so"});
    const fs::path logs = folder / "log";
    wyv::test::ScopedEnv logDir("WYV_LOGGER_DIR", logs.c_str());
    wyv::test::ScopedEnv hostDir("OSTRAPI_HOST_FOLDER", folder.c_str());
    {
        TOstrapiHost host((folder / "libOstrapi.so").string(), false);
        ASSERT_EQ(StartIn(host), 0);
        // With no front end the session's first call fails and the internal
        // API files a bug report. Its symbol lookups need the loader's lock,
        // which the unload holds while it waits for that thread: unload only
        // once the report is written.
        ASSERT_TRUE(wyv::test::waitUntil([&] { return HasLine(LogLines(logs), "Internal API"); }));
    }
    EXPECT_TRUE(HasLine(LogLines(logs), "FOstrapiThread was finished successfully"));
    TOstrapiHost again((folder / "libOstrapi.so").string());
    ASSERT_EQ(StartIn(again), 0);
    EXPECT_EQ(again.Finish(), 0);
    EXPECT_EQ(again.ReleaseAll(), 0);
}
