// The quote-data library's start failures. The process's search path (set by
// the test's registration) holds no quote-data library, one that lacks an
// entry point, or one whose start fails (LQD_INIT_RESULT); KOLAPI_LQD_EXPECT
// names the code the start must give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

#include "broker/Kolapi/library/KolapiApi.h"
#include "tests/broker/Kolapi/KolapiEngineSupport.h"
#include "broker/Kolapi/engine/QuoteData.h"

using namespace kolapi;
using namespace kolapi::test;

namespace {

TEST(QuoteDataLoad, AFailedStartGivesTheCodeOfWhatIsMissingAndLeavesNothingBehind)
{
    const char* expected = std::getenv("KOLAPI_LQD_EXPECT");
    ASSERT_NE(expected, nullptr) << "set by the test's registration";
    THostWindow host;
    const TBStr arg(u"config");
    EXPECT_EQ(LqdInitialize(arg.Get(), 0x9000, host.Handle(), 1, nullptr), std::atoi(expected));
    // Not started: nothing answers.
    EXPECT_EQ(LqdSetLogLevel(2), -13);
    EXPECT_EQ(LqdUnInitialize(), -13);
    // A second try fails the same way: the failed start left no state.
    EXPECT_EQ(LqdInitialize(arg.Get(), 0x9000, host.Handle(), 1, nullptr), std::atoi(expected));
    EXPECT_EQ(host.ReleaseAll(), 0);
    // A library that loaded was let go again.
    void* still = ::dlopen(LqdLibraryFileName(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    if (still)
        ::dlclose(still);
}

} // namespace
