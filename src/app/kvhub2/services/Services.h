// The engine's shared services object, as the gateway feed adapter uses it:
// the log queue, the facts of the logged-in gateway session, the user's
// rights and the engine flags. One object per engine; the log queue may be
// filled from any thread, everything else is read and written on the pump
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kvhub2/services/Timezones.h"
#include "platform/sync/Lockable.h"

namespace ulmar {

// Feed-service-owned subscriptions take ids from their own range, apart from the data items'.
inline constexpr std::int64_t FeedSvcDataItemIdFirst = 922337203685477LL;
inline constexpr std::int64_t FeedSvcDataItemIdLast = 9223372036854775806LL;

// Message types of a log entry.
enum TLogMessageType : int { lmtInfo = 0, lmtWarning = 1, lmtError = 2, lmtSerious = 3, lmtSevere = 4, lmtDebug = 5 };
// Log groups; lines of group Wendrix trace the gateway protocol.
enum TLogGroup : int { lgGeneral = 0, lgExtended = 1, lgWendrix = 2, lgDebug = 3 };

struct TLogEntry {
    int MessageType;
    std::string Text;
    int LogGroup;
    double Time; // date-time, days since 1899-12-30
};

// The engine's general exception.
class EUlmarConnectionException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An internal consistency check failed. It ends the operation in progress,
// never the process.
class EAssertionFailed : public EUlmarConnectionException {
public:
    using EUlmarConnectionException::EUlmarConnectionException;
};

// Throws EAssertionFailed naming the unit (below Applications/Ulmar/Connection/) and line.
[[noreturn]] void AssertionFailure(const char* unit, int line);
#define ULMAR_ASSERT(cond, unit)                       \
    do {                                               \
        if (!(cond))                                   \
            ::ulmar::AssertionFailure(unit, __LINE__); \
    } while (0)

// The user's rights, turned from the session's two permission mask words.
struct TPermissions {
    bool AsxEquitiesData = false;
    bool AsxEtoData = false;
    bool NsxData = false;
    bool AsxNews = false;
    bool AsxNewsPdfBodies = false;
    bool AsxTrading = false;
    bool AsxTmcTrading = false;
    bool AsxTradingInfo = false;
    bool UsersOrdersOnly = false;
    bool ForexData = false;
    bool GlobalSummaryData = false;
    bool LegacyContractMultiplier = false;
    bool DtrOrderAuthorisation = false;
    bool SupervisorOrderAuthorisation = false;
    bool AapNews = false;
    bool DowJonesNews = false;
    bool AsxBrokerReports = false;
    bool OrderBookQuote = false;
    // The order request's rights.
    bool SelectBrokerage = false;
    bool ViewWorkOrders = false;
    bool UseWorkOrders = false;
    bool RecordOfAdvice = false;
    bool BackOfficeOrderRequestFields = false;
    bool ForceWorkOrder = false;
    bool WorkOrdersNeedExecInstText = false;
    bool StopOrderRequests = false;
    bool AsxOrderAlgos = false;
    bool AsxFundamentals = false;
    bool DelayedFeedServer = false;
    // Set once the session's words have come; cleared with the rest on a reset.
    bool Received = false;
    // Every flag from the session's two permission words (ids 0 to 28 are
    // bits 1 to 29 of the first, ids 29 to 32 bits 0 to 3 of the second);
    // rights this engine does not use are left out.
    void SetFromMasks(std::uint32_t word0, std::uint32_t word1);
    bool Trading() const { return AsxTrading || AsxTmcTrading; }
    bool TradingInfo() const { return AsxTradingInfo || AsxTrading || AsxTmcTrading; }
};

// Current time as a date-time (days since 1899-12-30, UTC).
double NowDateTime();
// Weekdays (Monday to Friday) from one whole day number to a later one; an
// end on a Saturday or Sunday counts from the next Monday. 0 when to <= from.
int WeekdayCount(int fromDate, int toDate);

class TServices {
public:
    TServices() = default;
    TServices(const TServices&) = delete;
    TServices& operator=(const TServices&) = delete;

    // Queues a log entry; any thread.
    void Log(int messageType, const std::string& text, int logGroup = lgGeneral);
    void LogAt(int messageType, const std::string& text, int logGroup, double time);
    // Takes every queued entry, oldest first.
    std::vector<TLogEntry> TakeLog();

    // With a sink set, entries go straight to it instead of the queue.
    void SetLogSink(std::function<void(const TLogEntry&)> sink);

