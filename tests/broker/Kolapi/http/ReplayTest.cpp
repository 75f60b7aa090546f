// Recording and replay through the emulation setting: a short session is
// recorded against the simulated front end, the simulator is stopped, and
// the session is played back by a replay server the setting points at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "broker/Kolapi/http/ClientCommunicator.h"
#include "broker/Kolapi/engine/ConnectivityThread.h"
#include "broker/Kolapi/http/HttpWorker.h"
#include "broker/Kolapi/channels/Notifier.h"
#include "broker/Kolapi/rif/RifRequests.h"
#include "broker/Kolapi/engine/TrafficRecording.h"
#include "tests/broker/Kolapi/TransportTestSupport.h"
#include "tests/broker/Kolapi/support/KolSim.h"
#include "tests/support/TestEnv.h"
#include "tools/kolsim/ReplayPeer.h"

using namespace kolapi;
using namespace kolapi::test;
namespace fs = std::filesystem;

namespace {

constexpr winmsg::UINT M = TCompletionSink::Message;

TKolapiRecorder* gRecorder = nullptr;
void RecordAnswer(std::int32_t methodId, const std::uint8_t* data, std::size_t size, std::int64_t elapsedMs)
{
    if (gRecorder)
        gRecorder->RecordResponse(methodId, data, size, static_cast<double>(elapsedMs));
}

// Two server-time calls, one after the other; their answers.
std::vector<std::int64_t> Session(const TConnectivitySettings& settings, const std::string& url, const std::string& ca)
{
    TCompletionSink sink;
    TClientCommunicator comm;
    THttpTransportSettings t = settings.Transport;
    t.CaFile = ca;
    t.ReadTimeoutMs = 10000;
    comm.SetTransportSettings(t);
    comm.SetUrl(url);
    comm.StartThreads();
    std::vector<std::int64_t> out;
    for (int i = 0; i < 2; ++i) {
        const std::int32_t id = comm.Call<TRifObtainServerTimeRequest>(sink.Window(), M);
        EXPECT_GT(id, 0);
        EXPECT_TRUE(sink.WaitFor(id));
        const TCompletion& c = sink.Of(id);
        EXPECT_EQ(c.State, TRifMethod::stAnswered);
        EXPECT_EQ(c.Count, 1);
        out.push_back(c.LongResult);
    }
    comm.StopThreads();
    return out;
}

TEST(Replay, RecordedSessionPlaysBackWithTheSimulatorStopped)
{
    const fs::path root = wyv::test::testRoot() / "replay";
    fs::create_directories(root / "rec");

    // Recording on, replay off: the calls go to the simulator.
    std::vector<std::int64_t> recorded;
    std::string url, ca;
    {
        auto sim = std::make_unique<TKolSim>(root / "kolsim");
        url = sim->HttpsUrl();
        ca = sim->CaFile();
        TKolapiRecorder rec;
        rec.Load(WriteEmulationSettings(root, "1", "0", 1));
        ASSERT_TRUE(rec.Recording());
        TConnectivitySettings s;
        ApplyReplaySettings(rec.Settings(), s);
        EXPECT_TRUE(s.Transport.ReplayUrl.empty());
        gRecorder = &rec;
        SetAnswerRecorder(&RecordAnswer);
        recorded = Session(s, url, ca);
        SetAnswerRecorder(nullptr);
        gRecorder = nullptr;
        rec.Close();
        ASSERT_EQ(recorded.size(), 2u);
        EXPECT_GT(recorded[0], 1600000000000LL);
    }
    EXPECT_TRUE(fs::exists(root / "rec" / "ResponseStream_42.1"));
    EXPECT_TRUE(fs::exists(root / "rec" / "ResponseStream_42.2"));

    // The simulator is gone; replay on: the same session is answered by the
    // replay server from the recording, the front-end URL never reached.
    kolsim::TReplayPeer peer(kolsim::ReadRecordedResponses((root / "rec").string()));
    TKolapiRecorder replay;
    replay.Load(WriteEmulationSettings(root, "0", "1", peer.Port()));
    EXPECT_FALSE(replay.Recording());
    TConnectivitySettings s;
    ApplyReplaySettings(replay.Settings(), s);
    EXPECT_EQ(s.Transport.ReplayPort, peer.Port());
    EXPECT_EQ(Session(s, url, ca), recorded);
    EXPECT_EQ(peer.Served(), 2);
}

// Notification records recorded in one session are pushed, in order, by the
// replay notification server the setting names, to a notifier started on
// the replay address as the connectivity thread starts it.
TEST(Replay, RecordedNotificationsReachTheNotifierFromTheReplayServer)
{
    const fs::path root = wyv::test::testRoot() / "replay-notify";
    fs::create_directories(root / "rec");
    const std::int32_t quote[8] = {12, 0x3fa00000, 0x3fc00000, 1, 2, 3, 4, 5};
    const std::int32_t other[8] = {5, -38, 0x01020304, -1, 0, 0, 0, 9};
    {
        TKolapiRecorder rec;
        rec.Load(WriteEmulationSettings(root, "1", "0", 1));
        ASSERT_TRUE(rec.Recording());
        rec.RecordNotification(1, quote);
        rec.RecordNotification(3, other);
        rec.Close();
    }
    const auto recorded = kolsim::ReadRecordedNotifications((root / "rec").string());
    ASSERT_EQ(recorded.size(), 2u);

    kolsim::TReplayPeer peer({}, recorded);
    TKolapiRecorder replay;
    replay.Load(WriteEmulationSettings(root, "0", "1", peer.Port(), peer.NotifyPort()));
    TConnectivitySettings s;
    ApplyReplaySettings(replay.Settings(), s);
    ASSERT_EQ(s.ReplayNotifyHost, "127.0.0.1");
    ASSERT_EQ(s.ReplayNotifyPort, peer.NotifyPort());

    std::vector<int> events;
    std::vector<TNotifyRecord> got;
    TNotifier notifier([&](TNotifier&, int e) { events.push_back(e); },
                       [&](TNotifier&, const TNotifyRecord& r) { got.push_back(r); });
    TNotifierParams p;
    p.Host = s.ReplayNotifyHost;
    p.Port = s.ReplayNotifyPort;
    p.UserId = 1;
    p.OnlineId = 2;
    notifier.Start(p);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < 2 && std::chrono::steady_clock::now() < deadline)
        winmsg::PumpMessages(std::chrono::milliseconds(5));
    ASSERT_EQ(got.size(), 2u);
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(got[0].Words[w], quote[w]) << w;
        EXPECT_EQ(got[1].Words[w], other[w]) << w;
    }
    EXPECT_TRUE(events.empty());
    notifier.Stop(true);
}

} // namespace
