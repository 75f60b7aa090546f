// Traffic recording: the settings file named by the setting, honoured only
// when it is the user's own; the recording files, their entries and modes;
// response files numbered without reuse; the replay settings.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "broker/Kolapi/engine/ConnectivityThread.h"
#include "broker/Kolapi/engine/TrafficRecording.h"

using namespace kolapi;

namespace {

class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("WYV_TEST_TMP");
        std::string base = tmp ? tmp : "/tmp";
        char tmpl[4096];
        std::snprintf(tmpl, sizeof tmpl, "%s/rec.XXXXXX", base.c_str());
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ini = dir + "/emul.ini";
    }
    void Write(const std::string& text, mode_t mode = 0600)
    {
        std::ofstream(ini) << text;
        ::chmod(ini.c_str(), mode);
    }
    std::string Settings(const std::string& damp, bool withRrPort = true) const
    {
        return "[DAMP_RR_N]\nPATH_TO_DAMP=" + dir + "\nDAMP=" + damp + "\n[EMULATION]\nSERVER_RR_ADDRESS=127.0.0.1\n" +
               (withRrPort ? "SERVER_RR_PORT=8001\n" : "") +
               "SERVER_N_PORT=8002\nSERVER_N_ADDRESS=127.0.0.1\nEMUL=1\nACCOUNT_TIME_EXECUTION_METOD=1\n"
               "PATH_TO_FILE_EMUL=/x\n";
    }
    static off_t SizeOf(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
    static mode_t ModeOf(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }

    std::string dir, ini;
};

TEST_F(Recording, WritesIndexNotificationAndResponseFiles)
{
    Write(Settings("1"));
    TKolapiRecorder r;
    r.Load(ini);
    ASSERT_TRUE(r.Recording());
    EXPECT_EQ(r.Settings().ReplayMode, 1);
    EXPECT_TRUE(r.Settings().ReplayComplete);
    EXPECT_EQ(r.Settings().ReplayRrPort, 8001);
    EXPECT_EQ(SizeOf(dir + "/FileMetodIndex.ind"), 0);
    for (const char* f : {"/FileIndexMes.ind", "/FileNotify.ntf", "/FileMetodIndex.ind"})
        EXPECT_EQ(ModeOf(dir + f), 0600u) << f;

    const std::int32_t record[8] = {-1, 2, 3, 4, 5, 6, 7, 8};
    r.RecordNotification(3, record);
    r.RecordResponse(213, "abc", 3, 250.0);
    r.RecordResponse(213, "defg", 4, 10.0);
    r.Close();

    EXPECT_EQ(SizeOf(dir + "/FileNotify.ntf"), 40);
    EXPECT_EQ(SizeOf(dir + "/FileIndexMes.ind"), 3 * 31);
    EXPECT_EQ(SizeOf(dir + "/ResponseStream_213.1"), 3);
    EXPECT_EQ(SizeOf(dir + "/ResponseStream_213.2"), 4);
    EXPECT_EQ(ModeOf(dir + "/ResponseStream_213.2"), 0600u);

    std::ifstream in(dir + "/FileIndexMes.ind", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 93u);
    // The notification entry: both times equal, kind 3, no method, 0 ms.
    EXPECT_EQ(std::memcmp(bytes.data(), bytes.data() + 8, 8), 0);
    EXPECT_EQ(bytes[20], 3);
    std::int64_t ms;
    std::memcpy(&ms, bytes.data() + 23, 8);
    EXPECT_EQ(ms, 0);
    // The first response: number 1, kind 4, method 213, its duration.
    std::int32_t n;
    std::uint16_t method;
    std::memcpy(&n, bytes.data() + 31 + 16, 4);
    std::memcpy(&method, bytes.data() + 31 + 21, 2);
    std::memcpy(&ms, bytes.data() + 31 + 23, 8);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(bytes[31 + 20], 4);
    EXPECT_EQ(method, 213);
    EXPECT_NEAR(static_cast<double>(ms), 250.0, 1.0);
}

TEST_F(Recording, OffUnlessTheSettingsSayOnAndTheFileIsTheUsers)
{
    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
        bool recording;
        int replay;
    };
    const Case cases[] = {
        {"DAMP 2 counts as off", Settings("2"), 0600, false, 1},
        {"a missing number key stops the reading", Settings("1", false), 0600, false, 0},
        {"a file others may write is ignored", Settings("1"), 0666, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.text, c.mode);
        TKolapiRecorder r;
        r.Load(ini);
        EXPECT_EQ(r.Recording(), c.recording && c.mode == 0600);
        EXPECT_EQ(r.Settings().ReplayMode, c.replay);
        ::unlink((dir + "/FileIndexMes.ind").c_str());
    }
    TKolapiRecorder none;
    none.Load("");
    EXPECT_FALSE(none.Recording());
    none.Load(dir + "/missing.ini");
    EXPECT_FALSE(none.Recording());
}

} // namespace

TEST_F(Recording, ReplayPointsTransportAndStreamAtTheReplayServers)
{
    Write(Settings("0"));
    TKolapiRecorder r;
    r.Load(ini);
    ASSERT_EQ(r.Settings().ReplayMode, 1);
    TConnectivitySettings on;
    ApplyReplaySettings(r.Settings(), on);
    EXPECT_EQ(on.Transport.ReplayUrl, r.Settings().ReplayRrAddress);
    EXPECT_EQ(on.Transport.ReplayPort, 8001);
    EXPECT_EQ(on.ReplayNotifyHost, r.Settings().ReplayNAddress);
    EXPECT_EQ(on.ReplayNotifyPort, r.Settings().ReplayNPort);
    EXPECT_FALSE(on.ReplayNotifyHost.empty());

    // Replay off: the dealer's addresses stay.
    TKolapiEmulationSettings off = r.Settings();
    off.ReplayMode = 0;
    TConnectivitySettings untouched;
    ApplyReplaySettings(off, untouched);
    EXPECT_TRUE(untouched.Transport.ReplayUrl.empty());
    EXPECT_TRUE(untouched.ReplayNotifyHost.empty());
}
