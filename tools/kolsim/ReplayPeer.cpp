#include "tools/kolsim/ReplayPeer.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/kolsim/SimNet.h"

namespace kolsim {

std::vector<TRecordedResponse> ReadRecordedResponses(const std::string& folder)
{
    std::ifstream index(folder + "/FileIndexMes.ind", std::ios::binary);
    if (!index)
        throw std::runtime_error("no index in " + folder);
    std::vector<TRecordedResponse> out;
    char entry[31];
    while (index.read(entry, sizeof entry)) {
        if (entry[20] != 4)
            continue;
        std::int32_t n;
        std::uint16_t method;
        std::memcpy(&n, entry + 16, 4);
        std::memcpy(&method, entry + 21, 2);
        const std::string name = folder + "/ResponseStream_" + std::to_string(method) + "." + std::to_string(n);
        std::ifstream body(name, std::ios::binary);
        if (!body)
            throw std::runtime_error("cannot read " + name);
        out.push_back({method, std::string(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>())});
    }
    return out;
}

std::vector<TRecordedNotification> ReadRecordedNotifications(const std::string& folder)
{
    std::ifstream index(folder + "/FileIndexMes.ind", std::ios::binary);
    std::ifstream file(folder + "/FileNotify.ntf", std::ios::binary);
    if (!index || !file)
        throw std::runtime_error("no index or notification file in " + folder);
    std::vector<TRecordedNotification> out;
    int responses = 0;
    double lastResponse = 0;    // its time of receipt
    char entry[31], record[40]; // the time of receipt, then the record
    while (index.read(entry, sizeof entry)) {
        double received;
        std::memcpy(&received, entry + 8, 8);
        if (entry[20] == 4) {
            ++responses;
            lastResponse = received;
            continue;
        }
        if (!file.read(record, sizeof record))
            throw std::runtime_error("the notification file ends before the index in " + folder);
        TRecordedNotification r;
        std::memcpy(r.Words.data(), record + 8, 32);
        r.AfterResponses = responses;
        if (responses > 0)
            r.DelayMs = std::max(0, static_cast<int>(std::lround((received - lastResponse) * 86400000.0)));
        out.push_back(r);
    }
    return out;
}

TReplayPeer::TReplayPeer(std::vector<TRecordedResponse> responses, std::vector<TRecordedNotification> notifications)
    : FResponses(std::move(responses)), FNotifications(std::move(notifications))
{
    FListen = ListenLoopback(0, FPort);
    FNotifyListen = ListenLoopback(0, FNotifyPort);
    if (FListen < 0 || FNotifyListen < 0 || ::pipe(FWake) != 0)
        throw std::runtime_error("replay peer cannot listen");
    FThread = std::thread([this] { Run(); });
}

TReplayPeer::~TReplayPeer()
{
    {
        std::lock_guard<std::mutex> l(FOrder);
        FStopping = true;
    }
    FServedChanged.notify_all();
    const char c = 0;
    (void)!::write(FWake[1], &c, 1);
    FThread.join();
    for (auto& t : FConnections)
        t.join();
    ::close(FListen);
    ::close(FNotifyListen);
    ::close(FWake[0]);
    ::close(FWake[1]);
}

void TReplayPeer::Run()
{
    // A thread per connection: each worker keeps its own connection alive.
    for (;;) {
        pollfd p[3] = {{FListen, POLLIN, 0}, {FNotifyListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(p, 3, -1) < 0)
            continue;
        if (p[2].revents)
            return;
        const bool notify = p[1].revents != 0;
        const int fd = ::accept(notify ? FNotifyListen : FListen, nullptr, nullptr);
        if (fd < 0)
            continue;
        FConnections.emplace_back([this, fd, notify] {
            if (notify)
                Push(fd);
            else
                Serve(fd);
            ::close(fd);
        });
    }
}

void TReplayPeer::Push(int fd)
{
    // The client's login is not checked: every client gets the recording.
    for (const TRecordedNotification& r : FNotifications) {
        {
            std::unique_lock<std::mutex> l(FOrder);
            FServedChanged.wait(l, [&] { return FStopping || FServed.load() >= r.AfterResponses; });
            if (FStopping)
                return;
            if (r.AfterResponses > 0) {
                const auto due =
                    FServedAt[static_cast<std::size_t>(r.AfterResponses - 1)] + std::chrono::milliseconds(r.DelayMs);
                if (FServedChanged.wait_until(l, due, [&] { return FStopping; }))
                    return;
            }
        }
        std::uint32_t words[8];
        for (std::size_t w = 0; w < 8; ++w)
            words[w] = htonl(static_cast<std::uint32_t>(r.Words[w]));
        if (!WriteAll(fd, words, sizeof words))
            return;
    }
    // Open until the peer goes: a close would be the server ending the stream.
    char buf[256];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || p[1].revents)
            return;
        if (::read(fd, buf, sizeof buf) <= 0)
            return;
    }
}

void TReplayPeer::Serve(int fd)
{
    std::string in;
    char buf[4096];
    for (;;) {
        const std::size_t end = in.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t length = 0;
            for (const char* key : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
                const std::size_t at = in.find(key);
                if (at != std::string::npos && at < end)
                    length = std::stoul(in.substr(at + std::strlen(key)));
            }
            if (in.size() >= end + 4 + length) {
                in.erase(0, end + 4 + length);
                std::string answer;
                std::unique_lock<std::mutex> order(FOrder);
                const int k = FServed.load();
                const bool recorded = k < static_cast<int>(FResponses.size());
                if (recorded) {
                    const std::string& body = FResponses[static_cast<std::size_t>(k)].Body;
                    answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
                } else {
                    answer = "HTTP/1.1 500 Nothing recorded\r\nContent-Length: 0\r\n\r\n";
                }
                if (!WriteAll(fd, answer.data(), answer.size()))
                    return;
                if (recorded) {
                    // Served once written: what the recording shows after it may follow now.
                    FServedAt.push_back(std::chrono::steady_clock::now());
                    FServed.store(k + 1);
                    order.unlock();
                    FServedChanged.notify_all();
                }
                continue;
            }
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || p[1].revents)
            return;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace kolsim
