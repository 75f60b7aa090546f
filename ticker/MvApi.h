#pragma once
// The interface object: one feed with its source, filters, decoder, dump files
// and connection. Every operation runs under the object's recursive lock and
// catches every failure at its boundary (the failure value, and the fault's text
// as the last error text), so nothing is thrown to the host.
//
// Source modes: 0 none, 1 dump file, 2 feed server over TCP, 3 quote server,
// 4 feed server over RPC.

#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/sync/Lockable.h"
#include "ticker/Clock.h"
#include "ticker/DumpFile.h"
#include "ticker/FeedDecoder.h"
#include "ticker/FeedSession.h"
#include "ticker/FileTransfer.h"
#include "ticker/FilterTables.h"
#include "ticker/Kivoapi.h"
#include "ticker/LoginProof.h"
#include "ticker/QuoteMessages.h"
#include "ticker/RecordLayout.h"
#include "ticker/Settings.h"
#include "ticker/Trace.h"

namespace wyv::ticker {

class CRpcClient;

enum SourceMode : uint32_t { kModeNone = 0, kModeDump = 1, kModeFeedTcp = 2, kModeQuote = 3, kModeFeedRpc = 4 };

class CMvApi final : public IMvApi, private IFeedSessionOwner {
public:
    CMvApi();
    ~CMvApi();

    // IMvApi
    int initialize(int size) override;
    void shutDown() override;
    int readRecord(unsigned char* record) override;
    int convertRecord(unsigned char* record, unsigned char* raw, int length) override;
    int readAndDropRecord() override;
    const char* getVersion() override;
    const char* getObr2MvVersion() override;
    const char* getFeedServerVersion() override;
    const char* getRpcVersion() override;
    void saveDataToFile(int on, const char* path) override;
    int emulateFeedServer(const char* path) override;
    int realtimeFeedServer() override;
    void setReadDelay(long milliseconds) override;
    void setPrintf(KApiPrintf callback) override;
    void setMarketFlag(int id, int on) override;
    void setNewsFlag(int id, int on) override;
    void setMessageFlag(int id, int on) override;
    void setSecurityFlag(int id, int on) override;
    void setFieldFlag(int id, int on) override;
    int capiInitialize(int size) override;
    void capiShutDown() override;
    void capiSymbolRequest(const _MvCApiSymbolRequest* request) override;
    void capiDbaseRequest(const _MvCApiDbaseRequest* request) override;
    void loadFeedFile(const char* path) override;
    int sendCommand(const char* text) override;
    int ptrToOff(char* record) override;
    int offToPtr(char* record) override;
    int dataToString(const char* record, char* out, int capacity) override;
    int dataToXml(const char* record, char* out, int capacity) override;
    int sapiInitialize(const char* user, const char* password, const char* servers, int port, int size) override;
    void sapiShutDown() override;
    const char* sapiGetLastError() override;
    void release() override;

    // Not part of the interface: for hosts inside this library and for tests.
    void useSettings(const CKivoSettings& settings) { m_settings = settings; }
    void setClock(IClock* clock) { m_clock = clock ? clock : &steadyClock(); }
    void setTimings(const CLinkTimings& timings) { m_timings = timings; }
    uint32_t mode() const { return m_mode; }
    uint32_t recordBufferSize() const { return m_recordBufferSize; }
    uint32_t decoderCapacity() const { return m_decoderCapacity; }
    const CFeedDecoder::CCounters& counters() const { return m_decoder.counters(); }
    const CFilterTables& filters() const { return m_filters; }
    const CFileTransfer& transfer() const { return m_transfer; }
    int sessionState() const { return m_session->state(); }

private:
    template <typename R, typename Body>
    R guarded(R failure, Body&& body) noexcept;
    template <typename Body>
    void guarded(Body&& body) noexcept;
    void noteFault(const char* text) noexcept;

    CKivoSettings settings() const { return m_settings ? *m_settings : CKivoSettings::fromEnvironment(); }
    uint64_t now() { return m_clock->nowMs(); }

