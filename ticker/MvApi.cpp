// The interface object's boundary, its source dispatch and the operations that
// belong to no particular source.

#include "ticker/MvApi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "ticker/FeedRpcInterface.h"
#include "ticker/RecordLayout.h"
#include "ticker/RecordPrinter.h"
#include "ticker/RpcClient.h"

namespace wyv::ticker {

namespace {

constexpr char kVersion[] = "1.17/31.03.04";
constexpr char kObr2MvVersion[] = "2.00/10.04.06";
constexpr char kRpcVersion[] = "1.30/12.05.00";
constexpr size_t kMaxCommandText = 255;
constexpr size_t kStatisticsVersionOffset = 57;

} // namespace

CMvApi::CMvApi() : m_session(std::make_unique<CFeedSession>(static_cast<IFeedSessionOwner&>(*this), m_trace))
{
    m_dumpOut.onFailure([this](const char* text) { noteFault(text); });
}

CMvApi::~CMvApi() = default;

void CMvApi::noteFault(const char* text) noexcept
{
    try {
        wyv::RecursiveLockGuard lock(m_lock);
        std::snprintf(m_lastError, sizeof m_lastError, "%s", text);
        m_trace("%s\n", m_lastError);
    } catch (...) {
    }
}

void CMvApi::setLastError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_lastError, sizeof m_lastError, format, args);
    va_end(args);
}

// ---- the source dispatchers ----

size_t CMvApi::readFromSource(uint8_t* buffer)
{
    switch (m_mode) {
        case kModeDump: return m_dumpIn.read(buffer, CFeedDecoder::kRawBufferSize, now());
        case kModeFeedTcp: return readFeedServerTcp(buffer);
        case kModeQuote: return readQuoteServer(buffer);
        case kModeFeedRpc: return readFeedServerRpc(buffer);
        default: return 0;
    }
}

void CMvApi::sendToSource(const uint8_t* bytes, size_t n)
{
    switch (m_mode) {
        case kModeFeedTcp: sendFeedServerTcp(bytes, n); break;
        case kModeQuote: sendQuoteServerData(bytes, n); break;
        case kModeFeedRpc:
            if (m_rpc && n > 0 && n <= feedrpc::kWriteBlockSize) {
                uint8_t block[feedrpc::kWriteBlockSize] = {};
                std::memcpy(block, bytes, n);
                m_rpc->writeFeedBlock(block, int32_t(n), 0);
            }
            break;
        default: break;
    }
}

bool CMvApi::startReader(int size)
{
    switch (m_mode) {
        case kModeNone: return false;
        case kModeDump: openDumpInput(); break;
        case kModeFeedRpc: startRpcSource(); break;
        default: break;
    }
    if (size > 0)
        m_decoderCapacity = uint32_t(size);
    return true;
}

void CMvApi::openDumpInput()
{
    if (m_dumpIn.open(now()) == CDumpReader::Open::WrongVersion)
        m_mode = kModeNone;
}

int CMvApi::readNextRecord(unsigned char* record)
{
    if (!record)
        return 0;
    uint8_t* raw = m_decoder.rawBuffer();
    for (size_t length = readFromSource(raw); length != 0; length = readFromSource(raw))
        if (int size = m_decoder.decode(record, raw, length, m_decoderCapacity); size > 0)
            return size;
    return 0;
}

size_t CMvApi::notice(uint8_t* buffer, uint8_t kind, const char* text)
{
    // A wide-id data message of message type 4 with one text field, id 29.
    const uint8_t head[] = {243, 251, kind, 7, 11, 0, 29};
    size_t n = std::strlen(text);
    std::memcpy(buffer, head, sizeof head);
    std::memcpy(buffer + sizeof head, text, n + 1);
    return sizeof head + n + 1;
}

