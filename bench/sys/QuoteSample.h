#pragma once
// Values of the benchmark records, shared by both encoders.

#include <cstdint>
#include <string>

namespace wyvbench {

struct BenchField {
    uint16_t id;
    char kind; // 's' text, 'i' int32, 'q' uint64, 'u' uint32
};

struct QuoteSample {
    std::string text[100];
    int32_t i32[100];
    uint32_t u32[100];
    uint64_t u64[100];

    QuoteSample()
    {
        for (int k = 0; k < 100; ++k) {
            text[k] = k == 0 ? "BHP.EQ.ASX" : "T" + std::to_string(k);
            i32[k] = 4100 + k;
            u32[k] = 70000u + k;
            u64[k] = 5000000000ull + k;
        }
    }
};

} // namespace wyvbench
