/*
 * Lays out records byte by byte, independently of the library, so that the tests do not check its
 * record code against itself. Calls that add fields just collect them; data() then writes the
 * count, the entries and the values behind them in one pass. The trace text is shared by the whole
 * process under a mutex, so a test clears it before it reads what its own calls produced.
 */
#include "tests/ticker/TickerTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace wyv::ticker::test {

// Numbers are copied in host byte order. The buffer starts zeroed, so a symbol cut to 19
// characters still ends in a NUL. It does not grow later: bufferSize has to cover header, table
// and values.
CTestRecord::CTestRecord(uint16_t messageType, uint16_t securityType, uint8_t exchange, uint8_t centre,
                         const std::string& symbol, size_t bufferSize)
    : m_buffer(bufferSize, 0)
{
    std::memcpy(m_buffer.data(), &messageType, 2);
    std::memcpy(m_buffer.data() + 2, &securityType, 2);
    m_buffer[4] = char(exchange);
    m_buffer[5] = char(centre);
    std::memcpy(m_buffer.data() + 10, symbol.c_str(), std::min<size_t>(symbol.size(), 19));
}

CTestRecord& CTestRecord::word(uint16_t id, uint8_t type, uint32_t value)
{
    m_fields.push_back({id, type, value, {}});
    return *this;
}

CTestRecord& CTestRecord::real(uint16_t id, double value)
{
    std::vector<uint8_t> v(8);
    std::memcpy(v.data(), &value, 8);
    m_fields.push_back({id, 10, 0, v});
    return *this;
}

CTestRecord& CTestRecord::text(uint16_t id, const std::string& value)
{
    // The extra byte keeps the terminating NUL in the stored value.
    m_fields.push_back({id, 11, 0, std::vector<uint8_t>(value.c_str(), value.c_str() + value.size() + 1)});
    return *this;
}

CTestRecord& CTestRecord::block(uint16_t id, const std::vector<uint8_t>& value)
{
    // A block starts with its length, low byte first: three bytes of data are preceded by 03 00.
    std::vector<uint8_t> v{uint8_t(value.size()), uint8_t(value.size() >> 8)};
    v.insert(v.end(), value.begin(), value.end());
    m_fields.push_back({id, 13, 0, v});
    return *this;
}

char* CTestRecord::data()
{
    char* r = m_buffer.data();
    auto count = uint32_t(m_fields.size());
    std::memcpy(r + 6, &count, 4);
    // Values start right behind the last entry and are packed without alignment.
    size_t area = 30 + 7 * m_fields.size();
    for (size_t i = 0; i < m_fields.size(); ++i) {
        char* e = r + 30 + 7 * i;
        const CField& f = m_fields[i];
        uint32_t word = f.word;
        if (!f.value.empty()) {
            std::memcpy(r + area, f.value.data(), f.value.size());
            // The distance runs from the entry, not from the record: a lone double lies at 37, its
            // entry at 30, and the word is 7.
            word = uint32_t(int32_t(r + area - e));
            area += f.value.size();
        }
        std::memcpy(e, &f.id, 2);
        e[2] = char(f.type);
        std::memcpy(e + 3, &word, 4);
    }
    m_used = area;
    return r;
}

size_t CTestRecord::usedBytes()
{
    // The size is known only after a layout, so one is made first.
    data();
    return m_used;
}

namespace {
std::mutex g_traceMutex;
std::string g_trace;

int capture(char* format, ...)
{
    char line[8192];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Formatting is done by now, so the lock covers just the append to the shared text.
    std::lock_guard lock(g_traceMutex);
    g_trace += line;
    return n;
}
} // namespace

KApiPrintf CTraceCapture::callback() { return capture; }

void CTraceCapture::clear()
{
    std::lock_guard lock(g_traceMutex);
    g_trace.clear();
}

std::string CTraceCapture::text()
{
    std::lock_guard lock(g_traceMutex);
    return g_trace;
}

uint64_t CShiftedClock::nowMs() { return steadyClock().nowMs() + m_offset; }
void CShiftedClock::sleepMs(unsigned ms) { steadyClock().sleepMs(ms); }

std::string freshFolder(const std::string& name)
{
    static std::atomic<int> serial{0};
    const char* base = std::getenv("WYV_TEST_TMP");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
    // The process id separates test programs running side by side, the counter separates calls
    // within one of them.
    std::filesystem::path dir = root / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    // A folder left by an earlier process with the same id would otherwise not be empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CKivoSettings loopbackSettings(uint16_t feedPort, const std::string& rpcEndpoint)
{
    CKivoSettings s;
    s.feedHost = "127.0.0.1";
    s.feedPort = feedPort;
    s.rpcEndpoint = rpcEndpoint;
    return s;
}

} // namespace wyv::ticker::test
