// The store's hot paths against a plain hash-map store doing the same
// arithmetic: a price update of one instrument with 10,000 open positions, a
// batch update of 1,000 instruments, a fill of 100,000 orders and the update
// of one order among them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "broker/Zd/library/ZdApi.h"
#include "bench/broker/ZdBenchMain.h"
#include "broker/Zd/library/Library.h"
#include "broker/Zd/common/SharedProcs.h"

using namespace zd;

namespace {

constexpr int kUsers = 100;
std::int32_t NoLog(const char*) { return 0; }

// ---------------------------------------------------------------- Zd side

void FillAccountsZd();

void StartZd()
{
    if (Library().Initialized)
        ZdAPI_Finalize();
    TZdInitParams params{};
    params.Properties.ApplicationCurrencyId = 30001;
    params.NotifyWindow = ~HWND{0};
    params.LogProc = NoLog;
    ZdAPI_Initialize(&params);
    FillAccountsZd();
}

// The conversion rate and the accounts every benchmark's store starts with.
void FillAccountsZd()
{
    ZdIConversionRate rate{30001, 30001, 1.0};
    ZdAPI_PD_FillConversionRates(&rate, 1);
    std::vector<ZdIUserAccountRecord> accounts(kUsers);
    for (int u = 0; u < kUsers; ++u) {
        ZdIUserAccountRecord& a = accounts[u];
        a = ZdIUserAccountRecord{};
        a.UserId = u + 1;
        a.AccId = 1000 + u;
        a.OwnerId = a.TraderId = u + 1;
        a.CurrencyId = 30001;
        a.Property1 = 100000;
    }
    ZdAPI_PD_FillAccounts(accounts.data(), kUsers);
}

void FillInstrumentsZd(int count)
{
    std::vector<ZdIInstrument> instruments;
    for (int i = 0; i < count; ++i)
        instruments.push_back(BenchInstrument(10 + i, true));
    ZdAPI_PD_FillInstruments(instruments.data(), count);
}

void FillPositionsZd(int instruments, int perInstrument)
{
    std::vector<ZdIPositionRecord> positions;
    for (int i = 0; i < instruments; ++i) {
        for (int k = 0; k < perInstrument; ++k) {
            ZdIPositionRecord p{};
            p.PositionId = static_cast<std::int32_t>(positions.size()) + 1;
            p.UserId = p.OwnerId = static_cast<std::int32_t>(positions.size() % kUsers) + 1;
            p.AccountId = 1000 + p.UserId - 1;
            p.InstrumentId = 10 + i;
            p.Amount = (k % 2 == 0 ? 1 : -1) * 1000.0 * (k % 7 + 1);
            p.ValueTerm = -p.Amount * 1.1;
            p.Margin = 10;
            p.Version = 1;
            positions.push_back(p);
        }
    }
    ZdAPI_PD_FillPositions(positions.data(), static_cast<std::int32_t>(positions.size()));
}

// ------------------------------------------------------- plain baseline

struct TPlainInstrument {
    int Decimals = 4;
    double Bid = 0, Ask = 0, Mid = 0;
    std::vector<int> Positions;
};
struct TPlainPosition {
    int User;
    double Amount, ValueTerm, Margin, Close = 0, FPL = 0, Open = 0;
    std::uint8_t Side;
};
struct TPlainUser {
    std::vector<int> Positions;
    double FPL = 0, Margin = 0, Equity = 0;
};

struct TPlainStore {
    std::unordered_map<int, TPlainInstrument> Instruments;
    std::unordered_map<int, TPlainPosition> Positions;
    std::unordered_map<int, TPlainUser> Users;

    TPlainStore(int instruments, int perInstrument)
    {
        int id = 1;
        for (int i = 0; i < instruments; ++i) {
            Instruments[10 + i];
            for (int k = 0; k < perInstrument; ++k, ++id) {
                int user = (id - 1) % kUsers + 1;
                double amount = (k % 2 == 0 ? 1 : -1) * 1000.0 * (k % 7 + 1);
                Positions[id] = TPlainPosition{
                    user, amount, -amount * 1.1, 10, 0, 0, 0, static_cast<std::uint8_t>(amount > 0 ? 1 : 2)};
                Instruments[10 + i].Positions.push_back(id);
                Users[user].Positions.push_back(id);
            }
        }
    }

