// Shared helpers of the Ostrapi host tests: a folder holding a copy of the
// library (so that it loads as a library of its own) and, by name, the
// libraries it loads beside it; and the log lines Ostrapi wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ostrapi::test {

std::filesystem::path BuildLib();
// A fresh folder with a copy of libOstrapi.so and links to the named
// libraries of the build ("libZd.so", "libKolapi.so", "libLogger.so").
std::filesystem::path LibraryFolder(const std::string& label, const std::vector<std::string>& links);
// Every line of every log file below folder.
std::vector<std::string> LogLines(const std::filesystem::path& folder);
bool HasLine(const std::vector<std::string>& lines, const std::string& part);

} // namespace ostrapi::test
