// A whole session through the exports, recorded against the simulated front
// end with its notification stream, then played back through the emulation
// setting with the simulator stopped: the login, the pushed records in their
// order and a call's answer all come from the recording.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "broker/Kolapi/library/KolapiApi.h"
#include "broker/Kolapi/http/HttpWorker.h"
#include "broker/Kolapi/engine/TrafficRecording.h"
#include "platform/widetext/Utf16.h"
#include "tests/broker/Kolapi/KolapiEngineSupport.h"
#include "tests/broker/Kolapi/support/KolSim.h"
#include "tests/support/TestEnv.h"
#include "tools/kolsim/ReplayPeer.h"

using namespace kolapi;
using namespace kolapi::test;
namespace fs = std::filesystem;

namespace {

constexpr winmsg::UINT kAnswers = 0x9F01, kEvents = 0x9F00, kRecords = 0x9F02;

std::int32_t HostLog(const char*) { return 0; }

void RecordAnswer(std::int32_t methodId, const std::uint8_t* data, std::size_t size, std::int64_t elapsedMs)
{
    KolapiRecorder().RecordResponse(methodId, data, size, static_cast<double>(elapsedMs));
}

struct TSessionSeen {
    bool LoggedIn = false;
    std::vector<std::int32_t> Records; // the first payload word of each pushed record, in order
    std::int64_t ServerTime = 0;
};

// Initialize, log in to url, start the notification stream, ask the server
// time once, wait for `pushed` records (sent by `push`, when given), finalize.
TSessionSeen Session(const std::string& url, std::size_t pushed, const std::function<void()>& push)
{
    TSessionSeen seen;
    THostWindow host, events;
    EXPECT_EQ(Initialize(0, u"/tmp", &HostLog, 11, kEvents, events.Handle(), 5, false, nullptr, nullptr), 0);
    const std::u16string u = widetext::fromUtf8(url);
    EXPECT_EQ(InternalConnect(kAnswers, host.Handle(), 1, u.c_str(), u"App", u"Vendor", u"1.0", u"Linux", u"user",
                              u"pw", false, false),
              0);
    if (host.WaitFor(1))
        seen.LoggedIn = host.Headers()[0]->RecordType == 27 && host.Headers()[0]->Kind == 0;
    host.ReleaseAll();

    EXPECT_EQ(StartNotifications(kRecords, host.Handle(), 8), 0);
    std::int32_t id = -1;
    EXPECT_EQ(ObtainServerTime(kAnswers, host.Handle(), 16, &id), 0);
    // Records may come before or beside the answer: the headers are sorted by
    // their message, and each wait takes one more in.
    auto take = [&](auto done) {
        while (!done() && host.WaitFor(host.Headers().size() + 1)) {}
    };
    const TKolapiResultHeader* time = nullptr;
    take([&] {
        for (std::size_t i = 0; i < host.Headers().size(); ++i)
            if (host.Messages()[i] == kAnswers && host.Headers()[i]->CallId == id)
                time = host.Headers()[i];
        return time != nullptr;
    });
    EXPECT_NE(time, nullptr);
    if (time) {
        EXPECT_EQ(time->Kind, 0) << time->Detail;
        EXPECT_EQ(time->RecordType, 12);
        if (time->Kind == 0 && time->RecordType == 12)
            seen.ServerTime = *static_cast<const std::int64_t*>(time->Data);
    }
    if (push)
        push();
    auto records = [&] {
        seen.Records.clear();
        for (std::size_t i = 0; i < host.Headers().size(); ++i)
            if (host.Messages()[i] == kRecords)
                seen.Records.push_back(host.Headers()[i]->RecordType == 119
                                           ? *static_cast<const std::int32_t*>(host.Headers()[i]->Data)
                                           : -host.Headers()[i]->RecordType);
        return seen.Records.size() >= pushed;
    };
    take(records);
    host.ReleaseAll();
    EXPECT_EQ(StopNotifications(), 0);
    EXPECT_EQ(Finalize(), 0);
    events.Settle();
    events.ReleaseAll();
    return seen;
}

TEST(ReplaySession, ARecordedSessionPlaysBackWithItsNotificationsWhileTheSimulatorIsStopped)
{
    const fs::path root = wyv::test::testRoot() / "replay-session";
    fs::create_directories(root / "rec");
    std::string url;
    TSessionSeen recorded;
    // Kept for the replay, which trusts the same CA.
    std::optional<wyv::test::ScopedEnv> ca;
    {
        TKolSim sim(root / "kolsim");
        url = sim.HttpsUrl();
        sim.Script("reset\nlogin 5 6");
        ca.emplace("KOLAPI_CA_FILE", sim.CaFile().c_str());
        KolapiRecorder().Load(WriteEmulationSettings(root, "1", "0", 1));
        ASSERT_TRUE(KolapiRecorder().Recording());
        SetAnswerRecorder(&RecordAnswer);
        recorded = Session(url, 3, [&] {
            ASSERT_TRUE(sim.WaitNotifyClients(1));
            sim.Notify("record -1 41 0 0 0 0 0 0\nrecord -1 42 0 0 0 0 0 0\nrecord -1 43 0 0 0 0 0 0");
        });
        SetAnswerRecorder(nullptr);
        KolapiRecorder().Close();
    }
    ASSERT_TRUE(recorded.LoggedIn);
    ASSERT_EQ(recorded.Records, (std::vector<std::int32_t>{41, 42, 43}));
    ASSERT_GT(recorded.ServerTime, 1600000000000LL);

    // The simulator and its nginx are gone; the replay servers the setting
    // names serve the session from the recording, the stream included.
    const std::string folder = (root / "rec").string();
    const auto notifications = kolsim::ReadRecordedNotifications(folder);
    ASSERT_EQ(notifications.size(), 3u);
    // Received after the login and the server time.
    for (const auto& n : notifications)
        EXPECT_EQ(n.AfterResponses, 2);
    kolsim::TReplayPeer peer(kolsim::ReadRecordedResponses(folder), notifications);
    KolapiRecorder().Load(WriteEmulationSettings(root, "0", "1", peer.Port(), peer.NotifyPort()));
    ASSERT_EQ(KolapiRecorder().Settings().ReplayMode, 1);
    const TSessionSeen replayed = Session(url, 3, nullptr);
    KolapiRecorder().Load("");
    EXPECT_TRUE(replayed.LoggedIn);
    EXPECT_EQ(replayed.Records, recorded.Records);
    EXPECT_EQ(replayed.ServerTime, recorded.ServerTime);
    EXPECT_EQ(peer.Served(), static_cast<int>(kolsim::ReadRecordedResponses(folder).size()));
}

} // namespace
