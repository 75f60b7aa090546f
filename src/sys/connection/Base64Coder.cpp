#include "sys/connection/Base64Coder.h"

#include "platform/crypto/CryptoPP.h"

#include <cstring>

namespace wyv {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    const char* p = c ? std::strchr(ALPHABET, c) : nullptr;
    return p ? static_cast<int>(p - ALPHABET) : -1;
}

} // namespace

void Base64Coder::setup(Buffer& buffer, size_t size)
{
    const size_t capacity = (size / 4096 + 1) * 4096;
    if (capacity > buffer.capacity) {
        buffer.data = std::make_unique<uint8_t[]>(capacity);
        buffer.capacity = capacity;
    }
    std::memset(buffer.data.get(), 0, buffer.capacity);
    buffer.length = 0;
}

void Base64Coder::setupText(size_t size) { setup(m_text, size); }
void Base64Coder::setupBytes(size_t size) { setup(m_bytes, size); }

bool Base64Coder::isWhitespace(char c) { return c == ' ' || (c >= 7 && c <= 13); }

void Base64Coder::copyEncoded(const char* text, size_t n)
{
    setupText(n);
    for (size_t i = 0; i < n; ++i)
        if (!isWhitespace(text[i]))
            m_text.data[m_text.length++] = static_cast<uint8_t>(text[i]);
}

void Base64Coder::copyPlain(const uint8_t* bytes, size_t n)
{
    setupBytes(n);
    if (n)
        std::memcpy(m_bytes.data.get(), bytes, n);
    m_bytes.length = n;
}

void Base64Coder::split(const uint8_t* three, uint8_t* four)
{
    four[0] = three[0] >> 2;
    four[1] = static_cast<uint8_t>((three[0] & 3) << 4 | three[1] >> 4);
    four[2] = static_cast<uint8_t>((three[1] & 15) << 2 | three[2] >> 6);
    four[3] = three[2] & 63;
}

void Base64Coder::join(const uint8_t* four, uint8_t* three)
{
    three[0] = static_cast<uint8_t>(four[0] << 2 | four[1] >> 4);
    three[1] = static_cast<uint8_t>(four[1] << 4 | four[2] >> 2);
    three[2] = static_cast<uint8_t>(four[2] << 6 | four[3]);
}

void Base64Coder::encodeGroup(const uint8_t* in, size_t count, char* out)
{
    uint8_t three[3] = {};
    std::memcpy(three, in, count < 3 ? count : 3);
    uint8_t four[4];
    split(three, four);
    for (size_t i = 0; i < 4; ++i)
        out[i] = i <= count ? ALPHABET[four[i]] : '=';
}

size_t Base64Coder::decodeGroup(const char* in, uint8_t* out)
{
    uint8_t four[4] = {};
    size_t have = 0;
    while (have < 4 && in[have] != '=') {
        four[have] = static_cast<uint8_t>(valueOf(in[have]));
        ++have;
    }
    join(four, out);
    return have > 1 ? have - 1 : 0;
}

const char* Base64Coder::encode(const uint8_t* bytes, size_t n, size_t& length)
{
    copyPlain(bytes, n);
    length = (n + 2) / 3 * 4;
    setupText(length + 1);
    // NOLINTNEXTLINE(bugprone-unused-raii): the source pumps all its input through while it is made
    CryptoPP::ArraySource(
        m_bytes.data.get(), n, true,
        new CryptoPP::Base64Encoder(new CryptoPP::ArraySink(m_text.data.get(), length), false /* no line breaks */));
    m_text.length = length;
    return reinterpret_cast<const char*>(m_text.data.get());
}

const uint8_t* Base64Coder::decode(const char* text, size_t n, size_t& length)
{
    length = 0;
    copyEncoded(text, n);
    const auto* t = reinterpret_cast<const char*>(m_text.data.get());
    // Crypto++ skips what is outside the alphabet; such a text is refused
    // here instead, as is anything after the padding.
    size_t digits = 0;
    bool padded = false;
    for (size_t i = 0; i < m_text.length; ++i) {
        if (t[i] == '=') {
            padded = true;
        } else if (padded || valueOf(t[i]) < 0) {
            return nullptr;
        } else {
            ++digits;
        }
    }
    if (digits % 4 == 1)
        return nullptr;
    length = digits / 4 * 3 + (digits % 4 ? digits % 4 - 1 : 0);
    setupBytes(length);
    // NOLINTNEXTLINE(bugprone-unused-raii): the source pumps all its input through while it is made
    CryptoPP::ArraySource(m_text.data.get(), digits, true,
                          new CryptoPP::Base64Decoder(new CryptoPP::ArraySink(m_bytes.data.get(), length)));
    m_bytes.length = length;
    return m_bytes.data.get();
}

} // namespace wyv
