#pragma once
// The security support calls the proxy tunnel uses, with the NTLM package
// only: an NTLMv2 client (negotiate, then authenticate against the server's
// challenge). Handles are process-local numbers, -1 when empty.
//
//   AcquireCredentialsHandleA("NTLM", &identity, &cred)    -> SEC_E_OK
//   InitializeSecurityContextA(&cred, nullptr, {}, &ctx, out)  -> SEC_I_CONTINUE_NEEDED, out = type 1
//   InitializeSecurityContextA(&cred, &ctx, type2, &ctx, out)  -> SEC_E_OK, out = type 3
//   DeleteSecurityContext(&ctx); FreeCredentialsHandle(&cred);
//
// Without an identity there are no logged-on user's credentials to use:
// SEC_E_NO_CREDENTIALS. Passwords stay in the credential table only.

#include <cstdint>
#include <string>
#include <vector>

namespace wyv::sspi {

using SECURITY_STATUS = int32_t;
constexpr SECURITY_STATUS SEC_E_OK = 0;
constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = 0x00090312;
constexpr SECURITY_STATUS SEC_E_INVALID_HANDLE = static_cast<int32_t>(0x80090301);
constexpr SECURITY_STATUS SEC_E_SECPKG_NOT_FOUND = static_cast<int32_t>(0x80090305);
constexpr SECURITY_STATUS SEC_E_INVALID_TOKEN = static_cast<int32_t>(0x80090308);
constexpr SECURITY_STATUS SEC_E_NO_CREDENTIALS = static_cast<int32_t>(0x8009030E);

inline bool isError(SECURITY_STATUS s) { return s < 0; }

struct CredHandle {
    intptr_t dwLower = -1;
    intptr_t dwUpper = -1;
};
using CtxtHandle = CredHandle;

struct SEC_WINNT_AUTH_IDENTITY_A {
    std::string User;
    std::string Domain;
    std::string Password;
};

SECURITY_STATUS AcquireCredentialsHandleA(const char* package, const SEC_WINNT_AUTH_IDENTITY_A* identity,
                                          CredHandle* credential);
// Phase 1 (context null): output is the negotiate message. Phase 2: input
// is the server's challenge message and output the authenticate message.
SECURITY_STATUS InitializeSecurityContextA(CredHandle* credential, CtxtHandle* context,
                                           const std::vector<uint8_t>& input, CtxtHandle* newContext,
                                           std::vector<uint8_t>& output);
SECURITY_STATUS DeleteSecurityContext(CtxtHandle* context);
SECURITY_STATUS FreeCredentialsHandle(CredHandle* credential);

} // namespace wyv::sspi
