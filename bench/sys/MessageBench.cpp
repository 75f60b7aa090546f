// Build+seal and field lookup of quote-like records of 5, 20 and 100 fields,
// against the same records encoded and read with FlatBuffers.
//
// Per-frame hot paths of a 100-field record, each beside a plain baseline
// doing the same work: compress/decompress against zlib's compress2 and
// uncompress of the same frame bytes; a counted block made with wrapMessage
// and let go against a std::shared_ptr to a buffer of the same bytes; the
// receive-side check (signature and checksum) against a bare XOR over the
// same bytes; readdress (a copy under another address) against copying the
// frame into a fresh buffer.
#include "quote_records.h"

#include "sys/memory/DataBlock.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/message/MessageTypeRegistry.h"
#include "sys/message/TypeDictionary.h"
#include "sys/message/WyvMessage.h"

#include <benchmark/benchmark.h>
#include <flatbuffers/flatbuffers.h>

#include <zlib.h>

#include <cstring>
#include <memory>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

using namespace wyv;
using namespace wyvbench;

namespace {

// Many benchmarks call this before their loop; call_once lets the first one register and the rest
// pass through.
void registerFields()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static CFieldIdMap byId;
        static CFieldNameMap byName;
        CTypeDictionary& d = *CTypeDictionary::instance();
        d.appendIdMap(byId);
        d.appendNameMap(byName);
        for (const BenchField& f : kQuote100Fields) {
            const bool text = f.kind == 's';
            // Text has no fixed size and is registered with 0; kind 'q' takes 8 bytes and the
            // remaining kinds 4.
            const uint16_t size = text ? 0 : f.kind == 'q' ? 8 : 4;
            d.registerField(byId, byName, "F" + std::to_string(f.id), text ? "char*" : "TInt", f.id,
                            text ? "var" : "fixed", size);
        }
        // Readdressing looks the frame's type up.
        static CTypeIdMap types;
        CMessageTypeRegistry& registry = *CMessageTypeRegistry::instance();
        registry.appendIdMap(types);
        // The same id and name as kQuoteType, which the benchmark messages are built with.
        registry.addType(types, 300, "QuoteUpd");
    });
}

// Returns a pointer into the sample, valid only while the sample lives. k is the field's position
// in the table and indexes whichever array matches its kind.
const void* valueOf(const QuoteSample& s, const BenchField& f, size_t k)
{
    switch (f.kind) {
        case 's': return s.text[k].c_str();
        case 'i': return &s.i32[k];
        case 'q': return &s.u64[k];
        default: return &s.u32[k];
    }
}

// Reads just enough to make the lookup's result count: the first byte of a text, or the whole
// number. The memcpy allows a value at any alignment.
uint64_t readValue(const uint8_t* value, char kind)
{
    switch (kind) {
        case 's': return value[0];
        case 'q': {
            uint64_t v;
            std::memcpy(&v, value, 8);
            return v;
        }
        default: return wire::load32(value);
    }
}

// Adds up the encoded size of the fields: a text of 5 characters takes 2 + 2 + 5 + 1 = 10 bytes, a
// 'q' field 2 + 8 = 10 and other numbers 2 + 4 = 6. The sum must fit 16 bits, or the cast cuts it.
template <size_t N>
uint16_t capacityOf(const BenchField (&fields)[N], const QuoteSample& s)
{
    size_t bytes = 0;
    for (size_t k = 0; k < N; ++k)
        bytes += fields[k].kind == 's' ? 2 + 2 + s.text[k].size() + 1 : 2 + (fields[k].kind == 'q' ? 8 : 4);
    return static_cast<uint16_t>(bytes);
}

// The caller owns the returned message and must free it with msgAllocatorFree or hand it to
// wrapMessage. Sealing comes last, after every field is in place.
template <size_t N>
CWyvMessage* buildWyv(const BenchField (&fields)[N], const QuoteSample& s, const CMessageTypeDef& type,
                      uint16_t capacity)
{
    CWyvMessage* m = allocateMessage(CWyvMessage::HEADER_SIZE, capacity, true);
    // The first field goes in here, as the text given to initText, so it must be of kind 's' and
    // the loop below starts at 1.
    m->initText(type, s.text[0].c_str(), 0);
    for (size_t k = 1; k < N; ++k)
        m->putField(fields[k].id, valueOf(s, fields[k], k));
    m->seal();
    return m;
}

