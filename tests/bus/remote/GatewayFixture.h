/*
 * Keeps one gateway for the whole test process, built on first use and taken down by a test
 * environment after the last test. Its constructor installs its own bus context, so code that asks
 * the process's accessors gets this broker and this proxy manager. A test calls useAddressList()
 * or restart() first, since nothing listens before that. Requests of local clients then pass the
 * filter into the broker, with the client's link as requestor, and answers return through that
 * link. Links and session ids recorded by earlier tests stay in the lists.
 */
#pragma once
// The remote links of one gateway in this process, against scripted server
// peers over loopback: the test's own bus context, installed, whose broker
// has its proxy manager as its link manager, the manager listening on an ephemeral loopback port with a small
// stand-in of the local-client acceptor (it relays every login) and a session
// filter that lets everything pass, and multi-address server links.

#include "bus/broker/MessageBroker.h"
#include "bus/remote/BrokerProxyManager.h"
#include "bus/remote/BusContext.h"
#include "bus/remote/MultiIPSingleConnectRemoteBrokerProxy.h"
#include "da/message/SystemMessageSet.h"
#include "sys/connection/ConnectionHandler.h"
#include "sys/message/ControlMessage.h"
#include "sys/message/TypedMessage.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestEnv.h"
#include "tools/scriptedpeers/ScriptedPeers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace wyv::test {

// Relays every login to the bus; the user "boom" makes validation throw.
class CRelayingAcceptor : public CRemoteBrokerProxy {
public:
    using CRemoteBrokerProxy::CRemoteBrokerProxy;
    void validateLogin(const LMessagePtr<CWyvMessage>& request) override
    {
        const char* user = static_cast<const CControlMessage&>(*request).getUserName();
        // The name may be null, and a std::string must not be built from null. A login without a
        // name is relayed like the others, while "boom" leaves before forwardLogin, so it never
        // reaches the bus.
        if (user && std::string(user) == "boom")
            throw CWyvRuntimeError("validation fails");
        forwardLogin(request);
    }
};

// Each check hands the message to the broker itself and returns true. The broker is looked up at
// every call, so the filter works on whichever bus context is installed at that moment.
class CPassingFilter : public CMessageFilteringStrategy {
public:
    bool unsubscribe(const LMessagePtr<CWyvMessage>& m, CRemoteBrokerProxy& link) override
    {
        CMessageBroker::instance()->unsubscribe(m, LSmartPointer<IServiceRequestor>(&link), 0, EBrokerMode::Ordinary);
        return true;
    }
    bool checkAction(const LMessagePtr<CWyvMessage>& m, CRemoteBrokerProxy& link) override
    {
        CMessageBroker::instance()->sendActionRequest(m, LSmartPointer<IServiceRequestor>(&link),
                                                      CRemoteBrokerProxy::forwardResponseHandler(),
                                                      EBrokerMode::Ordinary);
        return true;
    }
    bool checkQuery(const LMessagePtr<CWyvMessage>& m, CRemoteBrokerProxy& link) override
    {
        CMessageBroker::instance()->sendQueryRequest(
            m, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(&link),
            CRemoteBrokerProxy::forwardResponseHandler(), EBrokerMode::Ordinary);
        return true;
    }
    // Takes two handlers, unlike a query or an action: updates go to the client through
    // forwardUnchanged, the answer to the subscription through forwardResponse.
    bool checkSubscription(const LMessagePtr<CWyvMessage>& m, CRemoteBrokerProxy& link) override
    {
        CMessageBroker::instance()->subscribe(m, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(&link),
                                              CRemoteBrokerProxy::forwardUnchangedHandler(),
                                              CRemoteBrokerProxy::forwardResponseHandler(), 0, EBrokerMode::Ordinary);
        return true;
    }
    // Records ids only; the remove methods leave the list alone, so it shows every session ever
    // added, not the ones still open. A test that reads it takes the same lock.
    bool addSession(uint64_t id, const SessionRecord&) override
    {
        std::lock_guard<std::mutex> guard(lock);
        sessions.push_back(id);
        return true;
    }
    bool ensureSession(uint64_t, const SessionRecord&) override { return true; }
    bool addMessagePermissions(uint64_t, uint32_t, const CMessagePermissionRecord&) override { return true; }
    bool removeMessagePermissions(uint64_t) override { return true; }
    bool removeSession(uint64_t) override { return true; }
    // Never offers a session for removal and leaves the id as it came.
    bool removeSelectiveSession(uint64_t&) override { return false; }
    void eraseSessions() override {}

