#pragma once
// Texts of the HTTP CONNECT exchange with a proxy: the request with its
// authentication header, and the parsers of the proxy's reply.

#include "platform/sspi/Sspi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wyv {

class CHttpHelpers {
public:
    CHttpHelpers() = default;
    virtual ~CHttpHelpers();
    CHttpHelpers(const CHttpHelpers&) = delete;
    CHttpHelpers& operator=(const CHttpHelpers&) = delete;

    // The whole request; scheme "BASIC" or "NTLM" (exact case) adds its
    // header, anything else none. challenge is the NTLM type-2 token or null.
    std::string makeConnectRequest(const std::string& host, int port, const std::string& user,
                                   const std::string& password, const std::string& scheme, const char* challenge);
    // "Proxy-Authorization: NTLM " + token, or empty (logged) when no NTLM
    // answer can be made.
    // Phase 1 (no challenge) starts a new exchange with the user's
    // credentials ("DOMAIN\\user" or "DOMAIN/user" splits at the last
    // separator); phase 2 answers the challenge within the same context.
    std::string makeNtlmHeader(const std::string& user, const std::string& password, const char* challenge);

private:
    void release();
    sspi::CtxtHandle m_context;
    sspi::CredHandle m_credentials;
};

// "Proxy-Authorization: Basic " + Base64(user ":" password); empty without a user.
std::string makeBasicAuthHeader(const std::string& user, const std::string& password);
// First position of "HTTP" in [begin, end), or null.
const char* findHttpStart(const char* begin, const char* end);
// Just after the first "\r\n\r\n", or null.
const char* findHeaderEnd(const char* begin, const char* end);
// "HTTP/x.y code reason": true when the code was read.
bool parseStatusLine(const char* begin, const char* end, int& status, std::string& reason);
// The value of the next header with the name (case-blind) from the cursor,
// which moves past it; empty and the cursor at end when there is none.
std::string getHeaderValue(const char* name, const char*& cursor, const char* end);
std::vector<std::string> splitWords(const std::string& text);

// Standard Base64 (RFC 4648), no line breaks. Decoding drops the characters
// 7 to 13 and the blank; any other character outside the alphabet makes the
// text invalid (false).
std::string base64Encode(const void* bytes, size_t n);
bool base64Decode(const std::string& text, std::string& bytes);

} // namespace wyv