    void ApplyPrice(int instrumentId, double bid, double ask, std::unordered_set<int>& users)
    {
        TPlainInstrument& i = Instruments[instrumentId];
        i.Bid = RoundToDecimals(bid, i.Decimals);
        i.Ask = RoundToDecimals(ask, i.Decimals);
        i.Mid = RoundToDecimals((i.Bid + i.Ask) / 2, i.Decimals + 1);
        for (int id : i.Positions) {
            TPlainPosition& p = Positions[id];
            p.Close = RoundToDecimals(p.Side == 1 ? i.Bid : i.Ask, i.Decimals);
            p.FPL = p.Amount * p.Close + p.ValueTerm;
            p.Open = p.Amount != 0 ? RoundToDecimals(p.Close - p.FPL / p.Amount, i.Decimals + 2) : p.Close;
            users.insert(p.User);
        }
    }

    void RecalculateUsers(const std::unordered_set<int>& users)
    {
        for (int id : users) {
            TPlainUser& u = Users[id];
            u.FPL = u.Margin = 0;
            for (int pid : u.Positions) {
                const TPlainPosition& p = Positions[pid];
                u.FPL += p.FPL;
                u.Margin += p.Margin;
            }
            u.Equity = u.FPL;
        }
    }
};

// ------------------------------------------------------------ benchmarks

void BM_PriceUpdate10kPositions_Zd(benchmark::State& state)
{
    StartZd();
    FillInstrumentsZd(1);
    FillPositionsZd(1, 10000);
    double step = 0;
    for (auto _ : state) {
        step = step == 0 ? 0.0001 : 0;
        benchmark::DoNotOptimize(ZdAPI_PD_UpdateInstrumentPrice(10, 1.2 + step, 1.2002 + step, 45000.0));
    }
    ZdAPI_Finalize();
}
BENCHMARK(BM_PriceUpdate10kPositions_Zd)->Unit(benchmark::kMicrosecond);

// The plain store's side: each round moves the price of all its instruments
// (from id 10) and recalculates the users they touched.
void RunPlainPriceUpdates(benchmark::State& state, int instruments, int positionsEach)
{
    TPlainStore store(instruments, positionsEach);
    double step = 0;
    std::unordered_set<int> users;
    for (auto _ : state) {
        step = step == 0 ? 0.0001 : 0;
        users.clear();
        for (int i = 0; i < instruments; ++i)
            store.ApplyPrice(10 + i, 1.2 + step, 1.2002 + step, users);
        store.RecalculateUsers(users);
        benchmark::ClobberMemory();
    }
}

void BM_PriceUpdate10kPositions_Plain(benchmark::State& state) { RunPlainPriceUpdates(state, 1, 10000); }
BENCHMARK(BM_PriceUpdate10kPositions_Plain)->Unit(benchmark::kMicrosecond);

void BM_BatchUpdate1000Instruments_Zd(benchmark::State& state)
{
    StartZd();
    FillInstrumentsZd(1000);
    FillPositionsZd(1000, 10);
    std::vector<ZdIPriceRecord> prices(1000);
    double step = 0;
    for (auto _ : state) {
        step = step == 0 ? 0.0001 : 0;
        for (int i = 0; i < 1000; ++i)
            prices[i] = ZdIPriceRecord{10 + i, 1.2 + step, 1.2002 + step, 45000.0};
        ZdAPI_PD_UpdateInstrumentsPrices(prices.data(), 1000);
    }
    ZdAPI_Finalize();
}
BENCHMARK(BM_BatchUpdate1000Instruments_Zd)->Unit(benchmark::kMicrosecond);

void BM_BatchUpdate1000Instruments_Plain(benchmark::State& state) { RunPlainPriceUpdates(state, 1000, 10); }
BENCHMARK(BM_BatchUpdate1000Instruments_Plain)->Unit(benchmark::kMicrosecond);

std::vector<ZdIOrder> MakeOrders(int count)
{
    std::vector<ZdIOrder> orders(count);
    for (int i = 0; i < count; ++i) {
        ZdIOrder& o = orders[i];
        std::memset(&o, 0, sizeof o);
        o.OrderId = i + 1;
        o.AccountId = 1000 + i % kUsers;
        o.InstrumentId = 10;
        o.OrderType = 3;
        o.Status = i % 3 == 0 ? 1 : 2;
        o.Side = 1 + i % 2;
        o.LotsQty = 2;
        o.RqLotsQty = 2;
        o.LotSize = 1000;
        o.Price = 1.25f;
        o.Version = 1;
    }
    return orders;
}

// Both fills time the same thing: 100,000 orders into an emptied store that
// has already been filled once (warm against warm). Emptying is not timed on
// either side.
void BM_Fill100kOrders_Zd(benchmark::State& state)
{
    StartZd();
    FillInstrumentsZd(1);
    std::vector<ZdIOrder> orders = MakeOrders(100000);
    ZdAPI_PD_FillOrders(orders.data(), 100000);
    for (auto _ : state) {
        state.PauseTiming();
        ZdAPI_PD_ClearAllData(0);
        FillAccountsZd();
        FillInstrumentsZd(1);
        state.ResumeTiming();
        ZdAPI_PD_FillOrders(orders.data(), 100000);
    }
    ZdAPI_Finalize();
}
BENCHMARK(BM_Fill100kOrders_Zd)->Unit(benchmark::kMillisecond);

struct TPlainOrder {
    std::uint32_t Id, Account, Instrument, Type, Status;
    double Amount, RequestedAmount, Value;
    std::uint32_t RowColor;
};

struct TPlainOrderStore {
    std::unordered_map<std::uint32_t, TPlainOrder> Orders;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> ByAccount, ByInstrument;
    std::unordered_map<std::uint32_t, std::int32_t> Versions;
    int Pending = 0, Working = 0;

