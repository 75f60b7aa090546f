// The HTTP(S) client of the transport, on libcurl: one easy handle per
// client, so the connection stays alive between calls; cookies in a store
// that several clients share across threads; a proxy tunnelled with CONNECT;
// TLS 1.2 at least with the server's certificate and host name checked.
//
// A client is used by one thread at a time, except Abort and
// ShutdownSocket, which any thread may call to end a transfer in progress.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "platform/sync/Lockable.h"

namespace kolapi {

// Cookies shared by every client built with it (a libcurl share with locks).
class THttpCookieStore {
public:
    THttpCookieStore();
    ~THttpCookieStore();
    THttpCookieStore(const THttpCookieStore&) = delete;
    THttpCookieStore& operator=(const THttpCookieStore&) = delete;
    CURLSH* Handle() const { return FShare; }

private:
    // The share takes a lock in one call and lets it go in another.
    static void LockFn(CURL*, int data, int access, void* user) WYV_NO_THREAD_SAFETY_ANALYSIS;
    static void UnlockFn(CURL*, int data, void* user) WYV_NO_THREAD_SAFETY_ANALYSIS;
    CURLSH* FShare = nullptr;
    wyv::Mutex FLocks[8];
};

struct THttpClientSettings {
    std::string ProxyServer, ProxyPort, ProxyUser, ProxyPassword;
    // Trusted roots for the server's certificate; empty: the system's.
    std::string CaFile;
    // A connection attempt longer than this fails.
    long ConnectTimeoutMs = 30000;
    // A transfer that moves no byte for this long fails (a stalled server).
    long ReadTimeoutMs = 60000;
    // Replaces the URL's port when not 0.
    long Port = 0;
    bool Cookies = true;
    // The headers of the front-end POSTs (Accept, Keep-Alive, user agent).
    bool FrontEndHeaders = true;
};

// Root of the client's errors; ClassName names the kind in log lines.
class EHttpException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* ClassName() const { return "EHttpException"; }
};
// The server answered with an error status (400 and above).
class EHttpProtocolException : public EHttpException {
public:
    EHttpProtocolException(long status, std::string body);
    const char* ClassName() const override { return "EHttpProtocolException"; }
    long Status;
    std::string Body;
};
// Anything else: connection, TLS, time-out, abort. Code is libcurl's,
// OsError the system's error of the connection's last call (0: none).
class EHttpTransportException : public EHttpException {
public:
    EHttpTransportException(int code, const std::string& text, int osError = 0)
        : EHttpException(text), Code(code), OsError(osError)
    {
    }
    const char* ClassName() const override { return "EHttpTransportException"; }
    int Code;
    int OsError;
};

// The connectivity detail (KolapiErrors.h) that names why a call failed with
// e: refused, unresolved, timed out ...; 1 for an error status of the
// server, 2 for another transport failure, 0 for an error of another kind.
std::int32_t ConnectivityDetailOf(const std::exception& e);

// libcurl's process-wide start; call before any thread uses a client.
void HttpGlobalInit();

class THttpClient {
public:
    // cookies may be none (no cookies kept).
    THttpClient(const THttpClientSettings& settings, THttpCookieStore* cookies);
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Answer body into `answer` (emptied first). Raises EHttpProtocolException
    // for an error status (the answer stays empty) and EHttpTransportException
    // for every other failure. Each call sends its request once (and once
    // more per redirect): a connection lost before the answer fails the call.
    void Post(const std::string& url, const void* body, std::size_t size, const char* contentType,
              std::vector<std::uint8_t>& answer);
    void Get(const std::string& url, std::vector<std::uint8_t>& answer);
    // Form fields as "application/x-www-form-urlencoded", values escaped.
    void PostForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                  std::vector<std::uint8_t>& answer);

    // Looks whether the server closed the kept-alive connection; if so the
    // next call opens a new one. Never raises.
    void CheckConnection();
    // From any thread: ends the transfer in progress (and every later one
    // until ClearAbort) with EHttpTransportException.
    void Abort() { FAbort.store(true); }
    void ClearAbort() { FAbort.store(false); }
    // From any thread: shuts down the socket of the current connection.
    void ShutdownSocket();
    bool HasSocket() const { return FSocket.load() >= 0; }

private:
    void Perform(const std::string& url, std::vector<std::uint8_t>& answer);
    friend struct THttpClientHooks;

    THttpClientSettings FSettings;
    CURL* FCurl = nullptr;
    struct curl_slist* FHeaders = nullptr;
    std::vector<std::uint8_t>* FAnswer = nullptr;
    std::atomic<bool> FAbort{false};
    std::atomic<int> FSocket{-1};
    bool FFreshConnect = false;
    bool FTimedOut = false;
    // A request of this transfer went out and no answer came yet.
    bool FUnanswered = false;
    bool FResendRefused = false;
    long long FLastDl = 0, FLastUl = 0;
    std::int64_t FLastProgressMs = 0;
};

} // namespace kolapi
