#pragma once
// The 45 event arguments of one execution report, as the order view's
// OnUpdate and the authorisation view's OnViewUpdate pass them: texts absent
// from the report carry NULL_MARKER, dates absent or out of range VT_EMPTY,
// the other values their defaults (-1, 0, 127, 27).

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "wyvcom/WyvComApi.h"

#include <array>
#include <cstdint>
#include <string>

namespace wyv {
class CExecutionReportItem;
}

namespace wyv::comapi {

class CReportArgs {
public:
    enum EText {
        ACCOUNT_ID,
        CL_ORDER_ID,
        MARKET_ORDER_ID,
        ORIG_CL_ORD_ID,
        XREF,
        SYMBOL,
        EXEC_ID,
        TEXT,
        SCHEDULE_CODE,
        CL_ORD_LINK_ID,
        ORDER_GIVEN_BY,
        ORDER_TAKEN_BY,
        NOTES,
        EXEC_INST,
        TARGET_STRATEGY_PARAMETERS,
        TEXT_COUNT
    };
    enum EDate { TRANSACT_TIME, EXPIRE_DATE, SETTL_DATE, TRADE_DATE, INSTRUCTION_TIME, DATE_COUNT };

    // link: the AccountId unless a party of role 3 replaces it
    // (replaceAccount), or stays empty when the report names none.
    CReportArgs(const CExecutionReportItem& report, const std::string& link, bool replaceAccount, bool cleanup);
    ~CReportArgs();
    CReportArgs(const CReportArgs&) = delete;
    CReportArgs& operator=(const CReportArgs&) = delete;

    // The text as logged: the marker when absent.
    const std::string& text(EText which) const { return m_texts[which]; }
    bool hasClOrdId() const { return m_hasClOrdId; }
    int32_t side() const { return m_side; }
    int32_t orderQty() const { return m_orderQty; }
    int32_t ordStatus() const { return m_ordStatus; }

    // Calls fire with the 45 arguments in the event's order.
    template <class Fire>
    com::HRESULT pass(Fire&& fire) const
    {
        using namespace wyvcom;
        return fire(b(ACCOUNT_ID), b(CL_ORDER_ID), b(MARKET_ORDER_ID), m_secondaryLow, m_secondaryHigh,
                    b(ORIG_CL_ORD_ID), b(XREF), m_maxFloor, b(SYMBOL), static_cast<eTSide>(m_side),
                    m_dates[TRANSACT_TIME], m_orderQty, m_price, m_stopPrice, static_cast<eTTimeInForce>(m_timeInForce),
                    m_dates[EXPIRE_DATE], static_cast<eTOrderCapacity>(m_orderCapacity), b(EXEC_ID),
                    static_cast<eTExecType>(m_execType), static_cast<eTOrdStatus>(m_ordStatus),
                    static_cast<eTExecRestatementReason>(m_restatement), m_dates[SETTL_DATE], m_lastQty, m_lastPx,
                    m_leavesQty, m_cumQty, m_avgPx, m_dates[TRADE_DATE], b(TEXT), m_tax, m_brokerage, m_cumBrokerage,
                    m_estimatedBrokerage, b(SCHEDULE_CODE), b(CL_ORD_LINK_ID), b(ORDER_GIVEN_BY), b(ORDER_TAKEN_BY),
                    b(NOTES), b(EXEC_INST), static_cast<eTOrdType>(m_ordType), m_dates[INSTRUCTION_TIME],
                    static_cast<eTargetStrategy>(m_targetStrategy), b(TARGET_STRATEGY_PARAMETERS),
                    static_cast<eWyvBool>(m_working), m_cleanup ? com::VARIANT_TRUE : com::VARIANT_FALSE);
    }

private:
    com::BSTR b(EText which) const { return m_bstrs[which]; }

    std::array<std::string, TEXT_COUNT> m_texts;
    std::array<com::BSTR, TEXT_COUNT> m_bstrs{};
    com::BSTR m_marker = nullptr; // the absent texts' argument
    std::array<com::VARIANT, DATE_COUNT> m_dates{};
    bool m_hasClOrdId = false;
    bool m_cleanup;
    int32_t m_secondaryLow = 0, m_secondaryHigh = 0, m_maxFloor = -1, m_side = 127, m_orderQty = 0, m_price = -1,
            m_stopPrice = -1, m_timeInForce = 127, m_orderCapacity = 127, m_execType = 127, m_ordStatus = 127,
            m_restatement = 127, m_lastQty = 0, m_lastPx = 0, m_leavesQty = -1, m_cumQty = -1, m_avgPx = -1, m_tax = -1,
            m_brokerage = -1, m_cumBrokerage = -1, m_estimatedBrokerage = -1, m_ordType = 0, m_targetStrategy = 0,
            m_working = 27;
};

// The order status's name in the view's log lines ("Unknown_OrderStatus"
// for a code without one).
const char* orderStatusName(int32_t code);

} // namespace wyv::comapi
