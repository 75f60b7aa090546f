/*
 * Adds address switching to a server link: a failed connection attempt, or a close asked for
 * through this class, makes the shared CBrokerProxyManager step to its next address, while the
 * base class still does the clean-up. A successful account reply may carry an address list, which
 * is offered to the manager before the base class sees the reply.
 */
#include "bus/remote/MultiIPSingleConnectRemoteBrokerProxy.h"

#include "bus/broker/MessageBroker.h"
#include "bus/remote/BrokerProxyManager.h"
#include "da/message/CUserAccQryResp.h"

namespace wyv {

CMultiIPSingleConnectRemoteBrokerProxy::CMultiIPSingleConnectRemoteBrokerProxy(const std::string& serverName)
    : CRemoteBrokerProxyConnObj(serverName, std::string())
{
}

LSmartPointer<CRemoteBrokerProxyConnObj> createMultiIPServerLink(const std::string& userName, const std::string&)
{
    return LSmartPointer<CRemoteBrokerProxyConnObj>(new CMultiIPSingleConnectRemoteBrokerProxy(userName));
}

bool CMultiIPSingleConnectRemoteBrokerProxy::onConnectionEvent(CBaseConnectionHandler& handler, int state, int value,
                                                               const char* text)
{
    // CONN_FAILED, a link lost after its login, does not move on: the address had worked.
    if (state == CONN_DISCONNECTED)
        CBrokerProxyManager::instance().switchToNextIP();
    return CRemoteBrokerProxyConnObj::onConnectionEvent(handler, state, value, text);
}

void CMultiIPSingleConnectRemoteBrokerProxy::closeConnection(uint32_t code)
{
    onDisconnect(code);
    CBrokerProxyManager::instance().switchToNextIP();
}

void CMultiIPSingleConnectRemoteBrokerProxy::closeConnectionUnlessClosing(uint32_t code)
{
    CRemoteBrokerProxyConnObj::closeConnectionUnlessClosing(code);
    CBrokerProxyManager::instance().switchToNextIP();
}

void CMultiIPSingleConnectRemoteBrokerProxy::onUserAccQryResp(const LMessagePtr<CWyvMessage>& message)
{
    LMessagePtr<CUserAccQryResp> response = message_downcast<CUserAccQryResp>(message);
    LSmartPointer<CRemoteIpAddrList> routes;
    if (response->getResultCode() == 1 && response->tryGetClientRoute(routes)) {
        LSmartPointer<CIPList> list(new CIPList);
        // A list that cannot be read, or one the manager accepts, leaves the reply to the base
        // class.
        if (list->readFromMessage(*routes) && !CBrokerProxyManager::instance().setNewIPList(list)) {
            LMessagePtr<CUserAccQryResp> retry(CUserAccQryResp::createFromAddressText(
                response->getTransactionId(), response->getAddress(), RETRY_OPERATION, response->getSeqNumber()));
            // The retry keeps the transaction id and, of the other fields, only these four where
            // present.
            for (CFieldIterator it(response.buffer()); it.next();) {
                const uint16_t id = it.getId();
                if (id == 76 || id == 89 || id == 87 || id == 360)
                    retry->copyField(*response, it.entry());
            }
            CMessageBroker::instance()->sendQueryResponse(retry);
            // Not closeConnection, which would also step past the new list's first entry.
            onDisconnect(RETRY_OPERATION);
            return;
        }
    }
    CRemoteBrokerProxyConnObj::onUserAccQryResp(message);
}

} // namespace wyv
