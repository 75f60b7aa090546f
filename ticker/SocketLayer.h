#pragma once
// The socket layer under both TCP links: a non-blocking TCP socket with fixed
// 64 KB input and output buffers, and a set that polls its sockets on the
// caller's thread and dispatches their events. No thread, no lock: callers hold
// the interface object's lock. Nothing is allocated while data flows.

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

namespace wyv::ticker {

class CSocketSet;

class CBufferedSocket {
public:
    static constexpr size_t kBufferSize = 65536;

    CBufferedSocket() = default;
    virtual ~CBufferedSocket();
    CBufferedSocket(const CBufferedSocket&) = delete;
    CBufferedSocket& operator=(const CBufferedSocket&) = delete;

    // Clears both buffers and closes the handle.
    virtual void close();
    // Reads what has arrived and offers it to processFrame; true when anything was read.
    virtual bool onReadable();
    // Completes a pending connect (onConnected) and flushes the output.
    virtual bool onWritable();
    // A failed connect, a closed peer or a failed read. `code` is the errno (0 for a
    // peer that closed). The base closes the socket.
    virtual bool onError(int code);
    virtual void onDetached() {}
    virtual bool wantsWrite() const { return m_outLength > 0 || !m_connected; }
    virtual void onTick() {}
    virtual void tick(time_t) { onTick(); }
    // Empties both buffers, makes the socket non-blocking, sizes its kernel buffers.
    virtual bool setUp();
    virtual void onConnected() {}
    // Cuts frames: returns the bytes consumed from the front of data, 0 to wait for more.
    virtual size_t processFrame(const uint8_t* data, size_t length) = 0;

    // Starts a non-blocking connect; its outcome arrives as onConnected or onError.
    // False when the address is no dotted IPv4 address or no socket can be made.
    bool connectTo(const char* dottedAddress, uint16_t port);
    // False (and nothing queued) when the output buffer cannot take all n bytes.
    bool queueOutput(const void* bytes, size_t n);
    // One send of the whole output buffer; returns the bytes sent.
    int flush();
    // Offers the input to processFrame until it consumes nothing; false when nothing was consumed.
    bool processInput();

    bool isOpen() const { return m_fd >= 0; }
    bool connected() const { return m_connected; }
    int handle() const { return m_fd; }
    // Changes at every connect and close, so that a dispatcher can tell that the
    // socket it is serving was replaced inside a callback.
    uint64_t generation() const { return m_generation; }
    size_t inputLength() const { return m_inLength; }
    size_t outputLength() const { return m_outLength; }
    CSocketSet* socketSet() const { return m_set; }

private:
    friend class CSocketSet;
    bool completeConnect();
    time_t setTime() const;

    CSocketSet* m_set = nullptr;
    int m_fd = -1;
    time_t m_lastActivity = 0;
    time_t m_connectTime = 0;
    bool m_connected = false;
    int m_connectErrno = 0;
    uint64_t m_generation = 0;
    in_addr m_peer{};
    size_t m_inLength = 0;
    size_t m_outLength = 0;
    std::array<uint8_t, kBufferSize> m_in{};
    std::array<uint8_t, kBufferSize> m_out{};
};

class CSocketSet {
public:
    static constexpr size_t kMaxSockets = 512;

    ~CSocketSet();
    bool add(CBufferedSocket* socket);
    void remove(CBufferedSocket* socket);
    bool contains(const CBufferedSocket* socket) const;
    size_t size() const { return m_sockets.size(); }

    // One pass of event handling with the time-out (seconds) for the first wait;
    // later rounds of the same call do not wait. Sockets closed meanwhile leave the set.
    void poll(int timeoutSeconds);
    time_t now() const { return m_now; }

private:
    void purge();

    std::vector<CBufferedSocket*> m_sockets;
    time_t m_now = 0;
};

} // namespace wyv::ticker
