#include "platform/com/RegScript.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <vector>

namespace com {

using wyv::platform::CRegistryKey;
using wyv::platform::RegistryHive;
using wyv::platform::RegistryStatus;
using wyv::platform::RegistryValue;

namespace {

std::atomic<RegistryHive> g_classesHive{RegistryHive::CurrentUser};

struct ExpandedRow {
    std::string key;
    std::string name;
    std::string value;
    bool isValue = false;
    unsigned flags = RegNone;
    bool dword = false;
};

HRESULT expandRows(const RegScriptRow* rows, std::size_t count, const RegReplacements& replacements,
                   std::vector<ExpandedRow>& out)
{
    if (count && !rows)
        return E_INVALIDARG;
    for (std::size_t i = 0; i < count; ++i) {
        const RegScriptRow& row = rows[i];
        ExpandedRow e;
        e.isValue = row.name != nullptr;
        e.flags = row.flags;
        e.dword = row.dword;
        if (!row.key || !ExpandReplacements(row.key, replacements, e.key) ||
            (e.isValue && !ExpandReplacements(row.name, replacements, e.name)) ||
            (e.isValue && !ExpandReplacements(row.value ? row.value : "", replacements, e.value))) {
            std::fprintf(stderr, "comrt: registration script row %zu: unknown replacement\n", i);
            return E_INVALIDARG;
        }
        out.push_back(std::move(e));
    }
    return S_OK;
}

bool parseDword(const std::string& text, std::uint32_t& out)
{
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFu)
        return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

HRESULT writeFailed(const std::string& key, RegistryStatus status)
{
    std::fprintf(stderr, "comrt: cannot write registration key \"%s\": %s\n", key.c_str(),
                 wyv::platform::registryStatusText(status));
    return REGDB_E_WRITEREGDB;
}

bool sameKey(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c == '/' ? '\\' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c); };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

bool keyIsEmpty(const std::string& path)
{
    CRegistryKey key;
    if (CRegistryKey::open(ClassesRootHive(), ClassesRootPath(path), key) != RegistryStatus::Ok)
        return false;
    std::vector<std::string> names;
    if (key.subkeys(names) != RegistryStatus::Ok || !names.empty())
        return false;
    return key.valueNames(names) == RegistryStatus::Ok && names.empty();
}

} // namespace

void SetClassesRootHive(RegistryHive hive) { g_classesHive = hive; }

RegistryHive ClassesRootHive() { return g_classesHive; }

std::string ClassesRootPath(std::string_view subkey)
{
    std::string path = "Software\\Classes";
    if (!subkey.empty()) {
        path += '\\';
        path += subkey;
    }
    return path;
}

bool ExpandReplacements(std::string_view text, const RegReplacements& replacements, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        std::size_t end = text.find('%', i + 1);
        if (end == std::string_view::npos)
            return false;
        std::string name(text.substr(i + 1, end - i - 1));
        if (name.empty()) {
            out += '%';
        } else {
            auto it = replacements.find(name);
            if (it == replacements.end())
                return false;
            out += it->second;
        }
        i = end;
    }
    return true;
}

HRESULT RegisterScript(const RegScriptRow* rows, std::size_t count, const RegReplacements& replacements)
{
    std::vector<ExpandedRow> expanded;
    if (HRESULT hr = expandRows(rows, count, replacements, expanded); FAILED(hr))
        return hr;
    const RegistryHive hive = ClassesRootHive();
    for (const ExpandedRow& row : expanded) {
        const std::string path = ClassesRootPath(row.key);
        if (!row.isValue && (row.flags & RegForceRemove)) {
            RegistryStatus s = CRegistryKey::removeTree(hive, path);
            if (s != RegistryStatus::Ok && s != RegistryStatus::MissingKey)
                return writeFailed(path, s);
        }
        CRegistryKey key;
        if (RegistryStatus s = CRegistryKey::create(hive, path, key); s != RegistryStatus::Ok)
            return writeFailed(path, s);
        if (!row.isValue)
            continue;
        RegistryValue value = RegistryValue::text(row.value);
        if (row.dword) {
            std::uint32_t number = 0;
            if (!parseDword(row.value, number)) {
                std::fprintf(stderr, "comrt: registration value \"%s\" of \"%s\" is no DWORD: \"%s\"\n",
                             row.name.c_str(), path.c_str(), row.value.c_str());
                return E_INVALIDARG;
            }
            value = RegistryValue::dword(number);
        }
        if (RegistryStatus s = key.write(row.name, value); s != RegistryStatus::Ok)
            return writeFailed(path, s);
    }
    return S_OK;
}

HRESULT UnregisterScript(const RegScriptRow* rows, std::size_t count, const RegReplacements& replacements)
{
    std::vector<ExpandedRow> expanded;
    if (HRESULT hr = expandRows(rows, count, replacements, expanded); FAILED(hr))
        return hr;
    const RegistryHive hive = ClassesRootHive();
    auto kept = [&](const std::string& key) {
        for (const ExpandedRow& row : expanded)
            if (!row.isValue && (row.flags & RegNoRemove) && sameKey(row.key, key))
                return true;
        return false;
    };
    HRESULT result = S_OK;
    for (auto it = expanded.rbegin(); it != expanded.rend(); ++it) {
        const std::string path = ClassesRootPath(it->key);
        RegistryStatus s = RegistryStatus::Ok;
        if (it->isValue) {
            CRegistryKey key;
            if (CRegistryKey::open(hive, path, key) == RegistryStatus::Ok)
                s = key.remove(it->name);
            if (s == RegistryStatus::MissingValue)
                s = RegistryStatus::Ok;
        } else if (it->flags & RegNoRemove) {
            continue;
        } else if ((it->flags & RegForceRemove) || keyIsEmpty(it->key)) {
            s = CRegistryKey::removeTree(hive, path);
            if (s == RegistryStatus::MissingKey)
                s = RegistryStatus::Ok;
        }
        if (s != RegistryStatus::Ok)
            result = writeFailed(path, s); // keep undoing the rest
    }
    // Keys the script named that are left empty go too, deepest first.
    std::vector<std::string> named;
    for (const ExpandedRow& row : expanded)
        if (!kept(row.key))
            named.push_back(row.key);
    std::sort(named.begin(), named.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '\\') > std::count(b.begin(), b.end(), '\\');
    });
    for (const std::string& key : named)
        if (keyIsEmpty(key))
            CRegistryKey::removeTree(hive, ClassesRootPath(key));
    return result;
}

std::string ModulePathOf(const void* address)
{
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    char resolved[4096];
    if (::realpath(info.dli_fname, resolved))
        return resolved;
    return info.dli_fname;
}

} // namespace com
