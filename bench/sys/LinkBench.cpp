// Frames over one loopback link: plain, encrypted and packed, beside a plain
// socket pair written in batches of 64 frames (the raw limit of this
// machine), and the Crypto++ and zlib calls alone.
#include "bench/support/FrameScan.h"
#include "sys/connection/ConnectionHandler.h"
#include "sys/connection/IoService.h"
#include "sys/connection/LinkFilters.h"
#include "sys/memory/MsgAllocator.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/TypeDictionary.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace wyv;

namespace {

// Frames per benchmark iteration on the link and on the raw side. It is no multiple of 64, so the
// last raw group of a batch is shorter: 1000 - 15 * 64 = 40 frames.
constexpr int BATCH = 1000;

// The frame comes out exactly total bytes long. The fixed start takes 18 bytes, the text field's
// lead 4, its terminator 1 and the checksum 1, so total must be above 24; a smaller value would
// wrap pad around. The 16-bit length caps it at 65535.
std::vector<uint8_t> appFrame(size_t total, uint8_t flags)
{
    // Header, an Address field and a text field of the size that fills it.
    std::vector<uint8_t> f = {0x99, 0,   0,   0, static_cast<uint8_t>(0x02 | flags), 7, 0, 1, 0, 0, 0, 1, 0, 0x84,
                              'B',  '.', 'X', 0};
    // For total 64 this gives 64 - 18 - 5 - 1 = 40 text bytes; 4 lead bytes, 40 of text and 2
    // closing bytes then bring the 18 up to 64.
    const size_t pad = total - f.size() - 5 - 1;
    f.push_back(20);
    f.push_back(0);
    // The text length is written high byte first and counts the terminator: a pad of 40 is stored
    // as 41, a pad of 8168 as 0x1F 0xE9.
    f.push_back(static_cast<uint8_t>((pad + 1) >> 8));
    f.push_back(static_cast<uint8_t>(pad + 1));
    for (size_t i = 0; i < pad; ++i)
        f.push_back(static_cast<uint8_t>('a' + i % 23));
    // Two closing bytes: the text's terminator, then the place the checksum is written into below.
    f.push_back(0);
    f.push_back(0);
    // The length can be set only now that the frame has its final size, and the checksum goes in
    // last, over the finished bytes.
    wire::store16(f.data() + 2, static_cast<uint16_t>(f.size()));
    f.back() = computeMessageChecksum(f.data(), static_cast<uint16_t>(f.size()));
    return f;
}

// Each call copies the frame into a new buffer from the message allocator, so no two sends share
// bytes. The wrapped block goes straight into the returned pointer, which keeps the buffer alive.
// On the link this copy is part of the measured time.
LMessagePtr<CWyvMessage> messageOf(const std::vector<uint8_t>& f)
{
    auto* b = static_cast<uint8_t*>(msgAllocatorAllocate(f.size()));
    std::memcpy(b, f.data(), f.size());
    return LMessagePtr<CWyvMessage>(wrapMessage(reinterpret_cast<CWyvMessage*>(b)));
}

// Counts what reaches the link's owner. The waiter spins on the count with
// yields, as the raw side's writer waits for its reader: a condition variable
// here would add a kernel wake-up per batch to one side only.
class CCounter : public CConnectionObserver {
public:
    bool onMessage(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>&, bool final) override
    {
        // Only a call with final set is counted, so a frame offered both ways still counts once.
        if (!final)
            return false;
        // Pairs with the acquire load in waitFor.
        count.fetch_add(1, std::memory_order_release);
        return true;
    }
    bool onConnectionEvent(CBaseConnectionHandler&, int, int, const char*) override { return false; }
    // False when the frames stop coming.
    bool waitFor(long n)
    {
        // The ten seconds run anew for each call, so they bound one batch and not the whole
        // benchmark.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (count.load(std::memory_order_acquire) < n) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    // A running total that is never reset; callers wait for a total, not for a number of new
    // frames.
    std::atomic<long> count{0};
};

// Returns the connecting end first and the accepted end second, both open; the caller takes over
// the descriptors. A single thread can do both ends because the kernel completes the connect
// against the listen backlog before accept is called.
std::pair<int, int> loopback()
{
    const int l = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one; getsockname then reads it back into the same
    // structure for connect to use.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(l, 1);
    ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &n);
    const int c = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int s = ::accept(l, nullptr, nullptr);
    ::close(l);
    const int on = 1; // both sides alike: no Nagle delay on small batches
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return {c, s};
}

// Takes both addresses from the connected descriptor and hands them over before the open, inside
// one task on the I/O service. The lambda captures locals by reference, so it has to finish before
// this function returns.
void openOn(CConnectionHandler& h, int fd)
{
    sockaddr_in r{}, l{};
    socklen_t n = sizeof r;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&r), &n);
    // The length is both input and output, so it is set again before the second call.
    n = sizeof l;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&l), &n);
    CIoService::instance().runSync([&] {
        h.setAddresses(r, l);
        h.open(fd);
    });
}