    std::mutex lock;
    std::vector<uint64_t> sessions;
};

class CGateway {
public:
    static CGateway& instance()
    {
        static CGateway gateway;
        return gateway;
    }

    // Valid until stop(), which destroys the parts behind it.
    CBrokerProxyManager& manager() { return m_parts->context().links; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

    // Forgets every link and takes the address list from a fresh file.
    void useAddressList(const std::vector<std::string>& entries)
    {
        // Links made from the previous list are closed before the new one is read. The port may
        // change here too, so address() has to be asked again afterwards.
        restart();
        const std::string path = freshFolder("iplist") + "/IPList.xml";
        {
            std::ofstream file(path);
            file << "<?xml version=\"1.0\"?>\n<route>\n";
            for (const std::string& entry : entries) {
                const size_t colon = entry.find(':');
                file << "<entry ipaddr=\"" << entry.substr(0, colon) << "\" port=\"" << entry.substr(colon + 1)
                     << "\"/>\n";
            }
            file << "</route>\n";
        }
        // The inner block has closed the file by now, so its whole content is on disk before the
        // manager reads it.
        m_listPath = path;
        manager().connectFirstIP(path); // no data folder: the name is the path
    }
    const std::string& listPath() const { return m_listPath; }

    // Closes every link and the listener (as the host's stop does), then
    // listens again.
    void restart()
    {
        // The listener was added with port 0, so the system picks the port and the real number is
        // known only once listening has started. A failed start is reported as a test failure, but
        // the method goes on.
        manager().closeAllConnections();
        EXPECT_TRUE(manager().startListening(true));
        m_port = static_cast<uint16_t>(manager().acceptorPort(0));
    }

    std::string currentEntry()
    {
        // An empty string means that the manager has no current entry.
        CIPInfo info;
        return manager().getCurrentIP(info) ? info.toString() : std::string();
    }

    // The gateway's links of local clients, in creation order.
    std::vector<LSmartPointer<CRemoteBrokerProxy>> acceptors()
    {
        // Returns a copy, because the handler factory may append while a test walks the list.
        // Restarts don't empty it: a test should look at the links added since it began, not at
        // index 0.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_acceptors;
    }

    // The host's stop: off the bus, links closed, the broker stopped and
    // gone, all while the process's pools still stand.
    static void stop()
    {
        // Without this check, a run in which no test used the gateway would build one here just to
        // tear it down.
        if (!s_started)
            return;
        CGateway& gateway = instance();
        // The order matters: the manager leaves the bus while the broker still exists, then the
        // parts go, and the installed context goes last. Until then the accessors don't fall back
        // to the process's earlier broker and links while these are being destroyed.
        gateway.manager().unregisterBroker();
        gateway.m_parts.reset();
        gateway.m_installed.reset();
    }

    LSmartPointer<CPassingFilter> filter;

private:
    static inline bool s_started = false;

    CGateway()
    {
        systemMessageSetInstance();
        m_parts = std::make_unique<CBusParts>();
        // Installed before the broker starts and the manager registers, so that whatever they look
        // up through the accessors is already this gateway's.
        m_installed = std::make_unique<CInstalledContext>(m_parts->context());
        CMessageBroker* broker = &m_parts->context().broker;
        broker->setDefaultRequestTimeout(20);
        broker->start();
        for (const char* kind : {"DB", "RPT", "AUTH"})
            broker->addServerKind(kind);
        broker->setLinkManager(&manager());
        filter = new CPassingFilter;
        manager().registerBroker();
        manager().setEncryption(true);
        manager().setFilteringStrategy(LSmartPointer<CMessageFilteringStrategy>(filter.raw()));
        // Two factories for two directions: this one makes the links to servers, the one below the
        // links of local clients that connect to the listener.
        manager().setConnectionHandlerFactory(&createMultiIPServerLink);
        manager().setHandlerFactory([this] {
            LSmartPointer<CBaseConnectionHandler> handler(new CConnectionHandler);
            LSmartPointer<CRemoteBrokerProxy> link(new CRelayingAcceptor(handler));
            std::lock_guard<std::mutex> guard(m_lock);
            // The list keeps a counted reference, so a test can still examine a link after its
            // connection has closed.
            m_acceptors.push_back(link);
            return handler;
        });
        // Port 0 asks for any free port. Listening itself starts in restart().
        manager().addServerPort(0);
        s_started = true;
    }

    std::unique_ptr<CBusParts> m_parts;
    std::unique_ptr<CInstalledContext> m_installed;
    uint16_t m_port = 0;
    std::string m_listPath;
    std::mutex m_lock;
    std::vector<LSmartPointer<CRemoteBrokerProxy>> m_acceptors;
};

// Runs after the last test but before static objects are destroyed, which is too late for a broker
// with running tasks.
class CGatewayEnvironment : public ::testing::Environment {
public:
    void TearDown() override { CGateway::stop(); }
};
// Being inline, the variable exists once however many test sources include this header, so the
// environment is registered once. The test framework owns and deletes it.
inline ::testing::Environment* const g_gatewayEnvironment =
    ::testing::AddGlobalTestEnvironment(new CGatewayEnvironment);

// A bus subscriber of the link events ("CLOSED.NET.ADM" and the others).
class CLinkEventRecorder : public ISubscriber {
public:
    void registerBroker() override {}
    void unregisterBroker() override {}
    void onEvent(const LMessagePtr<CWyvMessage>& event) { m_inbox.add(event); }
    void onResponse(const LMessagePtr<CWyvMessage>& response) { m_inbox.add(response); }
    // The recorder must already be held by an LSmartPointer, since the subscription takes a
    // counted pointer to it. Updates and the answer land in the same inbox, so a test tells them
    // apart by message type.
    template <typename Request>
    void subscribe(const char* address)
    {
        LMessagePtr<CWyvMessage> request(Request::createFromAddressText(address, 0));
        CMessageBroker::instance()->subscribe(request, LSmartPointer<IFilter>(), LSmartPointer<IServiceRequestor>(this),
                                              static_cast<MessageHandler>(&CLinkEventRecorder::onEvent),
                                              static_cast<MessageHandler>(&CLinkEventRecorder::onResponse), 0,
                                              EBrokerMode::SecondTask);
    }
    peers::CInbox& inbox() { return m_inbox; }

private:
    peers::CInbox m_inbox;
};

// A loopback address that refuses connections.
inline std::string closedPort() { return "127.0.0.1:" + std::to_string(closedLoopbackPort()); }

// A loopback listener that accepts and then says nothing.
class CSilentServer {
public:
    // Never calls accept(): the system completes connections from the backlog by itself, so a
    // client sees an open link on which nothing arrives. The port is left at zero for bind to
    // choose, then read back with getsockname.
    CSilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
    }
    ~CSilentServer() { ::close(m_fd); }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A query of the system family (DAStoredQueryReq) with a chosen id.
inline LMessagePtr<CWyvMessage> query(const char* at, uint32_t transactionId)
{
    LMessagePtr<CWyvMessage> m(
        buildMessage<CQueryRequest>(120, [&](CQueryRequest* q) { q->initText(typeDefinition(104), at, 0); }));
    // Set on the finished message, so a test can recognise its own query by an id it picked.
    m->setTransactionIdInPlace(transactionId);
    return m;
}

// Tests the condition before the clock, so it runs at least once even with a zero timeout. It runs
// again about every 5 ms on the caller's thread, so it should be cheap, repeatable and take the
// locks its data needs.
template <typename Pred>
bool eventually(Pred&& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace wyv::test