    void Clear()
    {
        Orders.clear();
        ByAccount.clear();
        ByInstrument.clear();
        Versions.clear();
        Pending = Working = 0;
    }
    void Fill(const std::vector<ZdIOrder>& orders)
    {
        for (const ZdIOrder& o : orders) {
            auto [it, fresh] = Versions.try_emplace(o.OrderId, o.Version);
            if (!fresh && o.Version <= it->second)
                continue;
            it->second = o.Version;
            TPlainOrder& p = Orders[o.OrderId];
            p = TPlainOrder{o.OrderId,
                            o.AccountId,
                            o.InstrumentId,
                            o.OrderType,
                            o.Status,
                            static_cast<double>(static_cast<std::int64_t>(o.LotsQty) * o.LotSize),
                            static_cast<double>(static_cast<std::int64_t>(o.RqLotsQty) * o.LotSize),
                            0,
                            o.LinkFlag != 0 ? 0xA0FFFFu : 0xFF000005u};
            p.Value = p.Amount * o.Price;
            ByAccount[o.AccountId].push_back(o.OrderId);
            ByInstrument[o.InstrumentId].push_back(o.OrderId);
            Pending += o.Status == 1;
            Working += o.Status == 2 || o.Status == 10;
        }
    }
};

void BM_Fill100kOrders_Plain(benchmark::State& state)
{
    std::vector<ZdIOrder> orders = MakeOrders(100000);
    TPlainOrderStore store;
    store.Fill(orders);
    for (auto _ : state) {
        state.PauseTiming();
        store.Clear();
        state.ResumeTiming();
        store.Fill(orders);
        benchmark::DoNotOptimize(store.Pending + store.Working);
        benchmark::DoNotOptimize(store.Orders.size());
    }
}
BENCHMARK(BM_Fill100kOrders_Plain)->Unit(benchmark::kMillisecond);

// One working order changed (a new version with a new price) in a store of
// 100,000, against the same change in the plain store.
void BM_SingleOrderUpdate_Zd(benchmark::State& state)
{
    StartZd();
    FillInstrumentsZd(1);
    std::vector<ZdIOrder> orders = MakeOrders(100000);
    ZdAPI_PD_FillOrders(orders.data(), 100000);
    ZdIOrder o = orders[50001];
    for (auto _ : state) {
        ++o.Version;
        o.Price = o.Version % 2 == 0 ? 1.25f : 1.26f;
        ZdAPI_PD_UpdateOrder(&o);
    }
    ZdAPI_Finalize();
}
BENCHMARK(BM_SingleOrderUpdate_Zd)->Unit(benchmark::kNanosecond);

void BM_SingleOrderUpdate_Plain(benchmark::State& state)
{
    std::vector<ZdIOrder> orders = MakeOrders(100000);
    TPlainOrderStore store;
    store.Fill(orders);
    ZdIOrder o = orders[50001];
    for (auto _ : state) {
        ++o.Version;
        o.Price = o.Version % 2 == 0 ? 1.25f : 1.26f;
        auto it = store.Versions.find(o.OrderId);
        if (it == store.Versions.end() || o.Version <= it->second)
            continue;
        it->second = o.Version;
        TPlainOrder& p = store.Orders[o.OrderId];
        store.Pending -= p.Status == 1;
        store.Working -= p.Status == 2 || p.Status == 10;
        p.Status = o.Status;
        p.Amount = static_cast<double>(static_cast<std::int64_t>(o.LotsQty) * o.LotSize);
        p.RequestedAmount = static_cast<double>(static_cast<std::int64_t>(o.RqLotsQty) * o.LotSize);
        p.Value = p.Amount * o.Price;
        store.Pending += p.Status == 1;
        store.Working += p.Status == 2 || p.Status == 10;
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_SingleOrderUpdate_Plain)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv) { return RunZdBenchmarks(argc, argv); }
