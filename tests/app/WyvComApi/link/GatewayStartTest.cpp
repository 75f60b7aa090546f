// Starting the gateway program as the library does. No gateway lies beside
// this test binary, so the one started is the stand-in its test puts on PATH.
#include "app/WyvComApi/link/GatewayStart.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace wyv::test {
namespace {

using namespace std::chrono_literals;

// A gateway that ends is reaped at once, whether or not the library asks
// about its gateways again.
TEST(GatewayStart, AGatewayThatEndsLeavesNoZombie)
{
    const std::string folder = freshFolder("gateway");
    const std::string stop = folder + "/stop";
    std::ofstream(folder + "/WyvClient") << "#!/bin/sh\nwhile [ ! -e '" << stop << "' ]; do sleep 0.01; done\n";
    ASSERT_EQ(::chmod((folder + "/WyvClient").c_str(), 0700), 0);
    ScopedEnv path("PATH", (folder + ":" + std::getenv("PATH")).c_str());
    ASSERT_EQ(comapi::gatewayProgram(), "WyvClient");

    std::string error;
    ASSERT_TRUE(comapi::startGateway(error)) << error;
    EXPECT_TRUE(comapi::startedGatewayRunning());
    ASSERT_TRUE(waitUntil([] { return hasChildNamed("WyvClient"); }, 10s));
    std::ofstream(stop) << "\n";
    EXPECT_TRUE(waitUntil([] { return !hasChildNamed("WyvClient"); }, 10s)) << "the gateway stayed a zombie";
    EXPECT_FALSE(comapi::startedGatewayRunning());
}

} // namespace
} // namespace wyv::test
