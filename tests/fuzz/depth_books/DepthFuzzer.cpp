// Random order entries through the three depth structures, each checked
// against a plain vector model of what the entries mean. Byte 0 picks the
// structure; every further 6 bytes make one entry: side, position, command,
// price, volume, order id. A structure may refuse an entry (CWyvLogicError,
// -1 from the checking edits); the model stops at the same entry.
#include "dom/orderbook/CacheBroker.h"
#include "dom/orderbook/LiveDepth.h"
#include "dom/orderbook/PriceLevelBook.h"
#include "dom/security/Kinds.h"

#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderItem.h"
#include "da/message/COrdersList.h"
#include "da/message/CRawOrderBookUpd.h"
#include "da/message/MainMessageSet.h"
#include "sys/error/WyvException.h"
#include "sys/trace/TraceLog.h"
#include "sys/trace/TraceStream.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdio>
#include <memory>
#include <vector>

using namespace wyv;

namespace {

struct Entry {
    bool buy;
    uint32_t position;
    uint8_t command;
    int32_t price;
    uint32_t volume;
    uint32_t id;
};

std::vector<Entry> entriesOf(const uint8_t* data, size_t size, uint32_t positions, uint8_t commands)
{
    std::vector<Entry> entries;
    for (size_t at = 1; at + 6 <= size && entries.size() < 200; at += 6)
        entries.push_back({(data[at] & 1) != 0, data[at + 1] % positions, static_cast<uint8_t>(data[at + 2] % commands),
                           100 + data[at + 3] % 16, 1u + data[at + 4], 1u + data[at + 5] % 32});
    return entries;
}

// The most one entry takes in a message: its group's key and length, and
// six fields with their keys.
constexpr size_t kEntryRoom = 40;

// A message of the type with room for that many entries beyond the type's own
// capacity, which counts on a book of ordinary depth.
template <typename T>
LMessagePtr<T> messageFor(const char* address, size_t entries)
{
    const size_t room = T::CAPACITY + entries * kEntryRoom;
    return LMessagePtr<T>(
        buildMessage<T>(static_cast<uint16_t>(room), [&](T* m) { m->initFromAddressText(T::getType(), address, 1); }));
}

// Entries that do not fit the message are the harness's fault: the message's
// refusal ends the run as a finding, so that the fuzzer keeps the input.
void addEntries(CWyvMessage& m, const std::vector<Entry>& entries)
{
    try {
        auto list = field::addRecord<COrdersList>(m, 351);
        for (const Entry& e : entries) {
            auto item = list->addEntry();
            item->setBuyOrSell(e.buy);
            item->setOrderPosition(e.position);
            item->setOrderState(e.command);
            item->setOrderPrice(e.price);
            item->setOrderVolume(e.volume);
            item->setOrderID(e.id);
            item->closeGroup();
        }
        list->closeGroup();
    } catch (const CWyvMessageError& e) {
        std::fprintf(stderr, "fuzz: %s\n", e.text().c_str());
        fuzz::fail("the entries do not fit the message made for them");
    }
}

struct Order {
    int32_t price;
    uint64_t volume;
    uint64_t id;
    bool operator==(const Order&) const = default;
};

std::vector<Order> ordersOf(const COrderBook& book)
{
    std::vector<Order> out;
    for (const auto& o : book.orders())
        out.push_back({o.price, o.volume, o.orderId});
    return out;
}

// ---- the short book of five levels ----

void priceLevels(const std::vector<Entry>& entries)
{
    LMessagePtr<COrderBookFullUpd> m = messageFor<COrderBookFullUpd>("X.IECO.CLI", entries.size());
    addEntries(*m, entries);
    CPriceLevelBook book;
    try {
        book.processLevels(m->getOrderBookList());
    } catch (const CWyvLogicError&) {
    }
    CPriceLevel model[2][5];
    for (const Entry& e : entries) {
        if (e.command == 3)
            continue; // unhandled: logged and skipped
        if (e.position < 1 || e.position > 5)
            break;
        CPriceLevel& level = model[e.buy ? 0 : 1][e.position - 1];
        const bool was = level.present;
        if (e.command == 2) {
            level = CPriceLevel();
            if (!was)
                break;
            continue;
        }
        level = {static_cast<uint32_t>(e.price), e.volume, 0, true};
        if ((e.command == 0) == was)
            break;
    }
    for (int side = 0; side < 2; ++side)
        for (uint32_t p = 1; p <= 5; ++p) {
            const CPriceLevel& got = book.side(side == 0).level(p);
            const CPriceLevel& want = model[side][p - 1];
            if (got.present != want.present || got.price != want.price || got.volume != want.volume)
                fuzz::fail("price level differs from the model");
        }
}

// ---- a derivative's full book: placements only ----

void fullBook(const std::vector<Entry>& entries, bool replacement)
{
    LSmartPointer<COptionSeries> option(new COptionSeries);
    option->setName("X.IECO.CLI");
    LMessagePtr<COrderBookFullUpd> m = messageFor<COrderBookFullUpd>("X.IECO.CLI", entries.size());
    if (replacement) {
        const uint8_t yes = 1;
        m->putField(66, &yes);
    }
    addEntries(*m, entries);
    for (int round = 0; round < 2; ++round) {
        try {
            option->orderBookFullUpd(m.copyOut<CWyvMessage>());
        } catch (const CWyvLogicError&) {
        }
    }
    std::vector<Order> model[2];
    for (int round = 0; round < 2; ++round) {
        if (replacement)
            model[0].clear(), model[1].clear();
        for (const Entry& e : entries) {
            if (e.command != 3)
                continue;
            auto& side = model[e.buy ? 0 : 1];
            if (e.position < 1 || e.position > side.size() + 1)
                break;
            side.insert(side.begin() + (e.position - 1), {e.price, e.volume, e.id});
        }
    }
    const std::vector<Order> none;
    if ((option->buyBook() ? ordersOf(*option->buyBook()) : none) != model[0] ||
        (option->sellBook() ? ordersOf(*option->sellBook()) : none) != model[1])
        fuzz::fail("full book differs from the model");
}

// ---- the primary live depth's raw commands ----

struct Container : IModelContainer {};

void rawCommands(const std::vector<Entry>& entries)
{
    static std::unique_ptr<CMessageBroker> broker = [] {
        CMessageBroker::CSettings settings;
        settings.timerCapacity = 16;
        auto b = std::make_unique<CMessageBroker>(settings);
        setCacheBroker(b.get());
        return b;
    }();
    Container owner;
    LSmartPointer<CLiveDepth> depth(new CLiveDepth(&owner));
    depth->setAddress(LSmartPointer<CAddress>(new CAddress("X.EQ.ASX")));
    depth->startDepthService(LSmartPointer<CAddress>(new CAddress("X.EQ.ASX")));
    LMessagePtr<CRawOrderBookUpd> m = messageFor<CRawOrderBookUpd>("X.EQ.ASX", entries.size());
    addEntries(*m, entries);
    try {
        depth->rawOrderBookUpd(m.copyOut<CWyvMessage>());
    } catch (const CWyvLogicError&) {
    }
    std::vector<Order> model[2];
    for (const Entry& e : entries) {
        auto& side = model[e.buy ? 0 : 1];
        if (e.command == 0 || e.command == 3) {
            if (e.position < 1 || e.position > side.size() + 1)
                break;
            side.insert(side.begin() + (e.position - 1), {e.price, e.volume, e.id});
        } else if (e.command == 1) {
            for (auto& o : side)
                if (o.id == e.id) {
                    o.price = e.price, o.volume = e.volume;
                    break;
                }
        } else {
            if (e.position < 1 || e.position > side.size())
                break;
            side.erase(side.begin() + (e.position - 1));
        }
    }
    if (ordersOf(depth->buyBook()) != model[0] || ordersOf(depth->sellBook()) != model[1])
        fuzz::fail("live depth differs from the model");
    broker->firstTask().drainQueue();
    broker->secondTask().drainQueue();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        mainMessageSetInstance();
        CTraceLog::instance()->setLevel(LOG_OFF);
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;
    // Whatever else escapes is a finding too: left to the process's
    // termination handler, it would end the run without a crash to keep.
    try {
        switch (data[0] % 4) {
            case 0: priceLevels(entriesOf(data, size, 8, 4)); break;
            case 1: fullBook(entriesOf(data, size, 12, 4), false); break;
            case 2: fullBook(entriesOf(data, size, 12, 4), true); break;
            default: rawCommands(entriesOf(data, size, 24, 4)); break;
        }
    } catch (const CWyvException& e) {
        std::fprintf(stderr, "fuzz: %s\n", e.text().c_str());
        fuzz::fail("a depth structure threw");
    }
    return 0;
}
