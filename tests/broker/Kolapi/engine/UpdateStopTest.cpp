// The update runner's stop, in a process of its own: the runner's busy flag
// outlives a test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "broker/Kolapi/engine/UpdateRunner.h"
#include "broker/Kolapi/flat/FlatRecords.h"
#include "tests/support/TestEnv.h"

using namespace kolapi;

namespace {

// A stop issued before the runner starts the program ends the runner: the
// runner reads the folder under the lock, so the stop waits for it without
// holding the lock.
TEST(UpdateStopTest, AStopBeforeTheRunnerStartsTheProgramCompletes)
{
    // No program here: the runner ends as soon as it tries to start it.
    SetUpdateFolder((wyv::test::testRoot() / "no-update").string());
    std::promise<void> reached, stopping;
    std::shared_future<void> stopWaits = stopping.get_future().share();
    SetUpdateRunnerTestHooks({[&] {
                                  reached.set_value();
                                  stopWaits.wait();
                              },
                              [&] { stopping.set_value(); }});
    ASSERT_TRUE(RunComponentUpdate(TDeliveryTarget{}, "c", nullptr));
    reached.get_future().wait();

    auto stopped = std::async(std::launch::async, StopUpdateRunner);
    if (stopped.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the stop and the runner wait for each other";
        // Neither thread can end, so neither can the process's exit.
        std::_Exit(1);
    }
    EXPECT_FALSE(IsUpdateBusy());
    SetUpdateRunnerTestHooks({});
}

} // namespace
