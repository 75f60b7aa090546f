// The shared library as its callers see it: loaded with dlopen, every export
// bound by name, table-driven from the export list.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include "broker/Zd/library/ZdApi.h"
#include "tests/support/ExportedSymbols.h"
#include "tests/support/TestEnv.h"

namespace {

// A record handed to an export: 1024 bytes of 0xAB.
struct TExportBuffer {
    alignas(8) std::uint8_t Data[1024]{};
    TExportBuffer() { std::memset(Data, 0xAB, sizeof Data); }
    // Returns an empty string when the buffer is as expected, else names the first wrong byte. For
    // "clears" bytes 0 to 511 must be 0 and 512 to 1023 still 0xAB; with any other effect all 1024
    // must be untouched.
    std::string Expect(const std::string& effect) const
    {
        std::size_t cleared = effect == "clears" ? 512 : 0;
        for (std::size_t i = 0; i < sizeof Data; ++i) {
            if (Data[i] != (i < cleared ? 0 : 0xAB))
                return effect + ": byte " + std::to_string(i) + " is wrong";
        }
        return {};
    }
};

// For a pointer result the one accepted answer is null and the wanted value is ignored. Other
// results are compared after want is cast to their type; the unary plus makes a narrow integer
// print as a number, not as a character.
template <class T, class U>
std::string ExpectResult(T got, U want)
{
    if constexpr (std::is_pointer_v<T>) {
        (void)want;
        return got == nullptr ? std::string() : std::string("a record instead of nil");
    } else {
        if (got == static_cast<T>(want))
            return {};
        std::ostringstream os;
        os << "answered " << +got;
        return os.str();
    }
}

// Call is handed the bare address from dlsym and returns an empty string when the answer is as
// expected. IsStart keeps a row out of the check before the start, IsView selects it for the check
// after.
struct TExportCase {
    const char* Name;
    bool IsStart;
    bool IsView;
    std::string (*Call)(void* symbol);
};

const TExportCase kCases[] = {
#include "ZdExportCases.inc"
};

std::string LibraryPath() { return std::string(std::getenv("WYV_BINARY_DIR")) + "/lib/libZd.so"; }

void* Library()
{
    // Opened at the first call and kept open, so the library's state lasts from one test to the
    // next and a test that starts it has to finish it. RTLD_NOW makes an unresolved function fail
    // here, not at its first call.
    static void* handle = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <class F>
F Bind(const char* name)
{
    return reinterpret_cast<F>(::dlsym(Library(), name));
}

} // namespace

TEST(ZdExports, TheLibraryExportsExactlyTheListedFunctions)
{
    // The set merges repeated names, so the size check fails on a doubled row; comparing whole
    // sets then finds both a missing export and one too many.
    std::set<std::string> expected;
    for (const auto& c : kCases)
        expected.insert(c.Name);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kZdExportCount));

    const auto exported = wyv::test::definedDynamicSymbols(LibraryPath(), false);
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(*exported, expected);
}

TEST(ZdExports, EveryExportAnswersItsNotStartedValueBeforeTheStart)
{
    ASSERT_NE(Library(), nullptr) << ::dlerror();
    for (const auto& c : kCases) {
        void* symbol = ::dlsym(Library(), c.Name);
        ASSERT_NE(symbol, nullptr) << c.Name;
        // A start here would change what the rows after it answer, so it is looked up but not
        // called.
        if (!c.IsStart) {
            EXPECT_EQ(c.Call(symbol), "") << c.Name;
        }
    }
}

TEST(ZdExports, StartedTheViewExportsAnswerNoViewForEmptyArguments)
{
    auto initialize = Bind<bool (*)(zd::TZdInitParams*)>("ZdAPI_Initialize");
    auto finalize = Bind<void (*)()>("ZdAPI_Finalize");
    ASSERT_TRUE(initialize(nullptr));
    for (const auto& c : kCases) {
        // The same Call as before the start: with empty arguments a view export has to give the
        // same answer on a started library.
        if (c.IsView) {
            EXPECT_EQ(c.Call(::dlsym(Library(), c.Name)), "") << c.Name;
        }
    }
    finalize();
}

