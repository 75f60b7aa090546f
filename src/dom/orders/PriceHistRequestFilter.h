#pragma once
// CPriceHistRequestFilter (session filter "PH"): follows a client's
// historical price query and rebuilds its answers on the way back. Dilution
// events (ClosingPrice 0x7FFFFFFF, or DilutionFactor with PriceDate and no
// price) are removed and multiplied into a running factor that is carried
// from one answer part to the next; when the query asked for adjusted prices
// every later point is scaled by it (prices multiplied, VWAP and volume
// divided), otherwise the point's DilutionFactor carries it. Never blocks.
//
// One filter serves one query; the broker passes its answers one at a time.

#include "sys/message/Filter.h"

#include <cstdint>
#include <unordered_map>

namespace wyv {

class CGroupHelper;

class CPriceHistRequestFilter : public IFilter {
public:
    static constexpr uint16_t HISTORICAL_PRICE_QRY_REQ = 369;
    static constexpr uint16_t HISTORICAL_PRICE_QRY_RESP = 370;
    static constexpr uint16_t FIELD_ADJUSTED = 539;
    static constexpr uint16_t FIELD_PRICE_HIST = 514;
    static constexpr uint16_t FIELD_PRICE_DATE = 518;
    static constexpr int32_t DILUTION_MARK = 0x7FFFFFFF;

    void setId(const void*, uint16_t id) override { m_id = id; }
    bool filterRequest(LMessagePtr<CWyvMessage>& request) override;
    void filterResponse(LMessagePtr<CWyvMessage>& response) override;
    bool filterEvent(LMessagePtr<CWyvMessage>&) override { return true; }
    std::string describe() override { return "Historical Price Filter for: " + std::to_string(m_id); }

    size_t trackedQueries() const { return m_factorByTransaction.size() + m_adjustByTransaction.size(); }

private:
    void rebuildPriceHistory(uint32_t transaction, const CWyvMessage& source, const uint8_t* listEntry,
                             CWyvMessage& target);
    void adjustDataPoint(const CWyvMessage& source, const CGroupHelper& entry, CWyvMessage& target, float factor);
    void copyDataPoint(const CWyvMessage& source, const CGroupHelper& entry, CWyvMessage& target, float factor);

    uint16_t m_id = 0;
    std::unordered_map<uint32_t, float> m_factorByTransaction;
    std::unordered_map<uint32_t, int32_t> m_adjustByTransaction;
};

} // namespace wyv
