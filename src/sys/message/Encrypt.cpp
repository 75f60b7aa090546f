// Encrypted bodies: the link's pass-phrase format (DES-EDE2 with an
// HMAC-SHA1 check), which is Crypto++'s legacy pass-phrase encryptor.
#include "sys/message/WyvMessage.h"

#include "sys/memory/MsgAllocator.h"

#include "platform/crypto/CryptoPP.h"

#include <cstring>
#include <string>

namespace wyv {

namespace {

// A frame of a 5-byte header and body bytes, bytes 0-3 copied from the source.
WYV_Data_Block* frameWithBody(const CWyvMessage& source, const std::string& body, uint8_t flags)
{
    const size_t total = CWyvMessage::COMPRESSED_HEADER_SIZE + body.size();
    if (total > 0xFFFF)
        return nullptr;
    auto* buffer = static_cast<uint8_t*>(msgAllocatorAllocate(total));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, source.bytes(), 4);
    wire::store16(buffer + 2, static_cast<uint16_t>(total));
    buffer[4] = flags;
    std::memcpy(buffer + 5, body.data(), body.size()); // NOLINT(bugprone-not-null-terminated-result): bytes, not text
    return wrapMessage(reinterpret_cast<CWyvMessage*>(buffer));
}

} // namespace

WYV_Data_Block* CWyvMessage::encryptBody(const uint8_t* secret, size_t length) const
{
    std::string out;
    CryptoPP::LegacyEncryptorWithMAC encryptor(secret, length, new CryptoPP::StringSink(out));
    encryptor.Put(bytes() + 5, getLength() - 5u);
    encryptor.MessageEnd();
    return frameWithBody(*this, out, getFlags() | FLAG_SECURE);
}

WYV_Data_Block* CWyvMessage::decryptBody(const uint8_t* secret, size_t length) const
{
    std::string out;
    CryptoPP::LegacyDecryptorWithMAC decryptor(secret, length, new CryptoPP::StringSink(out), true);
    decryptor.Put(bytes() + 5, getLength() - 5u);
    decryptor.MessageEnd();
    return frameWithBody(*this, out, getFlags() & ~FLAG_SECURE);
}

} // namespace wyv
