// The all-orders item under any sequence of execution-report rows, request
// rows and clears for a few order ids across three aggregations (two bytes
// a step). After every step the merged list and its index must agree: one
// entry per order id, at its position, naming an order its source holds.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/app/kvhub2/support/OmsFixture.h"

using namespace ulmar;
using namespace ulmar::test;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckAgrees(const TInterfacedAllOrderExecReportDataItem& all)
{
    const auto& orders = all.GetOrders();
    Check(orders.size() == all.OrderIndex().size());
    std::set<const TOrderExecReportOrder*> seen;
    for (const auto& [key, link] : all.OrderIndex()) {
        Check(link.Index >= 0 && link.Index < static_cast<int>(orders.size()));
        Check(orders[link.Index] == link.Order);
        Check(RowText(*link.Order->Order, TOrderViewData::fOmsOrderId) == key);
        Check(seen.insert(link.Order).second);
        bool held = false;
        for (const auto* o : link.Source->GetOrders())
            held = held || o == link.Order;
        Check(held);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TOmsFixture f;
    f.AnswerAggregations({{baatAdviser, "1", "a"}, {baatGroup, "2", "b"}, {baatBroker, "3", "c"}});
    auto* all =
        f.Subscribe<TInterfacedAllOrderExecReportDataItem>(TOmsFixture::ExecReportDefinition("", baatAll), false);
    Check(all != nullptr && all->Sources().size() == 3);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i], arg = data[i + 1];
        TInterfacedOrderExecReportDataItem* source = all->Sources()[op % 3];
        const std::string oms = (arg & 0x20) ? "" : "O" + std::to_string(arg & 3);
        switch ((op >> 2) & 3) {
            case 0: {
                TOrderViewData row = OrderRowOf(oms, "A1", (arg >> 2) & 7);
                if (arg & 0x40)
                    row = MakeRow({{TOrderViewData::fCumQuantity, std::int64_t{arg}}}); // no id
                f.SendRow(*source, dmtOrderExecReport, row);
                break;
            }
            case 1:
            case 2: {
                TOrderViewData row = RequestRowOf("Q" + std::to_string((arg >> 2) & 3), oms, 17 + ((op >> 4) & 3));
                f.SendRow(*source, dmtOrderExecReport, row);
                break;
            }
            default: source->ClearData(NowDateTime()); break;
        }
        CheckAgrees(*all);
    }
    return 0;
}
