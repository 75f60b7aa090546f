// The link filters on real links: the key exchange with a real 1024-bit key,
// checked against the openssl command both ways, encrypted and packed frames,
// and the compression threshold.
#include "tests/sys/connection/LinkTransport.h"
#include "tests/sys/connection/RunTool.h"

#include "sys/connection/LinkFilters.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TraceCapture.h"
#include "tests/sys/message/FixtureCatalogue.h"

#include "platform/crypto/CryptoPP.h"
#include <zlib.h>

#include <gtest/gtest.h>

namespace wyv::test {
namespace {

// Fixture for the filter tests. The folder in m_dir is where keys, secrets and cipher texts change
// hands as files, since the openssl command reads and writes them there.
class KeyExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before each test of the fixture, so the catalogue is registered repeatedly when
        // several tests share a process.
        fixture::registerCatalogue();
        m_dir = freshFolder("keys");
    }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    std::string m_dir;
};

// Passing true makes the source pump everything through the decoder inside its constructor, so out
// is complete on the next line. Each filter owns the one attached to it, which is why the bare new
// needs no delete.
std::string hexDecode(const std::string& hex)
{
    std::string out;
    CryptoPP::StringSource source(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(out)));
    return out;
}

std::string hexEncode(const std::string& bytes)
{
    std::string out;
    CryptoPP::StringSource source(bytes, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), true));
    return out;
}

// The secure flag is what asks the encryption filter to encrypt this message. Sealing comes last,
// once the flag and both strings are in place.
LMessagePtr<CWyvMessage> loginRequest(const char* user)
{
    LMessagePtr<CWyvMessage> login(createControlMessage(CControlMessage::LOGIN_REQUEST, 512));
    auto* c = static_cast<CControlMessage*>(login.buffer());
    c->setFlags(CWyvMessage::FLAG_SECURE);
    c->setUserName(user);
    c->putString("pw", CControlMessage::TAG_PASSWORD);
    c->seal();
    return login;
}

// The tag tells the two directions apart: callers pass 1 for a client's public key and 2 for the
// server's encrypted secret. The value travels as hex text, so c_str() cannot cut it short at a
// NUL.
LMessagePtr<CWyvMessage> keyMessage(WYV_Data_Block* block, uint8_t tag, const std::string& hex)
{
    LMessagePtr<CWyvMessage> m(block);
    auto* c = static_cast<CControlMessage*>(m.buffer());
    EXPECT_TRUE(c->putString(hex.c_str(), tag));
    c->seal();
    return m;
}

// What arrives of a secure frame: the same bytes with the secure bit cleared.
Bytes asDecrypted(Bytes f)
{
    // Byte 4 of a frame holds its flags. Callers compare whole frames, so every other byte, the
    // closing checksum included, is expected to arrive exactly as it was sealed.
    f[4] &= ~CWyvMessage::FLAG_SECURE;
    return f;
}

Bytes secureApp(const std::string& address, size_t pad) { return appFrame(address, 0, pad, CWyvMessage::FLAG_SECURE); }

