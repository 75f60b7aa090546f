#pragma once
// The version data that the build generates from the project version.

#include <cstdint>

namespace wyv {

struct CVersionData {
    uint16_t major, minor, build, revision;
    const char* product;
};
const CVersionData* programVersionData();

} // namespace wyv
