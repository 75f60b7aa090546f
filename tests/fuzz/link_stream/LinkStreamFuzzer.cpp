// Bytes from a peer, cut into pieces of fuzzed sizes, into a live link. Then
// 64 KiB without a signature and one keep-alive: whatever came before, that
// keep-alive must arrive and the link must stay up.
#include "sys/connection/ConnectionHandler.h"
#include "sys/connection/IoService.h"
#include "sys/message/ControlMessage.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace wyv;

namespace {

// Holds just the latest message delivered with final set, not a history. The thread that delivers
// writes last and the fuzzer's own thread waits on cv, so both go through lock.
class CSink : public CConnectionObserver {
public:
    bool onMessage(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>& m, bool final) override
    {
        if (!final)
            return false;
        const uint8_t* b = m->bytes();
        std::lock_guard<std::mutex> guard(lock);
        // The bytes are copied out under the lock, so the waiting side compares a whole message
        // and holds no pointer into m.
        last.assign(b, b + m->getLength());
        cv.notify_all();
        return true;
    }
    bool onConnectionEvent(CBaseConnectionHandler&, int, int, const char*) override { return false; }
    std::mutex lock;
    std::condition_variable cv;
    std::vector<uint8_t> last;
};

void sendAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        // send may take fewer than n bytes, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a closed link into an error return instead of SIGPIPE, and that error
        // counts as a failure: the link must survive the input.
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            std::abort();
        p += k;
        n -= static_cast<size_t>(k);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 70000)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    LSmartPointer<CConnectionHandler> handler(new CConnectionHandler);
    LSmartPointer<CSink> sink(new CSink);
    handler->setDirection(DIRECTION_ACCEPTED);
    handler->addObserver(sink.raw(), false);
    // fds[0] passes to the handler and is not closed here, while fds[1] stays the peer's end. The
    // link is opened and marked logged in before the first byte is sent.
    CIoService::instance().runSync([&] { handler->open(fds[0]); });
    handler->setState(CONN_LOGGED_IN, 0, nullptr);

    // The first byte picks the piece sizes: 1 to 16 bytes.
    unsigned seed = data[0];
    for (size_t at = 1; at < size;) {
        // The sequence depends on data[0] alone, so a failing input cuts the same way again. With
        // data[0] = 1 the seed becomes 1103527590, its upper part is 16838, 16838 % 16 is 6, and
        // the first piece is 7 bytes.
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(size - at, 1 + ((seed >> 16) % 16));
        sendAll(fds[1], data + at, piece);
        at += piece;
    }
    const std::vector<uint8_t> flush(65540, 0);
    sendAll(fds[1], flush.data(), flush.size());
    const uint8_t keepAlive[7] = {0x99, 0, 7, 0, 0, 3, 3};
    sendAll(fds[1], keepAlive, sizeof keepAlive);
    {
        std::unique_lock<std::mutex> lock(sink->lock);
        // The predicate is tested before waiting, so a keep-alive that arrived earlier is not
        // missed. It compares the full bytes because fuzzed input may itself deliver messages, and
        // those wake the wait too.
        if (!sink->cv.wait_for(lock, std::chrono::seconds(10),
                               [&] { return sink->last == std::vector<uint8_t>(keepAlive, keepAlive + 7); }))
            std::abort();
    }
    if (handler->isBroken())
        std::abort();
    handler->disconnect(0);
    ::close(fds[1]);
    return 0;
}