    bool IsWendrixLogging() const { return FWendrixLogging; }
    bool IsExtendedLogging() const { return FExtendedLogging; }
    void SetExtendedLogging(bool on) { FExtendedLogging = on; }

    // Gateway real-time data in use (symbol lists of gateway sources are left
    // out of composite lists when not).
    bool WendrixDataInUse() const { return FWendrixDataInUse; }
    void SetWendrixDataInUse(bool on) { FWendrixDataInUse = on; }
    // Daily history of the reference equity sources comes from the History service when set.
    bool HistoryViaHistoryService() const { return FHistoryViaHistoryService; }
    void SetHistoryViaHistoryService(bool on) { FHistoryViaHistoryService = on; }
    // Reference data of the routable reference sources comes from VoskData when set.
    bool RefDataViaVoskData() const { return FRefDataViaVoskData; }
    void SetRefDataViaVoskData(bool on) { FRefDataViaVoskData = on; }
    void SetWendrixLogging(bool on) { FWendrixLogging = on; }

    // The logged-in gateway session: -1 when not online.
    std::int64_t GatewaySessionId() const { return FGatewaySessionId; }
    void SetGatewaySessionId(std::int64_t id) { FGatewaySessionId = id; }
    std::uint32_t GatewayUserId() const { return FGatewayUserId; }
    void SetGatewayUserId(std::uint32_t id) { FGatewayUserId = id; }
    int BrokerId() const { return FBrokerId; }
    void SetBrokerId(int id) { FBrokerId = id; }
    bool IsTestBroker() const { return FBrokerId == 527 || FBrokerId == 569; }
    // The logged-in user's name (an order request's OrderTakenBy).
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& name) { FUserName = name; }

    // The facts of the session that has just come online: its identity and the user's rights.
    void StoreSessionFacts(std::uint32_t userId, int brokerId, const std::string& userName, std::uint32_t permissions0,
                           std::uint32_t permissions1);

    TPermissions& Permissions() { return FPermissions; }
    const TPermissions& Permissions() const { return FPermissions; }

    // The time-zone list; used on the pump thread.
    TTimezones& Timezones() { return FTimezones; }
    const TTimezones& Timezones() const { return FTimezones; }

    // Credentials come from the server configuration and need no confirmation by the host.
    bool StoredCredentials() const { return FStoredCredentials; }
    void SetStoredCredentials(bool on) { FStoredCredentials = on; }
    // Adjusted price history of the server configuration (off unless set).
    bool AdjustedPriceHistory() const { return FAdjustedPriceHistory; }
    void SetAdjustedPriceHistory(bool on) { FAdjustedPriceHistory = on; }

    // The engine's own folder (the server watch lists keep their caches below it); "" for none.
    const std::string& DataFolder() const { return FDataFolder; }
    void SetDataFolder(std::string folder) { FDataFolder = std::move(folder); }

    // Ids of the subscriptions feed services make for themselves; logs once
    // past their range and goes on.
    std::int64_t NewFeedSvcDataItemId();
    // Ids of data items; logs once past their range and goes on.
    std::int64_t NewDataItemId();

private:
    mutable wyv::Mutex FLogLock;
    std::vector<TLogEntry> FLog WYV_GUARDED_BY(FLogLock);
    std::function<void(const TLogEntry&)> FLogSink WYV_GUARDED_BY(FLogLock);
    bool FWendrixLogging = false;
    bool FExtendedLogging = false;
    bool FWendrixDataInUse = true;
    bool FRefDataViaVoskData = false;
    bool FHistoryViaHistoryService = false;
    std::int64_t FNextDataItemId WYV_GUARDED_BY(FIdLock) = 1;
    std::int64_t FGatewaySessionId = -1;
    std::uint32_t FGatewayUserId = 0;
    int FBrokerId = 0;
    std::string FUserName;
    TPermissions FPermissions;
    bool FAdjustedPriceHistory = false;
    std::string FDataFolder;
    bool FStoredCredentials = false;
    // The id counters log when they wrap, so the log's lock comes after it.
    wyv::Mutex FIdLock WYV_ACQUIRED_BEFORE(FLogLock);
    std::int64_t FNextFeedSvcDataItemId WYV_GUARDED_BY(FIdLock) = FeedSvcDataItemIdFirst;
    TTimezones FTimezones;
};

// Base of every object that keeps the shared services.
class TServicedObject {
public:
    explicit TServicedObject(TServices& services) : FServices(&services) {}
    virtual ~TServicedObject() = default;
    TServices& Services() const { return *FServices; }

private:
    TServices* FServices;
};

} // namespace ulmar
