// The shared library as a host loads it: every export bound by name, the
// start and stop, the refusals of a library that is not connected, error
// texts and their release, and the quote-data library loaded by name.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <vector>

#include "tools/kolhost/KolapiHost.h"

namespace {

std::int32_t HostLog(const char*) { return 0; }

// A length-prefixed text: byte length, units, NUL.
std::vector<std::uint8_t> BStr(const std::u16string& text)
{
    std::vector<std::uint8_t> b(4 + 2 * text.size() + 2, 0);
    const auto n = static_cast<std::uint32_t>(2 * text.size());
    std::memcpy(b.data(), &n, 4);
    std::memcpy(b.data() + 4, text.data(), n);
    return b;
}

std::string LibraryPath()
{
    const char* dir = std::getenv("WYV_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/lib/libKolapi.so";
}

TEST(KolapiHost, StartsRefusesWhileNotConnectedAndStops)
{
    TKolapiHost host(LibraryPath());
    std::int32_t id = -7;
    EXPECT_EQ(host.ListCurrencies(0x9000, host.Window(), 1, &id), -2);
    ASSERT_EQ(host.Initialize(0, u"/tmp", &HostLog, 0, 0x9001, host.Window(), 2, true, nullptr, nullptr), 0);
    EXPECT_EQ(host.ListCurrencies(0x9000, host.Window(), 1, &id), -6);
    EXPECT_EQ(host.StartQuotes(0x9000, host.Window(), 1, 100), -6);
    EXPECT_EQ(host.Disconnect(0x9000, host.Window(), 1), -6);
    EXPECT_EQ(id, -7);
    kolapi::TKolapiResultHeader* text = host.GetErrorDescription(3, -35);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->RecordType, 18);
    EXPECT_EQ(host.ReleaseData(text), 0);
    // The quote-data library, found by bare name beside the library.
    const std::vector<std::uint8_t> arg = BStr(u"x");
    EXPECT_EQ(host.LqdSetLogLevel(1), -13);
    ASSERT_EQ(host.LqdInitialize(reinterpret_cast<const char16_t*>(arg.data() + 4), 0x9000, host.Window(), 1, &HostLog),
              0);
    EXPECT_EQ(host.LqdSetLogLevel(1), 0);
    EXPECT_EQ(host.LqdConnect(0x9000, host.Window(), 6, &id), 0);
    ASSERT_TRUE(host.WaitForResults(1, std::chrono::seconds(10)));
    EXPECT_EQ(host.Results()[0].Header->Kind, 0);
    EXPECT_EQ(host.Results()[0].Header->CallerTag, 6u);
    EXPECT_EQ(host.ReleaseAll(), 1u);
    EXPECT_EQ(host.LqdUnInitialize(), 0);
    EXPECT_EQ(host.Finalize(), 0);
    EXPECT_EQ(host.Finalize(), -2);
    host.ReleaseAll();
}

} // namespace
