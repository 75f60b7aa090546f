/*
 * Implements the list messages: splitting gateway addresses into symbol and source, editing the
 * symbol and news arrays, and deep-copying a symbols message. An address is split at its dots and
 * its market is then looked up to find the source. Field setters go through Mark, which records
 * that a field is present as it hands out the element.
 */
#include "app/kvhub2/model/ListDataMessages.h"

#include <stdexcept>

#include <algorithm>
#include <cctype>

namespace ulmar {

bool SplitGatewayAddress(const std::string& address, std::string& code, std::string& kind, std::string& market)
{
    code.clear();
    kind.clear();
    market.clear();
    const auto last = address.rfind('.');
    // A dot at position 0 has to stop here, because last - 1 would wrap round to npos and the next
    // search would cover the whole string.
    if (last == std::string::npos || last == 0)
        return false;
    const auto second = address.rfind('.', last - 1);
    if (second == std::string::npos)
        return false;
    // The code may itself contain dots: "A.B.E.ASX" gives "A.B", "E" and "ASX".
    code = address.substr(0, second);
    kind = address.substr(second + 1, last - second - 1);
    market = address.substr(last + 1);
    return !code.empty() && !kind.empty() && !market.empty();
}

namespace {

std::string Upper(std::string s)
{
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The realtime leaf source of a gateway market: the sources a leg of a
// combination can name. Stand-in for the symbol source table's market column.
std::uint8_t SourceOfMarket(const std::string& market)
{
    const std::string m = Upper(market);
    if (m == "ASX")
        return 3; // ASX Realtime Equities
    if (m == "CLI")
        return 5; // ASX Realtime ETOptions
    if (m == "NSX")
        return 16; // NSX Realtime Equities
    if (m == "FOR")
        return 13; // Foreign
    return 0;
}

} // namespace

TSymbolAndSource SymbolAndSourceOfAddress(const std::string& address)
{
    std::string code, kind, market;
    if (!SplitGatewayAddress(address, code, kind, market))
        return {address, 0};
    const std::uint8_t source = SourceOfMarket(market);
    // An unknown market also returns the whole address, so the market is not lost from the text.
    // With a known one, "ABC.E.asx" gives "ABC" and source 3.
    if (source == 0)
        return {address, 0};
    return {code, source};
}

int TSymbolsDataArray::Append(const std::string& symbol)
{
    FElements.emplace_back();
    FElements.back().Symbol = symbol;
    return Count() - 1;
}

void TSymbolsDataArray::Delete(int index, int count)
{
    if (index < 0 || count < 0 || index + count > Count())
        throw std::out_of_range("TSymbolsDataArray.Delete: range outside the array");
    FElements.erase(FElements.begin() + index, FElements.begin() + index + count);
}

void TSymbolsDataArray_WendrixTmc::SetTmcLegCount(int i, int count)
{
    // Marks the legs as present even when the array needs no growth. With no legs yet, a count of
    // 2 gives 5 entries.
    TTmcLegs& legs = Mark(i, sfTmcLegs).TmcLegs;
    if (static_cast<int>(legs.size()) < count)
        legs.resize(count + 3);
}

TDataMessagePtr TDataMessage_Symbols::CreateCopy() const
{
    auto copy = std::make_unique<TDataMessage_Symbols>(Time);
    static_cast<TDataMessage&>(*copy) = static_cast<const TDataMessage&>(*this);
    if (Symbols) {
        // Building the same class first keeps KindHasField answering alike for the copy, since
        // Assign transfers only the elements.
        copy->Symbols = Symbols->CreateSameClass();
        copy->Symbols->Assign(*Symbols);
    }
    if (ListActions)
        copy->ListActions = std::make_unique<TListActionDataArray>(*ListActions);
    return copy;
}

void TNewsItems::AddAnnouncer(int index, const std::string& code)
{
    auto& list = At(index).Announcers;
    if (std::find(list.begin(), list.end(), code) == list.end())
        list.push_back(code);
}

int TNewsItems::FindByRef(const std::string& ref) const
{
    // An item matches only once SetRef has run on it, and the first of several equal references
    // wins.
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].HasRef && FItems[i].Ref == ref)
            return i;
    return -1;
}

} // namespace ulmar
