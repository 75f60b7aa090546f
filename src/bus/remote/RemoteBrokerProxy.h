#pragma once
// CRemoteBrokerProxy: the bus side of one TCP link, attached to its
// connection handler as the rank-2 observer. It turns the link's states into
// the link events ("OPENED.NET.ADM", "CLOSED.NET.ADM", "STATUS.NET.ADM"),
// runs the login exchange in both roles (answering or relaying a peer's
// login request; sending a bus LoginQryReq as the login of a server link and
// turning the server's reply into the bus LoginQryResp), opens the link's
// session, hands every application message to the broker with the peer's
// transaction ids mapped to the gateway's (and back in the answers), and
// cleans up when the link goes: unsubscribe all, cancel outstanding
// requests, log the user out, publish the close event.
//
// Threads: onMessage and onConnectionEvent come from the I/O thread; sends
// and the response handlers from the broker threads. Callers work on a copy
// of the current link. No lock of the proxy is held while it calls the
// handler, the broker or the manager.
//
// Subclasses: the server link (CRemoteBrokerProxyConnObj) and the local-client
// acceptor of the local-sessions layer, which replaces validateLogin,
// openSession, closeConnectionUnlessClosing, onSessionClosed and
// updateSession.

#include "bus/broker/BrokerLinks.h"
#include "platform/sync/Lockable.h"
#include "sys/component/Component.h"
#include "sys/connection/ConnTypes.h"
#include "sys/connection/LinkLock.h"
#include "sys/error/WyvException.h"
#include "sys/message/MessagePtr.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace wyv {

class CRemoteBrokerProxy : public CConnectionObserver, public IServiceProvider, public ISubscriber, public IBrokerLink {
public:
    static constexpr uint32_t RESULT_CODE_BASE = 0x80860000;
    static constexpr uint32_t LOGIN_FAILURE_CODE = 0x8007052E;
    static constexpr uint32_t HARD_LIMIT_DROP_CODE = 28;
    static constexpr uint16_t ACCOUNT_QUERY_TIMEOUT = 90;
    static constexpr const char* LOGIN_ADDRESS = "USER.AUTH.USR";

    // Attaches itself to the handler when one is given.
    explicit CRemoteBrokerProxy(const LSmartPointer<CBaseConnectionHandler>& handler = {});
    ~CRemoteBrokerProxy() override;

