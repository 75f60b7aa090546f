#include "sys/connection/HttpHelpers.h"

#include "sys/connection/ConnTypes.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace wyv {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string hexStatus(int32_t status)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<uint32_t>(status));
    return text;
}

bool blank(char c) { return c == ' ' || (c >= 7 && c <= 13); }

} // namespace

CHttpHelpers::~CHttpHelpers() { release(); }

std::string base64Encode(const void* bytes, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t v = (b[i] << 16) | (i + 1 < n ? b[i + 1] << 8 : 0) | (i + 2 < n ? b[i + 2] : 0);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += i + 1 < n ? ALPHABET[(v >> 6) & 63] : '=';
        out += i + 2 < n ? ALPHABET[v & 63] : '=';
    }
    return out;
}

bool base64Decode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    uint32_t group = 0;
    int have = 0;
    bool padded = false;
    for (char c : text) {
        if (blank(c))
            continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const char* p = std::strchr(ALPHABET, c);
        if (!p || c == 0 || padded)
            return false; // nothing may follow the padding
        group = (group << 6) | static_cast<uint32_t>(p - ALPHABET);
        if (++have == 4) {
            bytes += static_cast<char>(group >> 16);
            bytes += static_cast<char>(group >> 8);
            bytes += static_cast<char>(group);
            group = 0;
            have = 0;
        }
    }
    if (have == 1)
        return false;
    if (have == 2)
        bytes += static_cast<char>(group >> 4);
    if (have == 3) {
        bytes += static_cast<char>(group >> 10);
        bytes += static_cast<char>(group >> 2);
    }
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
