#pragma once
// The client of the feed server's RPC interface: a binding to the local feed
// server that the client owns, and the two procedure stubs. Failed calls throw
// CWin32Exception; the interface object catches it at its boundary.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "platform/rpc/RpcRuntime.h"

namespace wyv::ticker {

// A failed call: the RPC status and the procedure it came from.
class CWin32Exception : public std::exception {
public:
    CWin32Exception(int32_t code, const char* call);
    int32_t code() const { return m_code; }
    // "Error <call> : <code> - <status text>"
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    int32_t m_code;
    std::string m_text;
};

// The binding could not be made; the status says why.
class CRpcResourceException : public std::exception {
public:
    explicit CRpcResourceException(int32_t status) : m_status(status) {}
    int32_t status() const { return m_status; }
    const char* what() const noexcept override { return "RPC binding failed"; }

private:
    int32_t m_status;
};

class CRpcClient {
public:
    // Composes and binds. Without a server name, with one that begins with '.' or
    // with the computer's own name the binding is the local one, whatever
    // protocol sequence is asked for; `endpoint` then picks the local endpoint
    // (null: the interface's dynamic one). Throws CRpcResourceException.
    CRpcClient(const rpc::CInterfaceId& iface, const char* serverName, const char* protseq, const char* endpoint,
               const char* options);

    bool setComTimeout(unsigned value);
    const std::string& stringBinding() const { return m_stringBinding; }

    // data holds 400 bytes; *length is the message's length (0: none waiting).
    void readFeedBlock(uint8_t* data, int32_t* length, int32_t* status);
    // data holds 512 bytes: the control data at the start, zeros after.
    void writeFeedBlock(const uint8_t* data, int32_t length, int32_t flags);

    static const char* statusText(int32_t code);

private:
    std::string m_stringBinding;
    std::unique_ptr<rpc::CBindingHandle> m_binding;
};

} // namespace wyv::ticker
