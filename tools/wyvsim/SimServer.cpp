// The simulated service's listeners, publisher and control commands.
#include "tools/wyvsim/SimState.h"
#include "tools/wyvsim/SimNews.h"
#include "tools/wyvsim/SimSecurity.h"

#include "sys/connection/ConnectionHandler.h"
#include "sys/error/WyvException.h"
#include "sys/message/WyvMessage.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <tuple>

namespace wyv::sim {

void CSimServer::CState::logRequest(const std::string& type, const std::string& address)
{
    std::lock_guard<std::mutex> guard(logLock);
    if (requestLog.is_open())
        requestLog << type << '\t' << address << std::endl; // flushed: tests read it while we run
}

std::vector<LSmartPointer<CSimLink>> CSimServer::CState::liveLinks() const
{
    std::lock_guard<std::mutex> guard(lock);
    return {links.begin(), links.end()};
}

void CSimServer::CState::dropLink(CSimLink* link)
{
    std::lock_guard<std::mutex> guard(lock);
    links.remove_if([&](const LSmartPointer<CSimLink>& l) { return l.raw() == link; });
    symbols.dropLink(link);
}

namespace {

int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void CSimServer::CState::publish()
{
    using Clock = std::chrono::steady_clock;
    auto anchor = Clock::now();
    double anchorRate = -1;
    uint64_t ticksAtAnchor = 0, ticks = 0;
    bool lagging = false; // a lag was set: what it held back still goes out
    // The number of each feed's last event at each address ("quotes ADDRESS"),
    // for the feeds that count their own (publisher only).
    std::map<std::string, uint32_t> numbers;
    uint64_t skipped = 0;
    auto nextBehindLine = anchor;
    std::unique_lock<std::mutex> l(lock);
    while (!stopping) {
        const double rate = options.rate;
        const auto now = Clock::now();
        if (rate != anchorRate) { // a new rate counts from now
            anchor = now;
            anchorRate = rate;
            ticksAtAnchor = ticks;
        }
        if (const int lag = lagMs.load(); lag > 0 || lagging) {
            // Lagging snapshots go out within a tenth of their lag.
            const std::vector<LSmartPointer<CSimLink>> all(links.begin(), links.end());
            l.unlock();
            bool held = false;
            for (const auto& link : all)
                held = link->sendDueSnapshots() || held;
            l.lock();
            lagging = lag > 0 || held;
        }
        if (rate <= 0) {
            wake.wait_for(l, std::chrono::milliseconds(lagging ? 10 : 100));
            continue;
        }
        const double elapsed = std::chrono::duration<double>(now - anchor).count();
        const uint64_t due = ticksAtAnchor + static_cast<uint64_t>(elapsed * rate);
        // A stall is not made up in one burst of more than a second's worth,
        // and is said: the ticks skipped send nothing and number nothing.
        if (due > ticks + static_cast<uint64_t>(rate) + 1) {
            const uint64_t behind = due - static_cast<uint64_t>(rate) - 1 - ticks;
            skipped += behind;
            if (now >= nextBehindLine) {
                std::fprintf(stderr,
                             "wyvsim: cannot keep the rate of %g events a second a subscription: %llu ticks "
                             "skipped (%llu so far)\n",
                             rate, static_cast<unsigned long long>(behind), static_cast<unsigned long long>(skipped));
                nextBehindLine = now + std::chrono::seconds(1);
            }
            ticks += behind;
        }
        if (ticks >= due) {
            const double next = static_cast<double>(due + 1 - ticksAtAnchor) / rate;
            auto until = anchor + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(next));
            if (lagging)
                until = std::min(until, now + std::chrono::milliseconds(10));
            wake.wait_until(l, until);
            continue;
        }
        const std::vector<LSmartPointer<CSimLink>> targets(links.begin(), links.end());
        const auto hook = publishHook;
        std::map<std::string, uint32_t> sent;
        sending = true;
        const uint64_t changes = rateChanges.load();
        l.unlock();
        for (; ticks < due && rateChanges.load() == changes; ++ticks) {
            // A tick's event of a feed at an address is built once, numbered
            // once, and the same for every link that streams it: what each
            // subscriber holds is the number the address's last event carried.
            std::map<std::pair<const CSimFeed*, std::string>, std::pair<Message, bool>> built; // bool: to stamp
            if (silent.load())
                continue; // nothing goes out, and nothing is numbered
            // A copy a tick: the check of an event is then a lookup in a set of one or two.
            const std::set<std::string> watching = stamping.load() ? watchedAddresses() : std::set<std::string>{};
            std::vector<std::pair<uint64_t, uint32_t>> taken;
            for (const auto& link : targets) {
                taken.clear();
                for (const auto& s : link->tick()) {
                    const auto [at, fresh] = built.try_emplace({s.feed, s.address});
                    Message& m = at->second.first;
                    bool& stampDue = at->second.second;
                    if (fresh) {
                        stampDue = !watching.empty() && watching.count(s.address) != 0;
                        uint32_t n = 0;
                        try {
                            uint32_t& count = numbers[s.feed->name + " " + s.address];
                            n = s.feed->number ? s.feed->number(s.address) : count + 1;
                            m = s.feed->event(s.address, n);
                            count = n;
                        } catch (const CWyvException&) {
                            // refused at subscription; never stops the stream of others
                        }
                        // Stamped before its first send: a reader matches a
                        // frame by its sequence number, or its content by n.
                        if (hook && m)
                            hook(s.address, n, m->getSeqNumber());
                    }
                    // Read before the send: the reader may hold the frame before send returns.
                    const int64_t goes = stampDue ? monotonicNs() : 0;
                    if (m && link->send(m)) {
                        taken.emplace_back(s.id, m->getSeqNumber());
                        if (stampDue) {
                            stamp(s.address, m->getSeqNumber(), goes);
                            stampDue = false;
                        }
                    }
                }
                link->delivered(taken);
            }
            for (const auto& [key, b] : built)
                if (const Message& m = b.first)
                    sent[key.first->name + " " + key.second] = m->getSeqNumber();
        }
        l.lock();
        for (const auto& [key, n] : sent)
            lastSent[key] = n;
        sending = false;
        idle.notify_all();
    }
}

std::set<std::string> CSimServer::CState::watchedAddresses()
{
    std::lock_guard<std::mutex> guard(stampLock);
    std::set<std::string> out;
    for (const auto& [address, kept] : stamps)
        out.insert(address);
    return out;
}

void CSimServer::CState::stamp(const std::string& address, uint32_t seq, int64_t ns)
{
    std::lock_guard<std::mutex> guard(stampLock);
    auto& kept = stamps[address];
    kept.emplace_back(seq, ns);
    if (kept.size() > STAMPS_KEPT)
        kept.pop_front();
}

CSimServer::CSimServer(CSimOptions options) : m_state(std::make_shared<CState>(std::move(options))) {}

CSimServer::~CSimServer() { stop(); }

bool CSimServer::start(std::string& error)
{
    CState& s = *m_state;
    if (!s.options.requestLog.empty()) {
        // It names the users who logged in: the user's own, as every log.
        if (const int fd = ::open(s.options.requestLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
        s.requestLog.open(s.options.requestLog, std::ios::app);
        if (!s.requestLog) {
            error = "cannot write the request log " + s.options.requestLog;
            return false;
        }
    }
    s.manager = new CConnectionManager([&s]() -> LSmartPointer<CBaseConnectionHandler> {
        auto* handler = new CConnectionHandler;
        LSmartPointer<CSimLink> link(new CSimLink(s, handler));
        handler->addObserver(link.raw(), false);
        std::lock_guard<std::mutex> guard(s.lock);
        s.links.push_back(link);
        return handler;
    });
    // Accepted links pack what they send above 5,000 bytes, as servers do.
    s.manager->setCompression(1, 5000);
    s.manager->setKeepAlivePeriod(s.options.keepAliveSeconds);
    for (size_t i = 0; i < s.options.ports.size(); ++i) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(s.options.bindAddress);
        a.sin_port = htons(static_cast<uint16_t>(s.options.ports[i]));
        if (!s.manager->openAcceptor(a)) {
            error = "cannot listen on port " + std::to_string(s.options.ports[i]);
            return false;
        }
        // Read the port before taking our lock: the I/O thread's link
        // factory takes it under the manager's locks, never the other way.
        const int port = s.manager->acceptorPort(i);
        std::lock_guard<std::mutex> guard(s.lock);
        s.ports.push_back(port);
    }
    s.publisher = std::thread([&s] { s.publish(); });
    return true;
}

void CSimServer::stop()
{
    CState& s = *m_state;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.stopping = true;
    }
    s.wake.notify_all();
    s.idle.notify_all();
    if (s.publisher.joinable())
        s.publisher.join();
    if (s.manager)
        s.manager->closeAllConnections();
    std::lock_guard<std::mutex> guard(s.lock);
    s.links.clear();
}

std::vector<int> CSimServer::ports() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->ports;
}

