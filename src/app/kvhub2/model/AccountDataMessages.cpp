/*
 * Keeps the derived forms of account and aggregation texts in step with their sources: upper-case
 * copies, a sortable account id and a numeric broker id. The setters recompute them at each
 * change, so readers get them without further work.
 */
#include "app/kvhub2/model/AccountDataMessages.h"

#include <cctype>
#include <charconv>

#include "app/kvhub2/services/Services.h"

namespace ulmar {

namespace {

constexpr const char* Unit = "AccountDataMessages";

std::string Upper(std::string s)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

template <class T>
bool WholeNumber(const std::string& text, T& value)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, value);
    // The number must fill the whole text: "12a" stops early and "+5" or a value too large for T
    // fails.
    return r.ec == std::errc() && r.ptr == end;
}

} // namespace

void TBrokerageAccount::SetText(TBrokerageAccountField field, const std::string& value)
{
    switch (field) {
        case bafTradeDate:
        case bafBrokerId:
        case bafConsTaxPayable:
        case bafWarrantsTrading:
        case bafOptionsTrading: AssertionFailure(Unit, __LINE__);
        default: break;
    }
    FTexts.at(field) = value;
    Mark(field);
    if (field == bafAccountId) {
        FUpperAccountId = Upper(value);
        std::int64_t n;
        // Padding makes text order follow number order: "12345" becomes "000012345", and "2" sorts
        // before "10".
        FSortKey = WholeNumber(value, n) && value.size() < 9 ? std::string(9 - value.size(), '0') + value : value;
    } else if (field == bafName) {
        FUpperName = Upper(value);
    } else if (field == bafBrokerPID) {
        int id;
        if (WholeNumber(value, id)) {
            BrokerId = id;
            Mark(bafBrokerId);
        } else {
            BrokerId = -1;
            FPresent.reset(bafBrokerId);
        }
    }
}

void TBrokerageAccountAggregation::SetCode(const std::string& code)
{
    FCode = code;
    FUpperCode = Upper(code);
}

void TBrokerageAccountAggregation::SetName(const std::string& name)
{
    FName = name;
    FUpperName = Upper(name);
}

void TBrokerageAccountAggregation::SetId(int id)
{
    FId = id;
    // Going through SetCode refreshes the upper-case code too; a later SetCode leaves the id
    // unchanged.
    SetCode(std::to_string(id));
}

} // namespace ulmar
