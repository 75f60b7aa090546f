/*
 * Holds the out-of-line destructors of the two link interfaces.
 */
#include "sys/EventServiceBroker/BrokerLinks.h"

namespace wyv {

IBrokerLink::~IBrokerLink() = default;
IBrokerLinkManager::~IBrokerLinkManager() = default;

} // namespace wyv
