// The connection handler's side of the HTTP CONNECT tunnel through a proxy.
#include "sys/connection/ConnectionHandler.h"

#include "sys/connection/HttpHelpers.h"
#include "sys/connection/ProxyDef.h"
#include "sys/error/Assert.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace wyv {

namespace {

CTraceStream& trace(uint32_t area, int32_t level) { return traceStream().setArea(area).setLevel(level); }

std::string upper(std::string s)
{
    // Taken as unsigned char because toupper is undefined for negative values other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

} // namespace

// Gives the disconnect code for a proxy's status, 0 for success. A reply whose status line did not
// parse comes here as 0 and so ends as DISC_PROXY_OTHER.
int CConnectionHandler::proxyStatusToCode(int status)
{
    switch (status) {
        case 200: return 0;
        case 403: return static_cast<int>(DISC_PROXY_REFUSED);
        case 407: return static_cast<int>(DISC_PROXY_AUTH);
        case 504: return static_cast<int>(DISC_IO_FAILURE);
        default: return static_cast<int>(DISC_PROXY_OTHER);
    }
}

// Opens the exchange with the proxy: drops what the read block held, asks for the reply's bytes,
// then sends the first CONNECT. When the read cannot be asked for, nothing is sent.
void CConnectionHandler::startProxy()
{
    {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        m_readState = ReadState::ProxyReply;
        freeReadBlock();
    }
    if (requestMore(PROXY_READ_SIZE, ReadState::ProxyReply, "Read failure (remote IP: ") == ReadState::Stopped)
        return;
    // The scheme is the one the shared definition remembers, so a proxy that took Basic before is
    // offered it at once. With none remembered the request names none, and a 407 lets
    // onProxyChallenge choose.
    switch (getProxyDef()->getAuthScheme()) {
        case CProxyDef::SCHEME_BASIC: sendProxyConnect("BASIC", nullptr); break;
        case CProxyDef::SCHEME_NTLM: sendProxyConnect("NTLM", nullptr); break;
        case CProxyDef::SCHEME_DIGEST:
            trace(CONNECTION_AREA, LOG_WARN)
                << "Digest proxy authentication is not supported." << CTraceStream::endLine;
            break;
        default: sendProxyConnect("", nullptr); break;
    }
}

// Builds the CONNECT for the peer and queues it like any other send. The token is null except in
// the NTLM step that answers a challenge.
void CConnectionHandler::sendProxyConnect(const char* scheme, const char* token)
{
    const std::string peer = getPeerText();
    if (peer.empty())
        wyvAssert(false, "No peer address to send in proxy header.", "Message/ConnectionHandler", 1390);
    trace(0, LOG_INFO) << "Attempt to log in to proxy using authentication scheme: \"" << scheme << "\""
                       << CTraceStream::endLine;
    const size_t colon = peer.find(':');
    const std::string host = peer.substr(0, colon);
    const int port = colon == std::string::npos ? 0 : std::atoi(peer.c_str() + colon + 1);
    const std::string request =
        m_http->makeConnectRequest(host, port, getProxyUser(), getProxyPassword(), scheme, token);
    ACE_Message_Block* mb = CMsgAllocator::instance()->newMessageBlock(request.size());
    // copy() also advances the block's write pointer, so the block's length is the request's, with
    // no terminating zero.
    mb->copy(request.data(), request.size());
    send(mb);
}

// Judges the reply once its whole header is buffered and returns what the reader does next. A
// reply may come in pieces: until the header's end is found, what has come stays in the buffer and
// is searched again after the next read.
CConnectionHandler::ReadState CConnectionHandler::onProxyResponse()
{
    RecursiveSpinningUniqueLock lock(m_handlerLock);
    const char* begin = reinterpret_cast<const char*>(m_readBuf);
    const char* end = begin + m_readLen;
    const char* http = findHttpStart(begin, end);
    if (!http) {
        // Keep up to three bytes: "HTTP" may be split over two reads.
        const size_t keep = std::min<size_t>(m_readLen, 3);
        // The ranges may overlap, hence memmove: of "abcHT" the last three bytes, "cHT", go to the
        // front.
        std::memmove(m_readBuf, end - keep, keep);
        m_readLen = keep;
        return requestMore(PROXY_READ_SIZE, ReadState::ProxyReply, "Read failure, error code: ");
    }
    // Bytes ahead of the reply are dropped: 2 stray ones before 40 leave m_readLen at 40. The
    // pointers are taken anew, as the text has moved.
    if (http != begin) {
        m_readLen = static_cast<size_t>(end - http);
        std::memmove(m_readBuf, http, m_readLen);
        begin = reinterpret_cast<const char*>(m_readBuf);
        end = begin + m_readLen;
    }
    const char* headerEnd = findHeaderEnd(begin, end);
    if (!headerEnd)
        return requestMore(PROXY_READ_SIZE, ReadState::ProxyReply, "Read failure, error code: ");
    // Copied out because the move below overwrites these bytes, and onProxyChallenge still reads
    // the header after it.
    const std::string header(begin, headerEnd);
    trace(0, LOG_INFO) << "Response Header: " << header << CTraceStream::endLine;
    int status = 0;
    std::string reason;
    if (!parseStatusLine(begin, headerEnd, status, reason))
        status = 0;
    // The reply is judged; its bytes go, whatever followed stays for the frames.
    const size_t rest = static_cast<size_t>(end - headerEnd);
    // With 120 bytes buffered and a header of 100, the 20 behind it move to the front.
    std::memmove(m_readBuf, headerEnd, rest);
    m_readLen = rest;
    if (status == 200) {
        if (rest > 0) {
            // Frame bytes came with the reply: hand them to the header reader.
            lock.unlock();
            setState(CONN_CONNECTED, 0, nullptr);
            return ReadState::Header;
        }
        // Nothing came behind the header, so the block can go; the connected state is not set on
        // this path.
        freeReadBlock();
        return ReadState::TunnelUp;
    }
    // Let go here because onProxyChallenge sends and disconnects outside the lock and takes it
    // again just for the read buffer.
    lock.unlock();
    return onProxyChallenge(status, reason, header);
}

// Answers a 407 with the first offered scheme it can use and waits for the next reply on the same
// connection; any other status, or a 407 with nothing usable, ends the link. The scheme stored in
// the definition tells a first try from a repeated one.
CConnectionHandler::ReadState CConnectionHandler::onProxyChallenge(int status, const std::string& reason,
                                                                   const std::string& header)
{
    LSmartPointer<CProxyDef> proxy = getProxyDef();
    bool sent = false;
    if (status == 407) {
        std::vector<std::string> values;
        const char* cursor = header.data();
        const char* end = header.data() + header.size();
        // A proxy may send one such header per scheme. The loop ends only because getHeaderValue
        // moves the cursor on.
        while (cursor < end) {
            std::string value = getHeaderValue("Proxy-Authenticate", cursor, end);
            if (!value.empty())
                values.push_back(value);
        }
        CTraceStream& s = trace(0, LOG_INFO) << "Found proxy authentication types: ";
        for (const auto& v : values)
            s << v << " ";
        s << CTraceStream::endLine;
        for (const auto& value : values) {
            const std::vector<std::string> words = splitWords(value);
            // Upper case, so that "Basic" and "basic" are one scheme; a value without words gives
            // an empty one.
            const std::string scheme = words.empty() ? std::string() : upper(words[0]);
            if (scheme == "BASIC") {
                // Basic was already the scheme when this 407 came, so its credentials were
                // refused. It is forgotten and the next offer is tried: after "Basic", an "NTLM"
                // value can still be answered.
                if (proxy->getAuthScheme() == CProxyDef::SCHEME_BASIC) {
                    trace(CONNECTION_AREA, LOG_WARN)
                        << "Failed to log-in to proxy using Basic authentication." << CTraceStream::endLine;
                    proxy->setAuthScheme(CProxyDef::SCHEME_NONE);
                    continue;
                }
                proxy->setAuthScheme(CProxyDef::SCHEME_BASIC);
                sendProxyConnect("BASIC", nullptr);
                sent = true;
                break;
            }
            if (scheme == "NTLM") {
                // NTLM takes two rounds: the first 407 stores the scheme and sends no token, the
                // next brings the challenge as the value's second word, which goes back as the
                // token.
                if (proxy->getAuthScheme() != CProxyDef::SCHEME_NTLM) {
                    proxy->setAuthScheme(CProxyDef::SCHEME_NTLM);
                    sendProxyConnect("NTLM", nullptr);
                } else {
                    if (words.size() < 2)
                        trace(CONNECTION_AREA, LOG_WARN)
                            << "Could not find type-2 challenge in NTLM protocol." << CTraceStream::endLine;
                    // The pointer is into words, which lives until this turn of the loop ends; the
                    // request is built within the call.
                    sendProxyConnect("NTLM", words.size() < 2 ? nullptr : words[1].c_str());
                }
                sent = true;
                break;
            }
            trace(CONNECTION_AREA, LOG_ERROR)
                << "Unsupported proxy authentication scheme received: \"" << value << "\"" << CTraceStream::endLine;
        }
        if (!sent)
            trace(CONNECTION_AREA, LOG_WARN)
                << "No suitable authentication scheme was found in HTTP Proxy challenge" << CTraceStream::endLine;
    } else {
        trace(0, LOG_WARN) << "HTTP connect failure:" << status << ": " << reason << CTraceStream::endLine;
    }
    if (sent) {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        // Drops whatever of the 407's body came with its header; bytes arriving later ahead of the
        // next reply are passed over by onProxyResponse's search.
        m_readLen = 0;
        return requestMore(PROXY_READ_SIZE, ReadState::ProxyReply, "Read failure, error code: ");
    }
    trace(0, LOG_INFO) << "HTTP request failed, code: " << status << CTraceStream::endLine;
    {
        RecursiveSpinningLockGuard guard(m_handlerLock);
        freeReadBlock();
    }
    // Recorded before the disconnect, so the code is in place while the link is taken down. A 407
    // offering only Digest ends here with DISC_PROXY_AUTH.
    setLastFailureCode(proxyStatusToCode(status));
    disconnect(proxyStatusToCode(status));
    return ReadState::Stopped;
}

} // namespace wyv