// Plays the server by hand. The filter answers the first login by sending its public key and
// holding the login back; openssl then encrypts a secret with that key, and the secret's arrival
// releases the login in encrypted form.
TEST_F(KeyExchangeTest, ClientKeyLoadsInOpensslAndAnOpensslSecretUnlocksTheLogin)
{
    // The test keeps its own reference so that it can still ask the filter for hasSecret() after
    // the link has taken it.
    LSmartPointer<CClientEncryptionFilter> filter(new CClientEncryptionFilter);
    CLink link(CLinkOptions{DIRECTION_OUTGOING}, {filter.raw()});
    auto login = loginRequest("alice");
    // Copied before the send, so the later comparison is with the login as it was built, whatever
    // the filter does to the message.
    const Bytes plainLogin = bytesOf(*login);
    auto early = messageOf(appFrame("EARLY", 0, 0, 0));
    EXPECT_FALSE(link.handler->send(early)); // no secret yet

    // The send succeeds although the login does not go out yet: the next frame the peer reads is
    // the client's key.
    ASSERT_TRUE(link.handler->send(login));
    const Bytes keyFrame = link.peer.readFrame();
    ASSERT_GT(keyFrame.size(), 6u);
    EXPECT_EQ(CControlMessage::CLIENT_KEY, keyFrame[5]);
    // The key frame itself must be in the clear, as the two ends share no secret at this point.
    EXPECT_EQ(0, keyFrame[4] & 0x80);
    auto key = messageOf(keyFrame);
    const char* publicHex = static_cast<const CControlMessage&>(*key).getString(1);
    ASSERT_NE(nullptr, publicHex);
    // 320 hex digits are 160 bytes of DER: 132 for the 1024-bit modulus with its leading zero, 3
    // for the exponent 17, and 25 for the algorithm identifier and the wrapping headers.
    EXPECT_EQ(320u, std::strlen(publicHex));
    writeText(path("client.der"), hexDecode(publicHex));
    ASSERT_EQ(0, runTool({"openssl", "pkey", "-pubin", "-inform", "DER", "-in", path("client.der"), "-text", "-noout"},
                         path("client.txt")));
    const std::string text = readText(path("client.txt"));
    EXPECT_NE(std::string::npos, text.find("Public-Key: (1024 bit)")) << text;
    EXPECT_NE(std::string::npos, text.find("Exponent: 17 (0x11)")) << text;

    // Everything else stays blocked while the exchange is under way.
    auto keepAlive = LMessagePtr<CWyvMessage>(createKeepAlive());
    // Even a keep-alive is refused, and so is a second login: the one being held is the only
    // message accepted before the secret arrives.
    EXPECT_FALSE(link.handler->send(keepAlive));
    auto second = loginRequest("again");
    EXPECT_FALSE(link.handler->send(second));

    // 86 bytes is the most that OAEP with SHA-1 fits under a 1024-bit key: 128 - 2 * 20 - 2.
    std::string secret(86, '\0');
    // The very first byte is 0 (0 * 37), so any code that treated the secret as a C string would
    // see it as empty. It has to be carried with its length throughout.
    for (size_t i = 0; i < secret.size(); ++i)
        secret[i] = static_cast<char>(i * 37); // NUL bytes included
    writeText(path("secret.bin"), secret);
    // The padding and its digest are spelled out because both sides must use the same pair; with
    // any other choice the filter could not recover the secret.
    ASSERT_EQ(0, runTool({"openssl", "pkeyutl", "-encrypt", "-pubin", "-keyform", "DER", "-inkey", path("client.der"),
                          "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha1", "-in",
                          path("secret.bin"), "-out", path("secret.enc")}));
    const std::string cipherHex = hexEncode(readText(path("secret.enc")));
    // RSA output is as long as the modulus whatever the input: 128 bytes, 256 hex digits.
    ASSERT_EQ(256u, cipherHex.size());
    link.peer.send(bytesOf(*keyMessage(createServerKeyMessage(), 2, cipherHex)));

    const Bytes wireLogin = link.peer.readFrame();
    ASSERT_GT(wireLogin.size(), 5u);
    EXPECT_EQ(0x80, wireLogin[4] & 0x80);
    // Decrypting with the bytes openssl was given, not with anything asked of the filter, shows
    // that the filter recovered exactly that secret.
    auto decrypted = LMessagePtr<CWyvMessage>(
        messageOf(wireLogin)->decryptBody(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()));
    EXPECT_EQ(asDecrypted(plainLogin), bytesOf(*decrypted));
    EXPECT_TRUE(filter->hasSecret());
}

// The other direction: openssl makes the key pair and plays the client, and the filter under test
// picks the secret and returns it encrypted.
TEST_F(KeyExchangeTest, ServerSecretDecryptsInOpensslAndTamperedFramesAreDropped)
{
    // Size and exponent match those the client filter's own key shows in the test above.
    ASSERT_EQ(0, runTool({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-pkeyopt",
                          "rsa_keygen_pubexp:17", "-out", path("peer.pem")}));
    ASSERT_EQ(0, runTool({"openssl", "pkey", "-in", path("peer.pem"), "-pubout", "-outform", "DER", "-out",
                          path("peer.der")}));
    CLink link(CLinkOptions{DIRECTION_ACCEPTED}, {new CServerEncryptionFilter});
    link.peer.send(bytesOf(*keyMessage(createClientKeyMessage(), 1, hexEncode(readText(path("peer.der"))))));
    const Bytes reply = link.peer.readFrame();
    ASSERT_GT(reply.size(), 6u);
    EXPECT_EQ(CControlMessage::SERVER_KEY, reply[5]);
    const char* cipherHex = static_cast<const CControlMessage&>(*messageOf(reply)).getString(2);
    ASSERT_NE(nullptr, cipherHex);
    EXPECT_EQ(256u, std::strlen(cipherHex));
    writeText(path("reply.enc"), hexDecode(cipherHex));
    ASSERT_EQ(
        0, runTool({"openssl", "pkeyutl", "-decrypt", "-inkey", path("peer.pem"), "-pkeyopt", "rsa_padding_mode:oaep",
                    "-pkeyopt", "rsa_oaep_md:sha1", "-in", path("reply.enc"), "-out", path("reply.bin")}));
    const std::string secret = readText(path("reply.bin"));
    // The filter's secret fills the OAEP limit as well, 86 bytes for a 1024-bit key.
    ASSERT_EQ(86u, secret.size());
    EXPECT_TRUE(link.owner->received().empty()); // the key message is the filter's

    auto login = loginRequest("bob");
    auto sealed =
        LMessagePtr<CWyvMessage>(login->encryptBody(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()));
    Bytes tampered = bytesOf(*sealed);
    // One flipped bit in the middle of the frame, well past the five header bytes, so the length
    // and flags still read correctly and only the encrypted body is wrong.
    tampered[tampered.size() / 2] ^= 0x01;
    link.peer.send(tampered);
    // The intact frame follows on the same stream. Once it has been delivered, the altered one
    // before it has already been dealt with.
    link.peer.send(bytesOf(*sealed));
    ASSERT_TRUE(link.owner->waitMessages(1));
    // waitMessages(1) returns as soon as one message is in; the pause gives an unwanted second one
    // time to show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(1u, link.owner->received().size());
    EXPECT_EQ(asDecrypted(bytesOf(*login)), link.owner->received()[0]);
    EXPECT_FALSE(link.handler->isBroken());
}

