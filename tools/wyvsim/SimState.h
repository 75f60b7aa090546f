#pragma once
// Inside the simulated service: its shared state and the owner of one link.

#include "tools/wyvsim/SimFeeds.h"
#include "tools/wyvsim/SimOmsOrders.h"
#include "tools/wyvsim/SimOmsViews.h"
#include "tools/wyvsim/SimServer.h"
#include "tools/wyvsim/SimSymbols.h"
#include "tools/wyvsim/SimStatus.h"

#include "sys/connection/ConnTypes.h"
#include "sys/connection/ConnectionManager.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace wyv::sim {

class CSimLink;

struct CSimServer::CState {
    explicit CState(CSimOptions o) : options(std::move(o)) {}

    CSimOptions options; // rate, parts, rows, push change under `lock`
    CSimSymbols symbols{options.symbols};
    mutable std::mutex lock;
    std::list<LSmartPointer<CSimLink>> links;
    LSmartPointer<CConnectionManager> manager;
    std::vector<int> ports;
    uint64_t nextSession = 1000;
    std::atomic<bool> silent{false};
    std::atomic<int> slowMs{0};
    // Snapshots of new subscriptions leave this much later (as answers under
    // way, or lost, would), their events only after them.
    std::atomic<int> lagMs{0};
    std::function<void(const std::string&, uint32_t, uint32_t)> publishHook;
    // The number of the last event of each feed ("quotes ADDRESS") sent, under
    // `lock`: the same number every link that took it was sent.
    std::map<std::string, uint32_t> lastSent;
    // When each event of a watched address ("stamps ADDRESS") first went out:
    // its sequence number and the monotonic clock's nanoseconds, which every
    // process on the host reads alike, so a subscriber tells a gap of the
    // service's from one of the way. Under stampLock; a bounded tail each.
    static constexpr size_t STAMPS_KEPT = 100000;
    std::mutex stampLock;
    std::map<std::string, std::deque<std::pair<uint32_t, int64_t>>> stamps;
    std::atomic<bool> stamping{false};
    std::set<std::string> watchedAddresses();
    void stamp(const std::string& address, uint32_t seq, int64_t ns);
    std::unique_ptr<CSimStatus> status = std::make_unique<CSimStatus>();
    std::unique_ptr<CSimOmsOrders> oms = std::make_unique<CSimOmsOrders>();
    CSimOmsViews omsViews;

    std::mutex logLock;
    std::ofstream requestLog;
    void logRequest(const std::string& type, const std::string& address);

    // Publisher.
    std::thread publisher;
    std::condition_variable wake;
    bool stopping = false;
    // The publisher is sending a tick's events (under `lock`), and a new rate
    // was set: the sending stops at the next tick and tells `idle`.
    bool sending = false;
    std::atomic<uint64_t> rateChanges{0};
    std::condition_variable idle;
    void publish();

    std::vector<LSmartPointer<CSimLink>> liveLinks() const;
    void dropLink(CSimLink* link);
};

struct CSimSubscription {
    std::string address;
    const CSimFeed* feed;
    uint32_t sent = 0;
    bool streaming = false; // once its snapshot is out
    uint64_t id = 0;        // counted up as the link files them, so in its order
};

// Rank 2 owner of one accepted link.
class CSimLink : public CConnectionObserver {
public:
    CSimLink(CSimServer::CState& server, CConnectionHandler* handler);

    bool onMessage(CBaseConnectionHandler& handler, LMessagePtr<CWyvMessage>& message, bool final) override;
    bool onConnectionEvent(CBaseConnectionHandler& handler, int state, int value, const char* text) override;

    // False once the link has gone. Silence drops the message as if it had
    // gone out: a silent service keeps its subscribers.
    bool send(Message message);
    // Raw bytes past every filter: garbage and broken frames.
    bool sendRaw(const std::vector<uint8_t>& bytes);
    void close();
    std::string describe();

    // Closes a session of this link with a UserAccUpd; false when the link
    // does not hold it.
    bool closeSession(uint64_t session, uint32_t code);

    // The subscriptions that stream (their snapshots are out).
    std::vector<CSimSubscription> tick();
    // The link took these events of a tick: each subscription (its id, in the
    // order tick() gave them) and the number its subscriber now holds. One
    // walk for the tick: a lookup per event made the publisher fall behind
    // its rate with thousands of subscriptions.
    void delivered(const std::vector<std::pair<uint64_t, uint32_t>>& events);
    // Sends the lagging snapshots that are due; their subscriptions, if
    // still held, stream from then on. True while some are still to go.
    bool sendDueSnapshots();
    size_t subscriptions();
    // Each subscription to an address that starts with prefix, with the
    // number of the last event its link took (0: its snapshot).
    void lastSent(const std::string& prefix, std::vector<std::pair<std::string, uint32_t>>& out);

private:
    void onLogin(const CWyvMessage& request);
    void onApplication(const Message& message);
    void onAccountQuery(const Message& request);
    void answerGeneric(const Message& request, uint8_t resultCode);
    bool sendSnapshot(const CSimFeed& feed, const Message& request);

    CSimServer::CState& m_server;
    std::mutex m_lock;
    LSmartPointer<CConnectionHandler> m_handler;
    std::map<uint64_t, const CSimUser*> m_sessions;
    std::vector<CSimSubscription> m_subscriptions;
    uint64_t m_nextId = 1;
    struct CLagging {
        std::chrono::steady_clock::time_point due;
        const CSimFeed* feed;
        Message request;
    };
    std::vector<CLagging> m_lagging;
};

} // namespace wyv::sim
