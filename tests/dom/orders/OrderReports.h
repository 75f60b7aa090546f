/*
 * Turns short report rows into execution report messages and turns answers back into strings, so
 * that cache tests can state input and expected output briefly. List answers and single updates
 * write their entries through the same function, so a row sets the same fields in both. The
 * message types are template parameters, which lets view, fill and authorisation tests share these
 * helpers.
 */
#pragma once
// Execution report entries for the order cache tests.

#include "da/message/CExecutionReportItem.h"
#include "da/message/CExecutionReportList.h"
#include "sys/message/TypeDictionary.h"
#include "sys/message/TypedMessage.h"
#include "tests/support/ListAnswers.h"

#include <optional>
#include <string>
#include <vector>

namespace wyv::test {

// Rows are filled by position, so a skipped field needs {}: {"R1", {}, 'L'} sets ExecType, while
// {"R1", {}, {}, 'Z'} sets OrdStatus.
struct CReport {
    std::string clOrdID;
    std::optional<std::string> strOrderID = {};
    std::optional<char> execType = {};
    std::optional<char> ordStatus = {};
    std::optional<int32_t> price = {};
};

inline void writeReport(CExecutionReportItem& e, const CReport& r)
{
    if (r.strOrderID)
        e.setStrOrderID(r.strOrderID->c_str());
    // An empty ClOrdID is left out, not written as empty text.
    if (!r.clOrdID.empty())
        e.setClOrdID(r.clOrdID.c_str());
    if (r.execType)
        e.setExecType(static_cast<uint8_t>(*r.execType));
    if (r.ordStatus)
        e.setOrdStatus(static_cast<uint8_t>(*r.ordStatus));
    if (r.price)
        e.setPrice(*r.price);
}

// A list response of type T holding the reports (PartialResponse when part >= 0).
template <typename T>
LMessagePtr<CWyvMessage> reportAnswer(const LMessagePtr<CWyvMessage>& request, const std::vector<CReport>& reports,
                                      uint32_t seq, int part = -1, uint8_t result = 1)
{
    LMessagePtr<T> r(T::createResponseTo(request, result, seq));
    // With a result other than 1 the reports are ignored and no list is added. With result 1 the
    // list is added even when there are no reports, so an empty snapshot differs from a failed
    // one.
    if (result == 1)
        writeEntries(*r->addExecutionReports(), reports, writeReport);
    return sealedPart(r, part);
}

template <typename T>
LMessagePtr<CWyvMessage> reportUpdate(const char* at, const CReport& report, uint32_t seq)
{
    LMessagePtr<T> u(T::createFromAddressText(at, seq));
    // An update holds one report in a group of its own, not in a list.
    auto e = u->addExecutionReportGroup();
    writeReport(*e, report);
    e->closeGroup();
    return LMessagePtr<CWyvMessage>(u);
}

// ClOrdID (or "S:" StrOrderID when it has one) of every report of every part.
inline std::vector<std::string> reportKeys(const std::vector<LMessagePtr<CWyvMessage>>& parts)
{
    std::vector<std::string> keys;
    for (const auto& part : parts) {
        LSmartPointer<CExecutionReportList> list;
        if (!field::tryGetRecord(*part, 1037, list))
            continue;
        while (auto e = list->nextEntry()) {
            const char* s = nullptr;
            const char* c = nullptr;
            // A report with both IDs reads "A1/S1", and one without StrOrderID reads "A1".
            std::string key = e->tryGetClOrdID(c) ? c : "";
            if (e->tryGetStrOrderID(s))
                key += std::string("/") + s;
            keys.push_back(key);
        }
    }
    return keys;
}

} // namespace wyv::test