    // Source dispatch.
    size_t readFromSource(uint8_t* buffer);
    void sendToSource(const uint8_t* bytes, size_t n);
    bool startReader(int size);
    void openDumpInput();
    int readNextRecord(unsigned char* record);
    void setRecordBufferSize(int size) { m_recordBufferSize = size > 0 ? uint32_t(size) : kDefaultBufferSize; }
    int relocate(char* record, bool toOffsets);
    size_t notice(uint8_t* buffer, uint8_t kind, const char* text);

    // Filter commands.
    void sendFlagCommand(uint8_t command, uint8_t id, bool on);
    void setTypeFlag(uint8_t command, std::array<uint8_t, CFilterTables::kTypeEntries>& table, int id, int on);
    // A request record behind its three command bytes, to the quote server or RPC source only.
    template <typename Request>
    void sendRequest(uint8_t command, const Request* request);

    // Feed server over RPC.
    void startRpcSource();
    std::string rpcEndpoint() const;
    size_t readFeedServerRpc(uint8_t* buffer);

    // Feed server over TCP.
    int connectFeedServer();
    void openFeedLink();
    bool sendFeedServerTcp(const uint8_t* bytes, size_t n);
    size_t readFeedServerTcp(uint8_t* buffer);
    void onFeedServerError(int code);

    // Quote server.
    int openQuoteServerSession(const char* user, const char* password, const char* servers, int port);
    void closeQuoteServerSession();
    void connectHost();
    void nextHost();
    bool sendQuoteServerData(const uint8_t* bytes, size_t n);
    void sendQuoteFrame(const std::vector<uint8_t>& frame);
    size_t readQuoteServer(uint8_t* buffer);
    bool handleQuoteServerReply(const uint8_t* message, size_t length);
    void handleLoginReply(const uint8_t* message, size_t length);
    void handleTransfer(uint16_t type, const uint8_t* message, size_t length);
    void onQuoteServerError(int code);
    void sendCommandText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void setLastError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // IFeedSessionOwner
    void sessionConnected() override;
    void sessionError(int code) override;
    bool quoteServerMessage(const uint8_t* message, size_t length) override;

    // Every export's call runs under it (guarded). recursive: the dump
    // writer's failure sink, which a call under it may run, notes the fault
    // under it again (noteFault).
    wyv::RecursiveMutex m_lock;
    uint32_t m_mode = kModeNone;
    CTrace m_trace;
    CFilterTables m_filters;
    CDumpWriter m_dumpOut;
    CDumpReader m_dumpIn{m_trace};
    CFeedDecoder m_decoder{m_filters, m_trace, m_dumpOut};
    char m_feedServerVersion[20] = "N/A";
    uint32_t m_decoderCapacity = kDefaultBufferSize;
    uint32_t m_recordBufferSize = kDefaultBufferSize;

    // Link state shared by the TCP links.
    bool m_reconnectPending = false;
    uint64_t m_lastMessageMs = 0;
    uint64_t m_lastFeedKeepAliveMs = 0;
    std::string m_feedHost;
    uint16_t m_feedPort = 0;

    // Quote server. Only the password's two proof words are kept, never the password.
    int16_t m_sessionId = -1;
    char m_lastError[256] = "";
    std::string m_user;
    CLoginWords m_loginWords;
    std::string m_servers;
    uint16_t m_port = 0;
    quote::Identity m_identity{};
    bool m_loggedInOnce = false;
    bool m_opening = false;
    size_t m_openAttempts = 0;
    uint64_t m_lastQuoteKeepAliveMs = 0;
    CFileTransfer m_transfer{m_trace};

    std::unique_ptr<CRpcClient> m_rpc;
    std::unique_ptr<CFeedSession> m_session;
    IClock* m_clock = &steadyClock();
    CLinkTimings m_timings;
    std::optional<CKivoSettings> m_settings;
};

template <typename R, typename Body>
inline R CMvApi::guarded(R failure, Body&& body) noexcept
{
    try {
        wyv::RecursiveLockGuard lock(m_lock);
        return body();
    } catch (const std::exception& e) {
        noteFault(e.what());
    } catch (...) {
        noteFault("Unknown fault");
    }
    return failure;
}

template <typename Body>
inline void CMvApi::guarded(Body&& body) noexcept
{
    guarded(0, [&] {
        body();
        return 0;
    });
}

} // namespace wyv::ticker
