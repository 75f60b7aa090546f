#include "ticker/RpcClient.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "ticker/FeedRpcInterface.h"
#include "ticker/RecordLayout.h"

namespace wyv::ticker {

namespace {

constexpr size_t kComputerNameLength = 16;

// Read once per process.
const std::string& computerName()
{
    static const std::string name = [] {
        char buffer[256] = {};
        ::gethostname(buffer, sizeof buffer - 1);
        return std::string(buffer).substr(0, kComputerNameLength);
    }();
    return name;
}

bool isLocal(const char* serverName)
{
    return !serverName || !*serverName || serverName[0] == '.' || computerName() == serverName;
}

} // namespace

CWin32Exception::CWin32Exception(int32_t code, const char* call) : m_code(code)
{
    m_text = std::string("Error ") + call + " : " + std::to_string(code) + " - " + CRpcClient::statusText(code);
}

const char* CRpcClient::statusText(int32_t code)
{
    switch (code) {
        case 0: return "Status Ok";
        case 14: return "Out of Memory";
        case 1338: return "Invalid Security Desc.";
        case 1701: return "Wrong kind of Binding";
        case 1702: return "Invalid Binding";
        case 1703: return "Protocol Seq. not supported";
        case 1704: return "Invalid Prot Seq.";
        case 1706: return "Invalid endpoint format";
        case 1722: return "Server unavailable";
        case 1723: return "FeedServer too busy";
        case 1740: return "Dublicate Endpoint";
        case 1753: return "FeedServer not found";
        default: return "Unknown Error";
    }
}

CRpcClient::CRpcClient(const rpc::CInterfaceId& iface, const char* serverName, const char* protseq,
                       const char* endpoint, const char* options)
{
    const bool local = isLocal(serverName);
    const char* sequence = local ? "ncalrpc" : protseq;
    if (sequence && (std::strcmp(sequence, "ncalrpc") == 0 || std::strcmp(sequence, "ncacn_np") == 0))
        options = "Security=impersonation dynamic true";
    else
        options = nullptr;
    m_stringBinding = rpc::composeStringBinding(nullptr, sequence, local ? nullptr : serverName, endpoint, options);
    rpc::RpcStatus status = rpc::CBindingHandle::fromStringBinding(m_stringBinding, iface, m_binding);
    if (status != rpc::RPC_S_OK)
        throw CRpcResourceException(status);
}

bool CRpcClient::setComTimeout(unsigned value) { return m_binding && m_binding->setComTimeout(value) == rpc::RPC_S_OK; }

void CRpcClient::readFeedBlock(uint8_t* data, int32_t* length, int32_t* status)
{
    std::vector<uint8_t> reply;
    rpc::RpcStatus result = m_binding->call(feedrpc::kReadFeedBlock, nullptr, 0, reply);
    if (result == rpc::RPC_S_OK && reply.size() != feedrpc::kReadReplySize)
        result = rpc::RPC_S_CALL_FAILED;
    if (result != rpc::RPC_S_OK)
        throw CWin32Exception(result, "ReadFeedBlock");
    std::memcpy(data, reply.data(), feedrpc::kReadBlockSize);
    *length = int32_t(loadU32(reply.data() + feedrpc::kReadBlockSize));
    *status = int32_t(loadU32(reply.data() + feedrpc::kReadBlockSize + 4));
}

void CRpcClient::writeFeedBlock(const uint8_t* data, int32_t length, int32_t flags)
{
    uint8_t request[feedrpc::kWriteRequestSize];
    std::memcpy(request, data, feedrpc::kWriteBlockSize);
    storeU32(request + feedrpc::kWriteBlockSize, uint32_t(length));
    storeU32(request + feedrpc::kWriteBlockSize + 4, uint32_t(flags));
    std::vector<uint8_t> reply;
    rpc::RpcStatus result = m_binding->call(feedrpc::kWriteFeedBlock, request, sizeof request, reply);
    if (result != rpc::RPC_S_OK)
        throw CWin32Exception(result, "WriteFeedBlock");
}

} // namespace wyv::ticker