// A secure frame's first body byte is cipher text, so one frame in 256
// starts with the byte of the server's key message: a login reply like that
// must still reach the link's owner, not be taken for a second key.
TEST_F(KeyExchangeTest, SecureReplyWhoseCipherStartsWithTheKeyKindIsDelivered)
{
    LSmartPointer<CClientEncryptionFilter> filter(new CClientEncryptionFilter);
    CLink link(CLinkOptions{DIRECTION_OUTGOING}, {filter.raw()});
    auto login = loginRequest("dave");
    ASSERT_TRUE(link.handler->send(login));
    auto key = messageOf(link.peer.readFrame());
    const char* publicHex = static_cast<const CControlMessage&>(*key).getString(1);
    ASSERT_NE(nullptr, publicHex);
    CryptoPP::StringSource der(hexDecode(publicHex), true);
    CryptoPP::RSA::PublicKey publicKey;
    publicKey.Load(der);
    // The same scheme as the openssl options used above, OAEP with SHA-1, done in process here
    // because this test is about what follows the exchange.
    CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Encryptor encryptor(publicKey);
    const std::string secret(86, 'k');
    std::string cipher;
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::StringSource source(secret, true,
                                  new CryptoPP::PK_EncryptorFilter(rng, encryptor, new CryptoPP::StringSink(cipher)));
    link.peer.send(bytesOf(*keyMessage(createServerKeyMessage(), 2, hexEncode(cipher))));
    ASSERT_GT(link.peer.readFrame().size(), 5u); // the held login, sent once the secret is in
    ASSERT_TRUE(filter->hasSecret());

    const auto* key8 = reinterpret_cast<const uint8_t*>(secret.data());
    LMessagePtr<CWyvMessage> plain(createLoginReplyMessage(41, 0, 1));
    static_cast<CControlMessage*>(plain.buffer())->seal();
    const Bytes expected = asDecrypted(bytesOf(*plain));
    LMessagePtr<CWyvMessage> lookalike;
    // Each encryption of the same reply gives different cipher text, so repeating it finds the
    // wanted first byte after about 256 tries on average. The bound only stops the loop from
    // running forever if the cipher text never varied.
    for (int i = 0; i < 100000 && !lookalike; ++i) {
        LMessagePtr<CWyvMessage> sealed(plain->encryptBody(key8, secret.size()));
        // Byte 5 is the first after the header: the message kind in a clear control frame, cipher
        // text in a secure one.
        if (sealed->bytes()[5] == CControlMessage::SERVER_KEY)
            lookalike = sealed;
    }
    ASSERT_TRUE(lookalike);
    link.peer.send(bytesOf(*lookalike));
    // An ordinary encryption of the same reply follows. It decrypts only if the filter still holds
    // the first secret after the lookalike has passed through.
    link.peer.send(bytesOf(*LMessagePtr<CWyvMessage>(plain->encryptBody(key8, secret.size()))));
    ASSERT_TRUE(link.owner->waitMessages(2));
    for (const Bytes& got : link.owner->received())
        EXPECT_EQ(expected, got);
}

