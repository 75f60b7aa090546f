#include "platform/rpc/RpcRuntime.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rpc/RpcWire.h"
#include "platform/text/Hex.h"

namespace wyv::rpc {

namespace {

bool nonEmpty(const char* s) { return s && *s; }

// The time a call may wait for its reply at a time-out level, in milliseconds (0 = forever).
unsigned timeoutMs(unsigned level)
{
    if (level >= RPC_C_BINDING_INFINITE_TIMEOUT)
        return 0;
    return 1000u << level;
}

} // namespace

bool CInterfaceId::parse(const std::string& text, uint16_t major, uint16_t minor, CInterfaceId& out)
{
    static const size_t dashes[] = {8, 13, 18, 23};
    if (text.size() != 36)
        return false;
    CInterfaceId id;
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == dashes[0] || i == dashes[1] || i == dashes[2] || i == dashes[3]) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        int hi = wyv::hexDigitValue(text[i]), lo = wyv::hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        id.uuid[byte++] = uint8_t(hi << 4 | lo);
        i += 2;
    }
    id.major = major;
    id.minor = minor;
    out = id;
    return true;
}

std::string CInterfaceId::uuidText() const
{
    char text[37];
    const uint8_t* u = uuid.data();
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
                  u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    return text;
}

std::string composeStringBinding(const char* objectUuid, const char* protseq, const char* networkAddress,
                                 const char* endpoint, const char* options)
{
    std::string s;
    if (nonEmpty(objectUuid))
        s += std::string(objectUuid) + "@";
    if (nonEmpty(protseq))
        s += std::string(protseq) + ":";
    if (nonEmpty(networkAddress))
        s += networkAddress;
    if (nonEmpty(endpoint) || nonEmpty(options)) {
        s += "[";
        if (nonEmpty(endpoint))
            s += endpoint;
        if (nonEmpty(options))
            s += std::string(",") + options;
        s += "]";
    }
    return s;
}

std::string endpointFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return std::string(runtime) + "/wyv-rpc";
    return "/tmp/wyv-rpc-" + std::to_string(::getuid());
}

std::string dynamicEndpoint(const CInterfaceId& iface) { return endpointFolder() + "/" + iface.uuidText() + ".sock"; }

bool endpointAnswers(const std::string& endpoint)
{
    int fd = wire::connectTo(endpoint);
    if (fd < 0)
        return false;
    uid_t uid = 0;
    bool same = wire::peerUid(fd, uid) && uid == ::getuid();
    ::close(fd);
    return same;
}

CBindingHandle::CBindingHandle(std::string endpoint, const CInterfaceId& iface)
    : m_endpoint(std::move(endpoint)), m_iface(iface), m_expectedUid(::getuid())
{
}

CBindingHandle::~CBindingHandle() { drop(); }

void CBindingHandle::drop()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

RpcStatus CBindingHandle::fromStringBinding(const std::string& binding, const CInterfaceId& iface,
                                            std::unique_ptr<CBindingHandle>& handle)
{
    // [uuid@]protseq:[address][[endpoint][,options]]
    std::string rest = binding;
    if (auto at = rest.find('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    auto colon = rest.find(':');
    if (colon == std::string::npos)
        return RPC_S_INVALID_STRING_BINDING;
    std::string protseq = rest.substr(0, colon);
    std::string tail = rest.substr(colon + 1);
    std::string address, endpoint;
    if (auto open = tail.find('['); open != std::string::npos) {
        if (tail.back() != ']')
            return RPC_S_INVALID_STRING_BINDING;
        address = tail.substr(0, open);
        std::string inside = tail.substr(open + 1, tail.size() - open - 2);
        endpoint = inside.substr(0, inside.find(','));
    } else {
        address = tail;
    }
    if (protseq.rfind("ncacn_", 0) == 0 || protseq.rfind("ncadg_", 0) == 0)
        return RPC_S_PROTSEQ_NOT_SUPPORTED;
    if (protseq != "ncalrpc")
        return RPC_S_INVALID_RPC_PROTSEQ;
    if (!address.empty())
        return RPC_S_WRONG_KIND_OF_BINDING;
    if (endpoint.empty())
        endpoint = dynamicEndpoint(iface);
    if (endpoint.front() != '/')
        return RPC_S_INVALID_ENDPOINT_FORMAT;

    std::unique_ptr<CBindingHandle> h(new CBindingHandle(endpoint, iface));
    RpcStatus status = h->connectAndBind();
    if (status == RPC_S_OK)
        handle = std::move(h);
    return status;
}

RpcStatus CBindingHandle::connectAndBind()
{
    drop();
    m_fd = wire::connectTo(m_endpoint);
    if (m_fd < 0)
        return errno == ENAMETOOLONG ? RPC_S_INVALID_ENDPOINT_FORMAT : EPT_S_NOT_REGISTERED;
    uid_t uid = 0;
    if (!wire::peerUid(m_fd, uid) || uid != m_expectedUid) {
        drop();
        return RPC_S_ACCESS_DENIED;
    }
    applyTimeout();
    uint8_t bind[wire::kBindSize] = {};
    wire::putU32(bind, wire::kMagic);
    wire::putU16(bind + 4, wire::kVersion);
    std::memcpy(bind + 8, m_iface.uuid.data(), 16);
    wire::putU16(bind + 24, m_iface.major);
    wire::putU16(bind + 26, m_iface.minor);
    uint8_t answer[4];
    if (!wire::sendAll(m_fd, bind, sizeof bind) || !wire::recvAll(m_fd, answer, sizeof answer)) {
        drop();
        return EPT_S_NOT_REGISTERED;
    }
    auto status = RpcStatus(wire::getU32(answer));
    if (status != RPC_S_OK)
        drop();
    return status;
}

void CBindingHandle::applyTimeout()
{
    if (m_fd < 0)
        return;
    unsigned ms = timeoutMs(m_timeoutLevel);
    timeval tv{time_t(ms / 1000), suseconds_t(ms % 1000) * 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

RpcStatus CBindingHandle::setComTimeout(unsigned level)
{
    if (level > RPC_C_BINDING_INFINITE_TIMEOUT)
        return RPC_S_INVALID_TIMEOUT;
    m_timeoutLevel = level;
    applyTimeout();
    return RPC_S_OK;
}

RpcStatus CBindingHandle::call(uint16_t procedure, const void* in, size_t inLength, std::vector<uint8_t>& out)
{
    if (inLength > kMaxPayload)
        return RPC_S_CALL_FAILED;
    if (m_fd < 0) {
        if (RpcStatus status = connectAndBind(); status != RPC_S_OK)
            return status;
    }
    uint8_t head[wire::kCallHeaderSize] = {};
    wire::putU32(head, uint32_t(inLength));
    wire::putU16(head + 4, procedure);
    if (!wire::sendAll(m_fd, head, sizeof head) || !wire::sendAll(m_fd, in, inLength) ||
        !wire::recvAll(m_fd, head, sizeof head)) {
        drop();
        return RPC_S_SERVER_UNAVAILABLE;
    }
    uint32_t length = wire::getU32(head);
    auto status = RpcStatus(wire::getU32(head + 4));
    if (length > kMaxPayload) {
        drop();
        return RPC_S_CALL_FAILED;
    }
    out.resize(length);
    if (!wire::recvAll(m_fd, out.data(), length)) {
        drop();
        return RPC_S_SERVER_UNAVAILABLE;
    }
    return status;
}

} // namespace wyv::rpc
