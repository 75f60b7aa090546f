#pragma once
// What "WyvClient --help" prints: the program, its switch, the settings it
// reads, where its address list belongs and where it logs.

#include <string>

namespace wyv {

// The address list is the file's name in the data folder.
std::string usageText(const std::string& logPath, const std::string& dataFolder, const std::string& addressList);

} // namespace wyv
