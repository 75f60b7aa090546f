// The answers of the property queries: each row becomes one EquityPropertyUpd
// for the security's equity or warrant address.

#include "dom/market/manager/MarketManager.h"
#include "dom/market/manager/MarketManagerSupport.h"

#include "da/message/CEquityPropertiesItem.h"
#include "da/message/CEquityPropertiesList.h"
#include "da/message/CEquityPropertiesQryResp.h"
#include "da/message/CEquityPropertyUpd.h"
#include "da/message/CIntRatePropertiesQryResp.h"
#include "da/message/CWarrantPropertiesItem.h"
#include "da/message/CWarrantPropertiesList.h"
#include "da/message/CWarrantPropertiesQryResp.h"

#include <cstring>

namespace wyv {

using namespace market_kind;

namespace {

// Read on its own by propertiesResp, because a row without this name has no address to be
// published under.
constexpr uint16_t FIELD_SECURITY_NAME = 394;

// How a row's field reaches the publication.
enum Copy : uint8_t {
    // A rule is chosen per field and per kind of row, so one field can be copied for warrants and
    // left out for equities.
    NOT_COPIED,
    REQUIRED, // every row should have it; one without is published without it
    NON_ZERO, // copied when not 0
    PRESENT,  // copied when the row has it
};

// One row of the copy table. The size is used for the comparison with zero only; putField gets
// just the id and the value.
struct PropertyField {
    uint16_t id;
    uint8_t size;
    Copy equity; // also interest-rate rows
    Copy warrant;
};

// In the order the fields are written: the rows of data/property_fields.csv.
constexpr PropertyField PROPERTY_FIELDS[] = {
#include "PropertyFields.inc"
};

// A field the row lacks, required or not, is left out: a service may leave
// out any of them (SecurityType among them), and the rest of the row holds.
void copyProperties(const CGroupHelper& row, CGroupHelper& entry, bool warrant)
{
    // The comparison buffer is 8 bytes long, so a field with the NON_ZERO rule must not have a
    // size above 8.
    static const uint8_t zero[8] = {};
    for (const PropertyField& f : PROPERTY_FIELDS) {
        const Copy rule = warrant ? f.warrant : f.equity;
        if (rule == NOT_COPIED)
            continue;
        const uint8_t* value = row.findField(f.id);
        // A missing field is skipped under each rule, which makes REQUIRED and PRESENT act alike
        // here. NON_ZERO looks at the raw bytes: a 4-byte integer 0 is left out, while a
        // floating-point -0.0 has its sign bit set and would be copied.
        if (!value || (rule == NON_ZERO && std::memcmp(value, zero, f.size) == 0))
            continue;
        entry.putField(f.id, value);
    }
}

// The values index the message arrays in propertiesResp, so their order must match the order of
// the texts there.
enum Which { EQUITY_PROPS, WARRANT_PROPS, INT_RATE_PROPS };

} // namespace

void CMarketManager::onEquityPropertiesQryResp(const LMessagePtr<CWyvMessage>& r) { propertiesResp(r, EQUITY_PROPS); }
void CMarketManager::onWarrantPropertiesQryResp(const LMessagePtr<CWyvMessage>& r) { propertiesResp(r, WARRANT_PROPS); }
void CMarketManager::onIntRatePropertiesQryResp(const LMessagePtr<CWyvMessage>& r)
{
    propertiesResp(r, INT_RATE_PROPS);
}

// The common path of the three answers. References pick the loaded flag and the retry counter of
// the kind in question, so the rest of the method can change them without knowing which kind it
// serves. Code 1 is success, and any other code ends in the first branch.
void CMarketManager::propertiesResp(const LMessagePtr<CWyvMessage>& response, int which)
{
    bool& loaded = which == EQUITY_PROPS    ? m_EquityPropertiesLoaded
                   : which == WARRANT_PROPS ? m_WarrantPropertiesLoaded
                                            : m_IntRatePropertiesLoaded;
    uint8_t& tries = which == EQUITY_PROPS    ? m_EquityPropertiesTries
                     : which == WARRANT_PROPS ? m_WarrantPropertiesTries
                                              : m_IntRatePropertiesTries;
    const char* name = which == EQUITY_PROPS ? "equity" : which == WARRANT_PROPS ? "warrant" : "Int. Rate";
    const uint8_t code = resultCodeOf(response);
    if (code != 1) {
        static const char* const errors[] = {
            "EquityPropertiesQryResp request error: ", "warrantPropertiesQryResp request error: ",
            "IntRatePropertiesQryResp request error: "};
        traceStream().setLevel(LOG_WARN) << errors[which] << resultCodeName(code) << CTraceStream::endLine;
        // Code 2 is a timeout, and each kind counts its own. Starting from 0, the first three
        // timeouts raise the counter to 1, 2 and 3 and send the query again; a fourth finds 3 and
        // goes on without the rows.
        if (code == 2 && tries <= 2) {
            ++tries;
            traceStream().setLevel(LOG_WARN) << "HistDB timed out, try #" << static_cast<unsigned>(tries)
                                             << ", Retrying..." << CTraceStream::endLine;
            if (which == EQUITY_PROPS)
                retrieveEquityProperties();
            else if (which == WARRANT_PROPS)
                retrieveWarrantProperties();
            else
                retrieveIntRateProperties();
        } else if (code == 2) {
            traceStream().setLevel(LOG_ERROR_ALERT)
                << "HistDB timed out " << static_cast<unsigned>(tries) << "x, proceeding without " << name
                << " properties..." << CTraceStream::endLine;
            processSignal(PROPERTIES_LOADED);
        } else {
            traceStream().setLevel(LOG_ERROR_ALERT)
                << "HistDB response failed, proceeding without " << name << " properties..." << CTraceStream::endLine;
            // A kind that failed counts as loaded, so that it does not hold up the answers of the
            // other kinds.
            loaded = true;
            if (m_EquityPropertiesLoaded && m_WarrantPropertiesLoaded && m_IntRatePropertiesLoaded)
                processSignal(PROPERTIES_LOADED);
        }
        return;
    }
    const std::string& suffix = which == WARRANT_PROPS ? m_WarrantPattern : m_EquityPattern;
    // Generic because warrants come in a list type of their own, while equity and interest-rate
    // answers share one; both are walked with nextEntry.
    const auto publishRows = [&](auto list) {
        // Raised once per answer, not per row: if the counter stood at 7, all updates from this
        // list carry 8. An answer without a list leaves it as it was.
        ++m_PropertyUpdateSeqNo;
        while (auto row = list->nextEntry()) {
            const char* security = nullptr;
            if (!field::tryGet(*row, FIELD_SECURITY_NAME, security)) {
                traceStream().setLevel(LOG_WARN)
                    << "A " << name << " properties row without its SecurityName, skipped" << CTraceStream::endLine;
                continue;
            }
            // The suffix is appended as it stands, so it has to bring its own separator: the name
            // ABC with the suffix .XY gives ABC.XY.
            const std::string at = std::string(security) + suffix;
            LMessagePtr<CEquityPropertyUpd> update(
                CEquityPropertyUpd::createFromAddressText(at.c_str(), m_PropertyUpdateSeqNo));
            LSmartPointer<CEquityPropertiesItem> entry = update->addEquityPropertiesGroup();
            copyProperties(*row, *entry, which == WARRANT_PROPS);
            // The order matters: the group is filled and closed, then the message is sealed, and
            // only then is it published.
            entry->closeGroup();
            update->seal();
            cacheBroker().publish(update.copyOut<CWyvMessage>());
        }
    };
    bool listed = false;
    if (which == WARRANT_PROPS) {
        LSmartPointer<CWarrantPropertiesList> list;
        if ((listed = message_downcast<CWarrantPropertiesQryResp>(response)->tryGetWarrantPropertiesQryData(list)))
            publishRows(list);
    } else {
        LSmartPointer<CEquityPropertiesList> list;
        if (which == EQUITY_PROPS)
            listed = message_downcast<CEquityPropertiesQryResp>(response)->tryGetEquityPropertiesQryData(list);
        else
            listed = message_downcast<CIntRatePropertiesQryResp>(response)->tryGetEquityPropertiesQryData(list);
        if (listed)
            publishRows(list);
    }
    // An answer without a list raises an alert but is not an error; it still goes on to the
    // completion check below.
    if (!listed) {
        static const char* const empty[] = {"HistDB returned empty response for Equity properties...",
                                            "HistDB returned empty response for warrant properties...",
                                            "HistDB returned empty response for Int. Rate properties..."};
        traceStream().setLevel(LOG_ERROR_ALERT) << empty[which] << CTraceStream::endLine;
    }
    const auto& typed = static_cast<const CQueryResponse&>(*response);
    // An answer may come in several parts. One that carries the partial field with a value other
    // than 2 has its rows published but does not complete the kind; the value 2, or no such field,
    // does.
    if (typed.hasPartialResponse() && typed.getPartialResponse() != 2)
        return;
    loaded = true;
    // A kind that is not downloaded must not be waited for. With only EQUITY set, the missing
    // WARRANT bit makes this true, and the equity answer signals at once; with both set, whichever
    // of the two finishes second gives the signal. An interest-rate answer signals only after the
    // equity properties are loaded.
    const bool warrantDone = m_WarrantPropertiesLoaded || !(m_SymbolDownloadTypes & WARRANT);
    const bool signal = which == EQUITY_PROPS    ? warrantDone
                        : which == WARRANT_PROPS ? (m_EquityPropertiesLoaded || !(m_SymbolDownloadTypes & EQUITY))
                                                 : (m_EquityPropertiesLoaded && warrantDone);
    if (signal)
        processSignal(PROPERTIES_LOADED);
}

} // namespace wyv
