#pragma once
// The gateway's server link: a server link that keeps one connection at a
// time and, when that connection fails before its login or the link closes
// it, lets the proxy manager move to the next entry of the address list. It
// also takes over an address list a server pushes in its user-account reply;
// when the entry in use is not in the new list, the account reply is
// answered with RETRY_OPERATION (15) and the link drops its connection, so
// the next login goes to the new list's first entry.

#include "bus/remote/RemoteBrokerProxyConnObj.h"

namespace wyv {

class CMultiIPSingleConnectRemoteBrokerProxy : public CRemoteBrokerProxyConnObj {
public:
    static constexpr uint8_t RETRY_OPERATION = 15;

    explicit CMultiIPSingleConnectRemoteBrokerProxy(const std::string& serverName);

    bool onConnectionEvent(CBaseConnectionHandler& handler, int state, int value, const char* text) override;
    void closeConnection(uint32_t code) override;
    void closeConnectionUnlessClosing(uint32_t code) override;
    void onUserAccQryResp(const LMessagePtr<CWyvMessage>& response) override;
};

// The server-link creation function the host installs with
// CBrokerProxyManager::setConnectionHandlerFactory.
LSmartPointer<CRemoteBrokerProxyConnObj> createMultiIPServerLink(const std::string& userName,
                                                                 const std::string& password);

} // namespace wyv
