// The quote-server session: login over a list of hosts with fail-over,
// keep-alives, notices of loss and recovery, the server's text-command requests
// and pushed files. Raw feed messages arrive inside data messages.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/text/ErrnoText.h"
#include "ticker/MvApi.h"
#include "ticker/RecordLayout.h"

namespace wyv::ticker {

namespace {

constexpr uint8_t kNoticeRestored = 4;
constexpr uint8_t kNoticeLost = 7;
constexpr size_t kMaxServerList = 255;
constexpr uint16_t kLastNumberedHandshake = 65024;
constexpr size_t kMaxTargetPath = 255;

bool accepted(uint8_t result) { return result == 21 || result == 22; }

// The NUL-terminated text at `at`, never reaching past the message.
std::string textIn(const uint8_t* message, size_t length, size_t at, size_t maxLength)
{
    if (at >= length)
        return "";
    const auto* text = reinterpret_cast<const char*>(message + at);
    return std::string(text, strnlen(text, std::min(length - at, maxLength)));
}

} // namespace

int CMvApi::openQuoteServerSession(const char* user, const char* password, const char* servers, int port)
{
    m_lastError[0] = '\0';
    if (!servers || !*servers || port <= 0 || port > 0xFFFF) {
        setLastError("Invalid Parameter");
        m_mode = kModeNone;
        return 0;
    }
    m_session->shut();
    m_user = std::string(user ? user : "").substr(0, quote::kMaxUserName);
    m_loginWords = scrambleLoginText(password);
    m_servers = std::string(servers).substr(0, kMaxServerList);
    m_port = uint16_t(port);
    m_identity = quote::identityBlock(quote::processUserName());
    m_loggedInOnce = false;
    m_reconnectPending = false;
    if (m_session->setHosts(m_servers.c_str()) == 0) {
        setLastError("Invalid Parameter");
        m_mode = kModeNone;
        return 0;
    }

    // Each host gets its wait; a failure during a wait moves on at once. The
    // attempts are counted so that hosts which all fail end the loop.
    const size_t hosts = m_session->hostCount();
    m_opening = true;
    m_openAttempts = 0;
    while (m_session->hostIndex() < hosts && m_openAttempts <= hosts) {
        connectHost();
        const uint64_t start = now();
        while (now() - start < m_timings.quoteLoginWaitMs && m_openAttempts <= hosts) {
            m_clock->sleepMs(m_timings.pollSleepMs);
            m_session->pollOnce();
            if (m_session->state() == kSessionLoggedIn) {
                m_opening = false;
                m_lastError[0] = '\0'; // a refusal by an earlier host is over
                m_lastMessageMs = now();
                m_mode = kModeQuote;
                return 1;
            }
        }
        m_session->setHostIndex(m_session->hostIndex() + 1);
    }
    m_opening = false;
    m_session->shut();
    m_mode = kModeNone;
    if (m_lastError[0] == '\0')
        setLastError("No quote server accepted the login");
    return 0;
}

void CMvApi::closeQuoteServerSession()
{
    m_session->shut();
    m_sessionId = -1;
    m_transfer.reset();
}

void CMvApi::connectHost()
{
    m_lastMessageMs = now();
    m_session->open(LinkKind::QuoteServer, m_session->currentHost(), m_port);
    sendQuoteFrame(quote::helloFrame(m_user, m_identity));
    if (m_opening)
        ++m_openAttempts;
}

void CMvApi::nextHost()
{
    m_session->shut();
    m_session->setHostIndex((m_session->hostIndex() + 1) % m_session->hostCount());
    connectHost();
    m_reconnectPending = true;
}

void CMvApi::sendQuoteFrame(const std::vector<uint8_t>& frame) { m_session->queueOutput(frame.data(), frame.size()); }

bool CMvApi::sendQuoteServerData(const uint8_t* bytes, size_t n)
{
    if (m_sessionId == -1 || n == 0 || n + 9 > quote::kMaxMessage)
        return false;
    sendQuoteFrame(quote::dataFrame(m_sessionId, bytes, n));
    return true;
}

void CMvApi::sendCommandText(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0 && size_t(n) < sizeof text)
        sendCommand(text);
}

size_t CMvApi::readQuoteServer(uint8_t* buffer)
{
    m_session->processInput();
    if (!m_session->pendingFull())
        m_session->pollOnce();
    if (size_t n = m_session->takePending(buffer))
        return n;
    if (!m_reconnectPending) {
        const uint64_t t = now();
        if (t - m_lastMessageMs > m_timings.quoteSilenceMs) {
            m_trace("Network timeout. Connection has been closed\n");
            nextHost();
            return notice(buffer, kNoticeLost, "Connection to Halvquist server timed out");
        }
        if (t - m_lastMessageMs >= m_timings.quoteIdleMs && t - m_lastQuoteKeepAliveMs >= m_timings.quoteKeepAliveMs) {
            sendQuoteFrame(quote::keepAliveFrame(quote::kKeepAlive, m_sessionId, m_identity));
            m_lastQuoteKeepAliveMs = t;
        }
    }
    return 0;
}

