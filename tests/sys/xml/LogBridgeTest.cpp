#include "sys/xml/ACELoggerBackend.h"

#include "tests/support/TraceCapture.h"

#include <ace/Log_Msg.h>

#include <gtest/gtest.h>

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
