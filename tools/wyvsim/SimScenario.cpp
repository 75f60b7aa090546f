/*
 * Reads a text scenario and answers price, trade, history, broker group and account requests from
 * it in place of the built-in simulation. loadSimScenario() parses the file into a private set and
 * publishes it once the whole file has been read without error. scenarioFeed() and scenarioQuery()
 * hand out wrappers that look up the current set when they answer; prices, trades and history for
 * unlisted addresses go to the fallback they were given. A published set is never changed, and an
 * answer keeps its own shared pointer to it, so it sees one set from start to end. Until a
 * scenario is loaded, both functions return the fallback itself.
 */
#include "tools/wyvsim/SimScenario.h"

#include "da/message/CAccountLinksQryResp.h"
#include "platform/text/ErrnoText.h"
#include "da/message/CDABrokerGroupQryResp.h"
#include "da/message/CHistoricalPriceQryResp.h"
#include "da/message/COrderGiverQryResp.h"
#include "da/message/CPriceQryReq.h"
#include "da/message/CPriceQryResp.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CSearchAccountQryResp.h"
#include "da/message/CTradeQryReq.h"
#include "da/message/CTradeQryResp.h"
#include "da/message/CTradeUpd.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace wyv::sim {

namespace {

// One instrument's quote, built up from the NAME=VALUE pairs of its lines. A value that no line
// gives stays zero or empty.
struct CScenarioInstrument {
    // In thousandths of a dollar, rounded by priceOf(): "1.5" is held as 1500.
    int32_t open = 0, high = 0, low = 0, close = 0;
    uint64_t volume = 0;
    uint32_t trades = 0;
    // One word, as the pairs of a line are split at blanks; sent as the status note when not
    // empty.
    std::string note;
    // Last prices that the events step through and then repeat. When empty, the last price stays
    // at the close.
    std::vector<int32_t> ticks;
};

struct CScenarioTrade {
    int32_t price;
    int32_t volume;
    // Both 0 when the line leaves the brokers out.
    uint16_t buyer, seller;
};

// One daily bar, with its prices in thousandths.
struct CScenarioDay {
    int32_t date; // seconds since 1970, UTC midnight
    int32_t open, high, low, close;
    uint64_t volume;
};

struct CScenarioGroup {
    uint16_t id;
    // The full name may be empty, and then isn't sent.
    std::string name, fullName;
};

// The order system's database: client accounts, the user's account links
// (kind account, adviser, group or broker, and its code) and each account's order givers.
struct CScenarioAccount {
    std::string id, name, brokerPid, scheduleCode;
};
struct CScenarioLink {
    // The kind is one of four words, checked by readAccountLink(). accountLinksQuery() relies on
    // that: it takes whatever isn't one of the first three as a broker.
    std::string kind, code;
};
struct CScenarioGiver {
    std::string account, name;
    // Sent as the sort order; the givers themselves stay in file order.
    uint16_t priority;
};

// Filled by the record readers while a file loads, and read-only once published. In the maps, the
// presence of an address is what makes the scenario answer for it.
struct CScenario {
    std::map<std::string, CScenarioInstrument> instruments;
    // A list is created by adding its first trade, so none is empty; the trade events divide by
    // its size.
    std::map<std::string, std::vector<CScenarioTrade>> trades;
    // readHistory() keeps the days in date order, oldest first.
    std::map<std::string, std::vector<CScenarioDay>> history;
    std::vector<CScenarioGroup> groups;
    std::vector<CScenarioAccount> accounts;
    std::vector<CScenarioLink> links;
    std::vector<CScenarioGiver> givers;
    std::vector<std::string> controls;
    std::vector<std::pair<std::string, std::string>> symbols; // address, name
};

// Rows [first, last) of part `part` of `parts`.
std::pair<size_t, size_t> partRows(size_t count, int part, int parts)
{
    // Neighbouring parts share a bound, so no row is lost or sent twice: 10 rows in 3 parts give
    // 0-3, 3-6 and 6-10. With fewer rows than parts, some ranges are empty. `parts` must not be 0.
    return {count * part / parts, count * (part + 1) / parts};
}

// Three parts give 0, 1 and 2. Callers use it only when there is more than one part.
uint8_t partialOf(int part, int parts) { return static_cast<uint8_t>(part == 0 ? 0 : part == parts - 1 ? 2 : 1); }

int32_t dateOf(const std::string& text)
{
    // Zeroed because strptime() sets just the date fields; the time of day must be 0 for timegm()
    // to give UTC midnight. The day after the epoch gives 86400. Text that doesn't parse throws,
    // which loadSimScenario() reports with the line number.
    std::tm t{};
    if (!strptime(text.c_str(), "%Y-%m-%d", &t))
        throw std::invalid_argument(text);
    return static_cast<int32_t>(timegm(&t));
}

// The scenario loaded last. Feeds and queries are made once a process
// (subscriptions compare feeds by address) and read the scenario when they
// answer, so one loaded after them (the next benchmark run of a process)
// is the one they serve, and the one it replaces lives while an answer
// still reads it.
std::mutex g_scenarioLock;
// Null until a load succeeds. The lock protects the pointer, not the contents, which are const.
std::shared_ptr<const CScenario> g_scenario;

// Copies the pointer under the lock. A caller has to keep that copy for as long as it uses
// references into the scenario, or a load in between could free it.
std::shared_ptr<const CScenario> currentScenario()
{
    std::lock_guard<std::mutex> guard(g_scenarioLock);
    return g_scenario;
}
// Queries without a class of their own: the system set's broker groups, the main set's price history.
constexpr uint16_t BROKER_GROUP_QRY_REQ = 156;
// 369, 398 and 8389 are also the numbers under which orderQueries() lists its built-in price
// history, accounts and account links.
constexpr uint16_t HISTORICAL_PRICE_QRY_REQ = 369;
constexpr uint16_t SEARCH_ACCOUNT_QRY_REQ = 398;
constexpr uint16_t ORDER_GIVER_QRY_REQ = 298;
constexpr uint16_t ACCOUNT_LINKS_QRY_REQ = 8389;

// Dollars to the wire's thousandths.
int32_t priceOf(const std::string& text) { return static_cast<int32_t>(std::llround(std::stod(text) * 1000)); }

TTime now() { return TTime(static_cast<int32_t>(::time(nullptr))); }

// With three ticks, event 4 takes ticks[1]. The test for an empty list also prevents a modulo by
// zero.
int32_t tickOf(const CScenarioInstrument& i, uint32_t n)
{
    return i.ticks.empty() ? i.close : i.ticks[n % i.ticks.size()];
}

// Fills the price group for both the snapshot (n = 0) and the events, so the two can't drift
// apart.
void fillPrice(CPriceItem& p, const CScenarioInstrument& i, uint32_t n)
{
    // The first tick is compared with the close, later ones with the tick before. With close 1005
    // and ticks 1000 and 1010, the snapshot is down, event 1 up, and event 2, back at 1000, down
    // again.
    const int32_t last = tickOf(i, n), before = n ? tickOf(i, n - 1) : i.close;
    p.setOpeningPrice(i.open);
    p.setHighPrice(i.high);
    p.setLowPrice(i.low);
    p.setClosingPrice(i.close);
    p.setLastPrice(last);
    p.setTotalTradedVolume(i.volume);
    // Goes up by one with each event, while the total volume stays as the scenario gives it.
    p.setNumberOfTrades(i.trades + n);
    p.setLastTradedTime(now());
    // 1 is up, 2 down and 3 unchanged.
    p.setLastPriceMovement(static_cast<uint8_t>(last > before ? 1 : last < before ? 2 : 3));
    if (!i.note.empty())
        p.setStatusNote(i.note.c_str());
}

// The id comes from the caller, and the time is the moment of sending, as the scenario has none
// for trades.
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
    // Keeps the fallback's name and number. The lambdas below capture the fallback as a pointer,
    // so it must outlive this feed.
    CSimFeed feed{type, fallback->name, nullptr, nullptr};
    feed.number = fallback->number;
    std::function<Message(const CScenario&, const CWyvMessage&)> own;
    std::function<Message(const CScenario&, const std::string&, uint32_t)> ownEvent;
    std::function<bool(const CScenario&, const std::string&)> listed;
    if (type == CPriceQryReq::TYPE_ID) {
        // Tests whether the scenario has the address. It has to come before the other two
        // functions, whose at() throws for an unknown one.
        listed = [](const CScenario& s, const std::string& a) { return s.instruments.count(a) != 0; };
        own = [](const CScenario& s, const CWyvMessage& request) {
            LMessagePtr<CPriceQryResp> r(
                CPriceQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
            auto p = r->addPriceGroup();
            fillPrice(*p, s.instruments.at(request.getAddress()), 0);
            p->closeGroup();
            return sealed(r);
        };
        ownEvent = [](const CScenario& s, const std::string& address, uint32_t n) {
            LMessagePtr<CPriceUpd> m(CPriceUpd::createFromAddressText(address.c_str(), n));
            auto p = m->addPriceGroup();
            fillPrice(*p, s.instruments.at(address), n);
            p->closeGroup();
            return sealed(m);
        };
    } else {
        // The remaining type is trades, as scenarioFeed() lets just prices and trades through.
        listed = [](const CScenario& s, const std::string& a) { return s.trades.count(a) != 0; };
        own = [](const CScenario& s, const CWyvMessage& request) {
            LMessagePtr<CTradeQryResp> r(
                CTradeQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
            r->setFullSnapshot(true);
            auto list = r->addCOS();
            // Snapshot trades are numbered from 1 in file order.
            uint32_t id = 0;
            for (const CScenarioTrade& trade : s.trades.at(request.getAddress())) {
                auto t = list->addEntry();
                fillTrade(*t, trade, ++id);
                t->closeGroup();
            }
            list->closeGroup();
            return sealed(r);
        };
        ownEvent = [](const CScenario& s, const std::string& address, uint32_t n) {
            const auto& list = s.trades.at(address);
            LMessagePtr<CTradeUpd> m(CTradeUpd::createFromAddressText(address.c_str(), n));
            auto t = m->addTradeGroup();
            // Event ids carry on from the snapshot's while the trades repeat: with three trades,
            // event 1 sends the second as id 4 and event 3 the first as id 6.
            fillTrade(*t, list[n % list.size()], static_cast<uint32_t>(list.size()) + n);
            t->closeGroup();
            return sealed(m);
        };
    }
    // The wrapper fills the same function, `parts` or `snapshot`, that the fallback has. In the
    // first case the scenario's own answer is a list of one message without a part mark.
    if (fallback->parts)
        feed.parts = [=](const CWyvMessage& r) {
            // The same pointer serves the test and the answer. Fetching it twice would let a load
            // in between remove the address after the test had found it.
            const auto s = currentScenario();
            return listed(*s, r.getAddress()) ? std::vector<Message>{own(*s, r)} : fallback->parts(r);
        };
    else
        feed.snapshot = [=](const CWyvMessage& r) {
            const auto s = currentScenario();
            return listed(*s, r.getAddress()) ? own(*s, r) : fallback->snapshot(r);
        };
    feed.event = [=](const std::string& a, uint32_t n) {
        // Looked up for each event, so a running subscription moves between scenario and fallback
        // when a newly loaded file adds or drops its address.
        const auto s = currentScenario();
        return listed(*s, a) ? ownEvent(*s, a, n) : fallback->event(a, n);
    };
    return feed;
}

// One value of an instrument line, NAME=VALUE.
bool setInstrumentValue(CScenarioInstrument& i, const std::string& name, const std::string& value, std::string& error)
{
    // Prices and counts that aren't numbers throw from the conversion functions, and
    // loadSimScenario() turns that into an error for the line.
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
        // Adds to the list: "1.0,1.1" appends 1000 and 1100, and a second ticks value for the same
        // address extends the first.
        std::istringstream list(value);
        for (std::string p; std::getline(list, p, ',');)
            i.ticks.push_back(priceOf(p));
    } else {
        error = "unknown instrument value " + name;
        return false;
    }
    return true;
}

// Each record's reader: the rest of its line after the kind and the address.
using RecordReader = bool (*)(const std::string& kind, const std::string& address, std::istream& in, CScenario& s,
                              std::string& error);

bool readInstrument(const std::string&, const std::string& address, std::istream& in, CScenario& s, std::string& error)
{
    // Creates the entry, or continues the one from an earlier line, so an instrument may be spread
    // over several lines. A line with no pairs still lists the address.
    CScenarioInstrument& i = s.instruments[address];
    for (std::string pair; in >> pair;) {
        const size_t eq = pair.find('=');
        // Without "=", the whole word is the name and the value is empty. That clears a note, but
        // for a price it fails as not a number.
        const std::string name = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        if (!setInstrumentValue(i, name, value, error))
            return false;
    }
    return true;
}

bool readHistory(const std::string&, const std::string& address, std::istream& in, CScenario& s, std::string& error)
{
    std::string date, open, high, low, close;
    uint64_t volume = 0;
    // All six values are required. Date and prices are read as text and converted below, where a
    // bad one throws; a bad volume fails here and gives the format message instead.
    if (!(in >> date >> open >> high >> low >> close >> volume)) {
        error = "history ADDRESS YYYY-MM-DD OPEN HIGH LOW CLOSE VOLUME";
        return false;
    }
    auto& days = s.history[address];
    days.push_back({dateOf(date), priceOf(open), priceOf(high), priceOf(low), priceOf(close), volume});
    // Lines may come in any order. Sorting after each one keeps the list ready to be cut into
    // parts, and the stable sort leaves two lines of the same date in file order.
    std::stable_sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    return true;
}

bool readSymbol(const std::string&, const std::string& address, std::istream& in, CScenario& s, std::string& error)
{
    std::string name;
    // The name is the rest of the line, blanks included. If there is none, the code is used:
    // "BHP.EQ.ASX" gets the name "BHP".
    std::getline(in >> std::ws, name);
    // scenarioSymbols() splits the address at its first and last dots and needs exactly two.
    if (std::count(address.begin(), address.end(), '.') != 2) {
        error = "symbol CODE.KIND.MARKET [NAME]";
        return false;
    }
    s.symbols.push_back({address, name.empty() ? address.substr(0, address.find('.')) : name});
    return true;
}

// The address word is the group's numeric id here. The name is one word; the rest of the line is
// the full name.
bool readBrokerGroup(const std::string&, const std::string& address, std::istream& in, CScenario& s, std::string& error)
{
    std::string name, full;
    if (!(in >> name)) {
        error = "brokergroup ID NAME [FULL NAME]";
        return false;
    }
    std::getline(in >> std::ws, full);
    s.groups.push_back({static_cast<uint16_t>(std::stoul(address)), name, full});
    return true;
}

bool readAccount(const std::string&, const std::string& address, std::istream& in, CScenario& s, std::string& error)
{
    CScenarioAccount a{address, "", "", ""};
    if (!(in >> a.name)) {
        error = "account ID NAME [BROKERPID [SCHEDULECODE]]";
        return false;
    }
    in >> a.brokerPid >> a.scheduleCode;
    // The last two words are optional. When they are missing, the read fails quietly and leaves
    // them empty, and the answer then omits them.
    s.accounts.push_back(a);
    return true;
}

bool readAccountLink(const std::string&, const std::string& address, std::istream& in, CScenario& s, std::string& error)
{
    // The address word holds the kind of link here, and the code follows it.
    CScenarioLink l{address, ""};
    if (!(in >> l.code) || (l.kind != "account" && l.kind != "adviser" && l.kind != "group" && l.kind != "broker")) {
        error = "accountlink account|adviser|group|broker CODE";
        return false;
    }
    s.links.push_back(l);
    return true;
}

bool readOrderGiver(const std::string&, const std::string& address, std::istream& in, CScenario& s, std::string& error)
{
    CScenarioGiver g{address, "", 0};
    // A priority that isn't a number, or doesn't fit in 16 bits, makes the read fail and gives the
    // format message.
    if (!(in >> g.name >> g.priority)) {
        error = "ordergiver ACCOUNT NAME PRIORITY";
        return false;
    }
    s.givers.push_back(g);
    return true;
}

// A market status or zone line, passed on as the control command it names.
bool readControl(const std::string& kind, const std::string& address, std::istream& in, CScenario& s, std::string&)
{
    // Leading blanks are kept, so `rest` brings its own separator: "status A B" becomes "mktst A
    // B" without one being added.
    std::string rest;
    std::getline(in, rest);
    s.controls.push_back((kind == "status" ? "mktst " : "mktzone ") + address + rest);
    return true;
}

bool readTrade(const std::string&, const std::string& address, std::istream& in, CScenario& s, std::string& error)
{
    std::string price;
    int32_t volume = 0;
    unsigned buyer = 0, seller = 0;
    if (!(in >> price >> volume)) {
        error = "trade ADDRESS PRICE VOLUME [BUYER SELLER]";
        return false;
    }
    in >> buyer >> seller;
    // File order is kept, as it decides the trade ids and the order in which events replay the
    // trades.
    s.trades[address].push_back({priceOf(price), volume, static_cast<uint16_t>(buyer), static_cast<uint16_t>(seller)});
    return true;
}

// Returns true for a line that was stored or needs no action, and false with a message in `error`.
bool parseLine(const std::string& line, CScenario& s, std::string& error)
{
    static const std::pair<const char*, RecordReader> readers[] = {
        {"instrument", readInstrument}, {"history", readHistory},
        {"symbol", readSymbol},         {"brokergroup", readBrokerGroup},
        {"account", readAccount},       {"accountlink", readAccountLink},
        {"ordergiver", readOrderGiver}, {"status", readControl},
        {"zone", readControl},          {"trade", readTrade}};
    std::istringstream in(line);
    std::string kind, address;
    // Blank lines and comments count as success. The first word is what is tested, so a "#" may be
    // indented.
    if (!(in >> kind) || kind[0] == '#')
        return true;
    if (!(in >> address)) {
        error = "an address is missing";
        return false;
    }
    // Names are compared whole, so "account" doesn't catch an "accountlink" line.
    for (const auto& [name, read] : readers)
        if (kind == name)
            return read(kind, address, in, s, error);
    error = "unknown record " + kind;
    return false;
}

} // namespace

