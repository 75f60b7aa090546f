#include "sys/xml/ACELoggerBackend.h"

#include "tests/support/TraceCapture.h"

#include <ace/Log_Msg.h>
#include <ace/Thread_Manager.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace wyv;

TEST(ACELogBridge, PrioritiesMapToTraceLevels)
{
    struct Case {
        ACE_Log_Priority priority;
        int32_t level;
    } cases[] = {{LM_SHUTDOWN, LOG_DEBUG}, {LM_TRACE, LOG_DEBUG},  {LM_DEBUG, LOG_DEBUG},    {LM_INFO, LOG_INFO},
                 {LM_NOTICE, LOG_INFO},    {LM_WARNING, LOG_WARN}, {LM_STARTUP, LOG_DEBUG},  {LM_ERROR, LOG_ERROR},
                 {LM_CRITICAL, LOG_ERROR}, {LM_ALERT, LOG_ERROR},  {LM_EMERGENCY, LOG_ERROR}};
    for (const Case& c : cases)
        EXPECT_EQ(CWyvACELoggerBackend::traceLevelOf(c.priority), c.level) << c.priority;
}

TEST(ACELogBridge, LibraryMessagesReachTheTraceInTheirArea)
{
    installACELogBridge();
    {
        test::CTraceCapture capture("logbridge", LOG_DEBUG, 0xffffffffu);
        ACE_DEBUG((LM_DEBUG, ACE_TEXT("reactor %d started\n"), 7));
        ACE_ERROR((LM_ERROR, ACE_TEXT("accept failed\n")));
        std::string log = capture.text();
        EXPECT_NE(log.find("DBG: ACE LOG: reactor 7 started\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("ERROR: ACE LOG: accept failed\r\n"), std::string::npos) << log;
    }
    {
        // With area 0x2000 masked off only levels above the area filter get through.
        test::CTraceCapture capture("logbridge", LOG_DEBUG, 0xffffffffu & ~0x2000u);
        ACE_DEBUG((LM_DEBUG, ACE_TEXT("hidden debug\n")));
        ACE_ERROR((LM_ERROR, ACE_TEXT("shown error\n")));
        std::string log = capture.text();
        EXPECT_EQ(log.find("hidden debug"), std::string::npos) << log;
        EXPECT_NE(log.find("shown error"), std::string::npos) << log;
    }
}

// ACE logs into the trace log under its log lock and spawns threads under its
// thread lock; the trace log must never take ACE's thread lock while it holds
// a lock those paths want. In a fresh process (the log not started yet) ACE
// messages race thread spawns; the thread sanitizer build fails the child on
// any lock-order cycle, and every build fails it on a deadlock.
TEST(ACELogBridgeDeathTest, ACELoggingWhileTheTraceLogStartsTakesNoLocksInACycle)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            installACELogBridge();
            std::thread logger([] {
                for (int i = 0; i < 50; ++i)
                    ACE_DEBUG((LM_DEBUG, ACE_TEXT("message %d\n"), i));
            });
            for (int i = 0; i < 20; ++i) {
                int group = ACE_Thread_Manager::instance()->spawn(
                    [](void*) -> ACE_THR_FUNC_RETURN {
                        ACE_DEBUG((LM_DEBUG, ACE_TEXT("from a spawned thread\n")));
                        return 0;
                    },
                    nullptr, THR_NEW_LWP | THR_JOINABLE);
                if (group != -1)
                    ACE_Thread_Manager::instance()->wait_grp(group);
            }
            logger.join();
            std::exit(0); // NOLINT(concurrency-mt-unsafe): ends the death test's child, as it should
        },
        ::testing::ExitedWithCode(0), "");
}
