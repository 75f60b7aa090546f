// Starting the gateway program as the library does. No gateway lies beside
// this test binary, so the one started is the stand-in its test puts on PATH.
#include "app/WyvComApi/link/GatewayStart.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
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

// A start while the gateway this process started still runs starts no
// second one (which would only refuse itself).
TEST(GatewayStart, OneStartedGatewayAtATime)
{
    const std::string folder = freshFolder("gateway-once");
    const std::string stop = folder + "/stop", starts = folder + "/starts";
    std::ofstream(folder + "/WyvClient") << "#!/bin/sh\necho started >> '" << starts << "'\nwhile [ ! -e '" << stop
                                         << "' ]; do sleep 0.01; done\n";
    ASSERT_EQ(::chmod((folder + "/WyvClient").c_str(), 0700), 0);
    ScopedEnv path("PATH", (folder + ":" + std::getenv("PATH")).c_str());
    auto startsSoFar = [&] {
        std::ifstream in(starts);
        return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    };

    std::string error;
    ASSERT_TRUE(comapi::startGateway(error)) << error;
    ASSERT_TRUE(waitUntil([&] { return startsSoFar() == 1; }, 10s));
    EXPECT_TRUE(comapi::startGateway(error)) << error;
    EXPECT_TRUE(comapi::startGateway(error)) << error;
    std::ofstream(stop) << "\n";
    ASSERT_TRUE(waitUntil([] { return !comapi::startedGatewayRunning(); }, 10s));
    EXPECT_EQ(startsSoFar(), 1);

    // Once it has ended, the next start starts one again.
    std::filesystem::remove(stop);
    ASSERT_TRUE(comapi::startGateway(error)) << error;
    EXPECT_TRUE(waitUntil([&] { return startsSoFar() == 2; }, 10s));
    std::ofstream(stop) << "\n";
    EXPECT_TRUE(waitUntil([] { return !comapi::startedGatewayRunning(); }, 10s));
}

} // namespace
} // namespace wyv::test