// The two fields the frames carry, filed as a message family files its own:
// received frames are checked field by field.
void registerFields()
{
    static CFieldIdMap byId;
    static CFieldNameMap byName;
    // The initialiser of a local static runs once, even though every BM_Link run calls this
    // function, so the fields are not registered twice.
    static const bool done = [] {
        CTypeDictionary& d = *CTypeDictionary::instance();
        d.appendIdMap(byId);
        d.appendNameMap(byName);
        d.registerField(byId, byName, "Address", "TAddress", 1, "var", 0);
        // Id 20 is the byte appFrame writes at the start of its text field.
        d.registerField(byId, byName, "Text", "char*", 20, "var", 0);
        return true;
    }();
    (void)done;
}

// Passed to BM_Link as its second argument, as the numbers 0 to 2, and cast back there.
enum Mode { PLAIN, ENCRYPTED, PACKED };

// Builds two handlers with the same kinds of filter on each side, joins them over loopback, then
// sends batches from the client and waits until the server's owner has counted them. The time
// therefore covers the whole way through both ends.
void BM_Link(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    const auto mode = static_cast<Mode>(state.range(1));
    registerFields();
    LSmartPointer<CConnectionHandler> client(new CConnectionHandler), server(new CConnectionHandler);
    LSmartPointer<CCounter> counter(new CCounter), clientOwner(new CCounter);
    client->setDirection(DIRECTION_OUTGOING);
    client->setPeerText("127.0.0.1:1");
    server->setDirection(DIRECTION_ACCEPTED);
    // The observers are added in the same order on both ends: encryption if used, then the zip
    // filter, then the owner that counts. Keep the two lists alike when changing one.
    if (mode == ENCRYPTED) {
        client->addObserver(new CClientEncryptionFilter, false);
        server->addObserver(new CServerEncryptionFilter, false);
    }
    // The zip filter is present in every mode, so only its threshold differs. 32 lies below the
    // smallest frame of 64 bytes.
    const int threshold = mode == PACKED ? 32 : 0;
    client->addObserver(new CConnectionZipFilter(threshold), false);
    server->addObserver(new CConnectionZipFilter(threshold), false);
    client->addObserver(clientOwner.raw(), false);
    server->addObserver(counter.raw(), false);
    // Far above one batch, which is at most 1000 * 8192 = 8192000 bytes, so the limits do not
    // shape the result.
    client->setQueueLimits(1u << 30, 1u << 30);
    auto [a, b] = loopback();
    openOn(*client, a);
    openOn(*server, b);
    // In encrypted mode a login request goes first, and the loop starts only after it has reached
    // the server's owner, where it counts as message one.
    if (mode == ENCRYPTED) {
        LMessagePtr<CWyvMessage> login(createLoginRequestMessage());
        client->send(login);
        counter->waitFor(1);
    }
    // Both ends are put into the logged-in state by hand; no login reply is exchanged.
    client->setState(CONN_LOGGED_IN, 0, nullptr);
    server->setState(CONN_LOGGED_IN, 0, nullptr);
    const auto frame = appFrame(size, mode == ENCRYPTED ? CWyvMessage::FLAG_SECURE : 0);
    // Starts from what was already counted: after the login request the first batch waits for
    // 1001, otherwise for 1000.
    long expected = counter->count.load();
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i) {
            auto m = messageOf(frame);
            client->send(m);
        }
        expected += BATCH;
        // Waiting here keeps at most one batch under way and makes the time include delivery, not
        // just queueing.
        if (!counter->waitFor(expected)) {
            state.SkipWithError(("link stalled: received " + std::to_string(counter->count.load()) + " of " +
                                 std::to_string(expected) + ", pending " + std::to_string(client->getPendingCount()) +
                                 ", queued " + std::to_string(client->getQueuedCount()) + ", writes " +
                                 std::to_string(client->getOutstandingWrites()))
                                    .c_str());
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    // Bytes are counted at the plain frame size, also when the link carries them encrypted or
    // packed.
    state.SetBytesProcessed(state.iterations() * BATCH * static_cast<int64_t>(size));
    client->disconnect(0);
    server->disconnect(0);
}

