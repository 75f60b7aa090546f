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
// Threads: handlers may run at once on both broker threads; the lock keeps
// the list.

#include "sys/EventServiceBroker/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace wyv {

class CMessageBroker;

class CMarketMovers : public ICacheable {
public:
    static constexpr uint16_t POSITIONS = 20;
    enum ListAction : uint8_t { REMOVE = 1, ADD = 2, MODIFY = 3 };

    struct CEntry {
        std::string securityAddress; // empty: a free position
        int64_t tradedVolume = 0;
    };

    explicit CMarketMovers(bool publishVolumes = false);
    ~CMarketMovers() override;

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
    bool publishesVolumes() const { return m_publishVolumes; }

private:
    std::string m_name;
    LSmartPointer<CAddress> m_ownAddress;
    bool m_cacheMode = false;
    bool m_registered = false;
    bool m_publishVolumes;
    mutable std::recursive_mutex m_lock;
    std::array<CEntry, POSITIONS> m_entries;
    CMessageBroker* m_broker;
};

} // namespace wyv
