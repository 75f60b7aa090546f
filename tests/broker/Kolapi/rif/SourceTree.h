#pragma once
// The source tree, where the tests' golden files lie: from the test
// environment, else where the build found it.

#include <cstdlib>
#include <string>

namespace kolapi::test {

inline std::string SourceDir()
{
    const char* dir = std::getenv("WYV_SOURCE_DIR");
    return dir ? dir : KOLAPI_SOURCE_DIR;
}

} // namespace kolapi::test