// The limit: the same frames written 64 to a gather-write on a plain socket
// pair, read by a thread that steps over each whole frame and checks its
// checksum, as the link's reader does.
void BM_RawSocketPair(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    const auto frame = appFrame(size, 0);
    auto [a, b] = loopback();
    std::atomic<long> received{0};
    std::atomic<size_t> bad{0};
    std::thread reader([&, fd = b] {
        // Larger than the greatest 16-bit frame length, so an unfinished frame at the front still
        // leaves room for recv.
        std::vector<uint8_t> buf(1 << 16);
        size_t used = 0, frames = 0, wrong = 0;
        for (;;) {
            const ssize_t n = ::recv(fd, buf.data() + used, buf.size() - used, 0);
            // The shutdown at the end of the benchmark makes recv return 0, which ends this
            // thread.
            if (n <= 0)
                return;
            used += static_cast<size_t>(n);
            // frames and wrong keep adding up over all reads; whole is the number of bytes the
            // complete frames take.
            const size_t whole = bench::completeFrames(buf.data(), used, frames, wrong);
            // The start of an unfinished frame moves to the front. With 64-byte frames and 150
            // bytes used, whole is 128 and 22 bytes move.
            std::memmove(buf.data(), buf.data() + whole, used - whole);
            used -= whole;
            // Stored before the release below, so a writer that sees the new count also sees the
            // errors found up to it.
            bad.store(wrong, std::memory_order_relaxed);
            received.store(static_cast<long>(frames), std::memory_order_release);
        }
    });
    long expected = 0;
    // All 64 entries point at the same frame. The const_cast only satisfies iovec's type; writev
    // does not modify the data.
    std::vector<iovec> iov(64, iovec{const_cast<uint8_t*>(frame.data()), frame.size()});
    for (auto _ : state) {
        for (int sent = 0; sent < BATCH; sent += 64) {
            const int k = std::min(64, BATCH - sent);
            size_t left = k * frame.size();
            int first = 0;
            size_t skip = 0;
            // writev may take only part of a group, even ending inside a frame. first and skip
            // record where the next call resumes.
            while (left > 0) {
                // A copy, because the first entry is trimmed while iov must stay whole for later
                // groups.
                std::vector<iovec> part(iov.begin() + first, iov.begin() + k);
                part[0].iov_base = static_cast<uint8_t*>(part[0].iov_base) + skip;
                part[0].iov_len -= skip;
                const ssize_t n = ::writev(a, part.data(), static_cast<int>(part.size()));
                if (n <= 0)
                    break;
                left -= static_cast<size_t>(n);
                // With 1024-byte frames, a first write of 2500 bytes gives first = 2 and skip =
                // 452, so the next call starts with the last 572 bytes of the third frame.
                size_t adv = skip + static_cast<size_t>(n);
                while (first < k && adv >= frame.size()) {
                    adv -= frame.size();
                    ++first;
                }
                skip = adv;
            }
        }
        expected += BATCH;
        while (received.load(std::memory_order_acquire) < expected)
            std::this_thread::yield();
    }
    if (bad.load() != 0)
        state.SkipWithError("bad checksums on the raw side");
    state.SetItemsProcessed(state.iterations() * BATCH);
    state.SetBytesProcessed(state.iterations() * BATCH * static_cast<int64_t>(size));
    ::shutdown(a, SHUT_RDWR);
    // Joined before the descriptors are closed, so the reader never calls recv on a closed one.
    reader.join();
    ::close(a);
    ::close(b);
}

// The library calls alone, per frame: encrypt + decrypt, pack + unpack.
void BM_CryptoCalls(benchmark::State& state)
{
    const auto frame = appFrame(static_cast<size_t>(state.range(0)), CWyvMessage::FLAG_SECURE);
    const std::string secret(86, 'k');
    auto m = messageOf(frame);
    for (auto _ : state) {
        // m itself stays as it is, so each round encrypts the same input. Both results are
        // released at the end of the round, which is part of the time.
        LMessagePtr<CWyvMessage> sealed(m->encryptBody(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()));
        LMessagePtr<CWyvMessage> open(
            sealed->decryptBody(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()));
        benchmark::DoNotOptimize(open.block());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ZlibCalls(benchmark::State& state)
{
    auto m = messageOf(appFrame(static_cast<size_t>(state.range(0)), 0));
    for (auto _ : state) {
        // Packing starts from the same message each round, and unpacking works on the block just
        // made.
        LMessagePtr<CWyvMessage> packed(m->compress());
        LMessagePtr<CWyvMessage> unpacked(packed->decompress());
        benchmark::DoNotOptimize(unpacked.block());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Warm against warm: socket buffers and message pools settle first.
BENCHMARK(BM_RawSocketPair)->Arg(64)->Arg(1024)->Arg(8192)->UseRealTime()->MinWarmUpTime(0.5);
// Nine runs, each size in each mode. Real time is used because much of the work is done outside
// the benchmark's own thread.
BENCHMARK(BM_Link)->ArgsProduct({{64, 1024, 8192}, {PLAIN, ENCRYPTED, PACKED}})->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(BM_CryptoCalls)->Arg(64)->Arg(1024)->Arg(8192);
BENCHMARK(BM_ZlibCalls)->Arg(64)->Arg(1024)->Arg(8192);
BENCHMARK_MAIN();
