#pragma once
// One subscription of the session waiting for its answer: its kind, from the
// request's type, its transaction and, for the account kinds, the account.

#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <string>

namespace wyv {
class CWyvMessage;
}

namespace wyv::comapi {

class CCommandRecord : public CRefCounter {
public:
    // OrderViewQryReq: ExecReportByAccount (1); OrderFillQryReq: FillHist
    // (5); anything else Unknown (0). The id is the request's address
    // without its last two parts for kinds 1 and 5.
    explicit CCommandRecord(const CWyvMessage& request);

    int32_t kind() const { return m_kind; }
    uint32_t transactionId() const { return m_transactionId; }
    const std::string& id() const { return m_id; }
    // "Order View Subscription", "Order Fill History Subscription" or "Unknown Command".
    const char* name() const;
    // Empty for SUCCESS; else "<name> failed for account '<id>' with error
    // <code name>" ("Unknown Command failed with error <code name>").
    std::string errorText(uint8_t code) const;

private:
    int32_t m_kind = 0;
    uint32_t m_transactionId = 0;
    std::string m_id;
};

} // namespace wyv::comapi
