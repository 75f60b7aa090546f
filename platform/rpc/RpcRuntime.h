#pragma once
// A small local RPC runtime: one client binding per interface, calls carried
// over a per-user Unix stream socket whose peer must run as the same OS user.
//
// Wire format (all little-endian):
//   bind     client -> server  u32 magic "WRPC", u16 wire version 1, u16 0,
//                              16-byte interface uuid, u16 major, u16 minor
//            server -> client  i32 status (RPC_S_OK or the refusal)
//   call     client -> server  u32 payload length, u16 procedure number, u16 0, payload
//            server -> client  u32 payload length, i32 status, payload
// Payloads are at most kMaxPayload bytes; anything longer breaks the link.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wyv::rpc {

using RpcStatus = int32_t;

inline constexpr RpcStatus RPC_S_OK = 0;
inline constexpr RpcStatus RPC_S_ACCESS_DENIED = 5;
inline constexpr RpcStatus RPC_S_OUT_OF_MEMORY = 14;
inline constexpr RpcStatus RPC_S_INVALID_STRING_BINDING = 1700;
inline constexpr RpcStatus RPC_S_WRONG_KIND_OF_BINDING = 1701;
inline constexpr RpcStatus RPC_S_INVALID_BINDING = 1702;
inline constexpr RpcStatus RPC_S_PROTSEQ_NOT_SUPPORTED = 1703;
inline constexpr RpcStatus RPC_S_INVALID_RPC_PROTSEQ = 1704;
inline constexpr RpcStatus RPC_S_INVALID_ENDPOINT_FORMAT = 1706;
inline constexpr RpcStatus RPC_S_INVALID_TIMEOUT = 1709;
inline constexpr RpcStatus RPC_S_UNKNOWN_IF = 1717;
inline constexpr RpcStatus RPC_S_SERVER_UNAVAILABLE = 1722;
inline constexpr RpcStatus RPC_S_SERVER_TOO_BUSY = 1723;
inline constexpr RpcStatus RPC_S_CALL_FAILED = 1726;
inline constexpr RpcStatus RPC_S_DUPLICATE_ENDPOINT = 1740;
inline constexpr RpcStatus EPT_S_NOT_REGISTERED = 1753;

// Communication time-out levels of setComTimeout: 0 is the shortest, 10 waits forever.
inline constexpr unsigned RPC_C_BINDING_MIN_TIMEOUT = 0;
inline constexpr unsigned RPC_C_BINDING_DEFAULT_TIMEOUT = 5;
inline constexpr unsigned RPC_C_BINDING_INFINITE_TIMEOUT = 10;

inline constexpr size_t kMaxPayload = 65536;

struct CInterfaceId {
    std::array<uint8_t, 16> uuid{};
    uint16_t major = 0;
    uint16_t minor = 0;

    // Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; false on any other shape.
    static bool parse(const std::string& text, uint16_t major, uint16_t minor, CInterfaceId& out);
    std::string uuidText() const;
    bool operator==(const CInterfaceId&) const = default;
};

// "protseq:address[endpoint,options]"; null or empty parts are left out.
std::string composeStringBinding(const char* objectUuid, const char* protseq, const char* networkAddress,
                                 const char* endpoint, const char* options);

// The per-user folder that holds dynamic endpoints: $XDG_RUNTIME_DIR/wyv-rpc, else
// /tmp/wyv-rpc-<uid>. The folder must be the caller's and closed to others.
std::string endpointFolder();
// Where a server of the interface listens when no endpoint is given.
std::string dynamicEndpoint(const CInterfaceId& iface);

// True when a server of the same OS user accepts connections at the endpoint.
bool endpointAnswers(const std::string& endpoint);

// A client binding. Binding connects and introduces the interface, so a missing
// server shows at once (EPT_S_NOT_REGISTERED). Not thread-safe: one caller at a time.
class CBindingHandle {
public:
    ~CBindingHandle();
    CBindingHandle(const CBindingHandle&) = delete;
    CBindingHandle& operator=(const CBindingHandle&) = delete;

    // Only "ncalrpc" is carried; other protocol sequences give RPC_S_PROTSEQ_NOT_SUPPORTED.
    // An empty endpoint means the interface's dynamic endpoint.
    static RpcStatus fromStringBinding(const std::string& binding, const CInterfaceId& iface,
                                       std::unique_ptr<CBindingHandle>& handle);

    RpcStatus setComTimeout(unsigned level);

    // One call; the reply payload replaces `out`. A broken link gives
    // RPC_S_SERVER_UNAVAILABLE; the next call binds again.
    RpcStatus call(uint16_t procedure, const void* in, size_t inLength, std::vector<uint8_t>& out);

    const std::string& endpoint() const { return m_endpoint; }

    // The OS user the server must run as (the caller's own unless a test changes it).
    void setExpectedServerUid(uid_t uid) { m_expectedUid = uid; }

private:
    CBindingHandle(std::string endpoint, const CInterfaceId& iface);
    RpcStatus connectAndBind();
    void applyTimeout();
    void drop();

    std::string m_endpoint;
    CInterfaceId m_iface;
    int m_fd = -1;
    unsigned m_timeoutLevel = RPC_C_BINDING_DEFAULT_TIMEOUT;
    uid_t m_expectedUid;
};

} // namespace wyv::rpc
