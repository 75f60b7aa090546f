#pragma once
// CMarketMovers: the cache of one market movers list ("X.MKTMVR.ASX"): 20
// ranked positions, each a security address and its traded volume. The cache
// framework creates it for a subscription of kind MKTMVR and forwards that
// subscription upstream on its behalf; the server's answer fills the list and
// makes the object the provider of VolumeMarketMoversQryReq at its address;
// the server's updates add, remove and modify single positions (and reach the
// local subscribers through the broker unchanged). A query is answered with
// all 20 positions, free ones with an empty address and volume 0.
//
// In computing mode (the configured construction, which the gateway never
// uses) the object ranks what its host reports through updateMover in one of
// five orders, answers queries from the ranking's top 20 and publishes the
// changes of that top 20 every period (MarketMoversRanking.cpp); the market
// going into RECOVERY clears everything.
//
// Threads: handlers may run at once on both broker threads, updateMover on
// the host's, the period on the timers' thread; the lock keeps the list, the
// ranking and the published entries, and nothing run under it calls back in.

#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "platform/sync/Lockable.h"

#include <ace/Event_Handler.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wyv {

class CMessageBroker;
class IStatusTimers;

// One ranked security (computing mode). A free entry has an empty address
// and every number 0.
struct CMarketMoverData {
    std::string securityAddress;
    int64_t volume = 0; // also kind 5's reference value
    uint64_t turnover = 0;
    double percentChange = 0;
    int64_t changeTenths = 0; // kind 5: (current - reference) x 1000 / reference
    int64_t currentValue = 0;
};

class CMarketMovers : public ACE_Event_Handler, public ICacheable {
public:
    enum ListKind : uint8_t { VOLUME = 1, TURNOVER = 2, PERCENT_GAIN = 3, PERCENT_LOSS = 4, CHANGE = 5 };
    static constexpr uint16_t POSITIONS = 20;
    enum ListAction : uint8_t { REMOVE = 1, ADD = 2, MODIFY = 3 };

    struct CEntry {
        std::string securityAddress; // empty: a free position
        int64_t tradedVolume = 0;
    };

    explicit CMarketMovers(bool publishVolumes = false);
    // Computing mode. A kind outside 1 to 5 ranks nothing (logged). timers:
    // the shared timer thread when null. Not owned.
    CMarketMovers(uint8_t kind, const LSmartPointer<CAddress>& ownAddress, std::vector<std::string> texts,
                  uint8_t period, bool publishVolumes, IStatusTimers* timers = nullptr);
    ~CMarketMovers() override;

    // Computing mode, before registerBroker.
    void setMarketStatusAddress(const LSmartPointer<CAddress>& address) { m_marketStatusAddress = address; }
    // Computing mode: starts the publication timer.
    void configure(const LMessagePtr<CWyvMessage>& argument) override;
    // Replaces the security's entry (old: what was reported for it last, a
    // free entry when nothing was).
    void updateMover(const CMarketMoverData& next, const CMarketMoverData& old);
    // The differences of the ranking's top 20 against what was published.
    void publishChanges();
    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;
    void marketOnlineStatusUpd(const LMessagePtr<CWyvMessage>& update);
    void marketOnlineStatusQryResp(const LMessagePtr<CWyvMessage>& response);
    void dumpLists() const;
    // The ranking's first n entries in reading order.
    std::vector<CMarketMoverData> ranked(size_t n) const;

    // Before the first message (the process's broker by default). Not owned.
    void setBroker(CMessageBroker& broker) { m_broker = &broker; }

    void registerBroker() override;
    void unregisterBroker() override;
    std::string getName() const override { return m_name; }
    // The own address; the name is its text up to the second-to-last dot.
    void setName(const std::string& name) override;
    void markChanged() override { m_cacheMode = true; }
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void startPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void stopPublishing(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;

    void receiveVolumeMarketMoversUpd(const LMessagePtr<CWyvMessage>& update);
    void receiveVolumeMarketMoversQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveVolumeMarketMoversQryReq(const LMessagePtr<CWyvMessage>& request);

    CEntry entryAt(uint16_t position) const;
    bool isRegistered() const { return m_registered; }
    bool publishesVolumes() const;

private:
    // The broker set, else the process's (made on first use only).
    CMessageBroker& bus() const;
    // Ascending by the kind's key, ties by address.
    struct CRankOrder {
        uint8_t kind;
        bool operator()(const CMarketMoverData& a, const CMarketMoverData& b) const;
    };
    using Ranking = std::set<CMarketMoverData, CRankOrder>;

    bool sameValue(const CMarketMoverData& a, const CMarketMoverData& b) const;
    // Visits at most n entries in the kind's reading order; stops when f says false.
    template <typename F>
    void readRanking(size_t n, F f) const WYV_REQUIRES(m_lock);
    void answerFromRanking(CWyvMessage& reply) const;

    mutable Mutex m_lock;
    uint8_t m_kind = 0;
    std::atomic<bool> m_changed{false};
    std::vector<std::string> m_texts;
    int32_t m_lastChangeTime WYV_GUARDED_BY(m_lock) = 0;
    long m_timerId = -1;
    uint8_t m_period = 0;
    LSmartPointer<CAddress> m_marketStatusAddress;
    // Made by the constructor of the computing mode.
    std::unique_ptr<Ranking> m_ranking WYV_PT_GUARDED_BY(m_lock);
    std::array<CMarketMoverData, POSITIONS> m_published WYV_GUARDED_BY(m_lock);
    std::atomic<uint8_t> m_marketState{5};
    IStatusTimers* m_timers = nullptr;
    std::string m_name;
    LSmartPointer<CAddress> m_ownAddress;
    bool m_cacheMode = false;
    bool m_registered = false;
    bool m_publishVolumes WYV_GUARDED_BY(m_lock);
    std::array<CEntry, POSITIONS> m_entries WYV_GUARDED_BY(m_lock);
    CMessageBroker* m_broker = nullptr;
};

} // namespace wyv
