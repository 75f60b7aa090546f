#pragma once
// A fresh folder with a copy of the alerter stand-in, and a reader for the
// report the stand-in writes when it runs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/TestEnv.h"

namespace wyv::test {

class CommandFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::path(std::getenv("WYV_TEST_TMP")) /
                (std::string(info->name()) + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::filesystem::copy_file(std::getenv("WYV_ALERTER"), m_dir / "alerter");
        m_report = m_dir / "report.txt";
        m_reportEnv = std::make_unique<ScopedEnv>("WYV_ALERTER_REPORT", m_report.c_str());
    }

    // The report's lines, once the program has written it.
    std::vector<std::string> report()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(m_report) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(m_report);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::filesystem::path m_dir;
    std::filesystem::path m_report;
    std::unique_ptr<ScopedEnv> m_reportEnv;
};

} // namespace wyv::test
