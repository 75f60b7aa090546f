#include "app/kvhub2/items/market/CourseOfSales.h"

#include <cmath>
#include <stdexcept>

#include "app/kvhub2/feed/services/WendrixSubscriptions.h"
#include "app/kvhub2/items/orders/OmsDataItems.h"
#include "app/kvhub2/model/ServiceMessages.h"
#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {

constexpr const char* CourseOfSalesUnit = "Applications/Ulmar/Connection/Tessaron.Ulmar.Connection.CourseOfSales";
// Spare room made at once: in front for snapshot history, behind for appends.
constexpr int FrontReserve = 2000;
constexpr int BackReserve = 200;
constexpr int TrimSlack = 400;

const TDataDefinition_Sales& SalesDefinition(const TDataDefinition& d)
{
    const auto* s = dynamic_cast<const TDataDefinition_Sales*>(&d);
    ULMAR_ASSERT(s != nullptr, CourseOfSalesUnit);
    return *s;
}

// Inserted positions not yet reported to the list-change delegates.
struct TInsertRun {
    bool Open = false;
    int Low = 0;
    int High = 0;
    void Extend(int pos)
    {
        if (!Open) {
            Open = true;
            Low = High = pos;
            return;
        }
        Low = std::min(Low, pos);
        High = std::max(High, pos);
    }
};

} // namespace

TCourseOfSales::TCourseOfSales(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TDataItem_SymboledDated(services, time, std::move(definition), isPrivate)
{
    SalesDefinition(DataDefinition());
    FLastIdx = -1;
}

int TCourseOfSales::HistoryAmount() const { return SalesDefinition(DataDefinition()).HistoryAmount; }

const TTradeRec& TCourseOfSales::At(int idx) const
{
    if (idx < 0 || idx >= static_cast<int>(FTrades.size()))
        throw std::out_of_range("Range check error");
    return FTrades[idx];
}

TTradeRec& TCourseOfSales::Resolved(int idx)
{
    TTradeRec& rec = const_cast<TTradeRec&>(At(idx));
    if (!rec.BrokersResolved)
        ResolveBrokers(rec);
    return rec;
}

bool TCourseOfSales::FindTradeIndex(std::uint32_t tradeSequenceNumber, int& idx) const
{
    for (int i = FLastIdx; i >= FFirstIdx; --i)
        if (FTrades[i].TradeSequenceNumber == tradeSequenceNumber) {
            idx = i;
            return true;
        }
    return false;
}

// ---- symbol, start, close ----

void TCourseOfSales::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                                    std::uint8_t& serviceId)
{
    TDataItem_SymboledDated::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    std::uint8_t leaf = 0;
    if (!symbols.FindRealtimeLeafSource(idx, leaf))
        return NoLeafSource("No realtime Leaf SymbolSource found", leafSymbolSourceId, serviceId);
    leafSymbolSourceId = leaf;
    if (Date() != 0) {
        serviceId = 7; // History
        FLeafSymbolCode = HistoryAddressOf(symbols.GetWendrixSecurityAddress(idx));
    } else {
        serviceId = SymbolSourceWendrixServiceId(leaf);
        FLeafSymbolCode = symbols.GetWendrixSecurityAddress(idx);
    }
}

void TCourseOfSales::Start()
{
    TDataItem_SymboledDated::Start();
    if (!Starting() || !IsServiceReady())
        return;
    const TPermissions& p = Services().Permissions();
    if (!p.AsxTrading && !p.AsxTradingInfo && !p.AsxTmcTrading)
        FBrokerIdMode = 0;
    else
        FBrokerIdMode = p.UsersOrdersOnly ? 1 : 2;
    if (FBrokerIdMode == 1 && !FAccountsItem) {
        FAccountsItem.Hold(SubscribeUserAccounts(*this));
        FAccountsItem.HookUntilSynchronised(MethodDelegate<&TCourseOfSales::AccountsChanged>(this));
    }
    const int today = static_cast<int>(std::floor(ServiceNow()));
    const std::uint8_t leaf = LeafSymbolSourceId();
    if (leaf == 3 || leaf == 8)
        FBrokerIdsRestricted = Date() == 0 || WeekdayCount(Date(), today) < 3;
    else
        FBrokerIdsRestricted = false;
    if (!TakeServiceFeed(GetServiceId(), "Wendrix Service not supported: " + ExtServiceIdToName(GetServiceId())))
        return;
    FQueryOnly = Private() || (Date() != 0 && Date() < today);
    SubscribeFeed(GetServiceId(), FLeafSymbolCode, leaf, FQueryOnly);
    StartDone();
}

