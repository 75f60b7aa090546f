/*
 * Keeps client records, their linked lists of subscription nodes and one counted record per
 * instrument in step under a single lock. Subscribe and Unsubscribe change a node and its
 * instrument's count together, then ask StartTimer for a pass, which comes either from a window
 * timer through WndProc or at once through RunPending. A pass marks the matching instruments as
 * requested while locked and calls the handler after unlocking; SetSubscribed or SetUnsubscribed
 * then records the outcome. The adapter at the end turns window messages into calls for one
 * client, and its manager must outlive it.
 */
#include "broker/Ostrapi/PortfolioManager.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ostrapi {

double NowDateTime()
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // 86400000 is the milliseconds in a day and 25569 the days from 1899-12-30 to 1970-01-01. Noon
    // on 1 January 1970 is 43200000 ms, which gives 0.5 + 25569 = 25569.5.
    return static_cast<double>(ms) / 86400000.0 + 25569.0;
}

namespace {

std::int32_t PageOr1000(std::int32_t n) { return n < 10 ? 1000 : n; }

} // namespace

// The release interval comes before the subscribe interval in the parameters, and both are plain
// integers, so swapped arguments still compile. A node page has room for every pairing of one
// instrument page with one client page: 5 instruments and 20 clients per page become 1000 * 20 =
// 20000 nodes.
TPortfolioManager::TPortfolioManager(std::int32_t instrumentsPerPage, std::int32_t releaseIntervalMs,
                                     std::int32_t subscribeIntervalMs, std::int32_t clientsPerPage,
                                     TPortfolioClock clock)
    : FSubscribeInterval(subscribeIntervalMs < 0 ? 0 : subscribeIntervalMs),
      FReleaseInterval(releaseIntervalMs < 0 ? 0 : releaseIntervalMs),
      FInstruments(sizeof(TPMInstrumentRecord), PageOr1000(instrumentsPerPage)),
      FClients(sizeof(TPMClientRecord), PageOr1000(clientsPerPage)),
      FNodes(sizeof(TPMSubscriptionNode), PageOr1000(instrumentsPerPage) * PageOr1000(clientsPerPage)),
      FClock(clock ? std::move(clock) : TPortfolioClock(&NowDateTime))
{
    // The window comes last because its callback enters WndProc, which uses the stores, the
    // intervals and the clock set up above.
    FWindow = winmsg::CreateWindow(
        [this](winmsg::HWND h, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) { return WndProc(h, m, w, l); });
}

TPortfolioManager::~TPortfolioManager()
{
    {
        // With both handlers empty, a pass that starts after this block returns before it changes
        // an instrument's state. The lock is released again before the timers and the window are
        // taken down.
        wyv::LockGuard g(FLock);
        FSubscribeHandler = nullptr;
        FReleaseHandler = nullptr;
    }
    winmsg::KillTimer(FWindow, kSubscribeTimerId);
    winmsg::KillTimer(FWindow, kReleaseTimerId);
    winmsg::DestroyWindow(FWindow);
}

void TPortfolioManager::SetHandlers(TPortfolioHandler subscribe, TPortfolioHandler release)
{
    // A pass copies its handler while locked, so a batch already collected still goes to the
    // previous one. An empty handler makes its pass return early and leaves the instruments
    // waiting in their present state.
    wyv::LockGuard g(FLock);
    FSubscribeHandler = std::move(subscribe);
    FReleaseHandler = std::move(release);
}

std::int32_t TPortfolioManager::NewClient(bool multi)
{
    wyv::LockGuard g(FLock);
    TPMClientRecord record{FNextClientId, static_cast<std::uint8_t>(multi ? 1 : 0), nullptr};
    void* at = nullptr;
    FClients.AddRecord(&record, 0, at);
    // The id moves on only after the record was added, so a failed add uses up no id. Numbering
    // starts at 0, which makes 0 a real client id and not a "no client" mark.
    return static_cast<std::int32_t>(FNextClientId++);
}

std::int32_t TPortfolioManager::NewMultiClient() { return NewClient(true); }
std::int32_t TPortfolioManager::NewSingleClient() { return NewClient(false); }

// The result points into the client store, so callers use it only while they hold FLock. The
// exception leaves through the caller's guard, which unlocks.
TPMClientRecord* TPortfolioManager::ClientOrThrow(std::int32_t clientId) const
{
    auto* client = static_cast<TPMClientRecord*>(FClients.Find(static_cast<std::uint32_t>(clientId)));
    if (client == nullptr)
        throw std::runtime_error("Portfolio manager can not find client with id=" + std::to_string(clientId));
    return client;
}

