#pragma once
// Helpers shared by test suites: environment variables set for one scope, a
// fresh folder under the test's own temporary folder, whole-file reads.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace wyv::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        put(name, value);
    }
    ~ScopedEnv() { put(m_name.c_str(), m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The tests' only writer of the environment.
    static void put(const char* name, const char* value)
    {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): set before the threads that read it start, restored after they end
        const int rc = value ? ::setenv(name, value, 1) : ::unsetenv(name);
        (void)rc;
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

inline std::filesystem::path testRoot()
{
    const char* base = std::getenv("WYV_TEST_TMP");
    return base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
}

// A new, empty folder below $WYV_TEST_TMP (or the system's temporary folder).
inline std::string freshFolder(const std::string& label)
{
    static std::atomic<int> counter{0};
    std::filesystem::path dir =
        testRoot() / (label + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// The same folder in every process of the test binary (a death test's child
// writes where its parent reads); created when missing, never emptied.
inline std::string namedFolder(const std::string& label)
{
    std::filesystem::path dir = testRoot() / label;
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A file only its owner may read, as the files that hold secrets are.
inline void writeOwnerOnly(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls until the file holds `text` or the timeout passes; returns the content.
// Polls until pred holds; false when the time ran out first. The default is
// generous: it only bounds a failing test, and loaded machines are slow.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(30),
               std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

inline std::string waitForText(const std::string& path, const std::string& text,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto until = std::chrono::steady_clock::now() + timeout;
    std::string content = readFile(path);
    while (content.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        content = readFile(path);
    }
    return content;
}

} // namespace wyv::test
