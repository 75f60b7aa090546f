// NTLMv2 against the published protocol test values (user "User", domain
// "Domain", password "Password", server challenge 0123456789abcdef, client
// challenge aa * 8, time 0, target info of "Domain" and "Server").
#include "platform/sspi/Ntlm.h"
#include "platform/sspi/Sspi.h"

#include <gtest/gtest.h>

namespace wyv::ntlm {
namespace {

Bytes hex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

const uint8_t SERVER[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const uint8_t CLIENT[8] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
const Bytes TARGET_INFO = hex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");

TEST(NtlmTest, PublishedNtlmV2Values)
{
    const Bytes key = ntowfV2("Password", "User", "Domain");
    EXPECT_EQ(hex("0c868a403bfd7a93a3001ef22ef02e3f"), key);
    EXPECT_EQ(hex("86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa"), lmV2Response(key, SERVER, CLIENT));
    const Bytes blob = clientBlob(0, CLIENT, TARGET_INFO);
    EXPECT_EQ(hex("68cd0ab851e51c96aabc927bebef6a1c"), ntProof(key, SERVER, blob));
}

TEST(NtlmTest, AuthenticateMessageCarriesTheResponsesAndNames)
{
    Bytes type2 =
        hex("4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef00000000000000002400240044000000");
    type2.resize(0x38, 0);
    const Bytes name = hex("5300650072007600650072000000"); // padding to the offset below
    type2.insert(type2.end(), name.begin(), name.begin() + 12);
    type2.resize(0x44, 0);
    type2.insert(type2.end(), TARGET_INFO.begin(), TARGET_INFO.end());
    const auto challenge = parseChallenge(type2);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(0, std::memcmp(SERVER, challenge->serverChallenge, 8));
    EXPECT_EQ(TARGET_INFO, challenge->targetInfo);
    const Bytes m = authenticateMessage(*challenge, "User", "Domain", "Password", "COMPUTER", 0, CLIENT);
    ASSERT_GE(m.size(), 64u);
    EXPECT_EQ(0, std::memcmp(m.data(), "NTLMSSP\0\3\0\0\0", 12));
    const auto field = [&](size_t at) {
        const size_t n = m[at] | (m[at + 1] << 8);
        const size_t off = m[at + 4] | (m[at + 5] << 8);
        return Bytes(m.begin() + static_cast<ptrdiff_t>(off), m.begin() + static_cast<ptrdiff_t>(off + n));
    };
    const Bytes nt = field(20);
    EXPECT_EQ(hex("68cd0ab851e51c96aabc927bebef6a1c"), Bytes(nt.begin(), nt.begin() + 16));
    EXPECT_EQ(utf16le("Domain"), field(28));
    EXPECT_EQ(utf16le("User"), field(36));
    EXPECT_EQ(utf16le("COMPUTER"), field(44));
}

TEST(NtlmTest, MalformedChallengesAreRefused)
{
    EXPECT_FALSE(parseChallenge(hex("4e544c4d5353500001000000")));
    Bytes lying =
        hex("4e544c4d53535000020000000000000000000000058289a20123456789abcdef0000000000000000ffff0000ff000000");
    EXPECT_FALSE(parseChallenge(lying));
}

TEST(NtlmTest, ChallengeWithoutTargetInformationKeepsItsTargetNameOutOfTheTargetInfo)
{
    // An older server's challenge: no target-information flag, the header ends
    // at 40 with the target name after it (and a target-name offset of junk).
    const Bytes old =
        hex("4e544c4d5353500002000000090009"
            "00aeaaaaaa07820800b22363331a2e473f0000000000003a00574f524b47524f5550");
    const auto c = parseChallenge(old);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->targetInfo.empty());
    EXPECT_EQ(hex("b22363331a2e473f"), Bytes(c->serverChallenge, c->serverChallenge + 8));
}

TEST(NtlmTest, SecurityCallsRunTheTwoPhases)
{
    using namespace sspi;
    CredHandle cred;
    EXPECT_EQ(SEC_E_NO_CREDENTIALS, AcquireCredentialsHandleA("NTLM", nullptr, &cred));
    EXPECT_EQ(SEC_E_SECPKG_NOT_FOUND, AcquireCredentialsHandleA("Kerberos", nullptr, &cred));
    SEC_WINNT_AUTH_IDENTITY_A id{"User", "Domain", "Password"};
    ASSERT_EQ(SEC_E_OK, AcquireCredentialsHandleA("NTLM", &id, &cred));
    CtxtHandle ctx;
    std::vector<uint8_t> out;
    EXPECT_EQ(SEC_I_CONTINUE_NEEDED, InitializeSecurityContextA(&cred, nullptr, {}, &ctx, out));
    EXPECT_EQ(negotiateMessage(), out);
    EXPECT_EQ(SEC_E_INVALID_TOKEN, InitializeSecurityContextA(&cred, &ctx, hex("00"), &ctx, out));
    EXPECT_EQ(SEC_E_OK, DeleteSecurityContext(&ctx));
    EXPECT_EQ(-1, ctx.dwLower);
    EXPECT_EQ(SEC_E_OK, FreeCredentialsHandle(&cred));
    EXPECT_EQ(SEC_E_INVALID_HANDLE, FreeCredentialsHandle(&cred));
}

} // namespace
} // namespace wyv::ntlm
