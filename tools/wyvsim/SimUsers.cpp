#include "tools/wyvsim/SimUsers.h"

#include "tools/wyvsim/SimTypes.h"

#include "platform/crypto/CryptoPP.h"
#include "platform/text/ErrnoText.h"

#include <cctype>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace wyv::sim {

Digest loginDigest(const std::string& name, const std::string& password)
{
    std::string text;
    for (char c : name)
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += password;
    Digest d{};
    CryptoPP::Weak1::MD5().CalculateDigest(d.data(), reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
    return d;
}

namespace {

// HistoricalPriceQryReq.
constexpr uint32_t PRICE_HISTORY_QUERY = 369;

bool number(const std::string& text, uint64_t max, uint64_t& out)
{
    if (text.empty())
        return false;
    try {
        size_t used = 0;
        const unsigned long long v = std::stoull(text, &used, 0);
        if (used != text.size() || v > max)
            return false;
        out = v;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool digestOf(const std::string& hex, Digest& out)
{
    if (hex.size() != 32)
        return false;
    for (size_t i = 0; i < 16; ++i) {
        uint64_t v;
        if (!number("0x" + hex.substr(2 * i, 2), 255, v))
            return false;
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// key=value options after the positional words.
using Options = std::map<std::string, std::string>;
bool options(const std::vector<std::string>& words, size_t from, Options& out, std::string& bad)
{
    for (size_t i = from; i < words.size(); ++i) {
        const auto eq = words[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            bad = words[i];
            return false;
        }
        out[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    return true;
}

using Words = std::vector<std::string>;
using Users = std::vector<CSimUser>;

CSimUser* named(Users& users, const std::string& name)
{
    for (auto& u : users)
        if (u.name == name)
            return &u;
    return nullptr;
}

// The password's digest of a user, from md5= or password=; why not, else "".
std::string userDigest(Options& o, CSimUser& u)
{
    if (o.count("md5")) {
        if (!digestOf(o["md5"], u.digest))
            return "md5 is 32 hex digits";
    } else if (o.count("password")) {
        u.digest = loginDigest(u.name, o["password"]);
    } else {
        return "user " + u.name + " has neither md5= nor password=";
    }
    return "";
}

std::string userNumbers(Options& o, CSimUser& u)
{
    struct Field {
        const char* key;
        uint64_t max;
        std::function<void(uint64_t)> set;
    };
    const Field fields[] = {
        {"id", 0xFFFFFFFF, [&](uint64_t x) { u.userId = static_cast<uint32_t>(x); }},
        {"group", 0xFFFF, [&](uint64_t x) { u.groupId = static_cast<uint16_t>(x); }},
        {"broker", 0xFFFF, [&](uint64_t x) { u.brokerNumber = static_cast<uint16_t>(x); }},
        {"features", 0xFFFFFFFF, [&](uint64_t x) { u.featureMask = static_cast<uint32_t>(x); }},
        {"features2", 0xFFFFFFFF, [&](uint64_t x) { u.featureMask2 = static_cast<uint32_t>(x); }},
    };
    uint64_t v = 0;
    for (const auto& f : fields)
        if (o.count(f.key)) {
            if (!number(o[f.key], f.max, v))
                return std::string("bad ") + f.key + "=" + o[f.key];
            f.set(v);
        }
    return "";
}

// Each statement's reader: "" when the statement holds, else why not.
std::string userStatement(const Words& w, Users& users)
{
    if (named(users, w[1]))
        return "user " + w[1] + " twice";
    Options o;
    std::string bad;
    if (!options(w, 2, o, bad))
        return "not key=value: " + bad;
    CSimUser u;
    u.name = w[1];
    if (std::string why = userDigest(o, u); !why.empty())
        return why;
    if (std::string why = userNumbers(o, u); !why.empty())
        return why;
    if (o.count("markets"))
        u.markets = split(o["markets"], ',');
    for (const auto& [key, value] : o)
        if (key != "md5" && key != "password" && key != "markets" && key != "id" && key != "group" && key != "broker" &&
            key != "features" && key != "features2")
            return "unknown option " + key;
    users.push_back(std::move(u));
    return "";
}

// "code=N" refuses with an authorisation code, a bare number with a login code.
std::string refuseStatement(const Words& w, Users& users)
{
    CSimUser* u = named(users, w[1]);
    if (!u)
        return "refuse before user " + w[1];
    uint64_t v = 0;
    if (w.size() == 3 && w[2].rfind("code=", 0) == 0 && number(w[2].substr(5), 0xFFFFFFFF, v) && v != 0) {
        u->refuseCode = 1;
        u->refuseAuthCode = static_cast<uint32_t>(v);
        return "";
    }
    if (w.size() != 3 || !number(w[2], 255, v) || v == 0)
        return "refuse NAME CODE (1..255)";
    u->refuseCode = static_cast<uint8_t>(v);
    return "";
}

std::string permissionOption(const std::string& key, const std::string& value, CSimPermission& p)
{
    if (key == "subs") {
        uint64_t v = 0;
        if (!number(value, 0xFFFFFFFF, v))
            return "bad subs=" + value;
        p.subscriptions = static_cast<uint32_t>(v);
    } else if (key == "allowed") {
        if (value != "0" && value != "1")
            return "allowed is 0 or 1";
        p.allowed = value == "1";
    } else if (key == "filter") {
        p.filterType = value;
    } else if (key == "address") {
        p.address = value;
    } else if (key == "params") {
        p.params = value;
    } else {
        return "unknown option " + key;
    }
    return "";
}

std::string permitStatement(const Words& w, Users& users)
{
    CSimUser* u = named(users, w[1]);
    if (!u)
        return "permit before user " + w[1];
    if (w.size() < 3)
        return "permit NAME TYPE ...";
    CSimPermission p;
    uint64_t v = 0;
    if (!number(w[2], 0xFFFFFFFF, v)) {
        const int id = typeIdOf(w[2]);
        if (id < 0)
            return "unknown message type " + w[2];
        v = static_cast<uint64_t>(id);
    }
    p.messageId = static_cast<uint32_t>(v);
    Options o;
    std::string bad;
    if (!options(w, 3, o, bad))
        return "not key=value: " + bad;
    for (const auto& [key, value] : o)
        if (std::string why = permissionOption(key, value, p); !why.empty())
            return why;
    u->permissions.push_back(std::move(p));
    return "";
}

// Why the line's statement does not hold, or "".
std::string statement(const Words& w, Users& users)
{
    using Reader = std::string (*)(const Words&, Users&);
    static const std::pair<const char*, Reader> readers[] = {
        {"user", userStatement}, {"refuse", refuseStatement}, {"permit", permitStatement}};
    if (w.size() < 2)
        return "a statement names a user";
    for (const auto& [name, read] : readers)
        if (w[0] == name)
            return read(w, users);
    return "unknown statement " + w[0];
}

} // namespace

bool CSimUsers::load(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + ": " + errnoText(errno);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!parse(text.str(), error)) {
        error = path + ":" + error;
        return false;
    }
    return true;
}

bool CSimUsers::parse(const std::string& text, std::string& error)
{
    Users users;
    std::istringstream in(text);
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        Words w;
        std::istringstream words(line);
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        if (const std::string why = statement(w, users); !why.empty()) {
            error = std::to_string(lineNo) + ": " + why;
            return false;
        }
    }
    for (auto& u : users)
        if (u.permissions.empty()) {
            CSimPermission all;
            all.address = "*.*.*";
            u.permissions.push_back(all);
            // As a service grants it: price history reaches clients with its
            // dilution marks taken out by the gateway's filter.
            CSimPermission history;
            history.messageId = PRICE_HISTORY_QUERY;
            history.filterType = "PH";
            history.address = "*.*.*";
            u.permissions.push_back(history);
        }
    m_users = std::move(users);
    return true;
}

const CSimUser* CSimUsers::find(const std::string& name, const Digest& digest) const
{
    for (const auto& u : m_users)
        if (u.name == name)
            return u.digest == digest ? &u : nullptr;
    return nullptr;
}

const CSimUser* CSimUsers::findByDigest(const Digest& digest) const
{
    for (const auto& u : m_users)
        if (u.digest == digest)
            return &u;
    return nullptr;
}

} // namespace wyv::sim
