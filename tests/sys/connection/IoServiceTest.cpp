// The I/O service's thread and read buffer on their own (the streams are
// exercised through the links in the other tests of this folder).
#include "sys/connection/IoService.h"

#include "platform/text/ErrnoText.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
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

} // namespace