// Two handlers joined over loopback, each with an encryption filter, a zip filter and a recorder.
// Both ends add them in the same order, and the recorders are expected to see frames already
// decrypted and unpacked.
struct CPair {
    LSmartPointer<CConnectionHandler> client{new CConnectionHandler};
    LSmartPointer<CConnectionHandler> server{new CConnectionHandler};
    LSmartPointer<CRecorder> clientOwner{new CRecorder};
    LSmartPointer<CRecorder> serverOwner{new CRecorder};
    LSmartPointer<CClientEncryptionFilter> clientFilter{new CClientEncryptionFilter};
    LSmartPointer<CServerEncryptionFilter> serverFilter{new CServerEncryptionFilter};

    explicit CPair(int threshold)
    {
        auto [a, b] = loopbackPair();
        client->setDirection(DIRECTION_OUTGOING);
        client->setPeerText("127.0.0.1:1");
        server->setDirection(DIRECTION_ACCEPTED);
        client->addObserver(clientFilter.raw(), false);
        client->addObserver(new CConnectionZipFilter(threshold), false);
        client->addObserver(clientOwner.raw(), false);
        server->addObserver(serverFilter.raw(), false);
        server->addObserver(new CConnectionZipFilter(threshold), false);
        server->addObserver(serverOwner.raw(), false);
        // The handlers are opened only after all observers are in place, so no frame can arrive
        // before a filter is there to handle it.
        openHandler(*client, a);
        openHandler(*server, b);
    }
    // Both ends are disconnected while the filters and recorders are still alive; the members are
    // released only after this body has run.
    ~CPair()
    {
        client->disconnect(0);
        server->disconnect(0);
    }
};

TEST_F(KeyExchangeTest, FiltersOnBothEndsAgreeAndCarryPackedSecureFrames)
{
    CPair pair(100);
    auto early = messageOf(appFrame("EARLY"));
    EXPECT_FALSE(pair.client->send(early));
    auto keepAlive = LMessagePtr<CWyvMessage>(createKeepAlive());
    EXPECT_FALSE(pair.client->send(keepAlive));
    auto login = loginRequest("carol");
    const Bytes plainLogin = bytesOf(*login);
    ASSERT_TRUE(pair.client->send(login));
    // Nobody plays a peer here: the two filters trade key and secret between themselves, and the
    // login is the first message the server's owner sees.
    ASSERT_TRUE(pair.serverOwner->waitMessages(1));
    EXPECT_EQ(asDecrypted(plainLogin), pair.serverOwner->received()[0]);
    EXPECT_TRUE(pair.clientFilter->hasSecret());
    EXPECT_TRUE(pair.serverFilter->hasSecret());

    pair.client->setState(CONN_LOGGED_IN, 0, nullptr);
    pair.server->setState(CONN_LOGGED_IN, 0, nullptr);
    const Bytes big = secureApp("SECURE.PACKED", 3000);
    auto m = messageOf(big);
    ASSERT_TRUE(pair.client->send(m));
    auto small = messageOf(secureApp("SECURE.SMALL", 10));
    ASSERT_TRUE(pair.server->send(small));
    ASSERT_TRUE(pair.serverOwner->waitMessages(2));
    ASSERT_TRUE(pair.clientOwner->waitMessages(1));
    Bytes expected = big;
    // Bit 7 marks a secure frame, bit 0 a packed one, and the hop count starts at bit 3, so one
    // hop adds 8: a flag byte of 0x80 is expected to arrive as 0x08. The login above arrived
    // without that step.
    expected[4] = static_cast<uint8_t>((big[4] & ~0x81) + (1 << 3)); // both bits clear, one hop
    EXPECT_EQ(expected, pair.serverOwner->received()[1]);
    EXPECT_EQ(0, pair.serverOwner->received()[1][4] & 0x81);
    EXPECT_EQ(0, pair.clientOwner->received()[0][4] & 0x81);
}

