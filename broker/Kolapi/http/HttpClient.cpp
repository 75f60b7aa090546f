/*
 * Runs blocking HTTP transfers on a libcurl easy handle and turns each outcome into an answer
 * buffer or an exception. Get, Post and PostForm end in Perform, which resets the per-transfer
 * state that the hooks update while curl_easy_perform runs. The hooks collect the body, watch for
 * aborts and stalls, refuse a silent resend and record the open socket, so that another thread can
 * shut it down. A failed transfer, or a closed connection seen by CheckConnection, makes the next
 * Perform connect afresh. ConnectivityDetailOf reduces the exceptions to a detail number.
 */
#include "broker/Kolapi/http/HttpClient.h"

#include "broker/Kolapi/flat/KolapiErrors.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstring>

namespace kolapi {

namespace {

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Trim(const std::string& s)
{
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The whole trimmed text must be a number from 1 to 65535, else the result is 0. For "80a" stol
// reads two characters of three, so the sizes differ; for empty text it raises. Both give 0.
long PortNumber(const std::string& text)
{
    try {
        std::size_t used = 0;
        long v = std::stol(Trim(text), &used);
        return used == Trim(text).size() && v > 0 && v < 65536 ? v : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

// libcurl's callbacks, with access to the client's state.
struct THttpClientHooks {
    static std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* self = static_cast<THttpClient*>(user);
        const std::size_t n = size * count;
        if (self->FAnswer)
            self->FAnswer->insert(self->FAnswer->end(), data, data + n);
        return n;
    }
    // Aborts on request and when no byte moved for the read time-out.
    static int Progress(void* user, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t ulNow)
    {
        auto* self = static_cast<THttpClient*>(user);
        if (self->FAbort.load())
            return 1;
        const std::int64_t now = NowMs();
        // Any change counts as movement, even a counter that restarts lower. With a limit of 60000
        // and the last movement at 1000, a call at 61000 goes on and one at 61001 stops; a limit
        // of 0 or less turns the check off.
        if (dlNow != self->FLastDl || ulNow != self->FLastUl) {
            self->FLastDl = dlNow;
            self->FLastUl = ulNow;
            self->FLastProgressMs = now;
        } else if (self->FSettings.ReadTimeoutMs > 0 && now - self->FLastProgressMs > self->FSettings.ReadTimeoutMs) {
            self->FTimedOut = true;
            return 1;
        }
        return 0;
    }
    // Any header line, a redirect's or the final answer's, answers the
    // request sent before it.
    static std::size_t Header(char*, std::size_t size, std::size_t count, void* user)
    {
        static_cast<THttpClient*>(user)->FUnanswered = false;
        return size * count;
    }
    // Called before every request of one transfer. A request while the one
    // before is still unanswered is libcurl sending it again on a fresh
    // connection after the kept-alive one died: the peer may have acted on
    // it, so that is the caller's retry rule to decide, never libcurl's.
    static int PreRequest(void* user, char*, char*, int, int)
    {
        auto* self = static_cast<THttpClient*>(user);
        // In a redirect the first request sets the flag, the redirect's header lines clear it, and
        // the second request passes. In a resend no header came between, so the flag is still set
        // and the transfer is aborted, with FResendRefused telling Perform why.
        if (self->FUnanswered) {
            self->FResendRefused = true;
            return CURL_PREREQFUNC_ABORT;
        }
        self->FUnanswered = true;
        return CURL_PREREQFUNC_OK;
    }
    static int SockOpt(void* user, curl_socket_t fd, curlsocktype purpose)
    {
        auto* self = static_cast<THttpClient*>(user);
        if (purpose == CURLSOCKTYPE_IPCXN)
            self->FSocket.store(fd);
        return CURL_SOCKOPT_OK;
    }
    static int CloseSocket(void* user, curl_socket_t fd)
    {
        auto* self = static_cast<THttpClient*>(user);
        int expected = fd;
        // Clears the field only if it still names this descriptor: when 9 was recorded for a new
        // connection and the old 7 closes, 9 stays. It comes before close because the system may
        // reuse the number at once.
        self->FSocket.compare_exchange_strong(expected, -1);
        return ::close(fd);
    }
};

THttpCookieStore::THttpCookieStore()
{
    HttpGlobalInit();
    FShare = curl_share_init();
    curl_share_setopt(FShare, CURLSHOPT_LOCKFUNC, &THttpCookieStore::LockFn);
    curl_share_setopt(FShare, CURLSHOPT_UNLOCKFUNC, &THttpCookieStore::UnlockFn);
    curl_share_setopt(FShare, CURLSHOPT_USERDATA, this);
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

// libcurl refuses to free a share that a handle still uses, so the clients built with the store
// must be destroyed first.
THttpCookieStore::~THttpCookieStore() { curl_share_cleanup(FShare); }

void THttpCookieStore::LockFn(CURL*, int data, int, void* user)
{
    static_cast<THttpCookieStore*>(user)->FLocks[static_cast<unsigned>(data) % 8].lock();
}

void THttpCookieStore::UnlockFn(CURL*, int data, void* user)
{
    static_cast<THttpCookieStore*>(user)->FLocks[static_cast<unsigned>(data) % 8].unlock();
}

EHttpProtocolException::EHttpProtocolException(long status, std::string body)
    : EHttpException("HTTP/1.1 " + std::to_string(status)), Status(status), Body(std::move(body))
{
}

std::int32_t ConnectivityDetailOf(const std::exception& e)
{
    if (dynamic_cast<const EHttpProtocolException*>(&e))
        return 1;
    const auto* transport = dynamic_cast<const EHttpTransportException*>(&e);
    if (!transport)
        return 0;
    switch (transport->Code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return cdUnresolved;
        // libcurl has one code for a failed connect, so the system error splits it: ECONNREFUSED
        // gives cdRefused, ENETUNREACH gives cdUnreachable, and an error of 0 falls to 2.
        case CURLE_COULDNT_CONNECT:
            return transport->OsError == ECONNREFUSED                                        ? cdRefused
                   : transport->OsError == EHOSTUNREACH || transport->OsError == ENETUNREACH ? cdUnreachable
                                                                                             : 2;
        case CURLE_OPERATION_TIMEDOUT: return cdTimedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return cdTlsFailed;
        // A resend refused by PreRequest arrives here too, because Perform raises it as
        // CURLE_GOT_NOTHING. An abort has a code not listed and ends in the default.
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return cdClosed;
        default: return 2;
    }
}

void HttpGlobalInit()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

THttpClient::THttpClient(const THttpClientSettings& settings, THttpCookieStore* cookies) : FSettings(settings)
{
    HttpGlobalInit();
    FCurl = curl_easy_init();
    if (!FCurl)
        throw EHttpTransportException(CURLE_FAILED_INIT, "cannot create an HTTP client");
    CURL* c = FCurl;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.CaFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.CaFile.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings.ConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &THttpClientHooks::Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    // The progress hook is off by default; without this neither the abort flag nor the read
    // time-out would take effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &THttpClientHooks::Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &THttpClientHooks::Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &THttpClientHooks::PreRequest);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &THttpClientHooks::SockOpt);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &THttpClientHooks::CloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
    if (settings.Port)
        curl_easy_setopt(c, CURLOPT_PORT, settings.Port);
    if (settings.Cookies && cookies) {
        curl_easy_setopt(c, CURLOPT_SHARE, cookies->Handle());
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // the engine on, nothing read
    }
    // Proxy: the given one, tunnelled for https; none means no proxy at all,
    // not the environment's.
    const std::string proxy = Trim(settings.ProxyServer);
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    if (!proxy.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYPORT, PortNumber(settings.ProxyPort));
        curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!Trim(settings.ProxyUser).empty() && !Trim(settings.ProxyPassword).empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, settings.ProxyUser.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, settings.ProxyPassword.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    }
    if (settings.FrontEndHeaders) {
        FHeaders = curl_slist_append(FHeaders, "Accept: text/html, */*");
        FHeaders = curl_slist_append(FHeaders, "Connection: Keep-Alive");
        // A name with no value removes the header: libcurl would otherwise send Expect:
        // 100-continue with larger bodies and wait for the server's go-ahead.
        FHeaders = curl_slist_append(FHeaders, "Expect:");
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, FHeaders);
        curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    }
}

THttpClient::~THttpClient()
{
    // The handle goes first: it still refers to the header list, and closing its connection calls
    // CloseSocket on this object.
    curl_easy_cleanup(FCurl);
    curl_slist_free_all(FHeaders);
}

void THttpClient::Perform(const std::string& url, std::vector<std::uint8_t>& answer)
{
    // Redirects stay on the scheme of the URL: an https call never falls to http.
    const bool https = url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0;
    curl_easy_setopt(FCurl, CURLOPT_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(FCurl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(FCurl, CURLOPT_URL, url.c_str());
    // The wish for a new connection counts for one transfer; a failure below renews it.
    curl_easy_setopt(FCurl, CURLOPT_FRESH_CONNECT, FFreshConnect ? 1L : 0L);
    FFreshConnect = false;
    answer.clear();
    FAnswer = &answer;
    FTimedOut = false;
    // Left set by a transfer that failed without an answer, this would make PreRequest refuse the
    // first request of the next one.
    FUnanswered = false;
    FResendRefused = false;
    FLastDl = FLastUl = 0;
    FLastProgressMs = NowMs();
    // libcurl keeps the pointer to this local buffer, so it is detached right after the transfer.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = curl_easy_perform(FCurl);
    curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, nullptr);
    FAnswer = nullptr;
    if (rc != CURLE_OK) {
        answer.clear();
        FFreshConnect = true;
        // Tested first, since libcurl itself only reports that a callback aborted. The stall case
        // below is translated in the same way, into CURLE_OPERATION_TIMEDOUT.
        if (FResendRefused)
            throw EHttpTransportException(CURLE_GOT_NOTHING, "Connection closed without an answer");
        std::string text = FTimedOut ? "Read timed out" : (errorText[0] ? errorText : curl_easy_strerror(rc));
        long osError = 0;
        curl_easy_getinfo(FCurl, CURLINFO_OS_ERRNO, &osError);
        throw EHttpTransportException(FTimedOut ? CURLE_OPERATION_TIMEDOUT : rc, text, static_cast<int>(osError));
    }
    long status = 0;
    curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        std::string body(answer.begin(), answer.end());
        answer.clear();
        throw EHttpProtocolException(status, std::move(body));
    }
}

void THttpClient::Post(const std::string& url, const void* body, std::size_t size, const char* contentType,
                       std::vector<std::uint8_t>& answer)
{
    struct curl_slist* headers = nullptr;
    for (auto* h = FHeaders; h; h = h->next)
        headers = curl_slist_append(headers, h->data);
    const std::string type = std::string("Content-Type: ") + contentType;
    headers = curl_slist_append(headers, type.c_str());
    if (!FSettings.FrontEndHeaders)
        headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(FCurl, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so the caller's memory must stay valid until Perform
    // returns. The explicit size lets it contain zero bytes.
    curl_easy_setopt(FCurl, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    try {
        Perform(url, answer);
    } catch (...) {
        // The handle must point back to FHeaders before the call's own list is freed, on failure
        // as on success, or a later Get would read freed memory.
        curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, FHeaders);
        curl_slist_free_all(headers);
        throw;
    }
    curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, FHeaders);
    curl_slist_free_all(headers);
}

void THttpClient::Get(const std::string& url, std::vector<std::uint8_t>& answer)
{
    // Switches the handle back from an earlier POST, whose method would otherwise persist.
    curl_easy_setopt(FCurl, CURLOPT_HTTPGET, 1L);
    Perform(url, answer);
}

// Only values are escaped; names go in as they are. The fields a = "x y" and b = "1&2" become
// a=x%20y&b=1%262. A value that cannot be escaped is sent empty.
void THttpClient::PostForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                           std::vector<std::uint8_t>& answer)
{
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        char* escaped = curl_easy_escape(FCurl, value.c_str(), static_cast<int>(value.size()));
        body += name + "=" + (escaped ? escaped : "");
        curl_free(escaped);
    }
    Post(url, body.data(), body.size(), "application/x-www-form-urlencoded", answer);
}

// An idle connection has nothing to read, so a quiet poll means no close has been seen. This must
// run on the client's own thread, because FFreshConnect is not atomic.
void THttpClient::CheckConnection()
{
    const int fd = FSocket.load();
    if (fd < 0)
        return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1) <= 0)
        return;
    char byte;
    // Peeking leaves any byte in place for libcurl. A result of 0 means an orderly close; 1 means
    // data is waiting, and the connection is kept.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Closed by the server: the next call starts afresh.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        FFreshConnect = true;
}

// The socket is shut down and not closed: the descriptor still belongs to libcurl, which closes it
// through CloseSocket. A thread blocked on it wakes up with an error or end of data.
void THttpClient::ShutdownSocket()
{
    const int fd = FSocket.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

} // namespace kolapi
