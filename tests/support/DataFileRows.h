#pragma once
// The rows of a data file of the source tree, for tests that hold generated
// code to the file it was generated from.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wyv::test {

// The file at `fromRoot` below $WYV_SOURCE_DIR: a CSV file's lines after its
// header, split at commas (no quoting); another file's lines that are neither
// blank nor '#' comments, split at blanks. Empty when the file cannot be read.
inline std::vector<std::vector<std::string>> dataFileRows(const std::string& fromRoot)
{
    std::vector<std::vector<std::string>> rows;
    const char* root = std::getenv("WYV_SOURCE_DIR");
    if (!root)
        return rows;
    std::ifstream in(std::string(root) + "/" + fromRoot);
    const bool csv = fromRoot.size() > 4 && fromRoot.compare(fromRoot.size() - 4, 4, ".csv") == 0;
    std::string line;
    if (csv && !std::getline(in, line))
        return rows;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t") == std::string::npos || (!csv && line[0] == '#'))
            continue;
        std::vector<std::string>& cells = rows.emplace_back();
        std::istringstream split(line);
        for (std::string cell;
             csv ? static_cast<bool>(std::getline(split, cell, ',')) : static_cast<bool>(split >> cell);)
            cells.push_back(cell);
        if (csv && line.back() == ',')
            cells.emplace_back();
    }
    return rows;
}

} // namespace wyv::test
