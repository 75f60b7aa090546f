// Small routines the engine shares: URL splitting, occurrence search, side
// codes, fixed-text copies and the range guards of the version check.
#pragma once

#include <cstdint>
#include <string>

namespace kolapi {

struct TUrlParts {
    std::string Protocol, User, Path, Port, Host, Password;
};

// Splits url; parts.Path holds the base path on entry (used by relative
// URLs) and the result path on return. Nothing is validated: a port that
// is not a number comes back as text.
void SplitUrl(const std::string& url, TUrlParts& parts);
// n < 0: 1-based position of the |n|-th occurrence from the end, 0 when
// fewer; n > 0: of the n-th from the start, length + 1 when fewer; 0 for 0.
std::int32_t FindOccurrence(const std::string& needle, const std::string& text, std::int32_t n);
// 1 gives "B", 2 "S"; any other code leaves text as it is.
void SideCodeToText(std::int32_t code, std::u16string& text);
bool ByteToBoolean(std::int32_t value);
// Copies min(S + 1, D + 1) units.
void CopyFixedText(const char16_t* source, int sourceLast, char16_t* dest, int destLast);
std::int32_t NormalizeCheckResult(std::int32_t value); // 0..5, else 0
std::int32_t NormalizeCheckReason(std::int32_t value); // 1..8, else 0

} // namespace kolapi