// A failed load leaves the previous scenario in service and puts the reason in `error`.
bool loadSimScenario(const std::string& path, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read the scenario " + path + ": " + errnoText(errno);
        return false;
    }
    // Built privately, so no answer can see a half-read file.
    auto scenario = std::make_unique<CScenario>();
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        // Blank and comment lines count too, so the number matches the one an editor shows.
        ++number;
        // The readers report a wrong format by returning false, while number and date conversions
        // throw. Both end as an error that starts with the path and the line number.
        try {
            if (!parseLine(line, *scenario, error)) {
                error.insert(0, std::string(path).append(":").append(std::to_string(number)).append(": "));
                return false;
            }
        } catch (const std::exception&) {
            error = path + ":" + std::to_string(number) + ": not a number";
            return false;
        }
    }
    // Taken just for the swap, so answers aren't held up while a file is parsed.
    std::lock_guard<std::mutex> guard(g_scenarioLock);
    g_scenario = std::move(scenario);
    return true;
}

namespace {

// Serves the scenario's days for an address that has them and passes other requests, with their
// part and row arguments, to the fallback. The fallback may be null.
CSimQuery historyQuery(const CSimQuery* fallback)
{
    return {HISTORICAL_PRICE_QRY_REQ, "price-history",
            [fallback](const CWyvMessage& request, int part, int parts, int rows) {
                // This pointer keeps the scenario alive until the message is sealed; `s` and `it`
                // point into it.
                const auto held = currentScenario();
                const CScenario& s = *held;
                const auto it = s.history.find(request.getAddress());
                if (it == s.history.end() && fallback)
                    return fallback->answer(request, part, parts, rows);
                // With no history and no fallback, 3 is passed in place of 1 and the answer has no
                // price list at all, not an empty one.
                LMessagePtr<CHistoricalPriceQryResp> r(CHistoricalPriceQryResp::createFromAddressText(
                    request.getTransactionId(), request.getAddress(), it == s.history.end() ? 3 : 1, 0));
                if (it != s.history.end()) {
                    auto list = r->addPriceHist();
                    // The number of rows asked for isn't used here: the whole history is spread
                    // over the parts.
                    const auto [first, last] = partRows(it->second.size(), part, parts);
                    for (size_t i = first; i < last; ++i) {
                        const CScenarioDay& d = it->second[i];
                        auto item = list->addEntry();
                        item->setPriceDate(TTime(d.date));
                        item->setOpeningPrice(d.open);
                        item->setHighPrice(d.high);
                        item->setLowPrice(d.low);
                        item->setClosingPrice(d.close);
                        item->setTotalTradedVolume(d.volume);
                        item->closeGroup();
                    }
                    list->closeGroup();
                    r->setAllDataReturned(true);
                }
                if (parts > 1)
                    r->setPartialResponse(partialOf(part, parts), false);
                return sealed(r);
            }};
}

CSimQuery brokerGroupQuery()
{
    // The address plays no role in the choice: each request gets the groups of the whole scenario,
    // and an empty list if the current one has none.
    return {BROKER_GROUP_QRY_REQ, "broker-groups", [](const CWyvMessage& request, int part, int parts, int) {
                const auto held = currentScenario();
                const CScenario& s = *held;
                LMessagePtr<CDABrokerGroupQryResp> r(CDABrokerGroupQryResp::createFromAddressText(
                    request.getTransactionId(), request.getAddress(), 1, 0));
                auto list = r->addDABrokerGroupQryData();
                const auto [first, last] = partRows(s.groups.size(), part, parts);
                for (size_t i = first; i < last; ++i) {
                    auto item = list->addEntry();
                    item->setGroupId(s.groups[i].id);
                    item->setGroupName(s.groups[i].name.c_str());
                    if (!s.groups[i].fullName.empty())
                        item->setGroupFullName(s.groups[i].fullName.c_str());
                    item->closeGroup();
                }
                list->closeGroup();
                if (parts > 1)
                    r->setPartialResponse(partialOf(part, parts), false);
                return sealed(r);
            }};
}

CSimQuery searchAccountQuery()
{
    // The search text isn't looked at, so each search answers all the scenario's accounts, spread
    // over the parts.
    return {SEARCH_ACCOUNT_QRY_REQ, "accounts", [](const CWyvMessage& request, int part, int parts, int) {
                const auto held = currentScenario();
                const CScenario& s = *held;
                LMessagePtr<CSearchAccountQryResp> r(CSearchAccountQryResp::createFromAddressText(
                    request.getTransactionId(), request.getAddress(), 1, 0));
                auto list = r->addUserAccountList();
                const auto [first, last] = partRows(s.accounts.size(), part, parts);
                for (size_t i = first; i < last; ++i) {
                    auto item = list->addEntry();
                    item->setAccountID(s.accounts[i].id.c_str());
                    // The record has one name, which serves as both search key and surname.
                    item->setAccountSearchKey1(s.accounts[i].name.c_str());
                    item->setSurname(s.accounts[i].name.c_str());
                    if (!s.accounts[i].brokerPid.empty())
                        item->setBrokerPID(s.accounts[i].brokerPid.c_str());
                    if (!s.accounts[i].scheduleCode.empty())
                        item->setBrokerScheduleCode(s.accounts[i].scheduleCode.c_str());
                    item->closeGroup();
                }
                list->closeGroup();
                if (parts > 1)
                    r->setPartialResponse(partialOf(part, parts), false);
                return sealed(r);
            }};
}

CSimQuery accountLinksQuery()
{
    return {ACCOUNT_LINKS_QRY_REQ, "account-links", [](const CWyvMessage& request, int part, int parts, int) {
                const auto held = currentScenario();
                const CScenario& s = *held;
                LMessagePtr<CAccountLinksQryResp> r(CAccountLinksQryResp::createFromAddressText(
                    request.getTransactionId(), request.getAddress(), 1, 0));
                auto list = r->addAccountLinks();
                const auto [first, last] = partRows(s.links.size(), part, parts);
                for (size_t i = first; i < last; ++i) {
                    const CScenarioLink& l = s.links[i];
                    auto item = list->addEntry();
                    // A link sets one of the four fields, chosen by its kind. Group and broker
                    // codes are converted to numbers here; they are kept as text until then.
                    if (l.kind == "account")
                        item->setAccountCode(l.code.c_str());
                    else if (l.kind == "adviser")
                        item->setAdvisorCode(l.code.c_str());
                    else if (l.kind == "group")
                        item->setGroupId(static_cast<uint16_t>(std::stoul(l.code)));
                    else
                        item->setBrokerNumber(static_cast<uint16_t>(std::stoul(l.code)));
                    item->closeGroup();
                }
                list->closeGroup();
                if (parts > 1)
                    r->setPartialResponse(partialOf(part, parts), false);
                return sealed(r);
            }};
}

// The givers of the account the address names (ACCOUNT.DB.OMS_BROKER).
CSimQuery orderGiverQuery()
{
    return {ORDER_GIVER_QRY_REQ, "order-givers", [](const CWyvMessage& request, int part, int parts, int) {
                const auto held = currentScenario();
                const CScenario& s = *held;
                const std::string address = request.getAddress();
                // "ACC1.DB.OMS_7" gives "ACC1". An address without that marker is compared whole.
                const std::string account = address.substr(0, address.find(".DB.OMS_"));
                // Pointers into the scenario, valid while `held` lives. The givers are filtered
                // before they are cut into parts, so the part bounds count just this account's.
                std::vector<const CScenarioGiver*> givers;
                for (const auto& g : s.givers)
                    if (g.account == account)
                        givers.push_back(&g);
                LMessagePtr<COrderGiverQryResp> r(
                    COrderGiverQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
                auto list = r->addOrderGivers();
                const auto [first, last] = partRows(givers.size(), part, parts);
                for (size_t i = first; i < last; ++i) {
                    auto item = list->addEntry();
                    item->setOrderGiver(givers[i]->name.c_str());
                    item->setShortSortOrder(givers[i]->priority);
                    item->closeGroup();
                }
                list->closeGroup();
                if (parts > 1)
                    r->setPartialResponse(partialOf(part, parts), false);
                return sealed(r);
            }};
}

} // namespace

// Returns the scenario's query for a type it has records for, and otherwise the fallback, which
// may be null.
const CSimQuery* scenarioQuery(uint16_t type, const CSimQuery* fallback)
{
    const auto scenario = currentScenario();
    if (!scenario)
        return fallback;
    static std::mutex lock;
    // The fallback is part of the key because the history query captures it. Holding the queries
    // by pointer keeps their addresses fixed while the map grows.
    static std::map<std::pair<uint16_t, const CSimQuery*>, std::unique_ptr<CSimQuery>> made;
    std::lock_guard<std::mutex> guard(lock);
    // Creates an empty slot at the first request. If the scenario has no records of the type, the
    // slot stays empty and the choice is made again at the next call, when another scenario may
    // have them.
    auto& query = made[{type, fallback}];
    // A query that has been made is returned under later scenarios as well; it reads whichever is
    // current when it answers.
    if (!query) {
        if (type == HISTORICAL_PRICE_QRY_REQ && !scenario->history.empty())
            query = std::make_unique<CSimQuery>(historyQuery(fallback));
        else if (type == BROKER_GROUP_QRY_REQ && !scenario->groups.empty())
            query = std::make_unique<CSimQuery>(brokerGroupQuery());
        else if (type == SEARCH_ACCOUNT_QRY_REQ && !scenario->accounts.empty())
            query = std::make_unique<CSimQuery>(searchAccountQuery());
        else if (type == ACCOUNT_LINKS_QRY_REQ && !scenario->links.empty())
            query = std::make_unique<CSimQuery>(accountLinksQuery());
        else if (type == ORDER_GIVER_QRY_REQ && !scenario->givers.empty())
            query = std::make_unique<CSimQuery>(orderGiverQuery());
        else
            return fallback;
    }
    return query.get();
}

// Gives the code and name of the symbols of one kind and market, in file order; empty without a
// scenario.
std::vector<std::pair<std::string, std::string>> scenarioSymbols(const std::string& kind, const std::string& market)
{
    std::vector<std::pair<std::string, std::string>> out;
    const auto scenario = currentScenario();
    if (!scenario)
        return out;
    for (const auto& [address, name] : scenario->symbols) {
        // For "BHP.EQ.ASX" the dots are at 3 and 6, so the kind is the 2 characters from 4, "EQ",
        // and the market is what follows 6, "ASX".
        const size_t first = address.find('.'), second = address.rfind('.');
        if (address.substr(first + 1, second - first - 1) == kind && address.substr(second + 1) == market)
            out.push_back({address.substr(0, first), name});
    }
    return out;
}

std::vector<std::string> scenarioControls()
{
    const auto scenario = currentScenario();
    // Returns a copy, so the caller may keep the commands after another scenario is loaded.
    return scenario ? scenario->controls : std::vector<std::string>{};
}

const CSimFeed* scenarioFeed(uint16_t type, const CSimFeed* fallback)
{
    // Unlike the queries, a feed needs a fallback: wrap() takes its name from it and sends
    // unlisted addresses to it.
    if (!currentScenario() || !fallback || (type != CPriceQryReq::TYPE_ID && type != CTradeQryReq::TYPE_ID))
        return fallback;
    // One wrapped feed per fallback, kept for the process: subscriptions compare feeds by address.
    static std::mutex lock;
    static std::map<const CSimFeed*, std::unique_ptr<CSimFeed>> wrapped;
    std::lock_guard<std::mutex> guard(lock);
    auto& feed = wrapped[fallback];
    // Made at the first request and reused later, also after another load, because it reads the
    // current scenario with each answer.
    if (!feed)
        feed = std::make_unique<CSimFeed>(wrap(type, fallback));
    return feed.get();
}

} // namespace wyv::sim
