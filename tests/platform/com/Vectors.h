#pragma once
// Reads the pinned vector files under tests/platform/com/data: one case a
// line, fields separated by spaces, '#' lines skipped.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace com::test {

inline std::vector<std::vector<std::string>> readVectors(const std::string& name)
{
    const char* source = std::getenv("WYV_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/tests/platform/com/data/" + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string f; fields >> f;)
            row.push_back(f);
        rows.push_back(row);
    }
    return rows;
}

} // namespace com::test
