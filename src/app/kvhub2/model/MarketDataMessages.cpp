/*
 * Builds and edits the market data messages: depth orders, trades, price history bars, volume
 * movers and research estimates. Depth keeps two parallel arrays, and the movers list keeps spare
 * slots behind a separate Count. A mover action is appended blank, filled in by the caller and
 * judged by CheckListAction, and CopyFrom then takes over the counted actions with shortened
 * codes.
 */
#include "app/kvhub2/model/MarketDataMessages.h"

#include <algorithm>
#include <limits>

#include "app/kvhub2/services/Services.h"

namespace ulmar {

namespace {
constexpr const char* Unit = "MarketDataMessages";
}

int TDataMessage_Depth::AddOrder()
{
    FOrders.emplace_back();
    FExtras.emplace_back();
    return static_cast<int>(FOrders.size()) - 1;
}

TBuySellOrderRec& TDataMessage_Depth::Rec(int i, TBuySellOrderField f)
{
    // The checked access comes first and throws on a bad index; the unchecked one below relies on
    // both arrays having equal length, which AddOrder keeps.
    FExtras.at(i).Present |= static_cast<std::uint16_t>(1u << f);
    return FOrders[i];
}

void TDataMessage_Depth::SetChangeKind(int i, std::uint8_t v)
{
    Rec(i, bofChangeKind);
    FExtras[i].ChangeKind = v;
}

void TDataMessage_Depth::SetBuyOrSell(int i, std::uint8_t v)
{
    Rec(i, bofBuyOrSell);
    FExtras[i].BuyOrSell = v;
}

int TDataMessage_Trades::AddTrade()
{
    // Growth may move the trades, so references to earlier ones do not survive an add.
    if (Trades.size() == Trades.capacity())
        Trades.reserve(Trades.size() + 16);
    Trades.emplace_back();
    return static_cast<int>(Trades.size()) - 1;
}

int TExtraPriceHistoryDataArray::Append(const TExtraPriceHistoryBar& bar)
{
    FBars.push_back(bar);
    FSorted = false;
    return static_cast<int>(FBars.size()) - 1;
}

void TExtraPriceHistoryDataArray::Reverse()
{
    std::reverse(FBars.begin(), FBars.end());
    FSorted = false;
}

void TExtraPriceHistoryDataArray::SortByDateTime()
{
    // Bars with equal times keep their order of arrival.
    std::stable_sort(FBars.begin(), FBars.end(), [](const TExtraPriceHistoryBar& a, const TExtraPriceHistoryBar& b) {
        return a.DateTime < b.DateTime;
    });
    FSorted = true;
}

int TDataMessage_VolumeMarketMovers::AddListAction()
{
    // Count is the number of actions in use and the vector may be longer: the first add makes 8
    // slots and Count 1.
    if (Count == static_cast<int>(ListActions.size()))
        ListActions.resize(ListActions.size() + 8);
    ListActions[Count] = TVolumeMarketMoversListAction{};
    return Count++;
}

TDataMessage_VolumeMarketMovers::TCheck TDataMessage_VolumeMarketMovers::CheckListAction(int index) const
{
    const TVolumeMarketMoversListAction& a = ListActions.at(index);
    // A value of -1 means that the position or volume has not been set.
    const bool positioned = a.Position != -1;
    const bool counted = a.Volume != -1;
    switch (a.Action) {
        case 0: return lacIncomplete;
        case 2: return positioned ? lacComplete : lacIncomplete;
        case 4: return positioned && counted ? lacComplete : lacIncomplete;
        case 1:
        case 3:
            // Tested before the numbers, so an add or update without a code is dropped even when
            // both are set.
            if (a.Code.empty())
                return lacDrop;
            return positioned && counted ? lacComplete : lacIncomplete;
        default: AssertionFailure(Unit, __LINE__);
    }
}

void TDataMessage_VolumeMarketMovers::DeleteListAction(int index)
{
    if (index < 0 || index >= Count)
        AssertionFailure(Unit, __LINE__);
    // Later actions move down one index, so a loop that deletes must not step forward afterwards.
    ListActions.erase(ListActions.begin() + index);
    --Count;
}

TResearchEstimatesItem::TResearchEstimatesItem()
{
    // NaN keeps a figure that was not set apart from a real zero; test it with isnan, as NaN
    // equals nothing, itself included.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Profit = AdjProfit = EarningsPerShare = AdjEarningsPerShare = CurrentDivAmount = FrankedPercent = EBITDA =
        NetDebtEquityRatio = NetInterestCover = GeneratedCashflow = nan;
}

void TDataMessage_MarketMoversSymbolList::CopyFrom(const TDataMessage_VolumeMarketMovers& movers)
{
    UpdateTime = movers.UpdateTime;
    // Copies only the first Count entries and leaves the spare slots behind.
    ListActions.assign(movers.ListActions.begin(), movers.ListActions.begin() + movers.Count);
    // "ABC.E.ASX" becomes "ABC"; without a dot, find returns npos and the code stays whole.
    for (auto& a : ListActions)
        a.Code = a.Code.substr(0, a.Code.find('.'));
}

} // namespace ulmar