    // ---- CConnectionObserver ----
    int getRank() const override { return 2; }
    bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool final) override;
    bool onConnectionEvent(CBaseConnectionHandler& handler, int state, int value, const char* text) override;
    // Final: the sends pass it by, so a subclass's hook would never run.
    bool onSend(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>&) final { return false; }
    bool hooksSends() const override { return false; }
    // Makes the handler the current link (dropping another one first) and
    // catches up with the state it is in.
    void attachHandler(CBaseConnectionHandler& handler) override;

    // ---- components: all empty ----
    void registerBroker() override {}
    void unregisterBroker() override {}
    std::string getName() const override { return std::string(); }
    void setName(const std::string&) override {}

    // ---- link operations ----
    // Answers a peer's login request; the base refuses every login.
    virtual void validateLogin(const LMessagePtr<CWyvMessage>& request);
    virtual void openSession(uint64_t sessionId);
    virtual void closeConnection(uint32_t code);
    virtual void closeConnectionUnlessClosing(uint32_t code);
    // A control message (login request or reply, keep-alive); false when it
    // was not handled (then dumped, credentials masked).
    virtual bool handleInternalMessage(const LMessagePtr<CWyvMessage>& message);
    // Sends on the current link; false without one.
    virtual bool sendToConnection(const LMessagePtr<CWyvMessage>& message);
    // As sendToConnection, and the next openSession asks for the account.
    virtual bool sendAndQueryAccount(const LMessagePtr<CWyvMessage>& message);
    virtual void onDisconnect(uint32_t code);
    // Cuts the link off at the gateway's bounds (the load guard), as a link
    // that passed its own limits is: its clean-up follows the close.
    virtual void cutOff(uint32_t code);
    virtual void forceDisconnect();
    virtual int getOutstandingWrites();
    virtual int getCompletionToken();
    virtual sockaddr_in getRemoteAddress();
    virtual void setQueueLimits(unsigned soft, unsigned hard);
    virtual unsigned getSoftLimit();
    virtual unsigned getHardLimit();
    virtual std::string describe();
    virtual std::string makeLoginReply();
    virtual void onLoginRequest(const LMessagePtr<CWyvMessage>& request);
    virtual void onLoginReply(const LMessagePtr<CWyvMessage>& reply);
    // Account updates and responses of the link's own account query.
    virtual void onSessionClosed(const LMessagePtr<CWyvMessage>& update);
    virtual void updateSession(const LMessagePtr<CWyvMessage>& response);
    // Sends a bus LoginQryReq as the link's login request.
    virtual bool makeLoginRequest(const LMessagePtr<CWyvMessage>& request);
    virtual std::string addressPattern();
    // Relays a peer's login request to the bus user service.
    virtual void forwardLogin(const LMessagePtr<CWyvMessage>& request);
    // Answers the bus LoginQryReq a server's login reply belongs to.
    virtual void forwardLoginReply(const LMessagePtr<CWyvMessage>& reply);
    virtual void onUserAccQryResp(const LMessagePtr<CWyvMessage>& response);

    // ---- IBrokerLink ----
    // Sends the message as it is (sendToConnection).
    void forwardUnchanged(const LMessagePtr<CWyvMessage>& message) override;
    // A subscription's events with forwardUnchangedHandler go to the outbox
    // of the link's connection, the broker's way (BrokerLinks.h), the
    // last of a read's frames written out at once; a connection without one
    // sends them (sendToConnection), as a server link does each of them.
    bool appendsFor(MessageHandler handler) const override { return handler == forwardUnchangedHandler(); }
    EAppended appendEvent(const LMessagePtr<CWyvMessage>& event) override;
    void writeOut(CJoinedFrames& joined) override;
    // From its disconnection until another connection is attached.
    bool hasLeft() const override { return m_left.load(); }

    LSmartPointer<CBaseConnectionHandler> getCurrentConnection();
    bool isLinkAlive();
    bool isOutgoing();
    void setPeerHostName(const std::string& name);
    std::string getPeerHostName();
    std::string getPeerText();
    void publishConnectionOpened(CBaseConnectionHandler& handler);

    // ---- request relay and transaction mapping ----
    // Gives the request the local id in place and remembers the peer's.
    void mapRequestTransaction(const LMessagePtr<CWyvMessage>& request, uint32_t localId);
    // The peer's id for the response; the entry stays while more parts of a
    // successful query answer follow. Throws when there is no entry.
    uint32_t mapRemoteTransaction(const LMessagePtr<CWyvMessage>& response);
    void mapToNewTransaction(const LMessagePtr<CWyvMessage>& request);
    // A copy of the response carrying the peer's id.
    LMessagePtr<CWyvMessage> makePeerResponse(const LMessagePtr<CWyvMessage>& response);
    size_t pendingTransactions();
    // The same without the lock, as it stood at the last change.
    size_t requestsInFlight() const { return m_inFlight.load(std::memory_order_relaxed); }
    // The subscriptions the peer asked for and that passed the session's
    // checks, less those it ended: what its subscriptions bring, before their
    // quotes show it (the load guard).
    size_t subscriptionsAsked() const { return m_subscriptions.load(std::memory_order_relaxed); }

    // Response and event handlers for the broker and the session filter.
    void forwardResponse(const LMessagePtr<CWyvMessage>& response);
    // The event handler: appended as the broker appends (CDeliveryRun::append).
    void forwardUnchanged2(const LMessagePtr<CWyvMessage>& message);
    void forwardUnchanged3(const LMessagePtr<CWyvMessage>& message) { sendToConnection(message); }
    void onLoginQryResp(const LMessagePtr<CWyvMessage>& response);
    void onAccountResponse(const LMessagePtr<CWyvMessage>& response) { updateSession(response); }
    void onAccountUpdate(const LMessagePtr<CWyvMessage>& update) { onSessionClosed(update); }
    static MessageHandler forwardResponseHandler();
    static MessageHandler forwardUnchangedHandler();
    static MessageHandler accountResponseHandler();
    static MessageHandler accountUpdateHandler();