TPMInstrumentRecord* TPortfolioManager::FindOrAddInstrument(std::uint32_t id)
{
    if (auto* r = static_cast<TPMInstrumentRecord*>(FInstruments.Find(id)))
        return r;
    // A new record is all zeros apart from its id: not subscribed, count 0, subscribed at time 0.
    // SetSubscribed on an unknown instrument therefore creates one that nobody wants, which a
    // release pass can pick up once the grace period is over.
    TPMInstrumentRecord record{};
    record.InstrumentId = id;
    void* at = nullptr;
    FInstruments.AddRecord(&record, 0, at);
    return static_cast<TPMInstrumentRecord*>(at);
}

TPMSubscriptionNode* TPortfolioManager::AddNode(TPMClientRecord& client, std::uint32_t id)
{
    TPMSubscriptionNode node{0, id, 0, nullptr};
    void* at = nullptr;
    const std::int32_t slot = FNodes.Add(&node, 0, at);
    auto* added = static_cast<TPMSubscriptionNode*>(at);
    // The slot is known only after Add, so it is written into the stored node and not the local
    // one. RemoveNode and RemoveClient need it to delete the node.
    added->Slot = static_cast<std::uint32_t>(slot);
    ++FNodeCount;
    // Walking the links and not the nodes makes an empty list and a longer one the same case. New
    // nodes go to the end, so NodesOf lists them in the order they were added. The node starts at
    // count 0, and the caller sets its count.
    TPMSubscriptionNode** link = &client.First;
    while (*link != nullptr)
        link = &(*link)->Next;
    *link = added;
    return added;
}

void TPortfolioManager::RemoveNode(TPMClientRecord& client, TPMSubscriptionNode* node)
{
    // The node is unlinked before its slot is deleted, because its Next field must be read while
    // the node still exists. A node that is not in this client's list is left alone.
    for (TPMSubscriptionNode** link = &client.First; *link != nullptr; link = &(*link)->Next)
        if (*link == node) {
            *link = node->Next;
            FNodes.Delete(static_cast<std::int32_t>(node->Slot));
            --FNodeCount;
            return;
        }
}

// Takes several subscriptions off at once and stops at 0: a count of 5 lowered by 3 becomes 2, and
// a count of 3 lowered by 5 becomes 0. An unknown instrument is ignored.
void TPortfolioManager::LowerCount(std::uint32_t id, std::int32_t by)
{
    auto* r = static_cast<TPMInstrumentRecord*>(FInstruments.Find(id));
    if (r != nullptr && r->Count != 0)
        r->Count = r->Count > by ? r->Count - by : 0;
}

bool TPortfolioManager::StartTimer(winmsg::UINT_PTR id, std::int32_t interval, bool& running)
{
    if (interval <= 0)
        return true;
    // A running timer is not set again, so a burst of subscriptions does not keep pushing the next
    // pass back.
    if (!running) {
        winmsg::SetTimer(FWindow, id, static_cast<winmsg::UINT>(interval));
        running = true;
    }
    return false;
}

// Call this after releasing FLock: each pass takes the lock itself and then calls its handler
// unlocked.
void TPortfolioManager::RunPending(bool subscribe, bool release)
{
    if (subscribe)
        SubscribePass();
    if (release)
        ReleasePass();
}

