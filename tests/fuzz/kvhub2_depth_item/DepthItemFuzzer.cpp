// The depth item over a sequence of depth data messages decoded from the
// input (structure-aware: flags, then orders with kind, side, position, id,
// price, quantities and presence flags over small ranges so that orders
// meet). No exception may leave the item, and after every message each
// side's levels are in order, each holds an order and together they count
// every order of the side. Delegates read the orders as the COM layer does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/app/kvhub2/support/DepthBook.h"

using namespace ulmar;

namespace {

struct TReader {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::size_t At = 0;
    bool More() const { return At < Size; }
    std::uint8_t Byte() { return At < Size ? Data[At++] : 0; }
};

struct TReaderDelegates {
    TDepth* Depth = nullptr;
    void OrderChanged(int, int idx) { Read(idx); }
    void Rec(int idx) { Read(idx); }
    void Read(int idx)
    {
        for (int side = 0; side < 2; ++side)
            if (idx >= 0 && idx < Depth->Orders(side).Count()) {
                TBuySellOrder& o = const_cast<TBuySellOrders&>(Depth->Orders(side)).GetItem(idx);
                (void)o.BrokerId();
                (void)o.XRef();
            }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TServices services;
    TReader in{data, size};
    const std::uint8_t mode = in.Byte();
    services.Permissions().AsxTrading = mode & 1;
    TDepth depth(services, 0, std::make_unique<TDataDefinition_Depth>("FUZ", 3, mode & 2), false);
    TReaderDelegates readers{&depth};
    depth.SubscribeBuyOrderListChangeEvent(MethodDelegate<&TReaderDelegates::OrderChanged>(&readers));
    depth.SubscribeSellOrderListChangeEvent(MethodDelegate<&TReaderDelegates::OrderChanged>(&readers));
    depth.SubscribeAfterBuyOrderRecChangeEvent(MethodDelegate<&TReaderDelegates::Rec>(&readers));
    depth.SubscribeAfterSellOrderRecChangeEvent(MethodDelegate<&TReaderDelegates::Rec>(&readers));
    double time = 45000;
    while (in.More()) {
        TDataMessage_Depth m(time += 0.001);
        const std::uint8_t flags = in.Byte();
        m.ReplacementSnapshot = flags & 1;
        m.ReplacementIncrement = flags & 2;
        m.Preliminary = flags & 4;
        m.ClearInfo = (flags & 0x18) == 0x18;
        m.PriceLevelsOnly = flags & 0x20;
        if ((flags & 0xC0) == 0xC0)
            m.SetErrorCode(1, "fuzz error", false);
        const int count = in.Byte() % 12;
        for (int n = 0; n < count && in.More(); ++n) {
            const int i = m.AddOrder();
            const std::uint8_t a = in.Byte(), b = in.Byte(), c = in.Byte(), present = in.Byte();
            m.SetChangeKind(i, a % 6);
            m.SetBuyOrSell(i, (a >> 3) % 3 == 2 ? 2 : (a >> 3) & 1);
            m.SetPosition(i, static_cast<int>(b % 24) - 1);
            if (present & 1)
                m.SetOrderId(i, c % 16);
            if (present & 2)
                m.SetPrice(i, TCurrency{std::int64_t{1000 + (c >> 4)} * 100});
            if (present & 4)
                m.SetQuantity(i, static_cast<std::int64_t>(in.Byte()) - 8);
            if (present & 8)
                m.SetUndisclosedQuantity(i, in.Byte());
            if (present & 16)
                m.SetPriceDefined(i, false);
            if (present & 32)
                m.SetBrokerNumber(i, c);
            if (present & 64)
                m.SetCrossReference(i, (c & 1) ? "ACC" : "");
            if (present & 128)
                m.SetPrice(i, TCurrency{static_cast<std::int64_t>(0x8000000000000004ULL)});
        }
        try {
            depth.ProcessDataMessage(m, time);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "depth raised: %s\n", e.what());
            std::abort();
        }
        const std::string problem = test::DepthInconsistency(depth);
        if (!problem.empty()) {
            std::fprintf(stderr, "depth inconsistent: %s\n", problem.c_str());
            std::abort();
        }
    }
    services.TakeLog();
    return 0;
}
