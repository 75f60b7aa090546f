#pragma once
// What a requestor's load weighs in the broker's queues: the requests of a
// link with a light load (a newcomer, a client of a few addresses) and their
// answers go ahead of events and of the heavy links' requests, so that a
// crowd's backlog never holds up a newcomer's first snapshots. A requestor
// that does not say is heavy. Any thread may ask.

namespace wyv {

class ILinkLoad {
public:
    virtual bool lightLoad() const = 0;

protected:
    ~ILinkLoad() = default;
};

} // namespace wyv
