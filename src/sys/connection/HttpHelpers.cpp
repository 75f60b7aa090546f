#include "sys/connection/HttpHelpers.h"

#include "sys/connection/Base64Coder.h"
#include "sys/connection/ConnTypes.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace wyv {

namespace {

std::string hexStatus(int32_t status)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<uint32_t>(status));
    return text;
}

} // namespace

CHttpHelpers::~CHttpHelpers() { release(); }

std::string base64Encode(const void* bytes, size_t n)
{
    Base64Coder coder;
    size_t length = 0;
    const char* text = coder.encode(static_cast<const uint8_t*>(bytes), n, length);
    return std::string(text, length);
}

bool base64Decode(const std::string& text, std::string& bytes)
{
    Base64Coder coder;
    size_t length = 0;
    const uint8_t* decoded = coder.decode(text.data(), text.size(), length);
    if (!decoded) {
        bytes.clear();
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(decoded), length);
    return true;
}

std::string makeBasicAuthHeader(const std::string& user, const std::string& password)
{
    if (user.empty())
        return {};
    const std::string pair = user + ":" + password;
    return "Proxy-Authorization: Basic " + base64Encode(pair.data(), pair.size());
}

void CHttpHelpers::release()
{
    if (m_context.dwLower != -1)
        sspi::DeleteSecurityContext(&m_context);
    if (m_credentials.dwLower != -1)
        sspi::FreeCredentialsHandle(&m_credentials);
    m_context = {};
    m_credentials = {};
}

std::string CHttpHelpers::makeNtlmHeader(const std::string& user, const std::string& password, const char* challenge)
{
    auto ret = [](sspi::SECURITY_STATUS status) {
        traceStream().setArea(CONNECTION_AREA).setLevel(LOG_DEBUG)
            << "Ret: " << hexStatus(status) << CTraceStream::endLine;
    };
    if (!challenge) {
        release();
        sspi::SEC_WINNT_AUTH_IDENTITY_A identity;
        const size_t cut = user.find_last_of("\\/");
        identity.User = cut == std::string::npos ? user : user.substr(cut + 1);
        identity.Domain = cut == std::string::npos ? std::string() : user.substr(0, cut);
        identity.Password = password;
        const auto status = sspi::AcquireCredentialsHandleA("NTLM", user.empty() ? nullptr : &identity, &m_credentials);
        ret(status);
        if (sspi::isError(status)) {
            traceStream().setArea(CONNECTION_AREA).setLevel(LOG_WARN)
                << "Unable to acquire NTLM credential information for user: " << user
                << ", error = " << hexStatus(status) << CTraceStream::endLine;
            return {};
        }
    }
    std::string token;
    if (challenge && !base64Decode(challenge, token))
        token.clear();
    std::vector<uint8_t> output;
    const auto status =
        sspi::InitializeSecurityContextA(&m_credentials, challenge ? &m_context : nullptr,
                                         std::vector<uint8_t>(token.begin(), token.end()), &m_context, output);
    ret(status);
    if (sspi::isError(status)) {
        traceStream().setArea(CONNECTION_AREA).setLevel(LOG_WARN)
            << "Unable to initialise NTLM credential information (phase 1), error = " << hexStatus(status)
            << CTraceStream::endLine;
        return {};
    }
    return "Proxy-Authorization: NTLM " + base64Encode(output.data(), output.size());
}

std::string CHttpHelpers::makeConnectRequest(const std::string& host, int port, const std::string& user,
                                             const std::string& password, const std::string& scheme,
                                             const char* challenge)
{
    traceStream().setArea(CONNECTION_AREA).setLevel(LOG_INFO)
        << "Creating proxy header for: "
        << "user: \"" << user << "\", "
        << "scheme: \"" << scheme << "\", "
        << "phase: " << (challenge ? "2" : "1") << CTraceStream::endLine;
    std::string header;
    if (scheme == "BASIC")
        header = makeBasicAuthHeader(user, password);
    else if (scheme == "NTLM")
        header = makeNtlmHeader(user, password, challenge);
    else
        traceStream().setArea(CONNECTION_AREA).setLevel(LOG_INFO)
            << "No proxy authentication used: " << scheme << CTraceStream::endLine;
    std::string request = "CONNECT " + host + ":" + std::to_string(port) +
                          " HTTP/1.1\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR "
                          "1.1.4322; .NET CLR 1.0.3705)\r\nHost: " +
                          host + "\r\n" + "Proxy-Connection: keep-alive\r\nPragma: no-cache\r\n";
    if (!header.empty())
        request += header + "\r\n";
    return request + "\r\n";
}

const char* findHttpStart(const char* begin, const char* end)
{
    for (const char* p = begin; end - p >= 4; ++p)
        if (std::memcmp(p, "HTTP", 4) == 0)
            return p;
    return nullptr;
}

const char* findHeaderEnd(const char* begin, const char* end)
{
    for (const char* p = begin; end - p >= 4; ++p)
        if (std::memcmp(p, "\r\n\r\n", 4) == 0)
            return p + 4;
    return nullptr;
}

bool parseStatusLine(const char* begin, const char* end, int& status, std::string& reason)
{
    const char* p = findHttpStart(begin, end);
    if (!p)
        return false;
    p += 4;
    auto digits = [&](int& value) {
        const char* start = p;
        value = 0;
        while (p < end && std::isdigit(static_cast<unsigned char>(*p)) && p - start < 9)
            value = value * 10 + (*p++ - '0');
        return p > start;
    };
    int major = 0, minor = 0;
    if (p >= end || *p++ != '/' || !digits(major) || p >= end || *p++ != '.' || !digits(minor))
        return false;
    if (p >= end || *p++ != ' ' || !digits(status))
        return false;
    if (p < end && *p == ' ') {
        ++p;
        const char* stop = p;
        while (stop < end && *stop != '\r' && *stop != '\n' && stop - p < 2047)
            ++stop;
        reason.assign(p, stop);
    }
    return true;
}

std::string getHeaderValue(const char* name, const char*& cursor, const char* end)
{
    const size_t n = std::strlen(name);
    for (const char* p = cursor; end - p >= static_cast<ptrdiff_t>(n); ++p) {
        if (::strncasecmp(p, name, n) != 0)
            continue;
        const char* v = p + n;
        while (v < end && *v != ':' && *v != 0)
            ++v;
        if (v < end && *v == ':')
            ++v;
        while (v < end && (*v == ' ' || *v == '\t'))
            ++v;
        const char* stop = v;
        while (stop < end && *stop != '\r' && *stop != '\n' && *stop != 0)
            ++stop;
        cursor = stop;
        while (stop > v && std::isspace(static_cast<unsigned char>(stop[-1])))
            --stop;
        return std::string(v, stop);
    }
    cursor = end;
    return {};
}

std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= text.size()) {
        size_t stop = text.find(' ', start);
        if (stop == std::string::npos)
            stop = text.size();
        std::string word = text.substr(start, stop - start);
        const auto first = word.find_first_not_of(" \t\r\n");
        if (first != std::string::npos) {
            const auto last = word.find_last_not_of(" \t\r\n");
            words.push_back(word.substr(first, last - first + 1));
        }
        start = stop + 1;
    }
    return words;
}

} // namespace wyv