void TCourseOfSales::Close()
{
    ULMAR_ASSERT(Active(), CourseOfSalesUnit);
    ReleaseFeed(!FQueryOnly);
    ReleaseAccounts();
    TDataItem_SymboledDated::Close();
}

void TCourseOfSales::ReleaseAccounts()
{
    FAccountsItem.Release(*this, MethodDelegate<&TCourseOfSales::AccountsChanged>(this));
}

// ---- definition ----

bool TCourseOfSales::IsDataDefinitionCompatible(const TDataDefinition& definition) const
{
    const int wanted = SalesDefinition(definition).HistoryAmount;
    const int held = HistoryAmount();
    return held >= 0 && (wanted < 0 ? wanted == -1 : wanted > held);
}

void TCourseOfSales::ChangeDataDefinition(TDataDefinitionPtr definition, double time)
{
    SetDataDefinition(std::move(definition));
    ClearData(time);
    ResubscribeFeed(FLeafSymbolCode, LeafSymbolSourceId());
}

// ---- data ----

void TCourseOfSales::ClearData(double time)
{
    TChangeBracket bracket(*this);
    if (FCount != 0) {
        NotifyChange();
        FCount = 0;
    }
    FLastIdx = -1;
    FFirstIdx = 0;
    FTrades.clear();
    TDataItem_SymboledDated::ClearData(time);
}

void TCourseOfSales::AssignValues(const TDataItem& source)
{
    TDataItem_SymboledDated::AssignValues(source);
    CopyMembers(*this, source, &TCourseOfSales::FTrades, &TCourseOfSales::FFirstIdx, &TCourseOfSales::FLastIdx,
                &TCourseOfSales::FCount);
}

int TCourseOfSales::AddTrade(const TTradeRec& rec, bool inFront, bool& moved, double time)
{
    moved = false;
    int pos = 0;
    if (inFront) {
        if (FFirstIdx == 0) {
            const int amount = HistoryAmount();
            const int extra = amount >= 0 && FCount < amount ? amount - FCount : FrontReserve;
            FTrades.resize(FTrades.size() + static_cast<std::size_t>(extra));
            for (int i = FLastIdx; i >= FFirstIdx; --i)
                FTrades[i + extra] = std::move(FTrades[i]);
            FFirstIdx += extra;
            FLastIdx += extra;
            moved = true;
        }
        pos = --FFirstIdx;
    } else {
        pos = ++FLastIdx;
        if (FLastIdx >= static_cast<int>(FTrades.size()))
            FTrades.resize(static_cast<std::size_t>(FLastIdx) + BackReserve);
    }
    ++FCount;
    FTrades[pos] = rec;
    FTrades[pos].ChangeTime = time;
    return pos;
}

void TCourseOfSales::TrimHistory()
{
    if (FFirstIdx > 0) {
        for (int i = 0; i < FCount; ++i)
            FTrades[i] = std::move(FTrades[FFirstIdx + i]);
        FLastIdx -= FFirstIdx;
        FFirstIdx = 0;
    }
    if (FCount + TrimSlack < static_cast<int>(FTrades.size()))
        FTrades.resize(static_cast<std::size_t>(FCount));
}

void TCourseOfSales::ResetResolution(TTradeRec& rec)
{
    rec.BuyBrokerId = -1;
    rec.SellBrokerId = -1;
    rec.BuyCrossReference.clear();
    rec.SellCrossReference.clear();
    rec.BrokersResolved = false;
}