TEST(ZdExports, WithoutAnOrderHistoryItsViewCannotBeCreated)
{
    auto initialize = Bind<bool (*)(zd::TZdInitParams*)>("ZdAPI_Initialize");
    auto finalize = Bind<void (*)()>("ZdAPI_Finalize");
    auto createHistory = Bind<int32_t (*)(const zd::TNotifyParams*, const void*)>("ZdAPI_FR_OHFR_Create");
    auto createOrders = Bind<int32_t (*)(const zd::TNotifyParams*, const void*)>("ZdAPI_FR_ORDERFR_Create");
    auto delay = Bind<int32_t (*)(int32_t)>("ZdAPI_FR_COMMON_GetFRDataRefreshDelay");
    auto destroy = Bind<void (*)(int32_t)>("ZdAPI_FR_COMMON_DestroyFR");
    ASSERT_TRUE(initialize(nullptr));
    const zd::TNotifyParams nowhere{0, 0, 0x400};
    // Both creations get the same parameters, so the -1 comes from the lacking history and not
    // from them.
    EXPECT_EQ(createHistory(&nowhere, nullptr), -1);
    int32_t h = createOrders(&nowhere, nullptr);
    EXPECT_GT(h, 0);
    EXPECT_EQ(delay(h), 500) << "a start without a record gives views 500 ms";
    destroy(h);
    finalize();
    EXPECT_EQ(delay(h), -1);
}

TEST(ZdExports, StartsOnceUntilFinishedAndEveryStartIsEmpty)
{
    auto initialize = Bind<bool (*)(zd::TZdInitParams*)>("ZdAPI_Initialize");
    auto finalize = Bind<void (*)()>("ZdAPI_Finalize");
    auto inactive = Bind<int32_t (*)()>("ZdAPI_PD_GetInactiveOrdersCount");
    auto fillRates = Bind<void (*)(const zd::ZdIConversionRate*, int32_t)>("ZdAPI_PD_FillConversionRates");
    auto haveRate = Bind<bool (*)(int32_t, int32_t)>("ZdAPI_PD_HaveCR");

    ASSERT_TRUE(initialize(nullptr));
    EXPECT_FALSE(initialize(nullptr));
    // 0 means started and empty; after finalize the same call answers -1.
    EXPECT_EQ(inactive(), 0);
    zd::ZdIConversionRate rate{30001, 30002, 1.5};
    fillRates(&rate, 1);
    EXPECT_TRUE(haveRate(30001, 30002));
    finalize();
    finalize(); // harmless
    EXPECT_EQ(inactive(), -1);
    ASSERT_TRUE(initialize(nullptr));
    EXPECT_FALSE(haveRate(30001, 30002)) << "a new start begins with an empty store";
    finalize();
}

TEST(ZdExports, WithoutAHostLogTheLibraryLogsThroughTheLoggerBesideIt)
{
    std::string folder = std::string(std::getenv("WYV_TEST_TMP")) + "/own-log";
    {
        wyv::test::ScopedEnv logDir("WYV_LOGGER_DIR", folder.c_str());
        auto initialize = Bind<bool (*)(zd::TZdInitParams*)>("ZdAPI_Initialize");
        auto finalize = Bind<void (*)()>("ZdAPI_Finalize");
        auto containsTrader = Bind<bool (*)(int32_t)>("ZdAPI_PD_ContainsTrader");
        ASSERT_TRUE(initialize(nullptr));
        EXPECT_FALSE(containsTrader(5));
        finalize();
    }

    std::string file;
    // If the folder cannot be opened, file stays empty and the assertion below reports it; with
    // several matches the last one read is used.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            if (std::strncmp(e->d_name, "Zd_", 3) == 0)
                file = folder + "/" + e->d_name;
        }
        ::closedir(dir);
    }
    ASSERT_FALSE(file.empty()) << "no log named Zd_... in " << folder;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The search text begins with a space inside the line, so what the logger writes before it is
    // not checked, while the \r\n at the end is.
    EXPECT_NE(text.find(" Zd message: TProcessingData.ContainsTrader started\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Zd message: TProcessingData.ContainsTrader finished\r\n"), std::string::npos);
}