void CMvApi::onQuoteServerError(int code)
{
    m_trace("Network error %d (%s, the quote server %s)\n", code, errnoText(code).c_str(),
            m_session->hostCount() ? m_session->currentHost().c_str() : "");
    if (m_session->state() == kSessionLoggedIn) {
        uint8_t message[64];
        size_t n = notice(message, kNoticeLost, "Connection to Halvquist server lost");
        m_session->putPending(message, n);
    }
    nextHost();
}

bool CMvApi::handleQuoteServerReply(const uint8_t* message, size_t length)
{
    const uint16_t type = loadU16(message);
    if (type == quote::kData && m_session->pendingFull())
        return false;
    m_lastMessageMs = now();
    const int state = m_session->state();
    const bool loginUnderway = state == kSessionLoginSent || state == kSessionLoggedIn;
    switch (type) {
        case quote::kLoginRequest:
            if (!loginUnderway) {
                sendQuoteFrame(quote::plainLoginFrame(m_user, m_identity));
                m_session->setState(kSessionLoginSent);
            }
            break;
        case quote::kLoginChallenge:
            if (!loginUnderway && length >= 12) {
                CLoginWords answer = mixLoginChallenge(m_loginWords, loadU32(message + 8));
                sendQuoteFrame(quote::challengeLoginFrame(m_user, answer, m_identity));
                m_session->setState(kSessionLoginSent);
            }
            break;
        case quote::kLoginReply:
            if (length >= 9)
                handleLoginReply(message, length);
            break;
        case quote::kKeepAlive:
            sendQuoteFrame(quote::keepAliveFrame(quote::kKeepAliveReply, m_sessionId, m_identity));
            break;
        case quote::kData: {
            const uint16_t n = loadU16(message + 6);
            // Longer than any raw feed message: dropped whole rather than cut.
            if (n == 0 || quote::kHeaderSize + n > length || n > CFeedSession::kPendingSize) {
                m_trace("Bad data message of %lu bytes dropped\n", (unsigned long)length);
                break;
            }
            m_session->putPending(message + quote::kHeaderSize, n);
            break;
        }
        case quote::kReactivate: sendCommand("hvinternal/reactivateall"); break;
        case quote::kHandshakeRequest: {
            const uint16_t number = loadU16(message + 6);
            if (number > kLastNumberedHandshake)
                sendCommand("hvinternal/handshake");
            else
                sendCommandText("hvinternal/handshake/num=%d", int(number));
            break;
        }
        case quote::kTransferStart:
        case quote::kTransferChunk:
        case quote::kTransferEnd: handleTransfer(type, message, length); break;
        default: break;
    }
    return true;
}

void CMvApi::handleLoginReply(const uint8_t* message, size_t length)
{
    const uint8_t result = message[8];
    if (!accepted(result)) {
        std::string text = textIn(message, length, 9, sizeof m_lastError - 16);
        if (!text.empty())
            setLastError("Login Error: %s", text.c_str());
        else
            setLastError("Login Error: %d", int(result));
        m_trace("%s", m_lastError);
        nextHost();
        return;
    }
    m_trace("Login finished");
    m_sessionId = int16_t(loadU16(message + 2));
    m_session->setState(kSessionLoggedIn);
    if (m_loggedInOnce) {
        uint8_t restored[64];
        size_t n = notice(restored, kNoticeRestored, "Connection to Halvquist server reastablished");
        m_session->putPending(restored, n);
        m_trace("Reconnected to server\n");
        sendCommand("hvinternal/reactivateall");
        sendCommand("hvinternal/handshake");
    }
    m_reconnectPending = false;
    m_loggedInOnce = true;
}

void CMvApi::handleTransfer(uint16_t type, const uint8_t* message, size_t length)
{
    if (length < 12)
        return;
    const uint32_t number = loadU32(message + 8);
    switch (type) {
        case quote::kTransferStart: {
            if (length < 32)
                return;
            const uint32_t words[3] = {loadU32(message + 12), loadU32(message + 16), loadU32(message + 20)};
            std::string target = textIn(message, length, 32, kMaxTargetPath);
            if (m_transfer.start(number, words, target, settings().transferFolder))
                sendCommandText("hvinternal/ftxconfirm/number=%d", int(number));
            break;
        }
        case quote::kTransferChunk: {
            if (length < 14)
                return;
            const uint16_t count = loadU16(message + 12);
            if (14 + size_t(count) > length) {
                m_trace("Bad transfer chunk of %lu bytes dropped\n", (unsigned long)length);
                return;
            }
            if (m_transfer.chunk(number, message + 14, count) == CFileTransfer::Chunk::Confirm)
                sendCommandText("hvinternal/ftxconfirm/number=%d", int(number));
            break;
        }
        default:
            if (m_transfer.finish(number))
                sendCommandText("hvinternal/ftxconfirm/number=%d/file=\"%s\\%s\"", int(number),
                                m_transfer.folder().c_str(), m_transfer.target().c_str());
            break;
    }
}

} // namespace wyv::ticker
