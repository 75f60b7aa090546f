// Logical and physical subscriptions of the raw feed service. A logical
// subscription is one data item's subscription; a physical one is one gateway
// subscription (address, type, params) that any number of logical ones share.
// Entries are named by their index in their table; an index stays valid while
// its entry lives. Pump thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/kvhub2/feed/codec/WendrixSubscriptionParams.h"
#include "app/kvhub2/services/Services.h"
#include "app/kvhub2/model/DataDefinitions.h"

namespace ulmar {

enum TPhysicalState : std::uint8_t {
    psIdle,
    psToRegister,
    psAwaitingResponse,
    psAnswered,
    psSubscribed,
    psToUnregister,
    psAwaitingUnregisterAck
};

// One needed physical subscription; Params is owned until the table takes it.
struct TFeedSvc_Wendrix_PhysicalDefinition {
    std::string Address;
    std::uint8_t SubscriptionType = 0;
    TPhysicalSubscriptionParamsPtr Params;
};
using TFeedSvc_Wendrix_PhysicalDefinitions = std::vector<TFeedSvc_Wendrix_PhysicalDefinition>;

// Gateway addresses: "code.kind.market"; the code may hold dots.
bool SplitWendrixAddress(const std::string& address, std::string& code, std::string& kind, std::string& market);
std::string JoinWendrixAddress(const std::string& code, const std::string& kind, const std::string& market);
bool SymbolListSubscriptionType(const std::string& kind, std::uint8_t& type);
std::string HistoryAddressOf(const std::string& address);
// The market movers list address; empty when there is none.
std::string MarketMoversCode(int marketId, int segment, int sortType);
// The market online status address of a gateway service; empty for none.
std::string ServiceStatusAddress(int serviceId);

// The next gateway request id: 1, 2, ... the largest signed 32-bit value, then 1 again.
std::int32_t NewRequestIdValue();
// Tests only: where the process-wide counter goes on.
void SetNextRequestIdValue(std::int32_t next);

struct TFeedSvc_Wendrix_LogicalSubscriptionRec {
    int RefCount = 0;
    std::int64_t DataItemId = 0;
    std::int32_t FeedSubscriptionNr = 0;
    TDataDefinitionPtr Definition; // nil: free slot
    bool QueryOnly = false;
    int ServiceIdx = 0;
    int HistoryAmount = -1;
    std::vector<int> Physicals;
    int ResponseCount = 0;
    int SubscribedCount = 0;
};

struct TFeedSvc_Wendrix_PhysicalSubscription {
    std::string Address; // empty: free slot
    std::uint8_t SubscriptionType = 0;
    TPhysicalSubscriptionParamsPtr Params;
    int ServiceIdx = 0;
    std::vector<int> Logicals;
    std::uint8_t State = psIdle;
    std::int32_t RequestId = 0;
    // The request its subscription was answered under: the gateway may end it
    // later under that id (RETRY_OPERATION, its events dropped under load).
    std::int32_t AnsweredId = -1;
    bool QueryOnly = false;
    double Deadline = 0;
    std::uint32_t LastSequenceNumber = 0;
    bool Failed = false;
    bool AnsweredEmpty = false;
};

class TFeedSvc_Wendrix_Subscriptions : public TServicedObject {
public:
    explicit TFeedSvc_Wendrix_Subscriptions(TServices& services) : TServicedObject(services) {}

    // responseTimeOut below 0: the data channel's default.
    bool AddLogical(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, int serviceIdx,
                    const std::string& address, std::uint8_t symbolSourceId, bool queryOnly, std::int64_t dataItemId,
                    int responseTimeOut, double now, std::vector<int>& offline);
    bool Resubscribe(std::int32_t feedSubscriptionNr, std::uint8_t symbolSourceId, const TDataDefinition& definition,
                     const std::string& address, std::int64_t dataItemId, double now, std::vector<int>& offline);
    bool RemoveLogical(std::int64_t dataItemId);
    void RemoveAllLogicals();

    struct TAckResult {
        bool Found = false;
        int Physical = -1;
        std::uint8_t SubscriptionType = 0;
        std::vector<int> Logicals;
    };
    // result: the gateway result code (1 success, 2 time-out: try again).
    TAckResult AckDispatchResponse(std::int32_t transactionId, std::uint32_t sequenceNumber, int result, bool final,
                                   bool qryFail = false);
    void AckRegister(std::int32_t requestId, bool sent);
    bool AckUnregister(std::int32_t requestId);
    bool FindUpdateSubscribers(const std::string& address, std::uint8_t type, std::uint32_t sequenceNumber,
                               int& serviceIdx, std::vector<int>& logicals);
    void MarkAnsweredEmpty(int physical) { FPhysicals.at(physical).AnsweredEmpty = true; }

