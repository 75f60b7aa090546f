// Small steps the list parsers share.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "app/kvhub2/feed/codec/WendrixMessageObjects.h"
#include "app/kvhub2/feed/codec/WendrixTypeParser.h"

namespace ulmar {

template <class P>
std::unique_ptr<TMessageTypeParser> TParserMaker<P>::Make(TServices& services, std::uint8_t subscriptionType,
                                                          int messageIndex, const TWyvMessageDefs& defs)
{
    return std::make_unique<P>(services, subscriptionType, messageIndex, defs);
}

// A snapshot response's flags: replaces the item's data, increment as the
// response says, preliminary while more parts follow.
inline void SetSnapshotFlags(TDataMessage& data, const TFeedSvc_Wendrix_Message_QueryResponse& response)
{
    data.ReplacementSnapshot = true;
    data.ReplacementIncrement = response.Increment;
    data.Preliminary = !response.IsLastPart();
}

// Blanks (spaces) cut at both ends.
inline std::string TrimBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A price as a 4-place fixed-point value, rounded to the nearest, ties to even.
inline std::int64_t ToFixed4(double value) { return static_cast<std::int64_t>(std::nearbyint(value * 10000.0)); }

} // namespace ulmar