TEST_F(KeyExchangeTest, CompressionThresholdTable)
{
    LSmartPointer<CConnectionZipFilter> zip(new CConnectionZipFilter(5000));
    LSmartPointer<CConnectionZipFilter> off(new CConnectionZipFilter(0));
    CLink link; // a handler for the hooks' first argument
    // Builds a valid frame of an exact total length. An application frame addressed "Z" has 22
    // bytes besides its padding, so 5,000 in all takes 4,978 of padding. The length is stored
    // before the checksum is computed, so that the checksum is that of the finished frame.
    auto frameOfLength = [&](size_t total, bool control) {
        Bytes f = control ? Bytes{0x99, 0, 0, 0, 0, 3} : appFrame("Z", 0, total - 22);
        if (control)
            f.resize(total, 'c');
        wire::store16(f.data() + 2, static_cast<uint16_t>(f.size()));
        f.back() = checksumOf(f);
        return f;
    };
    struct Case {
        size_t length;
        bool control;
        bool packed;
    };
    // The threshold is exclusive: a frame of exactly 5,000 bytes stays as it is and 5,001 is
    // packed. A control frame is never packed here, even at 9,000.
    for (const Case c : {Case{5000, false, false}, Case{5001, false, true}, Case{9000, true, false}}) {
        SCOPED_TRACE(c.length);
        const Bytes f = frameOfLength(c.length, c.control);
        ASSERT_EQ(c.length, f.size());
        auto m = messageOf(f);
        // The hook returns false in all three cases, packed or not; packing shows only in the
        // message, which m refers to afterwards.
        EXPECT_FALSE(zip->onSend(*link.handler, m));
        EXPECT_EQ(c.packed, (m->getFlags() & 1) != 0);
        auto unchanged = messageOf(f);
        // A threshold of 0 turns packing off instead of packing everything: even the 5,001 and
        // 9,000 byte frames come back unchanged.
        off->onSend(*link.handler, unchanged);
        EXPECT_EQ(f, bytesOf(*unchanged));
        if (c.packed) {
            off->onMessage(*link.handler, m, false); // threshold 0 still unpacks
            ASSERT_TRUE(m);
            EXPECT_EQ(f, bytesOf(*m));
        }
    }
    // The inflate cap: 64,000 body bytes arrive, one more is dropped.
    for (size_t body : {size_t(64000), size_t(64001)}) {
        Bytes raw(body, 'a');
        uLongf n = compressBound(raw.size());
        // Room for the five header bytes and the worst case zlib allows; compress() then sets n to
        // the real size and the frame is cut to it.
        Bytes packed(5 + n);
        ASSERT_EQ(Z_OK, ::compress(packed.data() + 5, &n, raw.data(), raw.size()));
        packed.resize(5 + n);
        packed[0] = 0x99;
        packed[4] = 0x03;
        wire::store16(packed.data() + 2, static_cast<uint16_t>(packed.size()));
        auto m = messageOf(packed);
        zip->onMessage(*link.handler, m, false);
        // A dropped message is reported by emptying the pointer, so m tests false for 64,001
        // bytes.
        EXPECT_EQ(body == 64000, static_cast<bool>(m));
        if (m) {
            // The cap counts the body alone: 64,000 bytes plus the five of the header.
            EXPECT_EQ(64005, m->getLength());
        }
    }
}

// A packed frame that does not unpack is dropped with a line naming the
// link, as every other discarded frame is, and the link reads on.
TEST_F(KeyExchangeTest, APackedFrameThatDoesNotUnpackIsDroppedWithALogLine)
{
    // Puts a header with the packed bit set in front of any body, compressed or not, so the frame
    // is well formed and fails only when it is unpacked.
    const auto packed = [](const Bytes& body) {
        Bytes f = {0x99, 0, 0, 0, 0x03};
        f.insert(f.end(), body.begin(), body.end());
        wire::store16(f.data() + 2, static_cast<uint16_t>(f.size()));
        return f;
    };
    const Bytes raw(64001, 'a'); // one byte over the inflate cap
    uLongf n = compressBound(raw.size());
    Bytes tooLong(n);
    ASSERT_EQ(Z_OK, ::compress(tooLong.data(), &n, raw.data(), raw.size()));
    tooLong.resize(n);
    // Two different failures, a body that is not zlib data and a sound one that inflates past the
    // cap, must give the same log line.
    const Bytes cases[] = {packed({'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}), packed(tooLong)};

    CTraceCapture capture("unpack", LOG_WARN, 0xffffffffu);
    CLink link({}, {new CConnectionZipFilter(0)});
    link.handler->setState(CONN_LOGGED_IN, 0, nullptr);
    for (const Bytes& f : cases)
        link.peer.send(f);
    // Sent last on the same stream, so its arrival shows both that the link still reads and that
    // the two bad frames have been handled by the time the log is searched.
    link.peer.send(appFrame("GOOD"));
    ASSERT_TRUE(link.owner->waitMessages(1));
    EXPECT_EQ(1u, link.owner->received().size());
    // Only the start of the line is matched, up to the words both failures share.
    const std::string line = "Discarding a received message from " + link.handler->describe() + ": packed body";
    const std::string text = capture.text();
    size_t lines = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++lines;
    // Exactly one line for each bad frame, so a frame logged twice fails the test just as a silent
    // drop does.
    EXPECT_EQ(std::size(cases), lines) << text;
}

} // namespace
} // namespace wyv::test
