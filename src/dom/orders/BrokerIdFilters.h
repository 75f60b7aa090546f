#pragma once
// The session filters that hide other brokers' details (factory keys "OF",
// "TF" and "TH"; the session's broker number comes through setId):
//
// - CBrokerIdOrderFilter: in order-book updates and answers, other brokers'
//   orders lose BrokerNumber (kept with the parameter "Pt"), CrossReference
//   and HiddenVolume, and carry UndisclosedVolume 0; the session's own orders
//   pass byte for byte. Updates with PriceLevelsOnly set pass unchanged.
// - CBrokerIdTradeFilter: in trade updates and answers, each trade side of
//   another broker loses its broker number (kept with "Pt") and its cross
//   reference.
// - CBrokerIdTradeHistoryFilter: every HistoricalTradeQryReq leaves with the
//   session's broker number as MyBrokerNumber, whatever the client sent.
//
// A rebuilt message is of the source's type and has the room its content
// needs. No filter blocks anything. They keep no state after setParameter.

#include "sys/message/Filter.h"

#include <cstdint>
#include <vector>

namespace wyv {

class CBrokerIdOrderFilter : public IFilter {
public:
    CBrokerIdOrderFilter();
    void setId(const void*, uint16_t brokerNumber) override { m_id = brokerNumber; }
    void setParameter(std::string parameter) override;
    bool filterRequest(LMessagePtr<CWyvMessage>&) override { return true; }
    void filterResponse(LMessagePtr<CWyvMessage>& response) override;
    bool filterEvent(LMessagePtr<CWyvMessage>& event) override;
    std::string describe() override { return "BrokerID Order filter for: " + std::to_string(m_id); }

private:
    void maskOrderMessage(LMessagePtr<CWyvMessage>& message, LMessagePtr<CWyvMessage> rebuilt);

    uint16_t m_id = 0;
    const std::vector<uint16_t>* m_maskedOrderFields;
};

class CBrokerIdTradeFilter : public IFilter {
public:
    CBrokerIdTradeFilter();
    void setId(const void*, uint16_t brokerNumber) override { m_id = brokerNumber; }
    void setParameter(std::string parameter) override;
    bool filterRequest(LMessagePtr<CWyvMessage>&) override { return true; }
    void filterResponse(LMessagePtr<CWyvMessage>& response) override;
    bool filterEvent(LMessagePtr<CWyvMessage>& event) override;
    std::string describe() override { return "BrokerID Trade filter for: " + std::to_string(m_id); }

private:
    // The fields to drop from one trade entry; null: the trade passes whole.
    const std::vector<uint16_t>* chooseTradeMask(const class CGroupHelper& trade) const;

    uint16_t m_id = 0;
    const std::vector<uint16_t>* m_maskedBuySide;
    const std::vector<uint16_t>* m_maskedSellSide;
    const std::vector<uint16_t>* m_maskedBothSides;
};

class CBrokerIdTradeHistoryFilter : public IFilter {
public:
    static constexpr uint16_t FIELD_MY_BROKER_NUMBER = 526;

    void setId(const void*, uint16_t brokerNumber) override { m_id = brokerNumber; }
    bool filterRequest(LMessagePtr<CWyvMessage>& request) override;
    void filterResponse(LMessagePtr<CWyvMessage>&) override {}
    bool filterEvent(LMessagePtr<CWyvMessage>&) override { return true; }
    std::string describe() override { return "BrokerID Trade History filter for: " + std::to_string(m_id); }

private:
    uint16_t m_id = 0;
};

} // namespace wyv