int CMvApi::relocate(char* record, bool toOffsets)
{
    if (!record)
        return 0;
    const auto size = int64_t(m_recordBufferSize);
    const uint32_t count = fieldCount(record);
    if (int64_t(kHeaderSize + kEntrySize * uint64_t(count)) > size)
        return 0;
    int converted = 0;
    for (uint32_t i = 0; i < count; ++i) {
        char* e = entryAt(record, i);
        unsigned type = entryType(e);
        if (!isIndirect(type))
            continue;
        const int64_t limit = type == kDouble ? size - 8 : size;
        if (toOffsets) {
            const char* value = indirectValue(e);
            if (!value)
                continue;
            int64_t offset = value - record;
            if (offset < 0 || offset > limit)
                return 0;
            setEntryWord(e, uint32_t(offset));
        } else {
            uint32_t offset = entryWord(e);
            if (int64_t(offset) > limit)
                return 0;
            setEntryWord(e, selfRelativeWord(e, record + offset));
        }
        ++converted;
    }
    return converted;
}

// ---- IMvApi ----

int CMvApi::initialize(int size)
{
    return guarded(0, [&] {
        if (m_mode != kModeNone && m_mode != kModeDump)
            return 0;
        if (m_mode == kModeNone)
            connectFeedServer();
        if (!startReader(size))
            return 0;
        setRecordBufferSize(size);
        return 1;
    });
}

void CMvApi::shutDown()
{
    guarded([&] {
        m_dumpIn.close();
        m_rpc.reset();
        m_session->shut();
        m_mode = kModeNone;
        m_dumpOut.close();
        m_recordBufferSize = kDefaultBufferSize;
    });
}

int CMvApi::readRecord(unsigned char* record)
{
    return guarded(0, [&] { return m_mode == kModeNone ? 0 : readNextRecord(record); });
}

int CMvApi::convertRecord(unsigned char* record, unsigned char* raw, int length)
{
    return guarded(0, [&] {
        if (m_mode == kModeNone || length <= 0)
            return 0;
        return m_decoder.decode(record, raw, size_t(length), m_decoderCapacity);
    });
}

int CMvApi::readAndDropRecord()
{
    return guarded(0, [&] { return m_mode == kModeNone ? 0 : int(readFromSource(m_decoder.rawBuffer())); });
}

const char* CMvApi::getVersion() { return kVersion; }
const char* CMvApi::getObr2MvVersion() { return kObr2MvVersion; }
const char* CMvApi::getRpcVersion() { return kRpcVersion; }

const char* CMvApi::getFeedServerVersion()
{
    return guarded(static_cast<const char*>(m_feedServerVersion), [&] {
        if (const uint8_t* statistics = m_decoder.lastStatistics()) {
            uint32_t v = loadU32(statistics + kStatisticsVersionOffset);
            if (v != 0)
                std::snprintf(m_feedServerVersion, sizeof m_feedServerVersion, "%02lX.%02lX",
                              (unsigned long)(v >> 8 & 0xFF), (unsigned long)(v & 0xFF));
        }
        return static_cast<const char*>(m_feedServerVersion);
    });
}

void CMvApi::saveDataToFile(int on, const char* path)
{
    guarded([&] { m_dumpOut.setSaving(on != 0, path); });
}

int CMvApi::emulateFeedServer(const char* path)
{
    return guarded(0, [&] {
        bool readable = m_dumpIn.choose(path);
        m_mode = readable ? kModeDump : kModeNone;
        return readable ? 1 : 0;
    });
}

int CMvApi::realtimeFeedServer()
{
    return guarded(0, [&] {
        m_dumpIn.close();
        m_mode = kModeNone;
        return 1;
    });
}

void CMvApi::setReadDelay(long milliseconds)
{
    guarded([&] { m_dumpIn.setDelay(milliseconds); });
}

void CMvApi::setPrintf(KApiPrintf callback)
{
    guarded([&] { m_trace.set(callback); });
}

