#pragma once
// Data messages into the order-management items of an order request.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ulmar {
class TInterfacedDataItem;
class TServices;
} // namespace ulmar

namespace kvtest {

struct TScheduleEntry {
    std::string Code;
    std::string Description;
    std::int32_t SecurityMask = 0;
};

// Trading, trading information and records of advice for the session.
void GrantTrading(ulmar::TServices& services);
// A whole snapshot of (account id, default brokerage code) pairs.
void DeliverAccounts(ulmar::TInterfacedDataItem* item,
                     const std::vector<std::pair<std::string, std::string>>& accounts);
// A whole schedule, one message per entry, the last one final.
void DeliverSchedule(ulmar::TInterfacedDataItem* item, const std::vector<TScheduleEntry>& entries);
void DeliverOrderGivers(ulmar::TInterfacedDataItem* item, const std::vector<std::pair<std::string, int>>& givers);
void ClearItem(ulmar::TInterfacedDataItem* item);
void DeliverOrderAnswer(ulmar::TInterfacedDataItem* item, const std::string& requestId, int code,
                        const std::string& text, std::uint8_t status);

} // namespace kvtest
