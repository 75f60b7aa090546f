#pragma once
// The round-trip cases that gen_class_cases.py writes from the catalogue data:
// one function per message class, run with a collector of the frames they seal.

#include "da/message/MainMessages.h"
#include "da/message/SystemMessages.h"
#include "tests/da/Common.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace wyv::test {

class CCaseRun {
public:
    // A sealed frame and the lines the decoder must print for its fields.
    void frame(const CWyvMessage& m, const std::string& fields)
    {
        appendFrame(frames, m);
        decoded += decodedHeader(m) + fields;
    }
    // The frame that stands for its class among the fuzz seeds.
    void seed(const char* name, const CWyvMessage& m, bool carriesRecords)
    {
        if (carriesRecords)
            seeds.emplace_back(name, std::string(reinterpret_cast<const char*>(m.bytes()), m.getLength()));
    }

    std::string frames, decoded;
    std::vector<std::pair<std::string, std::string>> seeds;
};

// A literal as a string, NUL bytes included (a character value may be 0).
template <size_t N>
std::string text(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

struct CClassCase {
    const char* name;
    void (*run)(CCaseRun&);
};

const std::vector<CClassCase>& classCases();

} // namespace wyv::test
