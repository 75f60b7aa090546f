// 100,000 gateway updates (top-of-book summaries and price updates, half
// each) turned into values: kvhub2's check and parse into data messages,
// against reading the same bytes with the main catalogue's typed messages
// (frame check, then every field the parser stores). Both start from the same
// received frames and end with every value read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/kvhub2/feed/codec/WendrixMessageParser.h"
#include "app/kvhub2/model/MarketDataMessages.h"
#include "tests/app/kvhub2/support/TypedFrames.h"

using namespace ulmar;

namespace {

// Sizes every frame set and the items-per-second figures, so the two cannot drift apart.
constexpr int Count = 100000;

using TFrames = std::vector<std::vector<std::uint8_t>>;

// Count frames over 500 securities, the i-th made by make(address, i).
template <class Make>
TFrames MakeFrames(Make&& make)
{
    TFrames out;
    out.reserve(Count);
    for (int i = 0; i < Count; ++i) {
        // The addresses repeat every 500 frames: frames 0, 500 and 1,000 all go to S0.EQ.ASX,
        // which makes 200 frames for each security.
        const std::string address = "S" + std::to_string(i % 500) + ".EQ.ASX";
        out.push_back(make(address.c_str(), i));
    }
    return out;
}

// The benchmark's loop: read(frame) of every frame, summed so that none is
// optimised away.
template <class Read>
void ReadEach(benchmark::State& state, const TFrames& frames, Read&& read)
{
    // The sum starts again each round and is handed to DoNotOptimize, which forces the reads to be
    // carried out. The frames are passed in ready made, so building them is not timed.
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& f : frames)
            sum += read(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

// Built on the first call and shared by both benchmarks. Even i gives a summary and odd i a price
// update. As 500 is even, a security keeps to one kind: S0 gets frames 0, 500 and so on, all
// summaries, while S1 gets only price updates.
const TFrames& Frames()
{
    static const TFrames frames = MakeFrames([](const char* address, int i) {
        return i % 2 ? test::TypedPriceFrame(address, i) : test::TypedTopSummaryFrame(address, i);
    });
    return frames;
}

// The services and the parser are created once and reused for all frames, so their set-up is not
// timed. The checked message and its data message are created and destroyed within each call, so
// their allocation and release are. Contains yields 0 or 1, so the sum counts the frames that
// assigned siLast.
void BM_Kvhub2_Parse(benchmark::State& state)
{
    TServices services;
    TMessageParser parser(services);
    ReadEach(state, Frames(), [&](const auto& f) -> std::int64_t {
        auto m = parser.CheckRawMessage(f);
        auto data = m->TakeDataMessage();
        return static_cast<TDataMessage_Security&>(*data).Assigned().Contains(siLast);
    });
}
BENCHMARK(BM_Kvhub2_Parse)->Unit(benchmark::kMillisecond);

// Takes the values of either kind of frame. A summary fills two prices and six volumes, a price
// update four prices, three volumes and the note. The rest stays zero or empty, because a new one
// is made for each frame.
struct TPlainValues {
    std::int64_t Prices[8] = {};
    std::uint64_t Volumes[6] = {};
    std::string Address, Note;
};

void BM_Typed_Read(benchmark::State& state)
{
    ReadEach(state, Frames(), [&](const auto& f) -> std::int64_t {
        // Validity is checked before the bytes are cast to a message type, the counterpart of
        // CheckRawMessage on the parser's side.
        if (!wyv::isValidMessage(f.data()))
            state.SkipWithError("frame");
        TPlainValues v;
        // The type is stored low byte first in bytes 5 and 6: 0x34 followed by 0x12 gives 0x1234.
        const int type = f[5] | (f[6] << 8);
        if (type == wyv::COrderBookTopSummaryUpd::TYPE_ID) {
            // The message is read in place, with no copy of the frame, so the pointer is good only
            // while the frame exists. The strings are copied into v.
            const auto* m = reinterpret_cast<const wyv::COrderBookTopSummaryUpd*>(f.data());
            v.Address = m->getAddress();
            wyv::LSmartPointer<wyv::COrderBookTopSummaryItem> r = m->getOrderBookTopSummaryGroup();
            v.Prices[0] = r->getBestBidPrice();
            v.Prices[1] = r->getBestAskPrice();
            v.Volumes[0] = r->getBestBidVolume();
            v.Volumes[1] = r->getBestAskVolume();
            v.Volumes[2] = r->getBestBidsNumber();
            v.Volumes[3] = r->getBestAsksNumber();
            v.Volumes[4] = r->getLastPriceBuyVolume();
            v.Volumes[5] = r->getLastPriceSellVolume();
        } else {
            // Whatever is not a summary is read as a price update. That holds because Frames()
            // makes just these two kinds; a third kind would need its own branch.
            const auto* m = reinterpret_cast<const wyv::CPriceUpd*>(f.data());
            v.Address = m->getAddress();
            wyv::LSmartPointer<wyv::CPriceItem> r = m->getPriceGroup();
            v.Prices[0] = r->getOpeningPrice();
            v.Prices[1] = r->getHighPrice();
            v.Prices[2] = r->getLowPrice();
            v.Prices[3] = r->getLastPrice();
            v.Volumes[0] = r->getNumberOfTrades();
            v.Volumes[1] = r->getTotalTradedVolume();
            v.Volumes[2] = r->getTurnover();
            v.Note = r->getStatusNote();
        }
        // Uses one price, one volume and the address length, a cheap result that depends on fields
        // from the group as well as on the address.
        return v.Prices[0] + static_cast<std::int64_t>(v.Volumes[1]) + static_cast<std::int64_t>(v.Address.size());
    });
}
BENCHMARK(BM_Typed_Read)->Unit(benchmark::kMillisecond);

// 100,000 full order book updates of five orders each, the same way: kvhub2's
// depth data messages against reading every order field the parser stores.
const TFrames& OrderBookFrames()
{
    // Kept apart from Frames(), as every frame here is of one type and the readers cast without
    // looking at the type.
    static const TFrames frames =
        MakeFrames([](const char* address, int i) { return test::TypedOrderBookFrame(address, i, 5); });
    return frames;
}

// Order(0) can be read because each frame is built with five orders. The Error flag is looked at
// first, so a frame that failed to parse is reported and not just counted as a fast one.
void BM_Kvhub2_ParseOrderBook(benchmark::State& state)
{
    TServices services;
    TMessageParser parser(services);
    ReadEach(state, OrderBookFrames(), [&](const auto& f) -> std::int64_t {
        auto m = parser.CheckRawMessage(f);
        auto data = m->TakeDataMessage();
        const auto& depth = static_cast<TDataMessage_Depth&>(*data);
        if (depth.Error)
            state.SkipWithError("depth");
        return depth.OrderCount() + depth.Order(0).Quantity;
    });
}
BENCHMARK(BM_Kvhub2_ParseOrderBook)->Unit(benchmark::kMillisecond);

// One order's fields by value, so a stored order does not depend on the frame it was read from.
struct TPlainOrder {
    std::uint32_t Position = 0;
    std::uint8_t Command = 0;
    bool Buy = false;
    std::int32_t Price = 0;
    std::uint64_t Quantity = 0, Id = 0;
    std::uint16_t Broker = 0;
};

void BM_Typed_ReadOrderBook(benchmark::State& state)
{
    ReadEach(state, OrderBookFrames(), [&](const auto& f) -> std::int64_t {
        if (!wyv::isValidMessage(f.data()))
            state.SkipWithError("frame");
        const auto* m = reinterpret_cast<const wyv::COrderBookFullUpd*>(f.data());
        std::string address = m->getAddress();
        // Starts empty for each frame, so the growth of the vector is part of the measured time.
        std::vector<TPlainOrder> orders;
        wyv::LSmartPointer<wyv::COrdersList> list = m->getOrderBookList();
        // nextEntry moves the list on and gives an empty pointer after the last order, which ends
        // the loop. With five orders the body runs five times and the sixth call stops it.
        while (wyv::LSmartPointer<wyv::COrderItem> o = list->nextEntry()) {
            TPlainOrder v;
            v.Position = o->getOrderPosition();
            v.Command = o->getOrderState();
            v.Buy = o->getBuyOrSell();
            v.Price = o->getOrderPrice();
            v.Quantity = o->getLongOrderVolume();
            v.Id = o->getLongOrderID();
            v.Broker = o->getBrokerNumber();
            orders.push_back(v);
        }
        // orders[0] needs at least one order in the frame, so a frame set with none could not use
        // this reader.
        return static_cast<std::int64_t>(orders.size() + orders[0].Quantity + address.size());
    });
}
BENCHMARK(BM_Typed_ReadOrderBook)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
