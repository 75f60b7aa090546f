#pragma once
// The brokerage schedules of one schedule address and the brokerage
// calculation. The gateway's schedule cacheable and the COM library's
// brokerage object each hold one CBrokerScheduleCacheInternal and feed it the
// server's answer parts and updates.
//
// A band (CBrokerScheduleStore) is one CBrokerScheduleItem: for a schedule
// code and security type, the scaled turnovers below OrderValue pay
// max(CommissionRate% of the turnover, MinimumCommission) + AdminFee. Bands
// are ordered, and unique, by code, security type and OrderValue.
//
// Threads: every operation takes the object's lock, so updates, answer
// parts, queries and calculations may come on different threads; the queue
// of answer parts is only touched by the thread that delivers them.

#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"
#include "platform/sync/Lockable.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace wyv {

class CBrokerScheduleItem;
class CBrokerScheduleList;
class CMessageBroker;

class CBrokerScheduleStore : public CRefCounter {
public:
    static constexpr int64_t NO_ORDER_VALUE = 4294967295LL;

    // CMessageFieldException when ShortSortOrder, SecurityType or
    // BrokerageScheduleCode is missing.
    void setFromItem(const CBrokerScheduleItem& item);
    void writeToItem(CBrokerScheduleItem& item) const;

    bool hasOrderValue = false;
    int64_t orderValue = 0;
    bool hasMinimumCommission = false;
    int32_t minimumCommission = 0;
    bool hasAdminFee = false;
    int32_t adminFee = 0;
    bool hasCommissionRate = false;
    float commissionRate = 0.0f;
    std::string scheduleCode;
    bool hasDescription = false;
    std::string description;
    uint16_t securityType = 1;
    uint16_t shortSortOrder = 0;
};

struct BrokerScheduleInfo {
    std::string code;
    std::string description;
    int32_t securityType = 0;
    uint16_t shortSortOrder = 0;
    bool operator<(const BrokerScheduleInfo& o) const { return shortSortOrder < o.shortSortOrder; }
};

class CBrokerScheduleCacheInternal : public CRefCounter {
public:
    using Key = std::tuple<std::string, uint16_t, int64_t>;

    // The broker answers are sent through; null: the process's broker.
    explicit CBrokerScheduleCacheInternal(CMessageBroker* broker = nullptr) : m_broker(broker) {}

    void brokerScheduleUpd(const LMessagePtr<CWyvMessage>& update);
    // Takes one answer part; true once the last part is in and the bands are
    // rebuilt from the parts. resultCode gets the part's ResultCode.
    bool brokerScheduleQryResp(const LMessagePtr<CWyvMessage>& response, uint8_t& resultCode);
    // Answers a BrokerageScheduleQryReq from the bands, in parts when needed.
    void brokerScheduleQryReq(const LMessagePtr<CWyvMessage>& request);
    // In the unit of the turnover; 0 (logged) when no band applies.
    int64_t calculateBrokerage(const std::string& scheduleCode, uint16_t securityType, int64_t turnover);
    void getBrokerSchedules(std::set<BrokerScheduleInfo>& out);

    size_t bandCount() const;
    uint32_t sequenceNumber() const;

private:
    void readResponses();
    // False when the band could not be stored.
    bool storeBand(const CBrokerScheduleItem& item) WYV_REQUIRES(m_lock);
    void createStoredBrokerSchedule(uint32_t seqNumber, CBrokerScheduleList& list);
    CMessageBroker& broker() const;

    CMessageBroker* m_broker;
    mutable Mutex m_lock;
    uint32_t m_seqNumber WYV_GUARDED_BY(m_lock) = 0;
    std::map<Key, LSmartPointer<CBrokerScheduleStore>> m_bands WYV_GUARDED_BY(m_lock);
    std::vector<LMessagePtr<CWyvMessage>> m_responses;
};

// "EQUITY" ... "CASHINSTRUMENT", else "error, unknown TSecurityType".
const char* securityTypeName(uint16_t type);

} // namespace wyv