    // Steps of the scan.
    bool IsTimedOut(int physical, double now) const;
    void TimeOutPhysical(int physical, std::vector<int>& timedOut);
    void ResetPhysical(int physical, std::vector<int>& offline);
    void ReleasePhysical(int physical, std::vector<int>& offline);
    bool MaySend(int physical) const { return !FPhysicals.at(physical).Failed; }
    // True when the entry waits to be unregistered while logical subscriptions still hold it.
    bool Prepare(int physical);
    bool IsIdle(int physical) const { return FPhysicals.at(physical).State == psIdle; }
    enum TRequest { rqNone, rqRegister, rqUnregister };
    TRequest NextRequest(int physical);
    void SetHold(bool hold) { FHold = hold; }
    bool Hold() const { return FHold; }
    bool AllIdle() const;
    const std::vector<int>& AllIndex() const { return FAllIndex; }

    bool BuildPhysicalDefinitions(int logical, std::uint8_t symbolSourceId, const std::string& address,
                                  TFeedSvc_Wendrix_PhysicalDefinitions& out);
    static int HistoryAmountOf(const TDataDefinition& definition);

    const TFeedSvc_Wendrix_LogicalSubscriptionRec& Logical(int i) const { return FLogicals.at(i); }
    const TFeedSvc_Wendrix_PhysicalSubscription& Physical(int i) const { return FPhysicals.at(i); }
    // Every physical subscription of it Subscribed or answered empty.
    bool IsComplete(int logical) const;
    // The largest HistoryAmount of its logical subscriptions; -1 once one is negative, 0 with none.
    int MaxHistoryAmount(int physical) const;
    int FindLogical(std::int64_t dataItemId) const;
    std::size_t LogicalCount() const { return FIdIndex.size(); }
    std::size_t PhysicalCount() const { return FAllIndex.size(); }

private:
    enum TReport { rpOffline = 1, rpSubscribedDropped = 2 };
    int AddPhysical(TFeedSvc_Wendrix_PhysicalDefinition& definition, int logical, int serviceIdx, int timeOut,
                    bool queryOnly, double now);
    void DeletePhysical(int physical);
    void DetachAndDrop(int logical, int physical);
    int Reset(int physical);
    int Release(int physical);
    void ApplyReports(int physical, int reports, std::vector<int>* offline);
    void DropRequestId(int physical);
    void NewRequestId(int physical);
    bool CheckAddress(const std::string& address, const TDataDefinition& definition) const;
    std::optional<bool> BuildAddressedDefinitions(const TDataDefinition& d, std::uint8_t symbolSourceId,
                                                  const std::string& address,
                                                  TFeedSvc_Wendrix_PhysicalDefinitions& out);
    std::optional<bool> BuildReportDefinitions(const TDataDefinition& d, TFeedSvc_Wendrix_PhysicalDefinitions& out);
    int FindCodeType(std::uint8_t type, const std::string& address, bool& found) const;
    int FindRequest(std::int32_t requestId) const;  // physical or -1
    int FindAnswered(std::int32_t requestId) const; // a subscribed physical or -1
    int IdPosition(std::int64_t id, bool& found) const;
    int DefinitionPosition(const TDataDefinition& d, bool& found) const;
    void ComputePhysicalDelta(int logical, std::uint8_t symbolSourceId, const std::string& address,
                              TFeedSvc_Wendrix_PhysicalDefinitions& add, std::vector<int>& drop);

    std::vector<TFeedSvc_Wendrix_LogicalSubscriptionRec> FLogicals;
    std::vector<int> FIdIndex;         // by DataItemId
    std::vector<int> FDefinitionIndex; // shareable ones, by definition order
    std::vector<TFeedSvc_Wendrix_PhysicalSubscription> FPhysicals;
    std::vector<int> FAllIndex;       // by record index
    std::vector<int> FCodeTypeIndex;  // not QueryOnly, by (type, address)
    std::vector<int> FRequestIdIndex; // outstanding requests, by RequestId
    std::set<int> FFreeLogicals;      // free slots, the first reused first
    std::set<int> FFreePhysicals;
    bool FHold = false;
};

} // namespace ulmar
