#include "app/WyvComApi/views/ExecReportArgs.h"

#include "app/WyvComApi/views/ViewSupport.h"
#include "da/message/CExecutionReportItem.h"
#include "da/message/CInstrumentItem.h"
#include "da/message/COrderQtyDataItem.h"
#include "da/message/CPartyIDsItem.h"
#include "da/message/CPartyIDsList.h"
#include "platform/com/AnsiText.h"

namespace wyv::comapi {

namespace {

constexpr uint8_t ROLE_ACCOUNT = 3;
constexpr uint8_t ROLE_GIVEN_BY = 11;
constexpr uint8_t ROLE_TAKEN_BY = 12;

struct CTextField {
    CReportArgs::EText arg;
    uint16_t id;
};
constexpr CTextField TEXT_FIELDS[] = {
    {CReportArgs::CL_ORDER_ID, 4107},    {CReportArgs::MARKET_ORDER_ID, 4133},
    {CReportArgs::ORIG_CL_ORD_ID, 4137}, {CReportArgs::EXEC_ID, 4113},
    {CReportArgs::TEXT, 4154},           {CReportArgs::SCHEDULE_CODE, 8311},
    {CReportArgs::CL_ORD_LINK_ID, 8321}, {CReportArgs::NOTES, 8322},
    {CReportArgs::EXEC_INST, 4114},      {CReportArgs::TARGET_STRATEGY_PARAMETERS, 1095},
};

struct CDateField {
    CReportArgs::EDate arg;
    uint16_t id;
};
constexpr CDateField DATE_FIELDS[] = {
    {CReportArgs::TRANSACT_TIME, 4156}, {CReportArgs::EXPIRE_DATE, 4528},      {CReportArgs::SETTL_DATE, 4160},
    {CReportArgs::TRADE_DATE, 333},     {CReportArgs::INSTRUCTION_TIME, 5136},
};

template <class T, class Out>
void read(const CExecutionReportItem& r, uint16_t id, Out& out)
{
    T value{};
    if (field::tryGet(r, id, value))
        out = static_cast<Out>(value);
}

} // namespace

CReportArgs::CReportArgs(const CExecutionReportItem& r, const std::string& link, bool replaceAccount, bool cleanup)
    : m_cleanup(cleanup)
{
    m_texts.fill(NULL_MARKER);
    m_texts[ACCOUNT_ID] = link;
    for (const CTextField& f : TEXT_FIELDS) {
        const char* value = nullptr;
        if (field::tryGet(r, f.id, value) && value)
            m_texts[f.arg] = value;
    }
    const char* clOrdId = nullptr;
    m_hasClOrdId = field::tryGet(r, 4107, clOrdId) && clOrdId;
    if (LSmartPointer<CPartyIDsList> parties; r.tryGetPartyIDs(parties) && parties) {
        while (LSmartPointer<CPartyIDsItem> party = parties->nextEntry()) {
            if (!party->hasPartyRole() || !party->hasPartyID())
                continue;
            const uint8_t role = party->getPartyRole();
            const char* id = party->getPartyID();
            if (role == ROLE_ACCOUNT) {
                m_texts[XREF] = id;
                if (replaceAccount)
                    m_texts[ACCOUNT_ID] = id;
            } else if (role == ROLE_GIVEN_BY)
                m_texts[ORDER_GIVEN_BY] = id;
            else if (role == ROLE_TAKEN_BY)
                m_texts[ORDER_TAKEN_BY] = id;
        }
    }
    if (LSmartPointer<CInstrumentItem> instrument;
        r.tryGetInstrument(instrument) && instrument && instrument->hasSymbol())
        m_texts[SYMBOL] = instrument->getSymbol();
    if (LSmartPointer<COrderQtyDataItem> qty; r.tryGetOrderQtyData(qty) && qty && qty->hasOrderQty())
        m_orderQty = static_cast<int32_t>(qty->getOrderQty());
    // Each text converted in one allocation; the absent ones share one
    // marker, lent to the sinks like every other argument.
    for (size_t i = 0; i < m_texts.size(); ++i) {
        if (m_texts[i] != NULL_MARKER)
            m_bstrs[i] = com::ansiToBstr(m_texts[i]);
        else {
            if (!m_marker)
                m_marker = com::ansiToBstr(NULL_MARKER);
            m_bstrs[i] = m_marker;
        }
    }
    for (com::VARIANT& d : m_dates)
        com::VariantInit(&d);
    for (const CDateField& f : DATE_FIELDS) {
        TTime t;
        if (field::tryGet(r, f.id, t))
            m_dates[f.arg] = timeVariant(t.getCount());
    }
    uint64_t secondary = 0;
    if (field::tryGet(r, 4295, secondary)) {
        m_secondaryLow = static_cast<int32_t>(secondary & 0xFFFFFFFFu);
        m_secondaryHigh = static_cast<int32_t>(secondary >> 32);
    }
    read<uint32_t>(r, 4207, m_maxFloor);
    read<uint8_t>(r, 4150, m_side);
    read<int32_t>(r, 4140, m_price);
    read<int32_t>(r, 8425, m_stopPrice);
    read<uint8_t>(r, 4155, m_timeInForce);
    read<uint8_t>(r, 4624, m_orderCapacity);
    read<uint8_t>(r, 4246, m_execType);
    read<uint8_t>(r, 4135, m_ordStatus);
    read<uint8_t>(r, 4474, m_restatement);
    read<uint32_t>(r, 4128, m_lastQty);
    read<int32_t>(r, 4127, m_lastPx);
    read<uint32_t>(r, 4247, m_leavesQty);
    read<uint32_t>(r, 4110, m_cumQty);
    read<int32_t>(r, 4102, m_avgPx);
    read<int32_t>(r, 5144, m_tax);
    read<uint32_t>(r, 541, m_brokerage);
    read<uint32_t>(r, 549, m_cumBrokerage);
    read<uint32_t>(r, 550, m_estimatedBrokerage);
    read<uint8_t>(r, 4136, m_ordType);
    read<uint16_t>(r, 1094, m_targetStrategy);
    if (bool working = false; field::tryGet(r, 547, working))
        m_working = working ? 1 : 0;
}

CReportArgs::~CReportArgs()
{
    for (com::BSTR s : m_bstrs)
        if (s != m_marker)
            com::SysFreeString(s);
    com::SysFreeString(m_marker);
}

const char* orderStatusName(int32_t code)
{
    switch (code) {
        // One case a code of data/order_status_names.csv.
#include "OrderStatusNames.inc"
        default: return "Unknown_OrderStatus";
    }
}

} // namespace wyv::comapi
