// File-mask matching of UTF-16 texts, without regard to case:
//   *        any run of characters, the empty run included
//   ?        exactly one character
//   [abc]    one character of the set; a-z inside the brackets is a range
//   [!abc]   one character not in the set
// A ']' right after "[" or "[!" belongs to the set, and so does a '-' that
// starts or ends it. Every other character matches itself.
//
// A mask with an unclosed '[' is invalid: it matches no text, and Valid()
// says so, so that a caller can report it instead of guessing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace filemask {

class TFileMask {
public:
    explicit TFileMask(std::u16string_view mask);

    bool Valid() const { return FValid; }
    bool Matches(std::u16string_view text) const;

private:
    enum class TKind { Literal, AnyOne, AnyRun, Set };
    struct TToken {
        TKind Kind = TKind::Literal;
        char16_t Char = 0;
        bool Negated = false;
        std::vector<std::pair<char16_t, char16_t>> Ranges; // folded bounds
    };
    bool TokenMatches(const TToken& token, char16_t c) const;

    std::vector<TToken> FTokens;
    bool FValid = true;
};

// One-off form of TFileMask(mask).Matches(text).
bool MatchesMask(std::u16string_view text, std::u16string_view mask);

// The case folding the matching uses: upper case by the wide-character rules.
char16_t FoldCase(char16_t c);

} // namespace filemask
