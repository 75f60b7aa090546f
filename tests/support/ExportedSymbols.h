#pragma once
// The names a shared library defines in its dynamic symbol table, as the
// system's nm reads them: what a host can bind by name.

#include <cstdio>
#include <optional>
#include <set>
#include <string>

namespace wyv::test {

// Every defined dynamic symbol of the library; with codeOnly, only those in
// the text section ('T'). Nothing (nullopt) when nm cannot be run or fails.
inline std::optional<std::set<std::string>> definedDynamicSymbols(const std::string& library, bool codeOnly)
{
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* nm = ::popen(command.c_str(), "r");
    if (nm == nullptr)
        return std::nullopt;
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        char kind = 0;
        char name[400];
        if (std::sscanf(line, "%*s %c %399s", &kind, name) == 2 && (!codeOnly || kind == 'T'))
            names.insert(name);
    }
    if (::pclose(nm) != 0)
        return std::nullopt;
    return names;
}

} // namespace wyv::test
