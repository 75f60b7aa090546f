// Any bytes as the reference-symbol fixture text: lines that do not read
// are skipped, every symbol kept is a non-empty word of a known source.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/app/kvhub2/support/EngineStandIns.h"

using namespace ulmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto symbols = test::ReadReferenceFixture(text);
    for (const auto& [source, list] : symbols) {
        if (source < 0 || source >= SymbolSourceIdCount)
            std::abort();
        for (const auto& [symbol, name] : list)
            if (symbol.empty() || symbol.find_first_of(" \t\n") != std::string::npos)
                std::abort();
    }
    return 0;
}
