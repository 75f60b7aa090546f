/*
 * Orders the client-feed definitions by their key members and converts symbol-and-source lists to
 * and from text. Writer and reader share one header constant and must change together. The reader
 * is strict: it walks the text line by line and hands over records only once the whole text has
 * passed.
 */
#include "app/kvhub2/model/ClientFeedMessages.h"

#include <charconv>

#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {

constexpr char Header[] = "SymbolAndSourceList ";

// A whole decimal number of at most 9 digits.
bool ReadNumber(std::string_view text, int& out)
{
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the conversion cannot
    // overflow.
    if (text.empty() || text.size() > 9)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // "12x" converts to 12 but stops before the end, and "-5" converts completely; the last two
    // tests refuse them.
    return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

} // namespace

int TDataDefinition_SymbolAndSourceServerWatchItemDefinitionList::Compare(const TDataDefinition& other) const
{
    return CompareMembers(*this, other, &TDataDefinition_SymbolAndSourceServerWatchItemDefinitionList::ListName);
}

int TDataDefinition_BackOfficeConnection::Compare(const TDataDefinition& other) const
{
    // The password is part of the key: the same user with another password is a different
    // definition.
    return CompareMembers(*this, other, &TDataDefinition_BackOfficeConnection::UserName,
                          &TDataDefinition_BackOfficeConnection::Password);
}

int TDataDefinition_CustomerManagementGenerateToken::Compare(const TDataDefinition& other) const
{
    return CompareMembers(*this, other, &TDataDefinition_CustomerManagementGenerateToken::TargetUrl);
}

std::string SymbolAndSourceRecsToText(const TSymbolAndSourceRecs& recs)
{
    // One record with source 1 and symbol "ABC" gives "SymbolAndSourceList 1\n1\tABC\n". Symbols
    // are written unchecked; an empty one or one with control characters will not read back.
    std::string out = Header + std::to_string(recs.size()) + "\n";
    for (const auto& r : recs)
        out += std::to_string(r.SymbolSourceId) + "\t" + r.Symbol + "\n";
    return out;
}

bool TextToSymbolAndSourceRecs(const std::string& text, TSymbolAndSourceRecs& recs)
{
    // Cleared first and filled only at the end, so each failing return leaves it empty.
    recs.clear();
    std::string_view rest(text);
    const auto nextLine = [&rest](std::string_view& line) {
        const auto nl = rest.find('\n');
        if (nl == std::string_view::npos)
            return false; // cut: every line ends in a newline
        line = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
        return true;
    };
    std::string_view line;
    int count = 0;
    // The header test must come before the count is cut out, since substr throws when its start
    // lies past the end of a short line.
    if (!nextLine(line) || line.substr(0, sizeof(Header) - 1) != Header ||
        !ReadNumber(line.substr(sizeof(Header) - 1), count))
        return false;
    TSymbolAndSourceRecs out;
    for (int i = 0; i < count; ++i) {
        if (!nextLine(line))
            return false;
        const auto tab = line.find('\t');
        int source = 0;
        // The source is tested as an int, before the cast to eight bits below, where 256 would
        // wrap to 0.
        if (tab == std::string_view::npos || !ReadNumber(line.substr(0, tab), source) || source >= SymbolSourceIdCount)
            return false;
        const std::string_view symbol = line.substr(tab + 1);
        if (symbol.empty())
            return false;
        // Unsigned, so that bytes from 0x80 up pass instead of counting as negative.
        for (unsigned char c : symbol)
            if (c < 0x20 || c == 0x7F)
                return false;
        out.push_back({std::string(symbol), static_cast<std::uint8_t>(source)});
    }
    // Lines beyond the count make the text invalid, just as missing ones do.
    if (!rest.empty())
        return false;
    recs = std::move(out);
    return true;
}

} // namespace ulmar
