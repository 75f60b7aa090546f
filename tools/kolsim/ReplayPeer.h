// A replay request/response server for tests: answers the HTTP POSTs it
// gets, in order, with the server responses of a recording folder, taken in
// the order of its index ("FileIndexMes.ind", kind-4 entries, each naming
// "ResponseStream_<method id>.<n>"). Plain HTTP/1.1 on 127.0.0.1, kept alive.
// Beside it, a replay notification server: every client that connects gets
// the recorded notification records ("FileNotify.ntf"), in order, as the
// dealer's notification server sends records (32 bytes, words big-endian).
// The stream keeps the recording's order against the responses: a record
// received after the n-th response is pushed once n responses have been
// served, and as long after the n-th as it was received after it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kolsim {

struct TRecordedResponse {
    std::int32_t MethodId = 0;
    std::string Body;
};

// The responses of a recording folder in index order; throws when the index
// or a response file it names cannot be read.
std::vector<TRecordedResponse> ReadRecordedResponses(const std::string& folder);

// A notification record as the client delivered it (host-order words), the
// number of responses received before it and how long after the last of
// them it came.
struct TRecordedNotification {
    std::array<std::int32_t, 8> Words{};
    int AfterResponses = 0;
    int DelayMs = 0;
};
// The notification records of a recording folder in order, placed among the
// responses by the index; throws when a file cannot be read.
std::vector<TRecordedNotification> ReadRecordedNotifications(const std::string& folder);

class TReplayPeer {
public:
    explicit TReplayPeer(std::vector<TRecordedResponse> responses,
                         std::vector<TRecordedNotification> notifications = {});
    ~TReplayPeer();
    TReplayPeer(const TReplayPeer&) = delete;
    TReplayPeer& operator=(const TReplayPeer&) = delete;

    int Port() const { return FPort; }
    int NotifyPort() const { return FNotifyPort; }
    // Responses served so far; a POST past the end gets a 500.
    int Served() const { return FServed.load(); }

private:
    void Run();
    void Serve(int fd);
    void Push(int fd);

    std::vector<TRecordedResponse> FResponses;
    std::vector<TRecordedNotification> FNotifications;
    int FListen = -1;
    int FPort = 0;
    int FNotifyListen = -1;
    int FNotifyPort = 0;
    int FWake[2] = {-1, -1};
    std::atomic<int> FServed{0};
    std::mutex FOrder; // guards the serving of responses and what follows
    std::condition_variable FServedChanged;
    std::vector<std::chrono::steady_clock::time_point> FServedAt;
    bool FStopping = false;
    std::thread FThread;
    std::vector<std::thread> FConnections;
};

} // namespace kolsim