void TCourseOfSales::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    if (AcceptMessage(message, time, time)) {
        const auto* m = dynamic_cast<const TDataMessage_Trades*>(&message);
        ULMAR_ASSERT(m != nullptr, CourseOfSalesUnit);
        if (!m->Trades.empty()) {
            NotifyChange();
            const bool inFront = m->ReplacementSnapshot;
            TInsertRun run;
            const auto report = [&] {
                if (!run.Open)
                    return;
                run.Open = false;
                FListChange.FireCopy(this, blctAfterInsert, run.Low, run.High - run.Low + 1);
            };
            const auto changeRecord = [&](int found, const auto& change) {
                report();
                FireRecChange(FBeforeRecChange, found);
                change(FTrades[found]);
                FireRecChange(FAfterRecChange, found);
            };
            for (const TTradeRec& rec : m->Trades) {
                switch (rec.TradeRecordType) {
                    case trNew:
                    case trReversing:
                    case trCancelled:
                    case trExisting: {
                        bool moved = false;
                        const int before = FFirstIdx;
                        const int pos = AddTrade(rec, inFront, moved, time);
                        if (moved && run.Open) {
                            const int shift = FFirstIdx + 1 - before;
                            run.Low += shift;
                            run.High += shift;
                            report();
                        }
                        run.Extend(pos);
                        int found = -1;
                        if (rec.TradeRecordType == trReversing &&
                            FindTradeIndex(static_cast<std::uint32_t>(rec.CancelledTradeSequenceNr), found))
                            changeRecord(found, [&](TTradeRec& t) {
                                t.TradeRecordType = trCancelled;
                                t.ChangeTime = time;
                            });
                        break;
                    }
                    case trChange: {
                        int found = -1;
                        if (FindTradeIndex(rec.TradeSequenceNumber, found) &&
                            (rec.ReceivedBuyBrokerId >= 0 || rec.ReceivedSellBrokerId >= 0))
                            changeRecord(found, [&](TTradeRec& t) {
                                if (rec.ReceivedBuyBrokerId >= 0)
                                    t.ReceivedBuyBrokerId = rec.ReceivedBuyBrokerId;
                                if (rec.ReceivedSellBrokerId >= 0)
                                    t.ReceivedSellBrokerId = rec.ReceivedSellBrokerId;
                                ResetResolution(t);
                            });
                        break;
                    }
                    default: break; // Ignore and unknown kinds
                }
            }
            report();
        }
        if (m->ReplacementSnapshot && !m->Preliminary)
            TrimHistory();
        SetChangedTime(time);
        if (m->Preliminary)
            SetOnline(true);
        else
            SetSynchronised(true);
    }
    TDataItem_SymboledDated::ProcessDataMessage(message, time);
}

// ---- brokers ----

void TCourseOfSales::ResolveBrokers(TTradeRec& rec)
{
    switch (FBrokerIdMode) {
        case 0:
            if (!FBrokerIdsRestricted) {
                rec.BuyBrokerId = rec.ReceivedBuyBrokerId;
                rec.SellBrokerId = rec.ReceivedSellBrokerId;
            }
            break;
        case 1: {
            if (!FAccountsItem || !FAccountsItem->Synchronised())
                return; // tried again on the next read
            const auto side = [&](int received, const std::string& code, int& id, std::string& shown) {
                const TBrokerageAccount* account = nullptr;
                if (FAccountsItem->TryGetAccount(code, account)) {
                    shown = code;
                    id = received;
                } else if (!FBrokerIdsRestricted)
                    id = received;
            };
            side(rec.ReceivedBuyBrokerId, rec.ReceivedBuyCrossReference, rec.BuyBrokerId, rec.BuyCrossReference);
            side(rec.ReceivedSellBrokerId, rec.ReceivedSellCrossReference, rec.SellBrokerId, rec.SellCrossReference);
            break;
        }
        case 2:
            rec.BuyBrokerId = rec.ReceivedBuyBrokerId;
            rec.SellBrokerId = rec.ReceivedSellBrokerId;
            rec.BuyCrossReference = rec.ReceivedBuyCrossReference;
            rec.SellCrossReference = rec.ReceivedSellCrossReference;
            break;
        default: ULMAR_ASSERT(false, CourseOfSalesUnit);
    }
    rec.BrokersResolved = true;
}

void TCourseOfSales::AccountsChanged(TDataItem*)
{
    if (!FAccountsItem || !FAccountsItem->Synchronised())
        return;
    for (int i = FFirstIdx; i <= FLastIdx; ++i)
        if (FTrades[i].BrokersResolved) {
            FireRecChange(FBeforeRecChange, i);
            ResetResolution(FTrades[i]);
            FireRecChange(FAfterRecChange, i);
        }
    FAccountsItem.Unhook(MethodDelegate<&TCourseOfSales::AccountsChanged>(this));
}

} // namespace ulmar
