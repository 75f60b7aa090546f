// The feed server over TCP: connect, start, keep-alives every 5 s, and a silent
// link closed and opened again after 30 s. Losses and recoveries reach the host
// as notice records in the record stream.

#include <cstring>

#include "platform/text/ErrnoText.h"
#include "ticker/MvApi.h"
#include "ticker/RecordLayout.h"

namespace wyv::ticker {

namespace {

constexpr uint8_t kStartFeed[] = {0x0A, 0x01, 0x00};
constexpr uint8_t kKeepAlive[] = {0x3C, 0x0D, 0x00};
constexpr size_t kMaxControlData = 4996;
constexpr uint8_t kNoticeRestored = 4;
constexpr uint8_t kNoticeLost = 7;

} // namespace

void CMvApi::openFeedLink()
{
    m_session->open(LinkKind::FeedServer, m_feedHost, m_feedPort);
    sendFeedServerTcp(kStartFeed, sizeof kStartFeed);
}

int CMvApi::connectFeedServer()
{
    m_mode = kModeFeedTcp;
    m_reconnectPending = false;
    const CKivoSettings s = settings();
    m_feedHost = s.feedHost.empty() ? firstLocalAddress() : s.feedHost;
    m_feedPort = s.feedPort;
    openFeedLink();
    for (unsigned i = 0; i < m_timings.feedConnectPolls; ++i) {
        m_clock->sleepMs(m_timings.pollSleepMs);
        m_session->pollOnce();
        if (m_session->state() == kSessionConnected)
            return 1;
    }
    m_session->shut();
    m_mode = kModeNone;
    return 0;
}

bool CMvApi::sendFeedServerTcp(const uint8_t* bytes, size_t n)
{
    if (n == 0 || n > kMaxControlData)
        return false;
    uint8_t frame[10 + kMaxControlData];
    storeU16(frame, uint16_t(n + 8));
    storeU32(frame + 2, uint32_t(n));
    storeU32(frame + 6, 0);
    std::memcpy(frame + 10, bytes, n);
    return m_session->queueOutput(frame, n + 10);
}

size_t CMvApi::readFeedServerTcp(uint8_t* buffer)
{
    if (m_reconnectPending && m_session->state() == kSessionConnected) {
        m_reconnectPending = false;
        m_trace("Reconnected to feedserver");
        return notice(buffer, kNoticeRestored, "Connection to Feedserver reconnected");
    }
    m_session->processInput();
    if (!m_session->pendingFull())
        m_session->pollOnce();
    const uint64_t t = now();
    if (t - m_lastMessageMs > m_timings.feedSilenceMs) {
        m_trace("Network timeout. Connection has been closed\n");
        m_session->shut();
        m_mode = kModeNone;
        connectFeedServer();
        return notice(buffer, kNoticeLost, "Connection to Feedserver lost");
    }
    if (t - m_lastFeedKeepAliveMs > m_timings.feedKeepAliveMs) {
        sendFeedServerTcp(kKeepAlive, sizeof kKeepAlive);
        m_lastFeedKeepAliveMs = t;
    }
    size_t n = m_session->takePending(buffer);
    if (n > 0)
        m_lastMessageMs = t;
    return n;
}

void CMvApi::onFeedServerError(int code)
{
    m_trace("Network error %d (%s, the feed server %s:%u)\n", code, errnoText(code).c_str(), m_feedHost.c_str(),
            unsigned(m_feedPort));
    m_session->shut();
    // Straight back without waiting; the first read once connected tells the host.
    openFeedLink();
    m_reconnectPending = true;
}

} // namespace wyv::ticker