void TPortfolioManager::Subscribe(std::int32_t clientId, std::span<const std::int32_t> ids)
{
    if (ids.empty())
        return;
    bool runSubscribe = false, runRelease = false;
    {
        wyv::LockGuard g(FLock);
        TPMClientRecord* client = ClientOrThrow(clientId);
        if (!client->Multi && ids.size() > 1)
            throw std::runtime_error("Single type client is trying to affect more then one instrument (CliId=" +
                                     std::to_string(clientId) + ")");
        bool handled = false;
        try {
            for (std::int32_t signedId : ids) {
                const auto id = static_cast<std::uint32_t>(signedId);
                if (!client->Multi) {
                    TPMSubscriptionNode* node = client->First;
                    // A single client that asks again for its current instrument leaves the loop
                    // before the instrument's count is raised, so repeats still count as one
                    // subscription.
                    if (node != nullptr && node->InstrumentId == id) {
                        node->Count = 1;
                        handled = true;
                        break;
                    }
                    if (node != nullptr) {
                        // A single client switches instruments by reusing its one node. The old
                        // instrument must be lowered before the node's id is overwritten, since
                        // the node is the only record of what the client held.
                        LowerCount(node->InstrumentId, 1);
                        runRelease = StartTimer(kReleaseTimerId, FReleaseInterval, FReleaseTimer) || runRelease;
                        node->InstrumentId = id;
                        node->Count = 1;
                    } else {
                        AddNode(*client, id)->Count = 1;
                    }
                } else {
                    TPMSubscriptionNode* node = client->First;
                    // Duplicates add up for a multi client: the ids 7, 7 leave one node with count
                    // 2 and raise the instrument by 2, so two unsubscribes are needed to drop it.
                    // Searching first keeps one node per instrument in each list.
                    while (node != nullptr && node->InstrumentId != id)
                        node = node->Next;
                    if (node == nullptr)
                        node = AddNode(*client, id);
                    ++node->Count;
                }
                ++FindOrAddInstrument(id)->Count;
                handled = true;
            }
        } catch (...) {
            // Ids handled before the failure stay counted, so the timer is started for them before
            // the exception goes on.
            if (handled)
                runSubscribe = StartTimer(kSubscribeTimerId, FSubscribeInterval, FSubscribeTimer);
            throw;
        }
        if (handled)
            runSubscribe = StartTimer(kSubscribeTimerId, FSubscribeInterval, FSubscribeTimer);
    }
    RunPending(runSubscribe, runRelease);
}

void TPortfolioManager::Unsubscribe(std::int32_t clientId, std::span<const std::int32_t> ids)
{
    if (ids.empty())
        return;
    bool runRelease = false;
    {
        wyv::LockGuard g(FLock);
        TPMClientRecord* client = ClientOrThrow(clientId);
        // This test comes before the one for single clients, so a single client that holds nothing
        // may pass several ids without an exception.
        if (client->First == nullptr)
            return;
        if (!client->Multi && ids.size() > 1)
            throw std::runtime_error("Single type client is trying to affect more then one instrument (CliId=" +
                                     std::to_string(clientId) + ")");
        bool lowered = false;
        for (std::int32_t signedId : ids) {
            const auto id = static_cast<std::uint32_t>(signedId);
            TPMSubscriptionNode* node = client->First;
            while (node != nullptr && node->InstrumentId != id)
                node = node->Next;
            // A client can take back only what it holds, so it cannot use up another client's
            // subscriptions. With a node at count 2, the ids 7, 7, 7 lower it to 1, then to 0
            // where the node is removed, and the third finds no node and is skipped.
            if (node == nullptr || node->Count <= 0)
                continue;
            --node->Count;
            auto* r = static_cast<TPMInstrumentRecord*>(FInstruments.Find(id));
            if (r != nullptr && r->Count > 0) {
                --r->Count;
                lowered = true;
            }
            if (node->Count == 0)
                RemoveNode(*client, node);
        }
        if (lowered)
            runRelease = StartTimer(kReleaseTimerId, FReleaseInterval, FReleaseTimer);
    }
    RunPending(false, runRelease);
}

void TPortfolioManager::SetSubscribed(const std::vector<std::int32_t>& ids)
{
    wyv::LockGuard g(FLock);
    // One clock reading serves the whole batch, so its grace periods end together. A clock
    // supplied by the caller runs with FLock held, here and in ReleasePass.
    const double now = FClock();
    for (std::int32_t id : ids) {
        TPMInstrumentRecord* r = FindOrAddInstrument(static_cast<std::uint32_t>(id));
        r->State = pmsSubscribed;
        r->SubscribedAt = now;
    }
}

// Back in the first state, an instrument that gained a subscriber while its release was under way
// can be requested again by a subscribe pass.
void TPortfolioManager::SetUnsubscribed(const std::vector<std::int32_t>& ids)
{
    wyv::LockGuard g(FLock);
    for (std::int32_t id : ids)
        FindOrAddInstrument(static_cast<std::uint32_t>(id))->State = pmsNotSubscribed;
}