// Ties one record size to its field table, its FlatBuffers table and the matching build and read
// functions, so that the templates below need a single type argument.
#define WYV_QUOTE_TRAITS(n)                                                                              \
    struct Q##n {                                                                                        \
        static constexpr auto& fields = kQuote##n##Fields;                                               \
        using Table = Quote##n;                                                                          \
        static flatbuffers::Offset<Table> build(flatbuffers::FlatBufferBuilder& b, const QuoteSample& s) \
        {                                                                                                \
            return buildQuote##n(b, s);                                                                  \
        }                                                                                                \
        static uint64_t read(const Table* t, int k) { return readQuote##n(t, k); }                       \
    };
WYV_QUOTE_TRAITS(5)
WYV_QUOTE_TRAITS(20)
WYV_QUOTE_TRAITS(100)

constexpr size_t countOf(const auto& fields) { return sizeof(fields) / sizeof(fields[0]); }

// Field position of the lookup: 0 first, 1 middle, 2 last.
size_t positionOf(const benchmark::State& state, size_t n)
{
    // For 5 fields the positions are 0, 2 and 4; for 100 fields they are 0, 50 and 99.
    const int64_t where = state.range(0);
    return where == 0 ? 0 : where == 1 ? n / 2 : n - 1;
}

const CMessageTypeDef kQuoteType(300, "QuoteUpd");

template <typename Q>
void BM_Wyv_BuildSeal(benchmark::State& state)
{
    registerFields();
    const QuoteSample s;
    // Worked out once, so the loop measures building and not sizing.
    const uint16_t capacity = capacityOf(Q::fields, s);
    for (auto _ : state) {
        CWyvMessage* m = buildWyv(Q::fields, s, kQuoteType, capacity);
        benchmark::DoNotOptimize(m->bytes());
        // The free belongs to the measured work, as each round takes a new buffer.
        msgAllocatorFree(m);
    }
}

template <typename Q>
void BM_Flat_Build(benchmark::State& state)
{
    const QuoteSample s;
    flatbuffers::FlatBufferBuilder fbb(1024);
    for (auto _ : state) {
        // Clear keeps the builder's memory, so once it has grown to fit, later rounds need no new
        // buffer for it.
        fbb.Clear();
        fbb.Finish(Q::build(fbb, s));
        benchmark::DoNotOptimize(fbb.GetBufferPointer());
    }
}

// A new builder per record whose buffer leaves it, as a message that travels
// on must (ours takes a new pool buffer each time too).
template <typename Q>
void BM_Flat_BuildFresh(benchmark::State& state)
{
    const QuoteSample s;
    for (auto _ : state) {
        flatbuffers::FlatBufferBuilder fbb;
        fbb.Finish(Q::build(fbb, s));
        // Release moves the buffer out of the builder; DetachedBuffer frees it at the end of the
        // round.
        flatbuffers::DetachedBuffer buffer = fbb.Release();
        benchmark::DoNotOptimize(buffer.data());
    }
}

// The message is built once and only the lookup by id is timed. Comparing the three positions
// shows what a field's place in the record costs.
template <typename Q>
void BM_Wyv_Scan(benchmark::State& state)
{
    registerFields();
    const QuoteSample s;
    CWyvMessage* m = buildWyv(Q::fields, s, kQuoteType, capacityOf(Q::fields, s));
    const BenchField field = Q::fields[positionOf(state, countOf(Q::fields))];
    for (auto _ : state)
        benchmark::DoNotOptimize(readValue(m->field(field.id), field.kind));
    msgAllocatorFree(m);
}

