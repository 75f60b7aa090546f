#pragma once
// The simulated service's market and news status and its heartbeat: the
// sources FEED.MKTST.*, FEED.NWSST.*, HUB.* and CLI.MKTST.* (the order system
// and the markets a client library follows) answer MarketOnlineStatusQryReq
// with their state (ONLINE until a command moves it), market status, market
// time and time zone, and push a MarketOnlineStatusUpd to their subscribers at
// each change; FEED.HB.CLI answers HeartBeatQryReq and beats to its
// subscribers with HealthIndicator every period until stopped.
//
// Commands (CSimServer::control passes them on):
//   mktst ADDRESS ONLINE|OFFLINE|RECOVERY|START_RECOVERY|DISCONNECTED|N [STATUS]
//   mktzone ADDRESS ZONE-ID OFFSET-MINUTES
//   hb period MS | hb stop | hb start | hb health 0|1
//
// Threads: handle() runs on the I/O thread, control() on any, the beats on a
// thread of their own; one lock keeps the tables.

#include "sys/message/MessagePtr.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wyv::sim {

class CSimLink;

class CSimStatus {
public:
    CSimStatus();
    ~CSimStatus();
    CSimStatus(const CSimStatus&) = delete;
    CSimStatus& operator=(const CSimStatus&) = delete;

    // Takes a status or heartbeat request of the link: true when it answered.
    bool handle(CSimLink& link, const LMessagePtr<CWyvMessage>& request);
    // Ends the link's subscriptions at the address (all of them for "").
    void unsubscribe(CSimLink& link, const std::string& address);
    // One command: false when it is not one of ours.
    bool control(const std::string& command, const std::string& arguments, std::string& reply);

private:
    struct CSource {
        uint8_t state = 2;
        uint8_t marketStatus = 16;
        std::string zone;
        int16_t offset = 0;
    };
    struct CSubscriber {
        LSmartPointer<CSimLink> link;
        std::string address;
        bool heartbeat;
    };

    CSource& sourceAt(const std::string& address);
    LMessagePtr<CWyvMessage> statusEvent(const std::string& address, const CSource& source) const;
    void beat();

    std::mutex m_lock;
    std::map<std::string, CSource> m_sources;
    std::vector<CSubscriber> m_subscribers;
    uint32_t m_periodMs = 10000;
    bool m_beating = true;
    bool m_health = true;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_beater;
};

// Whether the address is one of the status or heartbeat sources.
bool isSimStatusSource(const std::string& address);

} // namespace wyv::sim
