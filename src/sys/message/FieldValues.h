#pragma once
// Value classes of fixed-size fields whose bytes are more than a plain number.
// Each is exactly as large as its field and is copied in and out byte for byte.

#include <array>
#include <cstdint>
#include <cstring>

namespace wyv {

// A point in time as the servers count it: one signed 32-bit word. The
// messages attach no calendar to it.
class TTime {
public:
    constexpr TTime() = default;
    constexpr explicit TTime(int32_t count) : m_count(count) {}
    constexpr int32_t getCount() const { return m_count; }
    friend constexpr bool operator==(TTime, TTime) = default;

private:
    int32_t m_count = 0;
};

// A date as one 32-bit number, carried unchanged.
class CShortDate {
public:
    constexpr CShortDate() = default;
    constexpr explicit CShortDate(int32_t value) : m_value(value) {}
    constexpr int32_t getValue() const { return m_value; }
    friend constexpr bool operator==(CShortDate, CShortDate) = default;

private:
    int32_t m_value = 0;
};

// A session id: a u32 and a u16 in the first six bytes of the 8-byte field.
// The last two bytes carry nothing; they are written 0 and kept as read, so a
// value read from a message goes back out unchanged.
class TSessionId {
public:
    constexpr TSessionId() = default;
    constexpr TSessionId(uint32_t id, uint16_t instance) : m_id(id), m_instance(instance) {}

    constexpr uint32_t getId() const { return m_id; }
    constexpr uint16_t getInstance() const { return m_instance; }
    // The 8 bytes as one little-endian number (how dumps show a session).
    uint64_t asNumber() const
    {
        uint64_t v;
        std::memcpy(&v, this, sizeof v);
        return v;
    }
    friend bool operator==(const TSessionId& a, const TSessionId& b)
    {
        return a.m_id == b.m_id && a.m_instance == b.m_instance;
    }

private:
    uint32_t m_id = 0xFFFFFFFFu;
    uint16_t m_instance = 0xFFFF;
    uint16_t m_unused = 0;
};

// The 16-byte digest of a user's credentials.
struct TUserMD5Hash {
    std::array<uint8_t, 16> bytes{};
    friend bool operator==(const TUserMD5Hash&, const TUserMD5Hash&) = default;
};

static_assert(sizeof(TTime) == 4 && sizeof(CShortDate) == 4 && sizeof(TSessionId) == 8 && sizeof(TUserMD5Hash) == 16);

} // namespace wyv
