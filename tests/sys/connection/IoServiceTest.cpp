// The I/O service's thread and read buffer on their own (the streams are
// exercised through the links in the other tests of this folder).
#include "sys/connection/IoService.h"
#include "sys/connection/IoSpin.h"

#include "platform/text/ErrnoText.h"

#include <ace/Reactor.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace wyv;

namespace {

// A stream's read buffer holds only the pages its reads have filled, and
// none once it is let go.
TEST(IoReadBufferTest, HoldsOnlyThePagesFilled)
{
    constexpr size_t SIZE = size_t{64} * 1024;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    CIoReadBuffer buffer(SIZE);
    ASSERT_NE(buffer.data(), nullptr);
    ASSERT_EQ(buffer.size(), SIZE);
    const auto resident = [&] {
        std::vector<unsigned char> pages((SIZE + page - 1) / page);
        EXPECT_EQ(0, ::mincore(buffer.data(), SIZE, pages.data())) << wyv::errnoText(errno);
        size_t n = 0;
        for (unsigned char p : pages)
            n += p & 1;
        return n;
    };
    EXPECT_EQ(resident(), 0u);
    std::memset(buffer.data(), 0x5A, 100); // a small frame
    EXPECT_EQ(resident(), 1u);
    EXPECT_EQ(buffer.data()[99], 0x5A);
    buffer.release();
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
}

// A signal that interrupts the I/O thread's wait (a stop and continue, a
// debugger, the leak checker at exit) resumes it without a word: the message
// reached the terminal, and at exit the torn-down log it went to.
TEST(IoServiceTest, AnInterruptedWaitResumesQuietly)
{
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    ::sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0; // no restart: the wait ends with EINTR
    struct sigaction before {};
    ASSERT_EQ(0, ::sigaction(SIGUSR1, &quiet, &before));
    pthread_t io{};
    runOnIoThread([&io] { io = ::pthread_self(); }, true);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // back in its wait
        ASSERT_EQ(0, ::pthread_kill(io, SIGUSR1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool ran = false;
    runOnIoThread([&ran] { ran = true; }, true);
    const std::string said = testing::internal::GetCapturedStderr();
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(said, "");
}

// The reactor's timers, scheduled and cancelled on the I/O thread, fire
// there in the order they are due, and a cancelled one never does.
TEST(IoServiceTest, TimersFireOnTheIoThreadInTheirOrder)
{
    class CTimer : public ACE_Event_Handler {
    public:
        CTimer(std::vector<int>& fired, int id, pthread_t& io) : m_fired(fired), m_id(id), m_io(io) {}
        int handle_timeout(const ACE_Time_Value&, const void*) override
        {
            if (::pthread_equal(::pthread_self(), m_io))
                m_fired.push_back(m_id); // only the I/O thread touches it
            return 0;
        }

    private:
        std::vector<int>& m_fired;
        int m_id;
        pthread_t& m_io;
    };
    std::vector<int> fired;
    pthread_t io{};
    CTimer late(fired, 2, io), early(fired, 1, io), cancelled(fired, 3, io);
    CIoService& service = CIoService::instance();
    service.runSync([&] {
        io = ::pthread_self();
        ACE_Reactor* reactor = service.reactor();
        ASSERT_NE(reactor->schedule_timer(&late, nullptr, ACE_Time_Value(0, 60000)), -1);
        ASSERT_NE(reactor->schedule_timer(&early, nullptr, ACE_Time_Value(0, 20000)), -1);
        ASSERT_NE(reactor->schedule_timer(&cancelled, nullptr, ACE_Time_Value(0, 40000)), -1);
        EXPECT_EQ(reactor->cancel_timer(&cancelled), 1);
    });
    std::vector<int> seen;
    for (int i = 0; i < 500 && seen.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        service.runSync([&] { seen = fired; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the cancelled one's time is past
    service.runSync([&] { seen = fired; });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// Records a stream's write completions (the chains are the test's).
class CWriteLog : public IIoStreamOwner {
public:
    void onReadComplete(const CIoResult&) override {}
    void onWriteComplete(const CIoResult& result) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_done.push_back(result);
        m_changed.notify_all();
    }
    std::vector<CIoResult> waitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_done.size() >= n; });
        return m_done;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CIoResult> m_done;
};

// Many writes posted behind one the socket takes only in part (more than a
// link ever has out, the first ones done before): each goes out whole and in
// order, and each completes once, in the order posted, with its own chain
// and every byte written.
TEST(IoStreamTest, WritesPostedBehindAPartWrittenOneGoOutInOrder)
{
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair)) << wyv::errnoText(errno);
    const int small = 4096;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const timeval patience{10, 0}; // a lost write fails the test, not hangs it
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    CWriteLog log;
    CIoStream* stream = CIoStream::open(pair[0], &log);
    std::vector<std::unique_ptr<ACE_Message_Block>> blocks;
    std::string expected;
    std::vector<ACE_Message_Block*> chains;
    // A chain of `parts` blocks of `size` bytes each.
    const auto post = [&](size_t parts, size_t size) {
        ACE_Message_Block* head = nullptr;
        ACE_Message_Block* last = nullptr;
        for (size_t p = 0; p < parts; ++p) {
            auto mb = std::make_unique<ACE_Message_Block>(size);
            for (size_t i = 0; i < size; ++i)
                mb->wr_ptr()[i] = static_cast<char>('a' + (chains.size() * 7 + p * 3 + i) % 26);
            mb->wr_ptr(size);
            expected.append(mb->rd_ptr(), size);
            if (last)
                last->cont(mb.get());
            else
                head = mb.get();
            last = mb.get();
            blocks.push_back(std::move(mb));
        }
        chains.push_back(head);
        return stream->postWrite(head, parts * size);
    };
    std::string received;
    const auto receive = [&](size_t total) {
        while (received.size() < total) {
            char buffer[65536];
            const ssize_t n = ::read(pair[1], buffer, sizeof buffer);
            if (n <= 0)
                return false;
            received.append(buffer, static_cast<size_t>(n));
        }
        return true;
    };
    // Three done first, so the writes after them do not start at the front.
    for (int w = 0; w < 3; ++w)
        ASSERT_EQ(0, post(1, 100));
    stream->pushWrites();
    ASSERT_TRUE(receive(expected.size()));
    ASSERT_EQ(log.waitFor(3).size(), 3u);
    // Far more than the socket holds, and a crowd behind it.
    ASSERT_EQ(0, post(4, size_t{64} * 1024));
    stream->pushWrites(); // the socket fills up part way through
    constexpr size_t WRITES = 23;
    while (chains.size() < WRITES)
        ASSERT_EQ(0, post(1, 300));
    stream->pushWrites();
    ASSERT_TRUE(receive(expected.size())) << wyv::errnoText(errno);
    EXPECT_TRUE(received == expected) << "the bytes arrived out of order";
    const std::vector<CIoResult> done = log.waitFor(WRITES);
    ASSERT_EQ(done.size(), WRITES);
    for (size_t w = 0; w < WRITES; ++w) {
        EXPECT_EQ(done[w].chain, chains[w]) << "write " << w;
        EXPECT_TRUE(done[w].success()) << "write " << w;
        EXPECT_EQ(done[w].transferred, done[w].requested) << "write " << w;
    }
    stream->detach();
    stream->close();
    stream->remove_reference();
    for (auto& mb : blocks)
        mb->cont(nullptr);
    ::close(pair[1]);
}

// The I/O thread's processor time, in nanoseconds.
int64_t ioThreadCpuNs()
{
    pthread_t io{};
    runOnIoThread([&io] { io = ::pthread_self(); }, true);
    clockid_t clock{};
    timespec t{};
    if (::pthread_getcpuclockid(io, &clock) != 0 || ::clock_gettime(clock, &t) != 0)
        return -1;
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// A stream that wants no reads when its peer hangs up is not served again
// and again for it: the thread sleeps, and the stream still closes.
TEST(IoStreamTest, AHangUpNobodyReadsDoesNotKeepTheThreadBusy)
{
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair)) << wyv::errnoText(errno);
    CWriteLog log;
    CIoStream* stream = CIoStream::open(pair[0], &log);
    ASSERT_EQ(1, ::write(pair[1], "x", 1)); // an event with no read posted
    ::close(pair[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the events come and go
    const int64_t before = ioThreadCpuNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int64_t spent = ioThreadCpuNs() - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(spent, 50 * 1000000) << "the I/O thread ran " << spent / 1000000 << " ms of 200";
    stream->detach();
    stream->close();
    stream->remove_reference();
}

int64_t g_spinNow = 0;
int64_t spinNow() { return g_spinNow; }

// Events this many nanoseconds apart: how many of them open a window.
int windowsOpened(CIoSpin& spin, int64_t gap, int events)
{
    int opened = 0;
    for (int e = 0; e < events; ++e) {
        spin.served();
        if (spin.polling())
            ++opened;
        // The thread polls until the next event or the window's end.
        const int64_t next = g_spinNow + gap;
        while (spin.polling() && g_spinNow + 1000 < next)
            g_spinNow += 1000;
        g_spinNow = next;
    }
    return opened;
}

// The I/O thread polls after an event only while most windows catch one:
// quotes far apart end up opening one window in 1,024 events, and so do
// quotes of which some come close together; back to back, every event opens
// one.
TEST(IoSpinTest, PollsAfterAnEventOnlyWhileMostWindowsCatchOne)
{
    g_spinNow = 1;
    CIoSpin spin(spinNow);
    EXPECT_FALSE(spin.polling()) << "no event yet";
    spin.served();
    EXPECT_TRUE(spin.polling());
    g_spinNow += CIoSpin::WINDOW_NS - 1;
    EXPECT_TRUE(spin.polling());
    g_spinNow += 1;
    EXPECT_FALSE(spin.polling()) << "the window has ended";
    EXPECT_FALSE(spin.polling());

    // Each empty window quadruples the events to the next: 4, 16, ... 1,024.
    const int64_t far = 1000000;
    for (int empty = 1; empty <= 7; ++empty) {
        const int skip = 1 << std::min(2 * empty, CIoSpin::MAX_BACKOFF);
        EXPECT_EQ(windowsOpened(spin, far, skip), 0) << "after " << empty << " empty windows";
        EXPECT_EQ(windowsOpened(spin, far, 1), 1) << "after " << empty << " empty windows";
    }

    // A window that catches one event and then ends empty: still one in 1,024.
    const int64_t close = CIoSpin::WINDOW_NS / 4;
    EXPECT_EQ(windowsOpened(spin, far, 1024), 0);
    EXPECT_EQ(windowsOpened(spin, close, 1), 1);
    EXPECT_EQ(windowsOpened(spin, far, 1), 1);
    EXPECT_EQ(windowsOpened(spin, far, 1024), 0);

    // Back to back, every event after the one that opens a window opens one.
    EXPECT_EQ(windowsOpened(spin, close, 1), 1);
    EXPECT_EQ(windowsOpened(spin, close, 50), 50);
}

} // namespace