void TPortfolioManager::RemoveClient(std::int32_t clientId)
{
    wyv::LockGuard g(FLock);
    auto* client = static_cast<TPMClientRecord*>(FClients.Find(static_cast<std::uint32_t>(clientId)));
    if (client == nullptr)
        return;
    try {
        for (TPMSubscriptionNode* node = client->First; node != nullptr;) {
            // Next is read before the node's slot is deleted. Each node gives back its whole
            // count, so an instrument the client held twice drops by 2.
            TPMSubscriptionNode* next = node->Next;
            LowerCount(node->InstrumentId, node->Count);
            FNodes.Delete(static_cast<std::int32_t>(node->Slot));
            --FNodeCount;
            node = next;
        }
    } catch (...) {
        // Even when a step above fails, the client record goes away and does not stay behind with
        // links to deleted nodes.
        client->First = nullptr;
        FClients.Remove(static_cast<std::uint32_t>(clientId));
        throw;
    }
    client->First = nullptr;
    FClients.Remove(static_cast<std::uint32_t>(clientId));
}

void TPortfolioManager::RemoveInstrument(std::int32_t signedId)
{
    wyv::LockGuard g(FLock);
    const auto id = static_cast<std::uint32_t>(signedId);
    if (FInstruments.Find(id) == nullptr)
        return;
    // Run by ForEachUsed under the lock taken above, which the analysis
    // does not follow into the store's loop.
    FClients.ForEachUsed([&](std::int32_t, std::uint8_t* at) WYV_NO_THREAD_SAFETY_ANALYSIS {
        auto* client = reinterpret_cast<TPMClientRecord*>(at);
        for (TPMSubscriptionNode* node = client->First; node != nullptr; node = node->Next)
            if (node->InstrumentId == id) {
                RemoveNode(*client, node);
                // The walk must stop here because the node just deleted can no longer supply its
                // Next. Nothing is missed, since a client has at most one node per instrument.
                break;
            }
        return true;
    });
    FInstruments.Remove(id);
}

void TPortfolioManager::SetActive(bool active)
{
    bool runSubscribe = false, runRelease = false;
    {
        wyv::LockGuard g(FLock);
        if (FActive == active)
            return;
        FActive = active;
        // Both timers are asked for on a change in either direction. When switched off with an
        // interval of 0, the passes run at once but return at their FActive test.
        runSubscribe = StartTimer(kSubscribeTimerId, FSubscribeInterval, FSubscribeTimer);
        runRelease = StartTimer(kReleaseTimerId, FReleaseInterval, FReleaseTimer);
    }
    RunPending(runSubscribe, runRelease);
}

bool TPortfolioManager::Active() const
{
    wyv::LockGuard g(FLock);
    return FActive;
}

// The result is compared with differences between clock readings, so it is in days: an interval of
// 1000 gives 0.001 day, or 86.4 seconds.
double TPortfolioManager::GracePeriodDays() const
{
    // An interval of 0 releases at the first pass.
    return FReleaseInterval > 0 ? std::fabs(1.0 / FReleaseInterval) : 0.0;
}

TPortfolioManager::TPages TPortfolioManager::Pages() const
{
    wyv::LockGuard g(FLock);
    return TPages{FInstruments.PageCount(),      FClients.PageCount(),      FNodes.PageCount(),
                  FInstruments.RecordsPerPage(), FClients.RecordsPerPage(), FNodes.RecordsPerPage()};
}

void TPortfolioManager::SubscribePass()
{
    std::vector<std::int32_t> batch;
    TPortfolioHandler handler;
    {
        wyv::LockGuard g(FLock);
        if (!FActive) {
            if (FSubscribeInterval > 0) {
                // While inactive, the timer is begun afresh. The flag has to be cleared first, as
                // StartTimer does nothing for a timer marked as running.
                winmsg::KillTimer(FWindow, kSubscribeTimerId);
                FSubscribeTimer = false;
                StartTimer(kSubscribeTimerId, FSubscribeInterval, FSubscribeTimer);
            }
            return;
        }
        if (!FSubscribeHandler)
            return;
        FInstruments.ForEachUsed([&](std::int32_t, std::uint8_t* at) {
            auto* r = reinterpret_cast<TPMInstrumentRecord*>(at);
            if (r->State == pmsNotSubscribed && r->Count > 0) {
                // Marking the instrument while locked keeps the next pass from sending it again
                // before the handler's result arrives.
                r->State = pmsRequested;
                batch.push_back(static_cast<std::int32_t>(r->InstrumentId));
            }
            return true;
        });
        handler = FSubscribeHandler;
    }
    if (!batch.empty())
        handler(*this, batch);
}