protected:
    // Application messages by kind (the relay's dispatch); true when handled.
    bool relayApplicationMessage(const LMessagePtr<CWyvMessage>& message);
    void onEvent(const LMessagePtr<CWyvMessage>& message);
    void onSubscription(const LMessagePtr<CWyvMessage>& message);
    void onUnsubscription(const LMessagePtr<CWyvMessage>& message);
    void onQueryRequest(const LMessagePtr<CWyvMessage>& message);
    void onQueryResponse(const LMessagePtr<CWyvMessage>& message);
    void onActionRequest(const LMessagePtr<CWyvMessage>& message);
    void onActionResponse(const LMessagePtr<CWyvMessage>& message);
    void onUnsubscribeAll(const LMessagePtr<CWyvMessage>& message);

    // Makes the handler the current link (dropping another one first)
    // without reporting its state; true when it was not the current one.
    bool adoptHandler(CBaseConnectionHandler& handler);
    // The send of this class itself, whatever a subclass makes of
    // sendToConnection.
    bool sendDirect(const LMessagePtr<CWyvMessage>& message);
    // The session ended: its subscriptions are told nothing more, and go.
    void forgetHeldOfSession(uint64_t session) WYV_EXCLUDES(m_transactionLock);
    // The peer's remote address as a host-order number and its port.
    void remoteIpv4(uint32_t& address, uint16_t& port);
    std::string describeSuffix();

private:
    // Sets the current link and its identity below; under m_linkLock.
    void setLink(const LSmartPointer<CBaseConnectionHandler>& link) WYV_REQUIRES(m_linkLock);

    // Taken per link and delivery run to find the link to write to: a short
    // hold, where a pthread mutex's own calls cost more than the rest.
    CSpinningMutex m_linkLock;
    LSmartPointer<CBaseConnectionHandler> m_link WYV_GUARDED_BY(m_linkLock);
    // The current link's address, only ever compared: a frame's handler
    // asks whether it is the current one without the lock.
    std::atomic<const CBaseConnectionHandler*> m_linkIdentity{nullptr};
    Mutex m_transactionLock;
    std::map<uint32_t, uint32_t> m_transactions WYV_GUARDED_BY(m_transactionLock);
    // The node of the last entry an answer ended, for the next request's
    // entry: one request at a time then allocates none.
    std::map<uint32_t, uint32_t>::node_type m_spareTransaction WYV_GUARDED_BY(m_transactionLock);
    std::atomic<size_t> m_inFlight{0}; // m_transactions.size()
    std::atomic<size_t> m_subscriptions{0};
    // The peer's subscriptions by local id, kept past their answer: a later
    // failure answer (events of one dropped under load) comes under the same
    // id. By key (session, event type, address) too, for the peer's
    // unsubscription: each session on the link holds its own. The subject
    // (event type, address) is what the sessions' subscriptions share at the
    // broker, which keeps one of them for the link.
    struct CHeldSubscription {
        std::string key;
        std::string subject;
        std::string address;
        uint64_t session = 0;
        uint32_t original = 0;
        bool hasSession = false;
        bool hasOriginal = false;
        uint32_t remote = 0;
        bool answered = false;
    };
    // A later failure of the link's answered subscription of a subject ends
    // it at the broker for every session on the link: one answer for each
    // session's subscription of it, under its own id, session and original
    // id, which go. False when the response is no such failure.
    bool toldAnswers(const LMessagePtr<CWyvMessage>& response, std::vector<LMessagePtr<CWyvMessage>>& answers)
        WYV_EXCLUDES(m_transactionLock);
    std::unordered_map<uint32_t, CHeldSubscription> m_held WYV_GUARDED_BY(m_transactionLock);
    std::unordered_map<std::string, uint32_t> m_heldByKey WYV_GUARDED_BY(m_transactionLock);
    void holdSubscription(const CWyvMessage& subscription) WYV_EXCLUDES(m_transactionLock);
    // The held key of a request of the peer's: its session, event type and address.
    static std::string heldKeyOf(const CWyvMessage& request, uint16_t eventType, const std::string& address);
    // Its answer went (code): a success keeps it held, under the peer's id.
    void settleHeld(uint32_t local, uint32_t remote, uint8_t code) WYV_REQUIRES(m_transactionLock);
    void forgetHeld(const std::string& key) WYV_REQUIRES(m_transactionLock);
    void releaseSubscriptionCount();
    std::atomic<bool> m_queryAccount{false};
    std::atomic<bool> m_left{false};
};

// The number after the first ':' of a peer text; 0 without one.
uint16_t peerTextPort(const std::string& peerText);

} // namespace wyv
