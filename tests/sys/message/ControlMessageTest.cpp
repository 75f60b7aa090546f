/*
 * Exercises the tagged attributes of control messages: a tag byte, a length byte and the value,
 * packed one after another from offset 6. Messages from the create functions are filled through
 * the put methods and read back by tag, both open and sealed, while controlFrame() and view() lay
 * raw bytes under the same readers to show how damaged data is treated. An open frame ends in a
 * 7-byte trailer that records the used length; sealing drops the spare room and trailer and leaves
 * one checksum byte. The last test runs an RSA key exchange over two such messages, whose texts
 * outgrow the one-byte length.
 */
#include "tests/sys/message/FixtureCatalogue.h"

#include "sys/message/ControlMessage.h"
#include "sys/message/MessagePtr.h"

#include "platform/crypto/CryptoPP.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wyv;
using namespace wyv::fixture;

namespace {

using CControlPtr = LMessagePtr<CControlMessage>;

// Attribute bytes as a control frame, sealed or open (with 4 spare bytes).
std::vector<uint8_t> controlFrame(const std::vector<uint8_t>& attributes, bool sealed)
{
    // For four attribute bytes a sealed frame has 6 + 4 + 1 = 11 bytes, and an open one 6 + 4 + 4
    // + 7 = 21 with its trailer at offset 14.
    std::vector<uint8_t> f(6 + attributes.size() + (sealed ? 1 : 4 + 7), 0);
    f[0] = 0x99;
    f[5] = CControlMessage::LOGIN_REQUEST;
    std::copy(attributes.begin(), attributes.end(), f.begin() + 6);
    wire::store16(f.data() + 2, uint16_t(f.size()));
    if (sealed) {
        // Computed last, when the kind, the attributes and the length are in place.
        f.back() = computeMessageChecksum(f.data(), uint16_t(f.size()));
    } else {
        uint8_t* trailer = f.data() + f.size() - 7;
        // The trailer's first word is the offset where the attributes start, the second the number
        // of bytes in use, without the spare ones.
        wire::store16(trailer, 6);
        wire::store16(trailer + 2, uint16_t(attributes.size()));
    }
    return f;
}

const CControlMessage* view(const std::vector<uint8_t>& f)
{
    // Nothing is copied: the view is good only while the vector lives and keeps its storage.
    return reinterpret_cast<const CControlMessage*>(f.data());
}

std::string publicKeyHex(const CryptoPP::RSA::PrivateKey& key)
{
    std::string hexText;
    // The encoder owns the sink passed to it, and MessageEnd() flushes what it still holds into
    // the string.
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hexText));
    CryptoPP::RSA::PublicKey(key).DEREncode(encoder);
    encoder.MessageEnd();
    return hexText;
}

} // namespace

TEST(ControlMessage, AttributesAreWrittenAndFoundByTag)
{
    CControlPtr m(createKeepAlive());
    ASSERT_TRUE(m);
    // 6 header bytes, 32 bytes of room and the 7-byte trailer.
    EXPECT_EQ(m->getLength(), 45);
    EXPECT_EQ(m->getKind(), CControlMessage::KEEP_ALIVE);
    EXPECT_EQ(m->getFlags(), 0);
    EXPECT_FALSE(m->hasUserName());
    EXPECT_EQ(m->getUserName(), nullptr);

    ASSERT_TRUE(m->setUserName("ab"));
    // Tag 1, length 3 and the text; the length counts the closing NUL.
    EXPECT_EQ(hex(m->attributesBegin(), 5), "01 03 61 62 00");
    ASSERT_TRUE(m->putString("secret", CControlMessage::TAG_PASSWORD));
    ASSERT_TRUE(m->putUInt16(0x1234, 7));
    ASSERT_TRUE(m->putUInt32(0x89ABCDEF, 8));
    // A second value under the same tag is stored as well, but lookups return the first, "secret".
    // The attributes now take 5 + 9 + 4 + 6 + 7 = 31 bytes, and a 64-bit value would need 10 more.
    ASSERT_TRUE(m->putString("shad", CControlMessage::TAG_PASSWORD));
    EXPECT_FALSE(m->putUInt64(1, 9)); // 32 bytes of room are used up

    // The first pass reads the open message and seals it, the second reads the sealed form. The
    // seal at the end of the second pass must leave the sealed message as it is.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(m->hasUserName());
        EXPECT_STREQ(m->getUserName(), "ab");
        EXPECT_STREQ(m->getPassword(), "secret");
        EXPECT_EQ(m->getUInt16(7), 0x1234);
        EXPECT_EQ(m->getUInt32(8), 0x89ABCDEFu);
        EXPECT_EQ(m->getUInt32(7), 0u); // shorter than asked
        EXPECT_EQ(m->getUInt64(9), 0u);
        const uint8_t* a = m->findAttribute(7);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(CControlMessage::attributeLength(a), 2);
        EXPECT_EQ(CControlMessage::attributeTag(m->nextAttribute(a)), 8);
        m->seal();
    }
    EXPECT_TRUE(isValidMessage(m->bytes()));
    EXPECT_EQ(m->getLength(), 6 + 31 + 1);

    CControlPtr empty(createServerKeyMessage());
    empty->seal();
    EXPECT_EQ(empty->getLength(), 7);
    EXPECT_EQ(empty->findAttribute(0), nullptr);
}