int CMvApi::capiInitialize(int size)
{
    return guarded(0, [&] {
        if (m_mode != kModeNone && m_mode != kModeDump)
            return 0;
        // With a dump file chosen the feed server is not looked for first; the
        // RPC client then reports what it finds.
        if (m_mode != kModeDump && !rpc::endpointAnswers(rpcEndpoint())) {
            m_mode = kModeNone;
            return 0;
        }
        m_mode = kModeFeedRpc;
        startReader(size);
        setRecordBufferSize(size);
        return 1;
    });
}

void CMvApi::capiShutDown()
{
    guarded([&] { shutDown(); });
}

template <typename Request>
void CMvApi::sendRequest(uint8_t command, const Request* request)
{
    guarded([&] {
        if (!request || (m_mode != kModeQuote && m_mode != kModeFeedRpc))
            return;
        uint8_t bytes[3 + sizeof *request] = {0xFF, 0xFA, command};
        std::memcpy(bytes + 3, request, sizeof *request);
        sendToSource(bytes, sizeof bytes);
    });
}

void CMvApi::capiSymbolRequest(const _MvCApiSymbolRequest* request) { sendRequest(0x06, request); }
void CMvApi::capiDbaseRequest(const _MvCApiDbaseRequest* request) { sendRequest(0x07, request); }

void CMvApi::loadFeedFile(const char* path)
{
    guarded([&] {
        if (!path || !*path)
            return;
        size_t n = std::strlen(path);
        std::vector<uint8_t> bytes{0x3C, 0x07};
        bytes.insert(bytes.end(), path, path + n + 1);
        sendToSource(bytes.data(), bytes.size());
    });
}

int CMvApi::sendCommand(const char* text)
{
    return guarded(0, [&] {
        size_t n = text ? std::strlen(text) : 0;
        if (n == 0 || n > kMaxCommandText)
            return 0;
        uint8_t bytes[3 + kMaxCommandText + 1] = {0xFF, 0xFA, 0x08};
        std::memcpy(bytes + 3, text, n + 1);
        sendToSource(bytes, n + 4);
        return 1;
    });
}

int CMvApi::ptrToOff(char* record)
{
    return guarded(0, [&] { return relocate(record, true); });
}

int CMvApi::offToPtr(char* record)
{
    return guarded(0, [&] { return relocate(record, false); });
}

int CMvApi::dataToString(const char* record, char* out, int capacity)
{
    return guarded(0, [&] { return printRecord(PrintForm::Text, record, out, capacity, m_recordBufferSize); });
}

int CMvApi::dataToXml(const char* record, char* out, int capacity)
{
    return guarded(0, [&] { return printRecord(PrintForm::Xml, record, out, capacity, m_recordBufferSize); });
}

int CMvApi::sapiInitialize(const char* user, const char* password, const char* servers, int port, int size)
{
    return guarded(0, [&] {
        if (!openQuoteServerSession(user, password, servers, port))
            return 0;
        startReader(size);
        setRecordBufferSize(size);
        sendCommand("hvinternal/handshake");
        return 1;
    });
}

void CMvApi::sapiShutDown()
{
    guarded([&] {
        shutDown();
        closeQuoteServerSession();
    });
}

const char* CMvApi::sapiGetLastError()
{
    return guarded(static_cast<const char*>(m_lastError), [&] { return static_cast<const char*>(m_lastError); });
}

void CMvApi::release() { delete this; }

// ---- the session's events ----

void CMvApi::sessionConnected()
{
    m_trace("\nTCP Connected\n");
    m_session->setState(kSessionConnected);
    m_lastMessageMs = now();
}

void CMvApi::sessionError(int code)
{
    if (m_session->kind() == LinkKind::QuoteServer)
        onQuoteServerError(code);
    else
        onFeedServerError(code);
}

bool CMvApi::quoteServerMessage(const uint8_t* message, size_t length)
{
    return handleQuoteServerReply(message, length);
}

} // namespace wyv::ticker
