#include "sys/connection/LinkFilters.h"

#include "sys/memory/MsgAllocator.h"
#include "sys/message/ControlMessage.h"

#include "platform/crypto/CryptoPP.h"

namespace wyv {

namespace {

constexpr uint8_t ATTR_PUBLIC_KEY = 1;
constexpr uint8_t ATTR_SECRET = 2;

using Encryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Encryptor;
using Decryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Decryptor;

std::string hexOf(const std::string& bytes)
{
    std::string out;
    // NOLINTNEXTLINE(bugprone-unused-raii): the source pumps all its input through while it is made
    CryptoPP::StringSource(bytes, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), true));
    return out;
}

std::string bytesOf(const std::string& hex)
{
    std::string out;
    // NOLINTNEXTLINE(bugprone-unused-raii): the source pumps all its input through while it is made
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(out)));
    return out;
}

bool isControl(const CWyvMessage& m) { return (m.getFlags() & CWyvMessage::FLAG_FAMILY_MASK) == 0; }
bool isSecure(const CWyvMessage& m) { return (m.getFlags() & CWyvMessage::FLAG_SECURE) != 0; }
uint8_t kindOf(const CWyvMessage& m) { return m.getLength() > 5 ? m.bytes()[5] : 0; }

} // namespace

static void replaceIfNew(LMessagePtr<CWyvMessage>& message, WYV_Data_Block* block)
{
    if (block != message.block())
        message = LMessagePtr<CWyvMessage>(block);
}

// ---- client end ----------------------------------------------------------------

bool CClientEncryptionFilter::hasSecret()
{
    wyv::LockGuard guard(m_lock);
    return !m_secret.empty();
}

bool CClientEncryptionFilter::onSend(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>& message)
{
    wyv::UniqueLock lock(m_lock);
    if (m_secret.empty()) {
        if (!isControl(*message) || !m_privateKeyHex.empty() || kindOf(*message) != CControlMessage::LOGIN_REQUEST)
            return true;
        m_heldLogin = message;
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::InvertibleRSAFunction key;
        key.Initialize(rng, 1024, 17);
        CryptoPP::RSA::PrivateKey privateKey(key);
        CryptoPP::RSA::PublicKey publicKey(key);
        std::string der;
        CryptoPP::StringSink privateSink(der);
        privateKey.Save(privateSink);
        m_privateKeyHex = hexOf(der);
        der.clear();
        CryptoPP::StringSink publicSink(der);
        publicKey.Save(publicSink);
        const std::string publicHex = hexOf(der);
        LMessagePtr<CWyvMessage> keyMessage(createClientKeyMessage());
        auto* control = static_cast<CControlMessage*>(keyMessage.buffer());
        control->putString(publicHex.c_str(), ATTR_PUBLIC_KEY);
        control->seal();
        message = keyMessage;
        return false;
    }
    if (isSecure(*message))
        replaceIfNew(message, message->encryptBody(reinterpret_cast<const uint8_t*>(m_secret.data()), m_secret.size()));
    return false;
}

bool CClientEncryptionFilter::onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool)
{
    // What to do with a frame in the clear that is no control message (every
    // quote of a feed that sends them so) is the frame's own: it takes no lock.
    if (!isSecure(*message) && !isControl(*message))
        return false;
    wyv::UniqueLock lock(m_lock);
    // The key message travels in the clear. A secure frame's kind byte is
    // cipher text and matches SERVER_KEY once in 256 frames: it is never read
    // before the body is decrypted.
    if (isSecure(*message)) {
        if (!m_secret.empty())
            replaceIfNew(message,
                         message->decryptBody(reinterpret_cast<const uint8_t*>(m_secret.data()), m_secret.size()));
        return false;
    }
    if (isControl(*message) && kindOf(*message) == CControlMessage::SERVER_KEY) {
        const char* secretHex = static_cast<const CControlMessage&>(*message).getString(ATTR_SECRET);
        if (!m_secret.empty() || !secretHex || m_privateKeyHex.empty())
            return true;
        const std::string der = bytesOf(m_privateKeyHex);
        CryptoPP::StringSource source(der, true);
        CryptoPP::RSA::PrivateKey privateKey;
        privateKey.Load(source);
        Decryptor decryptor(privateKey);
        CryptoPP::AutoSeededRandomPool rng;
        std::string secret;
        // NOLINTNEXTLINE(bugprone-unused-raii): the source pumps all its input through while it is made
        CryptoPP::StringSource(bytesOf(secretHex), true,
                               new CryptoPP::PK_DecryptorFilter(rng, decryptor, new CryptoPP::StringSink(secret)));
        m_secret = secret;
        LMessagePtr<CWyvMessage> held = std::move(m_heldLogin);
        lock.unlock();
        if (held)
            handler.send(held);
        return true;
    }
    return false;
}

// ---- serving end -----------------------------------------------------------------

bool CServerEncryptionFilter::hasSecret()
{
    wyv::LockGuard guard(m_lock);
    return !m_secret.empty();
}

bool CServerEncryptionFilter::onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool)
{
    wyv::UniqueLock lock(m_lock);
    if (!isSecure(*message) && isControl(*message) && kindOf(*message) == CControlMessage::CLIENT_KEY &&
        m_secret.empty()) {
        const char* keyHex = static_cast<const CControlMessage&>(*message).getString(ATTR_PUBLIC_KEY);
        if (!keyHex)
            return true;
        const std::string der = bytesOf(keyHex);
        CryptoPP::StringSource source(der, true);
        CryptoPP::RSA::PublicKey publicKey;
        publicKey.Load(source);
        Encryptor encryptor(publicKey);
        std::string secret(encryptor.FixedMaxPlaintextLength(), '\0');
        CryptoPP::NonblockingRng().GenerateBlock(reinterpret_cast<CryptoPP::byte*>(secret.data()), secret.size());
        CryptoPP::AutoSeededRandomPool rng;
        std::string cipher;
        // NOLINTNEXTLINE(bugprone-unused-raii): the source pumps all its input through while it is made
        CryptoPP::StringSource(secret, true,
                               new CryptoPP::PK_EncryptorFilter(rng, encryptor, new CryptoPP::StringSink(cipher)));
        m_secret = secret;
        lock.unlock();
        LMessagePtr<CWyvMessage> reply(createServerKeyMessage());
        auto* control = static_cast<CControlMessage*>(reply.buffer());
        control->putString(hexOf(cipher).c_str(), ATTR_SECRET);
        control->seal();
        handler.send(reply);
        return true;
    }
    if (isSecure(*message) && !m_secret.empty())
        replaceIfNew(message, message->decryptBody(reinterpret_cast<const uint8_t*>(m_secret.data()), m_secret.size()));
    return false;
}

bool CServerEncryptionFilter::onSend(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>& message)
{
    // The flag is the message's own: a frame in the clear (most of a fan-out)
    // takes no lock.
    if (!isSecure(*message))
        return false;
    wyv::LockGuard guard(m_lock);
    if (!m_secret.empty())
        replaceIfNew(message, message->encryptBody(reinterpret_cast<const uint8_t*>(m_secret.data()), m_secret.size()));
    return false;
}

} // namespace wyv
