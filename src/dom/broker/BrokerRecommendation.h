#pragma once
// CBrokerRecommendation: the broker recommendation (target price, trade
// action) and the broker research (analyst, estimates) of one security at
// one research source ("BHP.REC.XYZ"), answered to local clients from memory.
//
// Cache mode (the default construction after markChanged, made by the cache
// framework for kind REC): only the recommendation is cached; the first
// successful answer makes the object the provider of
// BrokerRecommendationQryReq at its address, and updates keep it current.
//
// Component mode (a market manager's): registerBroker subscribes both the
// recommendation and the research; once both answers are in the manager
// hears componentReady, and the object answers both queries.
//
// Threads: handlers and services may run at once on both broker threads;
// one lock of the object serialises every entry point.

#include "dom/cache/MarketManagerComponent.h"
#include "sys/message/Address.h"
#include "sys/message/MessagePtr.h"
#include "platform/sync/Lockable.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace wyv {

class CMessageBroker;
class CResearchEstimatesItem;

// One research estimate. Every field has an unset value that stands for
// absence; a field holding it is not written.
struct ResearchEstimate {
    static constexpr int64_t UNSET_LARGE = std::numeric_limits<int64_t>::max();
    static constexpr uint32_t UNSET_DOLLAR = std::numeric_limits<uint32_t>::max();
    static constexpr int32_t UNSET_PERCENT = std::numeric_limits<int32_t>::max();

    uint32_t reportDate = 0;
    char calcBase = 'U';
    int64_t profit = UNSET_LARGE;
    int64_t adjProfit = UNSET_LARGE;
    uint32_t earningsPerShare = UNSET_DOLLAR;
    uint32_t adjEarningsPerShare = UNSET_DOLLAR;
    uint32_t currentDivAmount = UNSET_DOLLAR;
    int32_t frankedPercent = UNSET_PERCENT;
    int64_t ebitda = UNSET_LARGE;
    int32_t netDebtEquityRatio = UNSET_PERCENT;
    int32_t netInterestCover = UNSET_PERCENT;
    uint32_t generatedCashflow = UNSET_DOLLAR;

    // Every field the item holds replaces its unset value.
    void readFromItem(const CResearchEstimatesItem& item);
    void writeToItem(CResearchEstimatesItem& item) const;
    // Bytes writeToItem takes at most, entry framing included.
    static constexpr uint16_t MAX_ENTRY_SIZE = 128;
};

class CBrokerRecommendation : public IMarketManagerComponent {
public:
    CBrokerRecommendation();
    ~CBrokerRecommendation() override;

    // Before the first message (the process's broker by default). Not owned.
    void setBroker(CMessageBroker& broker) { m_broker = &broker; }

    // Component mode: subscribes the recommendation and the research.
    void registerBroker() override;
    void unregisterBroker() override;
    // A cached object refuses it (CWyvLogicError).
    void start() override;
    // The own address up to its second-to-last dot ("BHP").
    std::string getName() const override;
    void setName(const std::string& name) override;
    void markChanged() override;
    // For BrokerRecommendationUpd only; none for any other type.
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}

    bool isSymbol() const override { return false; }
    void setMarketManager(IMarketManagerOwner* manager) override;
    TTime getSeqNoDate() const override;

    // Handlers.
    void receiveBrokerRecommendationUpd(const LMessagePtr<CWyvMessage>& update);
    void receiveBrokerRecommendationQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveBrokerRecommendationQryReq(const LMessagePtr<CWyvMessage>& request);
    // A research message without ResearchEstimates throws
    // CMessageFieldException after the analyst was taken.
    void receiveBrokerResearchUpd(const LMessagePtr<CWyvMessage>& update);
    void receiveBrokerResearchQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveBrokerResearchQryReq(const LMessagePtr<CWyvMessage>& request);

    // State, for hosts and tests.
    int32_t targetPrice() const;
    uint8_t recommendTradeAction() const;
    uint32_t lastSequenceNumber() const;
    std::string analyst() const;
    std::vector<ResearchEstimate> researchEstimates() const;
    int16_t outstandingResponses() const;
    bool providesRecommendation() const;
    bool providesResearch() const;

private:
    CMessageBroker& bus() const;
    void checkSequenceNumber(uint32_t sequenceNumber) WYV_REQUIRES(m_lock);
    void countResponse() WYV_REQUIRES(m_lock);
    template <typename Message>
    void takeRecommendation(const Message& message) WYV_REQUIRES(m_lock);
    template <typename Message>
    void takeResearch(const Message& message) WYV_REQUIRES(m_lock);
    void provideResearch() WYV_REQUIRES(m_lock);

    // recursive: countResponse tells the market manager componentReady under
    // it, and the manager's next step may call back in (start, getName).
    mutable RecursiveMutex m_lock;
    int16_t m_outstandingResponses WYV_GUARDED_BY(m_lock) = 2;
    IMarketManagerOwner* m_marketManager WYV_GUARDED_BY(m_lock) = nullptr;
    bool m_cachedObject WYV_GUARDED_BY(m_lock) = false;
    bool m_recommendationServiceProvided WYV_GUARDED_BY(m_lock) = false;
    bool m_researchServiceProvided WYV_GUARDED_BY(m_lock) = false;
    LSmartPointer<CAddress> m_ownAddress WYV_GUARDED_BY(m_lock);
    uint32_t m_lastSequenceNumber WYV_GUARDED_BY(m_lock) = 0;
    int32_t m_targetPrice WYV_GUARDED_BY(m_lock) = 0;
    uint8_t m_recommendTradeAction WYV_GUARDED_BY(m_lock) = 0;
    std::vector<ResearchEstimate> m_researchEstimates WYV_GUARDED_BY(m_lock);
    std::string m_analyst WYV_GUARDED_BY(m_lock);
    // Set before the first message.
    CMessageBroker* m_broker = nullptr;
};

} // namespace wyv
