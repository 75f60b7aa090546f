#pragma once
// What the broker engines need of the remote links: for an address that no
// local provider serves, the link that carries it to a server, which sends a
// message on unchanged. The link manager of the remote-links layer
// implements the manager and installs it with CMessageBroker::setLinkManager;
// without one no link exists and such requests are answered NOTFOUND.
//
// Both are called on a broker thread; their owners make them safe for that.

#include "sys/EventServiceBroker/Address.h"
#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>

namespace wyv {

class IBrokerLink : public virtual CRefCounter {
public:
    ~IBrokerLink() override;
    // Sends the message as it is on the link's connection.
    virtual void forwardUnchanged(const LMessagePtr<CWyvMessage>& message) = 0;
};

class IBrokerLinkManager {
public:
    virtual ~IBrokerLinkManager();
    // The link that serves the address, created and connected first when
    // create is set (and then handed the message, when one is given); null
    // when there is none.
    virtual LSmartPointer<IBrokerLink> manageProxies(const LSmartPointer<CAddress>& address, bool create,
                                                     bool alternate, uint8_t priority,
                                                     const LMessagePtr<CWyvMessage>& message) = 0;
};

} // namespace wyv
