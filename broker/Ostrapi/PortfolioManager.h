// The quote-subscription portfolio: counts, per instrument, how many client
// subscriptions hold it, and on two window timers hands the batches of
// instruments to add to the server portfolio (wanted, not subscribed) and to
// take out of it (unwanted, and subscribed for at least the grace period) to
// the worker's handlers. Their results move each instrument on:
//
//   0 not subscribed --subscribe pass--> 2 requested --SetSubscribed--> 1
//   1 subscribed --release pass (count 0, grace over)--> 3 --SetUnsubscribed--> 0
//
// Threads: the manager's window and timers belong to the thread that
// constructs it, which must pump messages. Every public call may come from
// any thread (host threads, the start thread, the worker): one lock guards
// the tables, and the handlers are called without it, so they may call back.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "broker/Ostrapi/PagedHashStore.h"
#include "platform/sync/Lockable.h"
#include "platform/winmsg/WinMsg.h"

namespace ostrapi {

class TPortfolioManager;

#pragma pack(push, 1)
struct TPMInstrumentRecord {
    std::uint32_t InstrumentId;
    std::uint8_t State;
    std::uint8_t Unused5[3];
    double SubscribedAt; // date-time, days
    std::int32_t Count;
    std::uint8_t Unused20[4];
};
#pragma pack(pop)
static_assert(sizeof(TPMInstrumentRecord) == 24);

struct TPMSubscriptionNode {
    std::uint32_t Slot;
    std::uint32_t InstrumentId;
    std::int32_t Count;
    TPMSubscriptionNode* Next;
};

struct TPMClientRecord {
    std::uint32_t ClientId;
    std::uint8_t Multi;
    TPMSubscriptionNode* First;
};

enum TPMState : std::uint8_t { pmsNotSubscribed = 0, pmsSubscribed = 1, pmsRequested = 2, pmsReleaseRequested = 3 };

using TPortfolioHandler = std::function<void(TPortfolioManager& manager, const std::vector<std::int32_t>& ids)>;
// Date-time now, in days since 1899-12-30.
using TPortfolioClock = std::function<double()>;

class TPortfolioManager {
public:
    static constexpr winmsg::UINT_PTR kSubscribeTimerId = 0x3E73F8C;
    static constexpr winmsg::UINT_PTR kReleaseTimerId = 0x50EA399;

    // Below 10 instruments or clients a page becomes 1,000; negative
    // intervals become 0 (a pass then runs at once instead of on a timer).
    TPortfolioManager(std::int32_t instrumentsPerPage, std::int32_t releaseIntervalMs, std::int32_t subscribeIntervalMs,
                      std::int32_t clientsPerPage, TPortfolioClock clock = {});
    ~TPortfolioManager();
    TPortfolioManager(const TPortfolioManager&) = delete;
    TPortfolioManager& operator=(const TPortfolioManager&) = delete;

    void SetHandlers(TPortfolioHandler subscribe, TPortfolioHandler release);

    std::int32_t NewMultiClient();
    std::int32_t NewSingleClient();
    // Throw std::runtime_error "Portfolio manager can not find client with
    // id=%d" and "Single type client is trying to affect more then one
    // instrument (CliId=%d)".
    void Subscribe(std::int32_t clientId, std::span<const std::int32_t> ids);
    void Subscribe(std::int32_t clientId, const std::vector<std::int32_t>& ids)
    {
        Subscribe(clientId, std::span<const std::int32_t>(ids));
    }
    void SubscribeOne(std::int32_t clientId, std::int32_t id) { Subscribe(clientId, std::span(&id, 1)); }
    void Unsubscribe(std::int32_t clientId, std::span<const std::int32_t> ids);
    void Unsubscribe(std::int32_t clientId, const std::vector<std::int32_t>& ids)
    {
        Unsubscribe(clientId, std::span<const std::int32_t>(ids));
    }
    void UnsubscribeOne(std::int32_t clientId, std::int32_t id) { Unsubscribe(clientId, std::span(&id, 1)); }
    void SetSubscribed(const std::vector<std::int32_t>& ids);
    void SetUnsubscribed(const std::vector<std::int32_t>& ids);
    void RemoveClient(std::int32_t clientId);
    void RemoveInstrument(std::int32_t id);
    void SetActive(bool active);
    bool Active() const;

