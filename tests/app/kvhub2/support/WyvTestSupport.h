// Helpers of the kvhub2 gateway feed tests.
#pragma once

#include <initializer_list>
#include <string>

#include "app/kvhub2/feed/codec/WyvMessaging.h"

namespace ulmar::test {

// The full text of the E that fn throws, or "<nothing thrown>".
template <typename E, typename Fn>
std::string thrownText(Fn fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

} // namespace ulmar::test

namespace ulmar::test {

// Body bytes for tests: fixed-size fields carry no size prefix, variable ones
// the shortest prefix.
class TBodyBuilder {
public:
    TBodyBuilder& Fixed(int fieldId, const TBytes& value)
    {
        Id(fieldId);
        FBytes.insert(FBytes.end(), value.begin(), value.end());
        return *this;
    }
    TBodyBuilder& Var(int fieldId, const TBytes& value)
    {
        Id(fieldId);
        Prefix(value.size());
        FBytes.insert(FBytes.end(), value.begin(), value.end());
        return *this;
    }
    TBodyBuilder& Text(int fieldId, const std::string& text)
    {
        TBytes v(text.begin(), text.end());
        v.push_back(0);
        return Var(fieldId, v);
    }
    TBodyBuilder& U8(int fieldId, std::uint8_t v) { return Fixed(fieldId, {v}); }
    TBodyBuilder& U16(int fieldId, std::uint16_t v) { return Fixed(fieldId, Le(v, 2)); }
    TBodyBuilder& U32(int fieldId, std::uint32_t v) { return Fixed(fieldId, Le(v, 4)); }
    TBodyBuilder& U64(int fieldId, std::uint64_t v) { return Fixed(fieldId, Le(v, 8)); }
    TBodyBuilder& Group(int fieldId, const TBodyBuilder& inner) { return Var(fieldId, inner.Bytes()); }
    // A repeated group: one field whose value is the elements, each with its size prefix.
    TBodyBuilder& List(int fieldId, std::initializer_list<TBodyBuilder> elements)
    {
        TBodyBuilder run;
        for (const auto& e : elements) {
            run.Prefix(e.Bytes().size());
            run.FBytes.insert(run.FBytes.end(), e.Bytes().begin(), e.Bytes().end());
        }
        return Var(fieldId, run.Bytes());
    }
    const TBytes& Bytes() const { return FBytes; }

    static TBytes Le(std::uint64_t v, int n)
    {
        TBytes out;
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
        return out;
    }

private:
    void Id(int id)
    {
        FBytes.push_back(static_cast<std::uint8_t>(id & 0xFF));
        FBytes.push_back(static_cast<std::uint8_t>((id >> 8) & 0xFF));
    }
    void Prefix(std::size_t n)
    {
        if (n < 128) {
            FBytes.push_back(static_cast<std::uint8_t>(0x80 | n));
        } else {
            FBytes.push_back(static_cast<std::uint8_t>((n >> 8) & 0x7F));
            FBytes.push_back(static_cast<std::uint8_t>(n & 0xFF));
        }
    }
    TBytes FBytes;
};

// A whole raw message with a true length and checksum.
inline TBytes RawMessage(int typeId, const TBytes& body, std::uint32_t sequence = 0, std::uint8_t flags = 0x02)
{
    TBytes m = {0x99, 0, 0, 0, flags, static_cast<std::uint8_t>(typeId & 0xFF), static_cast<std::uint8_t>(typeId >> 8)};
    const TBytes seq = TBodyBuilder::Le(sequence, 4);
    m.insert(m.end(), seq.begin(), seq.end());
    m.insert(m.end(), body.begin(), body.end());
    m.push_back(0);
    m[2] = static_cast<std::uint8_t>(m.size() & 0xFF);
    m[3] = static_cast<std::uint8_t>(m.size() >> 8);
    m.back() = WyvChecksum(m.data(), m.size());
    return m;
}

} // namespace ulmar::test
