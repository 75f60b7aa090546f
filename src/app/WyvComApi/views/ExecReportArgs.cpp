/*
 * Turns one execution report into arguments a COM event can take. The constructor does all the
 * work: it locates the plain fields once in a slot table, gathers the texts from fields, parties
 * and instrument, converts them to BSTRs, and then writes dates and numbers over their defaults.
 * After that the object is only read, and the destructor frees the strings, so sinks must not keep
 * or free what pass lends them. A new plain field needs its id in FIELD_IDS before slotOf accepts
 * it.
 */
#include "app/WyvComApi/views/ExecReportArgs.h"

#include "app/WyvComApi/views/ViewSupport.h"
#include "da/message/CExecutionReportItem.h"
#include "da/message/CInstrumentItem.h"
#include "da/message/COrderQtyDataItem.h"
#include "da/message/CPartyIDsItem.h"
#include "da/message/CPartyIDsList.h"
#include "platform/com/AnsiText.h"

#include <algorithm>
#include <array>

namespace wyv::comapi {

namespace {

// The party roles the constructor picks out; a party with another role is passed over.
constexpr uint8_t ROLE_ACCOUNT = 3;
constexpr uint8_t ROLE_GIVEN_BY = 11;
constexpr uint8_t ROLE_TAKEN_BY = 12;

// The report's plain fields the arguments read, by id, ascending.
constexpr std::array<uint16_t, 37> FIELD_IDS = {
    333,  541,  547,  549,  550,  1094, 1095, 4102, 4107, 4110, 4113, 4114, 4127, 4128, 4133, 4135, 4136, 4137, 4140,
    4150, 4154, 4155, 4156, 4160, 4207, 4246, 4247, 4295, 4474, 4528, 4624, 5136, 5144, 8311, 8321, 8322, 8425,
};
// The binary searches need ascending order. A repeated id would leave its second slot null for
// good, since lower_bound stops at the first.
static_assert(std::is_sorted(FIELD_IDS.begin(), FIELD_IDS.end()) &&
              std::adjacent_find(FIELD_IDS.begin(), FIELD_IDS.end()) == FIELD_IDS.end());

// A field's place in FIELD_IDS; an id not there does not compile.
consteval uint8_t slotOf(uint16_t id)
{
    const auto* at = std::lower_bound(FIELD_IDS.begin(), FIELD_IDS.end(), id);
    if (at == FIELD_IDS.end() || *at != id)
        throw "not a field of FIELD_IDS";
    // For example, 333 is in place 0 and 4107 in place 8.
    return static_cast<uint8_t>(at - FIELD_IDS.begin());
}

// Where each of those fields lies in the report, null when absent, as a
// lookup of it finds it (the first of a repeated id). A report whose view
// holds all its fields decoded is walked once; a larger one is looked up
// field by field.
class CReportFields {
public:
    explicit CReportFields(const CExecutionReportItem& r)
    {
        const uint16_t* ids = nullptr;
        const CFieldValue* values = nullptr;
        size_t count = 0;
        // False means the view does not hold all the fields decoded, so each of the 37 ids is
        // looked up on its own.
        if (!r.indexedFields(ids, values, count)) {
            for (size_t s = 0; s < FIELD_IDS.size(); ++s)
                m_at[s] = r.findField(FIELD_IDS[s]);
            return;
        }
        for (size_t k = 0; k < count; ++k) {
            const auto* at = std::lower_bound(FIELD_IDS.begin(), FIELD_IDS.end(), ids[k]);
            if (at == FIELD_IDS.end() || *at != ids[k])
                continue;
            // A reference, so the assignment below writes into m_at. With 4107 twice in the
            // report, the first fills slot 8 and the second finds it taken.
            const uint8_t*& slot = m_at[static_cast<size_t>(at - FIELD_IDS.begin())];
            if (!slot)
                slot = values[k].data;
        }
    }
    // field::tryGet of the field in that place.
    template <class V>
    bool tryGet(uint8_t slot, V& out) const
    {
        const uint8_t* p = m_at[slot];
        if (!p)
            return false;
        // The slot is a bare pointer with no type, so V must be the type the field is stored as.
        // When the field is absent, out keeps its value.
        out = field::decode<V>(p);
        return true;
    }

private:
    // Points into the report's data and owns nothing, so it must not outlive the report.
    std::array<const uint8_t*, FIELD_IDS.size()> m_at{};
};

struct CTextField {
    CReportArgs::EText arg;
    uint8_t slot;
};
// Only the texts that come straight from a plain field. Account, cross reference, symbol and the
// two order parties are filled in by the constructor.
constexpr CTextField TEXT_FIELDS[] = {
    {CReportArgs::CL_ORDER_ID, slotOf(4107)},    {CReportArgs::MARKET_ORDER_ID, slotOf(4133)},
    {CReportArgs::ORIG_CL_ORD_ID, slotOf(4137)}, {CReportArgs::EXEC_ID, slotOf(4113)},
    {CReportArgs::TEXT, slotOf(4154)},           {CReportArgs::SCHEDULE_CODE, slotOf(8311)},
    {CReportArgs::CL_ORD_LINK_ID, slotOf(8321)}, {CReportArgs::NOTES, slotOf(8322)},
    {CReportArgs::EXEC_INST, slotOf(4114)},      {CReportArgs::TARGET_STRATEGY_PARAMETERS, slotOf(1095)},
};

struct CDateField {
    CReportArgs::EDate arg;
    uint8_t slot;
};
constexpr CDateField DATE_FIELDS[] = {
    {CReportArgs::TRANSACT_TIME, slotOf(4156)},    {CReportArgs::EXPIRE_DATE, slotOf(4528)},
    {CReportArgs::SETTL_DATE, slotOf(4160)},       {CReportArgs::TRADE_DATE, slotOf(333)},
    {CReportArgs::INSTRUCTION_TIME, slotOf(5136)},
};

// T is the type in the report and Out the wider member. An absent field leaves the member at the
// default from its declaration.
template <class T, class Out>
void read(const CReportFields& fields, uint8_t slot, Out& out)
{
    T value{};
    if (fields.tryGet(slot, value))
        out = static_cast<Out>(value);
}

} // namespace

CReportArgs::CReportArgs(const CExecutionReportItem& r, const std::string& link, bool replaceAccount, bool cleanup)
    : m_cleanup(cleanup)
{
    const CReportFields fields(r);
    // Every text starts as absent and is overwritten as values are found. The conversion to BSTRs
    // copies the texts, so it has to come after the last of these writes.
    m_texts.fill(NULL_MARKER);
    m_texts[ACCOUNT_ID] = link;
    for (const CTextField& f : TEXT_FIELDS) {
        const char* value = nullptr;
        if (fields.tryGet(f.slot, value) && value)
            m_texts[f.arg] = value;
    }
    const char* clOrdId = nullptr;
    // Kept as a flag of its own, because a ClOrdId equal to the marker could not be told from a
    // missing one by its text.
    m_hasClOrdId = fields.tryGet(slotOf(4107), clOrdId) && clOrdId;
    if (LSmartPointer<CPartyIDsList> parties; r.tryGetPartyIDs(parties) && parties) {
        // Where several parties share a role, the last one wins.
        while (LSmartPointer<CPartyIDsItem> party = parties->nextEntry()) {
            if (!party->hasPartyRole() || !party->hasPartyID())
                continue;
            const uint8_t role = party->getPartyRole();
            const char* id = party->getPartyID();
            if (role == ROLE_ACCOUNT) {
                m_texts[XREF] = id;
                // Without replaceAccount the party still fills XREF, while ACCOUNT_ID keeps the
                // link.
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
        // Compared by content, so a text that equals the marker shares its BSTR too.
        if (m_texts[i] != NULL_MARKER)
            m_bstrs[i] = com::ansiToBstr(m_texts[i]);
        else {
            // Made at the first absent text; a report with all its texts never allocates it.
            if (!m_marker)
                m_marker = com::ansiToBstr(NULL_MARKER);
            m_bstrs[i] = m_marker;
        }
    }
    // Makes each date VT_EMPTY before any is set, which is what an absent one stays.
    for (com::VARIANT& d : m_dates)
        com::VariantInit(&d);
    for (const CDateField& f : DATE_FIELDS) {
        TTime t;
        if (fields.tryGet(f.slot, t))
            m_dates[f.arg] = timeVariant(t.getCount());
    }
    uint64_t secondary = 0;
    // Splits the 64-bit id into two signed halves: 4294967298 gives low 2 and high 1. A low half
    // with its top bit set turns negative, so joining them again must treat it as unsigned.
    if (fields.tryGet(slotOf(4295), secondary)) {
        m_secondaryLow = static_cast<int32_t>(secondary & 0xFFFFFFFFu);
        m_secondaryHigh = static_cast<int32_t>(secondary >> 32);
    }
    read<uint32_t>(fields, slotOf(4207), m_maxFloor);
    read<uint8_t>(fields, slotOf(4150), m_side);
    read<int32_t>(fields, slotOf(4140), m_price);
    read<int32_t>(fields, slotOf(8425), m_stopPrice);
    read<uint8_t>(fields, slotOf(4155), m_timeInForce);
    read<uint8_t>(fields, slotOf(4624), m_orderCapacity);
    read<uint8_t>(fields, slotOf(4246), m_execType);
    read<uint8_t>(fields, slotOf(4135), m_ordStatus);
    read<uint8_t>(fields, slotOf(4474), m_restatement);
    read<uint32_t>(fields, slotOf(4128), m_lastQty);
    read<int32_t>(fields, slotOf(4127), m_lastPx);
    read<uint32_t>(fields, slotOf(4247), m_leavesQty);
    read<uint32_t>(fields, slotOf(4110), m_cumQty);
    read<int32_t>(fields, slotOf(4102), m_avgPx);
    read<int32_t>(fields, slotOf(5144), m_tax);
    read<uint32_t>(fields, slotOf(541), m_brokerage);
    read<uint32_t>(fields, slotOf(549), m_cumBrokerage);
    read<uint32_t>(fields, slotOf(550), m_estimatedBrokerage);
    read<uint8_t>(fields, slotOf(4136), m_ordType);
    read<uint16_t>(fields, slotOf(1094), m_targetStrategy);
    // Three outcomes: 1 for true, 0 for false, and the default 27 when the report does not say.
    if (bool working = false; fields.tryGet(slotOf(547), working))
        m_working = working ? 1 : 0;
}

CReportArgs::~CReportArgs()
{
    // Several entries can hold the one marker, so the loop skips it and it is freed once
    // afterwards. Freeing a null marker does nothing.
    for (com::BSTR s : m_bstrs)
        if (s != m_marker)
            com::SysFreeString(s);
    com::SysFreeString(m_marker);
}

const char* orderStatusName(int32_t code)
{
    // The included cases become part of this switch, so a code listed twice does not compile.
    switch (code) {
        // One case a code of data/order_status_names.csv.
#include "OrderStatusNames.inc"
        default: return "Unknown_OrderStatus";
    }
}

} // namespace wyv::comapi
