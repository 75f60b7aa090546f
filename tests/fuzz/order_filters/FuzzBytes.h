#pragma once
// The fuzz input as a stream of choices: each byte picks the next value; past
// the end every choice is 0.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace wyv::fuzz {

class CChoices {
public:
    CChoices(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t next()
    {
        if (m_at >= m_size)
            return 0;
        return m_data[m_at++];
    }
    bool flag() { return next() & 1; }
    uint8_t below(uint8_t n) { return static_cast<uint8_t>(next() % n); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A broken property: stop here, in the fuzzer and in the replayed corpus.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace wyv::fuzz
