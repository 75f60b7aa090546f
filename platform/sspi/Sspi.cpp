#include "platform/sspi/Sspi.h"
#include "platform/sync/Lockable.h"

#include "platform/sspi/Ntlm.h"

#include "platform/crypto/CryptoPP.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

namespace wyv::sspi {

namespace {

struct Credential {
    SEC_WINNT_AUTH_IDENTITY_A identity;
};
struct Context {
    intptr_t credential = 0;
    bool negotiated = false;
};

wyv::Mutex g_lock;
std::map<intptr_t, Credential> g_credentials WYV_GUARDED_BY(g_lock);
std::map<intptr_t, Context> g_contexts WYV_GUARDED_BY(g_lock);
intptr_t g_next WYV_GUARDED_BY(g_lock) = 1;

// 100 ns ticks since 1601, as the protocol stamps its responses.
uint64_t fileTimeNow()
{
    const auto since1970 =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return static_cast<uint64_t>(since1970) * 10 + 116444736000000000ull;
}

} // namespace

SECURITY_STATUS AcquireCredentialsHandleA(const char* package, const SEC_WINNT_AUTH_IDENTITY_A* identity,
                                          CredHandle* credential)
{
    if (!package || std::strcmp(package, "NTLM") != 0)
        return SEC_E_SECPKG_NOT_FOUND;
    if (!identity || identity->User.empty())
        return SEC_E_NO_CREDENTIALS;
    wyv::LockGuard guard(g_lock);
    const intptr_t id = g_next++;
    g_credentials[id] = Credential{*identity};
    credential->dwLower = id;
    credential->dwUpper = 0;
    return SEC_E_OK;
}

SECURITY_STATUS InitializeSecurityContextA(CredHandle* credential, CtxtHandle* context,
                                           const std::vector<uint8_t>& input, CtxtHandle* newContext,
                                           std::vector<uint8_t>& output)
{
    wyv::LockGuard guard(g_lock);
    auto cred = credential ? g_credentials.find(credential->dwLower) : g_credentials.end();
    if (cred == g_credentials.end())
        return SEC_E_INVALID_HANDLE;
    if (!context || context->dwLower == -1) {
        const intptr_t id = g_next++;
        g_contexts[id] = Context{credential->dwLower, true};
        newContext->dwLower = id;
        newContext->dwUpper = 0;
        output = ntlm::negotiateMessage();
        return SEC_I_CONTINUE_NEEDED;
    }
    auto ctx = g_contexts.find(context->dwLower);
    if (ctx == g_contexts.end())
        return SEC_E_INVALID_HANDLE;
    const auto challenge = ntlm::parseChallenge(input);
    if (!challenge)
        return SEC_E_INVALID_TOKEN;
    uint8_t clientChallenge[8];
    CryptoPP::AutoSeededRandomPool().GenerateBlock(clientChallenge, sizeof clientChallenge);
    const auto& id = cred->second.identity;
    output = ntlm::authenticateMessage(*challenge, id.User, id.Domain, id.Password, "", fileTimeNow(), clientChallenge);
    *newContext = *context;
    return SEC_E_OK;
}

SECURITY_STATUS DeleteSecurityContext(CtxtHandle* context)
{
    wyv::LockGuard guard(g_lock);
    if (!context || g_contexts.erase(context->dwLower) == 0)
        return SEC_E_INVALID_HANDLE;
    context->dwLower = context->dwUpper = -1;
    return SEC_E_OK;
}

SECURITY_STATUS FreeCredentialsHandle(CredHandle* credential)
{
    wyv::LockGuard guard(g_lock);
    if (!credential || g_credentials.erase(credential->dwLower) == 0)
        return SEC_E_INVALID_HANDLE;
    credential->dwLower = credential->dwUpper = -1;
    return SEC_E_OK;
}

} // namespace wyv::sspi
