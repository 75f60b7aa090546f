#pragma once
// What the broker engines need of the remote links: for an address that no
// local provider serves, the link that carries it to a server, which sends a
// message on unchanged. The link manager of the remote-links layer
// implements the manager and installs it with CMessageBroker::setLinkManager;
// without one no link exists and such requests are answered NOTFOUND.
//
// Both are called on a broker thread; their owners make them safe for that.

#include "sys/message/Address.h"
#include "sys/message/JoinedFrames.h"
#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <vector>

namespace wyv {

class IBrokerLink : public virtual CRefCounter {
public:
    ~IBrokerLink() override;
    // Sends the message as it is on the link's connection.
    virtual void forwardUnchanged(const LMessagePtr<CWyvMessage>& message) = 0;
    // Sends the messages in order as forwardUnchanged does, each guarded on
    // its own (a failure spares the rest); a link may take its connection
    // once for all of them. The messages may be consumed. `joined` is the
    // pass's over a run's links, for links that send the same messages to
    // write them joined (JoinedFrames.h); the default ignores it.
    virtual void forwardAll(std::vector<LMessagePtr<CWyvMessage>>& messages, CJoinedFrames& joined);
    // Its peer has gone and what it held was let go: anything it sent before
    // that a broker thread takes up only now is for nobody. Any thread.
    virtual bool hasLeft() const { return false; }
};

// The events a broker thread delivers to links during one run of queued
// messages: held until the run ends, then sent link by link, so a link's
// connection writes the events of a run together rather than one write
// each. A link's messages keep their order; any other send of the thread
// to a link flushes the run first, so nothing overtakes a held event.
// Without an open run on the thread (drainQueue, other threads) nothing is
// held.
class CDeliveryRun {
public:
    // Opens the run of the calling thread (one per thread; nested ones are
    // not counted); the destructor flushes and closes it.
    CDeliveryRun();
    ~CDeliveryRun();
    CDeliveryRun(const CDeliveryRun&) = delete;
    CDeliveryRun& operator=(const CDeliveryRun&) = delete;

    // Takes the message for the link when a run is open on this thread.
    static bool hold(IBrokerLink& link, const LMessagePtr<CWyvMessage>& message);
    // Sends what the thread's run holds, link by link (forwardAll).
    static void flush();
    // Messages the thread's run holds.
    static size_t held();
    // Sends the message on the link at once (forwardUnchanged), for a
    // message that gains nothing by waiting for the run's end; the time the
    // send takes is the link's, not counted as the processing's.
    static void sendNow(IBrokerLink& link, const LMessagePtr<CWyvMessage>& message);
    // Nanoseconds the calling thread's sends at once have taken so far.
    static uint64_t sendTime();

    // A run of the calling thread that spans several messages processed on
    // it (the frames of one read), opened when none is open (false when one
    // was) and closed by closeDetached. Its events outlive the processing
    // that delivered them, so the thread sends them (flushDetached) before
    // it queues a message for another thread, which might otherwise deliver
    // what comes after them first.
    static bool openDetached();
    static void closeDetached();
    static void flushDetached()
    {
        if (detachedHeld())
            flush();
    }

private:
    static bool detachedHeld();
    bool m_owner;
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