// The FlatBuffers side of the lookup. With Verify set, every round checks the whole buffer before
// its single read; without it the check is not even compiled in.
template <typename Q, bool Verify>
void BM_Flat_Scan(benchmark::State& state)
{
    const QuoteSample s;
    flatbuffers::FlatBufferBuilder fbb(1024);
    fbb.Finish(Q::build(fbb, s));
    // Points into the builder's own memory, so fbb must stay alive and unchanged through the loop.
    const uint8_t* buffer = fbb.GetBufferPointer();
    const size_t size = fbb.GetSize();
    const int k = static_cast<int>(positionOf(state, countOf(Q::fields)));
    for (auto _ : state) {
        if constexpr (Verify) {
            flatbuffers::Verifier verifier(buffer, size);
            if (!verifier.VerifyBuffer<typename Q::Table>(nullptr))
                state.SkipWithError("verification failed");
        }
        benchmark::DoNotOptimize(Q::read(flatbuffers::GetRoot<typename Q::Table>(buffer), k));
    }
}

// Builds a new 100-field message on each call, which the caller must free with msgAllocatorFree.
// The static sample gives every frame benchmark the same content.
CWyvMessage* frameSample()
{
    registerFields();
    static const QuoteSample s;
    return buildWyv(Q100::fields, s, kQuoteType, capacityOf(Q100::fields, s));
}

void BM_Frame_Compress(benchmark::State& state)
{
    CWyvMessage* m = frameSample();
    for (auto _ : state) {
        WYV_Data_Block* packed = m->compress();
        benchmark::DoNotOptimize(packed);
        // Taking a reference and dropping it lets the block go. The other loops here release their
        // blocks the same way.
        packed->duplicate();
        packed->releaseReference();
    }
    msgAllocatorFree(m);
}

void BM_Zlib_Compress(benchmark::State& state)
{
    CWyvMessage* m = frameSample();
    // compressBound is the worst case for this length, so compress2 cannot run out of room.
    std::vector<Bytef> out(compressBound(m->getLength()));
    for (auto _ : state) {
        // Room on the way in, packed size on the way out, so it has to be set again each round.
        uLongf n = out.size();
        compress2(out.data(), &n, m->bytes(), m->getLength(), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    msgAllocatorFree(m);
}

void BM_Frame_Decompress(benchmark::State& state)
{
    CWyvMessage* m = frameSample();
    WYV_Data_Block* packed = m->compress();
    // This reference holds the packed block through the whole loop, because frame below is only a
    // view into its memory. It is dropped after the last round.
    packed->duplicate();
    const auto* frame = reinterpret_cast<const CWyvMessage*>(packed->base());
    for (auto _ : state) {
        WYV_Data_Block* plain = frame->decompress();
        benchmark::DoNotOptimize(plain);
        plain->duplicate();
        plain->releaseReference();
    }
    packed->releaseReference();
    msgAllocatorFree(m);
}

void BM_Zlib_Uncompress(benchmark::State& state)
{
    CWyvMessage* m = frameSample();
    std::vector<Bytef> packed(compressBound(m->getLength()));
    uLongf packedSize = packed.size();
    compress2(packed.data(), &packedSize, m->bytes(), m->getLength(), Z_DEFAULT_COMPRESSION);
    for (auto _ : state) {
        // A new buffer each round, as decompress hands back a new block each round. new without an
        // initialiser leaves the bytes unset, so no clearing is timed.
        std::unique_ptr<Bytef[]> out(new Bytef[m->getLength()]);
        uLongf n = m->getLength();
        uncompress(out.get(), &n, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.get());
    }
    msgAllocatorFree(m);
}

void BM_Frame_WrapMessage(benchmark::State& state)
{
    CWyvMessage* m = frameSample();
    const uint16_t length = m->getLength();
    for (auto _ : state) {
        // The whole frame length, header included, is asked for as capacity on top of the header,
        // so the copy below fits.
        CWyvMessage* copy = allocateMessage(CWyvMessage::HEADER_SIZE, length, true);
        std::memcpy(copy->bytes(), m->bytes(), length);
        // From here the block looks after the copy, which is why only m is freed by hand.
        WYV_Data_Block* block = wrapMessage(copy);
        block->duplicate();
        benchmark::DoNotOptimize(block);
        block->releaseReference();
    }
    msgAllocatorFree(m);
}

void BM_SharedBuffer_Make(benchmark::State& state)
{
    CWyvMessage* m = frameSample();
    const uint16_t length = m->getLength();
    for (auto _ : state) {
        // Two allocations: one for the count together with the vector object, one for the vector's
        // bytes.
        auto buffer = std::make_shared<std::vector<uint8_t>>(m->bytes(), m->bytes() + length);
        benchmark::DoNotOptimize(buffer.get());
    }
    msgAllocatorFree(m);
}

void BM_Frame_ValidateChecksum(benchmark::State& state)
{
    CWyvMessage* m = frameSample();
    for (auto _ : state)
        benchmark::DoNotOptimize(isValidMessage(m->bytes()));
    msgAllocatorFree(m);
}

void BM_PlainXor(benchmark::State& state)
{
    CWyvMessage* m = frameSample();
    const uint8_t* bytes = m->bytes();
    const uint16_t length = m->getLength();
    for (auto _ : state) {
        uint8_t x = 0;
        // Starts at byte 5 and leaves out the last byte, which holds the checksum: for a length of
        // 10 it covers bytes 5 to 8 and compares with byte 9.
        for (uint16_t i = 5; i + 1 < length; ++i)
            x ^= bytes[i];
        benchmark::DoNotOptimize(x == bytes[length - 1]);
    }
    msgAllocatorFree(m);
}

void BM_Frame_Readdress(benchmark::State& state)
{
    CWyvMessage* m = frameSample();
    std::string other = m->getAddress(); // another address of the same length
    // Changes the last character to one that surely differs: 'Z' becomes 'Y', anything else
    // becomes 'Z'. The address must not be empty.
    other.back() = other.back() == 'Z' ? 'Y' : 'Z';
    try {
        for (auto _ : state) {
            WYV_Data_Block* copy = m->readdress(other.c_str());
            copy->duplicate();
            benchmark::DoNotOptimize(copy);
            copy->releaseReference();
        }
    } catch (const std::exception& e) {
        // An exception from readdress marks the run as failed instead of ending the program, and m
        // is still freed below.
        state.SkipWithError(e.what());
    }
    msgAllocatorFree(m);
}

void BM_PlainFrameCopy(benchmark::State& state)
{
    CWyvMessage* m = frameSample();
    const uint16_t length = m->getLength();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[length]);
        std::memcpy(copy.get(), m->bytes(), length);
        benchmark::DoNotOptimize(copy.get());
    }
    msgAllocatorFree(m);
}