void CSimServer::setPublishHook(std::function<void(const std::string&, uint32_t, uint32_t)> hook)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->publishHook = std::move(hook);
}

size_t CSimServer::linkCount() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->links.size();
}

size_t CSimServer::subscriptionCount() const
{
    size_t n = 0;
    for (const auto& link : m_state->liveLinks())
        n += link->subscriptions();
    return n;
}

namespace {

// A valid-looking application frame whose checksum is wrong.
std::vector<uint8_t> badChecksumFrame()
{
    const std::string address = "BAD.CHECK.SUM";
    std::vector<uint8_t> f;
    f.reserve(64);
    for (uint8_t b : {0x99, 0, 0, 0, 0x02, 2, 0, 1, 0, 0, 0, 1, 0})
        f.push_back(b);
    f.push_back(static_cast<uint8_t>(0x80 | (address.size() + 1)));
    for (char c : address)
        f.push_back(static_cast<uint8_t>(c));
    f.push_back(0); // the text's NUL
    f.push_back(0); // the checksum's place
    wire::store16(f.data() + 2, static_cast<uint16_t>(f.size()));
    f.back() = static_cast<uint8_t>(computeMessageChecksum(f.data(), static_cast<uint16_t>(f.size())) ^ 0x5A);
    return f;
}

std::vector<uint8_t> garbage(size_t n)
{
    std::mt19937 random(static_cast<unsigned>(n));
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) {
        b = static_cast<uint8_t>(random());
        if (b == 0x99) // no frame start: the peer must resynchronise on real data
            b = 0x98;
    }
    return bytes;
}

