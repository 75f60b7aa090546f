#pragma once
// Request filters: counted objects that stand between one local client and the
// bus. A filter may refuse or rewrite the client's requests, change the
// responses to them and drop events delivered for them. The session filtering
// creates one per check from the filter factory by the type code of the
// permission record, gives it the session's broker number and the record's
// parameter, and the broker keeps it with the request or subscription.
//
// A filter holds no lock: after setId and setParameter nothing changes its
// state, and it is used by one thread at a time (the one that checks the
// request, then the broker thread that delivers for it).

#include "sys/message/Factory.h"
#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <string>

namespace wyv {

class IFilter : public CRefCounter {
public:
    // The pointer is ignored by every filter; the number is the session's
    // broker number.
    virtual void setId(const void* ignored, uint16_t brokerNumber);
    virtual void setParameter(std::string parameter);
    // True lets the request (which the filter may replace) go on; false refuses it.
    virtual bool filterRequest(LMessagePtr<CWyvMessage>& request) = 0;
    // May replace or change the response.
    virtual void filterResponse(LMessagePtr<CWyvMessage>& response) = 0;
    // True delivers the event to this subscriber, false drops it for them.
    virtual bool filterEvent(LMessagePtr<CWyvMessage>& event) = 0;
    virtual bool flag(); // false
    // Names the filter in log lines.
    virtual std::string describe() = 0;
};

using CFilterFactory = LFactory<LSmartPointer<IFilter>>;

// The process-wide request-filter factory, created on first use; the host
// files the filter types under their codes at start-up.
CFilterFactory* filterFactoryInstance();

} // namespace wyv
