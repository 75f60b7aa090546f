#pragma once
// Helpers shared by the ticker tests: hand-made records, a trace that is kept,
// a clock that can be moved forward and per-test folders.

#include <cstdint>
#include <string>
#include <vector>

#include "ticker/Clock.h"
#include "ticker/Kivoapi.h"
#include "ticker/MvApi.h"

namespace wyv::ticker::test {

// A record laid out by hand: entries in order, indirect values behind the table,
// their words pointing from the entry to the value.
class CTestRecord {
public:
    CTestRecord(uint16_t messageType, uint16_t securityType, uint8_t exchange, uint8_t centre,
                const std::string& symbol, size_t bufferSize = 4096);

    CTestRecord& word(uint16_t id, uint8_t type, uint32_t value);
    CTestRecord& real(uint16_t id, double value);
    CTestRecord& text(uint16_t id, const std::string& value);
    CTestRecord& block(uint16_t id, const std::vector<uint8_t>& value);

    // Lays the record out and returns it; the buffer is bufferSize bytes.
    char* data();
    const char* entry(size_t n) { return data() + 30 + 7 * n; }
    size_t usedBytes();

private:
    struct CField {
        uint16_t id;
        uint8_t type;
        uint32_t word;
        std::vector<uint8_t> value;
    };
    std::vector<char> m_buffer;
    std::vector<CField> m_fields;
    size_t m_used = 0;
};

// Keeps what the library traces; set with CTraceCapture::install.
class CTraceCapture {
public:
    static KApiPrintf callback();
    static void clear();
    static std::string text();
};

// Real time plus an offset that tests move forward.
class CShiftedClock final : public IClock {
public:
    uint64_t nowMs() override;
    void sleepMs(unsigned ms) override;
    void advance(uint64_t ms) { m_offset += ms; }

private:
    uint64_t m_offset = 0;
};

// A new empty folder under the test's temporary folder.
std::string freshFolder(const std::string& name);
std::vector<uint8_t> readFile(const std::string& path);

// Settings that reach the simulated peers only.
CKivoSettings loopbackSettings(uint16_t feedPort, const std::string& rpcEndpoint = "");

} // namespace wyv::ticker::test