    // The passes the timers run; public so that tests drive them directly.
    void SubscribePass();
    void ReleasePass();

    // Read-outs: an absent instrument answers state 0, count 0.
    std::uint8_t StateOf(std::int32_t id) const;
    std::int32_t CountOf(std::int32_t id) const;
    // The client's (instrument, count) pairs in list order.
    std::vector<std::pair<std::int32_t, std::int32_t>> NodesOf(std::int32_t clientId) const;
    bool SubscribeTimerRunning() const;
    bool ReleaseTimerRunning() const;
    winmsg::HWND Window() const { return FWindow; }
    double GracePeriodDays() const;
    std::int32_t SubscribeIntervalMs() const { return FSubscribeInterval; }
    std::int32_t ReleaseIntervalMs() const { return FReleaseInterval; }
    // Pages in use of the instrument, client and subscription node stores.
    struct TPages {
        std::int32_t Instruments, Clients, Nodes;
        std::int32_t InstrumentsPerPage, ClientsPerPage, NodesPerPage;
        bool operator==(const TPages&) const = default;
    };
    TPages Pages() const;

private:
    TPMClientRecord* ClientOrThrow(std::int32_t clientId) const WYV_REQUIRES(FLock);
    TPMInstrumentRecord* FindOrAddInstrument(std::uint32_t id) WYV_REQUIRES(FLock);
    TPMSubscriptionNode* AddNode(TPMClientRecord& client, std::uint32_t id) WYV_REQUIRES(FLock);
    void RemoveNode(TPMClientRecord& client, TPMSubscriptionNode* node) WYV_REQUIRES(FLock);
    void LowerCount(std::uint32_t id, std::int32_t by) WYV_REQUIRES(FLock);
    std::int32_t NewClient(bool multi) WYV_EXCLUDES(FLock);
    // Starts the timer, or answers true when the pass must run at once
    // (interval 0), which the caller does after unlocking.
    bool StartTimer(winmsg::UINT_PTR id, std::int32_t interval, bool& running) WYV_REQUIRES(FLock);
    void RunPending(bool subscribe, bool release);
    winmsg::LRESULT WndProc(winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam);

    mutable wyv::Mutex FLock;
    winmsg::HWND FWindow = 0;
    bool FSubscribeTimer WYV_GUARDED_BY(FLock) = false;
    bool FReleaseTimer WYV_GUARDED_BY(FLock) = false;
    std::int32_t FSubscribeInterval, FReleaseInterval;
    THashPageManager FInstruments WYV_GUARDED_BY(FLock);
    THashPageManager FClients WYV_GUARDED_BY(FLock);
    TPageManager FNodes WYV_GUARDED_BY(FLock);
    std::int32_t FNodeCount WYV_GUARDED_BY(FLock) = 0;
    std::uint32_t FNextClientId WYV_GUARDED_BY(FLock) = 0;
    TPortfolioHandler FSubscribeHandler WYV_GUARDED_BY(FLock);
    TPortfolioHandler FReleaseHandler WYV_GUARDED_BY(FLock);
    bool FActive WYV_GUARDED_BY(FLock) = false;
    TPortfolioClock FClock;
};

// Asks the manager for quotes on behalf of the data layer: message
// kQuoteRequestMessage to its window subscribes its client to instrument
// wParam (lParam not 0) or unsubscribes it (lParam 0). Window on the
// constructing thread.
class TPortfolioManagerMsgAdapter {
public:
    static constexpr winmsg::UINT kQuoteRequestMessage = 36797;

    // Throws std::runtime_error "TPortfolioManagerMsgAdapter.Create:
    // APortfolioManager not assigned" without a manager.
    TPortfolioManagerMsgAdapter(TPortfolioManager* manager, bool multi);
    ~TPortfolioManagerMsgAdapter();
    TPortfolioManagerMsgAdapter(const TPortfolioManagerMsgAdapter&) = delete;
    TPortfolioManagerMsgAdapter& operator=(const TPortfolioManagerMsgAdapter&) = delete;

    winmsg::HWND Window() const { return FWindow; }
    std::int32_t ClientId() const { return FClientId; }

private:
    winmsg::HWND FWindow = 0;
    TPortfolioManager* FManager;
    std::int32_t FClientId;
};

// Date-time now (UTC), days since 1899-12-30.
double NowDateTime();

} // namespace ostrapi
