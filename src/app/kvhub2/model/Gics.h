#pragma once
// The GICS classification of a security: the gateway sends the two-digit
// sector code and the industry group's part of the code (10, 20, ...) apart;
// the data model keeps them as ordinals of its own sectors and industry
// groups, which have display names.

#include <cstdint>
#include <string>
#include <utility>

namespace ulmar {

// (sector code, industry group code) -> (sector, industry group) ordinals;
// 0 (unknown) for codes the classification lacks.
std::pair<std::uint8_t, std::uint8_t> GicsOfCodes(std::uint8_t sector, std::uint8_t group);
// The display names of the ordinals; "" past the tables.
std::string GicsSectorName(int code);
std::string GicsIndustryGroupName(int code);

} // namespace ulmar
