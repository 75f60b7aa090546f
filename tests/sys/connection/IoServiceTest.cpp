// The I/O service's read buffer on its own (the streams are exercised through
// the links in the other tests of this folder).
#include "sys/connection/IoService.h"

#include "platform/text/ErrnoText.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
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

} // namespace
