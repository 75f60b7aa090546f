#include "tools/common/WaitNotice.h"

#include <cstdio>

namespace wyv::tools {

std::string waitNoticeText(const std::string& what, std::chrono::milliseconds bound, const std::string& who,
                           const std::string& without)
{
    // Whole seconds as such (30 s), a part of one with its tenths (0.5 s).
    char seconds[32];
    const long long ms = bound.count() < 0 ? 0 : bound.count();
    if (ms % 1000 == 0)
        std::snprintf(seconds, sizeof seconds, "%lld", ms / 1000);
    else
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(ms) / 1000);
    return what + "; " + who + " ends after " + seconds + " s without " + without;
}

} // namespace wyv::tools
