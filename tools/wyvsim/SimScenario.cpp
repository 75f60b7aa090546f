#include "tools/wyvsim/SimScenario.h"

#include "da/message/CPriceQryReq.h"
#include "da/message/CPriceQryResp.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CTradeQryReq.h"
#include "da/message/CTradeQryResp.h"
#include "da/message/CTradeUpd.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace wyv::sim {

namespace {

struct CScenarioInstrument {
    int32_t open = 0, high = 0, low = 0, close = 0;
    uint64_t volume = 0;
    uint32_t trades = 0;
    std::string note;
    std::vector<int32_t> ticks;
};

struct CScenarioTrade {
    int32_t price;
    int32_t volume;
    uint16_t buyer, seller;
};

struct CScenario {
    std::map<std::string, CScenarioInstrument> instruments;
    std::map<std::string, std::vector<CScenarioTrade>> trades;
};

std::unique_ptr<const CScenario> g_scenario;

// Dollars to the wire's thousandths.
int32_t priceOf(const std::string& text) { return static_cast<int32_t>(std::llround(std::stod(text) * 1000)); }

template <typename T>
Message sealed(LMessagePtr<T> m)
{
    m->seal();
    return Message(m);
}

TTime now() { return TTime(static_cast<int32_t>(::time(nullptr))); }

int32_t tickOf(const CScenarioInstrument& i, uint32_t n)
{
    return i.ticks.empty() ? i.close : i.ticks[n % i.ticks.size()];
}

void fillPrice(CPriceItem& p, const CScenarioInstrument& i, uint32_t n)
{
    const int32_t last = tickOf(i, n), before = n ? tickOf(i, n - 1) : i.close;
    p.setOpeningPrice(i.open);
    p.setHighPrice(i.high);
    p.setLowPrice(i.low);
    p.setClosingPrice(i.close);
    p.setLastPrice(last);
    p.setTotalTradedVolume(i.volume);
    p.setNumberOfTrades(i.trades + n);
    p.setLastTradedTime(now());
    p.setLastPriceMovement(static_cast<uint8_t>(last > before ? 1 : last < before ? 2 : 3));
    if (!i.note.empty())
        p.setStatusNote(i.note.c_str());
}

void fillTrade(CTradeItem& t, const CScenarioTrade& trade, uint32_t id)
{
    t.setTradeID(id);
    t.setTradePrice(trade.price);
    t.setTradeVolume(trade.volume);
    t.setTradeTime(now());
    t.setBuyBrokerNumber(trade.buyer);
    t.setSellBrokerNumber(trade.seller);
}

// The scenario's feed of one type over a fallback for the other addresses.
CSimFeed wrap(uint16_t type, const CSimFeed* fallback)
{
    const CScenario& s = *g_scenario;
    CSimFeed feed{type, fallback->name, nullptr, nullptr};
    std::function<Message(const CWyvMessage&)> own;
    std::function<Message(const std::string&, uint32_t)> ownEvent;
    std::function<bool(const std::string&)> listed;
    if (type == CPriceQryReq::TYPE_ID) {
        listed = [&s](const std::string& a) { return s.instruments.count(a) != 0; };
        own = [&s](const CWyvMessage& request) {
            LMessagePtr<CPriceQryResp> r(
                CPriceQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
            auto p = r->addPriceGroup();
            fillPrice(*p, s.instruments.at(request.getAddress()), 0);
            p->closeGroup();
            return sealed(r);
        };
        ownEvent = [&s](const std::string& address, uint32_t n) {
            LMessagePtr<CPriceUpd> m(CPriceUpd::createFromAddressText(address.c_str(), n));
            auto p = m->addPriceGroup();
            fillPrice(*p, s.instruments.at(address), n);
            p->closeGroup();
            return sealed(m);
        };
    } else {
        listed = [&s](const std::string& a) { return s.trades.count(a) != 0; };
        own = [&s](const CWyvMessage& request) {
            LMessagePtr<CTradeQryResp> r(
                CTradeQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
            r->setFullSnapshot(true);
            auto list = r->addCOS();
            uint32_t id = 0;
            for (const CScenarioTrade& trade : s.trades.at(request.getAddress())) {
                auto t = list->addEntry();
                fillTrade(*t, trade, ++id);
                t->closeGroup();
            }
            list->closeGroup();
            return sealed(r);
        };
        ownEvent = [&s](const std::string& address, uint32_t n) {
            const auto& list = s.trades.at(address);
            LMessagePtr<CTradeUpd> m(CTradeUpd::createFromAddressText(address.c_str(), n));
            auto t = m->addTradeGroup();
            fillTrade(*t, list[n % list.size()], static_cast<uint32_t>(list.size()) + n);
            t->closeGroup();
            return sealed(m);
        };
    }
    if (fallback->parts)
        feed.parts = [=](const CWyvMessage& r) {
            return listed(r.getAddress()) ? std::vector<Message>{own(r)} : fallback->parts(r);
        };
    else
        feed.snapshot = [=](const CWyvMessage& r) { return listed(r.getAddress()) ? own(r) : fallback->snapshot(r); };
    feed.event = [=](const std::string& a, uint32_t n) { return listed(a) ? ownEvent(a, n) : fallback->event(a, n); };
    return feed;
}

bool parseLine(const std::string& line, CScenario& s, std::string& error)
{
    std::istringstream in(line);
    std::string kind, address;
    if (!(in >> kind) || kind[0] == '#')
        return true;
    if (!(in >> address)) {
        error = "an address is missing";
        return false;
    }
    if (kind == "instrument") {
        CScenarioInstrument& i = s.instruments[address];
        for (std::string pair; in >> pair;) {
            const size_t eq = pair.find('=');
            const std::string name = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
            if (name == "open")
                i.open = priceOf(value);
            else if (name == "high")
                i.high = priceOf(value);
            else if (name == "low")
                i.low = priceOf(value);
            else if (name == "close")
                i.close = priceOf(value);
            else if (name == "volume")
                i.volume = std::stoull(value);
            else if (name == "trades")
                i.trades = static_cast<uint32_t>(std::stoul(value));
            else if (name == "note")
                i.note = value;
            else if (name == "ticks") {
                std::istringstream list(value);
                for (std::string p; std::getline(list, p, ',');)
                    i.ticks.push_back(priceOf(p));
            } else {
                error = "unknown instrument value " + name;
                return false;
            }
        }
        return true;
    }
    if (kind == "trade") {
        std::string price;
        int32_t volume = 0;
        unsigned buyer = 0, seller = 0;
        if (!(in >> price >> volume)) {
            error = "trade ADDRESS PRICE VOLUME [BUYER SELLER]";
            return false;
        }
        in >> buyer >> seller;
        s.trades[address].push_back(
            {priceOf(price), volume, static_cast<uint16_t>(buyer), static_cast<uint16_t>(seller)});
        return true;
    }
    error = "unknown record " + kind;
    return false;
}

} // namespace

bool loadSimScenario(const std::string& path, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read the scenario " + path;
        return false;
    }
    auto scenario = std::make_unique<CScenario>();
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        ++number;
        try {
            if (!parseLine(line, *scenario, error)) {
                error = path + ":" + std::to_string(number) + ": " + error;
                return false;
            }
        } catch (const std::exception&) {
            error = path + ":" + std::to_string(number) + ": not a number";
            return false;
        }
    }
    g_scenario = std::move(scenario);
    return true;
}

const CSimFeed* scenarioFeed(uint16_t type, const CSimFeed* fallback)
{
    if (!g_scenario || !fallback || (type != CPriceQryReq::TYPE_ID && type != CTradeQryReq::TYPE_ID))
        return fallback;
    // One wrapped feed per fallback, kept for the process: subscriptions compare feeds by address.
    static std::mutex lock;
    static std::map<const CSimFeed*, std::unique_ptr<CSimFeed>> wrapped;
    std::lock_guard<std::mutex> guard(lock);
    auto& feed = wrapped[fallback];
    if (!feed)
        feed = std::make_unique<CSimFeed>(wrap(type, fallback));
    return feed.get();
}

} // namespace wyv::sim
