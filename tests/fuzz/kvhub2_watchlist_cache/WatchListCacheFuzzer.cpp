// Any bytes as a watch list's cache file: the reader takes a complete list
// or nothing, never raises, and what it takes reads back the same after
// being written again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/kvhub2/model/ClientFeedMessages.h"
#include "app/kvhub2/model/SymbolSources.h"

using namespace ulmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TSymbolAndSourceRecs recs;
    if (!TextToSymbolAndSourceRecs(text, recs)) {
        if (!recs.empty())
            std::abort();
        return 0;
    }
    TSymbolAndSourceRecs again;
    if (!TextToSymbolAndSourceRecs(SymbolAndSourceRecsToText(recs), again) || again != recs)
        std::abort();
    for (const auto& r : recs)
        if (r.Symbol.empty() || r.SymbolSourceId >= SymbolSourceIdCount)
            std::abort();
    return 0;
}
