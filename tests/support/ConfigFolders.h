#pragma once
// Gives ConfigUtil a settings key and a common data folder of one test: the
// settings store and the common data folder live under a fresh folder, the
// program's key exists empty, and values put there are read by init(). When
// it ends, ConfigUtil is read again from a key that does not exist, so later
// tests see no program, data or log folders of this one.

#include "platform/registry/Registry.h"
#include "sys/runtime/ConfigUtil.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace wyv::test {

class CConfigFolders {
public:
    static constexpr const char* kKey = "SOFTWARE\\TESSARON\\WENDRIX";

    explicit CConfigFolders(const std::string& label)
        : m_base(freshFolder(label)), m_config("XDG_CONFIG_HOME", (m_base + "/xdg").c_str()),
          m_common("WYV_COMMON_DATA", (m_base + "/common").c_str())
    {
        EXPECT_EQ(platform::CRegistryKey::create(platform::RegistryHive::CurrentUser, kKey, m_key),
                  platform::RegistryStatus::Ok);
    }
    ~CConfigFolders() { ConfigUtil::init(false, std::string(kKey) + "\\absent"); }
    CConfigFolders(const CConfigFolders&) = delete;
    CConfigFolders& operator=(const CConfigFolders&) = delete;

    const std::string& base() const { return m_base; }
    void put(const char* name, const std::string& text)
    {
        EXPECT_EQ(m_key.write(name, platform::RegistryValue::text(text)), platform::RegistryStatus::Ok);
    }
    void init() { ConfigUtil::init(false, kKey); }

private:
    std::string m_base;
    ScopedEnv m_config, m_common;
    platform::CRegistryKey m_key;
};

} // namespace wyv::test
