#include "tools/wyvsim/SimStatus.h"

#include "tools/wyvsim/SimState.h"

#include "sys/connection/ConnectionHandler.h"
#include "da/message/CHeartBeatQryReq.h"
#include "da/message/CHeartBeatQryResp.h"
#include "da/message/CHeartBeatUpd.h"
#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"

#include <algorithm>
#include <ctime>
#include <sstream>

namespace wyv::sim {

namespace {

const char* const kStates[] = {"OFFLINE", "ONLINE", "RECOVERY", "START_RECOVERY", "DISCONNECTED"};

bool parseState(const std::string& text, uint8_t& state)
{
    for (uint8_t i = 0; i < 5; ++i)
        if (text == kStates[i]) {
            state = static_cast<uint8_t>(i + 1);
            return true;
        }
    try {
        size_t used = 0;
        const unsigned long n = std::stoul(text, &used);
        if (used != text.size() || n > 255)
            return false;
        state = static_cast<uint8_t>(n);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

TTime timeNow() { return TTime(static_cast<int32_t>(std::time(nullptr))); }

} // namespace

bool isSimStatusSource(const std::string& address)
{
    return startsWith(address, "FEED.MKTST.") || startsWith(address, "FEED.NWSST.") || startsWith(address, "HUB.") ||
           startsWith(address, "CLI.MKTST.") || startsWith(address, "WYVCLI.MKTST.") || address == "FEED.HB.CLI";
}

CSimStatus::CSimStatus() : m_beater([this] { beat(); }) {}

CSimStatus::~CSimStatus()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_beater.join();
}

CSimStatus::CSource& CSimStatus::sourceAt(const std::string& address) { return m_sources[address]; }

LMessagePtr<CWyvMessage> CSimStatus::statusEvent(const std::string& address, const CSource& source) const
{
    LMessagePtr<CMarketOnlineStatusUpd> update(CMarketOnlineStatusUpd::createFromAddressText(address.c_str(), 1));
    update->setMarketOnline(source.state);
    update->setMarketStatus(source.marketStatus);
    update->setMarketClosed(source.state != 2);
    update->setMarketTime(timeNow());
    if (!source.zone.empty())
        update->setMarketTimeZoneId(source.zone.c_str());
    update->setMarketTimeZoneOffset(source.offset);
    update->setHostName("wyvsim");
    update->seal();
    return update;
}

bool CSimStatus::handle(CSimLink& link, const LMessagePtr<CWyvMessage>& request)
{
    const uint16_t type = request->getTypeId();
    if (type != CMarketOnlineStatusQryReq::TYPE_ID && type != CHeartBeatQryReq::TYPE_ID)
        return false;
    const std::string address = request->getAddress();
    if (!isSimStatusSource(address))
        return false;
    bool subscribe = false;
    const CFieldValue flag = request->findFieldValue(CSubscription::FIELD_SUBSCRIBE);
    if (flag.data && flag.length == 1)
        subscribe = flag.data[0] != 0;
    LMessagePtr<CWyvMessage> answer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (type == CHeartBeatQryReq::TYPE_ID) {
            LMessagePtr<CHeartBeatQryResp> reply(CHeartBeatQryResp::createResponseTo(request, 1));
            reply->setHealthIndicator(m_health);
            answer = reply;
        } else {
            const CSource& source = sourceAt(address);
            LMessagePtr<CMarketOnlineStatusQryResp> reply(CMarketOnlineStatusQryResp::createResponseTo(request, 1));
            reply->setMarketOnline(source.state);
            reply->setMarketStatus(source.marketStatus);
            reply->setMarketClosed(source.state != 2);
            reply->setMarketTime(timeNow());
            if (!source.zone.empty())
                reply->setMarketTimeZoneId(source.zone.c_str());
            reply->setMarketTimeZoneOffset(source.offset);
            answer = reply;
        }
        if (subscribe && std::none_of(m_subscribers.begin(), m_subscribers.end(), [&](const CSubscriber& s) {
                return s.link.raw() == &link && s.address == address;
            }))
            m_subscribers.push_back({LSmartPointer<CSimLink>(&link), address, type == CHeartBeatQryReq::TYPE_ID});
    }
    answer->seal();
    link.send(answer);
    return true;
}

void CSimStatus::unsubscribe(CSimLink& link, const std::string& address)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_subscribers, [&](const CSubscriber& s) {
        return s.link.raw() == &link && (address.empty() || s.address == address);
    });
}

bool CSimStatus::control(const std::string& command, const std::string& arguments, std::string& reply)
{
    std::istringstream in(arguments);
    if (command == "mktst") {
        std::string address, stateText;
        int status = -1;
        in >> address >> stateText;
        if (!(in >> status))
            status = -1;
        uint8_t state = 0;
        if (!isSimStatusSource(address) || !parseState(stateText, state) || status > 255) {
            reply = "error: mktst ADDRESS STATE [STATUS]";
            return true;
        }
        std::vector<CSubscriber> to;
        LMessagePtr<CWyvMessage> event;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            CSource& source = sourceAt(address);
            source.state = state;
            if (status >= 0)
                source.marketStatus = static_cast<uint8_t>(status);
            event = statusEvent(address, source);
            for (const CSubscriber& s : m_subscribers)
                if (!s.heartbeat && s.address == address)
                    to.push_back(s);
        }
        for (CSubscriber& s : to)
            s.link->send(event);
        reply = "ok mktst " + address + " " + stateText + " " + std::to_string(to.size());
        return true;
    }
    if (command == "mktzone") {
        std::string address, zone;
        int offset = 0;
        if (!(in >> address >> zone >> offset) || !isSimStatusSource(address)) {
            reply = "error: mktzone ADDRESS ZONE OFFSET";
            return true;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        CSource& source = sourceAt(address);
        source.zone = zone;
        source.offset = static_cast<int16_t>(offset);
        reply = "ok mktzone " + address;
        return true;
    }
    if (command == "hb") {
        std::string what, value;
        in >> what >> value;
        std::lock_guard<std::mutex> guard(m_lock);
        if (what == "stop" || what == "start") {
            m_beating = what == "start";
        } else if (what == "health" && (value == "0" || value == "1")) {
            m_health = value == "1";
        } else if (what == "period") {
            try {
                const unsigned long ms = std::stoul(value);
                if (ms < 10 || ms > 3600000)
                    throw std::out_of_range(value);
                m_periodMs = static_cast<uint32_t>(ms);
            } catch (const std::exception&) {
                reply = "error: hb period MS (10..3600000)";
                return true;
            }
        } else {
            reply = "error: hb period MS | stop | start | health 0|1";
            return true;
        }
        m_wake.notify_all();
        reply = "ok hb " + what + (value.empty() ? "" : " " + value);
        return true;
    }
    return false;
}

void CSimStatus::beat()
{
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stopping) {
        m_wake.wait_for(guard, std::chrono::milliseconds(m_periodMs));
        if (m_stopping)
            break;
        if (!m_beating)
            continue;
        std::vector<CSubscriber> to;
        for (const CSubscriber& s : m_subscribers)
            if (s.heartbeat)
                to.push_back(s);
        const bool health = m_health;
        guard.unlock();
        for (CSubscriber& s : to) {
            LMessagePtr<CHeartBeatUpd> update(CHeartBeatUpd::createFromAddressText(s.address.c_str(), 1));
            update->setHealthIndicator(health);
            update->seal();
            if (!s.link->send(update))
                unsubscribe(*s.link, "");
        }
        guard.lock();
    }
}

} // namespace wyv::sim