TEST(ControlMessage, SearchStopsAtTheEndOfTheAttributeData)
{
    // Open: bytes past the used length look like an attribute but are not one.
    std::vector<uint8_t> open = controlFrame({1, 2, 'a', 0}, false);
    // Index 10 is the first spare byte, right behind the four attribute bytes at 6 to 9.
    open[10] = 9;
    open[11] = 1;
    EXPECT_EQ(view(open)->findAttribute(9), nullptr);
    EXPECT_STREQ(view(open)->getString(1), "a");
    EXPECT_EQ(view(open)->nextAttribute(view(open)->findAttribute(1)), nullptr);

    // Sealed: the checksum byte is never read as a tag.
    std::vector<uint8_t> sealed = controlFrame({1, 2, 'a', 0}, true);
    EXPECT_EQ(view(sealed)->findAttribute(sealed.back()), nullptr);
}

TEST(ControlMessage, MalformedAttributesReadAsAbsent)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> attributes;
    } cases[] = {
        {"header cut short", {1}},
        {"value past the end", {1, 9, 'a', 'b', 0}},
        {"text without its NUL", {1, 3, 'a', 'b', 'c'}},
        {"long text without its NUL", {1, 2, 'a', 'b'}},
    };
    for (const Case& c : cases) {
        for (bool sealed : {true, false}) {
            const std::vector<uint8_t> f = controlFrame(c.attributes, sealed);
            EXPECT_EQ(view(f)->getString(1), nullptr) << c.what;
            EXPECT_EQ(view(f)->getUInt32(1), 0u) << c.what;
        }
    }
    // A trailer that claims more than the frame holds: no attributes at all.
    std::vector<uint8_t> broken = controlFrame({1, 2, 'a', 0}, false);
    // Five bytes before the end is the trailer's second word, the used length; 400 is far beyond
    // the 21 bytes of the frame.
    wire::store16(broken.data() + broken.size() - 5, 400);
    EXPECT_EQ(view(broken)->findAttribute(1), nullptr);
}

TEST(ControlMessage, ValuesLongerThan255BytesMustBeTexts)
{
    CControlPtr m(createClientKeyMessage());
    const std::vector<uint8_t> binary(300, 0);
    // The one-byte length cannot express 300, and that the last byte is zero does not make the
    // value a text. Room is not the reason: this kind of message takes the longer key text below.
    EXPECT_FALSE(m->putAttribute(binary.data(), binary.size(), 3));
    const std::string exact(255, 'x'); // 256 bytes: stored length 0
    ASSERT_TRUE(m->putString(exact.c_str(), 3));
    // Found again only if the reader steps over the 256 bytes before it by looking for the NUL,
    // since the stored length of 0 says nothing about them.
    ASSERT_TRUE(m->putUInt16(7, 4));
    EXPECT_EQ(m->getString(3), exact);
    EXPECT_EQ(m->getUInt16(4), 7);
    EXPECT_EQ(CControlMessage::attributeLength(m->findAttribute(3)), 0);
}

TEST(ControlMessage, KeyExchangeWithARealRsaKey)
{
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::RSA::PrivateKey clientKey;
    clientKey.GenerateRandomWithKeySize(rng, 1024);
    // The exponent affects the size of the encoded key: 17 takes one byte, and the key comes to
    // 160 bytes, or 320 hex digits and a NUL. A larger exponent would break the 321 below.
    ASSERT_EQ(clientKey.GetPublicExponent(), CryptoPP::Integer(17));
    const std::string keyHex = publicKeyHex(clientKey);
    ASSERT_EQ(keyHex.size() + 1, 321u);

    // The client's kind-4 message, with an attribute after the long text.
    CControlPtr clientMessage(createClientKeyMessage());
    ASSERT_EQ(clientMessage->getKind(), CControlMessage::CLIENT_KEY);
    ASSERT_TRUE(clientMessage->putString(keyHex.c_str(), 1));
    ASSERT_TRUE(clientMessage->putString("after", 3));
    EXPECT_EQ(CControlMessage::attributeLength(clientMessage->findAttribute(1)), 321 % 256);
    clientMessage->seal();
    ASSERT_TRUE(isValidMessage(clientMessage->bytes()));
    // Comparing a null pointer with a std::string is undefined, so a missing text has to stop the
    // test here.
    ASSERT_NE(clientMessage->getString(1), nullptr);
    EXPECT_EQ(clientMessage->getString(1), keyHex);
    EXPECT_STREQ(clientMessage->getString(3), "after");

    // The server reads the key and answers with the secret under it.
    CryptoPP::RSA::PublicKey serverView;
    // With true the source pumps all its input at once, and a decoder with nothing attached keeps
    // its output for BERDecode to read.
    CryptoPP::StringSource keySource(clientMessage->getString(1), true, new CryptoPP::HexDecoder);
    serverView.BERDecode(keySource);
    const std::string secret = "0123456789abcdef0123";
    std::string cipherHex;
    CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(serverView);
    CryptoPP::StringSource encrypting(
        secret, true,
        new CryptoPP::PK_EncryptorFilter(rng, encryptor,
                                         new CryptoPP::HexEncoder(new CryptoPP::StringSink(cipherHex))));
    // A 1024-bit key gives 128 cipher bytes, so 256 hex digits and a NUL. That is stored as 257 %
    // 256 = 1, the length checked below.
    ASSERT_EQ(cipherHex.size() + 1, 257u);
    CControlPtr serverMessage(createServerKeyMessage());
    ASSERT_TRUE(serverMessage->putString(cipherHex.c_str(), 2));
    serverMessage->seal();
    EXPECT_EQ(CControlMessage::attributeLength(serverMessage->findAttribute(2)), 1);

    // The client recovers the secret from the kind-5 message.
    ASSERT_NE(serverMessage->getPassword(), nullptr);
    std::string recovered;
    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(clientKey);
    CryptoPP::StringSource decrypting(serverMessage->getPassword(), true,
                                      new CryptoPP::HexDecoder(new CryptoPP::PK_DecryptorFilter(
                                          rng, decryptor, new CryptoPP::StringSink(recovered))));
    EXPECT_EQ(recovered, secret);
}
