#pragma once
// IMarketManagerComponent: a cacheable that a market manager can own. The
// manager hands itself to the component, starts it, and hears back through
// componentReady once the component's snapshots are in.

#include "sys/component/Component.h"
#include "sys/message/FieldValues.h"

namespace wyv {

class IMarketManagerComponent;

// The owner's side: what a component reports to the manager that owns it.
// Called on the broker thread that delivered the last snapshot.
class IMarketManagerOwner {
public:
    virtual ~IMarketManagerOwner();
    virtual void componentReady(IMarketManagerComponent& component) = 0;
};

class IMarketManagerComponent : public ICacheable {
public:
    // Whether the component is a security of the market's symbol set.
    virtual bool isSymbol() const = 0;
    // The owning manager (not owned; null: none).
    virtual void setMarketManager(IMarketManagerOwner* manager) = 0;
    // The date of the component's sequence numbers.
    virtual TTime getSeqNoDate() const = 0;
};

} // namespace wyv
