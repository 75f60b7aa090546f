#pragma once
// Checks of a depth against its own orders and against a book rebuilt from
// the same messages by a plain model of its own (orders by position, levels
// summed from them), for the depth tests, the depth fuzzer and the engine
// end-to-end test.

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/kvhub2/items/market/DepthDataItem.h"

namespace ulmar::test {

// Empty when each side's levels are in strict list order, each holds an
// order, and together they count every order of the side.
inline std::string DepthInconsistency(const TDepth& depth)
{
    for (int side = 0; side < 2; ++side) {
        const TPriceLevels& levels = depth.Prices(side);
        long long counted = 0;
        for (int i = 0; i < levels.Count(); ++i) {
            const TPriceLevel& l = levels.GetItem(i);
            if (l.OrderCount < 1)
                return "side " + std::to_string(side) + " level " + std::to_string(i) + " holds no order";
            counted += l.OrderCount;
            if (i > 0) {
                const TPriceLevel& p = levels.GetItem(i - 1);
                const bool pl = p.OrderType == otLimit, ll = l.OrderType == otLimit;
                // Sell ascending (not-Limit first), buy descending.
                const auto key = [](bool limit, long long price) { return std::make_pair(limit ? 1 : 0, price); };
                const bool ordered =
                    side == 1 ? key(pl, p.Price) < key(ll, l.Price) : key(pl, p.Price) > key(ll, l.Price);
                if (!ordered)
                    return "side " + std::to_string(side) + " levels " + std::to_string(i - 1) + " and " +
                           std::to_string(i) + " out of order";
            }
        }
        if (counted != depth.Orders(side).Count())
            return "side " + std::to_string(side) + " levels count " + std::to_string(counted) +
                   " orders, the side has " + std::to_string(depth.Orders(side).Count());
    }
    return "";
}

// A limit-order book rebuilt from depth messages by position; no checks of
// its own beyond staying inside its lists.
class TReferenceBook {
public:
    struct TOrder {
        long long Price;
        long long Quantity;
    };
    void Apply(const TDataMessage_Depth& m)
    {
        if (m.Error)
            return;
        if (m.ClearInfo || (m.ReplacementSnapshot && !m.ReplacementIncrement))
            Sides[0].clear(), Sides[1].clear();
        if (m.ReplacementSnapshot) {
            std::vector<std::pair<int, TOrder>> in[2];
            for (int i = 0; i < m.OrderCount(); ++i)
                if (m.Extra(i).BuyOrSell <= 1 && m.Extra(i).ChangeKind != orUnsupported)
                    in[m.Extra(i).BuyOrSell].push_back({m.Order(i).Position, Of(m, i)});
            for (int s = 0; s < 2; ++s) {
                std::stable_sort(in[s].begin(), in[s].end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                for (const auto& [position, order] : in[s])
                    Sides[s].push_back(order);
            }
            return;
        }
        for (int i = 0; i < m.OrderCount(); ++i) {
            const int s = m.Extra(i).BuyOrSell;
            const int at = m.Order(i).Position - 1;
            if (s > 1 || at < 0)
                continue;
            auto& side = Sides[s];
            switch (m.Extra(i).ChangeKind) {
                case orNew:
                case orExisting:
                    if (at <= static_cast<int>(side.size()))
                        side.insert(side.begin() + at, Of(m, i));
                    break;
                case orAmend:
                    if (at < static_cast<int>(side.size()))
                        side[at] = Of(m, i);
                    break;
                case orDelete:
                    if (at < static_cast<int>(side.size()))
                        side.erase(side.begin() + at);
                    break;
                default: break;
            }
        }
    }
    // Price -> (orders, quantity) of one side.
    std::map<long long, std::pair<int, long long>> Levels(int side) const
    {
        std::map<long long, std::pair<int, long long>> out;
        for (const TOrder& o : Sides[side]) {
            ++out[o.Price].first;
            out[o.Price].second += o.Quantity;
        }
        return out;
    }
    std::vector<TOrder> Sides[2];

private:
    static TOrder Of(const TDataMessage_Depth& m, int i) { return {m.Order(i).Price.Scaled, m.Order(i).Quantity}; }
};

// The levels of a depth side in the reference book's form.
inline std::map<long long, std::pair<int, long long>> DepthLevels(const TDepth& depth, int side)
{
    std::map<long long, std::pair<int, long long>> out;
    for (int i = 0; i < depth.Prices(side).Count(); ++i) {
        const TPriceLevel& l = depth.Prices(side).GetItem(i);
        out[l.Price] = {l.OrderCount, l.TotalQuantity};
    }
    return out;
}

} // namespace ulmar::test
