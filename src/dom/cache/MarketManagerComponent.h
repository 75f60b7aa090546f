#pragma once
// A component that a market manager can own: the manager hands itself over
// with setMarketManager, and the component reports through it once it has
// taken its first data. The cache framework's own objects are marked as
// cached at once and never report.
//
// IMarketManagerOwner is the side of a market manager that its components
// call; it keeps the component libraries free of the manager's library.
// Calls come on the thread of the component's response handler.

#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/FieldValues.h"

#include <cstdint>

namespace wyv {

class IMarketManagerComponent;

class IMarketManagerOwner {
public:
    // The component has taken its first data.
    virtual void componentReady(IMarketManagerComponent& component) = 0;
    // The next order sequence number of the market (wraps at 2^32).
    virtual uint32_t nextOrderSequenceNumber() = 0;
    // The history database that takes the end-of-day records.
    virtual LSmartPointer<CAddress> historyDatabaseAddress() const = 0;

protected:
    ~IMarketManagerOwner() = default;
};

class IMarketManagerComponent : public ICacheable {
public:
    // Whether the component is a security of the market's symbol set.
    virtual bool isSymbol() const = 0;
    // Not owned; null detaches.
    virtual void setMarketManager(IMarketManagerOwner* manager) = 0;
    // The date of the component's sequence numbers.
    virtual TTime getSeqNoDate() const = 0;
};

} // namespace wyv
