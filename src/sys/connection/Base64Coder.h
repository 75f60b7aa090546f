#pragma once
// The Base64 coder of the proxy exchange: standard Base64 (RFC 4648), no line
// breaks, into buffers the coder owns. A result points into them and stays
// valid until the next call or the coder's end.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace wyv {

class Base64Coder {
public:
    Base64Coder() = default;
    virtual ~Base64Coder() = default;
    Base64Coder(const Base64Coder&) = delete;
    Base64Coder& operator=(const Base64Coder&) = delete;

    // The text of the bytes, NUL-terminated; length is the text's without the NUL.
    virtual const char* encode(const uint8_t* bytes, size_t n, size_t& length);
    // The bytes of the text; the characters 7 to 13 and the blank are dropped
    // first. Null (length 0) when anything else outside the alphabet is in
    // it, something follows the padding, or a final group has one character.
    virtual const uint8_t* decode(const char* text, size_t n, size_t& length);

    // Each buffer grows to the next multiple of 4096 above the size asked
    // for and is zero-filled when set up.
    virtual void setupText(size_t size);
    virtual void setupBytes(size_t size);
    // Encoded input into the text buffer, blanks dropped.
    virtual void copyEncoded(const char* text, size_t n);
    virtual void copyPlain(const uint8_t* bytes, size_t n);
    // Up to three bytes to four characters, padded.
    virtual void encodeGroup(const uint8_t* in, size_t count, char* out);
    // Four characters (pads included) to up to three bytes; the count of bytes.
    virtual size_t decodeGroup(const char* in, uint8_t* out);
    virtual void split(const uint8_t* three, uint8_t* four);
    virtual void join(const uint8_t* four, uint8_t* three);
    virtual bool isWhitespace(char c);

    size_t textCapacity() const { return m_text.capacity; }
    size_t bytesCapacity() const { return m_bytes.capacity; }

private:
    struct Buffer {
        std::unique_ptr<uint8_t[]> data;
        size_t capacity = 0;
        size_t length = 0;
    };
    static void setup(Buffer& buffer, size_t size);

    Buffer m_text;
    Buffer m_bytes;
};

} // namespace wyv
