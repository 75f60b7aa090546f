#pragma once
// A broker of the test's own over the main message family, pumped on the
// test's thread, with a private data folder for the disk cache's files.

#include "da/message/MainMessageSet.h"
#include "sys/runtime/ConfigUtil.h"
#include "tests/bus/broker/BusTestSupport.h"
#include "tests/support/TestEnv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace wyv::test {

class CMainBus : public ::testing::Test {
protected:
    static std::string freshDataDir()
    {
        static int runs = 0;
        const char* tmp = std::getenv("WYV_TEST_TMP");
        std::string dir = std::string(tmp ? tmp : "/tmp") + "/data-" + std::to_string(::getpid()) + "-" +
                          std::to_string(runs++) + "/";
        std::filesystem::create_directories(dir);
        return dir;
    }
    static CMessageBroker::CSettings settings()
    {
        mainMessageSetInstance();
        CMessageBroker::CSettings s;
        s.timerCapacity = 1024;
        return s;
    }

    // The trace is captured from `captureLevel` on (message dumps at debug
    // level slow the log writer down).
    explicit CMainBus(int32_t captureLevel = LOG_DEBUG)
        : dataDir(freshDataDir()), dataDirSetting(ConfigUtil::DATA_DIR_VARIABLE, dataDir.c_str()),
          capture("bus", captureLevel), holder(std::make_unique<CMessageBroker>(settings())), broker(*holder)
    {
        resetExceptionRate();
        ConfigUtil::init(false, "SOFTWARE\\TESSARON\\WENDRIX");
    }
    ~CMainBus() override
    {
        holder.reset();
        capture.settle();
        resetBrokerClock();
        resetExceptionRate();
    }

    void pump() { drainBroker(broker); }
    // Pumps until the condition holds (file I/O answers on its own thread).
    template <typename Condition>
    bool pumpUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pump();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Moves the broker clock so that request timers fire, then pumps until
    // the condition holds.
    template <typename Condition>
    bool advanceUntil(int seconds, Condition condition)
    {
        return advanceBrokerUntil(broker, seconds, condition);
    }

    static LSmartPointer<CRecorder> recorder(const char* name = "recorder")
    {
        return LSmartPointer<CRecorder>(new CRecorder(name));
    }
    std::string path(const std::string& file) const { return dataDir + file; }
    std::string fileBytes(const std::string& file) const
    {
        std::ifstream in(path(file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeFileBytes(const std::string& file, const std::string& bytes) const
    {
        std::ofstream(path(file), std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string dataDir;
    // Set before this test's threads start, restored after they stopped: a
    // new variable may move the environment while a starting thread reads it.
    ScopedEnv dataDirSetting;
    CTraceCapture capture;
    std::unique_ptr<CMessageBroker> holder;
    CMessageBroker& broker;
};

} // namespace wyv::test
