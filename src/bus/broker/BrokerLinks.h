#pragma once
// What the broker engines need of the remote links: for an address that no
// local provider serves, the link that carries it to a server, which sends a
// message on unchanged. The link manager of the remote-links layer
// implements the manager and installs it with CMessageBroker::setLinkManager;
// without one no link exists and such requests are answered NOTFOUND.
//
// Both are called on a broker thread; their owners make them safe for that.

#include "sys/component/Component.h"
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

    // What became of an event appended: sent on at once by the link's own
    // way (it has no outbox), waiting in the outbox for writeOut, or waiting
    // there for a writeOut at once (nothing comes behind it to wait for).
    enum class EAppended : uint8_t { Sent, Waits, WriteNow };
    // Whether the events of a subscription with this event handler go to
    // the link's outbox (appendEvent) rather than through the handler.
    virtual bool appendsFor(MessageHandler) const { return false; }
    // One reference of the event appended to the outbox of the link's
    // connection, behind what the link holds; the default sends it on.
    virtual EAppended appendEvent(const LMessagePtr<CWyvMessage>& event);
    // Writes what waits in the outbox to the socket in one batch. `joined`
    // is the run's over its links, for links that write the same events to
    // write them joined (JoinedFrames.h).
    virtual void writeOut(CJoinedFrames&) {}
    // Its peer has gone and what it held was let go: anything it sent before
    // that a broker thread takes up only now is for nobody. Any thread.
    virtual bool hasLeft() const { return false; }
};

// The quote's way: the engine's publish appends one reference of the event
// to the outbox of each subscriber link it routes to (append), and the run
// of queued messages the broker thread is in notes the link; as the run
// ends, each link it noted writes its outbox out once (flush), so a link's
// connection writes the events of a run together rather than one write
// each. Without an open run on the thread (drainQueue, other threads) the
// link writes out at once.
//
// Order: a link's outbox is the one queue in front of its socket. Every
// message the link sends while something waits there (an answer, a query's
// snapshot, control) goes into the outbox behind it, in the order sent, and
// the outbox has one taker at a time (the pass's turn, LinkOutbox.h): so
// nothing on a link passes what came before it. An appended update
// conflates only with the newest waiting message of its address, when that
// is of its type and the merge is exact: never across another event of its
// address, nor across a snapshot of it, which is neither a state update nor
// of its type; a send conflates with nothing. A broker queue past its soft
// limit conflates state updates before them by the same rule (BrokerTask.h);
// requests, answers and control keep the queue and its priorities up to the
// link's send.
class CDeliveryRun {
public:
    // Opens the run of the calling thread (one per thread; nested ones are
    // not counted); the destructor flushes and closes it.
    CDeliveryRun();
    ~CDeliveryRun();
    CDeliveryRun(const CDeliveryRun&) = delete;
    CDeliveryRun& operator=(const CDeliveryRun&) = delete;

    // The event appended to the link's outbox (appendEvent); the link noted
    // for the run's end when a run is open on this thread, else written out
    // at once. A write-out at once takes the link's time, not counted as the
    // processing's.
    static void append(IBrokerLink& link, const LMessagePtr<CWyvMessage>& event);
    // Each link the thread's run noted writes out its outbox (writeOut).
    static void flush();
    // Links the thread's run noted.
    static size_t held();
    // Nanoseconds the calling thread's write-outs at once have taken so far.
    static uint64_t sendTime();

    // A run of the calling thread that spans several messages processed on
    // it (the frames of one read), opened when none is open (false when one
    // was) and closed by closeDetached. Its events outlive the processing
    // that delivered them, so the thread sends them (flushDetached) before
    // it queues a message for another thread, which appends what comes
    // after them behind them, and would otherwise write both out first.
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
