#include "sys/component/Component.h"

namespace wyv {

IComponent::~IComponent() = default;
void IComponent::configure(const LMessagePtr<CWyvMessage>&) {}
void IComponent::start() {}
void IComponent::stop() {}

IServiceRequestor::~IServiceRequestor() = default;

ISubscriber::~ISubscriber() = default;
void ISubscriber::subscriberHook() {}

INamedComponent::~INamedComponent() = default;
IServiceProvider::~IServiceProvider() = default;
IPublisher::~IPublisher() = default;

ICacheable::~ICacheable() = default;
MessageHandler ICacheable::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef&) { return nullptr; }
MessageHandler ICacheable::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    return nullptr;
}
bool ICacheable::consumeMessage(const LMessagePtr<CWyvMessage>&) { return false; }

} // namespace wyv