bool onOff(const std::string& word, bool& out)
{
    if (word == "on" || word.empty())
        out = true;
    else if (word == "off")
        out = false;
    else
        return false;
    return true;
}

} // namespace

std::string CSimServer::control(const std::string& line)
{
    if (auto reply = securityControl(line))
        return *reply;
    if (auto reply = newsControl(line))
        return *reply;
    CState& s = *m_state;
    std::istringstream in(line);
    std::string command, arg;
    in >> command >> arg;
    std::string rest;
    std::getline(in, rest);
    auto links = s.liveLinks();
    auto count = [&](const char* what) { return "ok " + std::string(what) + " " + std::to_string(links.size()); };
    auto number = [&](double& out) {
        try {
            size_t used = 0;
            out = std::stod(arg, &used);
            return used == arg.size() && out >= 0;
        } catch (const std::exception&) {
            return false;
        }
    };
    double v = 0;
    bool on = false;
    if (command == "symbols")
        return s.symbols.control(line);
    if (std::string reply; s.status->control(command, arg + rest, reply))
        return reply;
    if (std::string reply; s.oms->control(command, arg + rest, reply))
        return reply;
    if (std::string reply; s.omsViews.control(command, arg + rest, reply))
        return reply;
    if (command == "rate" || command == "parts" || command == "rows") {
        if (!number(v))
            return "error: " + command + " takes a number";
        {
            std::unique_lock<std::mutex> guard(s.lock);
            if (command == "rate") {
                s.options.rate = v;
                // Answered once what went at the old rate is out.
                s.rateChanges.fetch_add(1);
                s.idle.wait(guard, [&] { return !s.sending || s.stopping; });
            } else if (command == "parts") {
                s.options.parts = std::max(1, static_cast<int>(v));
            } else {
                s.options.rows = static_cast<int>(v);
            }
        }
        s.wake.notify_all();
        return "ok " + command + " " + arg;
    }
    if (command == "last") {
        // The sequence number of the feed's last event at the address (0: none yet).
        std::istringstream words(rest);
        std::string address;
        if (arg.empty() || !(words >> address))
            return "error: last FEED ADDRESS";
        std::lock_guard<std::mutex> guard(s.lock);
        const auto it = s.lastSent.find(arg + " " + address);
        return "ok last " + arg + " " + address + " " + std::to_string(it == s.lastSent.end() ? 0 : it->second);
    }
    if (command == "garbage") {
        if (arg.empty())
            arg = "64";
        if (!number(v) || v < 1 || v > 65536)
            return "error: garbage takes a byte count (1..65536)";
        for (auto& l : links)
            l->sendRaw(garbage(static_cast<size_t>(v)));
        return count("garbage");
    }
    if (command == "badsum") {
        for (auto& l : links)
            l->sendRaw(badChecksumFrame());
        return count("badsum");
    }
    if (command == "silence") {
        if (!onOff(arg, on))
            return "error: silence on|off";
        s.silent = on;
        s.manager->setKeepAlivePeriod(on ? 0 : s.options.keepAliveSeconds);
        return std::string("ok silence ") + (on ? "on" : "off");
    }
    if (command == "slow") {
        if (!number(v))
            return "error: slow takes milliseconds (0 ends it)";
        s.slowMs = static_cast<int>(v);
        return "ok slow " + arg;
    }
    if (command == "lag") {
        if (!number(v) || v > 600000)
            return "error: lag takes milliseconds (0 ends it)";
        s.lagMs = static_cast<int>(v);
        s.wake.notify_all();
        return "ok lag " + arg;
    }
    if (command == "close") {
        for (auto& l : links)
            l->close();
        return count("close");
    }
    if (command == "push") {
        std::lock_guard<std::mutex> guard(s.lock);
        s.options.push.clear();
        s.options.pushNothing = arg == "none";
        if (!s.options.pushNothing && !arg.empty()) {
            std::istringstream list(arg);
            for (std::string e; std::getline(list, e, ',');)
                s.options.push.push_back(e);
        }
        return "ok push " + (arg.empty() ? std::string("self") : arg);
    }
    if (command == "kick") {
        uint64_t session = 0;
        uint32_t code = 0x4000002; // the session ended while its account was asked for
        try {
            size_t used = 0;
            session = std::stoull(arg, &used, 0);
            if (used != arg.size())
                throw std::invalid_argument(arg);
            std::istringstream more(rest);
            std::string codeText;
            if (more >> codeText)
                code = static_cast<uint32_t>(std::stoul(codeText, nullptr, 0));
        } catch (const std::exception&) {
            return "error: kick SESSION [CODE]";
        }
        for (auto& l : links)
            if (l->closeSession(session, code))
                return "ok kick " + arg;
        return "error: no link holds session " + arg;
    }
    if (command == "sent") {
        // What a subscriber's newest value must be once the events stop.
        std::vector<std::pair<std::string, uint32_t>> sent;
        for (auto& l : links)
            l->lastSent(arg, sent);
        std::ostringstream out;
        out << "ok sent " << sent.size();
        for (const auto& [address, n] : sent)
            out << " " << address << "=" << n;
        return out.str();
    }
    if (command == "stamps") {
        // When each event of the address went out since the last ask; the
        // first ask starts watching it.
        if (arg.empty())
            return "error: stamps ADDRESS";
        std::deque<std::pair<uint32_t, int64_t>> kept;
        {
            std::lock_guard<std::mutex> guard(s.stampLock);
            kept.swap(s.stamps[arg]);
        }
        s.stamping.store(true);
        std::ostringstream out;
        out << "ok stamps " << kept.size();
        for (const auto& [seq, ns] : kept)
            out << " " << seq << "=" << ns;
        return out.str();
    }
    if (command == "status") {
        std::ostringstream out;
        out << "ok links " << links.size() << " subscriptions " << subscriptionCount();
        for (auto& l : links)
            out << " " << l->describe();
        return out.str();
    }
    return "error: unknown command " + command;
}

} // namespace wyv::sim
