// The host's settings, its proxy decisions and the exit watchdog.
#include "app/WyvClient/ExitWatchdog.h"
#include "app/WyvClient/HostSettings.h"
#include "app/WyvClient/ProxyDetect.h"
#include "platform/proxyconfig/ProxyConfig.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace wyv;
using platform::CRegistryKey;
using platform::RegistryHive;
using platform::RegistryValue;
using wyv::test::ScopedEnv;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = wyv::test::freshFolder("host");
        m_config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (m_base + "/xdg").c_str());
    }
    CRegistryKey key(const char* path = HOST_REGISTRY_KEY)
    {
        CRegistryKey k;
        EXPECT_EQ(CRegistryKey::create(RegistryHive::CurrentUser, path, k), platform::RegistryStatus::Ok);
        return k;
    }
    // What the settings load to without the port variable.
    struct CLoaded {
        const char* ipListFile;
        int32_t noConnectionTimeout;
        uint16_t localPort;
        const char* localPortSource;
        bool listenAllAddresses;
    };
    static void expectLoaded(const CLoaded& want)
    {
        ScopedEnv port(PORT_VARIABLE, nullptr);
        CHostSettings s;
        loadHostSettings(s);
        EXPECT_EQ(s.ipListFile, want.ipListFile);
        EXPECT_EQ(s.noConnectionTimeout, want.noConnectionTimeout);
        EXPECT_EQ(s.localPort, want.localPort);
        EXPECT_EQ(s.localPortSource, want.localPortSource);
        EXPECT_EQ(s.listenAllAddresses, want.listenAllAddresses);
    }
    std::string m_base;
    std::unique_ptr<ScopedEnv> m_config;
};

} // namespace

TEST_F(Settings, DefaultsWithoutTheProgramKey) { expectLoaded({"IPList.xml", 1, 5110, "default", false}); }

TEST_F(Settings, StoredValuesAndTheEnvironmentThatOutranksThem)
{
    CRegistryKey k = key();
    k.write("IPList", RegistryValue::text("Other.xml"));
    k.write("NoConnectionTimeout", RegistryValue::dword(0));
    k.write("LocalPort", RegistryValue::dword(6000));
    k.write("ListenAllAddresses", RegistryValue::dword(1));
    expectLoaded({"Other.xml", 0, 6000, "registry value LocalPort", true});
    struct Case {
        const char* value;
        uint16_t port;
        const char* source;
    };
    for (const Case& c : {Case{"0", 0, PORT_VARIABLE}, Case{"7001", 7001, PORT_VARIABLE},
                          Case{"65536", 6000, "registry value LocalPort"}, Case{"-1", 6000, "registry value LocalPort"},
                          Case{"12x", 6000, "registry value LocalPort"}}) {
        ScopedEnv port(PORT_VARIABLE, c.value);
        ScopedEnv all(LISTEN_ALL_VARIABLE, "0");
        CHostSettings s;
        loadHostSettings(s);
        EXPECT_EQ(s.localPort, c.port) << c.value;
        EXPECT_EQ(s.localPortSource, c.source) << c.value;
        EXPECT_FALSE(s.listenAllAddresses);
    }
}

TEST(ProxyChoice, ManualListsAutomaticDetectionAndTheBypassList)
{
    struct Case {
        const char* name;
        bool autoDetect;
        const char* proxy;
        const char* bypass;
        uint16_t port;
        const char* chosen;
        bool bypassed;
    };
    const Case cases[] = {
        {"https entry for 443", false, "http=h1:80;https=h2:443", "", 443, "h2:443", false},
        {"only http for 443", false, "http=h1:8080", "", 443, "h1:8080", false},
        {"http entry for 80", false, "https=h2:443;http=h1:80", "", 80, "h1:80", false},
        {"global for any port", false, "proxy.local:3128", "", 443, "proxy.local:3128", false},
        {"other schemes only", false, "ftp=f:21", "", 80, "", false},
        {"empty list", false, "", "", 80, "", false},
        {"bypassed by name", false, "proxy:1", "other;srv.example.com", 80, "", true},
        {"bypassed by suffix", false, "proxy:1", ".example.com", 80, "", true},
        {"bypassed by star", false, "proxy:1", "*", 80, "", true},
        {"not bypassed", false, "proxy:1", "example.com.evil,x", 80, "proxy:1", false},
        {"automatic: no discovery", true, "proxy:1", "", 80, "", false},
    };
    for (const Case& c : cases) {
        platform::CUserProxyConfig config;
        config.autoDetect = c.autoDetect;
        config.proxy = c.proxy;
        config.bypass = c.bypass;
        CProxyChoice choice = chooseProxy(config, "srv.example.com", c.port, "");
        EXPECT_EQ(choice.proxy, c.chosen) << c.name;
        EXPECT_EQ(choice.bypassed, c.bypassed) << c.name;
    }
    platform::CUserProxyConfig config;
    config.proxy = "proxy:1";
    config.bypass = "default.example.com";
    EXPECT_TRUE(chooseProxy(config, "10.0.0.1", 80, "default.example.com").bypassed);
}

TEST_F(Settings, TheUsersProxyConfigurationFromTheEnvironmentOrTheStore)
{
    {
        ScopedEnv h("http_proxy", "http://bob:p%40ss@proxy.local:3128/");
        ScopedEnv s("https_proxy", "http://proxy.local:3129");
        ScopedEnv n("no_proxy", "localhost,.internal");
        platform::CUserProxyConfig config;
        int error = 0;
        ASSERT_TRUE(platform::readUserProxyConfig(config, error));
        EXPECT_EQ(config.proxy, "http=proxy.local:3128;https=proxy.local:3129");
        EXPECT_EQ(config.user, "bob");
        EXPECT_EQ(config.password, "p@ss");
        EXPECT_EQ(config.bypass, "localhost,.internal");
    }
    ScopedEnv h1("http_proxy", nullptr), h2("HTTP_PROXY", nullptr), h3("https_proxy", nullptr),
        h4("HTTPS_PROXY", nullptr);
    platform::CUserProxyConfig config;
    int error = 0;
    ASSERT_TRUE(platform::readUserProxyConfig(config, error));
    EXPECT_EQ(config.proxy, "");
    CRegistryKey k = key(platform::INTERNET_SETTINGS_KEY);
    k.write("ProxyServer", RegistryValue::text("store.proxy:8080"));
    k.write("ProxyOverride", RegistryValue::text("<local>;srv"));
    ASSERT_TRUE(platform::readUserProxyConfig(config, error));
    EXPECT_EQ(config.proxy, "") << "ProxyEnable is not 1";
    k.write("ProxyEnable", RegistryValue::dword(1));
    k.write("AutoDetect", RegistryValue::dword(1));
    ASSERT_TRUE(platform::readUserProxyConfig(config, error));
    EXPECT_EQ(config.proxy, "store.proxy:8080");
    EXPECT_EQ(config.bypass, "<local>;srv");
    EXPECT_TRUE(config.autoDetect);
}

TEST(ExitWatchdog, AHungExitEndsWithItsCodeAndALine)
{
    const std::string folder = wyv::test::freshFolder("watchdog");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(99);
        startExitWatchdog(std::chrono::milliseconds(100));
        for (;;)
            ::pause(); // a shutdown that never ends
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), HUNG_EXIT_CODE);
    std::ifstream in(folder + "/Shutdown.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Exit watchdog: shutdown did not end within 100 ms, exit code 3\r\n");
}