void TPortfolioManager::ReleasePass()
{
    std::vector<std::int32_t> batch;
    TPortfolioHandler handler;
    {
        wyv::LockGuard g(FLock);
        if (!FActive) {
            if (FReleaseInterval > 0) {
                winmsg::KillTimer(FWindow, kReleaseTimerId);
                FReleaseTimer = false;
                StartTimer(kReleaseTimerId, FReleaseInterval, FReleaseTimer);
            }
            return;
        }
        if (!FReleaseHandler)
            return;
        const double now = FClock();
        const double grace = GracePeriodDays();
        FInstruments.ForEachUsed([&](std::int32_t, std::uint8_t* at) {
            auto* r = reinterpret_cast<TPMInstrumentRecord*>(at);
            // An instrument still in the requested state is not released, even with no subscribers
            // left; it must first be reported as subscribed. With a grace of 0.001 and
            // SubscribedAt 45000.0, a pass at 45000.0005 leaves it and one at 45000.002 takes it.
            if (r->State == pmsSubscribed && r->Count == 0 && now - r->SubscribedAt >= grace) {
                r->State = pmsReleaseRequested;
                batch.push_back(static_cast<std::int32_t>(r->InstrumentId));
            }
            return true;
        });
        handler = FReleaseHandler;
    }
    if (!batch.empty())
        handler(*this, batch);
}

std::uint8_t TPortfolioManager::StateOf(std::int32_t id) const
{
    wyv::LockGuard g(FLock);
    auto* r = static_cast<const TPMInstrumentRecord*>(FInstruments.Find(static_cast<std::uint32_t>(id)));
    return r ? r->State : 0;
}

std::int32_t TPortfolioManager::CountOf(std::int32_t id) const
{
    wyv::LockGuard g(FLock);
    auto* r = static_cast<const TPMInstrumentRecord*>(FInstruments.Find(static_cast<std::uint32_t>(id)));
    return r ? r->Count : 0;
}

std::vector<std::pair<std::int32_t, std::int32_t>> TPortfolioManager::NodesOf(std::int32_t clientId) const
{
    wyv::LockGuard g(FLock);
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    // Unlike StateOf and CountOf, this throws for an unknown id. The pairs are copies, so they
    // stay usable after the lock is released.
    for (const TPMSubscriptionNode* n = ClientOrThrow(clientId)->First; n != nullptr; n = n->Next)
        out.emplace_back(static_cast<std::int32_t>(n->InstrumentId), n->Count);
    return out;
}

bool TPortfolioManager::SubscribeTimerRunning() const
{
    wyv::LockGuard g(FLock);
    return FSubscribeTimer;
}

bool TPortfolioManager::ReleaseTimerRunning() const
{
    wyv::LockGuard g(FLock);
    return FReleaseTimer;
}

winmsg::LRESULT TPortfolioManager::WndProc(winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM wParam,
                                           winmsg::LPARAM lParam)
{
    if (msg == winmsg::WM_TIMER && wParam == kSubscribeTimerId) {
        SubscribePass();
        return 0;
    }
    if (msg == winmsg::WM_TIMER && wParam == kReleaseTimerId) {
        ReleasePass();
        return 0;
    }
    return winmsg::DefWindowProc(hwnd, msg, wParam, lParam);
}

TPortfolioManagerMsgAdapter::TPortfolioManagerMsgAdapter(TPortfolioManager* manager, bool multi) : FManager(manager)
{
    if (manager == nullptr)
        throw std::runtime_error("TPortfolioManagerMsgAdapter.Create: APortfolioManager not assigned");
    // The client is created before the window because the window's callback uses FClientId. The
    // null check above has to come before both.
    FClientId = multi ? manager->NewMultiClient() : manager->NewSingleClient();
    FWindow = winmsg::CreateWindow([this](winmsg::HWND h, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) {
        if (m != kQuoteRequestMessage)
            return winmsg::DefWindowProc(h, m, w, l);
        // Requests come from the data layer's own timer: a failure here is
        // the manager's, and must not leave the message loop.
        try {
            if (l != 0)
                FManager->SubscribeOne(FClientId, static_cast<std::int32_t>(w));
            else
                FManager->UnsubscribeOne(FClientId, static_cast<std::int32_t>(w));
        } catch (const std::exception&) {
        }
        return winmsg::LRESULT{0};
    });
}

TPortfolioManagerMsgAdapter::~TPortfolioManagerMsgAdapter()
{
    // The window goes first so that no later message can subscribe through a client that is being
    // removed. RemoveClient then gives back the counts this client still holds.
    winmsg::DestroyWindow(FWindow);
    try {
        FManager->RemoveClient(FClientId);
    } catch (const std::exception&) {
    }
}

} // namespace ostrapi
