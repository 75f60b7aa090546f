// Where local clients reach the gateway: environment first, then the
// settings key, then the defaults; a value that is no number never widens
// anything.
#include "sys/EventServiceBroker/local/LocalSettings.h"

#include "platform/registry/Registry.h"
#include "sys/runtime/ConfigUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace wyv;

namespace {

class LocalSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("WYV_LOCAL_PORT");
        ::unsetenv("WYV_LISTEN_ALL");
    }
    void TearDown() override { SetUp(); }
};

TEST_F(LocalSettingsTest, EnvironmentDecidesAndBadValuesAreIgnored)
{
    struct Case {
        const char* port;
        uint16_t expected;
    } ports[] = {{"6001", 6001}, {"abc", 0}, {"70000", 0}, {"", 0}, {"12x", 0}};
    const uint16_t fallback = localClientPort();
    for (const Case& c : ports) {
        SCOPED_TRACE(c.port);
        ::setenv("WYV_LOCAL_PORT", c.port, 1);
        EXPECT_EQ(localClientPort(), c.expected ? c.expected : fallback);
    }
    struct Flag {
        const char* value;
        bool all;
    } flags[] = {{"1", true}, {"0", false}, {"yes", false}, {"2", false}};
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.value);
        ::setenv("WYV_LISTEN_ALL", f.value, 1);
        EXPECT_EQ(listenOnAllAddresses(), f.all);
    }
}

TEST_F(LocalSettingsTest, SettingsKeyWhenTheEnvironmentSaysNothing)
{
    const std::string path = "SOFTWARE\\TESSARON\\WENDRIX";
    platform::CRegistryKey key;
    ASSERT_EQ(platform::CRegistryKey::create(platform::RegistryHive::CurrentUser, path, key),
              platform::RegistryStatus::Ok);
    ConfigUtil::init(false, path);
    key.remove("LocalPort");
    key.remove("ListenAllAddresses");
    EXPECT_EQ(localClientPort(), DEFAULT_LOCAL_PORT);
    EXPECT_FALSE(listenOnAllAddresses());

    ASSERT_EQ(key.write("LocalPort", platform::RegistryValue::dword(6100)), platform::RegistryStatus::Ok);
    ASSERT_EQ(key.write("ListenAllAddresses", platform::RegistryValue::text("1")), platform::RegistryStatus::Ok);
    EXPECT_EQ(localClientPort(), 6100);
    EXPECT_TRUE(listenOnAllAddresses());

    ::setenv("WYV_LOCAL_PORT", "6200", 1);
    ::setenv("WYV_LISTEN_ALL", "0", 1);
    EXPECT_EQ(localClientPort(), 6200);
    EXPECT_FALSE(listenOnAllAddresses());
}

} // namespace