// Registered in pairs, so each frame operation is reported next to its baseline.
BENCHMARK(BM_Frame_Compress);
BENCHMARK(BM_Zlib_Compress);
BENCHMARK(BM_Frame_Decompress);
BENCHMARK(BM_Zlib_Uncompress);
BENCHMARK(BM_Frame_WrapMessage);
BENCHMARK(BM_SharedBuffer_Make);
BENCHMARK(BM_Frame_ValidateChecksum);
BENCHMARK(BM_PlainXor);
BENCHMARK(BM_Frame_Readdress);
BENCHMARK(BM_PlainFrameCopy);

// Twelve runs per record size: three that build, and three lookups with three positions each. The
// last two lookups differ only in the Verify argument.
#define WYV_MESSAGE_BENCHES(Q)                                                          \
    BENCHMARK_TEMPLATE(BM_Wyv_BuildSeal, Q);                                            \
    BENCHMARK_TEMPLATE(BM_Flat_Build, Q);                                               \
    BENCHMARK_TEMPLATE(BM_Flat_BuildFresh, Q);                                          \
    BENCHMARK_TEMPLATE(BM_Wyv_Scan, Q)->ArgName("pos")->Arg(0)->Arg(1)->Arg(2);         \
    BENCHMARK_TEMPLATE(BM_Flat_Scan, Q, false)->ArgName("pos")->Arg(0)->Arg(1)->Arg(2); \
    BENCHMARK_TEMPLATE(BM_Flat_Scan, Q, true)->ArgName("pos")->Arg(0)->Arg(1)->Arg(2);
WYV_MESSAGE_BENCHES(Q5)
WYV_MESSAGE_BENCHES(Q20)
WYV_MESSAGE_BENCHES(Q100)

} // namespace

BENCHMARK_MAIN();
