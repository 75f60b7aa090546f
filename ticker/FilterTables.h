#pragma once
// The host's five filter tables: 1 lets records through, 0 drops them.

#include <array>
#include <cstdint>

namespace wyv::ticker {

struct CFilterTables {
    static constexpr unsigned kTypeEntries = 30;
    static constexpr unsigned kFieldEntries = 1024;

    std::array<uint8_t, 256> market{};
    std::array<uint8_t, 256> news{}; // by the exchange id of news records (message type 10)
    std::array<uint8_t, kTypeEntries> message{};
    std::array<uint8_t, kTypeEntries> security{};
    std::array<uint8_t, kFieldEntries> field{};

    CFilterTables()
    {
        market.fill(1);
        news.fill(1);
        message.fill(1);
        security.fill(1);
        field.fill(1);
    }

    // Types beyond the tables cannot be switched off, like field ids of 1024 and more.
    bool messageOn(unsigned type) const { return type >= kTypeEntries || message[type]; }
    bool securityOn(unsigned type) const { return type >= kTypeEntries || security[type]; }
    bool fieldOn(unsigned id) const { return id >= kFieldEntries || field[id]; }
};

} // namespace wyv::ticker
