// A logger library that lacks some of its entry points.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t StartLogger(const char*) { return 0; }
extern "C" __attribute__((visibility("default"))) std::int32_t Log(const char*) { return 1; }
extern "C" __attribute__((visibility("default"))) std::int32_t StopLogger() { return 0; }
